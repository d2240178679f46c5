#include "baseconvert.h"

#include "baseconvertpiece.h"
#include "basediag.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

UtStatus failWith(U16 stateIndex) {
    addOdbcError(stateIndex);
    return UTFAILURE;
}

// What a converter reads: the bytes the producer passed, tagged, and the
// scale of a packed decimal.
struct Source {
    U16 Type;
    const U8* Data;
    U32 Length;
    S16 Scale;
};

enum SourceKind : U8 {
    SOURCE_TEXT,    // UTF-8 characters
    SOURCE_WIDE,    // UTF-16 characters
    SOURCE_BYTES,   // uninterpreted bytes
    SOURCE_NUMBER,  // BIT1, the integers, the decimals and the floats
    SOURCE_DATE,
    SOURCE_TIME,
    SOURCE_TIMESTAMP,
    SOURCE_GUID,
};

SourceKind sourceKindOf(U16 internalType) {
    switch (internalType) {
    case INTERNAL_TYPE_STRING:
    case INTERNAL_TYPE_UTF8:
        return SOURCE_TEXT;
    case INTERNAL_TYPE_WCHAR:
    case INTERNAL_TYPE_UCS2:
        return SOURCE_WIDE;
    case INTERNAL_TYPE_DATE:
        return SOURCE_DATE;
    case INTERNAL_TYPE_TIME:
        return SOURCE_TIME;
    case INTERNAL_TYPE_TIMESTAMP:
        return SOURCE_TIMESTAMP;
    case INTERNAL_TYPE_GUID:
        return SOURCE_GUID;
    case INTERNAL_TYPE_RAW:
        return SOURCE_BYTES;
    default:
        return SOURCE_NUMBER;
    }
}

// The C types by what a converter writes into them.
enum TargetKind : U8 {
    TARGET_CHAR,
    TARGET_WCHAR,
    TARGET_BINARY,
    TARGET_NUMBER,  // SQL_C_BIT, the integers, SQL_C_FLOAT, SQL_C_DOUBLE
    TARGET_NUMERIC,
    TARGET_DATE,
    TARGET_TIME,
    TARGET_TIMESTAMP,
    TARGET_GUID,
    TARGET_NONE,  // a C type of ODBC that no value here converts into
};

// A C type: its kind, the internal type of the same layout, its size
// (0 for the types of variable length).
struct CTarget {
    SQLSMALLINT CType;
    TargetKind Kind;
    U16 Internal;
    U8 Size;
};

const CTarget C_TARGETS[] = {
    {SQL_C_CHAR, TARGET_CHAR, INTERNAL_TYPE_STRING, 0},
    {SQL_C_WCHAR, TARGET_WCHAR, INTERNAL_TYPE_WCHAR, 0},
    {SQL_C_BINARY, TARGET_BINARY, INTERNAL_TYPE_RAW, 0},
    {SQL_C_BIT, TARGET_NUMBER, INTERNAL_TYPE_BIT1, 1},
    {SQL_C_STINYINT, TARGET_NUMBER, INTERNAL_TYPE_S8, 1},
    {SQL_C_TINYINT, TARGET_NUMBER, INTERNAL_TYPE_S8, 1},
    {SQL_C_UTINYINT, TARGET_NUMBER, INTERNAL_TYPE_U8, 1},
    {SQL_C_SSHORT, TARGET_NUMBER, INTERNAL_TYPE_S16, 2},
    {SQL_C_SHORT, TARGET_NUMBER, INTERNAL_TYPE_S16, 2},
    {SQL_C_USHORT, TARGET_NUMBER, INTERNAL_TYPE_U16, 2},
    {SQL_C_SLONG, TARGET_NUMBER, INTERNAL_TYPE_S32, 4},
    {SQL_C_LONG, TARGET_NUMBER, INTERNAL_TYPE_S32, 4},
    {SQL_C_ULONG, TARGET_NUMBER, INTERNAL_TYPE_U32, 4},
    {SQL_C_SBIGINT, TARGET_NUMBER, INTERNAL_TYPE_S64, 8},
    {SQL_C_UBIGINT, TARGET_NUMBER, INTERNAL_TYPE_U64, 8},
    {SQL_C_FLOAT, TARGET_NUMBER, INTERNAL_TYPE_F32, 4},
    {SQL_C_DOUBLE, TARGET_NUMBER, INTERNAL_TYPE_F64, 8},
    {SQL_C_NUMERIC, TARGET_NUMERIC, INTERNAL_TYPE_DECSTRUCT, sizeof(SQL_NUMERIC_STRUCT)},
    {SQL_C_TYPE_DATE, TARGET_DATE, INTERNAL_TYPE_DATE, sizeof(SQL_DATE_STRUCT)},
    {SQL_C_DATE, TARGET_DATE, INTERNAL_TYPE_DATE, sizeof(SQL_DATE_STRUCT)},
    {SQL_C_TYPE_TIME, TARGET_TIME, INTERNAL_TYPE_TIME, sizeof(SQL_TIME_STRUCT)},
    {SQL_C_TIME, TARGET_TIME, INTERNAL_TYPE_TIME, sizeof(SQL_TIME_STRUCT)},
    {SQL_C_TYPE_TIMESTAMP, TARGET_TIMESTAMP, INTERNAL_TYPE_TIMESTAMP,
     sizeof(SQL_TIMESTAMP_STRUCT)},
    {SQL_C_TIMESTAMP, TARGET_TIMESTAMP, INTERNAL_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
    {SQL_C_GUID, TARGET_GUID, INTERNAL_TYPE_GUID, sizeof(SQLGUID)},
    // No interval exists in the engine; SQL_ARD_TYPE is the caller's to
    // resolve into the descriptor's type.
    {SQL_ARD_TYPE, TARGET_NONE, 0, 0},
};

bool isIntervalCType(SQLSMALLINT cType) {
    return cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND;
}

const CTarget* findTarget(SQLSMALLINT cType) {
    static const CTarget INTERVAL{0, TARGET_NONE, 0, 0};
    for (const CTarget& target : C_TARGETS)
        if (target.CType == cType)
            return &target;
    return isIntervalCType(cType) ? &INTERVAL : nullptr;
}

// --- Fixed-size results ------------------------------------------------------

// Stores a fixed-size result: its length, the value complete. The buffer
// length does not count: ODBC has the application give room for the type.
UtStatus storeFixed(BaseOutString* out, const void* value, size_t size) {
    if (!out->getOdbcBuf())
        return failWith(BASE_STATE_NULL_POINTER);
    std::memcpy(out->getOdbcBuf(), value, size);
    out->setOdbcReturnLen(SQLLEN(size));
    out->finishValue();
    return UTSUCCESS;
}

// A value of fixed size as SQL_C_BINARY: its bytes whole, or 22003 when the
// buffer cannot hold them.
UtStatus fixedToBinary(const Source& source, const CTarget&, BaseOutString* out) {
    if (SQLLEN(source.Length) > out->getOdbcMaxLen())
        return failWith(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    return storeFixed(out, source.Data, source.Length);
}

// Text of a value with a part that cannot be cut (a number's whole digits,
// a date, a GUID): when the buffer cannot hold that part and a terminator
// the conversion fails with 22003; else the rest may come in pieces.
UtStatus textWithWholePart(const char* text, size_t length, size_t whole, SQLSMALLINT cType,
                           BaseOutString* out) {
    if (out->getOdbcMaxLen() < 0)
        return failWith(BASE_STATE_BAD_LENGTH);
    SQLLEN unit = cType == SQL_C_WCHAR ? 2 : 1;
    SQLLEN capacity = out->getOdbcBuf() ? out->getOdbcMaxLen() / unit : 0;
    if (out->getPieceOffset() == 0 && SQLLEN(whole) >= capacity)
        return failWith(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    return baseTextPiece(text, U32(length), BASE_TEXT_UTF8, cType, out);
}

// --- Text and bytes ----------------------------------------------------------

BaseTextEncoding encodingOf(const Source& source) {
    return sourceKindOf(source.Type) == SOURCE_WIDE ? BASE_TEXT_UTF16 : BASE_TEXT_UTF8;
}

UtStatus textToText(const Source& source, const CTarget& target, BaseOutString* out) {
    return baseTextPiece(source.Data, source.Length, encodingOf(source), target.CType, out);
}

UtStatus bytesToBinary(const Source& source, const CTarget&, BaseOutString* out) {
    return baseBinaryPiece(source.Data, source.Length, out);
}

UtStatus bytesToHex(const Source& source, const CTarget& target, BaseOutString* out) {
    return baseHexPiece(source.Data, source.Length, target.CType, out);
}

// --- GUID --------------------------------------------------------------------

static_assert(sizeof(SQLGUID) == 16, "SQLGUID is the 16-byte GUID record");

UtStatus readGuid(const Source& source, SQLGUID* guid) {
    // Fewer bytes than the record has is a fault of the producer.
    if (source.Length != sizeof *guid)
        return failWith(BASE_STATE_GENERAL_ERROR);
    std::memcpy(guid, source.Data, sizeof *guid);
    return UTSUCCESS;
}

UtStatus guidToText(const Source& source, const CTarget& target, BaseOutString* out) {
    SQLGUID guid;
    if (readGuid(source, &guid) != UTSUCCESS)
        return UTFAILURE;
    char text[40];
    int length = std::snprintf(text, sizeof text,
                               "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                               unsigned(guid.Data1), unsigned(guid.Data2), unsigned(guid.Data3),
                               guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                               guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return textWithWholePart(text, size_t(length), size_t(length), target.CType, out);
}

UtStatus guidToGuid(const Source& source, const CTarget&, BaseOutString* out) {
    SQLGUID guid;
    if (readGuid(source, &guid) != UTSUCCESS)
        return UTFAILURE;
    return storeFixed(out, &guid, sizeof guid);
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

UtStatus numberToText(const Source& source, const CTarget& target, BaseOutString* out) {
    Number n{};
    if (readNumber(source, &n) != UTSUCCESS)
        return UTFAILURE;
    char text[64];
    size_t length = formatNumber(n, text, sizeof text);
    // Only fractional digits may be cut (and then returned in pieces).
    return textWithWholePart(text, length, wholePart(text, length), target.CType, out);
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


UtStatus numberToNumber(const Source& source, const CTarget& target, BaseOutString* out) {
    switch (target.Internal) {
    case INTERNAL_TYPE_BIT1:
        return numberToBit(source, target.CType, out);
    case INTERNAL_TYPE_F32:
    case INTERNAL_TYPE_F64:
        return numberToFloating(source, target.CType, out);
    default:
        return numberToInteger(source, target.CType, out);
    }
}

// --- The table ---------------------------------------------------------------

using Converter = UtStatus (*)(const Source& source, const CTarget& target, BaseOutString* out);

// The pairs the ODBC reference allows from SQL data into C data; a pair
// missing here fails with 07006.
struct Conversion {
    SourceKind Source;
    TargetKind Target;
    Converter Convert;
};

const Conversion CONVERSIONS[] = {
    {SOURCE_TEXT, TARGET_CHAR, textToText},
    {SOURCE_TEXT, TARGET_WCHAR, textToText},
    {SOURCE_TEXT, TARGET_BINARY, bytesToBinary},
    {SOURCE_WIDE, TARGET_CHAR, textToText},
    {SOURCE_WIDE, TARGET_WCHAR, textToText},
    {SOURCE_WIDE, TARGET_BINARY, bytesToBinary},
    {SOURCE_BYTES, TARGET_CHAR, bytesToHex},
    {SOURCE_BYTES, TARGET_WCHAR, bytesToHex},
    {SOURCE_BYTES, TARGET_BINARY, bytesToBinary},
    {SOURCE_NUMBER, TARGET_CHAR, numberToText},
    {SOURCE_NUMBER, TARGET_WCHAR, numberToText},
    {SOURCE_NUMBER, TARGET_BINARY, fixedToBinary},
    {SOURCE_NUMBER, TARGET_NUMBER, numberToNumber},
    {SOURCE_DATE, TARGET_BINARY, fixedToBinary},
    {SOURCE_TIME, TARGET_BINARY, fixedToBinary},
    {SOURCE_TIMESTAMP, TARGET_BINARY, fixedToBinary},
    {SOURCE_GUID, TARGET_CHAR, guidToText},
    {SOURCE_GUID, TARGET_WCHAR, guidToText},
    {SOURCE_GUID, TARGET_BINARY, fixedToBinary},
    {SOURCE_GUID, TARGET_GUID, guidToGuid},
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
    case INTERNAL_TYPE_BCD:  // decimals keep every digit as text
    case INTERNAL_TYPE_DECSTRUCT:
        return SQL_C_CHAR;
    case INTERNAL_TYPE_WCHAR:
    case INTERNAL_TYPE_UCS2:
        return SQL_C_WCHAR;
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
    case INTERNAL_TYPE_DATE:
        return SQL_C_TYPE_DATE;
    case INTERNAL_TYPE_TIME:
        return SQL_C_TYPE_TIME;
    case INTERNAL_TYPE_TIMESTAMP:
        return SQL_C_TYPE_TIMESTAMP;
    case INTERNAL_TYPE_GUID:
        return SQL_C_GUID;
    default:
        return SQL_C_DEFAULT;
    }
}

UtStatus convertInternalToC(U16 internalType, const void* data, U32 length, S16 cType,
                            BaseOutString* out, S16 scale) {
    if (out->isExhausted())
        return UTSUCCESS;
    if (cType == SQL_C_DEFAULT)
        cType = baseDefaultCType(internalType);
    const CTarget* target = findTarget(cType);
    if (!target)
        return failWith(BASE_STATE_BAD_C_TYPE);
    if (out->getOdbcMaxLen() < 0)
        return failWith(BASE_STATE_BAD_LENGTH);
    Converter convert = findConverter(sourceKindOf(internalType), target->Kind);
    if (!convert)
        return failWith(BASE_STATE_RESTRICTED_TYPE);
    if (!data && length)
        return failWith(BASE_STATE_GENERAL_ERROR);
    Source source{internalType, static_cast<const U8*>(data), length, scale};
    return convert(source, *target, out);
}
