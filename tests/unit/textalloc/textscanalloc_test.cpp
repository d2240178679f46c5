// Queries over text tables, run in-process through the SQL* entry points,
// make no heap allocation per row: each query runs over a file of N records
// and one of 2N, and the allocations made from execution to the closed
// cursor must not grow with the records (allocations are counted as
// alloccount.h says). Reading fields as views of the reader's buffer, and
// records by their handles, must stay free of allocations.
#include "allocquery.h"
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

    SQLHENV Env = SQL_NULL_HENV;
    Catalog Small, Large;
};

TEST_P(TextScanAllocationTest, AllocationsDoNotGrowWithTheRows) {
    expectAllocationsDoNotGrow(Small.Dbc, Large.Dbc, GetParam());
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
