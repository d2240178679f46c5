/*
 * Moves a statement through its states: compile takes it from allocated to prepared, execute to
 * executed or to an open cursor, and closeCursor back again. The api methods check State first,
 * then publish the cancel flag where they compile or run something, and only then reach the
 * virtual operations. The number of IRD records decides whether an execution opened a cursor, and
 * Prepared decides whether closing it keeps the text. Results made by the framework enter through
 * openMemResult and share the same cursor state. The defaults at the end serve a statement class
 * that does not override them.
 */
#include "basestmt.h"

#include "api/apicall.h"

#include "baseconn.h"
#include "basedesc.h"
#include "baseescape.h"
#include "basememresult.h"
#include "bos.h"

BaseStatement::BaseStatement(BaseConnection* connection)
    : BaseHandle(SQL_HANDLE_STMT),
      OwnerCon(connection),
      NoScan(!connection->isAllowedToModifySql()),
      ARD(new BaseARD(this)),
      APD(new BaseAPD(this)),
      IRD(new BaseIRD(this)) {}

// The derived part is already destroyed here, so a virtual call would reach this class's own
// version. The engine's setToAllocatedState therefore has to run earlier, through apiFreeStmt with
// SQL_DROP.
BaseStatement::~BaseStatement() { OwnerCon->removeStatement(this); }

std::string BaseStatement::getDiagPrefix() const { return OwnerCon->getDiagPrefix(); }

BaseIRD* BaseStatement::getIRD() const { return IRD.get(); }

BaseDescriptor* BaseStatement::getARD() const { return ExplicitARD ? ExplicitARD : ARD.get(); }

BaseDescriptor* BaseStatement::getAPD() const { return ExplicitAPD ? ExplicitAPD : APD.get(); }

BaseIPD* BaseStatement::getIPD() const {
    if (!IPD) {
        BaseIPD* made = nullptr;
        // When allocIPD fails, IPD stays empty and the next call tries again; callers must be
        // ready for null.
        if (const_cast<BaseStatement*>(this)->allocIPD(&made) == UTSUCCESS)
            IPD.reset(made);
    }
    return IPD.get();
}

U16 BaseStatement::getNumParams() const { return static_cast<U16>(Sql.getParameterCount()); }

UtStatus BaseStatement::allocArrays(U16 columnCount) { return IRD->setCount(columnCount); }

std::atomic<bool>* BaseStatement::beginOperation() {
    CancelRequested = false;
    return &CancelRequested;
}

// --- Prepare and execute -------------------------------------------------

SQLRETURN BaseStatement::checkCanPrepare() const {
    if (State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    if (isCursorOpen())
        return baseFail(BASE_STATE_CURSOR_STATE);
    return SQL_SUCCESS;
}

// Forgets what the statement held: back to allocated, no text, no columns.
void BaseStatement::forgetStatement(U16 option) {
    // An allocated statement has nothing for the engine to give back, so the call is skipped;
    // SQL_DROP makes it regardless, as the engine's last notice.
    if (State != STMT_ALLOCATED || option == SQL_DROP)
        setToAllocatedState(option);
    MemResult.reset();
    IRD->setCount(0);
    Sql = BaseSqlString();
    Prepared = false;
    OnRow = false;
    State = STMT_ALLOCATED;
    Run = BaseParamRun();
}

UtStatus BaseStatement::compile(const std::string& sql) {
    // The old statement goes before the new text is scanned, so a failed scan or compile leaves
    // the statement allocated and not with its former text.
    forgetStatement();
    BaseSqlString scanned;
    if (baseScanSql(OwnerCon, sql, !NoScan, &scanned) != UTSUCCESS)
        return UTFAILURE;
    Sql = std::move(scanned);
    // The engine is handed the member and not the local scanned, which has been moved from and
    // ends with this call.
    if (prepareCompile(&Sql) != UTSUCCESS) {
        forgetStatement();
        return UTFAILURE;
    }
    State = STMT_PREPARED;
    return UTSUCCESS;
}

SQLRETURN BaseStatement::apiPrepare(const std::string& sql) {
    SQLRETURN rc = checkCanPrepare();
    if (rc != SQL_SUCCESS)
        return rc;
    UtAbortScope abortScope(beginOperation());
    if (compile(sql) != UTSUCCESS)
        return SQL_ERROR;
    // Set here and not in compile, because SQLExecDirect shares compile and its text must not be
    // open to a later SQLExecute.
    Prepared = true;
    return SQL_SUCCESS;
}

SQLRETURN BaseStatement::apiExecute() {
    if (State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    // An executed statement without a cursor passes this test and may run again at once; an open
    // cursor has to be closed first.
    if (isCursorOpen())
        return baseFail(BASE_STATE_CURSOR_STATE);
    if (!Prepared)
        return baseFail(BASE_STATE_NOT_PREPARED);
    UtAbortScope abortScope(beginOperation());
    return executeWithParams();
}

SQLRETURN BaseStatement::apiExecDirect(const std::string& sql) {
    SQLRETURN rc = checkCanPrepare();
    if (rc != SQL_SUCCESS)
        return rc;
    UtAbortScope abortScope(beginOperation());
    if (compile(sql) != UTSUCCESS)
        return SQL_ERROR;
    rc = executeWithParams();
    // Only an error drops the text. SQL_NEED_DATA must keep it, since the execution goes on once
    // the application has sent its values.
    if (rc == SQL_ERROR)
        forgetStatement();
    return rc;
}

void BaseStatement::rewindCursor() {
    OnRow = false;
    RowNumber = 0;
    GetDataState.reset();
    RowsetStart = 0;
    RowsetSizeUsed = 0;
    AfterEnd = false;
    RowsKnown = 0;
    RowsEnd = 0;
    RowsDelivered = 0;
    RowsetRows = 0;
    EngineRow = 0;
    EngineRowDeleted = false;
    AfterBulkOperation = false;
    PositionedRows = -1;
    LastGetDataColumn = 0;
    LimitedReturned = 0;
}

SQLRETURN BaseStatement::execute() {
    rewindCursor();
    SQLINTEGER functionCode = SQL_DIAG_UNKNOWN_STATEMENT;
    const char* function = getDynamicFunction(&functionCode);
    getDiag()->setDynamicFunction(function, functionCode);
    // The engine runs only when the transaction has begun. If either step fails the statement is
    // prepared again, so one made by SQLPrepare can be executed once more.
    if (OwnerCon->beginStatementTransaction() != UTSUCCESS || executePreparedStmt() != UTSUCCESS) {
        State = STMT_PREPARED;
        return SQL_ERROR;
    }
    // Read after the engine has run: with 3 records the statement has an open cursor, with 0 it is
    // merely executed.
    State = IRD->getCount() ? STMT_CURSOR : STMT_EXECUTED;
    // The diagnostics header of a statement without a result carries the
    // rows it affected (SQL_DIAG_ROW_COUNT).
    if (State == STMT_EXECUTED) {
        S32 rows = -1;
        if (rowCount(&rows) != UTSUCCESS)
            return SQL_ERROR;
        getDiag()->setRowCount(rows);
    }
    return SQL_SUCCESS;
}

const char* BaseStatement::getDynamicFunction(SQLINTEGER* code) const {
    *code = SQL_DIAG_UNKNOWN_STATEMENT;
    return "";
}

UtStatus BaseStatement::openMemResult(std::unique_ptr<BaseMemResult> result) {
    forgetStatement();
    if (result->describe(IRD.get()) != UTSUCCESS) {
        // describe may have failed midway, with the count set and some records filled; this clears
        // them, as an allocated statement has no columns.
        forgetStatement();
        return UTFAILURE;
    }
    // Stored only after forgetStatement, which resets MemResult. Prepared is false by now, so
    // closing this cursor returns the statement to allocated.
    MemResult = std::move(result);
    rewindCursor();
    State = STMT_CURSOR;
    return UTSUCCESS;
}

// --- Result information ------------------------------------------------

SQLRETURN BaseStatement::apiNumResultCols(SQLSMALLINT* count) {
    if (State == STMT_ALLOCATED || State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    if (count)
        *count = static_cast<SQLSMALLINT>(IRD->getCount());
    return SQL_SUCCESS;
}

SQLRETURN BaseStatement::apiRowCount(SQLLEN* rows) {
    if (State == STMT_ALLOCATED || State == STMT_PREPARED || State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    S32 count = PositionedRows;
    // The first source that knows wins: rows changed by a positioned operation, then the sum over
    // parameter sets, then the engine. A result held in memory never asks the engine. After a
    // positioned update of 2 rows, PositionedRows is 2 and the other sources are not consulted.
    if (count < 0 && !getSummedRowCount(&count) && !MemResult && rowCount(&count) != UTSUCCESS)
        return SQL_ERROR;
    if (rows)
        *rows = count;
    return SQL_SUCCESS;
}

SQLRETURN BaseStatement::apiMoreResults() {
    if (State == STMT_ALLOCATED || State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    // A statement run for an array of parameter sets has a result for
    // each; any other statement has one result at most.
    if (hasMoreParamSets())
        return executeNextParamSet();
    // A prepared statement has no result to end. An executed one goes through closeCursor too,
    // although it has no cursor, and so leaves the executed state.
    if (State != STMT_PREPARED)
        closeCursor();
    return SQL_NO_DATA;
}

// --- Closing and freeing -------------------------------------------------

void BaseStatement::closeCursor() {
    rewindCursor();
    // A memory result has no text to go back to, and text from SQLExecDirect may not be run again,
    // so both end allocated. Text from SQLPrepare stays and the statement returns to prepared.
    if (MemResult || !Prepared) {
        forgetStatement();
        return;
    }
    setToPreparedState();
    State = STMT_PREPARED;
}

SQLRETURN BaseStatement::apiCloseCursor() {
    if (State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    if (!isCursorOpen())
        return baseFail(BASE_STATE_CURSOR_STATE);
    closeCursor();
    return SQL_SUCCESS;
}

SQLRETURN BaseStatement::apiFreeStmt(SQLUSMALLINT option) {
    switch (option) {
    case SQL_CLOSE:
        // Unlike apiCloseCursor, SQL_CLOSE succeeds when nothing is open and then changes nothing.
        if (State == STMT_NEED_DATA)
            cancelNeedData();
        else if (State == STMT_EXECUTED || isCursorOpen())
            closeCursor();
        return SQL_SUCCESS;
    case SQL_DROP:
        // Comes before forgetStatement, which resets Run and with it the record of the parameter
        // whose value is being sent.
        cancelNeedData();
        forgetStatement(SQL_DROP);
        return SQL_SUCCESS;
    case SQL_UNBIND:
        // Acts on the descriptor in use, so an explicit one set by the application loses its
        // bindings as well.
        return baseResult(getARD()->setCount(0));
    case SQL_RESET_PARAMS:
        // The values still to be put are those of the bound parameters.
        if (State == STMT_NEED_DATA)
            return baseFail(BASE_STATE_SEQUENCE);
        return baseResult(getAPD()->setCount(0));
    default:
        return baseFail(BASE_STATE_BAD_ATTRIBUTE);
    }
}

SQLRETURN BaseStatement::apiCancel() {
    // Between the calls that put data no other call runs on the
    // statement: cancelling ends the exchange (the lock keeps out a
    // SQLPutData that another thread may be making). It is then an
    // ordinary call on the statement and starts with no diagnostics, as
    // every call does; a cancel of a call running in another thread leaves
    // them to that call.
    if (AwaitingData) {
        UtCriticalSectionGuard guard(getLock());
        // State is tested again under the lock: another thread may have finished the exchange
        // after AwaitingData was read. In that case the call falls through to an ordinary cancel.
        if (guard.getStatus() == UTSUCCESS && State == STMT_NEED_DATA) {
            getDiag()->clear();
            cancelNeedData();
            return SQL_SUCCESS;
        }
    }
    // No lock is taken on this path, because the call to be cancelled may be holding it. The flag
    // stays set until the next beginOperation clears it.
    CancelRequested = true;
    cancelServerOp();
    return SQL_SUCCESS;
}

// --- Defaults of the virtual operations ----------------------------------

UtStatus BaseStatement::prepareCompile(BaseSqlString*) { return allocArrays(0); }

UtStatus BaseStatement::executePreparedStmt() { return UTSUCCESS; }

namespace {

UtStatus notImplemented() {
    addOdbcError(BASE_STATE_NOT_IMPLEMENTED);
    return UTFAILURE;
}

}  // namespace

UtStatus BaseStatement::executeColumns(const BaseCatalogRequest&, BaseMemResult*) { return notImplemented(); }
UtStatus BaseStatement::executeSpecial(const BaseCatalogRequest&, BaseMemResult*) { return notImplemented(); }
UtStatus BaseStatement::executeStatistics(const BaseCatalogRequest&, BaseMemResult*) { return notImplemented(); }
UtStatus BaseStatement::executeTables(const BaseCatalogRequest&, BaseMemResult*) { return notImplemented(); }
UtStatus BaseStatement::executeForeign(const BaseCatalogRequest&, BaseMemResult*) { return notImplemented(); }
UtStatus BaseStatement::executePrimary(const BaseCatalogRequest&, BaseMemResult*) { return notImplemented(); }

// Reports the end of the data at once, which makes the default result an empty one.
UtStatus BaseStatement::fetchRow(U16* eof) {
    *eof = 1;
    return UTSUCCESS;
}

UtStatus BaseStatement::fetchRandomRow(U32, U16*, U16) { return notImplemented(); }
UtStatus BaseStatement::getData(U16, S16, BaseOutString*) { return notImplemented(); }

// Succeeds with -1, the count for an unknown number of rows, so execute does not fail for want of
// one.
UtStatus BaseStatement::rowCount(S32* rows) {
    *rows = -1;
    return UTSUCCESS;
}

UtStatus BaseStatement::bindParam(U16, const void*, S32, ParamBindChunkType) { return notImplemented(); }

UtStatus BaseStatement::allocIPD(BaseIPD** out) {
    *out = new BaseIPD(this);
    return UTSUCCESS;
}

UtStatus BaseStatement::setToPreparedState() { return UTSUCCESS; }
UtStatus BaseStatement::setToAllocatedState(U16) { return UTSUCCESS; }
void BaseStatement::cancelServerOp() {}
// Without a row operation of the engine there is no change to abandon.
UtStatus BaseStatement::abortRowModification() { return UTSUCCESS; }
UtStatus BaseStatement::deleteRow() { return notImplemented(); }
UtStatus BaseStatement::insertRow() { return notImplemented(); }
UtStatus BaseStatement::prepareForUpdate() { return notImplemented(); }
UtStatus BaseStatement::prepareForInsert() { return notImplemented(); }
UtStatus BaseStatement::unlockRandomRow(U32) { return notImplemented(); }
UtStatus BaseStatement::updateColumn(U16, const BaseDataValue*) { return notImplemented(); }
UtStatus BaseStatement::updateRow() { return notImplemented(); }
