// Hostile input from an application, through the driver manager: huge names,
// statements, literals and lists, deep nesting, bytes that are not text,
// lengths that are not lengths, and calls out of order. The driver runs
// inside the application's process, so each must end in a correct result or
// in one clear diagnostic, never in a crash, and never in memory that grows
// round after round.
#include "dbaseclient.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string repeated(const std::string& piece, size_t count, const std::string& separator = "") {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += separator;
        text += piece;
    }
    return text;
}

// "a1 OR a2 OR ..." with each term made from its number.
template <class Term>
std::string chain(size_t count, const std::string& separator, Term term) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += separator;
        text += term(i);
    }
    return text;
}

// text inside depth levels of open ... close.
std::string nested(size_t depth, const std::string& open, const std::string& text, const std::string& close) {
    return repeated(open, depth) + text + repeated(close, depth);
}

std::string subqueries(size_t depth) {
    return "SELECT COUNT(*) FROM t WHERE a IN (" +
           nested(depth - 1, "SELECT a FROM t WHERE a IN (", "SELECT a FROM t WHERE a > 1", ")") + ")";
}

std::string manyTables(size_t count) {
    return "SELECT COUNT(*) FROM " + chain(count, ", ", [](size_t i) { return "one x" + std::to_string(i); });
}

const std::vector<std::string> TABLES = {
    "CREATE TABLE t (a NUMERIC(10,0), s CHAR(20))",
    "INSERT INTO t VALUES (1, 'one')",
    "INSERT INTO t VALUES (2, 'two')",
    "INSERT INTO t VALUES (3, 'three')",
    "CREATE TABLE one (a NUMERIC(10,0))",
    "INSERT INTO one VALUES (1)",
};

const std::string LONG_NAME(10000, 'n');
const std::string QUOTED_LONG_NAME = "\"" + LONG_NAME + "\"";
const std::string BIG_NUMBER(300, '9');

// A statement and what it must end in: a first value of its first row
// (State empty), or a failure with that SQLSTATE and, when not 0, that
// native error.
struct HostileStatement {
    const char* Name;
    std::string Sql;
    const char* State;
    SQLINTEGER Native;
    const char* Value;  // nullptr: no row is read
};

std::string deepSubqueryWithParentheses(size_t depth, size_t parentheses) {
    return "SELECT COUNT(*) FROM t WHERE " + nested(depth, "a IN (SELECT a FROM t WHERE " + repeated("(", parentheses),
                                                   "a > 1", repeated(")", parentheses) + ")");
}

std::vector<HostileStatement> hostileStatements() {
    return {
        // Names far past any limit: too long for a token, or simply not
        // there.
        {"long table name", "SELECT * FROM " + LONG_NAME, "42000", 0, nullptr},
        {"long quoted table name", "SELECT * FROM " + QUOTED_LONG_NAME, "42000", 0, nullptr},
        {"long column name", "SELECT " + LONG_NAME + " FROM t", "42S22", 3903, nullptr},
        {"long table alias", "SELECT " + LONG_NAME + ".a FROM t " + LONG_NAME, "42000", 0, nullptr},
        {"create a table of a long name", "CREATE TABLE " + LONG_NAME + " (a NUMERIC(5,0))", "42000", 0, nullptr},
        {"create a column of a long name", "CREATE TABLE u (" + LONG_NAME + " NUMERIC(5,0))", "42000", 0, nullptr},
        {"create an index of a long name", "CREATE INDEX " + LONG_NAME + " ON t (a)", "42000", 0, nullptr},
        {"drop a table of a long name", "DROP TABLE " + LONG_NAME, "42000", 0, nullptr},
        {"drop an index of a long name", "DROP INDEX t." + LONG_NAME, "42000", 0, nullptr},
        {"insert into a long column name", "INSERT INTO t (" + LONG_NAME + ") VALUES (1)", "42000", 0, nullptr},
        // A column alias is only a label.
        {"long alias", "SELECT a AS " + LONG_NAME + " FROM t WHERE a = 2", "", 0, "2"},
        {"long quoted alias", "SELECT a " + QUOTED_LONG_NAME + " FROM t WHERE a = 2", "", 0, "2"},

        // Large statements: they run, or meet the size limits of a compiled
        // expression (3946) and of a number (22003).
        {"a 1 MB statement", "SELECT a FROM t" + std::string(1 << 20, ' ') + "WHERE a = 2", "", 0, "2"},
        {"a 1 MB string literal", "SELECT COUNT(*) FROM t WHERE s = '" + std::string(1 << 20, 'x') + "'", "HY000",
         3946, nullptr},
        {"a 1 MB literal as a value", "SELECT '" + std::string(1 << 20, 'x') + "' FROM t", "42000", 3946, nullptr},
        {"a 10,000-item IN list",
         "SELECT COUNT(*) FROM t WHERE a IN (" + chain(10000, ",", [](size_t i) { return std::to_string(i + 2); }) + ")",
         "HY000", 3946, nullptr},
        {"10,000 ORs",
         "SELECT COUNT(*) FROM t WHERE " + chain(10000, " OR ", [](size_t i) { return "a = " + std::to_string(i + 2); }),
         "HY000", 3946, nullptr},
        {"10,000 ANDs",
         "SELECT COUNT(*) FROM t WHERE " + chain(10000, " AND ", [](size_t i) { return "a <> " + std::to_string(i + 2); }),
         "HY000", 3946, nullptr},
        {"10,000 alternating ANDs and ORs",
         "SELECT COUNT(*) FROM t WHERE " +
             chain(10000, "", [](size_t i) { return (i ? (i % 2 ? " AND " : " OR ") : "") + std::string("a = 1"); }),
         "HY000", 3946, nullptr},
        {"a sum of 10,000 terms", "SELECT " + repeated("a", 10000, " + ") + " FROM t", "HY000", 3946, nullptr},
        {"1,000 ORs", "SELECT COUNT(*) FROM t WHERE " + chain(1000, " OR ", [](size_t i) { return "a = " + std::to_string(i + 2); }),
         "", 0, "2"},
        {"10,000 columns", "SELECT " + repeated("a", 10000, ", ") + " FROM t WHERE a = 3", "", 0, "3"},
        {"1,000 tables", manyTables(1000), "", 0, "1"},
        {"200 left joins",
         "SELECT COUNT(*) FROM one x " + chain(200, " ", [](size_t i) {
             const std::string y = "y" + std::to_string(i);
             return "LEFT OUTER JOIN one " + y + " ON x.a = " + y + ".a";
         }),
         "", 0, "1"},
        {"10,000 UNION ALL branches", repeated("SELECT a FROM one", 10000, " UNION ALL "), "", 0, "1"},
        {"a 300-digit number", "SELECT " + BIG_NUMBER + " FROM one", "22003", 0, nullptr},
        {"a 300-digit comparison", "SELECT COUNT(*) FROM t WHERE a < " + BIG_NUMBER, "22003", 0, nullptr},
        {"a 300-digit value inserted", "INSERT INTO t (a) VALUES (" + BIG_NUMBER + ")", "22003", 0, nullptr},

        // Nesting: one expression nests 255 levels at most (3935); the
        // subqueries, tables and expression levels of one statement share
        // one limit (4080). Prefix operators do not nest.
        {"100 parentheses", "SELECT COUNT(*) FROM t WHERE " + nested(100, "(", "a = 2", ")"), "", 0, "1"},
        {"100 parentheses in the select list", "SELECT " + nested(100, "(", "a", ")") + " FROM t WHERE a = 2", "", 0, "2"},
        {"100 nested functions", "SELECT " + nested(100, "INT(", "a", ")") + " FROM t WHERE a = 2", "", 0, "2"},
        {"10,000 minus signs", "SELECT " + repeated("-", 10001, " ") + " a FROM t WHERE a = 2", "", 0, "-2"},
        {"10,000 NOTs", "SELECT COUNT(*) FROM t WHERE " + repeated("NOT ", 10000) + "a = 2", "", 0, "1"},
        {"50 nested subqueries", subqueries(50), "", 0, "2"},
        {"1,000 parentheses", "SELECT COUNT(*) FROM t WHERE " + nested(1000, "(", "a = 2", ")"), "42000", 3935, nullptr},
        {"1,000 parentheses in the select list", "SELECT " + nested(1000, "(", "a", ")") + " FROM t", "42000", 3935,
         nullptr},
        {"1,000 nested functions", "SELECT " + nested(1000, "INT(", "a", ")") + " FROM t", "42000", 3935, nullptr},
        {"500 nested subqueries", subqueries(500), "42000", 4080, nullptr},
        {"300 nested EXISTS", "SELECT COUNT(*) FROM t WHERE " + nested(300, "EXISTS (SELECT a FROM one WHERE ", "1 = 1", ")"),
         "42000", 4080, nullptr},
        {"300 nested scalar subqueries", "SELECT " + nested(300, "(SELECT ", "a", " FROM one)") + " FROM one", "42000",
         4080, nullptr},
        {"5,000 tables", manyTables(5000), "42000", 4080, nullptr},
        {"15 subqueries of 120 parentheses each", deepSubqueryWithParentheses(15, 120), "", 0, "2"},
        {"30 subqueries of 120 parentheses each", deepSubqueryWithParentheses(30, 120), "42000", 4080, nullptr},
        // The deepest statements the limit lets through run on the stack of
        // this thread, sanitized or not.
        {"180 nested subqueries", subqueries(180), "", 0, "2"},
        {"2,000 tables", manyTables(2000), "", 0, "1"},
    };
}

// The driver's statement attribute that gives the optimized plan as text.
constexpr SQLINTEGER PLAN_ATTRIBUTE = 1052;

class HostileTest : public DbaseClientTest {
protected:
    void SetUp() override {
        DbaseClientTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(TABLES));
    }

    // Runs one statement and checks how it ends; a SELECT that runs also
    // gives its plan. The statement handle is usable again afterwards.
    void runHostile(const HostileStatement& c) {
        SCOPED_TRACE(c.Name);
        const SQLRETURN rc = SQLExecDirect(Stmt, (SQLCHAR*)c.Sql.c_str(), SQLINTEGER(c.Sql.size()));
        if (*c.State) {
            EXPECT_EQ(rc, SQL_ERROR);
            const OdbcDiag diag = stmtDiag();
            EXPECT_EQ(diag.State, c.State) << diag.Message.substr(0, 200);
            if (c.Native) {
                EXPECT_EQ(diag.Native, c.Native) << diag.Message.substr(0, 200);
            }
            EXPECT_FALSE(diag.Message.empty());
            return;
        }
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << stmtDiag().State << " " << stmtDiag().Message.substr(0, 200);
        if (c.Value) {
            ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS) << stmtDiag().Message.substr(0, 200);
            char text[64] = "";
            SQLLEN length = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(Stmt, 1, SQL_C_CHAR, text, sizeof text, &length)));
            EXPECT_STREQ(text, c.Value);
            ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
            std::vector<char> plan(1 << 20);
            SQLINTEGER planLength = 0;
            ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)c.Sql.c_str(), SQLINTEGER(c.Sql.size())), SQL_SUCCESS);
            EXPECT_TRUE(SQL_SUCCEEDED(
                SQLGetStmtAttr(Stmt, PLAN_ATTRIBUTE, plan.data(), SQLINTEGER(plan.size()), &planLength)))
                << stmtDiag().Message;
            EXPECT_GT(planLength, 0);
        }
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    }
};

TEST_F(HostileTest, HugeAndDeepStatementsRunOrFailWithADiagnostic) {
    for (const HostileStatement& c : hostileStatements())
        runHostile(c);
    // Nothing above changed the tables.
    runHostile({"the table afterwards", "SELECT COUNT(*) FROM t", "", 0, "3"});
}

}  // namespace
