// The expression compiler: SQL text to postfix (FlatExprCompiler, one per
// call of compileExpr or compileFunction), and postfix to the prefix stream.
#include "flatopst.h"

#include "basedatetime.h"
#include "basediag.h"
#include "baseconvert.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flaterror.h"
#include "flatutil.h"
#include "utstr.h"

#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// compileExpr's termination flags, and one of the compiler's own: a
// BETWEEN bound ends before any comparison, NOT, AND or OR, so that
// "x BETWEEN 1 AND 5 OR y" keeps OR outside the bound.
constexpr U16 END_AT_AND = 0x1;
// Without this flag a comma ends the expression and stays unread; with it the comma is looked up
// in the operator table like any other token.
constexpr U16 COMMA_CONTINUES = 0x2;
// compileExpr masks its callers' flags down to the two above, so this bit is set by between()
// alone.
constexpr U16 END_AT_PREDICATE = 0x100;

// Binding levels of the precedence byte.
constexpr U8 LEVEL_COMPARISON = 4;

// The pending operators and operands of one parenthesis level, and how
// deep parentheses, function arguments and lists may nest (each level
// recurses).
constexpr U32 MAX_PENDING_OPERATORS = 10;
// One more than the operators, since n waiting binary operators can hold n + 1 operands.
constexpr U32 MAX_PENDING_OPERANDS = 11;
constexpr U32 MAX_NESTING = 256;

// The length an argument list starts with, and that of a parameter marker passed as an argument.
constexpr U32 UNKNOWN_LENGTH = 0x8000;
// What compileExpr stores through retResVal when the code is not a single numeric constant.
constexpr S32 NOT_A_CONSTANT = 0x8000;

// The postfix stream's limits: its prefix form must have 16-bit node
// lengths.
constexpr U32 MAX_OPS = 16384;
// Counts the closing EOCS too. The root node is then at most 65535 bytes, and its stored length,
// which leaves out the two length bytes, fits in 16 bits.
constexpr U32 MAX_STREAM_BYTES = 65536;

const char* chars(const U8* s) { return reinterpret_cast<const char*>(s); }

// Posts syntax error number (with the offending word, when there is one).
UtStatus syntaxError(U16 number, const char* word = nullptr) {
    // At the end of the text the token is empty, and the message then goes out without a word.
    addFlatSyntaxError(number, word && *word ? word : nullptr);
    return UTFAILURE;
}

// Compares byte for byte, case included, so AND, ANY, ALL and NULL are recognized only when the
// token holds them in capitals.
bool isTokenText(const U8* token, const char* word) { return std::strcmp(chars(token), word) == 0; }

// A lower level binds tighter. operators() applies the pending operators whose level is not above
// the new one's, so 10 - 4 - 3 becomes 10 4 - 3 - and gives 3, not 9.
U8 levelOf(const OpParseEntry& row) { return row.prec & FLAT_PREC_LEVEL_MASK; }
U8 kindOf(const OpParseEntry& row) { return row.prec & FLAT_PREC_KIND_MASK; }
// A row for one operand has no type for a right one. That covers operators before their operand as
// well as those after it.
bool isUnaryRow(const OpParseEntry& row) { return row.v2_dtype == 0; }

// An untyped quoted literal counts as text here; a type that must be stored for a parameter goes
// through definiteType first.
bool isCharacterType(S16 type) {
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR ||
           type == FLAT_TYPE_LITERAL;
}
bool isBinaryType(S16 type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}
// NULL has the type FLAT_TYPE_ANY and an untyped marker FLAT_TYPE_PARAMETER. Both match every type
// in doDataTypesMatch, so code that needs a real type has to ask here first.
bool isUnknownType(S16 type) { return type == FLAT_TYPE_ANY || type == FLAT_TYPE_PARAMETER; }

// A type a parameter marker can take from its neighbour: a character
// literal's is VARCHAR.
S16 definiteType(S16 type) { return type == FLAT_TYPE_LITERAL ? S16(SQL_VARCHAR) : type; }

// Bytes from 0x80 up count as letters, so that a name may begin with a character outside ASCII.
bool isWordStart(U8 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
           c == '@' || c >= 0x80;
}

// Where the quoted unit opening at token[0] closes (a doubled quote inside
// stands for one), or 0 when it does not close.
U32 closingQuote(const U8* token) {
    const U8 close = token[0] == '[' ? U8(']') : token[0];
    for (U32 at = 1; token[at]; at++)
        if (token[at] == close) {
            // In 'it''s' the quote at 3 is followed by another at 4, so both are skipped and the
            // result is 6, the last quote.
            if (token[at + 1] != close)
                return at;
            at++;
        }
    // 0 cannot be mistaken for a position, as the search starts at 1.
    return 0;
}

// The operand length of a column of sqlType.
U32 columnLength(S16 sqlType, U32 precision, U32 blobCompareSize) {
    // Long columns have no useful precision for this purpose and count as the number of bytes
    // compared; dates and times count as the 8 bytes of an F64.
    switch (sqlType) {
    case SQL_BIT:
        return 1;
    case SQL_LONGVARCHAR:
    case SQL_LONGVARBINARY:
        return blobCompareSize;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return 8;
    default:
        return precision;
    }
}

// One argument letter of a function's descriptor.
struct FnArgument {
    S16 Type;
    // How the argument bears on the length of the result: 0 not at all, 1 sets it, 2 is a start
    // position that shortens it, 3 is a count that replaces it.
    U8 LengthCode;
    bool Optional;
};

// A letter outside these four accepts an argument of any type, since FLAT_TYPE_ANY matches
// everything.
S16 argumentType(U8 letter) {
    switch (letter) {
    case 'C':
        return SQL_CHAR;
    case 'N':
        return SQL_DOUBLE;
    case 'D':
        // Timestamps are accepted as well, because doDataTypesMatch puts them in the class of
        // dates.
        return SQL_TYPE_DATE;
    case 'L':
        return SQL_BIT;
    default:
        return FLAT_TYPE_ANY;
    }
}

}  // namespace


// The compiler over one text, for one call of compileExpr or
// compileFunction. Each failure posts one diagnostic and returns
// UTFAILURE; the public entries then cut the postfix back to where it was.
class FlatExprCompiler {
public:
    // A compiled expression or operand.
    struct Result {
        S16 Type = 0;
        U32 Length = 0;
        U32 Start = 0;  // where its postfix code starts
        // Set on the list operand that vector() pushes. matchOperands and emit then leave out the
        // rules meant for a single value.
        bool Vector = false;
    };

    FlatExprCompiler(FlatOpStream* stream, FlatParseTable* parseTable, void* addlInfo,
                     FlatPostfixBuffer* postfix)
        : Stream(stream), ParseTable(parseTable), AddlInfo(addlInfo), Postfix(postfix) {}
    // Token and Peek point into this one block and are not freed on their own; the stream, table
    // and postfix belong to the caller.
    ~FlatExprCompiler() { std::free(Tokens); }
    // A copy would free the same token block a second time.
    FlatExprCompiler(const FlatExprCompiler&) = delete;
    FlatExprCompiler& operator=(const FlatExprCompiler&) = delete;

    // Makes room for the tokens of text.
    UtStatus start(const U8* text);
    // On success *text stands at the token that ended the expression, unread, so the caller must
    // read and check it. Code is appended to the postfix as operands are met.
    UtStatus expression(const U8** text, U16 flags, Result* result);
    // A call from its "(" on, and one whose "(" has been read.
    UtStatus call(const U8** text, const FnParseEntry* function, Result* result);
    UtStatus arguments(const U8** text, const FnParseEntry* function, Result* result);
    // Whether the code from start is one numeric constant, negated or not;
    // *value its value truncated toward zero.
    bool isConstant(U32 start, S64* value) const;

private:
    // Each call of expression() has its own. The operands' code is already in the postfix; what
    // waits here is their description, and for the operators their row numbers in the parse table.
    struct Level {
        U16 Operators[MAX_PENDING_OPERATORS];
        U32 NumOperators = 0;
        Result Operands[MAX_PENDING_OPERANDS];
        U32 NumOperands = 0;
    };

    UtStatus readToken(const U8** text, U16 mode, U8* token);
    // Either pushes one operand, or pushes nothing and reports a prefix operator's row, after
    // which the operand is still to come.
    UtStatus operand(const U8** text, Level* level, bool* isPrefix, U16* prefixRow);
    UtStatus operators(const U8** text, U16 flags, Level* level, bool* ended);
    UtStatus literal(U8* token, Result* result);
    UtStatus number(const U8* token, Result* result);
    UtStatus braceLiteral(const U8* token, Result* result);
    UtStatus column(U8* token, Result* result);
    UtStatus compileTimeFunction(const FnParseEntry* function, Result* result);
    UtStatus vector(const U8** text, Level* level, FlatOp quantifier);
    UtStatus between(const U8** text, U16 flags, Level* level, U16 row);
    UtStatus emit(Level* level, U16 row);
    UtStatus matchOperands(U16* row, Result* left, Result* right);
    UtStatus giveParameterType(Result* operand, S16 type);
    UtStatus toBinaryConstant(Result* operand);
    UtStatus pushOperator(Level* level, U16 row);
    UtStatus pushOperand(Level* level, const Result& operand);
    UtStatus putConstant(FlatOp op, const void* payload, U32 length);

    const OpParseEntry& row(U16 index) const { return ParseTable->getOpEntry()[index]; }
    // Tokens are cut differently where a value is due and where an operator is due, so each read
    // must name the right mode. Only values may be braced.
    U16 valueMode() const { return U16(ParseTable->getValQryType() | TOKEN_BRACES); }
    U16 operatorMode() const { return ParseTable->getOpQryType(); }
    // May be null, as a stream can work without GlobalInfo; callers then fall back to the standard
    // quotes.
    FlatConnection* connection() const {
        return Stream->GlobalInfo ? Stream->GlobalInfo->getConnection() : nullptr;
    }
    bool match(const Result& operand, S16 type) const {
        return FlatOpStream::doDataTypesMatch(operand.Type, type);
    }

    FlatOpStream* Stream;
    FlatParseTable* ParseTable;
    void* AddlInfo;
    FlatPostfixBuffer* Postfix;
    // Two buffers, each as long as the text: no token is longer.
    U8* Tokens = nullptr;
    // The current token, shared by every nesting level: any nested expression overwrites it, so
    // its text must be used up before one is compiled.
    U8* Token = nullptr;
    // A second buffer for looking one token ahead while Token is still needed.
    U8* Peek = nullptr;
    U32 TokenSize = 0;
    // Open calls of expression() within this compiler.
    U32 Depth = 0;
};

UtStatus FlatExprCompiler::start(const U8* text) {
    // Counts the closing zero: a text of 9 bytes gives 10, and a block of 20 for the two buffers.
    TokenSize = U32(std::strlen(reinterpret_cast<const char*>(text))) + 1;
    Tokens = static_cast<U8*>(std::malloc(std::size_t(TokenSize) * 2));
    if (!Tokens)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    Token = Tokens;
    Peek = Tokens + TokenSize;
    return UTSUCCESS;
}

// Moves *text past the token read. Callers that only look ahead pass a copy of the cursor or put
// the old one back.
UtStatus FlatExprCompiler::readToken(const U8** text, U16 mode, U8* token) {
    return buttoken(text, token, mode, TokenSize);
}

// Looks at everything from start to the end of the postfix, so it must be asked before more code
// is appended.
bool FlatExprCompiler::isConstant(U32 start, S64* value) const {
    const U32 length = Postfix->getLength() - start;
    const U8* code = Postfix->getData() + start;
    // A number is an opcode and 8 bytes, 9 in all, and the minus of -5 adds a tenth at code[9].
    // The length is tested first, so that empty code is not read.
    if ((length != 9 && length != 10) || code[0] != U8(FlatOp::FLT_CONST) ||
        (length == 10 && code[9] != U8(FlatOp::UMINUS)))
        return false;
    F64 number;
    // The payload follows a one-byte opcode and need not be aligned for an F64, hence the copy.
    std::memcpy(&number, code + 1, sizeof number);
    if (length == 10)
        number = -number;
    // The limit is applied before the conversion, so that a huge number cannot overflow the
    // integer: 3000000000 becomes 2147483647, and -1.9 becomes -1.
    constexpr F64 LIMIT = 2147483647.0;
    *value = S64(std::trunc(std::fmax(-LIMIT, std::fmin(LIMIT, number))));
    return true;
}

UtStatus FlatExprCompiler::pushOperator(Level* level, U16 index) {
    if (level->NumOperators == MAX_PENDING_OPERATORS)
        return syntaxError(FLATMSG_EXPRESSION_TOO_COMPLEX, chars(row(index).str));
    level->Operators[level->NumOperators++] = index;
    return UTSUCCESS;
}

UtStatus FlatExprCompiler::pushOperand(Level* level, const Result& operand) {
    if (level->NumOperands == MAX_PENDING_OPERANDS)
        return syntaxError(FLATMSG_EXPRESSION_TOO_COMPLEX);
    level->Operands[level->NumOperands++] = operand;
    return UTSUCCESS;
}

// A failure may leave the opcode without its payload; the public entries cut that off again.
UtStatus FlatExprCompiler::putConstant(FlatOp op, const void* payload, U32 length) {
    if (Postfix->putOp(op) != UTSUCCESS)
        return UTFAILURE;
    return Postfix->put(payload, length);
}

// --- Expressions -----------------------------------------------------------------

UtStatus FlatExprCompiler::expression(const U8** text, U16 flags, Result* result) {
    // Parentheses, arguments, list items and BETWEEN bounds all come through here, so this one
    // test bounds the compiler's recursion.
    if (Depth == MAX_NESTING)
        return syntaxError(FLATMSG_EXPRESSION_TOO_COMPLEX);
    // A second count, kept in GlobalInfo. It is entered before Depth is raised, so that this early
    // return has nothing to undo.
    if (Stream->GlobalInfo && Stream->GlobalInfo->enterNesting(1) != UTSUCCESS)
        return UTFAILURE;
    Depth++;
    const U32 start = Postfix->getLength();
    Level level;
    UtStatus status = UTSUCCESS;
    // Operands and operators alternate. An operand's code is written at once, while an operator
    // waits until one that binds no tighter, or the end, releases it: with * tighter than +, 1 + 2
    // * 3 becomes 1 2 3 * +.
    for (bool ended = false; !ended && status == UTSUCCESS;) {
        bool isPrefix = false;
        U16 prefixRow = 0;
        // Errors leave the loop by its status and not by a return, because the nesting counts
        // below must still be lowered.
        status = operand(text, &level, &isPrefix, &prefixRow);
        if (status != UTSUCCESS)
            break;
        // After a prefix operator the loop goes round for its operand. Unary plus is dropped, and
        // NOT NOT x pushes NOT, takes it off again and leaves plain x.
        if (!isPrefix) {
            status = operators(text, flags, &level, &ended);
        } else if (row(prefixRow).op != FLAT_OP_UNARY_PLUS) {
            // The same prefix operator twice in a row cancels out.
            if (level.NumOperators && level.Operators[level.NumOperators - 1] == prefixRow)
                level.NumOperators--;
            else
                status = pushOperator(&level, prefixRow);
        }
    }
    // What still waits is applied from the latest back, since each operator on the stack binds
    // tighter than, or stands as a prefix after, the one below it.
    while (status == UTSUCCESS && level.NumOperators)
        status = emit(&level, level.Operators[--level.NumOperators]);
    // Reached on failure too, which keeps both counts level with the calls still open.
    Depth--;
    if (Stream->GlobalInfo)
        Stream->GlobalInfo->leaveNesting(1);
    if (status != UTSUCCESS)
        return UTFAILURE;
    *result = level.Operands[0];
    // The result covers all the code written since the call began, and isConstant and
    // toBinaryConstant rely on Start being its first opcode.
    result->Start = start;
    result->Vector = false;
    return UTSUCCESS;
}

// Reads operators after an operand until one needs a right operand (then
// *ended is false) or the expression ends.
UtStatus FlatExprCompiler::operators(const U8** text, U16 flags, Level* level, bool* ended) {
    for (;;) {
        // Kept so that a token that ends the expression can be handed back unread.
        const U8* before = *text;
        if (readToken(text, operatorMode(), Token) != UTSUCCESS)
            return UTFAILURE;
        // An empty token is the end of the text. A closing parenthesis ends the expression
        // whatever the flags, and whoever opened it checks for it.
        if (!Token[0] || isTokenText(Token, ")") ||
            (isTokenText(Token, ",") && !(flags & COMMA_CONTINUES)) ||
            ((flags & END_AT_AND) && isTokenText(Token, "AND"))) {
            *text = before;
            *ended = true;
            return UTSUCCESS;
        }
        U16 index = 0;
        // For an operator of several words this also moves *text past the further ones.
        if (Stream->getOperator(ParseTable, Token, text, &index) != UTSUCCESS)
            return UTFAILURE;
        const OpParseEntry& entry = row(index);
        // The cursor goes back to before the first word, so an operator of several words is handed
        // back whole to the expression around the bound.
        if ((flags & END_AT_PREDICATE) && levelOf(entry) >= LEVEL_COMPARISON) {
            *text = before;
            *ended = true;
            return UTSUCCESS;
        }
        // Pending operators that bind at least as tightly apply first, so
        // that operators of one level associate to the left.
        while (level->NumOperators &&
               levelOf(row(level->Operators[level->NumOperators - 1])) <= levelOf(entry))
            if (emit(level, level->Operators[--level->NumOperators]) != UTSUCCESS)
                return UTFAILURE;

        // EOCS is no quantifier and stands here for "no list follows".
        FlatOp quantifier = FlatOp::EOCS;
        // A row of one word, as IN, asks for ANY, and one of several words, as NOT IN, for ALL: x
        // NOT IN (1, 2) holds when x differs from both items.
        if (kindOf(entry) == FLAT_PREC_VECTOR) {
            quantifier = (entry.prec & FLAT_PREC_MULTI_WORD) ? FlatOp::ALL : FlatOp::ANY;
        } else if (kindOf(entry) == FLAT_PREC_QUANTIFIABLE) {
            // Reads on with a copy of the cursor. If the next token is neither ANY nor ALL, it is
            // left in place as the start of the right operand.
            const U8* after = *text;
            if (readToken(&after, operatorMode(), Token) != UTSUCCESS)
                return UTFAILURE;
            if (isTokenText(Token, "ANY") || isTokenText(Token, "ALL")) {
                quantifier = isTokenText(Token, "ANY") ? FlatOp::ANY : FlatOp::ALL;
                *text = after;
            }
        }
        UtStatus status;
        if (quantifier != FlatOp::EOCS) {
            // The comparison takes its list at once: an operator after the
            // list applies to the comparison's result, never to the list.
            status = vector(text, level, quantifier);
            if (status == UTSUCCESS)
                status = emit(level, index);
        } else if (entry.op == U8(FlatOp::BTWN)) {
            // between() reads both bounds and writes the operator itself, so its row does not go
            // on the pending stack.
            status = between(text, flags, level, index);
        } else if (isUnaryRow(entry)) {
            // A one-operand row met here stands after its operand, which is complete, so it is
            // applied at once and the loop looks for the next operator.
            status = emit(level, index);
        } else {
            *ended = false;
            return pushOperator(level, index);
        }
        if (status != UTSUCCESS)
            return UTFAILURE;
    }
}

// --- Operands --------------------------------------------------------------------

UtStatus FlatExprCompiler::operand(const U8** text, Level* level, bool* isPrefix,
                                   U16* prefixRow) {
    const U8* before = *text;
    if (readToken(text, valueMode(), Token) != UTSUCCESS)
        return UTFAILURE;
    // Where a value is due these tokens mean that it is missing, as in "a + )", or in an empty
    // argument or an empty list.
    if (!Token[0] || isTokenText(Token, ",") || isTokenText(Token, ")"))
        return syntaxError(FLATMSG_OPERAND_EXPECTED, chars(Token));

    Result result;
    result.Start = Postfix->getLength();
    // Flags are not handed down: inside parentheses AND is an ordinary operator even if it would
    // end the outer expression, and a comma leads to the error below.
    if (isTokenText(Token, "(")) {
        if (expression(text, 0, &result) != UTSUCCESS ||
            readToken(text, operatorMode(), Token) != UTSUCCESS)
            return UTFAILURE;
        if (!isTokenText(Token, ")"))
            return syntaxError(FLATMSG_CLOSE_PAREN_EXPECTED, chars(Token));
        return pushOperand(level, result);
    }

    // Parameter markers, subqueries and aggregates are the subclass's.
    const U8* after = *text;
    *text = before;
    // getValue reads from the cursor itself, so it is set back to before the token. It appends its
    // own code and fills in the type and length.
    if (Stream->getValue(ParseTable, AddlInfo, text, Postfix, &result.Length, &result.Type) !=
        UTSUCCESS)
        return UTFAILURE;
    // A moved cursor is the sign that getValue took the operand. Otherwise the cursor returns to
    // after the token, which Token still holds.
    if (*text != before)
        return pushOperand(level, result);
    *text = after;

    const U8 first = Token[0];
    const FlatConnection* conn = connection();
    // A literal's opening quote must close on the last byte. The length test is needed for a lone
    // quote, where closingQuote's 0 for "not closed" would equal length - 1.
    const U32 length = U32(std::strlen(chars(Token)));
    UtStatus status;
    if ((first == '\'' || (conn && first == conn->getCharLiteralQuote())) && length >= 2 &&
        closingQuote(Token) == length - 1) {
        status = literal(Token, &result);
    } else if ((first >= '0' && first <= '9') ||
               (first == '.' && Token[1] >= '0' && Token[1] <= '9')) {
        // The sign is no part of a number: -5 arrives here as 5, with the minus waiting as a
        // prefix operator.
        status = number(Token, &result);
    } else if (first == '{') {
        status = braceLiteral(Token, &result);
    } else if (first == '.' && length == 3 && Token[2] == '.') {
        // Clearing bit 0x20 turns a small letter into its capital, so .t. and .T. are the same.
        const U8 letter = U8(Token[1] & ~0x20);
        if (letter != 'T' && letter != 'Y' && letter != 'F')
            return syntaxError(FLATMSG_MALFORMED_EXPRESSION, chars(Token));
        const U8 value = letter == 'F' ? 0 : 1;
        status = putConstant(FlatOp::LOG_CONST, &value, 1);
        result.Type = SQL_BIT;
        result.Length = 1;
    } else {
        // The prefix operators are the first rows of the table, so i serves as the row number.
        // They are tried before names, or a prefix word would be taken for a column.
        for (U16 i = 0; i < ParseTable->getNumPrefixOps(); i++)
            if (strEqual(row(i).str, Token)) {
                *isPrefix = true;
                *prefixRow = i;
                return UTSUCCESS;
            }
        if (isWordStart(first)) {
            // An operator's word cannot name a column unless it is quoted; a quoted name starts
            // with its quote and goes to the branch further down.
            if (ParseTable->isOperator(Token))
                return syntaxError(FLATMSG_OPERAND_EXPECTED, chars(Token));
            // Whether a word is a function or a column depends on the next token. Peek receives
            // it, because Token still holds the name.
            const U8* call = *text;
            if (readToken(&call, operatorMode(), Peek) != UTSUCCESS)
                return UTFAILURE;
            if (isTokenText(Peek, "(")) {
                const FnParseEntry* entry = nullptr;
                if (Stream->getFunction(ParseTable, Token, &entry) != UTSUCCESS)
                    return UTFAILURE;
                *text = call;
                status = arguments(text, entry, &result);
            } else if (isTokenText(Token, "NULL")) {
                // Tested after the call, so NULL followed by a parenthesis is looked up as a
                // function.
                status = Postfix->putOp(FlatOp::NULL_CONST);
                result.Type = FLAT_TYPE_ANY;
                result.Length = 1;
            } else {
                status = column(Token, &result);
            }
        } else if (first == '"' || first == '`' || first == '[') {
            // Reached by a double-quoted token only when that quote is not the connection's
            // literal quote, or the token is more than one quoted unit, such as "a"."b".
            status = column(Token, &result);
        } else {
            return syntaxError(FLATMSG_OPERAND_EXPECTED, chars(Token));
        }
    }
    if (status != UTSUCCESS)
        return UTFAILURE;
    return pushOperand(level, result);
}

// The quotes are removed in place in the token buffer. Length counts characters, while the payload
// is measured in bytes and includes the closing zero that later marks its end.
UtStatus FlatExprCompiler::literal(U8* token, Result* result) {
    const U32 length = strRemoveQuotes(token);
    result->Type = FLAT_TYPE_LITERAL;
    result->Length = utCharCount(token, length);
    return putConstant(FlatOp::CHR_CONST, token, length + 1);
}

// Whole numbers become F64 as well, so the stream knows a single kind of numeric constant.
UtStatus FlatExprCompiler::number(const U8* token, Result* result) {
    F64 value = 0;
    if (BaseConvertNum(INTERNAL_TYPE_STRING, token, U32(std::strlen(chars(token))),
                       INTERNAL_TYPE_F64, &value, sizeof value, 0, 0, nullptr,
                       nullptr) != UTSUCCESS)
        return UTFAILURE;
    result->Type = SQL_DOUBLE;
    result->Length = 8;
    return putConstant(FlatOp::FLT_CONST, &value, sizeof value);
}

// {hh:mm:ss} is a time; any other text in braces a date, or with a time
// of day a timestamp, its fields in the order the separator after the
// first tells (a four-digit first field is the year).
UtStatus FlatExprCompiler::braceLiteral(const U8* token, Result* result) {
    const U32 length = U32(std::strlen(chars(token)));
    const U8* inside = token + 1;
    // Leaves out the two braces; a lone brace counts as empty.
    const U32 insideLength = length >= 2 ? length - 2 : 0;
    F64 value = 0;
    // token[3] follows the brace and two characters, so a colon there means that two digits of
    // hours came first.
    if (length > 3 && token[3] == ':') {
        auto twoDigits = [](const U8* p) {
            return p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9'
                       ? (p[0] - '0') * 10 + (p[1] - '0')
                       : -1;
        };
        const int hour = twoDigits(inside);
        // The minutes are read only when the text has exactly the 8 characters of hh:mm:ss, and
        // the seconds only after valid minutes, so nothing is read past the end and any misfit
        // ends up as -1.
        const int minute = insideLength == 8 && inside[5] == ':' ? twoDigits(inside + 3) : -1;
        const int second = minute >= 0 ? twoDigits(inside + 6) : -1;
        if (hour < 0 || minute < 0 || second < 0)
            return syntaxError(FLATMSG_MALFORMED_DATE, chars(token));
        if (hour >= 24)
            return syntaxError(FLATMSG_HOUR_OUT_OF_RANGE, chars(token));
        if (minute >= 60)
            return syntaxError(FLATMSG_MINUTE_OUT_OF_RANGE, chars(token));
        if (second >= 60)
            return syntaxError(FLATMSG_SECOND_OUT_OF_RANGE, chars(token));
        // A time is the fraction of a day that has passed: {06:00:00} gives 21600 / 86400 = 0.25.
        value = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
        result->Type = SQL_TYPE_TIME;
        result->Length = 8;
    } else {
        // The digits are counted after any leading blanks, so that a blank does not hide a
        // four-digit year.
        U32 at = 0;
        while (at < insideLength && utIsWhiteSpace(inside[at]))
            at++;
        const U32 firstDigit = at;
        while (at < insideLength && inside[at] >= '0' && inside[at] <= '9')
            at++;
        // {2024-03-15} gives the separator - and, with four digits first, format 2; {03/15/24}
        // gives / and format 0. Text that is digits to its end gets / as its separator.
        const U8 separator = at < insideLength ? inside[at] : U8('/');
        const U16 format = at - firstDigit == 4 ? 2 : 0;
        if (flatStringToJulianDays(inside, insideLength, format, separator,
                                   Stream->getCenturyBoundary(), &value) != UTSUCCESS)
            return UTFAILURE;
        // Length includes the braces: {2024-03-15} has 12 characters and is a date, {2024-03-15
        // 10:20:30} has 21 and is a timestamp, whose length is its 19 characters of text.
        result->Type = length < 13 ? SQL_TYPE_DATE : SQL_TYPE_TIMESTAMP;
        result->Length = length < 13 ? 8 : 19;
    }
    // Dates, times and timestamps share one opcode and an F64 payload; the difference lives in
    // result->Type alone.
    return putConstant(FlatOp::DAT_CONST, &value, sizeof value);
}

UtStatus FlatExprCompiler::column(U8* token, Result* result) {
    // qualifier.name, the period outside quotes.
    static U8 noQualifier[1] = {0};
    // Without a period the qualifier stays this shared empty text. The pointer comparisons below
    // recognize it and keep the quote stripping away from it.
    U8* qualifier = noQualifier;
    U8* name = token;
    for (U32 at = 0; token[at]; at++) {
        if (token[at] == '"' || token[at] == '`' || token[at] == '[') {
            // Jumps over a quoted part: in "a.b".c the quote closes at 4, so the period at 2 is
            // passed over and the one at 5 splits the name.
            const U32 close = closingQuote(token + at);
            // With a quote that does not close, the rest is taken as the name.
            if (!close)
                break;
            at += close;
        } else if (token[at] == '.') {
            // Cuts the token in two within its own buffer. Only the first period outside quotes
            // splits, so a.b.c gives the qualifier a and the name b.c.
            token[at] = '\0';
            qualifier = token;
            name = token + at + 1;
            break;
        }
    }
    if (const FlatConnection* conn = connection()) {
        conn->stripQuoteChars(name);
        if (qualifier != noQualifier)
            conn->stripQuoteChars(qualifier);
    } else {
        strRemoveQuotes(name);
        if (qualifier != noQualifier)
            strRemoveQuotes(qualifier);
    }
    U32 precision = 0;
    S16 sqlType = 0;
    // Looks the column up, appends its code to the postfix and reports its type and precision.
    if (Stream->getField(AddlInfo, qualifier, name, Postfix, &precision, &sqlType) != UTSUCCESS)
        return UTFAILURE;
    result->Type = sqlType;
    // Without GlobalInfo the limit is that of a default one made for the purpose.
    const U32 blobCompareSize = Stream->GlobalInfo
                                    ? Stream->GlobalInfo->getMaxBlobCompareSize()
                                    : FlatOpStreamGlobalInfo().getMaxBlobCompareSize();
    result->Length = columnLength(sqlType, precision, blobCompareSize);
    return UTSUCCESS;
}

// --- Function calls ----------------------------------------------------------------

UtStatus FlatExprCompiler::call(const U8** text, const FnParseEntry* function, Result* result) {
    if (readToken(text, operatorMode(), Token) != UTSUCCESS)
        return UTFAILURE;
    if (!isTokenText(Token, "("))
        return syntaxError(FLATMSG_ARGUMENT_COUNT, chars(function->str));
    return arguments(text, function, result);
}

UtStatus FlatExprCompiler::arguments(const U8** text, const FnParseEntry* function,
                                    Result* result) {
    const U8* name = function->str;
    // The function's str holds its name, a zero byte and then the descriptor, which is read below
    // one letter at a time.
    const U8* descriptor = name + std::strlen(chars(name)) + 1;
    U32 length = UNKNOWN_LENGTH;
    // A leading 5 gives the result a fixed length: the byte after it is the length itself, not a
    // digit.
    if (descriptor[0] == '5' && descriptor[1]) {
        length = descriptor[1];
        descriptor += 2;
    }
    FnArgument expectedArguments[8];
    U16 numArguments = 0;
    U16 required = 0;
    bool optional = false;
    // Example: C1N2ON3 describes text that sets the length, a number used as start and, after O,
    // an optional number used as count. That makes numArguments 3 and required 2.
    for (; *descriptor && numArguments < 8; descriptor++) {
        if (*descriptor == 'O')
            optional = true;
        else if (*descriptor >= '0' && *descriptor <= '9' && numArguments)
            expectedArguments[numArguments - 1].LengthCode = U8(*descriptor - '0');
        else {
            expectedArguments[numArguments++] = {argumentType(*descriptor), 0, optional};
            if (!optional)
                required = numArguments;
        }
    }
    // The smaller of the table's count and the letters read. It also keeps the indexes below
    // within the two arrays of 8.
    const U16 maxArguments = std::min<U16>(function->num_args, numArguments);
    const bool isIif = function->op == U8(FlatOp::IIF);

    Result given[8];
    U16 numGiven = 0;
    // A copy of the cursor tells an empty list apart; otherwise the first argument is compiled
    // from the untouched cursor.
    const U8* after = *text;
    if (readToken(&after, operatorMode(), Token) != UTSUCCESS)
        return UTFAILURE;
    if (isTokenText(Token, ")")) {
        *text = after;
    } else {
        for (;;) {
            // Tested before given and expectedArguments are indexed, so that a surplus argument is
            // reported and not stored.
            if (numGiven == maxArguments)
                return syntaxError(FLATMSG_ARGUMENT_COUNT, chars(name));
            Result& argument = given[numGiven];
            const FnArgument& expected = expectedArguments[numGiven];
            if (expression(text, 0, &argument) != UTSUCCESS)
                return UTFAILURE;
            if (!match(argument, expected.Type))
                return syntaxError(FLATMSG_ARGUMENT_TYPE, chars(name));
            // A marker's value has no length yet.
            if (argument.Type == FLAT_TYPE_PARAMETER)
                argument.Length = UNKNOWN_LENGTH;
            // IIF's branches take their type from each other, below.
            if (argument.Type == FLAT_TYPE_PARAMETER && !(isIif && numGiven > 0) &&
                giveParameterType(&argument, expected.Type) != UTSUCCESS)
                return UTFAILURE;
            S64 value = 0;
            // Valid at this point because the argument's code is the last in the postfix.
            const bool constant = isConstant(argument.Start, &value);

            // The running length passes from one argument to the next: text of 20 sets 20, a start
            // of 5 makes it 20 - 4 = 16, and a count of 3 makes it 3. Arguments that are not
            // constants leave the largest possible length.
            switch (expected.LengthCode) {
            case 1:
                // A negative constant would turn into a huge unsigned length.
                if (constant && value < 0)
                    return syntaxError(FLATMSG_ARGUMENT_OUT_OF_RANGE, chars(name));
                length = constant ? U32(value) : argument.Length;
                break;
            case 2:
                // The upper bound keeps the subtraction from wrapping: a start equal to the length
                // leaves 1.
                if (constant && (value < 0 || value > S64(length)))
                    return syntaxError(FLATMSG_ARGUMENT_OUT_OF_RANGE, chars(name));
                // A start before the first character shortens nothing.
                if (constant && value > 1)
                    length -= U32(value - 1);
                break;
            case 3:
                if (constant && (value < 0 || value > S64(length)))
                    return syntaxError(FLATMSG_ARGUMENT_OUT_OF_RANGE, chars(name));
                if (constant)
                    length = U32(value);
                break;
            default:
                break;
            }
            numGiven++;
            if (readToken(text, operatorMode(), Token) != UTSUCCESS)
                return UTFAILURE;
            if (isTokenText(Token, ")"))
                break;
            if (!isTokenText(Token, ","))
                return syntaxError(FLATMSG_ARGUMENT_COUNT, chars(name));
        }
    }
    if (numGiven < required)
        return syntaxError(FLATMSG_ARGUMENT_COUNT, chars(name));

    // These three have no opcode in the stream. Their value is fixed now, as a constant, and the
    // compiled expression keeps it however often it is evaluated.
    if (function->op == FLAT_FN_TODAY || function->op == FLAT_FN_TIME ||
        function->op == FLAT_FN_USERNAME) {
        result->Length = length;
        return compileTimeFunction(function, result);
    }

    result->Type = function->res_dtype;
    // Only text results use the length worked out from the arguments; the others take 8.
    result->Length = (result->Type == SQL_CHAR || result->Type == SQL_VARCHAR) ? length : 8;
    if (isIif) {
        Result* yes = &given[1];
        Result* no = &given[2];
        // Taken before any marker is given a type, and with a literal as VARCHAR, so that each
        // branch is judged by what was written.
        const S16 yesType = definiteType(yes->Type);
        const S16 noType = definiteType(no->Type);
        if (!FlatOpStream::doDataTypesMatch(yesType, noType))
            return syntaxError(FLATMSG_IIF_TYPE_MISMATCH);
        // The later branch's marker is the latest one without a type.
        if (no->Type == FLAT_TYPE_PARAMETER &&
            giveParameterType(no, isUnknownType(yesType) ? FLAT_TYPE_PARAMETER : yesType) !=
                UTSUCCESS)
            return UTFAILURE;
        // If both branches are without a type, the marker is recorded as FLAT_TYPE_PARAMETER and
        // stays untyped.
        if (yes->Type == FLAT_TYPE_PARAMETER &&
            giveParameterType(yes, isUnknownType(noType) ? FLAT_TYPE_PARAMETER : noType) !=
                UTSUCCESS)
            return UTFAILURE;
        result->Type = isUnknownType(yes->Type) ? definiteType(no->Type) : definiteType(yes->Type);
        // The second test is needed because an unknown type matches SQL_DOUBLE too and would be
        // turned into a number.
        if (FlatOpStream::doDataTypesMatch(result->Type, SQL_DOUBLE) &&
            !isUnknownType(result->Type)) {
            result->Type = SQL_DOUBLE;
            result->Length = 8;
        } else {
            // Either branch may be the result, so the longer one decides: IIF(c, 'abc', 'de') has
            // length 3.
            result->Length = std::max(yes->Length, no->Length);
        }
    }
    // In postfix the opcode follows its arguments' code. The count, where there is one, is its
    // payload and must come directly after it.
    if (Postfix->putByte(function->op) != UTSUCCESS)
        return UTFAILURE;
    // Functions with optional arguments record how many were given.
    if (optional)
        return Postfix->putByte(U8(numGiven));
    return UTSUCCESS;
}

UtStatus FlatExprCompiler::compileTimeFunction(const FnParseEntry* function, Result* result) {
    result->Type = function->res_dtype;
    if (function->op == FLAT_FN_USERNAME) {
        U8 user[UT_MAX_NAME_LEN + 1];
        Stream->getUserName(user, sizeof user);
        // Ends the text whatever getUserName wrote, since strlen below depends on it.
        user[UT_MAX_NAME_LEN] = '\0';
        // The stream holds the user's name as it is, blanks or none.
        Stream->SubExpression = true;
        return putConstant(FlatOp::CHR_CONST, user, U32(std::strlen(chars(user))) + 1);
    }
    result->Length = 8;
    F64 value;
    if (function->op == FLAT_FN_TODAY) {
        const SQL_DATE_STRUCT today = baseToday();
        value = BaseDateToJulian(today.year, today.month, today.day);
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // Fills the caller's own structure, whereas plain localtime returns a buffer shared by the
        // process.
        localtime_r(&now, &local);
        const SQL_TIME_STRUCT time = {SQLUSMALLINT(local.tm_hour), SQLUSMALLINT(local.tm_min),
                                      SQLUSMALLINT(local.tm_sec)};
        // The same fraction of a day that a time in braces gets: 18:00:00 gives 64800 / 86400 =
        // 0.75.
        value = (time.hour * 3600.0 + time.minute * 60.0 + time.second) / 86400.0;
    }
    return putConstant(FlatOp::DAT_CONST, &value, sizeof value);
}

// --- Operators ---------------------------------------------------------------------

// The right side of IN, NOT IN or a comparison with ANY or ALL: a list in
// parentheses, each item of the left operand's type (a subquery is an item
// the subclass compiles).
UtStatus FlatExprCompiler::vector(const U8** text, Level* level, FlatOp quantifier) {
    // The left operand is on top of this level's stack. The items are compiled on levels of their
    // own, so the pointer stays good until the end.
    Result* left = &level->Operands[level->NumOperands - 1];
    if (readToken(text, operatorMode(), Token) != UTSUCCESS)
        return UTFAILURE;
    if (!isTokenText(Token, "("))
        return syntaxError(FLATMSG_OPEN_PAREN_EXPECTED, chars(Token));
    // The items take their type from the left operand, and a marker there has none to give.
    if (left->Type == FLAT_TYPE_PARAMETER)
        return syntaxError(FLATMSG_TYPE_MISMATCH, "?");
    U32 count = 0;
    // At least one item is required: for () the expression below meets the closing parenthesis and
    // reports a missing operand.
    for (;;) {
        Result item;
        if (expression(text, 0, &item) != UTSUCCESS)
            return UTFAILURE;
        // Must come before the type test, since a literal does not match a binary type until it
        // has been converted.
        if (item.Type == FLAT_TYPE_LITERAL && isBinaryType(left->Type) &&
            toBinaryConstant(&item) != UTSUCCESS)
            return UTFAILURE;
        if (!FlatOpStream::doDataTypesMatch(left->Type, item.Type))
            return syntaxError(FLATMSG_TYPE_MISMATCH);
        // Done before the next item is read, so that this marker is still the latest one without a
        // type.
        if (item.Type == FLAT_TYPE_PARAMETER &&
            giveParameterType(&item, definiteType(left->Type)) != UTSUCCESS)
            return UTFAILURE;
        // The count is stored in two bytes, which hold 65535 at most.
        if (++count > 0xFFFF) {
            addFlatSyntaxError(FLATMSG_EXPRESSION_TOO_LARGE);
            return UTFAILURE;
        }
        if (readToken(text, operatorMode(), Token) != UTSUCCESS)
            return UTFAILURE;
        if (isTokenText(Token, ")"))
            break;
        if (!isTokenText(Token, ","))
            return syntaxError(FLATMSG_CLOSE_PAREN_EXPECTED, chars(Token));
    }
    // The low byte comes first: 300 is stored as 2C 01.
    const U8 payload[2] = {U8(count & 0xFF), U8(count >> 8)};
    // Written after all the items, so x IN (1, 2) gives x 1 2, then ANY with a count of 2, and the
    // comparison after that.
    if (putConstant(quantifier, payload, sizeof payload) != UTSUCCESS)
        return UTFAILURE;
    // The list takes the left operand's type, so that the comparison finds both sides alike.
    Result vectorOperand = *left;
    vectorOperand.Start = Postfix->getLength();
    vectorOperand.Vector = true;
    return pushOperand(level, vectorOperand);
}

UtStatus FlatExprCompiler::between(const U8** text, U16 flags, Level* level, U16 index) {
    // END_AT_AND is not passed on; the predicate flag already stops a bound at AND.
    const U16 boundFlags = U16((flags & COMMA_CONTINUES) | END_AT_PREDICATE);
    Result low;
    Result high;
    if (expression(text, boundFlags, &low) != UTSUCCESS ||
        readToken(text, operatorMode(), Token) != UTSUCCESS)
        return UTFAILURE;
    if (!isTokenText(Token, "AND"))
        return syntaxError(FLATMSG_MALFORMED_BETWEEN, chars(Token));
    // In x BETWEEN 1 + 1 AND 5 AND y this bound is 5: the second AND ends it and goes back to the
    // caller's loop.
    if (expression(text, boundFlags, &high) != UTSUCCESS)
        return UTFAILURE;
    // operators() has already applied the pending operators that bind at least as tightly, so the
    // top operand is the entire left side.
    Result* value = &level->Operands[level->NumOperands - 1];
    // All three pairs are tested, because a marker matches everything: in ? BETWEEN 'a' AND 5 only
    // the last test sees that the bounds disagree.
    if (!match(low, value->Type) || !match(high, value->Type) || !match(high, low.Type))
        return syntaxError(FLATMSG_TYPE_MISMATCH, "BETWEEN");
    // Takes the first real type among the value, the low and the high bound. If there is none it
    // stays FLAT_TYPE_PARAMETER, and the markers remain untyped.
    S16 known = FLAT_TYPE_PARAMETER;
    for (const Result* operand : {value, &low, &high})
        if (!isUnknownType(operand->Type) && isUnknownType(known))
            known = definiteType(operand->Type);
    // The latest marker without a type first.
    for (Result* operand : {&high, &low, value})
        if (operand->Type == FLAT_TYPE_PARAMETER && giveParameterType(operand, known) != UTSUCCESS)
            return UTFAILURE;
    if (Postfix->putOp(FlatOp::BTWN) != UTSUCCESS)
        return UTFAILURE;
    // NOT BETWEEN is the plain operator with a negation after it.
    if (kindOf(row(index)) == FLAT_PREC_NEGATED && Postfix->putOp(FlatOp::UNOT) != UTSUCCESS)
        return UTFAILURE;
    // The value's slot becomes the result. The bounds were never pushed, so the operand count
    // stays as it is.
    value->Type = SQL_BIT;
    value->Length = 1;
    value->Vector = false;
    return UTSUCCESS;
}

// Writes one operator after the code of its operands and puts its result in place of them on the
// level's stack.
UtStatus FlatExprCompiler::emit(Level* level, U16 index) {
    const bool unary = isUnaryRow(row(index));
    const U32 needed = unary ? 1 : 2;
    if (level->NumOperands < needed)
        return syntaxError(FLATMSG_OPERAND_EXPECTED, chars(row(index).str));
    Result* left = &level->Operands[level->NumOperands - needed];
    Result* right = unary ? nullptr : &level->Operands[level->NumOperands - 1];
    // May move index to another row of the same word, so the row is fetched again below and not
    // kept from before.
    if (matchOperands(&index, left, right) != UTSUCCESS)
        return UTFAILURE;
    const OpParseEntry& entry = row(index);
    U8 op = entry.op;
    bool negate = kindOf(entry) == FLAT_PREC_NEGATED;
    // Without the standard's rules "=" against text matches it as a prefix.
    if (!Stream->isAnsiCompatible() && kindOf(entry) == FLAT_PREC_QUANTIFIABLE &&
        (op == U8(FlatOp::EQ) || op == U8(FlatOp::NE)) && !right->Vector &&
        isCharacterType(right->Type)) {
        // Works because the right operand's code is the last in the postfix: name = 'Jo' becomes
        // name 'Jo' '%' CAT_PLUS LIKE, and <> adds UNOT.
        static const U8 anyRest[] = "%";
        if (putConstant(FlatOp::CHR_CONST, anyRest, sizeof anyRest) != UTSUCCESS ||
            Postfix->putOp(FlatOp::CAT_PLUS) != UTSUCCESS)
            return UTFAILURE;
        negate = op == U8(FlatOp::NE);
        op = U8(FlatOp::LIKE);
    }
    UtStatus status = UTSUCCESS;
    // The outer join mark is an op of its own, written between the operands and the comparison.
    if (kindOf(entry) == FLAT_PREC_OUTER_LEFT)
        status = Postfix->putOp(FlatOp::OUTERLEFT);
    else if (kindOf(entry) == FLAT_PREC_OUTER_RIGHT)
        status = Postfix->putOp(FlatOp::OUTERRIGHT);
    if (status != UTSUCCESS || Postfix->putByte(op) != UTSUCCESS ||
        (negate && Postfix->putOp(FlatOp::UNOT) != UTSUCCESS))
        return UTFAILURE;

    const bool concatenation = op == U8(FlatOp::CAT_PLUS) || op == U8(FlatOp::CAT_MINUS);
    // Joined text may be as long as both parts together, 10 and 5 giving 15. A truth value has
    // length 1, any other result 8.
    left->Length = concatenation ? left->Length + right->Length
                   : entry.res_dtype == SQL_BIT ? 1
                                                : 8;
    left->Type = entry.res_dtype;
    left->Vector = false;
    // A binary operator gives up the right operand's slot and a unary one none. The left slot
    // keeps its Start, so it now covers the code of the whole operation.
    level->NumOperands -= needed - 1;
    return UTSUCCESS;
}

// Finds the row of the operator's word that takes the operands' types and
// gives parameter markers among them their types.
UtStatus FlatExprCompiler::matchOperands(U16* index, Result* left, Result* right) {
    const OpParseEntry& first = row(*index);
    // Rows that take any type on both sides compare two values, so the operands must also match
    // each other and not just the row.
    const bool comparison = right && first.v1_dtype == FLAT_TYPE_ANY &&
                            first.v2_dtype == FLAT_TYPE_ANY && first.op != U8(FlatOp::BTWN);
    // List items are left out here, since vector() has converted them one by one.
    if (comparison && !right->Vector) {
        // Text compared with bytes is the bytes in hexadecimal.
        if (left->Type == FLAT_TYPE_LITERAL && isBinaryType(right->Type)) {
            if (toBinaryConstant(left) != UTSUCCESS)
                return UTFAILURE;
        } else if (right->Type == FLAT_TYPE_LITERAL && isBinaryType(left->Type)) {
            if (toBinaryConstant(right) != UTSUCCESS)
                return UTFAILURE;
        }
    }
    U16 at = *index;
    // One word may have several rows, for different operand types. The search goes forward from
    // the row given and stops at the first that accepts both operands.
    for (;;) {
        const OpParseEntry& entry = row(at);
        if (match(*left, entry.v1_dtype) && (!right || match(*right, entry.v2_dtype)))
            break;
        U16 next = at + 1;
        // The number of operands must agree too, or a prefix operator could turn into the binary
        // operator written with the same sign.
        while (next < ParseTable->getNumOps() &&
               (!strEqual(row(next).str, first.str) ||
                isUnaryRow(row(next)) != isUnaryRow(first)))
            next++;
        // strEqual sees only the first word of a row, so for an operator of several words a later
        // row that begins alike could be a different operator.
        if ((first.prec & FLAT_PREC_MULTI_WORD) || next >= ParseTable->getNumOps())
            return syntaxError(FLATMSG_TYPE_MISMATCH, chars(first.str));
        at = next;
    }
    *index = at;
    // Values compared must be of one kind, or the comparison reads one as
    // the other.
    if (comparison && !right->Vector &&
        !FlatOpStream::doDataTypesMatch(left->Type, right->Type))
        return syntaxError(FLATMSG_TYPE_MISMATCH, chars(first.str));
    const OpParseEntry& entry = row(at);
    // The right operand comes first because its marker stands later in the text. It takes the
    // row's type or, where the row takes any, that of its neighbour: price > ? gives the marker
    // the type of price.
    if (right && right->Type == FLAT_TYPE_PARAMETER &&
        giveParameterType(right, entry.v2_dtype != FLAT_TYPE_ANY ? entry.v2_dtype
                                                                 : definiteType(left->Type)) !=
            UTSUCCESS)
        return UTFAILURE;
    if (left->Type == FLAT_TYPE_PARAMETER) {
        // A right-hand marker may have received its type just above, and that type is the one used
        // here.
        const S16 type = entry.v1_dtype != FLAT_TYPE_ANY ? entry.v1_dtype
                         : right                         ? definiteType(right->Type)
                                                         : FLAT_TYPE_ANY;
        if (giveParameterType(left, type) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// setParamType is not told which marker is meant, so the order of these calls matters: go from the
// latest untyped marker back to the earliest.
UtStatus FlatExprCompiler::giveParameterType(Result* operand, S16 type) {
    if (Stream->setParamType(type, 0) != UTSUCCESS)
        return UTFAILURE;
    operand->Type = type;
    return UTSUCCESS;
}

// The literal must be the bytes' hexadecimal digits, two per byte: other
// text cannot stand for bytes.
UtStatus FlatExprCompiler::toBinaryConstant(Result* operand) {
    // Skips the opcode. The payload ends with a zero, so this also works when the code of other
    // operands follows it.
    const char* digits = chars(Postfix->getData() + operand->Start + 1);
    const std::size_t length = std::strlen(digits);
    // An odd number of digits would leave half a byte. Empty text passes and stands for no bytes.
    if (length % 2 || std::strspn(digits, "0123456789ABCDEFabcdef") != length)
        return syntaxError(FLATMSG_TYPE_MISMATCH, digits);
    // Only the opcode changes and the digits stay as text, so the code keeps its size and the
    // Start of later operands stays right.
    Postfix->patchByte(operand->Start, U8(FlatOp::BIN_CONST));
    operand->Type = SQL_VARBINARY;
    // 0AFF has four digits and stands for two bytes.
    operand->Length /= 2;
    return UTSUCCESS;
}

// --- FlatOpStream: compiling -------------------------------------------------------

UtStatus FlatOpStream::compileExpr(FlatParseTable* parseTable, void* addlInfo, const U8** text,
                                   FlatPostfixBuffer* postfix, S32* retResVal, S16* retValType,
                                   U32* retValLen, U16 terminationFlags) {
    // The postfix may already hold code from the caller, so a failure cuts back to this point and
    // not to zero.
    const U32 mark = postfix->getLength();
    FlatExprCompiler compiler(this, parseTable, addlInfo, postfix);
    FlatExprCompiler::Result result;
    // Work goes on with a copy, and the caller's cursor moves on success alone.
    const U8* cursor = *text;
    if (compiler.start(cursor) != UTSUCCESS ||
        compiler.expression(&cursor, terminationFlags & (END_AT_AND | COMMA_CONTINUES),
                            &result) != UTSUCCESS) {
        postfix->truncate(mark);
        return UTFAILURE;
    }
    *text = cursor;
    if (retValType)
        *retValType = result.Type;
    if (retValLen)
        *retValLen = result.Length;
    // A text such as -7.9 yields -7. The cast cannot overflow, as isConstant keeps the value
    // within 32 bits.
    if (retResVal) {
        S64 value = 0;
        *retResVal = compiler.isConstant(mark, &value) ? S32(value) : NOT_A_CONSTANT;
    }
    return UTSUCCESS;
}

// *text must stand at the opening parenthesis, the name having been read. On failure both the
// cursor and the postfix are as before.
UtStatus FlatOpStream::compileFunction(FlatParseTable* parseTable, void* addlInfo,
                                       const U8** text, const FnParseEntry* function,
                                       FlatPostfixBuffer* postfix, S16* retValType,
                                       U32* retValLen) {
    const U32 mark = postfix->getLength();
    FlatExprCompiler compiler(this, parseTable, addlInfo, postfix);
    FlatExprCompiler::Result result;
    const U8* cursor = *text;
    if (compiler.start(cursor) != UTSUCCESS || compiler.call(&cursor, function, &result) != UTSUCCESS) {
        postfix->truncate(mark);
        return UTFAILURE;
    }
    *text = cursor;
    if (retValType)
        *retValType = result.Type;
    if (retValLen)
        *retValLen = result.Length;
    return UTSUCCESS;
}

// Finds the row for an operator whose first word is token. On success *text is past any further
// words; if no row fits it has not moved.
UtStatus FlatOpStream::getOperator(FlatParseTable* parseTable, const U8* token, const U8** text,
                                   U16* index) {
    const OpParseEntry* rows = parseTable->getOpEntry();
    U8* word = nullptr;
    UtStatus status = UTSUCCESS;
    bool found = false;
    // Starts after the prefix rows, which operand() handles. The first row that fits wins, so
    // where two begin alike the longer must come first in the table.
    for (U16 i = parseTable->getNumPrefixOps(); i < parseTable->getNumOps() && !found; i++) {
        const U8* expected = rows[i].str;
        if (!strEqual(expected, token))
            continue;
        if (!(rows[i].prec & FLAT_PREC_MULTI_WORD)) {
            *index = i;
            found = true;
            break;
        }
        if (!word) {
            // Room for the rest of the text is enough for any further word. The buffer is made
            // once, when the first row of several words is tried, and freed after the loop.
            const U32 size = U32(std::strlen(reinterpret_cast<const char*>(*text))) + 1;
            word = static_cast<U8*>(std::malloc(size));
            if (!word) {
                status = baseFailStatus(BASE_STATE_NO_MEMORY);
                break;
            }
        }
        // The further words must follow.
        const U8* cursor = *text;
        bool matches = true;
        // The words of a row lie one after another, each closed by a zero, and an empty word ends
        // them.
        for (expected += std::strlen(reinterpret_cast<const char*>(expected)) + 1;
             *expected && matches;
             expected += std::strlen(reinterpret_cast<const char*>(expected)) + 1) {
            const U32 size = U32(std::strlen(reinterpret_cast<const char*>(cursor))) + 1;
            if (buttoken(&cursor, word, parseTable->getOpQryType(), size) != UTSUCCESS) {
                status = UTFAILURE;
                break;
            }
            matches = strEqual(word, expected);
        }
        if (status != UTSUCCESS)
            break;
        // The caller's cursor moves now, when all the words have matched; a partial match leaves
        // it for the next row to start from.
        if (matches) {
            *text = cursor;
            *index = i;
            found = true;
        }
    }
    std::free(word);
    if (status != UTSUCCESS)
        return UTFAILURE;
    if (!found) {
        addFlatSyntaxError(FLATMSG_UNKNOWN_OPERATOR, reinterpret_cast<const char*>(token));
        return UTFAILURE;
    }
    return UTSUCCESS;
}

// Compares classes of types, not the types themselves. An unknown type on either side matches, so
// callers that need a real type must look further.
bool FlatOpStream::doDataTypesMatch(S16 type1, S16 type2) {
    if (isUnknownType(type1) || isUnknownType(type2))
        return true;
    auto typeClass = [](S16 type) -> S16 {
        switch (type) {
        // Truth values belong to the numbers, so one can be compared with a number or passed where
        // a number is due.
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_BIGINT:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
            return SQL_DOUBLE;
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
            return SQL_CHAR;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return SQL_BINARY;
        // Only timestamps are folded into dates; times remain a class apart.
        case SQL_TYPE_TIMESTAMP:
            return SQL_TYPE_DATE;
        default:
            return type;
        }
    };
    const S16 class1 = typeClass(type1);
    const S16 class2 = typeClass(type2);
    if (class1 == class2)
        return true;
    // A literal matches text but not binary, which is why toBinaryConstant has to run before this
    // test where bytes are meant.
    return (class1 == FLAT_TYPE_LITERAL && class2 == SQL_CHAR) ||
           (class2 == FLAT_TYPE_LITERAL && class1 == SQL_CHAR);
}

U32 FlatOpStream::getCenturyBoundary() const {
    return GlobalInfo ? GlobalInfo->getCenturyBoundary()
                      : FlatOpStreamGlobalInfo().getCenturyBoundary();
}

// --- Postfix to prefix -------------------------------------------------------------

namespace {

// One op of the postfix stream: where it is, and the subtree it ends.
struct PostfixOp {
    U32 Position;      // of the opcode in the postfix
    U32 PayloadLength;
    // Two bytes of length, the opcode, the payload and the full nodes of its operands.
    U32 FullLength;    // of its prefix node
    U32 First;         // the first op of its subtree
    U32 Output;        // where its node starts in the prefix
};

}  // namespace

// Counts and checks the ops, then works out each subtree's size, then writes the nodes. For 5 + 3
// each number takes 3 + 8 = 11 bytes and the sum 3 + 22 = 25, so the stream has 26 with EOCS. The
// sum lies at 0, the 5 at 3 and the 3 at 14.
UtStatus FlatOpStream::postfixToPrefix(FlatParseTable* parseTable,
                                       const FlatPostfixBuffer* postfix) {
    const U8* code = postfix->getData();
    const U32 codeLength = postfix->getLength();
    // The ops, each with the size of its subtree; a stack of the subtrees
    // still waiting for their operator.
    U32 numOps = 0;
    for (U32 at = 0; at < codeLength; numOps++) {
        if (numOps == MAX_OPS) {
            addFlatSyntaxError(FLATMSG_EXPRESSION_TOO_LARGE);
            return UTFAILURE;
        }
        const U8* op = code + at;
        const bool text = *op == U8(FlatOp::CHR_CONST) || *op == U8(FlatOp::BIN_CONST);
        // The payload of a text constant ends at its zero byte. One must exist before the end of
        // the code, or the search for the next op would run past it.
        if (text && !std::memchr(op + 1, 0, codeLength - at - 1))
            return syntaxError(FLATMSG_MALFORMED_EXPRESSION);
        at += U32(expGetNextPostfixOp(op) - op);
        // Catches an op whose payload is cut short by the end of the code.
        if (at > codeLength)
            return syntaxError(FLATMSG_MALFORMED_EXPRESSION);
    }
    if (!numOps)
        return syntaxError(FLATMSG_MALFORMED_EXPRESSION);
    PostfixOp* ops = static_cast<PostfixOp*>(std::calloc(numOps, sizeof(PostfixOp)));
    U32* pending = static_cast<U32*>(std::calloc(numOps, sizeof(U32)));
    // From here on errors are kept in status, so that both arrays are freed at the end on every
    // path.
    UtStatus status = ops && pending ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
    U32 numPending = 0;
    for (U32 i = 0, at = 0; i < numOps && status == UTSUCCESS; i++) {
        const U8* op = code + at;
        PostfixOp& entry = ops[i];
        entry.Position = at;
        entry.PayloadLength = U32(expGetNextPostfixOp(op) - op - 1);
        at += 1 + entry.PayloadLength;
        const U32 operands = expGetPostfixOperandCount(op);
        // An operator that asks for more operands than are waiting would reach below the bottom of
        // the stack.
        if (operands > numPending) {
            status = syntaxError(FLATMSG_MALFORMED_EXPRESSION);
            break;
        }
        // The 3 stands for the two length bytes and the opcode. The sum is kept in 64 bits until
        // it has been checked against the limit.
        U64 length = 3 + U64(entry.PayloadLength);
        for (U32 k = numPending - operands; k < numPending; k++)
            length += ops[pending[k]].FullLength;
        // An op without operands is its own subtree; otherwise the subtree begins where that of
        // the first operand does.
        entry.First = operands ? ops[pending[numPending - operands]].First : i;
        numPending -= operands;
        // The node and EOCS must fit the stream.
        if (length + 1 > MAX_STREAM_BYTES) {
            addFlatSyntaxError(FLATMSG_EXPRESSION_TOO_LARGE);
            status = UTFAILURE;
            break;
        }
        entry.FullLength = U32(length);
        pending[numPending++] = i;
    }
    // Well-formed code leaves a single tree. More than one means that some operand was never used.
    if (status == UTSUCCESS && numPending != 1)
        status = syntaxError(FLATMSG_MALFORMED_EXPRESSION);
    U8* stream = nullptr;
    if (status == UTSUCCESS) {
        // The last op is the root, so its node is the whole stream except for the closing EOCS.
        const U32 size = ops[numOps - 1].FullLength + 1;
        stream = static_cast<U8*>(std::malloc(size));
        if (!stream)
            status = baseFailStatus(BASE_STATE_NO_MEMORY);
        else
            stream[size - 1] = U8(FlatOp::EOCS);
    }
    if (status == UTSUCCESS) {
        // From the root down: a node's operands end where it ends, the last
        // one last, so each child's place follows from its parent's.
        ops[numOps - 1].Output = 0;
        // Operands come before their operator in postfix, so going backwards each node has
        // received its Output from its parent before it is written.
        for (U32 i = numOps; i-- > 0;) {
            const PostfixOp& entry = ops[i];
            const U8* op = code + entry.Position;
            U8* node = stream + entry.Output;
            // The stored length leaves out its own two bytes and is written low byte first.
            const U32 length = entry.FullLength - 2;
            node[0] = U8(length & 0xFF);
            node[1] = U8(length >> 8);
            std::memcpy(node + 2, op, 1 + entry.PayloadLength);
            U32 end = entry.Output + entry.FullLength;
            U32 child = i;
            for (U32 k = expGetPostfixOperandCount(op); k > 0; k--) {
                // The op just before a subtree is the root of the operand to its left: stepping
                // back from the operator finds its last operand, and from that one's First the
                // operand before it.
                child--;
                ops[child].Output = end - ops[child].FullLength;
                end = ops[child].Output;
                child = ops[child].First;
            }
        }
        // The stream is not freed here: setCompiledExpr receives it as the compiled form.
        setCompiledExpr(stream);
    }
    std::free(ops);
    std::free(pending);
    return status;
}
