/*
 * Converts text between UTF-8 and UTF-16 and moves it between the driver's strings and the
 * application's buffers. Input passes through baseReadText, which leaves UTF-8 in a std::string;
 * output passes through baseWriteText, which converts if needed, cuts the text to the buffer and
 * reports the uncut length. Both conversions decode one character at a time and encode it again,
 * and each decoding step consumes at least one unit, so the loops end on malformed input too. The
 * functions share no state of their own; errors and warnings go out through the diagnostic calls.
 */
#include "basetext.h"

#include "basediag.h"

#include <cstring>
#include <limits>

namespace {

constexpr char32_t REPLACEMENT = 0xfffd;

// Decodes one UTF-16 character at text[*at]; a lone surrogate gives U+FFFD.
char32_t decodeUtf16(const char16_t* text, size_t length, size_t* at) {
    // The position moves before any test, so even a lone surrogate is consumed and the caller's
    // loop advances.
    char16_t first = text[(*at)++];
    if (!baseIsHighSurrogate(first) && !baseIsLowSurrogate(first))
        return first;
    // The second unit is consumed only if it completes the pair. D83D DE00 gives U+1F600, while
    // D83D 0041 gives U+FFFD and leaves 0041 to be decoded as "A" on the next call.
    if (baseIsHighSurrogate(first) && *at < length && baseIsLowSurrogate(text[*at]))
        return baseJoinSurrogates(first, text[(*at)++]);
    return REPLACEMENT;
}

void appendUtf8(char32_t value, std::string* out) {
    char bytes[4];
    out->append(bytes, baseEncodeUtf8(value, bytes));
}

void appendUtf16(char32_t value, std::u16string* out) {
    char16_t units[2];
    out->append(units, baseEncodeUtf16(value, units));
}

// Counts units up to the terminator, which must be present: there is no other bound.
size_t utf16Length(const SQLWCHAR* text) {
    size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

// The longest prefix of text, at most room bytes, that ends on a character
// boundary.
size_t cutUtf8(const char* text, size_t length, size_t room) {
    // Beyond being a shortcut, this keeps text[cut] below inside the text, since cut starts out
    // less than length.
    if (room >= length)
        return length;
    size_t cut = room;
    // Step back over continuation bytes to the start of the cut character;
    // a character that started before the cut does not fit.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return cut;
}

// The same for UTF-16 code units: never leave half a surrogate pair.
size_t cutUtf16(const std::u16string& text, size_t room) {
    if (room >= text.size())
        return text.size();
    size_t cut = room;
    // A high surrogate as the last kept unit means its partner was cut off, so it goes too. For
    // "a" followed by a pair, room 2 would end on the high half, and the cut becomes 1.
    if (cut > 0 && text[cut - 1] >= 0xd800 && text[cut - 1] <= 0xdbff)
        --cut;
    return cut;
}

}  // namespace

// Takes the sequence length from the lead byte, then adds six bits per continuation byte. E2 82 AC
// starts with value 2, becomes 0x82 and then 0x20AC, three bytes long. The text must hold at least
// one byte, because bytes[0] is read unchecked.
BaseUtf8Char baseDecodeUtf8(const char* text, size_t length) {
    auto* bytes = reinterpret_cast<const unsigned char*>(text);
    constexpr BaseUtf8Char MALFORMED = {REPLACEMENT, 1, false};
    unsigned char lead = bytes[0];
    size_t extra;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        return {lead, 1, false};
    } else if ((lead & 0xe0) == 0xc0) {
        // minimum is the smallest value that needs this many bytes; anything below it is an
        // overlong form.
        extra = 1, value = lead & 0x1f, minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        extra = 2, value = lead & 0x0f, minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return MALFORMED;
    }
    for (size_t i = 1; i <= extra; ++i) {
        // The end of the text is tested before the byte is read. E2 82 alone reports Cut, but E2
        // 41 is malformed at once, as no further bytes could complete it.
        if (i >= length)
            return {REPLACEMENT, 1, true};
        if ((bytes[i] & 0xc0) != 0x80)
            return MALFORMED;
        value = (value << 6) | (bytes[i] & 0x3f);
    }
    // These faults show only in the finished value: C0 80 decodes to 0, below the minimum 0x80,
    // and F5 80 80 80 lands above U+10FFFF.
    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return MALFORMED;
    return {value, static_cast<U8>(extra + 1), false};
}

void baseUtf8ToUtf16(const char* text, size_t length, std::u16string* out) {
    out->clear();
    // One unit per byte is enough: a character never takes more UTF-16 units than UTF-8 bytes, and
    // a malformed byte becomes one unit.
    out->reserve(length);
    for (size_t at = 0; at < length;) {
        BaseUtf8Char c = baseDecodeUtf8(text + at, length - at);
        appendUtf16(c.Code, out);
        at += c.Bytes;
    }
}

void baseUtf16ToUtf8(const char16_t* text, size_t length, std::string* out) {
    out->clear();
    // Only a starting size, as one unit can need three bytes of UTF-8; the string grows when it
    // must.
    out->reserve(length);
    for (size_t at = 0; at < length;)
        appendUtf8(decodeUtf16(text, length, &at), out);
}

// Walks the text just as baseUtf8ToUtf16 does, so the count matches its output, replacements
// included, without building the string.
size_t baseUtf16Length(const char* text, size_t length) {
    size_t units = 0;
    for (size_t at = 0; at < length;) {
        BaseUtf8Char c = baseDecodeUtf8(text + at, length - at);
        units += c.Code < 0x10000 ? 1 : 2;
        at += c.Bytes;
    }
    return units;
}

UtStatus baseReadText(const BaseTextIn& in, std::string* out) {
    out->clear();
    // Checked before the null pointer, so a bad length fails even when there is no text.
    if (in.Length < 0 && in.Length != SQL_NTS) {
        addOdbcError(BASE_STATE_BAD_LENGTH);
        return UTFAILURE;
    }
    if (!in.Text)
        return UTSUCCESS;
    try {
        if (in.Wide) {
            auto* wide = static_cast<const SQLWCHAR*>(in.Text);
            size_t length = in.Length == SQL_NTS ? utf16Length(wide) : size_t(in.Length);
            baseUtf16ToUtf8(reinterpret_cast<const char16_t*>(wide), length, out);
        } else {
            auto* narrow = static_cast<const char*>(in.Text);
            size_t length = in.Length == SQL_NTS ? std::strlen(narrow) : size_t(in.Length);
            // Narrow text is copied byte for byte; malformed UTF-8 is not replaced at this point.
            out->assign(narrow, length);
        }
    } catch (const std::bad_alloc&) {
        addOdbcError(BASE_STATE_NO_MEMORY);
        return UTFAILURE;
    }
    return UTSUCCESS;
}

// On failure *fullLength is left untouched. For the three bytes 6E C3 A9 and a narrow capacity of
// 3, room for text is 2, cutUtf8 steps back to 1, "n" and the terminator are written, the full
// length is 3 and the warning is pushed.
UtStatus baseWriteText(const BaseTextOut& out, const char* text, size_t length,
                       SQLLEN* fullLength) {
    if (out.Capacity < 0) {
        addOdbcError(BASE_STATE_BAD_LENGTH);
        return UTFAILURE;
    }
    size_t capacity = static_cast<size_t>(out.Capacity);
    bool cut = false;
    if (!out.Wide) {
        if (fullLength)
            *fullLength = static_cast<SQLLEN>(length);
        if (out.Buffer && capacity > 0) {
            size_t written = cutUtf8(text, length, capacity - 1);
            std::memcpy(out.Buffer, text, written);
            static_cast<char*>(out.Buffer)[written] = '\0';
            cut = written < length;
        } else {
            // A buffer without room even for the terminator counts as a cut, also for empty text;
            // a null buffer only asks for the length and gives no warning.
            cut = out.Buffer != nullptr;
        }
    } else {
        std::u16string wide;
        try {
            baseUtf8ToUtf16(text, length, &wide);
        } catch (const std::bad_alloc&) {
            addOdbcError(BASE_STATE_NO_MEMORY);
            return UTFAILURE;
        }
        size_t unitBytes = out.Unit == BASE_UNIT_BYTES ? sizeof(SQLWCHAR) : 1;
        if (fullLength)
            *fullLength = static_cast<SQLLEN>(wide.size() * unitBytes);
        // An odd byte capacity rounds down: 5 bytes hold two units, one of text and the
        // terminator.
        size_t capacityUnits = out.Unit == BASE_UNIT_BYTES ? capacity / sizeof(SQLWCHAR) : capacity;
        if (out.Buffer && capacityUnits > 0) {
            size_t written = cutUtf16(wide, capacityUnits - 1);
            std::memcpy(out.Buffer, wide.data(), written * sizeof(SQLWCHAR));
            static_cast<SQLWCHAR*>(out.Buffer)[written] = 0;
            cut = written < wide.size();
        } else {
            cut = out.Buffer != nullptr;
        }
    }
    if (cut)
        addOdbcWarning(BASE_STATE_STRING_TRUNCATED);
    return UTSUCCESS;
}

UtStatus baseWriteText(const BaseTextOut& out, const std::string& text, SQLLEN* fullLength) {
    return baseWriteText(out, text.data(), text.size(), fullLength);
}

namespace {

template <class T>
void storeClamped(T* target, SQLLEN value) {
    if (!target)
        return;
    // For SQLSMALLINT a length of 40000 is stored as 32767. For SQLLEN the test is never true and
    // the value is stored unchanged.
    if (value > static_cast<SQLLEN>(std::numeric_limits<T>::max()))
        value = std::numeric_limits<T>::max();
    *target = static_cast<T>(value);
}

}  // namespace

void baseStoreLength(SQLSMALLINT* target, SQLLEN value) { storeClamped(target, value); }
void baseStoreLength(SQLINTEGER* target, SQLLEN value) { storeClamped(target, value); }
void baseStoreLength(SQLLEN* target, SQLLEN value) { storeClamped(target, value); }
