/*
 * Keeps what all cursors on an open table share: its names, fields, indexes, links, statements,
 * changes file and record locks. The descriptive arrays own their objects and are searched by name
 * or position. Record locks live in a tree keyed by record handle, whose data is a use count
 * followed by the driver's lock handle. The tree is made by the first addLock, and the lock
 * methods pass entries through one scratch buffer, so each call overwrites what the previous one
 * left there. Handle sizes must therefore be settled before locks are held.
 */
#include "flatshar.h"

#include "bos.h"
#include "flatchan.h"
#include "flatconn.h"
#include "flatfcur.h"
#include "flatndx.h"
#include "flatopst.h"
#include "flatowned.h"
#include "flatsfld.h"
#include "flatstmt.h"
#include "utstr.h"
#include "uttree.h"

#include <cstring>
#include <new>

namespace {

const U8 ROWID_NAME[] = "ROWID";

}  // namespace

FlatSharedDesc::FlatSharedDesc(FlatConnection* connection)
    : OwnerCon(connection), Identifier(connection->allocSharedID()) {
    // An application without threads needs no table lock; makeLockTree makes the same choice for
    // the tree.
    if (!connection->getAppUsingThreads())
        TableLock.disable();
    ReferentialIntegrity.setDeleteContentsOnDestruct(true);
    Indexes.setDeleteContentsOnDestruct(true);
    Fields.setDeleteContentsOnDestruct(true);
}

FlatSharedDesc::FlatSharedDesc(FlatConnection* connection, FlatFileCursor* fileCursor)
    : FlatSharedDesc(connection) {
    connection->addSharedDesc(this);
    fileCursor->setFile(this);
}

FlatSharedDesc::~FlatSharedDesc() {
    delete Changes;
    delete RowidIndex;
    delete[] FileName;
    delete[] Qualifier;
    delete[] TableName;
    delete LockTree;
    // LockData points into this block and must not be freed on its own. The field, index and link
    // arrays delete their contents when the members are destroyed, after this body.
    delete[] LockRecordHandle;
}

UtStatus FlatSharedDesc::initializeGlobalInfo(FlatConnection* connection, bool intlSort) {
    GlobalInfo.setAnsiSql(false);
    GlobalInfo.setConnection(connection);
    GlobalInfo.setIntlSort(intlSort);
    return GlobalInfo.createStack();
}

UtStatus FlatSharedDesc::flushChanges() { return UTSUCCESS; }

UtStatus FlatSharedDesc::beginCommit() { return UTSUCCESS; }

UtStatus FlatSharedDesc::endCommit() { return UTSUCCESS; }

UtStatus FlatSharedDesc::releaseAllLocks() { return UTSUCCESS; }

void FlatSharedDesc::releaseRecordHandlePatchingInfo() {
    if (Changes)
        Changes->releaseRecordHandlePatchingInfo();
}

// Does nothing and succeeds, so where no driver version takes its place unlockRecord and unlockAll
// merely drop their entries.
UtStatus FlatSharedDesc::releaseRecordLock(const void*, const void*) { return UTSUCCESS; }

// --- Set-up -------------------------------------------------------------------

UtStatus FlatSharedDesc::setIdentifiers(const U8* tableFullPath) {
    char directory[BOS_MAX_PATH];
    char name[BOS_MAX_FILE_NAME];
    char extension[BOS_MAX_FILE_NAME];
    if (bosParseName(reinterpret_cast<const char*>(tableFullPath), directory, sizeof directory,
                     name, sizeof name, extension, sizeof extension) != UTSUCCESS)
        return UTFAILURE;
    if (setFileName(tableFullPath) != UTSUCCESS ||
        setTableName(reinterpret_cast<const U8*>(name)) != UTSUCCESS)
        return UTFAILURE;
    return setQualifier(reinterpret_cast<const U8*>(directory));
}

// The tree and the scratch buffer are laid out by this size, so it changes only while no lock is
// recorded. With entries present the call keeps the old size and reports nothing.
void FlatSharedDesc::setRecordHandleSize(U16 size) {
    if (size != RecordHandleSize && releaseLockTreeForResize())
        RecordHandleSize = size;
}

void FlatSharedDesc::setLockHandleSize(U16 size) {
    if (size != LockHandleSize && releaseLockTreeForResize())
        LockHandleSize = size;
}

UtStatus FlatSharedDesc::setQualifier(const U8* qualifier) {
    if (flatReplaceOwnedString(&Qualifier, qualifier) != UTSUCCESS)
        return UTFAILURE;
    if (Qualifier) {
        const std::size_t length = std::strlen(reinterpret_cast<const char*>(Qualifier));
        // One trailing slash is dropped, so "/data/db/" becomes "/data/db". The length test keeps
        // the root "/" whole and also covers an empty string.
        if (length > 1 && Qualifier[length - 1] == '/')
            Qualifier[length - 1] = '\0';
    }
    return UTSUCCESS;
}

UtStatus FlatSharedDesc::setTableName(const U8* name) {
    return flatReplaceOwnedString(&TableName, name);
}

UtStatus FlatSharedDesc::setFileName(const U8* name) {
    return flatReplaceOwnedString(&FileName, name);
}

namespace {

// Adds an object the array owns from then on: a failed add destroys it.
UtStatus addOwned(UtArray* array, UtObject* object) {
    if (array->add(object) == UTSUCCESS)
        return UTSUCCESS;
    // Deleting the refused object here means that the add methods take ownership whatever they
    // return.
    delete object;
    return UTFAILURE;
}

}  // namespace

UtStatus FlatSharedDesc::addField(FlatSharedField* field) { return addOwned(&Fields, field); }

UtStatus FlatSharedDesc::addIndex(FlatFileIndex* index) { return addOwned(&Indexes, index); }

UtStatus FlatSharedDesc::deleteIndex(U16 index) { return Indexes.deleteAtIndex(index); }

UtStatus FlatSharedDesc::addReferentialIntegrity(FlatReferentialIntegrity* rule) {
    return addOwned(&ReferentialIntegrity, rule);
}

// --- Lookup ---------------------------------------------------------------------

U16 FlatSharedDesc::findField(const U8* name) const {
    // The connection decides whether stored names are matched by case. The first match wins, and
    // fields without a name are skipped.
    const bool ignoreCase = OwnerCon->isCaseInsensitiveFieldNames();
    for (U16 i = 0; i < getNumFields(); ++i) {
        const U8* fieldName = getSharedField(i)->getFieldName();
        if (fieldName && (ignoreCase ? strEqualCi(fieldName, name) : strEqual(fieldName, name)))
            return i;
    }
    // Tried only after the stored fields, so a real column called ROWID hides the pseudo-column.
    // This name matches in either case, whatever the connection's setting.
    if (OwnerCon->canHaveRowID() && strEqualCi(name, ROWID_NAME))
        return ROWID_FIELD_NUM;
    return FLAT_NO_FIELD;
}

FlatSharedField* FlatSharedDesc::getSharedField(U16 field) const {
    return static_cast<FlatSharedField*>(Fields.at(field));
}

FlatFileIndex* FlatSharedDesc::getIndex(U16 index) const {
    return static_cast<FlatFileIndex*>(Indexes.at(index));
}

FlatReferentialIntegrity* FlatSharedDesc::getReferentialIntegrity(U16 index) const {
    return static_cast<FlatReferentialIntegrity*>(ReferentialIntegrity.at(index));
}

FlatParseTable* FlatSharedDesc::getParseTable() const { return OwnerCon->getParseTable(); }

// --- Use --------------------------------------------------------------------------

UtStatus FlatSharedDesc::addToTableList(UtArray* list) {
    // Keeps the list in ascending identifier order without duplicates. Adding 7 to 2, 5, 9 stops
    // at 9 and inserts at position 2; adding 5 finds it present and changes nothing.
    U32 position = 0;
    while (position < list->getCount()) {
        const U32 other = static_cast<FlatSharedDesc*>((*list)[position])->getIdentifier();
        if (other == Identifier)
            return UTSUCCESS;
        if (other > Identifier)
            break;
        ++position;
    }
    return list->addAtIndex(position, this);
}

UtStatus FlatSharedDesc::associateStatementToTable(FlatStatement* statement) {
    return StatementList.add(statement);
}

void FlatSharedDesc::unassociateStatementFromTable(FlatStatement* statement) {
    const UtObject* entry = statement;
    // Runs from the end because a removal shifts the later entries down. All entries for the
    // statement go, not just one.
    for (U32 i = StatementList.getCount(); i-- > 0;)
        if (StatementList[i] == entry)
            StatementList.removeAtIndex(i);
}

// --- Record locks -----------------------------------------------------------------

UtStatus FlatSharedDesc::makeLockTree() {
    // The data part is the 4-byte use count followed by the lock handle. With an 8-byte record
    // handle and a 6-byte lock handle the buffer takes 18 bytes: the key at 0, the count at 8 and
    // the lock handle at 12.
    const U32 dataLength = 4 + U32(LockHandleSize);
    LockRecordHandle = new (std::nothrow) U8[RecordHandleSize + dataLength];
    if (!LockRecordHandle)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    LockData = LockRecordHandle + RecordHandleSize;
    LockTree = new UtTree(RecordHandleSize, dataLength, false);
    if (!LockTree) {
        delete[] LockRecordHandle;
        LockRecordHandle = LockData = nullptr;
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    if (!OwnerCon->getAppUsingThreads())
        LockTree->disableLocks();
    return UTSUCCESS;
}

// True means that nothing laid out for the old sizes remains, and the next addLock builds tree and
// buffer anew. False means that locks are recorded and everything stays as it was.
bool FlatSharedDesc::releaseLockTreeForResize() {
    if (!LockTree)
        return true;
    if (LockTree->getCount() != 0)
        return false;
    delete LockTree;
    LockTree = nullptr;
    delete[] LockRecordHandle;
    LockRecordHandle = LockData = nullptr;
    return true;
}

U32 FlatSharedDesc::scratchCount() const {
    U32 count;
    // Copied bytewise because the count follows the record handle directly: a 6-byte handle puts
    // it at offset 6, which is not aligned for a U32.
    std::memcpy(&count, LockData, sizeof count);
    return count;
}

void FlatSharedDesc::setScratchCount(U32 count) { std::memcpy(LockData, &count, sizeof count); }

// Records a lock with a use count of 1. For a record already locked, incrementLockCount is the
// call that raises the count.
UtStatus FlatSharedDesc::addLock(const void* recordHandle, const void* lockHandle) {
    if (!LockTree && makeLockTree() != UTSUCCESS)
        return UTFAILURE;
    setScratchCount(1);
    if (LockHandleSize)
        std::memcpy(LockData + 4, lockHandle, LockHandleSize);
    return LockTree->add(recordHandle, LockData);
}

UtStatus FlatSharedDesc::incrementLockCount(const void* recordHandle, bool* found) {
    *found = LockTree && LockTree->getData(recordHandle, LockData);
    if (!*found)
        return UTSUCCESS;
    // getData has just filled the scratch buffer with the whole entry, so only the count changes
    // and the lock handle is written back as it was.
    setScratchCount(scratchCount() + 1);
    return LockTree->changeData(recordHandle, LockData);
}

// Succeeds also for a record without an entry; only *found tells whether lockHandle was filled.
// With a lock handle size of 0 it is never written.
UtStatus FlatSharedDesc::getLockHandle(const void* recordHandle, void* lockHandle, bool* found) {
    *found = LockTree && LockTree->getData(recordHandle, LockData);
    if (*found && LockHandleSize)
        std::memcpy(lockHandle, LockData + 4, LockHandleSize);
    return UTSUCCESS;
}

UtStatus FlatSharedDesc::changeLockHandle(const void* recordHandle, const void* lockHandle) {
    if (!LockTree || !LockTree->getData(recordHandle, LockData))
        return UTSUCCESS;
    // Only the bytes after the count are replaced, so the uses counted so far are kept.
    if (LockHandleSize)
        std::memcpy(LockData + 4, lockHandle, LockHandleSize);
    return LockTree->changeData(recordHandle, LockData);
}

UtStatus FlatSharedDesc::changeLockTreeKey(const void* oldRecordHandle,
                                           const void* newRecordHandle) {
    if (!LockTree || !LockTree->doesExist(oldRecordHandle))
        return UTSUCCESS;
    return LockTree->changeKey(oldRecordHandle, newRecordHandle);
}

// Drops the entry whatever its count and without calling releaseRecordLock, unlike unlockRecord.
UtStatus FlatSharedDesc::removeLock(const void* recordHandle) {
    if (!LockTree || !LockTree->doesExist(recordHandle))
        return UTSUCCESS;
    return LockTree->deleteKey(recordHandle);
}

UtStatus FlatSharedDesc::unlockRecord(const void* recordHandle) {
    if (!LockTree || !LockTree->getData(recordHandle, LockData))
        return UTSUCCESS;
    // With a count of 3 this call stores 2 and the lock stays; only the call that finds 1 goes on
    // to release it.
    const U32 count = scratchCount();
    if (count > 1) {
        setScratchCount(count - 1);
        return LockTree->changeData(recordHandle, LockData);
    }
    // The release comes before the delete, so a failed release leaves the entry in place and the
    // lock can be released again later.
    if (releaseRecordLock(recordHandle, LockData + 4) != UTSUCCESS)
        return UTFAILURE;
    return LockTree->deleteKey(recordHandle);
}

UtStatus FlatSharedDesc::unlockAll() {
    if (!LockTree || LockTree->getCount() == 0)
        return UTSUCCESS;
    if (CanUnlockAll) {
        // One driver call frees every lock, whatever the use counts, and the tree is emptied only
        // once that has succeeded.
        if (releaseAllLocks() != UTSUCCESS)
            return UTFAILURE;
        LockTree->reset();
        return UTSUCCESS;
    }
    // Each entry goes as soon as its lock is released, so that a failure
    // leaves exactly the locks still held.
    UtTreeIterator walk;
    walk.initialize(LockTree);
    // The scratch buffer receives both parts of each entry, the key in front and the data behind
    // it. Use counts are ignored, and entries are deleted through the iterator because the walk is
    // still under way.
    while (walk.getNext(LockRecordHandle, LockData)) {
        if (releaseRecordLock(LockRecordHandle, LockData + 4) != UTSUCCESS ||
            walk.deleteCurrent() != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

U32 FlatSharedDesc::getLockCount() const { return LockTree ? LockTree->getCount() : 0; }

FlatChangesFile* FlatSharedDesc::getChangesFile() {
    // Created at the first request and kept until the descriptor is destroyed.
    if (!Changes)
        Changes = new FlatChangesFile(this);
    if (!Changes) {
        baseFailStatus(BASE_STATE_NO_MEMORY);
        return nullptr;
    }
    // Runs on each request, not just the first. After a failure the caller gets null but the
    // object stays, so a later request tries again with the same one.
    if (Changes->initializeChanges() != UTSUCCESS)
        return nullptr;
    return Changes;
}
