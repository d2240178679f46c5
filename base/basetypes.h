// The facts about ODBC's C and SQL type numbers that binding, fetching,
// parameters, descriptors and conversions share: which numbers are C types
// and how many bytes a value of a fixed-length one takes, which numbers are
// SQL types, which SQL types hold text or bytes, the internal type of the
// same bytes as a C type, and the C type that SQL_C_DEFAULT stands for with
// an SQL type.
//
// Every function answers from the number alone, for any number: one that
// is no type gets a plain "no" (false, 0), never a fault. The ODBC 2 date,
// time and timestamp codes (9, 10, 11, shared by the C and SQL sides) count
// as types, and baseSqlType gives their ODBC 3 forms. The interval types
// have the same numbers on the C and the SQL side.
#pragma once

#include "baseinternaltype.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

// SQL_C_DEFAULT, the intervals and the ODBC 2 date and time codes included.
bool baseIsCType(SQLSMALLINT cType);

// The bytes of a value of a fixed-length C type; 0 for SQL_C_CHAR,
// SQL_C_WCHAR, SQL_C_BINARY and SQL_C_DEFAULT, whose length is given
// elsewhere, and for a number that is no C type.
SQLLEN baseCTypeSize(SQLSMALLINT cType);

// The internal type of the same bytes as a value of cType (UTF-16 text
// INTERNAL_TYPE_WCHAR, a numeric structure the decimal record it converts
// into); false for a C type no value converts from (SQL_C_DEFAULT, the
// intervals) and a number that is no C type.
bool baseCTypeInternalType(SQLSMALLINT cType, U16* internalType);

bool baseIsIntervalType(SQLSMALLINT type);

// The ODBC 3 form of an SQL type (SQL_DATE, SQL_TIME and SQL_TIMESTAMP
// become SQL_TYPE_DATE, SQL_TYPE_TIME and SQL_TYPE_TIMESTAMP, the others
// stay); 0 for a number that is no SQL type.
SQLSMALLINT baseSqlType(SQLSMALLINT sqlType);

// The ODBC 3 form of a type code with every other number left alone, and
// back: the ODBC 2 code of the date, time and timestamp types.
SQLSMALLINT baseOdbc3Type(SQLSMALLINT type);
SQLSMALLINT baseOdbc2Type(SQLSMALLINT conciseType);

// The character types (narrow and wide) and the binary types.
bool baseIsCharacterOrBinarySqlType(SQLSMALLINT sqlType);
bool baseIsWideSqlType(SQLSMALLINT sqlType);

// The C type SQL_C_DEFAULT stands for with a value of that SQL type (an
// ODBC 3 code): SQL_C_CHAR for the narrow characters, decimals and
// numerics and for any type that has no closer C type.
SQLSMALLINT baseDefaultCTypeOfSqlType(SQLSMALLINT sqlType);
