// TextFileCursor: a cursor on one text table. It streams the file's records
// through its own reader, hands up the fields the query asks for, parsed
// only then, and gathers the changes of a commit for the table to write.
//
// Guarantees:
// - A scan reads the file as it was when the scan started: records another
//   process appends meanwhile are not read, and a scan of a file that is
//   replaced meanwhile goes on reading the old file to its end.
// - Scanning allocates nothing per record: fields are the reader's views.
// - A record with another number of fields than the table has columns
//   fails naming the file and its line (TEXTMSG_RAGGED_RECORD), unless the
//   table's RaggedRows option lets missing fields read as NULL ("null",
//   "ignore") or extra fields go unread ("ignore").
// - ROWID is the record's data row number from 1.
// - Changes never touch the file: insertRecord, updateRecord and
//   deleteRecord gather them in the table (the commit cursor's), and the
//   cursor shows the gathered state of the records it is positioned on, so
//   that a commit can change a record twice. The table writes them when the
//   commit ends.
#pragma once

#include "flatfcur.h"
#include "textchanges.h"
#include "textfieldcodec.h"
#include "textreader.h"

#include <string>
#include <string_view>
#include <vector>

class TextSharedDesc;

class TextFileCursor : public FlatFileCursor {
public:
    explicit TextFileCursor(FlatConnection* owner) : FlatFileCursor(owner) {}
    ~TextFileCursor() override;

    UtStatus openTable(const U8* qualifier, const U8* owner, const U8* table,
                       FlatResultSetGlobalInfo* query, const U8* text) override;

    UtStatus getNewFirstRecord(unsigned int* eof, FlatIndexRange* range) override;
    UtStatus getNextRecord(unsigned int* eof) override;
    UtStatus getRandomRecord(const void* handle, U16* rowStatus) override;
    UtStatus getRecordHandle(void* buffer) override;
    UtStatus getFieldData(U16 field, FlatDataValue* value) override;
    UtStatus resetCursor() override;
    UtStatus getMaxPages(U32* pages) override;
    // Also while the connection's access mode is read only.
    bool isReadOnly() override;
    // Changes wait for the commit, so a scan never meets them.
    bool isIntermixedFetchingSafe() override { return true; }
    UtStatus transformRecordHandle(void* handle, unsigned int* changed) override;
    // After a commit of this connection rewrote the file: the current
    // record's handle and a scan's position move to the new file.
    UtStatus patchRecordHandles() override;

    UtStatus prepareForInsert() override;
    UtStatus prepareForUpdate() override;
    UtStatus updateField(U16 field, FlatDataValue* value) override;
    UtStatus insertRecord() override;
    UtStatus updateRecord() override;
    void abortRecordModification() override { Building = false; }
    UtStatus deleteRecord() override;
    // Text tables have no record locks: changes are written under the
    // file's lock at commit.
    UtStatus lockRecord(void*) override { return UTSUCCESS; }

private:
    TextSharedDesc* shared() const;
    UtStatus prepareCodec();
    UtStatus requireCurrent() const;
    UtStatus requireWritable() const;
    // Opens the reader on the table's file of the moment.
    UtStatus openReader();
    // The file's size while no commit of another process appends to it.
    UtStatus readScanEnd();
    UtStatus scanNext(unsigned int* eof);
    // The reader's record becomes the current one; fails when its number
    // of fields does not fit the table's.
    UtStatus standOnRead(const TextRecordHandle& handle);
    void standOnGathered(const TextPendingRecord& record, const TextRecordHandle& handle);
    UtStatus checkShape() const;
    std::string recordSubject() const;
    std::string_view fieldText(U16 field, bool* quoted) const;
    UtStatus badValue(U16 field, std::string_view text) const;
    // The data row number of the current record when its handle does not
    // carry it (a record appended by a commit): the records before it are
    // counted.
    UtStatus countRow();
    TextPendingChanges* gather();

    TextReader Reader;
    U32 ReaderTag = 0;
    TextFieldCodec Codec{false};
    bool Prepared = false;

    bool Scanning = false;
    // The scan's end (the file's size when it started) and where it goes on
    // after a positioning on another record.
    U64 ScanEnd = 0;
    U64 ScanNext = 0;
    U32 ScanRow = 0;
    bool ScanMoved = false;

    bool OnRecord = false;
    TextRecordHandle Current;
    // The current record when it is a gathered one rather than the reader's.
    bool OnGathered = false;
    TextPendingRecord Gathered;
    F64 RowId = 0;

    bool Building = false;
    TextPendingRecord Build;
    // The table whose gathered changes this cursor made, released with it.
    TextSharedDesc* GatheredIn = nullptr;
};
