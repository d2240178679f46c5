// Evaluations per second of "a > 5 AND b LIKE 'AB%'" compiled from text,
// over rows of an integer and a character column held in memory.
#include "basedriver.h"
#include "flatdatavalue.h"
#include "flatopst.h"
#include "flatptab.h"

#include <sql.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Compiles one condition from text into postfix form, turns it into prefix form, and then times
// its evaluation over 1,024 rows in memory. BenchStream links the expression to the rows: at
// compile time getField writes a column number into the expression, and at evaluation
// getFieldValue reads it back and points the value at that column of the current row. The timed
// loop therefore has to set Current before each evaluation.
struct Row {
    S32 A;
    std::string B;
};

// Columns "a" (INTEGER) and "b" (CHAR(10)) of the current row.
class BenchStream : public FlatOpStream {
public:
    // Not owned. getFieldValue dereferences it without a check, and the values it gives point into
    // this row, so the row must outlive their use.
    const Row* Current = nullptr;

protected:
    UtStatus getValue(FlatParseTable*, void*, const U8**, FlatPostfixBuffer*, U32*,
                      S16*) override {
        return UTSUCCESS;
    }
    UtStatus getField(void*, const U8*, const U8* name, FlatPostfixBuffer* postfix,
                      U32* precision, S16* sqlType) override {
        // Setting bit 0x20 lowers an ASCII letter, so "A" and "a" both give column 0. Every other
        // name gives column 1.
        U8 column = (name[0] | 0x20) == 'a' ? 0 : 1;
        *sqlType = column == 0 ? SQL_INTEGER : SQL_CHAR;
        *precision = 10;
        void* self = this;
        // The operator is followed by the stream's address and two bytes, the column number and a
        // zero. The column is what getFieldValue later asks getGetFieldColumn for.
        U8 number[2] = {column, 0};
        if (postfix->putOp(FlatOp::GET_FIELD) != UTSUCCESS ||
            postfix->put(&self, sizeof self) != UTSUCCESS)
            return UTFAILURE;
        return postfix->put(number, 2);
    }
    UtStatus getFieldValue(const U8* node, FlatDataValue* value, S16* sqlType, U32* precision,
                           S16* scale) override {
        *precision = 10;
        *scale = 0;
        if (getGetFieldColumn(node) == 0) {
            value->setValueBuffer(const_cast<S32*>(&Current->A), false);
            value->setValueLength(sizeof(S32));
            value->setFormat(INTERNAL_TYPE_S32);
            *sqlType = SQL_INTEGER;
        } else {
            value->setValueBuffer(const_cast<char*>(Current->B.data()), false);
            // The length comes from the string, without its terminator; it is 10 for each name
            // used here.
            value->setValueLength(U32(Current->B.size()));
            value->setFormat(INTERNAL_TYPE_STRING);
            *sqlType = SQL_CHAR;
        }
        value->setBytesRemaining(0);
        return UTSUCCESS;
    }
    UtStatus setParamType(S16, U16) override { return UTSUCCESS; }
};

void evaluateCondition(benchmark::State& state) {
    std::vector<Row> rows;
    const char* names[] = {"ABCDEFGHIJ", "XYZ       ", "AB        ", "ZAB       "};
    // A row passes when i ends in 6 to 9 and its name starts with AB, which holds for even i. That
    // leaves the i ending in 6 or 8, 204 of the 1,024 rows.
    for (int i = 0; i < 1024; ++i)
        rows.push_back({i % 10, names[i % 4]});

    FlatParseTable parseTable;
    FlatOpStreamGlobalInfo info;
    info.setAnsiSql(true);
    BenchStream stream;
    stream.setGlobalInfo(&info);
    const char* text = "a > 5 AND b LIKE 'AB%'";
    const U8* at = reinterpret_cast<const U8*>(text);
    FlatPostfixBuffer postfix;
    S16 type = 0;
    U32 length = 0;
    // The order matters: the postfix buffer must be filled before it can be turned into prefix
    // form, and the first failure stops the chain.
    if (info.createStack() != UTSUCCESS ||
        stream.compileExpr(&parseTable, nullptr, &at, &postfix, nullptr, &type, &length, 0) !=
            UTSUCCESS ||
        stream.postfixToPrefix(&parseTable, &postfix) != UTSUCCESS) {
        state.SkipWithError("the condition does not compile");
        return;
    }

    size_t next = 0;
    U64 passed = 0;
    FlatDataValue value;
    for (auto _ : state) {
        // The mask wraps the index because 1,024 is a power of two: after row 1023 comes row 0.
        stream.Current = &rows[next++ & 1023];
        if (stream.evaluateExpression(&value) != UTSUCCESS) {
            state.SkipWithError("evaluation failed");
            return;
        }
        // A null result counts as not passed and is tested before the buffer is read. Otherwise
        // the first byte is the truth value.
        passed += !value.isValueNull() && *static_cast<const U8*>(value.getValueBuffer());
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(evaluateCondition);

}  // namespace

// The benchmark opens no connection; the ODBC layer asks for this factory.
BaseConnection* baseCreateConnection(BaseEnv*) { return nullptr; }

BENCHMARK_MAIN();
