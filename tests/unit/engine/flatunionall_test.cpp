// The type of a UNION column as branches are added: the widening table and
// the pairs it refuses.
#include "flatunionall.h"

#include "flatptab.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace {

// Stands in for one branch's column. The type, precision and scale set in the constructor are all
// it carries: getData reports success without touching the value, so a test may ask this column
// for its type but not for data.
class TypedColumn : public FlatResultSetColumn {
public:
    TypedColumn(S16 type, U32 precision, S16 scale = 0) {
        SqlType = type;
        Precision = precision;
        Scale = scale;
    }
    const U8* getColumnName() const override { return nullptr; }
    const U8* getColumnTableName() const override { return nullptr; }
    const U8* getColumnOwner() const override { return nullptr; }
    const U8* getColumnQualifier() const override { return nullptr; }
    S16 getUpdatable() const override { return 0; }
    S16 getNullable() const override { return 1; }
    U32 getSelectivity() const override { return 1; }
    const BaseTypeInfo* getTypeInfoRow() const override { return nullptr; }
    UtStatus getData(FlatDataValue*) override { return UTSUCCESS; }
    bool isSimpleColumn() const override { return false; }
};

struct Described {
    S16 Type;
    U32 Precision;
    S16 Scale;
};

// The two decimal types merge by keeping the larger count of integer digits and the larger scale.
// DECIMAL(5,2) and DECIMAL(7,1) have 3 and 6 integer digits, so 6 + 2 gives DECIMAL(8,2). An
// integer counts as scale 0: INTEGER of 10 with DECIMAL(6,2) needs 10 + 2 = 12. Refused pairs
// carry an empty Result, which is not compared.
TEST(FlatUnionAllColumn, BranchTypesWidenTheColumnOrAreRefused) {
    const struct {
        const char* Name;
        std::vector<Described> Branches;
        bool Accepted;
        Described Result;
    } cases[] = {
        {"integer and double", {{SQL_INTEGER, 10, 0}, {SQL_DOUBLE, 15, 0}}, true, {SQL_DOUBLE, 15, 0}},
        {"smallint and integer", {{SQL_SMALLINT, 5, 0}, {SQL_INTEGER, 10, 0}}, true, {SQL_INTEGER, 10, 0}},
        {"integer and smallint", {{SQL_INTEGER, 10, 0}, {SQL_SMALLINT, 5, 0}}, true, {SQL_INTEGER, 10, 0}},
        {"char of two lengths", {{SQL_CHAR, 5, 0}, {SQL_CHAR, 8, 0}}, true, {SQL_VARCHAR, 8, 0}},
        {"char of one length", {{SQL_CHAR, 5, 0}, {SQL_CHAR, 5, 0}}, true, {SQL_CHAR, 5, 0}},
        {"varchar and char", {{SQL_VARCHAR, 3, 0}, {SQL_CHAR, 6, 0}}, true, {SQL_VARCHAR, 6, 0}},
        {"decimals", {{SQL_DECIMAL, 5, 2}, {SQL_DECIMAL, 7, 1}}, true, {SQL_DECIMAL, 8, 2}},
        {"integer and decimal", {{SQL_INTEGER, 10, 0}, {SQL_DECIMAL, 6, 2}}, true, {SQL_DECIMAL, 12, 2}},
        {"decimal and integer", {{SQL_NUMERIC, 6, 2}, {SQL_SMALLINT, 5, 0}}, true, {SQL_NUMERIC, 7, 2}},
        {"null then date", {{FLAT_TYPE_ANY, 0, 0}, {SQL_TYPE_DATE, 10, 0}}, true, {SQL_TYPE_DATE, 10, 0}},
        {"date then null", {{SQL_TYPE_DATE, 10, 0}, {FLAT_TYPE_ANY, 0, 0}}, true, {SQL_TYPE_DATE, 10, 0}},
        {"date and timestamp", {{SQL_TYPE_DATE, 10, 0}, {SQL_TYPE_TIMESTAMP, 19, 0}}, true, {SQL_TYPE_TIMESTAMP, 19, 0}},
        {"timestamp and date", {{SQL_TYPE_TIMESTAMP, 19, 0}, {SQL_TYPE_DATE, 10, 0}}, true, {SQL_TYPE_TIMESTAMP, 19, 0}},
        {"date and time", {{SQL_TYPE_DATE, 10, 0}, {SQL_TYPE_TIME, 8, 0}}, false, {}},
        {"char and integer", {{SQL_CHAR, 5, 0}, {SQL_INTEGER, 10, 0}}, false, {}},
        {"memo and char", {{SQL_LONGVARCHAR, 100, 0}, {SQL_CHAR, 5, 0}}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TypedColumn first(c.Branches[0].Type, c.Branches[0].Precision, c.Branches[0].Scale);
        FlatUnionAllColumn column(nullptr, 0);
        // The first branch sets the column's starting type through initialize; the later ones go
        // through validateDataType. That is why the table lists several pairs in both orders.
        column.initialize(&first);
        bool accepted = true;
        for (size_t i = 1; i < c.Branches.size(); ++i) {
            // This branch is destroyed at the end of each pass, before the getters below run, so
            // the widened type has to be held by the union column itself.
            TypedColumn next(c.Branches[i].Type, c.Branches[i].Precision, c.Branches[i].Scale);
            // The short circuit keeps a refusal final: once one branch is refused, no later one is
            // offered and none can turn the answer back to true.
            accepted = accepted && column.validateDataType(&next);
        }
        EXPECT_EQ(accepted, c.Accepted);
        if (!c.Accepted)
            continue;
        EXPECT_EQ(column.getSqlType(), c.Result.Type);
        EXPECT_EQ(column.getPrecision(), c.Result.Precision);
        EXPECT_EQ(column.getScale(), c.Result.Scale);
    }
}

}  // namespace
