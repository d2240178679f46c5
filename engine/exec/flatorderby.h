// FlatOrderBy: sorts the rows of its child for ORDER BY. Each item
// (FlatOrderByPart) is an expression compiled against the child, or a
// select-list position (ORDER BY 2); its sort key (sortKeyFormat) goes
// into the sort record at SortBufferOffset, the items back to back in
// clause order. Items compare in clause order, a descending item with the
// comparison turned round; NULLs come first ascending and last descending.
// Rows whose keys are all equal keep the order in which the sort gives
// them. The node sorts afresh at every first fetch.
#pragma once

#include "flatdatavalue.h"
#include "flatselectexpr.h"
#include "flatsorted.h"

class FlatOrderBy;

class FlatOrderByPart : public UtObject {
public:
    // Compiles an expression item against child.
    UtStatus compile(FlatParseTable* parseTable, FlatResultSet* child, const U8* text);
    // Output column (from 0) of child.
    UtStatus compile(FlatResultSet* child, U16 column);
    // Writes the item's key into record.
    UtStatus evaluate(U8* record);
    int compare(const U8* a, const U8* b) const;
    U32 getKeySize() const;

    FlatSelectExpr* getOrderByExpr() { return &OrderByExpr; }
    bool isNumberReference() const { return NumberReference; }
    bool isDescending() const { return Descending; }
    void setDescending(unsigned int flag) { Descending = flag & 1; }
    U32 getSortBufferOffset() const { return SortBufferOffset; }
    void setSortBufferOffset(U32 offset) { SortBufferOffset = offset; }

private:
    FlatSelectExpr OrderByExpr;
    FlatDataValue Value;  // reused for every row
    U32 SortBufferOffset = 0;
    bool Descending = false;
    bool NumberReference = false;
};

class FlatOrderBy : public FlatSortedResultSet {
public:
    FlatOrderBy(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child);

    // The text after ORDER BY.
    UtStatus compile(FlatParseTable* parseTable, const U8* text);
    U16 getNumParts() const { return U16(OrderByParts.getCount()); }
    FlatOrderByPart* getPart(U16 index) const {
        return static_cast<FlatOrderByPart*>(OrderByParts.at(index));
    }

    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    bool getSimpleColumnInfo(FlatResultSet** owner, U16* column) override;
    void dump(FlatOptPlan* plan, U16 indent) const override;

    static short orderByCompare(void* context, const void* a, const void* b);

protected:
    UtStatus writeSortKeys(U8* record) override;

private:
    UtStatus addPart(FlatParseTable* parseTable, const class FlatClauseList& item);

    UtArray OrderByParts;  // owned
};
