// Many writers and readers over one dBASE table with a unique index and a
// memo column, at the same time: as separate processes, as threads with a
// connection each, and as threads sharing one connection with a statement
// each. Writers insert rows of their own, update and delete some of them,
// and add to one counter row they all share, in auto-commit and in
// manual-commit transactions (some rolled back), and log each change after
// its commit returns. Every row the writers store keeps an invariant (its
// name, checksum and memo text follow from its id and version), so a reader
// that meets a record half old and half new finds it broken; readers scan,
// look rows up through the unique index on ID and walk the index on W. At
// the end the table must hold exactly the rows the logs say were committed,
// by a scan, through each index and as python3-dbfread reads the files, and
// the counter every addition that was committed.
//
// The driver is registered in a configuration of the test's own with
// "Threading = 0", so that the driver manager lets calls of several threads
// into the driver at once instead of taking turns.
//
// FLAT_CONCURRENCY_SECONDS sets how long the workers run (default 3).
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* DRIVER_NAME = "FlatDbaseConcurrency";
constexpr long long WRITER_SPAN = 1000000;  // ids of writer w: w * WRITER_SPAN + sequence
constexpr int WRITERS = 4;
constexpr int READERS = 4;

using Clock = std::chrono::steady_clock;

double runSeconds() {
    const char* setting = std::getenv("FLAT_CONCURRENCY_SECONDS");
    const double seconds = setting ? std::atof(setting) : 0;
    return seconds > 0 ? seconds : 3;
}

// --- The rows' invariant ------------------------------------------------------

std::string nameOf(long long id, long long version) {
    return "r" + std::to_string(id) + "v" + std::to_string(version);
}

long long checksumOf(long long id, long long version) {
    return (id * 7919 + version * 104729 + 12345) % 1000000007;
}

// Lengths from 1 to 1500 bytes, so that values span memo blocks.
std::string memoOf(long long id, long long version) {
    const std::string piece = std::to_string(id) + "." + std::to_string(version) + "|";
    const size_t length = size_t((id * 31 + version * 17) % 1500 + 1);
    std::string text;
    while (text.size() < length)
        text += piece;
    text.resize(length);
    return text;
}

// --- ODBC helpers ---------------------------------------------------------------

std::string diagnosticOf(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = "";
    SQLCHAR message[1024] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length)))
        return "(no diagnostic)";
    return std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native) + " " +
           reinterpret_cast<char*>(message);
}

SQLHENV allocateEnvironment() {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return SQL_NULL_HENV;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    return env;
}

// A connection, in an environment of its own or in one shared with other
// connections (as an application with one environment per process has it);
// statements are the caller's.
class Connection {
public:
    explicit Connection(SQLHENV shared = SQL_NULL_HENV) : Env(shared), OwnsEnv(!shared) {}
    ~Connection() {
        if (Dbc) {
            SQLDisconnect(Dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        }
        if (Env && OwnsEnv)
            SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    std::string open(const std::string& directory) {
        if ((!Env && !(Env = allocateEnvironment())) || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc)))
            return "cannot allocate handles";
        const std::string in = std::string("DRIVER=") + DRIVER_NAME + ";Database=" + directory;
        SQLCHAR out[1024];
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, out, sizeof out,
                                            &length, SQL_DRIVER_NOPROMPT)))
            return "connect: " + diagnosticOf(SQL_HANDLE_DBC, Dbc);
        return "";
    }
    SQLHDBC handle() const { return Dbc; }
    std::string setAutoCommit(bool on) {
        const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        if (!SQL_SUCCEEDED(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)value, 0)))
            return "autocommit: " + diagnosticOf(SQL_HANDLE_DBC, Dbc);
        return "";
    }
    std::string endTransaction(bool commit) {
        if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, Dbc, commit ? SQL_COMMIT : SQL_ROLLBACK)))
            return std::string(commit ? "commit: " : "rollback: ") + diagnosticOf(SQL_HANDLE_DBC, Dbc);
        return "";
    }

private:
    SQLHENV Env;
    bool OwnsEnv;
    SQLHDBC Dbc = SQL_NULL_HDBC;
};

class Statement {
public:
    explicit Statement(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &Stmt); }
    ~Statement() {
        if (Stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
    }
    SQLHSTMT handle() const { return Stmt; }
    std::string diagnostic() const { return diagnosticOf(SQL_HANDLE_STMT, Stmt); }
    // Runs sql, with text as the value of its one parameter when given;
    // *rows gets its row count when asked for.
    std::string run(const std::string& sql, SQLLEN* rows = nullptr, const std::string* text = nullptr) {
        SQLFreeStmt(Stmt, SQL_CLOSE);
        SQLFreeStmt(Stmt, SQL_RESET_PARAMS);
        SQLLEN length = text ? SQLLEN(text->size()) : 0;
        if (text && !SQL_SUCCEEDED(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                                                    text->size(), 0, (SQLPOINTER)text->data(),
                                                    length, &length)))
            return "bind: " + diagnostic();
        const SQLRETURN rc = SQLExecDirect(Stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            return sql.substr(0, 80) + ": " + diagnostic();
        if (rows && !SQL_SUCCEEDED(SQLRowCount(Stmt, rows)))
            return "row count: " + diagnostic();
        return "";
    }

private:
    SQLHSTMT Stmt = SQL_NULL_HSTMT;
};

// --- The table ----------------------------------------------------------------------

constexpr const char* SCAN_QUERY = "SELECT ID, W, V, NAME, CHK, M FROM t";
// The planner walks an index for an equal key only; a range over every id
// is cheaper as a scan. A writer's rows are many entries of one key in the
// index on W, so reading them walks along that index while it changes.
std::string lookupQuery(long long id) { return std::string(SCAN_QUERY) + " WHERE ID = " + std::to_string(id); }
std::string writerQuery(int writer) { return std::string(SCAN_QUERY) + " WHERE W = " + std::to_string(writer); }
// The driver's statement attribute that gives the optimized plan as text.
constexpr SQLINTEGER PLAN_ATTRIBUTE = 1052;

std::string createTable(const std::string& directory) {
    Connection connection;
    std::string failure = connection.open(directory);
    if (!failure.empty())
        return failure;
    Statement statement(connection.handle());
    for (const char* sql : {"CREATE TABLE t (ID NUMERIC(10,0), W NUMERIC(2,0), V NUMERIC(10,0), "
                            "NAME CHAR(24), CHK NUMERIC(10,0), M MEMO)",
                            "CREATE UNIQUE INDEX tid ON t (ID)", "CREATE INDEX tw ON t (W)",
                            "CREATE TABLE c (K NUMERIC(4,0), N NUMERIC(10,0))", "INSERT INTO c VALUES (1, 0)"})
        if (!(failure = statement.run(sql)).empty())
            return failure;
    return "";
}

struct Row {
    long long Id = 0;
    long long Version = 0;
    bool operator<(const Row& other) const { return Id < other.Id; }
    bool operator==(const Row& other) const { return Id == other.Id && Version == other.Version; }
};

// Reads every row of query, checking each against the invariant; a row
// twice is a fault as well, since ids are never reused and an update keeps
// a record's place in the table and in the index.
std::string readRows(Statement* statement, const std::string& query, std::vector<Row>* rows) {
    rows->clear();
    std::string failure = statement->run(query);
    if (!failure.empty())
        return failure;
    SQLHSTMT stmt = statement->handle();
    std::vector<char> memo(4096);
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            return std::string("fetch: ") + statement->diagnostic();
        SQLBIGINT id = 0, writer = 0, version = 0, checksum = 0;
        char name[64] = "";
        SQLLEN indicators[6] = {};
        if (!SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SBIGINT, &id, 0, &indicators[0])) ||
            !SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_SBIGINT, &writer, 0, &indicators[1])) ||
            !SQL_SUCCEEDED(SQLGetData(stmt, 3, SQL_C_SBIGINT, &version, 0, &indicators[2])) ||
            !SQL_SUCCEEDED(SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, &indicators[3])) ||
            !SQL_SUCCEEDED(SQLGetData(stmt, 5, SQL_C_SBIGINT, &checksum, 0, &indicators[4])) ||
            !SQL_SUCCEEDED(SQLGetData(stmt, 6, SQL_C_CHAR, memo.data(), SQLLEN(memo.size()), &indicators[5])))
            return std::string("get data: ") + statement->diagnostic();
        const std::string text = indicators[5] == SQL_NULL_DATA ? "" : std::string(memo.data());
        if (std::any_of(indicators, indicators + 5, [](SQLLEN n) { return n == SQL_NULL_DATA; }) ||
            writer != id / WRITER_SPAN || name != nameOf(id, version) ||
            checksum != checksumOf(id, version) || text != memoOf(id, version)) {
            std::ostringstream out;
            out << "torn row: id " << id << " w " << writer << " v " << version << " name '" << name
                << "' chk " << checksum << " memo of " << text.size() << " bytes: " << text.substr(0, 24);
            return out.str();
        }
        rows->push_back({id, version});
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    std::sort(rows->begin(), rows->end());
    const auto twice = std::adjacent_find(rows->begin(), rows->end(),
                                          [](const Row& a, const Row& b) { return a.Id == b.Id; });
    if (twice != rows->end())
        return query + ": id " + std::to_string(twice->Id) + " twice";
    return "";
}

// --- Writers --------------------------------------------------------------------

// A writer's changes go to its own log, each line written once the change's
// commit has returned: "I id version", "U id version", "D id"; and once a
// rollback has returned, "R id" for each row it took back; "C 1" for each
// one added to the counter.
class Writer {
public:
    Writer(int number, SQLHDBC dbc, Connection* own, std::FILE* log)
        : Number(number), Stmt(dbc), Own(own), Log(log), Random(unsigned(number) * 7717u + 1) {}

    std::string run(Clock::time_point until) {
        std::string failure;
        while (failure.empty() && Clock::now() < until)
            failure = Own && Random() % 4 == 0 ? transaction() : autoCommitted();
        return failure;
    }

private:
    struct Change {
        char Kind;
        Row Target;
    };

    // A change refused because another connection holds the record's lock
    // is no fault: the writer tries again later.
    std::string autoCommitted() {
        Change change;
        std::string failure = change1(&change);
        if (failure.empty())
            log({change});
        return failure == LOCKED ? "" : failure;
    }

    // One to four changes, committed or rolled back as the dice say, or
    // rolled back when a record they need is locked.
    std::string transaction() {
        std::string failure = Own->setAutoCommit(false);
        const std::vector<Row> before = Live;
        std::vector<Change> changes;
        const size_t wanted = 1 + Random() % 4;
        bool locked = false;
        while (failure.empty() && !locked && changes.size() < wanted) {
            changes.emplace_back();
            failure = change1(&changes.back());
            locked = failure == LOCKED;
            if (locked)
                failure.clear();
        }
        const bool commit = !locked && Random() % 3 != 0;
        if (failure.empty())
            failure = Own->endTransaction(commit);
        if (failure.empty())
            failure = Own->setAutoCommit(true);
        if (!failure.empty())
            return failure;
        if (!commit) {
            Live = before;
            for (Change& change : changes)
                change.Kind = change.Kind == 'I' ? 'R' : 0;
        }
        log(changes);
        return "";
    }

    // Inserts, updates or deletes one row of this writer's, or adds one to
    // the counter that every writer adds to.
    std::string change1(Change* change) {
        const unsigned dice = Random() % 10;
        if (dice == 9) {
            *change = {'C', {COUNTER_KEY, 0}};
            const std::string failure = exactlyOne("UPDATE c SET N = N + 1 WHERE K = " + std::to_string(COUNTER_KEY));
            return failure.find(" 4305 ") != std::string::npos ? LOCKED : failure;
        }
        if (Live.empty() || dice < 5) {
            const Row row{Number * WRITER_SPAN + ++Sequence, 0};
            *change = {'I', row};
            Live.push_back(row);
            return exactlyOne("INSERT INTO t (ID, W, V, NAME, CHK, M) VALUES (" + std::to_string(row.Id) + ", " +
                              std::to_string(Number) + ", 0, '" + nameOf(row.Id, 0) + "', " +
                              std::to_string(checksumOf(row.Id, 0)) + ", ?)",
                              memoOf(row.Id, 0));
        }
        const size_t pick = Random() % Live.size();
        Row& row = Live[pick];
        if (dice < 8) {
            row.Version++;
            *change = {'U', row};
            return exactlyOne("UPDATE t SET V = " + std::to_string(row.Version) + ", NAME = '" +
                              nameOf(row.Id, row.Version) + "', CHK = " +
                              std::to_string(checksumOf(row.Id, row.Version)) +
                                  ", M = ? WHERE ID = " + std::to_string(row.Id),
                              memoOf(row.Id, row.Version));
        }
        *change = {'D', row};
        const std::string sql = "DELETE FROM t WHERE ID = " + std::to_string(row.Id);
        Live.erase(Live.begin() + long(pick));
        return exactlyOne(sql);
    }

    std::string exactlyOne(const std::string& sql, const std::string& memo = "") {
        SQLLEN rows = -1;
        std::string failure = Stmt.run(sql, &rows, memo.empty() ? nullptr : &memo);
        if (failure.empty() && rows != 1)
            failure = sql.substr(0, 60) + ": " + std::to_string(rows) + " rows";
        return failure;
    }

    void log(const std::vector<Change>& changes) {
        for (const Change& change : changes)
            if (change.Kind == 'D' || change.Kind == 'R' || change.Kind == 'C')
                std::fprintf(Log, "%c %lld\n", change.Kind, change.Target.Id);
            else if (change.Kind)
                std::fprintf(Log, "%c %lld %lld\n", change.Kind, change.Target.Id, change.Target.Version);
        std::fflush(Log);
    }

    static constexpr const char* LOCKED = "locked";
    static constexpr long long COUNTER_KEY = 1;

    long long Number;
    Statement Stmt;
    Connection* Own;  // null when the connection is shared: no transactions then
    std::FILE* Log;
    std::minstd_rand Random;
    long long Sequence = 0;
    std::vector<Row> Live;
};

// The catalog's view of the table's indexes and cardinality, read while
// the writers change them.
std::string readStatistics(Statement* statement) {
    SQLHSTMT stmt = statement->handle();
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (!SQL_SUCCEEDED(SQLStatistics(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"t", SQL_NTS, SQL_INDEX_ALL,
                                     SQL_QUICK)))
        return "statistics: " + statement->diagnostic();
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt)))
        ;
    if (rc != SQL_NO_DATA)
        return "statistics fetch: " + statement->diagnostic();
    SQLFreeStmt(stmt, SQL_CLOSE);
    return "";
}

// Scans the table, then looks some of the rows it found up through the
// unique index and reads one writer's rows through the other, now and then
// the catalog's statistics too, until the time is up; *passes counts the
// scans.
std::string readUntil(SQLHDBC dbc, Clock::time_point until, long* passes) {
    Statement statement(dbc);
    std::vector<Row> scanned, found;
    for (*passes = 0; Clock::now() < until; ++*passes) {
        std::string failure = readRows(&statement, SCAN_QUERY, &scanned);
        const size_t step = scanned.size() / 20 + 1;
        for (size_t i = 0; failure.empty() && i < scanned.size(); i += step)
            failure = readRows(&statement, lookupQuery(scanned[i].Id), &found);
        if (failure.empty())
            failure = readRows(&statement, writerQuery(int(*passes % WRITERS) + 1), &found);
        if (failure.empty() && *passes % 5 == 0)
            failure = readStatistics(&statement);
        if (!failure.empty())
            return failure;
    }
    return "";
}

std::string logPath(const std::string& directory, int writer) {
    return directory + "/writer" + std::to_string(writer) + ".log";
}

std::string runWriterOwnConnection(const std::string& directory, int number, Clock::time_point until,
                                   SQLHENV env = SQL_NULL_HENV) {
    Connection connection(env);
    std::string failure = connection.open(directory + "/data");
    if (!failure.empty())
        return failure;
    std::FILE* log = std::fopen(logPath(directory, number).c_str(), "w");
    if (!log)
        return "cannot write the log";
    failure = Writer(number, connection.handle(), &connection, log).run(until);
    std::fclose(log);
    return failure;
}

std::string runReaderOwnConnection(const std::string& directory, Clock::time_point until, long* passes,
                                   SQLHENV env = SQL_NULL_HENV) {
    Connection connection(env);
    std::string failure = connection.open(directory + "/data");
    return failure.empty() ? readUntil(connection.handle(), until, passes) : failure;
}

// --- The end checks ------------------------------------------------------------

// What the writers' logs say: the rows committed and not deleted, and
// every id a writer ever gave a row, rolled back or deleted ones too.
struct Logged {
    std::vector<Row> Committed;
    std::vector<long long> Ids;
    long long Counted = 0;
};

Logged readLogs(const std::string& directory, int writers) {
    std::map<long long, long long> live;
    Logged logged;
    for (int w = 1; w <= writers; ++w) {
        std::ifstream log(logPath(directory, w));
        char kind;
        long long id;
        while (log >> kind >> id) {
            long long version = 0;
            if (kind == 'I' || kind == 'U')
                log >> version;
            if (kind == 'I' || kind == 'R')
                logged.Ids.push_back(id);
            if (kind == 'C')
                logged.Counted++;
            else if (kind == 'D')
                live.erase(id);
            else if (kind != 'R')
                live[id] = version;
        }
    }
    for (const auto& [id, version] : live)
        logged.Committed.push_back({id, version});
    return logged;
}

std::string describeDifference(const std::vector<Row>& expected, const std::vector<Row>& actual) {
    std::vector<Row> missing, extra;
    auto byBoth = [](const Row& a, const Row& b) { return a.Id != b.Id ? a.Id < b.Id : a.Version < b.Version; };
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                        std::back_inserter(missing), byBoth);
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra), byBoth);
    std::ostringstream out;
    out << expected.size() << " rows committed, " << actual.size() << " read; missing";
    for (size_t i = 0; i < std::min<size_t>(missing.size(), 5); ++i)
        out << " " << missing[i].Id << "v" << missing[i].Version;
    out << "; not committed";
    for (size_t i = 0; i < std::min<size_t>(extra.size(), 5); ++i)
        out << " " << extra[i].Id << "v" << extra[i].Version;
    return out.str();
}

// Whether the planner reads sql through an index.
std::string planOf(SQLHDBC dbc, const std::string& sql) {
    Statement statement(dbc);
    std::vector<char> plan(65536);
    SQLINTEGER length = 0;
    if (!SQL_SUCCEEDED(SQLPrepare(statement.handle(), (SQLCHAR*)sql.c_str(), SQL_NTS)) ||
        !SQL_SUCCEEDED(SQLGetStmtAttr(statement.handle(), PLAN_ATTRIBUTE, plan.data(), SQLINTEGER(plan.size()),
                                      &length)))
        return "no plan: " + statement.diagnostic();
    return plan.data();
}

void expectTableHoldsCommittedRows(const std::string& directory, int writers) {
    const Logged logged = readLogs(directory, writers);
    const std::vector<Row>& expected = logged.Committed;
    ASSERT_FALSE(expected.empty()) << "the writers committed nothing";
    Connection connection;
    ASSERT_EQ(connection.open(directory + "/data"), "");
    Statement statement(connection.handle());
    std::vector<Row> rows;
    ASSERT_EQ(readRows(&statement, SCAN_QUERY, &rows), "");
    EXPECT_TRUE(rows == expected) << "scan: " << describeDifference(expected, rows);
    // Every id looked up through the index: the committed ones find their
    // row, rolled-back and deleted ones nothing.
    const std::string plan = planOf(connection.handle(), lookupQuery(expected[0].Id));
    EXPECT_NE(plan.find("Index Lookup"), std::string::npos) << plan;
    std::vector<Row> indexed, found;
    for (long long id : logged.Ids) {
        ASSERT_EQ(readRows(&statement, lookupQuery(id), &found), "");
        indexed.insert(indexed.end(), found.begin(), found.end());
    }
    std::sort(indexed.begin(), indexed.end());
    EXPECT_TRUE(indexed == expected) << "index on ID: " << describeDifference(expected, indexed);
    const std::string walk = planOf(connection.handle(), writerQuery(1));
    EXPECT_NE(walk.find("Index Lookup"), std::string::npos) << walk;
    indexed.clear();
    for (int w = 1; w <= writers; ++w) {
        ASSERT_EQ(readRows(&statement, writerQuery(w), &found), "");
        indexed.insert(indexed.end(), found.begin(), found.end());
    }
    std::sort(indexed.begin(), indexed.end());
    EXPECT_TRUE(indexed == expected) << "index on W: " << describeDifference(expected, indexed);
    // No one's addition to the counter is lost.
    ASSERT_EQ(statement.run("SELECT N FROM c"), "");
    SQLBIGINT counter = -1;
    ASSERT_EQ(SQLFetch(statement.handle()), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(statement.handle(), 1, SQL_C_SBIGINT, &counter, 0, nullptr)));
    EXPECT_EQ(counter, logged.Counted);
    SQLFreeStmt(statement.handle(), SQL_CLOSE);
    // The same rows as another reader of the format finds them.
    const std::string expectedPath = directory + "/expected.txt";
    {
        std::ofstream out(expectedPath);
        for (const Row& row : expected)
            out << row.Id << " " << row.Version << "\n";
    }
    const std::string command = "/usr/bin/python3 " FLAT_CONCURRENCY_DBFREAD " " + directory + "/data/t.dbf " +
                                expectedPath;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// A fresh directory with the table; removed at the end.
class ConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/flatsql-concurrency.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        std::filesystem::create_directory(Dir + "/data");
        ASSERT_EQ(createTable(Dir + "/data"), "");
        Until = Clock::now() + std::chrono::milliseconds(long(runSeconds() * 1000));
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ignored;
            std::filesystem::remove_all(Dir, ignored);
        }
    }

    std::string Dir;
    Clock::time_point Until;
};

// Runs body on n threads and collects what fails.
template <typename Body>
std::vector<std::string> onThreads(int n, Body body) {
    std::vector<std::string> failures(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] { failures[size_t(i)] = body(i); });
    for (std::thread& thread : threads)
        thread.join();
    failures.erase(std::remove(failures.begin(), failures.end(), ""), failures.end());
    return failures;
}

std::string joined(const std::vector<std::string>& failures) {
    std::string text;
    for (const std::string& failure : failures)
        text += failure + "\n";
    return text;
}

std::string SelfPath;

TEST_F(ConcurrencyTest, ProcessesKeepEveryCommittedChange) {
    const std::string seconds = std::to_string(runSeconds());
    std::vector<pid_t> children;
    for (int i = 0; i < WRITERS + READERS; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string role = i < WRITERS ? "--writer" : "--reader";
            const std::string number = std::to_string(i < WRITERS ? i + 1 : i - WRITERS + 1);
            execl(SelfPath.c_str(), SelfPath.c_str(), role.c_str(), Dir.c_str(), number.c_str(),
                  seconds.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        children.push_back(child);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (i < size_t(WRITERS) ? "writer " : "reader ") << i << " status " << status;
    }
    expectTableHoldsCommittedRows(Dir, WRITERS);
}

// Half the threads have an environment of their own, half share one.
TEST_F(ConcurrencyTest, ThreadsWithAConnectionEachKeepEveryCommittedChange) {
    std::atomic<long> reads{0};
    const SQLHENV shared = allocateEnvironment();
    ASSERT_TRUE(shared != SQL_NULL_HENV);
    const std::vector<std::string> failures = onThreads(WRITERS + READERS, [&](int i) {
        const SQLHENV env = i % 2 ? shared : SQL_NULL_HENV;
        if (i < WRITERS)
            return runWriterOwnConnection(Dir, i + 1, Until, env);
        long passes = 0;
        std::string failure = runReaderOwnConnection(Dir, Until, &passes, env);
        reads += passes;
        return failure;
    });
    SQLFreeHandle(SQL_HANDLE_ENV, shared);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    EXPECT_GT(reads.load(), 0);
    expectTableHoldsCommittedRows(Dir, WRITERS);
}

// Statements of one connection on several threads, one each: the table
// locks keep them apart. The connection stays in auto-commit, since a
// commit would end the other threads' transactions too.
TEST_F(ConcurrencyTest, ThreadsSharingOneConnectionKeepEveryChange) {
    Connection connection;
    ASSERT_EQ(connection.open(Dir + "/data"), "");
    std::vector<std::FILE*> logs;
    for (int w = 1; w <= WRITERS; ++w) {
        logs.push_back(std::fopen(logPath(Dir, w).c_str(), "w"));
        ASSERT_NE(logs.back(), nullptr);
    }
    const std::vector<std::string> failures = onThreads(WRITERS + READERS, [&](int i) {
        if (i < WRITERS)
            return Writer(i + 1, connection.handle(), nullptr, logs[size_t(i)]).run(Until);
        long passes = 0;
        return readUntil(connection.handle(), Until, &passes);
    });
    for (std::FILE* log : logs)
        std::fclose(log);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    expectTableHoldsCommittedRows(Dir, WRITERS);
}

// The driver manager reads its configuration once, at the first look-up in
// the process: the test's own goes in place before any, in home (the child
// processes inherit it).
void configureDriverManager(const std::string& home) {
    std::filesystem::create_directories(home);
    std::ofstream(home + "/odbcinst.ini") << "[" << DRIVER_NAME << "]\nDriver = " FLAT_DBASE_DRIVER_PATH
                                          << "\nThreading = 0\n";
    std::ofstream(home + "/odbc.ini").flush();
    setenv("ODBCSYSINI", home.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (home + "/odbc.ini").c_str(), 1);
}

// A child process of the process test: <role> <directory> <number> <seconds>.
int runChild(char** argv) {
    const std::string role = argv[1], directory = argv[2];
    const int number = std::atoi(argv[3]);
    const auto until = Clock::now() + std::chrono::milliseconds(long(std::atof(argv[4]) * 1000));
    long passes = 0;
    const std::string failure = role == "--writer" ? runWriterOwnConnection(directory, number, until)
                                                   : runReaderOwnConnection(directory, until, &passes);
    if (failure.empty() && role == "--reader" && passes == 0)
        return 1;
    if (!failure.empty())
        std::fprintf(stderr, "%s %d: %s\n", role.c_str() + 2, number, failure.c_str());
    return failure.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && (std::string(argv[1]) == "--writer" || std::string(argv[1]) == "--reader"))
        return runChild(argv);
    SelfPath = std::filesystem::canonical("/proc/self/exe");
    const std::string home = std::filesystem::temp_directory_path() /
                             ("flatsql-concurrency-odbc." + std::to_string(getpid()));
    configureDriverManager(home);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
