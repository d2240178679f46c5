/*
 * Checks the calendar functions: dates to day numbers and back, validity, timestamps as day
 * numbers with a fraction, and reading and writing text. A whole day number stands for midnight at
 * the start of its date, and the fraction is the time of day. Dates run from year 1 to year 9999,
 * and numbers outside them come back as zeros. The readers return a status and leave an SQLSTATE,
 * which is taken after each call and compared with the one the row names.
 */
#include "basedatetime.h"

#include "basediag.h"
#include "takestate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Fixed points that do not depend on other code under test. Later checks build their expected
// values with BaseDateToJulian, so a constant shift in it would be noticed here. In astronomy
// 2451545.0 is noon of 2000-01-01; here it stands for the start of that day.
TEST(BaseDateTime, KnownDayNumbers) {
    EXPECT_EQ(BaseDateToJulian(2000, 1, 1), 2451545.0);
    EXPECT_EQ(BaseDateToJulian(1970, 1, 1), 2440588.0);
    EXPECT_EQ(BaseDateToJulian(1, 1, 1), 1721426.0);
    EXPECT_EQ(BaseDateToJulian(1582, 10, 15), 2299161.0);  // proleptic, no gap
    // 2000 is divisible by 400 and has a February 29, so two days lie between the dates. 1900 is
    // divisible by 100 but not by 400, which leaves one.
    EXPECT_EQ(BaseDateToJulian(2000, 3, 1) - BaseDateToJulian(2000, 2, 28), 2.0);
    EXPECT_EQ(BaseDateToJulian(1900, 3, 1) - BaseDateToJulian(1900, 2, 28), 1.0);
}

// Walks through the calendar in order and expects each valid date to be exactly one above the one
// before, so a gap, a repeat or a wrong month length stops the test at the first bad date.
TEST(BaseDateTime, EveryDateOfYearsOneTo9999RoundTrips) {
    F64 expected = BaseDateToJulian(1, 1, 1);
    U32 days = 0;
    for (S16 year = 1; year <= 9999; ++year) {
        for (U16 month = 1; month <= 12; ++month) {
            for (U16 day = 1; day <= 31; ++day) {
                SQL_DATE_STRUCT date{year, month, day};
                // Valid days of a month run from 1 without gaps, so the first refused day ends the
                // month.
                if (!baseIsValidDate(date))
                    break;
                F64 julian = BaseDateToJulian(year, month, day);
                ASSERT_EQ(julian, expected) << year << "-" << month << "-" << day;
                S16 y = 0;
                U16 m = 0;
                U16 d = 0;
                BaseJulianToDate(julian + 0.75, &y, &m, &d);  // the time of day is dropped
                ASSERT_TRUE(y == year && m == month && d == day) << julian;
                expected += 1;
                ++days;
            }
        }
    }
    // 9999 years of 365 days are 3649635, plus 2499 - 99 + 24 = 2424 leap days.
    EXPECT_EQ(days, 3652059u);
}

// 1721425 is the day before 0001-01-01, and 5373485 = 1721426 + 3652059 is the first day after
// 9999-12-31. NaN and infinity must take the same way out as numbers that are merely too large.
TEST(BaseDateTime, NumbersOutsideTheYearsGiveZeros) {
    for (F64 julian : {1e100, 0.0, -1.0, 1721425.0, 5373485.0, std::nan(""),
                       std::numeric_limits<F64>::infinity()}) {
        // Starting from 1 proves that the zeros were written by the call.
        S16 y = 1;
        U16 m = 1;
        U16 d = 1;
        BaseJulianToDate(julian, &y, &m, &d);
        EXPECT_TRUE(y == 0 && m == 0 && d == 0) << julian;
    }
    // Nonsense dates give some number, never a crash.
    EXPECT_TRUE(std::isfinite(BaseDateToJulian(-32768, 65535, 65535)));
    EXPECT_TRUE(std::isfinite(BaseDateToJulian(0, 0, 0)));
}

TEST(BaseDateTime, Validity) {
    EXPECT_TRUE(baseIsValidDate({2024, 2, 29}));
    EXPECT_FALSE(baseIsValidDate({2023, 2, 29}));
    EXPECT_FALSE(baseIsValidDate({1900, 2, 29}));
    EXPECT_TRUE(baseIsValidDate({2000, 2, 29}));
    EXPECT_FALSE(baseIsValidDate({2024, 4, 31}));
    EXPECT_FALSE(baseIsValidDate({2024, 13, 1}));
    EXPECT_FALSE(baseIsValidDate({2024, 0, 1}));
    // Years run from 1 to 9999, so the all-zero date does not count as valid either.
    EXPECT_FALSE(baseIsValidDate({0, 1, 1}));
    EXPECT_FALSE(baseIsValidDate({10000, 1, 1}));
    EXPECT_TRUE(baseIsValidTime({23, 59, 59}));
    EXPECT_FALSE(baseIsValidTime({24, 0, 0}));
    EXPECT_FALSE(baseIsValidTime({0, 60, 0}));
    // Second 60 is refused, so leap seconds cannot be represented.
    EXPECT_FALSE(baseIsValidTime({0, 0, 60}));
    EXPECT_TRUE(baseIsValidTimestamp({2024, 1, 1, 0, 0, 0, 999999999}));
    EXPECT_FALSE(baseIsValidTimestamp({2024, 1, 1, 0, 0, 0, 1000000000}));
}

// The time is added as a part of the day: 10:30 is 10.5 / 24 = 0.4375. Near the year 9999
// neighbouring doubles lie about 80 microseconds apart, so the way back has to round to return the
// exact fraction. The samples therefore use whole milliseconds.
TEST(BaseDateTime, TimestampsAsDayNumbers) {
    SQL_TIMESTAMP_STRUCT noon{2001, 1, 2, 10, 30, 0, 0};
    EXPECT_DOUBLE_EQ(baseTimestampToJulian(noon), BaseDateToJulian(2001, 1, 2) + 10.5 / 24);
    const SQL_TIMESTAMP_STRUCT stamps[] = {
        {2001, 1, 2, 10, 30, 0, 0},
        {1, 1, 1, 0, 0, 0, 0},
        {9999, 12, 31, 23, 59, 59, 999000000},
        {2024, 2, 29, 12, 0, 1, 250000000},
    };
    for (const SQL_TIMESTAMP_STRUCT& stamp : stamps) {
        SQL_TIMESTAMP_STRUCT back;
        ASSERT_TRUE(baseJulianToTimestamp(baseTimestampToJulian(stamp), &back));
        // Compares the whole structure at once, the fraction included, so being off by one
        // nanosecond fails.
        EXPECT_EQ(std::memcmp(&back, &stamp, sizeof stamp), 0)
            << stamp.year << " " << stamp.hour << ":" << stamp.second << "." << back.fraction;
    }
    // A time a hair before midnight rounds into the next day.
    SQL_TIMESTAMP_STRUCT next;
    ASSERT_TRUE(baseJulianToTimestamp(BaseDateToJulian(2024, 12, 31) + 0.9999999999, &next));
    EXPECT_TRUE(next.year == 2025 && next.month == 1 && next.day == 1 && next.hour == 0);
    EXPECT_FALSE(baseJulianToTimestamp(1e100, &next));
    // next still held 2025 from the call above, so a 0 shows that a refused number also clears the
    // result.
    EXPECT_EQ(next.year, 0);
}

// Reads each text as the kind its row names. A part the target cannot hold may be present if
// nothing is lost: a date accepts 00:00:00 behind it but gives 22008 for 00:00:01. A time ignores
// a date in front of it, yet refuses a fraction of a second. A tenth fraction digit is accepted
// when it is 0.
TEST(BaseDateTime, TextRead) {
    SQL_DATE_STRUCT today = baseToday();
    const struct {
        const char* Text;
        char Kind;  // 'd' date, 't' time, 's' timestamp
        // Empty when the text must be accepted; the expected status is derived from this too.
        const char* State;
        // Left all zero in failing rows, where it is not compared.
        SQL_TIMESTAMP_STRUCT Expected;
    } cases[] = {
        {"2024-02-29", 'd', "", {2024, 2, 29, 0, 0, 0, 0}},
        {"  2024-2-3 ", 'd', "", {2024, 2, 3, 0, 0, 0, 0}},
        {"2024-02-30", 'd', "22007", {}},
        {"2023-02-29", 'd', "22007", {}},
        {"2024-13-01", 'd', "22007", {}},
        {"2024-02-29 00:00:00", 'd', "", {2024, 2, 29, 0, 0, 0, 0}},
        {"2024-02-29 00:00:01", 'd', "22008", {}},
        {"12:30:00", 'd', "22018", {}},
        {"2024/02/29", 'd', "22018", {}},
        {"2024-02-29x", 'd', "22018", {}},
        {"", 'd', "22018", {}},
        {"23:59:59", 't', "", {0, 0, 0, 23, 59, 59, 0}},
        {"25:00:00", 't', "22007", {}},
        {"12:60:00", 't', "22007", {}},
        {"2024-02-29 12:30:15", 't', "", {0, 0, 0, 12, 30, 15, 0}},
        {"2024-02-29 12:30:15.5", 't', "22008", {}},
        {"2024-02-29", 't', "22018", {}},
        {"12:30", 't', "22018", {}},
        {"2024-02-29 12:30:15.123456789", 's', "", {2024, 2, 29, 12, 30, 15, 123456789}},
        {"2024-02-29 12:30:15.5", 's', "", {2024, 2, 29, 12, 30, 15, 500000000}},
        {"2024-02-29 12:30:15.1234567890", 's', "", {2024, 2, 29, 12, 30, 15, 123456789}},
        {"2024-02-29 12:30:15.1234567891", 's', "22008", {}},
        {"2024-02-29", 's', "", {2024, 2, 29, 0, 0, 0, 0}},
        {"12:30:15", 's', "", {today.year, today.month, today.day, 12, 30, 15, 0}},
        {"2024-02-30 12:30:15", 's', "22007", {}},
        {"2024-02-29 12:30:15.", 's', "22018", {}},
        {"2024-02-2912:30:15", 's', "22018", {}},
    };
    for (const auto& c : cases) {
        // Zeroed first, then filled from the date or the time, so that one expected type serves
        // all three readers and the fields a kind lacks compare as 0.
        SQL_TIMESTAMP_STRUCT got{};
        UtStatus status = UTFAILURE;
        size_t length = std::strlen(c.Text);
        if (c.Kind == 'd') {
            SQL_DATE_STRUCT date{};
            status = baseDateFromText(c.Text, length, &date);
            got = {date.year, date.month, date.day, 0, 0, 0, 0};
        } else if (c.Kind == 't') {
            SQL_TIME_STRUCT time{};
            status = baseTimeFromText(c.Text, length, &time);
            got = {0, 0, 0, time.hour, time.minute, time.second, 0};
        } else {
            status = baseTimestampFromText(c.Text, length, &got);
        }
        std::string state = takeState();
        EXPECT_EQ(state, c.State) << c.Text;
        EXPECT_EQ(status, *c.State ? UTFAILURE : UTSUCCESS) << c.Text;
        if (status == UTSUCCESS) {
            EXPECT_EQ(std::memcmp(&got, &c.Expected, sizeof got), 0) << c.Text;
        }
    }
}

// The writers return the length without the terminator. Years are padded to four digits, so 987
// becomes 0987.
TEST(BaseDateTime, TextWritten) {
    char text[BASE_DATETIME_TEXT_MAX];
    EXPECT_EQ(std::string(text, baseDateToText({987, 1, 2}, text)), "0987-01-02");
    EXPECT_EQ(std::string(text, baseTimeToText({7, 5, 9}, text)), "07:05:09");
    EXPECT_EQ(std::string(text, baseTimestampToText({2024, 2, 29, 23, 0, 1, 0}, text)),
              "2024-02-29 23:00:01");
    // The fraction loses its trailing zeros: 120000000 nanoseconds give ".12", 1 gives all nine
    // digits, and 0 gives no point at all.
    EXPECT_EQ(std::string(text, baseTimestampToText({2024, 2, 29, 23, 0, 1, 120000000}, text)),
              "2024-02-29 23:00:01.12");
    EXPECT_EQ(std::string(text, baseTimestampToText({2024, 2, 29, 23, 0, 1, 1}, text)),
              "2024-02-29 23:00:01.000000001");
    // Nonsense fields stay inside the buffer.
    size_t n = baseTimestampToText({-32768, 65535, 65535, 65535, 65535, 65535, 4294967295u}, text);
    // Strictly less, because the terminator needs a place too; the next check confirms that it was
    // written where the length says.
    EXPECT_LT(n, BASE_DATETIME_TEXT_MAX);
    EXPECT_EQ(std::strlen(text), n);
}

}  // namespace
