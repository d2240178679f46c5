// FlatFilter: the conditions of a WHERE, ON or HAVING clause in a form the
// optimizer can take apart. compileFilter splits the compiled condition at
// its top-level AND and OR operators into a tree of nested filters that
// alternates AND and OR levels; every leaf holds one condition (x IN of
// constants becomes an OR of equalities). Leaves move down the result-set
// tree to the lowest node that can test them (push-down, by the nodes'
// ResultSetNum), and each node evaluates its filter on every candidate row.
//
// FlatFilterInfo records which nodes of the query a condition reads, and
// whether it holds an aggregate or an old-style outer-join comparison.
//
// A nested filter belongs to exactly one parent: removeNestedFilter never
// destroys; the destructor destroys the nested filters.
#pragma once

#include "flatfilterexpr.h"
#include "utarray.h"

inline constexpr U32 FLAT_DEFAULT_COLUMN_SELECTIVITY = 20;
inline constexpr U32 FLAT_MAX_COLUMN_SELECTIVITY = 100;
inline constexpr U32 FLAT_BETWEEN_SELECTIVITY = 5;
inline constexpr U32 FLAT_INEQUALITY_SELECTIVITY = 3;
inline constexpr U32 FLAT_LIKE_SELECTIVITY = 10;
inline constexpr U32 FLAT_IS_NULL_SELECTIVITY = 20;
// Selectivities are capped here: an AND's product stops at it.
inline constexpr U32 FLAT_MAX_SELECTIVITY = 10000000;

// The selectivity of an OR of conditions (or of index ranges): start with
// FLAT_OR_SELECTIVITY_START and add each one's selectivity next in turn;
// the rows that pass are the sum of the fractions, and never all of them.
inline constexpr U32 FLAT_OR_SELECTIVITY_START = FLAT_MAX_SELECTIVITY + 1;
U32 flatOrSelectivity(U32 sofar, U32 next);

class FlatFilterInfo : public UtObject {
public:
    FlatFilterInfo();

    // Adds node unless it is listed already.
    UtStatus addResultSet(FlatResultSet* node);
    U32 getNumResultSets() const { return ReferencedResultSets.getCount(); }
    FlatResultSet* getResultSet(U32 n) const;
    // More than one node is read.
    bool isJoin() const { return ReferencedResultSets.getCount() > 1; }
    // The largest ResultSetNum of the listed nodes; -32768 when none.
    S16 getMaxResultSetNum() const;
    void setAggregateReference() { HasAggregateReference = true; }
    bool hasAggregateReference() const { return HasAggregateReference; }
    void setOuterJoinFlag() { HasOuterJoinReference = true; }
    bool isOuterJoin() const { return HasOuterJoinReference; }

private:
    UtArray ReferencedResultSets;  // not owned
    bool HasAggregateReference = false;
    bool HasOuterJoinReference = false;
};

class FlatFilter : public UtObject {
public:
    FlatFilter();
    ~FlatFilter() override;

    // Compiles text (a condition) against source and splits it; a result
    // that is not logical fails with 3901.
    UtStatus compileFilter(FlatParseTable* parseTable, FlatResultSet* source, const U8* text,
                           unsigned int having);
    // *passes 1 when the row passes; an empty filter passes.
    UtStatus evaluate(U16* passes);
    // Adds the nodes that every condition reads to info (each leaf fills
    // its own info when info is null); query null: the leaf's own query.
    UtStatus countTablesRecurse(FlatFilterInfo* info, FlatResultSetGlobalInfo* query);
    U32 getFilterSelectivity() const;
    // Moves each old-style outer-join condition into the ON filter of the
    // join under top it belongs to.
    UtStatus pushDownOuterJoins(FlatJoin* top);
    // Some condition is an old-style outer-join condition that reads an
    // aggregate, which no join can test.
    bool hasOuterJoinAggregate() const;

    // --- Index ranges ----------------------------------------------------------
    // The ranges the conditions make: a leaf 1, an OR the sum, an AND the
    // product (at most FLAT_MAX_INDEX_RANGES + 1, where counting stops).
    U32 countRanges() const;
    // Offers each leaf to ranges first .. first + count - 1 of desc (an OR
    // gives each nested filter its own slice).
    UtStatus extractRangesFromFilter(FlatIndexRangeDesc* desc, U16 first, U16 count,
                                     FlatResultSet* tableAccess);
    // Appends to list the field expressions of tableAccess the leaves
    // restrict.
    UtStatus addFieldExpressions(FlatResultSet* tableAccess, UtArray* list);
    // Whether a conditional index's condition is implied by this filter's
    // conjuncts; *matchScore 20 for each conjunct matched.
    bool checkForCompatibility(const FlatIndexExpr* indexExpr, U32* matchScore) const;
    // a (over a table's fields by number) is b (over a table access's
    // columns) in structure.
    static bool expExpressionsMatch(const U8* a, const U8* b);

    // A leaf's condition on one line at indent (nothing without one); an
    // AND or OR level's "And:" or "Or:" 5 deeper, and under it each of its
    // conditions and nested levels' headers 5 deeper again.
    void dump(FlatOptPlan* plan, U16 indent) const;

    bool isSimpleFilter() const { return NestedFilters.getCount() == 0; }
    bool isFilterEmpty() const;
    U32 getNumNestedFilters() const { return NestedFilters.getCount(); }
    FlatFilter* getNestedFilter(U32 n) const;
    // Takes filter (owned from then on, also when the append fails).
    UtStatus addNestedFilter(FlatFilter* filter);
    // Takes nested filter n out without destroying it.
    FlatFilter* removeNestedFilter(U32 n);
    bool getOrFlag() const { return OrFlag; }
    void setOrFlag(bool on) { OrFlag = on; }
    bool isHaving() const { return HavingFlag; }
    FlatFilterExpr* getSimpleFilter() { return &SimpleFilter; }
    FlatFilterInfo* getOptimizerInfo() { return &OptimizerInfo; }
    FlatResultSet* getResultSet() const { return ResultSet; }
    bool isJoinFilter() const { return OptimizerInfo.isJoin(); }
    bool isOuterJoinFilter() const { return OptimizerInfo.isOuterJoin(); }
    bool hasAggregate() const { return OptimizerInfo.hasAggregateReference(); }
    S16 getMaxResultSetNum() const { return OptimizerInfo.getMaxResultSetNum(); }

private:
    bool isImplied(const U8* condition, U32* matchScore) const;
    UtStatus cleaveTopLevel();
    UtStatus cleave(FlatFilter* filter, const U8* expr);
    UtStatus addCondition(FlatFilter* filter, const U8* expr);
    // Appends to parent a new filter of this one's node and query: a leaf
    // of stream (owned from then on, also on failure), or with stream null
    // a level with orFlag; *added (may be null) receives it.
    UtStatus addNewFilter(FlatFilter* parent, bool orFlag, U8* stream, FlatFilter** added);

    UtArray NestedFilters;  // owned
    FlatFilterExpr SimpleFilter;
    FlatFilterInfo OptimizerInfo;
    FlatResultSet* ResultSet = nullptr;
    bool OrFlag = false;
    bool HavingFlag = false;
};
