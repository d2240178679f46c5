// Binding and fetching: SQLBindCol, SQLFetch, SQLFetchScroll, the ODBC 2
// SQLExtendedFetch, and SQLGetData.
#include "apicall.h"
#include "basestmt.h"

extern "C" {

// Forwards column binding, fetching and piecewise reading to the statement object. Each function
// passes its arguments unchanged to one api method inside baseOnStatement, and the method's return
// code comes back through that wrapper. Order and state rules, such as having an open cursor
// before a fetch, are therefore not checked here.
SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN bufferLength, SQLLEN* indicator) {
    return baseOnStatement(stmt, [&](BaseStatement* s) {
        return s->apiBindCol(column, cType, value, bufferLength, indicator);
    });
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    return baseOnStatement(stmt, [](BaseStatement* s) { return s->apiFetch(); });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
    return baseOnStatement(stmt, [&](BaseStatement* s) { return s->apiFetchScroll(orientation, offset); });
}

// Unlike SQLFetchScroll, it takes the row count and status array as arguments of the call, so they
// are handed to the statement along with the orientation.
SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                   SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
    return baseOnStatement(stmt, [&](BaseStatement* s) {
        return s->apiExtendedFetch(orientation, offset, rowCount, rowStatus);
    });
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN bufferLength, SQLLEN* indicator) {
    return baseOnStatement(stmt, [&](BaseStatement* s) {
        return s->apiGetData(column, cType, value, bufferLength, indicator);
    });
}

}  // extern "C"
