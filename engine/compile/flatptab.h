// FlatParseTable: the operator and scalar-function tables that drive the
// expression compiler, and the opcodes of the op stream they compile to.
//
// The tables are static and their order is part of the dialect: the first
// NumPrefixOps operator rows are the prefix operators, and when the operand
// types do not fit a row the compiler tries the following rows with the same
// word. The opcode numbers are the stored form of a compiled expression.
#pragma once

#include "flat.h"
#include "utobject.h"

// The opcodes of an op stream. Unnamed operators take their symbol's name.
enum class FlatOp : U8 {
    EOCS = 0,
    DAT_CONST = 1,
    FLT_CONST = 2,
    CHR_CONST = 3,
    BIN_CONST = 4,
    LOG_CONST = 5,
    NULL_CONST = 6,
    GET_FIELD = 7,
    UMINUS = 8,
    UNOT = 9,
    MOD = 10,
    EXP = 11,
    PLUS = 12,
    MINUS = 13,
    TIMES = 14,
    DIVIDE = 15,
    CAT_PLUS = 16,
    CAT_MINUS = 17,
    GT = 18,
    GE = 19,
    LT = 20,
    LE = 21,
    EQ = 22,
    NE = 23,
    OUTERLEFT = 24,
    OUTERRIGHT = 25,
    LIKE = 26,
    PARTOF = 27,
    ISNULL = 28,
    AND = 29,
    OR = 30,
    RTRIM = 31,
    LTRIM = 32,
    UPPER = 33,
    LOWER = 34,
    SUBSTR = 35,
    SPACE = 36,
    LEFT = 37,
    RIGHT = 38,
    LEN = 39,
    MONTH = 40,
    DAY = 41,
    YEAR = 42,
    DTOC = 43,
    CTOD = 44,
    BTWN = 45,
    STR = 46,
    DTOS = 47,
    NUMVAL = 48,
    IIF = 49,
    AGGS = 50,
    EXISTS = 51,
    ANY = 52,
    ALL = 53,
    SUBQUERY = 54,
    BINDVAR = 55,
    CHR = 56,
    INT = 57,
    ROUND = 58,
    MIN = 59,
    MAX = 60,
    STRVAL = 61,
    DAYOFWEEK = 62,
    TTOC = 63,
};

inline constexpr U16 FLAT_NUM_OPCODES = 64;

// Function-table opcodes the compiler replaces by a constant.
inline constexpr U8 FLAT_FN_TODAY = 255;
inline constexpr U8 FLAT_FN_USERNAME = 253;
inline constexpr U8 FLAT_FN_TIME = 252;
// The unary plus: recognised and dropped.
inline constexpr U8 FLAT_OP_UNARY_PLUS = 254;

// The engine's own operand types beside the ODBC SQL type numbers.
inline constexpr S16 FLAT_TYPE_ANY = 80;        // the NULL literal
inline constexpr S16 FLAT_TYPE_PARAMETER = 81;  // a marker whose type is not known yet
inline constexpr S16 FLAT_TYPE_LITERAL = 82;    // a character literal

// The precedence byte: binding level in the low four bits (1 binds
// tightest), the kind of operator in the bits of FLAT_PREC_KIND_MASK.
inline constexpr U8 FLAT_PREC_LEVEL_MASK = 0x0F;
inline constexpr U8 FLAT_PREC_MULTI_WORD = 0x80;
inline constexpr U8 FLAT_PREC_KIND_MASK = 0x70;
inline constexpr U8 FLAT_PREC_NEGATED = 0x10;      // UNOT follows the operator
inline constexpr U8 FLAT_PREC_OUTER_LEFT = 0x20;   // OUTERLEFT precedes it
inline constexpr U8 FLAT_PREC_OUTER_RIGHT = 0x30;  // OUTERRIGHT precedes it
inline constexpr U8 FLAT_PREC_VECTOR = 0x40;       // IN, NOT IN (ALL with the multi-word bit)
inline constexpr U8 FLAT_PREC_QUANTIFIABLE = 0x50; // may be followed by ANY or ALL

struct OpParseEntry {
    S16 res_dtype;
    S16 v1_dtype;
    S16 v2_dtype;  // 0: a prefix or postfix operator with one operand
    U8 op;
    U8 prec;
    // The word; with FLAT_PREC_MULTI_WORD a list of words, each ended by
    // NUL, the list ended by an empty word.
    const U8* str;
};

struct FnParseEntry {
    S16 res_dtype;
    U8 op;
    U8 num_args;  // the largest number of arguments
    // The name, then after its NUL the argument descriptor, ended by NUL.
    const U8* str;
};

inline constexpr U16 FLAT_NUM_OPERATOR_ENTRIES = 37;
inline constexpr U16 FLAT_NUM_FUNCTION_ENTRIES = 36;
extern const OpParseEntry FlatOperatorTable[];
extern const FnParseEntry FlatFunctionTable[];
// The names of the 64 opcodes, for the plan dump.
extern const char* const FlatOpcodeNames[FLAT_NUM_OPCODES];

class FlatParseTable : public UtObject {
public:
    FlatParseTable();

    const OpParseEntry* getOpEntry() const { return FlatOperatorTable; }
    const FnParseEntry* getFnEntry() const { return FlatFunctionTable; }
    U16 getNumOps() const { return NumOps; }
    U16 getNumPrefixOps() const { return NumPrefixOps; }
    U16 getNumFunctions() const { return NumFunctions; }
    U16 getOpQryType() const { return OpQryType; }
    U16 getValQryType() const { return ValQryType; }

    // Whether text is the (first) word of a binary operator row.
    bool isOperator(const U8* text) const;

private:
    U16 OpQryType;
    U16 ValQryType;
    U16 NumFunctions;
    U16 NumPrefixOps;
    U16 NumOps;
};
