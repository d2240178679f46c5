// The changes file: the stored form of saved fields, the chain of one
// record's changes and its latest state, changes that fail or are dropped
// before their end, and reset.
#include "flatchan.h"

#include "baseenv.h"
#include "flatdatavalue.h"
#include "flatsfld.h"
#include "flatshar.h"
#include "memdriver.h"
#include "uterror.h"
#include "uttree.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The table description is built by hand, without opening a table. The tests then drive its
// changes file in the order that one change needs: writeRecordHeader, saveField for a field that
// has a value, writeRecordFooter.
class FlatChangesFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        UtErrorKeeper::clearAll();
        Env = std::make_unique<BaseEnv>();
        Connection = new MemConnection(Env.get());
        Table = std::make_unique<FlatSharedDesc>(Connection);
        // The table's own handles have 4 bytes. The changes file adds one, which is why the
        // handles in the tests have 5.
        Table->setRecordHandleSize(4);
        addField("NAME", SQL_CHAR, 10, SQL_NULLABLE);
        addField("QTY", SQL_INTEGER, 10, SQL_NO_NULLS);
        Changes = Table->getChangesFile();
        ASSERT_NE(Changes, nullptr);
    }
    void TearDown() override {
        // The description was made on the connection and goes before it; the environment goes
        // last, with the fixture itself.
        Table.reset();
        delete Connection;
        UtErrorKeeper::clearAll();
    }
    void addField(const char* name, S16 sqlType, U32 precision, S16 nullable) {
        auto* field = new FlatSharedField();
        ASSERT_EQ(field->setFieldName(reinterpret_cast<const U8*>(name)), UTSUCCESS);
        field->setTypeInfoRow(Connection->typeRowOf(sqlType, sqlType == SQL_CHAR ? "CHAR" : "INTEGER"));
        ASSERT_NE(field->getTypeInfoRow(), nullptr);
        field->setPrecision(precision);
        field->setNullable(nullable);
        if (sqlType == SQL_CHAR) {
            // The trail byte fills a stored CHAR value up to its precision and is left out of the
            // length when the value is read back.
            field->setTrailByte(' ');
            field->setTrailBytesAreTruncated(true);
        }
        ASSERT_EQ(Table->addField(field), UTSUCCESS);
    }
    // Builds the handle of a record that is in the table. The number fills the first four bytes
    // and the last byte stays 0, since FLAT_INSERTED_RID there would mark an inserted record.
    std::vector<U8> tableHandle(U32 record) {
        std::vector<U8> handle(Changes->getRecordHandleSize(), 0);
        std::memcpy(handle.data(), &record, sizeof record);
        return handle;
    }
    // Presents bytes as a complete string value: the full length, offset 0 and nothing remaining
    // to be sent.
    static void text(FlatDataValue* value, const char* bytes) {
        value->setValueBuffer(const_cast<char*>(bytes), false);
        value->setValueLength(U32(std::strlen(bytes)));
        value->setFormat(INTERNAL_TYPE_STRING);
        value->setBytesRemaining(0);
        value->setOffset(0);
    }
    // One change of a record: the NAME field set to name (null: none).
    UtStatus change(FlatChangeOp op, const std::vector<U8>& handle, const char* name, U32* offset = nullptr) {
        // Without a name the footer follows the header directly, as for a delete or for an insert
        // without values. A failure returns at once and leaves the begun change in place;
        // removeLastChange is up to the caller.
        if (Changes->writeRecordHeader(op, handle.data()) != UTSUCCESS)
            return UTFAILURE;
        U32 at = 0;
        if (name) {
            FlatDataValue value;
            text(&value, name);
            if (Changes->saveField(0, &value, &at) != UTSUCCESS)
                return UTFAILURE;
        }
        // The offset means something only when a name was saved; otherwise it is 0.
        if (offset)
            *offset = at;
        return Changes->writeRecordFooter(op, handle.data());
    }
    // Works out the present NAME of a record: findFirstChange gives the start of its chain,
    // getRecordFromChanges follows the chain and leaves the place of the latest value of each
    // field, and getChangesFieldData reads the value there.
    std::string latestName(const std::vector<U8>& handle, bool* deleted) {
        U32 first = 0;
        EXPECT_TRUE(Changes->findFirstChange(handle.data(), &first));
        // One entry for each field of the table, here NAME and QTY.
        std::vector<U32> offsets(2);
        EXPECT_EQ(Changes->getRecordFromChanges(offsets.data(), first, Changes->isInsertedRecord(handle.data()),
                                                deleted),
                  UTSUCCESS);
        // FLAT_CHANGES_UNSET and above are no places in the file: no change set the field, so the
        // table's own value still holds.
        if (*deleted || offsets[0] >= FLAT_CHANGES_UNSET)
            return "(table)";
        FlatDataValue value;
        EXPECT_EQ(Changes->getChangesFieldData(offsets[0], &value), UTSUCCESS);
        return std::string(static_cast<const char*>(value.getValueBuffer()), value.getValueLength());
    }

    std::unique_ptr<BaseEnv> Env;
    MemConnection* Connection = nullptr;
    std::unique_ptr<FlatSharedDesc> Table;
    FlatChangesFile* Changes = nullptr;
};

TEST_F(FlatChangesFileTest, HandlesAreOneByteLongerAndInsertedOnesAreMarked) {
    EXPECT_EQ(Changes->getRecordHandleSize(), 5);
    std::vector<U8> first(5), second(5);
    // Inserted records are numbered from 1. The number is in the leading bytes, lowest byte first,
    // and the mark is in the added fifth byte.
    Changes->generateInsertRecordHandle(first.data());
    Changes->generateInsertRecordHandle(second.data());
    EXPECT_EQ(first, (std::vector<U8>{1, 0, 0, 0, FLAT_INSERTED_RID}));
    EXPECT_EQ(second, (std::vector<U8>{2, 0, 0, 0, FLAT_INSERTED_RID}));
    EXPECT_TRUE(Changes->isInsertedRecord(first.data()));
    EXPECT_FALSE(Changes->isInsertedRecord(tableHandle(7).data()));
}

TEST_F(FlatChangesFileTest, FixedWidthTextIsStoredPaddedAndReadBackWithout) {
    U32 at = 0;
    ASSERT_EQ(change(FLAT_CHANGE_UPDATE, tableHandle(1), "abc", &at), UTSUCCESS);
    // Header, field header, ten bytes of data, end of the fields.
    const U32 header = 1 + 4 + 2 * 5;
    // saveField reports where the field's own header starts, directly after the record header: 1 +
    // 4 + 2 * 5 = 15.
    EXPECT_EQ(at, header);
    // The text has three characters, but CHAR(10) takes ten bytes in the file whatever the length
    // of the value.
    EXPECT_EQ(Changes->getWriteOffset(), header + FLAT_CHANGES_FIELD_HEADER + 10 + 2);
    FlatDataValue value;
    ASSERT_EQ(Changes->getChangesFieldData(at, &value), UTSUCCESS);
    // The length is 3 without the blanks, although the buffer still holds them.
    EXPECT_EQ(std::string(static_cast<const char*>(value.getValueBuffer()), value.getValueLength()), "abc");
    // The stored bytes: the three characters and seven trail bytes.
    EXPECT_EQ(std::memcmp(static_cast<const char*>(value.getValueBuffer()), "abc       ", 10), 0);
}

TEST_F(FlatChangesFileTest, TheLatestChangeOfARecordWinsAndADeleteEndsIt) {
    const std::vector<U8> record = tableHandle(3);
    ASSERT_EQ(change(FLAT_CHANGE_UPDATE, record, "first"), UTSUCCESS);
    // A change of another record lies between the two of record 3, so following the chain must not
    // simply take the next change in the file.
    ASSERT_EQ(change(FLAT_CHANGE_UPDATE, tableHandle(4), "other"), UTSUCCESS);
    ASSERT_EQ(change(FLAT_CHANGE_UPDATE, record, "second"), UTSUCCESS);
    // Starts as the opposite of what is expected, so a call that leaves it unset is noticed.
    bool deleted = true;
    EXPECT_EQ(latestName(record, &deleted), "second");
    EXPECT_FALSE(deleted);
    EXPECT_EQ(latestName(tableHandle(4), &deleted), "other");

    ASSERT_EQ(change(FLAT_CHANGE_DELETE, record, nullptr), UTSUCCESS);
    latestName(record, &deleted);
    EXPECT_TRUE(deleted);
    // Three updates and one delete make four changes; the map counts records and stays at two.
    EXPECT_EQ(Changes->getNumRecs(), 4u);
    // Two records changed, each entered once.
    EXPECT_EQ(Changes->getRecordMap()->getCount(), 2u);
}

TEST_F(FlatChangesFileTest, AnInsertedRecordWithoutAValueHasNone) {
    std::vector<U8> handle(5);
    Changes->generateInsertRecordHandle(handle.data());
    ASSERT_EQ(change(FLAT_CHANGE_INSERT, handle, nullptr), UTSUCCESS);
    U32 first = 0;
    ASSERT_TRUE(Changes->findFirstChange(handle.data(), &first));
    // Zero could be taken for a place in the file, so the entries start there to show that the
    // call itself marks both fields as unset.
    std::vector<U32> offsets(2, 0);
    bool deleted = true;
    ASSERT_EQ(Changes->getRecordFromChanges(offsets.data(), first, true, &deleted), UTSUCCESS);
    EXPECT_EQ(offsets, (std::vector<U32>{FLAT_CHANGES_UNSET, FLAT_CHANGES_UNSET}));
}

TEST_F(FlatChangesFileTest, AChangeThatFailsOrIsDroppedLeavesNoTrace) {
    ASSERT_EQ(change(FLAT_CHANGE_UPDATE, tableHandle(1), "kept"), UTSUCCESS);
    // The end of the change that is kept; dropping the next one must bring the file back exactly
    // here.
    const U32 end = Changes->getWriteOffset();

    // NULL into the NOT NULL field: 4050 naming it, and nothing written.
    ASSERT_EQ(Changes->writeRecordHeader(FLAT_CHANGE_UPDATE, tableHandle(2).data()), UTSUCCESS);
    // A value as constructed, with no buffer or length given, is saved as NULL.
    FlatDataValue null;
    U32 at = 0;
    // Field 1 is QTY, the one declared SQL_NO_NULLS. The header of record 2 is already written at
    // this point, so the failure leaves a begun change that removeLastChange has to take back.
    EXPECT_EQ(Changes->saveField(1, &null, &at), UTFAILURE);
    const UtError* error = UtErrorKeeper::getErrorList()->getLast();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getNumber(), 4050);
    EXPECT_NE(std::string(error->getText()).find("QTY"), std::string::npos);
    Changes->removeLastChange();
    // A second removal (the caller abandons the change once more) is nothing.
    Changes->removeLastChange();
    EXPECT_EQ(Changes->getWriteOffset(), end);
    EXPECT_EQ(Changes->getNumRecs(), 1u);
    // The entry of record 2 must go together with its bytes. If it stayed, a later lookup would
    // lead to a place that the next change writes over.
    EXPECT_FALSE(Changes->findFirstChange(tableHandle(2).data(), &at));

    bool deleted = false;
    EXPECT_EQ(latestName(tableHandle(1), &deleted), "kept");
}

TEST_F(FlatChangesFileTest, ResetEmptiesTheFileAndTheMap) {
    ASSERT_EQ(change(FLAT_CHANGE_UPDATE, tableHandle(1), "x"), UTSUCCESS);
    // One written change marks the whole table as not committed; the reset has to clear that mark
    // along with the count, the offset and the map.
    EXPECT_TRUE(Table->isNotCommitted());
    ASSERT_EQ(Changes->resetChanges(), UTSUCCESS);
    EXPECT_EQ(Changes->getNumRecs(), 0u);
    EXPECT_EQ(Changes->getWriteOffset(), 0u);
    EXPECT_EQ(Changes->getRecordMap()->getCount(), 0u);
    EXPECT_FALSE(Table->isNotCommitted());
}

}  // namespace
