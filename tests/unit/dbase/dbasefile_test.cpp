// DbaseTableFile: headers and fields of each variant from byte-level
// images, damaged files, reading and scanning records, appends (also from
// two processes at once), read-only tables, record and file locks, and
// tables created from definitions read back by an independent reader.
#include "dbasefile.h"

#include "dbasemsg.h"
#include "dbasetestfiles.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

// The diagnostics of the thread: exactly one, of message number.
void expectOneFailure(UtStatus status, U16 number)
{
    // The assertions in this helper return from the helper alone, so a test goes on after a
    // failure here. The count covers whatever the thread has gathered so far, so a caller that
    // expects several failures in a row must clear the keeper between them.
    EXPECT_EQ(status, UTFAILURE);
    UtErrorList* list = UtErrorKeeper::getErrorList();
    // Fatal, because at(0) below needs an entry to exist.
    ASSERT_EQ(list->getCount(), 1u);
    EXPECT_EQ(list->at(0)->getNumber(), number) << list->at(0)->getText();
}

// Gives an empty string when no diagnostic is held, so it can be streamed into an assertion
// message whatever the outcome of the call before it.
std::string lastErrorText()
{
    UtError* error = UtErrorKeeper::getErrorList()->getLast();
    return error ? error->getText() : "";
}

// gtest builds a new fixture for each test, so each one starts with its own Dir. The diagnostics
// belong to the thread and outlive a fixture, so they are cleared on both sides of a test: a
// leftover entry would break the exact count in expectOneFailure.
class DbaseTableFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UtErrorKeeper::clearAll();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
        // directory path.
        ASSERT_FALSE(Dir.path().empty());
    }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    // Writes the image into the test's directory and returns its path. Calls that keep the default
    // name share the same file t.dbf, so a test that needs two tables side by side must pass a
    // name.
    std::string write(const DbaseImageBuilder& image, const std::string& name = "t.dbf")
    {
        std::string path = Dir.file(name);
        // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_TRUE(image.writeTo(path));
        return path;
    }

    DbaseTestDir Dir;
};

// --- Variants ---------------------------------------------------------------

struct ExpectedField {
    const char* Name;
    char Type;
    // Counted from the start of the record, where byte 0 is the deletion mark, so the first field
    // is at 1.
    U32 Offset;
    U16 Length;
    U8 Decimals;
    // Bit number within _NullFlags, or -1 when the field has none.
    S16 NullBit;
    // Bit that tells whether a V or Q field is filled to its width, or -1. It comes before the
    // field's NULL bit.
    S16 VarLengthBit;
};

// The table describes exactly the expected fields, in order.
void expectFields(const DbaseTableFile& table, const std::vector<ExpectedField>& expected) {
    // Fatal, since the loop indexes both lists by the same number. It ends only this function, so
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(table.getFields().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); i++) {
        const DbaseField& f = table.getFields()[i];
        const ExpectedField& e = expected[i];
        SCOPED_TRACE(e.Name);
        // Compares the characters; EXPECT_EQ on C strings would compare addresses.
        EXPECT_STREQ(f.Name, e.Name);
        EXPECT_EQ(f.Type, e.Type);
        EXPECT_EQ(f.Offset, e.Offset);
        EXPECT_EQ(f.Length, e.Length);
        EXPECT_EQ(f.Decimals, e.Decimals);
        EXPECT_EQ(f.NullBit, e.NullBit);
        EXPECT_EQ(f.VarLengthBit, e.VarLengthBit);
    }
}

// One variant: an image and what the opened table must report about it. Version, header length and
// record length are not listed here because the test takes them from Image itself.
struct VariantCase {
    const char* Title;
    DbaseImageBuilder Image;
    DbaseFlavor Flavor;
    DbaseMemoKind MemoKind;
    std::vector<ExpectedField> Fields;
};

// The expected offsets are the running sum of the widths, starting at 1. For the first case: NAME
// at 1, QTY at 1 + 10 = 11, BORN at 11 + 5 = 16, OK at 16 + 8 = 24.
std::vector<VariantCase> variantCases()
{
    std::vector<VariantCase> cases;
    cases.push_back({"dBASE III", DbaseImageBuilder(0x03).languageDriver(0x57)
                     .field("NAME", 'C', 10).field("QTY", 'N', 5, 2).field("BORN", 'D', 8)
                     .field("OK", 'L', 1).record("abc"),
                     DBASE_FLAVOR_DBASE3, DBASE_MEMO_NONE,
                     {{"NAME", 'C', 1, 10, 0, -1, -1}, {"QTY", 'N', 11, 5, 2, -1, -1},
                      {"BORN", 'D', 16, 8, 0, -1, -1}, {"OK", 'L', 24, 1, 0, -1, -1}}});
    // Here the version byte differs from the plain table's 0x03, and the same flavor must come
    // with a memo kind.
    cases.push_back({"dBASE III with memo", DbaseImageBuilder(0x83).field("NOTE", 'M', 10),
                     DBASE_FLAVOR_DBASE3, DBASE_MEMO_DBT3, {{"NOTE", 'M', 1, 10, 0, -1, -1}}});
    cases.push_back({"dBASE IV with memo", DbaseImageBuilder(0x8B).field("F", 'F', 12, 3)
                     .field("NOTE", 'M', 10),
                     DBASE_FLAVOR_DBASE4, DBASE_MEMO_DBT4,
                     {{"F", 'F', 1, 12, 3, -1, -1}, {"NOTE", 'M', 13, 10, 0, -1, -1}}});
    cases.push_back({"dBASE IV SQL table", DbaseImageBuilder(0x43).field("A", 'C', 2),
                     DBASE_FLAVOR_DBASE4, DBASE_MEMO_NONE, {{"A", 'C', 1, 2, 0, -1, -1}}});
    // The first name is exactly 32 characters, the longest dBASE 7 takes, so it fills its place in
    // the descriptor and must still come back whole and terminated.
    cases.push_back({"dBASE 7", DbaseImageBuilder(0x8C).languageDriverName("DBWINUS0")
                     .field("A_RATHER_LONG_NAME_OF_32_BYTES_X", 'C', 4).field("ID", '+', 4, 0, 0, 17)
                     .field("N", 'I', 4).field("D", 'O', 8).field("TS", '@', 8).field("M", 'M', 10),
                     DBASE_FLAVOR_DBASE7, DBASE_MEMO_DBT4,
                     {{"A_RATHER_LONG_NAME_OF_32_BYTES_X", 'C', 1, 4, 0, -1, -1},
                      {"ID", '+', 5, 4, 0, -1, -1}, {"N", 'I', 9, 4, 0, -1, -1},
                      {"D", 'O', 13, 8, 0, -1, -1}, {"TS", '@', 21, 8, 0, -1, -1},
                      {"M", 'M', 29, 10, 0, -1, -1}}});
    cases.push_back({"FoxPro 2", DbaseImageBuilder(0xF5).field("PIC", 'P', 10).field("G", 'G', 10),
                     DBASE_FLAVOR_FOXPRO, DBASE_MEMO_FPT,
                     {{"PIC", 'P', 1, 10, 0, -1, -1}, {"G", 'G', 11, 10, 0, -1, -1}}});
    cases.push_back({"FoxBASE", DbaseImageBuilder(0x02).field("A", 'C', 1), DBASE_FLAVOR_FOXPRO,
                     DBASE_MEMO_NONE, {{"A", 'C', 1, 1, 0, -1, -1}}});
    // A width of 300 does not fit the one length byte of a field descriptor. Clipper keeps the
    // high byte in the decimals byte (300 = 1 * 256 + 44), so the reader must report a length of
    // 300 and no decimals, not 44 and 1.
    cases.push_back({"Clipper's long text", DbaseImageBuilder(0x03).field("LONG", 'C', 300),
                     DBASE_FLAVOR_DBASE3, DBASE_MEMO_NONE, {{"LONG", 'C', 1, 300, 0, -1, -1}}});
    // Bits of _NullFlags in field order: a V or Q field's length bit, then
    // a nullable field's NULL bit; fields neither nullable nor V/Q take none.
    cases.push_back({"Visual FoxPro", DbaseImageBuilder(0x32)
                     .field("A", 'C', 5, 0, DBASE_FIELD_NULLABLE).field("I", 'I', 4)
                     .field("V", 'V', 10, 0, DBASE_FIELD_NULLABLE).field("Q", 'Q', 6)
                     .field("B", 'B', 8, 2).field("T", 'T', 8).field("Y", 'Y', 8, 4)
                     .field("M", 'M', 4).field("W", 'W', 4)
                     .field("_NullFlags", '0', 1, 0, DBASE_FIELD_SYSTEM | DBASE_FIELD_BINARY),
                     DBASE_FLAVOR_VISUAL_FOXPRO, DBASE_MEMO_FPT,
                     {{"A", 'C', 1, 5, 0, 0, -1}, {"I", 'I', 6, 4, 0, -1, -1},
                      {"V", 'V', 10, 10, 0, 2, 1}, {"Q", 'Q', 20, 6, 0, -1, 3},
                      {"B", 'B', 26, 8, 2, -1, -1}, {"T", 'T', 34, 8, 0, -1, -1},
                      {"Y", 'Y', 42, 8, 4, -1, -1}, {"M", 'M', 50, 4, 0, -1, -1},
                      {"W", 'W', 54, 4, 0, -1, -1}, {"_NullFlags", '0', 58, 1, 0, -1, -1}}});
    // Bits of the last case traced: A is nullable and takes bit 0; V takes 1 for its length and 2
    // for NULL; Q is not nullable and takes only 3. Four bits fit the single byte of _NullFlags.
    return cases;
}

// Takes each image through a real file and compares what open() worked out with the case. The
// lengths are compared with the builder's own, so a parser that computed them wrongly could not
// agree by accident with a number typed here.
TEST_F(DbaseTableFileTest, OpensEveryVariantAndDescribesItsFields)
{
    for (const VariantCase& c : variantCases()) {
        SCOPED_TRACE(c.Title);
        std::string path = write(c.Image);
        DbaseTableFile table;
        ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS) << lastErrorText();
        // The version is the raw first byte of the file, not a value derived from the flavor.
        EXPECT_EQ(table.getVersion(), c.Image.build()[0]);
        EXPECT_EQ(table.getFlavor(), c.Flavor);
        EXPECT_EQ(table.getMemoKind(), c.MemoKind);
        EXPECT_EQ(table.getHeaderLength(), c.Image.getHeaderLength());
        EXPECT_EQ(table.getRecordLength(), c.Image.getRecordLength());
        ASSERT_NO_FATAL_FAILURE(expectFields(table, c.Fields));
        // Closed before the file is removed, as the next variant is written under the same name.
        table.close();
        std::remove(path.c_str());
    }
}

// Also reopens one table object on three files without a close() in between, so open() must drop
// what the earlier file left, such as its field list and null flags field.
TEST_F(DbaseTableFileTest, KeepsLanguageDriverAutoIncrementAndSystemFields)
{
    DbaseTableFile table;
    std::string path = write(DbaseImageBuilder(0x03).languageDriver(0x57).field("A", 'C', 3));
    ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
    EXPECT_EQ(table.getLanguageDriver(), 0x57);
    // No _NullFlags field in the table gives a null pointer, so callers have to test it before
    // use.
    EXPECT_EQ(table.getNullFlagsField(), nullptr);

    path = write(DbaseImageBuilder(0x04).field("ID", '+', 4, 0, 0, 17), "d7.dbf");
    ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
    // In dBASE 7 the counter belongs to the '+' type; the Visual FoxPro table below has an
    // ordinary 'I' field with a flag, a next value and a step.
    EXPECT_EQ(table.getFields()[0].AutoIncrementNext, 17u);

    path = write(DbaseImageBuilder(0x31)
                     .field("ID", 'I', 4, 0, DBASE_FIELD_AUTOINCREMENT, 42, 5)
                     .field("_NullFlags", '0', 1, 0, DBASE_FIELD_SYSTEM | DBASE_FIELD_BINARY),
                 "vfp.dbf");
    ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
    EXPECT_EQ(table.getFields()[0].AutoIncrementNext, 42u);
    EXPECT_EQ(table.getFields()[0].AutoIncrementStep, 5);
    // The autoincrement flag sits among the same field flags as the system flag and must not make
    // the field count as a system one.
    EXPECT_FALSE(table.getFields()[0].isSystem());
    ASSERT_NE(table.getNullFlagsField(), nullptr);
    EXPECT_TRUE(table.getNullFlagsField()->isSystem());
}

// --- Damaged files ------------------------------------------------------------

struct BadCase {
    // A damaged image and the number of the one message that opening it must raise.
    const char* Title;
    std::vector<U8> Bytes;
    U16 Message;
};

// Keeps the first size bytes. The vector is taken by value, so the caller's image stays whole. A
// size above the length would pad with zeros instead of cutting, so callers pass less than the
// image holds.
std::vector<U8> cut(std::vector<U8> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Each image is refused with exactly one message that contains the path, and the file keeps its
// bytes even when an append is tried on the table that failed to open.
TEST_F(DbaseTableFileTest, RefusesDamagedFilesNamingTheFile)
{
    // The lengths wrong on purpose below are measured against this table: a header of 32 + 2 * 32
    // + 1 = 97 bytes and a record of 1 + 4 + 3 = 8. So a header length of 96 has no room for the
    // terminator, and record lengths 9 and 5 are off on either side.
    DbaseImageBuilder good = DbaseImageBuilder(0x03).field("A", 'C', 4).field("B", 'N', 3).record("x");
    // In the last case A, B, C, D and G take one bit each and the nullable V fields E and F two
    // each: 5 + 4 = 9 bits, one more than a one-byte _NullFlags holds. With eight bits the table
    // would be valid, so a field removed from this list would defeat the case.
    std::vector<BadCase> cases = {
        {"empty file", {}, DBASEMSG_TRUNCATED_HEADER},
        {"half a header", cut(good.build(), 20), DBASEMSG_TRUNCATED_HEADER},
        {"header length past the end", cut(good.build(), 60), DBASEMSG_TRUNCATED_HEADER},
        {"dBASE 7 prefix cut", cut(DbaseImageBuilder(0x04).build(), 40), DBASEMSG_TRUNCATED_HEADER},
        {"unknown version", DbaseImageBuilder(0x99).field("A", 'C', 4).build(), DBASEMSG_NOT_A_TABLE},
        {"header length too short for the fields",
         DbaseImageBuilder(good).headerLength(32 + 32 * 2).build(), DBASEMSG_BAD_HEADER_LENGTHS},
        {"header length below the prefix", DbaseImageBuilder(good).headerLength(20).build(),
         DBASEMSG_BAD_HEADER_LENGTHS},
        {"record length above the fields", DbaseImageBuilder(good).recordLength(9).build(),
         DBASEMSG_BAD_HEADER_LENGTHS},
        {"record length below the fields", DbaseImageBuilder(good).recordLength(5).build(),
         DBASEMSG_BAD_HEADER_LENGTHS},
        {"zero width", DbaseImageBuilder(0x03).field("A", 'C', 0).build(), DBASEMSG_BAD_FIELD},
        {"empty name", DbaseImageBuilder(0x03).field("", 'C', 2).build(), DBASEMSG_BAD_FIELD},
        {"blank inside a name", DbaseImageBuilder(0x03).field("A B", 'C', 2).build(), DBASEMSG_BAD_FIELD},
        {"control byte in a name", DbaseImageBuilder(0x03).field("A\x01", 'C', 2).build(),
         DBASEMSG_BAD_FIELD},
        {"unknown type", DbaseImageBuilder(0x03).field("A", 'Z', 2).build(), DBASEMSG_BAD_FIELD},
        {"integer of two bytes", DbaseImageBuilder(0x30).field("A", 'I', 2).build(), DBASEMSG_BAD_FIELD},
        {"memo pointer of 6 bytes", DbaseImageBuilder(0x83).field("A", 'M', 6).build(), DBASEMSG_BAD_FIELD},
        {"_NullFlags too narrow for its bits",
         DbaseImageBuilder(0x30).field("A", 'C', 1, 0, DBASE_FIELD_NULLABLE)
             .field("B", 'C', 1, 0, DBASE_FIELD_NULLABLE).field("C", 'C', 1, 0, DBASE_FIELD_NULLABLE)
             .field("D", 'C', 1, 0, DBASE_FIELD_NULLABLE).field("E", 'V', 2, 0, DBASE_FIELD_NULLABLE)
             .field("F", 'V', 2, 0, DBASE_FIELD_NULLABLE).field("G", 'C', 1, 0, DBASE_FIELD_NULLABLE)
             .field("_NullFlags", '0', 1, 0, DBASE_FIELD_SYSTEM | DBASE_FIELD_BINARY).build(),
         DBASEMSG_BAD_FIELD},
    };
    std::string path = Dir.file("bad.dbf");
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.Title);
        ASSERT_TRUE(dbaseWriteWholeFile(path, c.Bytes));
        // The failed append of the previous case left its own diagnostic, which would upset the
        // count of one.
        UtErrorKeeper::clearAll();
        DbaseTableFile table;
        expectOneFailure(table.open(path.c_str(), false), c.Message);
        EXPECT_NE(lastErrorText().find(path), std::string::npos) << lastErrorText();
        // A table that failed to open is never written.
        U32 recno;
        // 64 bytes is more than the record length of any case, so an append that wrongly went
        // ahead would read inside the buffer and show up as a changed file.
        std::vector<U8> record(64, ' ');
        UtErrorKeeper::clearAll();
        EXPECT_EQ(table.appendRecord(record.data(), &recno), UTFAILURE);
        EXPECT_EQ(dbaseReadWholeFile(path), c.Bytes);
    }
}

// Deviations that must not stop a table from opening. The record count is what the file really
// holds: whole records after the header, whatever the header claims.
TEST_F(DbaseTableFileTest, OpensOddButReadableFiles)
{
    struct Case {
        const char* Title;
        DbaseImageBuilder Image;
        // Records the opened table must report, which can be fewer than the header counts.
        U32 Records;
    };
    // With no fields a record is just its deletion mark, one byte. In the case with a count of 7,
    // the data is two records of 5 bytes plus one stray byte, and 11 / 5 gives 2. In the padded
    // case the header is 72 bytes instead of 65, so records must be found by the stored header
    // length, not by the end of the field list.
    std::vector<Case> cases = {
        {"no fields", DbaseImageBuilder(0x03).record("").record("", true), 2},
        {"names in lower case and code page bytes",
         DbaseImageBuilder(0x03).field("name", 'C', 2).field("N\xC4ME", 'C', 2).record("abcd"), 1},
        {"count beyond the end, last record cut",
         DbaseImageBuilder(0x03).field("A", 'C', 4).record("1111").record("2222").recordCount(7)
             .withoutEndMark(), 2},
        {"no end mark", DbaseImageBuilder(0x03).field("A", 'C', 4).record("1111").withoutEndMark(), 1},
        {"padding after the terminator",
         DbaseImageBuilder(0x03).field("A", 'C', 4).headerLength(32 + 32 + 1 + 7).record("1111"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        std::vector<U8> bytes = c.Image.build();
        // The case is picked by the word "cut" in its title, so rewording that title would
        // silently drop the partial record.
        if (std::string(c.Title).find("cut") != std::string::npos)
            bytes.push_back(' ');  // part of a third record
        std::string path = Dir.file("odd.dbf");
        ASSERT_TRUE(dbaseWriteWholeFile(path, bytes));
        DbaseTableFile table;
        ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS) << lastErrorText();
        EXPECT_EQ(table.getRecordCount(), c.Records);
        std::vector<U8> record(table.getRecordLength());
        for (U32 recno = 1; recno <= c.Records; recno++)
            EXPECT_EQ(table.readRecord(recno, record.data()), UTSUCCESS);
        // Record numbers start at 1, so the count itself is the last valid number and one more
        // must fail.
        expectOneFailure(table.readRecord(c.Records + 1, record.data()), DBASEMSG_RECORD_OUT_OF_RANGE);
        UtErrorKeeper::clearAll();
    }
}

// --- Records ------------------------------------------------------------------

std::string recordText(const U8* record, U16 length)
{
    // The length is passed because a record has no terminating NUL and may hold zero bytes.
    return std::string(reinterpret_cast<const char*>(record), length);
}

// Reads the table record by record through the block buffer and directly, and expects the same
// bytes. Every seventh record is deleted, so the mark is compared as well as the fields.
TEST_F(DbaseTableFileTest, ScanningInBlocksReadsWhatReadRecordReads)
{
    DbaseImageBuilder image(0x03);
    image.field("N", 'N', 6).field("T", 'C', 5);
    // The numbers start above 100000 to fill the six-byte N field, so the text after them starts
    // exactly at T.
    for (int i = 1; i <= 100; i++)
        image.record(std::to_string(100000 + i) + "r" + std::to_string(i), i % 7 == 0);
    std::string path = write(image);
    // A record is 1 + 6 + 5 = 12 bytes. The sizes are thus less than one record, exactly three
    // records, five records with 4 bytes over, and more than the whole table of 1200 bytes.
    for (U32 readAhead : {1u, 36u, 64u, 65536u}) {
        SCOPED_TRACE(readAhead);
        DbaseTableFile table;
        ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
        table.setReadAheadBytes(readAhead);
        std::vector<U8> expected(table.getRecordLength());
        for (U32 recno = 1; recno <= table.getRecordCount(); recno++) {
            const U8* record;
            ASSERT_EQ(table.scanRecord(recno, &record), UTSUCCESS);
            // Runs between the scan and the comparison, so readRecord must leave the bytes that
            // the scan's pointer refers to untouched.
            ASSERT_EQ(table.readRecord(recno, expected.data()), UTSUCCESS);
            ASSERT_EQ(recordText(record, table.getRecordLength()),
                      recordText(expected.data(), table.getRecordLength()));
        }
        // Backwards and at random, out of the block held.
        const U8* record;
        // The loop ended at record 100. With the small block sizes record 3 is no longer in the
        // buffer, so the scan has to load a block that lies before the one held.
        ASSERT_EQ(table.scanRecord(3, &record), UTSUCCESS);
        EXPECT_EQ(recordText(record, 7), " 100003");
        expectOneFailure(table.scanRecord(101, &record), DBASEMSG_RECORD_OUT_OF_RANGE);
        UtErrorKeeper::clearAll();
        // Zero is below the first record number. An unsigned recno - 1 would wrap round, so it
        // needs to be caught before any offset is worked out.
        expectOneFailure(table.scanRecord(0, &record), DBASEMSG_RECORD_OUT_OF_RANGE);
        UtErrorKeeper::clearAll();
    }
}

TEST_F(DbaseTableFileTest, WritingARecordInsideTheReadAheadBlockIsSeenByTheScan)
{
    DbaseImageBuilder image(0x03);
    image.field("T", 'C', 3).record("aaa").record("bbb").record("ccc");
    std::string path = write(image);
    DbaseTableFile table;
    ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
    const U8* record;
    // Fills the read-ahead block before the write. Without this the later scan would read from the
    // file anyway and prove nothing about the buffer.
    ASSERT_EQ(table.scanRecord(1, &record), UTSUCCESS);
    // The caller passes the whole record, deletion mark first: '*' marks record 2 as deleted.
    ASSERT_EQ(table.writeRecord(2, reinterpret_cast<const U8*>("*zzz")), UTSUCCESS);
    ASSERT_EQ(table.scanRecord(2, &record), UTSUCCESS);
    EXPECT_EQ(recordText(record, 4), "*zzz");
    // Record 2 starts one record length, 4 bytes, after the header. This shows that the write
    // reached the file and not only the buffer.
    EXPECT_EQ(dbaseReadWholeFile(path).at(table.getHeaderLength() + 4), U8('*'));
    // writeRecord changes existing records only; number 4 would be the next one, and growing the
    // table is left to appendRecord.
    expectOneFailure(table.writeRecord(4, record), DBASEMSG_RECORD_OUT_OF_RANGE);
}

TEST_F(DbaseTableFileTest, AppendWritesRecordEndMarkThenCountAndDate)
{
    DbaseImageBuilder image(0x03);
    // An old date in the header, so that today's date found below must come from the append.
    image.field("T", 'C', 3).record("aaa").record("bbb").date(90, 5, 6);
    std::string path = write(image);
    DbaseTableFile table;
    ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
    U32 recno = 0;
    ASSERT_EQ(table.appendRecord(reinterpret_cast<const U8*>(" new"), &recno), UTSUCCESS);
    EXPECT_EQ(recno, 3u);
    EXPECT_EQ(table.getRecordCount(), 3u);

    std::vector<U8> bytes = dbaseReadWholeFile(path);
    U32 header = table.getHeaderLength();
    // Three records of 4 bytes and one end mark: the new record takes the place of the old mark,
    // and a new mark follows it.
    ASSERT_EQ(bytes.size(), header + 3 * 4 + 1);
    // The header keeps the record count in the four bytes from offset 4.
    EXPECT_EQ(dbaseGetU32(bytes, 4), 3u);
    // Record 3 starts after two records of 4 bytes, at header + 8.
    EXPECT_EQ(std::string(bytes.begin() + header + 8, bytes.begin() + header + 12), " new");
    EXPECT_EQ(bytes.back(), 0x1A);
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    // The header stores the year in one byte as years since 1900, which is also how tm_year
    // counts.
    EXPECT_EQ(int(bytes[1]), local.tm_year);
    // tm_mon runs from 0 to 11, the header's month from 1 to 12.
    EXPECT_EQ(int(bytes[2]), local.tm_mon + 1);
    EXPECT_EQ(int(bytes[3]), local.tm_mday);
}

// A header counting records the file does not hold must not make the append
// leave a gap of garbage records before the new one.
TEST_F(DbaseTableFileTest, AppendAfterAnOvercountedHeaderFollowsTheRecordsPresent)
{
    DbaseImageBuilder image(0x03);
    image.field("T", 'C', 3).record("aaa").recordCount(50);
    std::string path = write(image);
    DbaseTableFile table;
    ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
    // One whole record is present, so that count wins over the 50 of the header.
    ASSERT_EQ(table.getRecordCount(), 1u);
    U32 recno = 0;
    ASSERT_EQ(table.appendRecord(reinterpret_cast<const U8*>(" bbb"), &recno), UTSUCCESS);
    EXPECT_EQ(recno, 2u);
    std::vector<U8> bytes = dbaseReadWholeFile(path);
    // The append writes the corrected count, 1 + 1, and not 50 + 1.
    EXPECT_EQ(dbaseGetU32(bytes, 4), 2u);
    EXPECT_EQ(bytes.size(), table.getHeaderLength() + 2 * 4 + 1);
}

// The record count is a value each open table keeps for itself. It stays as it was at open until
// refreshRecordCount looks at the file again.
TEST_F(DbaseTableFileTest, RefreshSeesRecordsAnotherOpenFileAppended)
{
    std::string path = write(DbaseImageBuilder(0x03).field("T", 'C', 3).record("aaa"));
    DbaseTableFile reader, writer;
    ASSERT_EQ(reader.open(path.c_str(), false), UTSUCCESS);
    ASSERT_EQ(writer.open(path.c_str(), false), UTSUCCESS);
    U32 recno;
    ASSERT_EQ(writer.appendRecord(reinterpret_cast<const U8*>(" bbb"), &recno), UTSUCCESS);
    // The reader does not notice the append by itself, so a scan in progress keeps a steady end.
    EXPECT_EQ(reader.getRecordCount(), 1u);
    ASSERT_EQ(reader.refreshRecordCount(), UTSUCCESS);
    ASSERT_EQ(reader.getRecordCount(), 2u);
    const U8* record;
    // The new record must be within reach of the scan right after the refresh.
    ASSERT_EQ(reader.scanRecord(2, &record), UTSUCCESS);
    EXPECT_EQ(recordText(record, 4), " bbb");
}

TEST_F(DbaseTableFileTest, BlankRecordStoresEmptyValuesAndNullFlags)
{
    std::string path = write(DbaseImageBuilder(0x30)
                                 .field("C", 'C', 2).field("I", 'I', 4, 0, DBASE_FIELD_NULLABLE)
                                 .field("M", 'M', 4).field("N", 'N', 3, 0, DBASE_FIELD_NULLABLE)
                                 .field("_NullFlags", '0', 1, 0, DBASE_FIELD_SYSTEM | DBASE_FIELD_BINARY));
    DbaseTableFile table;
    ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
    // Filled with 0xEE so that any byte blankRecord fails to set shows up in the comparison.
    std::vector<U8> record(table.getRecordLength(), 0xEE);
    table.blankRecord(record.data());
    std::vector<U8> expected = {' ', ' ', ' ', 0, 0, 0, 0, 0, 0, 0, 0, ' ', ' ', ' ', 0x03};
    EXPECT_EQ(record, expected);
}

// --- Read only ------------------------------------------------------------------

TEST_F(DbaseTableFileTest, ReadOnlyTablesRefuseEveryChange)
{
    std::string path = write(DbaseImageBuilder(0x03).field("T", 'C', 3).record("aaa"));
    std::vector<U8> before = dbaseReadWholeFile(path);
    bool canChmod = geteuid() != 0;  // root writes a 0444 file anyway
    // The order matters: the first pass needs the file still writable, to show that the request
    // alone makes the table read only. The second then takes the permission away and asks for a
    // writable table, which must open read only instead of failing.
    for (bool asked : {true, false}) {
        if (!asked) {
            if (!canChmod)
                continue;
            ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        }
        SCOPED_TRACE(asked ? "opened read only" : "file not writable");
        DbaseTableFile table;
        ASSERT_EQ(table.open(path.c_str(), asked), UTSUCCESS);
        EXPECT_TRUE(table.isReadOnly());
        const U8* record;
        EXPECT_EQ(table.scanRecord(1, &record), UTSUCCESS);
        U32 recno;
        // Uses the record scanned above, so the refusal is about the table's mode and not about a
        // bad number or buffer.
        expectOneFailure(table.writeRecord(1, record), DBASEMSG_READ_ONLY);
        UtErrorKeeper::clearAll();
        expectOneFailure(table.appendRecord(record, &recno), DBASEMSG_READ_ONLY);
        UtErrorKeeper::clearAll();
        // Locks are refused too: they announce a change, and fcntl grants a write lock only on a
        // descriptor open for writing.
        expectOneFailure(table.lockRecord(1), DBASEMSG_READ_ONLY);
        UtErrorKeeper::clearAll();
        expectOneFailure(table.lockFile(), DBASEMSG_READ_ONLY);
        UtErrorKeeper::clearAll();
    }
    // One comparison after both passes, since no refused call may have touched the file.
    EXPECT_EQ(dbaseReadWholeFile(path), before);
}

// --- Locks ----------------------------------------------------------------------

// Whether another open file of path would be refused a write lock of the byte at offset.
bool isByteLocked(const std::string& path, U64 offset)
{
    // Opens the file anew because locks of this kind belong to an open file, not to a process. The
    // probe therefore conflicts with a table opened in this same process.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Zeroed as a whole: the F_OFD commands require l_pid to be 0.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(offset);
    probe.l_len = 1;
    // F_OFD_GETLK takes no lock. It sets l_type to F_UNLCK when the lock could be had, and
    // otherwise fills in the lock that stands in the way. If the call itself fails, the answer is
    // false.
    bool locked = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// Two tables open on one file within the process stand for two users. That works only because the
// locks belong to the open file; classic fcntl locks never conflict within a process.
TEST_F(DbaseTableFileTest, RecordLocksExcludeAnotherOpenFileOfTheTable)
{
    std::string path = write(DbaseImageBuilder(0x03).field("T", 'C', 3).record("aaa").record("bbb"));
    DbaseTableFile first, second;
    ASSERT_EQ(first.open(path.c_str(), false), UTSUCCESS);
    ASSERT_EQ(second.open(path.c_str(), false), UTSUCCESS);
    ASSERT_EQ(first.lockRecord(1), UTSUCCESS);
    ASSERT_EQ(first.lockRecord(1), UTSUCCESS);  // held already
    // The lock of record n is the single byte at DBASE_LOCK_BASE + n, and the base byte itself
    // stands for the file lock.
    EXPECT_TRUE(isByteLocked(path, DBASE_LOCK_BASE + 1));
    expectOneFailure(second.lockRecord(1), DBASEMSG_RECORD_LOCKED);
    // The message must give the number of the record that is locked.
    EXPECT_NE(lastErrorText().find("(1)"), std::string::npos) << lastErrorText();
    UtErrorKeeper::clearAll();
    EXPECT_EQ(second.lockRecord(2), UTSUCCESS);
    // Refused in the other direction as well; the failure must not cost first its lock on record
    // 1.
    expectOneFailure(first.lockRecord(2), DBASEMSG_RECORD_LOCKED);
    UtErrorKeeper::clearAll();

    ASSERT_EQ(first.unlockRecord(1), UTSUCCESS);
    EXPECT_EQ(second.lockRecord(1), UTSUCCESS);
    // By now second holds records 2 and 1, and one call must release both.
    ASSERT_EQ(second.unlockAllRecords(), UTSUCCESS);
    EXPECT_FALSE(isByteLocked(path, DBASE_LOCK_BASE + 1));
    EXPECT_FALSE(isByteLocked(path, DBASE_LOCK_BASE + 2));
    EXPECT_EQ(first.lockRecord(2), UTSUCCESS);
    first.close();  // closing releases what the file held
    EXPECT_FALSE(isByteLocked(path, DBASE_LOCK_BASE + 2));
}

// The nesting count goes 1, 2, then up to 3 and back to 2 within the append, then 1 and 0. The
// byte may be released only at 0.
TEST_F(DbaseTableFileTest, FileLockIsCountedAndHeldUntilTheLastUnlock)
{
    std::string path = write(DbaseImageBuilder(0x03).field("T", 'C', 3));
    DbaseTableFile table;
    ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
    ASSERT_EQ(table.lockFile(), UTSUCCESS);
    ASSERT_EQ(table.lockFile(), UTSUCCESS);
    // Appending takes the lock again inside and must leave it held.
    U32 recno;
    ASSERT_EQ(table.appendRecord(reinterpret_cast<const U8*>(" abc"), &recno), UTSUCCESS);
    EXPECT_TRUE(isByteLocked(path, DBASE_LOCK_BASE));
    // One of the two outer locks remains, so the byte must still be held.
    table.unlockFile();
    EXPECT_TRUE(isByteLocked(path, DBASE_LOCK_BASE));
    table.unlockFile();
    EXPECT_FALSE(isByteLocked(path, DBASE_LOCK_BASE));
    // The append must not leave the lock byte of the new record 1 behind either.
    EXPECT_FALSE(isByteLocked(path, DBASE_LOCK_BASE + 1));
}

// Two processes appending at once: the file lock keeps every record.
TEST_F(DbaseTableFileTest, TwoProcessesAppendingLoseNoRecord)
{
    std::string path = write(DbaseImageBuilder(0x03).field("WHO", 'C', 1).field("N", 'N', 4));
    constexpr int EACH = 500;
    // Opens the table inside, so after the fork each process has an open file of its own. A table
    // opened before the fork would share one open file between both, and its locks would not keep
    // them apart.
    auto appendAll = [&](char who) {
        DbaseTableFile table;
        if (table.open(path.c_str(), false) != UTSUCCESS)
            return false;
        for (int i = 0; i < EACH; i++) {
            // Deletion mark, who, four characters of number and the NUL that snprintf adds; the
            // table's record is the first six bytes.
            char record[7];
            std::snprintf(record, sizeof record, " %c%4d", who, i);
            U32 recno;
            if (table.appendRecord(reinterpret_cast<const U8*>(record), &recno) != UTSUCCESS)
                return false;
        }
        return true;
    };
    pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child leaves through _exit, which runs no destructors or exit handlers. Otherwise it
    // would go on through gtest and tear down the fixture, and with it the directory that the
    // parent still uses.
    if (child == 0)
        _exit(appendAll('c') ? 0 : 1);
    // Only noted here and asserted after waitpid, so a failure in the parent does not leave the
    // child running behind.
    bool parentDone = appendAll('p');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(parentDone);
    // WEXITSTATUS means something only when the child exited normally, hence the order of the two
    // tests.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    DbaseTableFile table;
    ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
    ASSERT_EQ(table.getRecordCount(), 2u * EACH);
    // Each record is unique by its letter and number. The count alone would not reveal a record
    // written twice over a lost one, but the set would then be smaller than 1000.
    std::set<std::string> seen;
    for (U32 recno = 1; recno <= table.getRecordCount(); recno++) {
        const U8* record;
        ASSERT_EQ(table.scanRecord(recno, &record), UTSUCCESS);
        seen.insert(recordText(record, table.getRecordLength()));
    }
    EXPECT_EQ(seen.size(), 2u * EACH);
    // 1000 records of 6 bytes and a single end mark: no gaps and no marks left between records.
    EXPECT_EQ(dbaseReadWholeFile(path).size(), table.getHeaderLength() + 2 * EACH * 6 + 1);
}

}  // namespace

// --- Creating -------------------------------------------------------------------

namespace {

// A definition passed to create() and what the reopened table must report.
struct CreateCase {
    const char* Title;
    const char* FileName;
    DbaseTableDefinition Definition;
    // The version byte expected in the file, which can differ from the one asked for: 0x03 with a
    // memo field becomes 0x83.
    U8 Version;
    DbaseMemoKind MemoKind;
    // Name of the memo file that must appear beside the table, or null when none is expected.
    const char* MemoFileName;
    std::vector<ExpectedField> Fields;
};

// A width of 0 in a definition leaves it to the type, and the expected fields show the result: D
// becomes 8, L becomes 1, and M is 10 wide in dBASE but 4 in Visual FoxPro. The letter B depends
// on the version too: a memo pointer of 10 in dBASE IV, a number of 8 in Visual FoxPro.
std::vector<CreateCase> createCases()
{
    // The memo file's extension follows the letter case of the table's: memo4.DBF gives memo4.DBT,
    // vfp.dbf gives vfp.fpt. In the last case _NullFlags is not in the definition; create() adds
    // it at the end. Its bits are 0 for B, 1 and 2 for V's length and NULL, and 3 for T, so one
    // byte is enough.
    return {
        {"dBASE III", "plain.dbf",
         {0x03, 0x57, {{"NAME", 'C', 12}, {"QTY", 'N', 7, 2}, {"BORN", 'D', 0}, {"OK", 'L', 0}}},
         0x03, DBASE_MEMO_NONE, nullptr,
         {{"NAME", 'C', 1, 12, 0, -1, -1}, {"QTY", 'N', 13, 7, 2, -1, -1},
          {"BORN", 'D', 20, 8, 0, -1, -1}, {"OK", 'L', 28, 1, 0, -1, -1}}},
        {"dBASE III given memo fields", "memo3.dbf", {0x03, 0, {{"NOTE", 'M', 0}}}, 0x83,
         DBASE_MEMO_DBT3, "memo3.dbt", {{"NOTE", 'M', 1, 10, 0, -1, -1}}},
        {"dBASE IV with memo", "memo4.DBF", {0x8B, 0, {{"F", 'F', 10, 4}, {"NOTE", 'M', 0}, {"BIN", 'B', 0}}},
         0x8B, DBASE_MEMO_DBT4, "memo4.DBT",
         {{"F", 'F', 1, 10, 4, -1, -1}, {"NOTE", 'M', 11, 10, 0, -1, -1}, {"BIN", 'B', 21, 10, 0, -1, -1}}},
        {"dBASE 7", "seven.dbf",
         {0x04, 0, {{"A_NAME_LONGER_THAN_TEN", 'C', 3}, {"ID", '+', 0}, {"N", 'I', 0}, {"D", 'O', 0},
                    {"TS", '@', 0}}},
         0x04, DBASE_MEMO_NONE, nullptr,
         {{"A_NAME_LONGER_THAN_TEN", 'C', 1, 3, 0, -1, -1}, {"ID", '+', 4, 4, 0, -1, -1},
          {"N", 'I', 8, 4, 0, -1, -1}, {"D", 'O', 12, 8, 0, -1, -1}, {"TS", '@', 20, 8, 0, -1, -1}}},
        {"FoxPro with memo", "fox.DBF", {0x03 + 0xF2, 0, {{"PIC", 'P', 0}}}, 0xF5, DBASE_MEMO_FPT,
         "fox.FPT", {{"PIC", 'P', 1, 10, 0, -1, -1}}},
        {"Visual FoxPro with nullable fields", "vfp.dbf",
         {0x30, 0x03,
          {{"A", 'C', 4}, {"B", 'N', 5, 1, true}, {"V", 'V', 10, 0, true}, {"T", 'T', 0, 0, true},
           {"M", 'M', 0}, {"Y", 'Y', 0}, {"DBL", 'B', 0}}},
         0x30, DBASE_MEMO_FPT, "vfp.fpt",
         {{"A", 'C', 1, 4, 0, -1, -1}, {"B", 'N', 5, 5, 1, 0, -1}, {"V", 'V', 10, 10, 0, 2, 1},
          {"T", 'T', 20, 8, 0, 3, -1}, {"M", 'M', 28, 4, 0, -1, -1}, {"Y", 'Y', 32, 8, 0, -1, -1},
          {"DBL", 'B', 40, 8, 0, -1, -1}, {"_NullFlags", '0', 48, 1, 0, -1, -1}}},
    };
}

}  // namespace

TEST_F(DbaseTableFileTest, CreatesTablesThatReopenAsDefined)
{
    for (const CreateCase& c : createCases()) {
        SCOPED_TRACE(c.Title);
        std::string path = Dir.file(c.FileName);
        ASSERT_EQ(DbaseTableFile::create(path.c_str(), c.Definition), UTSUCCESS) << lastErrorText();
        DbaseTableFile table;
        ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS) << lastErrorText();
        EXPECT_EQ(table.getVersion(), c.Version);
        EXPECT_EQ(table.getMemoKind(), c.MemoKind);
        // Compared with the definition itself, so cases that ask for no driver check that 0 is
        // stored.
        EXPECT_EQ(table.getLanguageDriver(), c.Definition.LanguageDriver);
        EXPECT_EQ(table.getRecordCount(), 0u);
        ASSERT_NO_FATAL_FAILURE(expectFields(table, c.Fields));
        std::vector<U8> bytes = dbaseReadWholeFile(path);
        // An empty table is its header and the end mark, nothing more.
        EXPECT_EQ(bytes.size(), table.getHeaderLength() + 1u);
        EXPECT_EQ(bytes.back(), 0x1A);
        // Compares both answers: the memo file exists exactly when one is named. Without a name it
        // looks for "none", which no case creates, so both sides are false.
        EXPECT_EQ(access(Dir.file(c.MemoFileName ? c.MemoFileName : "none").c_str(), F_OK) == 0,
                  c.MemoFileName != nullptr);
    }
}

// Reading back with the same class would hide an error made alike in writing and reading, so here
// the Python package dbfread judges the file.
TEST_F(DbaseTableFileTest, CreatedTablesAreReadBackByAnIndependentReader)
{
    std::string path = Dir.file("people.dbf");
    DbaseTableDefinition definition{
        0x03, 0x57, {{"NAME", 'C', 12}, {"QTY", 'N', 7, 2}, {"BORN", 'D', 0}, {"OK", 'L', 0}}};
    ASSERT_EQ(DbaseTableFile::create(path.c_str(), definition), UTSUCCESS) << lastErrorText();
    DbaseTableFile table;
    ASSERT_EQ(table.open(path.c_str(), false), UTSUCCESS);
    std::vector<U8> record(table.getRecordLength());
    // Blanks first, so that NAME is padded after "Ann" and the deletion mark is set.
    table.blankRecord(record.data());
    std::memcpy(&record[1], "Ann", 3);
    std::memcpy(&record[13], "  -1.50", 7);
    // Nine bytes fill two neighbouring fields: BORN takes the eight from 20 to 27, and the T lands
    // in OK at 28.
    std::memcpy(&record[20], "19991231T", 9);
    U32 recno;
    ASSERT_EQ(table.appendRecord(record.data(), &recno), UTSUCCESS);
    // Closed before the other process reads the file.
    table.close();

    std::string out;
    // The path goes into the script between single quotes, so it must not contain a quote or a
    // backslash. The expected 0 is the exit status: any Python exception fails the test, and the
    // output shown then explains it.
    ASSERT_EQ(dbaseRunPython(Dir,
                             "import dbfread\n"
                             "t = dbfread.DBF('" + path + "')\n"
                             "print(hex(t.header.dbversion), t.header.language_driver)\n"
                             "for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)\n"
                             "for r in t: print(list(r.values()))\n",
                             &out),
              0)
        << out;
    // 87 is the language driver 0x57 in decimal. The widths 8 and 1 were chosen by create(), and
    // the values come back converted: NAME without its padding, "  -1.50" as -1.5.
    EXPECT_EQ(out,
              "0x3 87\n"
              "NAME C 12 0\n"
              "QTY N 7 2\n"
              "BORN D 8 0\n"
              "OK L 1 0\n"
              "['Ann', -1.5, datetime.date(1999, 12, 31), True]\n");
}

// Looks at the descriptors as dbfread sees them. By default it refuses a table with memo fields
// whose memo file does not exist, so constructing it also checks the memo file that create() made.
TEST_F(DbaseTableFileTest, CreatedMemoAndVisualFoxProTablesAreReadBackByAnIndependentReader)
{
    struct Case {
        const char* FileName;
        DbaseTableDefinition Definition;
        const char* Expected;
    };
    // The field's offset in the record is stored by Visual FoxPro only.
    std::vector<Case> cases = {
        {"memo4.dbf", {0x8B, 0, {{"NOTE", 'M', 0}, {"N", 'N', 4, 1}}},
         "0x8b\nNOTE M 10 0 0\nN N 4 1 0\n"},
        {"vfp.dbf",
         {0x30, 0, {{"A", 'C', 4, 0, true}, {"N", 'I', 0}, {"T", 'T', 0, 0, true}, {"DBL", 'B', 0},
                    {"M", 'M', 0}}},
         "0x30\nA C 4 0 1\nN I 4 0 5\nT T 8 0 9\nDBL B 8 0 17\nM M 4 0 25\n_NullFlags 0 1 0 29\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FileName);
        std::string path = Dir.file(c.FileName);
        ASSERT_EQ(DbaseTableFile::create(path.c_str(), c.Definition), UTSUCCESS) << lastErrorText();
        std::string out;
        ASSERT_EQ(dbaseRunPython(Dir,
                                 "import dbfread\n"
                                 "t = dbfread.DBF('" + path + "')\n"
                                 "print(hex(t.header.dbversion))\n"
                                 "for f in t.fields:\n"
                                 "    print(f.name, f.type, f.length, f.decimal_count, f.address)\n"
                                 "assert list(t) == []\n",
                                 &out),
                  0)
            << out;
        EXPECT_EQ(out, c.Expected);
    }
}

// Each definition must fail with one message that names the culprit, and must leave no file
// behind.
TEST_F(DbaseTableFileTest, RefusesDefinitionsTheVersionCannotHold)
{
    struct Case {
        const char* Title;
        U8 Version;
        std::vector<DbaseFieldDefinition> Fields;
        // Text the message must contain, usually the field's name. Null for the empty name, where
        // there is nothing to look for.
        const char* Named;
    };
    // Several cases lie just past a limit: names of 11 and 33 characters where 10 and 32 fit,
    // widths of 255 and 21. A number of width 5 with 4 decimals has one place left, which the
    // decimal point takes, so no digit fits before it. Names are compared without regard to case,
    // both with each other and with _NullFlags. For an unknown version no field is at fault, so
    // the file name is expected.
    std::vector<Case> cases = {
        {"name too long", 0x03, {{"ELEVEN_CHAR", 'C', 1}}, "ELEVEN_CHAR"},
        {"name too long for dBASE 7", 0x04, {{std::string(33, 'A'), 'C', 1}}, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"empty name", 0x03, {{"", 'C', 1}}, nullptr},
        {"blank in a name", 0x03, {{"A B", 'C', 1}}, "A B"},
        {"name starting with a digit", 0x03, {{"1A", 'C', 1}}, "1A"},
        {"duplicate names", 0x03, {{"Name", 'C', 1}, {"NAME", 'N', 2}}, "NAME"},
        {"text of no width", 0x03, {{"A", 'C', 0}}, "A"},
        {"text too wide", 0x03, {{"A", 'C', 255}}, "A"},
        {"number too wide", 0x03, {{"A", 'N', 21}}, "A"},
        {"decimals leave no room", 0x03, {{"A", 'N', 5, 4}}, "A"},
        {"integer before dBASE 7", 0x03, {{"A", 'I', 0}}, "A"},
        {"autoincrement in Visual FoxPro", 0x30, {{"A", '+', 0}}, "A"},
        {"time stamp in dBASE IV", 0x8B, {{"A", 'T', 0}}, "A"},
        {"null flags field by hand", 0x30, {{"F", '0', 1}}, "F"},
        {"NULL in dBASE III", 0x03, {{"A", 'C', 2, 0, true}}, "A"},
        {"a field named like the null flags", 0x30, {{"_NULLFLAGS", 'C', 2}}, "_NULLFLAGS"},
        {"unknown version", 0x99, {{"A", 'C', 2}}, "bad.dbf"},
    };
    std::string path = Dir.file("bad.dbf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        UtErrorKeeper::clearAll();
        DbaseTableDefinition definition{c.Version, 0, c.Fields};
        expectOneFailure(DbaseTableFile::create(path.c_str(), definition),
                         DBASEMSG_BAD_TABLE_DEFINITION);
        if (c.Named) {
            EXPECT_NE(lastErrorText().find(c.Named), std::string::npos) << lastErrorText();
        }
        // The file must not exist after a refusal. The next case creates under the same path and
        // would otherwise fail for another reason.
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
}

// Creation must fail if either the table or its memo file is already there, and must leave the
// existing bytes alone.
TEST_F(DbaseTableFileTest, CreateNeverReplacesAnExistingFile)
{
    std::string path = write(DbaseImageBuilder(0x03).field("OLD", 'C', 3).record("abc"));
    std::vector<U8> before = dbaseReadWholeFile(path);
    DbaseTableDefinition definition{0x03, 0, {{"NEW", 'C', 2}}};
    EXPECT_EQ(DbaseTableFile::create(path.c_str(), definition), UTFAILURE);
    EXPECT_EQ(dbaseReadWholeFile(path), before);

    // Nor an existing memo file: the table made for it is taken back.
    std::string table = Dir.file("memo.dbf");
    // The name create() derives for the memo file of memo.dbf in a dBASE III table.
    std::string memo = Dir.file("memo.dbt");
    ASSERT_TRUE(dbaseWriteWholeFile(memo, {1, 2, 3}));
    UtErrorKeeper::clearAll();
    // The table's own name is free this time, so only the memo file can cause the failure.
    EXPECT_EQ(DbaseTableFile::create(table.c_str(), {0x03, 0, {{"NOTE", 'M', 0}}}), UTFAILURE);
    // No half-made table stays behind; one without its memo file would also block a second
    // attempt.
    EXPECT_NE(access(table.c_str(), F_OK), 0);
    EXPECT_EQ(dbaseReadWholeFile(memo), std::vector<U8>({1, 2, 3}));
}
