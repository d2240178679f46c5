// CREATE TABLE and DROP TABLE on dBASE files as an application sees them:
// the columns a new table describes, the files each statement writes and
// removes, and a table that another statement of the connection has open.
#include "dbaseclient.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs CREATE TABLE and DROP TABLE through the driver manager and checks each from two sides: the
// return code with its diagnostic, and the files on disk. The fixture makes the data directory and
// connects before a test starts, so Dbc and Stmt are ready for use. Statements go through exec,
// while files, exists and contents look at the directory without the driver, and write plants
// files for the driver to find. The tests reuse one Stmt, so a cursor left open on it has to be
// closed before its next statement, and a second statement handle plays the other user of a table.
class DbaseDdlTest : public DbaseClientTest {
protected:
    void SetUp() override {
        DbaseClientTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before its directory and handles are used.
        if (HasFatalFailure())
            return;
        // The connection string names this directory as the database, so it is made before
        // connecting. The tables are then made on Dbc itself, not through makeTables.
        fs::create_directory(getDataDir());
        ASSERT_NO_FATAL_FAILURE(connect());
    }
    // A default argument cannot name the member Stmt, so a null handle stands for it.
    SQLRETURN exec(const char* sql, SQLHSTMT stmt = SQL_NULL_HSTMT) {
        return SQLExecDirect(stmt ? stmt : Stmt, (SQLCHAR*)sql, SQL_NTS);
    }
    std::string file(const std::string& name) const { return getDataDir() + "/" + name; }
    bool exists(const std::string& name) const { return fs::exists(file(name)); }
    // Binary mode keeps the "\r\n" line ends that the tests compare. A file that cannot be opened
    // reads as an empty string, so existence needs its own check.
    std::string contents(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next SQL statement runs. Older content is replaced.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
    }
    // The files of the database directory, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(getDataDir()))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives the entries in no set order, so they are sorted to be
        // compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct DescribedColumn {
    const char* Name;
    SQLSMALLINT Type;
    SQLULEN Size;
    SQLSMALLINT Digits;
    SQLSMALLINT Nullable;
};

TEST_F(DbaseDdlTest, PortableTypesBecomeDbaseColumnsDescribedBack) {
    ASSERT_EQ(exec("CREATE TABLE p (id INTEGER, name VARCHAR(40), price DECIMAL(10,2), note TEXT, "
                   "ok BOOLEAN NOT NULL, d DATE DEFAULT {d '1999-12-31'} NOT NULL)"),
              SQL_SUCCESS)
        << stmtDiag().Message;
    // The TEXT column is what brings the .dbt file, and the column properties bring the .inf file.
    EXPECT_EQ(files(), (std::vector<std::string>{"p.dbf", "p.dbt", "p.inf"}));
    // Of the six columns just the two with a default or NOT NULL are listed, under upper-case
    // names. The {d '...'} escape is stored as a DATE literal.
    EXPECT_EQ(contents("p.inf"),
              "[dBASE III]\r\n[Column Properties]\r\nOK=NOT NULL\r\nD=DEFAULT DATE '1999-12-31' NOT NULL\r\n");

    // Preparing is enough for the columns to be described, so the statement is never executed.
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT * FROM p", SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(Stmt, &count), SQL_SUCCESS);
    ASSERT_EQ(count, 6);
    // An integer is a whole number of 11 digits, which holds every 32-bit one.
    const DescribedColumn expected[] = {
        {"ID", SQL_NUMERIC, 11, 0, SQL_NULLABLE},      {"NAME", SQL_CHAR, 40, 0, SQL_NULLABLE},
        {"PRICE", SQL_NUMERIC, 10, 2, SQL_NULLABLE},   {"NOTE", SQL_LONGVARCHAR, 0, 0, SQL_NULLABLE},
        {"OK", SQL_BIT, 1, 0, SQL_NO_NULLS},           {"D", SQL_TYPE_DATE, 10, 0, SQL_NO_NULLS},
    };
    for (SQLUSMALLINT column = 1; column <= 6; ++column) {
        const DescribedColumn& want = expected[column - 1];
        SQLCHAR name[64] = "";
        SQLSMALLINT type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(Stmt, column, name, sizeof name, nullptr, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(name), want.Name);
        EXPECT_EQ(type, want.Type) << want.Name;
        // Checked before the memo column is skipped below, so that its nullability is covered too.
        EXPECT_EQ(nullable, want.Nullable) << want.Name;
        // What a memo's size is belongs to the reading of memo fields.
        if (type == SQL_LONGVARCHAR)
            continue;
        EXPECT_EQ(size, want.Size) << want.Name;
        EXPECT_EQ(digits, want.Digits) << want.Name;
    }
}

TEST_F(DbaseDdlTest, AFailedCreateLeavesNothingBehind) {
    // The .inf file cannot be written where a directory holds its place.
    fs::create_directory(file("bad.inf.new"));
    // The inner directory keeps bad.inf.new from being empty, so it cannot be cleared away like an
    // empty directory.
    fs::create_directory(file("bad.inf.new/x"));
    // The DEFAULT calls for an .inf file, which is where the statement fails, and the MEMO column
    // calls for a .dbt. The listing below shows that neither bad.dbf nor bad.dbt stays behind.
    ASSERT_EQ(exec("CREATE TABLE bad (a CHAR(1) DEFAULT 'x', n MEMO)"), SQL_ERROR);
    EXPECT_EQ(files(), std::vector<std::string>{"bad.inf.new"});
    // Without properties no .inf file is needed, and the table is made.
    ASSERT_EQ(exec("CREATE TABLE bad (a CHAR(1), n MEMO)"), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_TRUE(exists("bad.dbf"));
    EXPECT_FALSE(exists("bad.inf"));
}

TEST_F(DbaseDdlTest, ANewTableReplacesTheInfFileOfATableOfTheSameNameThatIsGone) {
    // The leftover file has an upper-case name while the table is created as t. It must be found
    // all the same, and lose both its index entry and the property of the old column A.
    write("T.INF", "[dBASE III]\r\nNDX1=OLD.NDX\r\n[Column Properties]\r\nA=NOT NULL\r\n");
    ASSERT_EQ(exec("CREATE TABLE t (a CHAR(1), b CHAR(1) NOT NULL)"), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(contents("T.INF"), "[dBASE III]\r\n[Column Properties]\r\nB=NOT NULL\r\n");
    ASSERT_EQ(exec("DROP TABLE t"), SQL_SUCCESS) << stmtDiag().Message;
    // The second round has a table without properties: the leftover file is cut down to its
    // section header, not left with the stale index entry.
    write("t.inf", "[dBASE III]\r\nNDX1=OLD.NDX\r\n");
    ASSERT_EQ(exec("CREATE TABLE t (a CHAR(1))"), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(contents("t.inf"), "[dBASE III]\r\n");
}

TEST_F(DbaseDdlTest, DropRemovesTheTableWithItsMemoIndexesAndInfFile) {
    ASSERT_EQ(exec("CREATE TABLE t (a CHAR(4) NOT NULL, n MEMO)"), SQL_SUCCESS) << stmtDiag().Message;
    // This table exists to be named by a false index entry, and must survive the drop.
    ASSERT_EQ(exec("CREATE TABLE other (a CHAR(4))"), SQL_SUCCESS) << stmtDiag().Message;
    // The index files the .inf lists are the table's; an entry that names
    // another table's file is not an index and is left alone.
    write("A.NDX", "");
    // The old contents are read before write truncates the file. The result has a second [dBASE
    // III] section, whose entries count as well: A.NDX is listed there and is expected to go.
    write("t.inf", contents("t.inf") + "[dBASE III]\r\nNDX1=A.NDX\r\nNDX2=OTHER.DBF\r\n");
    write("t.cpg", "1252");
    ASSERT_EQ(exec("DROP TABLE t"), SQL_SUCCESS) << stmtDiag().Message;
    // Comparing the whole listing shows at once that the .dbf, .dbt, .inf, .cpg and index files
    // are gone and that the other table is not.
    EXPECT_EQ(files(), std::vector<std::string>{"other.dbf"});
    EXPECT_EQ(exec("SELECT * FROM t"), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "42S02");
}

TEST_F(DbaseDdlTest, ATableOpenOnTheConnectionIsNeitherDroppedNorCreatedAgain) {
    ASSERT_EQ(exec("CREATE TABLE t (a CHAR(4))"), SQL_SUCCESS) << stmtDiag().Message;
    SQLHSTMT reader = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &reader), SQL_SUCCESS);
    // A prepared SELECT already holds the table open, without being executed or fetched from.
    ASSERT_EQ(SQLPrepare(reader, (SQLCHAR*)"SELECT a FROM t", SQL_NTS), SQL_SUCCESS);

    ASSERT_EQ(exec("DROP TABLE t"), SQL_ERROR);
    OdbcDiag diag = stmtDiag();
    EXPECT_EQ(diag.Native, 4035) << diag.Message;
    EXPECT_NE(diag.Message.find("t.dbf"), std::string::npos) << diag.Message;
    // Creating over the open table is refused with a number of its own, 4019, where the drop gave
    // 4035.
    ASSERT_EQ(exec("CREATE TABLE t (a CHAR(4))"), SQL_ERROR);
    diag = stmtDiag();
    EXPECT_EQ(diag.Native, 4019) << diag.Message;
    EXPECT_TRUE(exists("t.dbf"));

    // Prepared before the reader opened it, executed after.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, reader), SQL_SUCCESS);
    // No reader exists at this point, so preparing succeeds. The refusal below therefore has to
    // come from a check made at execution.
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"DROP TABLE t", SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &reader), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(reader, (SQLCHAR*)"SELECT a FROM t", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_ERROR);
    EXPECT_EQ(stmtDiag().Native, 4035);
    EXPECT_TRUE(exists("t.dbf"));
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, reader), SQL_SUCCESS);
    // The failed execution leaves the statement prepared, so it can be executed again once the
    // reader is gone.
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_FALSE(exists("t.dbf"));

    // A missing table is told apart from an open one: 4036 with state 42S02, not 4035.
    ASSERT_EQ(exec("DROP TABLE t"), SQL_ERROR);
    diag = stmtDiag();
    EXPECT_EQ(diag.State, "42S02");
    EXPECT_EQ(diag.Native, 4036);
    EXPECT_NE(diag.Message.find("t.dbf"), std::string::npos) << diag.Message;
}

// A table name's directory is read as a qualifier: relative to the
// database directory, ".." included.
TEST_F(DbaseDdlTest, ATableNameWithADirectoryIsCreatedAndDroppedThere) {
    // The database directory is Dir/data, so "../side/t" leads to this directory.
    fs::create_directory(Dir + "/side");
    ASSERT_EQ(exec("CREATE TABLE ../side/t (a CHAR(1) NOT NULL)"), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_TRUE(fs::exists(Dir + "/side/t.dbf"));
    EXPECT_TRUE(fs::exists(Dir + "/side/t.inf"));
    EXPECT_TRUE(files().empty());
    ASSERT_EQ(exec("SELECT a FROM ../side/t"), SQL_SUCCESS) << stmtDiag().Message;
    // The SELECT left a cursor open on Stmt, which has to be closed before the handle can execute
    // the DROP.
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(exec("DROP TABLE ../side/t"), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_TRUE(fs::is_empty(Dir + "/side"));
}

TEST_F(DbaseDdlTest, EachRefusalNamesWhatItRefuses) {
    // Named is a piece of text the message must contain: mostly the column's name in upper case,
    // but also the limit 254 for a CHAR that is too long, or the column's number 2.
    const struct {
        const char* Sql;
        SQLINTEGER Native;
        const char* Named;
    } cases[] = {
        {"CREATE TABLE bad (colx NUMERIC(5,7))", 3949, "COLX"},
        {"CREATE TABLE bad (colx CHAR(0))", 4024, "COLX"},
        {"CREATE TABLE bad (colx CHAR)", 4023, "COLX"},
        {"CREATE TABLE bad (colx CHAR(300))", 4025, "COLX, 254"},
        {"CREATE TABLE bad (colx BLOBBY)", 4022, "COLX"},
        {"CREATE TABLE bad (colx DATE, colx DATE)", 4043, "COLX"},
        {"CREATE TABLE bad (colx DATE DEFAULT -1)", 3931, "-"},
        {"CREATE TABLE bad (a DATE, colx DATE NULL)", 4030, "2"},
        {"CREATE TABLE bad (colx_is_too_long DATE)", 4319, "COLX_IS_TOO_LONG"},
        {"CREATE TABLE bad (colx TIMESTAMP)", 4319, "COLX"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(exec(c.Sql), SQL_ERROR) << c.Sql;
        const OdbcDiag diag = stmtDiag();
        EXPECT_EQ(diag.Native, c.Native) << c.Sql << ": " << diag.Message;
        EXPECT_NE(diag.Message.find(c.Named), std::string::npos) << c.Sql << ": " << diag.Message;
    }
    // No refused statement may leave a file, not even one whose first column was acceptable.
    EXPECT_TRUE(files().empty());
}

TEST_F(DbaseDdlTest, AReadOnlyConnectionNeitherCreatesNorDrops) {
    // Made while the connection can still write, so that the later DROP is refused for the access
    // mode and not for a missing table.
    ASSERT_EQ(exec("CREATE TABLE t (a CHAR(1))"), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_ACCESS_MODE, (SQLPOINTER)SQL_MODE_READ_ONLY, 0), SQL_SUCCESS)
        << dbcDiag().Message;
    EXPECT_EQ(exec("CREATE TABLE u (a CHAR(1))"), SQL_ERROR);
    EXPECT_EQ(stmtDiag().Native, 4306) << stmtDiag().Message;
    EXPECT_EQ(exec("DROP TABLE t"), SQL_ERROR);
    EXPECT_EQ(stmtDiag().Native, 4306) << stmtDiag().Message;
    // One listing covers both refusals: u was not created and t was not removed.
    EXPECT_EQ(files(), std::vector<std::string>{"t.dbf"});
}

}  // namespace
