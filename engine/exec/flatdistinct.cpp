/*
 * Turns each child row into one sort record made of a key per output column, sorts the records and
 * leaves out the repeats. getNewFirstRow does the whole job: initializeSort lays out the offsets,
 * the record length and the key are set, and sortChild reads the child. takeOrder has to run
 * before that, because SortByValue and SortOrder decide whether records compare as plain bytes or
 * through distinctCompare. Requests to change a row fail.
 */
#include "flatdistinct.h"

#include "basediag.h"
#include "flatcomn.h"
#include "flatoptplan.h"
#include "flatorderby.h"
#include "flatprojection.h"
#include "flatsel.h"
#include "flatsortkey.h"
#include "uterror.h"
#include "utsort.h"

namespace {

UtStatus refuseChange() { return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED); }

}  // namespace

FlatDistinct::FlatDistinct(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child)
    : FlatSortedResultSet(globalInfo, FLAT_DISTINCT, child) {}

// Adds up the key sizes and notes in SortBufferOffset where each column's key starts: keys of 5, 9
// and 3 bytes start at 0, 5 and 14 and give a length of 17.
UtStatus FlatDistinct::initializeSort(U32* keyLength) {
    SortBufferOffset.shrink(0);
    U64 offset = 0;
    for (U16 i = 0; i < getNumColumns(); ++i) {
        if (SortBufferOffset.add(U32(offset)) != UTSUCCESS)
            return UTFAILURE;
        const FlatResultSetColumn* column = getColumn(i);
        offset += sortKeySize(column->getSqlType(), column->getPrecision(), column->getScale(),
                              GlobalInfo);
        // Held at one past the limit, a row that is too long stays too long whatever follows, and
        // the sum cannot wrap when it is cut to 32 bits.
        if (offset > UT_SORT_MAX_RECORD_LENGTH)
            offset = UT_SORT_MAX_RECORD_LENGTH + 1;
    }
    *keyLength = U32(offset);
    return UTSUCCESS;
}

UtStatus FlatDistinct::writeSortKeys(U8* record) {
    for (U16 i = 0; i < getNumColumns(); ++i) {
        FlatResultSetColumn* column = getColumn(i);
        if (sortKeyFormatValue([column](FlatDataValue* value) { return column->getData(value); },
                               &Value, column->getSqlType(), column->getPrecision(),
                               column->getScale(), column->getAttributes(),
                               record + SortBufferOffset[i], GlobalInfo) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus FlatDistinct::getNewFirstRow(unsigned int* endOfData) {
    U32 keyLength = 0;
    if (initializeSort(&keyLength) != UTSUCCESS)
        return UTFAILURE;
    UtSort* sort = GlobalInfo->newSort();
    if (!sort)
        return UTFAILURE;
    UtStatus status = setRecordLength(sort, keyLength);
    // A record without key bytes gets no key. Plain bytes compare the columns in list order, so an
    // order from takeOrder needs the user key.
    if (status == UTSUCCESS && keyLength > 0)
        status = sort->addKey(SortByValue ? UTSORT_KEY_USER : UTSORT_KEY_BYTES, 0, keyLength);
    if (status == UTSUCCESS && SortByValue)
        status = sort->userCompareKey(distinctCompare, this);
    if (status == UTSUCCESS)
        status = sortChild(sort, true, endOfData);
    delete sort;
    return status;
}

U16 FlatDistinct::columnOfItem(FlatSelectExpr* item) const {
    FlatResultSet* owner = nullptr;
    U16 column = FLAT_NO_FIELD;
    if (item->getSimpleColumnInfo(&owner, &column) && owner == this)
        return column;
    // A select-list expression written out again.
    if (Child->getResultSetType() != FLAT_PROJECTION)
        return FLAT_NO_FIELD;
    // The child's column i is matched against output column i, so both must number their columns
    // alike; the cast below holds because the child is a projection.
    for (U16 i = 0; i < getNumColumns(); ++i) {
        auto* selected = static_cast<FlatProjectionColumn*>(Child->getColumn(i));
        if (*static_cast<FlatOpStream*>(selected->getCompiledExpr()) == *item)
            return i;
    }
    return FLAT_NO_FIELD;
}

bool FlatDistinct::takeOrder(FlatOrderBy* orderBy) {
    SortOrder.shrink(0);
    for (U16 i = 0; i < orderBy->getNumParts(); ++i) {
        const U16 column = columnOfItem(orderBy->getPart(i)->getOrderByExpr());
        if (column == FLAT_NO_FIELD) {
            SortOrder.shrink(0);
            return false;
        }
        // A column named twice is ordered by its first mention.
        if (SortOrder.doesExist(column))
            continue;
        if (SortOrder.add(column) != UTSUCCESS) {
            UtErrorKeeper::clearLastError();
            SortOrder.shrink(0);
            return false;
        }
        getColumn(column)->setDescending(orderBy->getPart(i)->isDescending());
    }
    // Columns the ORDER BY leaves out are compared last. Without them, two rows that agree just in
    // the ordered columns would count as repeats and one would be lost. With three columns and an
    // order on column 1, SortOrder becomes 1, 0, 2.
    for (U16 column = 0; column < getNumColumns(); ++column) {
        if (SortOrder.doesExist(column))
            continue;
        getColumn(column)->setDescending(0);
        if (SortOrder.add(column) != UTSUCCESS) {
            UtErrorKeeper::clearLastError();
            SortOrder.shrink(0);
            return false;
        }
    }
    SortByValue = true;
    return true;
}

short FlatDistinct::distinctCompare(void* context, const void* a, const void* b) {
    const auto* node = static_cast<const FlatDistinct*>(context);
    for (U32 i = 0; i < node->SortOrder.getCount(); ++i) {
        const U16 c = U16(node->SortOrder[i]);
        const FlatResultSetColumn* column = node->getColumn(c);
        const U32 offset = node->SortBufferOffset[c];
        const int result = sortKeyCompare(static_cast<const U8*>(a) + offset,
                                          static_cast<const U8*>(b) + offset, column->getSqlType(),
                                          column->getPrecision(), column->getScale(),
                                          column->getAttributes(), node->GlobalInfo);
        // A descending column turns the sign round: 7 against 5 gives 1, which becomes -1 and puts
        // 7 first. Reducing the result to -1 or 1 keeps it within a short.
        if (result != 0)
            return short((column->isDescending() ? -result : result) < 0 ? -1 : 1);
    }
    return 0;
}

// Just the owner is replaced: the caller's column number is left alone, as it holds for the child
// too.
bool FlatDistinct::getSimpleColumnInfo(FlatResultSet** owner, U16*) {
    *owner = Child;
    return true;
}

UtStatus FlatDistinct::currentOfCursor(FlatCurrentOfCursor*) {
    addOdbcError(BASE_STATE_CURSOR_STATE, FLATMSG_CURRENT_OF_NOT_POSSIBLE);
    return UTFAILURE;
}

UtStatus FlatDistinct::deleteRow() { return refuseChange(); }
UtStatus FlatDistinct::insertRow() { return refuseChange(); }
UtStatus FlatDistinct::prepareForInsert() { return refuseChange(); }
UtStatus FlatDistinct::prepareForUpdate() { return refuseChange(); }
UtStatus FlatDistinct::updateRow() { return refuseChange(); }

void FlatDistinct::dump(FlatOptPlan* plan, U16 indent) const { dumpPlain(plan, indent, "Distinct:"); }
