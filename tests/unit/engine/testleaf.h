// TestLeaf: a table-like leaf of the result-set tree for tests of the nodes
// above it. Its columns are named integers of a named table; its rows are
// kept in memory. Unlike StandInResult its row handles are physical (a
// 2-byte record number), it stands on a null row on request, and it tests
// the filters pushed down to it on every candidate row, as a table access
// does.
//
// Every row movement and row operation is recorded in Calls ("first",
// "next", "random 2", "null", "delete 3", "unlock 1", "transform 2",
// "release", ...).
// Moves (record number to record number) is what transformRowHandle
// applies, as a commit that moved records would.
#pragma once

#include "flatfltr.h"
#include "flatobjs.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class TestLeaf : public FlatResultSet {
public:
    using Value = std::optional<S32>;

    TestLeaf(FlatResultSetGlobalInfo* query, const char* table, std::vector<std::string> columns,
             std::vector<std::vector<Value>> rows);

    // The current row's values ("1,NULL"), "-" on the null row, "" on none.
    std::string rowText() const;
    // The record number the leaf stands on; 0 on the null row or none.
    U16 getCurrentRecord() const { return Current; }
    const Value& value(U16 column) const;
    FlatFilter* getFilter() { return &Filter; }

    std::vector<std::string> Calls;
    std::map<U16, U16> Moves;
    bool PatchingNeeded = false;
    bool IntermixedFetchingSafe = true;
    // Reading this record fails (0: none does).
    U16 FailingRecord = 0;
    // On the right of a join the leaf asks for its lock to be held across
    // the join, as an index lookup's cursor may.
    bool NeedsJoinLock = false;

    UtStatus addTablesToList(UtArray*) override { return UTSUCCESS; }
    UtStatus countTableReferencedTraversal(FlatFilterInfo* info,
                                           FlatResultSetGlobalInfo* query) override {
        return Filter.countTablesRecurse(info, query);
    }
    UtStatus findField(const U8* tableName, const U8* fieldName, FlatResultSet** owner,
                       U16* column, unsigned int flags) override;
    UtStatus findAllFields(const U8* tableName, FlatInfo** state, FlatResultSet** owner,
                           U16* column) override;
    UtStatus findAllTables(UtArray* nodes) override { return nodes->add(this); }
    UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet**) override {
        info->DbaseJoinsAreNeeded = NeedsJoinLock && info->RightPartOfJoin;
        return UTSUCCESS;
    }
    UtStatus optimizeTraversal() override { return UTSUCCESS; }
    UtStatus pushDownFilterTraversal() override { return UTSUCCESS; }
    UtStatus pushDownFilter(FlatFilter* filter) override { return Filter.addNestedFilter(filter); }
    void setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls, U32 numRepositions) override;
    UtStatus setNumRowsTraversal() override { return UTSUCCESS; }
    // A full read costs the row count; one reposition costs 1.
    FlatCost getExecutionCost() override { return 1; }
    FlatCost getFetchAllCost() override { return FlatCost(Rows.size()); }
    FlatCost getRepositionCost() override { return 1; }
    U32 getNumRows() override { return U32(Rows.size()); }

    UtStatus execute() override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    UtStatus getRandomRow(const void* rowHandle, U16* rowStatus) override;
    UtStatus getRowHandle(void* buffer) override;
    U16 getRowHandleSize() const override { return 2; }
    bool isRowHandlePatchingNeeded() const override { return PatchingNeeded; }
    bool isIntermixedFetchingSafe() const override { return IntermixedFetchingSafe; }
    UtStatus releaseDbaseJoinLock() override { return record("release", 0); }
    UtStatus positionToNullRow() override;

    UtStatus changeTransactionMode(U32) override { return UTSUCCESS; }
    // In the last phase the leaf stands on the record of cursor's handle.
    UtStatus currentOfCursor(FlatCurrentOfCursor* cursor) override;
    UtStatus deleteRow() override { return record("delete", Current); }
    UtStatus lockRow() override { return record("lock", Current); }
    UtStatus unlockRow(const void* rowHandle) override;
    UtStatus transformRowHandle(void* rowHandle, unsigned int* changed) override;
    bool isReadOnly() const override { return false; }
    bool useTwoPassDelete() const override { return false; }

    // The record number a handle holds.
    static U16 recordOf(const void* rowHandle);

private:
    UtStatus record(const std::string& operation, U16 number);
    // From record number on, the first row that passes the filter.
    UtStatus moveFrom(U16 number, unsigned int* endOfData);

    std::string Table;
    std::vector<std::vector<Value>> Rows;
    FlatFilter Filter;
    U16 Current = 0;
    bool OnNullRow = false;
};
