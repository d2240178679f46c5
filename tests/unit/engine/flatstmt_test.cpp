// The statement as an application sees it through the entry points: how
// its text is classified, what a prepare leaves behind, the table
// semaphores around a running operation, the result columns of a SELECT,
// and the engine's private options.
#include "enginefixture.h"
#include "standinresult.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace {

// State decides which fields of a row count. When it is null the text must prepare and StmtType is
// compared; otherwise the prepare must fail, and State, Native and MessagePart describe its one
// diagnostic.
struct ClassifyCase {
    const char* Text;
    U16 StmtType;         // when the text prepares
    const char* State;    // else the diagnostic
    SQLINTEGER Native;
    const char* MessagePart;
};

class FlatStatementTest : public EngineTest {
protected:
    // Besides the diagnostic this checks what a refused text leaves behind: no descriptor and no
    // statement type, as if nothing had been prepared. It asks for exactly one diagnostic, so an
    // error reported again on its way up would fail here.
    void expectFailure(const ClassifyCase& c) {
        SCOPED_TRACE(std::string("'") + c.Text + "'");
        ASSERT_EQ(prepare(c.Text), SQL_ERROR);
        const FixtureDiag diag = stmtDiag();
        EXPECT_EQ(diag.State, c.State);
        EXPECT_EQ(diag.Native, c.Native);
        EXPECT_NE(diag.Message.find(c.MessagePart), std::string::npos) << diag.Message;
        EXPECT_EQ(diagCount(SQL_HANDLE_STMT, Stmt), 1);
        EXPECT_EQ(statement()->getDescriptor(), nullptr);
        EXPECT_EQ(statement()->getStmtType(), FLAT_STMT_NONE);
    }
    void check(const ClassifyCase& c) {
        if (c.State) {
            expectFailure(c);
            return;
        }
        SCOPED_TRACE(std::string("'") + c.Text + "'");
        ASSERT_EQ(prepare(c.Text), SQL_SUCCESS) << stmtDiag().Message;
        EXPECT_EQ(statement()->getStmtType(), c.StmtType);
    }
};

TEST_F(FlatStatementTest, TextIsClassifiedByItsLeadingWords) {
    // Native code 3803 quotes the word at which the text went wrong, in the case it was written:
    // the first surplus word, or the keyword itself when nothing follows it. Code 3800 is for text
    // that begins no supported statement. Trailing semicolons and comments are no surplus.
    const ClassifyCase cases[] = {
        // Both forms reach the SELECT compiler: an empty select list is its
        // syntax error, quoting the word as written.
        {"(SELECT FROM t)", 0, "42000", 3900, "FROM"},
        {"select from t", 0, "42000", 3900, "from"},
        // INSERT, UPDATE and DELETE reach their descriptors, which this
        // connection refuses: it can change no table.
        {"INSERT INTO t VALUES (1)", 0, "HYC00", 0, "Optional feature not implemented"},
        {"UPDATE t SET a = 1", 0, "HYC00", 0, "Optional feature not implemented"},
        {"DELETE FROM t", 0, "HYC00", 0, "Optional feature not implemented"},
        {"DROP TABLE t;;", FLAT_STMT_DROP_TABLE, nullptr, 0, nullptr},
        {"drop table t ; -- done", FLAT_STMT_DROP_TABLE, nullptr, 0, nullptr},
        {"DROP TABLE t a b", 0, "42000", 3803, ": a"},
        {"DROP TABLE t ; Extra", 0, "42000", 3803, ": Extra"},
        {"DROP VIEW v", 0, "42000", 3800, "statement not supported"},
        {"GRANT ALL ON t", 0, "42000", 3800, "statement not supported"},
        {"CREATE TABLE t (a INT)", 0, "HYC00", 3819, "CREATE TABLE"},
        {"CREATE INDEX i ON t (a)", 0, "HYC00", 3839, "CREATE INDEX"},
        {"CREATE UNIQUE INDEX i ON t (a)", 0, "HYC00", 3839, "CREATE INDEX"},
        {"DROP INDEX t.i", 0, "HYC00", 3882, "DROP INDEX"},
        // The engine's information says the driver cannot alter tables.
        {"ALTER TABLE t ADD b INT", 0, "HYC00", 3896, "ALTER TABLE"},
        {"USE db", FLAT_STMT_USE, nullptr, 0, nullptr},
        {"USE", 0, "42000", 3803, ": USE"},
        {"USE db other", 0, "42000", 3803, ": other"},
        // No statement at all, and a keyword alone.
        {"", 0, "42000", 3800, "statement not supported"},
        {"   \t ", 0, "42000", 3800, "statement not supported"},
        {"/* nothing */ -- here", 0, "42000", 3800, "statement not supported"},
        {"DROP", 0, "42000", 3803, ": DROP"},
        {"drop  -- alone", 0, "42000", 3803, ": drop"},
        {"CREATE ;", 0, "42000", 3800, "statement not supported"},
    };
    // All texts run on the same statement, so a refused one often follows one that prepared. The
    // failure must then clear the earlier descriptor and type as well.
    for (const ClassifyCase& c : cases)
        check(c);
}

TEST_F(FlatStatementTest, DropTableWithoutTheDriversDescriptorIsRefused) {
    // With the driver's descriptor turned off, a text that prepares in the table above is refused
    // with a code of its own.
    statement()->SuppliesDropTable = false;
    expectFailure({"DROP TABLE t", 0, "HYC00", 3871, "DROP TABLE"});
}

// Only a database that keeps transactions can keep a new index apart from
// a transaction's uncommitted changes.
TEST_F(FlatStatementTest, CreateIndexInsideATransactionNeedsADatabaseWithTransactions) {
    const ClassifyCase refused = {"CREATE INDEX i ON t (a)", 0, "HYC00", 3839, "CREATE INDEX"};
    const ClassifyCase inTransaction = {"CREATE INDEX i ON t (a)", 0, "42000", 3836, "inside a transaction"};
    for (const bool databaseHasTransactions : {true, false}) {
        SCOPED_TRACE(databaseHasTransactions);
        disconnect();
        // The attribute in the connection string takes transactions away from the database, so
        // each round needs a new connection.
        connect(databaseHasTransactions ? "DRIVER=fixture" : "DRIVER=fixture;NoTransactions=1");
        // With autocommit off, a transaction starts at the first execution and stays open. The
        // setting alone starts none, which the first check below relies on.
        ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
        expectFailure(refused);  // no transaction yet
        // USE serves only to start the transaction; the next line makes sure that it did.
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"USE db", SQL_NTS), SQL_SUCCESS);
        ASSERT_TRUE(connection()->isTransactionStarted());
        // With transactions the index is refused for the same reason as before. Without them the
        // open transaction is the reason reported, so that check comes ahead of the driver's
        // refusal.
        expectFailure(databaseHasTransactions ? refused : inTransaction);
    }
}

TEST_F(FlatStatementTest, UseMakesTheUnquotedNameTheCurrentCatalog) {
    const struct {
        const char* Sql;
        const char* Catalog;
    } cases[] = {
        {"USE \"db name\";", "db name"},
        {"USE plain", "plain"},
        // Each quoted part of a path loses its quotes.
        {"USE \"my dir\"/sub", "my dir/sub"},
        {"USE \"a\"/\"b\"", "a/b"},
        {"USE `x y`/`z`", "x y/z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)c.Sql, SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
        char catalog[64] = {0};
        SQLINTEGER length = 0;
        ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &length), SQL_SUCCESS);
        EXPECT_STREQ(catalog, c.Catalog);
        // The length counts the characters without the terminating zero.
        EXPECT_EQ(length, SQLINTEGER(std::strlen(c.Catalog)));
        SQLFreeStmt(Stmt, SQL_CLOSE);
    }
}

// USE and the current-catalog attribute both move the format driver, and a
// database it refuses never becomes the connection's.
TEST_F(FlatStatementTest, TheCatalogChangesWithTheDriversDatabase) {
    // The lambda returns a value, so it can use only EXPECT; ASSERT needs a function that returns
    // nothing.
    auto catalog = [&] {
        char name[64] = {0};
        EXPECT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, nullptr), SQL_SUCCESS);
        return std::string(name);
    };
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"USE one", SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, (SQLCHAR*)"two", SQL_NTS), SQL_SUCCESS);
    // Both ways reach the driver, each exactly once and in the order of the calls.
    EXPECT_EQ(connection()->DatabaseChanges, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(catalog(), "two");

    // From here on the driver refuses each change. Both ways must report one error, each on the
    // handle it was called with, and the catalog must still read "two" at the end.
    connection()->RefuseDatabase = true;
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, (SQLCHAR*)"three", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diagCount(SQL_HANDLE_DBC, Dbc), 1);
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"USE four", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diagCount(SQL_HANDLE_STMT, Stmt), 1);
    EXPECT_EQ(catalog(), "two");
}

TEST_F(FlatStatementTest, EachMarkerHasACompiledTypeThatDescribeParamAnswers) {
    FixtureScript script;
    statement()->Script = &script;
    ASSERT_EQ(prepare("FIXTURE ? ? ?"), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(statement()->getNumCompiledParams(), 3u);
    for (U16 i = 0; i < 3; ++i)
        EXPECT_EQ(statement()->getCompiledSqlType(i), SQL_UNKNOWN_TYPE);

    // Compiled types are numbered from 0 and ODBC parameters from 1, so index 1 is the marker that
    // SQLDescribeParam calls 2.
    statement()->setCompiledSqlType(1, SQL_INTEGER);
    // The digits and the nullability start at -1, which is neither expected answer, so a call that
    // leaves them alone is noticed.
    SQLSMALLINT type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeParam(Stmt, 2, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_EQ(size, 10u);  // the INTEGER row of the type information
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    // A marker without a compiled type is the framework's: unbound, HY000.
    EXPECT_EQ(SQLDescribeParam(Stmt, 1, &type, &size, &digits, &nullable), SQL_ERROR);

    // Preparing again starts from the new text's markers.
    ASSERT_EQ(prepare("FIXTURE ?"), SQL_SUCCESS);
    // The count falls from three to one, so nothing is left of the earlier markers.
    EXPECT_EQ(statement()->getNumCompiledParams(), 1u);
    EXPECT_EQ(statement()->getCompiledSqlType(0), SQL_UNKNOWN_TYPE);
}

// Whether another thread can take the table's semaphore. A semaphore left
// entered would keep that thread waiting: after a generous wait the table
// is leaked to it rather than freed under it.
bool enterableElsewhere(std::unique_ptr<FlatSharedDesc>* table) {
    FlatSharedDesc* shared = table->get();
    // The promise is shared because the thread may outlive this call. If the wait times out, the
    // thread still holds its own reference and can set the value later without touching a dead
    // stack frame.
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> done = entered->get_future();
    // The thread is detached, since joining one that is stuck on the semaphore would hang the test
    // instead of failing it.
    std::thread([shared, entered] {
        if (shared->enterTableSemaphore() == UTSUCCESS)
            shared->exitTableSemaphore();
        entered->set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return true;
    table->release();
    return false;
}

class FlatStatementTablesTest : public FlatStatementTest {
protected:
    // The tables are constructed in index order, so their identifiers ascend with the index, and
    // the script names them as 2, 0, 1.
    void SetUp() override {
        FlatStatementTest::SetUp();
        for (auto& table : Tables)
            table = std::make_unique<FlatSharedDesc>(connection());
        // Listed against their order, which the statement must restore.
        Script.Tables = {Tables[2].get(), Tables[0].get(), Tables[1].get()};
        statement()->Script = &Script;
    }
    // The base fixture is taken down while the tables still exist, because a statement that is
    // freed removes itself from the lists its tables keep.
    void TearDown() override {
        FlatStatementTest::TearDown();
        for (auto& table : Tables)
            table.reset();
    }
    // The helper only passes the pointer on to the search and does not follow it, so a caller may
    // ask about a statement that is already freed. The casts are needed because the list and its
    // search take non-const arguments.
    bool usedBy(const FlatSharedDesc& table, const FlatStatement* stmt) const {
        FlatSharedDesc& shared = const_cast<FlatSharedDesc&>(table);
        return shared.getStatementList()->doesExist(const_cast<FlatStatement*>(stmt));
    }

    std::unique_ptr<FlatSharedDesc> Tables[3];
    FixtureScript Script;
};

TEST_F(FlatStatementTablesTest, AFailedParseLeavesNothingBehind) {
    // The parse fails with the script's three tables in play, so the checks below cover each trace
    // it could leave: the lock list, the entry in each table's own list, and the semaphores.
    Script.FailParse = true;
    ASSERT_EQ(prepare("FIXTURE FAIL"), SQL_ERROR);
    EXPECT_EQ(diagCount(SQL_HANDLE_STMT, Stmt), 1);
    EXPECT_EQ(stmtDiag().Native, 3803);
    EXPECT_EQ(statement()->getDescriptor(), nullptr);
    EXPECT_EQ(statement()->getLockTables()->getCount(), 0u);
    for (auto& table : Tables) {
        EXPECT_EQ(table->getStatementList()->getCount(), 0u);
        EXPECT_TRUE(enterableElsewhere(&table));
    }
}

TEST_F(FlatStatementTablesTest, TablesAreKeptInIdentifierOrderAndHeldOnlyWhileAnOperationRuns) {
    ASSERT_EQ(prepare("FIXTURE RUN"), SQL_SUCCESS) << stmtDiag().Message;
    const UtArray* lockTables = statement()->getLockTables();
    ASSERT_EQ(lockTables->getCount(), 3u);
    // Position i must hold table i, although the script listed them in another order. The
    // statement is also recorded at each table, which is the other half of the link.
    for (U32 i = 0; i < 3; ++i) {
        EXPECT_EQ((*lockTables)[i], Tables[i].get());
        EXPECT_TRUE(usedBy(*Tables[i], statement()));
    }

    // Inside execute every semaphore is held: another thread waits for
    // each until the statement has left them all.
    std::vector<std::thread> waiters;
    std::atomic<int> enteredDuringExecute{0};
    std::atomic<int> entered{0};
    // This runs on the thread that called SQLExecute, in the middle of the operation. Each waiter
    // copies its table pointer, because that variable ends with the loop pass, while the counter
    // is taken by reference and lives until the waiters are joined.
    Script.OnExecute = [&] {
        for (auto& table : Tables) {
            FlatSharedDesc* shared = table.get();
            waiters.emplace_back([shared, &entered] {
                if (shared->enterTableSemaphore() == UTSUCCESS) {
                    ++entered;
                    shared->exitTableSemaphore();
                }
            });
        }
        // The pause gives the waiters time to reach the semaphores. If they are slow to start, the
        // count is 0 anyway, so a loaded machine cannot make the test fail wrongly.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        enteredDuringExecute = entered.load();
    };
    ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS);
    // The waiters may be joined only after SQLExecute has returned. Joining them inside the
    // callback would wait for threads that themselves wait for this statement.
    for (std::thread& waiter : waiters)
        waiter.join();
    // None got in while the operation ran, and all three did afterwards, so the semaphores were
    // both held and given back.
    EXPECT_EQ(enteredDuringExecute, 0);
    EXPECT_EQ(entered, 3);

    // Freed, the statement is no longer recorded at its tables.
    const FlatStatement* freed = statement();
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, Stmt), SQL_SUCCESS);
    // The handle is gone, and clearing it keeps the fixture from freeing it a second time.
    Stmt = SQL_NULL_HSTMT;
    for (auto& table : Tables)
        EXPECT_FALSE(usedBy(*table, freed));
}

TEST_F(FlatStatementTest, ASelectDescribesItsColumnsToTheRowDescriptor) {
    // The function supplies the result set for the SELECT, so the columns are chosen here and do
    // not depend on any table.
    statement()->StandIn = [](FlatResultSetGlobalInfo* query) {
        auto* result = new StandInResult(query);
        auto* labelled = new FixtureColumn("NAME", SQL_CHAR, 20);
        labelled->setAlias(reinterpret_cast<const U8*>("LABEL"));
        result->addColumn(labelled);
        result->addColumn(new FixtureColumn("AMOUNT", SQL_DECIMAL, 12, 2));
        result->addColumn(new FixtureColumn("MEMO", SQL_LONGVARCHAR, 65536));
        result->addColumn(new FixtureColumn("BORN", SQL_TYPE_DATE, 10));
        // The last argument marks the column as unsigned, which is why COUNT expects SQL_TRUE
        // while the other numeric columns, AMOUNT and RATE, expect SQL_FALSE.
        result->addColumn(new FixtureColumn("COUNT", SQL_INTEGER, 10, 0, SQL_NO_NULLS, 1));
        result->addColumn(new FixtureColumn("RATE", SQL_DOUBLE, 15));
        result->addColumn(new FixtureColumn("DATA", SQL_VARBINARY, 8));
        result->addColumn(new FixtureColumn("AT", SQL_TYPE_TIME, 8));
        result->addColumn(new FixtureColumn("STAMP", SQL_TYPE_TIMESTAMP, 19));
        // A timestamp's size includes its fraction: date, blank and time take 19 characters, the
        // point one more, so 23 leaves three digits. The size of 19 on the line before leaves
        // none.
        result->addColumn(new FixtureColumn("MILLIS", SQL_TYPE_TIMESTAMP, 23));
        return result;
    };
    ASSERT_EQ(prepare("SELECT * FROM t"), SQL_SUCCESS) << stmtDiag().Message;
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(Stmt, &count), SQL_SUCCESS);
    ASSERT_EQ(count, 10);

    struct Expected {
        const char* Name;
        SQLSMALLINT Type;
        SQLULEN Size;
        SQLSMALLINT Digits;
        SQLSMALLINT Nullable;
        SQLLEN Searchable;
        SQLLEN Length;  // characters or bytes; -1 for the other types
        SQLLEN Unsigned;
        SQLLEN IntervalCode;
    };
    // Searchability follows the type: the character column takes every predicate, the long one
    // takes none, and the others take all but LIKE. Types that are not numeric report themselves
    // as unsigned.
    const Expected expected[] = {
        {"LABEL", SQL_CHAR, 20, 0, SQL_NULLABLE, SQL_SEARCHABLE, 20, SQL_TRUE, 0},
        {"AMOUNT", SQL_DECIMAL, 12, 2, SQL_NULLABLE, SQL_PRED_BASIC, -1, SQL_FALSE, 0},
        {"MEMO", SQL_LONGVARCHAR, 65536, 0, SQL_NULLABLE, SQL_PRED_NONE, 65536, SQL_TRUE, 0},
        {"BORN", SQL_TYPE_DATE, 10, 0, SQL_NULLABLE, SQL_PRED_BASIC, -1, SQL_TRUE, SQL_CODE_DATE},
        {"COUNT", SQL_INTEGER, 10, 0, SQL_NO_NULLS, SQL_PRED_BASIC, -1, SQL_TRUE, 0},
        {"RATE", SQL_DOUBLE, 15, 0, SQL_NULLABLE, SQL_PRED_BASIC, -1, SQL_FALSE, 0},
        {"DATA", SQL_VARBINARY, 8, 0, SQL_NULLABLE, SQL_PRED_BASIC, 8, SQL_TRUE, 0},
        // A time's column size is not its count of fraction digits.
        {"AT", SQL_TYPE_TIME, 8, 0, SQL_NULLABLE, SQL_PRED_BASIC, 8, SQL_TRUE, SQL_CODE_TIME},
        {"STAMP", SQL_TYPE_TIMESTAMP, 19, 0, SQL_NULLABLE, SQL_PRED_BASIC, 19, SQL_TRUE, SQL_CODE_TIMESTAMP},
        {"MILLIS", SQL_TYPE_TIMESTAMP, 23, 3, SQL_NULLABLE, SQL_PRED_BASIC, 23, SQL_TRUE, SQL_CODE_TIMESTAMP},
    };
    // The start value is no expected answer, so an attribute that reports success without writing
    // a number is noticed.
    auto number = [&](SQLUSMALLINT column, SQLUSMALLINT field) {
        SQLLEN value = -99;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(Stmt, column, field, nullptr, 0, nullptr, &value)));
        return value;
    };
    auto text = [&](SQLUSMALLINT column, SQLUSMALLINT field) {
        char value[64] = {0};
        EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(Stmt, column, field, value, sizeof value, nullptr, nullptr)));
        return std::string(value);
    };
    // The interval code is read from the implementation row descriptor itself, so its handle is
    // fetched once for all columns.
    SQLHDESC ird = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttr(Stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    // ODBC counts columns from 1 and the table of expectations from 0.
    for (SQLUSMALLINT i = 1; i <= 10; ++i) {
        const Expected& e = expected[i - 1];
        SCOPED_TRACE(e.Name);
        char name[32] = {0};
        SQLSMALLINT nameLength = 0, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(Stmt, i, (SQLCHAR*)name, sizeof name, &nameLength, &type, &size, &digits,
                                 &nullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(name, e.Name);
        EXPECT_EQ(type, e.Type);
        EXPECT_EQ(size, e.Size);
        EXPECT_EQ(digits, e.Digits);
        EXPECT_EQ(nullable, e.Nullable);
        EXPECT_EQ(number(i, SQL_DESC_SEARCHABLE), e.Searchable);
        // A row with -1 leaves the length unchecked, since for such a type the expectation names
        // none.
        if (e.Length >= 0) {
            EXPECT_EQ(number(i, SQL_DESC_LENGTH), e.Length);
        }
        EXPECT_EQ(number(i, SQL_DESC_UNSIGNED), e.Unsigned);
        SQLSMALLINT code = -1;
        ASSERT_EQ(SQLGetDescField(ird, i, SQL_DESC_DATETIME_INTERVAL_CODE, &code, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(code, e.IntervalCode);
        EXPECT_EQ(number(i, SQL_DESC_UPDATABLE), SQL_ATTR_WRITE);
        EXPECT_EQ(text(i, SQL_DESC_TABLE_NAME), "T");
        EXPECT_EQ(text(i, SQL_DESC_SCHEMA_NAME), "OWNER");
        EXPECT_EQ(text(i, SQL_DESC_CATALOG_NAME), "DB");
    }
    // The alias names the column; the base column keeps its own name.
    EXPECT_EQ(text(1, SQL_DESC_BASE_COLUMN_NAME), "NAME");
    // This attribute gives the general type shared by dates, times and timestamps; SQLDescribeCol
    // above gave the exact one, SQL_TYPE_DATE.
    EXPECT_EQ(number(4, SQL_DESC_TYPE), SQL_DATETIME);
    // A datetime's precision is its count of fraction digits.
    EXPECT_EQ(number(8, SQL_DESC_PRECISION), 0);
    EXPECT_EQ(number(10, SQL_DESC_PRECISION), 3);
}

// Fetching counts the rows delivered since execution, and reading a
// column reaches the query through the descriptor.
TEST_F(FlatStatementTest, FetchCountsRowsSinceExecution) {
    statement()->StandIn = [](FlatResultSetGlobalInfo* query) {
        auto* result = new StandInResult(query);
        result->addColumnOf("N", SQL_INTEGER, 10, 0, INTERNAL_TYPE_S32);
        result->addRow({StandInResult::bytesOf<S32>(7)});
        result->addRow({StandInResult::bytesOf<S32>(8)});
        return result;
    };
    ASSERT_EQ(prepare("SELECT n FROM t"), SQL_SUCCESS) << stmtDiag().Message;
    // The second run uses the same prepared statement. It shows that executing sets the count back
    // to 0, where it would otherwise go on from 2.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
        // Execution alone delivers no row, so the count starts at 0 and only SQLFetch raises it.
        EXPECT_EQ(statement()->getRecordNum(), 0u);
        for (SQLINTEGER expected : {7, 8}) {
            ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS) << stmtDiag().Message;
            SQLINTEGER value = 0;
            ASSERT_EQ(SQLGetData(Stmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS) << stmtDiag().Message;
            EXPECT_EQ(value, expected);
        }
        EXPECT_EQ(statement()->getRecordNum(), 2u);
        // The fetch that finds the end delivers nothing and must leave the count at 2.
        ASSERT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
        EXPECT_EQ(statement()->getRecordNum(), 2u);
        // The cursor has to be closed before the next pass, because ODBC refuses to execute a
        // statement whose cursor is still open.
        ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    }
}

// After execution the diagnostics header names the kind of statement that
// ran, and a kind without an ODBC name reads as unknown.
TEST_F(FlatStatementTest, TheDiagnosticsHeaderNamesTheExecutedStatement) {
    // The result has a column but no rows. The header is filled by the execution, so nothing needs
    // to be fetched.
    statement()->StandIn = [](FlatResultSetGlobalInfo* query) {
        auto* result = new StandInResult(query);
        result->addColumnOf("N", SQL_INTEGER, 10, 0, INTERNAL_TYPE_S32);
        return result;
    };
    const struct {
        const char* Sql;
        const char* Name;
        SQLINTEGER Code;
    } cases[] = {
        {"SELECT n FROM t", "SELECT CURSOR", SQL_DIAG_SELECT_CURSOR},
        {"DROP TABLE t", "DROP TABLE", SQL_DIAG_DROP_TABLE},
        {"USE db", "", SQL_DIAG_UNKNOWN_STATEMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)c.Sql, SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
        // The name and the code start with values that none of the cases expects, so a field that
        // is never written cannot pass.
        char name[64] = "unset";
        SQLSMALLINT length = 0;
        SQLINTEGER code = -1;
        // Record number 0 addresses the diagnostics header; the records of single errors count
        // from 1.
        ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, name, sizeof name, &length),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr),
                  SQL_SUCCESS);
        EXPECT_STREQ(name, c.Name);
        EXPECT_EQ(code, c.Code);
        // This closes the cursor that the SELECT opened, so that the next text can run on the same
        // statement.
        SQLFreeStmt(Stmt, SQL_CLOSE);
    }
}

// SQLCancel may come from another thread while the statement prepares
// again: it must never reach the descriptor being replaced (the sanitizer
// build sees a use after free).
TEST_F(FlatStatementTest, ACancelDuringARepeatedPrepareReachesOnlyALiveDescriptor) {
    std::atomic<bool> done{false};
    // The results of the cancels are ignored: one may arrive before, during or after a prepare,
    // and none of that matters here. Only the prepares are checked, and they must succeed however
    // the two threads interleave.
    std::thread canceller([&] {
        while (!done)
            SQLCancel(Stmt);
    });
    // Each round replaces the descriptor of the one before, and the many rounds make it likely
    // that some cancel falls into the moment of the exchange.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(prepare("DROP TABLE t"), SQL_SUCCESS) << stmtDiag().Message;
    // The canceller ends only when it sees this flag, so it must be set before the join.
    done = true;
    canceller.join();
}

class FlatStatementOptionTest : public FlatStatementTest {
protected:
    // The row options need a prepared statement whose descriptor has rows, and the scripted one
    // records in Script what reaches it.
    void SetUp() override {
        FlatStatementTest::SetUp();
        statement()->Script = &Script;
        ASSERT_EQ(prepare("FIXTURE ROW"), SQL_SUCCESS) << stmtDiag().Message;
    }
    // The value's address is passed as the attribute itself. The tests hand over temporaries that
    // end with the calling statement, so the engine has to take what it needs before
    // SQLSetStmtAttr returns.
    SQLRETURN setColumn(const FlatColumnValue& value) {
        return SQLSetStmtAttr(Stmt, FLAT_OPTION_UPDATE_COLUMN, const_cast<FlatColumnValue*>(&value), 0);
    }

    FixtureScript Script;
};

TEST_F(FlatStatementOptionTest, RowOperationsReachTheDescriptor) {
    // For most options the argument means nothing. FLAT_OPTION_PREPARE_ROW reads it to learn which
    // change is coming: FLAT_OPTION_INSERT_ROW prepares an insert and 0 an update.
    const struct {
        SQLINTEGER Option;
        SQLULEN Argument;
        const char* Call;
    } cases[] = {
        {FLAT_OPTION_INSERT_ROW, 0, "insertRow"},
        {FLAT_OPTION_DELETE_ROW, 0, "deleteRow"},
        {FLAT_OPTION_PREPARE_ROW, FLAT_OPTION_INSERT_ROW, "prepareForInsert"},
        {FLAT_OPTION_PREPARE_ROW, 0, "prepareForUpdate"},
        {FLAT_OPTION_UPDATE_ROW, 0, "updateRow"},
        {FLAT_OPTION_LOCK_ROW, 0, "lockRow"},
        {FLAT_OPTION_ABANDON_ROW, 0, "abortRowModification"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Call);
        // The calls are cleared for each case, so the size check below proves that one option
        // causes exactly one call.
        Script.Calls.clear();
        ASSERT_EQ(SQLSetStmtAttr(Stmt, c.Option, reinterpret_cast<SQLPOINTER>(c.Argument), 0), SQL_SUCCESS);
        ASSERT_EQ(Script.Calls.size(), 1u);
        EXPECT_EQ(Script.Calls[0], c.Call);
    }
}

TEST_F(FlatStatementOptionTest, AColumnValueReachesTheDescriptorInItsInternalType) {
    const char text[] = "abc";
    const SQLINTEGER number = -7;
    const SQL_DATE_STRUCT date = {1999, 12, 31};
    // The four parts are the C type, the address of the data, its length or indicator, and the
    // column counted from 1.
    ASSERT_EQ(setColumn({SQL_C_CHAR, text, SQL_NTS, 2}), SQL_SUCCESS);
    ASSERT_EQ(setColumn({SQL_C_SLONG, &number, 4, 1}), SQL_SUCCESS);
    // The indicator alone makes the value null, even though the address points to text.
    ASSERT_EQ(setColumn({SQL_C_CHAR, text, SQL_NULL_DATA, 3}), SQL_SUCCESS);
    // An explicit length wins over the terminating zero, so only "ab" arrives.
    ASSERT_EQ(setColumn({SQL_C_CHAR, text, 2, 4}), SQL_SUCCESS);
    // A date has a fixed size, so the length of 0 is not used and the whole structure arrives.
    ASSERT_EQ(setColumn({SQL_C_TYPE_DATE, &date, 0, 5}), SQL_SUCCESS);
    ASSERT_EQ(Script.Updates.size(), 5u);

    // The column numbers are one lower than those given above, because the descriptor counts from
    // 0. The numeric and date rows compare the raw bytes of the structures, which shows that the
    // value was passed on without conversion.
    const FixtureScript::Update expected[] = {
        {1, false, INTERNAL_TYPE_STRING, "abc"},
        {0, false, INTERNAL_TYPE_S32, std::string(reinterpret_cast<const char*>(&number), 4)},
        {2, true, INTERNAL_TYPE_STRING, ""},
        {3, false, INTERNAL_TYPE_STRING, "ab"},
        {4, false, INTERNAL_TYPE_DATE, std::string(reinterpret_cast<const char*>(&date), sizeof date)},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Script.Updates[i].Column, expected[i].Column);
        EXPECT_EQ(Script.Updates[i].Null, expected[i].Null);
        EXPECT_EQ(Script.Updates[i].Format, expected[i].Format);
        EXPECT_EQ(Script.Updates[i].Bytes, expected[i].Bytes);
    }
}

TEST_F(FlatStatementOptionTest, AColumnValueTheEngineCannotTakeIsRefused) {
    const SQL_DATE_STRUCT date = {1999, 12, 31};
    const struct {
        FlatColumnValue Value;
        const char* State;
    } cases[] = {
        {{SQL_C_CHAR, "a", SQL_NTS, 0}, "07009"},       // columns count from 1
        {{SQL_C_DATE, &date, 0, 1}, "07006"},           // an ODBC 2 code, ODBC 3 application
        {{SQL_C_INTERVAL_DAY, &date, 0, 1}, "07006"},  // no internal type
        // A value that is not NULL needs its bytes.
        {{SQL_C_CHAR, nullptr, 3, 1}, "HY009"},
        {{SQL_C_SLONG, nullptr, 0, 1}, "HY009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.State);
        ASSERT_EQ(setColumn(c.Value), SQL_ERROR);
        EXPECT_EQ(stmtDiag().State, c.State);
        EXPECT_EQ(diagCount(SQL_HANDLE_STMT, Stmt), 1);
    }
    // Each refusal came before the descriptor was reached, so no update was recorded.
    EXPECT_TRUE(Script.Updates.empty());
    // Here the address of the value description itself is missing, which gives the same state as
    // missing data.
    EXPECT_EQ(SQLSetStmtAttr(Stmt, FLAT_OPTION_UPDATE_COLUMN, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "HY009");
}

TEST_F(FlatStatementOptionTest, TheOdbc2DateCodesAreDatesToAnOdbc2Application) {
    // The application's ODBC version belongs to the environment and has to be set before a
    // connection is allocated from it, so all handles are built anew.
    disconnect();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc), SQL_SUCCESS);
    // SQL_SUCCEEDED also accepts a connection that comes with a warning.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DRIVER=fixture", SQL_NTS, nullptr, 0,
                                               nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
    statement()->Script = &Script;
    ASSERT_EQ(prepare("FIXTURE ROW"), SQL_SUCCESS);
    const SQL_TIMESTAMP_STRUCT stamp = {1999, 12, 31, 23, 59, 58, 0};
    // This is the ODBC 2 code for a timestamp. An ODBC 3 application is refused for such a code
    // with 07006, as the test above shows for SQL_C_DATE.
    ASSERT_EQ(setColumn({SQL_C_TIMESTAMP, &stamp, 0, 1}), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(Script.Updates.size(), 1u);
    EXPECT_EQ(Script.Updates[0].Format, INTERNAL_TYPE_TIMESTAMP);
}

TEST_F(FlatStatementOptionTest, TheRowIdIsAPackedDecimalOfTenBytes) {
    Script.RowId = 1234;
    U8 bcd[12];
    // The filler shows which bytes the call wrote; the buffer is two bytes longer than the value
    // so that writing past its end would be seen.
    std::memset(bcd, 0xEE, sizeof bcd);
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLGetStmtAttr(Stmt, FLAT_OPTION_ROWID, bcd, 10, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 10);
    // Two digits share a byte and the last half byte holds the sign, C for plus. 1234 therefore
    // ends in 01 23 4C after seven zero bytes, and the last two bytes keep the filler.
    const U8 expected[12] = {0, 0, 0, 0, 0, 0, 0, 0x01, 0x23, 0x4C, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(bcd, expected, sizeof bcd), 0);

    // A short buffer takes what fits and is told the whole length.
    std::memset(bcd, 0xEE, sizeof bcd);
    ASSERT_EQ(SQLGetStmtAttr(Stmt, FLAT_OPTION_ROWID, bcd, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stmtDiag().State, "01004");
    EXPECT_EQ(length, 10);
    // With room for four bytes the first four are written, all leading zeros here, and the fifth
    // keeps the filler.
    EXPECT_EQ(bcd[3], 0);
    EXPECT_EQ(bcd[4], 0xEE);
}

TEST_F(FlatStatementOptionTest, ThePlanIsText) {
    char plan[64] = {0};
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLGetStmtAttr(Stmt, FLAT_OPTION_PLAN, plan, sizeof plan, &length), SQL_SUCCESS);
    EXPECT_STREQ(plan, "fixture plan");
    // The length is that of the text without its terminating zero.
    EXPECT_EQ(length, 12);
}

// A statement kind without rows refuses what only rows can do; a statement
// without a prepared text is out of sequence.
TEST_F(FlatStatementTest, RowOptionsNeedADescriptorThatHasRows) {
    U8 bcd[10];
    // Nothing has been prepared yet, so there is no descriptor to ask, and both setting and
    // reading an option report a sequence error.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, FLAT_OPTION_UPDATE_ROW, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "HY010");
    ASSERT_EQ(SQLGetStmtAttr(Stmt, FLAT_OPTION_ROWID, bcd, sizeof bcd, nullptr), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "HY010");

    // Now a descriptor exists, but USE has no rows. The same options therefore change from HY010
    // to HYC00.
    ASSERT_EQ(prepare("USE db"), SQL_SUCCESS);
    for (const SQLINTEGER option : {FLAT_OPTION_INSERT_ROW, FLAT_OPTION_DELETE_ROW, FLAT_OPTION_PREPARE_ROW,
                                    FLAT_OPTION_UPDATE_ROW, FLAT_OPTION_LOCK_ROW}) {
        SCOPED_TRACE(option);
        ASSERT_EQ(SQLSetStmtAttr(Stmt, option, nullptr, 0), SQL_ERROR);
        EXPECT_EQ(stmtDiag().State, "HYC00");
        EXPECT_EQ(diagCount(SQL_HANDLE_STMT, Stmt), 1);
    }
    ASSERT_EQ(SQLGetStmtAttr(Stmt, FLAT_OPTION_ROWID, bcd, sizeof bcd, nullptr), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "HYC00");
    // Abandoning a change a statement never started succeeds.
    EXPECT_EQ(SQLSetStmtAttr(Stmt, FLAT_OPTION_ABANDON_ROW, nullptr, 0), SQL_SUCCESS);
}

}  // namespace
