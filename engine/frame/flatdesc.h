// FlatDescriptor: one prepared statement of one kind. The statement makes
// it when it prepares, lets it parse the text, and forwards every later call
// to it: execute, fetch, get data and the positioned row operations. The
// defaults below are those of a statement kind that has no rows: an
// operation it cannot do refuses with HYC00 (optional feature not
// implemented), one it has nothing to do for succeeds.
//
// FlatFetchDesc is the base of results fetched row by row: RecNum counts
// the rows fetched, the current row's number.
#pragma once

#include "flat.h"
#include "utarray.h"

#include <string>

class BaseOutString;

class FlatDescriptor : public UtObject {
public:
    explicit FlatDescriptor(FlatStatement* owner) : OwnerStmt(owner) {}

    FlatStatement* getOwnerStmt() const { return OwnerStmt; }
    // The row count SQLRowCount reports.
    U32 getRecordCount() const { return RecordCount; }

    // Adds the open tables the statement uses to list (in ascending
    // identifier order, FlatSharedDesc::addToTableList).
    virtual UtStatus addTablesToList(UtArray* list);
    virtual UtStatus abortRowModification();
    virtual void cancelOpInProgress();
    virtual UtStatus changeTransactionMode(U32 mode);
    virtual UtStatus deleteRow();
    // Appends the text of the optimized plan; nothing by default.
    virtual void dump(std::string* plan);
    virtual UtStatus execute();
    // The next row; *eof set at the end, untouched by the default.
    virtual UtStatus getNextRecord(U16* eof);
    // Row number row (from 1); *status 0 present, 3 none; lock asks that
    // the row be locked.
    virtual UtStatus getRandomRow(U32 row, U16* status, unsigned int lock);
    // Column column (from 1) of the current row into the application's
    // buffer as cType.
    virtual UtStatus getData(U16 column, S16 cType, BaseOutString* out);
    virtual UtStatus getRowId(F64* rowId);
    virtual UtStatus insertRow();
    virtual UtStatus lockRow();
    virtual UtStatus parse(const U8* text);
    virtual UtStatus patchRowHandles();
    virtual UtStatus prepareForInsert();
    virtual UtStatus prepareForUpdate();
    virtual UtStatus setToPreparedState();
    virtual UtStatus unlockRow(U32 row);
    // Column column (from 0) of the row being changed takes value.
    virtual UtStatus updateColumn(U16 column, FlatDataValue* value);
    virtual UtStatus updateRow();

protected:
    // Prepares a query object for this statement: the connection's
    // temporary file, parse table and settings (identifier quoting, escape
    // polling, international sorting, blanks as NULL), ANSI mode on.
    void initResultSetGlobalInfo(FlatResultSetGlobalInfo* query) const;
    // The end of a DDL statement: only ";" may follow, any other word
    // fails with 3803 naming it.
    static UtStatus checkTrashAtEnd(const U8* rest);

    FlatStatement* OwnerStmt;
    U32 RecordCount = 0;
};

class FlatFetchDesc : public FlatDescriptor {
public:
    using FlatDescriptor::FlatDescriptor;

protected:
    U32 RecNum = 0;
};
