// A random walk over the statement entry points on the engine's stand-in
// driver: thousands of calls in whatever order the dice give, on one
// connection with three statements, over SELECTs of a stand-in result set,
// DROP TABLE, USE, scripted statements that use the fixture's tables, and
// texts the engine refuses. Now and then a second thread cancels a
// statement while the main thread works in it.
//
// After every call the walk checks what any call must keep: a return code
// the function may return, diagnostics that agree with it, no byte written
// outside the buffers the application gave, every table semaphore free (a
// second thread can enter each at once), and no table association for a
// statement without a descriptor. The dice do not depend on what the calls
// return, so a seed replays the same calls; a failure names the seed and
// step, with the calls before it.
#include "apiwalkcheck.h"
#include "enginefixture.h"
#include "standinresult.h"

#include "basehandle.h"
#include "baseinfo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace apiwalk;

constexpr unsigned SEEDS = 20;
constexpr int STEPS = 2000;

// A bound buffer: a guard, Reach bytes that the binding may change, a zero
// tail that keeps any text in it terminated and that nothing may write, and
// a guard.
template <size_t Reach>
struct Arena {
    static constexpr size_t TAIL = 16;
    alignas(16) unsigned char Bytes[GUARD + Reach + TAIL + GUARD];

    Arena() {
        std::memset(Bytes, GUARD_BYTE, sizeof Bytes);
        std::memset(data(), 0, Reach + TAIL);
    }
    unsigned char* data() { return Bytes + GUARD; }
    bool intact() const {
        for (size_t i = 0; i < GUARD; ++i)
            if (Bytes[i] != GUARD_BYTE || Bytes[GUARD + Reach + TAIL + i] != GUARD_BYTE)
                return false;
        for (size_t i = 0; i < TAIL; ++i)
            if (Bytes[GUARD + Reach + i] != 0)
                return false;
        return true;
    }
};

// --- the statements' texts ---------------------------------------------------

// What the statement makes of a text: a SELECT over the stand-in result set
// shaped by Rows, a scripted statement of script Script, or the engine's
// own reading of it.
enum TextKind : unsigned char { TEXT_SELECT, TEXT_SCRIPT, TEXT_ENGINE };
enum RowsShape : unsigned char {
    ROWS_ALL,
    ROWS_NONE,
    ROWS_WHOLE_VALUES,  // long values handed whole rather than in chunks
    ROWS_FAIL_UPDATE,
    ROWS_FAIL_LOCK,
    ROWS_FAIL_RANDOM,
    ROWS_FAIL_NEXT,
    ROWS_FAIL_INSERT,
};
struct Text {
    const char* Sql;
    TextKind Kind;
    unsigned char Variant;  // a RowsShape or a script
};

const Text TEXTS[] = {
    {"SELECT * FROM t", TEXT_SELECT, ROWS_ALL},
    {"select id, note from t", TEXT_SELECT, ROWS_ALL},
    {"SELECT * FROM t WHERE id < 0", TEXT_SELECT, ROWS_NONE},
    {"(SELECT note FROM t)", TEXT_SELECT, ROWS_WHOLE_VALUES},
    {"SELECT * FROM t FOR UPDATE OF name", TEXT_SELECT, ROWS_FAIL_UPDATE},
    {"SELECT * FROM t FOR UPDATE", TEXT_SELECT, ROWS_FAIL_LOCK},
    {"SELECT * FROM t ORDER BY id", TEXT_SELECT, ROWS_FAIL_RANDOM},
    {"SELECT * FROM t WHERE id > 1", TEXT_SELECT, ROWS_FAIL_NEXT},
    {"SELECT id FROM t", TEXT_SELECT, ROWS_FAIL_INSERT},
    {"SELECT {fn UCASE(name)} FROM t WHERE born > {d '1999-12-31'}", TEXT_SELECT, ROWS_ALL},
    {"DROP TABLE t;;", TEXT_ENGINE, 0},
    {"drop table t ; -- gone", TEXT_ENGINE, 0},
    {"USE \"x\"", TEXT_ENGINE, 0},
    {"USE x", TEXT_ENGINE, 0},
    {"FIXTURE ALL ?", TEXT_SCRIPT, 0},
    {"FIXTURE ONE", TEXT_SCRIPT, 1},
    {"FIXTURE FAIL", TEXT_SCRIPT, 2},
    // Texts the engine refuses.
    {"", TEXT_ENGINE, 0},
    {"   ", TEXT_ENGINE, 0},
    {"DROP", TEXT_ENGINE, 0},
    {"SELECT", TEXT_ENGINE, 0},
    {"FROB t", TEXT_ENGINE, 0},
    {"DROP VIEW v", TEXT_ENGINE, 0},
    {"DROP TABLE t a b", TEXT_ENGINE, 0},
    {"USE x y", TEXT_ENGINE, 0},
    {"CREATE INDEX i ON t (a)", TEXT_ENGINE, 0},
    {"SELECT {fn SOUNDEX(name)} FROM t", TEXT_SELECT, ROWS_ALL},
    {"SELECT * FROM t WHERE at = {t '10:20:30'}", TEXT_SELECT, ROWS_ALL},
    {"SELECT {fn UCASE(name) FROM t", TEXT_SELECT, ROWS_ALL},
};

const std::string LONG_NOTE = [] {
    std::string note;
    for (int i = 0; note.size() < 300; ++i)
        note += "line " + std::to_string(i) + " \xe2\x82\xac; ";  // a euro sign: 3 bytes
    return note;
}();

// Four rows of five columns of several types, with NULLs and a long text.
constexpr U16 COLUMNS_OF_ROWS = 5;
FlatResultSet* makeRows(FlatResultSetGlobalInfo* query, RowsShape shape) {
    using R = StandInResult;
    auto* rows = new StandInResult(query);
    rows->addColumnOf("ID", SQL_INTEGER, 10, 0, INTERNAL_TYPE_S32);
    rows->addColumnOf("NAME", SQL_VARCHAR, 20, 0, INTERNAL_TYPE_STRING);
    rows->addColumnOf("PRICE", SQL_DOUBLE, 15, 0, INTERNAL_TYPE_F64);
    rows->addColumnOf("BORN", SQL_TYPE_DATE, 10, 0, INTERNAL_TYPE_DATE);
    rows->addColumnOf("NOTE", SQL_LONGVARCHAR, 65535, 0, INTERNAL_TYPE_STRING);
    if (shape != ROWS_NONE) {
        rows->addRow({R::bytesOf(S32(1)), R::text("pen"), R::bytesOf(1.5), R::bytesOf(SQL_DATE_STRUCT{1999, 12, 31}),
                      R::text(LONG_NOTE)});
        rows->addRow({R::bytesOf(S32(2)), R::null(), R::null(), R::null(), R::text("")});
        rows->addRow({R::null(), R::text("ink"), R::bytesOf(-0.25), R::bytesOf(SQL_DATE_STRUCT{2000, 2, 29}),
                      R::null()});
        rows->addRow({R::bytesOf(S32(-4)), R::text("twenty characters ab"), R::bytesOf(1e10),
                      R::bytesOf(SQL_DATE_STRUCT{1, 1, 1}), R::text("short")});
    }
    rows->HandWholeValues = shape == ROWS_WHOLE_VALUES;
    switch (shape) {
    case ROWS_FAIL_UPDATE: rows->failOn("update"); break;
    case ROWS_FAIL_LOCK: rows->failOn("lock"); break;
    case ROWS_FAIL_RANDOM: rows->failOn("random"); break;
    case ROWS_FAIL_NEXT: rows->failOn("next"); break;
    case ROWS_FAIL_INSERT: rows->failOn("insert"); break;
    default: break;
    }
    return rows;
}

// What a format driver adds to the engine's cursors: the row changes and
// locks of SQLSetPos and SQLBulkOperations, which reach the engine's row
// operations.
constexpr U32 ROW_CHANGES_CA1 = SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE | SQL_CA1_BULK_ADD |
                                SQL_CA1_LOCK_EXCLUSIVE | SQL_CA1_LOCK_UNLOCK | SQL_CA1_POSITIONED_UPDATE |
                                SQL_CA1_POSITIONED_DELETE | SQL_CA1_SELECT_FOR_UPDATE;
const BaseInfoValue ROW_CHANGES_INFO[] = {
    baseInfoU32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, BASE_FORWARD_ONLY_CA1 | ROW_CHANGES_CA1),
    baseInfoU32(SQL_STATIC_CURSOR_ATTRIBUTES1, BASE_STATIC_CA1 | ROW_CHANGES_CA1),
};
const BaseInfoTable ROW_CHANGES_TABLE = baseInfoTable(ROW_CHANGES_INFO);

// --- C types -----------------------------------------------------------------

const SQLSMALLINT GET_TYPES[] = {
    SQL_C_CHAR,   SQL_C_WCHAR,  SQL_C_BINARY, SQL_C_SLONG,     SQL_C_SSHORT,    SQL_C_UTINYINT,
    SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_FLOAT, SQL_C_BIT,       SQL_C_NUMERIC,   SQL_C_TYPE_DATE,
    SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_DEFAULT, SQL_C_GUID, SQL_C_CHAR, SQL_C_WCHAR, 999,
};

const SQLSMALLINT BIND_TYPES[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY, SQL_C_SLONG, SQL_C_DOUBLE,
                                  SQL_C_TYPE_DATE};

// --- the second thread's work ------------------------------------------------

// Enters and leaves each table's semaphore on request from its own thread.
// A semaphore left entered keeps it waiting: after a generous wait the walk
// fails, and the tables are leaked to the waiting thread rather than freed
// under it.
class TableProbe {
public:
    explicit TableProbe(std::vector<FlatSharedDesc*> tables)
        : Tables(std::move(tables)), Worker([this] { serve(); }) {}
    ~TableProbe() {
        {
            std::lock_guard<std::mutex> hold(Mutex);
            Stop = true;
        }
        Wake.notify_all();
        if (Stuck)
            Worker.detach();
        else
            Worker.join();
    }
    bool isStuck() const { return Stuck; }

    // Whether every table could be entered from the probe's thread.
    bool allEnterable() {
        std::unique_lock<std::mutex> hold(Mutex);
        ++Requested;
        Wake.notify_all();
        if (Done.wait_for(hold, std::chrono::seconds(10), [&] { return Answered == Requested; }))
            return true;
        Stuck = true;
        return false;
    }

private:
    void serve() {
        std::unique_lock<std::mutex> hold(Mutex);
        for (;;) {
            Wake.wait(hold, [&] { return Stop || Answered < Requested; });
            if (Stop)
                return;
            const unsigned request = Requested;
            hold.unlock();
            for (FlatSharedDesc* table : Tables)
                if (table->enterTableSemaphore() == UTSUCCESS)
                    table->exitTableSemaphore();
            hold.lock();
            Answered = request;
            Done.notify_all();
        }
    }

    std::vector<FlatSharedDesc*> Tables;
    std::mutex Mutex;
    std::condition_variable Wake, Done;
    unsigned Requested = 0, Answered = 0;
    bool Stop = false;
    std::atomic<bool> Stuck{false};
    std::thread Worker;
};

// Calls SQLCancel on a statement over and over while armed, from its own
// thread, as an application cancelling a statement another thread works in.
class Canceller {
public:
    Canceller() : Worker([this] { serve(); }) {}
    ~Canceller() {
        {
            std::lock_guard<std::mutex> hold(Mutex);
            Stop = true;
        }
        Wake.notify_all();
        Worker.join();
    }
    void arm(SQLHSTMT stmt) {
        std::lock_guard<std::mutex> hold(Mutex);
        Target = stmt;
        Wake.notify_all();
    }
    // Returns once the thread has stopped calling; false when a cancel
    // returned what SQLCancel never returns.
    bool disarm() {
        std::unique_lock<std::mutex> hold(Mutex);
        Target = SQL_NULL_HSTMT;
        Idle.wait(hold, [&] { return !Busy; });
        return !BadReturn.exchange(false);
    }

private:
    void serve() {
        std::unique_lock<std::mutex> hold(Mutex);
        for (;;) {
            Wake.wait(hold, [&] { return Stop || Target; });
            if (Stop)
                return;
            SQLHSTMT stmt = Target;
            Busy = true;
            hold.unlock();
            const SQLRETURN rc = SQLCancel(stmt);
            if (!(codeBit(rc) & RC_PLAIN))
                BadReturn = true;
            std::this_thread::yield();
            hold.lock();
            Busy = false;
            Idle.notify_all();
        }
    }

    std::mutex Mutex;
    std::condition_variable Wake, Idle;
    SQLHSTMT Target = SQL_NULL_HSTMT;
    bool Busy = false;
    bool Stop = false;
    std::atomic<bool> BadReturn{false};
    std::thread Worker;
};

// --- the walk ----------------------------------------------------------------

class EngineWalk : ApiWalkCheck {
public:
    EngineWalk(SQLHDBC dbc, unsigned seed);
    ~EngineWalk();

    // Runs the walk; false after the first broken invariant, reported.
    bool run(int steps);

private:
    static constexpr int COLUMNS = COLUMNS_OF_ROWS;
    static constexpr size_t BIND_REACH = 48;

    struct Statement {
        SQLHSTMT H = SQL_NULL_HSTMT;
        FixtureStatement* Engine = nullptr;
    };
    static const WalkAction<EngineWalk> ACTIONS[];

    Statement& stmt() { return Stmts[below(3)]; }

    void allocStatement(Statement* s);
    // What checkCall checks, and the bound buffers and the tables.
    void verify(SQLRETURN rc, unsigned allowed, SQLSMALLINT handleType, SQLHANDLE handle) override;
    void checkTables();

    // Makes the statement read text the way the text's entry says.
    void aim(Statement& s, const Text& text);
    // An open cursor refuses a new text; an application mostly closes it.
    void mostlyClose(Statement& s);
    // Bound indicators hold what the last fetch wrote; before a call reads
    // them as input they get lengths that stay inside their buffers.
    void refreshIndicators();

    void prepare();
    void execDirect();
    void execute();
    void openCursor();
    void fetch();
    void fetchScroll();
    void fetchScrollOn(Statement& s);
    void getData();
    void bindCol();
    void setPos();
    void bulkOperations();
    void setOption();
    void getOption();
    void closeCursor();
    void freeStmt();
    void cancel();
    void numResultCols();
    void rowCount();
    void describeCol();
    void nativeSql();

    SQLHDBC Dbc;
    std::unique_ptr<FlatSharedDesc> Tables[3];
    FixtureScript Scripts[3];
    Statement Stmts[3];
    Arena<BIND_REACH> Data[COLUMNS];
    Arena<sizeof(SQLLEN)> Indicators[COLUMNS];
    std::unique_ptr<TableProbe> Probe;
    Canceller Cancels;
    SQLHSTMT Raced = SQL_NULL_HSTMT;  // the statement the other thread cancels this step
};

const WalkAction<EngineWalk> EngineWalk::ACTIONS[] = {
    {"prepare", 6, &EngineWalk::prepare},
    {"execDirect", 6, &EngineWalk::execDirect},
    {"execute", 6, &EngineWalk::execute},
    {"openCursor", 6, &EngineWalk::openCursor},
    {"fetch", 10, &EngineWalk::fetch},
    {"fetchScroll", 8, &EngineWalk::fetchScroll},
    {"getData", 12, &EngineWalk::getData},
    {"bindCol", 3, &EngineWalk::bindCol},
    {"setPos", 6, &EngineWalk::setPos},
    {"bulkOperations", 3, &EngineWalk::bulkOperations},
    {"setOption", 6, &EngineWalk::setOption},
    {"getOption", 3, &EngineWalk::getOption},
    {"closeCursor", 2, &EngineWalk::closeCursor},
    {"freeStmt", 3, &EngineWalk::freeStmt},
    {"cancel", 2, &EngineWalk::cancel},
    {"numResultCols", 2, &EngineWalk::numResultCols},
    {"rowCount", 2, &EngineWalk::rowCount},
    {"describeCol", 3, &EngineWalk::describeCol},
    {"nativeSql", 3, &EngineWalk::nativeSql},
};

EngineWalk::EngineWalk(SQLHDBC dbc, unsigned seed) : ApiWalkCheck(seed, 10), Dbc(dbc) {
    auto* connection = static_cast<FlatConnection*>(BaseHandle::fromOdbc(dbc, SQL_HANDLE_DBC));
    connection->setInfoOverrides(&ROW_CHANGES_TABLE);
    std::vector<FlatSharedDesc*> shared;
    for (auto& table : Tables) {
        table = std::make_unique<FlatSharedDesc>(connection);
        shared.push_back(table.get());
    }
    // Listed against their identifier order, which the statement restores.
    Scripts[0].Tables = {shared[2], shared[0], shared[1]};
    Scripts[1].Tables = {shared[1]};
    Scripts[2].Tables = {shared[2], shared[0]};
    Scripts[2].FailParse = true;
    Probe = std::make_unique<TableProbe>(shared);
    for (Statement& s : Stmts)
        allocStatement(&s);
}

void EngineWalk::allocStatement(Statement* s) {
    s->H = SQL_NULL_HSTMT;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &s->H);
    if (rc != SQL_SUCCESS || !s->H) {
        // Nothing can go on without the statement.
        ADD_FAILURE() << "seed " << Seed << " step " << Step << ": SQLAllocHandle(STMT) returned " << rc;
        std::abort();
    }
    s->Engine = static_cast<FixtureStatement*>(BaseHandle::fromOdbc(s->H, SQL_HANDLE_STMT));
}

EngineWalk::~EngineWalk() {
    for (Statement& s : Stmts)
        SQLFreeHandle(SQL_HANDLE_STMT, s.H);
    if (Probe->isStuck())
        for (auto& table : Tables)
            table.release();
}

bool EngineWalk::run(int steps) {
    for (Step = 0; Step < steps && !Failed; ++Step) {
        const WalkAction<EngineWalk>& action = pickAction(ACTIONS);
        Raced = chance(5) ? stmt().H : SQL_NULL_HSTMT;
        if (Raced) {
            note("another thread: SQLCancel(%p) over and over", Raced);
            Cancels.arm(Raced);
        }
        startStep();
        (this->*action.Run)();
        if (Raced && !Cancels.disarm() && !Failed)
            fail("SQLCancel from another thread returned a code it never returns");
    }
    return !Failed;
}

void EngineWalk::verify(SQLRETURN rc, unsigned allowed, SQLSMALLINT handleType, SQLHANDLE handle) {
    if (!checkCall(rc, allowed, handleType, handle))
        return;
    for (int i = 0; i < COLUMNS; ++i)
        if (!Data[i].intact() || !Indicators[i].intact())
            return fail("bound buffer of column " + std::to_string(i + 1) + " was written past");
    checkTables();
}

void EngineWalk::checkTables() {
    if (!Probe->allEnterable())
        return fail("a table semaphore is still held after the call");
    for (const Statement& s : Stmts) {
        if (s.Engine->getDescriptor())
            continue;
        if (s.Engine->getLockTables()->getCount() != 0)
            return fail("a statement without a descriptor keeps tables to lock");
        for (auto& table : Tables)
            if (table->getStatementList()->doesExist(s.Engine))
                return fail("a statement without a descriptor is still associated with table " +
                            std::to_string(table->getIdentifier()));
    }
}

void EngineWalk::aim(Statement& s, const Text& text) {
    s.Engine->Script = text.Kind == TEXT_SCRIPT ? &Scripts[text.Variant] : nullptr;
    if (text.Kind == TEXT_SELECT) {
        const auto shape = RowsShape(text.Variant);
        s.Engine->StandIn = [shape](FlatResultSetGlobalInfo* query) { return makeRows(query, shape); };
    } else {
        s.Engine->StandIn = nullptr;
    }
}

void EngineWalk::mostlyClose(Statement& s) {
    if (!chance(60))
        return;
    note("SQLFreeStmt(%p, SQL_CLOSE)", s.H);
    verify(SQLFreeStmt(s.H, SQL_CLOSE), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void EngineWalk::refreshIndicators() {
    for (auto& indicator : Indicators) {
        const SQLLEN value = pick({SQLLEN(SQL_NTS), SQLLEN(SQL_NULL_DATA), SQLLEN(0), SQLLEN(3), SQLLEN(8)});
        std::memcpy(indicator.data(), &value, sizeof value);
    }
}

// --- executing ---------------------------------------------------------------

// The text's length: mostly whole, sometimes cut short.
static SQLINTEGER textLength(int roll, const char* sql) {
    return roll == 0 ? SQLINTEGER(std::strlen(sql) / 2) : SQL_NTS;
}

void EngineWalk::prepare() {
    Statement& s = stmt();
    const Text& text = pick(TEXTS);
    aim(s, text);
    const SQLINTEGER length = textLength(below(10), text.Sql);
    mostlyClose(s);
    note("SQLPrepare(%p, \"%s\", %d)", s.H, text.Sql, int(length));
    verify(SQLPrepare(s.H, (SQLCHAR*)text.Sql, length), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void EngineWalk::execDirect() {
    Statement& s = stmt();
    const Text& text = pick(TEXTS);
    aim(s, text);
    const SQLINTEGER length = textLength(below(10), text.Sql);
    mostlyClose(s);
    note("SQLExecDirect(%p, \"%s\", %d)", s.H, text.Sql, int(length));
    verify(SQLExecDirect(s.H, (SQLCHAR*)text.Sql, length), RC_PLAIN | RC_NO_DATA | RC_NEED_DATA, SQL_HANDLE_STMT,
           s.H);
}

void EngineWalk::execute() {
    Statement& s = stmt();
    note("SQLExecute(%p)", s.H);
    verify(SQLExecute(s.H), RC_PLAIN | RC_NO_DATA | RC_NEED_DATA, SQL_HANDLE_STMT, s.H);
}

// Sets a cursor type and concurrency on a new statement (a prepared one
// keeps its own) and prepares a SELECT, mostly executing it too: the way
// to the states where scrolling and changing rows answer. The statement
// the other thread cancels stays; its cursor is only closed.
void EngineWalk::openCursor() {
    static const Text* const SELECTS[] = {&TEXTS[0], &TEXTS[1], &TEXTS[3], &TEXTS[4], &TEXTS[5], &TEXTS[6],
                                          &TEXTS[7], &TEXTS[8]};
    Statement& s = stmt();
    if (s.H == Raced) {
        note("SQLFreeStmt(%p, SQL_CLOSE)", s.H);
        verify(SQLFreeStmt(s.H, SQL_CLOSE), RC_PLAIN, SQL_HANDLE_STMT, s.H);
    } else {
        note("SQLFreeHandle(SQL_HANDLE_STMT, %p)", s.H);
        const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_STMT, s.H);
        allocStatement(&s);
        verify(rc, RC_OK, SQL_HANDLE_STMT, nullptr);
    }
    const SQLLEN cursor = pick({SQLLEN(SQL_CURSOR_FORWARD_ONLY), SQLLEN(SQL_CURSOR_STATIC), SQLLEN(SQL_CURSOR_STATIC)});
    const SQLLEN concurrency = pick({SQLLEN(SQL_CONCUR_READ_ONLY), SQLLEN(SQL_CONCUR_LOCK), SQLLEN(SQL_CONCUR_LOCK)});
    for (const auto& [attr, value] : {std::pair{SQL_ATTR_CURSOR_TYPE, cursor}, {SQL_ATTR_CONCURRENCY, concurrency}}) {
        note("SQLSetStmtAttr(%p, %d, %ld)", s.H, int(attr), long(value));
        verify(SQLSetStmtAttr(s.H, attr, reinterpret_cast<SQLPOINTER>(value), 0), RC_PLAIN, SQL_HANDLE_STMT, s.H);
    }
    const Text& text = *pick(SELECTS);
    aim(s, text);
    note("SQLPrepare(%p, \"%s\", SQL_NTS)", s.H, text.Sql);
    verify(SQLPrepare(s.H, (SQLCHAR*)text.Sql, SQL_NTS), RC_PLAIN, SQL_HANDLE_STMT, s.H);
    if (chance(20))
        return;
    note("SQLExecute(%p)", s.H);
    verify(SQLExecute(s.H), RC_PLAIN | RC_NO_DATA | RC_NEED_DATA, SQL_HANDLE_STMT, s.H);
    if (chance(70))
        fetchScrollOn(s);
}

// --- fetching ----------------------------------------------------------------

void EngineWalk::fetch() { callFetch(stmt().H); }

void EngineWalk::fetchScroll() { fetchScrollOn(stmt()); }

void EngineWalk::fetchScrollOn(Statement& s) {
    const SQLSMALLINT how = pick({SQLSMALLINT(SQL_FETCH_NEXT), SQLSMALLINT(SQL_FETCH_PRIOR),
                                  SQLSMALLINT(SQL_FETCH_FIRST), SQLSMALLINT(SQL_FETCH_LAST),
                                  SQLSMALLINT(SQL_FETCH_ABSOLUTE), SQLSMALLINT(SQL_FETCH_RELATIVE),
                                  SQLSMALLINT(SQL_FETCH_BOOKMARK), SQLSMALLINT(99)});
    const SQLLEN offset = pick({SQLLEN(0), SQLLEN(1), SQLLEN(2), SQLLEN(4), SQLLEN(5), SQLLEN(-1), SQLLEN(-3),
                                SQLLEN(-5), SQLLEN(100)});
    note("SQLFetchScroll(%p, %d, %ld)", s.H, how, long(offset));
    verify(SQLFetchScroll(s.H, how, offset), RC_PLAIN | RC_NO_DATA, SQL_HANDLE_STMT, s.H);
}

void EngineWalk::getData() {
    Statement& s = stmt();
    const SQLUSMALLINT column = SQLUSMALLINT(below(COLUMNS + 2));
    const SQLSMALLINT type = pick(GET_TYPES);
    const SQLLEN length = pick({SQLLEN(0), SQLLEN(1), SQLLEN(2), SQLLEN(5), SQLLEN(7), SQLLEN(16), SQLLEN(64)});
    void* data = out(cTypeSize(type, length), 5);
    SQLLEN* indicator = out<SQLLEN>(sizeof(SQLLEN));
    note("SQLGetData(%p, %u, %d, %p, %ld, %p)", s.H, column, type, data, long(length), (void*)indicator);
    verify(SQLGetData(s.H, column, type, data, length, indicator), RC_PLAIN | RC_NO_DATA, SQL_HANDLE_STMT, s.H);
}

// Binds or unbinds a column: what SQLSetPos and SQLBulkOperations read and
// refreshing writes.
void EngineWalk::bindCol() {
    Statement& s = stmt();
    const SQLUSMALLINT column = SQLUSMALLINT(1 + below(COLUMNS));
    if (chance(20)) {
        note("SQLBindCol(%p, %u, SQL_C_CHAR, NULL, 0, NULL)", s.H, column);
        verify(SQLBindCol(s.H, column, SQL_C_CHAR, nullptr, 0, nullptr), RC_PLAIN, SQL_HANDLE_STMT, s.H);
        return;
    }
    // Every statement binds a column into the same buffers: what one
    // statement's fetch writes another's update may read, as it may in an
    // application.
    const SQLSMALLINT type = pick(BIND_TYPES);
    const SQLLEN length = pick({SQLLEN(0), SQLLEN(4), SQLLEN(8), SQLLEN(16), SQLLEN(32)});
    void* data = Data[column - 1].data();
    SQLLEN* indicator = chance(20) ? nullptr : reinterpret_cast<SQLLEN*>(Indicators[column - 1].data());
    note("SQLBindCol(%p, %u, %d, %p, %ld, %p)", s.H, column, type, data, long(length), (void*)indicator);
    verify(SQLBindCol(s.H, column, type, data, length, indicator), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void EngineWalk::setPos() {
    Statement& s = stmt();
    const SQLSETPOSIROW row = SQLSETPOSIROW(below(3));
    const SQLUSMALLINT operation = pick({SQLUSMALLINT(SQL_POSITION), SQLUSMALLINT(SQL_REFRESH),
                                         SQLUSMALLINT(SQL_UPDATE), SQLUSMALLINT(SQL_UPDATE),
                                         SQLUSMALLINT(SQL_DELETE), SQLUSMALLINT(SQL_ADD)});
    const SQLUSMALLINT lock = pick({SQLUSMALLINT(SQL_LOCK_NO_CHANGE), SQLUSMALLINT(SQL_LOCK_NO_CHANGE),
                                    SQLUSMALLINT(SQL_LOCK_EXCLUSIVE), SQLUSMALLINT(SQL_LOCK_UNLOCK)});
    refreshIndicators();
    note("SQLSetPos(%p, %lu, %u, %u)", s.H, (unsigned long)row, operation, lock);
    verify(SQLSetPos(s.H, row, operation, lock), RC_PLAIN | RC_NEED_DATA, SQL_HANDLE_STMT, s.H);
}

void EngineWalk::bulkOperations() {
    Statement& s = stmt();
    const SQLSMALLINT operation = pick({SQLSMALLINT(SQL_ADD), SQLSMALLINT(SQL_ADD),
                                        SQLSMALLINT(SQL_UPDATE_BY_BOOKMARK), SQLSMALLINT(SQL_DELETE_BY_BOOKMARK),
                                        SQLSMALLINT(SQL_FETCH_BY_BOOKMARK)});
    refreshIndicators();
    note("SQLBulkOperations(%p, %d)", s.H, operation);
    verify(SQLBulkOperations(s.H, operation), RC_PLAIN | RC_NEED_DATA, SQL_HANDLE_STMT, s.H);
}

// --- the engine's options ----------------------------------------------------

void EngineWalk::setOption() {
    static const char TEXT[] = "abc";
    static const SQLWCHAR WIDE[] = {'x', 'y', 0};
    static const SQLINTEGER NUMBER = -7;
    static const double REAL = 2.5;
    static const SQL_DATE_STRUCT DATE = {2001, 2, 3};
    static const FlatColumnValue VALUES[] = {
        {SQL_C_CHAR, TEXT, SQL_NTS, 2},     {SQL_C_CHAR, TEXT, 2, 5},          {SQL_C_WCHAR, WIDE, SQL_NTS, 2},
        {SQL_C_SLONG, &NUMBER, 4, 1},       {SQL_C_DOUBLE, &REAL, 8, 3},       {SQL_C_TYPE_DATE, &DATE, 0, 4},
        {SQL_C_CHAR, TEXT, SQL_NULL_DATA, 3}, {SQL_C_CHAR, TEXT, SQL_NTS, 0},  {SQL_C_CHAR, TEXT, SQL_NTS, 9},
        {SQL_C_SLONG, &NUMBER, 4, 2},       {SQL_C_DATE, &DATE, 0, 4},         {SQL_C_INTERVAL_DAY, &DATE, 0, 1},
    };
    Statement& s = stmt();
    const SQLINTEGER option = SQLINTEGER(1040 + below(13));
    SQLPOINTER value = nullptr;
    if (option == FLAT_OPTION_UPDATE_COLUMN)
        value = chance(10) ? nullptr : const_cast<FlatColumnValue*>(&pick(VALUES));
    else if (option == FLAT_OPTION_PREPARE_ROW)
        value = reinterpret_cast<SQLPOINTER>(pick({SQLLEN(FLAT_OPTION_INSERT_ROW), SQLLEN(0)}));
    note("SQLSetStmtAttr(%p, %d, %p)", s.H, int(option), value);
    verify(SQLSetStmtAttr(s.H, option, value, 0), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void EngineWalk::getOption() {
    Statement& s = stmt();
    // Mostly the options that answer, now and then one that is only set.
    const SQLINTEGER option =
        chance(70) ? pick({SQLINTEGER(FLAT_OPTION_ROWID), SQLINTEGER(FLAT_OPTION_PLAN)}) : SQLINTEGER(1040 + below(13));
    const SQLINTEGER length = pick({SQLINTEGER(0), SQLINTEGER(1), SQLINTEGER(4), SQLINTEGER(10), SQLINTEGER(64)});
    // The ROWID and the plan are written within the length; a number fills
    // its own size.
    const bool sized = option == FLAT_OPTION_ROWID || option == FLAT_OPTION_PLAN;
    void* value = out(sized ? size_t(length) : std::max(size_t(length), sizeof(SQLULEN)), 5);
    SQLINTEGER* valueLength = out<SQLINTEGER>(sizeof(SQLINTEGER));
    note("SQLGetStmtAttr(%p, %d, %p, %d, %p)", s.H, int(option), value, int(length), (void*)valueLength);
    verify(SQLGetStmtAttr(s.H, option, value, length, valueLength), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

// --- ending ------------------------------------------------------------------

void EngineWalk::closeCursor() { callCloseCursor(stmt().H); }

void EngineWalk::freeStmt() {
    Statement& s = stmt();
    const SQLUSMALLINT option =
        pick({SQLUSMALLINT(SQL_CLOSE), SQLUSMALLINT(SQL_UNBIND), SQLUSMALLINT(SQL_RESET_PARAMS)});
    note("SQLFreeStmt(%p, %u)", s.H, option);
    verify(SQLFreeStmt(s.H, option), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void EngineWalk::cancel() {
    Statement& s = stmt();
    note("SQLCancel(%p)", s.H);
    // SQLCancel leaves the diagnostics alone: they say nothing of this call.
    verify(SQLCancel(s.H), RC_PLAIN, SQL_HANDLE_STMT, nullptr);
}

// --- describing --------------------------------------------------------------

void EngineWalk::numResultCols() { callNumResultCols(stmt().H); }

void EngineWalk::rowCount() { callRowCount(stmt().H); }

// The dice are drawn in this order, so that a seed replays the same calls.
void EngineWalk::describeCol() {
    SQLHSTMT h = stmt().H;
    const SQLUSMALLINT column = SQLUSMALLINT(below(COLUMNS + 2));
    callDescribeCol(h, column, pick({SQLSMALLINT(0), SQLSMALLINT(1), SQLSMALLINT(3), SQLSMALLINT(64)}));
}

void EngineWalk::nativeSql() {
    static const char* const ESCAPES[] = {
        "SELECT {fn UCASE(name)}, {fn FLOOR(price)} FROM t",
        "SELECT {fn CONCAT(name, {fn IFNULL(note, 'x')})} FROM t",
        "SELECT * FROM t WHERE born = {d '1999-12-31'} OR at = {ts '1999-12-31 23:59:58'}",
        "SELECT * FROM {oj t LEFT OUTER JOIN u ON t.id = u.id}",
        "SELECT {fn SOUNDEX(name)} FROM t",
        "SELECT * FROM t WHERE at = {t '10:20:30'}",
        "SELECT {fn UCASE(name) FROM t",
        "{",
    };
    const char* sql = chance(50) ? pick(ESCAPES) : pick(TEXTS).Sql;
    const SQLINTEGER length = pick({SQLINTEGER(0), SQLINTEGER(1), SQLINTEGER(8), SQLINTEGER(200)});
    SQLCHAR* text = out<SQLCHAR>(size_t(length));
    SQLINTEGER* textLength = out<SQLINTEGER>(sizeof(SQLINTEGER));
    note("SQLNativeSql(%p, \"%s\", SQL_NTS, %p, %d, %p)", Dbc, sql, (void*)text, int(length), (void*)textLength);
    verify(SQLNativeSql(Dbc, (SQLCHAR*)sql, SQL_NTS, text, length, textLength), RC_PLAIN, SQL_HANDLE_DBC, Dbc);
}

class EngineWalkTest : public EngineTest {};

// Found by the walk: the update-column option names its column, which may
// be none of the SELECT's.
TEST_F(EngineWalkTest, AnUpdatedColumnBeyondTheSelectsColumnsIsRefused) {
    statement()->StandIn = [](FlatResultSetGlobalInfo* query) { return makeRows(query, ROWS_ALL); };
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT * FROM t", SQL_NTS), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(SQLSetStmtAttr(Stmt, FLAT_OPTION_PREPARE_ROW, nullptr, 0), SQL_SUCCESS) << stmtDiag().Message;
    for (const SQLUSMALLINT column : {SQLUSMALLINT(COLUMNS_OF_ROWS + 1), SQLUSMALLINT(999)}) {
        SCOPED_TRACE(column);
        FlatColumnValue value = {SQL_C_CHAR, "abc", SQL_NTS, column};
        ASSERT_EQ(SQLSetStmtAttr(Stmt, FLAT_OPTION_UPDATE_COLUMN, &value, 0), SQL_ERROR);
        EXPECT_EQ(stmtDiag().State, "07009");
        EXPECT_EQ(diagCount(SQL_HANDLE_STMT, Stmt), 1);
    }
    // The last column still takes a value.
    FlatColumnValue last = {SQL_C_CHAR, "abc", SQL_NTS, COLUMNS_OF_ROWS};
    EXPECT_EQ(SQLSetStmtAttr(Stmt, FLAT_OPTION_UPDATE_COLUMN, &last, 0), SQL_SUCCESS) << stmtDiag().Message;
}

// Each seed has its own connection, in turn deferring or evaluating
// queries at execution, and with or without a TIME type.
TEST_F(EngineWalkTest, RandomCallsKeepReturnCodesDiagnosticsBuffersAndTablesSound) {
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        std::string settings = "DRIVER=fixture";
        if (seed % 2 == 0)
            settings += ";EvaluateAtExecute=1";
        if (seed % 3 == 0)
            settings += ";NoTimeType=1";
        disconnect();
        connect(settings);
        bool sound = false;
        {
            EngineWalk walk(Dbc, seed);
            sound = walk.run(STEPS);
        }
        if (!sound)
            break;
    }
}

}  // namespace
