/*
 * Wraps the POSIX calls for files, paths, directories and the local time, and keeps an abort flag
 * per thread. Failures come back as a UtStatus after utFail has been given a message number and,
 * for system errors, the text that failSystem builds. Path outputs are filled only when the whole
 * result fits and are emptied on failure, so a caller does not get a cut-off path. File reads and
 * writes carry their own offset, so no file position is shared between calls.
 */
#include "bos.h"

#include "uterror.h"
#include "utresourcestring.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each thread has its own pointer, set by bosSetAbortFlag. The flag itself stays with the caller
// and must live for as long as it is set here.
thread_local std::atomic<bool>* AbortFlag = nullptr;

// strerror_r comes in two flavours: the GNU one returns the text, the POSIX
// one fills the buffer; these overloads take whichever the C library has.
[[maybe_unused]] const char* systemText(const char* text, const char*) { return text; }
[[maybe_unused]] const char* systemText(int, const char* buffer) { return buffer; }

// Fails with number, the subject (a path, or null) and the system's text for error.
UtStatus failSystem(U16 number, const char* subject, int error)
{
    char errorText[128] = "";
    const char* text = systemText(strerror_r(error, errorText, sizeof errorText), errorText);
    // Holds a path of BOS_MAX_PATH, the ": " and the error text; snprintf cuts a longer subject
    // instead of overrunning the buffer.
    char argument[BOS_MAX_PATH + sizeof errorText + 2];
    if (subject)
        std::snprintf(argument, sizeof argument, "%s: %s", subject, text);
    else
        std::snprintf(argument, sizeof argument, "%s", text);
    return utFail(number, argument);
}

bool isMissing(int error)
{
    // ENOTDIR belongs here because a path such as "a.txt/b", where a.txt is a file, names nothing
    // either.
    return error == ENOENT || error == ENOTDIR;
}

// Copies length bytes and a NUL; false when they do not fit.
bool copyPart(const char* text, std::size_t length, char* out, std::size_t outSize)
{
    // Equal lengths fail too, since the NUL needs a byte: 7 characters need an outSize of 8.
    if (length >= outSize)
        return false;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

void clearOut(char* out, std::size_t outSize)
{
    if (outSize)
        out[0] = '\0';
}

unsigned char foldCase(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Glob match with "*" and "?", letters compared without regard to case.
// On a mismatch after a "*", the "*" takes one more character and the rest
// of the pattern is tried again.
bool matchesPattern(const char* pattern, const char* name)
{
    // Only the latest "*" is kept as the point to restart from. With "*.db" and "a.x.db" the star
    // first takes "a", then "." matches but "x" is not "d", so the star grows to "a." and then to
    // "a.x", after which ".db" matches to the end.
    const char* afterStar = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            afterStar = ++pattern;
            starName = name;
        } else if (*pattern && (*pattern == '?' || foldCase(*pattern) == foldCase(*name))) {
            pattern++;
            name++;
        } else if (afterStar) {
            pattern = afterStar;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == '\0';
}

bool isRegularFile(DIR* dir, const char* name)
{
    struct stat info;
    // The flag of 0 follows symbolic links, so a link to a regular file counts; a name that cannot
    // be examined does not.
    return fstatat(dirfd(dir), name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Calls visit with the name of every entry of dir, in the order the
// directory gives them.
template <typename Visit>
UtStatus readEntries(DIR* dir, const char* directory, Visit visit)
{
    for (;;) {
        // readdir answers null both at the end and on an error and leaves errno alone at the end,
        // so errno must be 0 before each call; visit may have changed it.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (errno)
                return failSystem(UTMSG_DIR_READ, directory, errno);
            return UTSUCCESS;
        }
        visit(entry->d_name);
    }
}

UtStatus readMatchingNames(DIR* dir, const char* directory, const char* pattern,
                           std::vector<std::string>* names)
{
    return readEntries(dir, directory, [&](const char* name) {
        // Names that start with "." are left out whatever the pattern says. The file check comes
        // last because it costs a system call for each name.
        if (name[0] != '.' && matchesPattern(pattern, name) && isRegularFile(dir, name))
            names->emplace_back(name);
    });
}

bool equalIgnoringCase(const char* a, const char* b)
{
    while (*a && foldCase(*a) == foldCase(*b)) {
        a++;
        b++;
    }
    return *a == '\0' && *b == '\0';
}

// The first in byte order of the regular files whose name equals name
// without case; empty when none does.
UtStatus findNameIgnoringCase(DIR* dir, const char* directory, const char* name,
                              std::string* found)
{
    found->clear();
    return readEntries(dir, directory, [&](const char* candidate) {
        // Keeping the smallest name makes the answer independent of the directory's order: of
        // "Orders.db" and "ORDERS.DB" the latter wins, as "R" sorts before "r".
        if (equalIgnoringCase(candidate, name) && (found->empty() || *found > candidate) &&
            isRegularFile(dir, candidate))
            found->assign(candidate);
    });
}

bool offsetFits(U64 offset)
{
    // off_t is signed, so a larger value would not survive the cast that the reads and writes
    // make.
    return offset <= static_cast<U64>(std::numeric_limits<off_t>::max());
}

}  // namespace

UtStatus bosFileOpen(const char* path, UtOpenMode mode, BosFile* file)
{
    *file = BOS_NO_FILE;
    int flags = O_CLOEXEC;
    switch (mode) {
    case BOS_OPEN_READ:
        flags |= O_RDONLY;
        break;
    case BOS_OPEN_READWRITE:
        flags |= O_RDWR;
        break;
    case BOS_OPEN_CREATE:
        // O_EXCL makes the open fail when path already exists, so creating never opens an existing
        // file.
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    }
    int fd;
    do
        fd = open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failSystem(UTMSG_FILE_OPEN, path, errno);
    // A directory opens for reading but is no file to read.
    struct stat info;
    // The error is saved before close, which may overwrite errno. On this way out *file stays
    // BOS_NO_FILE.
    int error = fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (error) {
        close(fd);
        return failSystem(UTMSG_FILE_OPEN, path, error);
    }
    *file = fd;
    return UTSUCCESS;
}

UtStatus bosFileClose(BosFile file)
{
    if (file == BOS_NO_FILE)
        return UTSUCCESS;
    // Not retried on EINTR: Linux has released the descriptor already.
    if (close(file) != 0 && errno != EINTR)
        return failSystem(UTMSG_FILE_CLOSE, nullptr, errno);
    return UTSUCCESS;
}

UtStatus bosFileRead(BosFile file, U64 offset, void* buffer, std::size_t length,
                     std::size_t* bytesRead)
{
    *bytesRead = 0;
    if (!offsetFits(offset))
        return utFail(UTMSG_FILE_SEEK);
    char* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        // pread may deliver less than asked, so the loop goes on until length is reached or it
        // answers 0 at the end of the file. Asking for 8192 bytes with 5000 left gives 5000, then
        // 0, and success with *bytesRead at 5000, so the caller has to compare the count.
        ssize_t got = pread(file, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failSystem(UTMSG_FILE_READ, nullptr, errno);
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    *bytesRead = done;
    return UTSUCCESS;
}

UtStatus bosFileWrite(BosFile file, U64 offset, const void* buffer, std::size_t length)
{
    if (!offsetFits(offset))
        return utFail(UTMSG_FILE_SEEK);
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        // A write may take only part of the bytes; the next round goes on after them. When a later
        // round fails, the earlier parts have already been written.
        ssize_t put = pwrite(file, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return failSystem(UTMSG_FILE_WRITE, nullptr, errno);
        }
        done += static_cast<std::size_t>(put);
    }
    return UTSUCCESS;
}

UtStatus bosexist(const char* path, bool* exists)
{
    struct stat info;
    *exists = stat(path, &info) == 0;
    // A missing path is an answer, not a failure. Another error, such as a directory that may not
    // be searched, leaves the question open and fails, with *exists false.
    if (!*exists && !isMissing(errno))
        return failSystem(UTMSG_PATH_ACCESS, path, errno);
    return UTSUCCESS;
}

UtStatus bosfattr(const char* path, UtFileAttributes* attributes)
{
    struct stat info;
    if (stat(path, &info) != 0) {
        if (isMissing(errno))
            return utFail(UTMSG_PATH_NOT_FOUND, path);
        return failSystem(UTMSG_PATH_ACCESS, path, errno);
    }
    attributes->IsDirectory = S_ISDIR(info.st_mode);
    // Asked of the system rather than read from the mode bits, so that the
    // process's own rights and a read-only mount count.
    attributes->IsReadOnly = faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0;
    attributes->Size = static_cast<U64>(info.st_size);
    attributes->ModifiedTime = static_cast<S64>(info.st_mtime);
    return UTSUCCESS;
}

UtStatus bospath(const char* directory, const char* name, const char* extension, char* out,
                 std::size_t outSize)
{
    // out is cleared before the inputs are read, so it must not overlap directory, name or
    // extension.
    clearOut(out, outSize);
    if (!directory)
        directory = "";
    if (!extension)
        extension = "";
    std::size_t directoryLength = std::strlen(directory);
    bool separator = false;
    if (directoryLength) {
        // Under a directory a leading "/" of name is dropped; without one it stays, so an absolute
        // name remains absolute.
        while (*name == '/')
            name++;
        separator = directory[directoryLength - 1] != '/';
    }
    std::size_t nameLength = std::strlen(name);
    std::size_t extensionLength = std::strlen(extension);
    bool dot = extensionLength && extension[0] != '.';
    // The two flags count as 0 or 1: "/data/", "/x" and "db" give 6 + 0 + 1 + 1 + 2 = 10 for
    // "/data/x.db", so outSize must be at least 11.
    std::size_t length = directoryLength + separator + nameLength + dot + extensionLength;
    if (length >= outSize)
        return utFail(UTMSG_PATH_TOO_LONG, name);

    char* p = out;
    std::memcpy(p, directory, directoryLength);
    p += directoryLength;
    if (separator)
        *p++ = '/';
    std::memcpy(p, name, nameLength);
    p += nameLength;
    if (dot)
        *p++ = '.';
    std::memcpy(p, extension, extensionLength);
    p[extensionLength] = '\0';
    return UTSUCCESS;
}

UtStatus bosParseName(const char* path, char* directory, std::size_t directorySize, char* name,
                      std::size_t nameSize, char* extension, std::size_t extensionSize)
{
    // "/data/app/orders.tar.gz" splits into "/data/app", "orders.tar" and "gz": only the last dot
    // counts, and it goes to neither part. A path without a slash gets an empty directory.
    const char* lastSlash = std::strrchr(path, '/');
    const char* file = lastSlash ? lastSlash + 1 : path;
    std::size_t directoryLength = lastSlash ? static_cast<std::size_t>(lastSlash - path) : 0;
    while (directoryLength && path[directoryLength - 1] == '/')
        directoryLength--;
    if (lastSlash && !directoryLength)
        directoryLength = 1;  // the root keeps its "/"

    // A leading "." names a hidden file and a final one ends the name (as in
    // ".."): neither starts an extension.
    const char* dot = std::strrchr(file, '.');
    if (dot == file || (dot && !dot[1]))
        dot = nullptr;
    std::size_t nameLength = dot ? static_cast<std::size_t>(dot - file) : std::strlen(file);
    const char* ext = dot ? dot + 1 : "";

    if (copyPart(path, directoryLength, directory, directorySize) &&
        copyPart(file, nameLength, name, nameSize) &&
        copyPart(ext, std::strlen(ext), extension, extensionSize))
        return UTSUCCESS;
    clearOut(directory, directorySize);
    clearOut(name, nameSize);
    clearOut(extension, extensionSize);
    return utFail(UTMSG_PATH_TOO_LONG, path);
}

UtStatus bosFindFiles(const char* directory, const char* pattern,
                      std::vector<std::string>* names)
{
    names->clear();
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory));
    if (!dir) {
        if (isMissing(errno))
            return utFail(UTMSG_PATH_NOT_FOUND, directory);
        return failSystem(UTMSG_DIR_READ, directory, errno);
    }
    // Growing the list can throw; the exception becomes a status here, and dir closes itself on
    // each way out.
    try {
        if (readMatchingNames(dir.get(), directory, pattern, names) != UTSUCCESS) {
            names->clear();
            return UTFAILURE;
        }
        std::sort(names->begin(), names->end());
    } catch (const std::bad_alloc&) {
        names->clear();
        return utFail(UTMSG_NO_MEMORY);
    }
    return UTSUCCESS;
}

// Only the last part of the path is matched without case; the directory is used as spelled. A path
// that exists as given wins, and when nothing matches, path itself is handed back with success.
UtStatus bosFindPathIgnoringCase(const char* path, char* out, std::size_t outSize)
{
    clearOut(out, outSize);
    bool exists = false;
    if (bosexist(path, &exists) != UTSUCCESS)
        return UTFAILURE;
    std::string found;
    const char* lastSlash = std::strrchr(path, '/');
    const std::size_t prefixLength = lastSlash ? static_cast<std::size_t>(lastSlash - path) + 1 : 0;
    if (!exists) {
        try {
            // For "data/Orders.db" prefixLength is 5 and the directory "data"; "/x" searches "/",
            // and a bare name searches the current directory.
            const std::string directory =
                !lastSlash ? "." : lastSlash == path ? "/" : std::string(path, prefixLength - 1);
            std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
            if (!dir && !isMissing(errno))
                return failSystem(UTMSG_DIR_READ, directory.c_str(), errno);
            if (dir && findNameIgnoringCase(dir.get(), directory.c_str(), path + prefixLength,
                                            &found) != UTSUCCESS)
                return UTFAILURE;
        } catch (const std::bad_alloc&) {
            return utFail(UTMSG_NO_MEMORY);
        }
    }
    if (found.empty())
        return copyPart(path, std::strlen(path), out, outSize) ? UTSUCCESS
                                                               : utFail(UTMSG_PATH_TOO_LONG, path);
    if (prefixLength + found.size() >= outSize)
        return utFail(UTMSG_PATH_TOO_LONG, path);
    std::memcpy(out, path, prefixLength);
    std::memcpy(out + prefixLength, found.c_str(), found.size() + 1);
    return UTSUCCESS;
}

UtStatus bosgtcwd(char* out, std::size_t outSize)
{
    if (outSize && getcwd(out, outSize))
        return UTSUCCESS;
    // A size of 0 never reaches getcwd and is reported like a buffer that is too small.
    int error = outSize ? errno : ERANGE;
    clearOut(out, outSize);
    if (error == ERANGE)
        return utFail(UTMSG_PATH_TOO_LONG, "current directory");
    return failSystem(UTMSG_PATH_ACCESS, "current directory", error);
}

UtStatus bosdate(UtLocalTime* now)
{
    std::time_t seconds = std::time(nullptr);
    std::tm local;
    if (seconds == static_cast<std::time_t>(-1) || !localtime_r(&seconds, &local))
        return utFail(UTMSG_CLOCK);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
    now->Year = static_cast<U16>(local.tm_year + 1900);
    now->Month = static_cast<U16>(local.tm_mon + 1);
    now->Day = static_cast<U16>(local.tm_mday);
    now->Hour = static_cast<U16>(local.tm_hour);
    now->Minute = static_cast<U16>(local.tm_min);
    now->Second = static_cast<U16>(local.tm_sec);
    return UTSUCCESS;
}

// Answers the flag set before, so that a nested caller can put it back. Passing null takes the
// flag away, and bosabort then answers 0 on this thread.
std::atomic<bool>* bosSetAbortFlag(std::atomic<bool>* flag)
{
    std::atomic<bool>* previous = AbortFlag;
    AbortFlag = flag;
    return previous;
}

int bosabort()
{
    // The flag carries no data with it, so no ordering is needed.
    return AbortFlag && AbortFlag->load(std::memory_order_relaxed) ? 1 : 0;
}
