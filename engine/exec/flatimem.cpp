/*
 * Answers a join from ordered trees held in memory. Planning splits the join filter into index
 * ranges, orders the keys of each and lets ranges share an index; execute then reads the child
 * once and files its row handles under sort keys. For a new left row, getNewFirstRow evaluates the
 * variable bounds again, readRanges walks the trees range by range, and takeEntry repositions the
 * child and tests the candidate. LastIndexRange, FetchingFirstTree and Walk hold the position
 * between fetches, and ChildRowHandle is one buffer shared by building, walking and patching.
 * Planning must come before execute, and execute before fetching.
 */
#include "flatimem.h"

#include "basediag.h"

#include "flatconn.h"
#include "flatoptplan.h"
#include "flatsel.h"
#include "flatsortkey.h"
#include "utstr.h"

#include <sql.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

UtStatus noMemory() { return baseFailStatus(BASE_STATE_NO_MEMORY); }

// Key order: equality keys first, then LIKE, then keys bounded on both
// sides, then the rest, so that the leading keys narrow the walk most.
int keyRank(const FlatIndexBoundsEntry* entry) {
    // Only the lower limit is asked about EQ, ISNULL and LIKE, so an entry with nothing but an
    // upper limit falls through to rank 3, together with entries that have only a lower limit.
    const FlatIndexLimit* lower = entry->getLower();
    if (lower->getLimitFlag() &&
        (lower->getOperator() == FlatOp::EQ || lower->getOperator() == FlatOp::ISNULL))
        return 0;
    if (lower->getLimitFlag() && lower->getOperator() == FlatOp::LIKE)
        return 1;
    if (lower->getLimitFlag() && entry->getUpper()->getLimitFlag())
        return 2;
    return 3;
}

// Tells buildRangeForInMemIndex whether a key must compare as CHAR. A limit counts only if it is
// set, is not constant and has type SQL_CHAR; a constant CHAR limit leaves the key's type alone.
bool isBoundByVariableChar(const FlatIndexBoundsEntry* entry) {
    for (const FlatIndexLimit* limit : {entry->getLower(), entry->getUpper()})
        if (limit->getLimitFlag() && !limit->getConstantFlag() && limit->getSqlType() == SQL_CHAR)
            return true;
    return false;
}

}  // namespace

// --- FlatInMemIndexKey ---------------------------------------------------------------

FlatInMemIndexKey::FlatInMemIndexKey(FlatSelectExpr* expr) : Expr(expr) {
    SqlType = expr->getSqlType();
    Precision = expr->getPrecision();
    Scale = expr->getScale();
    Attributes = expr->getAttributes();
    // A sort key orders NULL like any value: the key can find it.
    CanBeUsedForIsNull = true;
    KeyLength = U16(sortKeySize(SqlType, Precision, Scale, expr->getGlobalInfo()));
}

// The expression is evaluated through the callback into Value, a member reused from row to row, so
// the result depends on where the child stands at the time of the call.
UtStatus FlatInMemIndexKey::formatRowKey(U8* native) {
    return sortKeyFormatValue([this](FlatDataValue* value) { return Expr->evaluate(value); },
                              &Value, SqlType, Precision, Scale, Attributes, native,
                              Expr->getGlobalInfo());
}

// Bounds pass through the same type, precision, scale and attributes as the rows in formatRowKey;
// if the two differed, a bound and an equal row value could give different key bytes.
UtStatus FlatInMemIndexKey::convertValueToNative(const FlatDataValue* value, U8* native) {
    return sortKeyFormat(value, SqlType, Precision, Scale, Attributes, native,
                         Expr->getGlobalInfo());
}

S16 FlatInMemIndexKey::compareNativeToNative(const U8* a, const U8* b) {
    const int order = sortKeyCompare(a, b, SqlType, Precision, Scale, Attributes,
                                     Expr->getGlobalInfo());
    // The order is reduced to -1, 0 or 1 before it is narrowed, because a plain cast to 16 bits
    // could lose it: 65536 would become 0 and two different keys would look equal.
    return S16(order < 0 ? -1 : order > 0 ? 1 : 0);
}

// The character value is recovered from the sort key itself, so the pattern can be tested without
// repositioning the child. The pattern must end in a zero byte, since its length is taken with
// strlen.
bool FlatInMemIndexKey::isNativeLikePattern(const U8* native, const U8* pattern) {
    FlatDataValue value;
    SortKeyGetDataBuffer buffer;
    sortKeyGetData(native, SqlType, Precision, Scale, Attributes, &value, &buffer,
                   Expr->getGlobalInfo());
    // NULL matches no pattern, not even one that accepts any string. NULL keys do come by here,
    // because a LIKE walk starts at the lowest key.
    if (value.isValueNull())
        return false;
    return strLike(static_cast<const U8*>(value.getValueBuffer()), value.getValueLength(), pattern,
                   U32(std::strlen(reinterpret_cast<const char*>(pattern))), false);
}

// A LIKE range walks the whole tree: its pattern's literal prefix is not a
// sort key of every character layout, and isNativeLikePattern tests each key.
UtStatus FlatInMemIndexKey::generateStartKey(U8* native, const FlatIndexLimit* lower,
                                             const FlatIndexLimit*) {
    // The operator is looked at only for LIKE, so a GT limit also starts the walk on its own
    // value, and entries equal to it still have to be turned away by the bounds check.
    if (lower && lower->getOperator() != FlatOp::LIKE)
        std::memcpy(native, lower->getNativeKey(), KeyLength);
    else
        std::memset(native, 0, KeyLength);  // NULL, the lowest key
    return UTSUCCESS;
}

// A negative result means the key lies before the end, 0 that it is on the end and still inside,
// and a positive one that it is beyond.
S16 FlatInMemIndexKey::compareToEndKey(const U8* native, const FlatIndexLimit*,
                                       const FlatIndexLimit* upper) {
    // Without an upper limit, or with LIKE, no key is ever past the end and the walk may run to
    // the last entry.
    if (!upper || upper->getOperator() == FlatOp::LIKE)
        return -1;
    const S16 order = compareNativeToNative(native, upper->getNativeKey());
    // Equality with the limit counts as beyond only for LT. With an upper limit of 10, key 10
    // gives 1 for "less than 10" but 0 for "at most 10".
    if (order == 0)
        return upper->getOperator() == FlatOp::LT ? 1 : 0;
    return order;
}

// --- FlatInMemIndex ------------------------------------------------------------------

FlatInMemIndex::~FlatInMemIndex() { delete Tree; }

// Key fields lie back to back without gaps, so fields of 9 and 21 bytes make a key of 30.
// compareKeys and generateInMemNativeKey step through the same layout.
U16 FlatInMemIndex::getTotalKeyLength() const {
    U16 total = 0;
    for (U16 k = 0; k < getKeyFieldsCnt(); ++k)
        total = U16(total + getKeyField(k)->getKeyLength());
    return total;
}

// The tree calls this with the index as context, as passed in initializeIndex. The first field
// that differs decides, which is why the order of the key fields determines how well a range
// narrows the walk; an index without key fields finds all entries equal.
int FlatInMemIndex::compareKeys(void* context, const void* a, const void* b) {
    const auto* index = static_cast<const FlatInMemIndex*>(context);
    const U8* left = static_cast<const U8*>(a);
    const U8* right = static_cast<const U8*>(b);
    for (U16 k = 0; k < index->getKeyFieldsCnt(); ++k) {
        FlatIndexKey* key = index->getKeyField(k);
        if (const S16 order = key->compareNativeToNative(left, right))
            return order;
        left += key->getKeyLength();
        right += key->getKeyLength();
    }
    return 0;
}

// Runs again at every execution and throws away the previous tree, so no iterator may still stand
// on it when this is called.
UtStatus FlatInMemIndex::initializeIndex(U16 dataLength, bool threads) {
    delete Tree;
    // The key length is at least 1, because a range without restricted slots gives an index with
    // no key fields and a total of 0.
    Tree = new UtTree(std::max<U16>(getTotalKeyLength(), 1), dataLength, true,
                                     compareKeys, this);
    if (!Tree)
        return noMemory();
    if (!threads)
        Tree->disableLocks();
    return UTSUCCESS;
}

// Expressions are compared by pointer, not by content. An index on (a) leads one on (a, b), while
// one on (b) does not; two indexes with the same expressions in the same order lead each other.
bool FlatInMemIndex::isLeadingPartOf(const FlatInMemIndex* other) const {
    if (getKeyFieldsCnt() > other->getKeyFieldsCnt())
        return false;
    for (U16 k = 0; k < getKeyFieldsCnt(); ++k)
        if (static_cast<FlatInMemIndexKey*>(getKeyField(k))->getSelectExpr() !=
            static_cast<FlatInMemIndexKey*>(other->getKeyField(k))->getSelectExpr())
            return false;
    return true;
}

// Must be called while the child stands on the row to be keyed. On failure the buffer may hold
// only the first fields, and the caller must not add it to the tree.
UtStatus FlatInMemIndex::generateInMemNativeKey(U8* native) {
    for (U16 k = 0; k < getKeyFieldsCnt(); ++k) {
        auto* key = static_cast<FlatInMemIndexKey*>(getKeyField(k));
        if (key->formatRowKey(native) != UTSUCCESS)
            return UTFAILURE;
        native += key->getKeyLength();
    }
    return UTSUCCESS;
}

// --- FlatInMemLookUp -----------------------------------------------------------------

FlatInMemLookUp::FlatInMemLookUp(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child)
    : FlatOneChildResultSet(globalInfo, FLAT_INMEMLOOKUP, child) {
    // The array owns the indexes; the ranges merely point to them, so moving a range to another
    // index transfers no ownership.
    Indexes.setDeleteContentsOnDestruct(true);
}

FlatInMemLookUp::~FlatInMemLookUp() { delete[] ChildRowHandle; }

FlatInMemIndex* FlatInMemLookUp::getInMemIndex(U32 n) const {
    return static_cast<FlatInMemIndex*>(Indexes.at(n));
}

FlatInMemIndex* FlatInMemLookUp::indexOf(U16 range) const {
    return static_cast<FlatInMemIndex*>(RangeDesc.getIndexRange(range)->getFileIndex());
}

// No ranges is a success with *usable left at 0, which tells the caller that this lookup cannot
// serve the join.
UtStatus FlatInMemLookUp::findInMemJoinIndex(unsigned int* usable) {
    *usable = 0;
    if (RangeDesc.allocateIndexRanges(&Filter, Child) != UTSUCCESS)
        return UTFAILURE;
    if (RangeDesc.getNumIndexRanges() == 0)
        return UTSUCCESS;
    for (U16 n = 0; n < RangeDesc.getNumIndexRanges(); ++n) {
        if (buildRangeForInMemIndex(RangeDesc.getIndexRange(n)) != UTSUCCESS)
            return UTFAILURE;
        // Sharing is tried right after each range gets its index, so it can look only at ranges 0
        // to n; the later ones have no index yet.
        shareIndexes(n);
    }
    // Constant bounds are evaluated once, here, after the ranges have their keys. Bounds that
    // depend on the left row wait for getNewFirstRow.
    if (RangeDesc.evaluateConstantBounds() != UTSUCCESS)
        return UTFAILURE;
    *usable = 1;
    return UTSUCCESS;
}

UtStatus FlatInMemLookUp::buildRangeForInMemIndex(FlatIndexRange* range) {
    auto* index = new FlatInMemIndex;
    if (!index)
        return noMemory();
    // The index is handed to the array before anything else can fail, so the later error returns
    // need not free it. Only when the add itself fails is it still owned here.
    if (Indexes.add(index) != UTSUCCESS) {
        delete index;
        return UTFAILURE;
    }
    range->setFileIndex(index);
    // At least one slot is allocated, so that a range without bounds does not ask for an empty
    // array.
    const U16 slots = std::max<U16>(range->getNumBounds(), 1);
    std::unique_ptr<U16[]> positions(new (std::nothrow) U16[slots]);
    if (!positions)
        return noMemory();
    U16 count = 0;
    // One pass per rank keeps the bounds of equal rank in their original order. For slots a < 5, b
    // LIKE 'x%', c = 1 the ranks are 3, 1 and 0, and positions becomes 2, 1, 0, so the key is (c,
    // b, a). Slots with neither limit set are left out.
    for (int rank = 0; rank < 4; ++rank)
        for (U16 n = 0; n < range->getNumBounds(); ++n) {
            const FlatIndexBoundsEntry* entry = range->getBounds(n);
            if ((entry->getLower()->getLimitFlag() || entry->getUpper()->getLimitFlag()) &&
                keyRank(entry) == rank)
                positions[count++] = n;
        }
    for (U16 k = 0; k < count; ++k) {
        const FlatIndexBoundsEntry* entry = range->getBounds(positions[k]);
        auto* key = new
            FlatInMemIndexKey(RangeDesc.getField(entry->getSelectExprIndex()));
        if (!key)
            return noMemory();
        // A CHAR value from the other table compares blank-padded.
        if (key->getSqlType() == SQL_VARCHAR && isBoundByVariableChar(entry))
            key->setSqlType(SQL_CHAR);
        if (index->addKeyField(key) != UTSUCCESS)
            return UTFAILURE;
    }
    // Key field k was made from slot positions[k], so the bounds are put in the same order;
    // otherwise a bound would be compared with another field's key.
    return range->keepBoundsAt(positions.get(), count);
}

void FlatInMemLookUp::shareIndexes(U16 range) {
    FlatInMemIndex* own = indexOf(range);
    for (U16 j = 0; j < range; ++j) {
        FlatInMemIndex* earlier = indexOf(j);
        FlatInMemIndex* keep = nullptr;
        FlatInMemIndex* drop = nullptr;
        if (own->isLeadingPartOf(earlier)) {
            keep = earlier;
            drop = own;
        } else if (earlier->isLeadingPartOf(own)) {
            keep = own;
            drop = earlier;
        } else {
            continue;
        }
        // Every range on the dropped index moves to the kept one.
        for (U16 r = 0; r <= range; ++r)
            if (indexOf(r) == drop)
                RangeDesc.getIndexRange(r)->setFileIndex(keep);
        for (U32 n = 0; n < Indexes.getCount(); ++n)
            if (getInMemIndex(n) == drop)
                Indexes.deleteAtIndex(n);
        if (keep == earlier)
            return;
    }
}

UtStatus FlatInMemLookUp::countTableReferencedTraversal(FlatFilterInfo* info,
                                                        FlatResultSetGlobalInfo* query) {
    if (Filter.countTablesRecurse(info, query) != UTSUCCESS)
        return UTFAILURE;
    return Child->countTableReferencedTraversal(info, query);
}

// --- Costs ---------------------------------------------------------------------------

UtStatus FlatInMemLookUp::setNumRowsTraversal() {
    // The child's count has to be settled first, because getNumRows divides it.
    if (Child->setNumRowsTraversal() != UTSUCCESS)
        return UTFAILURE;
    QueryCost.resetNumRows();
    getNumRows();
    return UTSUCCESS;
}

// A stored 0 means not yet computed, and the result is never below 1, so it is computed once per
// reset. With 1000 child rows and a selectivity of 50 the estimate is 20; with 10 child rows the
// division gives 0, which is raised to 1.
U32 FlatInMemLookUp::getNumRows() {
    if (QueryCost.NumRows == 0)
        QueryCost.NumRows =
            std::max<U32>(Child->getNumRows() / std::max<U32>(Filter.getFilterSelectivity(), 1), 1);
    return QueryCost.NumRows;
}

void FlatInMemLookUp::setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls,
                                             U32 numRepositions) {
    ExeProfile.NumExecutions = numExecutions;
    ExeProfile.NumFetchAlls = numFetchAlls;
    ExeProfile.NumRepositions = numRepositions;
    QueryCost.resetQueryCost();
    // The child is read whole once per execution, then repositioned on
    // every row the lookup finds.
    const U32 found = flatSaturatedProduct(getNumRows(), numFetchAlls);
    // The sum stops at the largest U32 instead of wrapping round to a small, cheap-looking count.
    // With found at 4294967290 and 10 repositions, the limit for found is 4294967285, so the
    // result is 4294967295.
    const U32 repositions = found > ~U32(0) - numRepositions ? ~U32(0) : found + numRepositions;
    Child->setExeProfileTraversal(numExecutions, numExecutions, repositions);
}

// Executing includes the build, so the cost of reading the child whole is charged here and not to
// fetching.
FlatCost FlatInMemLookUp::getExecutionCost() {
    if (QueryCost.ExecutionCost == 0)
        QueryCost.ExecutionCost = Child->getExecutionCost() + Child->getFetchAllCost();
    return QueryCost.ExecutionCost;
}

FlatCost FlatInMemLookUp::getFetchAllCost() {
    if (QueryCost.FetchAllCost == 0) {
        // The selectivity of the ranges is used, not that of the filter, because the child is
        // repositioned on a candidate before the filter can reject it. 1000 child rows at a
        // selectivity of 100 cost 10 repositionings.
        const U32 selectivity = std::max<U32>(RangeDesc.getSelectivity(), 1);
        const U32 rows = std::max<U32>(Child->getNumRows() / selectivity, 1);
        QueryCost.FetchAllCost = static_cast<FlatCost>(rows) * Child->getRepositionCost();
    }
    return QueryCost.FetchAllCost;
}

FlatCost FlatInMemLookUp::getRepositionCost() { return Child->getRepositionCost(); }

// --- Executing and fetching ------------------------------------------------------------

UtStatus FlatInMemLookUp::execute() {
    if (Child->execute() != UTSUCCESS)
        return UTFAILURE;
    // The buffer is allocated at the first execution and kept for later ones. A handle size of 0
    // still gets one byte, matching the data length given to the trees.
    if (!ChildRowHandle) {
        ChildRowHandle = new (std::nothrow) U8[std::max<U16>(Child->getRowHandleSize(), 1)]();
        if (!ChildRowHandle)
            return noMemory();
    }
    return generateInMemIndex();
}

UtStatus FlatInMemLookUp::generateInMemIndex() {
    // The walk must not stand on a tree about to be replaced.
    Walk.initialize(nullptr);
    const FlatConnection* connection = GlobalInfo->getConnection();
    // Without a connection the trees are built without locks, as for an application that uses no
    // threads.
    const bool threads = connection && connection->getAppUsingThreads();
    const U16 handleSize = std::max<U16>(Child->getRowHandleSize(), 1);
    for (U32 n = 0; n < Indexes.getCount(); ++n)
        if (getInMemIndex(n)->initializeIndex(handleSize, threads) != UTSUCCESS)
            return UTFAILURE;
    // One key buffer serves all indexes and rows; each key is written over the last one as soon as
    // that has been added.
    U8* key = RangeDesc.getRowKey();
    unsigned int endOfData = 0;
    if (Child->getNewFirstRow(&endOfData) != UTSUCCESS)
        return UTFAILURE;
    while (!endOfData) {
        if (Child->getRowHandle(ChildRowHandle) != UTSUCCESS)
            return UTFAILURE;
        for (U32 n = 0; n < Indexes.getCount(); ++n) {
            FlatInMemIndex* index = getInMemIndex(n);
            if (index->generateInMemNativeKey(key) != UTSUCCESS ||
                index->addToIndex(key, ChildRowHandle) != UTSUCCESS)
                return UTFAILURE;
        }
        if (Child->getNextRow(&endOfData) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// Restarts at the first range for the current left row. The trees stay as built; only the bounds
// are evaluated anew, and this must happen before readRanges tests for always-false ranges or
// makes a start key.
UtStatus FlatInMemLookUp::getNewFirstRow(unsigned int* endOfData) {
    LastIndexRange = 0;
    FetchingFirstTree = true;
    if (RangeDesc.evaluateVariableBounds() != UTSUCCESS)
        return UTFAILURE;
    return readRanges(endOfData);
}

UtStatus FlatInMemLookUp::getNextRow(unsigned int* endOfData) { return readRanges(endOfData); }

UtStatus FlatInMemLookUp::readRanges(unsigned int* endOfData) {
    *endOfData = 1;
    // LastIndexRange is not reset here, so a call after the last range has ended finds nothing to
    // do and reports the end of data again.
    for (; LastIndexRange < RangeDesc.getNumIndexRanges(); ++LastIndexRange) {
        FlatIndexRange* range = RangeDesc.getIndexRange(LastIndexRange);
        bool found = false;
        if (FetchingFirstTree) {
            // An always-false range (a NULL join value) holds nothing; the
            // ranges after it are other OR branches and are still read.
            if (range->isAlwaysFalse())
                continue;
            FetchingFirstTree = false;
            if (range->generateStartKey() != UTSUCCESS)
                return UTFAILURE;
            // The range's native key is both the start position and the place where the walk puts
            // each key it finds, so the start key is gone after the first entry.
            Walk.initialize(indexOf(LastIndexRange)->getInMemIndexTree(), range->getNativeKey());
            found = Walk.getFirst(range->getNativeKey(), ChildRowHandle);
        } else {
            found = Walk.getNext(range->getNativeKey(), ChildRowHandle);
        }
        if (takeEntry(range, found, endOfData) != UTSUCCESS)
            return UTFAILURE;
        if (!*endOfData)
            return UTSUCCESS;
        // The range is used up, so the next one has to begin with its own start key. When a row is
        // returned above, the flag stays false and the next call goes on in the same tree.
        FetchingFirstTree = true;
    }
    return UTSUCCESS;
}

// Tests run from cheap to costly: the key alone, then the repositioned row, then earlier ranges,
// then the whole filter. Every rejection goes on to the next tree entry through the loop's step.
UtStatus FlatInMemLookUp::takeEntry(FlatIndexRange* range, bool found, unsigned int* endOfData) {
    *endOfData = 1;
    for (; found; found = Walk.getNext(range->getNativeKey(), ChildRowHandle)) {
        unsigned int keepScanning = 0;
        // A key outside the bounds need not end the range: a field behind the leading one can fail
        // while later entries still fit. Only a cleared keepScanning ends the walk.
        if (!range->checkKeySatisfiesBounds(&keepScanning)) {
            if (!keepScanning)
                return UTSUCCESS;
            continue;
        }
        U16 rowStatus = 0;
        if (Child->getRandomRow(ChildRowHandle, &rowStatus) != UTSUCCESS)
            return UTFAILURE;
        if (rowStatus != 0)
            continue;
        unsigned int first = 1;
        if (RangeDesc.checkRowFirstTimeSelected(LastIndexRange, &first) != UTSUCCESS)
            return UTFAILURE;
        if (!first)
            continue;
        U16 passes = 0;
        if (Filter.evaluate(&passes) != UTSUCCESS)
            return UTFAILURE;
        if (passes) {
            *endOfData = 0;
            return UTSUCCESS;
        }
    }
    return UTSUCCESS;
}

// The child patches its own handles first; then the copies stored in the trees are brought into
// line. Only the data of an entry changes, not its key, so the order of the tree holds.
UtStatus FlatInMemLookUp::patchRowHandles() {
    if (Child->patchRowHandles() != UTSUCCESS)
        return UTFAILURE;
    if (!Child->isRowHandlePatchingNeeded() || !ChildRowHandle)
        return UTSUCCESS;
    for (U32 n = 0; n < Indexes.getCount(); ++n) {
        UtTree* tree = getInMemIndex(n)->getInMemIndexTree();
        if (!tree)
            continue;
        // A separate iterator leaves Walk where it is, but ChildRowHandle serves as scratch space
        // and no longer holds the last fetched row's handle afterwards.
        UtTreeIterator entries;
        entries.initialize(tree);
        while (entries.getNext(nullptr, ChildRowHandle)) {
            unsigned int changed = 0;
            if (Child->transformRowHandle(ChildRowHandle, &changed) != UTSUCCESS)
                return UTFAILURE;
            if (changed && tree->changeCurrentData(entries, ChildRowHandle) != UTSUCCESS)
                return UTFAILURE;
        }
    }
    return UTSUCCESS;
}

// --- Plan dump -----------------------------------------------------------------------

void FlatInMemLookUp::dump(FlatOptPlan* plan, U16 indent) const {
    writeLine(plan, indent, "In Mem Index:");
    dumpIndexRanges(plan, &RangeDesc, indent, false);
    writeLine(plan, indent, "Index Expressions :");
    // Expressions are listed per range, so an index shared by two ranges appears twice.
    for (U16 n = 0; n < RangeDesc.getNumIndexRanges(); ++n) {
        const FlatIndex* index = indexOf(n);
        for (U16 k = 0; k < index->getKeyFieldsCnt(); ++k)
            dumpExpression(plan,
                           static_cast<FlatInMemIndexKey*>(index->getKeyField(k))->getSelectExpr(),
                           U16(indent + 3));
    }
    writeLine(plan, indent, "Filter:");
    Filter.dump(plan, indent);
    dumpColumns(plan, indent);
    Child->dump(plan, U16(indent + FLAT_PLAN_CHILD_INDENT));
}
