// FlatResultSetGlobalInfo: the query object, one per SELECT block a
// statement compiles. It is the context its expressions share (the
// connection's settings, the evaluator stack), holds the settings the
// block is compiled under, owns the root of its result-set tree, and is
// what the statement's descriptor executes and fetches through: fetching
// and the row operations forward to the root.
//
// Rows: after execute, getNextRow gives the first row (getNewFirstRow) on
// its first call and the following ones after; getRandomRow(n) reads row n
// (from 1) of a tree whose root numbers its rows. A cancel request set from
// the statement makes checkEscape, which long-running nodes call per row,
// fail with HY008; execute clears it, and so does each fetch of the
// statement's descriptor.
//
// parse is the SELECT compiler: it builds the tree clause by clause
// (table accesses and joins from the FROM list, the projection of the
// select list, the WHERE, ON and HAVING filters), compiles every subquery
// into a child query object (which shares this one's settings and numbers
// its parameter markers on from this one's), and optimizes the tree.
// Syntax errors are 42000 with their number and the word at fault.
//
// A subquery serves the evaluator its rows (FlatSubQueryRows): by number,
// executed at its first use, and again for each outer row when it is
// correlated.
#pragma once

#include "flat.h"
#include "flatopst.h"
#include "utarray.h"

#include <atomic>
#include <string>

class UtSort;
class UtTmpFile;

// Parse options: bits that allow or refuse clauses, and what the root must
// be able to do.
enum FlatParseOption : U32 {
    FLAT_PARSE_NUMBERED_ROWS = 0x1,  // the root must give rows by number
    FLAT_PARSE_NO_ORDER_BY = 0x2,
    FLAT_PARSE_NO_FOR_UPDATE_OF = 0x4,
    FLAT_PARSE_NO_GROUP_BY = 0x8,
    FLAT_PARSE_NO_UNION = 0x10,
    FLAT_PARSE_VALUE_SUBQUERY = 0x100,  // one column, compared by value
    FLAT_PARSE_CURRENT_OF = 0x200,      // WHERE CURRENT OF allowed
};
// Subqueries in expressions, and EXISTS subqueries.
inline constexpr U32 FLAT_PARSE_EXPRESSION_SUBQUERY = 0x125;
inline constexpr U32 FLAT_PARSE_EXISTS_SUBQUERY = 0x06;

class FlatResultSetGlobalInfo : public FlatOpStreamGlobalInfo, public FlatSubQueryRows {
public:
    FlatResultSetGlobalInfo();
    ~FlatResultSetGlobalInfo() override;

    // --- Settings, given before parse --------------------------------------
    // The statement, and with it the connection whose settings apply.
    void setStatement(FlatStatement* statement);
    FlatStatement* getStatement() const { return Stmt; }
    void setTempFile(UtTmpFile* file) { TempFile = file; }
    UtTmpFile* getTempFile() const { return TempFile; }
    void setParseTable(FlatParseTable* table) { ParseTable = table; }
    FlatParseTable* getParseTable() const { return ParseTable; }
    void setColQuoteSupported(bool on) { ColQuoteSupported = on; }
    bool isColQuoteSupported() const { return ColQuoteSupported; }
    void setEscapeEnabled(bool on) { EscapeEnabled = on; }
    bool isEscapeEnabled() const { return EscapeEnabled; }

    // A subquery shares its parent's parse table, temporary file, settings,
    // connection, statement and parameter counter.
    void initializeUsingParentQuery(FlatResultSetGlobalInfo* parent);

    // --- Compiling -------------------------------------------------------------
    UtStatus parse(const U8* text, U32 parseOptions);
    // The optimizer's passes over the tree, after parse built it.
    UtStatus optimize();
    // Appends the plan of the query, then of each subquery in order, each
    // from indent 0.
    void dump(std::string* plan) const;
    // A table name at *position (advanced past it), in FLAT_TABLE_NAME_SIZE
    // buffers; and the cursor of that table.
    UtStatus parseTableName(const U8** position, U8* qualifier, U8* owner, U8* table);
    UtStatus openCursor(FlatCursor** cursor, const U8* qualifier, const U8* owner,
                        const U8* table, const U8* text);
    // The root's findField.
    UtStatus findField(const U8* qualifier, const U8* name, FlatResultSet** owner, U16* column,
                       unsigned int flags);
    // Takes q (owned from then on); its position is the index EXISTS and
    // SUBQUERY nodes carry.
    UtStatus addSubQuery(FlatResultSetGlobalInfo* q);
    FlatResultSetGlobalInfo* getSubQueryAt(U16 index) const;
    U16 getSubQueryCount() const { return U16(SubQueries.getCount()); }
    FlatResultSetGlobalInfo* getParentQuery() const { return ParentQuery; }
    bool isSubQuery() const { return ParentQuery != nullptr; }
    void setCorrelatedSubQuery() { CorrelatedSubQuery = true; }
    // Parameter markers, numbered from 0 across the whole statement.
    U16 getNextParamNumber() const { return *ParamNo; }
    void incrementParamNumber() { ++*ParamNo; }
    void setCompiledSqlType(U16 paramNo, S16 sqlType);
    S16 getCompiledSqlType(U16 paramNo) const;
    // The user id of the connection, or "".
    void getUserName(U8* buffer, U32 size) const;
    // WHERE CURRENT OF: text is the WHERE clause's text; a cursor name is
    // kept (3862 when parseOptions does not allow it).
    UtStatus compileCofC(const U8* text, U32 parseOptions);
    const U8* getCofCName() const { return CofCName; }
    // The tree's root, owned from then on; replaces (and destroys) the old.
    void setTopResultSet(FlatResultSet* root);
    // Puts root in place of the tree's root without destroying the old one,
    // which comes back to the caller (a join compiling its ON condition
    // stands in as the root for the while).
    FlatResultSet* swapTopResultSet(FlatResultSet* root) {
        FlatResultSet* old = TopResultSet;
        TopResultSet = root;
        return old;
    }
    FlatResultSet* getTopResultSet() const { return TopResultSet; }
    void setForUpdateOf(bool on) { ForUpdateOf = on; }
    bool isForUpdateOf() const { return ForUpdateOf; }

    // --- Executing and fetching ------------------------------------------------
    // A new external sort for a node of this query (null when there is no
    // memory, diagnostic pushed): its runs spill into the query's
    // temporary file.
    UtSort* newSort();
    UtStatus execute();
    UtStatus getNewFirstRow(unsigned int* endOfData);
    UtStatus getNextRow(unsigned int* endOfData);
    // Row rowNumber (from 1) of a root that numbers its rows; *rowStatus 0
    // when it is there, 3 when there is none.
    UtStatus getRandomRow(U32 rowNumber, U16* rowStatus);
    UtStatus getData(U16 column, FlatDataValue* value);
    FlatResultSetColumn* getColumn(U16 index) const;
    U16 getNumColumns() const;
    UtStatus getRowId(F64* rowId);
    U32 getNumRows() const;
    U16 getRowHandleSize() const;
    bool isRowHandleOrdinal() const;
    bool useTwoPassUpdateForColumn(U16 column) const;
    bool useTwoPassDelete() const;
    bool isReadOnly() const;
    UtStatus addTablesToList(UtArray* tables);
    UtStatus changeTransactionMode(U32 mode);
    UtStatus patchRowHandles();
    UtStatus currentOfCursor(FlatCurrentOfCursor* cursor);

    // --- Row operations, on the row the root stands on ----------------------------
    UtStatus lockRow();
    UtStatus unlockCurrentRow();
    UtStatus prepareForUpdate();
    UtStatus prepareForInsert();
    UtStatus updateColumn(U16 column, FlatDataValue* value);
    UtStatus updateRow();
    UtStatus insertRow();
    UtStatus deleteRow();
    UtStatus deleteAllRows(U32* rowCount, unsigned int* notDone);
    void abortRowModification();

    // --- Rows of a subquery, as the evaluator reads them --------------------------
    bool isCorrelatedSubQuery() const override { return CorrelatedSubQuery; }
    void resetCorrelatedSubQuery() override;
    UtStatus hasRows(unsigned int* result) override;
    UtStatus getRowCount(U32* count) override;
    UtStatus getFirstColumnValue(FlatDataValue* value, S16* sqlType, U32* precision,
                                 S16* scale) override;
    bool areValuesSorted() const override { return false; }

    // --- Transactions of the statement's connection -----------------------------
    bool isAutoCommit() const;
    bool isNativeTransactions() const;
    bool isExplicateLockingNeeded() const;
    // The automatic transaction around a change; both do nothing on a
    // connection in manual-commit mode.
    UtStatus startAutoCommitTransaction();
    // flag: 0 after success (commit), 1 after failure (rollback).
    UtStatus endAutoCommitTransaction(U16 flag);

    // --- Cancelling ----------------------------------------------------------------
    void setCancelRequested() { CancelRequested = true; }
    // A cancel asked while no call ran cancels nothing: each call that
    // reads rows starts without one.
    void clearCancelRequested() { CancelRequested = false; }
    bool isCancelRequested() const { return CancelRequested; }
    // Fails with HY008 when a cancel was requested, or (with EscapeEnabled,
    // on every 128th call) when the system says the user interrupted.
    UtStatus checkEscape();

private:
    UtStatus requireTree() const;
    // Positions the tree on the row of the cursor WHERE CURRENT OF names.
    UtStatus executeCofC();
    // WHERE CURRENT OF: the first fetch positions, later ones find no row.
    UtStatus positionCofC(unsigned int* endOfData);
    // What a failed parse leaves: nothing.
    void discardCompiled();
    // Takes a one-child root out of the tree, its child the new root.
    void removeTopNode();
    // The root is an ORDER BY that the node below it has taken over.
    bool isOrderByFolded();

    FlatParseTable* ParseTable = nullptr;
    UtTmpFile* TempFile = nullptr;
    FlatStatement* Stmt = nullptr;
    FlatResultSet* TopResultSet = nullptr;
    FlatResultSetGlobalInfo* ParentQuery = nullptr;
    UtArray SubQueries;  // owned
    U8* CofCName = nullptr;
    U16 EscapeCounter = 0;
    // Where parameter markers are counted: EscapeCounter of the top query.
    U16* ParamNo = &EscapeCounter;
    bool ColQuoteSupported = false;
    bool CorrelatedSubQuery = false;
    bool HasRows = false;
    bool EscapeEnabled = false;
    bool HaveGottenRows = false;
    bool ForUpdateOf = false;
    bool Executed = false;
    // Set from SQLCancel's thread while the statement runs.
    std::atomic<bool> CancelRequested{false};
};
