// OdbcSession owns one ODBC environment and connection made through the
// driver manager and runs statements on it. Every call either returns its
// whole answer or throws OdbcError carrying every diagnostic record of the
// failed call; warnings of a call that succeeded are kept in the answer.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct OdbcDiagnostic {
    std::string State;
    SQLINTEGER Native = 0;
    std::string Message;
};

class OdbcError : public std::runtime_error {
public:
    explicit OdbcError(std::vector<OdbcDiagnostic> diagnostics);
    const std::vector<OdbcDiagnostic>& getDiagnostics() const { return Diagnostics; }

private:
    std::vector<OdbcDiagnostic> Diagnostics;
};

using OdbcRow = std::vector<std::optional<std::string>>;

// One statement's outcome: a result set, whose rows went to a sink, or the
// count of rows the statement changed.
struct OdbcResult {
    bool HasResultSet = false;
    SQLLEN RowCount = -1;
    std::vector<OdbcDiagnostic> Warnings;
};

// Receives the rows of a result set one by one as they are fetched.
class OdbcRowSink {
public:
    virtual ~OdbcRowSink() = default;
    virtual void begin(const std::vector<std::string>& columns) = 0;
    virtual void row(const OdbcRow& values) = 0;
};

struct OdbcColumnInfo {
    std::string Name;
    std::string TypeName;
    SQLSMALLINT DataType = 0;
    SQLINTEGER Size = 0;
    std::optional<SQLSMALLINT> Scale;
    bool Nullable = true;
};

struct OdbcIndexInfo {
    std::string Name;
    bool Unique = false;
    std::vector<std::string> Columns;
};

class OdbcSession {
public:
    OdbcSession();
    ~OdbcSession();
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    // Connects with a full connection string ("DSN=x;..." or "Driver=...").
    void connect(const std::string& connectionString);
    // Asks the driver to refuse every change (SQL_ATTR_ACCESS_MODE).
    void setReadOnly();

    // Runs one statement; a result set's rows go to the sink as fetched.
    OdbcResult execute(const std::string& sql, OdbcRowSink& sink);

    std::vector<std::string> getTableNames();
    std::vector<OdbcColumnInfo> getColumns(const std::string& table);
    std::vector<OdbcIndexInfo> getIndexes(const std::string& table);

    // The optimized plan of a prepared statement, as the driver describes it.
    std::string getPlan(const std::string& sql);

private:
    class Statement;

    SQLHENV Environment = SQL_NULL_HENV;
    SQLHDBC Connection = SQL_NULL_HDBC;
    bool Connected = false;
};
