// SQLGetInfo (ANSI and W) and SQLGetFunctions. The answers come from the
// connection's chain of information tables and from the one table of
// exported functions.
#include "apicall.h"
#include "baseconn.h"
#include "baseenv.h"
#include "basefunctions.h"

#include <dlfcn.h>

namespace {

// The handle of the driver library itself, as dlopen gives it.
void* ownLibraryHandle() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&baseFrameworkInfo), &info) || !info.dli_fname)
        return nullptr;
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    // The library stays loaded while the driver runs: the handle outlives
    // the reference taken here.
    if (handle)
        dlclose(handle);
    return handle;
}

// The driver's own handles. For a statement or descriptor the application
// passes the handle in the buffer; it must be a live one of this driver.
SQLRETURN writeDriverHandle(BaseConnection* connection, SQLUSMALLINT infoType, SQLPOINTER buffer,
                            SQLSMALLINT* stringLength) {
    void* handle = nullptr;
    switch (infoType) {
    case SQL_DRIVER_HENV:
        handle = connection->getOwnerEnv();
        break;
    case SQL_DRIVER_HDBC:
        handle = connection;
        break;
    case SQL_DRIVER_HLIB:
        handle = ownLibraryHandle();
        break;
    default: {
        SQLSMALLINT kind = infoType == SQL_DRIVER_HSTMT ? SQL_HANDLE_STMT : SQL_HANDLE_DESC;
        if (!buffer) {
            addOdbcError(BASE_STATE_NULL_POINTER);
            return SQL_ERROR;
        }
        handle = *static_cast<SQLHANDLE*>(buffer);
        if (!BaseHandle::fromOdbc(handle, kind)) {
            addOdbcError(BASE_STATE_BAD_ATTRIBUTE_VALUE);
            return SQL_ERROR;
        }
    }
    }
    if (buffer)
        *static_cast<SQLULEN*>(buffer) = reinterpret_cast<SQLULEN>(handle);
    if (stringLength)
        *stringLength = sizeof(SQLULEN);
    return SQL_SUCCESS;
}

SQLRETURN getInfo(SQLHDBC hdbc, SQLUSMALLINT infoType, SQLPOINTER buffer,
                  SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, bool wide) {
    return BaseApiCall::run<BaseConnection>(hdbc, SQL_HANDLE_DBC, [&](BaseConnection* c) -> SQLRETURN {
        // Of the types ODBC reserves, only SQL_ODBC_VER has an answer
        // before the connection is open.
        if (!c->isConnected() && infoType != SQL_ODBC_VER) {
            addOdbcError(BASE_STATE_NOT_CONNECTED);
            return SQL_ERROR;
        }
        BaseInfoValue value{};
        bool found = false;
        if (c->findInfo(infoType, &value, &found) != UTSUCCESS)
            return SQL_ERROR;
        if (!found) {
            addOdbcError(BASE_STATE_BAD_INFO_TYPE);
            return SQL_ERROR;
        }
        if (value.Kind == BASE_INFO_HANDLE)
            return writeDriverHandle(c, infoType, buffer, stringLength);
        return baseResult(baseWriteInfo(value, buffer, bufferLength, stringLength, wide));
    });
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT infoType, SQLPOINTER infoValue,
                             SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    return getInfo(hdbc, infoType, infoValue, bufferLength, stringLength, false);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT infoType, SQLPOINTER infoValue,
                              SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    return getInfo(hdbc, infoType, infoValue, bufferLength, stringLength, true);
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT functionId,
                                  SQLUSMALLINT* supported) {
    return BaseApiCall::run<BaseConnection>(hdbc, SQL_HANDLE_DBC, [&](BaseConnection*) -> SQLRETURN {
        if (!supported) {
            addOdbcError(BASE_STATE_NULL_POINTER);
            return SQL_ERROR;
        }
        if (functionId == SQL_API_ODBC3_ALL_FUNCTIONS) {
            baseFillOdbc3Functions(
                *reinterpret_cast<SQLUSMALLINT(*)[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE]>(supported));
        } else if (functionId == SQL_API_ALL_FUNCTIONS) {
            baseFillOdbc2Functions(*reinterpret_cast<SQLUSMALLINT(*)[100]>(supported));
        } else if (functionId < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16) {
            *supported = baseHasFunction(functionId) ? SQL_TRUE : SQL_FALSE;
        } else {
            addOdbcError(BASE_STATE_BAD_FUNCTION_ID);
            return SQL_ERROR;
        }
        return SQL_SUCCESS;
    });
}

}  // extern "C"
