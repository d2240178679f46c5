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

// The framework's table: one entry per ODBC 3.80 information type.
const BaseInfoTable& baseFrameworkInfo();

// The entry for infoType in table, or null.
const BaseInfoValue* baseFindInfo(const BaseInfoTable* table, U16 infoType);

// Writes an answer as SQLGetInfo returns it: numbers into the value buffer
// (its length ignored, as the ODBC reference says), text through
// baseWriteText with the length in bytes for both forms.
UtStatus baseWriteInfo(const BaseInfoValue& value, SQLPOINTER buffer, SQLSMALLINT bufferLength,
                       SQLSMALLINT* stringLength, bool wide);
