/*
 * Turns text of KEY=value pairs into an array of owned pairs, and writes such an array back as
 * text. parse scans once from left to right, collects into a temporary list and hands it over
 * through takePairs only when the whole text is accepted. Both parse and the editing methods store
 * pairs through appendPair, which undoubles closing braces for values read in braces, so stored
 * values are plain bytes. write doubles those braces again where a value needs bracing.
 */
#include "utvalueparser.h"

#include "uterror.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The largest U32, returned by indexOf in place of an index.
constexpr U32 NOT_FOUND = ~U32(0);
constexpr U32 MIN_PAIRS = 8;

UtStatus malformed(const char* problem, U32 offset)
{
    char argument[80];
    std::snprintf(argument, sizeof argument, "%s at offset %u", problem,
                  static_cast<unsigned>(offset));
    return utFail(UTMSG_BAD_VALUE_LIST, argument);
}

U32 skipSpace(const U8* text, U32 length, U32 at)
{
    while (at < length && utIsWhiteSpace(text[at]))
        at++;
    return at;
}

U32 findByte(const U8* text, U32 length, U32 at, U8 byte)
{
    while (at < length && text[at] != byte)
        at++;
    return at;
}

// The closing brace of a braced value whose contents start at `at`, or
// length when there is none; "}}" is part of the contents.
U32 findClosingBrace(const U8* text, U32 length, U32 at)
{
    for (; at < length; at++) {
        if (text[at] != '}')
            continue;
        // Braces are taken in twos from the left. In "a}}b}" the two at 1 and 2 are skipped
        // together and the one at 4 closes; in "}}}" the third closes.
        if (at + 1 < length && text[at + 1] == '}')
            at++;
        else
            return at;
    }
    return length;
}

// Copies value to `to`, "}}" becoming "}" when it was read in braces;
// returns the bytes written.
U32 copyValue(U8* to, const UtSubString& value, bool braced)
{
    // The result is never longer than value, so a buffer sized for the raw bytes is enough.
    const U8* from = value.getStart();
    U32 written = 0;
    for (U32 i = 0; i < value.getLength(); i++) {
        to[written++] = from[i];
        // findClosingBrace leaves only doubled braces within braced contents, so the byte skipped
        // here is the second of a pair.
        if (braced && from[i] == '}')
            i++;
    }
    return written;
}

bool needsBraces(const UtSubString& value)
{
    // Keeps the first and last byte lookups below within the value.
    if (value.isEmpty())
        return false;
    const U8* text = value.getStart();
    return text[0] == '{' || utIsWhiteSpace(text[0]) ||
           utIsWhiteSpace(text[value.getLength() - 1]) ||
           std::memchr(text, ';', value.getLength());
}

// Writes value in braces with its closing braces doubled: for "a}b" the pieces are "{", "a}", "}",
// "b" and "}", giving "{a}}b}".
UtStatus appendBraced(UtString* out, const UtSubString& value)
{
    if (out->append("{") != UTSUCCESS)
        return UTFAILURE;
    const U8* text = value.getStart();
    U32 done = 0;
    while (done < value.getLength()) {
        // Each "}" is written twice: once ending a piece, once on its own.
        U32 brace = findByte(text, value.getLength(), done, '}');
        U32 pieceEnd = brace < value.getLength() ? brace + 1 : brace;
        if (out->append(UtSubString(text + done, pieceEnd - done)) != UTSUCCESS)
            return UTFAILURE;
        if (brace < value.getLength() && out->append("}") != UTSUCCESS)
            return UTFAILURE;
        done = pieceEnd;
    }
    return out->append("}");
}

}  // namespace

UtValueParser::~UtValueParser()
{
    clear();
    std::free(Pairs);
}

// Frees the texts but keeps the array and its capacity for later pairs.
void UtValueParser::clear()
{
    for (U32 i = 0; i < Count; i++)
        std::free(Pairs[i].Text);
    Count = 0;
}

UtStatus UtValueParser::parse(const UtSubString& text)
{
    const U8* s = text.getStart();
    U32 n = text.getLength();
    // Every early return destroys this temporary with the pairs read so far, and leaves the list
    // itself untouched.
    UtValueParser parsed;
    U32 at = 0;
    for (;;) {
        U32 pairStart = skipSpace(s, n, at);
        if (pairStart == n)
            break;
        if (s[pairStart] == ';') {
            // "A=1;;" is accepted, as only white space may follow the second ";". "A=1;;B=2" fails
            // as an empty pair at offset 4.
            if (skipSpace(s, n, pairStart + 1) == n)
                break;  // a lone ";" ends the list
            return malformed("empty pair", pairStart);
        }
        U32 equals = pairStart;
        // Stopping at ";" too keeps a pair without "=" from swallowing the next one: "A;B=1" fails
        // at offset 0 instead of yielding the key "A;B".
        while (equals < n && s[equals] != '=' && s[equals] != ';')
            equals++;
        if (equals == n || s[equals] == ';')
            return malformed("pair without '='", pairStart);
        UtSubString key = UtSubString(s + pairStart, equals - pairStart).trimmed();
        if (key.isEmpty())
            return malformed("empty key", pairStart);

        U32 valueStart = skipSpace(s, n, equals + 1);
        bool braced = valueStart < n && s[valueStart] == '{';
        UtSubString value;
        U32 pairEnd;
        if (braced) {
            U32 close = findClosingBrace(s, n, valueStart + 1);
            if (close == n)
                return malformed("brace not closed", valueStart);
            // Contents of braces are not trimmed and still hold their doubled braces, which
            // appendPair reduces.
            value = UtSubString(s + valueStart + 1, close - valueStart - 1);
            pairEnd = skipSpace(s, n, close + 1);
            if (pairEnd < n && s[pairEnd] != ';')
                return malformed("text after the closing brace", pairEnd);
        } else {
            pairEnd = findByte(s, n, valueStart, ';');
            value = UtSubString(s + valueStart, pairEnd - valueStart).trimmed();
        }
        if (parsed.appendPair(key, value, braced) != UTSUCCESS)
            return UTFAILURE;
        if (pairEnd == n)
            break;
        at = pairEnd + 1;
    }
    takePairs(parsed);
    return UTSUCCESS;
}

UtSubString UtValueParser::getKey(U32 index) const
{
    if (index >= Count)
        return UtSubString();
    return UtSubString(Pairs[index].Text, Pairs[index].KeyLength);
}

UtSubString UtValueParser::getValue(U32 index) const
{
    if (index >= Count)
        return UtSubString();
    const Pair& pair = Pairs[index];
    // Skips the NUL between key and value.
    return UtSubString(pair.Text + pair.KeyLength + 1, pair.ValueLength);
}

bool UtValueParser::find(const UtSubString& key, UtSubString* value) const
{
    U32 index = indexOf(key);
    if (index == NOT_FOUND)
        return false;
    if (value)
        *value = getValue(index);
    return true;
}

UtStatus UtValueParser::set(const UtSubString& key, const UtSubString& value)
{
    // Trimming shortens a key that has white space at either end, so a differing length reveals
    // it.
    if (key.isEmpty() || key.trimmed().getLength() != key.getLength() ||
        std::memchr(key.getStart(), '=', key.getLength()) ||
        std::memchr(key.getStart(), ';', key.getLength()))
        return utFail(UTMSG_BAD_VALUE_LIST,
                     "a key must not be empty, hold '=' or ';' or end in white space");
    U32 index = indexOf(key);
    if (index == NOT_FOUND)
        return appendPair(key, value, false);
    // The new pair keeps the old key's spelling. It is built while the old
    // pair, which value may view, still exists, and then takes its place.
    if (appendPair(getKey(index), value, false) != UTSUCCESS)
        return UTFAILURE;
    // The new pair sits last and is moved into the old one's slot. With three pairs and index 1,
    // it is built at 3, copied to 1, and Count returns to 3. Order is kept, and the texts of other
    // pairs do not move.
    std::free(Pairs[index].Text);
    Pairs[index] = Pairs[--Count];
    return UTSUCCESS;
}

// Appended keys are found by later lookups, so of duplicates in lower only the first is taken.
// After a failure the pairs added so far remain.
UtStatus UtValueParser::merge(const UtValueParser& lower)
{
    for (U32 i = 0; i < lower.Count; i++) {
        UtSubString key = lower.getKey(i);
        if (indexOf(key) == NOT_FOUND && appendPair(key, lower.getValue(i), false) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus UtValueParser::write(UtString* out) const
{
    out->clear();
    for (U32 i = 0; i < Count; i++) {
        UtSubString value = getValue(i);
        // Keys are written as they are, since parse and set admit none that holds "=" or ";" or
        // has white space at its ends.
        if ((i && out->append(";") != UTSUCCESS) || out->append(getKey(i)) != UTSUCCESS ||
            out->append("=") != UTSUCCESS)
            return UTFAILURE;
        UtStatus status = needsBraces(value) ? appendBraced(out, value) : out->append(value);
        if (status != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus UtValueParser::appendPair(const UtSubString& key, const UtSubString& value, bool braced)
{
    // Capacity goes 8, 16, 32 and so on. Growing moves only the array of pairs, not their texts,
    // so key and value may view pairs of this list. If realloc fails, the old array stays in use.
    if (Count == Capacity) {
        U32 capacity = Capacity ? Capacity * 2 : MIN_PAIRS;
        auto grown = static_cast<Pair*>(std::realloc(Pairs, sizeof(Pair) * U64(capacity)));
        if (!grown)
            return utFail(UTMSG_NO_MEMORY);
        Pairs = grown;
        Capacity = capacity;
    }
    // The 2 is for the two NULs: a key of 3 bytes and a value of 5 take 10. The sum is made in 64
    // bits so that a total too large for U32 is refused instead of wrapping.
    U64 size = U64(key.getLength()) + value.getLength() + 2;
    U8* text = size <= UINT32_MAX ? static_cast<U8*>(std::malloc(size)) : nullptr;
    if (!text)
        return utFail(UTMSG_NO_MEMORY);
    std::memcpy(text, key.getStart(), key.getLength());
    text[key.getLength()] = '\0';
    U32 valueLength = copyValue(text + key.getLength() + 1, value, braced);
    text[key.getLength() + 1 + valueLength] = '\0';
    Pairs[Count++] = Pair{text, key.getLength(), valueLength};
    return UTSUCCESS;
}

// Searches from the front, so the first of several pairs with the same key is found.
U32 UtValueParser::indexOf(const UtSubString& key) const
{
    for (U32 i = 0; i < Count; i++)
        if (getKey(i).compareCi(key) == 0)
            return i;
    return NOT_FOUND;
}

// Moves the array over without copying. other is left empty, so its destructor does not free what
// this list now owns.
void UtValueParser::takePairs(UtValueParser& other)
{
    clear();
    std::free(Pairs);
    Pairs = other.Pairs;
    Count = other.Count;
    Capacity = other.Capacity;
    other.Pairs = nullptr;
    other.Count = 0;
    other.Capacity = 0;
}
