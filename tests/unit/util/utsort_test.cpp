/*
 * Drives UtSort through its public calls and compares what comes out with results worked out
 * independently. Records are written straight into the slots that nextSlot hands out and are read
 * back through getSorted or getSortedWithCompare until a null record marks the end. Several tests
 * repeat the same input under a large and a very small memory budget, so sorting in memory and
 * spilling to disk must give the same answer. The grouping tests also replay ranges with changed
 * keys, and the last ones provoke refusals and failures. Diagnostics collect in UtErrorKeeper,
 * outside the sort, so tests that check them clear it first.
 */
#include "utsort.h"

#include "util_test_support.h"
#include "utresourcestring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// A tiny budget makes a few thousand records spill into many runs and passes.
// It holds 128 records of 16 bytes, each with its 16-byte sort entry.
constexpr U64 TINY_BUDGET = 4096;
// 4096 / (16 + 16) = 128. The cases ExactlyTheArena and OneRecordOver sit on either side of this
// limit, so it must change together with the budget or the record size.
constexpr U32 TINY_ARENA_RECORDS = 128;

// Scrambles a serial number repeatably, so a reader can recompute what was written. Xor-shifts and
// multiplications by odd numbers can be undone, so different inputs never give the same result;
// duplicates arise only where a caller reduces the result with %.
U32 mix(U32 value)
{
    value ^= value >> 16;
    value *= 0x7feb352d;
    value ^= value >> 15;
    value *= 0x846ca68b;
    return value ^ (value >> 16);
}

// Record of 16 bytes: a 2-byte key with many duplicates, the serial number,
// and a check word that shows any record that was torn or mixed up.
void makeRecord(U8* record, U32 serial)
{
    U32 key = mix(serial) % 1000;
    // The high byte goes first so that comparing bytes gives numeric order: key 999 is 0x03E7 and
    // is stored as 03 E7, after 255, stored as 00 FF.
    record[0] = U8(key >> 8);
    record[1] = U8(key);
    // The serial starts at offset 2, which is not aligned for a U32, so it is copied instead of
    // written through a cast pointer.
    std::memcpy(record + 2, &serial, 4);
    U32 check = ~mix(serial);
    std::memcpy(record + 6, &check, 4);
    std::memset(record + 10, 0x11, 6);
}

U32 serialOf(const U8* record)
{
    U32 serial;
    std::memcpy(&serial, record + 2, 4);
    return serial;
}

struct SpillCase {
    const char* Name;
    U32 Records;
    U64 Budget;
};

// GoogleTest finds this overload by argument lookup and prints the case name in its messages in
// place of the raw bytes of the struct.
void PrintTo(const SpillCase& c, std::ostream* out)
{
    *out << c.Name;
}

class UtSortSpill : public ::testing::TestWithParam<SpillCase> {};

TEST_P(UtSortSpill, ReturnsEveryRecordInStableKeyOrder)
{
    UtErrorKeeper::clearAll();
    const SpillCase& c = GetParam();
    UtSort sort(16);
    // The budget has to be set before the first record; the misuse test below shows that a later
    // change is refused.
    ASSERT_EQ(sort.setMemoryBudget(c.Budget), UTSUCCESS);
    ASSERT_EQ(sort.addKey(UTSORT_KEY_BYTES, 0, 2), UTSUCCESS);
    for (U32 serial = 0; serial < c.Records; serial++) {
        U8* slot;
        ASSERT_EQ(sort.nextSlot(&slot), UTSUCCESS);
        makeRecord(slot, serial);
    }
    // One flag per serial finds duplicates. Together with the range check and the final count it
    // also proves completeness: distinct serials below Records, Records of them in number, leave
    // none missing.
    std::vector<bool> seen(c.Records, false);
    U32 count = 0;
    std::array<U8, 16> expected;
    U32 lastKey = 0, lastSerial = 0;
    // The end of the output is a success with a null record. A failure ends the loop too, and then
    // shows up as a count that is too low.
    for (const U8* record; sort.getSorted(&record) == UTSUCCESS && record; count++) {
        U32 serial = serialOf(record);
        // This has to come before the lookup in seen, since a damaged record could carry a serial
        // outside the vector.
        ASSERT_LT(serial, c.Records);
        ASSERT_FALSE(seen[serial]) << "record " << serial << " came twice";
        seen[serial] = true;
        // Rebuilding the record from its serial checks the key, the check word and the filler in
        // one comparison.
        makeRecord(expected.data(), serial);
        ASSERT_EQ(0, std::memcmp(record, expected.data(), 16)) << "record " << serial;
        U32 key = U32(record[0]) << 8 | record[1];
        // Equal keys keep the order of addition, across runs as well.
        if (count) {
            // Serials were added in rising order, so among equal keys the serial must rise
            // strictly. The first record has no predecessor and is skipped.
            ASSERT_TRUE(key > lastKey || (key == lastKey && serial > lastSerial)) << "at " << count;
        }
        lastKey = key;
        lastSerial = serial;
    }
    EXPECT_EQ(count, c.Records);
    // Asking again after the end must stay harmless: success and null once more, with no
    // diagnostic.
    const U8* after;
    ASSERT_EQ(sort.getSorted(&after), UTSUCCESS);
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

// At 32 bytes for a record and its entry, 1 MiB holds 32768 records, so 200000 make about 7 loads,
// while 50000 records at 128 a load make about 391. The names become part of the test names, so
// they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Budgets, UtSortSpill,
    ::testing::Values(SpillCase{"InMemory", 5000, UT_SORT_MEMORY_BUDGET},
                      SpillCase{"ExactlyTheArena", TINY_ARENA_RECORDS, TINY_BUDGET},
                      SpillCase{"OneRecordOver", TINY_ARENA_RECORDS + 1, TINY_BUDGET},
                      SpillCase{"OneMergePass", 200000, U64(1) << 20},
                      SpillCase{"ManyMergePasses", 50000, TINY_BUDGET}),
    [](const ::testing::TestParamInfo<SpillCase>& param) { return std::string(param.param.Name); });

TEST(UtSort, LongKeysTiedInTheirFirstBytesCompareWhole)
{
    for (U64 budget : {UT_SORT_MEMORY_BUDGET, TINY_BUDGET}) {
        SCOPED_TRACE(budget);
        UtSort sort(12);
        ASSERT_EQ(sort.setMemoryBudget(budget), UTSUCCESS);
        ASSERT_EQ(sort.addKey(UTSORT_KEY_BYTES, 0, 12), UTSUCCESS);
        std::vector<std::array<U8, 12>> expected;
        for (U32 i = 0; i < 3000; i++) {
            std::array<U8, 12> row;
            // Bytes 0 to 7 take just three different values, each shared by 1000 of the 3000 rows.
            // A sort that looked no further than the first 8 bytes would leave the order within
            // those groups wrong; bytes 8 to 11 decide it.
            std::memset(row.data(), 'k', 7);
            row[7] = U8(i % 3);
            U32 tail = mix(i);
            std::memcpy(row.data() + 8, &tail, 4);
            expected.push_back(row);
            U8* slot;
            ASSERT_EQ(sort.nextSlot(&slot), UTSUCCESS);
            std::memcpy(slot, row.data(), 12);
        }
        // std::array compares element by element, which for unsigned bytes is the order a byte key
        // must give.
        std::sort(expected.begin(), expected.end());
        std::vector<std::array<U8, 12>> got;
        for (const U8* record; sort.getSorted(&record) == UTSUCCESS && record;) {
            got.emplace_back();
            std::memcpy(got.back().data(), record, 12);
        }
        EXPECT_EQ(got, expected);
    }
}

// Orders the 32-bit value at the key descending; counts its calls in the context.
short descendingValue(void* context, const void* a, const void* b)
{
    // The context is the address of the test's counter, so the test can prove that this function
    // was really consulted.
    ++*static_cast<U32*>(context);
    S32 x, y;
    // The pointers lead to the key, not to the start of the record: the key lies at offset 4, and
    // reading from the record start would compare serials instead.
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // A positive result puts a after b, so the larger value comes first: for x = -100 and y = 99
    // it returns 1. Comparing instead of subtracting avoids overflow for values far apart.
    return x < y ? 1 : x > y ? -1 : 0;
}

TEST(UtSort, UserCompareDecidesOnItsKey)
{
    for (U64 budget : {UT_SORT_MEMORY_BUDGET, TINY_BUDGET}) {
        SCOPED_TRACE(budget);
        U32 calls = 0;
        const U32 records = 3000;
        UtSort sort(0);
        ASSERT_EQ(sort.setMemoryBudget(budget), UTSUCCESS);
        // Keys may be declared while the record length is still 0; the length follows below,
        // before the first slot is requested.
        ASSERT_EQ(sort.addKey(UTSORT_KEY_USER, 4, 4), UTSUCCESS);
        // A user key without its function makes the first nextSlot fail, so the function must be
        // set before records are added.
        ASSERT_EQ(sort.userCompareKey(descendingValue, &calls), UTSUCCESS);
        ASSERT_EQ(sort.setRecordLength(12), UTSUCCESS);
        for (U32 serial = 0; serial < records; serial++) {
            U8* slot;
            ASSERT_EQ(sort.nextSlot(&slot), UTSUCCESS);
            // Values run from -100 to 99, so 3000 records must contain many ties, and the negative
            // ones show that the key is read as signed.
            S32 value = S32(mix(serial) % 200) - 100;
            std::memcpy(slot, &serial, 4);
            std::memcpy(slot + 4, &value, 4);
        }
        U32 count = 0;
        S32 lastValue = 0;
        U32 lastSerial = 0;
        for (const U8* record; sort.getSorted(&record) == UTSUCCESS && record; count++) {
            S32 value;
            U32 serial;
            std::memcpy(&serial, record, 4);
            std::memcpy(&value, record + 4, 4);
            ASSERT_EQ(value, S32(mix(serial) % 200) - 100);
            if (count) {
                ASSERT_TRUE(value < lastValue || (value == lastValue && serial > lastSerial));
            }
            lastValue = value;
            lastSerial = serial;
        }
        EXPECT_EQ(count, records);
        // More than one call per record over sorting and merging shows that the order came from
        // the user's function.
        EXPECT_GT(calls, records);
    }
}

// The index is the zero-based position of the first key that differs from the record delivered
// before, and equals the number of keys when none differs. From 1,1,1 to 1,1,2 it is 2, from 1,1,2
// to 1,2,0 it is 1, and a repeated record gives 3. The very first record, with no predecessor,
// gives 0.
TEST(UtSort, DifferenceIndexNamesTheFirstDifferingKey)
{
    // Three one-byte keys; the records sorted, each with the index expected.
    const std::vector<std::pair<std::array<U8, 3>, U16>> sorted = {
        {{1, 1, 1}, 0}, {{1, 1, 1}, 3}, {{1, 1, 2}, 2}, {{1, 1, 2}, 3},
        {{1, 2, 0}, 1}, {{2, 0, 0}, 0}, {{2, 0, 0}, 3},
    };
    // The cast gives both list elements the same type, without which the loop would not compile.
    // Seven records with their entries do not fit into 64 bytes, so the index must also be right
    // across runs.
    for (U64 budget : {UT_SORT_MEMORY_BUDGET, U64(64)}) {
        SCOPED_TRACE(budget);
        UtSort sort(3);
        ASSERT_EQ(sort.setMemoryBudget(budget), UTSUCCESS);
        for (U32 key = 0; key < 3; key++)
            ASSERT_EQ(sort.addKey(UTSORT_KEY_BYTES, key, 1), UTSUCCESS);
        // Adds the records in reverse, so the sort has real work to do. The decrement inside the
        // condition lets the unsigned index stop after 0 without wrapping.
        for (std::size_t i = sorted.size(); i-- > 0;) {
            U8* slot;
            ASSERT_EQ(sort.nextSlot(&slot), UTSUCCESS);
            std::memcpy(slot, sorted[i].first.data(), 3);
        }
        for (const auto& [bytes, diff] : sorted) {
            const U8* record;
            // 99 can't be a valid index for three keys, so a call that fails to set it is noticed.
            U16 index = 99;
            ASSERT_EQ(sort.getSortedWithCompare(&record, &index), UTSUCCESS);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(0, std::memcmp(record, bytes.data(), 3));
            EXPECT_EQ(index, diff);
        }
        const U8* end;
        U16 index;
        ASSERT_EQ(sort.getSortedWithCompare(&end, &index), UTSUCCESS);
        EXPECT_EQ(end, nullptr);
    }
}

// The grouping of a GROUP BY with DISTINCT aggregates, step by step as the
// group-by node drives the sort: record byte 0 is the group, the DISTINCT
// aggregate i counts the distinct values of byte 1 + i within the group.
struct GroupResult {
    U8 Group;
    U32 Rows;
    std::array<U32, 3> Distinct;
    // Compares all fields, so Distinct entries of aggregates that a case does not use must be 0 on
    // both sides.
    bool operator==(const GroupResult&) const = default;
};

std::ostream& operator<<(std::ostream& out, const GroupResult& r)
{
    return out << "group " << int(r.Group) << ": " << r.Rows << " rows, distinct " << r.Distinct[0]
               << "/" << r.Distinct[1] << "/" << r.Distinct[2];
}

// Expects a filled sort with numKeys group keys, followed by a key on byte 1 if there are DISTINCT
// aggregates. The first pass over a group reads the sorted output and marks it as a range; each
// further aggregate swaps the last key and replays that range. A pass ends one record late, so
// record then already holds the first row of the next group, or null.
std::vector<GroupResult> groupWithDistinct(UtSort& sort, U16 numKeys, U16 distinctAggs, U32 records)
{
    std::vector<GroupResult> results;
    U32 deliveries = 0;
    const U8* record;
    U16 diff;
    EXPECT_EQ(sort.getSortedWithCompare(&record, &diff), UTSUCCESS);
    U16 aggIndex = 0;
    // Three aggregates need at most three deliveries per record, so the limit of ten stops a sort
    // that never ends without cutting off a correct one.
    while (record && deliveries < 10 * records) {
        GroupResult result{numKeys ? record[0] : U8(0), 0, {0, 0, 0}};
        U16 remaining = distinctAggs;
        bool firstPass = true;
        U32 groupSize = 0;
        for (;;) {
            // Makes the first record of a pass count as a new distinct value. With one group key
            // and one DISTINCT key, diff is 1 while getNumKeys is 2, so the test below holds.
            diff = numKeys;
            if (firstPass) {
                // The range begins with the record delivered last, so this must come before the
                // next one is fetched.
                EXPECT_EQ(sort.startResortRange(), UTSUCCESS);
            }
            for (U32 inPass = 0;;) {
                if (firstPass)
                    result.Rows++;
                // An index equal to the number of keys means that the value repeats the one
                // before. Equal values are neighbours after sorting, so counting the changes
                // counts the distinct values.
                if (distinctAggs && diff != sort.getNumKeys())
                    result.Distinct[aggIndex]++;
                EXPECT_EQ(sort.getSortedWithCompare(&record, &diff), UTSUCCESS);
                inPass++;
                deliveries++;
                // The first pass finds the end of the group by a change in a group key or the end
                // of the output; with no group keys, just the latter applies. Later passes stop
                // after the number of records counted in the first.
                if (firstPass ? !record || diff < numKeys : inPass == groupSize) {
                    if (firstPass) {
                        // Called after the next group's first record has been delivered; that
                        // record is not part of the range.
                        EXPECT_EQ(sort.endResortRange(), UTSUCCESS);
                    }
                    groupSize = inPass;
                    break;
                }
            }
            firstPass = false;
            if (!distinctAggs || --remaining == 0)
                break;
            // The group keys stay in place and just the last key is exchanged, here for the byte
            // of the next aggregate: aggIndex 1 sorts by byte 2. The new key must be in place
            // before resortRange refers to it by its position, numKeys.
            EXPECT_EQ(sort.deleteKey(), UTSUCCESS);
            aggIndex++;
            EXPECT_EQ(sort.addKey(UTSORT_KEY_BYTES, 1 + aggIndex, 1), UTSUCCESS);
            EXPECT_EQ(sort.resortRange(numKeys, 1), UTSUCCESS);
            EXPECT_EQ(sort.getFirstRecordInRange(&record), UTSUCCESS);
        }
        results.push_back(result);
        // The following groups still lie in the order of byte 1, so that key must return before
        // their first pass, or the difference index would be taken on the wrong byte. With fewer
        // than two aggregates the key was never exchanged.
        if (distinctAggs >= 2) {
            EXPECT_EQ(sort.deleteKey(), UTSUCCESS);
            aggIndex = 0;
            EXPECT_EQ(sort.addKey(UTSORT_KEY_BYTES, 1, 1), UTSUCCESS);
        }
    }
    return results;
}

struct GroupCase {
    const char* Name;
    U64 Budget;
    U16 NumKeys;
    U16 DistinctAggs;
};

void PrintTo(const GroupCase& c, std::ostream* out)
{
    *out << c.Name;
}

class UtSortResort : public ::testing::TestWithParam<GroupCase> {};

TEST_P(UtSortResort, GroupsWithDistinctAggregatesLoseNoRecord)
{
    UtErrorKeeper::clearAll();
    const GroupCase& c = GetParam();
    // Groups of 1 to 40 rows and one of 3000, far more than the tiny budget.
    std::mt19937 random(7);
    std::vector<std::array<U8, 16>> rows;
    for (U32 group = 0; group < 40; group++) {
        // Since 13 and 40 share no factor, the formula yields each size from 1 to 40 once; group 1
        // gets 14 rows. Group 7 would get 12 and gets 3000 instead, which makes 3808 rows in
        // total.
        U32 size = group == 7 ? 3000 : 1 + group * 13 % 40;
        for (U32 i = 0; i < size; i++) {
            std::array<U8, 16> row{};
            row[0] = U8(group);
            row[1] = U8(random() % 50);
            row[2] = U8(random() % 5);
            row[3] = U8(random() % 200);
            U32 serial = U32(rows.size());
            std::memcpy(row.data() + 4, &serial, 4);
            rows.push_back(row);
        }
    }
    // Scatters the groups over the input, so under the tiny budget a group's rows are spread over
    // several runs.
    std::shuffle(rows.begin(), rows.end(), random);

    // Computes the answer without the sort. The map is ordered by group number, as the sort orders
    // byte 0, so both result lists can be compared position by position.
    std::map<U8, std::pair<U32, std::array<std::set<U8>, 3>>> groups;
    for (const auto& row : rows) {
        auto& [count, values] = groups[c.NumKeys ? row[0] : U8(0)];
        count++;
        for (U16 i = 0; i < c.DistinctAggs; i++)
            values[i].insert(row[1 + i]);
    }
    std::vector<GroupResult> expected;
    for (const auto& [group, entry] : groups)
        expected.push_back(GroupResult{group, entry.first,
                                       {U32(entry.second[0].size()), U32(entry.second[1].size()),
                                        U32(entry.second[2].size())}});

    UtSort sort(0);
    ASSERT_EQ(sort.setMemoryBudget(c.Budget), UTSUCCESS);
    if (c.NumKeys) {
        ASSERT_EQ(sort.addKey(UTSORT_KEY_BYTES, 0, 1), UTSUCCESS);
    }
    if (c.DistinctAggs) {
        ASSERT_EQ(sort.addKey(UTSORT_KEY_BYTES, 1, 1), UTSUCCESS);
    }
    ASSERT_EQ(sort.setRecordLength(16), UTSUCCESS);
    for (const auto& row : rows) {
        U8* slot;
        ASSERT_EQ(sort.nextSlot(&slot), UTSUCCESS);
        std::memcpy(slot, row.data(), 16);
    }
    EXPECT_EQ(groupWithDistinct(sort, c.NumKeys, c.DistinctAggs, U32(rows.size())), expected);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, UtSortResort,
    ::testing::Values(GroupCase{"ThreeDistinctInMemory", UT_SORT_MEMORY_BUDGET, 1, 3},
                      GroupCase{"ThreeDistinctExternal", TINY_BUDGET, 1, 3},
                      GroupCase{"OneDistinctExternal", TINY_BUDGET, 1, 1},
                      GroupCase{"NoDistinctExternal", TINY_BUDGET, 1, 0},
                      GroupCase{"OneGroupInMemory", UT_SORT_MEMORY_BUDGET, 0, 2},
                      GroupCase{"OneGroupExternal", TINY_BUDGET, 0, 3}),
    [](const ::testing::TestParamInfo<GroupCase>& param) { return std::string(param.param.Name); });

// Byte 0 counts down from count to 1, so a key on it reverses the input. The function returns void
// because the ASSERT macros need that; a failed one leaves just this helper, not its caller.
void addRecords(UtSort& sort, U32 count)
{
    for (U32 i = 0; i < count; i++) {
        U8* slot;
        ASSERT_EQ(sort.nextSlot(&slot), UTSUCCESS);
        std::memset(slot, 0, sort.getRecordLength());
        slot[0] = U8(count - i);
    }
}

UtStatus deliverOne(UtSort& sort)
{
    const U8* record;
    return sort.getSorted(&record);
}

// Each case gets a fresh sort with 8-byte records, and the status of its last step is what must be
// UTFAILURE.
TEST(UtSort, MisuseIsRefusedWithOneDiagnostic)
{
    struct Case {
        const char* Name;
        std::function<UtStatus(UtSort&)> Steps;  // the last step is the wrong one
        U16 Message;
    };
    const Case cases[] = {
        {"no record length",
         [](UtSort&) {
             UtSort unset(0);
             U8* r;
             return unset.nextSlot(&r);
         },
         UTMSG_SORT_RECORD},
        {"record too long", [](UtSort& s) { return s.setRecordLength(70000); }, UTMSG_SORT_RECORD},
        {"unknown key kind", [](UtSort& s) { return s.addKey(7, 0, 1); }, UTMSG_SORT_KEY},
        {"user key without function",
         [](UtSort& s) {
             s.addKey(UTSORT_KEY_USER, 0, 4);
             U8* r;
             return s.nextSlot(&r);
         },
         UTMSG_SORT_KEY},
        {"key beyond the record",
         [](UtSort& s) {
             // The key covers bytes 6 to 9 of an 8-byte record. Before the first record the length
             // may still change, so the refusal is expected from nextSlot; the next case expects
             // it from addKey itself.
             s.addKey(UTSORT_KEY_BYTES, 6, 4);
             U8* r;
             return s.nextSlot(&r);
         },
         UTMSG_SORT_KEY},
        {"key added beyond the record after the first",
         [](UtSort& s) { addRecords(s, 1); return s.addKey(UTSORT_KEY_BYTES, 8, 1); }, UTMSG_SORT_KEY},
        {"null compare function", [](UtSort& s) { return s.userCompareKey(nullptr, nullptr); },
         UTMSG_SORT_KEY},
        {"no key to delete", [](UtSort& s) { return s.deleteKey(); }, UTMSG_SORT_KEY},
        {"record after the output began",
         [](UtSort& s) { addRecords(s, 2); deliverOne(s); U8* r; return s.nextSlot(&r); },
         UTMSG_SORT_STATE},
        {"length after the first record",
         [](UtSort& s) { addRecords(s, 1); return s.setRecordLength(4); }, UTMSG_SORT_STATE},
        {"budget after the first record",
         [](UtSort& s) { addRecords(s, 1); return s.setMemoryBudget(1024); }, UTMSG_SORT_STATE},
        {"range before any record", [](UtSort& s) { addRecords(s, 2); return s.startResortRange(); },
         UTMSG_SORT_STATE},
        {"range ended without a start",
         [](UtSort& s) { addRecords(s, 2); deliverOne(s); return s.endResortRange(); }, UTMSG_SORT_STATE},
        {"re-sort of an open range",
         [](UtSort& s) {
             s.addKey(UTSORT_KEY_BYTES, 0, 1);
             addRecords(s, 2);
             deliverOne(s);
             // The range is still open here; resortRange needs endResortRange first.
             s.startResortRange();
             return s.resortRange(0, 1);
         },
         UTMSG_SORT_STATE},
        {"re-sort beyond the keys",
         [](UtSort& s) {
             // The range holds one record, the first, since the second was delivered before the
             // range ended. The sort has a single key at position 0, so a re-sort starting at
             // position 1 reaches past it.
             s.addKey(UTSORT_KEY_BYTES, 0, 1);
             addRecords(s, 3);
             deliverOne(s);
             s.startResortRange();
             deliverOne(s);
             s.endResortRange();
             return s.resortRange(1, 1);
         },
         UTMSG_SORT_KEY},
        {"first record of a range never re-sorted",
         [](UtSort& s) {
             addRecords(s, 2);
             const U8* r;
             return s.getFirstRecordInRange(&r);
         },
         UTMSG_SORT_STATE},
        {"range inside a re-sorted range",
         [](UtSort& s) {
             // The range covers the first two of four records. After the re-sort,
             // getFirstRecordInRange moves the output back into it, and a new range can't start
             // there.
             s.addKey(UTSORT_KEY_BYTES, 0, 1);
             addRecords(s, 4);
             deliverOne(s);
             s.startResortRange();
             deliverOne(s);
             deliverOne(s);
             s.endResortRange();
             s.resortRange(0, 1);
             const U8* r;
             s.getFirstRecordInRange(&r);
             return s.startResortRange();
         },
         UTMSG_SORT_STATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        UtErrorKeeper::clearAll();
        UtSort sort(8);
        EXPECT_EQ(c.Steps(sort), UTFAILURE);
        expectOneDiagnostic(c.Message);
    }
}

TEST(UtSort, EmptyInputEndsAtOnce)
{
    UtErrorKeeper::clearAll();
    UtSort sort(0);
    // Starts as a non-null pointer, so the check below proves that the call itself wrote the null.
    const U8* record = reinterpret_cast<const U8*>(&sort);
    U16 diff = 7;
    ASSERT_EQ(sort.getSortedWithCompare(&record, &diff), UTSUCCESS);
    EXPECT_EQ(record, nullptr);
    // A range starts at the record delivered last, and an empty sort has delivered none.
    EXPECT_EQ(sort.startResortRange(), UTFAILURE);
    expectOneDiagnostic(UTMSG_SORT_STATE);
}

TEST(UtSort, SpillFailureStopsTheSort)
{
    UtErrorKeeper::clearAll();
    ScopedTmpDir restore;
    // The directory doesn't exist, so creating a temporary file fails. Nothing goes wrong until
    // the budget is used up, which 1000 records ensure, as 128 fill it.
    setenv("TMPDIR", "/nonexistent/utsort-test", 1);
    UtSort sort(16);
    ASSERT_EQ(sort.setMemoryBudget(TINY_BUDGET), UTSUCCESS);
    UtStatus status = UTSUCCESS;
    for (U32 i = 0; i < 1000 && status == UTSUCCESS; i++) {
        U8* slot;
        status = sort.nextSlot(&slot);
        if (slot)
            makeRecord(slot, i);
    }
    EXPECT_EQ(status, UTFAILURE);
    expectOneDiagnostic(UTMSG_TMPFILE_CREATE);
    // The failure lasts: reading is refused with a state diagnostic and does not deliver the
    // records still in memory.
    EXPECT_EQ(deliverOne(sort), UTFAILURE);
    expectOneDiagnostic(UTMSG_SORT_STATE);
}

// Runs spilled into a file the sort shares come back in order, and their
// space is free again once the sort is gone, whether it was read to the
// end or not.
TEST(UtSort, SpillIntoASharedFileGivesItsSpaceBack)
{
    UtErrorKeeper::clearAll();
    // Declared outside the loop so that it outlives both sorts and the second round starts with
    // the file the first one used.
    UtTmpFile shared(4096);
    for (const U32 readUpTo : {5000u, 10u}) {
        SCOPED_TRACE(readUpTo);
        {
            // The inner block destroys the sort before the space is examined, in the second round
            // with 4990 records still unread.
            UtSort sort(16);
            ASSERT_EQ(sort.setMemoryBudget(TINY_BUDGET), UTSUCCESS);
            ASSERT_EQ(sort.setSpillFile(&shared), UTSUCCESS);
            ASSERT_EQ(sort.addKey(UTSORT_KEY_BYTES, 0, 2), UTSUCCESS);
            for (U32 i = 0; i < 5000; i++) {
                U8* slot;
                ASSERT_EQ(sort.nextSlot(&slot), UTSUCCESS);
                makeRecord(slot, i);
            }
            U32 previous = 0;
            for (U32 n = 0; n < readUpTo; n++) {
                const U8* record;
                ASSERT_EQ(sort.getSorted(&record), UTSUCCESS);
                ASSERT_NE(record, nullptr);
                const U32 key = U32(record[0]) << 8 | record[1];
                EXPECT_GE(key, previous);
                previous = key;
            }
            // 5000 records of 16 bytes are 80000 bytes; a file at least that large shows that the
            // runs went here.
            EXPECT_GE(shared.getSize(), U64(5000) * 16);
        }
        // Starts at 1 so that the 0 expected below must come from the call. Space still held at
        // the start of the file would push an 80000-byte request to a later offset.
        U64 offset = 1;
        ASSERT_EQ(shared.tmpFindSpace(U64(5000) * 16, &offset), UTSUCCESS);
        EXPECT_EQ(offset, 0u);
        // Returns the probe's own space, or the next round would find the start of the file taken.
        ASSERT_EQ(shared.tmpFreeSpace(offset, U64(5000) * 16), UTSUCCESS);
    }
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

}  // namespace
