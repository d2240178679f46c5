/*
 * Exercises an ordered tree of fixed-length byte keys and data, together with the iterators that
 * walk it. Small compare functions set the order, and walk() turns a tree into a list of pairs
 * that a test can match against literals. Failing calls go through expectFailure, which reads the
 * shared error list and so has to empty it before and after. The hand-written cases state the
 * rules: the first of equal keys wins, walks survive deletions, and the alternate compare serves
 * lookups only. Random runs then hold the tree to std::multimap step by step, and threaded runs
 * check that each operation is seen whole.
 */
#include "uterror.h"
#include "utresourcestring.h"
#include "uttree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<U32, U32>>;

// Copies the bytes instead of casting the pointer, because a void pointer carries no promise of
// U32 alignment.
U32 readU32(const void* p)
{
    U32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int compareU32(const void* a, const void* b)
{
    U32 x = readU32(a), y = readU32(b);
    // Compares instead of subtracting: 0 - 3000000000 wraps to 1294967296, which as an int is
    // positive and would put 0 after 3000000000.
    return x < y ? -1 : x > y ? 1 : 0;
}

// The context says which way the order runs.
int compareByDirection(void* context, const void* a, const void* b)
{
    // The context is 1 or -1, so the product keeps or flips the sign and equal keys stay 0. It is
    // read on each comparison, so the int must live as long as the tree uses it.
    return *static_cast<int*>(context) * compareU32(a, b);
}

int compareAscending(void*, const void* a, const void* b)
{
    return compareU32(a, b);
}

// Two-part keys {group, sequence}, ordered by both; the alternate order
// looks at the group only.
struct GroupKey {
    // Has to stay first: compareGroupOnly reads the four bytes at the start of a key, which lets a
    // lone U32 stand in for a whole key in a lookup.
    U32 Group;
    // Lies at byte offset 4, the offset compareGroupKeys adds to reach it.
    U32 Sequence;
};

int compareGroupKeys(void*, const void* a, const void* b)
{
    int c = compareU32(a, b);
    // The sequence decides only when the groups tie: {2, 9} against {2, 3} gives 0 for the group,
    // then 1 for 9 against 3.
    return c ? c : compareU32(static_cast<const U8*>(a) + 4, static_cast<const U8*>(b) + 4);
}

int compareGroupOnly(void*, const void* a, const void* b)
{
    // Nothing behind the first four bytes is read, so the key sought may be just a U32 although
    // stored keys have eight bytes.
    return compareU32(a, b);
}

// Collects what the iterator delivers from startKey on, or from the first entry when it is null.
// The caller's iterator stays attached to the tree afterwards, with its walk finished and no
// current entry, which some tests build on.
Entries walk(UtTreeIterator& it, UtTree* tree, const void* startKey = nullptr)
{
    Entries out;
    it.initialize(tree, startKey);
    // For a tree with a data length of 0 the pairs carry the zero set here, as in the expected
    // {20, 0} further down.
    U32 key = 0, data = 0;
    for (bool found = it.getFirst(&key, &data); found; found = it.getNext(&key, &data))
        out.emplace_back(key, data);
    return out;
}

Entries walk(UtTree* tree)
{
    UtTreeIterator it;
    return walk(it, tree);
}

U32 dataOf(const UtTree& tree, U32 key)
{
    U32 data = 0;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns one.
    EXPECT_TRUE(tree.getData(&key, &data)) << "key " << key;
    return data;
}

// Runs a failing call and checks that it pushed exactly the one diagnostic.
void expectFailure(U16 number, const std::function<UtStatus()>& call)
{
    // Diagnostics left by earlier calls would spoil the count of one below.
    UtErrorKeeper::clearAll();
    EXPECT_EQ(call(), UTFAILURE);
    UtErrorList* list = UtErrorKeeper::getErrorList();
    // Has to be fatal, since at(0) needs an entry. It leaves only this helper; the calling test
    // goes on.
    ASSERT_EQ(list->getCount(), 1u);
    EXPECT_EQ(list->at(0)->getNumber(), number);
    UtErrorKeeper::clearAll();
}

}  // namespace

TEST(UtTree, OrdersByItsCompareKeepingDuplicatesInArrivalOrder)
{
    // Declared before the tree, so it is destroyed after it and the context pointer stays valid
    // throughout.
    int descending = -1;
    UtTree tree(4, 4, true, compareByDirection, &descending);
    const Entries added = {{5, 1}, {3, 2}, {5, 3}, {9, 4}, {5, 5}};
    for (auto [key, data] : added)
        ASSERT_EQ(tree.add(&key, &data), UTSUCCESS);
    EXPECT_TRUE(tree.isDuplicatesOk());
    EXPECT_EQ(tree.getCount(), 5u);
    // Descending order turns the keys around but not the equals: the three entries of key 5 still
    // come as 1, 3, 5.
    EXPECT_EQ(walk(&tree), (Entries{{9, 4}, {5, 1}, {5, 3}, {5, 5}, {3, 2}}));

    // Operations by key take the first entry of the key.
    EXPECT_EQ(dataOf(tree, 5), 1u);
    // The first entry of key 5 goes from data 1 to 30 and is then deleted. Finding 3 afterwards
    // shows that both calls took that same entry.
    U32 key = 5, data = 30;
    ASSERT_EQ(tree.changeData(&key, &data), UTSUCCESS);
    ASSERT_EQ(tree.deleteKey(&key), UTSUCCESS);
    EXPECT_EQ(dataOf(tree, 5), 3u);
    data = 5;
    ASSERT_EQ(tree.deleteKeyAndData(&key, &data), UTSUCCESS);  // the last of the three
    EXPECT_EQ(walk(&tree), (Entries{{9, 4}, {5, 3}, {3, 2}}));
    // Key 5 is still there with data 3, but the pair {5, 5} has gone: key and data must both
    // match.
    expectFailure(UTMSG_KEY_NOT_FOUND, [&] { return tree.deleteKeyAndData(&key, &data); });

    tree.reset();
    EXPECT_EQ(tree.getCount(), 0u);
    EXPECT_TRUE(walk(&tree).empty());
    EXPECT_FALSE(tree.doesExist(&key));
}

TEST(UtTree, UniqueKeysAndMissingKeysFailWithOneDiagnostic)
{
    // Without a compare function the keys are ordered by their bytes. 7 and 8 differ in a single
    // byte, so the walk below comes out the same on little- and big-endian machines.
    UtTree tree(4, 4, false);  // byte order
    U32 key = 7, data = 70, other = 8;
    ASSERT_EQ(tree.add(&key, &data), UTSUCCESS);
    ASSERT_EQ(tree.add(&other, &data), UTSUCCESS);
    U32 newData = 71, missing = 9;
    expectFailure(UTMSG_DUPLICATE_KEY, [&] { return tree.add(&key, &newData); });
    // A refused change must leave the entry in place, which the walk below shows by still finding
    // {8, 70}.
    expectFailure(UTMSG_DUPLICATE_KEY, [&] { return tree.changeKey(&other, &key); });
    expectFailure(UTMSG_KEY_NOT_FOUND, [&] { return tree.changeData(&missing, &newData); });
    expectFailure(UTMSG_KEY_NOT_FOUND, [&] { return tree.changeKey(&missing, &other); });
    expectFailure(UTMSG_KEY_NOT_FOUND, [&] { return tree.deleteKey(&missing); });
    // Key 7 exists but holds 70, not 71, so the pair is not found.
    expectFailure(UTMSG_KEY_NOT_FOUND, [&] { return tree.deleteKeyAndData(&key, &newData); });
    EXPECT_FALSE(tree.isDuplicatesOk());
    EXPECT_FALSE(tree.getData(&missing, &newData));
    EXPECT_EQ(newData, 71u);  // untouched
    EXPECT_EQ(walk(&tree), (Entries{{7, 70}, {8, 70}}));

    // An entry may take its own key again.
    ASSERT_EQ(tree.changeKey(&key, &key), UTSUCCESS);
    EXPECT_EQ(tree.getCount(), 2u);
}

TEST(UtTree, WalkSurvivesDeletionsAndDataChanges)
{
    UtTree tree(4, 4, true, compareAscending);
    for (U32 key = 1; key <= 10; key++)
        ASSERT_EQ(tree.add(&key, &key), UTSUCCESS);

    UtTreeIterator it, second;
    it.initialize(&tree);
    // A fresh iterator stands before its first entry, so there is nothing to delete yet.
    expectFailure(UTMSG_NO_CURRENT_ENTRY, [&] { return it.deleteCurrent(); });
    U32 key = 0, data = 0;
    Entries seen;
    // getNext right after initialize delivers the first entry, so getFirst is not needed to begin
    // a walk.
    for (bool found = it.getNext(&key, &data); found; found = it.getNext(&key, &data)) {
        seen.emplace_back(key, data);
        if (key % 2 == 0) {
            ASSERT_EQ(it.deleteCurrent(), UTSUCCESS);
            // The deletion leaves the iterator between two entries: it has no current one to
            // delete or change, yet the next getNext delivers the entry that followed.
            expectFailure(UTMSG_NO_CURRENT_ENTRY, [&] { return it.deleteCurrent(); });
            expectFailure(UTMSG_NO_CURRENT_ENTRY, [&] { return tree.changeCurrentData(it, &data); });
        } else if (key == 5) {
            // Another iterator stands on the next entry, which goes by key.
            U32 six = 6;
            // The second iterator stands on 6 while the first stands on 5. Deleting 6 by key must
            // move both on to 7, which is why 6 is absent from the list of entries seen.
            second.initialize(&tree, &six);
            ASSERT_TRUE(second.getFirst(nullptr, nullptr));
            ASSERT_EQ(tree.deleteKey(&six), UTSUCCESS);
            ASSERT_TRUE(second.getNext(&key, nullptr));
            EXPECT_EQ(key, 7u);
        } else {
            data *= 100;
            ASSERT_EQ(tree.changeCurrentData(it, &data), UTSUCCESS);
        }
    }
    // Pairs are recorded before their data is multiplied, so the old values appear here and the
    // new ones in the walk after it. Entry 5 keeps its data, because its turn went to the second
    // iterator.
    EXPECT_EQ(seen, (Entries{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 7}, {8, 8}, {9, 9},
                             {10, 10}}));
    EXPECT_EQ(walk(&tree), (Entries{{1, 100}, {3, 300}, {5, 5}, {7, 700}, {9, 900}}));
    // A finished walk has no current entry, nor has a walk over another tree.
    expectFailure(UTMSG_NO_CURRENT_ENTRY, [&] { return tree.changeCurrentData(it, &data); });
    UtTree otherTree(4, 4, false);
    // The second iterator does have a current entry, 7, but in the first tree. The call must check
    // which tree the iterator belongs to.
    expectFailure(UTMSG_NO_CURRENT_ENTRY, [&] { return otherTree.changeCurrentData(second, &data); });

    // Deleting the entry a walk starts from moves the start to the next one.
    U32 five = 5, seven = 7;
    EXPECT_EQ(walk(it, &tree, &five), (Entries{{5, 5}, {7, 700}, {9, 900}}));
    ASSERT_EQ(tree.deleteKey(&five), UTSUCCESS);
    // getFirst goes back to the remembered start, although the walk had already run to its end.
    // With 5 deleted, that start is now 7.
    ASSERT_TRUE(it.getFirst(&key, nullptr));
    EXPECT_EQ(key, 7u);
    ASSERT_EQ(tree.deleteKey(&seven), UTSUCCESS);
    ASSERT_TRUE(it.getNext(&key, nullptr));  // 7 was current: the entry after it
    EXPECT_EQ(key, 9u);
}

TEST(UtTree, ChangeKeyMovesTheEntryBehindItsNewEquals)
{
    UtTree tree(4, 4, true);
    const Entries added = {{10, 1}, {20, 2}, {30, 3}};
    for (auto [key, data] : added)
        ASSERT_EQ(tree.add(&key, &data), UTSUCCESS);

    UtTreeIterator it;
    it.initialize(&tree);
    U32 key = 0;
    ASSERT_TRUE(it.getFirst(&key, nullptr));  // on 10
    U32 oldKey = 10, newKey = 30;
    ASSERT_EQ(tree.changeKey(&oldKey, &newKey), UTSUCCESS);
    // The moved entry joins the equals of its new key as the latest arrival, so {30, 1} comes
    // after {30, 3} although it was added first.
    EXPECT_EQ(walk(&tree), (Entries{{20, 2}, {30, 3}, {30, 1}}));
    EXPECT_EQ(dataOf(tree, 30), 3u);
    EXPECT_FALSE(tree.doesExist(&oldKey));
    // The walk goes on from where the moved entry was.
    Entries rest;
    U32 data = 0;
    while (it.getNext(&key, &data))
        rest.emplace_back(key, data);
    // The entry that was on 10 turns up again, because its new place lies ahead of the walk.
    EXPECT_EQ(rest, (Entries{{20, 2}, {30, 3}, {30, 1}}));
}

TEST(UtTree, AlternateCompareFindsByLeadingPart)
{
    UtTree tree(sizeof(GroupKey), 4, false, compareGroupKeys);
    const GroupKey keys[] = {{2, 9}, {1, 5}, {2, 3}, {3, 1}, {2, 6}};
    // The data is the index in the array, so a lookup's result tells which key it hit: {2, 3} has
    // 2 and {2, 6} has 4.
    for (U32 i = 0; i < std::size(keys); i++)
        ASSERT_EQ(tree.add(&keys[i], &i), UTSUCCESS);

    tree.setAlternateCompareFunction(compareGroupOnly, nullptr);
    U32 group = 2, data = 99;
    ASSERT_TRUE(tree.getData(&group, &data));
    EXPECT_EQ(data, 2u);  // {2, 3}: the first of group 2
    U32 absent = 0;
    EXPECT_FALSE(tree.doesExist(&absent));

    UtTreeIterator it;
    it.initialize(&tree, &group);
    GroupKey found;
    std::vector<U32> sequences;
    // A start key sets only where the walk begins. Without the test on the group it would run on
    // into {3, 1}.
    for (bool f = it.getFirst(&found, nullptr); f && found.Group == 2; f = it.getNext(&found, nullptr))
        sequences.push_back(found.Sequence);
    EXPECT_EQ(sequences, (std::vector<U32>{3, 6, 9}));
    // Greater than each group in the tree, so the start lies past the last entry.
    U32 past = 4;
    it.initialize(&tree, &past);
    EXPECT_FALSE(it.getFirst(&found, nullptr));

    ASSERT_EQ(tree.deleteKey(&group), UTSUCCESS);  // {2, 3}
    // Placement keeps the tree's own order: {2, 4} is not a duplicate of group 2.
    GroupKey added{2, 4};
    ASSERT_EQ(tree.add(&added, &data), UTSUCCESS);

    // Null brings lookups back to the tree's own compare, so whole keys are needed again.
    tree.setAlternateCompareFunction(nullptr, nullptr);
    GroupKey exact{2, 6};
    ASSERT_TRUE(tree.getData(&exact, &data));
    EXPECT_EQ(data, 4u);
    // Five were added, {2, 3} was deleted and {2, 4} added.
    EXPECT_EQ(tree.getCount(), 5u);
}

TEST(UtTree, WalksEndWithTheirTree)
{
    // Declared outside the block so that they outlive both trees.
    UtTreeIterator it, other;
    U32 key = 1, data = 0;
    {
        UtTree first(4, 4, false);
        ASSERT_EQ(first.add(&key, &key), UTSUCCESS);
        it.initialize(&first);
        other.initialize(&first);
        ASSERT_TRUE(it.getFirst(&key, &data));
        // Emptying the tree ends a walk that is under way as well as one that was set up and not
        // begun.
        first.reset();
        EXPECT_FALSE(it.getNext(&key, &data));
        EXPECT_FALSE(other.getFirst(&key, &data));

        // A data length of 0 makes a tree of bare keys, and add then takes null for the data.
        UtTree second(4, 0, false);
        ASSERT_EQ(second.add(&key, nullptr), UTSUCCESS);
        it.initialize(&second);  // moves to another tree
        ASSERT_TRUE(it.getFirst(&key, &data));
        EXPECT_EQ(key, 1u);
    }
    // Both trees are gone; the iterators know.
    EXPECT_FALSE(it.getNext(&key, &data));
    // This iterator stayed with the first tree, while the other one had moved to the second, so
    // the destruction of each tree is checked.
    EXPECT_FALSE(other.getFirst(&key, &data));
    expectFailure(UTMSG_NO_CURRENT_ENTRY, [&] { return it.deleteCurrent(); });
}

// Random operations against std::multimap, whose equal keys also keep
// their arrival order.
TEST(UtTree, AgreesWithMultimapOverRandomOperations)
{
    for (bool duplicatesOk : {true, false}) {
        SCOPED_TRACE(duplicatesOk ? "duplicates" : "unique");
        int ascending = 1;
        UtTree tree(4, 4, duplicatesOk, compareByDirection, &ascending);
        std::multimap<U32, U32> model;
        // Fixed seeds make a failing step repeatable, as the standard fixes the numbers mt19937
        // yields.
        std::mt19937 random(duplicatesOk ? 17 : 23);
        auto pick = [&](U32 n) { return U32(random() % n); };
        auto nthEntry = [&](U32 n) { return std::next(model.begin(), n); };
        U32 nextData = 0;

        for (int step = 0; step < 20000; step++) {
            U32 key = pick(300), data = nextData++;
            // lower_bound gives the first of equal keys, the entry the tree's operations by key
            // must take.
            auto first = model.lower_bound(key);
            bool present = first != model.end() && first->first == key;
            switch (pick(10)) {
            case 0: case 1: case 2: case 3: {
                bool allowed = duplicatesOk || !present;
                UtErrorKeeper::clearAll();
                ASSERT_EQ(tree.add(&key, &data), allowed ? UTSUCCESS : UTFAILURE);
                if (allowed)
                    model.emplace(key, data);
                break;
            }
            case 4:
                UtErrorKeeper::clearAll();
                ASSERT_EQ(tree.deleteKey(&key), present ? UTSUCCESS : UTFAILURE);
                if (present)
                    model.erase(first);
                break;
            case 5:
                if (!model.empty()) {
                    auto victim = nthEntry(pick(U32(model.size())));
                    // Each step draws a fresh data value, so no two entries hold the same pair and
                    // the tree can only delete the chosen one.
                    ASSERT_EQ(tree.deleteKeyAndData(&victim->first, &victim->second), UTSUCCESS);
                    model.erase(victim);
                }
                break;
            case 6: {
                U32 found = 0;
                ASSERT_EQ(tree.getData(&key, &found), present);
                if (present) {
                    ASSERT_EQ(found, first->second);
                }
                break;
            }
            case 7:
                if (present) {
                    ASSERT_EQ(tree.changeData(&key, &data), UTSUCCESS);
                    first->second = data;
                }
                break;
            case 8:
                if (present) {
                    U32 newKey = pick(300);
                    auto target = model.find(newKey);
                    // With unique keys a change is refused only if another entry holds the new
                    // key. An entry given its own key again finds itself and is allowed.
                    bool allowed = duplicatesOk || target == model.end() || target == first;
                    UtErrorKeeper::clearAll();
                    ASSERT_EQ(tree.changeKey(&key, &newKey), allowed ? UTSUCCESS : UTFAILURE);
                    if (allowed) {
                        // Saved first, because erasing invalidates the iterator. emplace then puts
                        // the entry behind its equals, as the tree does.
                        U32 moved = first->second;
                        model.erase(first);
                        model.emplace(newKey, moved);
                    }
                }
                break;
            default: {
                // A walk from a random key that deletes some of what it passes.
                UtTreeIterator it;
                it.initialize(&tree, &key);
                // A key that is not in the tree starts the walk at the next greater one, as
                // lower_bound does.
                auto expected = model.lower_bound(key);
                U32 k = 0, d = 0;
                for (int i = 0; i < 20; i++) {
                    bool found = it.getNext(&k, &d);
                    ASSERT_EQ(found, expected != model.end());
                    if (!found)
                        break;
                    ASSERT_EQ(k, expected->first);
                    ASSERT_EQ(d, expected->second);
                    if (pick(4) == 0) {
                        ASSERT_EQ(it.deleteCurrent(), UTSUCCESS);
                        expected = model.erase(expected);
                    } else {
                        ++expected;
                    }
                }
                break;
            }
            }
            ASSERT_EQ(tree.getCount(), model.size()) << "step " << step;
            // The count is cheap enough for each step; the full comparison walks the whole tree
            // and runs only every thousandth.
            if (step % 1000 == 0) {
                ASSERT_EQ(walk(&tree), Entries(model.begin(), model.end())) << "step " << step;
            }
        }
        ASSERT_EQ(walk(&tree), Entries(model.begin(), model.end()));
        UtErrorKeeper::clearAll();
    }
}

TEST(UtTree, StaysInOrderThroughSortedInsertsAndDeletes)
{
    UtTree tree(4, 4, false, compareAscending);
    const U32 n = 5000;
    // Rising inserts, then deletions going up and later down, are the patterns that make a tree
    // lopsided if it does not rebalance.
    for (U32 key = 0; key < n; key++)
        ASSERT_EQ(tree.add(&key, &key), UTSUCCESS);
    for (U32 key = 0; key < n; key += 3)
        ASSERT_EQ(tree.deleteKey(&key), UTSUCCESS);
    // Tests before it decrements, so the body still runs for key 0 and the unsigned key is not
    // compared after wrapping.
    for (U32 key = n; key-- > 0;) {
        if (key % 3 && key % 2) {
            ASSERT_EQ(tree.deleteKey(&key), UTSUCCESS);
        }
    }
    Entries expected;
    for (U32 key = 0; key < n; key++)
        if (key % 3 && !(key % 2))
            expected.emplace_back(key, key);
    EXPECT_EQ(walk(&tree), expected);
    EXPECT_EQ(tree.getCount(), expected.size());
}

TEST(UtTree, ThreadsSharingATreeLoseNoEntries)
{
    UtTreeCompare byValue = [](void*, const void* a, const void* b) {
        U32 x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return x < y ? -1 : x > y ? 1 : 0;
    };
    UtTree tree(sizeof(U32), 0, false, byValue);
    constexpr U32 THREADS = 4;
    constexpr U32 PER_THREAD = 5000;
    std::vector<std::thread> threads;
    for (U32 t = 0; t < THREADS; t++) {
        threads.emplace_back([&tree, t] {
            for (U32 i = 0; i < PER_THREAD; i++) {
                // Each thread has its own remainder modulo THREADS: thread 1 adds 1, 5, 9 and so
                // on. No add can therefore meet a duplicate, and the threads may skip checking
                // results.
                U32 key = i * THREADS + t;
                tree.add(&key, nullptr);
                if (i % 3 == 0)
                    tree.deleteKey(&key);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Each thread deletes where i is 0, 3, 6 and so on, which is 5000 / 3 rounded up: 5002 / 3 =
    // 1667. It keeps 3333, so four threads leave 13332.
    U32 expected = THREADS * (PER_THREAD - (PER_THREAD + 2) / 3);
    ASSERT_EQ(tree.getCount(), expected);
    UtTreeIterator walk;
    walk.initialize(&tree);
    U32 key = 0, previous = 0, seen = 0;
    for (bool more = walk.getFirst(&key, nullptr); more; more = walk.getNext(&key, nullptr)) {
        if (seen++) {
            ASSERT_LT(previous, key);
        }
        // Dividing gives back i, since t is less than THREADS. A multiple of 3 would be an entry
        // whose deletion was lost.
        ASSERT_NE((key / THREADS) % 3, 0u);
        previous = key;
    }
    EXPECT_EQ(seen, expected);
}

namespace {

// Keys whose comparison stops, inside the tree's critical section, when the
// key sought is Key, until the test opens the gate: another thread's call
// then meets an operation that is half done.
struct Gate {
    // A plain field is enough: it is set before the other threads start and not changed after. The
    // two flags change while threads run, so they are atomic.
    U32 Key = 0;
    std::atomic<bool> Reached{false};
    std::atomic<bool> Open{false};
};

int compareAtGate(void* context, const void* a, const void* b)
{
    Gate* gate = static_cast<Gate*>(context);
    // Once the gate is open, later comparisons with the same key pass without stopping.
    if (readU32(a) == gate->Key && !gate->Open) {
        gate->Reached = true;
        while (!gate->Open)
            std::this_thread::yield();
    }
    return compareU32(a, b);
}

// Opens the gate a while after the calling thread has gone on to its next
// call, which by then waits for the tree.
std::thread openGateLater(Gate& gate)
{
    // Returns only when the other thread is inside the compare, so the caller's next call meets
    // the operation half done. The returned thread must be joined before the gate goes out of
    // scope.
    while (!gate.Reached)
        std::this_thread::yield();
    return std::thread([&gate] {
        // If the caller is slower than this, the gate opens early and the expected results still
        // hold; only the overlap is not exercised.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.Open = true;
    });
}

}  // namespace

TEST(UtTree, CallsFromOtherThreadsSeeAnOperationWhole)
{
    {
        // Half way through changeKey the entry is out of the tree.
        Gate gate;
        // This is the new key, sought only when changeKey puts the entry back, so the stop comes
        // after the entry was taken out.
        gate.Key = 50;
        UtTree tree(4, 0, true, compareAtGate, &gate);
        for (U32 key : {10u, 20u, 30u})
            ASSERT_EQ(tree.add(&key, nullptr), UTSUCCESS);
        std::thread mover([&] {
            U32 oldKey = 20, newKey = 50;
            EXPECT_EQ(tree.changeKey(&oldKey, &newKey), UTSUCCESS);
        });
        std::thread opener = openGateLater(gate);
        // Has to wait for the move to finish; a count taken in the middle would give 2.
        EXPECT_EQ(tree.getCount(), 3u);
        mover.join();
        opener.join();
    }
    {
        // The entry an iterator stands on goes while it asks to delete it.
        Gate gate;
        gate.Key = 10;
        UtTree tree(4, 0, false, compareAtGate, &gate);
        // 10 goes in first, while there is nothing to compare it with. Added after 20, it would
        // stop at the closed gate with nobody to open it.
        for (U32 key : {10u, 20u})
            ASSERT_EQ(tree.add(&key, nullptr), UTSUCCESS);
        UtTreeIterator it;
        it.initialize(&tree);
        U32 key = 0;
        ASSERT_TRUE(it.getFirst(&key, nullptr));
        ASSERT_EQ(key, 10u);
        std::thread deleter([&] {
            U32 ten = 10;
            EXPECT_EQ(tree.deleteKey(&ten), UTSUCCESS);
        });
        std::thread opener = openGateLater(gate);
        UtErrorKeeper::clearAll();
        EXPECT_EQ(it.deleteCurrent(), UTFAILURE);
        deleter.join();
        opener.join();
        UtErrorKeeper::clearAll();
        // 20 must still be there: deleteCurrent may not fall through to the entry that followed
        // the deleted one.
        EXPECT_EQ(walk(&tree), (Entries{{20, 0}}));
    }
}

// Iterators that live through every kind of change, against iterators of
// std::multimap. A multimap iterator stays on its entry until the entry is
// erased; the tree's iterator then goes on with the entry that followed.
TEST(UtTree, LongLivedIteratorsAgreeWithMultimapIterators)
{
    using Model = std::multimap<U32, U32>;
    struct Walk {
        UtTreeIterator Iterator;
        // Start is what getFirst delivers. Current counts only while HasCurrent is set; otherwise
        // Pending is what getNext delivers, with the end of the model meaning no entry.
        Model::iterator Start, Current, Pending;
        bool HasCurrent = false;
    };
    for (bool duplicatesOk : {true, false}) {
        SCOPED_TRACE(duplicatesOk ? "duplicates" : "unique");
        UtTree tree(4, 4, duplicatesOk, compareAscending);
        Model model;
        Walk walks[3];
        for (Walk& w : walks) {
            w.Iterator.initialize(&tree);
            // A walk set up on an empty tree stays at its end: entries added later do not enter it
            // until it is initialized again.
            w.Start = w.Pending = model.end();
        }
        std::mt19937 random(duplicatesOk ? 5 : 6);
        auto pick = [&](U32 n) { return U32(random() % n); };
        U32 nextData = 0;

        // What the tree does to its iterators when an entry leaves it.
        auto erase = [&](Model::iterator gone) {
            // Taken before the erase, which invalidates only the iterator to the erased entry, so
            // the positions held by the walks stay usable.
            Model::iterator following = std::next(gone);
            for (Walk& w : walks) {
                if (w.Start == gone)
                    w.Start = following;
                if (w.Pending == gone)
                    w.Pending = following;
                if (w.HasCurrent && w.Current == gone) {
                    w.HasCurrent = false;
                    w.Pending = following;
                }
            }
            model.erase(gone);
        };
        auto expectDelivers = [&](Walk& w, Model::iterator expected, bool found, U32 key, U32 data) {
            ASSERT_EQ(found, expected != model.end());
            w.HasCurrent = found;
            w.Current = expected;
            // Not read while there is a current entry; after a walk has run out, it makes further
            // getNext calls fail again.
            w.Pending = model.end();
            if (found) {
                ASSERT_EQ(key, expected->first);
                ASSERT_EQ(data, expected->second);
            }
        };

        for (int step = 0; step < 20000; step++) {
            SCOPED_TRACE(step);
            U32 key = pick(60), data = nextData++;
            Walk& w = walks[pick(3)];
            auto first = model.lower_bound(key);
            bool present = first != model.end() && first->first == key;
            U32 k = 0, d = 0;
            UtErrorKeeper::clearAll();
            switch (pick(12)) {
            case 0: case 1: case 2:
                // The tree's own answer decides whether the model follows. What it should accept
                // is checked by the random test with short walks.
                if (tree.add(&key, &data) == UTSUCCESS)
                    model.emplace(key, data);
                break;
            case 3:
                if (present) {
                    ASSERT_EQ(tree.deleteKey(&key), UTSUCCESS);
                    erase(first);
                }
                break;
            case 4:
                if (present) {
                    U32 newKey = pick(60);
                    if (tree.changeKey(&key, &newKey) == UTSUCCESS) {
                        U32 moved = first->second;
                        // For the iterators a changed key counts as a departure, even if the new
                        // key equals the old: a walk standing on the entry goes on with the one
                        // that followed.
                        erase(first);
                        model.emplace(newKey, moved);
                    }
                }
                break;
            case 5:
                if (w.HasCurrent) {
                    ASSERT_EQ(w.Iterator.deleteCurrent(), UTSUCCESS);
                    erase(w.Current);
                } else {
                    ASSERT_EQ(w.Iterator.deleteCurrent(), UTFAILURE);
                }
                break;
            case 6:
                if (w.HasCurrent) {
                    ASSERT_EQ(tree.changeCurrentData(w.Iterator, &data), UTSUCCESS);
                    w.Current->second = data;
                }
                break;
            case 7: {
                bool fromKey = pick(2);
                w.Iterator.initialize(&tree, fromKey ? &key : nullptr);
                w.Start = w.Pending = fromKey ? first : model.begin();
                w.HasCurrent = false;
                break;
            }
            case 8: {
                bool found = w.Iterator.getFirst(&k, &d);
                expectDelivers(w, w.Start, found, k, d);
                break;
            }
            case 11:
                if (pick(50) == 0) {
                    tree.reset();
                    model.clear();
                    for (Walk& each : walks) {
                        each.Start = each.Pending = model.end();
                        each.HasCurrent = false;
                    }
                    break;
                }
                [[fallthrough]];
            default: {
                bool found = w.Iterator.getNext(&k, &d);
                // The successor of a current entry is looked up at the call, but a pending one is
                // fixed. With 10 current and 20 next, adding 15 makes 15 the next; if 10 is
                // deleted before 15 is added, the walk still goes on with 20.
                expectDelivers(w, w.HasCurrent ? std::next(w.Current) : w.Pending, found, k, d);
                break;
            }
            }
            // A failed ASSERT inside the lambdas leaves only the lambda, so the test has to stop
            // itself here.
            if (HasFatalFailure())
                return;
            ASSERT_EQ(tree.getCount(), model.size());
        }
        UtErrorKeeper::clearAll();
    }
}

// Lookups by group alone, against a multimap ordered by group and sequence:
// each must find the first entry of its group.
TEST(UtTree, AlternateLookupsAgreeWithMultimapOverRandomOperations)
{
    using Model = std::multimap<std::pair<U32, U32>, U32>;
    UtTree tree(sizeof(GroupKey), 4, true, compareGroupKeys);
    tree.setAlternateCompareFunction(compareGroupOnly, nullptr);
    Model model;
    std::mt19937 random(31);
    auto pick = [&](U32 n) { return U32(random() % n); };

    for (int step = 0; step < 20000; step++) {
        SCOPED_TRACE(step);
        U32 group = pick(40), data = U32(step);
        // Sequence 0 is the lowest possible, so this finds the group's first entry whatever its
        // sequence.
        auto first = model.lower_bound({group, 0});
        bool present = first != model.end() && first->first.first == group;
        UtErrorKeeper::clearAll();
        switch (pick(6)) {
        case 0: case 1: {
            // Just four sequences per group, so whole keys repeat often and lookups must find the
            // first among equals too.
            GroupKey key{group, pick(4)};
            ASSERT_EQ(tree.add(&key, &data), UTSUCCESS);
            model.emplace(std::make_pair(key.Group, key.Sequence), data);
            break;
        }
        case 2: {
            U32 found = 0;
            ASSERT_EQ(tree.getData(&group, &found), present);
            if (present) {
                ASSERT_EQ(found, first->second);
            }
            break;
        }
        case 3:
            ASSERT_EQ(tree.deleteKey(&group), present ? UTSUCCESS : UTFAILURE);
            if (present)
                model.erase(first);
            break;
        case 4:
            if (present) {
                // Some entry of the group, by its data: the first that has it.
                auto end = model.lower_bound({group + 1, 0});
                auto victim = std::next(first, pick(U32(std::distance(first, end))));
                // The data is the number of the step that added the entry and does not change
                // later, so it picks out exactly one entry.
                U32 victimData = victim->second;
                ASSERT_EQ(tree.deleteKeyAndData(&group, &victimData), UTSUCCESS);
                model.erase(std::find_if(first, end, [&](const Model::value_type& entry) {
                    return entry.second == victimData;
                }));
            }
            break;
        default: {
            UtTreeIterator it;
            it.initialize(&tree, &group);
            GroupKey key{};
            U32 found = 0;
            // The walk also starts when the group is absent: it then begins with the first entry
            // of the next group present, and fails only past the last one.
            ASSERT_EQ(it.getFirst(&key, &found), first != model.end());
            if (first != model.end()) {
                ASSERT_EQ(std::make_pair(key.Group, key.Sequence), first->first);
                ASSERT_EQ(found, first->second);
            }
            break;
        }
        }
        ASSERT_EQ(tree.getCount(), model.size());
    }
    UtErrorKeeper::clearAll();
}
