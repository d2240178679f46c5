// bench_client: the side-by-side benchmark's ODBC client. Runs each query
// through the driver manager against our dBASE driver and SQLite's ODBC
// driver on the data bench_gen made (and, with --text, our text driver on
// its CSV files), and prints one table: the median time of each side, the
// ratio of ours to SQLite's (and of the text driver's to the dBASE
// driver's), and the peak memory of the processes that ran each side.
// Linked to libodbc only; bench/run registers the drivers and calls it.
//
//   bench_client <data directory> --scale S [--text] [--runs N] [--limit SECONDS] [--only NAME,...]
//
// Every (query, driver) runs in a child process of its own, so that its peak
// resident size is its own (wait4's ru_maxrss) and a query that outgrows the
// time limit is ended without ending the benchmark. The two children of a
// query take turns: a warm-up run each, then run 1 of ours, run 1 of
// SQLite's, run 2 of ours... A query a driver refuses with HYC00 is listed as
// not yet supported with the driver's message; nothing a driver does makes
// the benchmark fail, only a data source that cannot be connected to.
//
// A run prepares, executes, reads every column of every row with
// SQLGetData(SQL_C_CHAR) and fetches to the end; its time is taken from the
// prepare to the last fetch (to the commit for a transaction). For the scans
// the raw limits follow the table: reading orders.dbf's bytes, and decoding
// its records with a minimal loop; the same for orders.csv, split and parsed
// by a minimal loop.
#include <sql.h>
#include <sqlext.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum BenchKind {
    BENCH_SELECT,       // one statement with a result set
    BENCH_LOOKUP,       // one prepared statement executed per id, one parameter
    BENCH_INSERT,       // one prepared INSERT executed per row, autocommit
    BENCH_INSERT_TXN,   // the same in one transaction
    BENCH_UPDATE,       // one statement without a result set
};

// The minimal loop over orders.dbf that a scan query is compared with.
enum BenchRawLoop { BENCH_RAW_NONE, BENCH_RAW_FILTER, BENCH_RAW_DECODE };

struct BenchQuery {
    std::string Name;
    std::string Sql;
    BenchKind Kind = BENCH_SELECT;
    long Operations = 1;  // lookups or inserts per run
    BenchRawLoop Raw = BENCH_RAW_NONE;
};

struct BenchSettings {
    std::string Data;
    double Scale = 0;
    int Runs = 5;
    double Limit = 60;
    bool Text = false;
    std::vector<std::string> Only;
};

long scaled(double scale, long count) { return std::max(1L, std::lround(double(count) * scale)); }

std::vector<BenchQuery> makeQueries(double scale) {
    const std::string updated = std::to_string(scaled(scale, 100000));
    const long inserts = scaled(scale, 100000), lookups = scaled(scale, 1000);
    return {
        {"scan_count", "SELECT COUNT(*) FROM orders WHERE amount BETWEEN 1000 AND 2000", BENCH_SELECT, 1, BENCH_RAW_FILTER},
        {"scan_filter", "SELECT id FROM orders WHERE amount BETWEEN 1000 AND 2000", BENCH_SELECT, 1, BENCH_RAW_FILTER},
        {"lookup_indexed", "SELECT * FROM orders WHERE id = ?", BENCH_LOOKUP, lookups},
        {"lookup_unindexed", "SELECT * FROM orders WHERE id + 0 = ?", BENCH_LOOKUP, 1},
        {"group_status", "SELECT status, SUM(amount), AVG(amount) FROM orders GROUP BY status"},
        {"group_customer", "SELECT customer_id, COUNT(*), SUM(amount) FROM orders GROUP BY customer_id"},
        {"order_amount", "SELECT * FROM orders ORDER BY amount"},
        {"join_indexed",
         "SELECT orders.id, orders.amount, customers.name FROM orders, customers"
         " WHERE orders.customer_id = customers.id AND orders.amount BETWEEN 1000 AND 1100"
         " AND customers.segment = 'retail'"},
        {"join_unindexed",
         "SELECT orders.id, orders.amount, customers_plain.name FROM orders, customers_plain"
         " WHERE orders.customer_id = customers_plain.id AND orders.amount BETWEEN 1000 AND 1100"
         " AND customers_plain.segment = 'retail'"},
        {"left_join",
         "SELECT orders.id, customers_plain.name FROM orders"
         " LEFT OUTER JOIN customers_plain ON orders.customer_id = customers_plain.id"},
        {"distinct", "SELECT DISTINCT customer_id FROM orders"},
        {"in_subquery",
         "SELECT id, amount FROM orders WHERE customer_id IN (SELECT id FROM customers WHERE city = 'Lyon')"},
        {"fetch_all", "SELECT * FROM orders", BENCH_SELECT, 1, BENCH_RAW_DECODE},
        {"insert_single", "INSERT INTO orders_new VALUES (?, ?, ?, ?, ?, ?)", BENCH_INSERT, inserts},
        {"update", "UPDATE orders SET comment = 'updated' WHERE id <= " + updated, BENCH_UPDATE},
        {"insert_txn", "INSERT INTO orders_new VALUES (?, ?, ?, ?, ?, ?)", BENCH_INSERT_TXN, inserts},
    };
}

// --- One run through ODBC ---------------------------------------------------------

enum BenchOutcome : int { BENCH_DONE, BENCH_REFUSED, BENCH_FAILED, BENCH_OVER_LIMIT };

// What a child sends back after each run: plain bytes, under PIPE_BUF.
struct BenchResult {
    BenchOutcome Outcome = BENCH_DONE;
    double Seconds = 0;
    long Rows = 0;
    char Message[600] = "";
};

class BenchRun {
public:
    BenchRun(SQLHDBC dbc, const BenchQuery& query, long orders, BenchResult* result)
        : Dbc(dbc), Query(query), Orders(orders), Result(result) {}

    void run() {
        const auto start = std::chrono::steady_clock::now();
        if (SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt) != SQL_SUCCESS) {
            failed("SQLAllocHandle", SQL_HANDLE_DBC, Dbc);
            return;
        }
        if (check(SQLPrepare(Stmt, text(Query.Sql), SQL_NTS), "SQLPrepare"))
            execute();
        SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        Result->Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    static SQLCHAR* text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

    void execute() {
        switch (Query.Kind) {
        case BENCH_SELECT:
            check(SQLExecute(Stmt), "SQLExecute") && fetchAll();
            break;
        case BENCH_UPDATE:
            if (check(SQLExecute(Stmt), "SQLExecute")) {
                SQLLEN count = 0;
                check(SQLRowCount(Stmt, &count), "SQLRowCount");
                Result->Rows = long(count);
            }
            break;
        case BENCH_LOOKUP:
            lookUp();
            break;
        case BENCH_INSERT:
            insert();
            break;
        case BENCH_INSERT_TXN:
            if (check(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, SQLPOINTER(SQL_AUTOCOMMIT_OFF), 0), "SQLSetConnectAttr",
                      SQL_HANDLE_DBC)) {
                insert() && check(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_COMMIT), "SQLEndTran", SQL_HANDLE_DBC);
                SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, SQLPOINTER(SQL_AUTOCOMMIT_ON), 0);
            }
            break;
        }
    }

    bool fetchAll() {
        SQLSMALLINT columns = 0;
        if (!check(SQLNumResultCols(Stmt, &columns), "SQLNumResultCols"))
            return false;
        char cell[512];
        SQLLEN indicator = 0;
        SQLRETURN rc;
        while ((rc = SQLFetch(Stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            for (SQLUSMALLINT column = 1; column <= columns; ++column)
                if (!check(SQLGetData(Stmt, column, SQL_C_CHAR, cell, sizeof cell, &indicator), "SQLGetData"))
                    return false;
            ++Result->Rows;
        }
        return rc == SQL_NO_DATA || check(rc, "SQLFetch");
    }

    // The ids looked up: spread over the table, the same on both sides.
    long lookupId(long n) const { return 1 + long((unsigned long long)(n + 1) * 2654435761ULL % Orders); }

    bool lookUp() {
        SQLINTEGER id = 0;
        if (!check(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, nullptr), "SQLBindParameter"))
            return false;
        for (long n = 0; n < Query.Operations; ++n) {
            id = SQLINTEGER(lookupId(n));
            if (!check(SQLExecute(Stmt), "SQLExecute") || !fetchAll() || !check(SQLFreeStmt(Stmt, SQL_CLOSE), "SQLFreeStmt"))
                return false;
        }
        return true;
    }

    bool insert() {
        SQLINTEGER id = 0, customer = 0;
        SQL_DATE_STRUCT date = {2024, 1, 31};
        char amount[16] = "", status[] = "new", comment[] = "inserted by the benchmark";
        SQLLEN nts = SQL_NTS;
        if (!check(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, nullptr), "SQLBindParameter") ||
            !check(SQLBindParameter(Stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &customer, 0, nullptr), "SQLBindParameter") ||
            !check(SQLBindParameter(Stmt, 3, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &date, 0, nullptr), "SQLBindParameter") ||
            !check(SQLBindParameter(Stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 2, amount, 0, &nts), "SQLBindParameter") ||
            !check(SQLBindParameter(Stmt, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, status, 0, &nts), "SQLBindParameter") ||
            !check(SQLBindParameter(Stmt, 6, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 40, 0, comment, 0, &nts), "SQLBindParameter"))
            return false;
        for (long n = 0; n < Query.Operations; ++n) {
            id = SQLINTEGER(Orders + 1 + n);
            customer = SQLINTEGER(1 + n % 1000);
            std::snprintf(amount, sizeof amount, "%ld.%02ld", 1 + n % 9999, n % 100);
            if (!check(SQLExecute(Stmt), "SQLExecute"))
                return false;
            ++Result->Rows;
        }
        return true;
    }

    bool check(SQLRETURN rc, const char* call, SQLSMALLINT type = SQL_HANDLE_STMT) {
        if (SQL_SUCCEEDED(rc))
            return true;
        failed(call, type, type == SQL_HANDLE_STMT ? SQLHANDLE(Stmt) : SQLHANDLE(Dbc));
        return false;
    }

    void failed(const char* call, SQLSMALLINT type, SQLHANDLE handle) {
        SQLCHAR state[6] = "", message[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length)))
            std::strcpy(reinterpret_cast<char*>(state), "?????");
        Result->Outcome = std::strcmp(reinterpret_cast<char*>(state), "HYC00") == 0 ? BENCH_REFUSED : BENCH_FAILED;
        std::snprintf(Result->Message, sizeof Result->Message, "%s: %s (%d) %s", call, state, int(native), message);
    }

    SQLHDBC Dbc;
    const BenchQuery& Query;
    long Orders;
    BenchResult* Result;
    SQLHSTMT Stmt = SQL_NULL_HSTMT;
};

// --- The children -------------------------------------------------------------------

bool writeAll(int fd, const void* bytes, size_t length) {
    return ::write(fd, bytes, length) == ssize_t(length);
}

// The child's side: connects, then runs the query once per 'r' read from
// commands, until a 'q'.
[[noreturn]] void serve(const std::string& connection, const BenchQuery& query, long orders, int commands,
                        int results) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    BenchResult connected;
    SQLCHAR* in = reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection.c_str()));
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, in, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        SQLCHAR state[6] = "", message[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
        connected.Outcome = BENCH_FAILED;
        std::snprintf(connected.Message, sizeof connected.Message, "cannot connect: %s %s", state, message);
    }
    writeAll(results, &connected, sizeof connected);
    char command;
    while (connected.Outcome == BENCH_DONE && ::read(commands, &command, 1) == 1 && command == 'r') {
        BenchResult result;
        BenchRun(dbc, query, orders, &result).run();
        if (!writeAll(results, &result, sizeof result))
            break;
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    std::_Exit(0);
}

// The parent's side of one child.
class BenchChild {
public:
    bool start(const std::string& connection, const BenchQuery& query, long orders) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            return false;
        std::fflush(nullptr);
        Pid = ::fork();
        if (Pid < 0)
            return false;
        if (Pid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            serve(connection, query, orders, toChild[0], fromChild[1]);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        Commands = toChild[1];
        Results = fromChild[0];
        return true;
    }

    // The connection's outcome, then one run per call; a child that takes
    // longer than limit seconds is ended.
    BenchResult receive(double limit) {
        BenchResult result;
        pollfd wait = {Results, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(limit * 1000));
        if (ready == 1 && ::read(Results, &result, sizeof result) == ssize_t(sizeof result))
            return result;
        result.Outcome = ready == 0 ? BENCH_OVER_LIMIT : BENCH_FAILED;
        std::snprintf(result.Message, sizeof result.Message, ready == 0 ? "over the limit of %.0f s" : "the run ended the client",
                      limit);
        ::kill(Pid, SIGKILL);
        return result;
    }

    BenchResult run(double limit) {
        const char command = 'r';
        if (!writeAll(Commands, &command, 1)) {
            BenchResult lost;
            lost.Outcome = BENCH_FAILED;
            std::strcpy(lost.Message, "the client ended");
            return lost;
        }
        return receive(limit);
    }

    // Ends the child and gives its peak resident size in KiB. The child is
    // told to end rather than left to see its pipe close: a child started
    // later holds a copy of the pipe's end.
    long finish() {
        const char command = 'q';
        writeAll(Commands, &command, 1);
        ::close(Commands);
        ::close(Results);
        int status = 0;
        rusage usage = {};
        return ::wait4(Pid, &status, 0, &usage) == Pid ? usage.ru_maxrss : 0;
    }

private:
    pid_t Pid = -1;
    int Commands = -1, Results = -1;
};

// --- Measuring a query ---------------------------------------------------------------

struct BenchSide {
    std::string Connection;
    BenchResult Last;
    std::vector<double> Seconds;
    long PeakKiB = 0;

    bool running() const { return Last.Outcome == BENCH_DONE; }
    double median() const {
        std::vector<double> sorted = Seconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n == 0 ? 0 : n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

struct BenchMeasured {
    BenchQuery Query;
    BenchSide Ours, Theirs, Text;
};

void take(BenchSide* side, const BenchResult& result, bool timed) {
    side->Last = result;
    if (result.Outcome == BENCH_DONE && timed)
        side->Seconds.push_back(result.Seconds);
}

// The sides in turn: connection, warm-up, then the timed runs.
void measure(const BenchQuery& query, const BenchSettings& settings, long orders, const std::vector<BenchSide*>& sides) {
    const size_t count = sides.size();
    std::vector<BenchChild> children(count);
    for (size_t i = 0; i < count; ++i) {
        if (!children[i].start(sides[i]->Connection, query, orders)) {
            sides[i]->Last.Outcome = BENCH_FAILED;
            std::strcpy(sides[i]->Last.Message, "cannot start the client");
            continue;
        }
        take(sides[i], children[i].receive(settings.Limit), false);
    }
    for (int run = 0; run <= settings.Runs; ++run)
        for (size_t i = 0; i < count; ++i)
            if (sides[i]->running())
                take(sides[i], children[i].run(settings.Limit), run > 0);
    for (size_t i = 0; i < count; ++i)
        sides[i]->PeakKiB = children[i].finish();
}

// --- The raw limits ------------------------------------------------------------------

// orders.dbf as bench_gen writes it: a 91-byte record of the deletion flag,
// id N(10), customer_id N(10), order_date D, amount N(12,2), status C(10),
// comment C(40).
constexpr unsigned ORDER_RECORD = 91;
constexpr unsigned ORDER_FIELDS[][2] = {{1, 10}, {11, 10}, {21, 8}, {29, 12}, {41, 10}, {51, 40}};

struct BenchRaw {
    double ReadSeconds = 0, FilterSeconds = 0, DecodeSeconds = 0;
    long Records = 0, Matching = 0;
};

// The amount in cents; the field is right aligned with two decimals.
long decodeCents(const unsigned char* field, unsigned length) {
    long cents = 0;
    for (unsigned i = 0; i < length; ++i)
        if (field[i] >= '0' && field[i] <= '9')
            cents = cents * 10 + (field[i] - '0');
    return cents;
}

// Reads the file in blocks of whole records and hands each block to decode.
template <class Decode>
bool scanFile(const std::string& path, Decode decode, long* records) {
    const int file = ::open(path.c_str(), O_RDONLY);
    if (file < 0)
        return false;
    unsigned char header[12];
    bool ok = ::read(file, header, sizeof header) == ssize_t(sizeof header);
    const long count = header[4] | header[5] << 8 | header[6] << 16 | long(header[7]) << 24;
    const unsigned headerLength = header[8] | header[9] << 8, recordLength = header[10] | header[11] << 8;
    ok = ok && recordLength == ORDER_RECORD && ::lseek(file, headerLength, SEEK_SET) == off_t(headerLength);
    std::vector<unsigned char> block(size_t(ORDER_RECORD) * 8192);
    long done = 0;
    while (ok && done < count) {
        const size_t want = size_t(std::min<long>(count - done, 8192)) * ORDER_RECORD;
        ok = ::read(file, block.data(), want) == ssize_t(want);
        for (size_t offset = 0; ok && offset < want; offset += ORDER_RECORD)
            decode(&block[offset]);
        done += long(want / ORDER_RECORD);
    }
    ::close(file);
    *records = done;
    return ok;
}

template <class Decode>
double bestOf(int runs, const std::string& path, Decode decode, long* records, bool* ok) {
    double best = 1e300;
    for (int run = 0; run <= runs && *ok; ++run) {
        const auto start = std::chrono::steady_clock::now();
        *ok = scanFile(path, decode, records);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

bool measureRaw(const std::string& path, int runs, BenchRaw* raw) {
    bool ok = true;
    long flags = 0;
    raw->ReadSeconds = bestOf(runs, path, [&](const unsigned char* record) { flags += record[0] == '*'; }, &raw->Records, &ok);
    raw->FilterSeconds = bestOf(runs, path, [&](const unsigned char* record) {
        const long cents = decodeCents(record + ORDER_FIELDS[3][0], ORDER_FIELDS[3][1]);
        raw->Matching += record[0] != '*' && cents >= 100000 && cents <= 200000;
    }, &raw->Records, &ok);
    char text[64];
    unsigned long sum = 0;
    raw->DecodeSeconds = bestOf(runs, path, [&](const unsigned char* record) {
        // Each field to trimmed text, as a client receives it.
        for (const auto& field : ORDER_FIELDS) {
            unsigned first = field[0], last = field[0] + field[1];
            while (first < last && record[first] == ' ')
                ++first;
            while (last > first && record[last - 1] == ' ')
                --last;
            std::memcpy(text, record + first, last - first);
            text[last - first] = 0;
            sum += last - first;
        }
    }, &raw->Records, &ok);
    raw->Matching /= runs + 1;
    return ok && flags >= 0 && sum > 0;
}

// orders.csv as bench_gen writes it: a header line, then one line per order
// of id,customer_id,order_date,amount,status,comment, nothing quoted. The
// loop reads 256 KiB at a time and hands each data line (without its line
// end) to decode.
template <class Decode>
bool scanCsv(const std::string& path, Decode decode, long* records) {
    const int file = ::open(path.c_str(), O_RDONLY);
    if (file < 0)
        return false;
    std::vector<char> block(256 * 1024);
    size_t kept = 0;
    long done = -1;  // the header line is not a record
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(file, block.data() + kept, block.size() - kept);
        if (got < 0 || (got == 0 && kept == block.size())) {
            ok = false;
            break;
        }
        const char* line = block.data();
        const char* const end = line + kept + size_t(got);
        while (const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)))) {
            if (done++ >= 0)
                decode(line, lineEnd > line && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd);
            line = lineEnd + 1;
        }
        kept = size_t(end - line);
        if (got == 0) {
            if (kept && done++ >= 0)
                decode(line, end);
            break;
        }
        std::memmove(block.data(), line, kept);
    }
    ::close(file);
    *records = done;
    return ok;
}

template <class Decode>
double bestOfCsv(int runs, const std::string& path, Decode decode, long* records, bool* ok) {
    double best = 1e300;
    for (int run = 0; run <= runs && *ok; ++run) {
        const auto start = std::chrono::steady_clock::now();
        *ok = scanCsv(path, decode, records);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The amount in cents from its text ("1234.56").
long csvCents(const char* field, const char* end) {
    long cents = 0;
    for (; field < end; ++field)
        if (*field >= '0' && *field <= '9')
            cents = cents * 10 + (*field - '0');
    return cents;
}

bool measureRawCsv(const std::string& path, int runs, BenchRaw* raw) {
    bool ok = true;
    long lines = 0;
    raw->ReadSeconds = bestOfCsv(runs, path, [&](const char*, const char*) { ++lines; }, &raw->Records, &ok);
    raw->FilterSeconds = bestOfCsv(runs, path, [&](const char* line, const char* end) {
        const char* field = line;
        for (int skip = 0; skip < 3 && field; ++skip) {
            field = static_cast<const char*>(std::memchr(field, ',', size_t(end - field)));
            field = field ? field + 1 : nullptr;
        }
        if (!field)
            return;
        const char* fieldEnd = static_cast<const char*>(std::memchr(field, ',', size_t(end - field)));
        const long cents = csvCents(field, fieldEnd ? fieldEnd : end);
        raw->Matching += cents >= 100000 && cents <= 200000;
    }, &raw->Records, &ok);
    char text[64];
    unsigned long sum = 0;
    raw->DecodeSeconds = bestOfCsv(runs, path, [&](const char* line, const char* end) {
        // Each field to text, as a client receives it.
        while (line <= end) {
            const char* comma = static_cast<const char*>(std::memchr(line, ',', size_t(end - line)));
            const char* fieldEnd = comma ? comma : end;
            const size_t length = std::min<size_t>(size_t(fieldEnd - line), sizeof text - 1);
            std::memcpy(text, line, length);
            text[length] = 0;
            sum += length;
            line = fieldEnd + 1;
        }
    }, &raw->Records, &ok);
    raw->Matching /= runs + 1;
    return ok && lines > 0 && sum > 0;
}

// --- The table -------------------------------------------------------------------------

std::string milliseconds(const BenchSide& side, double limit) {
    char text[32];
    if (side.running())
        std::snprintf(text, sizeof text, "%.1f", side.median() * 1000);
    else if (side.Last.Outcome == BENCH_OVER_LIMIT)
        std::snprintf(text, sizeof text, "> %.0f s", limit);
    else
        return side.Last.Outcome == BENCH_REFUSED ? "not yet" : "failed";
    return text;
}

std::string mebibytes(const BenchSide& side) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(side.PeakKiB) / 1024);
    return side.running() ? text : "-";
}

const char* const TABLE_ROW = "| %-16s | %10s | %10s | %7s | %8s | %10s |";
const char* const TEXT_COLUMNS = " %10s | %9s | %8s |";

std::string ratioOf(const BenchSide& side, const BenchSide& base) {
    char ratio[32] = "-";
    if (side.running() && base.running() && base.median() > 0)
        std::snprintf(ratio, sizeof ratio, "%.2fx", side.median() / base.median());
    return ratio;
}

void printHeader(bool text) {
    std::printf(TABLE_ROW, "query", "ours ms", "SQLite ms", "ratio", "ours MiB", "SQLite MiB");
    if (text)
        std::printf(TEXT_COLUMNS, "text ms", "text/ours", "text MiB");
    std::printf(" rows |\n|%s|%s|%s|%s|%s|%s|", std::string(18, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(9, '-').c_str(), std::string(10, '-').c_str(),
                std::string(12, '-').c_str());
    if (text)
        std::printf("%s|%s|%s|", std::string(12, '-').c_str(), std::string(11, '-').c_str(),
                    std::string(10, '-').c_str());
    std::printf("------|\n");
    std::fflush(stdout);
}

// With the text driver the row goes on with its time, its ratio to the
// dBASE driver's and its memory.
void printRow(const BenchMeasured& m, bool text, double limit) {
    const BenchSide &ours = m.Ours, &theirs = m.Theirs;
    const bool both = ours.running() && theirs.running();
    char rows[96];
    const long shown = theirs.running() ? theirs.Last.Rows : ours.Last.Rows;
    int length = std::snprintf(rows, sizeof rows, "%ld%s", shown,
                               both && ours.Last.Rows != theirs.Last.Rows ? " (ours differ)" : "");
    if (text && m.Text.running() && (theirs.running() || ours.running()) && m.Text.Last.Rows != shown)
        std::snprintf(rows + length, sizeof rows - size_t(length), " (text differs)");
    std::printf(TABLE_ROW, m.Query.Name.c_str(), milliseconds(ours, limit).c_str(),
                milliseconds(theirs, limit).c_str(), ratioOf(ours, theirs).c_str(), mebibytes(ours).c_str(),
                mebibytes(theirs).c_str());
    if (text)
        std::printf(TEXT_COLUMNS, milliseconds(m.Text, limit).c_str(), ratioOf(m.Text, ours).c_str(),
                    mebibytes(m.Text).c_str());
    std::printf(" %s |\n", rows);
    std::fflush(stdout);
}

void printNote(const char* side, const BenchQuery& query, const BenchSide& result) {
    if (!result.running())
        std::printf("- %s, %s: %s%s\n", query.Name.c_str(), side,
                    result.Last.Outcome == BENCH_REFUSED ? "not yet supported: " : "", result.Last.Message);
}

bool parseArguments(int argc, char** argv, BenchSettings* settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool value = i + 1 < argc;
        if (argument == "--scale" && value)
            settings->Scale = std::strtod(argv[++i], nullptr);
        else if (argument == "--runs" && value)
            settings->Runs = std::atoi(argv[++i]);
        else if (argument == "--limit" && value)
            settings->Limit = std::strtod(argv[++i], nullptr);
        else if (argument == "--text")
            settings->Text = true;
        else if (argument == "--only" && value) {
            std::string names = argv[++i];
            for (size_t start = 0, comma; start <= names.size(); start = comma + 1) {
                comma = std::min(names.find(',', start), names.size());
                settings->Only.push_back(names.substr(start, comma - start));
            }
        } else if (settings->Data.empty() && argument[0] != '-')
            settings->Data = argument;
        else
            return false;
    }
    return !settings->Data.empty() && settings->Scale > 0 && settings->Runs > 0 && settings->Limit > 0;
}

bool wanted(const BenchSettings& settings, const BenchQuery& query) {
    return settings.Only.empty() || std::find(settings.Only.begin(), settings.Only.end(), query.Name) != settings.Only.end();
}

}  // namespace

int main(int argc, char** argv) {
    BenchSettings settings;
    if (!parseArguments(argc, argv, &settings)) {
        std::fprintf(stderr, "usage: bench_client <data directory> --scale S [--text] [--runs N] [--limit SECONDS] [--only NAME,...]\n");
        return 2;
    }
    // A child ended at the time limit closes its pipe: writing to it must
    // fail, not end the benchmark.
    ::signal(SIGPIPE, SIG_IGN);
    const long orders = scaled(settings.Scale, 1000000);
    std::printf("Scale %g: %ld orders, %ld customers; median of %d runs after a warm-up, limit %.0f s a run\n\n",
                settings.Scale, orders, scaled(settings.Scale, 100000), settings.Runs, settings.Limit);
    printHeader(settings.Text);

    bool connected = true;
    std::vector<BenchMeasured> measured;
    for (const BenchQuery& query : makeQueries(settings.Scale)) {
        if (!wanted(settings, query))
            continue;
        BenchMeasured m{query, {}, {}, {}};
        // The drivers leave the syncing of their commits to the system, so
        // that the writes compare like with like (ours sync unless told).
        m.Ours.Connection = "DRIVER={FlatDbase};Database=" + settings.Data + "/dbf;CommitSync=0";
        m.Theirs.Connection = "DRIVER={SQLite3Bench};Database=" + settings.Data + "/bench.sqlite;SyncPragma=OFF";
        m.Text.Connection = "DRIVER={FlatText};Database=" + settings.Data + "/csv;CommitSync=0";
        std::vector<BenchSide*> sides = {&m.Ours, &m.Theirs};
        if (settings.Text)
            sides.push_back(&m.Text);
        measure(query, settings, orders, sides);
        printRow(m, settings.Text, settings.Limit);
        for (const BenchSide* side : sides)
            connected = connected && std::strncmp(side->Last.Message, "cannot connect", 14) != 0;
        measured.push_back(m);
    }

    std::printf("\nNot run:\n");
    for (const BenchMeasured& m : measured) {
        printNote("ours", m.Query, m.Ours);
        printNote("SQLite", m.Query, m.Theirs);
        if (settings.Text)
            printNote("text", m.Query, m.Text);
    }

    BenchRaw raw;
    if (measureRaw(settings.Data + "/dbf/orders.dbf", settings.Runs, &raw)) {
        std::printf("\nRaw limits over orders.dbf (%ld records, best of %d):\n", raw.Records, settings.Runs + 1);
        std::printf("- read the file's bytes: %.1f ms\n", raw.ReadSeconds * 1000);
        std::printf("- decode amount and count the filter's %ld rows: %.1f ms (%.0f M rows/s)\n", raw.Matching,
                    raw.FilterSeconds * 1000, double(raw.Records) / raw.FilterSeconds / 1e6);
        std::printf("- decode all six fields to text: %.1f ms\n", raw.DecodeSeconds * 1000);
        for (const BenchMeasured& m : measured)
            if (m.Query.Raw != BENCH_RAW_NONE && m.Ours.running())
                std::printf("- %s, ours against the %s loop: %.2fx\n", m.Query.Name.c_str(),
                            m.Query.Raw == BENCH_RAW_FILTER ? "filter" : "decode",
                            m.Ours.median() / (m.Query.Raw == BENCH_RAW_FILTER ? raw.FilterSeconds : raw.DecodeSeconds));
    } else {
        std::printf("\nRaw limits: cannot read %s/dbf/orders.dbf\n", settings.Data.c_str());
    }

    BenchRaw csv;
    if (measureRawCsv(settings.Data + "/csv/orders.csv", settings.Runs, &csv)) {
        std::printf("\nRaw limits over orders.csv (%ld records, best of %d):\n", csv.Records, settings.Runs + 1);
        std::printf("- find the line ends: %.1f ms\n", csv.ReadSeconds * 1000);
        std::printf("- split to amount, parse it and count the filter's %ld rows: %.1f ms (%.0f M rows/s)\n",
                    csv.Matching, csv.FilterSeconds * 1000, double(csv.Records) / csv.FilterSeconds / 1e6);
        std::printf("- split all six fields to text: %.1f ms\n", csv.DecodeSeconds * 1000);
        for (const BenchMeasured& m : measured)
            if (settings.Text && m.Query.Raw != BENCH_RAW_NONE && m.Text.running())
                std::printf("- %s, text against the %s loop: %.2fx\n", m.Query.Name.c_str(),
                            m.Query.Raw == BENCH_RAW_FILTER ? "filter" : "decode",
                            m.Text.median() / (m.Query.Raw == BENCH_RAW_FILTER ? csv.FilterSeconds : csv.DecodeSeconds));
    } else {
        std::printf("\nRaw limits: cannot read %s/csv/orders.csv\n", settings.Data.c_str());
    }
    return connected ? 0 : 1;
}
