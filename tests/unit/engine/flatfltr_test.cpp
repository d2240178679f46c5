// Filters: conditions cleaved at AND and OR into alternating levels, IN
// lists of constants as equalities, evaluation with NULL as false,
// selectivity estimates, the nodes a condition reads.
#include "flatfltr.h"

#include "basediag.h"
#include "flatdatavalue.h"
#include "flatjoin.h"
#include "flatsel.h"
#include "namedstandin.h"
#include "uterror.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Needs at least one error in the list. In the assertions it stands in the failure message, which
// is evaluated only when the assertion fails.
UtError* firstError() { return UtErrorKeeper::getErrorList()->at(0); }

// The filter tree as words: AND(...) and OR(...) levels, leaves as their
// streams.
std::string filterText(FlatFilter* filter) {
    // A leaf without a compiled expression gives empty text, as an empty filter does.
    if (filter->isSimpleFilter()) {
        const U8* expr = filter->getSimpleFilter()->getCompiledExpr();
        return expr ? streamText(expr) : "";
    }
    // Each level names its operator and lists its conditions in their stored order, so the tests
    // compare order as well as structure.
    std::string out = filter->getOrFlag() ? "OR(" : "AND(";
    for (U32 i = 0; i < filter->getNumNestedFilters(); i++)
        out += (i ? "," : "") + filterText(filter->getNestedFilter(i));
    return out + ")";
}

class FlatFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        UtErrorKeeper::clearAll();
        Rows = new NamedStandIn(&Query, "t");
        for (const char* name : {"a", "b", "c"})
            Rows->addColumnOf(name, SQL_DOUBLE, 15, 0, INTERNAL_TYPE_F64);
        Rows->addColumnOf("name", SQL_VARCHAR, 10, 0, INTERNAL_TYPE_STRING);
        // The optimizer test expects this number back from a condition that reads the node.
        Rows->setResultSetNum(3);
        Query.setTopResultSet(Rows);
    }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    UtStatus compile(FlatFilter* filter, const char* condition) {
        return filter->compileFilter(&Table, Rows, strBytes(condition), 0);
    }
    // One row of a, b and c; NAN stands for NULL.
    void addRow(F64 a, F64 b, F64 c) {
        std::vector<StandInResult::Cell> row;
        // NaN is the only value that differs from itself, so this comparison picks out the cells
        // to store as NULL.
        for (F64 v : {a, b, c})
            row.push_back(v != v ? StandInResult::null() : StandInResult::bytesOf(v));
        row.push_back(StandInResult::text("x"));
        Rows->addRow(row);
    }
    // "1" for each row that passes, "0" for each that does not.
    std::string passes(FlatFilter* filter) {
        std::string out;
        unsigned int end = 0;
        // An ASSERT can be used only in functions that return void, so this helper has to use
        // EXPECT.
        EXPECT_EQ(Rows->execute(), UTSUCCESS);
        for (UtStatus s = Rows->getNewFirstRow(&end); s == UTSUCCESS && !end;
             s = Rows->getNextRow(&end)) {
            // Set to neither 0 nor 1. If evaluate left it alone the row would show as passing,
            // which a case expecting "0" would catch.
            U16 pass = 2;
            // The "!" appears in no expected string, so a failed evaluation cannot be mistaken for
            // a result.
            if (filter->evaluate(&pass) != UTSUCCESS)
                return out + "!";
            out += pass ? "1" : "0";
        }
        return out;
    }

    FlatParseTable Table;
    FlatResultSetGlobalInfo Query;
    NamedStandIn* Rows = nullptr;
};

// The root is an AND level even for a single condition or a lone OR. Neighbouring conditions under
// the same operator share one level, and a level of the other kind opens only where the operator
// changes. An IN list of constants joins an OR around it as separate equalities, but a list of one
// becomes an AND level of its own. A NULL or a column in the list keeps the ANY form, and NOT IN
// keeps ALL.
TEST_F(FlatFilterTest, ConditionsAreCleavedIntoAlternatingLevels) {
    const struct {
        const char* Condition;
        const char* Tree;
    } cases[] = {
        {"a = 1", "AND(=(a,1))"},
        {"a = 1 AND (b = 2 OR c = 3)", "AND(=(a,1),OR(=(b,2),=(c,3)))"},
        {"a = 1 AND b = 2 AND c = 3", "AND(=(a,1),=(b,2),=(c,3))"},
        {"a = 1 OR b = 2 OR c = 3", "AND(OR(=(a,1),=(b,2),=(c,3)))"},
        {"(a = 1 OR b = 2) AND (c = 3 OR a = 4 AND b = 5)",
         "AND(OR(=(a,1),=(b,2)),OR(=(c,3),AND(=(a,4),=(b,5))))"},
        {"NOT (a = 1 AND b = 2)", "AND(UNOT(AND(=(a,1),=(b,2))))"},
        // IN lists of constants become equalities.
        {"a = 1 AND b IN (1, 2)", "AND(=(a,1),OR(=(b,1),=(b,2)))"},
        {"a = 1 OR b IN (1, 2)", "AND(OR(=(a,1),=(b,1),=(b,2)))"},
        {"b IN (7)", "AND(=(b,7))"},
        {"a = 1 OR b IN (7)", "AND(OR(=(a,1),AND(=(b,7))))"},
        {"b IN (1, NULL)", "AND(=(b,ANY(1,NULL_CONST)))"},
        {"b IN (1, a)", "AND(=(b,ANY(1,a)))"},
        {"b NOT IN (1, 2)", "AND(!=(b,ALL(1,2)))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Condition);
        FlatFilter filter;
        ASSERT_EQ(compile(&filter, c.Condition), UTSUCCESS) << firstError()->getText();
        EXPECT_EQ(filterText(&filter), c.Tree);
        // After cleaving, the conditions live in the nested filters and the root keeps no
        // expression of its own.
        EXPECT_EQ(filter.getSimpleFilter()->getCompiledExpr(), nullptr);
        EXPECT_FALSE(filter.isFilterEmpty());
    }
}

// An unknown result counts as not passing, and NOT does not turn it into true. For "NOT (b = 2)"
// the second and third rows have a NULL b and stay out, so only the last row, with b = 5, passes.
// In "b IN (2, NULL)" that same row is unknown, because 5 might equal the NULL, and it fails too.
TEST_F(FlatFilterTest, RowsPassWhenTheConditionHoldsAndNullDoesNotHold) {
    // Passed through addRow, this becomes a NULL cell.
    constexpr F64 NUL = __builtin_nan("");
    addRow(1, 2, 0);
    addRow(1, NUL, 3);
    addRow(1, NUL, 4);
    addRow(2, 2, 3);
    addRow(1, 5, 3);
    const struct {
        const char* Condition;
        const char* Passes;
    } cases[] = {
        {"a = 1 AND (b = 2 OR c = 3)", "11001"},
        {"b = 2", "10010"},
        {"NOT (b = 2)", "00001"},
        {"b IN (2, 5)", "10011"},
        {"b IN (2, NULL)", "10010"},
        {"b IS NULL OR c = 0", "11100"},
        {"a + b > 3", "00011"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Condition);
        FlatFilter filter;
        ASSERT_EQ(compile(&filter, c.Condition), UTSUCCESS) << firstError()->getText();
        EXPECT_EQ(passes(&filter), c.Passes);
    }

    // With no condition there is nothing to fail, so all five rows pass.
    FlatFilter empty;
    EXPECT_TRUE(empty.isFilterEmpty());
    EXPECT_EQ(passes(&empty), "11111");
}

// The estimate is a divisor: 20 means one row in twenty is expected to pass. AND multiplies, so
// two equalities give 20 * 20 = 400. OR adds the shares, so two give 2/20, which is 10, and three
// give 3/20, which is 6 after the fraction is dropped. Six equalities would reach 64,000,000 and
// are held at the limit of 10,000,000.
TEST_F(FlatFilterTest, SelectivityCombinesTheConditionsEstimates) {
    const struct {
        const char* Condition;
        U32 Selectivity;
    } cases[] = {
        {"a = 1", 20},
        {"1 = 1", 1},
        {"a = 1 AND b = 2", 400},
        {"a = 1 OR b = 2", 10},
        {"a IN (1, 2, 3)", 6},
        {"a > 1", 3},
        {"a BETWEEN 1 AND 2", 5},
        {"name LIKE 'x%'", 10},
        {"a != 1", 1},
        // The running product stops at ten million.
        {"a = 1 AND b = 2 AND c = 3 AND a = 4 AND b = 5 AND c = 6", 10000000},
        // A product of many factors must not wrap round to 0, a divisor.
        {"a * a * a * a * a * a * a * a * a * a * a * a * a * a * a * a = 1", 10000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Condition);
        FlatFilter filter;
        ASSERT_EQ(compile(&filter, c.Condition), UTSUCCESS) << firstError()->getText();
        EXPECT_EQ(filter.getFilterSelectivity(), c.Selectivity);
    }

    // A divisor of 1 means that all rows are expected to pass.
    FlatFilter empty;
    EXPECT_EQ(empty.getFilterSelectivity(), 1u);
}

TEST_F(FlatFilterTest, ConditionThatIsNotLogicalIsRefused) {
    // A number, a text column and a bare NULL are each valid expressions, but none of them yields
    // a truth value.
    for (const char* condition : {"a + 1", "name", "NULL"}) {
        SCOPED_TRACE(condition);
        UtErrorKeeper::clearAll();
        FlatFilter filter;
        EXPECT_EQ(compile(&filter, condition), UTFAILURE);
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
        EXPECT_EQ(firstError()->getNumber(), 3901);
        EXPECT_EQ(firstError()->getDetail1(), U32(BASE_STATE_SYNTAX));
        // The failed compile leaves the filter empty, and an empty filter lets every row through,
        // so a caller has to check the returned status.
        EXPECT_TRUE(filter.isFilterEmpty());
    }
}

TEST_F(FlatFilterTest, EachConditionKnowsTheNodesItReads) {
    FlatFilter filter;
    // The three conditions become three nested filters in the order written: one reading a column,
    // one of constants only, and one old-style outer join.
    ASSERT_EQ(compile(&filter, "a = 1 AND 1 = 2 AND a *= b"), UTSUCCESS);
    ASSERT_EQ(filter.getNumNestedFilters(), 3u);

    FlatFilter* column = filter.getNestedFilter(0);
    ASSERT_EQ(column->getOptimizerInfo()->getNumResultSets(), 1u);
    EXPECT_EQ(column->getOptimizerInfo()->getResultSet(0), Rows);
    EXPECT_EQ(column->getMaxResultSetNum(), 3);
    EXPECT_FALSE(column->isJoinFilter());
    EXPECT_FALSE(column->isOuterJoinFilter());

    FlatFilter* constant = filter.getNestedFilter(1);
    // With no node read, the highest node number stays at the lowest 16-bit value, below the
    // number of any real node.
    EXPECT_EQ(constant->getOptimizerInfo()->getNumResultSets(), 0u);
    EXPECT_EQ(constant->getMaxResultSetNum(), -32768);

    // The operator alone marks it as an outer join, even though a and b come from the same node.
    FlatFilter* outer = filter.getNestedFilter(2);
    EXPECT_TRUE(outer->isOuterJoinFilter());
    EXPECT_FALSE(outer->hasAggregate());

    // Asked for another query's nodes, the condition names none.
    FlatResultSetGlobalInfo other;
    FlatFilterInfo info;
    // The nodes read belong to Query, so counting them for the other query finds none, and the
    // outer-join mark is not set either.
    ASSERT_EQ(filter.countTablesRecurse(&info, &other), UTSUCCESS);
    EXPECT_EQ(info.getNumResultSets(), 0u);
    EXPECT_FALSE(info.isOuterJoin());
}

// Old-style outer-join conditions of a WHERE move into the ON filter of
// the lowest join that sees both sides: t1 (1), join (2), t2 (3), join (4),
// t3 (5).
TEST_F(FlatFilterTest, OuterJoinConditionsMoveIntoTheirJoins) {
    // This test builds its own query, because it needs a tree of joins in place of the fixture's
    // single node.
    FlatResultSetGlobalInfo query;
    auto table = [&query](const char* name, const char* column, U16 number) {
        auto* rs = new NamedStandIn(&query, name);
        rs->addColumnOf(column, SQL_DOUBLE, 15, 0, INTERNAL_TYPE_F64);
        rs->setResultSetNum(number);
        return rs;
    };
    auto* lower = new FlatJoin(&query, table("t1", "x", 1), table("t2", "y", 3));
    lower->setResultSetNum(2);
    // The lower join is the left child of the upper one, so only the upper join sees t3. The
    // numbers follow the tree from left to right, with each join between its two sides.
    auto* upper = new FlatJoin(&query, lower, table("t3", "z", 5));
    upper->setResultSetNum(4);
    query.setTopResultSet(upper);

    FlatFilter where;
    // x and z meet only in the upper join, while x and y already meet in the lower one, so the two
    // outer conditions must part ways. "x = 1" joins nothing and has to stay in the WHERE.
    ASSERT_EQ(where.compileFilter(&Table, upper, strBytes("x *= z AND x = 1 AND x *= y"), 0),
              UTSUCCESS);
    ASSERT_EQ(where.pushDownOuterJoins(upper), UTSUCCESS);
    // The moved conditions are taken out of the WHERE, not copied; left there, they would be
    // applied a second time.
    EXPECT_EQ(filterText(&where), "AND(=(x,1))");
    EXPECT_TRUE(upper->isOuterJoin());
    EXPECT_EQ(filterText(upper->getOuterJoinFilter()), "AND(OUTERLEFT(x,z))");
    EXPECT_TRUE(lower->isOuterJoin());
    EXPECT_EQ(filterText(lower->getOuterJoinFilter()), "AND(OUTERLEFT(x,y))");
}

}  // namespace

// A comparison or BETWEEN of a numeric column with number constants is
// decided without the evaluator's stack; it must decide every row as the
// general evaluation of the same term does, whatever the column's cell
// type, NULLs and the bounds.
TEST(FlatFilterExprTest, ColumnAgainstNumbersAgreesWithTheEvaluator) {
    UtErrorKeeper::clearAll();
    FlatParseTable table;
    FlatResultSetGlobalInfo query;
    auto* rows = new NamedStandIn(&query, "t");
    // The first four columns carry nearly the same numbers in different cell formats, so each
    // condition can be tried on a double, an integer, a float and decimal text.
    rows->addColumnOf("d", SQL_DOUBLE, 15, 0, INTERNAL_TYPE_F64);
    rows->addColumnOf("i", SQL_INTEGER, 10, 0, INTERNAL_TYPE_S32);
    rows->addColumnOf("r", SQL_REAL, 7, 0, INTERNAL_TYPE_F32);
    // A decimal column whose cells come as text takes the cell conversion.
    rows->addColumnOf("n", SQL_DECIMAL, 8, 2, INTERNAL_TYPE_STRING);
    rows->addColumnOf("name", SQL_VARCHAR, 10, 0, INTERNAL_TYPE_STRING);
    rows->setResultSetNum(3);
    query.setTopResultSet(rows);
    using Cell = StandInResult::Cell;
    const auto row = [&](Cell d, Cell i, Cell r, Cell n, const char* name) {
        rows->addRow({d, i, r, n, StandInResult::text(name)});
    };
    const auto S = [](S32 x) { return StandInResult::bytesOf(x); };
    const auto D = [](F64 x) { return StandInResult::bytesOf(x); };
    const auto R = [](float x) { return StandInResult::bytesOf(x); };
    const auto T = [](const char* x) { return StandInResult::text(x); };
    const Cell N = StandInResult::null();
    // The rows sit on the bounds 1000 and 2000, just outside them, far below, near zero, at NULL
    // and in between. The integer column cannot hold the fractions and has whole numbers instead.
    row(D(1000), S(1000), R(1000), T("1000.00"), "ant");
    row(D(2000), S(2000), R(2000), T("2000.00"), "bee");
    row(D(999.99), S(999), R(999.99f), T("999.99"), "cat");
    row(D(2000.01), S(2001), R(2000.01f), T("2000.01"), "dog");
    row(D(-1500), S(-1500), R(-1.5f), T("-1500.00"), "eel");
    row(D(0.1), S(0), R(0.1f), T("0.10"), "fox");
    row(N, N, N, N, "");
    row(D(1500.5), S(1500), R(1500.5f), T("1500.50"), "gnu");

    // For example, "i BETWEEN 999.5 AND 2000.5" passes 1000, 2000 and 1500 but not 999 or 2001,
    // giving "11000001". A float 0.1 widened to a double is not the double 0.1, so the conditions
    // on r with 0.1 are where two ways of comparing could differ. The BETWEEN from 2000 to 1000
    // has its bounds reversed.
    const char* conditions[] = {
        "d BETWEEN 1000 AND 2000", "i BETWEEN 1000 AND 2000", "r BETWEEN 1000 AND 2000",
        "n BETWEEN 1000 AND 2000", "d BETWEEN 2000 AND 1000", "i BETWEEN 999.5 AND 2000.5",
        "d BETWEEN -1500 AND 0.1", "r BETWEEN 0.1 AND 0.1", "n BETWEEN 999.99 AND 2000.01",
        "d > 1000",  "d >= 1000", "d < 2000", "d <= 2000", "d = 1500.5", "d <> 1500.5",
        "i = 1500",  "i <> 0", "r = 0.1", "n = 1500.5", "n > -1500",
        "1000 < d", "2000 >= i", "0.1 = r", "1500.5 <> n",
        // Shapes the evaluator keeps: a NULL bound, a string, a parameter-free
        // expression, NOT.
        "d BETWEEN 1000 AND NULL", "d > NULL", "name > 'bee'", "d + 0 > 1000",
        "NOT d BETWEEN 1000 AND 2000",
    };
    for (const char* condition : conditions) {
        SCOPED_TRACE(condition);
        FlatFilter filter;
        ASSERT_EQ(filter.compileFilter(&table, rows, strBytes(condition), 0), UTSUCCESS)
            << firstError()->getText();
        // The root is an AND level even for one condition, so the loop goes down through levels
        // with a single child until it reaches the term itself.
        FlatFilter* leaf = &filter;
        while (!leaf->isSimpleFilter() && leaf->getNumNestedFilters() == 1)
            leaf = leaf->getNestedFilter(0);
        ASSERT_TRUE(leaf->isSimpleFilter());
        FlatFilterExpr* term = leaf->getSimpleFilter();
        unsigned int end = 0;
        ASSERT_EQ(rows->execute(), UTSUCCESS);
        std::string fast, general;
        for (UtStatus s = rows->getNewFirstRow(&end); s == UTSUCCESS && !end;
             s = rows->getNextRow(&end)) {
            U16 passes = 2;
            // The first evaluation gives the filter's verdict on the row, by the shorter way where
            // the term allows it.
            ASSERT_EQ(term->evaluate(&passes), UTSUCCESS);
            fast += passes ? "1" : "0";
            FlatDataValue value;
            // Called through FlatSelectExpr, the same term on the same row gives its value instead
            // of a verdict, and the lines below turn that into one.
            ASSERT_EQ(static_cast<FlatSelectExpr*>(term)->evaluate(&value), UTSUCCESS);
            // NULL counts as false, and so does a value that is not a bit.
            const bool holds = !value.isValueNull() && value.getFormat() == INTERNAL_TYPE_BIT1 &&
                               static_cast<const U8*>(value.getValueBuffer())[0] != 0;
            general += holds ? "1" : "0";
        }
        // Two empty or equally short strings would also agree, so the length proves that all eight
        // rows were compared.
        EXPECT_EQ(fast.size(), 8u);
        EXPECT_EQ(fast, general);
    }
    // Conditions with NULL bounds or cells must also leave no error behind, in either evaluation.
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}
