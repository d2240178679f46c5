// BaseStatement: the statement handle. It keeps the ODBC statement state
// (allocated, prepared, executed, cursor open and positioned, needing
// data), the statement attributes, the implicit descriptors (or the
// explicit ones the application set in their place) and the cursor name,
// and runs each call by calling the virtual operations that the engine's
// statement overrides:
// - prepare and execute, once for each parameter set of an array, with the
//   parameters handed to bindParam whole or, for data at execution, in the
//   pieces SQLPutData sends (basestmtparam.cpp);
// - rowsets read forward (fetchRow) or by row number (fetchRandomRow), the
//   bound columns of each row converted in place into the application's
//   buffers, and SQLGetData on the current row in pieces (basestmtfetch.cpp);
// - SQLSetPos and SQLBulkOperations through the row operations
//   (basestmtpos.cpp).
//
// Invariants: a statement in the allocated state has no prepared text and
// no result columns; a cursor is open only after an execute that produced
// result columns, and fetching and SQLGetData refuse to run without one
// (24000); while data at execution is awaited, calls that would move the
// statement on or change the parameter bindings and attributes fail with
// HY010, so nothing the exchange reads changes under it; the cancel flag
// is an atomic word that SQLCancel may set from another thread while a call
// runs, and every running call publishes it to bosabort.
#pragma once

#include "baseattr.h"
#include "basehandle.h"
#include "basesqlstring.h"
#include "baseoutstring.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class BaseConnection;
class BaseDescriptor;
class BaseIRD;
class BaseIPD;
class BaseIPDRecord;
class BaseMemResult;
class BaseRecord;
struct BaseDataValue;
struct BaseCatalogRequest;

// How bindParam receives a parameter value: whole, or in pieces.
enum ParamBindChunkType : U16 {
    PARAM_BIND_ENTIRETY = 0,
    PARAM_BIND_START = 1,
    PARAM_BIND_MIDDLE = 2,
    PARAM_BIND_END = 3,
    PARAM_BIND_CANCEL = 4,
};

// What SQLDescribeParam answers for one parameter marker.
struct BaseParamDescription {
    SQLSMALLINT SqlType = SQL_UNKNOWN_TYPE;
    SQLULEN ColumnSize = 0;
    SQLSMALLINT DecimalDigits = 0;
    SQLSMALLINT Nullable = SQL_NULLABLE;
};

// Where an execution with parameters stands between calls: the parameter
// set being sent, the next parameter of it, and the data-at-execution value
// that SQLPutData is receiving.
struct BaseParamRun {
    SQLULEN Set = 0;
    SQLULEN SetCount = 0;
    U16 NextParam = 1;
    // The data-at-execution parameter awaiting its value (0: none), whether
    // SQLParamData has named it, and what SQLPutData has sent for it.
    U16 DataParam = 0;
    bool TokenGiven = false;
    U32 Pieces = 0;
    bool PutNull = false;
    // A value of a short SQL type is gathered here and handed over whole.
    std::vector<U8> Gathered;
    // The bytes of an SQL_C_WCHAR character that a piece cut off: they go
    // to the engine with the next piece, so that no chunk splits a
    // character.
    std::vector<U8> Carry;
    // Each set executes on its own; a statement with result columns stops
    // after each one that opened a cursor (one result per set).
    bool OneResultPerSet = false;
    SQLULEN Executed = 0;
    SQLULEN Failed = 0;
    bool RowsKnown = false;
    SQLLEN Rows = 0;
};

enum BaseStmtState : U8 {
    STMT_ALLOCATED,   // S1
    STMT_PREPARED,    // S2/S3: prepared, with or without result columns
    STMT_EXECUTED,    // S4: executed, no cursor
    STMT_CURSOR,      // S5: cursor open, not positioned
    STMT_POSITIONED,  // S6/S7: cursor on a row
    STMT_NEED_DATA,   // S8-S10: data at execution outstanding
};

class BaseStatement : public BaseHandle {
public:
    explicit BaseStatement(BaseConnection* connection);
    ~BaseStatement() override;

    BaseConnection* getOwnerCon() const { return OwnerCon; }
    BaseStmtState getState() const { return State; }
    BaseIRD* getIRD() const;
    // Made on first use through allocIPD, so that the engine's own
    // descriptor class is the one made; null when that fails.
    BaseIPD* getIPD() const;
    // The application descriptors in use: an explicit one the application
    // gave (SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC), else the
    // statement's own.
    BaseDescriptor* getARD() const;
    BaseDescriptor* getAPD() const;
    // The explicit descriptor is being freed: where the statement used it,
    // its implicit one takes over.
    void releaseDescriptor(const BaseDescriptor* descriptor);
    U16 getNumParams() const;
    const char* getCursorName() const { return CursorName.c_str(); }
    bool hasCursorName() const { return !CursorName.empty(); }
    // Set by SQLCancel, possibly from another thread.
    std::atomic<bool>* getCancelFlag() { return &CancelRequested; }
    bool isNoScan() const { return NoScan; }
    SQLULEN getCursorType() const { return CursorType; }
    SQLULEN getConcurrency() const { return Concurrency; }
    SQLULEN getMaxRows() const { return MaxRows; }
    // The number of result columns the engine described at prepare, with
    // the implementation row descriptor's records allocated (1 to count).
    UtStatus allocArrays(U16 columnCount);

    // --- Entry points (base/api) -----------------------------------------
    SQLRETURN apiPrepare(const std::string& sql);
    SQLRETURN apiExecute();
    SQLRETURN apiExecDirect(const std::string& sql);
    SQLRETURN apiFetch();
    SQLRETURN apiBindCol(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                         SQLLEN bufferLength, SQLLEN* indicator);
    SQLRETURN apiFetchScroll(SQLSMALLINT orientation, SQLLEN offset);
    SQLRETURN apiExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount,
                               SQLUSMALLINT* rowStatus);
    SQLRETURN apiGetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                         SQLLEN bufferLength, SQLLEN* indicator);
    SQLRETURN apiNumResultCols(SQLSMALLINT* count);
    SQLRETURN apiRowCount(SQLLEN* rows);
    SQLRETURN apiMoreResults();
    SQLRETURN apiFreeStmt(SQLUSMALLINT option);
    SQLRETURN apiCloseCursor();
    SQLRETURN apiCancel();
    SQLRETURN apiSetAttr(SQLINTEGER attribute, const BaseAttrValue& value);
    SQLRETURN apiGetAttr(SQLINTEGER attribute, BaseAttrValue* value);
    SQLRETURN apiSetCursorName(const std::string& name);
    SQLRETURN apiGetCursorName(const BaseTextOut& out, SQLSMALLINT* length);
    SQLRETURN apiGetTypeInfo(SQLSMALLINT sqlType);
    // A catalog function (basestmtcatalog.cpp): its result opens as the
    // statement's cursor. The privilege and procedure functions answer an
    // empty result of their shape.
    SQLRETURN apiCatalog(BaseCatalogRequest& request);

    // --- Virtual operations the engine overrides, in this order ----------
    virtual UtStatus prepareCompile(BaseSqlString* sql);
    virtual UtStatus executePreparedStmt();
    // The catalog functions: each fills result, which has the function's
    // shape, with its rows. The defaults refuse (HYC00).
    virtual UtStatus executeColumns(const BaseCatalogRequest& request, BaseMemResult* result);
    virtual UtStatus executeSpecial(const BaseCatalogRequest& request, BaseMemResult* result);
    virtual UtStatus executeStatistics(const BaseCatalogRequest& request, BaseMemResult* result);
    virtual UtStatus executeTables(const BaseCatalogRequest& request, BaseMemResult* result);
    virtual UtStatus executeForeign(const BaseCatalogRequest& request, BaseMemResult* result);
    virtual UtStatus executePrimary(const BaseCatalogRequest& request, BaseMemResult* result);
    virtual UtStatus fetchRow(U16* eof);
    virtual UtStatus fetchRandomRow(U32 row, U16* status, U16 lock);
    virtual UtStatus getData(U16 column, S16 cType, BaseOutString* out);
    virtual UtStatus rowCount(S32* rows);
    virtual UtStatus bindParam(U16 param, const void* data, S32 length, ParamBindChunkType chunk);
    virtual UtStatus allocIPD(BaseIPD** out);
    virtual UtStatus setToPreparedState();
    virtual UtStatus setToAllocatedState(U16 option);
    virtual void cancelServerOp();
    virtual UtStatus getStmtOption(SQLINTEGER option, BaseAttrValue* value);
    virtual UtStatus setStmtOption(SQLINTEGER option, const BaseAttrValue& value);
    virtual UtStatus abortRowModification();
    virtual UtStatus deleteRow();
    virtual UtStatus insertRow();
    virtual UtStatus prepareForUpdate();
    virtual UtStatus prepareForInsert();
    virtual UtStatus unlockRandomRow(U32 row);
    virtual UtStatus updateColumn(U16 column, const BaseDataValue* value);
    virtual UtStatus updateRow();

    // --- Parameters (basestmtparam.cpp) ------------------------------------
    SQLRETURN apiBindParameter(SQLUSMALLINT param, SQLSMALLINT ioType, SQLSMALLINT cType,
                               SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                               SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator);
    SQLRETURN apiNumParams(SQLSMALLINT* count);
    SQLRETURN apiDescribeParam(SQLUSMALLINT param, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                               SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
    SQLRETURN apiParamData(SQLPOINTER* token);
    SQLRETURN apiPutData(SQLPOINTER data, SQLLEN length);
    // The implementation record of parameter n (from 1), or null when the
    // application has not described it.
    BaseIPDRecord* getParam(U16 param) const;
    // The C type of the values bindParam receives for parameter n: the
    // bound type, SQL_C_DEFAULT resolved to the SQL type's default.
    SQLSMALLINT getParamCType(U16 param) const;
    // Describes parameter marker n (from 1, within getNumParams) for
    // SQLDescribeParam. The default answers from what the application
    // bound, and fails with HY000 for a marker it has not bound; the engine
    // answers from the types it compiled.
    virtual UtStatus describeParam(U16 param, BaseParamDescription* out);
    // What SQL_DIAG_DYNAMIC_FUNCTION and its code say about the prepared
    // statement after it executes; the default knows no statement kind
    // (an empty text and SQL_DIAG_UNKNOWN_STATEMENT).
    virtual const char* getDynamicFunction(SQLINTEGER* code) const;

    // --- Positioned operations (basestmtpos.cpp) ----------------------------
    SQLRETURN apiSetPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);
    SQLRETURN apiBulkOperations(SQLUSMALLINT operation);
    // The value updateColumn receives for an application's value of cType
    // (length bytes at data, resolved from SQL_NTS; SQL_NULL_DATA for NULL):
    // character data as a UTF-8 STRING, binary as RAW, each number, date and
    // time in its own internal type, a numeric structure as the engine's
    // decimal record. Converted values are built in scratch, which must
    // outlive the value. A C type with no internal type fails with 07006.
    static UtStatus makeDataValue(SQLSMALLINT cType, const void* data, SQLLEN length,
                                  BaseDataValue* value, std::vector<U8>* scratch);
    // --- end of positioned operations ----------------------------------------

    std::string getDiagPrefix() const override;

    // A result the framework produces itself (type information, later the
    // catalog functions): the statement reads its rows instead of asking
    // the engine. The statement owns it; it is dropped with the cursor.
    UtStatus openMemResult(std::unique_ptr<BaseMemResult> result);

protected:
    bool isCursorOpen() const { return State == STMT_CURSOR || State == STMT_POSITIONED; }
    // Clears the cancel request left from before and gives the flag that
    // the call publishes to bosabort.
    std::atomic<bool>* beginOperation();
    UtStatus compile(const std::string& sql);
    SQLRETURN execute();
    // Before the first row: nothing fetched, no column read in pieces.
    void rewindCursor();
    void closeCursor();
    void forgetStatement(U16 option = SQL_CLOSE);
    // No cursor is open and no data is pending: the statement may take new
    // text or open a result of the framework's own (HY010, 24000 otherwise).
    SQLRETURN checkCanPrepare() const;

    // --- Binding and fetching (basestmtfetch.cpp) ----------------------------
    // A rowset is read either forward (fetchRow, for forward-only cursors)
    // or by row number (fetchRandomRow, for static cursors); the rows of the
    // result are numbered from 1. The framework does not know how many rows
    // a result has: it learns it from the rows it reads (RowsKnown, RowsEnd)
    // and probes for the last row only when a fetch needs it.
    struct BaseRowsetReport {
        SQLULEN Size;            // rows asked for
        SQLULEN* Fetched;        // rows fetched, may be null
        SQLUSMALLINT* Status;    // one status per row, may be null
        bool Odbc2;              // SQLExtendedFetch's ways of reporting row errors
    };
    SQLRETURN fetchRowset(SQLSMALLINT orientation, SQLLEN offset, const BaseRowsetReport& report);
    SQLRETURN fetchForward(const BaseRowsetReport& report, SQLULEN* rows);
    SQLRETURN fetchAt(SQLSMALLINT orientation, SQLLEN offset, const BaseRowsetReport& report,
                      SQLULEN* rows);
    // The first row of the rowset an orientation asks for: 0 before the
    // start, past the last row after the end; *overlapsStart when the rowset
    // was moved up to row 1 (01S06).
    UtStatus findRowsetStart(SQLSMALLINT orientation, SQLLEN offset, SQLULEN size,
                             SQLULEN* start, bool* overlapsStart);
    UtStatus findAbsoluteStart(SQLLEN offset, SQLULEN size, SQLULEN* start, bool* overlapsStart);
    UtStatus findLastRow(SQLULEN* last);
    // Reads row number row: *status 0 present, 3 no such row, else a row
    // that is gone.
    UtStatus readRowAt(SQLULEN row, U16* status);
    UtStatus fetchOne(bool* endOfData);
    // Moves the bound columns of the current row into rowset row index
    // (from 0): the row's status, warnings and errors tagged with the row.
    SQLUSMALLINT transferRow(SQLULEN index, bool odbc2);
    UtStatus transferColumn(U16 column, const BaseRecord& binding, SQLULEN index);
    UtStatus getColumnData(U16 column, SQLSMALLINT cType, BaseOutString* out);
    // SQL_ATTR_MAX_LENGTH: a character or binary value is cut to that many
    // bytes without a warning.
    bool limitsLength(U16 column, SQLSMALLINT cType) const;
    void limitLength(SQLLEN* length, SQLLEN room, bool cutByLimit, U32 diagnosticsBefore,
                     BaseGetDataState* pieces);
    SQLRETURN checkGetDataColumn(SQLUSMALLINT column);
    U16 lastBoundColumn() const;

    SQLULEN RowsetStart = 0;       // first row of the current rowset; 0 before the start
    SQLULEN RowsetSizeUsed = 0;    // rows the last fetch asked for
    bool AfterEnd = false;
    SQLULEN RowsKnown = 0;         // the highest row known to exist
    SQLULEN RowsEnd = 0;           // the lowest row known not to exist; 0 when not known
    SQLULEN RowsDelivered = 0;     // rows a forward-only cursor has given
    U32 GetDataRules = 0;          // SQL_GETDATA_EXTENSIONS, read on first use
    bool HaveGetDataRules = false;
    U16 LastGetDataColumn = 0;     // the column of the last SQLGetData on this row
    SQLLEN LimitedReturned = 0;    // bytes of the current piece-wise value given under MAX_LENGTH
    // Where the bound value of a column for rowset row index (from 0) is:
    // its data, indicator and length elements after the bind offset and the
    // row's step. Column-wise, a fixed-length value (SQL_C_DEFAULT as the
    // C type it stands for with the column) steps by its size.
    struct BaseBoundElement {
        void* Data;
        SQLLEN* Indicator;
        SQLLEN* Length;
    };
    BaseBoundElement boundElement(const BaseRecord& binding, U16 column, SQLULEN index) const;
    SQLULEN RowsetRows = 0;        // rows the last fetch delivered
    SQLULEN EngineRow = 0;         // the row the engine last read; 0 when not known
    // SQLExtendedFetch's row status array: SQLSetPos reports into it.
    SQLUSMALLINT* RowsetStatusOdbc2 = nullptr;
    // --- end of binding and fetching -----------------------------------------
    UtStatus setCursorOption(SQLINTEGER option, SQLULEN value);
    UtStatus setDescriptorHandle(SQLINTEGER option, SQLULEN value);

    // --- Parameters (basestmtparam.cpp) ------------------------------------
    // Executes the prepared statement once for each parameter set, sending
    // the parameters to bindParam first; SQL_NEED_DATA when a value is to
    // come through SQLPutData.
    SQLRETURN executeWithParams();
    // Another parameter set waits for its result (SQLMoreResults runs it).
    bool hasMoreParamSets() const;
    SQLRETURN executeNextParamSet();
    // The rows affected summed over the sets of the last execution, when it
    // ran more than one.
    bool getSummedRowCount(S32* rows) const;
    // Ends a data-at-execution exchange without executing: the value in
    // pieces gets PARAM_BIND_CANCEL, and the statement goes back to where
    // it was before it executed.
    void cancelNeedData();
    bool isAwaitingData() const { return AwaitingData; }

    BaseConnection* OwnerCon;
    BaseStmtState State = STMT_ALLOCATED;
    std::atomic<bool> CancelRequested{false};
    std::string CursorName;
    bool NoScan = false;
    SQLULEN CursorType = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN Concurrency = SQL_CONCUR_READ_ONLY;
    SQLULEN MaxRows = 0;
    SQLULEN MaxLength = 0;
    SQLULEN KeysetSize = 0;
    SQLULEN RowsetSize = 1;
    SQLULEN SimulateCursor = SQL_SC_NON_UNIQUE;
    SQLULEN RetrieveData = SQL_RD_ON;
    SQLULEN CursorSensitivity = SQL_INSENSITIVE;
    SQLULEN MetadataId = SQL_FALSE;
    SQLPOINTER FetchBookmarkPtr = nullptr;
    // Prepared through SQLPrepare (not SQLExecDirect): closing the cursor
    // goes back to the prepared state, and SQLExecute may run it again.
    bool Prepared = false;
    // The cursor stands on a row that SQLGetData can read.
    bool OnRow = false;
    SQLULEN RowNumber = 0;
    BaseSqlString Sql;
    BaseGetDataState GetDataState;
    std::unique_ptr<BaseDescriptor> ARD;
    std::unique_ptr<BaseDescriptor> APD;
    // Explicit descriptors of the connection in use instead of ARD and
    // APD, or null.
    BaseDescriptor* ExplicitARD = nullptr;
    BaseDescriptor* ExplicitAPD = nullptr;
    std::unique_ptr<BaseIRD> IRD;
    mutable std::unique_ptr<BaseIPD> IPD;
    std::unique_ptr<BaseMemResult> MemResult;

    // --- Positioned operations (basestmtpos.cpp) ----------------------------
    // Makes the engine stand on row index (from 0) of the rowset, locking it
    // when asked; *status as fetchRandomRow gives it.
    UtStatus standOnRow(SQLULEN index, U16 lock, U16* status);
    // Before SQLGetData: the engine reads the row the cursor stands on.
    SQLRETURN standOnCurrentRow();
    bool canDo(U32 capability) const;
    SQLRETURN checkSetPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);
    SQLRETURN setPosRows(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);
    SQLUSMALLINT setPosRow(SQLULEN index, SQLUSMALLINT operation, SQLUSMALLINT lock, bool single);
    UtStatus updateRowAt(SQLULEN index);
    UtStatus insertRowAt(SQLULEN index);
    // Hands every bound column of rowset row index that is not ignored to
    // updateColumn; *columns counts them.
    UtStatus sendBoundColumns(SQLULEN index, U16* columns);
    SQLSMALLINT boundCType(const BaseRecord& binding, U16 column) const;
    UtStatus boundValue(U16 column, SQLULEN index, BaseDataValue* value, bool* ignored,
                        std::vector<U8>* scratch);
    SQLUSMALLINT* rowStatusArray() const;
    SQLRETURN addRows(SQLULEN first, SQLULEN count);
    // SQLBulkOperations moved the cursor off its rowset: SQLSetPos waits for
    // the next fetch.
    bool AfterBulkOperation = false;
    // The engine stands on a row a positioned delete removed.
    bool EngineRowDeleted = false;
    // The rows the last SQLSetPos or SQLBulkOperations updated, deleted or
    // added, which SQLRowCount reports; -1 before the cursor's first.
    S32 PositionedRows = -1;

private:
    // --- Parameters (basestmtparam.cpp) ------------------------------------
    SQLRETURN runParamSets();
    SQLRETURN sendParamSet();
    SQLRETURN sendParam(U16 param);
    SQLRETURN executeParamSet();
    SQLRETURN finishParamSets();
    SQLRETURN endDataValue();
    SQLRETURN sendPiece(const U8* data, SQLLEN length);
    SQLRETURN failDuringData();
    void setParamStatus(SQLUSMALLINT status);
    void leaveNeedData();
    bool isParamBound(U16 param) const;
    bool isLongParam(U16 param) const;
    const BaseRecord* getBoundParam(U16 param) const;
    // Where the value and the length of the parameter set being sent are
    // in the bound buffers.
    const U8* getParamValue(U16 param, const BaseRecord& record) const;
    const SQLLEN* getParamLength(const BaseRecord& record, SQLULEN set) const;
    bool hasDataAtExecAfterFirstSet() const;

    BaseParamRun Run;
    // Set while the statement waits for data at execution, so that
    // SQLCancel, which takes no lock, knows when to end the exchange.
    std::atomic<bool> AwaitingData{false};
};
