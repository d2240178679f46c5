// bench_gen: writes the side-by-side benchmark's data three times, as dBASE
// tables (with .ndx indexes named in .inf files), as CSV files (with their
// .csvt column types; no indexes) and as one SQLite database (with the same
// indexes), from one seeded generator, so that every driver queries the same
// rows.
//
//   bench_gen <directory> [--scale S] [--seed N]
//
// Makes <directory>/dbf/, <directory>/csv/ and <directory>/bench.sqlite
// (none may exist):
//   orders          1,000,000 x S rows: id N(10), customer_id N(10), order_date D,
//                   amount N(12,2), status C(10), comment C(40); index on id
//   customers       100,000 x S rows: id N(10), name C(30), city C(20),
//                   segment C(10); index on id
//   customers_plain the rows of customers, without an index
//   orders_new      orders' columns, empty: where the INSERTs go
// Ids count from 1; 2% of the orders name a customer that does not exist, so
// that an outer join has rows without a partner.
#include "dbasefile.h"
#include "dbaseinf.h"
#include "dbasendx.h"
#include "texttypes.h"
#include "textwriter.h"
#include "uterror.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// splitmix64: the same sequence for a seed on every machine and library.
class BenchRandom {
public:
    // The whole data set follows from this seed and the order of the draws, so adding, dropping or
    // moving a draw changes the rows after it.
    explicit BenchRandom(U64 seed) : State(seed) {}
    U64 next() {
        // State only steps by a fixed amount, wrapping at 64 bits. The mixing is done on the copy
        // z and never feeds back into State.
        U64 z = (State += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. bound - 1.
    U64 below(U64 bound) { return next() % bound; }

private:
    U64 State;
};

// The position in these lists is what gets drawn, so reordering or extending one changes the rows
// a seed gives. Entries must also fit their columns: ten characters for statuses and segments,
// twenty for cities.
const char* const STATUSES[] = {"new", "paid", "shipped", "delivered", "cancelled", "returned"};
const char* const SEGMENTS[] = {"retail", "corporate", "public", "small"};
const char* const CITIES[] = {"Amsterdam", "Athens",  "Barcelona", "Berlin",  "Bordeaux", "Bristol",
                              "Brussels",  "Cologne", "Dublin",    "Geneva",  "Genoa",    "Hamburg",
                              "Helsinki",  "Krakow",  "Leeds",     "Lille",   "Lisbon",   "Lyon",
                              "Madrid",    "Milan",   "Munich",    "Nantes",  "Naples",   "Oslo",
                              "Porto",     "Prague",  "Riga",      "Rome",    "Seville",  "Sofia",
                              "Stockholm", "Tallinn", "Turin",     "Vienna",  "Vilnius",  "Warsaw",
                              "Zagreb",    "Zurich",  "Antwerp",   "Bergen",  "Bologna",  "Bremen",
                              "Dresden",   "Florence", "Glasgow",  "Gdansk",  "Graz",     "Malmo",
                              "Marseille", "Valencia"};
const char* const WORDS[] = {"urgent", "gift",  "fragile", "repeat", "call",   "before", "delivery",
                             "leave",  "at",    "door",    "invoice", "later", "express", "box"};

// Takes the length from the array's type, so passing a pointer fails to compile instead of giving
// a wrong count.
template <class T, size_t N>
constexpr size_t countOf(const T (&)[N]) {
    return N;
}

// One order in a form no output format dictates. The amount is kept in whole cents, so its decimal
// text is exact.
struct OrderRow {
    U64 Id, CustomerId;
    int Year, Month, Day;
    U64 AmountCents;
    std::string Status, Comment;
};

struct CustomerRow {
    U64 Id;
    std::string Name, City, Segment;
};

// Returns false so that a caller can report and fail in one expression, as in "return ok ||
// fail(...)".
bool fail(const std::string& what) {
    std::fprintf(stderr, "bench_gen: %s\n", what.c_str());
    return false;
}

// Falls back to a fixed text when there is no error list or the list is empty, so a message can
// always be built from it.
std::string lastDiagnostic() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    const UtError* error = list ? list->getLast() : nullptr;
    return error ? error->getText() : "no diagnostic";
}

// The civil date days after 2019-01-01 (days from 0000-03-01, so that a
// leap day ends its year).
void dateAfter2019(long days, int* year, int* month, int* day) {
    const long z = days + 737060;
    // The Gregorian calendar repeats every 146,097 days, which is 400 years. The division is only
    // right for z of zero or more, as C++ rounds toward zero.
    const long era = z / 146097;
    const long doe = z - era * 146097;
    // The corrections take out the leap days, so that dividing by 365 gives the year within the
    // era. Day 1460, the first leap day, becomes 1459 and still falls in year 3, as its day 365.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, which makes their lengths follow a pattern of 153 days per
    // five months. Day 306 gives month 10, which is January, and day 1. January and February then
    // belong to the next calendar year, hence the 1 added below.
    const long mp = (5 * doy + 2) / 153;
    *day = int(doy - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = int(yoe + era * 400 + (*month <= 2));
}

OrderRow makeOrder(BenchRandom& random, U64 id, U64 customers) {
    OrderRow row;
    row.Id = id;
    // The range reaches about 2% past the last customer. With 100,000 customers it is 1 to
    // 102,040, and the 2,040 highest ids have no customer. With fewer than 49 customers the extra
    // part is 0 and every order has a partner.
    row.CustomerId = 1 + random.below(customers + customers / 49);
    dateAfter2019(long(random.below(6 * 365)), &row.Year, &row.Month, &row.Day);
    row.AmountCents = 100 + random.below(999900);  // 1.00 .. 9999.99
    row.Status = STATUSES[random.below(countOf(STATUSES))];
    // Draws one to five words but stops before the text would exceed the 40 characters of the
    // comment column. Four times "delivery" makes 35 characters, and a fifth would make 44. The
    // word that no longer fits has already been drawn, so it still advances the generator.
    for (U64 words = 1 + random.below(5); words; --words) {
        const std::string word = WORDS[random.below(countOf(WORDS))];
        if (row.Comment.size() + 1 + word.size() > 40)
            break;
        row.Comment += (row.Comment.empty() ? "" : " ") + word;
    }
    return row;
}

CustomerRow makeCustomer(BenchRandom& random, U64 id) {
    // The values in a braced list are evaluated from left to right, so the city is always drawn
    // before the segment.
    return {id, "Customer " + std::to_string(id), CITIES[random.below(countOf(CITIES))],
            SEGMENTS[random.below(countOf(SEGMENTS))]};
}

// --- dBASE ---------------------------------------------------------------------

// dBASE 7 (0x04), whose field names may be longer than ten bytes (CUSTOMER_ID).
const DbaseTableDefinition ORDERS_DEFINITION = {
    0x04, 0x03,
    {{"ID", 'N', 10}, {"CUSTOMER_ID", 'N', 10}, {"ORDER_DATE", 'D', 8}, {"AMOUNT", 'N', 12, 2},
     {"STATUS", 'C', 10}, {"COMMENT", 'C', 40}}};
// Serves both customers and customers_plain. The field order is the numbering putCustomer uses.
const DbaseTableDefinition CUSTOMERS_DEFINITION = {
    0x03, 0x03, {{"ID", 'N', 10}, {"NAME", 'C', 30}, {"CITY", 'C', 20}, {"SEGMENT", 'C', 10}}};

// Writes whole records after the header that DbaseTableFile::create made,
// then the end mark and the record count: far faster than an append per
// record, and building the tables is not what is measured.
class DbaseBulkWriter {
public:
    // Closes the file when an error made the caller leave before finish, which otherwise closes it
    // and clears File.
    ~DbaseBulkWriter() {
        if (File)
            std::fclose(File);
    }

    bool open(const std::string& path, const DbaseTableDefinition& definition) {
        Path = path;
        if (DbaseTableFile::create(path.c_str(), definition) != UTSUCCESS)
            return fail("cannot create " + path + ": " + lastDiagnostic());
        DbaseTableFile table;
        if (table.open(path.c_str(), true) != UTSUCCESS)
            return fail("cannot open " + path + ": " + lastDiagnostic());
        // The offsets and lengths come from the created file, so put needs no layout of its own.
        Fields = table.getFields();
        // Starts as all spaces, the deletion mark at the front included, where a space means a
        // live record.
        Record.assign(table.getRecordLength(), ' ');
        File = std::fopen(path.c_str(), "r+b");
        return (File && std::fseek(File, long(table.getHeaderLength()), SEEK_SET) == 0) ||
               fail("cannot write " + path);
    }

    // Field values as the format stores them: text left aligned, numbers right.
    void put(size_t field, const std::string& text) {
        const DbaseField& f = Fields[field];
        // Record is reused for every row, so the field is blanked first; otherwise the end of a
        // longer earlier value would remain. Text longer than the field loses its end.
        std::memset(&Record[f.Offset], ' ', f.Length);
        const size_t length = std::min<size_t>(text.size(), f.Length);
        const bool right = f.Type == 'N';
        std::memcpy(&Record[f.Offset + (right ? f.Length - length : 0)], text.data(), length);
    }

    // Writes the record but does not clear it. Each field has to be put again for the next row, or
    // it repeats the old value.
    bool endRecord() {
        ++Count;
        return std::fwrite(Record.data(), 1, Record.size(), File) == Record.size() ||
               fail("cannot write " + Path);
    }

    bool finish() {
        // Stored low byte first on any host: 100,000 becomes A0 86 01 00 in hex. With no records
        // written the count is 0 and the end mark directly follows the header.
        const U8 count[4] = {U8(Count), U8(Count >> 8), U8(Count >> 16), U8(Count >> 24)};
        const bool written = std::fputc(0x1A, File) != EOF && std::fseek(File, 4, SEEK_SET) == 0 &&
                             std::fwrite(count, 1, 4, File) == 4;
        // Closes even after a failed write, so the file is not left open. The result counts too,
        // because buffered data may only fail to be written here.
        const bool closed = std::fclose(File) == 0;
        File = nullptr;
        return (written && closed) || fail("cannot finish " + Path);
    }

private:
    std::string Path;
    std::FILE* File = nullptr;
    std::vector<DbaseField> Fields;
    std::string Record;
    U32 Count = 0;
};

std::string decimalText(U64 cents) {
    char text[32];
    // The cents are padded to two digits: 905 becomes "9.05", not "9.5". Integer arithmetic keeps
    // the text free of rounding.
    std::snprintf(text, sizeof text, "%llu.%02llu", (unsigned long long)(cents / 100),
                  (unsigned long long)(cents % 100));
    return text;
}

// Eight digits without separators, which fill the D field exactly.
std::string dbaseDate(const OrderRow& row) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", row.Year, row.Month, row.Day);
    return text;
}

// The numbers are positions in ORDERS_DEFINITION and must change with it.
void putOrder(DbaseBulkWriter& writer, const OrderRow& row) {
    writer.put(0, std::to_string(row.Id));
    writer.put(1, std::to_string(row.CustomerId));
    writer.put(2, dbaseDate(row));
    writer.put(3, decimalText(row.AmountCents));
    writer.put(4, row.Status);
    writer.put(5, row.Comment);
}

void putCustomer(DbaseBulkWriter& writer, const CustomerRow& row) {
    writer.put(0, std::to_string(row.Id));
    writer.put(1, row.Name);
    writer.put(2, row.City);
    writer.put(3, row.Segment);
}

// A unique numeric index on ID over records 1..count whose ID is the record
// number, and the .inf file that names it beside the table.
bool makeIdIndex(const std::string& directory, const std::string& table, const std::string& file,
                 U64 count) {
    const std::string path = directory + "/" + file;
    if (DbaseNdxFile::create(path.c_str(), "ID", true, DBASE_NDX_NUMERIC_KEY, true) != UTSUCCESS)
        return fail("cannot create " + path + ": " + lastDiagnostic());
    DbaseNdxFile index;
    if (index.open(path.c_str(), false) != UTSUCCESS)
        return fail("cannot open " + path + ": " + lastDiagnostic());
    for (U64 id = 1; id <= count; ++id) {
        // A double holds every id exactly, since the largest scale gives only 10,000,000 of them.
        const double key = double(id);
        U8 bytes[DBASE_NDX_NUMERIC_KEY];
        std::memcpy(bytes, &key, sizeof bytes);  // little-endian, as the file stores it
        // The id doubles as the record number. That holds because generate writes the rows in id
        // order from 1 and skips none.
        if (index.insert(bytes, U32(id)) != UTSUCCESS)
            return fail("cannot index " + path + ": " + lastDiagnostic());
    }
    const std::string inf = directory + "/" + table + ".inf";
    // The true beside the file name repeats the last argument given to create above.
    return DbaseInfFile::write(inf.c_str(), DbaseInfContents{{{file, true}}, {}}) == UTSUCCESS ||
           fail("cannot write " + inf + ": " + lastDiagnostic());
}

// --- CSV -----------------------------------------------------------------------

// One table as a CSV file with a header row, CRLF line ends, and its column
// types beside it.
class CsvBulkWriter {
public:
    // The names and types must list the columns in the same order. The type file is written here,
    // so a table that gets no rows has one too.
    bool open(const std::string& path, const std::vector<std::string>& names,
              const std::vector<TextColumnType>& types) {
        Path = path;
        TextDialect dialect;
        dialect.Delimiter = ',';
        // The views point into names, so they are good only for the duration of this call.
        std::vector<std::string_view> header(names.begin(), names.end());
        return (Writer.create(path, dialect) == UTSUCCESS &&
                Writer.writeRecord(header.data(), U32(header.size())) == UTSUCCESS &&
                writeTextTypeFile(textTypeFilePath(path), types) == UTSUCCESS) ||
               fail("cannot write " + path + ": " + lastDiagnostic());
    }

    // The views may refer to strings built in the caller's argument list, which live only until
    // that call's statement ends.
    bool write(std::initializer_list<std::string_view> fields) {
        return Writer.writeRecord(fields.begin(), U32(fields.size())) == UTSUCCESS ||
               fail("cannot write " + Path + ": " + lastDiagnostic());
    }

    // Has to be called for a table without rows as well; its file then holds just the header row.
    bool finish() { return Writer.close() == UTSUCCESS || fail("cannot finish " + Path + ": " + lastDiagnostic()); }

private:
    std::string Path;
    TextWriter Writer;
};

// The names, the types below and the values in writeOrder are matched by position alone.
const std::vector<std::string> ORDERS_COLUMNS = {"id", "customer_id", "order_date", "amount", "status", "comment"};
// Lengths and decimals repeat those of ORDERS_DEFINITION, so both formats describe the same
// columns.
const std::vector<TextColumnType> ORDERS_TYPES = {{TextType::Integer}, {TextType::Integer}, {TextType::Date},
                                                  {TextType::Real, 12, 2}, {TextType::String, 10},
                                                  {TextType::String, 40}};
const std::vector<std::string> CUSTOMERS_COLUMNS = {"id", "name", "city", "segment"};
const std::vector<TextColumnType> CUSTOMERS_TYPES = {{TextType::Integer}, {TextType::String, 30},
                                                     {TextType::String, 20}, {TextType::String, 10}};

// Year first and zero padded, so the text sorts in date order. Both the CSV file and the SQLite
// table store this form.
std::string isoDate(const OrderRow& row) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", row.Year, row.Month, row.Day);
    return text;
}

bool writeOrder(CsvBulkWriter& writer, const OrderRow& row) {
    return writer.write({std::to_string(row.Id), std::to_string(row.CustomerId), isoDate(row),
                         decimalText(row.AmountCents), row.Status, row.Comment});
}

bool writeCustomer(CsvBulkWriter& writer, const CustomerRow& row) {
    return writer.write({std::to_string(row.Id), row.Name, row.City, row.Segment});
}

// --- SQLite --------------------------------------------------------------------

class SqliteWriter {
public:
    // The statements go first, because sqlite3_close refuses to close a connection that still has
    // unfinalized ones. If generate gave up before COMMIT, closing rolls the open transaction
    // back.
    ~SqliteWriter() {
        for (sqlite3_stmt* statement : Statements)
            sqlite3_finalize(statement);
        sqlite3_close(Db);
    }

    bool open(const std::string& path) {
        // SQLite usually hands back a handle even when opening fails. It is kept in Db, so the
        // error text can be read from it and the destructor closes it.
        return sqlite3_open_v2(path.c_str(), &Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                   SQLITE_OK ||
               failed("open " + path);
    }

    bool run(const char* sql) {
        // sqlite3_exec runs all the statements in the string in turn and stops at the first that
        // fails.
        return sqlite3_exec(Db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || failed(sql);
    }

    // The writer keeps ownership, so callers use the statement but must not finalize it. Returns
    // null on failure, after reporting.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(Db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            failed(sql);
            return nullptr;
        }
        Statements.push_back(statement);
        return statement;
    }

    bool step(sqlite3_stmt* statement) {
        // The result is kept before the reset, which makes the statement ready for the next row. A
        // reset does not clear the bound values, so the insert functions bind every parameter
        // again.
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        return done || failed("insert");
    }

private:
    // sqlite3_errmsg describes the most recent call on the connection, so this has to run before
    // any other call on it.
    bool failed(const std::string& what) { return fail("sqlite: " + what + ": " + sqlite3_errmsg(Db)); }

    sqlite3* Db = nullptr;
    std::vector<sqlite3_stmt*> Statements;
};

void bindText(sqlite3_stmt* statement, int column, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once. This is needed because isoDate's result
    // is a temporary that is gone before the statement is stepped. Parameters count from 1.
    sqlite3_bind_text(statement, column, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

bool insertOrder(SqliteWriter& db, sqlite3_stmt* statement, const OrderRow& row) {
    sqlite3_bind_int64(statement, 1, sqlite3_int64(row.Id));
    sqlite3_bind_int64(statement, 2, sqlite3_int64(row.CustomerId));
    bindText(statement, 3, isoDate(row));
    // SQLite gets the amount as a floating-point number, 12345 cents as 123.45, while the other
    // two formats get decimal text.
    sqlite3_bind_double(statement, 4, double(row.AmountCents) / 100);
    bindText(statement, 5, row.Status);
    bindText(statement, 6, row.Comment);
    return db.step(statement);
}

// The statement decides the table, so the same function fills customers and customers_plain.
bool insertCustomer(SqliteWriter& db, sqlite3_stmt* statement, const CustomerRow& row) {
    sqlite3_bind_int64(statement, 1, sqlite3_int64(row.Id));
    bindText(statement, 2, row.Name);
    bindText(statement, 3, row.City);
    bindText(statement, 4, row.Segment);
    return db.step(statement);
}

const char* const BENCH_SQLITE_SCHEMA =
    "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;"
    "CREATE TABLE orders (id INTEGER, customer_id INTEGER, order_date DATE, amount NUMERIC(12,2),"
    " status CHAR(10), comment CHAR(40));"
    "CREATE TABLE orders_new (id INTEGER, customer_id INTEGER, order_date DATE, amount NUMERIC(12,2),"
    " status CHAR(10), comment CHAR(40));"
    "CREATE TABLE customers (id INTEGER, name CHAR(30), city CHAR(20), segment CHAR(10));"
    "CREATE TABLE customers_plain (id INTEGER, name CHAR(30), city CHAR(20), segment CHAR(10));";
// Run after the rows are in, so each index is built once instead of being updated by every insert,
// and ANALYZE sees the full tables. The unique indexes would also fail on a repeated id.
const char* const BENCH_SQLITE_INDEXES =
    "CREATE UNIQUE INDEX orders_id ON orders(id);"
    "CREATE UNIQUE INDEX customers_id ON customers(id);"
    "ANALYZE;";

// --- The tables ----------------------------------------------------------------

struct BenchCounts {
    // Both members have the same type, so swapped initializers would compile unnoticed: orders
    // come first.
    U64 Orders, Customers;
};

bool generate(const std::string& directory, BenchCounts counts, U64 seed) {
    const std::string dbf = directory + "/dbf", csv = directory + "/csv";
    for (const std::string& folder : {dbf, csv}) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return fail("cannot make " + folder + ": " + error.message());
    }

    SqliteWriter db;
    // One transaction spans all the inserts; without it SQLite would commit after every row.
    if (!db.open(directory + "/bench.sqlite") || !db.run(BENCH_SQLITE_SCHEMA) || !db.run("BEGIN"))
        return false;
    // Preparing needs the tables to exist, so it follows the schema.
    sqlite3_stmt* orderInsert = db.prepare("INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* customerInsert = db.prepare("INSERT INTO customers VALUES (?, ?, ?, ?)");
    sqlite3_stmt* plainInsert = db.prepare("INSERT INTO customers_plain VALUES (?, ?, ?, ?)");
    if (!orderInsert || !customerInsert || !plainInsert)
        return false;

    // One generator serves all the tables, customers first and orders after them. A different
    // number of customers therefore also changes the orders.
    BenchRandom random(seed);
    DbaseBulkWriter customers, plain, orders, ordersNew;
    CsvBulkWriter csvCustomers, csvPlain, csvOrders, csvOrdersNew;
    if (!customers.open(dbf + "/customers.dbf", CUSTOMERS_DEFINITION) ||
        !plain.open(dbf + "/customers_plain.dbf", CUSTOMERS_DEFINITION) ||
        !csvCustomers.open(csv + "/customers.csv", CUSTOMERS_COLUMNS, CUSTOMERS_TYPES) ||
        !csvPlain.open(csv + "/customers_plain.csv", CUSTOMERS_COLUMNS, CUSTOMERS_TYPES))
        return false;
    for (U64 id = 1; id <= counts.Customers; ++id) {
        // Each row is made once and handed to all six outputs. Making it again for another format
        // would draw new numbers, and the formats would differ.
        const CustomerRow row = makeCustomer(random, id);
        putCustomer(customers, row);
        putCustomer(plain, row);
        if (!customers.endRecord() || !plain.endRecord() || !insertCustomer(db, customerInsert, row) ||
            !insertCustomer(db, plainInsert, row) || !writeCustomer(csvCustomers, row) ||
            !writeCustomer(csvPlain, row))
            return false;
    }
    if (!customers.finish() || !plain.finish() || !csvCustomers.finish() || !csvPlain.finish())
        return false;

    if (!orders.open(dbf + "/orders.dbf", ORDERS_DEFINITION) ||
        !csvOrders.open(csv + "/orders.csv", ORDERS_COLUMNS, ORDERS_TYPES))
        return false;
    for (U64 id = 1; id <= counts.Orders; ++id) {
        const OrderRow row = makeOrder(random, id, counts.Customers);
        putOrder(orders, row);
        if (!orders.endRecord() || !insertOrder(db, orderInsert, row) || !writeOrder(csvOrders, row))
            return false;
    }
    // The new-orders tables are opened and finished with nothing in between, which leaves valid
    // empty files. Their SQLite counterpart comes from the schema.
    if (!orders.finish() || !csvOrders.finish() || !ordersNew.open(dbf + "/orders_new.dbf", ORDERS_DEFINITION) ||
        !ordersNew.finish() || !csvOrdersNew.open(csv + "/orders_new.csv", ORDERS_COLUMNS, ORDERS_TYPES) ||
        !csvOrdersNew.finish())
        return false;

    // The chain stops at the first failure. The .ndx indexes come last, when the tables they refer
    // to are complete.
    return db.run("COMMIT") && db.run(BENCH_SQLITE_INDEXES) &&
           makeIdIndex(dbf, "orders", "ORD_ID.NDX", counts.Orders) &&
           makeIdIndex(dbf, "customers", "CUST_ID.NDX", counts.Customers);
}

// Returns false for an unknown option, a second directory or an option without its value: a final
// "--scale" matches no branch that accepts it.
bool parseArguments(int argc, char** argv, std::string* directory, double* scale, U64* seed) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--scale" && i + 1 < argc)
            *scale = std::strtod(argv[++i], nullptr);
        else if (argument == "--seed" && i + 1 < argc)
            *seed = std::strtoull(argv[++i], nullptr, 10);
        else if (directory->empty() && argument[0] != '-')
            *directory = argument;
        else
            return false;
    }
    // Text that is not a number reads as 0 and is refused here. The upper limit keeps the ids at
    // 10,000,000 or below, well within N(10) and a 32-bit record number.
    return !directory->empty() && *scale > 0 && *scale <= 10;
}

}  // namespace

int main(int argc, char** argv) {
    std::string directory;
    double scale = 1;
    U64 seed = 20240131;
    if (!parseArguments(argc, argv, &directory, &scale, &seed)) {
        std::fprintf(stderr, "usage: bench_gen <directory> [--scale S (0 < S <= 10)] [--seed N]\n");
        return 2;
    }
    // Rounded to whole rows: a scale of 0.001 gives 1,000 orders and 100 customers. A scale of
    // 0.000001 gives one order but no customer, which the next line refuses, since makeOrder needs
    // a range to draw from.
    const BenchCounts counts = {U64(std::llround(1000000 * scale)), U64(std::llround(100000 * scale))};
    const bool made = counts.Orders > 0 && counts.Customers > 0 && generate(directory, counts, seed);
    UtErrorKeeper::clearAll();
    if (!made)
        return 1;
    std::printf("bench_gen: %llu orders, %llu customers in %s\n", (unsigned long long)counts.Orders,
                (unsigned long long)counts.Customers, directory.c_str());
    return 0;
}
