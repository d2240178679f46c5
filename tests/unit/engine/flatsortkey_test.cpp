/*
 * Checks the sort keys, byte strings of a fixed size for each column type that stand in for values
 * when rows are sorted or grouped. An Input carries a value's bytes and internal type; keyOf sizes
 * a buffer and formats the value into it, and compare orders two such keys. A key can be read only
 * with the type, precision and scale it was written with, so these travel together as a Type. The
 * tests cover order, identical bytes for equal values, the way back from key to value, and long
 * values that arrive in pieces.
 */
#include "flatsortkey.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A value as a cursor or the evaluator hands it up; null when bytes is empty
// and isNull is set.
struct Input {
    InternalType Format;
    std::vector<U8> Bytes;
    bool IsNull = false;
};

// The bytes are copied as they lie in memory, so T must be exactly the C type that the format
// stands for. That is why the cases write S16(-300) and U8(0) where a plain literal would be an
// int.
template <typename T>
Input of(InternalType format, T value) {
    Input in{format, std::vector<U8>(sizeof value)};
    std::memcpy(in.Bytes.data(), &value, sizeof value);
    return in;
}
// The terminating zero is left out; the length alone ends the text.
Input text(const char* s) { return {INTERNAL_TYPE_STRING, std::vector<U8>(s, s + std::strlen(s))}; }
Input null() { return {INTERNAL_TYPE_RAW, {}, true}; }
Input timestamp(SQLUINTEGER fraction, SQLUSMALLINT second = 5) {
    return of(INTERNAL_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2024, 2, 29, 23, 59, second, fraction});
}

struct Type {
    S16 SqlType;
    U32 Precision;
    S16 Scale;
};

FlatOpStreamGlobalInfo context;

std::vector<U8> keyOf(const Type& type, const Input& in) {
    // The filler makes bytes that the formatting leaves unwritten visible: the null key checked
    // below must be zero in every byte.
    std::vector<U8> key(sortKeySize(type.SqlType, type.Precision, type.Scale, &context), 0xAA);
    FlatDataValue value;
    // For a null the value stays as constructed, which already means null, and the format given by
    // null() is never looked at. Otherwise the value points into the bytes of in, which outlive
    // it.
    if (!in.IsNull) {
        value.setValueBuffer(const_cast<U8*>(in.Bytes.data()), false);
        value.setValueLength(U32(in.Bytes.size()));
        value.setFormat(in.Format);
    }
    EXPECT_EQ(sortKeyFormat(&value, type.SqlType, type.Precision, type.Scale, 0, key.data(), &context),
              UTSUCCESS);
    return key;
}

int compare(const Type& type, const std::vector<U8>& a, const std::vector<U8>& b) {
    return sortKeyCompare(a.data(), b.data(), type.SqlType, type.Precision, type.Scale, 0, &context);
}

struct OrderCase {
    const char* Name;
    Type KeyType;
    std::vector<Input> Ascending;  // strictly increasing
};

TEST(FlatSortKey, KeysOrderValuesAscendingWithNullFirst) {
    // Several rows would fail if the keys followed the text: as text "-5" comes before "-70000",
    // as a number after it. Timestamp fractions are billionths of a second, so at scale 6 the step
    // from 0 to 1000 is the smallest the key can show, and 999999000 must still come before the
    // next full second.
    const std::vector<OrderCase> cases = {
        {"integer", {SQL_INTEGER, 10, 0}, {null(), of(INTERNAL_TYPE_S32, -5), of(INTERNAL_TYPE_S32, 3)}},
        {"integer from text", {SQL_INTEGER, 10, 0}, {null(), text("-70000"), text("-5"), text("3")}},
        {"smallint", {SQL_SMALLINT, 5, 0}, {null(), of(INTERNAL_TYPE_S16, S16(-300)), of(INTERNAL_TYPE_S16, S16(2))}},
        {"double", {SQL_DOUBLE, 15, 0}, {null(), of(INTERNAL_TYPE_F64, -1e10), of(INTERNAL_TYPE_F64, -0.5), of(INTERNAL_TYPE_F64, 0.0), of(INTERNAL_TYPE_F64, 7.25)}},
        {"decimal", {SQL_DECIMAL, 6, 2}, {null(), text("-12.25"), text("-1.5"), text("0"), text("0.01"), text("1.5"), text("12.25")}},
        {"varchar", {SQL_VARCHAR, 4, 0}, {null(), text(""), text("A"), text("AB"), text("B")}},
        {"char", {SQL_CHAR, 5, 0}, {null(), text(""), text("A"), text("AB"), text("B")}},
        {"bit", {SQL_BIT, 1, 0}, {null(), of(INTERNAL_TYPE_BIT1, U8(0)), of(INTERNAL_TYPE_BIT1, U8(1))}},
        {"date", {SQL_TYPE_DATE, 10, 0}, {null(), of(INTERNAL_TYPE_DATE, SQL_DATE_STRUCT{1999, 12, 31}), of(INTERNAL_TYPE_DATE, SQL_DATE_STRUCT{2000, 1, 1})}},
        {"timestamp", {SQL_TYPE_TIMESTAMP, 26, 6}, {null(), timestamp(0), timestamp(1000), timestamp(999999000), timestamp(0, 6)}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::vector<U8>> keys;
        for (const Input& in : c.Ascending)
            keys.push_back(keyOf(c.KeyType, in));
        for (size_t i = 0; i < keys.size(); ++i)
            for (size_t j = 0; j < keys.size(); ++j) {
                // Every pair is compared in both directions, and each key with itself, so a
                // comparison that is right only one way round is caught.
                const int got = compare(c.KeyType, keys[i], keys[j]);
                EXPECT_EQ(got < 0, i < j) << i << " against " << j;
                EXPECT_EQ(got == 0, i == j) << i << " against " << j;
            }
    }
}

// Grouping and DISTINCT compare keys byte by byte: equal values must give
// equal bytes.
TEST(FlatSortKey, EqualValuesGiveIdenticalKeys) {
    const Type char5{SQL_CHAR, 5, 0};
    // Trailing blanks do not count in a CHAR value.
    EXPECT_EQ(keyOf(char5, text("AB")), keyOf(char5, text("AB   ")));
    const Type decimal{SQL_DECIMAL, 6, 2};
    // Zero has one key, whatever sign or number of decimals the text gives it.
    EXPECT_EQ(keyOf(decimal, text("0")), keyOf(decimal, text("-0.00")));
    EXPECT_EQ(keyOf(decimal, text("1.5")), keyOf(decimal, of(INTERNAL_TYPE_F64, 1.5)));
    const Type dbl{SQL_DOUBLE, 15, 0};
    // The two zeros compare equal but differ in their sign bit, so the key cannot be made from the
    // raw bits alone.
    EXPECT_EQ(keyOf(dbl, of(INTERNAL_TYPE_F64, 0.0)), keyOf(dbl, of(INTERNAL_TYPE_F64, -0.0)));
    const Type varchar{SQL_VARCHAR, 3, 0};
    EXPECT_NE(keyOf(varchar, text("")), keyOf(varchar, null()));
    // VARCHAR of 3 takes five bytes, its three characters and two more, and a null leaves them all
    // zero.
    EXPECT_EQ(keyOf(varchar, null()), std::vector<U8>(5, 0));
}

TEST(FlatSortKey, ValuesComeBackFromTheirKeys) {
    struct RoundTrip {
        Type KeyType;
        Input In;
        std::string Text;  // as the key gives it back, converted to text
    };
    // The CHAR row gives back "ab" for "ab  ", since the key does not tell how many blanks the
    // value came with.
    const std::vector<RoundTrip> cases = {
        {{SQL_INTEGER, 10, 0}, of(INTERNAL_TYPE_S32, -5), "-5"},
        {{SQL_DECIMAL, 6, 2}, text("-12.25"), "-12.25"},
        {{SQL_DOUBLE, 15, 0}, of(INTERNAL_TYPE_F64, 2.5), "2.5"},
        {{SQL_VARCHAR, 6, 0}, text("abc"), "abc"},
        {{SQL_CHAR, 4, 0}, text("ab  "), "ab"},
        {{SQL_TYPE_DATE, 10, 0}, of(INTERNAL_TYPE_DATE, SQL_DATE_STRUCT{1999, 12, 31}), "1999-12-31"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::vector<U8> key = keyOf(c.KeyType, c.In);
        FlatDataValue value;
        SortKeyGetDataBuffer buffer;
        sortKeyGetData(key.data(), c.KeyType.SqlType, c.KeyType.Precision, c.KeyType.Scale, 0,
                       &value, &buffer, &context);
        ASSERT_FALSE(value.isValueNull());
        char out[64] = {};
        U32 length = 0;
        // Dates have a conversion of their own; the other types here go through convertData, which
        // also needs the precision and scale.
        const bool dated = value.getFormat() == INTERNAL_TYPE_DATE;
        ASSERT_EQ(dated ? value.convertDateTime(INTERNAL_TYPE_STRING, out, sizeof out - 1, 0, 0, nullptr, &length)
                        : value.convertData(INTERNAL_TYPE_STRING, out, sizeof out - 1, S16(c.KeyType.Precision),
                                            c.KeyType.Scale, nullptr, &length),
                  UTSUCCESS);
        EXPECT_EQ(std::string(out, length), c.Text);
    }
    FlatDataValue value;
    SortKeyGetDataBuffer buffer;
    const Type integer{SQL_INTEGER, 10, 0};
    // The key is a temporary that ends with this statement. Only the null state is read
    // afterwards, not the key's bytes.
    sortKeyGetData(keyOf(integer, null()).data(), SQL_INTEGER, 10, 0, 0, &value, &buffer, &context);
    EXPECT_TRUE(value.isValueNull());
}

// A long value arrives in chunks; only the first MaxBlobSortSize bytes
// count.
TEST(FlatSortKey, LongValuesSortByTheirFirstBytesOnly) {
    const Type memo{SQL_LONGVARCHAR, 0x7FFFFFFF, 0};
    const U32 size = sortKeySize(SQL_LONGVARCHAR, 0x7FFFFFFF, 0, &context);
    // The declared length is about two billion, so the size has to come from the sort limit plus
    // two bytes.
    EXPECT_EQ(size, context.getMaxBlobSortSize() + 2);
    // The common part fills the limit exactly, which makes the differing letter the first byte
    // that no longer counts.
    const std::string head(context.getMaxBlobSortSize(), 'x');
    const std::string a = head + "A";
    const std::string b = head + "B";
    std::vector<U8> keyA(size), keyB(size);
    for (auto [text, key] : {std::pair{&a, &keyA}, std::pair{&b, &keyB}}) {
        // A plain variable for the lambda: clang 14 cannot capture a
        // structured binding.
        const std::string* s = text;
        FlatDataValue value;
        U32 chunks = 0;
        // The producer keeps no position of its own: it reads the offset from the value and
        // reports what is left after this piece.
        auto produce = [&](FlatDataValue* v) {
            // 100 bytes at a time.
            const U32 offset = v->getOffset();
            const U32 length = std::min<U32>(100, U32(s->size()) - offset);
            v->setValueBuffer(const_cast<char*>(s->data() + offset), false);
            v->setValueLength(length);
            v->setFormat(INTERNAL_TYPE_STRING);
            v->setBytesRemaining(U32(s->size()) - offset - length);
            ++chunks;
            return UTSUCCESS;
        };
        ASSERT_EQ(sortKeyFormatValue(produce, &value, memo.SqlType, memo.Precision, 0, 0, key->data(), &context),
                  UTSUCCESS);
        // Reading stops once the key is full.
        EXPECT_EQ(chunks, (context.getMaxBlobSortSize() + 99) / 100);
    }
    EXPECT_EQ(keyA, keyB);
    // Within the limit a text still sorts before a longer one that begins with it.
    EXPECT_LT(compare(memo, keyOf(memo, text("a")), keyOf(memo, text("ab"))), 0);
}

}  // namespace
