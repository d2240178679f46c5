// CREATE INDEX and DROP INDEX as the engine parses them, over the in-memory
// driver: the names and key columns a driver's descriptor is handed, the
// table checks, the syntax errors, and the engine's own name hooks, which
// refuse every name until a format driver accepts it.
#include "flatcrindexdesc.h"
#include "flatdropindexdesc.h"

#include "flatcurs.h"
#include "flatstmt.h"
#include "memconnectiontest.h"

#include <string>

namespace {

const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }
std::string str(const U8* text) { return reinterpret_cast<const char*>(text); }

// Descriptors whose driver accepts every index and column name.
class AcceptingCrIndexDesc : public FlatCrIndexDesc {
public:
    using FlatCrIndexDesc::FlatCrIndexDesc;

protected:
    UtStatus canCreateIndexName(const U8*) override { return UTSUCCESS; }
    UtStatus canCreateColumnNameInIndex(const U8*) override { return UTSUCCESS; }
};

class AcceptingDropIndexDesc : public FlatDropIndexDesc {
public:
    using FlatDropIndexDesc::FlatDropIndexDesc;

protected:
    UtStatus canDropIndexName(const U8*) override { return UTSUCCESS; }
};

struct Refusal {
    const char* Text;
    U16 Number;
    const char* MessagePart;  // "" when any
};

class FlatIndexDdlTest : public MemConnectionTest {
protected:
    void SetUp() override {
        MemConnectionTest::SetUp();
        if (HasFatalFailure())
            return;
        Stmt = new FlatStatement(Connection);
        MemRegistry::createTable(Directory.Path, "t", {{"a", SQL_INTEGER, 10}, {"b", SQL_INTEGER, 10}});
    }
    void TearDown() override {
        delete Stmt;
        MemConnectionTest::TearDown();
    }
    // The descriptor's parse of text fails with one diagnostic of number.
    template <class Desc>
    void expectRefused(const Refusal& refusal) {
        SCOPED_TRACE(refusal.Text);
        UtErrorKeeper::clearAll();
        Desc desc(Stmt);
        EXPECT_EQ(desc.parse(u8(refusal.Text)), UTFAILURE);
        const UtErrorList* errors = UtErrorKeeper::getErrorList();
        ASSERT_EQ(errors->getCount(), 1U);
        EXPECT_EQ(errors->getLast()->getNumber(), refusal.Number);
        EXPECT_NE(std::string(errors->getLast()->getText()).find(refusal.MessagePart),
                  std::string::npos)
            << errors->getLast()->getText();
    }

    FlatStatement* Stmt = nullptr;
};

TEST_F(FlatIndexDdlTest, TheIndexStatementIsParsedIntoNamesAndKeyColumns) {
    AcceptingCrIndexDesc desc(Stmt);
    ASSERT_EQ(desc.parse(u8("CREATE UNIQUE INDEX ix ON t (a DESC, b) ;")), UTSUCCESS);
    EXPECT_EQ(str(desc.getIndexName()), "ix");
    EXPECT_EQ(str(desc.getTableName()), "t");
    EXPECT_EQ(desc.getUnique(), 1);
    ASSERT_EQ(desc.getNumberOfColumns(), 2);
    EXPECT_EQ(str(desc.getColumnIdentifier(0)->getColumnName()), "a");
    EXPECT_EQ(desc.getColumnIdentifier(0)->getDescending(), 1);
    EXPECT_EQ(str(desc.getColumnIdentifier(1)->getColumnName()), "b");
    EXPECT_EQ(desc.getColumnIdentifier(1)->getDescending(), 0);
    EXPECT_NE(std::string(desc.getTablePath()).find("t.mem"), std::string::npos);

    desc.cleanUp();
    ASSERT_EQ(desc.parse(u8("create index ix2 on t (b asc)")), UTSUCCESS);
    EXPECT_EQ(desc.getUnique(), 0);
    ASSERT_EQ(desc.getNumberOfColumns(), 1);
    EXPECT_EQ(desc.getColumnIdentifier(0)->getDescending(), 0);

    AcceptingDropIndexDesc drop(Stmt);
    ASSERT_EQ(drop.parse(u8("DROP INDEX t.ix")), UTSUCCESS);
    EXPECT_EQ(str(drop.getQualifier()), "t");
    EXPECT_EQ(str(drop.getIdentifier()), "ix");
}

TEST_F(FlatIndexDdlTest, MalformedIndexStatementsAreRefusedWithTheirMessage) {
    const Refusal creates[] = {
        {"CREATE INDEX ix ON t (a,)", 3830, ""},
        {"CREATE INDEX ix ON t ()", 3830, ""},
        {"CREATE INDEX ix t (a)", 4031, ""},
        {"CREATE INDEX ix ON t a", 3833, ""},
        {"CREATE INDEX ix ON t (a b)", 4030, ": 1"},
        {"CREATE INDEX ix ON t (a) extra", 3803, ": extra"},
        {"CREATE UNIQUE TABLE ix ON t (a)", 3803, ""},
        {"CREATE INDEX ix ON nosuch (a)", 4036, "nosuch.mem"},
    };
    for (const Refusal& refusal : creates)
        expectRefused<AcceptingCrIndexDesc>(refusal);
    const Refusal drops[] = {
        {"DROP INDEX ix", 4032, ""},
        {"DROP INDEX t.", 4032, ""},
        {"DROP INDEX .ix", 4032, ""},
        {"DROP INDEX nosuch.ix", 4036, "nosuch.mem"},
        {"DROP INDEX t.ix extra", 3803, ""},
    };
    for (const Refusal& refusal : drops)
        expectRefused<AcceptingDropIndexDesc>(refusal);
}

// A table open on the connection has its file in use: neither its indexes
// nor the list of them may change under it.
TEST_F(FlatIndexDdlTest, AnIndexOfAnOpenTableIsRefusedNamingItsFile) {
    U8 qualifier[FLAT_TABLE_NAME_SIZE], owner[FLAT_TABLE_NAME_SIZE], table[FLAT_TABLE_NAME_SIZE];
    const U8* position = u8("t");
    FlatCursor* cursor = nullptr;
    ASSERT_EQ(Connection->parseTableName(&position, qualifier, owner, table), UTSUCCESS);
    ASSERT_EQ(Connection->openCursor(&cursor, qualifier, owner, table, nullptr, nullptr), UTSUCCESS);
    expectRefused<AcceptingCrIndexDesc>({"CREATE INDEX ix ON t (a)", 4037, "t.mem"});
    expectRefused<AcceptingDropIndexDesc>({"DROP INDEX t.ix", 4038, "t.mem"});
    delete cursor;
}

// Without a format driver that accepts them, the engine's hooks refuse at
// the index name, with the statement's "not supported" message.
TEST_F(FlatIndexDdlTest, TheEnginesOwnHooksRefuseEveryName) {
    expectRefused<FlatCrIndexDesc>({"CREATE INDEX ix ON t (a)", 3839, "CREATE INDEX"});
    expectRefused<FlatDropIndexDesc>({"DROP INDEX t.ix", 3882, "DROP INDEX"});
}

}  // namespace
