// Generated tables made by SQL for the ODBC tests and the benchmarks: a
// table of n rows whose values are expressions over the row number.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

// The statements that make table (columns as CREATE TABLE lists them)
// with a row for each i = 1..rows, in that order, holding the values of
// select, an expression list over the number i. Their source is a table of
// the numbers, doubled by INSERT ... SELECT and dropped at the end.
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

// Runs statements in order on a connection of env's own to the dBASE
// tables in directory; empty when all succeeded, otherwise what failed
// and the driver's message.
inline std::string runStatements(SQLHENV env, const std::string& directory,
                                 const std::vector<std::string>& statements, const std::string& driver = "FlatDbase") {
    auto message = [](SQLSMALLINT type, SQLHANDLE handle) {
        SQLCHAR state[6] = "", text[1024] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
        return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
    };
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
        return "no connection handle";
    const std::string in = "DRIVER=" + driver + ";Database=" + directory;
    std::string failure;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT))) {
        failure = "connect: " + message(SQL_HANDLE_DBC, dbc);
    } else {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        for (const std::string& sql : statements) {
            if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
                failure = sql + ": " + message(SQL_HANDLE_STMT, stmt);
                break;
            }
            SQLFreeStmt(stmt, SQL_CLOSE);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return failure;
}

// The same on an environment of its own, for a program that has none.
inline std::string runStatements(const std::string& directory, const std::vector<std::string>& statements) {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return "no environment handle";
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0);
    const std::string failure = runStatements(env, directory, statements);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return failure;
}
