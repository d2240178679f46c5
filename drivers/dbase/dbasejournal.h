// DbaseJournal: makes one commit's changes to a table's files (the .dbf,
// its memo file and its index files) all or nothing, whatever moment the
// process is killed at. While a commit runs, the writes to the table's
// files are kept in memory, in pages, and reads of those files see them;
// at its end the bytes the commit overwrites (its before-images) and the
// files' lengths go to a journal file beside the table (<table>.dbj), which
// is synced; then the writes go to the files, which are synced; then the
// journal is removed and the directory synced. A journal found later is an
// unfinished commit, undone by rollBack: the before-images are written
// back and the files cut to their recorded lengths.
//
// Journal layout, little-endian throughout:
//   header   8 bytes "DBJOURN1", U32 file count, per file U64 length at
//            the commit's start, U16 name length and the name (a plain
//            file name in the table's directory), U32 CRC-32 of all that
//   records  U16 file (its place in the header), U64 offset, U32 length,
//            the bytes, U32 CRC-32 of the record's fields and bytes
//
// Guarantees:
// - The journal is complete and synced before a table file is touched, so
//   a journal whose header is torn or fails its checksum is from a commit
//   that never reached the files and is removed unread. A record that is
//   incomplete or fails its checksum ends the journal: a commit that holds
//   more than it keeps in memory writes its journal in stages, each synced
//   before its pages reach the files, so the records before a torn one
//   cover everything that reached the files.
// - The caller holds the table's file lock across begin .. finish and
//   across rollBack, so a journal found under the lock belongs to a writer
//   that died; never to a live one.
// - A journal that names a file outside the table's directory is refused
//   (DBASEMSG_JOURNAL_FOREIGN_FILE) and left where it is: nothing is
//   written on its word.
// - A commit whose files cannot all be written is undone from its journal
//   at once; when even that fails the journal stays, to be undone the next
//   time the table is opened.
// - Outside begin .. finish reads and writes go straight to the files.
#pragma once

#include "bos.h"
#include "utdefs.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DbaseJournal {
public:
    DbaseJournal() = default;
    DbaseJournal(const DbaseJournal&) = delete;
    DbaseJournal& operator=(const DbaseJournal&) = delete;

    // The journal's path beside the table at tablePath.
    static std::string pathOf(const char* tablePath);
    // Undoes the unfinished commit the table's journal holds, if there is
    // one, and removes the journal; *rolledBack tells whether there was
    // one to undo. The caller holds the table's file lock.
    static UtStatus rollBack(const char* tablePath, bool sync, bool* rolledBack = nullptr);

    // The table whose files this journal covers; sync off leaves the
    // syncing to the system (the journal still protects against a killed
    // process, not against a machine that stops).
    UtStatus setTable(const char* tablePath, bool sync);
    void setSync(bool sync) { Sync = sync; }
    // Files open for writing join the journal while no commit runs; the
    // path names the file as it was opened.
    UtStatus attach(BosFile file, const char* path);
    void detach(BosFile file);

    // Starts keeping the writes of a commit.
    UtStatus begin();
    // Writes what the commit kept as described above, and stops keeping.
    UtStatus finish();
    bool isCollecting() const { return Collecting; }

    // Reads and writes of an attached file (any other file goes straight
    // to the system).
    UtStatus read(BosFile file, U64 offset, void* buffer, std::size_t length,
                  std::size_t* got);
    UtStatus write(BosFile file, U64 offset, const void* buffer, std::size_t length);
    UtStatus size(BosFile file, U64* size);

private:
    static constexpr U32 PAGE = 512;

    struct Member {
        BosFile File = BOS_NO_FILE;
        std::string Name;
        // The file's length when the commit started, and as the commit's
        // writes make it.
        U64 Length = 0;
        U64 Size = 0;
        // The pages the commit changed, not yet in the file.
        std::map<U64, std::unique_ptr<U8[]>> Pages;
        // The pages whose before-images the journal holds already.
        std::set<U64> Journaled;
        bool Written = false;
    };

    Member* find(BosFile file);
    UtStatus page(Member* member, U64 number, U8** bytes);
    // Puts the kept pages' before-images into the journal, syncs it, and
    // writes the pages to their files.
    UtStatus flushStage();
    UtStatus appendJournal(const std::vector<U8>& bytes);
    UtStatus beforeImages(Member& member, U16 index, std::vector<U8>* records);
    UtStatus writePages(Member& member);
    UtStatus syncWrittenFiles();
    UtStatus removeJournal();
    void reset();

    std::string TablePath;
    std::string Directory;
    std::string JournalPath;
    bool Sync = true;
    bool Collecting = false;
    std::vector<std::unique_ptr<Member>> Members;
    BosFile JournalFile = BOS_NO_FILE;
    U64 JournalLength = 0;
    std::size_t KeptBytes = 0;
};

// Reads and writes through journal when there is one, straight otherwise.
UtStatus dbaseReadAt(DbaseJournal* journal, BosFile file, U64 offset, void* buffer,
                     std::size_t length, std::size_t* got);
UtStatus dbaseWriteAt(DbaseJournal* journal, BosFile file, U64 offset, const void* buffer,
                      std::size_t length);
UtStatus dbaseSizeOf(DbaseJournal* journal, BosFile file, U64* size);
