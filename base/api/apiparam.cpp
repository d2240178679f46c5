// Parameters: binding, describing, and sending values at execution.
#include "apicall.h"
#include "basestmt.h"

extern "C" {

// Forwards parameter binding, description and data-at-execution calls to the statement object,
// each through baseOnStatement. In ODBC an execution that needs values late returns SQL_NEED_DATA;
// the application then alternates SQLParamData, which names the parameter wanted, with SQLPutData,
// which supplies its value. The progress of that exchange is not kept here.
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT param, SQLSMALLINT ioType,
                                   SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                   SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength,
                                   SQLLEN* indicator) {
    return baseOnStatement(stmt, [&](BaseStatement* s) {
        return s->apiBindParameter(param, ioType, cType, sqlType, columnSize, decimalDigits, value,
                                   bufferLength, indicator);
    });
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) {
    return baseOnStatement(stmt, [&](BaseStatement* s) { return s->apiNumParams(count); });
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT param, SQLSMALLINT* sqlType,
                                   SQLULEN* columnSize, SQLSMALLINT* decimalDigits,
                                   SQLSMALLINT* nullable) {
    return baseOnStatement(stmt, [&](BaseStatement* s) {
        return s->apiDescribeParam(param, sqlType, columnSize, decimalDigits, nullable);
    });
}

// The token is the value pointer the application gave when binding, which is how it recognises the
// parameter.
SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* token) {
    return baseOnStatement(stmt, [&](BaseStatement* s) { return s->apiParamData(token); });
}

// May be called several times for one parameter to send a long value in pieces.
SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
    return baseOnStatement(stmt, [&](BaseStatement* s) { return s->apiPutData(data, length); });
}

}  // extern "C"
