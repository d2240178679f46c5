// BaseConnection: the connection handle. It holds the connection's settings
// (the connection string's keys merged over the data source's), its
// attributes, its statements, its type-information rows and its chain of
// information tables, and drives connecting and disconnecting through the
// virtual operations a format driver and the engine override.
//
// States: allocated (not connected) or connected; a transaction is started
// or not. Statements and explicitly allocated descriptors belong to the
// connection and are freed with it and when it disconnects.
#pragma once

#include "baseattr.h"
#include "basehandle.h"
#include "baseinfo.h"
#include "basetypeinfo.h"

#include <string>
#include <utility>
#include <vector>

class BaseDescriptor;
class BaseEnv;
class BaseStatement;
class UtReplaceString;

class BaseConnection : public BaseHandle {
public:
    explicit BaseConnection(BaseEnv* env);
    ~BaseConnection() override;

    BaseEnv* getOwnerEnv() const { return OwnerEnv; }

    // --- What the engine reads -------------------------------------------
    bool isConnected() const { return Connected; }
    bool isAutoCommit() const { return AutoCommit; }
    bool isReadOnly() const { return AccessMode == SQL_MODE_READ_ONLY; }
    bool isTransactionStarted() const { return TransactionStarted; }
    void setTransactionStarted(bool started) { TransactionStarted = started; }
    // The driver cannot know whether the application shares handles between
    // threads, so the engine's critical sections always stay on.
    bool getAppUsingThreads() const { return true; }
    bool areTableNamesCaseInsensitive() const { return TableNamesCaseInsensitive; }
    void setTableNamesCaseInsensitive(bool on) { TableNamesCaseInsensitive = on; }
    const char* getDatabaseName() const { return DatabaseName.c_str(); }
    void setCurrentCatalog(const char* name) { DatabaseName = name; }
    const char* getUserID() const { return UserID.c_str(); }
    const char* getDataSourceName() const { return DataSourceName.c_str(); }
    // Escape scanning is on for new statements (ODBC 2's connection-level
    // SQL_NOSCAN sets the default).
    bool isAllowedToModifySql() const { return !NoScanDefault; }

    // The value of a setting by its long key or its short key (compared
    // without case): the connection string's first, then the data source's;
    // null when neither has it.
    const char* getConnectionValue(const char* longKey, const char* shortKey) const;

    // Information: the engine's table and the format driver's overrides.
    void setInfoTable(const BaseInfoTable* table) { InfoTable = table; }
    void setInfoOverrides(const BaseInfoTable* table) { InfoOverrides = table; }
    // The answer for an information type, after the connection's own
    // (getAskedForInfo) and the tables; null for a type ODBC does not have.
    UtStatus findInfo(U16 infoType, BaseInfoValue* value, bool* found);
    // The numeric answer of an information type, 0 for text or unknown.
    U32 getInfo(U16 infoType);

    // Type information: the rows the format driver supplies.
    void setTypeInfo(const BaseTypeInfo* rows, U16 count);
    const BaseTypeInfo* getTypeInfo(U16 row) const;
    U16 getNumRowsTypeInfo() const { return TypeInfoCount; }
    // The first row of that ODBC SQL type, or NO_TYPE_INFO_ROW.
    static constexpr U16 NO_TYPE_INFO_ROW = 65535;
    U16 findTypeInfoRow(SQLSMALLINT sqlType) const;

    // Statements of the connection.
    U32 getNumStatements() const { return static_cast<U32>(Statements.size()); }
    BaseStatement* getStatement(U32 index) const { return Statements[index]; }
    // The statement whose cursor has that name (WHERE CURRENT OF), or null.
    BaseStatement* findStmtByCursorName(const char* name) const;
    // Makes the name unique among the statements: SQL_CUR<number>.
    std::string makeCursorName();
    // Guards the list of statements and their cursor names.
    UtCriticalSection* getStatementsLock() const { return &StatementsLock; }
    // Another statement than except has that cursor name (without case);
    // the caller holds the statements lock.
    bool isCursorNameInUse(const std::string& name, const BaseStatement* except) const;

    // Ends a started transaction (commit or rollback) and clears the flag.
    UtStatus endOpenTransaction(SQLSMALLINT completionType);
    // Starts a transaction for a statement that is about to run, when the
    // connection is in manual-commit mode and none is started yet.
    UtStatus beginStatementTransaction();
    // Attributes whose value is text, so that the entry points convert it.
    static bool isTextAttribute(SQLINTEGER attribute);

    // --- Entry points (base/api) -----------------------------------------
    SQLRETURN apiConnect(const std::string& dsn, const std::string& user,
                         const std::string& password);
    SQLRETURN apiDriverConnect(const std::string& in, SQLUSMALLINT completion,
                               const BaseTextOut& out, SQLSMALLINT* outLength);
    SQLRETURN apiDisconnect();
    SQLRETURN apiSetAttr(SQLINTEGER attribute, const BaseAttrValue& value);
    SQLRETURN apiGetAttr(SQLINTEGER attribute, BaseAttrValue* value);
    SQLRETURN apiEndTran(SQLSMALLINT completionType);
    SQLRETURN apiAllocStatement(SQLHSTMT* out);
    void removeStatement(BaseStatement* statement);
    SQLRETURN apiAllocDescriptor(SQLHDESC* out);
    // Forgets an explicit descriptor that is about to be freed: every
    // statement that used it goes back to its implicit one.
    void removeDescriptor(BaseDescriptor* descriptor);

    // --- Virtual operations, in this order -------------------------------
    // Format driver: its statement class.
    virtual UtStatus allocStatement(BaseStatement** out) = 0;
    // Format driver: the name of its library (SQL_DRIVER_NAME, diagnostics).
    virtual const char* getDllName() const = 0;
    // Format driver and engine: read the settings before logon.
    virtual UtStatus connectInit();
    // Format driver: open the database.
    virtual UtStatus connectLogon();
    // Disconnect: back to the allocated state.
    virtual UtStatus setToAllocatedState();
    // No dialog exists; asked when completion would need one.
    virtual UtStatus connectLogonDialogStart();
    virtual const char* getDriverResourceStr(U16 number);
    // Rewrites one escape clause; text is positioned at the clause's
    // contents, limited to remaining bytes. The default refuses it.
    virtual UtStatus expandNativeEscape(UtReplaceString* text, U32 remaining, U16 escapeType,
                                        U16 function);
    virtual UtStatus startTransaction();
    virtual UtStatus endTransaction(SQLSMALLINT completionType);
    // Answers from the live connection; *answered false to ask the tables.
    virtual UtStatus getAskedForInfo(U16 infoType, BaseInfoValue* value, bool* answered);
    virtual UtStatus getConnectOption(SQLINTEGER option, BaseAttrValue* value);
    virtual UtStatus setConnectOption(SQLINTEGER option, const BaseAttrValue& value);

    std::string getDiagPrefix() const override;

protected:
    UtStatus logon();
    void freeStatements();
    void freeDescriptors();
    UtStatus setStatementDefault(SQLINTEGER option, const BaseAttrValue& value);
    const BaseAttrValue* findStatementDefault(SQLINTEGER option) const;
    UtStatus setIsolation(SQLULEN level);

    BaseEnv* OwnerEnv;
    bool Connected = false;
    bool AutoCommit = true;
    bool TransactionStarted = false;
    bool TableNamesCaseInsensitive = false;
    bool NoScanDefault = false;
    SQLUINTEGER AccessMode = SQL_MODE_READ_WRITE;
    SQLUINTEGER TxnIsolation = SQL_TXN_READ_COMMITTED;
    SQLUINTEGER LoginTimeout = 0;
    SQLUINTEGER ConnectionTimeout = 0;
    SQLUINTEGER MetadataId = SQL_FALSE;
    std::string DataSourceName;
    std::string DatabaseName;
    std::string UserID;
    // The connection string's pairs, then the data source's, in that order.
    std::vector<std::pair<std::string, std::string>> Settings;
    const BaseInfoTable* InfoTable = nullptr;
    const BaseInfoTable* InfoOverrides = nullptr;
    const BaseTypeInfo* TypeInfoRows = nullptr;
    U16 TypeInfoCount = 0;
    SQLULEN QuietMode = 0;
    mutable UtCriticalSection StatementsLock;
    std::vector<BaseStatement*> Statements;
    // Explicitly allocated descriptors, owned; guarded by StatementsLock.
    std::vector<BaseDescriptor*> Descriptors;
    U32 NextCursorNumber = 1;
    // ODBC 2 statement options set on the connection: applied to its
    // statements and given to the new ones.
    std::vector<std::pair<SQLINTEGER, BaseAttrValue>> StatementDefaults;
};
