#include "flatinfo.h"

namespace {

// What the engine's escape expansion rewrites. FLOOR (rewritten as INT,
// which truncates toward zero) and LENGTH (rewritten as LEN, which counts
// trailing blanks) give other results than ODBC defines, so they are not
// offered.
constexpr U32 STRING_FUNCTIONS = SQL_FN_STR_CHAR | SQL_FN_STR_CONCAT | SQL_FN_STR_LCASE |
                                 SQL_FN_STR_LEFT | SQL_FN_STR_LTRIM | SQL_FN_STR_RIGHT |
                                 SQL_FN_STR_RTRIM | SQL_FN_STR_SPACE | SQL_FN_STR_SUBSTRING |
                                 SQL_FN_STR_UCASE;
constexpr U32 NUMERIC_FUNCTIONS = SQL_FN_NUM_MOD | SQL_FN_NUM_POWER | SQL_FN_NUM_ROUND;
constexpr U32 TIMEDATE_FUNCTIONS = SQL_FN_TD_CURDATE | SQL_FN_TD_DAYOFMONTH |
                                   SQL_FN_TD_DAYOFWEEK | SQL_FN_TD_MONTH | SQL_FN_TD_YEAR;
constexpr U32 SYSTEM_FUNCTIONS = SQL_FN_SYS_USERNAME | SQL_FN_SYS_IFNULL;

// WHERE CURRENT OF and FOR UPDATE OF work on either cursor type.
constexpr U32 POSITIONED_CA1 =
    SQL_CA1_POSITIONED_UPDATE | SQL_CA1_POSITIONED_DELETE | SQL_CA1_SELECT_FOR_UPDATE;

const BaseInfoValue ENGINE_INFO[] = {
    baseInfoU32(SQL_SQL_CONFORMANCE, SQL_SC_SQL92_ENTRY),
    baseInfoU16(SQL_ODBC_SQL_CONFORMANCE, SQL_OSC_MINIMUM),

    // Names. The default quoting is character literals in double quotes
    // and identifiers in grave accents; a connection with the option
    // UseSQL92QuotingChar answers '"' itself (getAskedForInfo).
    baseInfoText(SQL_IDENTIFIER_QUOTE_CHAR, "`"),
    baseInfoU16(SQL_QUOTED_IDENTIFIER_CASE, SQL_IC_SENSITIVE),
    baseInfoU16(SQL_MAX_TABLE_NAME_LEN, UT_MAX_NAME_LEN),
    baseInfoU16(SQL_MAX_COLUMN_NAME_LEN, UT_MAX_NAME_LEN),
    baseInfoU16(SQL_MAX_IDENTIFIER_LEN, UT_MAX_NAME_LEN),
    baseInfoU16(SQL_CORRELATION_NAME, SQL_CN_ANY),
    baseInfoText(SQL_COLUMN_ALIAS, "Y"),
    baseInfoText(SQL_KEYWORDS, "USE"),
    // Catalog functions take "\" before a "%" or "_" meant literally.
    baseInfoText(SQL_SEARCH_PATTERN_ESCAPE, "\\"),

    // A catalog is a directory: "dir/table".
    baseInfoText(SQL_CATALOG_NAME, "Y"),
    baseInfoText(SQL_CATALOG_NAME_SEPARATOR, "/"),
    baseInfoText(SQL_CATALOG_TERM, "directory"),
    baseInfoU16(SQL_CATALOG_LOCATION, SQL_CL_START),
    baseInfoU32(SQL_CATALOG_USAGE,
                SQL_CU_DML_STATEMENTS | SQL_CU_TABLE_DEFINITION | SQL_CU_INDEX_DEFINITION),

    // Queries.
    baseInfoU16(SQL_GROUP_BY, SQL_GB_GROUP_BY_CONTAINS_SELECT),
    baseInfoText(SQL_EXPRESSIONS_IN_ORDERBY, "Y"),
    baseInfoText(SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"),
    // Null sort keys are all zero bytes: NULL sorts first ascending.
    baseInfoU16(SQL_NULL_COLLATION, SQL_NC_LOW),
    baseInfoU16(SQL_CONCAT_NULL_BEHAVIOR, SQL_CB_NULL),
    baseInfoU32(SQL_SUBQUERIES, SQL_SQ_CORRELATED_SUBQUERIES | SQL_SQ_COMPARISON |
                                    SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_QUANTIFIED),
    baseInfoU32(SQL_UNION, SQL_U_UNION | SQL_U_UNION_ALL),
    baseInfoU32(SQL_AGGREGATE_FUNCTIONS, SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT |
                                             SQL_AF_DISTINCT | SQL_AF_MAX | SQL_AF_MIN |
                                             SQL_AF_SUM),
    // LEFT [OUTER] JOIN only, chained left-deep in FROM order.
    baseInfoText(SQL_OUTER_JOINS, "Y"),
    baseInfoU32(SQL_OJ_CAPABILITIES, SQL_OJ_LEFT | SQL_OJ_NESTED),
    baseInfoU32(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_LEFT_OUTER_JOIN),
    baseInfoU32(SQL_SQL92_PREDICATES, SQL_SP_EXISTS | SQL_SP_ISNOTNULL | SQL_SP_ISNULL |
                                          SQL_SP_LIKE | SQL_SP_IN | SQL_SP_BETWEEN |
                                          SQL_SP_COMPARISON | SQL_SP_QUANTIFIED_COMPARISON),
    baseInfoU32(SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_LOWER | SQL_SSF_UPPER),
    baseInfoU32(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_SRVC_VALUE_EXPRESSION | SQL_SRVC_NULL),
    // LIKE always takes "\" as its escape; there is no ESCAPE clause.
    baseInfoText(SQL_LIKE_ESCAPE_CLAUSE, "N"),
    baseInfoU32(SQL_STRING_FUNCTIONS, STRING_FUNCTIONS),
    baseInfoU32(SQL_NUMERIC_FUNCTIONS, NUMERIC_FUNCTIONS),
    baseInfoU32(SQL_TIMEDATE_FUNCTIONS, TIMEDATE_FUNCTIONS),
    baseInfoU32(SQL_SYSTEM_FUNCTIONS, SYSTEM_FUNCTIONS),

    // Changing data. DDL is carried out by the format driver, which states
    // what it supports (SQL_CREATE_TABLE, SQL_DROP_TABLE, SQL_DDL_INDEX,
    // SQL_ALTER_TABLE: the engine allows ALTER TABLE only when that answer
    // is nonzero).
    baseInfoU32(SQL_INSERT_STATEMENT, SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED),
    baseInfoU32(SQL_POSITIONED_STATEMENTS,
                SQL_PS_POSITIONED_DELETE | SQL_PS_POSITIONED_UPDATE | SQL_PS_SELECT_FOR_UPDATE),
    baseInfoU32(SQL_INDEX_KEYWORDS, SQL_IK_ASC | SQL_IK_DESC),

    // Changes wait in the connection's changes files until the end of the
    // transaction. CREATE and DROP act at once, are not undone by a
    // rollback and do not end the transaction.
    baseInfoU16(SQL_TXN_CAPABLE, SQL_TC_DDL_IGNORE),
};

}  // namespace

const BaseInfoTable FLAT_DEFAULT_INFO = baseInfoTable(ENGINE_INFO);

bool flatRowChangeInfo(U16 infoType, const FlatRowChanges& can, BaseInfoValue* value) {
    U32 changes = 0;
    switch (infoType) {
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
        changes = (can.Update ? SQL_CA1_POS_UPDATE : 0) | (can.Delete ? SQL_CA1_POS_DELETE : 0) |
                  (can.Insert ? SQL_CA1_BULK_ADD : 0) |
                  (can.Lock ? SQL_CA1_LOCK_EXCLUSIVE | SQL_CA1_LOCK_UNLOCK : 0);
        *value = baseInfoU32(infoType, (infoType == SQL_STATIC_CURSOR_ATTRIBUTES1 ? BASE_STATIC_CA1
                                                                                 : BASE_FORWARD_ONLY_CA1) |
                                           POSITIONED_CA1 | changes);
        return true;
    case SQL_POS_OPERATIONS:
        changes = (can.Update ? SQL_POS_UPDATE : 0) | (can.Delete ? SQL_POS_DELETE : 0) |
                  (can.Insert ? SQL_POS_ADD : 0);
        *value = baseInfoU32(infoType, BASE_POS_OPERATIONS | changes);
        return true;
    case SQL_LOCK_TYPES:
        *value = baseInfoU32(infoType, BASE_LOCK_TYPES | (can.Lock ? SQL_LCK_EXCLUSIVE | SQL_LCK_UNLOCK : 0));
        return true;
    default:
        return false;
    }
}
