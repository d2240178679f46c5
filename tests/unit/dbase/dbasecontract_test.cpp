// The dBASE cursor used the way the engine and applications use it: two
// cursors of one connection on one table, two connections on one table,
// every index kept equal to the live records, record handles and ROWID,
// the commit cursor, the open-table cache, read-only tables, and the
// table's statistics.
#include "dbasecurs.h"

#include "baseenv.h"
#include "dbaseconn.h"
#include "dbasecursorfixture.h"
#include "dbasefile.h"
#include "dbaseinf.h"
#include "dbasemsg.h"
#include "dbasendx.h"
#include "dbaseshar.h"
#include "dbasetestfiles.h"
#include "flatrang.h"
#include "flatshar.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor that opendir
// itself holds. The result is therefore a few too high by a constant amount, and only the
// difference between two calls means something. Where the directory cannot be opened the count is
// 0.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// A connection whose open-table cache the test sets.
class CachingConnection : public DbaseConnection {
public:
    using DbaseConnection::DbaseConnection;
    // Sets the base class's own member, so the new limit counts from the connection's next use of
    // it; the call itself closes no table.
    void setMaxCachedOpens(U16 count) { MaxCachedOpens = count; }
};

// These are zero-based positions in the Fields list that createIndexed builds, so a change of the
// order there must be made here too. NOTE is a valid field number only for a table created with
// memo set.
constexpr U16 NAME = 0;
constexpr U16 QTY = 1;
constexpr U16 NOTE = 2;

// Tests build table t with createIndexed, open cursors on it through the base fixture, and judge
// the outcome with the helpers below. Those that walk or seek move the cursor they are given, so a
// test that needs its position afterwards must call moveTo again.
class DbaseContractTest : public DbaseCursorFixture {
protected:
    // Connections made through this hook are CachingConnections, which is what makes the downcast
    // in setMaxCachedOpens valid.
    DbaseConnection* newConnection(BaseEnv* env) const override { return new CachingConnection(env); }
    // The open-table cache of a connection of this test.
    static void setMaxCachedOpens(DbaseConnection* connection, U16 count) {
        // The cast is unchecked: a connection not created by newConnection must not be passed in.
        static_cast<CachingConnection*>(connection)->setMaxCachedOpens(count);
    }
    // Table t: NAME C(10) indexed by t_name.ndx, QTY N(5) indexed by
    // t_qty.ndx, and with memo a NOTE memo of the given version's kind.
    void createIndexed(U8 version = 0x03, bool uniqueName = false, bool memo = false) {
        // The steps build the table, then one index file per key, then the .inf file that names
        // both indexes. An ASSERT that fails here leaves only this function and not the test,
        // which is why the tests check the cursors they open before using them.
        DbaseTableDefinition definition;
        definition.Version = version;
        definition.LanguageDriver = 0x03;
        definition.Fields = {{"NAME", 'C', 10}, {"QTY", 'N', 5}};
        if (memo)
            definition.Fields.push_back({"NOTE", 'M', 10});
        ASSERT_EQ(DbaseTableFile::create(Dir.file("t.dbf").c_str(), definition), UTSUCCESS);
        // The key length 10 is the width of the NAME field. The uniqueness given here has to agree
        // with the flag written for the same index in the .inf file below.
        ASSERT_EQ(DbaseNdxFile::create(Dir.file("t_name.ndx").c_str(), "NAME", false, 10, uniqueName),
                  UTSUCCESS);
        // A numeric key is stored as a double, hence 8 bytes whatever the width of the field.
        ASSERT_EQ(DbaseNdxFile::create(Dir.file("t_qty.ndx").c_str(), "QTY", true, 8, false),
                  UTSUCCESS);
        DbaseInfContents inf;
        inf.Indexes = {{"t_name.ndx", uniqueName}, {"t_qty.ndx", false}};
        ASSERT_EQ(DbaseInfFile::write(Dir.file("t.inf").c_str(), inf), UTSUCCESS);
    }
    static bool moveTo(FlatCursor* cursor, U32 recno) {
        // Asking for a record that does not exist still returns UTSUCCESS and reports it through
        // the status, so both must be checked. The start value 99 keeps a status that was never
        // written from passing as found.
        U16 status = 99;
        return cursor->getRandomRecord(&recno, &status) == UTSUCCESS && status == 0;
    }
    static U32 recordOf(FlatCursor* cursor) {
        // No record has the number 0, so 0 comes back if the cursor writes no handle.
        U32 recno = 0;
        cursor->getRecordHandle(&recno);
        return recno;
    }
    // The record numbers in the cursor's order (range: along an index).
    static std::vector<U32> records(FlatCursor* cursor, FlatIndexRange* range = nullptr) {
        // Without a range this is a scan of the table in record order; with one, getNextRecord
        // continues along the range given to getNewFirstRecord. A call that fails ends the loop
        // with eof still 0, and the 0 added then keeps a walk that broke off from equalling an
        // expected list. Afterwards the cursor stands past the end.
        std::vector<U32> found;
        unsigned int eof = 0;
        for (UtStatus status = cursor->getNewFirstRecord(&eof, range); status == UTSUCCESS && !eof;
             status = cursor->getNextRecord(&eof))
            found.push_back(recordOf(cursor));
        if (eof == 0)
            found.push_back(0);  // the walk failed
        return found;
    }
    static std::vector<U32> alongIndex(FlatCursor* cursor, U16 index) {
        // The range description must outlive the walk, since records reads through a pointer
        // obtained from it. A missing index or a failed allocation gives {0}, the same mark
        // records uses for a failed walk, so it cannot be mistaken for an empty index.
        FlatIndexRangeDesc ranges;
        if (index >= cursor->getIndexCount())
            return {0};
        if (ranges.allocateSingleIndexRange(cursor->getIndex(index)) != UTSUCCESS)
            return {0};
        return records(cursor, ranges.getIndexRange(0));
    }
    static bool isQtyIndex(FlatCursor* cursor, U16 index) {
        // Indexes are told apart by name because the tests do not rely on the order in which the
        // cursor numbers them.
        return std::strcmp(reinterpret_cast<const char*>(cursor->getIndex(index)->getIndexName()),
                           "t_qty") == 0;
    }
    // The live records sorted as the index sorts them.
    static std::vector<U32> sortedLive(FlatCursor* cursor, U16 index) {
        // This is the independent answer that an index walk is compared with: it reads the table
        // in record order and sorts the keys in memory, without using the index. The list of
        // record numbers is complete before the first moveTo, so seeking with the same cursor in
        // the loop does not disturb the scan.
        const bool numeric = isQtyIndex(cursor, index);
        std::vector<std::pair<std::string, U32>> keyed;
        for (U32 recno : records(cursor))
            if (moveTo(cursor, recno))
                keyed.emplace_back(read(cursor, numeric ? QTY : NAME), recno);
        // Keys are read as text, and as text "10" would sort before "3", so differing numeric keys
        // are compared by value. Everything else compares as a pair, which puts equal keys in the
        // order of their record numbers: records 1 and 3 both holding 3 come out as 1, 3.
        std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            if (numeric && a.first != b.first)
                return std::atof(a.first.c_str()) < std::atof(b.first.c_str());
            return a < b;
        });
        std::vector<U32> order;
        for (const auto& entry : keyed)
            order.push_back(entry.second);
        return order;
    }
    // Works only for a table with exactly the two indexes of createIndexed: if index 0 is not
    // t_qty it must be t_name.
    static U16 nameIndex(FlatCursor* cursor) { return isQtyIndex(cursor, 0) ? 1 : 0; }
    // The other one of the two: 1 - 0 = 1 or 1 - 1 = 0.
    static U16 qtyIndex(FlatCursor* cursor) { return U16(1 - nameIndex(cursor)); }
    // Comparing whole lists catches a key left behind, a key missing and a key in the wrong place
    // alike. Both sides move the cursor, so its position is lost.
    void expectIndexesMatchLiveRecords(FlatCursor* cursor) {
        for (U16 index = 0; index < cursor->getIndexCount(); ++index) {
            SCOPED_TRACE("index " + std::to_string(index));
            EXPECT_EQ(alongIndex(cursor, index), sortedLive(cursor, index));
        }
    }
    // The bytes of every file of the table.
    std::vector<std::vector<U8>> tableFiles() const {
        // Tests take this before a change that must be refused and compare it afterwards, so even
        // a write that no cursor would show is noticed.
        std::vector<std::vector<U8>> files;
        for (const char* name : {"t.dbf", "t_name.ndx", "t_qty.ndx", "t.dbt"})
            files.push_back(dbaseReadWholeFile(Dir.file(name)));
        return files;
    }
};

// --- Two cursors of one connection -----------------------------------------------

TEST_F(DbaseContractTest, AScanSeesChangesAheadOfItAndNotRecordsAppendedAfterItStarted) {
    createIndexed();
    DbaseFileCursor* scan = open("t");
    DbaseFileCursor* writer = open("t");
    ASSERT_TRUE(scan && writer);
    // Cursors of one connection on one table share a single table description; the tests with two
    // connections expect the opposite.
    ASSERT_EQ(scan->getFileClass(), writer->getFileClass());
    for (const char* name : {"a", "b", "c", "d", "e"})
        ASSERT_EQ(insert(writer, {{NAME, name}, {QTY, "1"}}), UTSUCCESS);

    std::vector<std::string> seen;
    unsigned int eof = 0;
    // The scan starts with five records in the table. What follows changes record 3, deletes
    // record 4 and appends record 6, all while the scan stands on record 1.
    ASSERT_EQ(scan->getNewFirstRecord(&eof, nullptr), UTSUCCESS);
    EXPECT_TRUE(scan->isIntermixedFetchingSafe());
    seen.push_back(read(scan, NAME));
    ASSERT_TRUE(moveTo(writer, 3));
    ASSERT_EQ(update(writer, {{NAME, "c2"}, {QTY, "7"}}), UTSUCCESS);
    ASSERT_TRUE(moveTo(writer, 4));
    ASSERT_EQ(writer->deleteCurrentRecord(), UTSUCCESS);
    ASSERT_EQ(insert(writer, {{NAME, "f"}}), UTSUCCESS);
    // The scan's own record is its copy: a change of it by another cursor
    // does not tear it.
    ASSERT_TRUE(moveTo(writer, 1));
    ASSERT_EQ(update(writer, {{NAME, "a2"}}), UTSUCCESS);
    // Record 1 already holds "a2" in the table, but the scan read it before that and must still
    // give the old name.
    EXPECT_EQ(read(scan, NAME), "a");
    for (;;) {
        ASSERT_EQ(scan->getNextRecord(&eof), UTSUCCESS);
        if (eof)
            break;
        seen.push_back(read(scan, NAME) + "/" + read(scan, QTY));
    }
    // The first entry was stored without a quantity. Record 3 shows its new values, deleted record
    // 4 is left out, and "f" is missing because it was appended after the scan began.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b/1", "c2/7", "e/1"}));
    expectIndexesMatchLiveRecords(scan);
}

TEST_F(DbaseContractTest, AnIndexWalkSurvivesKeyChangesByAnotherCursorAndSaysItIsNotIntermixSafe) {
    createIndexed();
    DbaseFileCursor* walker = open("t");
    DbaseFileCursor* writer = open("t");
    ASSERT_TRUE(walker && writer);
    // Starting the numbers at 100 gives all names three digits, k100 to k159, so that their text
    // order is also their record order.
    for (int k = 0; k < 60; ++k)
        ASSERT_EQ(insert(writer, {{NAME, "k" + std::to_string(100 + k)}, {QTY, std::to_string(k)}}),
                  UTSUCCESS);
    FlatIndexRangeDesc ranges;
    ASSERT_EQ(ranges.allocateSingleIndexRange(walker->getIndex(nameIndex(walker))), UTSUCCESS);
    unsigned int eof = 0;
    ASSERT_EQ(walker->getNewFirstRecord(&eof, ranges.getIndexRange(0)), UTSUCCESS);
    EXPECT_FALSE(walker->isIntermixedFetchingSafe())
        << "a change of a key moves its record within the walk";
    std::vector<std::string> names{read(walker, NAME)};
    // Each round touches two records and then takes one step of the walk. An even record gets a
    // "z" name and moves to the end of the index, an odd one an "a" name and moves to the front,
    // and the record after it is deleted. The last round has recno 59 and so deletes record 60,
    // the last one.
    for (U32 recno = 2; recno <= 60; recno += 3) {
        ASSERT_TRUE(moveTo(writer, recno));
        ASSERT_EQ(update(writer, {{NAME, recno % 2 ? "a" + std::to_string(recno)
                                                   : "z" + std::to_string(recno)}}),
                  UTSUCCESS);
        ASSERT_TRUE(moveTo(writer, recno + 1));
        ASSERT_EQ(writer->deleteCurrentRecord(), UTSUCCESS);
        ASSERT_EQ(walker->getNextRecord(&eof), UTSUCCESS);
        if (eof)
            break;
        names.push_back(read(walker, NAME));
    }
    // Finishes the walk without further changes. If the loop above already met the end, eof is set
    // and nothing is done here.
    while (!eof) {
        ASSERT_EQ(walker->getNextRecord(&eof), UTSUCCESS);
        if (!eof)
            names.push_back(read(walker, NAME));
    }
    // Which of the renamed records the walk delivers is left open. It must only never go backwards
    // or deliver a name twice, and in a sorted list equal names would be neighbours, so
    // adjacent_find is enough.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_TRUE(std::adjacent_find(names.begin(), names.end()) == names.end());
    expectIndexesMatchLiveRecords(walker);
    // A table scan is safe again.
    ASSERT_EQ(walker->getNewFirstRecord(&eof, nullptr), UTSUCCESS);
    // The answer depends on the walk in progress and not on the cursor: the same cursor said no
    // while it followed the name index.
    EXPECT_TRUE(walker->isIntermixedFetchingSafe());
}

TEST_F(DbaseContractTest, AnUpdateKeepsWhatAnotherCursorWroteToTheRecordMeanwhile) {
    createIndexed(0x8B, false, true);
    DbaseFileCursor* mine = open("t");
    DbaseFileCursor* theirs = open("t");
    ASSERT_TRUE(mine && theirs);
    ASSERT_EQ(insert(mine, {{NAME, "a"}, {QTY, "1"}, {NOTE, "first note"}}), UTSUCCESS);
    ASSERT_TRUE(moveTo(theirs, 1));
    ASSERT_EQ(update(theirs, {{QTY, "2"}, {NOTE, "their note"}}), UTSUCCESS);
    // The cursor still stands on the record it inserted and has not read it again, so its own copy
    // holds quantity 1 and the first note. Only NAME is set here; writing the whole copy back
    // would undo the other cursor's change.
    ASSERT_EQ(update(mine, {{NAME, "b"}}), UTSUCCESS);
    // A new connection shares no cursor or table description with the two above, so the values it
    // reads come from the files.
    DbaseFileCursor* fresh = open("t", connect());
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(moveTo(fresh, 1));
    EXPECT_EQ(read(fresh, NAME), "b");
    EXPECT_EQ(read(fresh, QTY), "2");
    EXPECT_EQ(read(fresh, NOTE), "their note");
    expectIndexesMatchLiveRecords(fresh);
}

TEST_F(DbaseContractTest, ADeletedRecordCannotBeReachedOrChanged) {
    createIndexed();
    DbaseFileCursor* mine = open("t");
    DbaseFileCursor* theirs = open("t");
    ASSERT_TRUE(mine && theirs);
    ASSERT_EQ(insert(mine, {{NAME, "a"}, {QTY, "1"}}), UTSUCCESS);
    ASSERT_EQ(insert(mine, {{NAME, "b"}, {QTY, "2"}}), UTSUCCESS);
    ASSERT_TRUE(moveTo(mine, 1));
    ASSERT_TRUE(moveTo(theirs, 1));
    ASSERT_EQ(theirs->deleteCurrentRecord(), UTSUCCESS);
    // Taken after the deletion, so the later comparison shows that the refused changes wrote
    // nothing, neither to the table nor to its indexes.
    const auto before = tableFiles();

    // Still standing on it: the change fails with one diagnostic and does
    // not bring the record back.
    UtErrorKeeper::clearAll();
    const UtStatus status = update(mine, {{NAME, "back"}});
    EXPECT_EQ(status, UTFAILURE);
    EXPECT_EQ(dbaseErrorCount(), 1U);
    UtErrorKeeper::clearAll();
    U32 recno = 1;
    U16 rowStatus = 0;
    ASSERT_EQ(mine->getRandomRecord(&recno, &rowStatus), UTSUCCESS);
    // Status 3 is how getRandomRecord says that there is no such record, while the call itself
    // succeeds. The start value 0 would mean found, so it must have been overwritten.
    EXPECT_EQ(rowStatus, 3);
    // After the failed seek the cursor has no record, so both halves of an update are tried
    // separately and each must fail by itself.
    EXPECT_EQ(mine->prepareForUpdate(), UTFAILURE);
    EXPECT_EQ(mine->updateRecord(), UTFAILURE);
    EXPECT_EQ(tableFiles(), before);
    EXPECT_EQ(records(mine), (std::vector<U32>{2}));
    expectIndexesMatchLiveRecords(mine);
}

TEST_F(DbaseContractTest, AMemoBeingReadInChunksIsNotTornByAnotherCursorsUpdate) {
    createIndexed(0x8B, false, true);
    DbaseFileCursor* reader = open("t");
    DbaseFileCursor* writer = open("t");
    ASSERT_TRUE(reader && writer);
    // At 1000 bytes a chunk the note needs several calls, which leaves room for the other cursor's
    // update between the first chunk and the rest.
    const std::string note(3000, 'o');
    ASSERT_EQ(insert(writer, {{NAME, "a"}, {NOTE, note}}), UTSUCCESS);
    ASSERT_TRUE(moveTo(reader, 1));
    FlatDataValue value;
    value.recommendReturnLength(1000);
    value.firstChunk();
    ASSERT_EQ(reader->getFieldData(NOTE, &value), UTSUCCESS);
    std::string assembled(static_cast<const char*>(value.getValueBuffer()), value.getValueLength());
    ASSERT_TRUE(moveTo(writer, 1));
    ASSERT_EQ(update(writer, {{NOTE, std::string(3000, 'n')}}), UTSUCCESS);
    // The limit on the size ends the loop if the remaining count should never reach 0.
    while (value.getBytesRemaining() != 0 && assembled.size() < 10000) {
        value.nextChunk();
        ASSERT_EQ(reader->getFieldData(NOTE, &value), UTSUCCESS);
        assembled.append(static_cast<const char*>(value.getValueBuffer()), value.getValueLength());
    }
    // The old text and the new one are both acceptable. They have the same length but different
    // letters, so a mixture of the two equals neither.
    EXPECT_TRUE(assembled == note || assembled == std::string(3000, 'n'))
        << assembled.substr(0, 20) << "..." << assembled.substr(assembled.size() - 20);
}

// --- Two connections ---------------------------------------------------------------

TEST_F(DbaseContractTest, AnotherConnectionsChangesAreSeenByTheNextScanAndWalk) {
    createIndexed();
    DbaseFileCursor* mine = open("t");
    DbaseFileCursor* theirs = open("t", connect());
    ASSERT_TRUE(mine && theirs);
    // The connections hold separate descriptions of the table, so a change can reach the other
    // side only through the files.
    ASSERT_NE(mine->getFileClass(), theirs->getFileClass());
    for (const char* name : {"m", "c", "x"})
        ASSERT_EQ(insert(mine, {{NAME, name}, {QTY, "5"}}), UTSUCCESS);
    EXPECT_EQ(records(theirs), (std::vector<U32>{1, 2, 3}));
    // Read ahead by the last scan, changed by the other connection since.
    ASSERT_TRUE(moveTo(mine, 2));
    ASSERT_EQ(update(mine, {{NAME, "b"}, {QTY, "9"}}), UTSUCCESS);
    ASSERT_TRUE(moveTo(mine, 3));
    ASSERT_EQ(mine->deleteCurrentRecord(), UTSUCCESS);
    ASSERT_EQ(insert(mine, {{NAME, "a"}, {QTY, "1"}}), UTSUCCESS);
    // Record 3 was deleted and record 4 appended after this cursor's first scan, so a result built
    // on what that scan had read would still be 1, 2, 3.
    EXPECT_EQ(records(theirs), (std::vector<U32>{1, 2, 4}));
    ASSERT_TRUE(moveTo(theirs, 2));
    EXPECT_EQ(read(theirs, NAME) + "/" + read(theirs, QTY), "b/9");
    expectIndexesMatchLiveRecords(theirs);
    // The names are now a in record 4, b in record 2 and m in record 1.
    EXPECT_EQ(alongIndex(theirs, nameIndex(theirs)), (std::vector<U32>{4, 2, 1}));
    // And the other way round, through both indexes.
    ASSERT_EQ(insert(theirs, {{NAME, "d"}, {QTY, "0"}}), UTSUCCESS);
    // The new "d" in record 5 falls between b and m. By quantity, the order below is 0, 1, 5 and
    // 9, which are records 5, 4, 1 and 2.
    EXPECT_EQ(alongIndex(mine, nameIndex(mine)), (std::vector<U32>{4, 2, 5, 1}));
    EXPECT_EQ(alongIndex(mine, qtyIndex(mine)), (std::vector<U32>{5, 4, 1, 2}));
}

TEST_F(DbaseContractTest, AWalkGoesOnOverRecordsAnotherConnectionAppendsMeanwhile) {
    createIndexed();
    DbaseFileCursor* walker = open("t");
    DbaseFileCursor* theirs = open("t", connect());
    ASSERT_TRUE(walker && theirs);
    for (int k = 0; k < 5; ++k)
        ASSERT_EQ(insert(walker, {{NAME, "k" + std::to_string(100 + k)}}), UTSUCCESS);
    FlatIndexRangeDesc ranges;
    ASSERT_EQ(ranges.allocateSingleIndexRange(walker->getIndex(nameIndex(walker))), UTSUCCESS);
    unsigned int eof = 0;
    ASSERT_EQ(walker->getNewFirstRecord(&eof, ranges.getIndexRange(0)), UTSUCCESS);
    // Enough for the index to split, so that the walk finds its place again.
    for (int k = 5; k < 80; ++k)
        ASSERT_EQ(insert(theirs, {{NAME, "k" + std::to_string(100 + k)}}), UTSUCCESS);
    // Starts at 1 because getNewFirstRecord has already delivered the first record.
    U32 delivered = 1;
    UtErrorKeeper::clearAll();
    for (;;) {
        ASSERT_EQ(walker->getNextRecord(&eof), UTSUCCESS) << dbaseLastMessage();
        if (eof)
            break;
        ++delivered;
    }
    // Whether the walk meets keys appended after its start is left open; it must not fail, and it
    // must deliver at least as many records as there were at the start. A new walk has to find all
    // 80.
    EXPECT_GE(delivered, 5U);
    EXPECT_EQ(alongIndex(walker, nameIndex(walker)).size(), 80U);
}

TEST_F(DbaseContractTest, RecordLocksExcludeTheOtherConnectionUntilReleasedOrClosed) {
    createIndexed();
    DbaseConnection* other = connect();
    DbaseFileCursor* mine = open("t");
    DbaseFileCursor* theirs = open("t", other);
    ASSERT_TRUE(mine && theirs);
    for (const char* name : {"a", "b", "c"})
        ASSERT_EQ(insert(mine, {{NAME, name}}), UTSUCCESS);
    FlatSharedDesc* table = mine->getFileClass();
    // Tries a lock from the other connection and gives it back at once, so a successful try leaves
    // nothing behind. It also returns false when the record cannot be reached; clearing the
    // diagnostics first lets a test check the message of this very try.
    auto theyCanLock = [&](U32 recno) {
        UtErrorKeeper::clearAll();
        if (!moveTo(theirs, recno) || theirs->lockCurrentRecord() != UTSUCCESS)
            return false;
        theirs->unlockRecord(&recno);
        return true;
    };

    ASSERT_TRUE(moveTo(mine, 1));
    ASSERT_EQ(mine->lockCurrentRecord(), UTSUCCESS);
    ASSERT_EQ(mine->lockCurrentRecord(), UTSUCCESS);  // counted: one driver lock
    // The refusal must come from the lock and not from a failed seek, which the message and the
    // single diagnostic below confirm.
    EXPECT_FALSE(theyCanLock(1));
    EXPECT_EQ(dbaseLastMessage(), DBASEMSG_RECORD_LOCKED);
    EXPECT_EQ(dbaseErrorCount(), 1U);
    EXPECT_TRUE(theyCanLock(2));
    U32 one = 1;
    ASSERT_EQ(mine->unlockRecord(&one), UTSUCCESS);
    EXPECT_FALSE(theyCanLock(1)) << "the second lock is still held";
    ASSERT_EQ(mine->unlockRecord(&one), UTSUCCESS);
    EXPECT_TRUE(theyCanLock(1));

    // A deleted record's lock goes with it: the tree forgets it, so the
    // file must too.
    ASSERT_TRUE(moveTo(mine, 2));
    ASSERT_EQ(mine->lockCurrentRecord(), UTSUCCESS);
    ASSERT_EQ(mine->deleteCurrentRecord(), UTSUCCESS);
    ASSERT_EQ(table->unlockAll(), UTSUCCESS);
    // The other cursor cannot be used to test this, since it cannot move to a deleted record and
    // theyCanLock(2) would be false either way. A separate handle on the file asks for the lock
    // directly.
    DbaseTableFile probe;
    ASSERT_EQ(probe.open(Dir.file("t.dbf").c_str(), false), UTSUCCESS);
    EXPECT_EQ(probe.lockRecord(2), UTSUCCESS);
    probe.close();

    ASSERT_TRUE(moveTo(mine, 3));
    ASSERT_EQ(mine->lockCurrentRecord(), UTSUCCESS);
    EXPECT_FALSE(theyCanLock(3));
    ASSERT_EQ(table->unlockAll(), UTSUCCESS);
    EXPECT_TRUE(theyCanLock(3));
    // Closing the connection releases what it held, its table kept idle too.
    setMaxCachedOpens(Connection, 2);
    ASSERT_EQ(mine->lockCurrentRecord(), UTSUCCESS);
    close(mine);
    EXPECT_FALSE(theyCanLock(3)) << "the idle table keeps its locks until the transaction ends";
    // Ends the connection's use altogether, with its table idle and no cursor left through which
    // the lock could be released.
    ASSERT_EQ(Connection->setToAllocatedState(), UTSUCCESS);
    EXPECT_TRUE(theyCanLock(3));
}

// --- Index maintenance ---------------------------------------------------------------

TEST_F(DbaseContractTest, EveryIndexEqualsTheLiveRecordsAfterEveryKindOfChange) {
    createIndexed();
    DbaseFileCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(cursor->getIndexCount(), 2U);
    // One change for the loop below. For an insert, Delete is not looked at; for a deletion,
    // Change is not.
    struct Step {
        const char* What;
        U32 Record;  // 0: insert
        DbaseValues Change;
        bool Delete = false;
    };
    // The steps depend on each other: the five inserts become records 1 to 5, and the later steps
    // name records by these numbers. Adding or moving an insert shifts the numbers of those after
    // it.
    const std::vector<Step> steps = {
        {"insert", 0, {{NAME, "mike"}, {QTY, "3"}}},
        {"insert", 0, {{NAME, "alice"}, {QTY, "-2"}}},
        {"insert", 0, {{NAME, "zoe"}, {QTY, "3"}}},
        {"insert", 0, {{NAME, "bob"}, {QTY, "10"}}},
        {"insert blank keys", 0, {}},
        {"change one key", 1, {{NAME, "aaron"}}},
        {"change both keys", 3, {{NAME, "carol"}, {QTY, "-50"}}},
        {"change nothing indexed to a new value", 4, {{QTY, "10"}}},
        {"change a key to an equal one", 2, {{NAME, "alice"}}},
        {"delete", 2, {}, true},
        {"change a key onto another record's", 4, {{NAME, "carol"}}},
        {"delete the blank", 5, {}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        if (step.Record == 0) {
            ASSERT_EQ(insert(cursor, step.Change), UTSUCCESS);
        } else {
            ASSERT_TRUE(moveTo(cursor, step.Record));
            ASSERT_EQ(step.Delete ? cursor->deleteCurrentRecord() : update(cursor, step.Change),
                      UTSUCCESS);
        }
        // Checking after each step names the one that broke an index. It also moves the cursor, so
        // a step that changes a record has to seek it again.
        expectIndexesMatchLiveRecords(cursor);
    }
    // Record 1 is aaron, and records 3 and 4 are both carol, so the tie is settled by record
    // number. Records 2 and 5 were deleted.
    EXPECT_EQ(alongIndex(cursor, nameIndex(cursor)), (std::vector<U32>{1, 3, 4}));
}

TEST_F(DbaseContractTest, AUniqueViolationOnUpdateWritesNothingAndLeaksNoMemoBlock) {
    createIndexed(0x8B, true, true);
    DbaseFileCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(insert(cursor, {{NAME, "alice"}, {QTY, "1"}, {NOTE, "alice's note"}}), UTSUCCESS);
    ASSERT_EQ(insert(cursor, {{NAME, "bob"}, {QTY, "2"}, {NOTE, "bob's note"}}), UTSUCCESS);
    const auto before = tableFiles();
    ASSERT_TRUE(moveTo(cursor, 2));
    UtErrorKeeper::clearAll();
    // The duplicate name comes together with a new quantity and a new note, so that the refusal
    // has to hold back the whole record and not only the key.
    EXPECT_EQ(update(cursor, {{QTY, "9"}, {NOTE, "a new note"}, {NAME, "alice"}}), UTFAILURE);
    EXPECT_EQ(dbaseLastMessage(), DBASEMSG_DUPLICATE_KEY);
    EXPECT_EQ(dbaseErrorCount(), 1U);
    EXPECT_EQ(tableFiles(), before);
    // The record reads as before, and a later memo does not land on its note.
    EXPECT_EQ(read(cursor, NOTE), "bob's note");
    // The next note written shows whether the refused update disturbed the allocation of memo
    // blocks: bob's note must still read the same afterwards.
    ASSERT_EQ(insert(cursor, {{NAME, "carol"}, {NOTE, "carol's note"}}), UTSUCCESS);
    ASSERT_TRUE(moveTo(cursor, 2));
    EXPECT_EQ(read(cursor, NOTE), "bob's note");
    EXPECT_EQ(read(cursor, QTY), "2");
    expectIndexesMatchLiveRecords(cursor);
}

// --- Handles and ROWID ---------------------------------------------------------------

TEST_F(DbaseContractTest, HandlesFindTheirRecordAgainAndRowidRangesServeTheirBounds) {
    createIndexed();
    DbaseFileCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr);
    for (const char* name : {"a", "b", "c", "d"})
        ASSERT_EQ(insert(cursor, {{NAME, name}}), UTSUCCESS);
    ASSERT_TRUE(moveTo(cursor, 3));
    ASSERT_EQ(cursor->deleteCurrentRecord(), UTSUCCESS);
    // The handle is the four-byte record number itself; moveTo and recordOf pass a U32 where a
    // handle is expected and depend on this size.
    ASSERT_EQ(cursor->getRecordHandleSize(), 4U);

    std::vector<std::vector<U8>> handles;
    unsigned int eof = 0;
    for (cursor->getNewFirstRecord(&eof, nullptr); !eof; cursor->getNextRecord(&eof)) {
        std::vector<U8> handle(cursor->getRecordHandleSize());
        ASSERT_EQ(cursor->getRecordHandle(handle.data()), UTSUCCESS);
        handles.push_back(handle);
        EXPECT_EQ(read(cursor, ROWID_FIELD_NUM), std::to_string(recordOf(cursor)));
    }
    ASSERT_EQ(handles.size(), 3U);
    // Going backwards means that no handle finds its record merely by reading on from the previous
    // one.
    for (auto at = handles.rbegin(); at != handles.rend(); ++at) {
        U16 status = 9;
        ASSERT_EQ(cursor->getRandomRecord(at->data(), &status), UTSUCCESS);
        EXPECT_EQ(status, 0);
        std::vector<U8> again(at->size());
        ASSERT_EQ(cursor->getRecordHandle(again.data()), UTSUCCESS);
        EXPECT_EQ(again, *at);
    }
    // In turn: below the first record, a deleted one, just past the last one, and the largest
    // number a handle can hold.
    for (U32 missing : {0U, 3U, 5U, 0xFFFFFFFFU}) {
        U16 status = 0;
        ASSERT_EQ(cursor->getRandomRecord(&missing, &status), UTSUCCESS);
        EXPECT_EQ(status, 3) << missing;
        // A failed seek leaves the cursor without a record, so the read must be refused before it
        // uses the value, which is null here.
        EXPECT_EQ(cursor->getFieldData(NAME, nullptr), UTFAILURE);
    }

    FlatFileIndex* rowid = cursor->getRowidIndex();
    ASSERT_NE(rowid, nullptr);
    EXPECT_TRUE(rowid->isRowId());
    FlatFileIndexKey* key = rowid->getFlatFileIndexKey(0);
    EXPECT_TRUE(key->canBeUsedForEquality() && key->canBeUsedForLower() &&
                key->canBeUsedForUpper());
    // A ROWID can find or bound records but is not offered for sorting or patterns.
    EXPECT_FALSE(key->canBeUsedForOrderBy() || key->canBeUsedForLike());
    // Only the numbers of live records find something. Record 3 is deleted, 2.5 must not be
    // rounded to a neighbour, and -1 and 1e12 do not fit a U32 and must not wrap round to a valid
    // number.
    const std::vector<std::pair<F64, std::vector<U32>>> cases = {
        {1, {1}}, {4, {4}}, {3, {}}, {2.5, {}}, {0, {}}, {-1, {}}, {5, {}}, {1e12, {}}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        FlatIndexRangeDesc ranges;
        ASSERT_EQ(ranges.allocateSingleIndexRange(rowid), UTSUCCESS);
        auto* entry = new FlatIndexBoundsEntry();
        // An equality is given as the lower bound alone, with its operator set to EQ; the upper
        // bound is left untouched.
        entry->getLower()->setOperator(FlatOp::EQ);
        entry->getLower()->setLimitFlag(true);
        ASSERT_EQ(entry->getLower()->setNativeKey(&value, sizeof value), UTSUCCESS);
        ASSERT_EQ(ranges.getIndexRange(0)->addBounds(entry), UTSUCCESS);
        EXPECT_EQ(records(cursor, ranges.getIndexRange(0)), expected);
    }
    // An upper bound stops the walk at its record: "<" before it, "<="
    // with it.
    const struct {
        FlatOp Op;
        F64 Value;
        std::vector<U32> Expected;
    } uppers[] = {{FlatOp::LT, 4, {1, 2}}, {FlatOp::LE, 4, {1, 2, 4}}, {FlatOp::LT, 1, {}},
                  {FlatOp::LE, 2.5, {1, 2}}};
    for (const auto& upper : uppers) {
        SCOPED_TRACE(upper.Value);
        FlatIndexRangeDesc ranges;
        ASSERT_EQ(ranges.allocateSingleIndexRange(rowid), UTSUCCESS);
        auto* entry = new FlatIndexBoundsEntry();
        entry->getUpper()->setOperator(upper.Op);
        entry->getUpper()->setLimitFlag(true);
        ASSERT_EQ(entry->getUpper()->setNativeKey(&upper.Value, sizeof upper.Value), UTSUCCESS);
        ASSERT_EQ(ranges.getIndexRange(0)->addBounds(entry), UTSUCCESS);
        EXPECT_EQ(records(cursor, ranges.getIndexRange(0)), upper.Expected);
    }
}

// --- Commit cursor, open-table cache, descriptors ---------------------------------

TEST_F(DbaseContractTest, TheCommitCursorWritesTheTableThroughItsHandles) {
    createIndexed();
    DbaseFileCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(insert(cursor, {{NAME, "a"}, {QTY, "1"}}), UTSUCCESS);
    FlatFileCursor* commit = nullptr;
    ASSERT_EQ(Connection->prepareToCommit(cursor->getFileClass(), &commit), UTSUCCESS);
    ASSERT_NE(commit, nullptr);
    // Takes ownership at once, so the cursor is freed even when an ASSERT leaves the test early.
    std::unique_ptr<FlatFileCursor> owned(commit);
    // The commit cursor works on the same table description, and so through the same open files,
    // as the cursor that made the change.
    EXPECT_EQ(commit->getFileClass(), cursor->getFileClass());
    ASSERT_EQ(insert(commit, {{NAME, "b"}, {QTY, "2"}}), UTSUCCESS);
    ASSERT_TRUE(moveTo(commit, 1));
    ASSERT_EQ(update(commit, {{NAME, "c"}}), UTSUCCESS);
    ASSERT_TRUE(moveTo(commit, 2));
    ASSERT_EQ(commit->deleteCurrentRecord(), UTSUCCESS);
    // The commit cursor is parted from the table before it is destroyed, since the other cursor
    // goes on using that table.
    commit->setFile(nullptr);
    owned.reset();
    EXPECT_EQ(records(cursor), (std::vector<U32>{1}));
    ASSERT_TRUE(moveTo(cursor, 1));
    EXPECT_EQ(read(cursor, NAME), "c");
    expectIndexesMatchLiveRecords(cursor);
}

TEST_F(DbaseContractTest, TheOpenTableCacheKeepsAndClosesTablesAndClosingReleasesEveryFile) {
    createIndexed(0x83, false, true);
    {
        DbaseFileCursor* warm = open("t");  // the test's own first-use allocations
        ASSERT_NE(warm, nullptr);
        close(warm);
    }
    // Taken after the first open and close, so whatever those left open is part of the baseline
    // and does not count against the connection made next.
    const int descriptorsBefore = openDescriptors();
    DbaseConnection* connection = connect();
    setMaxCachedOpens(connection, 1);
    DbaseFileCursor* first = open("t", connection);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(insert(first, {{NAME, "a"}, {NOTE, "memo"}}), UTSUCCESS);
    FlatSharedDesc* table = first->getFileClass();
    EXPECT_GE(openDescriptors(), descriptorsBefore + 4) << "table, memo and two indexes";
    close(first);
    DbaseFileCursor* again = open("t", connection);
    ASSERT_NE(again, nullptr);
    // The same address shows that the table was not closed and opened again when its only cursor
    // went away.
    EXPECT_EQ(again->getFileClass(), table) << "the idle table was kept";
    ASSERT_TRUE(moveTo(again, 1));
    EXPECT_EQ(read(again, NOTE), "memo");
    close(again);
    // Lowering the limit has to take effect for a table that was already kept once, so it is
    // opened and closed again before the descriptors are counted.
    setMaxCachedOpens(connection, 0);
    DbaseFileCursor* third = open("t", connection);
    ASSERT_NE(third, nullptr);
    close(third);  // no cache: the table closes with its last cursor
    EXPECT_EQ(openDescriptors(), descriptorsBefore);

    setMaxCachedOpens(connection, 1);
    DbaseFileCursor* last = open("t", connection);
    ASSERT_NE(last, nullptr);
    close(last);
    EXPECT_GT(openDescriptors(), descriptorsBefore);
    // Destroys the connection by removing its owner from the fixture's list, while a table is
    // still idle in its cache. The pointer must not be used after this.
    std::erase_if(Connections, [&](const auto& c) { return c.get() == connection; });
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// --- Read only -----------------------------------------------------------------------

class DbaseReadOnlyTest : public DbaseContractTest {
protected:
    // Tries every change; each must fail with exactly one diagnostic.
    void expectEveryChangeRefused(DbaseFileCursor* cursor) {
        ASSERT_TRUE(moveTo(cursor, 1));
        // The cursor is not moved between the tries, so each refused change must also leave it
        // standing on record 1 for the next one.
        const std::vector<std::pair<const char*, std::function<UtStatus()>>> changes = {
            {"insert", [&] { return insert(cursor, {{NAME, "new"}}); }},
            {"update", [&] { return update(cursor, {{NAME, "new"}}); }},
            {"delete", [&] { return cursor->deleteCurrentRecord(); }},
        };
        for (const auto& [what, change] : changes) {
            SCOPED_TRACE(what);
            UtErrorKeeper::clearAll();
            EXPECT_EQ(change(), UTFAILURE);
            EXPECT_EQ(dbaseErrorCount(), 1U);
            EXPECT_EQ(dbaseLastMessage(), DBASEMSG_READ_ONLY);
        }
        EXPECT_TRUE(cursor->isReadOnly());
        EXPECT_EQ(cursor->getFieldUpdatable(NAME), SQL_ATTR_READONLY);
    }
    void fill() {
        // The table gets a memo field so that a refused change can be checked against the memo
        // file as well, and so that a test can take that file away.
        createIndexed(0x83, false, true);
        DbaseFileCursor* writer = open("t");
        ASSERT_NE(writer, nullptr);
        ASSERT_EQ(insert(writer, {{NAME, "a"}, {QTY, "1"}, {NOTE, "memo"}}), UTSUCCESS);
        close(writer);
    }
    static void setAccessMode(FlatConnection* connection, SQLULEN mode) {
        BaseAttrValue value;
        // The access mode is a numeric option, so the value goes into Number.
        value.Number = mode;
        ASSERT_EQ(connection->setConnectOption(SQL_ATTR_ACCESS_MODE, value), UTSUCCESS);
    }
};

TEST_F(DbaseReadOnlyTest, AReadOnlyConnectionRefusesEveryChangeAndLeavesTheFiles) {
    fill();
    const auto before = tableFiles();
    DbaseConnection* reader = connect();
    // With room for one idle table, the one opened for reading is kept after its cursor closes.
    // This is what the second half of the test needs.
    setMaxCachedOpens(reader, 1);
    setAccessMode(reader, SQL_MODE_READ_ONLY);
    DbaseFileCursor* cursor = open("t", reader);
    ASSERT_NE(cursor, nullptr);
    expectEveryChangeRefused(cursor);
    EXPECT_EQ(read(cursor, NOTE), "memo");
    close(cursor);
    // The table kept idle was opened read only: writing again opens it for
    // writing.
    setAccessMode(reader, SQL_MODE_READ_WRITE);
    DbaseFileCursor* writer = open("t", reader);
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(writer->isReadOnly());
    // Compared before the insert: opening the table again for writing must not by itself change a
    // byte.
    EXPECT_EQ(tableFiles(), before);
    EXPECT_EQ(insert(writer, {{NAME, "b"}}), UTSUCCESS);
}

TEST_F(DbaseReadOnlyTest, SwitchingToReadOnlyRefusesChangesThroughTablesAlreadyOpen) {
    fill();
    setMaxCachedOpens(Connection, 1);
    DbaseFileCursor* open1 = open("t");
    ASSERT_NE(open1, nullptr);
    // The table is already open for writing here, so the refusal cannot come from the way its file
    // was opened.
    setAccessMode(Connection, SQL_MODE_READ_ONLY);
    const auto before = tableFiles();
    expectEveryChangeRefused(open1);
    // A cursor opened after the switch must refuse in the same way as one that was open before it.
    DbaseFileCursor* open2 = open("t");
    ASSERT_NE(open2, nullptr);
    expectEveryChangeRefused(open2);
    EXPECT_EQ(tableFiles(), before);
}

TEST_F(DbaseReadOnlyTest, ATableOpenedReadOnlyRefusesEveryChange) {
    fill();
    // The table has a memo field, and without its memo file it opens for reading only. Both
    // spellings are removed because the result of remove is ignored and a missing one does no
    // harm.
    std::remove(Dir.file("t.dbt").c_str());
    std::remove(Dir.file("t.DBT").c_str());
    const auto before = tableFiles();
    // A new connection has no table kept from fill, so it has to open the files as they are now.
    // Its own access mode is left alone; the refusal comes from the table.
    DbaseFileCursor* cursor = open("t", connect());
    ASSERT_NE(cursor, nullptr);
    expectEveryChangeRefused(cursor);
    EXPECT_EQ(tableFiles(), before);
}

// --- Statistics ----------------------------------------------------------------------

TEST_F(DbaseContractTest, StatisticsCountTheHeadersRecordsAndPagesCoverTheFile) {
    DbaseImageBuilder image(0x03);
    image.field("NAME", 'C', 99);
    // Records 0, 10, 20, 30 and 40 are written with the flag set, and the count of 50 expected
    // below still includes them.
    for (int k = 0; k < 50; ++k)
        image.record("r" + std::to_string(k), k % 10 == 0);
    ASSERT_TRUE(image.writeTo(Dir.file("s.dbf")));
    DbaseFileCursor* cursor = open("s");
    ASSERT_NE(cursor, nullptr);
    FlatTableStatistics statistics = cursor->getTableStatistics();
    EXPECT_EQ(statistics.RecordCount, 50U);
    EXPECT_LT(statistics.SequentialReadCost, statistics.RandomReadCost);
    // The last byte is the end-of-file mark after the records.
    const U32 fileBytes = image.getHeaderLength() + 50 * image.getRecordLength() + 1;
    U32 pages = 0;
    ASSERT_EQ(cursor->getMaxPages(&pages), UTSUCCESS);
    // Rounds up to whole pages of 4096 bytes. With a header of 65 bytes and records of 100, the
    // file has 65 + 5000 + 1 = 5066 bytes, and (5066 + 4095) / 4096 gives 2.
    EXPECT_EQ(pages, (fileBytes + 4095) / 4096);

    // Records another connection appends count at the next question.
    DbaseFileCursor* other = open("s", connect());
    ASSERT_NE(other, nullptr);
    for (int k = 0; k < 60; ++k)
        ASSERT_EQ(insert(other, {{0, "more"}}), UTSUCCESS);
    // The first cursor is neither moved nor reopened, so the 60 new records can be counted only if
    // the number is taken afresh when asked for.
    EXPECT_EQ(cursor->getTableStatistics().RecordCount, 110U);
    ASSERT_EQ(cursor->getMaxPages(&pages), UTSUCCESS);
    // By the same example the file has grown by 6000 bytes to 11066, which makes 3 pages.
    EXPECT_EQ(pages, (fileBytes + 60 * image.getRecordLength() + 4095) / 4096);
}

}  // namespace
