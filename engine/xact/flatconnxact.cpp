// FlatConnection: the ends of transactions, manual and automatic, over the
// changes files of the open tables.
#include "flatconn.h"

#include "basediag.h"
#include "flatchan.h"
#include "flatfcur.h"
#include "flatshar.h"
#include "flatstmt.h"

#include <sqlext.h>

// Makes no cursor and fails, so with this version endTableChanges applies nothing of a table that
// has changes and goes on to throw them away.
UtStatus FlatConnection::prepareToCommit(FlatSharedDesc*, FlatFileCursor** cursor) {
    *cursor = nullptr;
    return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
}

// A null made is reported as lack of memory. Otherwise the cursor is bound to table, and the
// caller deletes it, as endTableChanges does.
UtStatus FlatConnection::giveCommitCursor(FlatFileCursor* made, FlatSharedDesc* table, FlatFileCursor** cursor) {
    *cursor = made;
    if (!made)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    made->setFile(table);
    return UTSUCCESS;
}

UtStatus FlatConnection::startTransaction() {
    CommittingChanges = false;
    return BaseConnection::startTransaction();
}

// Applies the changes when commit is set and there are some, then resets them in either case, so
// that a failed commit leaves nothing for the next transaction.
UtStatus FlatConnection::endTableChanges(FlatSharedDesc* table, bool commit) {
    FlatChangesFile* changes = table->findChangesFile();
    UtStatus status = UTSUCCESS;
    if (commit && changes && changes->getNumRecs() > 0) {
        FlatFileCursor* cursor = nullptr;
        status = prepareToCommit(table, &cursor);
        if (status == UTSUCCESS)
            status = changes->commitChanges(cursor);
        if (cursor) {
            // The table outlives this cursor, so the cursor lets go of it before it is deleted.
            cursor->setFile(nullptr);
            delete cursor;
        }
    }
    if (changes && changes->resetChanges() != UTSUCCESS)
        status = UTFAILURE;
    table->setNotCommitted(false);
    return status;
}

UtStatus FlatConnection::endTransaction(SQLSMALLINT completionType) {
    if (BaseConnection::endTransaction(completionType) != UTSUCCESS)
        return UTFAILURE;
    if (NativeTransactions)
        return freeDeferredBlobChunks();
    const bool commit = completionType == SQL_COMMIT;
    CommittingChanges = commit;
    bool failed = false;
    UtArray ended;
    // With three changed tables and a failure in the second, the first stays committed, the second
    // and third are reset, and the result is UTFAILURE.
    for (FlatSharedDesc* table = SharedDescList; table; table = table->getNext()) {
        if (!table->isInitialized())
            continue;
        // After a failure the remaining tables are rolled back.
        if (endTableChanges(table, commit && !failed) != UTSUCCESS)
            failed = true;
        if (table->unlockAll() != UTSUCCESS || ended.add(table) != UTSUCCESS)
            failed = true;
    }
    if (!failed && freeDeferredBlobChunks() != UTSUCCESS)
        failed = true;
    CommittingChanges = false;
    // Waits until the loop has ended every table, since one statement may use several and needs
    // the outcome of each commit.
    if (!failed && patchRowHandles(&ended) != UTSUCCESS)
        failed = true;
    // Last: tables left idle may close, and ended must not outlive them.
    UtCriticalSectionGuard guard(&SharedDescListLock);
    if (guard.getStatus() == UTSUCCESS)
        checkOpenCacheLimit();
    return failed ? UTFAILURE : UTSUCCESS;
}

UtStatus FlatConnection::startAutoCommitTransaction() { return UTSUCCESS; }

// The statement's record locks end with its transaction, as a manual
// transaction's do, whether it committed or rolled back.
UtStatus FlatConnection::endAutoCommitTransaction(UtArray* tables, U16 completionType) {
    UtStatus status = UTSUCCESS;
    for (U32 i = 0; i < tables->getCount(); ++i) {
        auto* table = static_cast<FlatSharedDesc*>((*tables)[i]);
        // Completion type 0 is SQL_COMMIT. One failure turns the tables after it to a reset, but
        // they are still unlocked.
        if (endTableChanges(table, completionType == 0 && status == UTSUCCESS) != UTSUCCESS)
            status = UTFAILURE;
        if (table->unlockAll() != UTSUCCESS)
            status = UTFAILURE;
    }
    if (status != UTSUCCESS || !AutoCommitPatchingNeeded)
        return status;
    return patchRowHandles(tables);
}

UtStatus FlatConnection::patchRowHandles(UtArray* tables) {
    UtArray statements;
    for (U32 i = 0; i < tables->getCount(); ++i) {
        UtArray* users = static_cast<FlatSharedDesc*>((*tables)[i])->getStatementList();
        for (U32 j = 0; j < users->getCount(); ++j) {
            UtObject* statement = (*users)[j];
            // A statement that uses two of the tables is in both lists. It is taken once, so that
            // handles already translated are not translated again.
            if (!statements.doesExist(statement) && statements.add(statement) != UTSUCCESS)
                return UTFAILURE;
        }
    }
    for (U32 i = 0; i < statements.getCount(); ++i)
        if (static_cast<FlatStatement*>(statements[i])->patchRowHandles() != UTSUCCESS)
            return UTFAILURE;
    // This must follow the loop above, because the statements look up their new handles in this
    // information.
    for (U32 i = 0; i < tables->getCount(); ++i)
        static_cast<FlatSharedDesc*>((*tables)[i])->releaseRecordHandlePatchingInfo();
    return UTSUCCESS;
}
