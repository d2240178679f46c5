// What the tests over real dBASE tables share: a private directory whose
// tables are made by SQL statements, and connections to it through the
// driver manager.
#pragma once

#include "numberedtable.h"
#include "odbcclient.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
        std::filesystem::create_directory(getDataDir());
        ASSERT_EQ(runStatements(Env, getDataDir(), statements, Driver), "");
    }
    // Connects Dbc to the tables' directory, with more settings of the
    // connection string (";DQ=0", ...), and opens Stmt.
    void connect(const std::string& settings = "") {
        const std::string in = "DRIVER=" + Driver + ";Database=" + getDataDir() + settings;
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
    // The driver of the tables: a test of the text driver sets FlatText.
    std::string Driver = "FlatDbase";
};
