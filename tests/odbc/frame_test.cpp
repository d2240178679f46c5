// Handles, connecting and statements as an application sees them through
// the driver manager, over the test driver and the "flattest" data source.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string sqlState(SQLSMALLINT type, SQLHANDLE handle, SQLINTEGER* native = nullptr,
                     std::string* message = nullptr) {
    SQLCHAR state[6] = {0};
    SQLINTEGER nativeError = 0;
    SQLCHAR text[512] = {0};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &nativeError, text, sizeof text, &length)))
        return "";
    if (native)
        *native = nativeError;
    if (message)
        *message = reinterpret_cast<char*>(text);
    return reinterpret_cast<char*>(state);
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc), SQL_SUCCESS);
    }
    void TearDown() override {
        if (Stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        SQLDisconnect(Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    void connect() {
        ASSERT_EQ(SQLConnect(Dbc, (SQLCHAR*)"flattest", SQL_NTS, (SQLCHAR*)"ann", SQL_NTS, nullptr, 0),
                  SQL_SUCCESS)
            << sqlState(SQL_HANDLE_DBC, Dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
    }
    std::vector<std::string> fetchAll() {
        std::vector<std::string> rows;
        while (SQLFetch(Stmt) == SQL_SUCCESS) {
            char text[64];
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
            rows.push_back(text);
        }
        return rows;
    }

    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    SQLHSTMT Stmt = SQL_NULL_HSTMT;
};

TEST_F(FrameTest, ConnectByDataSourceAndReadRows) {
    connect();
    char user[16];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_USER_NAME, user, sizeof user, &length), SQL_SUCCESS);
    EXPECT_STREQ(user, "ann");
    char dsn[16];
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_DATA_SOURCE_NAME, dsn, sizeof dsn, &length), SQL_SUCCESS);
    EXPECT_STREQ(dsn, "flattest");
    // The data source's settings reach the driver: its Database is the catalog.
    char catalog[512];
    SQLINTEGER catalogLength = 0;
    ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &catalogLength),
              SQL_SUCCESS);
    EXPECT_NE(std::string(catalog).find("odbc-data"), std::string::npos) << catalog;

    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 25", SQL_NTS), SQL_SUCCESS);
    std::vector<std::string> rows = fetchAll();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows.front(), "row 1");
    EXPECT_EQ(rows.back(), "row 25");
    EXPECT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
    ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(Stmt), SQL_ERROR);
    EXPECT_EQ(sqlState(SQL_HANDLE_STMT, Stmt), "24000");
}

TEST_F(FrameTest, DriverConnectMergesTheDataSourceUnderTheString) {
    char out[512];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DSN=flattest;Database={/elsewhere;x}", SQL_NTS,
                               (SQLCHAR*)out, sizeof out, &length, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << sqlState(SQL_HANDLE_DBC, Dbc);
    const std::string completed = out;
    EXPECT_EQ(static_cast<size_t>(length), completed.size());
    EXPECT_NE(completed.find("DSN=flattest"), std::string::npos) << completed;
    EXPECT_NE(completed.find("Database={/elsewhere;x}"), std::string::npos) << completed;
    // The data source's own Database stays under the string's one.
    EXPECT_EQ(completed.find("Database="), completed.rfind("Database=")) << completed;
    EXPECT_NE(completed.find("Driver="), std::string::npos) << completed;
}

TEST_F(FrameTest, ErrorsCarrySqlStateNativeNumberAndTheDriversName) {
    connect();
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &other), SQL_SUCCESS);
    ASSERT_EQ(SQLSetCursorName(Stmt, (SQLCHAR*)"orders", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLSetCursorName(other, (SQLCHAR*)"Orders", SQL_NTS), SQL_ERROR);
    SQLINTEGER native = -1;
    std::string message;
    EXPECT_EQ(sqlState(SQL_HANDLE_STMT, other, &native, &message), "3C000");
    EXPECT_EQ(native, 0);
    EXPECT_NE(message.find("[flatsql][libflattestodbc.so]"), std::string::npos) << message;
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

TEST_F(FrameTest, CancelFromAnotherThreadStopsTheRunningCall) {
    connect();
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT WAIT", SQL_NTS), SQL_SUCCESS);
    std::atomic<bool> returned{false};
    std::thread canceller([&] {
        // Give the fetch time to start: the driver manager takes a cancel
        // that comes before it as a close of the cursor.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (!returned)
            SQLCancel(Stmt);
    });
    SQLRETURN rc = SQLFetch(Stmt);
    returned = true;
    canceller.join();
    // Read only once the canceller has stopped: the driver manager empties
    // the statement's diagnostics on every SQLCancel, so reading them while
    // it still runs races with that, and a cancel that landed after the
    // fetch returned leaves none. On a loaded machine the fetch may still
    // start after the first cancel, which the driver manager has taken as
    // a close: the fetch is then out of sequence.
    const std::string state = sqlState(SQL_HANDLE_STMT, Stmt);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_TRUE(state == "HY008" || state == "HY010" || state.empty()) << state;

    // The statement goes on working afterwards.
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLCancel(Stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(fetchAll().size(), 2u);
}

TEST_F(FrameTest, TypeInformationReadsLikeAnyResult) {
    connect();
    ASSERT_EQ(SQLGetTypeInfoW(Stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    SQLWCHAR name[32];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeColW(Stmt, 2, name, 32, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name), nameLength), u"DATA_TYPE");
    EXPECT_EQ(type, SQL_SMALLINT);
    EXPECT_EQ(nullable, SQL_NO_NULLS);
    EXPECT_EQ(fetchAll(), (std::vector<std::string>{"CHAR", "INTEGER", "VARCHAR", "TEXT", "DATE", "TIMESTAMP"}));
}

}  // namespace
