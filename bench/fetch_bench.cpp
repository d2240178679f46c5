// Rows per second of a 1,000,000-row fetch through the test format driver,
// calling the entry points directly: bound columns with a row array of 1
// and of 100, and SQLGetData of every column.
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>

namespace {

// Runs one query three times on the same statement and times how fast its rows arrive: through
// bound columns singly and by the hundred, and through SQLGetData. main sets up the handles,
// measure takes the time around fetchAll, and fetchAll executes, fetches to the end and counts.
// Since the statement is reused, fetchAll has to leave it unbound and closed for the next run.
constexpr const char* QUERY = "SELECT TABLE 1000000";

// One array per column, for column-wise binding. The 100 elements are the upper limit for the
// rowset given to measure; a larger one would make the driver write past the arrays.
struct Columns {
    SQLINTEGER Id[100];
    SQLCHAR Name[100][21];
    SQLLEN NameLength[100];
    SQLDOUBLE Value[100];
    SQLLEN ValueLength[100];
};

bool check(SQLRETURN rc, const char* what) {
    if (SQL_SUCCEEDED(rc))
        return true;
    std::fprintf(stderr, "%s failed (%d)\n", what, rc);
    return false;
}

// Runs the query and fetches it to the end; returns the rows read.
long fetchAll(SQLHSTMT stmt, SQLULEN rowset, bool bind) {
    // Static, so the bound buffers stay off the stack.
    static Columns c;
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0);
    // The statement keeps this address, so each call sets its own variable before it executes.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    if (!check(SQLExecDirect(stmt, (SQLCHAR*)QUERY, SQL_NTS), "execute"))
        return 0;
    if (bind) {
        SQLBindCol(stmt, 1, SQL_C_SLONG, c.Id, 0, nullptr);
        // The buffer length is also the step between rows: row i's name goes to byte 21 * i. For
        // the fixed-size types the step follows from the C type, so their length is given as 0.
        SQLBindCol(stmt, 2, SQL_C_CHAR, c.Name, sizeof c.Name[0], c.NameLength);
        SQLBindCol(stmt, 3, SQL_C_DOUBLE, c.Value, 0, c.ValueLength);
    }
    long rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        // Adds the rows actually delivered, since a last rowset may be only partly filled.
        rows += static_cast<long>(fetched);
        if (!bind) {
            SQLINTEGER id;
            SQLCHAR name[21];
            SQLDOUBLE value;
            SQLLEN length;
            SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &length);
            SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &length);
            SQLGetData(stmt, 3, SQL_C_DOUBLE, &value, 0, &length);
        }
    }
    // Without the unbind, the SQLGetData run would still fill the columns bound by the run before
    // it. Closing the cursor lets the statement execute again.
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rows;
}

void measure(SQLHSTMT stmt, const char* name, SQLULEN rowset, bool bind) {
    const auto start = std::chrono::steady_clock::now();
    // The time covers executing and binding as well as fetching.
    const long rows = fetchAll(stmt, rowset, bind);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%-28s %8ld rows  %8.3f s  %12.0f rows/s\n", name, rows, seconds.count(),
                rows / seconds.count());
}

}  // namespace

int main() {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    if (!check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), "environment"))
        return 1;
    // The ODBC version has to be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), "connection") ||
        !check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DRIVER=test", SQL_NTS, nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT),
               "connect") ||
        !check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "statement"))
        return 1;
    measure(stmt, "bound, row array 1", 1, true);
    measure(stmt, "bound, row array 100", 100, true);
    measure(stmt, "SQLGetData, 3 columns", 1, false);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
