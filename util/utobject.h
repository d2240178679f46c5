// UtObject: the root of the product's class families.
//
// Its class operator new returns zero-filled memory, so that every field a
// constructor does not set starts at 0, and it never throws: when memory runs
// out the new-expression yields nullptr and the caller reports the failure.
// compare() orders objects of one family; the base compares addresses.
#pragma once

#include "utdefs.h"

class UtObject {
public:
    UtObject() = default;
    virtual ~UtObject() = default;
    UtObject(const UtObject&) = delete;
    UtObject& operator=(const UtObject&) = delete;

    // Negative, zero or positive as this object orders before, with or after other.
    virtual int compare(const UtObject& other) const;

    static void* operator new(std::size_t size) noexcept;
    static void* operator new[](std::size_t size) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;
};
