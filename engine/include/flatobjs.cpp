// The result-set base classes' defaults: a node's columns are its own, and
// a row operation a node cannot do refuses with HYC00.
#include "flatobjs.h"

#include "basediag.h"

#include <cstring>
#include <new>

namespace {

UtStatus refuse() { return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED); }

}  // namespace

FlatResultSetColumn::~FlatResultSetColumn() { delete[] Alias; }

UtStatus FlatResultSetColumn::setAlias(const U8* text) {
    const size_t length = std::strlen(reinterpret_cast<const char*>(text));
    U8* copy = new (std::nothrow) U8[length + 1];
    if (!copy)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    std::memcpy(copy, text, length + 1);
    delete[] Alias;
    Alias = copy;
    return UTSUCCESS;
}

UtStatus FlatResultSetColumn::coerceDataType(S16) { return UTSUCCESS; }

UtStatus FlatResultSetColumn::update(FlatDataValue*) { return refuse(); }

FlatResultSet::FlatResultSet(FlatResultSetGlobalInfo* globalInfo, FlatResultSetType type)
    : GlobalInfo(globalInfo), ResultSetType(type) {
    ResultSetColumnArray.setDeleteContentsOnDestruct(true);
}

FlatResultSet::~FlatResultSet() = default;

UtStatus FlatResultSet::addColumn(FlatResultSetColumn* column) {
    if (ResultSetColumnArray.add(column) == UTSUCCESS)
        return UTSUCCESS;
    delete column;
    return UTFAILURE;
}

UtStatus FlatResultSet::getData(U16 column, FlatDataValue* value) {
    return getColumn(column)->getData(value);
}

UtStatus FlatResultSet::updateColumn(U16 column, FlatDataValue* value) {
    return getColumn(column)->update(value);
}

UtStatus FlatResultSet::unlockCurrentRow() {
    U32 ordinal = 0;
    if (isRowHandleOrdinal()) {
        if (getRowHandle(&ordinal) != UTSUCCESS)
            return UTFAILURE;
        return unlockRow(&ordinal);
    }
    // Called for every row a FOR UPDATE OF cursor leaves: a handle of
    // common size stays on the stack.
    U8 room[64];
    const U16 size = getRowHandleSize();
    U8* handle = size <= sizeof room ? room : new (std::nothrow) U8[size];
    if (!handle)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    UtStatus status = getRowHandle(handle);
    if (status == UTSUCCESS)
        status = unlockRow(handle);
    if (handle != room)
        delete[] handle;
    return status;
}

FlatResultSetColumn* FlatResultSet::getColumn(U16 index) const {
    return static_cast<FlatResultSetColumn*>(ResultSetColumnArray.at(index));
}

U16 FlatResultSet::getNumColumns() const { return static_cast<U16>(ResultSetColumnArray.getCount()); }

UtStatus FlatResultSet::deleteRow() { return refuse(); }
UtStatus FlatResultSet::getRowId(F64*) { return refuse(); }
UtStatus FlatResultSet::insertRow() { return refuse(); }
UtStatus FlatResultSet::prepareForInsert() { return refuse(); }
UtStatus FlatResultSet::prepareForUpdate() { return refuse(); }
UtStatus FlatResultSet::updateRow() { return refuse(); }
