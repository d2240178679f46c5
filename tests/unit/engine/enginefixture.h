// A stand-in format driver over the engine, linked into the engine's tests:
// a FlatConnection and a FlatStatement with nothing of a table format, so
// that a test calls the SQL* entry points in-process and sees what an
// application sees, with the engine's own defaults everywhere a real
// format driver would add its own.
//
// Statements: DROP TABLE name prepares (a DDL descriptor that reads the
// name and accepts only ";" after it) unless SuppliesDropTable is cleared;
// with a Script set, a statement the engine does not know (FIXTURE ...)
// prepares a FixtureDesc that does what the script says; with StandIn set,
// a SELECT prepares over that result set instead of compiling its text.
//
// Connection settings: EvaluateAtExecute=1 makes queries evaluate their
// whole result at execution (DeferQueryEvaluation clear); NoTransactions=1
// makes the database one that does not do transactions
// (DatabaseDoesTransaction clear); NativeTransactions=1 makes the driver
// do transactions itself (NativeTransactions set); NoTimeType=1 and NoTimestampType=1
// leave the TIME and TIMESTAMP rows out of the type information (a DATE,
// CHAR and INTEGER row are always there). The connection records its
// automatic transactions (AutoCommitCalls) and the values its setup dialog
// is opened with (SetupDialogs).
#pragma once

#include "flatconn.h"
#include "flatdatavalue.h"
#include "flatdesc.h"
#include "flatobjs.h"
#include "flatseldesc.h"
#include "flatshar.h"
#include "flatstmt.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class FixtureConnection : public FlatConnection {
public:
    explicit FixtureConnection(BaseEnv* env) : FlatConnection(env) {}

    UtStatus allocStatement(BaseStatement** out) override;
    const char* getDllName() const override { return "libflatfixture.so"; }
    UtStatus connectInit() override;
    // Records "start", "end 0" (commit) and "end 1" (rollback); with
    // FailCommit the commit fails (HY000).
    UtStatus startAutoCommitTransaction() override;
    UtStatus endAutoCommitTransaction(UtArray* tables, U16 completionType) override;
    // Records the database it moves to; with RefuseDatabase it refuses
    // (HY000).
    UtStatus changeDatabase(const U8* name) override;
    void bringSetupDialog(U32 value) override { SetupDialogs.push_back(value); }

    std::vector<std::string> AutoCommitCalls;
    std::vector<U32> SetupDialogs;
    bool FailCommit = false;
    std::vector<std::string> DatabaseChanges;
    bool RefuseDatabase = false;
};

// What a FixtureDesc does and what it saw. The test owns it, so that it
// outlives the descriptor.
struct FixtureScript {
    // The tables the statement uses, handed to addTablesToList.
    std::vector<FlatSharedDesc*> Tables;
    // Parse adds the tables to the statement's list itself and then fails.
    bool FailParse = false;
    // Runs inside execute, that is inside the table semaphores.
    std::function<void()> OnExecute;
    F64 RowId = 0;
    struct Update {
        U16 Column;  // from 0, as the descriptor receives it
        bool Null;
        InternalType Format;
        std::string Bytes;
    };
    std::vector<Update> Updates;
    std::vector<std::string> Calls;  // the row operations, by name
    // The transaction modes the descriptor was told of; with
    // FailTransactionMode it refuses them (HY000).
    std::vector<U32> TransactionModes;
    bool FailTransactionMode = false;
};

class FixtureDesc : public FlatDescriptor {
public:
    FixtureDesc(FlatStatement* owner, FixtureScript* script) : FlatDescriptor(owner), Script(script) {}

    UtStatus parse(const U8* text) override;
    UtStatus addTablesToList(UtArray* list) override;
    UtStatus execute() override;
    UtStatus getRowId(F64* rowId) override;
    void dump(std::string* plan) override { *plan = "fixture plan"; }
    UtStatus updateColumn(U16 column, FlatDataValue* value) override;
    UtStatus insertRow() override { return called("insertRow"); }
    UtStatus deleteRow() override { return called("deleteRow"); }
    UtStatus prepareForInsert() override { return called("prepareForInsert"); }
    UtStatus prepareForUpdate() override { return called("prepareForUpdate"); }
    UtStatus updateRow() override { return called("updateRow"); }
    UtStatus lockRow() override { return called("lockRow"); }
    UtStatus abortRowModification() override { return called("abortRowModification"); }
    UtStatus changeTransactionMode(U32 mode) override;

private:
    UtStatus called(const char* name);
    FixtureScript* Script;
};

// DROP TABLE name, followed by nothing but ";". A cancel takes a little
// while and then writes into the descriptor, so that a cancel reaching a
// descriptor being destroyed is seen.
class FixtureDropTableDesc : public FlatDescriptor {
public:
    using FlatDescriptor::FlatDescriptor;
    UtStatus parse(const U8* text) override;
    void cancelOpInProgress() override;

private:
    U32 Cancels = 0;
};

// A result column described in full (nullability, attributes, its table's
// owner and qualifier), for a stand-in result set's description; it has no
// values.
class FixtureColumn : public FlatResultSetColumn {
public:
    FixtureColumn(const char* name, S16 sqlType, U32 precision, S16 scale = 0,
                  S16 nullable = SQL_NULLABLE, U16 attributes = 0);
    const U8* getColumnName() const override { return name(Name); }
    const U8* getColumnTableName() const override { return name("T"); }
    const U8* getColumnOwner() const override { return name("OWNER"); }
    const U8* getColumnQualifier() const override { return name("DB"); }
    S16 getUpdatable() const override { return SQL_ATTR_WRITE; }
    S16 getNullable() const override { return Nullable; }
    U32 getSelectivity() const override { return 20; }
    const BaseTypeInfo* getTypeInfoRow() const override { return nullptr; }
    UtStatus getData(FlatDataValue* value) override;
    bool isSimpleColumn() const override { return true; }

private:
    static const U8* name(const char* text) { return reinterpret_cast<const U8*>(text); }
    const char* Name;
    S16 Nullable;
};

// A SELECT whose query is the stand-in the statement's StandIn makes.
class FixtureSelectDesc : public FlatSelectDesc {
public:
    FixtureSelectDesc(FlatStatement* owner, std::function<FlatResultSet*(FlatResultSetGlobalInfo*)> standIn)
        : FlatSelectDesc(owner), StandIn(std::move(standIn)) {}
    UtStatus parse(const U8* text) override;

private:
    std::function<FlatResultSet*(FlatResultSetGlobalInfo*)> StandIn;
};

class FixtureStatement : public FlatStatement {
public:
    explicit FixtureStatement(FlatConnection* connection) : FlatStatement(connection) {}

    FlatDescriptor* allocDropTableDesc() override;
    FlatDescriptor* allocSpecialStmt(const U8* text) override;

    bool SuppliesDropTable = true;
    FixtureScript* Script = nullptr;
    std::function<FlatResultSet*(FlatResultSetGlobalInfo*)> StandIn;

protected:
    FlatSelectDesc* allocSelectDesc() override;
};

// The first diagnostic record of a handle.
struct FixtureDiag {
    std::string State;  // "" when there is none
    SQLINTEGER Native = 0;
    std::string Message;
};
FixtureDiag firstDiag(SQLSMALLINT handleType, SQLHANDLE handle);
// The number of diagnostic records of a handle.
SQLINTEGER diagCount(SQLSMALLINT handleType, SQLHANDLE handle);

// An environment, a connection made with connectionString ("DRIVER=x"
// plus settings) and one statement.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { connect("DRIVER=fixture"); }
    void TearDown() override { disconnect(); }
    void connect(const std::string& connectionString);
    void disconnect();

    FixtureStatement* statement() const;
    FixtureConnection* connection() const;
    FixtureDiag stmtDiag() const { return firstDiag(SQL_HANDLE_STMT, Stmt); }
    SQLRETURN prepare(const std::string& sql) {
        return SQLPrepare(Stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    }

    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    SQLHSTMT Stmt = SQL_NULL_HSTMT;
};
