/*
 * Shows a table as the open transaction sees it, by laying the pending records of its changes file
 * over a child cursor that reads the table itself. For the current record, CurrentRecordChanged
 * and FieldOffsets decide whether a field comes from the changes, from a default or from the
 * table. A scan without a range gives the inserted records first and then the child's; an index
 * range merges two streams in key order. A change is begun by a prepare call, filled field by
 * field and ended by a footer, or dropped by abortRecordModification; the table itself is written
 * at commit.
 */
#include "flatxact.h"

#include "basediag.h"
#include "flatchan.h"
#include "flatcomn.h"
#include "flatconn.h"
#include "flatdatavalue.h"
#include "flatfcur.h"
#include "flatndx.h"
#include "flatrang.h"
#include "flatshar.h"
#include "flattacc.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <new>

// Takes ownership of child: the destructor deletes it unless detonateXactCursor has handed it
// back.
FlatXactCursor::FlatXactCursor(FlatFileCursor* child)
    : FlatCursor(child->getFlatOwnerCon()), ChildCursor(child) {}

FlatXactCursor::~FlatXactCursor() {
    delete AuxCursor;
    delete ChildCursor;
}

// Needs a child whose table is already open, because the handle size and the number of fields come
// from it. openTable calls this after opening the child.
UtStatus FlatXactCursor::initialize() {
    Changes = ChildCursor->getFile()->getChangesFile();
    if (!Changes)
        return UTFAILURE;
    HandleSize = Changes->getRecordHandleSize();
    try {
        FieldOffsets.assign(ChildCursor->getNumFields(), FLAT_CHANGES_NONE);
        RecordHandle.assign(HandleSize, 0);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    // Scans skip inserted records whose first change lies at or past this offset, so a statement
    // does not meet the records it inserts itself while it runs.
    ChangesOffsetLimit = Changes->getWriteOffset();
    TreeCursorExhausted = true;
    return UTSUCCESS;
}

// Hands the child back to the caller, who then owns it. Almost every other method uses ChildCursor
// without a check, so afterwards this cursor is fit only for deletion.
FlatFileCursor* FlatXactCursor::detonateXactCursor() {
    FlatFileCursor* child = ChildCursor;
    ChildCursor = nullptr;
    return child;
}

UtStatus FlatXactCursor::openTable(const U8* qualifier, const U8* owner, const U8* table,
                                   FlatResultSetGlobalInfo* query, const U8* text) {
    if (ChildCursor->openTable(qualifier, owner, table, query, text) != UTSUCCESS)
        return UTFAILURE;
    return initialize();
}

bool FlatXactCursor::isInserted() const { return Changes->isInsertedRecord(RecordHandle.data()); }

// --- Reading ---------------------------------------------------------------------------

UtStatus FlatXactCursor::resetCursor() {
    // Moving the limit to the present end of the file lets the next scan see what was inserted
    // since the last one.
    ChangesOffsetLimit = Changes->getWriteOffset();
    CurrentRecordChanged = false;
    return ChildCursor->resetCursor();
}

// Brings FieldOffsets up to date for RecordHandle. A record without changes still gets its offsets
// filled, so that getFieldData finds no leftovers of the record before it.
UtStatus FlatXactCursor::loadChanges(bool* deleted) {
    U32 first = 0;
    if (!Changes->findFirstChange(RecordHandle.data(), &first)) {
        *deleted = false;
        std::fill(FieldOffsets.begin(), FieldOffsets.end(), isInserted() ? FLAT_CHANGES_UNSET : FLAT_CHANGES_NONE);
        return UTSUCCESS;
    }
    return Changes->getRecordFromChanges(FieldOffsets.data(), first, isInserted(), deleted);
}

// Walks the map of changed records for those inserted in the transaction. The walk writes every
// handle it meets into RecordHandle, including those it skips, so RecordHandle is meaningful to
// the caller only when *found is true.
UtStatus FlatXactCursor::fetchNextInsertedRecord(bool first, bool* found) {
    *found = false;
    if (first)
        TreeCursor.initialize(Changes->getRecordMap());
    U32 offset = 0;
    while (first ? TreeCursor.getFirst(RecordHandle.data(), &offset)
                 : TreeCursor.getNext(RecordHandle.data(), &offset)) {
        first = false;
        // Changed table records are left to the child's scan. The offset tested is that of the
        // first change: with a limit of 200, a record inserted at 120 and updated at 300 is given
        // with its update, while one inserted at 240 is skipped.
        if (!isInserted() || offset >= ChangesOffsetLimit)
            continue;
        bool deleted = false;
        if (Changes->getRecordFromChanges(FieldOffsets.data(), offset, true, &deleted) != UTSUCCESS)
            return UTFAILURE;
        if (deleted)
            continue;
        *found = true;
        return UTSUCCESS;
    }
    TreeCursorExhausted = true;
    return UTSUCCESS;
}

UtStatus FlatXactCursor::takeChildHandle() {
    // The driver's handle is shorter than the buffer. Without the zeros, the last byte could keep
    // FLAT_INSERTED_RID from an inserted record, and the handle would neither match the map nor
    // count as a table record's.
    std::fill(RecordHandle.begin(), RecordHandle.end(), 0);
    return ChildCursor->getRecordHandle(RecordHandle.data());
}

// Gives the child's next record that the transaction has not deleted, with its changes loaded if
// it has any. Deleted ones are passed over by going round the loop again.
UtStatus FlatXactCursor::fetchNextChildRecord(bool first, unsigned int* eof) {
    for (;;) {
        const UtStatus fetched =
            first ? ChildCursor->getNewFirstRecord(eof, CurrentRange) : ChildCursor->getNextRecord(eof);
        first = false;
        if (fetched != UTSUCCESS)
            return UTFAILURE;
        CurrentRecordChanged = false;
        // With no changes at all the lookup is spared. RecordHandle is then not refreshed, which
        // is why the methods that need it call takeChildHandle while CurrentRecordChanged is
        // false.
        if (*eof || Changes->getNumRecs() == 0)
            return UTSUCCESS;
        U32 offset = 0;
        if (takeChildHandle() != UTSUCCESS)
            return UTFAILURE;
        if (!Changes->findFirstChange(RecordHandle.data(), &offset))
            return UTSUCCESS;
        bool deleted = false;
        if (Changes->getRecordFromChanges(FieldOffsets.data(), offset, false, &deleted) != UTSUCCESS)
            return UTFAILURE;
        if (!deleted) {
            CurrentRecordChanged = true;
            return UTSUCCESS;
        }
    }
}

// Makes a changed record current for the ordered scan. An inserted record lives wholly in the
// changes file; any other also needs its table record, for the fields that were not changed. A
// table record that cannot be fetched with status 0 is reported as deleted.
UtStatus FlatXactCursor::standOnChangedRecord(const std::vector<U8>& handle, bool* deleted) {
    std::memcpy(RecordHandle.data(), handle.data(), HandleSize);
    if (loadChanges(deleted) != UTSUCCESS || *deleted || isInserted())
        return UTSUCCESS;
    U16 status = 0;
    // AuxCursor does the random read, because moving ChildCursor would lose its place in the
    // range.
    if (AuxCursor->getRandomRecord(handle.data(), &status) != UTSUCCESS)
        return UTFAILURE;
    *deleted = status != 0;
    return UTSUCCESS;
}

// Builds the sorted list of changed records whose present key lies in the range. Keys are computed
// from the transaction's values, so a record updated from key 5 to key 50 is found by a range over
// 40 to 60 and not by one over 1 to 10.
UtStatus FlatXactCursor::collectOrderedRecords(FlatFileIndex* index) {
    Ordered.clear();
    NextOrdered = 0;
    // Made at the first ordered scan and kept for later ones; the destructor deletes it.
    if (!AuxCursor && getFlatOwnerCon()->prepareToCommit(ChildCursor->getFile(), &AuxCursor) != UTSUCCESS)
        return UTFAILURE;
    const U16 keyLength = index->getTotalKeyLength();
    UseAuxCursor = true;
    UtTreeIterator walk;
    walk.initialize(Changes->getRecordMap());
    std::vector<U8> handle(HandleSize);
    U32 first = 0;
    try {
        ChildKey.resize(keyLength);
        for (bool more = walk.getFirst(handle.data(), &first); more; more = walk.getNext(handle.data(), &first)) {
            if (Changes->isInsertedRecord(handle.data()) && first >= ChangesOffsetLimit)
                continue;
            bool deleted = false;
            // Must be set before computeKey, whose calls to getFieldData would otherwise read the
            // child's current record and ignore the changes.
            CurrentRecordChanged = true;
            if (standOnChangedRecord(handle, &deleted) != UTSUCCESS)
                return UTFAILURE;
            if (deleted)
                continue;
            OrderedRecord record{std::vector<U8>(keyLength), handle};
            unsigned int keepScanning = 0;
            if (computeKey(index, record.Key.data()) != UTSUCCESS)
                return UTFAILURE;
            // checkKeySatisfiesBounds takes no key, so the candidate is put into the range's own
            // key buffer for it to test.
            std::memcpy(CurrentRange->getNativeKey(), record.Key.data(), keyLength);
            if (CurrentRange->checkKeySatisfiesBounds(&keepScanning))
                Ordered.push_back(std::move(record));
        }
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    // Records with equal keys keep the order in which the map walk met them.
    std::stable_sort(Ordered.begin(), Ordered.end(), [index](const OrderedRecord& a, const OrderedRecord& b) {
        return fileIndexCompare(index, a.Key.data(), b.Key.data()) < 0;
    });
    return UTSUCCESS;
}

// The child's next record of the range that has no changes: a changed
// one is met among the ordered records, at its key of the transaction.
UtStatus FlatXactCursor::fetchNextOrderedChild(bool first) {
    for (;;) {
        unsigned int eof = 0;
        if ((first ? ChildCursor->getNewFirstRecord(&eof, CurrentRange) : ChildCursor->getNextRecord(&eof)) !=
            UTSUCCESS)
            return UTFAILURE;
        first = false;
        ChildExhausted = eof != 0;
        if (ChildExhausted)
            return UTSUCCESS;
        U32 offset = 0;
        if (takeChildHandle() != UTSUCCESS)
            return UTFAILURE;
        // Changed records are dropped here whether updated or deleted: collectOrderedRecords has
        // already taken those that still belong to the range, and giving them here too would
        // return them twice.
        if (Changes->findFirstChange(RecordHandle.data(), &offset))
            continue;
        auto* index = static_cast<FlatFileIndex*>(CurrentRange->getFileIndex());
        return index->computeIndexKey(ChildCursor, ChildKey.data());
    }
}

// Picks the smaller head of the two streams, and ends when both are empty. It moves neither
// stream; getNextRecord does that.
UtStatus FlatXactCursor::orderCursorRecords(unsigned int* eof) {
    const bool changedLeft = NextOrdered < Ordered.size();
    *eof = ChildExhausted && !changedLeft;
    if (*eof)
        return UTSUCCESS;
    auto* index = static_cast<FlatFileIndex*>(CurrentRange->getFileIndex());
    // On equal keys the child goes first. With child keys 20 and 40 and ordered keys 10 and 40,
    // the result is 10, 20, the child's 40, then the changed 40.
    UseAuxCursor = ChildExhausted ||
                   (changedLeft && fileIndexCompare(index, ChildKey.data(), Ordered[NextOrdered].Key.data()) > 0);
    if (!UseAuxCursor) {
        CurrentRecordChanged = false;
        return UTSUCCESS;
    }
    bool deleted = false;
    CurrentRecordChanged = true;
    // Loads the record again, since FieldOffsets and AuxCursor were left on whichever record was
    // handled last.
    return standOnChangedRecord(Ordered[NextOrdered].Handle, &deleted);
}

// Starts one of three scans: a merge when there is a range and the table has changes, the inserted
// records followed by the child when there are changes but no range, or the child alone. All state
// of the previous scan is cleared first, because getNextRecord chooses its path by it.
UtStatus FlatXactCursor::getNewFirstRecord(unsigned int* eof, FlatIndexRange* range) {
    CurrentRecordChanged = false;
    FirstFetchDeferred = false;
    TreeCursorExhausted = true;
    UseAuxCursor = false;
    Merging = false;
    CurrentRange = range;
    if (range && Changes->getNumRecs() > 0) {
        // The merge works on index keys, so a ROWID range is refused once the table has changes;
        // without changes it goes to the child.
        if (range->isRowIdRange()) {
            addOdbcError(BASE_STATE_NOT_IMPLEMENTED, FLATMSG_FEATURE_NOT_YET,
                         "a ROWID range over a table changed in the transaction");
            return UTFAILURE;
        }
        Merging = true;
        if (collectOrderedRecords(static_cast<FlatFileIndex*>(range->getFileIndex())) != UTSUCCESS ||
            fetchNextOrderedChild(true) != UTSUCCESS)
            return UTFAILURE;
        return orderCursorRecords(eof);
    }
    if (!range && Changes->getNumRecs() > 0) {
        TreeCursorExhausted = false;
        bool found = false;
        if (fetchNextInsertedRecord(true, &found) != UTSUCCESS)
            return UTFAILURE;
        if (found) {
            CurrentRecordChanged = true;
            // The child has not been started yet. getNextRecord must ask it for its first record,
            // not its next, once the inserted records run out.
            FirstFetchDeferred = true;
            *eof = 0;
            return UTSUCCESS;
        }
    }
    return fetchNextChildRecord(true, eof);
}

UtStatus FlatXactCursor::getNextRecord(unsigned int* eof) {
    if (Merging) {
        // Only the stream that gave the last record moves on; the head of the other has not been
        // returned yet.
        if (UseAuxCursor)
            ++NextOrdered;
        else if (fetchNextOrderedChild(false) != UTSUCCESS)
            return UTFAILURE;
        return orderCursorRecords(eof);
    }
    if (!TreeCursorExhausted) {
        bool found = false;
        if (fetchNextInsertedRecord(false, &found) != UTSUCCESS)
            return UTFAILURE;
        if (found) {
            CurrentRecordChanged = true;
            *eof = 0;
            return UTSUCCESS;
        }
    }
    // True just once after a scan that began with inserted records; the flag is cleared so that
    // later calls go on from the child's position.
    const bool first = FirstFetchDeferred;
    FirstFetchDeferred = false;
    return fetchNextChildRecord(first, eof);
}

// For a changed record, the value comes from the offset of its last saved change, from the table
// when the offset is FLAT_CHANGES_NONE, or from the field's default, else NULL, when it is
// FLAT_CHANGES_UNSET.
UtStatus FlatXactCursor::getFieldData(U16 field, FlatDataValue* value) {
    if (!CurrentRecordChanged)
        return ChildCursor->getFieldData(field, value);
    if (field == ROWID_FIELD_NUM && isInserted()) {
        U32 number = 0;
        // The first four handle bytes hold the insert counter, lowest byte first: 07 00 00 00
        // gives 7 and so the ROWID 5000000007.
        for (int i = 3; i >= 0; --i)
            number = (number << 8) | RecordHandle[i];
        RowId = F64(number) + FLAT_INSERTED_ROWID_BASE;
        // The value points at the member RowId and owns no copy, so the next ROWID read for an
        // inserted record overwrites it.
        value->setValueBuffer(&RowId, false);
        value->setValueLength(sizeof RowId);
        value->setFormat(INTERNAL_TYPE_F64);
        value->setBytesRemaining(0);
        return UTSUCCESS;
    }
    // The size test also keeps field numbers beyond the table's own fields from indexing
    // FieldOffsets.
    if (field >= FieldOffsets.size() || FieldOffsets[field] == FLAT_CHANGES_NONE)
        return valueCursor()->getFieldData(field, value);
    if (FieldOffsets[field] != FLAT_CHANGES_UNSET)
        return Changes->getChangesFieldData(FieldOffsets[field], value);
    value->setBytesRemaining(0);
    if (const FlatDataValue* given = ChildCursor->getFieldDefaultValue(field)) {
        value->setValueBuffer(given->getValueBuffer(), false);
        value->setValueLength(given->getValueLength());
        value->setFormat(given->getFormat());
        if (given->isValueNull())
            value->nullifyValue();
        return UTSUCCESS;
    }
    value->setValueBuffer(nullptr, false);
    value->nullifyValue();
    return UTSUCCESS;
}

// Leaves any merge, so a following getNextRecord goes on through the unordered path. handle must
// be HandleSize bytes long, including the last byte that marks inserted records.
UtStatus FlatXactCursor::getRandomRecord(const void* handle, U16* rowStatus) {
    UseAuxCursor = false;
    Merging = false;
    std::memcpy(RecordHandle.data(), handle, HandleSize);
    U32 first = 0;
    if (Changes->findFirstChange(RecordHandle.data(), &first)) {
        CurrentRecordChanged = true;
        bool deleted = false;
        if (Changes->getRecordFromChanges(FieldOffsets.data(), first, isInserted(), &deleted) != UTSUCCESS)
            return UTFAILURE;
        if (deleted) {
            *rowStatus = SQL_ROW_DELETED;
            return UTSUCCESS;
        }
        if (isInserted()) {
            *rowStatus = 0;
            return UTSUCCESS;
        }
        // The child must stand on the same record, as it supplies the fields that the changes do
        // not hold.
        return ChildCursor->getRandomRecord(handle, rowStatus);
    }
    CurrentRecordChanged = false;
    // An inserted record without changes was rolled back.
    if (isInserted()) {
        *rowStatus = SQL_ROW_NOROW;
        return UTSUCCESS;
    }
    return ChildCursor->getRandomRecord(handle, rowStatus);
}

UtStatus FlatXactCursor::getRecordHandle(void* buffer) {
    if (CurrentRecordChanged) {
        std::memcpy(buffer, RecordHandle.data(), HandleSize);
        return UTSUCCESS;
    }
    // Clears the byte past the driver's handle, so that the caller gets the same form of handle as
    // the changes map uses.
    std::memset(buffer, 0, HandleSize);
    return ChildCursor->getRecordHandle(buffer);
}

// --- Changing --------------------------------------------------------------------------

UtStatus FlatXactCursor::prepareForInsert() {
    // The new record becomes current at once, with every field unset, so that getFieldData can
    // serve index filters and keys before the record is ended.
    CurrentRecordChanged = true;
    UseAuxCursor = false;
    std::fill(FieldOffsets.begin(), FieldOffsets.end(), FLAT_CHANGES_UNSET);
    Changes->generateInsertRecordHandle(RecordHandle.data());
    return Changes->writeRecordHeader(FLAT_CHANGE_INSERT, RecordHandle.data());
}

UtStatus FlatXactCursor::prepareForUpdate() {
    // For a record already changed, FieldOffsets is kept: the new change record holds just the
    // fields given now, and the earlier values must stay visible beside them.
    if (!CurrentRecordChanged) {
        if (takeChildHandle() != UTSUCCESS)
            return UTFAILURE;
        std::fill(FieldOffsets.begin(), FieldOffsets.end(), FLAT_CHANGES_NONE);
        CurrentRecordChanged = true;
    }
    return Changes->writeRecordHeader(FLAT_CHANGE_UPDATE, RecordHandle.data());
}

UtStatus FlatXactCursor::updateField(U16 field, FlatDataValue* value) {
    if (field >= FieldOffsets.size() || ChildCursor->getFieldUpdatable(field) == SQL_ATTR_READONLY) {
        const U8* name = field < FieldOffsets.size() ? ChildCursor->getFieldName(field) : nullptr;
        addNativeResourceError(BASE_STATE_GENERAL_ERROR, FLATMSG_COLUMN_NOT_CHANGEABLE,
                               name ? reinterpret_cast<const char*>(name) : "ROWID");
        return UTFAILURE;
    }
    U32 offset = 0;
    if (ChildCursor->checkFieldValue(field, value) != UTSUCCESS ||
        Changes->saveField(field, value, &offset) != UTSUCCESS)
        return UTFAILURE;
    // From here on getFieldData returns the new value, though the change record is still open.
    // enterIntoChangesIndexes relies on this.
    FieldOffsets[field] = offset;
    return UTSUCCESS;
}

// Looks for a field that was not given, allows no NULL and has no default to fall back on. A field
// given as NULL has an offset and is not judged here.
UtStatus FlatXactCursor::missingRequiredField() {
    if (!getFlatOwnerCon()->isSupportsNotNull())
        return UTSUCCESS;
    for (U16 field = 0; field < FieldOffsets.size(); ++field) {
        if (FieldOffsets[field] != FLAT_CHANGES_UNSET || ChildCursor->getFieldNullable(field) != SQL_NO_NULLS)
            continue;
        const FlatDataValue* given = ChildCursor->getFieldDefaultValue(field);
        if (given && !given->isValueNull())
            continue;
        addNativeResourceError(BASE_STATE_INTEGRITY, FLATMSG_NULL_NOT_ALLOWED,
                               reinterpret_cast<const char*>(ChildCursor->getFieldName(field)));
        return UTFAILURE;
    }
    return UTSUCCESS;
}

bool FlatXactCursor::isIndexChanged(FlatFileIndex* index) const {
    for (U16 field = 0; field < FieldOffsets.size(); ++field)
        if (FieldOffsets[field] < FLAT_CHANGES_UNSET && index->isFieldInIndex(field))
            return true;
    return false;
}

// Borrows the child's insert buffer to build a record from the transaction's values, lets the
// index compute its key from it, and then drops it. Read-only fields are left out, since
// updateField would refuse them, and NULL fields stay as prepareForInsert left them.
UtStatus FlatXactCursor::computeKey(FlatFileIndex* index, U8* key) {
    if (ChildCursor->prepareForInsert() != UTSUCCESS)
        return UTFAILURE;
    FlatDataValue value;
    UtStatus status = UTSUCCESS;
    for (U16 field = 0; status == UTSUCCESS && field < FieldOffsets.size(); ++field) {
        if (!index->isFieldInIndex(field) || ChildCursor->getFieldUpdatable(field) == SQL_ATTR_READONLY)
            continue;
        value.firstChunk();
        status = getFieldData(field, &value);
        if (status == UTSUCCESS && !value.isValueNull())
            status = ChildCursor->updateField(field, &value);
    }
    if (status == UTSUCCESS)
        status = index->computeIndexKey(ChildCursor, key);
    // Reached on failure as well, so that the child is not left with a half-built insert.
    ChildCursor->abortRecordModification();
    return status;
}

// Works in two passes: the first computes and checks every key, the second enters them. A
// duplicate found in the third index thus leaves the first two as they were.
UtStatus FlatXactCursor::enterIntoChangesIndexes(bool update) {
    const U32 count = Changes->getChangesIndexCount();
    try {
        Keys.resize(count);
        // KeyWanted holds 0 for an index this change does not touch, 1 for a key to enter, and 2
        // for a record that the index's filter now excludes, whose old key must go.
        KeyWanted.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    for (U32 i = 0; i < count; ++i) {
        FlatChangesIndex* changes = Changes->getChangesIndex(i);
        FlatFileIndex* index = changes->getIndex();
        if (update && !isIndexChanged(index))
            continue;
        unsigned int passes = 1;
        if (index->checkRecordAgainstFilter(this, &passes) != UTSUCCESS)
            return UTFAILURE;
        KeyWanted[i] = passes ? 1 : 2;
        if (!passes)
            continue;
        try {
            Keys[i].resize(index->getTotalKeyLength());
        } catch (const std::bad_alloc&) {
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        }
        if (computeKey(index, Keys[i].data()) != UTSUCCESS ||
            changes->checkKey(RecordHandle.data(), Keys[i].data()) != UTSUCCESS)
            return UTFAILURE;
    }
    for (U32 i = 0; i < count; ++i) {
        FlatChangesIndex* changes = Changes->getChangesIndex(i);
        if (KeyWanted[i] == 2)
            changes->deleteRecord(RecordHandle.data());
        if (KeyWanted[i] == 1 && changes->addRecord(RecordHandle.data(), Keys[i].data()) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// The footer comes last because it links the record into its chain; after a failed check the
// record is still open, and abortRecordModification can remove it.
UtStatus FlatXactCursor::insertRecord() {
    if (missingRequiredField() != UTSUCCESS || enterIntoChangesIndexes(false) != UTSUCCESS)
        return UTFAILURE;
    return Changes->writeRecordFooter(FLAT_CHANGE_INSERT, RecordHandle.data());
}

UtStatus FlatXactCursor::updateRecord() {
    if (enterIntoChangesIndexes(true) != UTSUCCESS)
        return UTFAILURE;
    return Changes->writeRecordFooter(FLAT_CHANGE_UPDATE, RecordHandle.data());
}

// A delete is a header and a footer with no fields between. The handle is fetched from the child
// only for an unchanged record, as RecordHandle already names a changed one.
UtStatus FlatXactCursor::deleteCurrentRecord() {
    if (!CurrentRecordChanged && takeChildHandle() != UTSUCCESS)
        return UTFAILURE;
    CurrentRecordChanged = true;
    if (Changes->writeRecordHeader(FLAT_CHANGE_DELETE, RecordHandle.data()) != UTSUCCESS ||
        Changes->writeRecordFooter(FLAT_CHANGE_DELETE, RecordHandle.data()) != UTSUCCESS) {
        Changes->removeLastChange();
        return UTFAILURE;
    }
    // Its keys are free for other records of the transaction.
    for (U32 i = 0; i < Changes->getChangesIndexCount(); ++i)
        Changes->getChangesIndex(i)->deleteRecord(RecordHandle.data());
    return UTSUCCESS;
}

// Puts the current record back to what its ended changes say. If it has none, CurrentRecordChanged
// is cleared and fields come from the child again.
UtStatus FlatXactCursor::reloadCurrentRecord() {
    U32 first = 0;
    if (!Changes->findFirstChange(RecordHandle.data(), &first)) {
        CurrentRecordChanged = false;
        return UTSUCCESS;
    }
    bool deleted = false;
    return Changes->getRecordFromChanges(FieldOffsets.data(), first, isInserted(), &deleted);
}

void FlatXactCursor::abortRecordModification() {
    // Removed before the reload, since FieldOffsets may still point at fields of the record being
    // dropped.
    Changes->removeLastChange();
    if (CurrentRecordChanged)
        reloadCurrentRecord();
}

UtStatus FlatXactCursor::lockCurrentRecord() {
    // An inserted record has no table record to lock yet, so success is returned at once;
    // unlockRecord mirrors this.
    if (CurrentRecordChanged && isInserted())
        return UTSUCCESS;
    return valueCursor()->lockCurrentRecord();
}

UtStatus FlatXactCursor::unlockRecord(const void* handle) {
    if (Changes->isInsertedRecord(static_cast<const U8*>(handle)))
        return UTSUCCESS;
    return ChildCursor->unlockRecord(handle);
}

// Each record's delete must reach the changes file.
UtStatus FlatXactCursor::deleteAllRecords(U32* count, unsigned int* notDone) {
    *count = 0;
    *notDone = 1;
    // A count of 0 with *notDone set tells the caller that no record was deleted here, so that it
    // goes through them one at a time.
    return UTSUCCESS;
}

// After a commit the current record is where the commit put it, and
// the walks over the changes are over.
UtStatus FlatXactCursor::patchRecordHandles() {
    if (ChildCursor->patchRecordHandles() != UTSUCCESS)
        return UTFAILURE;
    // Kept because the flag is cleared next: after the commit the values come from the table, but
    // just a record that had changes needs to be found again.
    const bool wasChanged = CurrentRecordChanged;
    CurrentRecordChanged = false;
    TreeCursorExhausted = true;
    FirstFetchDeferred = false;
    if (!wasChanged)
        return UTSUCCESS;
    bool moved = false;
    Changes->transformRecordHandle(RecordHandle.data(), &moved);
    // A handle that still has the inserted mark was not given a place in the table, so there is
    // nothing for the child to stand on.
    if (isInserted())
        return UTSUCCESS;
    U16 status = 0;
    return ChildCursor->getRandomRecord(RecordHandle.data(), &status);
}

// Both translations apply in turn: the changes file first replaces a generated handle by the one
// the commit assigned, then the child adjusts the result. *changed is set if either rewrote it.
UtStatus FlatXactCursor::transformRecordHandle(void* handle, unsigned int* changed) {
    bool moved = false;
    Changes->transformRecordHandle(static_cast<U8*>(handle), &moved);
    unsigned int childChanged = 0;
    if (ChildCursor->transformRecordHandle(handle, &childChanged) != UTSUCCESS)
        return UTFAILURE;
    *changed = moved || childChanged;
    return UTSUCCESS;
}

// --- The child's answers ---------------------------------------------------------------

UtStatus FlatXactCursor::addTableToList(UtArray* list) { return ChildCursor->addTableToList(list); }
// Descriptions of fields, indexes and the table come straight from the child, since a pending
// change alters records and not the table's layout.
UtStatus FlatXactCursor::checkFieldValue(U16 field, FlatDataValue* value) {
    return ChildCursor->checkFieldValue(field, value);
}
int FlatXactCursor::compareTableName(const U8* name) { return ChildCursor->compareTableName(name); }
U16 FlatXactCursor::findField(const U8* name) { return ChildCursor->findField(name); }
U16 FlatXactCursor::getFieldAttributes(U16 field) { return ChildCursor->getFieldAttributes(field); }
FlatDataValue* FlatXactCursor::getFieldDefaultValue(U16 field) { return ChildCursor->getFieldDefaultValue(field); }
const U8* FlatXactCursor::getFieldName(U16 field) { return ChildCursor->getFieldName(field); }
const U8* FlatXactCursor::getFieldNativeTypeName(U16 field) { return ChildCursor->getFieldNativeTypeName(field); }
S16 FlatXactCursor::getFieldNullable(U16 field) { return ChildCursor->getFieldNullable(field); }
U32 FlatXactCursor::getFieldPrecision(U16 field) { return ChildCursor->getFieldPrecision(field); }
bool FlatXactCursor::getFieldRowVerType(U16 field) { return ChildCursor->getFieldRowVerType(field); }
S16 FlatXactCursor::getFieldScale(U16 field) { return ChildCursor->getFieldScale(field); }
U32 FlatXactCursor::getFieldSelectivity(U16 field) { return ChildCursor->getFieldSelectivity(field); }
S16 FlatXactCursor::getFieldSqlType(U16 field) { return ChildCursor->getFieldSqlType(field); }
const BaseTypeInfo* FlatXactCursor::getFieldTypeInfoRow(U16 field) { return ChildCursor->getFieldTypeInfoRow(field); }
S16 FlatXactCursor::getFieldUpdatable(U16 field) { return ChildCursor->getFieldUpdatable(field); }
FlatSharedDesc* FlatXactCursor::getFileClass() { return ChildCursor->getFileClass(); }
FlatFileIndex* FlatXactCursor::getIndex(U16 index) { return ChildCursor->getIndex(index); }
U16 FlatXactCursor::getIndexCount() { return ChildCursor->getIndexCount(); }
UtStatus FlatXactCursor::getMaxPages(U32* pages) { return ChildCursor->getMaxPages(pages); }
U16 FlatXactCursor::getNumFields() { return ChildCursor->getNumFields(); }
const U8* FlatXactCursor::getQualifier() { return ChildCursor->getQualifier(); }
const U8* FlatXactCursor::getOwner() { return ChildCursor->getOwner(); }
FlatReferentialIntegrity* FlatXactCursor::getReferentialIntegrity(U16 index) {
    return ChildCursor->getReferentialIntegrity(index);
}
U16 FlatXactCursor::getReferentialIntegrityCount() { return ChildCursor->getReferentialIntegrityCount(); }
FlatFileIndex* FlatXactCursor::getRowidIndex() { return ChildCursor->getRowidIndex(); }
const U8* FlatXactCursor::getTableName() { return ChildCursor->getTableName(); }
// These are the child's figures; records inserted or deleted in the transaction are not worked in
// here.
FlatTableStatistics FlatXactCursor::getTableStatistics() { return ChildCursor->getTableStatistics(); }
FlatFileIndex* FlatXactCursor::getUseIndex() { return ChildCursor->getUseIndex(); }
bool FlatXactCursor::isReadOnly() { return ChildCursor->isReadOnly(); }
UtStatus FlatXactCursor::optimizeDbaseJoins(FlatDbaseJoinInfo* info) { return ChildCursor->optimizeDbaseJoins(info); }
UtStatus FlatXactCursor::releaseDbaseJoinLock() { return ChildCursor->releaseDbaseJoinLock(); }
