/*
 * Supplies the rows that tie each operator or function word of an expression to its operand and
 * result types and its opcode, along with printable opcode names. FlatParseTable keeps no rows of
 * its own: its getters hand out pointers to these shared constant arrays, and its constructor sets
 * the counts that go with them. The arrays carry no end marker, so a walk over them has to stop at
 * those counts. Rows are told apart by position as well as by content, since the prefix operators
 * must fill the first places.
 */
#include "flatptab.h"

#include "utstr.h"

namespace {

// FlatOp is a scoped enum and does not convert to U8 by itself, so the rows need this cast. The
// FLAT_OP_ and FLAT_FN_ constants are U8 already and go in without it.
constexpr U8 op(FlatOp code) { return U8(code); }

// Only the pointer type changes; no text is copied. The NULs inside a literal such as "IS\0NULL\0"
// therefore stay readable behind the first word, and the pointer stays valid because literals live
// as long as the program.
const U8* word(const char* text) { return reinterpret_cast<const U8*>(text); }

}  // namespace

// A multi-word row's str holds its words one after another, each ended by
// NUL, and an empty word after the last (hence the extra "\0").
const OpParseEntry FlatOperatorTable[] = {
    {8, 8, 0, FLAT_OP_UNARY_PLUS, 0x01, word("+")},
    {8, 8, 0, op(FlatOp::UMINUS), 0x01, word("-")},
    {-7, -7, 0, op(FlatOp::UNOT), 0x05, word("NOT")},
    {8, 8, 8, op(FlatOp::EXP), 0x01, word("**")},
    {8, 8, 8, op(FlatOp::EXP), 0x01, word("^")},
    {8, 8, 8, op(FlatOp::TIMES), 0x02, word("*")},
    {8, 8, 8, op(FlatOp::DIVIDE), 0x02, word("/")},
    {8, 8, 8, op(FlatOp::PLUS), 0x03, word("+")},
    {91, 91, 8, op(FlatOp::PLUS), 0x03, word("+")},
    {91, 8, 91, op(FlatOp::PLUS), 0x03, word("+")},
    {8, 8, 8, op(FlatOp::MINUS), 0x03, word("-")},
    {91, 91, 8, op(FlatOp::MINUS), 0x03, word("-")},
    {8, 91, 91, op(FlatOp::MINUS), 0x03, word("-")},
    {12, 12, 12, op(FlatOp::CAT_PLUS), 0x03, word("+")},
    {12, 12, 12, op(FlatOp::CAT_MINUS), 0x03, word("-")},
    {-7, 80, 80, op(FlatOp::GT), 0x54, word(">")},
    {-7, 80, 80, op(FlatOp::GE), 0x54, word(">=")},
    {-7, 80, 80, op(FlatOp::GE), 0x54, word("!<")},
    {-7, 80, 80, op(FlatOp::LT), 0x54, word("<")},
    {-7, 80, 80, op(FlatOp::LE), 0x54, word("<=")},
    {-7, 80, 80, op(FlatOp::LE), 0x54, word("!>")},
    {-7, 80, 80, op(FlatOp::EQ), 0x54, word("=")},
    {-7, 80, 80, op(FlatOp::NE), 0x54, word("#")},
    {-7, 80, 80, op(FlatOp::NE), 0x54, word("<>")},
    {-7, 80, 80, op(FlatOp::NE), 0x54, word("!=")},
    {-7, 80, 80, op(FlatOp::EQ), 0x24, word("*=")},
    {-7, 80, 80, op(FlatOp::EQ), 0x34, word("=*")},
    {-7, 12, 12, op(FlatOp::LIKE), 0x04, word("LIKE")},
    {-7, 12, 12, op(FlatOp::LIKE), 0x94, word("NOT\0LIKE\0")},
    {-7, 80, 80, op(FlatOp::BTWN), 0x04, word("BETWEEN")},
    {-7, 80, 80, op(FlatOp::BTWN), 0x94, word("NOT\0BETWEEN\0")},
    {-7, 80, 0, op(FlatOp::ISNULL), 0x84, word("IS\0NULL\0")},
    {-7, 80, 0, op(FlatOp::ISNULL), 0x94, word("IS\0NOT\0NULL\0")},
    {-7, -7, -7, op(FlatOp::AND), 0x06, word("AND")},
    {-7, -7, -7, op(FlatOp::OR), 0x07, word("OR")},
    {-7, 80, 80, op(FlatOp::EQ), 0x44, word("IN")},
    {-7, 80, 80, op(FlatOp::NE), 0xC4, word("NOT\0IN\0")},
};

// After the name's NUL: "5" and the fixed result length, then one letter
// per argument with an optional length code digit, "O" before the optional
// ones.
const FnParseEntry FlatFunctionTable[] = {
    {12, op(FlatOp::RTRIM), 1, word("RTRIM\0C1")},
    {12, op(FlatOp::RTRIM), 1, word("TRIM\0C1")},
    {12, op(FlatOp::LTRIM), 1, word("LTRIM\0C1")},
    {12, op(FlatOp::UPPER), 1, word("UPPER\0C1")},
    {12, op(FlatOp::LOWER), 1, word("LOWER\0C1")},
    {12, op(FlatOp::LEFT), 2, word("LEFT\0C1N3")},
    {12, op(FlatOp::RIGHT), 2, word("RIGHT\0C1N3")},
    {12, op(FlatOp::SUBSTR), 3, word("SUBSTR\0C1N2ON3")},
    {12, op(FlatOp::SPACE), 1, word("SPACE\0N3")},
    {12, op(FlatOp::SPACE), 1, word("SPACES\0N3")},
    {12, op(FlatOp::CHR), 1, word("CHR\0" "5\x01N")},
    {8, op(FlatOp::LEN), 1, word("LEN\0C")},
    {8, op(FlatOp::MOD), 2, word("MOD\0NN")},
    {8, op(FlatOp::INT), 1, word("INT\0N")},
    {8, op(FlatOp::ROUND), 2, word("ROUND\0NN")},
    {8, op(FlatOp::EXP), 2, word("POW\0NN")},
    {8, op(FlatOp::MAX), 2, word("MAX\0NN")},
    {8, op(FlatOp::MIN), 2, word("MIN\0NN")},
    {91, FLAT_FN_TODAY, 0, word("DATE\0")},
    {91, FLAT_FN_TODAY, 0, word("TODAY\0")},
    {91, op(FlatOp::CTOD), 3, word("DATEVAL\0CONC")},
    {91, op(FlatOp::CTOD), 3, word("CTOD\0CONC")},
    {12, op(FlatOp::DTOC), 3, word("DTOC\0" "5\x08" "DONC")},
    {12, op(FlatOp::DTOS), 1, word("DTOS\0" "5\x08" "D")},
    {12, op(FlatOp::TTOC), 2, word("TTOC\0" "5\x14" "DON")},
    {12, op(FlatOp::STR), 3, word("STR\0" "5\x0A" "NON1ON")},
    {8, op(FlatOp::MONTH), 1, word("MONTH\0D")},
    {8, op(FlatOp::DAY), 1, word("DAY\0D")},
    {8, op(FlatOp::DAYOFWEEK), 1, word("DAYOFWEEK\0D")},
    {8, op(FlatOp::YEAR), 1, word("YEAR\0D")},
    {8, op(FlatOp::NUMVAL), 1, word("NUMVAL\0C1")},
    {8, op(FlatOp::NUMVAL), 1, word("VAL\0C1")},
    {12, op(FlatOp::STRVAL), 1, word("STRVAL\0" "5\x19" "A")},
    {12, FLAT_FN_USERNAME, 0, word("USERNAME\0" "5\x19")},
    {92, FLAT_FN_TIME, 0, word("TIME\0")},
    {80, op(FlatOp::IIF), 3, word("IIF\0LAA")},
};

// Indexed by opcode number, so the order must follow FlatOp exactly: entry 12 is "+" for PLUS and
// entry 63 is "TTOC". A name left out shifts all later ones and leaves a null pointer at the end,
// which still compiles. The special codes 252 to 255 lie outside the array.
const char* const FlatOpcodeNames[FLAT_NUM_OPCODES] = {
    "EOCS",      "DAT_CONST", "FLT_CONST", "CHR_CONST", "BIN_CONST",  "LOG_CONST", "NULL_CONST",
    "GET_FIELD", "UMINUS",    "UNOT",      "MOD",       "EXP",        "+",         "-",
    "*",         "/",         "CAT_PLUS",  "CAT_MINUS", ">",          ">=",        "<",
    "<=",        "=",         "!=",        "OUTERLEFT", "OUTERRIGHT", "LIKE",      "PARTOF",
    "ISNULL",    "AND",       "OR",        "RTRIM",     "LTRIM",      "UPPER",     "LOWER",
    "SUBSTR",    "SPACE",     "LEFT",      "RIGHT",     "LEN",        "MONTH",     "DAY",
    "YEAR",      "DTOC",      "CTOD",      "BTWN",      "STR",        "DTOS",      "NUMVAL",
    "IIF",       "AGGS",      "EXISTS",    "ANY",       "ALL",        "SUBQUERY",  "BINDVAR",
    "CHR",       "INT",       "ROUND",     "MIN",       "MAX",        "STRVAL",    "DAYOFWEEK",
    "TTOC",
};

// The header declares both arrays without a size, so other sources rely on the two constants. A
// row added or removed without changing its constant stops the build here.
static_assert(sizeof(FlatOperatorTable) / sizeof(FlatOperatorTable[0]) == FLAT_NUM_OPERATOR_ENTRIES);
static_assert(sizeof(FlatFunctionTable) / sizeof(FlatFunctionTable[0]) == FLAT_NUM_FUNCTION_ENTRIES);

// The 3 for NumPrefixOps stands for the unary "+", "-" and NOT rows at the top of the operator
// table. No assertion ties it to them, so a new prefix row needs this number raised too.
FlatParseTable::FlatParseTable()
    : OpQryType(0), ValQryType(3), NumFunctions(FLAT_NUM_FUNCTION_ENTRIES), NumPrefixOps(3),
      NumOps(FLAT_NUM_OPERATOR_ENTRIES) {}

// Compares text with the str of each row, which ends at its first NUL for a multi-word row. "IS"
// is thus found through "IS\0NULL\0", while "NULL" is not found.
bool FlatParseTable::isOperator(const U8* text) const {
    // Starting at row 3 skips the prefix rows, yet "+", "-" and "NOT" still match: "+" at row 7,
    // and "NOT" through "NOT\0LIKE\0".
    for (U16 i = NumPrefixOps; i < NumOps; i++)
        if (strEqual(FlatOperatorTable[i].str, text))
            return true;
    return false;
}
