// FlatGroupBy: computes aggregates (SUM, MIN, MAX, AVG, COUNT, each
// optionally DISTINCT, and COUNT(*)), groups rows for GROUP BY and applies
// HAVING. Its output columns are one FlatGBListColumn per GROUP BY
// expression followed by one FlatAggregateColumn per aggregate.
//
// Modes (GroupByType): GB_TRADITIONAL groups by the GROUP BY expressions
// and keeps the groups that pass HAVING in a row file on the query's
// temporary file, read back by ordinal; GB_ONE_ROW (aggregates only, no
// GROUP BY) gives one row; GB_MANY_ROWS (aggregates beside other columns,
// no GROUP BY) gives every child row with the aggregates over all of them.
//
// The groups come out in the order of their keys' bytes, or, once an
// ORDER BY above that names only GROUP BY columns has been folded in
// (takeOrder), compared by value in its order, so that the ORDER BY is
// not needed.
//
// At each first fetch the child is read in full. Grouping and DISTINCT
// aggregates go through the external sort: a record holds the GROUP BY
// keys and one slot per aggregate (the argument's sort key, a NULL flag
// for COUNT, nothing for COUNT(*)). The records of a group are delivered
// together; each further DISTINCT aggregate re-sorts the group's range on
// its own argument. Without grouping and without DISTINCT aggregates the
// child is read once without sorting.
//
// A result row (RowBuffer) holds each GROUP BY value and each aggregate's
// value as a sort key (COUNT as a U32, SUM and AVG as an F64 while they
// accumulate); the columns read their values back from it. NULL arguments
// are never counted: SUM, AVG, MIN and MAX of no values are NULL, COUNT 0.
#pragma once

#include "flatdatavalue.h"
#include "flatfltr.h"
#include "flatobjs.h"
#include "flatselectexpr.h"
#include "flatsortkey.h"
#include "utarray.h"
#include "uttmpfile.h"

class UtSort;
class FlatGroupBy;
class FlatOrderBy;

enum GroupByType : U16 {
    GB_UNKNOWN = 0,
    GB_TRADITIONAL = 1,
    GB_ONE_ROW = 2,
    GB_MANY_ROWS = 3,
};

class FlatGroupByColumn : public FlatResultSetColumn {
public:
    explicit FlatGroupByColumn(FlatGroupBy* groupBy) : GroupBy(groupBy) {}
    U32 getRowBufferOffset() const { return RowBufferOffset; }
    void setRowBufferOffset(U32 offset) { RowBufferOffset = offset; }

protected:
    // The column's value on the current result row.
    const U8* rowSlot() const;

    FlatGroupBy* GroupBy;
    U32 RowBufferOffset = 0;
};

class FlatGBListColumn : public FlatGroupByColumn {
public:
    using FlatGroupByColumn::FlatGroupByColumn;

    UtStatus compile(FlatParseTable* parseTable, FlatResultSet* child, const U8* text);
    // Writes the expression's key at this column's offset of record.
    UtStatus evaluate(U8* record);
    U32 rowBufferSize() const;
    FlatSelectExpr* getGBColumnExpr() { return &GBColumnExpr; }

    const U8* getColumnName() const override { return GBColumnExpr.getColumnName(); }
    const U8* getColumnTableName() const override { return GBColumnExpr.getColumnTableName(); }
    const U8* getColumnOwner() const override { return GBColumnExpr.getColumnOwner(); }
    const U8* getColumnQualifier() const override { return GBColumnExpr.getColumnQualifier(); }
    S16 getUpdatable() const override { return 0; }
    S16 getNullable() const override { return GBColumnExpr.getNullable(); }
    U32 getSelectivity() const override { return GBColumnExpr.getSelectivity(); }
    const BaseTypeInfo* getTypeInfoRow() const override { return GBColumnExpr.getTypeInfoRow(); }
    UtStatus getData(FlatDataValue* value) override;
    bool isSimpleColumn() const override { return GBColumnExpr.isSimpleColumn(); }
    // Its expression with the direction after it.
    void dump(FlatOptPlan* plan, U16 indent) const override;

private:
    FlatSelectExpr GBColumnExpr;
    FlatDataValue Value;  // reused for every row
};

class FlatAggregateColumn : public FlatGroupByColumn {
public:
    FlatAggregateColumn(FlatGroupBy* groupBy, FlatAggType aggType, bool distinct);

    // text: the argument between the parentheses.
    UtStatus compile(FlatParseTable* parseTable, FlatResultSet* child, const U8* text);
    FlatAggType getAggType() const { return AggType; }
    bool isDistinct() const { return Distinct; }
    bool isCountStar() const { return CountStar; }
    U32 getSortBufferOffset() const { return SortBufferOffset; }
    void setSortBufferOffset(U32 offset) { SortBufferOffset = offset; }
    U32 sortBufferSize() const;
    U32 rowBufferSize() const;
    // The argument's slot of a sort record.
    UtStatus evaluate(U8* record);
    void resetAggregate(U8* row);
    UtStatus addValueToAggregate(const U8* record, U8* row);
    void finishAggregateComputation(U8* row);
    bool operator==(const FlatAggregateColumn& other) const;

    const U8* getColumnName() const override { return nullptr; }
    const U8* getColumnTableName() const override { return nullptr; }
    const U8* getColumnOwner() const override { return nullptr; }
    const U8* getColumnQualifier() const override { return nullptr; }
    S16 getUpdatable() const override { return 0; }
    S16 getNullable() const override { return AggType == AGG_COUNT ? 0 : 1; }
    U32 getSelectivity() const override;
    const BaseTypeInfo* getTypeInfoRow() const override { return nullptr; }
    UtStatus getData(FlatDataValue* value) override;
    bool isSimpleColumn() const override { return false; }
    // The aggregate's name, then its argument.
    void dump(FlatOptPlan* plan, U16 indent) const override;

private:
    bool isAccumulatedAsDouble() const { return AggType == AGG_SUM || AggType == AGG_AVG; }

    FlatSelectExpr AggregateExpr;
    FlatDataValue Value;  // reused for every row
    U32 SortBufferOffset = 0;
    U32 Count = 0;
    FlatAggType AggType;
    bool Distinct;
    bool CountStar = false;
};

class FlatGroupBy : public FlatOneChildResultSet {
public:
    FlatGroupBy(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child);
    ~FlatGroupBy() override;

    void setType(GroupByType type) { Type = type; }
    GroupByType getType() const { return Type; }
    FlatFilter* getHavingFilter() { return &HavingFilter; }
    // The GROUP BY list (the text after GROUP BY).
    UtStatus compile(FlatParseTable* parseTable, const U8* text);
    // Compiles the HAVING condition; the parts that must be tested on the
    // groups read the grouped values. An old-style outer-join condition
    // over an aggregate is refused (3978).
    UtStatus compileHaving(FlatParseTable* parseTable, const U8* text);
    // Makes a select-list or ORDER BY expression read the grouped values;
    // 3971 when it reads anything else.
    UtStatus massageExpression(FlatSelectExpr* expr);

    // Takes over the order of orderBy, the node above projection (this
    // node's parent), when each of its items is a GROUP BY column; false
    // leaves everything as it was.
    bool takeOrder(FlatOrderBy* orderBy, FlatResultSet* projection);
    static short groupByCompare(void* context, const void* a, const void* b);

    U16 getNumGroupByColumns() const { return U16(GBListColumns.getCount()); }
    U16 getNumAggs() const { return U16(AggregateColumns.getCount()); }
    const U8* getRowBuffer() const { return RowBuffer; }
    SortKeyGetDataBuffer* getDataBuffer() { return &GetDataBuf; }

    UtStatus addAggregate(FlatParseTable* parseTable, FlatAggType aggType, unsigned int isDistinct,
                          const U8* text, FlatResultSet** owner, U16* column) override;
    UtStatus countTableReferencedTraversal(FlatFilterInfo* info,
                                           FlatResultSetGlobalInfo* query) override;
    UtStatus findAllFields(const U8* tableName, FlatInfo** state, FlatResultSet** owner,
                           U16* column) override;
    UtStatus pushDownFilterTraversal() override;
    void setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls, U32 numRepositions) override;

    FlatCost getExecutionCost() override;
    FlatCost getFetchAllCost() override;
    FlatCost getRepositionCost() override;
    U32 getNumRows() override;

    UtStatus execute() override;
    FlatResultSetColumn* getColumn(U16 index) const override;
    U16 getNumColumns() const override;
    UtStatus getNewFirstRow(unsigned int* endOfData) override;
    UtStatus getNextRow(unsigned int* endOfData) override;
    UtStatus getRandomRow(const void* rowHandle, U16* rowStatus) override;
    UtStatus getRowHandle(void* buffer) override;
    U16 getRowHandleSize() const override { return 4; }
    bool isRowHandleOrdinal() const override { return true; }
    bool isRowHandlePatchingNeeded() const override;
    bool isIntermixedFetchingSafe() const override;
    bool isReadOnly() const override;

    UtStatus currentOfCursor(FlatCurrentOfCursor* cursor) override;
    UtStatus deleteRow() override;
    UtStatus insertRow() override;
    UtStatus lockRow() override;
    UtStatus patchRowHandles() override;
    UtStatus prepareForInsert() override;
    UtStatus prepareForUpdate() override;
    UtStatus unlockRow(const void* rowHandle) override;
    UtStatus updateRow() override;

    // A one-row grouping needs no order: the ORDER BY above is dropped.
    UtStatus swapWithOrderBy(FlatResultSet** slot) override;
    void dump(FlatOptPlan* plan, U16 indent) const override;

private:
    FlatGBListColumn* groupColumn(U16 i) const {
        return static_cast<FlatGBListColumn*>(GBListColumns.at(i));
    }
    FlatAggregateColumn* aggregate(U16 i) const {
        return static_cast<FlatAggregateColumn*>(AggregateColumns.at(i));
    }
    bool isRowOperationPassedOn() const { return Type == GB_MANY_ROWS; }
    UtStatus refuseRowChange() const;
    U16 getNumDistinctAggs() const;
    // Lays out the result row and the sort record; *numKeys and *keyLength
    // describe the GROUP BY key.
    UtStatus initializeSort(UtSort* sort, U16* numKeys, U32* keyLength);
    UtStatus evaluate(U8* record);
    void resetAggregates();
    void finishAggregateComputations();
    UtStatus executeWithoutSorting(U32 recordLength);
    UtStatus executeSorted(UtSort* sort, U16 numKeys, U32 keyLength);
    // The key of the first DISTINCT aggregate at or after start; *aggIndex
    // its index, FLAT_NO_AGGREGATE when there is none (and no key).
    UtStatus addNextAgg(UtSort* sort, U16 start, U16* aggIndex);
    // The group just finished: tested by HAVING and kept.
    UtStatus finishGroup(U32* rowsKept);
    UtStatus massageFilter(FlatFilter* filter);
    // The GROUP BY column an ORDER BY item names, or FLAT_NO_FIELD.
    U16 groupColumnOfItem(FlatSelectExpr* item, FlatResultSet* projection) const;

    FlatFilter HavingFilter;
    UtSharedFile RowHandleFile;
    UtArray GBListColumns;     // owned
    UtArray AggregateColumns;  // owned
    SortKeyGetDataBuffer GetDataBuf{};
    U8* RowBuffer = nullptr;
    U8* RecordBuffer = nullptr;  // one record of the unsorted pass
    U32 RowLen = 0;
    U32 RecordBufferLen = 0;
    U32 LastRowReturned = 0;
    GroupByType Type = GB_UNKNOWN;
    // With SortByValue: every GROUP BY column, in the order they compare.
    UtArrayU32 CompareOrder;
    bool SortByValue = false;
};
