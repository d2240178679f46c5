// Positioned operations through the driver manager over SELECT TABLE:
// SQLSetPos positioning SQLGetData on a row of a block cursor, updating one
// row and the whole rowset with a column left out, re-reading rows and
// their statuses, deleting, SQLBulkOperations adding rows, and the
// SQLSTATEs of rows outside the rowset, read-only cursors and statements
// without a cursor.
#include "odbcclient.h"

#include <cstring>
#include <string>

namespace {

SQLPOINTER number(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

constexpr SQLULEN ROWS = 10;

class PositionedTest : public OdbcClientTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open()); }

    // A static, locking cursor over SELECT TABLE n with rowsets of `rows`,
    // ID, NAME and VALUE bound column-wise.
    void openTable(SQLULEN rows, const char* sql = "SELECT TABLE 25",
                   SQLULEN concurrency = SQL_CONCUR_LOCK) {
        ASSERT_NO_FATAL_FAILURE(openCursor(rows, sql, concurrency));
        ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, Id, 0, IdLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(Stmt, 2, SQL_C_CHAR, Name, sizeof Name[0], NameLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(Stmt, 3, SQL_C_DOUBLE, Value, 0, ValueLength), SQL_SUCCESS);
    }
    void openCursor(SQLULEN rows, const char* sql, SQLULEN concurrency = SQL_CONCUR_LOCK) {
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, number(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CONCURRENCY, number(concurrency), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_ARRAY_SIZE, number(rows), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_STATUS_PTR, Status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROWS_FETCHED_PTR, &Fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    }
    void fetchAt(SQLLEN row) {
        ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, row), SQL_SUCCESS) << stmtDiag().Message;
    }
    void expectFails(SQLRETURN rc, const char* state) {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(stmtDiag().State, state);
    }

    SQLINTEGER Id[ROWS] = {};
    SQLLEN IdLength[ROWS] = {};
    SQLCHAR Name[ROWS][21] = {};
    SQLLEN NameLength[ROWS] = {};
    SQLDOUBLE Value[ROWS] = {};
    SQLLEN ValueLength[ROWS] = {};
    SQLUSMALLINT Status[ROWS] = {};
    SQLULEN Fetched = 0;
};

TEST_F(PositionedTest, PositionLetsGetDataReadThatRowOfTheRowset) {
    SQLUINTEGER rules = 0;
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_GETDATA_EXTENSIONS, &rules, 0, nullptr), SQL_SUCCESS);
    EXPECT_TRUE(rules & SQL_GD_BLOCK);
    ASSERT_NO_FATAL_FAILURE(openTable(ROWS));
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_UNBIND), SQL_SUCCESS);
    fetchAt(11);
    char name[21] = "";
    SQLLEN length = 0;
    // Without SQLSetPos the cursor stands on the first row of the rowset.
    ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_STREQ(name, "name 11");
    ASSERT_EQ(SQLSetPos(Stmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(id, 13);
    ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "name 13");
    SQLULEN row = 0;
    ASSERT_EQ(SQLGetStmtAttr(Stmt, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, 13u);
}

TEST_F(PositionedTest, UpdatedRowsShowTheirValuesWhenReadAgain) {
    ASSERT_NO_FATAL_FAILURE(openTable(ROWS));
    fetchAt(1);
    // One row: every bound column.
    Id[1] = 200;
    std::strcpy((char*)Name[1], "second");
    NameLength[1] = SQL_NTS;
    ValueLength[1] = SQL_NULL_DATA;
    ASSERT_EQ(SQLSetPos(Stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(Status[1], SQL_ROW_UPDATED);
    EXPECT_EQ(Status[0], SQL_ROW_SUCCESS);
    // The whole rowset, NAME left out and row 5 passed over.
    SQLUSMALLINT operations[ROWS] = {};
    operations[4] = SQL_ROW_IGNORE;
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    for (SQLULEN i = 0; i < ROWS; ++i) {
        Id[i] = static_cast<SQLINTEGER>(1000 + i);
        std::strcpy((char*)Name[i], "changed");
        NameLength[i] = SQL_COLUMN_IGNORE;
        Value[i] = 0.25;
        ValueLength[i] = 0;
    }
    ASSERT_EQ(SQLSetPos(Stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    for (SQLULEN i = 0; i < ROWS; ++i)
        EXPECT_EQ(Status[i], i == 4 ? SQL_ROW_SUCCESS : SQL_ROW_UPDATED) << i;
    // Re-reading the rowset brings back what the rows now hold.
    ASSERT_EQ(SQLSetPos(Stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    for (SQLULEN i = 0; i < ROWS; ++i) {
        EXPECT_EQ(Status[i], SQL_ROW_SUCCESS) << i;
        const bool ignored = i == 4;
        EXPECT_EQ(Id[i], ignored ? 5 : SQLINTEGER(1000 + i)) << i;
        EXPECT_EQ(std::string((char*)Name[i]), i == 1 ? "second" : "name " + std::to_string(i + 1)) << i;
        EXPECT_EQ(Value[i], ignored ? 7.5 : 0.25) << i;
    }
    // And so does scrolling back to them.
    fetchAt(11);
    fetchAt(1);
    EXPECT_EQ(Id[1], 1001);
    EXPECT_STREQ((char*)Name[1], "second");
}

// SQL_C_DEFAULT sends each column in the C type of its SQL type: INTEGER
// as SQLINTEGER, VARCHAR as text, DOUBLE as SQLDOUBLE.
TEST_F(PositionedTest, DefaultCTypesUpdateAndAddAsTheColumnsSqlTypes) {
    ASSERT_NO_FATAL_FAILURE(openCursor(ROWS, "SELECT TABLE 25"));
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_DEFAULT, Id, sizeof Id[0], IdLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(Stmt, 2, SQL_C_DEFAULT, Name, sizeof Name[0], NameLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(Stmt, 3, SQL_C_DEFAULT, Value, sizeof Value[0], ValueLength), SQL_SUCCESS);
    fetchAt(1);
    Id[2] = 300;
    std::strcpy((char*)Name[2], "third");
    NameLength[2] = SQL_NTS;
    Value[2] = 1.5;
    ASSERT_EQ(SQLSetPos(Stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_ARRAY_SIZE, number(1), 0), SQL_SUCCESS);
    Id[0] = 900;
    std::strcpy((char*)Name[0], "added");
    NameLength[0] = SQL_NTS;
    Value[0] = -2.0;
    ASSERT_EQ(SQLBulkOperations(Stmt, SQL_ADD), SQL_SUCCESS) << stmtDiag().Message;
    fetchAt(3);
    EXPECT_EQ(Id[0], 300);
    EXPECT_STREQ((char*)Name[0], "third");
    EXPECT_EQ(Value[0], 1.5);
    fetchAt(26);
    EXPECT_EQ(Id[0], 900);
    EXPECT_STREQ((char*)Name[0], "added");
    EXPECT_EQ(Value[0], -2.0);
}

TEST_F(PositionedTest, DeletedRowsKeepTheirPlaceAsDeleted) {
    ASSERT_NO_FATAL_FAILURE(openTable(ROWS));
    fetchAt(1);
    ASSERT_EQ(SQLSetPos(Stmt, 4, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(Status[3], SQL_ROW_DELETED);
    // A deleted row cannot be read, changed or deleted again.
    char name[21];
    SQLLEN length = 0;
    expectFails(SQLGetData(Stmt, 2, SQL_C_CHAR, name, sizeof name, &length), "HY109");
    ASSERT_EQ(SQLSetPos(Stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    ASSERT_EQ(SQLSetPos(Stmt, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    expectFails(SQLGetData(Stmt, 2, SQL_C_CHAR, name, sizeof name, &length), "HY109");
    expectFails(SQLSetPos(Stmt, 4, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "HY109");
    expectFails(SQLSetPos(Stmt, 4, SQL_DELETE, SQL_LOCK_NO_CHANGE), "HY109");
    // Re-reading the rowset leaves it deleted; fetching it again too.
    ASSERT_EQ(SQLSetPos(Stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(Status[3], SQL_ROW_DELETED);
    EXPECT_EQ(Status[4], SQL_ROW_SUCCESS);
    fetchAt(1);
    EXPECT_EQ(Status[3], SQL_ROW_DELETED);
    EXPECT_EQ(Id[4], 5);
}

TEST_F(PositionedTest, BulkAddInsertsEveryRowOfTheBoundRowset) {
    ASSERT_NO_FATAL_FAILURE(openTable(3, "SELECT TABLE 5"));
    fetchAt(1);
    for (SQLULEN i = 0; i < 3; ++i) {
        Id[i] = static_cast<SQLINTEGER>(100 + i);
        std::snprintf((char*)Name[i], sizeof Name[i], "added %zu", i);
        NameLength[i] = SQL_NTS;
        Value[i] = 0.5 * i;
        ValueLength[i] = i == 2 ? SQL_COLUMN_IGNORE : 0;
    }
    ASSERT_EQ(SQLBulkOperations(Stmt, SQL_ADD), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(Fetched, 3u);
    for (SQLULEN i = 0; i < 3; ++i)
        EXPECT_EQ(Status[i], SQL_ROW_ADDED) << i;
    // Until the next fetch the cursor stands nowhere.
    expectFails(SQLSetPos(Stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), "HY109");
    // The new rows follow the others; an ignored column takes its default.
    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(Fetched, 3u);
    EXPECT_EQ(Id[0], 100);
    EXPECT_STREQ((char*)Name[1], "added 1");
    EXPECT_EQ(Value[1], 0.5);
    EXPECT_EQ(Id[2], 102);
    EXPECT_EQ(Value[2], 8 * 1.5);
}

TEST_F(PositionedTest, ARowErrorFailsOnlyThatRow) {
    ASSERT_NO_FATAL_FAILURE(openTable(3));
    fetchAt(1);
    // Row 2's name fills its buffer without a terminator: 21 characters.
    for (SQLULEN i = 0; i < 3; ++i) {
        std::strcpy((char*)Name[i], "short");
        NameLength[i] = SQL_NTS;
        IdLength[i] = ValueLength[i] = SQL_COLUMN_IGNORE;
    }
    std::memset(Name[1], 'x', sizeof Name[1]);
    ASSERT_EQ(SQLSetPos(Stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Status[0], SQL_ROW_UPDATED);
    EXPECT_EQ(Status[1], SQL_ROW_ERROR);
    EXPECT_EQ(Status[2], SQL_ROW_UPDATED);
    SQLCHAR state[6] = "";
    SQLLEN row = 0;
    SQLINTEGER column = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 1, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr);
    SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
    SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
    EXPECT_STREQ((char*)state, "22001");
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);
    // The failed row was left as it was; alone it fails the call.
    ASSERT_EQ(SQLSetPos(Stmt, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_STREQ((char*)Name[1], "name 2");
    // Re-reading wrote the lengths too.
    std::memset(Name[1], 'x', sizeof Name[1]);
    NameLength[1] = SQL_NTS;
    expectFails(SQLSetPos(Stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "22001");
    EXPECT_EQ(Status[1], SQL_ROW_ERROR);
    // Every column left out: nothing to update.
    NameLength[0] = SQL_COLUMN_IGNORE;
    expectFails(SQLSetPos(Stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "21S02");
}

TEST_F(PositionedTest, LocksAreTakenAndReleased) {
    ASSERT_NO_FATAL_FAILURE(openTable(3));
    fetchAt(1);
    ASSERT_EQ(SQLSetPos(Stmt, 2, SQL_REFRESH, SQL_LOCK_EXCLUSIVE), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLSetPos(Stmt, 2, SQL_POSITION, SQL_LOCK_UNLOCK), SQL_SUCCESS) << stmtDiag().Message;
    // Unlocking a row that holds no lock is the driver's error.
    EXPECT_EQ(SQLSetPos(Stmt, 2, SQL_POSITION, SQL_LOCK_UNLOCK), SQL_ERROR);
}

TEST_F(PositionedTest, RefusalsNameTheirSqlState) {
    SQLRETURN rc = SQLSetPos(Stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE);
    EXPECT_EQ(rc, SQL_ERROR) << "no statement";
    // No result: no cursor.
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"CREATE THING", SQL_NTS), SQL_SUCCESS);
    expectFails(SQLSetPos(Stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), "24000");
    expectFails(SQLBulkOperations(Stmt, SQL_ADD), "24000");
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(openTable(ROWS, "SELECT TABLE 15"));
    // A cursor not yet fetched from stands on no row.
    expectFails(SQLSetPos(Stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), "24000");
    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, 11), SQL_SUCCESS);
    ASSERT_EQ(Fetched, 5u);
    const struct {
        SQLSETPOSIROW Row;
        SQLUSMALLINT Operation, Lock;
        const char* State;
    } cases[] = {
        {11, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY107"},  // past the rowset
        {6, SQL_UPDATE, SQL_LOCK_NO_CHANGE, "HY109"},     // in the rowset, not fetched
        {0, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY109"},
        {1, 99, SQL_LOCK_NO_CHANGE, "HY092"},
        {1, SQL_POSITION, 99, "HY092"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.State);
        expectFails(SQLSetPos(Stmt, c.Row, c.Operation, c.Lock), c.State);
    }
    expectFails(SQLBulkOperations(Stmt, SQL_UPDATE_BY_BOOKMARK), "HY092");
}

TEST_F(PositionedTest, AReadOnlyCursorRefusesChanges) {
    ASSERT_NO_FATAL_FAILURE(openTable(ROWS, "SELECT TABLE 25", SQL_CONCUR_READ_ONLY));
    fetchAt(1);
    expectFails(SQLSetPos(Stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "HY092");
    expectFails(SQLSetPos(Stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), "HY092");
    expectFails(SQLBulkOperations(Stmt, SQL_ADD), "HY092");
    // Reading stays allowed.
    EXPECT_EQ(SQLSetPos(Stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
}

TEST_F(PositionedTest, AResultWithoutRowOperationsFailsTheRow) {
    ASSERT_NO_FATAL_FAILURE(openCursor(2, "SELECT ROWS 4"));
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_CHAR, Name, sizeof Name[0], NameLength), SQL_SUCCESS);
    fetchAt(1);
    NameLength[0] = SQL_NTS;
    expectFails(SQLSetPos(Stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "HYC00");
    EXPECT_EQ(Status[0], SQL_ROW_ERROR);
    // The delete the engine refused is abandoned; the row keeps one
    // diagnostic, the refusal.
    expectFails(SQLSetPos(Stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), "HYC00");
    SQLINTEGER records = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 0, SQL_DIAG_NUMBER, &records, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(records, 1);
}

// A forward-only cursor stands only on the row it read last.
TEST_F(PositionedTest, AForwardOnlyCursorPositionsOnlyOnItsLastRow) {
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CONCURRENCY, number(SQL_CONCUR_LOCK), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_ARRAY_SIZE, number(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT TABLE 5", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, Id, 0, IdLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    expectFails(SQLSetPos(Stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), "HY109");
    Id[1] = 42;
    IdLength[1] = 0;
    ASSERT_EQ(SQLSetPos(Stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    SQLINTEGER id = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(id, 42);
}

// Deleting the row a forward-only cursor stands on concerns that row only:
// the rows fetched after it read and change as any others.
TEST_F(PositionedTest, AForwardOnlyCursorReadsOnAfterDeletingARow) {
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CONCURRENCY, number(SQL_CONCUR_LOCK), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT TABLE 5", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLSetPos(Stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    char name[21] = "";
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_STREQ(name, "name 2");
    EXPECT_EQ(SQLSetPos(Stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
}

}  // namespace
