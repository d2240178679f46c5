/*
 * Tests the scanner that finds ODBC escape clauses in SQL text, counts parameter markers and lets
 * a hook rewrite each clause. baseScanSql calls the hook with the clause contents pending in a
 * UtReplaceString, and the hook edits them at the insertion point. recordingHook shows what the
 * scanner passed on, while engineHook performs a real expansion. expectScans and expectFails run
 * one case each and judge both the result and the thread's error list, which they expect empty on
 * entry and clear at the end.
 */
#include "baseescape.h"

#include "basediag.h"
#include "uterror.h"
#include "utreplacestring.h"

#include "../util/takediagnostic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

UtStatus addText(UtReplaceString* text, const char* bytes)
{
    return text->addBytes(reinterpret_cast<const U8*>(bytes), static_cast<U32>(std::strlen(bytes)));
}

// Writes "<type,function|pending>" in place of each clause, so that a case
// shows what the hook was given and where.
UtStatus recordingHook(void*, UtReplaceString* text, U32 remaining, U16 type, U16 function)
{
    // Copied before the edits below change the text it points into.
    std::string pending(reinterpret_cast<const char*>(text->getPending()), remaining);
    // The clause must be all that is pending: text after it must not be within the hook's reach.
    if (remaining != text->getPendingLength())
        return UTFAILURE;
    std::string record = "<" + std::to_string(type) + "," + std::to_string(function) + "|" +
                         pending + ">";
    if (addText(text, record.c_str()) != UTSUCCESS)
        return UTFAILURE;
    // The record now stands before the insertion point; dropping the original contents leaves it
    // alone in the output.
    return text->discardBytes(remaining);
}

// The engine's expansion of the clauses it supports, with or without the
// TIME and TIMESTAMP types.
struct EngineTypes {
    // When false, a time clause is refused.
    bool Time = true;
    // When false, a timestamp is written as its date alone.
    bool Timestamp = true;
};

// Pushes the diagnostic before failing, because the caller of the scan expects exactly one error
// to explain the failure.
UtStatus refuse()
{
    addOdbcError(BASE_STATE_SYNTAX, 6022);
    return UTFAILURE;
}

UtStatus engineHook(void* context, UtReplaceString* text, U32 remaining, U16 type, U16 function)
{
    const EngineTypes* types = static_cast<const EngineTypes*>(context);
    // Once a step fails, the lambdas below do nothing more, so a sequence of edits needs a single
    // check at the end.
    bool ok = true;
    auto add = [&](const char* bytes) { ok = ok && addText(text, bytes) == UTSUCCESS; };
    auto step = [&](U32 count) { ok = ok && text->increaseInsertionPoint(count) == UTSUCCESS; };
    auto replace = [&](char c) { ok = ok && text->replaceByte(static_cast<U8>(c)) == UTSUCCESS; };
    auto copy = [&](U16 argument, U16 flags) {
        ok = ok && copyEscapeArgument(text, remaining, argument, flags) == UTSUCCESS;
    };
    switch (type) {
    case STMT_ESC_TIME:
        if (!types->Time)
            return refuse();
        add("{");
        // Keeps the eight bytes of hh:mm:ss. A fraction is not stepped over and does not reach the
        // output: 10:20:30.25 becomes {10:20:30}.
        step(8);
        add("}");
        break;
    case STMT_ESC_DATE:
    case STMT_ESC_TIMESTAMP: {
        // The year moves from the front to the end, so it is saved as a length byte and four
        // characters, then removed. 1999-12-31 leaves -12-31 pending.
        U8 year[8];
        ok = text->asPascalStr(4, year, sizeof year) == UTSUCCESS &&
             text->discardBytes(4) == UTSUCCESS;
        // The first hyphen becomes the brace and the second a slash, giving {12/31; the slash and
        // the saved year complete {12/31/1999.
        replace('{');
        step(2);
        replace('/');
        step(2);
        add("/");
        ok = ok && text->addBytes(year + 1, year[0]) == UTSUCCESS;
        // Nine bytes are the space and hh:mm:ss. Without the type they are left behind, as a
        // fraction is.
        if (type == STMT_ESC_TIMESTAMP && types->Timestamp)
            step(9);
        add("}");
        break;
    }
    case STMT_ESC_FN:
        switch (function) {
        case STMT_FN_UCASE:
            // Only the name is written; the argument list stays pending and follows it, so (name)
            // gives UPPER(name).
            add("UPPER");
            break;
        case STMT_FN_LCASE:
            add("LOWER");
            break;
        case STMT_FN_CONCAT:
            // The parentheses come with the copied arguments: (a, b) becomes (a+b).
            copy(1, 3);
            add("+");
            copy(2, 14);
            break;
        case STMT_FN_IFNULL:
            // The first argument is written twice, as in IIF(a IS NOT NULL, a, b). A parameter
            // marker there would have to be bound twice, so it is refused, while one in the second
            // argument is fine.
            add("IIF");
            copy(1, 67);
            add("IS NOT NULL");
            copy(1, 16);
            copy(2, 28);
            break;
        default:
            return refuse();
        }
        break;
    // The join text is already what the engine reads, so it stays as it is and only the braces go.
    case STMT_ESC_OJ:
        break;
    default:
        return refuse();
    }
    return ok ? UTSUCCESS : UTFAILURE;
}

struct ScanCase {
    const char* Sql;
    const char* Expected;
    // Parameter markers expected in the text, not counting those in quotes or comments.
    U32 Markers;
};

// Success also means that no diagnostic was left behind. The list is cleared even after a
// mismatch, so that one bad case does not spoil the next.
void expectScans(BaseEscapeHook hook, void* context, bool expand, const ScanCase& c)
{
    BaseSqlString out;
    UtStatus status = baseScanSql(hook, context, c.Sql, expand, &out);
    EXPECT_EQ(status, UTSUCCESS) << c.Sql << ": " << takeDiagnostic();
    EXPECT_EQ(out.getString(), c.Expected) << c.Sql;
    EXPECT_EQ(out.getParameterCount(), c.Markers) << c.Sql;
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u) << c.Sql;
    UtErrorKeeper::clearAll();
}

struct ErrorCase {
    const char* Sql;
    const char* SqlState;
    U16 Message;
    const char* Named;  // text the message must contain
};

void expectFails(BaseEscapeHook hook, void* context, const ErrorCase& c)
{
    BaseSqlString out;
    EXPECT_EQ(baseScanSql(hook, context, c.Sql, true, &out), UTFAILURE) << c.Sql;
    UtErrorList* errors = UtErrorKeeper::getErrorList();
    // Leaves this function if the count is wrong, since at(0) below needs an entry.
    ASSERT_EQ(errors->getCount(), 1u) << c.Sql;
    UtError* error = errors->at(0);
    // The error carries the index of its state, not the text, in its first detail.
    EXPECT_STREQ(baseSqlState(static_cast<U16>(error->getDetail1())), c.SqlState) << c.Sql;
    EXPECT_EQ(error->getNumber(), c.Message) << c.Sql;
    EXPECT_NE(std::string(error->getText()).find(c.Named), std::string::npos)
        << c.Sql << ": " << error->getText();
    UtErrorKeeper::clearAll();
}

// Shows that keywords match in any case, that blanks around the contents are dropped, and that the
// vendor form --(*...*)-- behaves like braces. Inner clauses are expanded first, so the outer
// record contains the inner one. In {?=call p(?)} the hook gets only p(?), yet both markers count.
TEST(BaseEscapeTest, HookGetsEachClauseContents)
{
    const ScanCase cases[] = {
        {"SELECT {d '1999-12-31'} FROM t", "SELECT <1,0|1999-12-31> FROM t", 0},
        {"{t '10:20:30'}", "<0,0|10:20:30>", 0},
        {"{ts '1999-12-31 23:59:59.123'}", "<2,0|1999-12-31 23:59:59.123>", 0},
        {"{D'1999-12-31'}", "<1,0|1999-12-31>", 0},
        {"{fn UCASE(name)}", "<3,18|(name)>", 0},
        {"{ Fn  ucase ( x ) }", "<3,18|( x )>", 0},
        {"{fn CURDATE()}", "<3,43|()>", 0},
        {"{fn CURRENT_TIMESTAMP}", "<3,71|>", 0},
        {"{fn IFNULL(a, 0)} {fn FLOOR(x)} {fn USER()}", "<3,63|(a, 0)> <3,29|(x)> <3,61|()>", 0},
        {"{fn UCASE({fn LCASE({fn LTRIM(x)})})}", "<3,18|(<3,6|(<3,8|(x)>)>)>", 0},
        {"{fn UCASE('}')}", "<3,18|('}')>", 0},
        {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = {fn UCASE(b.k)}}",
         "SELECT * FROM <4,0|a LEFT OUTER JOIN b ON a.k = <3,18|(b.k)>>", 0},
        {"x LIKE 'a\\%' {escape '\\'}", "x LIKE 'a\\%' <5,0|'\\'>", 0},
        {"{call p(?, ?)}", "<6,0|p(?, ?)>", 2},
        {"{?=call p(?)}", "<7,0|p(?)>", 2},
        {"{ ? = CALL p }", "<7,0|p>", 1},
        {"{interval '1' year}", "<8,0|'1' year>", 0},
        {"{INTERVAL '10' SECOND(2, 3)}", "<13,0|'10' SECOND(2, 3)>", 0},
        {"{INTERVAL -'1-2' YEAR(3) TO MONTH}", "<14,0|-'1-2' YEAR(3) TO MONTH>", 0},
        {"{interval '1 2:3:4.5' day to second(2)}", "<17,0|'1 2:3:4.5' day to second(2)>", 0},
        {"{interval '10:20' minute to second}", "<20,0|'10:20' minute to second>", 0},
        {"{guid '12345678-1234-1234-1234-123456789012'}",
         "<23,0|'12345678-1234-1234-1234-123456789012'>", 0},
        {"SELECT --(*vendor(Acme),product(ODBC) fn UCASE(x)*)-- FROM t",
         "SELECT <3,18|(x)> FROM t", 0},
        {"--(* VENDOR(v), PRODUCT(p) d '2001-02-03' *)--", "<1,0|2001-02-03>", 0},
        {"--(*vendor(v),product(p) fn UCASE({fn LCASE(?)})*)--", "<3,18|(<3,6|(?)>)>", 1},
    };
    for (const ScanCase& c : cases)
        expectScans(recordingHook, nullptr, true, c);
}

// Single and double quotes, backquotes, brackets and both comment styles hide braces and markers.
// A blank after the dashes makes a vendor clause a plain comment, and an unterminated quote
// outside a clause is copied without an error.
TEST(BaseEscapeTest, QuotedTextAndCommentsAreLeftAlone)
{
    const ScanCase cases[] = {
        {"SELECT '{fn x}', 'it''s {d', \"{t}\", `{zz}`, [{ts] FROM t",
         "SELECT '{fn x}', 'it''s {d', \"{t}\", `{zz}`, [{ts] FROM t", 0},
        {"SELECT 1 -- {zz ? }\n, 2 /* {fn q} ? */ , ?", "SELECT 1 -- {zz ? }\n, 2 /* {fn q} ? */ , ?",
         1},
        {"SELECT ?, '?', \"?\", [?], `?` FROM t WHERE a = ? -- ?", "SELECT ?, '?', \"?\", [?], `?` "
                                                                  "FROM t WHERE a = ? -- ?",
         2},
        {"-- (*vendor(v),product(p) fn x*)--", "-- (*vendor(v),product(p) fn x*)--", 0},
        // A vendor name ends on its line; else the text is a comment.
        {"--(*vendor(v\n),product(p) x*)--", "--(*vendor(v\n),product(p) x*)--", 0},
        {"SELECT 'unterminated {fn x", "SELECT 'unterminated {fn x", 0},
    };
    for (const ScanCase& c : cases)
        expectScans(recordingHook, nullptr, true, c);
}

// With expansion off, clauses stay as written and unbalanced braces are no error, but quotes and
// comments still hide markers. The vendor clause is then a comment up to the line end, so only the
// marker on the second line counts.
TEST(BaseEscapeTest, NoScanKeepsTextAndCountsMarkers)
{
    const ScanCase cases[] = {
        {"{fn UCASE(?)} = '?' AND { unbalanced ? }}", "{fn UCASE(?)} = '?' AND { unbalanced ? }}",
         2},
        {"--(*vendor(v),product(p) fn UCASE(?)*)--\n?",
         "--(*vendor(v),product(p) fn UCASE(?)*)--\n?", 1},
    };
    for (const ScanCase& c : cases)
        expectScans(recordingHook, nullptr, false, c);
}

// Commas split arguments only at the outermost level: those inside 'x, y' or f(x, y) do not. A
// nested date is expanded before IFNULL copies it, so both copies are native text.
TEST(BaseEscapeTest, EngineExpansionSeesNativeTextAndTheRightBytes)
{
    EngineTypes all;
    const ScanCase cases[] = {
        {"WHERE d = {d '1999-12-31'}", "WHERE d = {12/31/1999}", 0},
        {"{t '10:20:30'}", "{10:20:30}", 0},
        {"{t '10:20:30.25'}", "{10:20:30}", 0},
        {"{ts '1999-12-31 23:59:59'}", "{12/31/1999 23:59:59}", 0},
        {"{ts '1999-12-31 23:59:59.123456789'}", "{12/31/1999 23:59:59}", 0},
        {"{fn UCASE(name)} || {fn UCASE({fn LCASE(x)})}", "UPPER(name) || UPPER(LOWER(x))", 0},
        {"{fn CONCAT(a, b)}", "(a+b)", 0},
        {"{fn CONCAT(a || 'x, y', {fn UCASE(b)})}", "((a || 'x, y')+UPPER(b))", 0},
        {"{fn CONCAT(?, 'x')}", "(?+'x')", 1},
        {"{fn IFNULL(a, b)}", "IIF(a IS NOT NULL, a, b)", 0},
        {"{fn IFNULL({d '2000-01-02'}, f(x, y))}",
         "IIF({01/02/2000} IS NOT NULL, {01/02/2000}, f(x, y))", 0},
        {"{fn IFNULL(a, ?)}", "IIF(a IS NOT NULL, a, ?)", 1},
        {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k}",
         "SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k", 0},
    };
    for (const ScanCase& c : cases)
        expectScans(engineHook, &all, true, c);

    EngineTypes dateOnly;
    dateOnly.Timestamp = false;
    expectScans(engineHook, &dateOnly, true,
                {"{ts '1999-12-31 23:59:59.5'} x", "{12/31/1999} x", 0});
}

// The recording hook pushes no diagnostics, so these all come from the scanner. Offsets are
// zero-based positions in the source text: in "SELECT x }" the stray brace is at 9. An open quote
// swallows the closing brace, which is why {fn UCASE('x)} counts as unclosed from offset 7. Ten
// fraction digits are one too many.
TEST(BaseEscapeTest, MalformedClausesFailWithOneDiagnostic)
{
    const ErrorCase cases[] = {
        {"SELECT {fn UCASE(x)", "42000", 6023, "offset 7"},
        {"SELECT {fn UCASE('x)}", "42000", 6023, "offset 7"},
        {"SELECT --(*vendor(v),product(p) fn UCASE(x)", "42000", 6023, "offset 7"},
        {"SELECT x }", "42000", 6024, "offset 9"},
        {"--(*vendor(v),product(p) fn UCASE(x)}*)--", "42000", 6024, "offset 36"},
        {"{fn }", "42000", 6027, "function name"},
        {"{fn UCASE(x) y}", "42000", 6027, "UCASE"},
        {"{oj }", "42000", 6027, "offset 0"},
        {"{?=fn x}", "42000", 6027, "offset 0"},
        {"{interval '1' fortnight}", "42000", 6027, "interval"},
        {"{interval '1' day to year}", "42000", 6027, "interval"},
        {"{interval '1' day to( hour}", "42000", 6027, "interval"},
        {"{interval '1' day(2 to hour}", "42000", 6027, "interval"},
        {"x {zz 1}", "42000", 6025, "'zz' at offset 2"},
        {"{}", "42000", 6025, "offset 0"},
        {"{fn NOSUCH(x)}", "42000", 6026, "NOSUCH"},
        {"{d '1999-1-1'}", "22007", 6028, "'1999-1-1'"},
        {"{d 1999-01-01}", "22007", 6028, "offset 0"},
        {"{ts '1999-12-31'}", "22007", 6028, "offset 0"},
        {"{t '10:20:30.1234567890'}", "22007", 6028, "offset 0"},
    };
    for (const ErrorCase& c : cases)
        expectFails(recordingHook, nullptr, c);
}

// Here the scanner accepts the clause and the expansion fails. CONCAT(a) fails on asking for
// argument 2 of 1. SOUNDEX is a function the scanner knows but this hook does not expand, unlike
// NOSUCH above, which the scanner itself rejects.
TEST(BaseEscapeTest, EngineExpansionErrors)
{
    EngineTypes all;
    EngineTypes noTime;
    noTime.Time = false;
    const ErrorCase cases[] = {
        {"{fn CONCAT(a)}", "42000", 6029, "2 of 1"},
        {"{fn CONCAT()}", "42000", 6029, "1 of 0"},
        {"{fn CONCAT}", "42000", 6027, "argument list"},
        {"{fn CONCAT(a, )}", "42000", 6027, "argument 2 is empty"},
        // The marker would be bound twice.
        {"{fn IFNULL(?, 0)}", "42000", 6030, "(?, 0)"},
        {"{fn SOUNDEX(x)}", "42000", 6022, ""},
        {"{call p}", "42000", 6022, ""},
    };
    for (const ErrorCase& c : cases)
        expectFails(engineHook, &all, c);
    expectFails(engineHook, &noTime, {"{t '10:20:30'}", "42000", 6022, ""});
}

TEST(BaseEscapeTest, FunctionNumbersAndNames)
{
    const struct {
        const char* Name;
        U16 Number;
    } fixed[] = {
        {"ASCII", 1},       {"CHAR", 2},       {"CONCAT", 3},      {"LCASE", 6},
        {"LEFT", 7},        {"LTRIM", 8},      {"LENGTH", 9},      {"RIGHT", 13},
        {"RTRIM", 14},      {"SOUNDEX", 15},   {"SPACE", 16},      {"SUBSTRING", 17},
        {"ucase", 18},      {"FLOOR", 29},     {"MOD", 32},        {"POWER", 34},
        {"ROUND", 37},      {"CURDATE", 43},   {"DAYOFMONTH", 46}, {"DAYOFWEEK", 47},
        {"MONTH", 51},      {"YEAR", 59},      {"USER", 61},       {"IFNULL", 63},
        {"EXTRACT", 72},    {"CONVERT", 62},   {"TIMESTAMPDIFF", 57}, {"POSITION", 68},
    };
    for (const auto& f : fixed)
        EXPECT_EQ(baseFindEscapeFunction(f.Name, std::strlen(f.Name)), f.Number) << f.Name;
    // The length decides, not a terminator: all six characters match no name, the first five are
    // UCASE.
    EXPECT_EQ(baseFindEscapeFunction("UCASEX", 6), STMT_FN_NONE);
    EXPECT_EQ(baseFindEscapeFunction("UCASEX", 5), STMT_FN_UCASE);
    // The numbers run from 1 without gaps, and each name must lead back to its own number, so no
    // two numbers can share a name.
    for (U16 n = 1; n <= STMT_FN_EXTRACT; ++n) {
        const char* name = baseEscapeFunctionName(n);
        ASSERT_NE(name, nullptr) << n;
        EXPECT_EQ(baseFindEscapeFunction(name, std::strlen(name)), n) << name;
    }
    EXPECT_EQ(baseEscapeFunctionName(STMT_FN_EXTRACT + 1), nullptr);
}

}  // namespace

// Nesting is bounded, so that hostile text cannot exhaust the stack: a nest
// at the bound expands, one past it fails with one diagnostic, and a very
// deep one fails the same way.
TEST(BaseEscapeTest, NestingDepthIsBounded)
{
    // Builds depth clauses around x: nest(2) is {fn UCASE({fn UCASE(x)})}.
    auto nest = [](size_t depth) {
        std::string sql;
        for (size_t i = 0; i < depth; ++i)
            sql += "{fn UCASE(";
        sql += "x";
        for (size_t i = 0; i < depth; ++i)
            sql += ")}";
        return sql;
    };
    EngineTypes all;
    std::string expected;
    for (size_t i = 0; i < BASE_MAX_ESCAPE_DEPTH; ++i)
        expected += "UPPER(";
    expected += "x" + std::string(BASE_MAX_ESCAPE_DEPTH, ')');
    std::string atBound = nest(BASE_MAX_ESCAPE_DEPTH);
    expectScans(engineHook, &all, true, {atBound.c_str(), expected.c_str(), 0});

    for (size_t depth : {size_t{BASE_MAX_ESCAPE_DEPTH} + 1, size_t{100000}}) {
        std::string sql = nest(depth);
        // Each opening "{fn UCASE(" is ten characters long, so the first clause past the bound
        // starts at ten times the bound. Both depths must report that same place, which shows that
        // the scan stops there.
        std::string offset = "offset " + std::to_string(BASE_MAX_ESCAPE_DEPTH * 10);
        expectFails(engineHook, &all, {sql.c_str(), "42000", 6031, offset.c_str()});
    }
    // The vendor form must obey the bound as well. Only the failure and its single diagnostic are
    // checked, not the offset.
    std::string vendor = "--(*vendor(v),product(p) fn UCASE(" + nest(100000) + ")*)--";
    BaseSqlString out;
    EXPECT_EQ(baseScanSql(engineHook, &all, vendor, true, &out), UTFAILURE);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
    UtErrorKeeper::clearAll();
}
