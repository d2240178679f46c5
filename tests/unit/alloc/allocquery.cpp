/*
 * Counts the heap allocations that one ODBC query makes and compares them between a small and a
 * large catalog. countQueryAllocations prepares and binds first, switches counting on for the
 * execution, the fetches and the closing of the cursor, and takes the difference of the shared
 * counter. The flag belongs to the thread, so what other threads allocate is left out.
 */
#include "allocquery.h"

#include "alloccount.h"

#include <sqlext.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// What doubling the rows may add to a sorting query's allocations.
constexpr U64 SORT_GROWTH = 4;

}  // namespace

void PrintTo(const ScanCase& scan, std::ostream* out) { *out << scan.Sql; }

std::string statementDiagnostic(SQLHSTMT stmt) {
    // Both texts start empty, so a statement without a diagnostic gives a single space.
    SQLCHAR state[6] = "", message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

U64 countQueryAllocations(SQLHDBC dbc, const ScanCase& scan, long* rows) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(scan.CursorType), 0);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR*)scan.Sql, SQL_NTS))) << statementDiagnostic(stmt);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    // Each column gets 64 bytes of one block: the column at index 2 starts at buffers[128].
    const size_t width = 64, count = static_cast<size_t>(columns);
    std::vector<char> buffers(count * width);
    std::vector<SQLLEN> indicators(count);
    for (SQLSMALLINT c = 0; c < columns; ++c)
        SQLBindCol(stmt, SQLUSMALLINT(c + 1), SQL_C_CHAR, &buffers[size_t(c) * width], width,
                   &indicators[size_t(c)]);

    const U64 before = Allocations;
    Counting = true;
    *rows = 0;
    SQLRETURN rc = SQLExecute(stmt);
    const bool executed = SQL_SUCCEEDED(rc);
    if (executed && !scan.ReadBackwards) {
        while (SQL_SUCCEEDED(rc = SQLFetch(stmt)))
            ++*rows;
    } else if (executed) {
        rc = SQLFetchScroll(stmt, SQL_FETCH_LAST, 0);
        while (SQL_SUCCEEDED(rc)) {
            ++*rows;
            rc = SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0);
        }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    Counting = false;
    const U64 made = Allocations - before;

    EXPECT_TRUE(executed) << statementDiagnostic(stmt);
    // A failing fetch ends the loops just as the end of the rows does; only SQL_NO_DATA shows that
    // all rows were read.
    EXPECT_EQ(rc, SQL_NO_DATA) << statementDiagnostic(stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return made;
}

void expectAllocationsDoNotGrow(SQLHDBC small, SQLHDBC large, const ScanCase& scan) {
    // A connection's first query loads what every later one shares (the
    // table's description, the type information).
    long rows = 0;
    countQueryAllocations(small, scan, &rows);
    countQueryAllocations(large, scan, &rows);

    long smallRows = 0, largeRows = 0;
    const U64 fewer = countQueryAllocations(small, scan, &smallRows);
    const U64 more = countQueryAllocations(large, scan, &largeRows);
    ASSERT_GT(smallRows, 100);
    ASSERT_GT(largeRows, smallRows + 100);
    // With 10 allocations on the small catalog, a sorting query may make 14 on the large one, any
    // other query 10.
    EXPECT_LE(more, fewer + (scan.Sorts ? SORT_GROWTH : 0))
        << "allocations for " << smallRows << " rows: " << fewer << ", for " << largeRows << " rows: " << more;
}
