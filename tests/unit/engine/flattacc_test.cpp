// Table access over the memory driver: table references with arguments and
// aliases, names resolved by qualifier or alias, rows read through the
// filter, ROWID and the null row, costs and row estimates, cancelling, and
// WHERE CURRENT OF across two statements' trees.
#include "flattacc.h"

#include "baseenv.h"
#include "basediag.h"
#include "basetypeinfo.h"
#include "flatobjs.h"
#include "flatptab.h"
#include "flatsel.h"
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

// A null pointer becomes the text "(null)", so a node without an alias can be compared with an
// expected string like the others.
std::string str(const U8* text) { return text ? reinterpret_cast<const char*>(text) : "(null)"; }
// Needs at least one posted error, since it reads entry 0 of the list and uses no fallback.
UtError* firstError() { return UtErrorKeeper::getErrorList()->at(0); }

// Each test gets a fresh memory table and a Query that the nodes made by open() share. The fixture
// owns those nodes, so tests work with raw pointers that stay good until TearDown.
class FlatTableAccessTest : public MemConnectionTest {
protected:
    void SetUp() override {
        MemConnectionTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be asked for
        // here before Connection is used.
        if (HasFatalFailure())
            return;
        Connection->setCanHaveRowID(true);
        Query.setConnection(Connection);
        Parts = MemRegistry::createTable(Directory.Path, "parts",
                                         {{"ID", SQL_INTEGER, 10},
                                          {"NAME", SQL_CHAR, 8},
                                          {"QTY", SQL_INTEGER, 10}});
        // ID, QTY and record number differ in each row: ID 2 has QTY 20 and is record 1. A test
        // that reads the wrong one of the three therefore gets a wrong number.
        const std::vector<std::pair<S32, const char*>> rows = {{1, "bolt"}, {2, "nut"}, {3, "gear"}};
        for (const auto& [id, name] : rows)
            MemRegistry::addRow(Parts, {MemValue::integer(id), MemValue::text(name),
                                        MemValue::integer(id * 10)});
        // Stays empty; it serves as a second table to name. The comma join test creates it again
        // with another column and a row.
        MemRegistry::createTable(Directory.Path, "other", {{"ID", SQL_INTEGER, 10}});
    }
    void TearDown() override {
        // The nodes were built on Query, which uses Connection, so they go before the base class
        // takes its part down. Left alone, they would live until the fixture's destructor, which
        // runs after TearDown.
        Nodes.clear();
        MemConnectionTest::TearDown();
    }
    // A table access over the reference at the start of text; *rest is
    // what parseTableName left.
    FlatTableAccess* open(const char* text, std::string* rest = nullptr) {
        auto* node = new FlatTableAccess(&Query);
        // Ownership is taken before parsing, so a node whose table reference fails is freed too.
        // Growing the vector moves only the owning pointers, and nodes already handed out stay
        // where they are.
        Nodes.emplace_back(node);
        const U8* position = strBytes(text);
        if (node->parseTableName(&position) != UTSUCCESS)
            return nullptr;
        // Filled only on success; after a failed parse the caller's string is unchanged.
        if (rest)
            *rest = str(position);
        return node;
    }
    // A scanning table access over parts with condition as its filter.
    FlatTableAccess* scan(const char* condition) {
        FlatTableAccess* node = open("parts");
        if (!node)
            return nullptr;
        // The filter is compiled before optimizeTraversal, so that the plan and its estimates can
        // take it into account. An empty condition leaves the node without one.
        if (*condition && node->getFilter()->compileFilter(&Table, node, strBytes(condition), 0) != UTSUCCESS)
            return nullptr;
        if (node->optimizeTraversal() != UTSUCCESS || node->execute() != UTSUCCESS)
            return nullptr;
        return node;
    }
    // Asking for a field gives it a column in the node, numbered by first request and not by its
    // place in the table; asking again returns the same index. An unknown name is not an error:
    // findField still succeeds and the index is FLAT_NO_FIELD.
    static U16 column(FlatTableAccess* node, const char* name, const char* table = nullptr) {
        FlatResultSet* owner = nullptr;
        U16 found = 0;
        EXPECT_EQ(node->findField(table ? strBytes(table) : nullptr, strBytes(name), &owner, &found, 0), UTSUCCESS);
        if (found != FLAT_NO_FIELD) {
            EXPECT_EQ(owner, node);
        }
        return found;
    }
    // The node must stand on a row. NULL comes back as -1, which is not an ID or QTY of the test
    // rows.
    static S32 integerOf(FlatTableAccess* node, U16 index) {
        FlatDataValue value;
        EXPECT_EQ(node->getData(index, &value), UTSUCCESS);
        S32 number = -1;
        if (!value.isValueNull())
            std::memcpy(&number, value.getValueBuffer(), sizeof number);
        return number;
    }
    // The IDs of the rows the node delivers from its first row on.
    static std::vector<S32> ids(FlatTableAccess* node) {
        const U16 id = column(node, "ID");
        std::vector<S32> read;
        unsigned int end = 0;
        // The end flag is tested after each move and before the read, so no value is fetched past
        // the last row. A failing status ends the loop as well.
        for (UtStatus status = node->getNewFirstRow(&end); status == UTSUCCESS && !end;
             status = node->getNextRow(&end))
            read.push_back(integerOf(node, id));
        return read;
    }
    // The driver's descriptor behind the node's cursor, through which tests plant record counts
    // and costs and read the call counters.
    static FlatSharedDesc* shared(FlatTableAccess* node) { return node->getCursor()->getFileClass(); }

    FlatParseTable Table;
    FlatResultSetGlobalInfo Query;
    // The key createTable returned, which addRow and find take to reach the stored rows.
    std::string Parts;
    std::vector<std::unique_ptr<FlatTableAccess>> Nodes;
};

TEST_F(FlatTableAccessTest, TableReferenceTakesArgumentAndAlias) {
    // An unquoted alias is folded to upper case, a quoted one keeps its case and blanks. WHERE,
    // LEFT, JOIN, GROUP and the like end the reference instead of becoming an alias. Arguments are
    // skipped by matching parentheses: in "(a, (b) c) q" the one after b closes only the inner
    // pair, so q is the alias. A parenthesis inside quotes, as in 'x)', does not count.
    const struct {
        const char* Text;
        const char* Alias;
        const char* Rest;
    } cases[] = {
        {"parts", nullptr, ""},
        {"parts p WHERE id = 1", "P", " WHERE id = 1"},
        {"parts AS p, other", "P", ", other"},
        {"parts \"Mixed Case\" ON", "Mixed Case", " ON"},
        {"parts WHERE id = 1", nullptr, " WHERE id = 1"},
        {"parts, other", nullptr, ", other"},
        {"parts LEFT JOIN other", nullptr, " LEFT JOIN other"},
        {"parts JOIN other", nullptr, " JOIN other"},
        {"parts) x", nullptr, ") x"},
        {"parts (a, (b) c) q ORDER BY 1", "Q", " ORDER BY 1"},
        {"parts ('x)') GROUP BY 1", nullptr, " GROUP BY 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        std::string rest;
        FlatTableAccess* node = open(c.Text, &rest);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(str(node->getAlias()), c.Alias ? c.Alias : "(null)");
        // The remainder keeps its leading blank, so the parser stops right behind the last word or
        // parenthesis it used.
        EXPECT_EQ(rest, c.Rest);
    }
}

TEST_F(FlatTableAccessTest, BadTableReferencesFail) {
    // In "(a (b) c" the inner pair closes but the outer does not, so counting depth is what finds
    // the error. After AS a keyword is refused, while without AS it would just end the reference.
    // "nosuch" is well formed and fails because parseTableName also opens the table.
    const struct {
        const char* Text;
        U16 Number;
        U32 State;
    } cases[] = {
        {"parts (unbalanced", FLATMSG_UNEXPECTED_WORD, BASE_STATE_SYNTAX},
        {"parts (a (b) c", FLATMSG_UNEXPECTED_WORD, BASE_STATE_SYNTAX},
        {"parts AS WHERE", FLATMSG_UNEXPECTED_WORD, BASE_STATE_SYNTAX},
        {"nosuch", FLATMSG_TABLE_NOT_FOUND, BASE_STATE_TABLE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Errors pile up in a common list, and each case expects to find exactly one.
        UtErrorKeeper::clearAll();
        EXPECT_EQ(open(c.Text), nullptr);
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
        EXPECT_EQ(firstError()->getNumber(), c.Number);
        EXPECT_EQ(firstError()->getDetail1(), c.State);
    }
}

TEST_F(FlatTableAccessTest, AutoCommitHandleHasRoomForTheFlagByte) {
    FlatTableAccess* node = scan("");
    ASSERT_NE(node, nullptr);
    // Four bytes of record number and one flag byte behind them.
    EXPECT_EQ(node->getRowHandleSize(), 5);
    unsigned int end = 0;
    ASSERT_EQ(node->getNewFirstRow(&end), UTSUCCESS);
    ASSERT_EQ(node->getNextRow(&end), UTSUCCESS);
    U8 handle[5];
    // Filled with ones first, so the zero found in the last byte must have been written by
    // getRowHandle and is not left over.
    std::memset(handle, 0xFF, sizeof handle);
    ASSERT_EQ(node->getRowHandle(handle), UTSUCCESS);
    U32 record = 0;
    std::memcpy(&record, handle, sizeof record);
    // The second row is record 1, as records count from 0.
    EXPECT_EQ(record, 1u);
    EXPECT_EQ(handle[4], 0);
}

TEST_F(FlatTableAccessTest, FieldsResolveByQualifierOrAliasOncePerField) {
    FlatTableAccess* plain = open("parts");
    ASSERT_NE(plain, nullptr);
    // QTY is the third field of the table but gets index 0, being the first one asked for.
    EXPECT_EQ(column(plain, "QTY", "parts"), 0);
    EXPECT_EQ(column(plain, "QTY"), 0);
    EXPECT_EQ(column(plain, "ID"), 1);
    EXPECT_EQ(column(plain, "ID", "other"), FLAT_NO_FIELD);
    EXPECT_EQ(column(plain, "NOSUCH"), FLAT_NO_FIELD);
    // QTY was asked for twice and two lookups failed, yet only QTY and ID have columns: repeats
    // are reused and misses add nothing.
    EXPECT_EQ(plain->getNumColumns(), 2);

    FlatTableAccess* aliased = open("parts p");
    ASSERT_NE(aliased, nullptr);
    EXPECT_EQ(column(aliased, "ID", "P"), 0);
    // An alias hides the table's own name, and is matched exactly.
    EXPECT_EQ(column(aliased, "ID", "parts"), FLAT_NO_FIELD);
    // The alias was stored as "P" when the reference was parsed, and findField does not fold the
    // name it is given.
    EXPECT_EQ(column(aliased, "ID", "p"), FLAT_NO_FIELD);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

TEST_F(FlatTableAccessTest, AllFieldsComeInFieldOrderReusingColumns) {
    FlatTableAccess* node = open("parts p");
    ASSERT_NE(node, nullptr);
    // Claims index 0 for QTY beforehand, so the expansion below has an existing column to reuse.
    ASSERT_EQ(column(node, "QTY"), 0);
    FlatInfo* state = nullptr;
    FlatResultSet* owner = nullptr;
    U16 index = 0;
    // A qualifier that does not fit is reported by a null owner together with success, and no
    // state is left behind.
    EXPECT_EQ(node->findAllFields(strBytes("OTHER"), &state, &owner, &index), UTSUCCESS);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(state, nullptr);

    std::vector<std::string> names;
    std::vector<U16> indexes;
    // Each call delivers one field and keeps its place in state, which must be null at the start
    // and passed back unchanged. A null owner marks the end, and by then state is null again.
    for (;;) {
        ASSERT_EQ(node->findAllFields(strBytes("P"), &state, &owner, &index), UTSUCCESS);
        if (!owner)
            break;
        EXPECT_EQ(owner, node);
        indexes.push_back(index);
        names.push_back(str(node->getColumn(index)->getColumnName()));
    }
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "NAME", "QTY"}));
    // ID and NAME get the new columns 1 and 2, while QTY, last in field order, keeps the 0 it
    // already had.
    EXPECT_EQ(indexes, (std::vector<U16>{1, 2, 0}));
}

TEST_F(FlatTableAccessTest, ScanDeliversTheRowsThatPassItsFilter) {
    // For "QTY < 25 AND ID > 1" the first half passes IDs 1 and 2, the second 2 and 3, so only 2
    // remains. The last case checks that a scan without a match ends normally with no rows.
    const struct {
        const char* Condition;
        std::vector<S32> Ids;
    } cases[] = {
        {"", {1, 2, 3}},
        {"QTY > 10", {2, 3}},
        {"NAME = 'bolt'", {1}},
        {"QTY < 25 AND ID > 1", {2}},
        {"ID = 1 OR ID = 3", {1, 3}},
        {"QTY > 100", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Condition);
        FlatTableAccess* node = scan(c.Condition);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getImplementation()->getType(), FLAT_TABLESCAN);
        EXPECT_EQ(ids(node), c.Ids);
        // A second execution reads the same rows again.
        ASSERT_EQ(node->execute(), UTSUCCESS);
        EXPECT_EQ(ids(node), c.Ids);
    }
}

TEST_F(FlatTableAccessTest, RowidIsTheRecordNumberAndNullOnTheNullRow) {
    FlatTableAccess* node = scan("");
    ASSERT_NE(node, nullptr);
    // ROWID resolves like a field and gets a column of its own, although parts has no such field.
    const U16 rowid = column(node, "ROWID");
    const U16 id = column(node, "ID");
    const FlatResultSetColumn* described = node->getColumn(rowid);
    EXPECT_EQ(described->getSqlType(), SQL_DECIMAL);
    // Ten digits hold the largest 32-bit record number, 4294967295.
    EXPECT_EQ(described->getPrecision(), 10u);
    EXPECT_EQ(described->getScale(), 0);
    EXPECT_EQ(described->getAttributes(), 1);
    EXPECT_EQ(described->getNullable(), SQL_NO_NULLS);
    EXPECT_EQ(described->getUpdatable(), SQL_ATTR_READONLY);
    EXPECT_EQ(described->getSelectivity(), 100u);
    EXPECT_EQ(described->getTypeInfoRow(), &FLAT_ROWID_TYPE_INFO);
    EXPECT_STREQ(FLAT_ROWID_TYPE_INFO.TypeName, "ROWID");
    EXPECT_EQ(FLAT_ROWID_TYPE_INFO.Searchable, SQL_PRED_BASIC);

    std::vector<F64> rowids;
    unsigned int end = 0;
    U8 second[5] = {};
    for (UtStatus status = node->getNewFirstRow(&end); status == UTSUCCESS && !end;
         status = node->getNextRow(&end)) {
        FlatDataValue value;
        ASSERT_EQ(node->getData(rowid, &value), UTSUCCESS);
        // The column is described as SQL_DECIMAL, but its value travels as a double, so it must be
        // copied out as F64.
        ASSERT_EQ(value.getFormat(), INTERNAL_TYPE_F64);
        F64 number = 0;
        std::memcpy(&number, value.getValueBuffer(), sizeof number);
        rowids.push_back(number);
        F64 direct = -1;
        ASSERT_EQ(node->getRowId(&direct), UTSUCCESS);
        EXPECT_EQ(direct, number);
        // The size is 2 just after the second row's number was added, so the handle saved is that
        // of record 1, the row with ID 2.
        if (rowids.size() == 2) {
            ASSERT_EQ(node->getRowHandle(second), UTSUCCESS);
        }
    }
    EXPECT_EQ(rowids, (std::vector<F64>{0, 1, 2}));

    // The cast holds because these tables come from the memory driver, whose descriptor counts the
    // locks taken and released.
    auto* calls = &static_cast<MemSharedDesc*>(shared(node))->Calls;
    ASSERT_EQ(node->positionToNullRow(), UTSUCCESS);
    EXPECT_TRUE(node->isPositionedToNullRow());
    for (U16 i : {rowid, id}) {
        FlatDataValue value;
        ASSERT_EQ(node->getData(i, &value), UTSUCCESS);
        EXPECT_TRUE(value.isValueNull());
    }
    // There is no record to lock on the null row: the call succeeds without reaching the driver,
    // as the zero count shows.
    EXPECT_EQ(node->lockRow(), UTSUCCESS);
    EXPECT_EQ(calls->LocksTaken, 0u);

    // A stored handle brings the node back from the null row.
    U16 rowStatus = 9;
    ASSERT_EQ(node->getRandomRow(second, &rowStatus), UTSUCCESS);
    // The status started at 9, so a 0 here was set by the call.
    EXPECT_EQ(rowStatus, 0);
    EXPECT_FALSE(node->isPositionedToNullRow());
    EXPECT_EQ(integerOf(node, id), 2);
    EXPECT_EQ(node->lockRow(), UTSUCCESS);
    EXPECT_EQ(calls->LocksTaken, 1u);
    EXPECT_EQ(node->unlockCurrentRow(), UTSUCCESS);
    EXPECT_EQ(calls->LocksReleased, 1u);
}

TEST_F(FlatTableAccessTest, CostsAndRowEstimates) {
    FlatTableAccess* node = open("parts");
    ASSERT_NE(node, nullptr);
    shared(node)->setRecordCount(1000);
    shared(node)->setSequentialReadCost(0.5F);
    shared(node)->setRandomReadCost(2.0F);
    // Estimates are computed by this call and not when they are read, so it is repeated after each
    // change of filter or record count. Here 1000 records at 0.5 each give a full read cost of
    // 500.
    ASSERT_EQ(node->setNumRowsTraversal(), UTSUCCESS);
    EXPECT_EQ(node->getNumRows(), 1000u);
    EXPECT_FLOAT_EQ(node->getFetchAllCost(), 500.0F);
    EXPECT_FLOAT_EQ(node->getRepositionCost(), 2.0F);
    EXPECT_FLOAT_EQ(node->getExecutionCost(), 0.0F);
    node->setExeProfileTraversal(1, 2, 3);
    // Two full reads at 500 and three repositions at 2 make 1006. The first argument adds nothing
    // here.
    EXPECT_FLOAT_EQ(node->getTotalCost(), 2 * 500.0F + 3 * 2.0F);

    // A filter divides the estimate by its selectivity.
    ASSERT_EQ(node->getFilter()->compileFilter(&Table, node, strBytes("ID = 1"), 0), UTSUCCESS);
    const U32 selectivity = node->getFilter()->getFilterSelectivity();
    // With a selectivity of 1 the division below would change nothing, and an ignored filter would
    // go unnoticed.
    ASSERT_GT(selectivity, 1u);
    ASSERT_EQ(node->setNumRowsTraversal(), UTSUCCESS);
    EXPECT_EQ(node->getNumRows(), 1000u / selectivity);

    // An empty table still counts as one row read at a cost of 1.
    shared(node)->setRecordCount(0);
    ASSERT_EQ(node->setNumRowsTraversal(), UTSUCCESS);
    EXPECT_EQ(node->getNumRows(), 1u);
    EXPECT_FLOAT_EQ(node->getTableScanCost(), 1.0F);
    ASSERT_EQ(node->optimizeTraversal(), UTSUCCESS);
    EXPECT_FLOAT_EQ(node->getFetchAllCost(), 1.0F);
}

TEST_F(FlatTableAccessTest, ScanTellsJoinsNoIndexLockIsHeld) {
    FlatTableAccess* node = scan("");
    ASSERT_NE(node, nullptr);
    FlatDbaseJoinInfo info;
    info.RightPartOfJoin = true;
    info.DbaseJoinsAreNeeded = true;
    // Passed by address, so the call could put another result set in the node's place; a plain
    // scan leaves it alone.
    FlatResultSet* self = node;
    ASSERT_EQ(node->optimizeDbaseJoins(&info, &self), UTSUCCESS);
    EXPECT_FALSE(info.DbaseJoinsAreNeeded);
    EXPECT_EQ(self, node);
}

TEST_F(FlatTableAccessTest, CancelStopsTheScanAtTheNextRow) {
    FlatTableAccess* node = scan("");
    ASSERT_NE(node, nullptr);
    unsigned int end = 0;
    ASSERT_EQ(node->getNewFirstRow(&end), UTSUCCESS);
    // The request is set on Query, not on the node; the node sees it because it was built on that
    // Query.
    Query.setCancelRequested();
    EXPECT_EQ(node->getNextRow(&end), UTFAILURE);
    ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
    EXPECT_EQ(firstError()->getDetail1(), U32(BASE_STATE_CANCELLED));
    Query.clearCancelRequested();
}

TEST_F(FlatTableAccessTest, CurrentOfFindsTheOtherCursorsRow) {
    FlatTableAccess* changing = scan("");
    FlatTableAccess* named = scan("");
    FlatTableAccess* elsewhere = open("other");
    ASSERT_TRUE(changing && named && elsewhere);
    unsigned int end = 0;
    ASSERT_EQ(named->getNewFirstRow(&end), UTSUCCESS);
    ASSERT_EQ(named->getNextRow(&end), UTSUCCESS);

    // The phases run in order on one structure. In phase 1 the node to be changed enters its
    // table, in phase 2 the named cursor's node checks that it reads the same table and supplies
    // its row handle, and in phase 3 the first node moves to that handle.
    FlatCurrentOfCursor cofc;
    cofc.Phase = 1;
    ASSERT_EQ(changing->currentOfCursor(&cofc), UTSUCCESS);
    cofc.Phase = 2;
    ASSERT_EQ(named->currentOfCursor(&cofc), UTSUCCESS);
    ASSERT_NE(cofc.RowHandle, nullptr);
    cofc.Phase = 3;
    ASSERT_EQ(changing->currentOfCursor(&cofc), UTSUCCESS);
    // The named cursor made two moves and stands on ID 2; the changing node has fetched no row
    // itself, so its position can only come from the handle.
    EXPECT_EQ(integerOf(changing, column(changing, "ID")), 2);

    // Gone from the table: the positioned statement cannot go on.
    MemRegistry::find(Parts)->Rows[1].Deleted = true;
    // Phase is still 3 and the handle still names record 1, so the same call is repeated against
    // the deleted row.
    EXPECT_EQ(changing->currentOfCursor(&cofc), UTFAILURE);
    ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
    EXPECT_EQ(firstError()->getDetail1(), U32(BASE_STATE_CURSOR_STATE));
    EXPECT_EQ(firstError()->getNumber(), 3863);
    // The handle was allocated as an array in phase 2 and belongs to the caller.
    delete[] cofc.RowHandle;

    // The named cursor reads another table.
    UtErrorKeeper::clearAll();
    FlatCurrentOfCursor other;
    other.Phase = 1;
    ASSERT_EQ(elsewhere->currentOfCursor(&other), UTSUCCESS);
    other.Phase = 2;
    EXPECT_EQ(named->currentOfCursor(&other), UTFAILURE);
    EXPECT_EQ(firstError()->getDetail1(), U32(BASE_STATE_CURSOR_STATE));
    // A refused phase 2 allocates no handle, so there is nothing to free here.
    EXPECT_EQ(other.RowHandle, nullptr);
}

// Each condition of a comma join is tested on the table that can answer
// it: one on the right table, or on both, while the left one stands on its
// row.
TEST_F(FlatTableAccessTest, JoinConditionsAreTestedWhereTheirTablesAreRead) {
    // Takes the place of the empty table from SetUp, adding X and one row with ID 2 and X 99.
    MemRegistry::addRow(MemRegistry::createTable(Directory.Path, "other",
                                                 {{"ID", SQL_INTEGER, 10}, {"X", SQL_INTEGER, 10}}),
                        {MemValue::integer(2), MemValue::integer(99)});
    // A condition on o alone passes or fails for all left rows alike: X = 99 gives 1, 2, 3 and X =
    // 98 gives none. In the last case QTY > 10 leaves 2 and 3, and the ID comparison then keeps 2.
    const struct {
        const char* Where;
        std::vector<S32> Ids;
    } cases[] = {
        {"p.ID = o.ID", {2}},
        {"o.X = 99", {1, 2, 3}},
        {"o.X = 98", {}},
        {"p.QTY > 10 AND o.ID = p.ID", {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Where);
        // A new query for each case, so no plan or position carries over; connection and parse
        // table must be set before parse.
        FlatResultSetGlobalInfo query;
        query.setConnection(Connection);
        query.setParseTable(&Table);
        const std::string sql = std::string("SELECT p.ID, o.X FROM parts p, other o WHERE ") + c.Where;
        ASSERT_EQ(query.parse(strBytes(sql.c_str()), 0), UTSUCCESS);
        ASSERT_EQ(query.execute(), UTSUCCESS);
        std::vector<S32> read;
        unsigned int end = 0;
        for (;;) {
            ASSERT_EQ(query.getNextRow(&end), UTSUCCESS);
            if (end)
                break;
            FlatDataValue value;
            ASSERT_EQ(query.getData(0, &value), UTSUCCESS);
            // No NULL check is needed, since column 0 is p.ID and each row of parts has one.
            S32 id = 0;
            std::memcpy(&id, value.getValueBuffer(), sizeof id);
            read.push_back(id);
        }
        EXPECT_EQ(read, c.Ids);
    }
}

// The right table of an outer join gives NULL on the null-extended row, so
// its columns, ROWID too, are described as nullable; the left table's
// ROWID still never is.
TEST_F(FlatTableAccessTest, TheRightSideOfAnOuterJoinIsDescribedAsNullable) {
    FlatResultSetGlobalInfo query;
    query.setConnection(Connection);
    query.setParseTable(&Table);
    // Nullability is settled by parse, so nothing is executed. Two outer joins stand side by side
    // to show that q, though it follows the first join, is still a left table, and that only o and
    // r become nullable.
    ASSERT_EQ(query.parse(strBytes("SELECT p.ROWID, o.ROWID, q.ROWID, r.ROWID FROM parts p "
                             "LEFT JOIN other o ON p.ID = o.ID, parts q "
                             "LEFT JOIN other r ON q.ID = r.ID"),
                          0),
              UTSUCCESS);
    const S16 expected[] = {SQL_NO_NULLS, SQL_NULLABLE, SQL_NO_NULLS, SQL_NULLABLE};
    for (U16 i = 0; i < 4; ++i)
        EXPECT_EQ(query.getColumn(i)->getNullable(), expected[i]) << "column " << i;
}

}  // namespace
