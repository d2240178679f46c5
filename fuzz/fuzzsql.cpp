// Fuzz target: arbitrary SQL against a small fixed database of dBASE tables
// (indexes, a memo, dates, a logical column). The input is up to
// MAX_STATEMENTS statements separated by NUL bytes, run one after another on
// one manual-commit connection with their markers bound, their results read
// in full; the transaction is rolled back after each input. When the files
// differ from the fixture afterwards (DDL, or a commit the input made), the
// connection is closed and the files are put back, so that every input
// starts from the same database.
#include "fuzzclient.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr int MAX_STATEMENTS = 16;

const char* const FIXTURE[] = {
    "CREATE TABLE t (id NUMERIC(4,0), name CHAR(10), born DATE, note MEMO, ok LOGICAL, amount NUMERIC(8,2))",
    "CREATE INDEX t_id ON t (id)",
    "CREATE INDEX t_name ON t (name)",
    "INSERT INTO t VALUES (1, 'ABC', {d '2001-02-03'}, 'first memo', .T., 12.5)",
    "INSERT INTO t VALUES (2, 'abd', {d '1999-12-31'}, NULL, .F., -3.25)",
    "INSERT INTO t VALUES (3, 'XAB', NULL, 'third', NULL, NULL)",
    "INSERT INTO t VALUES (NULL, NULL, {d '2020-02-29'}, '', .T., 0)",
    "INSERT INTO t VALUES (5, 'B', {d '2000-01-01'}, 'fifth memo is longer than the others', .F., 99999.99)",
    "CREATE TABLE u (id NUMERIC(6,0), t_id NUMERIC(4,0), label CHAR(20), d DATE)",
    "CREATE INDEX u_t_id ON u (t_id)",
    "INSERT INTO u VALUES (10, 1, 'one', {d '2001-02-03'})",
    "INSERT INTO u VALUES (11, 1, 'uno', {d '2001-02-04'})",
    "INSERT INTO u VALUES (12, 2, 'two', NULL)",
    "INSERT INTO u VALUES (13, 7, 'none', {d '1900-01-01'})",
    "CREATE TABLE e (x CHAR(1))",
    "CREATE TABLE w (n LONG, r DOUBLE PRECISION, s CHAR(254))",
    "CREATE INDEX w_r ON w (r)",
    "INSERT INTO w VALUES (2147483647, 123456789.125, 'x')",
    "INSERT INTO w VALUES (-2147483648, -0.5, NULL)",
    "INSERT INTO w VALUES (0, NULL, '')",
};

struct SqlFixture {
    std::string Dir;
    FuzzFiles Files;
    FuzzClient Client;

    SqlFixture() : Dir(fuzzMakeTempDir()) {
        if (!Client.connect(Dir))
            std::abort();
        for (const char* sql : FIXTURE)
            if (!SQL_SUCCEEDED(Client.run(sql)))
                std::abort();
        Client.disconnect();
        Files = fuzzReadFiles(Dir);
        reconnect();
    }
    void reconnect() {
        if (!Client.connect(Dir))
            std::abort();
        Client.setAutoCommit(false);
    }
    void restoreWhenChanged() {
        Client.rollback();
        if (fuzzReadFiles(Dir) == Files)
            return;
        Client.disconnect();
        fuzzWriteFiles(Dir, Files);
        reconnect();
    }
};

SqlFixture& fixture() {
    static std::unique_ptr<SqlFixture> instance(new SqlFixture);
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SqlFixture& db = fixture();
    fuzzStartInput();
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int n = 0; n < MAX_STATEMENTS && start <= input.size(); ++n) {
        size_t end = input.find('\0', start);
        if (end == std::string::npos)
            end = input.size();
        db.Client.run(input.substr(start, end - start));
        start = end + 1;
    }
    db.restoreWhenChanged();
    return 0;
}
