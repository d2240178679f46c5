/*
 * Checks that code page conversion carries text to UTF-8 and back byte for byte, and that names
 * and language driver bytes lead to the right page. The helpers `toUtf8` and `fromUtf8` wrap the
 * page's methods around buffers of their own and hand back strings. Failures land in the error
 * list behind `UtErrorKeeper`, which the tests share, so an expected failure has to be taken off
 * with `lastFailure` before the next one is provoked.
 */
#include "dbasecodepage.h"

#include "basediag.h"
#include "dbasemsg.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Allows four output bytes, the longest UTF-8 sequence, for each input byte, and one more so that
// the buffer is not empty for empty input. The result is cut by `length`, not at a terminator, so
// zero bytes survive.
std::string toUtf8(const DbaseCodePage& page, const std::string& bytes) {
    std::vector<U8> out(4 * bytes.size() + 1);
    U32 length = 0;
    EXPECT_EQ(page.toUtf8(reinterpret_cast<const U8*>(bytes.data()),
                          static_cast<U32>(bytes.size()), out.data(),
                          static_cast<U32>(out.size()), &length),
              UTSUCCESS);
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// Returns the status instead of checking it, so that tests can provoke failures. `outSize` is the
// limit the page is told; the buffer is one byte larger. "NAME" is the column name that failure
// texts are later searched for.
UtStatus fromUtf8(const DbaseCodePage& page, const std::string& text, std::string* bytes,
                  U32 outSize = 1024) {
    std::vector<U8> out(outSize + 1);
    U32 length = 0;
    UtStatus status = page.fromUtf8(reinterpret_cast<const U8*>(text.data()),
                                    static_cast<U32>(text.size()), out.data(), outSize, &length,
                                    "NAME");
    bytes->assign(reinterpret_cast<const char*>(out.data()), length);
    return status;
}

// The one diagnostic a failure left, as "<number>|<text>".
std::string lastFailure() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    // Fails on a diagnostic left over from an earlier step as well as on a missing one. The text
    // is copied into `result` before the list is cleared.
    EXPECT_EQ(list->getCount(), 1u);
    UtError* error = list->getLast();
    std::string result = error ? std::to_string(error->getNumber()) + "|" + error->getText() : "";
    UtErrorKeeper::clearAll();
    return result;
}

struct RoundTrip {
    const char* Page;
    std::string Bytes;
    const char* Utf8;
};

TEST(DbaseCodePageTest, PagesReadAndWriteTheirText) {
    // A hex escape takes in every hex digit after it, so a byte followed by 0-9 or a-f needs a
    // split literal. In the CP932 case the second byte of 本 is 0x7B, an ASCII value, so the bytes
    // must be read in pairs.
    const RoundTrip cases[] = {
        {"CP1252", "Jos\xE9 M\xFCller \xC5sa \xC6\xF8", "José Müller Åsa Æø"},
        {"CP437", "\xC9\xCD\xBB \x82t\x82 \x81", "╔═╗ été ü"},
        {"CP850", "Fran\x87ois \xE1 \x9D", "François ß Ø"},
        {"CP852", "\xA4\x86\xA9\xE4\x88\xA2\x98\xAB\xBD", "ĄćęńłóśźŻ"},
        {"CP866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
        {"CP1250", "\xA3\xF3\x9F\x8A\xE8", "ŁóźŠč"},
        {"CP1251", "\xCC\xEE\xF1\xEA\xE2\xE0", "Москва"},
        {"ISO-8859-1", "\xE9\xE0\xFF", "éàÿ"},
        {"ISO-8859-2", "\xA1\xB3\xBF", "Ąłż"},
        {"ISO-8859-15", "\xA4\xBD", "€œ"},
        {"CP932", "\x93\xFA\x96\x7B abc", "日本 abc"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.Page);
        DbaseCodePage page;
        ASSERT_EQ(page.select(c.Page), UTSUCCESS);
        EXPECT_EQ(toUtf8(page, c.Bytes), c.Utf8);
        std::string back;
        ASSERT_EQ(fromUtf8(page, c.Utf8, &back), UTSUCCESS);
        EXPECT_EQ(back, c.Bytes);
    }
}

TEST(DbaseCodePageTest, EveryByteRoundTripsInSingleBytePages) {
    // These pages leave some byte values undefined or hold more than Western letters. An exact
    // return of all 256 bytes means that no two of them may read as the same text.
    for (const char* name : {"CP1252", "CP437", "CP1253", "CP1255", "CP1258"}) {
        SCOPED_TRACE(name);
        DbaseCodePage page;
        ASSERT_EQ(page.select(name), UTSUCCESS);
        std::string all;
        // The counter is an int because a U8 would wrap to 0 and never reach 256.
        for (int b = 0; b < 256; b++)
            all.push_back(static_cast<char>(b));
        std::string text = toUtf8(page, all);
        std::string back;
        ASSERT_EQ(fromUtf8(page, text, &back), UTSUCCESS);
        EXPECT_EQ(back, all);
    }
}

TEST(DbaseCodePageTest, UndefinedBytesReadAsLatin1Controls) {
    DbaseCodePage page;
    ASSERT_EQ(page.select("cp1252"), UTSUCCESS);
    // Byte 0x81 becomes U+0081, which UTF-8 writes as C2 81. The next check shows that 0x80, which
    // CP1252 does define, gives the euro sign instead.
    EXPECT_EQ(toUtf8(page, "\x81\x8D"), "\xC2\x81\xC2\x8D");
    EXPECT_EQ(toUtf8(page, "\x80"), "€");
}

TEST(DbaseCodePageTest, TextThePageCannotHoldIsRefused) {
    DbaseCodePage cp437;
    ASSERT_EQ(cp437.select("CP437"), UTSUCCESS);
    std::string bytes;
    EXPECT_EQ(fromUtf8(cp437, "price 5 €", &bytes), UTFAILURE);
    std::string failure = lastFailure();
    // Five characters take in the bar, so a longer number starting with 4316 would not match.
    EXPECT_EQ(failure.substr(0, 5), "4316|");
    EXPECT_NE(failure.find("NAME"), std::string::npos) << failure;
    EXPECT_NE(failure.find("U+20AC"), std::string::npos) << failure;

    DbaseCodePage cp932;
    ASSERT_EQ(cp932.select("CP932"), UTSUCCESS);
    // CP932 holds Ж and Ω, so the failure must name the snowman, U+2603, and not merely the first
    // character outside ASCII.
    EXPECT_EQ(fromUtf8(cp932, "Ж and Ω and ☃", &bytes), UTFAILURE);
    EXPECT_NE(lastFailure().find("U+2603"), std::string::npos);

    // Invalid UTF-8 from the application: a lone continuation byte, an
    // overlong form, a surrogate and a cut-off sequence.
    for (const char* bad : {"a\x80", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82"}) {
        // Runs each bad text through a single-byte and a double-byte page. C0 AF is an overlong
        // "/", ED A0 80 encodes U+D800, and E2 82 lacks the last byte of the euro sign, E2 82 AC.
        for (DbaseCodePage* page : {&cp437, &cp932}) {
            EXPECT_EQ(fromUtf8(*page, bad, &bytes), UTFAILURE);
            EXPECT_EQ(lastFailure().substr(0, 5), "4316|");
        }
    }
}

TEST(DbaseCodePageTest, TextLongerThanTheFieldFailsWithRightTruncation) {
    DbaseCodePage cp1252;
    DbaseCodePage utf8;
    DbaseCodePage cp936;
    ASSERT_EQ(cp1252.select("CP1252"), UTSUCCESS);
    ASSERT_EQ(utf8.select("UTF-8"), UTSUCCESS);
    ASSERT_EQ(cp936.select("CP936"), UTSUCCESS);
    for (DbaseCodePage* page : {&cp1252, &utf8, &cp936}) {
        SCOPED_TRACE(page->getName());
        std::string bytes;
        // Four bytes fill the limit of 4 exactly, so no room is needed for a terminator.
        EXPECT_EQ(fromUtf8(*page, "abcd", &bytes, 4), UTSUCCESS);
        EXPECT_EQ(fromUtf8(*page, "abcde", &bytes, 4), UTFAILURE);
        // Must come before `lastFailure`, which clears the list. Only the low 16 bits of the
        // detail are compared with the state.
        UtError* error = UtErrorKeeper::getErrorList()->getLast();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getDetail1() & 0xFFFF, BASE_STATE_RIGHT_TRUNCATION);
        EXPECT_EQ(lastFailure().substr(0, 5), "4317|");
    }
}

TEST(DbaseCodePageTest, Utf8PassesThroughUnchanged) {
    DbaseCodePage page;
    ASSERT_EQ(page.select("utf8"), UTSUCCESS);
    EXPECT_TRUE(page.isUtf8());
    // Table bytes are delivered as they are, even when they are not UTF-8.
    EXPECT_EQ(toUtf8(page, "Gr\xC3\xBC\xC3\x9F \xFF"), "Gr\xC3\xBC\xC3\x9F \xFF");
    std::string bytes;
    ASSERT_EQ(fromUtf8(page, "日本", &bytes), UTSUCCESS);
    EXPECT_EQ(bytes, "日本");
}

TEST(DbaseCodePageTest, UnknownPageFails) {
    DbaseCodePage page;
    EXPECT_EQ(page.select("CP99999"), UTFAILURE);
    std::string failure = lastFailure();
    EXPECT_EQ(failure.substr(0, 5), "4315|");
    EXPECT_NE(failure.find("CP99999"), std::string::npos);
    EXPECT_EQ(page.select(""), UTFAILURE);
    // Drops the diagnostic of the empty name, so that the next check finds just its own.
    lastFailure();
    // A page that failed to select converts nothing.
    U8 out[8];
    U32 length = 0;
    // Calls the page directly because the `toUtf8` helper expects success.
    EXPECT_EQ(page.toUtf8(reinterpret_cast<const U8*>("ab"), 2, out, sizeof out, &length),
              UTFAILURE);
    EXPECT_EQ(lastFailure().substr(0, 5), "4315|");
    std::string bytes;
    EXPECT_EQ(fromUtf8(page, "ab", &bytes), UTFAILURE);
    EXPECT_EQ(lastFailure().substr(0, 5), "4315|");
}

TEST(DbaseCodePageTest, CodePageTextNamesItsPage) {
    const std::pair<const char*, const char*> cases[] = {
        {"1252", "CP1252"},          {"CP1252", "CP1252"},     {"cp1252", "CP1252"},
        {" ANSI 1252\r\n", "CP1252"}, {"ANSI 1251", "CP1251"}, {"OEM 437", "CP437"},
        {"windows-1250", "CP1250"},  {"UTF-8", "UTF-8"},       {"utf8", "UTF-8"},
        {"65001", "UTF-8"},          {"ISO-8859-1", "ISO-8859-1"}, {"ISO88591", "ISO-8859-1"},
        {"88591", "ISO-8859-1"},     {"8859-1", "ISO-8859-1"}, {"iso-8859-15", "ISO-8859-15"},
        {"28592", "ISO-8859-2"},     {"866", "CP866"},         {"KOI8-R", "KOI8-R"},
    };
    for (const auto& [text, expected] : cases) {
        std::string name;
        EXPECT_TRUE(DbaseCodePage::nameOfCodePageText(text, &name)) << text;
        EXPECT_EQ(name, expected) << text;
    }
    // "8859-99" has the form of an ISO name but no such part, so matching the prefix alone is not
    // enough.
    for (const char* text : {"", "   ", "no such page", "8859-99", "99999"}) {
        std::string name;
        EXPECT_FALSE(DbaseCodePage::nameOfCodePageText(text, &name)) << text;
    }
}

TEST(DbaseCodePageTest, LanguageDriverBytesNamePages) {
    const std::pair<U8, const char*> cases[] = {
        {0x01, "CP437"},  {0x02, "CP850"},  {0x03, "CP1252"}, {0x57, "CP1252"},
        {0x64, "CP852"},  {0x65, "CP866"},  {0x26, "CP866"},  {0x7B, "CP932"},
        {0x4D, "CP936"},  {0xC8, "CP1250"}, {0xC9, "CP1251"}, {0xCC, "CP1257"},
        {0x96, "MAC-CYRILLIC"},
    };
    for (const auto& [byte, name] : cases)
        EXPECT_STREQ(DbaseCodePage::nameOfLanguageDriver(byte), name) << int(byte);
    EXPECT_EQ(DbaseCodePage::nameOfLanguageDriver(0x00), nullptr);
    EXPECT_EQ(DbaseCodePage::nameOfLanguageDriver(0xFF), nullptr);

    // Several bytes can name one page, but a page gives back one byte: 0x03 and 0x57 both read as
    // CP1252, which is written as 0x57. Pages without a byte give 0.
    const std::pair<const char*, U8> reverse[] = {
        {"CP1252", 0x57}, {"cp437", 0x01}, {"CP850", 0x02}, {"CP852", 0x64},
        {"CP866", 0x65},  {"CP1250", 0xC8}, {"1251", 0xC9}, {"ISO-8859-1", 0},
        {"UTF-8", 0},
    };
    for (const auto& [name, byte] : reverse)
        EXPECT_EQ(DbaseCodePage::languageDriverOf(name), byte) << name;
    // Every byte written for a page reads back as that page.
    for (int b = 1; b < 256; b++) {
        const char* name = DbaseCodePage::nameOfLanguageDriver(static_cast<U8>(b));
        if (!name)
            continue;
        // Compares names, not bytes, since 0x03 comes back as 0x57. A named page without a byte of
        // its own would give 0, which names nothing, and fail here.
        EXPECT_STREQ(DbaseCodePage::nameOfLanguageDriver(DbaseCodePage::languageDriverOf(name)),
                     name);
    }
}

}  // namespace
