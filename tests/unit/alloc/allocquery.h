// One query of the allocation tests and how its allocations are counted:
// the query runs in-process through the SQL* entry points over a small
// and a large catalog, every column bound as text, and the allocations
// made from execution to the closed cursor must not grow with the rows.
#pragma once

#include "utdefs.h"

#include <sql.h>

#include <ostream>
#include <string>

struct ScanCase {
    const char* Name;
    const char* Sql;
    SQLULEN CursorType;
    bool ReadBackwards;  // by number, from the last row to the first
    // Sorts its rows: the sort's buffers and the file of sorted handles
    // grow by doubling, a few allocations more for twice the rows.
    bool Sorts = false;
};

void PrintTo(const ScanCase& scan, std::ostream* out);

// Runs the query on dbc; *rows receives the rows fetched, and the result
// is the allocations made from execution to the closed cursor.
U64 countQueryAllocations(SQLHDBC dbc, const ScanCase& scan, long* rows);

// Runs the query once on each connection to warm it up, then again on
// both, and expects the large one (more than 100 rows beyond the small
// one's) to allocate no more than the small one, less the sort's growth.
void expectAllocationsDoNotGrow(SQLHDBC small, SQLHDBC large, const ScanCase& scan);

// The statement's first diagnostic as "STATE message".
std::string statementDiagnostic(SQLHSTMT stmt);
