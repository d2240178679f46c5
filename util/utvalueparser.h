// UtValueParser: a list of KEY=value pairs in the form of an ODBC connection
// string, "KEY=value;KEY2={va;lue};".
//
// Reading: pairs are separated by ";", a key runs up to the first "=", and
// white space around keys and values is dropped. A value that starts with "{"
// runs to the matching "}" and keeps every byte in between, ";", "=" and white
// space included; "}}" inside it stands for one "}". Other values run to the
// next ";" and may hold "=" and braces after their first byte. The empty list
// and a final ";" are accepted. A malformed list (a pair without "=", an
// empty key, an empty pair before other pairs, a brace not closed, text
// between a closing brace and the next ";") fails with UTMSG_BAD_VALUE_LIST,
// naming the problem and its byte offset; the diagnostic never quotes the
// text, since connection strings carry passwords.
//
// The list owns copies of its keys and values and keeps the pairs in their
// order, duplicates included. Keys compare without regard to case (as
// strCompareCi: no other letter folds onto an ASCII one), and the first pair
// with a key is the one that counts. Views handed out by
// getKey, getValue and find stay valid until that pair is changed or the list
// is parsed again, cleared or destroyed; each one is followed by a NUL.
//
// Writing puts a value back in braces whenever reading it plainly would
// change it (a ";", a leading "{", white space at either end), so any value,
// whatever it holds, reads back as the same single pair.
#pragma once

#include "utobject.h"
#include "utstring.h"
#include "utsubstring.h"

class UtValueParser : public UtObject {
public:
    UtValueParser() = default;
    ~UtValueParser() override;

    // Replaces the pairs by those of text; on failure the list is unchanged.
    UtStatus parse(const UtSubString& text);

    U32 getCount() const { return Count; }
    // The key and the value of pair index (0 to getCount() - 1).
    UtSubString getKey(U32 index) const;
    UtSubString getValue(U32 index) const;

    // Whether key is in the list; if so, and value is not null, its value.
    bool find(const UtSubString& key, UtSubString* value) const;

    // Gives key this value: the first pair with the key takes the value (and
    // keeps its key as it was spelt), or a pair is appended. A key that could
    // not be written and read back (empty, holding "=" or ";", white space at
    // either end) fails with UTMSG_BAD_VALUE_LIST. key and value may be views
    // of this list.
    UtStatus set(const UtSubString& key, const UtSubString& value);

    // Appends, in their order, the pairs of lower whose keys this list lacks,
    // so that this list's pairs take precedence.
    UtStatus merge(const UtValueParser& lower);

    // Writes the list into out (replacing its contents) in the form parse
    // reads, "KEY=value;KEY2={va;lue}", without a final ";". On failure out
    // holds part of the list.
    UtStatus write(UtString* out) const;

    void clear();

private:
    // One pair in one allocation: the key, a NUL, the value, a NUL.
    struct Pair {
        U8* Text;
        U32 KeyLength;
        U32 ValueLength;
    };

    UtStatus appendPair(const UtSubString& key, const UtSubString& value, bool braced);
    U32 indexOf(const UtSubString& key) const;
    void takePairs(UtValueParser& other);

    Pair* Pairs = nullptr;
    U32 Count = 0;
    U32 Capacity = 0;
};
