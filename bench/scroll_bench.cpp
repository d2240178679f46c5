// Run: cmake --build build --target scroll_bench && build/bench/scroll_bench
// (under the private ODBC configuration: ODBCSYSINI=build/tests/odbc/odbc-home
// ODBCINSTINI=odbcinst.ini ODBCINI=build/tests/odbc/odbc-home/user.ini)
//
// A static cursor over 1,000,000 generated dBASE rows through the driver
// manager: the whole result read forward once (which stores a row handle
// per row), then 1,000 jumps between row 900,000 and row 1. For each part
// it prints the time, the read calls the process made and the bytes they
// read (/proc/self/io), so that a jump shows as a read of one stored handle
// and one record, not as a re-read of the rows before it.
#include "numberedtable.h"

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr long ROWS = 1000000;
constexpr long FAR_ROW = 900000;
constexpr long JUMPS = 1000;

// id = i, amount = (3i mod 1000).(i mod 100), name "r<i>".
bool makeTable(const std::string& directory) {
    const std::string data = directory + "/data";
    std::filesystem::create_directory(data);
    const std::string failure = runStatements(
        data, numberedTable("t", "id NUMERIC(8,0), amount NUMERIC(6,2), name CHAR(20)", ROWS,
                            "i, MOD(3 * i, 1000) + MOD(i, 100) / 100, 'r' + LTRIM(STR(i, 8))"));
    if (!failure.empty())
        std::fprintf(stderr, "%s\n", failure.c_str());
    return failure.empty();
}

void fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = "", message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "%s: %s %s\n", what, state, message);
}

// The read calls and bytes read of the process so far.
struct ReadCount {
    unsigned long long Calls = 0;
    unsigned long long Bytes = 0;
};

ReadCount readCount() {
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    ReadCount count;
    while (io >> key >> value) {
        if (key == "rchar:")
            count.Bytes = value;
        else if (key == "syscr:")
            count.Calls = value;
    }
    return count;
}

class Part {
public:
    Part() : Start(std::chrono::steady_clock::now()), Reads(readCount()) {}
    void report(const char* what, long operations) const {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        const ReadCount now = readCount();
        std::printf("%-34s %8.3f s  %10.1f us/op  %8.2f reads/op  %12.1f bytes/op\n", what, seconds,
                    seconds * 1e6 / double(operations), double(now.Calls - Reads.Calls) / double(operations),
                    double(now.Bytes - Reads.Bytes) / double(operations));
    }

private:
    std::chrono::steady_clock::time_point Start;
    ReadCount Reads;
};

int run(SQLHDBC dbc) {
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_CURSOR_STATIC}), 0);
    SQLINTEGER id = 0;
    SQLLEN indicator = 0;
    SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &indicator);
    int status = 0;
    {
        const Part part;
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT id FROM t", SQL_NTS))) {
            fail("execute", SQL_HANDLE_STMT, stmt);
            return 1;
        }
        long rows = 0;
        SQLRETURN rc = SQL_SUCCESS;
        while (SQL_SUCCEEDED(rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0)))
            ++rows;
        if (rc != SQL_NO_DATA || rows != ROWS) {
            fail("fetch", SQL_HANDLE_STMT, stmt);
            return 1;
        }
        part.report("full forward read, per row", ROWS);
    }
    {
        const Part part;
        for (long jump = 0; jump < JUMPS && status == 0; ++jump) {
            const long row = jump % 2 ? 1 : FAR_ROW;
            if (SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, row) != SQL_SUCCESS || id != row) {
                fail("jump", SQL_HANDLE_STMT, stmt);
                status = 1;
            }
        }
        if (status == 0)
            part.report("jumps 900,000 <-> 1, per jump", JUMPS);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return status;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/scroll_bench.XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string directory = pattern;
    if (!makeTable(directory)) {
        std::fprintf(stderr, "the table was not made\n");
        return 1;
    }
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string in = "DRIVER=FlatDbase;Database=" + directory + "/data";
    int status = 0;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT))) {
        fail("connect", SQL_HANDLE_DBC, dbc);
        status = 1;
    }
    if (status == 0)
        status = run(dbc);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    std::filesystem::remove_all(directory);
    return status;
}
