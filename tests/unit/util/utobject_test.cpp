#include "utobject.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fields deliberately left out of the constructor: they must start at zero.
class Plain : public UtObject {
public:
    U32 Count;
    void* Pointer;
    U8 Bytes[40];
};

}  // namespace

TEST(UtObject, NewReturnsZeroFilledMemoryEvenWhenReused)
{
    for (int round = 0; round < 8; round++) {
        Plain* p = new Plain;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Count, 0u);
        EXPECT_EQ(p->Pointer, nullptr);
        for (U8 b : p->Bytes)
            ASSERT_EQ(b, 0);
        // Dirty the block so that a reuse without zeroing would show.
        p->Count = 0xFFFFFFFF;
        p->Pointer = p;
        std::memset(p->Bytes, 0xAB, sizeof p->Bytes);
        delete p;
    }
}

TEST(UtObject, ArrayNewIsZeroFilledToo)
{
    Plain* many = new Plain[5];
    ASSERT_NE(many, nullptr);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(many[i].Count, 0u);
    delete[] many;
}

TEST(UtObject, BaseCompareIsATotalOrderOnIdentity)
{
    Plain a, b;
    EXPECT_EQ(a.compare(a), 0);
    EXPECT_EQ(a.compare(b), -b.compare(a));
    EXPECT_NE(a.compare(b), 0);
}
