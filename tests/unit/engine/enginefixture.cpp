/*
 * Supplies the driver side of the engine's tests: the connection, the statements and the
 * descriptors the engine asks for while it prepares and executes. The statement's alloc methods
 * look at settings the test left on it (SuppliesDropTable, Script, StandIn) and return a fixture
 * descriptor or fall back to the engine's own, so a setting has to be in place before the prepare
 * it should affect. EngineTest opens and closes the ODBC handles around this and reaches the
 * objects behind them.
 */
#include "enginefixture.h"

#include "basehandle.h"
#include "basediag.h"
#include "basedriver.h"
#include "buttoken.h"
#include "flaterror.h"
#include "memdriver.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

BaseConnection* baseCreateConnection(BaseEnv* env) { return new FixtureConnection(env); }

namespace {

const BaseTypeInfo TYPE_ROWS[] = {
    memTypeRow("CHAR", SQL_CHAR, 254),
    memTypeRow("INTEGER", SQL_INTEGER, 10),
    memTypeRow("DATE", SQL_TYPE_DATE, 10),
    memTypeRow("TIME", SQL_TYPE_TIME, 8),
    memTypeRow("TIMESTAMP", SQL_TYPE_TIMESTAMP, 19),
};
// Rows are picked from TYPE_ROWS by position (3 is TIME, 4 is TIMESTAMP), so reordering that table
// means changing these three subsets and the counts passed in connectInit.
const BaseTypeInfo TYPE_ROWS_WITHOUT_TIME[] = {TYPE_ROWS[0], TYPE_ROWS[1], TYPE_ROWS[2], TYPE_ROWS[4]};
const BaseTypeInfo TYPE_ROWS_WITHOUT_TIMESTAMP[] = {TYPE_ROWS[0], TYPE_ROWS[1], TYPE_ROWS[2], TYPE_ROWS[3]};
const BaseTypeInfo TYPE_ROWS_WITHOUT_EITHER[] = {TYPE_ROWS[0], TYPE_ROWS[1], TYPE_ROWS[2]};

bool settingIsOn(const BaseConnection* connection, const char* key) {
    const char* value = connection->getConnectionValue(key, key);
    // Only the exact text "1" counts as on; a null value or any other text is off.
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

UtStatus FixtureConnection::allocStatement(BaseStatement** out) {
    *out = new FixtureStatement(this);
    if (*out)
        return UTSUCCESS;
    addOdbcError(BASE_STATE_NO_MEMORY);
    return UTFAILURE;
}

UtStatus FixtureConnection::connectInit() {
    if (FlatConnection::connectInit() != UTSUCCESS)
        return UTFAILURE;
    // Assigned after the base class's connectInit, so these values stand over whatever it set.
    DatabaseDoesTransaction = !settingIsOn(this, "NoTransactions");
    NativeTransactions = settingIsOn(this, "NativeTransactions");
    // Unlike the two flags above, this one is only cleared here; without the setting the engine's
    // default remains.
    if (settingIsOn(this, "EvaluateAtExecute"))
        DeferQueryEvaluation = false;
    const bool noTime = settingIsOn(this, "NoTimeType");
    const bool noTimestamp = settingIsOn(this, "NoTimestampType");
    if (noTime && noTimestamp)
        setTypeInfo(TYPE_ROWS_WITHOUT_EITHER, 3);
    else if (noTime)
        setTypeInfo(TYPE_ROWS_WITHOUT_TIME, 4);
    else if (noTimestamp)
        setTypeInfo(TYPE_ROWS_WITHOUT_TIMESTAMP, 4);
    else
        setTypeInfo(TYPE_ROWS, 5);
    return UTSUCCESS;
}

UtStatus FixtureConnection::startAutoCommitTransaction() {
    AutoCommitCalls.push_back("start");
    return FlatConnection::startAutoCommitTransaction();
}

UtStatus FixtureConnection::endAutoCommitTransaction(UtArray* tables, U16 completionType) {
    // Recorded before the outcome is known, so a refused commit still appears as "end 0".
    AutoCommitCalls.push_back("end " + std::to_string(completionType));
    // A refused commit never reaches the base class; a rollback (1) does even with FailCommit set.
    if (FailCommit && completionType == 0)
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    return FlatConnection::endAutoCommitTransaction(tables, completionType);
}

UtStatus FixtureConnection::changeDatabase(const U8* name) {
    if (RefuseDatabase)
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    DatabaseChanges.push_back(reinterpret_cast<const char*>(name));
    return UTSUCCESS;
}

FlatDescriptor* FixtureStatement::allocDropTableDesc() {
    if (!SuppliesDropTable)
        return FlatStatement::allocDropTableDesc();
    return new FixtureDropTableDesc(this);
}

FlatDescriptor* FixtureStatement::allocSpecialStmt(const U8* text) {
    if (!Script)
        return FlatStatement::allocSpecialStmt(text);
    // The descriptor keeps this pointer, so results land in the test's own script, and clearing
    // Script later affects only later prepares.
    return new FixtureDesc(this, Script);
}

FlatSelectDesc* FixtureStatement::allocSelectDesc() {
    if (!StandIn)
        return FlatStatement::allocSelectDesc();
    // The factory is copied into the descriptor; replacing StandIn afterwards leaves an already
    // allocated SELECT unchanged.
    return new FixtureSelectDesc(this, StandIn);
}

UtStatus FixtureDesc::parse(const U8*) {
    if (!Script->FailParse)
        return UTSUCCESS;
    // The tables go in before the failure, giving the engine a partly built lock list to clear
    // when a prepare fails.
    for (FlatSharedDesc* table : Script->Tables)
        if (table->addToTableList(OwnerStmt->getLockTables()) != UTSUCCESS)
            return UTFAILURE;
    addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, "FIXTURE");
    return UTFAILURE;
}

UtStatus FixtureDesc::addTablesToList(UtArray* list) {
    for (FlatSharedDesc* table : Script->Tables)
        if (table->addToTableList(list) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus FixtureDesc::execute() {
    if (Script->OnExecute)
        Script->OnExecute();
    return UTSUCCESS;
}

UtStatus FixtureDesc::getRowId(F64* rowId) {
    *rowId = Script->RowId;
    return UTSUCCESS;
}

UtStatus FixtureDesc::updateColumn(U16 column, FlatDataValue* value) {
    FixtureScript::Update update{column, value->isValueNull(), value->getFormat(), {}};
    // A NULL leaves Bytes empty without reading the value's buffer; the Null flag tells it apart
    // from an empty string.
    if (!update.Null)
        update.Bytes.assign(static_cast<const char*>(value->getValueBuffer()), value->getValueLength());
    Script->Updates.push_back(update);
    return UTSUCCESS;
}

UtStatus FixtureDesc::changeTransactionMode(U32 mode) {
    Script->TransactionModes.push_back(mode);
    if (!Script->FailTransactionMode)
        return UTSUCCESS;
    addError(FLATMSG_UNEXPECTED_WORD, "transaction mode refused");
    return UTFAILURE;
}

UtStatus FixtureDesc::called(const char* name) {
    Script->Calls.push_back(name);
    return UTSUCCESS;
}

void FixtureDropTableDesc::cancelOpInProgress() {
    // The wait has to come before the increment, leaving time for a concurrent destruction to
    // happen before the write.
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    ++Cancels;
}

UtStatus FixtureDropTableDesc::parse(const U8* text) {
    U8 token[129];
    const U8* cursor = text;
    // Words are counted, not compared: "DROP TABLE t;;" uses up DROP, TABLE and t, and leaves ";;"
    // for checkTrashAtEnd. An empty token means a word is missing, as in "DROP".
    for (int word = 0; word < 3; ++word) {
        if (buttoken(&cursor, token, TOKEN_SQLWORD, sizeof token) != UTSUCCESS)
            return UTFAILURE;
        if (token[0] == '\0') {
            addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, "TABLE");
            return UTFAILURE;
        }
    }
    return checkTrashAtEnd(cursor);
}

// Name keeps the caller's pointer rather than a copy, so the text must outlive the column; a
// string literal does.
FixtureColumn::FixtureColumn(const char* name, S16 sqlType, U32 precision, S16 scale, S16 nullable,
                             U16 attributes)
    : Name(name), Nullable(nullable) {
    Precision = precision;
    SqlType = sqlType;
    Scale = scale;
    Attributes = attributes;
}

UtStatus FixtureColumn::getData(FlatDataValue* value) {
    value->nullifyValue();
    return UTSUCCESS;
}

UtStatus FixtureSelectDesc::parse(const U8*) {
    initResultSetGlobalInfo(getResultSet());
    getResultSet()->setTopResultSet(StandIn(getResultSet()));
    return UTSUCCESS;
}

FixtureDiag firstDiag(SQLSMALLINT handleType, SQLHANDLE handle) {
    FixtureDiag diag;
    SQLCHAR state[6] = {0};
    SQLCHAR message[1024] = {0};
    SQLSMALLINT length = 0;
    // With no record, the result keeps its defaults: empty texts and Native 0. A message too long
    // for the buffer is cut but still accepted, since SQL_SUCCESS_WITH_INFO counts as success.
    if (SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, 1, state, &diag.Native, message,
                                    sizeof message, &length))) {
        diag.State = reinterpret_cast<char*>(state);
        diag.Message = reinterpret_cast<char*>(message);
    }
    return diag;
}

SQLINTEGER diagCount(SQLSMALLINT handleType, SQLHANDLE handle) {
    SQLINTEGER count = 0;
    // Record number 0 addresses the diagnostic header, where the count lives; if the call fails,
    // count stays 0.
    SQLGetDiagField(handleType, handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
    return count;
}

void EngineTest::connect(const std::string& connectionString) {
    // A failed ASSERT returns from connect alone, leaving the handles made so far in the members
    // for disconnect to free.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)connectionString.c_str(), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << firstDiag(SQL_HANDLE_DBC, Dbc).Message;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
}

void EngineTest::disconnect() {
    if (Stmt)
        SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
    if (Dbc) {
        // An open transaction would make SQLDisconnect fail, so it is rolled back first. Handles
        // are released child before parent: statement, connection, environment.
        SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK);
        SQLDisconnect(Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
    }
    if (Env)
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    // Clearing the handles lets disconnect run again, or connect start afresh, as when a test
    // reconnects with other settings before TearDown.
    Stmt = SQL_NULL_HSTMT;
    Dbc = SQL_NULL_HDBC;
    Env = SQL_NULL_HENV;
}

FixtureStatement* EngineTest::statement() const {
    // The cast holds because FixtureConnection::allocStatement creates only FixtureStatement
    // objects.
    return static_cast<FixtureStatement*>(BaseHandle::fromOdbc(Stmt, SQL_HANDLE_STMT));
}

FixtureConnection* EngineTest::connection() const {
    return static_cast<FixtureConnection*>(BaseHandle::fromOdbc(Dbc, SQL_HANDLE_DBC));
}
