#include "flatconn.h"

#include "flatinfo.h"
#include "flatshar.h"
#include "flatstmt.h"

#include "basediag.h"
#include "uterror.h"

#include <cstring>
#include <string>

namespace {

// The temporary files' write buffers.
constexpr U32 TMP_FILE_BUFFER = 32768;

// The newest diagnostic, an error of the disconnect's clean-up, becomes a
// warning of the disconnect with the same text.
void demoteLastErrorToDisconnectWarning() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    const UtError* last = list->getLast();
    if (!last || last->isWarning())
        return;
    const U16 number = last->getNumber();
    const std::string text = last->getText();
    list->removeLast();
    UtErrorKeeper::addError(UtErrorKeeper::allocError(number, text.c_str(), ERRORTYPE_WARNING,
                                                      BASE_STATE_DISCONNECT_ERROR));
}

}  // namespace

FlatConnection::FlatConnection(BaseEnv* env)
    : BaseConnection(env), BlobParamFile(TMP_FILE_BUFFER), RowHandleFile(TMP_FILE_BUFFER) {}

// The statements go first: their cursors and table lists still reach the
// connection's open tables while they are destroyed.
FlatConnection::~FlatConnection() {
    freeStatements();
    destroySharedDescs();
}

UtStatus FlatConnection::connectInit() {
    if (getConnectOptions() != UTSUCCESS)
        return UTFAILURE;
    setInfoTable(&FLAT_DEFAULT_INFO);
    return BaseConnection::connectInit();
}

// The framework's reset always runs: a temporary file that cannot be cut
// back must not leave the handle half connected, so it is a warning of the
// disconnect.
UtStatus FlatConnection::setToAllocatedState() {
    {
        // Every table is closed, even when the lock is refused: the
        // connection that had them is ending.
        UtCriticalSectionGuard guard(&SharedDescListLock);
        if (guard.getStatus() != UTSUCCESS)
            demoteLastErrorToDisconnectWarning();
        destroySharedDescs();
    }
    const UtStatus reset = BaseConnection::setToAllocatedState();
    VmPoolInitialized = false;
    if (RowHandleFile.tmpTruncate(0) != UTSUCCESS)
        demoteLastErrorToDisconnectWarning();
    // The statements, and with them every long parameter value, are gone.
    BlobOffsets.shrink(0);
    if (BlobParamFile.tmpTruncate(0) != UTSUCCESS)
        demoteLastErrorToDisconnectWarning();
    return reset;
}

UtStatus FlatConnection::getAskedForInfo(U16 infoType, BaseInfoValue* value, bool* answered) {
    const FlatRowChanges can{CanDoUpdate, CanDoDelete, CanDoInsert, CanDoLocking};
    *answered = flatRowChangeInfo(infoType, can, value);
    return UTSUCCESS;
}

UtStatus FlatConnection::getConnectOption(SQLINTEGER option, BaseAttrValue* value) {
    if (option != FLAT_CONN_OPTION_SETUP_DIALOG)
        return BaseConnection::getConnectOption(option, value);
    *value = BaseAttrValue{};
    return UTSUCCESS;
}

UtStatus FlatConnection::setConnectOption(SQLINTEGER option, const BaseAttrValue& value) {
    switch (option) {
    case SQL_ATTR_ACCESS_MODE:
        if (BaseConnection::setConnectOption(option, value) != UTSUCCESS)
            return UTFAILURE;
        OpenReadOnly = value.Number == SQL_MODE_READ_ONLY;
        return UTSUCCESS;
    case SQL_ATTR_AUTOCOMMIT: {
        // A value the framework refuses must not reach the statements first.
        const bool known = value.Number == SQL_AUTOCOMMIT_ON || value.Number == SQL_AUTOCOMMIT_OFF;
        const U32 mode = value.Number == SQL_AUTOCOMMIT_ON ? 1 : 0;
        if (known && !NativeTransactions && changeStatementsTransactionMode(mode) != UTSUCCESS)
            return UTFAILURE;
        if (BaseConnection::setConnectOption(option, value) != UTSUCCESS)
            return UTFAILURE;
        if (mode == 1)
            CommittingChanges = true;
        return UTSUCCESS;
    }
    case SQL_ATTR_CURRENT_CATALOG:
        // Before the connection exists there is no driver to move: the name
        // waits in the framework.
        if (isConnected())
            return setDatabaseName(reinterpret_cast<const U8*>(value.Text.c_str()));
        return BaseConnection::setConnectOption(option, value);
    case FLAT_CONN_OPTION_SETUP_DIALOG:
        bringSetupDialog(static_cast<U32>(value.Number));
        return UTSUCCESS;
    case FLAT_CONN_OPTION_MODIFY_SQL:
        return UTSUCCESS;
    default:
        return BaseConnection::setConnectOption(option, value);
    }
}

UtStatus FlatConnection::changeStatementsTransactionMode(U32 mode) {
    UtCriticalSectionGuard guard(getStatementsLock());
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    for (U32 i = 0; i < getNumStatements(); ++i)
        if (static_cast<FlatStatement*>(getStatement(i))->changeTransactionMode(mode) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus FlatConnection::associateStatementToTables(FlatStatement* statement, UtArray* tables) {
    UtCriticalSectionGuard guard(&SharedDescListLock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    for (U32 i = 0; i < tables->getCount(); ++i) {
        auto* table = static_cast<FlatSharedDesc*>((*tables)[i]);
        if (table->associateStatementToTable(statement) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

void FlatConnection::unassociateStatementFromTables(FlatStatement* statement, UtArray* tables) {
    // Forgetting a statement must not be skipped because the lock is
    // refused: a table would keep a pointer to a statement that is gone.
    const bool entered = SharedDescListLock.enter() == UTSUCCESS;
    for (U32 i = 0; i < tables->getCount(); ++i)
        static_cast<FlatSharedDesc*>((*tables)[i])->unassociateStatementFromTable(statement);
    if (!entered)
        return;
    // A table the statement was the last to use goes to the idle cache (or
    // closes) as when its last cursor closes; otherwise it would stay open
    // beyond the cache, an exclusive one included, until the disconnect.
    // Releasing one table can close another idle one of the list, so each
    // is found in the list before it is touched.
    for (U32 i = 0; i < tables->getCount(); ++i)
        if (FlatSharedDesc* table = findListedSharedDesc((*tables)[i]))
            removeSharedDesc(table, false, true);
    SharedDescListLock.leave();
}

UtStatus FlatConnection::changeDatabase(const U8*) { return UTSUCCESS; }

UtStatus FlatConnection::createAliases(FlatDataTypeParser*) { return UTSUCCESS; }

UtStatus FlatConnection::prepareToCommit(FlatSharedDesc*, FlatFileCursor** cursor) {
    *cursor = nullptr;
    return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
}

void FlatConnection::bringSetupDialog(U32) {}

UtStatus FlatConnection::startAutoCommitTransaction() { return UTSUCCESS; }

UtStatus FlatConnection::endAutoCommitTransaction(UtArray* tables, U16) {
    if (!AutoCommitPatchingNeeded)
        return UTSUCCESS;
    return patchRowHandles(tables);
}

UtStatus FlatConnection::patchRowHandles(UtArray* tables) {
    UtArray statements;
    for (U32 i = 0; i < tables->getCount(); ++i) {
        UtArray* users = static_cast<FlatSharedDesc*>((*tables)[i])->getStatementList();
        for (U32 j = 0; j < users->getCount(); ++j) {
            UtObject* statement = (*users)[j];
            if (!statements.doesExist(statement) && statements.add(statement) != UTSUCCESS)
                return UTFAILURE;
        }
    }
    for (U32 i = 0; i < statements.getCount(); ++i)
        if (static_cast<FlatStatement*>(statements[i])->patchRowHandles() != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}
