// The expression compiler: text to postfix and prefix, result types and
// lengths, and the one diagnostic of every refused expression.
#include "testopstream.h"

#include "basediag.h"
#include "uterror.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The order matters: a field node stores the column's position, so c is column 2. The lengths
// matter too, as results are derived from them, such as 30 for name and v joined.
const std::vector<TestOpStream::Column> COLUMNS = {
    {"a", SQL_INTEGER, 10},   {"b", SQL_INTEGER, 10},      {"c", SQL_DOUBLE, 15},
    {"x", SQL_DOUBLE, 15},    {"d", SQL_TYPE_DATE, 10},    {"name", SQL_CHAR, 10},
    {"v", SQL_VARCHAR, 20},   {"flag", SQL_BIT, 1},        {"bin", SQL_VARBINARY, 4},
    {"memo", SQL_LONGVARCHAR, 100000}, {"ts", SQL_TYPE_TIMESTAMP, 19},
};

// The diagnostics live in one list shared by the whole process, so they are cleared before and
// after each test to keep one test's errors out of the next one's counts.
class FlatOpStreamCompileTest : public ::testing::Test {
protected:
    void SetUp() override { UtErrorKeeper::clearAll(); }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    static U32 errorCount() { return UtErrorKeeper::getErrorList()->getCount(); }
    // Reads the first entry, so callers check errorCount() beforehand.
    static U16 errorNumber() { return UtErrorKeeper::getErrorList()->at(0)->getNumber(); }
    static std::string errorText() { return UtErrorKeeper::getErrorList()->at(0)->getText(); }
};

// The expected outcome of one expression. Length is what getPrecision() returns: a column's own
// length or the length derived for a result.
struct CompileCase {
    const char* Text;
    const char* Postfix;
    S16 Type;
    U32 Length;
};

// Each case compiles without a diagnostic to its postfix, type and length.
void expectCompiles(const CompileCase& c) {
    SCOPED_TRACE(c.Text);
    // A new stream for each case, so nothing carries over from the one before.
    TestOpStream stream(COLUMNS);
    // A failure returns from this helper only, and the caller's loop goes on with the remaining
    // cases.
    ASSERT_EQ(stream.compile(c.Text), UTSUCCESS) << UtErrorKeeper::getErrorList()->at(0)->getText();
    EXPECT_EQ(stream.postfixText(), c.Postfix);
    EXPECT_EQ(stream.getSqlType(), c.Type);
    EXPECT_EQ(stream.getPrecision(), c.Length);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

TEST_F(FlatOpStreamCompileTest, CompilesOperandsAndOperatorsInPostfixOrder) {
    // Operators of equal rank group to the left: a - b - c subtracts b first, and a ** 2 ^ 3
    // applies its two EXP in source order. The first AND after BETWEEN separates the bounds, so in
    // "x BETWEEN 1 AND 5 AND a = 2" the second one is the logical AND. Two minus signs cancel,
    // which leaves "- - a" the plain integer column with length 10. The negated forms have no
    // operators of their own: !< becomes >=, and NOT LIKE becomes LIKE followed by UNOT.
    const CompileCase cases[] = {
        {"a + b * c", "a b c * +", SQL_DOUBLE, 8},
        {"a - b - c", "a b - c -", SQL_DOUBLE, 8},
        {"(a + b) * c", "a b + c *", SQL_DOUBLE, 8},
        {"a * b + c", "a b * c +", SQL_DOUBLE, 8},
        {"a ** 2 ^ 3", "a 2 EXP 3 EXP", SQL_DOUBLE, 8},
        {"-a * b", "a UMINUS b *", SQL_DOUBLE, 8},
        {"- - a", "a", SQL_INTEGER, 10},
        {"+a", "a", SQL_INTEGER, 10},
        {"NOT NOT flag", "flag", SQL_BIT, 1},
        {"NOT a = b AND flag", "a b = UNOT flag AND", SQL_BIT, 1},
        {"a = 1 OR b = 2 AND flag", "a 1 = b 2 = flag AND OR", SQL_BIT, 1},
        {"x NOT BETWEEN 1 AND 5", "x 1 5 BTWN UNOT", SQL_BIT, 1},
        {"x BETWEEN a + 1 AND 5 OR flag", "x a 1 + 5 BTWN flag OR", SQL_BIT, 1},
        {"x BETWEEN 1 AND 5 AND a = 2", "x 1 5 BTWN a 2 = AND", SQL_BIT, 1},
        {"x IS NULL", "x ISNULL", SQL_BIT, 1},
        {"x IS NOT NULL", "x ISNULL UNOT", SQL_BIT, 1},
        {"a + 1 IS NULL", "a 1 + ISNULL", SQL_BIT, 1},
        {"d + 1", "d 1 +", SQL_TYPE_DATE, 8},
        {"1 + d", "1 d +", SQL_TYPE_DATE, 8},
        {"d - 1", "d 1 -", SQL_TYPE_DATE, 8},
        {"d - d", "d d -", SQL_DOUBLE, 8},
        {"ts - 1", "ts 1 -", SQL_TYPE_DATE, 8},
        {"name + v", "name v CAT_PLUS", SQL_VARCHAR, 30},
        {"name - 'xy'", "name 'xy' CAT_MINUS", SQL_VARCHAR, 12},
        {"x IN (1, 2, 3)", "x 1 2 3 ANY/3 =", SQL_BIT, 1},
        {"x NOT IN (1)", "x 1 ALL/1 !=", SQL_BIT, 1},
        {"x > ANY (1, 2)", "x 1 2 ANY/2 >", SQL_BIT, 1},
        {"x <= ALL (a)", "x a ALL/1 <=", SQL_BIT, 1},
        {"x IN (1, 2) + 1", "x 1 2 ANY/2 = 1 +", SQL_DOUBLE, 8},
        {"x = ANY (1) * 2", "x 1 ANY/1 = 2 *", SQL_DOUBLE, 8},
        {"x >= 1", "x 1 >=", SQL_BIT, 1},
        {"x !< 1", "x 1 >=", SQL_BIT, 1},
        {"x !> 1", "x 1 <=", SQL_BIT, 1},
        {"x # 1", "x 1 !=", SQL_BIT, 1},
        {"x <> 1", "x 1 !=", SQL_BIT, 1},
        {"x != 1", "x 1 !=", SQL_BIT, 1},
        {"a *= b", "a b OUTERLEFT(=)", SQL_BIT, 1},
        {"a =* b", "a b OUTERRIGHT(=)", SQL_BIT, 1},
        {"name LIKE 'A%'", "name 'A%' LIKE", SQL_BIT, 1},
        {"name NOT LIKE 'A%'", "name 'A%' LIKE UNOT", SQL_BIT, 1},
        {"name = 'AB'", "name 'AB' =", SQL_BIT, 1},
        {"bin = '0A1B'", "bin 0x0A1B =", SQL_BIT, 1},
        {"'0A1B' = bin", "0x0A1B bin =", SQL_BIT, 1},
        {"bin IN ('00', '01')", "bin 0x00 0x01 ANY/2 =", SQL_BIT, 1},
        {"'It''s'", "'It's'", FLAT_TYPE_LITERAL, 4},
        {"NULL", "NULL", FLAT_TYPE_ANY, 1},
        {".T. OR .f.", ".T. .F. OR", SQL_BIT, 1},
        {".5 + 1e2", "0.5 100 +", SQL_DOUBLE, 8},
        {"memo", "memo", SQL_LONGVARCHAR, 512},
        {"flag", "flag", SQL_BIT, 1},
        {"t.name", "name", SQL_CHAR, 10},
        {"`name`", "name", SQL_CHAR, 10},
    };
    // IN turns into = with ANY and NOT IN into != with ALL, the number after the slash counting
    // the list. Joined texts add their lengths, 10 + 20 = 30 for name + v and 10 + 2 = 12 for name
    // - 'xy', and memo's 100000 is cut to 512. A text constant that meets the binary column
    // becomes bytes, on either side and inside a list.
    for (const CompileCase& c : cases)
        expectCompiles(c);
}

TEST_F(FlatOpStreamCompileTest, PrefixStreamNestsOperandsInSourceOrder) {
    // The operator now comes first, and its operands must keep their source order: for a - b - c
    // the inner difference is the first operand, and exchanging the two would change the value.
    const struct {
        const char* Text;
        const char* Prefix;
    } cases[] = {
        {"a + b * c", "+(a,*(b,c))"},
        {"a - b - c", "-(-(a,b),c)"},
        {"x NOT BETWEEN 1 AND 5", "UNOT(BTWN(x,1,5))"},
        {"x IN (1, 2, 3)", "=(x,ANY/3(1,2,3))"},
        {"SUBSTR(name, 2, 3) = 'B'", "=(SUBSTR/3(name,2,3),'B')"},
        {"IIF(flag, a, -b)", "IIF(flag,a,UMINUS(b))"},
        {"a *= b", "OUTERLEFT(=)(a,b)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TestOpStream stream(COLUMNS);
        ASSERT_EQ(stream.compile(c.Text), UTSUCCESS) << errorText();
        EXPECT_EQ(stream.prefixText(), c.Prefix);
        const U8* root = stream.getCompiledExpr();
        // The full length of the root leaves out the end mark, which is therefore the very next
        // byte.
        EXPECT_EQ(root[expGetFullLength(root)], U8(FlatOp::EOCS));
    }
}

TEST_F(FlatOpStreamCompileTest, CharacterConstantNodeIsLengthOpcodeTextAndNul) {
    TestOpStream stream(COLUMNS);
    ASSERT_EQ(stream.compile("'AB'"), UTSUCCESS);
    // The length is two bytes, low byte first, and does not count itself: one opcode, two letters
    // and the NUL make 4. The end mark follows outside the node.
    const U8 expected[] = {4, 0, U8(FlatOp::CHR_CONST), 'A', 'B', 0, U8(FlatOp::EOCS)};
    // The size in memory includes both length bytes and the end mark: 2 + 4 + 1 = 7.
    ASSERT_EQ(expGetRamSize(stream.getCompiledExpr()), sizeof expected);
    EXPECT_EQ(std::memcmp(stream.getCompiledExpr(), expected, sizeof expected), 0);
    EXPECT_TRUE(stream.isConstantExpr());
}

TEST_F(FlatOpStreamCompileTest, FieldNodeCarriesTheNodePointerAndColumn) {
    TestOpStream stream(COLUMNS);
    ASSERT_EQ(stream.compile("1 + c"), UTSUCCESS);
    // Operands are numbered from 1, so operand 2 of "1 + c" is the field.
    const U8* field = expGetOperand(stream.getCompiledExpr(), 2);
    ASSERT_EQ(expGetOperator(field), FlatOp::GET_FIELD);
    // The length covers the opcode byte and the payload, but not the length bytes themselves.
    EXPECT_EQ(expGetLength(field), 1 + FLAT_FIELD_PAYLOAD);
    EXPECT_EQ(getGetFieldResultSet(field), TestOpStream::FAKE_NODE);
    EXPECT_EQ(getGetFieldColumn(field), 2);
    // A field node has no child nodes; asking for its operand 2 gives the address of the column
    // number inside the payload.
    EXPECT_EQ(expGetOperand(field, 2), getGetFieldColumnPtr(field));
    EXPECT_FALSE(stream.isConstantExpr());
}

TEST_F(FlatOpStreamCompileTest, FunctionsTakeTheirArgumentTypesAndResultLengths) {
    // Constant arguments shorten the result: SUBSTR(name, 2) can give 10 - 2 + 1 = 9 characters
    // and SUBSTR(name, 2, 3) gives 3. With a column as the start the length is unknown, so the
    // full 10 remain. Other names map to one operator, TRIM to RTRIM and POW to EXP. The number
    // after a slash tells how many arguments were given to a function that takes optional ones.
    const CompileCase cases[] = {
        {"LEFT(name, 3)", "name 3 LEFT", SQL_VARCHAR, 3},
        {"RIGHT(name, 10)", "name 10 RIGHT", SQL_VARCHAR, 10},
        {"SUBSTR(name, 2)", "name 2 SUBSTR/2", SQL_VARCHAR, 9},
        {"SUBSTR(name, 2, 3)", "name 2 3 SUBSTR/3", SQL_VARCHAR, 3},
        {"SUBSTR(name, a)", "name a SUBSTR/2", SQL_VARCHAR, 10},
        {"TRIM(v)", "v RTRIM", SQL_VARCHAR, 20},
        {"RTRIM(v)", "v RTRIM", SQL_VARCHAR, 20},
        {"UPPER('abc')", "'abc' UPPER", SQL_VARCHAR, 3},
        {"SPACE(5)", "5 SPACE", SQL_VARCHAR, 5},
        {"SPACES(5)", "5 SPACE", SQL_VARCHAR, 5},
        {"CTOD('12/31/99')", "'12/31/99' CTOD/1", SQL_TYPE_DATE, 8},
        {"DATEVAL('12/31/99', 1, '.')", "'12/31/99' 1 '.' CTOD/3", SQL_TYPE_DATE, 8},
        {"NUMVAL(name)", "name NUMVAL", SQL_DOUBLE, 8},
        {"VAL(name)", "name NUMVAL", SQL_DOUBLE, 8},
        {"LEN(name)", "name LEN", SQL_DOUBLE, 8},
        {"POW(2, 3)", "2 3 EXP", SQL_DOUBLE, 8},
        {"MOD(a, 3)", "a 3 MOD", SQL_DOUBLE, 8},
        {"CHR(65)", "65 CHR", SQL_VARCHAR, 1},
        {"DTOC(d)", "d DTOC/1", SQL_VARCHAR, 8},
        {"TTOC(ts, 1)", "ts 1 TTOC/2", SQL_VARCHAR, 20},
        {"STR(x)", "x STR/1", SQL_VARCHAR, 10},
        {"STR(x, 6, 2)", "x 6 2 STR/3", SQL_VARCHAR, 6},
        {"STRVAL(d)", "d STRVAL", SQL_VARCHAR, 25},
        {"DAYOFWEEK(ts)", "ts DAYOFWEEK", SQL_DOUBLE, 8},
        {"IIF(flag, name, v)", "flag name v IIF", SQL_CHAR, 20},
        {"IIF(flag, 'abc', 'de')", "flag 'abc' 'de' IIF", SQL_VARCHAR, 3},
        {"IIF(flag, a, 2)", "flag a 2 IIF", SQL_DOUBLE, 8},
        {"IIF(flag, NULL, d)", "flag NULL d IIF", SQL_TYPE_DATE, 8},
        {"MAX(a, b) + MIN(1, 2)", "a b MAX 1 2 MIN +", SQL_DOUBLE, 8},
    };
    // IIF has to settle on one type for both branches: NULL takes the type of the date beside it,
    // and an integer column with the constant 2 gives a double. For texts the longer branch
    // counts, 20 for name and v, and 3 for 'abc' and 'de'.
    for (const CompileCase& c : cases)
        expectCompiles(c);
}

TEST_F(FlatOpStreamCompileTest, CompileTimeFunctionsBecomeConstants) {
    TestOpStream stream(COLUMNS);
    // Must be set before compile(), which replaces the call by the name as a constant.
    stream.UserName = "alice";
    ASSERT_EQ(stream.compile("USERNAME()"), UTSUCCESS);
    EXPECT_EQ(stream.postfixText(), "'alice'");
    EXPECT_EQ(stream.getSqlType(), SQL_VARCHAR);
    // The length is a fixed 25, not the 5 characters of the name.
    EXPECT_EQ(stream.getPrecision(), 25u);
    EXPECT_TRUE(stream.isSubExpression());

    for (const char* text : {"DATE()", "TODAY()", "TIME()"}) {
        SCOPED_TRACE(text);
        TestOpStream clock(COLUMNS);
        ASSERT_EQ(clock.compile(text), UTSUCCESS);
        const U8* node = clock.getCompiledExpr();
        ASSERT_EQ(expGetOperator(node), FlatOp::DAT_CONST);
        F64 value;
        // Copied out because the node is packed bytes and the value need not lie at an address
        // aligned for F64.
        std::memcpy(&value, expGetOperand(node, 1), sizeof value);
        if (std::strcmp(text, "TIME()") == 0) {
            EXPECT_EQ(clock.getSqlType(), SQL_TYPE_TIME);
            // A time is a fraction of a day: midnight is 0, and 1 is not reached.
            EXPECT_GE(value, 0.0);
            EXPECT_LT(value, 1.0);
        } else {
            EXPECT_EQ(clock.getSqlType(), SQL_TYPE_DATE);
            EXPECT_GT(value, 2451545.0);  // after 2000-01-01
        }
    }
}

TEST_F(FlatOpStreamCompileTest, BraceLiteralsAreDatesTimestampsAndTimes) {
    // Dates count days, so both spellings of 1999-12-31 give 2451544. The time of day is added as
    // a fraction: 23:59:59 is 86399 of 86400 seconds, and 12:30 is half a day plus 30 of 1440
    // minutes.
    const struct {
        const char* Text;
        S16 Type;
        F64 Value;
    } cases[] = {
        {"{1999-12-31}", SQL_TYPE_DATE, 2451544.0},
        {"{12/31/1999}", SQL_TYPE_DATE, 2451544.0},
        {"{1999-12-31 23:59:59}", SQL_TYPE_TIMESTAMP, 2451544.0 + 86399.0 / 86400.0},
        {"{12:30:00}", SQL_TYPE_TIME, 0.5 + 30.0 / 1440.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TestOpStream stream(COLUMNS);
        ASSERT_EQ(stream.compile(c.Text), UTSUCCESS) << errorText();
        const U8* node = stream.getCompiledExpr();
        ASSERT_EQ(expGetOperator(node), FlatOp::DAT_CONST);
        F64 value;
        std::memcpy(&value, expGetOperand(node, 1), sizeof value);
        EXPECT_DOUBLE_EQ(value, c.Value);
        EXPECT_EQ(stream.getSqlType(), c.Type);
    }
    TestOpStream stream(COLUMNS);
    // The literal also has to work as an operand, compared with a date column.
    ASSERT_EQ(stream.compile("d > {1999-12-31}"), UTSUCCESS) << errorText();
}

TEST_F(FlatOpStreamCompileTest, ParameterMarkersTakeTheTypeOfWhatTheyMeet) {
    // A marker takes the type its partner or its function asks for. Beside a date in a sum it is a
    // number, since a date plus a number is a date. An empty type list means that the expression
    // must be refused: name is text and cannot be multiplied.
    const struct {
        const char* Text;
        std::vector<S16> Types;
    } cases[] = {
        {"a = ?", {SQL_INTEGER}},
        {"? + 1", {SQL_DOUBLE}},
        {"? + d", {SQL_DOUBLE}},
        {"? + ? * name", {}},
        {"x BETWEEN ? AND ?", {SQL_DOUBLE, SQL_DOUBLE}},
        {"name IN (?, 'b')", {SQL_CHAR}},
        {"LEFT(?, 2)", {SQL_CHAR}},
        {"IIF(flag, ?, d)", {SQL_TYPE_DATE}},
        {"? = a AND ? = name", {SQL_INTEGER, SQL_CHAR}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The refused case leaves through continue with its diagnostics still in the list, so each
        // round starts by clearing it.
        UtErrorKeeper::clearAll();
        TestOpStream stream(COLUMNS);
        if (c.Types.empty()) {
            EXPECT_EQ(stream.compile(c.Text), UTFAILURE);
            continue;
        }
        ASSERT_EQ(stream.compile(c.Text), UTSUCCESS) << errorText();
        // The types are compared in the order of the markers in the text, so "? = a AND ? = name"
        // gives the integer first and then the character type.
        EXPECT_EQ(stream.ParamTypes, c.Types);
    }
    // Here the markers meet nothing that has a type, so none can be derived.
    for (const char* text : {"? = ?", "? IS NULL", "IIF(flag, ?, ?)"}) {
        SCOPED_TRACE(text);
        UtErrorKeeper::clearAll();
        TestOpStream stream(COLUMNS);
        EXPECT_EQ(stream.compile(text), UTFAILURE);
        ASSERT_EQ(errorCount(), 1u);
        EXPECT_EQ(errorNumber(), 3923);
    }
}

TEST_F(FlatOpStreamCompileTest, ExpressionEndsAtItsTerminators) {
    // A closing parenthesis without an opening one and a comma outside a list end the expression
    // without an error. With flag 1 a top-level AND ends it as well, so the caller can compile
    // condition after condition.
    const struct {
        const char* Text;
        U16 Flags;
        const char* Rest;
    } cases[] = {
        {"a + 1) more", 0, ") more"},
        {"a + 1, b", 0, ", b"},
        {"a + 1 AND b = 1", 1, "AND b = 1"},
        {"a", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TestOpStream stream(COLUMNS);
        ASSERT_EQ(stream.compile(c.Text, c.Flags), UTSUCCESS) << errorText();
        std::string rest(reinterpret_cast<const char*>(stream.End));
        // End may stand on blanks before the terminator, so these are skipped. With nothing but
        // blanks left, find_first_not_of gives npos, which substr would answer with an exception;
        // the size gives the empty rest.
        EXPECT_EQ(rest.substr(rest.find_first_not_of(' ') == std::string::npos
                                  ? rest.size()
                                  : rest.find_first_not_of(' ')),
                  c.Rest);
    }
    TestOpStream constant(COLUMNS);
    ASSERT_EQ(constant.compile("-7.9"), UTSUCCESS);
    // The fraction is cut off towards zero: -7.9 gives -7, not -8.
    EXPECT_EQ(constant.ResVal, -7);
    TestOpStream notConstant(COLUMNS);
    ASSERT_EQ(notConstant.compile("7 + 1"), UTSUCCESS);
    // 0x8000 reports that the expression is not a single number. "7 + 1" counts as such although
    // its operands are constants, since ResVal does not receive the sum.
    EXPECT_EQ(notConstant.ResVal, 0x8000);
}

TEST_F(FlatOpStreamCompileTest, MalformedExpressionsFailWithOneDiagnosticAndNoStream) {
    // Eleven prefix operators, minus and NOT in turn. Two equal ones in a row would cancel, as in
    // "- - a", and the nesting limit would not be reached.
    std::string deep;
    for (int i = 0; i < 11; i++)
        deep += i % 2 ? "NOT " : "- ";
    deep += "a";
    const std::string nested = std::string(300, '(') + "a" + std::string(300, ')');
    // The number depends on what is met first. "(a b" reports the stray operand, not the open
    // parenthesis. "LEFT(name, 1" is an argument error, while "x IN (1" is a missing parenthesis
    // and "x IN ()" a missing operand. LEFT(name, 40) and SUBSTR(name, 11) go beyond name's 10
    // characters. '0A1' has an odd number of hex digits, and '0G' has one that is none.
    const struct {
        std::string Text;
        U16 Number;
    } cases[] = {
        {"1 - d", 3924},
        {"-d", 3924},
        {"a = name", 3924},
        {"name LIKE 5", 3924},
        {"x BETWEEN 'a' AND 5", 3924},
        {"x IN ('a')", 3924},
        {"bin = '0G'", 3924},
        {"'0A1' = bin", 3924},
        {"bin IN ('0A', 'x')", 3924},
        {"? IN (1)", 3924},
        {"LEFT(name, 40)", 3921},
        {"SUBSTR(name, 11)", 3921},
        {"LEFT(name, -1)", 3921},
        {"NOSUCH(a)", 3920},
        {"LEFT(name, 1, 2)", 3927},
        {"LEFT(name)", 3927},
        {"LEFT(name, 1", 3927},
        {"DATE(1)", 3927},
        {"LEFT(5, 1)", 3926},
        {"MONTH(name)", 3926},
        {"IIF(flag, a, name)", 3933},
        {"a b", 3925},
        {"(a", 3922},
        {"(a b", 3925},
        {"a +", 3931},
        {"", 3931},
        {"*", 3931},
        {"IN 1", 3931},
        {"BETWEEN 1", 3931},
        {"x IN 1", 3934},
        {"x IN (1", 3922},
        {"x IN ()", 3931},
        {"x BETWEEN 1", 3932},
        {"x BETWEEN 1 OR 2", 3932},
        {".X.", 3930},
        {"{25:00:00}", 3943},
        {"{1999-02-30}", 3942},
        {deep, 3935},
        {nested, 3935},
        {"nosuch + 1", 3903},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters because the nested case is 601 long.
        SCOPED_TRACE(c.Text.substr(0, 40));
        UtErrorKeeper::clearAll();
        TestOpStream stream(COLUMNS);
        EXPECT_EQ(stream.compile(c.Text.c_str()), UTFAILURE);
        ASSERT_EQ(errorCount(), 1u);
        EXPECT_EQ(errorNumber(), c.Number) << errorText();
        // A refused expression must leave neither a compiled stream nor a partial postfix behind
        // for a caller to use.
        EXPECT_EQ(stream.getCompiledExpr(), nullptr);
        EXPECT_EQ(stream.Postfix.getLength(), 0u);
    }
}

TEST_F(FlatOpStreamCompileTest, UnterminatedTextFailsWithoutReadingPastIt) {
    // Exactly sized copies: the sanitizer build catches any read past the NUL.
    for (const char* text : {"'abc", "name = 'x", "{1999-12-31", "a /* comment"}) {
        SCOPED_TRACE(text);
        UtErrorKeeper::clearAll();
        // The count includes the NUL, which is the only thing that ends the text: here the quote,
        // brace or comment is never closed.
        std::vector<char> copy(text, text + std::strlen(text) + 1);
        TestOpStream stream(COLUMNS);
        EXPECT_EQ(stream.compile(copy.data()), UTFAILURE);
        EXPECT_EQ(errorCount(), 1u);
        EXPECT_EQ(stream.getCompiledExpr(), nullptr);
    }
}

TEST_F(FlatOpStreamCompileTest, PostfixToPrefixRefusesStreamsBeyondItsLimits) {
    // 20000 ones joined by "+": more ops than a stream holds.
    FlatPostfixBuffer postfix;
    const F64 one = 1;
    for (int i = 0; i < 20000; i++) {
        ASSERT_EQ(postfix.putOp(FlatOp::FLT_CONST), UTSUCCESS);
        ASSERT_EQ(postfix.put(&one, sizeof one), UTSUCCESS);
        // The first constant has no left operand yet. From the second on each is followed by its
        // PLUS, giving 1 1 + 1 + and so on: 20000 constants and 19999 operators.
        if (i) {
            ASSERT_EQ(postfix.putOp(FlatOp::PLUS), UTSUCCESS);
        }
    }
    FlatParseTable table;
    TestOpStream stream(COLUMNS);
    // The buffer is handed over directly, so the conversion has to enforce the limits itself and
    // cannot count on compile() having done so.
    EXPECT_EQ(stream.postfixToPrefix(&table, &postfix), UTFAILURE);
    ASSERT_EQ(errorCount(), 1u);
    EXPECT_EQ(errorNumber(), 3946);
    EXPECT_EQ(stream.getCompiledExpr(), nullptr);

    // A list longer than its 16-bit count: the same error, a limit of the
    // statement (42000) as wherever it is met.
    UtErrorKeeper::clearAll();
    // The 1 here and the 65536 added below make 65537 elements, where 16 bits count to 65535. Cut
    // to 16 bits the count would be 1, and a wrong stream would pass as a right one.
    std::string list = "x IN (1";
    for (int i = 0; i < 0x10000; i++)
        list += ",1";
    // The stream that has just failed is used again, so a failure must not spoil it for the next
    // expression.
    EXPECT_EQ(stream.compile((list + ")").c_str()), UTFAILURE);
    ASSERT_EQ(errorCount(), 1u);
    EXPECT_EQ(errorNumber(), 3946);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->at(0)->getDetail1(), U32(BASE_STATE_SYNTAX));

    // One long text constant: fewer ops, too many bytes.
    UtErrorKeeper::clearAll();
    FlatPostfixBuffer big;
    const std::string text(70000, 'x');
    ASSERT_EQ(big.putOp(FlatOp::CHR_CONST), UTSUCCESS);
    // The NUL belongs to the constant, hence the + 1. The 70001 bytes do not fit a node whose
    // length has two bytes.
    ASSERT_EQ(big.put(text.c_str(), U32(text.size() + 1)), UTSUCCESS);
    EXPECT_EQ(stream.postfixToPrefix(&table, &big), UTFAILURE);
    ASSERT_EQ(errorCount(), 1u);
    EXPECT_EQ(errorNumber(), 3946);
}

TEST_F(FlatOpStreamCompileTest, StreamsCompareByteForByte) {
    TestOpStream first(COLUMNS);
    TestOpStream same(COLUMNS);
    TestOpStream other(COLUMNS);
    ASSERT_EQ(first.compile("UPPER(name)"), UTSUCCESS);
    // Blanks in the source leave no trace in the compiled bytes, and both streams name the same
    // node and column, so they are equal.
    ASSERT_EQ(same.compile("UPPER( name )"), UTSUCCESS);
    ASSERT_EQ(other.compile("LOWER(name)"), UTSUCCESS);
    EXPECT_TRUE(first == same);
    EXPECT_FALSE(first == other);
    EXPECT_TRUE(first.isExprCaseInsensitive());
    TestOpStream plain(COLUMNS);
    ASSERT_EQ(plain.compile("RTRIM(name)"), UTSUCCESS);
    // RTRIM keeps the case of its argument, so unlike UPPER it does not make the expression
    // case-insensitive.
    EXPECT_FALSE(plain.isExprCaseInsensitive());
}

}  // namespace

namespace {

TEST(FlatOpStreamCompileModeTest, EqualsOnTextIsAPrefixMatchOnlyOutsideAnsiMode) {
    // Outside ANSI mode = on texts appends '%' and becomes LIKE, so 'AB' also matches 'ABC', and
    // both spellings of unequal become the same with UNOT. Numbers, > and the comparison with an
    // IN list stay as they are.
    const struct {
        const char* Text;
        const char* Ansi;
        const char* NonAnsi;
    } cases[] = {
        {"name = 'AB'", "name 'AB' =", "name 'AB' '%' CAT_PLUS LIKE"},
        {"name != v", "name v !=", "name v '%' CAT_PLUS LIKE UNOT"},
        {"name <> 'AB'", "name 'AB' !=", "name 'AB' '%' CAT_PLUS LIKE UNOT"},
        {"a = 1", "a 1 =", "a 1 ="},
        {"name > 'AB'", "name 'AB' >", "name 'AB' >"},
        {"name IN ('AB')", "name 'AB' ANY/1 =", "name 'AB' ANY/1 ="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        for (bool ansi : {true, false}) {
            // Declared before the stream so that it is destroyed after it, and set before
            // compile(), where the mode decides which operators are written.
            FlatOpStreamGlobalInfo info;
            info.setAnsiSql(ansi);
            TestOpStream stream(COLUMNS);
            stream.setGlobalInfo(&info);
            ASSERT_EQ(stream.compile(c.Text), UTSUCCESS);
            EXPECT_EQ(stream.postfixText(), ansi ? c.Ansi : c.NonAnsi);
            EXPECT_EQ(stream.getSqlType(), SQL_BIT);
        }
    }
}

}  // namespace

namespace {

// Relies on the comparison operators being neighbours in FlatOp from GT to NE; an operator of
// another kind placed between them would pass as a comparison.
bool isComparison(FlatOp op) { return op >= FlatOp::GT && op <= FlatOp::NE; }

// Checks that every node's length is its header, payload and operands, as
// the walkers count them, and that a vector is only ever the right side of
// a comparison; returns the node's full length or 0.
U32 walkNode(const U8* node, U32 room, FlatOp parent = FlatOp::EOCS, U16 position = 0) {
    // The smallest node is two length bytes and an opcode, so less room cannot hold one and
    // nothing may be read.
    if (room < 3)
        return 0;
    const FlatOp op = expGetOperator(node);
    // Positions count from 1, so 2 is the right side. The root comes in with EOCS as its parent,
    // which is no comparison, so a vector standing alone is refused too.
    if ((op == FlatOp::ANY || op == FlatOp::ALL) && (!isComparison(parent) || position != 2))
        return 0;
    const U32 full = expGetFullLength(node);
    // Checked before going down, so that a wrong length cannot lead the walk beyond the bytes its
    // parent granted.
    if (full > room)
        return 0;
    // Starts with the node's own header and payload; each operand then adds its full length. The
    // constant 'AB' has 6 such bytes and no operands, and its full length is 6 as well.
    U32 used = U32(expGetNextOp(node) - node);
    for (U16 i = 1; i <= expGetOperandCount(node); i++) {
        // Each operand has to begin exactly where the one before it ended, without gap or overlap.
        if (expGetOperand(node, i) != node + used)
            return 0;
        const U32 child = walkNode(node + used, full - used, op, i);
        if (!child)
            return 0;
        used += child;
    }
    // Bytes left over after the last operand mean that the stored length is wrong.
    return used == full ? full : 0;
}

TEST(FlatOpStreamCompileFuzzTest, RandomTextFailsCleanlyOrGivesAWalkableStream) {
    // Whole tokens rather than single characters, so that a fair share of the texts gets past the
    // scanner. Broken ones such as .X. and an unclosed quote are among them, and the closing
    // parenthesis is listed twice, so it is drawn twice as often.
    static const char* const POOL[] = {
        "a", "b", "x", "d", "name", "v", "flag", "bin", "memo", "ts", "t.name", "\"name\"",
        "1", "2.5", "1e3", ".5", "'AB'", "'0A'", "''", "NULL", ".T.", ".F.", ".X.", "?",
        "{1999-12-31}", "{12:30:00}", "{1999-12-31 10:00:00}", "{}", "(", ")", ")", ",",
        "+", "-", "*", "/", "**", "^", ">", ">=", "!<", "<", "<=", "!>", "=", "#", "<>",
        "!=", "*=", "=*", "LIKE", "NOT", "BETWEEN", "AND", "OR", "IS", "IN", "ANY", "ALL",
        "LEFT(", "SUBSTR(", "IIF(", "STR(", "DATE()", "USERNAME()", "UPPER(", "CTOD(",
        "MOD(", "NOSUCH(", "'unterminated", "/*", "{1999",
    };
    const std::vector<TestOpStream::Column> columns = COLUMNS;
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    U32 seed = 12345;
    auto next = [&seed]() {
        // The product is meant to wrap at 32 bits. The result takes bits 16 to 30, a number from 0
        // to 32767.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const U32 poolSize = sizeof POOL / sizeof POOL[0];
    for (int round = 0; round < 20000; round++) {
        std::string text;
        const U32 count = 1 + next() % 12;
        // Two times out of three a blank follows. Otherwise neighbours run together and make new
        // tokens: 1 and 2.5 become 12.5.
        for (U32 i = 0; i < count; i++)
            text += std::string(POOL[next() % poolSize]) + (next() % 3 ? " " : "");
        SCOPED_TRACE(text);
        // Exactly sized, so that the sanitizer build sees any read past the NUL.
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        UtErrorKeeper::clearAll();
        // Both modes are tried on the same text because they write different operators for = on
        // texts.
        for (bool ansi : {true, false}) {
            FlatOpStreamGlobalInfo info;
            info.setAnsiSql(ansi);
            TestOpStream stream(columns);
            stream.setGlobalInfo(&info);
            if (stream.compile(copy.data()) != UTSUCCESS) {
                ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
                ASSERT_EQ(stream.getCompiledExpr(), nullptr);
                // The one expected diagnostic is removed before the second mode runs, which would
                // otherwise count two.
                UtErrorKeeper::clearAll();
                continue;
            }
            ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
            const U8* root = stream.getCompiledExpr();
            ASSERT_NE(root, nullptr);
            // The walk must use up exactly the length the root states; 0 means that some node
            // below broke a rule.
            ASSERT_EQ(walkNode(root, expGetFullLength(root)), expGetFullLength(root))
                << stream.prefixText();
            ASSERT_EQ(root[expGetFullLength(root)], U8(FlatOp::EOCS));
        }
    }
}

}  // namespace
