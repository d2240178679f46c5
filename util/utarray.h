// Growable arrays: UtArray (of UtObject*), UtArrayU32, UtArrayS32 and
// UtArrayPVoid, all served by the one template UtArrayOf.
//
// Positions are 0-based. Operations that can grow the array return a status:
// when memory runs out they fail with "out of memory" and leave the array as
// it was. The array owns its storage; only UtArray may also own its elements
// (deleteAtIndex, deleteContents, and deleteContents on destruction when set).
//
// setInitialArray lets an owner lend the array its first storage, usually a
// field of the owner, so that a short array needs no allocation at all; once
// the array outgrows it, the elements move to storage of the array's own and
// the lent storage is no longer touched.
#pragma once

#include "utobject.h"

#include <type_traits>

template <typename T>
class UtArrayOf : public UtObject {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

public:
    UtArrayOf() = default;
    ~UtArrayOf() override;

    U32 getCount() const { return Count; }
    // The element at index, or a zero element when index is out of range.
    T at(U32 index) const { return index < Count ? Elements[index] : T{}; }
    // Unchecked: index must be below getCount().
    T& operator[](U32 index) { return Elements[index]; }
    const T& operator[](U32 index) const { return Elements[index]; }

    UtStatus add(T element);
    // Inserts before the element at index; index == getCount() appends.
    UtStatus addAtIndex(U32 index, T element);
    // Takes the element out of the array without destroying it.
    UtStatus removeAtIndex(U32 index);
    // Cuts the array to its first count elements, which are not destroyed.
    UtStatus shrink(U32 count);
    bool doesExist(T element) const;

    // The array as a stack: its last element is the top. pop and top of an
    // empty array yield a zero element.
    UtStatus push(T element) { return add(element); }
    T pop() { return Count ? Elements[--Count] : T{}; }
    T top() const { return Count ? Elements[Count - 1] : T{}; }

    // Gives the array room for capacity elements: in storage, which the caller
    // keeps alive as long as the array uses it, or when storage is null in
    // storage the array allocates. The elements present are kept, so capacity
    // must not be below getCount().
    UtStatus setInitialArray(U32 capacity, T* storage = nullptr);

protected:
    T* Elements = nullptr;
    U32 Count = 0;
    U32 Capacity = 0;
    bool ElementsOwned = false;  // Elements were allocated by the array

private:
    UtStatus makeRoomForOneMore();
    void moveTo(T* storage, U32 capacity, bool owned);
};

extern template class UtArrayOf<UtObject*>;
extern template class UtArrayOf<U8>;
extern template class UtArrayOf<U32>;
extern template class UtArrayOf<S32>;
extern template class UtArrayOf<void*>;

// Holds UtObject pointers; an array that owns its elements destroys them with
// deleteAtIndex and deleteContents, and with itself once
// setDeleteContentsOnDestruct is set.
class UtArray : public UtArrayOf<UtObject*> {
public:
    UtArray() = default;
    ~UtArray() override;

    UtStatus deleteAtIndex(U32 index);
    void deleteContents();
    void setDeleteContentsOnDestruct(bool on) { DeleteContentsOnDestruct = on; }

private:
    bool DeleteContentsOnDestruct = false;
};

class UtArrayU32 : public UtArrayOf<U32> {};
class UtArrayS32 : public UtArrayOf<S32> {};
class UtArrayPVoid : public UtArrayOf<void*> {};
