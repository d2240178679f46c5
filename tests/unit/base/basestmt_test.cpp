// Statement handles: the state machine, fetching and getting data, the
// attributes, cursor names, cancelling and type information.
#include "driverfixture.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// SQLSetStmtAttr takes integer attributes in its pointer argument; this makes the conversion in
// one place.
SQLPOINTER number(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

using BaseStmtTest = DriverTest;

TEST_F(BaseStmtTest, CallsOutOfSequenceGetTheirSqlState) {
    char text[16];
    SQLLEN length = 0;
    // The lambdas capture nothing, which lets them convert to plain function pointers; the buffer
    // and the length are therefore passed in. The same call can earn different states: SQLFetch
    // gives HY010 while nothing has been executed, but 24000 after an UPDATE, which was executed
    // and opened no cursor.
    const struct {
        const char* Setup;  // executed first; null: none; "prepare" prepares SELECT
        SQLRETURN (*Call)(SQLHSTMT, char*, SQLLEN*);
        const char* State;
    } cases[] = {
        {nullptr, [](SQLHSTMT s, char*, SQLLEN*) { return SQLExecute(s); }, "HY007"},
        {nullptr, [](SQLHSTMT s, char*, SQLLEN*) { return SQLFetch(s); }, "HY010"},
        {nullptr, [](SQLHSTMT s, char*, SQLLEN*) { return SQLCloseCursor(s); }, "24000"},
        {"prepare", [](SQLHSTMT s, char*, SQLLEN*) { return SQLFetch(s); }, "HY010"},
        {"UPDATE t", [](SQLHSTMT s, char*, SQLLEN*) { return SQLFetch(s); }, "24000"},
        {"UPDATE t", [](SQLHSTMT s, char*, SQLLEN*) { return SQLExecute(s); }, "HY007"},
        {"SELECT", [](SQLHSTMT s, char*, SQLLEN*) { return SQLExecDirect(s, (SQLCHAR*)"SELECT", SQL_NTS); }, "24000"},
        {"SELECT", [](SQLHSTMT s, char*, SQLLEN*) { return SQLPrepare(s, (SQLCHAR*)"SELECT", SQL_NTS); }, "24000"},
        {"SELECT", [](SQLHSTMT s, char*, SQLLEN*) { return SQLGetTypeInfo(s, SQL_ALL_TYPES); }, "24000"},
        {"SELECT", [](SQLHSTMT s, char* t, SQLLEN* l) { return SQLGetData(s, 1, SQL_C_CHAR, t, 16, l); }, "24000"},
        {"SELECT", [](SQLHSTMT s, char*, SQLLEN*) { return SQLSetCursorName(s, (SQLCHAR*)"c", SQL_NTS); }, "24000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setup ? c.Setup : "(allocated)");
        // Brings the statement back to the allocated state whatever the previous case left behind.
        // This first close drops the cursor of a SELECT case, without which the SQLPrepare below
        // would be refused with 24000. Unlike SQLCloseCursor, SQLFreeStmt with SQL_CLOSE succeeds
        // when no cursor is open.
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"UPDATE t", SQL_NTS), SQL_SUCCESS);
        // An executed-directly statement that is closed is allocated again.
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"UPDATE t", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
        if (c.Setup && !strcmp(c.Setup, "prepare")) {
            ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT", SQL_NTS), SQL_SUCCESS);
        } else if (c.Setup) {
            // Executes directly, so nothing stays prepared; that is why SQLExecute after "UPDATE
            // t" is expected to give HY007.
            ASSERT_EQ(exec(c.Setup), SQL_SUCCESS);
        }
        EXPECT_EQ(c.Call(Stmt, text, &length), SQL_ERROR);
        EXPECT_EQ(stmtState(), c.State);
    }
}

TEST_F(BaseStmtTest, TextArgumentsRefuseNullPointersAndBadLengths) {
    // A null pointer is refused even with a plausible length such as 6. SQL_NTS is -3 and is the
    // one negative length with a meaning, so -7 and -4 are bad lengths, and so is 0 for statement
    // text.
    const struct {
        const char* Name;
        SQLRETURN (*Call)(SQLHSTMT);
        const char* State;
    } cases[] = {
        {"prepare null", [](SQLHSTMT s) { return SQLPrepare(s, nullptr, SQL_NTS); }, "HY009"},
        {"prepareW null", [](SQLHSTMT s) { return SQLPrepareW(s, nullptr, SQL_NTS); }, "HY009"},
        {"execute null", [](SQLHSTMT s) { return SQLExecDirect(s, nullptr, 6); }, "HY009"},
        {"prepare 0", [](SQLHSTMT s) { return SQLPrepare(s, (SQLCHAR*)"SELECT", 0); }, "HY090"},
        {"executeW 0", [](SQLHSTMT s) { return SQLExecDirectW(s, (SQLWCHAR*)u"SELECT", 0); }, "HY090"},
        {"execute -7", [](SQLHSTMT s) { return SQLExecDirect(s, (SQLCHAR*)"SELECT", -7); }, "HY090"},
        {"cursor name null", [](SQLHSTMT s) { return SQLSetCursorName(s, nullptr, SQL_NTS); }, "HY009"},
        {"cursor name -4", [](SQLHSTMT s) { return SQLSetCursorName(s, (SQLCHAR*)"c", -4); }, "HY090"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Call(Stmt), SQL_ERROR);
        EXPECT_EQ(stmtState(), c.State);
        // A refused call must leave the statement as it was. SQLExecute failing with HY007 proves
        // that no part of the text was kept, and the next case again starts from an unprepared
        // statement.
        EXPECT_EQ(SQLExecute(Stmt), SQL_ERROR);  // nothing was prepared
        EXPECT_EQ(stmtState(), "HY007");
    }
}

TEST_F(BaseStmtTest, PreparedStatementRunsAgainAfterItsCursorIsClosed) {
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT columns = 0;
    // The column count is already available after preparing, before the first execution.
    ASSERT_EQ(SQLNumResultCols(Stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 1);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS);
        EXPECT_EQ(fetchAll(), (std::vector<std::string>{"row 1", "row 2"}));
        // Fetching again at the end keeps giving SQL_NO_DATA, because the cursor stays open until
        // it is closed explicitly.
        EXPECT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
        SQLLEN rows = 0;
        ASSERT_EQ(SQLRowCount(Stmt, &rows), SQL_SUCCESS);
        // For a SELECT the row count is reported as unknown, -1, even after all rows were read;
        // the DELETE further down reports a real count.
        EXPECT_EQ(rows, -1);
        ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS);
    // With no further result SQLMoreResults also closes the cursor. The statement falls back to
    // prepared, so the fetch gives HY010 as it does after a bare SQLPrepare, and the direct
    // execution below needs no close first.
    EXPECT_EQ(SQLMoreResults(Stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLFetch(Stmt), SQL_ERROR);  // the cursor is closed
    EXPECT_EQ(stmtState(), "HY010");

    ASSERT_EQ(exec("DELETE FROM t"), SQL_SUCCESS);
    SQLLEN rows = 0;
    ASSERT_EQ(SQLRowCount(Stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 1);
    ASSERT_EQ(SQLNumResultCols(Stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 0);
}

TEST_F(BaseStmtTest, GetDataReturnsLongValuesInPiecesThenNoData) {
    ASSERT_EQ(exec("SELECT ROWS 12"), SQL_SUCCESS);
    // Ten fetches reach "row 10", whose six characters do not fit into one piece.
    for (int n = 0; n < 10; ++n)
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    char piece[4];
    memset(piece, 'x', sizeof piece);
    SQLLEN length = 0;
    // Passes 3 although the array has 4 bytes, so the last 'x' shows a write past the given
    // length. Each piece carries two characters and a terminator.
    ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, piece, 3, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stmtState(), "01004");
    EXPECT_EQ(length, 6);  // "row 10"
    EXPECT_STREQ(piece, "ro");
    EXPECT_EQ(piece[3], 'x');
    std::string rest;
    SQLRETURN rc;
    // Continues where the first piece ended: "w ", then "10", then SQL_NO_DATA once the value is
    // used up. Appending works without the length because each piece is terminated.
    while ((rc = SQLGetData(Stmt, 1, SQL_C_CHAR, piece, 3, &length)) != SQL_NO_DATA) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc));
        rest += piece;
    }
    EXPECT_EQ(rest, "w 10");

    // A new fetch starts the column over; column 0 and columns past the
    // last are no columns, and a negative length is refused.
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    SQLWCHAR wide[16];
    // This row is "row 11": six UTF-16 units, so the length is 12 bytes without the terminator,
    // and the unit at index 5 is the last '1'.
    ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_WCHAR, wide, sizeof wide, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(wide[5], u'1');
    for (SQLUSMALLINT column : {0, 2}) {
        EXPECT_EQ(SQLGetData(Stmt, column, SQL_C_CHAR, piece, 3, &length), SQL_ERROR);
        EXPECT_EQ(stmtState(), "07009");
    }
    EXPECT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, piece, -1, &length), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY090");
}

// A diagnostic of the statement as a whole belongs to no row and no column;
// one of a fetched row names that row of the rowset.
TEST_F(BaseStmtTest, DiagnosticRowNumberSaysWhetherARowIsConcerned) {
    // Reads record 1 only. Fetching a diagnostic field does not clear the records, so this can
    // follow stmtState or precede it, but it must come before the next call on the statement.
    auto rowOfFirstDiagnostic = [this] {
        SQLLEN row = 0;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr),
                  SQL_SUCCESS);
        return row;
    };
    EXPECT_EQ(SQLFetch(Stmt), SQL_ERROR);  // no cursor
    EXPECT_EQ(stmtState(), "HY010");
    EXPECT_EQ(rowOfFirstDiagnostic(), SQL_NO_ROW_NUMBER);
    SQLINTEGER column = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(column, SQL_NO_COLUMN_NUMBER);

    ASSERT_EQ(exec("SELECT ROWS 1"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    char piece[3];
    SQLLEN length = 0;
    // "row 1" does not fit into 3 bytes, which posts 01004. Although a row is current, this
    // truncation is reported for the statement as a whole.
    ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(rowOfFirstDiagnostic(), SQL_NO_ROW_NUMBER);

    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT TABLE 3 BROKEN 2"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(Stmt), SQL_ERROR);
    // The failing row is the second of the result, but the number counts within the rowset. With
    // the default rowset of one row that is 1, not 2.
    EXPECT_EQ(rowOfFirstDiagnostic(), 1);
}

TEST_F(BaseStmtTest, FetchFillsRowsFetchedAndRowStatus) {
    // The starting values 99 and 9 are none of the expected results, so a variable the driver
    // never wrote would show. The statement keeps the addresses of both variables and writes
    // through them at each fetch, so they have to outlive the last one.
    SQLULEN fetched = 99;
    SQLUSMALLINT status[3] = {9, 9, 9};
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_ARRAY_SIZE, number(3), 0), SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT ROWS 1"), SQL_SUCCESS);
    // One row in a rowset of three still counts as success: fetched becomes 1, and the status
    // entry after the row becomes SQL_ROW_NOROW.
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_NOROW);
    SQLULEN row = 0;
    ASSERT_EQ(SQLGetStmtAttr(Stmt, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, 1u);
    EXPECT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
    // The fetch at the end writes the count as well, 0, and the current row number goes back to 0;
    // neither keeps the value of the last good fetch.
    EXPECT_EQ(fetched, 0u);
    ASSERT_EQ(SQLGetStmtAttr(Stmt, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, 0u);
}

TEST_F(BaseStmtTest, AttributesRoundTripSubstituteOrRefuse) {
    // The cases run in order on one statement and are not undone, so an accepted value still holds
    // in the cases after it. A substituted value succeeds with 01S02 and reads back as what the
    // driver chose: a keyset-driven cursor becomes static. Read is not looked at for refused
    // cases.
    const struct {
        SQLINTEGER Attribute;
        SQLULEN Value;
        SQLULEN Read;        // what reading it back gives
        const char* State;   // "" accepted, "01S02" substituted, else refused
    } cases[] = {
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC, ""},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC, "01S02"},
        {SQL_ATTR_CURSOR_TYPE, 42, 0, "HY024"},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, SQL_NONSCROLLABLE, ""},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_CONCUR_LOCK, ""},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_ROWVER, SQL_CONCUR_LOCK, "01S02"},
        {SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, SQL_INSENSITIVE, "01S02"},
        {SQL_ATTR_ROW_ARRAY_SIZE, 20, 20, ""},
        {SQL_ATTR_ROW_ARRAY_SIZE, 0, 0, "HY024"},
        {SQL_ATTR_ROW_BIND_TYPE, 64, 64, ""},
        {SQL_ATTR_PARAMSET_SIZE, 5, 5, ""},
        {SQL_ATTR_MAX_ROWS, 10, 10, ""},
        {SQL_ATTR_MAX_LENGTH, 100, 100, ""},
        {SQL_ATTR_QUERY_TIMEOUT, 30, 0, "01S02"},
        {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, 0, "HYC00"},
        {SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_NOSCAN_ON, ""},
        {SQL_ATTR_NOSCAN, 5, 0, "HY024"},
        {SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, SQL_RD_OFF, ""},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, 0, "HYC00"},
        {SQL_ATTR_KEYSET_SIZE, 8, 8, ""},
        {SQL_ATTR_SIMULATE_CURSOR, SQL_SC_UNIQUE, SQL_SC_UNIQUE, ""},
        {SQL_ATTR_ENABLE_AUTO_IPD, SQL_TRUE, 0, "HYC00"},
        {SQL_ATTR_ROW_NUMBER, 3, 0, "HY092"},
        {SQL_ATTR_IMP_ROW_DESC, 0, 0, "HY017"},
        {SQL_ATTR_APP_ROW_DESC, 12345, 0, "HY024"},
        {999, 1, 0, "HY092"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Attribute << "=" << c.Value);
        SQLRETURN rc = SQLSetStmtAttr(Stmt, c.Attribute, number(c.Value), 0);
        // An empty state means SQL_SUCCESS, 01S02 means SQL_SUCCESS_WITH_INFO, and any other state
        // means SQL_ERROR. The first two changed the attribute and are read back.
        const bool accepted = !*c.State || !strcmp(c.State, "01S02");
        EXPECT_EQ(rc, !*c.State ? SQL_SUCCESS : accepted ? SQL_SUCCESS_WITH_INFO : SQL_ERROR);
        EXPECT_EQ(stmtState(), c.State);
        if (!accepted)
            continue;
        // 7777 is no expected value, so a getter that wrote nothing would fail the comparison.
        SQLULEN read = 7777;
        ASSERT_EQ(SQLGetStmtAttr(Stmt, c.Attribute, &read, 0, nullptr), SQL_SUCCESS);
        // The scrollable and sensitivity attributes are compared in their low 32 bits only, the
        // others over the full width of SQLULEN.
        const SQLULEN width = c.Attribute == SQL_ATTR_CURSOR_SCROLLABLE ||
                                      c.Attribute == SQL_ATTR_CURSOR_SENSITIVITY ? 0xffffffffu : ~SQLULEN(0);
        EXPECT_EQ(read & width, c.Read);
    }
    // The descriptors are the statement's own, and naming them again is fine.
    SQLHDESC ard = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttr(Stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    EXPECT_NE(ard, nullptr);
    EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_APP_ROW_DESC, ard, 0), SQL_SUCCESS);
    // A descriptor that came with the statement cannot be freed on its own. The refusal is posted
    // on the descriptor handle, which therefore has to be still valid for reading the state.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
    EXPECT_EQ(sqlState(SQL_HANDLE_DESC, ard), "HY017");
}

// The same kind of change is refused with a different state depending on the phase: HY011 once a
// statement is prepared, 24000 once its cursor is open. Even setting the cursor type to a value
// the driver supports is refused.
TEST_F(BaseStmtTest, CursorShapeIsFixedOncePreparedOrOpen) {
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, number(SQL_CURSOR_STATIC), 0), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY011");
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CONCURRENCY, number(SQL_CONCUR_LOCK), 0), SQL_ERROR);
    EXPECT_EQ(stmtState(), "24000");
    // Other attributes may change with the cursor open.
    EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_MAX_LENGTH, number(5), 0), SQL_SUCCESS);
}

TEST_F(BaseStmtTest, MaxRowsAndNoScanShapeTheStatement) {
    // The limit is set before executing; of the nine rows the first four are delivered.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_MAX_ROWS, number(4), 0), SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT ROWS 9"), SQL_SUCCESS);
    EXPECT_EQ(fetchAll().size(), 4u);
    // Past the limit the cursor stays at its end.
    EXPECT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);

    // With scanning off an unbalanced brace reaches the engine as written.
    EXPECT_EQ(exec("UPDATE t SET a = {fn UCASE(b)"), SQL_ERROR);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_NOSCAN, number(SQL_NOSCAN_ON), 0), SQL_SUCCESS);
    EXPECT_EQ(exec("UPDATE t SET a = {fn UCASE(b)"), SQL_SUCCESS);
}

TEST_F(BaseStmtTest, CursorNamesAreUniqueAndReservedNamesRefused) {
    char name[32];
    SQLSMALLINT length = 0;
    // A statement has a name before one is set: a generated one beginning with SQL_CUR. The
    // returned length leaves out the terminator.
    ASSERT_EQ(SQLGetCursorName(Stmt, (SQLCHAR*)name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_EQ(strncmp(name, "SQL_CUR", 7), 0);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(name)));

    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &other), SQL_SUCCESS);
    char otherName[32];
    ASSERT_EQ(SQLGetCursorName(other, (SQLCHAR*)otherName, sizeof otherName, &length), SQL_SUCCESS);
    EXPECT_STRNE(name, otherName);

    ASSERT_EQ(SQLSetCursorName(Stmt, (SQLCHAR*)"orders_cursor", SQL_NTS), SQL_SUCCESS);
    // Names are compared without regard to case, so ORDERS_CURSOR collides with orders_cursor and
    // gives 3C000. The prefixes SQL_CUR and SQLCUR are reserved in either case, and an empty name
    // is invalid too; these give 34000.
    const struct {
        const char* Name;
        const char* State;
    } refused[] = {{"ORDERS_CURSOR", "3C000"}, {"SQL_CUR9", "34000"}, {"sqlcur1", "34000"}, {"", "34000"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SQLSetCursorName(other, (SQLCHAR*)c.Name, SQL_NTS), SQL_ERROR);
        EXPECT_EQ(sqlState(SQL_HANDLE_STMT, other), c.State);
    }
    // The statement itself may keep its name.
    EXPECT_EQ(SQLSetCursorName(Stmt, (SQLCHAR*)"Orders_Cursor", SQL_NTS), SQL_SUCCESS);

    SQLWCHAR wide[5];
    // The wide form counts in characters: 5 leaves room for "Orde" and the terminator, while the
    // length is that of the whole name, 13. The capital O shows that setting the same name in
    // another case replaced the old spelling.
    ASSERT_EQ(SQLGetCursorNameW(Stmt, wide, 5, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stmtState(), "01004");
    EXPECT_EQ(length, 13);  // characters
    EXPECT_EQ(wide[0], u'O');
    EXPECT_EQ(wide[4], 0);
    EXPECT_EQ(SQLFreeStmt(other, SQL_DROP), SQL_SUCCESS);
}

TEST_F(BaseStmtTest, CancelStopsARunningFetchAndOnlyThat) {
    // Cancelled while nothing runs: the next call starts afresh.
    ASSERT_EQ(SQLCancel(Stmt), SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT ROWS 1"), SQL_SUCCESS);
    EXPECT_EQ(fetchAll().size(), 1u);
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);

    // The fetch of this statement blocks until it is cancelled, so it needs the second thread to
    // end.
    ASSERT_EQ(exec("SELECT WAIT"), SQL_SUCCESS);
    std::atomic<bool> returned{false};
    std::thread canceller([&] {
        // The fetch clears requests made before it starts, so ask until it ends.
        while (!returned)
            SQLCancel(Stmt);
    });
    // Only keeps the result here and checks it after the join. An ASSERT failing at this point
    // would leave the function with the thread still joinable, and destroying such a std::thread
    // ends the program.
    SQLRETURN rc = SQLFetch(Stmt);
    // Has to come before the join, because the canceller loops until it sees this flag.
    returned = true;
    canceller.join();
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY008");
}

TEST_F(BaseStmtTest, TypeInfoIsAResultSortedByDataType) {
    ASSERT_EQ(SQLGetTypeInfo(Stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(Stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 19);
    std::vector<std::pair<std::string, SQLSMALLINT>> rows;
    while (SQLFetch(Stmt) == SQL_SUCCESS) {
        char name[64];
        SQLSMALLINT type = 0;
        SQLLEN length = 0;
        // The columns are read in ascending order. The name buffer is used again for column 4,
        // which works because emplace_back has copied the name into a std::string by then.
        ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_SSHORT, &type, 0, &length), SQL_SUCCESS);
        rows.emplace_back(name, type);
        SQLINTEGER size = 0;
        ASSERT_EQ(SQLGetData(Stmt, 3, SQL_C_SLONG, &size, 0, &length), SQL_SUCCESS);
        EXPECT_GT(size, 0);
        ASSERT_EQ(SQLGetData(Stmt, 4, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
        // Column 4 is the literal prefix: a single character for the text and date types, and NULL
        // for INTEGER, whose literals take none.
        EXPECT_EQ(length, type == SQL_INTEGER ? SQL_NULL_DATA : 1);
    }
    // The order follows the numeric type codes, not the names: 1, 4, 12, 12, 91, 93. VARCHAR and
    // TEXT share the code 12, and the test also fixes their order.
    const std::vector<std::pair<std::string, SQLSMALLINT>> expected = {
        {"CHAR", SQL_CHAR}, {"INTEGER", SQL_INTEGER}, {"VARCHAR", SQL_VARCHAR},
        {"TEXT", SQL_VARCHAR}, {"DATE", SQL_TYPE_DATE}, {"TIMESTAMP", SQL_TYPE_TIMESTAMP}};
    EXPECT_EQ(rows, expected);

    ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetTypeInfo(Stmt, SQL_VARCHAR), SQL_SUCCESS);
    EXPECT_EQ(fetchAll(), (std::vector<std::string>{"VARCHAR", "TEXT"}));
    ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    // A valid type the driver does not offer gives an empty result, not an error, and its cursor
    // has to be closed like any other. A number that is no ODBC type is refused with HY004.
    ASSERT_EQ(SQLGetTypeInfo(Stmt, SQL_BIGINT), SQL_SUCCESS);
    EXPECT_TRUE(fetchAll().empty());
    ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetTypeInfo(Stmt, 4242), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY004");
}

// Runs the inherited fixture with ODBC 2 as the version the application declares, on which the
// type codes and column names depend.
class BaseStmtOdbc2Test : public DriverTest {
    SQLULEN version() const override { return SQL_OV_ODBC2; }
};

TEST_F(BaseStmtOdbc2Test, TypeInfoSpeaksOdbc2) {
    // An ODBC 2 application asks for dates by the ODBC 2 code.
    ASSERT_EQ(SQLGetTypeInfo(Stmt, SQL_DATE), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    SQLSMALLINT type = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_SSHORT, &type, 0, &length), SQL_SUCCESS);
    // The result has to carry the code the application knows, SQL_DATE (9), where an ODBC 3
    // application gets SQL_TYPE_DATE (91).
    EXPECT_EQ(type, SQL_DATE);
    char name[32];
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // Column names follow the version too: the third column is PRECISION in ODBC 2 and COLUMN_SIZE
    // in ODBC 3.
    ASSERT_EQ(SQLDescribeCol(Stmt, 3, (SQLCHAR*)name, sizeof name, &nameLength, &sqlType, &size, &digits,
                             &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "PRECISION");
}

}  // namespace

namespace {

using BaseStmtThreadTest = DriverTest;

// Statements of one connection come and go on one thread while a sibling
// runs on another: the statement list and cursor names are shared.
TEST_F(BaseStmtThreadTest, SiblingStatementsRunWhileOthersAreFreed) {
    std::atomic<bool> done{false};
    // Each thread works on its own statement handle, so what they share is the connection. Every
    // round allocates, names, executes and frees one statement, which adds to and takes from the
    // shared list while the main thread runs.
    std::thread churn([&] {
        for (int n = 0; n < 200; ++n) {
            SQLHSTMT other = SQL_NULL_HSTMT;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &other), SQL_SUCCESS);
            const std::string name = "churn" + std::to_string(n);
            EXPECT_EQ(SQLSetCursorName(other, (SQLCHAR*)name.c_str(), SQL_NTS), SQL_SUCCESS);
            EXPECT_EQ(exec("SELECT ROWS 1", other), SQL_SUCCESS);
            // Frees the statement with its cursor still open and no row fetched; this must succeed
            // without a close first.
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
        }
        done = true;
    });
    while (!done) {
        ASSERT_EQ(exec("SELECT ROWS 2"), SQL_SUCCESS);
        EXPECT_EQ(fetchAll().size(), 2u);
        char name[32];
        SQLSMALLINT length = 0;
        // Reads a cursor name while the other thread sets and releases names on the same
        // connection.
        EXPECT_EQ(SQLGetCursorName(Stmt, (SQLCHAR*)name, sizeof name, &length), SQL_SUCCESS);
        // Needed in each round, since executing again with the cursor open would be refused with
        // 24000.
        ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    }
    churn.join();
}

}  // namespace
