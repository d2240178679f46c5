/*
 * Wraps the ODBC handles and turns failed calls into OdbcError exceptions that carry the
 * diagnostic records. A session owns one environment and one connection, and connect has to
 * succeed before the query methods can run. Each of those methods opens its own Statement, which
 * frees its handle when the method returns or throws. execute passes rows to a sink as they
 * arrive, while the catalogue methods gather their rows first and pick columns by position.
 */
#include "odbcsession.h"

#include <cstring>

namespace {

// The private statement attribute that answers the text of the plan.
constexpr SQLINTEGER PLAN_TEXT_ATTRIBUTE = 1052;

// Asks for each record twice: the first call has no buffer and only learns the message length, the
// second fetches the text into length + 1 bytes to leave room for the terminator. Records count
// from 1, and the first number without one ends the loop.
std::vector<OdbcDiagnostic> readDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<OdbcDiagnostic> diagnostics;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, record, state, &native, nullptr, 0, &length)))
            break;
        std::string message(length + 1, '\0');
        SQLGetDiagRec(type, handle, record, state, &native, reinterpret_cast<SQLCHAR*>(message.data()),
                      static_cast<SQLSMALLINT>(message.size()), &length);
        message.resize(std::strlen(message.c_str()));
        diagnostics.push_back({reinterpret_cast<char*>(state), native, message});
    }
    return diagnostics;
}

// SQL_NO_DATA passes because it is the normal end of a fetch, and also the answer to an update or
// delete that touched no row.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return;
    auto diagnostics = readDiagnostics(type, handle);
    // An invalid handle, for one, has no records to read, so a general one is made up and the
    // exception always carries at least one.
    if (diagnostics.empty())
        diagnostics.push_back({"HY000", 0, "the call failed with return code " + std::to_string(rc)});
    throw OdbcError(std::move(diagnostics));
}

// The ODBC calls take their text arguments as writable buffers.
SQLCHAR* asText(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

std::string describe(const std::vector<OdbcDiagnostic>& diagnostics) {
    return diagnostics.empty() ? std::string("ODBC call failed") : diagnostics.front().Message;
}

}  // namespace

// The base class is initialised first, so describe reads the list before it is moved into the
// member.
OdbcError::OdbcError(std::vector<OdbcDiagnostic> diagnostics)
    : std::runtime_error(describe(diagnostics)), Diagnostics(std::move(diagnostics)) {}

// A statement handle freed on every way out.
class OdbcSession::Statement {
public:
    explicit Statement(SQLHDBC connection) {
        // If this fails there is no statement handle to ask, so the error is read from the
        // connection.
        check(SQLAllocHandle(SQL_HANDLE_STMT, connection, &Handle), SQL_HANDLE_DBC, connection);
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, Handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Checks a call's return code, keeping the warnings of one that succeeded.
    SQLRETURN call(SQLRETURN rc) {
        check(rc, SQL_HANDLE_STMT, Handle);
        // The records have to be read at once, because the next call on the handle discards them.
        if (rc == SQL_SUCCESS_WITH_INFO)
            for (auto& warning : readDiagnostics(SQL_HANDLE_STMT, Handle))
                Warnings.push_back(std::move(warning));
        return rc;
    }

    SQLSMALLINT getColumnCount() {
        SQLSMALLINT count = 0;
        call(SQLNumResultCols(Handle, &count));
        return count;
    }

    std::string getColumnName(SQLUSMALLINT column) {
        SQLCHAR name[256] = {};
        SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        call(SQLDescribeCol(Handle, column, name, sizeof name, &length, &type, &size, &scale, &nullable));
        return reinterpret_cast<char*>(name);
    }

    bool fetch() { return call(SQLFetch(Handle)) != SQL_NO_DATA; }

    // A column's value as text, read in pieces so that long values come whole.
    std::optional<std::string> getText(SQLUSMALLINT column) {
        std::string value;
        char piece[4096];
        for (;;) {
            SQLLEN indicator = 0;
            SQLRETURN rc = SQLGetData(Handle, column, SQL_C_CHAR, piece, sizeof piece, &indicator);
            if (rc == SQL_NO_DATA)
                break;
            // Uses check and not call, since each piece cut to the buffer reports truncation and
            // would leave a warning. A value of 10000 single-byte characters comes as 4095, 4095
            // and 1810, one byte of the buffer going to the terminator; the last piece returns
            // SQL_SUCCESS and ends the loop.
            check(rc, SQL_HANDLE_STMT, Handle);
            if (indicator == SQL_NULL_DATA)
                return std::nullopt;
            value += piece;
            if (rc == SQL_SUCCESS)
                break;
        }
        return value;
    }

    OdbcRow getRow(SQLSMALLINT columns) {
        OdbcRow row;
        // Columns are read in rising order, because a driver may let SQLGetData move only forward
        // within a row.
        for (SQLSMALLINT column = 1; column <= columns; ++column)
            row.push_back(getText(column));
        return row;
    }

    std::vector<OdbcRow> fetchAll() {
        std::vector<OdbcRow> rows;
        SQLSMALLINT columns = getColumnCount();
        while (fetch())
            rows.push_back(getRow(columns));
        return rows;
    }

    SQLHSTMT Handle = SQL_NULL_HSTMT;
    std::vector<OdbcDiagnostic> Warnings;
};

OdbcSession::OdbcSession() {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Environment)))
        throw OdbcError({{"HY001", 0, "cannot allocate an ODBC environment"}});
    // The version has to be set before a connection can be allocated from the environment.
    SQLSetEnvAttr(Environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    check(SQLAllocHandle(SQL_HANDLE_DBC, Environment, &Connection), SQL_HANDLE_ENV, Environment);
}

OdbcSession::~OdbcSession() {
    // The connection must be closed before its handle is freed, and that handle before the
    // environment. Connected is set only after a successful connect, so a failed one skips the
    // disconnect.
    if (Connected)
        SQLDisconnect(Connection);
    SQLFreeHandle(SQL_HANDLE_DBC, Connection);
    SQLFreeHandle(SQL_HANDLE_ENV, Environment);
}

void OdbcSession::connect(const std::string& connectionString) {
    std::string in = connectionString;
    SQLSMALLINT outLength = 0;
    check(SQLDriverConnect(Connection, nullptr, asText(in), SQL_NTS, nullptr, 0,
                           &outLength, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, Connection);
    Connected = true;
}

void OdbcSession::setReadOnly() {
    check(SQLSetConnectAttr(Connection, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0),
          SQL_HANDLE_DBC, Connection);
}

OdbcResult OdbcSession::execute(const std::string& sql, OdbcRowSink& sink) {
    Statement statement(Connection);
    std::string text = sql;
    OdbcResult result;
    statement.call(SQLExecDirect(statement.Handle, asText(text), SQL_NTS));
    SQLSMALLINT columns = statement.getColumnCount();
    // No columns means no result set, and the row count is asked for instead. With columns, begin
    // is called even if no row follows, and an error while fetching can come after the sink has
    // taken some rows.
    if (columns > 0) {
        result.HasResultSet = true;
        std::vector<std::string> names;
        for (SQLSMALLINT column = 1; column <= columns; ++column)
            names.push_back(statement.getColumnName(column));
        sink.begin(names);
        while (statement.fetch())
            sink.row(statement.getRow(columns));
    } else {
        statement.call(SQLRowCount(statement.Handle, &result.RowCount));
    }
    // Taken last, since fetching can add warnings too.
    result.Warnings = std::move(statement.Warnings);
    return result;
}

std::vector<std::string> OdbcSession::getTableNames() {
    Statement statement(Connection);
    std::string every = "%", tableType = "TABLE";
    statement.call(SQLTables(statement.Handle, nullptr, 0, nullptr, 0, asText(every), SQL_NTS, asText(tableType), SQL_NTS));
    std::vector<std::string> names;
    for (const auto& row : statement.fetchAll())
        names.push_back(row.at(2).value_or(""));
    return names;
}

std::vector<OdbcColumnInfo> OdbcSession::getColumns(const std::string& table) {
    Statement statement(Connection);
    std::string name = table;
    statement.call(SQLColumns(statement.Handle, nullptr, 0, nullptr, 0, asText(name),
                              SQL_NTS, nullptr, 0));
    std::vector<OdbcColumnInfo> columns;
    // Result columns: 4 COLUMN_NAME, 5 DATA_TYPE, 6 TYPE_NAME, 7 COLUMN_SIZE, 9 DECIMAL_DIGITS, 11 NULLABLE.
    for (const auto& row : statement.fetchAll()) {
        // Positions in row count from 0, one less than the column numbers above.
        OdbcColumnInfo column;
        column.Name = row.at(3).value_or("");
        column.DataType = row.at(4) ? static_cast<SQLSMALLINT>(std::stoi(*row.at(4))) : 0;
        column.TypeName = row.at(5).value_or("");
        column.Size = row.at(6) ? std::stoi(*row.at(6)) : 0;
        if (row.at(8))
            column.Scale = static_cast<SQLSMALLINT>(std::stoi(*row.at(8)));
        // Only 0, SQL_NO_NULLS, makes a column not nullable; a missing value or 2, unknown, counts
        // as nullable.
        column.Nullable = !row.at(10) || *row.at(10) != "0";
        columns.push_back(column);
    }
    return columns;
}

std::vector<OdbcIndexInfo> OdbcSession::getIndexes(const std::string& table) {
    Statement statement(Connection);
    std::string name = table;
    statement.call(SQLStatistics(statement.Handle, nullptr, 0, nullptr, 0, asText(name),
                                 SQL_NTS, SQL_INDEX_ALL, SQL_QUICK));
    std::vector<OdbcIndexInfo> indexes;
    // Result columns: 4 NON_UNIQUE, 6 INDEX_NAME, 7 TYPE, 9 COLUMN_NAME; the
    // rows come ordered by index and key position, the table's own row first.
    for (const auto& row : statement.fetchAll()) {
        // The row about the table itself has no index name.
        if (!row.at(5))
            continue;
        // A change of name starts a new index, and further rows with that name add key columns:
        // (A, X), (A, Y), (B, Z) gives A with two columns and B with one.
        if (indexes.empty() || indexes.back().Name != *row.at(5))
            indexes.push_back({*row.at(5), row.at(3) && *row.at(3) == "0", {}});
        indexes.back().Columns.push_back(row.at(8).value_or("?"));
    }
    return indexes;
}

std::string OdbcSession::getPlan(const std::string& sql) {
    Statement statement(Connection);
    std::string text = sql;
    // Only prepared, so asking for the plan does not execute the statement.
    statement.call(SQLPrepare(statement.Handle, asText(text), SQL_NTS));
    std::string plan(64 * 1024, '\0');
    for (;;) {
        SQLINTEGER length = 0;
        statement.call(SQLGetStmtAttr(statement.Handle, PLAN_TEXT_ATTRIBUTE, plan.data(),
                                      static_cast<SQLINTEGER>(plan.size()), &length));
        // length leaves out the terminator, so the text is whole only when length is below the
        // buffer size. A plan of 70000 bytes does not fit the first 65536; the buffer becomes
        // 70001 and the second pass returns.
        if (length < static_cast<SQLINTEGER>(plan.size())) {
            plan.resize(std::strlen(plan.c_str()));
            return plan;
        }
        plan.assign(static_cast<size_t>(length) + 1, '\0');
    }
}
