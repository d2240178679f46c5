/*
 * Parses a SELECT statement straight from its text and builds the tree of result-set nodes that a
 * query runs on. Each block is read in two passes: the FROM list becomes table and join nodes as
 * it is read, while the other clauses are only marked as ranges of the text and compiled
 * afterwards, since the select list stands before the tables it refers to. Grouping, projection
 * and distinct nodes then go on top, and the blocks of a UNION are joined one after another. FOR
 * UPDATE OF, ORDER BY and optimization come last, over the finished tree. The methods share one
 * text position and three token buffers, so a call that reads a token overwrites the one before
 * it.
 */
#include "flatselectparser.h"

#include "basediag.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flatdistinct.h"
#include "flatgroupby.h"
#include "flaterror.h"
#include "flatjoin.h"
#include "flatordinal.h"
#include "flatorderby.h"
#include "flatowned.h"
#include "flatprojection.h"
#include "flatptab.h"
#include "flatreserved.h"
#include "flatsel.h"
#include "flattacc.h"
#include "flatunionall.h"
#include "uterror.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <cctype>
#include <cstring>
#include <new>

namespace {

// The clause points into the statement text and copies nothing, so that text has to stay in place
// until the parse is over. Start doubles as the "clause is present" mark: it is null only in a
// clause that was never read.
FlatSelectParser::Clause clauseOf(const U8* start, const U8* end, const U8* keyword) {
    FlatSelectParser::Clause clause;
    clause.Start = start;
    clause.Length = U32(end - start);
    clause.Keyword = keyword;
    return clause;
}

// An owned NUL-terminated copy of a clause, for the compilers that read to
// the terminator.
class ClauseText {
public:
    ~ClauseText() { delete[] Copy; }
    // Meant to be called once per object: a second call would replace Copy without freeing the
    // first buffer.
    UtStatus copy(const FlatSelectParser::Clause& clause) {
        Copy = flatCopyBytes(clause.Start, clause.Length);
        return Copy ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    U8* get() const { return Copy; }

private:
    U8* Copy = nullptr;
};

}  // namespace

// Covers a parse that stopped halfway: nesting levels still held are given back, and a tree set
// aside for a UNION that was never joined is destroyed here, as the query no longer holds it. Peek
// and Word lie inside the Token allocation and are freed with it.
FlatSelectParser::~FlatSelectParser() {
    releaseBlockTables();
    delete[] Token;
    delete Combined;
}

// --- Tokens ----------------------------------------------------------------------

// A brace literal ({12/31/1999}, what a date escape becomes) is one token.
constexpr U16 PARSER_TOKENS = TOKEN_NORMAL | TOKEN_BRACES;

// Moves the caller's position past the token and overwrites Token. To look ahead without
// consuming, callers pass a copy of the position.
UtStatus FlatSelectParser::next(const U8** position) {
    return buttoken(position, Token, PARSER_TOKENS, TokenSize);
}

// Takes the position by value and writes to Peek, so neither the caller's place in the text nor
// the current Token changes.
UtStatus FlatSelectParser::peek(const U8* position) {
    return buttoken(&position, Peek, PARSER_TOKENS, TokenSize);
}

// Keeps the case as written, which an alias needs, whereas next() gives tokens that can be
// compared with upper-case keywords.
UtStatus FlatSelectParser::readWord(const U8* at, U8* word) {
    if (buttoken(&at, word, PARSER_TOKENS | TOKEN_KEEPCASE, TokenSize) != UTSUCCESS)
        return UTFAILURE;
    strRemoveQuotes(word);
    return UTSUCCESS;
}

// Reads without TOKEN_KEEPCASE and strips the quote characters the connection defines. Used for
// qualifiers and column names that are looked up, not for names that are shown.
UtStatus FlatSelectParser::readName(const U8* at, U8* name) {
    if (buttoken(&at, name, PARSER_TOKENS, TokenSize) != UTSUCCESS)
        return UTFAILURE;
    Query->getConnection()->stripQuoteChars(name);
    return UTSUCCESS;
}

// Returns UTFAILURE in every case, so callers can return its result directly. The word found at
// the given position is quoted in the message; a null position means there is no word to quote, as
// at the end of the text. Peek is overwritten, so nothing kept there survives this call.
UtStatus FlatSelectParser::syntaxError(U16 number, const U8* at) {
    const U8* cursor = at;
    bool quotable = at != nullptr;
    if (quotable && buttoken(&cursor, Peek, PARSER_TOKENS | TOKEN_KEEPCASE, TokenSize) != UTSUCCESS) {
        // No word to quote (an unterminated quote there): the error
        // stands alone, one diagnostic.
        UtErrorKeeper::clearLastError();
        quotable = false;
    }
    if (!quotable || Peek[0] == '\0')
        addFlatSyntaxError(number);
    else
        addFlatSyntaxError(number, strChars(Peek));
    return UTFAILURE;
}

// Finds where a clause ends without understanding its content. It stops at the end of the text, or
// outside parentheses at ")", ";" or a reserved word, and leaves the position in front of that
// token for the caller to read. In "WHERE (A = 1) ORDER BY B" the WHERE range is " (A = 1)" and
// the next token is ORDER.
UtStatus FlatSelectParser::getClause(const U8** position, bool onClause, const U8* keyword,
                                     Clause* clause) {
    const U8* start = *position;
    const U8* cursor = start;
    U32 depth = 0;
    bool empty = true;
    for (;;) {
        const U8* before = cursor;
        if (next(&cursor) != UTSUCCESS)
            return UTFAILURE;
        // A ")" at depth 0 belongs to something outside the clause and ends it, which is also why
        // the unsigned depth cannot drop below zero further down.
        bool ends = Token[0] == '\0' || (depth == 0 && (strEqual(Token, ")") || strEqual(Token, ";")));
        // An ON condition is checked against the list that also holds the join words, so that "ON
        // A = B LEFT JOIN C" ends at LEFT.
        if (!ends && depth == 0 && flatReservedToken(Token, onClause ? 1 : 0)) {
            // LEFT( and RIGHT( are the string functions.
            ends = true;
            if (strEqual(Token, "LEFT") || strEqual(Token, "RIGHT")) {
                if (peek(cursor) != UTSUCCESS)
                    return UTFAILURE;
                ends = !strEqual(Peek, "(");
            }
        }
        if (ends) {
            *position = before;
            *clause = clauseOf(start, before, keyword);
            // Start is set even when no token was found, so emptiness needs a flag of its own. The
            // range may also hold blanks, which makes its length no test for it.
            clause->Empty = empty;
            return UTSUCCESS;
        }
        empty = false;
        if (strEqual(Token, "("))
            ++depth;
        else if (strEqual(Token, ")"))
            --depth;
    }
}

// --- The statement -------------------------------------------------------------------

UtStatus FlatSelectParser::parse(const U8* text, U32 parseOptions) {
    Text = text;
    Position = text;
    // No token is longer than the text it comes from.
    TokenSize = U32(std::strlen(strChars(text))) + 1;
    // One allocation holds the three buffers Token, Peek and Word. The size is widened before
    // multiplying so that three times a long text does not wrap in 32 bits. An empty text gives a
    // TokenSize of 1, just the terminator.
    Token = new (std::nothrow) U8[3 * std::size_t(TokenSize)];
    if (!Token)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    Peek = Token + TokenSize;
    Word = Peek + TokenSize;
    return parseAll(parseOptions);
}

// Each turn builds one block, joins it to the blocks before it, then looks for UNION. The last
// block outlives the loop because finishQuery() needs its ORDER BY and FOR UPDATE OF, which only
// the last block may have.
UtStatus FlatSelectParser::parseAll(U32 parseOptions) {
    Block block;
    UnionWord previous = UNION_NONE;
    for (;;) {
        // Start pointers left from the previous block would make its clauses look present in this
        // one.
        block = Block();
        if (parseBlock(&block) != UTSUCCESS || buildBlock(block, parseOptions) != UTSUCCESS)
            return UTFAILURE;
        // The first block has nothing to be joined to. From the second on, previous is the word
        // that stands between this block and the one before it.
        if (previous != UNION_NONE && joinBranch(previous) != UTSUCCESS)
            return UTFAILURE;
        // The branches of a UNION stand side by side, not one inside the
        // other.
        releaseBlockTables();
        // If the next word is not UNION, the position goes back so that the loop below can judge
        // it.
        const U8* before = Position;
        if (next(&Position) != UTSUCCESS)
            return UTFAILURE;
        if (!strEqual(Token, "UNION")) {
            Position = before;
            break;
        }
        if (block.OrderBy.Start)
            return syntaxError(FLATMSG_ORDER_BY_BEFORE_UNION, block.OrderBy.Keyword);
        if (block.ForUpdateOf.Start)
            return syntaxError(FLATMSG_FOR_UPDATE_BEFORE_UNION, block.ForUpdateOf.Keyword);
        if (parseOptions & FLAT_PARSE_NO_UNION)
            return syntaxError(FLATMSG_NOT_ALLOWED_HERE, before);
        // ALL is looked at through a copy of the position, because any other word, normally SELECT
        // or "(", belongs to the next block.
        const U8* afterUnion = Position;
        if (next(&afterUnion) != UTSUCCESS)
            return UTFAILURE;
        const bool all = strEqual(Token, "ALL");
        if (all)
            Position = afterUnion;
        // The next block builds its tree on its own; the query holds the
        // tree so far again once the two are joined.
        Combined = Query->swapTopResultSet(nullptr);
        // Shifts the two words along for joinBranch(): PreviousWord is the word that formed the
        // tree so far, previous the one just read. For "A UNION B UNION ALL C", when C is joined
        // PreviousWord is UNION_DISTINCT and the argument is UNION_ALL.
        PreviousWord = previous;
        previous = all ? UNION_ALL : UNION_DISTINCT;
    }
    // Only ";" may follow the statement.
    for (;;) {
        const U8* before = Position;
        if (next(&Position) != UTSUCCESS)
            return UTFAILURE;
        if (Token[0] == '\0')
            break;
        if (!strEqual(Token, ";"))
            return syntaxError(FLATMSG_UNEXPECTED_WORD, before);
    }
    return finishQuery(block, parseOptions);
}

// Joins the block just built (the query's tree) to the tree of the blocks
// before it (Combined). A UNION ALL after a UNION ALL, or a UNION after a
// UNION, adds a branch to the same union node; otherwise a new union node
// takes the tree so far as its first branch, with a DISTINCT above it for
// UNION.
UtStatus FlatSelectParser::joinBranch(UnionWord word) {
    // Both trees are now held only by local pointers, so each has to be handed to a node or the
    // query, or be deleted.
    FlatResultSet* branch = Query->swapTopResultSet(nullptr);
    FlatResultSet* sofar = Combined;
    Combined = nullptr;
    // In "A UNION B UNION C" the tree so far has the DISTINCT on top and the union node below it.
    // The tree goes back to the query whole, and C is added to the node underneath, so one
    // DISTINCT covers all three branches.
    if (PreviousWord == word) {
        Query->setTopResultSet(sofar);
        return CurrentUnion->addResultSet(branch);
    }
    FlatUnionAll* node = new FlatUnionAll(Query);
    if (!node) {
        delete branch;
        delete sofar;
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    node->setResultSetNum(nextResultSetNum());
    // The query takes the new node before any branch is added, so a failure further down leaves
    // the node owned.
    Query->setTopResultSet(node);
    CurrentUnion = node;
    // The tree so far goes in first, which keeps the branches in the order they were written.
    if (node->addResultSet(sofar) != UTSUCCESS) {
        delete branch;
        return UTFAILURE;
    }
    if (node->addResultSet(branch) != UTSUCCESS)
        return UTFAILURE;
    if (word == UNION_DISTINCT)
        return putOnTop(new FlatDistinct(Query, node));
    return UTSUCCESS;
}

// --- One block ---------------------------------------------------------------------

UtStatus FlatSelectParser::parseBlock(Block* block) {
    // Kept so that an error can quote the word that stands where SELECT should be; after an
    // opening parenthesis it moves on to the word behind it.
    const U8* before = Position;
    if (next(&Position) != UTSUCCESS)
        return UTFAILURE;
    const bool parenthesised = strEqual(Token, "(");
    if (parenthesised) {
        before = Position;
        if (next(&Position) != UTSUCCESS)
            return UTFAILURE;
    }
    if (!strEqual(Token, "SELECT"))
        return syntaxError(FLATMSG_STATEMENT_NOT_SUPPORTED, before);
    const U8* afterSelect = Position;
    if (next(&afterSelect) != UTSUCCESS)
        return UTFAILURE;
    // Only whether this is null matters later, when buildBlock() decides about the DISTINCT node.
    if (strEqual(Token, "DISTINCT"))
        block->Distinct = Position;
    if (strEqual(Token, "ALL") || strEqual(Token, "DISTINCT"))
        Position = afterSelect;
    // The select list is skipped first and the tables are read next; the list is compiled in
    // buildBlock(), when there are tables to look its columns up in.
    if (skipSelectList(block) != UTSUCCESS || parseFromList() != UTSUCCESS)
        return UTFAILURE;
    return scanClauses(block, parenthesised);
}

UtStatus FlatSelectParser::skipSelectList(Block* block) {
    const U8* start = Position;
    U32 depth = 0;
    for (;;) {
        const U8* before = Position;
        if (next(&Position) != UTSUCCESS)
            return UTFAILURE;
        if (Token[0] == '\0' || (depth == 0 && strEqual(Token, ")")))
            return syntaxError(FLATMSG_SYNTAX, nullptr);
        // A FROM inside parentheses belongs to an expression, so only one at depth 0 ends the
        // list.
        if (depth == 0 && strEqual(Token, "FROM")) {
            if (before == start)
                return syntaxError(FLATMSG_SYNTAX, before);
            // A select list has no keyword of its own, so its start serves as the place to quote.
            block->SelectList = clauseOf(start, before, start);
            return UTSUCCESS;
        }
        if (strEqual(Token, "("))
            ++depth;
        else if (strEqual(Token, ")"))
            --depth;
    }
}

// The table-name reader takes any character for a name; a punctuation
// mark where a table should stand (a derived table's "(", a doubled ",")
// is a syntax error, not a table that cannot be found.
UtStatus FlatSelectParser::requireTableName() {
    // Looks through a copy of the position, as parseTableName() has to read the same name again
    // from its beginning.
    const U8* cursor = Position;
    if (buttoken(&cursor, Peek, TOKEN_PATH | TOKEN_QUOTED | TOKEN_KEEPCASE, TokenSize) != UTSUCCESS)
        return UTFAILURE;
    // Only a single character can fail: "T", "7" and "/" pass, "(" and "," do not. An empty token
    // passes too and is left to parseTableName(). Testing for it first matters, because strchr()
    // also finds the terminating NUL.
    const bool punctuation = Peek[0] != '\0' && Peek[1] == '\0' && !flatNameToken(Peek) &&
                             !std::isdigit(Peek[0]) && !std::strchr("$#@./\\:-~", Peek[0]);
    return punctuation ? syntaxError(FLATMSG_TABLE_NAME_EXPECTED, Position) : UTSUCCESS;
}

UtStatus FlatSelectParser::addTable() {
    if (requireTableName() != UTSUCCESS)
        return UTFAILURE;
    // Joins are built left-deep: each table is one more level of the tree
    // for as long as the block's clauses are compiled over it.
    if (Query->enterNesting(1) != UTSUCCESS)
        return UTFAILURE;
    // Counted only after the level was granted, so releaseBlockTables() gives back exactly what
    // was entered.
    BlockTables++;
    FlatTableAccess* table = new FlatTableAccess(Query);
    if (!table)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    FlatResultSet* left = Query->getTopResultSet();
    if (!left) {
        // The first table is the tree so far, and owned by the query from
        // the start.
        Query->setTopResultSet(table);
        table->setResultSetNum(nextResultSetNum());
        return table->parseTableName(&Position);
    }
    // The join is numbered before its right table: every node of a join's
    // left side has a smaller number than the join, its right table a
    // larger one, which is what filter placement relies on.
    const U16 joinNum = nextResultSetNum();
    // For "FROM A, B, C" with A numbered n, the join with B gets n+1, B n+2, the join with C n+3
    // and C n+4.
    table->setResultSetNum(nextResultSetNum());
    // Until the join takes it, nothing but this pointer holds the right table, so a failure has to
    // delete it. The first table above needs no such step, being the query's already.
    if (table->parseTableName(&Position) != UTSUCCESS) {
        delete table;
        return UTFAILURE;
    }
    FlatJoin* join = new FlatJoin(Query, left, table);
    if (!join) {
        delete table;
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    join->setResultSetNum(joinNum);
    // The join owns the tree so far: the query lets go of it without
    // destroying it.
    Query->swapTopResultSet(join);
    return UTSUCCESS;
}

// Setting the count to zero makes a repeated call harmless, which happens when the destructor runs
// after parseAll() has already released the block.
void FlatSelectParser::releaseBlockTables() {
    Query->leaveNesting(BlockTables);
    BlockTables = 0;
}

// Expects Position in front of the ON keyword and leaves it behind the condition, at the token
// that ended it.
UtStatus FlatSelectParser::compileOn(FlatJoin* join) {
    const U8* keyword = Position;
    if (next(&Position) != UTSUCCESS)
        return UTFAILURE;
    Clause on;
    if (getClause(&Position, true, keyword, &on) != UTSUCCESS)
        return UTFAILURE;
    if (on.Empty)
        return syntaxError(FLATMSG_EMPTY_CLAUSE, keyword);
    ClauseText text;
    if (text.copy(on) != UTSUCCESS)
        return UTFAILURE;
    return join->compileOuterJoin(Query->getParseTable(), text.get());
}

UtStatus FlatSelectParser::parseFromList() {
    // Joins left over from an earlier block must not be matched with an ON of this one.
    PendingJoins.shrink(0);
    if (addTable() != UTSUCCESS)
        return UTFAILURE;
    for (;;) {
        const U8* before = Position;
        if (next(&Position) != UTSUCCESS)
            return UTFAILURE;
        if (strEqual(Token, ",")) {
            if (addTable() != UTSUCCESS)
                return UTFAILURE;
        } else if (strEqual(Token, "LEFT")) {
            if (next(&Position) != UTSUCCESS)
                return UTFAILURE;
            // OUTER is optional. When it is there, the call in this condition replaces Token with
            // the word after it, which the next test then checks.
            if (strEqual(Token, "OUTER") && next(&Position) != UTSUCCESS)
                return UTFAILURE;
            if (!strEqual(Token, "JOIN"))
                return syntaxError(FLATMSG_SYNTAX, before);
            // Pushed after addTable(), when the top of the tree is the join just made. A table
            // already stands to the left, so that node is a FlatJoin, as the cast at ON relies on.
            if (addTable() != UTSUCCESS ||
                PendingJoins.push(Query->getTopResultSet()) != UTSUCCESS)
                return UTFAILURE;
        } else if (strEqual(Token, "ON")) {
            // The stack gives each ON to the latest LEFT JOIN that has none. In "A LEFT JOIN B
            // LEFT JOIN C ON x ON y", x goes to the join with C and y to the join with B. An ON
            // with no join waiting is an error.
            FlatJoin* join = static_cast<FlatJoin*>(PendingJoins.pop());
            if (!join)
                return syntaxError(FLATMSG_SYNTAX, before);
            Position = before;
            if (compileOn(join) != UTSUCCESS)
                return UTFAILURE;
        } else {
            // The word is not part of the FROM list, so it is put back for scanClauses().
            Position = before;
            // A LEFT JOIN still without its ON, or a join this engine
            // does not have (RIGHT, INNER, CROSS, NATURAL, FULL).
            const bool joinWord = flatReservedToken(Token, 1) && !flatReservedToken(Token, 0);
            if (PendingJoins.getCount() != 0 || joinWord)
                return syntaxError(FLATMSG_SYNTAX, Token[0] ? before : nullptr);
            return UTSUCCESS;
        }
    }
}

// Accepts the clauses in any order and only records their ranges; rules that relate one clause to
// another, such as HAVING needing GROUP BY, are checked in buildBlock().
UtStatus FlatSelectParser::scanClauses(Block* block, bool parenthesised) {
    for (;;) {
        const U8* keyword = Position;
        if (next(&Position) != UTSUCCESS)
            return UTFAILURE;
        // The closing parenthesis is consumed and ends the block, so an ORDER BY written after it
        // is not read as a clause of this block.
        if (strEqual(Token, ")") && parenthesised)
            return UTSUCCESS;
        if (Token[0] == '\0' || strEqual(Token, ";") || strEqual(Token, "UNION") || strEqual(Token, ")")) {
            if (parenthesised)
                return syntaxError(FLATMSG_CLOSE_PAREN_EXPECTED, Token[0] ? keyword : nullptr);
            // The ending word is left for parseAll(), which accepts UNION and ";" and reports a
            // stray ")" as unexpected.
            Position = keyword;
            return UTSUCCESS;
        }
        Clause* clause = nullptr;
        if (strEqual(Token, "WHERE")) {
            clause = &block->Where;
            // True when no HAVING has been met yet, which also covers a block without one.
            block->WhereBeforeHaving = !block->Having.Start;
        } else if (strEqual(Token, "HAVING")) {
            clause = &block->Having;
        } else if (strEqual(Token, "GROUP") || strEqual(Token, "ORDER")) {
            clause = strEqual(Token, "GROUP") ? &block->GroupBy : &block->OrderBy;
            if (next(&Position) != UTSUCCESS)
                return UTFAILURE;
            if (!strEqual(Token, "BY"))
                return syntaxError(FLATMSG_SYNTAX, keyword);
        } else if (strEqual(Token, "FOR")) {
            clause = &block->ForUpdateOf;
            if (next(&Position) != UTSUCCESS)
                return UTFAILURE;
            if (!strEqual(Token, "UPDATE"))
                return syntaxError(FLATMSG_SYNTAX, keyword);
            if (next(&Position) != UTSUCCESS)
                return UTFAILURE;
            if (!strEqual(Token, "OF"))
                return syntaxError(FLATMSG_SYNTAX, keyword);
        } else {
            return syntaxError(FLATMSG_UNKNOWN_CLAUSE, keyword);
        }
        // Start is set even for a clause that was found empty, so a repeat is recognized in that
        // case as well.
        if (clause->Start)
            return syntaxError(FLATMSG_CLAUSE_TWICE, keyword);
        if (getClause(&Position, false, keyword, clause) != UTSUCCESS)
            return UTFAILURE;
        // An empty FOR UPDATE OF list has its own message.
        if (clause->Empty && clause != &block->ForUpdateOf)
            return syntaxError(FLATMSG_EMPTY_CLAUSE, keyword);
    }
}

// --- Building a block ------------------------------------------------------------------

UtStatus FlatSelectParser::putOnTop(FlatOneChildResultSet* node) {
    if (!node)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    // The node must already have the current top as its child: the query lets go of the old top
    // without destroying it, and only the new node then leads to it. This also takes the result of
    // new directly, null included.
    node->setResultSetNum(nextResultSetNum());
    Query->swapTopResultSet(node);
    return UTSUCCESS;
}

// Works on the FROM tree that parseBlock() left in the query and stacks grouping, projection and,
// if asked for, DISTINCT above it. The grouping type is settled after the select list and HAVING
// are compiled, because their aggregates decide it.
UtStatus FlatSelectParser::buildBlock(const Block& block, U32 parseOptions) {
    if (block.GroupBy.Start && (parseOptions & FLAT_PARSE_NO_GROUP_BY))
        return syntaxError(FLATMSG_NOT_ALLOWED_HERE, block.GroupBy.Keyword);
    if (block.Having.Start && !block.GroupBy.Start)
        return syntaxError(FLATMSG_HAVING_WITHOUT_GROUP_BY, block.Having.Keyword);
    // Remembered before anything goes on top: WHERE filters the rows of the FROM list, below the
    // grouping, even though it is compiled after the upper nodes exist.
    FlatResultSet* source = Query->getTopResultSet();
    // Every block gets a grouping node; it stays only when the block
    // groups or has aggregates.
    FlatGroupBy* groupBy = new FlatGroupBy(Query, source);
    if (putOnTop(groupBy) != UTSUCCESS)
        return UTFAILURE;
    // Stays null for a block without GROUP BY, and finishQuery() then leaves its sort expressions
    // alone.
    GroupBy = nullptr;
    if (block.GroupBy.Start) {
        groupBy->setType(GB_TRADITIONAL);
        GroupBy = groupBy;
        ClauseText text;
        if (text.copy(block.GroupBy) != UTSUCCESS ||
            groupBy->compile(Query->getParseTable(), text.get()) != UTSUCCESS)
            return UTFAILURE;
    }
    FlatProjection* projection = new FlatProjection(Query, groupBy);
    if (putOnTop(projection) != UTSUCCESS)
        return UTFAILURE;
    if (parseColumnList(block.SelectList, projection) != UTSUCCESS)
        return UTFAILURE;
    // WHERE is compiled before or after HAVING, whichever way they stand in the text; just one of
    // the two calls around compileHaving() can run.
    if (block.Where.Start && block.WhereBeforeHaving &&
        compileWhere(block.Where, source, parseOptions) != UTSUCCESS)
        return UTFAILURE;
    if (block.Having.Start && compileHaving(block.Having, groupBy) != UTSUCCESS)
        return UTFAILURE;
    if (block.Where.Start && !block.WhereBeforeHaving &&
        compileWhere(block.Where, source, parseOptions) != UTSUCCESS)
        return UTFAILURE;
    if (settleGrouping(groupBy, projection) != UTSUCCESS)
        return UTFAILURE;
    if (block.Distinct)
        return putOnTop(new FlatDistinct(Query, Query->getTopResultSet()));
    return UTSUCCESS;
}

UtStatus FlatSelectParser::compileHaving(const Clause& having, FlatGroupBy* groupBy) {
    ClauseText text;
    if (text.copy(having) != UTSUCCESS)
        return UTFAILURE;
    return groupBy->compileHaving(Query->getParseTable(), text.get());
}

// With GROUP BY the select list reads the grouped values; without it the
// aggregates decide: none, and the grouping node goes; only aggregates,
// and it gives one row; aggregates beside columns, and it gives every row.
UtStatus FlatSelectParser::settleGrouping(FlatGroupBy* groupBy, FlatProjection* projection) {
    if (groupBy->getType() == GB_TRADITIONAL) {
        for (U16 i = 0; i < projection->getNumColumns(); ++i) {
            auto* column = static_cast<FlatProjectionColumn*>(projection->getColumn(i));
            if (groupBy->massageExpression(column->getCompiledExpr()) != UTSUCCESS)
                return UTFAILURE;
        }
        return UTSUCCESS;
    }
    // COUNT(*) alone gives GB_ONE_ROW, while COUNT(*) beside a plain column A gives GB_MANY_ROWS.
    if (groupBy->getNumAggs() > 0) {
        groupBy->setType(projection->hasNonAggColumn() ? GB_MANY_ROWS : GB_ONE_ROW);
        return UTSUCCESS;
    }
    // Takes the grouping node out of the middle of the tree. Its child goes to the projection
    // first and is cleared in the node before the delete, so that the node no longer leads to a
    // tree now used elsewhere.
    projection->setChild(groupBy->getChild());
    groupBy->setChild(nullptr);
    delete groupBy;
    return UTSUCCESS;
}

UtStatus FlatSelectParser::compileWhere(const Clause& where, FlatResultSet* source,
                                        U32 parseOptions) {
    ClauseText text;
    if (text.copy(where) != UTSUCCESS || Query->compileCofC(text.get(), parseOptions) != UTSUCCESS)
        return UTFAILURE;
    // With a name set by compileCofC(), the condition has been dealt with there and no filter is
    // compiled.
    if (Query->getCofCName())
        return UTSUCCESS;
    FlatFilter* filter = nullptr;
    FlatJoin* topJoin = nullptr;
    // The FROM list yields either a join or a single table, as addTable() makes nothing else, so
    // anything that is not a join can be cast to a table access.
    if (source->getResultSetType() == FLAT_JOIN) {
        topJoin = static_cast<FlatJoin*>(source);
        filter = topJoin->getFilter();
    } else {
        filter = static_cast<FlatTableAccess*>(source)->getFilter();
    }
    if (filter->compileFilter(Query->getParseTable(), source, text.get(), 0) != UTSUCCESS)
        return UTFAILURE;
    // Only a tree with joins has something to push the conditions down to; a single table keeps
    // the filter as compiled.
    return topJoin ? filter->pushDownOuterJoins(topJoin) : UTSUCCESS;
}

// --- The select list -----------------------------------------------------------------

UtStatus FlatSelectParser::parseColumnList(const Clause& list, FlatProjection* projection) {
    // Splits the list at commas outside parentheses, so "F(A, B), C" gives the two items "F(A, B)"
    // and "C".
    const U8* const end = list.Start + list.Length;
    const U8* cursor = list.Start;
    const U8* itemStart = cursor;
    U32 depth = 0;
    for (;;) {
        const U8* before = cursor;
        if (next(&cursor) != UTSUCCESS)
            return UTFAILURE;
        // The list is not terminated where it ends; the text goes on with FROM. A token that
        // leaves the cursor beyond the end was read from there and does not belong to the list.
        const bool atEnd = cursor > end || Token[0] == '\0';
        if (atEnd || (depth == 0 && strEqual(Token, ","))) {
            if (addItemColumn(projection, itemStart, atEnd ? end : before) != UTSUCCESS)
                return UTFAILURE;
            if (atEnd)
                return UTSUCCESS;
            itemStart = cursor;
        } else if (strEqual(Token, "(")) {
            ++depth;
        } else if (strEqual(Token, ")")) {
            --depth;
        }
    }
}

// Adds one column for each field that findAllFields() reports, with state carrying the search from
// one call to the next until no owner comes back. A null qualifier stands for a plain "*"; a
// qualifier that matches nothing is reported as a name not found.
UtStatus FlatSelectParser::addAllColumns(FlatProjection* projection, const U8* qualifier) {
    FlatResultSet* source = projection->getChild();
    FlatInfo* state = nullptr;
    U16 added = 0;
    for (;;) {
        FlatResultSet* owner = nullptr;
        U16 column = 0;
        if (source->findAllFields(qualifier, &state, &owner, &column) != UTSUCCESS)
            return UTFAILURE;
        if (!owner)
            break;
        FlatProjectionColumn* item = new FlatProjectionColumn();
        if (!item)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        if (projection->addColumn(item) != UTSUCCESS || item->compile(owner, column) != UTSUCCESS)
            return UTFAILURE;
        ++added;
    }
    if (added == 0 && qualifier) {
        addNativeResourceError(BASE_STATE_NAME_NOT_FOUND, FLATMSG_COLUMN_NOT_FOUND,
                               strChars(qualifier));
        return UTFAILURE;
    }
    return UTSUCCESS;
}

// An item: *, q.*, or an expression with an optional alias, "AS alias" or
// just "alias", unless the item ends in ")" or the word before the last is
// an operator or ".", which make the last word part of the expression.
UtStatus FlatSelectParser::addItemColumn(FlatProjection* projection, const U8* start,
                                         const U8* end) {
    // The positions of the item's tokens: the last three are enough.
    const U8* starts[3] = {};
    U32 count = 0;
    const U8* cursor = start;
    for (;;) {
        const U8* before = cursor;
        if (next(&cursor) != UTSUCCESS)
            return UTFAILURE;
        if (cursor > end || Token[0] == '\0')
            break;
        // Slides a window over the item: for "A.B TOTAL" it ends as ".", "B", "TOTAL" with a count
        // of 4. With fewer than three tokens the leading entries stay null, which is why the count
        // is tested before they are used.
        starts[0] = starts[1];
        starts[1] = starts[2];
        starts[2] = before;
        ++count;
    }
    if (count == 0)
        return syntaxError(FLATMSG_SYNTAX, end);
    // The last token, and the one before it, upper-cased.
    U8* last = Token;
    // The loop above stopped on a token past the item, so the last one is read again into Token,
    // where the pointer last sees it.
    const U8* probe = starts[2];
    if (next(&probe) != UTSUCCESS)
        return UTFAILURE;
    if (strEqual(last, "*")) {
        if (count == 1)
            return addAllColumns(projection, nullptr);
        // Exactly three tokens are needed, a name, "." and "*"; anything longer that ends in "*"
        // goes on as an expression.
        if (count == 3 && peek(starts[1]) == UTSUCCESS && strEqual(Peek, ".")) {
            if (readName(starts[0], Word) != UTSUCCESS)
                return UTFAILURE;
            return addAllColumns(projection, Word);
        }
    }
    const U8* exprEnd = end;
    const U8* aliasAt = nullptr;
    // AS with nothing after it names nothing.
    if (count >= 2 && strEqual(last, "AS"))
        return syntaxError(FLATMSG_SYNTAX, starts[2]);
    // For "PRICE AS P" the expression ends before AS, for "PRICE P" before P. "A.B" and "A + B"
    // have no alias, because "." and "+" stand before the last word.
    if (count >= 2 && !strEqual(last, ")")) {
        if (peek(starts[1]) != UTSUCCESS)
            return UTFAILURE;
        if (count >= 3 && strEqual(Peek, "AS")) {
            aliasAt = starts[2];
            exprEnd = starts[1];
        } else if (flatNameToken(last) && !strEqual(Peek, ".") && !strEqual(Peek, "AS") &&
                   !Query->getParseTable()->isOperator(Peek)) {
            aliasAt = starts[2];
            exprEnd = starts[2];
        }
    }
    FlatProjectionColumn* item = new FlatProjectionColumn();
    if (!item)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    if (projection->addColumn(item) != UTSUCCESS)
        return UTFAILURE;
    // Read again from the text because Token holds the word in upper case, and the alias keeps the
    // case it was written in.
    if (aliasAt && (readWord(aliasAt, Word) != UTSUCCESS || item->setAlias(Word) != UTSUCCESS))
        return UTFAILURE;
    // The length is passed on as 16 bits, so a longer expression has to be refused before the cast
    // cuts it. The alias does not count towards the length.
    if (exprEnd - start > 0xFFFF)
        return syntaxError(FLATMSG_EXPRESSION_TOO_LARGE, start);
    return item->compile(Query->getParseTable(), projection->getChild(), start,
                         U16(exprEnd - start));
}

// --- After the last block ---------------------------------------------------------------

// A list of column names, each possibly qualified, each a column of the
// query.
UtStatus FlatSelectParser::compileForUpdateOf(const Clause& list) {
    if (list.Empty)
        return syntaxError(FLATMSG_EMPTY_FOR_UPDATE_OF, list.Keyword);
    // As with the select list, a cursor beyond this point means the token came from behind the
    // clause.
    const U8* const end = list.Start + list.Length;
    const U8* cursor = list.Start;
    for (;;) {
        const U8* at = cursor;
        if (readName(cursor, Word) != UTSUCCESS || next(&cursor) != UTSUCCESS)
            return UTFAILURE;
        if (cursor > end || Token[0] == '\0' || strEqual(Token, ","))
            return syntaxError(FLATMSG_SYNTAX, at);
        const U8* qualifier = nullptr;
        const U8* name = Word;
        const U8* after = cursor;
        if (next(&after) != UTSUCCESS)
            return UTFAILURE;
        // Until a "." is seen, the word read is taken for the column name. For "T.C" it becomes
        // the qualifier, and C is read into Peek so that both names exist at the time of the
        // lookup.
        if (after <= end && strEqual(Token, ".")) {
            if (readName(after, Peek) != UTSUCCESS || next(&after) != UTSUCCESS)
                return UTFAILURE;
            if (after > end || Token[0] == '\0')
                return syntaxError(FLATMSG_SYNTAX, cursor);
            qualifier = Word;
            name = Peek;
            cursor = after;
        }
        FlatResultSet* owner = nullptr;
        U16 column = FLAT_NO_FIELD;
        if (Query->findField(qualifier, name, &owner, &column, 0) != UTSUCCESS)
            return UTFAILURE;
        if (column == FLAT_NO_FIELD)
            return syntaxError(FLATMSG_ORDER_OR_UPDATE_NOT_ALLOWED, at);
        after = cursor;
        if (next(&after) != UTSUCCESS)
            return UTFAILURE;
        if (after > end || Token[0] == '\0')
            return UTSUCCESS;
        if (!strEqual(Token, ","))
            return syntaxError(FLATMSG_SYNTAX, cursor);
        // Goes on behind the comma, where another name is required: a list ending in a comma fails
        // at the check that opens the next turn.
        cursor = after;
    }
}

// Runs once, after all blocks are joined, so ORDER BY sorts the whole UNION and not just its last
// branch.
UtStatus FlatSelectParser::finishQuery(const Block& last, U32 parseOptions) {
    if (last.ForUpdateOf.Start) {
        if (parseOptions & FLAT_PARSE_NO_FOR_UPDATE_OF)
            return syntaxError(FLATMSG_ORDER_OR_UPDATE_NOT_ALLOWED, last.ForUpdateOf.Keyword);
        if (compileForUpdateOf(last.ForUpdateOf) != UTSUCCESS)
            return UTFAILURE;
        Query->setForUpdateOf(true);
    }
    if (last.OrderBy.Start) {
        if (parseOptions & FLAT_PARSE_NO_ORDER_BY)
            return syntaxError(FLATMSG_ORDER_OR_UPDATE_NOT_ALLOWED, last.OrderBy.Keyword);
        FlatOrderBy* orderBy = new FlatOrderBy(Query, Query->getTopResultSet());
        // The sort node is put into the query before its expressions are compiled, so it is owned
        // by the tree if that fails.
        if (putOnTop(orderBy) != UTSUCCESS)
            return UTFAILURE;
        ClauseText text;
        if (text.copy(last.OrderBy) != UTSUCCESS ||
            orderBy->compile(Query->getParseTable(), text.get()) != UTSUCCESS)
            return UTFAILURE;
        // Sort expressions that do not name a select-list column read the
        // grouped values.
        for (U16 i = 0; GroupBy && i < orderBy->getNumParts(); ++i) {
            FlatSelectExpr* expr = orderBy->getPart(i)->getOrderByExpr();
            if (!expr->refersResultSet(orderBy->getChild()) &&
                GroupBy->massageExpression(expr) != UTSUCCESS)
                return UTFAILURE;
        }
    }
    // Counted on the finished query, where "*" has already been expanded into its columns.
    if ((parseOptions & FLAT_PARSE_VALUE_SUBQUERY) && Query->getNumColumns() > 1)
        return syntaxError(FLATMSG_ONE_COLUMN, last.SelectList.Start);
    if (Query->optimize() != UTSUCCESS)
        return UTFAILURE;
    const bool numbered = (parseOptions & FLAT_PARSE_NUMBERED_ROWS) || Query->isForUpdateOf();
    // Asked only after optimize(), about the top node that is then in place. A further node goes
    // on top only if rows must be numbered and that node does not provide it already.
    if (numbered && !Query->getTopResultSet()->isRowHandleOrdinal())
        return putOnTop(new FlatRandomFetch(Query, Query->getTopResultSet()));
    return UTSUCCESS;
}
