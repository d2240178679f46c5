// What the handle, attribute, diagnostic and connection tests share: handles
// on the "flattest" data source opened through the driver manager, and the
// first diagnostic record of a handle.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <string>

struct OdbcDiag {
    std::string State;  // empty when the handle holds no record
    SQLINTEGER Native = 0;
    std::string Message;
};

inline OdbcDiag odbcDiag(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = "";
    SQLCHAR message[1024] = "";
    SQLSMALLINT length = 0;
    OdbcDiag diag;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &diag.Native, message, sizeof message, &length))) {
        diag.State = reinterpret_cast<char*>(state);
        diag.Message = reinterpret_cast<char*>(message);
    }
    return diag;
}

inline std::u16string odbcWiden(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class OdbcClientTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (Stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        if (Dbc) {
            SQLDisconnect(Dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        }
        if (Env)
            SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }

    void allocate(SQLINTEGER version = SQL_OV_ODBC3) {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{version}), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc), SQL_SUCCESS);
    }
    // Allocates, connects to "flattest" and opens a statement.
    void open(SQLINTEGER version = SQL_OV_ODBC3) {
        ASSERT_NO_FATAL_FAILURE(allocate(version));
        ASSERT_EQ(SQLConnect(Dbc, (SQLCHAR*)"flattest", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS)
            << dbcDiag().Message;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
    }

    OdbcDiag envDiag() const { return odbcDiag(SQL_HANDLE_ENV, Env); }
    OdbcDiag dbcDiag() const { return odbcDiag(SQL_HANDLE_DBC, Dbc); }
    OdbcDiag stmtDiag() const { return odbcDiag(SQL_HANDLE_STMT, Stmt); }

    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    SQLHSTMT Stmt = SQL_NULL_HSTMT;
};
