// Every call but the diagnostic ones starts its handle with no records: a
// call that fails, then one that succeeds, leaves nothing to read. The
// driver library is called directly, so that what is checked is the
// driver's own diagnostics and not a driver manager's copy of them.
#include "directdriver.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs a table of cases against the driver's own entry points, each case provoking an error on a
// handle and then making a call that succeeds on that same handle. The fixture creates a small
// table, connects without the driver manager and allocates one statement, which all the statement
// cases share. The loop therefore clears that statement before each case, runs the optional
// preparation, and checks for a record after the failure and for none after the success. The
// failing call is often a different function from the succeeding one, so clearing is checked
// across functions and not just within one.
const std::vector<std::string> TABLES = {
    "CREATE TABLE t (a INTEGER, s CHAR(20))",
    "INSERT INTO t VALUES (1, 'one')",
    "INSERT INTO t VALUES (2, 'two')",
};

class DiagnosticsClearedTest : public DirectDriverClientTest {
protected:
    // The tables are made before the direct connection is opened, and each step stops the set-up
    // when it fails, so no statement is requested on a connection that was not made.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DbaseClientTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(makeTables(TABLES));
        ASSERT_NO_FATAL_FAILURE(connectDirectly());
        auto allocHandle = call<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
        ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, DriverDbc, &DriverStmt), SQL_SUCCESS);
    }
    void TearDown() override {
        // Functions can be called only while the library is loaded, and Library is null when the
        // set-up stopped before that. The statement goes before the base class takes down what it
        // depends on.
        if (Library)
            call<SQLRETURN(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle")(SQL_HANDLE_STMT, DriverStmt);
        DirectDriverClientTest::TearDown();
    }
    // The first record on a handle, "" when there is none.
    std::string firstState(SQLSMALLINT type, SQLHANDLE handle) {
        const DriverRecord record = diagRecord(type, handle);
        return record.Found ? record.State : "";
    }

    // Issued by the driver itself and unknown to the driver manager, so it may be passed only to
    // functions obtained through call.
    SQLHSTMT DriverStmt = SQL_NULL_HSTMT;
};

TEST_F(DiagnosticsClearedTest, ASucceedingCallLeavesNoRecordOfTheFailedOneBefore) {
    // A function's name carries no type, so each signature given here has to match the ODBC
    // prototype exactly; a wrong one would compile and then pass its arguments wrongly.
    auto execDirect = call<SQLRETURN(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLExecDirect");
    auto prepare = call<SQLRETURN(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLPrepare");
    auto execute = call<SQLRETURN(SQLHSTMT)>("SQLExecute");
    auto fetch = call<SQLRETURN(SQLHSTMT)>("SQLFetch");
    auto freeStmt = call<SQLRETURN(SQLHSTMT, SQLUSMALLINT)>("SQLFreeStmt");
    auto getData = call<SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>("SQLGetData");
    auto bindCol = call<SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>("SQLBindCol");
    auto bindParameter = call<SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                                        SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>("SQLBindParameter");
    auto paramData = call<SQLRETURN(SQLHSTMT, SQLPOINTER*)>("SQLParamData");
    auto putData = call<SQLRETURN(SQLHSTMT, SQLPOINTER, SQLLEN)>("SQLPutData");
    auto cancel = call<SQLRETURN(SQLHSTMT)>("SQLCancel");
    auto getStmtAttr = call<SQLRETURN(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)>("SQLGetStmtAttr");
    auto numResultCols = call<SQLRETURN(SQLHSTMT, SQLSMALLINT*)>("SQLNumResultCols");
    auto describeCol = call<SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                                      SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)>("SQLDescribeCol");
    auto closeCursor = call<SQLRETURN(SQLHSTMT)>("SQLCloseCursor");
    auto tables = call<SQLRETURN(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                 SQLCHAR*, SQLSMALLINT)>("SQLTables");
    auto getInfo = call<SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*)>("SQLGetInfo");
    auto getConnectAttr =
        call<SQLRETURN(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)>("SQLGetConnectAttr");
    auto nativeSql = call<SQLRETURN(SQLHDBC, SQLCHAR*, SQLINTEGER, SQLCHAR*, SQLINTEGER, SQLINTEGER*)>("SQLNativeSql");
    auto getEnvAttr = call<SQLRETURN(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)>("SQLGetEnvAttr");

    // The lambdas below capture these variables by reference, and bound columns and parameters
    // keep their addresses between calls, so they are declared outside the loop and outlive every
    // case. The buffer has room for the 20 characters of column s, so reading it raises no
    // truncation warning.
    char text[64];
    SQLLEN length = 0;
    SQLINTEGER number = 0;
    SQLULEN attribute = 0;  // room for any attribute's value
    SQLSMALLINT count = 0;
    // The driver reads this through the pointer given to SQLBindParameter when the statement is
    // executed, not when it is bound, so it must still hold the value then.
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    SQLHSTMT s = DriverStmt;
    auto openCursor = [&] { return execDirect(s, (SQLCHAR*)"SELECT a, s FROM t", SQL_NTS); };
    // A statement waiting for the data of its one parameter.
    auto awaitData = [&] {
        SQLPOINTER token = nullptr;
        bindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, text, 0, &atExec);
        prepare(s, (SQLCHAR*)"SELECT a FROM t WHERE s = ?", SQL_NTS);
        // Execution stops with SQL_NEED_DATA because the parameter's length says that its data
        // comes later. SQLParamData must then name the parameter before SQLPutData is allowed.
        execute(s);
        // The only result passed on, SQL_NEED_DATA when all went well. The results of the three
        // calls before it are dropped, since a failure there leaves no parameter to ask for and
        // shows up here.
        return paramData(s, &token);
    };
    const SQLSMALLINT STMT = SQL_HANDLE_STMT, DBC = SQL_HANDLE_DBC, ENV = SQL_HANDLE_ENV;
    // Fail and Succeed must both act on the handle named by HandleType, as that is the one whose
    // records are read. Before may be nullptr, which makes an empty std::function that the loop
    // skips. In the SQLGetData case, for example, Before opens the cursor and fetches a row, Fail
    // passes a negative buffer length for column 1, and Succeed reads column 2 of the same row.
    const struct {
        const char* Name;
        SQLSMALLINT HandleType;
        std::function<SQLRETURN()> Before;  // leaves the handle ready for Fail
        std::function<SQLRETURN()> Fail;
        std::function<SQLRETURN()> Succeed;
    } cases[] = {
        {"SQLExecDirect", STMT, nullptr, [&] { return bindCol(s, 1, SQL_C_CHAR, text, -1, &length); }, openCursor},
        {"SQLFetch", STMT, openCursor, [&] { return getData(s, 1, SQL_C_CHAR, text, -5, &length); },
         [&] { return fetch(s); }},
        {"SQLGetData", STMT, [&] { openCursor(); return fetch(s); },
         [&] { return getData(s, 1, SQL_C_CHAR, text, -5, &length); },
         [&] { return getData(s, 2, SQL_C_CHAR, text, sizeof text, &length); }},
        {"SQLBindCol", STMT, nullptr, [&] { return bindCol(s, 1, SQL_C_CHAR, text, -1, &length); },
         [&] { return bindCol(s, 1, SQL_C_CHAR, text, sizeof text, &length); }},
        {"SQLNumResultCols", STMT, openCursor, [&] { return getData(s, 1, SQL_C_CHAR, text, -5, &length); },
         [&] { return numResultCols(s, &count); }},
        {"SQLDescribeCol", STMT, openCursor, [&] { return getData(s, 1, SQL_C_CHAR, text, -5, &length); },
         [&] { return describeCol(s, 1, (SQLCHAR*)text, sizeof text, &count, nullptr, nullptr, nullptr, nullptr); }},
        {"SQLCloseCursor", STMT, openCursor, [&] { return getData(s, 1, SQL_C_CHAR, text, -5, &length); },
         [&] { return closeCursor(s); }},
        {"SQLFreeStmt", STMT, nullptr, [&] { return bindCol(s, 1, SQL_C_CHAR, text, -1, &length); },
         [&] { return freeStmt(s, SQL_UNBIND); }},
        {"SQLGetStmtAttr", STMT, nullptr, [&] { return bindCol(s, 1, SQL_C_CHAR, text, -1, &length); },
         [&] { return getStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &attribute, 0, nullptr); }},
        {"SQLTables", STMT, nullptr, [&] { return bindCol(s, 1, SQL_C_CHAR, text, -1, &length); },
         [&] { return tables(s, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, nullptr, 0); }},
        // A call out of order leaves the statement waiting for the data.
        {"SQLPutData", STMT, awaitData, [&] { return fetch(s); }, [&] { return putData(s, (SQLPOINTER) "one", 3); }},
        {"SQLCancel while data is awaited", STMT, awaitData, [&] { return fetch(s); }, [&] { return cancel(s); }},
        {"SQLGetInfo", DBC, nullptr, [&] { return getInfo(DriverDbc, SQL_DBMS_NAME, text, -1, nullptr); },
         [&] { return getInfo(DriverDbc, SQL_DBMS_NAME, text, sizeof text, nullptr); }},
        {"SQLGetConnectAttr", DBC, nullptr, [&] { return getInfo(DriverDbc, SQL_DBMS_NAME, text, -1, nullptr); },
         [&] { return getConnectAttr(DriverDbc, SQL_ATTR_AUTOCOMMIT, &attribute, 0, nullptr); }},
        {"SQLNativeSql", DBC, nullptr, [&] { return getInfo(DriverDbc, SQL_DBMS_NAME, text, -1, nullptr); },
         [&] { return nativeSql(DriverDbc, (SQLCHAR*)"SELECT 1", SQL_NTS, (SQLCHAR*)text, sizeof text, nullptr); }},
        {"SQLGetEnvAttr", ENV, nullptr,
         [&] { return getEnvAttr(DriverEnv, 12345, &number, 0, nullptr); },
         [&] { return getEnvAttr(DriverEnv, SQL_ATTR_ODBC_VERSION, &number, 0, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Drops the cursor, column bindings and parameter bindings of the case before. The
        // SQLExecDirect case, for instance, ends with an open cursor, which would make the query
        // that starts the SQLFetch case fail.
        freeStmt(s, SQL_CLOSE);
        freeStmt(s, SQL_UNBIND);
        freeStmt(s, SQL_RESET_PARAMS);
        if (c.Before) {
            SQLRETURN rc = c.Before();
            // SQL_NEED_DATA does not count as success for SQL_SUCCEEDED, yet it is the expected
            // end of awaitData, so it is accepted separately.
            ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NEED_DATA) << rc;
        }
        SQLHANDLE handle = c.HandleType == STMT ? SQLHANDLE(s) : c.HandleType == DBC ? SQLHANDLE(DriverDbc)
                                                                                    : SQLHANDLE(DriverEnv);
        ASSERT_EQ(c.Fail(), SQL_ERROR);
        // Fatal, because without a record here the last check of the case would pass with nothing
        // to clear.
        ASSERT_NE(firstState(c.HandleType, handle), "");
        // Plain SQL_SUCCESS is required: SQL_SUCCESS_WITH_INFO would bring a record of its own,
        // which could not be told from a leftover one.
        EXPECT_EQ(c.Succeed(), SQL_SUCCESS) << firstState(c.HandleType, handle);
        EXPECT_EQ(firstState(c.HandleType, handle), "");
    }
}

}  // namespace
