// The ODBC functions the driver library exports: one table, read by
// SQLGetFunctions, so that what the driver reports and what the driver
// manager finds in the library cannot drift apart. A function that takes or
// returns text is exported in its W form too; both have one SQL_API id.
#pragma once

#include "utdefs.h"

#include <sql.h>
#include <sqlext.h>

struct BaseFunction {
    U16 Id;            // SQL_API_...
    const char* Name;  // the exported symbol of the ANSI form
    bool HasWide;      // also exported as Name + "W"
};

struct BaseFunctionList {
    const BaseFunction* Functions;
    U32 Count;
};

const BaseFunctionList& baseExportedFunctions();

// Whether the driver exports the function with that SQL_API id.
bool baseHasFunction(U16 id);

// The SQL_API_ODBC3_ALL_FUNCTIONS bitmap (SQL_FUNC_EXISTS reads it) and the
// ODBC 2 SQL_API_ALL_FUNCTIONS array of 100 flags indexed by id.
void baseFillOdbc3Functions(SQLUSMALLINT (&bitmap)[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE]);
void baseFillOdbc2Functions(SQLUSMALLINT (&flags)[100]);
