// Handles that are not what a call needs: null, of another kind, or freed.
// Every entry point must answer SQL_INVALID_HANDLE without touching memory
// that is not a live handle (the sanitizer build shows a stray read).
#include "driverfixture.h"

#include <functional>

namespace {

using Call = std::function<SQLRETURN(SQLHANDLE)>;

struct HandleCase {
    const char* Name;
    SQLSMALLINT Kind;  // the kind of handle the call takes
    // Makes the call with the given handle; the other arguments are already filled in.
    Call Run;
};

// Lists the entry points with arguments that are otherwise usable, so that the handle is what a
// call has to refuse. The buffers are static because the returned lambdas run after this function
// has ended, when its locals are gone. Their contents are not looked at, so the calls share them
// and some pass the same array for state and message.
std::vector<HandleCase> frameCalls() {
    static SQLCHAR text[64];
    static SQLWCHAR wide[64];
    static SQLINTEGER integer;
    static SQLSMALLINT shortLength;
    static SQLLEN length;
    static SQLULEN unsignedLength;
    // SQLGetFunctions fills a whole bitmap of this size when asked for all ODBC 3 functions.
    static SQLUSMALLINT supported[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    // The lambdas capture these two pointers by value; the literals they point to live as long as
    // the program. The casts only satisfy the ODBC signatures, which take non-const text.
    SQLCHAR* sql = (SQLCHAR*)"SELECT";
    SQLWCHAR* wsql = (SQLWCHAR*)u"SELECT";
    // A function that accepts several kinds of handle has an entry for each kind tried, named in
    // parentheses. Such entries pass the kind, or the position among the handle arguments, that
    // fits. SQLTransact, for one, is tried with the environment and then with the connection, the
    // other handle being null.
    return {
        {"SQLSetEnvAttr", SQL_HANDLE_ENV, [](SQLHANDLE h) { return SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0); }},
        {"SQLGetEnvAttr", SQL_HANDLE_ENV, [](SQLHANDLE h) { return SQLGetEnvAttr(h, SQL_ATTR_ODBC_VERSION, &integer, 0, nullptr); }},
        {"SQLAllocHandle(DBC)", SQL_HANDLE_ENV, [](SQLHANDLE h) { SQLHANDLE out; return SQLAllocHandle(SQL_HANDLE_DBC, h, &out); }},
        {"SQLAllocConnect", SQL_HANDLE_ENV, [](SQLHANDLE h) { SQLHDBC out; return SQLAllocConnect(h, &out); }},
        {"SQLEndTran(ENV)", SQL_HANDLE_ENV, [](SQLHANDLE h) { return SQLEndTran(SQL_HANDLE_ENV, h, SQL_COMMIT); }},
        {"SQLTransact(env)", SQL_HANDLE_ENV, [](SQLHANDLE h) { return SQLTransact(h, SQL_NULL_HDBC, SQL_COMMIT); }},
        {"SQLFreeHandle(ENV)", SQL_HANDLE_ENV, [](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_ENV, h); }},
        {"SQLFreeEnv", SQL_HANDLE_ENV, [](SQLHANDLE h) { return SQLFreeEnv(h); }},
        {"SQLGetDiagRec(ENV)", SQL_HANDLE_ENV, [](SQLHANDLE h) { return SQLGetDiagRec(SQL_HANDLE_ENV, h, 1, text, &integer, text, 64, &shortLength); }},
        {"SQLError(env)", SQL_HANDLE_ENV, [](SQLHANDLE h) { return SQLError(h, SQL_NULL_HDBC, SQL_NULL_HSTMT, text, &integer, text, 64, &shortLength); }},

        {"SQLAllocHandle(STMT)", SQL_HANDLE_DBC, [](SQLHANDLE h) { SQLHANDLE out; return SQLAllocHandle(SQL_HANDLE_STMT, h, &out); }},
        {"SQLAllocHandle(DESC)", SQL_HANDLE_DBC, [](SQLHANDLE h) { SQLHANDLE out; return SQLAllocHandle(SQL_HANDLE_DESC, h, &out); }},
        {"SQLAllocStmt", SQL_HANDLE_DBC, [](SQLHANDLE h) { SQLHSTMT out; return SQLAllocStmt(h, &out); }},
        {"SQLConnect", SQL_HANDLE_DBC, [sql](SQLHANDLE h) { return SQLConnect(h, sql, SQL_NTS, sql, SQL_NTS, sql, SQL_NTS); }},
        {"SQLConnectW", SQL_HANDLE_DBC, [wsql](SQLHANDLE h) { return SQLConnectW(h, wsql, SQL_NTS, wsql, SQL_NTS, wsql, SQL_NTS); }},
        {"SQLDriverConnect", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLDriverConnect(h, nullptr, (SQLCHAR*)"DRIVER=x", SQL_NTS, text, 64, &shortLength, SQL_DRIVER_NOPROMPT); }},
        {"SQLDriverConnectW", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLDriverConnectW(h, nullptr, (SQLWCHAR*)u"DRIVER=x", SQL_NTS, wide, 64, &shortLength, SQL_DRIVER_NOPROMPT); }},
        {"SQLDisconnect", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLDisconnect(h); }},
        {"SQLSetConnectAttr", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLSetConnectAttr(h, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "x", SQL_NTS); }},
        {"SQLSetConnectAttrW", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLSetConnectAttrW(h, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)u"x", SQL_NTS); }},
        {"SQLGetConnectAttr", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLGetConnectAttr(h, SQL_ATTR_CURRENT_CATALOG, text, 64, &integer); }},
        {"SQLGetConnectAttrW", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLGetConnectAttrW(h, SQL_ATTR_CURRENT_CATALOG, wide, 64, &integer); }},
        {"SQLSetConnectOption", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLSetConnectOption(h, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON); }},
        {"SQLSetConnectOptionW", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLSetConnectOptionW(h, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON); }},
        {"SQLGetConnectOption", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLGetConnectOption(h, SQL_AUTOCOMMIT, &unsignedLength); }},
        {"SQLGetConnectOptionW", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLGetConnectOptionW(h, SQL_AUTOCOMMIT, &unsignedLength); }},
        {"SQLEndTran(DBC)", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLEndTran(SQL_HANDLE_DBC, h, SQL_COMMIT); }},
        {"SQLTransact(dbc)", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLTransact(SQL_NULL_HENV, h, SQL_COMMIT); }},
        {"SQLGetInfo", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLGetInfo(h, SQL_DBMS_NAME, text, 64, &shortLength); }},
        {"SQLGetInfoW", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLGetInfoW(h, SQL_DBMS_NAME, wide, 128, &shortLength); }},
        {"SQLGetFunctions", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLGetFunctions(h, SQL_API_ODBC3_ALL_FUNCTIONS, supported); }},
        {"SQLNativeSql", SQL_HANDLE_DBC, [sql](SQLHANDLE h) { return SQLNativeSql(h, sql, SQL_NTS, text, 64, &integer); }},
        {"SQLNativeSqlW", SQL_HANDLE_DBC, [wsql](SQLHANDLE h) { return SQLNativeSqlW(h, wsql, SQL_NTS, wide, 64, &integer); }},
        {"SQLFreeHandle(DBC)", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_DBC, h); }},
        {"SQLFreeConnect", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLFreeConnect(h); }},
        {"SQLGetDiagField(DBC)", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLGetDiagField(SQL_HANDLE_DBC, h, 0, SQL_DIAG_NUMBER, &integer, 0, nullptr); }},
        {"SQLErrorW(dbc)", SQL_HANDLE_DBC, [](SQLHANDLE h) { return SQLErrorW(SQL_NULL_HENV, h, SQL_NULL_HSTMT, wide, &integer, wide, 64, &shortLength); }},

        {"SQLPrepare", SQL_HANDLE_STMT, [sql](SQLHANDLE h) { return SQLPrepare(h, sql, SQL_NTS); }},
        {"SQLPrepareW", SQL_HANDLE_STMT, [wsql](SQLHANDLE h) { return SQLPrepareW(h, wsql, SQL_NTS); }},
        {"SQLExecute", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLExecute(h); }},
        {"SQLExecDirect", SQL_HANDLE_STMT, [sql](SQLHANDLE h) { return SQLExecDirect(h, sql, SQL_NTS); }},
        {"SQLExecDirectW", SQL_HANDLE_STMT, [wsql](SQLHANDLE h) { return SQLExecDirectW(h, wsql, SQL_NTS); }},
        {"SQLFetch", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLFetch(h); }},
        {"SQLGetData", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLGetData(h, 1, SQL_C_CHAR, text, 64, &length); }},
        {"SQLNumResultCols", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLNumResultCols(h, &shortLength); }},
        {"SQLRowCount", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLRowCount(h, &length); }},
        {"SQLMoreResults", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLMoreResults(h); }},
        {"SQLCloseCursor", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLCloseCursor(h); }},
        {"SQLCancel", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLCancel(h); }},
        {"SQLSetStmtAttr", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLSetStmtAttr(h, SQL_ATTR_MAX_ROWS, (SQLPOINTER)1, 0); }},
        {"SQLSetStmtAttrW", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLSetStmtAttrW(h, SQL_ATTR_MAX_ROWS, (SQLPOINTER)1, 0); }},
        {"SQLGetStmtAttr", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLGetStmtAttr(h, SQL_ATTR_MAX_ROWS, &unsignedLength, 0, nullptr); }},
        {"SQLGetStmtAttrW", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLGetStmtAttrW(h, SQL_ATTR_MAX_ROWS, &unsignedLength, 0, nullptr); }},
        {"SQLSetStmtOption", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLSetStmtOption(h, SQL_MAX_ROWS, 1); }},
        {"SQLGetStmtOption", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLGetStmtOption(h, SQL_MAX_ROWS, &unsignedLength); }},
        {"SQLSetCursorName", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLSetCursorName(h, (SQLCHAR*)"c", SQL_NTS); }},
        {"SQLSetCursorNameW", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLSetCursorNameW(h, (SQLWCHAR*)u"c", SQL_NTS); }},
        {"SQLGetCursorName", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLGetCursorName(h, text, 64, &shortLength); }},
        {"SQLGetCursorNameW", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLGetCursorNameW(h, wide, 64, &shortLength); }},
        {"SQLGetTypeInfo", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLGetTypeInfo(h, SQL_ALL_TYPES); }},
        {"SQLGetTypeInfoW", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLGetTypeInfoW(h, SQL_ALL_TYPES); }},
        {"SQLFreeStmt(CLOSE)", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLFreeStmt(h, SQL_CLOSE); }},
        {"SQLFreeStmt(UNBIND)", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLFreeStmt(h, SQL_UNBIND); }},
        {"SQLFreeStmt(DROP)", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLFreeStmt(h, SQL_DROP); }},
        {"SQLFreeHandle(STMT)", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_STMT, h); }},
        {"SQLGetDiagRecW(STMT)", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLGetDiagRecW(SQL_HANDLE_STMT, h, 1, wide, &integer, wide, 64, &shortLength); }},
        {"SQLError(stmt)", SQL_HANDLE_STMT, [](SQLHANDLE h) { return SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, h, text, &integer, text, 64, &shortLength); }},
        {"SQLFreeHandle(DESC)", SQL_HANDLE_DESC, [](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_DESC, h); }},
    };
}

// Adds a live descriptor to the environment, connection and statement of DriverTest, so that there
// is a handle of each of the four kinds to offer to the wrong call.
class BaseHandleTest : public DriverTest {
protected:
    // The base must run first, because it provides the statement whose descriptor is asked for
    // here. A failed assertion in SetUp keeps the test body from running with a null Desc.
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_EQ(SQLGetStmtAttr(Stmt, SQL_ATTR_APP_ROW_DESC, &Desc, 0, nullptr), SQL_SUCCESS);
    }
    // Returns the fixture's handle of that kind. Whatever is not an environment, connection or
    // statement gives the descriptor, so callers must pass one of the four handle kinds.
    SQLHANDLE live(SQLSMALLINT kind) const {
        switch (kind) {
        case SQL_HANDLE_ENV: return Env;
        case SQL_HANDLE_DBC: return Dbc;
        case SQL_HANDLE_STMT: return Stmt;
        default: return Desc;
        }
    }
    // The statement's own row descriptor. It was not allocated separately and goes away with the
    // statement, so it is not freed here.
    SQLHDESC Desc = SQL_NULL_HDESC;
};

// Runs each call with null, with live handles of the three other kinds and with plain memory.
// SQLFetch, for example, gets the environment, the connection and the descriptor.
TEST_F(BaseHandleTest, NullAndWrongKindHandlesAreInvalidForEveryCall) {
    for (const HandleCase& c : frameCalls()) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Run(SQL_NULL_HANDLE), SQL_INVALID_HANDLE);
        for (SQLSMALLINT other : {SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_HANDLE_DESC}) {
            // The matching kind is left out because the call would then do its work:
            // SQLFreeHandle(STMT), for one, would free the statement the later cases still use.
            if (other != c.Kind) {
                EXPECT_EQ(c.Run(live(other)), SQL_INVALID_HANDLE) << "given handle kind " << other;
            }
        }
    }
    // Not a handle at all: memory of the application's.
    char notAHandle[4] = {};
    // The array has only four bytes, so a driver that looked further into it for a type or a
    // marker would read past its end, which the sanitizer build reports.
    for (const HandleCase& c : frameCalls()) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Run(notAHandle), SQL_INVALID_HANDLE);
    }
    // The handles the calls were given still work.
    EXPECT_EQ(exec("SELECT ROWS 1"), SQL_SUCCESS);
    // The free and disconnect calls above were all given live handles of a wrong kind. A row read
    // through the statement shows that none of them took effect on the statement or its
    // connection.
    EXPECT_EQ(fetchAll().size(), 1u);
}

// Uses handles of its own, so that the fixture's stay alive and can still be torn down. Each call
// then gets the freed handle of the very kind it takes, so the kind cannot be the reason for the
// refusal.
TEST_F(BaseHandleTest, FreedHandlesAreInvalidForEveryCall) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLHDESC desc = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // Allocated under the fixture's environment: the new one has no ODBC version set and would
    // refuse a connection.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &dbc), SQL_SUCCESS);
    // Allocated under the fixture's connection, since the new one is never connected.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &stmt), SQL_SUCCESS);
    // The descriptor has to be fetched while the statement is alive. Freeing the statement below
    // frees it too, which is why it has no free call of its own.
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &desc, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    // The new environment has no connections, as dbc belongs to the fixture's, so nothing holds up
    // this free.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    // The list includes the free calls, so this also covers freeing a handle twice. The allocating
    // calls are to be refused as well, so no new handle is made that could take over a freed
    // address in the middle of the loop.
    for (const HandleCase& c : frameCalls()) {
        SCOPED_TRACE(c.Name);
        // The kinds are told apart one by one; what remains is the descriptor that went with its
        // statement.
        const SQLHANDLE freed = c.Kind == SQL_HANDLE_ENV ? env : c.Kind == SQL_HANDLE_DBC ? dbc
                                : c.Kind == SQL_HANDLE_STMT ? stmt : desc;
        EXPECT_EQ(c.Run(freed), SQL_INVALID_HANDLE);
    }
}

}  // namespace
