// FlatInMemLookUp: the in-memory lookup a join puts above its right-hand
// table access when that table has no index that serves the join cheaply.
// At every execution it reads its child once and builds, for each OR
// branch of the join conditions (one index range each), an ordered tree
// keyed on the child's joined expressions with the child's row handles as
// data; then for every left row it walks the trees from each range's start
// key and repositions the child on the handles it finds. So the right
// table is read once per execution instead of once per left row.
//
// The lookup's rows are the child's rows that pass the join conditions
// (its Filter); a row that several ranges hold is delivered once. A row
// gone since the build (its repositioning reports so) is skipped. Keys are
// sort keys (flatsortkey.h): NULL orders first, CHAR values that differ
// only in trailing blanks are one key. Nothing is allocated per row beyond
// the tree entries the build adds.
//
// FlatInMemIndex is one range's tree; FlatInMemIndexKey one key field of
// it, over a select expression of the child (not owned).
#pragma once

#include "flatdatavalue.h"
#include "flatfltr.h"
#include "flatndx.h"
#include "flatobjs.h"
#include "flatrang.h"
#include "uttree.h"

class FlatInMemIndexKey : public FlatIndexKey {
public:
    // Takes the expression's type; the key is its sort key.
    explicit FlatInMemIndexKey(FlatSelectExpr* expr);

    FlatSelectExpr* getSelectExpr() const { return Expr; }
    // The sort key of the expression's value on the child's current row.
    UtStatus formatRowKey(U8* native);

    UtStatus convertValueToNative(const FlatDataValue* value, U8* native) override;
    S16 compareNativeToNative(const U8* a, const U8* b) override;
    bool isNativeLikePattern(const U8* native, const U8* pattern) override;
    UtStatus generateStartKey(U8* native, const FlatIndexLimit* lower,
                              const FlatIndexLimit* upper) override;
    S16 compareToEndKey(const U8* native, const FlatIndexLimit* lower,
                        const FlatIndexLimit* upper) override;

private:
    FlatSelectExpr* Expr;
    FlatDataValue Value;
};

class FlatInMemIndex : public FlatIndex {
public:
    ~FlatInMemIndex() override;

    // A new, empty tree of the key fields' total length and dataLength
    // bytes of data per entry, duplicates allowed.
    UtStatus initializeIndex(U16 dataLength, bool threads);
    UtStatus addToIndex(const void* key, const void* data) { return Tree->add(key, data); }
    UtTree* getInMemIndexTree() const { return Tree; }
    U16 getTotalKeyLength() const;
    // The key fields hold expressions that other's leading fields hold too.
    bool isLeadingPartOf(const FlatInMemIndex* other) const;
    // The row's key into native: every key field's sort key in turn.
    UtStatus generateInMemNativeKey(U8* native);

private:
    static int compareKeys(void* context, const void* a, const void* b);

    UtTree* Tree = nullptr;
};

class FlatInMemLookUp : public FlatOneChildResultSet {
public:
    FlatInMemLookUp(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child);
    ~FlatInMemLookUp() override;

    FlatFilter* getFilter() { return &Filter; }
    const FlatIndexRangeDesc* getRangeDesc() const { return &RangeDesc; }
    // Builds the ranges of Filter over the child and an index for each;
    // *usable 0 when no condition restricts a field of the child.
    UtStatus findInMemJoinIndex(unsigned int* usable);

    UtStatus countTableReferencedTraversal(FlatFilterInfo* info,
                                           FlatResultSetGlobalInfo* query) override;
    UtStatus setNumRowsTraversal() override;
    void setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls, U32 numRepositions) override;
    UtStatus swapWithOrderBy(FlatResultSet**) override { return UTSUCCESS; }

    FlatCost getExecutionCost() override;
    FlatCost getFetchAllCost() override;
    FlatCost getRepositionCost() override;
    U32 getNumRows() override;

    UtStatus execute() override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    bool isRowHandleOrdinal() const override { return false; }
    UtStatus patchRowHandles() override;

    void dump(FlatOptPlan* plan, U16 indent) const override;

private:
    FlatInMemIndex* getInMemIndex(U32 n) const;
    FlatInMemIndex* indexOf(U16 range) const;
    // Gives range an index of its own over its restricted slots, equality
    // keys first, then LIKE, then two-sided, then one-sided keys; the
    // range's bounds are rearranged to match.
    UtStatus buildRangeForInMemIndex(FlatIndexRange* range);
    // Lets ranges share an index where one's keys lead the other's.
    void shareIndexes(U16 range);
    UtStatus generateInMemIndex();
    // Starts range LastIndexRange and those after it until one yields a row.
    UtStatus readRanges(unsigned int* endOfData);
    // The tree entry in the key buffer and ChildRowHandle, then the next
    // ones, until one is a row of the range (*found) or the range ends.
    UtStatus takeEntry(FlatIndexRange* range, bool found, unsigned int* endOfData);

    FlatFilter Filter;
    FlatIndexRangeDesc RangeDesc;
    UtArray Indexes;  // owned; the ranges point into it
    UtTreeIterator Walk;
    U8* ChildRowHandle = nullptr;
    U16 LastIndexRange = 0;
    bool FetchingFirstTree = false;
};
