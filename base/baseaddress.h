// Addresses of bound elements. The bind offset, bind type and row or set
// index that place an element come from the application, so the address is
// computed as an address would wrap, never as pointer arithmetic that could
// overflow: whatever values they hold, the computation itself is defined.
#pragma once

#include <sqltypes.h>

#include <cstdint>

template <class T>
T* baseShifted(T* pointer, SQLULEN bytes) {
    return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(pointer) + bytes);
}
