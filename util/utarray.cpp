/*
 * A growable array whose elements are moved as raw bytes, in storage that is either its own heap
 * block or lent by the caller. ElementsOwned records which, and decides whether the block is
 * freed. Adding goes through makeRoomForOneMore, and both growth and setInitialArray replace the
 * storage through moveTo. UtArray adds deletion of the objects its elements point to.
 */
#include "utarray.h"

#include "uterror.h"
#include "utresourcestring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr U32 FIRST_CAPACITY = 4;

// format names the two numbers, which are not always a position and a count.
UtStatus failRange(const char* format, U32 first, U32 second)
{
    char argument[80];
    std::snprintf(argument, sizeof argument, format, unsigned(first), unsigned(second));
    return utFail(UTMSG_INDEX_RANGE, argument);
}

UtStatus failPosition(U32 index, U32 count)
{
    return failRange("array position %u of %u elements", index, count);
}

}  // namespace

template <typename T>
UtArrayOf<T>::~UtArrayOf()
{
    if (ElementsOwned)
        std::free(Elements);
}

// Needs capacity to be at least Count, which both callers ensure. The old block is freed after the
// copy, and just when it was owned; lent storage stays with its lender.
template <typename T>
void UtArrayOf<T>::moveTo(T* storage, U32 capacity, bool owned)
{
    // An empty array may have a null Elements, which memmove must not be given even for zero
    // bytes.
    if (Count)
        std::memmove(storage, Elements, Count * sizeof(T));
    if (ElementsOwned)
        std::free(Elements);
    Elements = storage;
    Capacity = capacity;
    ElementsOwned = owned;
}

template <typename T>
UtStatus UtArrayOf<T>::makeRoomForOneMore()
{
    if (Count < Capacity)
        return UTSUCCESS;
    constexpr U32 MAX_CAPACITY = std::numeric_limits<U32>::max();
    if (Capacity == MAX_CAPACITY)
        return utFail(UTMSG_NO_MEMORY, "array is at its largest size");
    // Capacities run 0, 4, 8, 16 and so on. Above half the U32 range doubling would wrap, so the
    // largest value is taken instead.
    U32 capacity = Capacity < FIRST_CAPACITY ? FIRST_CAPACITY
                   : Capacity > MAX_CAPACITY / 2 ? MAX_CAPACITY
                                                 : Capacity * 2;
    T* storage = static_cast<T*>(std::malloc(std::size_t(capacity) * sizeof(T)));
    if (!storage)
        return utFail(UTMSG_NO_MEMORY, "array growth");
    moveTo(storage, capacity, true);
    return UTSUCCESS;
}

// Given storage is used without being owned, so it must outlive its use here; once full, the array
// grows into a heap block. Null storage with a capacity allocates one, and null with 0 leaves an
// empty array without storage. A failure leaves the array as it was.
template <typename T>
UtStatus UtArrayOf<T>::setInitialArray(U32 capacity, T* storage)
{
    if (capacity < Count)
        return failRange("array capacity %u below its %u elements", capacity, Count);
    bool owned = !storage && capacity;
    if (owned) {
        storage = static_cast<T*>(std::malloc(std::size_t(capacity) * sizeof(T)));
        if (!storage)
            return utFail(UTMSG_NO_MEMORY, "array storage");
    }
    moveTo(storage, capacity, owned);
    return UTSUCCESS;
}

template <typename T>
UtStatus UtArrayOf<T>::add(T element)
{
    if (makeRoomForOneMore() != UTSUCCESS)
        return UTFAILURE;
    Elements[Count++] = element;
    return UTSUCCESS;
}

template <typename T>
UtStatus UtArrayOf<T>::addAtIndex(U32 index, T element)
{
    if (index > Count)
        return failPosition(index, Count);
    if (makeRoomForOneMore() != UTSUCCESS)
        return UTFAILURE;
    // With 5 elements and index 1, four move up one place. index equal to Count moves none and
    // appends.
    std::memmove(Elements + index + 1, Elements + index, (Count - index) * sizeof(T));
    Elements[index] = element;
    Count++;
    return UTSUCCESS;
}

template <typename T>
UtStatus UtArrayOf<T>::removeAtIndex(U32 index)
{
    if (index >= Count)
        return failPosition(index, Count);
    // index is below Count here, so the unsigned subtraction cannot wrap; removing the last
    // element moves nothing.
    std::memmove(Elements + index, Elements + index + 1, (Count - index - 1) * sizeof(T));
    Count--;
    return UTSUCCESS;
}

template <typename T>
UtStatus UtArrayOf<T>::shrink(U32 count)
{
    if (count > Count)
        return failRange("cannot shrink an array of %u elements to %u", Count, count);
    // The storage and its capacity are kept, and dropped pointers are not deleted.
    Count = count;
    return UTSUCCESS;
}

template <typename T>
bool UtArrayOf<T>::doesExist(T element) const
{
    for (U32 i = 0; i < Count; i++)
        if (Elements[i] == element)
            return true;
    return false;
}

// The member bodies are in this source file, so a further element type needs its own line here. It
// must be trivially copyable, since elements are moved with memmove.
template class UtArrayOf<UtObject*>;
template class UtArrayOf<U8>;
template class UtArrayOf<U32>;
template class UtArrayOf<S32>;
template class UtArrayOf<void*>;

// Runs before the base destructor releases the storage, so the elements can still be read.
UtArray::~UtArray()
{
    if (DeleteContentsOnDestruct)
        deleteContents();
}

UtStatus UtArray::deleteAtIndex(U32 index)
{
    // Fetched first, because the removal shifts the next element into this slot.
    UtObject* element = at(index);
    if (removeAtIndex(index) != UTSUCCESS)
        return UTFAILURE;
    delete element;
    return UTSUCCESS;
}

void UtArray::deleteContents()
{
    // Emptied first: an element's destructor that looks itself up in the
    // array must not find itself or its destroyed predecessors.
    U32 count = Count;
    Count = 0;
    for (U32 i = 0; i < count; i++)
        delete Elements[i];
}
