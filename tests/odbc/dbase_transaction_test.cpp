// Manual-commit transactions over dBASE and text tables through the driver
// manager:
// SQL_ATTR_AUTOCOMMIT off keeps the changes from other connections until
// SQLEndTran or SQLTransact commits them, rollback throws them away, and a
// static cursor's stored rows stay right across the transaction's end: a
// row deleted in the transaction reads as deleted, a row inserted in it is
// found again after commit where the commit put it.
#include "dbaseclient.h"

#include <string>
#include <vector>

namespace {

SQLPOINTER number(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

class DbaseTransactionTest : public DbaseClientTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        Driver = GetParam();
        DbaseClientTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect({"CREATE TABLE t (a NUMERIC(4,0), b CHAR(6))",
                                                      "INSERT INTO t VALUES (1, 'one')",
                                                      "INSERT INTO t VALUES (2, 'two')",
                                                      "INSERT INTO t VALUES (3, 'three')"}));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Change), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Other), SQL_SUCCESS);
        const std::string in = "DRIVER=" + Driver + ";Database=" + getDataDir();
        SQLSMALLINT length = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(Other, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                                   &length, SQL_DRIVER_NOPROMPT)));
    }
    void TearDown() override {
        SQLFreeHandle(SQL_HANDLE_STMT, Change);
        SQLDisconnect(Other);
        SQLFreeHandle(SQL_HANDLE_DBC, Other);
        DbaseClientTest::TearDown();
    }
    void run(const char* sql) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(Change, (SQLCHAR*)sql, SQL_NTS)))
            << odbcDiag(SQL_HANDLE_STMT, Change).Message;
        SQLFreeStmt(Change, SQL_CLOSE);
    }
    // The values of a in the table's order, as connection sees them.
    std::vector<int> values(SQLHDBC connection) {
        SQLHSTMT read = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection, &read), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(read, (SQLCHAR*)"SELECT a FROM t", SQL_NTS), SQL_SUCCESS);
        std::vector<int> list;
        SQLINTEGER a = 0;
        SQLLEN length = 0;
        while (SQLFetch(read) == SQL_SUCCESS) {
            EXPECT_EQ(SQLGetData(read, 1, SQL_C_SLONG, &a, 0, &length), SQL_SUCCESS);
            list.push_back(a);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, read);
        return list;
    }

    SQLHSTMT Change = SQL_NULL_HSTMT;
    SQLHDBC Other = SQL_NULL_HDBC;
};

TEST_P(DbaseTransactionTest, ChangesReachOtherConnectionsOnlyAtCommit) {
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    run("INSERT INTO t VALUES (4, 'four')");
    run("DELETE FROM t WHERE a = 1");
    run("UPDATE t SET a = 20 WHERE a = 2");
    EXPECT_EQ(values(Dbc), (std::vector<int>{4, 20, 3}));
    EXPECT_EQ(values(Other), (std::vector<int>{1, 2, 3}));

    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(values(Dbc), (std::vector<int>{1, 2, 3}));

    run("DELETE FROM t WHERE a = 1");
    run("INSERT INTO t VALUES (5, 'five')");
    ASSERT_EQ(SQLTransact(Env, Dbc, SQL_COMMIT), SQL_SUCCESS) << dbcDiag().Message;
    EXPECT_EQ(values(Other), (std::vector<int>{2, 3, 5}));
    // Commit with nothing to commit.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_COMMIT), SQL_SUCCESS);
}

TEST_P(DbaseTransactionTest, AStaticCursorsRowsFollowTheTransaction) {
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    run("INSERT INTO t VALUES (4, 'four')");
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, number(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT a, b FROM t", SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    SQLINTEGER a = 0;
    SQLLEN length = 0;
    SQLUSMALLINT status = 99;
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, &a, 0, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    // The inserted row comes first; the cursor reads all four.
    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(a, 3);
    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(a, 4);

    run("DELETE FROM t WHERE a = 2");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, 3))) << stmtDiag().Message;
    EXPECT_EQ(status, SQL_ROW_DELETED);

    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_COMMIT), SQL_SUCCESS) << dbcDiag().Message;
    EXPECT_EQ(values(Other), (std::vector<int>{1, 3, 4}));
    // The inserted row is now the table's fourth record: the cursor's
    // stored row was moved there.
    a = 0;
    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(status, SQL_ROW_SUCCESS);
    EXPECT_EQ(a, 4);
}

TEST_P(DbaseTransactionTest, StatementsPreparedBeforeAutoCommitGoesOffJoinTheTransaction) {
    SQLHSTMT insert = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &insert), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(insert, (SQLCHAR*)"INSERT INTO t VALUES (8, 'eight')", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT COUNT(*) FROM t WHERE a IN (SELECT a FROM t WHERE a > 2)", SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(insert), SQL_SUCCESS) << odbcDiag(SQL_HANDLE_STMT, insert).Message;
    EXPECT_EQ(values(Other), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    SQLINTEGER count = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_SLONG, &count, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    SQLFreeStmt(Stmt, SQL_CLOSE);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(values(Dbc), (std::vector<int>{1, 2, 3}));
    SQLFreeHandle(SQL_HANDLE_STMT, insert);
}

// A text table's commit rewrites its file: the rows follow it the same.
INSTANTIATE_TEST_SUITE_P(Drivers, DbaseTransactionTest, ::testing::Values("FlatDbase", "FlatText"));

}  // namespace
