#include "baseconvert.h"

#include "baseconvertpiece.h"
#include "basedatetime.h"
#include "basedecimal.h"
#include "basediag.h"
#include "basetext.h"
#include "basetypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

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

// A C type and its kind.
struct CTarget {
    SQLSMALLINT CType;
    TargetKind Kind;
};

const CTarget C_TARGETS[] = {
    {SQL_C_CHAR, TARGET_CHAR},
    {SQL_C_WCHAR, TARGET_WCHAR},
    {SQL_C_BINARY, TARGET_BINARY},
    {SQL_C_BIT, TARGET_NUMBER},
    {SQL_C_STINYINT, TARGET_NUMBER},
    {SQL_C_TINYINT, TARGET_NUMBER},
    {SQL_C_UTINYINT, TARGET_NUMBER},
    {SQL_C_SSHORT, TARGET_NUMBER},
    {SQL_C_SHORT, TARGET_NUMBER},
    {SQL_C_USHORT, TARGET_NUMBER},
    {SQL_C_SLONG, TARGET_NUMBER},
    {SQL_C_LONG, TARGET_NUMBER},
    {SQL_C_ULONG, TARGET_NUMBER},
    {SQL_C_SBIGINT, TARGET_NUMBER},
    {SQL_C_UBIGINT, TARGET_NUMBER},
    {SQL_C_FLOAT, TARGET_NUMBER},
    {SQL_C_DOUBLE, TARGET_NUMBER},
    {SQL_C_NUMERIC, TARGET_NUMERIC},
    {SQL_C_TYPE_DATE, TARGET_DATE},
    {SQL_C_DATE, TARGET_DATE},
    {SQL_C_TYPE_TIME, TARGET_TIME},
    {SQL_C_TIME, TARGET_TIME},
    {SQL_C_TYPE_TIMESTAMP, TARGET_TIMESTAMP},
    {SQL_C_TIMESTAMP, TARGET_TIMESTAMP},
    {SQL_C_GUID, TARGET_GUID},
    // No interval exists in the engine; SQL_ARD_TYPE is the caller's to
    // resolve into the descriptor's type.
    {SQL_ARD_TYPE, TARGET_NONE},
};

const CTarget* findTarget(SQLSMALLINT cType) {
    static const CTarget INTERVAL{0, TARGET_NONE};
    for (const CTarget& target : C_TARGETS)
        if (target.CType == cType)
            return &target;
    return baseIsIntervalType(cType) ? &INTERVAL : nullptr;
}

// --- Fixed-size results ------------------------------------------------------

// Stores a fixed-size result: its length, the value complete. The buffer
// length does not count: ODBC has the application give room for the type.
UtStatus storeFixed(BaseOutString* out, const void* value, size_t size) {
    if (!out->getOdbcBuf())
        return baseFailStatus(BASE_STATE_NULL_POINTER);
    std::memcpy(out->getOdbcBuf(), value, size);
    out->setOdbcReturnLen(SQLLEN(size));
    out->finishValue();
    return UTSUCCESS;
}

// A value of fixed size as SQL_C_BINARY: its bytes whole, or 22003 when the
// buffer cannot hold them.
UtStatus fixedToBinary(const Source& source, const CTarget&, BaseOutString* out) {
    if (SQLLEN(source.Length) > out->getOdbcMaxLen())
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    return storeFixed(out, source.Data, source.Length);
}

// Text of a value with a part that cannot be cut (a number's whole digits,
// a date, a GUID): when the buffer cannot hold that part and a terminator
// the conversion fails with 22003; else the rest may come in pieces.
UtStatus textWithWholePart(const char* text, size_t length, size_t whole, SQLSMALLINT cType,
                           BaseOutString* out) {
    if (out->getOdbcMaxLen() < 0)
        return baseFailStatus(BASE_STATE_BAD_LENGTH);
    SQLLEN unit = cType == SQL_C_WCHAR ? 2 : 1;
    SQLLEN capacity = out->getOdbcBuf() ? out->getOdbcMaxLen() / unit : 0;
    if (out->getPieceOffset() == 0 && SQLLEN(whole) >= capacity)
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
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
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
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

bool isDecimal(U16 type) { return type == INTERNAL_TYPE_BCD || type == INTERNAL_TYPE_DECSTRUCT; }

// The digits of a packed decimal of length bytes.
S16 bcdPrecision(U32 length) { return S16(length * 2 - 1); }

UtStatus readDecimal(const Source& source, InternalDecimal* decimal) {
    if (source.Type == INTERNAL_TYPE_BCD)
        return baseDecimalFromBcd(source.Data, source.Length, source.Scale, decimal);
    // Fewer bytes than the record has is a fault of the producer.
    if (source.Length != sizeof *decimal)
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    std::memcpy(decimal, source.Data, sizeof *decimal);
    return UTSUCCESS;
}

// Any number as an exact decimal: integers and decimals exactly, floats by
// their shortest round-trip form.
UtStatus numberAsDecimal(const Source& source, InternalDecimal* decimal) {
    if (isDecimal(source.Type))
        return readDecimal(source, decimal);
    U32 length = 0;
    return BaseConvertNum(source.Type, source.Data, source.Length, INTERNAL_TYPE_DECSTRUCT, decimal,
                          sizeof *decimal, 0, 0, nullptr, &length);
}

// Characters of the text that cannot be dropped: all of an integer or of
// a number with an exponent, the part before the point of the others.
size_t wholePart(const char* text, size_t length) {
    if (std::memchr(text, 'e', length) || std::memchr(text, 'E', length))
        return length;
    const void* point = std::memchr(text, '.', length);
    return point ? size_t(static_cast<const char*>(point) - text) : length;
}

// The number's text: decimals with every digit, the other types as the
// conversion between internal types writes them.
UtStatus numberToText(const Source& source, const CTarget& target, BaseOutString* out) {
    char text[BASE_DECIMAL_TEXT_MAX];
    size_t length = 0;
    if (isDecimal(source.Type)) {
        InternalDecimal decimal;
        if (readDecimal(source, &decimal) != UTSUCCESS)
            return UTFAILURE;
        length = baseDecimalToText(decimal, text);
    } else {
        U32 written = 0;
        if (BaseConvertNum(source.Type, source.Data, source.Length, INTERNAL_TYPE_STRING, text,
                           sizeof text, 0, 0, nullptr, &written) != UTSUCCESS)
            return UTFAILURE;
        length = written;
    }
    // Only fractional digits may be cut (and then returned in pieces).
    return textWithWholePart(text, length, wholePart(text, length), target.CType, out);
}

// Stores a conversion's result, a whole value of the target type;
// fractional digits it dropped give 01S07.
UtStatus storeConverted(const void* value, bool truncated, const CTarget& target,
                        BaseOutString* out) {
    if (storeFixed(out, value, size_t(baseCTypeSize(target.CType))) != UTSUCCESS)
        return UTFAILURE;
    if (truncated)
        addOdbcWarning(BASE_STATE_FRACTION_TRUNCATED);
    return UTSUCCESS;
}

// The C numbers have the layout of the internal integers and floats, so
// the conversion between internal types writes them.
UtStatus numberToNumber(const Source& source, const CTarget& target, BaseOutString* out) {
    U8 value[8];
    bool truncated = false;
    S16 precision = source.Type == INTERNAL_TYPE_BCD ? bcdPrecision(source.Length) : 0;
    const U32 size = U32(baseCTypeSize(target.CType));
    U16 toType = 0;
    baseCTypeInternalType(target.CType, &toType);
    if (BaseConvertNum(source.Type, source.Data, source.Length, toType, value, size,
                       precision, source.Scale, &truncated, nullptr) != UTSUCCESS)
        return UTFAILURE;
    return storeConverted(value, truncated, target, out);
}

UtStatus decimalToNumeric(const InternalDecimal& decimal, const CTarget& target,
                          BaseOutString* out) {
    SQL_NUMERIC_STRUCT numeric{};
    bool truncated = false;
    if (baseDecimalToNumeric(decimal, out->getNumericPrecision(), out->getNumericScale(), &numeric,
                             &truncated) != UTSUCCESS)
        return UTFAILURE;
    return storeConverted(&numeric, truncated, target, out);
}

UtStatus numberToNumeric(const Source& source, const CTarget& target, BaseOutString* out) {
    InternalDecimal decimal;
    if (numberAsDecimal(source, &decimal) != UTSUCCESS)
        return UTFAILURE;
    return decimalToNumeric(decimal, target, out);
}

// --- Dates and times -----------------------------------------------------------

// The length of each record, and how much of its text cannot be cut: a
// timestamp's fraction can, nothing else.
U32 recordLength(U16 type) {
    switch (type) {
    case INTERNAL_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
    case INTERNAL_TYPE_TIME: return sizeof(SQL_TIME_STRUCT);
    default: return sizeof(SQL_TIMESTAMP_STRUCT);
    }
}

constexpr size_t TIMESTAMP_WITHOUT_FRACTION = 19;  // yyyy-mm-dd hh:mm:ss

UtStatus dateTimeToText(const Source& source, const CTarget& target, BaseOutString* out) {
    // Fewer bytes than the record has is a fault of the producer.
    if (source.Length != recordLength(source.Type))
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    char text[BASE_DATETIME_TEXT_MAX];
    size_t length = 0;
    size_t whole = 0;
    if (source.Type == INTERNAL_TYPE_DATE) {
        SQL_DATE_STRUCT date;
        std::memcpy(&date, source.Data, sizeof date);
        whole = length = baseDateToText(date, text);
    } else if (source.Type == INTERNAL_TYPE_TIME) {
        SQL_TIME_STRUCT time;
        std::memcpy(&time, source.Data, sizeof time);
        whole = length = baseTimeToText(time, text);
    } else {
        SQL_TIMESTAMP_STRUCT stamp;
        std::memcpy(&stamp, source.Data, sizeof stamp);
        length = baseTimestampToText(stamp, text);
        whole = std::min(length, TIMESTAMP_WITHOUT_FRACTION);
    }
    return textWithWholePart(text, length, whole, target.CType, out);
}

// A date, time or timestamp record of type into the C record of target:
// a time gets today's date, a date midnight; a cut time or fraction gives
// 01S07.
UtStatus storeDateTime(U16 type, const void* record, const CTarget& target, BaseOutString* out) {
    SQL_TIMESTAMP_STRUCT value;  // the largest of the records
    bool truncated = false;
    U16 toType = 0;
    baseCTypeInternalType(target.CType, &toType);
    if (BaseConvertDateTime(type, record, recordLength(type), toType, &value, sizeof value,
                            0, 0, &truncated, nullptr) != UTSUCCESS)
        return UTFAILURE;
    return storeConverted(&value, truncated, target, out);
}

UtStatus dateTimeToDateTime(const Source& source, const CTarget& target, BaseOutString* out) {
    if (source.Length != recordLength(source.Type))
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    return storeDateTime(source.Type, source.Data, target, out);
}

// --- Text into numbers and dates -------------------------------------------------

// The text of a character source in UTF-8: the source's own bytes, or its
// UTF-16 converted, in place when it is short.
class NarrowText {
public:
    // A value read as a number or a date must be handed over whole: a
    // chunk of it would read as another value.
    UtStatus read(const Source& source, const BaseOutString* out) {
        if (out->getChunkStart() != 0 || out->getBytesAfterChunk() != 0)
            return baseFailStatus(BASE_STATE_GENERAL_ERROR);
        if (sourceKindOf(source.Type) == SOURCE_TEXT) {
            Text = reinterpret_cast<const char*>(source.Data);
            Length = source.Length;
            return UTSUCCESS;
        }
        SQLLEN length = 0;
        BaseOutString copy(Inline, sizeof Inline, &length, nullptr);
        if (baseTextPiece(source.Data, source.Length, BASE_TEXT_UTF16, SQL_C_CHAR, &copy) !=
            UTSUCCESS)
            return UTFAILURE;
        if (length < SQLLEN(sizeof Inline)) {
            Text = Inline;
            Length = size_t(length);
            return UTSUCCESS;
        }
        UtErrorKeeper::clearLastError();  // the 01004 of the cut copy
        try {
            baseUtf16ToUtf8(reinterpret_cast<const char16_t*>(source.Data), source.Length / 2,
                            &Long);
        } catch (const std::bad_alloc&) {
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        }
        Text = Long.data();
        Length = Long.size();
        return UTSUCCESS;
    }
    const char* text() const { return Text; }
    size_t length() const { return Length; }

private:
    char Inline[128];
    std::string Long;
    const char* Text = nullptr;
    size_t Length = 0;
};

UtStatus textToNumber(const Source& source, const CTarget& target, BaseOutString* out) {
    NarrowText text;
    if (text.read(source, out) != UTSUCCESS)
        return UTFAILURE;
    Source number{INTERNAL_TYPE_STRING, reinterpret_cast<const U8*>(text.text()),
                  U32(text.length()), 0};
    return numberToNumber(number, target, out);
}

UtStatus textToNumeric(const Source& source, const CTarget& target, BaseOutString* out) {
    NarrowText text;
    InternalDecimal decimal;
    if (text.read(source, out) != UTSUCCESS ||
        baseDecimalFromText(text.text(), text.length(), &decimal) != UTSUCCESS)
        return UTFAILURE;
    return decimalToNumeric(decimal, target, out);
}

// A date literal has a '-' after its year; a time literal has none.
bool looksLikeDate(const char* text, size_t length) {
    return std::memchr(text, '-', length) != nullptr;
}

// Text into a date, time or timestamp, as the ODBC reference has it: a
// date from a date or a timestamp (a time of day cut with 01S07), a time
// from a time or a timestamp (its date ignored), a timestamp from any of
// the three (a time on today's date). Text of no such form fails with
// 22018, a form naming no real date or time with 22007.
UtStatus textToDateTime(const Source& source, const CTarget& target, BaseOutString* out) {
    NarrowText text;
    if (text.read(source, out) != UTSUCCESS)
        return UTFAILURE;
    if (looksLikeDate(text.text(), text.length())) {
        SQL_TIMESTAMP_STRUCT stamp;
        if (baseTimestampFromText(text.text(), text.length(), &stamp) != UTSUCCESS)
            return UTFAILURE;
        return storeDateTime(INTERNAL_TYPE_TIMESTAMP, &stamp, target, out);
    }
    if (target.Kind == TARGET_DATE)
        return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
    SQL_TIME_STRUCT time;
    if (baseTimeFromText(text.text(), text.length(), &time) != UTSUCCESS)
        return UTFAILURE;
    return storeDateTime(INTERNAL_TYPE_TIME, &time, target, out);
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
    {SOURCE_TEXT, TARGET_NUMBER, textToNumber},
    {SOURCE_TEXT, TARGET_NUMERIC, textToNumeric},
    {SOURCE_TEXT, TARGET_DATE, textToDateTime},
    {SOURCE_TEXT, TARGET_TIME, textToDateTime},
    {SOURCE_TEXT, TARGET_TIMESTAMP, textToDateTime},
    {SOURCE_WIDE, TARGET_CHAR, textToText},
    {SOURCE_WIDE, TARGET_WCHAR, textToText},
    {SOURCE_WIDE, TARGET_BINARY, bytesToBinary},
    {SOURCE_WIDE, TARGET_NUMBER, textToNumber},
    {SOURCE_WIDE, TARGET_NUMERIC, textToNumeric},
    {SOURCE_WIDE, TARGET_DATE, textToDateTime},
    {SOURCE_WIDE, TARGET_TIME, textToDateTime},
    {SOURCE_WIDE, TARGET_TIMESTAMP, textToDateTime},
    {SOURCE_BYTES, TARGET_CHAR, bytesToHex},
    {SOURCE_BYTES, TARGET_WCHAR, bytesToHex},
    {SOURCE_BYTES, TARGET_BINARY, bytesToBinary},
    {SOURCE_NUMBER, TARGET_CHAR, numberToText},
    {SOURCE_NUMBER, TARGET_WCHAR, numberToText},
    {SOURCE_NUMBER, TARGET_BINARY, fixedToBinary},
    {SOURCE_NUMBER, TARGET_NUMBER, numberToNumber},
    {SOURCE_NUMBER, TARGET_NUMERIC, numberToNumeric},
    {SOURCE_DATE, TARGET_CHAR, dateTimeToText},
    {SOURCE_DATE, TARGET_WCHAR, dateTimeToText},
    {SOURCE_DATE, TARGET_BINARY, fixedToBinary},
    {SOURCE_DATE, TARGET_DATE, dateTimeToDateTime},
    {SOURCE_DATE, TARGET_TIMESTAMP, dateTimeToDateTime},
    {SOURCE_TIME, TARGET_CHAR, dateTimeToText},
    {SOURCE_TIME, TARGET_WCHAR, dateTimeToText},
    {SOURCE_TIME, TARGET_BINARY, fixedToBinary},
    {SOURCE_TIME, TARGET_TIME, dateTimeToDateTime},
    {SOURCE_TIME, TARGET_TIMESTAMP, dateTimeToDateTime},
    {SOURCE_TIMESTAMP, TARGET_CHAR, dateTimeToText},
    {SOURCE_TIMESTAMP, TARGET_WCHAR, dateTimeToText},
    {SOURCE_TIMESTAMP, TARGET_BINARY, fixedToBinary},
    {SOURCE_TIMESTAMP, TARGET_DATE, dateTimeToDateTime},
    {SOURCE_TIMESTAMP, TARGET_TIME, dateTimeToDateTime},
    {SOURCE_TIMESTAMP, TARGET_TIMESTAMP, dateTimeToDateTime},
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
        return baseFailStatus(BASE_STATE_BAD_C_TYPE);
    if (out->getOdbcMaxLen() < 0)
        return baseFailStatus(BASE_STATE_BAD_LENGTH);
    Converter convert = findConverter(sourceKindOf(internalType), target->Kind);
    if (!convert)
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    if (!data && length)
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    Source source{internalType, static_cast<const U8*>(data), length, scale};
    return convert(source, *target, out);
}
