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
};
