// FlatCursor: the engine's one way to the records of a table. A format
// driver supplies the cursors (normally through FlatFileCursor); the engine
// positions, reads, locks and changes records only through the operations
// below and never reads a table file itself.
//
// Reading: resetCursor, getNewFirstRecord, then getNextRecord until *eof is
// set (end of data is never a failure). Changing: prepareForInsert or
// prepareForUpdate, any number of updateField, then insertRecord or
// updateRecord, or abortRecordModification; deleteCurrentRecord deletes
// the record the cursor stands on.
//
// A record handle is getRecordHandleSize() bytes that bring the cursor back
// to one record (getRandomRecord); its content is the driver's. Field
// numbers start at 0; FLAT_NO_FIELD is no field and ROWID_FIELD_NUM the
// ROWID pseudo-column.
//
// The defaults here read nothing and refuse every change with HYC00, so a
// cursor that supplies only the reading operations is a read-only cursor.
#pragma once

#include "flat.h"
#include "utarray.h"

struct BaseTypeInfo;

// What the planner knows of a table's size and access costs.
struct FlatTableStatistics {
    U32 RecordCount;
    FlatCost RandomReadCost;
    FlatCost SequentialReadCost;
};

class FlatCursor : public UtObject {
public:
    explicit FlatCursor(FlatConnection* owner) : OwnerCon(owner) {}
    ~FlatCursor() override = default;

    FlatConnection* getFlatOwnerCon() const { return OwnerCon; }

    // Puts the table's shared descriptor into a statement's list of tables,
    // kept in ascending identifier order without duplicates.
    virtual UtStatus addTableToList(UtArray* list) = 0;
    virtual void abortRecordModification() {}
    // Validates a value before it is stored in field.
    virtual UtStatus checkFieldValue(U16 field, FlatDataValue* value);
    // *exists: whether key is in index (unique checks).
    virtual UtStatus checkKeyInIndex(const U8* key, FlatFileIndex* index, void* handle,
                                     unsigned int* exists);
    // 0 when name names this table.
    virtual int compareTableName(const U8* name) = 0;
    // Deletes every record at once when the cursor can; *notDone set asks
    // the caller to delete record by record.
    virtual UtStatus deleteAllRecords(U32* count, unsigned int* notDone);
    virtual UtStatus deleteCurrentRecord();  // HYC00
    // The driver's deletion of the record the cursor stands on.
    virtual UtStatus deleteRecord();  // HYC00
    // The field number of a column name; FLAT_NO_FIELD when there is none.
    virtual U16 findField(const U8* name) = 0;
    // The current record's value, in chunks for long values as the value's
    // RecommendedReturnLength asks.
    virtual UtStatus getFieldData(U16 field, FlatDataValue* value) = 0;

    // --- The description of a field -----------------------------------------
    // Bit 0x1: an unsigned integer type; bit 0x2: a scale that may be
    // negative.
    virtual U16 getFieldAttributes(U16 field) = 0;
    virtual FlatDataValue* getFieldDefaultValue(U16 field) = 0;
    virtual const U8* getFieldName(U16 field) = 0;
    virtual const U8* getFieldNativeTypeName(U16 field) = 0;
    virtual S16 getFieldNullable(U16 field) = 0;
    virtual U32 getFieldPrecision(U16 field) = 0;
    virtual bool getFieldRowVerType(U16 field) = 0;
    virtual S16 getFieldScale(U16 field) = 0;
    virtual U32 getFieldSelectivity(U16 field) = 0;
    virtual S16 getFieldSqlType(U16 field) = 0;
    virtual const BaseTypeInfo* getFieldTypeInfoRow(U16 field) = 0;
    virtual S16 getFieldUpdatable(U16 field) = 0;

    // The table's shared descriptor.
    virtual FlatSharedDesc* getFileClass() = 0;
    virtual FlatFileIndex* getIndex(U16 index);
    virtual U16 getIndexCount();
    // The table's size in pages; all bits set when unknown.
    virtual UtStatus getMaxPages(U32* pages);
    // The first record in the table's natural order when range is null,
    // else of the index range; *eof set when there is none.
    virtual UtStatus getNewFirstRecord(unsigned int* eof, FlatIndexRange* range) = 0;
    virtual UtStatus getNextRecord(unsigned int* eof) = 0;
    virtual U16 getNumFields() = 0;
    virtual const U8* getQualifier();
    virtual const U8* getOwner();
    // Positions on the record of handle; *rowStatus 0 when it exists, 3
    // when it does not.
    virtual UtStatus getRandomRecord(const void* handle, U16* rowStatus) = 0;
    // Copies the current record's handle into buffer.
    virtual UtStatus getRecordHandle(void* buffer) = 0;
    virtual U16 getRecordHandleSize() = 0;
    virtual FlatReferentialIntegrity* getReferentialIntegrity(U16 index) = 0;
    virtual U16 getReferentialIntegrityCount() = 0;
    virtual FlatFileIndex* getRowidIndex() = 0;
    virtual const U8* getTableName() = 0;
    // The driver's transaction bookkeeping for the changes file.
    virtual UtStatus getTransactionInfo(U8* buffer);
    virtual FlatTableStatistics getTableStatistics() = 0;
    // An index that every access to the table must use, or null.
    virtual FlatFileIndex* getUseIndex();
    virtual UtStatus insertRecord();  // HYC00
    // Whether reading may be interleaved with changes.
    virtual bool isIntermixedFetchingSafe();
    virtual bool isReadOnly() = 0;
    // Whether record handles change at commit and must be patched.
    virtual bool isRecordHandlePatchingNeeded();
    virtual UtStatus lockCurrentRecord();
    // The driver's lock of the current record; it fills lockHandle (the
    // table's lock-handle size) with what releasing the lock needs.
    virtual UtStatus lockRecord(void* lockHandle);
    // Opens the table; text is the parenthesized text that may follow the
    // table's name in a statement.
    virtual UtStatus openTable(const U8* qualifier, const U8* owner, const U8* table,
                               FlatResultSetGlobalInfo* query, const U8* text) = 0;
    // Sets info's DbaseJoinsAreNeeded when an index lock must be held
    // across a join.
    virtual UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo* info);
    virtual UtStatus patchRecordHandles();
    virtual UtStatus prepareForInsert();
    virtual UtStatus prepareForUpdate();
    virtual UtStatus releaseDbaseJoinLock();
    // Forgets the position.
    virtual UtStatus resetCursor();
    virtual UtStatus setTransactionInfo(const U8* info);
    // Rewrites a handle that a commit has moved; *changed tells whether it did.
    virtual UtStatus transformRecordHandle(void* handle, unsigned int* changed);
    virtual UtStatus unlockRecord(const void* handle);
    // Stores a value into the record being built or changed.
    virtual UtStatus updateField(U16 field, FlatDataValue* value);  // HYC00
    virtual UtStatus updateRecord();                                 // HYC00
    // Whether deletes collect the handles first and delete after.
    virtual bool useTwoPassDelete();
    // Whether changing field needs the rows collected first.
    virtual bool useTwoPassUpdate(unsigned int field);

protected:
    FlatConnection* OwnerCon;
};
