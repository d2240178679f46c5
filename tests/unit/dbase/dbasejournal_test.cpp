// DbaseJournal: a commit caught half way (its journal written, part of its
// pages in the table) is undone when the table opens, bytes and length;
// a torn or damaged journal is thrown away without touching the table; a
// journal names no file outside the table's directory; and a journal of a
// writer that still holds the file lock is left alone until it lets go.
#include "dbasefile.h"
#include "dbasejournal.h"

#include "dbasemsg.h"
#include "dbasetestfiles.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Files = std::map<std::string, std::vector<U8>>;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string lastErrorText()
{
    UtError* error = UtErrorKeeper::getErrorList()->getLast();
    return error ? error->getText() : "";
}

Files snapshot(const DbaseTestDir& dir, const std::vector<std::string>& names)
{
    Files files;
    for (const std::string& name : names)
        if (exists(dir.file(name)))
            files[name] = dbaseReadWholeFile(dir.file(name));
    return files;
}

void restore(const DbaseTestDir& dir, const Files& files)
{
    for (const auto& [name, bytes] : files)
        ASSERT_TRUE(dbaseWriteWholeFile(dir.file(name), bytes));
}

U32 crc(const U8* bytes, std::size_t length, U32 value = 0)
{
    value = ~value;
    for (std::size_t i = 0; i < length; ++i) {
        value ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            value = value & 1 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    }
    return ~value;
}

// One table of 2,000 records, and the state a commit that rewrites every
// record and then appends records leaves when it is caught just after its
// first stage reached the table: the journal and the partly changed table.
class DbaseJournalTest : public ::testing::Test {
protected:
    static constexpr U32 RECORDS = 2000;
    static constexpr U16 WIDTH = 200;

    void SetUp() override
    {
        UtErrorKeeper::clearAll();
        DbaseTableDefinition definition{0x03, 0, {{"NAME", 'C', WIDTH}}};
        ASSERT_EQ(DbaseTableFile::create(Dir.file("t.dbf").c_str(), definition), UTSUCCESS)
            << lastErrorText();
        DbaseTableFile table;
        ASSERT_EQ(table.open(Dir.file("t.dbf").c_str(), false), UTSUCCESS) << lastErrorText();
        std::vector<U8> record(table.getRecordLength(), 'a');
        record[0] = ' ';
        for (U32 n = 0; n < RECORDS; ++n) {
            U32 recno = 0;
            ASSERT_EQ(table.appendRecord(record.data(), &recno), UTSUCCESS);
        }
        table.close();
        Original = snapshot(Dir, {"t.dbf"});
        catchHalfWay(&table);
    }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    void catchHalfWay(DbaseTableFile* table)
    {
        ASSERT_EQ(table->open(Dir.file("t.dbf").c_str(), false), UTSUCCESS);
        ASSERT_EQ(table->beginCommit(), UTSUCCESS) << lastErrorText();
        std::vector<U8> record(table->getRecordLength(), 'b');
        record[0] = ' ';
        for (U32 recno = 1; recno <= RECORDS; ++recno)
            ASSERT_EQ(table->writeRecord(recno, record.data()), UTSUCCESS);
        for (U32 n = 0; n < 200000 && !exists(Dir.file("t.dbj")); ++n) {
            U32 recno = 0;
            ASSERT_EQ(table->appendRecord(record.data(), &recno), UTSUCCESS);
        }
        ASSERT_TRUE(exists(Dir.file("t.dbj"))) << "no stage reached the table";
        HalfWay = snapshot(Dir, {"t.dbf", "t.dbj"});
        ASSERT_EQ(table->endCommit(), UTSUCCESS) << lastErrorText();
        EXPECT_FALSE(exists(Dir.file("t.dbj")));
        EXPECT_GT(table->getRecordCount(), RECORDS);
        table->close();
    }

    DbaseTestDir Dir;
    Files Original;
    Files HalfWay;
};

TEST_F(DbaseJournalTest, AKilledCommitIsUndoneWhenTheTableOpens)
{
    DbaseTestDir killed;
    restore(killed, HalfWay);
    ASSERT_NE(HalfWay["t.dbf"], Original["t.dbf"]) << "the stage left the table as it was";
    ASSERT_GT(HalfWay["t.dbf"].size(), Original["t.dbf"].size());
    DbaseTableFile table;
    ASSERT_EQ(table.open(killed.file("t.dbf").c_str(), true), UTSUCCESS) << lastErrorText();
    EXPECT_EQ(table.getRecordCount(), RECORDS);
    EXPECT_FALSE(exists(killed.file("t.dbj")));
    EXPECT_TRUE(dbaseReadWholeFile(killed.file("t.dbf")) == Original["t.dbf"])
        << "bytes or length differ from the table before the commit";
}

// A journal killed while it was written is from a commit whose pages had
// not reached the table: whatever is left of it, the table stays as it is.
TEST_F(DbaseJournalTest, ATornOrDamagedJournalLeavesTheTableAsItIs)
{
    const std::vector<U8>& journal = HalfWay["t.dbj"];
    const std::size_t header = 12 + 10 + 5 + 4;
    ASSERT_GT(journal.size(), header + 64);
    struct Case {
        const char* Name;
        std::size_t Cut;
        S64 Flipped;  // a byte changed, -1 none
    };
    const Case cases[] = {
        {"inside the magic", 4, -1},
        {"inside the file list", 20, -1},
        {"before the header's checksum", header - 1, -1},
        {"header alone", header, -1},
        {"inside the first record", header + 40, -1},
        {"last byte missing", journal.size() - 1, -1},
        {"a length in the header", journal.size(), 14},
        {"a byte of a before-image", journal.size(), S64(header + 14 + 7)},
    };
    for (const Case& c : cases) {
        DbaseTestDir killed;
        std::vector<U8> torn(journal.begin(), journal.begin() + c.Cut);
        if (c.Flipped >= 0)
            torn[c.Flipped] ^= 0x55;
        Files files = Original;
        // The table as the killed commit found it, with one record's byte
        // changed: a before-image written back would show.
        files["t.dbf"][Original["t.dbf"].size() - 2] = 'z';
        files["t.dbj"] = torn;
        restore(killed, files);
        bool rolledBack = true;
        EXPECT_EQ(DbaseJournal::rollBack(killed.file("t.dbf").c_str(), true, &rolledBack),
                  UTSUCCESS)
            << c.Name << ": " << lastErrorText();
        EXPECT_FALSE(exists(killed.file("t.dbj"))) << c.Name;
        // The journal holds one record, the before-images of the whole
        // table: none of the cases leaves it whole.
        EXPECT_TRUE(dbaseReadWholeFile(killed.file("t.dbf")) == files["t.dbf"]) << c.Name;
        EXPECT_EQ(rolledBack, c.Cut >= header && c.Flipped != 14) << c.Name;
        UtErrorKeeper::clearAll();
    }
}

// A journal that would have a rollback write outside the table's directory
// is refused and kept, and the file it names is not touched.
TEST_F(DbaseJournalTest, AJournalNamingAFileOutsideTheDirectoryIsRefused)
{
    DbaseTestDir killed;
    restore(killed, Original);
    const std::string name = "../" + std::string(std::strrchr(Dir.path().c_str(), '/') + 1) + "/t.dbf";
    // Magic, one file of length 0 and its name.
    const std::string header = std::string("DBJOURN1") + std::string("\x01\0\0\0", 4) +
                               std::string(8, '\0') + char(name.size()) + '\0' + name;
    std::vector<U8> journal(header.begin(), header.end());
    const U32 sum = crc(journal.data(), journal.size());
    for (int k = 0; k < 4; ++k)
        journal.push_back(U8(sum >> (8 * k)));
    ASSERT_TRUE(dbaseWriteWholeFile(killed.file("t.dbj"), journal));
    const std::vector<U8> other = dbaseReadWholeFile(Dir.file("t.dbf"));

    DbaseTableFile table;
    EXPECT_EQ(table.open(killed.file("t.dbf").c_str(), false), UTFAILURE);
    ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->at(0)->getNumber(), DBASEMSG_JOURNAL_FOREIGN_FILE);
    EXPECT_TRUE(exists(killed.file("t.dbj")));
    EXPECT_TRUE(dbaseReadWholeFile(Dir.file("t.dbf")) == other) << "the named file was cut";
}

// The journal of a writer that holds the file lock is its commit in
// progress: an open waits for the lock, and only then takes the journal
// for a dead writer's.
TEST_F(DbaseJournalTest, AnOpenWaitsForTheWriterThatHoldsTheLock)
{
    DbaseTestDir killed;
    restore(killed, {{"t.dbf", HalfWay["t.dbf"]}});
    DbaseTableFile writer;
    ASSERT_EQ(writer.open(killed.file("t.dbf").c_str(), false), UTSUCCESS);
    ASSERT_EQ(writer.lockFile(), UTSUCCESS);
    ASSERT_TRUE(dbaseWriteWholeFile(killed.file("t.dbj"), HalfWay["t.dbj"]));

    std::atomic<bool> opened{false};
    UtStatus status = UTFAILURE;
    std::thread reader([&] {
        DbaseTableFile table;
        status = table.open(killed.file("t.dbf").c_str(), true);
        opened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(opened.load());
    EXPECT_TRUE(exists(killed.file("t.dbj")));
    EXPECT_TRUE(dbaseReadWholeFile(killed.file("t.dbf")) == HalfWay["t.dbf"]);
    writer.unlockFile();
    reader.join();
    EXPECT_EQ(status, UTSUCCESS);
    EXPECT_FALSE(exists(killed.file("t.dbj")));
    EXPECT_TRUE(dbaseReadWholeFile(killed.file("t.dbf")) == Original["t.dbf"]);
}

}  // namespace
