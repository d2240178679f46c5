// FlatXactCursor: the cursor statements read and change a table through
// while a transaction keeps the table's changes in its changes file. It
// owns the format driver's file cursor (the child) and shows the table as
// the transaction sees it: records inserted in the transaction first, then
// the child's records with the transaction's updates laid over them, deleted
// records left out. Every change goes to the changes file; the child never
// writes.
//
// A record handle is the changes file's: the child's handle in a zeroed
// buffer one byte longer, or a generated handle for an inserted record.
// A cursor reset before a record was inserted does not see it.
//
// Index ranges: the child walks the range and the changed records that lie
// in it are merged in by key, a table record before a changed record of an
// equal key; a changed record is read through a second file cursor on the
// table (the auxiliary cursor), positioned on it. A ROWID range over a
// changed table is refused (HYC00).
#pragma once

#include "flatcurs.h"
#include "uttree.h"

#include <vector>

class FlatFileCursor;

class FlatXactCursor : public FlatCursor {
public:
    // Takes ownership of child.
    explicit FlatXactCursor(FlatFileCursor* child);
    ~FlatXactCursor() override;

    // Ties the cursor to the child's table and its changes file.
    UtStatus initialize();
    // Gives the child back; the wrapper may then be destroyed alone.
    FlatFileCursor* detonateXactCursor();

    // --- Reading -----------------------------------------------------------------
    UtStatus openTable(const U8* qualifier, const U8* owner, const U8* table,
                       FlatResultSetGlobalInfo* query, const U8* text) override;
    UtStatus resetCursor() override;
    UtStatus getNewFirstRecord(unsigned int* eof, FlatIndexRange* range) override;
    UtStatus getNextRecord(unsigned int* eof) override;
    UtStatus getFieldData(U16 field, FlatDataValue* value) override;
    UtStatus getRandomRecord(const void* handle, U16* rowStatus) override;
    UtStatus getRecordHandle(void* buffer) override;
    U16 getRecordHandleSize() override { return HandleSize; }

    // --- Changing --------------------------------------------------------------
    UtStatus prepareForInsert() override;
    UtStatus prepareForUpdate() override;
    UtStatus updateField(U16 field, FlatDataValue* value) override;
    UtStatus insertRecord() override;
    UtStatus updateRecord() override;
    UtStatus deleteCurrentRecord() override;
    void abortRecordModification() override;
    // An inserted record needs no lock: nobody else can see it.
    UtStatus lockCurrentRecord() override;
    UtStatus unlockRecord(const void* handle) override;
    UtStatus deleteAllRecords(U32* count, unsigned int* notDone) override;
    bool useTwoPassDelete() override { return false; }
    bool useTwoPassUpdate(unsigned int) override { return false; }
    bool isIntermixedFetchingSafe() override { return true; }
    // Inserted records get their table handles at commit.
    bool isRecordHandlePatchingNeeded() override { return true; }
    UtStatus patchRecordHandles() override;
    UtStatus transformRecordHandle(void* handle, unsigned int* changed) override;

    // --- The child's answers -----------------------------------------------------
    UtStatus addTableToList(UtArray* list) override;
    UtStatus checkFieldValue(U16 field, FlatDataValue* value) override;
    int compareTableName(const U8* name) override;
    U16 findField(const U8* name) override;
    U16 getFieldAttributes(U16 field) override;
    FlatDataValue* getFieldDefaultValue(U16 field) override;
    const U8* getFieldName(U16 field) override;
    const U8* getFieldNativeTypeName(U16 field) override;
    S16 getFieldNullable(U16 field) override;
    U32 getFieldPrecision(U16 field) override;
    bool getFieldRowVerType(U16 field) override;
    S16 getFieldScale(U16 field) override;
    U32 getFieldSelectivity(U16 field) override;
    S16 getFieldSqlType(U16 field) override;
    const BaseTypeInfo* getFieldTypeInfoRow(U16 field) override;
    S16 getFieldUpdatable(U16 field) override;
    FlatSharedDesc* getFileClass() override;
    FlatFileIndex* getIndex(U16 index) override;
    U16 getIndexCount() override;
    UtStatus getMaxPages(U32* pages) override;
    U16 getNumFields() override;
    const U8* getQualifier() override;
    const U8* getOwner() override;
    FlatReferentialIntegrity* getReferentialIntegrity(U16 index) override;
    U16 getReferentialIntegrityCount() override;
    FlatFileIndex* getRowidIndex() override;
    const U8* getTableName() override;
    FlatTableStatistics getTableStatistics() override;
    FlatFileIndex* getUseIndex() override;
    bool isReadOnly() override;
    UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo* info) override;
    UtStatus releaseDbaseJoinLock() override;

private:
    // --- Ordered reads ----------------------------------------------------------
    struct OrderedRecord {
        std::vector<U8> Key;
        std::vector<U8> Handle;
    };
    // The changed records of the range, in key order.
    UtStatus collectOrderedRecords(FlatFileIndex* index);
    // Positions the auxiliary cursor on a changed record (a table record)
    // and loads its changes.
    UtStatus standOnChangedRecord(const std::vector<U8>& handle, bool* deleted);
    // Picks the side to deliver: the child's record unless a changed
    // record's key is below it.
    UtStatus orderCursorRecords(unsigned int* eof);
    UtStatus fetchNextOrderedChild(bool first);
    // The cursor the current record's table values come from.
    FlatFileCursor* valueCursor() const { return UseAuxCursor ? AuxCursor : ChildCursor; }

    // The next inserted record the cursor may see, into FieldOffsets.
    UtStatus fetchNextInsertedRecord(bool first, bool* found);
    // The child's next record (first: its first) that is not deleted.
    UtStatus fetchNextChildRecord(bool first, unsigned int* eof);
    // The current record's latest state from its changes; *deleted when
    // its last change deletes it.
    UtStatus loadChanges(bool* deleted);
    // The child's current handle as this cursor's handle.
    UtStatus takeChildHandle();
    // Takes the current record's state again after a change was dropped.
    UtStatus reloadCurrentRecord();
    UtStatus missingRequiredField();
    // The current record's key in index: the child builds the record from
    // the transaction's values, the index computes the key from it.
    UtStatus computeKey(FlatFileIndex* index, U8* key);
    // Enters the current record into the changes indexes whose keys its
    // changes touch; a key another changed record holds fails with 4042
    // and enters nothing.
    UtStatus enterIntoChangesIndexes(bool update);
    bool isIndexChanged(FlatFileIndex* index) const;
    bool isInserted() const;

    FlatFileCursor* ChildCursor;
    FlatChangesFile* Changes = nullptr;
    std::vector<U32> FieldOffsets;
    std::vector<U8> RecordHandle;
    // One key per changes index, and whether the record belongs in it.
    std::vector<std::vector<U8>> Keys;
    std::vector<U8> KeyWanted;
    UtTreeIterator TreeCursor;
    FlatIndexRange* CurrentRange = nullptr;
    U32 ChangesOffsetLimit = 0;
    U16 HandleSize = 0;
    F64 RowId = 0;
    FlatFileCursor* AuxCursor = nullptr;
    std::vector<OrderedRecord> Ordered;
    size_t NextOrdered = 0;
    std::vector<U8> ChildKey;
    bool ChildExhausted = true;
    bool UseAuxCursor = false;
    bool Merging = false;
    bool CurrentRecordChanged = false;
    bool TreeCursorExhausted = true;
    bool FirstFetchDeferred = false;
};
