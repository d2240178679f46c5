// Text crossing the ODBC boundary: what an application passes in and what
// the driver writes back into the application's buffers.
//
// The driver works in UTF-8 throughout. An ANSI function's text is taken as
// UTF-8; a W function's text is UTF-16 (SQLWCHAR) and is converted on the way
// in and out, so that both forms of a function call one implementation.
// Malformed input (a lone surrogate, a stray UTF-8 byte) is carried over as
// U+FFFD rather than refused, so no text ever makes a call crash or loop.
//
// Text written back is always NUL-terminated when the buffer has room for
// the terminator, is cut only at a character boundary, and never goes past
// the capacity the application gave. A cut pushes the warning 01004 and the
// full length (in the unit the function counts in) is still returned.
#pragma once

#include "utobject.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

// Text passed in by the application: a pointer and a length that is a count
// (bytes for ANSI, characters for W) or SQL_NTS.
struct BaseTextIn {
    const void* Text = nullptr;
    SQLINTEGER Length = SQL_NTS;
    bool Wide = false;
};

// Converts in to UTF-8. A null pointer gives an empty string. A negative
// length other than SQL_NTS fails with HY090; memory exhaustion with HY001.
UtStatus baseReadText(const BaseTextIn& in, std::string* out);

// The unit a function counts its buffer and returned length in: ANSI
// functions always count bytes; W functions count characters or bytes as
// the ODBC reference gives for each (SQLGetInfoW bytes, SQLGetDiagRecW
// characters, ...).
enum BaseLengthUnit : U8 {
    BASE_UNIT_BYTES,
    BASE_UNIT_CHARS,
};

// Where a function writes text back: the application's buffer (may be
// null: only the length is then returned), its capacity in Unit, whether
// the text is UTF-16.
struct BaseTextOut {
    SQLPOINTER Buffer = nullptr;
    SQLLEN Capacity = 0;
    bool Wide = false;
    BaseLengthUnit Unit = BASE_UNIT_BYTES;
};

// Writes the UTF-8 text (length bytes) into out as described above and
// stores the full length, in out's unit and without the terminator, into
// *fullLength when it is not null. A negative capacity fails with HY090.
// A cut text pushes 01004 and still succeeds.
UtStatus baseWriteText(const BaseTextOut& out, const char* text, size_t length,
                       SQLLEN* fullLength);
UtStatus baseWriteText(const BaseTextOut& out, const std::string& text, SQLLEN* fullLength);

// Stores a length into the integer width a function returns it in; a value
// too large for the width is clamped to its maximum.
void baseStoreLength(SQLSMALLINT* target, SQLLEN value);
void baseStoreLength(SQLINTEGER* target, SQLLEN value);
void baseStoreLength(SQLLEN* target, SQLLEN value);

// One character as baseDecodeUtf8 reads it.
struct BaseUtf8Char {
    char32_t Code;  // U+FFFD for a malformed byte or a cut sequence
    U8 Bytes;       // bytes it takes: 1 to 4, and 1 when Code stands for a fault
    // The text ends inside a sequence that is well formed so far: a reader
    // of text in chunks waits for the rest; at the real end it is malformed.
    bool Cut;
};

// Decodes the character at text (length > 0). Malformed input (a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a
// cut sequence) reads as U+FFFD taking one byte, so a walk always advances.
BaseUtf8Char baseDecodeUtf8(const char* text, size_t length);

// The halves of a UTF-16 surrogate pair, and the character a pair stands for.
constexpr bool baseIsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
constexpr bool baseIsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }
constexpr char32_t baseJoinSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Encodes one character (U+10FFFF at most, no surrogate) at out: 1 to 4
// bytes of UTF-8, or 1 or 2 UTF-16 units; each gives how many it wrote.
// They are inline because text conversions call them once a character.
inline U8 baseEncodeUtf8(char32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

inline U8 baseEncodeUtf16(char32_t code, char16_t* out) {
    if (code < 0x10000) {
        out[0] = static_cast<char16_t>(code);
        return 1;
    }
    out[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    return 2;
}

// UTF-8 and UTF-16 conversion. Both replace malformed input by U+FFFD.
void baseUtf8ToUtf16(const char* text, size_t length, std::u16string* out);
void baseUtf16ToUtf8(const char16_t* text, size_t length, std::string* out);
// Number of UTF-16 code units text would take.
size_t baseUtf16Length(const char* text, size_t length);
