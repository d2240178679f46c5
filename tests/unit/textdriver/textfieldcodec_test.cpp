// TextFieldCodec: fields as values of their column's type, and back.
#include "textfieldcodec.h"

#include "uterror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds a column from just the parts a test cares about. Zero width and decimals are the
// defaults, and is32Bit narrows an Integer column to 32 bits.
TextColumn column(TextType type, U32 width = 0, U32 decimals = 0, bool is32Bit = false) {
    return TextColumn{TextColumnType{type, width, decimals}, is32Bit};
}

// A value cell that holds text.
struct TextValue : FlatDataValue {
    // The cast is there because the setter takes a pointer to non-const. A string literal must
    // never be written through it. The length leaves out the closing NUL.
    explicit TextValue(const char* text) {
        setValueBuffer(const_cast<char*>(text), false);
        setValueLength(U32(std::strlen(text)));
        setFormat(INTERNAL_TYPE_STRING);
    }
};

// A value cell that holds a double.
struct NumberValue : FlatDataValue {
    explicit NumberValue(F64* number) {
        setValueBuffer(number, false);
        setValueLength(sizeof *number);
        setFormat(INTERNAL_TYPE_F64);
    }
};

class TextFieldCodecTest : public ::testing::Test {
protected:
    // Refused values leave diagnostics behind. Clearing them here also works when a failed ASSERT
    // ends a test early, so the next test starts with none.
    void TearDown() override { UtErrorKeeper::clearAll(); }
    // Uses the decimal point; the tests that need a decimal comma make a codec of their own with
    // true.
    TextFieldCodec Codec{false};
};

}  // namespace

// Empty is NULL, except a quoted empty field of a String column; a field
// that is no value of its type is reported, not read as NULL.
TEST_F(TextFieldCodecTest, FieldsReadAsTheirColumnsValues) {
    FlatDataValue value;
    EXPECT_TRUE(Codec.read(column(TextType::String), "", true, &value));
    EXPECT_FALSE(value.isValueNull());
    EXPECT_EQ(value.getValueLength(), 0u);
    EXPECT_TRUE(Codec.read(column(TextType::String), "", false, &value));
    EXPECT_TRUE(value.isValueNull());
    // The quotes matter only for String: a quoted empty field in an Integer column is still NULL.
    EXPECT_TRUE(Codec.read(column(TextType::Integer), "", true, &value));
    EXPECT_TRUE(value.isValueNull());

    ASSERT_TRUE(Codec.read(column(TextType::Integer), "-42", false, &value));
    EXPECT_EQ(value.getFormat(), INTERNAL_TYPE_S64);
    EXPECT_EQ(*static_cast<S64*>(value.getValueBuffer()), -42);
    // The largest 32-bit value still fits and comes back in the narrower format. One more,
    // 2147483648, must fail.
    ASSERT_TRUE(Codec.read(column(TextType::Integer, 0, 0, true), "2147483647", false, &value));
    EXPECT_EQ(value.getFormat(), INTERNAL_TYPE_S32);
    EXPECT_FALSE(Codec.read(column(TextType::Integer, 0, 0, true), "2147483648", false, &value));
    // The value held 2147483647 from the read before, so this shows that a failed read does not
    // leave the old number in place.
    EXPECT_TRUE(value.isValueNull());
    EXPECT_FALSE(Codec.read(column(TextType::Integer), "4x", false, &value));
    ASSERT_TRUE(Codec.read(column(TextType::Date), "2024-02-29", false, &value));
    EXPECT_EQ(static_cast<SQL_DATE_STRUCT*>(value.getValueBuffer())->day, 29);
    EXPECT_FALSE(Codec.read(column(TextType::Date), "2023-02-29", false, &value));
    ASSERT_TRUE(Codec.read(column(TextType::Boolean), "FALSE", false, &value));
    EXPECT_EQ(*static_cast<U8*>(value.getValueBuffer()), 0);
    TextFieldCodec comma(true);
    ASSERT_TRUE(comma.read(column(TextType::Real), "2,5", false, &value));
    EXPECT_EQ(*static_cast<F64*>(value.getValueBuffer()), 2.5);
}

TEST_F(TextFieldCodecTest, ValuesWriteAsFieldsThatReadBackTheSame) {
    // Both outputs are reused by each write below, so every call has to replace what the last one
    // left.
    std::string text;
    bool quoted = false;
    FlatDataValue null;
    ASSERT_EQ(Codec.write(column(TextType::String), &null, &text, &quoted, nullptr), UTSUCCESS);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(quoted);
    TextValue empty("");
    ASSERT_EQ(Codec.write(column(TextType::String), &empty, &text, &quoted, nullptr), UTSUCCESS);
    EXPECT_EQ(text, "");
    // NULL and the empty string both give an empty text, and only this flag keeps them apart. It
    // matches the quoted argument that read takes.
    EXPECT_TRUE(quoted);

    F64 number = 3.14159;
    NumberValue real(&number);
    // The column's two decimals limit the text, so 3.14159 is written as "3.14".
    ASSERT_EQ(Codec.write(column(TextType::Real, 8, 2), &real, &text, &quoted, nullptr), UTSUCCESS);
    EXPECT_EQ(text, "3.14");
    TextFieldCodec comma(true);
    ASSERT_EQ(comma.write(column(TextType::Real, 8, 2), &real, &text, &quoted, nullptr), UTSUCCESS);
    EXPECT_EQ(text, "3,14");
    // The same double loses its fraction in an Integer column and is not refused for having one.
    ASSERT_EQ(Codec.write(column(TextType::Integer), &real, &text, &quoted, nullptr), UTSUCCESS);
    EXPECT_EQ(text, "3");
    // Surrounding spaces and letter case are ignored on the way in, and the field gets the plain
    // lower-case word.
    TextValue word(" True ");
    ASSERT_EQ(Codec.write(column(TextType::Boolean), &word, &text, &quoted, nullptr), UTSUCCESS);
    EXPECT_EQ(text, "true");
    TextValue day("2024-03-01");
    ASSERT_EQ(Codec.write(column(TextType::Date), &day, &text, &quoted, nullptr), UTSUCCESS);
    EXPECT_EQ(text, "2024-03-01");
}

// A failed write leaves the field as it was.
TEST_F(TextFieldCodecTest, AValueTheColumnCannotHoldIsRefused) {
    std::string text = "kept";
    bool quoted = true;
    TextValue longText("abcdef");
    // Six characters do not fit a width of 5, and the text is refused, not cut.
    EXPECT_EQ(Codec.write(column(TextType::String, 5), &longText, &text, &quoted, reinterpret_cast<const U8*>("B")),
              UTFAILURE);
    EXPECT_EQ(text, "kept");
    UtErrorKeeper::clearAll();
    TextValue word("maybe");
    EXPECT_EQ(Codec.write(column(TextType::Integer), &word, &text, &quoted, nullptr), UTFAILURE);
    UtErrorKeeper::clearAll();
    F64 big = 1e12;
    NumberValue number(&big);
    // 1e12 is far above 2147483647, the limit of a 32-bit column, so the number is refused and not
    // wrapped.
    EXPECT_EQ(Codec.write(column(TextType::Integer, 0, 0, true), &number, &text, &quoted, nullptr), UTFAILURE);
    // Checked once more after two further failures of other kinds, a word and a number out of
    // range.
    EXPECT_EQ(text, "kept");
}
