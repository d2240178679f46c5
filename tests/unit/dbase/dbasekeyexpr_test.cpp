/*
 * Compiles index key expressions against one set of field descriptions, evaluates them on
 * hand-built records and compares the resulting bytes with the expected key. The record builders
 * lay out their bytes at exactly the offsets given in the field table, so a change to one needs
 * the same change in the other. A compiled expression says whether its key is numeric and how long
 * it is, and the evaluation helper sizes its buffer from that. Expressions that must fail are
 * checked through the shared error list, which has to be emptied after each one.
 */
#include "dbasekeyexpr.h"
#include "dbasemsg.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

DbaseField makeField(const char* name, char type, U32 offset, U16 length, U8 decimals = 0)
{
    // The braces zero the whole struct, and strncpy copies at most one byte less than Name holds,
    // so the name stays terminated however long it is.
    DbaseField field{};
    std::strncpy(field.Name, name, sizeof field.Name - 1);
    field.Type = type;
    field.Offset = offset;
    field.Length = length;
    field.Decimals = decimals;
    field.NullBit = -1;
    field.VarLengthBit = -1;
    return field;
}

std::string littleEndian(U64 bits, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; i++)
        text += char(bits >> (8 * i));
    return text;
}

std::string doubleBytes(double value)
{
    U64 bits;
    std::memcpy(&bits, &value, 8);
    return littleEndian(bits, 8);
}

// A double as a field that sorts bytewise holds it: big-endian, the sign bit
// set for positive values, all bits inverted for negative ones.
std::string sortableDouble(double value)
{
    U64 bits;
    std::memcpy(&bits, &value, 8);
    // For example -3.0 has the bits C008000000000000 and becomes 3FF7FFFFFFFFFFFF, while 0.0
    // becomes 8000000000000000, so the negative value sorts first.
    bits = (bits >> 63) ? ~bits : bits | U64(1) << 63;
    std::string text;
    for (int i = 7; i >= 0; i--)
        text += char(bits >> (8 * i));
    return text;
}

// NAME C10 @1, CITY C8 @11, BORN D @19, PRICE N8.2 @27, QTY I @35,
// AMOUNT Y @39, RATE B8 @47, SCORE O @55, NOTES M10 @63.
const std::vector<DbaseField> FIELDS = {
    makeField("NAME", 'C', 1, 10),  makeField("CITY", 'C', 11, 8),
    makeField("BORN", 'D', 19, 8),  makeField("PRICE", 'N', 27, 8, 2),
    makeField("QTY", 'I', 35, 4),   makeField("AMOUNT", 'Y', 39, 8),
    makeField("RATE", 'B', 47, 8),  makeField("SCORE", 'O', 55, 8),
    makeField("NOTES", 'M', 63, 10),
};

std::string fullRecord()
{
    // The first space is the deletion flag, which is why NAME starts at offset 1. AMOUNT is a
    // currency integer scaled by 10,000, so 123456 stands for 12.3456.
    return std::string(" caf\xe9 smithParis   19991231  -12.50") +
           littleEndian(U64(-7), 4) + littleEndian(123456, 8) + doubleBytes(2.5) +
           sortableDouble(-3.0) + "         1";
}

std::string blankRecord()
{
    // Text fields are blank and the binary ones zero bytes, except SCORE: in its sortable form
    // zero is 0x80 followed by seven zero bytes, and eight zero bytes would not decode to 0.
    return " " + std::string(10 + 8 + 8 + 8, ' ') + std::string(4 + 8 + 8, '\0') +
           sortableDouble(0) + std::string(10, ' ');
}

std::string evaluate(const DbaseKeyExpr& expr, const std::string& record)
{
    // A numeric key is an 8-byte double whatever the field's width. The question marks make a byte
    // that evaluate leaves unwritten show up in the comparison.
    std::string key(expr.isNumeric() ? 8 : expr.getLength(), '?');
    expr.evaluate(reinterpret_cast<const U8*>(record.data()), reinterpret_cast<U8*>(key.data()));
    return key;
}

TEST(DbaseKeyExprTest, CharacterKeys)
{
    struct Case {
        const char* Text;
        const char* Key;
        // Positions in FIELDS of the joined fields, in order and with repeats. The list is empty
        // as soon as a function is applied to any part.
        std::vector<U16> Plain;
    };
    // UPPER leaves the byte 0xE9 alone and changes ASCII letters only. STR defaults to width 10
    // without decimals, so -12.50 rounds to -13, and a number too wide for its field becomes
    // asterisks. SUBSTR counts from 1 and is cut at the end of its argument: CITY from 4 has 5
    // characters left even when 50 are asked for.
    const Case cases[] = {
        {"name", "caf\xe9 smith", {0}},
        {"UPPER(Name)", "CAF\xe9 SMITH", {}},
        {"name+city", "caf\xe9 smithParis   ", {0, 1}},
        {" ( NAME + city ) + name ", "caf\xe9 smithParis   caf\xe9 smith", {0, 1, 0}},
        {"upper(name)+city", "CAF\xe9 SMITHParis   ", {}},
        {"DTOS(born)", "19991231", {}},
        {"city+dtos(BORN)", "Paris   19991231", {}},
        {"STR(price)", "       -13", {}},
        {"STR(price, 8, 2)", "  -12.50", {}},
        {"STR(price,3)", "-13", {}},
        {"STR(price,2)", "**", {}},
        {"STR(qty,4)+STR(amount,8,1)", "  -7    12.3", {}},
        {"STR(rate,5,1)+STR(score,3)", "  2.5 -3", {}},
        {"SUBSTR(name, 6, 3)", "smi", {}},
        {"SUBSTR(city, 4)", "is   ", {}},
        {"SUBSTR(city, 4, 50)", "is   ", {}},
        {"SUBSTR(name+city, 9, 4)", "thPa", {}},
        {"LEFT(UPPER(name+city), 12)", "CAF\xe9 SMITHPA", {}},
        {"left(city,3)+str(qty,4)", "Par  -7", {}},
    };
    for (const Case& c : cases) {
        DbaseKeyExpr expr;
        ASSERT_EQ(expr.compile(c.Text, FIELDS, "t.ndx"), UTSUCCESS) << c.Text;
        EXPECT_FALSE(expr.isNumeric()) << c.Text;
        EXPECT_EQ(evaluate(expr, fullRecord()), c.Key) << c.Text;
        // No expected key contains a zero byte, so strlen gives its full length, trailing blanks
        // included.
        EXPECT_EQ(expr.getLength(), std::strlen(c.Key)) << c.Text;
        EXPECT_EQ(expr.getPlainFields(), c.Plain) << c.Text;
    }
    DbaseKeyExpr expr;
    ASSERT_EQ(expr.compile("DTOS(born)+STR(price,5,1)", FIELDS, "t.ndx"), UTSUCCESS);
    // A blank date gives eight spaces and a blank price counts as 0, which STR(price,5,1) pads to
    // two spaces and 0.0.
    EXPECT_EQ(evaluate(expr, blankRecord()), "          0.0");
}

TEST(DbaseKeyExprTest, ANumericOrDateFieldAloneIsANumericKey)
{
    struct Case {
        const char* Text;
        double Full;
        U16 Field;
    };
    // A date becomes its Julian day number: 1999-12-31 is 2451544, one less than 2000-01-01.
    const Case cases[] = {
        {"price", -12.5, 3}, {"BORN", 2451544, 2},  {"qty", -7, 4},
        {"amount", 12.3456, 5}, {"rate", 2.5, 6}, {"score", -3, 7},
    };
    for (const Case& c : cases) {
        DbaseKeyExpr expr;
        ASSERT_EQ(expr.compile(c.Text, FIELDS, "t.ndx"), UTSUCCESS) << c.Text;
        EXPECT_TRUE(expr.isNumeric()) << c.Text;
        // Comparing bytes instead of doubles is stricter, since 0.0 and -0.0 are equal as numbers
        // but differ in the sign bit.
        EXPECT_EQ(evaluate(expr, fullRecord()), doubleBytes(c.Full)) << c.Text;
        // Blank numbers and dates are 0, and never -0.
        EXPECT_EQ(evaluate(expr, blankRecord()), doubleBytes(0)) << c.Text;
        EXPECT_EQ(expr.getPlainFields(), std::vector<U16>{c.Field}) << c.Text;
    }
    // A smaller layout for values the shared record lacks: D takes bytes 1 to 8 and N bytes 9 to
    // 14.
    std::vector<DbaseField> dates = {makeField("D", 'D', 1, 8), makeField("N", 'N', 9, 6, 2)};
    DbaseKeyExpr expr;
    ASSERT_EQ(expr.compile("d", dates, "t.ndx"), UTSUCCESS);
    EXPECT_EQ(evaluate(expr, " 20000101  1.25"), doubleBytes(2451545));
    EXPECT_EQ(evaluate(expr, " 17520914  1.25"), doubleBytes(2361222));
    ASSERT_EQ(expr.compile("n", dates, "t.ndx"), UTSUCCESS);
    EXPECT_EQ(evaluate(expr, " 20000101 +1.25"), doubleBytes(1.25));
    EXPECT_EQ(evaluate(expr, " 20000101 -0.00"), doubleBytes(0));
}

TEST(DbaseKeyExprTest, UnsupportedExpressionsFailNamingTheIndex)
{
    // Several cases sit just past a limit: NAME has 10 characters, so SUBSTR from 11 starts behind
    // it, and STR with width 4 has no room for 4 decimals. The long sum repeats a form that
    // compiles when short, so its size is what fails.
    const char* cases[] = {
        "", "nosuch", "notes", "UPPER(price)", "name + price", "price + qty", "DTOS(name)",
        "STR(name)", "STR(born)", "STR(price, 300)", "STR(price, 4, 4)", "SUBSTR(name, 0)",
        "SUBSTR(name, 11)", "LEFT(name, 0)", "LEFT(name)", "name +", "name city", "TRIM(name)",
        "(name", "UPPER(name", "alias->name", "name+name+name+name+name+name+name+name+name+name+name",
        "((((((((((((((((((((((((((((((((((name))))))))))))))))))))))))))))))))))",
    };
    for (const char* text : cases) {
        DbaseKeyExpr expr;
        ASSERT_EQ(expr.compile(text, FIELDS, "/data/KEYS.NDX"), UTFAILURE) << text;
        UtErrorList* list = UtErrorKeeper::getErrorList();
        ASSERT_EQ(list->getCount(), 1u) << text;
        EXPECT_EQ(list->at(0)->getNumber(), DBASEMSG_BAD_KEY_EXPRESSION) << text;
        EXPECT_NE(std::string(list->at(0)->getText()).find("/data/KEYS.NDX"), std::string::npos)
            << list->at(0)->getText();
        // The list outlives the expression, and the count of 1 holds for the next case only if it
        // starts empty.
        UtErrorKeeper::clearAll();
    }
}

}  // namespace
