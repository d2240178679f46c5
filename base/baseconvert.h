// Conversion of a value of an internal type into the C type an application
// asked for, into its buffer (BaseOutString).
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
// SQL_C_DEFAULT takes the C type baseDefaultCType gives.
UtStatus convertInternalToC(U16 internalType, const void* data, U32 length, S16 cType,
                            BaseOutString* out);

// The C type SQL_C_DEFAULT means for an internal type: text SQL_C_CHAR,
// bytes SQL_C_BINARY, each integer its own C type, floats SQL_C_FLOAT and
// SQL_C_DOUBLE; SQL_C_DEFAULT itself for a type without one yet.
SQLSMALLINT baseDefaultCType(U16 internalType);
