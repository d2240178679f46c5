// FlatUpdateDesc: the descriptor of UPDATE table [alias] SET column =
// expression, ... [WHERE condition | WHERE CURRENT OF cursor]. The
// statement becomes one SELECT whose select list alternates target column
// and new value (SELECT a, 1,b, b + 1 FROM t WHERE ...); for every row that
// query delivers each value (odd column) is fitted to its target (the even
// column before it) and stored there. RecordCount is the number of rows
// updated.
//
// When a target column's change could disturb the scan, the rows are
// collected and locked first and then updated by number. In that first
// pass every row's new values are computed and handed to the cursor
// without storing them, so that a value that does not fit its column
// fails the statement before any row has changed.
#pragma once

#include "flatchangedesc.h"
#include "flatdatavalue.h"

class FlatUpdateDesc : public FlatChangeDesc {
public:
    using FlatChangeDesc::FlatChangeDesc;

    UtStatus execute() override;
    UtStatus parse(const U8* text) override;

protected:
    UtStatus changeCurrentRow() override;
    UtStatus checkCurrentRow() override;
    // The locks are kept until the transaction ends, automatic or manual:
    // given back before an automatic one commits, they would let another
    // connection read the old row and write its own change over this one.
    bool releasesLocks(bool) const override { return false; }

private:
    // Checks the compiled SELECT against the assignments: every target a
    // column, every value of its target's type class.
    UtStatus checkAssignments();
    // Starts the change of the current row and stores every new value.
    UtStatus storeNewValues();
    UtStatus storeNewValue(U16 target);
    bool needsTwoPasses() const;
    // The row change failed: it is abandoned.
    UtStatus abandonRow();

    FlatDataValue Value;
    U16 Assignments = 0;
};
