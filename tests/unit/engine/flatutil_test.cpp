// The engine's date, timestamp and number conversions: what each text
// reads as, which error a bad date gives, and how dates and timestamps are
// written back.
#include "flatutil.h"

#include "basedatetime.h"
#include "bos.h"
#include "flatopst.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The error list is reached through static calls and so outlives a single test. Clearing it on
// both sides keeps errors from leaking in from an earlier test or out to a later one.
class FlatUtilTest : public ::testing::Test {
protected:
    void SetUp() override { UtErrorKeeper::clearAll(); }
    void TearDown() override { UtErrorKeeper::clearAll(); }
};

// Gives 0 for an empty list, so the result can be compared or printed without first checking that
// an error was raised.
U16 lastErrorNumber() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    return list->getCount() == 0 ? 0 : list->getLast()->getNumber();
}

// Builds the expected value as a day number plus the time as a fraction of a day. 10:30:00 is
// 37800 seconds, and 37800 / 86400 adds 0.4375; with the time left out the result is the bare day.
F64 julian(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return BaseDateToJulian(S16(year), U16(month), U16(day)) +
           (hour * 3600 + minute * 60 + second) / 86400.0;
}

struct DateCase {
    const char* Text;
    U16 Format;
    U8 Separator;
    U32 Boundary;
    int Year, Month, Day, Hour, Minute, Second;  // Year 0: the blank date
    U16 Error;                                    // 0: converts
};

// The boundary decides the century of a two-digit year: with 50, the year 99 becomes 1999 and 49
// becomes 2049, while with 100 even 99 is below it and becomes 2099. The error depends on the part
// that is out of range: 3941 month, 3942 day, 3943 hour, 3938 minute, 3939 second, and 3940 for
// text that cannot be read as a date. All zeros is the blank date, yet a zero month beside a real
// day is an error.
TEST_F(FlatUtilTest, DatesParseOrFailWithTheirNumber) {
    const DateCase cases[] = {
        {"12/31/99", 0, '/', 50, 1999, 12, 31, 0, 0, 0, 0},
        {"12/31/99", 0, '/', 100, 2099, 12, 31, 0, 0, 0, 0},
        {"12/31/49", 0, '/', 50, 2049, 12, 31, 0, 0, 0, 0},
        // Only a short text has a two-digit year to widen.
        {"12/31/0099", 0, '/', 50, 99, 12, 31, 0, 0, 0, 0},
        // Blank padding of a fixed-width value does not make it long.
        {"  12/31/99  ", 0, '/', 50, 1999, 12, 31, 0, 0, 0, 0},
        {"02/29/2000", 0, '/', 50, 2000, 2, 29, 0, 0, 0, 0},
        {"02/29/1996", 0, '/', 50, 1996, 2, 29, 0, 0, 0, 0},
        {"1/2/2001 10:30", 0, '/', 50, 2001, 1, 2, 10, 30, 0, 0},
        // The time does not count toward the length of a short date.
        {"1/2/01 10:30", 0, '/', 50, 2001, 1, 2, 10, 30, 0, 0},
        {"1/2/2001 23.59.59", 0, '/', 50, 2001, 1, 2, 23, 59, 59, 0},
        // White space before a separator stays inside the field it ends.
        {"1 /2/2001", 0, '/', 50, 2001, 1, 2, 0, 0, 0, 0},
        {"1 / 2 / 2001 10 : 30", 0, '/', 50, 2001, 1, 2, 10, 30, 0, 0},
        {"31.12.2001", 1, '.', 50, 2001, 12, 31, 0, 0, 0, 0},
        {"2001-12-31", 2, '-', 50, 2001, 12, 31, 0, 0, 0, 0},
        {"2001-12-31 08:00:01", 12, '-', 50, 2001, 12, 31, 8, 0, 1, 0},
        {"", 0, '/', 50, 0, 0, 0, 0, 0, 0, 0},
        {"        ", 0, '/', 50, 0, 0, 0, 0, 0, 0, 0},
        {"00/00/00", 0, '/', 50, 0, 0, 0, 0, 0, 0, 0},
        {"02/29/1900", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3942},
        {"02/30/2000", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3942},
        {"04/31/2000", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3942},
        {"04/00/2000", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3942},
        {"13/01/2000", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3941},
        {"00/01/2000", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3941},
        {"1/2/2001 24:00", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3943},
        {"1/2/2001 10:60", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3938},
        {"1/2/2001 10:30:60", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3939},
        {"1/2/2001 10:30:00 x", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3940},
        {"1-2-2001", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3940},
        {"12/31/x", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3940},
        {"12/\xC3\xA9/99", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3940},
        // A field too large for its number is no date, not another one.
        {"1/1/70000", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3940},
        // Nor is a year no day number reads back as.
        {"12/31/10000", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3940},
        {"01/01/00000", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3940},
        {"1/1/65535", 0, '/', 50, 0, 0, 0, 0, 0, 0, 3940},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Each row starts from an empty list, since a failing row must leave exactly one error and
        // those of earlier rows would add to the count.
        UtErrorKeeper::clearAll();
        F64 result = 0;
        UtStatus status = flatStringToJulianDays(reinterpret_cast<const U8*>(c.Text),
                                                 U32(std::strlen(c.Text)), c.Format, c.Separator,
                                                 c.Boundary, &result);
        if (c.Error != 0) {
            EXPECT_EQ(status, UTFAILURE);
            EXPECT_EQ(lastErrorNumber(), c.Error);
            EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
            continue;
        }
        ASSERT_EQ(status, UTSUCCESS) << lastErrorNumber();
        // The blank date is a fixed marker and is compared exactly. Real dates get a tolerance
        // because the time fraction may round differently in the two calculations; 1e-9 of a day
        // is less than a tenth of a millisecond.
        if (c.Year == 0)
            EXPECT_EQ(result, FLAT_BLANK_DATE);
        else
            EXPECT_NEAR(result, julian(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second),
                        1e-9);
    }
}

TEST_F(FlatUtilTest, ADateWithoutYearIsOfTheCurrentYearAndTheLengthBoundsTheText) {
    UtLocalTime now{};
    ASSERT_EQ(bosdate(&now), UTSUCCESS);
    F64 result = 0;
    const U8* text = reinterpret_cast<const U8*>("12/25/1999");
    // A length of 5 cuts the text to 12/25. If the parser read on to the 1999 behind it, the year
    // would not come out as the current one.
    ASSERT_EQ(flatStringToJulianDays(text, 5, 0, '/', 50, &result), UTSUCCESS);
    EXPECT_EQ(result, julian(now.Year, 12, 25));
    // 25/12 with format 1 likewise.
    text = reinterpret_cast<const U8*>("25/12");
    ASSERT_EQ(flatStringToJulianDays(text, 5, 1, '/', 50, &result), UTSUCCESS);
    EXPECT_EQ(result, julian(now.Year, 12, 25));
}

TEST_F(FlatUtilTest, DatesSplitAndWriteInTheOrderOfTheirFormat) {
    F64 day = julian(2001, 2, 3);
    U16 y, m, d;
    // The added 0.75 is 18:00 on the same day, which must not change the date that comes back.
    JulianToYrMoDy(day + 0.75, &y, &m, &d);
    EXPECT_EQ(y, 2001);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(d, 3);
    JulianToYrMoDy(FLAT_BLANK_DATE, &y, &m, &d);
    // The three values are unsigned, so their sum is zero only when each of them is.
    EXPECT_EQ(y + m + d, 0);

    // Formats 0, 1 and 2 order the parts as month-day-year, day-month-year and year-month-day with
    // a two-digit year; adding 10 keeps the order and writes four digits. A zero separator writes
    // none, and a blank date keeps its width by putting spaces where the digits would be.
    struct {
        F64 Julian;
        U16 Format;
        U8 Separator;
        const char* Text;
    } const cases[] = {
        {day, 0, '/', "02/03/01"},
        {day, 1, '.', "03.02.01"},
        {day, 2, '-', "01-02-03"},
        {day, 10, '/', "02/03/2001"},
        {day, 12, 0, "20010203"},
        {julian(1999, 12, 31), 11, '/', "31/12/1999"},
        {FLAT_BLANK_DATE, 0, '/', "  /  /  "},
        {FLAT_BLANK_DATE, 12, 0, "        "},
    };
    for (const auto& c : cases) {
        // Ten characters for the longest date plus the terminator. The fill of x makes a missing
        // terminator show up as extra text in the comparison.
        U8 out[11];
        std::memset(out, 'x', sizeof out);
        JulianToString(c.Julian, c.Format, c.Separator, out);
        EXPECT_STREQ(reinterpret_cast<char*>(out), c.Text);
    }
}

// Mode 1 writes 14 digits on the 24-hour clock, mode 0 a short date with AM or PM. Midnight and
// noon both show hour 12. Times such as 14:05:09 have no exact binary fraction of a day, so a
// conversion that truncated could print one second too few.
TEST_F(FlatUtilTest, TimestampsWriteOnATwentyFourOrTwelveHourClock) {
    struct {
        F64 Timestamp;
        U16 Mode;
        const char* Text;
    } const cases[] = {
        {julian(2001, 2, 3, 14, 5, 9), 1, "20010203140509"},
        {julian(2001, 2, 3, 14, 5, 9), 0, "02/03/01 02:05:09 PM"},
        {julian(2001, 2, 3, 0, 0, 0), 0, "02/03/01 12:00:00 AM"},
        {julian(2001, 2, 3, 12, 30, 0), 0, "02/03/01 12:30:00 PM"},
        {julian(2001, 2, 3, 11, 59, 59), 0, "02/03/01 11:59:59 AM"},
        {FLAT_BLANK_DATE, 0, "  /  /              "},
        {FLAT_BLANK_DATE, 1, "              "},
    };
    for (const auto& c : cases) {
        U8 out[21];
        TimestampToString(c.Timestamp, c.Mode, out);
        EXPECT_STREQ(reinterpret_cast<char*>(out), c.Text);
    }
}

// Reading stops at the first character that cannot continue the number, so 1.2.3 gives 1.2 and,
// with no exponents, 1e5 gives 1. Blanks may follow the sign. 9007199254740993 is 2^53 + 1,
// halfway between two doubles, and rounds to the even one below.
TEST_F(FlatUtilTest, NumbersReadFromTheStartOfTheText) {
    struct {
        const char* Text;
        F64 Value;
    } const cases[] = {
        {"  -12.50", -12.5},
        {"3.14abc", 3.14},
        {"3.14", 3.14},
        {"-12.50", -12.50},
        {"", 0.0},
        {"+", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"- 7", -7.0},
        {"+ 0.1", 0.1},
        {"1.2.3", 1.2},
        {"1e5", 1.0},
        {"inf", 0.0},
        {"0.1", 0.1},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"0.000000000000000000000000000001", 1e-30},
        {"9007199254740993", 9007199254740992.0},
        {"-0", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        F64 value = flatStringToDouble(reinterpret_cast<const U8*>(c.Text), U32(std::strlen(c.Text)));
        EXPECT_EQ(value, c.Value);
        // Negative zero compares equal to zero, so the check above would let it through; the sign
        // bit is tested to make sure that "-0" and a lone "-" give plain zero.
        EXPECT_FALSE(std::signbit(value) && value == 0.0);
    }
    // The length ends the number even when digits follow.
    EXPECT_EQ(flatStringToDouble(reinterpret_cast<const U8*>("12345"), 3), 123.0);
    // 400 nines exceed the largest double, about 1.8e308, and must become infinity.
    std::string huge(400, '9');
    EXPECT_TRUE(std::isinf(flatStringToDouble(reinterpret_cast<const U8*>(huge.data()), 400)));
    // This is 1e-401, below the smallest double above zero, so it must come out as 0.
    std::string tiny = "0." + std::string(400, '0') + "1";
    EXPECT_EQ(flatStringToDouble(reinterpret_cast<const U8*>(tiny.data()), U32(tiny.size())), 0.0);
}

}  // namespace
