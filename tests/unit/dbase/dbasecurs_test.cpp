// The dBASE cursor over real files: every type written and read back, the
// NULL rules, memo values in chunks, NDX indexes kept equal to the live
// records through inserts, updates and deletes, ranges with bounds, unique
// keys, tables that open read only, code-page refusal, record locks between
// connections and the type aliases of CREATE TABLE.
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
#include "flatddl.h"
#include "flatrang.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The environment's connections in these tests, as in the driver library.
BaseConnection* baseCreateConnection(BaseEnv* env) { return new DbaseConnection(env); }

namespace {

// Tables and indexes are made as files before open puts a cursor on them, so a test sees what the
// driver finds on disk.
class DbaseCursorTest : public DbaseCursorFixture {
protected:
    // A failed ASSERT leaves only this helper, not the calling test, so callers still check the
    // pointer that open returns before using it.
    void create(const std::string& name, U8 version, std::vector<DbaseFieldDefinition> fields) {
        DbaseTableDefinition definition;
        definition.Version = version;
        definition.LanguageDriver = 0x03;  // cp1252
        definition.Fields = std::move(fields);
        ASSERT_EQ(DbaseTableFile::create(Dir.file(name + ".dbf").c_str(), definition), UTSUCCESS);
    }
    // Positions on the first record whose field reads value.
    static bool seek(FlatCursor* cursor, U16 field, const std::string& value) {
        // The scan stops without moving on, so the cursor stays on the match and the next update,
        // delete or lock applies to it. Among equal values the first in table order wins. A
        // failing call gives false, just as the end of the table does.
        unsigned int eof = 0;
        for (UtStatus status = cursor->getNewFirstRecord(&eof, nullptr); status == UTSUCCESS && !eof;
             status = cursor->getNextRecord(&eof))
            if (read(cursor, field) == value)
                return true;
        return false;
    }
    // The key is NAME over 10 bytes, so the table needs a C field of that name and length. The
    // .inf beside the table lists the index; for p the files are p_name.ndx and p.inf. Uniqueness
    // is stated in both. Call this before the first insert, since nothing here adds keys for
    // records already there.
    void makeNameIndex(const std::string& table, bool unique) {
        ASSERT_EQ(DbaseNdxFile::create(Dir.file(table + "_name.ndx").c_str(), "NAME", false, 10,
                                       unique),
                  UTSUCCESS);
        ASSERT_EQ(DbaseInfFile::write(Dir.file(table + ".inf").c_str(),
                                      DbaseInfContents{{{table + "_name.ndx", unique}}, {}}),
                  UTSUCCESS);
    }
};

// --- Types -----------------------------------------------------------------------------

TEST_F(DbaseCursorTest, EveryWritableTypeRoundTripsThroughTheFileBytes) {
    create("t", 0x03,
           {{"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"RATIO", 'F', 10, 3}, {"BORN", 'D', 8},
            {"OK", 'L', 1}});
    struct Case {
        U16 Field;
        std::string Written;
        std::string Read;
        std::string Bytes;  // the field's bytes in the file
    };
    // Text is left-aligned and padded with blanks, numbers are right-aligned with the field's
    // decimals. The é takes two bytes in UTF-8 but one in cp1252, so the word fills 4 of 10 bytes
    // and 6 blanks follow. Halves round away from zero: 12.345 becomes 12.35 and -12.345 becomes
    // -12.35.
    const std::vector<Case> cases = {
        {0, "caf\xc3\xa9", "caf\xc3\xa9", "caf\xe9      "},
        {0, "  lead", "  lead", "  lead    "},
        {1, "12.345", "12.35", "   12.35"},
        {1, "-12.345", "-12.35", "  -12.35"},
        {1, "0", "0.00", "    0.00"},
        {2, "-0.5", "-0.5", "    -0.500"},
        {3, "2024-02-29", "2024-02-29", "20240229"},
        {4, "1", "1", "T"},
        {4, "0", "0", "F"},
    };
    DbaseFileCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Written);
        ASSERT_EQ(insert(cursor, {{c.Field, c.Written}}), UTSUCCESS);
        EXPECT_EQ(read(cursor, c.Field), c.Read);
        // Rereading the file from disk proves the encoding itself; a fault shared by writing and
        // reading would cancel out in the check above.
        const std::vector<U8> stored =
            storedBytes("t.dbf", *tableOf(cursor), c.Field, cursor->getRecordNumber());
        EXPECT_EQ(std::string(stored.begin(), stored.end()), c.Bytes);
    }
}

TEST_F(DbaseCursorTest, BlankAndMalformedBytesReadAsNull) {
    // Each literal is one field, 4, 4, 8 and 1 bytes wide. The second record holds asterisks in a
    // number and 30 February as a date; the third spells true as a lower-case y.
    ASSERT_TRUE(DbaseImageBuilder(0x03)
                    .field("NAME", 'C', 4)
                    .field("AMOUNT", 'N', 4)
                    .field("BORN", 'D', 8)
                    .field("OK", 'L', 1)
                    .record("    " "    " "        " "?")
                    .record("abc " "****" "20230230" " ")
                    .record("x   " "  -7" "19991231" "y")
                    .writeTo(Dir.file("n.dbf")));
    DbaseFileCursor* cursor = open("n");
    ASSERT_NE(cursor, nullptr);
    // Blanks in a character field read as an empty string, while blank numbers, dates and logicals
    // read as NULL.
    EXPECT_EQ(column(cursor, 0), (std::vector<std::string>{"", "abc", "x"}));
    EXPECT_EQ(column(cursor, 1), (std::vector<std::string>{"NULL", "NULL", "-7"}));
    EXPECT_EQ(column(cursor, 2), (std::vector<std::string>{"NULL", "NULL", "1999-12-31"}));
    EXPECT_EQ(column(cursor, 3), (std::vector<std::string>{"NULL", "NULL", "1"}));
}

TEST_F(DbaseCursorTest, NullsAreStoredInTheFormsOfTheFormat) {
    create("t", 0x03, {{"NAME", 'C', 4}, {"AMOUNT", 'N', 5, 1}, {"BORN", 'D', 8}, {"OK", 'L', 1}});
    DbaseFileCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(insert(cursor, {}, {0, 1, 2, 3}), UTSUCCESS);
    const std::vector<U8> file = dbaseReadWholeFile(Dir.file("t.dbf"));
    const DbaseTableFile* table = tableOf(cursor);
    const size_t at = table->getHeaderLength();
    // The first record starts right after the header and is 1 + 4 + 5 + 8 + 1 = 19 bytes long. The
    // blank in front marks it as not deleted. Only the logical field uses a question mark for
    // NULL; the others use blanks.
    EXPECT_EQ(std::string(file.begin() + at, file.begin() + at + table->getRecordLength()),
              std::string(" ") + "    " + "     " + "        " + "?");
    EXPECT_EQ(read(cursor, 0), "");
    EXPECT_EQ(read(cursor, 1), "NULL");
}

TEST_F(DbaseCursorTest, ValuesTheFieldCannotHoldAreRefusedAndNothingIsWritten) {
    create("t", 0x03, {{"NAME", 'C', 4}, {"AMOUNT", 'N', 5, 2}});
    DbaseFileCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr);
    const std::vector<std::pair<std::pair<U16, std::string>, U16>> refused = {
        {{0, "abcde"}, DBASEMSG_VALUE_TOO_LONG},
        {{0, "\xce\xa9"}, DBASEMSG_NOT_REPRESENTABLE},  // Greek omega is not in cp1252
        {{1, "123.4"}, DBASEMSG_VALUE_TOO_LONG},        // "123.40" needs 6 of 5 bytes
    };
    for (const auto& [value, message] : refused) {
        SCOPED_TRACE(value.second);
        // Errors from the previous case are dropped first, otherwise an old message could hide a
        // refusal that reports none.
        UtErrorKeeper::clearAll();
        EXPECT_EQ(insert(cursor, {value}), UTFAILURE);
        EXPECT_EQ(dbaseLastMessage(), message);
    }
    EXPECT_EQ(insert(cursor, {{0, "abcd  "}, {1, "99.99"}}), UTSUCCESS);  // trailing blanks fit
    // A single row shows that the three refused inserts appended no record, not even a blank one.
    EXPECT_EQ(column(cursor, 0), (std::vector<std::string>{"abcd"}));
}

TEST_F(DbaseCursorTest, VisualFoxProBinaryTypesAndNullFlags) {
    create("v", 0x30,
           {{"ID", 'I', 4}, {"PRICE", 'Y', 8}, {"WHEN", 'T', 8}, {"RATE", 'B', 8},
            {"NOTE", 'C', 6, 0, true}, {"CODE", 'V', 6}});
    DbaseFileCursor* cursor = open("v");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->getFieldNullable(0), SQL_NO_NULLS);
    EXPECT_EQ(cursor->getFieldNullable(4), SQL_NULLABLE);
    // NOTE is NULL in the first record and an empty string in the second. Blanks alone could not
    // tell the two apart, so the check on field 4 rests on the NULL flags.
    ASSERT_EQ(insert(cursor,
                     {{0, "-42"}, {1, "12.34565"}, {2, "2024-01-02 03:04:05"}, {3, "2.5"},
                      {5, "ab"}},
                     {4}),
              UTSUCCESS);
    ASSERT_EQ(insert(cursor, {{0, "7"}, {4, ""}, {5, "abcdef"}}), UTSUCCESS);
    EXPECT_EQ(column(cursor, 0), (std::vector<std::string>{"-42", "7"}));
    // Currency keeps four decimals, so 12.34565 reads as 12.3457. PRICE and WHEN are not set in
    // the second record: the unset amount reads as 0.0000, the unset time as NULL.
    EXPECT_EQ(column(cursor, 1), (std::vector<std::string>{"12.3457", "0.0000"}));
    const std::vector<std::string> when = column(cursor, 2);
    ASSERT_EQ(when.size(), 2U);
    EXPECT_EQ(when[0].substr(0, 19), "2024-01-02 03:04:05");
    EXPECT_EQ(when[1], "NULL");
    EXPECT_EQ(column(cursor, 4), (std::vector<std::string>{"NULL", ""}));
    EXPECT_EQ(column(cursor, 5), (std::vector<std::string>{"ab", "abcdef"}));
}

// --- Memo values -------------------------------------------------------------------------

TEST_F(DbaseCursorTest, MemoValuesComeInTheChunksAsked) {
    create("m", 0x83, {{"ID", 'N', 5}, {"NOTE", 'M', 10}});
    std::string big;
    // The loop ends at 100010 bytes after 6320 lines. The é of each line counts two bytes here and
    // one in the cp1252 table, so a remainder counted in file bytes would differ from the one
    // expected below.
    for (int k = 0; big.size() < 100000; ++k)
        big += "line " + std::to_string(k) + " caf\xc3\xa9\n";
    DbaseFileCursor* cursor = open("m");
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(insert(cursor, {{0, "1"}, {1, big}}), UTSUCCESS);
    ASSERT_EQ(insert(cursor, {{0, "2"}, {1, "short"}}), UTSUCCESS);
    ASSERT_EQ(insert(cursor, {{0, "3"}}, {1}), UTSUCCESS);

    unsigned int eof = 0;
    ASSERT_EQ(cursor->getNewFirstRecord(&eof, nullptr), UTSUCCESS);
    FlatDataValue value;
    value.recommendReturnLength(1000);
    value.firstChunk();
    std::string assembled;
    U32 chunks = 0;
    do {
        // One FlatDataValue serves all calls and is moved on before each call but the first, which
        // must read from the start.
        if (chunks)
            value.nextChunk();
        ASSERT_EQ(cursor->getFieldData(1, &value), UTSUCCESS);
        ASSERT_LE(value.getValueLength(), 1000U);
        assembled.append(static_cast<const char*>(value.getValueBuffer()), value.getValueLength());
        EXPECT_EQ(value.getBytesRemaining(), big.size() - assembled.size());
        ++chunks;
    } while (value.getBytesRemaining() != 0 && chunks < 1000);
    EXPECT_EQ(assembled.size(), big.size());
    EXPECT_TRUE(assembled == big);
    // At no more than 1000 bytes a chunk, 100010 bytes take at least 101 calls. The loop's cap of
    // 1000 chunks leaves ample room and ends it should the remainder never reach zero.
    EXPECT_GT(chunks, 100U);
    ASSERT_EQ(cursor->getNextRecord(&eof), UTSUCCESS);
    EXPECT_EQ(read(cursor, 1), "short");
    ASSERT_EQ(cursor->getNextRecord(&eof), UTSUCCESS);
    EXPECT_EQ(read(cursor, 1), "NULL");
}

// --- Indexes -------------------------------------------------------------------------------

class DbaseIndexTest : public DbaseCursorTest {
protected:
    // The NAME values along the table's first index, optionally from a lower
    // bound (op, value) on.
    std::vector<std::string> walk(DbaseFileCursor* cursor, FlatOp op = FlatOp::EOCS,
                                  const std::string& bound = "") {
        // The optional bound becomes a range over the first index, which column then reads in key
        // order. EOCS stands for no bound, and the range then covers the whole index.
        FlatIndexRangeDesc ranges;
        FlatFileIndex* index = cursor->getIndex(0);
        // A function that returns a value cannot use the ASSERT macros, so each failed step
        // returns a marker in angle brackets, and the caller's comparison then shows which step
        // failed.
        if (ranges.allocateSingleIndexRange(index) != UTSUCCESS)
            return {"<no range>"};
        FlatIndexRange* range = ranges.getIndexRange(0);
        if (op != FlatOp::EOCS) {
            auto* entry = new FlatIndexBoundsEntry();
            FlatIndexLimit* lower = entry->getLower();
            lower->setOperator(op);
            lower->setLimitFlag(true);
            std::vector<U8> key(index->getTotalKeyLength());
            FlatDataValue value;
            dbaseSetText(&value, bound);
            // LIKE passes its pattern as text, while the other operators need the bound in the
            // index's own key form. The || belongs to the last branch of the conditional:
            // setNativeKey runs only if the conversion succeeded.
            if (op == FlatOp::LIKE ? lower->setPattern(bound.c_str()) != UTSUCCESS
                                   : index->getKeyField(0)->convertValueToNative(&value, key.data()) !=
                                             UTSUCCESS ||
                                         lower->setNativeKey(key.data(), U32(key.size())) != UTSUCCESS)
                return {"<no bound>"};
            if (range->addBounds(entry) != UTSUCCESS)
                return {"<no bounds>"};
        }
        return column(cursor, 0, range);
    }
    // The live NAME values, sorted as the index sorts them.
    std::vector<std::string> sortedLive(DbaseFileCursor* cursor) {
        // The names come from a scan of the table, not from the index, so they check what walk
        // returns independently. Sorting by bytes matches the key order for the plain ASCII names
        // used here.
        std::vector<std::string> names = column(cursor, 0);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DbaseIndexTest, TheIndexFollowsInsertsUpdatesAndDeletes) {
    create("p", 0x03, {{"NAME", 'C', 10}, {"QTY", 'N', 5}});
    makeNameIndex("p", false);
    DbaseFileCursor* cursor = open("p");
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(cursor->getIndexCount(), 1U);
    EXPECT_FALSE(cursor->isReadOnly());
    for (const char* name : {"mike", "alice", "zoe", "bob", "alice", "carol"})
        ASSERT_EQ(insert(cursor, {{0, name}}), UTSUCCESS);
    ASSERT_TRUE(seek(cursor, 0, "zoe"));
    // The new name sorts first where the old one sorted last, so the entry has to move across the
    // index; an old key left behind would add a sixth entry to the walk.
    ASSERT_EQ(update(cursor, {{0, "aaron"}}), UTSUCCESS);
    ASSERT_TRUE(seek(cursor, 0, "bob"));
    ASSERT_EQ(cursor->deleteCurrentRecord(), UTSUCCESS);
    // A change of another field leaves the key alone.
    ASSERT_TRUE(seek(cursor, 0, "carol"));
    ASSERT_EQ(update(cursor, {{1, "5"}}), UTSUCCESS);

    // Of six inserts, bob is deleted and zoe has become aaron, which leaves five. Both alice
    // records stay because the index is not unique.
    const std::vector<std::string> expected = {"aaron", "alice", "alice", "carol", "mike"};
    EXPECT_EQ(sortedLive(cursor), expected);
    EXPECT_EQ(walk(cursor), expected);
    // A second connection opens the files afresh and sees the same index.
    DbaseFileCursor* other = open("p", connect());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(walk(other), expected);
}

TEST_F(DbaseIndexTest, RangesStartAtTheirBoundAndStopAtTheirEnd) {
    create("p", 0x03, {{"NAME", 'C', 10}});
    makeNameIndex("p", false);
    DbaseFileCursor* cursor = open("p");
    ASSERT_NE(cursor, nullptr);
    for (const char* name : {"mike", "alice", "max", "bob", "zed", "m"})
        ASSERT_EQ(insert(cursor, {{0, name}}), UTSUCCESS);
    // The keys in order are alice, bob, m, max, mike, zed. Only a lower limit is set, so GE and GT
    // run to the last key, while EQ and LIKE end where the keys stop matching. EQ on nobody, which
    // would fall between mike and zed, must give nothing rather than the next key.
    EXPECT_EQ(walk(cursor, FlatOp::GE, "m"), (std::vector<std::string>{"m", "max", "mike", "zed"}));
    EXPECT_EQ(walk(cursor, FlatOp::GT, "max"), (std::vector<std::string>{"mike", "zed"}));
    EXPECT_EQ(walk(cursor, FlatOp::EQ, "max"), (std::vector<std::string>{"max"}));
    EXPECT_EQ(walk(cursor, FlatOp::LIKE, "m%"), (std::vector<std::string>{"m", "max", "mike"}));
    EXPECT_EQ(walk(cursor, FlatOp::EQ, "nobody"), (std::vector<std::string>{}));
}

TEST_F(DbaseIndexTest, ADuplicateOfAUniqueKeyWritesNothing) {
    create("u", 0x03, {{"NAME", 'C', 10}});
    makeNameIndex("u", true);
    DbaseFileCursor* cursor = open("u");
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(insert(cursor, {{0, "alice"}}), UTSUCCESS);
    ASSERT_EQ(insert(cursor, {{0, "bob"}}), UTSUCCESS);
    // Both files are copied after the two good inserts and compared after both refusals, so
    // neither the rejected insert nor the rejected update may change a byte, headers included.
    const std::vector<U8> before = dbaseReadWholeFile(Dir.file("u.dbf"));
    const std::vector<U8> indexBefore = dbaseReadWholeFile(Dir.file("u_name.ndx"));
    UtErrorKeeper::clearAll();
    EXPECT_EQ(insert(cursor, {{0, "alice"}}), UTFAILURE);
    EXPECT_EQ(dbaseLastMessage(), DBASEMSG_DUPLICATE_KEY);
    // An update onto another record's key is refused alike; onto its own key it is not.
    ASSERT_TRUE(seek(cursor, 0, "bob"));
    // The steps are written out instead of calling update, to show that the refusal comes from
    // updateRecord; preparing and setting the taken key still succeed.
    ASSERT_EQ(cursor->prepareForUpdate(), UTSUCCESS);
    FlatDataValue taken;
    dbaseSetText(&taken, "alice");
    ASSERT_EQ(cursor->updateField(0, &taken), UTSUCCESS);
    EXPECT_EQ(cursor->updateRecord(), UTFAILURE);
    EXPECT_EQ(dbaseReadWholeFile(Dir.file("u.dbf")), before);
    EXPECT_EQ(dbaseReadWholeFile(Dir.file("u_name.ndx")), indexBefore);
    // The refused update leaves the cursor on bob, so a new change can be prepared without another
    // seek.
    ASSERT_EQ(cursor->prepareForUpdate(), UTSUCCESS);
    FlatDataValue same;
    dbaseSetText(&same, "bob");
    ASSERT_EQ(cursor->updateField(0, &same), UTSUCCESS);
    EXPECT_EQ(cursor->updateRecord(), UTSUCCESS);
}

// The catalog's figures: distinct keys (all entries of a unique index) and
// the file's blocks as it stands after the changes, not as it was opened.
TEST_F(DbaseIndexTest, StatisticsCountDistinctKeysAndTheFileBlocks) {
    for (const bool unique : {false, true}) {
        SCOPED_TRACE(unique);
        const std::string table = unique ? "su" : "sn";
        create(table, 0x03, {{"NAME", 'C', 10}});
        makeNameIndex(table, unique);
        DbaseFileCursor* cursor = open(table.c_str());
        ASSERT_NE(cursor, nullptr);
        FlatFileIndex* index = cursor->getIndex(0);
        // The outputs start at values the checks do not expect, so a call that left them untouched
        // would be noticed.
        U32 count = 99;
        U32 pages = 0;
        U16 countNull = 1;
        U16 pagesNull = 1;
        ASSERT_EQ(index->getUniqueCount(&count, &countNull), UTSUCCESS);
        ASSERT_EQ(index->getPages(&pages, &pagesNull), UTSUCCESS);
        EXPECT_EQ(countNull, 0);
        EXPECT_EQ(pagesNull, 0);
        EXPECT_EQ(count, 0U);
        EXPECT_EQ(pages, 2U);

        // 40 keys of 10 bytes split the first leaf (its keys per node are
        // fewer), so the file grows.
        U32 distinct = 0;
        // The unique index gets 40 different names, n100 to n139. The other cycles through 7, n100
        // to n106, so its 40 entries must still count as 7.
        for (int k = 0; k < 40; ++k) {
            const int value = unique ? k : k % 7;
            distinct = std::max<U32>(distinct, U32(value + 1));
            ASSERT_EQ(insert(cursor, {{0, "n" + std::to_string(100 + value)}}), UTSUCCESS);
        }
        ASSERT_EQ(index->getUniqueCount(&count, &countNull), UTSUCCESS);
        ASSERT_EQ(index->getPages(&pages, &pagesNull), UTSUCCESS);
        EXPECT_EQ(count, distinct);
        EXPECT_EQ(pages, dbaseReadWholeFile(Dir.file(table + "_name.ndx")).size() / 512);
        EXPECT_GT(pages, 2U);
    }
}

TEST_F(DbaseIndexTest, RowidRangesReadTheRecordOfTheirNumber) {
    create("r", 0x03, {{"NAME", 'C', 10}});
    DbaseFileCursor* cursor = open("r");
    ASSERT_NE(cursor, nullptr);
    for (const char* name : {"a", "b", "c"})
        ASSERT_EQ(insert(cursor, {{0, name}}), UTSUCCESS);
    FlatFileIndex* rowid = cursor->getRowidIndex();
    ASSERT_NE(rowid, nullptr);
    FlatIndexRangeDesc ranges;
    ASSERT_EQ(ranges.allocateSingleIndexRange(rowid), UTSUCCESS);
    auto* entry = new FlatIndexBoundsEntry();
    entry->getLower()->setOperator(FlatOp::EQ);
    entry->getLower()->setLimitFlag(true);
    // This index is keyed by the record number, held as F64 and counted from 1, so 2 selects b.
    // The key is passed as raw bytes with their size, so an integer here would have the wrong
    // form.
    const F64 two = 2;
    ASSERT_EQ(entry->getLower()->setNativeKey(&two, sizeof two), UTSUCCESS);
    ASSERT_EQ(ranges.getIndexRange(0)->addBounds(entry), UTSUCCESS);
    EXPECT_EQ(column(cursor, 0, ranges.getIndexRange(0)), (std::vector<std::string>{"b"}));
    EXPECT_EQ(column(cursor, ROWID_FIELD_NUM, ranges.getIndexRange(0)),
              (std::vector<std::string>{"2"}));
}

// --- Opening ---------------------------------------------------------------------------------

TEST_F(DbaseCursorTest, TablesThatCannotBeKeptCleanOpenReadOnly) {
    create("memo", 0x83, {{"NOTE", 'M', 10}});
    create("lost", 0x03, {{"NAME", 'C', 10}});
    create("bad", 0x03, {{"NAME", 'C', 10}});
    std::remove(Dir.file("memo.dbt").c_str());
    std::remove(Dir.file("memo.DBT").c_str());
    // The table lost lists an index file that is not there, while bad has its file but keyed on a
    // field the table lacks. Either way an insert could not keep the index equal to the records.
    ASSERT_EQ(DbaseInfFile::write(Dir.file("lost.inf").c_str(), DbaseInfContents{{{"gone.ndx", false}}, {}}), UTSUCCESS);
    ASSERT_EQ(DbaseNdxFile::create(Dir.file("bad.ndx").c_str(), "NOSUCHFIELD", false, 10, false),
              UTSUCCESS);
    ASSERT_EQ(DbaseInfFile::write(Dir.file("bad.inf").c_str(), DbaseInfContents{{{"bad.ndx", false}}, {}}), UTSUCCESS);
    for (const char* name : {"memo", "lost", "bad"}) {
        SCOPED_TRACE(name);
        // The open must still succeed so that the records can be read. The unusable index is not
        // offered, and a change is refused at its first step, before a field can be set.
        DbaseFileCursor* cursor = open(name);
        ASSERT_NE(cursor, nullptr);
        EXPECT_TRUE(cursor->isReadOnly());
        EXPECT_EQ(cursor->getIndexCount(), 0U);
        UtErrorKeeper::clearAll();
        EXPECT_EQ(cursor->prepareForInsert(), UTFAILURE);
        EXPECT_EQ(dbaseLastMessage(), DBASEMSG_READ_ONLY);
    }
    UtErrorKeeper::clearAll();
    EXPECT_EQ(open("missing"), nullptr);
    EXPECT_EQ(dbaseLastMessage(), FLATMSG_TABLE_NOT_FOUND);
}

TEST_F(DbaseCursorTest, TheCodePageSettingOverridesTheTable) {
    ASSERT_TRUE(DbaseImageBuilder(0x03)
                    .languageDriver(0x03)
                    .field("NAME", 'C', 4)
                    .record("\xe9t\xe9 ")
                    .writeTo(Dir.file("c.dbf")));
    DbaseFileCursor* cursor = open("c");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(column(cursor, 0), (std::vector<std::string>{"\xc3\xa9t\xc3\xa9"}));
    // The setting is written while the first cursor is open, so a new connection opens the table
    // again to pick it up. The table's bytes stay the same; only their reading changes.
    ASSERT_TRUE(dbaseWriteWholeFile(Dir.file("c.cpg"), {'8', '6', '6'}));
    DbaseFileCursor* cyrillic = open("c", connect());
    ASSERT_NE(cyrillic, nullptr);
    // 0xE9 is "щ" in cp866.
    EXPECT_EQ(column(cyrillic, 0), (std::vector<std::string>{"\xd1\x89t\xd1\x89"}));
}

// --- Locks ------------------------------------------------------------------------------------

TEST_F(DbaseCursorTest, ARecordLockExcludesAnotherConnectionUntilReleased) {
    create("l", 0x03, {{"NAME", 'C', 10}});
    DbaseFileCursor* mine = open("l");
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(insert(mine, {{0, "a"}}), UTSUCCESS);
    ASSERT_EQ(insert(mine, {{0, "b"}}), UTSUCCESS);
    DbaseFileCursor* theirs = open("l", connect());
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(seek(mine, 0, "a"));
    ASSERT_TRUE(seek(theirs, 0, "a"));
    ASSERT_EQ(mine->lockCurrentRecord(), UTSUCCESS);
    UtErrorKeeper::clearAll();
    EXPECT_EQ(theirs->lockCurrentRecord(), UTFAILURE);
    EXPECT_EQ(dbaseLastMessage(), DBASEMSG_RECORD_LOCKED);
    ASSERT_TRUE(seek(theirs, 0, "b"));
    EXPECT_EQ(theirs->lockCurrentRecord(), UTSUCCESS);  // another record is free
    // The release goes through the file class of the first cursor. The other cursor then has to
    // seek back, since a lock applies to the record a cursor stands on and it had moved to b.
    ASSERT_EQ(mine->getFileClass()->unlockAll(), UTSUCCESS);
    ASSERT_TRUE(seek(theirs, 0, "a"));
    EXPECT_EQ(theirs->lockCurrentRecord(), UTSUCCESS);
}

// --- Table names ------------------------------------------------------------------------------

// A database given as a relative directory: a table's name, in any case,
// still names the table (it is looked for in the table's own directory).
TEST_F(DbaseCursorTest, TableNamesNameTheirTableUnderARelativeDatabase) {
    create("orders", 0x03, {{"NAME", 'C', 4}});
    const std::filesystem::path directory(Dir.path());
    // The working directory belongs to the whole process, so it must be put back for later tests.
    // The destructor does so even when an ASSERT leaves the test early. Before is read when
    // restore is declared, which therefore has to precede the change below.
    struct WorkingDirectory {
        std::filesystem::path Before = std::filesystem::current_path();
        ~WorkingDirectory() { std::filesystem::current_path(Before); }
    } restore;
    std::filesystem::current_path(directory.parent_path());
    Connection->setCurrentCatalog(directory.filename().c_str());
    DbaseFileCursor* cursor = open("orders");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->compareTableName(reinterpret_cast<const U8*>("orders")), 0);
    EXPECT_EQ(cursor->compareTableName(reinterpret_cast<const U8*>("ORDERS")), 0);
    EXPECT_NE(cursor->compareTableName(reinterpret_cast<const U8*>("other")), 0);
}

// --- Type names -------------------------------------------------------------------------------

TEST_F(DbaseCursorTest, PortableTypeNamesFindTheirDbaseTypes) {
    // Each pair is a type as written in SQL and the dBASE type name it must lead to. A length in
    // brackets does not hinder the match, several names may share a row, as INTEGER and SMALLINT
    // do, and native names such as CHAR find themselves.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"VARCHAR(20)", "CHAR"},         {"character varying(5)", "CHAR"},
        {"TEXT", "MEMO"},                {"LONG VARCHAR", "MEMO"},
        {"DECIMAL(10,2)", "NUMERIC"},    {"INTEGER", "LONG"},
        {"SMALLINT", "LONG"},            {"DOUBLE PRECISION", "BINARY DOUBLE"},
        {"REAL", "BINARY DOUBLE"},       {"BOOLEAN", "LOGICAL"},
        {"CHAR(3)", "CHAR"},             {"BINARY MEMO", "BINARY MEMO"},
    };
    for (const auto& [name, row] : cases) {
        SCOPED_TRACE(name);
        FlatDataTypeParser parser(Connection);
        const U8* position = dbaseU8(name);
        U16 found = 0;
        // The parser yields a row number, not a name, so the name is looked up in the connection's
        // type table.
        ASSERT_EQ(parser.whatTypeIsThis(&position, &found), UTSUCCESS);
        EXPECT_STREQ(Connection->getTypeInfo(found)->TypeName, row);
    }
}

}  // namespace
