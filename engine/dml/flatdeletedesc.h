// FlatDeleteDesc: the descriptor of DELETE FROM table [WHERE condition]
// and of DELETE FROM table WHERE CURRENT OF cursor. The statement becomes
// SELECT 1 FROM table [WHERE ...]; every row that query delivers is
// deleted. Without a WHERE clause the table access is first offered the
// whole table at once (deleteAllRows); one that declines deletes row by
// row. RecordCount is the number of rows deleted.
#pragma once

#include "flatchangedesc.h"

class FlatDeleteDesc : public FlatChangeDesc {
public:
    using FlatChangeDesc::FlatChangeDesc;

    UtStatus execute() override;
    UtStatus parse(const U8* text) override;

protected:
    UtStatus changeCurrentRow() override;
    // A deleted record's lock goes with it; a two-pass delete that failed
    // gives back the locks of the rows it did not delete.
    bool releasesLocks(bool succeeded) const override { return !succeeded; }

private:
    bool HasWhereClause = true;
};
