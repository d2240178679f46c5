// Hostile input from an application, through the driver manager: huge names,
// statements, literals and lists, deep nesting, bytes that are not text,
// lengths that are not lengths, and calls out of order. The driver runs
// inside the application's process, so each must end in a correct result or
// in one clear diagnostic, never in a crash, and never in memory that grows
// round after round.
#include "dbaseclient.h"
#include "directdriver.h"

#include <malloc.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The separator goes between pieces, not before the first or after the last: repeated("a", 3, " +
// ") gives "a + a + a". A count of 0 gives an empty text.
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

// depth counts the SELECTs inside the outer one and must be at least 1, since depth - 1 is
// unsigned and would wrap. subqueries(2) is the COUNT over one "a IN (SELECT ..." level around the
// innermost SELECT. That one picks a > 1, the rows 2 and 3, and each level outside it keeps the
// same two, so the count is 2 at whatever depth the driver accepts.
std::string subqueries(size_t depth) {
    return "SELECT COUNT(*) FROM t WHERE a IN (" +
           nested(depth - 1, "SELECT a FROM t WHERE a IN (", "SELECT a FROM t WHERE a > 1", ")") + ")";
}

// The same table is listed under the aliases x0, x1 and so on, as a repeated name without an alias
// would be ambiguous. It holds one row, so the cross product stays at one row and COUNT(*) is 1
// however many tables are joined.
std::string manyTables(size_t count) {
    return "SELECT COUNT(*) FROM " + chain(count, ", ", [](size_t i) { return "one x" + std::to_string(i); });
}

// The expected values in hostileStatements() rest on these rows: a runs from 1 to 3 in t, so a > 1
// counts 2 and a = 2 finds one row, while a single row in "one" keeps joins from multiplying. A
// change here means working those values out again.
const std::vector<std::string> TABLES = {
    "CREATE TABLE t (a NUMERIC(10,0), s CHAR(20))",
    "INSERT INTO t VALUES (1, 'one')",
    "INSERT INTO t VALUES (2, 'two')",
    "INSERT INTO t VALUES (3, 'three')",
    "CREATE TABLE one (a NUMERIC(10,0))",
    "INSERT INTO one VALUES (1)",
};

// The quoted form below is built from this string when the program starts. Objects of one source
// file are initialized in the order they are defined, so this one has to stay first.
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

// Each level adds one subquery and its own run of parentheses; a depth of 2 with 1 parenthesis
// gives "a IN (SELECT a FROM t WHERE (a IN (SELECT a FROM t WHERE (a > 1))))". With 120
// parentheses a level stays below the 255 of one expression, so what adds up is the limit of the
// whole statement: 15 levels make 1,800 parentheses and run, 30 levels make 3,600 and must end in
// 4080.
std::string deepSubqueryWithParentheses(size_t depth, size_t parentheses) {
    return "SELECT COUNT(*) FROM t WHERE " + nested(depth, "a IN (SELECT a FROM t WHERE " + repeated("(", parentheses),
                                                   "a > 1", repeated(")", parentheses) + ")");
}

// The table is built anew at each call, with several statements of 1 MB in it, so a caller that
// runs it repeatedly should keep the result.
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
        {"a 1 MB string literal", "SELECT COUNT(*) FROM t WHERE s = '" + std::string(1 << 20, 'x') + "'", "42000",
         3946, nullptr},
        {"a 1 MB literal as a value", "SELECT '" + std::string(1 << 20, 'x') + "' FROM t", "42000", 3946, nullptr},
        {"a 10,000-item IN list",
         "SELECT COUNT(*) FROM t WHERE a IN (" + chain(10000, ",", [](size_t i) { return std::to_string(i + 2); }) + ")",
         "42000", 3946, nullptr},
        {"10,000 ORs",
         "SELECT COUNT(*) FROM t WHERE " + chain(10000, " OR ", [](size_t i) { return "a = " + std::to_string(i + 2); }),
         "42000", 3946, nullptr},
        {"10,000 ANDs",
         "SELECT COUNT(*) FROM t WHERE " + chain(10000, " AND ", [](size_t i) { return "a <> " + std::to_string(i + 2); }),
         "42000", 3946, nullptr},
        {"10,000 alternating ANDs and ORs",
         "SELECT COUNT(*) FROM t WHERE " +
             chain(10000, "", [](size_t i) { return (i ? (i % 2 ? " AND " : " OR ") : "") + std::string("a = 1"); }),
         "42000", 3946, nullptr},
        {"a sum of 10,000 terms", "SELECT " + repeated("a", 10000, " + ") + " FROM t", "42000", 3946, nullptr},
        {"1,000 ORs", "SELECT COUNT(*) FROM t WHERE " + chain(1000, " OR ", [](size_t i) { return "a = " + std::to_string(i + 2); }),
         "", 0, "2"},
        {"10,000 columns", "SELECT " + repeated("a", 10000, ", ") + " FROM t WHERE a = 3", "", 0, "3"},
        {"1,000 tables", manyTables(1000), "", 0, "1"},
        {"200 left joins",
         "SELECT COUNT(*) FROM one x " + chain(200, " ", [](size_t i) {
             // Each join needs an alias of its own, y0 to y199. Both sides hold the single value
             // 1, so each join finds exactly one match and the count stays 1.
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

// The fixture makes the tables afresh and connects before each test, so a test that damaged them
// could not spoil the next one. runHostile() is shared by the test of single statements and by the
// memory test.
class HostileTest : public DbaseClientTest {
protected:
    void SetUp() override {
        DbaseClientTest::SetUp();
        // A fatal assertion inside a helper leaves just that helper. The macro makes SetUp() stop
        // as well, so no test body runs without its tables or its connection.
        ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(TABLES));
    }

    // Runs one statement and checks how it ends; a SELECT that runs also
    // gives its plan. The statement handle is usable again afterwards.
    void runHostile(const HostileStatement& c) {
        // Adds the case's name to a failure message; without it, all failures in the loop would
        // point at the same lines.
        SCOPED_TRACE(c.Name);
        const SQLRETURN rc = SQLExecDirect(Stmt, (SQLCHAR*)c.Sql.c_str(), SQLINTEGER(c.Sql.size()));
        if (*c.State) {
            EXPECT_EQ(rc, SQL_ERROR);
            // The record is read before anything else is called on the handle, because the next
            // ODBC call on it replaces the diagnostics.
            const OdbcDiag diag = stmtDiag();
            // A message may quote part of a statement that is up to 1 MB long, so 200 characters
            // of it are shown at most.
            EXPECT_EQ(diag.State, c.State) << diag.Message.substr(0, 200);
            if (c.Native) {
                EXPECT_EQ(diag.Native, c.Native) << diag.Message.substr(0, 200);
            }
            EXPECT_FALSE(diag.Message.empty());
            // A statement that failed to execute has opened no cursor, so there is nothing to
            // close before the handle is used for the next case.
            return;
        }
        // The assertion leaves this function but not the loop that calls it, so the remaining
        // statements are still tried.
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << stmtDiag().State << " " << stmtDiag().Message.substr(0, 200);
        if (c.Value) {
            ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS) << stmtDiag().Message.substr(0, 200);
            char text[64] = "";
            SQLLEN length = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(Stmt, 1, SQL_C_CHAR, text, sizeof text, &length)));
            EXPECT_STREQ(text, c.Value);
            // The cursor has to be closed before the statement is prepared again: SQLPrepare with
            // a cursor open ends in 24000, as one of the calls below checks.
            ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
            // A plan longer than this 1 MB buffer would still pass, because SQL_SUCCEEDED also
            // accepts SQL_SUCCESS_WITH_INFO, the result for text that was cut.
            std::vector<char> plan(1 << 20);
            SQLINTEGER planLength = 0;
            // The statement is prepared but not run a second time; the plan is asked of the
            // prepared statement. For a deep statement this also takes the driver through writing
            // its plan out, a separate chance to run out of stack.
            ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)c.Sql.c_str(), SQLINTEGER(c.Sql.size())), SQL_SUCCESS);
            EXPECT_TRUE(SQL_SUCCEEDED(
                SQLGetStmtAttr(Stmt, PLAN_ATTRIBUTE, plan.data(), SQLINTEGER(plan.size()), &planLength)))
                << stmtDiag().Message;
            EXPECT_GT(planLength, 0);
        }
        // Closing is no error when no cursor is open, which is the case after the plan was read,
        // so this line serves both paths.
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    }
};

TEST_F(HostileTest, HugeAndDeepStatementsRunOrFailWithADiagnostic) {
    for (const HostileStatement& c : hostileStatements())
        runHostile(c);
    // Nothing above changed the tables.
    runHostile({"the table afterwards", "SELECT COUNT(*) FROM t", "", 0, "3"});
}

// A call on a statement whose cursor over "SELECT a, s FROM t" stands on
// its first row, and how it must end.
struct HostileCall {
    const char* Name;
    // The call gets both handles and uses the one it is about. The test then looks for the
    // diagnostic on both, so a case need not say which handle it belongs to.
    std::function<SQLRETURN(SQLHDBC, SQLHSTMT)> Call;
    SQLRETURN Expected;
    // With an empty State the test checks the return code alone and does not look at the
    // diagnostics.
    const char* State;  // "" for none
};

std::vector<HostileCall> hostileCalls() {
    // The lambdas run after this function has returned, and some leave these addresses bound to
    // the statement, so the buffers must be static. The cases share them: what one leaves in text
    // is still there for the next, and a case that depends on the contents sets them first.
    static char text[64];
    static SQLLEN length;
    return {
        // Lengths that are neither a length nor one of the special values.
        {"exec direct, negative length", [](SQLHDBC, SQLHSTMT) { return SQLExecDirect(SQL_NULL_HSTMT, nullptr, 0); },
         SQL_INVALID_HANDLE, ""},
        {"bind column, negative buffer",
         [](SQLHDBC, SQLHSTMT s) { return SQLBindCol(s, 1, SQL_C_CHAR, text, -1, &length); }, SQL_ERROR, "HY090"},
        {"get data, negative buffer",
         [](SQLHDBC, SQLHSTMT s) { return SQLGetData(s, 2, SQL_C_CHAR, text, -5, &length); }, SQL_ERROR, "HY090"},
        {"get info, negative buffer",
         [](SQLHDBC d, SQLHSTMT) { return SQLGetInfo(d, SQL_DBMS_NAME, text, -1, nullptr); }, SQL_ERROR, "HY090"},
        {"get connect attribute, negative buffer",
         [](SQLHDBC d, SQLHSTMT) {
             return SQLGetConnectAttr(d, SQL_ATTR_CURRENT_CATALOG, text, -3, nullptr);
         },
         SQL_ERROR, "HY090"},
        {"column attribute, negative buffer",
         [](SQLHDBC, SQLHSTMT s) { return SQLColAttribute(s, 1, SQL_DESC_NAME, text, -2, nullptr, nullptr); },
         SQL_ERROR, "HY090"},
        {"describe column, negative buffer",
         [](SQLHDBC, SQLHSTMT s) { return SQLDescribeCol(s, 1, (SQLCHAR*)text, -1, nullptr, nullptr, nullptr, nullptr, nullptr); },
         SQL_ERROR, "HY090"},
        {"plan attribute, negative buffer",
         [](SQLHDBC, SQLHSTMT s) { return SQLGetStmtAttr(s, PLAN_ATTRIBUTE, text, -1, nullptr); }, SQL_ERROR, "HY090"},
        // Output pointers that may be null.
        {"describe column without outputs",
         [](SQLHDBC, SQLHSTMT s) { return SQLDescribeCol(s, 2, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
         SQL_SUCCESS, ""},
        {"column attribute without outputs",
         [](SQLHDBC, SQLHSTMT s) { return SQLColAttribute(s, 2, SQL_DESC_NAME, nullptr, 0, nullptr, nullptr); },
         SQL_SUCCESS, ""},
        {"get info without a buffer", [](SQLHDBC d, SQLHSTMT) { return SQLGetInfo(d, SQL_DBMS_NAME, nullptr, 0, nullptr); },
         SQL_SUCCESS, ""},
        {"get data into nothing",
         [](SQLHDBC, SQLHSTMT s) { return SQLGetData(s, 1, SQL_C_CHAR, nullptr, 0, &length); }, SQL_ERROR, "HY009"},
        {"diagnostic without outputs",
         [](SQLHDBC d, SQLHSTMT) {
             // This call is meant to fail. It puts a record on the connection for SQLGetDiagRec to
             // find, which then answers SQL_SUCCESS_WITH_INFO because the message does not fit
             // into a buffer of length 0.
             SQLGetInfo(d, SQL_DBMS_NAME, text, -1, nullptr);
             return SQLGetDiagRec(SQL_HANDLE_DBC, d, 1, nullptr, nullptr, nullptr, 0, nullptr);
         },
         SQL_SUCCESS_WITH_INFO, ""},
        // Columns that are not there.
        {"get data past the last column",
         [](SQLHDBC, SQLHSTMT s) { return SQLGetData(s, 3, SQL_C_CHAR, text, sizeof text, &length); }, SQL_ERROR,
         "07009"},
        {"get data of the bookmark column",
         [](SQLHDBC, SQLHSTMT s) { return SQLGetData(s, 0, SQL_C_CHAR, text, sizeof text, &length); }, SQL_ERROR,
         "07009"},
        {"bind the bookmark column without bookmarks",
         [](SQLHDBC, SQLHSTMT s) { return SQLBindCol(s, 0, SQL_C_VARBOOKMARK, text, sizeof text, &length); },
         SQL_ERROR, "07009"},
        {"describe column 0", [](SQLHDBC, SQLHSTMT s) { return SQLDescribeCol(s, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
         SQL_ERROR, "07009"},
        {"describe column 999", [](SQLHDBC, SQLHSTMT s) { return SQLDescribeCol(s, 999, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
         SQL_ERROR, "07009"},
        // Out of order.
        {"prepare with the cursor open", [](SQLHDBC, SQLHSTMT s) { return SQLPrepare(s, (SQLCHAR*)"SELECT a FROM t", SQL_NTS); },
         SQL_ERROR, "24000"},
        {"close twice", [](SQLHDBC, SQLHSTMT s) {
             // SQLFreeStmt with SQL_CLOSE succeeds on a statement that has no cursor, so the
             // second call is no error. SQLCloseCursor in the next case is stricter and reports
             // 24000.
             SQLFreeStmt(s, SQL_CLOSE);
             return SQLFreeStmt(s, SQL_CLOSE);
         }, SQL_SUCCESS, ""},
        {"close the cursor twice", [](SQLHDBC, SQLHSTMT s) {
             SQLCloseCursor(s);
             return SQLCloseCursor(s);
         }, SQL_ERROR, "24000"},
        {"fetch after close", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             return SQLFetch(s);
         }, SQL_ERROR, "HY010"},
        // Parameters: a length that is not one, a buffer length below 0.
        {"parameter of a negative buffer length", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             return SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, text, -1, &length);
         }, SQL_ERROR, "HY090"},
        {"parameter of a length that is no length", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             // The binding stays on the statement until the caller resets the parameters, so the
             // length it points to has to outlive this lambda. The value -7 is none of the special
             // lengths: SQL_NULL_DATA is -1, SQL_NTS is -3, and those for data at execution start
             // at -100 and go down.
             static SQLLEN bad = -7;
             // The buffer gets a good value so that the length is the one thing wrong.
             std::strcpy(text, "one");
             // The bind just stores the pointer to the length, whose value is read at execution,
             // so the error is expected from SQLExecDirect below.
             SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, text, sizeof text, &bad);
             return SQLExecDirect(s, (SQLCHAR*)"SELECT a FROM t WHERE s = ?", SQL_NTS);
         }, SQL_ERROR, "HY090"},
        {"parameter holding a NUL byte", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             static SQLLEN five = 5;
             // memcpy is needed because strcpy would stop at the NUL. The six bytes are o, n, e,
             // NUL, x and the terminator; the length of 5 covers the first five, which puts the
             // NUL inside the value.
             std::memcpy(text, "one\0x", 6);
             SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, text, sizeof text, &five);
             return SQLExecDirect(s, (SQLCHAR*)"SELECT a FROM t WHERE s = ?", SQL_NTS);
         }, SQL_ERROR, "HY000"},
        {"parameter of data at execution", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             // The macro turns 3 into -103, which tells the driver that the value will be sent in
             // pieces later. SQLExecDirect then stops with SQL_NEED_DATA, and the caller must
             // cancel the statement before it can be used for another case.
             static SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(3);
             SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, text, sizeof text, &atExec);
             return SQLExecDirect(s, (SQLCHAR*)"SELECT a FROM t WHERE s = ?", SQL_NTS);
         }, SQL_NEED_DATA, ""},
        // Statement text: lengths, and bytes that are not text.
        {"text of length 0", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             return SQLExecDirect(s, (SQLCHAR*)"SELECT a FROM t", 0);
         }, SQL_ERROR, "HY090"},
        {"text of a negative length", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             return SQLPrepare(s, (SQLCHAR*)"SELECT a FROM t", -77);
         }, SQL_ERROR, "HY090"},
        {"text with a NUL byte", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             // The size less 1 leaves out the terminator but keeps the inner NUL: 15 + 1 + 13 = 29
             // bytes. The part before the NUL is a valid statement, so a driver that stopped there
             // would succeed, and the expected error shows that the given length counts.
             static const char sql[] = "SELECT a FROM t\0 WHERE a = 99";
             return SQLExecDirect(s, (SQLCHAR*)sql, SQLINTEGER(sizeof sql - 1));
         }, SQL_ERROR, "42000"},
        {"a literal with a NUL byte", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             static const char sql[] = "SELECT a FROM t WHERE s = 'one\0'";
             return SQLExecDirect(s, (SQLCHAR*)sql, SQLINTEGER(sizeof sql - 1));
         }, SQL_ERROR, "42000"},
        {"overlong and cut UTF-8", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             // Inside a literal, bytes that are not valid UTF-8 are just data to compare with, so
             // the statement runs.
             return SQLExecDirect(s, (SQLCHAR*)"SELECT COUNT(*) FROM t WHERE s = '\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82'", SQL_NTS);
         }, SQL_SUCCESS, ""},
        {"a stray byte in a name", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             // Here the stray byte becomes part of the name, so the result is a table that is not
             // found rather than a syntax error.
             return SQLExecDirect(s, (SQLCHAR*)"SELECT a FROM t\xFF", SQL_NTS);
         }, SQL_ERROR, "42S02"},
        {"lone surrogates, wide", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             std::u16string sql = u"SELECT COUNT(*) FROM t WHERE s = '";
             sql += char16_t(0xD800);
             sql += u"x";
             sql += char16_t(0xDC00);
             sql += u"'";
             // The length counts 16-bit units, not bytes, which is what size() gives.
             return SQLExecDirectW(s, (SQLWCHAR*)sql.c_str(), SQLINTEGER(sql.size()));
         }, SQL_SUCCESS, ""},
        {"a lone surrogate prepared, wide", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             std::u16string sql = u"SELECT a FROM t";
             sql += char16_t(0xDBFF);
             // SQL_NTS makes the surrogate the last unit before the terminator, so a converter
             // that looks for its second half meets the end of the text. The missing table is
             // reported at prepare already.
             return SQLPrepareW(s, (SQLWCHAR*)sql.c_str(), SQL_NTS);
         }, SQL_ERROR, "42S02"},
        {"columns of a lone surrogate, wide", [](SQLHDBC, SQLHSTMT s) {
             SQLFreeStmt(s, SQL_CLOSE);
             // In a catalog call a name is something to search for, so one that matches no table
             // is not an error, unlike the same kind of name in a statement.
             const std::u16string table = {u't', char16_t(0xDC01)};
             return SQLColumnsW(s, nullptr, 0, nullptr, 0, (SQLWCHAR*)table.c_str(), SQLSMALLINT(table.size()), nullptr, 0);
         }, SQL_SUCCESS, ""},
    };
}

TEST_F(HostileTest, CallsWithBadLengthsPointersAndTextEndInTheirDiagnostic) {
    for (const HostileCall& c : hostileCalls()) {
        SCOPED_TRACE(c.Name);
        // The cases leave cursors, parameters and columns bound in different ways. Clearing all
        // three gives each case the same start; a column still bound from an earlier one would be
        // written to by the fetch below.
        SQLFreeStmt(Stmt, SQL_CLOSE);
        SQLFreeStmt(Stmt, SQL_RESET_PARAMS);
        SQLFreeStmt(Stmt, SQL_UNBIND);
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT a, s FROM t", SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
        // A successful call leaves the connection without a diagnostic
        // of an earlier case.
        ASSERT_EQ(SQLGetInfo(Dbc, SQL_DBMS_NAME, nullptr, 0, nullptr), SQL_SUCCESS);
        const SQLRETURN rc = c.Call(Dbc, Stmt);
        EXPECT_EQ(rc, c.Expected);
        if (*c.State) {
            // Adding the two states checks both handles at once: the sum equals the expected five
            // characters when one handle has the record and the other has none. A record on both
            // would give ten characters and fail.
            EXPECT_EQ(stmtDiag().State + dbcDiag().State, c.State) << stmtDiag().Message << dbcDiag().Message;
        }
        // The statement is still waiting for the parameter's data. Until it is cancelled, closing
        // it or executing on it would be a call out of order, and the next case could not start.
        if (rc == SQL_NEED_DATA)
            SQLCancel(Stmt);
    }
}

}  // namespace

namespace {

// The driver library called directly, without a driver manager to catch
// calls out of order first.
class DirectDriverTest : public DirectDriverClientTest {
protected:
    // The base fixture's SetUp() is called by name because the tables must be in place before the
    // driver is loaded and connected by connectDirectly().
    void SetUp() override {
        DbaseClientTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(makeTables(TABLES));
        ASSERT_NO_FATAL_FAILURE(connectDirectly());
    }
    // State and message come back as one text: the test compares the first five characters and
    // shows the whole when they differ.
    std::string state(SQLHANDLE handle, SQLSMALLINT type = SQL_HANDLE_STMT) {
        const DriverRecord record = diagRecord(type, handle);
        return record.State + " " + record.Message;
    }
};

TEST_F(DirectDriverTest, CallsOutOfOrderEachGiveTheirDiagnostic) {
    // Each entry point is fetched by its name, which carries no types, so the signature is spelled
    // out and has to agree with the ODBC prototype.
    auto execDirect = call<SQLRETURN(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLExecDirect");
    auto fetch = call<SQLRETURN(SQLHSTMT)>("SQLFetch");
    auto getData = call<SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>("SQLGetData");
    auto freeStmt = call<SQLRETURN(SQLHSTMT, SQLUSMALLINT)>("SQLFreeStmt");
    auto cancel = call<SQLRETURN(SQLHSTMT)>("SQLCancel");
    auto execute = call<SQLRETURN(SQLHSTMT)>("SQLExecute");
    auto bindCol = call<SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>("SQLBindCol");
    auto closeCursor = call<SQLRETURN(SQLHSTMT)>("SQLCloseCursor");
    // The lambdas below capture these by reference, and column 0 is bound to them in one case, so
    // they have to live as long as the loop over the cases.
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    // This serves twice: as the setup for ON_ROW, and as the call under test in "exec direct with
    // a cursor open", where it must fail with 24000.
    auto openCursor = [&](SQLHSTMT s) { return execDirect(s, (SQLCHAR*)"SELECT a, s FROM t", SQL_NTS); };
    // The state a statement is brought into before the call: newly allocated, on the first row of
    // an open cursor, or after a statement that ran without giving a result set. The last two
    // differ from the first in what a fetch reports: HY010 before anything has run, 24000 when
    // something ran but opened no cursor.
    enum Setup { FRESH, ON_ROW, AFTER_UPDATE };
    const struct {
        const char* Name;
        Setup Before;
        std::function<SQLRETURN(SQLHSTMT)> Call;
        SQLRETURN Expected;
        const char* State;
    } cases[] = {
        {"fetch before execute", FRESH, fetch, SQL_ERROR, "HY010"},
        {"execute without prepare", FRESH, execute, SQL_ERROR, "HY007"},
        {"get data before execute", FRESH, [&](SQLHSTMT s) { return getData(s, 1, SQL_C_SLONG, &value, 0, &length); },
         SQL_ERROR, "HY010"},
        {"fetch after an update", AFTER_UPDATE, fetch, SQL_ERROR, "24000"},
        {"close a cursor never opened", FRESH, closeCursor, SQL_ERROR, "24000"},
        {"cancel when idle", FRESH, cancel, SQL_SUCCESS, ""},
        {"cancel with a cursor open, then read on",
         ON_ROW, [&](SQLHSTMT s) {
             // Cancelling when nothing is running must not close the cursor, so the row fetched in
             // the setup can still be read.
             cancel(s);
             return getData(s, 1, SQL_C_SLONG, &value, 0, &length);
         },
         SQL_SUCCESS, ""},
        {"close twice", ON_ROW, [&](SQLHSTMT s) {
             freeStmt(s, SQL_CLOSE);
             return freeStmt(s, SQL_CLOSE);
         },
         SQL_SUCCESS, ""},
        {"fetch after close", ON_ROW, [&](SQLHSTMT s) {
             freeStmt(s, SQL_CLOSE);
             return fetch(s);
         },
         SQL_ERROR, "HY010"},
        {"get data past the last column", ON_ROW,
         [&](SQLHSTMT s) { return getData(s, 3, SQL_C_SLONG, &value, 0, &length); }, SQL_ERROR, "07009"},
        {"bind column 0 without bookmarks", FRESH,
         [&](SQLHSTMT s) { return bindCol(s, 0, SQL_C_VARBOOKMARK, &value, sizeof value, &length); }, SQL_ERROR,
         "07009"},
        {"exec direct with a cursor open", ON_ROW, openCursor, SQL_ERROR, "24000"},
        {"text with a NUL byte", FRESH,
         [&](SQLHSTMT s) { return execDirect(s, (SQLCHAR*)"SELECT a FROM t\0 WHERE a = 9", 28); }, SQL_ERROR,
         "42000"},
    };
    auto allocHandle = call<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
    auto freeHandle = call<SQLRETURN(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a handle of its own, so what it reports depends on its setup alone and
        // not on the cases before it.
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, DriverDbc, &stmt), SQL_SUCCESS);
        if (c.Before == ON_ROW) {
            ASSERT_EQ(openCursor(stmt), SQL_SUCCESS);
            ASSERT_EQ(fetch(stmt), SQL_SUCCESS);
        } else if (c.Before == AFTER_UPDATE) {
            // The rows hold 1 to 3, so the update matches none and leaves the table as it was; the
            // driver must still answer SQL_SUCCESS.
            ASSERT_EQ(execDirect(stmt, (SQLCHAR*)"UPDATE t SET s = s WHERE a = 9", SQL_NTS), SQL_SUCCESS);
        }
        EXPECT_EQ(c.Call(stmt), c.Expected);
        if (*c.State) {
            EXPECT_EQ(state(stmt).substr(0, 5), c.State) << state(stmt);
        }
        // Some cases end with the cursor still open, such as the one that executes over it.
        // Freeing the handle has to work then too, without a close before it.
        EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    }
}

// The hostile tables again and again in one process: what each round
// allocates, it gives back.
TEST_F(HostileTest, MemoryLevelsOffOverManyRounds) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own allocator keeps freed memory in quarantine";
#else
    std::vector<HostileStatement> statements;
    // The largest statements are left out to keep 20 rounds short, while names of 10,000
    // characters and the 1,000 ORs, about 10,900 characters, stay in. The strings are moved into a
    // list made once, so they weigh the same in both readings.
    for (HostileStatement& c : hostileStatements())
        if (c.Sql.size() < 12000)
            statements.push_back(std::move(c));
    auto round = [&] {
        for (const HostileStatement& c : statements)
            runHostile(c);
        // The results are not checked here, as the test of the calls does that; what matters is
        // the memory they leave behind. The reset before each call is the same as there.
        for (const HostileCall& c : hostileCalls()) {
            SQLFreeStmt(Stmt, SQL_CLOSE);
            SQLFreeStmt(Stmt, SQL_RESET_PARAMS);
            SQLFreeStmt(Stmt, SQL_UNBIND);
            SQLExecDirect(Stmt, (SQLCHAR*)"SELECT a, s FROM t", SQL_NTS);
            SQLFetch(Stmt);
            if (c.Call(Dbc, Stmt) == SQL_NEED_DATA)
                SQLCancel(Stmt);
        }
        // A round ends without an open cursor, so both readings are taken in the same state.
        SQLFreeStmt(Stmt, SQL_CLOSE);
    };
    // The first rounds fill whatever is kept for reuse, which would look like growth if it were
    // counted.
    for (int warmUp = 0; warmUp < 4; ++warmUp)
        round();
    // uordblks counts the bytes in allocated blocks, not the size of the heap, so freed memory
    // that the allocator keeps does not count as growth.
    const size_t before = mallinfo2().uordblks;
    for (int rounds = 0; rounds < 16; ++rounds)
        round();
    const size_t after = mallinfo2().uordblks;
    // The allowance is 262,144 bytes over 16 rounds, so a steady loss of 16 KB a round is enough
    // to fail, while small variations pass.
    EXPECT_LT(after, before + 256 * 1024) << "in use after 4 rounds: " << before << ", after 20: " << after;
#endif
}

}  // namespace
