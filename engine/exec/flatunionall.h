// FlatUnionAll: the rows of its branches (one result set per SELECT of a
// UNION), one branch after another. UNION ALL is this node alone; UNION is
// a FlatDistinct above it.
//
// Each output column (FlatUnionAllColumn) reads the same column of the
// current branch; its type is the union of the branches' types, widened
// branch by branch as they are added (validateDataType): integers to the
// widest, exact numbers with floating ones to DOUBLE, CHAR of different
// lengths and VARCHAR to VARCHAR of the longest, DATE with TIMESTAMP to
// TIMESTAMP; a bare NULL takes any type. Other pairs are refused (3980),
// as are branches with different numbers of columns (3979).
//
// A row handle is the branch's number (2 bytes, native) followed by that
// branch's own handle. Rows of a union cannot be changed, and filters are
// never pushed into it from above.
#pragma once

#include "flatobjs.h"

class FlatUnionAll;

class FlatUnionAllColumn : public FlatResultSetColumn {
public:
    FlatUnionAllColumn(FlatUnionAll* parent, U16 column) : Parent(parent), ResultSetColumnNumber(column) {}

    void initialize(const FlatResultSetColumn* first);
    // Widens the column to take other's values too; false when it cannot.
    bool validateDataType(const FlatResultSetColumn* other);

    UtStatus coerceDataType(S16 sqlType) override;
    const U8* getColumnName() const override { return nullptr; }
    const U8* getColumnTableName() const override { return nullptr; }
    const U8* getColumnOwner() const override { return nullptr; }
    const U8* getColumnQualifier() const override { return nullptr; }
    S16 getUpdatable() const override { return 0; }
    S16 getNullable() const override { return 2; }
    U32 getSelectivity() const override { return 20; }
    const BaseTypeInfo* getTypeInfoRow() const override { return nullptr; }
    UtStatus getData(FlatDataValue* value) override;
    bool isSimpleColumn() const override { return false; }
    // Its type, precision and scale, one a line.
    void dump(FlatOptPlan* plan, U16 indent) const override;

private:
    void become(S16 sqlType, U32 precision, S16 scale);

    FlatUnionAll* Parent;
    U16 ResultSetColumnNumber;
};

class FlatUnionAll : public FlatResultSet {
public:
    explicit FlatUnionAll(FlatResultSetGlobalInfo* globalInfo);
    ~FlatUnionAll() override = default;

    // Takes rs (owned from then on, also when it is refused).
    UtStatus addResultSet(FlatResultSet* rs);
    U16 getNumChildren() const { return U16(UnionSet.getCount()); }
    FlatResultSet* getChildResultSet(U32 index) const {
        return static_cast<FlatResultSet*>(UnionSet.at(index));
    }
    FlatResultSet* getCurrentChild() const { return getChildResultSet(LastResultSetRead); }

    UtStatus addTablesToList(UtArray* tables) override;
    UtStatus countTableReferencedTraversal(FlatFilterInfo* info,
                                           FlatResultSetGlobalInfo* query) override;
    UtStatus findAllTables(UtArray* nodes) override;
    UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet** self) override;
    UtStatus optimizeTraversal() override;
    UtStatus pushDownFilterTraversal() override;
    UtStatus pushDownFilter(FlatFilter* filter) override;
    void setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls, U32 numRepositions) override;
    UtStatus setNumRowsTraversal() override;

    FlatCost getExecutionCost() override;
    FlatCost getFetchAllCost() override;
    FlatCost getRepositionCost() override;
    U32 getNumRows() override;

    UtStatus execute() override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    UtStatus getRandomRow(const void* rowHandle, U16* rowStatus) override;
    UtStatus getRowHandle(void* buffer) override;
    U16 getRowHandleSize() const override { return RowHandleSize; }
    bool isRowHandlePatchingNeeded() const override;
    bool isIntermixedFetchingSafe() const override;
    UtStatus releaseDbaseJoinLock() override;

    UtStatus changeTransactionMode(U32 mode) override;
    UtStatus currentOfCursor(FlatCurrentOfCursor* cursor) override;
    bool isReadOnly() const override { return true; }
    UtStatus patchRowHandles() override;
    UtStatus transformRowHandle(void* rowHandle, unsigned int* changed) override;
    bool useTwoPassDelete() const override;

    void dump(FlatOptPlan* plan, U16 indent) const override;

private:
    UtStatus createResultSetColumns(FlatResultSet* first);
    // From branch `from` on, the first that has a row becomes current.
    UtStatus startBranchesFrom(U16 from, unsigned int* endOfData);
    template <typename Visit>
    UtStatus forEachBranch(Visit visit);

    UtArray UnionSet;  // owned
    U16 LastResultSetRead = 0;
    U16 RowHandleSize = 2;
};
