// FlatFileCursor: a cursor of a format driver on one table file. Every file
// cursor on a table of a connection points at the table's one shared
// descriptor and answers the descriptive questions from it and its fields;
// it keeps the record locks through the descriptor's counted lock tree. The
// driver supplies the record access (reading, positioning, handles, the
// changes and the driver's own lockRecord).
//
// Attaching a descriptor (setFile) raises its usage count; the destructor
// detaches it under the connection's shared-list semaphore and hands it
// back to the connection, which keeps it as an idle open table or
// destroys it.
#pragma once

#include "flatcurs.h"

class FlatFileCursor : public FlatCursor {
public:
    explicit FlatFileCursor(FlatConnection* owner) : FlatCursor(owner) {}
    ~FlatFileCursor() override;

    // A non-null file gets one more user; replacing a file gives the old one
    // one user less.
    void setFile(FlatSharedDesc* file);
    FlatSharedDesc* getFile() const { return File; }
    FlatSharedField* getSharedField(U16 field) const;

    UtStatus addTableToList(UtArray* list) override;
    // A value that a field of its SQL type cannot hold fails with the
    // conversion's diagnostic; other types pass unchecked.
    UtStatus checkFieldValue(U16 field, FlatDataValue* value) override;
    // A file-based database compares the path the name makes with the
    // table's file; otherwise the names compare, without case when the
    // connection's table names are case-insensitive.
    int compareTableName(const U8* name) override;
    // The driver's deleteRecord, then the record's lock entry is forgotten.
    UtStatus deleteCurrentRecord() override;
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
    // Read only (0) on a connection opened read only.
    S16 getFieldUpdatable(U16 field) override;

    FlatSharedDesc* getFileClass() override { return File; }
    FlatFileIndex* getIndex(U16 index) override;
    U16 getIndexCount() override;
    U16 getNumFields() override;
    const U8* getQualifier() override;
    const U8* getOwner() override;
    U16 getRecordHandleSize() override;
    FlatReferentialIntegrity* getReferentialIntegrity(U16 index) override;
    U16 getReferentialIntegrityCount() override;
    FlatFileIndex* getRowidIndex() override;
    const U8* getTableName() override;
    FlatTableStatistics getTableStatistics() override;
    bool isReadOnly() override;
    // Takes the driver's lock (lockRecord) only for a record that this
    // table does not hold locked yet; otherwise counts one lock more.
    UtStatus lockCurrentRecord() override;
    UtStatus unlockRecord(const void* handle) override;

protected:
    // The buffer of the current record's handle and the driver's lock
    // handle behind it, at the table's handle sizes of the moment.
    UtStatus allocHandleBuffer();
    U8* getRecordHandleBuffer() const { return RecordHandle; }
    U8* getLockHandleBuffer() const { return LockHandle; }

private:
    FlatSharedDesc* File = nullptr;
    U8* RecordHandle = nullptr;
    U8* LockHandle = nullptr;
    // The handle sizes the buffer was made for.
    U16 RecordHandleSize = 0;
    U16 LockHandleSize = 0;
};
