// Index ranges as a reader walks them: the start key of a range, which keys
// of a sorted index lie in it, and where the walk may stop.
#include "flatrang.h"

#include "flatndx.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a small two-field index, an integer followed by four bytes of text, and checks the ranges
// laid over it. The key classes supply what a range asks of a field: a start key, an end
// comparison and a pattern match. The fixture turns short tables of limits into bounds entries,
// and its walk seeks the generated start key in a sorted list and then offers the keys one by one
// to the range. The range and the walk share the descriptor's one native key buffer, so the start
// key must be copied out before the first key is tested.
constexpr U16 INT_LENGTH = 4;
constexpr U16 TEXT_LENGTH = 4;

// Narrowing a memcmp result straight to S16 could lose its sign or turn it into 0, as 65536 would,
// so it is reduced to -1, 0 or 1 first.
S16 sign(int value) { return S16(value < 0 ? -1 : value > 0 ? 1 : 0); }

// Key fields as a driver writes them: they seek from the lower limit and
// answer compareToEndKey against the upper one.
class TestKey : public FlatFileIndexKey {
public:
    TestKey(FlatFileIndex* owner, U16 length) : FlatFileIndexKey(owner) { KeyLength = length; }

    UtStatus convertValueToNative(const FlatDataValue*, U8*) override { return UTSUCCESS; }
    // The operator matters only for LIKE: > 7 starts at 7 just as >= 7 does, and the keys equal to
    // 7 are left for the bounds check to pass over.
    UtStatus generateStartKey(U8* native, const FlatIndexLimit* lower,
                              const FlatIndexLimit*) override {
        if (!lower)
            writeLowest(native);
        else if (lower->getOperator() == FlatOp::LIKE)
            writeLikeStart(native, lower->getNativeKey());
        else
            std::memcpy(native, lower->getNativeKey(), KeyLength);
        return UTSUCCESS;
    }
    // Negative means before the end, zero exactly at it and positive beyond it. The zero counts:
    // under "<= 2 and b < 'b'" the number 2 answers 0, so the key (2, "ba") ends the walk, while
    // (1, "b") is merely skipped because 1 answers -1.
    S16 compareToEndKey(const U8* native, const FlatIndexLimit*,
                        const FlatIndexLimit* upper) override {
        if (!upper)
            return -1;
        if (upper->getOperator() == FlatOp::LIKE)
            return compareToLikeEnd(native, upper->getNativeKey());
        const S16 order = compareNativeToNative(native, upper->getNativeKey());
        // A strict limit excludes its own value, so equality becomes "beyond": for < 3 the key 3
        // gives 1, while for <= 3 it would give 0 and stay in.
        return order == 0 && upper->getOperator() == FlatOp::LT ? S16(1) : order;
    }

protected:
    virtual void writeLowest(U8* native) = 0;
    virtual void writeLikeStart(U8* native, const U8* pattern) = 0;
    virtual S16 compareToLikeEnd(const U8* native, const U8* pattern) = 0;
};

// A 32-bit integer in the machine's byte order.
class IntKey : public TestKey {
public:
    explicit IntKey(FlatFileIndex* owner) : TestKey(owner, INT_LENGTH) {}

    S16 compareNativeToNative(const U8* a, const U8* b) override {
        // Copied into integers because the raw bytes need not be aligned and do not sort as
        // numbers: on a little-endian machine 256 is 00 01 00 00 and memcmp would put it before 1,
        // which is 01 00 00 00.
        S32 x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return S16(x < y ? -1 : x > y ? 1 : 0);
    }
    bool isNativeLikePattern(const U8*, const U8*) override { return true; }

private:
    void writeLowest(U8* native) override {
        const S32 lowest = INT_MIN;
        std::memcpy(native, &lowest, sizeof lowest);
    }
    void writeLikeStart(U8* native, const U8*) override { writeLowest(native); }
    // With no end for a pattern on an integer, a LIKE limit here neither narrows the seek nor
    // stops the walk.
    S16 compareToLikeEnd(const U8*, const U8*) override { return -1; }
};

// Blank-padded text; a LIKE pattern's range is its text before the first
// wildcard.
class TextKey : public TestKey {
public:
    explicit TextKey(FlatFileIndex* owner) : TestKey(owner, TEXT_LENGTH) {}

    S16 compareNativeToNative(const U8* a, const U8* b) override {
        return sign(std::memcmp(a, b, KeyLength));
    }
    bool isNativeLikePattern(const U8* native, const U8* pattern) override {
        // The whole field is matched, padding blanks included, whereas the pattern ends at its
        // terminating zero.
        return strLike(native, KeyLength, pattern, U32(std::strlen(reinterpret_cast<const char*>(pattern))),
                       false);
    }

private:
    static U32 prefixLength(const U8* pattern) {
        // The length before the first %, _ or backslash, so "ab%" gives 2 and a pattern that opens
        // with a wildcard gives 0. The pattern must be zero-terminated.
        return U32(std::strcspn(reinterpret_cast<const char*>(pattern), "%_\\"));
    }
    void writeLowest(U8* native) override { std::memset(native, 0, KeyLength); }
    void writeLikeStart(U8* native, const U8* pattern) override {
        writeLowest(native);
        // Zero bytes stay behind the prefix, so "ab%" starts at "ab" and two zeros, which sorts
        // before "ab" padded with blanks. A prefix longer than the field is cut to it.
        std::memcpy(native, pattern, std::min<U32>(prefixLength(pattern), KeyLength));
    }
    S16 compareToLikeEnd(const U8* native, const U8* pattern) override {
        const U32 length = std::min<U32>(prefixLength(pattern), KeyLength);
        // Only the prefix is compared: for "b%" both "ba" and "bb" are equal in one byte and give
        // -1, while "c" gives 1. An empty prefix compares no bytes and so has no end.
        return std::memcmp(native, pattern, length) > 0 ? 1 : -1;
    }
};

struct Key {
    S32 Number;
    std::string Text;
    bool operator==(const Key&) const = default;
};

std::string native(const Key& key) {
    // The text is laid over blanks, so {2, "ba"} becomes the four bytes of 2, then "ba" and two
    // blanks. Longer text makes the string grow, and the final substr cuts it back to eight bytes.
    std::string bytes(INT_LENGTH + TEXT_LENGTH, ' ');
    std::memcpy(bytes.data(), &key.Number, INT_LENGTH);
    bytes.replace(INT_LENGTH, key.Text.size(), key.Text);
    return bytes.substr(0, INT_LENGTH + TEXT_LENGTH);
}

Key keyOf(const U8* native) {
    Key key;
    std::memcpy(&key.Number, native, INT_LENGTH);
    key.Text.assign(reinterpret_cast<const char*>(native) + INT_LENGTH, TEXT_LENGTH);
    // For all-blank text find_last_not_of returns npos, and adding 1 wraps to 0, so the text is
    // emptied. Zero bytes from a start key are not blanks and remain.
    key.Text.erase(key.Text.find_last_not_of(' ') + 1);
    return key;
}

// One limit of a test range: an integer bound, a text bound or a pattern.
struct Limit {
    // EOCS stands for "no limit here", which makes a default Limit an open side of the range.
    FlatOp Op = FlatOp::EOCS;
    S32 Number = 0;
    const char* Text = nullptr;
    bool AlwaysTrue = false;
    bool AlwaysFalse = false;
};

void setLimit(FlatIndexLimit* limit, const Limit& value) {
    if (value.Op == FlatOp::EOCS)
        return;
    limit->setOperator(value.Op);
    limit->setLimitFlag(true);
    limit->setAlwaysTrue(value.AlwaysTrue);
    limit->setAlwaysFalse(value.AlwaysFalse);
    // The operator and flags must be in place before this return, since they are all that such a
    // limit carries.
    if (value.AlwaysFalse)
        return;  // a NULL bound: never converted
    if (value.Op == FlatOp::LIKE) {
        ASSERT_EQ(limit->setPattern(value.Text), UTSUCCESS);
    } else if (value.Text) {
        // Padded like the stored keys, because the comparison covers the full field: "b" must be
        // "b" and three blanks to equal the key's text.
        std::string text(TEXT_LENGTH, ' ');
        text.replace(0, std::strlen(value.Text), value.Text);
        ASSERT_EQ(limit->setNativeKey(text.data(), TEXT_LENGTH), UTSUCCESS);
    } else {
        ASSERT_EQ(limit->setNativeKey(&value.Number, INT_LENGTH), UTSUCCESS);
    }
}

struct Bounds {
    Limit Lower = {};
    Limit Upper = {};
};

// An index over (integer, text) and the ranges over it.
class FlatIndexRangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order of these calls is the order of the fields in the key; native() and keyOf()
        // rely on the integer coming first.
        ASSERT_EQ(Index.addKeyField(new IntKey(&Index)), UTSUCCESS);
        ASSERT_EQ(Index.addKeyField(new TextKey(&Index)), UTSUCCESS);
    }

    // A range over the index with one bounds entry per given field.
    FlatIndexRange* makeRange(const std::vector<Bounds>& fields) {
        auto* range = new FlatIndexRange(&Desc);
        // A method that returns a value cannot use the ASSERT macros, so failures are recorded
        // here and the set-up goes on.
        EXPECT_EQ(Desc.addIndexRange(range), UTSUCCESS);
        range->setFileIndex(&Index);
        for (const Bounds& field : fields) {
            auto* entry = new FlatIndexBoundsEntry;
            setLimit(entry->getLower(), field.Lower);
            setLimit(entry->getUpper(), field.Upper);
            EXPECT_EQ(range->addBounds(entry), UTSUCCESS);
        }
        // The buffer has to exist before a start key is generated or a key is copied in for
        // testing. Repeated calls add further ranges to the same descriptor.
        EXPECT_EQ(Desc.allocNativeKey(Index.getTotalKeyLength()), UTSUCCESS);
        return range;
    }

    Key startKey(FlatIndexRange* range) {
        EXPECT_EQ(range->generateStartKey(), UTSUCCESS);
        return keyOf(Desc.getNativeKey());
    }

    struct Walk {
        std::vector<Key> InRange;
        // The key at which the range was over, or none when the walk ran to
        // the end of the index.
        std::vector<Key> StoppedAt;
    };

    // Reads the range as a driver does: seeks the start key in the sorted
    // keys, then tests each key until the range is over.
    Walk walk(FlatIndexRange* range, const std::vector<Key>& sorted) {
        Walk result;
        EXPECT_EQ(range->generateStartKey(), UTSUCCESS);
        const std::string start(reinterpret_cast<const char*>(Desc.getNativeKey()),
                                INT_LENGTH + TEXT_LENGTH);
        size_t k = 0;
        // Stops at the first key not below the start key, so a key equal to it is still offered to
        // the range.
        while (k < sorted.size() &&
               Index.compareFullNativeToNative(u8(native(sorted[k])), u8(start)) < 0)
            ++k;
        for (; k < sorted.size(); ++k) {
            const std::string key = native(sorted[k]);
            std::memcpy(Desc.getNativeKey(), key.data(), key.size());
            // A value the range should never leave behind: the checks below accept 1 or 0 only, so
            // an answer that was not written is noticed.
            unsigned int keepScanning = 99;
            if (range->checkKeySatisfiesBounds(&keepScanning)) {
                EXPECT_EQ(keepScanning, 1U);
                result.InRange.push_back(sorted[k]);
            } else if (keepScanning == 0) {
                result.StoppedAt.push_back(sorted[k]);
                break;
            } else {
                // Rejected, but the walk goes on: for "> 2" the keys with number 2 lie at the
                // start position and are passed over this way.
                EXPECT_EQ(keepScanning, 1U);
            }
        }
        return result;
    }

    static const U8* u8(const std::string& text) { return reinterpret_cast<const U8*>(text.data()); }

    // Declared before Desc and therefore destroyed after it, so the index outlives the descriptor
    // whose ranges point to it.
    FlatFileIndex Index{nullptr};
    FlatIndexRangeDesc Desc;
};

// Must stay in index order, by number and then by padded text, because both the seek and the early
// stop depend on it.
const std::vector<Key> SORTED = {{1, "b"},  {2, "a"},  {2, "ba"}, {2, "bb"}, {2, "c"},
                                 {2, "d"},  {3, "a"},  {3, "ca"}, {4, "b"}};

TEST_F(FlatIndexRangeTest, StartKeysSeekFromTheLowerLimits) {
    struct Case {
        const char* Name;
        std::vector<Bounds> Fields;
        Key Start;
    };
    const std::vector<Case> cases = {
        {"no bounds", {}, {INT_MIN, ""}},
        {"=", {{{FlatOp::EQ, 7}}}, {7, ""}},
        {">", {{{FlatOp::GT, 7}}}, {7, ""}},
        {">=", {{{FlatOp::GE, -3}}}, {-3, ""}},
        {"< only", {{{}, {FlatOp::LT, 7}}}, {INT_MIN, ""}},
        {"always true lower", {{{FlatOp::GT, 7, nullptr, true}}}, {INT_MIN, ""}},
        {"= then >=", {{{FlatOp::EQ, 7}}, {{FlatOp::GE, 0, "bc"}}}, {7, "bc"}},
        {"= then LIKE", {{{FlatOp::EQ, 7}}, {{FlatOp::LIKE, 0, "ab%"}}}, {7, "ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FlatIndexRange* range = makeRange(c.Fields);
        // Every field is written, those beyond the bounds too.
        std::memset(Desc.getNativeKey(), 'Z', Index.getTotalKeyLength());
        const Key start = startKey(range);
        EXPECT_EQ(start.Number, c.Start.Number);
        // Compares just the expected prefix, straight from the buffer, as the bytes after it may
        // be zeros that keyOf would not trim. An empty expected text checks nothing here.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(Desc.getNativeKey()) + INT_LENGTH,
                              std::strlen(c.Start.Text.c_str())),
                  c.Start.Text);
        // None of the expected start keys contains the byte 'Z', so one that is found is a
        // leftover of the fill.
        EXPECT_EQ(std::memchr(Desc.getNativeKey(), 'Z', Index.getTotalKeyLength()), nullptr);
    }
}

TEST_F(FlatIndexRangeTest, AWalkYieldsTheKeysInRangeAndStopsAtTheFirstBeyond) {
    struct Case {
        const char* Name;
        std::vector<Bounds> Fields;
        std::vector<Key> InRange;
        std::vector<Key> StoppedAt;
    };
    // Equality and LIKE are given as lower limits alone, yet must close the range above as well:
    // "= 2" stops at (3, "a") with no upper limit set.
    const std::vector<Case> cases = {
        {"= 2", {{{FlatOp::EQ, 2}}}, {{2, "a"}, {2, "ba"}, {2, "bb"}, {2, "c"}, {2, "d"}}, {{3, "a"}}},
        {"> 2", {{{FlatOp::GT, 2}}}, {{3, "a"}, {3, "ca"}, {4, "b"}}, {}},
        {">= 2 and < 3",
         {{{FlatOp::GE, 2}, {FlatOp::LT, 3}}},
         {{2, "a"}, {2, "ba"}, {2, "bb"}, {2, "c"}, {2, "d"}},
         {{3, "a"}}},
        {"<= 1", {{{}, {FlatOp::LE, 1}}}, {{1, "b"}}, {{2, "a"}}},
        {"< 1", {{{}, {FlatOp::LT, 1}}}, {}, {{1, "b"}}},
        {"= 2 and b between 'b' and 'c'",
         {{{FlatOp::EQ, 2}}, {{FlatOp::GE, 0, "b"}, {FlatOp::LE, 0, "c"}}},
         {{2, "ba"}, {2, "bb"}, {2, "c"}},
         {{2, "d"}}},
        {"= 2 and b > 'bb'", {{{FlatOp::EQ, 2}}, {{FlatOp::GT, 0, "bb"}}}, {{2, "c"}, {2, "d"}}, {{3, "a"}}},
        {"= 2 and b LIKE 'b%'",
         {{{FlatOp::EQ, 2}}, {{FlatOp::LIKE, 0, "b%"}}},
         {{2, "ba"}, {2, "bb"}},
         {{2, "c"}}},
        {"= 3 and b = 'ca'", {{{FlatOp::EQ, 3}}, {{FlatOp::EQ, 0, "ca"}}}, {{3, "ca"}}, {{4, "b"}}},
        // A key beyond the second field's end is skipped while the first
        // field is not at its own end: later keys can still qualify.
        {"> 1 and b < 'b'", {{{FlatOp::GT, 1}}, {{}, {FlatOp::LT, 0, "b"}}}, {{2, "a"}, {3, "a"}}, {}},
        {"<= 2 and b < 'b'",
         {{{}, {FlatOp::LE, 2}}, {{}, {FlatOp::LT, 0, "b"}}},
         {{2, "a"}},
         {{2, "ba"}}},
        {"always true bounds", {{{FlatOp::GT, 9, nullptr, true}, {FlatOp::LT, 0, nullptr, true}}}, SORTED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Walk result = walk(makeRange(c.Fields), SORTED);
        EXPECT_EQ(result.InRange, c.InRange);
        EXPECT_EQ(result.StoppedAt, c.StoppedAt);
    }
}

TEST_F(FlatIndexRangeTest, AnAlwaysFalseLimitEmptiesTheRange) {
    FlatIndexRange* unset = makeRange({{{}, {}}});
    unset->getBounds(0)->getUpper()->setAlwaysFalse(true);  // not set: restricts nothing
    EXPECT_FALSE(unset->isAlwaysFalse());

    FlatIndexRange* range =
        makeRange({{{FlatOp::EQ, 2}}, {{FlatOp::EQ, 0, nullptr, false, true}}});
    EXPECT_TRUE(range->isAlwaysFalse());
    // Its NULL bound was never converted: a reader that tests keys anyway is
    // told the range is over without the bound being read.
    const std::string key = native({2, "a"});
    std::memcpy(Desc.getNativeKey(), key.data(), key.size());
    unsigned int keepScanning = 99;
    EXPECT_FALSE(range->checkKeySatisfiesBounds(&keepScanning));
    EXPECT_EQ(keepScanning, 0U);
}

TEST_F(FlatIndexRangeTest, ASingleRangeReadsTheWholeIndex) {
    FlatFileIndex other(nullptr);
    ASSERT_EQ(other.addKeyField(new IntKey(&other)), UTSUCCESS);
    other.setRowId(true);

    // The shared buffer serves the longest key among the ranges.
    ASSERT_EQ(Desc.allocateSingleIndexRange(&Index), UTSUCCESS);
    // The shorter key comes second, a 4-byte field after 8 bytes, so the buffer must not shrink to
    // the latest request; the walk below copies full 8-byte keys into it.
    ASSERT_EQ(Desc.allocateSingleIndexRange(&other), UTSUCCESS);
    ASSERT_EQ(Desc.getNumIndexRanges(), 2);
    FlatIndexRange* whole = Desc.getIndexRange(0);
    EXPECT_EQ(whole->getFileIndex(), &Index);
    EXPECT_EQ(whole->getNumBounds(), 0);
    EXPECT_EQ(whole->getTotalKeyLength(), INT_LENGTH + TEXT_LENGTH);
    EXPECT_FALSE(whole->isRowIdRange());
    EXPECT_TRUE(Desc.getIndexRange(1)->isRowIdRange());

    const Walk result = walk(whole, SORTED);
    EXPECT_EQ(result.InRange, SORTED);
    EXPECT_TRUE(result.StoppedAt.empty());

    FlatFileIndex empty(nullptr);
    FlatIndexRangeDesc emptyDesc;
    ASSERT_EQ(emptyDesc.allocateSingleIndexRange(&empty), UTSUCCESS);
    // Even an index without key fields must leave a buffer to point to.
    EXPECT_NE(emptyDesc.getNativeKey(), nullptr);
}

TEST(FlatIndexLimitTest, KeysAndPatternsAreCopies) {
    FlatIndexLimit limit;
    char value[] = "abcdefgh";
    ASSERT_EQ(limit.setNativeKey(value, 3), UTSUCCESS);
    // Changing the source after the call shows whether the limit kept its own bytes; the later
    // 8-byte value therefore begins with X.
    value[0] = 'X';
    EXPECT_EQ(std::memcmp(limit.getNativeKey(), "abc", 3), 0);
    // A longer value after a shorter one is kept whole.
    ASSERT_EQ(limit.setNativeKey(value, 8), UTSUCCESS);
    EXPECT_EQ(std::memcmp(limit.getNativeKey(), "Xbcdefgh", 8), 0);

    std::string pattern = "ab%";
    ASSERT_EQ(limit.setPattern(pattern.c_str()), UTSUCCESS);
    pattern[0] = 'z';
    // The string comparison also needs the terminating zero to have been kept, on which TextKey's
    // search for the first wildcard depends.
    EXPECT_STREQ(reinterpret_cast<const char*>(limit.getNativeKey()), "ab%");
}

}  // namespace
