// Environment handles: the ODBC version rules and the attributes.
#include "driverfixture.h"

namespace {

// ODBC passes integer attributes in the pointer argument, so the value travels as an address that
// is not to be followed.
SQLPOINTER number(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

TEST(BaseEnvTest, VersionMustComeBeforeTheFirstConnectionAndStayWhileOneExists) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // No version has been set yet, so the environment refuses a connection and the output handle
    // must be null afterwards.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_ERROR);
    EXPECT_EQ(sqlState(SQL_HANDLE_ENV, env), "HY010");
    EXPECT_EQ(dbc, nullptr);

    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, number(4), 0), SQL_ERROR);
    EXPECT_EQ(sqlState(SQL_HANDLE_ENV, env), "HY024");
    // Without a connection the version may change repeatedly. ODBC3 comes last and is the one in
    // force for the connection below.
    for (SQLULEN version : {SQL_OV_ODBC2, SQL_OV_ODBC3_80, SQL_OV_ODBC3}) {
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, number(version), 0), SQL_SUCCESS);
        SQLINTEGER read = 0;
        ASSERT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &read, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(static_cast<SQLULEN>(read), version);
    }

    // From here the environment has a child: neither its version may change nor may it be freed.
    // The refused free leaves it usable, since its state is read right after.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, number(SQL_OV_ODBC2), 0), SQL_ERROR);
    EXPECT_EQ(sqlState(SQL_HANDLE_ENV, env), "HY010");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_ERROR);
    EXPECT_EQ(sqlState(SQL_HANDLE_ENV, env), "HY010");

    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST(BaseEnvTest, AttributesRoundTripAndRefuseWhatTheyCannotBe) {
    SQLHENV env = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    // The refusals differ: HY024 for a value the attribute cannot take, HYC00 for a valid value
    // the driver does not support, HY092 for an unknown attribute.
    const struct {
        SQLINTEGER Attribute;
        SQLULEN Value;
        const char* State;  // "" when accepted
    } cases[] = {
        {SQL_ATTR_CONNECTION_POOLING, SQL_CP_ONE_PER_HENV, ""},
        {SQL_ATTR_CONNECTION_POOLING, 9, "HY024"},
        {SQL_ATTR_CP_MATCH, SQL_CP_RELAXED_MATCH, ""},
        {SQL_ATTR_CP_MATCH, 7, "HY024"},
        {SQL_ATTR_OUTPUT_NTS, SQL_TRUE, ""},
        {SQL_ATTR_OUTPUT_NTS, SQL_FALSE, "HYC00"},
        {12345, 0, "HY092"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Attribute << "=" << c.Value);
        SQLRETURN rc = SQLSetEnvAttr(env, c.Attribute, number(c.Value), 0);
        if (*c.State) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(sqlState(SQL_HANDLE_ENV, env), c.State);
            continue;
        }
        ASSERT_EQ(rc, SQL_SUCCESS);
        // None of the accepted rows sets 99, so a get that succeeds without writing is caught.
        SQLUINTEGER read = 99;
        ASSERT_EQ(SQLGetEnvAttr(env, c.Attribute, &read, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(read, c.Value);
    }
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

TEST(BaseEnvTest, WrongHandlesAreInvalid) {
    SQLHENV env = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    SQLHDBC dbc = SQL_NULL_HDBC;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, SQL_NULL_HANDLE, &dbc), SQL_INVALID_HANDLE);
    // An environment is no connection and no statement.
    EXPECT_EQ(SQLDisconnect(env), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFetch(env), SQL_INVALID_HANDLE);
    // The refused call must not free the environment, which SQLFreeEnv below still needs alive.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, env), SQL_INVALID_HANDLE);
    // The null parent is right for an environment; the missing output pointer is what fails, hence
    // SQL_ERROR.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

}  // namespace
