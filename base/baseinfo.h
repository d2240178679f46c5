// Information types: the answers of SQLGetInfo and the tables they come from.
//
// An answer is looked up in a chain of tables, first match wins: the format
// driver's overrides, the engine's table (what the SQL engine can do) and
// the framework's own table, which has an entry for every information type
// of ODBC 3.80. So every type has an answer, and a layer states only what it
// knows better than the layer under it. Answers that depend on the live
// connection (its data source, database, user, read-only mode) are given by
// the connection itself before the tables are asked.
#pragma once

#include "basetext.h"

enum BaseInfoKind : U8 {
    BASE_INFO_TEXT,    // a character string
    BASE_INFO_U16,     // SQLUSMALLINT
    BASE_INFO_U32,     // SQLUINTEGER, a value or a bitmask
    BASE_INFO_HANDLE,  // SQLULEN: one of the driver's own handles
};

struct BaseInfoValue {
    U16 InfoType;
    BaseInfoKind Kind;
    U32 Number;         // for U16 and U32
    const char* Text;   // for TEXT
};

struct BaseInfoTable {
    const BaseInfoValue* Values;
    U32 Count;
};

constexpr BaseInfoValue baseInfoText(U16 infoType, const char* text) {
    return {infoType, BASE_INFO_TEXT, 0, text};
}
constexpr BaseInfoValue baseInfoU16(U16 infoType, U16 number) {
    return {infoType, BASE_INFO_U16, number, nullptr};
}
constexpr BaseInfoValue baseInfoU32(U16 infoType, U32 number) {
    return {infoType, BASE_INFO_U32, number, nullptr};
}
template <U32 N>
constexpr BaseInfoTable baseInfoTable(const BaseInfoValue (&values)[N]) {
    return {values, N};
}

// The cursor capabilities that the ODBC layer itself provides (fetching,
// and SQLSetPos positioning on and re-reading rows of the rowset); the
// engine adds what its SQL can do on such a cursor, among them the row
// changes and locks of SQLSetPos and SQLBulkOperations, which need its row
// operations. A forward-only cursor is positioned only on the row it last
// read.
inline constexpr U32 BASE_POSITION_CA1 = SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH | SQL_CA1_LOCK_NO_CHANGE;
inline constexpr U32 BASE_FORWARD_ONLY_CA1 = SQL_CA1_NEXT | BASE_POSITION_CA1;
inline constexpr U32 BASE_STATIC_CA1 =
    SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | BASE_POSITION_CA1;
// The same for ODBC 2's SQL_POS_OPERATIONS and SQL_LOCK_TYPES.
inline constexpr U32 BASE_POS_OPERATIONS = SQL_POS_POSITION | SQL_POS_REFRESH;
inline constexpr U32 BASE_LOCK_TYPES = SQL_LCK_NO_CHANGE;

// The framework's table: one entry per ODBC 3.80 information type.
const BaseInfoTable& baseFrameworkInfo();

// The entry for infoType in table, or null.
const BaseInfoValue* baseFindInfo(const BaseInfoTable* table, U16 infoType);

// The first entry for infoType in the tables, tried in order (null tables
// are skipped), or null.
const BaseInfoValue* baseFindInfoInChain(const BaseInfoTable* const* tables, U32 count,
                                         U16 infoType);

// Writes an answer as SQLGetInfo returns it: numbers into the value buffer
// (its length ignored, as the ODBC reference says), text through
// baseWriteText with the length in bytes for both forms (a W buffer of an
// odd number of bytes fails with HY090). A handle answer is written as
// SQLULEN from Number.
UtStatus baseWriteInfo(const BaseInfoValue& value, SQLPOINTER buffer, SQLSMALLINT bufferLength,
                       SQLSMALLINT* stringLength, bool wide);
