/*
 * Reads a join's rows ahead in batches and hands them out by number. The fetch methods go through
 * standOn, which reads to the end of the wanted row's batch, goes back to that row and gives the
 * lock back. LastRow remembers the consumer's place, since the child is further on by then.
 */
#include "flatfetchahead.h"

#include "uterror.h"

#include <cstring>

namespace {

constexpr U32 FLAT_READ_ALL_ROWS = 0xFFFFFFFF;
constexpr U16 FLAT_NO_SUCH_ROW = 3;

}  // namespace

FlatFetchAhead::FlatFetchAhead(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child,
                               bool lockIndexJustOnce)
    : FlatRandomFetch(globalInfo, child), LockIndexJustOnce(lockIndexJustOnce) {
    ResultSetType = FLAT_FETCHAHEAD;
}

UtStatus FlatFetchAhead::execute() {
    LastRow = 0;
    return FlatRandomFetch::execute();
}

U32 FlatFetchAhead::getBatchEnd(U32 ordinal) const {
    // Rows 1 to 100 give 100, row 101 gives 200. Near the top of the 32-bit range the rounding up
    // would overflow, so there the batch has no end.
    if (LockIndexJustOnce || ordinal > FLAT_READ_ALL_ROWS - FLAT_LOOK_AHEAD_ROWS)
        return FLAT_READ_ALL_ROWS;
    return (ordinal + FLAT_LOOK_AHEAD_ROWS - 1) / FLAT_LOOK_AHEAD_ROWS * FLAT_LOOK_AHEAD_ROWS;
}

UtStatus FlatFetchAhead::releaseLock() { return Child->releaseDbaseJoinLock(); }

// The failure has said why: what giving the lock back might add is dropped,
// so that the call keeps its one diagnostic.
UtStatus FlatFetchAhead::releaseLockAfterFailure() {
    const U32 before = UtErrorKeeper::getErrorList()->getCount();
    releaseLock();
    while (UtErrorKeeper::getErrorList()->getCount() > before)
        UtErrorKeeper::clearLastError();
    return UTFAILURE;
}

UtStatus FlatFetchAhead::standOn(U32 ordinal, U16* rowStatus, bool holdsLock) {
    const bool reads = holdsLock || (ordinal > getNumRowsRead() && !areAllRowsReturned());
    if (reads) {
        // Batch by batch, each read under one lock.
        const U32 last = getBatchEnd(ordinal);
        while (!areAllRowsReturned() && getNumRowsRead() < last) {
            const U32 batchEnd = getBatchEnd(getNumRowsRead() + 1);
            U16 status = 0;
            if (FlatOrdinalResultSet::getRandomRow(&batchEnd, &status) != UTSUCCESS)
                return releaseLockAfterFailure();
            // The lock of the last batch is kept over the fetch of the wanted row below and given
            // back at the end of the method.
            if (getNumRowsRead() < last && !areAllRowsReturned() && releaseLock() != UTSUCCESS)
                return UTFAILURE;
        }
    }
    if (FlatOrdinalResultSet::getRandomRow(&ordinal, rowStatus) != UTSUCCESS)
        return reads ? releaseLockAfterFailure() : UTFAILURE;
    // A row past the end leaves LastRow alone, so asking for the next row again gives the end
    // again.
    if (*rowStatus != FLAT_NO_SUCH_ROW)
        LastRow = ordinal;
    return reads ? releaseLock() : UTSUCCESS;
}

UtStatus FlatFetchAhead::getNewFirstRow(unsigned int* endOfData) {
    LastRow = 0;
    if (FlatRandomFetch::getNewFirstRow(endOfData) != UTSUCCESS)
        return releaseLockAfterFailure();
    if (*endOfData)
        return releaseLock();
    U16 rowStatus = 0;
    // Row 1 has been read already, so without true here standOn would neither fill the batch nor
    // give back the lock.
    if (standOn(1, &rowStatus, true) != UTSUCCESS)
        return UTFAILURE;
    *endOfData = rowStatus != 0;
    return UTSUCCESS;
}

UtStatus FlatFetchAhead::getNextRow(unsigned int* endOfData) {
    U16 rowStatus = 0;
    if (standOn(LastRow + 1, &rowStatus, false) != UTSUCCESS)
        return UTFAILURE;
    *endOfData = rowStatus == FLAT_NO_SUCH_ROW;
    return UTSUCCESS;
}

UtStatus FlatFetchAhead::getRandomRow(const void* rowHandle, U16* rowStatus) {
    U32 ordinal = 0;
    std::memcpy(&ordinal, rowHandle, sizeof ordinal);
    return standOn(ordinal, rowStatus, false);
}
