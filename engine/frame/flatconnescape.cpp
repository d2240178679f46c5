// Escape expansion: each ODBC escape clause the scanner finds becomes the
// engine's own form. Date, time and timestamp literals become brace
// literals ({12/31/1999}, {10:20:30}, {12/31/1999 23:59:59}); scalar
// functions take the engine's function names, CONCAT and IFNULL become
// expressions of their arguments; outer joins are the engine's own syntax.
#include "flatconn.h"

#include "baseescape.h"
#include "flatcomn.h"
#include "utreplacestring.h"

#include <cstring>

namespace {

struct NativeFunction {
    U16 Function;
    const char* Name;
};

// ODBC scalar functions the engine has under its own name, the argument
// list kept as written.
constexpr NativeFunction NATIVE_FUNCTIONS[] = {
    {STMT_FN_CHAR, "CHR"},          {STMT_FN_LCASE, "LOWER"},
    {STMT_FN_LEFT, "LEFT"},         {STMT_FN_LTRIM, "LTRIM"},
    {STMT_FN_LENGTH, "LEN"},        {STMT_FN_RIGHT, "RIGHT"},
    {STMT_FN_RTRIM, "RTRIM"},       {STMT_FN_SPACE, "SPACE"},
    {STMT_FN_SUBSTRING, "SUBSTR"},  {STMT_FN_UCASE, "UPPER"},
    {STMT_FN_FLOOR, "INT"},         {STMT_FN_MOD, "MOD"},
    {STMT_FN_POWER, "POW"},         {STMT_FN_ROUND, "ROUND"},
    {STMT_FN_CURDATE, "DATE"},      {STMT_FN_DAYOFMONTH, "DAY"},
    {STMT_FN_DAYOFWEEK, "DAYOFWEEK"}, {STMT_FN_MONTH, "MONTH"},
    {STMT_FN_YEAR, "YEAR"},         {STMT_FN_USER, "USERNAME"},
};

UtStatus refuseEscape() {
    addOdbcError(BASE_STATE_SYNTAX, FLATMSG_ESCAPE_NOT_SUPPORTED);
    return UTFAILURE;
}

UtStatus addText(UtReplaceString* text, const char* bytes) {
    return text->addBytes(reinterpret_cast<const U8*>(bytes), static_cast<U32>(std::strlen(bytes)));
}

// "yyyy-mm-dd" becomes "{mm/dd/yyyy", the brace left open.
UtStatus expandDate(UtReplaceString* text) {
    U8 year[5];
    if (text->asPascalStr(4, year, sizeof year) != UTSUCCESS || text->discardBytes(4) != UTSUCCESS ||
        text->replaceByte('{') != UTSUCCESS || text->increaseInsertionPoint(2) != UTSUCCESS ||
        text->replaceByte('/') != UTSUCCESS || text->increaseInsertionPoint(2) != UTSUCCESS ||
        text->addByte('/') != UTSUCCESS)
        return UTFAILURE;
    return text->addBytes(year + 1, year[0]);
}

// IIF(a IS NOT NULL, a, b): the engine's three-argument IIF.
UtStatus expandIfNull(UtReplaceString* text, U32 remaining) {
    if (checkEscapeArgumentCount(text, remaining, 2) != UTSUCCESS ||
        addText(text, "IIF") != UTSUCCESS ||
        copyEscapeArgument(text, remaining, 1, ESC_ARG_OPEN_PAREN | ESC_ARG_OPERAND | ESC_ARG_BLANK_AFTER) !=
            UTSUCCESS ||
        addText(text, "IS NOT NULL") != UTSUCCESS ||
        copyEscapeArgument(text, remaining, 1, ESC_ARG_COMMA) != UTSUCCESS)
        return UTFAILURE;
    return copyEscapeArgument(text, remaining, 2, ESC_ARG_COMMA | ESC_ARG_LAST | ESC_ARG_CLOSE_PAREN);
}

// (a + b): strings are joined with "+".
UtStatus expandConcat(UtReplaceString* text, U32 remaining) {
    if (checkEscapeArgumentCount(text, remaining, 2) != UTSUCCESS ||
        copyEscapeArgument(text, remaining, 1, ESC_ARG_OPEN_PAREN | ESC_ARG_OPERAND) != UTSUCCESS ||
        text->addByte('+') != UTSUCCESS)
        return UTFAILURE;
    return copyEscapeArgument(text, remaining, 2, ESC_ARG_OPERAND | ESC_ARG_LAST | ESC_ARG_CLOSE_PAREN);
}

UtStatus expandFunction(UtReplaceString* text, U32 remaining, U16 function) {
    if (function == STMT_FN_CONCAT)
        return expandConcat(text, remaining);
    if (function == STMT_FN_IFNULL)
        return expandIfNull(text, remaining);
    for (const NativeFunction& native : NATIVE_FUNCTIONS)
        if (native.Function == function)
            return addText(text, native.Name);
    return refuseEscape();
}

}  // namespace

UtStatus FlatConnection::expandNativeEscape(UtReplaceString* text, U32 remaining, U16 escapeType,
                                            U16 function) {
    switch (escapeType) {
    case STMT_ESC_TIME:
        if (findTypeInfoRow(SQL_TYPE_TIME) == NO_TYPE_INFO_ROW)
            return refuseEscape();
        if (text->addByte('{') != UTSUCCESS || text->increaseInsertionPoint(8) != UTSUCCESS)
            return UTFAILURE;
        return text->addByte('}');
    case STMT_ESC_DATE:
    case STMT_ESC_TIMESTAMP:
        if (expandDate(text) != UTSUCCESS)
            return UTFAILURE;
        // Without a TIMESTAMP type the literal keeps only its date.
        if (escapeType == STMT_ESC_TIMESTAMP && findTypeInfoRow(SQL_TYPE_TIMESTAMP) != NO_TYPE_INFO_ROW &&
            text->increaseInsertionPoint(9) != UTSUCCESS)
            return UTFAILURE;
        return text->addByte('}');
    case STMT_ESC_FN:
        return expandFunction(text, remaining, function);
    case STMT_ESC_OJ:
        return UTSUCCESS;
    case STMT_ESC_BINARY:
        if (text->addByte('\'') != UTSUCCESS || text->increaseInsertionPoint(remaining) != UTSUCCESS)
            return UTFAILURE;
        return text->addByte('\'');
    case STMT_ESC_LOGICAL:
        return text->increaseInsertionPoint(1);
    default:
        return refuseEscape();
    }
}
