/*
 * Computes GROUP BY, aggregates and HAVING. The grouping columns are compiled first, since
 * aggregates are numbered after them and HAVING is matched against them. getNewFirstRow reads the
 * whole child: evaluate packs each row into a record of group keys and aggregate arguments, the
 * records are sorted if there are groups or DISTINCT aggregates, and results gather in RowBuffer.
 * Groups that pass HAVING go to RowHandleFile, and fetching loads them back into RowBuffer, where
 * the columns' getData finds them. GB_ONE_ROW keeps its row in RowBuffer; GB_MANY_ROWS moves the
 * child to the wanted row beside the shared aggregates.
 */
#include "flatgroupby.h"

#include "basediag.h"
#include "flatclauselist.h"
#include "flatcomn.h"
#include "flatcost.h"
#include "flaterror.h"
#include "flatorderby.h"
#include "flatoptplan.h"
#include "flatordinal.h"
#include "flatprojection.h"
#include "flatptab.h"
#include "flatsel.h"
#include "uterror.h"
#include "utsort.h"
#include "utstr.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr U16 FLAT_NO_AGGREGATE = 65535;
constexpr U16 FLAT_NO_SUCH_ROW = 3;
constexpr U32 COUNT_SIZE = sizeof(U32);

// White space on either side of the star is accepted: " * " is a star, "*a" and an empty text are
// not.
bool isStar(const U8* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    if (*text != '*')
        return false;
    for (++text; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

// The type, precision and scale must be those finishAggregateComputation formats its result with,
// or the key would not fit its slot.
U32 doubleKeySize(const FlatOpStreamGlobalInfo* info) { return sortKeySize(SQL_DOUBLE, 15, 0, info); }

// Any condition of filter reads an aggregate.
bool readsAggregate(FlatFilter* filter) {
    if (filter->isSimpleFilter())
        return filter->getSimpleFilter()->refersAggregateColumn();
    for (U32 i = 0; i < filter->getNumNestedFilters(); ++i)
        if (readsAggregate(filter->getNestedFilter(i)))
            return true;
    return false;
}

// The row limit of the sort record and the result row.
U32 capped(U64 length) {
    // One past the limit stands for any longer length, so that cutting to 32 bits cannot make a
    // row that is too long look short.
    return length > UT_SORT_MAX_RECORD_LENGTH ? UT_SORT_MAX_RECORD_LENGTH + 1 : U32(length);
}

}  // namespace

// --- Columns -------------------------------------------------------------------------

const U8* FlatGroupByColumn::rowSlot() const { return GroupBy->getRowBuffer() + RowBufferOffset; }

UtStatus FlatGBListColumn::compile(FlatParseTable* parseTable, FlatResultSet* child,
                                   const U8* text) {
    if (GBColumnExpr.compile(parseTable, child, text, 0) != UTSUCCESS ||
        GBColumnExpr.coerceDataType(FLAT_TYPE_ANY) != UTSUCCESS)
        return UTFAILURE;
    // Copied after coerceDataType has settled the type. The key size, the comparison and getData
    // work from these copies, so they must agree with what the expression delivers.
    SqlType = GBColumnExpr.getSqlType();
    Precision = GBColumnExpr.getPrecision();
    Scale = GBColumnExpr.getScale();
    Attributes = GBColumnExpr.getAttributes();
    return UTSUCCESS;
}

U32 FlatGBListColumn::rowBufferSize() const {
    return sortKeySize(SqlType, Precision, Scale, GBColumnExpr.getGlobalInfo());
}

// Writes the group key into the sort record at the offset it also has in the result row. Group
// keys lead both layouts, which lets executeSorted copy them over in one piece.
UtStatus FlatGBListColumn::evaluate(U8* record) {
    return sortKeyFormatValue([this](FlatDataValue* value) { return GBColumnExpr.evaluate(value); },
                              &Value, SqlType, Precision, Scale, Attributes,
                              record + RowBufferOffset, GBColumnExpr.getGlobalInfo());
}

// Decodes the key from whichever row RowBuffer holds now, so a row must have been loaded or a
// group begun before.
UtStatus FlatGBListColumn::getData(FlatDataValue* value) {
    sortKeyGetData(rowSlot(), SqlType, Precision, Scale, Attributes, value,
                   GroupBy->getDataBuffer(), GBColumnExpr.getGlobalInfo());
    return UTSUCCESS;
}

FlatAggregateColumn::FlatAggregateColumn(FlatGroupBy* groupBy, FlatAggType aggType, bool distinct)
    : FlatGroupByColumn(groupBy), AggType(aggType), Distinct(distinct) {}

UtStatus FlatAggregateColumn::compile(FlatParseTable* parseTable, FlatResultSet* child,
                                      const U8* text) {
    // COUNT(*) has no argument, so AggregateExpr stays uncompiled. The methods that would use it
    // test CountStar, or for a plain result AGG_COUNT, first.
    if (AggType == AGG_COUNT && isStar(text)) {
        if (Distinct) {
            addFlatSyntaxError(FLATMSG_COUNT_DISTINCT_STAR);
            return UTFAILURE;
        }
        CountStar = true;
    } else {
        const S16 wanted = isAccumulatedAsDouble() ? S16(SQL_DOUBLE) : FLAT_TYPE_ANY;
        if (AggregateExpr.compile(parseTable, child, text, 0) != UTSUCCESS ||
            AggregateExpr.coerceDataType(wanted) != UTSUCCESS)
            return UTFAILURE;
        // The type is checked once more after the coercion, because the accumulation reads the
        // argument as the wanted type.
        if (!FlatOpStream::doDataTypesMatch(AggregateExpr.getSqlType(), wanted)) {
            addFlatSyntaxError(FLATMSG_TYPE_MISMATCH, strChars(text));
            return UTFAILURE;
        }
    }
    // The result type follows the aggregate: COUNT is an integer, totals and averages are doubles,
    // and the rest take the argument's own type because their result is one of its values.
    if (AggType == AGG_COUNT) {
        SqlType = SQL_INTEGER;
        Precision = 10;
        Attributes = 1;
    } else if (isAccumulatedAsDouble()) {
        SqlType = SQL_DOUBLE;
        Precision = 15;
        Attributes = AggregateExpr.getAttributes();
    } else {
        SqlType = AggregateExpr.getSqlType();
        Precision = AggregateExpr.getPrecision();
        Scale = AggregateExpr.getScale();
        Attributes = AggregateExpr.getAttributes();
    }
    return UTSUCCESS;
}

bool FlatAggregateColumn::operator==(const FlatAggregateColumn& other) const {
    // Settled before the expressions are compared, since COUNT(*) has none. It equals another
    // COUNT(*) and nothing else.
    if (CountStar || other.CountStar)
        return CountStar && other.CountStar;
    return AggType == other.AggType && Distinct == other.Distinct &&
           static_cast<const FlatOpStream&>(AggregateExpr) == other.AggregateExpr;
}

U32 FlatAggregateColumn::getSelectivity() const {
    // A minimum or maximum is a value of the argument, so its selectivity can be borrowed; a count
    // or a total has no such source.
    return AggType == AGG_MIN || AggType == AGG_MAX ? AggregateExpr.getSelectivity()
                                                    : FLAT_DEFAULT_COLUMN_SELECTIVITY;
}

// The bytes the argument takes in a sort record: none for COUNT(*), one null flag for a plain
// COUNT, and a full key where the value itself is needed, which includes COUNT(DISTINCT x).
U32 FlatAggregateColumn::sortBufferSize() const {
    if (CountStar)
        return 0;
    if (AggType == AGG_COUNT && !Distinct)
        return 1;
    return sortKeySize(AggregateExpr.getSqlType(), AggregateExpr.getPrecision(),
                       AggregateExpr.getScale(), AggregateExpr.getGlobalInfo());
}

// The bytes the result takes in RowBuffer. This differs from sortBufferSize: a plain COUNT takes 1
// byte in the record but 4 here, so the two layouts have separate offsets.
U32 FlatAggregateColumn::rowBufferSize() const {
    if (AggType == AGG_COUNT)
        return COUNT_SIZE;
    if (isAccumulatedAsDouble())
        return doubleKeySize(AggregateExpr.getGlobalInfo());
    return sortKeySize(SqlType, Precision, Scale, AggregateExpr.getGlobalInfo());
}

UtStatus FlatAggregateColumn::evaluate(U8* record) {
    if (CountStar)
        return UTSUCCESS;
    if (AggType == AGG_COUNT && !Distinct) {
        Value.firstChunk();
        if (AggregateExpr.evaluate(&Value) != UTSUCCESS)
            return UTFAILURE;
        // The value itself is not kept for a plain COUNT: the flag is 1 for NULL and 0 for a value
        // to be counted.
        record[SortBufferOffset] = Value.isValueNull() ? 1 : 0;
        return UTSUCCESS;
    }
    return sortKeyFormatValue(
        [this](FlatDataValue* value) { return AggregateExpr.evaluate(value); }, &Value,
        AggregateExpr.getSqlType(), AggregateExpr.getPrecision(), AggregateExpr.getScale(),
        AggregateExpr.getAttributes(), record + SortBufferOffset, AggregateExpr.getGlobalInfo());
}

// Starts a new group. The zeroed slot serves as a running total of 0, and it is also what stays
// behind when no value other than NULL arrives.
void FlatAggregateColumn::resetAggregate(U8* row) {
    Count = 0;
    std::memset(row + RowBufferOffset, 0, rowBufferSize());
}

// Works from the sort record alone, as the child has moved on by the time sorted records are read.
// For a DISTINCT aggregate the caller must pass each different value once; repeats are not noticed
// here.
UtStatus FlatAggregateColumn::addValueToAggregate(const U8* record, U8* row) {
    if (CountStar) {
        ++Count;
        return UTSUCCESS;
    }
    if (AggType == AGG_COUNT && !Distinct) {
        Count += record[SortBufferOffset] ? 0 : 1;
        return UTSUCCESS;
    }
    const U8* key = record + SortBufferOffset;
    const S16 type = AggregateExpr.getSqlType();
    const U32 precision = AggregateExpr.getPrecision();
    const S16 scale = AggregateExpr.getScale();
    const U16 attributes = AggregateExpr.getAttributes();
    const FlatOpStreamGlobalInfo* info = AggregateExpr.getGlobalInfo();
    sortKeyGetData(key, type, precision, scale, attributes, &Value, GroupBy->getDataBuffer(), info);
    // NULL arguments are passed over before Count moves, so they affect neither the count, the
    // total nor the divisor of an average: 4, NULL and 6 average to 5.
    if (Value.isValueNull())
        return UTSUCCESS;
    ++Count;
    U8* slot = row + RowBufferOffset;
    switch (AggType) {
    case AGG_COUNT:
        // The increment above is all COUNT(DISTINCT x) needs.
        return UTSUCCESS;
    case AGG_SUM:
    case AGG_AVG: {
        F64 number = 0;
        if (Value.convertData(INTERNAL_TYPE_F64, &number, sizeof number, S16(precision), scale,
                              nullptr) != UTSUCCESS)
            return UTFAILURE;
        F64 total = 0;
        // Until the group is finished the slot holds the total as a bare double and not as a key.
        // It is copied in and out because the offset need not be aligned for a double.
        std::memcpy(&total, slot, sizeof total);
        total += number;
        std::memcpy(slot, &total, sizeof total);
        return UTSUCCESS;
    }
    case AGG_MIN:
    case AGG_MAX: {
        const U32 size = rowBufferSize();
        const int c = sortKeyCompare(key, slot, type, precision, scale, attributes, info);
        // The first value is taken whatever the comparison says, because the slot then holds zeros
        // and no value. For MIN over 5, 3, 4 the slot goes from 5 to 3 and stays there.
        if (Count == 1 || (AggType == AGG_MIN ? c < 0 : c > 0))
            std::memcpy(slot, key, size);
        return UTSUCCESS;
    }
    }
    return UTSUCCESS;
}

// Turns the running state into the form getData reads. It may run once after each reset: a second
// run would take the finished key for a bare total.
void FlatAggregateColumn::finishAggregateComputation(U8* row) {
    U8* slot = row + RowBufferOffset;
    if (AggType == AGG_COUNT) {
        std::memcpy(slot, &Count, COUNT_SIZE);
        return;
    }
    // MIN and MAX are done, since their slot already holds the key of the chosen argument.
    if (!isAccumulatedAsDouble())
        return;
    F64 total = 0;
    std::memcpy(&total, slot, sizeof total);
    // Cleared first, so that without values the slot is left as resetAggregate made it, and no
    // division by a Count of 0 takes place.
    std::memset(slot, 0, rowBufferSize());
    if (Count == 0)
        return;
    // The average is formed here from the total: 10 over 4 values gives 2.5.
    if (AggType == AGG_AVG)
        total = F64(static_cast<long double>(total) / Count);
    FlatDataValue result;
    result.setValueBuffer(&total, false);
    result.setValueLength(sizeof total);
    result.setFormat(INTERNAL_TYPE_F64);
    // A double into its own key cannot fail.
    sortKeyFormat(&result, SQL_DOUBLE, 15, 0, 0, slot, AggregateExpr.getGlobalInfo());
}

UtStatus FlatAggregateColumn::getData(FlatDataValue* value) {
    if (AggType == AGG_COUNT) {
        // The value points straight into RowBuffer, where the count lies as four plain bytes, so
        // it is good until another row is loaded. The other aggregates are decoded from their
        // keys.
        value->setValueBuffer(const_cast<U8*>(rowSlot()), false);
        value->setValueLength(COUNT_SIZE);
        value->setFormat(INTERNAL_TYPE_U32);
        value->setBytesRemaining(0);
        return UTSUCCESS;
    }
    sortKeyGetData(rowSlot(), SqlType, Precision, Scale, Attributes, value,
                   GroupBy->getDataBuffer(), AggregateExpr.getGlobalInfo());
    return UTSUCCESS;
}

// --- Compiling -----------------------------------------------------------------------

FlatGroupBy::FlatGroupBy(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child)
    : FlatOneChildResultSet(globalInfo, FLAT_GROUPBY, child),
      RowHandleFile(globalInfo->getTempFile()) {
    // The lists own their columns, so a column that has been added needs no delete when a later
    // step fails.
    GBListColumns.setDeleteContentsOnDestruct(true);
    AggregateColumns.setDeleteContentsOnDestruct(true);
}

FlatGroupBy::~FlatGroupBy() {
    delete[] RowBuffer;
    delete[] RecordBuffer;
}

UtStatus FlatGroupBy::compile(FlatParseTable* parseTable, const U8* text) {
    FlatClauseList items(text);
    for (;;) {
        bool found = false;
        if (items.next(false, &found) != UTSUCCESS)
            return UTFAILURE;
        if (!found)
            return UTSUCCESS;
        // An item must be an expression: GROUP BY 1 is refused and not taken as a select-list
        // position.
        if (items.isEmpty() || items.isColumnNumber()) {
            addFlatSyntaxError(items.isEmpty() ? FLATMSG_EMPTY_GROUP_BY_ITEM
                                               : FLATMSG_GROUP_BY_NUMBER);
            return UTFAILURE;
        }
        FlatGBListColumn* column = new FlatGBListColumn(this);
        if (!column)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        // Until the list has accepted the column it belongs to this method, which must delete it;
        // after that the list frees it, even if compiling it fails below.
        if (GBListColumns.add(column) != UTSUCCESS) {
            delete column;
            return UTFAILURE;
        }
        if (column->compile(parseTable, Child, items.getText()) != UTSUCCESS)
            return UTFAILURE;
    }
}

// The text is compiled against this node first and then massaged, which needs the grouping columns
// complete because their expressions are searched for in the conditions.
UtStatus FlatGroupBy::compileHaving(FlatParseTable* parseTable, const U8* text) {
    if (HavingFilter.compileFilter(parseTable, this, text, 1) != UTSUCCESS)
        return UTFAILURE;
    if (HavingFilter.hasOuterJoinAggregate()) {
        addFlatSyntaxError(FLATMSG_OUTER_JOIN_AGGREGATE);
        return UTFAILURE;
    }
    return massageFilter(&HavingFilter);
}

// The conditions tested on the groups read the grouped values. Those of a
// top-level AND that read no aggregate are tested on the child's rows
// instead (pushDownFilterTraversal) and keep reading the child.
UtStatus FlatGroupBy::massageFilter(FlatFilter* filter) {
    // This must match the test in pushDownFilterTraversal: a condition skipped here has to be
    // pushed down there. In HAVING SUM(x) > 5 AND city = 'A' just the first part is massaged; a
    // lone condition or an OR is massaged whole.
    const bool pushable = filter == &HavingFilter && !filter->isSimpleFilter() &&
                          !filter->getOrFlag();
    if (filter->isSimpleFilter())
        return massageExpression(filter->getSimpleFilter());
    for (U32 i = 0; i < filter->getNumNestedFilters(); ++i) {
        FlatFilter* nested = filter->getNestedFilter(i);
        if ((!pushable || readsAggregate(nested)) && massageFilter(nested) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// Replaces each grouping expression found in the condition by this node's column of the same
// number. With GROUP BY a, b a condition on b then reads column 1. A condition that does not refer
// to this node afterwards is a syntax error.
UtStatus FlatGroupBy::massageExpression(FlatSelectExpr* expr) {
    for (U16 i = 0; i < getNumGroupByColumns(); ++i)
        if (expr->replaceResultSet(groupColumn(i)->getGBColumnExpr()->getCompiledExpr(), this, i) !=
            UTSUCCESS)
            return UTFAILURE;
    if (expr->refersResultSet(this))
        return UTSUCCESS;
    addFlatSyntaxError(FLATMSG_NOT_A_GROUP_EXPRESSION);
    return UTFAILURE;
}

// Adds an aggregate and reports it as a column of this node. The numbers follow the grouping
// columns: with two of those, the third aggregate is column 4. Adding a grouping column later
// would therefore make numbers already handed out wrong.
UtStatus FlatGroupBy::addAggregate(FlatParseTable* parseTable, FlatAggType aggType,
                                   unsigned int isDistinct, const U8* text, FlatResultSet** owner,
                                   U16* column) {
    FlatAggregateColumn* added = new FlatAggregateColumn(this, aggType, isDistinct != 0);
    if (!added)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    if (AggregateColumns.add(added) != UTSUCCESS) {
        delete added;
        return UTFAILURE;
    }
    const U16 index = U16(getNumAggs() - 1);
    if (added->compile(parseTable, Child, text) != UTSUCCESS) {
        // Taken out again, so that the list keeps no half-compiled aggregate.
        AggregateColumns.deleteAtIndex(index);
        return UTFAILURE;
    }
    *owner = this;
    *column = U16(getNumGroupByColumns() + index);
    // The same aggregate written twice is computed once: the new one goes and the caller gets the
    // number of the earlier one. The comparison needs the compiled expression, and since the new
    // one is last, removing it shifts no other number.
    for (U16 i = 0; i < index; ++i)
        if (*aggregate(i) == *added) {
            AggregateColumns.deleteAtIndex(index);
            *column = U16(getNumGroupByColumns() + i);
            break;
        }
    return UTSUCCESS;
}

UtStatus FlatGroupBy::findAllFields(const U8* tableName, FlatInfo** state, FlatResultSet** owner,
                                    U16* column) {
    // A grouped row stands for many child rows, so it cannot offer the child's fields; the other
    // types pass the request on.
    if (Type == GB_TRADITIONAL) {
        addFlatSyntaxError(FLATMSG_STATEMENT_NOT_SUPPORTED);
        return UTFAILURE;
    }
    return Child->findAllFields(tableName, state, owner, column);
}

UtStatus FlatGroupBy::countTableReferencedTraversal(FlatFilterInfo* info,
                                                    FlatResultSetGlobalInfo* query) {
    if (HavingFilter.countTablesRecurse(info, query) != UTSUCCESS)
        return UTFAILURE;
    return Child->countTableReferencedTraversal(info, query);
}

UtStatus FlatGroupBy::pushDownFilterTraversal() {
    const bool pushable = !HavingFilter.isSimpleFilter() && !HavingFilter.getOrFlag();
    // Runs from the last condition to the first, so that a removal leaves the indexes still to
    // come valid. A condition on the grouping values holds for a whole group or for none of it, so
    // testing it on single rows cannot change an aggregate of a group that stays.
    for (U32 i = pushable ? HavingFilter.getNumNestedFilters() : 0; i-- > 0;) {
        if (readsAggregate(HavingFilter.getNestedFilter(i)))
            continue;
        if (Child->pushDownFilter(HavingFilter.removeNestedFilter(i)) != UTSUCCESS)
            return UTFAILURE;
    }
    // Comes after the loop, so that the child can pass on the conditions it has just been given.
    return Child->pushDownFilterTraversal();
}

// --- ORDER BY folded in ----------------------------------------------------------------

U16 FlatGroupBy::groupColumnOfItem(FlatSelectExpr* item, FlatResultSet* projection) const {
    FlatResultSet* owner = nullptr;
    U16 column = FLAT_NO_FIELD;
    if (!item->getSimpleColumnInfo(&owner, &column))
        return FLAT_NO_FIELD;
    // A select-list position: what that column reads.
    if (owner == projection &&
        !projection->getColumn(column)->isSimpleColumn())
        return FLAT_NO_FIELD;
    // An item that names a select-list column is followed one step, to the column which that one
    // reads: for SELECT city ... ORDER BY 1 this arrives at the grouping column of city.
    if (owner == projection) {
        auto* selected = static_cast<FlatProjectionColumn*>(projection->getColumn(column));
        if (!selected->getCompiledExpr()->getSimpleColumnInfo(&owner, &column))
            return FLAT_NO_FIELD;
    }
    // Aggregates are numbered from getNumGroupByColumns() up, so an order on SUM(x) ends here
    // without a grouping column and is not taken over.
    return owner == this && column < getNumGroupByColumns() ? column : FLAT_NO_FIELD;
}

bool FlatGroupBy::takeOrder(FlatOrderBy* orderBy, FlatResultSet* projection) {
    if (Type != GB_TRADITIONAL)
        return false;
    CompareOrder.shrink(0);
    // Gives a column the next place in the comparison. A column named again keeps its first place
    // and direction and counts as done.
    auto give = [this](U16 column, bool descending) {
        if (CompareOrder.doesExist(column))
            return true;
        groupColumn(column)->setDescending(descending);
        if (CompareOrder.add(column) == UTSUCCESS)
            return true;
        // The failure is passed on as false and not as a status, so its error must not stay in the
        // list.
        UtErrorKeeper::clearLastError();
        return false;
    };
    bool taken = true;
    for (U16 i = 0; taken && i < orderBy->getNumParts(); ++i) {
        const U16 column = groupColumnOfItem(orderBy->getPart(i)->getOrderByExpr(), projection);
        taken = column != FLAT_NO_FIELD && give(column, orderBy->getPart(i)->isDescending());
    }
    // The remaining grouping columns follow, ascending. Were they left out, groups that agree in
    // the ordered columns would compare equal and be merged. For GROUP BY a, b, c ORDER BY b DESC
    // the order is 1, 0, 2.
    for (U16 column = 0; taken && column < getNumGroupByColumns(); ++column)
        taken = give(column, false);
    if (!taken) {
        CompareOrder.shrink(0);
        return false;
    }
    SortByValue = true;
    return true;
}

// Compares the group keys of two sort records column by column in CompareOrder. The context is the
// node itself, whose row buffer offsets initializeSort must have set before the sort runs.
short FlatGroupBy::groupByCompare(void* context, const void* a, const void* b) {
    const auto* node = static_cast<const FlatGroupBy*>(context);
    for (U32 i = 0; i < node->CompareOrder.getCount(); ++i) {
        const FlatGBListColumn* column = node->groupColumn(U16(node->CompareOrder[i]));
        const U32 offset = column->getRowBufferOffset();
        const int result = sortKeyCompare(static_cast<const U8*>(a) + offset,
                                          static_cast<const U8*>(b) + offset, column->getSqlType(),
                                          column->getPrecision(), column->getScale(),
                                          column->getAttributes(), node->GlobalInfo);
        // The first difference decides, with its sign turned round for a descending column: 3
        // against 8 gives -1, which becomes 1 and puts 8 first.
        if (result != 0)
            return short((column->isDescending() ? -result : result) < 0 ? -1 : 1);
    }
    return 0;
}

// --- Columns and rows ------------------------------------------------------------------

U16 FlatGroupBy::getNumColumns() const { return U16(getNumGroupByColumns() + getNumAggs()); }

// Numbers the grouping columns first and the aggregates after them; with two and one of these, 2
// is the aggregate and 3 gives a null pointer.
FlatResultSetColumn* FlatGroupBy::getColumn(U16 index) const {
    if (index < getNumGroupByColumns())
        return groupColumn(index);
    index = U16(index - getNumGroupByColumns());
    return index < getNumAggs() ? aggregate(index) : nullptr;
}

U16 FlatGroupBy::getNumDistinctAggs() const {
    U16 count = 0;
    for (U16 i = 0; i < getNumAggs(); ++i)
        count += aggregate(i)->isDistinct() ? 1 : 0;
    return count;
}

// Lays out the sort record and the result row. Both begin with the group keys and part at the
// aggregates. With keys of 10 and 4 bytes, a plain COUNT and then a SUM, the count lies at 14 in
// both, but the SUM at 15 in the record and at 18 in the row.
UtStatus FlatGroupBy::initializeSort(UtSort* sort, U16* numKeys, U32* keyLength) {
    U64 rowLength = 0;
    for (U16 i = 0; i < getNumGroupByColumns(); ++i) {
        groupColumn(i)->setRowBufferOffset(U32(rowLength));
        rowLength += groupColumn(i)->rowBufferSize();
    }
    *numKeys = 0;
    *keyLength = capped(rowLength);
    if (Type == GB_TRADITIONAL && rowLength > 0) {
        // Tested before the key is added, because addKey takes the length cut to 32 bits.
        if (rowLength > UT_SORT_MAX_RECORD_LENGTH) {
            addNativeResourceError(FLATMSG_SORT_RECORD_TOO_LONG);
            return UTFAILURE;
        }
        // The group keys together form one sort key, so numKeys is 1 with groups and 0 without.
        // executeSorted relies on this to see where a group ends.
        if (sort->addKey(SortByValue ? UTSORT_KEY_USER : UTSORT_KEY_BYTES, 0, U32(rowLength)) !=
                UTSUCCESS ||
            (SortByValue && sort->userCompareKey(groupByCompare, this) != UTSUCCESS))
            return UTFAILURE;
        *numKeys = 1;
    }
    U64 recordLength = rowLength;
    for (U16 i = 0; i < getNumAggs(); ++i) {
        FlatAggregateColumn* agg = aggregate(i);
        // The offsets are capped so that they fit 32 bits; when a cap takes effect the check after
        // the loop fails, and the offset is not used.
        agg->setSortBufferOffset(U32(std::min<U64>(recordLength, UT_SORT_MAX_RECORD_LENGTH)));
        agg->setRowBufferOffset(U32(std::min<U64>(rowLength, UT_SORT_MAX_RECORD_LENGTH)));
        recordLength += agg->sortBufferSize();
        rowLength += agg->rowBufferSize();
    }
    // Both lengths are tested, since either can be the longer: a COUNT takes more room in the row,
    // a MIN over no groups equal room, and a SUM has the argument's key in one and the result's in
    // the other.
    if (recordLength > UT_SORT_MAX_RECORD_LENGTH || rowLength > UT_SORT_MAX_RECORD_LENGTH) {
        addNativeResourceError(FLATMSG_SORT_RECORD_TOO_LONG);
        return UTFAILURE;
    }
    RowLen = U32(rowLength);
    // A record of nothing (COUNT(*) alone) still takes one byte.
    return sort->setRecordLength(std::max<U32>(U32(recordLength), 1));
}

// Packs the child's current row into record, so it has to run before the child moves on. Each
// column writes at its own offset from initializeSort.
UtStatus FlatGroupBy::evaluate(U8* record) {
    for (U16 i = 0; i < getNumGroupByColumns(); ++i)
        if (groupColumn(i)->evaluate(record) != UTSUCCESS)
            return UTFAILURE;
    for (U16 i = 0; i < getNumAggs(); ++i)
        if (aggregate(i)->evaluate(record) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

// Clears the aggregate slots and leaves the group keys in front of them as they are.
void FlatGroupBy::resetAggregates() {
    for (U16 i = 0; i < getNumAggs(); ++i)
        aggregate(i)->resetAggregate(RowBuffer);
}

void FlatGroupBy::finishAggregateComputations() {
    for (U16 i = 0; i < getNumAggs(); ++i)
        aggregate(i)->finishAggregateComputation(RowBuffer);
}

// Looks from start on for a DISTINCT aggregate and makes its argument the last sort key, which
// brings repeated values together. If there is none, *aggIndex is FLAT_NO_AGGREGATE, no key is
// added and the call still succeeds.
UtStatus FlatGroupBy::addNextAgg(UtSort* sort, U16 start, U16* aggIndex) {
    *aggIndex = FLAT_NO_AGGREGATE;
    for (U16 i = start; i < getNumAggs(); ++i) {
        FlatAggregateColumn* agg = aggregate(i);
        if (!agg->isDistinct())
            continue;
        *aggIndex = i;
        // An argument without a key layout makes all its values one.
        if (agg->sortBufferSize() == 0)
            return sort->addKey(UTSORT_KEY_BYTES, agg->getSortBufferOffset(), 1);
        return sort->addKey(UTSORT_KEY_BYTES, agg->getSortBufferOffset(), agg->sortBufferSize());
    }
    return UTSUCCESS;
}

UtStatus FlatGroupBy::executeWithoutSorting(U32 recordLength) {
    if (recordLength > RecordBufferLen) {
        delete[] RecordBuffer;
        RecordBuffer = new (std::nothrow) U8[recordLength];
        // The length goes to 0 with a failed allocation, so that a later call does not take the
        // null pointer for a buffer that is large enough.
        RecordBufferLen = RecordBuffer ? recordLength : 0;
        if (!RecordBuffer)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    U32 childRows = 0;
    unsigned int end = 0;
    if (Child->getNewFirstRow(&end) != UTSUCCESS)
        return UTFAILURE;
    // The record is scratch space for one row: filled, added to the aggregates and overwritten by
    // the next. Without groups and DISTINCT the order of the rows does not matter.
    while (!end) {
        if (evaluate(RecordBuffer) != UTSUCCESS)
            return UTFAILURE;
        for (U16 i = 0; i < getNumAggs(); ++i)
            if (aggregate(i)->addValueToAggregate(RecordBuffer, RowBuffer) != UTSUCCESS)
                return UTFAILURE;
        ++childRows;
        if (Child->getNextRow(&end) != UTSUCCESS)
            return UTFAILURE;
    }
    // Also reached when the child has no rows, so a one-row result then still has its COUNT of 0.
    finishAggregateComputations();
    NumRows = Type == GB_MANY_ROWS ? childRows : 1;
    return UTSUCCESS;
}

// Closes the group in RowBuffer. The aggregates are finished first, because HAVING reads them
// through getData.
UtStatus FlatGroupBy::finishGroup(U32* rowsKept) {
    finishAggregateComputations();
    if (Type == GB_TRADITIONAL) {
        U16 passes = 1;
        if (!HavingFilter.isFilterEmpty() && HavingFilter.evaluate(&passes) != UTSUCCESS)
            return UTFAILURE;
        if (passes) {
            // Kept groups are stored without gaps, the first at 0 and the third at twice RowLen,
            // which is where getRandomRow looks for them. The product is formed in 64 bits, as it
            // can exceed 32.
            if (RowHandleFile.write(U64(*rowsKept) * RowLen, RowBuffer, RowLen) != UTSUCCESS)
                return UTFAILURE;
            ++*rowsKept;
        }
    }
    return UTSUCCESS;
}

// The records come grouped; each group is read once for the grouping and
// its plain aggregates and for its first DISTINCT aggregate (whose
// argument is the last key, so that repeats follow each other), and again
// for each further DISTINCT aggregate after its range was re-sorted on
// that one's argument.
UtStatus FlatGroupBy::executeSorted(UtSort* sort, U16 numKeys, U32 keyLength) {
    const U16 distinctAggs = getNumDistinctAggs();
    U16 aggIndex = FLAT_NO_AGGREGATE;
    // The key must exist before the records are sorted, so that each group's first pass already
    // meets the values of this aggregate in order.
    if (distinctAggs > 0 && addNextAgg(sort, 0, &aggIndex) != UTSUCCESS)
        return UTFAILURE;
    const U16 firstDistinct = aggIndex;
    U32 childRows = 0;
    unsigned int end = 0;
    if (Child->getNewFirstRow(&end) != UTSUCCESS)
        return UTFAILURE;
    while (!end) {
        U8* record = nullptr;
        // The order of these three calls matters: the slot must exist before evaluate fills it,
        // and the child may move on just after its row has been packed.
        if (sort->nextSlot(&record) != UTSUCCESS || evaluate(record) != UTSUCCESS ||
            Child->getNextRow(&end) != UTSUCCESS)
            return UTFAILURE;
        ++childRows;
    }
    const U8* record = nullptr;
    U16 diff = 0;
    if (sort->getSortedWithCompare(&record, &diff) != UTSUCCESS)
        return UTFAILURE;
    U32 rowsKept = 0;
    bool anyGroup = false;
    while (record) {
        anyGroup = true;
        resetAggregates();
        U64 groupSize = 0;
        // One turn for each pass over the group. With COUNT(DISTINCT a) and SUM(DISTINCT b) the
        // first pass handles a, and the second reads the group again ordered by b.
        for (bool firstPass = true;; firstPass = false) {
            if (firstPass && distinctAggs > 0 && sort->startResortRange() != UTSUCCESS)
                return UTFAILURE;
            for (U64 n = 0;; ++n) {
                if (GlobalInfo->checkEscape() != UTSUCCESS)
                    return UTFAILURE;
                if (firstPass) {
                    // The first record supplies the group keys for the result row. Later ones
                    // compare equal in them, so nothing more has to be copied.
                    if (n == 0)
                        std::memcpy(RowBuffer, record, keyLength);
                    for (U16 i = 0; i < getNumAggs(); ++i)
                        if (!aggregate(i)->isDistinct() &&
                            aggregate(i)->addValueToAggregate(record, RowBuffer) != UTSUCCESS)
                            return UTFAILURE;
                }
                // A value is added when it differs from the one before, which shows as fewer equal
                // keys than there are. The first record is added regardless, since its diff refers
                // to a record outside this pass: 3, 3, 5 adds 3 and 5.
                if (aggIndex != FLAT_NO_AGGREGATE && (n == 0 || diff != sort->getNumKeys()) &&
                    aggregate(aggIndex)->addValueToAggregate(record, RowBuffer) != UTSUCCESS)
                    return UTFAILURE;
                // Reads one record beyond the group, so that after the last pass record is the
                // first of the next group, or null at the end.
                if (sort->getSortedWithCompare(&record, &diff) != UTSUCCESS)
                    return UTFAILURE;
                // Just the first pass can find the end from the keys, and it counts the records;
                // later passes stop at that count. Without groups numKeys is 0, diff is never
                // below it, and all the rows form one group.
                const bool groupEnds = firstPass ? !record || diff < numKeys : n + 1 == groupSize;
                if (groupEnds) {
                    if (firstPass)
                        groupSize = n + 1;
                    break;
                }
            }
            if (firstPass && distinctAggs > 0 && sort->endResortRange() != UTSUCCESS)
                return UTFAILURE;
            if (aggIndex == FLAT_NO_AGGREGATE)
                break;
            // The finished aggregate's key makes way for the next one's, so there is at most one
            // DISTINCT key behind the group key.
            if (sort->deleteKey() != UTSUCCESS || addNextAgg(sort, U16(aggIndex + 1), &aggIndex) != UTSUCCESS)
                return UTFAILURE;
            if (aggIndex == FLAT_NO_AGGREGATE)
                break;
            // The records of the range share their group key, so sorting on the one key after it
            // is enough.
            if (sort->resortRange(numKeys, 1) != UTSUCCESS ||
                sort->getFirstRecordInRange(&record) != UTSUCCESS)
                return UTFAILURE;
        }
        if (finishGroup(&rowsKept) != UTSUCCESS)
            return UTFAILURE;
        // The next group starts again with the first DISTINCT aggregate.
        if (distinctAggs > 0 && aggIndex != firstDistinct) {
            if (aggIndex != FLAT_NO_AGGREGATE && sort->deleteKey() != UTSUCCESS)
                return UTFAILURE;
            // The passes end with the DISTINCT key removed. It is put back because the test for
            // repeated values counts on it being among the sort's keys.
            if (addNextAgg(sort, 0, &aggIndex) != UTSUCCESS)
                return UTFAILURE;
        }
    }
    // Aggregates over no rows at all still give their one row.
    if (!anyGroup && Type != GB_TRADITIONAL)
        finishAggregateComputations();
    // Kept groups for a grouping, one row for plain aggregates, and for GB_MANY_ROWS as many rows
    // as the child gave.
    NumRows = Type == GB_TRADITIONAL ? rowsKept : Type == GB_MANY_ROWS ? childRows : 1;
    return UTSUCCESS;
}

UtStatus FlatGroupBy::execute() {
    LastRowReturned = 0;
    NumRows = 0;
    // GB_MANY_ROWS fetches the child's rows a second time by number, so a child whose handles are
    // not numbers is wrapped in a node that numbers them. The wrapper takes its place as Child
    // before anything is executed.
    if (Type == GB_MANY_ROWS && !Child->isRowHandleOrdinal()) {
        FlatRandomFetch* numbered = new FlatRandomFetch(GlobalInfo, Child);
        if (!numbered)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        Child = numbered;
    }
    return Child->execute();
}

// Does the whole computation before it returns the first row. The sort object is created even when
// nothing is sorted, because initializeSort works out the record length with it.
UtStatus FlatGroupBy::getNewFirstRow(unsigned int* endOfData) {
    UtSort* sort = GlobalInfo->newSort();
    if (!sort)
        return UTFAILURE;
    U16 numKeys = 0;
    U32 keyLength = 0;
    UtStatus status = initializeSort(sort, &numKeys, &keyLength);
    if (status == UTSUCCESS && !RowBuffer) {
        // Laid out once: the columns of a statement do not change.
        RowBuffer = new (std::nothrow) U8[std::max<U32>(RowLen, 1)]();
        if (!RowBuffer)
            status = baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    if (status == UTSUCCESS) {
        // Needed here for the path without sorting, and for an empty child, where executeSorted
        // meets no group that would reset the aggregates.
        resetAggregates();
        if (Type != GB_TRADITIONAL && getNumDistinctAggs() == 0)
            status = executeWithoutSorting(sort->getRecordLength());
        else
            status = executeSorted(sort, numKeys, keyLength);
    }
    // The sort can go before any row is fetched, since the results are in RowBuffer or
    // RowHandleFile by now.
    delete sort;
    if (status != UTSUCCESS)
        return UTFAILURE;
    LastRowReturned = 0;
    return getNextRow(endOfData);
}

UtStatus FlatGroupBy::getNextRow(unsigned int* endOfData) {
    // LastRowReturned does not move at the end, so further calls report the end again.
    if (LastRowReturned >= NumRows) {
        *endOfData = 1;
        return UTSUCCESS;
    }
    *endOfData = 0;
    ++LastRowReturned;
    // The one row has been in RowBuffer since it was computed.
    if (Type == GB_ONE_ROW)
        return UTSUCCESS;
    U16 rowStatus = 0;
    const U32 ordinal = LastRowReturned;
    return getRandomRow(&ordinal, &rowStatus);
}

// Stands on a row by its number, counted from 1. A number of 0 or above NumRows is no error: it
// gives the status for a missing row and leaves the current row as it is.
UtStatus FlatGroupBy::getRandomRow(const void* rowHandle, U16* rowStatus) {
    U32 ordinal = 0;
    std::memcpy(&ordinal, rowHandle, sizeof ordinal);
    if (ordinal == 0 || ordinal > NumRows) {
        *rowStatus = FLAT_NO_SUCH_ROW;
        return UTSUCCESS;
    }
    *rowStatus = 0;
    LastRowReturned = ordinal;
    // Row 3 of rows of 40 bytes is read from position 80. It replaces the contents of RowBuffer,
    // and with them what the columns return.
    if (Type == GB_TRADITIONAL)
        return RowHandleFile.read(U64(ordinal - 1) * RowLen, RowBuffer, RowLen);
    // Just the child has to move: the aggregates in RowBuffer are the same for each of its rows.
    if (Type == GB_MANY_ROWS)
        return Child->getRandomRow(&ordinal, rowStatus);
    return UTSUCCESS;
}

UtStatus FlatGroupBy::getRowHandle(void* buffer) {
    // The handle is the row number itself, which getRandomRow takes back.
    std::memcpy(buffer, &LastRowReturned, sizeof LastRowReturned);
    return UTSUCCESS;
}

bool FlatGroupBy::isRowHandlePatchingNeeded() const {
    return isRowOperationPassedOn() && Child->isRowHandlePatchingNeeded();
}
bool FlatGroupBy::isIntermixedFetchingSafe() const {
    return !isRowOperationPassedOn() || Child->isIntermixedFetchingSafe();
}
bool FlatGroupBy::isReadOnly() const { return !isRowOperationPassedOn() || Child->isReadOnly(); }

// --- Row operations ------------------------------------------------------------------------

UtStatus FlatGroupBy::refuseRowChange() const {
    addOdbcError(BASE_STATE_CURSOR_STATE, FLATMSG_GROUPED_ROWS_READ_ONLY);
    return UTFAILURE;
}

UtStatus FlatGroupBy::currentOfCursor(FlatCurrentOfCursor* cursor) {
    if (isRowOperationPassedOn())
        return Child->currentOfCursor(cursor);
    addOdbcError(BASE_STATE_CURSOR_STATE, FLATMSG_CURRENT_OF_NOT_POSSIBLE);
    return UTFAILURE;
}

UtStatus FlatGroupBy::deleteRow() { return isRowOperationPassedOn() ? Child->deleteRow() : refuseRowChange(); }
UtStatus FlatGroupBy::insertRow() { return isRowOperationPassedOn() ? Child->insertRow() : refuseRowChange(); }
UtStatus FlatGroupBy::updateRow() { return isRowOperationPassedOn() ? Child->updateRow() : refuseRowChange(); }
UtStatus FlatGroupBy::prepareForInsert() {
    return isRowOperationPassedOn() ? Child->prepareForInsert() : refuseRowChange();
}
UtStatus FlatGroupBy::prepareForUpdate() {
    return isRowOperationPassedOn() ? Child->prepareForUpdate() : refuseRowChange();
}
// Where row operations are not passed on, locking succeeds without doing anything, unlike the
// changes above, which are refused.
UtStatus FlatGroupBy::lockRow() { return isRowOperationPassedOn() ? Child->lockRow() : UTSUCCESS; }
UtStatus FlatGroupBy::unlockRow(const void* rowHandle) {
    return isRowOperationPassedOn() ? Child->unlockRow(rowHandle) : UTSUCCESS;
}
UtStatus FlatGroupBy::patchRowHandles() {
    return isRowOperationPassedOn() ? Child->patchRowHandles() : UTSUCCESS;
}

// --- Costs -----------------------------------------------------------------------------------

FlatCost FlatGroupBy::getExecutionCost() {
    // Reading the whole child counts as execution and not as fetching, because getNewFirstRow goes
    // through all of it before it returns a row.
    return FlatQueryCost::cached(&QueryCost.ExecutionCost, [&] {
        return Child->getFetchAllCost() + Child->getExecutionCost();
    });
}

FlatCost FlatGroupBy::getFetchAllCost() {
    if (Type == GB_ONE_ROW)
        return 0;
    return FlatQueryCost::cached(&QueryCost.FetchAllCost, [&] {
        const FlatCost rows = FlatCost(getNumRows());
        // With GB_MANY_ROWS each row fetched moves the child once; a stored group counts as 1.
        return Type == GB_MANY_ROWS ? rows * Child->getRepositionCost() : rows;
    });
}

FlatCost FlatGroupBy::getRepositionCost() {
    return Type == GB_MANY_ROWS ? Child->getRepositionCost() : 0;
}

U32 FlatGroupBy::getNumRows() {
    // After a run with rows the true number is known. A NumRows of 0 also means not yet executed,
    // so then the estimate is used.
    if (NumRows)
        return NumRows;
    return FlatQueryCost::cached(&QueryCost.NumRows, [&]() -> U32 {
        if (Type == GB_ONE_ROW)
            return 1;
        const U32 rows = Child->getNumRows();
        if (Type == GB_MANY_ROWS || rows <= 5)
            return rows;
        // More grouping columns mean more groups: 1000 rows give 50 with one column and 166 with
        // fifteen. From 17 columns on the divisor stays at 4, and the result does not go below 5.
        return std::max<U32>(rows / (21 - std::min<U16>(getNumGroupByColumns(), 17)), 5);
    });
}

void FlatGroupBy::setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls,
                                         U32 numRepositions) {
    ExeProfile.NumExecutions = numExecutions;
    ExeProfile.NumFetchAlls = numFetchAlls;
    ExeProfile.NumRepositions = numRepositions;
    QueryCost.resetQueryCost();
    // GB_MANY_ROWS reads the child once per execution for the aggregates and once more each time
    // its rows are fetched: 2 executions and 3 fetches make 5. The other types read it once per
    // execution and do not go back to it.
    if (Type == GB_MANY_ROWS)
        Child->setExeProfileTraversal(numExecutions, numExecutions + numFetchAlls, numRepositions);
    else
        Child->setExeProfileTraversal(numExecutions, numExecutions, 0);
}

// --- Plan dump ----------------------------------------------------------------------

void FlatGBListColumn::dump(FlatOptPlan* plan, U16 indent) const {
    dumpOrderedExpression(plan, &GBColumnExpr, isDescending(), indent);
}

void FlatAggregateColumn::dump(FlatOptPlan* plan, U16 indent) const {
    // Indexed by AggType, so the names must stay in the order of the FlatAggType values.
    static const char* const names[] = {"COUNT ", "SUM ", "AVG ", "MIN ", "MAX "};
    writeIndent(plan, indent);
    writeString(plan, names[AggType]);
    // COUNT(*) has no compiled expression, so the line is ended here instead.
    if (AggregateExpr.getCompiledExpr())
        dumpExpression(plan, &AggregateExpr, 0);
    else
        writeEndLine(plan);
}

void FlatGroupBy::dump(FlatOptPlan* plan, U16 indent) const {
    writeIndent(plan, indent);
    writeString(plan, "Group By:  ");
    writeString(plan, Type == GB_TRADITIONAL ? "Traditional"
                      : Type == GB_ONE_ROW   ? "Simple Aggregate"
                                             : "2-Pass Aggregate");
    writeEndLine(plan);
    writeLine(plan, indent, "GBList:");
    for (U16 i = 0; i < getNumGroupByColumns(); ++i)
        groupColumn(i)->dump(plan, U16(indent + 3));
    writeLine(plan, indent, "HavingFilter:");
    HavingFilter.dump(plan, indent);
    writeLine(plan, indent, "Aggregate:");
    for (U16 i = 0; i < getNumAggs(); ++i)
        aggregate(i)->dump(plan, U16(indent + 3));
    dumpColumns(plan, indent);
    dumpChild(plan, indent);
}

// --- ORDER BY push-down -------------------------------------------------------------

// The groups of a grouping come in key order and every row of a grouping
// of many rows is read twice, so only a one-row result lets the ORDER BY go.
UtStatus FlatGroupBy::swapWithOrderBy(FlatResultSet** slot) {
    // The other types report success with *slot unchanged, so their ORDER BY stays in place.
    return Type == GB_ONE_ROW ? flatDropOrderBy(slot) : UTSUCCESS;
}
