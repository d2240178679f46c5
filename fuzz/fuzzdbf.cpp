// Fuzz target: arbitrary bytes as one dBASE table's files (framed as
// fuzztableframe.h describes). Each input is written to a directory of its
// own table, then read as an application would: a scan of every column, a
// lookup through the index's column, and an update, a delete and an insert
// in a transaction that is rolled back.
#include "fuzzclient.h"
#include "fuzztableframe.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

std::string quoteName(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += c;
    }
    return quoted + "\"";
}

std::string readText(SQLHSTMT stmt, SQLUSMALLINT column) {
    char text[256] = {};
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_CHAR, text, sizeof text, &indicator)) ||
        indicator == SQL_NULL_DATA)
        return "";
    return text;
}

// The first column's name, from the scan of the whole table, which reads
// every value on the way.
std::string scanTable(SQLHDBC dbc) {
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::string first;
    {
        FuzzWatch watch(stmt);
        if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT * FROM t", SQL_NTS))) {
            SQLCHAR name[256] = {};
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (SQL_SUCCEEDED(
                    SQLDescribeCol(stmt, 1, name, sizeof name, &length, &type, &size, &digits, &nullable)))
                first = (const char*)name;
            fuzzReadResults(stmt);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return first;
}

// The column of the table's first index, as the catalog describes it.
std::string indexColumn(SQLHDBC dbc) {
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::string column;
    if (SQL_SUCCEEDED(SQLStatistics(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"t", SQL_NTS, SQL_INDEX_ALL,
                                    SQL_QUICK)))
        while (column.empty() && SQL_SUCCEEDED(SQLFetch(stmt)))
            column = readText(stmt, 9);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return column;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DbfFixture& fx = fixture();
    fuzzStartInput();
    writeTable(fx.Dir, FuzzTableFrame::decode(data, size));
    FuzzClient& client = fx.Client;
    if (!client.connect(fx.Dir))
        return 0;
    const std::string first = scanTable(client.getDbc());
    const std::string key = indexColumn(client.getDbc());
    if (!key.empty()) {
        const std::string where = " FROM t WHERE " + quoteName(key);
        client.run("SELECT *" + where + " = ?", "1");
        client.run("SELECT *" + where + " >= ?", "A");
        client.run("SELECT " + quoteName(key) + where + " < ? ORDER BY 1 DESC", "2001-01-01");
    }
    if (!first.empty()) {
        client.setAutoCommit(false);
        const std::string column = quoteName(first);
        client.run("UPDATE t SET " + column + " = " + column);
        client.run("DELETE FROM t WHERE " + quoteName(key.empty() ? first : key) + " = ?", "1");
        client.run("INSERT INTO t (" + column + ") VALUES (?)", "2");
        client.run("SELECT * FROM t");
        client.rollback();
    }
    client.disconnect();
    return 0;
}
