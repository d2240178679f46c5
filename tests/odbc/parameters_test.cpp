// Parameters through the driver manager: values of several C types echoed
// back, NULL, a parameter array with status and processed pointers, a value
// sent at execution in three pieces, and the SQLSTATEs of bad bindings.
#include "odbcclient.h"

#include <cstring>

namespace {

// Each test starts with its own connected statement in Stmt, which the base class frees
// afterwards. A fatal failure in open() makes GoogleTest skip the test body, so the bodies use
// Stmt unchecked.
class ParametersTest : public OdbcClientTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open()); }

    // Reads a column of the current row as characters, so a successful SQLFetch must come first.
    // NULL is recognised by the length indicator and returned as the word "NULL", which a string
    // of that content would match too. A value over 127 characters comes back cut, since
    // SQL_SUCCESS_WITH_INFO also passes the check.
    std::string text(SQLUSMALLINT column) {
        char value[128] = "";
        SQLLEN length = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(Stmt, column, SQL_C_CHAR, value, sizeof value, &length)))
            << stmtDiag().Message;
        return length == SQL_NULL_DATA ? "NULL" : value;
    }
};

TEST_F(ParametersTest, ValuesOfSeveralCTypesAreEchoed) {
    SQLINTEGER number = -42;
    // Too large for 32 bits, so a value narrowed on the way would not come back equal.
    SQLBIGINT big = 9000000000LL;
    SQLDOUBLE real = 2.5;
    char chars[] = "héllo";
    SQLWCHAR wide[] = {'w', 0x00E9, 0};
    // The driver manager gets the addresses of these indicators and of the values; they are read
    // at SQLExecute, so they must stay alive and unchanged until then.
    SQLLEN nts = SQL_NTS, null = SQL_NULL_DATA, fixed = 0;
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT PARAMS ?, ?, ?, ?, ?, ?", SQL_NTS), SQL_SUCCESS);
    SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &fixed);
    SQLBindParameter(Stmt, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, &fixed);
    SQLBindParameter(Stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real, 0, nullptr);
    SQLBindParameter(Stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, chars, 0, &nts);
    SQLBindParameter(Stmt, 5, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, wide, 0, &nts);
    // Shares its buffer with parameter 1; only the indicator makes it NULL instead of -42.
    SQLBindParameter(Stmt, 6, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &null);
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(text(1), "-42");
    EXPECT_EQ(text(2), "9000000000");
    EXPECT_EQ(text(3), "2.5");
    EXPECT_EQ(text(4), "héllo");
    EXPECT_EQ(text(5), "wé");
    EXPECT_EQ(text(6), "NULL");
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(Stmt, 2, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_BIGINT);
}

TEST_F(ParametersTest, ArrayOfFiveWithOneSetIgnored) {
    SQLINTEGER numbers[5] = {1, 2, 3, 4, 5};
    // Read per set at execution: the third entry leaves out the value 3, so four of the five sets
    // run.
    SQLUSMALLINT operations[5] = {SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED,
                                  SQL_PARAM_PROCEED};
    SQLUSMALLINT status[5] = {};
    SQLULEN processed = 0;
    // The size travels in the pointer argument itself, while the next three attributes take real
    // addresses that execution reads or writes.
    SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)5, 0);
    SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0);
    SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, numbers, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS)
        << stmtDiag().Message;
    const SQLUSMALLINT expected[] = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS,
                                     SQL_PARAM_SUCCESS};
    for (int set = 0; set < 5; ++set)
        EXPECT_EQ(status[set], expected[set]) << "set " << set;
    // The ignored set is not counted, here or in the row count: 5 - 1 = 4.
    EXPECT_EQ(processed, 4u);
    SQLLEN rows = 0;
    ASSERT_EQ(SQLRowCount(Stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 4);
}

TEST_F(ParametersTest, ExplicitParameterDescriptorHoldsTheBindings) {
    SQLHDESC desc = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, Dbc, &desc), SQL_SUCCESS);
    // Must precede the binding, because SQLBindParameter writes into whichever application
    // parameter descriptor the statement has at that moment.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_APP_PARAM_DESC, desc, 0), SQL_SUCCESS);
    SQLINTEGER number = 17;
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT PARAMS ?", SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(text(1), "17");
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLGetDescField(desc, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    // Closes the cursor so the statement can execute again. SQL_CLOSE keeps parameter bindings, so
    // the 07002 below comes from the change of descriptor.
    SQLFreeStmt(Stmt, SQL_CLOSE);
    // Freed, the descriptor gives its statement back its own, which holds no binding.
    SQLFreeHandle(SQL_HANDLE_DESC, desc);
    EXPECT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT PARAMS ?", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "07002");
}

TEST_F(ParametersTest, DiagnosticsOfAFailedSetNameItsRow) {
    char values[3][4] = {"1", "x", "3"};
    SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT status[3] = {};
    SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0);
    SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    // The buffer length 4 is the step between elements: set n starts at byte 4 * n, matching the
    // second dimension of values.
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, values, 4, lengths),
              SQL_SUCCESS);
    // Only "x" fails to convert to INTEGER, so the call reports a partial success, not SQL_ERROR.
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    EXPECT_EQ(stmtDiag().State, "22018");
    SQLLEN row = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    // Row numbers count from 1, so status[1] and row 2 are the same set.
    EXPECT_EQ(row, 2);
}

TEST_F(ParametersTest, ValueAtExecutionInThreePieces) {
    // The macro encodes the announced length as a negative indicator, -15 - 100 = -115; 15 is the
    // total of three pieces of 5 bytes.
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(15);
    // Never read as data: its address is the token by which SQLParamData names the parameter it
    // wants.
    char token[1];
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT CHUNKS ?", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 15, 0, token, 0, &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA);
    SQLPOINTER asked = nullptr;
    // The first SQLParamData asks for the value; the one after the pieces ends it and completes
    // the execution.
    ASSERT_EQ(SQLParamData(Stmt, &asked), SQL_NEED_DATA);
    EXPECT_EQ(asked, token);
    // Each piece must be exactly 5 bytes, the length passed, hence the spelling "secnd".
    for (const char* piece : {"first", "secnd", "third"})
        ASSERT_EQ(SQLPutData(Stmt, (SQLPOINTER)piece, 5), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLParamData(Stmt, &asked), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    // The end arrives as a separate empty piece, since only the closing SQLParamData tells that
    // "third" was the last.
    EXPECT_EQ(text(1), "START(5) MIDDLE(5) MIDDLE(5) END(0)");
}

TEST_F(ParametersTest, BadBindingsGetTheirSqlStates) {
    SQLINTEGER number = 0;
    // Each case departs from a valid input binding in one argument, so the state can be traced to
    // it. The null value is an error because the indicator pointer passed below is null as well.
    const struct {
        SQLUSMALLINT Param;
        SQLSMALLINT IoType, CType, SqlType;
        SQLPOINTER Value;
        const char* State;
    } cases[] = {
        {0, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, &number, "07009"},
        {1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, &number, "HYC00"},
        {1, 77, SQL_C_SLONG, SQL_INTEGER, &number, "HY105"},
        {1, SQL_PARAM_INPUT, 555, SQL_INTEGER, &number, "HY003"},
        {1, SQL_PARAM_INPUT, SQL_C_SLONG, 555, &number, "HY004"},
        {1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, nullptr, "HY009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.State);
        // Nothing is prepared or executed, so the error has to come from the binding call itself.
        EXPECT_EQ(SQLBindParameter(Stmt, c.Param, c.IoType, c.CType, c.SqlType, 0, 0, c.Value, 0, nullptr), SQL_ERROR);
        EXPECT_EQ(stmtDiag().State, c.State);
    }
}

}  // namespace
