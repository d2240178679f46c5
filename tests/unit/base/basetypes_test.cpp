// The type facts the binding, parameter and descriptor code share: each
// number answers the same wherever it is asked.
#include "basetypes.h"

#include <gtest/gtest.h>

namespace {

// Size is in bytes; 0 stands for a C type without a fixed size, where the length depends on the
// caller's buffer.
struct CTypeCase {
    SQLSMALLINT Type;
    SQLLEN Size;
};

TEST(BaseTypes, CTypesAndTheirSizes) {
    const CTypeCase cases[] = {
        {SQL_C_CHAR, 0},
        {SQL_C_WCHAR, 0},
        {SQL_C_BINARY, 0},
        {SQL_C_DEFAULT, 0},
        {SQL_C_BIT, 1},
        {SQL_C_TINYINT, 1},
        {SQL_C_UTINYINT, 1},
        {SQL_C_SHORT, 2},
        {SQL_C_USHORT, 2},
        {SQL_C_LONG, 4},
        {SQL_C_ULONG, 4},
        {SQL_C_SBIGINT, 8},
        {SQL_C_UBIGINT, 8},
        {SQL_C_FLOAT, sizeof(SQLREAL)},
        {SQL_C_DOUBLE, sizeof(SQLDOUBLE)},
        {SQL_C_NUMERIC, sizeof(SQL_NUMERIC_STRUCT)},
        {SQL_C_DATE, sizeof(SQL_DATE_STRUCT)},
        {SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT)},
        {SQL_C_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
        {SQL_C_GUID, sizeof(SQLGUID)},
        {SQL_C_INTERVAL_DAY_TO_SECOND, sizeof(SQL_INTERVAL_STRUCT)},
    };
    for (const CTypeCase& c : cases) {
        SCOPED_TRACE(c.Type);
        EXPECT_TRUE(baseIsCType(c.Type));
        EXPECT_EQ(baseCTypeSize(c.Type), c.Size);
    }
    // Values that lie near or among the C type codes without being one, the last just past the
    // highest interval type. Their size is 0 as well, so a size of 0 alone does not tell a wrong
    // type from a character or binary one: baseIsCType has to be asked.
    for (SQLSMALLINT notC : {SQLSMALLINT(0), SQLSMALLINT(SQL_VARCHAR), SQLSMALLINT(SQL_ARD_TYPE),
                             SQLSMALLINT(SQL_C_INTERVAL_MINUTE_TO_SECOND + 1)}) {
        SCOPED_TRACE(notC);
        EXPECT_FALSE(baseIsCType(notC));
        EXPECT_EQ(baseCTypeSize(notC), 0);
    }
}

struct SqlTypeCase {
    SQLSMALLINT Type;
    SQLSMALLINT Odbc3;          // baseSqlType: 0 for no SQL type
    SQLSMALLINT DefaultCType;   // of the ODBC 3 form
};

TEST(BaseTypes, SqlTypesTheirOdbc3FormAndDefaultCType) {
    // The ODBC 2 codes for date, time and timestamp map to their ODBC 3 codes, while the other SQL
    // types map to themselves. SQL_FLOAT is double precision and defaults to SQL_C_DOUBLE; only
    // SQL_REAL defaults to SQL_C_FLOAT. SQL_DECIMAL defaults to text.
    const SqlTypeCase cases[] = {
        {SQL_CHAR, SQL_CHAR, SQL_C_CHAR},
        {SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, SQL_C_WCHAR},
        {SQL_DECIMAL, SQL_DECIMAL, SQL_C_CHAR},
        {SQL_TINYINT, SQL_TINYINT, SQL_C_STINYINT},
        {SQL_BIGINT, SQL_BIGINT, SQL_C_SBIGINT},
        {SQL_REAL, SQL_REAL, SQL_C_FLOAT},
        {SQL_FLOAT, SQL_FLOAT, SQL_C_DOUBLE},
        {SQL_VARBINARY, SQL_VARBINARY, SQL_C_BINARY},
        {SQL_DATE, SQL_TYPE_DATE, SQL_C_TYPE_DATE},
        {SQL_TIME, SQL_TYPE_TIME, SQL_C_TYPE_TIME},
        {SQL_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
        {SQL_GUID, SQL_GUID, SQL_C_GUID},
        {SQL_INTERVAL_YEAR, SQL_INTERVAL_YEAR, SQL_C_CHAR},
        {0, 0, SQL_C_CHAR},
        {SQL_C_DEFAULT, 0, SQL_C_CHAR},
    };
    for (const SqlTypeCase& c : cases) {
        SCOPED_TRACE(c.Type);
        EXPECT_EQ(baseSqlType(c.Type), c.Odbc3);
        // The type goes through baseOdbc3Type first, as the default is defined on the ODBC 3 form.
        // Values that are no SQL type still get an answer, SQL_C_CHAR, so this call cannot serve
        // to validate a type.
        EXPECT_EQ(baseDefaultCTypeOfSqlType(baseOdbc3Type(c.Type)), c.DefaultCType);
    }
}

TEST(BaseTypes, CharacterBinaryAndWideSqlTypes) {
    for (SQLSMALLINT type : {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_BINARY, SQL_VARBINARY,
                             SQL_LONGVARBINARY}) {
        EXPECT_TRUE(baseIsCharacterOrBinarySqlType(type)) << type;
        EXPECT_FALSE(baseIsWideSqlType(type)) << type;
    }
    // Wide types are a subset: both questions answer yes for them, so code that treats them apart
    // must ask for wide first.
    for (SQLSMALLINT type : {SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR}) {
        EXPECT_TRUE(baseIsCharacterOrBinarySqlType(type)) << type;
        EXPECT_TRUE(baseIsWideSqlType(type)) << type;
    }
    for (int type : {SQL_DECIMAL, SQL_INTEGER, SQL_TYPE_DATE, SQL_GUID, 0})
        EXPECT_FALSE(baseIsCharacterOrBinarySqlType(SQLSMALLINT(type))) << type;
}

}  // namespace
