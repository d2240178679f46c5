// Numbered rows over a child with physical handles: reading forward only as
// far as a row number needs, going back without reading, reading everything
// at once for a child that cannot share its fetching, and the stored child
// handles kept right after a commit moved records.
#include "flatordinal.h"

#include "flatsel.h"
#include "testleaf.h"
#include "uttmpfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Query and TempFile belong to the fixture, while Leaf and Node are plain pointers kept so that a
// test can look below the node. Leaf->Calls records what the node asked of its child, so tests
// check both the row reached and the way it was reached.
class FlatOrdinalTest : public ::testing::Test {
protected:
    // A random fetch over a leaf of rowCount rows (values 1, 2, ...), as the
    // query's root.
    void build(U16 rowCount) {
        Query.setTempFile(&TempFile);
        std::vector<std::vector<TestLeaf::Value>> values;
        // The counter is wider than rowCount because a U16 counter could never pass a rowCount of
        // 65535. With rowCount 0 the loop adds nothing and the leaf is empty.
        for (S32 n = 1; n <= rowCount; ++n)
            values.push_back({n});
        Leaf = new TestLeaf(&Query, "T", {"N"}, std::move(values));
        Node = new FlatRandomFetch(&Query, Leaf);
        Query.setTopResultSet(Node);
        ASSERT_EQ(Node->execute(), UTSUCCESS);
    }
    // The status starts at 9, a value no test expects, so a call that leaves it unset is noticed.
    // The tests expect 0 for a row that was found and 3 for a number past the last row.
    U16 randomRow(U32 ordinal) {
        U16 status = 9;
        EXPECT_EQ(Node->getRandomRow(&ordinal, &status), UTSUCCESS);
        return status;
    }
    // Gives the current row's number. The node writes it through the pointer, so the buffer has to
    // match the four-byte handle size.
    U32 handle() {
        U32 ordinal = 0;
        EXPECT_EQ(Node->getRowHandle(&ordinal), UTSUCCESS);
        return ordinal;
    }

    // Declared before Query, so it is destroyed after it; Query is given a pointer to this file in
    // build().
    UtTmpFile TempFile{4096};
    FlatResultSetGlobalInfo Query;
    TestLeaf* Leaf = nullptr;
    FlatRandomFetch* Node = nullptr;
};

TEST_F(FlatOrdinalTest, RowsAreNumberedFromOneWithFourByteHandles) {
    build(3);
    EXPECT_TRUE(Node->isRowHandleOrdinal());
    EXPECT_EQ(Node->getRowHandleSize(), 4);
    std::vector<std::string> seen;
    unsigned int end = 0;
    ASSERT_EQ(Node->getNewFirstRow(&end), UTSUCCESS);
    while (!end) {
        // The leaf's values count up from 1 as the row numbers do, so a handle that ran ahead of
        // or behind the child would show as a pair like "2:3".
        seen.push_back(std::to_string(handle()) + ":" + Leaf->rowText());
        ASSERT_EQ(Node->getNextRow(&end), UTSUCCESS);
    }
    EXPECT_EQ(seen, (Calls{"1:1", "2:2", "3:3"}));
    EXPECT_TRUE(Node->areAllRowsReturned());
    // The largest U32 must be treated as a row past the end, and asking for it must not make the
    // next getNextRow find a row again.
    EXPECT_EQ(randomRow(0xFFFFFFFF), 3);
    ASSERT_EQ(Node->getNextRow(&end), UTSUCCESS);
    EXPECT_EQ(end, 1u);
}

TEST_F(FlatOrdinalTest, ARowPastTheEndReadsAllRowsAndEarlierRowsAreNotReadAgain) {
    build(3);
    EXPECT_EQ(randomRow(5), 3);
    // "first" delivers row 1, two "next" calls deliver rows 2 and 3, and the third "next" finds
    // the end. The request for row 5 then stops with three rows read.
    EXPECT_EQ(Leaf->Calls, (Calls{"first", "next", "next", "next"}));
    EXPECT_EQ(Node->getNumRowsRead(), 3u);
    Leaf->Calls.clear();
    // Row 2 is among the three rows already read, so a single random fetch by its stored handle
    // replaces any forward reading.
    EXPECT_EQ(randomRow(2), 0);
    EXPECT_EQ(Leaf->Calls, Calls{"random 2"});
    EXPECT_EQ(Leaf->rowText(), "2");
    EXPECT_EQ(handle(), 2u);
}

// After going back to row 1, row 3 is the child's third row, not the one
// after row 1.
TEST_F(FlatOrdinalTest, ReadingOnAfterGoingBackContinuesAfterTheLastRowRead) {
    build(4);
    unsigned int end = 0;
    ASSERT_EQ(Node->getNewFirstRow(&end), UTSUCCESS);
    ASSERT_EQ(Node->getNextRow(&end), UTSUCCESS);
    // Rows 1 and 2 have been read here. Going back leaves the child on row 1, so row 3 can only be
    // reached by first returning to row 2, the last row read.
    EXPECT_EQ(randomRow(1), 0);
    EXPECT_EQ(randomRow(3), 0);
    EXPECT_EQ(Leaf->rowText(), "3");
    EXPECT_EQ(randomRow(2), 0);
    // From row 2 the next row is 3, which was read before; the one after it, row 4, is new.
    // Stepping forward has to work across that border.
    ASSERT_EQ(Node->getNextRow(&end), UTSUCCESS);
    EXPECT_EQ(Leaf->rowText(), "3");
    ASSERT_EQ(Node->getNextRow(&end), UTSUCCESS);
    EXPECT_EQ(Leaf->rowText(), "4");
    EXPECT_EQ(handle(), 4u);
}

TEST_F(FlatOrdinalTest, AChildUnsafeForIntermixedFetchingIsReadWholeAtTheFirstFetch) {
    build(3);
    // Set after build() has already executed the node, so the flag has to take effect at the first
    // fetch.
    Leaf->IntermixedFetchingSafe = false;
    unsigned int end = 1;
    ASSERT_EQ(Node->getNewFirstRow(&end), UTSUCCESS);
    EXPECT_EQ(end, 0u);
    EXPECT_TRUE(Node->areAllRowsReturned());
    EXPECT_EQ(Node->getNumRowsRead(), 3u);
    // Reading everything leaves the child past its last row, hence the closing "random 1" that
    // brings it back to the row the caller asked for.
    EXPECT_EQ(Leaf->Calls, (Calls{"first", "next", "next", "next", "random 1"}));
    EXPECT_EQ(Leaf->rowText(), "1");
    EXPECT_EQ(handle(), 1u);
}

TEST_F(FlatOrdinalTest, AnEmptyChildHasNoRows) {
    build(0);
    unsigned int end = 0;
    ASSERT_EQ(Node->getNewFirstRow(&end), UTSUCCESS);
    EXPECT_EQ(end, 1u);
    EXPECT_EQ(randomRow(1), 3);
}

// Enough rows that the stored handles span several blocks of the file.
TEST_F(FlatOrdinalTest, ManyRowsKeepTheirNumbers) {
    build(30000);
    // Asking for one row more than exist forces all 30000 handles to be stored before the lookups,
    // which then jump back and forth between distant rows.
    EXPECT_EQ(randomRow(30001), 3);
    for (U32 ordinal : {29999u, 1u, 8192u, 8193u, 20000u}) {
        EXPECT_EQ(randomRow(ordinal), 0);
        EXPECT_EQ(Leaf->rowText(), std::to_string(ordinal));
    }
}

TEST_F(FlatOrdinalTest, PatchingRewritesStoredHandlesThroughTheChild) {
    build(3);
    // Row 4 of 3 makes the node read to the end, so all three child handles are stored before the
    // move.
    EXPECT_EQ(randomRow(4), 3);
    // The record with handle 2 now has handle 3; the others keep theirs.
    Leaf->Moves = {{2, 3}};
    Leaf->Calls.clear();
    ASSERT_EQ(Node->patchRowHandles(), UTSUCCESS);
    EXPECT_EQ(Leaf->Calls, Calls{}) << "a child whose handles do not change is not asked";
    Leaf->PatchingNeeded = true;
    ASSERT_EQ(Node->patchRowHandles(), UTSUCCESS);
    EXPECT_EQ(Leaf->Calls, (Calls{"transform 1", "transform 2", "transform 3"}));
    Leaf->Calls.clear();
    EXPECT_EQ(randomRow(2), 0);
    // Row number 2 stays the same for the caller, but the stored handle beneath it is now 3.
    EXPECT_EQ(Leaf->Calls, Calls{"random 3"});
    U32 ordinal = 2;
    // Starts at 1 so that the 0 must come from the call. Row numbers do not change when records
    // move, as only the child handles stored under them are rewritten.
    unsigned int changed = 1;
    ASSERT_EQ(Node->transformRowHandle(&ordinal, &changed), UTSUCCESS);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(ordinal, 2u);
    ASSERT_EQ(Node->unlockRow(&ordinal), UTSUCCESS);
    EXPECT_EQ(Leaf->Calls.back(), "unlock 3");
}

TEST_F(FlatOrdinalTest, WhereCurrentOfMakesTheNamedRowRowOne) {
    build(3);
    // A handle of the child, not a row number. The cursor keeps only its address, so the variable
    // must live as long as the cursor is used.
    U16 record = 3;
    FlatCurrentOfCursor cursor;
    cursor.Phase = 3;
    cursor.RowHandle = reinterpret_cast<U8*>(&record);
    ASSERT_EQ(Node->currentOfCursor(&cursor), UTSUCCESS);
    Leaf->Calls.clear();
    EXPECT_EQ(randomRow(1), 0);
    EXPECT_EQ(Leaf->Calls, Calls{"random 3"});
    // The named row is the whole result, so row 2 is already past the end although the leaf holds
    // three rows.
    EXPECT_EQ(randomRow(2), 3);
}

TEST_F(FlatOrdinalTest, TheQueryReadsRowsByNumberThroughTheNode) {
    build(3);
    U16 status = 9;
    ASSERT_EQ(Query.getRandomRow(3, &status), UTSUCCESS);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Leaf->rowText(), "3");
    U32 count = 0;
    ASSERT_EQ(Query.getRowCount(&count), UTSUCCESS);
    EXPECT_EQ(count, 3u);
}

}  // namespace
