// Conversion of an application's data into an internal type: parameter
// values on their way to the engine.
#include "baseconvert.h"

#include "basedatetime.h"
#include "basedecimal.h"
#include "basediag.h"
#include "basetext.h"
#include "basetypes.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// A caller that passes fewer bytes than a fixed-size C type has, or less
// room than a fixed-size result needs, broke the call's contract.
UtStatus badBuffer() { return baseFailStatus(BASE_STATE_GENERAL_ERROR); }

// --- The application's side ---------------------------------------------------

enum SourceKind : U8 {
    SOURCE_TEXT,      // SQL_C_CHAR: UTF-8
    SOURCE_WIDE,      // SQL_C_WCHAR: UTF-16
    SOURCE_BINARY,
    SOURCE_NUMBER,    // integers, floats and bits: read as their internal type
    SOURCE_NUMERIC,   // SQL_NUMERIC_STRUCT
    SOURCE_DATETIME,  // the date, time and timestamp records
    SOURCE_GUID,
};

// Pairs a C type with the kind that picks the branch of the switch in convertCToInternal. Types of
// one kind share a converter, which tells them apart by the internal type that
// baseCTypeInternalType gives.
struct CSource {
    SQLSMALLINT CType;
    SourceKind Kind;
};

// Both the older and the newer codes of the date, time and timestamp types are listed, since an
// application may bind with either. Interval types and SQL_C_DEFAULT are absent on purpose: the
// lookup then gives null and convertCToInternal chooses the state.
const CSource C_SOURCES[] = {
    {SQL_C_CHAR, SOURCE_TEXT},
    {SQL_C_WCHAR, SOURCE_WIDE},
    {SQL_C_BINARY, SOURCE_BINARY},
    {SQL_C_BIT, SOURCE_NUMBER},
    {SQL_C_STINYINT, SOURCE_NUMBER},
    {SQL_C_TINYINT, SOURCE_NUMBER},
    {SQL_C_UTINYINT, SOURCE_NUMBER},
    {SQL_C_SSHORT, SOURCE_NUMBER},
    {SQL_C_SHORT, SOURCE_NUMBER},
    {SQL_C_USHORT, SOURCE_NUMBER},
    {SQL_C_SLONG, SOURCE_NUMBER},
    {SQL_C_LONG, SOURCE_NUMBER},
    {SQL_C_ULONG, SOURCE_NUMBER},
    {SQL_C_SBIGINT, SOURCE_NUMBER},
    {SQL_C_UBIGINT, SOURCE_NUMBER},
    {SQL_C_FLOAT, SOURCE_NUMBER},
    {SQL_C_DOUBLE, SOURCE_NUMBER},
    {SQL_C_NUMERIC, SOURCE_NUMERIC},
    {SQL_C_DATE, SOURCE_DATETIME},
    {SQL_C_TYPE_DATE, SOURCE_DATETIME},
    {SQL_C_TIME, SOURCE_DATETIME},
    {SQL_C_TYPE_TIME, SOURCE_DATETIME},
    {SQL_C_TIMESTAMP, SOURCE_DATETIME},
    {SQL_C_TYPE_TIMESTAMP, SOURCE_DATETIME},
    {SQL_C_GUID, SOURCE_GUID},
};

// Null means only that the table has no such C type. The caller still has to tell a type ODBC
// knows but nothing converts here (07006) from a number that is no C type (HY003).
const CSource* cSource(SQLSMALLINT cType) {
    for (const CSource& source : C_SOURCES)
        if (source.CType == cType)
            return &source;
    return nullptr;
}

// --- The internal side -----------------------------------------------------------

enum TargetKind : U8 {
    TARGET_TEXT,  // UTF-8
    TARGET_WIDE,  // UTF-16
    TARGET_RAW,
    TARGET_NUMBER,
    TARGET_DATETIME,
    TARGET_GUID,
    TARGET_NONE,
};

// Sorts an internal type by how its value is written. The kind alone decides most of the allowed
// pairs; the exact type matters again for numbers, for the date and time records and for
// fixedSize.
TargetKind targetKind(U16 internalType) {
    switch (internalType) {
    case INTERNAL_TYPE_STRING:
    case INTERNAL_TYPE_UTF8:
        return TARGET_TEXT;
    case INTERNAL_TYPE_WCHAR:
    case INTERNAL_TYPE_UCS2:
        return TARGET_WIDE;
    case INTERNAL_TYPE_RAW:
        return TARGET_RAW;
    case INTERNAL_TYPE_DATE:
    case INTERNAL_TYPE_TIME:
    case INTERNAL_TYPE_TIMESTAMP:
        return TARGET_DATETIME;
    case INTERNAL_TYPE_GUID:
        return TARGET_GUID;
    default:
        // A code without a case above counts as a number when it is not greater than
        // INTERNAL_TYPE_F64, so the result depends on the order of the constants. A new type that
        // is not a number needs its own case if its code falls in that range.
        return internalType <= INTERNAL_TYPE_F64 ? TARGET_NUMBER : TARGET_NONE;
    }
}

// Bytes of a fixed-size internal type.
U32 fixedSize(U16 internalType, S16 precision) {
    // Has meaning only for kinds of fixed size. fromBinary, its one caller, deals with text, wide,
    // raw and unknown targets first, so the default here is reached for a GUID.
    switch (internalType) {
    case INTERNAL_TYPE_BIT1:
    case INTERNAL_TYPE_S8:
    case INTERNAL_TYPE_U8:
        return 1;
    case INTERNAL_TYPE_S16:
    case INTERNAL_TYPE_U16:
        return 2;
    case INTERNAL_TYPE_S32:
    case INTERNAL_TYPE_U32:
    case INTERNAL_TYPE_F32:
        return 4;
    case INTERNAL_TYPE_S64:
    case INTERNAL_TYPE_U64:
    case INTERNAL_TYPE_F64:
        return 8;
    case INTERNAL_TYPE_BCD:
        // The one size that depends on the declared type: a packed decimal's length follows from
        // its precision, so binary input must match the precision the caller passed.
        return baseBcdLength(precision);
    case INTERNAL_TYPE_DECSTRUCT:
        return sizeof(InternalDecimal);
    case INTERNAL_TYPE_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case INTERNAL_TYPE_TIME:
        return sizeof(SQL_TIME_STRUCT);
    case INTERNAL_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    default:
        return sizeof(SQLGUID);
    }
}

// Where a result goes and what it has to look like. It owns neither the buffer nor the length;
// both belong to the caller of convertCToInternal and must outlive the conversion.
struct Target {
    U16 Type;
    TargetKind Kind;
    U8* Data;
    U32 Capacity;
    // Not null inside the converters: convertCToInternal puts a local variable here when the
    // caller wants no length.
    U32* ResultLength;
    // Precision and scale are handed on for number targets; the other conversions pass zeros or do
    // not read them.
    S16 Precision;
    S16 Scale;

    // Every success ends here, directly or through storeFixed, and no failure does. The caller's
    // length therefore stays untouched when a conversion fails, even if some bytes have already
    // reached the buffer.
    UtStatus stored(U32 length) const {
        *ResultLength = length;
        return UTSUCCESS;
    }
    // A fixed-size value is stored whole or not at all. Too little room is the caller's mistake
    // (HY000), unlike text that is too long, which is the application's (22001).
    UtStatus storeFixed(const void* value, U32 size) const {
        if (Capacity < size)
            return badBuffer();
        std::memcpy(Data, value, size);
        return stored(size);
    }
};

// --- Text ------------------------------------------------------------------------

enum TextResult : U8 { TEXT_OK, TEXT_BAD, TEXT_FULL };

// UTF-16 into UTF-8, as much as capacity allows: *written gets the bytes
// the whole text takes. An unpaired surrogate is refused.
TextResult wideToUtf8(const U8* data, size_t units, char* out, size_t capacity, size_t* written) {
    // Counts the bytes of the whole text, stored or not, so that one pass both fills a buffer and
    // measures what a larger one needs. With a null out it only checks and measures.
    size_t n = 0;
    for (size_t i = 0; i < units; ++i) {
        char16_t unit;
        // Copied bytewise because the application's data need not be aligned for char16_t.
        std::memcpy(&unit, data + i * 2, 2);
        char32_t code = unit;
        // A high surrogate takes its low half along below, so a low one met here has no partner.
        if (baseIsLowSurrogate(unit))
            return TEXT_BAD;
        if (baseIsHighSurrogate(unit)) {
            // The zero stands for a missing unit: a high surrogate at the very end of the text
            // then fails the same test as one followed by an ordinary character.
            char16_t low = 0;
            if (i + 1 < units)
                std::memcpy(&low, data + (i + 1) * 2, 2);
            if (!baseIsLowSurrogate(low))
                return TEXT_BAD;
            // For example the units D83D DE00 join to U+1F600, which takes the four bytes F0 9F 98
            // 80. The extra step of i skips the low half.
            code = baseJoinSurrogates(unit, low);
            ++i;
        }
        char bytes[4];
        const size_t length = baseEncodeUtf8(code, bytes);
        if (out && n + length <= capacity)
            std::memcpy(out + n, bytes, length);
        // Grows even when the character was not stored. Once one does not fit, n is beyond
        // capacity for good, so no shorter character later on can be written behind a gap, and the
        // stored part ends at a character boundary.
        n += length;
    }
    *written = n;
    // TEXT_FULL comes only after the whole text has been checked, so *written is then exact and
    // can size a second buffer. TEXT_BAD returns early and leaves *written unset.
    return out && n > capacity ? TEXT_FULL : TEXT_OK;
}

// UTF-8 text into UTF-16 at the target; more than its capacity is 22001.
UtStatus storeUtf8AsWide(const char* text, size_t length, const Target& target) {
    size_t units = 0;
    for (size_t at = 0; at < length;) {
        BaseUtf8Char c = baseDecodeUtf8(text + at, length - at);
        at += c.Bytes;
        char16_t pair[2];
        const size_t need = baseEncodeUtf16(c.Code, pair);
        // Capacity is in bytes and units are two bytes each. With 4 bytes of room, "a" followed by
        // U+1F600 needs (1 + 2) * 2 = 6 and fails; with 6 it fits exactly. Characters before the
        // failing one are already in the buffer.
        if ((units + need) * 2 > target.Capacity)
            return baseFailStatus(BASE_STATE_RIGHT_TRUNCATION);
        std::memcpy(target.Data + units * 2, pair, need * 2);
        units += need;
    }
    return target.stored(U32(units * 2));
}

UtStatus storeBytes(const void* data, size_t length, const Target& target) {
    if (length > target.Capacity)
        return baseFailStatus(BASE_STATE_RIGHT_TRUNCATION);
    // An empty value may come with null pointers on either side, and memcpy must not be given
    // those even for zero bytes.
    if (length)
        std::memcpy(target.Data, data, length);
    return target.stored(U32(length));
}

// UTF-8 text into a character or byte target.
UtStatus storeText(const char* text, size_t length, const Target& target) {
    // A wide target is the only one that needs another encoding; text and raw targets take the
    // UTF-8 bytes unchanged.
    return target.Kind == TARGET_WIDE ? storeUtf8AsWide(text, length, target)
                                      : storeBytes(text, length, target);
}

// --- GUIDs -------------------------------------------------------------------------

constexpr size_t GUID_TEXT_LENGTH = 36;

size_t guidToText(const SQLGUID& guid, char* text) {
    // The format gives 32 hexadecimal digits and 4 hyphens, 36 characters in all. The buffer must
    // have one more for the terminator, which the returned length leaves out.
    return size_t(std::snprintf(text, GUID_TEXT_LENGTH + 1,
                                "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                                unsigned(guid.Data1), unsigned(guid.Data2), unsigned(guid.Data3),
                                guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]));
}

// Gives -1 for anything but a hexadecimal digit. The ranges are compared directly, so the locale
// has no influence.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, in braces or not, blanks around.
bool guidFromText(const char* text, size_t length, SQLGUID* guid) {
    // Both ends are trimmed before the braces are looked at, so blanks inside the braces are not
    // accepted. Text of blanks only shrinks to length 0 and fails the length test.
    while (length && text[0] == ' ') {
        ++text;
        --length;
    }
    while (length && text[length - 1] == ' ')
        --length;
    if (length == GUID_TEXT_LENGTH + 2 && text[0] == '{' && text[length - 1] == '}') {
        ++text;
        length -= 2;
    }
    if (length != GUID_TEXT_LENGTH)
        return false;
    U8 bytes[16];
    size_t count = 0;
    // Each round reads one byte from two digits. A round that starts on a hyphen steps over it
    // first: i is 8, then 9 and 10 are read, and the next round starts at 11. Because the length
    // is exactly 36, the last pair is at 34 and 35 and count ends at 16.
    for (size_t i = 0; i < length; i += 2) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
        }
        int high = hexDigit(text[i]);
        int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[count++] = U8(high * 16 + low);
    }
    // The text shows the first three fields as numbers, highest digits first, so they are put
    // together by shifts and come out right in any byte order: "00112233" gives 0x00112233. The
    // last eight bytes are a plain array and are copied in text order.
    guid->Data1 = U32(bytes[0]) << 24 | U32(bytes[1]) << 16 | U32(bytes[2]) << 8 | bytes[3];
    guid->Data2 = U16(bytes[4] << 8 | bytes[5]);
    guid->Data3 = U16(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid->Data4, bytes + 8, 8);
    return true;
}

// --- Conversions by kind of source ---------------------------------------------

// A number (in its internal type) into a number or character target. A
// bit takes a fraction only as 22001; other numbers drop it silently.
UtStatus fromNumber(U16 type, const void* data, U32 length, const Target& target) {
    bool truncated = false;
    U32 written = 0;
    if (target.Kind == TARGET_NUMBER) {
        // Writes straight into the target's buffer, with the precision and scale of a packed
        // decimal target. Text comes this way too, as INTERNAL_TYPE_STRING, so numbers written as
        // text follow the same rules of range and truncation.
        if (BaseConvertNum(type, data, length, target.Type, target.Data, target.Capacity,
                           target.Precision, target.Scale, &truncated, &written) != UTSUCCESS)
            return UTFAILURE;
        // Checked after the conversion, so the buffer may already hold the cut bit when this
        // fails.
        if (truncated && target.Type == INTERNAL_TYPE_BIT1)
            return baseFailStatus(BASE_STATE_RIGHT_TRUNCATION);
        return target.stored(written);
    }
    // Raw, date and GUID targets have no conversion from a number and end with 07006.
    if (target.Kind != TARGET_TEXT && target.Kind != TARGET_WIDE)
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    char text[BASE_DECIMAL_TEXT_MAX + 32];
    // Written as UTF-8 first and then stored by storeText, so a wide target needs no number
    // formatting of its own and a text that is too long gives 22001.
    if (BaseConvertNum(type, data, length, INTERNAL_TYPE_STRING, text, sizeof text, 0, 0,
                       &truncated, &written) != UTSUCCESS)
        return UTFAILURE;
    return storeText(text, written, target);
}

// Text as a value of the target's type.
UtStatus textAsValue(const char* text, size_t length, const Target& target) {
    // Shared by both character sources once the text is UTF-8. Number, date and GUID targets parse
    // it; the others store it.
    switch (target.Kind) {
    case TARGET_NUMBER:
        return fromNumber(INTERNAL_TYPE_STRING, text, U32(length), target);
    case TARGET_DATETIME: {
        U32 written = 0;
        if (BaseConvertDateTime(INTERNAL_TYPE_STRING, text, U32(length), target.Type, target.Data,
                                target.Capacity, 0, 0, nullptr, &written) != UTSUCCESS)
            return UTFAILURE;
        return target.stored(written);
    }
    case TARGET_GUID: {
        SQLGUID guid;
        if (!guidFromText(text, length, &guid))
            return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
        return target.storeFixed(&guid, sizeof guid);
    }
    default:
        return storeText(text, length, target);
    }
}

UtStatus fromWide(const U8* data, U32 length, const Target& target) {
    // Whole units only: an odd last byte is not part of the text, and the wide branch below stores
    // units * 2 bytes to match.
    size_t units = length / 2;
    size_t needed = 0;
    if (target.Kind == TARGET_WIDE) {
        // The text is already in the target's encoding. This pass writes nothing and serves to
        // refuse unpaired surrogates before the bytes are copied.
        if (wideToUtf8(data, units, nullptr, 0, &needed) == TEXT_BAD)
            return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
        return storeBytes(data, units * 2, target);
    }
    if (target.Kind == TARGET_TEXT || target.Kind == TARGET_RAW) {
        // Converts directly into the target's buffer, with no copy in between.
        TextResult result = wideToUtf8(data, units, reinterpret_cast<char*>(target.Data),
                                       target.Capacity, &needed);
        if (result != TEXT_OK)
            return baseFailStatus(result == TEXT_BAD ? BASE_STATE_BAD_CHARACTER_VALUE
                                               : BASE_STATE_RIGHT_TRUNCATION);
        return target.stored(U32(needed));
    }
    // A value read from text: short text stays on the stack.
    char shortText[128];
    // This first pass also measures: when the 128 bytes are not enough, needed holds the full
    // length for the string below.
    TextResult result = wideToUtf8(data, units, shortText, sizeof shortText, &needed);
    if (result == TEXT_BAD)
        return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
    if (result == TEXT_OK)
        return textAsValue(shortText, needed, target);
    std::string longText;
    try {
        longText.resize(needed);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    // The result needs no check, since the first pass has already refused bad surrogates and given
    // the exact size.
    wideToUtf8(data, units, longText.data(), needed, &needed);
    return textAsValue(longText.data(), needed, target);
}

// Binary data: as it is into character and byte targets; into a
// fixed-size target only with exactly that size.
UtStatus fromBinary(const void* data, U32 length, const Target& target) {
    switch (target.Kind) {
    case TARGET_TEXT:
    case TARGET_WIDE:
    case TARGET_RAW:
        return storeBytes(data, length, target);
    case TARGET_NONE:
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    default:
        // Only the size is checked, not whether the bytes form a valid value of the type. A 4-byte
        // integer, for example, takes exactly 4 bytes; 3 or 5 give 22003.
        if (length != fixedSize(target.Type, target.Precision))
            return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
        return target.storeFixed(data, length);
    }
}

UtStatus fromNumeric(const void* data, const Target& target) {
    SQL_NUMERIC_STRUCT numeric;
    // Takes no length: convertCToInternal has already made sure that the whole structure is there.
    std::memcpy(&numeric, data, sizeof numeric);
    InternalDecimal decimal;
    if (baseDecimalFromNumeric(numeric, &decimal) != UTSUCCESS)
        return UTFAILURE;
    // As an InternalDecimal the value goes the same way as other numbers, with the same allowed
    // targets and states.
    return fromNumber(INTERNAL_TYPE_DECSTRUCT, &decimal, sizeof decimal, target);
}

// The record's type decides which fields are written, so the zeros fromDateTime fills in for a
// missing date or time do not show in the text.
UtStatus datetimeAsText(U16 type, const SQL_TIMESTAMP_STRUCT& s, const Target& target) {
    char text[BASE_DATETIME_TEXT_MAX];
    size_t length = 0;
    if (type == INTERNAL_TYPE_DATE)
        length = baseDateToText({s.year, s.month, s.day}, text);
    else if (type == INTERNAL_TYPE_TIME)
        length = baseTimeToText({s.hour, s.minute, s.second}, text);
    else
        length = baseTimestampToText(s, text);
    return storeText(text, length, target);
}

// A date, time or timestamp record. One that names no date or time is
// 22007 in a date or time target and 22008 in text; a date or time target
// refuses the part of a timestamp it cannot hold with 22008.
UtStatus fromDateTime(U16 type, const void* data, const Target& target) {
    // All three records are widened to a timestamp so that the code below handles one form. The
    // parts a date or time lacks stay zero, which is why validity is tested on the original
    // record: a time's zero date is no real date.
    SQL_TIMESTAMP_STRUCT s{};
    bool valid = false;
    if (type == INTERNAL_TYPE_DATE) {
        SQL_DATE_STRUCT date;
        std::memcpy(&date, data, sizeof date);
        s = {date.year, date.month, date.day, 0, 0, 0, 0};
        valid = baseIsValidDate(date);
    } else if (type == INTERNAL_TYPE_TIME) {
        SQL_TIME_STRUCT time;
        std::memcpy(&time, data, sizeof time);
        s = {0, 0, 0, time.hour, time.minute, time.second, 0};
        valid = baseIsValidTime(time);
    } else {
        std::memcpy(&s, data, sizeof s);
        valid = baseIsValidTimestamp(s);
    }
    bool toText = target.Kind == TARGET_TEXT || target.Kind == TARGET_WIDE;
    if (!toText && target.Kind != TARGET_DATETIME)
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    // Leaves out just date into time and time into date. This comes before the validity test, so a
    // pair that is not allowed gives 07006 whatever the record holds.
    bool pairAllowed = type == INTERNAL_TYPE_TIMESTAMP || target.Type == INTERNAL_TYPE_TIMESTAMP ||
                       type == target.Type || toText;
    if (!pairAllowed)
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    if (!valid)
        return baseFailStatus(toText ? BASE_STATE_DATETIME_OVERFLOW : BASE_STATE_BAD_DATETIME_FORMAT);
    if (toText)
        return datetimeAsText(type, s, target);
    switch (target.Type) {
    case INTERNAL_TYPE_DATE: {
        // A timestamp at midnight passes, one at 00:00:01 fails. A date source passes because its
        // time fields were set to zero above.
        if (s.hour || s.minute || s.second || s.fraction)
            return baseFailStatus(BASE_STATE_DATETIME_OVERFLOW);
        SQL_DATE_STRUCT date{s.year, s.month, s.day};
        return target.storeFixed(&date, sizeof date);
    }
    case INTERNAL_TYPE_TIME: {
        // The date of a timestamp is dropped without an error; only a fraction of a second is
        // refused.
        if (s.fraction)
            return baseFailStatus(BASE_STATE_DATETIME_OVERFLOW);
        SQL_TIME_STRUCT time{s.hour, s.minute, s.second};
        return target.storeFixed(&time, sizeof time);
    }
    default:
        // A time has no date of its own and gets today's, so the same input gives another value on
        // another day. A date needs nothing more, as its zero time already means midnight.
        if (type == INTERNAL_TYPE_TIME) {
            SQL_DATE_STRUCT today = baseToday();
            s.year = today.year;
            s.month = today.month;
            s.day = today.day;
        }
        return target.storeFixed(&s, sizeof s);
    }
}

UtStatus fromGuid(const void* data, const Target& target) {
    SQLGUID guid;
    std::memcpy(&guid, data, sizeof guid);
    if (target.Kind == TARGET_GUID)
        return target.storeFixed(&guid, sizeof guid);
    if (target.Kind != TARGET_TEXT && target.Kind != TARGET_WIDE)
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    char text[GUID_TEXT_LENGTH + 1];
    // guidToText fills the buffer while the arguments are evaluated, before storeText reads it;
    // only the pointer is passed ahead of that, so the order of evaluation does not matter.
    return storeText(text, guidToText(guid, text), target);
}

}  // namespace

UtStatus convertCToInternal(S16 cType, const void* data, U32 length, U16 internalType, void* buffer,
                            U32 capacity, U32* resultLength, S16 precision, S16 scale) {
    U32 ignored = 0;
    Target target{internalType,        targetKind(internalType), static_cast<U8*>(buffer),
                  capacity,            resultLength ? resultLength : &ignored,
                  precision,           scale};
    // Must come before the lookup, as the table has no entry for SQL_C_DEFAULT. For an unknown
    // internal type the default is SQL_C_DEFAULT again, which the next test turns into 07006.
    if (cType == SQL_C_DEFAULT)
        cType = baseDefaultCType(internalType);
    const CSource* source = cSource(cType);
    if (!source)
        return baseFailStatus(baseIsIntervalType(cType) || cType == SQL_C_DEFAULT
                            ? BASE_STATE_RESTRICTED_TYPE
                            : BASE_STATE_BAD_C_TYPE);
    if (target.Kind == TARGET_NONE)
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    // The converters for fixed-size records copy without looking at length and rely on this test.
    // It comes after the type tests, so a wrong type is reported ahead of a wrong buffer. A null
    // pointer is accepted only with a length or capacity of zero.
    if ((!data && length) || length < U32(baseCTypeSize(cType)) || (!buffer && capacity))
        return badBuffer();
    U16 fromType = 0;
    // Only the number and date cases below use fromType; the other kinds need no internal type for
    // their source.
    baseCTypeInternalType(cType, &fromType);
    switch (source->Kind) {
    case SOURCE_TEXT:
        if (target.Kind == TARGET_RAW)
            return storeBytes(data, length, target);
        return textAsValue(static_cast<const char*>(data), length, target);
    case SOURCE_WIDE:
        return fromWide(static_cast<const U8*>(data), length, target);
    case SOURCE_BINARY:
        return fromBinary(data, length, target);
    case SOURCE_NUMBER:
        // Passes the size of the C type instead of length, so bytes beyond the value are ignored.
        return fromNumber(fromType, data, U32(baseCTypeSize(cType)), target);
    case SOURCE_NUMERIC:
        return fromNumeric(data, target);
    case SOURCE_DATETIME:
        return fromDateTime(fromType, data, target);
    default:
        return fromGuid(data, target);
    }
}
