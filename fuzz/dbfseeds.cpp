// dbfseeds: writes the seed inputs of the dBASE file target, one framed
// table per file, into the folder given. The tables are made by the driver
// itself through SQL, so that the seeds are files it writes.
//
//   dbfseeds <folder>
#include "fuzzclient.h"
#include "fuzztableframe.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One table to make. Name becomes the seed's file name, and the statements run in order in a
// folder of their own. They have to create a table t with an index t_k, since main collects the
// files under those names.
struct Shape {
    const char* Name;
    std::vector<std::string> Statements;
};

std::vector<std::string> rows(const char* prefix, int count, const char* suffix) {
    std::vector<std::string> statements;
    // 101 is prime, so i from 1 to 100 gives distinct numbers from 1 to 100 in scattered order:
    // 37, 74, 10 (111 - 101), 47. Beyond 101 rows the numbers repeat.
    for (int i = 1; i <= count; ++i)
        statements.push_back(std::string(prefix) + std::to_string((i * 37) % 101) + suffix);
    return statements;
}

std::vector<Shape> shapes() {
    std::vector<Shape> all;
    // Each column gets a NULL in at least one insert, and the delete runs before the last insert,
    // so a record is added after one was deleted.
    all.push_back({"mixed",
                   {"CREATE TABLE t (k NUMERIC(6,0), name CHAR(12), d DATE, m MEMO, l LOGICAL, f NUMERIC(10,3))",
                    "CREATE INDEX t_k ON t (k)",
                    "INSERT INTO t VALUES (1, 'one', {d '2001-02-03'}, 'memo one', .T., 1.5)",
                    "INSERT INTO t VALUES (2, 'two', NULL, NULL, .F., -0.125)",
                    "INSERT INTO t VALUES (NULL, NULL, {d '1999-12-31'}, 'a longer memo text', NULL, NULL)",
                    "DELETE FROM t WHERE k = 2",
                    "INSERT INTO t VALUES (3, 'three', {d '2020-02-29'}, '', .T., 99.999)"}});
    // The index exists before the 80 rows go in, so it grows by one out-of-order key at a time:
    // key37, key74, key10.
    Shape deep{"deep", {"CREATE TABLE t (k CHAR(8), n NUMERIC(4,0))", "CREATE INDEX t_k ON t (k)"}};
    for (const std::string& row : rows("INSERT INTO t VALUES ('key", 80, "', 1)"))
        deep.Statements.push_back(row);
    all.push_back(deep);
    all.push_back({"date",
                   {"CREATE TABLE t (k DATE, m MEMO)", "CREATE UNIQUE INDEX t_k ON t (k)",
                    "INSERT INTO t VALUES ({d '2001-01-01'}, 'x')", "INSERT INTO t VALUES ({d '1970-06-15'}, NULL)"}});
    // The insert leaves k out, so the indexed value comes from the column's default.
    all.push_back({"defaults",
                   {"CREATE TABLE t (k CHAR(4) DEFAULT 'none' NOT NULL, n NUMERIC(5,2) DEFAULT 1.5)",
                    "CREATE INDEX t_k ON t (k)", "INSERT INTO t (n) VALUES (2)"}});
    all.push_back({"binary",
                   {"CREATE TABLE t (k DOUBLE PRECISION, n LONG, s CHAR(254))", "CREATE INDEX t_k ON t (k)",
                    "INSERT INTO t VALUES (123456789.125, 2147483647, 'x')", "INSERT INTO t VALUES (-0.5, NULL, NULL)"}});
    all.push_back({"empty", {"CREATE TABLE t (k NUMERIC(3,0))", "CREATE INDEX t_k ON t (k)"}});
    return all;
}

// A file the table did not need, such as a memo file, comes back as an empty string. Only main
// decides which files must have content.
std::string take(FuzzFiles& files, const std::string& name) {
    auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dbfseeds <folder>\n");
        return 2;
    }
    FuzzClient client;
    for (const Shape& shape : shapes()) {
        const std::string dir = fuzzMakeTempDir();
        if (!client.connect(dir))
            return 1;
        for (const std::string& sql : shape.Statements)
            if (!SQL_SUCCEEDED(client.run(sql))) {
                std::fprintf(stderr, "dbfseeds: %s failed: %s\n", shape.Name, sql.c_str());
                return 1;
            }
        // The files are read after the disconnect, so that whatever the driver writes while
        // closing is in the seed.
        client.disconnect();
        FuzzFiles files = fuzzReadFiles(dir);
        FuzzTableFrame frame{take(files, "t.dbf"), take(files, "t.dbt"), take(files, "t.inf"),
                             take(files, "t_k.ndx")};
        if (frame.Dbf.empty() || frame.Ndx.empty()) {
            std::fprintf(stderr, "dbfseeds: %s made no t.dbf or t_k.ndx\n", shape.Name);
            return 1;
        }
        std::ofstream(std::string(argv[1]) + "/" + shape.Name, std::ios::binary) << frame.encode();
    }
    return 0;
}
