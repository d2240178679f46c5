// Run: cmake --build build --target odbc_scan_bench && build/bench/odbc_scan_bench
// (under the private ODBC configuration: ODBCSYSINI=build/tests/odbc/odbc-home
// ODBCINSTINI=odbcinst.ini ODBCINI=build/tests/odbc/odbc-home/user.ini)
//
// A filtered scan through the driver manager: SELECT id FROM t WHERE
// amount > 100 over 1,000,000 generated dBASE rows (made once by SQL
// in a temporary directory), every row fetched with a bound
// column; prints the rows per second of three runs.
#include "numberedtable.h"

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Also the numerator of the printed rate, so the speed counts rows scanned, not rows returned.
constexpr long ROWS = 1000000;

// id = i, amount = (3i mod 1000).(i mod 100), name "r<i>".
bool makeTable(const std::string& directory) {
    const std::string data = directory + "/data";
    std::filesystem::create_directory(data);
    // An empty string from runStatements means success; anything else is the error text. For i =
    // 1234 the amount is 702.34: 3702 mod 1000, then 34 hundredths.
    const std::string failure = runStatements(
        data, numberedTable("t", "id NUMERIC(8,0), amount NUMERIC(6,2), name CHAR(20)", ROWS,
                            "i, MOD(3 * i, 1000) + MOD(i, 100) / 100, 'r' + LTRIM(STR(i, 8))"));
    if (!failure.empty())
        std::fprintf(stderr, "%s\n", failure.c_str());
    return failure.empty();
}

// Prints the handle's first diagnostic record. Call it right after the failing call, since the
// next ODBC call on the same handle discards its records. The buffers start empty, so a missing
// record still prints cleanly.
void fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = "", message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "%s: %s %s\n", what, state, message);
}

}  // namespace

int main() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/odbc_scan_bench.XXXXXX";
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
    // The version must be set before a connection handle can be allocated from the environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string in = "DRIVER=FlatDbase;Database=" + directory + "/data";
    int status = 0;
    // A failed connect does not return: the nonzero status skips the runs and control falls
    // through to the cleanup.
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT))) {
        fail("connect", SQL_HANDLE_DBC, dbc);
        status = 1;
    }
    for (int run = 0; run < 3 && status == 0; ++run) {
        SQLHSTMT stmt;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        SQLINTEGER id = 0;
        SQLLEN indicator = 0;
        // Each SQLFetch stores into id and indicator, so both must outlive the fetch loop.
        SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &indicator);
        const auto start = std::chrono::steady_clock::now();
        long rows = 0;
        // The amount's whole part takes each value 0 to 999 once per 1000 consecutive i, and 100
        // occurs only as 100.00, which fails the test; 899 rows in 1000 pass.
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT id FROM t WHERE amount > 100", SQL_NTS))) {
            fail("execute", SQL_HANDLE_STMT, stmt);
            status = 1;
        }
        SQLRETURN rc = SQL_SUCCESS;
        while (status == 0 && SQL_SUCCEEDED(rc = SQLFetch(stmt)))
            ++rows;
        // The loop stops on errors too; only SQL_NO_DATA means that every row was read.
        if (status == 0 && rc != SQL_NO_DATA) {
            fail("fetch", SQL_HANDLE_STMT, stmt);
            status = 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status == 0)
            std::printf("scan of %ld rows, %ld returned: %.3f s, %.0f rows/s scanned\n", ROWS, rows, seconds,
                        ROWS / seconds);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    // Handles are released child first, and the directory goes last, once the connection to its
    // table is closed.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    std::filesystem::remove_all(directory);
    return status;
}
