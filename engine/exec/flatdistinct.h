// FlatDistinct: leaves out repeated rows for SELECT DISTINCT and for UNION
// without ALL. Every output column's sort key goes into the sort record
// (SortBufferOffset gives where, by column), records compare byte by byte,
// and of every run of equal records only the first is numbered, so two
// rows are the same when all their output columns are (NULL equal to
// NULL, CHAR values equal whatever their trailing blanks). The rows come
// back in the order of their keys. The result cannot be changed.
#pragma once

#include "flatdatavalue.h"
#include "flatsorted.h"

class FlatOrderBy;
class FlatSelectExpr;
#include "utarray.h"

class FlatDistinct : public FlatSortedResultSet {
public:
    FlatDistinct(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child);

    // Takes over the order of orderBy (the node above) when each of its
    // items is an output column; false leaves everything as it was.
    bool takeOrder(FlatOrderBy* orderBy);
    static short distinctCompare(void* context, const void* a, const void* b);

    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    U32 getNumRows() override { return estimateDistinctRows(getNumColumns()); }
    bool getSimpleColumnInfo(FlatResultSet** owner, U16* column) override;
    bool isReadOnly() const override { return true; }

    void abortRowModification() override {}
    UtStatus currentOfCursor(FlatCurrentOfCursor* cursor) override;
    UtStatus deleteRow() override;
    UtStatus insertRow() override;
    UtStatus lockRow() override { return UTSUCCESS; }
    UtStatus prepareForInsert() override;
    UtStatus prepareForUpdate() override;
    UtStatus unlockRow(const void*) override { return UTSUCCESS; }
    UtStatus updateRow() override;

    void dump(FlatOptPlan* plan, U16 indent) const override;

protected:
    UtStatus writeSortKeys(U8* record) override;

private:
    // Lays out the keys; *keyLength their total.
    UtStatus initializeSort(U32* keyLength);

    // The output column an ORDER BY item names, or FLAT_NO_FIELD.
    U16 columnOfItem(FlatSelectExpr* item) const;

    UtArrayU32 SortBufferOffset;
    // With SortByValue: every column number, in the order they compare.
    UtArrayU32 SortOrder;
    bool SortByValue = false;
    FlatDataValue Value;  // reused for every column of every row
};
