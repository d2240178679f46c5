// FLAT_DEFAULT_INFO: the information answers that belong to the SQL engine
// rather than to the ODBC layer: the dialect it parses (statements, joins,
// subqueries, predicates, the scalar functions its escape expansion
// rewrites), its naming rules and its transactions. The connection installs
// it as its information table when it connects; a format driver's overrides
// come before it, and what it leaves out is the framework's.
#pragma once

#include "baseinfo.h"

extern const BaseInfoTable FLAT_DEFAULT_INFO;

// What SQLSetPos and SQLBulkOperations can do on a connection: positioning
// and refreshing always, changing, adding and locking rows as far as the
// format driver can change and lock its tables.
struct FlatRowChanges {
    bool Update;
    bool Delete;
    bool Insert;
    bool Lock;
};
// The answer to infoType when it is one of the cursor capabilities that
// depend on can (the cursor attributes, SQL_POS_OPERATIONS,
// SQL_LOCK_TYPES); false for any other type.
bool flatRowChangeInfo(U16 infoType, const FlatRowChanges& can, BaseInfoValue* value);
