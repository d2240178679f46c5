#include "flatseldesc.h"

#include "baseconvert.h"
#include "basediag.h"
#include "baseoutstring.h"
#include "basetypes.h"
#include "flatconn.h"
#include "flaterror.h"
#include "flatobjs.h"
#include "flatstmt.h"
#include "uterror.h"

#include <algorithm>

namespace {

// The row number past every row: reading it makes the query evaluate its
// whole result.
constexpr U32 FLAT_ROW_PAST_ALL = 0xFFFFFFFF;
constexpr U16 FLAT_ROW_PRESENT = 0;
constexpr U16 FLAT_ROW_NONE = 3;

// How many bytes of a long value one SQLGetData call asks the producer
// for. Only character and binary buffers take a value in pieces; any other
// C type needs the whole value to convert it. A text buffer is filled from
// up to two source bytes per byte (UTF-16 into narrow characters), and a
// producer may hand as little as a quarter of what it is asked for in
// characters (a memo of the table's code page gives each byte up to four
// bytes of UTF-8, so it reads a quarter of the request): asking for less
// than eight times the buffer would return pieces shorter than the buffer.
U32 chunkRequest(S16 cType, SQLLEN bufferLength) {
    constexpr U32 NO_LIMIT = 0xFFFFFFFF;
    if (cType == SQL_C_DEFAULT || baseCTypeSize(cType) != 0)
        return NO_LIMIT;
    const SQLLEN room = std::max(bufferLength, SQLLEN(1));
    if (cType == SQL_C_BINARY)
        return U32(std::min(room, SQLLEN(NO_LIMIT - 1)));
    return U32(std::min(room, SQLLEN(NO_LIMIT / 8 - 4)) * 8 + 4);
}

}  // namespace

FlatSelectDesc::FlatSelectDesc(FlatStatement* owner) : FlatFetchDesc(owner) {}

bool FlatSelectDesc::readsNumberedRows() const {
    return !OwnerStmt->getFlatConnection()->isDeferQueryEvaluation() ||
           OwnerStmt->getCursorType() != SQL_CURSOR_FORWARD_ONLY;
}

UtStatus FlatSelectDesc::parse(const U8* text) {
    initResultSetGlobalInfo(&ResultSet);
    return ResultSet.parse(text, readsNumberedRows() ? U32(FLAT_PARSE_NUMBERED_ROWS) : 0U);
}

UtStatus FlatSelectDesc::execute() {
    RecNum = 0;
    if (ResultSet.execute() != UTSUCCESS)
        return UTFAILURE;
    if (OwnerStmt->getFlatConnection()->isDeferQueryEvaluation())
        return UTSUCCESS;
    U16 status = 0;
    return ResultSet.getRandomRow(FLAT_ROW_PAST_ALL, &status);
}

// --- Fetching -------------------------------------------------------------------

UtStatus FlatSelectDesc::releaseForUpdateOfLock() {
    if (!RowLocked)
        return UTSUCCESS;
    if (ResultSet.unlockCurrentRow() != UTSUCCESS)
        return UTFAILURE;
    RowLocked = false;
    return UTSUCCESS;
}

UtStatus FlatSelectDesc::lockForUpdateOf() {
    if (ResultSet.lockRow() != UTSUCCESS)
        return UTFAILURE;
    RowLocked = true;
    return UTSUCCESS;
}

UtStatus FlatSelectDesc::getNextRecord(U16* eof) {
    ResultSet.clearCancelRequested();
    if (releaseForUpdateOfLock() != UTSUCCESS)
        return UTFAILURE;
    const UtStatus status = readsNumberedRows() ? nextNumberedRow(eof) : nextDeferredRow(eof);
    if (status != UTSUCCESS)
        return UTFAILURE;
    if (*eof) {
        RecNum = 0;
        return UTSUCCESS;
    }
    return ResultSet.isForUpdateOf() ? lockForUpdateOf() : UTSUCCESS;
}

UtStatus FlatSelectDesc::nextDeferredRow(U16* eof) {
    ++RecNum;
    unsigned int endOfData = 0;
    if (ResultSet.getNextRow(&endOfData) != UTSUCCESS)
        return UTFAILURE;
    *eof = endOfData ? 1 : 0;
    return UTSUCCESS;
}

UtStatus FlatSelectDesc::nextNumberedRow(U16* eof) {
    // Rows the tables report with another status (a deleted record) are
    // no rows of the result: they are passed over.
    for (;;) {
        ++RecNum;
        U16 status = 0;
        if (ResultSet.getRandomRow(RecNum, &status) != UTSUCCESS)
            return UTFAILURE;
        if (status == FLAT_ROW_PRESENT || status == FLAT_ROW_NONE) {
            *eof = status == FLAT_ROW_NONE ? 1 : 0;
            return UTSUCCESS;
        }
    }
}

UtStatus FlatSelectDesc::getRandomRow(U32 row, U16* status, unsigned int lock) {
    ResultSet.clearCancelRequested();
    if (releaseForUpdateOfLock() != UTSUCCESS)
        return UTFAILURE;
    if (ResultSet.getRandomRow(row, status) != UTSUCCESS) {
        RecNum = 0;
        return UTFAILURE;
    }
    RecNum = *status == FLAT_ROW_PRESENT ? row : 0;
    if (RecNum && ResultSet.isForUpdateOf())
        return lockForUpdateOf();
    if (RecNum && lock)
        return ResultSet.lockRow();
    return UTSUCCESS;
}

// A long value comes in chunks: one call's piece takes as many as it needs
// to fill the application's buffer.
UtStatus FlatSelectDesc::getData(U16 column, S16 cType, BaseOutString* out) {
    Value.firstChunk();
    do {
        Value.setOffset(U32(out->getPieceOffset()));
        Value.recommendReturnLength(chunkRequest(cType, out->getOdbcMaxLen()));
        if (ResultSet.getData(U16(column - 1), &Value) != UTSUCCESS)
            return UTFAILURE;
        if (Value.isValueNull())
            return out->setNull();
        // A producer that hands the whole value leaves Offset and
        // BytesRemaining at 0; the converter then finds the piece itself.
        if (Value.getOffset() != 0 || Value.getBytesRemaining() != 0)
            out->setSourceChunk(Value.getOffset(), SQLLEN(Value.getBytesRemaining()));
        const S16 scale = ResultSet.getColumn(U16(column - 1))->getScale();
        if (convertInternalToC(Value.getFormat(), Value.getValueBuffer(), Value.getValueLength(),
                               cType, out, scale) != UTSUCCESS)
            return UTFAILURE;
    } while (out->wantsNextChunk());
    return UTSUCCESS;
}

UtStatus FlatSelectDesc::setToPreparedState() {
    const UtStatus status = releaseForUpdateOfLock();
    RecNum = 0;
    return status;
}

void FlatSelectDesc::cancelOpInProgress() { ResultSet.setCancelRequested(); }

// --- Row modifications ------------------------------------------------------------

UtStatus FlatSelectDesc::startChange(bool lockCurrentRow) {
    Changing = true;
    ChangeLocked = false;
    if (ResultSet.startAutoCommitTransaction() != UTSUCCESS)
        return UTFAILURE;
    if (!lockCurrentRow)
        return UTSUCCESS;
    if (ResultSet.lockRow() != UTSUCCESS)
        return UTFAILURE;
    ChangeLocked = true;
    return UTSUCCESS;
}

// Without native transactions the end of the automatic transaction does
// not release the lock the change took: the change gives it back, and only
// a lock it did take, so that a lock the cursor holds stays.
UtStatus FlatSelectDesc::releaseChangeLock() {
    const bool release =
        ChangeLocked && ResultSet.isAutoCommit() && !ResultSet.isNativeTransactions();
    ChangeLocked = false;
    return release ? ResultSet.unlockCurrentRow() : UTSUCCESS;
}

UtStatus FlatSelectDesc::commitChange() {
    if (releaseChangeLock() != UTSUCCESS || ResultSet.endAutoCommitTransaction(0) != UTSUCCESS)
        return failChange();
    Changing = false;
    return UTSUCCESS;
}

// The failure has said why: what abandoning the change reports besides is
// dropped, so that the call keeps its one diagnostic.
UtStatus FlatSelectDesc::failChange() {
    dropErrorsOf([this] { abortRowModification(); });
    return UTFAILURE;
}

UtStatus FlatSelectDesc::prepareForUpdate() {
    if (startChange(true) != UTSUCCESS || ResultSet.prepareForUpdate() != UTSUCCESS)
        return failChange();
    return UTSUCCESS;
}

UtStatus FlatSelectDesc::prepareForInsert() {
    if (startChange(false) != UTSUCCESS || ResultSet.prepareForInsert() != UTSUCCESS)
        return failChange();
    return UTSUCCESS;
}

// The column comes from the application (the update-column option), so it
// may name none of the result's columns.
UtStatus FlatSelectDesc::updateColumn(U16 column, FlatDataValue* value) {
    if (column >= ResultSet.getNumColumns())
        return baseFailStatus(BASE_STATE_BAD_DESC_INDEX);
    return ResultSet.updateColumn(column, value);
}

UtStatus FlatSelectDesc::updateRow() {
    if (ResultSet.updateRow() != UTSUCCESS)
        return failChange();
    return commitChange();
}

UtStatus FlatSelectDesc::insertRow() {
    if (ResultSet.insertRow() != UTSUCCESS)
        return failChange();
    return commitChange();
}

UtStatus FlatSelectDesc::deleteRow() {
    if (startChange(true) != UTSUCCESS || ResultSet.deleteRow() != UTSUCCESS)
        return failChange();
    // The record went, and its lock with it.
    ChangeLocked = false;
    return commitChange();
}

// The framework abandons a change that failed after the descriptor already
// has: by then there is nothing left to undo.
UtStatus FlatSelectDesc::abortRowModification() {
    if (!Changing)
        return UTSUCCESS;
    Changing = false;
    releaseChangeLock();
    ResultSet.abortRowModification();
    return ResultSet.endAutoCommitTransaction(1);
}

// --- Forwarded to the query object -----------------------------------------------------

UtStatus FlatSelectDesc::lockRow() { return ResultSet.lockRow(); }

UtStatus FlatSelectDesc::unlockRow(U32 row) {
    // A row number is a handle only to a root that numbers its rows; any
    // other root is reached through the row it stands on.
    FlatResultSet* root = ResultSet.getTopResultSet();
    if (root->isRowHandleOrdinal())
        return root->unlockRow(&row);
    if (row == RecNum)
        return ResultSet.unlockCurrentRow();
    return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
}

UtStatus FlatSelectDesc::getRowId(F64* rowId) { return ResultSet.getRowId(rowId); }

void FlatSelectDesc::dump(std::string* plan) { ResultSet.dump(plan); }

UtStatus FlatSelectDesc::addTablesToList(UtArray* list) { return ResultSet.addTablesToList(list); }

UtStatus FlatSelectDesc::changeTransactionMode(U32 mode) {
    return ResultSet.changeTransactionMode(mode);
}

UtStatus FlatSelectDesc::patchRowHandles() { return ResultSet.patchRowHandles(); }
