// The directory and file name parts of a path written with "/", taken
// apart as text: nothing on disk is looked at and neither fails.
#pragma once

#include <string>

// The directory of path: "." for a bare file name, "/" for a file in the
// root directory.
std::string utDirectoryOf(const std::string& path);
// What follows path's last "/", or path itself when it has none.
std::string utFileNameOf(const std::string& path);
