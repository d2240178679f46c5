/*
 * Evaluates the items of a select list over the row its child stands on, and takes part in
 * simplifying the tree around it. A column wraps one compiled expression and copies its type into
 * the base class fields, so a change to the expression must be followed by cacheTypeInfo. While
 * the tree is optimized, the node tells whether it merely repeats its child, and it can let an
 * ORDER BY above it move below. For that move, sort parts are first rewritten to read the columns
 * underneath, and the two nodes then change places if no reference to this one is left.
 */
#include "flatprojection.h"

#include "basediag.h"
#include "flatcost.h"
#include "flatoptplan.h"

#include <cstring>
#include <new>

// --- Columns ---------------------------------------------------------------------

UtStatus FlatProjectionColumn::compile(FlatParseTable* parseTable, FlatResultSet* source,
                                       const U8* text, U16 length) {
    // The item is a slice of a longer text, so it is copied and given its own terminating zero.
    // The sum length + 1 is formed as an int and does not wrap at 65535.
    U8* item = new (std::nothrow) U8[length + 1];
    if (!item)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    std::memcpy(item, text, length);
    item[length] = 0;
    // No termination flag: an item ends at its end (the select list was
    // cut at its commas), and AND inside it belongs to the expression.
    const UtStatus status = CompExpr.compile(parseTable, source, item, 0);
    // Freed before the status is looked at, so both outcomes release it.
    delete[] item;
    if (status != UTSUCCESS)
        return UTFAILURE;
    cacheTypeInfo();
    return UTSUCCESS;
}

UtStatus FlatProjectionColumn::compile(FlatResultSet* source, U16 column) {
    if (CompExpr.compile(source, column) != UTSUCCESS)
        return UTFAILURE;
    cacheTypeInfo();
    return UTSUCCESS;
}

UtStatus FlatProjectionColumn::coerceDataType(S16 sqlType) {
    if (CompExpr.coerceDataType(sqlType) != UTSUCCESS)
        return UTFAILURE;
    // Coercion can change what the expression yields, and the copied type would otherwise still
    // describe the old one.
    cacheTypeInfo();
    return UTSUCCESS;
}

void FlatProjectionColumn::cacheTypeInfo() {
    SqlType = CompExpr.getSqlType();
    Precision = CompExpr.getPrecision();
    Scale = CompExpr.getScale();
    Attributes = CompExpr.getAttributes();
}

const U8* FlatProjectionColumn::getColumnName() const { return CompExpr.getColumnName(); }
const U8* FlatProjectionColumn::getColumnTableName() const { return CompExpr.getColumnTableName(); }
const U8* FlatProjectionColumn::getColumnOwner() const { return CompExpr.getColumnOwner(); }
const U8* FlatProjectionColumn::getColumnQualifier() const { return CompExpr.getColumnQualifier(); }
S16 FlatProjectionColumn::getUpdatable() const { return CompExpr.getUpdatable(); }
S16 FlatProjectionColumn::getNullable() const { return CompExpr.getNullable(); }
U32 FlatProjectionColumn::getSelectivity() const { return CompExpr.getSelectivity(); }
const BaseTypeInfo* FlatProjectionColumn::getTypeInfoRow() const { return CompExpr.getTypeInfoRow(); }
UtStatus FlatProjectionColumn::getData(FlatDataValue* value) { return CompExpr.evaluate(value); }
bool FlatProjectionColumn::isSimpleColumn() const { return CompExpr.isSimpleColumn(); }
UtStatus FlatProjectionColumn::update(FlatDataValue* value) { return CompExpr.update(value); }
bool FlatProjectionColumn::useTwoPassUpdate() const { return CompExpr.useTwoPassUpdate(); }

// --- The node ----------------------------------------------------------------------

FlatProjection::FlatProjection(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child)
    : FlatOneChildResultSet(globalInfo, FLAT_PROJECTION, child) {}

// The cast holds as long as the columns added to this node are FlatProjectionColumn objects;
// adding another kind would break its callers.
FlatProjectionColumn* FlatProjection::projectionColumn(U16 index) const {
    return static_cast<FlatProjectionColumn*>(FlatResultSet::getColumn(index));
}

bool FlatProjection::hasNonAggColumn() const {
    const U16 count = getNumColumns();
    for (U16 i = 0; i < count; ++i)
        if (projectionColumn(i)->getCompiledExpr()->refersSimpleColumn())
            return true;
    return false;
}

FlatResultSetColumn* FlatProjection::getColumn(U16 index) const {
    return FlatResultSet::getColumn(index);
}

U16 FlatProjection::getNumColumns() const { return FlatResultSet::getNumColumns(); }

// Removable when it passes the child's columns through unchanged: as many,
// in the child's order, none renamed or computed, and each the child's own
// (a subquery's item may name a column of the outer query's tables).
bool FlatProjection::canEliminateProjection() {
    // Asked for what it does on the way (a node may remove a projection
    // beneath itself); its answer concerns the child alone.
    Child->canEliminateProjection();
    const U16 count = getNumColumns();
    if (count != Child->getNumColumns())
        return false;
    for (U16 i = 0; i < count; ++i) {
        FlatProjectionColumn* column = projectionColumn(i);
        // An alias alone keeps the projection, since the child would give the column under its own
        // name.
        if (column->getAlias() || !column->isSimpleColumn())
            return false;
        FlatResultSet* owner = nullptr;
        U16 read = 0;
        // Position counts as well as ownership: over a child with columns a, b, the list b, a
        // yields read 1 at i 0, so the projection stays.
        if (!column->getCompiledExpr()->getSimpleColumnInfo(&owner, &read) || owner != Child ||
            read != i)
            return false;
    }
    return true;
}

// column works both ways: it comes in as an index into this node's columns and goes out as the
// index within the node that owns the plain column. An index out of range is refused before it is
// used.
bool FlatProjection::getSimpleColumnInfo(FlatResultSet** owner, U16* column) {
    if (*column >= getNumColumns())
        return false;
    return projectionColumn(*column)->getCompiledExpr()->getSimpleColumnInfo(owner, column);
}

// --- Plan dump ----------------------------------------------------------------------

void FlatProjectionColumn::dump(FlatOptPlan* plan, U16 indent) const {
    if (isSimpleColumn())
        FlatResultSetColumn::dump(plan, indent);
    else
        dumpExpression(plan, &CompExpr, indent);
}

void FlatProjection::dump(FlatOptPlan* plan, U16 indent) const { dumpPlain(plan, indent, "Projection"); }

// --- ORDER BY push-down -------------------------------------------------------------

UtStatus FlatProjection::readThroughColumns(FlatOrderBy* orderBy) {
    for (U16 n = 0; n < orderBy->getNumParts(); ++n) {
        FlatSelectExpr* expr = orderBy->getPart(n)->getOrderByExpr();
        FlatResultSet* owner = nullptr;
        U16 column = 0;
        // Parts that are expressions, or that already read some other node, are left as they are.
        if (!expr->getSimpleColumnInfo(&owner, &column) || owner != this)
            continue;
        // An expression column would have to be typed anew below; a plain
        // column keeps its type.
        const FlatSelectExpr* source = projectionColumn(column)->getCompiledExpr();
        const U8* stream = source->getCompiledExpr();
        // A part skipped here still refers to this node, which makes swapWithOrderBy leave the
        // order above.
        if (!stream || expGetOperator(stream) != FlatOp::GET_FIELD)
            continue;
        // The part takes over the column's own field reference. If column 0 is the plain column a
        // and column 1 is b + 1, a part naming column 0 now reads a from below, while one naming
        // column 1 is not rewritten.
        if (expr->compile(stream, expGetFullLength(stream)) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus FlatProjection::swapWithOrderBy(FlatResultSet** slot) {
    auto* orderBy = static_cast<FlatOrderBy*>(*slot);
    if (readThroughColumns(orderBy) != UTSUCCESS)
        return UTFAILURE;
    // Success with the slot unchanged means no swap. Parts rewritten above stay rewritten, which
    // still works because the columns they read lie below both nodes.
    if (flatOrderByRefersTo(orderBy, this))
        return UTSUCCESS;
    // Copied by value while the order node still holds the top place; the copy is handed on with
    // this node when it takes over the slot.
    const FlatQueryExeProfile profile = *orderBy->getExeProfile();
    // The order node must take the child before Child is overwritten, or the subtree would be
    // lost. The chain order, projection, child becomes projection, order, child.
    orderBy->setChild(Child);
    Child = orderBy;
    if (flatTakeOverSlot(slot, this, profile) != UTSUCCESS)
        return UTFAILURE;
    // The order node may be able to sink further from its new place, so the push-down goes on from
    // there.
    return flatPushDownOrderBy(&Child);
}
