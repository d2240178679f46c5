// The evaluator: its stack, and every opcode over streams compiled from
// text, with column values, parameters and subqueries from a stand-in.
#include "flatopst.h"

#include "baseconvert.h"
#include "basedatetime.h"
#include "basediag.h"
#include "flatdatavalue.h"
#include "flatptab.h"
#include "testopstream.h"
#include "uterror.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// An empty error list gives 0, so a test that expects a number fails with a plain mismatch when no
// error was recorded. getLast is called once the count is known to be above 0, and with several
// errors in the list it is the newest that counts.
U16 lastErrorNumber() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    return list->getCount() == 0 ? 0 : list->getLast()->getNumber();
}

// Expected dates go through the same Julian day conversion that the evaluator's date results are
// compared in. Year, month and day are narrowed to 16 bits to fit its parameters.
F64 julian(int year, int month, int day) {
    return BaseDateToJulian(S16(year), U16(month), U16(day));
}

// Copies the object's memory as it lies, in the byte order of the machine. The result owns its
// bytes, so callers may pass the address of a parameter or local that is gone once they return.
std::vector<U8> bytesOf(const void* data, size_t length) {
    const U8* p = static_cast<const U8*>(data);
    return std::vector<U8>(p, p + length);
}

TEST(FlatOpStreamStackTest, GrowsInWholeBlocksKeepingItsBytesAndRefusesAtTheLimit) {
    UtErrorKeeper::clearAll();
    FlatOpStreamGlobalInfo info;
    ASSERT_EQ(info.createStack(), UTSUCCESS);
    // The first block holds 512 bytes. The pushes below cross its end and then that of the second
    // block, so both growth steps are covered.
    EXPECT_EQ(info.getEvaluatorStackLen(), 512u);
    std::vector<U8> bytes(500);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = U8(i);
    ASSERT_EQ(info.pushOperand(bytes.data(), U32(bytes.size())), UTSUCCESS);
    U32 offset = 0;
    // This overload takes a length without source bytes and reports where the reserved space
    // starts. 500 + 20 = 520 no longer fits in 512, so the stack grows to two blocks, 1024 bytes.
    ASSERT_EQ(info.pushOperand(20, &offset), UTSUCCESS);
    EXPECT_EQ(offset, 500u);
    EXPECT_EQ(info.getEvaluatorStackLen(), 1024u);
    EXPECT_EQ(std::memcmp(info.getEvaluatorStackOffsetPtr(0), bytes.data(), bytes.size()), 0);
    // Bytes already on the stack survive being copied while it moves.
    ASSERT_EQ(info.pushOperand(info.getEvaluatorStackOffsetPtr(0), 600), UTSUCCESS);
    // The 600 bytes were copied to offset 520, giving a top of 1120, which passes 1024 and forces
    // another growth. The first 500 of them are the known pattern; the other 100 take in the 20
    // reserved bytes, whose content the test does not set.
    EXPECT_EQ(std::memcmp(info.getEvaluatorStackOffsetPtr(520), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(info.getEvaluatorStackOffset(), 1120u);

    // Moving the top back to 0 empties the stack, so the next push is measured from the start of
    // the block.
    info.setEvaluatorStackPtr(0);
    // 65024 is 127 blocks of 512 bytes, the largest size the stack reaches. A push of exactly that
    // many bytes still succeeds.
    ASSERT_EQ(info.pushOperand(65024), UTSUCCESS);
    EXPECT_EQ(info.getEvaluatorStackLen(), 65024u);
    // One byte more is refused with error 3946. The top must stay at 65024, because a failed push
    // may not count bytes that were never stored.
    EXPECT_EQ(info.pushOperand(1), UTFAILURE);
    EXPECT_EQ(lastErrorNumber(), 3946);
    EXPECT_EQ(info.getEvaluatorStackOffset(), 65024u);
    UtErrorKeeper::clearAll();
}

TEST(FlatOpStreamStackTest, SettingsHaveTheirDefaultsWithoutAConnection) {
    // No createStack call is needed here: the settings are readable on a freshly constructed
    // object.
    FlatOpStreamGlobalInfo info;
    EXPECT_EQ(info.getMaxBlobCompareSize(), 512u);
    EXPECT_EQ(info.getMaxBlobSortSize(), 512u);
    EXPECT_EQ(info.getCenturyBoundary(), 20u);
}

// --- A column, parameter or subquery value as its producer hands it over ----

struct Cell {
    const char* Name;
    S16 SqlType;
    U32 Precision;
    // Tells the evaluator how to read Bytes. It is independent of SqlType, so a cell can be
    // declared SQL_CHAR and still carry its data in the string format.
    InternalType Format;
    std::vector<U8> Bytes;
    // Takes precedence over Bytes and Format: fill stops at the flag and sets neither buffer nor
    // length.
    bool Null = false;
    U32 ChunkSize = 0;  // 0: the whole value at once

    // Fills value with the chunk that starts at the value's offset.
    void fill(FlatDataValue* value) const {
        if (Null) {
            value->nullifyValue();
            return;
        }
        // The value's offset says how much has been fetched already, which lets one cell serve
        // several calls. With 26 bytes and a chunk size of 5, offset 0 gives 5 bytes with 21
        // remaining, and offset 25 gives the last byte with 0 remaining.
        U32 from = value->getOffset();
        U32 total = U32(Bytes.size());
        // Limiting the offset to the total before subtracting keeps the unsigned length from
        // wrapping to a huge number when the offset lies behind the last byte; the length is then
        // 0.
        U32 length = total - (from < total ? from : total);
        if (ChunkSize && length > ChunkSize)
            length = ChunkSize;
        // Hands out a pointer into the cell's own vector. The const_cast is there because the
        // setter takes a pointer to non-const data.
        value->setValueBuffer(const_cast<U8*>(Bytes.data()) + (from < total ? from : total),
                              false);
        value->setValueLength(length);
        value->setFormat(Format);
        // Anything above 0 tells the reader that the value is not complete and that it must come
        // back with a higher offset.
        value->setBytesRemaining(total - from - length);
    }
};

// The bytes are copied out of the parameter x, so the cell does not depend on it after the return.
Cell integer(const char* name, S32 x) {
    return {name, SQL_INTEGER, 10, INTERNAL_TYPE_S32, bytesOf(&x, sizeof x)};
}
// The length comes from the string object, so trailing blanks are part of the value and no
// terminating zero is stored. Both matter for the CHAR and VARCHAR comparisons.
Cell text(const char* name, S16 sqlType, U32 precision, const std::string& value) {
    return {name, sqlType, precision, INTERNAL_TYPE_STRING, bytesOf(value.data(), value.size())};
}
// Stores the ODBC date structure rather than a Julian number, so the evaluator has to do the
// conversion to a day number itself.
Cell date(const char* name, int year, int month, int day) {
    SQL_DATE_STRUCT d{S16(year), U16(month), U16(day)};
    return {name, SQL_TYPE_DATE, 10, INTERNAL_TYPE_DATE, bytesOf(&d, sizeof d)};
}
// The string format and the empty bytes are placeholders that fill does not reach. The SQL type
// and precision do count, since the treatment of a NULL depends on them, as for the date and CHAR
// columns.
Cell nullCell(const char* name, S16 sqlType, U32 precision) {
    Cell c{name, sqlType, precision, INTERNAL_TYPE_STRING, {}};
    c.Null = true;
    return c;
}

// The rows of a one-column subquery of numbers.
class StandInRows : public FlatSubQueryRows {
public:
    // Unless correlated is true, give the values in ascending order with NULLs in front, because
    // Sorted is reported as true and the evaluator may search such rows instead of scanning them.
    StandInRows(std::vector<std::optional<F64>> values, bool correlated)
        : Values(std::move(values)), Correlated(correlated) {}

    bool isCorrelatedSubQuery() const override { return Correlated; }
    bool areValuesSorted() const override { return Sorted; }
    // Counts the calls so that tests can check how often a subquery is restarted. The current row
    // stays as it is.
    void resetCorrelatedSubQuery() override { ++Resets; }
    UtStatus hasRows(unsigned int* result) override {
        *result = Values.empty() ? 0 : 1;
        return UTSUCCESS;
    }
    UtStatus getRowCount(U32* count) override {
        *count = U32(Values.size());
        return UTSUCCESS;
    }
    // Row numbers start at 1. Asking for a row outside the list is not a failure: the call still
    // succeeds, and the caller learns from the status, 0 or 3, whether there is a row. Reads
    // counts both kinds, so probing past the end costs as much as a hit.
    UtStatus getRandomRow(U32 rowNumber, U16* rowStatus) override {
        ++Reads;
        bool present = rowNumber >= 1 && rowNumber <= Values.size();
        Current = present ? rowNumber : 0;
        *rowStatus = present ? 0 : 3;
        return UTSUCCESS;
    }
    UtStatus getFirstColumnValue(FlatDataValue* value, S16* sqlType, U32* precision,
                                 S16* scale) override {
        *sqlType = SQL_DOUBLE;
        *precision = 15;
        *scale = 0;
        // A row must have been fetched before. With Current at 0 the unsigned index wraps to a
        // huge number, and at() throws instead of returning some other row's value.
        const std::optional<F64>& v = Values.at(Current - 1);
        if (!v) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        // Points into the optional inside Values, so the vector must not be changed while the
        // value is being read.
        value->setValueBuffer(const_cast<F64*>(&*v), false);
        value->setValueLength(sizeof(F64));
        value->setFormat(INTERNAL_TYPE_F64);
        value->setBytesRemaining(0);
        return UTSUCCESS;
    }

    std::vector<std::optional<F64>> Values;
    bool Correlated;
    // Holds for the uncorrelated lists used here. The one unsorted list in these tests is passed
    // as correlated.
    bool Sorted = true;
    // The row number set by the last getRandomRow, counted from 1; 0 means that no row is current.
    U32 Current = 0;
    int Resets = 0;
    int Reads = 0;
};

// An op stream whose names are the columns of a small table, whose "?"
// markers are parameters and whose subqueries are stand-ins.
class StandInStream : public FlatOpStream {
public:
    // The stream works on the info object of its creator, so the tests can inspect and reset the
    // same stack the evaluator uses.
    explicit StandInStream(FlatOpStreamGlobalInfo* info) { setGlobalInfo(info); }

    // A column's position in this vector is the number written into its node. Reordering it
    // changes what an already compiled or hand-built stream reads.
    std::vector<Cell> Columns;
    // Indexed by marker number: the first "?" in the text reads element 0.
    std::vector<Cell> Params;
    // Plain pointers to rows that the tests hold as local objects, indexed by the number in the
    // SUBQUERY or EXISTS node. The stream does not delete them.
    std::vector<StandInRows*> SubQueries;
    // Number of the next "?". It has to go back to 0 before each compilation, otherwise the
    // markers of a second expression would point behind the end of Params.
    U16 Markers = 0;

    using FlatOpStream::getFieldValue;

protected:
    UtStatus getValue(FlatParseTable*, void*, const U8** text, FlatPostfixBuffer* postfix,
                      U32* retValLen, S16* retValType) override {
        // Without a marker the call still succeeds and leaves the outputs and the postfix buffer
        // alone, so success here does not mean that a value was found.
        if (!TestOpStream::readMarker(text))
            return UTSUCCESS;
        *retValLen = 8;
        *retValType = FLAT_TYPE_PARAMETER;
        // Numbered from 0, as the compiler numbers a statement's markers.
        return TestOpStream::putMarker(postfix, Markers++);
    }
    UtStatus getField(void*, const U8*, const U8* name, FlatPostfixBuffer* postfix,
                      U32* precision, S16* sqlType) override {
        // Names match without regard to case, and the first match wins.
        for (U16 i = 0; i < Columns.size(); ++i) {
            if (strcasecmp(Columns[i].Name, reinterpret_cast<const char*>(name)) != 0)
                continue;
            *precision = Columns[i].Precision;
            *sqlType = Columns[i].SqlType;
            // The node records this stream together with the column number, the same pair the
            // hand-built GET_FIELD nodes spell out byte by byte.
            return TestOpStream::putColumn(postfix, this, i);
        }
        // The error is recorded before the failure is returned, so a test whose text names an
        // unknown column shows its number when compile fails.
        addNativeResourceError(BASE_STATE_NAME_NOT_FOUND, FLATMSG_COLUMN_NOT_FOUND,
                               reinterpret_cast<const char*>(name));
        return UTFAILURE;
    }
    UtStatus getFieldValue(const U8* node, FlatDataValue* value, S16* sqlType, U32* precision,
                           S16* scale) override {
        // The column number comes out of the node, not from a name lookup, and at() throws if it
        // does not belong to Columns.
        return deliver(Columns.at(getGetFieldColumn(node)), value, sqlType, precision, scale);
    }
    UtStatus getParamValue(U16 paramNo, FlatDataValue* value, S16* sqlType, U32* precision,
                           S16* scale) override {
        return deliver(Params.at(paramNo), value, sqlType, precision, scale);
    }
    UtStatus setParamType(S16, U16) override { return UTSUCCESS; }
    // A null pointer is the answer for an index without a subquery. The damaged-stream test
    // depends on it: index 4 with no subqueries set must end in an error.
    FlatSubQueryRows* getSubQuery(U16 index) override {
        return index < SubQueries.size() ? SubQueries[index] : nullptr;
    }

private:
    static UtStatus deliver(const Cell& cell, FlatDataValue* value, S16* sqlType,
                            U32* precision, S16* scale) {
        // The type and precision are set for a NULL as well, because the evaluator may need to
        // know which type the missing value would have had.
        cell.fill(value);
        *sqlType = cell.SqlType;
        *precision = cell.Precision;
        *scale = 0;
        return UTSUCCESS;
    }
};

// --- Streams built node by node ----------------------------------------------

using Bytes = std::vector<U8>;

// Builds one node: a two-byte length with the low byte first, the opcode, the payload, then the
// operands as complete nodes of their own. The length covers everything behind itself, so a double
// constant has 1 + 8 = 9 and takes 11 bytes, and a PLUS over two of them has 1 + 22 = 23 and takes
// 25.
Bytes node(FlatOp op, const Bytes& payload = {}, std::initializer_list<Bytes> operands = {}) {
    size_t length = 1 + payload.size();
    for (const Bytes& o : operands)
        length += o.size();
    // The length has 16 bits, so a node with its operands must stay below 65536 bytes; higher bits
    // would be lost here.
    Bytes out = {U8(length), U8(length >> 8), U8(op)};
    out.insert(out.end(), payload.begin(), payload.end());
    for (const Bytes& o : operands)
        out.insert(out.end(), o.begin(), o.end());
    return out;
}

Bytes numberNode(F64 x) { return node(FlatOp::FLT_CONST, bytesOf(&x, sizeof x)); }
// Low byte first, like the node length, whatever the machine's own order is.
Bytes u16(U16 v) { return {U8(v), U8(v >> 8)}; }

// The expected outcome of one evaluation.
struct Outcome {
    // Selects which of the other fields counts. NUMBER, DATE and LOGICAL share Number: a plain
    // value, a Julian day number, and 1 or 0.
    enum Kind { NUMBER, TEXT, LOGICAL, DATE, NULLED, ERROR } K;
    F64 Number = 0;
    std::string Text;
    U16 Error = 0;
};
Outcome num(F64 x) { return {Outcome::NUMBER, x, {}, 0}; }
Outcome str(const std::string& s) { return {Outcome::TEXT, 0, s, 0}; }
Outcome yes() { return {Outcome::LOGICAL, 1, {}, 0}; }
Outcome no() { return {Outcome::LOGICAL, 0, {}, 0}; }
// A date result leaves the evaluator as a double holding the Julian day, so the expectation is
// converted to the same form.
Outcome day(int y, int m, int d) { return {Outcome::DATE, julian(y, m, d), {}, 0}; }
Outcome null() { return {Outcome::NULLED, 0, {}, 0}; }
Outcome error(U16 number) { return {Outcome::ERROR, 0, {}, number}; }

class FlatOpStreamEvalTest : public ::testing::Test {
protected:
    void SetUp() override {
        UtErrorKeeper::clearAll();
        ASSERT_EQ(Info.createStack(), UTSUCCESS);
        // The order is fixed by the hand-built streams, which address a as column 0 and b as
        // column 1. The columns c and v differ in type as well as content: c is CHAR padded to 6,
        // v is VARCHAR with one real trailing blank. In m, 6 bytes hold 3 characters, which
        // separates counting bytes from counting characters.
        Stream.Columns = {
            integer("a", 7),
            text("b", SQL_VARCHAR, 10, "ABCD"),
            text("c", SQL_CHAR, 6, "AB    "),
            date("d", 2000, 1, 1),
            nullCell("n", SQL_INTEGER, 10),
            text("m", SQL_CHAR, 6, "\xC3\x84\xC3\x96\xC3\xBC"),  // ÄÖü
            {"f", SQL_BIT, 1, INTERNAL_TYPE_BIT1, {1}},
            text("v", SQL_VARCHAR, 10, "AB "),
            nullCell("nd", SQL_TYPE_DATE, 10),
            nullCell("nc", SQL_CHAR, 4),
        };
    }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    // Sets the stream to bytes followed by EOCS.
    void setStream(const Bytes& top) {
        // The copy has one byte more than the node for the end mark. It is allocated with malloc
        // and handed to the stream, and the fixture does not free it.
        U8* copy = static_cast<U8*>(std::malloc(top.size() + 1));
        std::memcpy(copy, top.data(), top.size());
        copy[top.size()] = 0;
        Stream.setCompiledExpr(copy);
    }

    // Clears old errors first, so that a number reported after a failure belongs to this
    // expression.
    bool compile(const char* expression) {
        UtErrorKeeper::clearAll();
        Stream.Markers = 0;
        const U8* at = reinterpret_cast<const U8*>(expression);
        FlatPostfixBuffer postfix;
        S16 type = 0;
        U32 length = 0;
        // The first step parses the text into postfix order, and the second turns that into the
        // prefix form the evaluator walks, where an operator stands before its operands. The
        // second step is skipped when the first fails, because the buffer is then not a complete
        // expression.
        return Stream.compileExpr(&ParseTable, nullptr, &at, &postfix, nullptr, &type, &length,
                                  0) == UTSUCCESS &&
               Stream.postfixToPrefix(&ParseTable, &postfix) == UTSUCCESS;
    }

    // Evaluates the stream and checks the outcome against expected.
    void expectOutcome(const Outcome& expected) {
        FlatDataValue value;
        UtStatus status = Stream.evaluateExpression(&value);
        // Checked before the status, so it applies to failed evaluations too: an operand left
        // behind by an error would shift the offsets of the next evaluation.
        EXPECT_EQ(Info.getEvaluatorStackOffset(), 0u) << "the stack is left as it was";
        if (expected.K == Outcome::ERROR) {
            EXPECT_EQ(status, UTFAILURE);
            EXPECT_EQ(lastErrorNumber(), expected.Error);
            return;
        }
        ASSERT_EQ(status, UTSUCCESS) << lastErrorNumber();
        if (expected.K == Outcome::NULLED) {
            EXPECT_TRUE(value.isValueNull());
            return;
        }
        ASSERT_FALSE(value.isValueNull());
        switch (expected.K) {
        case Outcome::NUMBER:
        // Dates and numbers share this branch because both arrive as doubles. The bytes are copied
        // out with memcpy since the buffer need not be aligned for a double.
        case Outcome::DATE: {
            ASSERT_EQ(value.getFormat(), INTERNAL_TYPE_F64);
            F64 x;
            std::memcpy(&x, value.getValueBuffer(), sizeof x);
            // The tolerance absorbs rounding in results such as 1.23. For very large numbers such
            // as 1e300 it amounts to equality, as neighbouring doubles there lie much further
            // apart.
            EXPECT_NEAR(x, expected.Number, 1e-9);
            break;
        }
        case Outcome::TEXT:
            ASSERT_EQ(value.getFormat(), INTERNAL_TYPE_STRING);
            // The text is taken by its length, so extra or missing trailing blanks make the
            // comparison fail.
            EXPECT_EQ(std::string(static_cast<const char*>(value.getValueBuffer()),
                                  value.getValueLength()),
                      expected.Text);
            break;
        // LOGICAL is what remains here, as ERROR and NULLED have returned above. The byte must be
        // exactly 1 or 0, not merely nonzero.
        default:
            ASSERT_EQ(value.getFormat(), INTERNAL_TYPE_BIT1);
            EXPECT_EQ(*static_cast<const U8*>(value.getValueBuffer()), U8(expected.Number));
            break;
        }
    }

    struct Case {
        const char* Text;
        Outcome Expected;
    };
    void expectCases(const std::vector<Case>& cases) {
        // A text that does not compile ends the loop, as ASSERT_TRUE returns from this function. A
        // wrong outcome does not: the assertions inside expectOutcome return from there, and the
        // next case still runs. The trace adds the expression to each failure message.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Text);
            ASSERT_TRUE(compile(c.Text)) << lastErrorNumber();
            expectOutcome(c.Expected);
        }
    }

    FlatParseTable ParseTable;
    // Declared before Stream, which receives its address during construction. Members are
    // destroyed in reverse order, so the info object also outlives the stream.
    FlatOpStreamGlobalInfo Info;
    StandInStream Stream{&Info};
};

// --- Streams built by hand: constants, columns and the stream's guards ------

TEST_F(FlatOpStreamEvalTest, HandBuiltStreamsEvaluate) {
    void* self = &Stream;
    // A GET_FIELD payload is the address of the stream that owns the column, followed by the
    // two-byte column number appended below.
    Bytes field = bytesOf(&self, sizeof self);
    Bytes columnA = field, columnB = field;
    columnA.insert(columnA.end(), {0, 0});
    columnB.insert(columnB.end(), {1, 0});
    // A division by zero yields NULL rather than an error, and the binary constant is written as
    // hexadecimal digits, so the four digits 0AFF have length 2.
    struct {
        Bytes Top;
        Outcome Expected;
    } const cases[] = {
        {node(FlatOp::PLUS, {}, {node(FlatOp::GET_FIELD, columnA), numberNode(1)}), num(8)},
        {node(FlatOp::DIVIDE, {}, {numberNode(7), numberNode(0)}), null()},
        {node(FlatOp::CHR_CONST, {'A', 'B', 0}), str("AB")},
        {node(FlatOp::CAT_PLUS, {}, {node(FlatOp::GET_FIELD, columnB), node(FlatOp::CHR_CONST, {'x', 0})}),
         str("ABCDx")},
        {node(FlatOp::LOG_CONST, {1}), yes()},
        {node(FlatOp::NULL_CONST), null()},
        {node(FlatOp::LEN, {}, {node(FlatOp::BIN_CONST, {'0', 'A', 'F', 'F', 0})}), num(2)},
    };
    for (const auto& c : cases) {
        setStream(c.Top);
        expectOutcome(c.Expected);
    }
}

// A producer whose integer lies in the stack's free part, as a nested
// evaluation's result on the same statement does.
class StackCellStream : public StandInStream {
public:
    using StandInStream::StandInStream;

protected:
    UtStatus getFieldValue(const U8*, FlatDataValue* value, S16* sqlType, U32* precision,
                           S16* scale) override {
        FlatOpStreamGlobalInfo& info = *getGlobalInfo();
        S32 x = 7;
        // This is the first free byte, exactly where the next push will write. The top is not
        // moved, so the 7 is lost if the evaluator pushes something, or moves the stack, before it
        // has read the value.
        U8* free = info.getEvaluatorStackOffsetPtr(info.getEvaluatorStackOffset());
        std::memcpy(free, &x, sizeof x);
        value->setValueBuffer(free, false);
        value->setValueLength(sizeof x);
        value->setFormat(INTERNAL_TYPE_S32);
        value->setBytesRemaining(0);
        *sqlType = SQL_INTEGER;
        *precision = 10;
        *scale = 0;
        return UTSUCCESS;
    }
};

// Every integer and floating cell, at its extremes, becomes the double the
// general conversion makes of it; a cell shorter than its type fails as it does.
TEST_F(FlatOpStreamEvalTest, NumberCellsBecomeTheDoublesOfTheGeneralConversion) {
    struct NumberCase {
        InternalType Format;
        Bytes Value;
        F64 Expected;
        S16 SqlType;
    };
    // The type of x decides how many bytes the cell gets, so the casts in the table below matter.
    // The expected double comes from the language's own conversion.
    auto cell = [](InternalType format, auto x, S16 sqlType) {
        return NumberCase{format, bytesOf(&x, sizeof x), F64(x), sqlType};
    };
    // The extremes catch a wrong width or sign: 255 read as signed would be -1. Large integers
    // have no exact double: -9007199254740993 is -(2^53 + 1) and becomes -9007199254740992, and
    // the largest S64 becomes 2^63.
    const NumberCase cases[] = {
        cell(INTERNAL_TYPE_S8, S8(-128), SQL_TINYINT),
        cell(INTERNAL_TYPE_S8, S8(127), SQL_TINYINT),
        cell(INTERNAL_TYPE_U8, U8(255), SQL_TINYINT),
        cell(INTERNAL_TYPE_S16, S16(-32768), SQL_SMALLINT),
        cell(INTERNAL_TYPE_S16, S16(32767), SQL_SMALLINT),
        cell(INTERNAL_TYPE_U16, U16(65535), SQL_SMALLINT),
        cell(INTERNAL_TYPE_S32, S32(-2147483647 - 1), SQL_INTEGER),
        cell(INTERNAL_TYPE_S32, S32(2147483647), SQL_INTEGER),
        cell(INTERNAL_TYPE_U32, U32(4294967295u), SQL_INTEGER),
        cell(INTERNAL_TYPE_S64, std::numeric_limits<S64>::min(), SQL_BIGINT),
        cell(INTERNAL_TYPE_S64, std::numeric_limits<S64>::max(), SQL_BIGINT),
        cell(INTERNAL_TYPE_S64, S64(-9007199254740993), SQL_NUMERIC),  // rounds
        cell(INTERNAL_TYPE_U64, std::numeric_limits<U64>::max(), SQL_BIGINT),
        cell(INTERNAL_TYPE_F32, std::numeric_limits<float>::max(), SQL_REAL),
        cell(INTERNAL_TYPE_F32, -std::numeric_limits<float>::denorm_min(), SQL_FLOAT),
        cell(INTERNAL_TYPE_F64, std::numeric_limits<F64>::lowest(), SQL_DOUBLE),
        cell(INTERNAL_TYPE_S32, S32(-5), SQL_DECIMAL),
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.Format << " value " << c.Expected);
        FlatDataValue value;
        value.setValueBuffer(const_cast<U8*>(c.Value.data()), false);
        value.setValueLength(U32(c.Value.size()));
        value.setFormat(c.Format);
        F64 general = 0;
        ASSERT_EQ(BaseConvertNum(c.Format, c.Value.data(), U32(c.Value.size()),
                                 INTERNAL_TYPE_F64, &general, sizeof general, 20, 0, nullptr,
                                 nullptr),
                  UTSUCCESS);
        S16 type = 0;
        // Starts as true, so the check below fails if the call forgets to set it for a value that
        // is not NULL.
        bool isNull = true;
        ASSERT_EQ(Stream.evalConvertValue(&value, &type, &isNull, c.SqlType, 20, 0), UTSUCCESS);
        EXPECT_EQ(type, SQL_DOUBLE);
        EXPECT_FALSE(isNull);
        // Exactly one double may be on the stack, however wide the cell was.
        ASSERT_EQ(Info.getEvaluatorStackOffset(), sizeof(F64));
        F64 pushed = 0;
        std::memcpy(&pushed, Info.getEvaluatorStackOffsetPtr(0), sizeof pushed);
        EXPECT_EQ(pushed, c.Expected);
        // Compares the bit patterns, which is stricter than ==: a zero with the wrong sign would
        // pass the line above but not this one.
        EXPECT_EQ(std::memcmp(&pushed, &general, sizeof pushed), 0);
        // The result is left on the stack by evalConvertValue, so the test takes it off itself to
        // let the next case start at offset 0.
        Info.setEvaluatorStackPtr(0);
    }

    S32 x = 7;
    for (InternalType format : {INTERNAL_TYPE_S32, INTERNAL_TYPE_S64, INTERNAL_TYPE_F32}) {
        SCOPED_TRACE(format);
        UtErrorKeeper::clearAll();
        FlatDataValue shortCell;
        shortCell.setValueBuffer(&x, false);
        // Half the size each format needs: 4 bytes for the 8-byte integer, 2 for the two 4-byte
        // formats.
        shortCell.setValueLength(format == INTERNAL_TYPE_S64 ? 4 : 2);
        shortCell.setFormat(format);
        F64 general = 0;
        EXPECT_EQ(shortCell.convertData(INTERNAL_TYPE_F64, &general, sizeof general, 10, 0,
                                        nullptr),
                  UTFAILURE);
        // The general conversion runs first and its error number is kept. The list is then
        // cleared, so that the second number must come from evalConvertValue and cannot be the old
        // one.
        U16 generalError = lastErrorNumber();
        UtErrorKeeper::clearAll();
        S16 type = 0;
        bool isNull = false;
        EXPECT_EQ(Stream.evalConvertValue(&shortCell, &type, &isNull, SQL_INTEGER, 10, 0),
                  UTFAILURE);
        EXPECT_EQ(lastErrorNumber(), generalError);
        // A failed conversion must leave nothing on the stack, not even space reserved for the
        // double.
        EXPECT_EQ(Info.getEvaluatorStackOffset(), 0u);
    }
}

TEST_F(FlatOpStreamEvalTest, AValueInTheStacksFreePartIsReadBeforeTheStackGrows) {
    // A second stream on the same info object. Its nodes must carry its own address, so that the
    // overridden getFieldValue is the one that delivers the column.
    StackCellStream stream(&Info);
    void* self = &stream;
    Bytes field = bytesOf(&self, sizeof self);
    field.insert(field.end(), {0, 0});
    // 508 blanks leave the integer the last 4 bytes of the block.
    Bytes top = node(FlatOp::CAT_PLUS, {}, {node(FlatOp::SPACE, {}, {numberNode(508)}),
                                            node(FlatOp::STRVAL, {}, {node(FlatOp::GET_FIELD, field)})});
    U8* copy = static_cast<U8*>(std::malloc(top.size() + 1));
    std::memcpy(copy, top.data(), top.size());
    copy[top.size()] = 0;
    stream.setCompiledExpr(copy);
    FlatDataValue value;
    ASSERT_EQ(stream.evaluateExpression(&value), UTSUCCESS) << lastErrorNumber();
    ASSERT_EQ(value.getValueLength(), 509u);
    // The 508 blanks fill offsets 0 to 507 of the result, so the digit is at index 508. Any other
    // character means that the integer was read after its bytes had been overwritten or left
    // behind.
    EXPECT_EQ(static_cast<const U8*>(value.getValueBuffer())[508], '7');
    // Makes sure that the case really happened: without growth beyond the first 512 bytes the test
    // would prove nothing.
    EXPECT_GT(Info.getEvaluatorStackLen(), 512u);
}

TEST_F(FlatOpStreamEvalTest, ADamagedStreamFailsWithoutReadingPastItsNodes) {
    Bytes seven = numberNode(7);
    Bytes cut = seven;
    // A double constant needs 1 + 8 = 9. With 5 the node claims an opcode and 4 payload bytes,
    // although 8 follow.
    cut[0] = 5;  // the payload does not fit the length
    Bytes noNul = node(FlatOp::CHR_CONST, {'A', 'B'});
    const Bytes cases[] = {
        node(FlatOp::PLUS, {}, {seven}),                           // an operand missing
        node(FlatOp::PLUS, {}, {cut, seven}),                      // a short constant
        node(FlatOp::UPPER, {}, {noNul}),                          // text without its end
        node(FlatOp(99)),                                          // no such opcode
        node(FlatOp::EOCS),
        node(FlatOp::SUBSTR, {7}, {node(FlatOp::CHR_CONST, {'A', 0}), seven}),  // argument count
        node(FlatOp::EQ, {}, {numberNode(8), node(FlatOp::ANY, u16(3), {seven})}),  // list count
        node(FlatOp::OUTERLEFT, {U8(FlatOp::PLUS)}, {seven, seven}),
        node(FlatOp::EXISTS, u16(4)),                              // no such subquery
        // A branch no row has taken yet is checked as well.
        node(FlatOp::IIF, {},
             {node(FlatOp::LOG_CONST, {1}), seven, node(FlatOp::UMINUS, {}, {cut})}),
    };
    for (const Bytes& top : cases) {
        // Byte 2 is the opcode, behind the two length bytes, which identifies the failing case.
        SCOPED_TRACE(int(top[2]));
        UtErrorKeeper::clearAll();
        setStream(top);
        expectOutcome(error(3930));
    }
    // Nesting deeper than any expression is refused, not followed down.
    Bytes deep = node(FlatOp::LOG_CONST, {1});
    // Each turn puts a 3-byte UNOT around the node. After 2000 turns the stream has 4 + 3 * 2000 =
    // 6004 bytes, so the depth is the limit being tested, and the size bound keeps the node length
    // within its 16 bits should the count be raised.
    for (int i = 0; i < 2000 && deep.size() < 60000; ++i)
        deep = node(FlatOp::UNOT, {}, {deep});
    setStream(deep);
    // The same number as for a full stack, not the 3930 of a damaged stream: the nodes are well
    // formed, just too deep.
    expectOutcome(error(3946));
}

TEST_F(FlatOpStreamEvalTest, AStreamIsCheckedOnceButEveryNewStreamAndOutsideNodeAgain) {
    Bytes seven = numberNode(7);
    Bytes damaged = node(FlatOp::PLUS, {}, {seven});
    setStream(node(FlatOp::PLUS, {}, {seven, seven}));
    expectOutcome(num(14));
    // The second run covers the path on which the stream has already been checked; it must give
    // the same sum.
    expectOutcome(num(14));
    // Replacing the stream has to withdraw the earlier approval, or this PLUS with one operand
    // would be evaluated unchecked.
    setStream(damaged);
    expectOutcome(error(3930));
    UtErrorKeeper::clearAll();
    // Run again because a failed check must not be remembered as a passed one. The list was
    // cleared in between, so the error is a new one.
    expectOutcome(error(3930));
    ASSERT_TRUE(compile("a + 1"));
    expectOutcome(num(8));

    // A node handed in from outside the checked stream.
    UtErrorKeeper::clearAll();
    // evalOperand takes the address of this pointer and moves it along the nodes, so it is set
    // again before the second call.
    const U8* at = damaged.data();
    S16 type = 0;
    bool isNull = false;
    EXPECT_EQ(Stream.evalOperand(&at, &type, &isNull), UTFAILURE);
    EXPECT_EQ(lastErrorNumber(), 3930);
    EXPECT_EQ(Info.getEvaluatorStackOffset(), 0u);
    Bytes sound = node(FlatOp::PLUS, {}, {seven, seven});
    at = sound.data();
    ASSERT_EQ(Stream.evalOperand(&at, &type, &isNull), UTSUCCESS);
    // After success the pointer stands directly behind the node and its operands, here 25 bytes
    // on, which is how an operator finds its next operand.
    EXPECT_EQ(at, sound.data() + sound.size());
    EXPECT_EQ(type, SQL_DOUBLE);
    F64 sum = 0;
    std::memcpy(&sum, Info.getEvaluatorStackOffsetPtr(0), sizeof sum);
    EXPECT_EQ(sum, 14.0);
    // evalOperand leaves its result on the stack for the caller, unlike evaluateExpression, so the
    // test removes it.
    Info.setEvaluatorStackPtr(0);
}

// --- Expressions compiled from text ------------------------------------------

TEST_F(FlatOpStreamEvalTest, ArithmeticDatesAndTheBlankDate) {
    // INT cuts toward zero, while ROUND takes halves away from it: ROUND(1250, -2) rounds 12.5 to
    // 13 and gives 1300. February 2000 has 29 days, hence the 29 between the first days of
    // February and March. DAYOFWEEK counts from Sunday as 1, so Saturday, 2000-01-01, is 7.
    expectCases({
        {"a + 1", num(8)},
        {"a - 2 - 3", num(2)},
        {"-a * 2", num(-14)},
        {"7 / 0", null()},
        {"7 / 2", num(3.5)},
        {"MOD(7, 0)", null()},
        {"MOD(7, 3)", num(1)},
        {"n + 1", null()},
        {"f + 1", num(2)},
        {"{2000-03-01} - {2000-02-01}", num(29)},
        {"{2000-02-28} + 2", day(2000, 3, 1)},
        {"d + 31", day(2000, 2, 1)},
        {"d - 1", day(1999, 12, 31)},
        {"d - {1999-12-01}", num(31)},
        // The blank date absorbs numbers and gives no days against a date.
        {"YEAR(CTOD('') + 5)", num(0)},
        {"CTOD('') + 5", null()},
        {"d - CTOD('')", num(0)},
        {"CTOD('') - d", num(0)},
        {"INT(-2.7)", num(-2)},
        {"INT(2.7)", num(2)},
        {"ROUND(2.5, 0)", num(3)},
        {"ROUND(-2.5, 0)", num(-3)},
        {"ROUND(1.2345, 2)", num(1.23)},
        {"ROUND(1250, -2)", num(1300)},
        // Places beyond a double's range neither overflow nor divide 0 by 0.
        {"ROUND(1.5, 400)", num(1.5)},
        {"ROUND(1e300, 10)", num(1e300)},
        {"ROUND(1250, -400)", num(0)},
        {"MIN(3, a)", num(3)},
        {"MAX(3, a)", num(7)},
        {"MONTH(d) + DAY(d) * 100 + YEAR(d) * 10000", num(20000101)},
        {"DAYOFWEEK(d)", num(7)},
        {"DAYOFWEEK({2024-03-10})", num(1)},
        {"DAYOFWEEK({2000-02-29})", num(3)},
    });
}

TEST_F(FlatOpStreamEvalTest, ComparisonsKeepTheTrailingBlankRulesAndThreeValuedLogic) {
    // Every test gets a new fixture and with it a new info object, so a mode set here does not
    // reach other tests and needs no reset.
    Info.setAnsiSql(true);
    // A comparison with NULL is unknown, but a part that decides the result still counts: "a
    // BETWEEN NULL AND 5" is false because 7 <= 5 already fails, whereas "a BETWEEN 1 AND NULL"
    // stays unknown. CHR(0) raises an error when evaluated, so the cases that contain it succeed
    // only if that operand is skipped.
    expectCases({
        {"c = 'AB'", yes()},
        {"'AB' = c", yes()},
        {"v = 'AB'", no()},
        {"'AB ' = 'AB'", no()},
        {"v = 'AB '", yes()},
        {"b > 'ABC'", yes()},
        {"b < 'ABC'", no()},
        {"a >= 7", yes()},
        {"a <> 7", no()},
        {"f = .T.", yes()},
        {"n = NULL", null()},
        {"NULL = NULL", null()},
        {"n IS NULL", yes()},
        {"a IS NULL", no()},
        {"n = 1 AND 1 = 0", no()},
        {"1 = 0 AND n = 1", no()},
        {"n = 1 AND 1 = 1", null()},
        {"n = 1 OR 1 = 1", yes()},
        {"n = 1 OR 1 = 0", null()},
        {"NOT (n = 1)", null()},
        {"NOT (a = 1)", yes()},
        {"a BETWEEN NULL AND 5", no()},
        {"a BETWEEN 1 AND NULL", null()},
        {"n NOT BETWEEN 1 AND 5", null()},
        {"a NOT BETWEEN 1 AND NULL", null()},
        {"a BETWEEN 7 AND 8", yes()},
        {"a NOT BETWEEN 1 AND 5", yes()},
        {"a IN (1, 7, 9)", yes()},
        {"a IN (1, 2)", no()},
        {"a IN (1, NULL)", null()},
        {"a IN (7, NULL)", yes()},
        {"a NOT IN (1, 2)", yes()},
        {"a NOT IN (7)", no()},
        {"'A%B' LIKE 'A\\%B'", yes()},
        {"'AXB' LIKE 'A\\%B'", no()},
        {"'A_B' LIKE 'A\\_B'", yes()},
        {"'AXB' LIKE 'A\\_B'", no()},
        {"b LIKE 'AB%'", yes()},
        {"b LIKE '_BCD'", yes()},
        {"c LIKE 'AB'", yes()},
        {"v LIKE 'AB'", no()},
        // Prefix patterns: blanks count only between two VARCHAR values.
        {"c LIKE 'AB%'", yes()},
        {"c LIKE 'AB %'", no()},
        {"v LIKE 'AB %'", yes()},
        {"v LIKE 'AB  %'", no()},
        {"b LIKE 'ABCDE%'", no()},
        {"b LIKE 'ab%'", no()},
        {"b LIKE 'AB%%'", yes()},
        {"b LIKE '%'", yes()},
        {"'' LIKE '%'", yes()},
        {"m LIKE '\xC3\x84%'", yes()},
        {"m LIKE '\xC3%'", no()},
        {"b LIKE 'AB%D'", yes()},
        // An operand that decides leaves the other unevaluated.
        {"1 = 0 AND CHR(0) = 'A'", no()},
        {"1 = 1 OR CHR(0) = 'A'", yes()},
        {"IIF(a > 5, 'x', CHR(0))", str("x")},
        {"'e' < 'F'", no()},
    });
    // By byte value 'e' (101) comes after 'F' (70), so the last case above is false. The
    // international order reverses that, yet 'e' and 'E' remain different. The expression is
    // compiled again after the change.
    Info.setIntlSort(true);
    expectCases({{"'e' < 'F'", yes()}, {"'e' = 'E'", no()}});
}

// The last case builds two strings of 7 * 6000 = 42000 blanks. Each fits on the stack alone, but
// together they need 84000 bytes, more than the limit of 65024.
TEST_F(FlatOpStreamEvalTest, StringFunctionsCountCharacters) {
    // With a = 7, a - 8 is a negative count and gives an empty string. The product 7 * 613566757
    // is 2^32 + 3; cut to 32 bits it would be 3 and return "ABC" instead of "ABCD". STR gives up
    // decimals before it gives up the number: 2.5 in width 3 loses its second decimal, while -99.6
    // rounds to -100, needs 4 places and becomes asterisks.
    expectCases({
        {"SUBSTR('ABCDE', 2, 3)", str("BCD")},
        {"SUBSTR('ABCDE', 2)", str("BCDE")},
        {"SUBSTR(b, 9)", str("")},
        {"SUBSTR('ABC', 0, 2)", str("")},
        {"SUBSTR(b, 2, 8)", str("BCD")},
        {"SUBSTR(b, 2, a - 8)", str("")},
        {"SUBSTR(b, a - 5, a)", str("BCD")},
        {"LEFT(b, a - 8)", str("")},
        {"RIGHT(b, a)", str("ABCD")},
        {"SUBSTR(m, 2, 1)", str("\xC3\x96")},
        {"LEFT(b, 5)", str("ABCD")},
        {"LEFT(b, a * 613566757)", str("ABCD")},  // 2^32 + 3 characters
        {"LEFT('ABC', 0)", str("")},
        {"LEFT(m, 2)", str("\xC3\x84\xC3\x96")},
        {"RIGHT('ABC', 2)", str("BC")},
        {"RIGHT(b, 9)", str("ABCD")},
        {"RIGHT(m, 1)", str("\xC3\xBC")},
        {"LEN(m)", num(3)},
        {"LEN(c)", num(6)},
        {"LEN('')", num(0)},
        {"UPPER('\xC3\xA4x\xC3\xB6')", str("\xC3\x84X\xC3\x96")},
        {"LOWER(m)", str("\xC3\xA4\xC3\xB6\xC3\xBC")},
        {"RTRIM(c) + '|'", str("AB|")},
        {"LTRIM('  A ') + '|'", str("A |")},
        {"'AB  ' - 'CD'", str("ABCD  ")},
        {"'AB' + 'CD'", str("ABCD")},
        {"SPACE(3) + '|'", str("   |")},
        {"LEN(SPACE(600) + 'x')", num(601)},
        {"STR(3.14159, 6, 2)", str("  3.14")},
        {"STR(123456, 3)", str("***")},
        {"STR(-12.5, 6, 1)", str(" -12.5")},
        {"STR(-0.001, 5, 2)", str("  .00")},
        {"STR(42)", str("        42")},
        {"STR(2.5, 3, 2)", str("2.5")},
        {"STR(-9.6, 3)", str("-10")},
        {"STR(-99.6, 3)", str("***")},
        {"STR(1, 2, 2)", error(3949)},
        {"CHR(65)", str("A")},
        {"CHR(233)", str("\xC3\xA9")},
        {"CHR(0)", error(3952)},
        {"CHR(256)", error(3952)},
        {"NUMVAL('  -12.50xyz')", num(-12.5)},
        {"DTOS(d)", str("20000101")},
        {"DTOC(d)", str("01/01/00")},
        {"DTOC(d, 11, '.')", str("01.01.2000")},
        {"TTOC({2000-01-02 13:04:05}, 1)", str("20000102130405")},
        {"YEAR(CTOD('31.12.1999', 1, '.'))", num(1999)},
        {"IIF(a > 5, 'big', 'small')", str("big")},
        {"IIF(a > 50, 'big', 'small')", str("small")},
        {"IIF(n > 5, 'big', 'small')", null()},
        {"STRVAL(a)", str("7")},
        {"STRVAL(d)", str("01/01/00")},
        {"STRVAL(a = 7)", str("True")},
    });
    // Beyond the largest block the stack refuses to grow.
    expectCases({{"LEN(SPACE(a * 6000) + SPACE(a * 6000))", error(3946)}});
}

TEST_F(FlatOpStreamEvalTest, BlanksAndNullDatesFollowTheConnectionsModes) {
    // A blank date stays a date inside the expression and is NULL outside;
    // in ANSI mode bad text is NULL at once and a NULL date column is NULL.
    expectCases({
        {"CTOD('99/99/99')", null()},
        {"YEAR(CTOD('99/99/99'))", num(0)},
        {"YEAR(nd)", num(0)},
        {"nd IS NULL", no()},
        {"nc IS NULL", yes()},
    });
    // The modes add up: the next group runs in ANSI mode, and the last one with both settings on.
    // The texts are compiled anew in each group.
    Info.setAnsiSql(true);
    expectCases({
        {"YEAR(CTOD('99/99/99'))", null()},
        {"nd IS NULL", yes()},
    });
    // Now a string of blanks counts as NULL, and a NULL CHAR column takes part as blanks of its
    // full width, so LEN(nc) is its precision, 4. The column c stays a value because it has
    // characters besides its blanks.
    Info.setAllBlanksMeansNull(true);
    expectCases({
        {"SPACE(3)", null()},
        {"SPACE(3) IS NULL", yes()},
        {"LEN(nc)", num(4)},
        {"c IS NULL", no()},
    });
}

TEST_F(FlatOpStreamEvalTest, ParametersAndLongValuesArriveChunkByChunk) {
    // The order must match the markers: in the second expression the first "?" reads 41 and the
    // second "xyz".
    Stream.Params = {integer("p1", 41), text("p2", SQL_VARCHAR, 20, "xyz")};
    std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    Cell chunked = text("t", SQL_LONGVARCHAR, 1000, alphabet);
    // The 26 letters arrive as five chunks of 5 and one of 1. RIGHT(t, 3) then needs "XY" from the
    // fifth chunk and "Z" from the last, so it fails if the pieces are not joined properly.
    chunked.ChunkSize = 5;
    // The chunks of 100 do not divide the compare size of 512 evenly, so the limit falls 12 bytes
    // into the sixth chunk and has to cut it.
    Cell huge = text("h", SQL_LONGVARCHAR, 2000, std::string(1500, 'q'));
    huge.ChunkSize = 100;
    // Appended behind the fixture's columns, which leaves the numbers of the existing ones
    // unchanged.
    Stream.Columns.push_back(chunked);
    Stream.Columns.push_back(huge);
    expectCases({
        {"? + 1", num(42)},
        {"? + 1 = 42 AND ? = 'xyz'", yes()},
        {"LEN(t)", num(26)},
        {"t = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'", yes()},
        {"RIGHT(t, 3)", str("XYZ")},
        // Long values take part up to the compare size only.
        {"LEN(h)", num(512)},
    });
}


// --- Subqueries ----------------------------------------------------------------

TEST_F(FlatOpStreamEvalTest, ValuesComparedWithASubqueryByItsQuantifier) {
    using Values = std::vector<std::optional<F64>>;
    const Values sorted = {1, 3, 5};
    // The NULL stands in front, where the sorted order of an uncorrelated subquery puts it, so a
    // search has to step over it to reach 1 and 3.
    const Values withNull = {std::nullopt, 1, 3};
    const Values same = {3, 3, 3};
    const Values unsorted = {5, 1, 3};
    // The two modes treat a NULL differently: for 2 against {NULL, 1, 3}, NE with ALL is true when
    // uncorrelated and false when correlated. With no rows at all they agree in the cases listed:
    // EQ with ANY is false and NE with ALL is true.
    struct {
        Values Rows;
        bool Correlated;
        F64 X;
        FlatOp Op;
        FlatOp Vector;
        bool Expected;
    } const cases[] = {
        {sorted, false, 3, FlatOp::EQ, FlatOp::ANY, true},     // IN
        {sorted, false, 4, FlatOp::EQ, FlatOp::ANY, false},
        {sorted, false, 4, FlatOp::NE, FlatOp::ALL, true},     // NOT IN
        {sorted, false, 5, FlatOp::NE, FlatOp::ALL, false},
        {sorted, false, 6, FlatOp::GT, FlatOp::ALL, true},
        {sorted, false, 5, FlatOp::GT, FlatOp::ALL, false},
        {sorted, false, 0, FlatOp::LT, FlatOp::ALL, true},
        {sorted, false, 2, FlatOp::GT, FlatOp::ANY, true},
        {sorted, false, 1, FlatOp::GT, FlatOp::ANY, false},
        {sorted, false, 5, FlatOp::LE, FlatOp::ANY, true},
        {sorted, false, 6, FlatOp::LE, FlatOp::ANY, false},
        {sorted, false, 3, FlatOp::NE, FlatOp::ANY, true},
        {same, false, 3, FlatOp::NE, FlatOp::ANY, false},
        {same, false, 3, FlatOp::EQ, FlatOp::ALL, true},
        {withNull, false, 1, FlatOp::EQ, FlatOp::ANY, true},
        {withNull, false, 3, FlatOp::EQ, FlatOp::ANY, true},
        {withNull, false, 2, FlatOp::NE, FlatOp::ALL, true},
        {withNull, false, 3, FlatOp::NE, FlatOp::ANY, true},  // 1 differs, behind the NULL
        {{std::nullopt, 3}, false, 3, FlatOp::NE, FlatOp::ANY, false},
        {{}, false, 1, FlatOp::EQ, FlatOp::ANY, false},
        {{}, false, 1, FlatOp::NE, FlatOp::ALL, true},
        {{}, false, 1, FlatOp::GT, FlatOp::ALL, true},
        {{}, false, 1, FlatOp::NE, FlatOp::ANY, false},
        {unsorted, true, 3, FlatOp::EQ, FlatOp::ANY, true},
        {unsorted, true, 4, FlatOp::EQ, FlatOp::ANY, false},
        {unsorted, true, 0, FlatOp::LT, FlatOp::ALL, true},
        {unsorted, true, 2, FlatOp::LT, FlatOp::ALL, false},
        {withNull, true, 2, FlatOp::NE, FlatOp::ALL, false},  // a NULL never differs
        {{}, true, 1, FlatOp::EQ, FlatOp::ANY, false},
        // Nothing to differ from: NOT IN holds, as for an uncorrelated one.
        {{}, true, 1, FlatOp::NE, FlatOp::ALL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << " op " << int(c.Op) << " vector "
                                        << int(c.Vector) << " rows " << c.Rows.size()
                                        << (c.Correlated ? " correlated" : ""));
        // New rows for each case, so the reset counter starts at 0.
        StandInRows rows(c.Rows, c.Correlated);
        Stream.SubQueries = {&rows};
        // Both start with the opposite of what is expected, so a call that succeeds without
        // setting them is noticed.
        bool result = !c.Expected, isNull = true;
        ASSERT_EQ(Stream.evalSubQuery(c.Op, c.Vector, 0, reinterpret_cast<const U8*>(&c.X),
                                      sizeof c.X, SQL_DOUBLE, &result, &isNull),
                  UTSUCCESS);
        EXPECT_EQ(result, c.Expected);
        EXPECT_FALSE(isNull);
        // A correlated subquery depends on the outer row and must be restarted once per
        // evaluation; the rows of an uncorrelated one can be used again without that.
        EXPECT_EQ(rows.Resets, c.Correlated ? 1 : 0);
        EXPECT_EQ(Info.getEvaluatorStackOffset(), 0u);
    }
}

TEST_F(FlatOpStreamEvalTest, ASortedSubqueryIsSearchedNotScanned) {
    std::vector<std::optional<F64>> values;
    // The even numbers 0 to 1998, so every odd number between them falls into a gap.
    for (int i = 0; i < 1000; ++i)
        values.push_back(F64(2 * i));
    StandInRows rows(values, false);
    Stream.SubQueries = {&rows};
    // The first, a middle and the last value, then one in a gap, one below the list and one above
    // it.
    for (F64 x : {0.0, 998.0, 1998.0, 999.0, -1.0, 5000.0}) {
        rows.Reads = 0;
        bool result = false, isNull = false;
        ASSERT_EQ(Stream.evalSubQuery(FlatOp::EQ, FlatOp::ANY, 0,
                                      reinterpret_cast<const U8*>(&x), sizeof x, SQL_DOUBLE,
                                      &result, &isNull),
                  UTSUCCESS);
        // The range test is needed besides the parity test: 5000 is even but lies beyond the last
        // value.
        EXPECT_EQ(result, std::fmod(x, 2) == 0 && x >= 0 && x < 2000) << x;
        // Halving 1000 rows takes about 10 steps, since 2^10 = 1024, and one extra read is
        // allowed. A scan would need up to 1000.
        EXPECT_LE(rows.Reads, 11) << x;
    }
    rows.Reads = 0;
    F64 x = 3000;
    bool result = false, isNull = false;
    ASSERT_EQ(Stream.evalSubQuery(FlatOp::GT, FlatOp::ALL, 0, reinterpret_cast<const U8*>(&x),
                                  sizeof x, SQL_DOUBLE, &result, &isNull),
              UTSUCCESS);
    EXPECT_TRUE(result);
    // GT with ALL is settled by the largest value, 1998, so the number of reads stays at 2 and
    // does not follow the row count, not even the way a search would.
    EXPECT_EQ(rows.Reads, 2);
}

TEST_F(FlatOpStreamEvalTest, SubqueriesInAStream) {
    StandInRows two({4, 8}, false);
    StandInRows one({9}, true);
    StandInRows none({}, false);
    StandInRows nullRow({std::nullopt}, false);
    // The positions are the indexes used in the nodes below: 0 has two rows, 1 one row and is
    // correlated, 2 is empty, 3 has a single NULL.
    Stream.SubQueries = {&two, &one, &none, &nullRow};
    Bytes seven = numberNode(7);
    // Builds "8 IN (subquery)": EQ with 8 on the left and on the right an ANY list whose count is
    // 1 and whose one element is the subquery.
    auto in = [&](U16 index) {
        return node(FlatOp::EQ, {}, {numberNode(8), node(FlatOp::ANY, u16(1),
                                                         {node(FlatOp::SUBQUERY, u16(index))})});
    };
    // Used as a plain value, a subquery must have at most one row: {9} gives 9 + 7 = 16, no row
    // and a NULL row both give NULL, and two rows are error 3996. EXISTS asks merely whether there
    // are rows, so the two-row subquery is fine there.
    struct {
        Bytes Top;
        Outcome Expected;
    } const cases[] = {
        {in(0), yes()},
        {in(1), no()},
        {in(2), no()},
        {node(FlatOp::PLUS, {}, {node(FlatOp::SUBQUERY, u16(1)), seven}), num(16)},
        {node(FlatOp::SUBQUERY, u16(2)), null()},
        {node(FlatOp::SUBQUERY, u16(3)), null()},
        {node(FlatOp::SUBQUERY, u16(0)), error(3996)},
        {node(FlatOp::EXISTS, u16(0)), yes()},
        {node(FlatOp::EXISTS, u16(2)), no()},
    };
    for (const auto& c : cases) {
        UtErrorKeeper::clearAll();
        setStream(c.Top);
        expectOutcome(c.Expected);
    }
    // Two of the streams use the correlated subquery, the IN test and the PLUS, and each
    // evaluation restarts it once.
    EXPECT_EQ(one.Resets, 2);
}

}  // namespace
