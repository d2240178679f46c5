/*
 * Evaluates one compiled filter term for a row, estimates its selectivity and offers it to the
 * optimizer as an index bound. evaluate first tries a short way for a column compared with number
 * constants, whose decoded form is kept in Term, and otherwise runs the general evaluator. For
 * index bounds, splitTerm separates the side that reads the table from the side that supplies the
 * value. addFieldExpression collects the table side, and extractRangeFromFilter turns the value
 * side into ranges. All of this walks the same compiled stream, in which an operator is followed
 * by its operands.
 */
#include "flatfilterexpr.h"

#include "flatdatavalue.h"
#include "flatfltr.h"
#include "flatobjs.h"
#include "flatrang.h"
#include "utarray.h"

#include "basediag.h"

#include <cstring>
#include <new>

namespace {

// Relies on the comparison operators standing together in FlatOp from GT to NE.
bool isComparisonOp(FlatOp op) { return op >= FlatOp::GT && op <= FlatOp::NE; }

// The SQL types whose cells the evaluator reads as plain numbers: a NULL is
// unknown, never a blank, and no date conversion applies.
bool isPlainNumberType(S16 type) {
    switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return true;
    default:
        return false;
    }
}

F64 constantNumber(const U8* node) {
    F64 number;
    // Copied bytewise, since an operand inside the byte stream need not be aligned for an F64.
    std::memcpy(&number, expGetOperand(node, 1), sizeof number);
    return number;
}

}  // namespace

// A filter without an expression accepts the row. Otherwise the row passes only on a nonzero BIT1
// or F64 value; NULL, a value without a buffer and any other format give 0.
UtStatus FlatFilterExpr::evaluate(U16* result) {
    *result = 1;
    if (!CompiledExpr)
        return UTSUCCESS;
    bool decided = false;
    if (evaluateColumnAgainstNumbers(result, &decided) != UTSUCCESS)
        return UTFAILURE;
    if (decided)
        return UTSUCCESS;
    FlatDataValue value;
    if (evaluateExpression(&value) != UTSUCCESS)
        return UTFAILURE;
    *result = 0;
    if (value.isValueNull() || !value.getValueBuffer())
        return UTSUCCESS;
    const U8* bytes = static_cast<const U8*>(value.getValueBuffer());
    if (value.getFormat() == INTERNAL_TYPE_BIT1 && value.getValueLength() >= 1) {
        *result = bytes[0] != 0;
    } else if (value.getFormat() == INTERNAL_TYPE_F64 && value.getValueLength() == sizeof(F64)) {
        F64 number;
        std::memcpy(&number, bytes, sizeof number);
        *result = number != 0;
    }
    return UTSUCCESS;
}

// Decodes the term once so that rows need not parse it again. Read and Version are set before the
// early returns, so "does not apply" is remembered as well.
void FlatFilterExpr::readNumberTerm() {
    Term = NumberTerm{};
    Term.Read = true;
    Term.Version = getStreamVersion();
    const FlatOp op = expGetOperator(CompiledExpr);
    const bool between = op == FlatOp::BTWN;
    if (!between && !isComparisonOp(op))
        return;
    // The next operator after the root begins the first operand; adding an operand's full length
    // skips it with all that is nested in it.
    const U8* first = expGetNextOp(CompiledExpr);
    const U8* second = first + expGetFullLength(first);
    // A comparison may name the column on either side; BETWEEN on its left.
    const bool columnFirst = expGetOperator(first) == FlatOp::GET_FIELD;
    const U8* field = columnFirst ? first : second;
    const U8* constant = columnFirst ? second : first;
    if (expGetOperator(field) != FlatOp::GET_FIELD ||
        expGetOperator(constant) != FlatOp::FLT_CONST)
        return;
    // BETWEEN has a third operand after the second. Both bounds must be number constants, or the
    // term is left to the general evaluator.
    const U8* high = between ? second + expGetFullLength(second) : nullptr;
    if (between && (!columnFirst || expGetOperator(high) != FlatOp::FLT_CONST))
        return;
    Term.Applies = true;
    Term.Op = op;
    Term.ColumnFirst = columnFirst;
    // Points into the compiled stream and is not a copy, so it holds only as long as the stream
    // version is unchanged.
    Term.Field = field;
    Term.Low = constantNumber(constant);
    Term.High = between ? constantNumber(high) : 0;
}

UtStatus FlatFilterExpr::evaluateColumnAgainstNumbers(U16* result, bool* decided) {
    *decided = false;
    if (!GlobalInfo)
        return UTSUCCESS;
    // A changed version means that Term may point into an old stream; it is decoded again before
    // use.
    if (!Term.Read || Term.Version != getStreamVersion()) {
        if (checkCompiledExpr() != UTSUCCESS)
            return UTFAILURE;
        readNumberTerm();
    }
    if (!Term.Applies)
        return UTSUCCESS;
    FlatResultSetColumn* column = columnOf(Term.Field);
    // Checked on each call, outside the cached part. For another type, decided stays false and
    // evaluate takes the general way.
    if (!isPlainNumberType(column->getSqlType()))
        return UTSUCCESS;

    // The column's cell as getFieldValue reads it.
    FlatDataValue value;
    value.firstChunk();
    if (column->getData(&value) != UTSUCCESS)
        return UTFAILURE;
    // A number in pieces is left to the general evaluation.
    if (!value.isValueNull() && value.getBytesRemaining() != 0)
        return UTSUCCESS;
    *decided = true;
    *result = 0;
    // A comparison with NULL is unknown, so the row is refused and the answer counts as decided.
    if (value.isValueNull())
        return UTSUCCESS;
    F64 x = 0;
    if (flatCellNumber(&value, column->getPrecision(), column->getScale(), &x) != UTSUCCESS)
        return UTFAILURE;
    // The operands keep their written order. For 5 < col with a cell of 7, ColumnFirst is false
    // and the test is LT on 5 and 7, which holds. BETWEEN is two tests with both ends included: 10
    // lies within 1 and 10.
    if (Term.Op == FlatOp::BTWN)
        *result = flatNumbersCompare(FlatOp::GE, x, Term.Low) &&
                  flatNumbersCompare(FlatOp::LE, x, Term.High);
    else
        *result = Term.ColumnFirst ? flatNumbersCompare(Term.Op, x, Term.Low)
                                   : flatNumbersCompare(Term.Op, Term.Low, x);
    return UTSUCCESS;
}

// Without an expression the estimate is 1, the value that changes nothing in a product.
U32 FlatFilterExpr::getSelectivity() const {
    return CompiledExpr ? expGetSelectivity(CompiledExpr) : 1;
}

// Works up from the leaves: a field gives its column's figure, wrappers pass on that of their
// first operand, and operators on two values multiply. With fields of 10 and 20, a + b gives 200.
// The product saturates, so large figures do not wrap round to small ones.
U32 FlatFilterExpr::expGetSelectivity(const U8* node) {
    if (flatIsOneOperandOp(expGetOperator(node)))
        return expGetSelectivity(expGetOperand(node, 1));
    switch (expGetOperator(node)) {
    case FlatOp::GET_FIELD:
        return static_cast<FlatResultSet*>(getGetFieldResultSet(node))
            ->getColumn(getGetFieldColumn(node))
            ->getSelectivity();
    case FlatOp::OUTERLEFT:
    case FlatOp::OUTERRIGHT:
    case FlatOp::SUBSTR:
    case FlatOp::DTOC:
    case FlatOp::CTOD:
    case FlatOp::STR:
    case FlatOp::TTOC:
        return expGetSelectivity(expGetOperand(node, 1));
    case FlatOp::MOD:
    case FlatOp::EXP:
    case FlatOp::PLUS:
    case FlatOp::MINUS:
    case FlatOp::TIMES:
    case FlatOp::DIVIDE:
    case FlatOp::CAT_PLUS:
    case FlatOp::CAT_MINUS:
    case FlatOp::LEFT:
    case FlatOp::RIGHT:
    case FlatOp::ROUND:
    case FlatOp::MIN:
    case FlatOp::MAX:
        return flatSaturatedProduct(expGetSelectivity(expGetOperand(node, 1)),
                     expGetSelectivity(expGetOperand(node, 2)));
    // Inequalities, LIKE and BETWEEN use fixed estimates and do not look at their operands.
    case FlatOp::GT:
    case FlatOp::GE:
    case FlatOp::LT:
    case FlatOp::LE:
        return FLAT_INEQUALITY_SELECTIVITY;
    // A plain equality multiplies both sides: a field of 100 against a constant of 1 gives 100.
    // With ANY or ALL on the right, each item of the list is multiplied in, counted from operand
    // 1.
    case FlatOp::EQ: {
        U32 estimate = expGetSelectivity(expGetOperand(node, 1));
        const U8* right = expGetOperand(node, 2);
        const FlatOp rightOp = expGetOperator(right);
        if (rightOp != FlatOp::ANY && rightOp != FlatOp::ALL)
            return flatSaturatedProduct(estimate, expGetSelectivity(right));
        const U16 items = expGetOperandCount(right);
        for (U16 i = 1; i <= items; i++)
            estimate = flatSaturatedProduct(estimate, expGetSelectivity(expGetOperand(right, i)));
        return estimate;
    }
    case FlatOp::LIKE:
        return FLAT_LIKE_SELECTIVITY;
    case FlatOp::BTWN:
        return FLAT_BETWEEN_SELECTIVITY;
    default:
        return 1;
    }
}

// --- Index bounds ---------------------------------------------------------------------

namespace {

// Every GET_FIELD of node reads tableAccess, there is one, and no subquery
// or aggregate is in it.
bool readsOnly(const U8* node, const FlatResultSet* tableAccess) {
    bool reads = false;
    const U8* end = node + expGetFullLength(node);
    // Stepping operator by operator reaches nested operands too, without recursion.
    for (const U8* p = node; p < end; p = expGetNextOp(p)) {
        switch (expGetOperator(p)) {
        case FlatOp::GET_FIELD:
            if (getGetFieldResultSet(p) != tableAccess)
                return false;
            reads = true;
            break;
        case FlatOp::AGGS:
        case FlatOp::SUBQUERY:
        case FlatOp::EXISTS:
        // A bind variable rules out the table side only; isOperandConstant lets it through as a
        // value.
        case FlatOp::BINDVAR:
            return false;
        default:
            break;
        }
    }
    // An expression that reads no field at all is refused, since no index key could match it.
    return reads;
}

bool isQuantified(const U8* node) {
    const FlatOp op = expGetOperator(node);
    return op == FlatOp::ANY || op == FlatOp::ALL;
}

// A LIKE pattern an index can start from: a character constant whose
// first character is not a wildcard.
bool hasFixedStart(const U8* pattern) {
    if (expGetOperator(pattern) != FlatOp::CHR_CONST)
        return false;
    const U8* text = expGetOperand(pattern, 1);
    // 'abc%' qualifies; '%abc', '_bc' and an empty pattern do not.
    return *text && *text != '%' && *text != '_';
}

}  // namespace

// Constant here means not depending on the current row of tableAccess. In t.a = u.b, u.b counts as
// constant when t is the table being accessed, so a join term can bound an index. Subqueries and
// aggregates are refused.
bool FlatFilterExpr::isOperandConstant(const U8* node, const FlatResultSet* tableAccess) {
    const U8* end = node + expGetFullLength(node);
    for (const U8* p = node; p < end; p = expGetNextOp(p)) {
        const FlatOp op = expGetOperator(p);
        if ((op == FlatOp::GET_FIELD && getGetFieldResultSet(p) == tableAccess) ||
            op == FlatOp::SUBQUERY || op == FlatOp::EXISTS || op == FlatOp::AGGS)
            return false;
    }
    return true;
}

// Finds the side that reads the table and the number of the operand that holds the value: 2 for a
// < 5, 1 for 5 < a, and -1 for ISNULL, which has no value. The outputs can be set even when the
// answer is false, so use them only after true.
bool FlatFilterExpr::splitTerm(const U8* term, const FlatResultSet* tableAccess, const U8** field,
                               S16* valueOperand) {
    switch (expGetOperator(term)) {
    case FlatOp::GT:
    case FlatOp::GE:
    case FlatOp::LT:
    case FlatOp::LE:
    case FlatOp::EQ: {
        const U8* left = expGetOperand(term, 1);
        const U8* right = expGetOperand(term, 2);
        // Tested first, because a list of plain constants would pass isOperandConstant and be
        // taken for a single value.
        if (isQuantified(right))
            return false;
        if (isOperandConstant(right, tableAccess) && readsOnly(left, tableAccess)) {
            *field = left;
            *valueOperand = 2;
            return true;
        }
        if (isOperandConstant(left, tableAccess) && readsOnly(right, tableAccess)) {
            *field = right;
            *valueOperand = 1;
            return true;
        }
        return false;
    }
    case FlatOp::LIKE:
        *field = expGetOperand(term, 1);
        *valueOperand = 2;
        // A LIKE with any operand beyond the pattern is refused.
        return expGetOperandCount(term) == 2 && hasFixedStart(expGetOperand(term, 2)) &&
               readsOnly(*field, tableAccess);
    case FlatOp::ISNULL:
        *field = expGetOperand(term, 1);
        *valueOperand = -1;
        return readsOnly(*field, tableAccess);
    case FlatOp::BTWN:
        *field = expGetOperand(term, 1);
        *valueOperand = 2;
        // The bounds are not examined here; extractRangeFromFilter checks each one by itself.
        return readsOnly(*field, tableAccess);
    default:
        return false;
    }
}

// Adds the table side of the term to list unless it is there already. A term that cannot be split
// is no error and leaves the list as it was.
UtStatus FlatFilterExpr::addFieldExpression(FlatResultSet* tableAccess, UtArray* list) {
    const U8* field = nullptr;
    S16 operand = 0;
    if (!CompiledExpr || !splitTerm(CompiledExpr, tableAccess, &field, &operand))
        return UTSUCCESS;
    const U32 length = expGetFullLength(field);
    for (U32 n = 0; n < list->getCount(); n++) {
        const U8* listed = static_cast<FlatSelectExpr*>(list->at(n))->getCompiledExpr();
        // Equality is by compiled bytes, with the lengths compared first so that memcmp stays
        // within both expressions.
        if (expGetFullLength(listed) == length && std::memcmp(listed, field, length) == 0)
            return UTSUCCESS;
    }
    auto* expr = new FlatSelectExpr;
    if (!expr)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    expr->setGlobalInfo(getGlobalInfo());
    if (expr->compile(field, length) != UTSUCCESS || list->add(expr) != UTSUCCESS) {
        // Until list->add succeeds the expression belongs to this method, so either failure must
        // delete it here; afterwards the list holds the pointer.
        delete expr;
        return UTFAILURE;
    }
    return UTSUCCESS;
}

// Adds the term to the ranges if its table side matches a field of the index, whose position comes
// back in slot. A term of no use to the index returns success with *taken false.
UtStatus FlatFilterExpr::extractRangeFromFilter(FlatIndexRangeDesc* desc, U16 rangeStart,
                                                U16 rangeSize, FlatResultSet* tableAccess,
                                                bool* taken) {
    *taken = false;
    const U8* field = nullptr;
    S16 operand = 0;
    U16 slot = 0;
    if (!CompiledExpr || !splitTerm(CompiledExpr, tableAccess, &field, &operand) ||
        !doesMatchField(field, desc, &slot))
        return UTSUCCESS;
    FlatResultSetGlobalInfo* query = getQuery();
    if (expGetOperator(CompiledExpr) != FlatOp::BTWN) {
        if (expGetOperator(CompiledExpr) == FlatOp::LIKE &&
            !isOperandConstant(expGetOperand(CompiledExpr, 2), tableAccess))
            return UTSUCCESS;
        *taken = true;
        return desc->addExpressionToRanges(rangeStart, rangeSize, CompiledExpr, operand, slot, query);
    }
    // Operands 2 and 3 are the low and high bounds, each added on its own. In a BETWEEN 5 AND b,
    // with b from the same table, only the 5 is used, so *taken means that at least one bound was
    // taken, not the whole term.
    for (S16 bound = 2; bound <= 3; bound++) {
        if (!isOperandConstant(expGetOperand(CompiledExpr, U16(bound)), tableAccess))
            continue;
        *taken = true;
        if (desc->addExpressionToRanges(rangeStart, rangeSize, CompiledExpr, bound, slot, query) !=
            UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}
