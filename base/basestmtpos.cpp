// Positioned operations: SQLSetPos on one row of the rowset or on all of
// them (positioning, re-reading, updating, deleting, adding), and
// SQLBulkOperations' insert of the bound rowset. Rows change through the
// engine's row operations; the values of the bound columns reach it as
// BaseDataValues in the internal type of each C type.
#include "basestmt.h"

#include "api/apicall.h"

#include "baseconn.h"
#include "baseconvert.h"
#include "basedatavalue.h"
#include "basedecimal.h"
#include "basedesc.h"
#include "basememresult.h"
#include "basetypes.h"
#include "bos.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

U32 diagnosticCount() { return UtErrorKeeper::getErrorList()->getCount(); }

// The diagnostics from first on concern rowset row index; those that name
// their column already keep it.
void tagRow(U32 first, SQLULEN index) {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    for (U32 i = first; i < list->getCount(); ++i)
        if (list->at(i)->getDetail2() == 0)
            list->at(i)->setDetail2(static_cast<U32>(index + 1));
}

// A row change that failed is abandoned: the failure has said why, and
// whatever abandoning it reports besides is dropped, so that the row keeps
// one diagnostic.
void abandonRowModification(BaseStatement* statement) {
    const U32 before = diagnosticCount();
    statement->abortRowModification();
    while (diagnosticCount() > before)
        UtErrorKeeper::clearLastError();
}

constexpr U16 ROW_PRESENT = 0;
constexpr U16 ROW_GONE = 1;
constexpr U16 LOCK_ROW = 1;

// The bytes of a converted value at most: a UTF-16 unit becomes up to three
// bytes of UTF-8 (a surrogate pair four), a numeric structure one decimal
// record.
size_t convertedCapacity(SQLSMALLINT cType, SQLLEN length) {
    return cType == SQL_C_NUMERIC ? sizeof(InternalDecimal) : static_cast<size_t>(length) / 2 * 3 + 1;
}

// The length of a terminated value that may fill its whole buffer.
SQLLEN terminatedLength(SQLSMALLINT cType, const void* data, SQLLEN bufferLength) {
    if (cType == SQL_C_WCHAR) {
        const auto* units = static_cast<const SQLWCHAR*>(data);
        const SQLLEN room = bufferLength > 0 ? bufferLength / 2 : std::numeric_limits<SQLLEN>::max();
        SQLLEN count = 0;
        while (count < room && units[count])
            ++count;
        return count * 2;
    }
    const auto* bytes = static_cast<const char*>(data);
    return static_cast<SQLLEN>(bufferLength > 0 ? strnlen(bytes, static_cast<size_t>(bufferLength))
                                                : strlen(bytes));
}

bool isValidOperation(SQLUSMALLINT operation) {
    return operation == SQL_POSITION || operation == SQL_REFRESH || operation == SQL_UPDATE ||
           operation == SQL_DELETE || operation == SQL_ADD;
}

bool isValidLock(SQLUSMALLINT lock) {
    return lock == SQL_LOCK_NO_CHANGE || lock == SQL_LOCK_EXCLUSIVE || lock == SQL_LOCK_UNLOCK;
}

bool changesRows(SQLUSMALLINT operation) {
    return operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_ADD;
}

// The cursor capability an operation and a lock type need.
U32 operationCapability(SQLUSMALLINT operation) {
    switch (operation) {
    case SQL_POSITION: return SQL_CA1_POS_POSITION;
    case SQL_REFRESH: return SQL_CA1_POS_REFRESH;
    case SQL_UPDATE: return SQL_CA1_POS_UPDATE;
    case SQL_DELETE: return SQL_CA1_POS_DELETE;
    default: return SQL_CA1_BULK_ADD;
    }
}

U32 lockCapability(SQLUSMALLINT lock) {
    return lock == SQL_LOCK_EXCLUSIVE ? SQL_CA1_LOCK_EXCLUSIVE
           : lock == SQL_LOCK_UNLOCK  ? SQL_CA1_LOCK_UNLOCK
                                      : SQL_CA1_LOCK_NO_CHANGE;
}

// The call's result from its rows, as for a fetch: an error in the one row
// or in every row fails it, an error in some of them is reported with the
// rows that worked.
SQLRETURN rowsResult(SQLULEN rows, SQLULEN failed) {
    return rows && failed == rows ? SQL_ERROR : SQL_SUCCESS;
}

}  // namespace

// --- Values of bound columns ----------------------------------------------

UtStatus BaseStatement::makeDataValue(SQLSMALLINT cType, const void* data, SQLLEN length,
                                      BaseDataValue* value, std::vector<U8>* scratch) {
    U16 own = 0;
    if (!baseCTypeInternalType(cType, &own))
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    // The engine takes text as UTF-8, and a numeric structure as its
    // decimal record: those two are converted, the others go as they are.
    const bool converted = cType == SQL_C_WCHAR || cType == SQL_C_NUMERIC;
    *value = BaseDataValue();
    value->Type = static_cast<InternalType>(cType == SQL_C_WCHAR ? U16(INTERNAL_TYPE_STRING) : own);
    if (length == SQL_NULL_DATA) {
        value->IsNull = true;
        return UTSUCCESS;
    }
    const SQLLEN fixed = baseCTypeSize(cType);
    const SQLLEN bytes = fixed ? fixed : length;
    if (bytes < 0 || static_cast<SQLULEN>(bytes) > 0xFFFFFFFFu)
        return baseFailStatus(BASE_STATE_BAD_LENGTH);
    if (!converted) {
        value->Buffer = data;
        value->Length = static_cast<U32>(bytes);
        return UTSUCCESS;
    }
    try {
        scratch->resize(convertedCapacity(cType, bytes));
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    U32 written = 0;
    if (convertCToInternal(cType, data, static_cast<U32>(bytes), value->Type, scratch->data(),
                           static_cast<U32>(scratch->size()), &written, 0, 0) != UTSUCCESS)
        return UTFAILURE;
    value->Buffer = scratch->data();
    value->Length = written;
    return UTSUCCESS;
}

// SQL_C_DEFAULT stands for the C type of the column's SQL type; a column
// the result does not have keeps it, and is refused as a type no value
// converts into.
SQLSMALLINT BaseStatement::boundCType(const BaseRecord& binding, U16 column) const {
    const SQLSMALLINT cType = binding.getConciseType();
    if (cType != SQL_C_DEFAULT || column > IRD->getCount())
        return cType;
    return baseDefaultCTypeOfSqlType(IRD->getRecord(column)->getConciseType());
}

// The length/indicator of the column's element says what is sent: SQL_NTS
// is resolved within the buffer, SQL_COLUMN_IGNORE leaves the column out.
UtStatus BaseStatement::boundValue(U16 column, SQLULEN index, BaseDataValue* value, bool* ignored,
                                   std::vector<U8>* scratch) {
    const BaseRecord* binding = getARD()->getRecord(column);
    const SQLSMALLINT cType = boundCType(*binding, column);
    const BaseBoundElement element = boundElement(*binding, column, index);
    const bool character = cType == SQL_C_CHAR || cType == SQL_C_WCHAR;
    SQLLEN length = character ? SQL_NTS : binding->getOctetLength();
    if (element.Indicator && (*element.Indicator == SQL_NULL_DATA || *element.Indicator == SQL_COLUMN_IGNORE))
        length = *element.Indicator;
    else if (element.Length)
        length = *element.Length;
    *ignored = length == SQL_COLUMN_IGNORE;
    if (*ignored)
        return UTSUCCESS;
    // Columns whose data comes through SQLPutData are not taken.
    if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET)
        return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
    if (length == SQL_NTS && character)
        length = terminatedLength(cType, element.Data, binding->getOctetLength());
    else if (length < 0 && length != SQL_NULL_DATA)
        return baseFailStatus(BASE_STATE_BAD_LENGTH);
    return makeDataValue(cType, element.Data, length, value, scratch);
}

UtStatus BaseStatement::sendBoundColumns(SQLULEN index, U16* columns) {
    const U16 count = getARD()->getCount();
    std::vector<U8> scratch;
    for (U16 column = 1; column <= count; ++column) {
        if (!getARD()->getRecord(column)->getDataPtr())
            continue;
        const U32 before = diagnosticCount();
        BaseDataValue value;
        bool ignored = false;
        UtStatus status = boundValue(column, index, &value, &ignored, &scratch);
        if (status == UTSUCCESS && !ignored) {
            status = updateColumn(column, &value);
            ++*columns;
        }
        baseSetDiagPosition(before, index + 1, column);
        if (status != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// --- Changing one row ------------------------------------------------------

UtStatus BaseStatement::updateRowAt(SQLULEN index) {
    if (prepareForUpdate() != UTSUCCESS)
        return UTFAILURE;
    U16 columns = 0;
    UtStatus status = sendBoundColumns(index, &columns);
    if (status == UTSUCCESS && columns == 0)
        status = baseFailStatus(BASE_STATE_NO_COLUMN_TO_UPDATE);
    if (status == UTSUCCESS)
        status = updateRow();
    if (status != UTSUCCESS)
        abandonRowModification(this);
    return status;
}

// Columns left out get what the engine gives a column that is not set.
UtStatus BaseStatement::insertRowAt(SQLULEN index) {
    if (prepareForInsert() != UTSUCCESS)
        return UTFAILURE;
    U16 columns = 0;
    UtStatus status = sendBoundColumns(index, &columns);
    if (status == UTSUCCESS)
        status = insertRow();
    if (status != UTSUCCESS)
        abandonRowModification(this);
    return status;
}

// --- Positioning -----------------------------------------------------------

bool BaseStatement::canDo(U32 capability) const {
    const U16 infoType = CursorType == SQL_CURSOR_FORWARD_ONLY ? SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1
                                                               : SQL_STATIC_CURSOR_ATTRIBUTES1;
    return (OwnerCon->getInfo(infoType) & capability) == capability;
}

// A forward-only cursor cannot go back: it stands only on the row it read
// last, which a lock has the engine read again.
UtStatus BaseStatement::standOnRow(SQLULEN index, U16 lock, U16* status) {
    const SQLULEN row = RowsetStart + index;
    if (CursorType == SQL_CURSOR_FORWARD_ONLY && row != EngineRow)
        return baseFailStatus(BASE_STATE_BAD_CURSOR_POSITION);
    if (lock == SQL_LOCK_EXCLUSIVE) {
        if (fetchRandomRow(static_cast<U32>(row), status, LOCK_ROW) != UTSUCCESS)
            return UTFAILURE;
        EngineRow = row;
        EngineRowDeleted = false;
        return UTSUCCESS;
    }
    if (CursorType == SQL_CURSOR_FORWARD_ONLY) {
        *status = EngineRowDeleted ? ROW_GONE : ROW_PRESENT;
        return UTSUCCESS;
    }
    return readRowAt(row, status);
}

// A forward-only cursor has left every row of its rowset but the last: it
// cannot read the others.
SQLRETURN BaseStatement::standOnCurrentRow() {
    if (EngineRow == RowNumber && !EngineRowDeleted)
        return SQL_SUCCESS;
    if (CursorType == SQL_CURSOR_FORWARD_ONLY && EngineRow != RowNumber)
        return baseFail(BASE_STATE_NOT_IMPLEMENTED);
    U16 status = ROW_PRESENT;
    if (standOnRow(RowNumber - RowsetStart, SQL_LOCK_NO_CHANGE, &status) != UTSUCCESS)
        return SQL_ERROR;
    return status == ROW_PRESENT ? SQL_SUCCESS : baseFail(BASE_STATE_BAD_CURSOR_POSITION);
}

SQLUSMALLINT* BaseStatement::rowStatusArray() const {
    return RowsetStatusOdbc2 ? RowsetStatusOdbc2 : IRD->getArrayStatusPtr();
}

// --- SQLSetPos -------------------------------------------------------------

SQLRETURN BaseStatement::checkSetPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    if (State == STMT_ALLOCATED || State == STMT_PREPARED || State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    if (!isCursorOpen())
        return baseFail(BASE_STATE_CURSOR_STATE);
    if (!isValidOperation(operation) || !isValidLock(lock))
        return baseFail(BASE_STATE_BAD_ATTRIBUTE);
    if (changesRows(operation) && Concurrency == SQL_CONCUR_READ_ONLY)
        return baseFail(BASE_STATE_BAD_ATTRIBUTE);
    // A result the framework made itself has no rows the engine could
    // change or lock.
    if (!canDo(operationCapability(operation) | lockCapability(lock)) ||
        (MemResult && (changesRows(operation) || lock != SQL_LOCK_NO_CHANGE)))
        return baseFail(BASE_STATE_NOT_IMPLEMENTED);
    if (AfterBulkOperation || (operation == SQL_POSITION && row == 0))
        return baseFail(BASE_STATE_BAD_CURSOR_POSITION);
    if (State != STMT_POSITIONED || RowsetRows == 0)
        return baseFail(BASE_STATE_CURSOR_STATE);
    if (row > RowsetSizeUsed)
        return baseFail(BASE_STATE_ROW_OUT_OF_RANGE);
    if (lastBoundColumn() > IRD->getCount() && operation != SQL_DELETE && operation != SQL_POSITION)
        return baseFail(BASE_STATE_BAD_DESC_INDEX);
    if (operation == SQL_ADD)
        return SQL_SUCCESS;
    if (row > RowsetRows || (CursorType == SQL_CURSOR_FORWARD_ONLY &&
                             (row == 0 ? RowsetRows > 1 : RowsetStart + row - 1 != EngineRow)))
        return baseFail(BASE_STATE_BAD_CURSOR_POSITION);
    return SQL_SUCCESS;
}

SQLRETURN BaseStatement::apiSetPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    SQLRETURN rc = checkSetPos(row, operation, lock);
    if (rc != SQL_SUCCESS)
        return rc;
    UtAbortScope abortScope(beginOperation());
    if (changesRows(operation))
        PositionedRows = 0;
    if (operation == SQL_ADD)
        return row == 0 ? addRows(0, RowsetSizeUsed) : addRows(row - 1, 1);
    return setPosRows(row, operation, lock);
}

// One row, or every row of the rowset with row 0: the cursor stands on the
// one row afterwards, and stays where it was after the whole rowset.
SQLRETURN BaseStatement::setPosRows(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    GetDataState.reset();
    LastGetDataColumn = 0;
    LimitedReturned = 0;
    if (row != 0) {
        const SQLUSMALLINT status = setPosRow(row - 1, operation, lock, true);
        RowNumber = RowsetStart + row - 1;
        OnRow = status != SQL_ROW_ERROR && status != SQL_ROW_DELETED;
        return status == SQL_ROW_ERROR ? SQL_ERROR : SQL_SUCCESS;
    }
    // The row operation array leaves rows out of a change, not of a refresh.
    const SQLUSMALLINT* operations = changesRows(operation) ? getARD()->getArrayStatusPtr() : nullptr;
    SQLULEN rows = 0;
    SQLULEN failed = 0;
    for (SQLULEN index = 0; index < RowsetRows; ++index) {
        if (operations && operations[index] == SQL_ROW_IGNORE)
            continue;
        ++rows;
        failed += setPosRow(index, operation, lock, false) == SQL_ROW_ERROR;
    }
    return rowsResult(rows, failed);
}

// Carries out the operation on row index of the rowset and records its
// status. A row that is gone is an error when the operation names it alone,
// and is passed over, still deleted, when it works on the whole rowset.
SQLUSMALLINT BaseStatement::setPosRow(SQLULEN index, SQLUSMALLINT operation, SQLUSMALLINT lock,
                                      bool single) {
    const U32 before = diagnosticCount();
    SQLUSMALLINT* statuses = rowStatusArray();
    U16 present = ROW_PRESENT;
    SQLUSMALLINT status = SQL_ROW_ERROR;
    if (standOnRow(index, static_cast<U16>(lock), &present) != UTSUCCESS) {
        status = SQL_ROW_ERROR;
    } else if (present != ROW_PRESENT) {
        if (operation == SQL_POSITION)
            return SQL_ROW_DELETED;
        if (single)
            addOdbcError(BASE_STATE_BAD_CURSOR_POSITION);
        status = single ? SQL_ROW_ERROR : SQL_ROW_DELETED;
    } else {
        switch (operation) {
        case SQL_POSITION:
            status = SQL_ROW_SUCCESS;
            break;
        case SQL_REFRESH:
            status = transferRow(index, RowsetStatusOdbc2 != nullptr);
            break;
        case SQL_UPDATE:
            status = updateRowAt(index) == UTSUCCESS ? SQL_ROW_UPDATED : SQL_ROW_ERROR;
            break;
        default:  // SQL_DELETE
            if (deleteRow() == UTSUCCESS) {
                status = SQL_ROW_DELETED;
                EngineRowDeleted = CursorType == SQL_CURSOR_FORWARD_ONLY;
            } else {
                abandonRowModification(this);
            }
            break;
        }
        if (lock == SQL_LOCK_UNLOCK && unlockRandomRow(static_cast<U32>(RowsetStart + index)) != UTSUCCESS)
            status = SQL_ROW_ERROR;
    }
    tagRow(before, index);
    if (status == SQL_ROW_UPDATED || (status == SQL_ROW_DELETED && present == ROW_PRESENT))
        ++PositionedRows;
    if (statuses && operation != SQL_POSITION)
        statuses[index] = status;
    return status;
}

// --- Adding rows -----------------------------------------------------------

SQLRETURN BaseStatement::addRows(SQLULEN first, SQLULEN count) {
    SQLUSMALLINT* statuses = rowStatusArray();
    SQLULEN failed = 0;
    for (SQLULEN index = first; index < first + count; ++index) {
        const U32 before = diagnosticCount();
        const SQLUSMALLINT status = insertRowAt(index) == UTSUCCESS ? SQL_ROW_ADDED : SQL_ROW_ERROR;
        tagRow(before, index);
        failed += status == SQL_ROW_ERROR;
        PositionedRows += status == SQL_ROW_ADDED;
        if (statuses)
            statuses[index] = status;
    }
    // The result has rows past the ones it was known to end with.
    if (failed < count)
        RowsEnd = 0;
    return rowsResult(count, failed);
}

// --- SQLBulkOperations -----------------------------------------------------

SQLRETURN BaseStatement::apiBulkOperations(SQLUSMALLINT operation) {
    if (State == STMT_ALLOCATED || State == STMT_PREPARED || State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    if (!isCursorOpen())
        return baseFail(BASE_STATE_CURSOR_STATE);
    // The bookmark operations need bookmarks, which are off.
    if (operation != SQL_ADD || Concurrency == SQL_CONCUR_READ_ONLY)
        return baseFail(BASE_STATE_BAD_ATTRIBUTE);
    if (!canDo(SQL_CA1_BULK_ADD) || MemResult)
        return baseFail(BASE_STATE_NOT_IMPLEMENTED);
    if (lastBoundColumn() > IRD->getCount())
        return baseFail(BASE_STATE_BAD_DESC_INDEX);
    UtAbortScope abortScope(beginOperation());
    const SQLULEN rows = getARD()->getArraySize();
    // The rows go by the bound buffers, so the status array is the
    // statement's, whichever fetch read the rowset.
    RowsetStatusOdbc2 = nullptr;
    PositionedRows = 0;
    const SQLRETURN rc = addRows(0, rows);
    if (SQLULEN* processed = IRD->getRowsProcessedPtr())
        *processed = rows;
    // Where the cursor stands is not known until the next fetch.
    AfterBulkOperation = true;
    OnRow = false;
    return rc;
}
