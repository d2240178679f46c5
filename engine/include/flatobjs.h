// The result-set tree's base classes: FlatResultSet, a node of the tree
// that a query executes and fetches, FlatOneChildResultSet, the base of
// every node with one child, and FlatResultSetColumn, one output column of
// a node.
//
// Building: the SELECT compiler makes the nodes bottom up and resolves
// names with findField/findAllFields; the optimizer then runs, in order,
// pushDownFilterTraversal, setNumRowsTraversal, setExeProfileTraversal,
// optimizeTraversal and optimizeDbaseJoins over the tree. Costs and row
// estimates are cached in QueryCost until reset.
//
// Protocol: execute() once per execution; then getNewFirstRow(&end) and
// getNextRow(&end) until end is set (end of data is never a failure); while
// on a row, getData reads an output column. A row handle
// (getRowHandleSize bytes, from getRowHandle) brings a node back to a row
// with getRandomRow, whose status is 0 for a present row and 3 for no row
// at that position. A node whose handles are ordinals (isRowHandleOrdinal)
// takes a 4-byte row number, from 1, as its handle.
//
// The row operations (lockRow, prepareForUpdate, updateColumn, updateRow,
// prepareForInsert, insertRow, deleteRow, abortRowModification) change the
// row a node stands on; a node that cannot refuses with HYC00.
#pragma once

#include "flat.h"
#include "utarray.h"

#include <sql.h>

struct BaseTypeInfo;

enum FlatResultSetType : U16 {
    FLAT_RANDOMFETCH = 0,
    FLAT_ORDERBY = 1,
    FLAT_UNIONALL = 2,
    FLAT_DISTINCT = 3,
    FLAT_PROJECTION = 4,
    FLAT_GROUPBY = 5,
    FLAT_JOIN = 6,
    FLAT_INMEMLOOKUP = 7,
    FLAT_TABLEACCESS = 8,
    FLAT_FETCHAHEAD = 9,
};

// WHERE CURRENT OF: how a positioned statement finds the row another
// statement's cursor stands on, in three phases.
struct FlatCurrentOfCursor {
    U16 Phase = 0;
    FlatSharedDesc* SharedDesc = nullptr;
    U8* RowHandle = nullptr;
};

class FlatResultSetColumn : public UtObject {
public:
    ~FlatResultSetColumn() override;

    U32 getPrecision() const { return Precision; }
    S16 getSqlType() const { return SqlType; }
    S16 getScale() const { return Scale; }
    U16 getAttributes() const { return Attributes; }
    const U8* getAlias() const { return Alias; }
    bool isDescending() const { return Descending; }
    void setDescending(unsigned int flag) { Descending = flag & 1; }
    // Keeps a copy of text; fails when the copy cannot be made.
    UtStatus setAlias(const U8* text);

    // Gives a column without a type of its own the type sqlType asks for.
    virtual UtStatus coerceDataType(S16 sqlType);
    virtual const U8* getColumnName() const = 0;
    virtual const U8* getColumnTableName() const = 0;
    virtual const U8* getColumnOwner() const = 0;
    virtual const U8* getColumnQualifier() const = 0;
    virtual S16 getUpdatable() const = 0;
    virtual S16 getNullable() const = 0;
    virtual U32 getSelectivity() const = 0;
    virtual const BaseTypeInfo* getTypeInfoRow() const = 0;
    // Fills value with the column's value on the node's current row,
    // honouring the value's chunk request (Offset, RecommendedReturnLength).
    virtual UtStatus getData(FlatDataValue* value) = 0;
    virtual bool isSimpleColumn() const = 0;
    virtual UtStatus update(FlatDataValue* value);
    virtual bool useTwoPassUpdate() const { return true; }
    // The column's line in the plan: 3 blanks and its name at indent.
    virtual void dump(FlatOptPlan* plan, U16 indent) const;

protected:
    U32 Precision = 0;
    S16 SqlType = 0;
    S16 Scale = 0;
    U16 Attributes = 0;
    bool Descending = false;
    U8* Alias = nullptr;
};

// Cost estimates of a node, computed lazily: 0 stands for "not computed
// yet", so a value that comes out as exactly 0 is computed again when asked.
struct FlatQueryCost {
    FlatCost ExecutionCost = 0;
    FlatCost FetchAllCost = 0;
    FlatCost RepositionCost = 0;
    U32 NumRows = 0;

    void resetQueryCost() { ExecutionCost = FetchAllCost = RepositionCost = 0; }
    void resetNumRows() {
        resetQueryCost();
        NumRows = 0;
    }
    // The estimate in *slot, one of the fields above, computed first when
    // it is still 0.
    template <typename Value, typename Compute>
    static Value cached(Value* slot, Compute compute) {
        if (*slot == 0)
            *slot = compute();
        return *slot;
    }
};

// Row counts and selectivities multiply; a product too large for U32 stays
// at the largest value instead of wrapping round to a small estimate.
inline U32 flatSaturatedProduct(U32 a, U32 b) {
    const U64 product = U64(a) * U64(b);
    return product > 0xFFFFFFFFu ? 0xFFFFFFFFu : U32(product);
}

// How often, per execution of the statement, a node is executed, read to
// its end and repositioned.
struct FlatQueryExeProfile {
    U32 NumExecutions = 0;
    U32 NumFetchAlls = 0;
    U32 NumRepositions = 0;

    void resetExeProfile() { NumExecutions = NumFetchAlls = NumRepositions = 0; }
};

// Where findAllFields stands while it enumerates the fields of a subtree;
// each node that enumerates keeps its own record and frees it at the end.
struct FlatInfo {
    FlatInfo* ChildPtr = nullptr;
    U16 FieldNum = 0;
    bool SearchingLeftChild = false;
};

class FlatResultSet : public UtObject {
public:
    FlatResultSet(FlatResultSetGlobalInfo* globalInfo, FlatResultSetType type);
    ~FlatResultSet() override;

    FlatResultSetGlobalInfo* getGlobalInfo() const { return GlobalInfo; }
    FlatResultSetType getResultSetType() const { return ResultSetType; }
    FlatQueryCost* getQueryCost() { return &QueryCost; }
    FlatQueryExeProfile* getExeProfile() { return &ExeProfile; }
    S16 getResultSetNum() const { return ResultSetNum; }
    void setResultSetNum(U16 number) { ResultSetNum = static_cast<S16>(number); }

    // Appends an output column; the node owns it from then on (also when
    // the append fails).
    UtStatus addColumn(FlatResultSetColumn* column);
    UtStatus getData(U16 column, FlatDataValue* value);
    UtStatus updateColumn(U16 column, FlatDataValue* value);
    bool useTwoPassUpdateForColumn(U16 column) const;
    // Releases the lock of the row the node stands on.
    UtStatus unlockCurrentRow();
    // Executions x execution cost + full reads x fetch-all cost +
    // repositions x reposition cost, under the node's profile.
    FlatCost getTotalCost();

    // --- Building and optimizing ----------------------------------------------
    virtual UtStatus addTablesToList(UtArray* tables) = 0;
    // Makes the node that can hold aggregates compute one over text; it
    // names the node and column that will hold the value. The default
    // refuses (3936).
    virtual UtStatus addAggregate(FlatParseTable* parseTable, FlatAggType aggType,
                                  unsigned int isDistinct, const U8* text, FlatResultSet** owner,
                                  U16* column);
    virtual bool canEliminateProjection() { return false; }
    virtual UtStatus countTableReferencedTraversal(FlatFilterInfo* info,
                                                   FlatResultSetGlobalInfo* query) = 0;
    // The column named tableName.fieldName (tableName null or empty when
    // not qualified): *owner and *column, or *column FLAT_NO_FIELD when the
    // subtree has no such column. The default has no columns (3982).
    virtual UtStatus findField(const U8* tableName, const U8* fieldName, FlatResultSet** owner,
                               U16* column, unsigned int flags);
    // Each call names the next column of SELECT * (or of tableName.*) in
    // *owner and *column; *owner null after the last. *state starts null.
    virtual UtStatus findAllFields(const U8* tableName, FlatInfo** state, FlatResultSet** owner,
                                   U16* column);
    // Appends every node of the subtree that a column reference can name.
    virtual UtStatus findAllTables(UtArray* nodes) = 0;
    virtual UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet** self) = 0;
    virtual UtStatus optimizeTraversal() = 0;
    // A join's right child may put a node in its own place; the default
    // leaves *replacement alone.
    virtual UtStatus optimizeJoinRightChild(FlatResultSet** replacement);
    virtual UtStatus pushDownFilterTraversal() = 0;
    // Takes filter (owned from then on) into the node's own conditions.
    virtual UtStatus pushDownFilter(FlatFilter* filter) = 0;
    virtual bool resetExprResultSetPtr() { return false; }
    // *slot holds the ORDER BY right above this node: the node may move it
    // further down, or drop it when it gives the order itself (see
    // flatcost.h). The default does neither.
    virtual UtStatus swapWithOrderBy(FlatResultSet** slot);
    // When output column *column simply passes on a column of a node
    // below, that node and column.
    virtual bool getSimpleColumnInfo(FlatResultSet** owner, U16* column);
    virtual UtStatus setToPreparedState() { return UTSUCCESS; }
    virtual void setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls,
                                        U32 numRepositions) = 0;
    virtual UtStatus setNumRowsTraversal() = 0;

    // --- Costs --------------------------------------------------------------------
    virtual FlatCost getExecutionCost() = 0;
    virtual FlatCost getFetchAllCost() = 0;
    virtual FlatCost getRepositionCost() = 0;
    virtual U32 getNumRows() = 0;

    // --- Executing and fetching ---------------------------------------------------
    virtual UtStatus execute() = 0;
    virtual FlatResultSetColumn* getColumn(U16 index) const;
    virtual UtStatus getNewFirstRow(unsigned int* endOfData) = 0;
    virtual UtStatus getNextRow(unsigned int* endOfData) = 0;
    virtual U16 getNumColumns() const;
    virtual UtStatus getRandomRow(const void* rowHandle, U16* rowStatus) = 0;
    virtual UtStatus getRowHandle(void* buffer) = 0;
    virtual U16 getRowHandleSize() const = 0;
    virtual bool isRowHandleOrdinal() const { return false; }
    virtual bool isRowHandlePatchingNeeded() const { return false; }
    virtual bool isIntermixedFetchingSafe() const = 0;
    virtual UtStatus releaseDbaseJoinLock() = 0;
    virtual UtStatus positionToNullRow();  // HYC00

    // --- Row operations -----------------------------------------------------------
    virtual void abortRowModification() {}
    virtual UtStatus changeTransactionMode(U32 mode) = 0;
    virtual UtStatus currentOfCursor(FlatCurrentOfCursor* cursor) = 0;
    // *notDone set asks the caller to delete row by row (the default).
    virtual UtStatus deleteAllRows(U32* rowCount, unsigned int* notDone);
    virtual UtStatus deleteRow();  // HYC00
    virtual UtStatus getRowId(F64* rowId);  // HYC00
    virtual UtStatus insertRow();           // HYC00
    virtual bool isReadOnly() const = 0;
    virtual UtStatus lockRow() { return UTSUCCESS; }
    virtual UtStatus patchRowHandles() { return UTSUCCESS; }
    virtual UtStatus prepareForInsert();  // HYC00
    virtual UtStatus prepareForUpdate();  // HYC00
    // Rewrites a stored handle after a commit moved records.
    virtual UtStatus transformRowHandle(void* rowHandle, unsigned int* changed);
    virtual UtStatus unlockRow(const void*) { return UTSUCCESS; }
    virtual UtStatus updateRow();  // HYC00
    virtual bool useTwoPassDelete() const = 0;

    // --- Plan dump ------------------------------------------------------------------
    // The node's header line at indent, its own sections, its columns and
    // the closing line, then its children FLAT_PLAN_CHILD_INDENT deeper.
    // The default writes only the columns and the closing line.
    virtual void dump(FlatOptPlan* plan, U16 indent) const;

protected:
    // "ResultSetColumns:", the node's own columns (none for a node that
    // passes its child's on) and the closing line.
    void dumpColumns(FlatOptPlan* plan, U16 indent) const;

    FlatResultSetGlobalInfo* GlobalInfo;
    FlatResultSetType ResultSetType;
    FlatQueryCost QueryCost;
    FlatQueryExeProfile ExeProfile;
    // The exact row count when the node has counted its rows, else 0.
    U32 NumRows = 0;
    S16 ResultSetNum = 0;
    UtArray ResultSetColumnArray;
};

// The base of every node with one child, which it owns. Every operation
// not overridden passes to the child; the costs and the row estimate are
// the child's, cached.
class FlatOneChildResultSet : public FlatResultSet {
public:
    FlatOneChildResultSet(FlatResultSetGlobalInfo* globalInfo, FlatResultSetType type,
                          FlatResultSet* child);
    ~FlatOneChildResultSet() override;

    FlatResultSet* getChild() const { return Child; }
    // Sets the pointer only: ownership passes with it.
    void setChild(FlatResultSet* child) { Child = child; }

    UtStatus addTablesToList(UtArray* tables) override;
    UtStatus addAggregate(FlatParseTable* parseTable, FlatAggType aggType, unsigned int isDistinct,
                          const U8* text, FlatResultSet** owner, U16* column) override;
    UtStatus countTableReferencedTraversal(FlatFilterInfo* info,
                                           FlatResultSetGlobalInfo* query) override;
    UtStatus findField(const U8* tableName, const U8* fieldName, FlatResultSet** owner,
                       U16* column, unsigned int flags) override;
    // Itself, then the child's.
    UtStatus findAllTables(UtArray* nodes) override;
    // Passes the address of Child, so that the child may replace itself.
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
    FlatResultSetColumn* getColumn(U16 index) const override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    U16 getNumColumns() const override;
    UtStatus getRandomRow(const void* rowHandle, U16* rowStatus) override;
    UtStatus getRowHandle(void* buffer) override;
    U16 getRowHandleSize() const override;
    bool isRowHandleOrdinal() const override;
    bool isRowHandlePatchingNeeded() const override;
    bool isIntermixedFetchingSafe() const override;
    UtStatus releaseDbaseJoinLock() override;
    UtStatus positionToNullRow() override;

    void abortRowModification() override;
    UtStatus changeTransactionMode(U32 mode) override;
    UtStatus currentOfCursor(FlatCurrentOfCursor* cursor) override;
    UtStatus deleteAllRows(U32* rowCount, unsigned int* notDone) override;
    UtStatus deleteRow() override;
    UtStatus getRowId(F64* rowId) override;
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

    // A node without sections of its own: the columns, then the child.
    void dump(FlatOptPlan* plan, U16 indent) const override;

protected:
    // The header line, the columns and the child: the plan of a node with
    // no sections of its own.
    void dumpPlain(FlatOptPlan* plan, U16 indent, const char* header) const;
    void dumpChild(FlatOptPlan* plan, U16 indent) const;

    FlatResultSet* Child = nullptr;
};
