#include "flatdistinct.h"

#include "basediag.h"
#include "flatcomn.h"
#include "flatsel.h"
#include "flatsortkey.h"
#include "utsort.h"

namespace {

UtStatus refuseChange() { return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED); }

}  // namespace

FlatDistinct::FlatDistinct(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child)
    : FlatSortedResultSet(globalInfo, FLAT_DISTINCT, child) {}

UtStatus FlatDistinct::initializeSort(U32* keyLength) {
    SortBufferOffset.shrink(0);
    U64 offset = 0;
    for (U16 i = 0; i < getNumColumns(); ++i) {
        if (SortBufferOffset.add(U32(offset)) != UTSUCCESS)
            return UTFAILURE;
        const FlatResultSetColumn* column = getColumn(i);
        offset += sortKeySize(column->getSqlType(), column->getPrecision(), column->getScale(),
                              GlobalInfo);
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
    if (status == UTSUCCESS && keyLength > 0)
        status = sort->addKey(UTSORT_KEY_BYTES, 0, keyLength);
    if (status == UTSUCCESS)
        status = sortChild(sort, true, endOfData);
    delete sort;
    return status;
}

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
