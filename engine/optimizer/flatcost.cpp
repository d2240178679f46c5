/*
 * Takes a sort out of the plan tree when the rows below already come in its order, and answers the
 * questions a node asks before it lets the sort pass below it. Whatever moves up into the slot
 * goes through one routine that refreshes the row estimates first and the execution profiles after
 * them. The reference tests walk the compiled sort expressions, while the index test compares sort
 * parts with key fields position by position.
 */
#include "flatcost.h"

#include "basediag.h"
#include "flatndx.h"
#include "flatobjs.h"
#include "flatorderby.h"
#include "flatordinal.h"
#include "flatsel.h"
#include "utarray.h"

#include <sqlext.h>

UtStatus flatPushDownOrderBy(FlatResultSet** slot) {
    auto* orderBy = static_cast<FlatOrderBy*>(*slot);
    return orderBy->getChild()->swapWithOrderBy(slot);
}

UtStatus flatTakeOverSlot(FlatResultSet** slot, FlatResultSet* movedUp,
                          const FlatQueryExeProfile& profile) {
    *slot = movedUp;
    if (movedUp->setNumRowsTraversal() != UTSUCCESS)
        return UTFAILURE;
    movedUp->setExeProfileTraversal(profile.NumExecutions, profile.NumFetchAlls,
                                    profile.NumRepositions);
    return UTSUCCESS;
}

UtStatus flatDropOrderBy(FlatResultSet** slot) {
    auto* orderBy = static_cast<FlatOrderBy*>(*slot);
    FlatResultSet* child = orderBy->getChild();
    // The profile is copied because delete destroys the object it lives in, and the child is
    // detached because the ORDER BY owns it and would destroy it too.
    const FlatQueryExeProfile profile = *orderBy->getExeProfile();
    orderBy->setChild(nullptr);
    delete orderBy;
    return flatTakeOverSlot(slot, child, profile);
}

UtStatus flatServeOrderByFromIndex(FlatResultSet** slot) {
    auto* orderBy = static_cast<FlatOrderBy*>(*slot);
    auto* fetch = new FlatRandomFetch(orderBy->getGlobalInfo(), orderBy->getChild());
    // The tree is still untouched here, so a failed allocation leaves the ORDER BY in its slot.
    if (!fetch)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    fetch->setReadChildFirst();
    const FlatQueryExeProfile profile = *orderBy->getExeProfile();
    orderBy->setChild(nullptr);
    delete orderBy;
    return flatTakeOverSlot(slot, fetch, profile);
}

namespace {

bool isColumnReference(FlatOp op) { return op == FlatOp::GET_FIELD || op == FlatOp::AGGS; }

bool readsSubQuery(FlatOp op) {
    return op == FlatOp::SUBQUERY || op == FlatOp::EXISTS || op == FlatOp::ANY ||
           op == FlatOp::ALL;
}

// accept(owner) for every column reference of every part; false at the
// first refused one, and for any part that reads a subquery.
template <typename Accept>
bool everyReference(FlatOrderBy* orderBy, Accept accept) {
    for (U16 n = 0; n < orderBy->getNumParts(); ++n) {
        const U8* node = orderBy->getPart(n)->getOrderByExpr()->getCompiledExpr();
        if (!node)
            return false;
        for (const U8* end = node + expGetFullLength(node); node < end; node = expGetNextOp(node)) {
            if (readsSubQuery(expGetOperator(node)))
                return false;
            if (isColumnReference(expGetOperator(node)) &&
                !accept(static_cast<const FlatResultSet*>(getGetFieldResultSet(node))))
                return false;
        }
    }
    return true;
}

bool isListed(const UtArray* nodes, const FlatResultSet* node) {
    for (U32 i = 0; i < nodes->getCount(); ++i)
        if (nodes->at(i) == node)
            return true;
    return false;
}

bool isCharacterType(S16 sqlType) {
    return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR;
}

}  // namespace

bool flatOrderByRefersOnlyTo(FlatOrderBy* orderBy, const UtArray* nodes) {
    return everyReference(orderBy, [&](const FlatResultSet* owner) { return isListed(nodes, owner); });
}

// The negated walk also answers true when a part reads a subquery or has no compiled expression:
// such a sort counts as referring to whatever node is asked about.
bool flatOrderByRefersTo(FlatOrderBy* orderBy, const FlatResultSet* node) {
    return !everyReference(orderBy, [&](const FlatResultSet* owner) { return owner != node; });
}

bool isOrderByASubsetOfIndex(FlatOrderBy* orderBy, FlatFileIndex* index, unsigned int* reverse) {
    if (orderBy->getNumParts() > index->getKeyFieldsCnt())
        return false;
    const bool intlSort = orderBy->getGlobalInfo()->isIntlSort();
    for (U16 n = 0; n < orderBy->getNumParts(); ++n) {
        FlatOrderByPart* part = orderBy->getPart(n);
        const FlatSelectExpr* expr = part->getOrderByExpr();
        const FlatFileIndexKey* key = index->getFlatFileIndexKey(n);
        if (!key || !key->canBeUsedForOrderBy())
            return false;
        if (isCharacterType(key->getSqlType()) && key->isIntlSort() != intlSort)
            return false;
        if (key->isCaseInsensitive() && !expr->isExprCaseInsensitive())
            return false;
        if (!expr->doesMatchIndex(key))
            return false;
        // One backward scan flips the whole key, so the parts must agree. Keys a and b, both
        // ascending, serve a DESC, b DESC with 1 and 1, but a DESC, b ASC gives 1 and then 0 and
        // is refused. Without parts *reverse is not written.
        const unsigned int partReverse = part->isDescending() != key->isPhysicallyDescending();
        if (n == 0)
            *reverse = partReverse;
        else if (partReverse != *reverse)
            return false;
    }
    return true;
}
