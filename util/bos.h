// The operating-system layer: files, paths, directory listings, the clock and
// the interrupt check. Everything above it reaches the system through here.
//
// Guarantees:
// - Every operation that can fail returns a UtStatus and pushes exactly one
//   diagnostic; a system failure's diagnostic names the path and carries the
//   system's error text. No exception leaves this layer.
// - A result that does not fit its buffer fails with UTMSG_PATH_TOO_LONG and
//   leaves an empty string; nothing is ever truncated.
// - Paths use "/" as separator. A directory that bosParseName gives carries
//   no trailing "/", except the root "/" itself; bospath takes either form.
// - Files are opened close-on-exec, so a child process never inherits them.
#pragma once

#include "utdefs.h"

#include <atomic>
#include <string>
#include <vector>

// Longest path, its terminating NUL included, and longest file name (the
// part after the last "/"), its NUL included.
inline constexpr std::size_t BOS_MAX_PATH = 4096;
inline constexpr std::size_t BOS_MAX_FILE_NAME = 256;

// ---- Files -----------------------------------------------------------------

using BosFile = int;
inline constexpr BosFile BOS_NO_FILE = -1;

enum UtOpenMode : U16 {
    BOS_OPEN_READ = 0,       // existing file, read only
    BOS_OPEN_READWRITE = 1,  // existing file, read and write
    BOS_OPEN_CREATE = 2,     // new file, read and write; fails if the path exists
};

// Opens path; on failure *file is BOS_NO_FILE and the diagnostic is
// UTMSG_FILE_OPEN. Creating never replaces an existing file, so a table that
// appeared since its existence was checked is not wiped out.
UtStatus bosFileOpen(const char* path, UtOpenMode mode, BosFile* file);
UtStatus bosFileClose(BosFile file);
// Reads up to length bytes at offset; *bytesRead is less than length only
// at the end of the file (end of file is not a failure).
UtStatus bosFileRead(BosFile file, U64 offset, void* buffer, std::size_t length,
                     std::size_t* bytesRead);
// Writes all length bytes at offset, extending the file as needed.
UtStatus bosFileWrite(BosFile file, U64 offset, const void* buffer, std::size_t length);

// ---- Paths -----------------------------------------------------------------

struct UtFileAttributes {
    bool IsDirectory;
    bool IsReadOnly;   // this process may not write it (permissions or read-only mount)
    U64 Size;          // bytes
    S64 ModifiedTime;  // seconds since 1970-01-01 UTC
};

// *exists tells whether path names anything (symbolic links followed). A path
// that cannot be examined (a directory on the way is not readable) fails.
UtStatus bosexist(const char* path, bool* exists);
// A missing path fails with UTMSG_PATH_NOT_FOUND.
UtStatus bosfattr(const char* path, UtFileAttributes* attributes);

// out = directory "/" name "." extension. An empty or null directory gives
// the name alone; no "/" is doubled at the join. The extension may be given with or
// without its "."; a null or empty extension adds nothing.
UtStatus bospath(const char* directory, const char* name, const char* extension, char* out,
                 std::size_t outSize);
// Splits path into its directory (see above), base name and extension (without
// its "."). The extension is what follows the last "." of the file name; a
// leading "." (a hidden file such as ".profile") does not start one, nor does
// a "." that ends the name ("..", "emp."). A path ending in "/" has an empty
// name. For a path without repeated "/", bospath(directory, name, extension)
// gives the path back.
UtStatus bosParseName(const char* path, char* directory, std::size_t directorySize, char* name,
                      std::size_t nameSize, char* extension, std::size_t extensionSize);

// The file names (no directory) of the regular files in directory that match
// pattern, in ascending byte order. In the pattern "*" matches any run of
// characters and "?" one character; letters match regardless of case, since
// files copied from DOS-era systems often have upper-case names. Hidden files
// (a leading ".") are not listed. A missing directory fails with
// UTMSG_PATH_NOT_FOUND naming it. names is replaced, not appended to.
UtStatus bosFindFiles(const char* directory, const char* pattern,
                      std::vector<std::string>* names);

// The file path names where names that differ only in case count as one,
// as on the systems that wrote many of the files this layer serves: path
// itself when it exists (one stat, the common case); otherwise the regular
// file of path's directory whose name equals path's file name with ASCII
// letters compared without case (other bytes, UTF-8 beyond ASCII included,
// exactly), the first in byte order when several do. out is path unchanged
// when nothing matches or the directory does not exist; a path or directory
// that cannot be examined fails. out holds outSize bytes.
UtStatus bosFindPathIgnoringCase(const char* path, char* out, std::size_t outSize);

UtStatus bosgtcwd(char* out, std::size_t outSize);

// ---- Clock -----------------------------------------------------------------

struct UtLocalTime {
    U16 Year;  // e.g. 2024
    U16 Month;  // 1..12
    U16 Day;    // 1..31
    U16 Hour;   // 0..23
    U16 Minute;
    U16 Second;  // 0..60 (leap second)
};

// Now, in the local time zone; one reading, so the date and the time agree.
UtStatus bosdate(UtLocalTime* now);

// ---- Interrupt check -------------------------------------------------------
//
// Each thread has its own abort flag pointer. The ODBC layer points it at the
// running statement's cancel flag for the duration of a call (UtAbortScope);
// SQLCancel on another thread sets that flag, and the running query notices it
// through bosabort. Cancelling one statement never interrupts a statement on
// another thread. bosabort only reads the flag; its owner resets it.

// Points the calling thread's abort flag at flag (null: none); returns the
// previous pointer.
std::atomic<bool>* bosSetAbortFlag(std::atomic<bool>* flag);
// Nonzero when the calling thread's abort flag is set.
int bosabort();

// Sets the thread's abort flag for its lifetime and restores the previous one,
// so that a call nested in another call leaves the outer call's flag in place.
class UtAbortScope {
public:
    explicit UtAbortScope(std::atomic<bool>* flag) : Previous(bosSetAbortFlag(flag)) {}
    ~UtAbortScope() { bosSetAbortFlag(Previous); }
    UtAbortScope(const UtAbortScope&) = delete;
    UtAbortScope& operator=(const UtAbortScope&) = delete;

private:
    std::atomic<bool>* Previous;
};
