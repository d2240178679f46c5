// The catalog results built over the in-memory driver: the rows of
// SQLStatistics and SQLPrimaryKeys for indexes of several key fields, and
// the table lookup those functions share; SQLForeignKeys over links that
// the test describes on the open tables.
#include "basecatalog.h"
#include "flatcurs.h"
#include "flatndx.h"
#include "flatshar.h"
#include "flatstmt.h"
#include "memconnectiontest.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every row of result, each value as text and NULL as "NULL".
Rows readRows(BaseMemResult* result) {
    Rows rows;
    while (result->next()) {
        std::vector<std::string> row;
        // Result columns are numbered from 1, as in ODBC, while the vectors built here count from
        // 0: column 4 of a result is row[3] in the tests.
        for (U16 column = 1; column <= result->getColumnCount(); ++column) {
            char text[300] = "";
            SQLLEN indicator = 0;
            BaseOutString out(text, sizeof text, &indicator, nullptr);
            EXPECT_EQ(result->getData(column, SQL_C_CHAR, &out), UTSUCCESS);
            // The indicator decides, since NULL and an empty string may both leave text empty. A
            // column that really held the word NULL would look the same; no name in these tables
            // does.
            row.push_back(indicator == SQL_NULL_DATA ? "NULL" : text);
        }
        rows.push_back(row);
    }
    return rows;
}

class FlatCatalogTest : public MemConnectionTest {
protected:
    void SetUp() override {
        MemConnectionTest::SetUp();
        // A fatal assertion only leaves the function it stands in, so the base SetUp can fail and
        // still return here. Going on would use a connection that may not be there.
        if (HasFatalFailure())
            return;
        // t(A, B, C, D): ab(A, B) unique, cd(C, D) not; keyed(K1, K2) has a
        // primary key.
        const std::string t = MemRegistry::createTable(
            Directory.Path, "t",
            {{"A", SQL_INTEGER, 10}, {"B", SQL_CHAR, 8}, {"C", SQL_INTEGER, 10}, {"D", SQL_CHAR, 4}});
        // Fields are positions in the column list, counted from 0: {0, 1} is A, then B.
        MemRegistry::addIndex(t, {.Name = "ab", .Fields = {0, 1}, .Unique = true});
        MemRegistry::addIndex(t, {.Name = "cd", .Fields = {2, 3}});
        const std::string keyed =
            MemRegistry::createTable(Directory.Path, "keyed", {{"K1", SQL_INTEGER, 10}, {"K2", SQL_INTEGER, 10}});
        // The key order is the reverse of the column order: field 1 (K2) comes first. A result
        // that listed the keys in table order would show K1 first and fail.
        MemRegistry::addIndex(keyed, {.Name = "pk", .Fields = {1, 0}, .Unique = true, .PrimaryKey = true});
        BaseStatement* statement = nullptr;
        ASSERT_EQ(Connection->allocStatement(&statement), UTSUCCESS);
        // The cast is unchecked: it relies on this connection allocating statements that derive
        // from FlatStatement.
        Statement.reset(static_cast<FlatStatement*>(statement));
    }
    void TearDown() override {
        // The statement must go before the base class takes down the connection that allocated it.
        // Left to the destructor, it would go only after TearDown.
        Statement.reset();
        MemConnectionTest::TearDown();
    }

    Rows statistics(const char* table, U16 unique) {
        BaseCatalogRequest request;
        request.Function = CATALOG_STATISTICS;
        request.Name = {true, table};
        request.Unique = unique;
        BaseMemResult result(baseCatalogColumns(CATALOG_STATISTICS, false));
        // The ASSERT macros return without a value and cannot stand in a function that returns
        // Rows. A failed call is therefore recorded, and the test goes on with whatever rows there
        // are.
        EXPECT_EQ(Statement->executeStatistics(request, &result), UTSUCCESS);
        return readRows(&result);
    }
    Rows primaryKeys(const char* table) {
        BaseCatalogRequest request;
        request.Function = CATALOG_PRIMARY_KEYS;
        request.Name = {true, table};
        BaseMemResult result(baseCatalogColumns(CATALOG_PRIMARY_KEYS, false));
        EXPECT_EQ(Statement->executePrimary(request, &result), UTSUCCESS);
        return readRows(&result);
    }

    std::unique_ptr<FlatStatement> Statement;
};

// Columns 4 to 10: NON_UNIQUE, INDEX_QUALIFIER skipped, INDEX_NAME, TYPE,
// ORDINAL_POSITION, COLUMN_NAME, ASC_OR_DESC.
std::vector<std::string> indexPart(const std::vector<std::string>& row) {
    return {row[3], row[5], row[6], row[7], row[8], row[9]};
}

TEST_F(FlatCatalogTest, StatisticsListTheTableThenEveryKeyFieldOfEveryIndex) {
    const Rows all = statistics("t", SQL_INDEX_ALL);
    // One row for the table itself and one for each key field of the two indexes: 1 + 2 + 2 = 5.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0][0], Directory.Path);
    EXPECT_EQ(all[0][2], "t");
    // The table's own row has TYPE 0 (SQL_TABLE_STAT), and the columns that describe an index are
    // NULL.
    EXPECT_EQ(indexPart(all[0]), (std::vector<std::string>{"NULL", "NULL", "0", "NULL", "NULL", "NULL"}));
    // NON_UNIQUE is 0 for a unique index, and TYPE 3 is SQL_INDEX_OTHER. Of the two "A" the first
    // is the column name and the second means ascending.
    EXPECT_EQ(indexPart(all[1]), (std::vector<std::string>{"0", "ab", "3", "1", "A", "A"}));
    EXPECT_EQ(indexPart(all[2]), (std::vector<std::string>{"0", "ab", "3", "2", "B", "A"}));
    EXPECT_EQ(indexPart(all[3]), (std::vector<std::string>{"1", "cd", "3", "1", "C", "A"}));
    EXPECT_EQ(indexPart(all[4]), (std::vector<std::string>{"1", "cd", "3", "2", "D", "A"}));

    const Rows unique = statistics("t", SQL_INDEX_UNIQUE);
    // SQL_INDEX_UNIQUE drops both rows of cd but keeps the row of the table: 1 + 2 = 3.
    ASSERT_EQ(unique.size(), 3u);
    EXPECT_EQ(unique[0][6], "0");
    EXPECT_EQ(unique[1][5], "ab");
    EXPECT_EQ(unique[2][5], "ab");
}

TEST_F(FlatCatalogTest, StatisticsOfATableThatIsNotThereAreEmpty) {
    // The helper expects UTSUCCESS as well, so an unknown table is an empty result and not an
    // error.
    EXPECT_TRUE(statistics("nosuch", SQL_INDEX_ALL).empty());
}

TEST_F(FlatCatalogTest, PrimaryKeysFollowTheKeyOrderOfThePrimaryIndexOnly) {
    const Rows keys = primaryKeys("keyed");
    ASSERT_EQ(keys.size(), 2u);
    // These are COLUMN_NAME, KEY_SEQ and PK_NAME. The index has the fields {1, 0}, so K2 is key 1
    // and K1 is key 2.
    EXPECT_EQ((std::vector<std::string>{keys[0][3], keys[0][4], keys[0][5]}),
              (std::vector<std::string>{"K2", "1", "pk"}));
    EXPECT_EQ((std::vector<std::string>{keys[1][3], keys[1][4], keys[1][5]}),
              (std::vector<std::string>{"K1", "2", "pk"}));
    // Unique indexes that are no primary key give no rows.
    EXPECT_TRUE(primaryKeys("t").empty());
}

// customers(ID, NAME) and orders(NO, CUST) linked by fk_cust: orders.CUST
// refers to customers.ID, updates cascade, deletes do not. The open tables
// stay cached with their links between the calls.
class FlatForeignKeysTest : public FlatCatalogTest {
protected:
    void SetUp() override {
        FlatCatalogTest::SetUp();
        if (HasFatalFailure())
            return;
        // link() releases its cursor once the rule is attached. With no idle table kept, the
        // description would close and take the rule with it before executeForeign could find it.
        // Eight is more than the four tables of this fixture, so none is pushed out.
        Connection->setMaxCachedOpens(8);
        MemRegistry::createTable(Directory.Path, "customers", {{"ID", SQL_INTEGER, 10}, {"NAME", SQL_CHAR, 8}});
        MemRegistry::createTable(Directory.Path, "orders", {{"NO", SQL_INTEGER, 10}, {"CUST", SQL_INTEGER, 10}});
        // The link is described once from each end: field 0 of customers (ID) meets field 1 of
        // orders (CUST), and for orders the same pair is turned round to 1, 0.
        ASSERT_NO_FATAL_FAILURE(link("customers", true, 0, 1));
        ASSERT_NO_FATAL_FAILURE(link("orders", false, 1, 0));
    }
    // Describes one end of the link. thisField belongs to table, otherField to the table at the
    // other end, and master is true for the table that is referred to.
    void link(const char* table, bool master, U16 thisField, U16 otherField) {
        FlatCursor* cursor = nullptr;
        ASSERT_EQ(Connection->openCursor(&cursor, strBytes(""), strBytes(""), strBytes(table), nullptr, nullptr),
                  UTSUCCESS);
        FlatSharedDesc* shared = cursor->getFileClass();
        auto* rule = new FlatReferentialIntegrity(shared);
        // The last two flags are the update and the delete rule. Cascading updates come back as
        // UPDATE_RULE 0 (SQL_CASCADE), deletes that do not cascade as DELETE_RULE 1
        // (SQL_RESTRICT).
        ASSERT_EQ(rule->initialize(strBytes("fk_cust"), strBytes(master ? "orders" : "customers"),
                                   strBytes("pk_cust"), 1, master, true, false),
                  UTSUCCESS);
        rule->setFields(0, thisField, otherField);
        ASSERT_EQ(shared->addReferentialIntegrity(rule), UTSUCCESS);
        // Only the cursor goes; the shared description stays in the connection's cache with the
        // rule added to it.
        delete cursor;
    }
    Rows foreignKeys(const char* primary, const char* foreign) {
        BaseCatalogRequest request;
        request.Function = CATALOG_FOREIGN_KEYS;
        // A null name leaves that side of the request untouched, which asks for the links of the
        // other table alone.
        if (primary)
            request.Name = {true, primary};
        if (foreign)
            request.FKName = {true, foreign};
        BaseMemResult result(baseCatalogColumns(CATALOG_FOREIGN_KEYS, false));
        EXPECT_EQ(Statement->executeForeign(request, &result), UTSUCCESS);
        return readRows(&result);
    }
};

TEST_F(FlatForeignKeysTest, EitherSideOrBothFindTheLink) {
    // PK table, column; FK table, column; KEY_SEQ, UPDATE_RULE, DELETE_RULE,
    // FK_NAME, PK_NAME.
    const std::vector<std::string> expected = {"customers", "ID", "orders", "CUST", "1", "0", "1", "fk_cust",
                                               "pk_cust"};
    // Leaves out the catalog and schema columns of both tables, which are row[0], row[1], row[4]
    // and row[5].
    auto pick = [](const std::vector<std::string>& row) {
        return std::vector<std::string>{row[2], row[3], row[6], row[7], row[8], row[9], row[10], row[11], row[12]};
    };
    struct Case {
        const char *Primary, *Foreign;
    };
    // The link is recorded on both tables, yet each way of asking must give it once, with the same
    // values.
    for (const Case& c : {Case{"customers", nullptr}, Case{nullptr, "orders"}, Case{"customers", "orders"}}) {
        const Rows rows = foreignKeys(c.Primary, c.Foreign);
        ASSERT_EQ(rows.size(), 1u) << (c.Primary ? c.Primary : "-") << " " << (c.Foreign ? c.Foreign : "-");
        EXPECT_EQ(pick(rows[0]), expected);
    }
    // The wrong way round, and a table that refers to nothing.
    EXPECT_TRUE(foreignKeys("orders", nullptr).empty());
    EXPECT_TRUE(foreignKeys("customers", "t").empty());
}

}  // namespace
