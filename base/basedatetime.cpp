/*
 * Converts dates and times between the ODBC records, text and Julian day numbers. Text goes
 * through one parser that checks only its shape and fills a Parsed; the FromText functions then
 * check that the fields name a real date or time, and after that whether the target would lose
 * something, so the failure state tells which step refused the text. Day numbers go through a pair
 * of inverse civil-day functions that count from 1970-01-01, with a constant offset to the Julian
 * count. Nothing is kept between calls, and the local clock is read just to complete a bare time
 * into a timestamp.
 */
#include "basedatetime.h"

#include "basediag.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// The day number of 1970-01-01: the civil-day arithmetic below counts from it.
constexpr S64 UNIX_EPOCH_JULIAN = 2440588;
constexpr S64 FIRST_JULIAN = 1721426;  // 0001-01-01
// Range checks compare with LAST_JULIAN + 1, exclusive, so that a time of day on the last date is
// still accepted.
constexpr S64 LAST_JULIAN = 5373484;   // 9999-12-31

constexpr F64 SECONDS_PER_DAY = 86400.0;

// The length snprintf reports, within the BASE_DATETIME_TEXT_MAX bytes it
// was given.
size_t written(int n) { return size_t(std::clamp<int>(n, 0, int(BASE_DATETIME_TEXT_MAX) - 1)); }

bool isLeapYear(S32 year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// month must already be 1 to 12, because it indexes the table; baseIsValidDate tests it first and
// relies on && to stop there.
U16 daysInMonth(S32 year, U16 month) {
    static const U8 DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date: the era arithmetic
// (400-year cycles starting in March) keeps it exact for any year.
S64 daysFromCivil(S64 year, S64 month, S64 day) {
    // January and February count as months of the previous year, which puts the leap day at the
    // very end of a year.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are moved down by 399 first to get the
    // floor.
    S64 era = (year >= 0 ? year : year - 399) / 400;
    S64 yearOfEra = year - era * 400;
    // Months are numbered from March as 0, and (153 * m + 2) / 5 gives the days before month m.
    // For 2000-01-01 the year is 1999 and m is 10, so dayOfYear is 306, dayOfEra 146037, and the
    // result 4 * 146097 + 146037 - 719468 = 10957.
    S64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    S64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of daysFromCivil. The year is narrowed to S16, so callers check the day number's
// range before the call.
void civilFromDays(S64 days, S16* year, U16* month, U16* day) {
    days += 719468;
    S64 era = (days >= 0 ? days : days - 146096) / 146097;
    S64 dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives the whole years. For
    // dayOfEra 146037 that is (146037 - 100 + 3 - 0) / 365 = 399.
    S64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    S64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the 153-days-in-five-months formula: day 306 gives month 10 counted from March,
    // which is January, and the year then goes up by one again.
    S64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = U16(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    *month = U16(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    *year = S16(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

// A reader over the text of a date or time: fields of digits and the
// characters between them.
struct Reader {
    const char* Text;
    size_t Length;
    size_t At = 0;

    bool atEnd() const { return At == Length; }
    // The end of the text reads as '\0', which is neither a digit nor a separator, so the field
    // readers stop there without a length check of their own.
    char peek() const { return At < Length ? Text[At] : '\0'; }
    void skipBlanks() {
        while (At < Length && (Text[At] == ' ' || Text[At] == '\t'))
            ++At;
    }
    bool take(char c) {
        if (peek() != c)
            return false;
        ++At;
        return true;
    }
    // From minDigits to maxDigits decimal digits.
    bool number(U32 minDigits, U32 maxDigits, U32* value) {
        U32 digits = 0;
        *value = 0;
        // Stops after maxDigits and leaves further digits unread, so a five-digit year fails at
        // the '-' expected next. Digits read before a failure stay consumed; a caller that wants
        // to try another form must reset At.
        while (digits < maxDigits && peek() >= '0' && peek() <= '9') {
            *value = *value * 10 + U32(Text[At++] - '0');
            ++digits;
        }
        return digits >= minDigits;
    }
};

// Checks the shape only: 2024-1-5 is read, and so is month 99, which the validation after parsing
// refuses. The digit limits keep the values within the record's fields.
bool readDate(Reader* r, SQL_DATE_STRUCT* date) {
    U32 year = 0;
    U32 month = 0;
    U32 day = 0;
    if (!r->number(1, 4, &year) || !r->take('-') || !r->number(1, 2, &month) || !r->take('-') ||
        !r->number(1, 2, &day))
        return false;
    *date = {SQLSMALLINT(year), SQLUSMALLINT(month), SQLUSMALLINT(day)};
    return true;
}

// hh:mm:ss and, when fraction is given, an optional .f... of which the
// first nine digits count; *extraDigits tells whether a nonzero digit
// followed them.
bool readTime(Reader* r, SQL_TIME_STRUCT* time, SQLUINTEGER* fraction, bool* extraDigits) {
    U32 hour = 0;
    U32 minute = 0;
    U32 second = 0;
    if (!r->number(1, 2, &hour) || !r->take(':') || !r->number(1, 2, &minute) || !r->take(':') ||
        !r->number(1, 2, &second))
        return false;
    *time = {SQLUSMALLINT(hour), SQLUSMALLINT(minute), SQLUSMALLINT(second)};
    // Without a fraction pointer a '.' is left unread, and the caller's end-of-text check then
    // refuses it.
    if (!fraction || !r->take('.'))
        return true;
    U32 digits = 0;
    U32 nanoseconds = 0;
    bool extra = false;
    while (r->peek() >= '0' && r->peek() <= '9') {
        U32 digit = U32(r->Text[r->At++] - '0');
        if (digits < 9)
            nanoseconds = nanoseconds * 10 + digit;
        else
            extra = extra || digit != 0;
        ++digits;
    }
    // A point must be followed by at least one digit.
    if (digits == 0)
        return false;
    // Scales a short fraction to nanoseconds: .5 is read as 5 and becomes 500000000.
    for (; digits < 9; ++digits)
        nanoseconds *= 10;
    *fraction = nanoseconds;
    *extraDigits = extra;
    return true;
}

// What a text holds: a date, a time, or both.
struct Parsed {
    bool HasDate = false;
    bool HasTime = false;
    bool ExtraFraction = false;  // nonzero digits past nanoseconds
    SQL_TIMESTAMP_STRUCT Stamp{};
};

// Reads "date", "time" or "date time[.fraction]" with blanks around.
UtStatus parseDateTime(const char* text, size_t length, Parsed* parsed) {
    Reader r{text, length};
    r.skipBlanks();
    // readDate may consume digits before it fails (the 12 of 12:30:00), so the time is read again
    // from here.
    size_t start = r.At;
    SQL_DATE_STRUCT date{};
    SQL_TIME_STRUCT time{};
    SQLUINTEGER fraction = 0;
    if (readDate(&r, &date)) {
        parsed->HasDate = true;
        size_t afterDate = r.At;
        r.skipBlanks();
        // A time needs at least one blank after the date. Blanks followed by the end of the text
        // leave a bare date, with HasTime false and a zero time.
        if (r.At > afterDate && !r.atEnd()) {
            if (!readTime(&r, &time, &fraction, &parsed->ExtraFraction))
                return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
            parsed->HasTime = true;
        }
    } else {
        r.At = start;
        if (!readTime(&r, &time, nullptr, nullptr))
            return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
        parsed->HasTime = true;
    }
    r.skipBlanks();
    if (!r.atEnd())
        return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
    parsed->Stamp = {date.year, date.month, date.day, time.hour, time.minute, time.second, fraction};
    return UTSUCCESS;
}

SQL_DATE_STRUCT datePart(const SQL_TIMESTAMP_STRUCT& stamp) {
    return {stamp.year, stamp.month, stamp.day};
}

SQL_TIME_STRUCT timePart(const SQL_TIMESTAMP_STRUCT& stamp) {
    return {stamp.hour, stamp.minute, stamp.second};
}

}  // namespace

F64 BaseDateToJulian(S16 year, U16 month, U16 day) {
    return F64(daysFromCivil(year, month, day) + UNIX_EPOCH_JULIAN);
}

void BaseJulianToDate(F64 julian, S16* year, U16* month, U16* day) {
    *year = 0;
    *month = 0;
    *day = 0;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(julian >= F64(FIRST_JULIAN) && julian < F64(LAST_JULIAN + 1)))
        return;
    civilFromDays(S64(std::trunc(julian)) - UNIX_EPOCH_JULIAN, year, month, day);
}

bool baseIsValidDate(const SQL_DATE_STRUCT& date) {
    return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
           date.day >= 1 && date.day <= daysInMonth(date.year, date.month);
}

bool baseIsValidTime(const SQL_TIME_STRUCT& time) {
    return time.hour < 24 && time.minute < 60 && time.second < 60;
}

bool baseIsValidTimestamp(const SQL_TIMESTAMP_STRUCT& stamp) {
    return baseIsValidDate(datePart(stamp)) && baseIsValidTime(timePart(stamp)) &&
           stamp.fraction < 1000000000;
}

UtStatus baseDateFromText(const char* text, size_t length, SQL_DATE_STRUCT* out) {
    Parsed parsed;
    if (parseDateTime(text, length, &parsed) != UTSUCCESS)
        return UTFAILURE;
    if (!parsed.HasDate)
        return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
    // Validity comes before the loss check below, so an impossible time such as 25:00:00 is
    // reported as a bad format, not as a lost time. A bare date passes with its zero time.
    if (!baseIsValidTimestamp(parsed.Stamp))
        return baseFailStatus(BASE_STATE_BAD_DATETIME_FORMAT);
    const SQL_TIMESTAMP_STRUCT& s = parsed.Stamp;
    if (s.hour || s.minute || s.second || s.fraction || parsed.ExtraFraction)
        return baseFailStatus(BASE_STATE_DATETIME_OVERFLOW);
    *out = datePart(s);
    return UTSUCCESS;
}

UtStatus baseTimeFromText(const char* text, size_t length, SQL_TIME_STRUCT* out) {
    Parsed parsed;
    if (parseDateTime(text, length, &parsed) != UTSUCCESS)
        return UTFAILURE;
    if (!parsed.HasTime)
        return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
    const SQL_TIMESTAMP_STRUCT& s = parsed.Stamp;
    // A bare time leaves the date at zero, which would never validate, so only the time part is
    // checked then.
    bool valid = parsed.HasDate ? baseIsValidTimestamp(s) : baseIsValidTime(timePart(s));
    if (!valid)
        return baseFailStatus(BASE_STATE_BAD_DATETIME_FORMAT);
    if (s.fraction || parsed.ExtraFraction)
        return baseFailStatus(BASE_STATE_DATETIME_OVERFLOW);
    *out = timePart(s);
    return UTSUCCESS;
}

UtStatus baseTimestampFromText(const char* text, size_t length, SQL_TIMESTAMP_STRUCT* out) {
    Parsed parsed;
    if (parseDateTime(text, length, &parsed) != UTSUCCESS)
        return UTFAILURE;
    SQL_TIMESTAMP_STRUCT stamp = parsed.Stamp;
    if (!parsed.HasDate) {
        // Checked before today's date is filled in; the full check below then covers both cases.
        if (!baseIsValidTime(timePart(stamp)))
            return baseFailStatus(BASE_STATE_BAD_DATETIME_FORMAT);
        SQL_DATE_STRUCT today = baseToday();
        stamp.year = today.year;
        stamp.month = today.month;
        stamp.day = today.day;
    }
    if (!baseIsValidTimestamp(stamp))
        return baseFailStatus(BASE_STATE_BAD_DATETIME_FORMAT);
    if (parsed.ExtraFraction)
        return baseFailStatus(BASE_STATE_DATETIME_OVERFLOW);
    *out = stamp;
    return UTSUCCESS;
}

size_t baseDateToText(const SQL_DATE_STRUCT& date, char* text) {
    return written(std::snprintf(text, BASE_DATETIME_TEXT_MAX, "%04d-%02u-%02u", int(date.year),
                                 unsigned(date.month), unsigned(date.day)));
}

size_t baseTimeToText(const SQL_TIME_STRUCT& time, char* text) {
    return written(std::snprintf(text, BASE_DATETIME_TEXT_MAX, "%02u:%02u:%02u",
                                 unsigned(time.hour), unsigned(time.minute),
                                 unsigned(time.second)));
}

size_t baseTimestampToText(const SQL_TIMESTAMP_STRUCT& stamp, char* text) {
    size_t n = written(std::snprintf(text, BASE_DATETIME_TEXT_MAX, "%04d-%02u-%02u %02u:%02u:%02u",
                                     int(stamp.year), unsigned(stamp.month), unsigned(stamp.day),
                                     unsigned(stamp.hour), unsigned(stamp.minute),
                                     unsigned(stamp.second)));
    // For a nonzero fraction the digits are padded to nine and trailing zeros cut: 120000000 is
    // written as .12.
    if (stamp.fraction == 0)
        return n;
    // Nine digits of nanoseconds without their trailing zeros.
    char digits[16];
    int width = std::snprintf(digits, sizeof digits, "%09u", unsigned(stamp.fraction % 1000000000));
    while (width > 1 && digits[width - 1] == '0')
        --width;
    // Keeps a byte for the terminator; when the fraction would not fit, the text stays as it is
    // without one.
    if (n + 1 + size_t(width) >= BASE_DATETIME_TEXT_MAX)
        return n;
    text[n++] = '.';
    for (int k = 0; k < width; ++k)
        text[n++] = digits[k];
    text[n] = '\0';
    return n;
}

SQL_DATE_STRUCT baseToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0.
    localtime_r(&now, &local);
    return {SQLSMALLINT(local.tm_year + 1900), SQLUSMALLINT(local.tm_mon + 1),
            SQLUSMALLINT(local.tm_mday)};
}

F64 baseTimestampToJulian(const SQL_TIMESTAMP_STRUCT& stamp) {
    // Noon gives 43200 seconds, half a day, so 2000-01-01 12:00:00 becomes 2451545.5. The record
    // is not validated here.
    F64 seconds = stamp.hour * 3600.0 + stamp.minute * 60.0 + stamp.second + stamp.fraction / 1e9;
    return BaseDateToJulian(stamp.year, stamp.month, stamp.day) + seconds / SECONDS_PER_DAY;
}

bool baseJulianToTimestamp(F64 julian, SQL_TIMESTAMP_STRUCT* stamp) {
    *stamp = {};
    // NaN fails this test as well, and the record stays zero.
    if (!(julian >= F64(FIRST_JULIAN) && julian < F64(LAST_JULIAN + 1)))
        return false;
    F64 day = std::floor(julian);
    // The time of day to the millisecond: a day number of this size keeps
    // its fraction to some microseconds, so finer digits would be noise.
    S64 milliseconds = S64(std::llround((julian - day) * SECONDS_PER_DAY * 1000.0));
    S64 dayNumber = S64(day);
    // Rounding can reach a full day: 23:59:59.9996 rounds to 86400000 ms and becomes midnight of
    // the next day. Past the last day there is no such date, so the call fails with the record
    // still zero.
    if (milliseconds >= S64(SECONDS_PER_DAY) * 1000) {
        milliseconds -= S64(SECONDS_PER_DAY) * 1000;
        if (++dayNumber > LAST_JULIAN)
            return false;
    }
    S16 year = 0;
    U16 month = 0;
    U16 dayOfMonth = 0;
    civilFromDays(dayNumber - UNIX_EPOCH_JULIAN, &year, &month, &dayOfMonth);
    // For example, 45296789 ms is 45296 seconds, giving 12:34:56, and the remaining 789 ms become
    // 789000000 nanoseconds.
    S64 seconds = milliseconds / 1000;
    *stamp = {year,
              month,
              dayOfMonth,
              SQLUSMALLINT(seconds / 3600),
              SQLUSMALLINT(seconds / 60 % 60),
              SQLUSMALLINT(seconds % 60),
              SQLUINTEGER(milliseconds % 1000 * 1000000)};
    return true;
}
