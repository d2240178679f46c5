/*
 * Drains the child into an external sort and turns the sorted records into a row numbering that
 * the base class then serves by repositioning the child. A record holds the sort keys first and
 * the child's handle at its very end, so the caller must have set the record length before
 * sortChild runs. The cost methods follow the same plan: reading the child counts as execution,
 * and giving the rows back counts as repositioning it.
 */
#include "flatsorted.h"

#include "basediag.h"
#include "flatcomn.h"
#include "flatsel.h"
#include "utsort.h"

#include <algorithm>

UtStatus FlatSortedResultSet::setRecordLength(UtSort* sort, U32 keyLength) {
    // Added in 64 bits, so that a huge key length fails the limit test instead of wrapping to a
    // small sum.
    const U64 length = U64(keyLength) + getChildHandleSize();
    if (length > UT_SORT_MAX_RECORD_LENGTH) {
        addNativeResourceError(FLATMSG_SORT_RECORD_TOO_LONG);
        return UTFAILURE;
    }
    return sort->setRecordLength(U32(length));
}

UtStatus FlatSortedResultSet::sortChild(UtSort* sort, bool skipDuplicates,
                                        unsigned int* endOfData) {
    const U16 handleSize = getChildHandleSize();
    // The handle fills the end of the record: 20 bytes of keys and a 5-byte handle make a record
    // of 25 with the handle at 20.
    const U32 handleOffset = sort->getRecordLength() - handleSize;
    restartRows();
    unsigned int childEnd = 0;
    if (Child->getNewFirstRow(&childEnd) != UTSUCCESS)
        return UTFAILURE;
    while (!childEnd) {
        U8* record = nullptr;
        // Keys and handle are taken from the child's current row, so the child may move on only
        // after both are written.
        if (sort->nextSlot(&record) != UTSUCCESS || writeSortKeys(record) != UTSUCCESS ||
            Child->getRowHandle(record + handleOffset) != UTSUCCESS ||
            Child->getNextRow(&childEnd) != UTSUCCESS)
            return UTFAILURE;
    }
    for (bool first = true;; first = false) {
        if (GlobalInfo->checkEscape() != UTSUCCESS)
            return UTFAILURE;
        const U8* record = nullptr;
        U16 diffIndex = 0;
        if (sort->getSortedWithCompare(&record, &diffIndex) != UTSUCCESS)
            return UTFAILURE;
        if (!record)
            break;
        // diffIndex equal to the number of keys means that no key differs from the previous
        // record. The first record has no predecessor and is kept whatever diffIndex says.
        if (skipDuplicates && !first && diffIndex == sort->getNumKeys())
            continue;
        if (appendRowHandle(record + handleOffset) != UTSUCCESS)
            return UTFAILURE;
    }
    endRows();
    // Row 1 is fetched through the base class; if the child was empty, no row was numbered and
    // this reports the end.
    return getNextRow(endOfData);
}

FlatCost FlatSortedResultSet::getExecutionCost() {
    return FlatQueryCost::cached(&QueryCost.ExecutionCost, [&] {
        return Child->getExecutionCost() + Child->getFetchAllCost();
    });
}

FlatCost FlatSortedResultSet::getFetchAllCost() {
    return FlatQueryCost::cached(&QueryCost.FetchAllCost, [&] {
        return Child->getRepositionCost() * FlatCost(getNumRows());
    });
}

void FlatSortedResultSet::setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls,
                                                 U32 numRepositions) {
    ExeProfile.NumExecutions = numExecutions;
    ExeProfile.NumFetchAlls = numFetchAlls;
    ExeProfile.NumRepositions = numRepositions;
    QueryCost.resetQueryCost();
    // The child is read through once per execution and repositioned once per row given back. With
    // 100 rows, 2 executions, 3 full fetches and 10 repositions it gets 2, 2 and 310. The sum is
    // tested by subtraction, so it stops at the largest U32 instead of wrapping.
    const U32 rows = flatSaturatedProduct(getNumRows(), numFetchAlls);
    Child->setExeProfileTraversal(numExecutions, numExecutions,
                                  rows > 0xFFFFFFFFu - numRepositions ? 0xFFFFFFFFu
                                                                      : rows + numRepositions);
}

U32 FlatSortedResultSet::estimateDistinctRows(U16 numKeys) {
    return FlatQueryCost::cached(&QueryCost.NumRows, [&] {
        const U32 rows = Child->getNumRows();
        if (rows <= 5)
            return rows;
        // More keys give a smaller divisor and so more distinct rows: 1000 child rows are taken as
        // 50 for one key, 55 for three and 250 for 17 or more. The estimate does not drop below 5,
        // and a child of up to 5 rows keeps its own count.
        return std::max<U32>(rows / (21 - std::min<U16>(numKeys, 17)), 5);
    });
}
