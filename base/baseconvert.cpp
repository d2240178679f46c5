#include "baseconvert.h"

#include "basediag.h"
#include "basetext.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

UtStatus failWith(U16 stateIndex) {
    addOdbcError(stateIndex);
    return UTFAILURE;
}

// What a converter reads: the bytes the producer passed, tagged.
struct Source {
    U16 Type;
    const U8* Data;
    U32 Length;
};

using Converter = UtStatus (*)(const Source& source, SQLSMALLINT cType, BaseOutString* out);

enum SourceKind : U8 {
    SOURCE_TEXT,     // UTF-8 characters
    SOURCE_BYTES,    // uninterpreted bytes
    SOURCE_INTEGER,  // the integer types and BIT1
    SOURCE_FLOAT,    // F32 and F64
    SOURCE_OTHER,    // no conversion yet
};

SourceKind sourceKindOf(U16 internalType) {
    switch (internalType) {
    case INTERNAL_TYPE_STRING:
    case INTERNAL_TYPE_UTF8:
        return SOURCE_TEXT;
    case INTERNAL_TYPE_RAW:
        return SOURCE_BYTES;
    case INTERNAL_TYPE_BIT1:
    case INTERNAL_TYPE_S8:
    case INTERNAL_TYPE_U8:
    case INTERNAL_TYPE_S16:
    case INTERNAL_TYPE_U16:
    case INTERNAL_TYPE_S32:
    case INTERNAL_TYPE_U32:
    case INTERNAL_TYPE_S64:
    case INTERNAL_TYPE_U64:
        return SOURCE_INTEGER;
    case INTERNAL_TYPE_F32:
    case INTERNAL_TYPE_F64:
        return SOURCE_FLOAT;
    default:
        return SOURCE_OTHER;
    }
}

// --- Pieces of text and bytes ------------------------------------------------

// The part of the value this call works on: the bytes in memory from the
// piece offset on, and how many follow them (SQL_NO_TOTAL: unknown).
struct Rest {
    const U8* Data;
    SQLLEN Length;
    SQLLEN After;
};

bool badLength(const BaseOutString* out) { return out->getOdbcMaxLen() < 0; }

// Starts a piece: the buffer's length must be usable, and the rest is what
// the piece works on.
UtStatus startPiece(const Source& source, const BaseOutString* out, Rest* rest) {
    if (badLength(out))
        return failWith(BASE_STATE_BAD_LENGTH);
    SQLLEN skip = out->getPieceOffset() - out->getChunkStart();
    // A producer that passes bytes not holding the piece offset broke the
    // chunk contract; refuse rather than read outside them.
    if (skip < 0 || skip > SQLLEN(source.Length))
        return failWith(BASE_STATE_GENERAL_ERROR);
    *rest = {source.Data + skip, SQLLEN(source.Length) - skip, out->getBytesAfterChunk()};
    return UTSUCCESS;
}

SQLLEN plusAfter(SQLLEN length, SQLLEN after) {
    return after == SQL_NO_TOTAL ? SQL_NO_TOTAL : length + after;
}

// Bytes of the buffer that can hold data when terminator bytes stay free.
SQLLEN roomFor(const BaseOutString* out, SQLLEN terminator) {
    if (!out->getOdbcBuf() || out->getOdbcMaxLen() <= terminator)
        return 0;
    return out->getOdbcMaxLen() - terminator;
}

// Ends the piece: the length left before this call goes to the indicator;
// the rest returned whole completes the value, anything less is a cut.
UtStatus endPiece(BaseOutString* out, const Rest& rest, SQLLEN consumed, SQLLEN leftLength) {
    out->setOdbcReturnLen(leftLength);
    out->setInsidePair(false);
    if (consumed == rest.Length && rest.After == 0) {
        out->finishValue();
        return UTSUCCESS;
    }
    out->advancePiece(consumed);
    addOdbcWarning(BASE_STATE_STRING_TRUNCATED);
    return UTSUCCESS;
}

// The character at p (n > 0 bytes of the rest).
BaseUtf8Char nextUtf8(const U8* p, SQLLEN n) {
    return baseDecodeUtf8(reinterpret_cast<const char*>(p), size_t(n));
}

// A character cut at the end of the bytes passed continues in bytes not
// passed yet: it takes nothing now, and the next call gets it whole.
bool waitsForMore(const BaseUtf8Char& c, const Rest& rest) { return c.Cut && rest.After != 0; }

// Bytes the character takes from the rest, 0 when it waits for more.
SQLLEN stepOf(const BaseUtf8Char& c, const Rest& rest) {
    return waitsForMore(c, rest) ? 0 : c.Bytes;
}

U8 utf16Units(const BaseUtf8Char& c, const Rest& rest) {
    if (waitsForMore(c, rest))
        return 0;
    return c.Code >= 0x10000 ? 2 : 1;
}

void putUnit(BaseOutString* out, SQLLEN index, char16_t unit) {
    std::memcpy(static_cast<U8*>(out->getOdbcBuf()) + index * 2, &unit, 2);
}

UtStatus textToChar(const Source& source, SQLSMALLINT, BaseOutString* out) {
    Rest rest;
    if (startPiece(source, out, &rest) != UTSUCCESS)
        return UTFAILURE;
    SQLLEN room = roomFor(out, 1);
    SQLLEN take = 0;
    SQLLEN step = 0;
    while (take < rest.Length) {
        step = stepOf(nextUtf8(rest.Data + take, rest.Length - take), rest);
        if (step == 0 || take + step > room)
            break;
        take += step;
    }
    // A buffer too small for the next whole character still takes its first
    // bytes: SQL_C_CHAR counts bytes, the pieces join up to the value, and a
    // piece that took nothing would have the application call for ever.
    if (take == 0 && step > room)
        take = room;
    if (take)
        std::memcpy(out->getOdbcBuf(), rest.Data, size_t(take));
    out->zeroTerm(take);
    return endPiece(out, rest, take, plusAfter(rest.Length, rest.After));
}

// UTF-16 bytes of the rest: counted once per value and then kept, so that a
// long value in many pieces is not recounted for each.
SQLLEN utf16BytesLeft(const Rest& rest, const BaseOutString* out) {
    if (rest.After != 0)
        return SQL_NO_TOTAL;
    SQLLEN cached = out->getCachedLeftLength(SQL_C_WCHAR);
    if (cached >= 0)
        return cached;
    SQLLEN units = out->isInsidePair() ? -1 : 0;  // the pair's high half is out
    for (SQLLEN at = 0; at < rest.Length;) {
        BaseUtf8Char c = nextUtf8(rest.Data + at, rest.Length - at);
        units += utf16Units(c, rest);
        at += stepOf(c, rest);
    }
    return units * 2;
}

// The UTF-16 units of a character: one, or a surrogate pair.
U8 encodeUtf16(char32_t code, char16_t units[2]) {
    if (code < 0x10000) {
        units[0] = char16_t(code);
        return 1;
    }
    char32_t v = code - 0x10000;
    units[0] = char16_t(0xD800 + (v >> 10));
    units[1] = char16_t(0xDC00 + (v & 0x3FF));
    return 2;
}

UtStatus textToWchar(const Source& source, SQLSMALLINT, BaseOutString* out) {
    Rest rest;
    if (startPiece(source, out, &rest) != UTSUCCESS)
        return UTFAILURE;
    SQLLEN left = utf16BytesLeft(rest, out);
    SQLLEN roomUnits = roomFor(out, 2) / 2;
    SQLLEN take = 0;
    SQLLEN units = 0;
    bool endsInsidePair = false;
    while (take < rest.Length) {
        BaseUtf8Char c = nextUtf8(rest.Data + take, rest.Length - take);
        if (stepOf(c, rest) == 0)
            break;
        char16_t halves[2];
        U8 need = encodeUtf16(c.Code, halves);
        U8 first = take == 0 && need == 2 && out->isInsidePair() ? 1 : 0;
        if (units + need - first > roomUnits) {
            // A buffer of one unit still takes a pair's high half, the next
            // piece the low one: else no piece would ever take the character.
            if (units == 0 && roomUnits == 1 && first == 0 && need == 2) {
                putUnit(out, 0, halves[0]);
                units = 1;
                endsInsidePair = true;
            }
            break;
        }
        for (U8 k = first; k < need; ++k)
            putUnit(out, units++, halves[k]);
        take += c.Bytes;
    }
    out->zeroTerm(units * 2, 2);
    if (left != SQL_NO_TOTAL)
        out->cacheLeftLength(SQL_C_WCHAR, left - units * 2);
    UtStatus status = endPiece(out, rest, take, left);
    out->setInsidePair(endsInsidePair);
    return status;
}

UtStatus bytesToBinary(const Source& source, SQLSMALLINT, BaseOutString* out) {
    Rest rest;
    if (startPiece(source, out, &rest) != UTSUCCESS)
        return UTFAILURE;
    SQLLEN take = std::min(roomFor(out, 0), rest.Length);
    if (take)
        std::memcpy(out->getOdbcBuf(), rest.Data, size_t(take));
    return endPiece(out, rest, take, plusAfter(rest.Length, rest.After));
}

// Bytes as hexadecimal text, two digits a byte, in SQL_C_CHAR or SQL_C_WCHAR.
UtStatus bytesToHex(const Source& source, SQLSMALLINT cType, BaseOutString* out) {
    static const char DIGITS[] = "0123456789ABCDEF";
    Rest rest;
    if (startPiece(source, out, &rest) != UTSUCCESS)
        return UTFAILURE;
    SQLLEN width = cType == SQL_C_WCHAR ? 2 : 1;
    SQLLEN take = std::min(roomFor(out, width) / width / 2, rest.Length);
    auto* buffer = static_cast<U8*>(out->getOdbcBuf());
    for (SQLLEN i = 0; i < take; ++i) {
        char pair[2] = {DIGITS[rest.Data[i] >> 4], DIGITS[rest.Data[i] & 0x0F]};
        for (int k = 0; k < 2; ++k) {
            if (width == 2)
                putUnit(out, i * 2 + k, char16_t(pair[k]));
            else
                buffer[i * 2 + k] = U8(pair[k]);
        }
    }
    out->zeroTerm(take * 2 * width, U8(width));
    SQLLEN left = rest.After == SQL_NO_TOTAL ? SQL_NO_TOTAL : (rest.Length + rest.After) * 2 * width;
    return endPiece(out, rest, take, left);
}

// --- Numbers -------------------------------------------------------------------

struct Number {
    enum Kind : U8 { SIGNED, UNSIGNED, FLOATING } Kind;
    S64 Signed = 0;
    U64 Unsigned = 0;
    F64 Floating = 0;
    bool Single = false;  // an F32: its text is the float's shortest form
};

F64 asDouble(const Number& n) {
    if (n.Kind == Number::SIGNED)
        return F64(n.Signed);
    return n.Kind == Number::UNSIGNED ? F64(n.Unsigned) : n.Floating;
}

template <class T>
bool readAs(const Source& source, T* value) {
    if (source.Length < sizeof(T))
        return false;
    std::memcpy(value, source.Data, sizeof(T));
    return true;
}

template <class T>
bool readInteger(const Source& source, Number* n) {
    T value = 0;
    if (!readAs(source, &value))
        return false;
    if constexpr (std::numeric_limits<T>::is_signed) {
        n->Kind = Number::SIGNED;
        n->Signed = value;
    } else {
        n->Kind = Number::UNSIGNED;
        n->Unsigned = value;
    }
    return true;
}

UtStatus readNumber(const Source& source, Number* n) {
    bool ok = false;
    switch (source.Type) {
    case INTERNAL_TYPE_BIT1: {
        U8 bit = 0;
        ok = readAs(source, &bit);
        n->Kind = Number::UNSIGNED;
        n->Unsigned = bit ? 1 : 0;
        break;
    }
    case INTERNAL_TYPE_S8: ok = readInteger<S8>(source, n); break;
    case INTERNAL_TYPE_U8: ok = readInteger<U8>(source, n); break;
    case INTERNAL_TYPE_S16: ok = readInteger<S16>(source, n); break;
    case INTERNAL_TYPE_U16: ok = readInteger<U16>(source, n); break;
    case INTERNAL_TYPE_S32: ok = readInteger<S32>(source, n); break;
    case INTERNAL_TYPE_U32: ok = readInteger<U32>(source, n); break;
    case INTERNAL_TYPE_S64: ok = readInteger<S64>(source, n); break;
    case INTERNAL_TYPE_U64: ok = readInteger<U64>(source, n); break;
    case INTERNAL_TYPE_F32: {
        float value = 0;
        ok = readAs(source, &value);
        n->Kind = Number::FLOATING;
        n->Floating = value;
        n->Single = true;
        break;
    }
    case INTERNAL_TYPE_F64:
        ok = readAs(source, &n->Floating);
        n->Kind = Number::FLOATING;
        break;
    default:
        break;
    }
    // Fewer bytes than the type has is a fault of the producer.
    return ok ? UTSUCCESS : failWith(BASE_STATE_GENERAL_ERROR);
}

// The number's text: integers in full, floats in their shortest exact form,
// fixed-point unless the magnitude needs an exponent.
size_t formatNumber(const Number& n, char* text, size_t size) {
    char* end = text + size;
    std::to_chars_result result{};
    switch (n.Kind) {
    case Number::SIGNED:
        result = std::to_chars(text, end, n.Signed);
        break;
    case Number::UNSIGNED:
        result = std::to_chars(text, end, n.Unsigned);
        break;
    case Number::FLOATING: {
        F64 magnitude = std::fabs(n.Floating);
        bool fixed = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e15);
        auto format = fixed ? std::chars_format::fixed : std::chars_format::scientific;
        result = n.Single ? std::to_chars(text, end, float(n.Floating), format)
                          : std::to_chars(text, end, n.Floating, format);
        break;
    }
    }
    return size_t(result.ptr - text);
}

// Characters of the text that cannot be dropped: all of an integer or of
// a number with an exponent, the part before the point of the others.
size_t wholePart(const char* text, size_t length) {
    if (std::memchr(text, 'e', length))
        return length;
    const void* point = std::memchr(text, '.', length);
    return point ? size_t(static_cast<const char*>(point) - text) : length;
}

UtStatus numberToText(const Source& source, SQLSMALLINT cType, BaseOutString* out) {
    Number n{};
    if (readNumber(source, &n) != UTSUCCESS)
        return UTFAILURE;
    char text[64];
    size_t length = formatNumber(n, text, sizeof text);
    if (badLength(out))
        return failWith(BASE_STATE_BAD_LENGTH);
    // Only fractional digits may be cut (and then returned in pieces);
    // a buffer too small for the rest is an overflow.
    SQLLEN width = cType == SQL_C_WCHAR ? 2 : 1;
    SQLLEN capacity = out->getOdbcBuf() ? out->getOdbcMaxLen() / width : 0;
    if (out->getPieceOffset() == 0 && SQLLEN(wholePart(text, length)) >= capacity)
        return failWith(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    Source digits{INTERNAL_TYPE_STRING, reinterpret_cast<const U8*>(text), U32(length)};
    return width == 2 ? textToWchar(digits, cType, out) : textToChar(digits, cType, out);
}

struct IntegerTarget {
    SQLSMALLINT CType;
    U8 Bytes;
    bool Signed;
};

const IntegerTarget INTEGER_TARGETS[] = {
    {SQL_C_STINYINT, 1, true}, {SQL_C_TINYINT, 1, true},   {SQL_C_UTINYINT, 1, false},
    {SQL_C_SSHORT, 2, true},   {SQL_C_SHORT, 2, true},     {SQL_C_USHORT, 2, false},
    {SQL_C_SLONG, 4, true},    {SQL_C_LONG, 4, true},      {SQL_C_ULONG, 4, false},
    {SQL_C_SBIGINT, 8, true},  {SQL_C_UBIGINT, 8, false},
};

const IntegerTarget* integerTarget(SQLSMALLINT cType) {
    for (const IntegerTarget& target : INTEGER_TARGETS)
        if (target.CType == cType)
            return &target;
    return nullptr;
}

// Stores a fixed-size result: its length, the value complete.
UtStatus storeFixed(BaseOutString* out, const void* value, size_t size) {
    if (!out->getOdbcBuf())
        return failWith(BASE_STATE_NULL_POINTER);
    std::memcpy(out->getOdbcBuf(), value, size);
    out->setOdbcReturnLen(SQLLEN(size));
    out->finishValue();
    return UTSUCCESS;
}

template <class T>
UtStatus storeAs(BaseOutString* out, T value) {
    return storeFixed(out, &value, sizeof value);
}

// The number as an integer of the target's range: *exact false when a
// fraction was dropped, failure (22003) when it does not fit.
UtStatus integerValue(const Number& n, const IntegerTarget& target, S64* asSigned, U64* asUnsigned,
                      bool* exact) {
    int bits = target.Bytes * 8;
    U64 maxUnsigned = bits == 64 ? std::numeric_limits<U64>::max() : (U64(1) << bits) - 1;
    S64 maxSigned = S64(maxUnsigned >> 1);
    S64 minSigned = -maxSigned - 1;
    *exact = true;
    bool fits = false;
    switch (n.Kind) {
    case Number::SIGNED:
        fits = target.Signed ? n.Signed >= minSigned && n.Signed <= maxSigned
                             : n.Signed >= 0 && U64(n.Signed) <= maxUnsigned;
        *asSigned = n.Signed;
        *asUnsigned = U64(n.Signed);
        break;
    case Number::UNSIGNED:
        fits = n.Unsigned <= (target.Signed ? U64(maxSigned) : maxUnsigned);
        *asSigned = S64(n.Unsigned);
        *asUnsigned = n.Unsigned;
        break;
    case Number::FLOATING: {
        F64 whole = std::trunc(n.Floating);
        // 2 to the power of the bits (unsigned) or bits - 1 (signed): the
        // first value past the range, exact as a double.
        F64 limit = std::ldexp(1.0, target.Signed ? bits - 1 : bits);
        fits = target.Signed ? whole >= -limit && whole < limit : whole >= 0 && whole < limit;
        if (fits) {
            *asSigned = target.Signed ? S64(whole) : 0;
            *asUnsigned = target.Signed ? 0 : U64(whole);
        }
        *exact = whole == n.Floating;
        break;
    }
    }
    return fits ? UTSUCCESS : failWith(BASE_STATE_NUMERIC_OUT_OF_RANGE);
}

UtStatus numberToInteger(const Source& source, SQLSMALLINT cType, BaseOutString* out) {
    Number n{};
    if (readNumber(source, &n) != UTSUCCESS)
        return UTFAILURE;
    const IntegerTarget& target = *integerTarget(cType);
    S64 asSigned = 0;
    U64 asUnsigned = 0;
    bool exact = true;
    if (integerValue(n, target, &asSigned, &asUnsigned, &exact) != UTSUCCESS)
        return UTFAILURE;
    UtStatus status = UTSUCCESS;
    switch (target.Bytes) {
    case 1:
        status = target.Signed ? storeAs(out, S8(asSigned)) : storeAs(out, U8(asUnsigned));
        break;
    case 2:
        status = target.Signed ? storeAs(out, S16(asSigned)) : storeAs(out, U16(asUnsigned));
        break;
    case 4:
        status = target.Signed ? storeAs(out, S32(asSigned)) : storeAs(out, U32(asUnsigned));
        break;
    default:
        status = target.Signed ? storeAs(out, asSigned) : storeAs(out, asUnsigned);
        break;
    }
    if (status == UTSUCCESS && !exact)
        addOdbcWarning(BASE_STATE_FRACTION_TRUNCATED);
    return status;
}

UtStatus numberToBit(const Source& source, SQLSMALLINT, BaseOutString* out) {
    Number n{};
    if (readNumber(source, &n) != UTSUCCESS)
        return UTFAILURE;
    F64 value = asDouble(n);
    if (!(value >= 0 && value < 2))
        return failWith(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    if (storeAs(out, U8(value >= 1 ? 1 : 0)) != UTSUCCESS)
        return UTFAILURE;
    if (value != 0 && value != 1)
        addOdbcWarning(BASE_STATE_FRACTION_TRUNCATED);
    return UTSUCCESS;
}

UtStatus numberToFloating(const Source& source, SQLSMALLINT cType, BaseOutString* out) {
    Number n{};
    if (readNumber(source, &n) != UTSUCCESS)
        return UTFAILURE;
    F64 value = asDouble(n);
    if (cType == SQL_C_DOUBLE)
        return storeAs(out, value);
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        return failWith(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    return storeAs(out, float(value));
}

// --- The table ---------------------------------------------------------------

// The C types by what a converter writes into them.
enum TargetKind : U8 {
    TARGET_CHAR,
    TARGET_WCHAR,
    TARGET_BINARY,
    TARGET_BIT,
    TARGET_INTEGER,   // the INTEGER_TARGETS
    TARGET_FLOATING,  // SQL_C_FLOAT, SQL_C_DOUBLE
    TARGET_OTHER,     // a C type of ODBC without a converter yet
    TARGET_UNKNOWN,   // not a C type
};

TargetKind targetKindOf(SQLSMALLINT cType) {
    switch (cType) {
    case SQL_C_CHAR:
        return TARGET_CHAR;
    case SQL_C_WCHAR:
        return TARGET_WCHAR;
    case SQL_C_BINARY:
        return TARGET_BINARY;
    case SQL_C_BIT:
        return TARGET_BIT;
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
        return TARGET_FLOATING;
    case SQL_C_DEFAULT:  // left when the source type has no default
    case SQL_C_NUMERIC:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_GUID:
    case SQL_ARD_TYPE:
        return TARGET_OTHER;
    default:
        if (integerTarget(cType))
            return TARGET_INTEGER;
        if (cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND)
            return TARGET_OTHER;
        return TARGET_UNKNOWN;
    }
}

struct Conversion {
    SourceKind Source;
    TargetKind Target;
    Converter Convert;
};

const Conversion CONVERSIONS[] = {
    {SOURCE_TEXT, TARGET_CHAR, textToChar},
    {SOURCE_TEXT, TARGET_WCHAR, textToWchar},
    {SOURCE_TEXT, TARGET_BINARY, bytesToBinary},
    {SOURCE_BYTES, TARGET_BINARY, bytesToBinary},
    {SOURCE_BYTES, TARGET_CHAR, bytesToHex},
    {SOURCE_BYTES, TARGET_WCHAR, bytesToHex},
    {SOURCE_INTEGER, TARGET_CHAR, numberToText},
    {SOURCE_INTEGER, TARGET_WCHAR, numberToText},
    {SOURCE_INTEGER, TARGET_BIT, numberToBit},
    {SOURCE_INTEGER, TARGET_INTEGER, numberToInteger},
    {SOURCE_INTEGER, TARGET_FLOATING, numberToFloating},
    {SOURCE_FLOAT, TARGET_CHAR, numberToText},
    {SOURCE_FLOAT, TARGET_WCHAR, numberToText},
    {SOURCE_FLOAT, TARGET_BIT, numberToBit},
    {SOURCE_FLOAT, TARGET_INTEGER, numberToInteger},
    {SOURCE_FLOAT, TARGET_FLOATING, numberToFloating},
};

Converter findConverter(SourceKind source, TargetKind target) {
    for (const Conversion& conversion : CONVERSIONS)
        if (conversion.Source == source && conversion.Target == target)
            return conversion.Convert;
    return nullptr;
}

}  // namespace

SQLSMALLINT baseDefaultCType(U16 internalType) {
    switch (internalType) {
    case INTERNAL_TYPE_STRING:
    case INTERNAL_TYPE_UTF8:
        return SQL_C_CHAR;
    case INTERNAL_TYPE_RAW:
        return SQL_C_BINARY;
    case INTERNAL_TYPE_BIT1:
        return SQL_C_BIT;
    case INTERNAL_TYPE_S8:
        return SQL_C_STINYINT;
    case INTERNAL_TYPE_U8:
        return SQL_C_UTINYINT;
    case INTERNAL_TYPE_S16:
        return SQL_C_SSHORT;
    case INTERNAL_TYPE_U16:
        return SQL_C_USHORT;
    case INTERNAL_TYPE_S32:
        return SQL_C_SLONG;
    case INTERNAL_TYPE_U32:
        return SQL_C_ULONG;
    case INTERNAL_TYPE_S64:
        return SQL_C_SBIGINT;
    case INTERNAL_TYPE_U64:
        return SQL_C_UBIGINT;
    case INTERNAL_TYPE_F32:
        return SQL_C_FLOAT;
    case INTERNAL_TYPE_F64:
        return SQL_C_DOUBLE;
    default:
        return SQL_C_DEFAULT;
    }
}

UtStatus convertInternalToC(U16 internalType, const void* data, U32 length, S16 cType,
                            BaseOutString* out, S16) {
    if (out->isExhausted())
        return UTSUCCESS;
    if (cType == SQL_C_DEFAULT)
        cType = baseDefaultCType(internalType);
    TargetKind target = targetKindOf(cType);
    if (target == TARGET_UNKNOWN)
        return failWith(BASE_STATE_BAD_C_TYPE);
    Converter convert = findConverter(sourceKindOf(internalType), target);
    if (!convert)
        return failWith(BASE_STATE_RESTRICTED_TYPE);
    if (!data && length)
        return failWith(BASE_STATE_GENERAL_ERROR);
    Source source{internalType, static_cast<const U8*>(data), length};
    return convert(source, cType, out);
}
