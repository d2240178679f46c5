/*
 * Drops a dBASE table in two phases: execute first has companionFiles gather the paths of
 * everything stored beside the table, then deletes the table file and after it the gathered ones.
 * Gathering touches nothing on disk, so a failure there leaves the table whole. Both phases delete
 * through removeFile, whose errno supplies the reason reported.
 */
#include "dbasedroptabledesc.h"

#include "basediag.h"
#include "bos.h"
#include "dbasefileformat.h"
#include "dbaseinf.h"
#include "dbasejournal.h"
#include "dbasemsg.h"
#include "dbasepath.h"
#include "flatconn.h"
#include "flatstmt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

bool removeFile(const std::string& path) {
    // An empty path or a file already gone counts as removed, so an index listed twice causes no
    // failure the second time.
    return path.empty() || std::remove(path.c_str()) == 0 || errno == ENOENT;
}

// The companion files of the table at path, found before it goes: its
// memo files, the indexes its .inf file lists, the .inf and the .cpg file,
// and the journal of a commit its last writer did not finish.
UtStatus companionFiles(const char* path, std::vector<std::string>* files) {
    files->push_back(dbaseFindFileBeside(path, "dbt"));
    files->push_back(dbaseFindFileBeside(path, "fpt"));
    const std::string inf = DbaseInfFile::pathOf(path);
    if (!inf.empty()) {
        DbaseInfContents contents;
        // Only the .inf file names the indexes, so an unreadable one stops the drop before any
        // deletion.
        if (DbaseInfFile::read(inf.c_str(), &contents) != UTSUCCESS)
            return UTFAILURE;
        const std::string directory = dbaseDirectoryOf(path);
        for (const DbaseInfEntry& entry : contents.Indexes) {
            if (!DbaseInfFile::namesIndexFile(entry))
                continue;
            // With directory "data", entry "A.NDX" becomes "data/A.NDX"; without a directory the
            // bare name is used.
            const std::string written = directory.empty() ? entry.File : directory + "/" + entry.File;
            char found[BOS_MAX_PATH];
            if (bosFindPathIgnoringCase(written.c_str(), found, sizeof found) != UTSUCCESS)
                return UTFAILURE;
            files->push_back(found);
        }
        files->push_back(inf);
    }
    files->push_back(dbaseFindFileBeside(path, "cpg"));
    files->push_back(DbaseJournal::pathOf(path));
    return UTSUCCESS;
}

}  // namespace

UtStatus DbaseDropTableDesc::execute() {
    char path[BOS_MAX_PATH];
    if (pathToDrop(path) != UTSUCCESS)
        return UTFAILURE;
    FlatConnection* con = OwnerStmt->getFlatConnection();
    // A read-only connection removes no file.
    if (con->isOpenReadOnly())
        return dbaseFail(DBASEMSG_READ_ONLY, path);
    try {
        std::vector<std::string> files;
        if (companionFiles(path, &files) != UTSUCCESS)
            return UTFAILURE;
        if (!removeFile(path))
            return dbaseFail(DBASEMSG_FILE_REMOVE, path, std::strerror(errno));
        std::string kept;
        int keptError = 0;
        // removeFile stands first in the condition so that it still runs for the remaining files
        // after a failure; only the first failure is kept, with its errno saved before later calls
        // overwrite it.
        for (const std::string& file : files)
            if (!removeFile(file) && kept.empty()) {
                kept = file;
                keptError = errno;
            }
        if (!kept.empty())
            return dbaseFail(DBASEMSG_FILE_REMOVE, kept.c_str(), std::strerror(keptError));
        return UTSUCCESS;
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}
