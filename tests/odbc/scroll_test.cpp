// Scrollable cursors over dBASE tables: a static cursor moved in every
// direction, by SQLFetchScroll and by SQLExtendedFetch, returns in each
// position the row a forward read returns there, over a table, a join, a
// filtered query, and sorted, grouped, distinct and union results; DQ=0 reads the whole result when the statement executes;
// a fetch past the end leaves no current row; the cursor types and the
// scrolling the driver answers for are the ones a statement has.
#include "dbaseclient.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

SQLPOINTER number(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

// t: id 1..20, name "r1".."r20"; u: k 1..4.
std::vector<std::string> tables() {
    std::vector<std::string> statements =
        numberedTable("t", "id NUMERIC(4,0), name CHAR(8)", 20, "i, 'r' + LTRIM(STR(i, 4))");
    for (std::string& sql : numberedTable("u", "k NUMERIC(4,0)", 4, "i"))
        statements.push_back(std::move(sql));
    return statements;
}

const char* const QUERIES[] = {
    "SELECT id, name FROM t",
    "SELECT t.id, u.k FROM t, u WHERE u.k <> 2",
    // Null-extended rows, and an ORDER BY served below the join.
    "SELECT t.id, u.k FROM t LEFT JOIN u ON t.id = u.k * 3",
    "SELECT t.id, u.k FROM t, u WHERE u.k < 3 ORDER BY t.name",
    "SELECT name FROM t WHERE id <> 3 AND id <> 8 AND id < 18",
    // Sorted, grouped and combined results number their own rows.
    "SELECT id, name FROM t ORDER BY name DESC",
    "SELECT INT(id / 2), COUNT(*), MAX(name) FROM t GROUP BY INT(id / 2)",
    "SELECT id, COUNT(*) FROM t WHERE id > 10",
    "SELECT DISTINCT INT(id / 2) FROM t",
    "SELECT id FROM t WHERE id < 5 UNION ALL SELECT k FROM u UNION SELECT id FROM t WHERE id > 15",
};

// A move and the row it lands on: from 1, -1 the last row, -2 the one
// before, 0 no row (before the start or after the end).
struct Move {
    SQLSMALLINT Orientation;
    SQLLEN Offset;
    long Row;
};

const Move MOVES[] = {
    {SQL_FETCH_FIRST, 0, 1},     {SQL_FETCH_LAST, 0, -1},     {SQL_FETCH_ABSOLUTE, 7, 7},
    {SQL_FETCH_RELATIVE, -3, 4}, {SQL_FETCH_PRIOR, 0, 3},     {SQL_FETCH_NEXT, 0, 4},
    {SQL_FETCH_FIRST, 0, 1},     {SQL_FETCH_PRIOR, 0, 0},     {SQL_FETCH_NEXT, 0, 1},
    {SQL_FETCH_LAST, 0, -1},     {SQL_FETCH_NEXT, 0, 0},      {SQL_FETCH_PRIOR, 0, -1},
    {SQL_FETCH_ABSOLUTE, -2, -2}, {SQL_FETCH_RELATIVE, 1, -1}, {SQL_FETCH_RELATIVE, 1, 0},
    {SQL_FETCH_ABSOLUTE, 2, 2},  {SQL_FETCH_ABSOLUTE, 1000, 0}, {SQL_FETCH_RELATIVE, -1, -1},
};

class ScrollTest : public DbaseClientTest {
protected:
    // The current row's columns as text, "|" between them.
    std::string rowText(SQLHSTMT stmt) {
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
        std::string text;
        for (SQLUSMALLINT column = 1; column <= columns; ++column) {
            SQLCHAR value[64] = "";
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(stmt, column, SQL_C_CHAR, value, sizeof value, &length), SQL_SUCCESS)
                << odbcDiag(SQL_HANDLE_STMT, stmt).Message;
            text += (column > 1 ? "|" : "") + std::string(reinterpret_cast<char*>(value));
        }
        return text;
    }
    // The rows of sql read forward on a statement of its own.
    std::vector<std::string> readForward(const char* sql) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << odbcDiag(SQL_HANDLE_STMT, stmt).Message;
        std::vector<std::string> rows;
        while (SQLFetch(stmt) == SQL_SUCCESS)
            rows.push_back(rowText(stmt));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return rows;
    }
    void openStatic(const char* sql) {
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, number(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    }
    // Makes every move by fetch, checking each against the forward read.
    template <typename Fetch>
    void expectMovesReadTheForwardRows(Fetch fetch) {
        for (const char* sql : QUERIES) {
            SCOPED_TRACE(sql);
            const std::vector<std::string> forward = readForward(sql);
            ASSERT_GE(forward.size(), 8u);
            ASSERT_NO_FATAL_FAILURE(openStatic(sql));
            const long count = long(forward.size());
            for (const Move& move : MOVES) {
                SCOPED_TRACE("orientation " + std::to_string(move.Orientation) + " offset " +
                             std::to_string(move.Offset));
                const long row = move.Row < 0 ? count + 1 + move.Row : move.Row;
                const SQLRETURN rc = fetch(move.Orientation, move.Offset);
                if (row == 0) {
                    EXPECT_EQ(rc, SQL_NO_DATA);
                    continue;
                }
                ASSERT_EQ(rc, SQL_SUCCESS) << stmtDiag().Message;
                EXPECT_EQ(rowText(Stmt), forward[row - 1]);
                SQLULEN position = 0;
                ASSERT_EQ(SQLGetStmtAttr(Stmt, SQL_ATTR_ROW_NUMBER, &position, 0, nullptr), SQL_SUCCESS);
                EXPECT_EQ(position, SQLULEN(row));
            }
        }
    }
};

TEST_F(ScrollTest, FetchScrollLandsOnTheRowsOfAForwardRead) {
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(tables()));
    expectMovesReadTheForwardRows(
        [&](SQLSMALLINT orientation, SQLLEN offset) { return SQLFetchScroll(Stmt, orientation, offset); });
}

TEST_F(ScrollTest, ExtendedFetchLandsOnTheRowsOfAForwardRead) {
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(tables()));
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ROWSET_SIZE, number(1), 0), SQL_SUCCESS);
    expectMovesReadTheForwardRows([&](SQLSMALLINT orientation, SQLLEN offset) {
        SQLULEN fetched = 0;
        SQLUSMALLINT status = 99;
        const SQLRETURN rc = SQLExtendedFetch(Stmt, SQLUSMALLINT(orientation), offset, &fetched, &status);
        EXPECT_EQ(fetched, rc == SQL_SUCCESS ? 1u : 0u);
        if (rc == SQL_SUCCESS) {
            EXPECT_EQ(status, SQL_ROW_SUCCESS);
        }
        return rc;
    });
}

// A rowset of several rows over the join: each bound element holds the row
// of its position, and the last rowset is cut at the end.
TEST_F(ScrollTest, ARowsetHoldsTheRowsOfItsPositions) {
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(tables()));
    const char* sql = QUERIES[1];
    const std::vector<std::string> forward = readForward(sql);
    ASSERT_EQ(forward.size(), 60u);
    constexpr SQLULEN SIZE = 7;
    SQLINTEGER id[SIZE] = {}, k[SIZE] = {};
    SQLLEN idLength[SIZE] = {}, kLength[SIZE] = {};
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_ARRAY_SIZE, number(SIZE), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(openStatic(sql));
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, id, 0, idLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(Stmt, 2, SQL_C_SLONG, k, 0, kLength), SQL_SUCCESS);
    const struct {
        SQLSMALLINT Orientation;
        SQLLEN Offset;
        SQLULEN First;
        SQLULEN Rows;
    } moves[] = {{SQL_FETCH_ABSOLUTE, 30, 30, 7}, {SQL_FETCH_LAST, 0, 54, 7}, {SQL_FETCH_ABSOLUTE, 57, 57, 4},
                 {SQL_FETCH_PRIOR, 0, 50, 7},     {SQL_FETCH_FIRST, 0, 1, 7}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.First);
        ASSERT_EQ(SQLFetchScroll(Stmt, move.Orientation, move.Offset), SQL_SUCCESS) << stmtDiag().Message;
        ASSERT_EQ(fetched, move.Rows);
        for (SQLULEN n = 0; n < fetched; ++n)
            EXPECT_EQ(std::to_string(id[n]) + "|" + std::to_string(k[n]), forward[move.First - 1 + n]);
    }
}

TEST_F(ScrollTest, FetchingPastTheEndLeavesNoCurrentRow) {
    ASSERT_NO_FATAL_FAILURE(makeTables(tables()));
    for (const char* settings : {"", ";DQ=0"}) {
        for (SQLULEN cursor : {SQLULEN(SQL_CURSOR_FORWARD_ONLY), SQLULEN(SQL_CURSOR_STATIC)}) {
            SCOPED_TRACE(std::string(settings) + " cursor " + std::to_string(cursor));
            if (Stmt) {
                SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
                SQLDisconnect(Dbc);
                Stmt = SQL_NULL_HSTMT;
            }
            ASSERT_NO_FATAL_FAILURE(connect(settings));
            ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, number(cursor), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT id FROM t WHERE id > 18", SQL_NTS), SQL_SUCCESS)
                << stmtDiag().Message;
            ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
            ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
            EXPECT_EQ(rowText(Stmt), "20");
            EXPECT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
            SQLCHAR value[8] = "";
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, value, sizeof value, &length), SQL_ERROR);
            EXPECT_EQ(stmtDiag().State, "24000");
            EXPECT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
        }
    }
}

// Bytes the process has read from files so far.
unsigned long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// With DQ=0 executing reads the whole table (its records are what the
// result's row numbers are made from); by default it reads what opening
// the result needs, and the rows are read as they are fetched.
TEST_F(ScrollTest, DqZeroEvaluatesTheWholeResultAtExecution) {
    ASSERT_NO_FATAL_FAILURE(makeTables(
        numberedTable("big", "id NUMERIC(8,0), name CHAR(40)", 20000, "i, 'r' + LTRIM(STR(i, 8))")));
    const auto tableSize = std::filesystem::file_size(getDataDir() + "/big.dbf");
    for (const char* settings : {"", ";DQ=0"}) {
        SCOPED_TRACE(settings);
        if (Stmt) {
            SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
            SQLDisconnect(Dbc);
            Stmt = SQL_NULL_HSTMT;
        }
        ASSERT_NO_FATAL_FAILURE(connect(settings));
        ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT id FROM big WHERE id > 0", SQL_NTS), SQL_SUCCESS);
        const unsigned long long before = bytesRead();
        ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
        const unsigned long long atExecution = bytesRead() - before;
        if (*settings)
            EXPECT_GE(atExecution, tableSize);
        else
            EXPECT_LT(atExecution, tableSize / 10);
        SQLLEN rows = 0;
        for (SQLRETURN rc = SQLFetch(Stmt); rc == SQL_SUCCESS; rc = SQLFetch(Stmt))
            ++rows;
        EXPECT_EQ(rows, 20000);
    }
}

TEST_F(ScrollTest, KeysetAndDynamicCursorsAreStatic) {
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(tables()));
    for (SQLULEN asked : {SQLULEN(SQL_CURSOR_KEYSET_DRIVEN), SQLULEN(SQL_CURSOR_DYNAMIC)}) {
        EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, number(asked), 0), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(stmtDiag().State, "01S02");
        SQLULEN type = 0;
        ASSERT_EQ(SQLGetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, SQLULEN(SQL_CURSOR_STATIC));
    }
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT id FROM t", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, 12), SQL_SUCCESS);
    EXPECT_EQ(rowText(Stmt), "12");
}

// What SQLGetInfo says is what a statement does: the static cursor scrolls
// (checked above), a forward-only one refuses to, neither has bookmarks.
TEST_F(ScrollTest, InformationAnswersTheScrollingStatementsHave) {
    ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(tables()));
    auto info = [&](SQLUSMALLINT type) {
        SQLUINTEGER value = 0;
        EXPECT_EQ(SQLGetInfo(Dbc, type, &value, sizeof value, nullptr), SQL_SUCCESS) << type;
        return value;
    };
    EXPECT_EQ(info(SQL_SCROLL_OPTIONS), SQLUINTEGER(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC));
    const SQLUINTEGER scrolling = SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE;
    EXPECT_EQ(info(SQL_STATIC_CURSOR_ATTRIBUTES1) & (scrolling | SQL_CA1_BOOKMARK), scrolling);
    EXPECT_EQ(info(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1) & (scrolling | SQL_CA1_BOOKMARK), SQLUINTEGER(SQL_CA1_NEXT));
    EXPECT_EQ(info(SQL_KEYSET_CURSOR_ATTRIBUTES1), 0u);
    EXPECT_EQ(info(SQL_DYNAMIC_CURSOR_ATTRIBUTES1), 0u);
    EXPECT_EQ(info(SQL_BOOKMARK_PERSISTENCE), 0u);

    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT id FROM t", SQL_NTS), SQL_SUCCESS);
    for (SQLSMALLINT orientation : {SQL_FETCH_FIRST, SQL_FETCH_LAST, SQL_FETCH_ABSOLUTE, SQL_FETCH_PRIOR}) {
        EXPECT_EQ(SQLFetchScroll(Stmt, orientation, 1), SQL_ERROR) << orientation;
        EXPECT_EQ(stmtDiag().State, "HY106");
    }
    ASSERT_NO_FATAL_FAILURE(openStatic("SELECT id FROM t"));
    EXPECT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_BOOKMARK, 0), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "HY106");
}

}  // namespace
