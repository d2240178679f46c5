// What the tests over real dBASE tables share: a private directory in
// which the fixture tool (sqlfixture) makes the tables of a description,
// and connections to it through the driver manager.
#pragma once

#include "odbcclient.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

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

    // Makes the tables of description (sqlfixture's syntax) in Dir/data.
    void makeTables(const std::string& description) {
        const std::string file = Dir + "/fixture.txt";
        std::ofstream(file) << description;
        const std::string data = getDataDir();
        std::filesystem::create_directory(data);
        char* const argv[] = {const_cast<char*>(FLAT_SQLFIXTURE_PATH), const_cast<char*>(data.c_str()),
                              const_cast<char*>(file.c_str()), nullptr};
        pid_t pid = 0;
        int status = 0;
        ASSERT_EQ(posix_spawn(&pid, FLAT_SQLFIXTURE_PATH, nullptr, nullptr, argv, environ), 0);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
    void makeTablesAndConnect(const std::string& description) {
        ASSERT_NO_FATAL_FAILURE(makeTables(description));
        ASSERT_NO_FATAL_FAILURE(connect());
    }
    std::string getDataDir() const { return Dir + "/data"; }

    std::string Dir;
};
