// Several processes changing one dBASE III table with a memo file and three
// NDX indexes (a character key, a numeric key, a unique character key): no
// record, index entry or memo value is lost or torn, a unique key raced for
// by two processes goes in once, and a reader scanning under a writer never
// fails. Each child process makes its own connection; the parent opens no
// table before forking, so no child shares its open files or its locks.
#include "dbasecurs.h"

#include "baseenv.h"
#include "dbaseconn.h"
#include "dbasecursorfixture.h"
#include "dbasefile.h"
#include "dbaseindex.h"
#include "dbaseinf.h"
#include "dbasemsg.h"
#include "dbasendx.h"
#include "dbaseshar.h"
#include "dbasetestfiles.h"
#include "flatshar.h"
#include "flatrang.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The table's columns.
constexpr U16 NAME = 0;  // C 12, index NAME
constexpr U16 NUM = 1;   // N 8, index NUM
constexpr U16 CODE = 2;  // C 10, unique index CODE
constexpr U16 NOTE = 3;  // M

// A memo value that proves itself whole: its tag and length open it, and
// its body follows from them, so a value cut short or mixed with another
// does not verify.
std::string memoValue(const std::string& tag, size_t length) {
    std::string value = tag + "#" + std::to_string(length) + "#";
    U32 seed = 2166136261u;
    for (char c : tag)
        seed = (seed ^ U8(c)) * 16777619u;
    for (size_t k = 0; k < length; ++k) {
        seed = seed * 1103515245u + 12345u;
        value += k % 64 == 63 ? '\n' : char('0' + (seed >> 16) % 75);
    }
    return value + "#end";
}

bool memoVerifies(const std::string& value) {
    const size_t tagEnd = value.find('#');
    if (tagEnd == std::string::npos)
        return false;
    const size_t lengthEnd = value.find('#', tagEnd + 1);
    if (lengthEnd == std::string::npos || lengthEnd == tagEnd + 1 || lengthEnd - tagEnd > 8)
        return false;
    const size_t length = std::strtoul(value.substr(tagEnd + 1, lengthEnd - tagEnd - 1).c_str(),
                                       nullptr, 10);
    return value == memoValue(value.substr(0, tagEnd), length);
}

// A connection of its own over the directory, for the process it is made in.
class Session {
public:
    explicit Session(const std::string& directory)
        : Env(std::make_unique<BaseEnv>()), Connection(std::make_unique<DbaseConnection>(Env.get())) {
        Ready = Connection->connectInit() == UTSUCCESS;
        Connection->setCurrentCatalog(directory.c_str());
    }
    ~Session() {
        Cursors.clear();
        Connection.reset();
    }
    DbaseFileCursor* open(const char* table) {
        FlatCursor* cursor = Ready ? dbaseOpenCursor(Connection.get(), table) : nullptr;
        if (cursor)
            Cursors.emplace_back(cursor);
        return static_cast<DbaseFileCursor*>(cursor);
    }

private:
    bool Ready = false;
    std::unique_ptr<BaseEnv> Env;
    std::unique_ptr<DbaseConnection> Connection;
    std::vector<std::unique_ptr<FlatCursor>> Cursors;
};

bool insert(FlatCursor* cursor, const DbaseValues& values) {
    return DbaseCursorFixture::insert(cursor, values) == UTSUCCESS;
}

// Changes the current record under its record lock, as the engine does.
bool update(FlatCursor* cursor, const DbaseValues& values) {
    const bool done = cursor->lockCurrentRecord() == UTSUCCESS &&
                      DbaseCursorFixture::update(cursor, values) == UTSUCCESS;
    return cursor->getFileClass()->unlockAll() == UTSUCCESS && done;
}

bool removeRecord(FlatCursor* cursor) {
    const bool done =
        cursor->lockCurrentRecord() == UTSUCCESS && cursor->deleteCurrentRecord() == UTSUCCESS;
    return cursor->getFileClass()->unlockAll() == UTSUCCESS && done;
}

// A field of the current record as text, a memo assembled from chunks;
// "<failed>" when it cannot be read.
std::string read(FlatCursor* cursor, U16 field) {
    FlatDataValue value;
    value.recommendReturnLength(700);
    value.firstChunk();
    std::string text;
    for (int chunk = 0;; ++chunk) {
        if (chunk > 0)
            value.nextChunk();
        if (cursor->getFieldData(field, &value) != UTSUCCESS)
            return "<failed>";
        if (value.isValueNull())
            return "NULL";
        if (value.getFormat() == INTERNAL_TYPE_STRING || value.getFormat() == INTERNAL_TYPE_RAW) {
            text.append(static_cast<const char*>(value.getValueBuffer()), value.getValueLength());
            if (value.getBytesRemaining() == 0)
                return text;
            if (value.getValueLength() == 0)
                return "<failed>";
            continue;
        }
        char out[64] = {};
        U32 length = 0;
        if (value.convertData(INTERNAL_TYPE_STRING, out, sizeof out, 0, 0, nullptr, &length) !=
            UTSUCCESS)
            return "<failed>";
        return std::string(out, length);
    }
}

struct Row {
    U32 Recno;
    std::string Name, Num, Code, Note;
};

// Every live record in the order of range (null: the table's order).
// *failed reports a step or value that could not be read.
std::vector<Row> rows(DbaseFileCursor* cursor, FlatIndexRange* range, bool* failed) {
    std::vector<Row> result;
    unsigned int eof = 0;
    UtStatus status = cursor->getNewFirstRecord(&eof, range);
    for (; status == UTSUCCESS && !eof; status = cursor->getNextRecord(&eof)) {
        Row row{cursor->getRecordNumber(), read(cursor, NAME), read(cursor, NUM),
                read(cursor, CODE), read(cursor, NOTE)};
        if (row.Name == "<failed>" || row.Num == "<failed>" || row.Code == "<failed>" ||
            row.Note == "<failed>")
            *failed = true;
        result.push_back(std::move(row));
    }
    if (status != UTSUCCESS)
        *failed = true;
    return result;
}

// Waits for every child; each must have exited with 0.
void expectChildrenSucceed(const std::vector<pid_t>& children) {
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "child " << child << " status " << status;
    }
}

// Starts a child that runs work and exits with what it returns.
pid_t startChild(const std::function<int()>& work) {
    const pid_t child = fork();
    if (child == 0)
        _exit(work());
    return child;
}

class DbaseConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        UtErrorKeeper::clearAll();
        DbaseTableDefinition definition;
        definition.Version = 0x83;
        definition.Fields = {{"NAME", 'C', 12}, {"NUM", 'N', 8}, {"CODE", 'C', 10}, {"NOTE", 'M', 10}};
        ASSERT_EQ(DbaseTableFile::create(Dir.file("t.dbf").c_str(), definition), UTSUCCESS);
        ASSERT_EQ(DbaseNdxFile::create(Dir.file("t_name.ndx").c_str(), "NAME", false, 12, false),
                  UTSUCCESS);
        ASSERT_EQ(DbaseNdxFile::create(Dir.file("t_num.ndx").c_str(), "NUM", true, 8, false),
                  UTSUCCESS);
        ASSERT_EQ(DbaseNdxFile::create(Dir.file("t_code.ndx").c_str(), "CODE", false, 10, true),
                  UTSUCCESS);
        ASSERT_EQ(DbaseInfFile::write(Dir.file("t.inf").c_str(), DbaseInfContents{{{"t_name.ndx", false},
                                                                  {"t_num.ndx", false},
                                                                  {"t_code.ndx", true}}, {}}),
                  UTSUCCESS);
    }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    // Fills the table from this process and closes it again before any fork.
    void populate(int count, const std::function<DbaseValues(int)>& record) {
        Session session(Dir.path());
        DbaseFileCursor* cursor = session.open("t");
        ASSERT_NE(cursor, nullptr);
        for (int k = 0; k < count; ++k)
            ASSERT_TRUE(insert(cursor, record(k)));
    }

    // Each index walked from its first key equals the live records sorted
    // by that key (equal keys in record order), and each index file holds
    // exactly one entry per live record; returns the live records.
    std::vector<Row> expectIndexesEqualLiveRecords(Session* session) {
        DbaseFileCursor* cursor = session->open("t");
        EXPECT_NE(cursor, nullptr);
        if (!cursor)
            return {};
        bool failed = false;
        const std::vector<Row> live = rows(cursor, nullptr, &failed);
        EXPECT_FALSE(failed);
        EXPECT_EQ(cursor->getIndexCount(), 3U);
        for (U16 k = 0; k < cursor->getIndexCount(); ++k) {
            auto* index = static_cast<DbaseIndex*>(cursor->getIndex(k));
            const std::string expression = index->getFile()->getExpression();
            SCOPED_TRACE(expression);
            std::vector<Row> expected = live;
            std::stable_sort(expected.begin(), expected.end(), [&](const Row& a, const Row& b) {
                if (expression == "NUM")
                    return std::stod(a.Num) < std::stod(b.Num);
                return (expression == "NAME" ? a.Name < b.Name : a.Code < b.Code);
            });
            FlatIndexRangeDesc ranges;
            EXPECT_EQ(ranges.allocateSingleIndexRange(index), UTSUCCESS);
            const std::vector<Row> walked = rows(cursor, ranges.getIndexRange(0), &failed);
            EXPECT_FALSE(failed);
            std::vector<U32> expectedRecnos, walkedRecnos;
            for (const Row& row : expected)
                expectedRecnos.push_back(row.Recno);
            for (const Row& row : walked)
                walkedRecnos.push_back(row.Recno);
            EXPECT_EQ(walkedRecnos, expectedRecnos);
            // A walk through the cursor skips deleted records: entries left
            // behind for them show only in the file.
            EXPECT_EQ(countEntries(index->getFile()->getPath()), live.size());
        }
        return live;
    }

    static size_t countEntries(const char* path) {
        DbaseNdxFile ndx;
        if (ndx.open(path, true) != UTSUCCESS)
            return size_t(-1);
        DbaseNdxWalk walk;
        size_t count = 0;
        for (UtStatus status = ndx.first(&walk); status == UTSUCCESS && !walk.isAtEnd();
             status = ndx.next(&walk))
            ++count;
        return count;
    }

    // python3-dbfread's reading of the table: "CODE|NOTE" per live record.
    std::vector<std::string> readWithDbfread() {
        const std::string script =
            "import dbfread, sys\n"
            "for r in dbfread.DBF('" + Dir.file("t.dbf") + "', encoding='ascii'):\n"
            "    sys.stdout.write(r['CODE'] + '|' + (r['NOTE'] or '').replace('\\n', '~') + '\\n')\n";
        std::string output;
        EXPECT_EQ(dbaseRunPython(Dir, script, &output), 0) << output;
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(output.substr(at, end - at));
        return lines;
    }

    DbaseTestDir Dir;
};

std::string code(char owner, int k) { return owner + std::to_string(100000 + k); }

// --- Appending ---------------------------------------------------------------------

constexpr int APPENDS_PER_PROCESS = 500;

int appendRecords(const std::string& directory, char owner) {
    Session session(directory);
    DbaseFileCursor* cursor = session.open("t");
    if (!cursor)
        return 2;
    for (int k = 0; k < APPENDS_PER_PROCESS; ++k) {
        // Names repeat across the writers, so equal keys interleave.
        const std::string name = "n" + std::to_string(k % 37);
        const std::string num = std::to_string((k * 7919 + owner) % 1000 - 500);
        if (!insert(cursor, {{NAME, name}, {NUM, num}, {CODE, code(owner, k)},
                             {NOTE, memoValue(code(owner, k), size_t(k % 5) * 300 + k % 11)}}))
            return 3;
    }
    return 0;
}

TEST_F(DbaseConcurrencyTest, ThreeProcessesAppendingKeepIndexesAndMemosWhole) {
    std::vector<pid_t> children;
    for (char owner : {'a', 'b', 'c'}) {
        children.push_back(startChild([&] { return appendRecords(Dir.path(), owner); }));
        ASSERT_GT(children.back(), 0);
    }
    expectChildrenSucceed(children);

    Session session(Dir.path());
    const std::vector<Row> live = expectIndexesEqualLiveRecords(&session);
    EXPECT_EQ(live.size(), 3U * APPENDS_PER_PROCESS);
    std::map<std::string, std::string> notes;
    for (const Row& row : live) {
        EXPECT_TRUE(memoVerifies(row.Note)) << row.Code;
        notes[row.Code] = row.Note;
    }
    for (char owner : {'a', 'b', 'c'})
        for (int k = 0; k < APPENDS_PER_PROCESS; ++k)
            EXPECT_EQ(notes.count(code(owner, k)), 1U) << code(owner, k);

    const std::vector<std::string> lines = readWithDbfread();
    EXPECT_EQ(lines.size(), live.size());
    for (const std::string& line : lines) {
        const size_t bar = line.find('|');
        ASSERT_NE(bar, std::string::npos);
        std::string note = line.substr(bar + 1);
        std::replace(note.begin(), note.end(), '~', '\n');
        EXPECT_EQ(notes[line.substr(0, bar)], note) << line.substr(0, bar);
    }
}

// --- Updating and deleting ------------------------------------------------------------

constexpr int OWNED_RECORDS = 150;

// The record's values after its owner changed it: the key fields move
// within their indexes, the memo goes to new blocks.
DbaseValues changedValues(const std::string& recordCode) {
    return {{NAME, "z" + recordCode}, {NUM, std::to_string(std::atoi(recordCode.c_str() + 1) % 997)},
            {NOTE, memoValue("changed" + recordCode, 900)}};
}
bool isDeletedByOwner(int k) { return k % 3 == 0; }

// Changes or deletes every record of owner, then checks each of them as the
// table holds them at the end.
int changeOwnRecords(const std::string& directory, char owner) {
    Session session(directory);
    DbaseFileCursor* cursor = session.open("t");
    if (!cursor)
        return 2;
    unsigned int eof = 0;
    int changed = 0;
    for (UtStatus status = cursor->getNewFirstRecord(&eof, nullptr); !eof;
         status = cursor->getNextRecord(&eof)) {
        if (status != UTSUCCESS)
            return 3;
        const std::string recordCode = read(cursor, CODE);
        if (recordCode[0] != owner)
            continue;
        const int k = std::atoi(recordCode.c_str() + 1) - 100000;
        if (!(isDeletedByOwner(k) ? removeRecord(cursor) : update(cursor, changedValues(recordCode))))
            return 4;
        ++changed;
    }
    if (changed != OWNED_RECORDS)
        return 5;
    std::map<std::string, Row> seen;
    bool failed = false;
    for (Row& row : rows(cursor, nullptr, &failed))
        if (row.Code[0] == owner)
            seen[row.Code] = row;
    if (failed || seen.size() != size_t(OWNED_RECORDS - (OWNED_RECORDS + 2) / 3))
        return 6;
    for (const auto& [recordCode, row] : seen) {
        const DbaseValues expected = changedValues(recordCode);
        if (row.Name != expected[0].second || row.Num != expected[1].second ||
            row.Note != expected[2].second)
            return 7;
    }
    return 0;
}

TEST_F(DbaseConcurrencyTest, ProcessesChangingDisjointRecordsWhileAnotherAppendsLoseNothing) {
    // Owners a and b alternate through the table.
    populate(2 * OWNED_RECORDS, [](int k) {
        const std::string recordCode = code(k % 2 ? 'b' : 'a', k / 2);
        return DbaseValues{{NAME, "n" + std::to_string(k % 17)}, {NUM, std::to_string(k)},
                      {CODE, recordCode}, {NOTE, memoValue(recordCode, 200)}};
    });
    std::vector<pid_t> children;
    for (char owner : {'a', 'b'}) {
        children.push_back(startChild([&] { return changeOwnRecords(Dir.path(), owner); }));
        ASSERT_GT(children.back(), 0);
    }
    children.push_back(startChild([&] { return appendRecords(Dir.path(), 'c'); }));
    ASSERT_GT(children.back(), 0);
    expectChildrenSucceed(children);

    Session session(Dir.path());
    const std::vector<Row> live = expectIndexesEqualLiveRecords(&session);
    EXPECT_EQ(live.size(), size_t(APPENDS_PER_PROCESS + 2 * (OWNED_RECORDS - (OWNED_RECORDS + 2) / 3)));
    for (const Row& row : live)
        EXPECT_TRUE(memoVerifies(row.Note)) << row.Code;
}

// --- One unique key, two processes ------------------------------------------------------

constexpr int RACED_KEYS = 30;

// Inserts each raced key once, all processes starting together; writes per
// key '1' (inserted) or 'd' (refused as a duplicate with 23000) to report.
int raceForKeys(const std::string& directory, int start, int report, char writer) {
    Session session(directory);
    DbaseFileCursor* cursor = session.open("t");
    if (!cursor)
        return 2;
    char go = 0;
    if (::read(start, &go, 1) != 1)
        return 3;
    std::string outcome;
    for (int k = 0; k < RACED_KEYS; ++k) {
        UtErrorKeeper::clearAll();
        const std::string key = code('r', k);
        if (insert(cursor, {{NAME, std::string(1, writer)}, {NUM, std::to_string(k)}, {CODE, key},
                            {NOTE, memoValue(key + writer, 50)}})) {
            outcome += '1';
            continue;
        }
        const UtError* error = UtErrorKeeper::getErrorList()->getLast();
        if (!error || error->getNumber() != DBASEMSG_DUPLICATE_KEY ||
            U16(error->getDetail1()) != BASE_STATE_INTEGRITY)
            return 4;
        outcome += 'd';
    }
    return ::write(report, outcome.data(), outcome.size()) == ssize_t(outcome.size()) ? 0 : 5;
}

TEST_F(DbaseConcurrencyTest, TwoProcessesRacingForAUniqueKeyInsertItOnce) {
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<int> reports;
    std::vector<pid_t> children;
    for (char writer : {'x', 'y'}) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        children.push_back(startChild([&] {
            close(start[1]);
            close(report[0]);
            return raceForKeys(Dir.path(), start[0], report[1], writer);
        }));
        ASSERT_GT(children.back(), 0);
        close(report[1]);
        reports.push_back(report[0]);
    }
    close(start[0]);
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    close(start[1]);
    expectChildrenSucceed(children);
    std::vector<std::string> outcomes;
    for (int report : reports) {
        char buffer[RACED_KEYS + 1] = {};
        EXPECT_EQ(::read(report, buffer, sizeof buffer), RACED_KEYS);
        close(report);
        outcomes.emplace_back(buffer);
    }
    for (int k = 0; k < RACED_KEYS; ++k)
        EXPECT_NE(outcomes[0][k], outcomes[1][k]) << "key " << k;

    Session session(Dir.path());
    const std::vector<Row> live = expectIndexesEqualLiveRecords(&session);
    ASSERT_EQ(live.size(), size_t(RACED_KEYS));
    for (const Row& row : live) {
        const int k = std::atoi(row.Code.c_str() + 1) - 100000;
        EXPECT_EQ(row.Name, outcomes[0][k] == '1' ? "x" : "y") << row.Code;
        EXPECT_EQ(row.Note, memoValue(row.Code + row.Name, 50));
    }
}

// --- A reader under a writer ---------------------------------------------------------------

constexpr int WRITER_RECORDS = 600;

// Appends records and gives earlier ones new memo values of other lengths.
int appendAndRewriteMemos(const std::string& directory) {
    Session session(directory);
    DbaseFileCursor* cursor = session.open("t");
    DbaseFileCursor* changer = session.open("t");
    if (!cursor || !changer)
        return 2;
    for (int k = 0; k < WRITER_RECORDS; ++k) {
        const std::string key = code('w', k);
        if (!insert(cursor, {{NAME, "w"}, {NUM, std::to_string(k)}, {CODE, key},
                             {NOTE, memoValue(key, size_t(k % 7) * 400)}}))
            return 3;
        if (k % 4 != 3)
            continue;
        // Rewrites the memo of record k / 2.
        unsigned int eof = 0;
        if (changer->getNewFirstRecord(&eof, nullptr) != UTSUCCESS)
            return 4;
        for (int skip = 0; skip < k / 2 && !eof; ++skip)
            if (changer->getNextRecord(&eof) != UTSUCCESS)
                return 4;
        if (eof || !update(changer, {{NOTE, memoValue(code('u', k), size_t(k) * 13 % 3000)}}))
            return 5;
    }
    return 0;
}

// Reads the table in its order and along each index until the writer is
// done: every record read verifies.
int scanUntilDone(const std::string& directory, const std::string& doneFile) {
    Session session(directory);
    DbaseFileCursor* cursor = session.open("t");
    if (!cursor)
        return 2;
    std::vector<std::unique_ptr<FlatIndexRangeDesc>> ranges;
    for (U16 k = 0; k < cursor->getIndexCount(); ++k) {
        ranges.push_back(std::make_unique<FlatIndexRangeDesc>());
        if (ranges.back()->allocateSingleIndexRange(cursor->getIndex(k)) != UTSUCCESS)
            return 2;
    }
    for (int scans = 0;; ++scans) {
        const bool last = access(doneFile.c_str(), F_OK) == 0;
        FlatIndexRange* range =
            scans % 4 == 0 ? nullptr : ranges[size_t(scans % 4 - 1) % ranges.size()]->getIndexRange(0);
        bool failed = false;
        for (const Row& row : rows(cursor, range, &failed))
            if (!memoVerifies(row.Note))
                return 3;
        if (failed) {
            const UtError* error = UtErrorKeeper::getErrorList()->getLast();
            std::fprintf(stderr, "reader: %s\n", error ? error->getText() : "?");
            return 4;
        }
        if (last)
            return scans > 0 ? 0 : 5;
    }
}

TEST_F(DbaseConcurrencyTest, AReaderUnderAWriterNeverSeesATornMemo) {
    populate(10, [](int k) {
        return DbaseValues{{NAME, "p"}, {NUM, std::to_string(k)}, {CODE, code('p', k)},
                      {NOTE, memoValue(code('p', k), 700)}};
    });
    const std::string doneFile = Dir.file("writer.done");
    const pid_t reader = startChild([&] { return scanUntilDone(Dir.path(), doneFile); });
    ASSERT_GT(reader, 0);
    const pid_t writer = startChild([&] { return appendAndRewriteMemos(Dir.path()); });
    ASSERT_GT(writer, 0);
    expectChildrenSucceed({writer});
    const int done = ::open(doneFile.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(done, 0);
    close(done);
    expectChildrenSucceed({reader});

    Session session(Dir.path());
    const std::vector<Row> live = expectIndexesEqualLiveRecords(&session);
    EXPECT_EQ(live.size(), size_t(10 + WRITER_RECORDS));
    for (const Row& row : live)
        EXPECT_TRUE(memoVerifies(row.Note)) << row.Code;
}

// An index walk waits for a change another process is making: the change
// holds the file lock, which the walk takes shared.
TEST_F(DbaseConcurrencyTest, AnIndexWalkWaitsForAChangeInProgress) {
    populate(30, [](int k) {
        return DbaseValues{{NAME, "n" + std::to_string(k)}, {NUM, std::to_string(k)}, {CODE, code('p', k)}};
    });
    Session session(Dir.path());
    DbaseFileCursor* cursor = session.open("t");
    ASSERT_NE(cursor, nullptr);
    DbaseTableFile* table = static_cast<DbaseSharedDesc*>(cursor->getFileClass())->getTable();
    ASSERT_EQ(table->lockFile(), UTSUCCESS);
    int walked[2];
    ASSERT_EQ(pipe(walked), 0);
    const pid_t walker = startChild([&] {
        close(walked[0]);
        Session own(Dir.path());
        DbaseFileCursor* mine = own.open("t");
        FlatIndexRangeDesc ranges;
        if (!mine || ranges.allocateSingleIndexRange(mine->getIndex(0)) != UTSUCCESS)
            return 2;
        bool failed = false;
        const size_t count = rows(mine, ranges.getIndexRange(0), &failed).size();
        return !failed && count == 30 && ::write(walked[1], "w", 1) == 1 ? 0 : 3;
    });
    ASSERT_GT(walker, 0);
    close(walked[1]);
    pollfd done{walked[0], POLLIN, 0};
    EXPECT_EQ(poll(&done, 1, 300), 0) << "the walk did not wait";
    table->unlockFile();
    char byte = 0;
    EXPECT_EQ(::read(walked[0], &byte, 1), 1);
    close(walked[0]);
    expectChildrenSucceed({walker});
}

}  // namespace
