// Environment, connection and statement attributes through the driver
// manager: each value set is read back as the application would, bad values
// and unknown attributes fail, and the attributes that shape a result show
// their effect on it. Environment attributes never reach a driver (no driver
// is loaded before a connection is made), so those cases pin what the driver
// manager answers.
#include "odbcclient.h"

#include <cstring>
#include <string>

namespace {

// Most checks are table rows of AttrCase: a handle made for that row gets one set call, then the
// return code, SQLSTATE and value read back are compared, so a row cannot see what an earlier row
// set. The environment, connection and statement tables share this shape and differ in how the
// handle is prepared. The other tests cover what one set and one read cannot show, such as
// settings made before connecting, truncated strings, ODBC 2 calls and fetches under a row limit.
// The two fixtures build on OdbcClientTest and use its Env, Dbc and Stmt, which must be opened or
// allocated before an attribute is touched.
constexpr SQLINTEGER UNKNOWN_ATTRIBUTE = 54321;
// Has every bit set, a value that no row expects from a read. A row that did expect it would skip
// its read-back without notice.
constexpr SQLULEN UNREADABLE = ~SQLULEN{0};

// One attribute set to one value on a fresh handle: what the call returns,
// and what reading the attribute gives afterwards (UNREADABLE: not read).
struct AttrCase {
    const char* Name;
    SQLINTEGER Attribute;
    // Holds either an integer or an address, since the set calls take both through one pointer
    // argument.
    SQLULEN Value;
    SQLRETURN Rc;
    // Empty when the call should leave no diagnostic. A success with info names its state here
    // just as an error does.
    const char* State;
    // For a refused value this is what the handle held before the call, so the row also proves
    // that the failure changed nothing. For a replaced value it is the replacement.
    SQLULEN After;
};

// Integer attributes travel in the bits of the pointer itself, so the result must not be
// dereferenced.
SQLPOINTER asPointer(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }
SQLULEN addressOf(const void* p) { return reinterpret_cast<SQLULEN>(p); }

// The refused version expects SQL_OV_ODBC3 because the test sets that version before it applies
// the row. The other refused rows with a readable value expect the attribute's default.
const AttrCase ENV_CASES[] = {
    {"version 2", SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC2, SQL_SUCCESS, "", SQL_OV_ODBC2},
    {"version 3.80", SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3_80, SQL_SUCCESS, "", SQL_OV_ODBC3_80},
    {"version unknown", SQL_ATTR_ODBC_VERSION, 7, SQL_ERROR, "HY024", SQL_OV_ODBC3},
    {"pooling per driver", SQL_ATTR_CONNECTION_POOLING, SQL_CP_ONE_PER_DRIVER, SQL_SUCCESS, "",
     SQL_CP_ONE_PER_DRIVER},
    {"pooling unknown", SQL_ATTR_CONNECTION_POOLING, 9, SQL_ERROR, "HY024", SQL_CP_OFF},
    {"match relaxed", SQL_ATTR_CP_MATCH, SQL_CP_RELAXED_MATCH, SQL_SUCCESS, "", SQL_CP_RELAXED_MATCH},
    {"match unknown", SQL_ATTR_CP_MATCH, 9, SQL_ERROR, "HY024", SQL_CP_STRICT_MATCH},
    {"output nts on", SQL_ATTR_OUTPUT_NTS, SQL_TRUE, SQL_SUCCESS, "", SQL_TRUE},
    {"unknown attribute", UNKNOWN_ATTRIBUTE, 1, SQL_ERROR, "HY092", UNREADABLE},
};

TEST(EnvAttributesTest, RoundTrip) {
    for (const AttrCase& c : ENV_CASES) {
        SCOPED_TRACE(c.Name);
        SQLHENV env = SQL_NULL_HENV;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        // Until the version is set the driver manager names its states in
        // the ODBC 2 way (S1009 for HY024).
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, asPointer(SQL_OV_ODBC3), 0), SQL_SUCCESS);
        // For the version rows this sets the version a second time, which ODBC permits as long as
        // no connection handle has been allocated on the environment.
        EXPECT_EQ(SQLSetEnvAttr(env, c.Attribute, asPointer(c.Value), 0), c.Rc);
        // The state has to be read before SQLGetEnvAttr, because the next call on a handle
        // discards the diagnostics of the one before.
        EXPECT_EQ(odbcDiag(SQL_HANDLE_ENV, env).State, c.State);
        if (c.After != UNREADABLE) {
            // Starts at a number that no row expects, so a read that reports success without
            // writing the value still fails the comparison. Environment integers are 32 bits wide,
            // hence SQLUINTEGER and not SQLULEN.
            SQLUINTEGER value = 12345;
            ASSERT_EQ(SQLGetEnvAttr(env, c.Attribute, &value, sizeof value, nullptr), SQL_SUCCESS);
            EXPECT_EQ(value, c.After);
        }
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
}

class ConnectionAttributesTest : public OdbcClientTest {
protected:
    // Reads from the fixture's Dbc, so a test that wants another connection examined has to put it
    // there first.
    SQLULEN get(SQLINTEGER attribute) {
        SQLULEN value = 0;  // 32-bit attributes fill the low half
        // An EXPECT and not an ASSERT, since gtest's fatal assertions return without a value and
        // so cannot stand in a function that gives one.
        EXPECT_EQ(SQLGetConnectAttr(Dbc, attribute, &value, sizeof value, nullptr), SQL_SUCCESS)
            << dbcDiag().State;
        return value;
    }
};

// Isolation levels are bits, so the row with two levels joins them into one mask: 2 | 8 = 10. Such
// a mask can describe what a driver supports, but a connection runs at one level, so setting it
// fails and read committed stays.
const AttrCase CONNECTION_CASES[] = {
    {"auto-commit off", SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_SUCCESS, "", SQL_AUTOCOMMIT_OFF},
    {"auto-commit unknown", SQL_ATTR_AUTOCOMMIT, 5, SQL_ERROR, "HY024", SQL_AUTOCOMMIT_ON},
    {"read only", SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_SUCCESS, "", SQL_MODE_READ_ONLY},
    {"access mode unknown", SQL_ATTR_ACCESS_MODE, 7, SQL_ERROR, "HY024", SQL_MODE_READ_WRITE},
    {"login timeout", SQL_ATTR_LOGIN_TIMEOUT, 30, SQL_SUCCESS, "", 30},
    {"connection timeout", SQL_ATTR_CONNECTION_TIMEOUT, 12, SQL_SUCCESS, "", 12},
    {"isolation supported", SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED, SQL_SUCCESS, "",
     SQL_TXN_READ_COMMITTED},
    {"isolation unsupported", SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_ERROR, "HY024",
     SQL_TXN_READ_COMMITTED},
    {"isolation two levels", SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED | SQL_TXN_SERIALIZABLE,
     SQL_ERROR, "HY024", SQL_TXN_READ_COMMITTED},
    {"metadata id", SQL_ATTR_METADATA_ID, SQL_TRUE, SQL_SUCCESS, "", SQL_TRUE},
    {"metadata id unknown", SQL_ATTR_METADATA_ID, 2, SQL_ERROR, "HY024", SQL_FALSE},
    {"quiet mode", SQL_ATTR_QUIET_MODE, 0x1234, SQL_SUCCESS, "", 0x1234},
    {"auto ipd is read-only", SQL_ATTR_AUTO_IPD, SQL_TRUE, SQL_ERROR, "HY092", SQL_FALSE},
    {"connection dead is read-only", SQL_ATTR_CONNECTION_DEAD, SQL_CD_TRUE, SQL_ERROR, "HY092",
     SQL_CD_FALSE},
    {"unknown attribute", UNKNOWN_ATTRIBUTE, 1, SQL_ERROR, "HY092", UNREADABLE},
};

// Each row connects anew, since a setting such as read only or auto-commit off would otherwise
// carry over into the following rows.
TEST_F(ConnectionAttributesTest, RoundTripOnAConnection) {
    open();
    for (const AttrCase& c : CONNECTION_CASES) {
        SCOPED_TRACE(c.Name);
        SQLHDBC fresh = SQL_NULL_HDBC;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &fresh), SQL_SUCCESS);
        ASSERT_EQ(SQLConnect(fresh, (SQLCHAR*)"flattest", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
        // Puts the new connection where get() and dbcDiag() look, and parks the fixture's own in
        // fresh until the row is done.
        std::swap(fresh, Dbc);
        EXPECT_EQ(SQLSetConnectAttr(Dbc, c.Attribute, asPointer(c.Value), 0), c.Rc);
        // Comes before get(), whose own call on Dbc would replace the diagnostics of the set.
        EXPECT_EQ(dbcDiag().State, c.State);
        if (c.After != UNREADABLE) {
            EXPECT_EQ(get(c.Attribute), c.After);
        }
        // Gives the fixture its own connection back, so that the disconnect and free below hit the
        // row's connection. The order of those two matters as well: a connection handle cannot be
        // freed while it is connected.
        std::swap(fresh, Dbc);
        SQLDisconnect(fresh);
        SQLFreeHandle(SQL_HANDLE_DBC, fresh);
    }
}

TEST_F(ConnectionAttributesTest, SettingsMadeBeforeConnectingReachTheDriver) {
    // Leaves Dbc allocated but not connected. The three settings are therefore accepted before a
    // driver is there to take them, and must be handed on when SQLConnect loads it.
    allocate();
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, asPointer(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_LOGIN_TIMEOUT, asPointer(17), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_ACCESS_MODE, asPointer(SQL_MODE_READ_ONLY), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(Dbc, (SQLCHAR*)"flattest", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
    EXPECT_EQ(get(SQL_ATTR_LOGIN_TIMEOUT), 17u);
    EXPECT_EQ(get(SQL_ATTR_ACCESS_MODE), SQL_MODE_READ_ONLY);
    // This one was not set beforehand, so it shows the value that a new connection starts with.
    EXPECT_EQ(get(SQL_ATTR_AUTO_IPD), SQL_FALSE);
}

TEST_F(ConnectionAttributesTest, CurrentCatalogAnsiAndWideWithByteLengths) {
    open();
    // c, a-umlaut, t, euro: 7 bytes in UTF-8, 4 UTF-16 units.
    const std::u16string wide = u"c\u00e4t\u20ac";
    // The wide call takes its length in bytes, not characters: 4 units of 2 bytes make 8.
    ASSERT_EQ(SQLSetConnectAttrW(Dbc, SQL_ATTR_CURRENT_CATALOG, (SQLWCHAR*)wide.c_str(),
                                 SQLINTEGER(wide.size() * sizeof(SQLWCHAR))),
              SQL_SUCCESS)
        << dbcDiag().State;

    SQLWCHAR wideOut[16];
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLGetConnectAttrW(Dbc, SQL_ATTR_CURRENT_CATALOG, wideOut, sizeof wideOut, &length), SQL_SUCCESS);
    // Built from the pointer alone, so it reads up to the terminator. A missing terminator or a
    // wrong unit would show as a different string.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wideOut)), wide);
    EXPECT_EQ(length, 8);

    char ansi[16];
    ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, ansi, sizeof ansi, &length), SQL_SUCCESS);
    // The same catalog through the ANSI call comes back as UTF-8: 1 + 2 + 1 + 3 bytes, which is
    // the 7 checked below.
    EXPECT_STREQ(ansi, "c\u00e4t\u20ac");
    EXPECT_EQ(length, 7);

    // Cut short: terminated, and the full length in bytes.
    std::memset(wideOut, 0x55, sizeof wideOut);
    // Room for 3 units, or 6 bytes: two characters and the terminator. The length still reports
    // the 8 bytes of the whole name, which tells an application how large a buffer to bring.
    EXPECT_EQ(SQLGetConnectAttrW(Dbc, SQL_ATTR_CURRENT_CATALOG, wideOut, 3 * sizeof(SQLWCHAR), &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(dbcDiag().State, "01004");
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wideOut)), u"c\u00e4");
    // The first unit past the stated size still holds the 0x55 fill, so nothing was written beyond
    // the 6 bytes.
    EXPECT_EQ(wideOut[3], 0x5555);
    EXPECT_EQ(length, 8);

    // The length of 5 ends the name inside the literal, so the driver must go by the length and
    // not by the terminator: XX must not come back.
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, (SQLCHAR*)"plainXX", 5), SQL_SUCCESS);
    ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, ansi, sizeof ansi, &length), SQL_SUCCESS);
    EXPECT_STREQ(ansi, "plain");
    EXPECT_EQ(length, 5);
}

TEST_F(ConnectionAttributesTest, Odbc2ConnectOptions) {
    open(SQL_OV_ODBC2);
    ASSERT_EQ(SQLSetConnectOption(Dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    SQLULEN value = 0;
    ASSERT_EQ(SQLGetConnectOption(Dbc, SQL_AUTOCOMMIT, &value), SQL_SUCCESS);
    EXPECT_EQ(value, SQL_AUTOCOMMIT_OFF);
    EXPECT_EQ(SQLSetConnectOption(Dbc, SQL_ACCESS_MODE, 7), SQL_ERROR);
    EXPECT_EQ(dbcDiag().State, "S1009");  // the ODBC 2 name of HY024

    // A statement option given to the connection holds for its statements,
    // the one open already and those allocated later.
    ASSERT_EQ(SQLSetConnectOption(Dbc, SQL_MAX_ROWS, 2), SQL_SUCCESS) << dbcDiag().State;
    // Allocated after the option was set, while the fixture's Stmt was there before. The loop puts
    // both through the same checks.
    SQLHSTMT later = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(Dbc, &later), SQL_SUCCESS);
    for (SQLHSTMT stmt : {Stmt, later}) {
        ASSERT_EQ(SQLGetStmtOption(stmt, SQL_MAX_ROWS, &value), SQL_SUCCESS);
        EXPECT_EQ(value, 2u);
        // The statement would give 5 rows, so counting 2 shows that the limit acts on the fetch
        // and is not merely stored.
        ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ROWS 5", SQL_NTS), SQL_SUCCESS);
        int rows = 0;
        while (SQLFetch(stmt) == SQL_SUCCESS)
            ++rows;
        EXPECT_EQ(rows, 2);
    }
    // Only the extra statement is dropped here, as Stmt belongs to the fixture.
    SQLFreeStmt(later, SQL_DROP);
}

class StatementAttributesTest : public OdbcClientTest {
protected:
    void SetUp() override { open(); }
    SQLULEN get(SQLHSTMT stmt, SQLINTEGER attribute) {
        SQLULEN value = 0;
        EXPECT_EQ(SQLGetStmtAttr(stmt, attribute, &value, sizeof value, nullptr), SQL_SUCCESS)
            << odbcDiag(SQL_HANDLE_STMT, stmt).State;
        return value;
    }
    // Runs sql on the fixture's Stmt under whatever attributes the test has set and counts the
    // fetches that return plain SQL_SUCCESS. A warning or an error ends the count just as the end
    // of the data does.
    int countRows(const char* sql) {
        EXPECT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << stmtDiag().State;
        int rows = 0;
        while (SQLFetch(Stmt) == SQL_SUCCESS)
            ++rows;
        // Closes the cursor but keeps the statement and its attributes. With the cursor left open,
        // the next execution or cursor attribute change on Stmt would fail with state 24000.
        SQLFreeStmt(Stmt, SQL_CLOSE);
        return rows;
    }
};

// These three lend their addresses to the table below, so they need static storage. The round trip
// compares the addresses only and runs no statement that would fill them.
SQLUSMALLINT RowStatus[4];
SQLULEN RowsFetched;
SQLLEN BindOffset;

// A row ends in one of three ways: the value is taken, it is refused and the default stays, or it
// is replaced with a 01S02 warning. A keyset-driven cursor, for example, is answered with the
// warning and reads back as static, while a row array size of 0 is an error and leaves 1.
const AttrCase STATEMENT_CASES[] = {
    {"static cursor", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, "", SQL_CURSOR_STATIC},
    {"keyset cursor becomes static", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO,
     "01S02", SQL_CURSOR_STATIC},
    {"dynamic cursor becomes static", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO,
     "01S02", SQL_CURSOR_STATIC},
    {"cursor type unknown", SQL_ATTR_CURSOR_TYPE, 9, SQL_ERROR, "HY024", SQL_CURSOR_FORWARD_ONLY},
    {"lock concurrency", SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS, "", SQL_CONCUR_LOCK},
    {"row versions become locks", SQL_ATTR_CONCURRENCY, SQL_CONCUR_ROWVER, SQL_SUCCESS_WITH_INFO, "01S02",
     SQL_CONCUR_LOCK},
    {"concurrency unknown", SQL_ATTR_CONCURRENCY, 9, SQL_ERROR, "HY024", SQL_CONCUR_READ_ONLY},
    {"scrollable", SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_SUCCESS, "", SQL_SCROLLABLE},
    {"scrollable unknown", SQL_ATTR_CURSOR_SCROLLABLE, 5, SQL_ERROR, "HY024", SQL_NONSCROLLABLE},
    {"insensitive", SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_SUCCESS, "", SQL_INSENSITIVE},
    {"sensitive becomes insensitive", SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, SQL_SUCCESS_WITH_INFO,
     "01S02", SQL_INSENSITIVE},
    {"row array size", SQL_ATTR_ROW_ARRAY_SIZE, 4, SQL_SUCCESS, "", 4},
    {"row array size 0", SQL_ATTR_ROW_ARRAY_SIZE, 0, SQL_ERROR, "HY024", 1},
    {"bind by row", SQL_ATTR_ROW_BIND_TYPE, 24, SQL_SUCCESS, "", 24},
    {"bind offset", SQL_ATTR_ROW_BIND_OFFSET_PTR, addressOf(&BindOffset), SQL_SUCCESS, "",
     addressOf(&BindOffset)},
    {"row status", SQL_ATTR_ROW_STATUS_PTR, addressOf(RowStatus), SQL_SUCCESS, "", addressOf(RowStatus)},
    {"rows fetched", SQL_ATTR_ROWS_FETCHED_PTR, addressOf(&RowsFetched), SQL_SUCCESS, "",
     addressOf(&RowsFetched)},
    {"parameter sets", SQL_ATTR_PARAMSET_SIZE, 3, SQL_SUCCESS, "", 3},
    {"parameter sets 0", SQL_ATTR_PARAMSET_SIZE, 0, SQL_ERROR, "HY024", 1},
    {"max rows", SQL_ATTR_MAX_ROWS, 10, SQL_SUCCESS, "", 10},
    {"max length", SQL_ATTR_MAX_LENGTH, 100, SQL_SUCCESS, "", 100},
    // Statements run without a time limit.
    {"query timeout becomes none", SQL_ATTR_QUERY_TIMEOUT, 5, SQL_SUCCESS_WITH_INFO, "01S02", 0},
    {"no time limit", SQL_ATTR_QUERY_TIMEOUT, 0, SQL_SUCCESS, "", 0},
    {"async on", SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_ERROR, "HYC00", SQL_ASYNC_ENABLE_OFF},
    {"no scan", SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_SUCCESS, "", SQL_NOSCAN_ON},
    {"no scan unknown", SQL_ATTR_NOSCAN, 2, SQL_ERROR, "HY024", SQL_NOSCAN_OFF},
    {"retrieve data off", SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, SQL_SUCCESS, "", SQL_RD_OFF},
    {"retrieve data unknown", SQL_ATTR_RETRIEVE_DATA, 2, SQL_ERROR, "HY024", SQL_RD_ON},
    {"bookmarks off", SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF, SQL_SUCCESS, "", SQL_UB_OFF},
    {"bookmarks on", SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_ERROR, "HYC00", SQL_UB_OFF},
    {"bookmarks unknown", SQL_ATTR_USE_BOOKMARKS, 7, SQL_ERROR, "HY024", SQL_UB_OFF},
    {"implicit row descriptor", SQL_ATTR_IMP_ROW_DESC, 0, SQL_ERROR, "HY017", UNREADABLE},
    {"row number is read-only", SQL_ATTR_ROW_NUMBER, 1, SQL_ERROR, "HY092", UNREADABLE},
    {"unknown attribute", UNKNOWN_ATTRIBUTE, 1, SQL_ERROR, "HY092", UNREADABLE},
};

TEST_F(StatementAttributesTest, RoundTrip) {
    for (const AttrCase& c : STATEMENT_CASES) {
        SCOPED_TRACE(c.Name);
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        // A new statement on the shared connection is enough here, since the attributes under test
        // belong to the statement.
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(stmt, c.Attribute, asPointer(c.Value), 0), c.Rc);
        EXPECT_EQ(odbcDiag(SQL_HANDLE_STMT, stmt).State, c.State);
        if (c.After != UNREADABLE) {
            EXPECT_EQ(get(stmt, c.Attribute), c.After);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
}

TEST_F(StatementAttributesTest, DescriptorHandlesAreThereAndDistinct) {
    const SQLINTEGER handles[] = {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC,
                                  SQL_ATTR_IMP_PARAM_DESC};
    SQLULEN seen[4] = {};
    for (int i = 0; i < 4; ++i) {
        // A descriptor handle is a pointer, which fits the SQLULEN that get() returns.
        seen[i] = get(Stmt, handles[i]);
        EXPECT_NE(seen[i], 0u) << i;
        // Comparing each handle with those before it covers all 6 pairs once.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(seen[i], seen[j]) << i << " " << j;
    }
}

TEST_F(StatementAttributesTest, CursorTypeIsFixedAndRowNumberCountsWhileACursorIsOpen) {
    // No cursor, no row number (the driver manager answers).
    SQLULEN row = 99;
    EXPECT_EQ(SQLGetStmtAttr(Stmt, SQL_ATTR_ROW_NUMBER, &row, sizeof row, nullptr), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "24000");
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS);
    // The executed SELECT has left a cursor open, and its type can no longer change. The read
    // below confirms that the refused call left the default in place.
    EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, asPointer(SQL_CURSOR_STATIC), 0), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "24000");
    EXPECT_EQ(get(Stmt, SQL_ATTR_CURSOR_TYPE), SQL_CURSOR_FORWARD_ONLY);
    for (SQLULEN expected : {1, 2}) {
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
        // Row numbers count from 1 and follow the fetch, so the attribute is read after each one.
        EXPECT_EQ(get(Stmt, SQL_ATTR_ROW_NUMBER), expected);
    }
}

TEST_F(StatementAttributesTest, MaxRowsLimitsWhatIsFetched) {
    // The limits cover 0, which means no limit, then one below, one equal to and one above the 5
    // rows that the statement gives.
    const struct {
        SQLULEN MaxRows;
        const char* Sql;
        int Rows;
    } cases[] = {{0, "SELECT ROWS 5", 5}, {2, "SELECT ROWS 5", 2}, {5, "SELECT ROWS 5", 5}, {9, "SELECT ROWS 5", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.MaxRows);
        // All cases share Stmt, so each limit replaces the last. That works because countRows()
        // closes its cursor before the next case.
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_MAX_ROWS, asPointer(c.MaxRows), 0), SQL_SUCCESS);
        EXPECT_EQ(countRows(c.Sql), c.Rows);
    }
}

TEST_F(StatementAttributesTest, RowStatusAndRowsFetchedAreFilledByEachFetch) {
    // 99 is neither a row status nor a count expected here, so a fetch that fills nothing is
    // noticed.
    SQLUSMALLINT status = 99;
    SQLULEN fetched = 99;
    // The statement keeps this address and writes through it at each later fetch, so the variable
    // has to live as long as the fetching goes on. One element is enough for the default row array
    // size of 1.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 1", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(status, SQL_ROW_SUCCESS);
    EXPECT_EQ(fetched, 1u);
    ASSERT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
    // The fetch that finds no row must still write the count. Otherwise the 1 from the fetch
    // before would remain.
    EXPECT_EQ(fetched, 0u);
}

TEST_F(StatementAttributesTest, NoScanPassesEscapesThroughUnread) {
    // The scanner refuses an unknown function and an unclosed clause; with
    // scanning off the text goes to the statement as it is.
    const char* const texts[] = {"SELECT {fn NOSUCHFN(1)}", "SELECT {fn UCASE(x)"};
    for (const char* sql : texts) {
        SCOPED_TRACE(sql);
        // Set on each pass, because the pass before ended with scanning turned off.
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_NOSCAN, asPointer(SQL_NOSCAN_OFF), 0), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)sql, SQL_NTS), SQL_ERROR);
        EXPECT_EQ(stmtDiag().State, "42000");
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_NOSCAN, asPointer(SQL_NOSCAN_ON), 0), SQL_SUCCESS);
        // The text that has just failed with 42000 now runs and gives its 3 rows, so the error
        // came from the scan and not from the statement.
        EXPECT_EQ(countRows(sql), 3);
    }
    // A clause the scanner knows is expanded only with scanning on;
    // SQLNativeSql shows the expansion.
    SQLCHAR native[64];
    SQLINTEGER length = 0;
    // Takes the connection and not the statement, so it expands the clause although Stmt still has
    // scanning off from the loop.
    ASSERT_EQ(SQLNativeSql(Dbc, (SQLCHAR*)"SELECT {fn UCASE(x)}", SQL_NTS, native, sizeof native, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(native), "SELECT ESC(3,18)(x)");
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_NOSCAN, asPointer(SQL_NOSCAN_OFF), 0), SQL_SUCCESS);
    EXPECT_EQ(countRows("SELECT {fn UCASE(x)}"), 3);
}

TEST_F(StatementAttributesTest, Odbc2StatementOptions) {
    // The rowset size belongs to SQLExtendedFetch and is separate from the row array size that
    // SQLFetch uses, so it does not change the row count at the end of this test.
    ASSERT_EQ(SQLSetStmtOption(Stmt, SQL_ROWSET_SIZE, 5), SQL_SUCCESS);
    SQLULEN value = 0;
    ASSERT_EQ(SQLGetStmtOption(Stmt, SQL_ROWSET_SIZE, &value), SQL_SUCCESS);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(SQLSetStmtOption(Stmt, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stmtDiag().State, "01S02");
    ASSERT_EQ(SQLGetStmtOption(Stmt, SQL_CURSOR_TYPE, &value), SQL_SUCCESS);
    EXPECT_EQ(value, SQL_CURSOR_STATIC);
    ASSERT_EQ(SQLSetStmtOption(Stmt, SQL_MAX_ROWS, 1), SQL_SUCCESS);
    // The statement would give 3 rows. The limit set through the ODBC 2 call cuts them to 1, on a
    // cursor that is now static.
    EXPECT_EQ(countRows("SELECT ROWS 3"), 1);
}

}  // namespace
