// The SELECT compiler over the memory driver: the tree a FROM list builds,
// result-set numbers, the select list with * and aliases, WHERE and
// subqueries (parameter numbering, correlation), the projection the
// optimizer removes, numbered rows, and every syntax error with the word
// it quotes, each failure leaving the query without a tree.
#include "flatsel.h"

#include "baseenv.h"
#include "basediag.h"
#include "flatdatavalue.h"
#include "flatgroupby.h"
#include "flatjoin.h"
#include "flatobjs.h"
#include "flatptab.h"
#include "flatstmt.h"
#include "flattacc.h"
#include "memconnectiontest.h"
#include "memdriver.h"
#include "uterror.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Building a std::string from a null pointer is undefined, so null gets a visible text of its own.
// Names of computed columns may be null.
std::string str(const U8* text) { return text ? reinterpret_cast<const char*>(text) : "(null)"; }

// A value's bytes need not be aligned (a grouped value lies in a row of
// keys).
template <typename T>
T read(const FlatDataValue& value) {
    T number;
    std::memcpy(&number, value.getValueBuffer(), sizeof number);
    return number;
}

// T1(A, X) = (1, 10), (2, 20); T2(X, B) = (10, 5), (30, 6); T3(X, C) =
// (10, 7). The names are upper case: a qualifier in an expression comes
// upper-cased, and the table file's name is compared as written.
class FlatSelectParseTest : public MemConnectionTest {
protected:
    // A fatal assert in the base SetUp returns only from that function, so it has to be checked
    // here before Connection is used. The query built at the end serves tests that call
    // Query->parse themselves; the parse() helper replaces it.
    void SetUp() override {
        MemConnectionTest::SetUp();
        if (HasFatalFailure())
            return;
        Stmt = new FlatStatement(Connection);
        table("T1", {"A", "X"}, {{1, 10}, {2, 20}});
        table("T2", {"X", "B"}, {{10, 5}, {30, 6}});
        table("T3", {"X", "C"}, {{10, 7}});
        Query = std::make_unique<FlatResultSetGlobalInfo>();
        Query->setParseTable(&Table);
        Query->setStatement(Stmt);
    }
    // The order runs against that of creation: the query holds a pointer to Stmt, and Stmt was
    // built on Connection, which belongs to the base class.
    void TearDown() override {
        Query.reset();
        delete Stmt;
        MemConnectionTest::TearDown();
    }
    // Creates a table in the memory driver with INTEGER columns of precision 10, then adds the
    // rows under the path that createTable returned. Each row has to list its values in the order
    // of the fields.
    void table(const char* name, std::vector<const char*> fields,
               std::vector<std::vector<S32>> rows) {
        std::vector<MemFieldDef> defs;
        for (const char* field : fields)
            defs.push_back({field, SQL_INTEGER, 10});
        const std::string path = MemRegistry::createTable(Directory.Path, name, defs);
        for (const auto& row : rows) {
            std::vector<MemValue> values;
            for (S32 v : row)
                values.push_back(MemValue::integer(v));
            MemRegistry::addRow(path, values);
        }
    }
    // Builds a new query object for each statement, since one object compiles one statement only.
    // The old object is destroyed here, so node, column and subquery pointers taken from Query
    // before a call must not be used after it.
    UtStatus parse(const char* sql, U32 options = 0) {
        UtErrorKeeper::clearAll();
        Query = std::make_unique<FlatResultSetGlobalInfo>();
        Query->setParseTable(&Table);
        Query->setTempFile(Connection->getRowHandleFile());
        Query->setStatement(Stmt);
        return Query->parse(strBytes(sql), options);
    }
    // Entry 0 may be null when nothing has failed, so it is checked first. That lets assertions
    // stream this text whether or not an error exists.
    std::string firstErrorText() const {
        const UtError* error = UtErrorKeeper::getErrorList()->at(0);
        return error ? error->getText() : "";
    }
    // Every row, each column's integer value or "N" for NULL, joined by
    // "," and rows by ";".
    std::string rows() {
        // Executes the query anew on each call, so calling it twice also tests a second execution.
        std::string out;
        EXPECT_EQ(Query->execute(), UTSUCCESS) << firstErrorText();
        for (;;) {
            unsigned int end = 0;
            EXPECT_EQ(Query->getNextRow(&end), UTSUCCESS) << firstErrorText();
            if (end)
                return out;
            if (!out.empty())
                out += ";";
            for (U16 i = 0; i < Query->getNumColumns(); ++i) {
                FlatDataValue value;
                EXPECT_EQ(Query->getData(i, &value), UTSUCCESS);
                if (i)
                    out += ",";
                // Null is tested before the format, since there is no number to read. A value that
                // is not S32 is taken to be F64 and cut to a whole number: 11.0 prints as 11, but
                // 3.5 would print as 3, so expected rows should hold whole numbers only.
                if (value.isValueNull())
                    out += "N";
                else if (value.getFormat() == INTERNAL_TYPE_S32)
                    out += std::to_string(read<S32>(value));
                else
                    out += std::to_string(S32(read<F64>(value)));
            }
        }
    }
    // The alias wins when there is one, otherwise the name of the underlying column is used. It
    // reads only column descriptions, so the query need not have been executed.
    std::string columnNames() const {
        std::string out;
        for (U16 i = 0; i < Query->getNumColumns(); ++i) {
            const FlatResultSetColumn* column = Query->getColumn(i);
            const U8* alias = column->getAlias();
            if (i)
                out += ",";
            out += str(alias && *alias ? alias : column->getColumnName());
        }
        return out;
    }

    FlatStatement* Stmt = nullptr;
    // Shared by all the queries of a test. It is declared before Query and so destroyed after it,
    // which matters because the query keeps a pointer to it.
    FlatParseTable Table;
    std::unique_ptr<FlatResultSetGlobalInfo> Query;
};

TEST_F(FlatSelectParseTest, FromListIsJoinedLeftDeepWithTheOnConditionOnItsJoin) {
    ASSERT_EQ(parse("SELECT a FROM T1, T2 LEFT JOIN T3 ON T2.x = T3.x"), UTSUCCESS)
        << firstErrorText();
    // Expected shape: projection over (T1 join T2) left join T3. The casts to FlatJoin are
    // unchecked, so each join's type is asserted before its children are read.
    FlatResultSet* root = Query->getTopResultSet();
    ASSERT_EQ(root->getResultSetType(), FLAT_PROJECTION);
    auto* upper = static_cast<FlatJoin*>(static_cast<FlatOneChildResultSet*>(root)->getChild());
    ASSERT_EQ(upper->getResultSetType(), FLAT_JOIN);
    auto* lower = static_cast<FlatJoin*>(upper->getLeftChild());
    ASSERT_EQ(lower->getResultSetType(), FLAT_JOIN);
    // The comma makes a plain join without a condition, while LEFT JOIN makes the upper one outer.
    // Only the upper join may null-extend rows.
    EXPECT_TRUE(upper->isOuterJoin());
    EXPECT_FALSE(lower->isOuterJoin());
    EXPECT_TRUE(lower->getOuterJoinFilter()->isFilterEmpty());
    auto* t1 = static_cast<FlatTableAccess*>(lower->getLeftChild());
    auto* t2 = static_cast<FlatTableAccess*>(lower->getRightChild());
    auto* t3 = static_cast<FlatTableAccess*>(upper->getRightChild());
    // The ON condition belongs to the upper join; it reads the join's right
    // table, so the optimizer has moved it down onto T3 and nowhere else.
    EXPECT_FALSE(t3->getFilter()->isFilterEmpty());
    EXPECT_TRUE(t1->getFilter()->isFilterEmpty());
    EXPECT_TRUE(t2->getFilter()->isFilterEmpty());
    // Numbers in creation order, each join before its right table.
    EXPECT_EQ(t1->getResultSetNum(), 1);
    EXPECT_EQ(lower->getResultSetNum(), 2);
    EXPECT_EQ(t2->getResultSetNum(), 3);
    EXPECT_EQ(upper->getResultSetNum(), 4);
    EXPECT_EQ(t3->getResultSetNum(), 5);
    // 6 went to the grouping node, removed again for want of aggregates.
    EXPECT_EQ(root->getResultSetNum(), 7);
    // T1 x T2 = 4 pairs; only T2.x = 10 finds a T3 row, the others are
    // null-extended.
    EXPECT_EQ(rows(), "1;1;2;2");
}

TEST_F(FlatSelectParseTest, NestedOnConditionsPopTheMostRecentJoin) {
    // The first ON belongs to the join opened last, the one with T3, and the second ON to the join
    // with T2. A = 1 has X = 10, which finds (10, 5) in T2 and (10, 7) in T3. A = 2 has X = 20,
    // which finds nothing, so both right columns are null.
    ASSERT_EQ(parse("SELECT T1.a, T2.b, T3.c FROM T1 LEFT JOIN T2 LEFT OUTER JOIN T3 "
                    "ON T2.x = T3.x ON T1.x = T2.x"),
              UTSUCCESS)
        << firstErrorText();
    EXPECT_EQ(rows(), "1,5,7;2,N,N");
}

TEST_F(FlatSelectParseTest, StarListsEachTableInFromOrderAndQualifiedStarOneTable) {
    // X appears twice because the star copies each table's columns without merging equal names. In
    // the rows the right table varies fastest: each T1 row is paired with both T2 rows before the
    // next T1 row.
    ASSERT_EQ(parse("SELECT * FROM T1, T2"), UTSUCCESS) << firstErrorText();
    EXPECT_EQ(columnNames(), "A,X,X,B");
    EXPECT_EQ(rows(), "1,10,10,5;1,10,30,6;2,20,10,5;2,20,30,6");
    // T2.* must bring in only T2's columns, placed where it stands in the list, and T1 is reached
    // through its alias q. The condition keeps the second T1 row, which pairs with both rows of
    // T2.
    ASSERT_EQ(parse("SELECT T2.*, q.a FROM T1 q, T2 WHERE q.a = 2"), UTSUCCESS)
        << firstErrorText();
    EXPECT_EQ(columnNames(), "X,B,A");
    EXPECT_EQ(rows(), "10,5,2;30,6,2");
}

TEST_F(FlatSelectParseTest, AliasesWithAndWithoutAsAndNoneForExpressions) {
    // In the first case x is also a column of T1, yet after a complete expression it is an alias.
    // Aliases keep their case, and quotes allow a space and are removed.
    const struct {
        const char* Sql;
        const char* Alias;  // "" for none
    } cases[] = {
        {"SELECT a x FROM T1", "x"},
        {"SELECT a AS Total FROM T1", "Total"},
        {"SELECT a + x AS s FROM T1", "s"},
        {"SELECT a \"my col\" FROM T1", "my col"},
        {"SELECT a + x FROM T1", ""},
        {"SELECT LEN('ab') FROM T1", ""},
        {"SELECT T1.a FROM T1", ""},
        {"SELECT a FROM T1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(parse(c.Sql), UTSUCCESS) << firstErrorText();
        ASSERT_EQ(Query->getNumColumns(), 1);
        const U8* alias = Query->getColumn(0)->getAlias();
        EXPECT_EQ(alias ? str(alias) : "", c.Alias);
    }
    // An alias followed by a comma must not swallow the next list entry. The sums are 1 + 10 and 2
    // + 20.
    ASSERT_EQ(parse("SELECT a + x s, a FROM T1"), UTSUCCESS) << firstErrorText();
    EXPECT_EQ(rows(), "11,1;22,2");
}

// SELECT * over one table yields exactly the columns the table node already delivers, so that node
// becomes the top. Choosing one of two columns under a new name, or computing a value, still needs
// the projection.
TEST_F(FlatSelectParseTest, ProjectionThatOnlyRepeatsColumnsIsRemoved) {
    ASSERT_EQ(parse("SELECT * FROM T1"), UTSUCCESS) << firstErrorText();
    EXPECT_EQ(Query->getTopResultSet()->getResultSetType(), FLAT_TABLEACCESS);
    ASSERT_EQ(parse("SELECT a AS z FROM T1"), UTSUCCESS) << firstErrorText();
    EXPECT_EQ(Query->getTopResultSet()->getResultSetType(), FLAT_PROJECTION);
    ASSERT_EQ(parse("SELECT a + 1 FROM T1"), UTSUCCESS) << firstErrorText();
    EXPECT_EQ(Query->getTopResultSet()->getResultSetType(), FLAT_PROJECTION);
}

// The grouping node stays only where it has work, in the mode its select
// list asks for; a HAVING condition without an aggregate moves onto the
// table and is tested on the rows before they are grouped.
TEST_F(FlatSelectParseTest, GroupingNodeTakesTheModeOfItsSelectList) {
    // Walks down from the top and answers null on reaching the table. The cast takes each node in
    // between to have one child, so use it only for queries over a single table. It looks at Query
    // when called, so it sees the latest parse.
    auto groupingNode = [this]() -> FlatGroupBy* {
        FlatResultSet* node = Query->getTopResultSet();
        while (node->getResultSetType() != FLAT_GROUPBY) {
            if (node->getResultSetType() == FLAT_TABLEACCESS)
                return nullptr;
            node = static_cast<FlatOneChildResultSet*>(node)->getChild();
        }
        return static_cast<FlatGroupBy*>(node);
    };
    // Without GROUP BY the mode depends on the select list: aggregates alone give one row, while a
    // bare column beside an aggregate gives many. An aggregate inside a larger expression, MAX(A)
    // + 1, counts as well.
    const struct {
        const char* Sql;
        int Type;  // -1: no grouping node
    } cases[] = {
        {"SELECT A FROM T1", -1},
        {"SELECT COUNT(*) FROM T1", GB_ONE_ROW},
        {"SELECT A, COUNT(*) FROM T1", GB_MANY_ROWS},
        {"SELECT MAX(A) + 1 FROM T1", GB_ONE_ROW},
        {"SELECT A FROM T1 GROUP BY A", GB_TRADITIONAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(parse(c.Sql), UTSUCCESS) << firstErrorText();
        FlatGroupBy* groupBy = groupingNode();
        // The mode is compared as an int because -1, standing for no grouping node, is not one of
        // the modes.
        EXPECT_EQ(groupBy ? int(groupBy->getType()) : -1, c.Type);
    }
    // HAVING is split at its AND. COUNT(*) > 0 needs the groups and stays as the single nested
    // filter, while A > 1 moves to the table. The row with A = 1 is dropped there, leaving one
    // group with A = 2 and a count of 1.
    ASSERT_EQ(parse("SELECT A FROM T1 GROUP BY A HAVING A > 1 AND COUNT(*) > 0"), UTSUCCESS)
        << firstErrorText();
    FlatGroupBy* groupBy = groupingNode();
    ASSERT_NE(groupBy, nullptr);
    EXPECT_EQ(groupBy->getHavingFilter()->getNumNestedFilters(), 1u);
    EXPECT_FALSE(static_cast<FlatTableAccess*>(groupBy->getChild())->getFilter()->isFilterEmpty());
    EXPECT_EQ(rows(), "2");

    // A subquery's ORDER BY orders nothing anyone sees: it goes.
    ASSERT_EQ(parse("SELECT A FROM T1 WHERE X IN (SELECT X FROM T2 ORDER BY B DESC)"), UTSUCCESS)
        << firstErrorText();
    // Dropping the sort must not change the answer: T2 offers X values 10 and 30, and only the T1
    // row with X = 10, A = 1 matches.
    EXPECT_NE(Query->getSubQueryAt(0)->getTopResultSet()->getResultSetType(), FLAT_ORDERBY);
    EXPECT_EQ(rows(), "1");
}

// An ORDER BY that names only the columns a DISTINCT or GROUP BY below it
// keeps is done by that node's own sort; any other stays a sort of its own.
// An ORDER BY node anywhere along the chain of one-child nodes from the top
// (push-down may have moved it under the select list).
bool hasOrderByNode(const FlatResultSet* node) {
    // A null start gives false, since the loop body never runs.
    for (; node; node = static_cast<const FlatOneChildResultSet*>(node)->getChild()) {
        if (node->getResultSetType() == FLAT_ORDERBY)
            return true;
        // The loop steps to the child with an unchecked cast, so a node that is not of the
        // one-child kind, such as a join or a table, has to end the walk here.
        if (!dynamic_cast<const FlatOneChildResultSet*>(node))
            return false;
    }
    return false;
}

TEST_F(FlatSelectParseTest, OrderByOfGroupedOrDistinctColumnsIsFoldedIntoTheirSort) {
    // Numbers in ORDER BY stand for select list positions, so 2 DESC, 1 means X downward, then A.
    // The last three cases keep their own sort: MAX(X) is no grouping column, X is not in the
    // DISTINCT list, and position 1 of the last one is the expression A + 1.
    const struct {
        const char* Sql;
        bool Folded;
        const char* Rows;
    } cases[] = {
        {"SELECT A FROM T1 GROUP BY A ORDER BY A DESC", true, "2;1"},
        {"SELECT A, X FROM T1 GROUP BY A, X ORDER BY 2 DESC, 1", true, "2,20;1,10"},
        {"SELECT DISTINCT X FROM T1 ORDER BY 1 DESC", true, "20;10"},
        {"SELECT DISTINCT A, X FROM T1 ORDER BY X DESC, A", true, "2,20;1,10"},
        {"SELECT A FROM T1 GROUP BY A ORDER BY MAX(X) DESC", false, "2;1"},
        {"SELECT DISTINCT A FROM T1 ORDER BY X DESC", false, "2;1"},
        {"SELECT A + 1 FROM T1 GROUP BY A ORDER BY 1 DESC", false, "3;2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(parse(c.Sql), UTSUCCESS) << firstErrorText();
        // The tree and the rows are checked together. A missing ORDER BY node alone would not show
        // that the grouping or DISTINCT sort took over the requested direction.
        EXPECT_EQ(!hasOrderByNode(Query->getTopResultSet()), c.Folded);
        EXPECT_EQ(rows(), c.Rows);
    }
}

TEST_F(FlatSelectParseTest, NumberedRowsAndForUpdateOfPutARandomFetchOnTop) {
    // Only the T1 row with X = 20 passes, so the result has one numbered row. rows() runs first
    // because it executes the query that getRandomRow then reads from.
    ASSERT_EQ(parse("SELECT a FROM T1 WHERE x > 15", FLAT_PARSE_NUMBERED_ROWS), UTSUCCESS)
        << firstErrorText();
    EXPECT_EQ(Query->getTopResultSet()->getResultSetType(), FLAT_RANDOMFETCH);
    EXPECT_EQ(rows(), "2");
    // Starting from 9, a value neither call is expected to report, shows that the status was
    // really written. Row numbers begin at 1. Asking for row 2 of one row still succeeds as a
    // call, and the status 3 tells that no row was found.
    U16 status = 9;
    ASSERT_EQ(Query->getRandomRow(1, &status), UTSUCCESS);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Query->getRandomRow(2, &status), UTSUCCESS);
    EXPECT_EQ(status, 3);

    // No option bit is passed here; the clause alone brings in the random fetch node. Its columns
    // may be written with or without their table.
    ASSERT_EQ(parse("SELECT a, x FROM T1 FOR UPDATE OF T1.a, x"), UTSUCCESS) << firstErrorText();
    EXPECT_TRUE(Query->isForUpdateOf());
    EXPECT_EQ(Query->getTopResultSet()->getResultSetType(), FLAT_RANDOMFETCH);
}

TEST_F(FlatSelectParseTest, SubqueriesNumberMarkersOnAndCorrelatedOnesRunPerRow) {
    // Markers are numbered in text order across the subquery: 0 before it, 1 inside it, 2 after
    // it. The outer query must therefore resume from the subquery's count. This statement is only
    // compiled, not executed.
    ASSERT_EQ(parse("SELECT a FROM T1 WHERE a = ? OR EXISTS (SELECT x FROM T2 WHERE x = ?) "
                    "OR x = ?"),
              UTSUCCESS)
        << firstErrorText();
    EXPECT_EQ(Query->getNextParamNumber(), 3);
    ASSERT_EQ(Query->getSubQueryCount(), 1);
    EXPECT_FALSE(Query->getSubQueryAt(0)->isCorrelatedSubQuery());

    // T1.x is not found in the subquery's FROM list and resolves to the outer query, which makes
    // the subquery correlated. It must run for each T1 row: X = 10 finds a T2 row, X = 20 does
    // not.
    ASSERT_EQ(parse("SELECT a FROM T1 WHERE EXISTS (SELECT * FROM T2 WHERE T2.x = T1.x)"),
              UTSUCCESS)
        << firstErrorText();
    ASSERT_EQ(Query->getSubQueryCount(), 1);
    EXPECT_TRUE(Query->getSubQueryAt(0)->isCorrelatedSubQuery());
    EXPECT_EQ(rows(), "1");
    EXPECT_EQ(rows(), "1") << "a second execution runs the subquery again";

    ASSERT_EQ(parse("SELECT a FROM T1 WHERE x IN (SELECT x FROM T2)"), UTSUCCESS)
        << firstErrorText();
    EXPECT_EQ(rows(), "1");
}

TEST_F(FlatSelectParseTest, SyntaxErrorsQuoteTheWordAndLeaveNothingBehind) {
    // Options matter only for clauses that would otherwise be accepted: the FLAT_PARSE_NO_ bits
    // turn a valid GROUP BY, UNION, ORDER BY or FOR UPDATE OF into an error. The unknown qualifier
    // q is quoted in upper case and is the one case with the name-not-found state. For columns
    // whose types do not match in a UNION, the position, 2, is quoted.
    const struct {
        const char* Sql;
        U32 Options;
        U16 Number;
        const char* Word;  // in the message
        U16 State;
    } cases[] = {
        {"UPDATE T1", 0, 3800, "UPDATE", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 WHERE a = 1 WHERE a = 2", 0, 3804, "WHERE", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 FOR UPDATE OF", 0, 3858, "FOR", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 GROUP BY a", FLAT_PARSE_NO_GROUP_BY, 3859, "GROUP", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 UNION SELECT x FROM T2", FLAT_PARSE_NO_UNION, 3859, "UNION",
         BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 WHERE CURRENT OF c1", 0, 3862, "CURRENT", BASE_STATE_SYNTAX},
        {"SELECT a FROM", 0, 3909, "", BASE_STATE_SYNTAX},
        {"SELECT a", 0, 3900, "", BASE_STATE_SYNTAX},
        {"SELECT FROM T1", 0, 3900, "FROM", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 LEFT T2", 0, 3900, "LEFT", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 LEFT JOIN T2", 0, 3900, "", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 ON a = 1", 0, 3900, "ON", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 q RIGHT JOIN T2 ON q.x = T2.x", 0, 3900, "RIGHT", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 ORDER a", 0, 3900, "ORDER", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 q Bogus", 0, 3902, "Bogus", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 WHERE /* nothing */", 0, 3905, "WHERE", BASE_STATE_SYNTAX},
        {"(SELECT a FROM T1", 0, 3922, "", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 HAVING a > 1", 0, 3975, "HAVING", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 ORDER BY a UNION SELECT x FROM T2", 0, 3981, "ORDER",
         BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 FOR UPDATE OF a UNION SELECT x FROM T2", 0, 3983, "FOR",
         BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 WHERE a IN (SELECT x, b FROM T2)", 0, 3995, "x", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 ORDER BY a", FLAT_PARSE_NO_ORDER_BY, 3997, "ORDER", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 FOR UPDATE OF a", FLAT_PARSE_NO_FOR_UPDATE_OF, 3997, "FOR",
         BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 FOR UPDATE OF nosuch", 0, 3997, "nosuch", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 FOR UPDATE OF a b", 0, 3900, "b", BASE_STATE_SYNTAX},
        {"SELECT q.* FROM T1", 0, 3903, "Q", BASE_STATE_NAME_NOT_FOUND},
        {"SELECT a FROM T1 WHERE a = 1 ; x", 0, 3803, "x", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 UNION SELECT x, b FROM T2", 0, 3979, "", BASE_STATE_SYNTAX},
        {"SELECT a, x FROM T1 UNION ALL SELECT x, CTOD('01/01/01') FROM T2", 0, 3980, "2",
         BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 ORDER BY 2", 0, 3928, "2", BASE_STATE_SYNTAX},
        {"SELECT a FROM T1 GROUP BY a HAVING x > 1 AND COUNT(*) + x > 1", 0, 3971, "",
         BASE_STATE_SYNTAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(parse(c.Sql, c.Options), UTFAILURE);
        const UtErrorList* errors = UtErrorKeeper::getErrorList();
        // Exactly one error is allowed: the first problem has to stop the compile without
        // follow-up errors from the callers. The helper clears the list before each parse, so the
        // count belongs to this statement.
        ASSERT_EQ(errors->getCount(), 1u) << firstErrorText();
        EXPECT_EQ(errors->at(0)->getNumber(), c.Number) << firstErrorText();
        EXPECT_EQ(errors->at(0)->getDetail1(), c.State);
        EXPECT_NE(firstErrorText().find(c.Word), std::string::npos) << firstErrorText();
        // Both are checked because a statement can fail after its subqueries or part of its tree
        // were built, as in the UNION and IN cases.
        EXPECT_EQ(Query->getTopResultSet(), nullptr);
        EXPECT_EQ(Query->getSubQueryCount(), 0);
    }
}

TEST_F(FlatSelectParseTest, ClauseWordsInsideParenthesesAndStringFunctionsDoNotEndAClause) {
    // The inner WHERE and the first closing parenthesis belong to the subquery, so the AND after
    // it continues the outer condition. b < 6 keeps only the T2 row with X = 10, which selects A =
    // 1.
    ASSERT_EQ(parse("SELECT a FROM T1 WHERE x IN (SELECT x FROM T2 WHERE b < 6) AND a >= 1"),
              UTSUCCESS)
        << firstErrorText();
    EXPECT_EQ(rows(), "1");
    // LEFT starts a join in one place and is the string function in the other, so the ON condition
    // must not end at LEFT('1', 1). Row 1 finds its T2 row, and row 2 has none but is kept by the
    // outer join.
    ASSERT_EQ(parse("SELECT a FROM T1 LEFT JOIN T2 ON LEFT('1', 1) = '1' AND T1.x = T2.x"),
              UTSUCCESS)
        << firstErrorText();
    EXPECT_EQ(rows(), "1;2");
    // Parentheses around the whole statement and a closing semicolon are accepted.
    ASSERT_EQ(parse("(SELECT a FROM T1 WHERE a = 2);"), UTSUCCESS) << firstErrorText();
    EXPECT_EQ(rows(), "2");
}


// Every prefix of a few statements that use each clause and a subquery:
// each either compiles or fails with one diagnostic and leaves nothing
// behind, and the same query object then compiles the whole text.
TEST_F(FlatSelectParseTest, EveryPrefixFailsCleanlyAndTheQueryCompilesAfterwards) {
    // The texts are chosen so that cuts fall inside quoted names, strings with a doubled quote,
    // both kinds of comment, a date constant and nested parentheses. The outer parenthesis of the
    // first one keeps even complete-looking clauses unfinished until it is closed.
    const char* const statements[] = {
        "(SELECT q.a AS \"c 1\", b + 1 s FROM T1 q, T2 LEFT OUTER JOIN T3 ON LEFT('ab', 1) = 'a' "
        "AND T2.x = T3.x WHERE q.a IN (SELECT x FROM T2 WHERE b < ?) AND YEAR({12/31/1999}) > q.x "
        "FOR UPDATE OF q.a, b);",
        "SELECT * FROM T1 WHERE EXISTS (SELECT T2.* FROM T2 WHERE T2.x = T1.x /* c */) "
        "AND LEN('it''s') > a -- end\n",
    };
    for (const char* full : statements) {
        const std::string text = full;
        // Stops one character short of the whole text, which is compiled separately after the
        // loop.
        for (size_t length = 0; length < text.size(); ++length) {
            const std::string prefix = text.substr(0, length);
            SCOPED_TRACE(prefix);
            // Query->parse is called directly here, without the helper that clears the list, so
            // the count of one below depends on this line.
            UtErrorKeeper::clearAll();
            // Some prefixes are statements in their own right, SELECT * FROM T1 in the second text
            // for example. The query object is then used up, and the helper is called just to
            // replace it; its result does not matter.
            if (Query->parse(strBytes(prefix.c_str()), 0) == UTSUCCESS) {
                // A query object compiles one statement.
                parse("");
                continue;
            }
            const UtErrorList* errors = UtErrorKeeper::getErrorList();
            ASSERT_EQ(errors->getCount(), 1u) << firstErrorText();
            // After a failure the same object goes on to the next prefix, so the tree, the
            // subqueries, the cursor name and the update flag must all be back in their initial
            // state. Anything left would leak into that next compile.
            EXPECT_EQ(Query->getTopResultSet(), nullptr);
            EXPECT_EQ(Query->getSubQueryCount(), 0);
            EXPECT_EQ(Query->getCofCName(), nullptr);
            EXPECT_FALSE(Query->isForUpdateOf());
        }
        UtErrorKeeper::clearAll();
        // This object may already have been through failed compiles, which must not keep it from
        // accepting the full text.
        ASSERT_EQ(Query->parse(strBytes(full), 0), UTSUCCESS) << firstErrorText();
        // The object now holds a compiled statement, so the helper is used once more to put a new
        // one in place for the next text.
        parse("");
    }
}

// WHERE CURRENT OF keeps the cursor name as written, quotes removed; a
// name no statement has fails at the first fetch, with the name.
TEST_F(FlatSelectParseTest, CurrentOfAnUnknownCursorNameFailsAtTheFirstFetch) {
    // The option is what admits the clause: without it the same condition fails with 3862, as the
    // syntax error table shows.
    ASSERT_EQ(parse("SELECT a FROM T1 WHERE CURRENT OF \"NoSuch\"", FLAT_PARSE_CURRENT_OF),
              UTSUCCESS)
        << firstErrorText();
    EXPECT_EQ(str(Query->getCofCName()), "NoSuch");
    // The name is not looked up while compiling or executing, so both succeed for a cursor that
    // does not exist. The single error counted below therefore has to come from the fetch.
    ASSERT_EQ(Query->execute(), UTSUCCESS) << firstErrorText();
    unsigned int end = 0;
    EXPECT_EQ(Query->getNextRow(&end), UTFAILURE);
    const UtErrorList* errors = UtErrorKeeper::getErrorList();
    ASSERT_EQ(errors->getCount(), 1u) << firstErrorText();
    EXPECT_EQ(errors->at(0)->getNumber(), 4013);
    EXPECT_EQ(U16(errors->at(0)->getDetail1()), BASE_STATE_BAD_CURSOR_NAME);
    EXPECT_NE(firstErrorText().find("NoSuch"), std::string::npos) << firstErrorText();
}

}  // namespace
