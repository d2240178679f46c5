// Allocating and freeing handles, ODBC 3 and ODBC 2 forms, and ending
// transactions.
#include "apicall.h"
#include "baseconn.h"
#include "basedesc.h"
#include "baseenv.h"
#include "basestmt.h"

namespace {

// No handle exists yet to run the call on, so nothing can be reported
// beyond SQL_ERROR; and nothing may be thrown out of the driver.
SQLRETURN allocEnv(SQLHANDLE* out) {
    if (!out)
        return SQL_ERROR;
    *out = SQL_NULL_HENV;
    try {
        *out = new BaseEnv();
    } catch (const std::bad_alloc&) {
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN allocConnection(SQLHENV env, SQLHANDLE* out) {
    return BaseApiCall::run<BaseEnv>(env, SQL_HANDLE_ENV,
                                     [&](BaseEnv* e) { return e->allocConnection(out); });
}

SQLRETURN allocStatement(SQLHDBC dbc, SQLHANDLE* out) {
    return BaseApiCall::run<BaseConnection>(dbc, SQL_HANDLE_DBC,
                                            [&](BaseConnection* c) { return c->apiAllocStatement(out); });
}

// Frees a handle once check (run inside the call, under the handle's lock)
// allows it. The object is deleted only after the call has released the
// lock, which lives in the object itself.
template <class T, class F>
SQLRETURN freeHandle(SQLHANDLE handle, SQLSMALLINT handleType, F&& check) {
    T* doomed = nullptr;
    SQLRETURN rc = BaseApiCall::run<T>(handle, handleType, [&](T* object) {
        SQLRETURN allowed = check(object);
        if (SQL_SUCCEEDED(allowed))
            doomed = object;
        return allowed;
    });
    delete doomed;
    return rc;
}

SQLRETURN freeEnv(SQLHENV env) {
    return freeHandle<BaseEnv>(env, SQL_HANDLE_ENV, [](BaseEnv* e) {
        if (!e->hasConnections())
            return SQL_SUCCESS;
        addOdbcError(BASE_STATE_SEQUENCE);
        return SQL_ERROR;
    });
}

SQLRETURN freeConnection(SQLHDBC dbc) {
    return freeHandle<BaseConnection>(dbc, SQL_HANDLE_DBC, [](BaseConnection* c) {
        if (!c->isConnected())
            return SQL_SUCCESS;
        addOdbcError(BASE_STATE_SEQUENCE);
        return SQL_ERROR;
    });
}

// Only an explicit descriptor can be freed; its connection lets go of it
// (and its statements go back to their own) before it goes.
SQLRETURN freeDescriptor(SQLHDESC desc) {
    return freeHandle<BaseDescriptor>(desc, SQL_HANDLE_DESC, [](BaseDescriptor* d) -> SQLRETURN {
        if (d->getAllocType() != SQL_DESC_ALLOC_USER)
            return baseFail(BASE_STATE_IMPLICIT_DESC);
        d->getOwnerCon()->removeDescriptor(d);
        return SQL_SUCCESS;
    });
}

SQLRETURN freeStatement(SQLHSTMT stmt) {
    return freeHandle<BaseStatement>(stmt, SQL_HANDLE_STMT,
                                     [](BaseStatement* s) { return s->apiFreeStmt(SQL_DROP); });
}

SQLRETURN endTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completionType) {
    if (handleType == SQL_HANDLE_ENV)
        return BaseApiCall::run<BaseEnv>(handle, SQL_HANDLE_ENV,
                                         [&](BaseEnv* e) { return e->endTran(completionType); });
    if (handleType == SQL_HANDLE_DBC)
        return BaseApiCall::run<BaseConnection>(
            handle, SQL_HANDLE_DBC, [&](BaseConnection* c) { return c->apiEndTran(completionType); });
    return SQL_INVALID_HANDLE;
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT handleType, SQLHANDLE input, SQLHANDLE* output) {
    switch (handleType) {
    case SQL_HANDLE_ENV:
        return allocEnv(output);
    case SQL_HANDLE_DBC:
        return allocConnection(input, output);
    case SQL_HANDLE_STMT:
        return allocStatement(input, output);
    case SQL_HANDLE_DESC:
        return BaseApiCall::run<BaseConnection>(input, SQL_HANDLE_DBC, [&](BaseConnection* c) {
            return c->apiAllocDescriptor(output);
        });
    default:
        return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* env) { return allocEnv(env); }

SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* dbc) { return allocConnection(env, dbc); }

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* stmt) { return allocStatement(dbc, stmt); }

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT handleType, SQLHANDLE handle) {
    switch (handleType) {
    case SQL_HANDLE_ENV:
        return freeEnv(handle);
    case SQL_HANDLE_DBC:
        return freeConnection(handle);
    case SQL_HANDLE_STMT:
        return freeStatement(handle);
    case SQL_HANDLE_DESC:
        return freeDescriptor(handle);
    default:
        return SQL_INVALID_HANDLE;
    }
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) { return freeEnv(env); }

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) { return freeConnection(dbc); }

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    if (option == SQL_DROP)
        return freeStatement(stmt);
    return BaseApiCall::run<BaseStatement>(stmt, SQL_HANDLE_STMT,
                                           [&](BaseStatement* s) { return s->apiFreeStmt(option); });
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completionType) {
    return endTran(handleType, handle, completionType);
}

// Not through SQLEndTran: inside a driver loaded by a driver manager that
// name is the manager's, which does not know the driver's handles.
SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completionType) {
    const auto type = static_cast<SQLSMALLINT>(completionType);
    return dbc != SQL_NULL_HDBC ? endTran(SQL_HANDLE_DBC, dbc, type) : endTran(SQL_HANDLE_ENV, env, type);
}

}  // extern "C"
