// Select and filter expressions inside whole queries over the memory
// driver: subqueries found in the text, names of the enclosing query,
// conditions that reach the rows.
#include "flatsel.h"

#include "baseenv.h"
#include "basediag.h"
#include "flatdatavalue.h"
#include "flatptab.h"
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

UtError* firstError() { return UtErrorKeeper::getErrorList()->at(0); }

// parts(ID, NAME, QTY): (1, bolt, 10), (2, nut, 20), (3, gear, 30);
// stock(PART, BIN): (1, A), (1, B), (3, C).
class FlatExprQueryTest : public MemConnectionTest {
protected:
    // A failed ASSERT in the base SetUp only leaves that function, so it has to be checked for
    // here before the tables are created in the directory.
    void SetUp() override {
        MemConnectionTest::SetUp();
        if (HasFatalFailure())
            return;
        // The string returned identifies the table and is what addRow needs to fill it.
        const std::string parts = MemRegistry::createTable(
            Directory.Path, "parts",
            {{"ID", SQL_INTEGER, 10}, {"NAME", SQL_CHAR, 8}, {"QTY", SQL_INTEGER, 10}});
        const std::vector<std::pair<S32, const char*>> rows = {{1, "bolt"}, {2, "nut"}, {3, "gear"}};
        for (const auto& [id, name] : rows)
            MemRegistry::addRow(parts, {MemValue::integer(id), MemValue::text(name),
                                        MemValue::integer(id * 10)});
        const std::string stock = MemRegistry::createTable(
            Directory.Path, "stock", {{"PART", SQL_INTEGER, 10}, {"BIN", SQL_CHAR, 4}});
        for (const auto& [part, bin] : std::vector<std::pair<S32, const char*>>{{1, "A"}, {1, "B"}, {3, "C"}})
            MemRegistry::addRow(stock, {MemValue::integer(part), MemValue::text(bin)});
    }
    // The query holds a pointer to the connection and uses its row handle file, so it goes before
    // the base class takes the connection down.
    void TearDown() override {
        Query.reset();
        MemConnectionTest::TearDown();
    }
    // Each call builds a new query and drops the previous one. Connection, parse table and
    // temporary file are set before parse, which needs them to resolve the names in the text.
    UtStatus parse(const std::string& sql) {
        Query = std::make_unique<FlatResultSetGlobalInfo>();
        Query->setConnection(Connection);
        Query->setParseTable(&Table);
        Query->setTempFile(Connection->getRowHandleFile());
        return Query->parse(strBytes(sql.c_str()), 0);
    }
    // The first column of every row as words: numbers by value, text as
    // written, NULL as "NULL"; "!" where reading failed.
    std::string firstColumn() {
        std::string read;
        unsigned int end = 0;
        if (Query->execute() != UTSUCCESS)
            return "!";
        // The end flag is set by the fetch calls and tested before the row is used, so a query
        // without rows gives an empty string.
        for (UtStatus status = Query->getNewFirstRow(&end); !end; status = Query->getNextRow(&end)) {
            // A new cell for each row, so a null flag or a buffer from the row before cannot carry
            // over.
            FlatDataValue value;
            if (status != UTSUCCESS || Query->getData(0, &value) != UTSUCCESS)
                return read + "!";
            read += read.empty() ? "" : " ";
            if (value.isValueNull()) {
                read += "NULL";
            } else if (value.getFormat() == INTERNAL_TYPE_S32) {
                S32 number;
                // Copied out because the buffer is untyped bytes with no promise of alignment for
                // a number.
                std::memcpy(&number, value.getValueBuffer(), sizeof number);
                read += std::to_string(number);
            } else if (value.getFormat() == INTERNAL_TYPE_F64) {
                F64 number;
                std::memcpy(&number, value.getValueBuffer(), sizeof number);
                // Drops any fraction, so a whole number reads the same whether it arrives as a
                // double or as an integer: 3.0 becomes "3".
                read += std::to_string(S64(number));
            } else {
                read += std::string(static_cast<const char*>(value.getValueBuffer()),
                                    value.getValueLength());
            }
        }
        return read;
    }

    // Declared before Query, which keeps a pointer to it, so the table is destroyed after the
    // query.
    FlatParseTable Table;
    std::unique_ptr<FlatResultSetGlobalInfo> Query;
};

// The subquery's text runs to the ")" of its own parenthesis: one in
// quoted text or in a comment does not end it.
TEST_F(FlatExprQueryTest, SubqueriesRunToTheirOwnClosingParenthesis) {
    // Some results worth tracing: "> ALL" with part < 3 compares against 1 and 1, leaving 2 and 3.
    // MAX with two arguments picks the larger for its one row, 30 against part 3, which matches
    // qty 30 of id 3. In the last case part 1 has bin B once A is excluded, part 2 has no stock
    // row and gives NULL, and part 3 has C.
    const struct {
        const char* Sql;
        const char* Rows;
    } cases[] = {
        {"SELECT id FROM parts WHERE id IN (SELECT part FROM stock)", "1 3"},
        {"SELECT id FROM parts WHERE id IN (SELECT part FROM stock WHERE bin <> ')')", "1 3"},
        {"SELECT id FROM parts WHERE id IN (SELECT part FROM stock /* ) */ WHERE bin = 'C')", "3"},
        {"SELECT id FROM parts WHERE id IN (SELECT part FROM stock -- )\n WHERE bin = 'C')", "3"},
        {"SELECT id FROM parts WHERE id IN (1, (SELECT part FROM stock WHERE bin = 'C'))", "1 3"},
        {"SELECT id FROM parts WHERE id NOT IN (SELECT part FROM stock)", "2"},
        {"SELECT id FROM parts WHERE id > ALL (SELECT part FROM stock WHERE part < 3)", "2 3"},
        {"SELECT id FROM parts WHERE id = (SELECT part FROM stock WHERE bin = 'C')", "3"},
        {"SELECT id FROM parts p WHERE EXISTS (SELECT part FROM stock WHERE part = p.id)", "1 3"},
        {"SELECT id FROM parts WHERE NOT EXISTS(SELECT * FROM stock WHERE part = id)", "2"},
        {"SELECT id FROM parts WHERE id IN (SELECT part FROM stock WHERE EXISTS "
         "(SELECT id FROM parts p2 WHERE p2.id = part AND qty = 30))",
         "3"},
        {"SELECT id FROM parts WHERE qty = (SELECT MAX(part, 30) FROM stock WHERE bin = 'C')", "3"},
        // A correlated subquery of the select list runs again on each row.
        {"SELECT (SELECT bin FROM stock WHERE part = id AND bin <> 'A') FROM parts", "B NULL C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        UtErrorKeeper::clearAll();
        // The message is built only when the check fails, so firstError is not asked for a
        // diagnostic that does not exist.
        ASSERT_EQ(parse(c.Sql), UTSUCCESS) << firstError()->getText();
        EXPECT_EQ(firstColumn(), c.Rows);
    }
}

TEST_F(FlatExprQueryTest, MalformedSubqueriesFailWithOneDiagnostic) {
    // In the second query the only ")" is inside quotes, so the subquery is as unclosed as in the
    // first. An IN subquery must have one column, and a name found in neither the subquery nor the
    // query around it is refused.
    const struct {
        const char* Sql;
        U32 Number;
    } cases[] = {
        {"SELECT id FROM parts WHERE id IN (SELECT part FROM stock", FLATMSG_CLOSE_PAREN_EXPECTED},
        {"SELECT id FROM parts WHERE id IN (SELECT part FROM stock WHERE bin = ')'",
         FLATMSG_CLOSE_PAREN_EXPECTED},
        {"SELECT id FROM parts WHERE EXISTS", FLATMSG_OPEN_PAREN_EXPECTED},
        {"SELECT id FROM parts WHERE id IN (SELECT part, bin FROM stock)", 3995},
        {"SELECT id FROM parts WHERE id IN (SELECT part FROM stock WHERE nosuch = 1)",
         FLATMSG_COLUMN_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        UtErrorKeeper::clearAll();
        // The faults are found while parsing, before any row is read, so the query is not
        // executed.
        EXPECT_EQ(parse(c.Sql), UTFAILURE);
        // Exactly one: an inner query that fails must not have a second diagnostic added by the
        // outer one. Being an ASSERT, it also guards the access to the first entry below.
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
        EXPECT_EQ(firstError()->getNumber(), c.Number) << firstError()->getText();
    }
}

// A list far beyond what a stream holds is refused as too large, after
// reading its operands through one token buffer for the whole text.
TEST_F(FlatExprQueryTest, HugeInListIsRefusedAsTooLarge) {
    // A million operands, each with a comma behind it; the closing "1)" completes the last one.
    // The text is well formed, so its size is the only reason left to refuse it.
    std::string sql = "SELECT id FROM parts WHERE id IN (";
    for (int i = 0; i < 1000000; i++)
        sql += std::to_string(i) + ",";
    sql += "1)";
    EXPECT_EQ(parse(sql), UTFAILURE);
    ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1u);
    EXPECT_EQ(firstError()->getNumber(), 3946u);
}

}  // namespace
