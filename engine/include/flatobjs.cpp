// The result-set base classes' defaults: a node's columns are its own, and
// a row operation a node cannot do refuses with HYC00.
#include "flatobjs.h"

#include "basediag.h"
#include "flaterror.h"
#include "flatoptplan.h"
#include "flatowned.h"

#include <new>

namespace {

// Lets each default below refuse in one call: the diagnostic is raised and its failure status
// handed straight back to the caller.
UtStatus refuse() { return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED); }

}  // namespace

FlatResultSetColumn::~FlatResultSetColumn() { delete[] Alias; }

// The address of Alias is passed so that the helper can swap the pointer itself. The column owns
// the string and its destructor releases it with delete[], so whatever is stored here must come
// from new[].
UtStatus FlatResultSetColumn::setAlias(const U8* text) { return flatReplaceOwnedString(&Alias, text); }

// The default accepts the requested type without acting on it, so UTSUCCESS here is no proof that
// the column's type has changed.
UtStatus FlatResultSetColumn::coerceDataType(S16) { return UTSUCCESS; }

UtStatus FlatResultSetColumn::update(FlatDataValue*) { return refuse(); }

FlatResultSet::FlatResultSet(FlatResultSetGlobalInfo* globalInfo, FlatResultSetType type)
    : GlobalInfo(globalInfo), ResultSetType(type) {
    // The array deletes its columns when it is destroyed, which is what makes the node their
    // owner.
    ResultSetColumnArray.setDeleteContentsOnDestruct(true);
}

FlatResultSet::~FlatResultSet() = default;

// Ownership of the column passes to the node whatever the outcome: the array keeps it, or it is
// deleted here when the array cannot take it. After UTFAILURE the caller must neither use nor
// delete the pointer.
UtStatus FlatResultSet::addColumn(FlatResultSetColumn* column) {
    if (ResultSetColumnArray.add(column) == UTSUCCESS)
        return UTSUCCESS;
    delete column;
    return UTFAILURE;
}

// The column number goes to getColumn unchecked, so the caller must keep it below getNumColumns().
UtStatus FlatResultSet::getData(U16 column, FlatDataValue* value) {
    return getColumn(column)->getData(value);
}

UtStatus FlatResultSet::updateColumn(U16 column, FlatDataValue* value) {
    return getColumn(column)->update(value);
}

// Reads the current row's handle from the node and gives it back to the node's own unlockRow. The
// handle takes one of two forms, a U32 ordinal or a block of getRowHandleSize() bytes, and
// unlockRow must receive the same form that getRowHandle wrote.
UtStatus FlatResultSet::unlockCurrentRow() {
    U32 ordinal = 0;
    if (isRowHandleOrdinal()) {
        if (getRowHandle(&ordinal) != UTSUCCESS)
            return UTFAILURE;
        return unlockRow(&ordinal);
    }
    // Called for every row a FOR UPDATE OF cursor leaves: a handle of
    // common size stays on the stack.
    U8 room[64];
    const U16 size = getRowHandleSize();
    // A handle of 64 bytes fits in room, while one of 65 goes to the heap. The nothrow form yields
    // null instead of throwing, and the check below turns that into a status.
    U8* handle = size <= sizeof room ? room : new (std::nothrow) U8[size];
    if (!handle)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    // A failure is kept in status rather than returned at once, so that a heap buffer is still
    // freed below. The unlock is tried only with a handle that was really filled in.
    UtStatus status = getRowHandle(handle);
    if (status == UTSUCCESS)
        status = unlockRow(handle);
    // Only a heap buffer may be deleted; handle equals room when the stack array was used.
    if (handle != room)
        delete[] handle;
    return status;
}

// Columns count from zero, and the index is not checked here. The cast relies on the array holding
// nothing but FlatResultSetColumn pointers, as addColumn ensures.
FlatResultSetColumn* FlatResultSet::getColumn(U16 index) const {
    return static_cast<FlatResultSetColumn*>(ResultSetColumnArray.at(index));
}

U16 FlatResultSet::getNumColumns() const { return static_cast<U16>(ResultSetColumnArray.getCount()); }

bool FlatResultSet::useTwoPassUpdateForColumn(U16 column) const {
    return getColumn(column)->useTwoPassUpdate();
}

// Weights each kind of access by how often the plan expects it. With 1 execution at cost 10, 2
// full fetches at 50 and 3 repositions at 1.5, the total is 10 + 100 + 4.5 = 114.5. The sum is
// built in long double and rounded to float once at the end, since float alone cannot hold every
// large U32 count exactly.
FlatCost FlatResultSet::getTotalCost() {
    const long double total =
        static_cast<long double>(ExeProfile.NumExecutions) * getExecutionCost() +
        static_cast<long double>(ExeProfile.NumFetchAlls) * getFetchAllCost() +
        static_cast<long double>(ExeProfile.NumRepositions) * getRepositionCost();
    return static_cast<FlatCost>(total);
}

// A node that can compute aggregates must override this. The default records a syntax error and
// leaves owner and column unset, so they mean nothing after the failure.
UtStatus FlatResultSet::addAggregate(FlatParseTable*, FlatAggType, unsigned int, const U8*,
                                     FlatResultSet**, U16*) {
    addFlatSyntaxError(FLATMSG_AGGREGATE_NOT_ALLOWED);
    return UTFAILURE;
}

UtStatus FlatResultSet::findField(const U8*, const U8*, FlatResultSet**, U16*, unsigned int) {
    addFlatSyntaxError(FLATMSG_COLUMN_REFERENCE_NOT_ALLOWED);
    return UTFAILURE;
}

// Unlike findField, having no fields to offer is no error here. The output arguments stay
// untouched, so a caller must give them values beforehand if it reads them after success.
UtStatus FlatResultSet::findAllFields(const U8*, FlatInfo**, FlatResultSet**, U16*) {
    return UTSUCCESS;
}

UtStatus FlatResultSet::optimizeJoinRightChild(FlatResultSet**) { return UTSUCCESS; }

// Success means only that nothing went wrong: the tree is left as it was and no swap has taken
// place.
UtStatus FlatResultSet::swapWithOrderBy(FlatResultSet**) { return UTSUCCESS; }

// On false the node and column outputs are not written.
bool FlatResultSet::getSimpleColumnInfo(FlatResultSet**, U16*) { return false; }

// Success with notDone set to 1 tells the caller that no rows were deleted in bulk and that the
// work is still to be done. The row count is not written.
UtStatus FlatResultSet::deleteAllRows(U32*, unsigned int* notDone) {
    *notDone = 1;
    return UTSUCCESS;
}

// Setting changed to 0 reports that the handle still stands as passed in.
UtStatus FlatResultSet::transformRowHandle(void*, unsigned int* changed) {
    *changed = 0;
    return UTSUCCESS;
}

// These refusals reach a caller when the node asked does not override the operation. A one-child
// node passes all of them down, so there the answer comes from further down the tree.
UtStatus FlatResultSet::positionToNullRow() { return refuse(); }
UtStatus FlatResultSet::deleteRow() { return refuse(); }
UtStatus FlatResultSet::getRowId(F64*) { return refuse(); }
UtStatus FlatResultSet::insertRow() { return refuse(); }
UtStatus FlatResultSet::prepareForInsert() { return refuse(); }
UtStatus FlatResultSet::prepareForUpdate() { return refuse(); }
UtStatus FlatResultSet::updateRow() { return refuse(); }

// --- One child: everything passes to the child -----------------------------------

FlatOneChildResultSet::FlatOneChildResultSet(FlatResultSetGlobalInfo* globalInfo,
                                             FlatResultSetType type, FlatResultSet* child)
    : FlatResultSet(globalInfo, type), Child(child) {}

// A node owns its child, so deleting the root of a chain releases the nodes below it too.
FlatOneChildResultSet::~FlatOneChildResultSet() { delete Child; }

UtStatus FlatOneChildResultSet::addTablesToList(UtArray* tables) {
    return Child->addTablesToList(tables);
}

UtStatus FlatOneChildResultSet::addAggregate(FlatParseTable* parseTable, FlatAggType aggType,
                                             unsigned int isDistinct, const U8* text,
                                             FlatResultSet** owner, U16* column) {
    return Child->addAggregate(parseTable, aggType, isDistinct, text, owner, column);
}

UtStatus FlatOneChildResultSet::countTableReferencedTraversal(FlatFilterInfo* info,
                                                              FlatResultSetGlobalInfo* query) {
    return Child->countTableReferencedTraversal(info, query);
}

UtStatus FlatOneChildResultSet::findField(const U8* tableName, const U8* fieldName,
                                          FlatResultSet** owner, U16* column,
                                          unsigned int flags) {
    return Child->findField(tableName, fieldName, owner, column, flags);
}

// The node enters itself before its child, so the list runs from the top of the tree downwards.
UtStatus FlatOneChildResultSet::findAllTables(UtArray* nodes) {
    if (nodes->add(this) != UTSUCCESS)
        return UTFAILURE;
    return Child->findAllTables(nodes);
}

// The child receives the address of this node's own Child pointer, so a node it puts there in its
// place becomes the new child. The slot that holds this node itself is not used.
UtStatus FlatOneChildResultSet::optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet**) {
    return Child->optimizeDbaseJoins(info, &Child);
}

UtStatus FlatOneChildResultSet::optimizeTraversal() { return Child->optimizeTraversal(); }
UtStatus FlatOneChildResultSet::pushDownFilterTraversal() {
    return Child->pushDownFilterTraversal();
}
UtStatus FlatOneChildResultSet::pushDownFilter(FlatFilter* filter) {
    return Child->pushDownFilter(filter);
}

// The child gets the same three counts, because each execution, full fetch or reposition of this
// node causes one of the child. Costs cached earlier are dropped before the new profile is used.
void FlatOneChildResultSet::setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls,
                                                   U32 numRepositions) {
    ExeProfile.NumExecutions = numExecutions;
    ExeProfile.NumFetchAlls = numFetchAlls;
    ExeProfile.NumRepositions = numRepositions;
    QueryCost.resetQueryCost();
    Child->setExeProfileTraversal(numExecutions, numFetchAlls, numRepositions);
}

// The child goes first because this node's row count is taken from it. The old cached figure must
// then be cleared, or getNumRows would return it again; that call is made only to fill the cache,
// so its result is ignored.
UtStatus FlatOneChildResultSet::setNumRowsTraversal() {
    if (Child->setNumRowsTraversal() != UTSUCCESS)
        return UTFAILURE;
    QueryCost.resetNumRows();
    getNumRows();
    return UTSUCCESS;
}

// The child is asked only while the cache has no figure, which spares repeated walks down the tree
// when the planner compares costs.
FlatCost FlatOneChildResultSet::getExecutionCost() {
    return FlatQueryCost::cached(&QueryCost.ExecutionCost, [&] { return Child->getExecutionCost(); });
}

FlatCost FlatOneChildResultSet::getFetchAllCost() {
    return FlatQueryCost::cached(&QueryCost.FetchAllCost, [&] { return Child->getFetchAllCost(); });
}

FlatCost FlatOneChildResultSet::getRepositionCost() {
    return FlatQueryCost::cached(&QueryCost.RepositionCost, [&] { return Child->getRepositionCost(); });
}

U32 FlatOneChildResultSet::getNumRows() {
    return FlatQueryCost::cached(&QueryCost.NumRows, [&] { return Child->getNumRows(); });
}

UtStatus FlatOneChildResultSet::execute() { return Child->execute(); }
// Column numbers here are the child's, not positions in this node's own array. getNumColumns
// passes down as well, and the two must stay in step if a derived class overrides either.
FlatResultSetColumn* FlatOneChildResultSet::getColumn(U16 index) const {
    return Child->getColumn(index);
}
UtStatus FlatOneChildResultSet::getNewFirstRow(unsigned int* endOfData) {
    return Child->getNewFirstRow(endOfData);
}
UtStatus FlatOneChildResultSet::getNextRow(unsigned int* endOfData) {
    return Child->getNextRow(endOfData);
}
U16 FlatOneChildResultSet::getNumColumns() const { return Child->getNumColumns(); }
UtStatus FlatOneChildResultSet::getRandomRow(const void* rowHandle, U16* rowStatus) {
    return Child->getRandomRow(rowHandle, rowStatus);
}
// Contents, size and form of the row handle all come from the child, so a handle read through this
// node fits the child's getRandomRow and unlockRow. A class that changes one of these must change
// the others with it.
UtStatus FlatOneChildResultSet::getRowHandle(void* buffer) { return Child->getRowHandle(buffer); }
U16 FlatOneChildResultSet::getRowHandleSize() const { return Child->getRowHandleSize(); }
bool FlatOneChildResultSet::isRowHandleOrdinal() const { return Child->isRowHandleOrdinal(); }
bool FlatOneChildResultSet::isRowHandlePatchingNeeded() const {
    return Child->isRowHandlePatchingNeeded();
}
bool FlatOneChildResultSet::isIntermixedFetchingSafe() const {
    return Child->isIntermixedFetchingSafe();
}
UtStatus FlatOneChildResultSet::releaseDbaseJoinLock() { return Child->releaseDbaseJoinLock(); }
UtStatus FlatOneChildResultSet::positionToNullRow() { return Child->positionToNullRow(); }

void FlatOneChildResultSet::abortRowModification() { Child->abortRowModification(); }
UtStatus FlatOneChildResultSet::changeTransactionMode(U32 mode) {
    return Child->changeTransactionMode(mode);
}
UtStatus FlatOneChildResultSet::currentOfCursor(FlatCurrentOfCursor* cursor) {
    return Child->currentOfCursor(cursor);
}
UtStatus FlatOneChildResultSet::deleteAllRows(U32* rowCount, unsigned int* notDone) {
    return Child->deleteAllRows(rowCount, notDone);
}
UtStatus FlatOneChildResultSet::deleteRow() { return Child->deleteRow(); }
UtStatus FlatOneChildResultSet::getRowId(F64* rowId) { return Child->getRowId(rowId); }
UtStatus FlatOneChildResultSet::insertRow() { return Child->insertRow(); }
bool FlatOneChildResultSet::isReadOnly() const { return Child->isReadOnly(); }
UtStatus FlatOneChildResultSet::lockRow() { return Child->lockRow(); }
UtStatus FlatOneChildResultSet::patchRowHandles() { return Child->patchRowHandles(); }
UtStatus FlatOneChildResultSet::prepareForInsert() { return Child->prepareForInsert(); }
UtStatus FlatOneChildResultSet::prepareForUpdate() { return Child->prepareForUpdate(); }
UtStatus FlatOneChildResultSet::transformRowHandle(void* rowHandle, unsigned int* changed) {
    return Child->transformRowHandle(rowHandle, changed);
}
UtStatus FlatOneChildResultSet::unlockRow(const void* rowHandle) {
    return Child->unlockRow(rowHandle);
}
UtStatus FlatOneChildResultSet::updateRow() { return Child->updateRow(); }
bool FlatOneChildResultSet::useTwoPassDelete() const { return Child->useTwoPassDelete(); }

// --- Plan dump ----------------------------------------------------------------------

void FlatResultSetColumn::dump(FlatOptPlan* plan, U16 indent) const {
    // The sum is computed as int, hence the cast back to U16; a node at indent 4 lists its columns
    // at 7.
    writeIndent(plan, U16(indent + 3));
    const U8* name = getColumnName();
    // A column without a name still gets its line, so the dump shows one line per column.
    if (name)
        writeString(plan, name);
    writeEndLine(plan);
}

// Walks the node's own array rather than calling getColumn, so a one-child node lists just the
// columns it holds itself and the child's appear under the child.
void FlatResultSet::dumpColumns(FlatOptPlan* plan, U16 indent) const {
    writeLine(plan, indent, "ResultSetColumns:");
    for (U32 i = 0; i < ResultSetColumnArray.getCount(); ++i)
        static_cast<const FlatResultSetColumn*>(ResultSetColumnArray.at(i))->dump(plan, indent);
    writeNodeEnd(plan);
}

void FlatResultSet::dump(FlatOptPlan* plan, U16 indent) const { dumpColumns(plan, indent); }

// A missing child is accepted here, whereas the forwarding methods above need one. Each level of
// the tree adds FLAT_PLAN_CHILD_INDENT to the indent.
void FlatOneChildResultSet::dumpChild(FlatOptPlan* plan, U16 indent) const {
    if (Child)
        Child->dump(plan, U16(indent + FLAT_PLAN_CHILD_INDENT));
}

void FlatOneChildResultSet::dumpPlain(FlatOptPlan* plan, U16 indent, const char* header) const {
    writeLine(plan, indent, header);
    dumpColumns(plan, indent);
    dumpChild(plan, indent);
}

// Writes no header line of its own; a node type that wants one can use dumpPlain, which prints the
// same parts beneath it.
void FlatOneChildResultSet::dump(FlatOptPlan* plan, U16 indent) const {
    dumpColumns(plan, indent);
    dumpChild(plan, indent);
}
