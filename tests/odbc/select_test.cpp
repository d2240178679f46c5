// SELECT over real dBASE tables as an application sees it: the columns a
// query describes, and a long query cancelled from another thread. The
// tables are made in a private directory by SQL.
#include "dbaseclient.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using DbaseSelectTest = DbaseClientTest;

// One numeric column and one row are enough for the syntax tests, whose statements must fail on
// their text and not because t or a is missing.
const std::vector<std::string> ONE_ROW = {"CREATE TABLE t (a NUMERIC(4,0))", "INSERT INTO t VALUES (1)"};

// What SQLDescribeCol must report for one result column. Size is the digits of a NUMERIC, the
// characters of a CHAR, the 10 characters of a date written yyyy-mm-dd, and 1 for a logical.
struct DescribedColumn {
    std::string Name;
    SQLSMALLINT Type;
    SQLULEN Size;
    SQLSMALLINT Digits;
    SQLSMALLINT Nullable;
};

// The plan (statement attribute 1052) never runs past the application's
// buffer: a short buffer gets the plan's start, terminated, and 01004; the
// length is always the whole plan's. Other statements have an empty plan,
// and a statement with nothing prepared none.
TEST_F(DbaseSelectTest, ThePlanIsCutToTheApplicationsBuffer) {
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect({"CREATE TABLE t (id NUMERIC(6,0))", "INSERT INTO t VALUES (1)"}));
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT * FROM t", SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    // Compared byte for byte, including the blank after "Table Scan". The column made as id
    // appears as ID.
    const std::string whole = "Table Access:t\nImplementation: Table Scan \nWhereFilter:\n"
                              "ResultSetColumns:\n   ID\n" + std::string(40, '-') + "\n";
    char buffer[256];
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLGetStmtAttr(Stmt, 1052, buffer, sizeof buffer, &length), SQL_SUCCESS)
        << stmtDiag().Message;
    EXPECT_EQ(std::string(buffer), whole);
    EXPECT_EQ(length, SQLINTEGER(whole.size()));

    // The array has 16 bytes but the driver is told 10, so it may write indexes 0 to 9: nine
    // characters, "Table Acc", and the terminator. Index 10 must still hold '#', which shows that
    // nothing was written past the stated size.
    char guarded[16];
    std::memset(guarded, '#', sizeof guarded);
    ASSERT_EQ(SQLGetStmtAttr(Stmt, 1052, guarded, 10, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stmtDiag().State, "01004");
    EXPECT_EQ(std::string(guarded), whole.substr(0, 9));
    EXPECT_EQ(guarded[10], '#');
    EXPECT_EQ(length, SQLINTEGER(whole.size()));

    // Without a buffer the call only asks for the length, so nothing counts as cut and plain
    // SQL_SUCCESS is expected, not 01004.
    ASSERT_EQ(SQLGetStmtAttr(Stmt, 1052, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQLINTEGER(whole.size()));

    // Preparing again on the same handle replaces the SELECT, so its plan must not linger: the
    // call succeeds with length 0.
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"INSERT INTO t VALUES (2)", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtAttr(Stmt, 1052, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 0);
    // A new handle has never been prepared, unlike Stmt, so asking for its plan is a function
    // sequence error, HY010.
    SQLHSTMT fresh = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &fresh), SQL_SUCCESS);
    EXPECT_EQ(SQLGetStmtAttr(fresh, 1052, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(odbcDiag(SQL_HANDLE_STMT, fresh).State, "HY010");
    SQLFreeHandle(SQL_HANDLE_STMT, fresh);
}

// An ORDER BY that an index gives is read through the index as the rows
// are fetched: a row whose key a positioned UPDATE moves further on must
// not come a second time.
TEST_F(DbaseSelectTest, ARowMovedOnInTheIndexOrderComesOnce) {
    ASSERT_NO_FATAL_FAILURE(
        makeTablesAndConnect({"CREATE TABLE t (a NUMERIC(4,0), b CHAR(6))", "CREATE INDEX t_b ON t (b)",
                              "INSERT INTO t VALUES (1, 'one')", "INSERT INTO t VALUES (2, 'two')",
                              "INSERT INTO t VALUES (3, 'three')", "INSERT INTO t VALUES (4, 'four')"}));
    // The update needs its own statement, because Stmt keeps the cursor open. Both belong to one
    // connection, where WHERE CURRENT OF finds the cursor by its name.
    SQLHSTMT change = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &change), SQL_SUCCESS);
    ASSERT_EQ(SQLSetCursorName(Stmt, (SQLCHAR*)"c1", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT a, b FROM t ORDER BY b", SQL_NTS), SQL_SUCCESS)
        << stmtDiag().Message;
    std::string order;
    // The loop ends at the first result other than SQL_SUCCESS, so a failing fetch also shows up
    // as a wrong order string.
    for (int row = 0; SQLFetch(Stmt) == SQL_SUCCESS; ++row) {
        SQLINTEGER a = 0;
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_SLONG, &a, 0, &length), SQL_SUCCESS);
        order += std::to_string(a);
        // By b the rows are four, one, three, two, that is a = 4, 1, 3, 2. Row 4 is current here,
        // and 'zzz' moves its key behind 'two', still ahead of the scan. A scan that simply
        // followed the index would meet it again and give "41324".
        if (row == 0) {
            ASSERT_EQ(SQLExecDirect(change, (SQLCHAR*)"UPDATE t SET b = 'zzz' WHERE CURRENT OF c1", SQL_NTS),
                      SQL_SUCCESS)
                << odbcDiag(SQL_HANDLE_STMT, change).Message;
        }
    }
    EXPECT_EQ(order, "4132");
    SQLFreeHandle(SQL_HANDLE_STMT, change);
}

// The statement is prepared but never executed, so the column descriptions have to be available
// from the prepare alone. An alias replaces the name, while type and size stay those of the
// underlying column: x is described like id, y like name.
TEST_F(DbaseSelectTest, DescribesTheTablesColumnsAndTheAliases) {
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(
        {"CREATE TABLE t (id NUMERIC(6,0), name CHAR(20), amount NUMERIC(10,2), born DATE, ok LOGICAL, note MEMO)",
         "INSERT INTO t VALUES (1, 'Ann', 2.50, {d '2020-02-29'}, .T., 'memo')"}));
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT id, name, amount, born, ok, note, id AS x, name y FROM t",
                         SQL_NTS),
              SQL_SUCCESS)
        << stmtDiag().Message;
    // Seven entries for eight result columns: the memo, column 6, is left out, so column runs 1 to
    // 5 and then 7 and 8.
    const DescribedColumn expected[] = {
        {"id", SQL_NUMERIC, 6, 0, SQL_NULLABLE},          {"name", SQL_CHAR, 20, 0, SQL_NULLABLE},
        {"amount", SQL_NUMERIC, 10, 2, SQL_NULLABLE},     {"born", SQL_TYPE_DATE, 10, 0, SQL_NULLABLE},
        {"ok", SQL_BIT, 1, 0, SQL_NULLABLE},              {"x", SQL_NUMERIC, 6, 0, SQL_NULLABLE},
        {"y", SQL_CHAR, 20, 0, SQL_NULLABLE},
    };
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(Stmt, &count), SQL_SUCCESS);
    ASSERT_EQ(count, 8);
    SQLUSMALLINT column = 0;
    for (const DescribedColumn& want : expected) {
        column = column == 5 ? 7 : column + 1;  // the memo is checked below
        SQLCHAR name[64] = "";
        // The starting values of digits and nullable differ from those expected, so an output the
        // driver leaves unset fails the comparison instead of passing by chance.
        SQLSMALLINT nameLength = 0, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(Stmt, column, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_STRCASEEQ(reinterpret_cast<char*>(name), want.Name.c_str()) << column;
        EXPECT_EQ(type, want.Type) << want.Name;
        EXPECT_EQ(size, want.Size) << want.Name;
        EXPECT_EQ(digits, want.Digits) << want.Name;
        EXPECT_EQ(nullable, want.Nullable) << want.Name;
    }
    SQLCHAR name[64] = "";
    SQLSMALLINT type = 0;
    // For the memo only name and type are checked; null pointers are passed for the outputs not
    // wanted.
    ASSERT_EQ(SQLDescribeCol(Stmt, 6, name, sizeof name, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_STRCASEEQ(reinterpret_cast<char*>(name), "note");
    EXPECT_EQ(type, SQL_LONGVARCHAR);
}

// The name the driver gives an expression is left open, and an empty one passes too. It just must
// not be the bare name of a column, in either case, which would make a + b look like a or b.
TEST_F(DbaseSelectTest, ExpressionsWithoutAnAliasAreNotNamedAfterAColumn) {
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect({"CREATE TABLE t (a NUMERIC(4,0), b NUMERIC(4,0), c CHAR(8))", "INSERT INTO t VALUES (1, 2, 'x')"}));
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT a + b, UPPER(c) FROM t", SQL_NTS), SQL_SUCCESS)
        << stmtDiag().Message;
    for (SQLUSMALLINT column : {1, 2}) {
        SQLCHAR name[64] = "";
        SQLSMALLINT type = 0;
        ASSERT_EQ(SQLDescribeCol(Stmt, column, name, sizeof name, nullptr, &type, nullptr, nullptr, nullptr),
                  SQL_SUCCESS);
        const std::string text = reinterpret_cast<char*>(name);
        for (const char* plain : {"a", "b", "c", "A", "B", "C"})
            EXPECT_NE(text, plain) << column;
    }
}

// A statement that must be refused, with the driver's native error code.
struct SyntaxCase {
    const char* Sql;
    SQLINTEGER Native;
    const char* Word;  // the message quotes it
};

// Runs the cases one after another on the same statement, so a refused statement must leave the
// handle usable. The checks are EXPECTs, so one bad case does not hide the rest, and the SQL text
// is added to tell them apart. The rfind from position 0 matches only a message that begins with
// the prefix.
void expectSyntaxErrors(SQLHSTMT stmt, const std::vector<SyntaxCase>& cases) {
    for (const SyntaxCase& c : cases) {
        EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)c.Sql, SQL_NTS), SQL_ERROR) << c.Sql;
        const OdbcDiag diag = odbcDiag(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(diag.State, "42000") << c.Sql;
        EXPECT_EQ(diag.Native, c.Native) << c.Sql;
        EXPECT_NE(diag.Message.find(c.Word), std::string::npos) << c.Sql << ": " << diag.Message;
        EXPECT_EQ(diag.Message.rfind("[flatsql]", 0), 0u) << diag.Message;
    }
}

// Three different faults, each with its own native code: a second WHERE, a HAVING without GROUP
// BY, and a WHERE with no condition after it.
TEST_F(DbaseSelectTest, SyntaxErrorsQuoteTheOffendingWord) {
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(ONE_ROW));
    expectSyntaxErrors(Stmt, {{"SELECT a FROM t WHERE a = 1 WHERE a = 2", 3804, "WHERE"},
                              {"SELECT a FROM t HAVING a > 1", 3975, "HAVING"},
                              {"SELECT a FROM t WHERE", 3905, "WHERE"}});
}

// After a table and its alias, a word that starts no clause is quoted. (A
// single word after the table is the table's alias.)
TEST_F(DbaseSelectTest, AnUnknownClauseKeywordIsQuoted) {
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(ONE_ROW));
    // Here x is taken as the alias, which makes BOGUS the first word that has no place.
    expectSyntaxErrors(Stmt, {{"SELECT a FROM t x BOGUS a", 3902, "BOGUS"}});
}

TEST_F(DbaseSelectTest, CancelFromAnotherThreadStopsALongQuery) {
    // Every row of the outer table reads the whole inner one: about 900
    // million row evaluations, far longer than the test waits.
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(numberedTable("big", "id NUMERIC(8,0)", 30000, "i")));
    std::atomic<bool> done{false};
    // Waits 200 ms so that the query is likely under way, then cancels every 50 ms, since a cancel
    // arriving while nothing runs on the statement would not stop the later work.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        while (!done) {
            SQLCancel(Stmt);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // For positive ids b.id = -a.id never holds, so EXISTS cannot stop early at a match.
    SQLRETURN rc = SQLExecDirect(
        Stmt, (SQLCHAR*)"SELECT id FROM big a WHERE EXISTS (SELECT id FROM big b WHERE b.id = -a.id)", SQL_NTS);
    // The driver may do the work while executing or only at the first fetch; rc keeps the result
    // of whichever call was cancelled.
    if (SQL_SUCCEEDED(rc))
        rc = SQLFetch(Stmt);
    // The flag must be set before the join, or the canceller would loop forever. After the join no
    // SQLCancel can run on the handle while its diagnostics are read.
    done = true;
    canceller.join();
    EXPECT_EQ(rc, SQL_ERROR);
    const OdbcDiag diag = stmtDiag();
    EXPECT_EQ(diag.State, "HY008") << diag.Message;
    EXPECT_EQ(diag.Native, 4018) << diag.Message;
}

}  // namespace
