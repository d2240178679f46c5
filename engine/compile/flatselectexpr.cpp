/*
 * Compiles the text of an SQL expression into a stream of nodes tied to a query's result-set tree,
 * evaluates it, and compares or rewrites such streams for the optimizer. While the compiler reads
 * the text it asks getValue about markers, subqueries and aggregates and getField about column
 * names; both append nodes in postfix order, which compile then turns into the prefix stream in
 * CompiledExpr. setResultColFromStream looks at the first node of that stream: a plain column or
 * aggregate gets a ResultCol, from which type, name and value are then taken, and anything else is
 * evaluated node by node. Column nodes hold raw addresses of result sets, so the tree must outlive
 * the expression.
 */
#include "flatselectexpr.h"

#include "basedatetime.h"

#include "basediag.h"
#include "buttoken.h"
#include "flatdatavalue.h"
#include "flaterror.h"
#include "flatipd.h"
#include "flatndx.h"
#include "flatobjs.h"
#include "flatrang.h"
#include "flatsel.h"
#include "flatstmt.h"
#include "flattacc.h"
#include "utstr.h"

#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Being the largest U32, it also wins where IIF takes the larger precision of its two branches.
constexpr U32 UNKNOWN_PRECISION = 0xFFFFFFFF;

U32 textLength(const U8* s) { return U32(std::strlen(strChars(s))); }

// This returns UTFAILURE so that callers can report and leave in one statement. A null or empty
// word gives the message without a word at fault.
UtStatus syntaxError(U16 number, const U8* word = nullptr) {
    addFlatSyntaxError(number, word && *word ? strChars(word) : nullptr);
    return UTFAILURE;
}

// A token buffer as long as the text, so that no token of it can overflow.
// While an expression compiles, every buffer borrows the one its compile
// made for the whole text (shared): sizing a buffer for each operand would
// cost the length of the rest of the text each time, and a long IN list
// would compile in time that grows with the square of its length. So a
// token read is used before the next buffer is read into.
class TokenBuffer {
public:
    // A borrowed buffer leaves Owned false, so the destructor does not free what the expression
    // still uses. Without a shared buffer, make has to allocate one.
    explicit TokenBuffer(const FlatTokenScratch* shared) {
        if (shared && shared->Bytes) {
            Bytes = shared->Bytes;
            Size = shared->Size;
        }
    }
    ~TokenBuffer() {
        if (Owned)
            std::free(Bytes);
    }
    UtStatus make(const U8* text) {
        // A borrowed buffer is taken as large enough, which holds as long as text lies within the
        // text that compile measured.
        if (Bytes)
            return UTSUCCESS;
        Size = textLength(text) + 1;
        Bytes = static_cast<U8*>(std::malloc(Size));
        Owned = true;
        return Bytes ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    UtStatus read(const U8** text, U16 mode) { return buttoken(text, Bytes, mode, Size); }
    bool is(const char* word) const { return strEqual(Bytes, word); }
    const U8* get() const { return Bytes; }

private:
    U8* Bytes = nullptr;
    U32 Size = 0;
    bool Owned = false;
};

// Finds the ")" that closes the parenthesis already open at text (quoted
// text, comments and brace literals skipped whole); with stopAtComma a ","
// at the same depth ends the search too. *end is where that character is.
UtStatus findClosing(const FlatTokenScratch* scratch, const U8* text, bool stopAtComma,
                     const U8** end) {
    // This may borrow the same bytes as the caller's TokenBuffer, so a token the caller has read
    // is gone once findClosing returns.
    TokenBuffer token(scratch);
    if (token.make(text) != UTSUCCESS)
        return UTFAILURE;
    U32 depth = 0;
    for (const U8* cursor = text;;) {
        if (token.read(&cursor, TOKEN_SQLWORD | TOKEN_KEEPCASE) != UTSUCCESS)
            return UTFAILURE;
        if (!token.get()[0])
            return syntaxError(FLATMSG_CLOSE_PAREN_EXPECTED);
        if (token.is("(")) {
            depth++;
        } else if (token.is(")") || (stopAtComma && token.is(",") && depth == 0)) {
            // The token is one character long and the cursor stands just past it, so cursor - 1
            // points at the character itself. In "(a, b), c)" with stopAtComma, the comma between
            // a and b is at depth 1 and is passed over; the one after the inner parenthesis ends
            // the search.
            if (depth == 0) {
                *end = cursor - 1;
                return UTSUCCESS;
            }
            if (token.is(")"))
                depth--;
        }
    }
}

// A NUL-terminated copy of [start, end).
U8* copyText(const U8* start, const U8* end) {
    // The caller releases the copy with std::free. Null means that there was no memory; an empty
    // range gives an empty string.
    const std::size_t length = std::size_t(end - start);
    U8* copy = static_cast<U8*>(std::malloc(length + 1));
    if (copy) {
        std::memcpy(copy, start, length);
        copy[length] = '\0';
    }
    return copy;
}

UtStatus putU16(FlatPostfixBuffer* postfix, U16 value) {
    // The low byte goes first whatever the machine's own order: 300, which is 0x012C, is written
    // as 2C 01. replaceResultSet writes columns the same way, so that equal references are equal
    // byte for byte.
    const U8 bytes[2] = {U8(value & 0xFF), U8(value >> 8)};
    return postfix->put(bytes, sizeof bytes);
}

// GET_FIELD or AGGS of node's column, as the compiler writes it.
UtStatus putColumnRef(FlatPostfixBuffer* postfix, FlatOp op, FlatResultSet* node, U16 column) {
    // The node is stored as its raw address, so two references match in a byte comparison just
    // when they name the same result set and column.
    if (postfix->putOp(op) != UTSUCCESS || postfix->put(&node, sizeof node) != UTSUCCESS)
        return UTFAILURE;
    return putU16(postfix, column);
}

UtStatus putIndexed(FlatPostfixBuffer* postfix, FlatOp op, U16 index) {
    if (postfix->putOp(op) != UTSUCCESS)
        return UTFAILURE;
    return putU16(postfix, index);
}

FlatResultSetColumn* columnOf(const U8* node) {
    // The node must be a GET_FIELD or an AGGS, as no other kind has a result set and a column as
    // its payload.
    return static_cast<FlatResultSet*>(getGetFieldResultSet(node))->getColumn(getGetFieldColumn(node));
}

bool isCharacterType(S16 type) {
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR;
}
bool isBinaryType(S16 type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

struct AggregateWord {
    const char* Word;
    FlatAggType Type;
};
// MIN and MAX are listed although they also name functions of two numbers; compileAggregate tells
// the two apart by the comma in the argument.
constexpr AggregateWord AGGREGATE_WORDS[] = {
    {"COUNT", AGG_COUNT}, {"SUM", AGG_SUM}, {"AVG", AGG_AVG}, {"MIN", AGG_MIN}, {"MAX", AGG_MAX},
};

// Calls visit on every node of the stream at top: each node's operands
// follow its payload, so stepping from node to node reaches them all.
template <typename Visit>
bool anyNode(const U8* top, Visit visit) {
    // An expression that was never compiled has no nodes, so no visit can succeed.
    if (!top)
        return false;
    const U8* end = top + expGetFullLength(top);
    for (const U8* node = top; node < end; node = expGetNextOp(node))
        if (visit(node))
            return true;
    return false;
}

}  // namespace

FlatResultSetGlobalInfo* FlatSelectExpr::getQuery() const {
    return static_cast<FlatResultSetGlobalInfo*>(GlobalInfo);
}

// --- Compiling ---------------------------------------------------------------------

UtStatus FlatSelectExpr::compile(FlatParseTable* parseTable, FlatResultSet* resultSet,
                                 const U8* text, U16 terminationFlags) {
    // Without a result set the query already set in GlobalInfo stays in force.
    if (resultSet)
        GlobalInfo = resultSet->getGlobalInfo();
    FlatPostfixBuffer postfix;
    const U8* cursor = text;
    S16 type = 0;
    U32 length = 0;
    // The scratch buffer is sized for the whole text, and getValue, compileAggregate and
    // findClosing borrow it during compileExpr.
    Scratch.Size = textLength(text) + 1;
    Scratch.Bytes = static_cast<U8*>(std::malloc(Scratch.Size));
    if (!Scratch.Bytes)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    const UtStatus compiled = compileExpr(parseTable, resultSet, &cursor, &postfix, nullptr,
                                          &type, &length, terminationFlags);
    std::free(Scratch.Bytes);
    // Scratch is freed before the outcome is tested, so both outcomes release it, and it is
    // cleared so that a later TokenBuffer allocates its own bytes instead of borrowing freed ones.
    Scratch = {};
    if (compiled != UTSUCCESS || postfixToPrefix(parseTable, &postfix) != UTSUCCESS)
        return UTFAILURE;
    setResultColFromStream();
    // For a computed expression, the type and length found by the compiler replace those just
    // deduced from the nodes.
    if (!ResultCol) {
        SqlType = type;
        Precision = length;
        Scale = 0;
        Attributes = 0;
    }
    return UTSUCCESS;
}

UtStatus FlatSelectExpr::compile(FlatResultSet* resultSet, U16 column) {
    // No text is read here: the one GET_FIELD node is put by hand and takes the same road to the
    // prefix stream as compiled text does.
    GlobalInfo = resultSet->getGlobalInfo();
    FlatPostfixBuffer postfix;
    if (putColumnRef(&postfix, FlatOp::GET_FIELD, resultSet, column) != UTSUCCESS ||
        postfixToPrefix(nullptr, &postfix) != UTSUCCESS)
        return UTFAILURE;
    setResultColFromStream();
    return UTSUCCESS;
}

UtStatus FlatSelectExpr::compile(const U8* opstream, U32 length) {
    // A node has at least a 2-byte length and an opcode, so the size is tested before the length
    // is read from the stream. The stream must be exactly one whole node with its operands.
    if (length < 3 || length != expGetFullLength(opstream))
        return syntaxError(FLATMSG_MALFORMED_EXPRESSION);
    // The caller keeps its own stream. The extra byte is for the end mark, which the node's length
    // does not count.
    U8* copy = static_cast<U8*>(std::malloc(length + 1));
    if (!copy)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    std::memcpy(copy, opstream, length);
    copy[length] = U8(FlatOp::EOCS);
    setCompiledExpr(copy);
    SubExpression = true;
    // This overload does not set GlobalInfo, so the query must be set beforehand if the stream's
    // type depends on a marker or a subquery.
    setResultColFromStream();
    return UTSUCCESS;
}

UtStatus FlatSelectExpr::compileNull() {
    U8* stream = static_cast<U8*>(std::malloc(4));
    if (!stream)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    // The 2-byte length counts what follows it, here just the opcode, so it is 1 and the full node
    // is 3 bytes. The fourth byte ends the stream.
    stream[0] = 1;
    stream[1] = 0;
    stream[2] = U8(FlatOp::NULL_CONST);
    stream[3] = U8(FlatOp::EOCS);
    setCompiledExpr(stream);
    ResultCol = nullptr;
    SubExpression = true;
    // A bare NULL has no type yet; coerceDataType gives it one.
    SqlType = 0;
    Precision = 0;
    Scale = 0;
    Attributes = 0;
    return UTSUCCESS;
}

void FlatSelectExpr::setResultColFromStream() {
    ResultCol = nullptr;
    Scale = 0;
    Attributes = 0;
    if (!CompiledExpr)
        return;
    // In prefix order the first node is the outermost operator, so it alone decides whether the
    // whole expression is a plain column or aggregate.
    const FlatOp top = expGetOperator(CompiledExpr);
    if (top == FlatOp::GET_FIELD || top == FlatOp::AGGS) {
        ResultCol = columnOf(CompiledExpr);
        SqlType = ResultCol->getSqlType();
        Precision = ResultCol->getPrecision();
        Scale = ResultCol->getScale();
        Attributes = ResultCol->getAttributes();
        return;
    }
    // Precision is not reset before this call, and deduceTypeAndPrecision leaves it alone for
    // number, integer and logical results, so for those the earlier value stays.
    deduceTypeAndPrecision(getQuery(), CompiledExpr, &SqlType, &Precision);
}

UtStatus FlatSelectExpr::compileSubQuery(const U8** text, U32 parseOptions, U16* index) {
    FlatResultSetGlobalInfo* query = getQuery();
    const U8* close = nullptr;
    // At this point *text lies just inside the open parenthesis, so the first unmatched ")" is the
    // end of the subquery.
    if (findClosing(&Scratch, *text, false, &close) != UTSUCCESS)
        return UTFAILURE;
    // The subquery is parsed from a copy that ends before the parenthesis, so its parser sees the
    // end of the text there.
    U8* subText = copyText(*text, close);
    FlatResultSetGlobalInfo* sub = subText ? new FlatResultSetGlobalInfo : nullptr;
    if (!sub) {
        std::free(subText);
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    sub->initializeUsingParentQuery(query);
    // The subquery joins the parent before it is parsed, and from here on the parent owns it. On
    // failure addSubQuery has already deleted it, so only the text is freed.
    if (query->addSubQuery(sub) != UTSUCCESS) {
        std::free(subText);
        return UTFAILURE;
    }
    *index = U16(query->getSubQueryCount() - 1);
    // The nesting count is shared between parent and subquery, so subqueries at all depths draw on
    // one limit. It is given back only if it was taken.
    UtStatus parsed = query->enterNesting(FLAT_SUBQUERY_NESTING_STEPS);
    if (parsed == UTSUCCESS) {
        parsed = sub->parse(subText, parseOptions);
        query->leaveNesting(FLAT_SUBQUERY_NESTING_STEPS);
    }
    std::free(subText);
    // A subquery that failed to parse stays in the parent's list and is destroyed with it.
    if (parsed != UTSUCCESS)
        return UTFAILURE;
    // A NULL or a literal as the first column takes a definite type.
    if (FlatResultSetColumn* first = sub->getColumn(0))
        if (first->coerceDataType(FLAT_TYPE_ANY) != UTSUCCESS)
            return UTFAILURE;
    *text = close + 1;
    return UTSUCCESS;
}

UtStatus FlatSelectExpr::coerceDataType(S16 sqlType) {
    if (sqlType == SQL_LONGVARCHAR)
        SubExpression = true;
    // With nothing compiled there is nothing to convert, and that counts as success.
    if (!CompiledExpr)
        return UTSUCCESS;
    switch (expGetOperator(CompiledExpr)) {
    case FlatOp::NULL_CONST:
        // NULL takes whatever type is wanted, and VARCHAR when any type will do.
        SqlType = sqlType == FLAT_TYPE_ANY ? S16(SQL_VARCHAR) : sqlType;
        Precision = 1;
        return UTSUCCESS;
    case FlatOp::CHR_CONST:
        if (isBinaryType(sqlType)) {
            const U8* digits = CompiledExpr + 3;
            const std::size_t length = std::strlen(strChars(digits));
            // Only hexadecimal digits, two per byte, can stand for bytes.
            if (length % 2 || std::strspn(strChars(digits), "0123456789ABCDEFabcdef") != length)
                return syntaxError(FLATMSG_TYPE_MISMATCH, digits);
            // The digits stay as text and the opcode alone changes, so the node keeps its length
            // and can be altered in place. '4A6F' becomes a binary value of precision 2, while
            // '4A6' is refused for its odd number of digits.
            CompiledExpr[2] = U8(FlatOp::BIN_CONST);
            SqlType = SQL_VARBINARY;
            Precision = U32(length / 2);
        } else if (isCharacterType(sqlType) || sqlType == FLAT_TYPE_ANY) {
            SqlType = SQL_VARCHAR;
        }
        return UTSUCCESS;
    case FlatOp::BINDVAR:
        // A marker has no type of its own, so a request for any type leaves it undecided and must
        // fail.
        if (sqlType == FLAT_TYPE_ANY)
            return syntaxError(FLATMSG_PARAMETER_TYPE_NOT_DERIVED);
        // The type is recorded with the statement too, where deduceTypeAndPrecision and
        // setParamType look it up by the marker's number.
        getQuery()->setCompiledSqlType(getParamNo(CompiledExpr), sqlType);
        SqlType = sqlType;
        return UTSUCCESS;
    // Columns and computed values keep their own type, so success here does not mean that the
    // wanted type was taken on.
    default:
        return UTSUCCESS;
    }
}

// --- What the compiler asks ----------------------------------------------------------

UtStatus FlatSelectExpr::getValue(FlatParseTable* parseTable, void* addlInfo, const U8** text,
                                  FlatPostfixBuffer* postfix, U32* retValLen, S16* retValType) {
    FlatResultSetGlobalInfo* query = getQuery();
    // Success with *text and the postfix buffer untouched tells the compiler that nothing here was
    // recognised and that it should read the operand itself. The end of the method gives the same
    // answer.
    if (!query)
        return UTSUCCESS;
    TokenBuffer token(&Scratch);
    if (token.make(*text) != UTSUCCESS)
        return UTFAILURE;
    // Reading moves a copy of the position; *text moves on only when an operand has been taken.
    const U8* cursor = *text;
    if (token.read(&cursor, U16(parseTable->getValQryType() | TOKEN_BRACES)) != UTSUCCESS)
        return UTFAILURE;

    if (token.is("?")) {
        const U16 number = query->getNextParamNumber();
        query->incrementParamNumber();
        // Type 0 marks the marker as not typed yet, and this is what setParamType searches for.
        query->setCompiledSqlType(number, 0);
        if (putIndexed(postfix, FlatOp::BINDVAR, number) != UTSUCCESS)
            return UTFAILURE;
        *retValType = FLAT_TYPE_PARAMETER;
        *retValLen = 0;
        *text = cursor;
        return UTSUCCESS;
    }

    if (token.is("EXISTS")) {
        if (token.read(&cursor, parseTable->getOpQryType()) != UTSUCCESS)
            return UTFAILURE;
        // The cursor is now just past the parenthesis, where compileSubQuery expects to start.
        if (!token.is("("))
            return syntaxError(FLATMSG_OPEN_PAREN_EXPECTED, token.get());
        U16 index = 0;
        if (compileSubQuery(&cursor, FLAT_PARSE_EXISTS_SUBQUERY, &index) != UTSUCCESS ||
            putIndexed(postfix, FlatOp::EXISTS, index) != UTSUCCESS)
            return UTFAILURE;
        *retValType = SQL_BIT;
        *retValLen = 1;
        *text = cursor;
        return UTSUCCESS;
    }

    if (token.is("SELECT")) {
        // The subquery is the text from SELECT to the ")" of the
        // parenthesis the compiler has just opened, which it reads itself.
        const U8* subText = *text;
        U16 index = 0;
        // compileSubQuery moves subText past the closing parenthesis. Stepping back one character
        // afterwards leaves that parenthesis to be read by the compiler.
        if (compileSubQuery(&subText, FLAT_PARSE_EXPRESSION_SUBQUERY, &index) != UTSUCCESS ||
            putIndexed(postfix, FlatOp::SUBQUERY, index) != UTSUCCESS)
            return UTFAILURE;
        // The operand takes the type of the subquery's first column, which compileSubQuery has
        // already made definite if it was a NULL or a literal.
        FlatResultSetColumn* first = query->getSubQueryAt(index)->getColumn(0);
        *retValType = first ? first->getSqlType() : S16(SQL_VARCHAR);
        *retValLen = first ? first->getPrecision() : 1;
        *text = subText - 1;
        return UTSUCCESS;
    }

    for (const AggregateWord& aggregate : AGGREGATE_WORDS)
        if (token.is(aggregate.Word))
            return compileAggregate(parseTable, addlInfo, aggregate.Type, text, cursor, postfix,
                                    retValLen, retValType);
    return UTSUCCESS;
}

// After the aggregate's name (*text at the name, cursor past it).
UtStatus FlatSelectExpr::compileAggregate(FlatParseTable* parseTable, void* addlInfo,
                                          FlatAggType aggType, const U8** text, const U8* cursor,
                                          FlatPostfixBuffer* postfix, U32* retValLen,
                                          S16* retValType) {
    // This buffer can share its bytes with the one getValue read the name into. The name is lost
    // at the first read, and aggType stands for it from then on.
    TokenBuffer token(&Scratch);
    if (token.make(cursor) != UTSUCCESS || token.read(&cursor, parseTable->getOpQryType()) != UTSUCCESS)
        return UTFAILURE;
    if (!token.is("("))
        return syntaxError(FLATMSG_OPEN_PAREN_EXPECTED, token.get());
    unsigned int isDistinct = 0;
    // The word after the parenthesis is read ahead on a second cursor. If it is not DISTINCT it
    // belongs to the argument, and cursor still stands before it.
    const U8* afterDistinct = cursor;
    if (token.read(&afterDistinct, parseTable->getOpQryType()) != UTSUCCESS)
        return UTFAILURE;
    if (token.is("DISTINCT")) {
        cursor = afterDistinct;
        // Duplicates cannot change a minimum or a maximum, so for MIN and MAX the word is read but
        // not passed on.
        isDistinct = aggType != AGG_MIN && aggType != AGG_MAX;
    }
    const U8* end = nullptr;
    // The argument ends at the parenthesis that matches the opening one: in SUM((a + b) * 2) the
    // text taken is (a + b) * 2.
    if (findClosing(&Scratch, cursor, true, &end) != UTSUCCESS)
        return UTFAILURE;
    // MIN(a, b) and MAX(a, b) are the functions of two numbers.
    if (*end == ',')
        return UTSUCCESS;
    // On the comma path above nothing has been stored and *text still stands at the name, so the
    // compiler can read MIN or MAX as a function. From here on the call is an aggregate.
    U8* argument = copyText(cursor, end);
    if (!argument)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    // The node the expression is compiled against passes the aggregate down
    // to the grouping node below it; below a WHERE or inside another
    // aggregate there is none, and the leaf refuses.
    FlatResultSet* names = static_cast<FlatResultSet*>(addlInfo);
    if (!names)
        names = getQuery()->getTopResultSet();
    FlatResultSet* owner = nullptr;
    U16 column = 0;
    const UtStatus added =
        names->addAggregate(parseTable, aggType, isDistinct, argument, &owner, &column);
    // The argument text lives just for the addAggregate call and is released before the result is
    // tested, so a failure does not leak it.
    std::free(argument);
    if (added != UTSUCCESS || putColumnRef(postfix, FlatOp::AGGS, owner, column) != UTSUCCESS)
        return UTFAILURE;
    // The type is read from the grouping node's new column, since the node, not the argument,
    // decides what the aggregate yields.
    const FlatResultSetColumn* result = owner->getColumn(column);
    *retValType = result->getSqlType();
    *retValLen = result->getPrecision();
    *text = end + 1;
    return UTSUCCESS;
}

UtStatus FlatSelectExpr::getField(void* addlInfo, const U8* qualifier, const U8* name,
                                  FlatPostfixBuffer* postfix, U32* precision, S16* sqlType) {
    FlatResultSetGlobalInfo* query = getQuery();
    FlatResultSet* names = static_cast<FlatResultSet*>(addlInfo);
    if (!names && query)
        names = query->getTopResultSet();
    FlatResultSet* owner = nullptr;
    // findField reports a missing name by success with column still FLAT_NO_FIELD; a failure is a
    // real error and ends the search.
    U16 column = FLAT_NO_FIELD;
    if (names && names->findField(qualifier, name, &owner, &column, 0) != UTSUCCESS)
        return UTFAILURE;
    // A name the query does not have may be a column of an enclosing
    // query's current row: the query then depends on that row.
    for (FlatResultSetGlobalInfo* outer = query; column == FLAT_NO_FIELD && outer &&
                                                 outer->getParentQuery();) {
        // Each query that the search leaves is marked, not just the innermost. If Q3 lies in Q2
        // and Q2 in Q1, a column of Q1 used in Q3 marks Q3 and then Q2, since both depend on Q1's
        // row; Q1 itself stays unmarked.
        outer->setCorrelatedSubQuery();
        outer = outer->getParentQuery();
        // An enclosing query without a root yet has no names to offer, so it is passed over and
        // the search goes on outward.
        if (outer->getTopResultSet() &&
            outer->findField(qualifier, name, &owner, &column, 0) != UTSUCCESS)
            return UTFAILURE;
    }
    if (column == FLAT_NO_FIELD || !owner) {
        // The buffer has room for two names of the maximum length and the dot; snprintf cuts
        // anything longer.
        char full[2 * UT_MAX_NAME_LEN + 4];
        std::snprintf(full, sizeof full, "%s%s%s", qualifier && *qualifier ? strChars(qualifier) : "",
                      qualifier && *qualifier ? "." : "", strChars(name));
        addNativeResourceError(BASE_STATE_NAME_NOT_FOUND, FLATMSG_COLUMN_NOT_FOUND, full);
        return UTFAILURE;
    }
    const FlatResultSetColumn* found = owner->getColumn(column);
    *precision = found->getPrecision();
    *sqlType = found->getSqlType();
    // The reference points at the node that owns the column, which may belong to an enclosing
    // query's tree.
    return putColumnRef(postfix, FlatOp::GET_FIELD, owner, column);
}

UtStatus FlatSelectExpr::getFieldValue(const U8* node, FlatDataValue* value, S16* sqlType,
                                       U32* precision, S16* scale) {
    // The value comes from the row the node's result set stands on at the time of the call, so the
    // tree must be on the wanted row first.
    FlatResultSetColumn* column = columnOf(node);
    *sqlType = column->getSqlType();
    *precision = column->getPrecision();
    *scale = column->getScale();
    return column->getData(value);
}

// A parameter's value is its record's, of the type the application bound
// it as. A marker without a value has not been sent.
UtStatus FlatSelectExpr::getParamValue(U16 paramNo, FlatDataValue* value, S16* sqlType, U32* precision,
                                       S16* scale) {
    const FlatResultSetGlobalInfo* query = getQuery();
    FlatStatement* statement = query ? query->getStatement() : nullptr;
    // Markers count from 0 and parameter records from 1, so marker 0 reads record 1.
    FlatIPDRecord* record = statement ? statement->getParamRecord(U16(paramNo + 1)) : nullptr;
    if (!record || !record->isValueSet())
        return baseFailStatus(BASE_STATE_COUNT_INCORRECT);
    *sqlType = record->getValueSqlType();
    *precision = U32(record->getColumnSize());
    *scale = record->getDecimalDigits();
    return record->getData(value);
}

UtStatus FlatSelectExpr::setParamType(S16 sqlType, U16 flag) {
    // FLAT_TYPE_PARAMETER is the type getValue gives to a marker, so it says nothing about what
    // another marker should be. With a flag other than 0 such a type is let through and stored.
    if (flag == 0 && (sqlType == FLAT_TYPE_ANY || sqlType == FLAT_TYPE_PARAMETER)) {
        addNativeResourceError(BASE_STATE_NAME_NOT_FOUND, FLATMSG_PARAMETER_TYPE_UNKNOWN, "?");
        return UTFAILURE;
    }
    FlatResultSetGlobalInfo* query = getQuery();
    // The search goes back from the newest marker and types the first one still at 0, then stops.
    // With markers 0 and 2 typed and 1 not, marker 1 gets the type. Finding none is no error.
    for (U16 n = query->getNextParamNumber(); n-- > 0;)
        if (query->getCompiledSqlType(n) == 0) {
            query->setCompiledSqlType(n, sqlType);
            break;
        }
    return UTSUCCESS;
}

FlatSubQueryRows* FlatSelectExpr::getSubQuery(U16 index) {
    FlatResultSetGlobalInfo* query = getQuery();
    return query ? query->getSubQueryAt(index) : nullptr;
}

void FlatSelectExpr::getUserName(U8* buffer, U32 size) const {
    // Without a query there is no connection to ask, so the base class answers.
    if (const FlatResultSetGlobalInfo* query = getQuery())
        query->getUserName(buffer, size);
    else
        FlatOpStream::getUserName(buffer, size);
}

// --- Types of copied nodes -------------------------------------------------------------

void FlatSelectExpr::deduceTypeAndPrecision(const FlatResultSetGlobalInfo* query, const U8* node,
                                            S16* type, U32* precision) {
    // Some cases set the type alone and leave *precision as the caller passed it, so the caller
    // must initialize it.
    switch (expGetOperator(node)) {
    case FlatOp::DAT_CONST:
    case FlatOp::CTOD:
        *type = SQL_TYPE_TIMESTAMP;
        *precision = 9;
        return;
    case FlatOp::FLT_CONST:
    case FlatOp::UMINUS:
    case FlatOp::MOD:
    case FlatOp::EXP:
    case FlatOp::PLUS:
    case FlatOp::MINUS:
    case FlatOp::TIMES:
    case FlatOp::DIVIDE:
    case FlatOp::NUMVAL:
    case FlatOp::INT:
    case FlatOp::ROUND:
    case FlatOp::MIN:
    case FlatOp::MAX:
        *type = SQL_DOUBLE;
        return;
    case FlatOp::CHR_CONST:
        *type = SQL_VARCHAR;
        *precision = utCharCount(node + 3, textLength(node + 3));
        return;
    // The constant is kept as hexadecimal digits, two to a byte: eight digits make a precision of
    // 4.
    case FlatOp::BIN_CONST:
        *type = SQL_VARBINARY;
        *precision = textLength(node + 3) / 2;
        return;
    case FlatOp::LOG_CONST:
    case FlatOp::UNOT:
    case FlatOp::GT:
    case FlatOp::GE:
    case FlatOp::LT:
    case FlatOp::LE:
    case FlatOp::EQ:
    case FlatOp::NE:
    case FlatOp::OUTERLEFT:
    case FlatOp::OUTERRIGHT:
    case FlatOp::LIKE:
    case FlatOp::PARTOF:
    case FlatOp::ISNULL:
    case FlatOp::AND:
    case FlatOp::OR:
    case FlatOp::BTWN:
    case FlatOp::EXISTS:
        *type = SQL_BIT;
        return;
    case FlatOp::NULL_CONST:
    case FlatOp::CHR:
        *type = SQL_VARCHAR;
        *precision = 1;
        return;
    case FlatOp::GET_FIELD:
    case FlatOp::AGGS: {
        const FlatResultSetColumn* column = columnOf(node);
        *type = column->getSqlType();
        *precision = column->getPrecision();
        return;
    }
    case FlatOp::CAT_PLUS:
    case FlatOp::CAT_MINUS: {
        U32 second = 0;
        S16 ignored = 0;
        // The second operand is worked out into locals, because the result takes its type from the
        // first operand and adds up the two lengths. 'ab' joined with 'cde' gives VARCHAR of
        // precision 5.
        deduceTypeAndPrecision(query, expGetOperand(node, 2), &ignored, &second);
        deduceTypeAndPrecision(query, expGetOperand(node, 1), type, precision);
        *precision += second;
        return;
    }
    case FlatOp::RTRIM:
    case FlatOp::LTRIM:
    case FlatOp::UPPER:
    case FlatOp::LOWER:
    case FlatOp::SUBSTR:
    case FlatOp::LEFT:
    case FlatOp::RIGHT:
    case FlatOp::ANY:
    case FlatOp::ALL:
        // The result is typed like the first argument. For functions that cut text this is an
        // upper bound: LEFT of a 20-character column still reports 20.
        deduceTypeAndPrecision(query, expGetOperand(node, 1), type, precision);
        return;
    case FlatOp::SPACE:
        *type = SQL_VARCHAR;
        *precision = UNKNOWN_PRECISION;
        return;
    case FlatOp::LEN:
    case FlatOp::MONTH:
    case FlatOp::DAY:
    case FlatOp::YEAR:
    case FlatOp::DAYOFWEEK:
        *type = SQL_INTEGER;
        return;
    case FlatOp::DTOC:
    case FlatOp::STR:
    case FlatOp::DTOS:
    case FlatOp::STRVAL:
        *type = SQL_VARCHAR;
        *precision = 10;
        return;
    case FlatOp::TTOC:
        *type = SQL_VARCHAR;
        *precision = 20;
        return;
    case FlatOp::IIF: {
        // The branches, as the compiler types IIF: the first unless it is
        // NULL or a marker.
        const U8* yes = expGetOperand(node, 2);
        const U8* no = expGetOperand(node, 3);
        S16 noType = 0;
        U32 noPrecision = *precision;
        // Operand 1 is the condition, so the branches are 2 and 3. IIF(x, NULL, 'abcd') takes
        // VARCHAR from the second branch, because the first is NULL, and precision 4, the larger
        // of 1 and 4.
        deduceTypeAndPrecision(query, no, &noType, &noPrecision);
        deduceTypeAndPrecision(query, yes, type, precision);
        const FlatOp yesOp = expGetOperator(yes);
        if (yesOp == FlatOp::NULL_CONST || yesOp == FlatOp::BINDVAR)
            *type = noType;
        if (noPrecision > *precision)
            *precision = noPrecision;
        return;
    }
    // The node carries just the subquery's index, so the type can be found only through the query
    // that owns it. Without the query or a first column a fallback type is given.
    case FlatOp::SUBQUERY: {
        const FlatResultSetGlobalInfo* sub =
            query ? query->getSubQueryAt(getSubQueryIndex(node)) : nullptr;
        const FlatResultSetColumn* first = sub ? sub->getColumn(0) : nullptr;
        if (first) {
            *type = first->getSqlType();
            *precision = first->getPrecision();
        } else {
            *type = SQL_CHAR;
            *precision = UNKNOWN_PRECISION;
        }
        return;
    }
    // The type is 0 as long as neither setParamType nor coerceDataType has settled it.
    case FlatOp::BINDVAR:
        *type = query ? query->getCompiledSqlType(getParamNo(node)) : S16(0);
        *precision = UNKNOWN_PRECISION;
        return;
    default:
        *type = SQL_CHAR;
        *precision = UNKNOWN_PRECISION;
        return;
    }
}

// --- Executing -------------------------------------------------------------------------

UtStatus FlatSelectExpr::evaluate(FlatDataValue* value) {
    // A plain column or aggregate is read straight from its column, with no run of the evaluator.
    if (ResultCol)
        return ResultCol->getData(value);
    // A lone marker gives the value in the type the application bound; the type details are asked
    // for and dropped.
    if (isSimpleParameter()) {
        S16 type = 0;
        U32 precision = 0;
        S16 scale = 0;
        return getParamValue(getParamNo(CompiledExpr), value, &type, &precision, &scale);
    }
    if (evaluateExpression(value) != UTSUCCESS)
        return UTFAILURE;
    // Just the computed results come this way: the evaluator gives dates as Julian day numbers in
    // a double, and these must be turned into the type the expression declares.
    return deliverDateTime(value);
}

UtStatus FlatSelectExpr::deliverDateTime(FlatDataValue* value) {
    // NULLs and values already in another format pass through unchanged.
    if (value->isValueNull() || value->getFormat() != INTERNAL_TYPE_F64)
        return UTSUCCESS;
    void* buffer = nullptr;
    InternalType format = INTERNAL_TYPE_TIMESTAMP;
    U32 length = 0;
    switch (SqlType) {
    case SQL_TYPE_DATE:
    case SQL_DATE:
        // The value is backed by members, not locals, so the storage still exists after the
        // return. The next date this expression delivers overwrites it.
        buffer = &DateValue;
        format = INTERNAL_TYPE_DATE;
        length = sizeof DateValue;
        break;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        buffer = &TimeValue;
        format = INTERNAL_TYPE_TIME;
        length = sizeof TimeValue;
        break;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        buffer = &TimestampValue;
        length = sizeof TimestampValue;
        break;
    default:
        return UTSUCCESS;
    }
    F64 julian = 0;
    // The number is read out before the value gets its new buffer, and copied by bytes because
    // that buffer need not be aligned for a double.
    std::memcpy(&julian, value->getValueBuffer(), sizeof julian);
    // The timestamp is filled for all three types, since the date and the time below are cut out
    // of it.
    if (!baseJulianToTimestamp(julian, &TimestampValue)) {
        addError(FLATMSG_MALFORMED_DATE);
        return UTFAILURE;
    }
    DateValue = {TimestampValue.year, TimestampValue.month, TimestampValue.day};
    TimeValue = {TimestampValue.hour, TimestampValue.minute, TimestampValue.second};
    value->setValueBuffer(buffer, false);
    value->setValueLength(length);
    value->setFormat(format);
    return UTSUCCESS;
}

UtStatus FlatSelectExpr::update(FlatDataValue* value) {
    // An aggregate has a ResultCol too, hence the second test. For aggregates and computed
    // expressions nothing is written and the call still succeeds.
    if (ResultCol && isSimpleColumn())
        return ResultCol->update(value);
    return UTSUCCESS;
}

// --- What the expression is ------------------------------------------------------------

const U8* FlatSelectExpr::getColumnName() const {
    // Computed expressions have no ResultCol and so no name; this and the three methods after it
    // return null for them.
    return ResultCol ? ResultCol->getColumnName() : nullptr;
}
const U8* FlatSelectExpr::getColumnTableName() const {
    return ResultCol ? ResultCol->getColumnTableName() : nullptr;
}
const U8* FlatSelectExpr::getColumnOwner() const {
    return ResultCol ? ResultCol->getColumnOwner() : nullptr;
}
const U8* FlatSelectExpr::getColumnQualifier() const {
    return ResultCol ? ResultCol->getColumnQualifier() : nullptr;
}
S16 FlatSelectExpr::getUpdatable() const { return ResultCol ? ResultCol->getUpdatable() : 0; }
S16 FlatSelectExpr::getNullable() const { return ResultCol ? ResultCol->getNullable() : 0; }
// A selectivity divides row counts: an expression that is no column
// restricts nothing (1), never 0.
U32 FlatSelectExpr::getSelectivity() const { return ResultCol ? ResultCol->getSelectivity() : 1; }
const BaseTypeInfo* FlatSelectExpr::getTypeInfoRow() const {
    return ResultCol ? ResultCol->getTypeInfoRow() : nullptr;
}
bool FlatSelectExpr::useTwoPassUpdate() const {
    return ResultCol && ResultCol->useTwoPassUpdate();
}

bool FlatSelectExpr::isSimpleColumn() const {
    // The test looks at the outermost node only: UPPER(name) is not a simple column although it
    // contains one.
    return CompiledExpr && expGetOperator(CompiledExpr) == FlatOp::GET_FIELD;
}
bool FlatSelectExpr::isSimpleAggregate() const {
    return CompiledExpr && expGetOperator(CompiledExpr) == FlatOp::AGGS;
}
bool FlatSelectExpr::isSimpleParameter() const {
    return CompiledExpr && expGetOperator(CompiledExpr) == FlatOp::BINDVAR;
}

bool FlatSelectExpr::getSimpleColumnInfo(FlatResultSet** resultSet, U16* column) const {
    // On false the two outputs are left untouched.
    if (!isSimpleColumn())
        return false;
    *resultSet = static_cast<FlatResultSet*>(getGetFieldResultSet(CompiledExpr));
    *column = getGetFieldColumn(CompiledExpr);
    return true;
}

bool FlatSelectExpr::refersSimpleColumn() const {
    const FlatResultSetGlobalInfo* query = getQuery();
    return anyNode(CompiledExpr, [query](const U8* node) {
        const FlatOp op = expGetOperator(node);
        if (op == FlatOp::GET_FIELD)
            return true;
        if (op != FlatOp::EXISTS && op != FlatOp::SUBQUERY)
            return false;
        const FlatResultSetGlobalInfo* sub =
            query ? query->getSubQueryAt(getSubQueryIndex(node)) : nullptr;
        // A correlated subquery reads the outer row through its own tree, so no GET_FIELD shows
        // here, yet its value changes from row to row. An uncorrelated one does not depend on the
        // row.
        return sub && sub->isCorrelatedSubQuery();
    });
}

bool FlatSelectExpr::refersAggregateColumn() const {
    return anyNode(CompiledExpr,
                   [](const U8* node) { return expGetOperator(node) == FlatOp::AGGS; });
}

bool FlatSelectExpr::refersResultSet(const FlatResultSet* rs) const {
    // The question is turned round: the answer is true unless some column belongs to another
    // result set. An expression without columns, such as a constant, therefore gives true, and
    // columns inside subqueries are not looked at.
    return !anyNode(CompiledExpr, [rs](const U8* node) {
        return expGetOperator(node) == FlatOp::GET_FIELD && getGetFieldResultSet(node) != rs;
    });
}

namespace {

// Copies node into out (up to limit), putting replacement in place of
// every node equal to pattern; out past the copy, or null when it does not
// fit or a node would grow past its 16-bit length.
U8* copyReplacing(const U8* node, const U8* pattern, U32 patternLength, const U8* replacement,
                  U32 replacementLength, U8* out, const U8* limit) {
    const U32 full = expGetFullLength(node);
    // Equal bytes mean the same operator, payload and operands, so a whole subexpression is
    // matched at once. It is replaced as a unit and its operands are not visited.
    if (full == patternLength && std::memcmp(node, pattern, full) == 0) {
        if (out + replacementLength > limit)
            return nullptr;
        std::memcpy(out, replacement, replacementLength);
        return out + replacementLength;
    }
    // The head is the length, the opcode and the payload, up to the first operand. A node without
    // operands is all head, and the loop below does not run for it.
    const U8* operands = expGetNextOp(node);
    const U32 head = U32(operands - node);
    if (out + head > limit)
        return nullptr;
    U8* start = out;
    std::memcpy(out, node, head);
    out += head;
    for (const U8* operand = operands; operand < node + full; operand += expGetFullLength(operand)) {
        out = copyReplacing(operand, pattern, patternLength, replacement, replacementLength, out,
                            limit);
        if (!out)
            return nullptr;
    }
    // The length is written again because an operand may have changed size. If a 3-byte head is
    // followed by an operand that grew from 5 to 13 bytes, 16 bytes were written and the new
    // length is 14, as it does not count its own two bytes.
    const std::size_t length = std::size_t(out - start) - 2;
    if (length > 0xFFFF)
        return nullptr;
    start[0] = U8(length & 0xFF);
    start[1] = U8(length >> 8);
    return out;
}

}  // namespace

UtStatus FlatSelectExpr::replaceResultSet(const U8* pattern, FlatResultSet* rs, U16 column) {
    if (!CompiledExpr || !pattern)
        return UTSUCCESS;
    // GET_FIELD: length, opcode, node pointer, column.
    U8 reference[3 + FLAT_FIELD_PAYLOAD];
    // The bytes must be laid out just as putColumnRef lays them out, because expressions are later
    // compared with memcmp.
    reference[0] = U8(1 + FLAT_FIELD_PAYLOAD);
    reference[1] = 0;
    reference[2] = U8(FlatOp::GET_FIELD);
    std::memcpy(reference + 3, &rs, sizeof rs);
    reference[3 + sizeof rs] = U8(column & 0xFF);
    reference[4 + sizeof rs] = U8(column >> 8);
    const U32 patternLength = expGetFullLength(pattern);
    const U32 length = expGetFullLength(CompiledExpr);
    // A pattern is at least a 3-byte node, so the copy grows at most so much.
    const std::size_t room = std::size_t(length) * (1 + sizeof reference / 3) + sizeof reference;
    U8* copy = static_cast<U8*>(std::malloc(room + 1));
    if (!copy)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    U8* end = copyReplacing(CompiledExpr, pattern, patternLength, reference, sizeof reference, copy,
                            copy + room);
    if (!end) {
        std::free(copy);
        return syntaxError(FLATMSG_EXPRESSION_TOO_LARGE);
    }
    *end = U8(FlatOp::EOCS);
    // This has to be settled before setCompiledExpr, which puts the copy in place of the stream
    // being compared.
    const bool wholeReplaced = patternLength == length && std::memcmp(CompiledExpr, pattern, length) == 0;
    setCompiledExpr(copy);
    // The expression keeps its type; a plain reference takes its column's.
    if (wholeReplaced)
        setResultColFromStream();
    return UTSUCCESS;
}

// --- Matching index fields ---------------------------------------------------------

bool FlatSelectExpr::doesMatchField(const U8* node, const FlatIndexRangeDesc* desc, U16* index) {
    const U32 length = expGetFullLength(node);
    for (U16 n = 0; n < desc->getNumFields(); n++) {
        // Fields are compared by their bytes, column addresses included, so a match needs the same
        // result set and not just the same column name. The first match wins, and *index is left
        // alone if there is none.
        const U8* field = desc->getField(n)->getCompiledExpr();
        if (expGetFullLength(field) == length && std::memcmp(field, node, length) == 0) {
            *index = n;
            return true;
        }
    }
    return false;
}

bool FlatSelectExpr::doesMatchIndex(const FlatFileIndexKey* key) const {
    const U8* keyNode = key->getIndexExpr()->getCompiledExpr();
    const U8* node = CompiledExpr;
    if (!keyNode || !node)
        return false;
    // A key that ignores case serves UPPER(name) and LOWER(name) as well as name, so one such
    // function around the whole expression is taken off. One further inside has to be in the key
    // too.
    if (key->isCaseInsensitive() &&
        (expGetOperator(node) == FlatOp::UPPER || expGetOperator(node) == FlatOp::LOWER))
        node = expGetOperand(node, 1);
    // Both streams hold the same node kinds with payloads of the same size,
    // so they are walked side by side, node by node.
    const U32 length = expGetFullLength(keyNode);
    // Equal length is needed for the walk below, which tests the end of the key's stream alone.
    if (expGetFullLength(node) != length)
        return false;
    const U8* keyEnd = keyNode + length;
    while (keyNode < keyEnd) {
        if (expGetOperator(keyNode) != expGetOperator(node))
            return false;
        const U8* keyNext = expGetNextOp(keyNode);
        // The key's column node holds the table's shared description, while the expression's holds
        // a result set, so their bytes differ even for the same field. flatTableFieldOf brings the
        // expression's side down to table and field before they are compared.
        if (expGetOperator(keyNode) == FlatOp::GET_FIELD) {
            FlatSharedDesc* table = nullptr;
            U16 field = FLAT_NO_FIELD;
            if (!flatTableFieldOf(node, &table, &field) ||
                table != static_cast<FlatSharedDesc*>(getGetFieldResultSet(keyNode)) ||
                field != getGetFieldColumn(keyNode))
                return false;
        } else if (std::memcmp(keyNode, node, size_t(keyNext - keyNode)) != 0) {
            return false;
        }
        // Both sides advance by the key node's size, which is right because the nodes have just
        // been found to be of the same kind and layout.
        node += keyNext - keyNode;
        keyNode = keyNext;
    }
    return true;
}
