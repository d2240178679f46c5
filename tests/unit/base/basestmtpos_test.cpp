// The values SQLSetPos and SQLBulkOperations hand to updateColumn: for each
// C type an application can bind, the internal type, the bytes and the NULL
// flag the engine receives.
#include "basedecimal.h"
#include "basediag.h"
#include "basedatavalue.h"
#include "basestmt.h"
#include "driverfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One conversion to check: what an application would have bound, and what must come out of it.
// Length matters only to the character and binary types, where it is a number of bytes.
struct Case {
    const char* Name;
    SQLSMALLINT CType;
    const void* Data;
    SQLLEN Length;
    InternalType Type;
    std::string Bytes;  // what the value holds
};

// Gives the SQLSTATE of the newest error in the error list, or an empty string if there is none.
// The low 16 bits of the first detail hold the number from which the state is looked up.
const char* lastState() {
    const UtError* last = UtErrorKeeper::getErrorList()->getLast();
    return last ? baseSqlState(static_cast<U16>(last->getDetail1() & 0xFFFF)) : "";
}

// The size is passed on explicitly, so zero bytes within a number or structure are kept and
// compared.
std::string bytesOf(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

TEST(BaseStmtPos, EachCTypeReachesTheEngineInItsInternalType) {
    const char text[] = "abc";
    // Three UTF-16 units, 6 bytes, that become 5 bytes of UTF-8: one for "a" and four for the
    // pair.
    const SQLWCHAR wide[] = {u'a', 0xD834, 0xDD1E};  // "a" and a surrogate pair
    const SQLSCHAR s8 = -5;
    const SQLCHAR u8 = 200;
    const SQLSMALLINT s16 = -300;
    const SQLUSMALLINT u16 = 60000;
    const SQLINTEGER s32 = -70000;
    const SQLUINTEGER u32 = 4000000000u;
    const SQLBIGINT s64 = -5000000000LL;
    const SQLUBIGINT u64 = 10000000000ULL;
    const SQLREAL f32 = 1.5f;
    const SQLDOUBLE f64 = -2.25;
    const SQL_DATE_STRUCT date{2024, 2, 29};
    const SQL_TIME_STRUCT time{23, 59, 58};
    const SQL_TIMESTAMP_STRUCT stamp{2024, 2, 29, 1, 2, 3, 500};
    const SQLGUID guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Types of fixed size get a length that does not fit them, 0 or even 99 for BIT, and must
    // still arrive with their own size. The BIT case also shows that the byte 200 is passed on as
    // it is and not reduced to 1.
    const Case cases[] = {
        {"CHAR", SQL_C_CHAR, text, 3, INTERNAL_TYPE_STRING, "abc"},
        {"WCHAR as UTF-8", SQL_C_WCHAR, wide, sizeof wide, INTERNAL_TYPE_STRING, "a\xF0\x9D\x84\x9E"},
        {"BINARY", SQL_C_BINARY, text, 2, INTERNAL_TYPE_RAW, "ab"},
        {"BIT", SQL_C_BIT, &u8, 99, INTERNAL_TYPE_BIT1, bytesOf(&u8, 1)},
        {"STINYINT", SQL_C_STINYINT, &s8, 0, INTERNAL_TYPE_S8, bytesOf(&s8, 1)},
        {"TINYINT", SQL_C_TINYINT, &s8, 0, INTERNAL_TYPE_S8, bytesOf(&s8, 1)},
        {"UTINYINT", SQL_C_UTINYINT, &u8, 0, INTERNAL_TYPE_U8, bytesOf(&u8, 1)},
        {"SSHORT", SQL_C_SSHORT, &s16, 0, INTERNAL_TYPE_S16, bytesOf(&s16, 2)},
        {"SHORT", SQL_C_SHORT, &s16, 0, INTERNAL_TYPE_S16, bytesOf(&s16, 2)},
        {"USHORT", SQL_C_USHORT, &u16, 0, INTERNAL_TYPE_U16, bytesOf(&u16, 2)},
        {"SLONG", SQL_C_SLONG, &s32, 0, INTERNAL_TYPE_S32, bytesOf(&s32, 4)},
        {"LONG", SQL_C_LONG, &s32, 0, INTERNAL_TYPE_S32, bytesOf(&s32, 4)},
        {"ULONG", SQL_C_ULONG, &u32, 0, INTERNAL_TYPE_U32, bytesOf(&u32, 4)},
        {"SBIGINT", SQL_C_SBIGINT, &s64, 0, INTERNAL_TYPE_S64, bytesOf(&s64, 8)},
        {"UBIGINT", SQL_C_UBIGINT, &u64, 0, INTERNAL_TYPE_U64, bytesOf(&u64, 8)},
        {"FLOAT", SQL_C_FLOAT, &f32, 0, INTERNAL_TYPE_F32, bytesOf(&f32, 4)},
        {"DOUBLE", SQL_C_DOUBLE, &f64, 0, INTERNAL_TYPE_F64, bytesOf(&f64, 8)},
        {"TYPE_DATE", SQL_C_TYPE_DATE, &date, 0, INTERNAL_TYPE_DATE, bytesOf(&date, sizeof date)},
        {"DATE (2)", SQL_C_DATE, &date, 0, INTERNAL_TYPE_DATE, bytesOf(&date, sizeof date)},
        {"TYPE_TIME", SQL_C_TYPE_TIME, &time, 0, INTERNAL_TYPE_TIME, bytesOf(&time, sizeof time)},
        {"TIME (2)", SQL_C_TIME, &time, 0, INTERNAL_TYPE_TIME, bytesOf(&time, sizeof time)},
        {"TYPE_TIMESTAMP", SQL_C_TYPE_TIMESTAMP, &stamp, 0, INTERNAL_TYPE_TIMESTAMP, bytesOf(&stamp, sizeof stamp)},
        {"TIMESTAMP (2)", SQL_C_TIMESTAMP, &stamp, 0, INTERNAL_TYPE_TIMESTAMP, bytesOf(&stamp, sizeof stamp)},
        {"GUID", SQL_C_GUID, &guid, 0, INTERNAL_TYPE_GUID, bytesOf(&guid, sizeof guid)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // New objects for each case, so nothing left from an earlier conversion can pass for the
        // result of this one.
        BaseDataValue value;
        std::vector<U8> scratch;
        ASSERT_EQ(BaseStatement::makeDataValue(c.CType, c.Data, c.Length, &value, &scratch), UTSUCCESS);
        EXPECT_EQ(value.Type, c.Type);
        EXPECT_FALSE(value.IsNull);
        EXPECT_EQ(bytesOf(value.Buffer, value.Length), c.Bytes);
    }
}

// 123.45 as a numeric structure arrives as the engine's decimal record.
TEST(BaseStmtPos, ANumericArrivesAsADecimalRecord) {
    // The braces set all bytes of val to zero. Only the two lowest are filled in below, and the
    // rest must not add to the number.
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 5;
    numeric.scale = 2;
    numeric.sign = 0;  // negative
    // The digits are stored as one integer, lowest byte first: 12345 is 48 * 256 + 57, so val[0]
    // is 57 and val[1] is 48. The scale of 2 then makes it 123.45.
    numeric.val[0] = 12345 & 0xFF;
    numeric.val[1] = 12345 >> 8;
    BaseDataValue value;
    std::vector<U8> scratch;
    ASSERT_EQ(BaseStatement::makeDataValue(SQL_C_NUMERIC, &numeric, 0, &value, &scratch), UTSUCCESS);
    ASSERT_EQ(value.Type, INTERNAL_TYPE_DECSTRUCT);
    ASSERT_EQ(value.Length, sizeof(InternalDecimal));
    InternalDecimal decimal;
    // Copied out because a byte buffer need not be aligned for the structure.
    std::memcpy(&decimal, value.Buffer, sizeof decimal);
    char text[BASE_DECIMAL_TEXT_MAX];
    baseDecimalToText(decimal, text);
    EXPECT_STREQ(text, "-123.45");
}

TEST(BaseStmtPos, NullAndRefusedValues) {
    const SQLINTEGER number = 7;
    BaseDataValue value;
    std::vector<U8> scratch;
    // The number is there but the length says NULL, and the length wins. The type is still set, so
    // the engine learns which type the NULL has.
    ASSERT_EQ(BaseStatement::makeDataValue(SQL_C_SLONG, &number, SQL_NULL_DATA, &value, &scratch), UTSUCCESS);
    EXPECT_TRUE(value.IsNull);
    EXPECT_EQ(value.Type, INTERNAL_TYPE_S32);
    // An interval has no internal type; half a surrogate pair is no text.
    const SQL_INTERVAL_STRUCT interval{};
    EXPECT_EQ(BaseStatement::makeDataValue(SQL_C_INTERVAL_DAY, &interval, 0, &value, &scratch), UTFAILURE);
    EXPECT_STREQ(lastState(), "07006");
    // A high surrogate with no low one after it has no form in UTF-8.
    const SQLWCHAR unpaired[] = {0xD834};
    EXPECT_EQ(BaseStatement::makeDataValue(SQL_C_WCHAR, unpaired, sizeof unpaired, &value, &scratch), UTFAILURE);
    EXPECT_STREQ(lastState(), "22018");
    // These calls bypass the ODBC handles, so the errors they raised are removed here and cannot
    // show up in a later test.
    UtErrorKeeper::clearAll();
}

// ODBC passes integer attributes in the pointer argument itself. This makes such a pointer, which
// must never be followed.
SQLPOINTER number(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

// A static, locking cursor over SELECT TABLE with rowsets of three rows.
class BaseStmtPosTest : public DriverTest {
protected:
    // The cursor attributes come before the execution because an open cursor no longer lets them
    // be changed. An ASSERT in here leaves only this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void openTable() {
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, number(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CONCURRENCY, number(SQL_CONCUR_LOCK), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_ARRAY_SIZE, number(3), 0), SQL_SUCCESS);
        ASSERT_EQ(exec("SELECT TABLE 25"), SQL_SUCCESS) << stmtState();
        // Fetches while no column is bound. It only sets the rowset to rows 1 to 3, which
        // SQLSetPos needs.
        ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS) << stmtState();
    }
    // Column 1 of rows 1 to 3 as fetched again.
    std::vector<SQLINTEGER> readIds() {
        SQLINTEGER ids[3] = {};
        // A test may have left a bind type or offset that would send the fetched values elsewhere,
        // so both go back to their defaults first.
        EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_BIND_TYPE, number(SQL_BIND_BY_COLUMN), 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
        // The array is local, so this binding must not be used after the return: unbind or bind
        // column 1 again before another fetch.
        EXPECT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, ids, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS) << stmtState();
        return {ids[0], ids[1], ids[2]};
    }
};

// The bind type and offset are the application's numbers: a row's address
// is their sum wrapped as an address, never an overflow. A step of half
// the address space comes back to the buffer every second row.
TEST_F(BaseStmtPosTest, RowAddressesWrapWhateverTheBindTypeAndOffset) {
    constexpr SQLULEN HALF = SQLULEN(1) << 63;
    // Row n lies at offset + (n - 1) * bind type from the bound address. Row 3 without an offset
    // gives 2 * 2^63, row 2 with one gives 2^63 + 2^63. Both are 2^64 and wrap to 0, the address
    // of id.
    const struct {
        SQLULEN BindType, Offset;
        SQLSETPOSIROW Row;
    } cases[] = {{HALF, 0, 3}, {HALF, HALF, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        ASSERT_NO_FATAL_FAILURE(openTable());
        SQLINTEGER id = 77;
        SQLLEN length = 0;
        SQLLEN offset = static_cast<SQLLEN>(c.Offset);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_BIND_TYPE, number(c.BindType), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
        // Bound only after openTable has fetched. A fetch would write to all three rows, and some
        // of their addresses lie half the address space away.
        ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
        // Names a single row, so only the address that wraps back to id is read.
        ASSERT_EQ(SQLSetPos(Stmt, c.Row, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtState();
        std::vector<SQLINTEGER> expected = {1, 2, 3};
        // The cases expect {1, 2, 77} and then {1, 77, 3}: executing the SELECT again brings back
        // the original rows.
        expected[c.Row - 1] = 77;
        EXPECT_EQ(readIds(), expected);
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
        // The next round fetches in openTable before it binds anything, so the binding left by
        // readIds has to go first.
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_UNBIND), SQL_SUCCESS);
    }
}

// A fixed-length value bound as SQL_C_DEFAULT takes the size of the C type
// it stands for, whatever buffer length came with it: column-wise, each
// row's element follows the last.
TEST_F(BaseStmtPosTest, DefaultCTypeElementsStepByTheirSize) {
    ASSERT_NO_FATAL_FAILURE(openTable());
    SQLINTEGER ids[3] = {};
    SQLLEN lengths[3] = {};
    // The buffer length of 0 is the point here. Taken as the step, it would put all three rows
    // into ids[0]. The integer column makes the default an SQLINTEGER, with a step of 4 bytes.
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_DEFAULT, ids, 0, lengths), SQL_SUCCESS);
    // The fetch in openTable ran without a binding, so the same rows are fetched again into ids.
    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS) << stmtState();
    EXPECT_EQ(std::vector<SQLINTEGER>(ids, ids + 3), (std::vector<SQLINTEGER>{1, 2, 3}));
    ids[2] = 33;
    // The update must find row 3 by the same step as the fetch did, 2 * 4 = 8 bytes into ids.
    ASSERT_EQ(SQLSetPos(Stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << stmtState();
    // Read back through a binding with an explicit C type, so an error in the default's step could
    // not hide itself.
    EXPECT_EQ(readIds(), (std::vector<SQLINTEGER>{1, 2, 33}));
}

}  // namespace
