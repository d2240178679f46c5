#include "flatchangedesc.h"

#include "basediag.h"
#include "flatcomn.h"
#include "flatobjs.h"
#include "uterror.h"

namespace {

constexpr U16 FLAT_ROW_PRESENT = 0;
constexpr U16 FLAT_ROW_NONE = 3;

// The query of an UPDATE or DELETE: rows by number (for the second pass),
// no FOR UPDATE OF, GROUP BY or UNION, WHERE CURRENT OF allowed.
constexpr U32 FLAT_PARSE_CHANGE = FLAT_PARSE_NUMBERED_ROWS | FLAT_PARSE_NO_FOR_UPDATE_OF |
                                  FLAT_PARSE_NO_GROUP_BY | FLAT_PARSE_NO_UNION |
                                  FLAT_PARSE_CURRENT_OF;

U32 diagnosticCount() { return UtErrorKeeper::getErrorList()->getCount(); }

// Drops what was reported after the first before diagnostics: the failure
// that came first has said why.
void keepFirstDiagnostics(U32 before) {
    while (diagnosticCount() > before)
        UtErrorKeeper::clearLastError();
}

}  // namespace

UtStatus FlatChangeDesc::addTablesToList(UtArray* list) { return ResultSet.addTablesToList(list); }
void FlatChangeDesc::cancelOpInProgress() { ResultSet.setCancelRequested(); }
UtStatus FlatChangeDesc::changeTransactionMode(U32 mode) { return ResultSet.changeTransactionMode(mode); }
UtStatus FlatChangeDesc::patchRowHandles() { return ResultSet.patchRowHandles(); }
UtStatus FlatChangeDesc::checkCurrentRow() { return UTSUCCESS; }

UtStatus FlatChangeDesc::parseQuery(const U8* select) {
    initResultSetGlobalInfo(&ResultSet);
    if (ResultSet.parse(select, FLAT_PARSE_CHANGE) != UTSUCCESS)
        return UTFAILURE;
    if (ResultSet.isReadOnly()) {
        addNativeResourceError(FLATMSG_TABLE_READ_ONLY);
        return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus FlatChangeDesc::startChanges() {
    RecordCount = 0;
    if (ResultSet.execute() != UTSUCCESS)
        return UTFAILURE;
    return ResultSet.startAutoCommitTransaction();
}

UtStatus FlatChangeDesc::commit() {
    if (ResultSet.endAutoCommitTransaction(0) != UTSUCCESS)
        return rollBack();
    return UTSUCCESS;
}

UtStatus FlatChangeDesc::rollBack() {
    const U32 before = diagnosticCount();
    ResultSet.endAutoCommitTransaction(1);
    keepFirstDiagnostics(before);
    return UTFAILURE;
}

UtStatus FlatChangeDesc::changeRows(bool twoPasses) {
    const UtStatus status = twoPasses ? changeInTwoPasses() : changeInOnePass();
    return status == UTSUCCESS ? commit() : rollBack();
}

UtStatus FlatChangeDesc::changeInOnePass() {
    const bool locking = ResultSet.isExplicateLockingNeeded();
    for (;;) {
        unsigned int endOfData = 0;
        if (ResultSet.getNextRow(&endOfData) != UTSUCCESS)
            return UTFAILURE;
        if (endOfData)
            return UTSUCCESS;
        if (locking && ResultSet.lockRow() != UTSUCCESS)
            return UTFAILURE;
        const bool changed = changeCurrentRow() == UTSUCCESS;
        if (locking && releasesLocks(changed)) {
            const U32 before = diagnosticCount();
            const bool released = ResultSet.unlockCurrentRow() == UTSUCCESS;
            if (!changed)
                keepFirstDiagnostics(before);
            else if (!released)
                return UTFAILURE;
        }
        if (!changed)
            return UTFAILURE;
        ++RecordCount;
    }
}

UtStatus FlatChangeDesc::changeInTwoPasses() {
    U32 count = 0;
    UtStatus status = lockAndCountRows(&count);
    if (status == UTSUCCESS)
        status = changeCountedRows(count);
    const bool succeeded = status == UTSUCCESS;
    if (!releasesLocks(succeeded))
        return status;
    const U32 before = diagnosticCount();
    if (unlockRows(count))
        return status;
    // A release failed: every lock is given back once more. The failure
    // that came first is the one reported.
    if (succeeded)
        unlockRows(count);
    keepFirstDiagnostics(succeeded ? before + 1 : before);
    return UTFAILURE;
}

// The rows are numbered as they are read; a row that fails its lock or its
// check is not counted, so that only rows locked here are unlocked.
UtStatus FlatChangeDesc::lockAndCountRows(U32* count) {
    for (;;) {
        unsigned int endOfData = 0;
        if (ResultSet.getNextRow(&endOfData) != UTSUCCESS)
            return UTFAILURE;
        if (endOfData)
            return UTSUCCESS;
        if (ResultSet.lockRow() != UTSUCCESS)
            return UTFAILURE;
        ++*count;
        if (checkCurrentRow() != UTSUCCESS)
            return UTFAILURE;
    }
}

// A row another program deleted since the first pass is no longer there
// to change: it is passed over.
UtStatus FlatChangeDesc::changeCountedRows(U32 count) {
    for (U32 row = 1; row <= count; ++row) {
        U16 rowStatus = FLAT_ROW_NONE;
        if (ResultSet.getRandomRow(row, &rowStatus) != UTSUCCESS)
            return UTFAILURE;
        if (rowStatus != FLAT_ROW_PRESENT)
            continue;
        if (changeCurrentRow() != UTSUCCESS)
            return UTFAILURE;
        ++RecordCount;
    }
    return UTSUCCESS;
}

// A positioned change stands on its one row all along: the root's numbers
// never saw it.
bool FlatChangeDesc::unlockRows(U32 count) {
    if (ResultSet.getCofCName())
        return count == 0 || ResultSet.unlockCurrentRow() == UTSUCCESS;
    // Newest first: a lock list sheds its latest entry cheapest.
    FlatResultSet* root = ResultSet.getTopResultSet();
    bool released = true;
    for (U32 row = count; row >= 1; --row) {
        const U32 before = diagnosticCount();
        if (root->unlockRow(&row) == UTSUCCESS)
            continue;
        if (!released)
            keepFirstDiagnostics(before);
        released = false;
    }
    return released;
}
