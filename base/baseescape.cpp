/*
 * Copies SQL text while replacing ODBC escape clauses, in braces or in the "--(*vendor(...)" form,
 * with what a driver's hook writes for them, and counts the parameter markers. baseScanSql runs an
 * EscapeScanner, whose scanUntil and expandClause call each other, so an inner clause is expanded
 * before the one around it. A clause's finished body is checked by kind and handed to the hook in
 * a buffer of its own. Hooks use checkEscapeArgumentCount and copyEscapeArgument to pick arguments
 * out of that buffer. Quoted text and comments pass through untouched, because the helpers share
 * skipInert to step over them.
 */
#include "baseescape.h"

#include "basediag.h"
#include "utreplacestring.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string_view>
#include <vector>

namespace {

enum EscapeMessage : U16 {
    ESCMSG_UNTERMINATED = 6023,
    ESCMSG_UNBALANCED = 6024,
    ESCMSG_UNKNOWN_CLAUSE = 6025,
    ESCMSG_UNKNOWN_FUNCTION = 6026,
    ESCMSG_MALFORMED = 6027,
    ESCMSG_BAD_DATETIME = 6028,
    ESCMSG_NO_SUCH_ARGUMENT = 6029,
    ESCMSG_MARKERS_CHANGED = 6030,
    ESCMSG_TOO_DEEP = 6031,
};

// The same value as npos, so results of the string searches can be compared with it directly.
constexpr size_t NOT_FOUND = std::string_view::npos;

// Indexed by EscapeFunctionType.
const char* const FUNCTION_NAMES[] = {
    nullptr,
    "ASCII", "CHAR", "CONCAT", "DIFFERENCE", "INSERT", "LCASE", "LEFT", "LTRIM", "LENGTH",
    "LOCATE", "REPEAT", "REPLACE", "RIGHT", "RTRIM", "SOUNDEX", "SPACE", "SUBSTRING", "UCASE",
    "ABS", "ACOS", "ASIN", "ATAN", "ATAN2", "CEILING", "COS", "COT", "DEGREES", "EXP", "FLOOR",
    "LOG", "LOG10", "MOD", "PI", "POWER", "RADIANS", "RAND", "ROUND", "SIGN", "SIN", "SQRT",
    "TAN", "TRUNCATE",
    "CURDATE", "CURTIME", "DAYNAME", "DAYOFMONTH", "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE",
    "MONTH", "MONTHNAME", "NOW", "QUARTER", "SECOND", "TIMESTAMPADD", "TIMESTAMPDIFF", "WEEK",
    "YEAR",
    "DATABASE", "USER", "CONVERT", "IFNULL",
    "BIT_LENGTH", "CHAR_LENGTH", "CHARACTER_LENGTH", "OCTET_LENGTH", "POSITION",
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "EXTRACT",
};
constexpr U16 FUNCTION_COUNT = sizeof FUNCTION_NAMES / sizeof FUNCTION_NAMES[0];
// This catches a missing or surplus name, but not two names in the wrong order: the position in
// the table is the function number.
static_assert(FUNCTION_COUNT == STMT_FN_EXTRACT + 1, "one name per function number");

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The cast matters for bytes from 0x80 up: where char is signed they are negative, and
// std::isalnum is undefined for such values.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Returns a view into the same characters, which trimPart relies on to work out where the trimmed
// part starts. Text of blanks alone becomes empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

size_t skipBlanks(std::string_view text, size_t pos) {
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    return pos;
}

// Returns UTFAILURE in every case, so a caller can post the error and leave in one statement.
UtStatus fail(U16 stateIndex, U16 message, const std::string& argument) {
    addOdbcError(stateIndex, message, argument.c_str());
    return UTFAILURE;
}

// Builds "offset 7", or "'foo' at offset 7" when what is given. The offsets passed in are
// zero-based positions in the scanner's whole SQL text, also for nested clauses.
UtStatus failAt(U16 stateIndex, U16 message, size_t offset, std::string_view what = {}) {
    std::string argument(what);
    argument += argument.empty() ? "offset " : " at offset ";
    argument += std::to_string(offset);
    return fail(stateIndex, message, argument);
}

// The end of the quoted literal, quoted name or (with comments) comment that
// starts at text[pos]; pos when none starts there; NOT_FOUND when it is not
// closed. A doubled closing quote stands for itself.
size_t skipInert(std::string_view text, size_t pos, bool comments) {
    // The character is read without a bounds check, so pos must lie inside text.
    char c = text[pos];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
        char close = c == '[' ? ']' : c;
        for (size_t i = pos + 1; i < text.size(); ++i) {
            if (text[i] != close)
                continue;
            // In 'a''b' the quote at 2 is followed by another at 3, so both are skipped; the quote
            // at 5 closes the literal and the result is 6.
            if (i + 1 < text.size() && text[i + 1] == close) {
                ++i;
                continue;
            }
            return i + 1;
        }
        return NOT_FOUND;
    }
    if (!comments || pos + 1 >= text.size())
        return pos;
    if (c == '-' && text[pos + 1] == '-') {
        // The line end belongs to the comment. One that runs to the end of the text counts as
        // closed, unlike an open block comment.
        size_t end = text.find('\n', pos);
        return end == NOT_FOUND ? text.size() : end + 1;
    }
    if (c == '/' && text[pos + 1] == '*') {
        size_t end = text.find("*/", pos + 2);
        return end == NOT_FOUND ? NOT_FOUND : end + 2;
    }
    return pos;
}

// Whether text ends inside a "--" comment, which runs to the end of its line.
bool endsInLineComment(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t end = skipInert(text, i, true);
        if (end == NOT_FOUND)
            return false;
        if (end == i) {
            ++i;
            continue;
        }
        // This expects trimmed text. A comment whose line end is the last character would also
        // reach text.size() and be reported as open.
        if (end == text.size() && text.compare(i, 2, "--") == 0)
            return true;
        i = end;
    }
    return false;
}

// Trims the blanks around a part of a clause (text lies within a clause that
// is closed after it), keeping the line end that closes a "--" comment at
// its end: written without it, the comment would run on over whatever
// follows the part in the output.
std::string_view trimPart(std::string_view text) {
    std::string_view trimmed = trim(text);
    if (!endsInLineComment(trimmed))
        return trimmed;
    // For " a --x \n " the trimmed part is "a --x" at 1; the search from 6 finds the line end at
    // 7, so the result is "a --x \n", seven characters from 1 to 7.
    size_t start = static_cast<size_t>(trimmed.data() - text.data());
    size_t lineEnd = text.find('\n', start + trimmed.size());
    return lineEnd == NOT_FOUND ? text.substr(start) : text.substr(start, lineEnd - start + 1);
}

U32 countMarkers(std::string_view text) {
    U32 count = 0;
    for (size_t i = 0; i < text.size();) {
        size_t end = skipInert(text, i, true);
        // An unclosed quote or block comment makes the rest inert, so counting stops. scanUntil
        // treats such a rest the same way, which keeps the two counts comparable.
        if (end == NOT_FOUND)
            break;
        if (end != i) {
            i = end;
            continue;
        }
        count += text[i] == '?';
        ++i;
    }
    return count;
}

// The ')' or '}' that closes the group opened at text[open], or NOT_FOUND.
size_t findClose(std::string_view text, size_t open) {
    // One counter serves parentheses and braces alike. In "(a,(b))" it goes 1, 2, 1, 0 and the
    // result is 6. The character at open must be an opening one, or the count starts wrong.
    int depth = 0;
    for (size_t i = open; i < text.size();) {
        size_t end = skipInert(text, i, true);
        if (end == NOT_FOUND)
            return NOT_FOUND;
        if (end != i) {
            i = end;
            continue;
        }
        char c = text[i];
        if (c == '(' || c == '{')
            ++depth;
        else if ((c == ')' || c == '}') && --depth == 0)
            return i;
        ++i;
    }
    return NOT_FOUND;
}

// The arguments between the parentheses of a list, split at the commas
// outside groups and literals, each trimmed; none for "()".
std::vector<std::string_view> splitArguments(std::string_view inner) {
    std::vector<std::string_view> arguments;
    if (trim(inner).empty())
        return arguments;
    int depth = 0;
    size_t start = 0;
    // The loop also visits the position after the last character, which is where the last argument
    // is stored. Empty arguments are kept, so "a,,b" gives three parts and callers can reject the
    // middle one.
    for (size_t i = 0; i <= inner.size();) {
        if (i == inner.size() || (depth == 0 && inner[i] == ',')) {
            arguments.push_back(trimPart(inner.substr(start, i - start)));
            start = ++i;
            continue;
        }
        size_t end = skipInert(inner, i, true);
        // An unclosed literal or comment takes the rest of the list into the current argument.
        if (end == NOT_FOUND)
            end = inner.size();
        if (end != i) {
            i = end;
            continue;
        }
        char c = inner[i];
        // Commas inside a nested call must not split: "a, f(b,c)" gives "a" and "f(b,c)", because
        // depth is 1 at the second comma.
        depth += (c == '(' || c == '{') - (c == ')' || c == '}');
        ++i;
    }
    return arguments;
}

// A name, literal, marker, call or parenthesized group, which an operator
// written beside it cannot split.
bool isSingleTerm(std::string_view argument) {
    for (size_t i = 0; i < argument.size();) {
        size_t end = skipInert(argument, i, false);
        if (end == NOT_FOUND)
            return false;
        if (end != i) {
            i = end;
            continue;
        }
        char c = argument[i];
        if (c == '(' || c == '{') {
            end = findClose(argument, i);
            if (end == NOT_FOUND)
                return false;
            i = end + 1;
            continue;
        }
        // Blanks and operators fail this test: "f(a+b)" is one term since its group is skipped
        // whole, while "a+b" and "-1" are not. Bytes from 0x80 up pass as parts of a name.
        if (!isWordChar(c) && c != '.' && c != '?' && c != '$' && c != '#' && c != '@' &&
            static_cast<unsigned char>(c) < 0x80)
            return false;
        ++i;
    }
    return true;
}

bool digitsAt(std::string_view text, size_t pos, size_t count) {
    if (pos + count > text.size())
        return false;
    return std::all_of(text.begin() + pos, text.begin() + pos + count, isDigit);
}

// Checks the shape alone, not the calendar: "2024-13-99" passes.
bool isDate(std::string_view text) {
    return text.size() == 10 && digitsAt(text, 0, 4) && text[4] == '-' && digitsAt(text, 5, 2) &&
           text[7] == '-' && digitsAt(text, 8, 2);
}

// hh:mm:ss with 1 to 9 digits of fractional seconds or none.
bool isTime(std::string_view text) {
    if (text.size() < 8 || !digitsAt(text, 0, 2) || text[2] != ':' || !digitsAt(text, 3, 2) ||
        text[5] != ':' || !digitsAt(text, 6, 2))
        return false;
    if (text.size() == 8)
        return true;
    // Nine characters are the eight of hh:mm:ss and the dot. "08:15:30.25" has 11, so two digits
    // follow; a bare dot at the end gives 0 and is refused.
    size_t fraction = text.size() - 9;
    return text[8] == '.' && fraction >= 1 && fraction <= 9 && digitsAt(text, 9, fraction);
}

bool isTimestamp(std::string_view text) {
    // Nineteen is the length of "yyyy-mm-dd hh:mm:ss". Testing it first makes text[10] and the
    // substr calls valid.
    return text.size() >= 19 && isDate(text.substr(0, 10)) && text[10] == ' ' &&
           isTime(text.substr(11));
}

bool isQuotedLiteral(std::string_view text) {
    // The literal must span the whole text: for "'a' 'b'" skipInert stops at 3 of 7, so two
    // literals side by side are refused.
    return text.size() >= 2 && text[0] == '\'' && skipInert(text, 0, false) == text.size();
}

// The interval type of "[+|-]'value' qualifier", 0 when the qualifier is not
// one of ODBC's thirteen.
U16 intervalType(std::string_view body) {
    // The order is part of the result. A single field's index is added to STMT_ESC_INTERVAL_YEAR,
    // and PAIRS names its start and end fields by the same indexes.
    static const char* const FIELDS[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
    struct Pair {
        int Start, End;
        U16 Type;
    };
    static const Pair PAIRS[] = {
        {0, 1, STMT_ESC_INTERVAL_YEAR_TO_MONTH},   {2, 3, STMT_ESC_INTERVAL_DAY_TO_HOUR},
        {2, 4, STMT_ESC_INTERVAL_DAY_TO_MINUTE},   {2, 5, STMT_ESC_INTERVAL_DAY_TO_SECOND},
        {3, 4, STMT_ESC_INTERVAL_HOUR_TO_MINUTE},  {3, 5, STMT_ESC_INTERVAL_HOUR_TO_SECOND},
        {4, 5, STMT_ESC_INTERVAL_MINUTE_TO_SECOND},
    };
    size_t i = 0;
    if (i < body.size() && (body[i] == '+' || body[i] == '-'))
        i = skipBlanks(body, i + 1);
    if (i >= body.size() || body[i] != '\'')
        return 0;
    // The quoted value is stepped over without a look at its content; the type depends on the
    // qualifier alone.
    i = skipInert(body, i, false);
    if (i == NOT_FOUND)
        return 0;
    // Reads a word and the precision in parentheses after it; an unclosed
    // precision leaves i past the end.
    auto readField = [&](std::string_view* word) {
        *word = {};
        if (i > body.size())
            return;
        i = skipBlanks(body, i);
        size_t start = i;
        while (i < body.size() && isWordChar(body[i]))
            ++i;
        *word = body.substr(start, i - start);
        size_t open = skipBlanks(body, i);
        if (open < body.size() && body[open] == '(') {
            size_t close = body.find(')', open);
            // One past the size marks an unclosed precision. It differs from the size itself,
            // which means the text ended properly, and the tests of i > body.size() below turn it
            // into 0.
            i = close == NOT_FOUND ? body.size() + 1 : close + 1;
        }
    };
    auto fieldIndex = [&](std::string_view word) {
        for (int f = 0; f < 6; ++f)
            if (equalsNoCase(word, FIELDS[f]))
                return f;
        return -1;
    };
    std::string_view word;
    readField(&word);
    int start = fieldIndex(word);
    if (start < 0 || i > body.size())
        return 0;
    // Nothing follows the first field, so this is a single-field interval: "'5' HOUR" has start 3
    // and gives STMT_ESC_INTERVAL_YEAR + 3.
    if (skipBlanks(body, i) == body.size())
        return static_cast<U16>(STMT_ESC_INTERVAL_YEAR + start);
    readField(&word);
    if (!equalsNoCase(word, "TO"))
        return 0;
    readField(&word);
    int end = fieldIndex(word);
    if (i > body.size() || skipBlanks(body, i) != body.size())
        return 0;
    // "'1 10' DAY(3) TO SECOND(2)" arrives with start 2 and end 5 and matches the fourth pair. A
    // reversed order such as HOUR TO DAY, or an unknown end field (-1), matches none.
    for (const Pair& pair : PAIRS)
        if (pair.Start == start && pair.End == end)
            return pair.Type;
    return 0;
}

// The order matters: TYPES in expandBody is indexed by these values.
enum ClauseKind : U8 {
    CLAUSE_DATE, CLAUSE_TIME, CLAUSE_TIMESTAMP, CLAUSE_FN, CLAUSE_OJ, CLAUSE_ESCAPE,
    CLAUSE_CALL, CLAUSE_CALL_RETURN, CLAUSE_INTERVAL, CLAUSE_GUID, CLAUSE_UNKNOWN,
};

// Compares whole words, so "t" and "ts" cannot be confused whatever their order in the table.
// CLAUSE_CALL_RETURN is not found here; expandClause sets it after reading "?=".
ClauseKind findClauseKind(std::string_view keyword) {
    static const struct {
        const char* Keyword;
        ClauseKind Kind;
    } KEYWORDS[] = {
        {"d", CLAUSE_DATE},      {"t", CLAUSE_TIME},     {"ts", CLAUSE_TIMESTAMP},
        {"fn", CLAUSE_FN},       {"oj", CLAUSE_OJ},      {"escape", CLAUSE_ESCAPE},
        {"call", CLAUSE_CALL},   {"interval", CLAUSE_INTERVAL}, {"guid", CLAUSE_GUID},
    };
    for (const auto& entry : KEYWORDS)
        if (equalsNoCase(keyword, entry.Keyword))
            return entry.Kind;
    return CLAUSE_UNKNOWN;
}

// Holds the state of one pass over one SQL text. Sql is a view, so the caller's string must
// outlive the scanner, and Markers adds up from construction on, so a second scan on the same
// object would count twice.
class EscapeScanner {
public:
    EscapeScanner(BaseEscapeHook hook, void* context, std::string_view sql, bool expand)
        : Hook(hook), Context(context), Sql(sql), Expand(expand) {}

    UtStatus scan(std::string* out)
    {
        size_t pos = 0;
        bool closed = false;
        // The closed flag can be ignored: with CLOSE_NONE a stray '}' is an error, or plain text
        // when not expanding, and success means that the end was reached.
        return scanUntil(&pos, CLOSE_NONE, out, &closed);
    }
    U32 getMarkers() const { return Markers; }

private:
    enum Closer : U8 { CLOSE_NONE, CLOSE_BRACE, CLOSE_VENDOR };

    // Copies and expands Sql from *pos up to the closer (left at *pos) or
    // the end; *closed tells which.
    UtStatus scanUntil(size_t* pos, Closer closer, std::string* out, bool* closed)
    {
        *closed = false;
        while (*pos < Sql.size()) {
            size_t i = *pos;
            char c = Sql[i];
            // This has to come before the inert text is skipped. Otherwise "*)" would be copied as
            // plain text and the "--" after it taken for a line comment.
            if (closer == CLOSE_VENDOR && Sql.compare(i, 4, "*)--") == 0) {
                *closed = true;
                return UTSUCCESS;
            }
            // A vendor header begins with "--", so it too must be recognised before skipInert
            // would swallow the line as a comment.
            if (Expand && vendorHeaderEnd(i) != 0) {
                if (expandClause(pos, true, out) != UTSUCCESS)
                    return UTFAILURE;
                continue;
            }
            size_t end = skipInert(Sql, i, true);
            // Unclosed text is copied as it stands up to the end. At the top level that succeeds;
            // inside a clause the closer is then not found and expandClause reports the clause as
            // unterminated.
            if (end == NOT_FOUND)
                end = Sql.size();
            if (end != i) {
                out->append(Sql.substr(i, end - i));
                *pos = end;
                continue;
            }
            if (Expand && c == '{') {
                if (expandClause(pos, false, out) != UTSUCCESS)
                    return UTFAILURE;
                continue;
            }
            // In a vendor clause a brace without a partner is an error too, since that clause ends
            // at "*)--".
            if (Expand && c == '}') {
                if (closer != CLOSE_BRACE)
                    return failAt(BASE_STATE_SYNTAX, ESCMSG_UNBALANCED, i);
                *closed = true;
                return UTSUCCESS;
            }
            // Counted whether or not escapes are expanded. Quoted text and comments were skipped
            // above, so a '?' in them does not count.
            Markers += c == '?';
            out->push_back(c);
            ++*pos;
        }
        return UTSUCCESS;
    }

    // The end of "--(*vendor(name),product(name)" at pos, 0 when there is none.
    size_t vendorHeaderEnd(size_t pos) const
    {
        if (Sql.compare(pos, 4, "--(*") != 0)
            return 0;
        size_t i = pos + 4;
        // Matches one keyword with its parenthesized name and moves i past it. The name must not
        // be empty, but its text is not compared with anything.
        auto word = [&](const char* expected) {
            i = skipBlanks(Sql, i);
            size_t length = std::char_traits<char>::length(expected);
            if (!equalsNoCase(Sql.substr(i, length), expected))
                return false;
            i = skipBlanks(Sql, i + length);
            if (i >= Sql.size() || Sql[i] != '(')
                return false;
            // The name ends on its line: looking further would make every
            // line that opens a header and never closes it scan the rest of
            // the text.
            size_t close = Sql.find_first_of(")\n", i);
            if (close == NOT_FOUND || Sql[close] != ')' || close == i + 1)
                return false;
            i = close + 1;
            return true;
        };
        if (!word("vendor"))
            return 0;
        i = skipBlanks(Sql, i);
        // The comma is optional. For "--(*vendor(a),product(b)" the result is 24, the position
        // where the clause's keyword may begin.
        if (i < Sql.size() && Sql[i] == ',')
            ++i;
        return word("product") ? i : 0;
    }

    // Expands the clause that starts at *pos and moves *pos past it.
    UtStatus expandClause(size_t* pos, bool vendor, std::string* out)
    {
        size_t start = *pos;
        // Each level of nesting is a level of recursion.
        if (Depth == BASE_MAX_ESCAPE_DEPTH)
            return failAt(BASE_STATE_SYNTAX, ESCMSG_TOO_DEEP, start);
        size_t i = skipBlanks(Sql, vendor ? vendorHeaderEnd(start) : start + 1);
        bool returnForm = i < Sql.size() && Sql[i] == '?';
        if (returnForm) {
            // This marker is consumed here and does not become part of the body, so scanUntil will
            // not count it: "{?=call p(?)}" gives 2 in total.
            ++Markers;
            i = skipBlanks(Sql, i + 1);
            if (i >= Sql.size() || Sql[i] != '=')
                return failAt(BASE_STATE_SYNTAX, ESCMSG_MALFORMED, start, "'=' expected after '?'");
            i = skipBlanks(Sql, i + 1);
        }
        size_t keywordStart = i;
        while (i < Sql.size() && isWordChar(Sql[i]))
            ++i;
        std::string_view keyword = Sql.substr(keywordStart, i - keywordStart);
        ClauseKind kind = findClauseKind(keyword);
        if (returnForm && kind != CLAUSE_CALL)
            return failAt(BASE_STATE_SYNTAX, ESCMSG_MALFORMED, start, "call expected after '?='");
        if (kind == CLAUSE_UNKNOWN)
            return failAt(BASE_STATE_SYNTAX, ESCMSG_UNKNOWN_CLAUSE, start,
                          "'" + std::string(keyword) + "'");
        if (returnForm)
            kind = CLAUSE_CALL_RETURN;
        std::string body;
        bool closed = false;
        *pos = i;
        // Scanning the body expands the clauses nested in it, so body already holds the hook's
        // text for them. Depth is lowered before the status is tested, which keeps it balanced on
        // failure as well.
        ++Depth;
        UtStatus scanned = scanUntil(pos, vendor ? CLOSE_VENDOR : CLOSE_BRACE, &body, &closed);
        --Depth;
        if (scanned != UTSUCCESS)
            return UTFAILURE;
        // scanUntil also succeeds at the end of the text, so success alone does not prove that the
        // clause was closed.
        if (!closed)
            return failAt(BASE_STATE_SYNTAX, ESCMSG_UNTERMINATED, start);
        *pos += vendor ? 4 : 1;
        return expandBody(kind, trimPart(body), start, out);
    }

    UtStatus expandBody(ClauseKind kind, std::string_view body, size_t start, std::string* out)
    {
        switch (kind) {
        case CLAUSE_DATE:
            return expandDateTime(STMT_ESC_DATE, isDate, body, start, out);
        case CLAUSE_TIME:
            return expandDateTime(STMT_ESC_TIME, isTime, body, start, out);
        case CLAUSE_TIMESTAMP:
            return expandDateTime(STMT_ESC_TIMESTAMP, isTimestamp, body, start, out);
        case CLAUSE_FN:
            return expandFunction(body, start, out);
        case CLAUSE_INTERVAL: {
            // The hook learns the exact interval type but receives the whole body, with sign,
            // quotes and qualifier.
            U16 type = intervalType(body);
            if (type == 0)
                return failAt(BASE_STATE_SYNTAX, ESCMSG_MALFORMED, start, "interval literal");
            return runHook(type, STMT_FN_NONE, body, false, out);
        }
        default:
            break;
        }
        // Indexed by ClauseKind. The zeros stand for kinds that have returned from the switch
        // above. CLAUSE_UNKNOWN lies beyond the table, and expandClause refuses it before coming
        // here.
        static const U16 TYPES[] = {0, 0, 0, 0, STMT_ESC_OJ, STMT_ESC_LIKE, STMT_ESC_CALL,
                                    STMT_ESC_CALL_RETURN, 0, STMT_ESC_GUID};
        if (body.empty())
            return failAt(BASE_STATE_SYNTAX, ESCMSG_MALFORMED, start, "empty escape clause");
        return runHook(TYPES[kind], STMT_FN_NONE, body, false, out);
    }

    UtStatus expandDateTime(U16 type, bool (*isValid)(std::string_view), std::string_view body,
                            size_t start, std::string* out)
    {
        // isQuotedLiteral comes first because it guarantees two characters, without which size() -
        // 2 would wrap around.
        if (!isQuotedLiteral(body) || !isValid(body.substr(1, body.size() - 2)))
            return failAt(BASE_STATE_BAD_DATETIME_FORMAT, ESCMSG_BAD_DATETIME, start,
                          std::string(body));
        // The hook gets the value without its quotes: for {d '2024-02-29'} it sees ten characters.
        // Whatever it leaves unread is dropped, so the bare value cannot end up unquoted in the
        // output.
        return runHook(type, STMT_FN_NONE, body.substr(1, body.size() - 2), true, out);
    }

    UtStatus expandFunction(std::string_view body, size_t start, std::string* out)
    {
        size_t nameEnd = 0;
        while (nameEnd < body.size() && isWordChar(body[nameEnd]))
            ++nameEnd;
        if (nameEnd == 0)
            return failAt(BASE_STATE_SYNTAX, ESCMSG_MALFORMED, start, "function name expected");
        std::string_view name = body.substr(0, nameEnd);
        U16 function = baseFindEscapeFunction(name.data(), name.size());
        if (function == STMT_FN_NONE)
            return failAt(BASE_STATE_SYNTAX, ESCMSG_UNKNOWN_FUNCTION, start, std::string(name));
        std::string_view arguments = trim(body.substr(nameEnd));
        // The list may be absent, but if present its first parenthesis must close at the last
        // character. "(a)+(b)" is refused, as its first group ends at 2 and not at 6.
        if (!arguments.empty() &&
            (arguments[0] != '(' || findClose(arguments, 0) != arguments.size() - 1))
            return failAt(BASE_STATE_SYNTAX, ESCMSG_MALFORMED, start,
                          "argument list of " + std::string(name));
        return runHook(STMT_ESC_FN, function, arguments, false, out);
    }

    // Hands pending to the hook in a buffer of its own and appends what the
    // hook made of it.
    UtStatus runHook(U16 type, U16 function, std::string_view pending, bool dropLeftover,
                     std::string* out)
    {
        UtReplaceString text;
        U32 length = static_cast<U32>(pending.size());
        if (text.assign(reinterpret_cast<const U8*>(pending.data()), length) != UTSUCCESS ||
            text.setLimit(length) != UTSUCCESS)
            return UTFAILURE;
        if (Hook(Context, &text, length, type, function) != UTSUCCESS)
            return UTFAILURE;
        // What the hook left pending is either discarded or kept by moving the insertion point
        // past it. A hook that writes nothing therefore leaves the body of most clause kinds as it
        // was, while a date or time value vanishes.
        U32 left = text.getPendingLength();
        if ((dropLeftover ? text.discardBytes(left) : text.increaseInsertionPoint(left)) !=
            UTSUCCESS)
            return UTFAILURE;
        text.clearLimit();
        std::string_view result(reinterpret_cast<const char*>(text.getText()), text.getLength());
        // The body's markers were already added to Markers during the scan, and parameters are
        // bound by position. A hook that turns "(?,0)" into text with two markers, or with none,
        // would shift the numbering, so the clause fails.
        if (countMarkers(result) != countMarkers(pending))
            return fail(BASE_STATE_SYNTAX, ESCMSG_MARKERS_CHANGED, std::string(pending));
        out->append(result);
        return UTSUCCESS;
    }

    BaseEscapeHook Hook;
    void* Context;
    std::string_view Sql;
    bool Expand;
    U32 Markers = 0;
    U32 Depth = 0;  // clauses open around the scan position
};

}  // namespace

U16 baseFindEscapeFunction(const char* name, size_t length) {
    // Starts at 1 because entry 0 is null and cannot be compared. Case is ignored: "left" gives 7.
    // The name needs no terminating zero, since its length is passed.
    for (U16 function = 1; function < FUNCTION_COUNT; ++function)
        if (equalsNoCase(std::string_view(name, length), FUNCTION_NAMES[function]))
            return function;
    return STMT_FN_NONE;
}

const char* baseEscapeFunctionName(U16 function) {
    // The result is also null for function 0, so callers must be ready for null at both ends of
    // the range.
    return function < FUNCTION_COUNT ? FUNCTION_NAMES[function] : nullptr;
}

UtStatus baseScanSql(BaseEscapeHook hook, void* context, const std::string& sql,
                     bool expandEscapes, BaseSqlString* out) {
    try {
        // The scanner keeps a view of sql, which stays valid as the caller's string outlives this
        // call. out is assigned after a successful scan, so a syntax error leaves it as it was.
        EscapeScanner scanner(hook, context, sql, expandEscapes);
        std::string text;
        text.reserve(sql.size());
        if (scanner.scan(&text) != UTSUCCESS)
            return UTFAILURE;
        *out = BaseSqlString(std::move(text), scanner.getMarkers());
        return UTSUCCESS;
    } catch (const std::bad_alloc&) {
        addOdbcError(BASE_STATE_NO_MEMORY);
        return UTFAILURE;
    }
}

namespace {

// The argument list at text's insertion point: its text up to and with the
// closing parenthesis, and its arguments.
UtStatus readArgumentList(const UtReplaceString* text, U32 remaining, std::string_view* list,
                          std::vector<std::string_view>* arguments) {
    // The views handed back point into text's own buffer, so they must not be read after text has
    // been changed. The search does not look past remaining bytes, even if more are pending.
    std::string_view pending(reinterpret_cast<const char*>(text->getPending()),
                             std::min(remaining, text->getPendingLength()));
    size_t close = pending.empty() || pending[0] != '(' ? NOT_FOUND : findClose(pending, 0);
    if (close == NOT_FOUND)
        return fail(BASE_STATE_SYNTAX, ESCMSG_MALFORMED,
                    "argument list expected: " + std::string(pending));
    *list = pending.substr(0, close + 1);
    *arguments = splitArguments(pending.substr(1, close - 1));
    return UTSUCCESS;
}

}  // namespace

// Reads the list without consuming it, so a hook can check the count first and then copy arguments
// from the same place. "()" counts as zero arguments.
UtStatus checkEscapeArgumentCount(const UtReplaceString* text, U32 remaining, U32 count) {
    try {
        std::string_view list;
        std::vector<std::string_view> arguments;
        if (readArgumentList(text, remaining, &list, &arguments) != UTSUCCESS)
            return UTFAILURE;
        if (arguments.size() == count)
            return UTSUCCESS;
        return fail(BASE_STATE_SYNTAX, ESCMSG_MALFORMED,
                    std::to_string(count) + " arguments expected, " +
                        std::to_string(arguments.size()) + " given: " + std::string(list));
    } catch (const std::bad_alloc&) {
        addOdbcError(BASE_STATE_NO_MEMORY);
        return UTFAILURE;
    }
}

UtStatus copyEscapeArgument(UtReplaceString* text, U32 remaining, U16 argument, U16 flags) {
    try {
        std::string_view list;
        std::vector<std::string_view> arguments;
        if (readArgumentList(text, remaining, &list, &arguments) != UTSUCCESS)
            return UTFAILURE;
        // Arguments are numbered from 1, so 0 is refused before argument - 1 could wrap around.
        if (argument == 0 || argument > arguments.size())
            return fail(BASE_STATE_SYNTAX, ESCMSG_NO_SUCH_ARGUMENT,
                        std::to_string(argument) + " of " + std::to_string(arguments.size()));
        std::string_view value = arguments[argument - 1];
        if (value.empty())
            return fail(BASE_STATE_SYNTAX, ESCMSG_MALFORMED,
                        "argument " + std::to_string(argument) + " is empty");
        // The piece is put together in a fixed order, whatever the flags: opening parenthesis,
        // comma, value, blank, closing parenthesis. It is a copy, so value is no longer needed
        // once text changes.
        std::string piece;
        if (flags & ESC_ARG_OPEN_PAREN)
            piece += '(';
        if (flags & ESC_ARG_COMMA)
            piece += ", ";
        // Parentheses keep an operator written beside the argument from splitting it: "a+b"
        // becomes "(a+b)", while "f(a+b)" stays bare. With ESC_ARG_OPEN_PAREN as well, "a+b" gives
        // "((a+b)".
        bool enclose = (flags & ESC_ARG_OPERAND) && !isSingleTerm(value);
        piece += enclose ? "(" : "";
        piece += value;
        piece += enclose ? ")" : "";
        if (flags & ESC_ARG_BLANK_AFTER)
            piece += ' ';
        if (flags & ESC_ARG_CLOSE_PAREN)
            piece += ')';
        if (text->addBytes(reinterpret_cast<const U8*>(piece.data()),
                           static_cast<U32>(piece.size())) != UTSUCCESS)
            return UTFAILURE;
        // The list stays pending until the call with ESC_ARG_LAST, so arguments can be copied in a
        // new order or more than once. If that flag is left out, runHook keeps the original list
        // in the output after the copied pieces.
        return flags & ESC_ARG_LAST ? text->discardBytes(static_cast<U32>(list.size())) : UTSUCCESS;
    } catch (const std::bad_alloc&) {
        addOdbcError(BASE_STATE_NO_MEMORY);
        return UTFAILURE;
    }
}
