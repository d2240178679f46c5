/*
 * Checks how text fields become typed values and go back to text: which type is inferred for a
 * column, what the parsers accept, what the formatters write, and how column types are kept in a
 * type file beside the data. Inference is strict and the parsers are lenient, so "007" makes a
 * column String but still parses as 7. The round-trip test ties the halves together by feeding
 * formatted numbers to both the parser and the inference. The type file test writes its files to a
 * test directory and reads a failure's text through takeDiagnostic.
 */
#include "texttypes.h"

#include "takediagnostic.h"
#include "textfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Runs a one-column inference over all the values, so the answer is the one type that fits them
// together, not the type of the last one.
TextType inferOne(std::vector<const char*> values, bool decimalComma = false) {
    TextTypeInference inference(1, decimalComma);
    for (const char* value : values)
        inference.addValue(0, value);
    return inference.result()[0].Type;
}

TEST(TextTypeInference, FollowsThePublishedRules) {
    struct Case {
        std::vector<const char*> Values;
        TextType Expected;
        bool DecimalComma = false;
    };
    using T = TextType;
    // Values of one column combine: integers with reals give Real, dates with timestamps give
    // Timestamp, and other mixes fall back to String. Empty values have no say, so the first row
    // stays Integer despite its "". An integer too long for 64 bits is not taken as a real either,
    // which is why "12345678901234567890" turns the column of "1.5" into String.
    const Case cases[] = {
        {{"1", "-12", "0", "", "9223372036854775807"}, T::Integer},
        {{"007"}, T::String},                       // leading zero keeps text
        {{"1", "007"}, T::String},
        {{"1,234"}, T::String},                     // thousands separator
        {{"+5"}, T::String},
        {{"9223372036854775808"}, T::String},       // past 64 bits, not a real either
        {{"1.5", "12345678901234567890"}, T::String},
        {{"-9223372036854775808"}, T::Integer},
        {{"1.5e3", "2", "-0.25", "1E-7"}, T::Real},
        {{"1.", ".5"}, T::String},
        {{"1e999"}, T::String},
        {{"inf"}, T::String},
        {{"1,5", "2"}, T::Real, true},              // decimal comma
        {{"1.5"}, T::String, true},
        {{"2024-02-29", "1999-12-31"}, T::Date},
        {{"2023-02-29"}, T::String},                // not a leap year
        {{"2024-02-30"}, T::String},
        {{"2024-1-05"}, T::String},
        {{"2024-01-05 10:20:30", "2024-01-05 10:20:30.125"}, T::Timestamp},
        {{"2024-01-05", "2024-01-05 23:59:59"}, T::Timestamp},
        {{"2024-01-05 24:00:00"}, T::String},
        {{"2024-01-05T10:20:30"}, T::String},
        {{"true", "FALSE", "True"}, T::Boolean},
        {{"true", "1"}, T::String},
        {{"1", "2024-01-05"}, T::String},           // mixed
        {{"", ""}, T::String},                      // nothing decides
        {{" 5"}, T::String},
    };
    for (const Case& c : cases) {
        // The label shows the whole row, such as "[1][007]", because a failure belongs to the
        // combination and not to a single value.
        std::string shown;
        for (const char* v : c.Values)
            shown += std::string("[") + v + "]";
        EXPECT_EQ(inferOne(c.Values, c.DecimalComma), c.Expected) << shown;
    }
}

TEST(TextTypeInference, KeepsColumnsApartAndMeasuresText) {
    TextTypeInference inference(3, false);
    inference.addValue(0, "1");
    inference.addValue(1, "abc");
    inference.addValue(1, "abcdef");
    inference.addValue(2, "1.5");
    // Only columns 0 to 2 exist. A value for column 7, as from a record with too many fields, must
    // neither fail nor add a column.
    inference.addValue(7, "ignored");
    std::vector<TextColumnType> types = inference.result();
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].Type, TextType::Integer);
    EXPECT_EQ(types[1].Type, TextType::String);
    // Lengths 3 and 6 give a width of 6, the larger and not the sum.
    EXPECT_EQ(types[1].Width, 6u);
    EXPECT_EQ(types[2].Type, TextType::Real);
}

TEST(TextValueParsers, ReadDeclaredColumnsLeniently) {
    S64 integer = 0;
    // Surrounding spaces, leading zeros and a plus sign are accepted here, although inference
    // would keep each such text as String.
    EXPECT_TRUE(parseTextInteger(" 007 ", integer));
    EXPECT_EQ(integer, 7);
    EXPECT_TRUE(parseTextInteger("+5", integer));
    EXPECT_EQ(integer, 5);
    EXPECT_TRUE(parseTextInteger("-9223372036854775808", integer));
    // The smallest value has a magnitude one greater than INT64_MAX, so it cannot be parsed as a
    // positive number and then negated.
    EXPECT_EQ(integer, INT64_MIN);
    for (const char* bad : {"", "-", "1.5", "9223372036854775808", "12a", "1 2"})
        EXPECT_FALSE(parseTextInteger(bad, integer)) << bad;

    F64 real = 0;
    EXPECT_TRUE(parseTextReal("1.5e3", false, real));
    EXPECT_EQ(real, 1500);
    EXPECT_TRUE(parseTextReal("-0,25", true, real));
    // -0.25, like 0.5 below, is exact in binary, so plain equality is enough.
    EXPECT_EQ(real, -0.25);
    EXPECT_TRUE(parseTextReal("+.5", false, real));
    EXPECT_EQ(real, 0.5);
    for (const char* bad : {"", "inf", "nan", "1e999", "1,5", "abc", "1.5x"})
        EXPECT_FALSE(parseTextReal(bad, false, real)) << bad;
    // With a decimal comma the point is not skipped as a thousands separator: the text is refused,
    // not read as 1234.5.
    EXPECT_FALSE(parseTextReal("1.234,5", true, real));

    TextDate date{};
    // 2000 is a leap year because 400 divides it. 1900, in the list below, is not, because only
    // 100 does.
    EXPECT_TRUE(parseTextDate("2000-02-29", date));
    EXPECT_EQ(date.Year, 2000);
    EXPECT_EQ(date.Month, 2);
    EXPECT_EQ(date.Day, 29);
    for (const char* bad : {"1900-02-29", "2024-13-01", "2024-00-10", "0000-01-01", "2024-01-01x"})
        EXPECT_FALSE(parseTextDate(bad, date)) << bad;

    TextTimestamp stamp{};
    EXPECT_TRUE(parseTextTimestamp("2024-01-05T10:20:30.5", stamp));
    EXPECT_EQ(stamp.Hour, 10);
    EXPECT_EQ(stamp.Second, 30);
    // The fraction counts billionths of a second, so ".5" becomes 500000000. Nine digits are
    // therefore the most it can hold, and the ten-digit text below is refused.
    EXPECT_EQ(stamp.Fraction, 500000000u);
    // The stamp still holds 10:20:30.5 from the parse above, so the zeros show that a date alone
    // resets the time.
    EXPECT_TRUE(parseTextTimestamp("2024-01-05", stamp));
    EXPECT_EQ(stamp.Hour, 0);
    EXPECT_EQ(stamp.Fraction, 0u);
    for (const char* bad : {"2024-01-05 10:20", "2024-01-05 10:60:00", "2024-01-05 10:20:30.",
                            "2024-01-05 10:20:30.1234567890"})
        EXPECT_FALSE(parseTextTimestamp(bad, stamp)) << bad;

    bool flag = false;
    EXPECT_TRUE(parseTextBoolean("TRUE", flag));
    EXPECT_TRUE(flag);
    // The parser takes "0" as false, while inference does not count digits as Boolean. The flag is
    // true beforehand, so the call must really set it.
    EXPECT_TRUE(parseTextBoolean("0", flag));
    EXPECT_FALSE(flag);
    EXPECT_FALSE(parseTextBoolean("yes", flag));
}

// Short decimals take a path of their own; whatever the path, the value is
// the correctly rounded one strtod gives.
TEST(TextValueParsers, RealsMatchStrtod) {
    // The fixed texts lie around 15 to 17 significant digits, where a double stops holding every
    // decimal integer exactly (2^53 is 9007199254740992, 16 digits). "5." and ".5" have no digit
    // on one side of the point.
    std::vector<std::string> texts = {"0.1", "-0.3", "1234.56", "999999999999999", "99999999999999.9",
                                      "1234567890123456", "0.000000000000001", "5.", ".5", "-.25",
                                      "123456789012345.6", "0.30000000000000004"};
    U64 state = 12345;
    for (int i = 0; i < 2000; ++i) {
        // The seed is fixed and unsigned arithmetic wraps, so every run tests the same 2000 texts.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        std::string digits = std::to_string(state >> 40);
        // The top 24 bits give at most 8 digits. The remainder is below the digit count, so the
        // point has at least one digit before it and may have none after: "1234567" with remainder
        // 3 becomes "1234.567", with remainder 0 "1234567.".
        size_t point = digits.size() - (state >> 8) % std::min<size_t>(digits.size(), 9);
        std::string text;
        text.append(digits, 0, point).append(".").append(digits, point);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        F64 value = 0;
        ASSERT_TRUE(parseTextReal(text, false, value)) << text;
        // The comparison is exact on purpose: a result off by the last bit must fail.
        EXPECT_EQ(value, std::strtod(text.c_str(), nullptr)) << text;
        std::string comma = text;
        std::replace(comma.begin(), comma.end(), '.', ',');
        ASSERT_TRUE(parseTextReal(comma, true, value)) << comma;
        // The expected value comes from the text with the point, since strtod in the C locale
        // would stop at the comma.
        EXPECT_EQ(value, std::strtod(text.c_str(), nullptr)) << comma;
    }
}

// What the formatters write, inference reads back as the same type and the
// parsers as the same value.
TEST(TextValueFormatters, RoundTrip) {
    for (S64 value : {S64(0), S64(-1), INT64_MIN, INT64_MAX}) {
        std::string text;
        formatTextInteger(value, text);
        S64 back = 0;
        EXPECT_TRUE(parseTextInteger(text, back));
        EXPECT_EQ(back, value);
        EXPECT_EQ(inferOne({text.c_str()}), TextType::Integer) << text;
    }
    for (bool decimalComma : {false, true})
        for (F64 value : {0.1, -2.5, 1e300, 123456.789, 5e-324}) {
            std::string text;
            formatTextReal(value, decimalComma, text);
            F64 back = 0;
            EXPECT_TRUE(parseTextReal(text, decimalComma, back)) << text;
            EXPECT_EQ(back, value);
            EXPECT_EQ(inferOne({text.c_str()}, decimalComma), TextType::Real) << text;
        }
    std::string text;
    // 120000000 billionths are written as ".12", without trailing zeros, while hour, minute and
    // second are padded to two digits.
    formatTextTimestamp({{2024, 3, 9}, 7, 5, 3, 120000000}, text);
    EXPECT_EQ(text, "2024-03-09 07:05:03.12");
    EXPECT_EQ(inferOne({text.c_str()}), TextType::Timestamp);
    text.clear();
    formatTextDate({987, 12, 1}, text);
    EXPECT_EQ(text, "0987-12-01");
    text.clear();
    formatTextBoolean(false, text);
    EXPECT_EQ(inferOne({text.c_str()}), TextType::Boolean);
}

TEST(TextTypeFile, ReadsWritesAndRejects) {
    TextTestDir dir;
    EXPECT_EQ(textTypeFilePath("/d/orders.csv"), "/d/orders.csvt");
    // The dot in the directory name is no extension, so the new one is added to the file name.
    EXPECT_EQ(textTypeFilePath("/d.x/orders"), "/d.x/orders.csvt");

    std::vector<TextColumnType> types;
    // Starts as true so that the check proves the call sets it. A missing type file is a success
    // with found false, not an error.
    bool found = true;
    ASSERT_EQ(readTextTypeFile(dir.file("none.csvt"), types, found), UTSUCCESS);
    EXPECT_FALSE(found);

    // Covers spaces around an entry, an entry without quotes, width with decimals, a subtype in
    // parentheses, lower case and an unknown-looking "WKT" that reads as String.
    dir.write("t.csvt", "\"Integer\",\"Real(10.2)\", String(20) ,\"Date\",\"DateTime\","
                        "\"Boolean\",\"Integer(Boolean)\",\"WKT\",\"integer64\"\r\n");
    ASSERT_EQ(readTextTypeFile(dir.file("t.csvt"), types, found), UTSUCCESS) << takeDiagnostic();
    EXPECT_TRUE(found);
    using T = TextType;
    std::vector<T> kinds;
    for (const TextColumnType& type : types)
        kinds.push_back(type.Type);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(kinds, (std::vector<T>{T::Integer, T::Real, T::String, T::Date, T::Timestamp,
                                     T::Boolean, T::Boolean, T::String, T::Integer}));
    EXPECT_EQ(types[1].Width, 10u);
    EXPECT_EQ(types[1].Decimals, 2u);
    EXPECT_EQ(types[2].Width, 20u);

    // Written and read back the same.
    ASSERT_EQ(writeTextTypeFile(dir.file("w.csvt"), types), UTSUCCESS);
    std::vector<TextColumnType> back;
    ASSERT_EQ(readTextTypeFile(dir.file("w.csvt"), back, found), UTSUCCESS);
    ASSERT_EQ(back.size(), types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(back[i].Type, types[i].Type);
        EXPECT_EQ(back[i].Width, types[i].Width);
    }

    // In order: a type name that is not known, a second line, an empty file, decimals that are no
    // number, and a parenthesis left open.
    for (const char* bad : {"\"Integer\",\"Polygon\"", "\"Integer\"\n\"Real\"", "",
                            "\"Real(10.x)\"", "\"String(20\""}) {
        dir.write("bad.csvt", bad);
        EXPECT_EQ(readTextTypeFile(dir.file("bad.csvt"), types, found), UTFAILURE) << bad;
        // rfind with position 0 can match only at the start, so this checks the message's
        // beginning and leaves its ending free.
        EXPECT_EQ(takeDiagnostic().rfind("Invalid column type file: " + dir.file("bad.csvt"), 0),
                  0u)
            << bad;
    }
}

}  // namespace
