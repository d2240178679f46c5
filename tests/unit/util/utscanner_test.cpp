/*
 * Tests how UtScanner cuts SQL-like text in two ways: nextItem gives the stretches between
 * separators, nextToken gives words, separators, and quoted or paired text kept whole. Both report
 * the end as success with found set to false, and a malformed text as a failure with one
 * diagnostic that names the offset. Loops therefore test both the status and found, and a check of
 * the diagnostics afterwards tells a normal end from a failed one.
 */
#include "utscanner.h"

#include "takediagnostic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

std::string str(const UtSubString& text)
{
    return std::string(reinterpret_cast<const char*>(text.getStart()), text.getLength());
}

// Stops at the end and at a failure alike, so callers look at the diagnostic afterwards to tell
// which it was.
Texts itemsOf(UtScanner& scanner)
{
    Texts items;
    UtToken item;
    bool found = false;
    while (scanner.nextItem(&item, &found) == UTSUCCESS && found)
        items.push_back(str(item));
    return items;
}

}  // namespace

TEST(UtScanner, SplitsItemsOutsideQuotesAndPairs)
{
    struct Case {
        const char* text;
        U8 opening, closing;
        const char* separators;
        Texts items;
    };
    // An opening and closing of 0 switch pairing off, which is why "(a,b)" splits at its comma. An
    // empty text still holds one empty item, and a separator at the end is followed by one more. A
    // doubled quote, as in 'it''s, (', does not end the quoted text.
    const Case cases[] = {
        {"a, b ,c", '(', ')', ",", {"a", "b", "c"}},
        {"SUBSTR(a, 1, 2), b DESC", '(', ')', ",", {"SUBSTR(a, 1, 2)", "b DESC"}},
        {"f(g(1,2),(3)),x", '(', ')', ",", {"f(g(1,2),(3))", "x"}},
        {"'a,b', \"c,d\" , `e,f`", '(', ')', ",", {"'a,b'", "\"c,d\"", "`e,f`"}},
        {"'it''s, (', x", '(', ')', ",", {"'it''s, ('", "x"}},
        {"f(')', \",\"), y", '(', ')', ",", {"f(')', \",\")", "y"}},
        {"", '(', ')', ",", {""}},
        {" a,,b, ", '(', ')', ",", {"a", "", "b", ""}},
        {"(a,b)", 0, 0, ",", {"(a", "b)"}},
        {"a;b,c", 0, 0, ";", {"a", "b,c"}},
        {"[a;b];c", '[', ']', ";", {"[a;b]", "c"}},
    };
    for (const Case& c : cases) {
        UtScanner scanner(c.text, c.opening, c.closing, c.separators);
        EXPECT_EQ(itemsOf(scanner), c.items) << c.text;
        EXPECT_EQ(takeDiagnostic(), "<0 diagnostics>") << c.text;
    }
}

TEST(UtScanner, TokensKeepQuotesAndPairsWholeAndReportTheirEnd)
{
    const char* text = "SUBSTR(a, 1, 2) DESC,b+c  'x y',f (z)";
    UtScanner scanner(text, '(', ')');
    struct Expected {
        const char* text;
        bool separator;
        U32 positionAfter;
    };
    // Positions are offsets just past the token: SUBSTR(a, 1, 2) fills 0 to 14 and gives 15, and
    // DESC after one blank ends at 20. Parentheses directly after a word belong to it, while the
    // blank in "f (z)" makes two tokens. The comma is a separator although the constructor was
    // given none.
    const Expected expected[] = {
        {"SUBSTR(a, 1, 2)", false, 15}, {"DESC", false, 20}, {",", true, 21},
        {"b+c", false, 24},             {"'x y'", false, 31}, {",", true, 32},
        {"f", false, 33},               {"(z)", false, 37},
    };
    UtToken token;
    bool found = false;
    for (const Expected& e : expected) {
        ASSERT_EQ(scanner.nextToken(&token, &found), UTSUCCESS) << takeDiagnostic();
        ASSERT_TRUE(found) << e.text;
        EXPECT_EQ(str(token), e.text);
        EXPECT_EQ(token.isSeparator(), e.separator) << e.text;
        EXPECT_EQ(scanner.getPosition(), e.positionAfter) << e.text;
        // Tokens point into the caller's text, so that text must outlive them.
        EXPECT_EQ(token.getEnd(), reinterpret_cast<const U8*>(text) + e.positionAfter);
    }
    EXPECT_EQ(scanner.nextToken(&token, &found), UTSUCCESS);
    EXPECT_FALSE(found);
}

TEST(UtScanner, CountsTheTokensOfAnItem)
{
    UtScanner items("1, a + 1, f(x, y) ", '(', ')');
    std::vector<int> counts;
    UtToken item;
    bool found = false;
    while (items.nextItem(&item, &found) == UTSUCCESS && found) {
        // An item can be scanned again as a text of its own. The inner loop leaves found false,
        // which does no harm since nextItem sets it anew before the outer loop tests it.
        UtScanner tokens(item, '(', ')');
        UtToken token;
        int count = 0;
        while (tokens.nextToken(&token, &found) == UTSUCCESS && found)
            count++;
        counts.push_back(count);
    }
    // "1" is one token, "a + 1" is three, and "f(x, y)" is one because its parentheses hold it
    // together.
    EXPECT_EQ(counts, (std::vector<int>{1, 3, 1}));
}

// Comments are part of the text around them, but what they hold (quotes,
// separators, parentheses) counts for nothing, and tokens skip them.
TEST(UtScanner, CommentsHideWhatTheyHold)
{
    // In the third case the ')' and the quote after -- are hidden up to the line end, so the call
    // closes only after b. A single dash or slash starts no comment.
    const std::pair<const char*, Texts> itemCases[] = {
        {"a -- the customer's name", {"a -- the customer's name"}},
        {"a /* x, (y */, b", {"a /* x, (y */", "b"}},
        {"f(a, -- ) and '\n b), c", {"f(a, -- ) and '\n b)", "c"}},
        {"'--', \"/*\", b", {"'--'", "\"/*\"", "b"}},
        {"a - -b, c/d", {"a - -b", "c/d"}},
    };
    for (const auto& [text, items] : itemCases) {
        UtScanner scanner(text, '(', ')');
        EXPECT_EQ(itemsOf(scanner), items) << text;
        EXPECT_EQ(takeDiagnostic(), "<0 diagnostics>") << text;
    }

    UtScanner scanner("1 -- it's, (\n DESC/*,*/, b/**/c--x", '(', ')');
    Texts tokens;
    UtToken token;
    bool found = false;
    while (scanner.nextToken(&token, &found) == UTSUCCESS && found)
        tokens.push_back(str(token));
    EXPECT_EQ(tokens, (Texts{"1", "DESC", ",", "b", "c"}));
    EXPECT_EQ(takeDiagnostic(), "<0 diagnostics>");
}

TEST(UtScanner, UnbalancedPairsAndOpenQuotesFailWithTheirOffset)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a, f(b, c", "Unbalanced parentheses: '(' at offset 4 is not closed"},
        {"((a), b", "Unbalanced parentheses: '(' at offset 0 is not closed"},
        {"a), b", "Unbalanced parentheses: ')' at offset 1 has no '('"},
        {"x, 'ab, c", "Quoted text is not terminated: ' opened at offset 3"},
        {"f(\"a)", "Quoted text is not terminated: \" opened at offset 2"},
        {"a, b /* c, d", "Comment is not closed: /* opened at offset 5"},
    };
    for (const auto& [text, diagnostic] : cases) {
        // Both ways of scanning must report the same diagnostic for the same text.
        for (bool byToken : {false, true}) {
            UtScanner scanner(text, '(', ')');
            UtToken token;
            bool found = true;
            UtStatus status = UTSUCCESS;
            // Good tokens may come before the fault, so the loop goes on until a failure. A
            // scanner that missed the fault would leave here with UTSUCCESS.
            while (status == UTSUCCESS && found)
                status = byToken ? scanner.nextToken(&token, &found)
                                 : scanner.nextItem(&token, &found);
            EXPECT_EQ(status, UTFAILURE) << text;
            EXPECT_EQ(takeDiagnostic(), diagnostic) << text;
            // The failure is reported once; later calls see an ordinary end.
            EXPECT_EQ(scanner.nextItem(&token, &found), UTSUCCESS);
            EXPECT_FALSE(found) << "a failed scanner must give nothing more";
        }
    }
}
