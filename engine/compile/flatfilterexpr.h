// FlatFilterExpr: one condition of a filter (a term of a WHERE, ON or
// HAVING clause), compiled and resolved like a select expression. It
// evaluates to holds / does not hold (NULL does not hold) and estimates how
// selective it is; a term without a compiled stream holds.
#pragma once

#include "flatselectexpr.h"

class FlatFilterExpr : public FlatSelectExpr {
public:
    // *result 1 when the term holds, else 0.
    UtStatus evaluate(U16* result);
    // A divisor: rows that pass = candidate rows / selectivity; 1 when
    // there is no stream.
    U32 getSelectivity() const;
    // The estimate of the node at node and the nodes under it.
    static U32 expGetSelectivity(const U8* node);

    // Offers the term to ranges rangeStart .. rangeStart + rangeSize - 1 of
    // desc as a bound on one of its fields (a comparison, LIKE with a fixed
    // start, IS NULL or BETWEEN against values constant while tableAccess
    // is read); *taken 1 when it became one.
    UtStatus extractRangeFromFilter(FlatIndexRangeDesc* desc, U16 rangeStart, U16 rangeSize,
                                    FlatResultSet* tableAccess, bool* taken);
    // Appends to list (unless it holds it already) the side of the term
    // that reads only tableAccess's columns when the other side is
    // constant while tableAccess is read.
    UtStatus addFieldExpression(FlatResultSet* tableAccess, UtArray* list);
    // node reads nothing of tableAccess and holds no subquery.
    static bool isOperandConstant(const U8* node, const FlatResultSet* tableAccess);

private:
    // A comparison or BETWEEN of a numeric column with number constants,
    // the shape of most terms, decided on the column's number without the
    // evaluator's stack and exactly as the evaluator decides it; *decided
    // false for a term of any other shape, which the evaluator then takes.
    UtStatus evaluateColumnAgainstNumbers(U16* result, bool* decided);
    // Reads the term's shape into Term for the current stream.
    void readNumberTerm();

    // A numeric column against number constants, as read from the stream
    // of version Version.
    struct NumberTerm {
        bool Read = false;
        bool Applies = false;
        U32 Version = 0;
        FlatOp Op = FlatOp::EOCS;
        bool ColumnFirst = true;
        const U8* Field = nullptr;
        F64 Low = 0;   // the constant of a comparison
        F64 High = 0;  // BETWEEN's upper bound
    };
    NumberTerm Term;
    // The node at which the term's field side and value side stand;
    // false for a term no index can serve.
    static bool splitTerm(const U8* term, const FlatResultSet* tableAccess, const U8** field,
                          S16* valueOperand);
};
