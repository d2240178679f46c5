// The evaluator: its stack, and every opcode over streams compiled from
// text, with column values, parameters and subqueries from a stand-in.
#include "flatopst.h"

#include "uterror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

U16 lastErrorNumber() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    return list->getCount() == 0 ? 0 : list->getLast()->getNumber();
}

TEST(FlatOpStreamStackTest, GrowsInWholeBlocksKeepingItsBytesAndRefusesAtTheLimit) {
    UtErrorKeeper::clearAll();
    FlatOpStreamGlobalInfo info;
    ASSERT_EQ(info.createStack(), UTSUCCESS);
    EXPECT_EQ(info.getEvaluatorStackLen(), 512u);
    std::vector<U8> bytes(500);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = U8(i);
    ASSERT_EQ(info.pushOperand(bytes.data(), U32(bytes.size())), UTSUCCESS);
    U32 offset = 0;
    ASSERT_EQ(info.pushOperand(20, &offset), UTSUCCESS);
    EXPECT_EQ(offset, 500u);
    EXPECT_EQ(info.getEvaluatorStackLen(), 1024u);
    EXPECT_EQ(std::memcmp(info.getEvaluatorStackOffsetPtr(0), bytes.data(), bytes.size()), 0);
    // Bytes already on the stack survive being copied while it moves.
    ASSERT_EQ(info.pushOperand(info.getEvaluatorStackOffsetPtr(0), 600), UTSUCCESS);
    EXPECT_EQ(std::memcmp(info.getEvaluatorStackOffsetPtr(520), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(info.getEvaluatorStackOffset(), 1120u);

    info.setEvaluatorStackPtr(0);
    ASSERT_EQ(info.pushOperand(65024), UTSUCCESS);
    EXPECT_EQ(info.getEvaluatorStackLen(), 65024u);
    EXPECT_EQ(info.pushOperand(1), UTFAILURE);
    EXPECT_EQ(lastErrorNumber(), 3946);
    EXPECT_EQ(info.getEvaluatorStackOffset(), 65024u);
    UtErrorKeeper::clearAll();
}

TEST(FlatOpStreamStackTest, SettingsHaveTheirDefaultsWithoutAConnection) {
    FlatOpStreamGlobalInfo info;
    EXPECT_EQ(info.getMaxBlobCompareSize(), 512u);
    EXPECT_EQ(info.getMaxBlobSortSize(), 512u);
    EXPECT_EQ(info.getCenturyBoundary(), 20u);
}

}  // namespace
