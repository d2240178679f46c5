// What the tests over real dBASE tables share: a private directory whose
// tables are made by SQL statements, and connections to it through the
// driver manager.
#pragma once

#include "odbcclient.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The statements that make table (columns as CREATE TABLE lists them)
// with rows for i = 1..rows, each the values of select, an expression
// list over the number i: a table of the numbers, doubled by INSERT ...
// SELECT, is the source and is dropped after.
inline std::vector<std::string> numberedTable(const std::string& table, const std::string& columns,
                                              unsigned long rows, const std::string& select) {
    const std::string numbers = table + "_i";
    std::vector<std::string> statements = {"CREATE TABLE " + numbers + " (i NUMERIC(10,0))",
                                           "INSERT INTO " + numbers + " VALUES (1)"};
    for (unsigned long have = 1; have < rows; have *= 2)
        statements.push_back("INSERT INTO " + numbers + " SELECT i + " + std::to_string(have) + " FROM " +
                             numbers + " WHERE i <= " + std::to_string(rows - have));
    statements.push_back("CREATE TABLE " + table + " (" + columns + ")");
    statements.push_back("INSERT INTO " + table + " SELECT " + select + " FROM " + numbers);
    statements.push_back("DROP TABLE " + numbers);
    return statements;
}

class DbaseClientTest : public OdbcClientTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/flatsql-dbase.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        ASSERT_NO_FATAL_FAILURE(allocate());
    }
    void TearDown() override {
        OdbcClientTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    // Runs the statements that make the tables in Dir/data (CREATE TABLE,
    // INSERT ...) on a connection of their own, so that Dbc stays free for
    // the test's own settings.
    void makeTables(const std::vector<std::string>& statements) {
        const std::string data = getDataDir();
        std::filesystem::create_directory(data);
        SQLHDBC dbc = SQL_NULL_HDBC;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &dbc), SQL_SUCCESS);
        const std::string in = "DRIVER=FlatDbase;Database=" + data;
        SQLSMALLINT length = 0;
        const bool connected = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr,
                                                              0, &length, SQL_DRIVER_NOPROMPT));
        std::string failure = connected ? "" : odbcDiag(SQL_HANDLE_DBC, dbc).Message;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (connected && SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) == SQL_SUCCESS) {
            for (const std::string& sql : statements) {
                if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
                    failure = sql + ": " + odbcDiag(SQL_HANDLE_STMT, stmt).Message;
                    break;
                }
                SQLFreeStmt(stmt, SQL_CLOSE);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        if (connected)
            SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(failure, "");
    }
    // Connects Dbc to the tables' directory, with more settings of the
    // connection string (";DQ=0", ...), and opens Stmt.
    void connect(const std::string& settings = "") {
        const std::string in = "DRIVER=FlatDbase;Database=" + getDataDir() + settings;
        SQLSMALLINT length = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                                   &length, SQL_DRIVER_NOPROMPT)))
            << dbcDiag().Message;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
    }
    void makeTablesAndConnect(const std::vector<std::string>& statements) {
        ASSERT_NO_FATAL_FAILURE(makeTables(statements));
        ASSERT_NO_FATAL_FAILURE(connect());
    }
    std::string getDataDir() const { return Dir + "/data"; }

    std::string Dir;
};
