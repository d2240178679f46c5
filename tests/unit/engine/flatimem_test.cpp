// The in-memory lookup over the in-memory driver: when the optimizer puts
// it over a join's right side (by cost, a tie keeping it), and that the
// join's rows are the same whichever way the right side is read.
#include "flatimem.h"

#include "flatdatavalue.h"
#include "flatjoin.h"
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
#include <tuple>
#include <utility>

namespace {

std::string lastError() {
    const UtError* error = UtErrorKeeper::getErrorList()->getLast();
    return error ? std::to_string(error->getNumber()) + " " + error->getText() : "";
}

// l(K INTEGER): 1, 2. r(K INTEGER, V INTEGER), sixteen rows: K = 1, 1, 2,
// then 10 .. 22 and one NULL; V = the row's number. No indexes.
class FlatInMemLookUpTest : public MemConnectionTest {
protected:
    void SetUp() override {
        MemConnectionTest::SetUp();
        if (HasFatalFailure())
            return;
        Left = MemRegistry::createTable(Directory.Path, "l", {{"K", SQL_INTEGER, 10}});
        for (S32 k : {1, 2})
            MemRegistry::addRow(Left, {MemValue::integer(k)});
        Right = MemRegistry::createTable(Directory.Path, "r",
                                         {{"K", SQL_INTEGER, 10}, {"V", SQL_INTEGER, 10}});
        const S32 keys[] = {1, 1, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
        S32 v = 0;
        for (S32 k : keys)
            MemRegistry::addRow(Right, {MemValue::integer(k), MemValue::integer(++v)});
        MemRegistry::addRow(Right, {MemValue::null(), MemValue::integer(++v)});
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
        return Query->parse(strBytes(sql.c_str()), 0);
    }
    FlatJoin* join() {
        FlatResultSet* node = Query->getTopResultSet();
        while (node->getResultSetType() != FLAT_JOIN)
            node = static_cast<FlatOneChildResultSet*>(node)->getChild();
        return static_cast<FlatJoin*>(node);
    }
    std::string rows() { return Query->execute() == UTSUCCESS ? fetch() : "!"; }
    // The first two columns of every row of the executed query, "N" for
    // NULL.
    std::string fetch() {
        std::string read;
        unsigned int end = 0;
        for (UtStatus status = Query->getNewFirstRow(&end); !end; status = Query->getNextRow(&end)) {
            if (status != UTSUCCESS)
                return read + "!";
            for (U16 column = 0; column < 2; ++column) {
                FlatDataValue value;
                if (Query->getData(column, &value) != UTSUCCESS)
                    return read + "!";
                S32 number = 0;
                if (!value.isValueNull())
                    std::memcpy(&number, value.getValueBuffer(), sizeof number);
                read += column ? "," : read.empty() ? "" : ";";
                read += value.isValueNull() ? "N" : std::to_string(number);
            }
        }
        return read;
    }

    std::string Left;
    std::string Right;
    FlatParseTable Table;
    std::unique_ptr<FlatResultSetGlobalInfo> Query;
};

// Two left rows. Reading r per left row costs 2 x its scan; the lookup one
// scan and a reposition (cost 1) per left row. A scan of 16 rows at 1/16
// is 1 (nested 2, lookup 3), at 1/8 it is 2 (both 4), at 1/4 it is 4
// (nested 8, lookup 6).
TEST_F(FlatInMemLookUpTest, TheLookUpReplacesTheRightScanUnlessItCostsMore) {
    for (const auto& [name, sequential, lookUp] :
         {std::tuple{"dearer", 0.0625F, false}, std::tuple{"even", 0.125F, true},
          std::tuple{"cheaper", 0.25F, true}}) {
        SCOPED_TRACE(name);
        MemRegistry::find(Left)->RandomReadCost = 1.0F;
        MemRegistry::find(Left)->SequentialReadCost = 0.125F;
        MemRegistry::find(Right)->RandomReadCost = 1.0F;
        MemRegistry::find(Right)->SequentialReadCost = sequential;
        // Duplicates, the NULL key and the unmatched left row of the outer
        // join come out alike.
        for (const auto& [sql, expected] :
             {std::pair{"SELECT l.k, r.v FROM l, r WHERE l.k = r.k", "1,1;1,2;2,3"},
              std::pair{"SELECT l.k, r.v FROM l LEFT JOIN r ON l.k = r.k - 1", "1,3;2,N"}}) {
            SCOPED_TRACE(sql);
            ASSERT_EQ(prepare(sql), UTSUCCESS) << lastError();
            FlatResultSet* right = join()->getRightChild();
            EXPECT_EQ(right->getResultSetType(), lookUp ? FLAT_INMEMLOOKUP : FLAT_TABLEACCESS);
            if (lookUp) {
                // The join condition moved up from the table into the lookup.
                auto* memLookUp = static_cast<FlatInMemLookUp*>(right);
                EXPECT_FALSE(memLookUp->getFilter()->isFilterEmpty());
                EXPECT_TRUE(static_cast<FlatTableAccess*>(memLookUp->getChild())
                                ->getFilter()
                                ->isFilterEmpty());
            }
            EXPECT_EQ(rows(), expected);
        }
    }
}

// r is read once per execution, then each partner by its handle; a row
// deleted after the lookup was built is not delivered.
TEST_F(FlatInMemLookUpTest, TheRightTableIsReadOnceAndAVanishedRowIsSkipped) {
    MemRegistry::find(Right)->RandomReadCost = 1.0F;
    MemRegistry::find(Right)->SequentialReadCost = 1.0F;
    ASSERT_EQ(prepare("SELECT l.k, r.v FROM l, r WHERE l.k = r.k"), UTSUCCESS) << lastError();
    ASSERT_EQ(join()->getRightChild()->getResultSetType(), FLAT_INMEMLOOKUP);
    auto* lookUp = static_cast<FlatInMemLookUp*>(join()->getRightChild());
    auto* shared = static_cast<MemSharedDesc*>(
        static_cast<FlatTableAccess*>(lookUp->getChild())->getCursor()->getFileClass());
    const U32 before = shared->Calls.RecordsRead;
    EXPECT_EQ(rows(), "1,1;1,2;2,3");
    EXPECT_EQ(shared->Calls.RecordsRead - before, 16U + 3U);

    ASSERT_EQ(Query->execute(), UTSUCCESS);
    MemRegistry::find(Right)->Rows[1].Deleted = true;
    EXPECT_EQ(fetch(), "1,1;2,3");
}

}  // namespace
