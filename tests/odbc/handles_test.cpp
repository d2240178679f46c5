// Allocating and freeing handles in the ODBC 3 and ODBC 2 forms, connecting
// and disconnecting, and the statement state machine, as an application sees
// them through the driver manager. The driver manager answers some sequence
// errors itself before the driver is called; the tests pin what the
// application gets either way.
#include "odbcclient.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Takes environment, connection and statement handles through their life, in order and out of
// order, and pins the return code and SQLSTATE of each step. Most tests start from open(), which
// leaves Dbc connected and Stmt ready to run; the others build the handles step by step. The test
// driver's "SELECT ROWS n" gives n rows reading "row 1" to "row n", so row counts and last values
// show where a cursor stands, and an UPDATE serves as the statement without a cursor. Tests that
// free a handle themselves, or lose it to a disconnect, set the member to null.
class HandlesTest : public OdbcClientTest {
protected:
    // Reads column 1 from the current position to the end. Any result but SQL_SUCCESS stops the
    // loop, an error as well as SQL_NO_DATA, so callers must check the rows they get. The cursor
    // stays open, and has to be closed before the statement runs again.
    std::vector<std::string> fetchAll(SQLHSTMT stmt) {
        std::vector<std::string> rows;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char text[64] = "";
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
            rows.push_back(text);
        }
        return rows;
    }
};

TEST_F(HandlesTest, Odbc2FormsAllocateConnectRunAndFree) {
    ASSERT_EQ(SQLAllocEnv(&Env), SQL_SUCCESS);
    // SQLAllocEnv makes an ODBC 2 environment.
    SQLINTEGER version = 0;
    ASSERT_EQ(SQLGetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(version, SQL_OV_ODBC2);
    ASSERT_EQ(SQLAllocConnect(Env, &Dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(Dbc, (SQLCHAR*)"flattest", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(Dbc, &Stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(fetchAll(Stmt), (std::vector<std::string>{"row 1", "row 2"}));
    // SQL_DROP frees the statement handle itself, where SQL_CLOSE would only close its cursor. The
    // member is cleared so that it does not keep a dead handle.
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_DROP), SQL_SUCCESS);
    Stmt = SQL_NULL_HSTMT;
    // The order is fixed: a connected handle cannot be freed, and neither can an environment that
    // still has a connection.
    ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeConnect(Dbc), SQL_SUCCESS);
    Dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLFreeEnv(Env), SQL_SUCCESS);
    Env = SQL_NULL_HENV;
}

TEST_F(HandlesTest, AllocationErrors) {
    // No environment to allocate in: the driver manager cannot even record
    // a diagnostic.
    SQLHANDLE handle = SQL_NULL_HANDLE;
    // With no valid handle there is nothing to attach a diagnostic to, so only the return code is
    // checked.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, SQL_NULL_HANDLE, &handle), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLExecDirect(SQL_NULL_HSTMT, (SQLCHAR*)"SELECT", SQL_NTS), SQL_INVALID_HANDLE);

    // A connection before the environment says its ODBC version (driver
    // manager).
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &handle), SQL_ERROR);
    EXPECT_EQ(envDiag().State, "HY010");

    // A statement before the connection is made.
    ASSERT_EQ(SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc), SQL_SUCCESS);
    // The handle exists but is not connected, and a statement needs a connection; SQLDisconnect
    // below is refused with the same state.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &handle), SQL_ERROR);
    EXPECT_EQ(dbcDiag().State, "08003");
    EXPECT_EQ(SQLDisconnect(Dbc), SQL_ERROR);
    EXPECT_EQ(dbcDiag().State, "08003");
}

TEST_F(HandlesTest, ConnectedHandlesCannotBeFreedOrConnectedAgain) {
    open();
    // The driver manager refuses both frees: the handles stay usable.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, Dbc), SQL_ERROR);
    EXPECT_EQ(dbcDiag().State, "HY010");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, Env), SQL_ERROR);
    EXPECT_EQ(envDiag().State, "HY010");

    // Both ways of connecting are tried, since each is a separate entry point with its own check.
    EXPECT_EQ(SQLConnect(Dbc, (SQLCHAR*)"flattest", SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(dbcDiag().State, "08002");
    EXPECT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DSN=flattest", SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(dbcDiag().State, "08002");

    // Running a query shows that the refused calls left the connection and its statement intact.
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 1", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(fetchAll(Stmt).size(), 1u);
}

TEST_F(HandlesTest, ManyStatementsDisconnectWithThemOpenAndReconnect) {
    open();
    std::vector<SQLHSTMT> statements(40);
    // Statement i gets i + 1 rows, so each has a different length and a mix-up between cursors
    // would show in the counts.
    for (size_t i = 0; i < statements.size(); ++i) {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &statements[i]), SQL_SUCCESS) << i;
        const std::string sql = "SELECT ROWS " + std::to_string(i + 1);
        ASSERT_EQ(SQLExecDirect(statements[i], (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << i;
    }
    // Every cursor is its own: reading one in turn from each leaves the
    // others where they were.
    for (size_t i = 0; i < statements.size(); ++i)
        ASSERT_EQ(SQLFetch(statements[i]), SQL_SUCCESS) << i;
    // One row of each is already read, so i rows are left: statement 7 has 8 rows, 7 remain, and
    // the last is "row 8". Statement 0 has none left, and back() must not be called on an empty
    // vector.
    for (size_t i = 0; i < statements.size(); i += 7) {
        std::vector<std::string> rest = fetchAll(statements[i]);
        ASSERT_EQ(rest.size(), i) << i;
        if (i) {
            EXPECT_EQ(rest.back(), "row " + std::to_string(i + 1));
        }
    }

    // Disconnecting frees every statement, cursors open or not.
    ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS) << dbcDiag().Message;
    // The disconnect freed this statement too, so the old value must not be used again.
    Stmt = SQL_NULL_HSTMT;
    // Statement 1 had a row still unread, so its cursor was open when the connection went.
    EXPECT_EQ(SQLFetch(statements[1]), SQL_INVALID_HANDLE);

    // The connection handle outlives the disconnect and can connect again without a new
    // allocation.
    ASSERT_EQ(SQLConnect(Dbc, (SQLCHAR*)"flattest", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(fetchAll(Stmt).size(), 2u);
}

// Where a statement stands before the call under test.
enum StatementSetup { FRESH, PREPARED_SELECT, EXECUTED_NON_SELECT, CURSOR_OPEN, CURSOR_AT_END };

// One row of the state table: bring a new statement to Setup, make Call, then compare the return
// code and the SQLSTATE.
struct SequenceCase {
    const char* Name;
    StatementSetup Setup;
    // std::function lets ODBC functions, the helpers below and lambdas share one column.
    std::function<SQLRETURN(SQLHSTMT)> Call;
    SQLRETURN Expected;
    // Compared even when the call succeeds, so an unexpected diagnostic record fails the case as
    // well.
    const char* State;  // "" for none
};

// The data is thrown away; only the return code matters to the table.
SQLRETURN getData(SQLHSTMT stmt) {
    char text[16];
    SQLLEN length = 0;
    return SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length);
}
SQLRETURN prepare(SQLHSTMT stmt) { return SQLPrepare(stmt, (SQLCHAR*)"SELECT ROWS 1", SQL_NTS); }
SQLRETURN execDirect(SQLHSTMT stmt) { return SQLExecDirect(stmt, (SQLCHAR*)"SELECT ROWS 1", SQL_NTS); }

// Each case gets its own statement, so rows can be added or moved freely. A call needing more than
// the statement handle has to be wrapped, as getData and the SQL_CLOSE lambda are.
const SequenceCase SEQUENCE_CASES[] = {
    // The driver manager answers calls out of order on a fresh or only
    // prepared statement.
    {"fetch before execute", FRESH, SQLFetch, SQL_ERROR, "HY010"},
    {"get data before execute", FRESH, getData, SQL_ERROR, "HY010"},
    {"fetch after prepare only", PREPARED_SELECT, SQLFetch, SQL_ERROR, "HY010"},
    {"execute without prepare", FRESH, SQLExecute, SQL_ERROR, "HY010"},
    {"close cursor without one", FRESH, SQLCloseCursor, SQL_ERROR, "24000"},
    {"close cursor of a non-select", EXECUTED_NON_SELECT, SQLCloseCursor, SQL_ERROR, "24000"},
    {"free with close without a cursor", FRESH, [](SQLHSTMT s) { return SQLFreeStmt(s, SQL_CLOSE); },
     SQL_SUCCESS, ""},
    {"fetch of a non-select", EXECUTED_NON_SELECT, SQLFetch, SQL_ERROR, "24000"},
    {"get data before the first fetch", CURSOR_OPEN, getData, SQL_ERROR, "24000"},
    {"get data after the end", CURSOR_AT_END, getData, SQL_ERROR, "24000"},
    {"prepare while a cursor is open", CURSOR_OPEN, prepare, SQL_ERROR, "24000"},
    {"exec direct while a cursor is open", CURSOR_OPEN, execDirect, SQL_ERROR, "24000"},
    {"execute while a cursor is open", CURSOR_OPEN, SQLExecute, SQL_ERROR, "24000"},
    {"more results of a select", CURSOR_OPEN, SQLMoreResults, SQL_NO_DATA, ""},
    {"more results of a non-select", EXECUTED_NON_SELECT, SQLMoreResults, SQL_NO_DATA, ""},
    {"exec direct after a non-select", EXECUTED_NON_SELECT, execDirect, SQL_SUCCESS, ""},
};

TEST_F(HandlesTest, StatementStateMachine) {
    open();
    for (const SequenceCase& c : SEQUENCE_CASES) {
        SCOPED_TRACE(c.Name);
        // A new handle for every case keeps the state and diagnostics of one from leaking into the
        // next.
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &stmt), SQL_SUCCESS);
        switch (c.Setup) {
        case FRESH: break;
        case PREPARED_SELECT: ASSERT_EQ(prepare(stmt), SQL_SUCCESS); break;
        case EXECUTED_NON_SELECT:
            ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"UPDATE t SET a = 1", SQL_NTS), SQL_SUCCESS);
            break;
        // Two rows and no fetch: the cursor is open but stands before the first row.
        case CURSOR_OPEN: ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS); break;
        case CURSOR_AT_END:
            // execDirect selects a single row, so the second fetch runs off the end. The cursor is
            // then still open, but on no row.
            ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
            ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
            ASSERT_EQ(SQLFetch(stmt), SQL_NO_DATA);
            break;
        }
        // EXPECT rather than ASSERT, so one wrong case does not hide the rest of the table.
        EXPECT_EQ(c.Call(stmt), c.Expected);
        // Has to be read before the statement is freed, as the diagnostics go with the handle.
        EXPECT_EQ(odbcDiag(SQL_HANDLE_STMT, stmt).State, c.State);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
}

TEST_F(HandlesTest, MoreResultsClosesTheCursor) {
    open();
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS);
    // SQL_NO_DATA says there is no further result, but the call has still closed the current
    // cursor and dropped its unread rows.
    ASSERT_EQ(SQLMoreResults(Stmt), SQL_NO_DATA);
    // The statement can take new text without closing anything first.
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 3", SQL_NTS), SQL_SUCCESS) << stmtDiag().State;
    EXPECT_EQ(fetchAll(Stmt).size(), 3u);
}

TEST_F(HandlesTest, PreparedStatementRunsAgainAfterEachClose) {
    open();
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT ROWS 3", SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT columns = -1;
    // The column count is known from the prepared text, before anything runs.
    ASSERT_EQ(SQLNumResultCols(Stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 1);
    // Each pass runs the statement twice, so one prepare serves six executions. The first is
    // closed with SQLCloseCursor and the second with SQLFreeStmt, which shows that both leave the
    // prepared text in place.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().State;
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
        // Closed part-way: the next run starts from the first row again.
        ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().State;
        EXPECT_EQ(fetchAll(Stmt), (std::vector<std::string>{"row 1", "row 2", "row 3"}));
        // Reading to the end does not close the cursor, so without this the next SQLExecute would
        // fail with 24000.
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(HandlesTest, RowCountAndColumnCountByKindOfStatement) {
    open();
    const struct {
        const char* Sql;
        // -1 is what a select reports: the number of rows is not given in advance.
        SQLLEN Rows;
        SQLSMALLINT Columns;
    } cases[] = {
        {"UPDATE t SET a = 1", 1, 0},
        {"SELECT ROWS 4", -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)c.Sql, SQL_NTS), SQL_SUCCESS);
        // Starts at -2 because -1 is itself an expected answer; the column count can start at -1,
        // since the answers there are 0 and 1.
        SQLLEN rows = -2;
        ASSERT_EQ(SQLRowCount(Stmt, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, c.Rows);
        SQLSMALLINT columns = -1;
        ASSERT_EQ(SQLNumResultCols(Stmt, &columns), SQL_SUCCESS);
        EXPECT_EQ(columns, c.Columns);
        // SQL_CLOSE succeeds without an open cursor, so it fits both kinds of statement.
        // SQLCloseCursor would fail with 24000 after the UPDATE.
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(HandlesTest, DisconnectRefusesToDropAnOpenTransaction) {
    open();
    // With autocommit off, the UPDATE below opens a transaction that stays open until SQLEndTran.
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"UPDATE t SET a = 1", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(Dbc), SQL_ERROR);
    EXPECT_EQ(dbcDiag().State, "25000");
    // Committing ends the transaction, and the same disconnect that was just refused then goes
    // through.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS) << dbcDiag().State;
    Stmt = SQL_NULL_HSTMT;
}

}  // namespace
