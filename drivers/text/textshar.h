// TextSharedDesc: one open text table of a connection. It owns what every
// cursor on the table reads: the table's options (the connection's, then
// its section of the directory's settings file, then what detection found
// in the file), its columns (names from the header line, or F1, F2, ...
// without one; types from the column type file beside it, else inferred
// from the first records, else String), where its data starts, the
// identity of the file it describes, and the row estimate from the file's
// size and the sample's average record length. It keeps the changes a
// commit gathers and writes them when the commit ends.
//
// Guarantees:
// - A table whose column type file names another number of columns than
//   the header does not open (TEXTMSG_BAD_TYPE_FILE); nor does a file with
//   neither a header line nor a type file to count its columns.
// - Column names are unique without case: an empty name becomes F<n>, a
//   repeated one gets "_<n>" appended.
// - The table is read only when the connection is, or the file or its
//   directory cannot be written.
// - Record handles are TextRecordHandle (16 bytes). A handle of a file that
//   another process replaced since no longer names a record.
#pragma once

#include "flatshar.h"
#include "textchanges.h"
#include "textdialect.h"
#include "textfieldcodec.h"

#include <string>
#include <vector>

class TextConnection;

class TextSharedDesc : public FlatSharedDesc {
public:
    TextSharedDesc(FlatConnection* connection, FlatFileCursor* cursor);

    UtStatus open(TextConnection* connection, const char* path);

    const std::string& getPath() const { return Path; }
    const TextTableOptions& getOptions() const { return Options; }
    const TextDialect& getDialect() const { return Options.Dialect; }
    const std::vector<TextColumn>& getColumns() const { return Columns; }
    // The offset of the first data record (past the BOM and the header).
    U64 getDataOffset() const { return DataOffset; }
    U32 getFileTag() const { return FileTag; }
    bool isOpenedForReadOnlyConnection() const { return OpenedForReadOnlyConnection; }

    // Follows a file that another process replaced since it was read (a
    // rewrite by a commit): the tag and the data offset become the new
    // file's. The columns stay as they were described.
    UtStatus refreshFile();

    // The changes a commit through owner gathers; another owner's are
    // dropped first.
    TextPendingChanges* pendingFor(const void* owner);
    // owner's gathered changes, or null.
    const TextPendingChanges* findPending(const void* owner) const {
        return owner == PendingOwner ? &Pending : nullptr;
    }
    void dropPending(const void* owner);

    // Writes the gathered changes: appends the inserted records when that
    // is all, else writes a new file and moves it over the old one.
    UtStatus flushChanges() override;
    void releaseRecordHandlePatchingInfo() override;
    // Where a record of a handle is after the last commit's write.
    bool transformHandle(TextRecordHandle* handle) const { return Moves.transform(handle); }
    const TextHandleMoves& getMoves() const { return Moves; }

private:
    UtStatus readOptions(TextConnection* connection);
    UtStatus describe(TextConnection* connection);
    UtStatus sampleRecords(std::vector<std::string>* names, std::vector<TextColumnType>* inferred,
                           U64* sampled, U64* sampledBytes, bool* wholeFile);
    UtStatus addColumns(TextConnection* connection, std::vector<std::string> names,
                        const std::vector<TextColumnType>& types, bool declared);
    UtStatus readFileTag(U32* tag, U64* size) const;

    std::string Path;
    TextTableOptions Options;
    std::vector<TextColumn> Columns;
    U64 DataOffset = 0;
    U32 FileTag = 0;
    bool OpenedForReadOnlyConnection = false;

    const void* PendingOwner = nullptr;
    TextPendingChanges Pending;
    TextHandleMoves Moves;
};
