#include "flatjoin.h"

#include "basediag.h"
#include "flatcost.h"
#include "flatfetchahead.h"
#include "flatorderby.h"
#include "flatoptplan.h"
#include "flatsel.h"
#include "flattacc.h"
#include "utstr.h"

#include <cstring>
#include <new>

FlatJoin::FlatJoin(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* left, FlatResultSet* right)
    : FlatResultSet(globalInfo, FLAT_JOIN), LeftChild(left), RightChild(right) {}

FlatJoin::~FlatJoin() {
    delete LeftChild;
    delete RightChild;
}

void FlatJoin::setOuterJoin() {
    OuterJoin = true;
    if (auto* table = dynamic_cast<FlatTableAccess*>(RightChild))
        table->setNullExtendable();
}

UtStatus FlatJoin::compileOuterJoin(FlatParseTable* parseTable, const U8* text) {
    setOuterJoin();
    // Names in the ON condition resolve within this join's subtree only.
    FlatResultSet* root = GlobalInfo->swapTopResultSet(this);
    const UtStatus status = OuterJoinFilter.compileFilter(parseTable, this, text, 0);
    GlobalInfo->swapTopResultSet(root);
    return status;
}

UtStatus FlatJoin::addOuterJoinFilter(FlatFilter* filter) {
    setOuterJoin();
    return OuterJoinFilter.addNestedFilter(filter);
}

// --- Building ---------------------------------------------------------------------

template <typename Operation>
UtStatus FlatJoin::leftThenRight(Operation operation) {
    if (operation(LeftChild) != UTSUCCESS)
        return UTFAILURE;
    return operation(RightChild);
}

UtStatus FlatJoin::addTablesToList(UtArray* tables) {
    return leftThenRight([&](FlatResultSet* child) { return child->addTablesToList(tables); });
}

UtStatus FlatJoin::countTableReferencedTraversal(FlatFilterInfo* info,
                                                 FlatResultSetGlobalInfo* query) {
    if (OuterJoinFilter.countTablesRecurse(info, query) != UTSUCCESS ||
        Filter.countTablesRecurse(info, query) != UTSUCCESS)
        return UTFAILURE;
    return leftThenRight(
        [&](FlatResultSet* child) { return child->countTableReferencedTraversal(info, query); });
}

UtStatus FlatJoin::findField(const U8* tableName, const U8* fieldName, FlatResultSet** owner,
                             U16* column, unsigned int flags) {
    FlatResultSet* leftOwner = nullptr;
    U16 leftColumn = FLAT_NO_FIELD;
    if (LeftChild->findField(tableName, fieldName, &leftOwner, &leftColumn, flags) != UTSUCCESS)
        return UTFAILURE;
    FlatResultSet* rightOwner = nullptr;
    U16 rightColumn = FLAT_NO_FIELD;
    if (RightChild->findField(tableName, fieldName, &rightOwner, &rightColumn, flags) !=
        UTSUCCESS)
        return UTFAILURE;
    if (leftColumn != FLAT_NO_FIELD && rightColumn != FLAT_NO_FIELD) {
        addNativeResourceError(BASE_STATE_NAME_NOT_FOUND, FLATMSG_AMBIGUOUS_COLUMN,
                               strChars(fieldName));
        return UTFAILURE;
    }
    const bool onLeft = leftColumn != FLAT_NO_FIELD;
    *owner = onLeft ? leftOwner : rightOwner;
    *column = onLeft ? leftColumn : rightColumn;
    return UTSUCCESS;
}

UtStatus FlatJoin::findAllFields(const U8* tableName, FlatInfo** state, FlatResultSet** owner,
                                 U16* column) {
    FlatInfo* info = *state;
    if (!info) {
        info = new (std::nothrow) FlatInfo;
        if (!info)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        info->SearchingLeftChild = true;
        *state = info;
    }
    // A node without fields answers without touching *owner.
    *owner = nullptr;
    if (info->SearchingLeftChild) {
        if (LeftChild->findAllFields(tableName, &info->ChildPtr, owner, column) != UTSUCCESS)
            return endFieldSearch(state, UTFAILURE);
        if (*owner)
            return UTSUCCESS;
        info->SearchingLeftChild = false;
        info->ChildPtr = nullptr;
    }
    if (RightChild->findAllFields(tableName, &info->ChildPtr, owner, column) != UTSUCCESS)
        return endFieldSearch(state, UTFAILURE);
    if (*owner)
        return UTSUCCESS;
    return endFieldSearch(state, UTSUCCESS);
}

UtStatus FlatJoin::endFieldSearch(FlatInfo** state, UtStatus status) {
    delete *state;
    *state = nullptr;
    return status;
}

UtStatus FlatJoin::findAllTables(UtArray* nodes) {
    if (LeftChild->findAllTables(nodes) != UTSUCCESS || nodes->add(this) != UTSUCCESS)
        return UTFAILURE;
    return RightChild->findAllTables(nodes);
}

// --- Optimizing -------------------------------------------------------------------

// A right side that must hold an index lock while the join reads gets its
// lock back between batches: the join is read through a fetch-ahead, which
// takes its place in *self.
UtStatus FlatJoin::optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet** self) {
    if (LeftChild->optimizeDbaseJoins(info, &LeftChild) != UTSUCCESS)
        return UTFAILURE;
    info->RightPartOfJoin = true;
    if (RightChild->optimizeDbaseJoins(info, &RightChild) != UTSUCCESS)
        return UTFAILURE;
    if (!info->DbaseJoinsAreNeeded || !self)
        return UTSUCCESS;
    auto* ahead = new FlatFetchAhead(GlobalInfo, this, info->LockIndexJustOnce);
    if (!ahead)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    *self = ahead;
    info->DbaseJoinsAreNeeded = false;
    return UTSUCCESS;
}

UtStatus FlatJoin::optimizeTraversal() {
    if (leftThenRight([](FlatResultSet* child) { return child->optimizeTraversal(); }) !=
        UTSUCCESS)
        return UTFAILURE;
    return RightChild->optimizeJoinRightChild(&RightChild);
}

// Moves the nested conditions of filter, last to first, to the child that
// can test them: the left child when they read only nodes left of this
// join, the right child when they read the right side. A condition on the
// left side alone stays here when keepLeftOnly is set; one on the right
// side stays here when keepRight is set.
UtStatus FlatJoin::pushDownNested(FlatFilter* filter, bool keepLeftOnly, bool keepRight) {
    for (U32 n = filter->getNumNestedFilters(); n-- > 0;) {
        const bool leftOnly = filter->getNestedFilter(n)->getMaxResultSetNum() < ResultSetNum;
        if (leftOnly ? keepLeftOnly : keepRight)
            continue;
        FlatResultSet* target = leftOnly ? LeftChild : RightChild;
        if (target->pushDownFilter(filter->removeNestedFilter(n)) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// An outer join's ON conditions decide only which right rows partner a left
// row; one that reads no right-side node, tested below on the left side,
// would drop left rows that must come back null-extended, so it stays
// here. Its WHERE conditions on the right side must see the null row and
// stay here too.
UtStatus FlatJoin::pushDownFilterTraversal() {
    if (pushDownNested(&OuterJoinFilter, OuterJoin, false) != UTSUCCESS ||
        pushDownNested(&Filter, false, OuterJoin) != UTSUCCESS)
        return UTFAILURE;
    return leftThenRight([](FlatResultSet* child) { return child->pushDownFilterTraversal(); });
}

UtStatus FlatJoin::pushDownFilter(FlatFilter* filter) { return Filter.addNestedFilter(filter); }

void FlatJoin::setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls, U32 numRepositions) {
    ExeProfile.NumExecutions = numExecutions;
    ExeProfile.NumFetchAlls = numFetchAlls;
    ExeProfile.NumRepositions = numRepositions;
    QueryCost.resetQueryCost();
    LeftChild->setExeProfileTraversal(numExecutions, numFetchAlls, numRepositions);
    // The right side is read to its end once per left row.
    RightChild->setExeProfileTraversal(
        numExecutions, flatSaturatedProduct(LeftChild->getNumRows(), numFetchAlls), numRepositions);
}

UtStatus FlatJoin::setNumRowsTraversal() {
    if (leftThenRight([](FlatResultSet* child) { return child->setNumRowsTraversal(); }) !=
        UTSUCCESS)
        return UTFAILURE;
    QueryCost.resetNumRows();
    getNumRows();
    return UTSUCCESS;
}

// --- Costs --------------------------------------------------------------------------

FlatCost FlatJoin::getExecutionCost() {
    return FlatQueryCost::cached(&QueryCost.ExecutionCost, [&] {
        return LeftChild->getExecutionCost() + RightChild->getExecutionCost();
    });
}

FlatCost FlatJoin::getFetchAllCost() {
    return FlatQueryCost::cached(&QueryCost.FetchAllCost, [&] {
        return LeftChild->getFetchAllCost() +
               FlatCost(LeftChild->getNumRows()) * RightChild->getFetchAllCost();
    });
}

FlatCost FlatJoin::getRepositionCost() {
    return FlatQueryCost::cached(&QueryCost.RepositionCost, [&] {
        return LeftChild->getRepositionCost() + RightChild->getRepositionCost();
    });
}

U32 FlatJoin::getNumRows() {
    return FlatQueryCost::cached(&QueryCost.NumRows, [&] {
        return flatSaturatedProduct(LeftChild->getNumRows(), RightChild->getNumRows());
    });
}

// --- Executing and fetching -----------------------------------------------------------

UtStatus FlatJoin::execute() {
    OuterJoinByte = 0;
    AtEnd = false;
    return leftThenRight([](FlatResultSet* child) { return child->execute(); });
}

UtStatus FlatJoin::restartRightChild(unsigned int* rightEnd) {
    RightChildReturnedRow = false;
    return RightChild->getNewFirstRow(rightEnd);
}

UtStatus FlatJoin::getNewFirstRow(unsigned int* endOfData) {
    OuterJoinByte = 0;
    AtEnd = false;
    if (LeftChild->getNewFirstRow(endOfData) != UTSUCCESS)
        return UTFAILURE;
    if (*endOfData)
        return endReached(endOfData);
    unsigned int rightEnd = 0;
    if (restartRightChild(&rightEnd) != UTSUCCESS)
        return UTFAILURE;
    return getValidRow(rightEnd, endOfData);
}

// Once the left side has ended, the children stand nowhere a next pair
// could be formed from: asking again keeps answering end of data.
UtStatus FlatJoin::endReached(unsigned int* endOfData) {
    OuterJoinByte = 0;
    AtEnd = true;
    *endOfData = 1;
    return UTSUCCESS;
}

UtStatus FlatJoin::getNextRow(unsigned int* endOfData) {
    if (AtEnd)
        return endReached(endOfData);
    unsigned int rightEnd = 0;
    if (OuterJoinByte) {
        OuterJoinByte = 0;
        if (LeftChild->getNextRow(endOfData) != UTSUCCESS)
            return UTFAILURE;
        if (*endOfData)
            return endReached(endOfData);
        if (restartRightChild(&rightEnd) != UTSUCCESS)
            return UTFAILURE;
    } else if (RightChild->getNextRow(&rightEnd) != UTSUCCESS) {
        return UTFAILURE;
    }
    return getValidRow(rightEnd, endOfData);
}

// From the pair the children stand on (rightEnd: the right side is at its
// end), on to the first row the join gives.
UtStatus FlatJoin::getValidRow(unsigned int rightEnd, unsigned int* endOfData) {
    U16 passes = 0;
    for (;;) {
        if (!rightEnd) {
            if (OuterJoinFilter.evaluate(&passes) != UTSUCCESS)
                return UTFAILURE;
            if (passes) {
                RightChildReturnedRow = true;
                if (Filter.evaluate(&passes) != UTSUCCESS)
                    return UTFAILURE;
                if (passes) {
                    OuterJoinByte = 0;
                    *endOfData = 0;
                    return UTSUCCESS;
                }
            }
            if (RightChild->getNextRow(&rightEnd) != UTSUCCESS)
                return UTFAILURE;
            continue;
        }
        if (OuterJoin && !RightChildReturnedRow) {
            if (RightChild->positionToNullRow() != UTSUCCESS ||
                Filter.evaluate(&passes) != UTSUCCESS)
                return UTFAILURE;
            if (passes) {
                OuterJoinByte = 1;
                *endOfData = 0;
                return UTSUCCESS;
            }
        }
        if (LeftChild->getNextRow(endOfData) != UTSUCCESS)
            return UTFAILURE;
        if (*endOfData)
            return endReached(endOfData);
        if (restartRightChild(&rightEnd) != UTSUCCESS)
            return UTFAILURE;
    }
}

U16 FlatJoin::getFlagSize() const { return OuterJoin ? 1 : 0; }

U16 FlatJoin::getRowHandleSize() const {
    return U16(getFlagSize() + LeftChild->getRowHandleSize() + RightChild->getRowHandleSize());
}

UtStatus FlatJoin::getRowHandle(void* buffer) {
    U8* out = static_cast<U8*>(buffer);
    if (OuterJoin)
        *out++ = OuterJoinByte;
    if (LeftChild->getRowHandle(out) != UTSUCCESS)
        return UTFAILURE;
    out += LeftChild->getRowHandleSize();
    // A null-extended row has no right part; zeros keep its handle's bytes
    // the same every time it is taken.
    if (OuterJoinByte) {
        std::memset(out, 0, RightChild->getRowHandleSize());
        return UTSUCCESS;
    }
    return RightChild->getRowHandle(out);
}

bool FlatJoin::isNullExtendedHandle(const void* rowHandle) const {
    return OuterJoin && *static_cast<const U8*>(rowHandle) != 0;
}

UtStatus FlatJoin::getRandomRow(const void* rowHandle, U16* rowStatus) {
    const bool nullExtended = isNullExtendedHandle(rowHandle);
    const U8* part = static_cast<const U8*>(rowHandle) + getFlagSize();
    if (LeftChild->getRandomRow(part, rowStatus) != UTSUCCESS)
        return UTFAILURE;
    if (*rowStatus)
        return UTSUCCESS;
    AtEnd = false;
    // Standing on a stored pair, the pair passed the ON conditions; on a
    // null-extended row the next fetch moves the left side on.
    OuterJoinByte = nullExtended ? 1 : 0;
    RightChildReturnedRow = true;
    if (nullExtended)
        return RightChild->positionToNullRow();
    return RightChild->getRandomRow(part + LeftChild->getRowHandleSize(), rowStatus);
}

bool FlatJoin::isRowHandlePatchingNeeded() const {
    return LeftChild->isRowHandlePatchingNeeded() || RightChild->isRowHandlePatchingNeeded();
}

bool FlatJoin::isIntermixedFetchingSafe() const {
    return LeftChild->isIntermixedFetchingSafe() && RightChild->isIntermixedFetchingSafe();
}

UtStatus FlatJoin::releaseDbaseJoinLock() { return RightChild->releaseDbaseJoinLock(); }

UtStatus FlatJoin::positionToNullRow() {
    return leftThenRight([](FlatResultSet* child) { return child->positionToNullRow(); });
}

// --- Row operations -------------------------------------------------------------------

// On a null-extended row the right side stands on no record: what changes
// or locks the current row leaves it alone.
template <typename Operation>
UtStatus FlatJoin::onCurrentRow(Operation operation) {
    if (operation(LeftChild) != UTSUCCESS)
        return UTFAILURE;
    return OuterJoinByte ? UTSUCCESS : operation(RightChild);
}

void FlatJoin::abortRowModification() {
    LeftChild->abortRowModification();
    RightChild->abortRowModification();
}

UtStatus FlatJoin::changeTransactionMode(U32 mode) {
    return leftThenRight([&](FlatResultSet* child) { return child->changeTransactionMode(mode); });
}

UtStatus FlatJoin::currentOfCursor(FlatCurrentOfCursor*) {
    addOdbcError(BASE_STATE_CURSOR_STATE, FLATMSG_CURRENT_OF_NOT_POSSIBLE);
    return UTFAILURE;
}

UtStatus FlatJoin::deleteRow() {
    return onCurrentRow([](FlatResultSet* child) { return child->deleteRow(); });
}

UtStatus FlatJoin::insertRow() {
    return leftThenRight([](FlatResultSet* child) { return child->insertRow(); });
}

bool FlatJoin::isReadOnly() const { return LeftChild->isReadOnly() || RightChild->isReadOnly(); }

UtStatus FlatJoin::lockRow() {
    return onCurrentRow([](FlatResultSet* child) { return child->lockRow(); });
}

UtStatus FlatJoin::patchRowHandles() {
    return leftThenRight([](FlatResultSet* child) { return child->patchRowHandles(); });
}

UtStatus FlatJoin::prepareForInsert() {
    return leftThenRight([](FlatResultSet* child) { return child->prepareForInsert(); });
}

UtStatus FlatJoin::prepareForUpdate() {
    return onCurrentRow([](FlatResultSet* child) { return child->prepareForUpdate(); });
}

// The right part of a null-extended row's handle names no record, so it is
// neither transformed nor unlocked.
UtStatus FlatJoin::transformRowHandle(void* rowHandle, unsigned int* changed) {
    const bool nullExtended = isNullExtendedHandle(rowHandle);
    U8* part = static_cast<U8*>(rowHandle) + getFlagSize();
    unsigned int leftChanged = 0;
    unsigned int rightChanged = 0;
    if (LeftChild->transformRowHandle(part, &leftChanged) != UTSUCCESS)
        return UTFAILURE;
    if (!nullExtended &&
        RightChild->transformRowHandle(part + LeftChild->getRowHandleSize(), &rightChanged) !=
            UTSUCCESS)
        return UTFAILURE;
    *changed = leftChanged || rightChanged;
    return UTSUCCESS;
}

UtStatus FlatJoin::unlockRow(const void* rowHandle) {
    const bool nullExtended = isNullExtendedHandle(rowHandle);
    const U8* part = static_cast<const U8*>(rowHandle) + getFlagSize();
    if (LeftChild->unlockRow(part) != UTSUCCESS)
        return UTFAILURE;
    return nullExtended ? UTSUCCESS : RightChild->unlockRow(part + LeftChild->getRowHandleSize());
}

UtStatus FlatJoin::updateRow() {
    return onCurrentRow([](FlatResultSet* child) { return child->updateRow(); });
}

bool FlatJoin::useTwoPassDelete() const {
    return LeftChild->useTwoPassDelete() || RightChild->useTwoPassDelete();
}

// --- Plan dump ----------------------------------------------------------------------

void FlatJoin::dump(FlatOptPlan* plan, U16 indent) const {
    writeLine(plan, indent, "Join:");
    if (OuterJoin) {
        writeLine(plan, indent, "OuterJoinFilter:");
        OuterJoinFilter.dump(plan, indent);
    }
    writeLine(plan, indent, "WhereFilter:");
    Filter.dump(plan, indent);
    dumpColumns(plan, indent);
    LeftChild->dump(plan, U16(indent + FLAT_PLAN_CHILD_INDENT));
    RightChild->dump(plan, U16(indent + FLAT_PLAN_CHILD_INDENT));
}

// --- ORDER BY push-down -------------------------------------------------------------

// The join gives its rows in the order of its left side.
UtStatus FlatJoin::swapWithOrderBy(FlatResultSet** slot) {
    auto* orderBy = static_cast<FlatOrderBy*>(*slot);
    UtArray leftNodes;
    if (LeftChild->findAllTables(&leftNodes) != UTSUCCESS)
        return UTFAILURE;
    if (!flatOrderByRefersOnlyTo(orderBy, &leftNodes))
        return UTSUCCESS;
    const FlatQueryExeProfile profile = *orderBy->getExeProfile();
    orderBy->setChild(LeftChild);
    LeftChild = orderBy;
    if (flatTakeOverSlot(slot, this, profile) != UTSUCCESS)
        return UTFAILURE;
    return flatPushDownOrderBy(&LeftChild);
}
