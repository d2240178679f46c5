// SQLNativeSql and SQLNativeSqlW through the driver manager. The test
// driver's expansion writes "ESC(type,function)" and steps over the clause's
// contents, so each case shows which clause the driver found and what it kept.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());  // the cases are ASCII
}

// Keeps the low byte of each unit, which is right as long as the driver's output is ASCII like the
// cases.
std::string narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

class NativeSqlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env), SQL_SUCCESS);
        // The version has to be set before a connection can be allocated; the driver manager
        // refuses the allocation below without it.
        SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc), SQL_SUCCESS);
        SQLRETURN rc = SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DSN=flattest", SQL_NTS, nullptr,
                                        0, nullptr, SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << state();
    }
    void TearDown() override
    {
        // The order is fixed: a connection must be disconnected before it is freed, and the
        // environment can go only after its connections.
        SQLDisconnect(Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }

    // Returns the SQLSTATE of the first record, or an empty text when there is none. A null handle
    // stands for the fixture's connection. It must be called right after the call in question,
    // since the next one on that handle replaces the record.
    std::string state(SQLHANDLE handle = nullptr, SQLSMALLINT type = SQL_HANDLE_DBC)
    {
        SQLCHAR sqlState[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR message[512];
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle ? handle : Dbc, 1, sqlState, &native,
                                         message, sizeof message, &length)))
            return "";
        return reinterpret_cast<char*>(sqlState);
    }

    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
};

// Nested clauses are expanded from within, and a date clause loses its quotes along with its
// braces. In the last case the braces stand in quotes or in a comment and must stay as they are,
// even {zz}, which is an error elsewhere.
const struct {
    const char* In;
    const char* Out;
} CASES[] = {
    {"SELECT {fn UCASE(name)} FROM t", "SELECT ESC(3,18)(name) FROM t"},
    {"SELECT {fn UCASE({fn LCASE(x)})}", "SELECT ESC(3,18)(ESC(3,6)(x))"},
    {"WHERE d = {d '1999-12-31'} AND t = {ts '2000-01-02 03:04:05'}",
     "WHERE d = ESC(1,0)1999-12-31 AND t = ESC(2,0)2000-01-02 03:04:05"},
    {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k}",
     "SELECT * FROM ESC(4,0)a LEFT OUTER JOIN b ON a.k = b.k"},
    {"{?=call p(?)}", "ESC(7,0)p(?)"},
    {"SELECT --(*vendor(Acme),product(ODBC) fn LCASE(x)*)--", "SELECT ESC(3,6)(x)"},
    {"SELECT '{fn x}', \"{d}\" -- {zz}", "SELECT '{fn x}', \"{d}\" -- {zz}"},
};

TEST_F(NativeSqlTest, ExpandsEachClauseInBothForms)
{
    for (const auto& c : CASES) {
        SQLCHAR out[256];
        // Starts at a value no result can have, so a length that was never written is noticed.
        SQLINTEGER length = -1;
        ASSERT_EQ(SQLNativeSql(Dbc, (SQLCHAR*)c.In, SQL_NTS, out, sizeof out, &length),
                  SQL_SUCCESS)
            << c.In << " " << state();
        EXPECT_STREQ(reinterpret_cast<char*>(out), c.Out);
        EXPECT_EQ(length, SQLINTEGER(std::strlen(c.Out)));

        std::u16string in = widen(c.In);
        SQLWCHAR wide[256];
        length = -1;
        // The wide form takes its buffer size in characters, hence 256 and not sizeof. It is also
        // given the text's length, where the call above relies on the terminator.
        ASSERT_EQ(SQLNativeSqlW(Dbc, (SQLWCHAR*)in.c_str(), SQLINTEGER(in.size()), wide, 256,
                                &length),
                  SQL_SUCCESS)
            << c.In << " " << state();
        EXPECT_EQ(narrow(reinterpret_cast<char16_t*>(wide)), c.Out);
        EXPECT_EQ(length, SQLINTEGER(std::strlen(c.Out)));
    }
}

TEST_F(NativeSqlTest, ShortBuffersAreCutTerminatedWithTheFullLength)
{
    const char* sql = "SELECT {fn UCASE(x)}";  // becomes "SELECT ESC(3,18)(x)", 19 long
    char out[8];
    // The fill makes a write past the stated size visible: with a size of 5 the result is four
    // characters and the terminator, and out[5] must still be Z.
    std::memset(out, 'Z', sizeof out);
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(Dbc, (SQLCHAR*)sql, SQL_NTS, (SQLCHAR*)out, 5, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state(), "01004");
    EXPECT_STREQ(out, "SELE");
    EXPECT_EQ(out[5], 'Z');
    EXPECT_EQ(length, 19);

    std::u16string in = widen(sql);
    SQLWCHAR wide[8];
    for (SQLWCHAR& w : wide)
        w = 'Z';
    length = 0;
    EXPECT_EQ(SQLNativeSqlW(Dbc, (SQLWCHAR*)in.c_str(), SQL_NTS, wide, 5, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state(), "01004");
    EXPECT_EQ(narrow(reinterpret_cast<char16_t*>(wide)), "SELE");
    EXPECT_EQ(wide[5], 'Z');
    EXPECT_EQ(length, 19);

    length = 0;
    // Without an output buffer the call just asks for the length, so nothing counts as cut and the
    // result is plain success.
    EXPECT_EQ(SQLNativeSql(Dbc, (SQLCHAR*)sql, SQL_NTS, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 19);
}

TEST_F(NativeSqlTest, BadInputGetsItsSqlState)
{
    SQLCHAR out[64];
    SQLINTEGER length = 0;
    const struct {
        const char* Sql;
        SQLINTEGER Length;
        SQLINTEGER BufferLength;
        const char* State;
    } cases[] = {
        {"SELECT {zz 1}", SQL_NTS, 64, "42000"},
        {"SELECT {fn UCASE(x)", SQL_NTS, 64, "42000"},
        {"SELECT x }", SQL_NTS, 64, "42000"},
        {"SELECT {fn NOSUCH(x)}", SQL_NTS, 64, "42000"},
        {"{d '1999-1-1'}", SQL_NTS, 64, "22007"},
        {"SELECT 1", -5, 64, "HY090"},
        {"SELECT 1", SQL_NTS, -1, "HY090"},
        {nullptr, SQL_NTS, 64, "HY009"},
    };
    // The output buffer is really 64 long; the lengths in the table are what the driver is told.
    // Of these, -5 is an error because it is negative without being SQL_NTS, which is -3.
    for (const auto& c : cases) {
        EXPECT_EQ(SQLNativeSql(Dbc, (SQLCHAR*)c.Sql, c.Length, out, c.BufferLength, &length),
                  SQL_ERROR)
            << (c.Sql ? c.Sql : "null");
        EXPECT_EQ(state(), c.State) << (c.Sql ? c.Sql : "null");
    }

    // A connection that is allocated but not connected has no driver to ask, so the call must end
    // in 08003. The record is on this handle, which is why state() is given it.
    SQLHDBC idle = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &idle), SQL_SUCCESS);
    EXPECT_EQ(SQLNativeSql(idle, (SQLCHAR*)"SELECT 1", SQL_NTS, out, 64, &length), SQL_ERROR);
    EXPECT_EQ(state(idle), "08003");
    SQLFreeHandle(SQL_HANDLE_DBC, idle);
}

}  // namespace
