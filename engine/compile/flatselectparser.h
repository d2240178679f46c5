// FlatSelectParser: the SELECT compiler behind FlatResultSetGlobalInfo::parse.
// One parser reads one statement text into one query object: block by
// block (a block is [(] SELECT ... FROM ... clauses [)], blocks joined by
// UNION), building each block's result-set tree bottom up in the query's
// TopResultSet, so that subqueries compiled on the way find the names of
// the enclosing query there.
//
// Guarantees: every syntax error is one 42000 diagnostic with its number
// and the word at fault as the application wrote it; on any failure the query is left without a tree, without
// subqueries and without a cursor name. The parser owns only its scratch
// buffers; the clause texts it hands on are slices of the statement text.
#pragma once

#include "flat.h"
#include "utarray.h"

class FlatOneChildResultSet;
class FlatGroupBy;
class FlatUnionAll;

class FlatSelectParser {
public:
    explicit FlatSelectParser(FlatResultSetGlobalInfo* query) : Query(query) {}
    ~FlatSelectParser();
    FlatSelectParser(const FlatSelectParser&) = delete;
    FlatSelectParser& operator=(const FlatSelectParser&) = delete;

    UtStatus parse(const U8* text, U32 parseOptions);

    // A clause of a block: its text runs from Start for Length bytes;
    // Start null when the block does not have it.
    struct Clause {
        const U8* Start = nullptr;
        U32 Length = 0;
        const U8* Keyword = nullptr;  // where its keyword stands, for messages
    bool Empty = true;            // nothing but blanks and comments
    };
    struct Block {
        Clause SelectList;
        Clause Where;
        Clause Having;
        Clause GroupBy;
        Clause OrderBy;
        Clause ForUpdateOf;
        const U8* Distinct = nullptr;
        bool WhereBeforeHaving = false;
    };

private:
    enum UnionWord : U8 { UNION_NONE, UNION_ALL, UNION_DISTINCT };

    UtStatus parseAll(U32 parseOptions);
    UtStatus joinBranch(UnionWord word);
    UtStatus parseBlock(Block* block);
    UtStatus skipSelectList(Block* block);
    UtStatus parseFromList();
    UtStatus requireTableName();
    UtStatus addTable();
    // Gives back the nesting steps the block's tables took.
    void releaseBlockTables();
    UtStatus compileOn(FlatJoin* join);
    UtStatus scanClauses(Block* block, bool parenthesised);
    UtStatus buildBlock(const Block& block, U32 parseOptions);
    UtStatus parseColumnList(const Clause& list, FlatProjection* projection);
    UtStatus addAllColumns(FlatProjection* projection, const U8* qualifier);
    UtStatus addItemColumn(FlatProjection* projection, const U8* start, const U8* end);
    UtStatus compileWhere(const Clause& where, FlatResultSet* source, U32 parseOptions);
    UtStatus compileHaving(const Clause& having, FlatGroupBy* groupBy);
    UtStatus settleGrouping(FlatGroupBy* groupBy, FlatProjection* projection);
    UtStatus finishQuery(const Block& last, U32 parseOptions);
    UtStatus compileForUpdateOf(const Clause& list);
    UtStatus putOnTop(FlatOneChildResultSet* node);

    // The next token at *position into Token (words upper-cased), *position
    // past it; peek leaves the position alone and reads into Peek.
    UtStatus next(const U8** position);
    UtStatus peek(const U8* position);
    // The word at `at` as written, quotes removed, into word.
    UtStatus readWord(const U8* at, U8* word);
    // A column or table name at `at` as the expression compiler reads
    // names: upper-cased unless quoted, quotes removed.
    UtStatus readName(const U8* at, U8* name);
    // The text of a clause from *position (just past its keyword) to the end
    // of the text, an unbalanced ")", ";" or a clause word at depth 0 (with
    // onClause also a join word); *position at its end.
    UtStatus getClause(const U8** position, bool onClause, const U8* keyword, Clause* clause);
    // Error number quoting the word at `at` as written (no word at the end
    // of the text).
    UtStatus syntaxError(U16 number, const U8* at);
    U16 nextResultSetNum() { return ++ResultSetNum; }

    FlatResultSetGlobalInfo* Query;
    const U8* Text = nullptr;
    const U8* Position = nullptr;
    // Token, Peek and Word share one allocation, each TokenSize bytes.
    U8* Token = nullptr;
    U8* Peek = nullptr;
    U8* Word = nullptr;
    U32 TokenSize = 0;
    U32 BlockTables = 0;  // nesting steps the tables of the block took
    UtArray PendingJoins;  // LEFT JOINs waiting for their ON; not owned
    // The grouping node of the last block when it has GROUP BY, for the
    // ORDER BY after it; owned by the tree.
    FlatGroupBy* GroupBy = nullptr;
    // While a block after UNION is built: the tree of the blocks before it
    // (owned), the word that joined those, and the union node they end in.
    FlatResultSet* Combined = nullptr;
    UnionWord PreviousWord = UNION_NONE;
    FlatUnionAll* CurrentUnion = nullptr;
    U16 ResultSetNum = 0;
};
