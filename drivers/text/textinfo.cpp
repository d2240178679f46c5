/*
 * Keeps one constant table of type-information rows and translates between its row numbers and
 * column types. textTypeRowOf picks the row that describes an existing column, and
 * textColumnTypeOf builds the column type for a chosen row and its parameters. Both rely on the
 * table standing in the order of TextTypeRow, so a new row must go into the enum and the table at
 * the same place. No state changes at run time.
 */
#include "textinfo.h"

#include <sqlext.h>

namespace {

// Marks a numeric attribute that has no meaning for a type, such as the scale of a text or date
// row.
constexpr S32 NA = BASE_TYPEINFO_NULL;

// Fills in what the rows share: each is nullable, and the name goes in twice. Arguments are
// matched by position, and neighbours of one integer type can be swapped without a compile error.
constexpr BaseTypeInfo typeRow(const char* name, SQLSMALLINT sqlType, S32 precision,
                               const char* prefix, const char* suffix, const char* params,
                               U16 paramsId, SQLSMALLINT caseSensitive, SQLSMALLINT searchable,
                               S32 unsignedAttribute, S32 minimumScale, S32 maximumScale,
                               SQLSMALLINT sqlDataType, S32 datetimeSub, S32 radix) {
    return BaseTypeInfo{name,          sqlType,    precision,         prefix,
                        suffix,        params,     paramsId,          SQL_NULLABLE,
                        caseSensitive, searchable, unsignedAttribute, SQL_FALSE,
                        SQL_FALSE,     name,       minimumScale,      maximumScale,
                        sqlDataType,   datetimeSub, radix,            BASE_TYPEINFO_NULL};
}

// The widest declared Integer that is still 32 bits.
constexpr U32 INTEGER_WIDTH_32 = 10;
// The width CREATE TABLE declares for BIGINT.
constexpr U32 INTEGER_WIDTH_64 = 20;

}  // namespace

// A field has no width of its own: text is as long as a record holds.
const BaseTypeInfo TEXT_TYPE_ROWS[TEXT_ROW_COUNT] = {
    typeRow("STRING", SQL_VARCHAR, 65535, "'", "'", nullptr, BASE_CREATE_PARAMS_NONE, SQL_TRUE,
            SQL_SEARCHABLE, NA, NA, NA, SQL_VARCHAR, NA, NA),
    typeRow("VARCHAR", SQL_VARCHAR, 65535, "'", "'", "length", BASE_CREATE_PARAMS_LENGTH, SQL_TRUE,
            SQL_SEARCHABLE, NA, NA, NA, SQL_VARCHAR, NA, NA),
    typeRow("INTEGER", SQL_INTEGER, 10, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE,
            SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, SQL_INTEGER, NA, 10),
    typeRow("BIGINT", SQL_BIGINT, 19, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE,
            SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, SQL_BIGINT, NA, 10),
    typeRow("REAL", SQL_DOUBLE, 15, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE, SQL_FALSE,
            SQL_PRED_BASIC, SQL_FALSE, NA, NA, SQL_DOUBLE, NA, 2),
    typeRow("NUMERIC", SQL_NUMERIC, 20, nullptr, nullptr, "precision,scale",
            BASE_CREATE_PARAMS_PRECISION_SCALE, SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 18,
            SQL_NUMERIC, NA, 10),
    typeRow("DATE", SQL_TYPE_DATE, 10, "{d '", "'}", nullptr, BASE_CREATE_PARAMS_NONE, SQL_FALSE,
            SQL_PRED_BASIC, NA, NA, NA, SQL_DATETIME, SQL_CODE_DATE, NA),
    typeRow("DATETIME", SQL_TYPE_TIMESTAMP, 29, "{ts '", "'}", nullptr, BASE_CREATE_PARAMS_NONE,
            SQL_FALSE, SQL_PRED_BASIC, NA, 0, 9, SQL_DATETIME, SQL_CODE_TIMESTAMP, NA),
    typeRow("BOOLEAN", SQL_BIT, 1, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE, SQL_FALSE,
            SQL_PRED_BASIC, NA, NA, NA, SQL_BIT, NA, NA),
};

TextTypeRow textTypeRowOf(const TextColumnType& type, bool declared) {
    switch (type.Type) {
    case TextType::Integer:
        // A declared width of 10 gives INTEGER; 11, a width of 0 or an undeclared column gives
        // BIGINT.
        return declared && type.Width > 0 && type.Width <= INTEGER_WIDTH_32 ? TEXT_ROW_INTEGER : TEXT_ROW_BIGINT;
    case TextType::Real: return declared && type.Width > 0 ? TEXT_ROW_NUMERIC : TEXT_ROW_REAL;
    case TextType::Date: return TEXT_ROW_DATE;
    case TextType::Timestamp: return TEXT_ROW_DATETIME;
    case TextType::Boolean: return TEXT_ROW_BOOLEAN;
    case TextType::String: break;
    }
    // String leaves the switch to end here, so a String without a declared width, or with width 0,
    // answers to STRING.
    return declared && type.Width > 0 ? TEXT_ROW_VARCHAR : TEXT_ROW_STRING;
}

// A declared type made here maps back to its row: BIGINT gets width 20, which is over 10 and so is
// BIGINT again. VARCHAR and NUMERIC need a width above 0 for that; with 0 they come back as STRING
// and REAL.
TextColumnType textColumnTypeOf(U16 row, U16 width, U16 scale) {
    switch (row) {
    case TEXT_ROW_INTEGER: return {TextType::Integer, INTEGER_WIDTH_32, 0};
    // A type file has no 64-bit name: a width past 32 bits keeps BIGINT.
    case TEXT_ROW_BIGINT: return {TextType::Integer, INTEGER_WIDTH_64, 0};
    case TEXT_ROW_REAL: return {TextType::Real, 0, 0};
    case TEXT_ROW_NUMERIC: return {TextType::Real, width, scale};
    case TEXT_ROW_DATE: return {TextType::Date, 0, 0};
    case TEXT_ROW_DATETIME: return {TextType::Timestamp, 0, 0};
    case TEXT_ROW_BOOLEAN: return {TextType::Boolean, 0, 0};
    case TEXT_ROW_VARCHAR: return {TextType::String, width, 0};
    // STRING and any row number outside the table become text without a width.
    default: return {TextType::String, 0, 0};
    }
}
