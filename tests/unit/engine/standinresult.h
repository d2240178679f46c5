// StandInResult: a result set held in memory, for tests that need a
// query object's root before the SELECT compiler exists. Install it with
// query->setTopResultSet(new StandInResult(query)).
//
// Its columns are given with their SQL and internal types; its rows are
// cells of the internal type's bytes (StandInResult::null() for NULL).
// Row handles are 4-byte row numbers from 1. A long value is handed in the
// chunks getData asks for (Offset, RecommendedReturnLength) unless
// HandWholeValues is set. Rows can be locked, updated, inserted and
// deleted; every operation is recorded in Calls ("lock 2", "random 3",
// "insert 4", ...), and failOn("update unlock") makes those operations fail with
// one diagnostic (HY000); so does reading or changing without a current
// row.
#pragma once

#include "flatdatavalue.h"
#include "flatobjs.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

class StandInResult : public FlatResultSet {
public:
    using Cell = std::optional<std::string>;

    explicit StandInResult(FlatResultSetGlobalInfo* query);

    static Cell null() { return std::nullopt; }
    static Cell text(const std::string& bytes) { return bytes; }
    template <typename T>
    static Cell bytesOf(T value) {
        std::string bytes(sizeof value, '\0');
        std::memcpy(bytes.data(), &value, sizeof value);
        return bytes;
    }

    void addColumnOf(const char* name, S16 sqlType, U32 precision, S16 scale, InternalType format);
    void addRow(std::vector<Cell> row) { Rows.push_back({std::move(row), false}); }
    // Operations named in a space-separated list fail ("" for none).
    void failOn(const std::string& operations) { Failing = " " + operations + " "; }

    const Cell& cell(U32 row, U16 column) const { return Rows.at(row - 1).Cells.at(column); }
    bool isDeleted(U32 row) const { return Rows.at(row - 1).Deleted; }
    U32 getRowCount() const { return U32(Rows.size()); }
    // The row the node stands on (from 1), 0 for none.
    U32 getCurrentRow() const { return Current; }
    // Reads the column's cell on the current row into value.
    UtStatus readCell(U16 column, FlatDataValue* value);
    // Keeps value as the column's new cell for the row being changed.
    UtStatus takeUpdate(U16 column, const FlatDataValue* value);

    std::vector<std::string> Calls;
    bool HandWholeValues = false;

    UtStatus addTablesToList(UtArray*) override { return UTSUCCESS; }
    UtStatus countTableReferencedTraversal(FlatFilterInfo*, FlatResultSetGlobalInfo*) override {
        return UTSUCCESS;
    }
    UtStatus findAllTables(UtArray*) override { return UTSUCCESS; }
    UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo*, FlatResultSet**) override { return UTSUCCESS; }
    UtStatus optimizeTraversal() override { return UTSUCCESS; }
    UtStatus pushDownFilterTraversal() override { return UTSUCCESS; }
    UtStatus pushDownFilter(FlatFilter*) override { return UTSUCCESS; }
    void setExeProfileTraversal(U32, U32, U32) override {}
    UtStatus setNumRowsTraversal() override { return UTSUCCESS; }
    FlatCost getExecutionCost() override { return 0; }
    FlatCost getFetchAllCost() override { return 0; }
    FlatCost getRepositionCost() override { return 0; }
    U32 getNumRows() override { return 0; }
    bool isIntermixedFetchingSafe() const override { return true; }
    UtStatus releaseDbaseJoinLock() override { return UTSUCCESS; }
    bool useTwoPassDelete() const override { return false; }
    void abortRowModification() override;
    UtStatus changeTransactionMode(U32 mode) override;
    UtStatus currentOfCursor(FlatCurrentOfCursor*) override;
    UtStatus deleteRow() override;
    UtStatus execute() override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    UtStatus getRandomRow(const void* rowHandle, U16* rowStatus) override;
    UtStatus getRowHandle(void* buffer) override;
    U16 getRowHandleSize() const override { return 4; }
    UtStatus getRowId(F64* rowId) override;
    UtStatus insertRow() override;
    bool isReadOnly() const override { return false; }
    bool isRowHandleOrdinal() const override { return true; }
    UtStatus lockRow() override;
    UtStatus prepareForInsert() override;
    UtStatus prepareForUpdate() override;
    UtStatus unlockRow(const void* rowHandle) override;
    UtStatus updateRow() override;

private:
    struct Row {
        std::vector<Cell> Cells;
        bool Deleted;
    };
    // Records "operation row" and fails when the operation is to fail.
    UtStatus run(const std::string& operation, U32 row);
    UtStatus moveFrom(U32 row, unsigned int* endOfData);
    // Reading or changing a row needs one to stand on.
    UtStatus requireRow() const;

    std::vector<Row> Rows;
    std::vector<Cell> Pending;
    std::vector<InternalType> Formats;
    std::string Failing;
    U32 Current = 0;
};
