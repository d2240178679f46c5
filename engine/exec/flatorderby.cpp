/*
 * Turns ORDER BY text into a list of sort items and sorts the child's rows by them. Compiling
 * splits the text into items and binds each to the child, as an expression or as an output column.
 * At every first fetch the items are given their places in the sort record, and a new sort is set
 * up and handed to sortChild. writeSortKeys fills a record at those places and orderByCompare
 * reads two records back from them, so the offsets must be assigned before either runs.
 */
#include "flatorderby.h"

#include "basediag.h"
#include "flatclauselist.h"
#include "flaterror.h"
#include "flatoptplan.h"
#include "flatptab.h"
#include "flatsel.h"
#include "flatsortkey.h"
#include "utsort.h"
#include "utstr.h"

#include <new>

// --- One item ----------------------------------------------------------------------

UtStatus FlatOrderByPart::compile(FlatParseTable* parseTable, FlatResultSet* child,
                                  const U8* text) {
    if (OrderByExpr.compile(parseTable, child, text, 0) != UTSUCCESS)
        return UTFAILURE;
    // A lone NULL sorts as a VARCHAR; a lone parameter marker cannot be sorted on.
    return OrderByExpr.coerceDataType(FLAT_TYPE_ANY);
}

UtStatus FlatOrderByPart::compile(FlatResultSet* child, U16 column) {
    NumberReference = true;
    return OrderByExpr.compile(child, column);
}

// Uses the same type, precision and scale as evaluate and compare, so the room reserved, the bytes
// written and the bytes compared agree.
U32 FlatOrderByPart::getKeySize() const {
    return sortKeySize(OrderByExpr.getSqlType(), OrderByExpr.getPrecision(),
                       OrderByExpr.getScale(), OrderByExpr.getGlobalInfo());
}

UtStatus FlatOrderByPart::evaluate(U8* record) {
    return sortKeyFormatValue([this](FlatDataValue* value) { return OrderByExpr.evaluate(value); },
                              &Value, OrderByExpr.getSqlType(), OrderByExpr.getPrecision(),
                              OrderByExpr.getScale(), OrderByExpr.getAttributes(),
                              record + SortBufferOffset, OrderByExpr.getGlobalInfo());
}

int FlatOrderByPart::compare(const U8* a, const U8* b) const {
    const int c = sortKeyCompare(a + SortBufferOffset, b + SortBufferOffset,
                                 OrderByExpr.getSqlType(), OrderByExpr.getPrecision(),
                                 OrderByExpr.getScale(), OrderByExpr.getAttributes(),
                                 OrderByExpr.getGlobalInfo());
    return Descending ? -c : c;
}

// --- The node ------------------------------------------------------------------------

FlatOrderBy::FlatOrderBy(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child)
    : FlatSortedResultSet(globalInfo, FLAT_ORDERBY, child) {
    OrderByParts.setDeleteContentsOnDestruct(true);
}

// The clause list is both the iterator and the current item, so addPart must finish with one item
// before next moves on.
UtStatus FlatOrderBy::compile(FlatParseTable* parseTable, const U8* text) {
    FlatClauseList items(text);
    for (;;) {
        bool found = false;
        if (items.next(true, &found) != UTSUCCESS)
            return UTFAILURE;
        if (!found)
            return UTSUCCESS;
        if (addPart(parseTable, items) != UTSUCCESS)
            return UTFAILURE;
    }
}

UtStatus FlatOrderBy::addPart(FlatParseTable* parseTable, const FlatClauseList& item) {
    if (item.isEmpty()) {
        addFlatSyntaxError(FLATMSG_EMPTY_ORDER_BY_ITEM);
        return UTFAILURE;
    }
    FlatOrderByPart* part = new FlatOrderByPart();
    if (!part)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    // Once added, the part belongs to OrderByParts, which deletes its contents on destruction.
    // Only a failed add leaves it to be deleted here; a compile error further down must not delete
    // it.
    if (OrderByParts.add(part) != UTSUCCESS) {
        delete part;
        return UTFAILURE;
    }
    part->setDescending(item.isDescending());
    if (!item.isColumnNumber())
        return part->compile(parseTable, Child, item.getText());
    U32 number = 0;
    if (convert(item.getText(), &number) != UTSUCCESS)
        return UTFAILURE;
    // Positions count from 1: with three columns, 0 and 4 are refused and 3 becomes column 2.
    if (number == 0 || number > Child->getNumColumns()) {
        addFlatSyntaxError(FLATMSG_ORDER_BY_NUMBER, strChars(item.getText()));
        return UTFAILURE;
    }
    return part->compile(Child, U16(number - 1));
}

// The first item that differs decides. Its result is reduced to -1 or 1 because narrowing a large
// int to short could change its sign or make it 0.
short FlatOrderBy::orderByCompare(void* context, const void* a, const void* b) {
    const auto* node = static_cast<const FlatOrderBy*>(context);
    for (U16 i = 0; i < node->getNumParts(); ++i) {
        const int c = node->getPart(i)->compare(static_cast<const U8*>(a), static_cast<const U8*>(b));
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

UtStatus FlatOrderBy::writeSortKeys(U8* record) {
    for (U16 i = 0; i < getNumParts(); ++i)
        if (getPart(i)->evaluate(record) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus FlatOrderBy::getNewFirstRow(unsigned int* endOfData) {
    U32 keyLength = 0;
    for (U16 i = 0; i < getNumParts(); ++i) {
        getPart(i)->setSortBufferOffset(keyLength);
        // Key sizes of 4, 10 and 8 give offsets 0, 4 and 14 and a length of 22. The sum is taken
        // in 64 bits so it cannot wrap, and a total over the limit stays at limit plus one however
        // many items follow.
        const U64 end = U64(keyLength) + getPart(i)->getKeySize();
        keyLength = end > UT_SORT_MAX_RECORD_LENGTH ? UT_SORT_MAX_RECORD_LENGTH + 1 : U32(end);
    }
    UtSort* sort = GlobalInfo->newSort();
    if (!sort)
        return UTFAILURE;
    UtStatus status = setRecordLength(sort, keyLength);
    // A key covering every item; the items compare through orderByCompare.
    if (status == UTSUCCESS && keyLength > 0)
        status = sort->addKey(UTSORT_KEY_USER, 0, keyLength);
    if (status == UTSUCCESS)
        status = sort->userCompareKey(orderByCompare, this);
    // Each step runs only if the earlier ones succeeded, so success and failure both reach the
    // delete below.
    if (status == UTSUCCESS)
        status = sortChild(sort, false, endOfData);
    delete sort;
    return status;
}

// Names the child as owner and leaves the column number untouched.
bool FlatOrderBy::getSimpleColumnInfo(FlatResultSet** owner, U16*) {
    *owner = Child;
    return true;
}

// --- Plan dump ----------------------------------------------------------------------

void FlatOrderBy::dump(FlatOptPlan* plan, U16 indent) const {
    writeLine(plan, indent, "Order By:");
    for (U16 n = 0; n < getNumParts(); ++n)
        dumpOrderedExpression(plan, getPart(n)->getOrderByExpr(), getPart(n)->isDescending(),
                              indent);
    dumpColumns(plan, indent);
    dumpChild(plan, indent);
}
