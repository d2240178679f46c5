/*
 * Turns the text of a condition into a tree of AND and OR levels with single conditions at the
 * leaves, and answers for that tree whether a row passes, how selective it is and what an index
 * can do with it. Compiling yields one expression stream; cleaving copies its pieces into nested
 * filters, drops the stream and records which nodes the top-level conditions read. Pushing
 * outer-join conditions down relies on that record, so it must follow compiling. A nested filter
 * belongs to the filter that holds it.
 */
#include "flatfltr.h"

#include "basediag.h"
#include "flaterror.h"
#include "flatindexexpr.h"
#include "flatjoin.h"
#include "flatrang.h"
#include "flattacc.h"
#include "flatobjs.h"
#include "flatoptplan.h"
#include "flatsel.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// compileExpr's flag: a "," does not end a condition (it is then an
// unknown operator, not the silent end of the clause).
constexpr U16 COMMA_CONTINUES = 0x2;


// NULL is not among these, so x IN (1, NULL) is kept whole as one condition and not split into
// equalities.
bool isListConstant(FlatOp op) {
    return op == FlatOp::DAT_CONST || op == FlatOp::FLT_CONST || op == FlatOp::CHR_CONST ||
           op == FlatOp::BIN_CONST || op == FlatOp::LOG_CONST;
}

// The ANY node of x IN (c1, c2, ...) when every item is a constant.
const U8* constantInList(const U8* expr) {
    if (expGetOperator(expr) != FlatOp::EQ)
        return nullptr;
    const U8* list = expGetOperand(expr, 2);
    if (expGetOperator(list) != FlatOp::ANY)
        return nullptr;
    const U16 items = expGetOperandCount(list);
    for (U16 i = 1; i <= items; i++)
        if (!isListConstant(expGetOperator(expGetOperand(list, i))))
            return nullptr;
    return items ? list : nullptr;
}

// A stream of node and EOCS, or of "=" over left and right.
U8* copyStream(const U8* node) {
    const U32 length = expGetFullLength(node);
    U8* stream = static_cast<U8*>(std::malloc(length + 1));
    if (stream) {
        std::memcpy(stream, node, length);
        stream[length] = U8(FlatOp::EOCS);
    }
    return stream;
}

U8* equalityStream(const U8* left, const U8* right) {
    const U32 leftLength = expGetFullLength(left);
    const U32 rightLength = expGetFullLength(right);
    // The stored length covers the operator byte and both operands but not its own two bytes, and
    // goes low byte first. With operands of 5 and 7 bytes it is 13, and the buffer takes 16: 2 for
    // the length, 13 for the node and 1 for EOCS.
    const U32 nodeLength = 1 + leftLength + rightLength;
    U8* stream = static_cast<U8*>(std::malloc(nodeLength + 3));
    if (stream) {
        stream[0] = U8(nodeLength & 0xFF);
        stream[1] = U8(nodeLength >> 8);
        stream[2] = U8(FlatOp::EQ);
        std::memcpy(stream + 3, left, leftLength);
        std::memcpy(stream + 3 + leftLength, right, rightLength);
        stream[3 + leftLength + rightLength] = U8(FlatOp::EOCS);
    }
    return stream;
}

FlatOp levelOperator(bool orFlag) { return orFlag ? FlatOp::OR : FlatOp::AND; }

}  // namespace

// --- FlatFilterInfo --------------------------------------------------------------------

FlatFilterInfo::FlatFilterInfo() = default;

UtStatus FlatFilterInfo::addResultSet(FlatResultSet* node) {
    if (ReferencedResultSets.doesExist(node))
        return UTSUCCESS;
    return ReferencedResultSets.add(node);
}

FlatResultSet* FlatFilterInfo::getResultSet(U32 n) const {
    return static_cast<FlatResultSet*>(ReferencedResultSets.at(n));
}

S16 FlatFilterInfo::getMaxResultSetNum() const {
    // Stays at the lowest S16 when no node is referenced; pushDownOuterJoins then walks past the
    // joins and leaves the condition in place.
    S16 largest = -32768;
    for (U32 i = 0; i < ReferencedResultSets.getCount(); i++)
        if (getResultSet(i)->getResultSetNum() > largest)
            largest = getResultSet(i)->getResultSetNum();
    return largest;
}

// --- FlatFilter: building ----------------------------------------------------------------

FlatFilter::FlatFilter() { NestedFilters.setDeleteContentsOnDestruct(true); }

FlatFilter::~FlatFilter() = default;

FlatFilter* FlatFilter::getNestedFilter(U32 n) const {
    return static_cast<FlatFilter*>(NestedFilters.at(n));
}

// Takes ownership either way: a filter that cannot be added is deleted, so the caller must not
// touch it after a failure.
UtStatus FlatFilter::addNestedFilter(FlatFilter* filter) {
    if (NestedFilters.add(filter) == UTSUCCESS)
        return UTSUCCESS;
    delete filter;
    return UTFAILURE;
}

FlatFilter* FlatFilter::removeNestedFilter(U32 n) {
    FlatFilter* filter = getNestedFilter(n);
    if (filter)
        NestedFilters.removeAtIndex(n);
    return filter;
}

bool FlatFilter::isFilterEmpty() const {
    return NestedFilters.getCount() == 0 && !SimpleFilter.getCompiledExpr();
}

UtStatus FlatFilter::compileFilter(FlatParseTable* parseTable, FlatResultSet* source,
                                   const U8* text, unsigned int having) {
    ResultSet = source;
    HavingFlag = having != 0;
    if (SimpleFilter.compile(parseTable, source, text, COMMA_CONTINUES) != UTSUCCESS)
        return UTFAILURE;
    if (SimpleFilter.getSqlType() != SQL_BIT) {
        SimpleFilter.deleteCompiledExpr();
        addFlatSyntaxError(FLATMSG_CONDITION_NOT_LOGICAL);
        return UTFAILURE;
    }
    return cleaveTopLevel();
}

// The new filter copies its context from this filter, while parent only receives it. stream is
// taken over, and freed when the filter cannot be made. *added is set before the filter is
// attached, so it may be used only after success: a failed attach has deleted the filter.
UtStatus FlatFilter::addNewFilter(FlatFilter* parent, bool orFlag, U8* stream,
                                  FlatFilter** added) {
    FlatFilter* filter = new FlatFilter;
    if (!filter) {
        std::free(stream);
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    filter->ResultSet = ResultSet;
    filter->HavingFlag = HavingFlag;
    filter->OrFlag = orFlag;
    filter->SimpleFilter.setGlobalInfo(SimpleFilter.getGlobalInfo());
    filter->SimpleFilter.setSubExpression(SimpleFilter.isSubExpression());
    if (stream)
        filter->SimpleFilter.setCompiledExpr(stream);
    if (added)
        *added = filter;
    return parent->addNestedFilter(filter);
}

UtStatus FlatFilter::cleaveTopLevel() {
    const U8* expr = SimpleFilter.getCompiledExpr();
    UtStatus status;
    switch (expGetOperator(expr)) {
    case FlatOp::OR: {
        // An OR at the top becomes a single nested filter: a OR b gives one OR filter with the
        // leaves a and b. The top level stays a list of conditions that must hold together, which
        // pushDownOuterJoins and isImplied depend on.
        FlatFilter* nested = nullptr;
        status = addNewFilter(this, true, nullptr, &nested);
        if (status == UTSUCCESS)
            status = cleave(nested, expr);
        break;
    }
    case FlatOp::AND:
        OrFlag = false;
        status = cleave(this, expr);
        break;
    default:
        status = addCondition(this, expr);
        break;
    }
    // The conditions live in the nested filters now (as far as they were
    // built, when building failed).
    SimpleFilter.deleteCompiledExpr();
    if (status != UTSUCCESS)
        return UTFAILURE;
    // Every leaf below a top-level condition reports to that condition's record, so for a.x = 1 OR
    // b.y = 2 the OR filter lists both nodes.
    for (U32 i = 0; i < getNumNestedFilters(); i++) {
        FlatFilter* nested = getNestedFilter(i);
        if (nested->countTablesRecurse(nested->getOptimizerInfo(), nullptr) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// expr's operator is filter's level operator (AND, or OR for an OR
// filter). Walks the AND/OR tree depth first, operand 1 before operand 2,
// on a stack of its own: a long chain of conditions nests as deep as it is
// long.
UtStatus FlatFilter::cleave(FlatFilter* filter, const U8* expr) {
    struct Frame {
        FlatFilter* Filter;
        const U8* Node;
    };
    // Every node takes at least 3 bytes: no more frames can be pending.
    const U32 capacity = expGetFullLength(expr) / 3 + 2;
    Frame* frames = static_cast<Frame*>(std::malloc(capacity * sizeof(Frame)));
    if (!frames)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    U32 count = 0;
    frames[count++] = {filter, expr};
    UtStatus status = UTSUCCESS;
    while (count && status == UTSUCCESS) {
        const Frame frame = frames[--count];
        const FlatOp op = expGetOperator(frame.Node);
        if (op == levelOperator(frame.Filter->OrFlag)) {
            // Operand 2 goes on first so that operand 1 is taken off first, which keeps the
            // conditions in written order. For a AND (b OR c) AND d the level ends up as a, an OR
            // filter with b and c, then d.
            frames[count++] = {frame.Filter, expGetOperand(frame.Node, 2)};
            frames[count++] = {frame.Filter, expGetOperand(frame.Node, 1)};
        } else if (op == FlatOp::AND || op == FlatOp::OR) {
            FlatFilter* nested = nullptr;
            // A change of operator opens a nested filter with the opposite flag and puts the same
            // node back; on the next turn its operator matches the new level and it is split
            // there. The stack does not grow by this.
            status = addNewFilter(frame.Filter, !frame.Filter->OrFlag, nullptr, &nested);
            if (status == UTSUCCESS)
                frames[count++] = {nested, frame.Node};
        } else {
            status = addCondition(frame.Filter, frame.Node);
        }
    }
    std::free(frames);
    return status;
}

UtStatus FlatFilter::addCondition(FlatFilter* filter, const U8* expr) {
    const U8* list = constantInList(expr);
    if (!list) {
        U8* stream = copyStream(expr);
        if (!stream)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        return addNewFilter(filter, false, stream, nullptr);
    }
    // x IN (c1, ..., cn) is x = c1 OR ... OR x = cn.
    const U16 items = expGetOperandCount(list);
    // Several items need an OR level and a single item an AND level; a filter that already has the
    // right kind takes the equalities directly. Under AND, x IN (1, 2) adds an OR filter with x =
    // 1 and x = 2, which countRanges counts as 2; under OR they become siblings of the other
    // alternatives.
    const bool orFlag = items != 1;
    FlatFilter* target = filter;
    if (filter->OrFlag != orFlag && addNewFilter(filter, orFlag, nullptr, &target) != UTSUCCESS)
        return UTFAILURE;
    const U8* left = expGetOperand(expr, 1);
    for (U16 i = 1; i <= items; i++) {
        U8* stream = equalityStream(left, expGetOperand(list, i));
        if (!stream)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        if (addNewFilter(target, false, stream, nullptr) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// --- FlatFilter: evaluating and estimating -------------------------------------------------

UtStatus FlatFilter::evaluate(U16* passes) {
    if (isSimpleFilter())
        return SimpleFilter.evaluate(passes);
    // OR: the first that passes decides; AND: the first that fails.
    const U16 decisive = OrFlag ? 1 : 0;
    for (U32 i = 0; i < getNumNestedFilters(); i++) {
        if (getNestedFilter(i)->evaluate(passes) != UTSUCCESS)
            return UTFAILURE;
        if (*passes == decisive)
            return UTSUCCESS;
    }
    *passes = decisive ? 0 : 1;
    return UTSUCCESS;
}

U32 FlatFilter::getFilterSelectivity() const {
    if (isSimpleFilter())
        return SimpleFilter.getSelectivity();
    if (!OrFlag) {
        // Selectivity is the n of one row in n, so AND multiplies: 10 and 20 give 200. The loop
        // stops once the product is above the maximum, which keeps a long chain from overflowing
        // U64.
        U64 product = 1;
        for (U32 i = 0; i < getNumNestedFilters() && product <= FLAT_MAX_SELECTIVITY; i++)
            product *= getNestedFilter(i)->getFilterSelectivity();
        return product > FLAT_MAX_SELECTIVITY ? FLAT_MAX_SELECTIVITY : U32(product);
    }
    U32 combined = FLAT_OR_SELECTIVITY_START;
    for (U32 i = 0; i < getNumNestedFilters(); i++)
        combined = flatOrSelectivity(combined, getNestedFilter(i)->getFilterSelectivity());
    return combined;
}

U32 flatOrSelectivity(U32 sofar, U32 next) {
    // OR adds the fractions of rows: one in 10 and one in 10 make two in 10, so about 5. A next of
    // 0 or above the maximum counts as the smallest fraction, 1, which keeps the divisor below
    // from being 0; sofar itself must not be 0. The floor of 2 keeps an OR from being estimated to
    // pass every row.
    const U32 fraction = next > FLAT_MAX_SELECTIVITY || next == 0 ? 1 : FLAT_MAX_SELECTIVITY / next;
    const U32 combined = FLAT_MAX_SELECTIVITY / (FLAT_MAX_SELECTIVITY / sofar + fraction);
    return combined < 2 ? 2 : combined;
}

// --- FlatFilter: what the conditions read ---------------------------------------------------

UtStatus FlatFilter::countTablesRecurse(FlatFilterInfo* info, FlatResultSetGlobalInfo* query) {
    if (!isSimpleFilter()) {
        for (U32 i = 0; i < getNumNestedFilters(); i++)
            if (getNestedFilter(i)->countTablesRecurse(info, query) != UTSUCCESS)
                return UTFAILURE;
        return UTSUCCESS;
    }
    const U8* expr = SimpleFilter.getCompiledExpr();
    if (!expr)
        return UTSUCCESS;
    FlatFilterInfo* target = info ? info : &OptimizerInfo;
    FlatResultSetGlobalInfo* own = SimpleFilter.getQuery();
    FlatResultSetGlobalInfo* of = query ? query : own;
    const U8* end = expr + expGetFullLength(expr);
    // Each node's operands follow its payload: stepping visits every node.
    for (const U8* node = expr; node < end; node = expGetNextOp(node)) {
        switch (expGetOperator(node)) {
        case FlatOp::GET_FIELD: {
            FlatResultSet* rs = static_cast<FlatResultSet*>(getGetFieldResultSet(node));
            if (rs->getGlobalInfo() == of && target->addResultSet(rs) != UTSUCCESS)
                return UTFAILURE;
            break;
        }
        case FlatOp::OUTERLEFT:
        case FlatOp::OUTERRIGHT:
            // An outer-join mark inside a subquery belongs to that subquery, so it must not turn
            // the outer condition into an outer-join condition. The same holds for aggregates
            // below.
            if (!query)
                target->setOuterJoinFlag();
            break;
        case FlatOp::AGGS:
            if (!query)
                target->setAggregateReference();
            break;
        case FlatOp::EXISTS:
        case FlatOp::SUBQUERY: {
            // A correlated subquery reads the outer nodes it names on each
            // outer row: the condition depends on them too.
            FlatResultSetGlobalInfo* sub = own ? own->getSubQueryAt(getSubQueryIndex(node)) : nullptr;
            // The query passed down is the one the walk started with, not the subquery, so a
            // subquery within a subquery still reports the nodes that the starting condition
            // depends on.
            if (sub && sub->isCorrelatedSubQuery() && sub->getTopResultSet() &&
                sub->getTopResultSet()->countTableReferencedTraversal(target, of) != UTSUCCESS)
                return UTFAILURE;
            break;
        }
        default:
            break;
        }
    }
    return UTSUCCESS;
}

bool FlatFilter::hasOuterJoinAggregate() const {
    if (isSimpleFilter())
        return isOuterJoinFilter() && hasAggregate();
    for (U32 n = 0; n < getNumNestedFilters(); ++n)
        if (getNestedFilter(n)->hasOuterJoinAggregate())
            return true;
    return false;
}

UtStatus FlatFilter::pushDownOuterJoins(FlatJoin* top) {
    // Runs backwards because removing entry i moves the later entries down, and those have been
    // dealt with already.
    for (U32 i = getNumNestedFilters(); i-- > 0;) {
        FlatFilter* nested = getNestedFilter(i);
        if (!nested->isOuterJoinFilter())
            continue;
        if (nested->hasAggregate()) {
            addFlatSyntaxError(FLATMSG_OUTER_JOIN_AGGREGATE);
            return UTFAILURE;
        }
        // The lowest join that sees every node the condition reads.
        const S16 largest = nested->getMaxResultSetNum();
        // The walk goes left while a join's number is above the largest one the condition reads.
        // With joins numbered 3, 2 and 1 from the top and a largest number of 2, it stops at join
        // 2. If it runs out of joins, the condition stays in this filter.
        FlatResultSet* node = top;
        while (node && node->getResultSetType() == FLAT_JOIN &&
               node->getResultSetNum() > largest)
            node = static_cast<FlatJoin*>(node)->getLeftChild();
        if (!node || node->getResultSetType() != FLAT_JOIN)
            continue;
        removeNestedFilter(i);
        if (static_cast<FlatJoin*>(node)->addOuterJoinFilter(nested) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// --- FlatFilter: index ranges -------------------------------------------------------------

U32 FlatFilter::countRanges() const {
    if (isSimpleFilter())
        return 1;
    // An OR needs the sum of its alternatives' ranges and an AND the product: (a = 1 OR a = 2) AND
    // (b = 3 OR b = 4 OR b = 5) counts 6. One above the limit stands for any larger count, so too
    // many can be told from exactly the limit.
    U32 count = OrFlag ? 0 : 1;
    for (U32 i = 0; i < getNumNestedFilters() && count <= FLAT_MAX_INDEX_RANGES; i++) {
        const U32 nested = getNestedFilter(i)->countRanges();
        count = OrFlag ? count + nested : std::min<U32>(count * nested, FLAT_MAX_INDEX_RANGES + 1);
    }
    return std::min<U32>(count, FLAT_MAX_INDEX_RANGES + 1);
}

UtStatus FlatFilter::extractRangesFromFilter(FlatIndexRangeDesc* desc, U16 first, U16 count,
                                             FlatResultSet* tableAccess) {
    if (isSimpleFilter()) {
        bool taken = false;
        return SimpleFilter.extractRangeFromFilter(desc, first, count, tableAccess, &taken);
    }
    U16 start = first;
    for (U32 i = 0; i < getNumNestedFilters(); i++) {
        FlatFilter* nested = getNestedFilter(i);
        const U16 slice = OrFlag ? U16(nested->countRanges()) : count;
        if (nested->extractRangesFromFilter(desc, start, slice, tableAccess) != UTSUCCESS)
            return UTFAILURE;
        if (OrFlag)
            start = U16(start + slice);
    }
    return UTSUCCESS;
}

UtStatus FlatFilter::addFieldExpressions(FlatResultSet* tableAccess, UtArray* list) {
    if (isSimpleFilter())
        return SimpleFilter.addFieldExpression(tableAccess, list);
    for (U32 i = 0; i < getNumNestedFilters(); i++)
        if (getNestedFilter(i)->addFieldExpressions(tableAccess, list) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

bool FlatFilter::checkForCompatibility(const FlatIndexExpr* indexExpr, U32* matchScore) const {
    *matchScore = 0;
    // True means that a row outside the index's own condition cannot pass this filter. The score
    // counts only with true: when the second half of an AND is not found, the 20 points of the
    // first half stay in it.
    return indexExpr->getCompiledExpr() && isImplied(indexExpr->getCompiledExpr(), matchScore);
}

bool FlatFilter::isImplied(const U8* condition, U32* matchScore) const {
    switch (expGetOperator(condition)) {
    case FlatOp::OR:
        return false;
    case FlatOp::AND:
        return isImplied(expGetOperand(condition, 1), matchScore) &&
               isImplied(expGetOperand(condition, 2), matchScore);
    default:
        break;
    }
    // Only a conjunct of the whole filter holds for every row it passes: a
    // leaf inside an OR does not.
    const FlatFilter* top = this;
    if (isSimpleFilter() || OrFlag)
        return false;
    for (U32 i = 0; i < top->getNumNestedFilters(); i++) {
        const FlatFilter* nested = top->getNestedFilter(i);
        const U8* expr = nested->isSimpleFilter() ? nested->SimpleFilter.getCompiledExpr() : nullptr;
        if (expr && expExpressionsMatch(condition, expr)) {
            *matchScore += 20;
            return true;
        }
    }
    return false;
}

namespace {

bool sameBytes(const U8* a, const U8* b) {
    // Compares the encoded bytes and not the values, so constants that are equal but encoded
    // differently do not match.
    return expGetLength(a) == expGetLength(b) && std::memcmp(a, b, expGetFullLength(a)) == 0;
}

bool operandsMatchInOrder(const U8* a, const U8* b, U16 count) {
    if (expGetOperandCount(a) != count || expGetOperandCount(b) != count)
        return false;
    for (U16 n = 1; n <= count; n++)
        if (!FlatFilter::expExpressionsMatch(expGetOperand(a, n), expGetOperand(b, n)))
            return false;
    return true;
}

}  // namespace

// a comes from the index's condition and b from the filter, and the two are not interchangeable: a
// field in a holds its table directly, while a field in b must first be resolved to a table. The
// recursive calls keep a first for this reason, even where operands are tried crosswise.
bool FlatFilter::expExpressionsMatch(const U8* a, const U8* b) {
    const FlatOp op = expGetOperator(a);
    if (op != expGetOperator(b))
        return false;
    if (flatIsOneOperandOp(op))
        return operandsMatchInOrder(a, b, 1);
    switch (op) {
    case FlatOp::DAT_CONST:
    case FlatOp::FLT_CONST:
    case FlatOp::CHR_CONST:
    case FlatOp::BIN_CONST:
    case FlatOp::LOG_CONST:
    case FlatOp::NULL_CONST:
        return sameBytes(a, b);
    case FlatOp::GET_FIELD: {
        FlatSharedDesc* table = nullptr;
        U16 field = FLAT_NO_FIELD;
        return flatTableFieldOf(b, &table, &field) &&
               table == static_cast<FlatSharedDesc*>(getGetFieldResultSet(a)) &&
               field == getGetFieldColumn(a);
    }
    case FlatOp::MOD:
    case FlatOp::EXP:
    case FlatOp::MINUS:
    case FlatOp::DIVIDE:
    case FlatOp::CAT_PLUS:
    case FlatOp::CAT_MINUS:
    case FlatOp::LEFT:
    case FlatOp::RIGHT:
    case FlatOp::ROUND:
    // Comparisons match in the order written only: a > b is not b > a.
    case FlatOp::GT:
    case FlatOp::GE:
    case FlatOp::LT:
    case FlatOp::LE:
    case FlatOp::LIKE:
        return operandsMatchInOrder(a, b, 2);
    case FlatOp::PLUS:
    case FlatOp::TIMES:
    case FlatOp::EQ:
    case FlatOp::NE:
    case FlatOp::MIN:
    case FlatOp::MAX:
        // Operand order does not change these results, so 5 = x matches x = 5. With other than two
        // operands neither test succeeds, so MIN over three values is not matched.
        return operandsMatchInOrder(a, b, 2) ||
               (expGetOperandCount(a) == 2 && expGetOperandCount(b) == 2 &&
                expExpressionsMatch(expGetOperand(a, 1), expGetOperand(b, 2)) &&
                expExpressionsMatch(expGetOperand(a, 2), expGetOperand(b, 1)));
    case FlatOp::SUBSTR:
    case FlatOp::DTOC:
    case FlatOp::CTOD:
    case FlatOp::STR:
    case FlatOp::TTOC:
        return operandsMatchInOrder(a, b, expGetOperandCount(a));
    case FlatOp::BTWN:
    case FlatOp::IIF:
        return operandsMatchInOrder(a, b, 3);
    default:
        return false;
    }
}

void FlatFilter::dump(FlatOptPlan* plan, U16 indent) const {
    if (isSimpleFilter()) {
        dumpExpression(plan, &SimpleFilter, indent);
        return;
    }
    // The heading goes one step in from indent and the entries two. A nested level is given level
    // and not the deeper value because its own dump adds a step, which lines its heading up with
    // the simple conditions beside it.
    const U16 level = U16(indent + FLAT_PLAN_CHILD_INDENT);
    writeLine(plan, level, OrFlag ? "Or:" : "And:");
    for (U32 n = 0; n < getNumNestedFilters(); ++n) {
        const FlatFilter* nested = getNestedFilter(n);
        if (nested->isSimpleFilter())
            dumpExpression(plan, &nested->SimpleFilter, U16(level + FLAT_PLAN_CHILD_INDENT));
        else
            nested->dump(plan, level);
    }
}
