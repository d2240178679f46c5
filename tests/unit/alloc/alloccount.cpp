/*
 * Replaces the global operator new and delete and supplies the __wrap_ functions that the linker
 * puts in place of malloc, calloc and realloc. Both routes pass through count(), which adds to the
 * shared counter only while the calling thread has its flag set. A request is counted before it is
 * served and a free is not counted, so the total is of requests made, not of blocks held.
 */
#include "alloccount.h"

#include <cstdlib>
#include <new>

std::atomic<U64> Allocations{0};
thread_local bool Counting = false;

namespace {

void count() {
    if (Counting)
        ++Allocations;
}

// Out of line, so that the compiler does not see malloc() and free() meet
// new and delete.
[[gnu::noinline]] void* allocate(std::size_t size) {
    count();
    // malloc(0) may return null, which operator new would take for a failure, so a request for 0
    // bytes asks for 1.
    return std::malloc(size ? size : 1);
}

[[gnu::noinline]] void release(void* block) { std::free(block); }

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = allocate(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void* __wrap_malloc(std::size_t size) {
    count();
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t n, std::size_t size) {
    count();
    return __real_calloc(n, size);
}
void* __wrap_realloc(void* block, std::size_t size) {
    count();
    return __real_realloc(block, size);
}
}

