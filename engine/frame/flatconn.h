// FlatConnection: the ODBC layer's connection with the engine's behaviour.
// It reads the connection's settings, says what the database can do through
// capability flags that a format driver adjusts when it connects, turns
// table names into table files, rewrites the ODBC escape clauses of an
// application's SQL into the engine's dialect, keeps the temporary files
// that the connection's queries and long parameters share, and records
// which statements use which open tables.
//
// The database is a directory: the current catalog (getDatabaseName) is
// its path, and a table is a file in it (or in a qualifier's directory
// below it) with the format driver's extension.
//
// A format driver derives from it and supplies the framework's
// allocStatement, getDllName and connectLogon, and allocCursor and getExt;
// when it overrides connectInit it calls this class's first and then sets
// its capability flags.
#pragma once

#include "baseconn.h"
#include "flat.h"
#include "flatptab.h"
#include "utarray.h"
#include "utcriticalsection.h"
#include "utstring.h"
#include "uttmpfile.h"

#include <string>
#include <vector>

class FlatDataTypeParser;

// The private connection option that opens the data source's setup dialog
// (set; reading it gives 0).
inline constexpr SQLINTEGER FLAT_CONN_OPTION_SETUP_DIALOG = 1044;
// The private connection option that ALTER TABLE sets to 0 around the
// statements it generates when the connection may not modify SQL text, and
// back to 1 after. The engine never rewrites those statements, so it
// accepts the option and has nothing to change; a format driver that
// rewrites SQL of its own reads it.
inline constexpr SQLINTEGER FLAT_CONN_OPTION_MODIFY_SQL = 1043;
// Bytes of a table-name token with its NUL; each part of a parsed table
// name fits a buffer of this size.
inline constexpr U32 FLAT_TABLE_NAME_SIZE = 1024;

class FlatConnection : public BaseConnection {
public:
    explicit FlatConnection(BaseEnv* env);
    ~FlatConnection() override;

    // --- Capabilities and state the engine reads --------------------------
    bool isOpenReadOnly() const { return OpenReadOnly; }
    bool canDoUpdate() const { return CanDoUpdate; }
    bool canDoDelete() const { return CanDoDelete; }
    bool canDoInsert() const { return CanDoInsert; }
    bool canDoLocking() const { return CanDoLocking; }
    bool canHaveIndex() const { return CanHaveIndex; }
    bool isColQuoteSupported() const { return ColQuoteSupported; }
    bool isDeferQueryEvaluation() const { return DeferQueryEvaluation; }
    bool doesDatabaseSupportOwner() const { return DatabaseSupportsOwner; }
    bool doesDatabaseSupportQualifier() const { return DatabaseSupportsQualifier; }
    bool doesDatabaseSupportMaxNumRecs() const { return DatabaseSupportsMaxNumRecs; }
    bool doesDatabaseDoTransaction() const { return DatabaseDoesTransaction; }
    bool isDatabaseFileBased() const { return DatabaseIsFileBased; }
    bool isCaseInsensitiveFieldNames() const { return CaseInsensitiveFieldNames; }
    bool hasUnsearchableFields() const { return HasUnsearchableFields; }
    // Set while every change is committed at once (auto-commit); a started
    // transaction clears it.
    bool isCommittingChanges() const { return CommittingChanges; }
    void setCommittingChanges(bool on) { CommittingChanges = on; }
    bool isIntlSort() const { return IntlSort; }
    bool isIntlLanguage() const { return IntlLanguage; }
    bool isAllBlanksMeansNull() const { return AllBlanksMeansNull; }
    bool canIterateQualifier() const { return CanIterateQualifier; }
    bool canIterateOwner() const { return CanIterateOwner; }
    bool canIterateTables() const { return CanIterateTables; }
    bool canIterateViews() const { return CanIterateViews; }
    bool canIterateSystemTables() const { return CanIterateSystemTables; }
    bool canIterateAliases() const { return CanIterateAliases; }
    bool canIterateSynonyms() const { return CanIterateSynonyms; }
    bool isSupportsNotNull() const { return SupportsNotNull; }
    bool isUltraSafeCommit() const { return UltraSafeCommit; }
    bool isVmPoolInitialized() const { return VmPoolInitialized; }
    bool canHaveRowID() const { return CanHaveRowID; }
    bool isNativeTransactions() const { return NativeTransactions; }
    bool isExplicateLockingNeeded() const { return ExplicateLockingNeeded; }
    bool isAutoCommitPatchingNeeded() const { return AutoCommitPatchingNeeded; }
    bool areIndexNamesUniquePerDatabase() const { return IndexNamesUniquePerDatabase; }
    bool isHideComplexIndexes() const { return HideComplexIndexes; }
    bool isSupportsDefaultValues() const { return SupportsDefaultValues; }
    bool isUnsignedTinyInt() const { return UnsignedTinyInt; }
    bool isFixCatalogSeparator() const { return FixCatalogSeparator; }

    // The operator and function tables of the expression compiler.
    FlatParseTable* getParseTable() { return &ParseTable; }
    // Settings the evaluator reads.
    U32 getMaxBlobCompareSize() const { return MaxBlobCompareSize; }
    U32 getMaxBlobSortSize() const { return MaxBlobSortSize; }
    // Two-digit years below it are of the 2000s, the others of the 1900s.
    U32 getCenturyBoundary() const { return CenturyBoundary; }
    // Idle open tables kept for reuse.
    U16 getMaxCachedOpens() const { return MaxCachedOpens; }
    // The cache size the settings ask for (CacheSize); the format driver
    // sizes its read cache by it.
    U32 getCacheSize() const { return CacheSize; }
    // The quote of character literals besides the apostrophe, and of
    // identifiers.
    U8 getCharLiteralQuote() const { return CharLiteralQuote; }
    U8 getIdentifierQuote() const { return IdentifierQuote; }
    // The temporary file of every query of this connection (row handles,
    // sorts), and the one of long parameter values.
    UtTmpFile* getRowHandleFile() { return &RowHandleFile; }
    UtTmpFile* getBlobParamFile() { return &BlobParamFile; }
    UtCriticalSection* getBlobLock() { return &BlobLock; }
    // Long parameter values: a chain of chunks in the parameter file that
    // no parameter holds any more. releaseBlobSpace frees it at once when
    // no uncommitted change can refer to it (native transactions,
    // auto-commit, or no transaction in progress), and otherwise records
    // it (addBlobOffset) for the end of the transaction; freeBlobChunks
    // frees a chain now.
    UtStatus addBlobOffset(U32 offset);
    UtStatus freeBlobChunks(U32 offset);
    UtStatus releaseBlobSpace(U32 offset);
    // Frees the chains recorded for the end of the transaction.
    UtStatus freeDeferredBlobChunks();
    // A number for a newly opened table, unique within the connection.
    U32 allocSharedID() { return ++NextSharedID; }

    // --- Settings ------------------------------------------------------------
    // Reads the connection's settings (connection string, then data source)
    // into the options above and sets the database directory. A malformed
    // number or, with ValidateDB, a database that is no directory fails
    // with one diagnostic.
    UtStatus getConnectOptions();

    // --- Open tables -------------------------------------------------------
    // A cursor of the format driver opened on the table (query and text as
    // openTable takes them); on failure *cursor is null.
    UtStatus openCursor(FlatCursor** cursor, const U8* qualifier, const U8* owner, const U8* table,
                        FlatResultSetGlobalInfo* query, const U8* text);
    // The open tables, newest first, through each descriptor's getNext. Walk
    // or change the list only inside the shared-list semaphore.
    FlatSharedDesc* getSharedDescList() const { return SharedDescList; }
    // The open table of the file at path, or null; a driver's openTable
    // shares it instead of describing the table again. The caller is inside
    // the shared-list semaphore.
    FlatSharedDesc* findSharedDesc(const U8* path) const;
    // Puts a newly opened table at the head of the list.
    void addSharedDesc(FlatSharedDesc* desc);
    // Fails only when the system refuses the lock; the caller has then not
    // entered and must not exit.
    UtStatus enterSharedListSemaphore() { return SharedDescListLock.enter(); }
    void exitSharedListSemaphore() { SharedDescListLock.leave(); }
    // A table that nothing uses any more (no statement, no cursor, no
    // uncommitted change, no record lock) is kept as an idle open table, or destroyed when
    // discard is set or it was opened exclusively. A table in use, or one
    // not in the list, is left alone. listLocked: the caller is inside the
    // shared-list semaphore.
    void removeSharedDesc(FlatSharedDesc* desc, bool discard, bool listLocked);
    // Destroys the idle tables beyond the first MaxCachedOpens; up to three
    // tables marked Wired stay open besides them. The caller is inside the
    // shared-list semaphore.
    void checkOpenCacheLimit();
    // Records (or forgets) the statement at each open table of its list,
    // under the lock of the connection's open tables. A table that nothing
    // uses once the statement is forgotten is handed to removeSharedDesc.
    UtStatus associateStatementToTables(FlatStatement* statement, UtArray* tables);
    void unassociateStatementFromTables(FlatStatement* statement, UtArray* tables);

    // --- Names and files -------------------------------------------------------
    // Reads a table name at *position (advanced past it): the part before
    // the last "/" is the qualifier, the rest the table; the owner is always
    // empty. Each buffer holds FLAT_TABLE_NAME_SIZE bytes. An empty name
    // fails with 3909.
    UtStatus parseTableName(const U8** position, U8* qualifier, U8* owner, U8* table);
    // Removes the connection's identifier quotes from a name in place (a
    // doubled quote stands for one); nothing when identifiers cannot be
    // quoted.
    void flatStripEngrave(U8* name) const;
    // Removes the quoting of a name, or of each part of a path, written in
    // apostrophes, double quotes, grave accents or brackets (a doubled
    // closing quote inside stands for one), in place.
    void stripQuoteChars(U8* name) const;
    // The table file of name ([directory/]table[.extension]) in the
    // database directory: path holds BOS_MAX_PATH bytes. The file with the
    // name as written and the driver's extension when it exists, else the
    // one whose name differs from that only in case (the first in byte
    // order of several), else the name as written (a table yet to be
    // created). An extension other than the driver's (in any case) fails
    // with 4017, a name without its table part ("", "sub/") with 3909.
    UtStatus getTableFullPath(const U8* name, char* path);
    // The same for a name that parseTableName split: the table in the
    // qualifier's directory (the database directory when it is empty).
    UtStatus getTableFullPath(const U8* qualifier, const U8* table, char* path);
    // The same for a table that must exist: a missing file fails with
    // 42S02 (table not found).
    UtStatus getExistingTablePath(const U8* qualifier, const U8* table, char* path);
    // The directory of a qualifier: the database directory when it is
    // empty, a relative one below the database directory.
    std::string getQualifierDirectory(const U8* qualifier) const;
    // The type-information row of a native type name (without case), or
    // null.
    const BaseTypeInfo* getTypeInfoRow(const U8* typeName) const;
    // USE: the connection's database becomes name, and the format driver
    // is told (changeDatabase).
    UtStatus setDatabaseName(const U8* name);

    // --- The framework's operations -------------------------------------------
    UtStatus connectInit() override;
    UtStatus setToAllocatedState() override;
    UtStatus expandNativeEscape(UtReplaceString* text, U32 remaining, U16 escapeType,
                                U16 function) override;
    UtStatus getConnectOption(SQLINTEGER option, BaseAttrValue* value) override;
    UtStatus setConnectOption(SQLINTEGER option, const BaseAttrValue& value) override;
    // The cursor capabilities follow the row changes the format driver can
    // make (CanDoUpdate, CanDoDelete, CanDoInsert, CanDoLocking).
    UtStatus getAskedForInfo(U16 infoType, BaseInfoValue* value, bool* answered) override;
    // A transaction starts: changes wait in the tables' changes files.
    UtStatus startTransaction() override;
    // Commits (SQL_COMMIT) or rolls back every open table's changes. Once
    // a table fails, the tables after it are rolled back; every changes
    // file ends empty and every record lock released. When all went well
    // the long values deferred during the transaction are freed and the
    // row handles the statements keep are brought up to date.
    UtStatus endTransaction(SQLSMALLINT completionType) override;

    // --- The engine's own virtual operations ----------------------------------
    // DROP TABLE: fails with 4049 while the table's file is open.
    virtual UtStatus closeTable(const U8* qualifier, const U8* owner, const U8* table);
    // Format driver: a new cursor of its own kind, not yet open. The
    // default has none to give and fails.
    virtual UtStatus allocCursor(FlatCursor** cursor);
    // Format driver: the extension of its table files, without the "."
    // (the default: none); a table it creates gets it.
    virtual const char* getExt() const;
    // Format driver: every extension a table file of it may have, getExt
    // first; a name without an extension opens the first of them that
    // exists. The default: getExt alone.
    virtual std::vector<std::string> getTableExtensions() const;
    // Catalog enumerations: each call gives the next name in *name and sets
    // *found, or clears *found when there is none left; firstCall starts
    // over. The defaults have no qualifiers, owners, views, system tables,
    // aliases or synonyms; getTable lists the table files of the
    // qualifier's directory.
    virtual UtStatus getQualifier(bool firstCall, UtString* name, bool* found);
    virtual UtStatus getTable(const U8* qualifier, const U8* owner, bool firstCall, UtString* name,
                              bool* found);
    virtual UtStatus getView(const U8* qualifier, const U8* owner, bool firstCall, UtString* name,
                             bool* found);
    virtual UtStatus getSystemTable(const U8* qualifier, const U8* owner, bool firstCall,
                                    UtString* name, bool* found);
    virtual UtStatus getAlias(const U8* qualifier, const U8* owner, bool firstCall, UtString* name,
                              bool* found);
    virtual UtStatus getSynonym(const U8* qualifier, const U8* owner, bool firstCall,
                                UtString* name, bool* found);
    virtual UtStatus getOwner(const U8* qualifier, bool firstCall, UtString* name, bool* found);
    // Whether the table file at path (quoting removed) exists.
    virtual UtStatus doesTableExist(const U8* path, bool* exists);
    // Whether an open table has the file at path in use. Idle open tables
    // of that file are closed on the way, so that the file can go.
    virtual bool isFileOpen(const U8* path);
    // The format driver moves to another database; the default has nothing
    // to do.
    virtual UtStatus changeDatabase(const U8* name);
    // CREATE TABLE: the driver adds its type names' aliases; the default
    // has none.
    virtual UtStatus createAliases(FlatDataTypeParser* parser);
    // The data source's setup dialog; the default has none.
    virtual void bringSetupDialog(U32 value);
    // The file cursor on table through which a commit writes the table's
    // changes; the caller detaches and destroys it. The default has none
    // to give and fails (HYC00).
    virtual UtStatus prepareToCommit(FlatSharedDesc* table, FlatFileCursor** cursor);
    // The automatic transaction around one modifying statement on an
    // auto-commit connection. The default start does nothing; the default
    // end commits (0) or throws away (1) the tables' changes and brings the
    // stored row handles of every statement of the tables up to date when
    // the driver's records can move (AutoCommitPatchingNeeded).
    virtual UtStatus startAutoCommitTransaction();
    virtual UtStatus endAutoCommitTransaction(UtArray* tables, U16 completionType);

protected:
    // prepareToCommit's end: made (a new cursor of the driver's, or null
    // when it could not be allocated) is attached to table and given out.
    UtStatus giveCommitCursor(FlatFileCursor* made, FlatSharedDesc* table, FlatFileCursor** cursor);
    // Each statement of the tables, once, brings its stored row handles up
    // to date.
    UtStatus patchRowHandles(UtArray* tables);
    // Applies (commit) or throws away the table's changes and releases its
    // record locks; the changes file ends empty either way.
    UtStatus endTableChanges(FlatSharedDesc* table, bool commit);
    // Tells every statement that auto-commit goes on (1) or off (0).
    UtStatus changeStatementsTransactionMode(U32 mode);
    // Settings read back to their defaults, before a connection reads its own.
    void resetConnectOptions();
    UtStatus readDatabaseOption();
    UtStatus validateDatabase(std::string* path);
    // The open table that entry points at, or null when it is no longer in
    // the list; entry is only compared, so it may point at a destroyed table.
    FlatSharedDesc* findListedSharedDesc(const UtObject* entry) const;
    // Unlinks desc from the list of open tables; false when it is not in it.
    bool unlinkSharedDesc(FlatSharedDesc* desc);
    // Destroys every open table.
    void destroySharedDescs();
    // The file a composed table path names (see getTableFullPath).
    UtStatus findTableFile(const char* written, char* path);
    // The file of base with extension in folder (see getTableFullPath).
    UtStatus composeTablePath(const std::string& folder, const char* base,
                              const std::string& extension, char* path);
    // Fills FoundTables with the table names of the qualifier's directory.
    UtStatus findTableNames(const U8* qualifier);

    UtTmpFile BlobParamFile;
    // Chains to free at the end of the transaction, under BlobLock.
    UtArrayU32 BlobOffsets;
    UtCriticalSection BlobLock;
    UtTmpFile RowHandleFile;
    FlatParseTable ParseTable;
    UtCriticalSection SharedDescListLock;
    FlatSharedDesc* SharedDescList = nullptr;
    U32 NextSharedID = 0;
    U32 MaxBlobCompareSize = 512;
    U32 MaxBlobSortSize = 512;
    U32 CenturyBoundary = 20;
    U32 CacheSize = 4;
    U16 MaxCachedOpens = 0;
    U8 CharLiteralQuote = '"';
    U8 IdentifierQuote = '`';
    // The table names of the qualifier getTable lists, and the next one.
    std::vector<std::string> FoundTables;
    size_t NextFoundTable = 0;

    // Capabilities: a format driver changes them in its connect operations.
    bool OpenReadOnly = false;
    bool CanDoUpdate = false;
    bool CanDoDelete = false;
    bool CanDoInsert = false;
    bool CanDoLocking = false;
    bool CanHaveIndex = false;
    bool ColQuoteSupported = true;
    // Queries are evaluated as they are fetched, unless a setting asks for
    // the whole result at execution.
    bool DeferQueryEvaluation = true;
    bool DatabaseSupportsOwner = false;
    bool DatabaseSupportsQualifier = true;
    bool DatabaseSupportsMaxNumRecs = false;
    bool DatabaseDoesTransaction = true;
    bool DatabaseIsFileBased = true;
    bool CaseInsensitiveFieldNames = false;
    bool HasUnsearchableFields = false;
    bool CommittingChanges = true;
    bool IntlSort = false;
    bool IntlLanguage = false;
    bool AllBlanksMeansNull = false;
    bool CanIterateQualifier = true;
    bool CanIterateOwner = false;
    bool CanIterateTables = true;
    bool CanIterateViews = false;
    bool CanIterateSystemTables = false;
    bool CanIterateAliases = false;
    bool CanIterateSynonyms = false;
    bool SupportsNotNull = false;
    bool UltraSafeCommit = false;
    bool VmPoolInitialized = false;
    bool CanHaveRowID = false;
    bool NativeTransactions = false;
    bool ExplicateLockingNeeded = true;
    bool AutoCommitPatchingNeeded = false;
    bool IndexNamesUniquePerDatabase = false;
    bool HideComplexIndexes = false;
    bool SupportsDefaultValues = false;
    bool UnsignedTinyInt = false;
    bool FixCatalogSeparator = false;
};
