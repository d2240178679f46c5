// The names of the files that live beside a table: its memo, .cpg and .inf
// files share the table's directory and base name and differ only in
// their extension, in whatever case they were written.
//
// Guarantees: none of these fails; a name that cannot be taken apart or
// looked for gives an empty string and leaves no diagnostic behind, since
// a companion file that cannot be found is one the table does not have.
#pragma once

#include <string>

// The file beside path with extension instead of its own, as it exists in
// any case; empty when there is none.
std::string dbaseFindFileBeside(const char* path, const char* extension);
// The name beside path with extension instead of its own, whether or not
// such a file exists.
std::string dbaseNameBeside(const char* path, const char* extension);
std::string dbaseDirectoryOf(const char* path);
