// The value codec's reading of text and numbers straight from record bytes:
// trailing blanks (spaces and NUL bytes) cut from text, and N fields read
// into the same decimal record as the engine's own text parser makes.
#include "dbasetypes.h"

#include "basedecimal.h"
#include "dbasecodepage.h"
#include "dbasefile.h"
#include "dbasetestfiles.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr U32 NAME_WIDTH = 20;
constexpr U32 AMOUNT_WIDTH = 12;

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
        ASSERT_EQ(Codec.prepare(Table, &Page), UTSUCCESS);
    }
    const U8* record(U32 recno) {
        const U8* bytes = nullptr;
        EXPECT_EQ(Table.scanRecord(recno, &bytes), UTSUCCESS);
        return bytes;
    }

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
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

}  // namespace
