// ALTER TABLE over the in-memory driver: what the parse refuses and keeps,
// and the rebuild's generated texts, copied records and end when the
// engine's own renameTable refuses.
#include "flataltertabledesc.h"

#include "baseattr.h"
#include "flatstmt.h"
#include "memconnectiontest.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }
std::string str(const U8* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// The rebuild with the statements that a memory database cannot run
// recorded instead: the temporary table is made by the test beforehand,
// the old table is "retired" by forgetting it.
class RecordingAlter : public FlatAlterTableDesc {
public:
    using FlatAlterTableDesc::FlatAlterTableDesc;

    UtStatus createTable(const U8* statement) override {
        CreateTable = str(statement);
        return UTSUCCESS;
    }
    UtStatus createIndexes(UtArrayPVoid* statements) override {
        for (U32 k = 0; k < statements->getCount(); ++k)
            CreateIndexes.push_back(str(static_cast<const U8*>((*statements)[k])));
        return UTSUCCESS;
    }
    UtStatus retireOldTable(U8*) override {
        Retired = true;
        setTemporaryTableCreated(false);
        return UTSUCCESS;
    }
    void cleanUpEmulation(U8* buffer) override {
        CleanedUp = true;
        FlatAlterTableDesc::cleanUpEmulation(buffer);
    }

    std::string CreateTable;
    std::vector<std::string> CreateIndexes;
    bool Retired = false;
    bool CleanedUp = false;
};

BaseTypeInfo typeRow(const char* name, SQLSMALLINT sqlType, S32 precision, U16 createParams) {
    BaseTypeInfo row = memTypeRow(name, sqlType, precision);
    row.CreateParamsID = createParams;
    return row;
}

const BaseTypeInfo TYPE_ROWS[] = {
    typeRow("CHAR", SQL_CHAR, 254, BASE_CREATE_PARAMS_LENGTH),
    typeRow("NUMERIC", SQL_NUMERIC, 20, BASE_CREATE_PARAMS_PRECISION_SCALE),
    typeRow("INTEGER", SQL_INTEGER, 10, BASE_CREATE_PARAMS_NONE),
};

// A memory database whose types take their parameters as CREATE TABLE
// writes them, with field names that ignore case, DEFAULT and NOT NULL.
class AlterConnection : public MemConnection {
public:
    using MemConnection::MemConnection;

    UtStatus connectInit() override {
        if (MemConnection::connectInit() != UTSUCCESS)
            return UTFAILURE;
        setTypeInfo(TYPE_ROWS, U16(std::size(TYPE_ROWS)));
        setCaseInsensitiveFieldNames(true);
        SupportsNotNull = true;
        return UTSUCCESS;
    }
};

class FlatAlterTableDescTest : public MemConnectionTest {
protected:
    void SetUp() override {
        MemConnectionTest::SetUp();
        delete Connection;
        Connection = new AlterConnection(Env.get());
        ASSERT_EQ(Connection->connectInit(), UTSUCCESS);
        Connection->setCurrentCatalog(Directory.Path.c_str());
        BaseStatement* made = nullptr;
        ASSERT_EQ(Connection->allocStatement(&made), UTSUCCESS);
        Statement.reset(static_cast<FlatStatement*>(made));
        Table = MemRegistry::createTable(Directory.Path, "t",
                                         {{"A", SQL_CHAR, 5},
                                          {"B", SQL_INTEGER, 10},
                                          {"C", SQL_NUMERIC, 8, 2, nullptr, true}});
        MemRegistry::addRow(Table, {MemValue::text("one"), MemValue::integer(1), MemValue::number(1.5)});
        MemRegistry::addRow(Table, {MemValue::text("two"), MemValue::null(), MemValue::number(2.5)});
        MemRegistry::addIndex(Table, {"IXB", {1}});
        MemRegistry::addIndex(Table, {.Name = "PK", .Fields = {2}, .Unique = true, .PrimaryKey = true});
        MemRegistry::createTable(Directory.Path, "one", {{"ONLY", SQL_CHAR, 5}});
    }
    void TearDown() override {
        Statement.reset();
        MemConnectionTest::TearDown();
    }

    std::unique_ptr<FlatStatement> Statement;
    std::string Table;
};

UtError* lastError() { return UtErrorKeeper::getErrorList()->at(UtErrorKeeper::getErrorList()->getCount() - 1); }

TEST_F(FlatAlterTableDescTest, ParseRefusesWithOneDiagnosticNamingWhatIsAtFault) {
    const struct {
        const char* Sql;
        U16 Number;
        const char* Named;
    } cases[] = {
        {"ALTER TABLE t DROP a, b", 3803, ": ,"},
        {"ALTER TABLE t DROP a CASCADE", 0, ""},  // HYC00: the driver takes no CASCADE
        {"ALTER TABLE t MODIFY a CHAR(2)", 3890, ""},
        {"ALTER TABLE t DROP x", 3903, ": x"},
        {"ALTER TABLE one DROP only", 3894, ""},
        {"ALTER TABLE t DROP COLUMN b RESTRICT", 3891, ": b, t, IXB"},
        {"ALTER TABLE t ADD (c2 CHAR(10) NOT NULL)", 3895, ": C2"},
        {"ALTER TABLE t ADD (x CHAR(5), a CHAR(5))", 3892, ": A, t"},
        {"ALTER TABLE t ADD (x CHAR(5) y CHAR(2))", 4030, ": 1"},
        {"ALTER TABLE t ADD x CHAR(5) extra", 3803, ": extra"},
        {"ALTER TABLE t ADD (x CHAR(5), x CHAR(2))", 4043, ": X"},
        {"ALTER TABLE missing ADD x CHAR(5)", 0, ""},  // the cursor cannot open it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        UtErrorKeeper::clearAll();
        FlatAlterTableDesc desc(Statement.get());
        EXPECT_EQ(desc.parse(u8(c.Sql)), UTFAILURE);
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1U);
        if (c.Number == 0)
            continue;
        EXPECT_EQ(lastError()->getNumber(), c.Number) << lastError()->getText();
        const std::string text = lastError()->getText();
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.Named)), c.Named) << text;
    }
}

TEST_F(FlatAlterTableDescTest, ParseKeepsTheAddListAndTheDropColumn) {
    const struct {
        const char* Sql;
        const char* AddList;  // null: a DROP
        U16 DropColumn;
    } cases[] = {
        {"ALTER TABLE t ADD (c2 CHAR(10) DEFAULT 'x', d INTEGER) ;", "c2 CHAR(10) DEFAULT 'x', d INTEGER",
         FLAT_NO_FIELD},
        {"ALTER TABLE t ADD  c2 CHAR(10)", "c2 CHAR(10)", FLAT_NO_FIELD},
        {"ALTER TABLE t DROP a", nullptr, 0},
        {"ALTER TABLE t DROP COLUMN a RESTRICT", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        FlatAlterTableDesc desc(Statement.get());
        ASSERT_EQ(desc.parse(u8(c.Sql)), UTSUCCESS) << lastError()->getText();
        EXPECT_EQ(str(desc.getAddColumnList()), c.AddList ? c.AddList : "");
        EXPECT_EQ(desc.getDropColumnNumber(), c.DropColumn);
        EXPECT_EQ(desc.isDropColumn(), c.AddList == nullptr);
        EXPECT_EQ(str(desc.getTableName()), "t");
    }
}

TEST_F(FlatAlterTableDescTest, TheTemporaryNameIsAtAndFiveDigits) {
    FlatAlterTableDesc desc(Statement.get());
    const std::string name = str(desc.getTempTableName());
    ASSERT_EQ(name.size(), 8U);
    EXPECT_EQ(name.substr(0, 3), "AT_");
    EXPECT_EQ(name.find_first_not_of("0123456789", 3), std::string::npos);
}

// Dropping the first field: no leading ","; the records move down by one
// field into the temporary table; the primary key's index comes first.
// The engine cannot rename, so the statement fails naming the table that
// holds the data, and auto-commit is off again as it was.
TEST_F(FlatAlterTableDescTest, RebuildCopiesTheRecordsAndTheEnginesRenameRefuses) {
    const std::string rebuilt = MemRegistry::createTable(
        Directory.Path, "AT_TEST", {{"B", SQL_INTEGER, 10}, {"C", SQL_NUMERIC, 8, 2}});
    BaseAttrValue off;
    off.Number = SQL_AUTOCOMMIT_OFF;
    ASSERT_EQ(Connection->setConnectOption(SQL_ATTR_AUTOCOMMIT, off), UTSUCCESS);

    RecordingAlter desc(Statement.get());
    desc.setTempTableName(u8("AT_TEST"));
    ASSERT_EQ(desc.parse(u8("ALTER TABLE t DROP A")), UTSUCCESS);
    EXPECT_EQ(desc.execute(), UTFAILURE);

    EXPECT_EQ(desc.CreateTable, "CREATE TABLE `AT_TEST` (`B` INTEGER,`C` NUMERIC(8, 2) NOT NULL)");
    EXPECT_EQ(desc.CreateIndexes,
              (std::vector<std::string>{"CREATE UNIQUE INDEX `PK` ON `AT_TEST` (C)",
                                        "CREATE INDEX `IXB` ON `AT_TEST` (B)"}));
    const MemTable* copy = MemRegistry::find(rebuilt);
    ASSERT_EQ(copy->Rows.size(), 2U);
    EXPECT_EQ(copy->Rows[0].Values[0].Bytes, MemValue::integer(1).Bytes);
    EXPECT_TRUE(copy->Rows[1].Values[0].Null);
    EXPECT_EQ(copy->Rows[1].Values[1].Bytes, MemValue::number(2.5).Bytes);
    EXPECT_TRUE(desc.Retired);
    EXPECT_TRUE(desc.CleanedUp);

    UtErrorList* errors = UtErrorKeeper::getErrorList();
    ASSERT_EQ(errors->getCount(), 2U);
    EXPECT_EQ(errors->at(1)->getNumber(), 3893);
    EXPECT_NE(std::string(errors->at(1)->getText()).find("AT_TEST"), std::string::npos);
    BaseAttrValue now;
    ASSERT_EQ(Connection->getConnectOption(SQL_ATTR_AUTOCOMMIT, &now), UTSUCCESS);
    EXPECT_EQ(now.Number, SQLULEN(SQL_AUTOCOMMIT_OFF));
}

// Before the old table is retired a failure drops the temporary table and
// touches nothing else; the memory database has no DROP TABLE, so the
// attempt is seen as its refusal after the statement's own message.
TEST_F(FlatAlterTableDescTest, AFailureBeforeTheOldTableIsRetiredDropsTheTemporaryTable) {
    RecordingAlter desc(Statement.get());
    desc.setTempTableName(u8("AT_NONE"));  // never made: the copy cannot open it
    ASSERT_EQ(desc.parse(u8("ALTER TABLE t ADD x CHAR(3)")), UTSUCCESS);
    EXPECT_EQ(desc.execute(), UTFAILURE);
    EXPECT_FALSE(desc.Retired);
    EXPECT_TRUE(desc.isTemporaryTableCreated());
    UtErrorList* errors = UtErrorKeeper::getErrorList();
    ASSERT_EQ(errors->getCount(), 2U);
    EXPECT_EQ(errors->at(1)->getNumber(), 3871);  // the DROP TABLE of AT_NONE, refused
    EXPECT_EQ(MemRegistry::find(Table)->Rows.size(), 2U);
    EXPECT_EQ(MemRegistry::find(Table)->Fields.size(), 3U);
}

}  // namespace
