// FlatIndexLookUp: reads a table access's rows through index ranges
// instead of scanning the table: each range in turn, over the index the
// planner chose for it.
//
// A row that several ranges hold is delivered once, by the first range
// that holds it. A ROWID range of one value is read by position; every
// other range by the cursor, which walks its index from the range's start
// key until a key lies beyond its end. Bounds whose values change between
// scans (outer rows) are evaluated again at every getNewFirstRow; nothing
// is allocated per row.
#pragma once

#include "flatrang.h"
#include "flattacc.h"

class FlatIndexLookUp : public FlatTableAccessImpl {
public:
    explicit FlatIndexLookUp(FlatTableAccess* tableAccess)
        : FlatTableAccessImpl(tableAccess, FLAT_INDEXLOOKUP) {}

    FlatIndexRangeDesc* getRangeDesc() { return &RangeDesc; }
    FlatIndexRange* getIndexRange(U16 n) const { return RangeDesc.getIndexRange(n); }
    U16 getNumIndexRanges() const { return RangeDesc.getNumIndexRanges(); }

    UtStatus execute() override { return UTSUCCESS; }
    // The records the ranges are taken to hold, each read at random.
    FlatCost getFetchAllCost() override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet** self) override;
    bool useTwoPassUpdateForField(U16 field) const override;

private:
    // Starts range CurrentRange and the ranges after it until one yields
    // a record that no earlier range delivered.
    UtStatus startRangesFromCurrent(unsigned int* endOfData);
    UtStatus getNewFirstRecord(unsigned int* endOfData);
    // The cursor's record is the first of CurrentRange so far; otherwise
    // reads on within the range.
    UtStatus skipDelivered(unsigned int* endOfData);
    // ROWID = value, read by position.
    bool isPointRowIdRange(const FlatIndexRange* range) const;
    UtStatus readRowIdPosition(FlatIndexRange* range, unsigned int* endOfData);

    FlatIndexRangeDesc RangeDesc;
    U16 CurrentRange = 0;
};
