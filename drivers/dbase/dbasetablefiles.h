// DbaseTableFiles: a dBASE table's files moved to another table name as one
// piece: the .dbf, its memo (.dbt or .fpt) and .cpg files, the .ndx files
// its .inf lists, and the .inf itself, rewritten to list the index files
// under their new names.
//
// Guarantees: the move is all or nothing. No file of another table is
// overwritten: when any new name is taken, nothing moves. A move that fails
// half way puts back what it had moved, and pushes exactly one diagnostic.
#pragma once

#include "utdefs.h"

#include <string>
#include <vector>

// An index file's base name (without extension, compared without case) and
// the one it takes.
struct DbaseIndexRename {
    std::string From;
    std::string To;
};

class DbaseTableFiles {
public:
    // Moves the table at from (its .dbf path) to the table at to; an index
    // file whose base name indexes names gets that entry's new base name,
    // the others keep theirs.
    static UtStatus move(const std::string& from, const std::string& to,
                         const std::vector<DbaseIndexRename>& indexes);
};
