// Dates, times and timestamps: Julian day numbers, validation of the ODBC
// date, time and timestamp records, and their text forms.
//
// Julian day numbers are those of the proleptic Gregorian calendar (the day
// 2000-01-01 is 2451545); they round-trip every date from year 1 to 9999.
// A timestamp as a number is its day number plus the time of day as a
// fraction of a day (seconds / 86400.0).
#pragma once

#include "utobject.h"

#include <sqltypes.h>

F64 BaseDateToJulian(S16 year, U16 month, U16 day);
// The date of a day number, truncated toward zero to a whole day; a number
// outside years 1 to 9999 (the engine's null date 1e100 among them) gives
// 0, 0, 0.
void BaseJulianToDate(F64 julian, S16* year, U16* month, U16* day);

// A timestamp as a day number with the time of day as its fraction; and
// back, the time rounded to the millisecond (finer digits of a day number
// are noise). A number outside years 1 to 9999, or no number, gives false
// and a zero record.
F64 baseTimestampToJulian(const SQL_TIMESTAMP_STRUCT& stamp);
bool baseJulianToTimestamp(F64 julian, SQL_TIMESTAMP_STRUCT* stamp);

// Today's date by the local clock.
SQL_DATE_STRUCT baseToday();

bool baseIsValidDate(const SQL_DATE_STRUCT& date);
// The time of day: hour below 24, minute and second below 60.
bool baseIsValidTime(const SQL_TIME_STRUCT& time);
// A valid date and time, with a fraction below one second (in nanoseconds).
bool baseIsValidTimestamp(const SQL_TIMESTAMP_STRUCT& stamp);

// Reads the ODBC text forms, with blanks around them allowed:
// yyyy-mm-dd, hh:mm:ss, and yyyy-mm-dd hh:mm:ss[.f...] (nine fractional
// digits count). A timestamp is also read from a bare date (midnight) or a
// bare time (today); a date from a timestamp whose time is midnight, a time
// from a timestamp without a fraction. Text of another shape fails with
// 22018; a well-formed text naming no real date or time (2024-02-30,
// 25:00:00) with 22007; a timestamp that would lose its time (into a date),
// its fraction (into a time) or nonzero digits past the ninth with 22008.
UtStatus baseDateFromText(const char* text, size_t length, SQL_DATE_STRUCT* out);
UtStatus baseTimeFromText(const char* text, size_t length, SQL_TIME_STRUCT* out);
UtStatus baseTimestampFromText(const char* text, size_t length, SQL_TIMESTAMP_STRUCT* out);

// The same forms written back; a timestamp writes its fraction with as many
// digits as it needs (none for a whole second). Each returns the length and
// terminates the text; the buffer must hold BASE_DATETIME_TEXT_MAX bytes.
constexpr size_t BASE_DATETIME_TEXT_MAX = 32;
size_t baseDateToText(const SQL_DATE_STRUCT& date, char* text);
size_t baseTimeToText(const SQL_TIME_STRUCT& time, char* text);
size_t baseTimestampToText(const SQL_TIMESTAMP_STRUCT& stamp, char* text);
