/*
 * Cuts one token per call out of NUL-terminated text. buttoken first moves past blanks and
 * comments, then scanToken chooses a scanner from the flags and the first bytes. The scanners work
 * on the source text and report just an end pointer, so the length is checked before a byte is
 * copied. Upper-casing is done last, on the copy in the caller's buffer. No state is kept between
 * calls except the caller's cursor, which is written once everything has succeeded.
 */
#include "buttoken.h"

#include "uterror.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <cstring>

namespace {

bool isLetter(U8 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(U8 c)
{
    return c >= '0' && c <= '9';
}

// "#" is left out: it is the not-equal operator, so a#5 must read as three tokens.
bool isWordStart(U8 c)
{
    return isLetter(c) || c == '_' || c == '$' || c == '@' || c >= 0x80;
}

bool isWordChar(U8 c)
{
    return isWordStart(c) || isDigit(c);
}

bool isPathChar(U8 c)
{
    // strchr also finds the string's own terminator, so without the zero test the NUL would count
    // as a path character and scanPath would run past the text.
    return isWordChar(c) || (c != 0 && std::strchr("./\\:-~#", c) != nullptr);
}

bool isIdentifierQuote(U8 c)
{
    return c == '"' || c == '`' || c == '[';
}

bool isQuote(U8 c)
{
    return c == '\'' || isIdentifierQuote(c);
}

U32 textLength(const U8* text)
{
    return static_cast<U32>(std::strlen(reinterpret_cast<const char*>(text)));
}

// Past the closing quote of the quoted text opening at open, or nullptr when
// the text ends first.
const U8* findQuoteEnd(const U8* open)
{
    U8 close = *open == '[' ? ']' : *open;
    for (const U8* p = open + 1; *p;) {
        // A doubled closing quote is skipped as a pair: in 'a''b' the second quote is followed by
        // another, so the scan goes on and ends after the fourth. For "[" just "]" closes, so
        // [a[b] ends at its first "]".
        if (*p == close) {
            if (p[1] != close)
                return p + 1;
            p += 2;
        } else {
            p = utCharNext(p);
        }
    }
    return nullptr;
}

// On an unterminated quote *end becomes nullptr, so callers that pass their own scan pointer must
// return at once and not read through it.
UtStatus scanQuoted(const U8* open, const U8** end)
{
    *end = findQuoteEnd(open);
    return *end ? UTSUCCESS : utFailWithText(UTMSG_UNTERMINATED_QUOTE, open, textLength(open));
}

UtStatus scanBraces(const U8* open, const U8** end)
{
    U32 depth = 0;
    for (const U8* p = open; *p;) {
        // Quoted text is stepped over whole, so a brace inside it leaves depth alone: {'}'} ends
        // at its last brace.
        if (isQuote(*p)) {
            if (scanQuoted(p, &p) != UTSUCCESS)
                return UTFAILURE;
            continue;
        }
        if (*p == '{')
            depth++;
        else if (*p == '}' && --depth == 0) {
            *end = p + 1;
            return UTSUCCESS;
        }
        p = utCharNext(p);
    }
    return utFailWithText(UTMSG_UNTERMINATED_BRACE, open, textLength(open));
}

const U8* scanDigits(const U8* p)
{
    while (isDigit(*p))
        p++;
    return p;
}

const U8* scanNumber(const U8* p)
{
    p = scanDigits(p);
    if (*p == '.')
        p = scanDigits(p + 1);
    if (*p == 'E' || *p == 'e') {
        // The exponent is tried on a second pointer, so 12E+X ends after 12 and the E is left for
        // the next call.
        const U8* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            exponent++;
        if (isDigit(*exponent))
            p = scanDigits(exponent);
    }
    return p;
}

const U8* scanWord(const U8* p)
{
    while (isWordChar(*p))
        p = utCharNext(p);
    return p;
}

// A name or quoted name at p; p is left alone when neither starts there.
UtStatus scanNamePart(const U8* p, const U8** end)
{
    *end = p;
    if (isIdentifierQuote(*p))
        return scanQuoted(p, end);
    if (isWordStart(*p))
        *end = scanWord(p);
    return UTSUCCESS;
}

// Extends the name ending at *end over ".name" parts that follow directly.
UtStatus scanQualifiedName(const U8** end)
{
    while (**end == '.') {
        const U8* partEnd;
        if (scanNamePart(*end + 1, &partEnd) != UTSUCCESS)
            return UTFAILURE;
        // No name follows the ".", so the dot stays outside the token: E.* gives E and leaves ".*"
        // to later calls.
        if (partEnd == *end + 1)
            break;
        *end = partEnd;
    }
    return UTSUCCESS;
}

// Always advances at least one byte, so a caller looping over tokens makes progress. That single
// byte cannot split a multi-byte character, since bytes from 0x80 up are path characters.
UtStatus scanPath(const U8* start, bool quoted, const U8** end)
{
    const U8* p = start;
    for (;;) {
        if (p[0] == '/' && p[1] == '*')
            break;  // a comment right after the name (no path holds "/*")
        if (isPathChar(*p))
            p = utCharNext(p);
        else if (quoted && isIdentifierQuote(*p)) {
            if (scanQuoted(p, &p) != UTSUCCESS)
                return UTFAILURE;
        } else
            break;
    }
    *end = p == start ? start + 1 : p;
    return UTSUCCESS;
}

bool isTwoCharOperator(const U8* p)
{
    static constexpr char OPERATORS[][3] = {"<=", ">=", "<>", "!=", "!<",
                                            "!>", "*=", "=*", "**", "||"};
    for (const char* op : OPERATORS)
        if (p[0] == U8(op[0]) && p[1] == U8(op[1]))
            return true;
    return false;
}

UtStatus skipBlanksAndComments(const U8** cursor)
{
    const U8* p = *cursor;
    for (;;) {
        if (utIsWhiteSpace(*p)) {
            p++;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                p++;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* close = std::strstr(reinterpret_cast<const char*>(p + 2), "*/");
            if (!close)
                return utFailWithText(UTMSG_UNTERMINATED_COMMENT, p, textLength(p));
            p = reinterpret_cast<const U8*>(close) + 2;
        } else {
            break;
        }
    }
    *cursor = p;
    return UTSUCCESS;
}

// Finds the end of the token at start (not at the NUL) and whether its words
// are upper-cased.
UtStatus scanToken(const U8* start, U16 flags, const U8** end, bool* upperCase)
{
    U16 type = flags & TOKEN_TYPE_MASK;
    bool value = type == TOKEN_VALUE;
    const U8* p = start;
    *upperCase = false;
    if (type == TOKEN_PATH)
        return scanPath(start, flags & TOKEN_QUOTED, end);
    if (*p == '{' && ((flags & TOKEN_BRACES) || type == TOKEN_SQLWORD))
        return scanBraces(start, end);
    // Brace and number tokens return while *upperCase is still false, so 1e5 keeps its small e.
    // This test also comes before the word test because a number may be followed directly by
    // letters.
    if (isDigit(*p) || (value && *p == '.' && isDigit(p[1]))) {
        *end = scanNumber(p);
        return UTSUCCESS;
    }
    *upperCase = !(flags & TOKEN_KEEPCASE);
    // Tested ahead of the operator fallback, which would return the "." alone. A NUL after the dot
    // fails isLetter, so p[2] is not read beyond the text.
    if (value && *p == '.' && isLetter(p[1]) && p[2] == '.') {
        *end = p + 3;
        return UTSUCCESS;
    }
    if (*p == '\'')
        return scanQuoted(p, end);
    if (isWordStart(*p) || isIdentifierQuote(*p)) {
        if (scanNamePart(p, end) != UTSUCCESS)
            return UTFAILURE;
        return value ? scanQualifiedName(end) : UTSUCCESS;
    }
    *end = type != TOKEN_SQLWORD && isTwoCharOperator(p) ? p + 2 : p + 1;
    return UTSUCCESS;
}

void upperCaseOutsideQuotes(U8* token)
{
    // The token was scanned whole, so each quoted part in it is closed.
    for (U8* p = token; *p;) {
        // Quoted parts are jumped over and the stretches between them upper-cased in place:
        // e."Name" becomes E."Name".
        if (isQuote(*p)) {
            p = const_cast<U8*>(findQuoteEnd(p));
            continue;
        }
        U8* run = p;
        while (*p && !isQuote(*p))
            p++;
        strUpper(run, static_cast<U32>(p - run));
    }
}

}  // namespace

UtStatus buttoken(const U8** cursor, U8* token, U16 flags, U32 tokenSize)
{
    if (tokenSize == 0)
        return utFail(UTMSG_BUFFER_TOO_SMALL, "token");
    // Set before anything can fail, so each later failure leaves an empty token.
    token[0] = 0;
    const U8* start = *cursor;
    if (skipBlanksAndComments(&start) != UTSUCCESS)
        return UTFAILURE;
    const U8* end = start;
    bool upperCase = false;
    // At the NUL scanToken is not called, since its fallback would take one byte and move the
    // cursor past the end of the text. start and end then stay equal and the token is empty.
    if (*start && scanToken(start, flags, &end, &upperCase) != UTSUCCESS)
        return UTFAILURE;
    U32 length = static_cast<U32>(end - start);
    // Equal lengths fail too, because the NUL needs a byte: a tokenSize of 4 holds at most three
    // bytes of text.
    if (length >= tokenSize)
        return utFailWithText(UTMSG_TOKEN_TOO_LONG, start, textLength(start));
    std::memcpy(token, start, length);
    token[length] = 0;
    if (upperCase)
        upperCaseOutsideQuotes(token);
    *cursor = end;
    return UTSUCCESS;
}
