/*
 * Runs SQL through ODBC for the fuzz targets, moves table files between memory and temporary
 * folders, and limits where the process may write. FuzzClient::run prepares a statement, binds its
 * markers, executes it and fetches the results while a FuzzWatch is in scope. That watch hands the
 * statement to one background thread, which cancels it once the deadline set by fuzzStartInput has
 * passed; before the first such call there is no deadline. fuzzConfineWrites belongs at startup,
 * before other threads exist, because Landlock restricts the calling thread and those it starts
 * later.
 */
#include "fuzzclient.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// ODBC keeps the addresses given here and reads the values at SQLExecute, so values must outlive
// the execution.
void bindParameters(SQLHSTMT stmt, BoundValues& values) {
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumParams(stmt, &count)))
        return;
    for (SQLSMALLINT i = 1; i <= count && i <= MAX_BOUND_PARAMS; ++i) {
        // Markers take turns as text, integer, double, date and NULL. Marker 7 gives (7 - 1) % 5 =
        // 1, an integer.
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
            // The buffer is not read here: the indicator SQL_NULL_DATA makes the parameter NULL.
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
    // Only SQL_SUCCESS_WITH_INFO, the code for a truncated piece, asks for another call. With
    // two-byte SQLWCHAR, a 40-character value read as SQL_C_CHAR comes as 15, 15 and 10
    // characters, each piece with a terminator. The count bounds the loop if the driver keeps
    // reporting truncation.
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
    // Five successive rows take a column through all five cases: column 1 starts with wide text in
    // row 0, then integer, double, timestamp and narrow text. A conversion the driver refuses is
    // simply passed over.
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
    // A statement without a result set, such as an INSERT, reports zero columns and has nothing to
    // fetch.
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) || columns <= 0)
        return;
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[64];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // The answers are dropped; the call is there to run the driver's describe code.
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
    // All statements of one input share this deadline; watch() does not renew it. The steady clock
    // keeps it unaffected by changes to the system time.
    void startInput() {
        std::lock_guard<std::mutex> guard(Lock);
        Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(FUZZ_INPUT_SECONDS);
    }
    // Holds one statement at a time; a second call replaces the first. A statement that starts
    // after the deadline is cancelled at the thread's next check.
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
    // The members are initialised before the constructor's body runs, so the new thread finds the
    // mutex and the deadline ready.
    Watchdog() { std::thread([this] { run(); }).detach(); }
    void run() {
        for (;;) {
            // Sleeps without the lock, so watch() and unwatch() are not held up. A cancel can come
            // some 50 ms after the deadline.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard<std::mutex> guard(Lock);
            if (Stmt && !Cancelled && std::chrono::steady_clock::now() >= Deadline) {
                // Called with the lock held, which keeps unwatch() from returning, and the handle
                // from being freed, during the call.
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

// The first result is already open after the execute, hence the loop tests at its end.
// SQLMoreResults answers SQL_NO_DATA after the last one, which does not count as success.
void fuzzReadResults(SQLHSTMT stmt) {
    do
        readResult(stmt);
    while (SQL_SUCCEEDED(SQLMoreResults(stmt)));
}

FuzzClient::FuzzClient() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env);
    // The ODBC version has to be set before a connection handle can be allocated from the
    // environment.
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
    // The braces keep a semicolon in the path from ending the Database value.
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
    // ODBC refuses to disconnect while a transaction is open, so pending changes are rolled back
    // first.
    SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK);
    SQLDisconnect(Dbc);
    Connected = false;
}

void FuzzClient::setAutoCommit(bool on) {
    SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
}

void FuzzClient::rollback() { SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK); }

// Returns the code of the prepare or, if that succeeded, of the execute; failures while fetching
// do not show in it.
SQLRETURN FuzzClient::run(const std::string& sql, const std::string& text, SQLSMALLINT textType) {
    SQLHSTMT stmt = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &stmt)))
        return SQL_ERROR;
    BoundValues values;
    // Leaves room for a final zero: a text of 100 bytes is cut to 63.
    const size_t textLength = std::min(text.size(), sizeof values.Text - 1);
    std::memcpy(values.Text, text.data(), textLength);
    values.TextLength = (SQLLEN)textLength;
    values.TextType = textType;
    SQLRETURN rc = SQL_ERROR;
    {
        // The inner block ends the watch before the statement handle is freed below.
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

// Takes only the regular files directly in the folder. A folder that cannot be opened gives an
// empty map, and an empty file still gets an entry.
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
    // Paths are gathered first and removed afterwards, so that the folder does not change under
    // the iterator.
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
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name from here on.
    if (!mkdtemp(pattern.data()))
        std::abort();
    // This call also constructs the list before removeTempDirs is registered. Exit work runs in
    // reverse order, so the folders are removed while the list still exists.
    if (tempDirs().empty())
        std::atexit(removeTempDirs);
    tempDirs().push_back(pattern);
    return pattern;
}

namespace {

// Landlock ABI 3's right, newer than some system headers.
constexpr __u64 ACCESS_FS_TRUNCATE = 1ULL << 14;

// The write rights Landlock knows at the kernel's ABI version.
__u64 writeRights(long abi) {
    // Landlock rejects a ruleset naming rights the kernel does not know, so newer ones are added
    // by version: ABI 2 gets REFER, ABI 3 also truncation. Read rights are left out and so stay
    // unrestricted.
    __u64 rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                   LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR |
                   LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                   LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= ACCESS_FS_TRUNCATE;
    return rights;
}

// The folders the fuzzer may write: its corpus folders and the folder of
// -artifact_prefix; other flags are skipped.
std::vector<std::string> commandLineFolders(int argc, char** argv) {
    std::vector<std::string> folders;
    const std::string artifactFlag = "-artifact_prefix=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::error_code ignored;
        // The prefix may end in part of a file name: "out/crash-" gives the folder "out" under the
        // current one, made absolute.
        if (arg.rfind(artifactFlag, 0) == 0)
            folders.push_back(std::filesystem::absolute(arg.substr(artifactFlag.size()), ignored)
                                  .parent_path()
                                  .string());
        else if (arg[0] != '-' && std::filesystem::is_directory(arg, ignored))
            folders.push_back(arg);
    }
    return folders;
}

bool allowWritesBeneath(int ruleset, const std::string& folder, __u64 rights) {
    // O_PATH is enough to name the folder in a rule, and the descriptor can be closed once the
    // rule is added.
    const int fd = open(folder.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    landlock_path_beneath_attr rule = {};
    rule.allowed_access = rights;
    rule.parent_fd = fd;
    const bool added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    close(fd);
    return added;
}

}  // namespace

void fuzzConfineWrites(int argc, char** argv) {
    const std::string root = fuzzMakeTempDir();
    // Later calls of fuzzMakeTempDir now create their folders beneath root, which is among the
    // folders allowed below.
    setenv("TMPDIR", root.c_str(), 1);
    // With the version flag, this call creates nothing and returns the ABI version, or a negative
    // number without Landlock.
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        std::fprintf(stderr, "fuzz: no Landlock in this kernel; SQL may write outside %s\n", root.c_str());
        return;
    }
    landlock_ruleset_attr attr = {};
    attr.handled_access_fs = writeRights(abi);
    const int ruleset = (int)syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
    std::vector<std::string> folders = commandLineFolders(argc, argv);
    folders.push_back(root);
    folders.push_back(std::filesystem::current_path().string());
    bool confined = ruleset >= 0;
    for (const std::string& folder : folders)
        confined = confined && allowWritesBeneath(ruleset, folder, attr.handled_access_fs);
    // An unprivileged process must give up gaining privileges before the kernel lets it restrict
    // itself.
    confined = confined && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    if (ruleset >= 0)
        close(ruleset);
    // A kernel without Landlock only earned a warning above; where Landlock exists, any failed
    // step, such as a folder that cannot be opened, ends the process.
    if (!confined) {
        std::perror("fuzz: confining writes failed");
        std::abort();
    }
}
