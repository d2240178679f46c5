// The dBASE driver against independent tools: tables that python3-dbf
// writes read field by field, tables the driver writes or changes read back
// by python3-dbfread, code page text read and written back byte for byte,
// and two processes appending to one table.
#include "dbaseinterop.h"
#include "dbasetestfiles.h"

#include "baseenv.h"
#include "dbaseconn.h"
#include "dbasefile.h"
#include "dbasemsg.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class DbaseInteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        UtErrorKeeper::clearAll();
        ASSERT_TRUE(interopPythonReady());
    }
    void TearDown() override {
        disconnect();
        UtErrorKeeper::clearAll();
    }

    void connect() {
        Env = std::make_unique<BaseEnv>();
        Connection = new DbaseConnection(Env.get());
        ASSERT_EQ(Connection->connectInit(), UTSUCCESS);
        Connection->setCurrentCatalog(Dir.path().c_str());
    }
    // Closes the tables, so that what the driver wrote is on disk for the
    // other tools.
    void disconnect() {
        Cursors.clear();
        delete Connection;
        Connection = nullptr;
        Env.reset();
    }
    // Opens the table of a file name (the name without its extension).
    FlatCursor* open(const std::string& file) {
        if (Connection == nullptr)
            connect();
        const std::string table = file.substr(0, file.rfind('.'));
        FlatCursor* cursor = dbaseOpenCursor(Connection, table.c_str());
        if (cursor)
            Cursors.emplace_back(cursor);
        return cursor;
    }
    // The table as python3-dbfread reads it.
    ::testing::AssertionResult readWithDbfread(const std::string& file, InteropTable* table) {
        return interopRunScript("dbfread_table.py", {Dir.file(file)}, table);
    }

    DbaseTestDir Dir;
    std::unique_ptr<BaseEnv> Env;
    DbaseConnection* Connection = nullptr;
    std::vector<std::unique_ptr<FlatCursor>> Cursors;
};

// The fixtures' expected values agree with an independent reading of the
// files they wrote, so a fault the driver tests find is the driver's.
// (dbfread ignores Visual FoxPro null flags, so the vfp fixture is not here.)
TEST_F(DbaseInteropTest, FixturesReadAsTheyWereWritten) {
    for (const char* kind : {"db3", "fp", "cp1252", "update"}) {
        SCOPED_TRACE(kind);
        InteropTable written;
        ASSERT_TRUE(interopRunScript("dbf_fixture.py", {kind, Dir.path()}, &written));
        ASSERT_FALSE(written.Records.empty());
        InteropTable read;
        ASSERT_TRUE(readWithDbfread(written.Name, &read));
        interopExpectTablesEqual(written, read);
    }
}

TEST_F(DbaseInteropTest, ReadsTablesThatPythonDbfWrote) {
    for (const char* kind : {"db3", "fp", "vfp"}) {
        SCOPED_TRACE(kind);
        InteropTable written;
        ASSERT_TRUE(interopRunScript("dbf_fixture.py", {kind, Dir.path()}, &written));
        FlatCursor* cursor = open(written.Name);
        ASSERT_NE(cursor, nullptr) << interopLastDiagnostic();
        // _NullFlags is no column.
        EXPECT_EQ(cursor->getNumFields(), written.Fields.size());
        InteropTable read;
        ASSERT_TRUE(interopReadCursor(cursor, written.Fields, &read));
        interopExpectTablesEqual(written, read);
    }
}

const std::vector<InteropField> LEDGER_FIELDS = {{"ID", 'N'},  {"NAME", 'C'}, {"AMOUNT", 'N'},
                                                 {"DAY", 'D'}, {"OK", 'L'},   {"NOTES", 'M'}};

// Text of length bytes over many memo blocks, with line ends and every
// printable character.
std::string longText(size_t length) {
    std::string text;
    for (size_t i = 0; text.size() < length; ++i)
        text += i % 80 == 79 ? '\n' : static_cast<char>(' ' + i % 95);
    return text;
}

// dBASE III and dBASE IV tables: their memo files differ in layout.
TEST_F(DbaseInteropTest, TablesTheDriverWritesReadTheSameInDbfread) {
  for (const U8 version : {U8(0x03), U8(0x8B)}) {
    SCOPED_TRACE(version);
    const std::string name = "made" + std::to_string(version) + ".dbf";
    DbaseTableDefinition definition;
    definition.Version = version;
    definition.Fields = {{"ID", 'N', 6}, {"NAME", 'C', 20}, {"AMOUNT", 'N', 10, 2},
                         {"DAY", 'D', 8}, {"OK", 'L', 1},   {"NOTES", 'M', 10}};
    ASSERT_EQ(DbaseTableFile::create(Dir.file(name).c_str(), definition), UTSUCCESS);
    InteropTable expected{name, LEDGER_FIELDS, {
        {"1", "ten bytes", "-12.34", "2024-02-29", "true", "0123456789"},
        {"2", "big memo", "-0.01", std::nullopt, "false", longText(100 * 1024)},
        {"3", "", "-999999.99", "1901-01-01", std::nullopt, "x"},
    }};
    FlatCursor* cursor = open(name.c_str());
    ASSERT_NE(cursor, nullptr) << interopLastDiagnostic();
    for (const InteropRecord& record : expected.Records)
        ASSERT_TRUE(interopInsert(cursor, expected.Fields, record));
    disconnect();

    InteropTable read;
    ASSERT_TRUE(readWithDbfread(name, &read));
    {
        SCOPED_TRACE("dbfread");
        interopExpectTablesEqual(expected, read);
    }
    ASSERT_TRUE(interopReadCursor(open(name.c_str()), expected.Fields, &read));
    SCOPED_TRACE("driver");
    interopExpectTablesEqual(expected, read);
    disconnect();
  }
}

TEST_F(DbaseInteropTest, ChangesToATablePythonDbfWroteReadTheSameInDbfread) {
    InteropTable expected;
    ASSERT_TRUE(interopRunScript("dbf_fixture.py", {"update", Dir.path()}, &expected));
    FlatCursor* cursor = open(expected.Name);
    ASSERT_NE(cursor, nullptr) << interopLastDiagnostic();
    // Record 2: new text, a negative amount and a memo too long for its old block.
    InteropRecord& second = expected.Records[1];
    second = {"2", "changed", "-5", second[3], second[4], longText(3000)};
    ASSERT_TRUE(interopSeek(cursor, "ID", "2"));
    ASSERT_TRUE(interopUpdate(cursor, expected.Fields, second));
    // Record 4: date and logical become NULL.
    InteropRecord& fourth = expected.Records[3];
    fourth[3] = fourth[4] = std::nullopt;
    ASSERT_TRUE(interopSeek(cursor, "ID", "4"));
    ASSERT_TRUE(interopUpdate(cursor, expected.Fields, fourth));
    ASSERT_TRUE(interopSeek(cursor, "ID", "3"));
    ASSERT_EQ(cursor->deleteCurrentRecord(), UTSUCCESS);
    expected.Records.erase(expected.Records.begin() + 2);
    const InteropRecord added = {"6", "added", "0.5", "2022-12-31", "true", "new memo"};
    ASSERT_TRUE(interopInsert(cursor, expected.Fields, added));
    expected.Records.push_back(added);
    disconnect();

    InteropTable read;
    ASSERT_TRUE(readWithDbfread(expected.Name, &read));
    interopExpectTablesEqual(expected, read);
}

// Bytes 1 to 3 of the header hold the date of the last change.
std::vector<U8> withoutChangeDate(std::vector<U8> bytes) {
    if (bytes.size() > 3)
        bytes[1] = bytes[2] = bytes[3] = 0;
    return bytes;
}

TEST_F(DbaseInteropTest, CodePageTextReadsAsUtf8AndWritesBackByteForByte) {
    InteropTable expected;
    ASSERT_TRUE(interopRunScript("dbf_fixture.py", {"cp1252", Dir.path()}, &expected));
    const std::string path = Dir.file(expected.Name);
    const std::vector<U8> before = dbaseReadWholeFile(path);
    FlatCursor* cursor = open(expected.Name);
    ASSERT_NE(cursor, nullptr) << interopLastDiagnostic();
    InteropTable read;
    ASSERT_TRUE(interopReadCursor(cursor, expected.Fields, &read));
    interopExpectTablesEqual(expected, read);

    for (const InteropRecord& record : read.Records) {
        ASSERT_TRUE(interopSeek(cursor, "NAME", *record[0]));
        ASSERT_TRUE(interopUpdate(cursor, read.Fields, record));
    }
    // Text that cp1252 cannot hold is refused, not stored mangled.
    ASSERT_TRUE(interopSeek(cursor, "NAME", *read.Records[0][0]));
    EXPECT_FALSE(interopUpdate(cursor, read.Fields, {"Ωmega 日本", "x"}));
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getLast()->getNumber(), DBASEMSG_NOT_REPRESENTABLE)
        << interopLastDiagnostic();
    disconnect();
    EXPECT_EQ(withoutChangeDate(dbaseReadWholeFile(path)), withoutChangeDate(before));
}

constexpr int INSERTS_PER_PROCESS = 1000;

// A child's work: its own connection appends its IDs. Returns the exit status.
int appendIds(const std::string& directory, int first) {
    auto env = std::make_unique<BaseEnv>();
    auto connection = std::make_unique<DbaseConnection>(env.get());
    if (connection->connectInit() != UTSUCCESS)
        return 2;
    connection->setCurrentCatalog(directory.c_str());
    std::unique_ptr<FlatCursor> cursor(dbaseOpenCursor(connection.get(), "shared"));
    if (!cursor)
        return 3;
    const std::vector<InteropField> fields = {{"ID", 'N'}, {"WRITER", 'C'}};
    for (int i = 0; i < INSERTS_PER_PROCESS; ++i)
        if (!interopInsert(cursor.get(), fields, {std::to_string(first + i), std::to_string(first)}))
            return 4;
    return 0;
}

TEST_F(DbaseInteropTest, TwoProcessesAppendingLoseNoRecords) {
    DbaseTableDefinition definition;
    definition.Fields = {{"ID", 'N', 8}, {"WRITER", 'C', 8}};
    ASSERT_EQ(DbaseTableFile::create(Dir.file("shared.dbf").c_str(), definition), UTSUCCESS);
    // No table is open here: a child must not share this process's open files.
    std::vector<pid_t> children;
    for (int first : {100000, 200000}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(appendIds(Dir.path(), first));
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::set<std::string> expected;
    for (int first : {100000, 200000})
        for (int i = 0; i < INSERTS_PER_PROCESS; ++i)
            expected.insert(std::to_string(first + i));

    for (bool dbfread : {false, true}) {
        SCOPED_TRACE(dbfread ? "dbfread" : "driver");
        InteropTable read;
        if (dbfread)
            ASSERT_TRUE(readWithDbfread("shared.dbf", &read));
        else
            ASSERT_TRUE(interopReadCursor(open("shared.dbf"), {{"ID", 'N'}}, &read));
        std::set<std::string> ids;
        for (const InteropRecord& record : read.Records)
            ids.insert(record.at(0).value_or("NULL"));
        EXPECT_EQ(read.Records.size(), expected.size());
        EXPECT_EQ(ids, expected);
    }
}

}  // namespace
