/*
 * Takes a connection handle from allocated to connected and back, and looks after its statements
 * and transaction flag in between. apiConnect and apiDriverConnect gather the settings and pass on
 * to logon, which runs connectInit, then connectLogon, and sets Connected when both succeed.
 * apiDisconnect refuses during a transaction, frees statements and descriptors, and ends in
 * setToAllocatedState, which a failed logon uses as well. StatementsLock guards the statement
 * list.
 */
#include "baseconn.h"

#include "api/apicall.h"

#include "baseconnstr.h"
#include "baseenv.h"
#include "basestmt.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <algorithm>

namespace {

// A null b matches nothing, so a caller of getConnectionValue may pass null for a key it does not
// have.
bool equalsNoCase(const std::string& a, const char* b) {
    return b && strEqualCi(reinterpret_cast<const U8*>(a.c_str()), reinterpret_cast<const U8*>(b));
}

}  // namespace

BaseConnection::BaseConnection(BaseEnv* env) : BaseHandle(SQL_HANDLE_DBC), OwnerEnv(env) {}

BaseConnection::~BaseConnection() {
    freeStatements();
    freeDescriptors();
    OwnerEnv->removeConnection(this);
}

std::string BaseConnection::getDiagPrefix() const {
    return BaseHandle::getDiagPrefix() + "[" + getDllName() + "]";
}

// The first match wins, so the order in which Settings was filled decides which source prevails.
// The pointer leads into Settings and dies when that list is changed or cleared, as on disconnect.
const char* BaseConnection::getConnectionValue(const char* longKey, const char* shortKey) const {
    for (const auto& [key, value] : Settings)
        if (equalsNoCase(key, longKey) || equalsNoCase(key, shortKey))
            return value.c_str();
    return nullptr;
}

// --- Type information ----------------------------------------------------

void BaseConnection::setTypeInfo(const BaseTypeInfo* rows, U16 count) {
    // The rows are kept by pointer, not copied, so they must outlive their use here.
    TypeInfoRows = rows;
    TypeInfoCount = rows ? count : 0;
}

const BaseTypeInfo* BaseConnection::getTypeInfo(U16 row) const {
    // NO_TYPE_INFO_ROW (65535) is never below a U16 count, so a failed findTypeInfoRow can be
    // passed straight in and gives null.
    return row < TypeInfoCount ? &TypeInfoRows[row] : nullptr;
}

U16 BaseConnection::findTypeInfoRow(SQLSMALLINT sqlType) const {
    for (U16 row = 0; row < TypeInfoCount; ++row)
        if (TypeInfoRows[row].SqlType == sqlType)
            return row;
    return NO_TYPE_INFO_ROW;
}

// --- Statements and cursor names -----------------------------------------

SQLRETURN BaseConnection::apiAllocStatement(SQLHSTMT* out) {
    // Past this check *out is null until the last step, so a failed call leaves no stale handle
    // behind.
    if (!out)
        return baseFail(BASE_STATE_NULL_POINTER);
    *out = SQL_NULL_HSTMT;
    if (!Connected)
        return baseFail(BASE_STATE_NOT_CONNECTED);
    BaseStatement* statement = nullptr;
    // A statement lacking one of these descriptors counts as a failed allocation, even when
    // allocStatement reports success.
    if (allocStatement(&statement) != UTSUCCESS || !statement || !statement->getIRD() ||
        !statement->getARD() || !statement->getAPD()) {
        // The general memory error is added only when nothing more exact has been reported.
        if (!UtErrorKeeper::getErrorList()->hasErrors())
            addOdbcError(BASE_STATE_NO_MEMORY);
        delete statement;
        return SQL_ERROR;
    }
    // Defaults are applied before the statement is listed or handed out, so one that is refused
    // can still be deleted with no other holder.
    for (const auto& [option, value] : StatementDefaults) {
        if (statement->setStmtOption(option, value) != UTSUCCESS) {
            delete statement;
            return SQL_ERROR;
        }
    }
    {
        UtCriticalSectionGuard guard(&StatementsLock);
        if (guard.getStatus() != UTSUCCESS) {
            delete statement;
            return SQL_ERROR;
        }
        Statements.push_back(statement);
    }
    *out = statement;
    return SQL_SUCCESS;
}

void BaseConnection::removeStatement(BaseStatement* statement) {
    UtCriticalSectionGuard guard(&StatementsLock);
    auto found = std::find(Statements.begin(), Statements.end(), statement);
    // The statement may be absent from the list, for instance after freeStatements has emptied it.
    if (found != Statements.end())
        Statements.erase(found);
}

void BaseConnection::freeStatements() {
    std::vector<BaseStatement*> doomed;
    {
        UtCriticalSectionGuard guard(&StatementsLock);
        // Swapping the list out lets the lock go before the statements are dropped, and a
        // removeStatement call for one of them then finds nothing to erase.
        doomed.swap(Statements);
    }
    for (BaseStatement* statement : doomed) {
        statement->apiFreeStmt(SQL_DROP);
        delete statement;
    }
}

BaseStatement* BaseConnection::findStmtByCursorName(const char* name) const {
    if (!name)
        return nullptr;
    UtCriticalSectionGuard guard(&StatementsLock);
    for (BaseStatement* statement : Statements)
        if (statement->hasCursorName() &&
            strEqualCi(reinterpret_cast<const U8*>(statement->getCursorName()),
                       reinterpret_cast<const U8*>(name)))
            return statement;
    return nullptr;
}

bool BaseConnection::isCursorNameInUse(const std::string& name, const BaseStatement* except) const {
    for (BaseStatement* statement : Statements)
        if (statement != except && statement->hasCursorName() &&
            equalsNoCase(name, statement->getCursorName()))
            return true;
    return false;
}

std::string BaseConnection::makeCursorName() {
    UtCriticalSectionGuard guard(&StatementsLock);
    // Names the application sets may not start with SQL_CUR, so a generated
    // name can only collide with another generated one: the counter rules
    // that out.
    return "SQL_CUR" + std::to_string(NextCursorNumber++);
}

// --- Connecting ----------------------------------------------------------

SQLRETURN BaseConnection::apiConnect(const std::string& dsn, const std::string& user,
                                     const std::string& password) {
    if (Connected)
        return baseFail(BASE_STATE_CONNECTION_IN_USE);
    BaseConnectString settings;
    if (!dsn.empty() && settings.mergeDataSource(dsn) != UTSUCCESS)
        return SQL_ERROR;
    Settings.clear();
    // The user and password of the call come before the data source's.
    if (!user.empty())
        Settings.emplace_back("UID", user);
    if (!password.empty())
        Settings.emplace_back("PWD", password);
    // getConnectionValue stops at the first match, so a UID given in the call hides the data
    // source's; with an empty user, the data source's UID is found instead.
    Settings.insert(Settings.end(), settings.getPairs().begin(), settings.getPairs().end());
    DataSourceName = dsn;
    return baseResult(logon());
}

SQLRETURN BaseConnection::apiDriverConnect(const std::string& in, SQLUSMALLINT completion,
                                           const BaseTextOut& out, SQLSMALLINT* outLength) {
    if (Connected)
        return baseFail(BASE_STATE_CONNECTION_IN_USE);
    // Found out before connecting: the completed string must have a place.
    if (out.Capacity < 0)
        return baseFail(BASE_STATE_BAD_LENGTH);
    BaseConnectString settings;
    if (settings.parse(in) != UTSUCCESS || settings.checkCompletion(completion) != UTSUCCESS)
        return SQL_ERROR;
    const char* dsn = settings.getDataSourceName();
    // Copied before the merge, which changes the settings object the pointer came from.
    std::string dataSource = dsn ? dsn : "";
    if (dsn && settings.mergeDataSource(dataSource) != UTSUCCESS)
        return SQL_ERROR;
    Settings = settings.getPairs();
    DataSourceName = dataSource;
    if (logon() != UTSUCCESS)
        return SQL_ERROR;
    SQLLEN fullLength = 0;
    // The connection is already up here, so the outcome of writing the string does not undo the
    // logon.
    UtStatus written = baseWriteText(out, settings.compose(), &fullLength);
    baseStoreLength(outLength, fullLength);
    return baseResult(written);
}

UtStatus BaseConnection::logon() {
    const char* user = getConnectionValue("UID", nullptr);
    // Set before connectInit, so the overrides can already read it through getUserID.
    UserID = user ? user : "";
    // connectLogon runs only if connectInit succeeded. Connected is still false during both, so
    // apiAllocStatement refuses until they are done.
    if (connectInit() != UTSUCCESS || connectLogon() != UTSUCCESS) {
        setToAllocatedState();
        return UTFAILURE;
    }
    Connected = true;
    return UTSUCCESS;
}

SQLRETURN BaseConnection::apiDisconnect() {
    if (!Connected)
        return baseFail(BASE_STATE_NOT_CONNECTED);
    // Work the application has not committed is not thrown away silently.
    if (TransactionStarted)
        return baseFail(BASE_STATE_TRANSACTION_STATE);
    freeStatements();
    freeDescriptors();
    return baseResult(setToAllocatedState());
}

// --- Transactions --------------------------------------------------------

SQLRETURN BaseConnection::apiEndTran(SQLSMALLINT completionType) {
    if (completionType != SQL_COMMIT && completionType != SQL_ROLLBACK)
        return baseFail(BASE_STATE_BAD_TRANSACTION_OP);
    if (!Connected)
        return baseFail(BASE_STATE_NOT_CONNECTED);
    return baseResult(endOpenTransaction(completionType));
}

UtStatus BaseConnection::endOpenTransaction(SQLSMALLINT completionType) {
    // Committing or rolling back with nothing started succeeds without calling endTransaction.
    if (!TransactionStarted)
        return UTSUCCESS;
    UtStatus status = endTransaction(completionType);
    // The flag falls whatever endTransaction returned; the returned status alone carries a
    // failure.
    TransactionStarted = false;
    return status;
}

UtStatus BaseConnection::beginStatementTransaction() {
    if (AutoCommit || TransactionStarted)
        return UTSUCCESS;
    return startTransaction();
}

// --- Defaults of the virtual operations ----------------------------------

UtStatus BaseConnection::connectInit() { return UTSUCCESS; }

UtStatus BaseConnection::connectLogon() { return UTSUCCESS; }

// Also runs after a logon that failed halfway. Attributes, statement defaults and the cursor
// counter are left as they are and carry over to the next connection.
UtStatus BaseConnection::setToAllocatedState() {
    Connected = false;
    TransactionStarted = false;
    Settings.clear();
    DataSourceName.clear();
    UserID.clear();
    // The catalog names a database of the connection that ended (or never
    // began): the next connection must not report it as its own.
    DatabaseName.clear();
    return UTSUCCESS;
}

UtStatus BaseConnection::connectLogonDialogStart() {
    addOdbcError(BASE_STATE_DIALOG_PROHIBITED);
    return UTFAILURE;
}

const char* BaseConnection::getDriverResourceStr(U16 number) { return UtResourceString::lookup(number); }

UtStatus BaseConnection::startTransaction() {
    // An override must see that this flag gets set, or beginStatementTransaction will start a
    // transaction again for the next statement.
    TransactionStarted = true;
    return UTSUCCESS;
}

UtStatus BaseConnection::endTransaction(SQLSMALLINT) { return UTSUCCESS; }

UtStatus BaseConnection::getAskedForInfo(U16, BaseInfoValue*, bool* answered) {
    *answered = false;
    // Success with answered false means no answer from here, which is not an error.
    return UTSUCCESS;
}
