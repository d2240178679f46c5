// FlatSelectDesc: the descriptor of a SELECT. It prepares a query object
// with the connection's settings, parses the statement into it, and serves
// execute, fetch, get data and the positioned row operations through it.
//
// Rows: on a connection that defers query evaluation, a forward-only
// cursor reads the query's rows as they come; otherwise the whole result is
// evaluated at execution and rows are read by number (RecNum is the
// current row, 0 when there is none). Under FOR UPDATE OF the row the
// cursor stands on is locked, and its lock released when the cursor moves,
// closes or fails to move: each lock taken is released once.
//
// A cancel reaches the query object, which fails the fetch it interrupts;
// each fetch starts without one, so a cancel asked between calls cancels
// nothing.
//
// Each row change runs inside the query object's automatic transaction
// (which only an auto-commit connection has): it ends with commit when the
// change succeeds, and a failed change is abandoned and rolled back, once,
// keeping the failure's one diagnostic. A row lock the change takes is
// given back by the change; one the cursor holds stays.
#pragma once

#include "flatdatavalue.h"
#include "flatdesc.h"
#include "flatsel.h"

class FlatSelectDesc : public FlatFetchDesc {
public:
    explicit FlatSelectDesc(FlatStatement* owner);

    FlatResultSetGlobalInfo* getResultSet() { return &ResultSet; }
    U32 getCurrentRow() const { return RecNum; }

    UtStatus addTablesToList(UtArray* list) override;
    UtStatus abortRowModification() override;
    void cancelOpInProgress() override;
    UtStatus changeTransactionMode(U32 mode) override;
    UtStatus deleteRow() override;
    void dump(std::string* plan) override;
    UtStatus execute() override;
    UtStatus getNextRecord(U16* eof) override;
    UtStatus getRandomRow(U32 row, U16* status, unsigned int lock) override;
    UtStatus getData(U16 column, S16 cType, BaseOutString* out) override;
    UtStatus getRowId(F64* rowId) override;
    UtStatus insertRow() override;
    UtStatus lockRow() override;
    UtStatus parse(const U8* text) override;
    UtStatus patchRowHandles() override;
    UtStatus prepareForInsert() override;
    UtStatus prepareForUpdate() override;
    UtStatus setToPreparedState() override;
    UtStatus unlockRow(U32 row) override;
    UtStatus updateColumn(U16 column, FlatDataValue* value) override;
    UtStatus updateRow() override;

private:
    // Rows are read by number unless the connection defers evaluation and
    // the cursor is forward-only.
    bool readsNumberedRows() const;
    UtStatus nextNumberedRow(U16* eof);
    UtStatus nextDeferredRow(U16* eof);
    // Under FOR UPDATE OF, the lock of the row the cursor stands on, and
    // its release when the cursor leaves the row.
    UtStatus lockForUpdateOf();
    UtStatus releaseForUpdateOfLock();

    // The automatic transaction around one row change: started before it
    // (with the current row locked when the change is to it), committed
    // after it, and on a failure the change abandoned and rolled back
    // (failChange gives the failure to return).
    UtStatus startChange(bool lockCurrentRow);
    UtStatus releaseChangeLock();
    UtStatus commitChange();
    UtStatus failChange();

    FlatResultSetGlobalInfo ResultSet;
    FlatDataValue Value;
    // The cursor holds the FOR UPDATE OF lock of the row it stands on.
    bool RowLocked = false;
    // A change is in progress, and it took the current row's lock.
    bool Changing = false;
    bool ChangeLocked = false;
};
