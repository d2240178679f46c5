#include "fuzzclient.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Markers beyond this are left unbound: the statement then fails with 07002,
// which is a path worth reaching too.
constexpr SQLSMALLINT MAX_BOUND_PARAMS = 32;

// The values the markers are bound to, by position modulo their count.
struct BoundValues {
    SQLINTEGER Integer = 7;
    double Double = 2.5;
    SQL_DATE_STRUCT Date = {2001, 2, 3};
    char Text[64] = {};
    SQLLEN TextLength = 0;
    SQLSMALLINT TextType = SQL_VARCHAR;
    SQLLEN NullIndicator = SQL_NULL_DATA;
    SQLLEN Fixed = 0;
};

void bindParameters(SQLHSTMT stmt, BoundValues& values) {
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumParams(stmt, &count)))
        return;
    for (SQLSMALLINT i = 1; i <= count && i <= MAX_BOUND_PARAMS; ++i) {
        switch ((i - 1) % 5) {
        case 0:
            SQLBindParameter(stmt, i, SQL_PARAM_INPUT, SQL_C_CHAR, values.TextType, 20, 2, values.Text,
                             sizeof values.Text, &values.TextLength);
            break;
        case 1:
            SQLBindParameter(stmt, i, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &values.Integer, 0,
                             &values.Fixed);
            break;
        case 2:
            SQLBindParameter(stmt, i, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &values.Double, 0,
                             &values.Fixed);
            break;
        case 3:
            SQLBindParameter(stmt, i, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &values.Date, 0,
                             &values.Fixed);
            break;
        default:
            SQLBindParameter(stmt, i, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, values.Text,
                             sizeof values.Text, &values.NullIndicator);
            break;
        }
    }
}

// Reads one column as text, 16 bytes at a time, as an application with a
// small buffer would.
void readColumnInPieces(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type) {
    SQLWCHAR piece[8];
    SQLLEN indicator = 0;
    for (int pieces = 0; pieces < 4096; ++pieces) {
        const SQLRETURN rc = SQLGetData(stmt, column, type, piece, sizeof piece, &indicator);
        if (rc != SQL_SUCCESS_WITH_INFO)
            return;
    }
}

// Reads one column in a C type that changes from row to row and column to
// column, so that every conversion out of every column type is reached.
void readColumn(SQLHSTMT stmt, SQLUSMALLINT column, int row) {
    SQLLEN indicator = 0;
    switch ((column + row) % 5) {
    case 0:
        readColumnInPieces(stmt, column, SQL_C_CHAR);
        break;
    case 1:
        readColumnInPieces(stmt, column, SQL_C_WCHAR);
        break;
    case 2: {
        SQLINTEGER integer = 0;
        SQLGetData(stmt, column, SQL_C_SLONG, &integer, 0, &indicator);
        break;
    }
    case 3: {
        double real = 0;
        SQLGetData(stmt, column, SQL_C_DOUBLE, &real, 0, &indicator);
        break;
    }
    default: {
        SQL_TIMESTAMP_STRUCT stamp = {};
        SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &stamp, 0, &indicator);
        break;
    }
    }
}

void readResult(SQLHSTMT stmt) {
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) || columns <= 0)
        return;
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[64];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
    }
    for (int row = 0; row < FUZZ_MAX_ROWS && SQL_SUCCEEDED(SQLFetch(stmt)); ++row)
        for (SQLSMALLINT c = 1; c <= columns; ++c)
            readColumn(stmt, c, row);
}

// The thread that cancels a watched statement past the input's deadline.
class Watchdog {
public:
    static Watchdog& get() {
        // Never destroyed: its thread runs until the process ends.
        static Watchdog* instance = new Watchdog;
        return *instance;
    }
    void startInput() {
        std::lock_guard<std::mutex> guard(Lock);
        Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(FUZZ_INPUT_SECONDS);
    }
    void watch(SQLHSTMT stmt) {
        std::lock_guard<std::mutex> guard(Lock);
        Stmt = stmt;
        Cancelled = false;
    }
    // Waits for a cancel in progress, so that the handle may be freed.
    void unwatch() {
        std::lock_guard<std::mutex> guard(Lock);
        Stmt = nullptr;
    }

private:
    Watchdog() { std::thread([this] { run(); }).detach(); }
    void run() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard<std::mutex> guard(Lock);
            if (Stmt && !Cancelled && std::chrono::steady_clock::now() >= Deadline) {
                SQLCancel(Stmt);
                Cancelled = true;
            }
        }
    }

    std::mutex Lock;
    SQLHSTMT Stmt = nullptr;
    bool Cancelled = false;
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
};

}  // namespace

void fuzzStartInput() { Watchdog::get().startInput(); }

FuzzWatch::FuzzWatch(SQLHSTMT stmt) { Watchdog::get().watch(stmt); }

FuzzWatch::~FuzzWatch() { Watchdog::get().unwatch(); }

void fuzzReadResults(SQLHSTMT stmt) {
    do
        readResult(stmt);
    while (SQL_SUCCEEDED(SQLMoreResults(stmt)));
}

FuzzClient::FuzzClient() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env);
    SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc);
}

FuzzClient::~FuzzClient() {
    disconnect();
    SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, Env);
}

bool FuzzClient::connect(const std::string& directory) {
    disconnect();
    const std::string in = "DRIVER=FlatDbase;Database={" + directory + "}";
    SQLSMALLINT length = 0;
    Connected = SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, &length,
                                               SQL_DRIVER_NOPROMPT));
    if (Connected)
        setAutoCommit(true);
    return Connected;
}

void FuzzClient::disconnect() {
    if (!Connected)
        return;
    SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK);
    SQLDisconnect(Dbc);
    Connected = false;
}

void FuzzClient::setAutoCommit(bool on) {
    SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
}

void FuzzClient::rollback() { SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK); }

SQLRETURN FuzzClient::run(const std::string& sql, const std::string& text, SQLSMALLINT textType) {
    SQLHSTMT stmt = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &stmt)))
        return SQL_ERROR;
    BoundValues values;
    const size_t textLength = std::min(text.size(), sizeof values.Text - 1);
    std::memcpy(values.Text, text.data(), textLength);
    values.TextLength = (SQLLEN)textLength;
    values.TextType = textType;
    SQLRETURN rc = SQL_ERROR;
    {
        FuzzWatch watch(stmt);
        rc = SQLPrepare(stmt, (SQLCHAR*)sql.data(), (SQLINTEGER)sql.size());
        if (SQL_SUCCEEDED(rc)) {
            bindParameters(stmt, values);
            rc = SQLExecute(stmt);
            if (SQL_SUCCEEDED(rc))
                fuzzReadResults(stmt);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rc;
}

FuzzFiles fuzzReadFiles(const std::string& directory) {
    FuzzFiles files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        if (!entry.is_regular_file(ignored))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

void fuzzWriteFiles(const std::string& directory, const FuzzFiles& files) {
    std::error_code ignored;
    std::vector<std::filesystem::path> stale;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored))
        if (!files.count(entry.path().filename().string()))
            stale.push_back(entry.path());
    for (const auto& path : stale)
        std::filesystem::remove_all(path, ignored);
    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize)bytes.size());
    }
}

namespace {

std::vector<std::string>& tempDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

void removeTempDirs() {
    std::error_code ignored;
    for (const auto& dir : tempDirs())
        std::filesystem::remove_all(dir, ignored);
}

}  // namespace

std::string fuzzMakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/flatfuzz.XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    if (tempDirs().empty())
        std::atexit(removeTempDirs);
    tempDirs().push_back(pattern);
    return pattern;
}
