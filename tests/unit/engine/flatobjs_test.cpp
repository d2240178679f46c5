// The result-set base: releasing the lock of the current row hands the
// node its own row handle, whatever the handle's size.
#include "flatobjs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A node whose handle is HandleSize bytes counting up from a seed, and
// which records the handle it is asked to unlock.
class HandleNode : public FlatResultSet {
public:
    // The size is chosen per test, and the handle needs no open table because getRowHandle makes
    // up its bytes.
    explicit HandleNode(U16 handleSize) : FlatResultSet(nullptr, FLAT_TABLEACCESS), HandleSize(handleSize) {}

    // Byte i holds i + 7 cut to eight bits, so byte 0 is 7 and byte 249 is 0 again. Neighbouring
    // bytes differ, which makes a shifted or partly filled handle show.
    UtStatus getRowHandle(void* buffer) override {
        for (U16 i = 0; i < HandleSize; ++i)
            static_cast<U8*>(buffer)[i] = U8(i + 7);
        return UTSUCCESS;
    }
    U16 getRowHandleSize() const override { return HandleSize; }
    // Copies the bytes instead of keeping the pointer, because the buffer is the caller's and need
    // not outlive the call.
    UtStatus unlockRow(const void* handle) override {
        const U8* bytes = static_cast<const U8*>(handle);
        Unlocked.assign(bytes, bytes + HandleSize);
        return UTSUCCESS;
    }

    // The remaining overrides just make the class concrete. The test depends on the three methods
    // above.
    UtStatus addTablesToList(UtArray*) override { return UTSUCCESS; }
    UtStatus changeTransactionMode(U32) override { return UTSUCCESS; }
    UtStatus currentOfCursor(FlatCurrentOfCursor*) override { return UTSUCCESS; }
    UtStatus execute() override { return UTSUCCESS; }
    UtStatus getNewFirstRow(unsigned int*) override { return UTSUCCESS; }
    UtStatus getNextRow(unsigned int*) override { return UTSUCCESS; }
    UtStatus getRandomRow(const void*, U16*) override { return UTSUCCESS; }
    bool isReadOnly() const override { return true; }
    UtStatus countTableReferencedTraversal(FlatFilterInfo*, FlatResultSetGlobalInfo*) override {
        return UTSUCCESS;
    }
    UtStatus findAllTables(UtArray*) override { return UTSUCCESS; }
    UtStatus optimizeDbaseJoins(FlatDbaseJoinInfo*, FlatResultSet**) override { return UTSUCCESS; }
    UtStatus optimizeTraversal() override { return UTSUCCESS; }
    UtStatus pushDownFilterTraversal() override { return UTSUCCESS; }
    UtStatus pushDownFilter(FlatFilter*) override { return UTSUCCESS; }
    void setExeProfileTraversal(U32, U32, U32) override {}
    UtStatus setNumRowsTraversal() override { return UTSUCCESS; }
    FlatCost getExecutionCost() override { return 0; }
    FlatCost getFetchAllCost() override { return 0; }
    FlatCost getRepositionCost() override { return 0; }
    U32 getNumRows() override { return 0; }
    bool isIntermixedFetchingSafe() const override { return true; }
    UtStatus releaseDbaseJoinLock() override { return UTSUCCESS; }
    bool useTwoPassDelete() const override { return false; }

    U16 HandleSize;
    // Stays empty until unlockRow is called, so the size check in the test also catches a call
    // that never came.
    std::vector<U8> Unlocked;
};

TEST(FlatResultSet, UnlockingTheCurrentRowPassesTheWholeHandleOfAnySize) {
    for (U16 size : {U16(1), U16(4), U16(64), U16(65), U16(1000)}) {
        SCOPED_TRACE(size);
        HandleNode node(size);
        // The base class has to ask the node for its handle size, have the handle written to a
        // buffer that large and pass this buffer to unlockRow.
        ASSERT_EQ(node.unlockCurrentRow(), UTSUCCESS);
        // Must hold before the loop, which indexes Unlocked up to size.
        ASSERT_EQ(node.Unlocked.size(), size);
        for (U16 i = 0; i < size; ++i)
            ASSERT_EQ(node.Unlocked[i], U8(i + 7)) << i;
    }
}

}  // namespace
