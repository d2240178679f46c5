#include "utstring.h"

#include "uterror.h"
#include "utresourcestring.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr U32 MIN_CAPACITY = 16;

bool pointsInto(const UtSubString& text, const U8* buffer, U32 capacity)
{
    auto at = reinterpret_cast<std::uintptr_t>(text.getStart());
    auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    return buffer && at >= begin && at < begin + capacity;
}

// The capacity to allocate for at least `needed` bytes, growing geometrically
// so that a string built by many appends is copied only a few times.
U32 grownCapacity(U64 needed, U32 current)
{
    U64 capacity = current * U64(2);
    if (capacity < MIN_CAPACITY)
        capacity = MIN_CAPACITY;
    if (capacity < needed)
        capacity = needed;
    return capacity > UINT32_MAX ? UINT32_MAX : static_cast<U32>(capacity);
}

}  // namespace

UtString::~UtString()
{
    std::free(Buffer);
}

const U8* UtString::c_str() const
{
    static const U8 EMPTY[1] = {0};
    return Buffer ? Buffer : EMPTY;
}

UtStatus UtString::assign(const UtSubString& text)
{
    return splice(0, Length, text);
}

UtStatus UtString::append(const UtSubString& text)
{
    return splice(Length, 0, text);
}

UtStatus UtString::insert(U32 offset, const UtSubString& text)
{
    if (offset > Length) {
        char argument[64];
        std::snprintf(argument, sizeof argument, "insert at offset %u of a string of %u bytes",
                      static_cast<unsigned>(offset), static_cast<unsigned>(Length));
        return utFail(UTMSG_INDEX_RANGE, argument);
    }
    return splice(offset, 0, text);
}

UtStatus UtString::reserve(U32 capacity)
{
    U64 needed = U64(capacity) + 1;
    if (needed <= Capacity)
        return UTSUCCESS;
    if (needed > UINT32_MAX)
        return utFail(UTMSG_NO_MEMORY);
    U8* grown = static_cast<U8*>(std::realloc(Buffer, needed));
    if (!grown)
        return utFail(UTMSG_NO_MEMORY);
    if (!Buffer)
        grown[0] = '\0';
    Buffer = grown;
    Capacity = static_cast<U32>(needed);
    return UTSUCCESS;
}

void UtString::clear()
{
    Length = 0;
    if (Buffer)
        Buffer[0] = '\0';
}

// Replaces `removed` bytes at offset by text. When the new contents do not fit,
// or text lies inside this string's own storage (where moving the tail would
// shift it), the result is built in fresh storage while the old one, and with
// it text, is still intact.
UtStatus UtString::splice(U32 offset, U32 removed, const UtSubString& text)
{
    U32 count = text.getLength();
    U32 tail = Length - offset - removed;
    U64 needed = U64(Length) - removed + count + 1;
    if (needed > UINT32_MAX)
        return utFail(UTMSG_NO_MEMORY);
    if (needed <= Capacity && !pointsInto(text, Buffer, Capacity)) {
        std::memmove(Buffer + offset + count, Buffer + offset + removed, tail);
        if (count)
            std::memcpy(Buffer + offset, text.getStart(), count);
    } else {
        U32 capacity = grownCapacity(needed, Capacity);
        U8* fresh = static_cast<U8*>(std::malloc(capacity));
        if (!fresh)
            return utFail(UTMSG_NO_MEMORY);
        if (offset)
            std::memcpy(fresh, Buffer, offset);
        if (count)
            std::memcpy(fresh + offset, text.getStart(), count);
        if (tail)
            std::memcpy(fresh + offset + count, Buffer + offset + removed, tail);
        std::free(Buffer);
        Buffer = fresh;
        Capacity = capacity;
    }
    Length = static_cast<U32>(needed - 1);
    Buffer[Length] = '\0';
    return UTSUCCESS;
}
