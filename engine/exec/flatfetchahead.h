// FlatFetchAhead: the numbered rows of a join whose right side holds an
// index lock while it reads. It reads the join ahead in batches of
// FLAT_LOOK_AHEAD_ROWS rows, keeping their handles as any random fetch
// does, and gives the lock back after each batch, so that the lock is not
// held while the rows read are consumed. With LockIndexJustOnce (the node
// above reads every row anyway) the first fetch reads all rows under one
// lock.
//
// Guarantees: the rows and their numbers are the child's, as a random fetch
// gives them; whenever a call returns - also when it fails - the child's
// lock has been given back if the call read anything.
#pragma once

#include "flatordinal.h"

inline constexpr U32 FLAT_LOOK_AHEAD_ROWS = 100;

class FlatFetchAhead : public FlatRandomFetch {
public:
    FlatFetchAhead(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child,
                   bool lockIndexJustOnce);

    bool isLockIndexJustOnce() const { return LockIndexJustOnce; }

    UtStatus execute() override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    UtStatus getRandomRow(const void* rowHandle, U16* rowStatus) override;

private:
    // Stands on row ordinal, first reading ahead the batches up to it when
    // it has not been read yet. holdsLock: the child has just read without
    // giving its lock back.
    UtStatus standOn(U32 ordinal, U16* rowStatus, bool holdsLock);
    // The number of the last row of the batch that holds row ordinal.
    U32 getBatchEnd(U32 ordinal) const;
    UtStatus releaseLock();
    UtStatus releaseLockAfterFailure();

    // The row the consumer stands on; reading ahead moves the child on.
    U32 LastRow = 0;
    bool LockIndexJustOnce = false;
};
