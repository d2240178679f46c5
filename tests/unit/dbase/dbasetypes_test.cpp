// The field types whose bytes differ between the dBASE variants: generated
// autoincrement values shared between writers, dBASE 7 integers and
// timestamps in their stored forms, and memo text of double-byte code
// pages delivered in chunks that never cut a character.
#include "dbasecodepage.h"
#include "dbaseconn.h"
#include "dbasecurs.h"
#include "dbasecursorfixture.h"
#include "dbasefile.h"
#include "dbasekeyexpr.h"
#include "dbasemsg.h"
#include "dbaseshar.h"
#include "dbasetestfiles.h"
#include "baseenv.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two lower-case digits per byte with single spaces between, in file order: the bytes 2a 00 become
// "2a 00". The expected strings in the tests have to follow this form exactly.
std::string hex(const std::vector<U8>& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (U8 b : bytes) {
        if (!text.empty())
            text += ' ';
        text += DIGITS[b >> 4];
        text += DIGITS[b & 15];
    }
    return text;
}

class DbaseTypesTest : public DbaseCursorFixture {};

// --- Autoincrement ----------------------------------------------------------------------

struct AutoIncrementCase {
    // Becomes the last part of the generated test's name, so it has to be unique and made of
    // letters, digits or underscores.
    const char* Name;
    U8 Version;
    char Type;
    // The counter value the file starts with, which the first inserted record receives.
    U32 Next;
    // Distance between generated values. The image builder writes it only into 32-byte
    // descriptors, so the dBASE 7 case has to use 1.
    U8 Step;
    size_t NextAt;            // of the next value in the first descriptor
    const char* FirstBytes;   // the first record's value as stored
};

class DbaseAutoIncrementTest : public DbaseTypesTest,
                               public ::testing::WithParamInterface<AutoIncrementCase> {};

// Two connections insert in turn into one table. The inserts give only NAME, so ID must come from
// the counter in the file: a connection that kept its own copy from the time it opened the table
// would hand out a number twice.
TEST_P(DbaseAutoIncrementTest, EveryWriterTakesTheNextValueFromTheFile) {
    const AutoIncrementCase& c = GetParam();
    // Type '+' is autoincrementing by itself, while an 'I' field is an ordinary integer unless its
    // descriptor carries the flag.
    ASSERT_TRUE(DbaseImageBuilder(c.Version)
                    .field("ID", c.Type, 4, 0, c.Type == 'I' ? DBASE_FIELD_AUTOINCREMENT : 0,
                           c.Next, c.Step)
                    .field("NAME", 'C', 8)
                    .writeTo(Dir.file("a.dbf")));
    DbaseFileCursor* first = open("a");
    DbaseFileCursor* other = open("a", connect());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);

    ASSERT_EQ(insert(first, {{1, "one"}}), UTSUCCESS);
    EXPECT_EQ(read(first, 0), std::to_string(c.Next));
    ASSERT_EQ(insert(first, {{1, "two"}}), UTSUCCESS);
    // The other connection opened the table before these inserts.
    ASSERT_EQ(insert(other, {{1, "three"}}), UTSUCCESS);
    ASSERT_EQ(insert(first, {{1, "four"}}), UTSUCCESS);

    // Starting at 42 with step 5 the four records get 42, 47, 52 and 57, and the file is left
    // holding 62; starting at 1 with step 1 they get 1 to 4 and the file holds 5.
    std::vector<std::string> expected;
    for (U32 k = 0; k < 4; ++k)
        expected.push_back(std::to_string(c.Next + k * c.Step));
    EXPECT_EQ(column(first, 0), expected);
    EXPECT_EQ(hex(storedBytes("a.dbf", *tableOf(first), 0, 1)), c.FirstBytes);
    EXPECT_EQ(dbaseGetU32(dbaseReadWholeFile(Dir.file("a.dbf")), c.NextAt), c.Next + 4 * c.Step);

    // The value is the table's to give.
    unsigned int eof = 0;
    // The cursor has to stand on a record before an update can be prepared.
    ASSERT_EQ(first->getNewFirstRecord(&eof, nullptr), UTSUCCESS);
    ASSERT_EQ(first->prepareForUpdate(), UTSUCCESS);
    FlatDataValue cell;
    S32 number = 99;
    // number is a local variable, so the cell must not take ownership of it.
    cell.setValueBuffer(&number, false);
    cell.setValueLength(sizeof number);
    cell.setFormat(INTERNAL_TYPE_S32);
    EXPECT_EQ(first->updateField(0, &cell), UTFAILURE);
    EXPECT_EQ(dbaseLastMessage(), DBASEMSG_FIELD_NOT_UPDATABLE);
    // Ends the modification that prepareForUpdate began, since the refused field leaves nothing to
    // store.
    first->abortRecordModification();
}

// The offsets are the header prefix plus the counter's place in the descriptor: 68 + 40 = 108 for
// dBASE 7 and 32 + 19 = 51 for Visual FoxPro.
INSTANTIATE_TEST_SUITE_P(
    Variants, DbaseAutoIncrementTest,
    ::testing::Values(AutoIncrementCase{"Dbase7", 0x04, '+', 1, 1, 68 + 40, "80 00 00 01"},
                      AutoIncrementCase{"VisualFoxPro", 0x30, 'I', 42, 5, 32 + 19, "2a 00 00 00"}),
    [](const ::testing::TestParamInfo<AutoIncrementCase>& p) { return p.param.Name; });

// The counter starts at 0x80000000, one more than 2147483647, the largest value a signed four-byte
// integer holds. The insert must fail before a record is appended, which the empty column shows.
TEST_F(DbaseTypesTest, AnExhaustedCounterFailsAndWritesNothing) {
    ASSERT_TRUE(DbaseImageBuilder(0x04)
                    .field("ID", '+', 4, 0, 0, 0x80000000U)
                    .field("NAME", 'C', 8)
                    .writeTo(Dir.file("x.dbf")));
    DbaseFileCursor* cursor = open("x");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(insert(cursor, {{1, "late"}}), UTFAILURE);
    EXPECT_EQ(dbaseLastMessage(), DBASEMSG_VALUE_TOO_LONG);
    EXPECT_TRUE(column(cursor, 0).empty());
}

// --- dBASE 7 integers ---------------------------------------------------------------------

TEST_F(DbaseTypesTest, IntegersAreStoredAsTheVariantStoresThem) {
    struct Case {
        U8 Version;
        std::string Written;
        const char* Bytes;
    };
    // dBASE 7 stores the high byte first with the sign bit inverted, so that stored bytes sort
    // like the numbers: -2 is ff ff ff fe and becomes 7f ff ff fe, and -2147483647 is 80 00 00 01
    // and becomes 00 00 00 01. Visual FoxPro stores plain two's complement, low byte first.
    const std::vector<Case> cases = {
        {0x04, "42", "80 00 00 2a"},
        {0x04, "-2", "7f ff ff fe"},
        {0x04, "-2147483647", "00 00 00 01"},
        {0x30, "-2", "fe ff ff ff"},
    };
    int table = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Version) + " " + c.Written);
        // The version belongs to the whole file, so each case gets a table of its own: i0, i1 and
        // so on.
        const std::string name = "i" + std::to_string(table++);
        ASSERT_TRUE(
            DbaseImageBuilder(c.Version).field("N", 'I', 4).writeTo(Dir.file(name + ".dbf")));
        DbaseFileCursor* cursor = open(name.c_str());
        ASSERT_NE(cursor, nullptr);
        ASSERT_EQ(insert(cursor, {{0, c.Written}}), UTSUCCESS);
        EXPECT_EQ(hex(storedBytes(name + ".dbf", *tableOf(cursor), 0, 1)), c.Bytes);
        EXPECT_EQ(column(cursor, 0), std::vector<std::string>{c.Written});
    }
}

// Evaluates one record under two flavors, so the key can differ only through the way the flavor
// reads the four bytes.
TEST_F(DbaseTypesTest, KeysOfDbase7IntegersReadTheirStoredForm) {
    DbaseField field{};
    std::strcpy(field.Name, "N");
    field.Type = 'I';
    // Offset 0 holds the deletion flag, the blank at the start of record.
    field.Offset = 1;
    field.Length = 4;
    const U8 record[] = {' ', 0x7f, 0xff, 0xff, 0xfe};
    const auto keyOf = [&](DbaseFlavor flavor) {
        DbaseKeyExpr expr;
        EXPECT_EQ(expr.compile("N", {field}, "t.ndx", flavor), UTSUCCESS);
        U8 key[8];
        expr.evaluate(record, key);
        double value;
        // A numeric key is a double in an 8-byte buffer; memcpy reads it without any demand on the
        // buffer's alignment.
        std::memcpy(&value, key, sizeof value);
        return value;
    };
    EXPECT_EQ(keyOf(DBASE_FLAVOR_DBASE7), -2.0);
    // Read low byte first, 7f ff ff fe is 0xfeffff7f, which as a signed number is -16777345.
    EXPECT_EQ(keyOf(DBASE_FLAVOR_VISUAL_FOXPRO), double(S32(0xfeffff7f)));
}

// --- dBASE 7 timestamps ---------------------------------------------------------------------

TEST_F(DbaseTypesTest, TimestampsReadBothStoredFormsAndWriteThePlainOne) {
    // 2000-08-16 17:21:41.310 as written by a dBASE 7 tool, and in the
    // sortable form (the sign bit set) some other writers use.
    const std::string plain("\x42\xcc\xb2\x0e\x03\x40\xdf\x00", 8);
    std::string sortable = plain;
    // 0x42 with the top bit set is 0xc2; the other seven bytes are the same in both forms.
    sortable[0] = char(0xc2);
    ASSERT_TRUE(DbaseImageBuilder(0x04)
                    .field("AT", '@', 8)
                    .record(plain)
                    .record(sortable)
                    .record(std::string(8, '\0'))
                    .writeTo(Dir.file("t.dbf")));
    DbaseFileCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr);
    const std::vector<std::string> values = column(cursor, 0);
    ASSERT_EQ(values.size(), 3U);
    // Both forms must read as the same time, and eight zero bytes read as NULL. The fraction .310
    // comes back without its last zero.
    EXPECT_EQ(values, (std::vector<std::string>{"2000-08-16 17:21:41.31",
                                                "2000-08-16 17:21:41.31", "NULL"}));

    // An ordinary time plus the first second of year 1 and the last millisecond of year 9999, so
    // both ends of the range make the round trip.
    const char* const written[] = {"2000-08-16 17:21:41.31", "0001-01-01 00:00:00",
                                   "9999-12-31 23:59:59.999"};
    for (const char* text : written) {
        SCOPED_TRACE(text);
        ASSERT_EQ(insert(cursor, {{0, text}}), UTSUCCESS);
        EXPECT_EQ(read(cursor, 0), text);
    }
    // The image already held three records, so the first insert is record 4. It has the time of
    // the plain record and must match it byte for byte, without the sign bit of the sortable form.
    EXPECT_EQ(storedBytes("t.dbf", *tableOf(cursor), 0, 4),
              std::vector<U8>(plain.begin(), plain.end()));
    // Day 1 is 0001-01-01: 86,400,000 ms.
    EXPECT_EQ(hex(storedBytes("t.dbf", *tableOf(cursor), 0, 5)), "41 94 99 70 00 00 00 00");
}

// --- Double-byte memo text ------------------------------------------------------------------

TEST_F(DbaseTypesTest, DoubleByteLeadBytesAreThoseThatCannotStandAlone) {
    // In CP932 the bytes 0x81 and 0xE0 begin a two-byte character, while 0x41 and 0xB1 are
    // complete characters. Selecting CP1252 on the same object must replace those answers, since
    // every character there is one byte.
    DbaseCodePage page;
    ASSERT_EQ(page.select("CP932"), UTSUCCESS);
    EXPECT_TRUE(page.isLeadByte(0x81));
    EXPECT_TRUE(page.isLeadByte(0xE0));
    EXPECT_FALSE(page.isLeadByte(0x41));
    EXPECT_FALSE(page.isLeadByte(0xB1));  // half-width katakana
    ASSERT_EQ(page.select("CP1252"), UTSUCCESS);
    EXPECT_FALSE(page.isLeadByte(0x81));
}

TEST_F(DbaseTypesTest, DoubleByteMemoTextComesInChunksOfWholeCharacters) {
    DbaseTableDefinition definition;
    definition.Version = 0x8B;
    definition.LanguageDriver = 0x13;  // cp932
    definition.Fields = {{"ID", 'N', 4}, {"NOTE", 'M', 10}};
    ASSERT_EQ(DbaseTableFile::create(Dir.file("j.dbf").c_str(), definition), UTSUCCESS);
    // Odd runs of one-byte characters put lead bytes at every position of a
    // chunk; ソ (83 5C), ア (83 41), ー (81 5B) and あ (82 A0) have trailing
    // bytes that are themselves lead or one-byte characters.
    std::string text;
    // The literals are UTF-8. A round adds 0 to 2 letters, five three-byte characters and, when k
    // is odd, a half-width one that is also three bytes in UTF-8 but a single byte in cp932. The
    // 40 rounds make 699 bytes of UTF-8.
    for (int k = 0; k < 40; ++k)
        text += std::string(size_t(k % 3), 'a') + "\xe3\x82\xbd\xe3\x82\xa2\xe3\x83\xbc" +
                (k % 2 ? "\xef\xbd\xb1" : "") + "\xe3\x81\x82\xe6\xbc\xa2";
    DbaseFileCursor* cursor = open("j");
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(insert(cursor, {{0, "1"}, {1, text}}), UTSUCCESS);

    // A recommended length of 1 is less than one of these three-byte characters, yet each chunk
    // must still deliver something; 4000 is more than the whole text.
    for (U32 recommended : {1U, 20U, 28U, 52U, 4000U}) {
        SCOPED_TRACE(recommended);
        unsigned int eof = 0;
        ASSERT_EQ(cursor->getNewFirstRecord(&eof, nullptr), UTSUCCESS);
        FlatDataValue value;
        value.recommendReturnLength(recommended);
        value.firstChunk();
        std::string assembled;
        // The bound ends the loop if the remaining count never reaches zero; the comparison after
        // the loop then fails because the text is incomplete.
        for (U32 chunks = 0; chunks < 10000; ++chunks) {
            if (chunks)
                value.nextChunk();
            ASSERT_EQ(cursor->getFieldData(1, &value), UTSUCCESS);
            ASSERT_GT(value.getValueLength(), 0U);
            assembled.append(static_cast<const char*>(value.getValueBuffer()),
                             value.getValueLength());
            // The remaining count is in bytes of the delivered UTF-8, not of the stored cp932
            // text, and must be exact from the first chunk on.
            ASSERT_EQ(value.getBytesRemaining(), text.size() - assembled.size());
            if (value.getBytesRemaining() == 0)
                break;
        }
        EXPECT_TRUE(assembled == text);
    }
}

}  // namespace
