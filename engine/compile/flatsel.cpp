/*
 * Carries one query block from its text to its rows: parse hands the text to a FlatSelectParser,
 * optimize reworks the finished tree, execute starts the root and then the subqueries, and the
 * fetch calls read the root. Many methods pass straight on to the root or to the connection, so
 * they need a tree, or a statement, to be set beforehand. HaveGottenRows ties the fetch calls
 * together: while it is false the next fetch starts at the first row, and under WHERE CURRENT OF
 * it tells whether the one row has already been given.
 */
#include "flatsel.h"

#include "basediag.h"
#include "bos.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flatcost.h"
#include "flatdistinct.h"
#include "flatgroupby.h"
#include "flatoptplan.h"
#include "flatorderby.h"
#include "flaterror.h"
#include "flatobjs.h"
#include "flatowned.h"
#include "flatseldesc.h"
#include "flatselectparser.h"
#include "flatstmt.h"
#include "utsort.h"
#include "utstr.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// This makes the array the owner of the child queries, which is why the destructor does not
// mention them.
FlatResultSetGlobalInfo::FlatResultSetGlobalInfo() { SubQueries.setDeleteContentsOnDestruct(true); }

FlatResultSetGlobalInfo::~FlatResultSetGlobalInfo() {
    // SubQueries is a member and is destroyed after this body has run, so the child queries still
    // exist while the tree that refers to them by index is taken down.
    delete TopResultSet;
    delete[] CofCName;
}

void FlatResultSetGlobalInfo::initializeUsingParentQuery(FlatResultSetGlobalInfo* parent) {
    ParseTable = parent->ParseTable;
    TempFile = parent->TempFile;
    ColQuoteSupported = parent->ColQuoteSupported;
    EscapeEnabled = parent->EscapeEnabled;
    setIntlSort(parent->isIntlSort());
    setAnsiSql(parent->isAnsiSql());
    setAllBlanksMeansNull(parent->isAllBlanksMeansNull());
    setConnection(parent->getConnection());
    Stmt = parent->Stmt;
    // The pointer is copied, not the count, and the parent's own pointer already leads to the top
    // query's counter. With two markers before a subquery (0 and 1), the subquery's first marker
    // gets 2 and the outer text goes on from 3.
    ParamNo = parent->ParamNo;
    shareNestingWith(parent);
    ParentQuery = parent;
}

void FlatResultSetGlobalInfo::setStatement(FlatStatement* statement) {
    Stmt = statement;
    // Without a statement the connection is cleared too, and methods such as openCursor and
    // isAutoCommit use the connection with no test for null.
    setConnection(statement ? statement->getFlatConnection() : nullptr);
}

UtStatus FlatResultSetGlobalInfo::parse(const U8* text, U32 parseOptions) {
    FlatSelectParser parser(this);
    if (parser.parse(text, parseOptions) == UTSUCCESS)
        return UTSUCCESS;
    // A compile that fails half-way can leave a partial tree and some subqueries. With them gone
    // the root is null, and requireTree then refuses to execute the query.
    discardCompiled();
    return UTFAILURE;
}

void FlatResultSetGlobalInfo::discardCompiled() {
    setTopResultSet(nullptr);
    SubQueries.deleteContents();
    delete[] CofCName;
    // The pointer must not outlive its text: the destructor deletes it again, and getNextRow takes
    // a non-null name as a sign of WHERE CURRENT OF.
    CofCName = nullptr;
    ForUpdateOf = false;
}

// The passes run in this order; any failure ends optimizing, and the
// statement is then not executed.
UtStatus FlatResultSetGlobalInfo::optimize() {
    if (requireTree() != UTSUCCESS)
        return UTFAILURE;
    // The rows of a subquery are compared or counted, never seen in order.
    if (isSubQuery() && TopResultSet->getResultSetType() == FLAT_ORDERBY)
        removeTopNode();
    // The root's type is read afresh because the step above may have put another node there.
    // isOrderByFolded is asked last, since asking it makes the node below take the order over.
    if (TopResultSet->getResultSetType() == FLAT_ORDERBY && isOrderByFolded())
        removeTopNode();
    // Row counts are set after the filters have moved, so they are worked out on the tree in its
    // filtered shape.
    if (TopResultSet->pushDownFilterTraversal() != UTSUCCESS ||
        TopResultSet->setNumRowsTraversal() != UTSUCCESS)
        return UTFAILURE;
    // The statement executes the root once, reads it once to its end and
    // never repositions it.
    TopResultSet->setExeProfileTraversal(1, 1, 0);
    if (TopResultSet->optimizeTraversal() != UTSUCCESS)
        return UTFAILURE;
    // This is asked after optimizeTraversal, so the answer reflects the tree as optimized. The
    // type test guards the cast in removeTopNode.
    if (TopResultSet->canEliminateProjection() &&
        TopResultSet->getResultSetType() == FLAT_PROJECTION)
        removeTopNode();
    // An ORDER BY still at the root was not folded into its child. The call gets the address of
    // TopResultSet, so it can put a different root in place.
    if (TopResultSet->getResultSetType() == FLAT_ORDERBY &&
        flatPushDownOrderBy(&TopResultSet) != UTSUCCESS)
        return UTFAILURE;
    // The join pass gets the address of the root as well. Read TopResultSet again after optimize
    // instead of keeping a pointer to the old root.
    FlatDbaseJoinInfo info;
    return TopResultSet->optimizeDbaseJoins(&info, &TopResultSet);
}

void FlatResultSetGlobalInfo::dump(std::string* text) const {
    FlatOptPlan plan(text);
    if (TopResultSet)
        TopResultSet->dump(&plan, 0);
    for (U16 n = 0; n < getSubQueryCount(); ++n)
        getSubQueryAt(n)->dump(text);
}

// A DISTINCT or a GROUP BY (under its select list) right below the root
// ORDER BY can give its rows in that order itself.
bool FlatResultSetGlobalInfo::isOrderByFolded() {
    // The cast holds because optimize has just tested the root for FLAT_ORDERBY; do not call this
    // with another kind of root.
    auto* orderBy = static_cast<FlatOrderBy*>(TopResultSet);
    FlatResultSet* child = orderBy->getChild();
    if (child->getResultSetType() == FLAT_DISTINCT)
        return static_cast<FlatDistinct*>(child)->takeOrder(orderBy);
    if (child->getResultSetType() != FLAT_PROJECTION)
        return false;
    // The shape looked for is ORDER BY, then projection, then GROUP BY. The grouping node gets the
    // projection too, because the ORDER BY stands above the select list and not directly on the
    // groups.
    FlatResultSet* below = static_cast<FlatOneChildResultSet*>(child)->getChild();
    return below->getResultSetType() == FLAT_GROUPBY &&
           static_cast<FlatGroupBy*>(below)->takeOrder(orderBy, child);
}

void FlatResultSetGlobalInfo::removeTopNode() {
    auto* top = static_cast<FlatOneChildResultSet*>(TopResultSet);
    TopResultSet = top->getChild();
    // The child is detached before the delete, so that the subtree which is now the query's tree
    // no longer hangs below the deleted node.
    top->setChild(nullptr);
    delete top;
}

UtStatus FlatResultSetGlobalInfo::compileCofC(const U8* text, U32 parseOptions) {
    // Tokens are never longer than the text they come from.
    const std::size_t size = std::strlen(strChars(text)) + 1;
    // One allocation holds two buffers of equal size: the first half for the word being read, the
    // second for the cursor name, which must survive the read of the word after it.
    std::unique_ptr<U8[]> words(new (std::nothrow) U8[2 * size]);
    if (!words)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    U8* word = words.get();
    U8* name = word + size;
    const U8* cursor = text;
    auto read = [&](U8* into, U16 flags) { return buttoken(&cursor, into, flags, U32(size)); };
    if (read(word, TOKEN_NORMAL) != UTSUCCESS)
        return UTFAILURE;
    // Success without a name means that the text is an ordinary condition. The caller can tell the
    // two cases apart by getCofCName.
    if (!strEqual(word, "CURRENT"))
        return UTSUCCESS;
    if (read(word, TOKEN_NORMAL) != UTSUCCESS)
        return UTFAILURE;
    // CURRENT alone may be a column's name.
    if (!strEqual(word, "OF"))
        return UTSUCCESS;
    // The option is tested after both words have been seen, so a condition on a column called
    // CURRENT still compiles where positioned changes are not allowed.
    if (!(parseOptions & FLAT_PARSE_CURRENT_OF)) {
        addFlatSyntaxError(FLATMSG_CURRENT_OF_NOT_ALLOWED, "CURRENT");
        return UTFAILURE;
    }
    // The name keeps its case, and so does the word after it, which may be quoted back in the
    // error.
    if (read(name, TOKEN_NORMAL | TOKEN_KEEPCASE) != UTSUCCESS ||
        read(word, TOKEN_NORMAL | TOKEN_KEEPCASE) != UTSUCCESS)
        return UTFAILURE;
    // The name must be there and nothing may follow it. CURRENT OF C1 passes, CURRENT OF C1 AND X
    // fails with AND as the word at fault, and CURRENT OF alone fails without a word.
    if (name[0] == '\0' || word[0] != '\0') {
        addFlatSyntaxError(FLATMSG_SYNTAX, name[0] ? strChars(word) : nullptr);
        return UTFAILURE;
    }
    strRemoveQuotes(name);
    return flatReplaceOwnedString(&CofCName, name);
}

// The three phases: this tree names its table, the cursor's statement
// hands the handle of the row it stands on, this tree goes to that row.
UtStatus FlatResultSetGlobalInfo::executeCofC() {
    const char* name = strChars(CofCName);
    auto* other = static_cast<FlatStatement*>(getConnection()->findStmtByCursorName(name));
    if (!other) {
        addNativeResourceError(BASE_STATE_BAD_CURSOR_NAME, FLATMSG_CURSOR_NOT_FOUND, name);
        return UTFAILURE;
    }
    // The descriptor may be cast to FlatSelectDesc only when the statement is a SELECT; a cursor
    // name on another kind of statement ends in the invalid cursor state below.
    auto* select = other->getStmtType() == FLAT_STMT_SELECT
                       ? static_cast<FlatSelectDesc*>(other->getDescriptor())
                       : nullptr;
    // The named cursor must stand on a row: an invalid cursor state, as
    // when its table has lost that row.
    if (!select || select->getCurrentRow() == 0) {
        addOdbcError(BASE_STATE_CURSOR_STATE, FLATMSG_CURRENT_OF_NOT_POSSIBLE);
        return UTFAILURE;
    }
    FlatCurrentOfCursor cofc;
    cofc.Phase = 1;
    // Phases 1 and 3 go to this query's tree and phase 2 to the other cursor's. The same cofc
    // object travels through all three, and a phase that fails stops those after it.
    UtStatus status = TopResultSet->currentOfCursor(&cofc);
    if (status == UTSUCCESS) {
        cofc.Phase = 2;
        status = select->getResultSet()->currentOfCursor(&cofc);
    }
    if (status == UTSUCCESS) {
        cofc.Phase = 3;
        status = TopResultSet->currentOfCursor(&cofc);
    }
    // The handle is released here whichever phase came last; deleting a null pointer does nothing.
    delete[] cofc.RowHandle;
    // The flag is set on success only, so after a failed positioning the next fetch tries again
    // instead of reporting the end of the data.
    if (status == UTSUCCESS)
        HaveGottenRows = true;
    return status;
}

UtStatus FlatResultSetGlobalInfo::positionCofC(unsigned int* endOfData) {
    // The row counts as fetched once, so a fetch loop ends on its second call.
    if (HaveGottenRows) {
        *endOfData = 1;
        return UTSUCCESS;
    }
    *endOfData = 0;
    return executeCofC();
}

// --- Compiling -------------------------------------------------------------------

UtStatus FlatResultSetGlobalInfo::parseTableName(const U8** position, U8* qualifier, U8* owner,
                                                 U8* table) {
    return getConnection()->parseTableName(position, qualifier, owner, table);
}

UtStatus FlatResultSetGlobalInfo::openCursor(FlatCursor** cursor, const U8* qualifier,
                                             const U8* owner, const U8* table, const U8* text) {
    return getConnection()->openCursor(cursor, qualifier, owner, table, this, text);
}

UtStatus FlatResultSetGlobalInfo::findField(const U8* qualifier, const U8* name,
                                            FlatResultSet** owner, U16* column,
                                            unsigned int flags) {
    return TopResultSet->findField(qualifier, name, owner, column, flags);
}

UtStatus FlatResultSetGlobalInfo::addSubQuery(FlatResultSetGlobalInfo* q) {
    if (SubQueries.add(q) == UTSUCCESS)
        return UTSUCCESS;
    // The query takes q over even when it cannot be added, so the caller must not delete it after
    // a failure.
    delete q;
    return UTFAILURE;
}

FlatResultSetGlobalInfo* FlatResultSetGlobalInfo::getSubQueryAt(U16 index) const {
    // An index past the end gives null, so callers that take the index from a compiled node have
    // to test the result.
    return index < SubQueries.getCount()
               ? static_cast<FlatResultSetGlobalInfo*>(SubQueries.at(index))
               : nullptr;
}

void FlatResultSetGlobalInfo::setCompiledSqlType(U16 paramNo, S16 sqlType) {
    Stmt->setCompiledSqlType(paramNo, sqlType);
}

S16 FlatResultSetGlobalInfo::getCompiledSqlType(U16 paramNo) const {
    return Stmt->getCompiledSqlType(paramNo);
}

void FlatResultSetGlobalInfo::getUserName(U8* buffer, U32 size) const {
    const char* user = getConnection() ? getConnection()->getUserID() : "";
    // A user id longer than the buffer is cut to fit and still ends in NUL.
    std::snprintf(reinterpret_cast<char*>(buffer), size, "%s", user);
}

void FlatResultSetGlobalInfo::setTopResultSet(FlatResultSet* root) {
    // The old root is destroyed first, so root must not be the current root or a node inside its
    // tree. swapTopResultSet is the way to keep the old one alive.
    delete TopResultSet;
    TopResultSet = root;
}

UtStatus FlatResultSetGlobalInfo::requireTree() const {
    if (TopResultSet)
        return UTSUCCESS;
    // Only a query that failed to compile has no tree, and such a
    // statement is never executed.
    addOdbcError(BASE_STATE_GENERAL_ERROR);
    return UTFAILURE;
}

// --- Executing and fetching ---------------------------------------------------

UtSort* FlatResultSetGlobalInfo::newSort() {
    UtSort* sort = new UtSort(0);
    if (!sort) {
        baseFailStatus(BASE_STATE_NO_MEMORY);
        return nullptr;
    }
    // Before the first record this cannot be refused.
    sort->setSpillFile(TempFile);
    return sort;
}

UtStatus FlatResultSetGlobalInfo::execute() {
    if (requireTree() != UTSUCCESS)
        return UTFAILURE;
    CancelRequested = false;
    HaveGottenRows = false;
    if (TopResultSet->execute() != UTSUCCESS)
        return UTFAILURE;
    // Executed is not cleared again in this file, so a correlated subquery that starts over reads
    // its root from the first row without executing it anew.
    Executed = true;
    // The root goes first. If it needs a subquery's rows before this loop gets there, that
    // subquery executes itself in getNewFirstRow.
    for (U16 i = 0; i < getSubQueryCount(); ++i)
        if (getSubQueryAt(i)->execute() != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus FlatResultSetGlobalInfo::getNewFirstRow(unsigned int* endOfData) {
    if (!Executed && execute() != UTSUCCESS)
        return UTFAILURE;
    // The flag is set before the read, so a getNextRow that follows an empty result asks the root
    // for its next row instead of starting over.
    HaveGottenRows = true;
    return TopResultSet->getNewFirstRow(endOfData);
}

UtStatus FlatResultSetGlobalInfo::getNextRow(unsigned int* endOfData) {
    if (CofCName)
        return positionCofC(endOfData);
    if (!HaveGottenRows)
        return getNewFirstRow(endOfData);
    return TopResultSet->getNextRow(endOfData);
}

UtStatus FlatResultSetGlobalInfo::getRandomRow(U32 rowNumber, U16* rowStatus) {
    if (CofCName) {
        unsigned int endOfData = 0;
        if (positionCofC(&endOfData) != UTSUCCESS)
            return UTFAILURE;
        *rowStatus = rowNumber == 1 ? 0 : 3;
        return UTSUCCESS;
    }
    // The first read by number executes the query if need be and puts the root at its start. For a
    // correlated subquery this also happens after each reset.
    if (!HaveGottenRows) {
        unsigned int endOfData = 0;
        if (getNewFirstRow(&endOfData) != UTSUCCESS)
            return UTFAILURE;
    }
    // The root gets the address of the local copy, so whatever it does to the number does not
    // reach the caller.
    return TopResultSet->getRandomRow(&rowNumber, rowStatus);
}

UtStatus FlatResultSetGlobalInfo::getData(U16 column, FlatDataValue* value) {
    return TopResultSet->getData(column, value);
}

FlatResultSetColumn* FlatResultSetGlobalInfo::getColumn(U16 index) const {
    return TopResultSet ? TopResultSet->getColumn(index) : nullptr;
}

U16 FlatResultSetGlobalInfo::getNumColumns() const {
    return TopResultSet ? TopResultSet->getNumColumns() : 0;
}

UtStatus FlatResultSetGlobalInfo::getRowId(F64* rowId) { return TopResultSet->getRowId(rowId); }

U32 FlatResultSetGlobalInfo::getNumRows() const { return TopResultSet->getNumRows(); }
U16 FlatResultSetGlobalInfo::getRowHandleSize() const { return TopResultSet->getRowHandleSize(); }
bool FlatResultSetGlobalInfo::isRowHandleOrdinal() const { return TopResultSet->isRowHandleOrdinal(); }

bool FlatResultSetGlobalInfo::useTwoPassUpdateForColumn(U16 column) const {
    return TopResultSet->useTwoPassUpdateForColumn(column);
}

bool FlatResultSetGlobalInfo::useTwoPassDelete() const { return TopResultSet->useTwoPassDelete(); }

// Without a tree there is nothing to change, so the query counts as read-only; the test also keeps
// the call off a null root.
bool FlatResultSetGlobalInfo::isReadOnly() const { return !TopResultSet || TopResultSet->isReadOnly(); }

UtStatus FlatResultSetGlobalInfo::addTablesToList(UtArray* tables) {
    return TopResultSet ? TopResultSet->addTablesToList(tables) : UTSUCCESS;
}

// Subqueries too: a query prepared in one mode may run in the other.
UtStatus FlatResultSetGlobalInfo::changeTransactionMode(U32 mode) {
    if (TopResultSet && TopResultSet->changeTransactionMode(mode) != UTSUCCESS)
        return UTFAILURE;
    for (U16 i = 0; i < getSubQueryCount(); ++i)
        if (getSubQueryAt(i)->changeTransactionMode(mode) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus FlatResultSetGlobalInfo::patchRowHandles() {
    // The first failure ends the walk, and the subqueries after it are left as they were.
    if (TopResultSet && TopResultSet->patchRowHandles() != UTSUCCESS)
        return UTFAILURE;
    for (U16 i = 0; i < getSubQueryCount(); ++i)
        if (getSubQueryAt(i)->patchRowHandles() != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus FlatResultSetGlobalInfo::currentOfCursor(FlatCurrentOfCursor* cursor) {
    return TopResultSet->currentOfCursor(cursor);
}

// --- Rows of a subquery -----------------------------------------------------------

void FlatResultSetGlobalInfo::resetCorrelatedSubQuery() {
    // Clearing the flag makes the next hasRows or getRandomRow start at the first row, now against
    // the new outer row. An uncorrelated subquery keeps its state, as its rows do not depend on
    // the outer row.
    if (CorrelatedSubQuery)
        HaveGottenRows = false;
}

UtStatus FlatResultSetGlobalInfo::hasRows(unsigned int* result) {
    if (!HaveGottenRows) {
        unsigned int endOfData = 0;
        if (getNewFirstRow(&endOfData) != UTSUCCESS)
            return UTFAILURE;
        // The answer is kept, so later calls for the same outer row read nothing.
        HasRows = !endOfData;
    }
    *result = HasRows ? 1 : 0;
    return UTSUCCESS;
}

// Rows are read by number: the count is the last number that has a row,
// found by doubling and then halving the step.
UtStatus FlatResultSetGlobalInfo::getRowCount(U32* count) {
    // Throughout, row present exists (0 stands for the start) and row absent does not. With 5
    // rows, rows 1, 2 and 4 are found and 8 is not; then 6 is missing and 5 is there, which leaves
    // 5 and 6 side by side. With no rows, row 1 is missing at once and the count is 0.
    U32 present = 0;
    U32 absent = 1;
    for (;;) {
        U16 status = 0;
        if (getRandomRow(absent, &status) != UTSUCCESS)
            return UTFAILURE;
        if (status != 0)
            break;
        present = absent;
        // Doubling 0x80000000 would overflow to 0, so the largest U32 serves as the upper bound
        // without being read.
        if (absent > 0x7FFFFFFF) {
            absent = 0xFFFFFFFF;
            break;
        }
        absent *= 2;
    }
    while (absent - present > 1) {
        // Half of the distance is added to present because the sum of the two numbers could
        // overflow 32 bits.
        const U32 middle = present + (absent - present) / 2;
        U16 status = 0;
        if (getRandomRow(middle, &status) != UTSUCCESS)
            return UTFAILURE;
        (status == 0 ? present : absent) = middle;
    }
    *count = present;
    return UTSUCCESS;
}

UtStatus FlatResultSetGlobalInfo::getFirstColumnValue(FlatDataValue* value, S16* sqlType,
                                                      U32* precision, S16* scale) {
    // The subquery must have a first column, since the pointer is used untested.
    const FlatResultSetColumn* column = getColumn(0);
    *sqlType = column->getSqlType();
    *precision = column->getPrecision();
    *scale = column->getScale();
    return getData(0, value);
}

// --- Row operations ---------------------------------------------------------------

UtStatus FlatResultSetGlobalInfo::lockRow() { return TopResultSet->lockRow(); }
UtStatus FlatResultSetGlobalInfo::unlockCurrentRow() { return TopResultSet->unlockCurrentRow(); }
UtStatus FlatResultSetGlobalInfo::prepareForUpdate() { return TopResultSet->prepareForUpdate(); }
UtStatus FlatResultSetGlobalInfo::prepareForInsert() { return TopResultSet->prepareForInsert(); }

UtStatus FlatResultSetGlobalInfo::updateColumn(U16 column, FlatDataValue* value) {
    return TopResultSet->updateColumn(column, value);
}

UtStatus FlatResultSetGlobalInfo::updateRow() { return TopResultSet->updateRow(); }
UtStatus FlatResultSetGlobalInfo::insertRow() { return TopResultSet->insertRow(); }
UtStatus FlatResultSetGlobalInfo::deleteRow() { return TopResultSet->deleteRow(); }
void FlatResultSetGlobalInfo::abortRowModification() { TopResultSet->abortRowModification(); }

UtStatus FlatResultSetGlobalInfo::deleteAllRows(U32* rowCount, unsigned int* notDone) {
    return TopResultSet->deleteAllRows(rowCount, notDone);
}

// --- Transactions -------------------------------------------------------------------

bool FlatResultSetGlobalInfo::isAutoCommit() const { return getConnection()->isAutoCommit(); }

bool FlatResultSetGlobalInfo::isNativeTransactions() const {
    return getConnection()->isNativeTransactions();
}

bool FlatResultSetGlobalInfo::isExplicateLockingNeeded() const {
    return getConnection()->isExplicateLockingNeeded();
}

// Only an auto-commit connection has automatic transactions: in a manual
// transaction the changes wait for its end, so every caller may call the
// pair whatever the mode. Without native transactions the statement's
// table cursors keep its changes apart until its end, so that a statement
// that fails half-way leaves its tables as they were.
UtStatus FlatResultSetGlobalInfo::startAutoCommitTransaction() {
    if (!isAutoCommit())
        return UTSUCCESS;
    // Only the changed tree: the statement's subqueries read the tables as
    // they were before it.
    if (!isNativeTransactions() && TopResultSet && TopResultSet->changeTransactionMode(0) != UTSUCCESS)
        return UTFAILURE;
    return getConnection()->startAutoCommitTransaction();
}

UtStatus FlatResultSetGlobalInfo::endAutoCommitTransaction(U16 flag) {
    if (!isAutoCommit())
        return UTSUCCESS;
    // The connection's transaction ends first. The cursors are then switched back even if that
    // failed, so the next statement does not start in this one's mode, and either failure makes
    // the whole call fail.
    const UtStatus ended = getConnection()->endAutoCommitTransaction(Stmt->getLockTables(), flag);
    if (isNativeTransactions())
        return ended;
    const UtStatus unwrapped = TopResultSet ? TopResultSet->changeTransactionMode(1) : UTSUCCESS;
    return ended == UTSUCCESS ? unwrapped : UTFAILURE;
}

// --- Cancelling -----------------------------------------------------------------------

UtStatus FlatResultSetGlobalInfo::checkEscape() {
    bool interrupted = CancelRequested;
    // The system is asked on every 128th call only: it is the slow check.
    if (!interrupted && EscapeEnabled && (++EscapeCounter & 0x7F) == 0)
        interrupted = bosabort() != 0;
    // A requested cancel is not cleared here, so further calls go on failing until execute or
    // clearCancelRequested resets it.
    if (!interrupted)
        return UTSUCCESS;
    addNativeResourceError(BASE_STATE_CANCELLED, FLATMSG_CANCELLED);
    return UTFAILURE;
}
