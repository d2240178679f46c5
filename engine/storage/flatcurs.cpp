/*
 * Supplies the answers a cursor gives where its driver overrides nothing. Operations that would
 * change a record fail, while the checking, locking, preparing and transaction steps around them
 * succeed without doing anything, so a caller can run the same sequence on every cursor.
 */
#include "flatcurs.h"

#include "basediag.h"

UtStatus FlatCursor::checkFieldValue(U16, FlatDataValue*) { return UTSUCCESS; }

// Reports every key as absent, so a unique check that relies on this default finds no duplicate.
UtStatus FlatCursor::checkKeyInIndex(const U8*, FlatFileIndex*, void*, unsigned int* exists) {
    *exists = 0;
    return UTSUCCESS;
}

// Succeeds with the count untouched; the record-by-record deletion it asks for then fails in
// deleteCurrentRecord unless that is overridden.
UtStatus FlatCursor::deleteAllRecords(U32*, unsigned int* notDone) {
    *notDone = 1;
    return UTSUCCESS;
}

UtStatus FlatCursor::deleteCurrentRecord() { return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED); }

UtStatus FlatCursor::deleteRecord() { return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED); }

// Agrees with the count of 0 from getIndexCount; override the two together.
FlatFileIndex* FlatCursor::getIndex(U16) { return nullptr; }

U16 FlatCursor::getIndexCount() { return 0; }

UtStatus FlatCursor::getMaxPages(U32* pages) {
    *pages = 0xFFFFFFFF;
    return UTSUCCESS;
}

const U8* FlatCursor::getQualifier() { return nullptr; }

const U8* FlatCursor::getOwner() { return nullptr; }

UtStatus FlatCursor::getTransactionInfo(U8*) { return UTSUCCESS; }

FlatFileIndex* FlatCursor::getUseIndex() { return nullptr; }

UtStatus FlatCursor::insertRecord() { return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED); }

bool FlatCursor::isIntermixedFetchingSafe() { return true; }

bool FlatCursor::isRecordHandlePatchingNeeded() { return false; }

UtStatus FlatCursor::lockCurrentRecord() { return UTSUCCESS; }

// Leaves the lock handle unfilled, yet FlatFileCursor::lockCurrentRecord still records the lock
// after this success.
UtStatus FlatCursor::lockRecord(void*) { return UTSUCCESS; }

UtStatus FlatCursor::optimizeDbaseJoins(FlatDbaseJoinInfo* info) {
    info->DbaseJoinsAreNeeded = false;
    return UTSUCCESS;
}

UtStatus FlatCursor::patchRecordHandles() { return UTSUCCESS; }

// Succeeds even on a read-only cursor, so the refusal comes later, from updateField or
// insertRecord.
UtStatus FlatCursor::prepareForInsert() { return UTSUCCESS; }

UtStatus FlatCursor::prepareForUpdate() { return UTSUCCESS; }

UtStatus FlatCursor::releaseDbaseJoinLock() { return UTSUCCESS; }

UtStatus FlatCursor::resetCursor() { return UTSUCCESS; }

UtStatus FlatCursor::setTransactionInfo(const U8*) { return UTSUCCESS; }

UtStatus FlatCursor::transformRecordHandle(void*, unsigned int* changed) {
    *changed = 0;
    return UTSUCCESS;
}

UtStatus FlatCursor::unlockRecord(const void*) { return UTSUCCESS; }

UtStatus FlatCursor::updateField(U16, FlatDataValue*) {
    return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
}

UtStatus FlatCursor::updateRecord() { return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED); }

bool FlatCursor::useTwoPassDelete() { return true; }

bool FlatCursor::useTwoPassUpdate(unsigned int) { return true; }
