#include "dbasemsg.h"
#include "dbasendx.h"
#include "dbasetestfiles.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// The failure left exactly one diagnostic, of message, naming the file and
// (when given) with the detail.
void expectFailure(U16 message, const std::string& path, const std::string& detail = {})
{
    UtErrorList* list = UtErrorKeeper::getErrorList();
    ASSERT_EQ(list->getCount(), 1u);
    EXPECT_EQ(list->at(0)->getNumber(), message) << list->at(0)->getText();
    std::string text = list->at(0)->getText();
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find(detail), std::string::npos) << text;
    UtErrorKeeper::clearAll();
}

std::string numericKey(double value)
{
    std::string key(8, '\0');
    std::memcpy(key.data(), &value, 8);
    return key;
}

double numericValue(const std::string& key)
{
    double value;
    std::memcpy(&value, key.data(), 8);
    return value;
}

std::string textKey(const std::string& text, U16 length)
{
    std::string key = text.substr(0, length);
    key.resize(length, ' ');
    return key;
}

const U8* bytesOf(const std::string& key) { return reinterpret_cast<const U8*>(key.data()); }

struct Entry {
    std::string Key;
    U32 Record;
};

// Orders entries as the index does: by key (character bytes or numbers),
// then by record.
struct EntryOrder {
    bool Numeric;
    int compare(const std::string& a, const std::string& b) const
    {
        if (!Numeric)
            return a.compare(b);
        double x = numericValue(a), y = numericValue(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    bool operator()(const Entry& a, const Entry& b) const
    {
        int order = compare(a.Key, b.Key);
        return order != 0 ? order < 0 : a.Record < b.Record;
    }
};
using Model = std::set<Entry, EntryOrder>;

std::vector<Entry> walkAll(DbaseNdxFile& index)
{
    std::vector<Entry> entries;
    DbaseNdxWalk walk;
    EXPECT_EQ(index.first(&walk), UTSUCCESS);
    while (!walk.isAtEnd()) {
        entries.push_back({std::string(reinterpret_cast<const char*>(walk.getKey()),
                                       index.getKeyLength()),
                           walk.getRecord()});
        if (index.next(&walk) != UTSUCCESS) {
            ADD_FAILURE() << "next failed";
            break;
        }
    }
    return entries;
}

// Reads an index file the way another program would, from the documented
// layout alone, checking what the layout promises: all leaves at one depth,
// each branch key the highest key under its child.
class RawNdxReader {
public:
    explicit RawNdxReader(const std::string& path, const EntryOrder& order)
        : Bytes(dbaseReadWholeFile(path)), Order(order)
    {
        KeyLength = dbaseGetU16(Bytes, 12);
        KeysPerNode = dbaseGetU16(Bytes, 14);
        EntryLength = dbaseGetU16(Bytes, 18);
    }

    std::vector<Entry> read()
    {
        std::vector<Entry> entries;
        LeafDepth = -1;
        visit(dbaseGetU32(Bytes, 0), 0, &entries);
        return entries;
    }

private:
    // Returns the highest key under block.
    std::string visit(U32 block, int depth, std::vector<Entry>* entries)
    {
        std::size_t node = std::size_t(block) * 512;
        EXPECT_LE(node + 512, Bytes.size());
        EXPECT_LT(depth, 32);
        if (node + 512 > Bytes.size() || depth >= 32)
            return {};
        U32 count = dbaseGetU32(Bytes, node);
        EXPECT_LE(count, KeysPerNode);
        auto entry = [&](U32 i) { return node + 4 + std::size_t(i) * EntryLength; };
        auto key = [&](U32 i) {
            return std::string(reinterpret_cast<const char*>(&Bytes[entry(i) + 8]), KeyLength);
        };
        if (dbaseGetU32(Bytes, entry(0)) == 0) {
            EXPECT_TRUE(LeafDepth < 0 || LeafDepth == depth) << "leaves at different depths";
            LeafDepth = depth;
            for (U32 i = 0; i < count; i++)
                entries->push_back({key(i), dbaseGetU32(Bytes, entry(i) + 4)});
            return count ? key(count - 1) : std::string();
        }
        std::string highest;
        for (U32 i = 0; i <= count; i++) {
            highest = visit(dbaseGetU32(Bytes, entry(i)), depth + 1, entries);
            if (i < count) {
                EXPECT_EQ(Order.compare(highest, key(i)), 0) << "branch key of block " << block;
            }
        }
        return highest;
    }

    std::vector<U8> Bytes;
    EntryOrder Order;
    U16 KeyLength;
    U16 KeysPerNode;
    U16 EntryLength;
    int LeafDepth = -1;
};

void expectEntries(const std::vector<Entry>& actual, const Model& model, const EntryOrder& order)
{
    ASSERT_EQ(actual.size(), model.size());
    auto expected = model.begin();
    for (std::size_t i = 0; i < actual.size(); i++, ++expected) {
        ASSERT_EQ(order.compare(actual[i].Key, expected->Key), 0) << "entry " << i;
        ASSERT_EQ(actual[i].Record, expected->Record) << "entry " << i;
    }
}

// --- Random changes against a model ---------------------------------------------

struct RandomCase {
    const char* Name;
    bool Numeric;
    U16 KeyLength;
    // Character keys are drawn from this alphabet (few letters: long runs
    // of equal keys that span leaves).
    const char* Alphabet;
};

class DbaseNdxRandomTest : public ::testing::TestWithParam<RandomCase> {
protected:
    std::string randomKey()
    {
        const RandomCase& c = GetParam();
        if (c.Numeric) {
            int value = std::uniform_int_distribution<int>(-300, 300)(Random);
            return numericKey(value == 0 && Random() % 2 ? -0.0 : double(value));
        }
        std::string text;
        std::size_t letters = std::strlen(c.Alphabet);
        for (int i = 0; i < std::min<int>(c.KeyLength, 3); i++)
            text += c.Alphabet[Random() % letters];
        return textKey(text, c.KeyLength);
    }

    void checkAgainst(DbaseNdxFile& index, const Model& model, const std::string& path)
    {
        EntryOrder order{GetParam().Numeric};
        expectEntries(walkAll(index), model, order);
        expectEntries(RawNdxReader(path, order).read(), model, order);
        for (int i = 0; i < 50; i++) {
            std::string key = randomKey();
            DbaseNdxWalk walk;
            ASSERT_EQ(index.seek(&walk, bytesOf(key)), UTSUCCESS);
            auto expected = model.lower_bound({key, 0});
            ASSERT_EQ(walk.isAtEnd(), expected == model.end());
            bool found;
            U32 record;
            ASSERT_EQ(index.find(bytesOf(key), &found, &record), UTSUCCESS);
            if (expected == model.end()) {
                EXPECT_FALSE(found);
                continue;
            }
            EXPECT_EQ(walk.getRecord(), expected->Record);
            EXPECT_EQ(found, order.compare(expected->Key, key) == 0);
            if (found) {
                EXPECT_EQ(record, expected->Record);
            }
        }
    }

    std::mt19937 Random{12345};
};

TEST_P(DbaseNdxRandomTest, TenThousandChangesKeepTheIndexEqualToTheModel)
{
    const RandomCase& c = GetParam();
    DbaseTestDir dir;
    std::string path = dir.file("random.ndx");
    ASSERT_EQ(DbaseNdxFile::create(path.c_str(), "key", c.Numeric, c.KeyLength, false), UTSUCCESS);
    DbaseNdxFile index;
    ASSERT_EQ(index.open(path.c_str(), false), UTSUCCESS);

    Model model(EntryOrder{c.Numeric});
    std::vector<Entry> live;
    U32 nextRecord = 1;
    for (int op = 1; op <= 10000; op++) {
        unsigned choice = live.empty() ? 0 : Random() % 4;
        if (choice <= 1) {
            Entry entry{randomKey(), nextRecord++};
            ASSERT_EQ(index.insert(bytesOf(entry.Key), entry.Record), UTSUCCESS);
            model.insert(entry);
            live.push_back(entry);
            continue;
        }
        std::size_t at = Random() % live.size();
        Entry old = live[at];
        ASSERT_EQ(index.remove(bytesOf(old.Key), old.Record), UTSUCCESS) << "op " << op;
        model.erase(old);
        if (choice == 2) {
            live[at] = live.back();
            live.pop_back();
        } else {
            // An update: the record keeps its number under a new key, so
            // runs of equal keys get records out of insertion order.
            live[at].Key = randomKey();
            ASSERT_EQ(index.insert(bytesOf(live[at].Key), old.Record), UTSUCCESS);
            model.insert(live[at]);
        }
        if (op % 1000 == 0) {
            ASSERT_NO_FATAL_FAILURE(checkAgainst(index, model, path)) << "op " << op;
        }
    }
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);

    index.close();
    ASSERT_EQ(index.open(path.c_str(), true), UTSUCCESS);
    ASSERT_NO_FATAL_FAILURE(checkAgainst(index, model, path));

    // Emptied, the index is still valid and takes entries again.
    ASSERT_EQ(index.open(path.c_str(), false), UTSUCCESS);
    for (const Entry& entry : live)
        ASSERT_EQ(index.remove(bytesOf(entry.Key), entry.Record), UTSUCCESS);
    model.clear();
    ASSERT_NO_FATAL_FAILURE(checkAgainst(index, model, path));
    Entry again{randomKey(), 1};
    ASSERT_EQ(index.insert(bytesOf(again.Key), again.Record), UTSUCCESS);
    model.insert(again);
    ASSERT_NO_FATAL_FAILURE(checkAgainst(index, model, path));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DbaseNdxRandomTest,
    ::testing::Values(RandomCase{"ShortCharacter", false, 2, "ABC"},
                      RandomCase{"LongCharacter", false, 100, "ABCDEFGHIJ"},
                      RandomCase{"Numeric", true, 8, ""}),
    [](const ::testing::TestParamInfo<RandomCase>& param) { return param.param.Name; });

// --- Walks across changes ---------------------------------------------------------

TEST(DbaseNdxWalkTest, AWalkGoesOnAfterItsLastEntryWhateverChangedBetweenSteps)
{
    DbaseTestDir dir;
    std::string path = dir.file("walk.ndx");
    ASSERT_EQ(DbaseNdxFile::create(path.c_str(), "name", false, 4, false), UTSUCCESS);
    DbaseNdxFile index;
    ASSERT_EQ(index.open(path.c_str(), false), UTSUCCESS);
    EntryOrder order{false};
    Model model(order);
    std::mt19937 random(7);
    auto randomKey = [&] { return textKey(std::to_string(random() % 1000), 4); };
    U32 nextRecord = 1;
    for (; nextRecord <= 2000; nextRecord++) {
        Entry entry{randomKey(), nextRecord};
        ASSERT_EQ(index.insert(bytesOf(entry.Key), entry.Record), UTSUCCESS);
        model.insert(entry);
    }

    DbaseNdxWalk walk;
    ASSERT_EQ(index.first(&walk), UTSUCCESS);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(index.next(&walk), UTSUCCESS);
    for (int step = 0; !walk.isAtEnd(); step++) {
        Entry last{std::string(reinterpret_cast<const char*>(walk.getKey()), 4), walk.getRecord()};
        ASSERT_EQ(model.count(last), 1u);
        // Between steps: new entries on both sides, removals of others, and
        // now and then of the very entry the walk stands on.
        for (int change = 0; change < 3; change++) {
            Entry entry{randomKey(), nextRecord++};
            ASSERT_EQ(index.insert(bytesOf(entry.Key), entry.Record), UTSUCCESS);
            model.insert(entry);
            auto victim = model.lower_bound({randomKey(), 0});
            if (victim != model.end() && !(victim->Key == last.Key && victim->Record == last.Record)) {
                ASSERT_EQ(index.remove(bytesOf(victim->Key), victim->Record), UTSUCCESS);
                model.erase(victim);
            }
        }
        if (step % 50 == 0) {
            ASSERT_EQ(index.remove(bytesOf(last.Key), last.Record), UTSUCCESS);
            model.erase(last);
        }
        ASSERT_EQ(index.next(&walk), UTSUCCESS);
        auto expected = model.upper_bound(last);
        ASSERT_EQ(walk.isAtEnd(), expected == model.end()) << "step " << step;
        if (expected == model.end())
            break;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(walk.getKey()), 4), expected->Key)
            << "step " << step;
        ASSERT_EQ(walk.getRecord(), expected->Record) << "step " << step;
    }
    expectEntries(walkAll(index), model, order);
}

// --- Files ------------------------------------------------------------------------

TEST(DbaseNdxFileTest, ANewIndexHasTheDocumentedHeaderAndLeaf)
{
    DbaseTestDir dir;
    std::string path = dir.file("new.ndx");
    ASSERT_EQ(DbaseNdxFile::create(path.c_str(), "UPPER(NAME)", false, 10, true), UTSUCCESS);
    DbaseNdxFile index;
    ASSERT_EQ(index.open(path.c_str(), false), UTSUCCESS);
    ASSERT_EQ(index.insert(bytesOf(textKey("BETA", 10)), 2), UTSUCCESS);
    ASSERT_EQ(index.insert(bytesOf(textKey("ALPHA", 10)), 7), UTSUCCESS);
    EXPECT_STREQ(index.getExpression(), "UPPER(NAME)");
    EXPECT_TRUE(index.isUnique());
    EXPECT_FALSE(index.isNumeric());

    std::vector<U8> bytes = dbaseReadWholeFile(path);
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(dbaseGetU32(bytes, 0), 1u);   // root
    EXPECT_EQ(dbaseGetU32(bytes, 4), 2u);   // blocks
    EXPECT_EQ(dbaseGetU16(bytes, 12), 10);  // key length
    EXPECT_EQ(dbaseGetU16(bytes, 14), 25);  // keys per node: 504 / 20
    EXPECT_EQ(dbaseGetU16(bytes, 16), 0);   // character
    EXPECT_EQ(dbaseGetU16(bytes, 18), 20);  // entry: the key rounded to 12, + 8
    EXPECT_EQ(bytes[23], 1);                // unique
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24])), "UPPER(NAME)");
    EXPECT_EQ(dbaseGetU32(bytes, 512), 2u);
    EXPECT_EQ(dbaseGetU32(bytes, 516), 0u);  // leaf: no child
    EXPECT_EQ(dbaseGetU32(bytes, 520), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[524]), 10), "ALPHA     ");
    EXPECT_EQ(dbaseGetU32(bytes, 540), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[544]), 10), "BETA      ");

    ASSERT_EQ(DbaseNdxFile::create(path.c_str(), "x", false, 10, false), UTFAILURE);
    UtErrorKeeper::clearAll();
    std::string numeric = dir.file("numeric.ndx");
    ASSERT_EQ(DbaseNdxFile::create(numeric.c_str(), "price", true, 0, false), UTSUCCESS);
    bytes = dbaseReadWholeFile(numeric);
    EXPECT_EQ(dbaseGetU16(bytes, 12), 8);
    EXPECT_EQ(dbaseGetU16(bytes, 16), 1);
    EXPECT_EQ(dbaseGetU16(bytes, 18), 16);
}

TEST(DbaseNdxFileTest, AUniqueIndexRefusesAKeyItHolds)
{
    DbaseTestDir dir;
    std::string path = dir.file("unique.ndx");
    ASSERT_EQ(DbaseNdxFile::create(path.c_str(), "id", true, 8, true), UTSUCCESS);
    DbaseNdxFile index;
    ASSERT_EQ(index.open(path.c_str(), false), UTSUCCESS);
    ASSERT_EQ(index.insert(bytesOf(numericKey(0.0)), 1), UTSUCCESS);
    ASSERT_EQ(index.insert(bytesOf(numericKey(-0.0)), 2), UTFAILURE);
    expectFailure(DBASEMSG_DUPLICATE_KEY, path);
    ASSERT_EQ(index.insert(bytesOf(numericKey(1.0)), 2), UTSUCCESS);
    EXPECT_EQ(walkAll(index).size(), 2u);
}

TEST(DbaseNdxFileTest, ChangesFailOnAReadOnlyIndexAndForAMissingEntry)
{
    DbaseTestDir dir;
    std::string path = dir.file("ro.ndx");
    ASSERT_EQ(DbaseNdxFile::create(path.c_str(), "c", false, 3, false), UTSUCCESS);
    DbaseNdxFile index;
    ASSERT_EQ(index.open(path.c_str(), false), UTSUCCESS);
    ASSERT_EQ(index.insert(bytesOf(textKey("abc", 3)), 1), UTSUCCESS);
    ASSERT_EQ(index.remove(bytesOf(textKey("abc", 3)), 2), UTFAILURE);
    expectFailure(DBASEMSG_BAD_INDEX_NODE, path, "record 2");
    ASSERT_EQ(index.open(path.c_str(), true), UTSUCCESS);
    ASSERT_EQ(index.insert(bytesOf(textKey("abd", 3)), 2), UTFAILURE);
    expectFailure(DBASEMSG_READ_ONLY, path);
    EXPECT_EQ(walkAll(index).size(), 1u);
}

// A two-level index laid out by hand, as another program writes one: key
// length 3, leaves in blocks 1 and 2, the root in block 3 with one key (the
// highest of block 1) and the last child pointer alone.
std::vector<U8> twoLevelImage()
{
    std::vector<U8> bytes(4 * 512, 0);
    auto putU32 = [&](std::size_t at, U32 value) {
        for (int i = 0; i < 4; i++)
            bytes[at + i] = U8(value >> (8 * i));
    };
    auto putEntry = [&](U32 block, U32 slot, U32 child, U32 record, const char* key) {
        std::size_t at = block * 512 + 4 + slot * 12;
        putU32(at, child);
        putU32(at + 4, record);
        std::memcpy(&bytes[at + 8], key, std::strlen(key));
    };
    putU32(0, 3);
    putU32(4, 4);
    bytes[12] = 3;   // key length
    bytes[14] = 42;  // keys per node
    bytes[18] = 12;  // entry length
    std::memcpy(&bytes[24], "code", 4);
    putU32(512, 2);
    putEntry(1, 0, 0, 1, "AAA");
    putEntry(1, 1, 0, 2, "BBB");
    putU32(1024, 3);
    putEntry(2, 0, 0, 3, "CCC");
    putEntry(2, 1, 0, 5, "DDD");
    putEntry(2, 2, 0, 4, "DDD");
    putU32(1536, 1);
    putEntry(3, 0, 1, 0, "BBB");
    putEntry(3, 1, 2, 0, "");
    return bytes;
}

TEST(DbaseNdxFileTest, AnIndexWrittenElsewhereReadsAndChangesCorrectly)
{
    DbaseTestDir dir;
    std::string path = dir.file("CODE.NDX");
    ASSERT_TRUE(dbaseWriteWholeFile(path, twoLevelImage()));
    DbaseNdxFile index;
    ASSERT_EQ(index.open(path.c_str(), false), UTSUCCESS);
    EXPECT_STREQ(index.getExpression(), "code");
    EXPECT_EQ(index.getKeyLength(), 3);
    EXPECT_FALSE(index.isUnique());

    std::vector<Entry> entries = walkAll(index);
    ASSERT_EQ(entries.size(), 5u);
    const char* keys[] = {"AAA", "BBB", "CCC", "DDD", "DDD"};
    U32 records[] = {1, 2, 3, 5, 4};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(entries[i].Key, keys[i]);
        EXPECT_EQ(entries[i].Record, records[i]);
    }
    DbaseNdxWalk walk;
    ASSERT_EQ(index.seek(&walk, bytesOf("BBC")), UTSUCCESS);
    EXPECT_EQ(walk.getRecord(), 3u);
    ASSERT_EQ(index.seek(&walk, bytesOf("ZZZ")), UTSUCCESS);
    EXPECT_TRUE(walk.isAtEnd());
    bool found;
    U32 record;
    ASSERT_EQ(index.find(bytesOf("DDD"), &found, &record), UTSUCCESS);
    EXPECT_TRUE(found);
    EXPECT_EQ(record, 5u);

    // Equal keys out of record order are still found, and the root's key
    // follows the highest key of its child.
    ASSERT_EQ(index.remove(bytesOf("DDD"), 4), UTSUCCESS);
    ASSERT_EQ(index.insert(bytesOf("BBA"), 6), UTSUCCESS);
    ASSERT_EQ(index.remove(bytesOf("BBB"), 2), UTSUCCESS);
    std::vector<U8> bytes = dbaseReadWholeFile(path);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[1536 + 12]), 3), "BBA");
    entries = walkAll(index);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].Key, "BBA");
    EXPECT_EQ(entries[1].Record, 6u);
    EXPECT_EQ(entries[3].Record, 5u);
}

// --- Cycles ---------------------------------------------------------------------

struct CycleCase {
    const char* Name;
    // Blocks added after the image's four, then U32 values written over it.
    U32 ExtraBlocks;
    std::vector<std::pair<std::size_t, U32>> Writes;
    // The entries delivered before the walk fails, and the block it names.
    std::vector<U32> Records;
    const char* Detail;
};

class DbaseNdxCycleTest : public ::testing::TestWithParam<CycleCase> {};

// Every step of the walk is a first or next: none may deliver an entry it
// delivered before, and the walk fails on meeting the node again.
TEST_P(DbaseNdxCycleTest, AWalkFailsAtTheFirstNodeItMeetsAgain)
{
    const CycleCase& c = GetParam();
    DbaseTestDir dir;
    std::string path = dir.file("cycle.ndx");
    std::vector<U8> bytes = twoLevelImage();
    bytes.resize(bytes.size() + c.ExtraBlocks * 512, 0);
    for (auto [offset, value] : c.Writes)
        for (int i = 0; i < 4; i++)
            bytes[offset + i] = U8(value >> (8 * i));
    ASSERT_TRUE(dbaseWriteWholeFile(path, bytes));
    DbaseNdxFile index;
    ASSERT_EQ(index.open(path.c_str(), false), UTSUCCESS);

    std::vector<U32> records;
    std::set<std::pair<std::string, U32>> delivered;
    DbaseNdxWalk walk;
    UtStatus status = index.first(&walk);
    while (status == UTSUCCESS && !walk.isAtEnd() && records.size() < 100) {
        std::string key(reinterpret_cast<const char*>(walk.getKey()), index.getKeyLength());
        EXPECT_TRUE(delivered.insert({key, walk.getRecord()}).second)
            << key << " " << walk.getRecord() << " delivered twice";
        records.push_back(walk.getRecord());
        status = index.next(&walk);
    }
    ASSERT_EQ(status, UTFAILURE);
    EXPECT_EQ(records, c.Records);
    expectFailure(DBASEMSG_BAD_INDEX_NODE, path, c.Detail);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DbaseNdxCycleTest,
    ::testing::Values(
        // The root's last child is its first leaf again.
        CycleCase{"LeafTwiceUnderOneBranch", 0, {{1536 + 16, 1}}, {1, 2}, "block 1"},
        // The second leaf made a branch whose only child is the root.
        CycleCase{"BranchBackToTheRoot", 0, {{1024, 0}, {1024 + 4, 3}}, {1, 2}, "block 3"},
        // A new root (block 4) over the old one twice: the second visit of
        // the subtree meets its first leaf again.
        CycleCase{"SubtreeTwice",
                  1,
                  {{0, 4}, {2048, 1}, {2048 + 4, 3}, {2048 + 8 + 4, 0x00444444}, {2048 + 16, 3}},
                  {1, 2, 3, 5, 4},
                  "block 1"},
        // Leaves of equal keys only, the second leading back to the first
        // through a branch below the root: ordering alone cannot tell.
        CycleCase{"EqualKeysRoundAgain",
                  1,
                  {{512 + 4 + 12 + 8, 0x00414141},
                   {1536 + 16, 4},
                   {2048, 0},
                   {2048 + 4, 1}},
                  {1, 2},
                  "block 1"}),
    [](const ::testing::TestParamInfo<CycleCase>& param) { return param.param.Name; });

// Changes through a cyclic index fail rather than go round.
TEST(DbaseNdxCycleChangeTest, ChangesInACyclicIndexFail)
{
    DbaseTestDir dir;
    std::string path = dir.file("cycle.ndx");
    std::vector<U8> bytes = twoLevelImage();
    // Block 2 leads back to the root.
    bytes[1024] = 0;
    bytes[1024 + 4] = 3;
    ASSERT_TRUE(dbaseWriteWholeFile(path, bytes));
    DbaseNdxFile index;
    ASSERT_EQ(index.open(path.c_str(), false), UTSUCCESS);
    EXPECT_EQ(index.insert(bytesOf("ZZZ"), 9), UTFAILURE);
    expectFailure(DBASEMSG_BAD_INDEX_NODE, path, "block 3");
    EXPECT_EQ(index.remove(bytesOf("ZZZ"), 9), UTFAILURE);
    expectFailure(DBASEMSG_BAD_INDEX_NODE, path, "block 3");
    EXPECT_EQ(dbaseReadWholeFile(path), bytes);
}

// --- A header behind the file's end --------------------------------------------------

// Another writer extended the file without raising the header's node count
// (here even past the root): every node inside the file reads, and inserts
// put new nodes at the file's end, never over the nodes the count leaves
// out, then put the count right. Three keys a node, so that the first insert
// splits; the unique index checks its key before placing the entry.
TEST(DbaseNdxFileTest, AHeaderCountBehindTheFileReadsAndTakesInserts)
{
    for (bool unique : {false, true}) {
        SCOPED_TRACE(unique);
        DbaseTestDir dir;
        std::string path = dir.file("lag.ndx");
        std::vector<U8> bytes = twoLevelImage();
        bytes[4] = 2;
        bytes[14] = 3;
        bytes[23] = unique ? 1 : 0;
        ASSERT_TRUE(dbaseWriteWholeFile(path, bytes));
        DbaseNdxFile index;
        ASSERT_EQ(index.open(path.c_str(), false), UTSUCCESS);
        EXPECT_EQ(walkAll(index).size(), 5u);

        // The new keys all follow the image's, in the order inserted.
        std::vector<Entry> expected = walkAll(index);
        for (U32 k = 0; k < 12; k++) {
            std::string key = textKey(std::string(1, char('E' + k)) + "KEY", 3);
            ASSERT_EQ(index.insert(bytesOf(key), 10 + k), UTSUCCESS) << key;
            expected.push_back({key, 10 + k});
        }
        std::vector<Entry> entries = walkAll(index);
        std::vector<Entry> raw = RawNdxReader(path, EntryOrder{false}).read();
        ASSERT_EQ(entries.size(), expected.size());
        ASSERT_EQ(raw.size(), expected.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].Key, expected[i].Key);
            EXPECT_EQ(entries[i].Record, expected[i].Record);
            EXPECT_EQ(raw[i].Key, expected[i].Key);
            EXPECT_EQ(raw[i].Record, expected[i].Record);
        }
        std::vector<U8> after = dbaseReadWholeFile(path);
        EXPECT_EQ(dbaseGetU32(after, 4), after.size() / 512);
        // The first leaf, which no new key reaches, is untouched.
        EXPECT_EQ(std::memcmp(&after[512], &bytes[512], 512), 0);
    }
}

struct DamageCase {
    const char* Name;
    // U32 values written over the image.
    std::vector<std::pair<std::size_t, U32>> Writes;
    U16 Message;
    const char* Detail;
    bool FailsAtOpen;
};

class DbaseNdxDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DbaseNdxDamageTest, ADamagedIndexFailsNamingTheFileAndTheFault)
{
    const DamageCase& c = GetParam();
    DbaseTestDir dir;
    std::string path = dir.file("bad.ndx");
    std::vector<U8> bytes = twoLevelImage();
    for (auto [offset, value] : c.Writes)
        for (int i = 0; i < 4; i++)
            bytes[offset + i] = U8(value >> (8 * i));
    ASSERT_TRUE(dbaseWriteWholeFile(path, bytes));

    DbaseNdxFile index;
    UtStatus status = index.open(path.c_str(), false);
    if (!c.FailsAtOpen) {
        ASSERT_EQ(status, UTSUCCESS);
        DbaseNdxWalk walk;
        status = index.first(&walk);
        while (status == UTSUCCESS && !walk.isAtEnd())
            status = index.next(&walk);
    }
    ASSERT_EQ(status, UTFAILURE);
    expectFailure(c.Message, path, c.Detail);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DbaseNdxDamageTest,
    ::testing::Values(
        DamageCase{"KeyLengthZero", {{12, 42 << 16}}, DBASEMSG_BAD_INDEX_FILE, "key length", true},
        DamageCase{"KeyLengthTooLong", {{12, 101 | 42 << 16}}, DBASEMSG_BAD_INDEX_FILE,
                   "key length", true},
        DamageCase{"EntryShorterThanKey", {{16, 8 << 16}}, DBASEMSG_BAD_INDEX_FILE,
                   "entry length", true},
        DamageCase{"RootBeyondFile", {{0, 99}}, DBASEMSG_BAD_INDEX_FILE, "root", true},
        DamageCase{"CountTooLarge", {{1536, 43}}, DBASEMSG_BAD_INDEX_NODE, "block 3", false},
        DamageCase{"ChildPastFile", {{1536 + 16, 9}}, DBASEMSG_BAD_INDEX_NODE, "block 3", false},
        DamageCase{"ChildIsItself", {{1536 + 4, 3}}, DBASEMSG_BAD_INDEX_NODE, "block 3", false},
        // Block 2 made a branch whose only child is the root.
        DamageCase{"Cycle", {{1024, 0}, {1024 + 4, 3}}, DBASEMSG_BAD_INDEX_NODE, "block", false},
        DamageCase{"LeafWithAChild", {{512 + 16, 2}}, DBASEMSG_BAD_INDEX_NODE, "block 1", false}),
    [](const ::testing::TestParamInfo<DamageCase>& param) { return param.param.Name; });

}  // namespace
