// Binding and fetching: SQLBindCol, SQLFetch, SQLFetchScroll, the ODBC 2
// SQLExtendedFetch, and SQLGetData.
#include "apicall.h"
#include "basestmt.h"

namespace {

template <class F>
SQLRETURN onStatement(SQLHSTMT stmt, F&& implementation) {
    return BaseApiCall::run<BaseStatement>(stmt, SQL_HANDLE_STMT, std::forward<F>(implementation));
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN bufferLength, SQLLEN* indicator) {
    return onStatement(stmt, [&](BaseStatement* s) {
        return s->apiBindCol(column, cType, value, bufferLength, indicator);
    });
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    return onStatement(stmt, [](BaseStatement* s) { return s->apiFetch(); });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
    return onStatement(stmt, [&](BaseStatement* s) { return s->apiFetchScroll(orientation, offset); });
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                   SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
    return onStatement(stmt, [&](BaseStatement* s) {
        return s->apiExtendedFetch(orientation, offset, rowCount, rowStatus);
    });
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN bufferLength, SQLLEN* indicator) {
    return onStatement(stmt, [&](BaseStatement* s) {
        return s->apiGetData(column, cType, value, bufferLength, indicator);
    });
}

}  // extern "C"
