// Describing results and reading their values through the driver manager:
// SQLNumResultCols, SQLDescribeCol, SQLColAttribute, the ODBC 2
// SQLColAttributes, and SQLGetData in pieces, over the test driver's
// results and its type information.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace {

// The value of "SELECT WIDTH n": n characters cycling through one to four
// UTF-8 bytes.
std::string widthValue(int n) {
    // Four characters take 1 + 2 + 3 + 4 = 10 bytes, so WIDTH 40 is ten rounds of the cycle, or
    // 100 bytes.
    static const char* const CYCLE[] = {"a", "\u00e9", "\u20ac", "\U0001D11E"};
    std::string value;
    for (int i = 0; i < n; ++i)
        value += CYCLE[i % 4];
    return value;
}

// The same characters in UTF-16. The last of the four needs a surrogate pair, so a cycle is 5
// units, and n = 40 gives 50 units or 100 bytes: the same byte count as in UTF-8.
std::u16string widthValueUtf16(int n) {
    static const char16_t* const CYCLE[] = {u"a", u"\u00e9", u"\u20ac", u"\U0001D11E"};
    std::u16string value;
    for (int i = 0; i < n; ++i)
        value += CYCLE[i % 4];
    return value;
}

// Widens byte by byte, which is right for ASCII text alone. The column names and type names
// compared here are ASCII.
std::u16string wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// Buffers are filled with this value before a call, so that a byte the driver should not have
// touched can be recognised. It is not zero, so an untouched byte cannot pass for a terminator.
constexpr unsigned char SENTINEL = 0x7F;

// Holds one environment, connection and statement for each test, opened as ODBC 3 unless a test
// asks for reopenAsOdbc2. The helpers work on the shared Stmt, so a cursor that one of them opens
// stays open until the test closes it.
class DescribeTest : public ::testing::Test {
protected:
    void SetUp() override { open(SQL_OV_ODBC3); }
    void TearDown() override { close(); }

    void open(SQLULEN version) {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env), SQL_SUCCESS);
        // The version has to be set before a connection handle is allocated on the environment. It
        // decides which type codes and column names the application gets back.
        ASSERT_EQ(SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLConnect(Dbc, (SQLCHAR*)"flattest", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
    }
    // Handles are released in the reverse order of open, since a connection has to be disconnected
    // before it is freed and an environment must have no connections left. Stmt is reset so that a
    // later close does not free the same handle twice.
    void close() {
        if (Stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        SQLDisconnect(Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
        Stmt = SQL_NULL_HSTMT;
    }
    // The version belongs to the environment and cannot change under a connection, so the whole
    // chain of handles is built again.
    void reopenAsOdbc2() {
        close();
        open(SQL_OV_ODBC2);
    }

    // Reads the first diagnostic record of Stmt. The buffer starts zeroed, so without a record the
    // result is an empty string. The next call on the statement replaces its diagnostics, so this
    // has to be called right after the one in question.
    std::string state() {
        SQLCHAR sqlState[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR text[512] = {0};
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, Stmt, 1, sqlState, &native, text, sizeof text, &length);
        return reinterpret_cast<char*>(sqlState);
    }
    // Accepts SQL_SUCCESS alone, not a success with a warning. The ASSERT leaves just this helper,
    // so the calling test goes on after a failure.
    void exec(const char* sql) {
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << state();
    }
    // Leaves Stmt on the row whose TYPE_NAME equals typeName, with the cursor open, so that the
    // caller can read the row's other columns. The row is chosen by name; type appears in the
    // failure message.
    void typeInfoRow(SQLSMALLINT type, const char* typeName) {
        ASSERT_EQ(SQLGetTypeInfo(Stmt, SQL_ALL_TYPES), SQL_SUCCESS) << state();
        char name[32] = {0};
        SQLLEN length = 0;
        while (SQLFetch(Stmt) == SQL_SUCCESS) {
            // This reads column 1 to its end, which is why callers go on with later columns.
            ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
            if (std::strcmp(name, typeName) == 0)
                return;
        }
        FAIL() << "no type row " << typeName << " for type " << type;
    }

    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    SQLHSTMT Stmt = SQL_NULL_HSTMT;
};

// --- SQLNumResultCols and SQLDescribeCol ----------------------------------

struct Described {
    std::u16string Name;
    // The values start at -1 because 0 is a real answer for some of them, such as SQL_NO_NULLS or
    // no decimal digits. A field the driver does not fill in then shows up.
    SQLSMALLINT NameLength = -1, Type = -1, Digits = -1, Nullable = -1;
    SQLULEN Size = 0;
};

// Calls the ANSI or the W function and brings both answers to one form, so that a test can compare
// them with the same values. The return code goes through rc and is not checked here, since some
// callers expect an error.
Described describe(SQLHSTMT stmt, SQLUSMALLINT column, bool wideForm, SQLRETURN* rc) {
    Described d;
    if (wideForm) {
        // The W function takes the buffer's length in characters, hence 64 and not sizeof name,
        // which would be larger than the array has room for.
        SQLWCHAR name[64] = {0};
        *rc = SQLDescribeColW(stmt, column, name, 64, &d.NameLength, &d.Type, &d.Size, &d.Digits,
                              &d.Nullable);
        d.Name = reinterpret_cast<char16_t*>(name);
    } else {
        SQLCHAR name[64] = {0};
        *rc = SQLDescribeCol(stmt, column, name, sizeof name, &d.NameLength, &d.Type, &d.Size,
                             &d.Digits, &d.Nullable);
        d.Name = wide(reinterpret_cast<char*>(name));
    }
    return d;
}

TEST_F(DescribeTest, DescribeColGivesTheColumnOncePreparedAndRefusesOtherNumbers) {
    SQLSMALLINT count = -1;
    // Nothing is prepared yet, so both functions are called out of sequence and answer HY010.
    EXPECT_EQ(SQLNumResultCols(Stmt, &count), SQL_ERROR);
    EXPECT_EQ(state(), "HY010");
    SQLRETURN rc = SQL_SUCCESS;
    describe(Stmt, 1, false, &rc);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(state(), "HY010");

    // Prepared is enough: the columns are known before execution.
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLNumResultCols(Stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    for (bool wideForm : {false, true}) {
        Described d = describe(Stmt, 1, wideForm, &rc);
        ASSERT_EQ(rc, SQL_SUCCESS) << state();
        EXPECT_EQ(d.Name, u"NAME");
        // The length counts characters in both forms, so it is 4 for the W function as well.
        EXPECT_EQ(d.NameLength, 4);
        EXPECT_EQ(d.Type, SQL_VARCHAR);
        EXPECT_EQ(d.Size, 64u);
        EXPECT_EQ(d.Digits, 0);
        EXPECT_EQ(d.Nullable, SQL_NO_NULLS);
        // Result columns count from 1, and this result has one: 0 and 2 lie just outside on either
        // side.
        for (SQLUSMALLINT column : {0, 2}) {
            describe(Stmt, column, wideForm, &rc);
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(state(), "07009") << "column " << column;
        }
    }
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS);
    describe(Stmt, 1, false, &rc);
    EXPECT_EQ(rc, SQL_SUCCESS);

    // A statement without a result has no columns to describe.
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    // The two functions differ here: the count is a successful 0, while describing a column is an
    // error with state 07005.
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"DELETE FROM t", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLNumResultCols(Stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    describe(Stmt, 1, false, &rc);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(state(), "07005");
}

// Checks the returned text, the place of its terminator and the bytes behind it at buffer lengths
// around that of "NAME". The full name needs 5 characters with its terminator, so 4 is the longest
// length that cuts and 5 the shortest that does not.
TEST_F(DescribeTest, DescribeColCutsAShortNameBufferAndReturnsTheFullLength) {
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT", SQL_NTS), SQL_SUCCESS);
    // bufferLength counts bytes in the ANSI form, characters in the W form;
    // the returned length is always 4 (characters of "NAME").
    struct Case {
        bool Wide;
        SQLSMALLINT BufferLength;
        const char16_t* Expected;
        SQLRETURN Rc;
    };
    const Case cases[] = {
        {false, 1, u"", SQL_SUCCESS_WITH_INFO},   {false, 3, u"NA", SQL_SUCCESS_WITH_INFO},
        {false, 4, u"NAM", SQL_SUCCESS_WITH_INFO}, {false, 5, u"NAME", SQL_SUCCESS},
        {true, 1, u"", SQL_SUCCESS_WITH_INFO},    {true, 3, u"NA", SQL_SUCCESS_WITH_INFO},
        {true, 4, u"NAM", SQL_SUCCESS_WITH_INFO},  {true, 5, u"NAME", SQL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Wide ? "W " : "A ") << c.BufferLength);
        // Turns a length in the function's own units into bytes: the W form with 3 characters may
        // use 6 bytes of the buffer.
        const size_t width = c.Wide ? 2 : 1;
        unsigned char buffer[32];
        std::memset(buffer, SENTINEL, sizeof buffer);
        SQLSMALLINT length = -1;
        SQLRETURN rc = c.Wide ? SQLDescribeColW(Stmt, 1, reinterpret_cast<SQLWCHAR*>(buffer),
                                                c.BufferLength, &length, nullptr, nullptr, nullptr, nullptr)
                              : SQLDescribeCol(Stmt, 1, buffer, c.BufferLength, &length, nullptr,
                                               nullptr, nullptr, nullptr);
        EXPECT_EQ(rc, c.Rc);
        if (rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(state(), "01004");
        }
        EXPECT_EQ(length, 4);
        std::u16string got;
        for (size_t i = 0; i + width <= sizeof buffer; i += width) {
            // Puts a UTF-16 unit together with its low byte first, so the bytes 4E 00 give "N". In
            // the ANSI form each byte is a unit by itself.
            char16_t unit = width == 2 ? char16_t(buffer[i] | buffer[i + 1] << 8) : buffer[i];
            if (unit == 0)
                break;
            got += unit;
        }
        EXPECT_EQ(got, c.Expected);
        // Terminated inside the buffer, nothing written past it.
        const size_t end = c.BufferLength * width;
        // The expected text fills the buffer up to the terminator in each case, so the last byte
        // allowed is zero. With 3 wide characters, "NA" takes bytes 0 to 3 and the terminator
        // bytes 4 and 5, so byte 5 is checked.
        EXPECT_EQ(buffer[end - 1], 0);
        for (size_t i = end; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], SENTINEL) << "byte " << i;
    }
    SQLSMALLINT length = -1;
    // Without a buffer nothing counts as cut: the call is a plain success and still gives the
    // length, which lets an application size its buffer first.
    EXPECT_EQ(SQLDescribeCol(Stmt, 1, nullptr, 0, &length, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(length, 4);
}

// --- SQLColAttribute ------------------------------------------------------

using Attribute = std::variant<SQLLEN, const char*>;

struct FieldCase {
    SQLUSMALLINT Column;
    SQLUSMALLINT Field;
    // The type held here also tells expectField which output to check: a number is looked for in
    // the numeric pointer, text in the buffer.
    Attribute Expected;
};

// Reads one field in the ANSI or W form and checks it: text with its
// length in bytes, numbers through the numeric pointer.
void expectField(SQLHSTMT stmt, const FieldCase& c, bool wideForm, bool odbc2Function = false) {
    SCOPED_TRACE(testing::Message() << (wideForm ? "W" : "A") << " column " << c.Column << " field "
                                    << c.Field);
    unsigned char buffer[256];
    std::memset(buffer, SENTINEL, sizeof buffer);
    SQLSMALLINT length = -1;
    // An unlikely start value, so that a call which succeeds without storing a number is noticed.
    SQLLEN number = -12345;
    SQLRETURN rc;
    // The ODBC 2 function takes the same arguments but is meant for the SQL_COLUMN_ identifiers,
    // so the caller chooses it together with its table of cases.
    if (odbc2Function)
        rc = wideForm ? SQLColAttributesW(stmt, c.Column, c.Field, buffer, sizeof buffer, &length, &number)
                      : SQLColAttributes(stmt, c.Column, c.Field, buffer, sizeof buffer, &length, &number);
    else
        rc = wideForm ? SQLColAttributeW(stmt, c.Column, c.Field, buffer, sizeof buffer, &length, &number)
                      : SQLColAttribute(stmt, c.Column, c.Field, buffer, sizeof buffer, &length, &number);
    ASSERT_EQ(rc, SQL_SUCCESS);
    // For a numeric field neither the buffer nor the length is looked at.
    if (const SQLLEN* expected = std::get_if<SQLLEN>(&c.Expected)) {
        EXPECT_EQ(number, *expected);
        return;
    }
    const char* expected = std::get<const char*>(c.Expected);
    if (wideForm) {
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), wide(expected));
        // Unlike SQLDescribeColW, which counts characters, this length is in bytes: "NAME" gives
        // 8.
        EXPECT_EQ(length, SQLSMALLINT(2 * std::strlen(expected)));
    } else {
        EXPECT_STREQ(reinterpret_cast<char*>(buffer), expected);
        EXPECT_EQ(length, SQLSMALLINT(std::strlen(expected)));
    }
}

// The cases fit together: 64 characters of up to 4 bytes give the octet length of 256, while
// length and display size stay at 64. SQL_DESC_COUNT belongs to the whole result and not to a
// column, so it is asked for with column 0.
TEST_F(DescribeTest, ColAttributeAnswersEveryFieldOfAResultColumn) {
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT", SQL_NTS), SQL_SUCCESS);
    // NAME: VARCHAR(64), up to 4 bytes a character, with the VARCHAR type row.
    const FieldCase cases[] = {
        {1, SQL_DESC_AUTO_UNIQUE_VALUE, SQLLEN(SQL_FALSE)},
        {1, SQL_DESC_BASE_COLUMN_NAME, ""},
        {1, SQL_DESC_BASE_TABLE_NAME, ""},
        {1, SQL_DESC_CASE_SENSITIVE, SQLLEN(SQL_TRUE)},
        {1, SQL_DESC_CATALOG_NAME, ""},
        {1, SQL_DESC_CONCISE_TYPE, SQLLEN(SQL_VARCHAR)},
        {0, SQL_DESC_COUNT, SQLLEN(1)},
        {1, SQL_DESC_DISPLAY_SIZE, SQLLEN(64)},
        {1, SQL_DESC_FIXED_PREC_SCALE, SQLLEN(SQL_FALSE)},
        {1, SQL_DESC_LABEL, "NAME"},
        {1, SQL_DESC_LENGTH, SQLLEN(64)},
        {1, SQL_DESC_LITERAL_PREFIX, "'"},
        {1, SQL_DESC_LITERAL_SUFFIX, "'"},
        {1, SQL_DESC_LOCAL_TYPE_NAME, "VARCHAR"},
        {1, SQL_DESC_NAME, "NAME"},
        {1, SQL_DESC_NULLABLE, SQLLEN(SQL_NO_NULLS)},
        {1, SQL_DESC_NUM_PREC_RADIX, SQLLEN(0)},
        {1, SQL_DESC_OCTET_LENGTH, SQLLEN(256)},
        {1, SQL_DESC_PRECISION, SQLLEN(0)},
        {1, SQL_DESC_SCALE, SQLLEN(0)},
        {1, SQL_DESC_SCHEMA_NAME, ""},
        {1, SQL_DESC_SEARCHABLE, SQLLEN(SQL_PRED_SEARCHABLE)},
        {1, SQL_DESC_TABLE_NAME, ""},
        {1, SQL_DESC_TYPE, SQLLEN(SQL_VARCHAR)},
        {1, SQL_DESC_TYPE_NAME, "VARCHAR"},
        {1, SQL_DESC_UNNAMED, SQLLEN(SQL_NAMED)},
        {1, SQL_DESC_UNSIGNED, SQLLEN(SQL_TRUE)},
        {1, SQL_DESC_UPDATABLE, SQLLEN(SQL_ATTR_READWRITE_UNKNOWN)},
    };
    // Both forms have to give the same answers, so the whole table runs twice.
    for (bool wideForm : {false, true})
        for (const FieldCase& c : cases)
            expectField(Stmt, c, wideForm);
}

// Number columns tell the sizes apart. A SMALLINT has a precision of 5 digits, a display size of 6
// with room for the sign, and takes 2 bytes. For an INTEGER the three are 10, 11 and 4.
TEST_F(DescribeTest, ColAttributeDescribesTheTypeInformationResult) {
    ASSERT_EQ(SQLGetTypeInfo(Stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    // TYPE_NAME VARCHAR(128) not null, DATA_TYPE SMALLINT not null,
    // COLUMN_SIZE INTEGER nullable, NUM_PREC_RADIX the 18th.
    const FieldCase cases[] = {
        {0, SQL_DESC_COUNT, SQLLEN(19)},
        {1, SQL_DESC_NAME, "TYPE_NAME"},
        {1, SQL_DESC_CONCISE_TYPE, SQLLEN(SQL_VARCHAR)},
        {1, SQL_DESC_LENGTH, SQLLEN(128)},
        {1, SQL_DESC_DISPLAY_SIZE, SQLLEN(128)},
        {1, SQL_DESC_NULLABLE, SQLLEN(SQL_NO_NULLS)},
        {1, SQL_DESC_UNSIGNED, SQLLEN(SQL_TRUE)},
        {1, SQL_DESC_UPDATABLE, SQLLEN(SQL_ATTR_READONLY)},
        {2, SQL_DESC_NAME, "DATA_TYPE"},
        {2, SQL_DESC_LABEL, "DATA_TYPE"},
        {2, SQL_DESC_TYPE, SQLLEN(SQL_SMALLINT)},
        {2, SQL_DESC_CONCISE_TYPE, SQLLEN(SQL_SMALLINT)},
        {2, SQL_DESC_LENGTH, SQLLEN(5)},
        {2, SQL_DESC_OCTET_LENGTH, SQLLEN(2)},
        {2, SQL_DESC_PRECISION, SQLLEN(5)},
        {2, SQL_DESC_SCALE, SQLLEN(0)},
        {2, SQL_DESC_DISPLAY_SIZE, SQLLEN(6)},
        {2, SQL_DESC_UNSIGNED, SQLLEN(SQL_FALSE)},
        {2, SQL_DESC_NUM_PREC_RADIX, SQLLEN(10)},
        {3, SQL_DESC_NAME, "COLUMN_SIZE"},
        {3, SQL_DESC_CONCISE_TYPE, SQLLEN(SQL_INTEGER)},
        {3, SQL_DESC_OCTET_LENGTH, SQLLEN(4)},
        {3, SQL_DESC_PRECISION, SQLLEN(10)},
        {3, SQL_DESC_DISPLAY_SIZE, SQLLEN(11)},
        {3, SQL_DESC_NULLABLE, SQLLEN(SQL_NULLABLE)},
        {18, SQL_DESC_NAME, "NUM_PREC_RADIX"},
        {19, SQL_DESC_NAME, "INTERVAL_PRECISION"},
    };
    for (bool wideForm : {false, true})
        for (const FieldCase& c : cases)
            expectField(Stmt, c, wideForm);
}

// Covers the refusals in turn: a statement with nothing prepared, a column outside the result, and
// a field that a column does not have. Column 0 is refused for a name although SQL_DESC_COUNT is
// answered there.
TEST_F(DescribeTest, ColAttributeRefusesWhatItCannotAnswer) {
    SQLLEN number = 0;
    char text[16];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLColAttribute(Stmt, 1, SQL_DESC_NAME, text, sizeof text, &length, &number), SQL_ERROR);
    EXPECT_EQ(state(), "HY010");
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT", SQL_NTS), SQL_SUCCESS);
    struct Case {
        SQLUSMALLINT Column;
        SQLUSMALLINT Field;
        const char* State;
    };
    const Case cases[] = {
        {0, SQL_DESC_NAME, "07009"},
        {2, SQL_DESC_TYPE, "07009"},
        {1, 9999, "HY091"},
        {1, SQL_DESC_ARRAY_SIZE, "HY091"},  // a header field, not a column's
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQLColAttribute(Stmt, c.Column, c.Field, text, sizeof text, &length, &number), SQL_ERROR);
        EXPECT_EQ(state(), c.State) << c.Column << " " << c.Field;
    }
}

// In the W form the length is in bytes and may be odd. Of 5 bytes the terminator takes 2, and the
// 3 left hold one whole unit, so the text is "N"; 7 bytes hold two units in the same way. Even 8
// bytes, as long as the name itself, leave room for just "NAM".
TEST_F(DescribeTest, ColAttributeCutsTextAtTheBuffersByteLength) {
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT", SQL_NTS), SQL_SUCCESS);
    // "NAME" is 4 bytes in ANSI and 8 in W; the length returned is the full one.
    struct Case {
        bool Wide;
        SQLSMALLINT BufferLength;  // bytes
        const char* Expected;
    };
    const Case cases[] = {
        {false, 1, ""}, {false, 3, "NA"}, {true, 2, ""}, {true, 5, "N"}, {true, 7, "NA"}, {true, 8, "NAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Wide ? "W " : "A ") << c.BufferLength);
        unsigned char buffer[32];
        std::memset(buffer, SENTINEL, sizeof buffer);
        SQLSMALLINT length = -1;
        SQLRETURN rc = c.Wide ? SQLColAttributeW(Stmt, 1, SQL_DESC_NAME, buffer, c.BufferLength, &length, nullptr)
                              : SQLColAttribute(Stmt, 1, SQL_DESC_NAME, buffer, c.BufferLength, &length, nullptr);
        EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(state(), "01004");
        // The length is that of the uncut name, so a caller can tell how large a buffer to offer
        // next.
        EXPECT_EQ(length, c.Wide ? 8 : 4);
        if (c.Wide)
            EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), wide(c.Expected));
        else
            EXPECT_STREQ(reinterpret_cast<char*>(buffer), c.Expected);
        // The length is already in bytes, so it is not multiplied by the width of a character as
        // in the SQLDescribeCol test.
        for (size_t i = c.BufferLength; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], SENTINEL) << "byte " << i;
    }
}

// ODBC 3 describes a date by two codes: SQL_DESC_TYPE gives the general SQL_DATETIME,
// SQL_DESC_CONCISE_TYPE the exact SQL_TYPE_DATE. The octet length is the size of the date
// structure, while the display size of 10 is that of text such as 1999-12-31.
TEST_F(DescribeTest, DateColumnsCarryTheirOdbc3Codes) {
    exec("SELECT DATE");
    SQLRETURN rc = SQL_SUCCESS;
    Described d = describe(Stmt, 1, false, &rc);
    ASSERT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(d.Type, SQL_TYPE_DATE);
    EXPECT_EQ(d.Size, 10u);
    const FieldCase cases[] = {
        {1, SQL_DESC_TYPE, SQLLEN(SQL_DATETIME)},
        {1, SQL_DESC_CONCISE_TYPE, SQLLEN(SQL_TYPE_DATE)},
        {1, SQL_DESC_OCTET_LENGTH, SQLLEN(sizeof(SQL_DATE_STRUCT))},
        {1, SQL_DESC_DISPLAY_SIZE, SQLLEN(10)},
        {1, SQL_DESC_TYPE_NAME, "DATE"},
        {1, SQL_DESC_LITERAL_PREFIX, "'"},
    };
    for (const FieldCase& c : cases)
        expectField(Stmt, c, false);
}

// --- ODBC 2 ---------------------------------------------------------------

TEST_F(DescribeTest, ColAttributesAnswersOdbc2IdentifiersWithOdbc2Codes) {
    // SetUp has connected as ODBC 3, so the handles are replaced before anything is executed.
    reopenAsOdbc2();
    exec("SELECT DATE");
    SQLRETURN rc = SQL_SUCCESS;
    Described d = describe(Stmt, 1, false, &rc);
    ASSERT_EQ(rc, SQL_SUCCESS);
    // The same column is SQL_TYPE_DATE to an ODBC 3 application. The code SQL_DATE has the value
    // that ODBC 3 uses for SQL_DATETIME, so the version decides how it is read.
    EXPECT_EQ(d.Type, SQL_DATE);
    // Under the ODBC 2 identifiers, length means the bytes of the C structure and precision the 10
    // characters of the text, so the two differ for a date.
    const FieldCase dateCases[] = {
        {0, SQL_COLUMN_COUNT, SQLLEN(1)},
        {1, SQL_COLUMN_NAME, "DAY"},
        {1, SQL_COLUMN_TYPE, SQLLEN(SQL_DATE)},
        {1, SQL_COLUMN_LENGTH, SQLLEN(sizeof(DATE_STRUCT))},
        {1, SQL_COLUMN_PRECISION, SQLLEN(10)},
        {1, SQL_COLUMN_SCALE, SQLLEN(0)},
        {1, SQL_COLUMN_DISPLAY_SIZE, SQLLEN(10)},
        {1, SQL_COLUMN_NULLABLE, SQLLEN(SQL_NO_NULLS)},
        {1, SQL_COLUMN_TYPE_NAME, "DATE"},
        {1, SQL_COLUMN_LABEL, "DAY"},
    };
    for (bool wideForm : {false, true})
        for (const FieldCase& c : dateCases)
            expectField(Stmt, c, wideForm, true);
    // The cursor of the SELECT is still open, and SQLGetTypeInfo needs the handle to open a result
    // of its own.
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);

    // The type information under ODBC 2: its column names, and the DATE
    // row under the ODBC 2 code, in that code's order.
    ASSERT_EQ(SQLGetTypeInfo(Stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    // The number of columns is the same 19 as in ODBC 3, but some names differ: column 3 is
    // PRECISION here and COLUMN_SIZE there.
    const FieldCase typeInfoCases[] = {
        {0, SQL_COLUMN_COUNT, SQLLEN(19)},
        {3, SQL_COLUMN_NAME, "PRECISION"},
        {11, SQL_COLUMN_NAME, "MONEY"},
        {12, SQL_COLUMN_NAME, "AUTO_INCREMENT"},
        {1, SQL_COLUMN_LENGTH, SQLLEN(128)},
        {1, SQL_COLUMN_PRECISION, SQLLEN(128)},
        {2, SQL_COLUMN_TYPE, SQLLEN(SQL_SMALLINT)},
        {2, SQL_COLUMN_LENGTH, SQLLEN(2)},
        {2, SQL_COLUMN_PRECISION, SQLLEN(5)},
        {2, SQL_COLUMN_UNSIGNED, SQLLEN(SQL_FALSE)},
        {2, SQL_COLUMN_MONEY, SQLLEN(SQL_FALSE)},
        {2, SQL_COLUMN_AUTO_INCREMENT, SQLLEN(SQL_FALSE)},
        {2, SQL_COLUMN_UPDATABLE, SQLLEN(SQL_ATTR_READONLY)},
        {3, SQL_COLUMN_NULLABLE, SQLLEN(SQL_NULLABLE)},
    };
    for (const FieldCase& c : typeInfoCases)
        expectField(Stmt, c, false, true);
    std::vector<SQLSMALLINT> types;
    while (SQLFetch(Stmt) == SQL_SUCCESS) {
        SQLSMALLINT type = 0;
        // A C type of fixed size makes the buffer length irrelevant, so 0 is passed.
        ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_SSHORT, &type, 0, nullptr), SQL_SUCCESS);
        types.push_back(type);
    }
    // The rows come in ascending order of the code. SQL_DATE is 9 and SQL_TIMESTAMP 11, so both
    // stand before SQL_VARCHAR, which is 12; the ODBC 3 codes 91 and 93 would come after it.
    EXPECT_EQ(types, (std::vector<SQLSMALLINT>{SQL_CHAR, SQL_INTEGER, SQL_DATE, SQL_TIMESTAMP, SQL_VARCHAR, SQL_VARCHAR}));
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    // The ODBC 2 code has to work as an argument too, not just in the results.
    ASSERT_EQ(SQLGetTypeInfo(Stmt, SQL_DATE), SQL_SUCCESS) << state();
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    char name[16] = {0};
    ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, name, sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "DATE");
    // The request for a single type gives one row, so the next fetch finds none.
    EXPECT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
}

// --- SQLGetData -----------------------------------------------------------

// One piece as SQLGetData returned it.
struct Piece {
    SQLRETURN Rc;
    SQLLEN Indicator;
    // Filled in for a warning or an error and left empty otherwise, also for SQL_NO_DATA.
    std::string State;
    size_t Bytes = 0;  // of data, without the terminator
};

// Reads column 1 of the current row in pieces of bufferLength bytes until
// SQL_NO_DATA (at most limit calls), appending the data to *value.
template <class Unit>
std::vector<Piece> readPieces(SQLHSTMT stmt, SQLSMALLINT cType, SQLLEN bufferLength,
                              std::basic_string<Unit>* value, std::string (*stateOf)(SQLHSTMT)) {
    std::vector<Piece> pieces;
    // The smallest buffer used moves one byte a call, so 100 bytes take 100 calls and one more for
    // SQL_NO_DATA. The limit lies well above that and ends the loop if a driver keeps returning
    // data.
    for (int call = 0; call < 400; ++call) {
        // Larger than the longest bufferLength in use, 300, so that there is room behind the part
        // offered to the driver to look for stray writes.
        unsigned char buffer[512];
        std::memset(buffer, SENTINEL, sizeof buffer);
        SQLLEN indicator = -7;
        SQLRETURN rc = SQLGetData(stmt, 1, cType, buffer, bufferLength, &indicator);
        // The state is read at once, before the next SQLGetData replaces it. The call that ends
        // the loop is recorded as well, because expectPieces looks for SQL_NO_DATA in the last
        // entry.
        pieces.push_back({rc, indicator, rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR ? stateOf(stmt) : ""});
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        // The checks here are EXPECTs because an ASSERT needs a function that returns void.
        for (size_t i = bufferLength; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], SENTINEL) << "byte " << i << " past the buffer";
        std::basic_string<Unit> piece(reinterpret_cast<Unit*>(buffer));
        // The piece ends at its first zero unit, and the test values contain none of their own. If
        // it were as long as the buffer, no terminator would have fitted in.
        EXPECT_LT(piece.size() * sizeof(Unit), size_t(bufferLength)) << "piece not terminated";
        *value += piece;
        pieces.back().Bytes = piece.size() * sizeof(Unit);
    }
    return pieces;
}

// Does what state() does, but as a free function, so that readPieces can take it as a function
// pointer. The message text is not asked for.
std::string stmtState(SQLHSTMT stmt) {
    SQLCHAR sqlState[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, sqlState, &native, nullptr, 0, &length);
    return reinterpret_cast<char*>(sqlState);
}

// Each piece but the last is cut (01004) and reports the bytes left before
// it (the test driver hands the whole value over, so the length is known);
// the last one succeeds; then there is no more data.
void expectPieces(const std::vector<Piece>& pieces, size_t totalBytes) {
    // The shortest valid list is one successful piece and the closing SQL_NO_DATA. With fewer
    // entries the loop below would have nothing to check.
    ASSERT_GE(pieces.size(), 2u);
    size_t done = 0;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        // The final entry is the SQL_NO_DATA, so the last piece with data is the one before it.
        const bool last = i + 2 == pieces.size();
        EXPECT_EQ(pieces[i].Rc, last ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << "piece " << i;
        if (!last) {
            EXPECT_EQ(pieces[i].State, "01004") << "piece " << i;
        }
        // A cut piece without data would let an application's read loop run forever.
        EXPECT_GT(pieces[i].Bytes, 0u) << "piece " << i << " made no progress";
        // The indicator is what was left before this call, not what the call delivered. Reading
        // 100 bytes through a 2-byte buffer gives 100, 99, 98 and so on down to 1.
        EXPECT_EQ(pieces[i].Indicator, SQLLEN(totalBytes - done)) << "piece " << i;
        done += pieces[i].Bytes;
    }
    EXPECT_EQ(done, totalBytes);
    EXPECT_EQ(pieces.back().Rc, SQL_NO_DATA);
}

TEST_F(DescribeTest, GetDataReturnsALongValueInPiecesAsCharAndWchar) {
    const std::string expected = widthValue(40);
    const std::u16string expectedWide = widthValueUtf16(40);
    // Ten cycles of 10 bytes, and in UTF-16 ten of 5 units. The lengths chosen below rest on both
    // totals being 100.
    ASSERT_EQ(expected.size(), 100u);
    ASSERT_EQ(expectedWide.size() * 2, 100u);
    // Buffers from one byte of data on: a character wider than the buffer
    // is cut into bytes, a surrogate pair into its two halves.
    for (SQLLEN bufferLength : {2, 3, 4, 5, 7, 8, 64, 100, 101, 300}) {
        SCOPED_TRACE(testing::Message() << "SQL_C_CHAR in " << bufferLength);
        // Reading uses the value up, so each buffer length starts with a new execution and a new
        // fetch.
        exec("SELECT WIDTH 40");
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
        std::string value;
        std::vector<Piece> pieces = readPieces(Stmt, SQL_C_CHAR, bufferLength, &value, stmtState);
        EXPECT_EQ(value, expected);
        expectPieces(pieces, expected.size());
        ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    }
    // The terminator takes two bytes here, so 4 is the least that moves one unit and 102 the exact
    // fit for 100 bytes. The odd lengths check that no half unit is returned.
    for (SQLLEN bufferLength : {4, 5, 6, 7, 8, 64, 102, 300}) {
        SCOPED_TRACE(testing::Message() << "SQL_C_WCHAR in " << bufferLength);
        exec("SELECT WIDTH 40");
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
        std::u16string value;
        std::vector<Piece> pieces = readPieces(Stmt, SQL_C_WCHAR, bufferLength, &value, stmtState);
        EXPECT_EQ(value, expectedWide);
        expectPieces(pieces, expectedWide.size() * 2);
        ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    }
}

}  // namespace

// Walks through the order an application may use: ask for the length, change the C type, then
// read. Only the call with a real buffer uses the value up.
TEST_F(DescribeTest, GetDataWithoutABufferReportsTheLengthAndKeepsTheValue) {
    exec("SELECT WIDTH 40");
    char value[128];
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, value, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(state(), "24000");  // no row yet
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    for (SQLUSMALLINT column : {0, 2}) {
        EXPECT_EQ(SQLGetData(Stmt, column, SQL_C_CHAR, value, sizeof value, &indicator), SQL_ERROR);
        EXPECT_EQ(state(), "07009") << "column " << column;
    }
    // A buffer length of 0 cuts everything off, hence the warning rather than an error, and the
    // indicator gives the full length without the terminator.
    EXPECT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, value, 0, &indicator), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(indicator, 100);
    // The 100 here counts bytes of UTF-16, which happen to be as many as those of the UTF-8 form.
    EXPECT_EQ(SQLGetData(Stmt, 1, SQL_C_WCHAR, value, 0, &indicator), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(indicator, 100);
    // After two length requests in different C types the value still starts at its beginning. The
    // 128 bytes hold its 100 with the terminator, so one call delivers it all.
    ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, value, sizeof value, &indicator), SQL_SUCCESS);
    EXPECT_EQ(value, widthValue(40));
    EXPECT_EQ(indicator, 100);
    EXPECT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, value, sizeof value, &indicator), SQL_NO_DATA);
}

// SQL_C_DEFAULT takes the C type from the column: a VARCHAR arrives as terminated text, a SMALLINT
// as a two-byte integer.
TEST_F(DescribeTest, GetDataDefaultTypeFollowsTheColumn) {
    exec("SELECT ROWS 1");
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    char text[16];
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_DEFAULT, text, sizeof text, &indicator), SQL_SUCCESS);
    EXPECT_STREQ(text, "row 1");
    EXPECT_EQ(indicator, 5);
    // typeInfoRow starts a new result on the same handle, so the cursor of the SELECT is closed
    // first.
    ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);

    // DATA_TYPE is a SMALLINT: two bytes, whatever the buffer length says.
    typeInfoRow(SQL_INTEGER, "INTEGER");
    // Deliberately larger than a SMALLINT, so that a driver that fills the buffer by its length,
    // and not by the type's size, is caught at the third byte.
    unsigned char number[8];
    std::memset(number, SENTINEL, sizeof number);
    ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_DEFAULT, number, sizeof number, &indicator), SQL_SUCCESS);
    EXPECT_EQ(indicator, 2);
    SQLSMALLINT type = 0;
    // Copied out because a byte array need not be aligned for a SQLSMALLINT.
    std::memcpy(&type, number, 2);
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_EQ(number[2], SENTINEL);
}

// A NULL can be reported through the indicator alone, so without one the call has to fail instead
// of returning something that looks like a value.
TEST_F(DescribeTest, GetDataOfANullNeedsAnIndicator) {
    // INTEGER has no literal prefix: LITERAL_PREFIX is NULL.
    typeInfoRow(SQL_INTEGER, "INTEGER");
    char text[16] = "untouched";
    EXPECT_EQ(SQLGetData(Stmt, 4, SQL_C_CHAR, text, sizeof text, nullptr), SQL_ERROR);
    EXPECT_EQ(state(), "22002");
    // The refused call must leave the buffer as it was, without even an empty string in it.
    EXPECT_STREQ(text, "untouched");
    SQLLEN indicator = 0;
    // The failure above did not use the NULL up, so it can still be read with an indicator. After
    // that it counts as delivered, and the next call gives SQL_NO_DATA as after any complete
    // value.
    ASSERT_EQ(SQLGetData(Stmt, 4, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
    EXPECT_EQ(SQLGetData(Stmt, 4, SQL_C_CHAR, text, sizeof text, &indicator), SQL_NO_DATA);
    // The same NULL in a number type.
    SQLINTEGER number = 0;
    ASSERT_EQ(SQLGetData(Stmt, 17, SQL_C_SLONG, &number, 0, &indicator), SQL_SUCCESS);  // SQL_DATETIME_SUB
    EXPECT_EQ(indicator, SQL_NULL_DATA);
}
