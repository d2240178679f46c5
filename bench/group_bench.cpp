// Run: cmake --build build --target group_bench && build/bench/group_bench [rows]
// (under the private ODBC configuration: ODBCSYSINI=build/tests/odbc/odbc-home
// ODBCINSTINI=odbcinst.ini ODBCINI=build/tests/odbc/odbc-home/user.ini)
//
// Sorting and grouping through the driver manager over generated dBASE
// rows (1,000,000 unless a count is given; 5,000,000 do not fit the
// sort's memory budget and spill to its temporary file):
//   order     SELECT id, amount FROM t ORDER BY amount DESC, id
//   group10   SELECT g10, COUNT(*), SUM(amount) FROM t GROUP BY g10
//   group100k SELECT g100k, COUNT(*), SUM(amount) FROM t GROUP BY g100k
//   distinct  SELECT DISTINCT g100k FROM t
// Each query runs in a process of its own, so that its peak resident
// memory (ru_maxrss) is its own; every result is checked (order, number of
// groups, counts adding up to the rows).
#include "numberedtable.h"

#include <sql.h>
#include <sqlext.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// id = i, g100k = 3i mod 100000, amount = 5i mod 1000 plus the last two
// digits of i as decimals, g10 = 7i mod 10.
bool makeTable(const std::string& data, long rows) {
    std::filesystem::create_directory(data);
    const std::string failure = runStatements(
        data,
        numberedTable("t", "id NUMERIC(8,0), g100k NUMERIC(6,0), amount NUMERIC(6,2), g10 NUMERIC(2,0)",
                      static_cast<unsigned long>(rows),
                      "i, MOD(3 * i, 100000), MOD(5 * i, 1000) + MOD(i, 100) / 100, MOD(7 * i, 10)"));
    if (!failure.empty())
        std::fprintf(stderr, "%s\n", failure.c_str());
    return failure.empty();
}

bool fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = "", message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "%s: %s %s\n", what, state, message);
    return false;
}

struct Query {
    const char* Name;
    const char* Sql;
    long Groups;  // expected rows; 0: as many as the table has
};

// Fetches every row, checking the order of an ORDER BY (two columns) or
// the counts of a GROUP BY (column 2).
bool runQuery(const std::string& data, const Query& query, long tableRows) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string in = "DRIVER=FlatDbase;Database=" + data;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT)))
        return fail("connect", SQL_HANDLE_DBC, dbc);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    double first = 0, second = 0;
    SQLLEN ind1 = 0, ind2 = 0;
    SQLBindCol(stmt, 1, SQL_C_DOUBLE, &first, 0, &ind1);
    SQLBindCol(stmt, 2, SQL_C_DOUBLE, &second, 0, &ind2);
    const bool ordered = query.Groups == 0;
    const auto start = std::chrono::steady_clock::now();
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)query.Sql, SQL_NTS)))
        return fail("execute", SQL_HANDLE_STMT, stmt);
    long rows = 0;
    double counted = 0, lastId = 0, lastAmount = 1e9;
    bool right = true;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
        if (ordered) {
            right = right && (second < lastAmount || (second == lastAmount && first > lastId));
            lastId = first;
            lastAmount = second;
        } else {
            counted += ind2 == SQL_NULL_DATA ? 1 : second;
        }
        ++rows;
    }
    if (rc != SQL_NO_DATA)
        return fail("fetch", SQL_HANDLE_STMT, stmt);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ordered)
        right = right && rows == tableRows;
    else if (query.Groups > 0)
        right = right && rows == query.Groups && (query.Sql[7] == 'D' || counted == tableRows);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-10s %8ld rows out  %7.3f s  %9.0f rows/s in  peak %6ld MB  %s\n", query.Name,
                rows, seconds, tableRows / seconds, usage.ru_maxrss / 1024,
                right ? "right" : "WRONG RESULT");
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return right;
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (rows < 100000) {
        std::fprintf(stderr, "usage: group_bench [rows, at least 100000]\n");
        return 2;
    }
    char pattern[] = "/tmp/group_bench.XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string directory = pattern, data = directory + "/data";
    if (!makeTable(data, rows)) {
        std::fprintf(stderr, "the table was not made\n");
        return 1;
    }
    const Query queries[] = {
        {"order", "SELECT id, amount FROM t ORDER BY amount DESC, id", 0},
        {"group10", "SELECT g10, COUNT(*), SUM(amount) FROM t GROUP BY g10", 10},
        {"group100k", "SELECT g100k, COUNT(*), SUM(amount) FROM t GROUP BY g100k", 100000},
        {"distinct", "SELECT DISTINCT g100k FROM t", 100000},
    };
    int status = 0;
    for (const Query& query : queries) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            const bool right = runQuery(data, query, rows);
            std::fflush(stdout);
            _exit(right ? 0 : 1);
        }
        int child = 0;
        if (pid < 0 || waitpid(pid, &child, 0) != pid || !WIFEXITED(child) || WEXITSTATUS(child) != 0)
            status = 1;
    }
    std::filesystem::remove_all(directory);
    return status;
}
