// DbaseInfFile: the .inf file beside a table that names the table's .ndx
// indexes, as other dBASE tools write it:
//
//   [dBASE III]
//   NDX1=NAME.NDX
//   UNDX1=ID.NDX
//
// NDXn names an index, UNDXn a unique one. Section and key names are read
// without regard to case, blank lines and other sections are skipped, and an
// index file is found whatever the case of its name.
//
// The driver keeps there too what a dBASE III+ field has no room for, a
// column's default and NOT NULL, in a section other tools skip:
//
//   [Column Properties]
//   NAME=DEFAULT 'none' NOT NULL
//
// A file is read and written whole: one longer than 1 MiB, far more than
// any table's columns need, is refused (DBASEMSG_INF_TOO_LONG).
#pragma once

#include "utdefs.h"

#include <string>
#include <string_view>
#include <vector>

struct DbaseInfEntry {
    // The index's file name in the table's directory, as written in the
    // .inf file without any directory written before it.
    std::string File;
    bool Unique = false;
};

// The DEFAULT and NOT NULL clauses of one column, as SQL text.
struct DbaseInfColumn {
    std::string Name;
    std::string Clauses;
};

struct DbaseInfContents {
    std::vector<DbaseInfEntry> Indexes;
    std::vector<DbaseInfColumn> Columns;
};

class DbaseInfFile {
public:
    // The .inf file of the table at tablePath (its name with the extension
    // .inf, found whatever its case); an empty string when there is none.
    static std::string pathOf(const char* tablePath);
    // The index entries of the file at path, in the order NDX1, NDX2, ...
    // then UNDX1, ..., and its column properties in file order; a file that
    // does not exist holds none.
    static UtStatus read(const char* path, DbaseInfContents* contents);
    // Writes contents to path in the form read reads, replacing the file
    // whole or not at all.
    static UtStatus write(const char* path, const DbaseInfContents& contents);
    // Whether the entry names an .ndx file. Only such a file is ever
    // moved or removed for an entry: a hand-edited .inf may name any file
    // of the directory, another table's .dbf among them.
    static bool namesIndexFile(const DbaseInfEntry& entry);
    // The entry of the index called name: its file name without the
    // extension, compared without case, among the entries that name .ndx
    // files; Indexes.end() when there is none.
    static std::vector<DbaseInfEntry>::iterator findIndex(DbaseInfContents* contents,
                                                          std::string_view name);
};
