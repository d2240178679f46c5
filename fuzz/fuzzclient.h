// What the fuzz targets share: an ODBC client of the dBASE driver that
// calls the driver's SQL* entry points in-process (no driver manager), a
// statement runner that reads every value a statement gives, and a
// directory's files held in memory so that a target can put a database back
// as it was.
//
// The client never stops on an error from the driver: any result is a
// valid answer to a fuzzed input. What must not happen is a crash, a
// sanitizer report or a hang, and those are the fuzzer's to see.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <string>

// Rows read from one result at most, so that a large join stays quick.
inline constexpr int FUZZ_MAX_ROWS = 2000;
// How long one input's statements may run before they are cancelled.
inline constexpr int FUZZ_INPUT_SECONDS = 3;

// A statement is watched while it runs: once the input has run for
// FUZZ_INPUT_SECONDS, a watchdog thread cancels it with SQLCancel, as an
// application with a time limit would. A legitimately expensive query (a
// cross join of many tables) is so cut short, while work that does not
// heed the cancel still runs into the fuzzer's own timeout and is reported.
void fuzzStartInput();
class FuzzWatch {
public:
    explicit FuzzWatch(SQLHSTMT stmt);
    ~FuzzWatch();
    FuzzWatch(const FuzzWatch&) = delete;
    FuzzWatch& operator=(const FuzzWatch&) = delete;
};

class FuzzClient {
public:
    FuzzClient();
    ~FuzzClient();
    FuzzClient(const FuzzClient&) = delete;
    FuzzClient& operator=(const FuzzClient&) = delete;

    // Connects to the directory of tables; false when the driver refuses.
    bool connect(const std::string& directory);
    void disconnect();
    SQLHDBC getDbc() const { return Dbc; }

    void setAutoCommit(bool on);
    void rollback();

    // Prepares sql, binds every parameter marker to a value of a kind that
    // depends on its position (text, integer, double, date, NULL; the text
    // is given as textType's value), executes, and reads every row of every
    // result, in C types that vary by row and column. The result of
    // SQLExecute.
    SQLRETURN run(const std::string& sql, const std::string& text = "abc", SQLSMALLINT textType = SQL_VARCHAR);

private:
    SQLHENV Env = nullptr;
    SQLHDBC Dbc = nullptr;
    bool Connected = false;
};

// Reads every column of every row (at most FUZZ_MAX_ROWS) of every result of
// an executed statement.
void fuzzReadResults(SQLHSTMT stmt);

// A directory's regular files by name.
using FuzzFiles = std::map<std::string, std::string>;
FuzzFiles fuzzReadFiles(const std::string& directory);
// Makes the directory hold exactly these files.
void fuzzWriteFiles(const std::string& directory, const FuzzFiles& files);

// A new empty directory under the temporary folder, removed at exit.
std::string fuzzMakeTempDir();

// Confines what the process may write, for the targets whose input is SQL:
// a table name may be any path (a qualifier names a directory), so a fuzzed
// CREATE or DROP TABLE could otherwise make or remove files anywhere. Makes
// a private temporary folder and points TMPDIR at it, so that the fixtures'
// directories and the engine's temporary files go there; then, through
// Landlock, allows writing only beneath it, the working directory and the
// folders named on the command line (the fuzzer's corpus and its artifact
// folder). Reading stays free. Where the kernel has no Landlock it says so
// on stderr and carries on unconfined.
void fuzzConfineWrites(int argc, char** argv);
