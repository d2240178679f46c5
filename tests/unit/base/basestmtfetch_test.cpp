// Fetching without a driver manager: a bound fetch and SQLGetData of a
// short value allocate nothing, counted by the operator new of this test
// program.
#include "driverfixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Both replaced forms of operator new add to this count. The test compares a reading before with a
// reading after, so only differences matter and not what start-up had allocated. Relaxed order is
// enough, since the counter orders no other data.
std::atomic<long> Allocations{0};

}  // namespace

// Replaces the global operator for the whole program, so allocations in code linked into it count
// as well. The library's default array form calls this one and is counted through it.
void* operator new(std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may answer null, which would look like a lack of memory. Asking for at least one
    // byte keeps null as the sign of failure.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void operator delete(void* p) noexcept { std::free(p); }
// The memory came from malloc, so the sized form that compilers may call must also end in free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using BaseStmtFetchTest = DriverTest;

TEST_F(BaseStmtFetchTest, BoundFetchAndShortGetDataAllocateNothing) {
    for (SQLULEN rowset : {1, 10}) {
        SCOPED_TRACE(testing::Message() << "rowset of " << rowset);
        SQLINTEGER ids[10];
        SQLCHAR names[10][21];
        SQLLEN nameLengths[10];
        SQLDOUBLE values[10];
        SQLLEN valueLengths[10];
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(exec("SELECT TABLE 100"), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(Stmt, 1, SQL_C_SLONG, ids, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(Stmt, 2, SQL_C_CHAR, names, sizeof names[0], nameLengths), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(Stmt, 3, SQL_C_DOUBLE, values, 0, valueLengths), SQL_SUCCESS);
        // The first fetch stays outside the counted span, so one-time set-up done there does not
        // count.
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
        const long before = Allocations.load();
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
        EXPECT_EQ(Allocations.load() - before, 0) << "bound fetch";
        // One fetch before the count and five within it make six. The last rowset therefore starts
        // at row 5 * rowset + 1: row 6 for single rows, row 51 for rowsets of ten.
        EXPECT_EQ(ids[0], SQLINTEGER(5 * rowset + 1));
        // With single-row rowsets the cursor now stands on row 6, which is where "name 6" below
        // comes from.
        if (rowset == 1) {
            char text[32];
            SQLLEN length = 0;
            const long beforeGet = Allocations.load();
            ASSERT_EQ(SQLGetData(Stmt, 2, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
            SQLDOUBLE value = 0;
            ASSERT_EQ(SQLGetData(Stmt, 3, SQL_C_DOUBLE, &value, 0, &length), SQL_SUCCESS);
            EXPECT_EQ(Allocations.load() - beforeGet, 0) << "SQLGetData";
            EXPECT_STREQ(text, "name 6");
            EXPECT_EQ(value, 9.0);
        }
        // The buffers belong to this round of the loop, so they must be unbound before they go out
        // of scope.
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

// The C type is checked before the value is read, so that a NULL value
// does not answer SQL_NULL_DATA for a type that is none.
TEST_F(BaseStmtFetchTest, GetDataRefusesAnUnknownCTypeEvenOnANull) {
    // Ten rows and ten fetches leave the cursor on the tenth row, whose third column is NULL.
    ASSERT_EQ(exec("SELECT TABLE 10"), SQL_SUCCESS);
    for (int row = 0; row < 10; ++row)
        ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    char value[16];
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(Stmt, 3, 9999, value, sizeof value, &length), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY003");
    // The same column is read again: the refused call has not used up its value.
    ASSERT_EQ(SQLGetData(Stmt, 3, SQL_C_CHAR, value, sizeof value, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA);  // every tenth VALUE is NULL
}

}  // namespace
