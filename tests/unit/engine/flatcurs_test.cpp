// The cursor contract's defaults: a cursor that supplies only reading reads,
// refuses every change with HYC00, and asks for record-by-record deletes.
#include "flatcurs.h"

#include "basediag.h"
#include "flatdatavalue.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Reads three integers; everything else is the contract's default.
class ReadOnlyCursor : public FlatCursor {
public:
    ReadOnlyCursor() : FlatCursor(nullptr) {}

    UtStatus addTableToList(UtArray*) override { return UTSUCCESS; }
    int compareTableName(const U8*) override { return 1; }
    U16 findField(const U8*) override { return 0; }
    // The value is pointed at the element for the current record, so Position must be below 3:
    // call this only after a positioning call that reported no end of data.
    UtStatus getFieldData(U16, FlatDataValue* value) override {
        value->setValueBuffer(&Values[Position], false);
        value->setValueLength(sizeof(S32));
        value->setFormat(INTERNAL_TYPE_S32);
        return UTSUCCESS;
    }
    U16 getFieldAttributes(U16) override { return 0; }
    FlatDataValue* getFieldDefaultValue(U16) override { return nullptr; }
    const U8* getFieldName(U16) override { return nullptr; }
    const U8* getFieldNativeTypeName(U16) override { return nullptr; }
    S16 getFieldNullable(U16) override { return 0; }
    U32 getFieldPrecision(U16) override { return 10; }
    bool getFieldRowVerType(U16) override { return false; }
    S16 getFieldScale(U16) override { return 0; }
    U32 getFieldSelectivity(U16) override { return 20; }
    S16 getFieldSqlType(U16) override { return 4; }
    const BaseTypeInfo* getFieldTypeInfoRow(U16) override { return nullptr; }
    S16 getFieldUpdatable(U16) override { return 0; }
    FlatSharedDesc* getFileClass() override { return nullptr; }
    // Rewinds to the first element whatever range is passed. The array is never empty, so end of
    // data is not reported here.
    UtStatus getNewFirstRecord(unsigned int* eof, FlatIndexRange*) override {
        Position = 0;
        *eof = 0;
        return UTSUCCESS;
    }
    // Advances first and then tests: from Position 0 two calls reach 1 and 2 with eof 0, and the
    // third reaches 3 and sets eof to 1. End of data is not a failure, so the status stays
    // UTSUCCESS.
    UtStatus getNextRecord(unsigned int* eof) override {
        *eof = ++Position >= 3;
        return UTSUCCESS;
    }
    U16 getNumFields() override { return 1; }
    UtStatus getRandomRecord(const void*, U16* rowStatus) override {
        *rowStatus = 3;
        return UTSUCCESS;
    }
    UtStatus getRecordHandle(void*) override { return UTSUCCESS; }
    U16 getRecordHandleSize() override { return 4; }
    FlatReferentialIntegrity* getReferentialIntegrity(U16) override { return nullptr; }
    U16 getReferentialIntegrityCount() override { return 0; }
    FlatFileIndex* getRowidIndex() override { return nullptr; }
    const U8* getTableName() override { return nullptr; }
    FlatTableStatistics getTableStatistics() override { return {3, 1.0f, 0.6f}; }
    bool isReadOnly() override { return true; }
    UtStatus openTable(const U8*, const U8*, const U8*, FlatResultSetGlobalInfo*,
                       const U8*) override {
        return UTSUCCESS;
    }

private:
    // The values differ from each other and from their indexes, so a skipped, repeated or
    // misplaced record shows in the result.
    S32 Values[3] = {7, 8, 9};
    U32 Position = 0;
};

class FlatCursorTest : public ::testing::Test {
protected:
    // The error list is static and outlives a test, so it is cleared on both sides: nothing old is
    // counted here and nothing is left for the next test.
    void SetUp() override { UtErrorKeeper::clearAll(); }
    void TearDown() override { UtErrorKeeper::clearAll(); }
    ReadOnlyCursor Cursor;
};

TEST_F(FlatCursorTest, AReadingCursorReadsAndRefusesEveryChangeWithHYC00) {
    std::vector<S32> read;
    unsigned int eof = 0;
    FlatDataValue value;
    ASSERT_EQ(Cursor.resetCursor(), UTSUCCESS);
    // The flag is tested before the body runs, so the call that reports the end adds no value. A
    // failing status also ends the loop, and the comparison below then finds too few values.
    for (UtStatus status = Cursor.getNewFirstRecord(&eof, nullptr); status == UTSUCCESS && !eof;
         status = Cursor.getNextRecord(&eof)) {
        ASSERT_EQ(Cursor.getFieldData(0, &value), UTSUCCESS);
        // The cast relies on getFieldData having set a 32-bit signed integer.
        read.push_back(*static_cast<S32*>(value.getValueBuffer()));
    }
    EXPECT_EQ(read, (std::vector<S32>{7, 8, 9}));

    FlatDataValue newValue;
    // Each change is wrapped in a callable with its name, so that one loop can check them all and
    // a failure tells which one it was. The lambdas capture by reference and are used only within
    // this test.
    const std::vector<std::pair<const char*, std::function<UtStatus()>>> changes = {
        {"deleteCurrentRecord", [&] { return Cursor.deleteCurrentRecord(); }},
        {"deleteRecord", [&] { return Cursor.deleteRecord(); }},
        {"insertRecord", [&] { return Cursor.insertRecord(); }},
        {"updateField", [&] { return Cursor.updateField(0, &newValue); }},
        {"updateRecord", [&] { return Cursor.updateRecord(); }},
    };
    for (const auto& [name, change] : changes) {
        // Without this, the second refusal would find the first one's diagnostic still in the list
        // and the count would be 2.
        UtErrorKeeper::clearAll();
        EXPECT_EQ(change(), UTFAILURE) << name;
        UtErrorList* errors = UtErrorKeeper::getErrorList();
        // The count must be certain before at(0) is read.
        ASSERT_EQ(errors->getCount(), 1u) << name;
        // Only the low 16 bits select the SQLSTATE; a detail of 0x00050012, for example, would be
        // looked up as 0x0012.
        EXPECT_STREQ(baseSqlState(errors->at(0)->getDetail1() & 0xFFFF), "HYC00") << name;
    }
}

TEST_F(FlatCursorTest, DefaultsAskForRecordByRecordWorkAndKnowNothingOfTheTable) {
    U32 count = 0;
    unsigned int notDone = 0;
    // The call succeeds although nothing was deleted; notDone is what tells the caller to delete
    // record by record.
    EXPECT_EQ(Cursor.deleteAllRecords(&count, &notDone), UTSUCCESS);
    EXPECT_EQ(notDone, 1u);
    EXPECT_TRUE(Cursor.useTwoPassDelete());
    EXPECT_TRUE(Cursor.useTwoPassUpdate(0));

    // The outputs in this test start at values other than the expected ones, so a default that
    // left them unwritten would be caught.
    U32 pages = 0;
    EXPECT_EQ(Cursor.getMaxPages(&pages), UTSUCCESS);
    // With no page count to give, the default answers the largest 32-bit value and not 0.
    EXPECT_EQ(pages, 0xFFFFFFFFu);
    unsigned int exists = 1;
    EXPECT_EQ(Cursor.checkKeyInIndex(nullptr, nullptr, nullptr, &exists), UTSUCCESS);
    EXPECT_EQ(exists, 0u);
    FlatDbaseJoinInfo join;
    // Set beforehand so that the call is seen to clear it.
    join.DbaseJoinsAreNeeded = true;
    EXPECT_EQ(Cursor.optimizeDbaseJoins(&join), UTSUCCESS);
    EXPECT_FALSE(join.DbaseJoinsAreNeeded);
    unsigned int changed = 1;
    EXPECT_EQ(Cursor.transformRecordHandle(nullptr, &changed), UTSUCCESS);
    EXPECT_EQ(changed, 0u);
    // Locking without a driver lock succeeds and takes nothing.
    EXPECT_EQ(Cursor.lockCurrentRecord(), UTSUCCESS);
    EXPECT_EQ(Cursor.unlockRecord(nullptr), UTSUCCESS);
    EXPECT_EQ(Cursor.getIndexCount(), 0);
    EXPECT_EQ(Cursor.getQualifier(), nullptr);
    // None of the defaults above leaves a diagnostic, unlike the refused changes, which leave one
    // apiece.
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

}  // namespace
