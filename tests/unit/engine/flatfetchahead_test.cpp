// Reading ahead under an index lock: the child is read in batches of 100
// rows (or all at once), the lock given back after each batch and before a
// failure is reported, and the rows keep the numbers a random fetch gives.
#include "flatfetchahead.h"

#include "flatjoin.h"
#include "flatsel.h"
#include "testleaf.h"
#include "uterror.h"
#include "uttmpfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The three ways a test moves the node: to the first row, to the next one, or to a row by its
// number.
enum StepKind { STEP_FIRST, STEP_NEXT, STEP_ROW };

// One move together with what it must cause: the calls that reach the child and the row the node
// ends on.
struct Step {
    StepKind Kind;
    U32 Ordinal;        // STEP_ROW only
    const char* Calls;  // the child's calls, runs of reads counted
    const char* Row;    // the row then stood on; "" at the end, "fail" for a failure
};

// The steps of a case run in order on one node, so what a step costs depends on the batches read
// before it. The child holds the numbers 1 to Rows, which makes a row's text equal to its ordinal.
// A FailingRecord of 0 means that no read fails.
struct FetchAheadCase {
    const char* Name;
    U16 Rows;
    bool LockIndexJustOnce;
    U16 FailingRecord;
    std::vector<Step> Steps;
};

// "first", "next", "next", "random 3", "release" -> "read 3, random 3, release"
std::string summarize(const std::vector<std::string>& calls) {
    std::string text;
    size_t reads = 0;
    // Writes out the current run of reads, if there is one, and starts a new count; a run of
    // length zero leaves no text.
    auto flushReads = [&] {
        if (reads)
            text += (text.empty() ? "" : ", ") + ("read " + std::to_string(reads));
        reads = 0;
    };
    for (const std::string& call : calls) {
        if (call == "first" || call == "next") {
            ++reads;
            continue;
        }
        flushReads();
        text += (text.empty() ? "" : ", ") + call;
    }
    // A list may end in reads, and without this last flush that run would be lost.
    flushReads();
    return text;
}

// With 250 rows, the first two batches cover rows 1 to 200. Row 201 needs "random 200" to put the
// child back on the last row read, then 51 reads: 50 rows and one that finds the end. Reaching row
// 101 needs no such return, because the child already stands on row 100. Once the end is known,
// asking for row 251 makes no call at all. With 1000 rows the last full batch ends exactly at the
// last row, so one more read is needed to find the end.
const FetchAheadCase Cases[] = {
    {"BatchesOfAHundred", 250, false, 0,
     {{STEP_FIRST, 0, "read 100, random 1, release", "1"},
      {STEP_NEXT, 0, "random 2", "2"},
      {STEP_ROW, 100, "random 100", "100"},
      {STEP_NEXT, 0, "read 100, random 101, release", "101"},
      {STEP_ROW, 201, "random 200, read 51, random 201, release", "201"},
      {STEP_ROW, 250, "random 250", "250"},
      {STEP_NEXT, 0, "", ""},
      {STEP_ROW, 7, "random 7", "7"},
      {STEP_ROW, 251, "", ""}}},
    {"AllAtOnceWithLockIndexJustOnce", 250, true, 0,
     {{STEP_FIRST, 0, "read 251, random 1, release", "1"},
      {STEP_ROW, 250, "random 250", "250"},
      {STEP_ROW, 251, "", ""}}},
    // A far row is reached batch by batch, the lock given back between them.
    {"AFarRowReadsEveryBatchBeforeIt", 1000, false, 0,
     {{STEP_FIRST, 0, "read 100, random 1, release", "1"},
      {STEP_ROW, 350,
       "random 100, read 100, release, read 100, release, read 100, random 350, release", "350"},
      {STEP_ROW, 0xFFFFFFFF,
       "random 400, read 100, release, read 100, release, read 100, release, read 100, release, "
       "read 100, release, read 100, release, read 1, release",
       ""},
      {STEP_ROW, 999, "random 999", "999"}}},
    // Asked for by number before any first row, as a numbered-row cursor does.
    {"RowsByNumberFromTheStart", 150, false, 0,
     {{STEP_ROW, 2, "read 100, random 2, release", "2"},
      {STEP_NEXT, 0, "random 3", "3"},
      {STEP_ROW, 0xFFFFFFFF, "random 100, read 51, release", ""}}},
    {"AnEmptyChildGivesTheLockBack", 0, false, 0, {{STEP_FIRST, 0, "read 1, release", ""}}},
    {"AShortChildEndsItsFirstBatch", 3, false, 0,
     {{STEP_FIRST, 0, "read 4, random 1, release", "1"}, {STEP_ROW, 4, "", ""}}},
    {"AFailureInTheFirstBatch", 250, false, 50, {{STEP_FIRST, 0, "read 50, release", "fail"}}},
    {"AFailureInALaterBatch", 250, false, 150,
     {{STEP_FIRST, 0, "read 100, random 1, release", "1"},
      {STEP_ROW, 120, "random 100, read 50, release", "fail"}}},
};

class FlatFetchAheadTest : public ::testing::TestWithParam<FetchAheadCase> {
protected:
    void SetUp() override { UtErrorKeeper::clearAll(); }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    // Declared before Query, so it is destroyed after the query that uses it.
    UtTmpFile TempFile{4096};
    FlatResultSetGlobalInfo Query;
};

TEST_P(FlatFetchAheadTest, ReadsInBatchesAndGivesTheLockBack) {
    const FetchAheadCase& c = GetParam();
    Query.setTempFile(&TempFile);
    std::vector<std::vector<TestLeaf::Value>> values;
    // Counting from 1 makes each value equal to its row's ordinal, which the checks at the end of
    // a step rely on.
    for (S32 n = 1; n <= c.Rows; ++n)
        values.push_back({n});
    // The leaf becomes the node's child, and the pointer is kept here to read its recorded calls.
    auto* leaf = new TestLeaf(&Query, "T", {"N"}, std::move(values));
    leaf->FailingRecord = c.FailingRecord;
    auto* node = new FlatFetchAhead(&Query, leaf, c.LockIndexJustOnce);
    Query.setTopResultSet(node);
    EXPECT_EQ(node->getResultSetType(), FLAT_FETCHAHEAD);
    ASSERT_EQ(node->execute(), UTSUCCESS);
    int number = 0;
    for (const Step& step : c.Steps) {
        SCOPED_TRACE("step " + std::to_string(++number));
        // Cleared for each step, and after execute(), so that only the calls of this move are
        // compared.
        leaf->Calls.clear();
        unsigned int end = 0;
        U16 status = 0;
        UtStatus result = UTSUCCESS;
        switch (step.Kind) {
        case STEP_FIRST:
            result = node->getNewFirstRow(&end);
            break;
        case STEP_NEXT:
            result = node->getNextRow(&end);
            break;
        case STEP_ROW:
            result = node->getRandomRow(&step.Ordinal, &status);
            // A random fetch reports a missing row by status 3 and not by an end flag; turning one
            // into the other lets all kinds of step share the checks below.
            end = status == 3;
            break;
        }
        // Compared before the failure is looked at, so a failing step must also show that the lock
        // was released.
        EXPECT_EQ(summarize(leaf->Calls), step.Calls);
        if (std::string(step.Row) == "fail") {
            EXPECT_EQ(result, UTFAILURE);
            EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
            // Leaves the loop over the steps: a failure is the last thing a case checks.
            break;
        }
        ASSERT_EQ(result, UTSUCCESS);
        EXPECT_EQ(end, *step.Row == 0 ? 1u : 0u);
        if (!end) {
            // The child itself must stand on the row, not just the node's counter, and the handle
            // must be the ordinal a random fetch would take.
            EXPECT_EQ(leaf->rowText(), step.Row);
            U32 ordinal = 0;
            ASSERT_EQ(node->getRowHandle(&ordinal), UTSUCCESS);
            EXPECT_EQ(std::to_string(ordinal), step.Row);
        }
    }
}

// The case names become parts of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FlatFetchAheadTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FetchAheadCase>& param) {
                             return std::string(param.param.Name);
                         });

struct JoinCase {
    bool RightNeedsLock;
    bool LockIndexJustOnce;
    bool Wrapped;
};

// The last planner pass puts a fetch-ahead over a join whose right side
// asks for its lock to be held, and the rows read through it are the join's.
TEST(FlatFetchAheadJoinTest, AJoinWhoseRightSideHoldsALockReadsAhead) {
    // Without the right side's request for a lock the join stays on top as it is; with it the join
    // is wrapped, whichever way the batches are set.
    const JoinCase cases[] = {{false, false, false}, {true, false, true}, {true, true, true}};
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.RightNeedsLock) + std::to_string(c.LockIndexJustOnce));
        UtTmpFile tempFile{4096};
        FlatResultSetGlobalInfo query;
        query.setTempFile(&tempFile);
        // Three rows joined with fifty, with no condition, give 150 rows: more than one batch of
        // 100, but fewer than two.
        std::vector<std::vector<TestLeaf::Value>> left, right;
        for (S32 n = 1; n <= 3; ++n)
            left.push_back({n});
        for (S32 n = 1; n <= 50; ++n)
            right.push_back({n});
        auto* a = new TestLeaf(&query, "A", {"X"}, std::move(left));
        auto* b = new TestLeaf(&query, "B", {"Y"}, std::move(right));
        b->NeedsJoinLock = c.RightNeedsLock;
        auto* join = new FlatJoin(&query, a, b);
        query.setTopResultSet(join);
        FlatDbaseJoinInfo info;
        info.LockIndexJustOnce = c.LockIndexJustOnce;
        // Passed by address, because the planner pass may put another node in the join's place.
        FlatResultSet* top = join;
        ASSERT_EQ(join->optimizeDbaseJoins(&info, &top), UTSUCCESS);
        EXPECT_FALSE(info.DbaseJoinsAreNeeded);
        query.swapTopResultSet(top);  // the join is the fetch-ahead's now
        if (!c.Wrapped) {
            EXPECT_EQ(top, join);
            continue;
        }
        ASSERT_EQ(top->getResultSetType(), FLAT_FETCHAHEAD);
        auto* ahead = static_cast<FlatFetchAhead*>(top);
        EXPECT_EQ(ahead->getChild(), join);
        EXPECT_EQ(ahead->isLockIndexJustOnce(), c.LockIndexJustOnce);
        ASSERT_EQ(top->execute(), UTSUCCESS);
        unsigned int end = 0;
        ASSERT_EQ(top->getNewFirstRow(&end), UTSUCCESS);
        // Either the whole join is read at once or just the first batch, though only one row was
        // asked for.
        EXPECT_EQ(ahead->getNumRowsRead(), c.LockIndexJustOnce ? 150u : 100u);
        // The lock is given back after the first row has been fetched again, so release is the
        // right side's last call.
        EXPECT_EQ(b->Calls.back(), "release");
        U32 row = 0;
        // Row 149 lies beyond the first batch and row 52 lies back inside it. The right side moves
        // fastest, so 149 gives 148 / 50 + 1 = 3 and 148 % 50 + 1 = 49, the text "3,49", and 52
        // gives "2,2".
        for (const U32 ordinal : {149u, 52u}) {
            // Starts at a value other than the expected 0, which proves that the call sets it.
            U16 status = 9;
            ASSERT_EQ(top->getRandomRow(&ordinal, &status), UTSUCCESS);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(a->rowText() + "," + b->rowText(),
                      std::to_string((ordinal - 1) / 50 + 1) + "," + std::to_string((ordinal - 1) % 50 + 1));
            ASSERT_EQ(top->getRowHandle(&row), UTSUCCESS);
            EXPECT_EQ(row, ordinal);
        }
    }
}

}  // namespace
