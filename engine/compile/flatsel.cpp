#include "flatsel.h"

#include "basediag.h"
#include "bos.h"
#include "flatconn.h"
#include "flatobjs.h"
#include "flatstmt.h"

FlatResultSetGlobalInfo::~FlatResultSetGlobalInfo() { delete TopResultSet; }

void FlatResultSetGlobalInfo::setStatement(FlatStatement* statement) {
    Stmt = statement;
    setConnection(statement ? statement->getFlatConnection() : nullptr);
}

UtStatus FlatResultSetGlobalInfo::parse(const U8*, U32) {
    addOdbcError(BASE_STATE_NOT_IMPLEMENTED, FLATMSG_STATEMENT_NOT_YET, "SELECT");
    return UTFAILURE;
}

void FlatResultSetGlobalInfo::setTopResultSet(FlatResultSet* root) {
    delete TopResultSet;
    TopResultSet = root;
}

UtStatus FlatResultSetGlobalInfo::requireTree() const {
    if (TopResultSet)
        return UTSUCCESS;
    // Only a query that failed to compile has no tree, and such a
    // statement is never executed.
    addOdbcError(BASE_STATE_GENERAL_ERROR);
    return UTFAILURE;
}

// --- Executing and fetching ---------------------------------------------------

UtStatus FlatResultSetGlobalInfo::execute() {
    if (requireTree() != UTSUCCESS)
        return UTFAILURE;
    CancelRequested = false;
    HaveGottenRows = false;
    if (TopResultSet->execute() != UTSUCCESS)
        return UTFAILURE;
    Executed = true;
    return UTSUCCESS;
}

UtStatus FlatResultSetGlobalInfo::getNewFirstRow(unsigned int* endOfData) {
    if (!Executed && execute() != UTSUCCESS)
        return UTFAILURE;
    HaveGottenRows = true;
    return TopResultSet->getNewFirstRow(endOfData);
}

UtStatus FlatResultSetGlobalInfo::getNextRow(unsigned int* endOfData) {
    if (!HaveGottenRows)
        return getNewFirstRow(endOfData);
    return TopResultSet->getNextRow(endOfData);
}

UtStatus FlatResultSetGlobalInfo::getRandomRow(U32 rowNumber, U16* rowStatus) {
    if (!HaveGottenRows) {
        unsigned int endOfData = 0;
        if (getNewFirstRow(&endOfData) != UTSUCCESS)
            return UTFAILURE;
    }
    return TopResultSet->getRandomRow(&rowNumber, rowStatus);
}

UtStatus FlatResultSetGlobalInfo::getData(U16 column, FlatDataValue* value) {
    return TopResultSet->getData(column, value);
}

FlatResultSetColumn* FlatResultSetGlobalInfo::getColumn(U16 index) const {
    return TopResultSet ? TopResultSet->getColumn(index) : nullptr;
}

U16 FlatResultSetGlobalInfo::getNumColumns() const {
    return TopResultSet ? TopResultSet->getNumColumns() : 0;
}

UtStatus FlatResultSetGlobalInfo::getRowId(F64* rowId) { return TopResultSet->getRowId(rowId); }

bool FlatResultSetGlobalInfo::isReadOnly() const { return !TopResultSet || TopResultSet->isReadOnly(); }

UtStatus FlatResultSetGlobalInfo::addTablesToList(UtArray* tables) {
    return TopResultSet ? TopResultSet->addTablesToList(tables) : UTSUCCESS;
}

UtStatus FlatResultSetGlobalInfo::changeTransactionMode(U32 mode) {
    return TopResultSet ? TopResultSet->changeTransactionMode(mode) : UTSUCCESS;
}

UtStatus FlatResultSetGlobalInfo::patchRowHandles() {
    return TopResultSet ? TopResultSet->patchRowHandles() : UTSUCCESS;
}

UtStatus FlatResultSetGlobalInfo::currentOfCursor(FlatCurrentOfCursor* cursor) {
    return TopResultSet->currentOfCursor(cursor);
}

// --- Row operations ---------------------------------------------------------------

UtStatus FlatResultSetGlobalInfo::lockRow() { return TopResultSet->lockRow(); }
UtStatus FlatResultSetGlobalInfo::unlockCurrentRow() { return TopResultSet->unlockCurrentRow(); }
UtStatus FlatResultSetGlobalInfo::prepareForUpdate() { return TopResultSet->prepareForUpdate(); }
UtStatus FlatResultSetGlobalInfo::prepareForInsert() { return TopResultSet->prepareForInsert(); }

UtStatus FlatResultSetGlobalInfo::updateColumn(U16 column, FlatDataValue* value) {
    return TopResultSet->updateColumn(column, value);
}

UtStatus FlatResultSetGlobalInfo::updateRow() { return TopResultSet->updateRow(); }
UtStatus FlatResultSetGlobalInfo::insertRow() { return TopResultSet->insertRow(); }
UtStatus FlatResultSetGlobalInfo::deleteRow() { return TopResultSet->deleteRow(); }
void FlatResultSetGlobalInfo::abortRowModification() { TopResultSet->abortRowModification(); }

// --- Transactions -------------------------------------------------------------------

bool FlatResultSetGlobalInfo::isAutoCommit() const { return getConnection()->isAutoCommit(); }

bool FlatResultSetGlobalInfo::isNativeTransactions() const {
    return getConnection()->isNativeTransactions();
}

bool FlatResultSetGlobalInfo::isExplicateLockingNeeded() const {
    return getConnection()->isExplicateLockingNeeded();
}

// Only an auto-commit connection has automatic transactions: in a manual
// transaction the changes wait for its end, so every caller may call the
// pair whatever the mode.
UtStatus FlatResultSetGlobalInfo::startAutoCommitTransaction() {
    if (!isAutoCommit())
        return UTSUCCESS;
    return getConnection()->startAutoCommitTransaction();
}

UtStatus FlatResultSetGlobalInfo::endAutoCommitTransaction(U16 flag) {
    if (!isAutoCommit())
        return UTSUCCESS;
    return getConnection()->endAutoCommitTransaction(Stmt->getLockTables(), flag);
}

// --- Cancelling -----------------------------------------------------------------------

UtStatus FlatResultSetGlobalInfo::checkEscape() {
    bool interrupted = CancelRequested;
    // The system is asked on every 128th call only: it is the slow check.
    if (!interrupted && EscapeEnabled && (++EscapeCounter & 0x7F) == 0)
        interrupted = bosabort() != 0;
    if (!interrupted)
        return UTSUCCESS;
    addNativeResourceError(BASE_STATE_CANCELLED, FLATMSG_CANCELLED);
    return UTFAILURE;
}
