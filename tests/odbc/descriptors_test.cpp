// Descriptors through the driver manager: an explicit row descriptor shared
// by two statements and bound field by field, freed while in use, filled by
// copying a statement's row descriptor; and the row descriptor read as the
// columns are described.
#include "odbcclient.h"

#include <cstring>

namespace {

// These tests set up and read descriptors through the ODBC calls an application makes, on the
// connection and statement of the base fixture. Two tests prepare a statement and look at the
// implementation row descriptor the driver filled; the other two put an explicit application row
// descriptor in place of a statement's own. An explicit descriptor belongs to the connection, so
// several statements can use it, and freeing it has to reach each of them. Integer fields travel
// in the pointer argument of SQLSetDescField, so a number is cast to a pointer and is not the
// address of anything.
SQLPOINTER asValue(SQLLEN number) { return reinterpret_cast<SQLPOINTER>(number); }

class DescriptorsTest : public OdbcClientTest {
protected:
    // Uses EXPECT because gtest's ASSERT macros cannot return from a function that yields a value.
    // After a failure the test goes on with whatever handle is here, null unless the call wrote
    // one.
    SQLHDESC descOf(SQLHSTMT stmt, SQLINTEGER attribute) {
        SQLHDESC desc = SQL_NULL_HDESC;
        EXPECT_EQ(SQLGetStmtAttr(stmt, attribute, &desc, 0, nullptr), SQL_SUCCESS);
        return desc;
    }
    void TearDown() override {
        // Other was allocated on the base fixture's connection, so it is freed before the base
        // class cleans up. It is still null in tests that never allocate it.
        if (Other)
            SQLFreeHandle(SQL_HANDLE_STMT, Other);
        OdbcClientTest::TearDown();
    }
    SQLHSTMT Other = SQL_NULL_HSTMT;
};

TEST_F(DescriptorsTest, RowDescriptorReadsAsSQLDescribeColDescribes) {
    ASSERT_NO_FATAL_FAILURE(open());
    // One column whose verbose and concise types are equal, and one date, where they differ.
    for (const char* sql : {"SELECT ROWS 2", "SELECT DATE"}) {
        SCOPED_TRACE(sql);
        ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS);
        SQLCHAR described[32], read[32];
        SQLSMALLINT describedLength = 0, describedType = 0, nullable = 0, decimals = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(Stmt, 1, described, sizeof described, &describedLength, &describedType,
                                 &size, &decimals, &nullable),
                  SQL_SUCCESS);
        SQLSMALLINT readLength = 0, type = 0, subType = 0, precision = 0, scale = 0, readNullable = 0;
        SQLLEN length = 0;
        const SQLHDESC ird = descOf(Stmt, SQL_ATTR_IMP_ROW_DESC);
        ASSERT_EQ(SQLGetDescRec(ird, 1, read, sizeof read, &readLength, &type, &subType, &length, &precision,
                                &scale, &readNullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(read), reinterpret_cast<char*>(described));
        EXPECT_EQ(readLength, describedLength);
        EXPECT_EQ(readNullable, nullable);
        // Wider than the SQLSMALLINT the field holds and zeroed first; the cast below keeps the
        // low 16 bits for the comparison.
        SQLLEN concise = 0;
        ASSERT_EQ(SQLGetDescField(ird, 1, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(static_cast<SQLSMALLINT>(concise), describedType);
        // The verbose type and code of a date are the two halves of its type.
        EXPECT_EQ(type, describedType == SQL_TYPE_DATE ? SQL_DATETIME : describedType);
        // With the values of the ODBC headers, a date's concise type 91 splits into type 9 and
        // code 1, while a VARCHAR keeps 12 and has code 0.
        EXPECT_EQ(subType, describedType == SQL_TYPE_DATE ? SQL_CODE_DATE : 0);
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(DescriptorsTest, CopiedRowDescriptorKeepsTheColumns) {
    ASSERT_NO_FATAL_FAILURE(open());
    SQLHDESC mine = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, Dbc, &mine), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS);
    // The prepare has to come first: an implementation row descriptor has no columns to copy until
    // its statement is prepared.
    ASSERT_EQ(SQLCopyDesc(descOf(Stmt, SQL_ATTR_IMP_ROW_DESC), mine), SQL_SUCCESS);
    // Starting subType at -1 makes the later check for 0 prove that the call wrote it.
    SQLSMALLINT type = 0, subType = -1, precision = 0, scale = 0, nullable = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetDescRec(mine, 1, nullptr, 0, nullptr, &type, &subType, &length, &precision, &scale,
                            &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(subType, 0);
    EXPECT_GE(length, 64);
    // The target of a copy is never an implementation row descriptor.
    EXPECT_EQ(SQLCopyDesc(mine, descOf(Stmt, SQL_ATTR_IMP_ROW_DESC)), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_SUCCESS);
}

TEST_F(DescriptorsTest, FreeingAnExplicitDescriptorRevertsItsStatements) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Remembered before the switch, so that the end of the test can tell that this very handle
    // came back.
    const SQLHDESC implicit = descOf(Stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC mine = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, Dbc, &mine), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_SUCCESS);
    EXPECT_EQ(descOf(Stmt, SQL_ATTR_APP_ROW_DESC), mine);
    // The descriptor is freed while the statement still uses it. Without the return to the
    // implicit one, the statement would be left holding a dead handle.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_SUCCESS);
    EXPECT_EQ(descOf(Stmt, SQL_ATTR_APP_ROW_DESC), implicit);
    // The statement's own descriptor stays its own.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, implicit), SQL_ERROR);
    // The refused free leaves the handle valid, so the error can be read from the descriptor
    // itself.
    EXPECT_EQ(odbcDiag(SQL_HANDLE_DESC, implicit).State, "HY017");
}

// Fetching into the buffers of a shared descriptor needs bound columns.
TEST_F(DescriptorsTest, SharedRowDescriptorBindsTheColumnsOfBothStatements) {
    ASSERT_NO_FATAL_FAILURE(open());
    SQLUSMALLINT exported = SQL_FALSE;
    ASSERT_EQ(SQLGetFunctions(Dbc, SQL_API_SQLBINDCOL, &exported), SQL_SUCCESS);
    if (exported != SQL_TRUE)
        GTEST_SKIP() << "columns cannot be bound yet";
    // Kept in the fixture's member so that TearDown frees it even when an assertion ends the test
    // early.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Other), SQL_SUCCESS);
    SQLHDESC shared = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, Dbc, &shared), SQL_SUCCESS);
    char text[16];
    SQLLEN indicator = 0;
    // The type goes first because setting it resets the fields that depend on it, and the data
    // pointer goes last because changing a field such as the length afterwards would unbind the
    // column.
    ASSERT_EQ(SQLSetDescField(shared, 1, SQL_DESC_CONCISE_TYPE, asValue(SQL_C_CHAR), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(shared, 1, SQL_DESC_OCTET_LENGTH, asValue(sizeof text), 0), SQL_SUCCESS);
    // Indicator and length share one variable, as they do with SQLBindCol: it receives the byte
    // length, or SQL_NULL_DATA for a null.
    ASSERT_EQ(SQLSetDescField(shared, 1, SQL_DESC_INDICATOR_PTR, &indicator, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(shared, 1, SQL_DESC_OCTET_LENGTH_PTR, &indicator, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(shared, 1, SQL_DESC_DATA_PTR, text, 0), SQL_SUCCESS);
    for (SQLHSTMT stmt : {Stmt, Other})
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, shared, 0), SQL_SUCCESS);

    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(Other, (SQLCHAR*)"SELECT ROWS 3", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_STREQ(text, "row 1");
    EXPECT_EQ(indicator, 5);
    // Both cursors write into the same text. After one fetch Other would also give "row 1", just
    // what Stmt left there, so only the second fetch shows that Other is bound.
    ASSERT_EQ(SQLFetch(Other), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Other), SQL_SUCCESS);
    EXPECT_STREQ(text, "row 2");

    // Freed, the descriptor leaves both statements with nothing bound.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, shared), SQL_SUCCESS);
    std::strcpy(text, "untouched");
    // The cursor outlives the descriptor: Stmt moves on to its second row, which would have put
    // "row 2" into text had the column still been bound.
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_STREQ(text, "untouched");
}

}  // namespace
