// Connection handles: connecting, transactions, attributes, statements.
#include "driverfixture.h"

#include <cstring>

namespace {

// Drives the ODBC entry points for a connection handle and checks both the return code and the
// SQLSTATE left on it. The tests begin with Dbc connected and Stmt allocated on it, so those that
// need another connect string disconnect first. Disconnecting frees the statements, which is why
// Stmt is set to null next to it and allocated again only after a successful connect. Refused
// calls are usually followed by a read or a further call showing that the earlier state still
// holds. Integer attribute values travel through the pointer argument itself, which is what this
// cast is for.
SQLPOINTER number(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

using BaseConnTest = DriverTest;

TEST_F(BaseConnTest, ConnectionStateGuardsEveryCall) {
    // Dbc is already connected here, so a second connect is refused with 08002, and freeing the
    // handle is a sequence error until it has been disconnected.
    EXPECT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DRIVER=test", SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(dbcState(), "08002");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, Dbc), SQL_ERROR);
    EXPECT_EQ(dbcState(), "HY010");

    // Disconnecting frees the statements of the connection.
    ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
    // The handle now names a freed statement, so it must not be used or freed again.
    Stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLDisconnect(Dbc), SQL_ERROR);
    EXPECT_EQ(dbcState(), "08003");
    // Allocating a statement and ending a transaction both need an open connection, so each
    // reports 08003 after the disconnect.
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocStmt(Dbc, &stmt), SQL_ERROR);
    EXPECT_EQ(dbcState(), "08003");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(dbcState(), "08003");
}

TEST_F(BaseConnTest, DriverConnectReturnsTheCompletedStringCutToTheBuffer) {
    ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
    Stmt = SQL_NULL_HSTMT;
    const char* in = "DRIVER=test;UID=ann;Extra={a;b}";
    // The array has 10 bytes but the call is told 8. Seven characters, "DRIVER=", and the
    // terminator fill those 8, so out[8] must still hold the 'x' from memset.
    char out[10];
    memset(out, 'x', sizeof out);
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in, SQL_NTS, (SQLCHAR*)out, 8, &length,
                               SQL_DRIVER_COMPLETE),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(dbcState(), "01004");
    // The reported length is that of the whole string, 31, not of the 7 characters that fitted, so
    // a caller can size a second buffer from it.
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(in)));
    EXPECT_STREQ(out, "DRIVER=");
    EXPECT_EQ(out[8], 'x');

    char user[32];
    SQLSMALLINT userLength = 0;
    // Truncation is only a warning: the connection is open, and its settings come from the full
    // input, including the UID beyond the cut.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(Dbc, SQL_USER_NAME, user, sizeof user, &userLength)));
    EXPECT_STREQ(user, "ann");
    ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);

    // Neither an unknown completion value (77) nor a negative buffer length may open the
    // connection; the failing allocation at the end confirms it.
    EXPECT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DRIVER=test", SQL_NTS, nullptr, 0, nullptr, 77),
              SQL_ERROR);
    EXPECT_EQ(dbcState(), "HY110");
    EXPECT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DRIVER=test", SQL_NTS, (SQLCHAR*)out, -1,
                               nullptr, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(dbcState(), "HY090");
    ASSERT_EQ(SQLAllocStmt(Dbc, &Stmt), SQL_ERROR);  // still not connected
    Stmt = SQL_NULL_HSTMT;
}

TEST_F(BaseConnTest, SettingsAreFoundByLongOrShortKeyFirstGivenFirst) {
    // Keys match whatever their case, and the long and short names count as one setting. With both
    // present the earlier one wins: "DB=/short;Database=/long" gives /short, and the reverse order
    // gives /long.
    const struct {
        const char* In;
        const char* Catalog;
    } cases[] = {
        {"DRIVER=test;db=/short", "/short"},
        {"DRIVER=test;DATABASE=/long", "/long"},
        {"DRIVER=test;DB=/short;Database=/long", "/short"},
        {"DRIVER=test;Database=/long;DB=/short", "/long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In);
        // Only the first round has a statement to free; later rounds pass a null handle, so the
        // result is deliberately not checked.
        SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        Stmt = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)c.In, SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        char catalog[32];
        ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, nullptr),
                  SQL_SUCCESS);
        EXPECT_STREQ(catalog, c.Catalog);
    }
}

// A logon that fails leaves nothing of the attempt behind: the handle is
// unconnected, its settings are gone, and the next connect starts clean.
TEST_F(BaseConnTest, FailedLogonLeavesTheConnectionUnconnectedAndReusable) {
    SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
    Stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
    // The second attempt runs on the handle that the first one left behind, so it also shows that
    // a failure can be repeated.
    for (const char* in : {"DRIVER=test;DB=/failed;FailLogon=1", "DRIVER=test;FailLogon=1"}) {
        SCOPED_TRACE(in);
        SQLINTEGER native = -1;
        EXPECT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in, SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_ERROR);
        EXPECT_EQ(sqlState(SQL_HANDLE_DBC, Dbc, &native), "08001");
        EXPECT_EQ(SQLAllocStmt(Dbc, &Stmt), SQL_ERROR);
        EXPECT_EQ(dbcState(), "08003");
        EXPECT_EQ(SQLDisconnect(Dbc), SQL_ERROR);
        EXPECT_EQ(dbcState(), "08003");
    }
    // This string names no database, so a catalog kept from "/failed" would show up in the read
    // below.
    ASSERT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DRIVER=test;UID=ann", SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    char text[32] = "unchanged";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(Dbc, SQL_USER_NAME, text, sizeof text, nullptr)));
    EXPECT_STREQ(text, "ann");
    ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, text, sizeof text, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(text, "") << "the catalog of the failed attempt";
    EXPECT_EQ(SQLAllocStmt(Dbc, &Stmt), SQL_SUCCESS);
}

TEST_F(BaseConnTest, ManualCommitHoldsATransactionUntilItEnds) {
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    // With auto-commit off, the update opens a transaction, and disconnecting is refused with
    // 25000 while it is open.
    ASSERT_EQ(exec("UPDATE t SET a = 1"), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(Dbc), SQL_ERROR);
    EXPECT_EQ(dbcState(), "25000");
    // 5 is neither commit nor rollback, so it gets HY012, and the valid commit can still follow.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, 5), SQL_ERROR);
    EXPECT_EQ(dbcState(), "HY012");
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_COMMIT), SQL_SUCCESS);

    // Switching auto-commit back on commits what is open.
    ASSERT_EQ(exec("UPDATE t SET a = 2"), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
    Stmt = SQL_NULL_HSTMT;
    // Success here is the proof of the commit: an open transaction would have given 25000 as
    // above.
    EXPECT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
}

TEST_F(BaseConnTest, AttributesRoundTripOrGetTheirSqlState) {
    // HY024 marks a bad value for a known attribute, HYC00 a feature that is not supported, and
    // HY092 an attribute that cannot be set. The isolation row combines two levels where exactly
    // one is allowed.
    const struct {
        SQLINTEGER Attribute;
        SQLULEN Value;
        const char* State;  // "" when accepted
    } cases[] = {
        {SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, ""},
        {SQL_ATTR_ACCESS_MODE, 7, "HY024"},
        {SQL_ATTR_AUTOCOMMIT, 3, "HY024"},
        {SQL_ATTR_LOGIN_TIMEOUT, 17, ""},
        {SQL_ATTR_CONNECTION_TIMEOUT, 9, ""},
        {SQL_ATTR_METADATA_ID, SQL_TRUE, ""},
        {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, "HYC00"},
        {SQL_ATTR_PACKET_SIZE, 4096, "HYC00"},
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED | SQL_TXN_SERIALIZABLE, "HY024"},
        {SQL_ATTR_AUTO_IPD, SQL_TRUE, "HY092"},
        {SQL_ATTR_CONNECTION_DEAD, SQL_CD_TRUE, "HY092"},
        {4711, 1, "HY092"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Attribute << "=" << c.Value);
        SQLRETURN rc = SQLSetConnectAttr(Dbc, c.Attribute, number(c.Value), 0);
        if (*c.State) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(dbcState(), c.State);
            continue;
        }
        ASSERT_EQ(rc, SQL_SUCCESS);
        SQLUINTEGER read = 0;
        ASSERT_EQ(SQLGetConnectAttr(Dbc, c.Attribute, &read, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(read, c.Value);
    }
    // These two attributes refused to be set above but can be read, and still show their own
    // values.
    SQLUINTEGER value = 0;
    ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_AUTO_IPD, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, static_cast<SQLUINTEGER>(SQL_FALSE));
    ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CONNECTION_DEAD, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, static_cast<SQLUINTEGER>(SQL_CD_FALSE));
}

TEST_F(BaseConnTest, CatalogIsTextInBothForms) {
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "sales", SQL_NTS), SQL_SUCCESS);
    // Four 2-byte units make 8 bytes: three characters of "sales" and the terminator. The length
    // is still that of the full text, 5 characters or 10 bytes.
    SQLWCHAR wide[4];
    SQLINTEGER length = 0;
    // Lengths of W attributes count bytes.
    ASSERT_EQ(SQLGetConnectAttrW(Dbc, SQL_ATTR_CURRENT_CATALOG, wide, sizeof wide, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(dbcState(), "01004");
    EXPECT_EQ(length, 10);
    EXPECT_EQ(wide[0], u's');
    EXPECT_EQ(wide[3], 0);

    // The array has no terminator and one unit too many. A length of 10 bytes covers five
    // characters, so the 'x' must not reach the catalog.
    const SQLWCHAR north[] = {u'n', u'o', u'r', u't', u'h', u'x'};
    ASSERT_EQ(SQLSetConnectAttrW(Dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)north, 10), SQL_SUCCESS);
    char narrow[16];
    ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, narrow, sizeof narrow, &length), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "north");
    EXPECT_EQ(length, 5);
}

TEST_F(BaseConnTest, TextAttributesRefuseNullValuesAndBadByteCounts) {
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "kept", SQL_NTS), SQL_SUCCESS);
    const SQLWCHAR north[] = {u'n', u'o', u'r', u't', u'h'};
    const struct {
        bool Wide;
        SQLPOINTER Value;
        SQLINTEGER Length;
        const char* State;
    } cases[] = {
        {false, nullptr, SQL_NTS, "HY009"},
        {true, nullptr, SQL_NTS, "HY009"},
        {false, (SQLPOINTER) "north", -5, "HY090"},
        {true, (SQLPOINTER)north, -5, "HY090"},
        // Half a UTF-16 character.
        {true, (SQLPOINTER)north, 9, "HY090"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Wide ? "W " : "") << c.Length);
        SQLRETURN rc = c.Wide ? SQLSetConnectAttrW(Dbc, SQL_ATTR_CURRENT_CATALOG, c.Value, c.Length)
                              : SQLSetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, c.Value, c.Length);
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(dbcState(), c.State);
    }
    // All the refused calls must have left the earlier catalog in place.
    char catalog[16];
    ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(catalog, "kept");
}

TEST_F(BaseConnTest, StatementOptionsOfTheConnectionReachItsStatements) {
    ASSERT_EQ(SQLSetConnectOption(Dbc, SQL_MAX_ROWS, 2), SQL_SUCCESS);
    SQLHSTMT later = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(Dbc, &later), SQL_SUCCESS);
    // Stmt existed before the option was set and the other statement was allocated after it, yet
    // both must cut the 5 rows to 2.
    for (SQLHSTMT stmt : {Stmt, later}) {
        ASSERT_EQ(exec("SELECT ROWS 5", stmt), SQL_SUCCESS);
        EXPECT_EQ(fetchAll(stmt).size(), 2u);
    }
    SQLULEN read = 0;
    ASSERT_EQ(SQLGetConnectOption(Dbc, SQL_MAX_ROWS, &read), SQL_SUCCESS);
    EXPECT_EQ(read, 2u);
    // The rowset size was not set in this test, so this reads its default of 1.
    ASSERT_EQ(SQLGetConnectOption(Dbc, SQL_ROWSET_SIZE, &read), SQL_SUCCESS);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(SQLFreeStmt(later, SQL_DROP), SQL_SUCCESS);
}

}  // namespace
