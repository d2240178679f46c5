/*
 * Backs the root class with calloc and free, and orders unrelated objects by address.
 */
#include "utobject.h"

#include <cstdlib>
#include <functional>

int UtObject::compare(const UtObject& other) const
{
    if (std::less<const UtObject*>()(this, &other))
        return -1;
    return this == &other ? 0 : 1;
}

void* UtObject::operator new(std::size_t size) noexcept
{
    // calloc may return null for zero bytes, which would read as exhausted memory.
    return std::calloc(1, size ? size : 1);
}

void* UtObject::operator new[](std::size_t size) noexcept
{
    return std::calloc(1, size ? size : 1);
}

void UtObject::operator delete(void* p) noexcept
{
    std::free(p);
}

void UtObject::operator delete[](void* p) noexcept
{
    std::free(p);
}
