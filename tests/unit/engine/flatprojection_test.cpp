// Projection over a table access of the memory driver: select items
// compiled from their text, evaluated over the child's row, the rules by
// which the optimizer may remove the projection, and what the SELECT
// compiler asks of it.
#include "flatprojection.h"

#include "baseenv.h"
#include "flatptab.h"
#include "flatsel.h"
#include "flattacc.h"
#include "memconnectiontest.h"
#include "memdriver.h"
#include "uterror.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test builds its projection with project(). Projection is declared after Query and Table, so
// it is destroyed before the objects it was built with.
class FlatProjectionTest : public MemConnectionTest {
protected:
    void SetUp() override {
        MemConnectionTest::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so it is checked
        // here before Connection and Directory are used.
        if (HasFatalFailure())
            return;
        Query.setConnection(Connection);
        const std::string parts = MemRegistry::createTable(
            Directory.Path, "parts", {{"ID", SQL_INTEGER, 10}, {"NAME", SQL_CHAR, 8}, {"QTY", SQL_INTEGER, 10}});
        // The single row the tests read: QTY 21 gives 42 for QTY * 2, and a second fetch must
        // report the end.
        MemRegistry::addRow(parts, {MemValue::integer(7), MemValue::text("bolt"), MemValue::integer(21)});
    }
    void TearDown() override {
        // Released while the connection that Query was given still exists, before the base class
        // takes its part down.
        Projection.reset();
        MemConnectionTest::TearDown();
    }
    // A projection of items over parts; with allFields the table's columns
    // exist in field order first, as after SELECT * or a WHERE on them.
    FlatProjection* project(const std::vector<std::string>& items, bool allFields = true) {
        auto* table = new FlatTableAccess(&Query);
        // Replaces the projection of an earlier call, so pointers returned by that call must not
        // be used afterwards.
        Projection = std::make_unique<FlatProjection>(&Query, table);
        const U8* position = strBytes("parts");
        if (table->parseTableName(&position) != UTSUCCESS)
            return nullptr;
        // Each call yields one more column, with state carrying the position from call to call. A
        // null owner means that no field is left and ends the loop; allFields passed as false
        // skips it altogether.
        for (FlatInfo* state = nullptr; allFields;) {
            FlatResultSet* owner = nullptr;
            U16 column = 0;
            if (table->findAllFields(nullptr, &state, &owner, &column) != UTSUCCESS)
                return nullptr;
            allFields = owner != nullptr;
        }
        for (const std::string& item : items) {
            auto* column = new FlatProjectionColumn;
            // The column joins the projection before it is compiled. When compile() fails, the
            // caller gets null, but the unfinished projection stays in the fixture until the next
            // project() or TearDown().
            if (Projection->addColumn(column) != UTSUCCESS ||
                column->compile(&Table, table, strBytes(item.c_str()), static_cast<U16>(item.size())) != UTSUCCESS)
                return nullptr;
        }
        return Projection.get();
    }
    // The cast holds because project() adds nothing but FlatProjectionColumn objects. Indexes
    // count from 0.
    FlatProjectionColumn* column(U16 index) const {
        return static_cast<FlatProjectionColumn*>(Projection->getColumn(index));
    }

    FlatParseTable Table;
    FlatResultSetGlobalInfo Query;
    std::unique_ptr<FlatProjection> Projection;
};

TEST_F(FlatProjectionTest, RemovableOnlyWhenItPassesTheChildsColumnsThrough) {
    // A projection may go only if its items are the child's columns, all of them, in the same
    // order and under the same names. "ID, NAME" fails because the child has three columns; "QTY,
    // ID" passes without AllFields because the child then has just these two, created in that
    // order.
    const struct {
        std::vector<std::string> Items;
        bool AllFields;
        const char* Alias;
        bool Removable;
    } cases[] = {
        {{"ID", "NAME", "QTY"}, true, nullptr, true},
        {{"NAME", "ID", "QTY"}, true, nullptr, false},
        {{"ID", "NAME"}, true, nullptr, false},
        {{"ID", "NAME", "QTY + 1"}, true, nullptr, false},
        {{"ID", "NAME", "QTY"}, true, "AMOUNT", false},
        // The child's columns are made in the order the items name them.
        {{"QTY", "ID"}, false, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Items.front() + "," + c.Items.back());
        FlatProjection* projection = project(c.Items, c.AllFields);
        ASSERT_NE(projection, nullptr);
        if (c.Alias) {
            // The alias goes to the last item, so QTY becomes AMOUNT. The column read is the same,
            // but removing the projection would lose the new name.
            ASSERT_EQ(column(static_cast<U16>(c.Items.size() - 1))->setAlias(strBytes(c.Alias)), UTSUCCESS);
        }
        EXPECT_EQ(projection->canEliminateProjection(), c.Removable);
    }
}

TEST_F(FlatProjectionTest, ItemsEvaluateOverTheChildsRow) {
    FlatProjection* projection = project({"QTY * 2", "NOSUCH"});
    EXPECT_EQ(projection, nullptr);
    // The first item compiles and the unknown second one leaves exactly one error.
    ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->at(0)->getNumber(), FLATMSG_COLUMN_NOT_FOUND);
    // The error list is reached through static calls rather than through the fixture, so it is
    // emptied before the part that is to succeed.
    UtErrorKeeper::clearAll();

    projection = project({"QTY * 2", "NAME"});
    ASSERT_NE(projection, nullptr);
    EXPECT_EQ(projection->getNumColumns(), 2);
    // The child has all three fields because allFields defaults to true, although the items use
    // only two of them.
    EXPECT_EQ(projection->getChild()->getNumColumns(), 3);
    EXPECT_EQ(column(1)->getSqlType(), SQL_CHAR);
    EXPECT_EQ(column(1)->getPrecision(), 8u);
    EXPECT_STREQ(strChars(column(1)->getColumnName()), "NAME");
    // A computed item has no column to take a name from, so its name is null until an alias is
    // set.
    EXPECT_EQ(column(0)->getColumnName(), nullptr);
    EXPECT_TRUE(column(1)->isSimpleColumn());
    EXPECT_FALSE(column(0)->isSimpleColumn());

    ASSERT_EQ(projection->optimizeTraversal(), UTSUCCESS);
    ASSERT_EQ(projection->execute(), UTSUCCESS);
    unsigned int end = 0;
    ASSERT_EQ(projection->getNewFirstRow(&end), UTSUCCESS);
    ASSERT_FALSE(end);
    FlatDataValue doubled;
    ASSERT_EQ(projection->getData(0, &doubled), UTSUCCESS);
    F64 number = 0;
    // Converting to F64 keeps the check independent of the type in which the product is held.
    ASSERT_EQ(doubled.convertData(INTERNAL_TYPE_F64, &number, sizeof number, 0, 0, nullptr), UTSUCCESS);
    EXPECT_EQ(number, 42);
    FlatDataValue name;
    ASSERT_EQ(projection->getData(1, &name), UTSUCCESS);
    // NAME is a CHAR column of width 8, so only the first four characters are compared and padding
    // after "bolt" does not matter.
    EXPECT_EQ(std::string(static_cast<const char*>(name.getValueBuffer()), name.getValueLength()).substr(0, 4),
              "bolt");
    ASSERT_EQ(projection->getNextRow(&end), UTSUCCESS);
    EXPECT_TRUE(end);
}

TEST_F(FlatProjectionTest, SimpleColumnsNameTheColumnTheyRead) {
    FlatProjection* projection = project({"1 + 2", "QTY"});
    ASSERT_NE(projection, nullptr);
    FlatResultSet* owner = nullptr;
    // The index goes both ways: in, the item's position in the projection; out, the column's
    // position in the child. Item 1 is QTY, which is column 2 after ID and NAME.
    U16 index = 1;
    ASSERT_TRUE(projection->getSimpleColumnInfo(&owner, &index));
    EXPECT_EQ(owner, projection->getChild());
    EXPECT_EQ(index, 2);
    // Item 0 is a sum of constants and reads no column; index 2, tried next, lies past the two
    // items. Both must be refused.
    index = 0;
    EXPECT_FALSE(projection->getSimpleColumnInfo(&owner, &index));
    index = 2;
    EXPECT_FALSE(projection->getSimpleColumnInfo(&owner, &index));
    // One item that reads a column, here QTY, is enough; with constants alone, as below, the
    // answer is false.
    EXPECT_TRUE(projection->hasNonAggColumn());

    projection = project({"1 + 2", "'x'"});
    ASSERT_NE(projection, nullptr);
    EXPECT_FALSE(projection->hasNonAggColumn());
}

}  // namespace
