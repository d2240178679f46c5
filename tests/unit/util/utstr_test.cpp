/*
 * Checks the UTF-8 text functions declared in utstr.h against tables of expected results and
 * against a simple second LIKE matcher fed with random text. The tables are walked in loops that
 * trace the current text, so a failure names its case. Calls that must fail leave one entry in the
 * error list of UtErrorKeeper, which takeDiagnostic checks and clears. The tests that provoke
 * failures therefore start with clearAll, and take each diagnostic before the next failing call,
 * or the count of 1 would no longer hold.
 */
#include "uterror.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

const U8* u8(const char* text)
{
    return reinterpret_cast<const U8*>(text);
}

// Counts bytes up to the first NUL, so it suits only texts without an embedded zero byte. "é"
// counts as 2.
U32 len(const char* text)
{
    return static_cast<U32>(std::strlen(text));
}

// Reduces a comparison result to -1, 0 or 1, so the tables fix the order and not the magnitude: 32
// gives 1 - 0 = 1, and -5 gives 0 - 1 = -1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

// The one diagnostic of the last failure, then the list is cleared.
std::string takeDiagnostic(U16 expectedNumber)
{
    UtErrorList* list = UtErrorKeeper::getErrorList();
    // The expectations here are non-fatal because the ASSERT forms need a function returning void.
    // The test runs on after a wrong count, so the branch below must guard getLast() against an
    // empty list.
    EXPECT_EQ(list->getCount(), 1u);
    std::string text;
    if (list->getCount() > 0) {
        EXPECT_EQ(list->getLast()->getNumber(), expectedNumber);
        text = list->getLast()->getText();
    }
    // Clearing happens even after a mismatch, so one wrong diagnostic does not spoil the count of
    // the next check.
    UtErrorKeeper::clearAll();
    return text;
}

struct LikeCase {
    const char* text;
    const char* pattern;
    // When false, trailing blanks of text and pattern are dropped before matching, except a blank
    // the pattern escapes.
    bool blanksSignificant;
    bool matches;
};

const LikeCase LIKE_CASES[] = {
    {"abc", "abc", true, true},
    {"abc", "ab", true, false},
    {"abc", "a%", true, true},
    {"abc", "%c", true, true},
    {"abc", "%b%", true, true},
    {"abc", "a_c", true, true},
    {"abc", "a_", true, false},
    {"abc", "%%%", true, true},
    {"", "%", true, true},
    {"", "_", true, false},
    {"", "", true, true},
    {"mississippi", "%iss%ppi", true, true},
    {"mississippi", "m%ss%ss%", true, true},
    {"mississippi", "%ipp%s", true, false},
    {"ab", "%a%b%c", true, false},
    {"ABC", "abc", true, false},  // exact case
    // Escapes make "%", "_" and "\" literal.
    {"a%c", "a\\%c", true, true},
    {"abc", "a\\%c", true, false},
    {"a_c", "a\\_c", true, true},
    {"abc", "a\\_c", true, false},
    {"a\\c", "a\\\\c", true, true},
    {"a\\", "a\\", true, true},  // a lone escape at the end stands for itself
    // "_" is one whole character.
    {"ñu", "__", true, true},
    {"ñu", "___", true, false},
    {"日本語", "日_語", true, true},
    {"日本語", "_本%", true, true},
    {"日本語", "%語", true, true},
    // Trailing blanks, significant only when asked.
    {"abc   ", "abc", false, true},
    {"abc   ", "abc", true, false},
    {"abc", "abc  ", false, true},
    {"abc", "abc  ", true, false},
    {"abc  ", "ab_", false, true},
    {"abc ", "abc\\ ", false, false},  // an escaped blank is kept
    {"abc ", "abc\\ ", true, true},
    // Many "%" over a long text that finally fails: no exponential backtracking.
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%ab", true, false},
};

TEST(UtStr, LikeMatchesPatterns)
{
    for (const LikeCase& c : LIKE_CASES) {
        SCOPED_TRACE(testing::Message() << "[" << c.text << "] LIKE [" << c.pattern << "]");
        EXPECT_EQ(strLike(u8(c.text), len(c.text), u8(c.pattern), len(c.pattern), c.blanksSignificant),
                  c.matches);
    }
}

// The mapping works in place, so both expected texts must have exactly as many bytes as the source
// text.
struct CaseMappingCase {
    const char* text;
    const char* upper;
    const char* lower;
};

// Bytes may change while their number stays: ÿ is C3 BF and becomes Ÿ, C5 B8. When adding
// malformed bytes, remember that a hex escape swallows following hex digits; "\x80z" works because
// z is not one, "\x80b" would not.
const CaseMappingCase CASE_MAPPING_CASES[] = {
    {"abcXYZ09_ ", "ABCXYZ09_ ", "abcxyz09_ "},
    {"àÉîÕüÿŸ", "ÀÉÎÕÜŸŸ", "àéîõüÿÿ"},
    {"ß µ × ÷", "ß µ × ÷", "ß µ × ÷"},  // no same-length counterpart, or no letter
    {"āČďĘğĹľŉŋŸžſ", "ĀČĎĘĞĹĽŉŊŸŽſ", "āčďęğĺľŉŋÿžſ"},
    {"ıİ", "ıİ", "ıİ"},  // their counterparts are one byte long
    {"Αβγως Άέ", "ΑΒΓΩΣ ΆΈ", "αβγως άέ"},
    {"Привет Ёж", "ПРИВЕТ ЁЖ", "привет ёж"},
    {"x€y日", "X€Y日", "x€y日"},
    {"a\x80z\xC3", "A\x80Z\xC3", "a\x80z\xC3"},  // malformed bytes are left alone
};

TEST(UtStr, CaseMappingKeepsByteLengths)
{
    for (const CaseMappingCase& c : CASE_MAPPING_CASES) {
        SCOPED_TRACE(c.text);
        // Each mapping gets its own copy, since the first would otherwise change the input of the
        // second.
        std::string upper = c.text, lower = c.text;
        // This call finds the end by the NUL, the next one by an explicit length, so both ways of
        // calling are covered.
        strUpper(reinterpret_cast<U8*>(upper.data()));
        strLower(reinterpret_cast<U8*>(lower.data()), len(c.text));
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(lower, c.lower);
    }
    // A length stops the mapping, even inside a two-byte letter.
    std::string partial = "abé";
    // Three bytes cover a, b and the lead byte C3 of é. É differs from é in its second byte, which
    // lies outside the length, so the letter must stay as it is.
    strUpper(reinterpret_cast<U8*>(partial.data()), 3);
    EXPECT_EQ(partial, "ABé");
}

// The three numbers are the expected signs for a against b; the test derives the swapped
// comparison and the equality results from them.
struct CompareCase {
    const char* a;
    const char* b;
    int exact;
    int caseless;
    int intl;
};

// The columns differ where bytes and letters disagree. For "élan" and "emu", C3 is above 'e',
// giving 1 by bytes, but the international order takes é as e and then finds l before m, giving
// -1. For "élan" and "ELAN" the letters are equal there, so the bytes decide again and give 1.
const CompareCase COMPARE_CASES[] = {
    {"abc", "abc", 0, 0, 0},
    {"abc", "ABC", 1, 0, 1},   // intl: equal letters, the exact text breaks the tie
    {"abc", "abd", -1, -1, -1},
    {"ab", "abc", -1, -1, -1},
    {"", "a", -1, -1, -1},
    {"élan", "ELAN", 1, 1, 1},
    {"élan", "emu", 1, 1, -1},  // intl sorts é with e
    {"Zebra", "ábc", -1, -1, 1},
    {"Ångström", "angstromz", 1, 1, -1},
    {"Łódź", "lodz", 1, 1, 1},
    {"ΣΟΦΟΣ", "σοφος", -1, 0, -1},  // final sigma is a small sigma
    {"Ёж", "ёЖ", -1, 0, -1},
    {"\xC3", "\xC3\x80", -1, 1, 1},  // a malformed byte differs from the letter
    {"\xE0\x81\x81", "a", 1, 1, 1},  // an overlong "A" is no letter
    {"\xF4\x90\x82\x80", "\x80", 1, 1, 1},  // nor is a code point beyond U+10FFFF
};

TEST(UtStr, ComparisonsAreConsistentOrders)
{
    for (const CompareCase& c : COMPARE_CASES) {
        SCOPED_TRACE(testing::Message() << "[" << c.a << "] vs [" << c.b << "]");
        const U8* a = u8(c.a);
        const U8* b = u8(c.b);
        EXPECT_EQ(sign(strCompare(a, b)), c.exact);
        EXPECT_EQ(sign(strCompare(a, len(c.a), b, len(c.b))), c.exact);
        EXPECT_EQ(sign(strCompareCi(a, b)), c.caseless);
        EXPECT_EQ(sign(strCompareIntl(a, len(c.a), b, len(c.b))), c.intl);
        // Swapping the arguments must negate the sign; sorting relies on this, and a tie-break
        // applied to one side only would violate it.
        EXPECT_EQ(sign(strCompareCi(b, a)), -c.caseless);
        EXPECT_EQ(sign(strCompareIntl(b, len(c.b), a, len(c.a))), -c.intl);
        EXPECT_EQ(strEqual(a, b), c.exact == 0);
        EXPECT_EQ(strEqualCi(a, b), c.caseless == 0);
    }
    // Lengths bound the comparison; the bytes behind them do not count.
    EXPECT_EQ(strCompare(u8("abX"), 2, u8("abY"), 2), 0);
    // By letters, "ab" is the beginning of "ABY", so the shorter text comes first. The exact
    // tie-break would give 1, as 'a' is above 'A', and must not be reached. The raw result is
    // compared here, not its sign.
    EXPECT_EQ(strCompareIntl(u8("abX"), 2, u8("ABY"), 3), -1);
    // An empty text may come without storage (an empty UtSubString); the
    // sanitizer build checks that no null pointer reaches the C library.
    EXPECT_EQ(sign(strCompare(nullptr, 0, u8("a"), 1)), -1);
    EXPECT_EQ(strCompare(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(strFind(u8("abc"), 3, nullptr, 0), u8("abc"));
}

TEST(UtStr, SteppingCountsWholeCharacters)
{
    // The characters start at byte offsets 0, 1, 3 and 6 with lengths 1, 2, 3 and 4, and the NUL
    // is at 10. The offsets below follow from this layout.
    const U8* text = u8("aé日😀");
    EXPECT_EQ(utCharLength(text, 10), 1u);
    EXPECT_EQ(utCharLength(text + 1, 10), 2u);
    EXPECT_EQ(utCharLength(text + 3, 10), 3u);
    EXPECT_EQ(utCharLength(text + 6, 10), 4u);
    EXPECT_EQ(utCharLength(text + 1, 1), 1u);  // never beyond what is available
    EXPECT_EQ(utCharCount(text, 10), 4u);
    EXPECT_EQ(utCharCount(text, 5), 4u);  // a, é and the two bytes of the cut 日, one each
    // The result is in bytes, the last argument in characters: two characters take 1 + 2 = 3
    // bytes. Nine are more than the four there are, so the skip ends at the given length.
    EXPECT_EQ(utCharSkip(text, 10, 2), 3u);
    EXPECT_EQ(utCharSkip(text, 10, 9), 10u);
    EXPECT_EQ(utCharNext(text + 3), text + 6);
    EXPECT_EQ(utCharNext(text + 10), text + 10);  // stays at the NUL

    // Malformed text: every byte that starts no whole sequence is one character.
    EXPECT_EQ(utCharCount(u8("\x80\x80\xE6\x97"), 4), 4u);
    // E6 announces three bytes, but the NUL comes after two. Trusting the lead byte would step
    // past the end of the text, so the step must be one byte.
    const U8* cut = u8("\xE6\x97");
    EXPECT_EQ(utCharNext(cut), cut + 1);
    EXPECT_EQ(utCharNext(u8("\xC3")) - u8("\xC3"), 1);
    // Overlong forms, surrogates and code points beyond U+10FFFF are no
    // characters either, whatever their continuation bytes.
    for (const char* bad : {"\xE0\x81\x81", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
                            "\xF4\x90\x80\x80"})
        EXPECT_EQ(utCharLength(u8(bad), len(bad)), 1u) << bad;
    // These are the valid neighbours of the rejected forms: U+0800, U+D7FF, U+10000 and U+10FFFF.
    // Together with the list above they pin down both sides of each limit.
    for (const char* good :
         {"\xE0\xA0\x80", "\xED\x9F\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"})
        EXPECT_EQ(utCharLength(u8(good), len(good)), len(good)) << good;

    EXPECT_FALSE(utIsLeadByte('a'));
    EXPECT_TRUE(utIsLeadByte(0xC3));
    EXPECT_TRUE(utIsLeadByte(0xF0));
    EXPECT_FALSE(utIsLeadByte(0x80));
    // C0 could only begin an overlong form and FF does not occur in UTF-8, so neither counts as a
    // lead byte although both have the high bit set.
    EXPECT_FALSE(utIsLeadByte(0xC0));
    EXPECT_FALSE(utIsLeadByte(0xFF));
    EXPECT_TRUE(utIsWhiteSpace('\t'));
    EXPECT_TRUE(utIsWhiteSpace(' '));
    EXPECT_FALSE(utIsWhiteSpace('x'));
    EXPECT_FALSE(utIsWhiteSpace(0));
}

TEST(UtStr, FindStartsAtCharacterBoundaries)
{
    const char* text = "hello wörld 日本語";
    // Turns the returned pointer into a byte offset, with -1 for a null result, so that
    // expectations read as plain numbers.
    auto find = [&](const char* part) {
        const U8* found = strFind(u8(text), len(text), u8(part), len(part));
        return found ? found - u8(text) : -1;
    };
    EXPECT_EQ(find("o w"), 4);
    // Offsets count bytes: ö fills 7 and 8, which puts "rld" at 9 and, after the blank at 12 and
    // the three bytes of 日, 本 at 16.
    EXPECT_EQ(find("rld"), 9);
    EXPECT_EQ(find("本"), 16);
    EXPECT_EQ(find(""), 0);
    EXPECT_EQ(find("xyz"), -1);
    // The byte B6 does occur at offset 8, so a plain byte search would succeed here; the match is
    // refused because it begins inside a character.
    EXPECT_EQ(find("\xB6"), -1);  // second byte of ö
    EXPECT_EQ(find("hello wörld 日本語!"), -1);
}

TEST(UtStr, QuotesAndBlanks)
{
    // Quotes go only if the opening one is closed by the very last byte, and a doubled closing
    // quote inside becomes a single one. In "'''" the last two quotes form such a pair, which
    // leaves nothing to close the text, so it stays unchanged. "\"e\".\"Name\"" stays too, because
    // its first quote closes before the dot.
    const struct {
        const char* text;
        const char* unquoted;
    } quoteCases[] = {
        {"'it''s'", "it's"},    {"\"a\"\"b\"", "a\"b"}, {"`x y`", "x y"},
        {"[a]]b]", "a]b"},      {"''", ""},             {"abc", "abc"},
        {"\"e\".\"Name\"", "\"e\".\"Name\""},           {"'abc", "'abc"},
        {"'", "'"},             {"'''", "'''"},
    };
    for (const auto& c : quoteCases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        // The returned length and the NUL are checked separately: the std::string keeps its old
        // size, so EXPECT_STREQ depends on the NUL written behind the shortened text.
        EXPECT_EQ(strRemoveQuotes(reinterpret_cast<U8*>(text.data())), len(c.unquoted));
        EXPECT_STREQ(text.c_str(), c.unquoted);
    }
    EXPECT_EQ(strRightTrim(u8("ab  "), 4), 2u);
    EXPECT_EQ(strRightTrim(u8("a b"), 3), 3u);
    EXPECT_EQ(strRightTrim(u8("   "), 3), 0u);
    // The four bytes are é, a blank and a tab. The tab stops the trimming at once, so the blank
    // before it stays as well.
    EXPECT_EQ(strRightTrim(u8("é \t"), 4), 4u);  // only blanks are trimmed

    UtErrorKeeper::clearAll();
    // No zero byte is present beforehand, so the NUL found after copying "abc" must come from
    // strCopy. The text and its NUL fill the four bytes exactly.
    U8 buffer[4] = {'z', 'z', 'z', 'z'};
    EXPECT_EQ(strCopy(buffer, u8("abc"), 4), UTSUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "abc");
    // "abcd" needs five bytes. The failure must leave the earlier "abc" in place, which the last
    // check of this test confirms.
    EXPECT_EQ(strCopy(buffer, u8("abcd"), 4), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(UTMSG_BUFFER_TOO_SMALL), "Buffer too small: abcd");
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "abc");
}

TEST(UtStr, ConvertsNumbersAndTellsWhyNot)
{
    enum Target { TO_U16, TO_U32, TO_S32 };
    // The rows sit on both sides of each type's limits. The last one combines too many digits with
    // a trailing x and must be reported as a bad number, so an overflow cannot be reported before
    // the rest of the text has been looked at.
    const struct {
        const char* text;
        Target target;
        U16 failure;  // 0: converts to value
        S64 value;
    } cases[] = {
        {"0", TO_U16, 0, 0},
        {"+7", TO_U16, 0, 7},
        {"65535", TO_U16, 0, 65535},
        {"65536", TO_U16, UTMSG_NUMBER_OUT_OF_RANGE, 0},
        {"-1", TO_U16, UTMSG_NUMBER_OUT_OF_RANGE, 0},
        {"4294967295", TO_U32, 0, 4294967295},
        {"4294967296", TO_U32, UTMSG_NUMBER_OUT_OF_RANGE, 0},
        {"-2147483648", TO_S32, 0, -2147483648LL},
        {"2147483648", TO_S32, UTMSG_NUMBER_OUT_OF_RANGE, 0},
        {"99999999999999999999999", TO_S32, UTMSG_NUMBER_OUT_OF_RANGE, 0},
        {"12a", TO_U16, UTMSG_BAD_NUMBER, 0},
        {"", TO_U16, UTMSG_BAD_NUMBER, 0},
        {"-", TO_S32, UTMSG_BAD_NUMBER, 0},
        {" 7", TO_U32, UTMSG_BAD_NUMBER, 0},
        {"7 ", TO_U32, UTMSG_BAD_NUMBER, 0},
        {"999999999999999999999x", TO_U32, UTMSG_BAD_NUMBER, 0},
    };
    UtErrorKeeper::clearAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        U16 u16 = 0;
        U32 u32 = 0;
        S32 s32 = 0;
        // The type of the output pointer selects the overload of convert and with it the accepted
        // range. The two variables not chosen keep their 0.
        UtStatus status = c.target == TO_U16   ? convert(u8(c.text), &u16)
                          : c.target == TO_U32 ? convert(u8(c.text), &u32)
                                               : convert(u8(c.text), &s32);
        if (c.failure) {
            EXPECT_EQ(status, UTFAILURE);
            // The expected message is built from the resource text, so "12a" gives "Invalid
            // number: 12a". An empty input has nothing to quote and gets the bare message without
            // a colon.
            std::string expected = UtResourceString::lookup(c.failure);
            if (*c.text)
                expected = expected + ": " + c.text;
            EXPECT_EQ(takeDiagnostic(c.failure), expected);
        } else {
            EXPECT_EQ(status, UTSUCCESS);
            // Just one of the three was written, so the sum is its value. Widening to S64 first
            // keeps both 4294967295 and -2147483648 intact.
            EXPECT_EQ(S64(u16) + S64(u32) + S64(s32), c.value);
        }
    }

    // The longest result is a sign, 19 digits and the NUL, which makes 21 bytes.
    U8 text[21];
    EXPECT_EQ(convert(-42, text, 4), UTSUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "-42");
    // The smallest S64 cannot be written as one literal, because its digits without the sign
    // exceed the type. It is also the value whose negation overflows.
    EXPECT_EQ(convert(-9223372036854775807LL - 1, text, 21), UTSUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "-9223372036854775808");
    // Four digits and the NUL need five bytes, whereas "-42" above filled its four exactly.
    EXPECT_EQ(convert(1234, text, 4), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(UTMSG_BUFFER_TOO_SMALL), "Buffer too small: 1234");
}

TEST(UtStr, HexRoundTripAndBadDigits)
{
    std::vector<U8> bytes(256);
    for (U32 i = 0; i < 256; i++)
        bytes[i] = static_cast<U8>(i);
    // Two digits for each of 256 bytes and one NUL make 513.
    std::vector<U8> text(513);
    ASSERT_EQ(hexify(bytes.data(), 256, text.data(), 513), UTSUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data()), 8), "00010203");
    // Offset 500 leaves 12 digits, the last six bytes FA to FF. The string is read up to its NUL,
    // so this checks the termination at index 512 too.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data()) + 500), "FAFBFCFDFEFF");
    std::vector<U8> back(256);
    ASSERT_EQ(dehexify(text.data(), 512, back.data(), 256), UTSUCCESS);
    EXPECT_EQ(back, bytes);

    U8 two[2];
    ASSERT_EQ(dehexify(u8("0aFf"), 4, two, 2), UTSUCCESS);
    EXPECT_EQ(two[0], 0x0A);
    EXPECT_EQ(two[1], 0xFF);

    UtErrorKeeper::clearAll();
    // The excerpt starts at the offending digit, here at offset 2, so "12G4" is reported as "G4".
    // An odd number of digits, as in "123" below, is reported with the whole text.
    EXPECT_EQ(dehexify(u8("12G4"), 4, two, 2), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(UTMSG_BAD_HEX_DIGIT), "Invalid hexadecimal digit: G4");
    EXPECT_EQ(dehexify(u8("1x"), 2, two, 2), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(UTMSG_BAD_HEX_DIGIT), "Invalid hexadecimal digit: x");
    EXPECT_EQ(dehexify(u8("123"), 3, two, 2), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(UTMSG_BAD_HEX_DIGIT), "Invalid hexadecimal digit: 123");
    // Six digits make three bytes, one more than the output holds.
    EXPECT_EQ(dehexify(u8("123456"), 6, two, 2), UTFAILURE);
    takeDiagnostic(UTMSG_BUFFER_TOO_SMALL);
    EXPECT_EQ(hexify(two, 2, text.data(), 4), UTFAILURE);  // no room for the NUL
    takeDiagnostic(UTMSG_BUFFER_TOO_SMALL);
}

TEST(UtStr, DiagnosticExcerptEndsAtACharacterBoundary)
{
    UtErrorKeeper::clearAll();
    // The é occupies bytes 39 and 40, so an excerpt of 40 bytes would cut it in half. It is left
    // out whole, and the dots mark the shortening; the two-byte excerpt below shows its full text
    // and gets no dots.
    std::string text = std::string(39, 'a') + "éz";
    EXPECT_EQ(utFailWithText(UTMSG_BAD_NUMBER, u8(text.c_str()), len(text.c_str())), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(UTMSG_BAD_NUMBER), "Invalid number: " + std::string(39, 'a') + "...");
    EXPECT_EQ(utFailWithText(UTMSG_BAD_NUMBER, u8("abc"), 2), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(UTMSG_BAD_NUMBER), "Invalid number: ab");
}


// A plain LIKE: the pattern as a list of elements, matched by trying every
// split, memoized. Characters are what utCharLength steps over.
struct LikeElement {
    enum Kind { ANY, ONE, LITERAL } kind;
    // The bytes of one character; empty for the two wildcards.
    std::string literal;
    // Keeps an escaped blank from being dropped with the trailing blanks.
    bool escaped;
};

// The text comes by value because its trailing blanks are removed in place.
bool referenceLike(std::string text, const std::string& pattern, bool blanksSignificant)
{
    const U8* p = u8(pattern.c_str());
    U32 n = U32(pattern.size());
    std::vector<LikeElement> elements;
    for (U32 i = 0; i < n;) {
        if (p[i] == '%' || p[i] == '_') {
            elements.push_back({p[i] == '%' ? LikeElement::ANY : LikeElement::ONE, "", false});
            i++;
            continue;
        }
        // A backslash as the last byte has nothing to escape and becomes a literal itself. Before
        // another character it vanishes, and that character is taken literally, wildcard or not.
        bool escaped = p[i] == '\\' && i + 1 < n;
        U32 at = escaped ? i + 1 : i;
        U32 step = utCharLength(p + at, n - at);
        elements.push_back({LikeElement::LITERAL, pattern.substr(at, step), escaped});
        i = at + step;
    }
    // Trimming the pattern waits until it is split, because the bytes alone do not tell an escaped
    // blank from a plain one. Of a, escaped blank, plain blank, only the last element goes.
    if (!blanksSignificant) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        while (!elements.empty() && elements.back().kind == LikeElement::LITERAL &&
               elements.back().literal == " " && !elements.back().escaped)
            elements.pop_back();
    }
    std::vector<std::string> chars;
    for (U32 i = 0; i < text.size();) {
        U32 step = utCharLength(u8(text.c_str()) + i, U32(text.size()) - i);
        chars.push_back(text.substr(i, step));
        i += step;
    }
    // matches[e][c]: elements from e on match the characters from c on.
    size_t ne = elements.size(), nc = chars.size();
    std::vector<std::vector<bool>> matches(ne + 1, std::vector<bool>(nc + 1, false));
    // No elements match no characters. The rest of this row stays false, since characters left
    // over at the end of the pattern mean no match.
    matches[ne][nc] = true;
    // Rows and columns run backwards because a cell needs the row after it and, for ANY, the next
    // column of its own row. For "%b" and "ab", the row of b is true at c = 1 only; the row of %
    // is then true at 1, where it takes nothing, and at 0, where it takes the a.
    for (size_t e = ne; e-- > 0;)
        for (size_t c = nc + 1; c-- > 0;) {
            const LikeElement& element = elements[e];
            if (element.kind == LikeElement::ANY)
                matches[e][c] = matches[e + 1][c] || (c < nc && matches[e][c + 1]);
            else
                matches[e][c] = c < nc && matches[e + 1][c + 1] &&
                                (element.kind == LikeElement::ONE || element.literal == chars[c]);
        }
    return matches[0][0];
}

TEST(UtStr, LikeAgreesWithAPlainMatcherOnRandomText)
{
    // The two halves of é also appear alone, so random joins yield malformed bytes as well as
    // complete letters. The pattern list repeats the wildcards and the backslash to draw them more
    // often.
    const char* const textPieces[] = {"a", "b", " ", "é", "日", "\xC3", "\xA9", "\\", "%", "_"};
    const char* const patternPieces[] = {"a", "b", " ", "é", "日", "\xC3", "\xA9",
                                         "\\", "%", "_", "%", "_", "\\"};
    // The fixed seed repeats the same rounds in each run. An extra draw anywhere in the loop
    // changes the cases after it.
    std::mt19937 random(90210);
    for (int round = 0; round < 20000; round++) {
        std::string text, pattern;
        for (U32 k = random() % 8; k > 0; k--)
            text += textPieces[random() % std::size(textPieces)];
        for (U32 k = random() % 7; k > 0; k--)
            pattern += patternPieces[random() % std::size(patternPieces)];
        bool blanksSignificant = random() % 2;
        // Exactly sized copies, so that ASan sees any read beyond the lengths.
        std::vector<U8> t(text.begin(), text.end()), p(pattern.begin(), pattern.end());
        // The fatal form stops at the first disagreement, and the message holds what is needed to
        // turn it into a row of LIKE_CASES. An empty vector may hand over a null pointer with
        // length 0.
        ASSERT_EQ(strLike(t.data(), U32(t.size()), p.data(), U32(p.size()), blanksSignificant),
                  referenceLike(text, pattern, blanksSignificant))
            << "[" << text << "] LIKE [" << pattern << "] blanks significant " << blanksSignificant;
    }
}

}  // namespace
