// The join: the rows of inner and left outer joins, where push-down leaves
// the conditions, the null-extended row and its handle, repositioning,
// names found on both sides, and the row operations on a null-extended row.
#include "flatjoin.h"

#include "basediag.h"
#include "flatptab.h"
#include "flatsel.h"
#include "testleaf.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A test calls build() first, then on() and where() as needed, and rows() last, because rows()
// pushes the compiled conditions down before it reads.
class FlatJoinTest : public ::testing::Test {
protected:
    void SetUp() override { UtErrorKeeper::clearAll(); }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    // A (ID, K) with rows (1,10) (2,20) (3,30); B (K, X) with rows given.
    // The join is the query's root, numbered as the parser numbers them.
    void build(std::vector<std::vector<TestLeaf::Value>> bRows) {
        A = new TestLeaf(&Query, "A", {"ID", "K"}, {{1, 10}, {2, 20}, {3, 30}});
        B = new TestLeaf(&Query, "B", {"K", "X"}, std::move(bRows));
        Join = new FlatJoin(&Query, A, B);
        A->setResultSetNum(1);
        Join->setResultSetNum(2);
        B->setResultSetNum(3);
        Query.setTopResultSet(Join);
    }
    // A failed ASSERT in this void helper returns from the helper alone, so the calling test goes
    // on. Call it after build(), which creates Join.
    void on(const char* condition) {
        ASSERT_EQ(Join->compileOuterJoin(&ParseTable, strBytes(condition)), UTSUCCESS) << error();
    }
    // The condition goes into the join's own filter with the join as the node to resolve names in,
    // so both A and B are in reach. It stays there until rows() pushes it down.
    void where(const char* condition) {
        ASSERT_EQ(Join->getFilter()->compileFilter(&ParseTable, Join, strBytes(condition), 0),
                  UTSUCCESS)
            << error();
    }
    // Pushes the conditions down and reads every row as "A row|B row".
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // EXPECT is used here because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_EQ(Join->pushDownFilterTraversal(), UTSUCCESS) << error();
        EXPECT_EQ(Join->execute(), UTSUCCESS);
        unsigned int end = 0;
        EXPECT_EQ(Join->getNewFirstRow(&end), UTSUCCESS) << error();
        // The loop tests end before it reads a row, so an empty join gives an empty list and
        // stores no handle.
        while (!end) {
            out.push_back(A->rowText() + "|" + B->rowText());
            // Handles[i] belongs to the i-th text returned. The list is not cleared here, so a
            // second call in one test would append after the handles of the first. The size is
            // asked of the join because it differs: 4 bytes for these inner joins, 5 for outer
            // ones.
            std::vector<U8> handle(Join->getRowHandleSize());
            EXPECT_EQ(Join->getRowHandle(handle.data()), UTSUCCESS);
            Handles.push_back(handle);
            EXPECT_EQ(Join->getNextRow(&end), UTSUCCESS) << error();
        }
        return out;
    }
    // Used as the message of a failed check, which may fail without any diagnostic, hence the test
    // for a null first entry.
    static std::string error() {
        const UtError* first = UtErrorKeeper::getErrorList()->at(0);
        return first ? std::to_string(first->getNumber()) + " " + first->getText() : "no error";
    }

    FlatParseTable ParseTable;
    FlatResultSetGlobalInfo Query;
    TestLeaf* A = nullptr;
    TestLeaf* B = nullptr;
    FlatJoin* Join = nullptr;
    std::vector<std::vector<U8>> Handles;
};

using Rows = std::vector<std::string>;

TEST_F(FlatJoinTest, InnerJoinPairsEveryLeftRowWithEveryRightRow) {
    build({{10, 1}, {30, 3}});
    // The left side moves slowest: three left rows times two right rows make six, and B is read
    // from its start again for each row of A.
    EXPECT_EQ(rows(), (Rows{"1,10|10,1", "1,10|30,3", "2,20|10,1", "2,20|30,3", "3,30|10,1",
                            "3,30|30,3"}));
    EXPECT_EQ(Join->getRowHandleSize(), 4) << "no flag byte for an inner join";
    EXPECT_EQ(Join->getNumRows(), 6u);
}

TEST_F(FlatJoinTest, InnerJoinWithAnEmptyRightSideReadsEachLeftRowOnce) {
    build({});
    EXPECT_EQ(rows(), Rows{});
    // "first" and two "next" calls give A's three rows, and the last "next" meets the end. An
    // empty B must neither stop the left side early nor make it read a row twice.
    EXPECT_EQ(A->Calls, (std::vector<std::string>{"first", "next", "next", "next"}));
}

TEST_F(FlatJoinTest, ConditionsGoDownToTheSideTheyRead) {
    build({{10, 1}, {30, 3}});
    where("A.K = B.K AND A.ID > 1");
    // A.ID > 1 leaves rows 2 and 3 of A, and of their keys 20 and 30 only 30 occurs in B.
    EXPECT_EQ(rows(), Rows{"3,30|30,3"});
    // Nothing remains at the join. A.ID > 1 sits on A, and A.K = B.K sits on B, where it can be
    // tested while A stands on its current row.
    EXPECT_TRUE(Join->getFilter()->isFilterEmpty());
    EXPECT_EQ(A->getFilter()->getNumNestedFilters(), 1u);
    EXPECT_EQ(B->getFilter()->getNumNestedFilters(), 1u);
}

TEST_F(FlatJoinTest, OuterJoinGivesTheNullExtendedRowForALeftRowWithoutPartner) {
    build({{10, 1}, {30, 3}, {30, 4}});
    on("A.K = B.K");
    EXPECT_TRUE(Join->isOuterJoin());
    // Key 10 has one partner, key 20 has none and gives one null-extended row, and key 30 has two
    // partners and gives two rows.
    EXPECT_EQ(rows(), (Rows{"1,10|10,1", "2,20|-", "3,30|30,3", "3,30|30,4"}));
    unsigned int end = 0;
    ASSERT_EQ(Join->getNextRow(&end), UTSUCCESS);
    EXPECT_EQ(end, 1u) << "still at the end when asked again";
    // Flag byte, then A's record 2; the right part names no record.
    ASSERT_EQ(Join->getRowHandleSize(), 5);
    EXPECT_EQ(Handles[1], (std::vector<U8>{1, 2, 0, 0, 0}));
    // An ordinary pair has flag 0, then A's record 3 and B's record 2, each in two bytes with the
    // low byte first.
    EXPECT_EQ(Handles[2], (std::vector<U8>{0, 3, 0, 2, 0}));
}

TEST_F(FlatJoinTest, OuterJoinKeepsWhereConditionsOnTheRightSideAtTheJoin) {
    build({{10, 1}, {30, 3}});
    on("A.K = B.K");
    where("B.X IS NULL");
    // Tested on B, the condition would reject both B rows, whose X is 1 and 3. Each left row would
    // then lack a partner and three null-extended rows would come out instead of one.
    EXPECT_EQ(rows(), Rows{"2,20|-"});
    EXPECT_EQ(Join->getFilter()->getNumNestedFilters(), 1u);
    EXPECT_EQ(B->getFilter()->getNumNestedFilters(), 1u) << "the ON condition only";
}

// An ON condition that reads only the left side decides partners, not which
// left rows appear: tested below on A it would drop rows 1 and 2.
TEST_F(FlatJoinTest, OuterJoinOnConditionOfTheLeftSideKeepsEveryLeftRow) {
    build({{10, 1}, {30, 3}});
    on("A.K = B.K AND A.ID > 2");
    // Row 1 has key 10, which B also holds, but A.ID > 2 is false for it, so it counts as having
    // no partner and is null-extended.
    EXPECT_EQ(rows(), (Rows{"1,10|-", "2,20|-", "3,30|30,3"}));
    EXPECT_TRUE(A->getFilter()->isFilterEmpty());
    EXPECT_EQ(B->getFilter()->getNumNestedFilters(), 1u) << "A.K = B.K reads B: tested on B";
}

TEST_F(FlatJoinTest, RepositioningRestoresPairsAndNullExtendedRows) {
    build({{10, 1}, {30, 3}});
    on("A.K = B.K");
    // This must stop the test on a wrong row count, since Handles is indexed below.
    ASSERT_EQ(rows().size(), 3u);
    // Drops the calls made while reading the rows, so that the log shows just what repositioning
    // does.
    B->Calls.clear();
    // Starts at a value other than 0, so the check below proves that getRandomRow wrote the
    // status.
    U16 status = 9;
    ASSERT_EQ(Join->getRandomRow(Handles[1].data(), &status), UTSUCCESS);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(A->rowText() + "|" + B->rowText(), "2,20|-");
    EXPECT_EQ(B->Calls, std::vector<std::string>{"null"}) << "the right table is not read";
    // The next row after the stored null-extended row moves the left side on.
    unsigned int end = 1;
    ASSERT_EQ(Join->getNextRow(&end), UTSUCCESS);
    EXPECT_EQ(A->rowText() + "|" + B->rowText(), "3,30|30,3");

    ASSERT_EQ(Join->getRandomRow(Handles[0].data(), &status), UTSUCCESS);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(A->rowText() + "|" + B->rowText(), "1,10|10,1");
    // From the restored pair the join goes on in B, where key 30 does not match 10. Row 1 already
    // had its partner, so no null-extended row may follow for it, and the next row is that of A's
    // record 2.
    ASSERT_EQ(Join->getNextRow(&end), UTSUCCESS);
    EXPECT_EQ(A->rowText() + "|" + B->rowText(), "2,20|-");
}

TEST_F(FlatJoinTest, NamesResolveOnEitherSideAndAreAmbiguousOnBoth) {
    build({});
    FlatResultSet* owner = nullptr;
    U16 column = 0;
    ASSERT_EQ(Join->findField(nullptr, strBytes("X"), &owner, &column, 0), UTSUCCESS);
    EXPECT_EQ(owner, B);
    EXPECT_EQ(column, 1);
    ASSERT_EQ(Join->findField(strBytes("B"), strBytes("K"), &owner, &column, 0), UTSUCCESS);
    EXPECT_EQ(owner, B);
    EXPECT_EQ(column, 0);
    // An unknown name is no failure at this level: the call succeeds and the column is
    // FLAT_NO_FIELD. Only the ambiguous name below fails.
    ASSERT_EQ(Join->findField(nullptr, strBytes("NONE"), &owner, &column, 0), UTSUCCESS);
    EXPECT_EQ(column, FLAT_NO_FIELD);

    EXPECT_EQ(Join->findField(nullptr, strBytes("K"), &owner, &column, 0), UTFAILURE);
    const UtErrorList* errors = UtErrorKeeper::getErrorList();
    ASSERT_EQ(errors->getCount(), 1u);
    EXPECT_EQ(errors->at(0)->getNumber(), 3929);
    EXPECT_STREQ(baseSqlState(U16(errors->at(0)->getDetail1())), "42S22");
    EXPECT_NE(std::string(errors->at(0)->getText()).find(": K"), std::string::npos);
}

TEST_F(FlatJoinTest, AllFieldsComeFromTheLeftSideThenTheRight) {
    build({});
    for (const char* table : {"", "B"}) {
        SCOPED_TRACE(table);
        std::vector<std::string> names;
        FlatInfo* state = nullptr;
        FlatResultSet* owner = nullptr;
        U16 column = 0;
        // The state starts null, carries the position from call to call and must be null again at
        // the end. A null owner ends the list, so the owner has to be tested before its column is
        // used.
        do {
            ASSERT_EQ(Join->findAllFields(strBytes(table), &state, &owner, &column), UTSUCCESS);
            if (owner)
                names.push_back(strChars(owner->getColumn(column)->getColumnName()));
        } while (owner);
        EXPECT_EQ(state, nullptr);
        EXPECT_EQ(names, *table ? (std::vector<std::string>{"K", "X"})
                                : (std::vector<std::string>{"ID", "K", "K", "X"}));
    }
}

TEST_F(FlatJoinTest, WhereCurrentOfIsRefused) {
    build({});
    FlatCurrentOfCursor cursor;
    cursor.Phase = 2;
    EXPECT_EQ(Join->currentOfCursor(&cursor), UTFAILURE);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->at(0)->getNumber(), 3863);
    // Invalid cursor state, as for a table whose row is gone.
    EXPECT_EQ(U16(UtErrorKeeper::getErrorList()->at(0)->getDetail1()), BASE_STATE_CURSOR_STATE);
}

// The right part of a null-extended row's handle names no record: it is
// neither transformed nor unlocked, and the row's operations leave B alone.
TEST_F(FlatJoinTest, NullExtendedRowOperationsLeaveTheRightSideAlone) {
    build({{10, 1}});
    on("A.K = B.K");
    ASSERT_EQ(rows().size(), 3u);
    // Record 2 of A is now record 7. Records without an entry, such as 1, keep their number.
    A->Moves = {{2, 7}};
    B->Calls.clear();
    unsigned int changed = 0;
    ASSERT_EQ(Join->transformRowHandle(Handles[1].data(), &changed), UTSUCCESS);
    EXPECT_EQ(changed, 1u);
    // Just the left part was rewritten; the flag and the two bytes of the right part are as
    // before.
    EXPECT_EQ(Handles[1], (std::vector<U8>{1, 7, 0, 0, 0}));
    ASSERT_EQ(Join->unlockRow(Handles[1].data()), UTSUCCESS);
    U16 status = 0;
    ASSERT_EQ(Join->getRandomRow(Handles[2].data(), &status), UTSUCCESS);
    ASSERT_EQ(Join->deleteRow(), UTSUCCESS);
    EXPECT_EQ(A->Calls.back(), "delete 3");
    // The single "null" comes from getRandomRow. Transforming, unlocking and deleting added no
    // call to B.
    EXPECT_EQ(B->Calls, std::vector<std::string>{"null"});

    ASSERT_EQ(Join->transformRowHandle(Handles[0].data(), &changed), UTSUCCESS);
    // changed still held 1 from the first transform, so the join must set it to 0 itself when
    // neither side moved.
    EXPECT_EQ(changed, 0u);
    ASSERT_EQ(Join->getRandomRow(Handles[0].data(), &status), UTSUCCESS);
    ASSERT_EQ(Join->deleteRow(), UTSUCCESS);
    // For a real pair the same operations reach B's record 1 too, which shows that the flag in the
    // handle makes the difference.
    EXPECT_EQ(B->Calls, (std::vector<std::string>{"null", "transform 1", "random 1", "delete 1"}));
}

TEST_F(FlatJoinTest, CostsCountTheRightSideOncePerLeftRow) {
    build({{10, 1}, {20, 2}});
    ASSERT_EQ(Join->setNumRowsTraversal(), UTSUCCESS);
    Join->setExeProfileTraversal(1, 2, 5);
    EXPECT_EQ(Join->getNumRows(), 6u);
    // Two complete reads of the join times A's 3 rows make 6 reads of B. The 5 repositions pass
    // through unmultiplied, since each one positions B once.
    EXPECT_EQ(B->getExeProfile()->NumFetchAlls, 6u);
    EXPECT_EQ(B->getExeProfile()->NumRepositions, 5u);
    EXPECT_EQ(A->getExeProfile()->NumFetchAlls, 2u);
    // One pass over A costs 3, and each of its 3 rows costs a pass of 2 over B, 9 in all.
    EXPECT_FLOAT_EQ(Join->getFetchAllCost(), 3 + 3 * 2);
    EXPECT_FLOAT_EQ(Join->getExecutionCost(), 2);
    EXPECT_FLOAT_EQ(Join->getRepositionCost(), 2);
}

}  // namespace
