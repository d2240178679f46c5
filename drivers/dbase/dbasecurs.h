// DbaseFileCursor: a cursor on one dBASE table. It reads records in the
// table's order or along an index range (an NDX index or ROWID), decodes
// only the fields asked for, and inserts, updates and deletes records with
// every open index of the table kept equal to its live records.
//
// Guarantees:
// - The current record is the cursor's own copy, so other cursors on the
//   same table never disturb it; deleted records are never delivered.
// - Scanning allocates nothing per record: buffers are sized when the
//   cursor first works on its table.
// - Changes run under the table's file lock. Unique keys are checked
//   before anything is written, so a duplicate writes nothing; a failed
//   index change after a record was appended marks the record deleted and
//   takes its keys out again.
// - Memo values are delivered in chunks as the value asks, read from the
//   memo file piece by piece, never whole. A changed memo is written to new
//   blocks, so a value being read is never overwritten under its reader.
// - A change starts from the record as the file holds it at
//   prepareForUpdate, not from the cursor's copy.
// - Each step of an index walk holds the file lock shared, so it never
//   meets an index that another process is in the middle of changing.
#pragma once

#include "dbasememo.h"
#include "dbasendx.h"
#include "dbasetypes.h"
#include "flatfcur.h"

#include <vector>

class DbaseSharedDesc;
class DbaseIndex;

class DbaseFileCursor : public FlatFileCursor {
public:
    explicit DbaseFileCursor(FlatConnection* owner) : FlatFileCursor(owner) {}

    UtStatus openTable(const U8* qualifier, const U8* owner, const U8* table,
                       FlatResultSetGlobalInfo* query, const U8* text) override;

    UtStatus getNewFirstRecord(unsigned int* eof, FlatIndexRange* range) override;
    UtStatus getNextRecord(unsigned int* eof) override;
    UtStatus getRandomRecord(const void* handle, U16* rowStatus) override;
    UtStatus getRecordHandle(void* buffer) override;
    UtStatus getFieldData(U16 field, FlatDataValue* value) override;
    UtStatus resetCursor() override;
    FlatFileIndex* getRowidIndex() override;
    UtStatus getMaxPages(U32* pages) override;
    // The header's record count of the moment, so that records appended by
    // any connection are counted.
    FlatTableStatistics getTableStatistics() override;
    // Also while the connection's access mode is read only.
    bool isReadOnly() override;
    // A table scan stays put under changes; an index walk does not, since a
    // changed key moves its record within the walk.
    bool isIntermixedFetchingSafe() override { return Mode != WALK_NDX; }

    UtStatus prepareForInsert() override;
    UtStatus prepareForUpdate() override;
    UtStatus updateField(U16 field, FlatDataValue* value) override;
    UtStatus insertRecord() override;
    UtStatus updateRecord() override;
    void abortRecordModification() override;
    UtStatus deleteRecord() override;
    UtStatus lockRecord(void* lockHandle) override;

    // The record an index key is computed from: the one being built while
    // a change is prepared, else the current one; null when there is none.
    const U8* getKeyRecord() const;
    // The current record's number, 0 when the cursor stands on none.
    U32 getRecordNumber() const { return OnRecord ? Recno : 0; }

private:
    enum Walk : U8 { WALK_NONE, WALK_TABLE, WALK_NDX, WALK_ROWID };

    DbaseSharedDesc* shared() const;
    // Sizes the buffers for the table (also for a cursor attached by setFile).
    UtStatus prepareBuffers();
    UtStatus requireCurrent() const;
    UtStatus requireWritable() const;
    // Reads the header's record count again into the table's statistics.
    UtStatus refreshRecordCount();

    UtStatus scanFrom(U32 recno, unsigned int* eof);
    UtStatus walkIndex(bool first, unsigned int* eof);
    // Reads the record the index walk stands on; an entry that names no
    // record of the table, or whose key is not its record's, fails naming
    // the index (DBASEMSG_INDEX_OUT_OF_STEP).
    UtStatus readIndexed(DbaseIndex* index, bool* live);
    UtStatus indexOutOfStep(DbaseIndex* index, U32 recno);
    UtStatus walkRowid(bool first, unsigned int* eof);
    // Reads record recno as the current one; *live false when it is deleted.
    UtStatus readCurrent(U32 recno, bool* live);
    void standOn(U32 recno) {
        Recno = recno;
        OnRecord = true;
        MemoField = FLAT_NO_FIELD;
    }

    UtStatus getMemoData(U16 column, const DbaseField& field, FlatDataValue* value);
    UtStatus locateMemo(U16 column, const DbaseField& field, bool* null);
    UtStatus memoTextChunk(FlatDataValue* value);
    UtStatus memoUtf8Length(U32* length);
    // Keeps a memo value of the record being built until the record is
    // written, so that nothing reaches the memo file for a change that fails.
    UtStatus keepMemo(U16 tableField, const DbaseField& field, const FlatDataValue* value);
    // Writes the kept memo values into the memo file and their pointers into
    // Build.
    UtStatus writeMemos();

    // The key of record in each open index, into Keys.
    void computeKeys(const U8* record, std::vector<std::vector<U8>>* keys) const;
    // Fails when a unique index holds key for another record than recno.
    UtStatus checkUnique(const std::vector<std::vector<U8>>& keys, U32 recno,
                         const std::vector<std::vector<U8>>* oldKeys);
    UtStatus insertLocked(U32* recno);
    UtStatus updateLocked();
    UtStatus deleteLocked();

    // Column defaults into the record being built, and the check of the
    // NOT NULL columns before a built record is written (4050).
    UtStatus applyDefaults();
    UtStatus checkRequiredFields();

    // A memo value kept for the record being built, in the table's
    // encoding; Carry holds the first bytes of a character that the last
    // chunk of a long text value cut.
    struct PendingMemo {
        U16 TableField = 0;
        bool Null = true;
        bool Binary = false;
        std::vector<U8> Bytes;
        std::vector<U8> Carry;
    };
    std::vector<U8> MemoScratch;
    std::vector<U8> MemoConverted;

    Walk Mode = WALK_NONE;
    FlatIndexRange* Range = nullptr;
    DbaseNdxWalk IndexWalk;
    U32 Recno = 0;
    // The table walk's last record and its end, fixed when it starts so that
    // records appended meanwhile do not prolong it.
    U32 ScanRecno = 0;
    U32 ScanEnd = 0;
    bool OnRecord = false;
    bool Prepared = false;
    bool Building = false;
    bool BuildingInsert = false;
    std::vector<U8> Record;
    std::vector<U8> Build;
    std::vector<U8> Old;
    std::vector<std::vector<U8>> Keys;
    std::vector<std::vector<U8>> OldKeys;
    std::vector<PendingMemo> PendingMemos;
    DbaseValueCodec Codec;
    F64 RowId = 0;
    // Each column's table field and whether its value lies in the memo
    // file, looked up once rather than for every value read.
    struct Column {
        const DbaseField* Field;
        bool Memo;
    };
    std::vector<Column> Columns;

    // The memo value of the current record being delivered: its column,
    // where it lies, how far its table bytes and its UTF-8 have been read.
    U16 MemoField = FLAT_NO_FIELD;
    DbaseMemoRef MemoRef;
    bool MemoText = false;
    U32 MemoTablePosition = 0;
    U32 MemoDelivered = 0;
    U32 MemoUtf8Length = 0;
    bool MemoLengthKnown = false;
    std::vector<U8> MemoBytes;
    std::vector<U8> MemoUtf8;
};
