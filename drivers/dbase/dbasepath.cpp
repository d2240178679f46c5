/*
 * Takes a path apart into directory, base name and extension, and joins the first two with another
 * extension. The lookup then asks the file system for a file of that name in any case, while the
 * plain naming stops at the built name. The local helpers report failure as false, which the
 * public functions turn into an empty string once the last error is cleared.
 */
#include "dbasepath.h"

#include "bos.h"
#include "uterror.h"

namespace {

struct DbasePathParts {
    char Directory[BOS_MAX_PATH];
    char Name[BOS_MAX_PATH];
    char Extension[BOS_MAX_PATH];
};

bool splitPath(const char* path, DbasePathParts* parts) {
    return bosParseName(path, parts->Directory, sizeof parts->Directory, parts->Name,
                        sizeof parts->Name, parts->Extension,
                        sizeof parts->Extension) == UTSUCCESS;
}

// For ORDERS.DBF and fpt the directory and ORDERS are kept and DBF is dropped.
bool nameBeside(const char* path, const char* extension, char* written, size_t size) {
    DbasePathParts parts;
    return splitPath(path, &parts) &&
           bospath(parts.Directory, parts.Name, extension, written, size) == UTSUCCESS;
}

}  // namespace

std::string dbaseFindFileBeside(const char* path, const char* extension) {
    char written[BOS_MAX_PATH];
    char found[BOS_MAX_PATH];
    bool exists = false;
    if (!nameBeside(path, extension, written, sizeof written) ||
        bosFindPathIgnoringCase(written, found, sizeof found) != UTSUCCESS ||
        bosexist(found, &exists) != UTSUCCESS) {
        UtErrorKeeper::clearLastError();
        return {};
    }
    return exists ? std::string(found) : std::string();
}

std::string dbaseNameBeside(const char* path, const char* extension) {
    char written[BOS_MAX_PATH];
    if (!nameBeside(path, extension, written, sizeof written)) {
        UtErrorKeeper::clearLastError();
        return {};
    }
    return written;
}

std::string dbaseDirectoryOf(const char* path) {
    DbasePathParts parts;
    if (!splitPath(path, &parts)) {
        UtErrorKeeper::clearLastError();
        return {};
    }
    return parts.Directory;
}
