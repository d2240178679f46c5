// DbaseDropIndexDesc: DROP INDEX table.index on a dBASE table. Under the
// table's file lock it removes the index's entry from the table's .inf
// file (keeping the file's other contents; the file itself goes when
// nothing is left in it) and then the .ndx file, so that a failure never
// leaves the table listing an index that is gone.
//
// Guarantees: the index is found by its .inf entry only, and the file
// removed is that entry's, a regular file in the table's directory, so no
// index name reaches any other file.
#pragma once

#include "flatdropindexdesc.h"

class DbaseDropIndexDesc : public FlatDropIndexDesc {
public:
    using FlatDropIndexDesc::FlatDropIndexDesc;

    UtStatus execute() override;

protected:
    // Any name: execute looks it up among the table's .inf entries.
    UtStatus canDropIndexName(const U8* name) override;

private:
    UtStatus dropLocked(const char* tablePath);
};
