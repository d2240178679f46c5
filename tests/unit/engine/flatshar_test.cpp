// The shared table descriptor: its names and statistics as a new table has
// them, field lookup with ROWID, the counted record locks and their release
// through the driver, and the ascending order in which statements take
// table semaphores.
#include "flatshar.h"

#include "baseenv.h"
#include "flatsfld.h"
#include "memdriver.h"
#include "flaterror.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }
// A null pointer becomes the text "(null)", because building a std::string from a null pointer is
// undefined.
std::string str(const U8* text) { return text ? reinterpret_cast<const char*>(text) : "(null)"; }

// Records what the engine asks the driver to release.
class RecordingDesc : public FlatSharedDesc {
public:
    using FlatSharedDesc::FlatSharedDesc;
    // Both handles are read as four-byte integers, so this recorder fits only tests whose record
    // and lock handles are U32. memcpy copies them out without assuming that the pointers are
    // aligned. A refused record posts one error and is not put into Released, so the list shows
    // successful releases only.
    UtStatus releaseRecordLock(const void* recordHandle, const void* lockHandle) override {
        U32 record;
        U32 lock;
        std::memcpy(&record, recordHandle, sizeof record);
        std::memcpy(&lock, lockHandle, sizeof lock);
        if (record == RefusedRecord) {
            addError(0, "refused");
            return UTFAILURE;
        }
        Released.push_back({record, lock});
        return UTSUCCESS;
    }
    UtStatus releaseAllLocks() override {
        ++ReleaseAllCalls;
        return UTSUCCESS;
    }

    std::vector<std::pair<U32, U32>> Released;
    U32 ReleaseAllCalls = 0;
    // No test locks a record with this number, so by default no release is refused. A test sets it
    // to a locked record to make that release fail.
    U32 RefusedRecord = 0xFFFFFFFF;
};

class FlatSharedDescTest : public ::testing::Test {
protected:
    // The error list is cleared first because some tests count its entries. The lock handle size
    // of 4 matches the U32 handles that lock() passes; the record handle size is already 4 in a
    // new descriptor.
    void SetUp() override {
        UtErrorKeeper::clearAll();
        Env = std::make_unique<BaseEnv>();
        Connection = new MemConnection(Env.get());
        Desc = std::make_unique<RecordingDesc>(Connection);
        Desc->setLockHandleSize(4);
    }
    // The descriptor was built on the connection, so it must go before the connection does. Env is
    // a member and outlives both.
    void TearDown() override {
        Desc.reset();
        delete Connection;
        UtErrorKeeper::clearAll();
    }
    // Locking takes two steps. incrementLockCount looks for the record and, if it is there, raises
    // its count; only when found stays false does addLock make an entry. A handle passed for a
    // record already locked is therefore dropped: lock(5, 50) followed by lock(5, 51) keeps 50.
    UtStatus lock(U32 record, U32 lockHandle) {
        bool found = false;
        if (Desc->incrementLockCount(&record, &found) != UTSUCCESS)
            return UTFAILURE;
        return found ? UTSUCCESS : Desc->addLock(&record, &lockHandle);
    }
    UtStatus unlock(U32 record) { return Desc->unlockRecord(&record); }
    // A failed ASSERT leaves only this helper, and the calling test goes on. Fields are numbered
    // from 0 in the order they are added.
    void addField(const char* name) {
        auto* field = new FlatSharedField();
        ASSERT_EQ(field->setFieldName(u8(name)), UTSUCCESS);
        ASSERT_EQ(Desc->addField(field), UTSUCCESS);
    }

    std::unique_ptr<BaseEnv> Env;
    MemConnection* Connection = nullptr;
    std::unique_ptr<RecordingDesc> Desc;
};

TEST_F(FlatSharedDescTest, ANewTableHasDefaultStatisticsAndItsPathSplitIntoNames) {
    const FlatTableStatistics& statistics = Desc->getStatistics();
    EXPECT_EQ(statistics.RecordCount, 1001u);
    EXPECT_FLOAT_EQ(statistics.RandomReadCost, 1.0f);
    EXPECT_FLOAT_EQ(statistics.SequentialReadCost, 0.6f);
    EXPECT_EQ(Desc->getRecordHandleSize(), 4);
    // With this default unlockAll makes a single releaseAllLocks call. Tests that want one release
    // per record must turn it off first.
    EXPECT_TRUE(Desc->getCanUnlockAll());

    ASSERT_EQ(Desc->setIdentifiers(u8("/data/shop/orders.mem")), UTSUCCESS);
    EXPECT_EQ(str(Desc->getFileName()), "/data/shop/orders.mem");
    EXPECT_EQ(str(Desc->getTableName()), "orders");
    EXPECT_EQ(str(Desc->getQualifier()), "/data/shop");
    // Cutting the path at its last slash would leave nothing here, so the slash itself stays as
    // the qualifier.
    ASSERT_EQ(Desc->setIdentifiers(u8("/orders.mem")), UTSUCCESS);
    EXPECT_EQ(str(Desc->getQualifier()), "/");
}

TEST_F(FlatSharedDescTest, AQualifierLosesOneTrailingSlash) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/data/shop/", "/data/shop"},
        {"/data/shop", "/data/shop"},
        {"/data/shop//", "/data/shop/"},
        {"", ""},
        // The root keeps its slash: without it the table would lie nowhere.
        {"/", "/"},
    };
    for (const auto& [given, stored] : cases) {
        ASSERT_EQ(Desc->setQualifier(u8(given)), UTSUCCESS);
        EXPECT_EQ(str(Desc->getQualifier()), stored) << given;
    }
}

TEST_F(FlatSharedDescTest, FindFieldAnswersRowidOnlyWhenNoFieldHasTheName) {
    addField("ID");
    addField("Name");
    struct Case {
        const char* Name;
        bool CanHaveRowID;
        bool CaseInsensitive;
        U16 Expected;
    };
    // ID is field 0 and Name is field 1. The row with "rowid" and case-insensitive names turned
    // off still expects ROWID_FIELD_NUM, so the pseudo column is matched in lower case whatever
    // that option says. The last row turns both options on to show that they let no unknown name
    // through.
    const Case cases[] = {
        {"Name", false, false, 1},
        {"NAME", false, false, FLAT_NO_FIELD},
        {"NAME", false, true, 1},
        {"rowid", true, false, ROWID_FIELD_NUM},
        {"rowid", false, false, FLAT_NO_FIELD},
        {"missing", true, true, FLAT_NO_FIELD},
    };
    for (const Case& c : cases) {
        // The options change between lookups on one descriptor, so findField has to ask the
        // connection at each call and may not keep what it saw when the fields were added.
        Connection->setCanHaveRowID(c.CanHaveRowID);
        Connection->setCaseInsensitiveFieldNames(c.CaseInsensitive);
        EXPECT_EQ(Desc->findField(u8(c.Name)), c.Expected) << c.Name;
    }
    // A real field named ROWID comes first.
    addField("ROWID");
    Connection->setCanHaveRowID(true);
    // The lookup is in lower case and the real field in upper case, so only case-insensitive names
    // let the field match and win with its number, 2.
    Connection->setCaseInsensitiveFieldNames(true);
    EXPECT_EQ(Desc->findField(u8("rowid")), 2);
}

TEST_F(FlatSharedDescTest, ARecordLockedTwiceIsReleasedOnceAtTheSecondUnlock) {
    ASSERT_EQ(lock(5, 50), UTSUCCESS);
    ASSERT_EQ(lock(5, 51), UTSUCCESS);
    EXPECT_EQ(Desc->getLockCount(), 1u);

    // The count goes from 2 to 1 here, which must not reach the driver. The next unlock takes it
    // to 0 and releases the record.
    ASSERT_EQ(unlock(5), UTSUCCESS);
    EXPECT_TRUE(Desc->Released.empty());
    ASSERT_EQ(unlock(5), UTSUCCESS);
    // The first lock's handle is what the driver gets back.
    EXPECT_EQ(Desc->Released, (std::vector<std::pair<U32, U32>>{{5, 50}}));
    EXPECT_EQ(Desc->getLockCount(), 0u);

    // A record without an entry, before and after the tree exists.
    ASSERT_EQ(unlock(5), UTSUCCESS);
    // This descriptor never had a lock, so it has no tree to search. Unlocking must succeed there
    // too, without a release and without an error.
    RecordingDesc fresh(Connection);
    U32 record = 1;
    EXPECT_EQ(fresh.unlockRecord(&record), UTSUCCESS);
    EXPECT_EQ(Desc->Released.size(), 1u);
    EXPECT_TRUE(fresh.Released.empty());
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

TEST_F(FlatSharedDescTest, UnlockAllReleasesAtOnceOrOneByOneAsTheDriverCan) {
    for (U32 record : {3u, 1u, 2u})
        ASSERT_EQ(lock(record, record * 10), UTSUCCESS);
    ASSERT_EQ(Desc->unlockAll(), UTSUCCESS);
    EXPECT_EQ(Desc->ReleaseAllCalls, 1u);
    EXPECT_TRUE(Desc->Released.empty());
    EXPECT_EQ(Desc->getLockCount(), 0u);

    Desc->setCanUnlockAll(false);
    // The records are locked as 3, 1, 2, so the ascending releases expected below can come only
    // from the order of the tree.
    for (U32 record : {3u, 1u, 2u})
        ASSERT_EQ(lock(record, record * 10), UTSUCCESS);
    ASSERT_EQ(Desc->unlockAll(), UTSUCCESS);
    // The one call is still that of the first half; with the ability turned off unlockAll does not
    // try it.
    EXPECT_EQ(Desc->ReleaseAllCalls, 1u);
    // Record handles are ordered as bytes: 1, 2, 3 on a little-endian host.
    EXPECT_EQ(Desc->Released, (std::vector<std::pair<U32, U32>>{{1, 10}, {2, 20}, {3, 30}}));
    EXPECT_EQ(Desc->getLockCount(), 0u);
}

TEST_F(FlatSharedDescTest, AFailedReleaseKeepsTheLocksStillHeld) {
    Desc->setCanUnlockAll(false);
    for (U32 record : {1u, 2u, 3u})
        ASSERT_EQ(lock(record, record), UTSUCCESS);
    // unlockAll releases record 1 and stops at record 2, so records 2 and 3 stay counted. Had it
    // gone on past the refusal, the count below would be 1. The single error is the driver's own,
    // and the engine adds none.
    Desc->RefusedRecord = 2;
    EXPECT_EQ(Desc->unlockAll(), UTFAILURE);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
    EXPECT_EQ(Desc->getLockCount(), 2u);
    // The count of record 2 is 1, so this unlock asks the driver and is refused. The entry must
    // survive, or the lock could no longer be released.
    EXPECT_EQ(unlock(2), UTFAILURE);
    EXPECT_EQ(Desc->getLockCount(), 2u);

    Desc->RefusedRecord = 0xFFFFFFFF;
    ASSERT_EQ(Desc->unlockAll(), UTSUCCESS);
    EXPECT_EQ(Desc->Released, (std::vector<std::pair<U32, U32>>{{1, 1}, {2, 2}, {3, 3}}));
}

TEST_F(FlatSharedDescTest, AChangedRecordHandleKeepsItsLock) {
    ASSERT_EQ(lock(7, 70), UTSUCCESS);
    const U32 from = 7;
    const U32 to = 9;
    const U32 newLock = 90;
    // The entry moves from key 7 to key 9 first, because changeLockHandle then looks it up under
    // the new key.
    ASSERT_EQ(Desc->changeLockTreeKey(&from, &to), UTSUCCESS);
    ASSERT_EQ(Desc->changeLockHandle(&to, &newLock), UTSUCCESS);
    U32 lockHandle = 0;
    bool found = false;
    // A record without a lock is no error: the call succeeds and answers through found.
    ASSERT_EQ(Desc->getLockHandle(&from, &lockHandle, &found), UTSUCCESS);
    EXPECT_FALSE(found);
    ASSERT_EQ(Desc->getLockHandle(&to, &lockHandle, &found), UTSUCCESS);
    EXPECT_TRUE(found);
    EXPECT_EQ(lockHandle, 90u);
    ASSERT_EQ(unlock(9), UTSUCCESS);
    EXPECT_EQ(Desc->Released, (std::vector<std::pair<U32, U32>>{{9, 90}}));
}

// The lock tree is made at the handle sizes of the first lock; the driver
// may change them while it holds no lock, never while it does.
TEST_F(FlatSharedDescTest, HandleSizesChangeOnlyWhileNoRecordIsLocked) {
    ASSERT_EQ(lock(1, 10), UTSUCCESS);
    // The request is ignored while the tree holds a four-byte key, and the size stays 4.
    Desc->setRecordHandleSize(8);
    EXPECT_EQ(Desc->getRecordHandleSize(), 4);
    ASSERT_EQ(unlock(1), UTSUCCESS);

    Desc->setRecordHandleSize(8);
    Desc->setLockHandleSize(8);
    ASSERT_EQ(Desc->getRecordHandleSize(), 8);
    ASSERT_EQ(Desc->getLockHandleSize(), 8);
    // Two records that differ only in their handles' upper half.
    const U64 low = 5;
    // On a little-endian host the first four bytes of both handles are the same 5. A tree still
    // comparing four bytes would find the first record when asked for the second.
    const U64 high = (U64(1) << 32) | 5;
    const U64 lockHandle = (U64(2) << 32) | 50;
    // It starts as true, so the false expected below must have been written by the call.
    bool found = true;
    ASSERT_EQ(Desc->incrementLockCount(&low, &found), UTSUCCESS);
    EXPECT_FALSE(found);
    ASSERT_EQ(Desc->addLock(&low, &lockHandle), UTSUCCESS);
    ASSERT_EQ(Desc->incrementLockCount(&high, &found), UTSUCCESS);
    EXPECT_FALSE(found);
    ASSERT_EQ(Desc->addLock(&high, &lockHandle), UTSUCCESS);
    EXPECT_EQ(Desc->getLockCount(), 2u);
    U64 stored = 0;
    ASSERT_EQ(Desc->getLockHandle(&high, &stored, &found), UTSUCCESS);
    EXPECT_EQ(stored, lockHandle);
}

// Two statements list tables A and B in opposite orders. While A is held,
// both wait for it: neither may have taken B first, which would deadlock
// with a statement that holds A and wants B.
TEST_F(FlatSharedDescTest, StatementsEnterTheirTablesInAscendingIdentifierOrder) {
    RecordingDesc& a = *Desc;
    RecordingDesc b(Connection);
    // Identifiers grow in the order of construction, and SetUp made a before b. The expected order
    // at the end rests on this.
    ASSERT_LT(a.getIdentifier(), b.getIdentifier());

    std::mutex logLock;
    std::vector<std::pair<int, U32>> log;
    // addToTableList keeps the list sorted by identifier and free of duplicates, so the loop can
    // enter the tables simply in list order. Each entry is logged while its semaphore is held, and
    // logLock guards only the vector.
    auto statement = [&](int id, std::vector<FlatSharedDesc*> touched) {
        UtArray tables;
        for (FlatSharedDesc* table : touched)
            ASSERT_EQ(table->addToTableList(&tables), UTSUCCESS);
        for (U32 i = 0; i < tables.getCount(); ++i) {
            auto* table = static_cast<FlatSharedDesc*>(tables[i]);
            ASSERT_EQ(table->enterTableSemaphore(), UTSUCCESS);
            std::lock_guard<std::mutex> guard(logLock);
            log.push_back({id, table->getIdentifier()});
        }
        for (U32 i = 0; i < tables.getCount(); ++i)
            static_cast<FlatSharedDesc*>(tables[i])->exitTableSemaphore();
    };

    ASSERT_EQ(a.enterTableSemaphore(), UTSUCCESS);
    std::thread first(statement, 1, std::vector<FlatSharedDesc*>{&b, &a, &b});
    std::thread second(statement, 2, std::vector<FlatSharedDesc*>{&a, &b});
    a.exitTableSemaphore();
    first.join();
    second.join();

    // Two statements with two tables each give four entries. The first names b twice, and a second
    // entry for it would make five.
    ASSERT_EQ(log.size(), 4u);
    for (int id : {1, 2}) {
        std::vector<U32> order;
        for (const auto& [who, table] : log)
            if (who == id)
                order.push_back(table);
        EXPECT_EQ(order, (std::vector<U32>{a.getIdentifier(), b.getIdentifier()})) << id;
    }
}

}  // namespace
