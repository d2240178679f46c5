/*
 * Tests the growing arrays of utarray.h: order, insertion and removal by position, range failures,
 * storage lent by the caller, and the deletion of owned objects. Scripted tests fix the single
 * rules with small arrays whose contents are known after each call. The last test applies random
 * operations to an array and to a std::vector and expects the two to agree, while it also watches
 * the lent storage for stray access. Failures are read from the shared list of UtErrorKeeper,
 * which the tests clear before they count entries and after they cause failures.
 */
#include "utarray.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

namespace {

// Turns the elements into U32 so that arrays of numbers and of pointers compare with the same kind
// of vector. Pointers are cut to 32 bits, which is exact only for the small numbers that these
// tests store as pointers.
template <typename T>
std::vector<U32> contents(const UtArrayOf<T>& array)
{
    std::vector<U32> out;
    for (U32 i = 0; i < array.getCount(); i++) {
        // Decided at compile time, so the pointer cast is not compiled for an array of integers.
        if constexpr (std::is_pointer_v<T>)
            out.push_back(U32(reinterpret_cast<std::uintptr_t>(array[i])));
        else
            out.push_back(U32(array[i]));
    }
    return out;
}

// Gives 0 when getLast returns null, so a missing diagnostic fails a comparison instead of
// crashing the test.
U16 lastErrorNumber()
{
    UtError* error = UtErrorKeeper::getErrorList()->getLast();
    return error ? error->getNumber() : 0;
}

// Counts its destructions, and checks that the array no longer holds it by
// the time it is destroyed.
class Counted : public UtObject {
public:
    // A null owner turns off the check in the destructor, for objects that die with their array or
    // outside it.
    Counted(int* destroyed, const UtArray* owner) : Destroyed(destroyed), Owner(owner) {}
    ~Counted() override
    {
        ++*Destroyed;
        // Makes the order of deletion a rule: the array has to drop the pointer first and destroy
        // the object afterwards. ADD_FAILURE is used because fatal assertions cannot stand in a
        // destructor.
        if (Owner && Owner->doesExist(this))
            ADD_FAILURE() << "destroyed while still in the array";
    }

private:
    // Points at the test's counter, which must therefore outlive the object.
    int* Destroyed;
    const UtArray* Owner;
};

}  // namespace

// The array starts in storage for three elements; the fourth has to move them all to storage of
// its own.
TEST(UtArray, GrowsPastLentStorageKeepingOrder)
{
    U32 lent[3] = {};
    UtArrayU32 array;
    ASSERT_EQ(array.setInitialArray(3, lent), UTSUCCESS);
    for (U32 i = 0; i < 3; i++)
        ASSERT_EQ(array.add(i * 10), UTSUCCESS);
    EXPECT_EQ(contents(array), (std::vector<U32>{0, 10, 20}));
    EXPECT_EQ(lent[2], 20u);  // the first elements live in the lent storage

    for (U32 i = 3; i < 1000; i++)
        ASSERT_EQ(array.push(i * 10), UTSUCCESS);
    // If the array still used the lent storage, element 0 would now read 77 instead of 0.
    lent[0] = 77;  // no longer the array's
    ASSERT_EQ(array.getCount(), 1000u);
    for (U32 i = 0; i < 1000; i++)
        ASSERT_EQ(array[i], i * 10);
    // A position past the end reads as 0 here rather than failing.
    EXPECT_EQ(array.at(1000), 0u);
    EXPECT_EQ(array.top(), 9990u);
    EXPECT_EQ(array.pop(), 9990u);
    EXPECT_EQ(array.getCount(), 999u);
}

// Changing the storage must carry the elements along in both directions, and a capacity below the
// count must be refused.
TEST(UtArray, SetInitialArrayKeepsPresentElements)
{
    UtArrayS32 array;
    ASSERT_EQ(array.add(-1), UTSUCCESS);
    ASSERT_EQ(array.add(-2), UTSUCCESS);
    S32 lent[4];
    ASSERT_EQ(array.setInitialArray(4, lent), UTSUCCESS);
    // Shows that the elements added earlier were copied into the lent storage.
    EXPECT_EQ(lent[1], -2);
    ASSERT_EQ(array.setInitialArray(16), UTSUCCESS);  // back to the array's own storage
    ASSERT_EQ(array.add(-3), UTSUCCESS);
    EXPECT_EQ(array[0], -1);
    EXPECT_EQ(array[2], -3);

    UtErrorKeeper::clearAll();
    EXPECT_EQ(array.setInitialArray(2), UTFAILURE);  // would lose an element
    EXPECT_EQ(lastErrorNumber(), UTMSG_INDEX_RANGE);
    EXPECT_EQ(array.getCount(), 3u);
    UtErrorKeeper::clearAll();
}

TEST(UtArray, InsertsAndRemovesAtAnIndex)
{
    // For SHRINK, index is the new count; value matters to ADD_AT only.
    struct Step {
        enum { ADD_AT, REMOVE_AT, SHRINK } op;
        U32 index;
        U32 value;
        UtStatus status;
        std::vector<U32> after;
    };
    // The steps build on one another: each starts from the contents the step before left, so a new
    // one in the middle changes those that follow. Adding accepts an index equal to the count,
    // which appends, while removing does not: with four elements, adding at 4 works and at 5
    // fails; with three, removing at 3 fails.
    const Step steps[] = {
        {Step::ADD_AT, 0, 5, UTSUCCESS, {5}},
        {Step::ADD_AT, 0, 4, UTSUCCESS, {4, 5}},  // at the front
        {Step::ADD_AT, 2, 7, UTSUCCESS, {4, 5, 7}},  // at the end
        {Step::ADD_AT, 2, 6, UTSUCCESS, {4, 5, 6, 7}},  // in the middle
        {Step::ADD_AT, 5, 9, UTFAILURE, {4, 5, 6, 7}},  // beyond the end
        {Step::ADD_AT, 4, 8, UTSUCCESS, {4, 5, 6, 7, 8}},  // grows past the first capacity
        {Step::REMOVE_AT, 0, 0, UTSUCCESS, {5, 6, 7, 8}},
        {Step::REMOVE_AT, 2, 0, UTSUCCESS, {5, 6, 8}},
        {Step::REMOVE_AT, 3, 0, UTFAILURE, {5, 6, 8}},
        {Step::REMOVE_AT, 2, 0, UTSUCCESS, {5, 6}},
        {Step::SHRINK, 3, 0, UTFAILURE, {5, 6}},
        {Step::SHRINK, 1, 0, UTSUCCESS, {5}},
        {Step::SHRINK, 0, 0, UTSUCCESS, {}},
        {Step::REMOVE_AT, 0, 0, UTFAILURE, {}},
    };
    UtArrayPVoid array;
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        UtErrorKeeper::clearAll();
        // The number itself is stored as the pointer and is never dereferenced.
        void* value = reinterpret_cast<void*>(std::uintptr_t(step.value));
        UtStatus status = step.op == Step::ADD_AT      ? array.addAtIndex(step.index, value)
                          : step.op == Step::REMOVE_AT ? array.removeAtIndex(step.index)
                                                       : array.shrink(step.index);
        EXPECT_EQ(status, step.status);
        // A refused step must leave one diagnostic, a successful one none.
        EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), step.status == UTSUCCESS ? 0u : 1u);
        if (step.status != UTSUCCESS) {
            EXPECT_EQ(lastErrorNumber(), UTMSG_INDEX_RANGE);
        }
        EXPECT_EQ(contents(array), step.after);
    }
    // The steps end with an empty array, where both calls give null.
    EXPECT_EQ(array.pop(), nullptr);
    EXPECT_EQ(array.top(), nullptr);
    UtErrorKeeper::clearAll();
}

TEST(UtArray, RangeFailuresSayWhatWasOutOfRange)
{
    UtArrayU32 array;
    for (U32 i = 0; i < 3; i++)
        ASSERT_EQ(array.add(i), UTSUCCESS);
    struct Case {
        UtStatus (*call)(UtArrayU32&);
        const char* text;
    };
    // Since each call is refused, the array keeps its three elements and all the messages can name
    // that count. Position 4 is the first that addAtIndex refuses, as 3 would append.
    const Case cases[] = {
        {[](UtArrayU32& a) { return a.removeAtIndex(3); },
         "Index out of range: array position 3 of 3 elements"},
        {[](UtArrayU32& a) { return a.addAtIndex(4, 0); },
         "Index out of range: array position 4 of 3 elements"},
        {[](UtArrayU32& a) { return a.shrink(5); },
         "Index out of range: cannot shrink an array of 3 elements to 5"},
        {[](UtArrayU32& a) { return a.setInitialArray(2); },
         "Index out of range: array capacity 2 below its 3 elements"},
    };
    for (const Case& c : cases) {
        UtErrorKeeper::clearAll();
        EXPECT_EQ(c.call(array), UTFAILURE);
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
        EXPECT_STREQ(UtErrorKeeper::getErrorList()->getLast()->getText(), c.text);
    }
    UtErrorKeeper::clearAll();
}

// Follows one counter through the ways an element can leave: removal destroys nothing, deletion by
// index destroys one, deleteContents destroys the rest, and the destructor does so only when the
// flag is set. The count goes 0, 1, 2, 5, 6.
TEST(UtArray, DeletesOwnedElements)
{
    int destroyed = 0;
    {
        UtArray array;
        for (int i = 0; i < 5; i++)
            ASSERT_EQ(array.add(new Counted(&destroyed, &array)), UTSUCCESS);
        // After the removal this pointer is the only way to reach the object, so the test has to
        // delete it.
        UtObject* kept = array.at(1);
        ASSERT_EQ(array.removeAtIndex(1), UTSUCCESS);  // taken out, not destroyed
        EXPECT_EQ(destroyed, 0);
        EXPECT_FALSE(array.doesExist(kept));
        delete kept;
        EXPECT_EQ(destroyed, 1);

        ASSERT_EQ(array.deleteAtIndex(0), UTSUCCESS);
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(array.getCount(), 3u);
        UtErrorKeeper::clearAll();
        EXPECT_EQ(array.deleteAtIndex(3), UTFAILURE);
        EXPECT_EQ(destroyed, 2);
        UtErrorKeeper::clearAll();

        array.deleteContents();
        EXPECT_EQ(destroyed, 5);
        EXPECT_EQ(array.getCount(), 0u);
        // Has no owner to ask, because it is destroyed while the array itself is being destroyed.
        ASSERT_EQ(array.add(new Counted(&destroyed, nullptr)), UTSUCCESS);
        array.setDeleteContentsOnDestruct(true);
    }
    EXPECT_EQ(destroyed, 6);

    // Without the flag the elements outlive the array.
    Counted survivor(&destroyed, nullptr);
    {
        UtArray array;
        ASSERT_EQ(array.add(&survivor), UTSUCCESS);
        EXPECT_TRUE(array.doesExist(&survivor));
    }
    // Still 6, as the survivor lives until the end of the test.
    EXPECT_EQ(destroyed, 6);
}

// Random operations against std::vector, with storage lent now and then:
// once the array has outgrown lent storage it must neither read nor write it.
TEST(UtArray, AgreesWithVectorOverRandomOperations)
{
    // Stored values are step numbers below 10000, so none can be mistaken for the poison.
    constexpr U32 POISON = 0xDEADBEEF;
    // Outgrown means that the array must no longer use the storage, Poisoned that it has been
    // filled since. The unique_ptr keeps the storage in place when the vector of Lent moves its
    // entries.
    struct Lent {
        std::unique_ptr<U32[]> Storage;
        U32 Capacity;
        bool Outgrown;
        bool Poisoned;
    };
    std::vector<Lent> lent;  // kept alive to the end, as an owner keeps its field
    UtArrayU32 array;
    std::vector<U32> model;
    std::mt19937 random(11);
    // Gives 0 to n - 1. n must not be 0, hence the "+ 1", the "+ 2" and the tests of size around
    // the calls.
    auto pick = [&](U32 n) { return U32(random() % n); };

    for (int step = 0; step < 10000; step++) {
        SCOPED_TRACE(step);
        U32 size = U32(model.size()), value = U32(step);
        UtErrorKeeper::clearAll();
        switch (pick(11)) {
        case 0: case 1: case 2:
            ASSERT_EQ(array.add(value), UTSUCCESS);
            model.push_back(value);
            break;
        case 3: {
            // Reaches size + 1, one past the last index that may be inserted at, so refusals are
            // tested too.
            U32 index = pick(size + 2);
            ASSERT_EQ(array.addAtIndex(index, value), index <= size ? UTSUCCESS : UTFAILURE);
            if (index <= size)
                model.insert(model.begin() + index, value);
            break;
        }
        case 4: {
            U32 index = pick(size + 1);
            ASSERT_EQ(array.removeAtIndex(index), index < size ? UTSUCCESS : UTFAILURE);
            if (index < size)
                model.erase(model.begin() + index);
            break;
        }
        case 5:
            // Shrinking can drop many elements at once, so it is rare and the array gets the
            // chance to grow.
            if (pick(32) == 0) {
                U32 count = pick(size + 2);
                ASSERT_EQ(array.shrink(count), count <= size ? UTSUCCESS : UTFAILURE);
                if (count <= size)
                    model.resize(count);
            } else {
                ASSERT_EQ(array.pop(), size ? model.back() : 0u);
                if (size)
                    model.pop_back();
            }
            break;
        case 6: {
            U32 index = pick(size + 2);
            ASSERT_EQ(array.at(index), index < size ? model[index] : 0u);
            ASSERT_EQ(array.top(), size ? model.back() : 0u);
            // Half the time probes a value that is present. Otherwise it takes this step's number,
            // which has not been added yet and must not be found.
            U32 probe = size && pick(2) ? model[pick(size)] : value;
            ASSERT_EQ(array.doesExist(probe),
                      std::find(model.begin(), model.end(), probe) != model.end());
            break;
        }
        case 7: {
            if (pick(10))
                break;
            // Never below the count, so the call has to succeed. A spare of 0 makes the very next
            // add outgrow the storage.
            U32 capacity = size + pick(6);
            for (Lent& l : lent)
                l.Outgrown = true;  // poisoned below, once the elements have moved
            if (pick(4) == 0) {
                ASSERT_EQ(array.setInitialArray(capacity), UTSUCCESS);
            } else {
                // One slot more than lent, to catch a write past the end.
                lent.push_back({std::make_unique<U32[]>(capacity + 1), capacity, false, false});
                U32* storage = lent.back().Storage.get();
                std::fill(storage, storage + capacity + 1, POISON);
                ASSERT_EQ(array.setInitialArray(capacity, storage), UTSUCCESS);
            }
            break;
        }
        default:
            if (size) {
                // Always below the count and so refused: with three elements the capacity is 2, 1
                // or 0.
                ASSERT_EQ(array.setInitialArray(size - 1 - pick(size)), UTFAILURE);
            }
            break;
        }
        ASSERT_EQ(contents(array), model);
        for (Lent& l : lent) {
            U32* storage = l.Storage.get();
            // Entered when the storage has just been replaced, or when the elements no longer fit:
            // capacity 5 with six elements means the array has moved. The fill happens only once,
            // since a second would wipe out the trace of a stray write. If the array still read
            // the old storage, the comparison with the model in the next step would fail.
            if (l.Outgrown != l.Poisoned || model.size() > l.Capacity) {
                if (!l.Poisoned)
                    std::fill(storage, storage + l.Capacity, POISON);
                l.Outgrown = l.Poisoned = true;
            }
            // Counting at intervals is enough, because a stray write stays in place until the next
            // count.
            if (l.Poisoned && step % 64 == 0) {
                ASSERT_EQ(std::count(storage, storage + l.Capacity, POISON), l.Capacity);
            }
            // The slot behind the lent capacity is outside the refill above, so it must hold its
            // first value throughout.
            ASSERT_EQ(storage[l.Capacity], POISON);
        }
    }
    UtErrorKeeper::clearAll();
}
