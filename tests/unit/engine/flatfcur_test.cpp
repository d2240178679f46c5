// File cursors over the memory driver: reading, changing and walking an
// index through the cursor contract, the counted record locks as the driver
// sees them, the checks of values before they are stored, table names, and
// one shared descriptor per open table.
#include "flatfcur.h"

#include "baseenv.h"
#include "flatsfld.h"
#include "memdriver.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Only the pointer type changes, since the cursor contract takes text as U8 bytes; nothing is
// copied, so the result lives as long as the literal passed in.
const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }

// Every test starts with its own connection and an orders table of three records, and it opens
// cursors through open(), which leaves them to the fixture to destroy.
class FlatFileCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        UtErrorKeeper::clearAll();
        ASSERT_FALSE(Directory.Path.empty());
        Env = std::make_unique<BaseEnv>();
        Connection = new MemConnection(Env.get());
        ASSERT_EQ(Connection->connectInit(), UTSUCCESS);
        // The catalog is the directory the table is created in just below, which lets open() name
        // a table without a path.
        Connection->setCurrentCatalog(Directory.Path.c_str());
        // The order of the columns fixes the field numbers used throughout: 0 is ID, 1 CUSTOMER, 2
        // QTY and 3 UQTY. The returned string later serves both as the key for adding rows and as
        // the path of the table's file.
        Orders = MemRegistry::createTable(Directory.Path, "orders",
                                          {{"ID", SQL_INTEGER, 10},
                                           {"CUSTOMER", SQL_CHAR, 8},
                                           {"QTY", SQL_SMALLINT, 5},
                                           {"UQTY", SQL_SMALLINT, 5, 0, "USMALLINT"}});
        // The IDs rise while the names do not, so the two orders can be told apart: the records
        // stand as 1, 2, 3, but by customer they come as 2 (alice), 3 (bob), 1 (carol).
        const std::vector<std::pair<S32, const char*>> rows = {{1, "carol"}, {2, "alice"}, {3, "bob"}};
        for (const auto& [id, customer] : rows)
            MemRegistry::addRow(Orders, {MemValue::integer(id), MemValue::text(customer),
                                         MemValue::integer(id * 10), MemValue::null()});
        MemRegistry::addIndex(Orders, {"BY_CUSTOMER", {1}, false});
    }
    void TearDown() override {
        // Cursors were opened on the connection, so they are destroyed before it; Env is a member
        // and outlives both.
        Cursors.clear();
        delete Connection;
        MemRegistry::clear();
        UtErrorKeeper::clearAll();
    }
    // Gives null when the table cannot be opened. The cursor belongs to Cursors, so a test must
    // not delete it, and clearing Cursors ends the pointer's life.
    MemFileCursor* open(const char* table = "orders") {
        FlatCursor* cursor = nullptr;
        if (Connection->openCursor(&cursor, u8(""), u8(""), u8(table), nullptr, nullptr) !=
            UTSUCCESS)
            return nullptr;
        Cursors.emplace_back(cursor);
        return static_cast<MemFileCursor*>(cursor);
    }
    // The IDs of the records in the cursor's order.
    static std::vector<S32> ids(FlatCursor* cursor) {
        // A read failure ends the walk just as the end of the table does, so it shows up as a list
        // that is too short. The walk moves the cursor, and a test that needs a current record
        // must seek again afterwards.
        std::vector<S32> read;
        unsigned int eof = 0;
        FlatDataValue value;
        for (UtStatus status = cursor->getNewFirstRecord(&eof, nullptr);
             status == UTSUCCESS && !eof; status = cursor->getNextRecord(&eof)) {
            if (cursor->getFieldData(0, &value) != UTSUCCESS)
                break;
            S32 id;
            std::memcpy(&id, value.getValueBuffer(), sizeof id);
            read.push_back(id);
        }
        return read;
    }
    // Gives access to the driver's call counters and lock count, which belong to the table's
    // shared descriptor and not to one cursor.
    static MemSharedDesc* shared(FlatCursor* cursor) {
        return static_cast<MemSharedDesc*>(cursor->getFileClass());
    }
    // Scans from the first record and leaves the cursor standing on the match, as locking and
    // deleting need. Both a missing ID and a failed read end in UTFAILURE.
    static UtStatus seek(FlatCursor* cursor, S32 id) {
        unsigned int eof = 0;
        FlatDataValue value;
        for (UtStatus status = cursor->getNewFirstRecord(&eof, nullptr); status == UTSUCCESS && !eof;
             status = cursor->getNextRecord(&eof)) {
            cursor->getFieldData(0, &value);
            if (*static_cast<S32*>(value.getValueBuffer()) == id)
                return UTSUCCESS;
        }
        return UTFAILURE;
    }

    MemDirectory Directory;
    std::string Orders;
    std::unique_ptr<BaseEnv> Env;
    MemConnection* Connection = nullptr;
    std::vector<std::unique_ptr<FlatCursor>> Cursors;
};

TEST_F(FlatFileCursorTest, CursorsOfOneTableShareItsDescriptionAndStatistics) {
    MemFileCursor* first = open();
    MemFileCursor* second = open();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getFileClass(), second->getFileClass());
    // One use is counted for each open cursor, two here, on a single descriptor.
    EXPECT_EQ(first->getFileClass()->getUsageCount(), 2);
    EXPECT_EQ(first->getNumFields(), 4);
    EXPECT_EQ(first->findField(u8("CUSTOMER")), 1);
    // Fields 2 and 3 have the same SQL type; only the native type name given to field 3 makes it
    // unsigned.
    EXPECT_STREQ(reinterpret_cast<const char*>(first->getFieldNativeTypeName(3)), "USMALLINT");
    EXPECT_EQ(first->getFieldAttributes(3), FLAT_ATTR_UNSIGNED);
    EXPECT_EQ(first->getFieldAttributes(2), 0);
    // Three records were added, so this statistic must not be taken for an exact count.
    EXPECT_EQ(first->getTableStatistics().RecordCount, 1001u);
    // Expressions over the table's fields evaluate non-ANSI on a stack of their own.
    FlatOpStreamGlobalInfo* info = first->getFileClass()->getGlobalInfo();
    EXPECT_FALSE(info->isAnsiSql());
    EXPECT_EQ(info->getConnection(), Connection);
    EXPECT_GT(info->getEvaluatorStackLen(), 0u);
    EXPECT_EQ(first->getFieldUpdatable(0), SQL_ATTR_WRITE);
    // The cursor was opened before this switch, yet its answer changes, so the connection's
    // setting is looked up at the time of the call.
    Connection->setOpenReadOnly(true);
    EXPECT_EQ(first->getFieldUpdatable(0), SQL_ATTR_READONLY);
}

TEST_F(FlatFileCursorTest, ReadsInsertsDeletesAndWalksAnIndex) {
    MemFileCursor* cursor = open();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ids(cursor), (std::vector<S32>{1, 2, 3}));
    // The walk makes four read calls, but the last one only meets the end and is not counted.
    EXPECT_EQ(shared(cursor)->Calls.RecordsRead, 3u);

    // The order matters: prepare a new record, set its fields, then insert it. QTY and UQTY are
    // left unset here.
    ASSERT_EQ(cursor->prepareForInsert(), UTSUCCESS);
    S32 id = 4;
    FlatDataValue value;
    value.setValueBuffer(&id, false);
    value.setValueLength(sizeof id);
    value.setFormat(INTERNAL_TYPE_S32);
    ASSERT_EQ(cursor->updateField(0, &value), UTSUCCESS);
    // The same value object is used again, so its buffer, length and format must all be replaced;
    // the length 5 leaves out the terminating zero.
    char customer[] = "aaron";
    value.setValueBuffer(customer, false);
    value.setValueLength(5);
    value.setFormat(INTERNAL_TYPE_STRING);
    ASSERT_EQ(cursor->updateField(1, &value), UTSUCCESS);
    ASSERT_EQ(cursor->insertRecord(), UTSUCCESS);

    // The delete acts on the record the cursor stands on, so the seek has to come first.
    ASSERT_EQ(seek(cursor, 1), UTSUCCESS);
    ASSERT_EQ(cursor->deleteCurrentRecord(), UTSUCCESS);
    EXPECT_EQ(ids(cursor), (std::vector<S32>{2, 3, 4}));

    // Index 0 is BY_CUSTOMER, the only one added. Finding record 4 first shows that the insert
    // reached the index, and the missing 1 shows that the delete did too.
    cursor->useIndexOrder(0);
    EXPECT_EQ(ids(cursor), (std::vector<S32>{4, 2, 3}));  // aaron, alice, bob
    // A handle of the deleted record finds no row.
    U32 deleted = 0;
    U16 rowStatus = 0;
    ASSERT_EQ(cursor->getRandomRecord(&deleted, &rowStatus), UTSUCCESS);
    // The fetch itself succeeds; a missing row is reported by row status 3, so callers have to
    // check both.
    EXPECT_EQ(rowStatus, 3);
}

TEST_F(FlatFileCursorTest, LockingARecordTwiceTakesOneDriverLockAndReleasesItAtTheSecondUnlock) {
    MemFileCursor* first = open();
    MemFileCursor* second = open();
    ASSERT_EQ(seek(first, 2), UTSUCCESS);
    ASSERT_EQ(seek(second, 2), UTSUCCESS);
    ASSERT_EQ(first->lockCurrentRecord(), UTSUCCESS);
    // The second lock on the same record only raises the shared count from 1 to 2, and the driver
    // is not asked again.
    ASSERT_EQ(second->lockCurrentRecord(), UTSUCCESS);
    MemSharedDesc* table = shared(first);
    EXPECT_EQ(table->Calls.LocksTaken, 1u);

    U32 handle = 0;
    ASSERT_EQ(first->getRecordHandle(&handle), UTSUCCESS);
    // The count falls from 2 to 1 here, so the driver's lock must stay; the unlock through the
    // second cursor brings it to 0 and releases it.
    ASSERT_EQ(first->unlockRecord(&handle), UTSUCCESS);
    EXPECT_EQ(table->Calls.LocksReleased, 0u);
    ASSERT_EQ(second->unlockRecord(&handle), UTSUCCESS);
    EXPECT_EQ(table->Calls.LocksReleased, 1u);
    // Nothing left to release: the driver is not called again.
    ASSERT_EQ(first->unlockRecord(&handle), UTSUCCESS);
    EXPECT_EQ(table->Calls.LocksReleased, 1u);

    // A deleted record's lock goes with it, without the driver.
    ASSERT_EQ(first->lockCurrentRecord(), UTSUCCESS);
    ASSERT_EQ(first->deleteCurrentRecord(), UTSUCCESS);
    EXPECT_EQ(table->getLockCount(), 0u);
    EXPECT_EQ(table->Calls.LocksReleased, 1u);

    // The cursor's handle buffer follows sizes the driver changed since.
    table->setLockHandleSize(16);
    // Record 2 is gone by now, so record 3 is locked, through a cursor opened before the handle
    // size changed.
    ASSERT_EQ(seek(second, 3), UTSUCCESS);
    ASSERT_EQ(second->lockCurrentRecord(), UTSUCCESS);
    EXPECT_EQ(table->getLockCount(), 1u);
}

TEST_F(FlatFileCursorTest, ValuesAreCheckedAgainstTheFieldsType) {
    MemFileCursor* cursor = open();
    struct Case {
        U16 Field;
        F64 Value;
        bool Fits;
    };
    // QTY is signed and ends at 32767, while UQTY is unsigned: it takes 65535 but refuses -1.
    const Case cases[] = {
        {2, 32767, true},  {2, 32768, false}, {2, -5, true},
        {3, 65535, true},  {3, -1, false},    {1, 1e9, true},  // text is not checked
    };
    for (const Case& c : cases) {
        // Clearing the list for each case makes the count below that case's own: one error for a
        // refused value, none for an accepted one.
        UtErrorKeeper::clearAll();
        F64 number = c.Value;
        FlatDataValue value;
        value.setValueBuffer(&number, false);
        value.setValueLength(sizeof number);
        value.setFormat(INTERNAL_TYPE_F64);
        EXPECT_EQ(cursor->checkFieldValue(c.Field, &value), c.Fits ? UTSUCCESS : UTFAILURE)
            << c.Field << " " << c.Value;
        EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), c.Fits ? 0u : 1u);
    }
    // A value with nothing set counts as NULL, which has no range to break.
    FlatDataValue null;
    EXPECT_EQ(cursor->checkFieldValue(2, &null), UTSUCCESS);
}

TEST_F(FlatFileCursorTest, TableNamesCompareAsPathsOrAsNames) {
    MemFileCursor* cursor = open();
    EXPECT_EQ(cursor->compareTableName(u8("orders")), 0);
    // A name finds its file as the FROM list's name does: in any case.
    EXPECT_EQ(cursor->compareTableName(u8("ORDERS")), 0);
    EXPECT_NE(cursor->compareTableName(u8("customers")), 0);

    // Without file-based names the comparison is exact, so ORDERS no longer matches until
    // case-insensitive names are switched on. The same open cursor follows both settings.
    Connection->setDatabaseIsFileBased(false);
    EXPECT_EQ(cursor->compareTableName(u8("orders")), 0);
    EXPECT_NE(cursor->compareTableName(u8("ORDERS")), 0);
    Connection->setTableNamesCaseInsensitive(true);
    EXPECT_EQ(cursor->compareTableName(u8("ORDERS")), 0);
}

TEST_F(FlatFileCursorTest, ATableWhoseFileVanishedIsNotFoundByName) {
    ASSERT_NE(open(), nullptr);
    // The first open proved the table can be found; its cursor is dropped so that the next open
    // starts with no cursor holding the table.
    Cursors.clear();
    // Only the file goes; the registry's entry is left alone, so the failure below comes from the
    // file being absent.
    std::filesystem::remove(Orders);
    UtErrorKeeper::clearAll();
    EXPECT_EQ(open(), nullptr);
    UtErrorList* errors = UtErrorKeeper::getErrorList();
    ASSERT_EQ(errors->getCount(), 1u);
    EXPECT_NE(std::string(errors->at(0)->getText()).find("orders"), std::string::npos);
    EXPECT_EQ(open("missing"), nullptr);
}

}  // namespace
