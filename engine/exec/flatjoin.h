// FlatJoin: a nested-loop join of the tree so far (left) with the next
// table of the FROM list (right), inner or left outer. For each left row
// the right child is restarted and read to its end; a pair is produced when
// it passes the ON conditions (OuterJoinFilter) and the WHERE conditions
// kept here (Filter). An outer join produces a left row with no partner
// passing ON as a null-extended row when Filter accepts it.
//
// Row handle: [outer-join flag byte] left handle, right handle. A
// null-extended row's handle holds the flag and the left handle; its right
// part is zeros and names no record.
//
// Filter push-down keeps at the join what must see the null row: an outer
// join's WHERE conditions on the right side, and its ON conditions that do
// not read the right side.
#pragma once

#include "flatfltr.h"
#include "flatobjs.h"

class FlatJoin : public FlatResultSet {
public:
    FlatJoin(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* left, FlatResultSet* right);
    ~FlatJoin() override;

    FlatResultSet* getLeftChild() const { return LeftChild; }
    FlatResultSet* getRightChild() const { return RightChild; }
    FlatFilter* getFilter() { return &Filter; }
    FlatFilter* getOuterJoinFilter() { return &OuterJoinFilter; }
    bool isOuterJoin() const { return OuterJoin; }
    // Compiles an ON condition into OuterJoinFilter, names resolving within
    // this join's subtree; marks the join as outer.
    UtStatus compileOuterJoin(FlatParseTable* parseTable, const U8* text);
    // An old-style outer-join condition (filter owned from then on).
    UtStatus addOuterJoinFilter(FlatFilter* filter);

    UtStatus addTablesToList(UtArray* tables) override;
    UtStatus countTableReferencedTraversal(FlatFilterInfo* info,
                                           FlatResultSetGlobalInfo* query) override;
    // Ambiguous (found on both sides): 3929 with the name.
    UtStatus findField(const U8* tableName, const U8* fieldName, FlatResultSet** owner,
                       U16* column, unsigned int flags) override;
    UtStatus findAllFields(const U8* tableName, FlatInfo** state, FlatResultSet** owner,
                           U16* column) override;
    UtStatus findAllTables(UtArray* nodes) override;
    UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet** self) override;
    UtStatus optimizeTraversal() override;
    UtStatus pushDownFilterTraversal() override;
    UtStatus pushDownFilter(FlatFilter* filter) override;
    void setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls, U32 numRepositions) override;
    UtStatus setNumRowsTraversal() override;
    // The ORDER BY goes onto the left side when it reads nothing else.
    UtStatus swapWithOrderBy(FlatResultSet** slot) override;

    FlatCost getExecutionCost() override;
    FlatCost getFetchAllCost() override;
    FlatCost getRepositionCost() override;
    U32 getNumRows() override;

    UtStatus execute() override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    UtStatus getRandomRow(const void* rowHandle, U16* rowStatus) override;
    UtStatus getRowHandle(void* buffer) override;
    U16 getRowHandleSize() const override;
    bool isRowHandlePatchingNeeded() const override;
    bool isIntermixedFetchingSafe() const override;
    UtStatus releaseDbaseJoinLock() override;
    UtStatus positionToNullRow() override;

    void abortRowModification() override;
    UtStatus changeTransactionMode(U32 mode) override;
    // Always refused (3863): WHERE CURRENT OF cannot name a join's row.
    UtStatus currentOfCursor(FlatCurrentOfCursor* cursor) override;
    UtStatus deleteRow() override;
    UtStatus insertRow() override;
    bool isReadOnly() const override;
    UtStatus lockRow() override;
    UtStatus patchRowHandles() override;
    UtStatus prepareForInsert() override;
    UtStatus prepareForUpdate() override;
    UtStatus transformRowHandle(void* rowHandle, unsigned int* changed) override;
    UtStatus unlockRow(const void* rowHandle) override;
    UtStatus updateRow() override;
    bool useTwoPassDelete() const override;

    void dump(FlatOptPlan* plan, U16 indent) const override;

private:
    // Marks the join as outer and its right table as one whose columns
    // the null-extended row makes NULL.
    void setOuterJoin();
    UtStatus getValidRow(unsigned int rightEnd, unsigned int* endOfData);
    UtStatus restartRightChild(unsigned int* rightEnd);
    UtStatus endReached(unsigned int* endOfData);
    UtStatus pushDownNested(FlatFilter* filter, bool keepLeftOnly, bool keepRight);
    UtStatus endFieldSearch(FlatInfo** state, UtStatus status);
    U16 getFlagSize() const;
    bool isNullExtendedHandle(const void* rowHandle) const;
    // The operation on the left child, then (unless it failed) the right.
    template <typename Operation>
    UtStatus leftThenRight(Operation operation);
    // The same, without the right child on a null-extended row.
    template <typename Operation>
    UtStatus onCurrentRow(Operation operation);

    FlatResultSet* LeftChild;
    FlatResultSet* RightChild;
    FlatFilter Filter;
    FlatFilter OuterJoinFilter;
    bool OuterJoin = false;
    bool RightChildReturnedRow = false;
    U8 OuterJoinByte = 0;
    bool AtEnd = false;
};
