/*
 * Checks the decimal record by bringing values in from text, integers, doubles, packed decimal and
 * SQL_NUMERIC_STRUCT and taking them out again. Many cases pass through the text reader and writer
 * by way of two small helpers, so a fault in those two shows up in many tests at once. A value
 * that does not fit fails with 22003 and input that is no number with 22018. Digits lost after the
 * last kept place are no failure but set a truncation flag. Long numbers of 38 and 80 digits run
 * through the exact forms to show that nothing is rounded.
 */
#include "basedecimal.h"

#include "basediag.h"
#include "takestate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Writes the record and also checks the writer's promise: the returned length matches the
// terminated text, and the terminator fits within BASE_DECIMAL_TEXT_MAX.
std::string textOf(const InternalDecimal& value) {
    char text[BASE_DECIMAL_TEXT_MAX];
    size_t length = baseDecimalToText(value, text);
    EXPECT_EQ(length, std::strlen(text));
    EXPECT_LT(length, BASE_DECIMAL_TEXT_MAX);
    return std::string(text, length);
}

// For text that must be accepted: a failure, or a diagnostic left in spite of success, fails the
// calling test and prints the text.
InternalDecimal parse(const std::string& text) {
    InternalDecimal value;
    EXPECT_EQ(baseDecimalFromText(text.data(), text.size(), &value), UTSUCCESS) << text;
    EXPECT_EQ(takeState(), "") << text;
    return value;
}

// 38 digits is the most the numeric structure takes in the tests below.
const std::string DIGITS_38 = "12345678901234567890123456789012345678";
// 38 + 38 + 4 = 80 significant digits, the most the record holds; one more nonzero digit is
// refused. It is built from DIGITS_38, which must stay defined before it.
const std::string DIGITS_80 = DIGITS_38 + DIGITS_38 + "9876";

// The record keeps the scale it was given: 12.50 and 0.00 keep their trailing zeros. Leading
// zeros, a plus sign and outer spaces vanish, an exponent is worked into the digits, and -0 loses
// its sign.
TEST(BaseDecimal, TextReadAndWrittenBack) {
    const struct {
        const char* Text;
        const char* Written;
    } cases[] = {
        {"0", "0"},
        {"-0", "0"},
        {"  +12.50  ", "12.50"},
        {"-123.45", "-123.45"},
        {"0.001", "0.001"},
        {".5", "0.5"},
        {"5.", "5"},
        {"000123", "123"},
        {"1e3", "1000"},
        {"1.5E-3", "0.0015"},
        {"-2.5e+2", "-250"},
        {"0.00", "0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(parse(c.Text)), c.Written) << c.Text;
}

// Spaces are allowed around a number but not within it, and an exponent needs digits. Well-formed
// numbers that are too long or too large give 22003, so a caller can tell them from bad text.
TEST(BaseDecimal, TextThatIsNoNumberOrDoesNotFit) {
    const struct {
        std::string Text;
        const char* State;
    } cases[] = {
        {"", "22018"},       {"  ", "22018"},   {"12a", "22018"}, {"1.2.3", "22018"},
        {"-", "22018"},      {".", "22018"},    {"1e", "22018"},  {"1e+", "22018"},
        {"1 2", "22018"},    {"inf", "22018"},  {"0x10", "22018"},
        {DIGITS_80 + "1", "22003"},  // 81 significant digits
        {"1e99999", "22003"},
    };
    for (const auto& c : cases) {
        InternalDecimal value;
        EXPECT_EQ(baseDecimalFromText(c.Text.data(), c.Text.size(), &value), UTFAILURE) << c.Text;
        EXPECT_EQ(takeState(), c.State) << c.Text;
    }
    // Zeros past the record's room do not change the value.
    EXPECT_EQ(textOf(parse(DIGITS_80 + "00")), DIGITS_80 + "00");
    // Behind the point the extra zeros are dropped and not written back, while zeros of the whole
    // part above are kept, since without them the number would be smaller.
    EXPECT_EQ(textOf(parse("0." + DIGITS_80 + "000")), "0." + DIGITS_80);
}

// Whole numbers, a fraction and a number split 20 to 18 around its point, so the point falls in
// different places within the digits.
TEST(BaseDecimal, LongValuesKeepEveryDigit) {
    for (const std::string& text : {DIGITS_38, "-" + DIGITS_80, "0." + DIGITS_80,
                                    DIGITS_38.substr(0, 20) + "." + DIGITS_38.substr(20)})
        EXPECT_EQ(textOf(parse(text)), text);
}

TEST(BaseDecimal, ExponentNotationWhenAskedOrTooLongForPlainText) {
    InternalDecimal value = parse("-123.45");
    // The wish for exponent notation travels in the record itself and changes the text, not the
    // value: -123.45 becomes -1.2345E+02.
    value.UseENotation = 1;
    EXPECT_EQ(textOf(value), "-1.2345E+02");
    EXPECT_EQ(textOf(parse("1e300")), "1E+300");
    EXPECT_EQ(textOf(parse("-1.5e-200")), "-1.5E-200");
    // A sign, all 80 digits and a five-digit exponent make a very long text. textOf checks that it
    // fits the buffer, and the comparison checks that reading it back gives the same Exponent.
    std::string longest = "-" + DIGITS_80 + "e-30000";
    EXPECT_EQ(parse(textOf(parse(longest))).Exponent, parse(longest).Exponent);
}

TEST(BaseDecimal, IntegersBothWaysExactly) {
    // The smallest S64 has a magnitude one above the largest, so it cannot simply be negated in
    // S64 on the way in or out.
    const S64 signedValues[] = {0, 1, -1, 127, -128, std::numeric_limits<S64>::max(),
                                std::numeric_limits<S64>::min()};
    for (S64 v : signedValues) {
        InternalDecimal d;
        baseDecimalFromSigned(v, &d);
        EXPECT_EQ(textOf(d), std::to_string(v));
        S64 back = 0;
        // Starts as true, so the call has to clear it for an exact value.
        bool truncated = true;
        EXPECT_EQ(baseDecimalToSigned(d, &back, &truncated), UTSUCCESS);
        EXPECT_EQ(back, v);
        EXPECT_FALSE(truncated);
    }
    InternalDecimal d;
    baseDecimalFromUnsigned(std::numeric_limits<U64>::max(), &d);
    EXPECT_EQ(textOf(d), "18446744073709551615");
    U64 back = 0;
    // The truncation pointer may be null when the caller does not care.
    EXPECT_EQ(baseDecimalToUnsigned(d, &back, nullptr), UTSUCCESS);
    EXPECT_EQ(back, std::numeric_limits<U64>::max());
}

TEST(BaseDecimal, IntegerLimitsFractionsAndSigns) {
    const struct {
        const char* Text;
        bool Unsigned;
        UtStatus Status;
        const char* Value;  // as text, when it converts
        bool Truncated;
        const char* State;
    } cases[] = {
        {"9223372036854775807", false, UTSUCCESS, "9223372036854775807", false, ""},
        {"9223372036854775808", false, UTFAILURE, "", false, "22003"},
        {"-9223372036854775808.9", false, UTSUCCESS, "-9223372036854775808", true, ""},
        {"-9223372036854775809", false, UTFAILURE, "", false, "22003"},
        {"18446744073709551616", true, UTFAILURE, "", false, "22003"},
        {"1e19", true, UTSUCCESS, "10000000000000000000", false, ""},
        {"1e20", true, UTFAILURE, "", false, "22003"},
        {"12.99", false, UTSUCCESS, "12", true, ""},
        {"12.00", false, UTSUCCESS, "12", false, ""},
        {"-12.5", false, UTSUCCESS, "-12", true, ""},
        // The whole part must fit: -0.5 truncates to 0, -1 does not fit.
        {"-0.5", true, UTSUCCESS, "0", true, ""},
        {"-1", true, UTFAILURE, "", false, "22003"},
    };
    for (const auto& c : cases) {
        InternalDecimal d = parse(c.Text);
        bool truncated = false;
        std::string value;
        UtStatus status;
        if (c.Unsigned) {
            U64 out = 0;
            status = baseDecimalToUnsigned(d, &out, &truncated);
            // Kept as text so that signed and unsigned results share one expected column.
            value = std::to_string(out);
        } else {
            S64 out = 0;
            status = baseDecimalToSigned(d, &out, &truncated);
            value = std::to_string(out);
        }
        EXPECT_EQ(status, c.Status) << c.Text;
        EXPECT_EQ(takeState(), c.State) << c.Text;
        if (status == UTSUCCESS) {
            EXPECT_EQ(value, c.Value) << c.Text;
            EXPECT_EQ(truncated, c.Truncated) << c.Text;
        }
    }
}

TEST(BaseDecimal, DoublesAreTheNearestAndShortest) {
    // The nearest double of a long decimal, not one accumulated digit by digit.
    EXPECT_EQ(baseDecimalToDouble(parse("0.1")), 0.1);
    EXPECT_EQ(baseDecimalToDouble(parse("-" + DIGITS_80 + "e-60")), -std::stod(DIGITS_80 + "e-60"));
    // Lies just below the smallest normal double, where fewer mantissa bits are left and rounding
    // easily goes wrong.
    EXPECT_EQ(baseDecimalToDouble(parse("2.2250738585072011e-308")), 2.2250738585072011e-308);
    // Too large a value comes back as infinity and not as a failure, so a caller that wants an
    // error has to test for it.
    EXPECT_EQ(baseDecimalToDouble(parse("1e400")), std::numeric_limits<F64>::infinity());
    EXPECT_EQ(baseDecimalToDouble(parse("-1e-400")), 0.0);
    EXPECT_EQ(baseDecimalToDouble(parse("0")), 0.0);

    InternalDecimal d;
    // A double is taken as the shortest decimal that leads back to it, so 0.1 stays 0.1 and does
    // not bring in the long tail of its binary value.
    ASSERT_EQ(baseDecimalFromDouble(0.1, &d), UTSUCCESS);
    EXPECT_EQ(textOf(d), "0.1");
    ASSERT_EQ(baseDecimalFromDouble(-1.5e300, &d), UTSUCCESS);
    EXPECT_EQ(textOf(d), "-1.5E+300");
    EXPECT_EQ(baseDecimalFromDouble(std::nan(""), &d), UTFAILURE);
    EXPECT_EQ(takeState(), "22003");
    EXPECT_EQ(baseDecimalFromDouble(-std::numeric_limits<F64>::infinity(), &d), UTFAILURE);
    EXPECT_EQ(takeState(), "22003");

    // The fixed seed repeats the same values in each run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        // Random bits taken as a double spread over the whole range of exponents, tiny and huge
        // values alike. NaN and infinity also turn up and are skipped, as a decimal cannot hold
        // them.
        U64 bits = random();
        F64 value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            continue;
        ASSERT_EQ(baseDecimalFromDouble(value, &d), UTSUCCESS);
        ASSERT_EQ(baseDecimalToDouble(d), value) << textOf(d);
    }
}

// Short decimals, the numbers table fields hold, are scaled arithmetically
// rather than parsed: the result must still be the nearest double, at the
// edges of the mantissa and of the exact powers of ten too.
TEST(BaseDecimal, ShortDecimalsGiveTheNearestDouble) {
    std::mt19937_64 random(11);
    // 2^53 + 1 is the first whole number a double cannot hold, so these values sit on both sides
    // of the exact mantissas.
    const U64 edges[] = {1, 9, (U64(1) << 53) - 1, U64(1) << 53, (U64(1) << 53) + 1, 9999999999999999999ULL};
    for (int i = 0; i < 20000; ++i) {
        // The first 6 x 51 = 306 rounds pair each edge with each exponent from -25 to 25: round 20
        // takes edges[2] and 20 / 6 - 25 = -22. Later rounds shift a random number by 0 to 63 bits
        // to get mantissas of different lengths. Powers of ten are exact in a double up to 10^22,
        // so the exponents reach past that on both sides.
        const U64 mantissa = i < 6 * 51 ? edges[i % 6] : random() >> (random() % 64);
        const int exponent = i < 6 * 51 ? i / 6 - 25 : int(random() % 51) - 25;
        const std::string text = std::to_string(mantissa) + "e" + std::to_string(exponent);
        const F64 parsed = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(baseDecimalToDouble(parse(text)), parsed) << text;
        ASSERT_EQ(baseDecimalToDouble(parse("-" + text)), -parsed) << text;
    }
}

TEST(BaseDecimal, TruncateToScale) {
    const struct {
        const char* Text;
        S16 Scale;
        const char* Written;
        bool Truncated;
    } cases[] = {
        {"123.456", 2, "123.45", true}, {"123.450", 2, "123.45", false},
        {"123.4", 2, "123.4", false},   {"-0.004", 2, "0.00", true},
        {"1234", -2, "1200", true},     {"1200", -2, "1200", false},
        {"0.9", 0, "0", true},
    };
    for (const auto& c : cases) {
        InternalDecimal d = parse(c.Text);
        // Set to the opposite of what is expected, so the call must write the flag in both cases.
        bool truncated = !c.Truncated;
        baseDecimalTruncate(&d, c.Scale, &truncated);
        EXPECT_EQ(textOf(d), c.Written) << c.Text;
        EXPECT_EQ(truncated, c.Truncated) << c.Text;
    }
}

// Writes the high half of each byte first, so packed digits read from left to right with the sign
// at the end.
std::string hex(const U8* bytes, size_t length) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

// Each digit takes half a byte and the sign the last half: 5 digits and a sign fill 3 bytes, while
// 6 need 4 and leave an unused zero in front. The scale sets what is stored: 1.5 at scale 2
// becomes 150, and 1234 at scale -1 becomes 123 and reads back as 1230. 99.999 is cut to 99.99,
// not rounded up.
TEST(BaseDecimal, PackedDecimalBytes) {
    EXPECT_EQ(baseBcdLength(5), 3u);
    EXPECT_EQ(baseBcdLength(6), 4u);
    EXPECT_EQ(baseBcdLength(38), 20u);
    const struct {
        const char* Text;
        S16 Precision;
        S16 Scale;
        const char* Bytes;
        bool Truncated;
        const char* Back;
    } cases[] = {
        {"123.45", 5, 2, "12345C", false, "123.45"},
        {"-123.45", 6, 2, "0012345D", false, "-123.45"},
        {"1.5", 5, 2, "00150C", false, "1.50"},
        {"-0.001", 5, 2, "00000C", true, "0.00"},
        {"99.999", 4, 2, "09999C", true, "99.99"},
        {"1234", 4, -1, "00123C", true, "1230"},
        // A zero with a negative scale is 0, not a row of zeros.
        {"0", 4, -2, "00000C", false, "0"},
        {"12", 4, -2, "00000C", true, "0"},
    };
    for (const auto& c : cases) {
        U8 bytes[64];
        U32 length = baseBcdLength(c.Precision);
        bool truncated = !c.Truncated;
        ASSERT_EQ(baseDecimalToBcd(parse(c.Text), c.Precision, c.Scale, bytes, length, &truncated),
                  UTSUCCESS)
            << c.Text;
        EXPECT_EQ(hex(bytes, length), c.Bytes) << c.Text;
        EXPECT_EQ(truncated, c.Truncated) << c.Text;
        InternalDecimal back;
        // The scale has to be given again, since the bytes hold only digits and a sign.
        ASSERT_EQ(baseDecimalFromBcd(bytes, length, c.Scale, &back), UTSUCCESS);
        EXPECT_EQ(textOf(back), c.Back) << c.Text;
    }
    U8 bytes[64];
    // At scale 2 the value needs six digits, 100000, one more than the precision allows. A lost
    // whole digit is a failure, not a truncation.
    EXPECT_EQ(baseDecimalToBcd(parse("1000.00"), 5, 2, bytes, baseBcdLength(5), nullptr), UTFAILURE);
    EXPECT_EQ(takeState(), "22003");
    // The second half-byte is A, which is no decimal digit, so the reader must refuse it.
    const U8 badDigit[] = {0x1A, 0x0C};
    InternalDecimal d;
    EXPECT_EQ(baseDecimalFromBcd(badDigit, 2, 0, &d), UTFAILURE);
    EXPECT_EQ(takeState(), "22018");
}

TEST(BaseDecimal, EightyDigitsThroughPackedDecimal) {
    for (const std::string& text : {DIGITS_80, "-0." + DIGITS_80.substr(1)}) {
        InternalDecimal d = parse(text);
        // The negative text has 79 digits behind its point, so scale 79 leaves one whole digit,
        // the 0.
        S16 scale = text[0] == '-' ? 79 : 0;
        U8 bytes[64];
        U32 length = baseBcdLength(80);
        ASSERT_EQ(baseDecimalToBcd(d, 80, scale, bytes, length, nullptr), UTSUCCESS);
        InternalDecimal back;
        ASSERT_EQ(baseDecimalFromBcd(bytes, length, scale, &back), UTSUCCESS);
        EXPECT_EQ(textOf(back), text);
    }
}

// The structure holds the value as a whole number scaled by a power of ten, in 16 bytes, with sign
// 1 for positive and 0 for negative. Digits beyond the scale are cut and flagged, as in packed
// decimal. A negative scale works too: 12300 at -2 is stored as 123.
TEST(BaseDecimal, NumericStructBothWays) {
    const struct {
        std::string Text;
        SQLCHAR Precision;
        SQLSCHAR Scale;
        // Null means the text must come back unchanged.
        const char* Back;
        bool Truncated;
    } cases[] = {
        {"123.45", 10, 2, "123.45", false},
        {"-123.456", 10, 2, "-123.45", true},
        {"0", 10, 0, "0", false},
        {DIGITS_38, 38, 0, DIGITS_38.c_str(), false},
        {"-" + DIGITS_38.substr(0, 8) + "." + DIGITS_38.substr(8, 22), 30, 22, nullptr, false},
        {"12300", 5, -2, "12300", false},
    };
    for (const auto& c : cases) {
        SQL_NUMERIC_STRUCT numeric;
        // Filled with a nonzero byte, so any byte of the value the call leaves unwritten would
        // spoil the number read back.
        std::memset(&numeric, 0xAB, sizeof numeric);
        bool truncated = !c.Truncated;
        ASSERT_EQ(baseDecimalToNumeric(parse(c.Text), c.Precision, c.Scale, &numeric, &truncated),
                  UTSUCCESS)
            << c.Text;
        EXPECT_EQ(truncated, c.Truncated) << c.Text;
        EXPECT_EQ(numeric.precision, c.Precision);
        EXPECT_EQ(numeric.scale, c.Scale);
        InternalDecimal back;
        ASSERT_EQ(baseDecimalFromNumeric(numeric, &back), UTSUCCESS);
        EXPECT_EQ(textOf(back), c.Back ? c.Back : c.Text) << c.Text;
    }
    // 123.45 is 12345 = 0x3039, little-endian, sign 1.
    SQL_NUMERIC_STRUCT numeric{};
    ASSERT_EQ(baseDecimalToNumeric(parse("123.45"), 5, 2, &numeric, nullptr), UTSUCCESS);
    EXPECT_EQ(numeric.val[0], 0x39);
    EXPECT_EQ(numeric.val[1], 0x30);
    EXPECT_EQ(numeric.val[2], 0);
    EXPECT_EQ(numeric.sign, 1);

    // More digits than precision, or than 38.
    EXPECT_EQ(baseDecimalToNumeric(parse("123456"), 5, 0, &numeric, nullptr), UTFAILURE);
    EXPECT_EQ(takeState(), "22003");
    // Precision 39 is asked for here, so it is the 38-digit limit that refuses the number and not
    // the precision given.
    EXPECT_EQ(baseDecimalToNumeric(parse(DIGITS_38 + "1"), 39, 0, &numeric, nullptr), UTFAILURE);
    EXPECT_EQ(takeState(), "22003");

    // A zero the engine computed with its sign set is positive in both
    // exchange forms.
    InternalDecimal negativeZero{};
    negativeZero.Negative = 1;
    // The digits themselves stay zero, so this is a zero of two digits with its sign set, which
    // reading "-0" would not produce.
    negativeZero.NumDigits = 2;
    ASSERT_EQ(baseDecimalToNumeric(negativeZero, 5, 2, &numeric, nullptr), UTSUCCESS);
    EXPECT_EQ(numeric.sign, 1);
    U8 packed[2];
    ASSERT_EQ(baseDecimalToBcd(negativeZero, 3, 0, packed, sizeof packed, nullptr), UTSUCCESS);
    // C is the positive sign; the upper half is the last of the three digits.
    EXPECT_EQ(packed[1], 0x0C);

    // The largest 128-bit value has 39 digits and still reads exactly.
    std::memset(numeric.val, 0xFF, sizeof numeric.val);
    numeric.sign = 0;
    numeric.scale = 0;
    InternalDecimal max;
    // The precision field still holds 5 from the conversion above, yet all 39 digits are read, so
    // reading goes by the value bytes and not by the stated precision.
    ASSERT_EQ(baseDecimalFromNumeric(numeric, &max), UTSUCCESS);
    EXPECT_EQ(textOf(max), "-340282366920938463463374607431768211455");
}

}  // namespace
