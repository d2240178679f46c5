// Escape scanning: finds the ODBC escape clauses of an application's SQL and
// has the connection rewrite each one into native SQL.
//
// The scanner recognises the brace form ({d ...}, {t ...}, {ts ...},
// {fn ...}, {oj ...}, {escape ...}, {call ...}, {?=call ...},
// {interval ...}, {guid ...}) and the long form
// --(*vendor(name),product(name) ...*)--, nested clauses included, outside
// quoted literals ('...' with '' doubling), quoted names ("...", `...`,
// [...]) and comments (-- to the end of the line, /* ... */). It also
// counts the '?' parameter markers found outside those.
//
// Guarantees:
// - Inner clauses are expanded before the clause that encloses them, so the
//   hook always sees native text in arguments.
// - The hook is called once per clause with a buffer positioned at the
//   clause's contents and limited to them (below, per type); it cannot reach
//   the text around the clause. The clause's braces and keyword never reach
//   the output unless the hook writes them. Pending bytes the hook neither
//   consumes nor steps over stay in the output as written, except for date,
//   time and timestamp literals, where they are the parts of the literal the
//   hook chose not to keep (fractional seconds, or the time of a timestamp)
//   and are dropped.
// - An expansion may not change the number of parameter markers of its
//   clause (IFNULL repeats its first argument, and a marker there would be
//   bound twice): it fails with 42000 instead.
// - Clauses nest at most BASE_MAX_ESCAPE_DEPTH deep; a clause deeper than
//   that fails with 42000, so that no text can exhaust the stack.
// - A malformed clause fails with exactly one diagnostic that names the
//   byte offset of the clause in the text: 42000 for syntax, 22007 for a
//   date, time or timestamp literal that is not in the ODBC format.
//
// What the hook receives as pending text, by type:
//   TIME       the literal without quotes: "hh:mm:ss[.f...]"
//   DATE       "yyyy-mm-dd"
//   TIMESTAMP  "yyyy-mm-dd hh:mm:ss[.f...]" (1 to 9 fraction digits)
//   FN         the argument list as written from its '(' ("(name)", "()"),
//              or nothing when the function is written without one; the
//              function's number is given
//   OJ         the join text after "oj"
//   LIKE       the text after "escape": "'\'"
//   CALL       the text after "call": "proc(?, 1)"; CALL_RETURN the same for
//              {?=call ...}, whose '?' counts as a marker
//   INTERVAL_* the text after "interval": "-'1-2' YEAR TO MONTH"; the type
//              is given by the interval qualifier
//   GUID       the text after "guid": "'nnnnnnnn-nnnn-nnnn-nnnn-nnnnnnnnnnnn'"
// All are trimmed of the blanks around them. STMT_ESC_BINARY and
// STMT_ESC_LOGICAL are types the engine can expand; ODBC defines no escape
// clause for them, so the scanner never produces them.
#pragma once

#include "basesqlstring.h"
#include "utobject.h"

#include <string>

class BaseConnection;
class UtReplaceString;

// How deep escape clauses may nest: far more than any real statement needs.
inline constexpr U32 BASE_MAX_ESCAPE_DEPTH = 64;

// Escape types as the connection's expandNativeEscape receives them.
enum EscapeType : U16 {
    STMT_ESC_TIME = 0,
    STMT_ESC_DATE = 1,
    STMT_ESC_TIMESTAMP = 2,
    STMT_ESC_FN = 3,
    STMT_ESC_OJ = 4,
    STMT_ESC_LIKE = 5,
    STMT_ESC_CALL = 6,
    STMT_ESC_CALL_RETURN = 7,
    STMT_ESC_INTERVAL_YEAR = 8,
    STMT_ESC_INTERVAL_MONTH = 9,
    STMT_ESC_INTERVAL_DAY = 10,
    STMT_ESC_INTERVAL_HOUR = 11,
    STMT_ESC_INTERVAL_MINUTE = 12,
    STMT_ESC_INTERVAL_SECOND = 13,
    STMT_ESC_INTERVAL_YEAR_TO_MONTH = 14,
    STMT_ESC_INTERVAL_DAY_TO_HOUR = 15,
    STMT_ESC_INTERVAL_DAY_TO_MINUTE = 16,
    STMT_ESC_INTERVAL_DAY_TO_SECOND = 17,
    STMT_ESC_INTERVAL_HOUR_TO_MINUTE = 18,
    STMT_ESC_INTERVAL_HOUR_TO_SECOND = 19,
    STMT_ESC_INTERVAL_MINUTE_TO_SECOND = 20,
    STMT_ESC_BINARY = 21,
    STMT_ESC_LOGICAL = 22,
    STMT_ESC_GUID = 23,
};

// Scalar functions of {fn ...} by number. 1 to 63 are the functions of
// ODBC 1 and 2 as the engine numbers them: string functions (18), numeric
// functions (24) and time and date functions (17), each group in
// alphabetical order except that LTRIM precedes LENGTH, then DATABASE, USER,
// CONVERT and IFNULL. The functions ODBC 3 added follow from 64 in the same
// grouping.
enum EscapeFunctionType : U16 {
    STMT_FN_NONE = 0,
    // String functions.
    STMT_FN_ASCII = 1,
    STMT_FN_CHAR,
    STMT_FN_CONCAT,
    STMT_FN_DIFFERENCE,
    STMT_FN_INSERT,
    STMT_FN_LCASE,
    STMT_FN_LEFT,
    STMT_FN_LTRIM,
    STMT_FN_LENGTH,
    STMT_FN_LOCATE,
    STMT_FN_REPEAT,
    STMT_FN_REPLACE,
    STMT_FN_RIGHT,
    STMT_FN_RTRIM,
    STMT_FN_SOUNDEX,
    STMT_FN_SPACE,
    STMT_FN_SUBSTRING,
    STMT_FN_UCASE,  // 18
    // Numeric functions.
    STMT_FN_ABS,  // 19
    STMT_FN_ACOS,
    STMT_FN_ASIN,
    STMT_FN_ATAN,
    STMT_FN_ATAN2,
    STMT_FN_CEILING,
    STMT_FN_COS,
    STMT_FN_COT,
    STMT_FN_DEGREES,
    STMT_FN_EXP,
    STMT_FN_FLOOR,  // 29
    STMT_FN_LOG,
    STMT_FN_LOG10,
    STMT_FN_MOD,  // 32
    STMT_FN_PI,
    STMT_FN_POWER,  // 34
    STMT_FN_RADIANS,
    STMT_FN_RAND,
    STMT_FN_ROUND,  // 37
    STMT_FN_SIGN,
    STMT_FN_SIN,
    STMT_FN_SQRT,
    STMT_FN_TAN,
    STMT_FN_TRUNCATE,  // 42
    // Time and date functions.
    STMT_FN_CURDATE,  // 43
    STMT_FN_CURTIME,
    STMT_FN_DAYNAME,
    STMT_FN_DAYOFMONTH,  // 46
    STMT_FN_DAYOFWEEK,   // 47
    STMT_FN_DAYOFYEAR,
    STMT_FN_HOUR,
    STMT_FN_MINUTE,
    STMT_FN_MONTH,  // 51
    STMT_FN_MONTHNAME,
    STMT_FN_NOW,
    STMT_FN_QUARTER,
    STMT_FN_SECOND,
    STMT_FN_TIMESTAMPADD,
    STMT_FN_TIMESTAMPDIFF,
    STMT_FN_WEEK,
    STMT_FN_YEAR,  // 59
    // System functions and conversion.
    STMT_FN_DATABASE,  // 60
    STMT_FN_USER,      // 61
    STMT_FN_CONVERT,   // 62
    STMT_FN_IFNULL,    // 63
    // Added by ODBC 3.
    STMT_FN_BIT_LENGTH,  // 64
    STMT_FN_CHAR_LENGTH,
    STMT_FN_CHARACTER_LENGTH,
    STMT_FN_OCTET_LENGTH,
    STMT_FN_POSITION,
    STMT_FN_CURRENT_DATE,
    STMT_FN_CURRENT_TIME,
    STMT_FN_CURRENT_TIMESTAMP,
    STMT_FN_EXTRACT,  // 72
};

// The function of that name (without case), STMT_FN_NONE for a name ODBC
// does not define; and the name of a number, null when it has none.
U16 baseFindEscapeFunction(const char* name, size_t length);
const char* baseEscapeFunctionName(U16 function);

// Rewrites one clause; see above for what text holds. remaining is the
// number of pending bytes within the buffer's limit.
using BaseEscapeHook = UtStatus (*)(void* context, UtReplaceString* text, U32 remaining,
                                    U16 escapeType, U16 function);

// Scans sql into *out as described above. With expandEscapes false (the
// statement's SQL_ATTR_NOSCAN) the text is kept as written, braces are
// ordinary characters, and only the markers are counted.
UtStatus baseScanSql(BaseEscapeHook hook, void* context, const std::string& sql,
                     bool expandEscapes, BaseSqlString* out);
// The same with the connection's expandNativeEscape as the hook.
UtStatus baseScanSql(BaseConnection* connection, const std::string& sql, bool expandEscapes,
                     BaseSqlString* out);

// Punctuation of copyEscapeArgument, written in this order around the
// argument: separator or opening parenthesis, the argument, blank, closing
// parenthesis.
enum EscapeArgumentFlags : U16 {
    ESC_ARG_OPEN_PAREN = 0x01,   // "(" before
    ESC_ARG_OPERAND = 0x02,      // an operand of an operator the hook writes beside it:
                                 // parenthesized unless it is a single term
    ESC_ARG_LAST = 0x04,         // the last copy: the argument list as written is dropped
    ESC_ARG_CLOSE_PAREN = 0x08,  // ")" after
    ESC_ARG_COMMA = 0x10,        // ", " before
    ESC_ARG_BLANK_AFTER = 0x40,  // " " after
};

// Copies argument `argument` (from 1) of the function argument list that
// starts at text's insertion point ("(a, b)") to the insertion point,
// without consuming the list unless flags has ESC_ARG_LAST. Arguments are
// split at the commas outside parentheses, braces, quotes and quoted names,
// and trimmed of blanks. So CONCAT is "(a" "+" "b)" with flags 3 and 14, and
// IFNULL "IIF" "(a " "IS NOT NULL" ", a" ", b)" with flags 67, 16 and 28.
// A missing list, an empty argument or a number beyond the list fails with
// 42000.
UtStatus copyEscapeArgument(UtReplaceString* text, U32 remaining, U16 argument, U16 flags);
// Fails with 42000 unless the function argument list at text's insertion
// point has exactly count arguments: a rewrite that copies some arguments
// and drops the list would otherwise lose the others without a word.
UtStatus checkEscapeArgumentCount(const UtReplaceString* text, U32 remaining, U32 count);
