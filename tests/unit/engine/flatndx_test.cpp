// Index descriptions: whole keys are laid out and compared field by field,
// the index's qualifier comes from the table's file name, and a link keeps
// its pairs of fields.
#include "flatndx.h"

#include "baseenv.h"
#include "flatshar.h"
#include "memdriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }

// A key field of fixed length compared as bytes, optionally descending.
class BytesKey : public FlatFileIndexKey {
public:
    // KeyLength belongs to the base class and must be set here: compareNativeToNative below
    // compares that many bytes, and the tests expect the index to add the lengths up.
    BytesKey(FlatFileIndex* owner, U16 length, bool descending) : FlatFileIndexKey(owner), Descending(descending) {
        KeyLength = length;
    }
    UtStatus convertValueToNative(const FlatDataValue*, U8*) override { return UTSUCCESS; }
    S16 compareNativeToNative(const U8* a, const U8* b) override {
        // memcmp promises just the sign of its result, so it is reduced to -1, 0 or 1, which the
        // tests compare exactly. Descending order swaps the sign: -1 becomes 1, and 0 stays 0.
        const int result = std::memcmp(a, b, KeyLength);
        const S16 sign = S16(result < 0 ? -1 : result > 0 ? 1 : 0);
        return Descending ? S16(-sign) : sign;
    }
    bool isNativeLikePattern(const U8*, const U8*) override { return true; }
    // The range methods and the conversion are stubs that leave their buffers unwritten; these
    // tests use the key for comparing and describing alone.
    UtStatus generateStartKey(U8*, const FlatIndexLimit*, const FlatIndexLimit*) override {
        return UTSUCCESS;
    }
    S16 compareToEndKey(const U8*, const FlatIndexLimit*, const FlatIndexLimit*) override {
        return -1;
    }

private:
    bool Descending;
};

class FlatIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each object is built on the one before: the connection takes the environment and the
        // table takes the connection.
        Env = std::make_unique<BaseEnv>();
        Connection = new MemConnection(Env.get());
        Table = std::make_unique<FlatSharedDesc>(Connection);
        ASSERT_EQ(Table->setIdentifiers(u8("ORDERS.DAT")), UTSUCCESS);
    }
    void TearDown() override {
        // The table goes before the connection it was built on. Left to its unique_ptr it would be
        // destroyed with the fixture, after the connection had been deleted.
        Table.reset();
        delete Connection;
    }

    std::unique_ptr<BaseEnv> Env;
    MemConnection* Connection = nullptr;
    std::unique_ptr<FlatSharedDesc> Table;
};

TEST_F(FlatIndexTest, WholeKeysCompareByTheFirstFieldThatDiffers) {
    FlatFileIndex index(Table.get());
    ASSERT_EQ(index.addKeyField(new BytesKey(&index, 4, false)), UTSUCCESS);
    ASSERT_EQ(index.addKeyField(new BytesKey(&index, 10, true)), UTSUCCESS);
    // The lengths of both fields add up: 4 + 10.
    EXPECT_EQ(index.getTotalKeyLength(), 14);

    // Bytes 0 to 3 are the first field and bytes 4 to 13 the second. The terminating NUL lies
    // behind the 14 key bytes and is not compared.
    const U8 a[] = "AAAAxxxxxxxxx1";
    const U8 b[] = "AAAAxxxxxxxxx2";
    const U8 c[] = "BBBBxxxxxxxxx0";
    // The second field is descending: its order decides between a and b.
    EXPECT_EQ(index.compareFullNativeToNative(a, b), 1);
    // The free function takes the index as its first argument. With b and a swapped the result
    // turns from 1 to -1.
    EXPECT_EQ(fileIndexCompare(&index, b, a), -1);
    // AAAA sorts before BBBB in the ascending first field, which settles the order without the
    // second.
    EXPECT_EQ(index.compareFullNativeToNative(a, c), -1);
    EXPECT_EQ(index.compareFullNativeToNative(a, a), 0);
}

TEST_F(FlatIndexTest, AnIndexDescribesItselfFromItsTable) {
    FlatFileIndex index(Table.get());
    // Initialized without a name, the index reports a null name and the type FLAT_INDEX_OTHER.
    ASSERT_EQ(index.initialize(nullptr), UTSUCCESS);
    EXPECT_EQ(index.getIndexName(), nullptr);
    EXPECT_EQ(index.getType(), FLAT_INDEX_OTHER);

    U8 qualifier[129];
    // Starts at 1 so that the check for 0 proves the call wrote it.
    unsigned int isNull = 1;
    ASSERT_EQ(index.getQualifier(qualifier, sizeof qualifier, &isNull), UTSUCCESS);
    EXPECT_EQ(isNull, 0u);
    EXPECT_STREQ(reinterpret_cast<char*>(qualifier), "ORDERS");
    // Cut to the buffer, terminated.
    ASSERT_EQ(index.getQualifier(qualifier, 4, &isNull), UTSUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(qualifier), "ORD");
    // Only the file's own name is cut: a dot in a directory stays.
    ASSERT_EQ(Table->setIdentifiers(u8("/home/j.doe/ORDERS.DAT")), UTSUCCESS);
    // The same index answers with the new name, so the qualifier follows the table's current
    // identifiers.
    ASSERT_EQ(index.getQualifier(qualifier, sizeof qualifier, &isNull), UTSUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(qualifier), "/home/j.doe/ORDERS");

    U32 value = 0;
    U16 unknown = 0;
    ASSERT_EQ(index.getUniqueCount(&value, &unknown), UTSUCCESS);
    EXPECT_EQ(unknown, 1);
    // Reset so that getPages has to set the flag itself and cannot pass on what getUniqueCount
    // left behind.
    unknown = 0;
    ASSERT_EQ(index.getPages(&value, &unknown), UTSUCCESS);
    EXPECT_EQ(unknown, 1);

    auto* key = new BytesKey(&index, 4, false);
    ASSERT_EQ(index.addKeyField(key), UTSUCCESS);
    // A new key field may be used for each kind of condition until setCanNotBeUsedAtAll withdraws
    // it below.
    EXPECT_TRUE(key->canBeUsedForOrderBy() && key->canBeUsedForEquality() &&
                key->canBeUsedForLike() && key->canBeUsedForLower() && key->canBeUsedForUpper());
    EXPECT_EQ(key->getCollation(), 'A');
    EXPECT_EQ(key->getSelectivity(), 20u);
    EXPECT_TRUE(key->canBeUsedForIsNull());
    key->setCanNotBeUsedAtAll();
    EXPECT_FALSE(key->canBeUsedForOrderBy() || key->canBeUsedForEquality() ||
                 key->canBeUsedForLike() || key->canBeUsedForLower() || key->canBeUsedForUpper());
}

TEST_F(FlatIndexTest, ALinkKeepsItsFieldPairsAndLiesInTheTablesQualifier) {
    FlatReferentialIntegrity link(Table.get());
    // The link is told here that it has two pairs, and setFields then fills them by position. Of
    // the three flags only the middle one is set, and it comes back as isCascadeUpdate.
    ASSERT_EQ(link.initialize(u8("FK_CUSTOMER"), u8("CUSTOMERS"), u8("PK_CUSTOMERS"), 2, false,
                              true, false),
              UTSUCCESS);
    // The arguments are the pair's position, the field in this table and the field in the other
    // table, so pair 0 links field 3 here with field 0 there.
    link.setFields(0, 3, 0);
    link.setFields(1, 4, 1);
    EXPECT_EQ(link.getLinkedFieldsCount(), 2);
    EXPECT_EQ(link.getThisTableField(0), 3);
    EXPECT_EQ(link.getThisTableField(1), 4);
    EXPECT_EQ(link.getOtherTableField(0), 0);
    EXPECT_EQ(link.getOtherTableField(1), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(link.getOtherTableName()), "CUSTOMERS");
    EXPECT_TRUE(link.isCascadeUpdate());
    EXPECT_FALSE(link.isCascadeDelete() || link.isMaster());
    // No qualifier was passed to initialize, so the link answers with that of its own table.
    EXPECT_EQ(link.getOtherQualifier(), Table->getQualifier());
    EXPECT_EQ(link.getOtherOwner(), nullptr);
}

}  // namespace
