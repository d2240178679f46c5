// Bound columns and rowsets through the driver manager: column-wise and
// row-wise binding with bind offsets, row status and rows fetched, scrolling
// a static cursor in every direction, SQLExtendedFetch, SQL_ATTR_MAX_LENGTH
// and SQL_ATTR_RETRIEVE_DATA, and the SQLSTATEs of bad bindings and of
// SQLGetData's column rules, with the application's buffers left untouched.
#include "odbcclient.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks fetches against generated tables: SELECT TABLE n yields rows with ids 1 to n, a name
// built from the id and a value that is NULL in every tenth row, so expected contents can be
// computed from the id alone. FetchTest gives the driver the addresses of its own Status and
// Fetched members, and the tests read both after a fetch. Cursor type is chosen before a query
// runs, and an open cursor is closed before the next one. Buffers are mostly preset to values no
// row holds, which makes a missing or unwanted write visible. StrictGetDataTest reuses the helpers
// over a connection with other SQLGetData rules.
SQLPOINTER number(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

// The common rowset size and the length of the column arrays. A rowset larger than the bound
// arrays would make the driver write past them.
constexpr SQLULEN ARRAY = 10;
// A length the driver would not report: it is neither a byte count nor SQL_NULL_DATA (-1) or
// SQL_NO_TOTAL (-4), so finding it again proves the indicator was not written.
constexpr SQLLEN UNTOUCHED = -77;

class FetchTest : public OdbcClientTest {
protected:
    // A fatal assertion leaves just the function it stands in, so the macro is needed to stop here
    // when open() fails.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open()); }

    // A failed assertion returns from this helper but not from the test that called it. The
    // statement must have no open cursor, hence the SQL_CLOSE in tests that run several queries.
    void exec(const char* sql) {
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    }
    // Registers the addresses of Status and Fetched, which the driver then writes at each later
    // SQLFetch or SQLFetchScroll. As members they outlive the calls of the test. The size must
    // stay within the length of Status.
    void useRowset(SQLULEN size) {
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_ARRAY_SIZE, number(size), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_STATUS_PTR, Status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROWS_FETCHED_PTR, &Fetched, 0), SQL_SUCCESS);
    }
    // Call it before exec(): ODBC does not let the cursor type change while a cursor is open.
    // Without it the statement keeps the default, a forward-only cursor.
    void useStaticCursor() {
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, number(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
    }
    // The SQLSTATE, row and column of diagnostic record n.
    std::string diagAt(SQLSMALLINT n, SQLLEN* row, SQLINTEGER* column) {
        // Five characters and the terminator. Return codes are not checked; the empty start value
        // makes a call that writes nothing show up as a mismatch in the caller's comparison.
        SQLCHAR state[6] = "";
        SQLGetDiagField(SQL_HANDLE_STMT, Stmt, n, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr);
        SQLGetDiagField(SQL_HANDLE_STMT, Stmt, n, SQL_DIAG_ROW_NUMBER, row, 0, nullptr);
        SQLGetDiagField(SQL_HANDLE_STMT, Stmt, n, SQL_DIAG_COLUMN_NUMBER, column, 0, nullptr);
        return reinterpret_cast<char*>(state);
    }

    // Two entries longer than the largest rowset, so that the entry just past a full rowset can
    // hold a guard value and still be inside the array.
    SQLUSMALLINT Status[ARRAY + 2] = {};
    SQLULEN Fetched = 0;
};

// The three rowsets of SELECT TABLE 25 in rowsets of ten: 10, 10 and 5 rows,
// then no data with the last rowset's buffers kept.
struct ColumnArrays {
    // Column-wise binding: the driver finds row i by stepping through each array on its own, by
    // the size of the C type for numbers and by the bound buffer length for text.
    SQLINTEGER Id[ARRAY];
    SQLLEN IdLength[ARRAY];
    // Room for 20 characters and the terminator; the longest name used with it, "name 25", takes
    // 7.
    SQLCHAR Name[ARRAY][21];
    SQLLEN NameLength[ARRAY];
    SQLDOUBLE Value[ARRAY];
    SQLLEN ValueLength[ARRAY];
};

// Row-wise binding: the driver adds i * sizeof(BoundRow) to every bound address to reach row i, so
// values and their lengths must lie in the same structure.
struct BoundRow {
    SQLINTEGER Id;
    SQLLEN IdLength;
    SQLCHAR Name[21];
    SQLLEN NameLength;
    SQLDOUBLE Value;
    SQLLEN ValueLength;
};

// A template because it needs only the field names: it takes a BoundRow or a view gathered from
// separate arrays. For id 7 it expects "name 7" with length 6 and the value 10.5; for id 20 it
// expects NULL.
template <class Row>
void expectRow(const Row& row, SQLINTEGER id) {
    SCOPED_TRACE(testing::Message() << "row " << id);
    EXPECT_EQ(row.Id, id);
    EXPECT_EQ(row.IdLength, SQLLEN(sizeof(SQLINTEGER)));
    const std::string name = "name " + std::to_string(id);
    EXPECT_STREQ(reinterpret_cast<const char*>(row.Name), name.c_str());
    EXPECT_EQ(row.NameLength, SQLLEN(name.size()));
    // For a NULL only the indicator is meaningful, so the value buffer is not compared.
    if (id % 10 == 0) {
        EXPECT_EQ(row.ValueLength, SQL_NULL_DATA);
    } else {
        // Exact comparison works here because small multiples of 1.5 have exact binary
        // representations.
        EXPECT_EQ(row.Value, id * 1.5);
        EXPECT_EQ(row.ValueLength, SQLLEN(sizeof(SQLDOUBLE)));
    }
}

TEST_F(FetchTest, ColumnWiseBindingFillsThreeRowsetsOfTwentyFiveRows) {
    ColumnArrays a{};
    useRowset(ARRAY);
    exec("SELECT TABLE 25");
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, a.Id, 0, a.IdLength), SQL_SUCCESS);
    // The size of one element, 21, is both the capacity of a name and the step to the next one.
    // The size of the whole array, 210, would send the second row's name past the end.
    ASSERT_EQ(SQLBindCol(Stmt, 2, SQL_C_CHAR, a.Name, sizeof a.Name[0], a.NameLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(Stmt, 3, SQL_C_DOUBLE, a.Value, 0, a.ValueLength), SQL_SUCCESS);
    for (SQLULEN rowset = 0; rowset < 3; ++rowset) {
        // Set again before each fetch, so that a write past the rowset is caught in the round that
        // makes it.
        Status[ARRAY] = 0xBEEF;
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS) << stmtDiag().Message;
        const SQLULEN rows = rowset < 2 ? ARRAY : 5;
        EXPECT_EQ(Fetched, rows);
        for (SQLULEN i = 0; i < ARRAY; ++i) {
            EXPECT_EQ(Status[i], i < rows ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << "row " << i;
            if (i < rows) {
                // Gathers element i of the arrays under the field names expectRow() reads. Name
                // points into the array, so the text is not copied.
                const struct {
                    SQLINTEGER Id;
                    SQLLEN IdLength;
                    const SQLCHAR* Name;
                    SQLLEN NameLength;
                    SQLDOUBLE Value;
                    SQLLEN ValueLength;
                } row{a.Id[i], a.IdLength[i], a.Name[i], a.NameLength[i], a.Value[i], a.ValueLength[i]};
                // Ids run on across rowsets: in the last one, rowset 2, index 4 gives 2 * 10 + 4 +
                // 1 = 25.
                expectRow(row, SQLINTEGER(rowset * ARRAY + i + 1));
            }
        }
        EXPECT_EQ(Status[ARRAY], 0xBEEF) << "status written past the rowset";
    }
    // Reaching the end must still write the row count, replacing the 5 of the last rowset by 0.
    EXPECT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
    EXPECT_EQ(Fetched, 0u);
    EXPECT_EQ(a.Id[4], 25);
}

TEST_F(FetchTest, RowWiseBindingWithABindOffset) {
    // One row more than the rowset, so that a full rowset still fits when the offset shifts it by
    // one.
    BoundRow rows[ARRAY + 1]{};
    // The driver gets the address of this variable and reads it at fetch time. Assigning to it is
    // therefore enough to move the buffers, with no new SQLBindCol.
    SQLLEN offset = 0;
    useRowset(ARRAY);
    // A nonzero bind type switches to row-wise binding and is itself the distance between rows. It
    // must be the full structure size, padding included.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_BIND_TYPE, number(sizeof(BoundRow)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    exec("SELECT TABLE 25");
    // Only the addresses in row 0 are bound; those of the other rows follow from the bind type.
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, &rows[0].Id, 0, &rows[0].IdLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(Stmt, 2, SQL_C_CHAR, rows[0].Name, sizeof rows[0].Name, &rows[0].NameLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(Stmt, 3, SQL_C_DOUBLE, &rows[0].Value, 0, &rows[0].ValueLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(Fetched, ARRAY);
    for (SQLULEN i = 0; i < ARRAY; ++i)
        expectRow(rows[i], SQLINTEGER(i + 1));
    // Still zero from the initialization: with offset 0 the ten rows end at rows[9].
    EXPECT_EQ(rows[ARRAY].Id, 0);

    // The offset moves every buffer by one row structure.
    offset = sizeof(BoundRow);
    // Clears the first rowset's data, since rows[0] would otherwise still hold id 1 and the check
    // below could not tell whether this fetch wrote there. Ids 11 to 20 then land in rows[1] to
    // rows[10].
    std::memset(rows, 0, sizeof rows);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(rows[0].Id, 0) << "the row before the offset is written";
    for (SQLULEN i = 0; i < ARRAY; ++i)
        expectRow(rows[i + 1], SQLINTEGER(ARRAY + i + 1));

    // Back to the bound addresses: ids 21 to 25 go to rows[0] to rows[4].
    offset = 0;
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(Fetched, 5u);
    expectRow(rows[4], 25);
    EXPECT_EQ(Status[5], SQL_ROW_NOROW);
}

// One step of a scroll: where the rowset of three starts afterwards (0: no data).
struct Scroll {
    SQLSMALLINT Orientation;
    // Has a meaning for absolute and relative steps only; the other steps pass 0.
    SQLLEN Offset;
    SQLRETURN Rc;
    // Compared only when Rows is not 0.
    SQLINTEGER FirstId;
    SQLULEN Rows;
};

// The steps share one cursor, and each starts where the one before left it. Adding, removing or
// moving a step changes what the following ones must expect.
TEST_F(FetchTest, StaticCursorScrollsInEveryDirection) {
    constexpr SQLULEN SIZE = 10;
    SQLINTEGER ids[SIZE];
    useStaticCursor();
    useRowset(SIZE);
    exec("SELECT TABLE 25");
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, ids, 0, nullptr), SQL_SUCCESS);
    const SQLRETURN INFO = SQL_SUCCESS_WITH_INFO;
    // Positions follow from 25 rows and a rowset of 10. Prior from after the end starts at 25 - 10
    // + 1 = 16, and absolute -3 at 25 - 3 + 1 = 23. A backward move past row 1 depends on its
    // distance: from row 8, relative -8 is within the rowset size and is moved up to row 1 with
    // 01S06, while from row 21, relative -25 exceeds it and gives no data.
    const Scroll steps[] = {
        {SQL_FETCH_PRIOR, 0, SQL_NO_DATA, 0, 0},      // before the start stays there
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1, 10},
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 11, 10},
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 21, 5},      // a partial rowset
        {SQL_FETCH_NEXT, 0, SQL_NO_DATA, 0, 0},       // after the end
        {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 16, 10},    // the last whole rowset
        {SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1, 10},
        {SQL_FETCH_PRIOR, 0, SQL_NO_DATA, 0, 0},      // from row 1: before the start
        {SQL_FETCH_RELATIVE, 5, SQL_SUCCESS, 5, 10},  // from before the start: absolute
        {SQL_FETCH_PRIOR, 0, INFO, 1, 10},            // overlaps the start: 01S06
        {SQL_FETCH_LAST, 0, SQL_SUCCESS, 16, 10},
        {SQL_FETCH_RELATIVE, 0, SQL_SUCCESS, 16, 10}, // the same rowset again
        {SQL_FETCH_ABSOLUTE, -3, SQL_SUCCESS, 23, 3},
        {SQL_FETCH_ABSOLUTE, -12, SQL_SUCCESS, 14, 10},
        {SQL_FETCH_ABSOLUTE, -30, SQL_NO_DATA, 0, 0}, // before the start
        {SQL_FETCH_ABSOLUTE, 30, SQL_NO_DATA, 0, 0},  // after the end
        {SQL_FETCH_RELATIVE, -5, SQL_SUCCESS, 21, 5}, // from after the end: absolute
        {SQL_FETCH_RELATIVE, -25, SQL_NO_DATA, 0, 0}, // far before the start
        {SQL_FETCH_ABSOLUTE, 8, SQL_SUCCESS, 8, 10},
        {SQL_FETCH_RELATIVE, -8, INFO, 1, 10},        // overlaps the start: 01S06
        {SQL_FETCH_RELATIVE, 24, SQL_SUCCESS, 25, 1},
        {SQL_FETCH_RELATIVE, 1, SQL_NO_DATA, 0, 0},
        {SQL_FETCH_ABSOLUTE, 0, SQL_NO_DATA, 0, 0},   // row 0: before the start
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1, 10},
    };
    int step = 0;
    for (const Scroll& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << step++ << ": orientation " << s.Orientation
                                        << " offset " << s.Offset);
        // No row has id -1, so ids left from the previous step cannot pass for this one's.
        std::fill(std::begin(ids), std::end(ids), -1);
        // No step expects 99, so the driver must write the count even when there is no data.
        Fetched = 99;
        // Fatal, because after a wrong move the cursor position no longer fits the remaining
        // steps.
        ASSERT_EQ(SQLFetchScroll(Stmt, s.Orientation, s.Offset), s.Rc) << stmtDiag().Message;
        if (s.Rc == INFO) {
            EXPECT_EQ(stmtDiag().State, "01S06");
        }
        EXPECT_EQ(Fetched, s.Rows);
        for (SQLULEN i = 0; i < s.Rows; ++i)
            EXPECT_EQ(ids[i], SQLINTEGER(s.FirstId + i));
        if (s.Rows) {
            EXPECT_EQ(Status[s.Rows - 1], SQL_ROW_SUCCESS);
        }
        // A full rowset has no unused entry to look at, and steps without data leave the status
        // unchecked. With 5 rows, Status[5] is the first unused entry.
        if (s.Rows < SIZE && s.Rows) {
            EXPECT_EQ(Status[s.Rows], SQL_ROW_NOROW);
        }
    }
    // Bookmarks are off by default and the test does not turn them on, so this orientation is
    // invalid.
    EXPECT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_BOOKMARK, 0), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "HY106");
}

TEST_F(FetchTest, ScrollingFindsTheLastRowOfResultsOfEverySize) {
    SQLINTEGER id = 0;
    for (int rows : {0, 1, 2, 3, 7, 8, 9, 1000}) {
        SCOPED_TRACE(testing::Message() << rows << " rows");
        // Closes the previous round's cursor, so that the type can be set and the next query run.
        // In the first round no cursor is open and the call has no effect.
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
        useStaticCursor();
        exec(("SELECT TABLE " + std::to_string(rows)).c_str());
        ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
        // The rowset size is left at its default of 1, so the last rowset is the last row alone
        // and its id equals the row count.
        ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_LAST, 0), rows ? SQL_SUCCESS : SQL_NO_DATA);
        if (rows) {
            EXPECT_EQ(id, rows);
            ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, -1), SQL_SUCCESS);
            EXPECT_EQ(id, rows);
            // From the last row, prior needs a row before it; with a single row the cursor moves
            // before the start instead.
            ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_PRIOR, 0), rows > 1 ? SQL_SUCCESS : SQL_NO_DATA);
        }
    }
}

// Relies on the default cursor type, so useStaticCursor() is not called.
TEST_F(FetchTest, ForwardOnlyCursorsFetchOnlyNext) {
    exec("SELECT TABLE 3");
    for (SQLSMALLINT orientation : {SQL_FETCH_FIRST, SQL_FETCH_LAST, SQL_FETCH_PRIOR, SQL_FETCH_ABSOLUTE,
                                    SQL_FETCH_RELATIVE}) {
        EXPECT_EQ(SQLFetchScroll(Stmt, orientation, 1), SQL_ERROR);
        EXPECT_EQ(stmtDiag().State, "HY106");
    }
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    // Id 1 shows that the refused calls above did not move the cursor.
    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
}

TEST_F(FetchTest, ExtendedFetchUsesItsOwnRowsetSizeAndArguments) {
    SQLINTEGER ids[4] = {};
    useStaticCursor();
    // SQLExtendedFetch takes its rowset size from this attribute, not from
    // SQL_ATTR_ROW_ARRAY_SIZE, and it returns count and status through its arguments. That is why
    // useRowset() is not used here.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ROWSET_SIZE, number(4), 0), SQL_SUCCESS);
    exec("SELECT TABLE 6");
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, ids, 0, nullptr), SQL_SUCCESS);
    SQLULEN count = 0;
    SQLUSMALLINT status[4] = {};
    ASSERT_EQ(SQLExtendedFetch(Stmt, SQL_FETCH_NEXT, 0, &count, status), SQL_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(ids[3], 4);
    ASSERT_EQ(SQLExtendedFetch(Stmt, SQL_FETCH_NEXT, 0, &count, status), SQL_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids[1], 6);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[2], SQL_ROW_NOROW);
    // The rowset covers ids 2 to 5, so the next one starts at 2 + 4 = 6 and holds just that row.
    ASSERT_EQ(SQLExtendedFetch(Stmt, SQL_FETCH_ABSOLUTE, 2, &count, status), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(SQLExtendedFetch(Stmt, SQL_FETCH_NEXT, 0, &count, status), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 6);
    EXPECT_EQ(SQLExtendedFetch(Stmt, SQL_FETCH_NEXT, 0, &count, status), SQL_NO_DATA);
}

// A NULL fetched into a column bound without an indicator fails that row
// only (22002, its buffer untouched); a rowset of that row alone fails.
TEST_F(FetchTest, ARowThatCannotBeConvertedFailsAloneWithItsRowAndColumn) {
    SQLDOUBLE values[ARRAY];
    // Values in the table are positive, so -1.0 marks an element that was not written.
    std::fill(std::begin(values), std::end(values), -1.0);
    useStaticCursor();
    useRowset(ARRAY);
    exec("SELECT TABLE 25");
    // With no indicator the driver has nowhere to report a NULL, which turns the NULLs of rows 10
    // and 20 into row errors.
    ASSERT_EQ(SQLBindCol(Stmt, 3, SQL_C_DOUBLE, values, 0, nullptr), SQL_SUCCESS);
    // The rowset holds rows 6 to 15, so row 10 has index 4 and, counted from 1, row number 5 in
    // the diagnostic record.
    ASSERT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, 6), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Fetched, ARRAY);
    EXPECT_EQ(Status[3], SQL_ROW_SUCCESS);
    EXPECT_EQ(values[3], 9 * 1.5);
    EXPECT_EQ(Status[4], SQL_ROW_ERROR);  // row 10
    EXPECT_EQ(values[4], -1.0);
    EXPECT_EQ(Status[5], SQL_ROW_SUCCESS);
    SQLLEN row = 0;
    SQLINTEGER column = 0;
    EXPECT_EQ(diagAt(1, &row, &column), "22002");
    EXPECT_EQ(row, 5);
    EXPECT_EQ(column, 3);

    // The size may change between fetches on the open cursor. Now row 20, the next NULL, is the
    // whole rowset, and the call fails instead of warning.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_ARRAY_SIZE, number(1), 0), SQL_SUCCESS);
    values[0] = -1.0;
    EXPECT_EQ(SQLFetchScroll(Stmt, SQL_FETCH_ABSOLUTE, 20), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "22002");
    EXPECT_EQ(Status[0], SQL_ROW_ERROR);
    EXPECT_EQ(values[0], -1.0);

    // SQLExtendedFetch reports a row error as a warning, 01S01 with it; the
    // driver manager lets it run only on a cursor not fetched otherwise.
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    useStaticCursor();
    // Closing the cursor kept the column binding, so column 3 is still bound without an indicator
    // and row 10 fails again.
    exec("SELECT TABLE 25");
    SQLULEN count = 0;
    SQLUSMALLINT status[1] = {};
    EXPECT_EQ(SQLExtendedFetch(Stmt, SQL_FETCH_ABSOLUTE, 10, &count, status), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[0], SQL_ROW_ERROR);
    // Record 2 is the one checked for 01S01. The row number is 1 because SQL_ROWSET_SIZE still has
    // its default of 1.
    EXPECT_EQ(diagAt(2, &row, &column), "01S01");
    EXPECT_EQ(row, 1);
}

// A row the engine cannot read ends the rowset as an error row, with its
// status and its row number, whichever way the cursor reads; a rowset of
// that row alone fails.
TEST_F(FetchTest, ARowThatCannotBeReadEndsTheRowsetWithItsRowNumber) {
    SQLINTEGER ids[5];
    // In the result below row 3 is the unreadable one. Starting at row 1, two good rows and the
    // error row make 3 fetched; starting at row 3, the error row is the only one, which makes 1
    // and an error return.
    const struct {
        SQLULEN CursorType;
        SQLSMALLINT Orientation;
        SQLLEN Offset;
        SQLRETURN Rc;
        SQLULEN Rows;
    } cases[] = {
        {SQL_CURSOR_FORWARD_ONLY, SQL_FETCH_NEXT, 0, SQL_SUCCESS_WITH_INFO, 3},
        {SQL_CURSOR_STATIC, SQL_FETCH_FIRST, 0, SQL_SUCCESS_WITH_INFO, 3},
        {SQL_CURSOR_STATIC, SQL_FETCH_ABSOLUTE, 3, SQL_ERROR, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor " << c.CursorType << " orientation " << c.Orientation);
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, number(c.CursorType), 0), SQL_SUCCESS);
        useRowset(5);
        exec("SELECT TABLE 10 BROKEN 3");
        ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, ids, 0, nullptr), SQL_SUCCESS);
        // Overwrites the statuses of the previous case, so those checked below must come from this
        // fetch.
        std::fill(std::begin(Status), std::end(Status), SQLUSMALLINT(0xBEEF));
        ASSERT_EQ(SQLFetchScroll(Stmt, c.Orientation, c.Offset), c.Rc);
        EXPECT_EQ(Fetched, c.Rows);
        EXPECT_EQ(Status[c.Rows - 1], SQL_ROW_ERROR);
        // The rowset has room for 5, but the rows after the broken one are not delivered.
        EXPECT_EQ(Status[c.Rows], SQL_ROW_NOROW);
        SQLLEN row = 0;
        SQLINTEGER column = -5;
        EXPECT_EQ(diagAt(1, &row, &column), "HY000");
        EXPECT_EQ(row, SQLLEN(c.Rows));
        // Only the cases starting at row 1 have good rows before the error to check.
        if (c.Rows > 1) {
            EXPECT_EQ(Status[0], SQL_ROW_SUCCESS);
            EXPECT_EQ(ids[1], 2);
        }
    }
}

TEST_F(FetchTest, MaxLengthCutsCharacterColumnsSilentlyAndRetrieveDataOffMovesNothing) {
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_MAX_LENGTH, number(4), 0), SQL_SUCCESS);
    exec("SELECT TABLE 3");
    char name[21] = "";
    SQLLEN nameLength = 0;
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(Stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    // Cutting "name 1" to 4 characters gives plain SQL_SUCCESS and the length 4, unlike a buffer
    // that is too short, which warns and reports the full length.
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_STREQ(name, "name");
    EXPECT_EQ(nameLength, 4);
    EXPECT_EQ(id, 1);  // not a character column: not limited
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    // SQLGetData of the same column: cut the same way, then no more data.
    char text[21] = "";
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "name");
    EXPECT_EQ(length, 4);
    // The " 2" beyond the limit does not count as data still to be read.
    EXPECT_EQ(SQLGetData(Stmt, 2, SQL_C_CHAR, text, sizeof text, &length), SQL_NO_DATA);

    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_RETRIEVE_DATA, number(SQL_RD_OFF), 0), SQL_SUCCESS);
    // Reset, because id and nameLength still hold the second row's data; the fetch of the third
    // row must leave both alone.
    id = -1;
    nameLength = UNTOUCHED;
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(nameLength, UNTOUCHED);
}

// A limit larger than any value (the largest the attribute holds) cuts
// nothing, bound or read with SQLGetData.
TEST_F(FetchTest, MaxLengthBeyondEveryValueCutsNothing) {
    // All bits are set, so adding even 1 to this limit wraps around to 0. A length computed that
    // way would cut every value to nothing.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_MAX_LENGTH, number(~SQLULEN(0)), 0), SQL_SUCCESS);
    exec("SELECT TABLE 3");
    char name[21] = "";
    SQLLEN nameLength = 0;
    ASSERT_EQ(SQLBindCol(Stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_STREQ(name, "name 1");
    EXPECT_EQ(nameLength, 6);
    // Unbinding keeps the next fetch from filling name, so "name 2" can only come from SQLGetData.
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    EXPECT_STREQ(name, "name 2");
    EXPECT_EQ(nameLength, 6);
}

TEST_F(FetchTest, BadBindingsAreRefusedAndUnbindingStopsTheTransfer) {
    exec("SELECT TABLE 3");
    SQLINTEGER id = -1;
    SQLLEN length = UNTOUCHED;
    // Each case breaks one rule: a column number outside the result, an unknown C type or a
    // negative buffer length. The same id and length are offered in every case.
    const struct {
        SQLUSMALLINT Column;
        SQLSMALLINT CType;
        SQLLEN BufferLength;
        const char* State;
    } cases[] = {
        {0, SQL_C_SLONG, 0, "07009"},  // bookmarks are off
        {5, SQL_C_SLONG, 0, "07009"},
        {1, 9999, 0, "HY003"},
        {1, SQL_C_CHAR, -1, "HY090"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.Column << " type " << c.CType);
        EXPECT_EQ(SQLBindCol(Stmt, c.Column, c.CType, &id, c.BufferLength, &length), SQL_ERROR);
        EXPECT_EQ(stmtDiag().State, c.State);
    }
    // Shows that no refused call left a binding behind: the row is fetched, yet both variables
    // keep their start values.
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(length, UNTOUCHED);

    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_UNBIND), SQL_SUCCESS);
    // Moves to the third row; id keeps the 2 from the second because nothing is bound any more.
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
}

TEST_F(FetchTest, GetDataOfABlockCursorRowNeedsSetPos) {
    // With more than one row in the rowset there is no single row for SQLGetData to read until one
    // is chosen, and this driver answers HYC00.
    useRowset(2);
    exec("SELECT TABLE 3");
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    SQLINTEGER id = -1;
    EXPECT_EQ(SQLGetData(Stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "HYC00");
    EXPECT_EQ(id, -1);
}

TEST_F(FetchTest, GetDataTakesTheTypeOfTheApplicationDescriptor) {
    exec("SELECT TABLE 3");
    SQLINTEGER bound = 0;
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_CHAR, &bound, sizeof bound, nullptr), SQL_SUCCESS);
    // A null buffer unbinds the column, but the C type given here stays in the application
    // descriptor in place of SQL_C_CHAR.
    ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    SQLINTEGER id = 0;
    SQLLEN length = 0;
    // SQL_ARD_TYPE takes the type from the descriptor. Had it still been SQL_C_CHAR, the buffer
    // would hold the digit "1" as text and the length would be 1, not 4.
    ASSERT_EQ(SQLGetData(Stmt, 1, SQL_ARD_TYPE, &id, sizeof id, &length), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(length, SQLLEN(sizeof id));
}

// A driver that allows SQLGetData only after the last bound column, on
// unbound columns, in ascending order.
class StrictGetDataTest : public FetchTest {
protected:
    // Replaces the inherited connection instead of adding to it: GetDataRules has to be in the
    // connection string. The statement is then allocated into Stmt, which the inherited helpers
    // use.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(allocate());
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DSN=flattest;GetDataRules=0",
                                                   SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << dbcDiag().Message;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
    }
};

TEST_F(StrictGetDataTest, ColumnsBeforeTheLastBoundOneOrOutOfOrderAreRefused) {
    SQLUINTEGER rules = 99;
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_GETDATA_EXTENSIONS, &rules, 0, nullptr), SQL_SUCCESS);
    // 0 means that none of the SQLGetData extensions is offered. It is fatal because the refusals
    // below depend on it.
    ASSERT_EQ(rules, 0u);
    exec("SELECT TABLE 3");
    char name[21];
    SQLLEN nameLength = 0;
    ASSERT_EQ(SQLBindCol(Stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    SQLDOUBLE value = -1;
    SQLLEN length = UNTOUCHED;
    for (SQLUSMALLINT column : {1, 2}) {  // before the last bound column; bound
        EXPECT_EQ(SQLGetData(Stmt, column, SQL_C_DOUBLE, &value, 0, &length), SQL_ERROR);
        EXPECT_EQ(stmtDiag().State, "07009") << "column " << column;
    }
    // The refused calls wrote neither the value nor the length.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(length, UNTOUCHED);
    // Unbound, on the next row: ascending order only, starting again there.
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    // Column 3 of the second row: 2 * 1.5 = 3.0. Skipping columns is allowed, but column 2 can no
    // longer be read on this row.
    ASSERT_EQ(SQLGetData(Stmt, 3, SQL_C_DOUBLE, &value, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(SQLGetData(Stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "07009");
    // A new row starts the order again, so the column just refused can be read here.
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    EXPECT_STREQ(name, "name 3");
}

}  // namespace
