// Run: cmake --build build --target text_scan_bench && build/bench/text_scan_bench [file.csv]
//
// Full scans of a CSV file of 1,000,000 order lines (id, customer_id,
// order_date, amount, status, comment; made in a temporary directory unless
// a file of the same shape, such as bench_gen's orders.csv, is given): a
// minimal split loop that finds the fourth field and parses it, against the
// TextReader reading every record, and reading every record and parsing the
// fourth field as a real; then 100,000 records read again by their offsets
// in random order (what a sort or a join does). Best of five runs each,
// with the operator new calls made per record inside the reader's loops
// (there should be none).
#include "newcount.h"
#include "textreader.h"
#include "texttypes.h"
#include "textwriter.h"
#include "uterror.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr U32 RECORDS = 1000000;

TextDialect commaDialect() {
    TextDialect dialect;
    dialect.Delimiter = ',';
    return dialect;
}

bool makeFile(const std::string& path) {
    TextWriter writer;
    if (writer.create(path, commaDialect()) != UTSUCCESS)
        return false;
    std::string_view header[] = {"id", "customer_id", "order_date", "amount", "status", "comment"};
    if (writer.writeRecord(header, 6) != UTSUCCESS)
        return false;
    const char* statuses[] = {"new", "paid", "shipped", "delivered"};
    for (U32 i = 1; i <= RECORDS; ++i) {
        char id[16], customer[16], date[16], amount[32];
        std::snprintf(id, sizeof id, "%u", i);
        std::snprintf(customer, sizeof customer, "%u", 1 + i * 7919 % 100000);
        std::snprintf(date, sizeof date, "20%02u-%02u-%02u", 19 + i % 6, 1 + i % 12, 1 + i % 28);
        std::snprintf(amount, sizeof amount, "%u.%02u", 1 + i * 31 % 9999, i % 100);
        std::string_view fields[] = {id, customer, date, amount, statuses[i % 4], "leave at door"};
        if (writer.writeRecord(fields, 6) != UTSUCCESS)
            return false;
    }
    return writer.close() == UTSUCCESS;
}

struct Figure {
    double Seconds = 1e300;
    U64 Records = 0, Matching = 0, Allocations = 0;
};

// The minimal loop: each line's end by memchr, the fourth field by three
// more, its digits as cents.
void rawLoop(const std::string& path, Figure& figure) {
    int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> block(256 * 1024);
    size_t kept = 0;
    bool header = true;
    figure.Records = figure.Matching = 0;
    for (;;) {
        ssize_t got = ::read(fd, block.data() + kept, block.size() - kept);
        if (got <= 0)
            break;
        const char* line = block.data();
        const char* end = line + kept + size_t(got);
        while (const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)))) {
            if (!header) {
                const char* field = line;
                for (int skip = 0; skip < 3; ++skip)
                    field = static_cast<const char*>(std::memchr(field, ',', size_t(lineEnd - field))) + 1;
                const char* fieldEnd = static_cast<const char*>(std::memchr(field, ',', size_t(lineEnd - field)));
                long cents = 0;
                for (; field < fieldEnd; ++field)
                    if (*field >= '0' && *field <= '9')
                        cents = cents * 10 + (*field - '0');
                figure.Matching += cents > 10000;
                ++figure.Records;
            }
            header = false;
            line = lineEnd + 1;
        }
        kept = size_t(end - line);
        std::memmove(block.data(), line, kept);
    }
    ::close(fd);
}

void readerLoop(const std::string& path, bool parseAmount, Figure& figure) {
    TextReader reader;
    if (reader.open(path, commaDialect()) != UTSUCCESS)
        return;
    bool atEnd = false;
    reader.next(atEnd);  // the header
    figure.Records = figure.Matching = 0;
    U64 before = Allocations;
    while (reader.next(atEnd) == UTSUCCESS && !atEnd) {
        ++figure.Records;
        F64 amount = 0;
        if (parseAmount && reader.fieldCount() > 3 && parseTextReal(reader.field(3), false, amount))
            figure.Matching += amount > 100;
    }
    figure.Allocations = Allocations - before;
}

// Every record's offset from a first scan, then records read back by offset
// in a scattered order.
void seekLoop(const std::string& path, Figure& figure) {
    static std::vector<U64> offsets;
    TextReader reader;
    if (reader.open(path, commaDialect()) != UTSUCCESS)
        return;
    bool atEnd = false;
    if (offsets.empty())
        while (reader.next(atEnd) == UTSUCCESS && !atEnd)
            offsets.push_back(reader.recordOffset());
    figure.Records = figure.Matching = 0;
    U64 before = Allocations;
    for (U64 n = 0; n < 100000 && !offsets.empty(); ++n) {
        U64 offset = offsets[(n + 1) * 2654435761ULL % offsets.size()];
        if (reader.seek(offset) != UTSUCCESS || reader.next(atEnd) != UTSUCCESS || atEnd)
            return;
        ++figure.Records;
        figure.Matching += reader.recordOffset() == offset;
    }
    figure.Allocations = Allocations - before;
}

template <class Loop>
Figure bestOf(Loop loop) {
    Figure best;
    for (int run = 0; run < 5; ++run) {
        Figure figure;
        auto start = std::chrono::steady_clock::now();
        loop(figure);
        figure.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (figure.Seconds < best.Seconds)
            best = figure;
    }
    return best;
}

void print(const char* name, const Figure& figure, const Figure& raw) {
    std::printf("%-36s %8.1f ms %6.1f M records/s %5.2fx raw  %llu matching, %llu allocations\n", name,
                figure.Seconds * 1000, double(figure.Records) / figure.Seconds / 1e6, figure.Seconds / raw.Seconds,
                (unsigned long long)figure.Matching, (unsigned long long)figure.Allocations);
}

}  // namespace

int main(int argc, char** argv) {
    std::string directory;
    std::string path;
    if (argc > 1)
        path = argv[1];
    else {
        std::string pattern = (std::filesystem::temp_directory_path() / "text-scan-XXXXXX").string();
        directory = mkdtemp(pattern.data());
        path = directory + "/orders.csv";
        if (!makeFile(path)) {
            std::fprintf(stderr, "text_scan_bench: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    Figure raw = bestOf([&](Figure& f) { rawLoop(path, f); });
    print("raw split loop, amount as cents", raw, raw);
    print("TextReader, every record", bestOf([&](Figure& f) { readerLoop(path, false, f); }), raw);
    print("TextReader, amount as a real", bestOf([&](Figure& f) { readerLoop(path, true, f); }), raw);
    Figure seeks = bestOf([&](Figure& f) { seekLoop(path, f); });
    std::printf("%-36s %8.1f ms %6.2f us a record, %llu found, %llu allocations\n", "TextReader, 100,000 by offset",
                seeks.Seconds * 1000, seeks.Seconds * 1e6 / double(seeks.Records ? seeks.Records : 1),
                (unsigned long long)seeks.Matching, (unsigned long long)seeks.Allocations);
    UtErrorKeeper::clearAll();
    if (!directory.empty())
        std::filesystem::remove_all(directory);
    return 0;
}
