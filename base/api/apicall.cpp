/*
 * Brackets an ODBC call: the constructor resolves and locks the handle and empties the thread's
 * error list, finish settles diagnostics and return code, and the destructor unlocks.
 */
#include "apicall.h"

#include "uterror.h"

BaseApiCall::BaseApiCall(SQLHANDLE handle, SQLSMALLINT handleType, U8 options)
    : Options(options) {
    BaseHandle* base = BaseHandle::fromOdbc(handle, handleType);
    if (!base)
        return;
    // Handle is set only after the lock is held, so a failed enter leaves the call invalid and the
    // destructor with nothing to release.
    if (!(options & NO_LOCK)) {
        if (base->getLock()->enter() != UTSUCCESS)
            return;
        Locked = true;
    }
    Handle = base;
    UtErrorKeeper::clearAll();
    if (touchesDiagnostics())
        Handle->getDiag()->clear();
}

BaseApiCall::~BaseApiCall() {
    if (Locked)
        Handle->getLock()->leave();
}

SQLRETURN BaseApiCall::failWith(U16 stateIndex) {
    addOdbcError(stateIndex);
    return SQL_ERROR;
}

SQLRETURN BaseApiCall::finish(SQLRETURN rc) {
    if (!touchesDiagnostics()) {
        UtErrorKeeper::clearAll();
        return rc;
    }
    // Must come before the errors are moved below, or the general error would never reach the
    // handle.
    if (rc == SQL_ERROR && !UtErrorKeeper::getErrorList()->hasErrors())
        addOdbcError(BASE_STATE_GENERAL_ERROR);
    BaseDiagArea* diag = Handle->getDiag();
    // The prefix is made only for diagnostics to take, so that a call that
    // reports nothing (a fetch) allocates nothing.
    if (UtErrorKeeper::getErrorList()->getCount())
        diag->takeThreadErrors(Handle->getDiagPrefix().c_str());
    if (rc == SQL_SUCCESS && diag->getCount())
        rc = SQL_SUCCESS_WITH_INFO;
    diag->setReturnCode(rc);
    return rc;
}
