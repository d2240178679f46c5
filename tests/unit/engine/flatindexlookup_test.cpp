// Index lookups over the in-memory driver: which index each query reads
// (or that it scans), the rows it delivers and how many records the driver
// stood on, the selectivity arithmetic the choice rests on, and the
// diagnostics of index expressions that cannot be compiled.
#include "flatindexlookup.h"

#include "baseenv.h"
#include "flatdatavalue.h"
#include "flatfltr.h"
#include "flatjoin.h"
#include "flatndx.h"
#include "flatptab.h"
#include "flatsel.h"
#include "memconnectiontest.h"
#include "memdriver.h"
#include "uterror.h"
#include "utstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr U16 A = 0, NAME = 1, B = 2, FLAG = 3;

std::string lastError() {
    const UtError* error = UtErrorKeeper::getErrorList()->getLast();
    return error ? std::to_string(error->getNumber()) + " " + error->getText() : "";
}

// t(A SMALLINT, NAME CHAR(8), B INTEGER, FLAG CHAR(1)), row i (1..12):
// A = i mod 6, NAME "AB<i>" for even i else "X<i>B", B = i, FLAG 'Y' for
// i <= 4; A NULL on row 12. Indexes in this order: ia(A), iname(NAME),
// ib(B), ib2(B), iyes(B) FOR FLAG = 'Y'.
class FlatIndexLookUpTest : public MemConnectionTest {
protected:
    void SetUp() override {
        MemConnectionTest::SetUp();
        if (HasFatalFailure())
            return;
        Path = MemRegistry::createTable(Directory.Path, "t",
                                        {{"A", SQL_SMALLINT, 5}, {"NAME", SQL_CHAR, 8},
                                         {"B", SQL_INTEGER, 10}, {"FLAG", SQL_CHAR, 1}});
        for (S32 i = 1; i <= 12; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, i % 2 ? "X%dB" : "AB%d", int(i));
            MemRegistry::addRow(Path, {i == 12 ? MemValue::null() : MemValue::integer(i % 6),
                                       MemValue::text(name), MemValue::integer(i),
                                       MemValue::text(i <= 4 ? "Y" : "N")});
        }
        MemRegistry::addIndex(Path, {"ia", {A}});
        MemRegistry::addIndex(Path, {"iname", {NAME}});
        MemRegistry::addIndex(Path, {"ib", {B}});
        MemRegistry::addIndex(Path, {"ib2", {B}});
        MemRegistry::addIndex(Path, {.Name = "iyes", .Fields = {B}, .For = "FLAG = 'Y'"});
    }
    void TearDown() override {
        Query.reset();
        MemConnectionTest::TearDown();
    }

    UtStatus prepare(const std::string& sql) {
        UtErrorKeeper::clearAll();
        Query = std::make_unique<FlatResultSetGlobalInfo>();
        Query->setConnection(Connection);
        Query->setParseTable(&Table);
        Query->setTempFile(Connection->getRowHandleFile());
        // Parsing optimizes the tree too.
        return Query->parse(strBytes(sql.c_str()), 0);
    }
    FlatTableAccess* table() {
        FlatResultSet* node = Query->getTopResultSet();
        while (node->getResultSetType() != FLAT_TABLEACCESS)
            node = static_cast<FlatOneChildResultSet*>(node)->getChild();
        return static_cast<FlatTableAccess*>(node);
    }
    // The indexes the ranges read, "scan" for a table scan.
    std::string plan() {
        FlatTableAccessImpl* implementation = table()->getImplementation();
        if (implementation->getType() == FLAT_TABLESCAN)
            return "scan";
        auto* lookUp = static_cast<FlatIndexLookUp*>(implementation);
        std::string names;
        for (U16 n = 0; n < lookUp->getNumIndexRanges(); ++n) {
            auto* index = static_cast<FlatFileIndex*>(lookUp->getIndexRange(n)->getFileIndex());
            if (n)
                names += ' ';
            names += strChars(index->getIndexName());
        }
        return names;
    }
    // B of every row, in the order delivered; "!" where reading failed.
    std::string rows(U32* recordsRead) {
        std::string read;
        unsigned int end = 0;
        auto* shared = static_cast<MemSharedDesc*>(table()->getCursor()->getFileClass());
        const U32 before = shared->Calls.RecordsRead;
        if (Query->execute() != UTSUCCESS)
            return "!";
        for (UtStatus status = Query->getNewFirstRow(&end); !end; status = Query->getNextRow(&end)) {
            FlatDataValue value;
            if (status != UTSUCCESS || Query->getData(0, &value) != UTSUCCESS)
                return read + "!";
            S32 number = 0;
            std::memcpy(&number, value.getValueBuffer(), sizeof number);
            if (!read.empty())
                read += ' ';
            read += std::to_string(number);
        }
        *recordsRead = shared->Calls.RecordsRead - before;
        return read;
    }

    std::string Path;
    FlatParseTable Table;
    std::unique_ptr<FlatResultSetGlobalInfo> Query;
};

TEST_F(FlatIndexLookUpTest, EachQueryReadsTheIndexThatServesItAndOnlyItsRows) {
    const struct {
        const char* Where;
        const char* Plan;
        const char* Rows;
        U32 Read;  // the records the driver stood on
    } cases[] = {
        // Two ranges; row 1 (A = 1, B = 1) lies in both and comes once.
        {"A = 5 OR A = 1", "ia ia", "5 11 1 7", 4},
        {"A = 1 OR B = 1", "ia ib", "1 7", 3},
        {"B IN (3, 1, 2)", "ib ib ib", "3 1 2", 3},
        // The first lower bound is kept; the filter takes out B = 8.
        {"B > 7 AND B > 8", "ib", "9 10 11 12", 5},
        {"9 < B", "ib", "10 11 12", 3},
        {"B BETWEEN 4 AND 6", "ib", "4 5 6", 3},
        {"A = NULL", "ia", "", 0},
        // A SMALLINT key: 100000 lies above every key.
        {"A < 100000", "ia", "6 1 7 2 8 3 9 4 10 5 11", 12},
        {"A = 100000", "ia", "", 0},
        {"A > -100000 AND A < 1", "ia", "6", 2},
        // An integer key reads 2.5 as far as 2 or 3: no row is missed.
        {"B < 2.5", "ib", "1 2", 2},
        {"B > 10.5", "ib", "11 12", 2},
        {"A IS NULL", "ia", "12", 1},
        {"NAME LIKE 'AB1%'", "iname", "10 12", 2},
        {"NAME LIKE '%B'", "scan", "1 3 5 7 9 11", 12},
        // The conditional index only where its condition is repeated as a
        // conjunct (inside an OR it does not hold for every row).
        {"B < 3 AND FLAG = 'Y'", "iyes", "1 2", 2},
        {"B < 3", "ib", "1 2", 2},
        {"B < 3 AND (FLAG = 'Y' OR B = 1)", "ib ib", "1 2", 3},
        {"A + 0 = 1", "scan", "1 7", 12},
        {"A <> 1", "scan", "2 3 4 5 6 8 9 10 11", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Where);
        ASSERT_EQ(prepare(std::string("SELECT b FROM t WHERE ") + c.Where), UTSUCCESS) << lastError();
        EXPECT_EQ(plan(), c.Plan);
        U32 read = 0;
        const std::string got = rows(&read);
        EXPECT_EQ(got, c.Rows);
        EXPECT_EQ(read, c.Read);
    }
}

TEST_F(FlatIndexLookUpTest, AnIndexThatCostsWhatTheScanCostsIsNotRead) {
    // 12 records: an equality reads one at random (12 / 20, at least 1),
    // the scan all twelve in order.
    for (const auto& [name, sequential, expected] :
         {std::tuple{"even", 1.0F / 12, "scan"}, std::tuple{"dearer", 1.0F / 6, "ib"}}) {
        SCOPED_TRACE(name);
        const std::string path =
            MemRegistry::createTable(Directory.Path, name, {{"B", SQL_INTEGER, 10}});
        for (S32 i = 1; i <= 12; ++i)
            MemRegistry::addRow(path, {MemValue::integer(i)});
        MemRegistry::addIndex(path, {"ib", {0}});
        MemRegistry::find(path)->RandomReadCost = 1.0F;
        MemRegistry::find(path)->SequentialReadCost = sequential;
        ASSERT_EQ(prepare(std::string("SELECT b FROM ") + name + " WHERE b = 3"), UTSUCCESS)
            << lastError();
        EXPECT_EQ(plan(), expected);
        U32 read = 0;
        EXPECT_EQ(rows(&read), "3");
    }
}

TEST(FlatSelectivityTest, AndMultipliesUpToTheCapAndOrAddsFractions) {
    EXPECT_EQ(flatOrSelectivity(FLAT_OR_SELECTIVITY_START, 20), 20U);
    EXPECT_EQ(flatOrSelectivity(flatOrSelectivity(FLAT_OR_SELECTIVITY_START, 20), 20), 10U);
    EXPECT_EQ(flatOrSelectivity(flatOrSelectivity(FLAT_OR_SELECTIVITY_START, 3), 3), 2U);
    // A selectivity beyond the cap counts as a fraction of one in ten million.
    EXPECT_EQ(flatOrSelectivity(FLAT_OR_SELECTIVITY_START, 20000000), 10000000U);
    EXPECT_EQ(flatOrSelectivity(flatOrSelectivity(FLAT_OR_SELECTIVITY_START, 1), 1), 2U);
}

TEST_F(FlatIndexLookUpTest, FilterSelectivityOfAndsIsCapped) {
    const struct {
        const char* Where;
        U32 Selectivity;
    } cases[] = {
        {"a = 1", 20},
        {"a = 1 AND b = 2", 400},
        {"a = 1 OR b = 2", 10},
        {"b > 1 AND b < 9", 9},
        {"a = 1 AND b = 2 AND a = 3 AND b = 4 AND a = 5 AND b = 6", 10000000},
        {"b IN (1, 2, 3)", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Where);
        ASSERT_EQ(prepare(std::string("SELECT b FROM t WHERE ") + c.Where), UTSUCCESS) << lastError();
        EXPECT_EQ(table()->getFilter()->getFilterSelectivity(), c.Selectivity);
    }
}

TEST_F(FlatIndexLookUpTest, IndexExpressionsThatCannotBeCompiledNameTheIndex) {
    MemRegistry::find(Path)->Indexes.push_back({.Name = "ibad", .Fields = {B}, .For = "B + 1"});
    EXPECT_NE(prepare("SELECT b FROM t"), UTSUCCESS);
    EXPECT_NE(lastError().find("4047"), std::string::npos) << lastError();
    EXPECT_NE(lastError().find("ibad"), std::string::npos) << lastError();

    MemRegistry::find(Path)->Indexes.back().For = "C = 'Y'";
    EXPECT_NE(prepare("SELECT b FROM t"), UTSUCCESS);
    EXPECT_NE(lastError().find("3903"), std::string::npos) << lastError();
    EXPECT_NE(lastError().find("ibad"), std::string::npos) << lastError();
}

}  // namespace

namespace {

bool hasOrderBy(const FlatResultSet* node) {
    for (; node; node = static_cast<const FlatOneChildResultSet*>(node)->getChild()) {
        if (node->getResultSetType() == FLAT_ORDERBY)
            return true;
        if (!dynamic_cast<const FlatOneChildResultSet*>(node))
            return false;
    }
    return false;
}

}  // namespace

TEST_F(FlatIndexLookUpTest, AnOrderByThatAnIndexGivesIsDroppedAndTheIndexRead) {
    const struct {
        const char* Sql;
        const char* Plan;
        bool Sorted;  // an ORDER BY node is left
        const char* Rows;
    } cases[] = {
        {"SELECT b FROM t ORDER BY b", "ib", false, "1 2 3 4 5 6 7 8 9 10 11 12"},
        {"SELECT b, a FROM t ORDER BY a", "ia", false, "12 6 1 7 2 8 3 9 4 10 5 11"},
        // Indexes are never read backwards.
        {"SELECT b FROM t ORDER BY b DESC", "scan", true, "12 11 10 9 8 7 6 5 4 3 2 1"},
        {"SELECT b FROM t ORDER BY a DESC, b", "scan", true, "5 11 4 10 3 9 2 8 1 7 6 12"},
        // More parts than the index has keys, or an expression it does not hold.
        {"SELECT b FROM t ORDER BY a, b", "scan", true, "12 6 1 7 2 8 3 9 4 10 5 11"},
        {"SELECT b FROM t ORDER BY b + 0", "scan", true, "1 2 3 4 5 6 7 8 9 10 11 12"},
        // One range keeps its index's order; two ranges do not.
        {"SELECT b FROM t WHERE b > 9 ORDER BY b", "ib", false, "10 11 12"},
        {"SELECT b FROM t WHERE b = 5 OR b = 2 ORDER BY b", "ib ib", true, "2 5"},
        // A select-list position names the projection's column, which
        // passes the table's column on.
        {"SELECT b FROM t WHERE b > 9 ORDER BY 1", "ib", false, "10 11 12"},
        {"SELECT b, b + 0 FROM t WHERE b > 9 ORDER BY 2", "ib", true, "10 11 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(prepare(c.Sql), UTSUCCESS) << lastError();
        EXPECT_EQ(plan(), c.Plan);
        EXPECT_EQ(hasOrderBy(Query->getTopResultSet()), c.Sorted);
        U32 read = 0;
        EXPECT_EQ(rows(&read), c.Rows);
    }
}

// A conditional index holds only the rows of its condition: reading it for
// the order would lose the others.
TEST_F(FlatIndexLookUpTest, AConditionalIndexNeverServesAnOrderBy) {
    auto& indexes = MemRegistry::find(Path)->Indexes;
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                                 [](const MemIndexDef& index) { return index.For.empty(); }),
                  indexes.end());
    ASSERT_EQ(prepare("SELECT b FROM t ORDER BY b"), UTSUCCESS) << lastError();
    EXPECT_EQ(plan(), "scan");
    U32 read = 0;
    EXPECT_EQ(rows(&read), "1 2 3 4 5 6 7 8 9 10 11 12");
}

// The right side of a join is read to its end once per row of the left
// side: its profile counts the left side's estimated rows.
TEST_F(FlatIndexLookUpTest, AJoinsRightSideIsReadOncePerEstimatedLeftRow) {
    const struct {
        const char* Sql;
        U32 LeftRows;
    } cases[] = {
        {"SELECT x.b FROM t x, t y WHERE x.b = y.b", 12},
        // A = 1: twelve records / 20, at least one.
        {"SELECT x.b FROM t x, t y WHERE x.a = 1 AND x.b = y.a", 1},
        // An OR of two conditions: one row in two.
        {"SELECT x.b FROM t x LEFT JOIN t y ON x.b = y.a WHERE x.flag = 'Y' OR x.b > 2", 6},
    };
    // Statistics make the record count the table's twelve rows.
    MemRegistry::find(Path)->RandomReadCost = 1.0F;
    MemRegistry::find(Path)->SequentialReadCost = 0.1F;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(prepare(c.Sql), UTSUCCESS) << lastError();
        FlatResultSet* node = Query->getTopResultSet();
        while (node->getResultSetType() != FLAT_JOIN)
            node = static_cast<FlatOneChildResultSet*>(node)->getChild();
        auto* join = static_cast<FlatJoin*>(node);
        EXPECT_EQ(join->getLeftChild()->getNumRows(), c.LeftRows);
        EXPECT_EQ(join->getLeftChild()->getExeProfile()->NumFetchAlls, 1u);
        EXPECT_EQ(join->getRightChild()->getExeProfile()->NumFetchAlls, c.LeftRows);
        EXPECT_EQ(join->getRightChild()->getExeProfile()->NumExecutions, 1u);
    }
}
