// Randomized differential tests of UtSort: random record layouts, byte and
// user keys and budgets small enough for several spill and merge passes,
// checked against std::stable_sort; and the grouping protocol with DISTINCT
// aggregates, checked against groups computed directly.
#include "utsort.h"

#include "util_test_support.h"
#include "utresourcestring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using Record = std::vector<U8>;

// The user compare of a test sort: every user key of one sort has the same
// length. Mode 0 orders the bytes descending; mode 1 compares the low four
// bits of each byte ascending, so that different bytes may compare equal.
struct UserOrder {
    U32 Length = 1;
    int Mode = 0;
};

// Mode 0 swaps the operands: for a = 5 and b = 9 it gets x = 9 and y = 5 and returns 1, so the
// larger byte comes first. In mode 1 the bytes 0x13 and 0x23 both give 3 and compare equal.
int compareUser(const UserOrder& order, const U8* a, const U8* b)
{
    for (U32 i = 0; i < order.Length; i++) {
        int x = order.Mode ? a[i] & 15 : b[i];
        int y = order.Mode ? b[i] & 15 : a[i];
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Adapts compareUser to the sort's callback. The callback is given no length, so it comes from the
// UserOrder in context, which must outlive the sort's use of it. The pointers are taken as the
// start of the key, not of the record.
short userCompare(void* context, const void* a, const void* b)
{
    return short(compareUser(*static_cast<UserOrder*>(context), static_cast<const U8*>(a),
                             static_cast<const U8*>(b)));
}

struct TestKey {
    U16 Kind;
    U32 Offset;
    U32 Length;
};

// Both kinds of key give -1, 0 or 1. A user key is compared over the length in UserOrder, so its
// own Length has to agree with that. A byte key of length 0 compares equal for any two records.
int compareKey(const TestKey& key, const UserOrder& user, const U8* a, const U8* b)
{
    if (key.Kind == UTSORT_KEY_USER)
        return compareUser(user, a + key.Offset, b + key.Offset);
    int result = std::memcmp(a + key.Offset, b + key.Offset, key.Length);
    return result < 0 ? -1 : result > 0;
}

// The first key that differs decides. With no keys all records tie, and a stable sort then leaves
// them in input order.
int compareKeys(const std::vector<TestKey>& keys, const UserOrder& user, const U8* a, const U8* b)
{
    for (const TestKey& key : keys)
        if (int result = compareKey(key, user, a, b))
            return result;
    return 0;
}

// The model of the sort's difference index. With two keys it is 0 when the first differs, 1 when
// only the second does, and 2, the number of keys, when both are equal.
U16 firstDifference(const std::vector<TestKey>& keys, const UserOrder& user, const U8* a, const U8* b)
{
    U16 i = 0;
    while (i < keys.size() && compareKey(keys[i], user, a, b) == 0)
        i++;
    return i;
}

// Budgets from "two records at a time" to "all in memory". Budgets of a few
// records merge two runs at a time, record by record, so they get few records.
U64 randomBudget(std::mt19937& random, U32 recordLength, std::size_t records)
{
    switch (random() % 5) {
    case 0:
        // Half of these rounds set the budget to 0, which the sort has to accept and still work
        // with.
        if (records < 150)
            return random() % 2 ? 0 : recordLength * 3;
        [[fallthrough]];
    case 1:
        return recordLength * 40;
    case 2:
        return recordLength * 200;
    case 3:
        return recordLength * 2000;
    default:
        return UT_SORT_MEMORY_BUDGET;
    }
}

// Seven lengths in ten lie between 4 and 63 bytes. The others cover records too short for most
// keys, records of several hundred bytes, and now and then the longest one permitted.
U32 randomRecordLength(std::mt19937& random)
{
    switch (random() % 10) {
    case 0:
        return 1 + random() % 3;
    case 1:
        return 300 + random() % 700;
    case 2:
        return random() % 4 ? 3000 + random() % 3000 : UT_SORT_MAX_RECORD_LENGTH;
    default:
        return 4 + random() % 60;
    }
}

TestKey randomKey(std::mt19937& random, U32 recordLength, U32 userLength)
{
    // The last possible offset is recordLength - userLength, so the key ends within the record.
    // userLength must not exceed recordLength, or the unsigned subtraction would wrap.
    if (userLength && random() % 3 == 0)
        return TestKey{UTSORT_KEY_USER, U32(random() % (recordLength - userLength + 1)), userLength};
    // The offset may equal the record length, which leaves no room and gives an empty key at the
    // very end. Most lengths are at most 11 bytes, cut to the room that is left.
    U32 offset = U32(random() % (recordLength + 1));
    U32 room = recordLength - offset;
    U32 length = random() % 8 ? std::min<U32>(room, random() % 12) : U32(random() % (room + 1));
    return TestKey{UTSORT_KEY_BYTES, offset, length};
}

// Each round feeds the same records to a UtSort and to a vector, sorts the vector with
// std::stable_sort under the same keys, and compares the two byte for byte. Equal records must
// therefore come out in input order. Length, budget, compare and keys are set before the first
// slot is requested.
TEST(UtSortStress, MatchesStableSortWithDifferenceIndices)
{
    UtErrorKeeper::clearAll();
    ScopedTmpDir dir;
    std::mt19937 random(20240611);
    for (int round = 0; round < 120; round++) {
        U32 length = randomRecordLength(random);
        U32 records = length > 2000 ? random() % 30 : random() % 10 ? random() % 500 : 1500 + random() % 1500;
        U64 budget = randomBudget(random, length, records);
        // Budgets above a few merge blocks merge more than two runs at once.
        if (round % 40 == 7) {
            // Rounds 7, 47 and 87 replace the length, count and budget drawn above with at least
            // 30000 records of 8 to 23 bytes and a budget from 200 KiB to just under 500 KiB.
            length = 8 + random() % 16;
            records = 30000 + random() % 20000;
            budget = (U64(200) << 10) + random() % (U64(300) << 10);
        }
        // Drawn after the length is final, because user keys may not be longer than the record.
        // Being declared before the sort, it also outlives it, as the sort calls back with its
        // address.
        UserOrder user{1 + U32(random() % std::min<U32>(length, 6)), int(random() % 2)};
        // Few byte values give many ties, which stability must order.
        U32 alphabet = random() % 2 ? 2 + random() % 4 : 256;
        std::vector<TestKey> keys(random() % 5);
        for (TestKey& key : keys)
            key = randomKey(random, length, user.Length);
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << records << " records of " << length
                                          << " bytes, budget " << budget << ", " << keys.size() << " keys");

        // The record length may come through the constructor or, after a 0 there, through
        // setRecordLength; both ways are tried.
        UtSort sort(random() % 2 ? length : 0);
        if (!sort.getRecordLength()) {
            ASSERT_EQ(sort.setRecordLength(length), UTSUCCESS);
        }
        ASSERT_EQ(sort.setMemoryBudget(budget), UTSUCCESS);
        ASSERT_EQ(sort.userCompareKey(userCompare, &user), UTSUCCESS);
        for (const TestKey& key : keys)
            ASSERT_EQ(sort.addKey(key.Kind, key.Offset, key.Length), UTSUCCESS);

        std::vector<Record> input(records, Record(length));
        for (Record& record : input) {
            for (U8& byte : record)
                byte = U8(random() % alphabet);
            // The slot is filled after the call that hands it out, so the sort can rely on its
            // contents only from the next call on.
            U8* slot;
            ASSERT_EQ(sort.nextSlot(&slot), UTSUCCESS);
            std::memcpy(slot, record.data(), length);
        }
        std::vector<Record> expected = input;
        std::stable_sort(expected.begin(), expected.end(), [&](const Record& a, const Record& b) {
            return compareKeys(keys, user, a.data(), b.data()) < 0;
        });

        // Keys changed after the input change only the difference index.
        std::vector<TestKey> diffKeys = keys;
        if (random() % 3 == 0 && !diffKeys.empty()) {
            ASSERT_EQ(sort.deleteKey(), UTSUCCESS);
            diffKeys.pop_back();
        }
        // Independent of the deletion above, so a round may drop the last key, add one, exchange
        // it or leave the keys alone. The order of the records must stay that of the keys in force
        // during input.
        if (random() % 3 == 0) {
            diffKeys.push_back(randomKey(random, length, user.Length));
            ASSERT_EQ(sort.addKey(diffKeys.back().Kind, diffKeys.back().Offset, diffKeys.back().Length),
                      UTSUCCESS);
        }

        bool withCompare = random() % 2;
        // Runs one step past the last record: that call must succeed and deliver null.
        for (U32 i = 0; i <= records; i++) {
            const U8* record;
            U16 diff = 0;
            ASSERT_EQ(withCompare ? sort.getSortedWithCompare(&record, &diff) : sort.getSorted(&record),
                      UTSUCCESS);
            if (i == records) {
                ASSERT_EQ(record, nullptr);
                break;
            }
            ASSERT_NE(record, nullptr) << "at " << i;
            ASSERT_EQ(0, std::memcmp(record, expected[i].data(), length)) << "at " << i;
            if (withCompare) {
                // The first record has no predecessor and reports 0. Later ones are compared with
                // the record before them under the keys as they stand now.
                U16 want = i ? firstDifference(diffKeys, user, expected[i - 1].data(), record) : 0;
                ASSERT_EQ(diff, want) << "at " << i;
            }
        }
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
    }
}

// The grouping step by step as the group-by node drives the sort. A record
// holds the GROUP BY bytes at 0, then one slot per aggregate. The plain
// aggregates add up their slot's first byte on the first pass; a DISTINCT
// aggregate collects the values of its slot, each value once per group.
struct Aggregate {
    bool Distinct;
    U32 Offset;
    U32 Length;
};

struct GroupLayout {
    U32 GroupLength;  // 0: one group of every record
    bool ByValue;     // the GROUP BY bytes go through the user compare
    std::vector<Aggregate> Aggs;
    U32 RecordLength;
};

struct GroupResult {
    Record GroupClass;  // the GROUP BY bytes as the group's compare sees them
    U32 Rows = 0;
    std::vector<U64> Sums;
    // A multiset and not a set, so that a value which the grouping collects twice in one group
    // makes the results differ.
    std::vector<std::multiset<Record>> DistinctValues;
    bool operator==(const GroupResult&) const = default;
};

// Lets GoogleTest print a group when a comparison fails; it shows how many distinct values there
// are, not the values.
std::ostream& operator<<(std::ostream& out, const GroupResult& r)
{
    out << "{group";
    for (U8 byte : r.GroupClass)
        out << ' ' << int(byte);
    out << ": " << r.Rows << " rows, distinct";
    for (const auto& values : r.DistinctValues)
        out << ' ' << values.size();
    return out << '}';
}

// Members of a by-value group may differ in the high four bits, and the sort and the model may
// meet another member first. Masking turns 0x13 and 0x23 both into 3, so the results can be
// compared. The mask matches mode 1 of UserOrder, which by-value layouts depend on.
Record groupClass(const GroupLayout& layout, const U8* record)
{
    Record bytes(record, record + layout.GroupLength);
    if (layout.ByValue)
        for (U8& byte : bytes)
            byte &= 15;
    return bytes;
}

GroupResult emptyResult(const GroupLayout& layout)
{
    GroupResult result;
    // Both vectors have an entry for every aggregate, used or not, so that expected and actual
    // groups have the same shape for ==.
    result.Sums.assign(layout.Aggs.size(), 0);
    result.DistinctValues.resize(layout.Aggs.size());
    return result;
}

// What the grouping must give, computed without the sort.
std::vector<GroupResult> expectedGroups(const GroupLayout& layout, const std::vector<Record>& rows,
                                        const UserOrder& user)
{
    // Orders groups as the sort does: by unsigned bytes, or through the user compare, under which
    // different keys can share one map entry. Walking the map then gives the groups in the order
    // of delivery. A group length of 0 makes every key empty and so yields a single group.
    auto before = [&](const Record& a, const Record& b) {
        if (!layout.ByValue)
            return a < b;
        return compareUser(user, a.data(), b.data()) < 0;
    };
    std::map<Record, GroupResult, decltype(before)> groups(before);
    std::map<Record, std::vector<std::set<Record>>, decltype(before)> distinct(before);
    for (const Record& row : rows) {
        Record key(row.begin(), row.begin() + layout.GroupLength);
        auto [entry, added] = groups.try_emplace(key, emptyResult(layout));
        GroupResult& group = entry->second;
        group.GroupClass = groupClass(layout, row.data());
        group.Rows++;
        auto& sets = distinct[key];
        // Has an effect for the first row of a group only; later rows find the size already set.
        sets.resize(layout.Aggs.size());
        for (std::size_t i = 0; i < layout.Aggs.size(); i++) {
            const Aggregate& agg = layout.Aggs[i];
            if (!agg.Distinct)
                group.Sums[i] += row[agg.Offset];
            else
                sets[i].insert(Record(row.begin() + agg.Offset, row.begin() + agg.Offset + agg.Length));
        }
    }
    std::vector<GroupResult> results;
    for (auto& [key, group] : groups) {
        // The sets have removed repeated values by now, so each value enters the multiset once.
        for (std::size_t i = 0; i < layout.Aggs.size(); i++)
            group.DistinctValues[i].insert(distinct[key][i].begin(), distinct[key][i].end());
        results.push_back(group);
    }
    return results;
}

// A sum of a hash of every record of a pass: each later pass must see
// exactly the records of the first.
U64 recordHash(const U8* record, U32 length)
{
    U64 hash = 1469598103934665603ull;
    for (U32 i = 0; i < length; i++)
        hash = (hash ^ record[i]) * 1099511628211ull;
    return hash;
}

// The key of the first DISTINCT aggregate at or after start; 65535 when none.
U16 addNextAgg(UtSort& sort, const GroupLayout& layout, U16 start)
{
    // The sort holds at most one aggregate key, placed after the group key, so a caller that
    // changes aggregates deletes the old key first. The result 65535 is no index and must not be
    // used as one.
    for (U16 i = start; i < layout.Aggs.size(); i++)
        if (layout.Aggs[i].Distinct) {
            EXPECT_EQ(sort.addKey(UTSORT_KEY_BYTES, layout.Aggs[i].Offset, layout.Aggs[i].Length), UTSUCCESS);
            return i;
        }
    return 65535;
}

// Runs the grouping over rows as the group-by node does: the sort is laid
// out, the first DISTINCT aggregate's key added, the rows added, and the
// groups formed pass by pass, one pass per DISTINCT aggregate.
std::vector<GroupResult> groupRows(const GroupLayout& layout, const std::vector<Record>& rows, U64 budget,
                                   UserOrder& user)
{
    std::vector<GroupResult> results;
    UtSort sort(0);
    EXPECT_EQ(sort.setMemoryBudget(budget), UTSUCCESS);
    // Counts the group's own keys, 0 or 1. This is also the index of the aggregate key that
    // follows, so a difference index below it means that a new group has begun.
    U16 numKeys = 0;
    if (layout.GroupLength) {
        numKeys = 1;
        if (layout.ByValue) {
            EXPECT_EQ(sort.addKey(UTSORT_KEY_USER, 0, layout.GroupLength), UTSUCCESS);
            EXPECT_EQ(sort.userCompareKey(userCompare, &user), UTSUCCESS);
        } else {
            EXPECT_EQ(sort.addKey(UTSORT_KEY_BYTES, 0, layout.GroupLength), UTSUCCESS);
        }
    }
    EXPECT_EQ(sort.setRecordLength(layout.RecordLength), UTSUCCESS);
    U16 d = U16(std::count_if(layout.Aggs.begin(), layout.Aggs.end(), [](const Aggregate& a) { return a.Distinct; }));
    // Added before the rows, so the first sort already orders each group by this aggregate's
    // values and the first pass needs no re-sort.
    U16 aggIndex = d ? addNextAgg(sort, layout, 0) : 65535;
    for (const Record& row : rows) {
        U8* slot;
        EXPECT_EQ(sort.nextSlot(&slot), UTSUCCESS);
        // Without a slot the copy would write through null. The empty result then fails the
        // caller's comparison of sizes.
        if (!slot)
            return results;
        std::memcpy(slot, row.data(), layout.RecordLength);
    }

    const U8* record;
    U16 diff;
    // One record is read ahead: the loops below start with the current record already delivered,
    // and a group ends by delivering the first record of the next.
    EXPECT_EQ(sort.getSortedWithCompare(&record, &diff), UTSUCCESS);
    U64 deliveries = 0;
    // A layout has at most five aggregates, hence at most five passes over a row. The bound of ten
    // per row ends the loop if the sort keeps delivering; it is tested between groups.
    while (record && deliveries <= 10 * rows.size()) {
        GroupResult result = emptyResult(layout);
        result.GroupClass = groupClass(layout, record);
        U16 remaining = d;
        bool firstPass = true;
        U64 groupSize = 0;
        U64 groupHash = 0;
        for (;;) {
            // The first record of a pass must count as a new value. numKeys is the index of the
            // aggregate key, so it differs from getNumKeys() and the value is collected; the index
            // left from the delivery before would refer to a record outside this pass.
            diff = numKeys;
            if (firstPass) {
                // The range starts at the current record, so this has to come before the next one
                // is fetched.
                EXPECT_EQ(sort.startResortRange(), UTSUCCESS);
            }
            // A sum does not depend on order, so passes that deliver the same records differently
            // sorted reach the same total.
            U64 passHash = 0;
            for (U64 inPass = 0; record;) {
                passHash += recordHash(record, layout.RecordLength);
                if (firstPass) {
                    result.Rows++;
                    for (std::size_t i = 0; i < layout.Aggs.size(); i++)
                        if (!layout.Aggs[i].Distinct)
                            result.Sums[i] += record[layout.Aggs[i].Offset];
                }
                // With a group key and one aggregate key getNumKeys() is 2: an index of 1 means a
                // new value in the group, while 2 means that both keys equal those of the record
                // before and the value was already collected.
                if (d && diff != sort.getNumKeys()) {
                    const Aggregate& agg = layout.Aggs[aggIndex];
                    result.DistinctValues[aggIndex].insert(
                        Record(record + agg.Offset, record + agg.Offset + agg.Length));
                }
                EXPECT_EQ(sort.getSortedWithCompare(&record, &diff), UTSUCCESS);
                inPass++;
                deliveries++;
                // The first pass finds the group's end by a changed group key or the end of the
                // records; without group keys diff cannot be below 0, so only the end counts.
                // Later passes stop after the number of records that the first pass counted.
                if (firstPass ? !record || diff < numKeys : inPass == groupSize) {
                    if (firstPass) {
                        // The current record is already the first one after the group; the range
                        // ends before it.
                        EXPECT_EQ(sort.endResortRange(), UTSUCCESS);
                        groupSize = inPass;
                        groupHash = passHash;
                    }
                    break;
                }
            }
            EXPECT_EQ(passHash, groupHash) << "a pass saw other records than the group's";
            firstPass = false;
            // With no DISTINCT aggregate or just one, the first pass has done everything.
            if (!d || --remaining == 0)
                break;
            // The old aggregate key must go before the next is added, which puts the new one at
            // index numKeys again. Re-sorting by that key alone is enough, since the group key is
            // the same throughout the range. getFirstRecordInRange then restarts delivery, and the
            // pass ends on the record after the range once more.
            EXPECT_EQ(sort.deleteKey(), UTSUCCESS);
            aggIndex = addNextAgg(sort, layout, U16(aggIndex + 1));
            EXPECT_EQ(sort.resortRange(numKeys, 1), UTSUCCESS);
            EXPECT_EQ(sort.getFirstRecordInRange(&record), UTSUCCESS);
        }
        results.push_back(result);
        if (d >= 2) {
            // The records still to come were sorted with the first DISTINCT aggregate's key, so
            // that key must be back before the next group or its difference indices would refer to
            // another slot. With a single DISTINCT aggregate the key was never exchanged.
            EXPECT_EQ(sort.deleteKey(), UTSUCCESS);
            aggIndex = addNextAgg(sort, layout, 0);
        }
    }
    EXPECT_EQ(record, nullptr) << "the grouping did not end";
    return results;
}

GroupLayout randomLayout(std::mt19937& random)
{
    GroupLayout layout;
    // One layout in five has no group bytes and forms a single group; by-value comparison needs at
    // least one such byte.
    layout.GroupLength = random() % 5 ? 1 + random() % 3 : 0;
    layout.ByValue = layout.GroupLength && random() % 3 == 0;
    U32 offset = layout.GroupLength;
    U32 aggs = 1 + random() % 5;
    for (U32 i = 0; i < aggs; i++) {
        Aggregate agg{random() % 3 != 0, offset, 1 + U32(random() % 3)};
        layout.Aggs.push_back(agg);
        offset += agg.Length;
    }
    // One layout in three has up to 199 further bytes that no key covers but the hash of a pass
    // does.
    layout.RecordLength = offset + U32(random() % 3 ? 0 : random() % 200);
    return layout;
}

// Runs the grouping through the sort and computes the same groups directly, then compares them one
// by one, in order. The rows are the same for both, so a lost, repeated or misplaced record shows
// up in the counts, sums or values.
TEST(UtSortStress, GroupingWithDistinctAggregatesMatchesDirectGroups)
{
    UtErrorKeeper::clearAll();
    ScopedTmpDir dir;
    std::mt19937 random(5318008);
    for (int round = 0; round < 70; round++) {
        GroupLayout layout = randomLayout(random);
        // Mode 1 agrees with the masking in groupClass. A length of 1 stands in when there are no
        // group bytes, and the compare is then not registered.
        UserOrder user{layout.GroupLength ? layout.GroupLength : 1, 1};
        // Groups of a few rows, now and then one far larger than the budget.
        U32 groups = 1 + random() % 40;
        U32 valueRange = 1 + random() % 6;
        std::vector<Record> rows;
        for (U32 g = 0; g < groups; g++) {
            Record key(layout.GroupLength);
            // By-value keys also get random high bits, so bytes such as 0x12 and 0x32 differ and
            // still belong to one group. Two rounds of this loop can draw equal keys; their rows
            // then form one group on both sides.
            for (U8& byte : key)
                byte = U8(random() % 4 | (layout.ByValue ? random() % 4 << 4 : 0));
            U32 size = random() % 20 ? 1 + random() % 25 : 400 + random() % 1200;
            for (U32 i = 0; i < size; i++) {
                Record row(layout.RecordLength);
                std::copy(key.begin(), key.end(), row.begin());
                // At most six different byte values, so DISTINCT aggregates meet many repeats.
                for (U32 j = layout.GroupLength; j < layout.RecordLength; j++)
                    row[j] = U8(random() % valueRange);
                rows.push_back(row);
            }
        }
        // Scatters the rows of a group over the input, so that only the sort can bring them
        // together.
        std::shuffle(rows.begin(), rows.end(), random);
        U64 budget = randomBudget(random, layout.RecordLength, rows.size());
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << rows.size() << " rows of "
                                          << layout.RecordLength << " bytes, budget " << budget);
        std::vector<GroupResult> got = groupRows(layout, rows, budget, user);
        std::vector<GroupResult> expected = expectedGroups(layout, rows, user);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(got[i], expected[i]) << "group " << i;
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
    }
}

// The rules of ranges, kept over the records in order: a re-sorted range
// holds its records in the order in which they were last delivered.
struct RangeModel {
    std::vector<Record> Order;
    // Set by the first delivery; the range calls are refused before that.
    bool Output = false;
    std::size_t Next = 0;  // the next record delivered in order
    long Current = -1;     // the record delivered last, -1 when none
    // Open lasts from the start of a range to its end, which sets Closed. Replaying lasts from a
    // re-sort until the first delivery beyond the range. AfterRange holds while the sort stands
    // just past the range, the one position from which the range may be re-sorted.
    bool Open = false;
    bool Closed = false;
    bool Replaying = false;
    bool AfterRange = false;
    // The range covers the indices from Begin up to, but not including, End.
    std::size_t Begin = 0;
    std::size_t End = 0;
    // How many records of the range are still to be delivered again; the next one has index End -
    // Left.
    std::size_t Left = 0;
    std::vector<TestKey> ResortKeys;
    std::multiset<Record> Pending;  // the range's records not yet delivered again
    Record LastInRange;
};

// Random calls in any order, each checked against the model: what it
// delivers, whether it is refused, and that the record delivered last stays
// readable until the next call that delivers.
TEST(UtSortStress, RandomCallSequencesFollowTheRangeRules)
{
    // Each step picks a call at random, works out from the model whether the sort must accept it,
    // and compares status, diagnostic and delivered record. Refused calls must leave the sort as
    // it was, since the model does not change for them either.
    UtErrorKeeper::clearAll();
    ScopedTmpDir dir;
    std::mt19937 random(99991);
    const U32 length = 8;  // four key bytes, then a serial number
    UserOrder user{1, 0};
    for (int round = 0; round < 150; round++) {
        U32 records = random() % 8 ? random() % 300 : random() % 3;
        // Two rounds in three allow fewer than 400 bytes, at most 49 records of 8 bytes.
        U64 budget = random() % 3 ? random() % 400 : UT_SORT_MEMORY_BUDGET;
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << records << " records, budget " << budget);
        UtSort sort(length);
        ASSERT_EQ(sort.setMemoryBudget(budget), UTSUCCESS);
        ASSERT_EQ(sort.userCompareKey(userCompare, &user), UTSUCCESS);
        std::vector<TestKey> keys;
        // Stays within the first five bytes: a two-byte key at offset 3 also takes in the first
        // byte of the serial number.
        auto randomValidKey = [&] {
            return random() % 4 ? TestKey{UTSORT_KEY_BYTES, U32(random() % 4), 1 + U32(random() % 2)}
                                : TestKey{UTSORT_KEY_USER, U32(random() % 4), 1};
        };
        for (U32 i = random() % 3; i > 0; i--) {
            keys.push_back(randomValidKey());
            ASSERT_EQ(sort.addKey(keys.back().Kind, keys.back().Offset, keys.back().Length), UTSUCCESS);
        }
        RangeModel model;
        for (U32 serial = 0; serial < records; serial++) {
            Record record(length);
            for (U32 i = 0; i < 4; i++)
                record[i] = U8(random() % 3);
            // The serial number makes each record unique, so a record delivered twice or left out
            // of a range cannot pass for another one.
            std::memcpy(record.data() + 4, &serial, 4);
            U8* slot;
            ASSERT_EQ(sort.nextSlot(&slot), UTSUCCESS);
            std::memcpy(slot, record.data(), length);
            model.Order.push_back(record);
        }
        const std::vector<TestKey> sortKeys = keys;
        std::stable_sort(model.Order.begin(), model.Order.end(), [&](const Record& a, const Record& b) {
            return compareKeys(sortKeys, user, a.data(), b.data()) < 0;
        });
        const std::size_t n = model.Order.size();

        const U8* held = nullptr;  // the record delivered last, and its bytes
        Record heldBytes;
        bool hasPrevious = false;  // the sort stands on a record to compare with
        Record previous;

        // What the next delivery must be; null when the end is due.
        auto deliverInModel = [&](const U8* got) {
            // Inside a re-sorted range the exact record is not prescribed. It has to be one that
            // is still due and must not sort before the one delivered last; ties may come in
            // either order.
            if (model.Replaying && model.Left) {
                EXPECT_NE(got, nullptr);
                if (!got)
                    return;
                Record record(got, got + length);
                auto it = model.Pending.find(record);
                EXPECT_NE(it, model.Pending.end()) << "a record that is not in the range";
                if (it == model.Pending.end())
                    return;
                model.Pending.erase(it);
                // For a range from 3 to 7 with 4 records left this is 3, then 4 after the next
                // delivery.
                std::size_t index = model.End - model.Left;
                if (index > model.Begin) {
                    EXPECT_LE(compareKeys(model.ResortKeys, user, model.LastInRange.data(), got), 0)
                        << "the range out of its new order";
                }
                // The model takes over the order that the sort chose, so a further re-sort or a
                // later range starts from what was really delivered.
                model.Order[index] = record;
                model.LastInRange = record;
                model.Left--;
                model.Current = long(index);
                return;
            }
            std::size_t index = model.Next;
            // The range is used up, so the record just after it is delivered once more, as it was
            // before the re-sort. An empty range, started and ended on the same record, comes here
            // at once.
            if (model.Replaying) {
                model.Replaying = false;
                model.AfterRange = true;
                index = model.End;
            } else {
                model.AfterRange = false;
            }
            if (index < n) {
                EXPECT_NE(got, nullptr);
                if (got) {
                    EXPECT_EQ(0, std::memcmp(got, model.Order[index].data(), length)) << "at " << index;
                }
                model.Current = long(index);
                model.Next = index + 1;
            } else {
                // Next stays at n, so further calls past the end expect null again.
                EXPECT_EQ(got, nullptr);
                model.Current = -1;
                model.Next = n;
            }
        };
        // Checks accepted calls too: they must succeed without a diagnostic, while a refused call
        // must fail with exactly one that carries the given number. The list is emptied afterwards
        // for the next step.
        auto expectRefusal = [&](UtStatus status, bool allowed, U16 message) {
            EXPECT_EQ(status, allowed ? UTSUCCESS : UTFAILURE);
            if (allowed) {
                EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
            } else {
                expectOneDiagnostic(message);
            }
            UtErrorKeeper::clearAll();
        };

        // Once an expectation fails, model and sort no longer agree and later steps would report
        // follow-on errors, so the loop ends there.
        for (int step = 0; step < 400 && !::testing::Test::HasFailure(); step++) {
            SCOPED_TRACE(step);
            if (held) {
                ASSERT_EQ(0, std::memcmp(held, heldBytes.data(), length)) << "the record delivered last changed";
            }
            U32 op = random() % 100;
            const U8* got = nullptr;
            if (op < 45) {
                bool withCompare = op < 25;
                U16 diff = 99;
                ASSERT_EQ(withCompare ? sort.getSortedWithCompare(&got, &diff) : sort.getSorted(&got), UTSUCCESS);
                model.Output = true;
                if (withCompare) {
                    // Uses the keys as they are now, which calls in between may have changed. The
                    // index is 0 for the first record, at the end, and right after a re-sort, when
                    // there is no record to compare with.
                    U16 want = got && hasPrevious ? firstDifference(keys, user, previous.data(), got) : 0;
                    EXPECT_EQ(diff, want);
                }
                deliverInModel(got);
            } else if (op < 55) {
                // A range starts on a delivered record, so this is refused at the end of the
                // records and while a range is being delivered again.
                bool allowed = model.Output && hasPrevious && !model.Replaying;
                expectRefusal(sort.startResortRange(), allowed, UTMSG_SORT_STATE);
                if (allowed) {
                    model.Open = true;
                    // Starting a new range gives up the one closed before, which can no longer be
                    // re-sorted.
                    model.Closed = false;
                    model.Begin = std::size_t(model.Current);
                }
                continue;
            } else if (op < 65) {
                bool allowed = model.Output && model.Open;
                expectRefusal(sort.endResortRange(), allowed, UTMSG_SORT_STATE);
                if (allowed) {
                    model.Open = false;
                    model.Closed = true;
                    model.AfterRange = true;
                    // After the last record there is no current one, and the range reaches to the
                    // end.
                    model.End = model.Current < 0 ? n : std::size_t(model.Current);
                }
                continue;
            } else if (op < 75) {
                // A count of 0 is valid. One time in ten the first index is raised by one and may
                // then pass the keys: with two keys and a count of 2 it becomes 1, and 1 + 2
                // exceeds 2.
                U16 count = U16(random() % (keys.size() + 1));
                U16 first = U16(random() % (keys.size() - count + 1) + (random() % 10 == 0));
                bool inState = model.Output && model.Closed && model.AfterRange;
                bool inKeys = first + count <= keys.size();
                UtStatus status = sort.resortRange(first, count);
                // When both the state and the keys are wrong, the state is the one reported.
                expectRefusal(status, inState && inKeys, inState ? UTMSG_SORT_KEY : UTMSG_SORT_STATE);
                if (inState && inKeys) {
                    model.Replaying = true;
                    model.AfterRange = false;
                    model.Left = model.End - model.Begin;
                    model.ResortKeys.assign(keys.begin() + first, keys.begin() + first + count);
                    model.Pending = std::multiset<Record>(model.Order.begin() + long(model.Begin),
                                                          model.Order.begin() + long(model.End));
                    // The next delivery starts the range afresh, so it has no predecessor. The
                    // record held so far must stay readable all the same, which is why held is
                    // kept.
                    hasPrevious = false;
                }
                continue;
            } else if (op < 85) {
                // Permitted only before a record of the range has been delivered again.
                bool allowed = model.Output && model.Replaying && model.Left == model.End - model.Begin;
                UtStatus status = sort.getFirstRecordInRange(&got);
                expectRefusal(status, allowed, UTMSG_SORT_STATE);
                // A refused call delivers nothing, so the record held before stays the current
                // one.
                if (!allowed)
                    continue;
                deliverInModel(got);
            } else if (op < 92) {
                bool allowed = !keys.empty();
                expectRefusal(sort.deleteKey(), allowed, UTMSG_SORT_KEY);
                if (allowed)
                    keys.pop_back();
                continue;
            } else {
                // Now and then a key beyond the record, refused once a record exists.
                TestKey key = random() % 8 ? randomValidKey() : TestKey{UTSORT_KEY_BYTES, 6, 4};
                // The bad key ends at 6 + 4 = 10, beyond the 8 bytes of a record. It is accepted
                // only while no records were added, besides the limit on the number of keys.
                bool allowed = keys.size() < UT_SORT_MAX_KEYS && (key.Offset + key.Length <= length || !n);
                expectRefusal(sort.addKey(key.Kind, key.Offset, key.Length), allowed, UTMSG_SORT_KEY);
                if (allowed && key.Offset + key.Length <= length)
                    keys.push_back(key);
                // An oversized key that was accepted is removed at once, so that the sort's keys
                // match the model's list again.
                if (allowed && key.Offset + key.Length > length) {
                    ASSERT_EQ(sort.deleteKey(), UTSUCCESS);
                }
                continue;
            }
            // Reached only by the calls that deliver; the others have continued above. At the end
            // got is null, which clears both the held record and the predecessor.
            held = got;
            hasPrevious = got != nullptr;
            if (got) {
                heldBytes.assign(got, got + length);
                previous = heldBytes;
            }
        }
    }
}

}  // namespace
