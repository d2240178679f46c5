// Binding and fetching: SQLBindCol's records in the application row
// descriptor, rowsets read forward or by row number, the bound columns of
// each row converted in place into the application's buffers, and
// SQLGetData on the current row.
#include "basestmt.h"

#include "api/apicall.h"

#include "baseaddress.h"
#include "baseconn.h"
#include "basedesc.h"
#include "basememresult.h"
#include "basetypes.h"
#include "bos.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Row numbers reach the engine in 32 bits, and the highest of them asks it
// to read every row: the last row a result can have is one below.
constexpr SQLULEN LAST_ROW_NUMBER = 0xFFFFFFFEu;
// A rowset start past every row: the cursor goes after the end.
constexpr SQLULEN AFTER_END = ~SQLULEN(0);

constexpr U16 ROW_PRESENT = 0;
constexpr U16 ROW_NONE = 3;

// The terminator a C type's values end with in the buffer.
SQLLEN terminatorOf(SQLSMALLINT cType) {
    return cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0;
}

// SQL_ATTR_MAX_LENGTH as a byte count that a terminator can still be added
// to: a limit beyond any buffer limits nothing.
SQLLEN lengthLimit(SQLULEN maxLength) {
    constexpr SQLULEN LARGEST = std::numeric_limits<SQLLEN>::max() - 2;
    return static_cast<SQLLEN>(std::min(maxLength, LARGEST));
}

U32 diagnosticCount() { return UtErrorKeeper::getErrorList()->getCount(); }

// The call just cut a value and said so (01004): under MAX_LENGTH the cut
// is no truncation the application hears of.
void dropTruncationWarning(U32 before) {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    const UtError* last = list->getLast();
    if (list->getCount() > before && last->isWarning() &&
        static_cast<U16>(last->getDetail1()) == BASE_STATE_STRING_TRUNCATED)
        UtErrorKeeper::clearLastError();
}

}  // namespace

// --- Binding ---------------------------------------------------------------

SQLRETURN BaseStatement::apiBindCol(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                                    SQLLEN bufferLength, SQLLEN* indicator) {
    if (State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    // Bookmarks are off, so column 0 is no column; before a statement is
    // prepared any column may be bound.
    if (column == 0 || (State != STMT_ALLOCATED && column > IRD->getCount()))
        return baseFail(BASE_STATE_BAD_DESC_INDEX);
    if (!baseIsCType(cType))
        return baseFail(BASE_STATE_BAD_C_TYPE);
    if (bufferLength < 0)
        return baseFail(BASE_STATE_BAD_LENGTH);
    if (!value && column > getARD()->getCount())
        return SQL_SUCCESS;  // nothing was bound there
    if (column > getARD()->getCount() && getARD()->setCount(column) != UTSUCCESS)
        return SQL_ERROR;
    BaseRecord* record = getARD()->getRecord(column);
    record->setConciseType(cType);
    record->setOctetLength(bufferLength);
    record->setDataPtr(value);
    record->setIndicatorPtr(indicator);
    record->setOctetLengthPtr(indicator);
    // Unbinding the highest bound column lowers the count to the highest
    // column still bound.
    if (!value)
        return baseResult(getARD()->setCount(lastBoundColumn()));
    return SQL_SUCCESS;
}

U16 BaseStatement::lastBoundColumn() const {
    U16 column = getARD()->getCount();
    while (column && !getARD()->getRecord(column)->getDataPtr())
        --column;
    return column;
}

// --- Fetching rowsets ------------------------------------------------------

SQLRETURN BaseStatement::apiFetch() {
    const BaseRowsetReport report{getARD()->getArraySize(), IRD->getRowsProcessedPtr(),
                                  IRD->getArrayStatusPtr(), false};
    return fetchRowset(SQL_FETCH_NEXT, 0, report);
}

SQLRETURN BaseStatement::apiFetchScroll(SQLSMALLINT orientation, SQLLEN offset) {
    const BaseRowsetReport report{getARD()->getArraySize(), IRD->getRowsProcessedPtr(),
                                  IRD->getArrayStatusPtr(), false};
    return fetchRowset(orientation, offset, report);
}

SQLRETURN BaseStatement::apiExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset,
                                          SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
    const BaseRowsetReport report{RowsetSize, rowCount, rowStatus, true};
    return fetchRowset(static_cast<SQLSMALLINT>(orientation), offset, report);
}

SQLRETURN BaseStatement::fetchRowset(SQLSMALLINT orientation, SQLLEN offset,
                                     const BaseRowsetReport& report) {
    if (State == STMT_ALLOCATED || State == STMT_PREPARED || State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    if (!isCursorOpen())
        return baseFail(BASE_STATE_CURSOR_STATE);
    switch (orientation) {
    case SQL_FETCH_NEXT:
        break;
    case SQL_FETCH_PRIOR:
    case SQL_FETCH_FIRST:
    case SQL_FETCH_LAST:
    case SQL_FETCH_ABSOLUTE:
    case SQL_FETCH_RELATIVE:
        if (CursorType == SQL_CURSOR_FORWARD_ONLY)
            return baseFail(BASE_STATE_BAD_FETCH_TYPE);
        break;
    default:  // SQL_FETCH_BOOKMARK among them: bookmarks are off
        return baseFail(BASE_STATE_BAD_FETCH_TYPE);
    }
    UtAbortScope abortScope(beginOperation());
    GetDataState.reset();
    LastGetDataColumn = 0;
    LimitedReturned = 0;
    OnRow = false;
    State = STMT_POSITIONED;
    SQLULEN rows = 0;
    SQLRETURN rc = CursorType == SQL_CURSOR_FORWARD_ONLY ? fetchForward(report, &rows)
                                                         : fetchAt(orientation, offset, report, &rows);
    RowsetSizeUsed = report.Size;
    RowsetRows = rc == SQL_ERROR ? 0 : rows;
    RowsetStatusOdbc2 = report.Odbc2 ? report.Status : nullptr;
    AfterBulkOperation = false;
    if (report.Fetched)
        *report.Fetched = rows;
    if (report.Status && rows)
        std::fill(report.Status + rows, report.Status + report.Size, SQLUSMALLINT(SQL_ROW_NOROW));
    OnRow = rows != 0 && rc != SQL_ERROR;
    RowNumber = OnRow ? RowsetStart : 0;
    return rc;
}

namespace {

// The call's result from its rows: an error in every row fails it (except
// for SQLExtendedFetch, which still succeeds), an error in some of them is
// reported with the rows that worked.
SQLRETURN rowsetResult(SQLULEN rows, SQLULEN failed, bool odbc2) {
    return rows && failed == rows && !odbc2 ? SQL_ERROR : SQL_SUCCESS;
}

}  // namespace

SQLRETURN BaseStatement::fetchForward(const BaseRowsetReport& report, SQLULEN* rows) {
    if (AfterEnd)
        return SQL_NO_DATA;
    SQLULEN failed = 0;
    for (SQLULEN index = 0; index < report.Size; ++index) {
        const U32 before = diagnosticCount();
        bool endOfData = false;
        if (fetchOne(&endOfData) != UTSUCCESS) {
            // The result cannot be read on: the rows so far stand, this one
            // is an error, and the rowset ends with it.
            baseSetDiagPosition(before, index + 1, 0);
            if (report.Status)
                report.Status[index] = SQL_ROW_ERROR;
            *rows = index + 1;
            RowsetStart = RowsDelivered - index + 1;
            return rowsetResult(*rows, failed + 1, report.Odbc2);
        }
        if (endOfData) {
            AfterEnd = true;
            break;
        }
        ++RowsDelivered;
        EngineRow = RowsDelivered;
        EngineRowDeleted = false;
        const SQLUSMALLINT status = transferRow(index, report.Odbc2);
        failed += status == SQL_ROW_ERROR;
        if (report.Status)
            report.Status[index] = status;
        *rows = index + 1;
    }
    if (!*rows)
        return SQL_NO_DATA;
    RowsetStart = RowsDelivered - *rows + 1;
    return rowsetResult(*rows, failed, report.Odbc2);
}

UtStatus BaseStatement::fetchOne(bool* endOfData) {
    if (MaxRows && RowsDelivered >= MaxRows) {
        *endOfData = true;
        return UTSUCCESS;
    }
    if (MemResult) {
        *endOfData = !MemResult->next();
        return UTSUCCESS;
    }
    U16 eof = 0;
    if (fetchRow(&eof) != UTSUCCESS)
        return UTFAILURE;
    *endOfData = eof != 0;
    return UTSUCCESS;
}

SQLRETURN BaseStatement::fetchAt(SQLSMALLINT orientation, SQLLEN offset,
                                 const BaseRowsetReport& report, SQLULEN* rows) {
    SQLULEN start = 0;
    bool overlapsStart = false;
    if (findRowsetStart(orientation, offset, report.Size, &start, &overlapsStart) != UTSUCCESS)
        return SQL_ERROR;
    if (start == 0) {
        RowsetStart = 0;
        AfterEnd = false;
        return SQL_NO_DATA;
    }
    SQLULEN failed = 0;
    for (SQLULEN index = 0; index < report.Size; ++index) {
        const U32 before = diagnosticCount();
        U16 rowStatus = ROW_NONE;
        if (readRowAt(start > AFTER_END - index ? AFTER_END : start + index, &rowStatus) != UTSUCCESS) {
            // As when reading forward: the rows so far stand, this one is an
            // error, and the rowset ends with it.
            baseSetDiagPosition(before, index + 1, 0);
            if (report.Status)
                report.Status[index] = SQL_ROW_ERROR;
            *rows = index + 1;
            ++failed;
            break;
        }
        if (rowStatus == ROW_NONE)
            break;
        // A row that is gone still holds its place in the rowset.
        const SQLUSMALLINT status =
            rowStatus == ROW_PRESENT ? transferRow(index, report.Odbc2) : SQLUSMALLINT(SQL_ROW_DELETED);
        failed += status == SQL_ROW_ERROR;
        if (report.Status)
            report.Status[index] = status;
        *rows = index + 1;
    }
    if (!*rows) {
        RowsetStart = 0;
        AfterEnd = true;
        return SQL_NO_DATA;
    }
    RowsetStart = start;
    AfterEnd = false;
    if (overlapsStart)
        addOdbcWarning(BASE_STATE_FETCH_BEFORE_ROWSET);
    return rowsetResult(*rows, failed, report.Odbc2);
}

UtStatus BaseStatement::findRowsetStart(SQLSMALLINT orientation, SQLLEN offset, SQLULEN size,
                                        SQLULEN* start, bool* overlapsStart) {
    const bool beforeStart = RowsetStart == 0 && !AfterEnd;
    const SQLULEN magnitude = offset < 0 ? SQLULEN(0) - SQLULEN(offset) : SQLULEN(offset);
    SQLULEN last = 0;
    switch (orientation) {
    case SQL_FETCH_NEXT:
        // The step is the rowset size the previous fetch used.
        *start = beforeStart ? 1 : AfterEnd ? AFTER_END : RowsetStart + (RowsetSizeUsed ? RowsetSizeUsed : size);
        return UTSUCCESS;
    case SQL_FETCH_FIRST:
        *start = 1;
        return UTSUCCESS;
    case SQL_FETCH_LAST:
        if (findLastRow(&last) != UTSUCCESS)
            return UTFAILURE;
        *start = last == 0 ? AFTER_END : size <= last ? last - size + 1 : 1;
        return UTSUCCESS;
    case SQL_FETCH_PRIOR:
        if (beforeStart || RowsetStart == 1) {
            *start = 0;
        } else if (AfterEnd) {
            if (findLastRow(&last) != UTSUCCESS)
                return UTFAILURE;
            *overlapsStart = last < size;
            *start = last < size ? 1 : last - size + 1;
        } else {
            *overlapsStart = RowsetStart <= size;
            *start = RowsetStart <= size ? 1 : RowsetStart - size;
        }
        return UTSUCCESS;
    case SQL_FETCH_RELATIVE:
        if ((beforeStart && offset > 0) || (AfterEnd && offset < 0))
            return findAbsoluteStart(offset, size, start, overlapsStart);
        if (beforeStart) {
            *start = 0;
        } else if (AfterEnd) {
            *start = AFTER_END;
        } else if (offset >= 0) {
            *start = RowsetStart > AFTER_END - magnitude ? AFTER_END : RowsetStart + magnitude;
        } else if (magnitude < RowsetStart) {
            *start = RowsetStart - magnitude;
        } else {
            // Before row 1: the first rowset when the step back was at most
            // a rowset, else before the start.
            *overlapsStart = RowsetStart > 1 && magnitude <= size;
            *start = *overlapsStart ? 1 : 0;
        }
        return UTSUCCESS;
    default:  // SQL_FETCH_ABSOLUTE
        return findAbsoluteStart(offset, size, start, overlapsStart);
    }
}

UtStatus BaseStatement::findAbsoluteStart(SQLLEN offset, SQLULEN size, SQLULEN* start,
                                          bool* overlapsStart) {
    if (offset >= 0) {
        *start = SQLULEN(offset);
        return UTSUCCESS;
    }
    const SQLULEN magnitude = SQLULEN(0) - SQLULEN(offset);
    SQLULEN last = 0;
    if (findLastRow(&last) != UTSUCCESS)
        return UTFAILURE;
    if (magnitude <= last) {
        *start = last - magnitude + 1;
    } else {
        *overlapsStart = magnitude <= size;
        *start = *overlapsStart ? 1 : 0;
    }
    return UTSUCCESS;
}

// The engine answers for one row number at a time: the last row is found by
// doubling the row number until a row is missing, then halving the gap
// between the highest row seen and the lowest row missing.
UtStatus BaseStatement::findLastRow(SQLULEN* last) {
    U16 status = 0;
    while (!RowsEnd) {
        if (RowsKnown >= LAST_ROW_NUMBER) {
            RowsEnd = LAST_ROW_NUMBER + 1;
            break;
        }
        const SQLULEN probe = RowsKnown == 0 ? 1 : std::min(RowsKnown * 2, LAST_ROW_NUMBER);
        if (readRowAt(probe, &status) != UTSUCCESS)
            return UTFAILURE;
    }
    while (RowsEnd - RowsKnown > 1)
        if (readRowAt(RowsKnown + (RowsEnd - RowsKnown) / 2, &status) != UTSUCCESS)
            return UTFAILURE;
    *last = RowsEnd - 1;
    return UTSUCCESS;
}

UtStatus BaseStatement::readRowAt(SQLULEN row, U16* status) {
    *status = ROW_NONE;
    if (row == 0 || row > LAST_ROW_NUMBER)
        return UTSUCCESS;
    const bool known = RowsEnd && row >= RowsEnd;
    if (!known && !(MaxRows && row > MaxRows)) {
        if (MemResult)
            *status = MemResult->moveTo(row) ? ROW_PRESENT : ROW_NONE;
        else if (fetchRandomRow(static_cast<U32>(row), status, 0) != UTSUCCESS)
            return UTFAILURE;
        EngineRow = *status == ROW_NONE ? 0 : row;
        EngineRowDeleted = false;
    }
    if (*status != ROW_NONE)
        RowsKnown = std::max(RowsKnown, row);
    else if (!RowsEnd || row < RowsEnd)
        RowsEnd = row;
    return UTSUCCESS;
}

// --- Bound columns ---------------------------------------------------------

SQLUSMALLINT BaseStatement::transferRow(SQLULEN index, bool odbc2) {
    if (RetrieveData == SQL_RD_OFF)
        return SQL_ROW_SUCCESS;
    // The thread's list is looked up once a row: each column only counts it.
    const UtErrorList* diagnostics = UtErrorKeeper::getErrorList();
    const U32 first = diagnostics->getCount();
    bool failed = false;
    const BaseDescriptor* ard = getARD();
    const U16 columns = std::min(ard->getCount(), IRD->getCount());
    for (U16 column = 1; column <= columns; ++column) {
        const BaseRecord* binding = ard->getRecord(column);
        if (!binding->getDataPtr())
            continue;
        const U32 before = diagnostics->getCount();
        if (transferColumn(column, *binding, index) != UTSUCCESS)
            failed = true;
        if (diagnostics->getCount() > before)
            baseSetDiagPosition(before, index + 1, column);
    }
    if (failed && odbc2) {
        addOdbcWarning(BASE_STATE_ERROR_IN_ROW);
        baseSetDiagPosition(diagnostics->getCount() - 1, index + 1, 0);
    }
    if (failed)
        return SQL_ROW_ERROR;
    return diagnostics->getCount() > first && !odbc2 ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS;
}

// The value goes to the row's element of the bound arrays: column-wise, each
// array steps by its element's size; row-wise, every array steps by the
// size of the application's row structure. The bind offset moves them all.
BaseStatement::BaseBoundElement BaseStatement::boundElement(const BaseRecord& binding, U16 column,
                                                           SQLULEN index) const {
    const SQLULEN offset = getARD()->getBindOffsetPtr() ? SQLULEN(*getARD()->getBindOffsetPtr()) : 0;
    SQLULEN dataStep = getARD()->getBindType();
    SQLULEN lengthStep = dataStep;
    if (getARD()->getBindType() == SQL_BIND_BY_COLUMN) {
        dataStep = SQLULEN(baseCTypeSize(boundCType(binding, column)));
        if (dataStep == 0)
            dataStep = SQLULEN(binding.getOctetLength());
        lengthStep = sizeof(SQLLEN);
    }
    BaseBoundElement element{baseShifted(binding.getDataPtr(), offset + index * dataStep),
                             binding.getIndicatorPtr(), binding.getOctetLengthPtr()};
    if (element.Indicator)
        element.Indicator = baseShifted(element.Indicator, offset + index * lengthStep);
    if (element.Length)
        element.Length = baseShifted(element.Length, offset + index * lengthStep);
    return element;
}

UtStatus BaseStatement::transferColumn(U16 column, const BaseRecord& binding, SQLULEN index) {
    const SQLSMALLINT cType = binding.getConciseType();
    const SQLLEN bufferLength = binding.getOctetLength();
    const BaseBoundElement element = boundElement(binding, column, index);
    void* data = element.Data;
    SQLLEN* indicator = element.Indicator;
    SQLLEN* length = element.Length;
    // Separate indicator and length buffers: the converter writes one word,
    // which then goes where it belongs.
    SQLLEN word = 0;
    SQLLEN* target = indicator == length ? indicator : &word;
    const bool limited = limitsLength(column, cType);
    const SQLLEN limit = lengthLimit(MaxLength);
    const SQLLEN capacity = limited ? std::min(bufferLength, limit + terminatorOf(cType)) : bufferLength;
    BaseOutString out(data, capacity, target, nullptr);
    if (cType == SQL_C_NUMERIC && binding.getPrecision() > 0)
        out.setNumericTarget(static_cast<SQLCHAR>(binding.getPrecision()),
                             static_cast<SQLSCHAR>(binding.getScale()));
    const U32 before = limited ? diagnosticCount() : 0;
    if (getColumnData(column, cType, &out) != UTSUCCESS)
        return UTFAILURE;
    if (limited)
        limitLength(target, limit, capacity < bufferLength, before, nullptr);
    if (target != &word)
        return UTSUCCESS;
    if (word == SQL_NULL_DATA) {
        if (!indicator)
            return baseFailStatus(BASE_STATE_INDICATOR_REQUIRED);
        *indicator = SQL_NULL_DATA;
        return UTSUCCESS;
    }
    if (indicator)
        *indicator = 0;
    if (length)
        *length = word;
    return UTSUCCESS;
}

UtStatus BaseStatement::getColumnData(U16 column, SQLSMALLINT cType, BaseOutString* out) {
    return MemResult ? MemResult->getData(column, cType, out)
                     : getData(column, static_cast<S16>(cType), out);
}

bool BaseStatement::limitsLength(U16 column, SQLSMALLINT cType) const {
    if (!MaxLength || (terminatorOf(cType) == 0 && cType != SQL_C_BINARY))
        return false;
    const BaseIRDRecord* record = IRD->getRecord(column);
    return record && record->isCharacterOrBinary();
}

// After a value was read under MAX_LENGTH: the length the application sees
// is at most what is left of the limit; when the limit, not the buffer, cut
// the value, the cut is silent and the value is complete.
void BaseStatement::limitLength(SQLLEN* length, SQLLEN room, bool cutByLimit, U32 diagnosticsBefore,
                                BaseGetDataState* pieces) {
    if (length && *length != SQL_NULL_DATA && (*length == SQL_NO_TOTAL || *length > room))
        *length = room;
    if (!cutByLimit)
        return;
    dropTruncationWarning(diagnosticsBefore);
    if (pieces)
        pieces->Done = true;
}

// --- SQLGetData ------------------------------------------------------------

SQLRETURN BaseStatement::checkGetDataColumn(SQLUSMALLINT column) {
    if (!HaveGetDataRules) {
        GetDataRules = OwnerCon->getInfo(SQL_GETDATA_EXTENSIONS);
        HaveGetDataRules = true;
    }
    // One row of a block cursor is reached through SQLSetPos, which only a
    // driver that says SQL_GD_BLOCK allows.
    if (RowsetSizeUsed > 1 && !(GetDataRules & SQL_GD_BLOCK))
        return baseFail(BASE_STATE_NOT_IMPLEMENTED);
    const bool bound = column <= getARD()->getCount() && getARD()->getRecord(column)->getDataPtr();
    if (bound && !(GetDataRules & SQL_GD_BOUND))
        return baseFail(BASE_STATE_BAD_DESC_INDEX);
    if (!bound && !(GetDataRules & SQL_GD_ANY_COLUMN) && column < lastBoundColumn())
        return baseFail(BASE_STATE_BAD_DESC_INDEX);
    if (!(GetDataRules & SQL_GD_ANY_ORDER) && column < LastGetDataColumn)
        return baseFail(BASE_STATE_BAD_DESC_INDEX);
    return SQL_SUCCESS;
}

SQLRETURN BaseStatement::apiGetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                                    SQLLEN bufferLength, SQLLEN* indicator) {
    if (State == STMT_ALLOCATED || State == STMT_PREPARED || State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    // A row SQLSetPos deleted or failed on still has a number: the cursor
    // stands on it, but it cannot be read.
    if (!OnRow)
        return baseFail(RowNumber ? BASE_STATE_BAD_CURSOR_POSITION : BASE_STATE_CURSOR_STATE);
    // Bookmarks are off, so column 0 is no column either.
    if (column == 0 || column > IRD->getCount())
        return baseFail(BASE_STATE_BAD_DESC_INDEX);
    if (bufferLength < 0)
        return baseFail(BASE_STATE_BAD_LENGTH);
    // Checked before the value is read: a NULL would otherwise answer
    // SQL_NULL_DATA for a type that is none.
    if (cType != SQL_ARD_TYPE && !baseIsCType(cType))
        return baseFail(BASE_STATE_BAD_C_TYPE);
    SQLRETURN rc = checkGetDataColumn(column);
    if (rc == SQL_SUCCESS)
        rc = standOnCurrentRow();
    if (rc != SQL_SUCCESS)
        return rc;
    // SQL_ARD_TYPE: the type, and a numeric's precision and scale, are the
    // column's record in the application row descriptor.
    const BaseRecord* described = cType == SQL_ARD_TYPE ? getARD()->getRecord(column) : nullptr;
    if (cType == SQL_ARD_TYPE)
        cType = described ? described->getConciseType() : SQL_C_DEFAULT;
    if (GetDataState.Column != column) {
        GetDataState.reset();
        GetDataState.Column = column;
        LimitedReturned = 0;
    }
    LastGetDataColumn = column;
    if (GetDataState.Done)
        return SQL_NO_DATA;
    UtAbortScope abortScope(beginOperation());
    const bool limited = limitsLength(column, cType);
    const SQLLEN room = limited ? std::max(lengthLimit(MaxLength) - LimitedReturned, SQLLEN(0)) : 0;
    const SQLLEN capacity = limited ? std::min(bufferLength, room + terminatorOf(cType)) : bufferLength;
    BaseOutString out(value, capacity, indicator, &GetDataState);
    if (described && cType == SQL_C_NUMERIC && described->getPrecision() > 0)
        out.setNumericTarget(static_cast<SQLCHAR>(described->getPrecision()),
                             static_cast<SQLSCHAR>(described->getScale()));
    const U32 before = diagnosticCount();
    if (getColumnData(column, cType, &out) != UTSUCCESS)
        return SQL_ERROR;
    if (limited) {
        const bool cutByLimit = capacity < bufferLength;
        if (!cutByLimit && !GetDataState.Done)
            LimitedReturned += capacity - terminatorOf(cType);
        limitLength(indicator, room, cutByLimit, before, &GetDataState);
    }
    return SQL_SUCCESS;
}
