// The test format driver: a connection and a statement over the call layer
// that answer fixed results, so that the ODBC layer can be driven end to
// end through the driver manager. Every result can be read forward and by
// row number (static cursors); each column takes the type row of its type.
//
// The statements it answers (keywords in any case):
// - SELECT ROWS n, and any text beginning with SELECT not named below: one
//   column NAME, VARCHAR(64), whose rows read "row 1", "row 2", ...: n of
//   them, or three.
// - SELECT WIDTH n: one row of n characters, VARCHAR(n), that cycle
//   through "a", "é", "€" and "𝄞" (one to four bytes in UTF-8, the last a
//   surrogate pair in UTF-16), so that a long value can be read in pieces.
// - SELECT DATE: one row, one column DAY of type DATE reading 2000-01-31.
// - SELECT TABLE [n [BROKEN k]]: n rows (25 without n) of four columns,
//   each in its own internal type, not as text: ID INTEGER (1, 2, ...),
//   NAME VARCHAR(20) ("name 1", ...), VALUE DOUBLE (the ID times 1.5, NULL
//   in every tenth row) and DAY DATE (a day of 2000: months of 28 days from
//   2000-01-01 on, row 29 being 2000-02-01). With BROKEN, row k cannot be
//   read (HY000), forward or by row number. Under SQL_CONCUR_LOCK its rows
//   can be updated, deleted, added and locked through SQLSetPos and
//   SQLBulkOperations: the statement keeps every changed, deleted or added
//   row until it is prepared again, so that re-reading a row shows the
//   change; a deleted row keeps its number and reads as gone, an added row
//   gets the next number. A value for ID, VALUE or DAY is converted into
//   that column's type, one for NAME into text (at most 20 characters,
//   22001 beyond); ID, NAME and DAY refuse NULL (23000); a column an insert
//   does not set takes the value the row's number would give it.
//   Abandoning a change never started fails (HY010).
// - SELECT WAIT: one row that never arrives: its fetch waits until the
//   statement is cancelled (HY008).
// - SELECT PARAMS ?, ?, ...: one row whose columns P1, P2, ... are its
//   parameters as bindParam received them, converted into the internal type
//   of each parameter's SQL type (text types STRING, BIT to INTEGER S32,
//   BIGINT S64, the floating types F64, binary RAW, GUID, DATE, TIME and
//   TIMESTAMP); a NULL parameter reads as NULL. Each column takes its
//   parameter's SQL type when the statement executes (VARCHAR(255) until
//   then).
// - SELECT CHUNKS ?, ...: one row whose columns C1, ... show every piece
//   each parameter has arrived in since the statement was prepared, as
//   "START(5) MIDDLE(5) END(0)", "ENTIRETY(3)", "NULL" or "CANCEL(0)" with
//   the byte count of each.
// - Any other text: no result and a row count of 1.
// A parameter marker the application has not bound is described as
// VARCHAR(255).
//
// Connection settings: Database (or DB) is the catalog; FailLogon makes
// logging on fail with 08001; GetDataRules is the number
// SQL_GETDATA_EXTENSIONS answers. Escape clauses are written back as
// "ESC(<type>,<function>)" followed by the clause's contents as they were.
#pragma once

#include "baseconn.h"
#include "baseinternaltype.h"
#include "basestmt.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class TestConnection : public BaseConnection {
public:
    explicit TestConnection(BaseEnv* env) : BaseConnection(env) {}

    UtStatus allocStatement(BaseStatement** out) override;
    const char* getDllName() const override { return "libflattestodbc.so"; }
    UtStatus connectInit() override;
    UtStatus connectLogon() override;
    UtStatus expandNativeEscape(UtReplaceString* text, U32 remaining, U16 escapeType,
                                U16 function) override;
    UtStatus getAskedForInfo(U16 infoType, BaseInfoValue* value, bool* answered) override;
};

class TestStatement : public BaseStatement {
public:
    explicit TestStatement(BaseConnection* connection) : BaseStatement(connection) {}

    UtStatus prepareCompile(BaseSqlString* sql) override;
    UtStatus executePreparedStmt() override;
    UtStatus fetchRow(U16* eof) override;
    UtStatus fetchRandomRow(U32 row, U16* status, U16 lock) override;
    UtStatus getData(U16 column, S16 cType, BaseOutString* out) override;
    UtStatus rowCount(S32* rows) override;
    UtStatus bindParam(U16 param, const void* data, S32 length, ParamBindChunkType chunk) override;
    UtStatus describeParam(U16 param, BaseParamDescription* out) override;
    UtStatus prepareForUpdate() override;
    UtStatus prepareForInsert() override;
    UtStatus updateColumn(U16 column, const BaseDataValue* value) override;
    UtStatus updateRow() override;
    UtStatus insertRow() override;
    UtStatus deleteRow() override;
    UtStatus abortRowModification() override;
    UtStatus unlockRandomRow(U32 row) override;

private:
    UtStatus describeColumn(const char* name, SQLSMALLINT type, SQLULEN length, U16 column = 1);
    UtStatus describeTable();
    void makeRowValue();
    UtStatus getTableData(U16 column, S16 cType, BaseOutString* out);

    // A parameter as bindParam received it.
    struct ReceivedParam {
        bool Null = false;
        U16 InternalType = INTERNAL_TYPE_STRING;
        std::string Value;   // its bytes in InternalType
        std::string Pieces;  // the chunks it arrived in, oldest first
    };
    UtStatus prepareParamEcho(bool chunks);
    UtStatus describeParamColumns();
    UtStatus receiveBytes(U16 param, const void* data, S32 length, ReceivedParam* received);
    UtStatus getParamData(U16 column, S16 cType, BaseOutString* out);

    // --- Row changes of SELECT TABLE ---------------------------------------
    struct TableRow {
        S32 Id = 0;
        std::string Name;
        bool ValueNull = false;
        F64 Value = 0;
        SQL_DATE_STRUCT Day{};
        bool Deleted = false;
    };
    static TableRow tableRow(U32 number);
    // Row number as it stands now: changed, or as the number gives it.
    TableRow currentRow(U32 number) const;
    bool isDeleted(U32 number) const;
    UtStatus checkChangeable() const;
    UtStatus setTableColumn(U16 column, const BaseDataValue& value, TableRow* row);
    std::map<U32, TableRow> Changed;
    std::set<U32> Locked;
    enum Modification : U8 { MODIFY_NONE, MODIFY_UPDATE, MODIFY_INSERT };
    Modification Pending = MODIFY_NONE;
    TableRow PendingRow;
    // --- end of row changes -------------------------------------------------

    enum ParamEcho : U8 { ECHO_NONE, ECHO_VALUES, ECHO_CHUNKS };
    ParamEcho Echo = ECHO_NONE;
    std::vector<ReceivedParam> Received;

    bool IsSelect = false;
    bool Waits = false;
    U32 RowTotal = 0;
    U32 Width = 0;  // characters of the one row of SELECT WIDTH, 0 otherwise
    bool IsDate = false;
    bool IsTable = false;
    U32 BrokenRow = 0;  // the row of SELECT TABLE that cannot be read; 0: none
    U32 RowsFetched = 0;
    std::string Value;
};
