/*
 * Runs C values, given as raw bytes, through convertCToInternal and compares the status, SQLSTATE
 * and stored bytes with what is expected. Small helpers turn integers, structs and UTF-16 text
 * into byte strings, and convertIn makes the call on a guarded buffer and packs the outcome into a
 * Result. One test crosses a list of C types with a list of internal types to see which pairs are
 * refused, a second walks a table of single values with exact capacities, and the last carries a
 * 30-digit decimal in and back out.
 */
#include "baseconvert.h"

#include "basedatetime.h"
#include "basedecimal.h"
#include "basediag.h"
#include "takestate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Gives the object bytes of a value, in host byte order. The explicit type argument in calls such
// as b<S8>(1) sets the width: a plain 1 would be deduced as int and yield the wrong number of
// bytes for the C type under test.
template <class T>
std::string b(T value) {
    // The size is passed because values such as S32 1 contain zero bytes, where a string built
    // from a bare pointer would stop.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Gives UTF-16 text as bytes in host order without a terminator, so the length handed to the
// converter is a byte count: u"-42" becomes 6 bytes.
std::string w(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::string units(std::initializer_list<char16_t> list) { return w(std::u16string(list)); }

// Expects at least sizeof(InternalDecimal) bytes, so call it after a conversion to
// INTERNAL_TYPE_DECSTRUCT has been checked for success.
std::string decimalText(const std::string& bytes) {
    // Copied into a real object because the characters of a string need not be aligned for
    // InternalDecimal.
    InternalDecimal value;
    std::memcpy(&value, bytes.data(), sizeof value);
    char text[BASE_DECIMAL_TEXT_MAX];
    return std::string(text, baseDecimalToText(value, text));
}

// Outcome of one conversion. Bytes stays empty unless Status is UTSUCCESS, while State is filled
// in either case.
struct Result {
    UtStatus Status;
    std::string Bytes;
    std::string State;
};

// Converts one value into a buffer that claims exactly capacity bytes. The default precision 5 and
// scale 2 shape the BCD cases: 123.456 is stored as 12 34 5c, five digits and a sign half byte in
// three bytes, with the last 6 cut off rather than rounded.
Result convertIn(S16 cType, const std::string& value, U16 internalType, U32 capacity = 128,
                 S16 precision = 5, S16 scale = 2) {
    // Eight extra bytes follow the capacity the converter is told about, and the 0xEE fill makes a
    // write into them visible. They also keep the buffer non-empty when the capacity is 0.
    std::vector<U8> buffer(capacity + 8, 0xEE);
    // Larger than the capacities used here, so a successful call that forgets to set the length
    // fails the check below.
    U32 length = 9999;
    Result r;
    r.Status = convertCToInternal(cType, value.data(), U32(value.size()), internalType,
                                  buffer.data(), capacity, &length, precision, scale);
    r.State = takeState();
    // The guard bytes are checked after failures too, since a value refused as too long must not
    // spill over either. With capacity 4, indexes 4 to 11 are inspected.
    for (U32 i = capacity; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << "wrote past the capacity";
    if (r.Status == UTSUCCESS) {
        EXPECT_LE(length, capacity);
        r.Bytes.assign(reinterpret_cast<const char*>(buffer.data()), length);
    }
    return r;
}

// Targets crossed with each C type in AllowedPairs. A type added here that is not a number also
// needs its own case in the group lambda, or it is judged as a number.
const U16 ALL_TARGETS[] = {
    INTERNAL_TYPE_RAW,  INTERNAL_TYPE_STRING, INTERNAL_TYPE_BIT1,      INTERNAL_TYPE_S8,
    INTERNAL_TYPE_U8,   INTERNAL_TYPE_S16,    INTERNAL_TYPE_U16,       INTERNAL_TYPE_S32,
    INTERNAL_TYPE_U32,  INTERNAL_TYPE_S64,    INTERNAL_TYPE_U64,       INTERNAL_TYPE_BCD,
    INTERNAL_TYPE_DECSTRUCT, INTERNAL_TYPE_F32, INTERNAL_TYPE_F64,     INTERNAL_TYPE_DATE,
    INTERNAL_TYPE_TIME, INTERNAL_TYPE_TIMESTAMP, INTERNAL_TYPE_WCHAR,  INTERNAL_TYPE_GUID,
    INTERNAL_TYPE_UCS2, INTERNAL_TYPE_UTF8,
};

// Makes a SQL_NUMERIC_STRUCT by way of InternalDecimal. Failures are reported with EXPECT because
// the ASSERT macros cannot be used in a function that returns a value.
SQL_NUMERIC_STRUCT numericOf(const std::string& text, SQLCHAR precision, SQLSCHAR scale) {
    InternalDecimal decimal;
    EXPECT_EQ(baseDecimalFromText(text.data(), text.size(), &decimal), UTSUCCESS);
    // Zeroed first so that bytes the conversion may leave alone are the same in any two structs,
    // which the memcmp in the last test relies on.
    SQL_NUMERIC_STRUCT numeric{};
    EXPECT_EQ(baseDecimalToNumeric(decimal, precision, scale, &numeric, nullptr), UTSUCCESS);
    return numeric;
}

// Which internal types each C type converts into: the others fail with
// 07006 and nothing else.
TEST(BaseConvertIn, AllowedPairs) {
    const std::string numbers = "TEXT NUMBER";
    const struct {
        S16 CType;
        // Picked to fit wherever the pair is allowed: 1 fits even a single bit, and a timestamp at
        // midnight can become a date without losing a time of day.
        std::string Value;
        // Names of the target groups, separated by single spaces and spelled as the group lambda
        // returns them.
        std::string Takes;
    } sources[] = {
        {SQL_C_CHAR, "1", "TEXT NUMBER RAW DATE TIME TIMESTAMP GUID"},
        {SQL_C_WCHAR, w(u"1"), "TEXT NUMBER RAW DATE TIME TIMESTAMP GUID"},
        {SQL_C_BINARY, "1", "TEXT NUMBER RAW DATE TIME TIMESTAMP GUID"},
        {SQL_C_BIT, b<U8>(1), numbers},
        {SQL_C_STINYINT, b<S8>(1), numbers},
        {SQL_C_TINYINT, b<S8>(1), numbers},
        {SQL_C_UTINYINT, b<U8>(1), numbers},
        {SQL_C_SSHORT, b<S16>(1), numbers},
        {SQL_C_SHORT, b<S16>(1), numbers},
        {SQL_C_USHORT, b<U16>(1), numbers},
        {SQL_C_SLONG, b<S32>(1), numbers},
        {SQL_C_LONG, b<S32>(1), numbers},
        {SQL_C_ULONG, b<U32>(1), numbers},
        {SQL_C_SBIGINT, b<S64>(1), numbers},
        {SQL_C_UBIGINT, b<U64>(1), numbers},
        {SQL_C_FLOAT, b<float>(1), numbers},
        {SQL_C_DOUBLE, b<F64>(1), numbers},
        {SQL_C_NUMERIC, b(numericOf("1", 5, 0)), numbers},
        {SQL_C_TYPE_DATE, b(SQL_DATE_STRUCT{2024, 2, 29}), "TEXT DATE TIMESTAMP"},
        {SQL_C_DATE, b(SQL_DATE_STRUCT{2024, 2, 29}), "TEXT DATE TIMESTAMP"},
        {SQL_C_TYPE_TIME, b(SQL_TIME_STRUCT{1, 2, 3}), "TEXT TIME TIMESTAMP"},
        {SQL_C_TIME, b(SQL_TIME_STRUCT{1, 2, 3}), "TEXT TIME TIMESTAMP"},
        {SQL_C_TYPE_TIMESTAMP, b(SQL_TIMESTAMP_STRUCT{2024, 2, 29, 0, 0, 0, 0}),
         "TEXT DATE TIME TIMESTAMP"},
        {SQL_C_TIMESTAMP, b(SQL_TIMESTAMP_STRUCT{2024, 2, 29, 0, 0, 0, 0}),
         "TEXT DATE TIME TIMESTAMP"},
        {SQL_C_GUID, b(SQLGUID{}), "TEXT GUID"},
    };
    auto group = [](U16 type) -> std::string {
        switch (type) {
        case INTERNAL_TYPE_RAW: return "RAW";
        case INTERNAL_TYPE_STRING:
        case INTERNAL_TYPE_UTF8:
        case INTERNAL_TYPE_WCHAR:
        case INTERNAL_TYPE_UCS2: return "TEXT";
        case INTERNAL_TYPE_DATE: return "DATE";
        case INTERNAL_TYPE_TIME: return "TIME";
        case INTERNAL_TYPE_TIMESTAMP: return "TIMESTAMP";
        case INTERNAL_TYPE_GUID: return "GUID";
        // The integer, bit, BCD, decimal and floating point targets all land here.
        default: return "NUMBER";
        }
    };
    for (const auto& source : sources) {
        for (U16 target : ALL_TARGETS) {
            Result r = convertIn(source.CType, source.Value, target);
            // The spaces around both strings force whole-word matches. Without them TIME would be
            // found inside TIMESTAMP, and a date would seem to convert into a time.
            bool allowed = (" " + source.Takes + " ").find(" " + group(target) + " ") != std::string::npos;
            // Works in both directions: a refused pair must give 07006, and an allowed pair may
            // fail with some other state but not with that one.
            EXPECT_EQ(r.State == "07006", !allowed)
                << "C type " << source.CType << " into " << target << ": " << r.State;
            // Text and bytes may still not be a value of the target.
            bool anyValue = source.CType != SQL_C_BINARY && source.CType != SQL_C_CHAR &&
                            source.CType != SQL_C_WCHAR;
            // The text "1" is accepted for a DATE target as a pair but is no date, so for text and
            // binary sources success is not demanded.
            if (allowed && anyValue) {
                EXPECT_EQ(r.Status, UTSUCCESS) << source.CType << " into " << target << r.State;
            }
        }
    }
}

// Cases often come in pairs around a limit: 127 fits S8 and 128 gives 22003, and "2024-02-29" is a
// date while "2024-02-30" gives 22007.
TEST(BaseConvertIn, ValuesAndStates) {
    const SQL_DATE_STRUCT leapDay{2024, 2, 29};
    // Midnight converts to a DATE, whereas the evening value gives 22008 because its time of day
    // would be lost.
    const SQL_TIMESTAMP_STRUCT midnight{2024, 2, 29, 0, 0, 0, 0};
    const SQL_TIMESTAMP_STRUCT evening{2024, 2, 29, 18, 30, 5, 0};
    // The fraction field counts nanoseconds, so 500000000 is the .5 in the expected text. A TIME
    // target has no place for it and gives 22008.
    const SQL_TIMESTAMP_STRUCT fraction{2024, 2, 29, 18, 30, 5, 500000000};
    // A time without a date takes the current date when it becomes a timestamp, so that expected
    // value has to be built at run time.
    SQL_DATE_STRUCT today = baseToday();
    const SQL_TIMESTAMP_STRUCT timeToday{today.year, today.month, today.day, 18, 30, 5, 0};
    // The first three fields are integers and the last is a byte array. In the text the array is
    // split after two bytes, giving 0102-030405060708.
    const SQLGUID guid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const char* guidText = "12345678-9ABC-DEF0-0102-030405060708";
    // Fractions are cut before the range check: "12.9" into S32 gives 12, and -0.5 into U8 gives 0
    // while -1 gives 22003. A bit is stricter, with 0.5 giving 22001 and 2 giving 22003.
    const struct {
        // SQL_C_DEFAULT takes the C type from the target, so four bytes into S32 are read as an
        // S32. A number that is no C type gives HY003, unlike the 07006 of a known type without a
        // conversion.
        S16 CType;
        // Binary input for a fixed-size target has to match its size: four bytes into S32 are
        // taken as they are, three give 22003.
        std::string Value;
        U16 Target;
        // Counted in bytes, frequently the exact need or one less. The letters h and é plus an
        // emoji take 1 + 1 + 2 UTF-16 units, so 8 bytes suffice for wide text and 7 give 22001.
        U32 Capacity;
        std::string Expected;  // bytes, or the SQLSTATE when State is set
        // True means the conversion must fail, and Expected is then compared with the SQLSTATE
        // instead of the stored bytes.
        bool State;
    } cases[] = {
        // Character data into character targets.
        {SQL_C_CHAR, "hello", INTERNAL_TYPE_STRING, 5, "hello", false},
        {SQL_C_CHAR, "hello", INTERNAL_TYPE_STRING, 4, "22001", true},
        {SQL_C_CHAR, "h\xc3\xa9", INTERNAL_TYPE_UTF8, 3, "h\xc3\xa9", false},
        {SQL_C_CHAR, "h\xc3\xa9\xf0\x9f\x98\x80", INTERNAL_TYPE_WCHAR, 8, w(u"h\u00e9\U0001F600"), false},
        {SQL_C_CHAR, "h\xc3\xa9\xf0\x9f\x98\x80", INTERNAL_TYPE_UCS2, 7, "22001", true},
        {SQL_C_CHAR, "4142", INTERNAL_TYPE_RAW, 4, "4142", false},
        {SQL_C_CHAR, "", INTERNAL_TYPE_STRING, 0, "", false},
        {SQL_C_WCHAR, w(u"a\U0001F600b"), INTERNAL_TYPE_STRING, 6, "a\xf0\x9f\x98\x80" "b", false},
        {SQL_C_WCHAR, w(u"a\U0001F600b"), INTERNAL_TYPE_STRING, 5, "22001", true},
        {SQL_C_WCHAR, w(u"\u00e9"), INTERNAL_TYPE_RAW, 2, "\xc3\xa9", false},
        {SQL_C_WCHAR, w(u"a\U0001F600"), INTERNAL_TYPE_WCHAR, 6, w(u"a\U0001F600"), false},
        {SQL_C_WCHAR, units({u'a', 0xD800, u'b'}), INTERNAL_TYPE_STRING, 10, "22018", true},
        {SQL_C_WCHAR, units({u'a', 0xDC00}), INTERNAL_TYPE_STRING, 10, "22018", true},
        {SQL_C_WCHAR, units({u'a', 0xD83D}), INTERNAL_TYPE_UTF8, 10, "22018", true},
        {SQL_C_WCHAR, units({0xD83D, u'1'}), INTERNAL_TYPE_S32, 4, "22018", true},
        {SQL_C_WCHAR, units({0xDE00}), INTERNAL_TYPE_WCHAR, 10, "22018", true},
        // Character data as numbers.
        {SQL_C_CHAR, " 42 ", INTERNAL_TYPE_S32, 4, b<S32>(42), false},
        {SQL_C_WCHAR, w(u" -42 "), INTERNAL_TYPE_S16, 2, b<S16>(-42), false},
        {SQL_C_WCHAR, w(std::u16string(200, u' ') + u"7"), INTERNAL_TYPE_U8, 1, b<U8>(7), false},
        {SQL_C_CHAR, "12.9", INTERNAL_TYPE_S32, 4, b<S32>(12), false},
        {SQL_C_CHAR, "1e10", INTERNAL_TYPE_S32, 4, "22003", true},
        {SQL_C_CHAR, "127", INTERNAL_TYPE_S8, 1, b<S8>(127), false},
        {SQL_C_CHAR, "128", INTERNAL_TYPE_S8, 1, "22003", true},
        {SQL_C_CHAR, "12abc", INTERNAL_TYPE_S32, 4, "22018", true},
        {SQL_C_CHAR, "1", INTERNAL_TYPE_BIT1, 1, b<U8>(1), false},
        {SQL_C_CHAR, "0.5", INTERNAL_TYPE_BIT1, 1, "22001", true},
        {SQL_C_CHAR, "2", INTERNAL_TYPE_BIT1, 1, "22003", true},
        {SQL_C_CHAR, "123.456", INTERNAL_TYPE_BCD, 3, "\x12\x34\x5c", false},
        {SQL_C_CHAR, "-2.5e-1", INTERNAL_TYPE_F64, 8, b<F64>(-0.25), false},
        {SQL_C_CHAR, "1e39", INTERNAL_TYPE_F32, 4, "22003", true},
        // Character data as dates, times and GUIDs.
        {SQL_C_CHAR, "2024-02-29", INTERNAL_TYPE_DATE, 6, b(leapDay), false},
        {SQL_C_CHAR, "2024-02-30", INTERNAL_TYPE_DATE, 6, "22007", true},
        {SQL_C_WCHAR, w(u"2024-02-30"), INTERNAL_TYPE_DATE, 6, "22007", true},
        {SQL_C_CHAR, "yesterday", INTERNAL_TYPE_DATE, 6, "22018", true},
        {SQL_C_CHAR, "2024-02-29 00:00:00", INTERNAL_TYPE_DATE, 6, b(leapDay), false},
        {SQL_C_CHAR, "2024-02-29 18:30:05", INTERNAL_TYPE_DATE, 6, "22008", true},
        {SQL_C_CHAR, "2024-02-29 18:30:05", INTERNAL_TYPE_TIME, 6, b(SQL_TIME_STRUCT{18, 30, 5}), false},
        {SQL_C_CHAR, "2024-02-29 18:30:05.5", INTERNAL_TYPE_TIMESTAMP, 16, b(fraction), false},
        {SQL_C_CHAR, "18:30:05", INTERNAL_TYPE_TIMESTAMP, 16, b(timeToday), false},
        {SQL_C_CHAR, guidText, INTERNAL_TYPE_GUID, 16, b(guid), false},
        {SQL_C_CHAR, std::string("{") + guidText + "}", INTERNAL_TYPE_GUID, 16, b(guid), false},
        {SQL_C_CHAR, "12345678-9ABC-DEF0-0102-03040506070G", INTERNAL_TYPE_GUID, 16, "22018", true},
        // Numbers.
        {SQL_C_SLONG, b<S32>(127), INTERNAL_TYPE_S8, 1, b<S8>(127), false},
        {SQL_C_SLONG, b<S32>(128), INTERNAL_TYPE_S8, 1, "22003", true},
        {SQL_C_TINYINT, b<S8>(-5), INTERNAL_TYPE_S32, 4, b<S32>(-5), false},
        {SQL_C_SHORT, b<S16>(-300), INTERNAL_TYPE_S32, 4, b<S32>(-300), false},
        {SQL_C_LONG, b<S32>(-70000), INTERNAL_TYPE_F64, 8, b<F64>(-70000), false},
        {SQL_C_STINYINT, b<S8>(-1), INTERNAL_TYPE_U8, 1, "22003", true},
        {SQL_C_UTINYINT, b<U8>(255), INTERNAL_TYPE_S8, 1, "22003", true},
        {SQL_C_USHORT, b<U16>(65535), INTERNAL_TYPE_STRING, 10, "65535", false},
        {SQL_C_ULONG, b<U32>(4294967295u), INTERNAL_TYPE_S32, 4, "22003", true},
        {SQL_C_UBIGINT, b<U64>(~0ull), INTERNAL_TYPE_STRING, 20, "18446744073709551615", false},
        {SQL_C_SBIGINT, b<S64>(INT64_MIN), INTERNAL_TYPE_WCHAR, 40, w(u"-9223372036854775808"), false},
        {SQL_C_SLONG, b<S32>(12345), INTERNAL_TYPE_STRING, 4, "22001", true},
        {SQL_C_DOUBLE, b<F64>(-0.5), INTERNAL_TYPE_U8, 1, b<U8>(0), false},
        {SQL_C_DOUBLE, b<F64>(-1), INTERNAL_TYPE_U8, 1, "22003", true},
        {SQL_C_DOUBLE, b<F64>(1e308), INTERNAL_TYPE_F32, 4, "22003", true},
        {SQL_C_DOUBLE, b<F64>(std::nan("")), INTERNAL_TYPE_S32, 4, "22003", true},
        {SQL_C_DOUBLE, b<F64>(0.1), INTERNAL_TYPE_WCHAR, 6, w(u"0.1"), false},
        {SQL_C_FLOAT, b<float>(0.1f), INTERNAL_TYPE_STRING, 3, "0.1", false},
        {SQL_C_FLOAT, b<float>(2.5f), INTERNAL_TYPE_BIT1, 1, "22003", true},
        {SQL_C_DOUBLE, b<F64>(0.25), INTERNAL_TYPE_BIT1, 1, "22001", true},
        {SQL_C_BIT, b<U8>(1), INTERNAL_TYPE_STRING, 1, "1", false},
        {SQL_C_BIT, b<U8>(0), INTERNAL_TYPE_F64, 8, b<F64>(0), false},
        {SQL_C_NUMERIC, b(numericOf("-123.45", 5, 2)), INTERNAL_TYPE_STRING, 10, "-123.45", false},
        {SQL_C_NUMERIC, b(numericOf("-123.45", 5, 2)), INTERNAL_TYPE_S64, 8, b<S64>(-123), false},
        {SQL_C_NUMERIC, b(numericOf("-123.45", 5, 2)), INTERNAL_TYPE_BCD, 3, "\x12\x34\x5d", false},
        // Dates, times and timestamps.
        {SQL_C_TYPE_DATE, b(leapDay), INTERNAL_TYPE_STRING, 10, "2024-02-29", false},
        {SQL_C_TYPE_DATE, b(leapDay), INTERNAL_TYPE_STRING, 9, "22001", true},
        {SQL_C_DATE, b(leapDay), INTERNAL_TYPE_TIMESTAMP, 16, b(midnight), false},
        {SQL_C_TYPE_DATE, b(SQL_DATE_STRUCT{2024, 2, 30}), INTERNAL_TYPE_DATE, 6, "22007", true},
        {SQL_C_TYPE_DATE, b(SQL_DATE_STRUCT{2024, 2, 30}), INTERNAL_TYPE_STRING, 10, "22008", true},
        {SQL_C_TYPE_TIME, b(SQL_TIME_STRUCT{18, 30, 5}), INTERNAL_TYPE_TIMESTAMP, 16, b(timeToday), false},
        {SQL_C_TIME, b(SQL_TIME_STRUCT{18, 30, 5}), INTERNAL_TYPE_WCHAR, 16, w(u"18:30:05"), false},
        {SQL_C_TYPE_TIME, b(SQL_TIME_STRUCT{24, 0, 0}), INTERNAL_TYPE_TIME, 6, "22007", true},
        {SQL_C_TYPE_TIMESTAMP, b(evening), INTERNAL_TYPE_DATE, 6, "22008", true},
        {SQL_C_TIMESTAMP, b(midnight), INTERNAL_TYPE_DATE, 6, b(leapDay), false},
        {SQL_C_TYPE_TIMESTAMP, b(evening), INTERNAL_TYPE_TIME, 6, b(SQL_TIME_STRUCT{18, 30, 5}), false},
        {SQL_C_TYPE_TIMESTAMP, b(fraction), INTERNAL_TYPE_TIME, 6, "22008", true},
        {SQL_C_TYPE_TIMESTAMP, b(fraction), INTERNAL_TYPE_STRING, 21, "2024-02-29 18:30:05.5", false},
        {SQL_C_TYPE_TIMESTAMP, b(fraction), INTERNAL_TYPE_STRING, 20, "22001", true},
        {SQL_C_TYPE_TIMESTAMP, b(SQL_TIMESTAMP_STRUCT{2024, 2, 29, 0, 0, 0, 1000000000}),
         INTERNAL_TYPE_TIMESTAMP, 16, "22007", true},
        // GUIDs and binary data.
        {SQL_C_GUID, b(guid), INTERNAL_TYPE_STRING, 36, guidText, false},
        {SQL_C_GUID, b(guid), INTERNAL_TYPE_STRING, 35, "22001", true},
        {SQL_C_GUID, b(guid), INTERNAL_TYPE_GUID, 16, b(guid), false},
        {SQL_C_BINARY, b(guid), INTERNAL_TYPE_GUID, 16, b(guid), false},
        {SQL_C_BINARY, "\x01\x02", INTERNAL_TYPE_RAW, 2, "\x01\x02", false},
        {SQL_C_BINARY, "\x01\x02", INTERNAL_TYPE_RAW, 1, "22001", true},
        {SQL_C_BINARY, "AB", INTERNAL_TYPE_STRING, 2, "AB", false},
        {SQL_C_BINARY, b<S32>(-7), INTERNAL_TYPE_S32, 4, b<S32>(-7), false},
        {SQL_C_BINARY, "\x01\x02\x03", INTERNAL_TYPE_S32, 4, "22003", true},
        {SQL_C_BINARY, b(leapDay), INTERNAL_TYPE_TIMESTAMP, 16, "22003", true},
        // The default C type of the target, types that are none, pairs no table holds.
        {SQL_C_DEFAULT, "hello", INTERNAL_TYPE_STRING, 5, "hello", false},
        {SQL_C_DEFAULT, b<S32>(9), INTERNAL_TYPE_S32, 4, b<S32>(9), false},
        {SQL_C_DEFAULT, b(leapDay), INTERNAL_TYPE_DATE, 6, b(leapDay), false},
        {1234, "x", INTERNAL_TYPE_STRING, 10, "HY003", true},
        {SQL_C_INTERVAL_DAY, std::string(sizeof(SQL_INTERVAL_STRUCT), '\0'), INTERNAL_TYPE_STRING, 10,
         "07006", true},
        {SQL_C_CHAR, "x", 18, 10, "07006", true},
        {SQL_C_SLONG, "ab", INTERNAL_TYPE_S32, 4, "HY000", true},  // shorter than the type
    };
    for (const auto& c : cases) {
        Result r = convertIn(c.CType, c.Value, c.Target, c.Capacity);
        // Names the case in any failure of the two checks below, as the whole table shares one
        // loop.
        SCOPED_TRACE("C type " + std::to_string(c.CType) + " into " + std::to_string(c.Target) +
                     " capacity " + std::to_string(c.Capacity));
        EXPECT_EQ(r.Status, c.State ? UTFAILURE : UTSUCCESS) << r.State;
        EXPECT_EQ(c.State ? r.State : r.Bytes, c.Expected);
    }
}

// The value has 20 digits before the point and 10 after, too many for a 64-bit integer or a
// double, so a detour through either would show up as changed digits.
TEST(BaseConvertIn, ThirtyDigitNumericStructIntoTheEngineAndBack) {
    const std::string text = "-12345678901234567890.1234567890";
    SQL_NUMERIC_STRUCT numeric = numericOf(text, 30, 10);
    // Uses the default precision 5 and scale 2, and still all 30 digits are expected back: the
    // decimal struct is not trimmed to them.
    Result decimal = convertIn(SQL_C_NUMERIC, b(numeric), INTERNAL_TYPE_DECSTRUCT);
    // Has to stop the test, because a failure leaves Bytes empty and the copies below would read
    // past its end.
    ASSERT_EQ(decimal.Status, UTSUCCESS) << decimal.State;
    EXPECT_EQ(decimalText(decimal.Bytes), text);

    InternalDecimal value;
    std::memcpy(&value, decimal.Bytes.data(), sizeof value);
    SQL_NUMERIC_STRUCT back{};
    ASSERT_EQ(baseDecimalToNumeric(value, 30, 10, &back, nullptr), UTSUCCESS);
    // Compares whole structs, so precision, scale and sign must survive the round trip along with
    // the digits.
    EXPECT_EQ(std::memcmp(&back, &numeric, sizeof back), 0);

    // Here precision and scale are passed, since they decide the packed size: 30 digits and a sign
    // make 31 half bytes, which need 16 bytes.
    Result packed = convertIn(SQL_C_NUMERIC, b(numeric), INTERNAL_TYPE_BCD, 128, 30, 10);
    ASSERT_EQ(packed.Status, UTSUCCESS) << packed.State;
    EXPECT_EQ(packed.Bytes.size(), baseBcdLength(30));
    Result fromText = convertIn(SQL_C_CHAR, text, INTERNAL_TYPE_BCD, 128, 30, 10);
    // Text and numeric struct must pack to identical bytes. A failed text conversion is caught
    // here as well, because its Bytes would be empty.
    EXPECT_EQ(fromText.Bytes, packed.Bytes);
}

}  // namespace
