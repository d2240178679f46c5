// Run: cmake --build build --target dbase_scan_bench && build/bench/dbase_scan_bench
//
// Full scans of a 1,000,000-record dBASE table (C(20), N(10,2), D, L, C(40)),
// made once in a temporary directory: the raw read speed of the file, the
// table file's sequential reader, and the cursor with no field, one CHAR
// field, every field and one NUMERIC field read per record. The cursor scans
// also count the operator new calls made per record (there should be none).
#include "baseenv.h"
#include "dbaseconn.h"
#include "dbasecurs.h"
#include "dbasefile.h"
#include "flatdatavalue.h"
#include "newcount.h"
#include "uterror.h"

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Times full scans of one generated table at three levels: plain read calls, the table file's
// sequential reader, and a cursor opened through a connection. main builds the table before any
// benchmark runs and removes its directory afterwards. In between, the benchmarks find the table
// through Directory, TablePath and FileBytes, which makeTable fills. Each benchmark ends in the
// same report function, so the rates of the levels can be compared directly.
BaseConnection* baseCreateConnection(BaseEnv* env) { return new DbaseConnection(env); }

namespace {

constexpr U32 RECORDS = 1000000;
// The deletion mark takes one byte and the five fields 79, so a record is 80 bytes. makeTable
// compares this with the length the created file reports, so a changed field list fails there
// instead of writing misaligned records.
constexpr U32 RECORD_LENGTH = 1 + 20 + 10 + 8 + 1 + 40;

std::string Directory;
std::string TablePath;
// Size of the finished file, header and end mark included: the total rawRead must reach, and the
// bytes report counts for each pass.
U64 FileBytes = 0;

const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }

// Blanks the field and then copies the text without a terminator, cutting what exceeds the width.
// With right set, "-2500.00" in a width of 10 starts two bytes into the field.
void putField(char* record, U32 offset, U32 width, const std::string& text, bool right) {
    std::memset(record + offset, ' ', width);
    const size_t length = std::min<size_t>(text.size(), width);
    std::memcpy(record + offset + (right ? width - length : 0), text.data(), length);
}

// The records are written straight after the header the table file created,
// then the header's count is set: building the table is not what is measured.
bool makeTable() {
    char pattern[] = "/tmp/dbase_scan_bench.XXXXXX";
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array. If it fails,
    // Directory stays empty and main has nothing to remove.
    if (!mkdtemp(pattern))
        return false;
    Directory = pattern;
    TablePath = Directory + "/people.dbf";
    DbaseTableDefinition definition;
    definition.LanguageDriver = 0x03;  // cp1252
    definition.Fields = {{"NAME", 'C', 20}, {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8},
                         {"ACTIVE", 'L', 1}, {"NOTE", 'C', 40}};
    if (DbaseTableFile::create(TablePath.c_str(), definition) != UTSUCCESS)
        return false;
    U32 headerLength = 0;
    {
        DbaseTableFile table;
        // Opened only to check the record length and learn where the records start. The block ends
        // the table object's life before the file is opened again for writing.
        if (table.open(TablePath.c_str(), true) != UTSUCCESS ||
            table.getRecordLength() != RECORD_LENGTH)
            return false;
        headerLength = table.getHeaderLength();
    }
    std::FILE* file = std::fopen(TablePath.c_str(), "r+b");
    if (!file || std::fseek(file, long(headerLength), SEEK_SET) != 0)
        return false;
    // Records are gathered 10,000 at a time and written when the block is full. RECORDS must stay
    // a multiple of 10,000, or the last partial block would not be written.
    std::vector<char> block(size_t(RECORD_LENGTH) * 10000);
    for (U32 n = 0; n < RECORDS; ++n) {
        char* record = block.data() + size_t(n % 10000) * RECORD_LENGTH;
        // Marks records 0, 97, 194 and so on as deleted, so the scans also meet deleted records.
        record[0] = n % 97 == 0 ? '*' : ' ';
        putField(record, 1, 20, "Name " + std::to_string(n), false);
        char amount[16];
        // Runs from -2500.00 for the first record to 7499.99 for the last, so both signs occur and
        // the text fits ten characters.
        std::snprintf(amount, sizeof amount, "%.2f", (n % 1000000) / 100.0 - 2500);
        putField(record, 21, 10, amount, true);
        char born[16];
        // Days stop at 28, so the date is valid in every month. For n = 59 the text is "20091204".
        std::snprintf(born, sizeof born, "%04u%02u%02u", 1950 + n % 60, 1 + n % 12, 1 + n % 28);
        putField(record, 31, 8, born, false);
        record[39] = n % 2 ? 'T' : 'F';
        putField(record, 40, 40, "A note for record " + std::to_string(n) + " of the table",
                 false);
        if ((n + 1) % 10000 == 0 && std::fwrite(block.data(), 1, block.size(), file) != block.size())
            return false;
    }
    // The count is stored low byte first whatever the host's byte order: 1,000,000 becomes 40 42
    // 0F 00 in hex. The end mark is written before the seek because the position is then just
    // behind the last record.
    const U8 count[4] = {U8(RECORDS), U8(RECORDS >> 8), U8(RECORDS >> 16), U8(RECORDS >> 24)};
    if (std::fputc(0x1A, file) == EOF || std::fseek(file, 4, SEEK_SET) != 0 ||
        std::fwrite(count, 1, 4, file) != 4 || std::fclose(file) != 0)
        return false;
    // Taken after fclose, when the buffered bytes have reached the file.
    FileBytes = std::filesystem::file_size(TablePath);
    return true;
}

void report(benchmark::State& state) {
    state.SetItemsProcessed(S64(state.iterations()) * RECORDS);
    state.SetBytesProcessed(S64(state.iterations() * FileBytes));
}

// The lower bound for the other scans: it only moves bytes into a 1 MiB buffer. Opening and
// closing are part of each timed pass. A failed open or read leaves total short of FileBytes,
// which the check after the loop reports.
void rawRead(benchmark::State& state) {
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int file = ::open(TablePath.c_str(), O_RDONLY);
        U64 total = 0;
        ssize_t got;
        while ((got = ::read(file, buffer.data(), buffer.size())) > 0)
            total += U64(got);
        ::close(file);
        benchmark::DoNotOptimize(total);
        if (total != FileBytes)
            state.SkipWithError("short read");
    }
    report(state);
}

void tableScan(benchmark::State& state) {
    DbaseTableFile table;
    if (table.open(TablePath.c_str(), true) != UTSUCCESS) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        U32 live = 0;
        // Record numbers count from 1, so the last one equals the record count.
        for (U32 recno = 1; recno <= table.getRecordCount(); ++recno) {
            const U8* record = nullptr;
            if (table.scanRecord(recno, &record) != UTSUCCESS) {
                state.SkipWithError("scan failed");
                return;
            }
            // Looks at the deletion mark of each record, so that every record handed back is also
            // touched.
            live += record[0] != '*';
        }
        benchmark::DoNotOptimize(live);
    }
    report(state);
}

// A cursor scan reading the given fields of every record.
void cursorScan(benchmark::State& state, std::vector<U16> fields) {
    BaseEnv env;
    // Declared after env and before the cursor, so that on every return the cursor goes first,
    // then the connection, then the environment it was given.
    std::unique_ptr<DbaseConnection> connection(new DbaseConnection(&env));
    FlatCursor* opened = nullptr;
    const bool connected = connection->connectInit() == UTSUCCESS;
    connection->setCurrentCatalog(Directory.c_str());
    if (!connected ||
        connection->openCursor(&opened, u8(""), u8(""), u8("people"), nullptr, nullptr) !=
            UTSUCCESS) {
        state.SkipWithError("open failed");
        return;
    }
    std::unique_ptr<FlatCursor> cursor(opened);
    FlatDataValue value;
    // Read after the cursor is open, so what opening allocates is not charged to the records.
    const U64 allocationsBefore = Allocations;
    for (auto _ : state) {
        U64 bytes = 0;
        unsigned int eof = 0;
        // Each pass starts the same cursor over, which keeps opening the table out of the measured
        // time.
        UtStatus status = cursor->getNewFirstRecord(&eof, nullptr);
        // The loop ends on an error as well as at the end of the table. The status check after it
        // tells the two apart.
        while (status == UTSUCCESS && !eof) {
            for (U16 field : fields) {
                if (cursor->getFieldData(field, &value) != UTSUCCESS) {
                    state.SkipWithError("read failed");
                    return;
                }
                bytes += value.getValueLength();
            }
            status = cursor->getNextRecord(&eof);
        }
        if (status != UTSUCCESS)
            state.SkipWithError("scan failed");
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["allocs_per_record"] = benchmark::Counter(
        double(Allocations - allocationsBefore) / (double(state.iterations()) * RECORDS));
    report(state);
    cursor.reset();
}

BENCHMARK(rawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(tableScan)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cursorScan, noField, std::vector<U16>{})->Unit(benchmark::kMillisecond);
// Field numbers count from 0 in the order of the table definition: 0 is NAME and 1 is AMOUNT, the
// numeric one.
BENCHMARK_CAPTURE(cursorScan, charField, std::vector<U16>{0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cursorScan, allFields, std::vector<U16>{0, 1, 2, 3, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cursorScan, numericField, std::vector<U16>{1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int result = 0;
    if (makeTable()) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        std::fprintf(stderr, "cannot make the table in %s\n", Directory.c_str());
        result = 1;
    }
    benchmark::Shutdown();
    std::error_code ignored;
    // Also removes a table left half built by a failed makeTable. The error_code form does not
    // throw on a file system error, so a failed removal leaves the result as it was.
    if (!Directory.empty())
        std::filesystem::remove_all(Directory, ignored);
    UtErrorKeeper::clearAll();
    return result;
}
