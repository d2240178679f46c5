/*
 * Tests buttoken, which reads the next token of a NUL-terminated text into a caller's buffer and
 * moves a cursor past it, in a mode chosen by flags. Two tables fix the behaviour on chosen texts:
 * one lists the tokens expected, the other the diagnostic expected. A seeded random test then
 * builds texts from awkward pieces and hands them to checkTokenizing, which tests rules that must
 * hold whatever the text is. The tests share the error list of UtErrorKeeper, so it has to be
 * empty before a call if the count after it is to mean anything.
 */
#include "buttoken.h"
#include "uterror.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Only changes the pointer type: nothing is copied, so the result is valid as long as the text
// passed in.
const U8* u8(const char* text)
{
    return reinterpret_cast<const U8*>(text);
}

constexpr U16 PATH_QUOTED = TOKEN_PATH | TOKEN_QUOTED;                    // 8193
constexpr U16 DDL_NAME = TOKEN_PATH | TOKEN_QUOTED | TOKEN_KEEPCASE;      // 40961
constexpr U16 VALUE = TOKEN_VALUE | TOKEN_BRACES;                         // operand mode
constexpr U16 SQLWORD_KEEPCASE = TOKEN_SQLWORD | TOKEN_KEEPCASE;          // 0x8002

// A text and the tokens that repeated reads must give. tokenSize counts the NUL: "abcdef" is read
// with 7, while 6 makes it a failure case further down.
struct TokenCase {
    const char* text;
    U16 flags;
    U32 tokenSize;
    std::vector<std::string> tokens;
};

// The empty token that ends a text is not listed, so a text of blanks expects an empty list. The
// same characters split differently by mode: "a<=b" holds "<=" in normal mode, but "<" and "="
// when read as a statement.
const TokenCase TOKEN_CASES[] = {
    // Words, upper-cased; comments and white space skipped.
    {"select Name\tfrom\r\nemp", TOKEN_SQLWORD, 80, {"SELECT", "NAME", "FROM", "EMP"}},
    {"_a $b @d a1$@ x", TOKEN_SQLWORD, 80, {"_A", "$B", "@D", "A1$@", "X"}},
    // "#" is the not-equal operator, never part of a word.
    {"a#5 a #b a # c x#", TOKEN_NORMAL, 80, {"A", "#", "5", "A", "#", "B", "A", "#", "C", "X", "#"}},
    {"e.a#e.b", VALUE, 80, {"E.A", "#", "E.B"}},
    {"straße Élan ñandú пр", TOKEN_SQLWORD, 80, {"STRAßE", "ÉLAN", "ÑANDÚ", "ПР"}},
    {"select -- note\n a /* block\n */, b--x", TOKEN_SQLWORD, 80, {"SELECT", "A", ",", "B"}},
    {"Select Name", SQLWORD_KEEPCASE, 80, {"Select", "Name"}},
    {"abcdef", TOKEN_SQLWORD, 7, {"ABCDEF"}},  // exactly fits with its NUL
    {"   ", TOKEN_SQLWORD, 80, {}},
    // Quoted text: one token, quotes and case kept, doubled quotes inside.
    {"'it''s' \"say \"\"hi\"\"\" `Emp Table` [my]]col]x", TOKEN_SQLWORD, 80,
     {"'it''s'", "\"say \"\"hi\"\"\"", "`Emp Table`", "[my]]col]", "X"}},
    {"'a \"b\" `c`'", TOKEN_NORMAL, 80, {"'a \"b\" `c`'"}},
    // Numbers with fractions and exponents; an exponent needs a digit.
    {"12 3.25 1e5 2.5E-3 4e+2 7E+ 8ex 1.", TOKEN_NORMAL, 80,
     {"12", "3.25", "1e5", "2.5E-3", "4e+2", "7", "E", "+", "8", "EX", "1."}},
    // Two-character operators in normal mode, single punctuation for statements.
    {"a<=b>=c<>d!=e!<f!>g*=h=*i**2||j", TOKEN_NORMAL, 80,
     {"A", "<=", "B", ">=", "C", "<>", "D", "!=", "E", "!<", "F", "!>", "G", "*=", "H",
      "=*", "I", "**", "2", "||", "J"}},
    {"a<=b x*=y (*)", TOKEN_SQLWORD, 80, {"A", "<", "=", "B", "X", "*", "=", "Y", "(", "*", ")"}},
    // Statements carry date and time literals: DEFAULT {12/31/1999}.
    {"DEFAULT {12/31/1999} NOT NULL, d {10:20:30})", TOKEN_SQLWORD, 1024,
     {"DEFAULT", "{12/31/1999}", "NOT", "NULL", ",", "D", "{10:20:30}", ")"}},
    {"e.name .5 {1}", TOKEN_NORMAL, 80, {"E", ".", "NAME", ".", "5", "{", "1", "}"}},
    // Paths: case kept, punctuation other than path characters ends them.
    {"dir/sub/T.dbf WHERE", TOKEN_PATH, 80, {"dir/sub/T.dbf", "WHERE"}},
    {"t(a,b)", TOKEN_PATH, 80, {"t", "(", "a", ",", "b", ")"}},
    {"C:\\data\\my-file~1.dbf;", TOKEN_PATH, 80, {"C:\\data\\my-file~1.dbf", ";"}},
    {"#tmp/a#1.dbf", TOKEN_PATH, 80, {"#tmp/a#1.dbf"}},
    {"emp/*all*/x/y--z", DDL_NAME, 80, {"emp", "x/y--z"}},  // "/*" opens a comment, "--" not
    {"\"my dir\"", TOKEN_PATH, 80, {"\"", "my", "dir", "\""}},
    {"\"my dir\"/t.dbf (a)", PATH_QUOTED, 1025, {"\"my dir\"/t.dbf", "(", "a", ")"}},
    {"`Emp Table` e [x y].dbf", PATH_QUOTED, 1025, {"`Emp Table`", "e", "[x y].dbf"}},
    {"MyTable ON", DDL_NAME, 1025, {"MyTable", "ON"}},
    // Braces.
    {"{12/31/1999} {10:20:30} {12/31/1999 23:59:59}", VALUE, 80,
     {"{12/31/1999}", "{10:20:30}", "{12/31/1999 23:59:59}"}},
    {"{a{b}c} {'}'}x", VALUE, 80, {"{a{b}c}", "{'}'}", "X"}},
    // Value mode: leading-point numbers, logicals, qualified names.
    {".5 .T. .f. 1.5e3", VALUE, 80, {".5", ".T.", ".F.", "1.5e3"}},
    {"E.name \"e\".\"Name\" e.\"Name\" [t].c a.b.c", VALUE, 80,
     {"E.NAME", "\"e\".\"Name\"", "E.\"Name\"", "[t].C", "A.B.C"}},
    {"x. 'a'.b left(x)", VALUE, 80, {"X", ".", "'a'", ".", "B", "LEFT", "(", "X", ")"}},
    {"(a, (b)) x", SQLWORD_KEEPCASE, 80, {"(", "a", ",", "(", "b", ")", ")", "x"}},
};

// Reads a text to its end and compares the whole list at once, so a missing, extra or wrongly cut
// token shows up together with its neighbours.
TEST(Buttoken, ReadsTheTokensOfEachMode)
{
    for (const TokenCase& c : TOKEN_CASES) {
        SCOPED_TRACE(testing::Message() << "text [" << c.text << "] flags " << c.flags);
        UtErrorKeeper::clearAll();
        const U8* cursor = u8(c.text);
        std::vector<std::string> tokens;
        std::vector<U8> token(c.tokenSize);
        // The bound keeps a cursor that never advances from hanging the test: 100 tokens pile up
        // and the comparison below fails.
        for (int guard = 0; guard < 100; guard++) {
            ASSERT_EQ(buttoken(&cursor, token.data(), c.flags, c.tokenSize), UTSUCCESS);
            // The end of the text is reported as success with an empty token, not by a status of
            // its own.
            if (!token[0])
                break;
            tokens.emplace_back(reinterpret_cast<const char*>(token.data()));
        }
        EXPECT_EQ(tokens, c.tokens);
        EXPECT_EQ(*cursor, 0);  // the end leaves the cursor at the NUL
        EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
    }
}

struct FailureCase {
    const char* text;
    U16 flags;
    U32 tokenSize;
    U16 number;
    const char* message;
};

// The excerpt in a message starts at the offending token, not at the cursor: leading blanks are
// dropped, and for e."Name it starts at the open quote. It can run on past the token, as in
// 'abcde' x, and a long one is cut and ends in "...". In {'} the quote takes in the closing brace,
// so the quote is reported and not the brace. 'abcde' has 7 bytes and so needs a buffer of 8.
const FailureCase FAILURE_CASES[] = {
    {"'abc", TOKEN_SQLWORD, 80, UTMSG_UNTERMINATED_QUOTE, "Quoted text is not terminated: 'abc"},
    {"  'it''s", TOKEN_NORMAL, 80, UTMSG_UNTERMINATED_QUOTE, "Quoted text is not terminated: 'it''s"},
    {"[ab", TOKEN_SQLWORD, 80, UTMSG_UNTERMINATED_QUOTE, "Quoted text is not terminated: [ab"},
    {"\"my dir/t", PATH_QUOTED, 80, UTMSG_UNTERMINATED_QUOTE, "Quoted text is not terminated: \"my dir/t"},
    {"e.\"Name", VALUE, 80, UTMSG_UNTERMINATED_QUOTE, "Quoted text is not terminated: \"Name"},
    {"'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", TOKEN_NORMAL, 80,
     UTMSG_UNTERMINATED_QUOTE, "Quoted text is not terminated: 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
    {"{12/31/1999", VALUE, 80, UTMSG_UNTERMINATED_BRACE, "Brace is not closed: {12/31/1999"},
    {"{a{b}", VALUE, 80, UTMSG_UNTERMINATED_BRACE, "Brace is not closed: {a{b}"},
    {"{'}", VALUE, 80, UTMSG_UNTERMINATED_QUOTE, "Quoted text is not terminated: '}"},
    {" /* open", TOKEN_SQLWORD, 80, UTMSG_UNTERMINATED_COMMENT, "Comment is not closed: /* open"},
    {" abcdef", TOKEN_SQLWORD, 6, UTMSG_TOKEN_TOO_LONG, "Token is longer than its buffer: abcdef"},
    {"'abcde' x", TOKEN_SQLWORD, 7, UTMSG_TOKEN_TOO_LONG, "Token is longer than its buffer: 'abcde' x"},
    {"dir/file.dbf", TOKEN_PATH, 8, UTMSG_TOKEN_TOO_LONG, "Token is longer than its buffer: dir/file.dbf"},
};

// A failed read must change nothing but the buffer's first byte and the error list, so that the
// caller still knows where the bad token was met.
TEST(Buttoken, FailsWithOneDiagnosticAndLeavesTheCursor)
{
    for (const FailureCase& c : FAILURE_CASES) {
        SCOPED_TRACE(testing::Message() << "text [" << c.text << "]");
        UtErrorKeeper::clearAll();
        const U8* cursor = u8(c.text);
        const U8* before = cursor;
        // The filler is not zero, so an empty token afterwards proves that buttoken itself wrote
        // the NUL.
        std::vector<U8> token(c.tokenSize, 'z');
        EXPECT_EQ(buttoken(&cursor, token.data(), c.flags, c.tokenSize), UTFAILURE);
        EXPECT_EQ(cursor, before);
        EXPECT_EQ(token[0], 0);
        UtErrorList* list = UtErrorKeeper::getErrorList();
        // Fatal, because the lines below read the first entry of the list.
        ASSERT_EQ(list->getCount(), 1u);
        EXPECT_EQ(list->at(0)->getNumber(), c.number);
        EXPECT_STREQ(list->at(0)->getText(), c.message);
    }
    // The last case leaves its diagnostic behind; later tests would count it.
    UtErrorKeeper::clearAll();
}

}  // namespace

namespace {

// Pieces that random statement text is made of: SQL punctuation, quotes,
// comment marks, digits and exponent letters, and UTF-8 both whole and broken.
const char* const PIECES[] = {
    "a",  "Z",  "_",  "$",  "@",  "#",  "1",  "9",  ".",  "E",  "e",  "+",  "-",  "'",
    "\"", "`",  "[",  "]",  "{",  "}",  "(",  ")",  ",",  ";",  "<",  "=",  ">",  "!",
    "*",  "|",  "/",  "\\", ":",  "~",  "?",  " ",  "\t", "\n", "--", "/*", "*/", "''",
    "é",  "ÿ",  "ς",  "日", "\xC3", "\x80", "\xF0\x9F\x98", "\xE0\x80\xAF", "\xFF",
};

// The random test draws from this table only, so a new combination of flags has to be added here
// to be covered by it.
const U16 MODES[] = {
    TOKEN_NORMAL,  TOKEN_PATH, PATH_QUOTED, DDL_NAME, TOKEN_SQLWORD, SQLWORD_KEEPCASE,
    TOKEN_VALUE,   VALUE,      VALUE | TOKEN_KEEPCASE, TOKEN_NORMAL | TOKEN_BRACES,
};

// Byte offsets at which a character of text starts, stepping from its start.
std::vector<bool> characterStarts(const std::vector<U8>& text, U32 length)
{
    // One entry more than there are bytes, because a token may also end at the end of the text.
    std::vector<bool> starts(length + 1, false);
    // A step must be at least 1 or the loop would not end. At i == length there is no character
    // left to measure, and the step of 1 leaves the loop. A two-byte character followed by "a" has
    // length 3 and marks 0, 2 and 3.
    for (U32 i = 0; i <= length; i += i < length ? utCharLength(text.data() + i, length - i) : 1)
        starts[i] = true;
    return starts;
}

// Reads the NUL-terminated text token by token and checks every call.
void checkTokenizing(const std::vector<U8>& text, U32 length, U16 flags, U32 tokenSize)
{
    std::vector<bool> starts = characterStarts(text, length);
    // Path modes keep case even without TOKEN_KEEPCASE. The mask is needed because PATH_QUOTED
    // carries a further flag and would not equal TOKEN_PATH.
    bool keepsCase = (flags & TOKEN_TYPE_MASK) == TOKEN_PATH || (flags & TOKEN_KEEPCASE);
    const U8* cursor = text.data();
    // A token that is not empty uses up at least one byte, so length + 1 calls are enough, the
    // last one for the empty token. The loop allows one more and then reports a lack of progress.
    for (U32 calls = 0; calls <= length + 1; calls++) {
        std::vector<U8> token(tokenSize, 'z');  // exactly its size, so ASan sees an overrun
        const U8* before = cursor;
        // Random text may well be malformed or too long for the buffer, so a failure is accepted
        // if it is a clean one. The check stops there, since the cursor has not moved and another
        // call would meet the same token.
        if (buttoken(&cursor, token.data(), flags, tokenSize) != UTSUCCESS) {
            ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
            ASSERT_EQ(cursor, before);
            ASSERT_EQ(token[0], 0);
            UtErrorKeeper::clearAll();
            return;
        }
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
        // Without a NUL in the buffer, find returns the end, tokenLength equals tokenSize and the
        // next assertion fails.
        U32 tokenLength = U32(std::find(token.begin(), token.end(), U8(0)) - token.begin());
        ASSERT_LT(tokenLength, tokenSize);
        ASSERT_LE(cursor, text.data() + length);
        // Finds the token in the source by counting back from the cursor. This relies on two
        // rules: the cursor stops right behind the token, and upper-casing does not change the
        // number of bytes. For "  ab" the cursor is at 4, the length is 2 and the token starts at
        // 2.
        const U8* start = cursor - tokenLength;
        ASSERT_GE(start, before);
        if (tokenLength == 0) {
            ASSERT_EQ(*cursor, 0) << "an empty token only at the end";
            return;
        }
        ASSERT_TRUE(starts[start - text.data()]) << "token starts inside a character";
        ASSERT_TRUE(starts[cursor - text.data()]) << "token ends inside a character";
        std::string source(reinterpret_cast<const char*>(start), tokenLength);
        std::string read(reinterpret_cast<const char*>(token.data()), tokenLength);
        // Where case is kept the bytes must match exactly; otherwise the token may differ from its
        // source in case only.
        if (keepsCase)
            ASSERT_EQ(read, source);
        else
            ASSERT_TRUE(strEqualCi(token.data(), reinterpret_cast<const U8*>(source.c_str())))
                << read << " from " << source;
        // On its own the token reads back as itself, whole.
        const U8* again = reinterpret_cast<const U8*>(source.c_str());
        // The smallest buffer that can hold the token, so the exact fit is tested as well.
        std::vector<U8> reread(tokenLength + 1);
        // Reading from a copy that ends with the token shows that its extent did not depend on the
        // text behind it.
        ASSERT_EQ(buttoken(&again, reread.data(), flags, tokenLength + 1), UTSUCCESS);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(reread.data())), read);
        ASSERT_EQ(*again, 0) << "token [" << source << "] read alone stops early";
    }
    FAIL() << "no progress";
}

}  // namespace

// Each round picks a text, a mode and a buffer size independently of one another, so small buffers
// also meet quotes, comments and broken UTF-8.
TEST(Buttoken, RandomTextStaysInsideItsBuffersAndKeepsTokensWhole)
{
    // The fixed seed repeats the same rounds on each run, so the text in a failure's trace can be
    // reproduced.
    std::mt19937 random(7177);
    // Size 1 has room for the NUL alone, so only the empty token can succeed; size 2 takes tokens
    // of one byte.
    const U32 sizes[] = {1, 2, 6, 80, 1025};
    for (int round = 0; round < 3000; round++) {
        std::string built;
        // Between 0 and 29 pieces, so the empty text occurs too.
        for (U32 pieces = random() % 30; pieces > 0; pieces--)
            built += PIECES[random() % std::size(PIECES)];
        // Bytes are replaced in place by values from 1 to 255. Zero is left out because it would
        // end the text before the length passed on.
        if (round % 4 == 0)  // now and then plain random bytes
            for (char& c : built)
                c = static_cast<char>(1 + random() % 255);
        std::vector<U8> text(built.begin(), built.end());
        text.push_back(0);  // exactly the text and its NUL, so ASan sees a read past it
        U16 flags = MODES[random() % std::size(MODES)];
        U32 tokenSize = sizes[random() % std::size(sizes)];
        SCOPED_TRACE(testing::Message() << "flags " << flags << " size " << tokenSize << " text ["
                                        << built << "]");
        checkTokenizing(text, U32(built.size()), flags, tokenSize);
        // A fatal assertion in checkTokenizing returns from that function only, so the loop has to
        // be left here.
        if (HasFatalFailure())
            return;
    }
}
