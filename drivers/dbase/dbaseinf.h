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
#pragma once

#include "utdefs.h"

#include <string>
#include <vector>

struct DbaseInfEntry {
    // The index's file name in the table's directory, as written in the
    // .inf file without any directory written before it.
    std::string File;
    bool Unique = false;
};

class DbaseInfFile {
public:
    // The .inf file of the table at tablePath (its name with the extension
    // .inf, found whatever its case); an empty string when there is none.
    static std::string pathOf(const char* tablePath);
    // The entries of the file at path, in the order NDX1, NDX2, ... then
    // UNDX1, ...; a file that does not exist gives none.
    static UtStatus read(const char* path, std::vector<DbaseInfEntry>* entries);
    // Writes entries to path in the form read reads, replacing the file.
    static UtStatus write(const char* path, const std::vector<DbaseInfEntry>& entries);
};
