/*
 * Tests a growing byte string, UtString, and the view type UtSubString that supplies its input.
 * Contents are read back through view() and str for comparison by length, or through c_str() where
 * the closing NUL matters. Much of the work is on arguments that point into the very string being
 * changed, where moving or reallocating the bytes could spoil the source.
 */
#include "utstring.h"

#include "takediagnostic.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies by length, so zero bytes inside the text survive the conversion.
std::string str(const UtSubString& text)
{
    return std::string(reinterpret_cast<const char*>(text.getStart()), text.getLength());
}

}  // namespace

TEST(UtString, BuildsTextAndStaysNulTerminated)
{
    UtString text;
    EXPECT_STREQ(reinterpret_cast<const char*>(text.c_str()), "");
    ASSERT_EQ(text.assign("SELECT "), UTSUCCESS);
    ASSERT_EQ(text.append("a, b"), UTSUCCESS);
    ASSERT_EQ(text.append(" FROM t"), UTSUCCESS);
    // Offset 11 is the end of "SELECT a, b", 7 + 4 bytes. The result has 11 + 4 + 7 = 22 bytes.
    ASSERT_EQ(text.insert(11, ",1,?"), UTSUCCESS);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.c_str()), "SELECT a, b,1,? FROM t");
    EXPECT_EQ(text.length(), 22u);

    const U8 withNul[] = {'x', 0, 'y'};
    ASSERT_EQ(text.assign(UtSubString(withNul, 3)), UTSUCCESS);
    EXPECT_EQ(text.length(), 3u);
    EXPECT_EQ(text.c_str()[3], '\0');

    text.clear();
    EXPECT_EQ(text.length(), 0u);
    EXPECT_EQ(text.c_str()[0], '\0');
}

TEST(UtString, TakesTextFromItself)
{
    UtString text;
    ASSERT_EQ(text.assign("abc"), UTSUCCESS);
    ASSERT_EQ(text.append(text.view()), UTSUCCESS);
    EXPECT_EQ(str(text.view()), "abcabc");
    // The source "abc" starts at offset 3, behind the insertion point, so it shifts when the gap
    // opens. The expected text is a, abc, bcabc.
    ASSERT_EQ(text.insert(1, UtSubString(text.c_str() + 3, 3)), UTSUCCESS);
    EXPECT_EQ(str(text.view()), "aabcbcabc");
    ASSERT_EQ(text.assign(UtSubString(text.c_str() + 2, 4)), UTSUCCESS);
    EXPECT_EQ(str(text.view()), "bcbc");

    ASSERT_EQ(text.reserve(1000), UTSUCCESS);
    EXPECT_EQ(str(text.view()), "bcbc");
    const U8* storage = text.c_str();
    // The text grows to 4 + 99 * 10 = 994 bytes, still within the 1000 reserved.
    for (int i = 0; i < 99; i++)
        ASSERT_EQ(text.append("0123456789"), UTSUCCESS);
    EXPECT_EQ(text.c_str(), storage) << "growing within the reserve must not reallocate";
    // The source "bcbc01" lies on both sides of offset 2, so opening the gap splits it: "bc" stays
    // and "bc01" moves. The six bytes bring the length to exactly 1000.
    ASSERT_EQ(text.insert(2, UtSubString(text.c_str(), 6)), UTSUCCESS);
    EXPECT_EQ(str(text.view()).substr(0, 14), "bcbcbc01bc0123");
}

TEST(UtString, InsertBeyondTheEndFails)
{
    UtString text;
    ASSERT_EQ(text.assign("ab"), UTSUCCESS);
    EXPECT_EQ(text.insert(3, "x"), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(), "Index out of range: insert at offset 3 of a string of 2 bytes");
    EXPECT_EQ(str(text.view()), "ab");
}

TEST(UtSubString, ComparesCopiesAndTrims)
{
    EXPECT_LT(UtSubString("ab").compare("abc"), 0);
    EXPECT_GT(UtSubString("b").compare("abc"), 0);
    EXPECT_EQ(UtSubString("Desc").compare("DESC") != 0, true);
    EXPECT_EQ(UtSubString("Desc").compareCi("DESC"), 0);
    EXPECT_LT(UtSubString("DES").compareCi("desc"), 0);
    EXPECT_GT(UtSubString("[").compareCi("a"), 0) << "only letters fold: '[' follows 'A'";
    EXPECT_EQ(UtSubString("\xC3\xA9").compareCi("\xC3\x89"), 0) << "letters beyond ASCII fold too";
    EXPECT_EQ(UtSubString(static_cast<const char*>(nullptr)).getLength(), 0u);

    EXPECT_EQ(str(UtSubString(" \t a b \r\n").trimmed()), "a b");
    EXPECT_TRUE(UtSubString("   ").trimmed().isEmpty());

    // Room for "abc" and its NUL; "abcd" fails for want of a fifth byte.
    U8 buffer[4];
    ASSERT_EQ(UtSubString("abc").copyTo(buffer, sizeof buffer), UTSUCCESS);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "abc");
    EXPECT_EQ(UtSubString("abcd").copyTo(buffer, sizeof buffer), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(), "Buffer too small: 5 bytes needed, 4 available");
}
