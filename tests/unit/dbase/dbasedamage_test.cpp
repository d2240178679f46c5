// Damaged files never crash the driver: a seeded random walk over copies of
// valid tables (with their memo, index and .inf files) whose bytes are
// flipped, cut, extended or pointed elsewhere. Every copy either fails to
// open with one diagnostic naming its file, and is then left untouched, or
// opens, and then every record, field, memo chunk and index entry can be
// read and a change tried, each call succeeding or failing with a
// diagnostic, every walk ending. A table that opens read only stays byte
// for byte as it was.
#include "baseenv.h"
#include "dbaseconn.h"
#include "dbasecurs.h"
#include "dbasefile.h"
#include "dbaseinf.h"
#include "dbasendx.h"
#include "dbasetestfiles.h"
#include "flatrang.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Files = std::map<std::string, std::vector<U8>>;
using Row = std::vector<std::pair<U16, std::string>>;

// No walk over files of a few kilobytes takes this many steps; one that
// does is going round in a circle.
constexpr U32 MAX_STEPS = 100000;
// Memo values are read in chunks this long, so that values span several.
constexpr U32 CHUNK = 1000;

// A table to damage: its definition, an optional NDX index over one field,
// and the rows that fill it (and that inserts and updates write again).
struct Fixture {
    const char* Name;
    U8 Version;
    std::vector<DbaseFieldDefinition> Fields;
    const char* IndexExpression;  // null: no index
    bool NumericIndex;
    std::vector<Row> Rows;
};

std::string memoText(std::size_t length) {
    std::string text;
    for (std::size_t k = 0; text.size() < length; ++k)
        text += "memo line " + std::to_string(k) + "\n";
    text.resize(length);
    return text;
}

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        {"dbase3", 0x83, {{"NAME", 'C', 10}, {"QTY", 'N', 5}, {"NOTE", 'M', 10}}, "NAME", false,
         {{{0, "alice"}, {1, "1"}, {2, "short"}},
          {{0, "bob"}, {1, "2"}, {2, memoText(1300)}},
          {{0, "carol"}, {1, "-3"}},
          {{0, "dave"}, {1, "44"}, {2, memoText(20)}},
          {{0, "erin"}, {1, "5"}, {2, memoText(600)}}}},
        {"dbase4", 0x8B,
         {{"NAME", 'C', 8}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1},
          {"NOTE", 'M', 10}},
         "AMOUNT", true,
         {{{0, "ann"}, {1, "12.5"}, {2, "2024-02-29"}, {3, "1"}, {4, memoText(700)}},
          {{0, "ben"}, {1, "-1"}, {2, "1999-12-31"}, {3, "0"}, {4, "x"}},
          {{0, "cat"}, {1, "300"}, {3, "1"}, {4, memoText(1100)}},
          {{0, "dan"}, {1, "7.25"}, {2, "2001-01-01"}}}},
        {"foxpro", 0xF5, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, nullptr, false,
         {{{0, "one"}, {1, memoText(150)}},
          {{0, "two"}, {1, "tiny"}},
          {{0, "three"}, {1, memoText(900)}},
          {{0, "four"}}}},
        {"vfp", 0x30,
         {{"ID", 'I', 4},
          {"NOTE", 'C', 6, 0, true},
          {"CODE", 'V', 6},
          {"RAW", 'Q', 5},
          {"TEXT", 'M', 4, 0, true},
          {"WHEN", 'T', 8}},
         nullptr, false,
         {{{0, "1"}, {1, "a"}, {2, "ab"}, {3, "xy"}, {4, memoText(300)}, {5, "2024-01-02 03:04:05"}},
          {{0, "2"}, {2, "abcdef"}, {3, "12345"}, {4, "m"}},
          {{0, "-3"}, {1, "abcdef"}, {4, memoText(2000)}},
          {{0, "4"}, {1, ""}, {2, ""}}}},
        {"dbase7", 0x8C, {{"LONGER_FIELD_NAME", 'C', 12}, {"ID", 'I', 4}, {"NOTE", 'M', 10}},
         nullptr, false,
         {{{0, "first"}, {1, "10"}, {2, memoText(520)}},
          {{0, "second"}, {1, "-20"}, {2, "b"}},
          {{0, "third"}, {1, "30"}, {2, memoText(40)}}}},
    };
    return all;
}

Files readFiles(const std::string& directory) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::vector<U8>& bytes = files[entry.path().filename().string()];
        bytes.resize(std::filesystem::file_size(entry.path()));
        std::FILE* file = std::fopen(entry.path().c_str(), "rb");
        EXPECT_NE(file, nullptr) << entry.path();
        if (!file)
            continue;
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size()) << entry.path();
        std::fclose(file);
    }
    return files;
}

void writeFiles(const DbaseTestDir& dir, const Files& files) {
    for (const auto& [name, bytes] : files)
        ASSERT_TRUE(dbaseWriteWholeFile(dir.file(name), bytes));
}

// A diagnostic-free failure, or more than one diagnostic for one failure,
// is a fault of its own.
void expectOneDiagnostic(const char* call) {
    const U32 count = dbaseErrorCount();
    EXPECT_EQ(count, 1U) << call << " failed with " << count << " diagnostics"
                         << (count ? std::string(": ") + UtErrorKeeper::getErrorList()->getLast()->getText()
                                   : "");
}

// Runs one call on the cursor: it either succeeds or fails with a diagnostic.
bool call(const char* name, UtStatus status) {
    if (status != UTSUCCESS) {
        expectOneDiagnostic(name);
    }
    UtErrorKeeper::clearAll();
    return status == UTSUCCESS;
}

// The case being run, for the watchdog's message.
char RunningCase[128];

void onWatchdog(int) {
    const char prefix[] = "\nno progress in damage case ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, RunningCase, std::strlen(RunningCase));
    (void)!write(2, "\n", 1);
    _exit(3);
}

class DbaseDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        UtErrorKeeper::clearAll();
        Env = std::make_unique<BaseEnv>();
        std::signal(SIGALRM, onWatchdog);
    }
    void TearDown() override {
        alarm(0);
        UtErrorKeeper::clearAll();
    }

    DbaseConnection* connect(const DbaseTestDir& dir, bool readOnly) {
        auto* connection = new DbaseConnection(Env.get());
        EXPECT_EQ(connection->connectInit(), UTSUCCESS);
        if (readOnly) {
            BaseAttrValue mode;
            mode.Number = SQL_MODE_READ_ONLY;
            EXPECT_EQ(connection->setConnectOption(SQL_ATTR_ACCESS_MODE, mode), UTSUCCESS);
        }
        connection->setCurrentCatalog(dir.path().c_str());
        return connection;
    }

    // The fixture's files as the driver writes them.
    Files build(const Fixture& fixture) {
        DbaseTestDir dir;
        DbaseTableDefinition definition;
        definition.Version = fixture.Version;
        definition.LanguageDriver = 0x03;
        definition.Fields = fixture.Fields;
        const std::string table = std::string(fixture.Name) + ".dbf";
        EXPECT_EQ(DbaseTableFile::create(dir.file(table).c_str(), definition), UTSUCCESS);
        if (fixture.IndexExpression) {
            const std::string index = std::string(fixture.Name) + ".ndx";
            EXPECT_EQ(DbaseNdxFile::create(dir.file(index).c_str(), fixture.IndexExpression,
                                           fixture.NumericIndex, 10, false),
                      UTSUCCESS);
            EXPECT_EQ(DbaseInfFile::write(dir.file(std::string(fixture.Name) + ".inf").c_str(),
                                          DbaseInfContents{{{index, false}}, {}}),
                      UTSUCCESS);
        }
        std::unique_ptr<DbaseConnection> connection(connect(dir, false));
        std::unique_ptr<FlatCursor> cursor(dbaseOpenCursor(connection.get(), fixture.Name));
        EXPECT_NE(cursor, nullptr);
        if (!cursor)
            return {};
        // Enough records for several index nodes and read-ahead blocks, with
        // a deleted record and a replaced memo (a freed run for dBASE IV).
        for (int round = 0; round < 12; ++round)
            for (const Row& row : fixture.Rows)
                EXPECT_TRUE(change(cursor.get(), row, true));
        unsigned int eof = 0;
        EXPECT_EQ(cursor->getNewFirstRecord(&eof, nullptr), UTSUCCESS);
        EXPECT_TRUE(change(cursor.get(), fixture.Rows.back(), false));
        EXPECT_EQ(cursor->getNextRecord(&eof), UTSUCCESS);
        EXPECT_EQ(cursor->deleteCurrentRecord(), UTSUCCESS);
        cursor.reset();
        connection.reset();
        EXPECT_EQ(dbaseErrorCount(), 0U);
        return readFiles(dir.path());
    }

    // Inserts row, or writes it over the current record.
    static bool change(FlatCursor* cursor, const Row& row, bool insert) {
        if (!call(insert ? "prepareForInsert" : "prepareForUpdate",
                  insert ? cursor->prepareForInsert() : cursor->prepareForUpdate()))
            return false;
        for (const auto& [field, text] : row) {
            FlatDataValue value;
            dbaseSetText(&value, text);
            if (!call("updateField", cursor->updateField(field, &value))) {
                cursor->abortRecordModification();
                return false;
            }
        }
        return call(insert ? "insertRecord" : "updateRecord",
                    insert ? cursor->insertRecord() : cursor->updateRecord());
    }

    // Reads a field of the current record, a long value chunk by chunk.
    static void readField(FlatCursor* cursor, U16 field) {
        FlatDataValue value;
        value.recommendReturnLength(CHUNK);
        value.firstChunk();
        for (U32 chunks = 0;; ++chunks) {
            ASSERT_LT(chunks, MAX_STEPS) << "the chunks of field " << field << " never end";
            if (!call("getFieldData", cursor->getFieldData(field, &value)) ||
                value.getBytesRemaining() == 0)
                return;
            value.nextChunk();
        }
    }

    // Reads every field of every record of the cursor's order or of range.
    static void readAll(FlatCursor* cursor, FlatIndexRange* range) {
        unsigned int eof = 0;
        if (!call("getNewFirstRecord", cursor->getNewFirstRecord(&eof, range)))
            return;
        for (U32 steps = 0; !eof; ++steps) {
            ASSERT_LT(steps, MAX_STEPS) << "the walk never ends";
            for (U16 field = 0; field < cursor->getNumFields(); ++field)
                readField(cursor, field);
            readField(cursor, ROWID_FIELD_NUM);
            if (!call("getNextRecord", cursor->getNextRecord(&eof)))
                return;
        }
    }

    static void walkIndexes(FlatCursor* cursor, U32 rowid) {
        for (U16 number = 0; number < cursor->getIndexCount(); ++number) {
            FlatIndexRangeDesc ranges;
            ASSERT_EQ(ranges.allocateSingleIndexRange(cursor->getIndex(number)), UTSUCCESS);
            readAll(cursor, ranges.getIndexRange(0));
        }
        FlatIndexRangeDesc ranges;
        ASSERT_EQ(ranges.allocateSingleIndexRange(cursor->getRowidIndex()), UTSUCCESS);
        auto* entry = new FlatIndexBoundsEntry();
        entry->getLower()->setOperator(FlatOp::EQ);
        entry->getLower()->setLimitFlag(true);
        const F64 key = rowid;
        ASSERT_EQ(entry->getLower()->setNativeKey(&key, sizeof key), UTSUCCESS);
        ASSERT_EQ(ranges.getIndexRange(0)->addBounds(entry), UTSUCCESS);
        readAll(cursor, ranges.getIndexRange(0));
    }

    // Everything a user of an open table may do to it.
    static void exercise(FlatCursor* cursor, const Fixture& fixture, std::mt19937& random) {
        readAll(cursor, nullptr);
        walkIndexes(cursor, random() % 80);
        const Row& row = fixture.Rows[random() % fixture.Rows.size()];
        change(cursor, row, true);
        unsigned int eof = 0;
        if (call("getNewFirstRecord", cursor->getNewFirstRecord(&eof, nullptr)) && !eof) {
            change(cursor, row, false);
            if (call("getNextRecord", cursor->getNextRecord(&eof)) && !eof)
                call("deleteCurrentRecord", cursor->deleteCurrentRecord());
        }
        readAll(cursor, nullptr);
        walkIndexes(cursor, random() % 80);
        // A record handle of any number, as a stale handle would be.
        const U32 handle = random() % 80;
        U16 rowStatus = 0;
        if (call("getRandomRecord", cursor->getRandomRecord(&handle, &rowStatus)) && rowStatus == 0)
            for (U16 field = 0; field < cursor->getNumFields(); ++field)
                readField(cursor, field);
    }

    // Opens the table in dir and uses it as far as it opens.
    void useTable(const DbaseTestDir& dir, const Fixture& fixture, bool readOnlyConnection,
                  std::mt19937& random) {
        const Files before = readFiles(dir.path());
        std::unique_ptr<DbaseConnection> connection(connect(dir, readOnlyConnection));
        UtErrorKeeper::clearAll();
        FlatCursor* opened = dbaseOpenCursor(connection.get(), fixture.Name);
        if (!opened) {
            expectOneDiagnostic("openCursor");
            UtErrorList* list = UtErrorKeeper::getErrorList();
            if (list && list->getLast()) {
                EXPECT_NE(std::strstr(list->getLast()->getText(), dir.path().c_str()), nullptr)
                    << "the diagnostic names no file: " << list->getLast()->getText();
            }
            UtErrorKeeper::clearAll();
            connection.reset();
            EXPECT_TRUE(readFiles(dir.path()) == before) << "a table that failed to open was written";
            return;
        }
        std::unique_ptr<FlatCursor> cursor(opened);
        const bool readOnly = readOnlyConnection || cursor->isReadOnly();
        exercise(cursor.get(), fixture, random);
        cursor.reset();
        connection.reset();
        UtErrorKeeper::clearAll();
        if (readOnly) {
            EXPECT_TRUE(readFiles(dir.path()) == before) << "a read-only table was written";
            return;
        }
        // What the changes left behind opens and reads as well.
        connection.reset(connect(dir, true));
        opened = dbaseOpenCursor(connection.get(), fixture.Name);
        if (!opened) {
            expectOneDiagnostic("openCursor after changes");
            UtErrorKeeper::clearAll();
            return;
        }
        cursor.reset(opened);
        readAll(cursor.get(), nullptr);
        walkIndexes(cursor.get(), random() % 80);
    }

    std::unique_ptr<BaseEnv> Env;
};

// --- Damage ------------------------------------------------------------------------------

U32 below(std::mt19937& random, U64 limit) { return limit ? U32(random() % limit) : 0; }

void putLe(std::vector<U8>& bytes, std::size_t at, U32 value, int width) {
    for (int k = 0; k < width && at + k < bytes.size(); ++k)
        bytes[at + k] = U8(value >> (8 * k));
}

// A value near the real one, or anything at all.
U32 nearOrWild(std::mt19937& random, U32 real) {
    switch (random() % 4) {
    case 0:
        return real + 1 + below(random, 3);
    case 1:
        return real > 0 ? real - 1 - below(random, real > 3 ? 3 : real) : 0;
    case 2:
        return below(random, 2 * U64(real) + 2);
    default:
        return U32(random());
    }
}

// Byte ranges of a file worth damaging apart: the header and what follows
// it (field descriptors and records; memo blocks; index nodes).
struct Region {
    std::size_t Begin;
    std::size_t End;
};

std::vector<Region> regionsOf(const std::string& name, const std::vector<U8>& bytes) {
    const std::size_t size = bytes.size();
    auto clip = [size](std::size_t at) { return at < size ? at : size; };
    if (name.ends_with(".dbf")) {
        const std::size_t header = bytes.size() >= 10 ? dbaseGetU16(bytes, 8) : size;
        return {{0, clip(32)}, {clip(32), clip(header)}, {clip(header), size}};
    }
    if (name.ends_with(".inf"))
        return {{0, size}};
    return {{0, clip(512)}, {clip(512), size}};
}

void flipBytes(std::vector<U8>& bytes, const Region& region, std::mt19937& random) {
    if (region.End <= region.Begin)
        return;
    for (U32 count = 1 + below(random, 4); count; --count) {
        const std::size_t at = region.Begin + below(random, region.End - region.Begin);
        bytes[at] = random() % 2 ? U8(bytes[at] ^ (1U << (random() % 8))) : U8(random());
    }
}

// Points the memo field of a random record at another block.
void repointMemo(std::vector<U8>& table, const DbaseTableFile& layout, std::mt19937& random) {
    std::vector<const DbaseField*> memos;
    for (const DbaseField& field : layout.getFields())
        if (field.Type == 'M')
            memos.push_back(&field);
    if (memos.empty() || !layout.getRecordCount())
        return;
    const DbaseField& field = *memos[random() % memos.size()];
    const std::size_t at = layout.getHeaderLength() +
                           std::size_t(below(random, layout.getRecordCount())) *
                               layout.getRecordLength() +
                           field.Offset;
    const U32 block = random() % 3 ? below(random, 40) : U32(random());
    if (field.isBinaryMemoPointer()) {
        putLe(table, at, block, 4);
        return;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%10u", block % 1000000000U);
    for (std::size_t k = 0; k < 10 && at + k < table.size(); ++k)
        table[at + k] = U8(digits[k]);
}

// Sets a number the index file's header or one of its nodes holds: the
// root, the node count, the key layout, a node's entry count or a child.
void damageIndexNumbers(std::vector<U8>& bytes, std::mt19937& random) {
    if (bytes.size() < 512)
        return;
    const U32 nodes = U32(bytes.size() / 512);
    switch (random() % 4) {
    case 0:
        putLe(bytes, random() % 2 ? 0 : 4, random() % 2 ? below(random, nodes + 2) : U32(random()), 4);
        break;
    case 1: {
        static const std::size_t layout[] = {12, 14, 16, 18};
        putLe(bytes, layout[random() % 4], random() % 2 ? below(random, 600) : U32(random()), 2);
        break;
    }
    case 2:
        putLe(bytes, 512 * (1 + below(random, nodes - 1)), below(random, 80), 4);
        break;
    default: {
        // A child (or record) of an entry of some node, often the root or an
        // ancestor, so that the tree goes round in a circle.
        const U16 entryLength = dbaseGetU16(bytes, 18);
        const std::size_t node = 512 * (1 + below(random, nodes - 1));
        const std::size_t entry = node + 4 + below(random, 8) * (entryLength ? entryLength : 20);
        putLe(bytes, entry + (random() % 4 ? 0 : 4),
              random() % 2 ? dbaseGetU32(bytes, 0) : below(random, nodes + 2), 4);
        break;
    }
    }
}

// Sets a number of the memo file's header: the next free block, the block
// size (both places dBASE IV and FoxPro keep it) or the free chain.
void damageMemoNumbers(std::vector<U8>& bytes, std::mt19937& random) {
    static const std::pair<std::size_t, int> fields[] = {{0, 4}, {4, 4}, {6, 2}, {20, 2}, {24, 4}};
    const auto& [at, width] = fields[random() % 5];
    const U32 value = random() % 2 ? below(random, 2 * bytes.size() / 64 + 2) : U32(random());
    if (at == 6 && random() % 2) {  // FoxPro's block size is big-endian
        putLe(bytes, at, U32(value >> 8 | (value & 0xFF) << 8), 2);
        return;
    }
    putLe(bytes, at, value, width);
}

// One random change to one of the files.
void damage(Files& files, const std::string& tableName, const DbaseTableFile& layout,
            std::mt19937& random) {
    auto pick = files.begin();
    std::advance(pick, below(random, files.size()));
    // The table is the file most worth damaging: half of the changes go to it.
    if (random() % 2)
        pick = files.find(tableName);
    const std::string& name = pick->first;
    std::vector<U8>& bytes = pick->second;
    switch (random() % 8) {
    case 0:
    case 1: {
        const std::vector<Region> regions = regionsOf(name, bytes);
        flipBytes(bytes, regions[random() % regions.size()], random);
        return;
    }
    case 2:
        bytes.resize(below(random, bytes.size()));
        return;
    case 3:
        for (U32 count = 1 + below(random, 1500); count; --count)
            bytes.push_back(random() % 4 ? U8(random()) : U8(0));
        return;
    default:
        break;
    }
    if (name.ends_with(".ndx")) {
        damageIndexNumbers(bytes, random);
        return;
    }
    if (name.ends_with(".dbt") || name.ends_with(".fpt")) {
        damageMemoNumbers(bytes, random);
        return;
    }
    if (name != tableName)
        return;
    switch (random() % 4) {
    case 0:
        putLe(bytes, 4, nearOrWild(random, layout.getRecordCount()), 4);
        break;
    case 1:
        random() % 2 ? putLe(bytes, 8, nearOrWild(random, layout.getHeaderLength()), 2)
                     : putLe(bytes, 10, nearOrWild(random, layout.getRecordLength()), 2);
        break;
    case 2:
        // The language driver: another code page, or one the system lacks.
        putLe(bytes, 29, U32(random()), 1);
        break;
    default:
        repointMemo(bytes, layout, random);
        break;
    }
}

constexpr U32 CASES_PER_FIXTURE = 400;

TEST_F(DbaseDamageTest, RandomlyDamagedCopiesOpenCleanlyOrFailWithOneDiagnostic) {
    for (std::size_t number = 0; number < fixtures().size(); ++number) {
        const Fixture& fixture = fixtures()[number];
        const Files pristine = build(fixture);
        ASSERT_FALSE(pristine.empty()) << fixture.Name;
        const std::string tableName = std::string(fixture.Name) + ".dbf";
        DbaseTableFile layout;
        {
            DbaseTestDir dir;
            writeFiles(dir, pristine);
            ASSERT_EQ(layout.open(dir.file(tableName).c_str(), true), UTSUCCESS);
        }
        for (U32 seed = 0; seed < CASES_PER_FIXTURE; ++seed) {
            std::snprintf(RunningCase, sizeof RunningCase, "%s seed %u", fixture.Name, seed);
            SCOPED_TRACE(RunningCase);
            std::mt19937 random(U32(number * 100000 + seed));
            Files damaged = pristine;
            for (U32 changes = 1 + below(random, 3); changes; --changes)
                damage(damaged, tableName, layout, random);
            DbaseTestDir dir;
            writeFiles(dir, damaged);
            alarm(20);
            useTable(dir, fixture, random() % 5 == 0, random);
            alarm(0);
            if (HasFatalFailure() || HasFailure())
                return;
        }
    }
}

// --- Faults the walk found ------------------------------------------------------------

class DbaseDamagedFileTest : public DbaseDamageTest {
protected:
    const Fixture& fixture(const char* name) {
        for (const Fixture& candidate : fixtures())
            if (std::strcmp(candidate.Name, name) == 0)
                return candidate;
        ADD_FAILURE() << name;
        return fixtures()[0];
    }
    // Opens the fixture's table in dir (writable).
    std::unique_ptr<FlatCursor> open(const Fixture& table) {
        Connection.reset(connect(Dir, false));
        std::unique_ptr<FlatCursor> cursor(dbaseOpenCursor(Connection.get(), table.Name));
        EXPECT_NE(cursor, nullptr);
        return cursor;
    }
    void TearDown() override {
        Connection.reset();
        DbaseDamageTest::TearDown();
    }
    // The values of field in the table's order, or along its first index.
    static std::vector<std::string> values(FlatCursor* cursor, U16 field, bool indexed) {
        FlatIndexRangeDesc ranges;
        if (indexed) {
            EXPECT_EQ(ranges.allocateSingleIndexRange(cursor->getIndex(0)), UTSUCCESS);
        }
        std::vector<std::string> values;
        unsigned int eof = 0;
        for (UtStatus status = cursor->getNewFirstRecord(&eof, indexed ? ranges.getIndexRange(0)
                                                                       : nullptr);
             status == UTSUCCESS && !eof && values.size() < MAX_STEPS;
             status = cursor->getNextRecord(&eof)) {
            FlatDataValue value;
            EXPECT_EQ(cursor->getFieldData(field, &value), UTSUCCESS);
            values.emplace_back(static_cast<const char*>(value.getValueBuffer()),
                                value.getValueLength());
        }
        return values;
    }

    DbaseTestDir Dir;
    std::unique_ptr<DbaseConnection> Connection;
};

// A memo file whose header puts the next free block far beyond the file's
// end: a new value goes at the file's end, not gigabytes out.
TEST_F(DbaseDamagedFileTest, ANextFreeMemoBlockBeyondTheFileEndAppendsAtTheEnd) {
    for (const char* name : {"dbase3", "dbase4", "foxpro", "dbase7"}) {
        SCOPED_TRACE(name);
        const Fixture& table = fixture(name);
        Files files = build(table);
        for (auto& [file, bytes] : files)
            if (file.ends_with(".dbt") || file.ends_with(".fpt")) {
                // 0x7FFFFF00 in either byte order: far out for any block size.
                bytes[0] = bytes[3] = 0x7F;
                bytes[1] = bytes[2] = 0xFF;
            }
        std::filesystem::remove_all(Dir.path());
        std::filesystem::create_directory(Dir.path());
        writeFiles(Dir, files);
        std::unique_ptr<FlatCursor> cursor = open(table);
        ASSERT_NE(cursor, nullptr);
        const Row& row = table.Rows.front();
        EXPECT_TRUE(change(cursor.get(), row, true));
        cursor.reset();
        Connection.reset();
        for (const auto& [file, bytes] : files)
            EXPECT_LT(std::filesystem::file_size(Dir.file(file)), bytes.size() + 4096) << file;
    }
}

// An index whose header's node count lies beyond the file's end, or behind
// it: new nodes go at the file's end, neither far outside the file nor over
// live nodes.
TEST_F(DbaseDamagedFileTest, NewIndexNodesGoAtTheFileEndWhateverTheHeaderSays) {
    const Fixture& table = fixture("dbase3");
    const Files pristine = build(table);
    const U32 fileNodes = U32(pristine.at("dbase3.ndx").size() / DBASE_NDX_BLOCK);
    const U32 root = dbaseGetU32(pristine.at("dbase3.ndx"), 0);
    for (const U32 nodeCount : {0x7FFFFFU, root + 1, fileNodes - 1}) {
        SCOPED_TRACE(nodeCount);
        Files files = pristine;
        putLe(files["dbase3.ndx"], 4, nodeCount, 4);
        std::filesystem::remove_all(Dir.path());
        std::filesystem::create_directory(Dir.path());
        writeFiles(Dir, files);
        std::unique_ptr<FlatCursor> cursor = open(table);
        ASSERT_NE(cursor, nullptr);
        std::vector<std::string> expected = values(cursor.get(), 0, false);
        // Enough keys to split leaves and the root.
        for (int k = 0; k < 60; ++k) {
            const std::string name = "n" + std::to_string(100 + k);
            ASSERT_TRUE(change(cursor.get(), {{0, name}}, true));
            expected.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(values(cursor.get(), 0, true), expected);
        cursor.reset();
        Connection.reset();
        EXPECT_LT(std::filesystem::file_size(Dir.file("dbase3.ndx")),
                  pristine.at("dbase3.ndx").size() + 64 * DBASE_NDX_BLOCK);
    }
}

// Structures that go round in a circle end: a memo free chain whose two
// runs lead to each other, and an index whose leaf leads back to the root.
TEST_F(DbaseDamagedFileTest, CircularFreeChainsAndIndexesEnd) {
    const Fixture& memoTable = fixture("dbase4");
    Files files = build(memoTable);
    std::vector<U8>& memo = files["dbase4.dbt"];
    const U32 blocks = U32(memo.size() / 512);
    putLe(memo, 24, blocks - 2, 4);
    for (const U32 run : {blocks - 2, blocks - 1}) {
        putLe(memo, std::size_t(run) * 512, run == blocks - 2 ? blocks - 1 : blocks - 2, 4);
        putLe(memo, std::size_t(run) * 512 + 4, 1, 4);
    }
    const Fixture& indexTable = fixture("dbase3");
    const Files indexFiles = build(indexTable);
    files.insert(indexFiles.begin(), indexFiles.end());
    std::vector<U8>& index = files["dbase3.ndx"];
    const U32 root = dbaseGetU32(index, 0);
    const std::size_t leaf = std::size_t(root == 1 ? 2 : 1) * DBASE_NDX_BLOCK;
    const U16 entries = dbaseGetU16(index, leaf);
    for (U16 slot = 0; slot <= entries; ++slot)
        putLe(index, leaf + 4 + std::size_t(slot) * dbaseGetU16(index, 18), root, 4);
    writeFiles(Dir, files);

    alarm(20);
    std::snprintf(RunningCase, sizeof RunningCase, "circular structures");
    for (const Fixture* table : {&memoTable, &indexTable}) {
        SCOPED_TRACE(table->Name);
        std::unique_ptr<FlatCursor> cursor = open(*table);
        ASSERT_NE(cursor, nullptr);
        Row row = table->Rows.front();
        row.back().second = memoText(1300);  // three blocks: more than any run of the chain
        change(cursor.get(), row, true);
        readAll(cursor.get(), nullptr);
        walkIndexes(cursor.get(), 1);
    }
    // The circular index fails its walk rather than ending it as if complete.
    std::unique_ptr<FlatCursor> cursor = open(indexTable);
    ASSERT_NE(cursor, nullptr);
    FlatIndexRangeDesc ranges;
    ASSERT_EQ(ranges.allocateSingleIndexRange(cursor->getIndex(0)), UTSUCCESS);
    unsigned int eof = 0;
    UtStatus status = cursor->getNewFirstRecord(&eof, ranges.getIndexRange(0));
    for (U32 steps = 0; status == UTSUCCESS && !eof && steps < MAX_STEPS; ++steps)
        status = cursor->getNextRecord(&eof);
    EXPECT_EQ(status, UTFAILURE);
    alarm(0);
    EXPECT_LT(std::filesystem::file_size(Dir.file("dbase4.dbt")), memo.size() + 4 * 512);
}

// A language driver byte for a code page the system cannot convert fails
// the open naming the table, not only the code page.
TEST_F(DbaseDamagedFileTest, AnUnconvertibleCodePageOfATableNamesTheTable) {
    ASSERT_TRUE(DbaseImageBuilder(0x03)
                    .languageDriver(0x98)  // Mac Greek, which iconv may lack
                    .field("NAME", 'C', 4)
                    .record("abcd")
                    .writeTo(Dir.file("greek.dbf")));
    Connection.reset(connect(Dir, false));
    UtErrorKeeper::clearAll();
    if (std::unique_ptr<FlatCursor> cursor{dbaseOpenCursor(Connection.get(), "greek")})
        GTEST_SKIP() << "this system converts Mac Greek";
    UtErrorList* list = UtErrorKeeper::getErrorList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getCount(), 1U);
    EXPECT_NE(std::strstr(list->getLast()->getText(), Dir.file("greek.dbf").c_str()), nullptr)
        << list->getLast()->getText();
    EXPECT_NE(std::strstr(list->getLast()->getText(), "MAC-GREEK"), nullptr)
        << list->getLast()->getText();
}

}  // namespace
