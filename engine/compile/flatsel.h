// FlatResultSetGlobalInfo: the query object, one per SELECT block a
// statement compiles. It is the context its expressions share (the
// connection's settings, the evaluator stack), holds the settings the
// block is compiled under, owns the root of its result-set tree, and is
// what the statement's descriptor executes and fetches through: fetching
// and the row operations forward to the root.
//
// Rows: after execute, getNextRow gives the first row (getNewFirstRow) on
// its first call and the following ones after; getRandomRow(n) reads row n
// (from 1) of a tree whose root numbers its rows. A cancel request set from
// the statement makes checkEscape, which long-running nodes call per row,
// fail with HY008; execute clears it, and so does each fetch of the
// statement's descriptor.
//
// The SELECT compiler that builds the tree from text is not part of the
// engine yet: parse refuses with HYC00 and a message saying so.
#pragma once

#include "flat.h"
#include "flatopst.h"
#include "utarray.h"

#include <atomic>

class UtTmpFile;

// Parse options: bits that allow or refuse clauses, and what the root must
// be able to do.
enum FlatParseOption : U32 {
    FLAT_PARSE_NUMBERED_ROWS = 0x1,  // the root must give rows by number
};

class FlatResultSetGlobalInfo : public FlatOpStreamGlobalInfo {
public:
    FlatResultSetGlobalInfo() = default;
    ~FlatResultSetGlobalInfo() override;

    // --- Settings, given before parse --------------------------------------
    // The statement, and with it the connection whose settings apply.
    void setStatement(FlatStatement* statement);
    FlatStatement* getStatement() const { return Stmt; }
    void setTempFile(UtTmpFile* file) { TempFile = file; }
    UtTmpFile* getTempFile() const { return TempFile; }
    void setParseTable(FlatParseTable* table) { ParseTable = table; }
    FlatParseTable* getParseTable() const { return ParseTable; }
    void setColQuoteSupported(bool on) { ColQuoteSupported = on; }
    bool isColQuoteSupported() const { return ColQuoteSupported; }
    void setEscapeEnabled(bool on) { EscapeEnabled = on; }
    bool isEscapeEnabled() const { return EscapeEnabled; }

    // --- Compiling -------------------------------------------------------------
    UtStatus parse(const U8* text, U32 parseOptions);
    // The tree's root, owned from then on; replaces (and destroys) the old.
    void setTopResultSet(FlatResultSet* root);
    FlatResultSet* getTopResultSet() const { return TopResultSet; }
    void setForUpdateOf(bool on) { ForUpdateOf = on; }
    bool isForUpdateOf() const { return ForUpdateOf; }

    // --- Executing and fetching ------------------------------------------------
    UtStatus execute();
    UtStatus getNewFirstRow(unsigned int* endOfData);
    UtStatus getNextRow(unsigned int* endOfData);
    // Row rowNumber (from 1) of a root that numbers its rows; *rowStatus 0
    // when it is there, 3 when there is none.
    UtStatus getRandomRow(U32 rowNumber, U16* rowStatus);
    UtStatus getData(U16 column, FlatDataValue* value);
    FlatResultSetColumn* getColumn(U16 index) const;
    U16 getNumColumns() const;
    UtStatus getRowId(F64* rowId);
    bool isReadOnly() const;
    UtStatus addTablesToList(UtArray* tables);
    UtStatus changeTransactionMode(U32 mode);
    UtStatus patchRowHandles();
    UtStatus currentOfCursor(FlatCurrentOfCursor* cursor);

    // --- Row operations, on the row the root stands on ----------------------------
    UtStatus lockRow();
    UtStatus unlockCurrentRow();
    UtStatus prepareForUpdate();
    UtStatus prepareForInsert();
    UtStatus updateColumn(U16 column, FlatDataValue* value);
    UtStatus updateRow();
    UtStatus insertRow();
    UtStatus deleteRow();
    void abortRowModification();

    // --- Transactions of the statement's connection -----------------------------
    bool isAutoCommit() const;
    bool isNativeTransactions() const;
    bool isExplicateLockingNeeded() const;
    // The automatic transaction around a change; both do nothing on a
    // connection in manual-commit mode.
    UtStatus startAutoCommitTransaction();
    // flag: 0 after success (commit), 1 after failure (rollback).
    UtStatus endAutoCommitTransaction(U16 flag);

    // --- Cancelling ----------------------------------------------------------------
    void setCancelRequested() { CancelRequested = true; }
    // A cancel asked while no call ran cancels nothing: each call that
    // reads rows starts without one.
    void clearCancelRequested() { CancelRequested = false; }
    bool isCancelRequested() const { return CancelRequested; }
    // Fails with HY008 when a cancel was requested, or (with EscapeEnabled,
    // on every 128th call) when the system says the user interrupted.
    UtStatus checkEscape();

private:
    UtStatus requireTree() const;

    FlatParseTable* ParseTable = nullptr;
    UtTmpFile* TempFile = nullptr;
    FlatStatement* Stmt = nullptr;
    FlatResultSet* TopResultSet = nullptr;
    U16 EscapeCounter = 0;
    bool ColQuoteSupported = false;
    bool EscapeEnabled = false;
    bool HaveGottenRows = false;
    bool ForUpdateOf = false;
    bool Executed = false;
    // Set from SQLCancel's thread while the statement runs.
    std::atomic<bool> CancelRequested{false};
};
