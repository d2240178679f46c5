// SQLNativeSql and SQLNativeSqlW: the text a statement would prepare, with
// its escape clauses expanded by the connection.
#include "apicall.h"
#include "baseconn.h"
#include "baseescape.h"

namespace {

// Expands the escape clauses of a statement text and returns the result without preparing it. Both
// exported forms describe their buffers and call this inside the connection's call. The connection
// must be open and the input text present; then the text is read, scanned and written out in that
// order.
SQLRETURN nativeSql(BaseConnection* connection, const BaseTextIn& in, const BaseTextOut& out,
                    SQLINTEGER* outLength) {
    if (!connection->isConnected()) {
        addOdbcError(BASE_STATE_NOT_CONNECTED);
        return SQL_ERROR;
    }
    if (!in.Text) {
        addOdbcError(BASE_STATE_NULL_POINTER);
        return SQL_ERROR;
    }
    std::string sql;
    BaseSqlString expanded;
    // The scan runs only if reading succeeded, so it does not see a half-converted text.
    if (baseReadText(in, &sql) != UTSUCCESS ||
        baseScanSql(connection, sql, true, &expanded) != UTSUCCESS)
        return SQL_ERROR;
    SQLLEN length = 0;
    if (baseWriteText(out, expanded.getString(), &length) != UTSUCCESS)
        return SQL_ERROR;
    // The length reported is that of the expanded text, not of the input.
    if (outLength)
        baseStoreLength(outLength, length);
    return SQL_SUCCESS;
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* inText, SQLINTEGER inLength,
                               SQLCHAR* outText, SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return BaseApiCall::run<BaseConnection>(hdbc, SQL_HANDLE_DBC, [&](BaseConnection* c) {
        return nativeSql(c, BaseTextIn{inText, inLength, false},
                         BaseTextOut{outText, bufferLength, false, BASE_UNIT_BYTES}, outLength);
    });
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* inText, SQLINTEGER inLength,
                                SQLWCHAR* outText, SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return BaseApiCall::run<BaseConnection>(hdbc, SQL_HANDLE_DBC, [&](BaseConnection* c) {
        // The W form counts its output buffer in characters, the ANSI form in bytes.
        return nativeSql(c, BaseTextIn{inText, inLength, true},
                         BaseTextOut{outText, bufferLength, true, BASE_UNIT_CHARS}, outLength);
    });
}

}  // extern "C"
