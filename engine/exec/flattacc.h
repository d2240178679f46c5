// FlatTableAccess: the leaf of the result-set tree, one per table of a FROM
// list. It owns the table's cursor, the filter of the conditions that can
// be tested on this table alone, the table's alias and the access
// implementation that reads the rows: a full scan, or index lookups over
// key ranges when the filter's conditions make them cheaper (a tie scans).
//
// It delivers only rows that pass its filter, gives the table's fields as
// output columns (each field at most once, in order of first reference,
// ROWID included), stands on a null row for outer joins (every column
// NULL), and carries positioned changes to the cursor.
//
// Row handle: the cursor's record handle, RowHandleSize bytes; in an
// auto-commit query on a connection without native transactions it is one
// byte longer (at least 5), so that a transaction cursor's handle (record
// number, flag byte) fits. ROWID is the first four handle bytes as a
// number, plus 5,000,000,000 when that fifth byte is set.
//
// WHERE CURRENT OF: phase 2 of currentOfCursor allocates the record's
// RowHandle with new[] (freeing one it held); its user frees it.
#pragma once

#include "flatfltr.h"
#include "flatobjs.h"

// The type-information row of the ROWID pseudo-column.
extern const BaseTypeInfo FLAT_ROWID_TYPE_INFO;
// A ROWID above this is a record of the open transaction's changes file.
inline constexpr F64 FLAT_INSERTED_ROWID_BASE = 5000000000.0;
// The flag byte of such a record's handle.
inline constexpr U8 FLAT_INSERTED_RID = 32;

// The table and field a GET_FIELD node of a query reads, when it reads a
// table access's column; false for any other node.
bool flatTableFieldOf(const U8* node, FlatSharedDesc** table, U16* field);

enum FlatTableAccessImplType : U16 {
    FLAT_TABLESCAN = 0,
    FLAT_INDEXLOOKUP = 1,
};

// How a table access reads its rows.
class FlatTableAccessImpl : public UtObject {
public:
    FlatTableAccessImpl(FlatTableAccess* tableAccess, FlatTableAccessImplType type)
        : Type(type), TableAccess(tableAccess) {}

    FlatTableAccessImplType getType() const { return Type; }
    FlatTableAccess* getTableAccess() const { return TableAccess; }

    virtual UtStatus execute() = 0;
    virtual FlatCost getFetchAllCost() = 0;
    virtual UtStatus getNewFirstRow(unsigned int* endOfData) = 0;
    virtual UtStatus getNextRow(unsigned int* endOfData) = 0;
    virtual UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet** self) = 0;
    virtual bool useTwoPassUpdateForField(U16 field) const = 0;

protected:
    FlatTableAccessImplType Type;
    FlatTableAccess* TableAccess;
};

// Reads every record in the table's natural order.
class FlatTableScan : public FlatTableAccessImpl {
public:
    explicit FlatTableScan(FlatTableAccess* tableAccess)
        : FlatTableAccessImpl(tableAccess, FLAT_TABLESCAN) {}

    UtStatus execute() override { return UTSUCCESS; }
    FlatCost getFetchAllCost() override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet** self) override;
    bool useTwoPassUpdateForField(U16 field) const override;
};

// One field of the table (or ROWID) as an output column.
class FlatTableAccessColumn : public FlatResultSetColumn {
public:
    FlatTableAccessColumn(FlatTableAccess* tableAccess, U16 fieldNum);

    U16 getFieldNum() const { return FieldNum; }
    FlatCursor* getCursor() const;

    const U8* getColumnName() const override;
    const U8* getColumnTableName() const override;
    const U8* getColumnOwner() const override;
    const U8* getColumnQualifier() const override;
    S16 getUpdatable() const override;
    S16 getNullable() const override;
    U32 getSelectivity() const override;
    const BaseTypeInfo* getTypeInfoRow() const override;
    UtStatus getData(FlatDataValue* value) override;
    bool isSimpleColumn() const override { return true; }
    UtStatus update(FlatDataValue* value) override;
    bool useTwoPassUpdate() const override;

private:
    FlatTableAccess* TableAccess;
    F64 RowidTemporary = 0;
    U16 FieldNum;
};

class FlatTableAccess : public FlatResultSet {
public:
    explicit FlatTableAccess(FlatResultSetGlobalInfo* globalInfo);
    ~FlatTableAccess() override;

    // Reads a table reference at *position (advanced past it): the name,
    // an optional parenthesized argument for the driver, an optional
    // alias (after an optional AS; a word that may follow a table, see
    // flatReservedToken, is none); and opens the table's cursor.
    UtStatus parseTableName(const U8** position);
    // 0 when name is this table's alias (exactly), or, without an alias,
    // when the cursor says name names the table.
    int compareTableName(const U8* name);
    // The index of the output column of field, created on first use.
    UtStatus addSharedField(U16 field, U16* column);
    // Picks the access method (the node's optimizeTraversal): an index
    // lookup when it costs strictly less than the scan.
    UtStatus chooseAccessImplementation();
    // A scan, or the whole of the index the cursor requires.
    UtStatus useTableScan();
    // The scan cost: record count x sequential read cost, at least 1.
    FlatCost getTableScanCost();

    FlatCursor* getCursor() const { return Cursor; }
    FlatFilter* getFilter() { return &Filter; }
    const U8* getAlias() const { return Alias; }
    FlatTableAccessImpl* getImplementation() const { return Implementation; }
    bool isPositionedToNullRow() const { return PositionedToNullRow; }
    // The right side of an outer join: every column, ROWID too, can be
    // NULL on the null-extended row, whatever the field says.
    void setNullExtendable() { NullExtendable = true; }
    bool isNullExtendable() const { return NullExtendable; }

    UtStatus addTablesToList(UtArray* tables) override;
    UtStatus countTableReferencedTraversal(FlatFilterInfo* info,
                                           FlatResultSetGlobalInfo* query) override;
    UtStatus findField(const U8* tableName, const U8* fieldName, FlatResultSet** owner,
                       U16* column, unsigned int flags) override;
    UtStatus findAllFields(const U8* tableName, FlatInfo** state, FlatResultSet** owner,
                           U16* column) override;
    UtStatus findAllTables(UtArray* nodes) override;
    UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet** self) override;
    UtStatus optimizeTraversal() override;
    UtStatus pushDownFilterTraversal() override { return UTSUCCESS; }
    UtStatus pushDownFilter(FlatFilter* filter) override;
    void setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls, U32 numRepositions) override;
    UtStatus setNumRowsTraversal() override;
    // Serves the ORDER BY from an index that gives its order, without a
    // sort: the one index range read, or for a scan the first index (then
    // ROWID) that does, which the table is then read through.
    UtStatus swapWithOrderBy(FlatResultSet** slot) override;

    FlatCost getExecutionCost() override { return 0; }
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

    void dump(FlatOptPlan* plan, U16 indent) const override;

private:
    // The alias after the table reference: word (TABLE_WORD_SIZE bytes)
    // holds the word after it, read up to next; "AS" may come first.
    UtStatus parseAlias(const U8** position, const U8* next, U8* word);
    // tableName is given and names another table.
    bool namesOtherTable(const U8* tableName);
    UtStatus passesFilter(bool* passes);
    // Builds lookUp's ranges from the filter and gives each its index;
    // *usable when there is a range and every range has an index.
    UtStatus buildIndexRanges(FlatIndexLookUp* lookUp, bool* usable);
    // The first index that gives orderBy's order read whole, or null.
    FlatFileIndex* findIndexInOrder(FlatOrderBy* orderBy);
    UtStatus readThroughWholeIndex(FlatFileIndex* index);

    FlatCursor* Cursor = nullptr;
    FlatFilter Filter;
    U8* Alias = nullptr;
    FlatTableAccessImpl* Implementation = nullptr;
    U16 RowHandleSize = 0;
    bool PositionedToNullRow = false;
    bool NullExtendable = false;
};
