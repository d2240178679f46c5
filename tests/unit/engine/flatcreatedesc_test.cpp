// CREATE TABLE as the engine parses it over the in-memory driver, for what
// the dBASE driver's fixed answers cannot show: field names that keep
// their case, the connection's identifier case, its column limit, a
// database without defaults and NOT NULL, and the engine's refusal of DDL
// that no driver supplies.
#include "flatcreatedesc.h"

#include "baseinfo.h"
#include "flatcomn.h"
#include "flatdatavalue.h"
#include "flatdroptabledesc.h"
#include "flatstmt.h"
#include "memconnectiontest.h"

#include <sqlext.h>

#include <memory>
#include <string>

namespace {

const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }
std::string str(const U8* text) { return reinterpret_cast<const char*>(text); }

constexpr BaseInfoValue UPPER_CASE_INFO[] = {baseInfoU16(SQL_QUOTED_IDENTIFIER_CASE, SQL_IC_UPPER)};
constexpr BaseInfoTable UPPER_CASE = baseInfoTable(UPPER_CASE_INFO);
constexpr BaseInfoValue LOWER_CASE_INFO[] = {baseInfoU16(SQL_QUOTED_IDENTIFIER_CASE, SQL_IC_LOWER)};
constexpr BaseInfoTable LOWER_CASE = baseInfoTable(LOWER_CASE_INFO);
constexpr BaseInfoValue TWO_COLUMNS_INFO[] = {baseInfoU16(SQL_MAX_COLUMNS_IN_TABLE, 2)};
constexpr BaseInfoTable TWO_COLUMNS = baseInfoTable(TWO_COLUMNS_INFO);

class FlatCreateDescTest : public MemConnectionTest {
protected:
    void SetUp() override {
        MemConnectionTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be checked
        // here before Connection is used. TearDown still runs after this return, and deleting the
        // null Stmt is harmless.
        if (HasFatalFailure())
            return;
        // Quoted column names and NOT NULL are both on at the start of each test; a test that
        // needs the opposite switches it off before it parses.
        Connection->setColQuoteSupported(true);
        Connection->setSupportsNotNull(true);
        Stmt = new FlatStatement(Connection);
    }
    void TearDown() override {
        // Teardown runs against the order of construction: the descriptor was built on Stmt, and
        // Stmt on the connection that the base class takes down last.
        Desc.reset();
        delete Stmt;
        MemConnectionTest::TearDown();
    }
    UtStatus parse(const char* sql) {
        // The error list is shared, so it is emptied first; what diagnostic() counts afterwards
        // comes from this parse alone.
        UtErrorKeeper::clearAll();
        // Each parse gets a new descriptor, so columns of an earlier statement cannot add to the
        // count. Definitions fetched from the previous descriptor must not be used after this.
        Desc = std::make_unique<FlatCreateDesc>(Stmt);
        return Desc->parse(u8(sql));
    }
    // The only diagnostic: its number and text.
    U16 diagnostic(std::string* text = nullptr) const {
        UtErrorList* errors = UtErrorKeeper::getErrorList();
        // A wrong count is recorded without stopping, because a function that returns a value
        // cannot use ASSERT. With an empty list the result is 0 and text stays untouched.
        EXPECT_EQ(errors->getCount(), 1U);
        UtError* error = errors->getLast();
        if (text && error)
            *text = error->getText();
        return error ? error->getNumber() : 0;
    }

    FlatStatement* Stmt = nullptr;
    std::unique_ptr<FlatCreateDesc> Desc;
};

TEST_F(FlatCreateDescTest, ColumnNamesDifferingInCaseAreDuplicatesOnlyWhereFieldNamesIgnoreCase) {
    // The names are quoted so that their case survives, and they differ in nothing else.
    const char* sql = "CREATE TABLE t (\"Name\" CHAR, \"NAME\" CHAR)";
    ASSERT_EQ(parse(sql), UTSUCCESS);
    ASSERT_EQ(Desc->getNumberOfColumns(), 2);
    EXPECT_EQ(str(Desc->getColumnDefinition(0)->getColumnName()), "Name");
    EXPECT_EQ(str(Desc->getColumnDefinition(1)->getColumnName()), "NAME");

    // The same statement now fails, with only this connection setting changed between the two
    // parses.
    Connection->setCaseInsensitiveFieldNames(true);
    std::string text;
    ASSERT_EQ(parse(sql), UTFAILURE);
    EXPECT_EQ(diagnostic(&text), FLATMSG_DUPLICATE_COLUMN);
    // The search is case-sensitive, so it is the second column, NAME, that the message has to give
    // and not the first, Name.
    EXPECT_NE(text.find("NAME"), std::string::npos) << text;
}

TEST_F(FlatCreateDescTest, QuotedNamesAreFoldedByTheConnectionsIdentifierCase) {
    const struct {
        const BaseInfoTable* Info;
        // A null Info means no override, and the quoted name is then stored as written.
        const char* Stored;
    } cases[] = {{nullptr, "MixEd"}, {&UPPER_CASE, "MIXED"}, {&LOWER_CASE, "mixed"}};
    for (const auto& c : cases) {
        // The override has to be in place before the parse, since the name is already folded when
        // the definition is read back.
        Connection->setInfoOverrides(c.Info);
        ASSERT_EQ(parse("CREATE TABLE t (\"MixEd\" DATE)"), UTSUCCESS) << c.Stored;
        EXPECT_EQ(str(Desc->getColumnDefinition(0)->getColumnName()), c.Stored);
    }
    Connection->setInfoOverrides(nullptr);
}

TEST_F(FlatCreateDescTest, MoreColumnsThanTheConnectionAllowsFailWithTheLimit) {
    // With a limit of 2, the statement with two columns still passes and the third column is the
    // first to fail.
    Connection->setInfoOverrides(&TWO_COLUMNS);
    EXPECT_EQ(parse("CREATE TABLE t (a DATE, b DATE)"), UTSUCCESS);
    std::string text;
    EXPECT_EQ(parse("CREATE TABLE t (a DATE, b DATE, c DATE)"), UTFAILURE);
    EXPECT_EQ(diagnostic(&text), FLATMSG_TOO_MANY_COLUMNS);
    // The message has to give the limit itself, 2, not just say that there are too many columns.
    EXPECT_NE(text.find('2'), std::string::npos) << text;
    Connection->setInfoOverrides(nullptr);
}

TEST_F(FlatCreateDescTest, WithoutNotNullSupportNotNullWarnsAndDefaultFails) {
    // This reverses what SetUp switched on, for both statements below.
    Connection->setSupportsNotNull(false);
    ASSERT_EQ(parse("CREATE TABLE t (a CHAR NOT NULL, b DATE)"), UTSUCCESS);
    std::string text;
    EXPECT_EQ(diagnostic(&text), FLATMSG_NOT_NULL_IGNORED);
    // The ignored NOT NULL is reported as a warning, which is why the parse above still returns
    // UTSUCCESS.
    EXPECT_TRUE(UtErrorKeeper::getErrorList()->getLast()->isWarning());
    EXPECT_NE(text.find('A'), std::string::npos) << text;
    ASSERT_EQ(Desc->getNumberOfColumns(), 2);
    // The definition still records the NOT NULL that the warning calls ignored: a does not allow
    // nulls, while b, which has no such clause, does.
    EXPECT_EQ(Desc->getColumnDefinition(0)->getAllowNull(), 0);
    EXPECT_EQ(Desc->getColumnDefinition(1)->getAllowNull(), 1);

    // A DEFAULT under the same setting is an error and not a warning, so the whole parse fails.
    EXPECT_EQ(parse("CREATE TABLE t (a CHAR DEFAULT 'x')"), UTFAILURE);
    EXPECT_EQ(diagnostic(), FLATMSG_DEFAULT_NOT_SUPPORTED);
}

// The mem driver's types take no parameters; the dBASE scripts show them.
TEST_F(FlatCreateDescTest, DefinitionsCarryTheirDefaultsAndNullability) {
    // The four columns cover a default with NOT NULL, neither clause, a date default alone, and an
    // explicit NULL default with NOT NULL. The closing semicolon is accepted too.
    ASSERT_EQ(parse("CREATE TABLE t (a CHAR DEFAULT 'x' NOT NULL, b NUMERIC, "
                    "c DATE DEFAULT {12/31/1999}, d DATE DEFAULT NULL NOT NULL);"),
              UTSUCCESS);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0U);
    ASSERT_EQ(Desc->getNumberOfColumns(), 4);
    const FlatColumnDefinition* a = Desc->getColumnDefinition(0);
    const FlatColumnDefinition* b = Desc->getColumnDefinition(1);
    const FlatColumnDefinition* c = Desc->getColumnDefinition(2);
    const FlatColumnDefinition* d = Desc->getColumnDefinition(3);
    EXPECT_EQ(a->getAllowNull(), 0);
    // This is an ASSERT because the next line dereferences the pointer.
    ASSERT_NE(a->getDefaultValue(), nullptr);
    EXPECT_EQ(a->getDefaultValue()->getFormat(), INTERNAL_TYPE_STRING);
    EXPECT_EQ(b->getWidth(), 0);
    EXPECT_EQ(b->getDefaultValue(), nullptr);
    EXPECT_EQ(b->getAllowNull(), 1);
    ASSERT_NE(c->getDefaultValue(), nullptr);
    // A date literal is kept as a double, whereas the character default of a stays a string.
    EXPECT_EQ(c->getDefaultValue()->getFormat(), INTERNAL_TYPE_F64);
    // DEFAULT NULL leaves no value object, so it looks the same as b, which has no DEFAULT clause;
    // NOT NULL beside it is still honoured.
    EXPECT_EQ(d->getDefaultValue(), nullptr);
    EXPECT_EQ(d->getAllowNull(), 0);
}

TEST_F(FlatCreateDescTest, WithoutADriverDescriptorTheStatementIsRefused) {
    // These calls do not go through parse(), so the list is cleared by hand, and again before the
    // second call, because diagnostic() expects exactly one entry.
    UtErrorKeeper::clearAll();
    EXPECT_EQ(Stmt->allocCreateDesc(), nullptr);
    EXPECT_EQ(diagnostic(), FLATMSG_CREATE_TABLE_NOT_SUPPORTED);
    UtErrorKeeper::clearAll();
    EXPECT_EQ(Stmt->allocDropTableDesc(), nullptr);
    EXPECT_EQ(diagnostic(), FLATMSG_DROP_TABLE_NOT_SUPPORTED);
}

}  // namespace
