/*
 * Checks how text passes between UTF-8 strings and a caller's narrow or UTF-16 buffer, and how the
 * conversions beneath treat broken input. The write and read tests compare the text, the reported
 * length or the SQLSTATE, while the conversion tests compare exact code units. Diagnostics stay in
 * a list after the call that pushed them, so takeState empties it once read and the next case
 * starts with none. Guard characters in the output buffers show any writing beyond the stated
 * capacity.
 */
#include "basediag.h"
#include "basetext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The SQLSTATE of the one diagnostic a call pushed, or "" when it pushed none.
std::string takeState() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    std::string state = list->getCount() ? baseSqlState(list->at(0)->getDetail1()) : "";
    list->clear();
    return state;
}

struct NarrowCase {
    const char* Text;
    SQLLEN Capacity;
    const char* Written;  // nullptr: the buffer stays untouched
    const char* State;
};

TEST(BaseWriteText, NarrowTextIsTerminatedCutAtCharactersAndNeverOverruns) {
    // Capacity counts bytes and includes the terminator: five bytes hold four letters of hello and
    // a NUL, so the text is cut with 01004. In the euro row five bytes leave four for text; the
    // first sign takes three and the second does not fit in the one left. Capacity 0 has no place
    // even for the NUL, yet the call still succeeds with the warning.
    const NarrowCase cases[] = {
        {"hello", 10, "hello", ""},
        {"hello", 6, "hello", ""},
        {"hello", 5, "hell", "01004"},
        {"hello", 1, "", "01004"},
        {"hello", 0, nullptr, "01004"},
        {"", 1, "", ""},
        {"caf\xc3\xa9", 5, "caf", "01004"},          // é does not fit in one byte
        {"caf\xc3\xa9", 6, "caf\xc3\xa9", ""},
        {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac", "01004"},  // two euro signs
    };
    for (const NarrowCase& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        // Starts at a value no length can have, so a length left unset fails the comparison. The
        // length wanted is that of the whole text, even when it is cut.
        SQLLEN full = -1;
        BaseTextOut out{buffer, c.Capacity, false, BASE_UNIT_BYTES};
        ASSERT_EQ(UTSUCCESS, baseWriteText(out, c.Text, std::strlen(c.Text), &full)) << c.Text;
        EXPECT_EQ(SQLLEN(std::strlen(c.Text)), full) << c.Text;
        EXPECT_EQ(c.State, takeState()) << c.Text << " in " << c.Capacity;
        if (c.Written) {
            EXPECT_STREQ(c.Written, buffer) << c.Text << " in " << c.Capacity;
        }
        // For capacity 0 this covers the whole buffer and so proves it untouched.
        for (SQLLEN i = std::max<SQLLEN>(c.Capacity, 0); i < SQLLEN(sizeof buffer); ++i)
            ASSERT_EQ('#', buffer[i]) << "overrun writing " << c.Text << " in " << c.Capacity;
    }
}

TEST(BaseWriteText, NullBufferGivesTheLengthWithoutWarning) {
    SQLLEN full = 0;
    // Three characters make six bytes of UTF-16. A null buffer only asks for the length, so its
    // zero capacity brings no 01004, unlike a real buffer of capacity 0.
    BaseTextOut out{nullptr, 0, true, BASE_UNIT_BYTES};
    ASSERT_EQ(UTSUCCESS, baseWriteText(out, std::string("abc"), &full));
    EXPECT_EQ(6, full);
    EXPECT_EQ("", takeState());
}

TEST(BaseWriteText, NegativeCapacityFailsWithHY090) {
    char buffer[4] = "xyz";
    BaseTextOut out{buffer, -1, false, BASE_UNIT_BYTES};
    EXPECT_EQ(UTFAILURE, baseWriteText(out, std::string("a"), nullptr));
    EXPECT_EQ("HY090", takeState());
    EXPECT_STREQ("xyz", buffer);
}

TEST(BaseWriteText, WideTextCountsInTheFunctionsUnitAndKeepsSurrogatePairsWhole) {
    const std::string text = "a\xf0\x9f\x98\x80"  "b";  // a, U+1F600 (a surrogate pair), b
    // Full is in the same unit as Capacity: the text has four UTF-16 units, so 4 characters or 8
    // bytes.
    struct Case {
        BaseLengthUnit Unit;
        SQLLEN Capacity;
        SQLLEN Full;
        std::u16string Written;
        const char* State;
    } cases[] = {
        {BASE_UNIT_CHARS, 5, 4, u"a\U0001F600b", ""},
        {BASE_UNIT_CHARS, 4, 4, u"a\U0001F600", "01004"},
        {BASE_UNIT_CHARS, 3, 4, u"a", "01004"},  // the pair does not fit: cut before it
        {BASE_UNIT_BYTES, 10, 8, u"a\U0001F600b", ""},
        {BASE_UNIT_BYTES, 7, 8, u"a", "01004"},  // 3 units of room: a and half a pair
        {BASE_UNIT_BYTES, 1, 8, u"", "01004"},   // no room for even the terminator
    };
    for (const Case& c : cases) {
        SQLWCHAR buffer[8];
        for (SQLWCHAR& unit : buffer)
            unit = '#';
        SQLLEN full = 0;
        BaseTextOut out{buffer, c.Capacity, true, c.Unit};
        ASSERT_EQ(UTSUCCESS, baseWriteText(out, text, &full));
        EXPECT_EQ(c.Full, full);
        EXPECT_EQ(c.State, takeState()) << c.Capacity;
        // An odd byte holds no unit: 7 bytes give room for 3 and 1 byte for none. Without room no
        // terminator is written, so the buffer must not then be read as a string.
        size_t room = c.Unit == BASE_UNIT_BYTES ? size_t(c.Capacity) / 2 : size_t(c.Capacity);
        if (room > 0) {
            EXPECT_EQ(c.Written, std::u16string(reinterpret_cast<char16_t*>(buffer))) << c.Capacity;
        }
        for (size_t i = room; i < 8; ++i)
            ASSERT_EQ('#', buffer[i]) << "overrun at capacity " << c.Capacity;
    }
}

TEST(BaseReadText, ReadsBothFormsAndRefusesBadLengths) {
    std::string out;
    ASSERT_EQ(UTSUCCESS, baseReadText({"select 1", SQL_NTS, false}, &out));
    EXPECT_EQ("select 1", out);
    ASSERT_EQ(UTSUCCESS, baseReadText({"select 1", 6, false}, &out));
    EXPECT_EQ("select", out);
    const char16_t wide[] = u"x\U0001F600\u00e9";
    ASSERT_EQ(UTSUCCESS, baseReadText({wide, SQL_NTS, true}, &out));
    EXPECT_EQ("x\xf0\x9f\x98\x80\xc3\xa9", out);
    // A null pointer reads as empty text despite the length given, and replaces what out held
    // before.
    ASSERT_EQ(UTSUCCESS, baseReadText({nullptr, 5, false}, &out));
    EXPECT_EQ("", out);
    EXPECT_EQ(UTFAILURE, baseReadText({"abc", -7, false}, &out));
    EXPECT_EQ("HY090", takeState());
}

TEST(BaseUnicode, MalformedInputBecomesReplacementCharacters) {
    // Each rejected byte gives its own U+FFFD, so the three bytes of an encoded surrogate give
    // three.
    struct Case {
        std::string Utf8;
        std::u16string Utf16;
    } cases[] = {
        {"\x80", u"\uFFFD"},                    // stray continuation byte
        {"\xc0\xaf", u"\uFFFD\uFFFD"},          // overlong slash
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"ab\xe2\x82", u"ab\uFFFD\uFFFD"},       // cut sequence at the end
    };
    for (const Case& c : cases) {
        std::u16string wide;
        baseUtf8ToUtf16(c.Utf8.data(), c.Utf8.size(), &wide);
        EXPECT_EQ(c.Utf16, wide);
        // The length computed on its own must agree with the conversion, replacements included.
        EXPECT_EQ(c.Utf16.size(), baseUtf16Length(c.Utf8.data(), c.Utf8.size()));
    }
    const char16_t loneHigh[] = {u'a', 0xd800, u'b'};
    std::string narrow;
    baseUtf16ToUtf8(loneHigh, 3, &narrow);
    EXPECT_EQ("a\xef\xbf\xbd" "b", narrow);
}

// A reader of text in chunks must tell a sequence the chunk cut short from
// one that is malformed whatever follows.
TEST(BaseUnicode, DecoderTellsACutSequenceFromAMalformedOne) {
    struct Case {
        std::string Utf8;
        char32_t Code;
        // The bytes to step over; 1 in every row that fails to decode, so that decoding resumes at
        // the very next byte.
        U8 Bytes;
        bool Cut;
    } cases[] = {
        {"a", U'a', 1, false},
        {"\xc3\xa9x", 0xe9, 2, false},
        {"\xf0\x9f\x98\x80", 0x1f600, 4, false},
        {"\xe2\x82", 0xfffd, 1, true},      // a well-formed start, then the end
        {"\xf0", 0xfffd, 1, true},
        {"\xe2\x41\x82", 0xfffd, 1, false},  // broken before the end
        {"\xe0\x80\x80", 0xfffd, 1, false},  // overlong
        {"\xbf", 0xfffd, 1, false},
        {"\xf8\x80", 0xfffd, 1, false},
    };
    for (const Case& c : cases) {
        BaseUtf8Char decoded = baseDecodeUtf8(c.Utf8.data(), c.Utf8.size());
        EXPECT_EQ(c.Code, decoded.Code) << c.Utf8;
        EXPECT_EQ(c.Bytes, decoded.Bytes) << c.Utf8;
        EXPECT_EQ(c.Cut, decoded.Cut) << c.Utf8;
    }
}

TEST(BaseUnicode, EveryCodePointRoundTrips) {
    std::u16string wide;
    // Takes each code point below 0x3000 and from there on every 97th, which keeps the run short.
    for (char32_t c = 1; c <= 0x10ffff; c += (c < 0x3000 ? 1 : 97)) {
        if (c >= 0xd800 && c <= 0xdfff)
            continue;
        if (c < 0x10000) {
            wide.push_back(char16_t(c));
        } else {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            wide.push_back(char16_t(0xd800 + ((c - 0x10000) >> 10)));
            wide.push_back(char16_t(0xdc00 + ((c - 0x10000) & 0x3ff)));
        }
    }
    std::string narrow;
    baseUtf16ToUtf8(wide.data(), wide.size(), &narrow);
    std::u16string back;
    baseUtf8ToUtf16(narrow.data(), narrow.size(), &back);
    EXPECT_EQ(wide, back);
}

}  // namespace
