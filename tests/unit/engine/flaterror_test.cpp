// The engine's error helpers: each pushes one diagnostic of the right kind,
// state and text, or extends the one it names.
#include "flaterror.h"

#include "basediag.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The diagnostics sit in a list reached through static calls and outlive a test, so it is cleared
// on both sides.
class FlatErrorTest : public ::testing::Test {
protected:
    void SetUp() override { UtErrorKeeper::clearAll(); }
    void TearDown() override { UtErrorKeeper::clearAll(); }
    UtErrorList* list() const { return UtErrorKeeper::getErrorList(); }
    std::string text(U32 i) const { return list()->at(i)->getText(); }
};

TEST_F(FlatErrorTest, EachHelperPushesOneDiagnosticOfItsKind) {
    ASSERT_EQ(addError(3800), UTSUCCESS);
    ASSERT_EQ(addError(3803, "own text"), UTSUCCESS);
    ASSERT_EQ(addWarning(3804), UTSUCCESS);
    ASSERT_EQ(addFlatSyntaxError(3803, "FROM"), UTSUCCESS);
    ASSERT_EQ(list()->getCount(), 4u);

    EXPECT_EQ(list()->at(0)->getNumber(), 3800);
    EXPECT_EQ(text(0), UtResourceString::lookup(3800));
    EXPECT_FALSE(list()->at(0)->isWarning());
    // The low 16 bits of the detail are what baseSqlState takes; the mask drops whatever is above
    // them.
    EXPECT_STREQ(baseSqlState(list()->at(0)->getDetail1() & 0xFFFF), "HY000");

    EXPECT_EQ(text(1), "own text");
    EXPECT_TRUE(list()->at(2)->isWarning());

    EXPECT_EQ(list()->at(3)->getNumber(), 3803);
    EXPECT_STREQ(baseSqlState(list()->at(3)->getDetail1() & 0xFFFF), "42000");
    // The syntax helper joins the message text, a colon with a blank, and the word it was given.
    EXPECT_EQ(text(3), std::string(UtResourceString::lookup(3803)) + ": FROM");
}

TEST_F(FlatErrorTest, AppendingExtendsTheNamedDiagnosticOnly) {
    addError(3803, "first");
    addError(3803, "second");
    // Reaches the second diagnostic, while position 0 in the next call reaches the first.
    // Different message numbers show that neither text lands on the other.
    ASSERT_EQ(appendTextToLastError(3804), UTSUCCESS);
    ASSERT_EQ(appendTextToErrorAtPos(3800, 0), UTSUCCESS);
    EXPECT_EQ(text(0), std::string("first") + UtResourceString::lookup(3800));
    EXPECT_EQ(text(1), std::string("second") + UtResourceString::lookup(3804));
    // Nothing to extend: nothing happens, nothing is pushed.
    EXPECT_EQ(appendTextToErrorAtPos(3800, 7), UTSUCCESS);
    UtErrorKeeper::clearAll();
    EXPECT_EQ(appendTextToLastError(3800), UTSUCCESS);
    EXPECT_EQ(list()->getCount(), 0u);
}

TEST_F(FlatErrorTest, WinGetStringCopiesAtMostWhatTheBufferHolds) {
    const char* whole = UtResourceString::lookup(3836);
    char buffer[256];
    // The returned length leaves out the terminating zero, as strlen does.
    EXPECT_EQ(winGetString(buffer, sizeof buffer, 3836), std::strlen(whole));
    EXPECT_STREQ(buffer, whole);

    char guarded[12];
    std::memset(guarded, 'x', sizeof guarded);
    // Of the eight bytes allowed, seven hold characters and the last the zero. The array is larger
    // than the size passed, so the untouched 'x' at index 8 shows that nothing was written beyond
    // it.
    EXPECT_EQ(winGetString(guarded, 8, 3836), 7);
    EXPECT_EQ(std::string(guarded), std::string(whole, 7));
    EXPECT_EQ(guarded[8], 'x');
    // With size 0 there is no room even for the terminating zero, and the call reports 0.
    EXPECT_EQ(winGetString(guarded, 0, 3836), 0);
}

}  // namespace
