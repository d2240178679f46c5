// Run: cmake --build build --target dbase_index_bench && build/bench/dbase_index_bench [lookups]
//
// Point lookups by an indexed key against full scans of the same
// 1,000,000-record dBASE table (ID N(8) = 1..1,000,000, NAME C(20)) with an
// NDX index on ID, in-process through the SQL entry points: each query is
// SQLExecDirect of "SELECT NAME FROM people WHERE ID = <key>" with the key
// written into the text, then its one row fetched. Reports lookups per
// second, and per lookup the index nodes and table records read (the
// driver's counters); the scan runs "... WHERE ID + 0 = <key>", which no
// index serves.
#include "baseenv.h"
#include "dbaseconn.h"
#include "dbasefile.h"
#include "dbaseinf.h"
#include "dbasendx.h"

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

BaseConnection* baseCreateConnection(BaseEnv* env) { return new DbaseConnection(env); }

namespace {

constexpr U32 RECORDS = 1000000;
constexpr U32 RECORD_LENGTH = 1 + 8 + 20;

// The records go straight after the header, the index gets its keys in
// order: building the table is not what is measured.
bool makeTable(const std::string& directory) {
    const std::string path = directory + "/people.dbf";
    DbaseTableDefinition definition;
    definition.LanguageDriver = 0x03;
    definition.Fields = {{"ID", 'N', 8}, {"NAME", 'C', 20}};
    if (DbaseTableFile::create(path.c_str(), definition) != UTSUCCESS)
        return false;
    U32 headerLength = 0;
    {
        DbaseTableFile table;
        if (table.open(path.c_str(), true) != UTSUCCESS || table.getRecordLength() != RECORD_LENGTH)
            return false;
        headerLength = table.getHeaderLength();
    }
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file || std::fseek(file, long(headerLength), SEEK_SET) != 0)
        return false;
    char record[RECORD_LENGTH + 1];
    for (U32 id = 1; id <= RECORDS; ++id) {
        std::snprintf(record, sizeof record, " %8u%-20s", id, ("Name " + std::to_string(id)).c_str());
        if (std::fwrite(record, 1, RECORD_LENGTH, file) != RECORD_LENGTH)
            return false;
    }
    const U8 count[4] = {U8(RECORDS), U8(RECORDS >> 8), U8(RECORDS >> 16), U8(RECORDS >> 24)};
    if (std::fputc(0x1A, file) == EOF || std::fseek(file, 4, SEEK_SET) != 0 ||
        std::fwrite(count, 1, 4, file) != 4 || std::fclose(file) != 0)
        return false;

    const std::string ndxPath = directory + "/people_id.ndx";
    DbaseNdxFile ndx;
    if (DbaseNdxFile::create(ndxPath.c_str(), "ID", true, DBASE_NDX_NUMERIC_KEY, false) != UTSUCCESS ||
        ndx.open(ndxPath.c_str(), false) != UTSUCCESS)
        return false;
    for (U32 id = 1; id <= RECORDS; ++id) {
        const F64 key = id;
        if (ndx.insert(reinterpret_cast<const U8*>(&key), id) != UTSUCCESS)
            return false;
    }
    DbaseInfContents contents;
    contents.Indexes.push_back({"people_id.ndx", false});
    return DbaseInfFile::write((directory + "/people.inf").c_str(), contents) == UTSUCCESS;
}

struct Run {
    double Seconds = 0;
    U64 Nodes = 0;
    U64 Records = 0;
    bool Ok = true;
};

Run runQueries(SQLHDBC dbc, const char* where, const std::vector<U32>& keys) {
    Run run;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    const U64 nodes = DbaseNdxFile::getNodesReadSoFar();
    const U64 records = DbaseTableFile::getRecordsReadSoFar();
    const auto start = std::chrono::steady_clock::now();
    char sql[128];
    char name[32];
    SQLLEN length = 0;
    for (U32 key : keys) {
        std::snprintf(sql, sizeof sql, "SELECT NAME FROM people WHERE %s = %u", where, key);
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql), SQL_NTS)) ||
            !SQL_SUCCEEDED(SQLFetch(stmt)) ||
            !SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &length)) ||
            std::strncmp(name, ("Name " + std::to_string(key)).c_str(), sizeof name) != 0 ||
            SQLFetch(stmt) != SQL_NO_DATA)
            run.Ok = false;
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.Nodes = DbaseNdxFile::getNodesReadSoFar() - nodes;
    run.Records = DbaseTableFile::getRecordsReadSoFar() - records;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return run;
}

void report(const char* what, const Run& run, size_t queries) {
    std::printf("%-22s %10.1f queries/s   %8.1f index nodes and %10.1f records read per query%s\n",
                what, double(queries) / run.Seconds, double(run.Nodes) / double(queries),
                double(run.Records) / double(queries), run.Ok ? "" : "   (WRONG ROWS)");
}

}  // namespace

int main(int argc, char** argv) {
    const size_t lookups = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
    char pattern[] = "/tmp/dbase_index_bench.XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string directory = pattern;
    std::printf("building %u records and their index in %s ...\n", RECORDS, pattern);
    if (!makeTable(directory)) {
        std::fprintf(stderr, "cannot make the table\n");
        return 1;
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string in = "DRIVER=x;Database=" + directory;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT)))
        return 1;
    std::vector<U32> keys(lookups);
    U32 seed = 12345;
    for (U32& key : keys) {
        seed = seed * 1103515245U + 12345U;
        key = 1 + (seed >> 8) % RECORDS;
    }
    runQueries(dbc, "ID", {1});  // opens the table once
    report("index lookup", runQueries(dbc, "ID", keys), keys.size());
    const std::vector<U32> scanKeys(keys.begin(), keys.begin() + 5);
    report("full scan", runQueries(dbc, "ID + 0", scanKeys), scanKeys.size());
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    std::filesystem::remove_all(directory);
    return 0;
}
