// Positioned changes of dBASE tables through the driver manager: UPDATE
// and DELETE ... WHERE CURRENT OF another statement's cursor (a plain
// cursor or one under FOR UPDATE OF), their row counts and their errors
// when the cursor is unknown, stands on no row or its row is gone, and
// SQLSetPos updating, deleting and adding rows of a static cursor. The
// text driver runs them too: its commits rewrite the file, and the rows a
// static cursor keeps must follow them.
#include "dbaseclient.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

SQLPOINTER number(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

const std::vector<std::string> TABLE = {
    "CREATE TABLE t (a NUMERIC(4,0), b CHAR(6))", "INSERT INTO t VALUES (1, 'one')",
    "INSERT INTO t VALUES (2, 'two')",           "INSERT INTO t VALUES (3, 'three')",
    "INSERT INTO t VALUES (4, 'four')",
};

class DbasePositionedTest : public DbaseClientTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        Driver = GetParam();
        DbaseClientTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(TABLE));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Change), SQL_SUCCESS);
    }
    void TearDown() override {
        if (Change)
            SQLFreeHandle(SQL_HANDLE_STMT, Change);
        DbaseClientTest::TearDown();
    }

    // Stmt becomes the cursor c1 over sql, standing on its row'th row.
    void openCursorAt(const char* sql, int row) {
        ASSERT_EQ(SQLSetCursorName(Stmt, (SQLCHAR*)"c1", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
        for (int i = 0; i < row; ++i)
            ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    }
    // Runs sql on Change; its row count, or -1 after a failure.
    SQLLEN change(const char* sql) {
        if (!SQL_SUCCEEDED(SQLExecDirect(Change, (SQLCHAR*)sql, SQL_NTS)))
            return -1;
        SQLLEN rows = -2;
        EXPECT_EQ(SQLRowCount(Change, &rows), SQL_SUCCESS);
        return rows;
    }
    // The rows of SELECT a, b FROM t, in the table's order.
    std::vector<std::pair<int, std::string>> rows() {
        SQLHSTMT read = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &read), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(read, (SQLCHAR*)"SELECT a, b FROM t", SQL_NTS), SQL_SUCCESS);
        std::vector<std::pair<int, std::string>> list;
        SQLINTEGER a = 0;
        SQLCHAR b[16];
        SQLLEN length = 0;
        while (SQLFetch(read) == SQL_SUCCESS) {
            EXPECT_EQ(SQLGetData(read, 1, SQL_C_SLONG, &a, 0, &length), SQL_SUCCESS);
            EXPECT_EQ(SQLGetData(read, 2, SQL_C_CHAR, b, sizeof b, &length), SQL_SUCCESS);
            list.emplace_back(a, reinterpret_cast<char*>(b));
        }
        SQLFreeHandle(SQL_HANDLE_STMT, read);
        return list;
    }
    OdbcDiag changeDiag() const { return odbcDiag(SQL_HANDLE_STMT, Change); }

    SQLHSTMT Change = SQL_NULL_HSTMT;
};

using Rows = std::vector<std::pair<int, std::string>>;

TEST_P(DbasePositionedTest, UpdateAndDeleteWhereCurrentOfChangeTheCursorsRow) {
    for (const char* select : {"SELECT a, b FROM t", "SELECT a, b FROM t FOR UPDATE OF b"}) {
        SCOPED_TRACE(select);
        ASSERT_NO_FATAL_FAILURE(openCursorAt(select, 2));
        EXPECT_EQ(change("UPDATE t SET b = 'dos' WHERE CURRENT OF c1"), 1) << changeDiag().Message;
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
        EXPECT_EQ(change("DELETE FROM t WHERE CURRENT OF c1"), 1) << changeDiag().Message;
        ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
        EXPECT_EQ(rows(), (Rows{{1, "one"}, {2, "dos"}, {4, "four"}}));
        // The next cursor starts from a fresh table.
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

TEST_P(DbasePositionedTest, WhereCurrentOfNeedsACursorOnALiveRow) {
    EXPECT_EQ(change("DELETE FROM t WHERE CURRENT OF nosuch"), -1);
    EXPECT_EQ(changeDiag().State, "34000");
    EXPECT_EQ(changeDiag().Native, 4013);
    // Executed but not fetched: the cursor stands on no row.
    ASSERT_NO_FATAL_FAILURE(openCursorAt("SELECT a FROM t", 0));
    EXPECT_EQ(change("UPDATE t SET b = 'x' WHERE CURRENT OF c1"), -1);
    EXPECT_EQ(changeDiag().State, "24000");
    EXPECT_EQ(changeDiag().Native, 3863);
    // The row the cursor stands on is deleted under it.
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(change("DELETE FROM t WHERE a = 1"), 1);
    for (const char* sql : {"UPDATE t SET b = 'x' WHERE CURRENT OF c1", "DELETE FROM t WHERE CURRENT OF c1"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(change(sql), -1);
        EXPECT_EQ(changeDiag().State, "24000");
        EXPECT_EQ(changeDiag().Native, 3863);
    }
    ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    EXPECT_EQ(rows(), (Rows{{2, "two"}, {3, "three"}, {4, "four"}}));
}

// Another table's cursor names no row of this one.
TEST_P(DbasePositionedTest, WhereCurrentOfACursorOnAnotherTableIsRefused) {
    ASSERT_NO_FATAL_FAILURE(makeTables({"CREATE TABLE u (k NUMERIC(4,0))", "INSERT INTO u VALUES (7)"}));
    ASSERT_NO_FATAL_FAILURE(openCursorAt("SELECT k FROM u", 1));
    EXPECT_EQ(change("DELETE FROM t WHERE CURRENT OF c1"), -1);
    EXPECT_EQ(changeDiag().State, "24000");
    EXPECT_EQ(changeDiag().Native, 3863);
}

TEST_P(DbasePositionedTest, SetPosUpdatesDeletesAndAddsRows) {
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, number(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CONCURRENCY, number(SQL_CONCUR_LOCK), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT a, b FROM t", SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    SQLINTEGER a = 0;
    SQLCHAR b[16] = "";
    SQLLEN aLength = 0, bLength = SQL_NTS;
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, &a, 0, &aLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(Stmt, 2, SQL_C_CHAR, b, sizeof b, &bLength), SQL_SUCCESS);
    SQLLEN count = 0;

    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS);
    std::strcpy(reinterpret_cast<char*>(b), "zwei");
    bLength = SQL_NTS;
    ASSERT_EQ(SQLSetPos(Stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLRowCount(Stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);

    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS);
    ASSERT_EQ(SQLSetPos(Stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLRowCount(Stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);

    a = 9;
    std::strcpy(reinterpret_cast<char*>(b), "neun");
    bLength = SQL_NTS;
    ASSERT_EQ(SQLSetPos(Stmt, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLRowCount(Stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    EXPECT_EQ(rows(), (Rows{{1, "one"}, {2, "zwei"}, {4, "four"}, {9, "neun"}}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, DbasePositionedTest, ::testing::Values("FlatDbase", "FlatText"));

}  // namespace
