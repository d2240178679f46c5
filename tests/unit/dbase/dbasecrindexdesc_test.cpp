// CREATE INDEX and DROP INDEX on dBASE files, through the entry points
// in-process: the .ndx a statement builds (its header and its keys, as
// other tools read them), the cursors keeping it up to date afterwards, the
// .inf file keeping its other contents, failures that leave the directory
// as it was, and a build that waits for the table's file lock and then
// indexes what was appended meanwhile.
#include "dbasecursorfixture.h"
#include "dbaseinf.h"
#include "dbasemsg.h"
#include "dbasendx.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t NDX_KEY_LENGTH = 12;
constexpr std::size_t NDX_KEY_TYPE = 16;
constexpr std::size_t NDX_UNIQUE = 23;
constexpr std::size_t NDX_EXPRESSION = 24;

// The entries of an .ndx file in index order: key text (trailing blanks
// kept) and record number.
using NdxEntries = std::vector<std::pair<std::string, U32>>;

NdxEntries entriesOf(const std::string& path) {
    DbaseNdxFile ndx;
    NdxEntries entries;
    if (ndx.open(path.c_str(), true) != UTSUCCESS)
        return {{"<no index>", 0}};
    DbaseNdxWalk walk;
    for (UtStatus status = ndx.first(&walk); status == UTSUCCESS && !walk.isAtEnd();
         status = ndx.next(&walk))
        entries.emplace_back(std::string(reinterpret_cast<const char*>(walk.getKey()),
                                         ndx.getKeyLength()),
                             walk.getRecord());
    return entries;
}

std::string expressionOf(const std::vector<U8>& header) {
    return reinterpret_cast<const char*>(header.data() + NDX_EXPRESSION);
}

class DbaseCreateIndexTest : public DbaseCursorFixture {
protected:
    void SetUp() override {
        DbaseCursorFixture::SetUp();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Henv), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(Henv, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Henv, &Hdbc), SQL_SUCCESS);
        const std::string in = "DRIVER=dbase;Database=" + Dir.path();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(Hdbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    }
    void TearDown() override {
        SQLDisconnect(Hdbc);
        SQLFreeHandle(SQL_HANDLE_DBC, Hdbc);
        SQLFreeHandle(SQL_HANDLE_ENV, Henv);
        DbaseCursorFixture::TearDown();
    }

    // Runs sql on a statement of its own; State and Native are its first
    // diagnostic's.
    SQLRETURN exec(const std::string& sql) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Hdbc, &stmt), SQL_SUCCESS);
        const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        SQLCHAR state[6] = {};
        SQLCHAR message[512] = {};
        SQLSMALLINT length = 0;
        Native = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &Native, message,
                                         sizeof message, &length)))
            state[0] = message[0] = '\0';
        State = reinterpret_cast<const char*>(state);
        Message = reinterpret_cast<const char*>(message);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return rc;
    }

    void create(const std::string& name, std::vector<DbaseFieldDefinition> fields) {
        DbaseTableDefinition definition;
        definition.LanguageDriver = 0x03;
        definition.Fields = std::move(fields);
        ASSERT_EQ(DbaseTableFile::create(Dir.file(name + ".dbf").c_str(), definition), UTSUCCESS);
    }
    // Writes the records through a cursor of a connection of their own,
    // closed again so that the SQL connection opens the table afresh.
    void fill(const char* table, const std::vector<DbaseValues>& records) {
        DbaseFileCursor* cursor = open(table, connect());
        ASSERT_NE(cursor, nullptr);
        for (const DbaseValues& values : records)
            ASSERT_EQ(insert(cursor, values), UTSUCCESS);
        close(cursor);
    }
    // Every file of the directory with its bytes.
    std::map<std::string, std::vector<U8>> snapshot() const {
        std::map<std::string, std::vector<U8>> files;
        for (const auto& entry : std::filesystem::directory_iterator(Dir.path()))
            files[entry.path().filename().string()] = dbaseReadWholeFile(entry.path().string());
        return files;
    }

    SQLHENV Henv = SQL_NULL_HENV;
    SQLHDBC Hdbc = SQL_NULL_HDBC;
    std::string State;
    SQLINTEGER Native = 0;
    std::string Message;
};

TEST_F(DbaseCreateIndexTest, TheIndexHoldsTheLiveRecordsAndLaterWritesKeepItUp) {
    create("p", {{"NAME", 'C', 6}, {"QTY", 'N', 5}});
    fill("p", {{{0, "mike"}}, {{0, "alice"}}, {{0, "zoe"}}, {{0, "bob"}}});
    {
        // Record 4 deleted before the index exists stays out of it.
        DbaseTableFile table;
        ASSERT_EQ(table.open(Dir.file("p.dbf").c_str(), false), UTSUCCESS);
        std::vector<U8> record(table.getRecordLength());
        ASSERT_EQ(table.readRecord(4, record.data()), UTSUCCESS);
        record[0] = '*';
        ASSERT_EQ(table.writeRecord(4, record.data()), UTSUCCESS);
    }

    ASSERT_EQ(exec("CREATE INDEX pn ON p (name)"), SQL_SUCCESS) << Message;
    DbaseInfContents inf;
    ASSERT_EQ(DbaseInfFile::read(Dir.file("p.inf").c_str(), &inf), UTSUCCESS);
    ASSERT_EQ(inf.Indexes.size(), 1U);
    EXPECT_EQ(inf.Indexes[0].File, "pn.ndx");
    EXPECT_FALSE(inf.Indexes[0].Unique);
    const std::vector<U8> header = dbaseReadWholeFile(Dir.file("pn.ndx"));
    ASSERT_GE(header.size(), 1024U);
    EXPECT_EQ(dbaseGetU16(header, NDX_KEY_LENGTH), 6);
    EXPECT_EQ(dbaseGetU16(header, NDX_KEY_TYPE), 0);  // character keys
    EXPECT_EQ(header[NDX_UNIQUE], 0);
    EXPECT_EQ(expressionOf(header), "NAME");
    EXPECT_EQ(entriesOf(Dir.file("pn.ndx")),
              (NdxEntries{{"alice ", 2}, {"mike  ", 1}, {"zoe   ", 3}}));

    // A table opened from now on lists the index and keeps it up to date.
    DbaseFileCursor* cursor = open("p", connect());
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(cursor->getIndexCount(), 1U);
    ASSERT_EQ(insert(cursor, {{0, "carl"}}), UTSUCCESS);
    unsigned int eof = 0;
    ASSERT_EQ(cursor->getNewFirstRecord(&eof, nullptr), UTSUCCESS);  // mike
    ASSERT_EQ(cursor->deleteCurrentRecord(), UTSUCCESS);
    ASSERT_EQ(cursor->getNextRecord(&eof), UTSUCCESS);  // alice
    ASSERT_EQ(cursor->getNextRecord(&eof), UTSUCCESS);  // zoe
    ASSERT_EQ(update(cursor, {{0, "aaron"}}), UTSUCCESS);
    EXPECT_EQ(entriesOf(Dir.file("pn.ndx")),
              (NdxEntries{{"aaron ", 3}, {"alice ", 2}, {"carl  ", 5}}));
}

// Numbers as STR() at the field's width and decimals, dates as DTOS(): the
// key other tools compute from the same expression, and the same file
// whether the columns or that expression are given.
TEST_F(DbaseCreateIndexTest, MixedColumnsAreOneKeyExpressionThatTheListTakesBack) {
    create("q", {{"QTY", 'N', 5, 1}, {"NAME", 'C', 6}, {"D", 'D', 8}});
    fill("q", {{{0, "12.5"}, {1, "bob"}, {2, "2020-01-02"}},
               {{0, "3"}, {1, "al"}, {2, "1999-12-31"}}});

    ASSERT_EQ(exec("CREATE UNIQUE INDEX qa ON q (qty, name, d)"), SQL_SUCCESS) << Message;
    ASSERT_EQ(exec("CREATE UNIQUE INDEX qb ON q (STR(QTY,5,1)+NAME+DTOS(D))"), SQL_SUCCESS)
        << Message;
    const std::vector<U8> built = dbaseReadWholeFile(Dir.file("qa.ndx"));
    ASSERT_GE(built.size(), 512U);
    EXPECT_EQ(expressionOf(built), "STR(QTY,5,1)+NAME+DTOS(D)");
    EXPECT_EQ(built[NDX_UNIQUE], 1);
    EXPECT_EQ(entriesOf(Dir.file("qa.ndx")),
              (NdxEntries{{"  3.0al    19991231", 2}, {" 12.5bob   20200102", 1}}));
    EXPECT_EQ(dbaseReadWholeFile(Dir.file("qb.ndx")), built);

    // One column alone keeps its own type: a numeric key.
    ASSERT_EQ(exec("CREATE INDEX qn ON q (qty)"), SQL_SUCCESS) << Message;
    EXPECT_EQ(dbaseGetU16(dbaseReadWholeFile(Dir.file("qn.ndx")), NDX_KEY_TYPE), 1);
}

TEST_F(DbaseCreateIndexTest, ADescendingColumnIsStoredAscendingWithAWarning) {
    create("w", {{"NAME", 'C', 6}});
    fill("w", {{{0, "b"}}, {{0, "a"}}});
    ASSERT_EQ(exec("CREATE INDEX wd ON w (name DESC)"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State, "01000");
    EXPECT_EQ(Native, DBASEMSG_DESCENDING_KEY);
    EXPECT_NE(Message.find("name"), std::string::npos) << Message;
    EXPECT_EQ(entriesOf(Dir.file("wd.ndx")), (NdxEntries{{"a     ", 2}, {"b     ", 1}}));
}

// Every refusal leaves each file as it was: no .ndx, the .inf unchanged
// (its other index and its column properties), no stray file removed.
TEST_F(DbaseCreateIndexTest, AFailedCreateLeavesTheDirectoryAsItWas) {
    create("f", {{"NAME", 'C', 6}, {"OK", 'L', 1}});
    fill("f", {{{0, "same"}}, {{0, "same"}}});
    ASSERT_EQ(exec("CREATE INDEX kept ON f (name)"), SQL_SUCCESS) << Message;
    DbaseInfContents inf;
    ASSERT_EQ(DbaseInfFile::read(Dir.file("f.inf").c_str(), &inf), UTSUCCESS);
    inf.Columns.push_back({"NAME", "DEFAULT 'x'"});
    ASSERT_EQ(DbaseInfFile::write(Dir.file("f.inf").c_str(), inf), UTSUCCESS);
    ASSERT_TRUE(dbaseWriteWholeFile(Dir.file("stray.ndx"), {1, 2, 3}));

    const struct {
        const char* Sql;
        const char* State;
        SQLINTEGER Native;
    } cases[] = {
        {"CREATE UNIQUE INDEX u ON f (name)", "23000", DBASEMSG_DUPLICATE_KEY},
        {"CREATE INDEX u ON f (nosuch)", "42S22", 3903},
        {"CREATE INDEX u ON f (ok)", "HY000", DBASEMSG_KEY_COLUMN_TYPE},
        {"CREATE INDEX u ON f (UPPER(ok))", "HY000", DBASEMSG_BAD_KEY_EXPRESSION},
        {"CREATE INDEX KEPT ON f (name)", "HY000", DBASEMSG_INDEX_EXISTS},
        {"CREATE INDEX stray ON f (name)", "HY000", DBASEMSG_INDEX_EXISTS},
        {"CREATE INDEX ../u ON f (name)", "42000", DBASEMSG_BAD_INDEX_NAME},
    };
    const auto before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(exec(c.Sql), SQL_ERROR);
        EXPECT_EQ(State, c.State) << Message;
        EXPECT_EQ(Native, c.Native) << Message;
        EXPECT_TRUE(snapshot() == before);
    }
}

TEST_F(DbaseCreateIndexTest, DropIndexRemovesItsEntryAndFileAndKeepsTheRest) {
    create("d", {{"NAME", 'C', 6}, {"CITY", 'C', 6}});
    fill("d", {{{0, "a"}, {1, "x"}}});
    ASSERT_EQ(exec("CREATE INDEX dn ON d (name)"), SQL_SUCCESS) << Message;
    ASSERT_EQ(exec("CREATE UNIQUE INDEX dc ON d (city)"), SQL_SUCCESS) << Message;
    DbaseInfContents inf;
    ASSERT_EQ(DbaseInfFile::read(Dir.file("d.inf").c_str(), &inf), UTSUCCESS);
    inf.Columns.push_back({"CITY", "NOT NULL"});
    ASSERT_EQ(DbaseInfFile::write(Dir.file("d.inf").c_str(), inf), UTSUCCESS);

    ASSERT_EQ(exec("DROP INDEX d.DN"), SQL_SUCCESS) << Message;
    EXPECT_FALSE(std::filesystem::exists(Dir.file("dn.ndx")));
    ASSERT_EQ(DbaseInfFile::read(Dir.file("d.inf").c_str(), &inf), UTSUCCESS);
    ASSERT_EQ(inf.Indexes.size(), 1U);
    EXPECT_EQ(inf.Indexes[0].File, "dc.ndx");
    EXPECT_TRUE(inf.Indexes[0].Unique);
    ASSERT_EQ(inf.Columns.size(), 1U);
    EXPECT_EQ(inf.Columns[0].Clauses, "NOT NULL");

    // With no index left the column properties still need the file.
    ASSERT_EQ(exec("DROP INDEX d.dc"), SQL_SUCCESS) << Message;
    EXPECT_FALSE(std::filesystem::exists(Dir.file("dc.ndx")));
    ASSERT_EQ(DbaseInfFile::read(Dir.file("d.inf").c_str(), &inf), UTSUCCESS);
    EXPECT_TRUE(inf.Indexes.empty());
    EXPECT_EQ(inf.Columns.size(), 1U);

    // A table's only index gone, nothing is left of its .inf file.
    create("e", {{"NAME", 'C', 6}});
    ASSERT_EQ(exec("CREATE INDEX en ON e (name)"), SQL_SUCCESS) << Message;
    ASSERT_EQ(exec("DROP INDEX e.en"), SQL_SUCCESS) << Message;
    EXPECT_FALSE(std::filesystem::exists(Dir.file("e.inf")));
    EXPECT_FALSE(std::filesystem::exists(Dir.file("en.ndx")));
    EXPECT_EQ(exec("DROP INDEX e.en"), SQL_ERROR);
    EXPECT_EQ(Native, DBASEMSG_INDEX_NOT_FOUND);
}

// Another process holds the table's file lock and appends under it: the
// build waits for the lock and indexes that record too.
TEST_F(DbaseCreateIndexTest, TheBuildWaitsForTheFileLockAndIndexesWhatWasAppended) {
    create("c", {{"NAME", 'C', 6}});
    fill("c", {{{0, "old"}}});
    DbaseTableFile other;
    ASSERT_EQ(other.open(Dir.file("c.dbf").c_str(), false), UTSUCCESS);
    ASSERT_EQ(other.lockFile(), UTSUCCESS);

    SQLRETURN rc = SQL_ERROR;
    std::thread build([&] { rc = exec("CREATE INDEX cn ON c (name)"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<U8> record(other.getRecordLength());
    other.blankRecord(record.data());
    std::memcpy(record.data() + other.getFields()[0].Offset, "new", 3);
    U32 recno = 0;
    EXPECT_EQ(other.appendRecord(record.data(), &recno), UTSUCCESS);
    other.unlockFile();
    build.join();

    ASSERT_EQ(rc, SQL_SUCCESS) << Message;
    EXPECT_EQ(entriesOf(Dir.file("cn.ndx")), (NdxEntries{{"new   ", 2}, {"old   ", 1}}));
}

}  // namespace
