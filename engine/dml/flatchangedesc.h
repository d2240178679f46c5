// FlatChangeDesc: what the descriptors of UPDATE and DELETE share. Each
// rewrites its statement into a SELECT over the target table, compiled
// into ResultSet with numbered rows, and changes every row that query
// delivers through the query object's row operations (changeCurrentRow).
//
// Running: the query is executed and the automatic transaction started
// (an auto-commit connection's only). The rows are changed as the scan
// meets them, or, when changing them could disturb the scan, in two
// passes: first every row is read and locked, then each is changed by its
// number, so that no row is changed twice or passed over. A lock conflict
// therefore fails the two-pass statement before any row has changed.
// Success commits the automatic transaction, a failure rolls it back;
// either way the failure keeps its one diagnostic. RecordCount is the
// number of rows changed, also after a failure.
#pragma once

#include "flatdesc.h"
#include "flatsel.h"

class FlatChangeDesc : public FlatDescriptor {
public:
    using FlatDescriptor::FlatDescriptor;

    UtStatus addTablesToList(UtArray* list) override;
    void cancelOpInProgress() override;
    UtStatus changeTransactionMode(U32 mode) override;
    UtStatus patchRowHandles() override;

protected:
    // Compiles the generated SELECT text into ResultSet (refusing FOR UPDATE
    // OF, GROUP BY and UNION, allowing WHERE CURRENT OF); a table that cannot
    // be changed fails with 3865.
    UtStatus parseQuery(const U8* select);
    // Executes the query and starts the automatic transaction.
    UtStatus startChanges();
    // Changes every row the query delivers, in one pass or two.
    UtStatus changeRows(bool twoPasses);
    UtStatus commit();
    UtStatus rollBack();

    // Changes the row the query stands on.
    virtual UtStatus changeCurrentRow() = 0;
    // Whether the statement gives back the row locks it took: after each
    // row's change in one pass, at the end of two passes (succeeded tells
    // how the change ended).
    virtual bool releasesLocks(bool succeeded) const = 0;
    // A two-pass change may check each row in its first pass, before any
    // row is changed; the default checks nothing.
    virtual UtStatus checkCurrentRow();

    FlatResultSetGlobalInfo ResultSet;

private:
    UtStatus changeInOnePass();
    UtStatus changeInTwoPasses();
    UtStatus lockAndCountRows(U32* count);
    UtStatus changeCountedRows(U32 count);
    // Gives back the locks of rows 1 to count; true when every release
    // succeeded. What a failed release says is kept only when no earlier
    // failure has spoken.
    bool unlockRows(U32 count);
};
