// Heap allocations counted for the allocation tests: every operator new of
// the program and every malloc, calloc and realloc of the statically linked
// libraries (a program links with -Wl,--wrap=malloc, --wrap=calloc and
// --wrap=realloc) adds to Allocations while Counting is set on the thread.
#pragma once

#include "utdefs.h"

#include <atomic>

extern std::atomic<U64> Allocations;
extern thread_local bool Counting;
