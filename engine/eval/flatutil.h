// The engine's own conversions between text and dates, timestamps and
// numbers: date literals, CTOD, DTOC, DTOS, TTOC, NUMVAL and default values.
//
// A date is a Julian day number in a double; a timestamp adds the time of
// day as a fraction of a day. The blank date (FLAT_BLANK_DATE, 1e100) splits
// into 0, 0, 0 and writes as blanks.
//
// Date format codes: the last decimal digit orders the fields (1 day, month,
// year; 2 year, month, day; any other month, day, year); a code of 10 or
// more writes four-digit years.
#pragma once

#include "utdefs.h"

// MONLEN[m] - MONLEN[m - 1] + 30 is the number of days of month m (1..12),
// February counted as 29.
extern const U8 MONLEN[13];

// Parses at most length bytes of text as a date or timestamp into *result
// (the blank date when every field is 0). Two-digit years of a date of at
// most 8 bytes (a time after it not counted) below centuryBoundary are of
// the 2000s, the others of the 1900s; a year must lie in 1 to 9999. Fails
// with a syntax error (3938 to 3943) naming what is wrong.
UtStatus flatStringToJulianDays(const U8* text, U32 length, U16 format, U8 separator,
                                U32 centuryBoundary, F64* result);
// The blank date gives 0, 0, 0.
void JulianToYrMoDy(F64 julian, U16* year, U16* month, U16* day);
// Two digits per field (four for a year with a code of 10 or more), the
// separator between them unless it is 0, NUL-terminated; out holds at
// least 11 bytes.
void JulianToString(F64 julian, U16 format, U8 separator, U8* out);
// Mode 1: yyyymmddhhmmss; otherwise mm/dd/yy hh:mm:ss AM (or PM).
// NUL-terminated; out holds at least 21 bytes.
void TimestampToString(F64 timestamp, U16 mode, U8* out);
// A decimal number at the start of text (white space and a sign allowed
// before it, anything after it ignored); 0 when there is none.
F64 flatStringToDouble(const U8* text, U32 length);
