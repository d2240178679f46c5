// UtScanner: splits a text into items at separators, or into tokens, without
// being misled by separators inside quoted text or inside a matching pair
// (such as parentheses). UtToken: one item or token, a view of the scanned text.
//
// Quoted text runs from an apostrophe, double quote or grave accent to the
// next one of the same kind; a doubled quote inside it simply starts a new
// quoted run, so it stands for the quote character. Matching pairs nest.
// Comments ("--" to the end of the line, "/*" to "*/") are SQL's: an item
// keeps them, but quotes, separators and pairs inside them count for
// nothing, and tokens are never read from them.
// Separators, quotes and the pair are ASCII bytes, which never occur inside a
// UTF-8 sequence, so multi-byte characters need no special care.
//
// The scanner never copies or changes the text: every UtToken points into it.
// It fails with UTMSG_UNBALANCED for a closing character without its opening
// one or an opening one never closed, with UTMSG_UNTERMINATED_QUOTE for
// quoted text without its end and with UTMSG_UNTERMINATED_COMMENT for "/*"
// without "*/"; the diagnostic gives the byte offset (from 0, in the scanned
// text) of the offending character. After a failure the scanner has nothing
// more to give.
#pragma once

#include "utobject.h"
#include "utsubstring.h"

class UtToken : public UtSubString {
public:
    UtToken() = default;
    UtToken(const UtSubString& text, bool separator) : UtSubString(text), Separator(separator) {}

    // A token that is one separator character (nextToken only).
    bool isSeparator() const { return Separator; }

private:
    bool Separator = false;
};

class UtScanner : public UtObject {
public:
    // Scans text. opening and closing are the matching pair (0 for none);
    // separators lists the separator bytes and must outlive the scanner.
    explicit UtScanner(const UtSubString& text, U8 opening = 0, U8 closing = 0,
                       const char* separators = ",");

    // The next item: the text up to the next separator outside quotes and
    // pairs, trimmed of white space. A text of n such separators has n + 1
    // items, so an empty text, two separators in a row and a trailing
    // separator each give an empty item. found is false after the last item.
    UtStatus nextItem(UtToken* item, bool* found);

    // The next token: a separator on its own, or a run of text up to white
    // space, a comment or a separator outside quotes and pairs (so "f(a, b)"
    // and 'x y' are one token each). found is false at the end of the text.
    UtStatus nextToken(UtToken* token, bool* found);

    // Offset of the first byte not yet scanned.
    U32 getPosition() const { return Position; }

private:
    UtStatus scanRun(bool stopAtSpace);
    UtStatus skipQuoted();
    bool opensComment(U32 at) const;
    UtStatus skipComment();
    bool isSeparator(U8 byte) const;

    UtSubString Text;
    const char* Separators;
    U32 Position = 0;
    U8 Opening;
    U8 Closing;
    bool Finished = false;  // the last item has been given, or scanning failed
};
