// Parameters called without a driver manager: the driver's own argument
// and state checks, the chunks bindParam receives, parameter arrays, and
// data at execution with its cancelling.
#include "driverfixture.h"

#include <cstdint>
#include <cstring>

namespace {

// Shared steps for the parameter tests. SELECT CHUNKS, used by many of them, returns as text which
// chunks each parameter arrived in, with their byte counts, so a test can compare a plain string
// such as "START(5) END(0)".
class BaseStmtParamTest : public DriverTest {
protected:
    // Binds parameter n as character data at execution of a long or short
    // SQL type; the token is the data pointer.
    SQLRETURN bindAtExec(SQLUSMALLINT n, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLPOINTER token) {
        // The driver gets the address of AtExec, not its value. The member lives as long as the
        // fixture, so the binding stays valid through a later SQLExecute.
        return SQLBindParameter(Stmt, n, SQL_PARAM_INPUT, cType, sqlType, 100, 0, token, 0, &AtExec);
    }
    // SQL_NTS lets the driver measure the piece, so this serves only for text without embedded
    // zeros.
    SQLRETURN put(const char* text) { return SQLPutData(Stmt, (SQLPOINTER)text, SQL_NTS); }

    // Column `column` of the one row of the open result, as text; reading
    // column 1 fetches the row.
    std::string value(SQLUSMALLINT column = 1) {
        char text[256] = "";
        SQLLEN length = 0;
        // Columns must be read from 1 upwards, and column 1 once per row: a second value(1) would
        // fetch past the only row and fail.
        if (column == 1) {
            EXPECT_EQ(SQLFetch(Stmt), SQL_SUCCESS) << stmtState();
        }
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(Stmt, column, SQL_C_CHAR, text, sizeof text, &length)))
            << stmtState();
        // The std::string is built before the local buffer goes, so the caller gets a copy of its
        // own.
        return length == SQL_NULL_DATA ? "NULL" : text;
    }
    // Needs a prepared statement with its parameters bound. The cursor is closed afterwards so
    // that the same statement can execute again.
    std::string executeAndRead() {
        EXPECT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtState();
        std::string result = value();
        SQLCloseCursor(Stmt);
        return result;
    }

    // Marks a value as coming later through SQLPutData. With a length of 0 the macro gives -100,
    // the upper end of the range ODBC keeps for this purpose.
    SQLLEN AtExec = SQL_LEN_DATA_AT_EXEC(0);
};

// Every case must be refused by SQLBindParameter itself, with its own SQLSTATE, before there is a
// statement to execute.
TEST_F(BaseStmtParamTest, BindParameterRefusesBadArguments) {
    SQLINTEGER number = 0;
    SQLLEN length = 0;
    // Each case departs from a valid binding in the one thing its name says. Number and length are
    // real variables, so a null pointer is at fault only in the case that means it.
    const struct {
        const char* Name;
        SQLUSMALLINT Param;
        SQLSMALLINT IoType, CType, SqlType;
        SQLULEN Size;
        SQLSMALLINT Digits;
        SQLPOINTER Value;
        SQLLEN BufferLength;
        SQLLEN* Indicator;
        const char* State;
    } cases[] = {
        {"parameter 0", 0, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &length, "07009"},
        {"output", 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &length, "HYC00"},
        {"input-output", 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 4, &length, "HYC00"},
        {"parameter type", 1, 99, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &length, "HY105"},
        {"C type", 1, SQL_PARAM_INPUT, 999, SQL_INTEGER, 0, 0, &number, 0, &length, "HY003"},
        {"SQL type", 1, SQL_PARAM_INPUT, SQL_C_SLONG, 999, 0, 0, &number, 0, &length, "HY004"},
        {"interval", 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTERVAL_DAY, 0, 0, &number, 0, &length, "HYC00"},
        {"no value, no indicator", 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr, 0, nullptr, "HY009"},
        {"negative text buffer", 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &number, -1, &length, "HY090"},
        {"scale over precision", 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 5, 6, &number, 8, &length, "HY104"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SQLBindParameter(Stmt, c.Param, c.IoType, c.CType, c.SqlType, c.Size, c.Digits, c.Value,
                                   c.BufferLength, c.Indicator),
                  SQL_ERROR);
        // Read straight after the refused call, because the next call on the handle replaces its
        // diagnostics.
        EXPECT_EQ(stmtState(), c.State);
    }
    // A negative buffer length means nothing to a fixed-size C type, and
    // ODBC 2's SQLSetParam reaches the driver as an input-output parameter
    // with SQL_SETPARAM_VALUE_MAX: both bind.
    EXPECT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, -1, &length),
              SQL_SUCCESS);
    EXPECT_EQ(SQLBindParameter(Stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number,
                               SQL_SETPARAM_VALUE_MAX, &length),
              SQL_SUCCESS);
}

// Bound parameters are described from their binding and unbound ones by the driver underneath.
// Here parameter 2 is bound and parameter 1 is left unbound on purpose.
TEST_F(BaseStmtParamTest, DescribeParamAnswersFromTheBoundTypes) {
    char text[20] = "";
    SQLLEN length = SQL_NTS;
    // Bound before the statement is prepared: the binding outlives SQLPrepare, as the size 12 and
    // scale 3 read back below show.
    ASSERT_EQ(SQLBindParameter(Stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 3, text, sizeof text, &length),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"INSERT ?, ?", SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT count = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLNumParams(Stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(SQLDescribeParam(Stmt, 2, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DECIMAL);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(digits, 3);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    // The test driver describes a marker the application did not bind.
    ASSERT_EQ(SQLDescribeParam(Stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 255u);
    // The statement has two markers, so a third has nothing to describe.
    EXPECT_EQ(SQLDescribeParam(Stmt, 3, &type, &size, &digits, &nullable), SQL_ERROR);
    EXPECT_EQ(stmtState(), "07009");
}

// A marker needs a binding at the time of execution. The first half leaves the second of two
// markers unbound, the second half takes away the only binding there was.
TEST_F(BaseStmtParamTest, MarkerWithoutParameterFailsWith07002) {
    SQLINTEGER number = 1;
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(exec("INSERT ?, ?"), SQL_ERROR);
    EXPECT_EQ(stmtState(), "07002");
    // Parameter 1 was bound until here. After the reset even a statement with a single marker
    // fails.
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(exec("INSERT ?"), SQL_ERROR);
    EXPECT_EQ(stmtState(), "07002");
}

// The lengths the application gives, including SQL_NTS and a missing indicator, are turned into
// byte counts before the chunks are made. The driver underneath then sees only real sizes or NULL.
TEST_F(BaseStmtParamTest, LengthsAreResolvedBeforeBindParam) {
    char text[] = "abcdef";
    SQLWCHAR wide[] = {'x', 'y', 0};
    SQLINTEGER number = 7;
    // 999 is a deliberately wrong length for an integer. The expected ENTIRETY(4) shows that a
    // fixed-size C type goes by its own size and ignores the indicator, unless that says NULL.
    SQLLEN textLength = SQL_NTS, wideLength = SQL_NTS, numberLength = 999, nullLength = SQL_NULL_DATA;
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT CHUNKS ?, ?, ?, ?, ?", SQL_NTS), SQL_SUCCESS);
    SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, 0, &textLength);
    SQLBindParameter(Stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, wide, 0, &wideLength);
    SQLBindParameter(Stmt, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &numberLength);
    SQLBindParameter(Stmt, 4, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &nullLength);
    // Without a length the text is taken as terminated.
    SQLBindParameter(Stmt, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, 0, nullptr);
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtState();
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    // In bytes: "abcdef" is 6, two UTF-16 units are 4, an SQLINTEGER is 4. The last column is
    // "abcdef" again, measured by its terminator as it has no indicator.
    const char* expected[] = {"ENTIRETY(6)", "ENTIRETY(4)", "ENTIRETY(4)", "NULL", "ENTIRETY(6)"};
    for (SQLUSMALLINT column = 1; column <= 5; ++column) {
        char piece[64] = "";
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(Stmt, column, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS);
        EXPECT_STREQ(piece, expected[column - 1]) << "column " << column;
    }
    // A negative length that means nothing, and a default value without a
    // procedure, fail the execution.
    ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    // -7 is none of the indicator values ODBC defines, while SQL_DEFAULT_PARAM is one but has a
    // meaning only in a procedure call. Hence the two different states.
    for (SQLLEN bad : {SQLLEN(-7), SQLLEN(SQL_DEFAULT_PARAM)}) {
        // No new binding is needed: the driver holds the address of textLength and reads it at
        // each execution.
        textLength = bad;
        EXPECT_EQ(SQLExecute(Stmt), SQL_ERROR);
        EXPECT_EQ(stmtState(), bad == SQL_DEFAULT_PARAM ? "07S01" : "HY090");
    }
}

TEST_F(BaseStmtParamTest, TerminatedTextIsLookedForOnlyWithinTheBuffer) {
    // Each buffer is full, with no terminator: the text is the whole buffer,
    // not what lies behind it.
    struct {
        // After follows Text directly in memory. A search that ran over the end would find the
        // zero there and report 7 bytes instead of 4.
        char Text[4];
        char After[4];
    } narrow = {{'a', 'b', 'c', 'd'}, {'z', 'z', 'z', 0}};
    // The same trap in UTF-16: two units of two bytes are 4 bytes, but a search running on would
    // count four units, 8 bytes.
    struct {
        SQLWCHAR Text[2];
        SQLWCHAR After[3];
    } wide = {{'a', 'b'}, {'z', 'z', 0}};
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT CHUNKS ?, ?", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, narrow.Text,
                               sizeof narrow.Text, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(Stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, wide.Text,
                               sizeof wide.Text, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(value(1), "ENTIRETY(4)");
    EXPECT_EQ(value(2), "ENTIRETY(4)");
}

// The SQL type decides how the pieces travel. A long type hands each piece on as it is put, a
// short type collects them and delivers one value at the end.
TEST_F(BaseStmtParamTest, LongValueArrivesInPiecesAndShortOneWhole) {
    // Only the addresses of these arrays count, as marks to tell the parameters apart. Nothing
    // reads their contents.
    char token1[4], token2[4];
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT CHUNKS ?, ?", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(bindAtExec(1, SQL_C_CHAR, SQL_LONGVARCHAR, token1), SQL_SUCCESS);
    ASSERT_EQ(bindAtExec(2, SQL_C_CHAR, SQL_VARCHAR, token2), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    // This call names the first parameter that waits. Until it has been made no data may be put.
    ASSERT_EQ(SQLParamData(Stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, token1);
    for (const char* piece : {"aaaaa", "bbbbb", "ccccc"})
        ASSERT_EQ(put(piece), SQL_SUCCESS);
    // Does two things at once: it ends the first value, which yields its END(0), and names the
    // second parameter.
    ASSERT_EQ(SQLParamData(Stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, token2);
    ASSERT_EQ(put("xy"), SQL_SUCCESS);
    ASSERT_EQ(put("z"), SQL_SUCCESS);
    // With no parameter left to ask for, this call runs the statement and answers in place of
    // SQLExecute.
    ASSERT_EQ(SQLParamData(Stmt, &token), SQL_SUCCESS) << stmtState();
    // Three pieces of five bytes give one START and two MIDDLE. The end is a chunk of its own with
    // no bytes, because nothing tells the driver which piece is the last until SQLParamData comes.
    EXPECT_EQ(value(1), "START(5) MIDDLE(5) MIDDLE(5) END(0)");
    // "xy" and "z" were put separately but arrive joined, 2 + 1 = 3 bytes.
    EXPECT_EQ(value(2), "ENTIRETY(3)");
}

// Runs every case through a fresh exchange up to the point where data may be put, then makes the
// calls that must fail.
TEST_F(BaseStmtParamTest, PutDataRefusesWhatCannotBeAValue) {
    SQLINTEGER number = 5;
    char token[4];
    const struct {
        const char* Name;
        SQLSMALLINT CType, SqlType;
        // Where a case puts twice, only the result of the second call is returned: the first
        // prepares the ground and the second is the one to be refused.
        SQLRETURN (*Puts)(SQLHSTMT, SQLINTEGER*);
        const char* State;
    } cases[] = {
        {"a number in two pieces", SQL_C_SLONG, SQL_INTEGER,
         [](SQLHSTMT s, SQLINTEGER* n) { SQLPutData(s, n, 0); return SQLPutData(s, n, 0); }, "HY019"},
        {"NULL after data", SQL_C_CHAR, SQL_LONGVARCHAR,
         [](SQLHSTMT s, SQLINTEGER*) { SQLPutData(s, (SQLPOINTER) "ab", 2); return SQLPutData(s, nullptr, SQL_NULL_DATA); },
         "HY020"},
        {"data after NULL", SQL_C_CHAR, SQL_VARCHAR,
         [](SQLHSTMT s, SQLINTEGER*) { SQLPutData(s, nullptr, SQL_NULL_DATA); return SQLPutData(s, (SQLPOINTER) "ab", 2); },
         "HY020"},
        {"bad length", SQL_C_CHAR, SQL_VARCHAR,
         [](SQLHSTMT s, SQLINTEGER*) { return SQLPutData(s, (SQLPOINTER) "ab", -7); }, "HY090"},
        {"no data", SQL_C_CHAR, SQL_VARCHAR, [](SQLHSTMT s, SQLINTEGER*) { return SQLPutData(s, nullptr, 3); },
         "HY009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT CHUNKS ?", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(bindAtExec(1, c.CType, c.SqlType, token), SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA);
        // The token is not wanted here, and a null pointer for it is accepted.
        ASSERT_EQ(SQLParamData(Stmt, nullptr), SQL_NEED_DATA);
        EXPECT_EQ(c.Puts(Stmt, &number), SQL_ERROR);
        EXPECT_EQ(stmtState(), c.State);
        // The failure ended the exchange: the statement is prepared again.
        EXPECT_EQ(SQLParamData(Stmt, nullptr), SQL_ERROR);
        // HY010, a call out of sequence, shows that no exchange is waiting any more. The next case
        // can therefore prepare the statement anew without cancelling.
        EXPECT_EQ(stmtState(), "HY010");
    }
}

// Walks through the states of one exchange and tries the wrong calls in each. None of them may end
// the exchange, which the successful put at the end proves.
TEST_F(BaseStmtParamTest, CallsOutOfTurnWhileDataIsAwaited) {
    char token[4];
    SQLINTEGER number = 0;
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT CHUNKS ?", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(bindAtExec(1, SQL_C_CHAR, SQL_LONGVARCHAR, token), SQL_SUCCESS);
    EXPECT_EQ(put("a"), SQL_ERROR);  // not executing
    EXPECT_EQ(stmtState(), "HY010");
    ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA);
    EXPECT_EQ(put("a"), SQL_ERROR);  // SQLParamData has not named the parameter
    EXPECT_EQ(stmtState(), "HY010");
    ASSERT_EQ(SQLParamData(Stmt, nullptr), SQL_NEED_DATA);
    EXPECT_EQ(SQLParamData(Stmt, nullptr), SQL_ERROR);  // nothing put yet
    EXPECT_EQ(stmtState(), "HY010");
    // The calls are made while this table is initialised, in the order written. Only their return
    // codes are kept, since each call replaces the diagnostics of the one before.
    const struct {
        const char* Name;
        SQLRETURN Rc;
    } calls[] = {
        {"execute", SQLExecute(Stmt)},
        {"prepare", SQLPrepare(Stmt, (SQLCHAR*)"SELECT", SQL_NTS)},
        {"fetch", SQLFetch(Stmt)},
        {"bind", SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, nullptr)},
        {"count", SQLNumParams(Stmt, &count)},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call.Rc, SQL_ERROR) << call.Name;
    }
    // The arrays the exchange walks stay as they were; reading them is harmless.
    EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY010");
    // Size 1 is the default, so the refused attempt to set 5 has left no trace.
    SQLULEN setSize = 0;
    ASSERT_EQ(SQLGetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, &setSize, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(setSize, 1u);
    // Still waiting for the value after all that.
    EXPECT_EQ(put("abc"), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(Stmt, nullptr), SQL_SUCCESS);
    // Only "abc" arrives: the earlier refused put("a") contributed nothing. A long value put in
    // one piece still gets a separate end.
    EXPECT_EQ(value(), "START(3) END(0)");
}

// Both ways of giving up must tell the driver underneath that the value it has begun is cancelled,
// and must leave the statement as it was before the execution: prepared if it was prepared,
// allocated if it was run directly.
TEST_F(BaseStmtParamTest, CancelEndsTheValueAndReturnsToThePriorState) {
    char token[4];
    // Declared outside the loop because the binding keeps its address.
    SQLLEN three = 3;
    for (bool byFreeStmt : {false, true}) {
        SCOPED_TRACE(byFreeStmt ? "SQLFreeStmt" : "SQLCancel");
        ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT CHUNKS ?", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(bindAtExec(1, SQL_C_CHAR, SQL_LONGVARCHAR, token), SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA);
        ASSERT_EQ(SQLParamData(Stmt, nullptr), SQL_NEED_DATA);
        // This piece has already gone down as START(5) when the exchange is given up, so there is
        // something to cancel.
        ASSERT_EQ(put("hello"), SQL_SUCCESS);
        ASSERT_EQ(byFreeStmt ? SQLFreeStmt(Stmt, SQL_CLOSE) : SQLCancel(Stmt), SQL_SUCCESS);
        // Prepared again: it executes with a value bound now.
        ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 10, 0, (SQLPOINTER) "abc",
                                   0, &three),
                  SQL_SUCCESS);
        // The text covers the abandoned execution as well: START(5) and CANCEL(0) come from
        // "hello", ENTIRETY(3) from "abc". Preparing again in the second round starts the record
        // afresh, so both rounds expect the same.
        EXPECT_EQ(executeAndRead(), "START(5) CANCEL(0) ENTIRETY(3)");
    }
    // A statement executed directly goes back to allocated.
    ASSERT_EQ(bindAtExec(1, SQL_C_CHAR, SQL_VARCHAR, token), SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT CHUNKS ?"), SQL_NEED_DATA);
    ASSERT_EQ(SQLCancel(Stmt), SQL_SUCCESS);
    // HY007 means that no statement is prepared. Had the cancel left one behind, this call would
    // have asked for data again.
    EXPECT_EQ(SQLExecute(Stmt), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY007");
}

// Two ways to lose the bindings in mid-exchange end differently. SQL_RESET_PARAMS can be refused
// and changes nothing, whereas freeing an explicit descriptor succeeds and ends the exchange at
// the next call.
TEST_F(BaseStmtParamTest, BindingsTakenAwayWhileDataIsAwaited) {
    char token1[4], token2[4];
    SQLHDESC explicitApd = SQL_NULL_HDESC;
    // An explicit descriptor belongs to the connection, not to the statement, so it can be freed
    // while the statement is still using it.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, Dbc, &explicitApd), SQL_SUCCESS);
    // The round that frees the descriptor has to come last, since the handle is allocated only
    // once.
    for (bool freeDescriptor : {false, true}) {
        SCOPED_TRACE(freeDescriptor ? "explicit descriptor freed" : "SQL_RESET_PARAMS");
        if (freeDescriptor) {
            // The statement's own descriptor, which takes over, binds nothing.
            ASSERT_EQ(SQLFreeStmt(Stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
            // From here on SQLBindParameter writes into this descriptor, so the two bindings below
            // disappear with it. The reset just before matters: without it the statement's own
            // descriptor would still hold the bindings of the first round.
            ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_APP_PARAM_DESC, explicitApd, 0), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT CHUNKS ?, ?", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(bindAtExec(1, SQL_C_CHAR, SQL_VARCHAR, token1), SQL_SUCCESS);
        ASSERT_EQ(bindAtExec(2, SQL_C_CHAR, SQL_VARCHAR, token2), SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA);
        ASSERT_EQ(SQLParamData(Stmt, nullptr), SQL_NEED_DATA);
        ASSERT_EQ(put("a"), SQL_SUCCESS);
        if (freeDescriptor) {
            // The values it described are gone: the exchange ends.
            ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, explicitApd), SQL_SUCCESS);
            // The statement has fallen back to its own empty descriptor, and its second marker
            // finds no binding there.
            EXPECT_EQ(SQLParamData(Stmt, nullptr), SQL_ERROR);
            EXPECT_EQ(stmtState(), "07002");
            // Asked again, the driver answers with a sequence error: the exchange is over and not
            // merely stuck.
            EXPECT_EQ(SQLParamData(Stmt, nullptr), SQL_ERROR);
            EXPECT_EQ(stmtState(), "HY010");
        } else {
            // Refused: the exchange goes on with the bindings it has.
            EXPECT_EQ(SQLFreeStmt(Stmt, SQL_RESET_PARAMS), SQL_ERROR);
            EXPECT_EQ(stmtState(), "HY010");
            // Ends the value "a" and goes on to parameter 2, as if the reset had never been tried.
            ASSERT_EQ(SQLParamData(Stmt, nullptr), SQL_NEED_DATA);
            ASSERT_EQ(put("b"), SQL_SUCCESS);
            ASSERT_EQ(SQLParamData(Stmt, nullptr), SQL_SUCCESS) << stmtState();
            EXPECT_EQ(value(1), "ENTIRETY(1)");
            EXPECT_EQ(value(2), "ENTIRETY(1)");
            // The next round resets the parameters, changes the descriptor and prepares again, so
            // the result must be closed first.
            SQLCloseCursor(Stmt);
        }
    }
}

// An application may cut its data at any byte. What does not yet make a whole character is held
// back and joined to the next piece, so each chunk passed on can be converted by itself.
TEST_F(BaseStmtParamTest, WidePiecesNeverSplitACharacter) {
    // "a𝄞b" in UTF-16: a, the surrogate pair, b; put 3, 1, 2 and 2 bytes.
    const SQLWCHAR text[] = {'a', 0xD834, 0xDD1E, 'b'};
    // A view of the text as bytes, to be able to cut in the middle of a UTF-16 unit.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    char token[4];
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT CHUNKS ?", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(bindAtExec(1, SQL_C_WCHAR, SQL_WLONGVARCHAR, token), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(Stmt, nullptr), SQL_NEED_DATA);
    // Bytes 0 to 2: the whole "a" goes on as START(2), the first byte of the high surrogate stays
    // behind.
    ASSERT_EQ(SQLPutData(Stmt, (SQLPOINTER)bytes, 3), SQL_SUCCESS);
    // Completes the high surrogate, which is no character without its partner. The put succeeds,
    // yet no chunk results.
    ASSERT_EQ(SQLPutData(Stmt, (SQLPOINTER)(bytes + 3), 1), SQL_SUCCESS);
    // The low surrogate arrives. Together with the two bytes held back it makes MIDDLE(4).
    ASSERT_EQ(SQLPutData(Stmt, (SQLPOINTER)(bytes + 4), 2), SQL_SUCCESS) << stmtState();
    ASSERT_EQ(SQLPutData(Stmt, (SQLPOINTER)(bytes + 6), 2), SQL_SUCCESS) << stmtState();
    ASSERT_EQ(SQLParamData(Stmt, nullptr), SQL_SUCCESS) << stmtState();
    // 2 + 4 + 2 are the 8 bytes put: nothing is lost or sent twice, although four puts led to only
    // three chunks with data.
    EXPECT_EQ(value(), "START(2) MIDDLE(4) MIDDLE(2) END(0)");
}

// Text and length lie side by side in one structure, and the step from set to set is the size of
// that structure. As the statement returns results, each set has its own, and SQLMoreResults runs
// the next set.
TEST_F(BaseStmtParamTest, ArraysBindRowWiseWithOffsetsAndGiveOneResultEach) {
    struct Row {
        char Text[8];
        SQLLEN Length;
    };
    Row rows[4] = {{"x", SQL_NTS}, {"yy", SQL_NTS}, {"zzz", SQL_NTS}, {"wwww", SQL_NTS}};
    SQLLEN offset = sizeof(Row);  // the array starts at rows[1]
    // 99 is no parameter status, so an entry the driver does not write would stand out.
    SQLUSMALLINT status[3] = {99, 99, 99};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
    // The driver keeps the address of the offset. It is added to the data pointer and the length
    // pointer alike.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    // Bound to rows[0], though that row is never used: set k is read at this address plus offset
    // plus k * sizeof(Row), which is rows[k + 1].
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, rows[0].Text, 8,
                               &rows[0].Length),
              SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT CHUNKS ?"), SQL_SUCCESS) << stmtState();
    // Three sets are bound but only the first has run. The others wait for SQLMoreResults.
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(value(), "ENTIRETY(2)");
    ASSERT_EQ(SQLMoreResults(Stmt), SQL_SUCCESS);
    // The record grows from set to set because all of them run on the same prepared statement:
    // "yy" gave 2, "zzz" adds 3, and "wwww" will add 4.
    EXPECT_EQ(value(), "ENTIRETY(2) ENTIRETY(3)");
    ASSERT_EQ(SQLMoreResults(Stmt), SQL_SUCCESS);
    EXPECT_EQ(value(), "ENTIRETY(2) ENTIRETY(3) ENTIRETY(4)");
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
    EXPECT_EQ(SQLMoreResults(Stmt), SQL_NO_DATA);
}

TEST_F(BaseStmtParamTest, ResultPerSetTakesDataAtExecutionOnlyInTheFirstSet) {
    // A later set would run in SQLMoreResults, which cannot ask for data.
    char texts[2][4] = {"a", "b"};
    SQLLEN lengths[2] = {SQL_NTS, SQL_NTS};
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
    // With column-wise binding the values step by the buffer length of 4 and the indicators by the
    // size of an SQLLEN.
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, texts, 4, lengths),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT CHUNKS ?", SQL_NTS), SQL_SUCCESS);
    // The second set now wants data at execution, and SQLExecute refuses the whole array instead
    // of letting the set fail later.
    lengths[1] = AtExec;
    EXPECT_EQ(SQLExecute(Stmt), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HYC00");
    lengths[0] = AtExec;
    lengths[1] = SQL_NTS;
    ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(Stmt, nullptr), SQL_NEED_DATA);
    ASSERT_EQ(put("xy"), SQL_SUCCESS);
    // Runs the first set only. The second one has its value in memory and needs no further data.
    ASSERT_EQ(SQLParamData(Stmt, nullptr), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(value(), "ENTIRETY(2)");
    ASSERT_EQ(SQLMoreResults(Stmt), SQL_SUCCESS);
    EXPECT_EQ(value(), "ENTIRETY(2) ENTIRETY(1)");
    ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    // A statement without results runs every set in SQLExecute and
    // SQLParamData, so any set may ask for data.
    lengths[0] = SQL_NTS;
    lengths[1] = AtExec;
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"INSERT ?", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(Stmt, &token), SQL_NEED_DATA);
    // The token follows the set: for the second set it is the bound address plus one step of 4
    // bytes, not the address given to SQLBindParameter.
    EXPECT_EQ(token, texts[1]);
    ASSERT_EQ(put("c"), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(Stmt, nullptr), SQL_SUCCESS) << stmtState();
}

// The check made at execution cannot catch this change, so the set itself has to be checked again
// when its turn comes.
TEST_F(BaseStmtParamTest, LaterSetAskingForDataAfterExecutionFailsInMoreResults) {
    // The lengths change between SQLExecute and the SQLMoreResults that
    // runs the next set: that set fails, the one after it still runs.
    char texts[3][4] = {"a", "b", "c"};
    SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT status[3] = {99, 99, 99};
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, texts, 4, lengths),
              SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT CHUNKS ?"), SQL_SUCCESS) << stmtState();
    lengths[1] = AtExec;
    // One call deals with two sets. The second fails and its error is reported as information,
    // then the third runs and supplies the result that is now open.
    EXPECT_EQ(SQLMoreResults(Stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stmtState(), "HYC00");
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
    // One entry from the first set and one from the third. The failed set reached no chunk at all.
    EXPECT_EQ(value(), "ENTIRETY(1) ENTIRETY(1)");
    // The failed set yields no result of its own, so nothing is left after the third.
    EXPECT_EQ(SQLMoreResults(Stmt), SQL_NO_DATA);
}

// The counterpart of a failure that a later set makes good: when no remaining set produces a
// result, SQLMoreResults itself fails.
TEST_F(BaseStmtParamTest, MoreResultsFailsWhenTheSetsLeftAllFail) {
    char texts[3][4] = {"1", "x", "y"};
    SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT status[3] = {99, 99, 99};
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    // Text bound to an integer parameter must be converted, which gives the test a set that fails
    // on its value and not on its binding.
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, texts, 4, lengths),
              SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT PARAMS ?"), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(value(), "1");
    // "x" and "y" are no integers.
    EXPECT_EQ(SQLMoreResults(Stmt), SQL_ERROR);
    EXPECT_EQ(stmtState(), "22018");
    // The last set was tried too: the failure of the second did not stop the array.
    EXPECT_EQ(status[2], SQL_PARAM_ERROR);
}

// One array with a set that succeeds, one that is skipped, one that fails and another that
// succeeds, to tell apart what the status array, the processed count and the row count each take
// in.
TEST_F(BaseStmtParamTest, ArrayRowCountsAddUpOverTheSetsThatRan) {
    char texts[4][4] = {"1", "2", "x", "4"};
    SQLLEN lengths[4] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT operations[4] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    SQLUSMALLINT status[4] = {99, 99, 99, 99};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)4, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, texts, 4, lengths),
              SQL_SUCCESS);
    // "x" is no integer: that set fails, the others run.
    EXPECT_EQ(exec("INSERT ?"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stmtState(), "22018");
    const SQLUSMALLINT expected[] = {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS};
    for (int set = 0; set < 4; ++set)
        EXPECT_EQ(status[set], expected[set]) << "set " << set;
    // Counts the sets that were tried, the failed one included. The ignored set is left out: 4 - 1
    // = 3.
    EXPECT_EQ(processed, 3u);
    SQLLEN rows = 0;
    ASSERT_EQ(SQLRowCount(Stmt, &rows), SQL_SUCCESS);
    // One row each from the first and the last set. Neither the ignored nor the failed set adds to
    // the sum.
    EXPECT_EQ(rows, 2);
    // When every set fails, so does the statement.
    strcpy(texts[0], "y");
    strcpy(texts[3], "z");
    EXPECT_EQ(exec("INSERT ?"), SQL_ERROR);
}

}  // namespace

// The bind type and offset come from the application: a set's address wraps
// as an address would (two rows of half the address space land back on the
// first), and the computation itself never overflows.
TEST_F(BaseStmtParamTest, SetAddressesWrapWhateverTheBindTypeAndOffset) {
    // Half of a 64-bit address space. Two steps of it make 2^64, which is 0 again in 64 bits.
    constexpr SQLULEN HALF = SQLULEN(1) << 63;
    SQLINTEGER value = 5;
    SQLLEN offset = static_cast<SQLLEN>(HALF);
    // The middle set would lie at the value's address plus 2^63, where there is nothing to read.
    // It must be ignored, while the first and third sets both land on the value.
    SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)HALF, 0), SQL_SUCCESS);
    // No indicator is bound, so the value is the only address to be computed.
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(exec("INSERT ?"), SQL_SUCCESS) << stmtState();
    // With the offset, set 2 is the one that wraps back to the value.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    // The offset moves every set by 2^63. The first and third now miss the value, and the middle
    // one meets it: 2^63 + 2^63 = 2^64. It is "set 2" when counted from 1 and has index 1 here.
    operations[0] = SQL_PARAM_IGNORE;
    operations[1] = SQL_PARAM_PROCEED;
    operations[2] = SQL_PARAM_IGNORE;
    ASSERT_EQ(exec("INSERT ?"), SQL_SUCCESS) << stmtState();
}
