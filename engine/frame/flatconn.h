// FlatConnection: the ODBC layer's connection with the engine's behaviour.
// It says what the database can do through capability flags that a format
// driver adjusts when it connects, rewrites the ODBC escape clauses of an
// application's SQL into the engine's dialect, keeps the temporary file that
// the connection's queries share, and records which statements use which
// open tables.
//
// A format driver derives from it and supplies the framework's
// allocStatement, getDllName and connectLogon; when it overrides
// connectInit it calls this class's first.
#pragma once

#include "baseconn.h"
#include "flat.h"
#include "flatptab.h"
#include "utarray.h"
#include "utcriticalsection.h"
#include "uttmpfile.h"

class FlatConnection : public BaseConnection {
public:
    explicit FlatConnection(BaseEnv* env);
    ~FlatConnection() override;

    // --- Capabilities and state the engine reads --------------------------
    bool isDeferQueryEvaluation() const { return DeferQueryEvaluation; }
    bool doesDatabaseDoTransaction() const { return DatabaseDoesTransaction; }
    bool isColQuoteSupported() const { return ColQuoteSupported; }
    bool isIntlSort() const { return IntlSort; }
    bool isAllBlanksMeansNull() const { return AllBlanksMeansNull; }
    bool isNativeTransactions() const { return NativeTransactions; }
    bool isExplicateLockingNeeded() const { return ExplicateLockingNeeded; }
    bool isAutoCommitPatchingNeeded() const { return AutoCommitPatchingNeeded; }
    bool isCaseInsensitiveFieldNames() const { return CaseInsensitiveFieldNames; }
    bool canHaveRowID() const { return CanHaveRowID; }
    bool isOpenReadOnly() const { return OpenReadOnly; }
    // Tables are files in the database directory, named by their paths.
    bool isDatabaseFileBased() const { return DatabaseIsFileBased; }
    // The operator and function tables of the expression compiler.
    FlatParseTable* getParseTable() { return &ParseTable; }
    // Settings the evaluator reads.
    U32 getMaxBlobCompareSize() const { return MaxBlobCompareSize; }
    U32 getMaxBlobSortSize() const { return MaxBlobSortSize; }
    // Two-digit years below it are of the 2000s, the others of the 1900s.
    U32 getCenturyBoundary() const { return CenturyBoundary; }
    // The quote of character literals besides the apostrophe, and of
    // identifiers.
    U8 getCharLiteralQuote() const { return CharLiteralQuote; }
    U8 getIdentifierQuote() const { return IdentifierQuote; }
    // The temporary file of every query of this connection (row handles,
    // sorts).
    UtTmpFile* getRowHandleFile() { return &RowHandleFile; }
    // A number for a newly opened table, unique within the connection.
    U32 allocSharedID() { return ++NextSharedID; }

    // --- Open tables -------------------------------------------------------
    // Records (or forgets) the statement at each open table of its list,
    // under the lock of the connection's open tables.
    UtStatus associateStatementToTables(FlatStatement* statement, UtArray* tables);
    void unassociateStatementFromTables(FlatStatement* statement, UtArray* tables);

    // --- Names ---------------------------------------------------------------
    // Removes the quoting of a name, or of each part of a path, written in
    // apostrophes, double quotes or grave accents (a doubled quote inside
    // stands for one), in place.
    void stripQuoteChars(U8* name) const;
    // USE: the connection's database becomes name, and the format driver
    // is told (changeDatabase).
    UtStatus setDatabaseName(const U8* name);

    // --- The framework's operations -------------------------------------------
    UtStatus connectInit() override;
    UtStatus setToAllocatedState() override;
    UtStatus expandNativeEscape(UtReplaceString* text, U32 remaining, U16 escapeType,
                                U16 function) override;
    // The current catalog of a connected connection is its database, set
    // as USE sets it.
    UtStatus setConnectOption(SQLINTEGER option, const BaseAttrValue& value) override;

    // --- The engine's own virtual operations ----------------------------------
    // The format driver moves to another database; the default has nothing
    // to do.
    virtual UtStatus changeDatabase(const U8* name);
    // The automatic transaction around one modifying statement on an
    // auto-commit connection. The default start does nothing; the default
    // end brings the stored row handles of every statement of the tables up
    // to date when the driver's records can move (AutoCommitPatchingNeeded).
    virtual UtStatus startAutoCommitTransaction();
    virtual UtStatus endAutoCommitTransaction(UtArray* tables, U16 completionType);

protected:
    // Each statement of the tables, once, brings its stored row handles up
    // to date.
    UtStatus patchRowHandles(UtArray* tables);

    UtTmpFile RowHandleFile;
    FlatParseTable ParseTable;
    UtCriticalSection SharedDescListLock;
    U32 NextSharedID = 0;
    U32 MaxBlobCompareSize = 512;
    U32 MaxBlobSortSize = 512;
    U32 CenturyBoundary = 20;
    U8 CharLiteralQuote = '"';
    U8 IdentifierQuote = '`';

    // Capabilities: a format driver changes them in its connect operations.
    bool DatabaseDoesTransaction = true;
    bool ExplicateLockingNeeded = true;
    bool ColQuoteSupported = true;
    bool IntlSort = false;
    bool AllBlanksMeansNull = false;
    bool NativeTransactions = false;
    bool AutoCommitPatchingNeeded = false;
    bool CaseInsensitiveFieldNames = false;
    bool CanHaveRowID = false;
    bool OpenReadOnly = false;
    bool DatabaseIsFileBased = false;
    // Queries are evaluated as they are fetched, unless a setting asks for
    // the whole result at execution.
    bool DeferQueryEvaluation = true;
};
