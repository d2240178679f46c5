// The operator and function tables: the rows the compiler relies on by
// position and alias, and isOperator.
#include "flatptab.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const U8* word(const char* text) { return reinterpret_cast<const U8*>(text); }

// Finds a function row by its exact, case-sensitive name and returns a pointer into the table's
// own rows, or null if there is none.
const FnParseEntry* function(const FlatParseTable& table, const char* name) {
    for (U16 i = 0; i < table.getNumFunctions(); i++)
        if (std::strcmp(reinterpret_cast<const char*>(table.getFnEntry()[i].str), name) == 0)
            return &table.getFnEntry()[i];
    return nullptr;
}

TEST(FlatParseTableTest, AliasesShareOpcodeResultAndArguments) {
    FlatParseTable table;
    const char* aliases[][2] = {
        {"TRIM", "RTRIM"}, {"SPACES", "SPACE"}, {"DATEVAL", "CTOD"},
        {"VAL", "NUMVAL"}, {"TODAY", "DATE"},
    };
    for (const auto& pair : aliases) {
        SCOPED_TRACE(pair[0]);
        const FnParseEntry* alias = function(table, pair[0]);
        const FnParseEntry* original = function(table, pair[1]);
        // Stops the test before a missing name leads to a null dereference below.
        ASSERT_TRUE(alias && original);
        EXPECT_EQ(alias->op, original->op);
        EXPECT_EQ(alias->res_dtype, original->res_dtype);
        EXPECT_EQ(alias->num_args, original->num_args);
        // The argument text follows the name in the same buffer, after its terminating zero. For
        // TRIM it starts at offset 5, for RTRIM at offset 6.
        const char* aliasArgs = reinterpret_cast<const char*>(alias->str) + std::strlen(pair[0]) + 1;
        const char* originalArgs =
            reinterpret_cast<const char*>(original->str) + std::strlen(pair[1]) + 1;
        EXPECT_STREQ(aliasArgs, originalArgs);
    }
}

TEST(FlatParseTableTest, OperatorRowsKeepTheirOrderAndOpcodes) {
    FlatParseTable table;
    // The counts are asserted first because the rows are then read by index: 36, the highest used
    // below, is the last of 37.
    ASSERT_EQ(table.getNumOps(), 37);
    ASSERT_EQ(table.getNumPrefixOps(), 3);
    ASSERT_EQ(table.getNumFunctions(), 36);
    const OpParseEntry* rows = table.getOpEntry();
    // A word alone does not identify a row. "-" stands in row 1, among the three prefix operators,
    // as UMINUS and again in row 12 as MINUS, so position decides the meaning.
    const struct {
        U16 Row;
        const char* Word;
        FlatOp Op;
        U8 Prec;
    } cases[] = {
        {1, "-", FlatOp::UMINUS, 0x01},    {8, "+", FlatOp::PLUS, 0x03},
        {12, "-", FlatOp::MINUS, 0x03},    {17, "!<", FlatOp::GE, 0x54},
        {20, "!>", FlatOp::LE, 0x54},      {22, "#", FlatOp::NE, 0x54},
        {23, "<>", FlatOp::NE, 0x54},      {26, "=*", FlatOp::EQ, 0x34},
        {32, "IS", FlatOp::ISNULL, 0x94},  {36, "NOT", FlatOp::NE, 0xC4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        EXPECT_STREQ(reinterpret_cast<const char*>(rows[c.Row].str), c.Word);
        EXPECT_EQ(rows[c.Row].op, U8(c.Op));
        EXPECT_EQ(rows[c.Row].prec, c.Prec);
    }
    // The further words of a multi-word row.
    const char* words = reinterpret_cast<const char*>(rows[32].str);
    // Each word ends with a zero: "IS" takes bytes 0 to 2, "NOT" 3 to 6 and "NULL" 7 to 11. The
    // empty string at 12 ends the list.
    EXPECT_STREQ(words + 3, "NOT");
    EXPECT_STREQ(words + 7, "NULL");
    EXPECT_STREQ(words + 12, "");
    EXPECT_STREQ(FlatOpcodeNames[U8(FlatOp::NE)], "!=");
    EXPECT_STREQ(FlatOpcodeNames[U8(FlatOp::TTOC)], "TTOC");
}

TEST(FlatParseTableTest, IsOperatorKnowsBinaryFirstWordsOnly) {
    FlatParseTable table;
    for (const char* text : {"LIKE", "IS", "AND", "IN", "NOT", "-", "<>", "#", "**"})
        EXPECT_TRUE(table.isOperator(word(text))) << text;
    // NULL occurs only as a later word of the IS row, and "like" fails because case counts.
    // BETWEENX shows that a longer word is not accepted for how it begins.
    for (const char* text : {"NULL", "BETWEENX", "ANY", "", "like"})
        EXPECT_FALSE(table.isOperator(word(text))) << text;
}

}  // namespace
