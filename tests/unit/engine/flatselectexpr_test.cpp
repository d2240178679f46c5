// Select expressions: names resolved against a query's tree and outward
// through enclosing queries, the short path of a plain column, parameter
// markers numbered and typed through the statement, aggregates against
// scalar MIN/MAX, copied nodes and their deduced types, coercion to a
// destination type.
#include "flatselectexpr.h"

#include "basediag.h"
#include "enginefixture.h"
#include "flatsel.h"
#include "namedstandin.h"
#include "uterror.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hands back entry 0 of the shared error list, and callers dereference it at once, so call it only
// after something is known to have failed. Entry 0 belongs to the running test because the
// fixtures clear the list before each test body.
UtError* firstError() { return UtErrorKeeper::getErrorList()->at(0); }

// A query over a table t(a DOUBLE, b INTEGER, name VARCHAR(10), d DATE)
// with one row (1.5, 2, 'pen', NULL).
struct ExprQuery {
    // Rows can be built on &Query because Query is a member and so already constructed when this
    // body runs. setTopResultSet then makes the node the tree of Query; this struct keeps only a
    // plain pointer to it and deletes nothing.
    ExprQuery() {
        Rows = new NamedStandIn(&Query, "t");
        // Tests depend on the order and sizes of these columns. b must stay second, since it is
        // read as getColumn(1) and cell(1, 1), and the precisions 15 and 10 reappear as the
        // expected precisions of plain columns.
        Rows->addColumnOf("a", SQL_DOUBLE, 15, 0, INTERNAL_TYPE_F64);
        Rows->addColumnOf("b", SQL_INTEGER, 10, 0, INTERNAL_TYPE_S32);
        Rows->addColumnOf("name", SQL_VARCHAR, 10, 0, INTERNAL_TYPE_STRING);
        Rows->addColumnOf("d", SQL_TYPE_DATE, 10, 0, INTERNAL_TYPE_F64);
        // The casts make each value as wide as its column's internal type, F64 for a and S32 for
        // b. Changing 1.5 or 2 changes the 3.5 expected of a + b.
        Rows->addRow({StandInResult::bytesOf(F64(1.5)), StandInResult::bytesOf(S32(2)),
                      StandInResult::text("pen"), StandInResult::null()});
        Query.setTopResultSet(Rows);
    }
    UtStatus compile(FlatSelectExpr* expr, const char* source) {
        return expr->compile(&Table, Rows, strBytes(source), 2);
    }
    // The asserts return only from this helper, not from the test that calls it, so a failure here
    // is reported but the test goes on. execute() has to come before the first fetch.
    void standOnFirstRow() {
        unsigned int end = 0;
        ASSERT_EQ(Rows->execute(), UTSUCCESS);
        ASSERT_EQ(Rows->getNewFirstRow(&end), UTSUCCESS);
        ASSERT_FALSE(end);
    }

    FlatParseTable Table;
    FlatResultSetGlobalInfo Query;
    NamedStandIn* Rows;
};

class FlatSelectExprTest : public ::testing::Test {
protected:
    // The error list is reached through static calls and outlives a test, while many tests expect
    // exactly one error. Clearing on both sides keeps one test's errors out of the next one's
    // count.
    void SetUp() override { UtErrorKeeper::clearAll(); }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    ExprQuery Q;
};

// The source says B and the column is b, so the lookup ignores case. The result is the node's own
// column object, not a description made from it, which the pointer comparisons check.
TEST_F(FlatSelectExprTest, PlainColumnIsItsColumnAndReadsWithoutTheEvaluator) {
    FlatSelectExpr expr;
    ASSERT_EQ(Q.compile(&expr, "B"), UTSUCCESS);
    EXPECT_EQ(expr.getResultCol(), Q.Rows->getColumn(1));
    EXPECT_EQ(expr.getSqlType(), SQL_INTEGER);
    EXPECT_EQ(expr.getPrecision(), 10u);
    EXPECT_STREQ(strChars(expr.getColumnName()), "b");
    FlatResultSet* node = nullptr;
    U16 column = 0;
    ASSERT_TRUE(expr.getSimpleColumnInfo(&node, &column));
    EXPECT_EQ(node, Q.Rows);
    EXPECT_EQ(column, 1);

    // The other route to the same expression names the node and the column number directly, with
    // no text to parse. Both have to yield equal nodes and the same column object.
    FlatSelectExpr direct;
    ASSERT_EQ(direct.compile(Q.Rows, 1), UTSUCCESS);
    EXPECT_TRUE(direct == expr);
    EXPECT_EQ(direct.getResultCol(), Q.Rows->getColumn(1));

    Q.standOnFirstRow();
    FlatDataValue value;
    ASSERT_EQ(expr.evaluate(&value), UTSUCCESS);
    // The row's own bytes: the evaluator would have copied them.
    EXPECT_EQ(value.getValueBuffer(), Q.Rows->cell(1, 1)->data());
}

// DOUBLE plus INTEGER gives DOUBLE, and since no single column stands behind the sum, both the
// result column and the column name are null. It still counts as referring to a simple column,
// because its operands are columns.
TEST_F(FlatSelectExprTest, ExpressionTakesTheCompilersTypeAndEvaluates) {
    FlatSelectExpr expr;
    ASSERT_EQ(Q.compile(&expr, "a + b"), UTSUCCESS);
    EXPECT_EQ(expr.getResultCol(), nullptr);
    EXPECT_EQ(expr.getSqlType(), SQL_DOUBLE);
    // The source compiler supplies this 8. Arithmetic whose type is deduced from copied nodes
    // reports 0 instead, as the a * 2 case of the copy test shows.
    EXPECT_EQ(expr.getPrecision(), 8u);
    EXPECT_EQ(expr.getColumnName(), nullptr);
    EXPECT_FALSE(expr.isSimpleColumn());
    EXPECT_TRUE(expr.refersSimpleColumn());
    EXPECT_FALSE(expr.refersAggregateColumn());
    EXPECT_TRUE(expr.refersResultSet(Q.Rows));
    EXPECT_FALSE(expr.refersResultSet(nullptr));

    Q.standOnFirstRow();
    FlatDataValue value;
    ASSERT_EQ(expr.evaluate(&value), UTSUCCESS);
    ASSERT_EQ(value.getFormat(), INTERNAL_TYPE_F64);
    F64 sum = 0;
    // Copying the bytes out avoids reading an F64 through a pointer that may not be aligned. 1.5 +
    // 2 is exact in binary, so the sum can be compared for equality.
    std::memcpy(&sum, value.getValueBuffer(), sizeof sum);
    EXPECT_EQ(sum, 3.5);
}

TEST_F(FlatSelectExprTest, UnknownColumnIsNotFoundWithItsName) {
    // The first two cases name a column that t does not have. In u.a the column name exists but
    // the qualifier matches no table, and the whole qualified name is reported. Expected names are
    // upper case although the sources are lower case.
    const struct {
        const char* Text;
        const char* Name;
    } cases[] = {{"a + nosuch", "NOSUCH"}, {"t.nosuch", "T.NOSUCH"}, {"u.a", "U.A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Each case expects exactly one error, so those of the previous case have to go first.
        UtErrorKeeper::clearAll();
        FlatSelectExpr expr;
        EXPECT_EQ(Q.compile(&expr, c.Text), UTFAILURE);
        EXPECT_EQ(expr.getCompiledExpr(), nullptr);
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
        EXPECT_EQ(firstError()->getNumber(), FLATMSG_COLUMN_NOT_FOUND);
        EXPECT_EQ(firstError()->getDetail1(), U32(BASE_STATE_NAME_NOT_FOUND));
        EXPECT_NE(std::string(firstError()->getText()).find(c.Name), std::string::npos)
            << firstError()->getText();
    }
}

// sub is linked to Q.Query as its parent, so a name that u cannot supply is looked for in t. sub
// is a local and is destroyed before the fixture's Q, so the parent outlives it.
TEST_F(FlatSelectExprTest, NameOfAnEnclosingQueryMakesTheSubqueryCorrelated) {
    FlatResultSetGlobalInfo sub;
    sub.initializeUsingParentQuery(&Q.Query);
    auto* inner = new NamedStandIn(&sub, "u");
    inner->addColumnOf("x", SQL_DOUBLE, 15, 0, INTERNAL_TYPE_F64);
    sub.setTopResultSet(inner);

    FlatSelectExpr own;
    // This check has to come before the correlated one. Both expressions compile into the same
    // sub, and once its flag is set nothing would show whether x = 1 had left it alone.
    ASSERT_EQ(own.compile(&Q.Table, inner, strBytes("x = 1"), 2), UTSUCCESS);
    EXPECT_FALSE(sub.isCorrelatedSubQuery());

    FlatSelectExpr outer;
    ASSERT_EQ(outer.compile(&Q.Table, inner, strBytes("x = t.a"), 2), UTSUCCESS);
    EXPECT_TRUE(sub.isCorrelatedSubQuery());
    EXPECT_FALSE(Q.Query.isCorrelatedSubQuery());
    // Operands count from 1, so 2 is the right side of the equals sign, t.a. Its field node has to
    // point at the outer query's node, and only the inner query is marked correlated.
    const U8* right = expGetOperand(outer.getCompiledExpr(), 2);
    EXPECT_EQ(getGetFieldResultSet(right), Q.Rows);
    EXPECT_FALSE(outer.refersResultSet(inner));
}

TEST_F(FlatSelectExprTest, MinAndMaxOfTwoAreScalarOfOneAggregates) {
    FlatSelectExpr scalar;
    // The number of arguments decides between scalar and aggregate. The commas inside IIF lie one
    // parenthesis deeper and must not count: MIN has two arguments here, not four.
    ASSERT_EQ(Q.compile(&scalar, "MAX(a, b) + MIN(IIF(a > 1, 1, 2), b)"), UTSUCCESS);
    EXPECT_EQ(streamText(scalar.getCompiledExpr()), "+(MAX(a,b),MIN(IIF(>(a,1),1,2),b))");

    // Compiled over a table, with no grouping node to compute it, an
    // aggregate is refused.
    FlatSelectExpr aggregate;
    EXPECT_EQ(Q.compile(&aggregate, "MAX(a) + 1"), UTFAILURE);
    ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
    EXPECT_EQ(firstError()->getNumber(), FLATMSG_AGGREGATE_NOT_ALLOWED);
    EXPECT_EQ(firstError()->getDetail1(), U32(BASE_STATE_SYNTAX));
}

TEST_F(FlatSelectExprTest, MalformedAggregatesAndSubqueriesAreSyntaxErrors) {
    // The last two cases do contain closing parentheses, but not the one needed. In the EXISTS
    // case it closes (x = 1), and in the IN case it is a character of the string ')'.
    const struct {
        const char* Text;
        U16 Number;
    } cases[] = {
        {"COUNT a", FLATMSG_OPEN_PAREN_EXPECTED},
        {"SUM(a", FLATMSG_CLOSE_PAREN_EXPECTED},
        {"EXISTS a", FLATMSG_OPEN_PAREN_EXPECTED},
        {"EXISTS (SELECT x FROM u WHERE (x = 1)", FLATMSG_CLOSE_PAREN_EXPECTED},
        {"a IN (SELECT x FROM u WHERE name = ')'", FLATMSG_CLOSE_PAREN_EXPECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        UtErrorKeeper::clearAll();
        FlatSelectExpr expr;
        EXPECT_EQ(Q.compile(&expr, c.Text), UTFAILURE);
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
        EXPECT_EQ(firstError()->getNumber(), c.Number);
        EXPECT_EQ(firstError()->getDetail1(), U32(BASE_STATE_SYNTAX));
        // Q.Query serves all the cases, so a subquery left registered by a failed compile would
        // also show up in the cases after it.
        EXPECT_EQ(Q.Query.getSubQueryCount(), 0);
    }
}

TEST_F(FlatSelectExprTest, CopiedNodeTakesTheDeducedTypeAndPrecision) {
    // Expected for SPACE(3): its length depends on the value of its argument, and the deduction
    // does not work that value out even when it is a constant.
    constexpr U32 UNKNOWN = 0xFFFFFFFF;
    // String lengths are derived from the operands: name + 'xy' gives 10 + 2 = 12, and IIF takes
    // the longer branch, max(10, 16) = 16. A NULL branch adds nothing, so IIF(a > 1, NULL, b) has
    // the type and precision of b.
    const struct {
        const char* Text;
        S16 Type;
        U32 Precision;
    } cases[] = {
        {"{1999-12-31}", SQL_TYPE_TIMESTAMP, 9},
        {"a * 2", SQL_DOUBLE, 0},
        {"'abc'", SQL_VARCHAR, 3},
        {"a > 1 AND b < 2", SQL_BIT, 0},
        {"a IN (1, 2)", SQL_BIT, 0},
        {"NULL", SQL_VARCHAR, 1},
        {"b", SQL_INTEGER, 10},
        {"name + 'xy'", SQL_VARCHAR, 12},
        {"UPPER(name)", SQL_VARCHAR, 10},
        {"SPACE(3)", SQL_VARCHAR, UNKNOWN},
        {"LEN(name)", SQL_INTEGER, 0},
        {"DTOC(d)", SQL_VARCHAR, 10},
        {"IIF(a > 1, name, 'abcdefghijklmnop')", SQL_VARCHAR, 16},
        {"IIF(a > 1, NULL, b)", SQL_INTEGER, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        FlatSelectExpr source;
        ASSERT_EQ(Q.compile(&source, c.Text), UTSUCCESS);
        FlatSelectExpr copy;
        // The compile overload below receives only nodes and their length, neither a tree nor a
        // parse table, so the query is set beforehand.
        copy.setGlobalInfo(&Q.Query);
        ASSERT_EQ(copy.compile(source.getCompiledExpr(), expGetFullLength(source.getCompiledExpr())),
                  UTSUCCESS);
        EXPECT_TRUE(copy == source);
        EXPECT_TRUE(copy.isSubExpression());
        EXPECT_EQ(copy.getSqlType(), c.Type);
        EXPECT_EQ(copy.getPrecision(), c.Precision);
    }
}

TEST_F(FlatSelectExprTest, UntypedExpressionsTakeTheirDestinationsType) {
    // Only untyped expressions give way. NULL becomes INTEGER but keeps precision 1, and 'C0ff' is
    // read as four hex digits and becomes a binary constant of two bytes. Column a already has a
    // type and stays DOUBLE even when CHAR is asked for.
    const struct {
        const char* Text;  // null: compileNull
        S16 Destination;
        S16 Type;
        U32 Precision;
        FlatOp Top;
    } cases[] = {
        {nullptr, FLAT_TYPE_ANY, SQL_VARCHAR, 1, FlatOp::NULL_CONST},
        {"NULL", SQL_INTEGER, SQL_INTEGER, 1, FlatOp::NULL_CONST},
        {"'abc'", SQL_CHAR, SQL_VARCHAR, 3, FlatOp::CHR_CONST},
        {"'abc'", FLAT_TYPE_ANY, SQL_VARCHAR, 3, FlatOp::CHR_CONST},
        {"'C0ff'", SQL_VARBINARY, SQL_VARBINARY, 2, FlatOp::BIN_CONST},
        {"a", SQL_CHAR, SQL_DOUBLE, 15, FlatOp::GET_FIELD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text ? c.Text : "compileNull");
        FlatSelectExpr expr;
        ASSERT_EQ(c.Text ? Q.compile(&expr, c.Text) : expr.compileNull(), UTSUCCESS);
        ASSERT_EQ(expr.coerceDataType(c.Destination), UTSUCCESS);
        EXPECT_EQ(expr.getSqlType(), c.Type);
        EXPECT_EQ(expr.getPrecision(), c.Precision);
        EXPECT_EQ(expGetOperator(expr.getCompiledExpr()), c.Top);
    }

    FlatSelectExpr longText;
    // A plain column coerced to a long type no longer counts as just that column but as a
    // subexpression.
    ASSERT_EQ(Q.compile(&longText, "name"), UTSUCCESS);
    ASSERT_EQ(longText.coerceDataType(SQL_LONGVARCHAR), UTSUCCESS);
    EXPECT_TRUE(longText.isSubExpression());

    FlatSelectExpr notHex;
    // The same conversion that accepts 'C0ff' has to refuse text that is not hex digits.
    ASSERT_EQ(Q.compile(&notHex, "'xyz'"), UTSUCCESS);
    EXPECT_EQ(notHex.coerceDataType(SQL_BINARY), UTFAILURE);
    EXPECT_EQ(firstError()->getNumber(), FLATMSG_TYPE_MISMATCH);
}

// Parameter markers keep their types in the statement, sized by prepare.
class FlatSelectExprParamTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The hook has to be in place before prepare() runs. The prepared text has four markers,
        // enough for the numbers 0 to 2 used below, and clearing the errors last drops whatever
        // the preparation reported.
        statement()->StandIn = [](FlatResultSetGlobalInfo* q) { return new StandInResult(q); };
        ASSERT_EQ(prepare("SELECT ?, ?, ?, ?"), SQL_SUCCESS);
        Q.Query.setStatement(statement());
        UtErrorKeeper::clearAll();
    }
    void TearDown() override {
        UtErrorKeeper::clearAll();
        EngineTest::TearDown();
    }

    ExprQuery Q;
};

TEST_F(FlatSelectExprParamTest, MarkersAreNumberedAcrossExpressionsAndTypedByTheirNeighbours) {
    FlatSelectExpr condition;
    // Each marker takes the type of the operand across its comparison, on either side: ?0 faces a
    // and becomes DOUBLE, ?1 stands left of b and becomes INTEGER.
    ASSERT_EQ(Q.compile(&condition, "a = ? AND ? < b"), UTSUCCESS);
    EXPECT_EQ(streamText(condition.getCompiledExpr()), "AND(=(a,?0),<(?1,b))");
    EXPECT_EQ(statement()->getCompiledSqlType(0), SQL_DOUBLE);
    EXPECT_EQ(statement()->getCompiledSqlType(1), SQL_INTEGER);

    FlatSelectExpr plain;
    // Numbering continues at 2 because the counter belongs to the query, not to the expression. A
    // lone marker has no neighbour, so its type in the statement stays 0 until coerceDataType
    // writes one there.
    ASSERT_EQ(Q.compile(&plain, "?"), UTSUCCESS);
    EXPECT_TRUE(plain.isSimpleParameter());
    EXPECT_EQ(plain.getSqlType(), FLAT_TYPE_PARAMETER);
    EXPECT_EQ(getParamNo(plain.getCompiledExpr()), 2);
    EXPECT_EQ(statement()->getCompiledSqlType(2), 0);
    ASSERT_EQ(plain.coerceDataType(SQL_INTEGER), UTSUCCESS);
    EXPECT_EQ(statement()->getCompiledSqlType(2), SQL_INTEGER);
    EXPECT_EQ(Q.Query.getNextParamNumber(), 3);

    // FLAT_TYPE_ANY names no type a marker could take, so the call fails, even though this marker
    // was made INTEGER just before.
    EXPECT_EQ(plain.coerceDataType(FLAT_TYPE_ANY), UTFAILURE);
    EXPECT_EQ(firstError()->getNumber(), 4001);
    EXPECT_EQ(firstError()->getDetail1(), U32(BASE_STATE_SYNTAX));
}

// Typing works by looking at the other operand, and here each side is a marker with nothing to
// offer.
TEST_F(FlatSelectExprParamTest, MarkerComparedWithAMarkerHasNoType) {
    FlatSelectExpr expr;
    EXPECT_EQ(Q.compile(&expr, "? = ?"), UTFAILURE);
    ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
    EXPECT_EQ(firstError()->getNumber(), FLATMSG_PARAMETER_TYPE_UNKNOWN);
    EXPECT_EQ(firstError()->getDetail1(), U32(BASE_STATE_NAME_NOT_FOUND));
}

}  // namespace
