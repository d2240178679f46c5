/*
 * Checks descriptor records at two levels: first by calling the record and descriptor classes
 * directly, then through the ODBC C entry points on live handles. The direct tests settle how a
 * type field drives its sibling fields, how sizes and column attributes follow from them, and how
 * a descriptor owns its records. The later tests start from the four descriptors a statement
 * already has, write and read fields, and compare the SQLSTATE left on the handle. Many steps
 * build on state left by earlier ones in the same test, so table rows and calls keep their order.
 */
#include "basedesc.h"

#include "driverfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The SQLSTATE of the thread's last diagnostic ("" without one); the list
// is emptied.
std::string takeState() {
    UtError* last = UtErrorKeeper::getErrorList()->getLast();
    // The state is copied into a string before the list is cleared, so the result does not depend
    // on the error object staying alive.
    std::string state = last ? baseSqlState(static_cast<U16>(last->getDetail1())) : "";
    // Clearing here keeps one failure from being reported again as the state of the next one.
    UtErrorKeeper::clearAll();
    return state;
}

// For datetimes and intervals the verbose type is the class and the code picks the member:
// SQL_INTERVAL_YEAR reads back as SQL_INTERVAL with SQL_CODE_YEAR. Other types are their own
// verbose type with code 0. Because each record starts as a date, the SQL_INTEGER row also proves
// that the old code is cleared.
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

// The opposite direction: the class is set first and the code then picks the concise type. The
// steps share one record, since what the previous type leaves behind is part of what is tested.
TEST(BaseRecord, VerboseTypeAndCodeSettleConciseType) {
    BaseRecord record;
    record.setType(SQL_DATETIME);
    record.setDatetimeIntervalCode(SQL_CODE_TIMESTAMP);
    EXPECT_EQ(record.getConciseType(), SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(record.getPrecision(), 6);  // the reference's default for timestamps

    record.setType(SQL_INTERVAL);  // keeps the code: now an interval of it
    // SQL_CODE_TIMESTAMP and SQL_CODE_DAY have the same value, 3, so the code kept from the
    // timestamp now names the day interval.
    EXPECT_EQ(record.getConciseType(), SQL_INTERVAL_DAY);
    record.setDatetimeIntervalCode(SQL_CODE_HOUR_TO_MINUTE);
    EXPECT_EQ(record.getConciseType(), SQL_INTERVAL_HOUR_TO_MINUTE);

    // Leaving the datetime and interval classes resets the code to 0 and gives the character type
    // its default length of 1.
    record.setType(SQL_VARCHAR);
    EXPECT_EQ(record.getConciseType(), SQL_VARCHAR);
    EXPECT_EQ(record.getDatetimeIntervalCode(), 0);
    EXPECT_EQ(record.getLength(), 1u);
}

// Worked sizes: an INTEGER has 10 digits, and a sign makes its display size 11; the unsigned
// SMALLINT needs no sign, so both are 5. DECIMAL(10,2) displays in 12, for 10 digits, sign and
// point. A timestamp takes 19 characters, plus a point and its fraction: precision 3 gives 23.
// Binary data displays as two hex digits a byte, so 16 becomes 32. A long type of length 0 has no
// known display size and answers SQL_NO_TOTAL.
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
        // The type goes first, so that the row's values replace any defaults it brings: the
        // timestamp row with precision 0 expects 19, which a default of 6 digits would spoil.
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

// Counts live objects through the constructor and the overriding destructor, so that a record
// leaked or freed twice by the descriptor shows up as a wrong total.
struct CountedRecord : BaseIPDRecord {
    CountedRecord() { ++liveRecords; }
    ~CountedRecord() override { --liveRecords; }
};

struct CountingIPD : BaseIPD {
    CountingIPD() : BaseIPD(nullptr) {}
    // The descriptor takes over the returned record and deletes it when the count shrinks or the
    // descriptor itself goes; nothing else may free it.
    BaseIPDRecord* allocRecord() override { return new CountedRecord; }
};

TEST(BaseDescriptor, RecordsCountFromOneAndFollowTheCount) {
    // The counter is a global, so it is reset here rather than trusted to be 0 from an earlier
    // test.
    liveRecords = 0;
    {
        // The descriptor lives in an inner block, so its destructor has run by the time the final
        // count is checked.
        CountingIPD ipd;
        EXPECT_EQ(ipd.getHandleType(), SQL_HANDLE_DESC);
        EXPECT_EQ(ipd.getCount(), 0);
        EXPECT_EQ(ipd.getRecord(1), nullptr);

        ASSERT_EQ(ipd.setCount(3), UTSUCCESS);
        EXPECT_EQ(liveRecords, 3);
        // Record numbers run from 1 to the count. Both neighbours of that range, 0 and 4 here,
        // give null instead of an error.
        EXPECT_EQ(ipd.getRecord(0), nullptr);
        EXPECT_EQ(ipd.getRecord(4), nullptr);
        BaseIPDRecord* second = ipd.getRecord(2);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(dynamic_cast<CountedRecord*>(second), nullptr);
        ASSERT_EQ(second->setName("P2"), UTSUCCESS);

        ASSERT_EQ(ipd.setCount(5), UTSUCCESS);  // growing keeps the records
        // Growing leaves existing records at their addresses, so a pointer taken earlier stays
        // usable. It ends with the record: after the count drops to 1 below, second must not be
        // touched again.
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
    // The cast has to fail: records of an application descriptor do not derive from BaseIXDRecord.
    EXPECT_EQ(dynamic_cast<BaseIXDRecord*>(ard.getRecord(1)), nullptr);
    // The header of a new descriptor starts at one row, column-wise binding and automatic
    // allocation.
    EXPECT_EQ(ard.getArraySize(), 1u);
    EXPECT_EQ(ard.getBindType(), SQLULEN(SQL_BIND_BY_COLUMN));
    EXPECT_EQ(ard.getAllocType(), SQL_DESC_ALLOC_AUTO);
}

// Initialized by position, so the order must match the fields of BaseTypeInfo. The null literal
// prefix is expected to read back as empty text, not as an error.
const BaseTypeInfo INTEGER_ROW = {
    "INTEGER", SQL_INTEGER, 10, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE,
    SQL_NULLABLE, SQL_FALSE, SQL_SEARCHABLE, SQL_FALSE, SQL_TRUE, SQL_FALSE, "Integer",
    0, 0, SQL_INTEGER, BASE_TYPEINFO_NULL, 10, BASE_TYPEINFO_NULL,
};

// Unlike the integer row, this one has literal delimiters, and BASE_TYPEINFO_NULL where a number
// does not apply. The radix is such a place and is expected to read as 0.
const BaseTypeInfo DATE_ROW = {
    "DATE", SQL_TYPE_DATE, 10, "{d '", "'}", nullptr, BASE_CREATE_PARAMS_NONE,
    SQL_NULLABLE, SQL_FALSE, SQL_ALL_EXCEPT_LIKE, BASE_TYPEINFO_NULL, SQL_FALSE, BASE_TYPEINFO_NULL,
    "Date", BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL, SQL_DATETIME, SQL_CODE_DATE,
    BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL,
};

// Everything one attribute lookup yields, so that a test can check a single part of it in one
// line. State stays empty when the lookup succeeds.
struct Attribute {
    std::string Text;
    // An unlikely start value, so that a lookup which never writes the number is not mistaken for
    // one that answers 0.
    SQLLEN Number = -12345;
    bool IsText = false;
    std::string State;
};

Attribute attributeOf(const BaseIRDRecord& record, SQLUSMALLINT field, bool odbc2 = false) {
    Attribute a;
    // The state is fetched only on failure, and fetching it also empties the thread's error list,
    // so each lookup is judged by itself.
    if (record.getColumnAttribute(field, odbc2, &a.Text, &a.Number, &a.IsText) != UTSUCCESS)
        a.State = takeState();
    return a;
}

// Three records cover the fallbacks: an integer column with a type row, name and table, a
// character column with only a label, and a date column for the ODBC 2 codes.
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

    // This record has neither a type row nor a name. Its label answers SQL_DESC_LABEL but does not
    // make the column count as named.
    BaseIRDRecord name;
    name.setConciseType(SQL_VARCHAR);
    name.setLength(64);
    ASSERT_EQ(name.setLabel("Name"), UTSUCCESS);
    EXPECT_EQ(attributeOf(name, SQL_DESC_LABEL).Text, "Name");
    EXPECT_EQ(attributeOf(name, SQL_DESC_PRECISION).Number, 0);
    // For character types the two identifiers differ: the ODBC 3 precision is 0, while the ODBC 2
    // one gives the column size, 64.
    EXPECT_EQ(attributeOf(name, SQL_COLUMN_PRECISION).Number, 64);
    EXPECT_EQ(attributeOf(name, SQL_DESC_UNNAMED).Number, SQL_UNNAMED);
    EXPECT_EQ(attributeOf(name, SQL_DESC_UNSIGNED).Number, SQL_TRUE);  // not numeric

    BaseIRDRecord day;
    day.setConciseType(SQL_TYPE_DATE);
    day.setTypeInfo(&DATE_ROW);
    EXPECT_EQ(attributeOf(day, SQL_DESC_CONCISE_TYPE).Number, SQL_TYPE_DATE);
    // With the ODBC 2 flag set, the concise type is mapped back to the old date code; the record
    // itself still holds SQL_TYPE_DATE.
    EXPECT_EQ(attributeOf(day, SQL_DESC_CONCISE_TYPE, true).Number, SQL_DATE);
    EXPECT_EQ(attributeOf(day, SQL_DESC_TYPE).Number, SQL_DATETIME);
    EXPECT_EQ(attributeOf(day, SQL_DESC_LITERAL_PREFIX).Text, "{d '");
    EXPECT_EQ(attributeOf(day, SQL_DESC_NUM_PREC_RADIX).Number, 0);

    // A real descriptor field that is no column attribute is refused with the same state as a
    // number that names no field at all.
    EXPECT_EQ(attributeOf(day, SQL_DESC_DATA_PTR).State, "HY091");
    EXPECT_EQ(attributeOf(day, 9999).State, "HY091");
}

}  // namespace

// --- Descriptors through the entry points --------------------------------------

SQLPOINTER asValue(SQLLEN number) { return reinterpret_cast<SQLPOINTER>(number); }

// Gives each test the four descriptors that come with the fixture's statement. They belong to that
// statement, so the tests do not free them.
class DescFieldTest : public DriverTest {
protected:
    void SetUp() override {
        // Stops here when the base setup fails, since the lookups below need an open statement.
        ASSERT_NO_FATAL_FAILURE(DriverTest::SetUp());
        Ard = descOf(SQL_ATTR_APP_ROW_DESC);
        Apd = descOf(SQL_ATTR_APP_PARAM_DESC);
        Ird = descOf(SQL_ATTR_IMP_ROW_DESC);
        Ipd = descOf(SQL_ATTR_IMP_PARAM_DESC);
    }
    // A null statement stands for the fixture's own. If the call fails, the null handle is
    // returned and the expectation has already been recorded.
    SQLHDESC descOf(SQLINTEGER attribute, SQLHSTMT stmt = nullptr) {
        SQLHDESC desc = SQL_NULL_HDESC;
        EXPECT_EQ(SQLGetStmtAttr(stmt ? stmt : Stmt, attribute, &desc, 0, nullptr), SQL_SUCCESS);
        return desc;
    }
    std::string descState(SQLHDESC desc) { return sqlState(SQL_HANDLE_DESC, desc); }
    // A number field, read into a zeroed integer wide enough for any width.
    SQLLEN number(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field) {
        // A narrow field writes only its own bytes, so the zeros supply the rest on a
        // little-endian machine. There is no sign extension: a 16-bit -1 would read back as 65535,
        // so expected values should not be negative.
        SQLLEN value = 0;
        EXPECT_EQ(SQLGetDescField(desc, rec, field, &value, 0, nullptr), SQL_SUCCESS)
            << field << " " << descState(desc);
        return value;
    }

    SQLHDESC Ard = SQL_NULL_HDESC, Apd = SQL_NULL_HDESC, Ird = SQL_NULL_HDESC, Ipd = SQL_NULL_HDESC;
};

// What each kind lets the application do with a field, as the ODBC
// reference's field table gives it.
TEST_F(DescFieldTest, EachKindKeepsItsAccessRules) {
    // Preparing fills the implementation row descriptor with its one VARCHAR column. Without it,
    // reading that descriptor fails with HY007.
    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT ROWS 3", SQL_NTS), SQL_SUCCESS);
    enum Kind { ARD, APD, IRD, IPD };
    const struct {
        Kind Desc;
        SQLSMALLINT Rec, Field;
        SQLLEN Value;
        const char* State;  // of setting it; "" when it is taken
        SQLLEN ReadBack;
    } cases[] = {
        {ARD, 0, SQL_DESC_ARRAY_SIZE, 10, "", 10},
        {APD, 0, SQL_DESC_BIND_TYPE, 24, "", 24},
        {ARD, 0, SQL_DESC_ARRAY_SIZE, 0, "HY024", 0},
        {ARD, 0, SQL_DESC_ALLOC_TYPE, SQL_DESC_ALLOC_USER, "HY091", 0},  // read-only
        {ARD, 1, SQL_DESC_NAME, 0, "HY091", 0},                           // not in an ARD
        {APD, 0, SQL_DESC_ROWS_PROCESSED_PTR, 0, "HY091", 0},
        {ARD, 2, SQL_DESC_CONCISE_TYPE, SQL_C_DOUBLE, "", SQL_C_DOUBLE},  // count grows to 2
        {ARD, 0, SQL_DESC_COUNT, 1, "", 1},
        {ARD, 0, SQL_DESC_COUNT, -1, "07009", 0},
        {APD, 0, SQL_DESC_TYPE, SQL_C_CHAR, "07009", 0},                  // no bookmarks
        {APD, -2, SQL_DESC_TYPE, SQL_C_CHAR, "07009", 0},
        {ARD, 0, 9999, 0, "HY091", 0},
        {IRD, 0, SQL_DESC_COUNT, 0, "HY016", 0},
        {IRD, 1, SQL_DESC_TYPE, SQL_CHAR, "HY016", 0},
        {IRD, 0, SQL_DESC_ARRAY_STATUS_PTR, 4096, "", 4096},
        {IPD, 0, SQL_DESC_ROWS_PROCESSED_PTR, 8192, "", 8192},
        {IPD, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT_OUTPUT, "", SQL_PARAM_INPUT_OUTPUT},
        {IPD, 1, SQL_DESC_PARAMETER_TYPE, 99, "HY105", 0},
        {IPD, 1, SQL_DESC_UNNAMED, SQL_NAMED, "HY092", 0},
        {IPD, 1, SQL_DESC_UNNAMED, SQL_UNNAMED, "", SQL_UNNAMED},
        {IPD, 1, SQL_DESC_NULLABLE, SQL_NO_NULLS, "HY091", 0},
        {IPD, 1, SQL_DESC_INDICATOR_PTR, 0, "HY091", 0},
        {IPD, 0, SQL_DESC_ARRAY_SIZE, 4, "HY091", 0},
    };
    const SQLHDESC handles[] = {Ard, Apd, Ird, Ipd};
    // Rows run in order on shared handles. Setting record 2 of the ARD grows its count to 2, the
    // next row cuts it back to 1, and the checks after the loop and the table of reads rely on
    // that 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.Desc << " rec " << c.Rec << " field " << c.Field);
        SQLHDESC desc = handles[c.Desc];
        // The value travels inside the pointer argument. The 4096 and 8192 rows store made-up
        // addresses, which works only because this test never fetches or executes.
        SQLRETURN rc = SQLSetDescField(desc, c.Rec, c.Field, asValue(c.Value), 0);
        // An empty State means the write is expected to succeed, and only then is ReadBack
        // compared.
        EXPECT_EQ(rc, *c.State ? SQL_ERROR : SQL_SUCCESS);
        EXPECT_EQ(descState(desc), c.State);
        if (!*c.State) {
            EXPECT_EQ(number(desc, c.Rec, c.Field), c.ReadBack);
        }
    }
    // The refused count of -1 changed nothing, so the last accepted value stands. The next lines
    // check the same for the other refused header writes.
    EXPECT_EQ(number(Ard, 0, SQL_DESC_COUNT), 1);
    EXPECT_EQ(number(Ard, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_AUTO);
    EXPECT_EQ(number(Ird, 0, SQL_DESC_COUNT), 1);
    EXPECT_EQ(number(Ird, 1, SQL_DESC_CONCISE_TYPE), SQL_VARCHAR);

    // Reading keeps the same rules, and a record past the count is no data.
    SQLLEN value = 0;
    const struct {
        Kind Desc;
        SQLSMALLINT Rec, Field;
        SQLRETURN Rc;
        const char* State;
    } reads[] = {
        {ARD, 1, SQL_DESC_NAME, SQL_ERROR, "HY091"},
        {IRD, 0, SQL_DESC_ARRAY_SIZE, SQL_ERROR, "HY091"},
        {IRD, 0, SQL_DESC_TYPE, SQL_ERROR, "07009"},
        {ARD, -1, SQL_DESC_TYPE, SQL_ERROR, "07009"},
        {ARD, 5, SQL_DESC_TYPE, SQL_NO_DATA, ""},
        {IRD, 2, SQL_DESC_TYPE, SQL_NO_DATA, ""},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(testing::Message() << "kind " << r.Desc << " rec " << r.Rec << " field " << r.Field);
        // With one record in both the ARD and the IRD, records 5 and 2 lie past the end: that
        // gives SQL_NO_DATA and no diagnostic, while a negative number is an error.
        EXPECT_EQ(SQLGetDescField(handles[r.Desc], r.Rec, r.Field, &value, 0, nullptr), r.Rc);
        EXPECT_EQ(descState(handles[r.Desc]), r.State);
    }
}

// Walks one ARD record through several types. Each new type has to replace the defaults and the
// code left by the one before, and a bound buffer must not survive a change to the record.
TEST_F(DescFieldTest, TypingARecordSettlesItsTypeFieldsAndUnbindsIt) {
    char buffer[16];
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_CONCISE_TYPE, asValue(SQL_C_TYPE_DATE), 0), SQL_SUCCESS);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_TYPE), SQL_DATETIME);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_DATE);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_PRECISION), 0);

    // Setting the verbose type to something other than a datetime or interval also sets the
    // concise type, drops the date code, and brings in the default precision with scale 0.
    ASSERT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_TYPE, asValue(SQL_C_NUMERIC), 0), SQL_SUCCESS);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_CONCISE_TYPE), SQL_C_NUMERIC);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_DATETIME_INTERVAL_CODE), 0);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_PRECISION), BASE_DEFAULT_NUMERIC_PRECISION);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_SCALE), 0);

    ASSERT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_TYPE, asValue(SQL_C_CHAR), 0), SQL_SUCCESS);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_LENGTH), 1);

    // Pointers keep the record bound; any other field lets the buffer go.
    ASSERT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_DATA_PTR, buffer, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_INDICATOR_PTR, &indicator, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_OCTET_LENGTH_PTR, &indicator, 0), SQL_SUCCESS);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_DATA_PTR), reinterpret_cast<SQLLEN>(buffer));
    // The octet length is not a pointer field, so writing it clears the data pointer. The
    // indicator pointer is untouched, as the last check shows.
    ASSERT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_OCTET_LENGTH, asValue(sizeof buffer), 0), SQL_SUCCESS);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_DATA_PTR), 0);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_INDICATOR_PTR), reinterpret_cast<SQLLEN>(&indicator));
}

// Setting the data pointer makes the driver check the whole record, so the type fields have to be
// complete before the buffer is bound.
TEST_F(DescFieldTest, BindingAnInconsistentRecordFails) {
    char buffer[16];
    // A datetime type still waiting for its code.
    ASSERT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_TYPE, asValue(SQL_DATETIME), 0), SQL_SUCCESS);
    // The failed check leaves the record unbound, not bound to a record that cannot be converted.
    EXPECT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_DATA_PTR, buffer, 0), SQL_ERROR);
    EXPECT_EQ(descState(Ard), "HY021");
    EXPECT_EQ(number(Ard, 1, SQL_DESC_DATA_PTR), 0);
    ASSERT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_DATETIME_INTERVAL_CODE, asValue(SQL_CODE_TIMESTAMP), 0),
              SQL_SUCCESS);
    // The same call succeeds once the code is there, and class plus code now read as the C
    // timestamp type.
    EXPECT_EQ(SQLSetDescField(Ard, 1, SQL_DESC_DATA_PTR, buffer, 0), SQL_SUCCESS);
    EXPECT_EQ(number(Ard, 1, SQL_DESC_CONCISE_TYPE), SQL_C_TYPE_TIMESTAMP);

    SQLLEN length = 0, indicator = 0;
    const struct {
        bool Ipd;
        SQLSMALLINT Type, SubType, Precision, Scale;
        const char* State;
    } records[] = {
        {false, SQL_C_NUMERIC, 0, 10, 2, ""},
        {false, SQL_C_NUMERIC, 0, 0, 0, "HY021"},     // no digits
        {false, SQL_C_NUMERIC, 0, 5, 6, "HY021"},     // scale past precision
        {false, SQL_VARCHAR, 0, 0, 0, "HY021"},       // an SQL type, not a C type
        {false, SQL_INTERVAL, SQL_CODE_DAY, 0, 0, ""},
        {false, SQL_INTERVAL, 99, 0, 0, "HY021"},     // no such interval
        {true, SQL_VARCHAR, 0, 0, 0, ""},
        {true, SQL_C_SLONG, 0, 0, 0, "HY021"},        // a C type, not an SQL type
        {true, SQL_DATETIME, SQL_CODE_TIME, 12, 0, "HY021"},
        {true, SQL_DATETIME, SQL_CODE_TIME, 3, 0, ""},
    };
    // All rows reuse record 2, so a bad row also has to undo the binding of the one before: the
    // first numeric row binds the buffer, and the second, with precision 0, must read back a null
    // data pointer.
    for (const auto& r : records) {
        SCOPED_TRACE(testing::Message() << (r.Ipd ? "IPD " : "ARD ") << r.Type);
        SQLHDESC desc = r.Ipd ? Ipd : Ard;
        // The ARD is checked against C types and the IPD against SQL types, so SQL_VARCHAR fails
        // in one and passes in the other. For a time, 12 fractional digits are refused and 3 are
        // taken.
        EXPECT_EQ(SQLSetDescRec(desc, 2, r.Type, r.SubType, 8, r.Precision, r.Scale, buffer, &length,
                                &indicator),
                  *r.State ? SQL_ERROR : SQL_SUCCESS);
        EXPECT_EQ(descState(desc), r.State);
        // The buffer is bound only to a consistent record of an ARD.
        if (!r.Ipd) {
            EXPECT_EQ(number(desc, 2, SQL_DESC_DATA_PTR), *r.State ? 0 : reinterpret_cast<SQLLEN>(buffer));
        }
    }
    // An IPD keeps no data pointer: setting one asks for the check only.
    EXPECT_EQ(SQLSetDescField(Ipd, 3, SQL_DESC_DATA_PTR, buffer, 0), SQL_ERROR);
    EXPECT_EQ(descState(Ipd), "HY021");
    // Writing to an IRD is refused with HY016 even though no statement has been prepared, where
    // reading it would give HY007.
    EXPECT_EQ(SQLSetDescRec(Ird, 1, SQL_C_CHAR, 0, 8, 0, 0, buffer, &length, &indicator), SQL_ERROR);
    EXPECT_EQ(descState(Ird), "HY016");
}

TEST_F(DescFieldTest, RecordsReadAsTheColumnsWereDescribed) {
    SQLSMALLINT type = 0;
    // Before a prepare there are no columns to describe, so even reading the count is an error and
    // not 0.
    EXPECT_EQ(SQLGetDescField(Ird, 0, SQL_DESC_COUNT, &type, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(descState(Ird), "HY007");
    EXPECT_EQ(SQLGetDescRec(Ird, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(descState(Ird), "HY007");

    ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"SELECT DATE", SQL_NTS), SQL_SUCCESS);
    // Room for two characters and the terminator, which forces the three-letter column name to be
    // truncated.
    SQLCHAR name[3];
    SQLSMALLINT nameLength = 0, subType = -1, precision = -1, scale = -1, nullable = -1;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetDescRec(Ird, 1, name, sizeof name, &nameLength, &type, &subType, &length, &precision,
                            &scale, &nullable),
              SQL_SUCCESS_WITH_INFO);  // "DAY" cut to fit
    EXPECT_STREQ(reinterpret_cast<char*>(name), "DA");
    // The length reported is that of the full name, not of the part that fit, so a caller can size
    // a second attempt.
    EXPECT_EQ(nameLength, 3);
    EXPECT_EQ(type, SQL_DATETIME);
    EXPECT_EQ(subType, SQL_CODE_DATE);
    EXPECT_EQ(length, SQLLEN(sizeof(SQL_DATE_STRUCT)));
    EXPECT_EQ(nullable, SQL_NO_NULLS);
    // The result has one column, so record 2 is past the end.
    EXPECT_EQ(SQLGetDescRec(Ird, 2, name, sizeof name, &nameLength, &type, &subType, &length, &precision,
                            &scale, &nullable),
              SQL_NO_DATA);

    // Text fields count bytes in both forms; SQLGetDescRecW counts characters.
    SQLWCHAR wide[8] = {};
    SQLINTEGER bytes = 0;
    EXPECT_EQ(SQLGetDescFieldW(Ird, 1, SQL_DESC_NAME, wide, sizeof wide, &bytes), SQL_SUCCESS);
    // Three characters at two bytes each. The record call below takes a size of 8 characters and
    // reports 3 for the same name.
    EXPECT_EQ(bytes, 6);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"DAY");
    EXPECT_EQ(SQLGetDescRecW(Ird, 1, wide, 8, &nameLength, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(nameLength, 3);
    char text[8];
    // A negative buffer length is refused for a text field.
    EXPECT_EQ(SQLGetDescField(Ird, 1, SQL_DESC_TYPE_NAME, text, -1, &bytes), SQL_ERROR);
    EXPECT_EQ(descState(Ird), "HY090");

    const char16_t param[] = u"p\u00e9";
    // The length is in bytes: two UTF-16 units make 4. Read through the narrow call, the same name
    // is UTF-8, where the accented letter takes two bytes.
    ASSERT_EQ(SQLSetDescFieldW(Ipd, 1, SQL_DESC_NAME, (SQLPOINTER)param, 4), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescField(Ipd, 1, SQL_DESC_NAME, text, sizeof text, &bytes), SQL_SUCCESS);
    EXPECT_STREQ(text, "p\xc3\xa9");
    // Giving a parameter a name also switches its unnamed field to SQL_NAMED.
    EXPECT_EQ(number(Ipd, 1, SQL_DESC_UNNAMED), SQL_NAMED);
    EXPECT_EQ(SQLSetDescFieldW(Ipd, 1, SQL_DESC_NAME, (SQLPOINTER)param, 3), SQL_ERROR);  // half a character
    EXPECT_EQ(descState(Ipd), "HY090");
}

// Explicit descriptors: shared by the connection's statements, named by the
// statement attributes, and let go of when freed.
TEST_F(DescFieldTest, ExplicitDescriptorsServeTheStatementsThatUseThem) {
    SQLHDESC mine = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, Dbc, &mine), SQL_SUCCESS);
    EXPECT_EQ(number(mine, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_USER);
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &other), SQL_SUCCESS);
    const SQLHDESC otherArd = descOf(SQL_ATTR_APP_ROW_DESC, other);

    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_SUCCESS);
    // One descriptor serves two roles at once: row descriptor of one statement and parameter
    // descriptor of the other.
    ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_PARAM_DESC, mine, 0), SQL_SUCCESS);
    EXPECT_EQ(descOf(SQL_ATTR_APP_ROW_DESC), mine);
    // The statement's row attributes are the fields of the descriptor in use.
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_ROW_ARRAY_SIZE, asValue(7), 0), SQL_SUCCESS);
    EXPECT_EQ(number(mine, 0, SQL_DESC_ARRAY_SIZE), 7);
    EXPECT_EQ(number(Ard, 0, SQL_DESC_ARRAY_SIZE), 1);
    SQLULEN paramset = 0;
    // The array size of 7 set through the first statement is read here as the other's parameter
    // set size, because both attributes resolve to the same descriptor field.
    ASSERT_EQ(SQLGetStmtAttr(other, SQL_ATTR_PARAMSET_SIZE, &paramset, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(paramset, 7u);

    // Another statement's implicit descriptor cannot be shared; what is no
    // descriptor at all is no value either.
    EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_APP_ROW_DESC, otherArd, 0), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY017");
    EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_APP_PARAM_DESC, Ird, 0), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY017");
    EXPECT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_APP_ROW_DESC, Stmt, 0), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY024");
    // None of the refused assignments has changed the descriptor in use.
    EXPECT_EQ(descOf(SQL_ATTR_APP_ROW_DESC), mine);

    // Copying: all the fields, onto anything but an IRD.
    ASSERT_EQ(SQLPrepare(other, (SQLCHAR*)"SELECT ROWS 2", SQL_NTS), SQL_SUCCESS);
    const SQLHDESC otherIrd = descOf(SQL_ATTR_IMP_ROW_DESC, other);
    // The error is reported on the target handle, not on the source, which is why the state is
    // read from mine.
    EXPECT_EQ(SQLCopyDesc(Ird, mine), SQL_ERROR);  // its statement is not prepared
    EXPECT_EQ(descState(mine), "HY007");
    EXPECT_EQ(SQLCopyDesc(mine, otherIrd), SQL_ERROR);
    EXPECT_EQ(descState(otherIrd), "HY016");
    ASSERT_EQ(SQLCopyDesc(otherIrd, mine), SQL_SUCCESS);
    EXPECT_EQ(number(mine, 0, SQL_DESC_COUNT), 1);
    EXPECT_EQ(number(mine, 1, SQL_DESC_CONCISE_TYPE), SQL_VARCHAR);
    // The size was 7 before the copy, so reading 1 shows that the source's header replaced it.
    EXPECT_EQ(number(mine, 0, SQL_DESC_ARRAY_SIZE), 1);  // the header comes along
    EXPECT_EQ(number(mine, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_USER);  // but not this
    ASSERT_EQ(SQLCopyDesc(mine, Ipd), SQL_SUCCESS);
    // The column length of 64 has passed through two copies, while the parameter type, which a row
    // descriptor has no use for, reads as plain input.
    EXPECT_EQ(number(Ipd, 1, SQL_DESC_LENGTH), 64);
    EXPECT_EQ(number(Ipd, 1, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_INPUT);

    // Freeing it gives each statement its own back.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_SUCCESS);
    EXPECT_EQ(descOf(SQL_ATTR_APP_ROW_DESC), Ard);
    EXPECT_NE(descOf(SQL_ATTR_APP_PARAM_DESC, other), mine);
    // A second free has to be recognized as naming no live descriptor.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
}

TEST_F(DescFieldTest, ExplicitDescriptorsLiveWhileTheirConnectionDoes) {
    SQLHDESC mine = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, Dbc, &mine), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, Stmt), SQL_SUCCESS);
    // Cleared so that the freed handle cannot be used again through the fixture.
    Stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(number(mine, 0, SQL_DESC_COUNT), 0);  // outlives the statement

    ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
    // Disconnecting has freed the descriptor as well, so its handle is no longer accepted.
    EXPECT_EQ(SQLGetDescField(mine, 0, SQL_DESC_COUNT, &mine, 0, nullptr), SQL_INVALID_HANDLE);
    // Starts as a non-null address, so the null check below proves that the failed allocation
    // cleared the output.
    SQLHDESC none = &none;
    // The connection handle still exists but is not connected, so the call fails with a state on
    // it, 08003, and not as an invalid handle.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, Dbc, &none), SQL_ERROR);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dbcState(), "08003");
}
