/*
 * Moves a dBASE table's files to a new name in three stages. moveTable first lists the renames as
 * from/to pairs and checks that the targets are free, which changes nothing on disk. moveAll then
 * carries out the list in order, and last the .inf is written anew under the new name and the old
 * one removed. The count of finished renames ties the stages together: undo takes it to put files
 * back when a rename or the .inf step fails.
 */
#include "dbasetablefiles.h"

#include "basediag.h"
#include "bos.h"
#include "dbasefileformat.h"
#include "dbaseinf.h"
#include "dbasemsg.h"
#include "dbasepath.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace {

struct FileMove {
    std::string From;
    std::string To;
};

// The companions of a table file that carry no name inside them.
const char* const COMPANION_EXTENSIONS[] = {"dbt", "fpt", "cpg"};

// The name is split at its last dot and the part before it compared without case; the first
// matching entry wins and the file's own extension is kept. With an entry from "age" to "years",
// "AGE.NDX" becomes "years.NDX".
std::string renamedIndexFile(const std::string& file, const std::vector<DbaseIndexRename>& indexes) {
    const size_t dot = file.rfind('.');
    const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
    for (const DbaseIndexRename& rename : indexes)
        if (dbaseEqualsIgnoringCase(base, rename.From))
            return rename.To + extension;
    return file;
}

// The path of an index file the .inf names, as it exists in any case; empty
// when it does not exist.
UtStatus findIndexFile(const std::string& directory, const std::string& file, std::string* found) {
    char written[BOS_MAX_PATH];
    char path[BOS_MAX_PATH];
    bool exists = false;
    if (bospath(directory.c_str(), file.c_str(), nullptr, written, sizeof written) != UTSUCCESS ||
        bosFindPathIgnoringCase(written, path, sizeof path) != UTSUCCESS ||
        bosexist(path, &exists) != UTSUCCESS)
        return UTFAILURE;
    *found = exists ? path : "";
    return UTSUCCESS;
}

UtStatus requireFreeName(const std::string& path) {
    bool exists = false;
    if (bosexist(path.c_str(), &exists) != UTSUCCESS)
        return UTFAILURE;
    return exists ? dbaseFail(DBASEMSG_FILE_MOVE, path.c_str(), "a file of that name exists")
                  : UTSUCCESS;
}

// Takes back the first done moves, last one first, so that the files return in the reverse of the
// order they left.
void undo(const std::vector<FileMove>& moves, size_t done) {
    std::error_code ignored;
    while (done > 0) {
        --done;
        std::filesystem::rename(moves[done].To, moves[done].From, ignored);
    }
}

// On failure *done is the index of the move that failed, which is also the number of moves made.
// If the third of four fails, it is 2 and undo reverts entries 1 and 0.
UtStatus moveAll(const std::vector<FileMove>& moves, size_t* done) {
    for (*done = 0; *done < moves.size(); ++*done) {
        std::error_code error;
        std::filesystem::rename(moves[*done].From, moves[*done].To, error);
        if (error)
            return dbaseFail(DBASEMSG_FILE_MOVE, moves[*done].From.c_str(), error.message().c_str());
    }
    return UTSUCCESS;
}

UtStatus moveTable(const std::string& from, const std::string& to,
                   const std::vector<DbaseIndexRename>& indexes) {
    std::vector<FileMove> moves{{from, to}};
    for (const char* extension : COMPANION_EXTENSIONS) {
        const std::string found = dbaseFindFileBeside(from.c_str(), extension);
        if (!found.empty())
            moves.push_back({found, dbaseNameBeside(to.c_str(), extension)});
    }
    const std::string fromInf = DbaseInfFile::pathOf(from.c_str());
    const std::string toInf = dbaseNameBeside(to.c_str(), "inf");
    DbaseInfContents contents;
    if (!fromInf.empty()) {
        if (DbaseInfFile::read(fromInf.c_str(), &contents) != UTSUCCESS)
            return UTFAILURE;
        const std::string directory = dbaseDirectoryOf(from.c_str());
        for (DbaseInfEntry& entry : contents.Indexes) {
            if (!DbaseInfFile::namesIndexFile(entry))
                continue;
            std::string found;
            if (findIndexFile(directory, entry.File, &found) != UTSUCCESS)
                return UTFAILURE;
            // The entry is renamed even when its file was not found, so the new .inf lists the new
            // name either way; just the files that exist join the moves.
            entry.File = renamedIndexFile(entry.File, indexes);
            std::string moved;
            if (!found.empty()) {
                if (findIndexFile(directory, entry.File, &moved) != UTSUCCESS)
                    return UTFAILURE;
                if (!moved.empty())
                    return dbaseFail(DBASEMSG_FILE_MOVE, moved.c_str(), "a file of that name exists");
                char path[BOS_MAX_PATH];
                if (bospath(directory.c_str(), entry.File.c_str(), nullptr, path, sizeof path) !=
                    UTSUCCESS)
                    return UTFAILURE;
                moves.push_back({found, path});
            }
        }
        // The .inf is rewritten rather than renamed, so it is not in moves and its new name needs
        // a check of its own.
        if (requireFreeName(toInf) != UTSUCCESS)
            return UTFAILURE;
    }
    // Every target is checked before the first rename, so a taken name is reported while nothing
    // has moved yet.
    for (const FileMove& move : moves)
        if (requireFreeName(move.To) != UTSUCCESS)
            return UTFAILURE;
    size_t done = 0;
    if (moveAll(moves, &done) != UTSUCCESS) {
        undo(moves, done);
        return UTFAILURE;
    }
    if (fromInf.empty())
        return UTSUCCESS;
    std::error_code error;
    // The old .inf stays until the new one is written, so a failure here can still go back to the
    // old table name with its old index list.
    if (DbaseInfFile::write(toInf.c_str(), contents) == UTSUCCESS) {
        std::filesystem::remove(fromInf, error);
        if (!error)
            return UTSUCCESS;
        // The diagnostic takes its text from error now, because the next removal overwrites it.
        dbaseFail(DBASEMSG_FILE_MOVE, fromInf.c_str(), error.message().c_str());
        std::filesystem::remove(toInf, error);
    }
    undo(moves, done);
    return UTFAILURE;
}

}  // namespace

UtStatus DbaseTableFiles::move(const std::string& from, const std::string& to,
                               const std::vector<DbaseIndexRename>& indexes) {
    try {
        return moveTable(from, to, indexes);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}
