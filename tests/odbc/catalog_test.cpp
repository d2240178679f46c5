// The catalog functions on dBASE tables as an application sees them: the
// result-set shapes, the tables and enumerations SQLTables lists and its
// patterns, the columns with their defaults, the indexes, keys and row
// identifier of a table, and the calls that must fail whole.
#include "dbaseclient.h"

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Each test drives the one statement handle Stmt: makeTables() connects and fills the directory, a
// catalog call opens a result on Stmt, and the helpers read it. columnNames() needs the result
// still open, so it must come before fetchAll(), which closes the cursor.
class DbaseCatalogTest : public DbaseClientTest {
protected:
    void SetUp() override {
        DbaseClientTest::SetUp();
        // A fatal failure in the base SetUp() returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        std::filesystem::create_directory(getDataDir());
    }
    // Connects and makes emp (two indexes, defaults), a_b and axb.
    void makeTables(SQLINTEGER version = SQL_OV_ODBC3, const std::string& settings = "") {
        // The ODBC version belongs to the environment, so another version needs new handles. The
        // connection goes first, since an environment cannot be freed while it still has one. Both
        // are nulled so that a failing allocate() leaves no freed handle behind.
        if (version != SQL_OV_ODBC3) {
            SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, Env);
            Dbc = SQL_NULL_HDBC;
            Env = SQL_NULL_HENV;
            ASSERT_NO_FATAL_FAILURE(allocate(version));
        }
        // settings is appended to the connection's own, so a value brings its leading semicolon,
        // as in ";HideComplexIndexes=1".
        ASSERT_NO_FATAL_FAILURE(connect(settings));
        // The default fills NOTE to its full 254 characters, so that with its two quotes the
        // literal would need 256. DefaultsAreWrittenAsLiterals relies on this excess.
        const std::string note = "CREATE TABLE emp (ID INTEGER, ALPHA CHAR(5), NOTE CHAR(254) DEFAULT '" +
                                 std::string(254, 'x') +
                                 "', BORN DATE DEFAULT {d '1999-12-31'}, AMOUNT NUMERIC(8,2))";
        // The statistics test expects the index rows in this order. Of the three indexes only byid
        // has a single column, and only byborn is unique. The names a_b and axb differ just where
        // "_" stands, which tells a wildcard from an escaped underscore.
        for (const std::string& sql : {note, std::string("CREATE INDEX byname ON emp (ALPHA, ID)"),
                                       std::string("CREATE INDEX byid ON emp (ID)"),
                                       std::string("CREATE UNIQUE INDEX byborn ON emp (BORN, ID)"),
                                       std::string("CREATE TABLE a_b (X CHAR(3))"),
                                       std::string("CREATE TABLE axb (X CHAR(3))")})
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(Stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)))
                << sql << ": " << stmtDiag().Message;
    }
    // The rows of the open result, each value as text, NULL as "NULL"; the
    // cursor is closed after.
    Rows fetchAll() {
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(Stmt, &columns), SQL_SUCCESS);
        Rows rows;
        SQLRETURN rc;
        // Only a plain SQL_SUCCESS continues the loop. A fetch that returns an error or
        // SQL_SUCCESS_WITH_INFO ends it, and the check for SQL_NO_DATA below then reports it.
        while ((rc = SQLFetch(Stmt)) == SQL_SUCCESS) {
            Row row;
            for (SQLSMALLINT column = 1; column <= columns; ++column) {
                char text[600] = "";
                SQLLEN indicator = 0;
                EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(Stmt, column, SQL_C_CHAR, text, sizeof text, &indicator)));
                // For NULL only the indicator is meaningful; the buffer holds no value then.
                row.push_back(indicator == SQL_NULL_DATA ? "NULL" : text);
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQL_NO_DATA);
        // With the cursor closed, the same statement can take the next catalog call, which several
        // tests make in a loop.
        SQLCloseCursor(Stmt);
        return rows;
    }
    // Reads only the description of the result and fetches nothing, so the rows are still there
    // for fetchAll(). It works on a result without rows too.
    std::vector<std::string> columnNames() {
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(Stmt, &columns), SQL_SUCCESS);
        std::vector<std::string> names;
        for (SQLSMALLINT column = 1; column <= columns; ++column) {
            SQLCHAR name[64] = "";
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            EXPECT_EQ(SQLDescribeCol(Stmt, column, name, sizeof name, &length, &type, &size, &digits, &nullable),
                      SQL_SUCCESS);
            names.push_back(reinterpret_cast<char*>(name));
        }
        return names;
    }
    // SQLTables with each argument absent when null.
    SQLRETURN tables(const char* catalog, const char* schema, const char* table, const char* types = nullptr) {
        // An empty string is not the same as null here: the enumerations are asked for with "%" in
        // one argument and "" in others.
        return SQLTables(Stmt, (SQLCHAR*)catalog, SQL_NTS, (SQLCHAR*)schema, SQL_NTS, (SQLCHAR*)table, SQL_NTS,
                         (SQLCHAR*)types, SQL_NTS);
    }
    // A null column asks for every column, and a null table for those of every table. Catalog and
    // owner are left absent.
    SQLRETURN columns(const char* table, const char* column) {
        return SQLColumns(Stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table, SQL_NTS, (SQLCHAR*)column, SQL_NTS);
    }
    // unique is passed on unchecked, so that BadRequestsFailWithTheirState can send a value that
    // ODBC does not define.
    SQLRETURN statistics(const char* table, SQLUSMALLINT unique) {
        return SQLStatistics(Stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table, SQL_NTS, unique, SQL_QUICK);
    }
    std::vector<std::string> tableNames() {
        std::vector<std::string> names;
        // Index 2 is TABLE_NAME, the third column of the SQLTables result.
        for (const Row& row : fetchAll())
            names.push_back(row[2]);
        return names;
    }
};

TEST_F(DbaseCatalogTest, TablesWithEveryArgumentAbsentListEveryTableOfTheDirectory) {
    ASSERT_NO_FATAL_FAILURE(makeTables());
    ASSERT_EQ(tables(nullptr, nullptr, nullptr), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(columnNames(),
              (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
    // The rows come in name order: "_" sorts before "x", so a_b precedes axb. The directory serves
    // as the catalog.
    EXPECT_EQ(fetchAll(), (Rows{{getDataDir(), "NULL", "a_b", "TABLE", "NULL"},
                               {getDataDir(), "NULL", "axb", "TABLE", "NULL"},
                               {getDataDir(), "NULL", "emp", "TABLE", "NULL"}}));
}

TEST_F(DbaseCatalogTest, OdbcTwoApplicationsGetTheOdbcTwoColumnNames) {
    ASSERT_NO_FATAL_FAILURE(makeTables(SQL_OV_ODBC2));
    ASSERT_EQ(tables(nullptr, nullptr, nullptr), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(columnNames()[0], "TABLE_QUALIFIER");
    // No fetchAll() follows the first call, so the cursor is closed by hand before the statement
    // is used again.
    SQLCloseCursor(Stmt);
    ASSERT_EQ(columns("emp", "BORN"), SQL_SUCCESS) << stmtDiag().Message;
    const std::vector<std::string> names = columnNames();
    // These positions, counted from 0, are the columns of SQLColumns whose names differ between
    // ODBC 2 and 3: index 6, for one, is COLUMN_SIZE in ODBC 3.
    EXPECT_EQ((std::vector<std::string>{names[1], names[6], names[7], names[8], names[9]}),
              (std::vector<std::string>{"TABLE_OWNER", "PRECISION", "LENGTH", "SCALE", "RADIX"}));
    // A date is the ODBC 2 type code.
    EXPECT_EQ(fetchAll().at(0)[4], std::to_string(SQL_DATE));
}

TEST_F(DbaseCatalogTest, EnumerationsOfQualifiersOwnersAndTableTypes) {
    ASSERT_NO_FATAL_FAILURE(makeTables());
    struct Case {
        const char *Catalog, *Schema, *Table, *Types;
        Rows Expected;
    };
    const Case cases[] = {
        {"%", "", "", nullptr, {{getDataDir(), "NULL", "NULL", "NULL", "NULL"}}},
        // dBASE has no owners.
        {"", "%", "", nullptr, {}},
        {"", "", "", "%", {{"NULL", "NULL", "NULL", "TABLE", "NULL"}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(tables(c.Catalog, c.Schema, c.Table, c.Types), SQL_SUCCESS) << stmtDiag().Message;
        // Types is null in two of the cases; a GoogleTest message prints a null pointer as
        // "(null)".
        EXPECT_EQ(fetchAll(), c.Expected) << c.Catalog << "|" << c.Schema << "|" << c.Types;
    }
}

TEST_F(DbaseCatalogTest, TablePatternsAndTypeLists) {
    ASSERT_NO_FATAL_FAILURE(makeTables());
    struct Case {
        const char *Pattern, *Types;
        std::vector<std::string> Expected;
    };
    // Unescaped, "_" stands for any one character, so a_b finds axb as well. The type list is
    // taken with or without quotes and with a space after the comma. A list without TABLE, or a
    // name that matches nothing, gives an empty result and not an error.
    const Case cases[] = {
        {"a_b", nullptr, {"a_b", "axb"}},
        {"a\\_b", nullptr, {"a_b"}},
        {"%", nullptr, {"a_b", "axb", "emp"}},
        {"e%", "'TABLE'", {"emp"}},
        {"e%", "TABLE, VIEW", {"emp"}},
        {"%", "'VIEW','SYSTEM TABLE'", {}},
        {"nosuch", nullptr, {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(tables(nullptr, nullptr, c.Pattern, c.Types), SQL_SUCCESS) << stmtDiag().Message;
        EXPECT_EQ(tableNames(), c.Expected) << c.Pattern;
    }
    // The wide form reads its patterns the same way.
    const std::u16string pattern = odbcWiden("a\\_b");
    ASSERT_EQ(SQLTablesW(Stmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)pattern.c_str(), SQL_NTS, nullptr, 0),
              SQL_SUCCESS);
    EXPECT_EQ(tableNames(), std::vector<std::string>{"a_b"});
}

TEST_F(DbaseCatalogTest, ColumnsMatchTheirPatternNumberedByPosition) {
    ASSERT_NO_FATAL_FAILURE(makeTables());
    ASSERT_EQ(columns("emp", "A%"), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(columnNames().size(), 18u);
    const Rows rows = fetchAll();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ((Row{rows[0][2], rows[0][3], rows[0][16]}), (Row{"emp", "ALPHA", "2"}));
    // Index 16 is the ordinal position in the table, not in the result: AMOUNT is the second row
    // here but the fifth column of emp. Size 8 and scale 2 come from NUMERIC(8,2).
    EXPECT_EQ((Row{rows[1][3], rows[1][4], rows[1][6], rows[1][8], rows[1][16]}),
              (Row{"AMOUNT", std::to_string(SQL_NUMERIC), "8", "2", "5"}));
    // Remarks are NULL.
    EXPECT_EQ(rows[0][11], "NULL");
}

TEST_F(DbaseCatalogTest, DefaultsAreWrittenAsLiterals) {
    ASSERT_NO_FATAL_FAILURE(makeTables());
    ASSERT_EQ(columns("emp", nullptr), SQL_SUCCESS) << stmtDiag().Message;
    const Rows rows = fetchAll();
    // With no column pattern the rows follow the table definition, so rows[0] is ID, which has no
    // default, rows[2] is NOTE and rows[3] is BORN. Index 12 is the default: for NOTE, 252
    // characters and two quotes make 254.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][12], "NULL");
    // A long string is cut inside its quotes.
    EXPECT_EQ(rows[2][12], "'" + std::string(252, 'x') + "'");
    // The default was given as the escape {d '1999-12-31'} and comes back as a DATE literal.
    EXPECT_EQ(rows[3][12], "DATE '1999-12-31'");
}

TEST_F(DbaseCatalogTest, StatisticsGiveTheTableRowFirstAndUniqueOnlyDropsTheOthers) {
    ASSERT_NO_FATAL_FAILURE(makeTables());
    ASSERT_EQ(statistics("emp", SQL_INDEX_ALL), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(columnNames().size(), 13u);
    Rows rows = fetchAll();
    ASSERT_EQ(rows.size(), 4u);
    // The type in index 6 is 0, SQL_TABLE_STAT, for the row about the table itself, which has
    // neither a uniqueness nor an index name. The three indexes make up the other rows.
    EXPECT_EQ((Row{rows[0][2], rows[0][3], rows[0][5], rows[0][6]}), (Row{"emp", "NULL", "NULL", "0"}));
    // A dBASE index has one key: its expression.
    EXPECT_EQ((Row{rows[1][3], rows[1][5], rows[1][7], rows[1][8]}), (Row{"1", "byname", "1", "ALPHA+STR(ID,11,0)"}));
    EXPECT_EQ((Row{rows[2][5], rows[2][8]}), (Row{"byid", "ID"}));
    // Index 3 is NON_UNIQUE, so "0" marks the unique index.
    EXPECT_EQ((Row{rows[3][3], rows[3][5]}), (Row{"0", "byborn"}));

    ASSERT_EQ(statistics("emp", SQL_INDEX_UNIQUE), SQL_SUCCESS) << stmtDiag().Message;
    rows = fetchAll();
    // The row about the table is no index and stays: one row for it and one for byborn.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][6], "0");
    EXPECT_EQ(rows[1][5], "byborn");
}

// byname and byborn each cover two columns and so disappear, byborn although it is unique. The row
// about the table and byid remain.
TEST_F(DbaseCatalogTest, HiddenComplexIndexesLeaveTheSimpleOnes) {
    ASSERT_NO_FATAL_FAILURE(makeTables(SQL_OV_ODBC3, ";HideComplexIndexes=1"));
    ASSERT_EQ(statistics("emp", SQL_INDEX_ALL), SQL_SUCCESS) << stmtDiag().Message;
    const Rows rows = fetchAll();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][5], "byid");
}

TEST_F(DbaseCatalogTest, KeysAndRowIdentifiers) {
    ASSERT_NO_FATAL_FAILURE(makeTables());
    ASSERT_EQ(SQLPrimaryKeys(Stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"emp", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(columnNames().size(), 6u);
    EXPECT_EQ(fetchAll(), Rows{});

    // Only the primary-key side is named, which asks for the foreign keys that refer to emp.
    ASSERT_EQ(SQLForeignKeys(Stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"emp", SQL_NTS, nullptr, 0, nullptr, 0,
                             nullptr, 0),
              SQL_SUCCESS)
        << stmtDiag().Message;
    EXPECT_EQ(columnNames().size(), 14u);
    EXPECT_EQ(fetchAll(), Rows{});

    struct Case {
        SQLUSMALLINT Type, Scope;
        Rows Expected;
    };
    // The scope asked for is a minimum. ROWID is reported with scope 1, the transaction, so it
    // satisfies SQL_SCOPE_CURROW (0) but not SQL_SCOPE_SESSION (2), which gets no row. The final
    // "2" is SQL_PC_PSEUDO: ROWID is not a column of the table.
    const Case cases[] = {
        {SQL_BEST_ROWID, SQL_SCOPE_CURROW, {{"1", "ROWID", std::to_string(SQL_DECIMAL), "ROWID", "10", "10", "0", "2"}}},
        {SQL_BEST_ROWID, SQL_SCOPE_SESSION, {}},
        {SQL_ROWVER, SQL_SCOPE_CURROW, {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SQLSpecialColumns(Stmt, c.Type, nullptr, 0, nullptr, 0, (SQLCHAR*)"emp", SQL_NTS, c.Scope,
                                    SQL_NULLABLE),
                  SQL_SUCCESS)
            << stmtDiag().Message;
        EXPECT_EQ(fetchAll(), c.Expected) << c.Type << " " << c.Scope;
    }
}

TEST_F(DbaseCatalogTest, PrivilegesAndProceduresAreEmptyResultsOfTheirShape) {
    // No tables are made, so t names none, and the calls must succeed all the same.
    ASSERT_NO_FATAL_FAILURE(connect());
    SQLCHAR* t = (SQLCHAR*)"t";
    // The catalog call is evaluated as an argument, so its result is already open when the body
    // starts, and fetchAll() closes it before the next call. A failing ASSERT_EQ leaves only the
    // lambda, and the remaining calls still run.
    auto run = [&](SQLRETURN rc, const char* first, size_t count) {
        ASSERT_EQ(rc, SQL_SUCCESS) << stmtDiag().Message;
        const std::vector<std::string> names = columnNames();
        EXPECT_EQ(names.size(), count);
        EXPECT_EQ(names.at(0), first);
        EXPECT_EQ(fetchAll(), Rows{});
    };
    run(SQLTablePrivileges(Stmt, nullptr, 0, nullptr, 0, t, SQL_NTS), "TABLE_CAT", 7);
    run(SQLColumnPrivileges(Stmt, nullptr, 0, nullptr, 0, t, SQL_NTS, nullptr, 0), "TABLE_CAT", 8);
    run(SQLProcedures(Stmt, nullptr, 0, nullptr, 0, nullptr, 0), "PROCEDURE_CAT", 8);
    run(SQLProcedureColumns(Stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), "PROCEDURE_CAT", 19);
}

TEST_F(DbaseCatalogTest, BadRequestsFailWithTheirState) {
    ASSERT_NO_FATAL_FAILURE(makeTables());
    const std::string longName(129, 't');
    // Call is a function so that each request runs in the loop, right before its diagnostic is
    // read, and not while the array is built.
    struct Case {
        const char* What;
        std::function<SQLRETURN()> Call;
        const char* State;
    };
    const Case cases[] = {
        {"owner pattern without owners", [&] { return tables(nullptr, "x%", nullptr); }, "HYC00"},
        {"column owner pattern", [&] {
             return SQLColumns(Stmt, nullptr, 0, (SQLCHAR*)"dbo", SQL_NTS, (SQLCHAR*)"emp", SQL_NTS, nullptr, 0);
         }, "HYC00"},
        {"name of 129 bytes", [&] { return tables(nullptr, nullptr, longName.c_str()); }, "HY090"},
        {"statistics without a table", [&] {
             return SQLStatistics(Stmt, nullptr, 0, nullptr, 0, nullptr, 0, SQL_INDEX_ALL, SQL_QUICK);
         }, "HY009"},
        {"statistics uniqueness", [&] { return statistics("emp", 7); }, "HY100"},
        {"special columns scope", [&] {
             // 9 is none of the scopes ODBC defines, which run from 0 to 2.
             return SQLSpecialColumns(Stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"emp", SQL_NTS, 9,
                                      SQL_NULLABLE);
         }, "HY098"},
        {"foreign keys without tables", [&] {
             return SQLForeignKeys(Stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
         }, "HY009"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Call(), SQL_ERROR) << c.What;
        // The state has to be read before the SQLFetch below, which replaces the statement's
        // diagnostics with its own.
        EXPECT_EQ(stmtDiag().State, c.State) << c.What;
        // Nothing was left open to fetch from.
        EXPECT_EQ(SQLFetch(Stmt), SQL_ERROR) << c.What;
    }
}

TEST_F(DbaseCatalogTest, ATableThatCannotBeOpenedFailsTheWholeCall) {
    ASSERT_NO_FATAL_FAILURE(makeTables());
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the next call looks at the directory.
    std::ofstream(getDataDir() + "/broken.dbf", std::ios::binary) << "not a table";
    // With no table pattern the call covers broken.dbf too, and its failure must not leave a
    // partial result with the columns of the other tables.
    ASSERT_EQ(columns(nullptr, nullptr), SQL_ERROR);
    EXPECT_FALSE(stmtDiag().State.empty());
    EXPECT_EQ(SQLFetch(Stmt), SQL_ERROR);
    // The others are still listed by name, and their columns still read.
    ASSERT_EQ(tables(nullptr, nullptr, nullptr), SQL_SUCCESS);
    // The three tables of makeTables() and broken.
    EXPECT_EQ(tableNames().size(), 4u);
    ASSERT_EQ(columns("emp", nullptr), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_EQ(fetchAll().size(), 5u);
}

}  // namespace
