// The value codec's reading of text and numbers straight from record bytes:
// trailing blanks (spaces and NUL bytes) cut from text, and N fields read
// into the same decimal record as the engine's own text parser makes.
#include "dbasetypes.h"

#include "basedecimal.h"
#include "basediag.h"
#include "dbasecodepage.h"
#include "dbasefile.h"
#include "dbasetestfiles.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// A record body is exactly these two fields, 32 bytes. Literals in the case tables that are not
// passed through padded are written out to these widths and must change with them.
constexpr U32 NAME_WIDTH = 20;
constexpr U32 AMOUNT_WIDTH = 12;

// The text must not be longer than width: the subtraction is unsigned and would wrap to a huge
// count.
std::string padded(const std::string& text, U32 width) {
    return text + std::string(width - text.size(), ' ');
}

class DbaseCodecTest : public ::testing::Test {
protected:
    // One record per body; each body is the NAME then the AMOUNT bytes.
    void openTable(const std::vector<std::string>& bodies) {
        DbaseImageBuilder image(0x03);
        image.field("NAME", 'C', NAME_WIDTH).field("AMOUNT", 'N', AMOUNT_WIDTH, 2);
        for (const std::string& body : bodies)
            image.record(body);
        ASSERT_TRUE(image.writeTo(Dir.file("t.dbf")));
        ASSERT_EQ(Table.open(Dir.file("t.dbf").c_str(), true), UTSUCCESS);
        ASSERT_EQ(Page.select("CP1252"), UTSUCCESS);
        // Comes last because it takes the opened table and the selected code page; the fields'
        // layout is known only once the file is open.
        ASSERT_EQ(Codec.prepare(Table, &Page), UTSUCCESS);
    }
    // Record numbers start at 1, so case k of a table is read from record k + 1. EXPECT is used
    // because ASSERT cannot return from a function that has a result.
    const U8* record(U32 recno) {
        const U8* bytes = nullptr;
        EXPECT_EQ(Table.scanRecord(recno, &bytes), UTSUCCESS);
        return bytes;
    }

    // Members are destroyed in reverse order: the codec goes before the page and table it was
    // prepared with, and the table before the directory that holds its file.
    DbaseTestDir Dir;
    DbaseTableFile Table;
    DbaseCodePage Page;
    DbaseValueCodec Codec;
};

TEST_F(DbaseCodecTest, TextLosesItsTrailingBlanksOnly) {
    struct Case {
        std::string Bytes;
        std::string Utf8;
    };
    // Only blanks at the end are cut; leading and inner ones are part of the text. An all-blank
    // field is the empty string and not NULL. The byte E9 is é in CP1252 and becomes two bytes of
    // UTF-8. The last row needs an explicit length of 8, since a plain literal would end at its
    // first NUL; spaces and NULs mixed at the end are all cut.
    const std::vector<Case> cases = {
        {padded("abc", NAME_WIDTH), "abc"},
        {"abcdefgh" + std::string(12, '\0'), "abcdefgh"},
        {padded("  a b", NAME_WIDTH), "  a b"},
        {std::string(NAME_WIDTH, ' '), ""},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        {padded("abcdefghijk\xE9", NAME_WIDTH), "abcdefghijk\xC3\xA9"},
        {padded("x        y", NAME_WIDTH), "x        y"},
        {std::string("abcd \0 \0", 8) + std::string(12, ' '), "abcd"},
    };
    std::vector<std::string> bodies;
    for (const Case& c : cases)
        bodies.push_back(c.Bytes + padded("1", AMOUNT_WIDTH));
    openTable(bodies);
    const DbaseField& name = Table.getFields()[0];
    for (U32 k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].Utf8);
        FlatDataValue value;
        ASSERT_EQ(Codec.decode(name, record(k + 1), &value), UTSUCCESS);
        ASSERT_FALSE(value.isValueNull());
        EXPECT_EQ(std::string(static_cast<const char*>(value.getValueBuffer()),
                              value.getValueLength()),
                  cases[k].Utf8);
    }
}

TEST_F(DbaseCodecTest, NumbersReadAsTheEngineParsesTheirText) {
    // Bytes of the field, and the text the engine's parser is given for
    // them; an empty text: the bytes read as NULL.
    struct Case {
        std::string Bytes;
        std::string Text;
    };
    // Blanks may stand on either side of the number but not inside it, and zeros after the point
    // are kept. A second point or sign, a lone point or sign, an exponent, a comma or asterisks
    // make the whole field NULL rather than a number read up to the bad byte. In the row with NULs
    // inside, the literal has 11 characters, and the twelfth byte taken is its own terminator,
    // which counts as a trailing blank.
    const std::vector<Case> cases = {
        {"        12.5", "12.5"},
        {"       -0.00", "-0.00"},
        {"   007.25000", "007.25000"},
        {"          .5", ".5"},
        {"          5.", "5."},
        {"          +3", "+3"},
        {"    -2500.00", "-2500.00"},
        {"1234567890.1", "1234567890.1"},
        {"   -0.000100", "-0.000100"},
        {std::string(10, '\0') + "12", "12"},
        {"12          ", "12"},
        {"        12 3", ""},
        {"       1.2.3", ""},
        {"         --1", ""},
        {"           .", ""},
        {"      -     ", ""},
        {"         1e5", ""},
        {"         1,5", ""},
        {"  1.5       ", "1.5"},
        {"        1.50", "1.50"},
        {std::string("   1\0\0.5   ", 12), ""},
        {"        ****", ""},
        {std::string(AMOUNT_WIDTH, ' '), ""},
    };
    std::vector<std::string> bodies;
    for (const Case& c : cases)
        bodies.push_back(padded("x", NAME_WIDTH) + c.Bytes);
    openTable(bodies);
    const DbaseField& amount = Table.getFields()[1];
    for (U32 k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].Bytes);
        FlatDataValue value;
        ASSERT_EQ(Codec.decode(amount, record(k + 1), &value), UTSUCCESS);
        if (cases[k].Text.empty()) {
            EXPECT_TRUE(value.isValueNull());
            continue;
        }
        ASSERT_FALSE(value.isValueNull());
        ASSERT_EQ(value.getFormat(), INTERNAL_TYPE_DECSTRUCT);
        // Compared member by member, since padding bytes in the structure could differ between
        // equal values. The digits are compared over the whole array, so those past NumDigits must
        // match what the parser leaves there too.
        InternalDecimal expected;
        ASSERT_EQ(baseDecimalFromText(cases[k].Text.data(), cases[k].Text.size(), &expected),
                  UTSUCCESS);
        const auto* read = static_cast<const InternalDecimal*>(value.getValueBuffer());
        EXPECT_EQ(read->Negative, expected.Negative);
        EXPECT_EQ(read->Exponent, expected.Exponent);
        EXPECT_EQ(read->NumDigits, expected.NumDigits);
        EXPECT_EQ(read->UseENotation, expected.UseENotation);
        EXPECT_EQ(std::memcmp(read->Digits, expected.Digits, sizeof read->Digits), 0);
    }
    // Unreadable bytes are not an error: they read as NULL without leaving a diagnostic.
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

}  // namespace

namespace {

// A value cell as the engine hands it to the codec.
struct Input {
    // Tells how Bytes is to be understood: as characters for a string, otherwise as the value's
    // memory image. It has no effect when Null is set.
    InternalType Format;
    std::string Bytes;
    bool Null = false;
};

template <typename T>
Input binary(InternalType format, T value) {
    // Copies the object's bytes as they lie in memory, so T must be trivially copyable and be the
    // very type that the format stands for.
    return Input{format, std::string(reinterpret_cast<const char*>(&value), sizeof value)};
}
Input text(const std::string& value) { return Input{INTERNAL_TYPE_STRING, value}; }
Input s32(S32 value) { return binary(INTERNAL_TYPE_S32, value); }
Input s64(S64 value) { return binary(INTERNAL_TYPE_S64, value); }
Input f64(F64 value) { return binary(INTERNAL_TYPE_F64, value); }
Input bit(U8 value) { return binary(INTERNAL_TYPE_BIT1, value); }
Input null() { return Input{INTERNAL_TYPE_STRING, "", true}; }
// The parts are not checked here, which lets a case pass an impossible date such as 2023-02-29 to
// the codec.
Input date(S16 year, U16 month, U16 day) {
    return binary(INTERNAL_TYPE_DATE, SQL_DATE_STRUCT{year, month, day});
}
// The fraction is in billionths of a second: 123000000 is .123 and 1000000 is one millisecond.
Input stamp(S16 year, U16 month, U16 day, U16 hour, U16 minute, U16 second, U32 fraction = 0) {
    return binary(INTERNAL_TYPE_TIMESTAMP,
                  SQL_TIMESTAMP_STRUCT{year, month, day, hour, minute, second, fraction});
}
// digits * 10^exponent.
Input decimal(const std::string& digits, S16 exponent, bool negative = false) {
    InternalDecimal value;
    value.Exponent = exponent;
    value.NumDigits = U16(digits.size());
    value.Negative = negative;
    // Digits holds values 0 to 9, not characters, most significant first. "125" with exponent -1
    // is stored as 1, 2, 5 and means 12.5; "5" with exponent 1 means 50.
    for (size_t k = 0; k < digits.size(); ++k)
        value.Digits[k] = U8(digits[k] - '0');
    return binary(INTERNAL_TYPE_DECSTRUCT, value);
}

// The engine's text of a decoded value; "NULL" for NULL.
std::string valueText(const FlatDataValue& value) {
    if (value.isValueNull())
        return "NULL";
    // Binary data is shown as two lower-case hex digits a byte, so zero bytes and the exact length
    // stay visible: 00 01 02 gives "000102".
    if (value.getFormat() == INTERNAL_TYPE_RAW) {
        std::string hex;
        for (U32 k = 0; k < value.getValueLength(); ++k) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x",
                          static_cast<const U8*>(value.getValueBuffer())[k]);
            hex += digits;
        }
        return hex;
    }
    return dbaseConvertedText(value);
}

// What writing a value must do: store Stored (the field's bytes, given
// when they are text) and read back as Read, or fail with State and leave
// the record as it was.
struct WriteCase {
    // An empty Stored skips the comparison of bytes, as most rows for binary fields do; Read then
    // carries the check alone. A Stored that is given must have the field's full width, blanks
    // included. State 0 means the write must succeed.
    const char* Field;
    Input Value;
    std::string Stored;
    std::string Read;
    U16 State = 0;
};

// The two empty strings are never compared, because check returns once a failure has been
// verified.
WriteCase fails(const char* field, Input value, U16 state) {
    return WriteCase{field, std::move(value), "", "", state};
}

class DbaseCodecWriteTest : public ::testing::Test {
protected:
    void SetUp() override { UtErrorKeeper::clearAll(); }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    void create(U8 version, const std::vector<DbaseFieldDefinition>& fields) {
        DbaseTableDefinition definition;
        definition.Version = version;
        definition.Fields = fields;
        ASSERT_EQ(DbaseTableFile::create(Dir.file("w.dbf").c_str(), definition), UTSUCCESS);
        ASSERT_EQ(Table.open(Dir.file("w.dbf").c_str(), false), UTSUCCESS);
        ASSERT_EQ(Page.select("CP1252"), UTSUCCESS);
        ASSERT_EQ(Codec.prepare(Table, &Page), UTSUCCESS);
    }
    // The name must match exactly. An unknown one marks the test as failed but does not stop it,
    // so the first field is returned to give the caller a valid reference.
    const DbaseField& field(const char* name) const {
        for (const DbaseField& f : Table.getFields())
            if (std::strcmp(f.Name, name) == 0)
                return f;
        ADD_FAILURE() << name;
        return Table.getFields()[0];
    }
    // Writes c into a record that holds a pattern, checks the outcome.
    void check(const WriteCase& c) {
        SCOPED_TRACE(std::string(c.Field) + " <- " + c.Value.Bytes);
        UtErrorKeeper::clearAll();
        const DbaseField& f = field(c.Field);
        // The record starts blank and is then filled from byte 1 on with letters; byte 0, the
        // deletion mark, keeps its value. The pattern also covers the bytes that hold NULL flags,
        // so the codec must clear a flag as well as set it, and it makes any stray write to
        // another field visible.
        std::vector<U8> record(Table.getRecordLength());
        Table.blankRecord(record.data());
        for (size_t k = 1; k < record.size(); ++k)
            record[k] = U8('a' + k % 26);
        const std::vector<U8> before = record;
        FlatDataValue cell;
        // A copy that can be written to, as c is const; it lives to the end of the function, so
        // the cell's buffer is still there when encode reads it.
        std::string bytes = c.Value.Bytes;
        if (c.Value.Null) {
            cell.nullifyValue();
        } else {
            cell.setValueBuffer(bytes.data(), false);
            cell.setValueLength(U32(bytes.size()));
            cell.setFormat(c.Value.Format);
        }
        const UtStatus status = Codec.encode(f, &cell, record.data());
        UtErrorList* errors = UtErrorKeeper::getErrorList();
        // A refused value must push exactly one diagnostic and leave every byte of the record
        // alone, flags included. A codec that wrote first and checked afterwards would fail here.
        if (c.State) {
            EXPECT_EQ(status, UTFAILURE);
            ASSERT_TRUE(errors && errors->getCount() == 1u);
            EXPECT_EQ(errors->getLast()->getDetail1(), c.State);
            EXPECT_TRUE(record == before);
            return;
        }
        ASSERT_EQ(status, UTSUCCESS);
        EXPECT_TRUE(!errors || errors->getCount() == 0u);
        if (!c.Stored.empty()) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + f.Offset,
                                  f.Length),
                      c.Stored);
        }
        // The other fields must keep their pattern. System fields are left out because writing a
        // value may rightly change flag bits there. Comparing addresses works because field
        // returns a reference into this same list.
        for (const DbaseField& other : Table.getFields()) {
            if (&other != &f && !other.isSystem()) {
                EXPECT_EQ(std::memcmp(record.data() + other.Offset, before.data() + other.Offset,
                                      other.Length),
                          0)
                    << other.Name;
            }
        }
        // Reads from the record just written, so Read shows what is left after rounding, padding
        // and conversion to the code page, not what was passed in.
        FlatDataValue read;
        ASSERT_EQ(Codec.decode(f, record.data(), &read), UTSUCCESS);
        EXPECT_EQ(valueText(read), c.Read);
    }

    DbaseTestDir Dir;
    DbaseTableFile Table;
    DbaseCodePage Page;
    DbaseValueCodec Codec;
};

TEST_F(DbaseCodecWriteTest, NumbersFitExactlyOrRoundOrFail) {
    // The width includes sign and point: five places with two decimals reach from -9.99 to 99.99,
    // and three places without decimals from -99 to 999.
    create(0x03, {{"N52", 'N', 5, 2}, {"N30", 'N', 3, 0}, {"N20", 'N', 20, 18}, {"F83", 'F', 8, 3}});
    const F64 inf = std::numeric_limits<F64>::infinity();
    // Excess decimals round half away from zero, and the fit is judged after rounding: 9.995
    // becomes 10.00 and fits, 99.995 becomes 100.00 and needs a sixth place. A result of zero
    // loses its sign, so -0.004 is stored as 0.00. In N20 the double 0.1 is written from its short
    // decimal form, without the binary remainder that 18 decimals would show. There -0.25 fits
    // only by dropping the zero before the point, while -1.25 would need 21 places.
    const std::vector<WriteCase> cases = {
        {"N52", text("12.5"), "12.50", "12.50"},
        {"N52", text(" 12.5 "), "12.50", "12.50"},
        {"N52", f64(12.5), "12.50", "12.50"},
        {"N52", s64(7), " 7.00", "7.00"},
        {"N52", s32(-9), "-9.00", "-9.00"},
        {"N52", decimal("125", -1), "12.50", "12.50"},
        {"N52", decimal("5", 1), "50.00", "50.00"},
        {"N52", text("99.99"), "99.99", "99.99"},
        {"N52", text("-9.99"), "-9.99", "-9.99"},
        {"N52", text("99.994"), "99.99", "99.99"},
        {"N52", text("1.005"), " 1.01", "1.01"},
        {"N52", text("-1.005"), "-1.01", "-1.01"},
        {"N52", text("-0.005"), "-0.01", "-0.01"},
        {"N52", text("-0.004"), " 0.00", "0.00"},
        {"N52", text("-0.5"), "-0.50", "-0.50"},
        {"N52", f64(-0.0), " 0.00", "0.00"},
        {"N52", text("-0"), " 0.00", "0.00"},
        {"N52", text("9.995"), "10.00", "10.00"},
        {"N52", text("1e1"), "10.00", "10.00"},
        fails("N52", text("99.995"), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("N52", text("100"), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("N52", text("-10"), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("N52", decimal("1", 300), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("N52", f64(std::nan("")), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("N52", f64(inf), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("N52", f64(-inf), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("N52", text("12,5"), BASE_STATE_BAD_CHARACTER_VALUE),
        fails("N52", text("abc"), BASE_STATE_BAD_CHARACTER_VALUE),
        fails("N52", text(""), BASE_STATE_BAD_CHARACTER_VALUE),
        {"N30", text("999"), "999", "999"},
        {"N30", text("-99"), "-99", "-99"},
        {"N30", text("0.5"), "  1", "1"},
        {"N30", text("-0.4"), "  0", "0"},
        fails("N30", s64(-100), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("N30", s64(INT64_MIN), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        {"N20", f64(0.1), "0.100000000000000000", "0.100000000000000000"},
        fails("N20", text("-1.25"), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        {"N20", text("-0.25"), "-.250000000000000000", "-0.250000000000000000"},
        {"F83", text("-123.4567"), "-123.457", "-123.457"},
        {"F83", f64(1e-9), "   0.000", "0"},
        fails("F83", f64(1e6), BASE_STATE_NUMERIC_OUT_OF_RANGE),
    };
    for (const WriteCase& c : cases)
        check(c);
}

TEST_F(DbaseCodecWriteTest, TextDatesAndLogicalsStoreWhatReadsBack) {
    create(0x03, {{"C5", 'C', 5}, {"D", 'D', 8}, {"L", 'L', 1}, {"N", 'N', 4}});
    // For C fields the fit is judged in code page bytes after trailing blanks are dropped, so été
    // takes 3 bytes, not 5, and six é are one too many. A date takes only timestamps at midnight;
    // a time part, even a millisecond, is refused rather than cut off. Logicals match whole words
    // in either case, so Tomato fails though it starts with T, and numbers other than 0 and 1
    // fail. A NULL in C5 becomes blanks and reads back as empty text, since this table has no NULL
    // flag for it.
    const std::vector<WriteCase> cases = {
        {"C5", text("abc"), "abc  ", "abc"},
        {"C5", text("abcde   "), "abcde", "abcde"},
        {"C5", text("\xC3\xA9t\xC3\xA9s"), "\xE9t\xE9s ", "\xC3\xA9t\xC3\xA9s"},
        {"C5", text(std::string("a\0b", 3)), std::string("a\0b  ", 5), std::string("a\0b", 3)},
        {"C5", s32(-42), "-42  ", "-42"},
        fails("C5", date(2024, 2, 29), BASE_STATE_RIGHT_TRUNCATION),
        fails("C5", text("abcdef"), BASE_STATE_RIGHT_TRUNCATION),
        fails("C5", text("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), BASE_STATE_RIGHT_TRUNCATION),
        {"D", date(2024, 2, 29), "20240229", "2024-02-29"},
        {"D", text("2024-02-29"), "20240229", "2024-02-29"},
        {"D", stamp(2024, 2, 29, 0, 0, 0), "20240229", "2024-02-29"},
        fails("D", stamp(2024, 2, 29, 13, 5, 0), BASE_STATE_DATETIME_OVERFLOW),
        fails("D", stamp(2024, 2, 29, 0, 0, 0, 1000000), BASE_STATE_DATETIME_OVERFLOW),
        fails("D", text("2024-02-29 08:00:00"), BASE_STATE_DATETIME_OVERFLOW),
        fails("D", text("2023-02-29"), BASE_STATE_BAD_DATETIME_FORMAT),
        fails("D", date(2023, 2, 29), BASE_STATE_BAD_DATETIME_FORMAT),
        fails("D", text("tomorrow"), BASE_STATE_BAD_CHARACTER_VALUE),
        fails("D", s32(20240229), BASE_STATE_RESTRICTED_TYPE),
        {"L", bit(1), "T", "1"},
        {"L", bit(0), "F", "0"},
        {"L", s32(0), "F", "0"},
        {"L", s32(1), "T", "1"},
        {"L", f64(1.0), "T", "1"},
        fails("L", s32(2), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("L", s32(-1), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("L", f64(0.5), BASE_STATE_RIGHT_TRUNCATION),
        {"L", text("T"), "T", "1"},
        {"L", text("y"), "T", "1"},
        {"L", text(" True "), "T", "1"},
        {"L", text("NO"), "F", "0"},
        {"L", text("false"), "F", "0"},
        {"L", text("1"), "T", "1"},
        {"L", text("0"), "F", "0"},
        fails("L", text("nonsense"), BASE_STATE_BAD_CHARACTER_VALUE),
        fails("L", text("Tomato"), BASE_STATE_BAD_CHARACTER_VALUE),
        fails("L", text("2"), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        {"C5", null(), "     ", ""},
        {"D", null(), "        ", "NULL"},
        {"L", null(), "?", "NULL"},
        {"N", null(), "    ", "NULL"},
    };
    for (const WriteCase& c : cases)
        check(c);
}

TEST_F(DbaseCodecWriteTest, BinaryFieldsOfVisualFoxPro) {
    create(0x30, {{"I", 'I', 4},
                  {"INUL", 'I', 4, 0, true},
                  {"Y", 'Y', 8},
                  {"B", 'B', 8},
                  {"T", 'T', 8},
                  {"V", 'V', 6},
                  {"Q", 'Q', 6},
                  {"C", 'C', 3},
                  {"CNUL", 'C', 3, 0, true},
                  {"N", 'N', 4, 1},
                  {"D", 'D', 8}});
    // Y is a 64-bit integer counting ten-thousandths, so its limits are those of INT64 divided by
    // 10000, and 1.23455 rounds to 1.2346. V keeps the blanks that a C field would lose, because
    // the length is stored with it; abcdef fills all six bytes and must read back whole as well. Q
    // takes raw bytes only and refuses a number as a restricted type, not as a bad value.
    const std::vector<WriteCase> cases = {
        {"I", s32(INT32_MIN), "", "-2147483648"},
        {"I", text(" 12 "), "", "12"},
        {"I", s64(INT32_MAX), "", "2147483647"},
        fails("I", s64(S64(INT32_MAX) + 1), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("I", text("1x"), BASE_STATE_BAD_CHARACTER_VALUE),
        {"Y", text("922337203685477.5807"), "", "922337203685477.5807"},
        {"Y", text("-922337203685477.5808"), "", "-922337203685477.5808"},
        {"Y", text("1.23455"), "", "1.2346"},
        {"Y", f64(-0.00005), "", "-0.0001"},
        fails("Y", text("922337203685477.5808"), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        fails("Y", f64(1e300), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        {"B", f64(-1.5e-300), "", "-1.5e-300"},
        {"B", text("0.1"), "", "0.1"},
        {"T", stamp(2024, 2, 29, 13, 5, 7, 123000000), "", "2024-02-29 13:05:07.123"},
        {"T", date(1, 1, 1), "", "0001-01-01 00:00:00"},
        {"T", text("9999-12-31 23:59:59.999"), "", "9999-12-31 23:59:59.999"},
        {"V", text("ab  "), "", "ab  "},
        {"V", text("abcdef"), "", "abcdef"},
        fails("V", text("abcdefg"), BASE_STATE_RIGHT_TRUNCATION),
        {"Q", Input{INTERNAL_TYPE_RAW, std::string("\0\1\2", 3)}, "", "000102"},
        fails("Q", Input{INTERNAL_TYPE_RAW, "1234567"}, BASE_STATE_RIGHT_TRUNCATION),
        fails("Q", s32(1), BASE_STATE_RESTRICTED_TYPE),
        // NULL: the NULL flag where the field has one, the blank form of
        // the types that have one, refused for the others.
        {"INUL", null(), "", "NULL"},
        {"CNUL", null(), "", "NULL"},
        {"T", null(), std::string(8, '\0'), "NULL"},
        {"N", null(), "    ", "NULL"},
        {"D", null(), "        ", "NULL"},
        fails("I", null(), BASE_STATE_INTEGRITY),
        fails("Y", null(), BASE_STATE_INTEGRITY),
        fails("B", null(), BASE_STATE_INTEGRITY),
        fails("V", null(), BASE_STATE_INTEGRITY),
        fails("Q", null(), BASE_STATE_INTEGRITY),
        fails("C", null(), BASE_STATE_INTEGRITY),
    };
    for (const WriteCase& c : cases)
        check(c);
}

TEST_F(DbaseCodecWriteTest, BinaryFieldsOfDbase7ReadTheirBlankFormAsNull) {
    create(0x04, {{"I", 'I', 4}, {"O", 'O', 8}, {"AT", '@', 8}});
    const std::vector<WriteCase> cases = {
        {"I", s32(-INT32_MAX), "", "-2147483647"},
        fails("I", s32(INT32_MIN), BASE_STATE_NUMERIC_OUT_OF_RANGE),
        {"O", f64(-2.5), "", "-2.5"},
        {"O", f64(0.0), "", "0"},
        {"I", null(), std::string(4, '\0'), "NULL"},
        {"O", null(), std::string(8, '\0'), "NULL"},
        {"AT", null(), std::string(8, '\0'), "NULL"},
    };
    for (const WriteCase& c : cases)
        check(c);
}

// Bytes other tools leave in a field read as their value or as NULL.
TEST_F(DbaseCodecWriteTest, ForeignBytesReadAsAValueOrNull) {
    create(0x30, {{"F", 'F', 6, 1},
                  {"D", 'D', 8},
                  {"L", 'L', 1},
                  {"T", 'T', 8},
                  {"Y", 'Y', 8},
                  {"I", 'I', 4},
                  {"V", 'V', 4},
                  {"Q", 'Q', 4}});
    // Both helpers copy the integer as it lies in memory, which gives the file's little-endian
    // order on a little-endian host.
    const auto le32 = [](U32 v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const auto le64 = [](U64 v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
    const U32 day2024 = U32(dbaseJulianDay(2024, 2, 29));
    struct Case {
        const char* Field;
        std::string Bytes;
        std::string Read;
    };
    // F accepts an exponent, which makes an N field NULL. T is a day number followed by the
    // milliseconds of the day: 3723004 is 3600000 + 120000 + 3000 + 4, so 01:02:03.004, while
    // 86400000 is already the next midnight and reads as NULL. In V and Q the fourth byte is the
    // length: 2 gives the first two bytes, and a length above the three bytes before it, such as 9
    // or FF, gives those three.
    const std::vector<Case> cases = {
        {"F", "   1e5", "100000"},
        {"F", "-1.5E1", "-15"},
        {"F", "   1,5", "NULL"},
        {"F", "******", "NULL"},
        {"F", "     -", "NULL"},
        {"D", "20240229", "2024-02-29"},
        {"D", "00000000", "NULL"},
        {"D", "        ", "NULL"},
        {"D", std::string(8, '\0'), "NULL"},
        {"D", "2024 229", "NULL"},
        {"D", "20230229", "NULL"},
        {"D", "20241301", "NULL"},
        {"L", "t", "1"},
        {"L", "n", "0"},
        {"L", "?", "NULL"},
        {"L", " ", "NULL"},
        {"L", "X", "NULL"},
        {"L", std::string(1, '\0'), "NULL"},
        {"T", le32(day2024) + le32(3723004), "2024-02-29 01:02:03.004"},
        {"T", le32(0) + le32(0), "NULL"},
        {"T", le32(0) + le32(5), "NULL"},
        {"T", le32(day2024) + le32(86400000), "NULL"},
        {"T", le32(0xFFFFFFFF) + le32(0), "NULL"},
        {"Y", le64(U64(INT64_MAX)), "922337203685477.5807"},
        {"Y", le64(U64(INT64_MIN)), "-922337203685477.5808"},
        {"Y", le64(U64(-1)), "-0.0001"},
        {"I", le32(0x80000000U), "-2147483648"},
        {"V", "abc\x02", "6162"},
        {"V", "abc\xFF", "616263"},
        {"Q", "abc\x09", "616263"},
    };
    // The V and Q fields have their length bits in this field. Bit n lies in byte n / 8 under the
    // mask 1 << (n % 8), so bit 9 would be mask 2 of the second byte. A set bit says that the
    // value is shorter than the field.
    const DbaseField& nullFlags = *Table.getNullFlagsField();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " " + c.Bytes);
        const DbaseField& f = field(c.Field);
        // The copy below takes f.Length bytes from the case, so a row of the wrong size must stop
        // the test here.
        ASSERT_EQ(c.Bytes.size(), f.Length);
        std::vector<U8> record(Table.getRecordLength());
        Table.blankRecord(record.data());
        std::memcpy(record.data() + f.Offset, c.Bytes.data(), f.Length);
        // V and Q: the last byte holds the length.
        if (f.VarLengthBit >= 0)
            record[nullFlags.Offset + U32(f.VarLengthBit) / 8] |= U8(1U << (f.VarLengthBit % 8));
        FlatDataValue value;
        ASSERT_EQ(Codec.decode(f, record.data(), &value), UTSUCCESS);
        // V decodes as text; changing only the format tag makes valueText print hex, which shows
        // the exact bytes and length. Q needs no such step.
        if (f.Type == 'V' && !value.isValueNull())
            value.setFormat(INTERNAL_TYPE_RAW);
        EXPECT_EQ(valueText(value), c.Read);
    }
}

}  // namespace
