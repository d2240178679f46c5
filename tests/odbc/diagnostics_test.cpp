// Diagnostics as an application reads them through the driver manager:
// SQLSTATE, native number and message of the driver's own errors through
// SQLGetDiagRec, SQLGetDiagField and SQLError, in both text forms; warnings
// that turn a return into SQL_SUCCESS_WITH_INFO; and records that the next
// call clears.
#include "odbcclient.h"

#include <cstring>
#include <string>

namespace {

// Provokes known errors and warnings and reads them back by several routes, which must all tell
// the same story. The fixture opens a connection and a statement and wraps the reading of single
// diagnostic fields; the tests take one reading as the reference and compare the others with it.
// Reading a diagnostic does not clear it, so one error can be read many times, until another call
// on the same handle replaces it. SQLError is the exception, and it is tested with handles of its
// own under ODBC 2 rules. Wide text is turned into plain characters before it is compared, with a
// question mark for anything outside ASCII.
std::string narrow(const SQLWCHAR* text) {
    std::string out;
    // Runs to the terminating zero, so the text must be terminated; the callers zero their buffers
    // first. A unit of 0x41 becomes 'A', one of 0xE9 becomes '?'.
    for (; *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

class DiagnosticsTest : public OdbcClientTest {
protected:
    // A fatal failure inside open() already keeps gtest from running the test body, so nothing is
    // checked here.
    void SetUp() override { open(); }

    std::string textField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT field) {
        char text[512] = "";
        // Starts at -1, which no string length equals, so a call that leaves it unwritten fails
        // the check below. The length counts the text without its terminator.
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQLGetDiagField(type, handle, 1, field, text, sizeof text, &length), SQL_SUCCESS) << field;
        EXPECT_EQ(length, SQLSMALLINT(std::strlen(text))) << field;
        return text;
    }
    SQLINTEGER nativeField(SQLSMALLINT type, SQLHANDLE handle) {
        SQLINTEGER native = -1;
        EXPECT_EQ(SQLGetDiagField(type, handle, 1, SQL_DIAG_NATIVE, &native, 0, nullptr), SQL_SUCCESS);
        return native;
    }
    SQLINTEGER recordCount(SQLSMALLINT type, SQLHANDLE handle) {
        SQLINTEGER count = -1;
        // Record 0 is the header, where the number of records is kept; the two helpers above read
        // record 1, the first real one.
        EXPECT_EQ(SQLGetDiagField(type, handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
        return count;
    }
};

// Escapes the scanner refuses: the errors carry the driver's message
// numbers, on the statement (SQLExecDirect) and on the connection
// (SQLNativeSql).
const struct EscapeErrorCase {
    const char* Sql;
    SQLINTEGER Native;
    // Only a fragment is compared, so the wording around it may change without breaking the test.
    const char* MessagePart;
} ESCAPE_ERRORS[] = {
    {"SELECT {fn NOSUCHFN(1)}", 6026, "NOSUCHFN"},
    {"SELECT {fn UCASE(x)", 6023, "not closed"},
    {"SELECT x}", 6024, "brace"},
};

TEST_F(DiagnosticsTest, DriverErrorsCarryStateNativeNumberAndMessageInEveryForm) {
    for (const EscapeErrorCase& c : ESCAPE_ERRORS) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)c.Sql, SQL_NTS), SQL_ERROR);
        // The reference reading: the field calls, the wide call and the connection's error are
        // compared with this record.
        const OdbcDiag rec = stmtDiag();
        EXPECT_EQ(rec.State, "42000");
        EXPECT_EQ(rec.Native, c.Native);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the message begins with this prefix.
        EXPECT_EQ(rec.Message.rfind("[flatsql][libflattestodbc.so]", 0), 0u) << rec.Message;
        EXPECT_NE(rec.Message.find(c.MessagePart), std::string::npos) << rec.Message;

        EXPECT_EQ(recordCount(SQL_HANDLE_STMT, Stmt), 1);
        EXPECT_EQ(textField(SQL_HANDLE_STMT, Stmt, SQL_DIAG_SQLSTATE), "42000");
        EXPECT_EQ(nativeField(SQL_HANDLE_STMT, Stmt), c.Native);
        EXPECT_EQ(textField(SQL_HANDLE_STMT, Stmt, SQL_DIAG_MESSAGE_TEXT), rec.Message);
        EXPECT_EQ(textField(SQL_HANDLE_STMT, Stmt, SQL_DIAG_CLASS_ORIGIN), "ISO 9075");
        EXPECT_EQ(textField(SQL_HANDLE_STMT, Stmt, SQL_DIAG_SUBCLASS_ORIGIN), "ISO 9075");
        // The driver manager answers SQLGetDiagFieldW from its own copy of
        // the records; unixODBC 2.3.11 counts the SQLSTATE there in
        // characters and leaves the message text empty, so the wide message
        // is read through SQLGetDiagRecW below.
        SQLWCHAR wideState[6] = {0};
        ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, Stmt, 1, SQL_DIAG_SQLSTATE, wideState, sizeof wideState,
                                   nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(narrow(wideState), "42000");

        SQLWCHAR state[6] = {0};
        SQLWCHAR message[512] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // The buffer size is in characters here, hence 512 and not sizeof, while SQLGetDiagFieldW
        // above takes bytes.
        ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, Stmt, 1, state, &native, message, 512, &length), SQL_SUCCESS);
        EXPECT_EQ(narrow(state), "42000");
        EXPECT_EQ(native, c.Native);
        EXPECT_EQ(narrow(message), rec.Message);
        EXPECT_EQ(length, SQLSMALLINT(rec.Message.size()));  // characters

        SQLINTEGER nativeLength = 0;
        // No output buffer is given, as the text is refused before there is anything to return.
        // The error lands on the connection because that is the handle the call was made on.
        ASSERT_EQ(SQLNativeSql(Dbc, (SQLCHAR*)c.Sql, SQL_NTS, nullptr, 0, &nativeLength), SQL_ERROR);
        const OdbcDiag onConnection = dbcDiag();
        EXPECT_EQ(onConnection.State, "42000");
        EXPECT_EQ(onConnection.Native, c.Native);
        EXPECT_EQ(onConnection.Message, rec.Message);
    }
}

TEST_F(DiagnosticsTest, RecordsBeyondTheLastAndBadArguments) {
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT {fn NOSUCHFN(1)}", SQL_NTS), SQL_ERROR);
    SQLCHAR state[6];
    SQLINTEGER native = 0;
    SQLCHAR message[8];
    SQLSMALLINT length = 0;
    // Only one record exists, so number 2 is past the end and gives SQL_NO_DATA. Number 0 below is
    // not a record at all, and that is an error.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, Stmt, 2, state, &native, message, sizeof message, &length),
              SQL_NO_DATA);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, Stmt, 0, state, &native, message, sizeof message, &length),
              SQL_ERROR);
    // A message cut short: terminated, with its full length.
    std::memset(message, 'Z', sizeof message);
    // A size of 5 leaves room for four characters and the terminator, "[fla", although the array
    // holds 8.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, Stmt, 1, state, &native, message, 5, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(message)), "[fla");
    // The first byte past the stated size still has its filler, so nothing was written beyond the
    // limit.
    EXPECT_EQ(message[5], 'Z');
    EXPECT_EQ(length, SQLSMALLINT(stmtDiag().Message.size()));
    // A record field asked of the header.
    SQLINTEGER value = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 0, SQL_DIAG_NATIVE, &value, 0, nullptr), SQL_ERROR);
}

TEST_F(DiagnosticsTest, HeaderFieldsOfASuccessfulStatement) {
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"UPDATE t SET a = 1", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(recordCount(SQL_HANDLE_STMT, Stmt), 0);
    // This and the return code below start at values the checks do not accept, so a call that
    // reports success without writing its result is noticed.
    SQLLEN rows = -2;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, 1);
    SQLRETURN rc = -7;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 0, SQL_DIAG_RETURNCODE, &rc, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rc, SQL_SUCCESS);
}

TEST_F(DiagnosticsTest, WarningTurnsTheReturnIntoSuccessWithInfo) {
    // Five bytes hold "Test" and a terminator. The full name, "Test format", has 11 characters,
    // and that is the length reported despite the cut.
    char name[5];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_DBMS_NAME, name, sizeof name, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "Test");
    EXPECT_EQ(length, SQLSMALLINT(std::strlen("Test format")));
    const OdbcDiag rec = dbcDiag();
    EXPECT_EQ(rec.State, "01004");
    EXPECT_EQ(rec.Message.rfind("[flatsql]", 0), 0u) << rec.Message;
    EXPECT_EQ(recordCount(SQL_HANDLE_DBC, Dbc), 1);

    // The next call on the handle starts with none.
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_DBMS_NAME, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(dbcDiag().State, "");
    EXPECT_EQ(recordCount(SQL_HANDLE_DBC, Dbc), 0);
}

TEST_F(DiagnosticsTest, TheNextCallClearsAnError) {
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT {fn NOSUCHFN(1)}", SQL_NTS), SQL_ERROR);
    ASSERT_EQ(stmtDiag().State, "42000");
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 1", SQL_NTS), SQL_SUCCESS);
    SQLCHAR state[6];
    SQLINTEGER native = 0;
    SQLCHAR message[64];
    SQLSMALLINT length = 0;
    // The successful query on the same statement has removed the record, so even number 1 is past
    // the end.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, Stmt, 1, state, &native, message, sizeof message, &length),
              SQL_NO_DATA);
    // And an error on one handle leaves its connection's records alone.
    EXPECT_EQ(recordCount(SQL_HANDLE_DBC, Dbc), 0);
}

// SQLAllocEnv makes this an ODBC 2 application, for which errors are reported with the older
// states. That setting belongs to the environment, so the test allocates its own handles and does
// not use the fixture.
TEST(Odbc2DiagnosticsTest, SQLErrorReadsEachRecordOnceWithOdbc2States) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    // Needs a data source of this name to be configured where the tests run.
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"flattest", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);

    const struct {
        const char* Sql;
        const char* State;  // as an ODBC 2 application knows it
        SQLINTEGER Native;
    } cases[] = {
        {"SELECT {fn NOSUCHFN(1)}", "37000", 6026},
        {"SELECT {fn UCASE(x)", "37000", 6023},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)c.Sql, SQL_NTS), SQL_ERROR);
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLCHAR message[512] = "";
        SQLSMALLINT length = 0;
        // Given all three handles, SQLError reads from the innermost one, here the statement.
        ASSERT_EQ(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(state), c.State);
        EXPECT_EQ(native, c.Native);
        EXPECT_EQ(length, SQLSMALLINT(std::strlen(reinterpret_cast<char*>(message))));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(message)).rfind("[flatsql]", 0), 0u) << message;
        // SQLError hands each record out once.
        EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length), SQL_NO_DATA);
    }
    // An ODBC 2 state for an attribute the driver refuses.
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CONCURRENCY, 99), SQL_ERROR);
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length), SQL_SUCCESS);
    // States that begin with HY in ODBC 3 begin with S1 in ODBC 2.
    EXPECT_STREQ(reinterpret_cast<char*>(state), "S1009");

    // Handles go in the reverse order of their making: the statement first, then the connection,
    // which must be disconnected before it can be freed, and the environment last.
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
}

}  // namespace
