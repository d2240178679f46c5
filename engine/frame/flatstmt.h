// FlatStatement: the ODBC layer's statement with the engine's answers to
// its virtual operations. Preparing classifies the text by its leading
// words, makes the descriptor of that kind of statement (through factory
// operations that a format driver overrides to supply its own DDL and
// special statements), lets it parse the text, and describes a SELECT's
// result columns to the implementation row descriptor. Every later call is
// forwarded to the descriptor.
//
// Guarantees:
// - Every operation that touches tables runs inside the table semaphores
//   of the statement's tables (LockTables), entered in the list's order,
//   which is ascending table identifier, and left in the same order before
//   the operation returns, whatever its outcome.
// - A prepare that fails leaves no descriptor, no table association and no
//   entered semaphore behind, and has pushed exactly one diagnostic.
// - SQLCancel from another thread reaches the descriptor only while it is
//   installed: installing and dropping it wait for a cancel in progress.
// - ParameterTypes has one entry per parameter marker of the prepared text:
//   the SQL type the compiler settled for it (SQL_UNKNOWN_TYPE until then).
// - Parameter values (flatstmtparam.cpp) are converted as they arrive into
//   the parameter records (FlatIPDRecord) and kept until the statement
//   returns to the prepared state; a long value sent in pieces goes to the
//   connection's parameter file chunk by chunk, never whole into memory.
#pragma once

#include "basestmt.h"
#include "flat.h"
#include "utarray.h"
#include "utcriticalsection.h"

// The engine's private statement options: row operations on the current
// row of a SELECT (set), its ROWID and its plan (get).
enum FlatStmtOption : SQLINTEGER {
    FLAT_OPTION_INSERT_ROW = 1040,
    FLAT_OPTION_DELETE_ROW = 1041,
    // The argument is a U16 word: FLAT_OPTION_INSERT_ROW prepares an
    // insert, anything else an update.
    FLAT_OPTION_PREPARE_ROW = 1042,
    // The argument is a FlatColumnValue.
    FLAT_OPTION_UPDATE_COLUMN = 1043,
    FLAT_OPTION_UPDATE_ROW = 1044,
    FLAT_OPTION_LOCK_ROW = 1045,
    FLAT_OPTION_ROWID = 1048,
    FLAT_OPTION_ABANDON_ROW = 1050,
    FLAT_OPTION_PLAN = 1052,
};

// The value FLAT_OPTION_UPDATE_COLUMN gives a column: the application's
// data of C type CType, Length bytes (-1 NULL, -3 NUL-terminated), for
// column Column (from 1).
struct FlatColumnValue {
    SQLSMALLINT CType;
    const void* Buffer;
    SQLINTEGER Length;
    SQLUSMALLINT Column;
};

class FlatStatement : public BaseStatement {
public:
    explicit FlatStatement(FlatConnection* connection);
    ~FlatStatement() override;

    FlatConnection* getFlatConnection() const;
    U16 getStmtType() const { return StmtType; }
    FlatDescriptor* getDescriptor() const { return FlatDesc; }
    // Rows fetched since execution; the current row is getRecordNum() - 1.
    U32 getRecordNum() const { return RecordNum; }
    UtArray* getLockTables() { return &LockTables; }

    // The SQL type the compiler settled for parameter marker param (from 0).
    void setCompiledSqlType(U16 param, S16 sqlType);
    S16 getCompiledSqlType(U16 param) const;
    U32 getNumCompiledParams() const { return ParameterTypes.getCount(); }
    // The record of parameter param (from 1) with its value, or null when
    // the application has not described it.
    FlatIPDRecord* getParamRecord(U16 param) const;

    // Forwarded to the descriptor, when there is one.
    UtStatus changeTransactionMode(U32 mode);
    UtStatus patchRowHandles();

    // --- The framework's operations ---------------------------------------------
    UtStatus prepareCompile(BaseSqlString* sql) override;
    UtStatus executePreparedStmt() override;
    UtStatus fetchRow(U16* eof) override;
    UtStatus fetchRandomRow(U32 row, U16* status, U16 lock) override;
    UtStatus getData(U16 column, S16 cType, BaseOutString* out) override;
    UtStatus rowCount(S32* rows) override;
    UtStatus bindParam(U16 param, const void* data, S32 length, ParamBindChunkType chunk) override;
    UtStatus allocIPD(BaseIPD** out) override;
    UtStatus setToPreparedState() override;
    UtStatus setToAllocatedState(U16 option) override;
    void cancelServerOp() override;
    UtStatus getStmtOption(SQLINTEGER option, BaseAttrValue* value) override;
    UtStatus setStmtOption(SQLINTEGER option, const BaseAttrValue& value) override;
    UtStatus abortRowModification() override;
    UtStatus deleteRow() override;
    UtStatus insertRow() override;
    UtStatus prepareForUpdate() override;
    UtStatus prepareForInsert() override;
    UtStatus unlockRandomRow(U32 row) override;
    UtStatus updateColumn(U16 column, const BaseDataValue* value) override;
    UtStatus updateRow() override;
    UtStatus describeParam(U16 param, BaseParamDescription* out) override;
    const char* getDynamicFunction(SQLINTEGER* code) const override;
    // The catalog functions (flatstmtcatalog.cpp): each makes its
    // descriptor through the factory below and runs it into result.
    UtStatus executeTables(const BaseCatalogRequest& request, BaseMemResult* result) override;
    UtStatus executeColumns(const BaseCatalogRequest& request, BaseMemResult* result) override;
    UtStatus executeStatistics(const BaseCatalogRequest& request, BaseMemResult* result) override;
    UtStatus executePrimary(const BaseCatalogRequest& request, BaseMemResult* result) override;
    UtStatus executeForeign(const BaseCatalogRequest& request, BaseMemResult* result) override;
    UtStatus executeSpecial(const BaseCatalogRequest& request, BaseMemResult* result) override;

    // --- Factories a format driver overrides ------------------------------------
    // Each returns the new descriptor, or null after pushing why.
    virtual FlatDescriptor* allocAlterTableDesc();
    virtual FlatDescriptor* allocUpdateDesc();
    virtual FlatDescriptor* allocDeleteDesc();
    virtual FlatDescriptor* allocUseDesc();
    virtual FlatDescriptor* allocInsertDesc();
    virtual FlatDescriptor* allocDropTableDesc();
    virtual FlatDescriptor* allocCreateDesc();
    virtual FlatDescriptor* allocCrIndexDesc();
    virtual FlatDescriptor* allocDropIndexDesc();
    // A statement whose words name no kind the engine knows (the whole text).
    virtual FlatDescriptor* allocSpecialStmt(const U8* text);
    // The catalog descriptors; the defaults make the engine's own.
    virtual FlatCatalogDesc* allocTableDesc();
    virtual FlatCatalogDesc* allocColumnDesc();
    virtual FlatCatalogDesc* allocStatisticsDesc();
    virtual FlatCatalogDesc* allocPrimaryKeysDesc();
    virtual FlatCatalogDesc* allocSpecialDesc();

protected:
    // The descriptor of a SELECT: the engine's own, made through one
    // operation so that a subclass can put a query of its own behind it.
    virtual FlatSelectDesc* allocSelectDesc();

    // prepareCompile without the tokenizer errors made syntax errors.
    UtStatus compileText(BaseSqlString* sql);
    // Preparing, step by step: the kind and descriptor from the leading
    // words; then the descriptor's parse with its tables recorded; then,
    // for a SELECT, the result columns described.
    UtStatus classify(const U8* text, FlatDescriptor** desc);
    UtStatus parseWithTables(const U8* text);
    UtStatus describeResultColumns();
    // Runs a catalog descriptor that factory made (null: it failed).
    UtStatus runCatalog(FlatCatalogDesc* desc, const BaseCatalogRequest& request, BaseMemResult* result);
    // Runs operation inside the table semaphores of LockTables
    // (flatstmtlocks.h).
    template <typename Operation>
    UtStatus underTableLocks(Operation operation);
    // Runs operation(FlatDesc) inside the table semaphores; without a
    // descriptor the call is out of sequence (HY010).
    template <typename Operation>
    UtStatus onDescriptor(Operation operation);
    // Installs the descriptor, and drops it with what the prepare recorded
    // for it; both under DescriptorLock, so that a cancel from another
    // thread never reaches a descriptor being destroyed.
    void setDescriptor(FlatDescriptor* desc);
    void dropDescriptor();

    // --- Parameter values (flatstmtparam.cpp) -------------------------------
    // A value of a short type, converted whole into the record's buffer.
    UtStatus bindShortValue(U16 param, S16 sqlType, const void* data, S32 length);
    // A long value sent whole: into the record's buffer.
    UtStatus bindEntireLongVarType(U16 param, const void* data, S32 length);
    // A piece of a long value: a chunk appended to the record's chain.
    UtStatus saveLongParameter(U16 param, const void* data, S32 length, ParamBindChunkType chunk);
    UtStatus appendLongChunk(FlatIPDRecord* record, const U8* data, U32 length);
    UtStatus writeLongChunk(FlatIPDRecord* record, const U8* data, U32 length);
    // Every parameter record gives up its value.
    UtStatus releaseParamValues();

    FlatDescriptor* FlatDesc = nullptr;
    U16 StmtType = FLAT_STMT_NONE;
    U32 RecordNum = 0;
    UtArray LockTables;
    // LockTables' first storage: a statement seldom uses more tables.
    UtObject* LockTablesRoom[4] = {};
    UtArrayS32 ParameterTypes;
    UtCriticalSection DescriptorLock;
    // The long value being received in pieces: bytes saved so far, the
    // offset of its last chunk (FLAT_PARAM_CHAIN_END before the first),
    // and a hexadecimal digit whose partner is in the next piece.
    U32 BlobTotalBytes = 0;
    U32 PreviousChunkOffset = 0;
    U8 HexCarry = 0;
    bool HasHexCarry = false;
};
