// Conversions of values: from an internal type into the C type an
// application asked for, into its buffer (convertInternalToC); from an
// application's C data into an internal type (convertCToInternal); and
// between internal types (BaseConvertNum for numbers and text,
// BaseConvertDateTime where a date, time or timestamp is on either side).
//
// The conversions are one table of (kind of source, C type) pairs, each
// with its converter; a pair the table does not hold fails with 07006, a
// C type ODBC does not define with HY003. Every converter keeps the ODBC
// rules of the application's buffer: character results are terminated when
// there is room, never written past the capacity, cut only at a character
// boundary (a UTF-8 character for SQL_C_CHAR, a surrogate pair for
// SQL_C_WCHAR) unless the buffer cannot hold the next whole character (then
// it takes the character's first bytes, or the pair's high half, so that
// every piece advances), and returned in successive pieces over repeated calls, each
// piece with 01004 and the length still left (SQL_NO_TOTAL when it is not
// known); numbers that do not fit fail with 22003, dropped fractional digits
// give 01S07 (in a number) or 01004 (in its text).
#pragma once

#include "baseinternaltype.h"
#include "baseoutstring.h"

// Converts length bytes at data, of internalType, into out as cType.
// SQL_C_DEFAULT takes the C type baseDefaultCType gives. scale is the scale
// of a packed decimal (INTERNAL_TYPE_BCD) source; other sources ignore it.
UtStatus convertInternalToC(U16 internalType, const void* data, U32 length, S16 cType,
                            BaseOutString* out, S16 scale = 0);

// Converts an application's value (length bytes at data, of cType; the
// caller has resolved SQL_NTS and fixed-length types to a byte count) into
// internalType at buffer, which holds capacity bytes; *resultLength gets the
// bytes written. precision and scale describe a packed decimal target.
// Character data is UTF-8 (SQL_C_CHAR) or UTF-16 (SQL_C_WCHAR, an unpaired
// surrogate fails with 22018); text targets (STRING, UTF8) take UTF-8, wide
// ones (WCHAR, UCS2) UTF-16, RAW the bytes as given. A result longer than
// capacity fails with 22001, a value of the wrong form with 22018, one out of
// the target's range with 22003. A date or time that names none fails with
// 22007 (22008 when it is written as text); a timestamp that would lose its
// time (into a date) or its fraction (into a time) with 22008. Dropped
// fractional digits are not an error for input values, except into a bit
// (22001). Binary data fills a fixed-size target only with exactly its
// size (22003 otherwise). A pair ODBC does not allow fails with 07006, a C
// type that is none with HY003; SQL_C_DEFAULT takes baseDefaultCType.
UtStatus convertCToInternal(S16 cType, const void* data, U32 length, U16 internalType, void* buffer,
                            U32 capacity, U32* resultLength, S16 precision, S16 scale);

// Converts between internal types: fromLength bytes at from, of fromType,
// into toType at to (toLength bytes of room). precision and scale describe
// the packed decimal side (INTERNAL_TYPE_BCD) of a conversion; *truncated
// (may be null) is set when fractional digits or text were cut (text into
// text is cut to toLength); *resultLength (may be null) gets the bytes
// written. BaseConvertNum takes the integer, decimal, floating and text
// types, and a double into a date, time or timestamp (a Julian day number);
// BaseConvertDateTime every pair with a date, time or timestamp on one side
// and a date, time, timestamp, text or double (a Julian day number) on the
// other. The engine's blank date (the day number 1e100) and the date or
// timestamp record of zeros convert into each other. Failures push one
// diagnostic: 22003 out of range (and text that does not fit beyond a
// fraction), 22018 text that is not a value of the type, 22007 a date or
// time that does not exist, 22008 a day number outside years 1 to 9999,
// 07006 a pair neither takes, HY000 fewer source bytes or less room than a
// fixed-size type has.
UtStatus BaseConvertNum(U16 fromType, const void* from, U32 fromLength, U16 toType, void* to,
                        U32 toLength, S16 precision, S16 scale, bool* truncated,
                        U32* resultLength);
UtStatus BaseConvertDateTime(U16 fromType, const void* from, U32 fromLength, U16 toType, void* to,
                             U32 toLength, S16 precision, S16 scale, bool* truncated,
                             U32* resultLength);

// The C type SQL_C_DEFAULT means for an internal type: the ODBC default C
// type of the SQL type it stands for. Text SQL_C_CHAR, wide text
// SQL_C_WCHAR, bytes SQL_C_BINARY, each integer its own C type, floats
// SQL_C_FLOAT and SQL_C_DOUBLE, decimals SQL_C_CHAR, dates, times and
// timestamps SQL_C_TYPE_DATE, _TIME and _TIMESTAMP, GUIDs SQL_C_GUID;
// SQL_C_DEFAULT itself for a number that is no internal type.
SQLSMALLINT baseDefaultCType(U16 internalType);
