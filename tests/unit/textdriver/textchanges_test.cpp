// TextHandleMoves: where the records of a rewritten file went.
#include "textchanges.h"

#include <gtest/gtest.h>

namespace {

constexpr U32 OLD = 0x80000001u;
constexpr U32 NEW = 0x80000002u;

TextHandleMoves rewrite() {
    TextHandleMoves moves;
    moves.OldTag = OLD;
    moves.NewTag = NEW;
    // The record at 100 grew by 5 bytes, the one at 200 (10 bytes long) was
    // deleted, the one at 300 shrank by 2.
    moves.Changes = {{100, false, 5, 0}, {200, true, -5, -1}, {300, false, -7, -1}};
    moves.Inserted = {{900, 0, NEW}, {TEXT_GONE_OFFSET, 0, TEXT_PENDING_TAG}};
    return moves;
}

}  // namespace

TEST(TextHandleMovesTest, RecordsMoveByTheChangesBeforeThem) {
    const TextHandleMoves moves = rewrite();
    const struct {
        TextRecordHandle Before;
        bool Moved;
        TextRecordHandle After;
    } cases[] = {
        {{50, 1, OLD}, true, {50, 1, NEW}},     // before every change
        {{100, 2, OLD}, true, {100, 2, NEW}},   // the updated record keeps its start
        {{150, 3, OLD}, true, {155, 3, NEW}},   // after the grown one
        {{200, 4, OLD}, false, {200, 4, OLD}},  // deleted: names no record any more
        {{250, 5, OLD}, true, {245, 4, NEW}},   // after the deletion: one row less
        {{300, 6, OLD}, true, {295, 5, NEW}},
        {{400, 7, OLD}, true, {393, 6, NEW}},
        {{400, 0, OLD}, true, {393, 0, NEW}},   // a row number not known stays so
        {{400, 7, NEW}, false, {400, 7, NEW}},  // already of the new file
        {{0, 0, TEXT_PENDING_TAG}, true, {900, 0, NEW}},
        {{1, 0, TEXT_PENDING_TAG}, true, {TEXT_GONE_OFFSET, 0, TEXT_PENDING_TAG}},
        {{2, 0, TEXT_PENDING_TAG}, false, {2, 0, TEXT_PENDING_TAG}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Before.Offset);
        TextRecordHandle handle = c.Before;
        EXPECT_EQ(moves.transform(&handle), c.Moved);
        EXPECT_EQ(handle.Offset, c.After.Offset);
        EXPECT_EQ(handle.Row, c.After.Row);
        EXPECT_EQ(handle.FileTag, c.After.FileTag);
    }
}

TEST(TextHandleMovesTest, AnAppendMovesOnlyTheInsertedRecords) {
    TextHandleMoves moves;
    moves.OldTag = moves.NewTag = OLD;
    moves.Inserted = {{700, 0, OLD}};
    TextRecordHandle kept{50, 1, OLD};
    EXPECT_FALSE(moves.transform(&kept));
    EXPECT_EQ(kept.Offset, 50u);
    TextRecordHandle inserted{0, 0, TEXT_PENDING_TAG};
    EXPECT_TRUE(moves.transform(&inserted));
    EXPECT_EQ(inserted.Offset, 700u);
    EXPECT_EQ(inserted.FileTag, OLD);
}
