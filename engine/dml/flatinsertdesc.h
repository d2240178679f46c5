// FlatInsertDesc: the descriptor of INSERT INTO table [(columns)] VALUES
// (values) and INSERT INTO table [(columns)] SELECT ....
//
// It parses no column, value or type itself: the statement is rewritten
// into a SELECT over the target table whose select list is the target
// columns followed, in the VALUES form, by the value expressions
// (INSERT INTO t (a, b) VALUES (1, ?) is compiled as
// SELECT a, b,1,? FROM t), and the rows go in through that query's row
// operations. In the SELECT form the source is a query of its own, read
// whole before the first row goes in, so that rows inserted into the table
// they come from are never read back as source rows.
//
// Guarantees:
// - Every value is fitted to its column before the row is built: a number
//   that does not fit its column fails the statement (22003), never goes in
//   changed. Text and binary values are measured by the table's cursor,
//   which knows how many bytes the table's encoding needs (22001).
// - Long values travel in the chunks their producer hands over, never read
//   whole here.
// - Each statement is one automatic transaction on an auto-commit
//   connection: committed after the last row, rolled back after a failure,
//   which leaves exactly one diagnostic.
// - RecordCount is the number of rows inserted.
#pragma once

#include "flatdatavalue.h"
#include "flatdesc.h"
#include "flatsel.h"

#include <memory>

class FlatInsertDesc : public FlatDescriptor {
public:
    explicit FlatInsertDesc(FlatStatement* owner);
    ~FlatInsertDesc() override;

    UtStatus addTablesToList(UtArray* list) override;
    UtStatus execute() override;
    UtStatus parse(const U8* text) override;
    // The target's cursor and the source's follow the connection's mode.
    UtStatus changeTransactionMode(U32 mode) override;
    UtStatus patchRowHandles() override;

private:
    // Parsing: the text of the internal SELECT grows in Select.
    UtStatus parseColumnList(const U8** cursor, U8* token);
    UtStatus parseSourceQuery(const U8* selectText);
    UtStatus parseValues(const U8** cursor, U8* token, U32* valueCount);
    UtStatus checkTargets(U32 valueCount);
    void append(const U8* text, std::size_t length);

    // Executing.
    UtStatus insertValues();
    UtStatus insertSelectedRows();
    // Target column target takes source column source of query, chunk by
    // chunk.
    UtStatus moveColumn(FlatResultSetGlobalInfo* query, U16 source, U16 target);
    // Abandons the row being built and rolls the automatic transaction
    // back, keeping the failure's diagnostic; returns UTFAILURE.
    UtStatus fail();

    FlatResultSetGlobalInfo ResultSet;
    std::unique_ptr<FlatResultSetGlobalInfo> InsertSubQuery;
    FlatDataValue Value;
    std::unique_ptr<U8[]> Select;
    std::size_t SelectLength = 0;
    U16 TargetCount = 0;
};
