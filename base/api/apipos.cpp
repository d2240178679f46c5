// Positioned operations: SQLSetPos and SQLBulkOperations.
#include "apicall.h"
#include "basestmt.h"

extern "C" {

// Forwards positioned and bulk row operations to the statement object through baseOnStatement.
SQLRETURN SQL_API SQLSetPos(SQLHSTMT stmt, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    return baseOnStatement(stmt, [&](BaseStatement* s) {
        return s->apiSetPos(row, operation, lock);
    });
}

SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT stmt, SQLSMALLINT operation) {
    return baseOnStatement(stmt, [&](BaseStatement* s) {
        // ODBC declares this operation signed but that of SQLSetPos unsigned; the cast gives the
        // statement one type for both.
        return s->apiBulkOperations(static_cast<SQLUSMALLINT>(operation));
    });
}

}  // extern "C"
