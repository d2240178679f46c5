// FlatChangesFile: the uncommitted changes of one table while a transaction
// keeps them apart from the table file. Every insert, update and delete is
// appended to a temporary file as a change record; the records of one table
// record are chained, so that its latest state can be read back; commit
// applies the records to the table through a file cursor in the order they
// were made, and reset throws them away.
//
// Change record, little-endian throughout:
//   1 byte   operation (FLAT_CHANGE_INSERT, _UPDATE, _DELETE)
//   4 bytes  offset of the next change record of the same record, or
//            FLAT_CHANGES_NONE
//   H bytes  record handle (H = getRecordHandleSize())
//   H bytes  map handle: the handle the record was first entered under
//   fields   (insert and update only) each a 16-byte field header
//            (U16 field number, U16 0, U32 format, U32 length, U8 value
//            type, 3 bytes 0) followed by its data; the number 0xFFFF ends
//            the fields
//
// A table record's handle is the driver's handle in a zeroed buffer one
// byte longer (at least 5 bytes); a record inserted in the transaction has
// a generated handle: a 4-byte counter and FLAT_INSERTED_RID in the last
// byte.
//
// Guarantees: a change that fails before its footer is written (a NOT NULL
// violation, a value that cannot be stored) leaves no record behind; a
// commit that fails part-way undoes what it had applied, so the table is
// either wholly changed or as it was.
#pragma once

#include "flat.h"
#include "utobject.h"
#include "uttmpfile.h"

#include <vector>

class UtTree;

enum FlatChangeOp : U8 {
    FLAT_CHANGE_INSERT = 0,
    FLAT_CHANGE_UPDATE = 1,
    FLAT_CHANGE_DELETE = 2,
};

// A field offset meaning "the table's value" (and the end of a chain).
inline constexpr U32 FLAT_CHANGES_NONE = 0xFFFFFFFF;
// A field of a record inserted in the transaction that was never given.
inline constexpr U32 FLAT_CHANGES_UNSET = 0xFFFFFFFE;
// The last byte of an inserted record's handle.
inline constexpr U8 FLAT_INSERTED_RID = 32;
// A ROWID above this is a record inserted in the open transaction.
inline constexpr F64 FLAT_INSERTED_ROWID_BASE = 5000000000.0;
// Bytes of a field header.
inline constexpr U32 FLAT_CHANGES_FIELD_HEADER = 16;

enum FlatChangeValueType : U8 {
    FLAT_CHANGE_VALUE = 0,
    FLAT_CHANGE_NULL = 1,
};

// FlatChangesIndex: the keys, in one unique index of the table, of the
// records changed in the transaction, so that two of them never share a
// key: key -> record handle and record handle -> key.
class FlatChangesIndex : public UtObject {
public:
    FlatChangesIndex(FlatFileIndex* index, U16 handleSize);
    ~FlatChangesIndex() override;
    UtStatus initialize();
    FlatFileIndex* getIndex() const { return Index; }
    // Fails with 4042 when another record holds key.
    UtStatus checkKey(const U8* handle, const U8* key);
    // Enters key for handle, replacing the handle's old key.
    UtStatus addRecord(const U8* handle, const U8* key);
    void deleteRecord(const U8* handle);
    void reset();

private:
    FlatFileIndex* Index;
    UtTree* ShadowTree = nullptr;
    UtTree* RecordHandleTree = nullptr;
    std::vector<U8> Key;
    std::vector<U8> Holder;
    U16 HandleSize;
};

class FlatChangesFile : public UtObject {
public:
    explicit FlatChangesFile(FlatSharedDesc* table);
    ~FlatChangesFile() override;

    // Sizes the handles from the table's and makes the maps; once.
    UtStatus initializeChanges();
    bool isInitialized() const { return Initialized; }
    U16 getRecordHandleSize() const { return HandleSize; }
    U32 getNumRecs() const { return NumRecs; }
    U32 getWriteOffset() const { return WriteOffset; }

    void generateInsertRecordHandle(U8* handle);
    bool isInsertedRecord(const U8* handle) const { return handle[HandleSize - 1] == FLAT_INSERTED_RID; }

    // --- Writing one change ----------------------------------------------------
    UtStatus writeRecordHeader(FlatChangeOp op, const U8* handle);
    // Appends field's value; *offset is where its header lies. A value in
    // chunks (offset above 0) continues the field saved last.
    UtStatus saveField(U16 field, FlatDataValue* value, U32* offset);
    // Links the record into its record's chain and ends it.
    UtStatus writeRecordFooter(FlatChangeOp op, const U8* handle);
    // Forgets the record begun and not yet ended; nothing when there is none.
    void removeLastChange();

    // --- Reading ---------------------------------------------------------------
    // The offset of the record's first change; false when it has none.
    bool findFirstChange(const U8* handle, U32* offset) const;
    // Follows the chain from start: each saved field's latest offset goes
    // into fieldOffsets (one per field), which starts as FLAT_CHANGES_UNSET
    // for an inserted record, else FLAT_CHANGES_NONE. *deleted when the
    // chain ends with a delete.
    UtStatus getRecordFromChanges(U32* fieldOffsets, U32 start, bool inserted, bool* deleted);
    // The value whose field header lies at offset. The value points into
    // the file's buffer, or owns a copy.
    UtStatus getChangesFieldData(U32 offset, FlatDataValue* value);
    // The map of changed records: handle -> first change offset.
    UtTree* getRecordMap() const { return RidToOffsetMap; }

    // --- Ending ----------------------------------------------------------------
    // Applies every change through cursor, then releases the table's record
    // locks. On failure the applied changes are undone as far as they can
    // be, and the changes stay for the caller to reset.
    UtStatus commitChanges(FlatFileCursor* cursor);
    UtStatus resetChanges();
    // The changes indexes, one per unique index that the table does not
    // number itself.
    U32 getChangesIndexCount() const { return U32(ChangesIndexes.size()); }
    FlatChangesIndex* getChangesIndex(U32 position) const { return ChangesIndexes[position]; }
    // Where an inserted record landed at the last commit; *changed tells
    // whether handle was rewritten.
    void transformRecordHandle(U8* handle, bool* changed) const;
    void releaseRecordHandlePatchingInfo();

private:
    struct Header {
        FlatChangeOp Op;
        U32 Next;
        std::vector<U8> Handle;
        std::vector<U8> MapHandle;
    };
    // What undoes one applied change.
    struct Undo {
        FlatChangeOp Op;
        std::vector<U8> Handle;  // the table record's driver handle
        // Update: the old values of the changed fields, as change fields
        // written after the records.
        std::vector<std::pair<U16, U32>> OldFields;
    };

    U32 headerSize() const { return 1 + 4 + 2 * U32(HandleSize); }
    UtStatus readHeader(U32 offset, Header* header);
    UtStatus read(U32 offset, void* data, U32 length);
    UtStatus write(U32 offset, const void* data, U32 length);
    UtStatus writeBytes(const void* data, U32 length);
    UtStatus writeFieldHeader(U32 at, U16 field, U32 format, U32 length, U8 type);
    UtStatus padField(U8 trailByte, U32 count);
    UtStatus linkToChain(U32 first);
    // Reads the fields of the record whose fields start at offset; *end
    // is past its terminator.
    UtStatus readFields(U32 offset, std::vector<std::pair<U16, U32>>* fields, U32* end);
    UtStatus applyFields(FlatFileCursor* cursor, const std::vector<std::pair<U16, U32>>& fields);
    UtStatus applyChange(FlatFileCursor* cursor, const Header& header,
                         const std::vector<std::pair<U16, U32>>& fields, std::vector<Undo>* undo);
    UtStatus saveOldValues(FlatFileCursor* cursor, const std::vector<std::pair<U16, U32>>& fields,
                           Undo* undo);
    UtStatus tableHandle(const Header& header, U8* driverHandle) const;
    void undoChanges(FlatFileCursor* cursor, const std::vector<Undo>& undo);

    FlatSharedDesc* Table;
    UtTmpFile TmpFile;
    UtTree* RidToOffsetMap = nullptr;
    UtTree* RidToRidMap = nullptr;
    std::vector<FlatChangesIndex*> ChangesIndexes;
    std::vector<U8> Scratch;
    std::vector<U8> Piece;
    std::vector<U8> ReadBuffer;
    U32 ReadStart = 0;
    U32 ReadLength = 0;
    U16 HandleSize = 0;
    U16 DriverHandleSize = 0;
    U32 LastRecOffset = 0;
    U32 WriteOffset = 0;
    U32 NumRecs = 0;
    U32 InsertCount = 0;
    // The field saved last and where its length word lies, for values
    // that come in chunks.
    U16 LastField = 0xFFFF;
    U32 LastFieldOffset = FLAT_CHANGES_NONE;
    bool Initialized = false;
    bool RecordOpen = false;
};
