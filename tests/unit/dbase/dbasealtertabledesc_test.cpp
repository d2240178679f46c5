// ALTER TABLE on dBASE files where a step fails that SQL cannot make fail:
// a temporary name that names a table, the name the old table is moved
// aside to taken, and the rebuilt table's last move refused. Each time the
// old table is left whole under its own name and nothing of the rebuilt
// one stays behind.
#include "dbasealtertabledesc.h"
#include "dbasecursorfixture.h"
#include "dbasecrindexdesc.h"
#include "dbasemsg.h"
#include "dbasestmt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The dBASE rebuild with a hook that runs just before the rebuilt table is
// moved into place.
class HookedAlter : public DbaseAlterTableDesc {
public:
    using DbaseAlterTableDesc::DbaseAlterTableDesc;

    UtStatus renameTable() override {
        if (BeforeRename)
            BeforeRename();
        return DbaseAlterTableDesc::renameTable();
    }

    std::function<void()> BeforeRename;
};

class DbaseAlterTableTest : public DbaseCursorFixture {
protected:
    void SetUp() override {
        DbaseCursorFixture::SetUp();
        BaseStatement* made = nullptr;
        ASSERT_EQ(Connection->allocStatement(&made), UTSUCCESS);
        Statement.reset(static_cast<DbaseStatement*>(made));
        create("t", {{"ID", 'N', 4}, {"NAME", 'C', 8}});
        fill("t", {{{0, "1"}, {1, "one"}}, {{0, "2"}, {1, "two"}}});
        FlatDescriptor* index = Statement->allocCrIndexDesc();
        ASSERT_NE(index, nullptr);
        ASSERT_EQ(index->parse(dbaseU8("CREATE INDEX ixname ON t (name)")), UTSUCCESS);
        ASSERT_EQ(index->execute(), UTSUCCESS);
        delete index;
        create("plain", {{"ID", 'N', 4}});
        fill("plain", {{{0, "7"}}});
        create("plain2", {{"ID", 'N', 4}, {"A", 'C', 2}, {"B", 'C', 2}});
        fill("plain2", {{{0, "7"}, {1, "a"}, {2, "b"}}});
    }
    void TearDown() override {
        Statement.reset();
        DbaseCursorFixture::TearDown();
    }

    void create(const std::string& name, std::vector<DbaseFieldDefinition> fields) {
        DbaseTableDefinition definition;
        definition.Fields = std::move(fields);
        ASSERT_EQ(DbaseTableFile::create(Dir.file(name + ".dbf").c_str(), definition), UTSUCCESS);
    }
    void fill(const char* table, const std::vector<DbaseValues>& records) {
        DbaseFileCursor* cursor = open(table, connect());
        ASSERT_NE(cursor, nullptr);
        for (const DbaseValues& values : records)
            ASSERT_EQ(insert(cursor, values), UTSUCCESS);
        close(cursor);
    }
    std::map<std::string, std::vector<U8>> snapshot() const {
        std::map<std::string, std::vector<U8>> files;
        for (const auto& entry : std::filesystem::directory_iterator(Dir.path()))
            files[entry.path().filename().string()] = dbaseReadWholeFile(entry.path().string());
        return files;
    }
    // Runs sql with the temporary name AT_TEST; the status of its execute.
    UtStatus alter(HookedAlter* desc, const char* sql) {
        desc->setTempTableName(dbaseU8("AT_TEST"));
        EXPECT_EQ(desc->parse(dbaseU8(sql)), UTSUCCESS);
        UtErrorKeeper::clearAll();
        return desc->execute();
    }

    std::unique_ptr<DbaseStatement> Statement;
};

TEST_F(DbaseAlterTableTest, ATemporaryNameThatNamesATableFailsAndTouchesNeither) {
    create("AT_TEST", {{"OTHER", 'C', 3}});
    fill("AT_TEST", {{{0, "abc"}}});
    const auto before = snapshot();
    HookedAlter desc(Statement.get());
    EXPECT_EQ(alter(&desc, "ALTER TABLE t ADD x CHAR(3)"), UTFAILURE);
    EXPECT_EQ(dbaseErrorCount(), 1U);
    EXPECT_EQ(dbaseLastMessage(), 4010);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(DbaseAlterTableTest, TheAsideNameTakenLeavesTheOldTableAndDropsTheRebuiltOne) {
    dbaseWriteWholeFile(Dir.file("AT_TEST_OLD.dbf"), {'x'});
    const auto before = snapshot();
    HookedAlter desc(Statement.get());
    EXPECT_EQ(alter(&desc, "ALTER TABLE t DROP id"), UTFAILURE);
    EXPECT_EQ(dbaseErrorCount(), 1U);
    EXPECT_EQ(dbaseLastMessage(), DBASEMSG_FILE_MOVE);
    EXPECT_EQ(snapshot(), before);
}

// The old table had no .inf file and the rebuilt one has one (the added
// column's default): a file of that name appearing meanwhile stops the
// move, and the old table goes back under its name.
TEST_F(DbaseAlterTableTest, TheRebuiltTablesMoveRefusedPutsTheOldTableBack) {
    const auto before = snapshot();
    HookedAlter desc(Statement.get());
    desc.BeforeRename = [&] { dbaseWriteWholeFile(Dir.file("plain.inf"), {'x'}); };
    EXPECT_EQ(alter(&desc, "ALTER TABLE plain ADD x CHAR(3) DEFAULT 'a'"), UTFAILURE);
    EXPECT_EQ(dbaseErrorCount(), 1U);
    EXPECT_EQ(dbaseLastMessage(), DBASEMSG_FILE_MOVE);
    auto after = snapshot();
    EXPECT_EQ(after.erase("plain.inf"), 1U);
    EXPECT_EQ(after, before);
}

// After success only the table's own files are there, under its name, and
// the cursor of the connection reads the rebuilt table, not the old one it
// had open before.
TEST_F(DbaseAlterTableTest, SuccessLeavesTheTablesFilesOnlyAndTheConnectionSeesTheNewFields) {
    HookedAlter desc(Statement.get());
    EXPECT_EQ(alter(&desc, "ALTER TABLE t ADD (x CHAR(3) DEFAULT 'a')"), UTSUCCESS);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : snapshot())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"ixname.ndx", "plain.dbf", "plain2.dbf", "t.dbf", "t.inf"}));
    DbaseFileCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->getNumFields(), 3);
    EXPECT_EQ(column(cursor, 1), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(cursor->getIndexCount(), 1);
}

// A prepared DROP executed again finds its column gone: it must not drop
// whichever column now has the old one's place.
TEST_F(DbaseAlterTableTest, ADropExecutedAgainChecksTheTableAsItIsNow) {
    HookedAlter desc(Statement.get());
    ASSERT_EQ(alter(&desc, "ALTER TABLE plain2 DROP id"), UTSUCCESS);
    const auto before = snapshot();
    UtErrorKeeper::clearAll();
    EXPECT_EQ(desc.execute(), UTFAILURE);
    EXPECT_EQ(dbaseErrorCount(), 1U);
    EXPECT_EQ(dbaseLastMessage(), 3903);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
