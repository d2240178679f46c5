// Queries over text tables, run in-process through the SQL* entry points,
// make no heap allocation per row: each query runs over a file of N records
// and one of 2N, and the allocations made from execution to the closed
// cursor must not grow with the records (allocations are counted as
// alloccount.h says). Reading fields as views of the reader's buffer, and
// records by their handles, must stay free of allocations.
#include "alloccount.h"
#include "baseenv.h"
#include "textconn.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

BaseConnection* baseCreateConnection(BaseEnv* env) { return new TextConnection(env); }

namespace {

constexpr U32 ROWS = 400;
// What doubling the rows may add to a sorting query's allocations.
constexpr U64 SORT_GROWTH = 4;

// t(id, amount, name, k, day) with amount = id mod 300 (as a real), k = id
// mod 10; u(k, label) with k = 0..9. Names are quoted now and then, one with
// a doubled quote, so that unquoting runs too.
void writeTables(const std::string& dir, U32 rows) {
    std::ofstream t(dir + "/t.csv", std::ios::binary);
    t << "id,amount,name,k,day\r\n";
    for (U32 id = 1; id <= rows; ++id) {
        t << id << ',' << id % 300 << ".5,";
        if (id % 7 == 0)
            t << "\"r" << id << ", \"\"q\"\"\"";
        else
            t << 'r' << id;
        t << ',' << id % 10 << ",2024-01-" << (id % 28 + 10) << "\r\n";
    }
    std::ofstream u(dir + "/u.csv", std::ios::binary);
    u << "k,label\n";
    for (U32 k = 0; k < 10; ++k)
        u << k << ",label" << k << "\n";
}

struct Catalog {
    std::string Dir;
    SQLHDBC Dbc = SQL_NULL_HDBC;
};

struct ScanCase {
    const char* Name;
    const char* Sql;
    SQLULEN CursorType;
    bool ReadBackwards;  // by number, from the last row to the first
    bool Sorts = false;
};

void PrintTo(const ScanCase& scan, std::ostream* out) { *out << scan.Sql; }

class TextScanAllocationTest : public ::testing::TestWithParam<ScanCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env)));
        SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0);
        connect(&Small, ROWS);
        connect(&Large, 2 * ROWS);
    }
    void TearDown() override {
        for (Catalog* catalog : {&Small, &Large}) {
            SQLDisconnect(catalog->Dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, catalog->Dbc);
            std::error_code ignored;
            std::filesystem::remove_all(catalog->Dir, ignored);
        }
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    void connect(Catalog* catalog, U32 rows) {
        char pattern[] = "/tmp/flatsql-textalloc.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        catalog->Dir = pattern;
        writeTables(catalog->Dir, rows);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Env, &catalog->Dbc)));
        const std::string in = "DRIVER=x;Database=" + catalog->Dir;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(catalog->Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    }

    // Runs the case's query with every column bound as text; *rows
    // receives the rows fetched, and the result is the allocations made
    // from execution to the closed cursor.
    U64 run(const Catalog& catalog, long* rows) {
        const ScanCase& scan = GetParam();
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, catalog.Dbc, &stmt)));
        SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(scan.CursorType), 0);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR*)scan.Sql, SQL_NTS))) << diag(stmt);
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        const size_t width = 64, count = static_cast<size_t>(columns);
        std::vector<char> buffers(count * width);
        std::vector<SQLLEN> indicators(count);
        for (SQLSMALLINT c = 0; c < columns; ++c)
            SQLBindCol(stmt, SQLUSMALLINT(c + 1), SQL_C_CHAR, &buffers[size_t(c) * width], width,
                       &indicators[size_t(c)]);

        const U64 before = Allocations;
        Counting = true;
        *rows = 0;
        SQLRETURN rc = SQLExecute(stmt);
        const bool executed = SQL_SUCCEEDED(rc);
        if (executed && !scan.ReadBackwards) {
            while (SQL_SUCCEEDED(rc = SQLFetch(stmt)))
                ++*rows;
        } else if (executed) {
            rc = SQLFetchScroll(stmt, SQL_FETCH_LAST, 0);
            while (SQL_SUCCEEDED(rc)) {
                ++*rows;
                rc = SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0);
            }
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        Counting = false;
        const U64 made = Allocations - before;

        EXPECT_TRUE(executed) << diag(stmt);
        EXPECT_EQ(rc, SQL_NO_DATA) << diag(stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return made;
    }
    static std::string diag(SQLHSTMT stmt) {
        SQLCHAR state[6] = "", message[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length);
        return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
    }

    SQLHENV Env = SQL_NULL_HENV;
    Catalog Small, Large;
};

TEST_P(TextScanAllocationTest, AllocationsDoNotGrowWithTheRows) {
    // Warm up each connection once: its first query describes the tables.
    long rows = 0;
    run(Small, &rows);
    run(Large, &rows);

    long smallRows = 0, largeRows = 0;
    const U64 small = run(Small, &smallRows);
    const U64 large = run(Large, &largeRows);
    ASSERT_GT(smallRows, 100);
    ASSERT_GT(largeRows, smallRows + 100);
    EXPECT_LE(large, small + (GetParam().Sorts ? SORT_GROWTH : 0))
        << "allocations for " << smallRows << " rows: " << small << ", for " << largeRows << " rows: " << large;
}

const ScanCase CASES[] = {
    {"PlainScan", "SELECT id, amount, name, day FROM t", SQL_CURSOR_FORWARD_ONLY, false},
    {"NumberFilter", "SELECT id FROM t WHERE amount > 100", SQL_CURSOR_FORWARD_ONLY, false},
    {"TextFilter", "SELECT id, name FROM t WHERE name >= 'r2' AND name <> 'r250'", SQL_CURSOR_FORWARD_ONLY, false},
    {"RowId", "SELECT ROWID, id FROM t", SQL_CURSOR_FORWARD_ONLY, false},
    {"Join", "SELECT t.id, u.label FROM t, u WHERE t.k = u.k AND u.k < 5", SQL_CURSOR_FORWARD_ONLY, false},
    {"NumberedRowsBackwards", "SELECT id, name FROM t WHERE amount > 100", SQL_CURSOR_STATIC, true},
    {"OrderBy", "SELECT id, name FROM t ORDER BY k DESC, name", SQL_CURSOR_FORWARD_ONLY, false, true},
};

INSTANTIATE_TEST_SUITE_P(Queries, TextScanAllocationTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<ScanCase>& test) { return test.param.Name; });

}  // namespace
