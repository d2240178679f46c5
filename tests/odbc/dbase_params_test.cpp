// Parameters of SELECT over real dBASE tables as an application sees them:
// values of each SQL type in WHERE, in the select list and in subqueries,
// numbered in text order; NULL; the types SQLDescribeParam gives; the
// errors a value or a binding can meet; and a long value put in pieces,
// which the driver keeps out of memory.
#include "dbaseclient.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// These tests run parameterised statements on the fixture's Stmt and compare what comes back with
// the three rows below. The usual path is SQLPrepare, bind() for each marker, SQLExecute, then
// rows(), which turns the result into text and closes the cursor so that Stmt can be used again.
// Bindings hold addresses, so the bound variables must live until the statement has run. Two later
// tests put a 5 MB value in pieces instead and watch the process's peak memory through /proc. The
// third row is null in its last four columns, so comparisons on those columns leave it out.
const std::vector<std::string> TABLE = {
    "CREATE TABLE t (id NUMERIC(6,0), name CHAR(20), amount NUMERIC(10,2), born DATE, ok LOGICAL, note MEMO)",
    "INSERT INTO t VALUES (1, 'Ann', 2.50, {d '2020-02-29'}, .T., 'first memo')",
    "INSERT INTO t VALUES (2, 'Bob', 7.25, {d '2021-03-01'}, .F., 'second memo')",
    "INSERT INTO t VALUES (3, 'Cy', NULL, NULL, NULL, NULL)",
};

class DbaseParamsTest : public DbaseClientTest {
protected:
    void SetUp() override {
        DbaseClientTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(makeTablesAndConnect(TABLE));
    }
    // Every row of the result, its columns as text joined by "|" ("NULL"
    // for a null value).
    std::vector<std::string> rows() {
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(Stmt, &columns), SQL_SUCCESS);
        std::vector<std::string> result;
        // Any return but SQL_SUCCESS ends the loop, so a failed fetch shows as rows missing from
        // the caller's comparison.
        while (SQLFetch(Stmt) == SQL_SUCCESS) {
            std::string row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                char text[256] = "";
                SQLLEN length = 0;
                EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(Stmt, c, SQL_C_CHAR, text, sizeof text, &length)));
                if (c > 1)
                    row += '|';
                // The conditional is evaluated before the append. Columns 2, 14.5 and X make the
                // row "2|14.5|X".
                row += length == SQL_NULL_DATA ? "NULL" : text;
            }
            result.push_back(row);
        }
        // SQL_CLOSE drops only the cursor. The prepared statement and its bindings stay, so a test
        // can rebind one marker and call SQLExecute again.
        SQLFreeStmt(Stmt, SQL_CLOSE);
        return result;
    }
    // Stores the addresses of value and length, which SQLExecute reads later, so both must still
    // exist then. The buffer size is 0 because the length of input text comes from *length. ODBC
    // takes a non-const pointer even for input, hence the cast.
    SQLRETURN bind(SQLUSMALLINT param, SQLSMALLINT cType, SQLSMALLINT sqlType, const void* value,
                   SQLLEN* length, SQLULEN columnSize = 0, SQLSMALLINT digits = 0) {
        return SQLBindParameter(Stmt, param, SQL_PARAM_INPUT, cType, sqlType, columnSize, digits,
                                const_cast<void*>(value), 0, length);
    }
};

// One predicate and the value bound to its single marker. Value points at a variable or literal
// that outlives the loop, and Ids lists the expected rows as rows() gives them.
struct TypedCase {
    const char* Where;
    SQLSMALLINT CType;
    SQLSMALLINT SqlType;
    const void* Value;
    SQLLEN Length;  // SQL_NTS for text, else the C type's size
    std::vector<std::string> Ids;
};

TEST_F(DbaseParamsTest, ValuesOfEverySqlTypeCompareInWhere) {
    const SQLINTEGER two = 2;
    const SQLSMALLINT one = 1;
    const SQLSCHAR three = 3;
    const SQLBIGINT bigTwo = 2;
    const SQLDOUBLE five = 5.0;
    // 2.5 has an exact binary form, so equality with the stored 2.50 holds even in single
    // precision.
    const SQLREAL twoAndHalf = 2.5f;
    const unsigned char yes = 1;
    const SQL_DATE_STRUCT day{2021, 3, 1};
    const SQL_TIMESTAMP_STRUCT noon{2021, 3, 1, 12, 0, 0, 0};
    // The values sit near the edges: 7.24 lets only 7.25 through, and noon of 2021-03-01 is later
    // than the date 2021-03-01, so row 2 counts as born before it. A timestamp cut to its date
    // would lose that row. Fixed-size C types pass length 0, because ODBC takes their size from
    // the C type.
    const TypedCase cases[] = {
        {"id = ?", SQL_C_SLONG, SQL_INTEGER, &two, 0, {"2"}},
        {"id = ?", SQL_C_SSHORT, SQL_SMALLINT, &one, 0, {"1"}},
        {"id = ?", SQL_C_STINYINT, SQL_TINYINT, &three, 0, {"3"}},
        {"id = ?", SQL_C_SBIGINT, SQL_BIGINT, &bigTwo, 0, {"2"}},
        {"amount > ?", SQL_C_CHAR, SQL_NUMERIC, "7.24", SQL_NTS, {"2"}},
        {"amount = ?", SQL_C_CHAR, SQL_DECIMAL, "2.50", SQL_NTS, {"1"}},
        {"amount < ?", SQL_C_DOUBLE, SQL_DOUBLE, &five, 0, {"1"}},
        {"amount = ?", SQL_C_FLOAT, SQL_REAL, &twoAndHalf, 0, {"1"}},
        {"amount < ?", SQL_C_DOUBLE, SQL_FLOAT, &five, 0, {"1"}},
        {"ok = ?", SQL_C_BIT, SQL_BIT, &yes, 0, {"1"}},
        {"name = ?", SQL_C_CHAR, SQL_CHAR, "Bob", SQL_NTS, {"2"}},
        {"name = ?", SQL_C_CHAR, SQL_VARCHAR, "Cy", SQL_NTS, {"3"}},
        {"note LIKE ?", SQL_C_CHAR, SQL_LONGVARCHAR, "%memo", SQL_NTS, {"1", "2"}},
        {"born = ?", SQL_C_TYPE_DATE, SQL_TYPE_DATE, &day, 0, {"2"}},
        {"born < ?", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &noon, 0, {"1", "2"}},
        {"born = ?", SQL_C_CHAR, SQL_TYPE_DATE, "2020-02-29", SQL_NTS, {"1"}},
        {"name = ?", SQL_C_WCHAR, SQL_WVARCHAR, u"Ann", SQL_NTS, {"1"}},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(std::string(c.Where) + " type " + std::to_string(c.SqlType));
        const std::string sql = std::string("SELECT id FROM t WHERE ") + c.Where;
        ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
        // A copy, because the case is const and the binding needs a writable address that lasts
        // through SQLExecute.
        SQLLEN length = c.Length;
        // One size and scale serve all the cases: 10 and 2 match amount's NUMERIC(10,2), and 10 is
        // also the length of a date such as 2020-02-29.
        ASSERT_EQ(bind(1, c.CType, c.SqlType, c.Value, &length, 10, 2), SQL_SUCCESS) << stmtDiag().Message;
        ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
        EXPECT_EQ(rows(), c.Ids);
    }
}

TEST_F(DbaseParamsTest, MarkersAreNumberedInTextOrderAcrossSubqueries) {
    // Counted from the left, the select list holds markers 1 and 2, the subquery 3 and 4, and the
    // outer comparison after it 5, whatever order the parts are evaluated in.
    ASSERT_EQ(SQLPrepare(Stmt,
                         (SQLCHAR*)"SELECT id, amount * ?, UPPER(?) FROM t WHERE id IN "
                                   "(SELECT id FROM t WHERE amount > ? AND name <> ?) AND id < ?",
                         SQL_NTS),
              SQL_SUCCESS)
        << stmtDiag().Message;
    const SQLINTEGER factor = 2, below = 3;
    const SQLDOUBLE over = 1.0;
    SQLLEN fixed = 0, text = SQL_NTS;
    ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &factor, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(2, SQL_C_CHAR, SQL_VARCHAR, "x", &text, 1), SQL_SUCCESS);
    ASSERT_EQ(bind(3, SQL_C_DOUBLE, SQL_DOUBLE, &over, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(4, SQL_C_CHAR, SQL_CHAR, "Ann", &text, 3), SQL_SUCCESS);
    ASSERT_EQ(bind(5, SQL_C_SLONG, SQL_INTEGER, &below, &fixed), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    // amount > 1.0 keeps rows 1 and 2, name <> 'Ann' leaves row 2, and 2 < 3 holds. 7.25 * 2 gives
    // 14.5.
    EXPECT_EQ(rows(), std::vector<std::string>{"2|14.5|X"});

    // The compiled types, in the same order.
    const SQLSMALLINT expected[] = {SQL_DOUBLE, SQL_CHAR, SQL_NUMERIC, SQL_CHAR, SQL_NUMERIC};
    for (SQLUSMALLINT n = 1; n <= 5; ++n) {
        SQLSMALLINT type = 0;
        EXPECT_EQ(SQLDescribeParam(Stmt, n, &type, nullptr, nullptr, nullptr), SQL_SUCCESS) << n;
        EXPECT_EQ(type, expected[n - 1]) << n;
    }

    // Executed again with other values, the statement sees them.
    const SQLINTEGER all = 10;
    // Only marker 5 is bound anew and the other four keep their bindings. The subquery still
    // yields just row 2, so the result stays the same.
    ASSERT_EQ(bind(5, SQL_C_SLONG, SQL_INTEGER, &all, &fixed), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(rows(), std::vector<std::string>{"2|14.5|X"});
    // With 'Bob' shut out, the subquery leaves row 1 instead, and 2.50 * 2 prints as 5.
    ASSERT_EQ(bind(4, SQL_C_CHAR, SQL_CHAR, "Bob", &text, 3), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(rows(), std::vector<std::string>{"1|5|X"});
}

TEST_F(DbaseParamsTest, EachSetOfAParameterArrayGivesItsOwnResult) {
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT name FROM t WHERE id = ?", SQL_NTS), SQL_SUCCESS);
    // The ids are out of table order, so the names expected below follow the sets and not the
    // records.
    SQLINTEGER ids[3] = {3, 1, 2};
    SQLUSMALLINT status[3] = {};
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    // The array's address is bound once and set n reads ids[n]. A null length pointer means that
    // no value in the array is null.
    ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, ids, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    std::vector<std::string> names;
    SQLRETURN more = SQL_SUCCESS;
    // The first result is already open after SQLExecute, so more starts as SQL_SUCCESS.
    // SQLMoreResults then moves to the next set's result and gives SQL_NO_DATA after the third.
    for (; more == SQL_SUCCESS; more = SQLMoreResults(Stmt)) {
        char name[32] = "";
        SQLLEN length = 0;
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
        names.push_back(name);
        // Each id matches one record, so a second row would mean that the results of several sets
        // had run together.
        EXPECT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
    }
    EXPECT_EQ(more, SQL_NO_DATA);
    EXPECT_EQ(names, (std::vector<std::string>{"Cy", "Ann", "Bob"}));
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
}

TEST_F(DbaseParamsTest, ANullParameterMakesComparisonsAndExpressionsNull) {
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT id, amount + ? FROM t WHERE id <> ? OR name = ?", SQL_NTS),
              SQL_SUCCESS)
        << stmtDiag().Message;
    SQLLEN null = SQL_NULL_DATA, text = SQL_NTS;
    const SQLINTEGER two = 2;
    SQLLEN fixed = 0;
    // The indicator SQL_NULL_DATA makes the value null, so no value address is needed.
    ASSERT_EQ(bind(1, SQL_C_DOUBLE, SQL_DOUBLE, nullptr, &null), SQL_SUCCESS);
    ASSERT_EQ(bind(2, SQL_C_SLONG, SQL_INTEGER, &two, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(3, SQL_C_CHAR, SQL_CHAR, "Bob", &text, 3), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    // Rows 1 and 3 pass id <> 2 and row 2 passes name = 'Bob', so all three come back, each with a
    // null sum.
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|NULL", "2|NULL", "3|NULL"}));
    ASSERT_EQ(bind(2, SQL_C_SLONG, SQL_INTEGER, nullptr, &null), SQL_SUCCESS);
    ASSERT_EQ(bind(3, SQL_C_CHAR, SQL_CHAR, nullptr, &null, 3), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    // Both comparisons are now unknown, and unknown OR unknown is not true, so no row qualifies.
    EXPECT_EQ(rows(), std::vector<std::string>{});
}

TEST_F(DbaseParamsTest, BadValuesAndBindingsAreRefusedWithTheirState) {
    // State is the expected SQLSTATE. A Native of 0 means that the native code is not checked.
    struct Case {
        const char* Sql;
        SQLSMALLINT CType, SqlType;
        const void* Value;
        SQLLEN Length;
        const char* State;
        SQLINTEGER Native;
    };
    const SQLINTEGER five = 5;
    // The first value has an explicit length of 3, since SQL_NTS would end the text at its zero
    // byte and bind just "B".
    const Case cases[] = {
        // A zero byte inside character data.
        {"SELECT id FROM t WHERE name = ?", SQL_C_CHAR, SQL_CHAR, "B\0b", 3, "HY000", 4045},
        // A number where the statement compares text, a date where it adds.
        {"SELECT id FROM t WHERE name = ?", SQL_C_SLONG, SQL_INTEGER, &five, 0, "07006", 4002},
        {"SELECT id FROM t WHERE amount + ? > 1", SQL_C_CHAR, SQL_TYPE_DATE, "2020-01-01", SQL_NTS, "07006",
         4002},
        // Text that is no value of the bound type.
        {"SELECT id FROM t WHERE id = ?", SQL_C_CHAR, SQL_INTEGER, "two", SQL_NTS, "22018", 0},
        // A type the engine takes no parameter of.
        {"SELECT id FROM t WHERE name = ?", SQL_C_CHAR, SQL_GUID, "x", SQL_NTS, "07006", 4002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)c.Sql, SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
        SQLLEN length = c.Length;
        ASSERT_EQ(bind(1, c.CType, c.SqlType, c.Value, &length, 20), SQL_SUCCESS) << stmtDiag().Message;
        // Prepare and bind have both succeeded, so the refusal must come when the value is used.
        EXPECT_EQ(SQLExecute(Stmt), SQL_ERROR);
        // Read before the next call on Stmt, which would clear the diagnostics.
        const OdbcDiag diag = stmtDiag();
        EXPECT_EQ(diag.State, c.State) << diag.Message;
        if (c.Native) {
            EXPECT_EQ(diag.Native, c.Native) << diag.Message;
        }
        // Drops the binding to length, which goes out of scope with this pass of the loop.
        SQLFreeStmt(Stmt, SQL_RESET_PARAMS);
    }

    // Markers whose type nothing gives are refused when prepared.
    const std::pair<const char*, SQLINTEGER> underived[] = {
        {"SELECT id FROM t WHERE ? = ?", 3923}, {"SELECT ? FROM t", 4001}};
    for (const auto& [sql, native] : underived) {
        // Here prepare itself must fail, as neither statement has a column or expression to give
        // its markers a type.
        EXPECT_EQ(SQLPrepare(Stmt, (SQLCHAR*)sql, SQL_NTS), SQL_ERROR) << sql;
        EXPECT_EQ(stmtDiag().Native, native) << sql;
    }

    // A marker left unbound.
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT id FROM t WHERE id = ? OR id = ?", SQL_NTS), SQL_SUCCESS);
    SQLLEN fixed = 0;
    ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &five, &fixed), SQL_SUCCESS);
    // The reset in the loop above removed the earlier bindings, so only marker 1 has a value and
    // marker 2 has none.
    EXPECT_EQ(SQLExecute(Stmt), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "07002");
}

// The peak resident memory of the process since the last reset, in kB.
long peakResidentKb() {
    // The kernel gives the peak in the line "VmHWM: <number> kB". std::stol skips the blanks
    // before the number and stops at the unit.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    // Reached where /proc is absent or has no such line. Callers then skip their memory check.
    return -1;
}

// Writing 5 sets the peak back to the current resident size. The temporary stream is flushed as it
// is destroyed, before the caller goes on to read the peak. The result is false if the file can't
// be opened.
bool resetPeakResident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

TEST_F(DbaseParamsTest, ALongValuePutInPiecesIsComparedWithoutBeingHeldInMemory) {
    constexpr size_t TOTAL = 5 * 1024 * 1024, PIECE = 64 * 1024;
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT id FROM t WHERE ? LIKE 'long%' AND id = 1", SQL_NTS),
              SQL_SUCCESS)
        << stmtDiag().Message;
    // The macro encodes the announced length as a negative number, -(5242880) - 100 = -5242980,
    // which tells SQLExecute to ask for the data instead of reading it from the bound address.
    SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(SQLLEN(TOTAL));
    // "token" is not the value: ODBC hands this pointer back from SQLParamData to tell which
    // parameter wants data.
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, "token", &atExecution, TOTAL), SQL_SUCCESS);
    std::string piece(PIECE, 'z');
    // The two rounds differ only in the value's first bytes, so the LIKE result depends on the
    // first piece having been kept.
    for (const char* start : {"long", "short"}) {
        SCOPED_TRACE(start);
        // Reset in each round, so that the peak of the first does not hide growth in the second.
        const bool peakKnown = resetPeakResident();
        const long before = peakResidentKb();
        ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA) << stmtDiag().Message;
        SQLPOINTER token = nullptr;
        // This call selects the parameter to be filled and must come before the first SQLPutData.
        ASSERT_EQ(SQLParamData(Stmt, &token), SQL_NEED_DATA);
        for (size_t sent = 0; sent < TOTAL; sent += PIECE) {
            // The first piece begins with start, and later ones have z written over it. After
            // "long" the five z replace four characters, so the string grows by a byte, but PIECE
            // bytes are still what is sent.
            piece.replace(0, std::strlen(start), sent ? "zzzzz" : start);
            ASSERT_EQ(SQLPutData(Stmt, piece.data(), SQLLEN(PIECE)), SQL_SUCCESS) << stmtDiag().Message;
        }
        // With no parameter left to fill, this second call ends the value and runs the statement.
        ASSERT_EQ(SQLParamData(Stmt, &token), SQL_SUCCESS) << stmtDiag().Message;
        EXPECT_EQ(rows(), std::string(start) == "long" ? std::vector<std::string>{"1"} : std::vector<std::string>{});
        // The value is in the parameter file: the process never grew by
        // anything like its size.
        if (peakKnown && before > 0) {
            // The limit is half the value's size, 2560 kB of 5120.
            EXPECT_LT(peakResidentKb() - before, long(TOTAL / 1024 / 2));
        }
    }
}

// A 5 MB memo value put in 64 kB pieces goes into the table by INSERT and
// reads back identical, piece by piece.
TEST_F(DbaseParamsTest, ALongValuePutInPiecesIsInsertedIntoAMemo) {
    constexpr size_t TOTAL = 5 * 1024 * 1024, PIECE = 64 * 1024;
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"INSERT INTO t (id, note) VALUES (9, ?)", SQL_NTS), SQL_SUCCESS)
        << stmtDiag().Message;
    SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(SQLLEN(TOTAL));
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, "token", &atExecution, TOTAL), SQL_SUCCESS);
    // Each piece differs from the others, so that a piece lost, doubled or
    // out of place shows.
    auto pieceOf = [&](size_t number) {
        std::string piece(PIECE, char('a' + number % 26));
        // Letters repeat after 26 pieces, so the number tells piece 1 from piece 27: both are
        // filled with b, but one starts <00000001> and the other <00000027>.
        std::snprintf(piece.data(), 16, "<%08zu>", number);
        // snprintf ends its ten characters with a zero byte at index 10. It is overwritten because
        // the driver refuses a zero byte inside character data.
        piece[10] = '-';
        return piece;
    };
    const bool peakKnown = resetPeakResident();
    const long before = peakResidentKb();
    ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA) << stmtDiag().Message;
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(Stmt, &token), SQL_NEED_DATA);
    for (size_t number = 0; number < TOTAL / PIECE; ++number)
        ASSERT_EQ(SQLPutData(Stmt, pieceOf(number).data(), SQLLEN(PIECE)), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLParamData(Stmt, &token), SQL_SUCCESS) << stmtDiag().Message;
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(Stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    // Taken before the value is read back, so that reading does not count. -1 stands for no
    // measurement.
    const long grown = peakKnown && before > 0 ? peakResidentKb() - before : -1;
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_RESET_PARAMS), SQL_SUCCESS);

    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT note FROM t WHERE id = 9", SQL_NTS), SQL_SUCCESS)
        << stmtDiag().Message;
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    // SQLGetData ends each part with a zero byte. The extra byte leaves room for it, so every call
    // yields PIECE characters and the parts line up with pieceOf().
    std::string piece(PIECE + 1, '\0');
    size_t number = 0;
    for (;;) {
        SQLLEN length = 0;
        // Repeated calls on one column carry on where the last stopped, with SQL_SUCCESS_WITH_INFO
        // while more remains and SQL_NO_DATA once all has been read.
        const SQLRETURN got = SQLGetData(Stmt, 1, SQL_C_CHAR, piece.data(), SQLLEN(piece.size()), &length);
        if (got == SQL_NO_DATA)
            break;
        ASSERT_TRUE(SQL_SUCCEEDED(got)) << stmtDiag().Message;
        const std::string expected = pieceOf(number);
        ASSERT_TRUE(std::memcmp(piece.data(), expected.data(), PIECE) == 0)
            << "piece " << number << " differs from byte "
            << std::mismatch(expected.begin(), expected.end(), piece.begin()).first - expected.begin();
        ++number;
    }
    // 5 MB in 64 kB pieces makes 80, so a value cut short or too long fails here.
    EXPECT_EQ(number, TOTAL / PIECE);
    SQLFreeStmt(Stmt, SQL_CLOSE);
    // The value is held once, in the table's encoding, until the record
    // is written: never in several copies. The address sanitizer keeps
    // freed memory back for a while, so its figure says nothing of ours.
#ifndef __SANITIZE_ADDRESS__
    if (grown >= 0) {
        EXPECT_LT(grown, long(TOTAL / 1024 * 3));
    }
#else
    (void)grown;
#endif
}

}  // namespace
