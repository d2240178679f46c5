/*
 * Fetches table rows by working through index ranges in order, with CurrentRange as the only
 * position kept here. getNewFirstRow evaluates the variable bounds and starts the first range;
 * getNextRow reads on in the current one and moves to the next when it ends. Both end up in
 * startRangesFromCurrent, and skipDelivered drops records that an earlier range already gave.
 */
#include "flatindexlookup.h"

#include "flatcurs.h"
#include "flatndx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

FlatCost FlatIndexLookUp::getFetchAllCost() {
    const FlatTableStatistics statistics = TableAccess->getCursor()->getTableStatistics();
    const U32 selectivity = std::max<U32>(RangeDesc.getSelectivity(), 1);
    // The estimate never falls below one record: 5000 records at a selectivity of 100 count as 50,
    // and an empty table as 1.
    const U32 records = std::max<U32>(statistics.RecordCount / selectivity, 1);
    return static_cast<FlatCost>(records) * statistics.RandomReadCost;
}

bool FlatIndexLookUp::isPointRowIdRange(const FlatIndexRange* range) const {
    return range->isRowIdRange() && range->getNumBounds() == 1 &&
           range->getBounds(0)->getLower()->restricts() &&
           range->getBounds(0)->getLower()->getOperator() == FlatOp::EQ;
}

UtStatus FlatIndexLookUp::readRowIdPosition(FlatIndexRange* range, unsigned int* endOfData) {
    *endOfData = 1;
    if (range->generateStartKey() != UTSUCCESS)
        return UTFAILURE;
    F64 rowId = 0;
    std::memcpy(&rowId, range->getNativeKey(), sizeof rowId);
    // A ROWID that is no record number (negative, fractional, too large)
    // names no row.
    U8 handle[8] = {};
    const U16 size = TableAccess->getRowHandleSize();
    // A five-byte handle is a four-byte record number plus a marker for inserted rows. The base
    // plus 7 becomes record 7 with the marker set.
    if (size == 5 && rowId > FLAT_INSERTED_ROWID_BASE) {
        handle[4] = FLAT_INSERTED_RID;
        rowId -= FLAT_INSERTED_ROWID_BASE;
    }
    // Written as a negated comparison so that NaN is refused too. The range test must come before
    // the cast to U32, which is undefined for values that do not fit.
    if (!(rowId >= 0) || rowId != std::trunc(rowId) || rowId > F64(0xFFFFFFFFu) || size > sizeof handle)
        return UTSUCCESS;
    const U32 record = U32(rowId);
    std::memcpy(handle, &record, sizeof record);
    U16 status = 0;
    if (TableAccess->getCursor()->getRandomRecord(handle, &status) != UTSUCCESS)
        return UTFAILURE;
    *endOfData = status != 0;
    return UTSUCCESS;
}

UtStatus FlatIndexLookUp::getNewFirstRecord(unsigned int* endOfData) {
    FlatIndexRange* range = getIndexRange(CurrentRange);
    if (range->isAlwaysFalse()) {
        *endOfData = 1;
        return UTSUCCESS;
    }
    if (isPointRowIdRange(range))
        return readRowIdPosition(range, endOfData);
    return TableAccess->getCursor()->getNewFirstRecord(endOfData, range);
}

UtStatus FlatIndexLookUp::skipDelivered(unsigned int* endOfData) {
    // The first range has no predecessor, so its records need no check.
    while (!*endOfData && CurrentRange > 0) {
        unsigned int first = 1;
        if (RangeDesc.checkRowFirstTimeSelected(CurrentRange, &first) != UTSUCCESS)
            return UTFAILURE;
        if (first)
            return UTSUCCESS;
        // A point range holds a single record and was not opened on the cursor, so a duplicate
        // ends it instead of reading on.
        if (isPointRowIdRange(getIndexRange(CurrentRange))) {
            *endOfData = 1;
            break;
        }
        if (TableAccess->getCursor()->getNextRecord(endOfData) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus FlatIndexLookUp::startRangesFromCurrent(unsigned int* endOfData) {
    for (;; ++CurrentRange) {
        if (CurrentRange >= getNumIndexRanges()) {
            *endOfData = 1;
            return UTSUCCESS;
        }
        if (getNewFirstRecord(endOfData) != UTSUCCESS || skipDelivered(endOfData) != UTSUCCESS)
            return UTFAILURE;
        if (!*endOfData)
            return UTSUCCESS;
    }
}

UtStatus FlatIndexLookUp::getNewFirstRow(unsigned int* endOfData) {
    if (RangeDesc.evaluateVariableBounds() != UTSUCCESS)
        return UTFAILURE;
    CurrentRange = 0;
    return startRangesFromCurrent(endOfData);
}

UtStatus FlatIndexLookUp::getNextRow(unsigned int* endOfData) {
    *endOfData = 1;
    // After the last range CurrentRange stays past the end, and further calls keep reporting the
    // end of data.
    if (CurrentRange >= getNumIndexRanges())
        return UTSUCCESS;
    // A point range has given its one record already, so it goes straight to the next range.
    if (!isPointRowIdRange(getIndexRange(CurrentRange))) {
        if (TableAccess->getCursor()->getNextRecord(endOfData) != UTSUCCESS ||
            skipDelivered(endOfData) != UTSUCCESS)
            return UTFAILURE;
        if (!*endOfData)
            return UTSUCCESS;
    }
    ++CurrentRange;
    return startRangesFromCurrent(endOfData);
}

UtStatus FlatIndexLookUp::optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet**) {
    // Only the right part of a join is passed on to the cursor; in any other position the lookup
    // declares these joins not needed.
    if (info->RightPartOfJoin)
        return TableAccess->getCursor()->optimizeDbaseJoins(info);
    info->DbaseJoinsAreNeeded = false;
    return UTSUCCESS;
}

bool FlatIndexLookUp::useTwoPassUpdateForField(U16 field) const {
    return TableAccess->getCursor()->useTwoPassUpdate(RangeDesc.isFieldInRangeDesc(field));
}
