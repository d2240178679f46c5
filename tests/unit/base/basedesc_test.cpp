#include "basedesc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The SQLSTATE of the thread's last diagnostic ("" without one); the list
// is emptied.
std::string takeState() {
    UtError* last = UtErrorKeeper::getErrorList()->getLast();
    std::string state = last ? baseSqlState(static_cast<U16>(last->getDetail1())) : "";
    UtErrorKeeper::clearAll();
    return state;
}

TEST(BaseRecord, ConciseTypeSettlesTypeAndIntervalCode) {
    const struct {
        SQLSMALLINT Concise;
        SQLSMALLINT ExpectConcise, ExpectType, ExpectCode;
    } cases[] = {
        {SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE},
        {SQL_TYPE_TIME, SQL_TYPE_TIME, SQL_DATETIME, SQL_CODE_TIME},
        {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP},
        // ODBC 2 codes become their ODBC 3 types.
        {SQL_DATE, SQL_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE},
        {SQL_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP},
        {SQL_INTERVAL_YEAR, SQL_INTERVAL_YEAR, SQL_INTERVAL, SQL_CODE_YEAR},
        {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL,
         SQL_CODE_MINUTE_TO_SECOND},
        {SQL_INTEGER, SQL_INTEGER, SQL_INTEGER, 0},
        {SQL_WVARCHAR, SQL_WVARCHAR, SQL_WVARCHAR, 0},
    };
    for (const auto& c : cases) {
        BaseRecord record;
        record.setConciseType(SQL_TYPE_DATE);  // a code that must not linger
        record.setConciseType(c.Concise);
        EXPECT_EQ(record.getConciseType(), c.ExpectConcise) << c.Concise;
        EXPECT_EQ(record.getType(), c.ExpectType) << c.Concise;
        EXPECT_EQ(record.getDatetimeIntervalCode(), c.ExpectCode) << c.Concise;
    }
}

TEST(BaseRecord, VerboseTypeAndCodeSettleConciseType) {
    BaseRecord record;
    record.setType(SQL_DATETIME);
    record.setDatetimeIntervalCode(SQL_CODE_TIMESTAMP);
    EXPECT_EQ(record.getConciseType(), SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(record.getPrecision(), 6);  // the reference's default for timestamps

    record.setType(SQL_INTERVAL);  // keeps the code: now an interval of it
    EXPECT_EQ(record.getConciseType(), SQL_INTERVAL_DAY);
    record.setDatetimeIntervalCode(SQL_CODE_HOUR_TO_MINUTE);
    EXPECT_EQ(record.getConciseType(), SQL_INTERVAL_HOUR_TO_MINUTE);

    record.setType(SQL_VARCHAR);
    EXPECT_EQ(record.getConciseType(), SQL_VARCHAR);
    EXPECT_EQ(record.getDatetimeIntervalCode(), 0);
    EXPECT_EQ(record.getLength(), 1u);
}

TEST(BaseRecord, SizesFollowTheType) {
    const struct {
        SQLSMALLINT Concise;
        SQLULEN Length;
        SQLSMALLINT Precision, Scale;
        bool Unsigned;
        SQLULEN ColumnSize;
        SQLSMALLINT DecimalDigits;
        SQLLEN DisplaySize, OctetLength;
    } cases[] = {
        {SQL_VARCHAR, 64, 0, 0, false, 64, 0, 64, 64},
        {SQL_INTEGER, 0, 0, 0, false, 10, 0, 11, 4},
        {SQL_SMALLINT, 0, 0, 0, true, 5, 0, 5, 2},
        {SQL_DECIMAL, 0, 10, 2, false, 10, 2, 12, 12},
        {SQL_DOUBLE, 0, 0, 0, false, 15, 0, 24, 8},
        {SQL_TYPE_DATE, 0, 0, 0, false, 10, 0, 10, 6},
        {SQL_TYPE_TIMESTAMP, 0, 3, 0, false, 23, 3, 23, 16},
        // A precision past 9 is the whole column size.
        {SQL_TYPE_TIMESTAMP, 0, 23, 0, false, 23, 3, 23, 16},
        {SQL_TYPE_TIMESTAMP, 0, 0, 0, false, 19, 0, 19, 16},
        {SQL_VARBINARY, 16, 0, 0, false, 16, 0, 32, 16},
        {SQL_LONGVARCHAR, 0, 0, 0, false, 0, 0, SQL_NO_TOTAL, 0},
    };
    for (const auto& c : cases) {
        BaseRecord record;
        record.setConciseType(c.Concise);
        record.setLength(c.Length);
        record.setOctetLength(SQLLEN(c.Length));
        record.setPrecision(c.Precision);
        record.setScale(c.Scale);
        record.setUnsigned(c.Unsigned);
        EXPECT_EQ(record.getColumnSize(), c.ColumnSize) << c.Concise;
        EXPECT_EQ(record.getDecimalDigits(), c.DecimalDigits) << c.Concise;
        EXPECT_EQ(record.getDisplaySize(), c.DisplaySize) << c.Concise;
        EXPECT_EQ(record.getTransferOctetLength(), c.OctetLength) << c.Concise;
    }
}

// A parameter descriptor of its own record class, as the engine derives one.
int liveRecords = 0;

struct CountedRecord : BaseIPDRecord {
    CountedRecord() { ++liveRecords; }
    ~CountedRecord() override { --liveRecords; }
};

struct CountingIPD : BaseIPD {
    CountingIPD() : BaseIPD(nullptr) {}
    BaseIPDRecord* allocRecord() override { return new CountedRecord; }
};

TEST(BaseDescriptor, RecordsCountFromOneAndFollowTheCount) {
    liveRecords = 0;
    {
        CountingIPD ipd;
        EXPECT_EQ(ipd.getHandleType(), SQL_HANDLE_DESC);
        EXPECT_EQ(ipd.getCount(), 0);
        EXPECT_EQ(ipd.getRecord(1), nullptr);

        ASSERT_EQ(ipd.setCount(3), UTSUCCESS);
        EXPECT_EQ(liveRecords, 3);
        EXPECT_EQ(ipd.getRecord(0), nullptr);
        EXPECT_EQ(ipd.getRecord(4), nullptr);
        BaseIPDRecord* second = ipd.getRecord(2);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(dynamic_cast<CountedRecord*>(second), nullptr);
        ASSERT_EQ(second->setName("P2"), UTSUCCESS);

        ASSERT_EQ(ipd.setCount(5), UTSUCCESS);  // growing keeps the records
        EXPECT_EQ(ipd.getRecord(2), second);
        EXPECT_STREQ(ipd.getRecord(2)->getName(), "P2");
        EXPECT_NE(ipd.getRecord(5), nullptr);

        ASSERT_EQ(ipd.setCount(1), UTSUCCESS);  // shrinking frees the rest
        EXPECT_EQ(liveRecords, 1);
        EXPECT_EQ(ipd.getRecord(2), nullptr);
        EXPECT_NE(ipd.getRecord(1), nullptr);
    }
    EXPECT_EQ(liveRecords, 0);  // the descriptor frees what is left
}

TEST(BaseDescriptor, EachKindMakesItsRecordClass) {
    BaseIRD ird(nullptr);
    BaseARD ard(nullptr);
    ASSERT_EQ(ird.setCount(1), UTSUCCESS);
    ASSERT_EQ(ard.setCount(1), UTSUCCESS);
    EXPECT_NE(dynamic_cast<BaseIRDRecord*>(ird.getRecord(1)), nullptr);
    EXPECT_EQ(dynamic_cast<BaseIXDRecord*>(ard.getRecord(1)), nullptr);
    EXPECT_EQ(ard.getArraySize(), 1u);
    EXPECT_EQ(ard.getBindType(), SQLULEN(SQL_BIND_BY_COLUMN));
    EXPECT_EQ(ard.getAllocType(), SQL_DESC_ALLOC_AUTO);
}

const BaseTypeInfo INTEGER_ROW = {
    "INTEGER", SQL_INTEGER, 10, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE,
    SQL_NULLABLE, SQL_FALSE, SQL_SEARCHABLE, SQL_FALSE, SQL_TRUE, SQL_FALSE, "Integer",
    0, 0, SQL_INTEGER, BASE_TYPEINFO_NULL, 10, BASE_TYPEINFO_NULL,
};

const BaseTypeInfo DATE_ROW = {
    "DATE", SQL_TYPE_DATE, 10, "{d '", "'}", nullptr, BASE_CREATE_PARAMS_NONE,
    SQL_NULLABLE, SQL_FALSE, SQL_ALL_EXCEPT_LIKE, BASE_TYPEINFO_NULL, SQL_FALSE, BASE_TYPEINFO_NULL,
    "Date", BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL, SQL_DATETIME, SQL_CODE_DATE,
    BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL,
};

struct Attribute {
    std::string Text;
    SQLLEN Number = -12345;
    bool IsText = false;
    std::string State;
};

Attribute attributeOf(const BaseIRDRecord& record, SQLUSMALLINT field, bool odbc2 = false) {
    Attribute a;
    if (record.getColumnAttribute(field, odbc2, &a.Text, &a.Number, &a.IsText) != UTSUCCESS)
        a.State = takeState();
    return a;
}

TEST(BaseIRDRecord, ColumnAttributesOfBothIdentifierSets) {
    BaseIRDRecord count;
    count.setConciseType(SQL_INTEGER);
    count.setTypeInfo(&INTEGER_ROW);
    ASSERT_EQ(count.setName("N"), UTSUCCESS);
    ASSERT_EQ(count.setTableName("T"), UTSUCCESS);
    count.setNullable(SQL_NO_NULLS);

    EXPECT_EQ(attributeOf(count, SQL_DESC_TYPE_NAME).Text, "INTEGER");
    EXPECT_EQ(attributeOf(count, SQL_DESC_LOCAL_TYPE_NAME).Text, "Integer");
    EXPECT_EQ(attributeOf(count, SQL_DESC_LABEL).Text, "N");            // no label: the name
    EXPECT_EQ(attributeOf(count, SQL_DESC_BASE_TABLE_NAME).Text, "T");  // no base: the table
    EXPECT_EQ(attributeOf(count, SQL_DESC_LITERAL_PREFIX).Text, "");
    EXPECT_TRUE(attributeOf(count, SQL_DESC_NAME).IsText);
    EXPECT_EQ(attributeOf(count, SQL_DESC_SEARCHABLE).Number, SQL_SEARCHABLE);
    EXPECT_EQ(attributeOf(count, SQL_DESC_FIXED_PREC_SCALE).Number, SQL_TRUE);
    EXPECT_EQ(attributeOf(count, SQL_DESC_UNSIGNED).Number, SQL_FALSE);
    EXPECT_EQ(attributeOf(count, SQL_DESC_NUM_PREC_RADIX).Number, 10);
    EXPECT_EQ(attributeOf(count, SQL_DESC_NULLABLE).Number, SQL_NO_NULLS);
    EXPECT_EQ(attributeOf(count, SQL_DESC_UNNAMED).Number, SQL_NAMED);
    EXPECT_FALSE(attributeOf(count, SQL_DESC_UNNAMED).IsText);
    // ODBC 3 length is the column size; ODBC 2 length the bytes transferred.
    EXPECT_EQ(attributeOf(count, SQL_DESC_LENGTH).Number, 10);
    EXPECT_EQ(attributeOf(count, SQL_COLUMN_LENGTH).Number, 4);
    EXPECT_EQ(attributeOf(count, SQL_DESC_OCTET_LENGTH).Number, 4);
    EXPECT_EQ(attributeOf(count, SQL_DESC_DISPLAY_SIZE).Number, 11);

    BaseIRDRecord name;
    name.setConciseType(SQL_VARCHAR);
    name.setLength(64);
    ASSERT_EQ(name.setLabel("Name"), UTSUCCESS);
    EXPECT_EQ(attributeOf(name, SQL_DESC_LABEL).Text, "Name");
    EXPECT_EQ(attributeOf(name, SQL_DESC_PRECISION).Number, 0);
    EXPECT_EQ(attributeOf(name, SQL_COLUMN_PRECISION).Number, 64);
    EXPECT_EQ(attributeOf(name, SQL_DESC_UNNAMED).Number, SQL_UNNAMED);
    EXPECT_EQ(attributeOf(name, SQL_DESC_UNSIGNED).Number, SQL_TRUE);  // not numeric

    BaseIRDRecord day;
    day.setConciseType(SQL_TYPE_DATE);
    day.setTypeInfo(&DATE_ROW);
    EXPECT_EQ(attributeOf(day, SQL_DESC_CONCISE_TYPE).Number, SQL_TYPE_DATE);
    EXPECT_EQ(attributeOf(day, SQL_DESC_CONCISE_TYPE, true).Number, SQL_DATE);
    EXPECT_EQ(attributeOf(day, SQL_DESC_TYPE).Number, SQL_DATETIME);
    EXPECT_EQ(attributeOf(day, SQL_DESC_LITERAL_PREFIX).Text, "{d '");
    EXPECT_EQ(attributeOf(day, SQL_DESC_NUM_PREC_RADIX).Number, 0);

    EXPECT_EQ(attributeOf(day, SQL_DESC_DATA_PTR).State, "HY091");
    EXPECT_EQ(attributeOf(day, 9999).State, "HY091");
}

}  // namespace
