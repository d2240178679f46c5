// FlatOrdinalResultSet: numbers the rows of its child 1, 2, 3, ... and keeps
// the child's row handle of every row it has passed in the query's
// temporary file, so that any row can be visited again by its number. Its
// own handle is that 4-byte number; numbers never change, so its handles
// need no patching (the stored child handles are patched after a commit).
//
// Handles are read back a block at a time: a cursor that walks the rows in
// order reads the handle file once per block, not once per row.
//
// FlatRandomFetch is the kind the compiler puts on top of a tree whose
// rows must be read by number (subqueries, numbered-row cursors, FOR
// UPDATE OF) when the tree's own handles are not ordinal.
#pragma once

#include "flatobjs.h"
#include "uttmpfile.h"

class FlatOrdinalResultSet : public FlatOneChildResultSet {
public:
    FlatOrdinalResultSet(FlatResultSetGlobalInfo* globalInfo, FlatResultSetType type,
                         FlatResultSet* child);
    ~FlatOrdinalResultSet() override;

    UtStatus execute() override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    // *rowHandle is a U32 row number; 4,294,967,295 reads every row.
    UtStatus getRandomRow(const void* rowHandle, U16* rowStatus) override;
    UtStatus getRowHandle(void* buffer) override;
    U16 getRowHandleSize() const override { return 4; }
    bool isRowHandleOrdinal() const override { return true; }
    bool isRowHandlePatchingNeeded() const override { return false; }
    UtStatus transformRowHandle(void* rowHandle, unsigned int* changed) override;
    UtStatus unlockRow(const void* rowHandle) override;
    UtStatus currentOfCursor(FlatCurrentOfCursor* cursor) override;
    UtStatus patchRowHandles() override;

    // Rows read from the child so far, and whether that is all of them.
    U32 getNumRowsRead() const { return NumRowsRead; }
    // Makes the first fetch read the child to its end before the first row
    // is given, as a sort would, so that changes made meanwhile through
    // the rows (a key moved further along an index being read) cannot
    // bring a row twice or hide one.
    void setReadChildFirst() { ReadChildFirst = true; }
    bool areAllRowsReturned() const { return AllRowsReturned; }

protected:
    // For nodes that number rows in an order of their own: restartRows
    // forgets every row, appendRowHandle numbers one more row by its
    // child's handle, endRows says that was the last (the node then stands
    // before row 1).
    void restartRows();
    UtStatus appendRowHandle(const U8* childHandle);
    void endRows();
    U16 getChildHandleSize() const;

private:
    UtStatus allocateChildRowHandle();
    // Where row's handle is kept; a handle takes the child's handle size,
    // at least 1.
    U64 getHandleOffset(U32 row) const;
    UtStatus storeChildHandle(U32 row);
    UtStatus readChildHandle(U32 row);
    UtStatus readForward(U32 ordinal, U16* rowStatus);

    UtSharedFile RowHandleFile;
    U8* ChildRowHandle = nullptr;
    // Handles of rows CacheFirstRow .. CacheFirstRow + CacheRows - 1.
    U8* HandleCache = nullptr;
    U32 CacheFirstRow = 0;
    U32 CacheRows = 0;
    U32 NumRowsRead = 0;
    U32 LastRowReturned = 0;
    bool AllRowsReturned = false;
    bool ReadChildFirst = false;
};

class FlatRandomFetch : public FlatOrdinalResultSet {
public:
    FlatRandomFetch(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child)
        : FlatOrdinalResultSet(globalInfo, FLAT_RANDOMFETCH, child) {}

    void dump(FlatOptPlan* plan, U16 indent) const override;
};
