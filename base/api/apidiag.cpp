// SQLGetDiagRec, SQLGetDiagField and SQLError, ANSI and W: they read the
// diagnostics of a handle's last call and leave them in place.
#include "apicall.h"

namespace {

// Reads diagnostics back from any kind of handle. Each exported function forwards to getDiagRec,
// getDiagField or error with a wide flag, and these run on the handle with KEEP_DIAGNOSTICS, since
// a call that started by clearing the records would have nothing left to report. getDiagRec and
// getDiagField address a record by number and can be repeated, while error takes the oldest record
// out each time. The statement-only header fields named here are refused for other handle types.
bool isStatementHeaderField(SQLSMALLINT field) {
    return field == SQL_DIAG_ROW_COUNT || field == SQL_DIAG_CURSOR_ROW_COUNT ||
           field == SQL_DIAG_DYNAMIC_FUNCTION || field == SQL_DIAG_DYNAMIC_FUNCTION_CODE;
}

SQLRETURN getDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                     SQLCHAR* sqlState, SQLINTEGER* native, SQLPOINTER message,
                     SQLSMALLINT bufferLength, SQLSMALLINT* messageLength, bool wide) {
    // Runs on the common base class because the handle may be of any type; handleType travels with
    // it so the handle can be checked against the kind the caller claims.
    return BaseApiCall::run<BaseHandle>(
        handle, handleType,
        [&](BaseHandle* h) {
            // The message buffer is counted in characters in both forms, so the wide flag changes
            // only the width of a character and not the meaning of bufferLength.
            BaseTextOut out{message, bufferLength, wide, BASE_UNIT_CHARS};
            return h->getDiag()->getRec(record, sqlState, wide, native, out, messageLength);
        },
        BaseApiCall::KEEP_DIAGNOSTICS);
}

SQLRETURN getDiagField(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                       SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT bufferLength,
                       SQLSMALLINT* stringLength, bool wide) {
    return BaseApiCall::run<BaseHandle>(
        handle, handleType,
        [&](BaseHandle* h) -> SQLRETURN {
            // These fields exist only for statements: asking a connection for SQL_DIAG_ROW_COUNT
            // ends here, whatever the record number. The error is returned bare, with no record
            // added, so the diagnostics being read do not change.
            if (isStatementHeaderField(field) && handleType != SQL_HANDLE_STMT)
                return SQL_ERROR;
            // The value may be a number or text depending on the field, so the raw buffer and
            // length are passed on and no BaseTextOut is built here.
            return h->getDiag()->getField(record, field, value, bufferLength, stringLength, wide);
        },
        BaseApiCall::KEEP_DIAGNOSTICS);
}

// SQLError reports on the statement when one is given, else the
// connection, else the environment, each record once.
SQLRETURN error(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState, SQLINTEGER* native,
                SQLPOINTER message, SQLSMALLINT bufferLength, SQLSMALLINT* messageLength,
                bool wide) {
    // The most specific handle wins. With env and dbc given and stmt null, the connection is read
    // and the environment ignored; with all three null, a null environment handle goes into the
    // call.
    SQLHANDLE handle = stmt ? stmt : dbc ? dbc : env;
    // Must test the handles in the same order as the line above, or the type would not belong to
    // the handle chosen.
    SQLSMALLINT type = stmt ? SQL_HANDLE_STMT : dbc ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
    return BaseApiCall::run<BaseHandle>(
        handle, type,
        [&](BaseHandle* h) {
            BaseTextOut out{message, bufferLength, wide, BASE_UNIT_CHARS};
            // Removing the record is what lets an application call SQLError in a loop with no
            // record number: each call yields the next one. KEEP_DIAGNOSTICS keeps the remaining
            // records alive between those calls.
            return h->getDiag()->popOldest(sqlState, wide, native, out, messageLength);
        },
        BaseApiCall::KEEP_DIAGNOSTICS);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                                SQLCHAR* sqlState, SQLINTEGER* native, SQLCHAR* message,
                                SQLSMALLINT bufferLength, SQLSMALLINT* messageLength) {
    return getDiagRec(handleType, handle, record, sqlState, native, message, bufferLength,
                      messageLength, false);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                                 SQLWCHAR* sqlState, SQLINTEGER* native, SQLWCHAR* message,
                                 SQLSMALLINT bufferLength, SQLSMALLINT* messageLength) {
    // The cast only fits the shared signature; the buffer still holds SQLWCHARs, and the true at
    // the end makes getRec write it as such.
    return getDiagRec(handleType, handle, record, reinterpret_cast<SQLCHAR*>(sqlState), native,
                      message, bufferLength, messageLength, true);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                                  SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT bufferLength,
                                  SQLSMALLINT* stringLength) {
    return getDiagField(handleType, handle, record, field, value, bufferLength, stringLength,
                        false);
}

// Differs from the ANSI form only in the flag, which matters for fields whose value is text.
SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record,
                                   SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT bufferLength,
                                   SQLSMALLINT* stringLength) {
    return getDiagField(handleType, handle, record, field, value, bufferLength, stringLength,
                        true);
}

SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState,
                           SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT bufferLength,
                           SQLSMALLINT* messageLength) {
    return error(env, dbc, stmt, sqlState, native, message, bufferLength, messageLength, false);
}

SQLRETURN SQL_API SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* sqlState,
                            SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT bufferLength,
                            SQLSMALLINT* messageLength) {
    // sqlState is cast as in SQLGetDiagRecW and needs the wide flag for the same reason.
    return error(env, dbc, stmt, reinterpret_cast<SQLCHAR*>(sqlState), native, message,
                 bufferLength, messageLength, true);
}

}  // extern "C"
