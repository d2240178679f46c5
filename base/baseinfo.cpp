/*
 * Holds the ODBC layer's default answer for each information type, finds answers in such tables
 * and writes a found one into the application's buffer. A request runs in two steps: a lookup by
 * type, in one table or in a chain where earlier tables override later ones, gives a pointer to a
 * row or null, and baseWriteInfo then stores that row. The row's Kind, not the caller, decides
 * whether a number of fixed width or a text is written. The lookups report nothing themselves, so
 * a null result is for the caller to handle before writing. The tables are only read, so no state
 * passes from one call to the next.
 */
#include "baseinfo.h"

#include "basediag.h"

#include <cstring>

namespace {

// Every information type of ODBC 3.80 with what the ODBC layer answers for
// it. Where the SQL engine or the format driver decides (the dialect, the
// format's name and limits), the value here is the neutral one: nothing
// supported, no limit known, "N".
const BaseInfoValue FRAMEWORK_INFO[] = {
    // The driver and the ODBC layer.
    baseInfoText(SQL_DRIVER_NAME, ""),
    baseInfoText(SQL_DRIVER_VER, "01.00.0000"),
    baseInfoText(SQL_DRIVER_ODBC_VER, "03.80"),
    // The driver manager answers these itself; the values are for a caller
    // that loads the driver directly.
    baseInfoText(SQL_ODBC_VER, "03.80"),
    baseInfoText(SQL_DM_VER, ""),
    baseInfoText(SQL_XOPEN_CLI_YEAR, "1995"),
    {SQL_DRIVER_HENV, BASE_INFO_HANDLE, 0, nullptr},
    {SQL_DRIVER_HDBC, BASE_INFO_HANDLE, 0, nullptr},
    {SQL_DRIVER_HSTMT, BASE_INFO_HANDLE, 0, nullptr},
    {SQL_DRIVER_HDESC, BASE_INFO_HANDLE, 0, nullptr},
    {SQL_DRIVER_HLIB, BASE_INFO_HANDLE, 0, nullptr},
    // Core interface level: the lowest the ODBC reference defines.
    baseInfoU32(SQL_ODBC_INTERFACE_CONFORMANCE, SQL_OIC_CORE),
    baseInfoU16(SQL_ODBC_API_CONFORMANCE, SQL_OAC_NONE),
    baseInfoU16(SQL_ODBC_SAG_CLI_CONFORMANCE, SQL_OSCC_NOT_COMPLIANT),
    baseInfoU32(SQL_STANDARD_CLI_CONFORMANCE, 0),
    baseInfoU16(SQL_ACTIVE_ENVIRONMENTS, 0),
    baseInfoU16(SQL_MAX_DRIVER_CONNECTIONS, 0),
    baseInfoU16(SQL_MAX_CONCURRENT_ACTIVITIES, 0),
    baseInfoU32(SQL_ASYNC_MODE, SQL_AM_NONE),
    baseInfoU32(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0),
    baseInfoU32(SQL_ASYNC_DBC_FUNCTIONS, SQL_ASYNC_DBC_NOT_CAPABLE),
    baseInfoU32(SQL_ASYNC_NOTIFICATION, SQL_ASYNC_NOTIFICATION_NOT_CAPABLE),
    baseInfoU32(SQL_DRIVER_AWARE_POOLING_SUPPORTED, SQL_DRIVER_AWARE_POOLING_NOT_CAPABLE),
    baseInfoU32(SQL_BATCH_SUPPORT, 0),
    baseInfoU32(SQL_BATCH_ROW_COUNT, 0),
    baseInfoU32(SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARC_NO_BATCH),
    baseInfoU32(SQL_PARAM_ARRAY_SELECTS, SQL_PAS_BATCH),
    baseInfoText(SQL_DESCRIBE_PARAMETER, "Y"),
    baseInfoText(SQL_MULT_RESULT_SETS, "N"),
    baseInfoText(SQL_NEED_LONG_DATA_LEN, "N"),
    // SQLGetData reads any column, bound or not, in any order, on any row
    // of a rowset that SQLSetPos positions on.
    baseInfoU32(SQL_GETDATA_EXTENSIONS,
                SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND | SQL_GD_BLOCK),
    baseInfoU16(SQL_FILE_USAGE, SQL_FILE_TABLE),

    // Cursors: forward-only and static, read-only or locking; no bookmarks.
    // A static cursor scrolls in every direction but by bookmark. SQLSetPos
    // positions and refreshes; changing rows is the engine's to offer.
    baseInfoU32(SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC),
    baseInfoU32(SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST |
                                         SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE |
                                         SQL_FD_FETCH_RELATIVE),
    baseInfoU32(SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK),
    baseInfoU32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, BASE_FORWARD_ONLY_CA1),
    baseInfoU32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2,
                SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY),
    baseInfoU32(SQL_STATIC_CURSOR_ATTRIBUTES1, BASE_STATIC_CA1),
    baseInfoU32(SQL_STATIC_CURSOR_ATTRIBUTES2,
                SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY),
    baseInfoU32(SQL_KEYSET_CURSOR_ATTRIBUTES1, 0),
    baseInfoU32(SQL_KEYSET_CURSOR_ATTRIBUTES2, 0),
    baseInfoU32(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0),
    baseInfoU32(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0),
    // A static cursor reads its rows as it goes, so it may see changes.
    baseInfoU32(SQL_CURSOR_SENSITIVITY, SQL_UNSPECIFIED),
    baseInfoU32(SQL_STATIC_SENSITIVITY, 0),
    baseInfoU32(SQL_POS_OPERATIONS, BASE_POS_OPERATIONS),
    baseInfoU32(SQL_LOCK_TYPES, BASE_LOCK_TYPES),
    baseInfoU32(SQL_BOOKMARK_PERSISTENCE, 0),
    baseInfoU32(SQL_POSITIONED_STATEMENTS, 0),
    baseInfoText(SQL_ROW_UPDATES, "N"),
    baseInfoU16(SQL_MAX_CURSOR_NAME_LEN, UT_MAX_NAME_LEN),

    // Transactions: SQLEndTran ends them through the connection; each
    // connection has its own. Cursors stay open across commit and rollback.
    baseInfoU16(SQL_TXN_CAPABLE, SQL_TC_DML),
    baseInfoU32(SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED),
    baseInfoU32(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_COMMITTED),
    baseInfoText(SQL_MULTIPLE_ACTIVE_TXN, "Y"),
    baseInfoU16(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_PRESERVE),
    baseInfoU16(SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_PRESERVE),

    // The data source: answered by the live connection or the format driver.
    baseInfoText(SQL_DATA_SOURCE_NAME, ""),
    baseInfoText(SQL_DATA_SOURCE_READ_ONLY, "N"),
    baseInfoText(SQL_DATABASE_NAME, ""),
    baseInfoText(SQL_SERVER_NAME, ""),
    baseInfoText(SQL_USER_NAME, ""),
    baseInfoText(SQL_DBMS_NAME, ""),
    baseInfoText(SQL_DBMS_VER, "00.00.0000"),
    baseInfoText(SQL_ACCESSIBLE_TABLES, "N"),
    baseInfoText(SQL_ACCESSIBLE_PROCEDURES, "N"),

    // Names and terms.
    baseInfoText(SQL_IDENTIFIER_QUOTE_CHAR, " "),  // a blank: no quoting
    baseInfoU16(SQL_IDENTIFIER_CASE, SQL_IC_SENSITIVE),
    baseInfoU16(SQL_QUOTED_IDENTIFIER_CASE, SQL_IC_SENSITIVE),
    baseInfoText(SQL_SEARCH_PATTERN_ESCAPE, ""),
    baseInfoText(SQL_SPECIAL_CHARACTERS, ""),
    baseInfoText(SQL_KEYWORDS, ""),
    baseInfoText(SQL_CATALOG_NAME, "N"),
    baseInfoText(SQL_CATALOG_NAME_SEPARATOR, ""),
    baseInfoText(SQL_CATALOG_TERM, ""),
    baseInfoU16(SQL_CATALOG_LOCATION, 0),
    baseInfoU32(SQL_CATALOG_USAGE, 0),
    baseInfoText(SQL_SCHEMA_TERM, ""),
    baseInfoU32(SQL_SCHEMA_USAGE, 0),
    baseInfoText(SQL_TABLE_TERM, "table"),
    baseInfoText(SQL_PROCEDURE_TERM, ""),
    baseInfoText(SQL_PROCEDURES, "N"),
    baseInfoText(SQL_COLLATION_SEQ, ""),

    // Limits: 0 is "none or unknown".
    baseInfoU16(SQL_MAX_CATALOG_NAME_LEN, 0),
    baseInfoU16(SQL_MAX_SCHEMA_NAME_LEN, 0),
    baseInfoU16(SQL_MAX_TABLE_NAME_LEN, 0),
    baseInfoU16(SQL_MAX_COLUMN_NAME_LEN, 0),
    baseInfoU16(SQL_MAX_IDENTIFIER_LEN, 0),
    baseInfoU16(SQL_MAX_PROCEDURE_NAME_LEN, 0),
    baseInfoU16(SQL_MAX_USER_NAME_LEN, 0),
    baseInfoU16(SQL_MAX_COLUMNS_IN_GROUP_BY, 0),
    baseInfoU16(SQL_MAX_COLUMNS_IN_INDEX, 0),
    baseInfoU16(SQL_MAX_COLUMNS_IN_ORDER_BY, 0),
    baseInfoU16(SQL_MAX_COLUMNS_IN_SELECT, 0),
    baseInfoU16(SQL_MAX_COLUMNS_IN_TABLE, 0),
    baseInfoU16(SQL_MAX_TABLES_IN_SELECT, 0),
    baseInfoU32(SQL_MAX_INDEX_SIZE, 0),
    baseInfoU32(SQL_MAX_ROW_SIZE, 0),
    baseInfoText(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "N"),
    baseInfoU32(SQL_MAX_STATEMENT_LEN, 0),
    baseInfoU32(SQL_MAX_CHAR_LITERAL_LEN, 0),
    baseInfoU32(SQL_MAX_BINARY_LITERAL_LEN, 0),

    // The SQL dialect: the engine's table says what it has.
    baseInfoU32(SQL_SQL_CONFORMANCE, SQL_SC_SQL92_ENTRY),
    baseInfoU16(SQL_ODBC_SQL_CONFORMANCE, SQL_OSC_MINIMUM),
    baseInfoText(SQL_INTEGRITY, "N"),
    baseInfoU16(SQL_CONCAT_NULL_BEHAVIOR, SQL_CB_NULL),
    baseInfoU16(SQL_NULL_COLLATION, SQL_NC_LOW),
    baseInfoU16(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NULL),
    baseInfoU16(SQL_CORRELATION_NAME, SQL_CN_NONE),
    baseInfoText(SQL_COLUMN_ALIAS, "N"),
    baseInfoText(SQL_EXPRESSIONS_IN_ORDERBY, "N"),
    baseInfoText(SQL_ORDER_BY_COLUMNS_IN_SELECT, "Y"),
    baseInfoU16(SQL_GROUP_BY, SQL_GB_NOT_SUPPORTED),
    baseInfoText(SQL_LIKE_ESCAPE_CLAUSE, "N"),
    baseInfoText(SQL_OUTER_JOINS, "N"),
    baseInfoU32(SQL_OJ_CAPABILITIES, 0),
    baseInfoU32(SQL_SUBQUERIES, 0),
    baseInfoU32(SQL_UNION, 0),
    baseInfoU32(SQL_AGGREGATE_FUNCTIONS, 0),
    baseInfoU32(SQL_DATETIME_LITERALS, 0),
    baseInfoU32(SQL_STRING_FUNCTIONS, 0),
    baseInfoU32(SQL_NUMERIC_FUNCTIONS, 0),
    baseInfoU32(SQL_TIMEDATE_FUNCTIONS, 0),
    baseInfoU32(SQL_SYSTEM_FUNCTIONS, 0),
    baseInfoU32(SQL_TIMEDATE_ADD_INTERVALS, 0),
    baseInfoU32(SQL_TIMEDATE_DIFF_INTERVALS, 0),
    baseInfoU32(SQL_SQL92_DATETIME_FUNCTIONS, 0),
    baseInfoU32(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 0),
    baseInfoU32(SQL_SQL92_STRING_FUNCTIONS, 0),
    baseInfoU32(SQL_SQL92_VALUE_EXPRESSIONS, 0),
    baseInfoU32(SQL_SQL92_PREDICATES, 0),
    baseInfoU32(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 0),
    baseInfoU32(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 0),
    baseInfoU32(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 0),
    baseInfoU32(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 0),
    baseInfoU32(SQL_SQL92_GRANT, 0),
    baseInfoU32(SQL_SQL92_REVOKE, 0),
    baseInfoU32(SQL_INSERT_STATEMENT, 0),
    baseInfoU32(SQL_ALTER_TABLE, 0),
    baseInfoU32(SQL_ALTER_DOMAIN, 0),
    baseInfoU32(SQL_CREATE_TABLE, 0),
    baseInfoU32(SQL_CREATE_VIEW, 0),
    baseInfoU32(SQL_CREATE_SCHEMA, 0),
    baseInfoU32(SQL_CREATE_ASSERTION, 0),
    baseInfoU32(SQL_CREATE_CHARACTER_SET, 0),
    baseInfoU32(SQL_CREATE_COLLATION, 0),
    baseInfoU32(SQL_CREATE_DOMAIN, 0),
    baseInfoU32(SQL_CREATE_TRANSLATION, 0),
    baseInfoU32(SQL_DROP_TABLE, 0),
    baseInfoU32(SQL_DROP_VIEW, 0),
    baseInfoU32(SQL_DROP_SCHEMA, 0),
    baseInfoU32(SQL_DROP_ASSERTION, 0),
    baseInfoU32(SQL_DROP_CHARACTER_SET, 0),
    baseInfoU32(SQL_DROP_COLLATION, 0),
    baseInfoU32(SQL_DROP_DOMAIN, 0),
    baseInfoU32(SQL_DROP_TRANSLATION, 0),
    baseInfoU32(SQL_DDL_INDEX, 0),
    baseInfoU32(SQL_INDEX_KEYWORDS, SQL_IK_NONE),
    baseInfoU32(SQL_INFO_SCHEMA_VIEWS, 0),

    // No CONVERT function: no conversions through it.
    baseInfoU32(SQL_CONVERT_FUNCTIONS, 0),
    baseInfoU32(SQL_CONVERT_BIGINT, 0),
    baseInfoU32(SQL_CONVERT_BINARY, 0),
    baseInfoU32(SQL_CONVERT_BIT, 0),
    baseInfoU32(SQL_CONVERT_CHAR, 0),
    baseInfoU32(SQL_CONVERT_DATE, 0),
    baseInfoU32(SQL_CONVERT_DECIMAL, 0),
    baseInfoU32(SQL_CONVERT_DOUBLE, 0),
    baseInfoU32(SQL_CONVERT_FLOAT, 0),
    baseInfoU32(SQL_CONVERT_GUID, 0),
    baseInfoU32(SQL_CONVERT_INTEGER, 0),
    baseInfoU32(SQL_CONVERT_INTERVAL_DAY_TIME, 0),
    baseInfoU32(SQL_CONVERT_INTERVAL_YEAR_MONTH, 0),
    baseInfoU32(SQL_CONVERT_LONGVARBINARY, 0),
    baseInfoU32(SQL_CONVERT_LONGVARCHAR, 0),
    baseInfoU32(SQL_CONVERT_NUMERIC, 0),
    baseInfoU32(SQL_CONVERT_REAL, 0),
    baseInfoU32(SQL_CONVERT_SMALLINT, 0),
    baseInfoU32(SQL_CONVERT_TIME, 0),
    baseInfoU32(SQL_CONVERT_TIMESTAMP, 0),
    baseInfoU32(SQL_CONVERT_TINYINT, 0),
    baseInfoU32(SQL_CONVERT_VARBINARY, 0),
    baseInfoU32(SQL_CONVERT_VARCHAR, 0),
    baseInfoU32(SQL_CONVERT_WCHAR, 0),
    baseInfoU32(SQL_CONVERT_WLONGVARCHAR, 0),
    baseInfoU32(SQL_CONVERT_WVARCHAR, 0),
};

// Has to follow the array it describes. Code in this file reaches the rows through this table, so
// a type added to the array needs no other change here.
const BaseInfoTable FRAMEWORK_TABLE = baseInfoTable(FRAMEWORK_INFO);

}  // namespace

// Returns the static table by reference: it is not the caller's to free or change. In a chain it
// belongs last, because its neutral values would otherwise hide what a more specific table says.
const BaseInfoTable& baseFrameworkInfo() { return FRAMEWORK_TABLE; }

// Compares the rows one by one, so the order of a table does not matter for finding a type. The
// result points into the table's own rows and is good only as long as they are. Null means that
// the table has no answer, which differs from a row whose value is 0 or an empty text.
const BaseInfoValue* baseFindInfo(const BaseInfoTable* table, U16 infoType) {
    // A missing table counts as an empty one. The chain lookup relies on this, as it passes its
    // entries on unchecked.
    if (!table)
        return nullptr;
    // If a type appears twice in one table, the first row wins and the later one is never reached.
    for (U32 i = 0; i < table->Count; ++i)
        if (table->Values[i].InfoType == infoType)
            return &table->Values[i];
    return nullptr;
}

// The order of the tables is their priority: the first one with a row for the type answers, and
// the rest are not asked. With the tables {A, framework}, a SQL_IDENTIFIER_CASE row in A is
// returned and the framework's SQL_IC_SENSITIVE is ignored; if A has no such row, the framework's
// is returned. Values are not merged, so a bitmask in an earlier table must be complete: bits set
// only in a later table are lost.
const BaseInfoValue* baseFindInfoInChain(const BaseInfoTable* const* tables, U32 count,
                                         U16 infoType) {
    // A null entry is passed over like a table without the type, so a chain may have gaps. Only
    // the presence of a row ends the search; a row whose Number is 0 still overrides the tables
    // after it.
    for (U32 i = 0; i < count; ++i)
        if (const BaseInfoValue* value = baseFindInfo(tables[i], infoType))
            return value;
    // Reached when no table has the type, and also at once when count is 0.
    return nullptr;
}

namespace {

// T fixes both the bytes written and the length reported, so the caller of this helper must cast
// the number to the exact ODBC type. A T that is too wide would overwrite memory behind the
// application's variable; one that is too narrow would leave part of it unset. The buffer must be
// aligned for T, since it is written through a T pointer.
template <class T>
void storeNumber(SQLPOINTER buffer, SQLSMALLINT* stringLength, T number) {
    // Value and length are independent outputs: either pointer may be null and the other is still
    // served.
    if (buffer)
        *static_cast<T*>(buffer) = number;
    // This is the size of the type in bytes, whatever the number is: 2 for a SQLUSMALLINT, 4 for a
    // SQLUINTEGER.
    if (stringLength)
        *stringLength = sizeof(T);
}

}  // namespace

// Numbers are written and returned from inside the switch; only text goes on to the code below it.
// bufferLength is therefore checked for text alone, and a number is stored even when the length
// given is 0 or negative, because ODBC takes the size of a numeric answer from its information
// type. wide also matters for text only.
UtStatus baseWriteInfo(const BaseInfoValue& value, SQLPOINTER buffer, SQLSMALLINT bufferLength,
                       SQLSMALLINT* stringLength, bool wide) {
    switch (value.Kind) {
    case BASE_INFO_U16:
        storeNumber(buffer, stringLength, static_cast<SQLUSMALLINT>(value.Number));
        return UTSUCCESS;
    case BASE_INFO_U32:
        storeNumber(buffer, stringLength, static_cast<SQLUINTEGER>(value.Number));
        return UTSUCCESS;
    // Written at the width of SQLULEN, which is that of a pointer. The number is stored as the row
    // holds it and no handle is looked up here; the framework's handle rows hold 0, so a real
    // handle has to be in the row passed in.
    case BASE_INFO_HANDLE:
        storeNumber(buffer, stringLength, static_cast<SQLULEN>(value.Number));
        return UTSUCCESS;
    // Leaves the switch for the text code below, the only kind that needs the length check.
    case BASE_INFO_TEXT:
        break;
    }
    // A W buffer holds whole UTF-16 units.
    if (bufferLength < 0 || (wide && buffer && bufferLength % sizeof(SQLWCHAR) != 0)) {
        // A negative length is refused even with a null buffer. An odd length is refused only for
        // a W call that has a buffer: 7 bytes would hold three and a half UTF-16 units, but
        // without a buffer nothing is stored and the 7 is harmless. Testing the sign first also
        // keeps a negative length out of the unsigned remainder.
        addOdbcError(BASE_STATE_BAD_LENGTH);
        return UTFAILURE;
    }
    // SQLGetInfo measures text in bytes in its W form as well, hence the byte unit whatever wide
    // says. The text "03.80" takes 5 bytes in the ANSI form and 10 in UTF-16, terminator not
    // counted.
    BaseTextOut out{buffer, bufferLength, wide, BASE_UNIT_BYTES};
    SQLLEN fullLength = 0;
    // A row may have a null Text, which strlen must not be given; it is answered as an empty text.
    const char* text = value.Text ? value.Text : "";
    if (baseWriteText(out, text, std::strlen(text), &fullLength) != UTSUCCESS)
        return UTFAILURE;
    // Reached only after the text was written, so a failure above leaves the caller's length as it
    // was. The length is gathered in a SQLLEN first because the caller's variable is the narrower
    // SQLSMALLINT.
    baseStoreLength(stringLength, fullLength);
    return UTSUCCESS;
}
