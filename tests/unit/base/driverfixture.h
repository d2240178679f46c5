// Drives the call layer's entry points directly, without a driver manager,
// over the test format driver: so that the driver's own state checks are
// what a test sees, not the ones a driver manager makes before it.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The SQLSTATE of the handle's first diagnostic record, or "" when none.
inline std::string sqlState(SQLSMALLINT handleType, SQLHANDLE handle, SQLINTEGER* native = nullptr) {
    SQLCHAR state[6] = {0};
    SQLINTEGER nativeError = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, 1, state, &nativeError, message,
                                     sizeof message, &length)))
        return "";
    if (native)
        *native = nativeError;
    return reinterpret_cast<char*>(state);
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version()), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DRIVER=test", SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK);
        SQLDisconnect(Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    virtual SQLULEN version() const { return SQL_OV_ODBC3; }

    std::string stmtState() { return sqlState(SQL_HANDLE_STMT, Stmt); }
    std::string dbcState() { return sqlState(SQL_HANDLE_DBC, Dbc); }

    SQLRETURN exec(const char* sql, SQLHSTMT stmt = nullptr) {
        return SQLExecDirect(stmt ? stmt : Stmt, (SQLCHAR*)sql, SQL_NTS);
    }

    // Column 1 of every row left in the result, as text.
    std::vector<std::string> fetchAll(SQLHSTMT stmt = nullptr) {
        stmt = stmt ? stmt : Stmt;
        std::vector<std::string> rows;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char text[256];
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
            rows.push_back(length == SQL_NULL_DATA ? "NULL" : text);
        }
        return rows;
    }

    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    SQLHSTMT Stmt = SQL_NULL_HSTMT;
};
