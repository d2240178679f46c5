// Queries over an indexed dBASE table, in-process through the entry points,
// that show how the rows were reached: the index nodes and table records
// read (the driver's process-wide counters), besides the rows themselves.
// An index that does not match its table fails with a diagnostic naming
// the index, never with wrong rows.
#include "baseenv.h"
#include "dbaseconn.h"
#include "dbasefile.h"
#include "dbasendx.h"
#include "dbasetestfiles.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr U32 ROWS = 2000;

// T(ID, A, NAME): A = ID mod 500 (so each A but 0 on four records), NAME
// "N<ID>"; indexes on A, NAME and ID.
bool writeTable(const DbaseTestDir& dir) {
    DbaseImageBuilder t(0x03);
    t.field("ID", 'N', 6).field("A", 'N', 4).field("NAME", 'C', 8);
    for (U32 id = 1; id <= ROWS; ++id) {
        char body[32], name[16];
        std::snprintf(name, sizeof name, "N%u", id);
        std::snprintf(body, sizeof body, "%6u%4u%-8s", id, id % 500, name);
        t.record(body);
    }
    return t.writeTo(dir.file("t.dbf")) &&
           dbaseWriteIndexes(dir, "t", {{"t_a", "A"}, {"t_name", "NAME"}, {"t_id", "ID"}});
}

struct Reads {
    U64 Nodes = 0;
    U64 Records = 0;
};

class DbaseIndexReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeTable(Dir));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env)));
        SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0);
        connect();
    }
    void TearDown() override {
        disconnect();
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    void connect() {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc)));
        const std::string in = "DRIVER=x;Database=" + Dir.path();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    }
    void disconnect() {
        SQLDisconnect(Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
    }

    // The first column of every row; *reads what executing and fetching
    // read. An error leaves its diagnostic in Error.
    std::vector<std::string> query(const std::string& sql, Reads* reads = nullptr) {
        std::vector<std::string> rows;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &stmt)));
        Error.clear();
        SQLRETURN rc = SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        const Reads before{DbaseNdxFile::getNodesReadSoFar(), DbaseTableFile::getRecordsReadSoFar()};
        if (SQL_SUCCEEDED(rc))
            rc = SQLExecute(stmt);
        while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
            char text[64] = "";
            SQLLEN length = 0;
            SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length);
            rows.push_back(length == SQL_NULL_DATA ? "NULL" : text);
        }
        if (reads)
            *reads = {DbaseNdxFile::getNodesReadSoFar() - before.Nodes,
                      DbaseTableFile::getRecordsReadSoFar() - before.Records};
        if (rc != SQL_NO_DATA) {
            SQLCHAR state[6] = "", message[512] = "";
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length);
            Error = std::to_string(native) + " " + reinterpret_cast<char*>(message);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return rows;
    }

    DbaseTestDir Dir;
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    std::string Error;
};

using Rows = std::vector<std::string>;

TEST_F(DbaseIndexReadTest, AnEqualityReadsAFewNodesAndOnlyTheRecordsItSelects) {
    Reads point, scan;
    EXPECT_EQ(query("SELECT NAME FROM T WHERE ID = 1234", &point), Rows{"N1234"});
    EXPECT_EQ(point.Records, 1U);
    EXPECT_LE(point.Nodes, 4U);
    // The same condition that no index serves reads every record.
    EXPECT_EQ(query("SELECT NAME FROM T WHERE ID + 0 = 1234", &scan), Rows{"N1234"});
    EXPECT_GE(scan.Records, ROWS);
    EXPECT_EQ(scan.Nodes, 0U);
}

// A dBASE record read at random costs ten read in order, and an equality
// is taken to select a twentieth of the table: an index range is read only
// where it is taken to select less than a tenth, and a tie scans.
TEST_F(DbaseIndexReadTest, RangesAreReadWhereTheyCostLessThanTheScan) {
    const struct {
        const char* Where;
        size_t Rows;
        U64 IndexedRecords;  // 0: the table is scanned
    } cases[] = {
        {"A = 5", 4, 4},
        {"5 = A", 4, 4},
        {"A = 5 AND NAME = 'N5'", 1, 4},
        {"A = 5 AND A = 7", 0, 4},
        {"A = NULL", 0, 0 + 1},
        {"A = 100000", 0, 0 + 1},
        {"NAME = 'N77'", 1, 1},
        {"ROWID = 17", 1, 1},
        {"ROWID = 17.5", 0, 0 + 1},
        {"ROWID = 0", 0, 0 + 1},
        // Ties and worse: scanned, with the same rows.
        {"A = 5 OR A = 7", 8, 0},
        {"A = 5 OR A = 7 OR A = 5", 8, 0},
        {"A IN (1, 2, 3)", 12, 0},
        {"A > 497 AND A > 498", 4, 0},
        {"A < 1.5", 8, 0},
        {"NAME LIKE 'N199%'", 11, 0},
        {"NAME LIKE '%99'", 20, 0},
        {"ROWID < 10", 9, 0},
        {"ROWID <= 10", 10, 0},
        {"A <> 5", ROWS - 4, 0},
        {"A + 1 = 6", 4, 0},
    };
    for (const auto& c : cases) {
        Reads reads;
        const Rows rows = query(std::string("SELECT ID FROM T WHERE ") + c.Where, &reads);
        EXPECT_EQ(Error, "") << c.Where;
        EXPECT_EQ(rows.size(), c.Rows) << c.Where;
        EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size()) << c.Where;
        if (c.IndexedRecords)
            EXPECT_LE(reads.Records, c.IndexedRecords) << c.Where;
        else
            EXPECT_GE(reads.Records, ROWS) << c.Where;
    }
}

TEST_F(DbaseIndexReadTest, AnIndexThatNoLongerMatchesItsTableFailsNamingIt) {
    // Record 3 is rewritten behind the indexes' back: A becomes 400, so the
    // index on A still files it under 3.
    disconnect();
    {
        std::fstream file(Dir.file("t.dbf"), std::ios::in | std::ios::out | std::ios::binary);
        DbaseTableFile table;
        ASSERT_EQ(table.open(Dir.file("t.dbf").c_str(), true), UTSUCCESS);
        const std::streamoff at = table.getHeaderLength() + 2 * table.getRecordLength() + 1 + 6;
        file.seekp(at);
        file.write(" 400", 4);
    }
    connect();
    query("SELECT ID FROM T WHERE A = 3");
    EXPECT_NE(Error.find("4322"), std::string::npos) << Error;
    EXPECT_NE(Error.find("t_a.ndx"), std::string::npos) << Error;

    // An entry that names a record past the table's last.
    disconnect();
    {
        DbaseNdxFile ndx;
        ASSERT_EQ(ndx.open(Dir.file("t_id.ndx").c_str(), false), UTSUCCESS);
        const F64 key = 999999;
        ASSERT_EQ(ndx.insert(reinterpret_cast<const U8*>(&key), ROWS + 5), UTSUCCESS);
    }
    connect();
    query("SELECT ID FROM T WHERE ID = 999999");
    EXPECT_NE(Error.find("4322"), std::string::npos) << Error;
    EXPECT_NE(Error.find("t_id.ndx"), std::string::npos) << Error;
}

}  // namespace
