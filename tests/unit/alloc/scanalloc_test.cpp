// Queries over dBASE tables, run in-process through the SQL* entry points,
// make no heap allocation per row (sorting and grouping ones included): each query runs over a table of N rows
// and one of 2N rows, and the allocations made from execution to the closed
// cursor must not grow with the rows (allocations are counted as
// alloccount.h says).
#include "allocquery.h"
#include "baseenv.h"
#include "dbaseconn.h"
#include "dbasetestfiles.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

BaseConnection* baseCreateConnection(BaseEnv* env) { return new DbaseConnection(env); }

namespace {

constexpr U32 ROWS = 400;
// T(ID, AMOUNT, NAME, K, P) with AMOUNT = ID mod 300, K = ID mod 10 and
// P = ID mod 2;
// U(K, LABEL) with K = 0..9. A few records of T are deleted, so that
// scans step over them. T has an index on P, which an equality reads
// (taken to select a twentieth of the table).
bool writeTables(const DbaseTestDir& dir, U32 rows) {
    DbaseImageBuilder t(0x03);
    t.field("ID", 'N', 8).field("AMOUNT", 'N', 6, 2).field("NAME", 'C', 20).field("K", 'N', 4)
        .field("P", 'N', 1);
    for (U32 id = 1; id <= rows; ++id) {
        char name[16], body[64];
        std::snprintf(name, sizeof name, "r%u", id);
        std::snprintf(body, sizeof body, "%8u%6.2f%-20s%4u%1u", id, double(id % 300), name, id % 10,
                      id % 2);
        t.record(body, id % 37 == 0);
    }
    DbaseImageBuilder u(0x03);
    u.field("K", 'N', 4).field("LABEL", 'C', 10);
    for (U32 k = 0; k < 10; ++k) {
        char body[32];
        std::snprintf(body, sizeof body, "%4ulabel%u", k, k);
        u.record(body);
    }
    return t.writeTo(dir.file("t.dbf")) && u.writeTo(dir.file("u.dbf")) &&
           dbaseWriteIndexes(dir, "t", {{"t_p", "P"}});
}

struct Catalog {
    DbaseTestDir Dir;
    SQLHDBC Dbc = SQL_NULL_HDBC;
};

class ScanAllocationTest : public ::testing::TestWithParam<ScanCase> {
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
        }
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    void connect(Catalog* catalog, U32 rows) {
        ASSERT_TRUE(writeTables(catalog->Dir, rows));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Env, &catalog->Dbc)));
        const std::string in = "DRIVER=x;Database=" + catalog->Dir.path();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(catalog->Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    }

    SQLHENV Env = SQL_NULL_HENV;
    Catalog Small, Large;
};

TEST_P(ScanAllocationTest, AllocationsDoNotGrowWithTheRows) {
    expectAllocationsDoNotGrow(Small.Dbc, Large.Dbc, GetParam());
}

const ScanCase CASES[] = {
    {"PlainScan", "SELECT ID, AMOUNT, NAME FROM T", SQL_CURSOR_FORWARD_ONLY, false},
    {"NumberFilter", "SELECT ID FROM T WHERE AMOUNT > 100", SQL_CURSOR_FORWARD_ONLY, false},
    {"TextFilter", "SELECT ID, NAME FROM T WHERE NAME >= 'r2' AND NAME <> 'r250'", SQL_CURSOR_FORWARD_ONLY,
     false},
    {"LikeFilter", "SELECT ID FROM T WHERE NAME NOT LIKE 'r%1_'", SQL_CURSOR_FORWARD_ONLY, false},
    {"Expression", "SELECT ID * 2 + AMOUNT, -K FROM T WHERE AMOUNT + K > 50", SQL_CURSOR_FORWARD_ONLY, false},
    {"RowId", "SELECT ROWID, ID FROM T", SQL_CURSOR_FORWARD_ONLY, false},
    {"IndexLookUp", "SELECT ID, NAME FROM T WHERE P = 1", SQL_CURSOR_FORWARD_ONLY, false},
    {"Join", "SELECT T.ID, U.LABEL FROM T, U WHERE T.K = U.K AND U.K < 5", SQL_CURSOR_FORWARD_ONLY, false},
    {"NumberedRows", "SELECT ID, NAME FROM T WHERE AMOUNT > 100", SQL_CURSOR_STATIC, false},
    {"NumberedRowsBackwards", "SELECT ID, NAME FROM T WHERE AMOUNT > 100", SQL_CURSOR_STATIC, true},
    {"OrderBy", "SELECT ID, NAME FROM T ORDER BY K DESC, NAME", SQL_CURSOR_FORWARD_ONLY, false, true},
    {"Distinct", "SELECT DISTINCT INT(ID / 2), K FROM T", SQL_CURSOR_FORWARD_ONLY, false, true},
    {"GroupBy",
     "SELECT INT(ID / 2), COUNT(*), SUM(AMOUNT), MIN(NAME), COUNT(DISTINCT K), AVG(DISTINCT AMOUNT) "
     "FROM T GROUP BY INT(ID / 2) HAVING COUNT(*) > 0",
     SQL_CURSOR_FORWARD_ONLY, false, true},
    {"AggregateBesideColumns", "SELECT ID, MAX(AMOUNT) FROM T", SQL_CURSOR_FORWARD_ONLY, false},
    {"Union", "SELECT ID, NAME FROM T UNION SELECT K, LABEL FROM U", SQL_CURSOR_FORWARD_ONLY, false, true},
};

INSTANTIATE_TEST_SUITE_P(Queries, ScanAllocationTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<ScanCase>& test) { return test.param.Name; });

}  // namespace
