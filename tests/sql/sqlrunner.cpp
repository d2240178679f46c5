// sqlrunner: runs SQL script files in the sqllogictest format through the
// driver manager against one format driver (dBASE unless --driver names
// another), each script on its own fresh temporary database directory.
//
//   sqlrunner [--driver dbase|text] <script>...
//
// A script is records separated by blank lines; "#" lines are comments.
//   statement ok                      the SQL that follows succeeds
//   statement count <n>               it succeeds and SQLRowCount gives n
//   statement error [<state> [<native>]]
//                                     it fails at prepare, execute or while
//                                     its rows are fetched, with that
//                                     SQLSTATE and native number when given
//   query <types> [nosort|rowsort|valuesort] [<label>]
//   <SQL>
//   ----
//   <expected values, one per line>
//                                     types: one letter a column, I integer,
//                                     T text, R real (printed "%.3f"); NULL
//                                     is "NULL", empty text "(empty)".
//                                     rowsort sorts the rows, valuesort the
//                                     values, before they are compared
//   plan
//   <SQL>
//   ----
//   |<expected plan line>             the statement prepares, and its plan
//                                     (statement attribute 1052) is these
//                                     lines, each written after a "|" so
//                                     that blanks and empty lines show
//   hash-threshold <n>                results of more than n values are
//                                     compared as "<count> values hashing
//                                     to <md5 of each value and a newline>"
//   autocommit on|off                 switches the connection's auto-commit
//   commit / rollback                 ends the open transaction (SQLEndTran)
//   halt                              stops the script
//   file <name>
//   <line>...                         writes the lines into the file <name>
//                                     of the database directory, each ended
//                                     by a line feed; in a line \r is a
//                                     carriage return, \xHH the byte HH,
//                                     \\ a backslash, and a final \c leaves
//                                     the line without its line feed
//   skipif <name> / onlyif <name>     the record runs unless / only when
//                                     <name> is "flatsql" or the driver's
//                                     name (dbase, text)
// A failure is reported as <file>:<line> with what was expected and what
// came; the program exits 1 when any record failed.
#include "sqlmd5.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const ENGINE_NAME = "flatsql";

// The drivers a script can run on: the runner's name and the registered one.
struct DriverName {
    const char* Short;
    const char* Registered;
};
const DriverName DRIVERS[] = {{"dbase", "FlatDbase"}, {"text", "FlatText"}};
const DriverName* Driver = &DRIVERS[0];

struct ScriptRecord {
    int Line = 0;                    // of the record's first line
    std::vector<std::string> Lines;  // without comments and condition lines
    bool Skipped = false;
};

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> list;
    for (std::string word; in >> word;)
        list.push_back(word);
    return list;
}

std::vector<ScriptRecord> readScript(std::istream& in) {
    std::vector<ScriptRecord> records;
    ScriptRecord current;
    std::string line;
    int number = 0;
    auto flush = [&] {
        if (!current.Lines.empty())
            records.push_back(current);
        current = ScriptRecord();
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) {
            flush();
            continue;
        }
        // A comment inside expected values would be a value: only whole
        // comment lines outside results are dropped.
        const bool inResult = std::find(current.Lines.begin(), current.Lines.end(), "----") != current.Lines.end();
        if (line[0] == '#' && !inResult)
            continue;
        const std::vector<std::string> list = words(line);
        if (current.Lines.empty() && list.size() >= 2 && (list[0] == "skipif" || list[0] == "onlyif")) {
            if ((list[0] == "skipif") == (list[1] == ENGINE_NAME || list[1] == Driver->Short))
                current.Skipped = true;
            if (!current.Line)
                current.Line = number;
            continue;
        }
        if (!current.Line)
            current.Line = number;
        current.Lines.push_back(line);
    }
    flush();
    return records;
}

struct Diagnostic {
    std::string State;
    SQLINTEGER Native = 0;
    std::string Message;
    std::string describe() const {
        return State.empty() ? "no diagnostic" : State + " (" + std::to_string(Native) + ") " + Message;
    }
};

Diagnostic diagnosticOf(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = "";
    SQLCHAR message[1024] = "";
    SQLSMALLINT length = 0;
    Diagnostic diag;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &diag.Native, message, sizeof message, &length))) {
        diag.State = reinterpret_cast<char*>(state);
        diag.Message = reinterpret_cast<char*>(message);
    }
    return diag;
}

// The outcome of running one statement to its end.
struct Outcome {
    bool Failed = false;
    Diagnostic Error;
    SQLSMALLINT Columns = 0;
    SQLLEN RowCount = -1;
    std::vector<std::vector<std::string>> Rows;  // raw text; NULL as a missing value
    std::vector<std::vector<bool>> Nulls;
};

class ScriptRunner {
public:
    explicit ScriptRunner(std::string scriptPath) : ScriptPath(std::move(scriptPath)) {}
    ~ScriptRunner();

    // Runs the whole script; the number of failed records, or -1 when the
    // script could not be run at all.
    int run();

private:
    bool connect();
    void report(const ScriptRecord& record, const std::string& what);
    // Reports a failed connection call; true when rc is a success.
    bool succeeded(const ScriptRecord& record, SQLRETURN rc);
    bool runRecord(const ScriptRecord& record);
    bool runStatement(const ScriptRecord& record, const std::vector<std::string>& head);
    bool runQuery(const ScriptRecord& record, const std::vector<std::string>& head);
    bool runPlan(const ScriptRecord& record);
    bool writeFile(const ScriptRecord& record, const std::vector<std::string>& head);
    Outcome execute(const std::string& sql);

    std::string ScriptPath;
    std::filesystem::path Root;      // temporary; holds the database
    std::filesystem::path Database;
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    size_t HashThreshold = 0;
    int Failures = 0;
};

ScriptRunner::~ScriptRunner() {
    if (Dbc) {
        SQLDisconnect(Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
    }
    if (Env)
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    if (!Root.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
}

bool ScriptRunner::connect() {
    char pattern[] = "/tmp/flatsql-sqltest.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::cerr << ScriptPath << ": cannot make a temporary directory\n";
        return false;
    }
    Root = pattern;
    Database = Root / "data";
    std::filesystem::create_directory(Database);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env);
    SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc);
    // The directory is one mkdtemp made: no character of it needs quoting.
    const std::string in = std::string("DRIVER=") + Driver->Registered + ";Database=" + Database.string();
    SQLCHAR out[1024];
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, out, sizeof out, &length,
                                          SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        std::cerr << ScriptPath << ": cannot connect (" << in << "): "
                  << diagnosticOf(SQL_HANDLE_DBC, Dbc).describe() << "\n";
        return false;
    }
    return true;
}

bool ScriptRunner::succeeded(const ScriptRecord& record, SQLRETURN rc) {
    if (SQL_SUCCEEDED(rc))
        return true;
    report(record, record.Lines[0] + " failed: " + diagnosticOf(SQL_HANDLE_DBC, Dbc).describe());
    return false;
}

void ScriptRunner::report(const ScriptRecord& record, const std::string& what) {
    ++Failures;
    std::cout << ScriptPath << ":" << record.Line << ": " << what << "\n";
}

int ScriptRunner::run() {
    std::ifstream in(ScriptPath);
    if (!in) {
        std::cerr << ScriptPath << ": cannot read the script\n";
        return -1;
    }
    const std::vector<ScriptRecord> records = readScript(in);
    if (!connect())
        return -1;
    int ran = 0;
    for (const ScriptRecord& record : records) {
        if (record.Skipped)
            continue;
        if (words(record.Lines[0]) == std::vector<std::string>{"halt"})
            break;
        ++ran;
        runRecord(record);
    }
    std::cout << ScriptPath << ": " << ran << " records, " << Failures << " failed\n";
    return Failures;
}

bool ScriptRunner::runRecord(const ScriptRecord& record) {
    const std::vector<std::string> head = words(record.Lines[0]);
    if (head[0] == "statement")
        return runStatement(record, head);
    if (head[0] == "query")
        return runQuery(record, head);
    if (head[0] == "plan")
        return runPlan(record);
    if (head[0] == "file")
        return writeFile(record, head);
    if (head[0] == "autocommit" && head.size() == 2 && (head[1] == "on" || head[1] == "off")) {
        const SQLULEN mode = head[1] == "on" ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        return succeeded(record, SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), 0));
    }
    if ((head[0] == "commit" || head[0] == "rollback") && head.size() == 1)
        return succeeded(record, SQLEndTran(SQL_HANDLE_DBC, Dbc, head[0] == "commit" ? SQL_COMMIT : SQL_ROLLBACK));
    if (head[0] == "hash-threshold" && head.size() == 2) {
        HashThreshold = std::strtoul(head[1].c_str(), nullptr, 10);
        return true;
    }
    report(record, "not a record: " + record.Lines[0]);
    return false;
}

std::string joinLines(const std::vector<std::string>& lines, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i)
        text += (i > from ? "\n" : "") + lines[i];
    return text;
}

Outcome ScriptRunner::execute(const std::string& sql) {
    Outcome outcome;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &stmt);
    auto failed = [&] {
        outcome.Failed = true;
        outcome.Error = diagnosticOf(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return outcome;
    };
    if (!SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        return failed();
    const SQLRETURN executed = SQLExecute(stmt);
    if (executed != SQL_NO_DATA && !SQL_SUCCEEDED(executed))
        return failed();
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &outcome.Columns)) ||
        !SQL_SUCCEEDED(SQLRowCount(stmt, &outcome.RowCount)))
        return failed();
    while (outcome.Columns > 0) {
        const SQLRETURN fetched = SQLFetch(stmt);
        if (fetched == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(fetched))
            return failed();
        std::vector<std::string> row(outcome.Columns);
        std::vector<bool> nulls(outcome.Columns);
        for (SQLUSMALLINT column = 1; column <= outcome.Columns; ++column) {
            // Long values come in pieces: each call continues the last.
            char piece[4096];
            SQLLEN length = 0;
            SQLRETURN rc;
            while ((rc = SQLGetData(stmt, column, SQL_C_CHAR, piece, sizeof piece, &length)) != SQL_NO_DATA) {
                if (!SQL_SUCCEEDED(rc))
                    return failed();
                if (length == SQL_NULL_DATA) {
                    nulls[column - 1] = true;
                    break;
                }
                const size_t got = length == SQL_NO_TOTAL || length >= SQLLEN(sizeof piece)
                                       ? sizeof piece - 1 : size_t(length);
                row[column - 1].append(piece, got);
                if (rc == SQL_SUCCESS)
                    break;
            }
        }
        outcome.Rows.push_back(std::move(row));
        outcome.Nulls.push_back(std::move(nulls));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return outcome;
}

bool ScriptRunner::runStatement(const ScriptRecord& record, const std::vector<std::string>& head) {
    const std::string sql = joinLines(record.Lines, 1, record.Lines.size());
    const Outcome outcome = execute(sql);
    if (head.size() >= 2 && (head[1] == "ok" || head[1] == "count")) {
        if (outcome.Failed) {
            report(record, "statement failed: " + outcome.Error.describe() + "\n  " + sql);
            return false;
        }
        if (head[1] == "count" && (head.size() < 3 || std::to_string(outcome.RowCount) != head[2])) {
            report(record, "expected a row count of " + (head.size() < 3 ? "?" : head[2]) + ", got " +
                               std::to_string(outcome.RowCount) + "\n  " + sql);
            return false;
        }
        return true;
    }
    if (head.size() < 2 || head[1] != "error") {
        report(record, "statement takes ok, count or error: " + record.Lines[0]);
        return false;
    }
    if (!outcome.Failed) {
        report(record, "statement succeeded, an error was expected\n  " + sql);
        return false;
    }
    const bool stateMatches = head.size() < 3 || outcome.Error.State == head[2];
    const bool nativeMatches = head.size() < 4 || std::to_string(outcome.Error.Native) == head[3];
    if (!stateMatches || !nativeMatches) {
        std::string expected = head[2] + (head.size() >= 4 ? " (" + head[3] + ")" : "");
        report(record, "expected error " + expected + ", got " + outcome.Error.describe() + "\n  " + sql);
        return false;
    }
    return true;
}

// A value printed as the column's type letter asks.
std::string printed(char type, const std::string& text, bool null) {
    if (null)
        return "NULL";
    if (type == 'T')
        return text.empty() ? "(empty)" : text;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0')
        return text;  // not a number: shown as it came, so that the mismatch is visible
    char out[64];
    if (type == 'I')
        std::snprintf(out, sizeof out, "%lld", static_cast<long long>(number));
    else
        std::snprintf(out, sizeof out, "%.3f", number);
    return out;
}

bool ScriptRunner::runQuery(const ScriptRecord& record, const std::vector<std::string>& head) {
    const auto separator = std::find(record.Lines.begin(), record.Lines.end(), "----");
    const size_t sqlEnd = size_t(separator - record.Lines.begin());
    if (head.size() < 2) {
        report(record, "query takes its column types");
        return false;
    }
    const std::string types = head[1];
    const std::string sort = head.size() >= 3 ? head[2] : "nosort";
    const std::string sql = joinLines(record.Lines, 1, sqlEnd);
    const std::vector<std::string> expected(separator == record.Lines.end() ? separator : separator + 1,
                                            record.Lines.end());
    const Outcome outcome = execute(sql);
    if (outcome.Failed) {
        report(record, "query failed: " + outcome.Error.describe() + "\n  " + sql);
        return false;
    }
    if (size_t(outcome.Columns) != types.size()) {
        report(record, "query has " + std::to_string(outcome.Columns) + " columns, the types name " +
                           std::to_string(types.size()) + "\n  " + sql);
        return false;
    }
    std::vector<std::vector<std::string>> rows;
    for (size_t r = 0; r < outcome.Rows.size(); ++r) {
        std::vector<std::string> row;
        for (size_t c = 0; c < types.size(); ++c)
            row.push_back(printed(types[c], outcome.Rows[r][c], outcome.Nulls[r][c]));
        rows.push_back(std::move(row));
    }
    if (sort == "rowsort")
        std::sort(rows.begin(), rows.end());
    std::vector<std::string> actual;
    for (const std::vector<std::string>& row : rows)
        actual.insert(actual.end(), row.begin(), row.end());
    if (sort == "valuesort")
        std::sort(actual.begin(), actual.end());
    if (HashThreshold > 0 && actual.size() > HashThreshold) {
        SqlMd5 md5;
        for (const std::string& value : actual) {
            md5.update(value.data(), value.size());
            md5.update("\n", 1);
        }
        actual = {std::to_string(actual.size()) + " values hashing to " + md5.finishHex()};
    }
    if (actual == expected)
        return true;
    auto shown = [](const std::vector<std::string>& values) {
        std::string text;
        const size_t limit = 40;
        for (size_t i = 0; i < values.size() && i < limit; ++i)
            text += "\n    " + values[i];
        if (values.size() > limit)
            text += "\n    ... " + std::to_string(values.size() - limit) + " more";
        return text.empty() ? std::string("\n    (nothing)") : text;
    };
    report(record, "query result differs\n  " + sql + "\n  expected:" + shown(expected) + "\n  actual:" + shown(actual));
    return false;
}

// The bytes a line of a file record stands for; *ended false when it ends
// in \c.
bool unescapeLine(const std::string& line, std::string* bytes, bool* ended) {
    *ended = true;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            *bytes += line[i];
            continue;
        }
        const char kind = i + 1 < line.size() ? line[i + 1] : '\0';
        if (kind == 'r') {
            *bytes += '\r';
        } else if (kind == '\\') {
            *bytes += '\\';
        } else if (kind == 'c' && i + 2 == line.size()) {
            *ended = false;
        } else if (kind == 'x' && i + 3 < line.size() && std::isxdigit((unsigned char)(line[i + 2])) &&
                   std::isxdigit((unsigned char)(line[i + 3]))) {
            *bytes += char(std::stoi(line.substr(i + 2, 2), nullptr, 16));
            i += 2;
        } else {
            return false;
        }
        ++i;
    }
    return true;
}

bool ScriptRunner::writeFile(const ScriptRecord& record, const std::vector<std::string>& head) {
    if (head.size() != 2 || head[1].find('/') != std::string::npos) {
        report(record, "file takes one plain file name: " + record.Lines[0]);
        return false;
    }
    std::string bytes;
    for (size_t i = 1; i < record.Lines.size(); ++i) {
        bool ended = true;
        if (!unescapeLine(record.Lines[i], &bytes, &ended)) {
            report(record, "a bad escape in: " + record.Lines[i]);
            return false;
        }
        if (ended)
            bytes += '\n';
    }
    std::ofstream out(Database / head[1], std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        report(record, "cannot write " + head[1]);
        return false;
    }
    return true;
}

// The driver's statement attribute that gives the optimized plan as text.
constexpr SQLINTEGER PLAN_ATTRIBUTE = 1052;

bool ScriptRunner::runPlan(const ScriptRecord& record) {
    const auto separator = std::find(record.Lines.begin(), record.Lines.end(), "----");
    const size_t split = size_t(separator - record.Lines.begin());
    const std::string sql = joinLines(record.Lines, 1, split);
    std::string expected;
    for (size_t i = split + 1; i < record.Lines.size(); ++i)
        expected += record.Lines[i].substr(record.Lines[i].empty() ? 0 : 1) + "\n";
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &stmt);
    std::string actual;
    std::string failure;
    if (!SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
        failure = "prepare failed: " + diagnosticOf(SQL_HANDLE_STMT, stmt).describe();
    } else {
        SQLINTEGER length = 0;
        std::vector<char> text(65536);
        if (!SQL_SUCCEEDED(SQLGetStmtAttr(stmt, PLAN_ATTRIBUTE, text.data(), SQLINTEGER(text.size()), &length)))
            failure = "the plan was not given: " + diagnosticOf(SQL_HANDLE_STMT, stmt).describe();
        else
            actual = text.data();
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (failure.empty() && actual == expected)
        return true;
    auto shown = [](const std::string& text) {
        std::string out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            out += "\n    |" + line;
        return out;
    };
    report(record, failure.empty() ? "plan differs\n  " + sql + "\n  expected:" + shown(expected) +
                                         "\n  actual:" + shown(actual)
                                   : failure + "\n  " + sql);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--driver") == 0) {
        const auto named = std::find_if(std::begin(DRIVERS), std::end(DRIVERS),
                                        [&](const DriverName& d) { return std::strcmp(d.Short, argv[2]) == 0; });
        if (named == std::end(DRIVERS)) {
            std::cerr << "sqlrunner: no driver " << argv[2] << "\n";
            return 2;
        }
        Driver = named;
        first = 3;
    }
    if (argc <= first) {
        std::cerr << "usage: sqlrunner [--driver dbase|text] <script>...\n";
        return 2;
    }
    int failed = 0;
    for (int i = first; i < argc; ++i) {
        ScriptRunner runner(argv[i]);
        if (runner.run() != 0)
            ++failed;
    }
    return failed ? 1 : 0;
}
