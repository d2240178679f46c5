// Fuzz target: arbitrary bytes as one dBASE table's files (framed as
// fuzztableframe.h describes). Each input is written to a directory of its
// own table, then used as an application would: a scan of every column,
// lookups through the index's column, an update, a delete and an insert in
// a transaction that is rolled back, and the same again committed, which
// writes the table, its memos and its index (the next input writes its own
// files anyway).
#include "fuzzclient.h"
#include "fuzztableframe.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct DbfFixture {
    std::string Dir = fuzzMakeTempDir();
    FuzzClient Client;
};

DbfFixture& fixture() {
    static std::unique_ptr<DbfFixture> instance(new DbfFixture);
    return *instance;
}

void writeTable(const std::string& dir, const FuzzTableFrame& frame) {
    FuzzFiles files{{"t.dbf", frame.Dbf}};
    if (!frame.Dbt.empty())
        files["t.dbt"] = frame.Dbt;
    if (!frame.Inf.empty())
        files["t.inf"] = frame.Inf;
    if (!frame.Ndx.empty())
        files["t_k.ndx"] = frame.Ndx;
    fuzzWriteFiles(dir, files);
}

struct Column {
    std::string Name;
    SQLSMALLINT Type = SQL_VARCHAR;
};

// A name in grave accents, the identifier quotes of the default dialect.
std::string quoteName(const std::string& name) {
    std::string quoted = "`";
    for (char c : name) {
        quoted += c;
        if (c == '`')
            quoted += c;
    }
    return quoted + "`";
}

// Every column set to itself, which rewrites each value, memos included.
std::string setEveryColumn(const std::vector<Column>& columns) {
    std::string set;
    for (const Column& column : columns)
        set += (set.empty() ? " SET " : ", ") + quoteName(column.Name) + " = " + quoteName(column.Name);
    return set;
}

// A value of the column's type as text, n of a few.
std::string valueOf(const Column& column, int n) {
    switch (column.Type) {
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
        return "200" + std::to_string(n) + "-01-0" + std::to_string(n + 1);
    case SQL_BIT:
        return std::to_string(n & 1);
    default:
        return std::to_string(n);
    }
}

void changeTable(FuzzClient& client, const std::vector<Column>& columns, const Column& key) {
    const Column& first = columns.front();
    const std::string keyName = quoteName(key.Name), firstName = quoteName(first.Name);
    client.run("UPDATE t" + setEveryColumn(columns) + " WHERE " + keyName + " >= ?", valueOf(key, 0), key.Type);
    client.run("UPDATE t SET " + firstName + " = ?", valueOf(first, 7), first.Type);
    client.run("DELETE FROM t WHERE " + keyName + " = ?", valueOf(key, 1), key.Type);
    client.run("INSERT INTO t (" + firstName + ") VALUES (?)", valueOf(first, 2), first.Type);
    client.run("SELECT * FROM t WHERE " + keyName + " >= ?", valueOf(key, 0), key.Type);
}

std::string readText(SQLHSTMT stmt, SQLUSMALLINT column) {
    char text[256] = {};
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_CHAR, text, sizeof text, &indicator)) ||
        indicator == SQL_NULL_DATA)
        return "";
    return text;
}

// The columns, from the scan of the whole table, which reads every value
// on the way.
std::vector<Column> scanTable(SQLHDBC dbc) {
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::vector<Column> columns;
    {
        FuzzWatch watch(stmt);
        SQLSMALLINT count = 0;
        if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT * FROM t", SQL_NTS)) &&
            SQL_SUCCEEDED(SQLNumResultCols(stmt, &count))) {
            for (SQLSMALLINT c = 1; c <= count; ++c) {
                SQLCHAR name[256] = {};
                SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                if (SQL_SUCCEEDED(
                        SQLDescribeCol(stmt, c, name, sizeof name, &length, &type, &size, &digits, &nullable)))
                    columns.push_back({(const char*)name, type});
            }
            fuzzReadResults(stmt);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return columns;
}

// The column of the table's first index, as the catalog describes it, or
// the first column when there is none.
Column keyColumn(SQLHDBC dbc, const std::vector<Column>& columns) {
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::string column;
    if (SQL_SUCCEEDED(SQLStatistics(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"t", SQL_NTS, SQL_INDEX_ALL,
                                    SQL_QUICK)))
        while (column.empty() && SQL_SUCCEEDED(SQLFetch(stmt)))
            column = readText(stmt, 9);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    for (const Column& candidate : columns)
        if (candidate.Name == column)
            return candidate;
    return columns.front();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DbfFixture& fx = fixture();
    fuzzStartInput();
    writeTable(fx.Dir, FuzzTableFrame::decode(data, size));
    FuzzClient& client = fx.Client;
    if (!client.connect(fx.Dir))
        return 0;
    const std::vector<Column> columns = scanTable(client.getDbc());
    if (!columns.empty()) {
        const Column key = keyColumn(client.getDbc(), columns);
        const std::string where = " FROM t WHERE " + quoteName(key.Name);
        client.run("SELECT *" + where + " = ?", valueOf(key, 1), key.Type);
        client.run("SELECT *" + where + " >= ?", valueOf(key, 2), key.Type);
        client.run("SELECT " + quoteName(key.Name) + where + " < ? ORDER BY 1 DESC", valueOf(key, 3), key.Type);
        client.setAutoCommit(false);
        changeTable(client, columns, key);
        client.rollback();
        client.setAutoCommit(true);
        changeTable(client, columns, key);
    }
    client.disconnect();
    return 0;
}
