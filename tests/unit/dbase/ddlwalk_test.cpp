// A seeded walk over the data-definition statements through the entry
// points, in-process over dBASE tables that hold rows: CREATE TABLE with
// every type name and alias and DEFAULT literals of every kind, CREATE
// [UNIQUE] INDEX, DROP INDEX, ALTER TABLE ADD and DROP, DROP TABLE, and the
// same statements broken (tokens dropped, doubled, swapped or cut at every
// position, odd names and numbers put in place of a token).
//
// After every statement: a failure leaves exactly one diagnostic and every
// file of the directory as it was, byte for byte; a success leaves tables
// that read back with the columns and rows asked for. A second walk runs
// valid statements in random orders against a model of every table's
// columns, rows and index keys, and the directory's files. Beside the
// walks: prepared statements executed again, hand-edited .inf files, code
// pages and long .inf files. A failure names the seed and the statement.
#include "dbasecursorfixture.h"
#include "dbasendx.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Tokens = std::vector<std::string>;
using Files = std::map<std::string, std::vector<U8>>;

// Single blanks go between tokens, so an empty token in the middle leaves two: {"a", "", "b"}
// gives "a  b". No tokens at all give an empty statement, which the walk also runs.
std::string joined(const Tokens& tokens) {
    std::string text;
    for (const std::string& token : tokens)
        text += (text.empty() ? "" : " ") + token;
    return text;
}

// prefix and number (appended: "C" + std::to_string(n) trips a false
// -Wrestrict of this compiler).
std::string numbered(const char* prefix, unsigned number) {
    return std::string(prefix).append(std::to_string(number));
}

// The cast matters because std::toupper is undefined for negative values, which a plain char above
// 127 can be. Column names read back go through here so that they compare with the upper-case
// names that the generator and the model expect.
std::string upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A type as CREATE TABLE writes it, with a DEFAULT literal that suits it.
struct TypeForm {
    Tokens Type;
    // Left empty for a type that gets no DEFAULT clause; addDefinition tests for that.
    Tokens Default;
};

// Each type is split into its tokens, so brokenForms can also cut or swap inside "NUMERIC ( 10 , 2
// )". A literal such as {d '1999-12-31'} is one token and is broken only as a whole, while DATE
// '2001-02-03' is two and can come apart.
const std::vector<TypeForm> TYPES = {
    {{"CHAR", "(", "5", ")"}, {"'it''s'"}},
    {{"VARCHAR", "(", "40", ")"}, {"'x'"}},
    {{"NUMERIC", "(", "10", ",", "2", ")"}, {"12.5"}},
    {{"DECIMAL", "(", "6", ")"}, {"7"}},
    {{"INTEGER"}, {"0"}},
    {{"SMALLINT"}, {"NULL"}},
    {{"LONG"}, {"3"}},
    {{"FLOAT", "(", "8", ",", "2", ")"}, {"1.25"}},
    {{"DOUBLE"}, {"2"}},
    {{"DOUBLE", "PRECISION"}, {"NULL"}},
    {{"DATE"}, {"DATE", "'2001-02-03'"}},
    {{"DATE"}, {"{d '1999-12-31'}"}},
    {{"LOGICAL"}, {"1"}},
    {{"BOOLEAN"}, {"0"}},
    {{"MEMO"}, {}},
    {{"TEXT"}, {}},
    {{"LONG", "VARCHAR"}, {}},
};

// Put in place of a token of a valid statement.
std::vector<std::string> oddTokens() {
    // Several numbers sit just past a width: 65536 is 2^16 and would become 0 in 16 bits,
    // 4294967297 is 2^32 + 1 and would become 1 in 32 bits, twenty nines do not fit 64 bits, and
    // 1e400 is beyond a double. The names include overlong ones, paths out of the directory,
    // unclosed quotes and bytes that are not UTF-8. The empty string leaves only a wider gap
    // between its neighbours.
    return {std::string(1000, 'N'), "\"" + std::string(1000, 'q') + "\"", "\"a/b\"", "a/b",
            "\"../x\"", "sub/../x", "\"has space\"", "\"q'uote\"", "'text'", "\"", "'", "`",
            "99999999999999999999", "4294967297", "65536", "-1", "0", "254", "255", "1e400",
            "(", ")", ",", "NOT", "NULL", "DEFAULT", "UNIQUE", "AT_00001", "T1", "t1.dbf",
            "\xff\xfe", ""};
}

struct Diagnostic {
    std::string State;
    SQLINTEGER Native = 0;
    std::string Message;
};

struct Outcome {
    bool Failed = false;
    // Filled by run() only for a failed statement; after a success it stays empty.
    std::vector<Diagnostic> Diagnostics;
};

// A table's SELECT * as names and rows of text ("NULL" for NULL).
struct Contents {
    // Set as the very last step of read(). While it is false, Columns and Rows may be empty or
    // only partly filled, so test it before relying on them.
    bool Opened = false;
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
};

// Reaches the same directory in two ways: through the cursors of the base fixture, which fill
// tables and look at them directly, and through one ODBC connection, which runs the statements
// under test. run(), read() and diagnostics() all work on the single handle Hstmt, so a test with
// a statement of its own swaps it in there to use them.
class DdlWalkTest : public DbaseCursorFixture {
protected:
    void SetUp() override {
        DbaseCursorFixture::SetUp();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Henv), SQL_SUCCESS);
        // ODBC wants the version set on the environment before a connection handle is allocated
        // from it, so this has to come before connectOdbc().
        ASSERT_EQ(SQLSetEnvAttr(Henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        connectOdbc();
    }
    void TearDown() override {
        // Handles go in the reverse order of their making: statement, connection, environment.
        // gtest calls TearDown even after a fatal failure in SetUp, hence the tests for null
        // handles here and in disconnectOdbc().
        disconnectOdbc();
        if (Henv)
            SQLFreeHandle(SQL_HANDLE_ENV, Henv);
        DbaseCursorFixture::TearDown();
    }

    void connectOdbc() {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Henv, &Hdbc), SQL_SUCCESS);
        const std::string in = "DRIVER=dbase;Database=" + Dir.path();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(Hdbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr,
                                                   0, nullptr, SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Hdbc, &Hstmt), SQL_SUCCESS);
    }
    // A connection has to be disconnected before its handle can be freed. Both handles are set to
    // null at the end, so a second call does nothing and a connectOdbc() that stops halfway leaves
    // no stale handle for TearDown to free again.
    void disconnectOdbc() {
        if (Hstmt)
            SQLFreeHandle(SQL_HANDLE_STMT, Hstmt);
        if (Hdbc) {
            SQLDisconnect(Hdbc);
            SQLFreeHandle(SQL_HANDLE_DBC, Hdbc);
        }
        Hstmt = SQL_NULL_HSTMT;
        Hdbc = SQL_NULL_HDBC;
    }

    // A table of C fields filled through the cursors.
    void makeTable(const std::string& name, const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows) {
        // Every column is a character field of width 6, so the values given must fit in six
        // characters. A value belongs to the column at the same position in its row.
        DbaseTableDefinition definition;
        for (const std::string& column : columns)
            definition.Fields.push_back({column, 'C', 6});
        ASSERT_EQ(DbaseTableFile::create(Dir.file(name + ".dbf").c_str(), definition), UTSUCCESS);
        DbaseFileCursor* cursor = open(name.c_str());
        ASSERT_NE(cursor, nullptr);
        for (const auto& row : rows) {
            DbaseValues values;
            for (size_t c = 0; c < row.size(); ++c)
                values.push_back({U16(c), row[c]});
            ASSERT_EQ(insert(cursor, values), UTSUCCESS);
        }
        // Closed before any statement runs, so that the statements under test do not meet a cursor
        // left over from filling the table.
        close(cursor);
    }

    // Every file under the directory, by its path there.
    Files snapshot() const {
        // The map is ordered by path, so two snapshots compare equal exactly when the same files
        // hold the same bytes. checkModel also relies on that order when it compares names. Empty
        // directories do not show up.
        Files files;
        for (const auto& entry : fs::recursive_directory_iterator(Dir.path()))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), Dir.path()).string()] =
                    dbaseReadWholeFile(entry.path().string());
        return files;
    }
    // Puts the directory back as it was; the connection is made again, so
    // that nothing it remembers of the files outlives them.
    void restore(const Files& files) {
        // This ends the connection and all its statements, so a test must free any statement
        // handle it allocated itself before calling restore().
        disconnectOdbc();
        // Everything goes first, including files that are not in the map; restore({}) therefore
        // gives an empty directory, which lets the next round of a loop create the same tables
        // again.
        for (const auto& entry : fs::directory_iterator(Dir.path()))
            fs::remove_all(entry.path());
        for (const auto& [name, bytes] : files)
            ASSERT_TRUE(dbaseWriteWholeFile(Dir.file(name), bytes)) << name;
        connectOdbc();
    }

    std::vector<Diagnostic> diagnostics() const {
        std::vector<Diagnostic> out;
        // Records are numbered from 1, and the loop ends when SQLGetDiagRec reports no more. They
        // are read from Hstmt, and the next call on that handle would replace them, so this must
        // directly follow the call that failed.
        for (SQLSMALLINT record = 1;; ++record) {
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

    Outcome run(const std::string& sql) {
        Outcome out;
        // read() can return early with its cursor still open. SQLFreeStmt with SQL_CLOSE clears
        // that up and, unlike SQLCloseCursor, is no error when no cursor is open.
        SQLFreeStmt(Hstmt, SQL_CLOSE);
        // Prepare and execute are separate calls, so a statement may be refused at either; a
        // failed prepare skips the execute, and its own diagnostics are the ones collected. The
        // length is passed explicitly, so an empty statement goes in as length 0.
        SQLRETURN rc = SQLPrepare(Hstmt, (SQLCHAR*)sql.data(), SQLINTEGER(sql.size()));
        if (SQL_SUCCEEDED(rc))
            rc = SQLExecute(Hstmt);
        out.Failed = !SQL_SUCCEEDED(rc);
        // Collected before the SQLFreeStmt below, because that call on the same handle would
        // discard them.
        if (out.Failed)
            out.Diagnostics = diagnostics();
        SQLFreeStmt(Hstmt, SQL_CLOSE);
        return out;
    }

    Contents read(const std::string& table) {
        Contents out;
        SQLFreeStmt(Hstmt, SQL_CLOSE);
        const std::string sql = "SELECT * FROM " + table;
        SQLSMALLINT columns = 0;
        if (!SQL_SUCCEEDED(SQLExecDirect(Hstmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) ||
            !SQL_SUCCEEDED(SQLNumResultCols(Hstmt, &columns)))
            return out;
        // ODBC numbers result columns from 1. Names are put in upper case because the statements
        // write them in either case, while the expected lists are in upper case.
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            SQLCHAR name[256] = {};
            SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(Hstmt, c, name, sizeof name, &length, &type, &size, &scale, &nullable);
            out.Columns.push_back(upper(reinterpret_cast<const char*>(name)));
        }
        while (SQLFetch(Hstmt) == SQL_SUCCESS) {
            std::vector<std::string> row;
            for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
                char buffer[512] = {};
                SQLLEN indicator = 0;
                if (!SQL_SUCCEEDED(SQLGetData(Hstmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator)))
                    return out;
                // The indicator tells NULL from an empty string, so an empty cell reads as "" and
                // a NULL one as "NULL". The buffer holds at most 511 characters of a value, far
                // more than the tables here store in a field.
                row.push_back(indicator == SQL_NULL_DATA ? "NULL" : buffer);
            }
            out.Rows.push_back(row);
        }
        SQLFreeStmt(Hstmt, SQL_CLOSE);
        out.Opened = true;
        return out;
    }

    static std::string describe(const Outcome& outcome) {
        std::string out;
        for (const Diagnostic& d : outcome.Diagnostics)
            out += "\n  " + d.State + " (" + std::to_string(d.Native) + ") " + d.Message;
        return out;
    }

    // A failure has one diagnostic and leaves the files as they were.
    void checkFailure(const std::string& sql, const Outcome& outcome, const Files& before) {
        // Both halves of the rule are non-fatal checks, so a statement that breaks both reports
        // both. The text is cut to 300 characters because some statements run to tens of
        // thousands.
        EXPECT_EQ(outcome.Diagnostics.size(), 1U) << sql.substr(0, 300) << describe(outcome);
        const Files after = snapshot();
        if (after == before)
            return;
        // Names the files that differ: a plain name is new or has other bytes, a name after "-"
        // has disappeared. For example " t1.dbf -t1.inf" means that t1.dbf changed and t1.inf is
        // gone.
        std::string changed;
        for (const auto& [name, bytes] : after)
            if (!before.count(name) || before.at(name) != bytes)
                changed += " " + name;
        for (const auto& [name, bytes] : before)
            if (!after.count(name))
                changed += " -" + name;
        ADD_FAILURE() << sql.substr(0, 300) << "\nchanged files:" << changed << describe(outcome);
    }

    SQLHENV Henv = SQL_NULL_HENV;
    SQLHDBC Hdbc = SQL_NULL_HDBC;
    SQLHSTMT Hstmt = SQL_NULL_HSTMT;
};

// The ways a valid statement is broken at token position i.
std::vector<Tokens> brokenForms(const Tokens& tokens, size_t i, const std::string& odd) {
    // Gives five forms, or four for the last token, which has no neighbour to swap with. For DROP
    // TABLE t2 at position 1 they are "DROP t2", "DROP TABLE TABLE t2", "DROP t2 TABLE", "DROP"
    // and "DROP", the odd token, "t2". A result can still be valid: dropping COLUMN from ALTER
    // TABLE t1 DROP COLUMN age leaves the other spelling that the generator uses, so callers must
    // accept success too.
    std::vector<Tokens> out;
    Tokens dropped = tokens;
    dropped.erase(dropped.begin() + long(i));
    out.push_back(dropped);
    Tokens doubled = tokens;
    doubled.insert(doubled.begin() + long(i), tokens[i]);
    out.push_back(doubled);
    if (i + 1 < tokens.size()) {
        Tokens swapped = tokens;
        std::swap(swapped[i], swapped[i + 1]);
        out.push_back(swapped);
    }
    // Keeps the tokens before position i, so position 0 gives the empty statement.
    out.push_back(Tokens(tokens.begin(), tokens.begin() + long(i)));
    Tokens replaced = tokens;
    replaced[i] = odd;
    out.push_back(replaced);
    return out;
}

// --- the walk over single statements --------------------------------------------------

class Generator {
public:
    // The whole sequence of statements follows from the seed and from the order of the draws, so
    // adding or moving a draw changes every statement after it. The results of
    // std::uniform_int_distribution also differ between standard libraries, so a seed repeats a
    // walk only with the same one.
    explicit Generator(unsigned seed) : Dice(seed) {}

    // Gives 0 to n - 1, both included. n must be at least 1, since n - 1 would wrap around for 0.
    unsigned roll(size_t n) { return std::uniform_int_distribution<unsigned>(0, unsigned(n - 1))(Dice); }
    bool chance(unsigned percent) { return roll(100) < percent; }

    // A statement over T1 (ID, NAME, AGE; NAME indexed by IXNAME) and
    // T2, and the columns T1 or the new table NEWT must have after it.
    struct Statement {
        Tokens Text;
        // Empty when there is no table to read back, as after DROP TABLE; checkValid then leaves
        // out the check of columns and rows.
        std::string Table;
        std::vector<std::string> Columns;
    };

    Statement statement() {
        switch (roll(5)) {
        case 0:
            return createTable();
        case 1:
            return createIndex();
        case 2:
            return alterAdd();
        case 3:
            // AGE carries no index in the starting tables, so it can be dropped; NAME is the key
            // of IXNAME. Both spellings, with and without COLUMN, must give the same table.
            return {chance(50) ? Tokens{"ALTER", "TABLE", "t1", "DROP", "COLUMN", "age"}
                               : Tokens{"ALTER", "TABLE", "t1", "DROP", "age"},
                    "T1", {"ID", "NAME"}};
        default:
            return {{"DROP", "TABLE", "t2"}, "", {}};
        }
    }

    std::string oddToken() {
        // Built once and kept, as the list is drawn from at every token position of every broken
        // statement.
        static const std::vector<std::string> odd = oddTokens();
        return odd[roll(odd.size())];
    }

private:
    void addDefinition(Tokens* text, const std::string& name) {
        const TypeForm& type = TYPES[roll(TYPES.size())];
        text->push_back(name);
        text->insert(text->end(), type.Type.begin(), type.Type.end());
        // A type without a literal makes no draw here, since the empty test comes first. With a
        // literal, four in ten definitions get the clause.
        if (!type.Default.empty() && chance(40)) {
            text->push_back("DEFAULT");
            text->insert(text->end(), type.Default.begin(), type.Default.end());
        }
    }

    Statement createTable() {
        Statement out{{"CREATE", "TABLE", "newt", "("}, "NEWT", {}};
        // One table in twenty gets 300 columns, the others 1 to 4. The wide ones have at least 904
        // tokens (4 to open, 300 names, 300 types, 299 commas, 1 to close), so the walk over
        // broken statements passes over them.
        const unsigned count = chance(5) ? 300 : 1 + roll(4);
        for (unsigned k = 0; k < count; ++k) {
            if (k > 0)
                out.Text.push_back(",");
            const std::string name = numbered("C", k);
            addDefinition(&out.Text, name);
            // Pushed as one token, so the broken forms drop, double or move the pair together and
            // do not split it.
            if (chance(15))
                out.Text.push_back("NOT NULL");
            out.Columns.push_back(name);
        }
        out.Text.push_back(")");
        return out;
    }

    Statement createIndex() {
        Tokens text = {"CREATE"};
        if (chance(30))
            text.push_back("UNIQUE");
        // The key list is one token, even "id , name". UNIQUE may go with any of the keys because
        // the three rows of T1 differ in each column, the empty AGE included, so no key occurs
        // twice.
        const std::vector<std::string> keys = {"id", "name", "age", "id , name", "UPPER(name)"};
        for (const std::string& token : Tokens{"INDEX", "ixnew", "ON", "t1", "(", keys[roll(keys.size())], ")"})
            text.push_back(token);
        return {text, "T1", {"ID", "NAME", "AGE"}};
    }

    Statement alterAdd() {
        Statement out{{"ALTER", "TABLE", "t1", "ADD"}, "T1", {"ID", "NAME", "AGE"}};
        // Only the form in parentheses takes several columns; without them there is exactly one. A
        // list of two could read ALTER TABLE t1 ADD ( X0 DATE , X1 INTEGER ), after which T1 must
        // have ID, NAME, AGE, X0, X1 in that order. The X names cannot meet those already in T1.
        const bool list = chance(50);
        if (list)
            out.Text.push_back("(");
        const unsigned count = list ? 1 + roll(3) : 1;
        for (unsigned k = 0; k < count; ++k) {
            if (k > 0)
                out.Text.push_back(",");
            const std::string name = numbered("X", k);
            addDefinition(&out.Text, name);
            out.Columns.push_back(name);
        }
        if (list)
            out.Text.push_back(")");
        return out;
    }

    std::mt19937 Dice;
};

class DdlStatementWalkTest : public DdlWalkTest {
protected:
    void SetUp() override {
        DdlWalkTest::SetUp();
        // The third row has an empty AGE, and all values in a column differ. The count of three
        // rows is built into checkAny and checkValid, so change them together.
        makeTable("t1", {"ID", "NAME", "AGE"}, {{"1", "ann", "30"}, {"2", "bob", "40"}, {"3", "cy", ""}});
        makeTable("t2", {"ID"}, {{"7"}});
        ASSERT_FALSE(run("CREATE INDEX ixname ON t1 (name)").Failed);
        // Taken once the tables and the index are complete. It is both what a failed statement
        // must leave and what the directory is put back to after a successful one.
        Base = snapshot();
    }

    // Runs the text; whatever it did, the directory is put back after.
    void checkAny(const std::string& sql) {
        const Outcome outcome = run(sql);
        if (outcome.Failed) {
            checkFailure(sql, outcome, Base);
            return;
        }
        // What succeeded left every table readable, T1 with its rows.
        const Contents t1 = read("t1");
        // A broken statement may still have been a valid one that dropped T1, so a table that does
        // not open is accepted. If it opens, it must have its three rows, because no statement of
        // the walk adds or deletes rows.
        if (t1.Opened) {
            EXPECT_EQ(t1.Rows.size(), 3U) << sql.substr(0, 300);
        }
        // Putting files back means connecting again, so it is done only when the statement did
        // change something.
        if (snapshot() != Base)
            restore(Base);
    }

    void checkValid(const Generator::Statement& statement) {
        const std::string sql = joined(statement.Text);
        const Outcome outcome = run(sql);
        ASSERT_FALSE(outcome.Failed) << sql.substr(0, 300) << describe(outcome);
        if (!statement.Table.empty()) {
            const Contents contents = read(statement.Table);
            ASSERT_TRUE(contents.Opened) << sql.substr(0, 300);
            EXPECT_EQ(contents.Columns, statement.Columns) << sql.substr(0, 300);
            // T1 keeps its three rows through any ALTER or CREATE INDEX, while a table just
            // created has none.
            EXPECT_EQ(contents.Rows.size(), statement.Table == "T1" ? 3U : 0U) << sql.substr(0, 300);
        }
        restore(Base);
    }

    Files Base;
};

TEST_F(DdlStatementWalkTest, GeneratedStatementsSucceedWithTheColumnsAsked) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        Generator generator(seed);
        for (unsigned i = 0; i < 12; ++i) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(i));
            Generator::Statement statement = generator.statement();
            // Dropping the indexed column is refused; the others succeed.
            checkValid(statement);
            // An ASSERT inside checkValid leaves only that function, and does so before its
            // restore(). Without this test the walk would go on over a changed directory and
            // report failures that follow from the first.
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(DdlStatementWalkTest, BrokenStatementsFailWithOneDiagnosticAndLeaveTheFiles) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // Offset by 100 so that these statements differ from those of the test above. The trace
        // shows the seed before the offset: "seed 2" here is Generator(102).
        Generator generator(seed + 100);
        for (unsigned i = 0; i < 6; ++i) {
            const Tokens tokens = generator.statement().Text;
            // Every position costs up to five runs, so a statement of 40 tokens already means 199
            // of them. Longer ones are left out to bound the time.
            if (tokens.size() > 40)
                continue;
            for (size_t at = 0; at < tokens.size(); ++at)
                for (const Tokens& broken : brokenForms(tokens, at, generator.oddToken())) {
                    SCOPED_TRACE("seed " + std::to_string(seed) + " statement " + std::to_string(i));
                    checkAny(joined(broken));
                    if (HasFatalFailure())
                        return;
                }
        }
    }
}

// A hand-edited .inf file may name any file of the directory as an index:
// no statement on the table moves or removes a file that is not an .ndx.
TEST_F(DdlWalkTest, AnInfEntryNamingAnotherTablesFileLeavesThatFileAlone) {
    const std::vector<std::string> statements = {"DROP INDEX t.u", "ALTER TABLE t ADD z CHAR(2)",
                                                 "ALTER TABLE t DROP b", "DROP TABLE t"};
    for (const std::string& sql : statements) {
        SCOPED_TRACE(sql);
        makeTable("t", {"A", "B"}, {{"1", "x"}});
        makeTable("u", {"ID"}, {{"7"}});
        ASSERT_FALSE(run("CREATE INDEX ix ON t (a)").Failed);
        // Takes the place of the .inf file that belongs to the real index: the first entry is that
        // index, the second the data file of table u. DROP INDEX t.u then asks for the entry by
        // the name u.dbf has without its extension.
        const std::string inf = "[dBASE III]\r\nNDX1=ix.ndx\r\nNDX2=u.dbf\r\n";
        ASSERT_TRUE(dbaseWriteWholeFile(Dir.file("t.inf"), std::vector<U8>(inf.begin(), inf.end())));
        const std::vector<U8> other = dbaseReadWholeFile(Dir.file("u.dbf"));
        // The outcome is ignored on purpose, since a statement may succeed or be refused here.
        // What counts is that u.dbf has the same bytes and still reads as a table.
        run(sql);
        EXPECT_EQ(dbaseReadWholeFile(Dir.file("u.dbf")), other);
        EXPECT_EQ(read("u").Rows, (std::vector<std::vector<std::string>>{{"7"}}));
        restore({});
    }
}

// A prepared statement executed again finds the tables as the first
// execution, or a statement run in between, left them: it either succeeds
// again on them or fails cleanly.
TEST_F(DdlWalkTest, PreparedStatementsExecutedAgainSucceedOrFailCleanly) {
    struct Case {
        const char* Prepared;
        // An empty string means that nothing runs between the two executions.
        const char* Between;
        bool SecondSucceeds;
    };
    // The second result depends on what is there at that moment. ALTER TABLE t ADD z fails at once
    // when repeated, as z exists by then, but succeeds after z has been dropped in between; a
    // repeated CREATE INDEX likewise needs its index dropped first.
    const std::vector<Case> cases = {
        {"CREATE TABLE n (a CHAR(2))", "", false},
        {"CREATE TABLE n (a CHAR(2))", "DROP TABLE n", true},
        {"DROP TABLE t", "", false},
        {"CREATE INDEX ix2 ON t (b)", "", false},
        {"CREATE INDEX ix2 ON t (b)", "DROP INDEX t.ix2", true},
        {"CREATE INDEX ix2 ON t (b)", "DROP TABLE t", false},
        {"DROP INDEX t.ix", "", false},
        {"ALTER TABLE t ADD z CHAR(2)", "", false},
        {"ALTER TABLE t ADD z CHAR(2)", "ALTER TABLE t DROP z", true},
        {"ALTER TABLE t ADD z CHAR(2)", "DROP TABLE t", false},
        {"ALTER TABLE t DROP b", "", false},
        {"ALTER TABLE t DROP b", "ALTER TABLE t ADD b CHAR(3)", true},
        {"DROP TABLE t", "CREATE TABLE t (q CHAR(1))", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Prepared) + " / " + c.Between);
        makeTable("t", {"A", "B"}, {{"1", "x"}, {"2", "y"}});
        ASSERT_FALSE(run("CREATE INDEX ix ON t (a)").Failed);
        SQLHSTMT prepared = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Hdbc, &prepared), SQL_SUCCESS);
        ASSERT_EQ(SQLPrepare(prepared, (SQLCHAR*)c.Prepared, SQL_NTS), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(prepared)));
        if (*c.Between) {
            EXPECT_FALSE(run(c.Between).Failed);
        }
        // Taken after the statement in between, because a failed second execution must leave the
        // files as that statement left them, not as they were at the start.
        const Files before = snapshot();
        const SQLRETURN rc = SQLExecute(prepared);
        // diagnostics() reads from Hstmt, so the prepared statement takes its place for that one
        // call. The second swap gives run() and read() their usual handle back.
        std::swap(prepared, Hstmt);
        Outcome outcome{!SQL_SUCCEEDED(rc), SQL_SUCCEEDED(rc) ? std::vector<Diagnostic>() : diagnostics()};
        std::swap(prepared, Hstmt);
        SQLFreeHandle(SQL_HANDLE_STMT, prepared);
        EXPECT_EQ(!outcome.Failed, c.SecondSucceeds) << describe(outcome);
        if (outcome.Failed) {
            checkFailure(c.Prepared, outcome, before);
        } else if (read("t").Opened && read("t").Columns.size() == 2) {
            EXPECT_EQ(read("t").Rows.size(), 2U);
        }
        restore({});
    }
}

// A statement of the connection that opens the table after the prepare
// stops every DDL statement on it at execute, as it does at prepare: the
// open cursor would not know of an index made or dropped under it.
TEST_F(DdlWalkTest, PreparedStatementsRefuseATableOpenedSinceThePrepare) {
    for (const char* sql : {"CREATE INDEX ix2 ON t (b)", "DROP INDEX t.ix", "ALTER TABLE t ADD z CHAR(2)",
                            "ALTER TABLE t DROP b", "DROP TABLE t"}) {
        SCOPED_TRACE(sql);
        makeTable("t", {"A", "B"}, {{"1", "x"}, {"2", "y"}});
        ASSERT_FALSE(run("CREATE INDEX ix ON t (a)").Failed);
        SQLHSTMT prepared = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Hdbc, &prepared), SQL_SUCCESS);
        ASSERT_EQ(SQLPrepare(prepared, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS);
        // Opens the table after the prepare, so only a check made at execute can notice it. One of
        // the two rows is fetched, which leaves the cursor in the middle of the table.
        ASSERT_EQ(SQLExecDirect(Hstmt, (SQLCHAR*)"SELECT * FROM t", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(Hstmt), SQL_SUCCESS);
        const Files before = snapshot();
        std::swap(prepared, Hstmt);
        const SQLRETURN rc = SQLExecute(Hstmt);
        const Outcome outcome{!SQL_SUCCEEDED(rc), diagnostics()};
        std::swap(prepared, Hstmt);
        EXPECT_TRUE(outcome.Failed);
        checkFailure(sql, outcome, before);
        // The refused statement must not have disturbed the open cursor: the second row still
        // comes. This needs the table to have at least two rows.
        EXPECT_EQ(SQLFetch(Hstmt), SQL_SUCCESS);
        SQLFreeHandle(SQL_HANDLE_STMT, prepared);
        restore({});
    }
}

// The rebuilt table keeps the old one's code page, whether its header's
// language-driver byte or a .cpg file names it: text of that page alone
// is copied, and other tools read it as before.
TEST_F(DdlWalkTest, AlterTableKeepsTheTablesCodePage) {
    struct Case {
        U8 LanguageDriver;
        std::string CodePageFile;
    };
    for (const Case& c : {Case{0x65, ""}, Case{0, "866"}}) {
        SCOPED_TRACE(c.CodePageFile);
        DbaseTableDefinition definition;
        definition.LanguageDriver = c.LanguageDriver;
        definition.Fields.push_back({"A", 'C', 6});
        ASSERT_EQ(DbaseTableFile::create(Dir.file("t.dbf").c_str(), definition), UTSUCCESS);
        // Written before the table is first opened, so that the row inserted below already goes
        // through the code page it names.
        if (!c.CodePageFile.empty()) {
            ASSERT_TRUE(dbaseWriteWholeFile(Dir.file("t.cpg"),
                                            std::vector<U8>(c.CodePageFile.begin(), c.CodePageFile.end())));
        }
        DbaseFileCursor* cursor = open("t", connect());
        ASSERT_NE(cursor, nullptr);
        // The bytes d0 96 are the UTF-8 form of one Cyrillic letter, U+0416, and the x after them
        // is plain ASCII. Text that is ASCII alone would look the same in both code pages and
        // prove nothing.
        ASSERT_EQ(insert(cursor, {{0, "\xd0\x96x"}}), UTSUCCESS);
        close(cursor);
        // The bytes as they lie in the file, kept to compare after the rebuilds. Reading through
        // the driver alone would not show a change of code page that was converted back on the way
        // out.
        const std::vector<U8> stored = storedBytes("t.dbf", *tableOf(open("t", connect())), 0, 1);
        // Adding z and dropping it again rebuilds the table twice and ends with the single column
        // A, so rows and stored bytes can be compared directly with those from before.
        for (const char* sql : {"ALTER TABLE t ADD z CHAR(2)", "ALTER TABLE t DROP z"}) {
            const Outcome outcome = run(sql);
            EXPECT_FALSE(outcome.Failed) << sql << describe(outcome);
        }
        EXPECT_EQ(read("t").Rows, (std::vector<std::vector<std::string>>{{"\xd0\x96x"}}));
        const Files files = snapshot();
        EXPECT_EQ(files.at("t.dbf").at(29), c.LanguageDriver);
        EXPECT_EQ(storedBytes("t.dbf", *tableOf(open("t", connect())), 0, 1), stored);
        // The .cpg file must survive where there was one, and none may appear where the header
        // byte alone names the page.
        EXPECT_EQ(files.count("t.cpg"), c.CodePageFile.empty() ? 0U : 1U);
        restore({});
    }
}

// Long defaults make a .inf file of many kilobytes: an index made or
// dropped afterwards writes it back whole, and the table keeps every
// default. A file too long to read whole is refused, not cut short.
TEST_F(DdlWalkTest, ALongInfFileIsKeptWholeOrRefused) {
    // 120 columns with a default of 1000 characters each make 120,000 characters of literals.
    std::string sql = "CREATE TABLE w (";
    for (unsigned k = 0; k < 120; ++k)
        sql += std::string(k ? ", " : "") + numbered("c", k) + " CHAR(1) DEFAULT '" + std::string(1000, 'v') + "'";
    ASSERT_FALSE(run(sql + ")").Failed);
    for (const char* statement : {"CREATE INDEX iw ON w (c0)", "DROP INDEX w.iw"}) {
        const Outcome outcome = run(statement);
        EXPECT_FALSE(outcome.Failed) << statement << describe(outcome);
    }
    DbaseFileCursor* cursor = open("w", connect());
    ASSERT_NE(cursor, nullptr);
    EXPECT_FALSE(cursor->isReadOnly());
    // Fields count from 0, so 119 is the last of the 120 and its default would be the first one
    // lost if the file were cut short when written back.
    EXPECT_NE(cursor->getFieldDefaultValue(119), nullptr);

    // One byte more than 1 MiB, 1,048,577 in all. The section line is copied over the start, so
    // the file still begins like a real .inf file and differs by its length.
    std::vector<U8> huge(std::size_t(1 << 20) + 1, 'x');
    const std::string head = "[dBASE III]\r\n";
    std::copy(head.begin(), head.end(), huge.begin());
    ASSERT_TRUE(dbaseWriteWholeFile(Dir.file("w.inf"), huge));
    const Files before = snapshot();
    checkFailure("CREATE INDEX iw ON w (c0)", run("CREATE INDEX iw ON w (c0)"), before);
}

// Statements no grammar walk reaches: each may fail or succeed, cleanly.
TEST_F(DdlStatementWalkTest, ExtremeStatementsFailOrSucceedCleanly) {
    const std::string longName(1000, 'L');
    std::string manyColumns = "CREATE TABLE wide (";
    // 300 columns of 200 characters ask for 60,000 bytes of data in each record.
    for (int k = 0; k < 300; ++k)
        manyColumns += (k ? ", c" : "c") + std::to_string(k) + " CHAR(200)";
    manyColumns += ")";
    // Besides overlong names and numbers, the list has statements that clash with the starting
    // tables: a table, a column or an index that exists already, the indexed column dropped, the
    // only column of T2 dropped, an index named like its table, and IXNAME looked up under the
    // wrong table. checkAny takes either outcome, so a new text needs no expected result.
    const std::vector<std::string> texts = {
        manyColumns,
        "CREATE TABLE " + longName + " (a CHAR(1))",
        "CREATE TABLE \"" + longName + "\" (a CHAR(1))",
        "CREATE TABLE t9 (" + longName + " CHAR(1))",
        "CREATE INDEX " + longName + " ON t1 (name)",
        "CREATE INDEX ix9 ON " + longName + " (name)",
        "CREATE INDEX ix9 ON t1 (" + longName + ")",
        "DROP INDEX t1." + longName,
        "DROP INDEX " + longName + ".ixname",
        "DROP TABLE " + longName,
        "ALTER TABLE " + longName + " ADD x CHAR(1)",
        "ALTER TABLE t1 ADD " + longName + " CHAR(1)",
        "ALTER TABLE t1 DROP " + longName,
        "ALTER TABLE t1 ADD x CHAR(1) DEFAULT '" + std::string(70000, 'd') + "'",
        "ALTER TABLE t1 ADD x CHAR(99999999999999999999)",
        "ALTER TABLE t1 ADD x NUMERIC(10, 4294967297)",
        "ALTER TABLE t1 ADD (x CHAR(1), x CHAR(2))",
        "ALTER TABLE t1 ADD (name CHAR(1))",
        "ALTER TABLE t1 DROP name",
        "ALTER TABLE t2 DROP id",
        "ALTER TABLE t1 DROP id CASCADE",
        "CREATE TABLE \"../x\" (a CHAR(1))",
        "CREATE TABLE nodir/x (a CHAR(1))",
        "CREATE TABLE t1 (a CHAR(1))",
        "CREATE UNIQUE INDEX ixu ON t1 (age)",
        "CREATE INDEX ixname ON t1 (id)",
        "CREATE INDEX ixd ON t1 (name DESC)",
        "CREATE INDEX t1 ON t1 (id)",
        "DROP INDEX t1.nosuch",
        "DROP INDEX t2.ixname",
        "DROP TABLE nosuch",
        "DROP TABLE t1 t2",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 120));
        checkAny(text);
    }
}

// --- the walk over sequences of statements ----------------------------------------

// What the tables hold after each statement: their columns (all C(6) or
// C(4)), rows and indexes (index name: its one column).
struct ModelTable {
    std::vector<std::string> Columns;
    // Each row has one value per column, in the order of Columns, so adding or dropping a column
    // has to change every row as well.
    std::vector<std::vector<std::string>> Rows;
    std::map<std::string, std::string> Indexes;
};
using Model = std::map<std::string, ModelTable>;

class DdlSequenceWalkTest : public DdlWalkTest {
protected:
    unsigned roll(size_t n) { return std::uniform_int_distribution<unsigned>(0, unsigned(n - 1))(Dice); }

    template <typename Map>
    std::string anyKey(const Map& map) {
        // The map must not be empty, as roll() needs at least 1. Its keys are sorted, so the same
        // seed picks the same key.
        auto at = map.begin();
        std::advance(at, roll(map.size()));
        return at->first;
    }

    std::string word() {
        // Chosen for the key order: an empty word, words that begin others (a, ab, abc), and "Ab",
        // which sorts before "a" by byte value. With only eight words, duplicate keys come up
        // often. All fit the six characters of the columns.
        static const std::vector<std::string> words = {"", "a", "ab", "b", "ba", "zz", "Ab", "abc"};
        return words[roll(words.size())];
    }

    // One statement that the model says must succeed, applied to it; the
    // statement's text.
    std::string step() {
        // Draws again until a case applies. It always ends: without tables, case 0 can create one,
        // and with four of them the other cases have something to work on. The model is changed
        // here, before the statement runs, so a statement that then fails leaves the two apart and
        // the test has to stop.
        for (;;) {
            switch (roll(6)) {
            case 0:
                if (Tables.size() < 4)
                    return createTable();
                break;
            case 1:
                if (!Tables.empty())
                    return createIndex();
                break;
            case 2:
                if (!Tables.empty())
                    return addColumn();
                break;
            case 3:
                if (!Tables.empty()) {
                    const std::string sql = dropColumn();
                    if (!sql.empty())
                        return sql;
                }
                break;
            case 4:
                for (auto& [name, table] : Tables)
                    if (!table.Indexes.empty() && roll(2) == 0) {
                        // A copy of the name, still needed for the text once the entry is erased.
                        // Returning at once also keeps the loop from going on over a map that was
                        // just changed.
                        const std::string index = anyKey(table.Indexes);
                        table.Indexes.erase(index);
                        return "DROP INDEX " + name + "." + index;
                    }
                break;
            default:
                // A draw drops a table only one time in eighteen (1/6 times 1/3), so tables live
                // long enough to gather columns and indexes.
                if (!Tables.empty() && roll(3) == 0) {
                    const std::string name = anyKey(Tables);
                    Tables.erase(name);
                    return "DROP TABLE " + name;
                }
            }
        }
    }

    std::string createTable() {
        std::string name;
        // Ends because step() allows at most three tables here and there are six names, t0 to t5.
        // Each has two characters, which the test relies on when it cuts the name out of the
        // statement.
        do
            name = numbered("t", roll(6));
        while (Tables.count(name));
        ModelTable& table = Tables[name];
        table.Columns = {"C0", "C1"};
        const unsigned rows = roll(6);
        for (unsigned r = 0; r < rows; ++r)
            table.Rows.push_back({word(), word()});
        // The rows go in after the statement, through the cursors.
        return "CREATE TABLE " + name + " (c0 CHAR(6), c1 CHAR(6))";
    }

    std::string createIndex() {
        const std::string name = anyKey(Tables);
        ModelTable& table = Tables[name];
        // Made counts for indexes and added columns together and is never set back, so no name
        // comes twice: ix1, A2, ix3. Index files of all tables share one directory, so their names
        // must differ between tables too.
        const std::string index = numbered("ix", ++Made);
        const std::string column = table.Columns[roll(table.Columns.size())];
        table.Indexes[index] = column;
        return "CREATE INDEX " + index + " ON " + name + " (" + column + ")";
    }

    std::string addColumn() {
        const std::string name = anyKey(Tables);
        ModelTable& table = Tables[name];
        const std::string column = numbered("A", ++Made);
        table.Columns.push_back(column);
        // Existing rows read back an empty value in the new column, which is what the model
        // records.
        for (auto& row : table.Rows)
            row.push_back("");
        return "ALTER TABLE " + name + " ADD " + column + " CHAR(4)";
    }

    std::string dropColumn() {
        const std::string name = anyKey(Tables);
        ModelTable& table = Tables[name];
        // An empty result means that nothing was changed and step() draws again. That is so for
        // the last remaining column and for a column that is the key of an index.
        if (table.Columns.size() < 2)
            return {};
        const size_t column = roll(table.Columns.size());
        for (const auto& [index, key] : table.Indexes)
            if (key == table.Columns[column])
                return {};
        // The text is built before the erase below, after which this position names another column
        // or none.
        const std::string sql = "ALTER TABLE " + name + " DROP " + table.Columns[column];
        table.Columns.erase(table.Columns.begin() + long(column));
        for (auto& row : table.Rows)
            row.erase(row.begin() + long(column));
        return sql;
    }

    // Writes the model's rows into the table by position 0 and 1, so it fits only a table fresh
    // from createTable(), before any column is added or dropped.
    void fill(const std::string& name) {
        DbaseFileCursor* cursor = open(name.c_str(), connect());
        ASSERT_NE(cursor, nullptr);
        for (const auto& row : Tables[name].Rows)
            ASSERT_EQ(insert(cursor, {{0, row[0]}, {1, row[1]}}), UTSUCCESS);
        close(cursor);
    }

    // The index's keys (blanks trimmed) with their record numbers, in the
    // index's order.
    std::vector<std::pair<std::string, U32>> keys(const std::string& index) {
        std::vector<std::pair<std::string, U32>> out;
        DbaseNdxFile ndx;
        if (ndx.open(Dir.file(index + ".ndx").c_str(), true) != UTSUCCESS)
            return out;
        DbaseNdxWalk walk;
        for (UtStatus status = ndx.first(&walk); status == UTSUCCESS && !walk.isAtEnd();
             status = ndx.next(&walk)) {
            std::string key(reinterpret_cast<const char*>(walk.getKey()), ndx.getKeyLength());
            // Keys have a fixed length and are padded with blanks. For a key of blanks alone
            // find_last_not_of gives npos, and npos + 1 is 0, so the whole key is erased and
            // becomes "".
            key.erase(key.find_last_not_of(' ') + 1);
            out.push_back({key, walk.getRecord()});
        }
        return out;
    }

    void checkModel(const std::string& sql) {
        std::vector<std::string> files;
        for (const auto& [name, table] : Tables) {
            const Contents contents = read(name);
            ASSERT_TRUE(contents.Opened) << sql << ": " << name;
            EXPECT_EQ(contents.Columns, table.Columns) << sql << ": " << name;
            EXPECT_EQ(contents.Rows, table.Rows) << sql << ": " << name;
            files.push_back(name + ".dbf");
            // The .inf file is expected only while the table has an index; it must be gone once
            // the last one is dropped.
            if (!table.Indexes.empty())
                files.push_back(name + ".inf");
            for (const auto& [index, column] : table.Indexes) {
                files.push_back(index + ".ndx");
                // Looked up anew each time, because dropping an earlier column moves the key
                // column to the left. It is always found, as dropColumn() does not drop the key of
                // an index.
                const size_t field = size_t(std::find(table.Columns.begin(), table.Columns.end(), column) -
                                            table.Columns.begin());
                std::vector<std::pair<std::string, U32>> expected;
                for (size_t r = 0; r < table.Rows.size(); ++r)
                    expected.push_back({table.Rows[r][field], U32(r + 1)});
                // Keys compare as if padded with blanks, and the stable sort keeps equal keys in
                // the order of their record numbers. Values b, a, b in records 1 to 3 give (a, 2),
                // (b, 1), (b, 3), and the index must list them just so.
                std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
                    return a.first + std::string(8, ' ') < b.first + std::string(8, ' ');
                });
                EXPECT_EQ(keys(index), expected) << sql << ": " << index;
            }
        }
        // Compares all names in the directory, so a file left over from a rebuild or from a
        // dropped table or index fails the check as well as one that is missing.
        std::vector<std::string> found;
        for (const auto& [name, bytes] : snapshot())
            found.push_back(name);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(found, files) << sql;
    }

    std::mt19937 Dice;
    Model Tables;
    unsigned Made = 0;
};

TEST_F(DdlSequenceWalkTest, StatementsInRandomOrdersKeepRowsAndIndexKeys) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
        // Each seed starts with its own dice, an empty model and an empty directory. Only Made
        // runs on, so a seed run alone makes the same choices but gives its indexes and added
        // columns other numbers.
        Dice.seed(seed);
        Tables.clear();
        restore({});
        for (unsigned i = 0; i < 40; ++i) {
            const std::string sql = step();
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(i) + ": " + sql);
            const Outcome outcome = run(sql);
            ASSERT_FALSE(outcome.Failed) << describe(outcome);
            // "CREATE TABLE " is 13 characters long, so the two characters from position 13 are
            // the table's name. The rows must be in before checkModel(), since the model has held
            // them since step().
            if (sql.rfind("CREATE TABLE", 0) == 0)
                fill(sql.substr(13, 2));
            checkModel(sql);
            // Also stops on the non-fatal checks of checkModel(): once files and model differ,
            // every later step would report the same difference again.
            if (HasFatalFailure() || HasFailure())
                return;
        }
    }
}

}  // namespace
