// Filters: conditions cleaved at AND and OR into alternating levels, IN
// lists of constants as equalities, evaluation with NULL as false,
// selectivity estimates, the nodes a condition reads.
#include "flatfltr.h"

#include "basediag.h"
#include "flatjoin.h"
#include "flatsel.h"
#include "namedstandin.h"
#include "uterror.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

UtError* firstError() { return UtErrorKeeper::getErrorList()->at(0); }

// The filter tree as words: AND(...) and OR(...) levels, leaves as their
// streams.
std::string filterText(FlatFilter* filter) {
    if (filter->isSimpleFilter()) {
        const U8* expr = filter->getSimpleFilter()->getCompiledExpr();
        return expr ? streamText(expr) : "";
    }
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
        for (F64 v : {a, b, c})
            row.push_back(v != v ? StandInResult::null() : StandInResult::bytesOf(v));
        row.push_back(StandInResult::text("x"));
        Rows->addRow(row);
    }
    // "1" for each row that passes, "0" for each that does not.
    std::string passes(FlatFilter* filter) {
        std::string out;
        unsigned int end = 0;
        EXPECT_EQ(Rows->execute(), UTSUCCESS);
        for (UtStatus s = Rows->getNewFirstRow(&end); s == UTSUCCESS && !end;
             s = Rows->getNextRow(&end)) {
            U16 pass = 2;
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
        EXPECT_EQ(filter.getSimpleFilter()->getCompiledExpr(), nullptr);
        EXPECT_FALSE(filter.isFilterEmpty());
    }
}

TEST_F(FlatFilterTest, RowsPassWhenTheConditionHoldsAndNullDoesNotHold) {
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

    FlatFilter empty;
    EXPECT_TRUE(empty.isFilterEmpty());
    EXPECT_EQ(passes(&empty), "11111");
}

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

    FlatFilter empty;
    EXPECT_EQ(empty.getFilterSelectivity(), 1u);
}

TEST_F(FlatFilterTest, ConditionThatIsNotLogicalIsRefused) {
    for (const char* condition : {"a + 1", "name", "NULL"}) {
        SCOPED_TRACE(condition);
        UtErrorKeeper::clearAll();
        FlatFilter filter;
        EXPECT_EQ(compile(&filter, condition), UTFAILURE);
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
        EXPECT_EQ(firstError()->getNumber(), 3901);
        EXPECT_EQ(firstError()->getDetail1(), U32(BASE_STATE_SYNTAX));
        EXPECT_TRUE(filter.isFilterEmpty());
    }
}

TEST_F(FlatFilterTest, EachConditionKnowsTheNodesItReads) {
    FlatFilter filter;
    ASSERT_EQ(compile(&filter, "a = 1 AND 1 = 2 AND a *= b"), UTSUCCESS);
    ASSERT_EQ(filter.getNumNestedFilters(), 3u);

    FlatFilter* column = filter.getNestedFilter(0);
    ASSERT_EQ(column->getOptimizerInfo()->getNumResultSets(), 1u);
    EXPECT_EQ(column->getOptimizerInfo()->getResultSet(0), Rows);
    EXPECT_EQ(column->getMaxResultSetNum(), 3);
    EXPECT_FALSE(column->isJoinFilter());
    EXPECT_FALSE(column->isOuterJoinFilter());

    FlatFilter* constant = filter.getNestedFilter(1);
    EXPECT_EQ(constant->getOptimizerInfo()->getNumResultSets(), 0u);
    EXPECT_EQ(constant->getMaxResultSetNum(), -32768);

    FlatFilter* outer = filter.getNestedFilter(2);
    EXPECT_TRUE(outer->isOuterJoinFilter());
    EXPECT_FALSE(outer->hasAggregate());

    // Asked for another query's nodes, the condition names none.
    FlatResultSetGlobalInfo other;
    FlatFilterInfo info;
    ASSERT_EQ(filter.countTablesRecurse(&info, &other), UTSUCCESS);
    EXPECT_EQ(info.getNumResultSets(), 0u);
    EXPECT_FALSE(info.isOuterJoin());
}

// Old-style outer-join conditions of a WHERE move into the ON filter of
// the lowest join that sees both sides: t1 (1), join (2), t2 (3), join (4),
// t3 (5).
TEST_F(FlatFilterTest, OuterJoinConditionsMoveIntoTheirJoins) {
    FlatResultSetGlobalInfo query;
    auto table = [&query](const char* name, const char* column, U16 number) {
        auto* rs = new NamedStandIn(&query, name);
        rs->addColumnOf(column, SQL_DOUBLE, 15, 0, INTERNAL_TYPE_F64);
        rs->setResultSetNum(number);
        return rs;
    };
    auto* lower = new FlatJoin(&query, table("t1", "x", 1), table("t2", "y", 3));
    lower->setResultSetNum(2);
    auto* upper = new FlatJoin(&query, lower, table("t3", "z", 5));
    upper->setResultSetNum(4);
    query.setTopResultSet(upper);

    FlatFilter where;
    ASSERT_EQ(where.compileFilter(&Table, upper, strBytes("x *= z AND x = 1 AND x *= y"), 0),
              UTSUCCESS);
    ASSERT_EQ(where.pushDownOuterJoins(upper), UTSUCCESS);
    EXPECT_EQ(filterText(&where), "AND(=(x,1))");
    EXPECT_TRUE(upper->isOuterJoin());
    EXPECT_EQ(filterText(upper->getOuterJoinFilter()), "AND(OUTERLEFT(x,z))");
    EXPECT_TRUE(lower->isOuterJoin());
    EXPECT_EQ(filterText(lower->getOuterJoinFilter()), "AND(OUTERLEFT(x,y))");
}

}  // namespace
