#include "newcount.h"

#include <cstdlib>
#include <new>

U64 Allocations = 0;

// Kept out of line so that the compiler does not see malloc() and free()
// meet new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++Allocations;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
