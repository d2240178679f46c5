// TextCommitWriter: writes the changes one commit gathered into a text
// table's file, under the file's lock.
//
// Inserted records only: they are appended to the file and the file is
// synced. Any update or delete: a new file is written beside the old one
// (<name>.tmp-<pid>), the records before, between and after the changed
// ones copied byte for byte, the changed ones written anew or left out,
// the inserted ones added at the end; the new file is synced, takes the
// old one's permissions, is renamed over it, and the directory is synced.
// A crash at any moment leaves the old file or the new one, never a mix.
// Without syncing (the connection's CommitSync=0) the files are left to the
// system to write out, and a crash of the system may lose the commit.
//
// Guarantees: a write that fails leaves the old file as it was and no new
// file behind, and pushes one diagnostic. A file that another process
// replaced since the changed records were read is not written
// (TEXTMSG_TABLE_REPLACED): the records' offsets are of the old file.
#pragma once

#include "textchanges.h"
#include "textwriter.h"

#include <string>

class TextSharedDesc;

class TextCommitWriter {
public:
    // sync: the files reach the disk before the commit ends.
    TextCommitWriter(const TextSharedDesc& table, const TextPendingChanges& changes, bool sync)
        : Table(table), Changes(changes), Sync(sync) {}
    ~TextCommitWriter();

    // Writes the changes; moves says where the records went.
    UtStatus write(TextHandleMoves* moves);
    // Rows added less rows deleted.
    S64 getRowChange() const { return RowChange; }

private:
    UtStatus lockTable();
    UtStatus append(TextHandleMoves* moves);
    UtStatus rewrite(TextHandleMoves* moves);
    UtStatus copyBytes(U64 from, U64 to);
    UtStatus writeRecord(const TextPendingRecord& record);
    UtStatus writeInserts(U32 firstRow, TextHandleMoves* moves);
    UtStatus replaceFile(TextHandleMoves* moves);
    UtStatus failWrite(const std::string& path, int error);
    // Flushes the new records, and syncs them when the commit syncs.
    UtStatus finishWriting();

    const TextSharedDesc& Table;
    const TextPendingChanges& Changes;
    bool Sync;
    // The table file, open and locked while the commit writes.
    int Fd = -1;
    U64 FileSize = 0;
    U32 FileTag = 0;
    std::string TempPath;
    TextWriter Writer;
    std::string Copy;
    S64 RowChange = 0;
};
