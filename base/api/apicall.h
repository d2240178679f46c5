// BaseApiCall: one ODBC call on one handle, from entry to return.
//
// Every exported function is a thin entry point built on it: it checks that
// the handle is live and of the right kind (SQL_INVALID_HANDLE otherwise),
// takes the handle's lock for the call, starts the call with empty
// diagnostics, runs one implementation, and at the end moves what the call
// pushed onto the thread's error list into the handle's diagnostics. An
// implementation that throws (the standard library's bad_alloc) fails the
// call with HY001 instead of leaving the driver; a failure without a
// diagnostic gets HY000, so the application always learns why.
#pragma once

#include "basehandle.h"

#include <new>

inline SQLRETURN baseResult(UtStatus status) { return status == UTSUCCESS ? SQL_SUCCESS : SQL_ERROR; }

class BaseStatement;

class BaseApiCall {
public:
    enum Options : U8 {
        CLEAR_DIAGNOSTICS = 0,
        // The SQLGetDiag* and SQLError family read the diagnostics and must
        // leave them as they are.
        KEEP_DIAGNOSTICS = 1,
        // SQLCancel runs while another thread may be inside the handle; it
        // takes no lock and so leaves the diagnostics alone too.
        NO_LOCK = 2,
    };

    BaseApiCall(SQLHANDLE handle, SQLSMALLINT handleType, U8 options = CLEAR_DIAGNOSTICS);
    ~BaseApiCall();
    BaseApiCall(const BaseApiCall&) = delete;
    BaseApiCall& operator=(const BaseApiCall&) = delete;

    bool isValid() const { return Handle != nullptr; }
    BaseHandle* getHandle() const { return Handle; }

    // Ends the call with rc: SQL_SUCCESS becomes SQL_SUCCESS_WITH_INFO when
    // the call recorded a diagnostic.
    SQLRETURN finish(SQLRETURN rc);

    // Runs implementation(handle) as one call on handle, which must be a
    // live handle of handleType and of class T.
    template <class T, class F>
    static SQLRETURN run(SQLHANDLE handle, SQLSMALLINT handleType, F&& implementation,
                         U8 options = CLEAR_DIAGNOSTICS) {
        BaseApiCall call(handle, handleType, options);
        if (!call.isValid())
            return SQL_INVALID_HANDLE;
        SQLRETURN rc;
        try {
            rc = implementation(static_cast<T*>(call.getHandle()));
        } catch (const std::bad_alloc&) {
            rc = call.failWith(BASE_STATE_NO_MEMORY);
        } catch (...) {
            rc = call.failWith(BASE_STATE_GENERAL_ERROR);
        }
        return call.finish(rc);
    }

private:
    bool touchesDiagnostics() const { return !(Options & (KEEP_DIAGNOSTICS | NO_LOCK)); }
    SQLRETURN failWith(U16 stateIndex);

    BaseHandle* Handle = nullptr;
    U8 Options = 0;
    bool Locked = false;
};

// run on a statement handle: the form the statement entry points take.
template <class F>
SQLRETURN baseOnStatement(SQLHSTMT stmt, F&& implementation,
                          U8 options = BaseApiCall::CLEAR_DIAGNOSTICS) {
    return BaseApiCall::run<BaseStatement>(stmt, SQL_HANDLE_STMT, std::forward<F>(implementation),
                                           options);
}

