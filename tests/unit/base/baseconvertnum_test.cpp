/*
 * Runs single values through the number converter and the date and time converter and checks what
 * comes out. Source values are kept as byte strings, so that values of different types fit one
 * table column. A shared helper calls the converter on a pre-filled buffer and hands back the
 * status, the result bytes, the truncation flag and the SQLSTATE together. A table row then
 * expects either exact bytes with a truncation flag, or a failure with its SQLSTATE. Longer chains
 * feed the bytes of one conversion into the next to show that no digit is lost.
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

namespace {

// Copies the memory of value in the host's byte order, so that results can be compared bytewise.
// The type argument decides the length the converter is told: b<S32>(1) is four bytes, b<U8>(1) is
// one. A type with padding would bring unspecified bytes into the comparison.
template <class T>
std::string b(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Builds decimal input from text. Text that does not parse fails the running test and is printed,
// but the function still returns, so a bad literal is reported at its source.
std::string dec(const std::string& text) {
    InternalDecimal value;
    EXPECT_EQ(baseDecimalFromText(text.data(), text.size(), &value), UTSUCCESS) << text;
    return b(value);
}

// Turns the bytes of a converted decimal record back into text. The copy gives the record its
// proper alignment, and it reads a full record, so the conversion must have succeeded before this
// is called.
std::string decText(const std::string& bytes) {
    InternalDecimal value;
    std::memcpy(&value, bytes.data(), sizeof value);
    char text[BASE_DECIMAL_TEXT_MAX];
    return std::string(text, baseDecimalToText(value, text));
}

// Reads two hex digits per byte, so a packed decimal can be written as its digits followed by the
// sign: "00100C" becomes 00 10 0C, the digits 00100 with sign C, which is 1.00 at scale 2. The
// loop needs both digits of a pair, so a single one left at the end is ignored.
std::string bcd(const char* hex) {
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return bytes;
}

// Outcome of one conversion. Bytes is filled after a success and stays empty after a failure,
// while State and Truncated are recorded either way.
struct Result {
    UtStatus Status;
    std::string Bytes;
    bool Truncated;
    std::string State;
};

using Converter = UtStatus (*)(U16, const void*, U32, U16, void*, U32, S16, S16, bool*, U32*);

// Calls the chosen converter once. The default precision 5 and scale 2 describe a packed decimal
// on either side, so rows with INTERNAL_TYPE_BCD rely on them unless they pass their own. toLength
// must not exceed the 256 bytes of the local buffer, because the converter is told it may use that
// much.
Result convert(U16 fromType, const std::string& from, U16 toType, U32 toLength = 128,
               S16 precision = 5, S16 scale = 2, Converter how = BaseConvertNum) {
    U8 to[256];
    // The fill makes a write beyond the promised room visible: the loop below looks for bytes that
    // are no longer 0xEE.
    std::memset(to, 0xEE, sizeof to);
    bool truncated = false;
    U32 length = 9999;
    Result r;
    r.Status = how(fromType, from.data(), U32(from.size()), toType, to, toLength, precision, scale,
                   &truncated, &length);
    // Taken right after the call, so that the state belongs to this conversion and not to a later
    // one.
    r.State = takeState();
    r.Truncated = truncated;
    if (r.Status == UTSUCCESS) {
        EXPECT_LE(length, toLength);
        r.Bytes.assign(reinterpret_cast<const char*>(to), length);
        // Starts at toLength and not at length, so a converter may use the rest of its room as it
        // likes. With a room of 2 and a result of one byte, byte 1 may have changed, but bytes 2
        // to 255 may not.
        for (U32 i = toLength; i < sizeof to; ++i)
            EXPECT_EQ(to[i], 0xEE) << "wrote past the room";
    }
    return r;
}

// The value 1 in every number type, each into every other.
TEST(BaseConvertNum, EveryPairOfNumberTypes) {
    // The value 1 is used because it fits each of the fourteen types, the bit included. The two
    // loops make 14 x 14 = 196 pairs, a type into itself among them. A new number type needs one
    // row here to be tested in both directions.
    const struct {
        U16 Type;
        std::string One;
    } types[] = {
        {INTERNAL_TYPE_BIT1, b<U8>(1)},     {INTERNAL_TYPE_S8, b<S8>(1)},
        {INTERNAL_TYPE_U8, b<U8>(1)},       {INTERNAL_TYPE_S16, b<S16>(1)},
        {INTERNAL_TYPE_U16, b<U16>(1)},     {INTERNAL_TYPE_S32, b<S32>(1)},
        {INTERNAL_TYPE_U32, b<U32>(1)},     {INTERNAL_TYPE_S64, b<S64>(1)},
        {INTERNAL_TYPE_U64, b<U64>(1)},     {INTERNAL_TYPE_BCD, bcd("00100C")},
        {INTERNAL_TYPE_DECSTRUCT, dec("1")}, {INTERNAL_TYPE_F32, b<float>(1)},
        {INTERNAL_TYPE_F64, b<F64>(1)},     {INTERNAL_TYPE_STRING, "1"},
    };
    for (const auto& from : types) {
        for (const auto& to : types) {
            // Precision 5 and scale 2 apply here, which is why the packed form of 1 in the table
            // is 00100C.
            Result r = convert(from.Type, from.One, to.Type);
            // Stops the test on a failure, since Bytes would be empty and decText reads a whole
            // record from it.
            ASSERT_EQ(r.Status, UTSUCCESS) << from.Type << " -> " << to.Type << " " << r.State;
            EXPECT_FALSE(r.Truncated);
            // A packed decimal keeps its scale in the exact types.
            const char* exact = from.Type == INTERNAL_TYPE_BCD ? "1.00" : "1";
            // Decimal records are compared as text, which also shows the scale they carry. The
            // other types, packed decimal included, must match the table's bytes exactly.
            if (to.Type == INTERNAL_TYPE_DECSTRUCT)
                EXPECT_EQ(decText(r.Bytes), exact) << from.Type;
            else if (to.Type == INTERNAL_TYPE_STRING)
                EXPECT_EQ(r.Bytes, exact) << from.Type;
            else
                EXPECT_EQ(r.Bytes, to.One) << from.Type << " -> " << to.Type;
        }
    }
}

// Each row is one conversion with a room of 128, precision 5 and scale 2. Rows tend to come in
// pairs on both sides of a limit: S8 takes 127 and -128 but refuses 128 and -129. In the failures,
// 22003 means the value does not fit, 22018 that the text or packed digits are no number, and
// 07006 that the pair of types is not converted.
TEST(BaseConvertNum, BoundariesAndFailures) {
    const F64 nan = std::nan("");
    const F64 inf = std::numeric_limits<F64>::infinity();
    // The range is judged after the fraction is cut: -0.5 into U8 gives 0 and sets the flag, while
    // -1 fails. The bit type is stricter and refuses -0.5. 0x1p63 is one above the largest S64 and
    // fails, whereas -0x1p63 is exactly the smallest and fits. Among floats, 1e308 is too large
    // for F32, but 1e-50 quietly becomes 0 and infinity is passed on. At precision 5 and scale 2
    // three whole digits remain, so 1234.5 fails.
    const struct {
        U16 From;
        std::string Value;
        U16 To;
        std::string Expected;  // bytes, or the SQLSTATE when State is set
        // Looked at in rows that succeed. It tells of a lost fraction, not of float rounding:
        // INT64_MAX into F64 rounds up to 2^63 and still expects false.
        bool Truncated;
        // True when the conversion must fail, which also changes the meaning of Expected.
        bool State;
    } cases[] = {
        {INTERNAL_TYPE_S32, b<S32>(127), INTERNAL_TYPE_S8, b<S8>(127), false, false},
        {INTERNAL_TYPE_S32, b<S32>(128), INTERNAL_TYPE_S8, "22003", false, true},
        {INTERNAL_TYPE_S32, b<S32>(-128), INTERNAL_TYPE_S8, b<S8>(-128), false, false},
        {INTERNAL_TYPE_S32, b<S32>(-129), INTERNAL_TYPE_S8, "22003", false, true},
        {INTERNAL_TYPE_STRING, "128", INTERNAL_TYPE_S8, "22003", false, true},
        {INTERNAL_TYPE_S8, b<S8>(-1), INTERNAL_TYPE_U64, "22003", false, true},
        {INTERNAL_TYPE_U64, b<U64>(~0ull), INTERNAL_TYPE_S64, "22003", false, true},
        {INTERNAL_TYPE_U64, b<U64>(~0ull), INTERNAL_TYPE_STRING, "18446744073709551615", false, false},
        {INTERNAL_TYPE_S64, b<S64>(INT64_MIN), INTERNAL_TYPE_STRING, "-9223372036854775808", false, false},
        {INTERNAL_TYPE_STRING, "-9223372036854775808", INTERNAL_TYPE_S64, b<S64>(INT64_MIN), false, false},
        {INTERNAL_TYPE_S64, b<S64>(INT64_MAX), INTERNAL_TYPE_F64, b<F64>(9223372036854775807.0), false, false},
        {INTERNAL_TYPE_U16, b<U16>(65535), INTERNAL_TYPE_S16, "22003", false, true},
        {INTERNAL_TYPE_U16, b<U16>(65535), INTERNAL_TYPE_U16, b<U16>(65535), false, false},
        // Fractions toward zero; the whole part must fit.
        {INTERNAL_TYPE_F64, b<F64>(-0.5), INTERNAL_TYPE_U8, b<U8>(0), true, false},
        {INTERNAL_TYPE_F64, b<F64>(-1), INTERNAL_TYPE_U8, "22003", false, true},
        {INTERNAL_TYPE_F64, b<F64>(-2.75), INTERNAL_TYPE_S16, b<S16>(-2), true, false},
        {INTERNAL_TYPE_STRING, "-0.5", INTERNAL_TYPE_U32, b<U32>(0), true, false},
        {INTERNAL_TYPE_F64, b<F64>(0x1p63), INTERNAL_TYPE_S64, "22003", false, true},
        {INTERNAL_TYPE_F64, b<F64>(-0x1p63), INTERNAL_TYPE_S64, b<S64>(INT64_MIN), false, false},
        {INTERNAL_TYPE_F64, b<F64>(0x1p64), INTERNAL_TYPE_U64, "22003", false, true},
        {INTERNAL_TYPE_F64, b<F64>(nan), INTERNAL_TYPE_S32, "22003", false, true},
        {INTERNAL_TYPE_F64, b<F64>(inf), INTERNAL_TYPE_S64, "22003", false, true},
        {INTERNAL_TYPE_F32, b<float>(-inf), INTERNAL_TYPE_U8, "22003", false, true},
        // Bits: 0 and 1, a value between them cut.
        {INTERNAL_TYPE_F64, b<F64>(0.5), INTERNAL_TYPE_BIT1, b<U8>(0), true, false},
        {INTERNAL_TYPE_F64, b<F64>(1.5), INTERNAL_TYPE_BIT1, b<U8>(1), true, false},
        {INTERNAL_TYPE_F64, b<F64>(2), INTERNAL_TYPE_BIT1, "22003", false, true},
        {INTERNAL_TYPE_S32, b<S32>(2), INTERNAL_TYPE_BIT1, "22003", false, true},
        {INTERNAL_TYPE_F64, b<F64>(-0.5), INTERNAL_TYPE_BIT1, "22003", false, true},
        {INTERNAL_TYPE_STRING, "0", INTERNAL_TYPE_BIT1, b<U8>(0), false, false},
        // Floats.
        {INTERNAL_TYPE_F64, b<F64>(1e308), INTERNAL_TYPE_F32, "22003", false, true},
        {INTERNAL_TYPE_STRING, "1e308", INTERNAL_TYPE_F32, "22003", false, true},
        {INTERNAL_TYPE_STRING, "1e-50", INTERNAL_TYPE_F32, b<float>(0), false, false},
        {INTERNAL_TYPE_STRING, "0.1", INTERNAL_TYPE_F32, b<float>(0.1f), false, false},
        {INTERNAL_TYPE_STRING, "1e400", INTERNAL_TYPE_F64, "22003", false, true},
        {INTERNAL_TYPE_DECSTRUCT, dec("1e400"), INTERNAL_TYPE_F64, "22003", false, true},
        {INTERNAL_TYPE_F64, b<F64>(inf), INTERNAL_TYPE_F32, b<float>(float(inf)), false, false},
        {INTERNAL_TYPE_F64, b<F64>(inf), INTERNAL_TYPE_DECSTRUCT, "22003", false, true},
        // Text of numbers.
        {INTERNAL_TYPE_STRING, "12x", INTERNAL_TYPE_S32, "22018", false, true},
        {INTERNAL_TYPE_STRING, "", INTERNAL_TYPE_F64, "22018", false, true},
        {INTERNAL_TYPE_STRING, " -12.5e1 ", INTERNAL_TYPE_F64, b<F64>(-125), false, false},
        {INTERNAL_TYPE_F64, b<F64>(0.1), INTERNAL_TYPE_STRING, "0.1", false, false},
        {INTERNAL_TYPE_F32, b<float>(0.1f), INTERNAL_TYPE_STRING, "0.1", false, false},
        {INTERNAL_TYPE_F64, b<F64>(-1.5e300), INTERNAL_TYPE_STRING, "-1.5e+300", false, false},
        {INTERNAL_TYPE_F64, b<F64>(1e-5), INTERNAL_TYPE_STRING, "1e-05", false, false},
        // Packed decimals (precision 5, scale 2).
        {INTERNAL_TYPE_STRING, "123.456", INTERNAL_TYPE_BCD, bcd("12345C"), true, false},
        {INTERNAL_TYPE_STRING, "1234.5", INTERNAL_TYPE_BCD, "22003", false, true},
        {INTERNAL_TYPE_F64, b<F64>(-0.1), INTERNAL_TYPE_BCD, bcd("00010D"), false, false},
        {INTERNAL_TYPE_S64, b<S64>(-999), INTERNAL_TYPE_BCD, bcd("99900D"), false, false},
        {INTERNAL_TYPE_BCD, bcd("12345D"), INTERNAL_TYPE_S32, b<S32>(-123), true, false},
        {INTERNAL_TYPE_BCD, bcd("12345D"), INTERNAL_TYPE_STRING, "-123.45", false, false},
        {INTERNAL_TYPE_BCD, bcd("12345D"), INTERNAL_TYPE_F64, b<F64>(-123.45), false, false},
        {INTERNAL_TYPE_BCD, bcd("1A345C"), INTERNAL_TYPE_F64, "22018", false, true},
        // Pairs neither conversion takes.
        {INTERNAL_TYPE_RAW, "ab", INTERNAL_TYPE_S32, "07006", false, true},
        {INTERNAL_TYPE_S32, b<S32>(1), INTERNAL_TYPE_DATE, "07006", false, true},
        {INTERNAL_TYPE_S32, b<S32>(1), INTERNAL_TYPE_GUID, "07006", false, true},
    };
    for (const auto& c : cases) {
        Result r = convert(c.From, c.Value, c.To);
        // Names the row in the messages of the checks below. Expected is printed for failing rows
        // alone, since in the others it may hold raw bytes.
        SCOPED_TRACE(std::to_string(c.From) + " -> " + std::to_string(c.To) + " expecting " +
                     (c.State ? c.Expected : std::string("a value")));
        EXPECT_EQ(r.Status, c.State ? UTFAILURE : UTSUCCESS);
        EXPECT_EQ(c.State ? r.State : r.Bytes, c.Expected);
        // A success must leave no diagnostic behind, even when digits were cut. Truncation is told
        // through the flag, and turning it into a warning is left to the caller.
        if (!c.State) {
            EXPECT_EQ(r.State, "");
            EXPECT_EQ(r.Truncated, c.Truncated);
        }
    }
}

// A number written as text may lose digits after its point but never whole digits or its exponent.
// 123.456 in a room of 4 gives "123", because "123." would end in a bare point, and a room of 2
// fails. 1.5e300 is written as "1.5e+300", eight characters, so a room of 6 fails instead of
// changing its size. Plain text into text may be cut anywhere except inside a UTF-8 character.
TEST(BaseConvertNum, TextIsCutOnlyInItsFraction) {
    const struct {
        U16 From;
        std::string Value;
        // In bytes, with no terminator counted: "-100" fits a room of 4 exactly.
        U32 Room;
        // Null marks a row that must fail with 22003; its Truncated value is then not checked.
        const char* Expected;
        bool Truncated;
    } cases[] = {
        {INTERNAL_TYPE_F64, b<F64>(123.456), 5, "123.4", true},
        {INTERNAL_TYPE_F64, b<F64>(123.456), 4, "123", true},
        {INTERNAL_TYPE_F64, b<F64>(123.456), 3, "123", true},
        {INTERNAL_TYPE_F64, b<F64>(123.456), 2, nullptr, false},
        {INTERNAL_TYPE_S32, b<S32>(-100), 4, "-100", false},
        {INTERNAL_TYPE_S32, b<S32>(-100), 3, nullptr, false},
        {INTERNAL_TYPE_F64, b<F64>(1.5e300), 6, nullptr, false},
        {INTERNAL_TYPE_STRING, "hello", 3, "hel", true},
        {INTERNAL_TYPE_STRING, "h\xc3\xa9llo", 2, "h", true},  // not inside the é
        {INTERNAL_TYPE_STRING, "", 0, "", false},
    };
    for (const auto& c : cases) {
        Result r = convert(c.From, c.Value, INTERNAL_TYPE_STRING, c.Room);
        if (!c.Expected) {
            EXPECT_EQ(r.State, "22003") << c.Room;
            continue;
        }
        EXPECT_EQ(r.Bytes, c.Expected);
        EXPECT_EQ(r.Truncated, c.Truncated) << c.Expected;
    }
}

// Sends long numbers through text, decimal record, packed decimal and back to text. Any step that
// went through a double would keep only about 17 digits and spoil the last comparison.
TEST(BaseConvertNum, ThirtyEightAndEightyDigitsSurviveEveryExactType) {
    const std::string digits38 = "-1234567890123456789012345678.9012345678";
    Result decimal = convert(INTERNAL_TYPE_STRING, digits38, INTERNAL_TYPE_DECSTRUCT);
    ASSERT_EQ(decimal.Status, UTSUCCESS);
    // The number has 28 digits before the point and 10 after it, so precision 38 with scale 10 is
    // filled to the last digit.
    Result packed = convert(INTERNAL_TYPE_DECSTRUCT, decimal.Bytes, INTERNAL_TYPE_BCD, 128, 38, 10);
    ASSERT_EQ(packed.Status, UTSUCCESS) << packed.State;
    // The reported length is that of the packed form for this precision, not the 128 bytes of
    // room.
    EXPECT_EQ(packed.Bytes.size(), baseBcdLength(38));
    Result back = convert(INTERNAL_TYPE_BCD, packed.Bytes, INTERNAL_TYPE_STRING, 128, 38, 10);
    EXPECT_EQ(back.Bytes, digits38);

    // Eighty digits starting 1777, so the first digit differs from the rest and losing it would
    // show.
    std::string digits80(80, '7');
    digits80[0] = '1';
    // Precision 80 and scale 0 are given in both directions, because the packed bytes carry
    // neither. If the inner conversion failed, its empty bytes would become the source here and
    // the final comparison would not match.
    Result text = convert(INTERNAL_TYPE_BCD,
                          convert(INTERNAL_TYPE_STRING, digits80, INTERNAL_TYPE_BCD, 128, 80, 0).Bytes,
                          INTERNAL_TYPE_STRING, 128, 80, 0);
    EXPECT_EQ(text.Bytes, digits80);
}

// The number converter also takes a double as a day number when the target is a date or a
// timestamp. 2451545 is 2000-01-01 and .75 of a day is 64800 seconds, 18:00:00, which is what noon
// holds. A date has no place for the .75, so the flag is set.
TEST(BaseConvertNum, DayNumbersIntoDates) {
    SQL_DATE_STRUCT date{2000, 1, 1};
    Result r = convert(INTERNAL_TYPE_F64, b<F64>(2451545.75), INTERNAL_TYPE_DATE);
    EXPECT_EQ(r.Bytes, b(date));
    EXPECT_TRUE(r.Truncated);
    SQL_TIMESTAMP_STRUCT noon{2000, 1, 1, 18, 0, 0, 0};
    EXPECT_EQ(convert(INTERNAL_TYPE_F64, b<F64>(2451545.75), INTERNAL_TYPE_TIMESTAMP).Bytes, b(noon));
}

// Same call through the date and time converter. Precision and scale are 0, as no packed decimal
// takes part in these cases.
Result convertDateTime(U16 fromType, const std::string& from, U16 toType, U32 toLength = 128) {
    return convert(fromType, from, toType, toLength, 0, 0, BaseConvertDateTime);
}

// Covers dates, times, timestamps, day numbers and text in both directions. Different faults have
// different states: 22007 for a value that is no real date or time, such as February 30 or
// 24:00:00, 22018 for text of the wrong form, 22008 for a day number out of range and 07006 for a
// pair that is not converted.
TEST(BaseConvertDateTime, EveryPairAndItsRules) {
    // A time without a date is completed with the current day, so the expected timestamp has to be
    // built from it at run time.
    SQL_DATE_STRUCT today = baseToday();
    const F64 leapDay = BaseDateToJulian(2024, 2, 29);
    const SQL_DATE_STRUCT date{2024, 2, 29};
    const SQL_TIME_STRUCT time{18, 0, 30};
    // The last field counts nanoseconds, so 250000000 is a quarter of a second and is written as
    // ".25".
    const SQL_TIMESTAMP_STRUCT stamp{2024, 2, 29, 18, 0, 30, 250000000};
    const SQL_TIMESTAMP_STRUCT midnight{2024, 2, 29, 0, 0, 0, 0};
    const SQL_TIMESTAMP_STRUCT timeToday{today.year, today.month, today.day, 18, 0, 30, 0};
    // An all-zero date or timestamp is the empty value. It is not refused like February 30 but
    // becomes the day number 1e100, and 1e100 turns back into zeros.
    const SQL_TIMESTAMP_STRUCT zeros{};
    // The text rows shrink the room step by step. The full stamp takes 22 characters; 21 cut it to
    // ".2", 20 drop the point as well and leave 19, and 18 would cut the seconds and fail. A
    // timestamp into a date sets the flag when its time is not midnight. A day number into a time
    // drops the whole days without setting it: both leapDay + 0.75 and 0.75 give 18:00:00.
    const struct {
        U16 From;
        std::string Value;
        U16 To;
        // Exact sizes of the results: 6 bytes for a date or a time, 16 for a timestamp and 8 for a
        // double. Text rows use it to force cuts.
        U32 Room;
        std::string Expected;  // bytes, or the SQLSTATE when State is set
        bool Truncated;
        bool State;
    } cases[] = {
        {INTERNAL_TYPE_DATE, b(date), INTERNAL_TYPE_DATE, 6, b(date), false, false},
        {INTERNAL_TYPE_DATE, b(date), INTERNAL_TYPE_TIMESTAMP, 16, b(midnight), false, false},
        {INTERNAL_TYPE_DATE, b(date), INTERNAL_TYPE_F64, 8, b(leapDay), false, false},
        {INTERNAL_TYPE_DATE, b(date), INTERNAL_TYPE_STRING, 10, "2024-02-29", false, false},
        {INTERNAL_TYPE_DATE, b(date), INTERNAL_TYPE_STRING, 9, "22003", false, true},
        {INTERNAL_TYPE_DATE, b(date), INTERNAL_TYPE_TIME, 6, "07006", false, true},
        {INTERNAL_TYPE_DATE, b(SQL_DATE_STRUCT{2024, 2, 30}), INTERNAL_TYPE_F64, 8, "22007", false, true},
        {INTERNAL_TYPE_DATE, b(SQL_DATE_STRUCT{0, 0, 0}), INTERNAL_TYPE_F64, 8, b(1e100), false, false},
        {INTERNAL_TYPE_TIME, b(time), INTERNAL_TYPE_TIME, 6, b(time), false, false},
        {INTERNAL_TYPE_TIME, b(time), INTERNAL_TYPE_TIMESTAMP, 16, b(timeToday), false, false},
        {INTERNAL_TYPE_TIME, b(time), INTERNAL_TYPE_F64, 8, b((18 * 3600 + 30) / 86400.0), false, false},
        {INTERNAL_TYPE_TIME, b(time), INTERNAL_TYPE_STRING, 8, "18:00:30", false, false},
        {INTERNAL_TYPE_TIME, b(time), INTERNAL_TYPE_DATE, 6, "07006", false, true},
        {INTERNAL_TYPE_TIME, b(SQL_TIME_STRUCT{24, 0, 0}), INTERNAL_TYPE_STRING, 8, "22007", false, true},
        {INTERNAL_TYPE_TIMESTAMP, b(stamp), INTERNAL_TYPE_DATE, 6, b(date), true, false},
        {INTERNAL_TYPE_TIMESTAMP, b(midnight), INTERNAL_TYPE_DATE, 6, b(date), false, false},
        {INTERNAL_TYPE_TIMESTAMP, b(stamp), INTERNAL_TYPE_TIME, 6, b(time), true, false},
        {INTERNAL_TYPE_TIMESTAMP, b(stamp), INTERNAL_TYPE_TIMESTAMP, 16, b(stamp), false, false},
        {INTERNAL_TYPE_TIMESTAMP, b(stamp), INTERNAL_TYPE_STRING, 30, "2024-02-29 18:00:30.25", false, false},
        {INTERNAL_TYPE_TIMESTAMP, b(stamp), INTERNAL_TYPE_STRING, 21, "2024-02-29 18:00:30.2", true, false},
        {INTERNAL_TYPE_TIMESTAMP, b(stamp), INTERNAL_TYPE_STRING, 20, "2024-02-29 18:00:30", true, false},
        {INTERNAL_TYPE_TIMESTAMP, b(stamp), INTERNAL_TYPE_STRING, 18, "22003", false, true},
        {INTERNAL_TYPE_TIMESTAMP, b(stamp), INTERNAL_TYPE_F64, 8,
         b(leapDay + (18 * 3600 + 30.25) / 86400.0), false, false},
        {INTERNAL_TYPE_TIMESTAMP, b(zeros), INTERNAL_TYPE_F64, 8, b(1e100), false, false},
        {INTERNAL_TYPE_STRING, "2024-02-29", INTERNAL_TYPE_DATE, 6, b(date), false, false},
        {INTERNAL_TYPE_STRING, "2024-02-30", INTERNAL_TYPE_DATE, 6, "22007", false, true},
        {INTERNAL_TYPE_STRING, "29.2.2024", INTERNAL_TYPE_DATE, 6, "22018", false, true},
        {INTERNAL_TYPE_STRING, "18:00:30", INTERNAL_TYPE_TIME, 6, b(time), false, false},
        {INTERNAL_TYPE_STRING, "2024-02-29 18:00:30.25", INTERNAL_TYPE_TIMESTAMP, 16, b(stamp), false, false},
        {INTERNAL_TYPE_F64, b(leapDay), INTERNAL_TYPE_DATE, 6, b(date), false, false},
        {INTERNAL_TYPE_F64, b(leapDay + 0.75), INTERNAL_TYPE_TIME, 6, b(SQL_TIME_STRUCT{18, 0, 0}), false, false},
        {INTERNAL_TYPE_F64, b(0.75), INTERNAL_TYPE_TIME, 6, b(SQL_TIME_STRUCT{18, 0, 0}), false, false},
        {INTERNAL_TYPE_F64, b(1e100), INTERNAL_TYPE_TIMESTAMP, 16, b(zeros), false, false},
        {INTERNAL_TYPE_F64, b(1e100), INTERNAL_TYPE_DATE, 6, b(SQL_DATE_STRUCT{0, 0, 0}), false, false},
        {INTERNAL_TYPE_F64, b(std::nan("")), INTERNAL_TYPE_DATE, 6, "22008", false, true},
        {INTERNAL_TYPE_F64, b(1e9), INTERNAL_TYPE_TIMESTAMP, 16, "22008", false, true},
        {INTERNAL_TYPE_STRING, "1", INTERNAL_TYPE_F64, 8, "07006", false, true},
        {INTERNAL_TYPE_S32, b<S32>(1), INTERNAL_TYPE_DATE, 6, "07006", false, true},
    };
    for (const auto& c : cases) {
        Result r = convertDateTime(c.From, c.Value, c.To, c.Room);
        SCOPED_TRACE(std::to_string(c.From) + " -> " + std::to_string(c.To) + " room " +
                     std::to_string(c.Room));
        EXPECT_EQ(r.Status, c.State ? UTFAILURE : UTSUCCESS);
        EXPECT_EQ(c.State ? r.State : r.Bytes, c.Expected);
        if (!c.State) {
            EXPECT_EQ(r.Truncated, c.Truncated);
        }
    }
}

// A timestamp takes 16 bytes and a binary structure cannot be shortened like text, so 15 bytes
// must fail. The state is HY000, not the 22003 used for text that does not fit.
TEST(BaseConvertDateTime, FixedResultsNeedTheirRoom) {
    SQL_TIMESTAMP_STRUCT stamp{2024, 2, 29, 18, 0, 30, 0};
    Result r = convertDateTime(INTERNAL_TYPE_TIMESTAMP, b(stamp), INTERNAL_TYPE_TIMESTAMP, 15);
    EXPECT_EQ(r.Status, UTFAILURE);
    EXPECT_EQ(r.State, "HY000");
}

}  // namespace
