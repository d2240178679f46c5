/*
 * Walks a text once from front to back, with Position as the cursor that the skipping helpers
 * share. nextItem and nextToken note where they start, let scanRun find the end and give a view of
 * the bytes between. scanRun passes quoted runs and comments whole to skipQuoted and skipComment
 * and counts the nesting of pairs itself. A failure sets Finished, so later calls succeed with
 * found false.
 */
#include "utscanner.h"

#include "uterror.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <cstdio>
#include <cstring>

namespace {

bool isQuote(U8 byte)
{
    return byte == '\'' || byte == '"' || byte == '`';
}

}  // namespace

UtScanner::UtScanner(const UtSubString& text, U8 opening, U8 closing, const char* separators)
    : Text(text), Separators(separators ? separators : ""), Opening(opening), Closing(closing)
{
}

bool UtScanner::isSeparator(U8 byte) const
{
    // strchr also finds the terminating NUL, so without the first test a zero byte would count as
    // a separator.
    return byte && std::strchr(Separators, byte);
}

UtStatus UtScanner::nextItem(UtToken* item, bool* found)
{
    *found = false;
    if (Finished)
        return UTSUCCESS;
    U32 start = Position;
    if (scanRun(false) != UTSUCCESS)
        return UTFAILURE;
    *item = UtToken(UtSubString(Text.getStart() + start, Position - start).trimmed(), false);
    *found = true;
    // For "a," the first call stops at 1 and steps to 2 with Finished still false, so the next
    // call gives the empty last item.
    if (Position < Text.getLength())
        Position++;  // the separator that ended the item
    else
        Finished = true;
    return UTSUCCESS;
}

UtStatus UtScanner::nextToken(UtToken* token, bool* found)
{
    *found = false;
    const U8* text = Text.getStart();
    if (Finished)
        return UTSUCCESS;
    for (;;) {
        while (Position < Text.getLength() && utIsWhiteSpace(text[Position]))
            Position++;
        if (!opensComment(Position))
            break;
        if (skipComment() != UTSUCCESS)
            return UTFAILURE;
    }
    if (Position == Text.getLength())
        return UTSUCCESS;
    U32 start = Position;
    // Tested before scanRun, which would stop at once on a separator and yield an empty token
    // without advancing.
    bool separator = isSeparator(text[Position]);
    if (separator)
        Position++;
    else if (scanRun(true) != UTSUCCESS)
        return UTFAILURE;
    *token = UtToken(UtSubString(text + start, Position - start), separator);
    *found = true;
    return UTSUCCESS;
}

// Advances over text up to the next separator (or, with stopAtSpace, the next
// white space or comment) that lies outside quotes, comments and pairs, or to
// the end.
UtStatus UtScanner::scanRun(bool stopAtSpace)
{
    const U8* text = Text.getStart();
    U32 depth = 0;
    U32 outermostOpening = 0;
    while (Position < Text.getLength()) {
        U8 byte = text[Position];
        bool comment = opensComment(Position);
        // Only depth 0 can end the run: with a comma as separator and parentheses as the pair,
        // "f(a, b), c" stops at offset 7, not 3.
        if (depth == 0 &&
            (isSeparator(byte) || (stopAtSpace && (utIsWhiteSpace(byte) || comment))))
            break;
        if (comment) {
            if (skipComment() != UTSUCCESS)
                return UTFAILURE;
            continue;
        }
        if (isQuote(byte)) {
            if (skipQuoted() != UTSUCCESS)
                return UTFAILURE;
            continue;
        }
        if (Opening && byte == Opening) {
            // Only the outermost opening is remembered, so "((a)" is reported at offset 0.
            if (depth++ == 0)
                outermostOpening = Position;
        } else if (Closing && byte == Closing) {
            if (depth == 0) {
                Finished = true;
                char argument[64];
                std::snprintf(argument, sizeof argument, "'%c' at offset %u has no '%c'", Closing,
                              static_cast<unsigned>(Position), Opening);
                return utFail(UTMSG_UNBALANCED, argument);
            }
            depth--;
        }
        Position++;
    }
    if (depth) {
        Finished = true;
        char argument[64];
        std::snprintf(argument, sizeof argument, "'%c' at offset %u is not closed", Opening,
                      static_cast<unsigned>(outermostOpening));
        return utFail(UTMSG_UNBALANCED, argument);
    }
    return UTSUCCESS;
}

// Steps over one quoted run, its quotes included.
UtStatus UtScanner::skipQuoted()
{
    const U8* text = Text.getStart();
    U8 quote = text[Position];
    // A doubled quote needs no case of its own: in 'it''s' the first run ends at offset 3, and
    // scanRun meets the quote at 4 as a new run.
    for (U32 at = Position + 1; at < Text.getLength(); at++) {
        if (text[at] == quote) {
            Position = at + 1;
            return UTSUCCESS;
        }
    }
    Finished = true;
    char argument[64];
    std::snprintf(argument, sizeof argument, "%c opened at offset %u", quote,
                  static_cast<unsigned>(Position));
    return utFail(UTMSG_UNTERMINATED_QUOTE, argument);
}

bool UtScanner::opensComment(U32 at) const
{
    const U8* text = Text.getStart();
    // Written as at + 1 because length - 1 would wrap for an empty text.
    return at + 1 < Text.getLength() &&
           ((text[at] == '-' && text[at + 1] == '-') || (text[at] == '/' && text[at + 1] == '*'));
}

// Steps over the comment opening at Position: "--" to the end of the line,
// "/*" past the next "*/".
UtStatus UtScanner::skipComment()
{
    const U8* text = Text.getStart();
    U32 length = Text.getLength();
    // Stops on the newline, not past it; without a newline the comment runs to the end of the
    // text, which is no error.
    if (text[Position] == '-') {
        while (Position < length && text[Position] != '\n')
            Position++;
        return UTSUCCESS;
    }
    for (U32 at = Position + 2; at + 1 < length; at++) {
        if (text[at] == '*' && text[at + 1] == '/') {
            Position = at + 2;
            return UTSUCCESS;
        }
    }
    Finished = true;
    char argument[64];
    std::snprintf(argument, sizeof argument, "/* opened at offset %u",
                  static_cast<unsigned>(Position));
    return utFail(UTMSG_UNTERMINATED_COMMENT, argument);
}
