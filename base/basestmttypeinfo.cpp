// SQLGetTypeInfo: the connection's type-information rows as a result set.
#include "basestmt.h"

#include "api/apicall.h"

#include "baseconn.h"
#include "baseenv.h"
#include "basememresult.h"
#include "basetypes.h"

#include <algorithm>
#include <vector>

namespace {

// The size the result declares for its text columns; the number columns declare 0 instead.
constexpr SQLULEN NAME_SIZE = 128;

// Turns the table's marker for "does not apply" into an SQL NULL. Since the marker is -1, a field
// read through here cannot report a real -1. Fields passed to BaseMemValue::number directly skip
// this test.
BaseMemValue optional(S32 number) {
    return number == BASE_TYPEINFO_NULL ? BaseMemValue::null() : BaseMemValue::number(number);
}

// Builds the column headings. An ODBC 2 application sees different names for the third, eleventh
// and twelfth columns, but the positions and types stay the same. The order is a contract with
// typeInfoRow, whose cells carry no names and are matched by position.
std::vector<BaseMemColumn> typeInfoColumns(bool odbc2) {
    return {
        {"TYPE_NAME", SQL_VARCHAR, NAME_SIZE, SQL_NO_NULLS},
        {"DATA_TYPE", SQL_SMALLINT, 0, SQL_NO_NULLS},
        {odbc2 ? "PRECISION" : "COLUMN_SIZE", SQL_INTEGER, 0, SQL_NULLABLE},
        {"LITERAL_PREFIX", SQL_VARCHAR, NAME_SIZE, SQL_NULLABLE},
        {"LITERAL_SUFFIX", SQL_VARCHAR, NAME_SIZE, SQL_NULLABLE},
        {"CREATE_PARAMS", SQL_VARCHAR, NAME_SIZE, SQL_NULLABLE},
        {"NULLABLE", SQL_SMALLINT, 0, SQL_NO_NULLS},
        {"CASE_SENSITIVE", SQL_SMALLINT, 0, SQL_NO_NULLS},
        {"SEARCHABLE", SQL_SMALLINT, 0, SQL_NO_NULLS},
        {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT, 0, SQL_NULLABLE},
        {odbc2 ? "MONEY" : "FIXED_PREC_SCALE", SQL_SMALLINT, 0, SQL_NO_NULLS},
        {odbc2 ? "AUTO_INCREMENT" : "AUTO_UNIQUE_VALUE", SQL_SMALLINT, 0, SQL_NULLABLE},
        {"LOCAL_TYPE_NAME", SQL_VARCHAR, NAME_SIZE, SQL_NULLABLE},
        {"MINIMUM_SCALE", SQL_SMALLINT, 0, SQL_NULLABLE},
        {"MAXIMUM_SCALE", SQL_SMALLINT, 0, SQL_NULLABLE},
        {"SQL_DATA_TYPE", SQL_SMALLINT, 0, SQL_NO_NULLS},
        {"SQL_DATETIME_SUB", SQL_SMALLINT, 0, SQL_NULLABLE},
        {"NUM_PREC_RADIX", SQL_INTEGER, 0, SQL_NULLABLE},
        {"INTERVAL_PRECISION", SQL_SMALLINT, 0, SQL_NULLABLE},
    };
}

// Builds the 19 cells of one row in the order of typeInfoColumns, so a column added or moved there
// must be added or moved here too. Only DATA_TYPE depends on odbc2: a date row holding
// SQL_TYPE_DATE reports SQL_DATE to an ODBC 2 application. CreateParamsID has no column and is
// left out.
std::vector<BaseMemValue> typeInfoRow(const BaseTypeInfo& row, bool odbc2) {
    return {
        BaseMemValue::text(row.TypeName),
        BaseMemValue::number(odbc2 ? baseOdbc2Type(row.SqlType) : row.SqlType),
        optional(row.Precision),
        BaseMemValue::text(row.LiteralPrefix),
        BaseMemValue::text(row.LiteralSuffix),
        BaseMemValue::text(row.CreateParams),
        BaseMemValue::number(row.Nullable),
        BaseMemValue::number(row.CaseSensitive),
        BaseMemValue::number(row.Searchable),
        optional(row.UnsignedAttribute),
        BaseMemValue::number(row.FixedPrecScale),
        optional(row.AutoUniqueValue),
        BaseMemValue::text(row.LocalTypeName),
        optional(row.MinimumScale),
        optional(row.MaximumScale),
        BaseMemValue::number(row.SqlDataType),
        optional(row.SqlDatetimeSub),
        optional(row.NumPrecRadix),
        optional(row.IntervalPrecision),
    };
}

}  // namespace

SQLRETURN BaseStatement::apiGetTypeInfo(SQLSMALLINT sqlType) {
    SQLRETURN rc = checkCanPrepare();
    if (rc != SQL_SUCCESS)
        return rc;
    // SQL_ALL_TYPES is tested first because it is 0, the same value baseSqlType returns for a
    // number that is no SQL type.
    if (sqlType != SQL_ALL_TYPES && !baseSqlType(sqlType)) {
        addOdbcError(BASE_STATE_BAD_SQL_TYPE);
        return SQL_ERROR;
    }
    const bool odbc2 = OwnerCon->getOwnerEnv()->getOdbc2Behavior();
    // The request and each row are compared in ODBC 3 form, so asking for SQL_DATE or
    // SQL_TYPE_DATE finds the same rows, whichever code the driver's table uses.
    const SQLSMALLINT wanted = baseOdbc3Type(sqlType);
    // By DATA_TYPE; within one type the driver lists its rows closest
    // mapping first, and the stable sort keeps that order.
    std::vector<const BaseTypeInfo*> rows;
    for (U16 n = 0; n < OwnerCon->getNumRowsTypeInfo(); ++n) {
        const BaseTypeInfo* row = OwnerCon->getTypeInfo(n);
        if (sqlType == SQL_ALL_TYPES || baseOdbc3Type(row->SqlType) == wanted)
            rows.push_back(row);
    }
    // The sort key is the code the application will see, not the stored one. SQL_TYPE_DATE (91)
    // sorts after SQL_VARCHAR (12), but under ODBC 2 it is reported as 9 and has to come before
    // it.
    std::stable_sort(rows.begin(), rows.end(), [odbc2](const BaseTypeInfo* a, const BaseTypeInfo* b) {
        return (odbc2 ? baseOdbc2Type(a->SqlType) : a->SqlType) < (odbc2 ? baseOdbc2Type(b->SqlType) : b->SqlType);
    });
    // With no matching row the result still has its columns, so a valid type the driver lacks
    // gives an empty result set, not an error.
    std::unique_ptr<BaseMemResult> result(new BaseMemResult(typeInfoColumns(odbc2)));
    for (const BaseTypeInfo* row : rows)
        result->addRow(typeInfoRow(*row, odbc2));
    return baseResult(openMemResult(std::move(result)));
}
