#include "flatfcur.h"

#include "basediag.h"
#include "basetypeinfo.h"
#include "bos.h"
#include "flatconn.h"
#include "flatdatavalue.h"
#include "flatsfld.h"
#include "flatshar.h"
#include "utstr.h"

#include <new>
#include <sqlext.h>

// The table goes back to the connection, which keeps it idle or closes
// it. Detaching must happen even when the lock is refused: the table
// would count a cursor that is gone.
FlatFileCursor::~FlatFileCursor() {
    FlatConnection* connection = getFlatOwnerCon();
    const bool entered = connection->enterSharedListSemaphore() == UTSUCCESS;
    FlatSharedDesc* file = File;
    setFile(nullptr);
    if (file && entered)
        connection->removeSharedDesc(file, false, true);
    if (entered)
        connection->exitSharedListSemaphore();
    delete[] RecordHandle;
}

void FlatFileCursor::setFile(FlatSharedDesc* file) {
    if (File)
        File->adjustUsageCount(-1);
    File = file;
    if (File)
        File->adjustUsageCount(1);
}

FlatSharedField* FlatFileCursor::getSharedField(U16 field) const {
    return File->getSharedField(field);
}

UtStatus FlatFileCursor::allocHandleBuffer() {
    const U16 recordSize = File->getRecordHandleSize();
    const U16 lockSize = File->getLockHandleSize();
    if (RecordHandle && recordSize == RecordHandleSize && lockSize == LockHandleSize)
        return UTSUCCESS;
    U8* buffer = new (std::nothrow) U8[std::size_t(recordSize) + lockSize]();
    if (!buffer)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    delete[] RecordHandle;
    RecordHandle = buffer;
    LockHandle = RecordHandle + recordSize;
    RecordHandleSize = recordSize;
    LockHandleSize = lockSize;
    return UTSUCCESS;
}

UtStatus FlatFileCursor::addTableToList(UtArray* list) { return File->addToTableList(list); }

namespace {

// The internal type that must hold a value stored into a field of sqlType;
// INTERNAL_TYPE_RAW when values of the type are not checked.
InternalType checkedType(S16 sqlType, bool isUnsigned) {
    switch (sqlType) {
    case SQL_INTEGER:
        return isUnsigned ? INTERNAL_TYPE_U32 : INTERNAL_TYPE_S32;
    case SQL_SMALLINT:
        return isUnsigned ? INTERNAL_TYPE_U16 : INTERNAL_TYPE_S16;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BIGINT:
        return INTERNAL_TYPE_BCD;
    case SQL_TYPE_DATE:
        return INTERNAL_TYPE_DATE;
    case SQL_TYPE_TIME:
        return INTERNAL_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
        return INTERNAL_TYPE_TIMESTAMP;
    default:
        return INTERNAL_TYPE_RAW;
    }
}

}  // namespace

UtStatus FlatFileCursor::checkFieldValue(U16 field, FlatDataValue* value) {
    if (value->isValueNull())
        return UTSUCCESS;
    const FlatSharedField* shared = getSharedField(field);
    const InternalType target =
        checkedType(shared->getSqlType(), (shared->getAttributes() & FLAT_ATTR_UNSIGNED) != 0);
    if (target == INTERNAL_TYPE_RAW)
        return UTSUCCESS;
    // Large enough for a timestamp and for a packed decimal of the largest
    // precision a column can declare.
    alignas(8) U8 scratch[80];
    const S16 precision = S16(shared->getPrecision());
    const S16 scale = shared->getScale();
    if (target == INTERNAL_TYPE_DATE || target == INTERNAL_TYPE_TIME ||
        target == INTERNAL_TYPE_TIMESTAMP)
        return value->convertDateTime(target, scratch, sizeof scratch, precision, scale, nullptr);
    return value->convertData(target, scratch, sizeof scratch, precision, scale, nullptr);
}

int FlatFileCursor::compareTableName(const U8* name) {
    if (!OwnerCon->isDatabaseFileBased()) {
        const U8* own = File->getTableName();
        return OwnerCon->areTableNamesCaseInsensitive() ? strCompareCi(name, own)
                                                        : strCompare(name, own);
    }
    // The name is a file in the table's own directory, found whatever the
    // case of its name as a FROM list's name is, so that a qualifier in any
    // case names the table it opened.
    // The name takes the extension of the table's own file, which may be
    // any of the driver's.
    char directory[BOS_MAX_PATH];
    char base[BOS_MAX_PATH];
    char extension[BOS_MAX_PATH];
    char written[BOS_MAX_PATH];
    char path[BOS_MAX_PATH];
    if (bosParseName(reinterpret_cast<const char*>(File->getFileName()), directory, sizeof directory,
                     base, sizeof base, extension, sizeof extension) != UTSUCCESS ||
        bospath(reinterpret_cast<const char*>(getQualifier()), reinterpret_cast<const char*>(name),
                extension, written, sizeof written) != UTSUCCESS) {
        // A name too long for a path names no table file.
        UtErrorKeeper::clearLastError();
        return 1;
    }
    if (bosFindPathIgnoringCase(written, path, sizeof path) != UTSUCCESS) {
        UtErrorKeeper::clearLastError();
        return 1;
    }
    return strCompare(reinterpret_cast<const U8*>(path), File->getFileName());
}

UtStatus FlatFileCursor::deleteCurrentRecord() {
    if (allocHandleBuffer() != UTSUCCESS || getRecordHandle(RecordHandle) != UTSUCCESS ||
        deleteRecord() != UTSUCCESS)
        return UTFAILURE;
    return File->removeLock(RecordHandle);
}

U16 FlatFileCursor::findField(const U8* name) { return File->findField(name); }

U16 FlatFileCursor::getFieldAttributes(U16 field) { return getSharedField(field)->getAttributes(); }

FlatDataValue* FlatFileCursor::getFieldDefaultValue(U16 field) {
    return getSharedField(field)->getDefaultValue();
}

const U8* FlatFileCursor::getFieldName(U16 field) { return getSharedField(field)->getFieldName(); }

const U8* FlatFileCursor::getFieldNativeTypeName(U16 field) {
    return getSharedField(field)->getNativeTypeName();
}

S16 FlatFileCursor::getFieldNullable(U16 field) { return getSharedField(field)->getNullable(); }

U32 FlatFileCursor::getFieldPrecision(U16 field) { return getSharedField(field)->getPrecision(); }

bool FlatFileCursor::getFieldRowVerType(U16 field) {
    return getSharedField(field)->isRowVerType();
}

S16 FlatFileCursor::getFieldScale(U16 field) { return getSharedField(field)->getScale(); }

U32 FlatFileCursor::getFieldSelectivity(U16 field) {
    return getSharedField(field)->getSelectivity();
}

S16 FlatFileCursor::getFieldSqlType(U16 field) { return getSharedField(field)->getSqlType(); }

const BaseTypeInfo* FlatFileCursor::getFieldTypeInfoRow(U16 field) {
    return getSharedField(field)->getTypeInfoRow();
}

S16 FlatFileCursor::getFieldUpdatable(U16 field) {
    if (OwnerCon->isOpenReadOnly())
        return SQL_ATTR_READONLY;
    return getSharedField(field)->getUpdatable();
}

FlatFileIndex* FlatFileCursor::getIndex(U16 index) { return File->getIndex(index); }

U16 FlatFileCursor::getIndexCount() { return File->getIndexCount(); }

U16 FlatFileCursor::getNumFields() { return File->getNumFields(); }

const U8* FlatFileCursor::getQualifier() { return File->getQualifier(); }

const U8* FlatFileCursor::getOwner() { return File->getOwner(); }

U16 FlatFileCursor::getRecordHandleSize() { return File->getRecordHandleSize(); }

FlatReferentialIntegrity* FlatFileCursor::getReferentialIntegrity(U16 index) {
    return File->getReferentialIntegrity(index);
}

U16 FlatFileCursor::getReferentialIntegrityCount() {
    return File->getReferentialIntegrityCount();
}

FlatFileIndex* FlatFileCursor::getRowidIndex() { return File->getRowidIndex(); }

const U8* FlatFileCursor::getTableName() { return File->getTableName(); }

FlatTableStatistics FlatFileCursor::getTableStatistics() { return File->getStatistics(); }

bool FlatFileCursor::isReadOnly() { return File->isReadOnly(); }

UtStatus FlatFileCursor::lockCurrentRecord() {
    if (allocHandleBuffer() != UTSUCCESS || getRecordHandle(RecordHandle) != UTSUCCESS)
        return UTFAILURE;
    bool found = false;
    if (File->incrementLockCount(RecordHandle, &found) != UTSUCCESS)
        return UTFAILURE;
    if (found)
        return UTSUCCESS;
    if (lockRecord(LockHandle) != UTSUCCESS)
        return UTFAILURE;
    if (File->addLock(RecordHandle, LockHandle) == UTSUCCESS)
        return UTSUCCESS;
    // A lock the tree does not know would never be released.
    File->releaseRecordLock(RecordHandle, LockHandle);
    return UTFAILURE;
}

UtStatus FlatFileCursor::unlockRecord(const void* handle) { return File->unlockRecord(handle); }
