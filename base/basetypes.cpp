/*
 * Classifies ODBC type numbers by switch tables that hold no state and call nothing outside this
 * code. The C side rests on one table of sizes, which answers both whether a number is a C type
 * and how many bytes its value takes, with a second table giving the internal type. The SQL side
 * normalises codes between their ODBC 2 and ODBC 3 forms and picks a default C type. Intervals are
 * recognised by range in one shared test, which both sides use as their fallback. A new type
 * therefore has to be added to each table that should know it.
 */
#include "basetypes.h"

namespace {

// Kept apart from 0, which is a valid answer for the C types of variable length.
constexpr SQLLEN NOT_A_C_TYPE = -1;

// The single source for baseIsCType and baseCTypeSize. A case missing here makes the number an
// unknown C type for the first and gives size 0 from the second.
SQLLEN cTypeBytes(SQLSMALLINT cType) {
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
    case SQL_C_DEFAULT:
        return 0;
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_TINYINT:
        return 1;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SHORT:
        return 2;
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_LONG:
        return 4;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return 8;
    case SQL_C_FLOAT:
        return sizeof(SQLREAL);
    case SQL_C_DOUBLE:
        return sizeof(SQLDOUBLE);
    case SQL_C_NUMERIC:
        return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_GUID:
        return sizeof(SQLGUID);
    default:
        // Reached by the interval codes as well as by unknown numbers; every interval type uses
        // the same structure, so one size serves them all.
        return baseIsIntervalType(cType) ? SQLLEN(sizeof(SQL_INTERVAL_STRUCT)) : NOT_A_C_TYPE;
    }
}

}  // namespace

bool baseIsCType(SQLSMALLINT cType) { return cTypeBytes(cType) != NOT_A_C_TYPE; }

SQLLEN baseCTypeSize(SQLSMALLINT cType) {
    const SQLLEN bytes = cTypeBytes(cType);
    // Hides the marker from callers, who thus cannot tell an unknown number from a variable-length
    // type by size alone; baseIsCType makes that distinction.
    return bytes == NOT_A_C_TYPE ? 0 : bytes;
}

// Writes *internalType only when it returns true, so a caller must test the result before using
// it. The codes without a stated sign, such as SQL_C_LONG, share the signed internal type with
// SQL_C_SLONG.
bool baseCTypeInternalType(SQLSMALLINT cType, U16* internalType) {
    switch (cType) {
    case SQL_C_CHAR: *internalType = INTERNAL_TYPE_STRING; return true;
    case SQL_C_WCHAR: *internalType = INTERNAL_TYPE_WCHAR; return true;
    case SQL_C_BINARY: *internalType = INTERNAL_TYPE_RAW; return true;
    case SQL_C_BIT: *internalType = INTERNAL_TYPE_BIT1; return true;
    case SQL_C_STINYINT:
    case SQL_C_TINYINT: *internalType = INTERNAL_TYPE_S8; return true;
    case SQL_C_UTINYINT: *internalType = INTERNAL_TYPE_U8; return true;
    case SQL_C_SSHORT:
    case SQL_C_SHORT: *internalType = INTERNAL_TYPE_S16; return true;
    case SQL_C_USHORT: *internalType = INTERNAL_TYPE_U16; return true;
    case SQL_C_SLONG:
    case SQL_C_LONG: *internalType = INTERNAL_TYPE_S32; return true;
    case SQL_C_ULONG: *internalType = INTERNAL_TYPE_U32; return true;
    case SQL_C_SBIGINT: *internalType = INTERNAL_TYPE_S64; return true;
    case SQL_C_UBIGINT: *internalType = INTERNAL_TYPE_U64; return true;
    case SQL_C_FLOAT: *internalType = INTERNAL_TYPE_F32; return true;
    case SQL_C_DOUBLE: *internalType = INTERNAL_TYPE_F64; return true;
    case SQL_C_NUMERIC: *internalType = INTERNAL_TYPE_DECSTRUCT; return true;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: *internalType = INTERNAL_TYPE_DATE; return true;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: *internalType = INTERNAL_TYPE_TIME; return true;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: *internalType = INTERNAL_TYPE_TIMESTAMP; return true;
    case SQL_C_GUID: *internalType = INTERNAL_TYPE_GUID; return true;
    default: return false;
    }
}

bool baseIsIntervalType(SQLSMALLINT type) {
    // Works because ODBC numbers the interval types consecutively, from 101 for SQL_INTERVAL_YEAR
    // to 113 for SQL_INTERVAL_MINUTE_TO_SECOND.
    return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND;
}

// Maps 9, 10 and 11 to 91, 92 and 93. It does not validate: an unknown number comes back
// unchanged, so use baseSqlType where that must be refused. Applying it twice gives the same
// result as once.
SQLSMALLINT baseOdbc3Type(SQLSMALLINT type) {
    switch (type) {
    case SQL_DATE:
        return SQL_TYPE_DATE;
    case SQL_TIME:
        return SQL_TYPE_TIME;
    case SQL_TIMESTAMP:
        return SQL_TYPE_TIMESTAMP;
    default:
        return type;
    }
}

// The inverse of baseOdbc3Type for the date, time and timestamp codes. A code already in ODBC 2
// form passes through unchanged.
SQLSMALLINT baseOdbc2Type(SQLSMALLINT conciseType) {
    switch (conciseType) {
    case SQL_TYPE_DATE:
        return SQL_DATE;
    case SQL_TYPE_TIME:
        return SQL_TIME;
    case SQL_TYPE_TIMESTAMP:
        return SQL_TIMESTAMP;
    default:
        return conciseType;
    }
}

// Validates and normalises in one step, so the result can serve as a truth value or as the type to
// work with: SQL_DATE gives SQL_TYPE_DATE, SQL_VARCHAR gives itself and an unknown number gives 0.
SQLSMALLINT baseSqlType(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
        return baseOdbc3Type(sqlType);
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_GUID:
        return sqlType;
    default:
        // SQL_ALL_TYPES is 0 and ends up here too, so a caller that accepts it has to test for it
        // separately, as BaseStatement::apiGetTypeInfo does.
        return baseIsIntervalType(sqlType) ? sqlType : 0;
    }
}

bool baseIsWideSqlType(SQLSMALLINT sqlType) {
    return sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
}

bool baseIsCharacterOrBinarySqlType(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return true;
    default:
        // The wide types are left to baseIsWideSqlType, so their list is kept in one place for
        // both functions.
        return baseIsWideSqlType(sqlType);
    }
}

// Expects the ODBC 3 code, such as baseSqlType returns. SQL_DATE itself has no case and would fall
// through to SQL_C_CHAR instead of SQL_C_TYPE_DATE.
SQLSMALLINT baseDefaultCTypeOfSqlType(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return SQL_C_WCHAR;
    case SQL_BIT:
        return SQL_C_BIT;
    case SQL_TINYINT:
        return SQL_C_STINYINT;
    case SQL_SMALLINT:
        return SQL_C_SSHORT;
    case SQL_INTEGER:
        return SQL_C_SLONG;
    case SQL_BIGINT:
        return SQL_C_SBIGINT;
    case SQL_REAL:
        return SQL_C_FLOAT;
    // In ODBC, SQL_FLOAT is a double-precision type like SQL_DOUBLE; only SQL_REAL matches the
    // four-byte SQL_C_FLOAT, despite the similar names.
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return SQL_C_DOUBLE;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return SQL_C_BINARY;
    case SQL_TYPE_DATE:
        return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
        return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
        return SQL_C_TYPE_TIMESTAMP;
    case SQL_GUID:
        return SQL_C_GUID;
    default:
        // Besides the narrow character types, SQL_DECIMAL and SQL_NUMERIC, this takes in the
        // intervals and SQL type numbers that are unknown, so the function has no failure value.
        return SQL_C_CHAR;
    }
}
