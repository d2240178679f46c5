// A seeded walk over SELECT statements through the entry points, in-process
// over two small dBASE tables: statements drawn from a small grammar (select
// lists with *, t.*, aliases, expressions and functions; FROM lists with ","
// and LEFT JOIN ... ON; WHERE with the connectives, comparisons, LIKE,
// BETWEEN, IN lists, IS NULL, EXISTS, IN, ANY, ALL and scalar subqueries,
// correlated or not; ROWID), and the same statements broken: tokens
// dropped, doubled, swapped or cut at every position, unbalanced
// parentheses and quotes, very long names, deep nesting.
//
// Every statement is prepared, executed and fetched to its end. A valid
// statement must succeed with the rows that the walk computes itself over
// the same tables (three-valued logic, outer-join null rows); any statement
// that fails must leave exactly one diagnostic whose native number is set
// and maps to its state (42000 for syntax errors, 42S22 for unknown names,
// 42S02 for unknown tables), the same state every time it is seen. A
// failure names the seed and the statement. FLAT_SELECTWALK_ROUNDS=n runs n
// times as many statements.
#include "dbasecursorfixture.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Together with the next constant this gives 8 x 60 = 480 valid statements in a plain run. Each
// statement depends on the dice its predecessors used, so replaying statement 37 of a seed means
// drawing the ones before it as well.
constexpr unsigned SEEDS = 8;
constexpr unsigned STATEMENTS_PER_SEED = 60;

// Unset, zero, negative or non-numeric text (strtol gives 0 for it) all fall back to 1. The factor
// only lengthens the loops over each seed, so the first statements of a seed stay the same however
// many rounds are run.
unsigned rounds() {
    const char* text = std::getenv("FLAT_SELECTWALK_ROUNDS");
    const long value = text ? std::strtol(text, nullptr, 10) : 1;
    return value > 0 ? unsigned(value) : 1;
}

// --- the tables and the walk's own evaluation ---------------------------------------

// A value as the walk computes it: NULL, a number or a text.
struct Value {
    // A default-constructed value is NULL, which null() relies on. Once Null is set the other
    // fields carry no meaning, so a NULL read from a text column is the same value as one read
    // from a number column.
    bool Null = true;
    bool Text = false;
    double Number = 0;
    std::string Chars;

    static Value null() { return {}; }
    // The factories fill the fields by position, so reordering the fields above would silently
    // change what they build.
    static Value number(double n) { return {false, false, n, {}}; }
    static Value text(std::string s) { return {false, true, 0, std::move(s)}; }
};

// Columns, IsText and every row run in parallel: index c means the same column in all three. The
// same object is written to disk by makeTable and read by the walk's evaluation, so both sides
// start from identical data.
struct Table {
    const char* Name;
    std::vector<const char*> Columns;
    std::vector<bool> IsText;
    std::vector<std::vector<Value>> Rows;

    // Returns -1 for an unknown name. The callers cast the result to size_t without testing it, so
    // they may ask only for columns that both tables have, such as ID and A.
    int column(const std::string& name) const {
        for (size_t i = 0; i < Columns.size(); ++i)
            if (name == Columns[i])
                return int(i);
        return -1;
    }
};

Value n(double v) { return Value::number(v); }
Value t(const char* s) { return Value::text(s); }
// Has to stand before the tables below: objects at namespace scope in one source are initialized
// in the order they are defined, and the tables copy this value.
const Value NUL = Value::null();

// Text fields of these tables are never NULL (a blank one reads as ""), but
// an outer join's null row gives NULL texts too.
const Table T1 = {"T1",
                  {"ID", "A", "S"},
                  {false, false, true},
                  {{n(1), n(3), t("ab")},
                   {n(2), NUL, t("abc")},
                   {n(3), n(-2), t("")},
                   {n(4), n(3), t("b")},
                   {n(5), n(0), t("ba")}}};
// The IDs overlap those of T1 only in part: 4 and 5 have no partner here and 6 has none there. A
// LEFT JOIN on ID therefore gives both matched rows and null rows.
const Table T2 = {"T2",
                  {"ID", "A", "B", "S"},
                  {false, false, false, true},
                  {{n(1), n(3), NUL, t("ab")},
                   {n(2), n(5), n(1), t("b")},
                   {n(3), NUL, n(2), t("zz")},
                   {n(6), n(-2), n(2), t("abc")}}};

// One table of a FROM list bound to a row (-1: the outer join's null row),
// found by its alias or, without one, its name.
struct Binding {
    std::string Name;
    const Table* Of;
    int Row;
};
// The rows of the enclosing queries and then of the current one.
using Scope = std::vector<Binding>;

// The negative row must be tested before the casts, since -1 as a size_t would index far outside
// the table. Every column of a null row is NULL, ID included.
Value columnValue(const Binding& binding, int column) {
    if (binding.Row < 0)
        return NUL;
    return binding.Of->Rows[size_t(binding.Row)][size_t(column)];
}

// UNKNOWN has to stay apart from FALSE_. WHERE and ON drop a row for either, but NOT turns FALSE_
// into TRUE_ and leaves UNKNOWN as it is, so merging the two would let extra rows through under a
// NOT.
enum Truth { FALSE_, TRUE_, UNKNOWN };
Truth truthNot(Truth a) { return a == UNKNOWN ? UNKNOWN : a == TRUE_ ? FALSE_ : TRUE_; }
// FALSE_ decides the result even beside UNKNOWN; UNKNOWN survives only if neither side is FALSE_
// and at least one is UNKNOWN.
Truth truthAnd(Truth a, Truth b) {
    if (a == FALSE_ || b == FALSE_)
        return FALSE_;
    return a == TRUE_ && b == TRUE_ ? TRUE_ : UNKNOWN;
}
// The mirror image of truthAnd: TRUE_ AND UNKNOWN is UNKNOWN, while TRUE_ OR UNKNOWN is TRUE_.
Truth truthOr(Truth a, Truth b) {
    if (a == TRUE_ || b == TRUE_)
        return TRUE_;
    return a == FALSE_ && b == FALSE_ ? FALSE_ : UNKNOWN;
}

// A NULL on either side gives UNKNOWN whatever the operator, so even NULL = NULL is not TRUE_. The
// kind is taken from the left operand alone, which requires both operands to be texts or both to
// be numbers; the generator pairs them that way.
Truth compare(const Value& a, const std::string& op, const Value& b) {
    if (a.Null || b.Null)
        return UNKNOWN;
    // Only the sign of c counts. For numbers it is -1, 0 or 1, the last two being the converted
    // result of the second comparison. Texts compare by their characters with case mattering, and
    // "" sorts before any other text.
    const int c = a.Text ? a.Chars.compare(b.Chars) : (a.Number < b.Number ? -1 : a.Number > b.Number);
    // The chain below ends in a plain else, so an operator it does not list is evaluated as >=.
    bool r = false;
    if (op == "=")
        r = c == 0;
    else if (op == "<>")
        r = c != 0;
    else if (op == "<")
        r = c < 0;
    else if (op == ">")
        r = c > 0;
    else if (op == "<=")
        r = c <= 0;
    else
        r = c >= 0;
    return r ? TRUE_ : FALSE_;
}

// Matches by recursion on both strings, case-sensitively and without an escape character. For "ab"
// against "%b", % first tries to match nothing and fails on a against b, then swallows the a,
// after which b matches b and both strings end together.
bool likeMatches(const char* s, const char* p) {
    if (!*p)
        return !*s;
    // A % either ends here, moving on in the pattern, or takes one more character and stays. The
    // test of *s stops the second branch at the end of the text.
    if (*p == '%')
        return likeMatches(s, p + 1) || (*s && likeMatches(s + 1, p));
    // An underscore needs a character to stand for, so the pattern "_" matches "b" but not "".
    return *s && (*p == '_' || *p == *s) && likeMatches(s + 1, p + 1);
}

// --- the generator ------------------------------------------------------------------

using Tokens = std::vector<std::string>;
using Expr = std::function<Value(const Scope&)>;
using Cond = std::function<Truth(const Scope&)>;

// The same expression twice: as SQL tokens and as a closure that computes its value. Both must be
// built from the same draws, otherwise the walk would expect rows for a statement other than the
// one it sends.
struct GenExpr {
    Tokens Text;
    Expr Eval;
    // Decides whether the result column is later fetched as text or as a double, and so how its
    // value is printed for the comparison.
    bool IsText;
};
struct GenCond {
    Tokens Text;
    Cond Eval;
};

// The two arguments must be different vectors, because a vector may not be given a range of itself
// to insert.
void append(Tokens* to, const Tokens& from) { to->insert(to->end(), from.begin(), from.end()); }

// A table of the FROM list as the generator sees it: the name that
// qualifies its columns and where its binding sits in the scope.
struct Visible {
    std::string Qualifier;
    const Table* Of;
    // The closures look up a binding by this index and not by name. They copy the number, so they
    // stay usable after the list of visible tables is gone.
    size_t Depth;  // position in the scope
};

// Draws the text and the expected result of a statement side by side from a single stream of
// random numbers. Adding, removing or reordering a draw anywhere changes every later statement of
// a seed. Nesting, ScopeSize and InnermostCount describe the query block being written at the
// moment; subquery() changes them and puts them back.
class Generator {
public:
    explicit Generator(unsigned seed) : Dice(seed) {}

    // Gives 0 to n - 1. n must be at least 1, since 0 - 1 wraps round to the largest unsigned. The
    // standard does not fix how the distribution uses the engine, so a seed may give different
    // statements with another standard library.
    unsigned roll(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(Dice); }
    bool chance(unsigned percent) { return roll(100) < percent; }

    // A whole statement with its expected rows.
    struct Statement {
        Tokens Text;
        // One entry for each result column after * and t.* are expanded, so it can be longer than
        // the select list as written.
        std::vector<bool> ColumnIsText;
        std::vector<std::vector<Value>> Rows;
    };

    // The FROM list is drawn first, because the select list and WHERE can only name tables that
    // are already visible. The parts are put into SQL order afterwards, and the closures are then
    // run over the row combinations to get the expected rows.
    Statement statement() {
        Statement out;
        Scope scope;
        std::vector<Visible> visible;
        Tokens from = {"FROM"};
        const unsigned shape = roll(4);  // 0, 1: one table; 2: a comma; 3: LEFT JOIN
        // Set only for a single table, as ROWID is written unqualified. It also keeps subqueries
        // out of WHERE.
        bool rowid = false;
        const Table* first = chance(60) ? &T1 : &T2;
        addTable(first, &from, &visible, &scope, "X");
        GenCond on;
        if (shape >= 2) {
            const Table* second = chance(50) ? &T2 : &T1;
            from.push_back(shape == 2 ? "," : "LEFT");
            if (shape == 3)
                append(&from, chance(50) ? Tokens{"JOIN"} : Tokens{"OUTER", "JOIN"});
            addTable(second, &from, &visible, &scope, "Y");
            // Must be set before the ON condition is drawn, because columnOf reads it. With 2
            // every column is written qualified: T1 and T2 both have ID, A and S, so a bare name
            // would be ambiguous.
            InnermostCount = visible.size();
            if (shape == 3) {
                on = condition(visible, 2, true);
                from.push_back("ON");
                append(&from, on.Text);
            }
        } else {
            InnermostCount = 1;
            rowid = chance(25);
        }

        // The select list.
        std::vector<Expr> items;
        Tokens list;
        if (chance(20)) {
            list.push_back("*");
            // The star covers the tables in FROM order and each table's columns in their own
            // order. For T1 , T2 that makes 3 + 4 = 7 columns.
            for (const Visible& v : visible)
                starOf(v, &items, &out.ColumnIsText);
        } else {
            // Counts items of the list, not columns: one t.* item adds three or four columns.
            const unsigned count = 1 + roll(3);
            for (unsigned i = 0; i < count; ++i) {
                if (i)
                    list.push_back(",");
                if (chance(15)) {
                    const Visible& v = visible[roll(unsigned(visible.size()))];
                    list.push_back(v.Qualifier + ".*");
                    starOf(v, &items, &out.ColumnIsText);
                    continue;
                }
                if (rowid && chance(25)) {
                    list.push_back("ROWID");
                    const size_t depth = visible[0].Depth;
                    // ROWID counts from 1 while Row counts from 0. This holds because makeTable
                    // inserts the rows in the order of the table and none is deleted.
                    items.push_back([depth](const Scope& s) { return n(s[depth].Row + 1); });
                    out.ColumnIsText.push_back(false);
                    continue;
                }
                GenExpr e = chance(30) ? textExpr(visible) : numberExpr(visible, 2);
                append(&list, e.Text);
                if (chance(30)) {
                    if (chance(50))
                        list.push_back("AS");
                    // The item's index keeps the aliases of one list distinct.
                    list.push_back("C" + std::to_string(i));
                }
                items.push_back(e.Eval);
                out.ColumnIsText.push_back(e.IsText);
            }
        }

        GenCond where;
        const bool hasWhere = chance(80);
        // Depth 3 bounds how far the connectives nest.
        if (hasWhere)
            where = condition(visible, 3, !rowid);
        if (rowid && hasWhere && chance(40)) {
            // Runs from 0 to 6, which passes both ends of the row numbers (1 to 5 in T1, 1 to 4 in
            // T2), so comparisons that keep no row or all of them occur too.
            const int k = int(roll(7));
            const std::string op = comparisons[roll(6)];
            const size_t depth = visible[0].Depth;
            // The closure drawn so far must be copied before where.Eval is replaced; the new
            // closure would otherwise have no way to reach the old condition.
            Cond inner = where.Eval;
            where.Text.insert(where.Text.begin(), "(");
            append(&where.Text, {")", "AND", "ROWID", op, std::to_string(k)});
            where.Eval = [inner, op, k, depth](const Scope& s) {
                return truthAnd(inner(s), compare(n(s[depth].Row + 1), op, n(k)));
            };
        }

        out.Text = {"SELECT"};
        append(&out.Text, list);
        append(&out.Text, from);
        if (hasWhere) {
            out.Text.push_back("WHERE");
            append(&out.Text, where.Text);
        }

        // The rows: every combination of the FROM list's rows, the left
        // join's null row where nothing matches, filtered by WHERE.
        auto emit = [&](Scope& s) {
            // An UNKNOWN condition drops the row just as a false one does. hasWhere is tested
            // first because where.Eval is an empty function without a WHERE, and calling it would
            // throw.
            if (hasWhere && where.Eval(s) != TRUE_)
                return;
            std::vector<Value> row;
            for (const Expr& item : items)
                row.push_back(item(s));
            // Duplicates are kept, as SELECT without DISTINCT keeps them.
            out.Rows.push_back(row);
        };
        for (size_t r = 0; r < first->Rows.size(); ++r) {
            scope[0].Row = int(r);
            // With one table the scope holds a single binding, so the code below, which uses
            // scope[1], must not be reached.
            if (shape < 2) {
                emit(scope);
                continue;
            }
            bool matched = false;
            for (size_t q = 0; q < scope[1].Of->Rows.size(); ++q) {
                scope[1].Row = int(q);
                // A comma join has no ON closure to call; the test of shape keeps the empty
                // function from being invoked.
                if (shape == 3 && on.Eval(scope) != TRUE_)
                    continue;
                // A match is decided by ON alone, before WHERE is looked at. A left row whose only
                // partner is then rejected by WHERE gives no row at all, not a null row.
                matched = true;
                emit(scope);
            }
            if (shape == 3 && !matched) {
                // WHERE still applies to the null row, so A = 3 on the right-hand table drops it
                // and A IS NULL keeps it. The next turn of the outer loop sets the row back to a
                // real one.
                scope[1].Row = -1;
                emit(scope);
            }
        }
        return out;
    }

private:
    // The callers draw with roll(6), which has to agree with the length of this array.
    static constexpr const char* comparisons[] = {"=", "<>", "<", ">", "<=", ">="};

    // Extends the FROM text, the visible tables and the scope together. Depth is read from the
    // scope's size just before the binding is added, so it is the index of that binding.
    void addTable(const Table* table, Tokens* from, std::vector<Visible>* visible, Scope* scope,
                  const char* alias) {
        from->push_back(table->Name);
        std::string qualifier = table->Name;
        // Two tables of the same name need an alias; otherwise now and then.
        const bool clash = std::any_of(visible->begin(), visible->end(),
                                       [&](const Visible& v) { return v.Qualifier == qualifier; });
        if (clash || chance(50)) {
            qualifier = alias;
            from->push_back(alias);
        }
        visible->push_back({qualifier, table, scope->size()});
        scope->push_back({qualifier, table, 0});
    }

    static void starOf(const Visible& v, std::vector<Expr>* items, std::vector<bool>* isText) {
        for (size_t c = 0; c < v.Of->Columns.size(); ++c) {
            // Captured by value in place of the reference v, because the closure outlives the list
            // that v belongs to.
            const size_t depth = v.Depth;
            items->push_back([depth, c](const Scope& s) { return columnValue(s[depth], int(c)); });
            isText->push_back(v.Of->IsText[c]);
        }
    }

    // A column of one of the visible tables, of the kind asked for; it is
    // written unqualified only when the innermost FROM list has one table
    // (the nearest table is the one meant).
    GenExpr columnOf(const std::vector<Visible>& visible, bool text, size_t innermostCount) {
        // Inside a subquery the list also holds the tables of the enclosing blocks, so this draw
        // is what makes a subquery correlated. It has to stay a reference, since the position of v
        // is worked out from its address below.
        const Visible& v = visible[roll(unsigned(visible.size()))];
        std::vector<size_t> fits;
        for (size_t c = 0; c < v.Of->Columns.size(); ++c)
            if (v.Of->IsText[c] == text)
                fits.push_back(c);
        // Both tables have number columns and text columns, so there is always something to pick;
        // a table lacking one kind would lead to roll(0).
        const size_t c = fits[roll(unsigned(fits.size()))];
        const size_t depth = v.Depth;
        Tokens name = {v.Of->Columns[c]};
        // The tables of the current block are the last ones in the list. A table of an enclosing
        // block must stay qualified, because its bare column name would be taken from the
        // subquery's own table.
        const bool innermost = &v >= &visible[visible.size() - innermostCount];
        if (!(innermostCount == 1 && innermost && chance(40)))
            name = {v.Qualifier + "." + v.Of->Columns[c]};
        return {name, [depth, c](const Scope& s) { return columnValue(s[depth], int(c)); }, text};
    }

    // Picks 0 and 1 are the leaves, a literal or a column, and are the only ones at depth 0, which
    // ends the recursion. Above that, 2 to 4 are arithmetic and 5 is LEN of a text.
    GenExpr numberExpr(const std::vector<Visible>& visible, unsigned depth) {
        const unsigned pick = depth == 0 ? roll(2) : roll(6);
        if (pick == 0)
            return literal();
        if (pick == 1)
            return columnOf(visible, false, InnermostCount);
        if (pick == 5) {
            GenExpr s = textExpr(visible);
            Tokens text = {"LEN", "("};
            append(&text, s.Text);
            text.push_back(")");
            Expr inner = s.Eval;
            return {text,
                    [inner](const Scope& sc) {
                        const Value v = inner(sc);
                        // The length of NULL is NULL, while that of an empty text is 0.
                        return v.Null ? NUL : n(double(v.Chars.size()));
                    },
                    false};
        }
        // The two declarators are initialized from left to right, which keeps the order of the
        // draws fixed. As arguments of one call their order would be left to the implementation.
        GenExpr a = numberExpr(visible, depth - 1), b = numberExpr(visible, depth - 1);
        // Pick 2 gives +, 3 gives - and 4 gives *. The result is always put in parentheses, so the
        // closure needs no knowledge of operator precedence.
        const char op = "+-*"[pick - 2];
        Tokens text = {"("};
        append(&text, a.Text);
        text.push_back(std::string(1, op));
        append(&text, b.Text);
        text.push_back(")");
        Expr ea = a.Eval, eb = b.Eval;
        return {text,
                [ea, eb, op](const Scope& s) {
                    const Value x = ea(s), y = eb(s);
                    if (x.Null || y.Null)
                        return NUL;
                    return n(op == '+' ? x.Number + y.Number
                             : op == '-' ? x.Number - y.Number
                                         : x.Number * y.Number);
                },
                false};
    }

    // A literal or the ID of the top block's first table, which no outer
    // join extends with NULLs.
    GenExpr neverNull(const std::vector<Visible>& visible) {
        if (chance(50))
            return literal();
        // Entry 0 remains the top block's first table inside subqueries too, as those add their
        // table at the end. The closure reads column 0, so ID has to be the first column of both
        // tables.
        const size_t depth = visible[0].Depth;
        return {{visible[0].Qualifier + ".ID"}, [depth](const Scope& s) { return columnValue(s[depth], 0); },
                false};
    }

    GenExpr literal() {
        // Gives -3 to 8. The sign is a token of its own, so the broken forms can also drop, double
        // or swap it.
        const int k = int(roll(12)) - 3;
        // A negative literal is written as a unary minus.
        Tokens text = k < 0 ? Tokens{"-", std::to_string(-k)} : Tokens{std::to_string(k)};
        return {text, [k](const Scope&) { return n(k); }, false};
    }

    GenExpr textExpr(const std::vector<Visible>& visible) {
        if (chance(20)) {
            // The closure keeps only this pointer, which stays valid because the array and its
            // strings are static.
            const char* literal = textLiterals[roll(5)];
            return {{std::string("'") + literal + "'"}, [literal](const Scope&) { return t(literal); },
                    true};
        }
        GenExpr c = columnOf(visible, true, InnermostCount);
        if (!chance(20))
            return c;
        Tokens text = {"UPPER", "("};
        append(&text, c.Text);
        text.push_back(")");
        Expr inner = c.Eval;
        return {text,
                [inner](const Scope& s) {
                    // A NULL has no characters, so the loop leaves it alone and it comes back as
                    // NULL.
                    Value v = inner(s);
                    for (char& ch : v.Chars)
                        ch = char(std::toupper(static_cast<unsigned char>(ch)));
                    return v;
                },
                true};
    }

    static constexpr const char* textLiterals[] = {"ab", "b", "", "abc", "zz"};
    // Drawn with roll(8), so the length has to agree. Over the stored texts "a%" finds ab and abc,
    // "a_c" only abc, and "%" every text including the empty one, though not a NULL.
    static constexpr const char* patterns[] = {"a%", "%b", "_b%", "%", "ab", "a_c", "%c%", "_"};

    // A condition; subqueries only when allowed (not beside ROWID, which
    // names the only table of the block).
    GenCond condition(const std::vector<Visible>& visible, unsigned depth, bool subqueries) {
        // At depth 0 the pick is 2 to 7, which leaves out AND, OR and the subqueries; that is why
        // depth - 1 cannot wrap below zero in the first case. Otherwise it is 0 to 7, or 0 to 11
        // where subqueries are allowed and fewer than two are open around this point.
        const unsigned pick = depth == 0 ? 2 + roll(6) : roll(subqueries && Nesting < 2 ? 12 : 8);
        switch (pick) {
        case 0:
        case 1: {  // AND, OR
            GenCond a = condition(visible, depth - 1, subqueries), b = condition(visible, depth - 1, subqueries);
            const bool isAnd = pick == 0;
            Tokens text = {"("};
            append(&text, a.Text);
            text.push_back(isAnd ? "AND" : "OR");
            append(&text, b.Text);
            text.push_back(")");
            Cond ca = a.Eval, cb = b.Eval;
            return {text, [ca, cb, isAnd](const Scope& s) {
                        return isAnd ? truthAnd(ca(s), cb(s)) : truthOr(ca(s), cb(s));
                    }};
        }
        case 2: {  // a comparison of numbers or texts
            // Drawn once for both sides, as compare needs operands of one kind.
            const bool text = chance(30);
            GenExpr a = text ? textExpr(visible) : numberExpr(visible, 1);
            GenExpr b = text ? textExpr(visible) : numberExpr(visible, 1);
            const std::string op = comparisons[roll(6)];
            Tokens out = a.Text;
            out.push_back(op);
            append(&out, b.Text);
            Expr ea = a.Eval, eb = b.Eval;
            return {out, [ea, eb, op](const Scope& s) { return compare(ea(s), op, eb(s)); }};
        }
        case 3: {  // [NOT] LIKE
            GenExpr a = textExpr(visible);
            const char* pattern = patterns[roll(8)];
            const bool negated = chance(30);
            Tokens out = a.Text;
            if (negated)
                out.push_back("NOT");
            append(&out, {"LIKE", std::string("'") + pattern + "'"});
            Expr ea = a.Eval;
            return {out, [ea, pattern, negated](const Scope& s) {
                        const Value v = ea(s);
                        // NULL LIKE and NULL NOT LIKE are both UNKNOWN, so this test must come
                        // before the negation is applied.
                        if (v.Null)
                            return UNKNOWN;
                        return likeMatches(v.Chars.c_str(), pattern) != negated ? TRUE_ : FALSE_;
                    }};
        }
        case 4: {  // [NOT] BETWEEN
            // The bounds are drawn independently, so the lower one may exceed the upper. No number
            // lies in such a range, and the negated form then holds for any number.
            GenExpr a = numberExpr(visible, 1), lo = numberExpr(visible, 0), hi = numberExpr(visible, 0);
            const bool negated = chance(30);
            Tokens out = a.Text;
            if (negated)
                out.push_back("NOT");
            out.push_back("BETWEEN");
            append(&out, lo.Text);
            out.push_back("AND");
            append(&out, hi.Text);
            Expr ea = a.Eval, el = lo.Eval, eh = hi.Eval;
            return {out, [ea, el, eh, negated](const Scope& s) {
                        const Value v = ea(s);
                        // Built from two comparisons so that a NULL bound behaves properly: 3
                        // BETWEEN NULL AND 1 is UNKNOWN AND FALSE_, which is FALSE_, and its
                        // negation is TRUE_. Against NULL AND 5 the result is UNKNOWN either way.
                        const Truth in = truthAnd(compare(v, ">=", el(s)), compare(v, "<=", eh(s)));
                        return negated ? truthNot(in) : in;
                    }};
        }
        case 5: {  // [NOT] IN (list)
            GenExpr a = numberExpr(visible, 1);
            const bool negated = chance(30);
            Tokens out = a.Text;
            if (negated)
                out.push_back("NOT");
            append(&out, {"IN", "("});
            std::vector<Expr> members;
            const unsigned count = 1 + roll(3);
            for (unsigned i = 0; i < count; ++i) {
                GenExpr m = numberExpr(visible, 0);
                if (i)
                    out.push_back(",");
                append(&out, m.Text);
                members.push_back(m.Eval);
            }
            out.push_back(")");
            Expr ea = a.Eval;
            return {out, [ea, members, negated](const Scope& s) {
                        // FALSE_ is the neutral start for a chain of ORs. 3 IN (5, NULL) ends
                        // UNKNOWN and so does its NOT, whereas 3 IN (3, NULL) is TRUE_.
                        Truth in = FALSE_;
                        const Value v = ea(s);
                        for (const Expr& m : members)
                            in = truthOr(in, compare(v, "=", m(s)));
                        return negated ? truthNot(in) : in;
                    }};
        }
        case 6: {  // IS [NOT] NULL
            GenExpr a = chance(70) ? columnOf(visible, false, InnermostCount) : textExpr(visible);
            const bool negated = chance(40);
            Tokens out = a.Text;
            append(&out, negated ? Tokens{"IS", "NOT", "NULL"} : Tokens{"IS", "NULL"});
            Expr ea = a.Eval;
            // The one test of a value that is never UNKNOWN. Comparing the flag with negated flips
            // it: for a NULL, IS NULL gives TRUE_ and IS NOT NULL gives FALSE_.
            return {out, [ea, negated](const Scope& s) { return ea(s).Null != negated ? TRUE_ : FALSE_; }};
        }
        case 7: {  // NOT
            // At depth 0 the NOT recurses without going deeper. It ends by chance, as only one
            // pick in six there is another NOT.
            GenCond a = condition(visible, depth == 0 ? 0 : depth - 1, subqueries);
            Tokens out = {"NOT", "("};
            append(&out, a.Text);
            out.push_back(")");
            Cond ca = a.Eval;
            return {out, [ca](const Scope& s) { return truthNot(ca(s)); }};
        }
        default:
            // Maps picks 8 to 11 to kinds 0 to 3: EXISTS, IN, ANY or ALL, and the scalar subquery.
            return subqueryCondition(visible, pick - 8);
        }
    }

    // The subquery SELECT ... FROM T2 Un [WHERE ...] over the rows of the
    // enclosing scope, which its WHERE may refer to (correlation).
    struct Sub {
        Tokens Text;
        // The subquery's column for each of its rows.
        std::function<std::vector<Value>(const Scope&)> Values;
    };
    // The text is built now and the rows are computed later, once for each scope of the enclosing
    // query. The counters are raised while the inner condition is drawn and must be restored
    // before returning, since the caller goes on drawing for its own block.
    Sub subquery(const std::vector<Visible>& visible, bool star, bool idColumn) {
        const Table* table = chance(70) ? &T2 : &T1;
        // Taken before Nesting is raised: the outer subquery is U0 and one inside it is U1. Two
        // subqueries side by side may both be U0, as neither is visible in the other.
        const std::string alias = "U" + std::to_string(Nesting);
        std::vector<Visible> inner = visible;
        // The index the subquery's row will have in the scope: 2 for an outer subquery, 3 for one
        // inside it. Subqueries side by side share an index, each working on its own copy of the
        // scope.
        const size_t depth = ScopeSize++;
        inner.push_back({alias, table, depth});
        ++Nesting;
        const size_t savedCount = InnermostCount;
        // The block has one table, so its own columns may be written without a qualifier.
        InnermostCount = 1;
        const bool hasWhere = chance(85);
        GenCond where;
        if (hasWhere)
            where = condition(inner, 1, true);
        // IN, ANY and ALL ask for the ID, which has no NULLs in either table. For EXISTS the
        // column does not affect the result, as only the number of rows matters.
        const int column = table->column(idColumn || chance(50) ? "ID" : "A");
        InnermostCount = savedCount;
        --Nesting;
        --ScopeSize;

        Sub out;
        out.Text = {"(", "SELECT"};
        if (star)
            out.Text.push_back("*");
        else
            out.Text.push_back(alias + "." + table->Columns[size_t(column)]);
        append(&out.Text, {"FROM", table->Name, alias});
        if (hasWhere) {
            out.Text.push_back("WHERE");
            append(&out.Text, where.Text);
        }
        out.Text.push_back(")");
        Cond eval = where.Eval;
        out.Values = [table, alias, depth, hasWhere, eval, column](const Scope& s) {
            Scope withInner = s;
            // Brings the scope to the index chosen while generating. A one-table statement has a
            // scope of size 1 but its subquery sits at index 2, so an empty binding fills slot 1;
            // no visible table refers to that slot, so it is not read.
            withInner.resize(depth);
            withInner.push_back({alias, table, 0});
            std::vector<Value> values;
            for (size_t r = 0; r < table->Rows.size(); ++r) {
                withInner[depth].Row = int(r);
                // Without a WHERE the closure is empty and must not be called, hence the order of
                // the two tests.
                if (!hasWhere || eval(withInner) == TRUE_)
                    values.push_back(table->Rows[r][size_t(column)]);
            }
            return values;
        };
        return out;
    }

    GenCond subqueryCondition(const std::vector<Visible>& visible, unsigned kind) {
        if (kind == 0) {  // [NOT] EXISTS
            const bool negated = chance(30);
            Sub sub = subquery(visible, chance(50), false);
            Tokens out = negated ? Tokens{"NOT", "EXISTS"} : Tokens{"EXISTS"};
            append(&out, sub.Text);
            auto values = sub.Values;
            // EXISTS gives TRUE_ or FALSE_ and never UNKNOWN, even if the rows hold NULLs.
            return {out, [values, negated](const Scope& s) {
                        return values(s).empty() == negated ? TRUE_ : FALSE_;
                    }};
        }
        // IN, ANY and ALL over a subquery are checked only without NULLs on
        // either side: the engine treats a NULL there as a value that fails
        // the comparison rather than as unknown.
        GenExpr a = neverNull(visible);
        Sub sub = subquery(visible, false, true);
        auto values = sub.Values;
        Expr ea = a.Eval;
        Tokens out = a.Text;
        if (kind == 1) {  // [NOT] IN (subquery)
            const bool negated = chance(30);
            if (negated)
                out.push_back("NOT");
            out.push_back("IN");
            append(&out, sub.Text);
            return {out, [ea, values, negated](const Scope& s) {
                        // Over a subquery without rows this start value stands: IN is FALSE_ and
                        // NOT IN is TRUE_.
                        Truth in = FALSE_;
                        const Value v = ea(s);
                        for (const Value& m : values(s))
                            in = truthOr(in, compare(v, "=", m));
                        return negated ? truthNot(in) : in;
                    }};
        }
        // Drawn and written here because both remaining kinds, ANY or ALL and the scalar subquery,
        // begin with a comparison operator.
        const std::string op = comparisons[roll(6)];
        out.push_back(op);
        if (kind == 2) {  // ANY or ALL
            const bool all = chance(50);
            out.push_back(all ? "ALL" : "ANY");
            append(&out, sub.Text);
            return {out, [ea, values, op, all](const Scope& s) {
                        // The start values settle the empty subquery: ALL over no rows is TRUE_
                        // and ANY is FALSE_. For rows 1, 2 and 6, 3 > ANY is TRUE_ and 3 > ALL is
                        // FALSE_.
                        Truth r = all ? TRUE_ : FALSE_;
                        const Value v = ea(s);
                        for (const Value& m : values(s))
                            r = all ? truthAnd(r, compare(v, op, m)) : truthOr(r, compare(v, op, m));
                        return r;
                    }};
        }
        // A scalar subquery: one row at most, by the unique ID of its table
        // (a literal or a column of the enclosing rows).
        const Table* table = chance(70) ? &T2 : &T1;
        const std::string alias = "U" + std::to_string(Nesting);
        const int column = table->column("A");
        // The count of 0 makes columnOf qualify the name. A bare A or ID here would mean the
        // column of the subquery's own table and not that of the enclosing row.
        GenExpr key = chance(50) ? literal() : columnOf(visible, false, 0);
        Tokens text = {"(", "SELECT", alias + ".A", "FROM", table->Name, alias, "WHERE", alias + ".ID", "="};
        append(&text, key.Text);
        text.push_back(")");
        append(&out, text);
        Expr ek = key.Eval;
        return {out, [ea, ek, table, column, op](const Scope& s) {
                    const Value k = ek(s);
                    // Stays NULL if no row has the key, which includes a NULL key, and the outer
                    // comparison is then UNKNOWN. Since IDs are unique, at most one row can set
                    // it; T2's row 3 sets it to NULL again because its A is NULL.
                    Value scalar = NUL;
                    for (const auto& row : table->Rows)
                        if (compare(row[0], "=", k) == TRUE_)
                            scalar = row[size_t(column)];
                    return compare(ea(s), op, scalar);
                }};
    }

    std::mt19937 Dice;
    // The number of subqueries open around the point being generated; it limits the nesting and
    // numbers the aliases.
    unsigned Nesting = 0;
    size_t ScopeSize = 2;  // the top block binds at most two tables
    size_t InnermostCount = 2;
};

std::string joined(const Tokens& tokens) {
    std::string out;
    for (const std::string& token : tokens)
        out += (out.empty() ? "" : " ") + token;
    return out;
}

// Used for the expected and for the fetched rows, so equal values give equal text. makeTable also
// writes numbers with it, so a change of format would change what is stored. Texts are quoted,
// which keeps an empty text apart from NULL.
std::string shown(const Value& v) {
    if (v.Null)
        return "NULL";
    if (v.Text)
        return "'" + v.Chars + "'";
    char text[64];
    // Six significant digits are enough: the largest generated product is 8 x 8 x 8 x 8 = 4096,
    // and whole numbers print without a decimal point.
    std::snprintf(text, sizeof text, "%g", v.Number);
    return text;
}

std::string shown(const std::vector<Value>& row) {
    std::string out;
    // A shown value is never an empty string, so an empty out reliably means the first column.
    for (const Value& v : row)
        out += (out.empty() ? "" : "|") + shown(v);
    return out;
}

// --- running statements through the entry points ------------------------------------

struct Diagnostic {
    std::string State;
    SQLINTEGER Native = 0;
    std::string Message;
};

// What a statement gave: its rows as text, or the call that failed with
// its diagnostics.
struct Outcome {
    // If a fetch fails, the rows read before it stay in Rows. Columns keeps 0 if the failure comes
    // before the column count is known.
    bool Failed = false;
    std::string Call;
    std::vector<Diagnostic> Diagnostics;
    std::vector<std::string> Rows;
    SQLSMALLINT Columns = 0;
};

// The states the native numbers of SELECT compilation map to; numbers not
// listed must map to one state each time they are seen.
const std::map<SQLINTEGER, std::string> KNOWN_STATES = {
    {3800, "42000"}, {3803, "42000"}, {3804, "42000"}, {3858, "42000"}, {3859, "42000"},
    {3900, "42000"}, {3902, "42000"}, {3905, "42000"}, {3922, "42000"}, {3975, "42000"},
    {3981, "42000"}, {3983, "42000"}, {3995, "42000"}, {3997, "42000"}, {3903, "42S22"},
    {4061, "HYC00"}, {110, "42000"}, {111, "42000"}, {118, "42000"},
};

// All statements of a test run on one statement handle, so each also runs on whatever state the
// one before it left, failures included.
class SelectWalkTest : public DbaseCursorFixture {
protected:
    void SetUp() override {
        DbaseCursorFixture::SetUp();
        // Both tables are written and closed before the connection below is opened.
        makeTable(T1);
        makeTable(T2);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Henv), SQL_SUCCESS);
        // The version must be set before a connection can be allocated. It also selects the state
        // codes: 42S02 and 42S22 are the ODBC 3 forms.
        ASSERT_EQ(SQLSetEnvAttr(Henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Henv, &Hdbc), SQL_SUCCESS);
        const std::string in = "DRIVER=dbase;Database=" + Dir.path();
        const SQLRETURN rc = SQLDriverConnect(Hdbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                              nullptr, SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(rc));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Hdbc, &Hstmt), SQL_SUCCESS);
    }
    // Also runs after a SetUp that stopped halfway, hence the test of each handle. The order is
    // fixed by ODBC: the statement goes before its connection, which must be disconnected before
    // it is freed, and the environment goes last.
    void TearDown() override {
        if (Hstmt)
            SQLFreeHandle(SQL_HANDLE_STMT, Hstmt);
        if (Hdbc) {
            SQLDisconnect(Hdbc);
            SQLFreeHandle(SQL_HANDLE_DBC, Hdbc);
        }
        if (Henv)
            SQLFreeHandle(SQL_HANDLE_ENV, Henv);
        DbaseCursorFixture::TearDown();
    }

    void makeTable(const Table& table) {
        DbaseTableDefinition definition;
        definition.LanguageDriver = 0x03;
        for (size_t c = 0; c < table.Columns.size(); ++c)
            definition.Fields.push_back({table.Columns[c], table.IsText[c] ? 'C' : 'N', 4});
        ASSERT_EQ(DbaseTableFile::create(Dir.file(std::string(table.Name) + ".dbf").c_str(), definition),
                  UTSUCCESS);
        DbaseFileCursor* cursor = open(table.Name);
        ASSERT_NE(cursor, nullptr);
        // The order of insertion is what the expected ROWID values count on. NULL fields are
        // passed as a separate list of column indexes, and numbers travel as text, for example
        // "-2".
        for (const auto& row : table.Rows) {
            DbaseValues values;
            std::vector<U16> nulls;
            for (size_t c = 0; c < row.size(); ++c) {
                if (row[c].Null)
                    nulls.push_back(U16(c));
                else
                    values.push_back({U16(c), row[c].Text ? row[c].Chars : shown(row[c])});
            }
            ASSERT_EQ(insert(cursor, values, nulls), UTSUCCESS);
        }
        close(cursor);
    }

    std::vector<Diagnostic> diagnostics() const {
        std::vector<Diagnostic> out;
        // Records are numbered from 1, and the loop ends at the first number that has none. It
        // must run right after the failing call, because the next ODBC call on the handle discards
        // the diagnostics.
        for (SQLSMALLINT record = 1;; ++record) {
            // Five characters of state and the terminator.
            SQLCHAR state[6] = {};
            SQLCHAR message[1024] = {};
            Diagnostic d;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, Hstmt, record, state, &d.Native, message,
                                             sizeof message, &length)))
                return out;
            d.State = reinterpret_cast<const char*>(state);
            d.Message = reinterpret_cast<const char*>(message);
            out.push_back(d);
        }
    }

    // Prepares, executes and fetches every row, reading each column as a
    // number or as text (isText; all as text when it is empty).
    Outcome run(const std::string& sql, const std::vector<bool>& isText = {}) {
        Outcome out;
        // Collects the diagnostics at the moment of failure and returns true, so that calls
        // chained with || stop at the first one that fails.
        auto failed = [&](SQLRETURN rc, const char* call) {
            if (SQL_SUCCEEDED(rc))
                return false;
            out.Failed = true;
            out.Call = call + std::string(" returned ") + std::to_string(rc);
            out.Diagnostics = diagnostics();
            return true;
        };
        // An earlier run that returned early may have left its cursor open, and preparing on an
        // open cursor is an error. Closing when none is open does no harm.
        SQLFreeStmt(Hstmt, SQL_CLOSE);
        if (failed(SQLPrepare(Hstmt, (SQLCHAR*)sql.data(), SQLINTEGER(sql.size())), "SQLPrepare") ||
            failed(SQLExecute(Hstmt), "SQLExecute") || failed(SQLNumResultCols(Hstmt, &out.Columns), "SQLNumResultCols"))
            return out;
        // The cap ends the loop should SQL_NO_DATA never come. A generated statement gives at most
        // 5 x 5 = 25 rows, so reaching the cap shows up as a mismatch of rows.
        for (int guard = 0; guard < 1000; ++guard) {
            const SQLRETURN rc = SQLFetch(Hstmt);
            if (rc == SQL_NO_DATA)
                break;
            if (failed(rc, "SQLFetch"))
                return out;
            std::vector<Value> row;
            for (SQLSMALLINT c = 1; c <= out.Columns; ++c) {
                // A column beyond the expected ones is read as a number, which avoids indexing
                // past isText; checkValid then reports the wrong column count.
                const bool text = isText.empty() || (size_t(c) <= isText.size() && isText[size_t(c - 1)]);
                SQLLEN indicator = 0;
                if (text) {
                    char buffer[512] = {};
                    if (failed(SQLGetData(Hstmt, SQLUSMALLINT(c), SQL_C_CHAR, buffer, sizeof buffer, &indicator),
                               "SQLGetData"))
                        return out;
                    row.push_back(indicator == SQL_NULL_DATA ? NUL : Value::text(buffer));
                } else {
                    double number = 0;
                    // The buffer length may be 0 because a double has a fixed size and ODBC
                    // ignores the length for such types.
                    if (failed(SQLGetData(Hstmt, SQLUSMALLINT(c), SQL_C_DOUBLE, &number, 0, &indicator),
                               "SQLGetData"))
                        return out;
                    row.push_back(indicator == SQL_NULL_DATA ? NUL : n(number));
                }
            }
            out.Rows.push_back(shown(row));
        }
        SQLFreeStmt(Hstmt, SQL_CLOSE);
        return out;
    }

    // A failure must leave one diagnostic. The engine's failures carry a
    // native number in the state the number maps to; a syntax error or a
    // general error without a number cannot be told from any other. The
    // ODBC layer's own argument and conversion states carry none.
    void checkFailure(const std::string& sql, const Outcome& outcome) {
        ASSERT_EQ(outcome.Diagnostics.size(), 1U) << sql << "\n" << outcome.Call << describe(outcome);
        const Diagnostic& d = outcome.Diagnostics[0];
        // Without a number there is no mapping to check, so only the two states that need one are
        // ruled out.
        if (d.Native == 0) {
            EXPECT_NE(d.State, "42000") << sql << describe(outcome);
            EXPECT_NE(d.State, "HY000") << sql << describe(outcome);
            return;
        }
        // For a number outside the table the first state seen is recorded and becomes the
        // expectation: emplace leaves an existing entry alone and returns it. The record belongs
        // to the fixture object, so it covers one test.
        const auto known = KNOWN_STATES.find(d.Native);
        const std::string& expected = known != KNOWN_STATES.end() ? known->second
                                      : Seen.emplace(d.Native, d.State).first->second;
        EXPECT_EQ(d.State, expected) << sql << describe(outcome);
    }

    static std::string describe(const Outcome& outcome) {
        std::string out;
        for (const Diagnostic& d : outcome.Diagnostics)
            out += "\n  " + d.State + " (" + std::to_string(d.Native) + ") " + d.Message;
        return out;
    }

    // Runs a statement the grammar makes and compares its rows.
    void checkValid(const Generator::Statement& statement) {
        const std::string sql = joined(statement.Text);
        const Outcome outcome = run(sql, statement.ColumnIsText);
        ASSERT_FALSE(outcome.Failed) << sql << "\n" << outcome.Call << describe(outcome);
        // Checked before the rows so that a wrong expansion of a star is reported as such.
        ASSERT_EQ(size_t(outcome.Columns), statement.ColumnIsText.size()) << sql;
        std::vector<std::string> expected;
        for (const auto& row : statement.Rows)
            expected.push_back(shown(row));
        std::vector<std::string> got = outcome.Rows;
        // Without ORDER BY the order of rows is not promised, so both sides are sorted. Duplicates
        // survive the sort, so a row returned too often or too seldom is still noticed.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << sql;
    }

    // Runs any text: it may succeed or fail, but a failure is reported
    // properly.
    void checkAny(const std::string& sql) {
        // No column types are passed, since a broken statement may have columns other than those
        // generated; all are read as text.
        const Outcome outcome = run(sql);
        if (outcome.Failed)
            checkFailure(sql, outcome);
    }

    // The null handles tell TearDown what was really allocated.
    SQLHENV Henv = SQL_NULL_HENV;
    SQLHDBC Hdbc = SQL_NULL_HDBC;
    SQLHSTMT Hstmt = SQL_NULL_HSTMT;
    std::map<SQLINTEGER, std::string> Seen;
};

// The ways a valid statement is broken, at token position i.
std::vector<Tokens> brokenForms(const Tokens& tokens, size_t i) {
    // For SELECT * FROM T1 at position 1 this gives SELECT FROM T1, SELECT * * FROM T1, SELECT
    // FROM * T1 and SELECT. Some forms are still valid, such as one that merely loses an AS, so
    // the results go to checkAny. i must be a valid index.
    std::vector<Tokens> out;
    Tokens dropped = tokens;
    dropped.erase(dropped.begin() + long(i));
    out.push_back(dropped);
    Tokens doubled = tokens;
    doubled.insert(doubled.begin() + long(i), tokens[i]);
    out.push_back(doubled);
    // The last token has no neighbour to swap with.
    if (i + 1 < tokens.size()) {
        Tokens swapped = tokens;
        std::swap(swapped[i], swapped[i + 1]);
        out.push_back(swapped);
    }
    // A cut at position 0 would leave no tokens, so it is skipped.
    if (i > 0)
        out.push_back(Tokens(tokens.begin(), tokens.begin() + long(i)));
    return out;
}

TEST_F(SelectWalkTest, GeneratedStatementsGiveTheRowsTheTablesHold) {
    const unsigned count = STATEMENTS_PER_SEED * rounds();
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        Generator generator(seed);
        for (unsigned i = 0; i < count; ++i) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(i));
            checkValid(generator.statement());
            // A failed ASSERT inside checkValid returns only from checkValid, so the loop has to
            // look for it and stop by itself.
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(SelectWalkTest, BrokenStatementsFailWithOneDiagnosticOfTheirNumber) {
    // Ten statements a seed in a plain run, fewer than above because each one is run up to four
    // times for every token it has.
    const unsigned count = (STATEMENTS_PER_SEED / 6) * rounds();
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        // The offset gives statements other than those of the first test. The trace below names
        // the seed without it.
        Generator generator(seed + 1000);
        for (unsigned i = 0; i < count; ++i) {
            const Tokens tokens = generator.statement().Text;
            for (size_t at = 0; at < tokens.size(); ++at)
                for (const Tokens& broken : brokenForms(tokens, at)) {
                    SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(i));
                    checkAny(joined(broken));
                    if (HasFatalFailure())
                        return;
                }
            // Glued tokens, an unbalanced parenthesis or quote at a random place.
            for (const char* extra : {"(", ")", "'", "\"", ",", "."}) {
                Tokens glued = tokens;
                // This draw comes from the same dice as the statements, so it also shapes the ones
                // that follow. The position is below the size, so the extra token lands before an
                // existing one and never at the end.
                glued.insert(glued.begin() + long(generator.roll(unsigned(tokens.size()))), extra);
                std::string text;
                for (const std::string& token : glued)
                    text += token;
                // Run once with spaces and once with none, where neighbouring words merge, as in
                // SELECT*FROMT1.
                checkAny(joined(glued));
                checkAny(text);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST_F(SelectWalkTest, ExtremeTextsFailOrSucceedCleanly) {
    // Used below as a column, table, qualifier, alias and string literal in turn.
    const std::string longName(5000, 'Q');
    std::string deepParens, deepNot, deepSub = "SELECT ID FROM T1";
    for (int i = 0; i < 2000; ++i) {
        // Only opening parentheses are collected; one text below adds the 2000 closing ones and
        // another leaves them out.
        deepParens = "(" + deepParens;
        deepNot += "NOT ";
    }
    for (int i = 0; i < 40; ++i)
        deepSub = "SELECT ID FROM T1 WHERE ID IN (" + deepSub + ")";
    // The list does not say which texts should fail. The test requires that each one comes back
    // and that a failure leaves a proper diagnostic.
    const std::vector<std::string> texts = {
        "SELECT " + longName + " FROM T1",
        "SELECT ID FROM " + longName,
        "SELECT " + longName + ".* FROM T1",
        "SELECT ID " + longName + " FROM T1",
        "SELECT ID FROM T1 " + longName,
        "SELECT ID FROM T1 WHERE S = '" + longName + "'",
        "SELECT ID FROM T1 WHERE S = '" + longName,
        "SELECT ID FROM T1 WHERE ID = " + std::string(400, '9'),
        "SELECT ID FROM T1 WHERE " + deepParens + "ID = 1",
        "SELECT ID FROM T1 WHERE " + deepParens + "ID = 1" + std::string(2000, ')'),
        "SELECT ID FROM T1 WHERE " + deepNot + "ID = 1",
        deepSub,
        "SELECT ID FROM T1 WHERE " + std::string(2000, '-') + "ID = 1",
        "SELECT (((((((((ID))))))))) FROM T1",
        "SELECT ID FROM T1 WHERE ID = (SELECT ID FROM T2 U)",
        "SELECT ID FROM T1 WHERE ID IN (SELECT ID, A FROM T2 U)",
        "SELECT ID FROM T1 WHERE WHERE ID = 1",
        "SELECT ID FROM T1 WHERE ID = 1 WHERE ID = 2",
        "SELECT ID FROM T1 HAVING ID = 1",
        "(SELECT ID FROM T1",
        "SELECT ID FROM T1 LEFT JOIN T2 U",
        "SELECT ID FROM T1 ON ID = 1",
        "SELECT Z.* FROM T1",
        "SELECT T1.ZZ FROM T1",
        "SELECT ID FROM NOSUCH",
        "SELECT ID FROM T1 WHERE",
        "SELECT FROM T1",
        "SELECT ID",
        "SELECT",
        "",
        "SELECT ID FROM T1 \x01\xff",
    };
    for (const std::string& text : texts) {
        // The trace is cut short because some of these texts are thousands of characters long.
        SCOPED_TRACE(text.substr(0, 120));
        // There is no check for a fatal failure here, so the remaining texts still run after one
        // has failed.
        checkAny(text);
    }
}

}  // namespace
