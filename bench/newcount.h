// The operator new calls of a benchmark program, counted so that a scan can
// report how many fell inside its timed loop. A program that includes this
// links newcount.cpp, which replaces the global operator new and delete.
#pragma once

#include "utdefs.h"

extern U64 Allocations;
