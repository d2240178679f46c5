/*
 * Concatenates the rows of several result sets under one set of column types. addResultSet takes
 * the branches in turn: the first creates the columns, later ones widen them or are refused, and
 * coerceDataType settles columns whose type is still open. At run time execute starts the
 * branches, getNewFirstRow and getNextRow move through them, and getData converts the current
 * branch's value to the column's type. These calls share LastResultSetRead, the number of the
 * current branch, which getRowHandle also stores so that getRandomRow can return to it. Row counts
 * and costs are combined from those of the branches.
 */
#include "flatunionall.h"

#include "basediag.h"
#include "flatcomn.h"
#include "flatdatavalue.h"
#include "flaterror.h"
#include "flatfltr.h"
#include "flatoptplan.h"
#include "flatptab.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

enum class Kind { INTEGRAL, DECIMAL, FLOATING, CHARACTER, BINARY, LONG_TEXT, LONG_BINARY, DATE,
                  TIME, TIMESTAMP, UNTYPED_NULL, LITERAL, OTHER };

// Groups the SQL types that validateDataType treats alike; the older and newer ODBC codes for
// dates, times and timestamps fall together here. A type that lands in OTHER combines only with an
// untyped NULL, not even with itself.
Kind kindOf(S16 type) {
    switch (type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return Kind::INTEGRAL;
    case SQL_NUMERIC:
    case SQL_DECIMAL: return Kind::DECIMAL;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: return Kind::FLOATING;
    case SQL_CHAR:
    case SQL_VARCHAR: return Kind::CHARACTER;
    case SQL_BINARY:
    case SQL_VARBINARY: return Kind::BINARY;
    case SQL_LONGVARCHAR: return Kind::LONG_TEXT;
    case SQL_LONGVARBINARY: return Kind::LONG_BINARY;
    case SQL_DATE:
    case SQL_TYPE_DATE: return Kind::DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME: return Kind::TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return Kind::TIMESTAMP;
    case FLAT_TYPE_ANY: return Kind::UNTYPED_NULL;
    case FLAT_TYPE_LITERAL: return Kind::LITERAL;
    default: return Kind::OTHER;
    }
}

bool isExact(Kind k) { return k == Kind::INTEGRAL || k == Kind::DECIMAL; }

// Integer types from narrowest to widest, and the decimal digits each holds.
int integralRank(S16 type) {
    switch (type) {
    case SQL_BIT: return 0;
    case SQL_TINYINT: return 1;
    case SQL_SMALLINT: return 2;
    case SQL_INTEGER: return 3;
    default: return 4;
    }
}
U32 integralDigits(S16 type) {
    // Indexed by integralRank, so the two must change together. Both expect an integer type:
    // anything unknown to integralRank counts as the widest.
    static constexpr U32 DIGITS[] = {1, 3, 5, 10, 20};
    return DIGITS[integralRank(type)];
}

// Digits before the decimal point. The result is signed because a scale may exceed the precision:
// precision 2 with scale 4 gives -2.
S32 integerDigits(U32 precision, S16 scale) { return S32(precision) - scale; }

}  // namespace

// --- Columns -----------------------------------------------------------------------------

void FlatUnionAllColumn::become(S16 sqlType, U32 precision, S16 scale) {
    SqlType = sqlType;
    Precision = precision;
    Scale = scale;
}

void FlatUnionAllColumn::initialize(const FlatResultSetColumn* first) {
    become(first->getSqlType(), first->getPrecision(), first->getScale());
    // Only bit 0x2 is carried over from the branch. validateDataType may add it later for
    // decimals, but does not clear it.
    Attributes = first->getAttributes() & 0x2;
}

// Compares the type reached so far (u) with the new branch's type (k). Cases that find no match
// break out to the floating-point test at the end; a refusal leaves this column as it was.
bool FlatUnionAllColumn::validateDataType(const FlatResultSetColumn* other) {
    const S16 o = other->getSqlType();
    const U32 op = other->getPrecision();
    const S16 os = other->getScale();
    const Kind u = kindOf(SqlType);
    const Kind k = kindOf(o);
    // An untyped NULL fits whatever the column is already. If the earlier branches were untyped
    // too, the column stays so until a typed branch arrives or coerceDataType decides.
    if (k == Kind::UNTYPED_NULL)
        return true;
    switch (u) {
    case Kind::UNTYPED_NULL:
        become(o, op, os);
        return true;
    case Kind::INTEGRAL:
        if (k == Kind::INTEGRAL) {
            // A narrower or equal integer changes nothing; a wider one brings its own precision
            // and scale along.
            if (integralRank(o) > integralRank(SqlType))
                become(o, op, os);
            return true;
        }
        if (k == Kind::DECIMAL) {
            // Leaves room for the integer's digits in front of the decimal's scale. INTEGER (10
            // digits) with DECIMAL(5,2) gives max(5, 2 + 10) = 12, so DECIMAL(12,2).
            become(SQL_DECIMAL, std::max<U32>(op, U32(os) + integralDigits(SqlType)), os);
            return true;
        }
        break;
    case Kind::DECIMAL:
        if (k == Kind::INTEGRAL) {
            Precision = std::max<U32>(Precision, U32(Scale) + integralDigits(o));
            return true;
        }
        if (k == Kind::DECIMAL) {
            // The larger scale and the larger count of integer digits are chosen separately, so
            // neither side loses digits. DECIMAL(5,2) with DECIMAL(6,4) has scale 4 and max(3, 2)
            // = 3 integer digits, which gives precision 7.
            const S16 scale = std::max(Scale, os);
            const S32 digits = std::max(integerDigits(Precision, Scale), integerDigits(op, os));
            // The attribute bit is taken from the new branch only when that branch has at least as
            // many integer digits as the column.
            if (integerDigits(op, os) == digits)
                Attributes |= other->getAttributes() & 0x2;
            Scale = scale;
            Precision = U32(scale + digits);
            return true;
        }
        break;
    case Kind::CHARACTER:
        if (k == Kind::CHARACTER || k == Kind::LITERAL) {
            // Only CHAR with CHAR of the same length keeps its fixed type. CHAR(5) with CHAR(8)
            // becomes VARCHAR(8), and a literal also makes the column VARCHAR.
            if (!(SqlType == SQL_CHAR && o == SQL_CHAR && op == Precision))
                become(SQL_VARCHAR, std::max(Precision, op), 0);
            return true;
        }
        break;
    case Kind::BINARY:
        if (k == Kind::BINARY) {
            if (!(SqlType == SQL_BINARY && o == SQL_BINARY && op == Precision))
                become(SQL_VARBINARY, std::max(Precision, op), 0);
            return true;
        }
        if (k == Kind::LITERAL) {
            // A literal's length is halved here, two characters to a byte: a literal of 8 needs 4
            // bytes, so VARBINARY(3) grows to VARBINARY(4).
            become(SQL_VARBINARY, std::max(Precision, op / 2), 0);
            return true;
        }
        break;
    // The typed branches so far were all literals, so text or binary is still open. The first
    // character or binary branch decides it; further literals only raise the length.
    case Kind::LITERAL:
        if (k == Kind::CHARACTER) {
            become(SQL_VARCHAR, std::max(Precision, op), 0);
            return true;
        }
        if (k == Kind::BINARY) {
            become(SQL_VARBINARY, std::max(op, Precision / 2), 0);
            return true;
        }
        if (k == Kind::LITERAL) {
            Precision = std::max(Precision, op);
            return true;
        }
        break;
    case Kind::LONG_TEXT:
    case Kind::LONG_BINARY:
        // Long types do not mix with their shorter counterparts or with literals; apart from NULL,
        // a branch must be of the same kind.
        return k == u;
    case Kind::DATE:
    case Kind::TIME:
        if (k == u)
            return true;
        if (k == Kind::TIMESTAMP) {
            become(o, op, os);
            return true;
        }
        return false;
    case Kind::TIMESTAMP:
        return k == Kind::TIMESTAMP || k == Kind::DATE;
    default:
        break;
    }
    // Reached by floating columns and by exact ones whose branch is not exact. Any floating side
    // makes the result DOUBLE, even REAL with REAL; an INTEGER with a VARCHAR gets this far and is
    // refused.
    if ((u == Kind::FLOATING && (k == Kind::FLOATING || isExact(k))) ||
        (isExact(u) && k == Kind::FLOATING)) {
        become(SQL_DOUBLE, 15, 0);
        return true;
    }
    return false;
}

// The request matters only while the column's type is open: a typed column keeps its own. Either
// way the branches are given the settled SqlType, not the requested one, so it must be settled
// before the loop.
UtStatus FlatUnionAllColumn::coerceDataType(S16 sqlType) {
    const Kind requested = kindOf(sqlType);
    if (SqlType == FLAT_TYPE_ANY) {
        const bool untyped = requested == Kind::UNTYPED_NULL || requested == Kind::LITERAL;
        // No branch gave a type. If the request does not give a definite one either, VARCHAR is
        // used, so that the branches are not handed an open type.
        become(untyped ? S16(SQL_VARCHAR) : sqlType, 1, 0);
    } else if (SqlType == FLAT_TYPE_LITERAL) {
        const bool binary = requested == Kind::BINARY || requested == Kind::LONG_BINARY;
        SqlType = binary ? SQL_VARBINARY : SQL_VARCHAR;
    }
    for (U16 i = 0; i < Parent->getNumChildren(); ++i)
        if (Parent->getChildResultSet(i)->getColumn(ResultSetColumnNumber)->coerceDataType(SqlType) !=
            UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus FlatUnionAllColumn::getData(FlatDataValue* value) {
    FlatResultSetColumn* source = Parent->getCurrentChild()->getColumn(ResultSetColumnNumber);
    if (source->getData(value) != UTSUCCESS)
        return UTFAILURE;
    // NULL has no value to convert, so it is returned as the branch gave it.
    if (value->isValueNull())
        return UTSUCCESS;
    // A value beyond the column's range keeps its own; only the checks
    // that shorten text apply.
    U16 result = 0;
    // Branches may differ in precision and scale, so the source's own are passed along with the
    // column's as the target. The outcome left in result is not passed on to the caller.
    return value->massageDataValue(source->getPrecision(), source->getScale(), SqlType, Precision,
                                   Scale, Attributes, &result);
}

// --- The node -------------------------------------------------------------------------------

FlatUnionAll::FlatUnionAll(FlatResultSetGlobalInfo* globalInfo)
    : FlatResultSet(globalInfo, FLAT_UNIONALL) {
    // The set owns the branches, which is why the destructor can be defaulted.
    UnionSet.setDeleteContentsOnDestruct(true);
}

UtStatus FlatUnionAll::createResultSetColumns(FlatResultSet* first) {
    for (U16 i = 0; i < first->getNumColumns(); ++i) {
        FlatUnionAllColumn* column = new FlatUnionAllColumn(this, i);
        if (!column)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        if (addColumn(column) != UTSUCCESS)
            return UTFAILURE;
        column->initialize(first->getColumn(i));
    }
    return UTSUCCESS;
}

UtStatus FlatUnionAll::addResultSet(FlatResultSet* rs) {
    UtStatus status = UTSUCCESS;
    if (getNumChildren() == 0) {
        status = createResultSetColumns(rs);
    } else if (rs->getNumColumns() != getNumColumns()) {
        addFlatSyntaxError(FLATMSG_UNION_COLUMN_COUNT);
        status = UTFAILURE;
    } else {
        for (U16 i = 0; i < getNumColumns() && status == UTSUCCESS; ++i) {
            if (static_cast<FlatUnionAllColumn*>(getColumn(i))->validateDataType(rs->getColumn(i)))
                continue;
            char number[8];
            // Columns are counted from 1 in the message, so a mismatch at i = 0 is reported as
            // column 1. The failed status then ends the loop, leaving one diagnostic for the
            // branch.
            std::snprintf(number, sizeof number, "%u", unsigned(i + 1));
            addFlatSyntaxError(FLATMSG_UNION_TYPE_MISMATCH, number);
            status = UTFAILURE;
        }
    }
    // A refused branch is not added, and one that cannot be added is refused as well. Both are
    // deleted here, so the caller must not touch rs after a failure.
    if (status != UTSUCCESS || UnionSet.add(rs) != UTSUCCESS) {
        delete rs;
        return UTFAILURE;
    }
    // Sized for the longest branch handle plus the 2-byte branch number: branches with handles of
    // 4 and 8 bytes give 10.
    RowHandleSize = std::max<U16>(RowHandleSize, U16(rs->getRowHandleSize() + 2));
    return UTSUCCESS;
}

// Visits the branches in the order they were added and stops at the first failure, so later
// branches may not have been visited. With no branches it succeeds.
template <typename Visit>
UtStatus FlatUnionAll::forEachBranch(Visit visit) {
    for (U16 i = 0; i < getNumChildren(); ++i)
        if (visit(getChildResultSet(i)) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus FlatUnionAll::addTablesToList(UtArray* tables) {
    return forEachBranch([tables](FlatResultSet* b) { return b->addTablesToList(tables); });
}

UtStatus FlatUnionAll::countTableReferencedTraversal(FlatFilterInfo* info,
                                                     FlatResultSetGlobalInfo* query) {
    return forEachBranch(
        [info, query](FlatResultSet* b) { return b->countTableReferencedTraversal(info, query); });
}

// Adds the union itself as one node and does not descend, unlike addTablesToList, which asks the
// branches.
UtStatus FlatUnionAll::findAllTables(UtArray* nodes) { return nodes->add(this); }

UtStatus FlatUnionAll::optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet**) {
    for (U16 i = 0; i < getNumChildren(); ++i) {
        // A branch may put another node in its place.
        FlatResultSet* branch = getChildResultSet(i);
        if (branch->optimizeDbaseJoins(info, &branch) != UTSUCCESS)
            return UTFAILURE;
        // The slot must be written back, or the union would go on using the node that was
        // replaced. This is why forEachBranch, which passes only the pointer's value, is not used
        // here.
        UnionSet[i] = branch;
    }
    return UTSUCCESS;
}

UtStatus FlatUnionAll::optimizeTraversal() {
    return forEachBranch([](FlatResultSet* b) { return b->optimizeTraversal(); });
}

UtStatus FlatUnionAll::pushDownFilterTraversal() {
    return forEachBranch([](FlatResultSet* b) { return b->pushDownFilterTraversal(); });
}

UtStatus FlatUnionAll::pushDownFilter(FlatFilter* filter) {
    // The filter is consumed even though the call fails, so the caller must not use or delete it
    // afterwards.
    delete filter;
    return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
}

UtStatus FlatUnionAll::setNumRowsTraversal() {
    if (forEachBranch([](FlatResultSet* b) { return b->setNumRowsTraversal(); }) != UTSUCCESS)
        return UTFAILURE;
    // The branches must have their counts first. The cached sum is then dropped and computed again
    // at once from the new figures.
    QueryCost.resetNumRows();
    getNumRows();
    return UTSUCCESS;
}

void FlatUnionAll::setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls,
                                          U32 numRepositions) {
    ExeProfile.NumExecutions = numExecutions;
    ExeProfile.NumFetchAlls = numFetchAlls;
    ExeProfile.NumRepositions = numRepositions;
    QueryCost.resetQueryCost();
    const U32 rows = getNumRows();
    for (U16 i = 0; i < getNumChildren(); ++i) {
        FlatResultSet* branch = getChildResultSet(i);
        // Repositions are divided by each branch's part of the rows: 25 of 100 rows with 8
        // repositions gives 2. The 64-bit product keeps the multiplication from overflowing, the
        // division rounds down, and an empty union gives 0 instead of dividing by zero. Executions
        // and full fetches are not divided, since they run through all the branches.
        const U32 share = rows ? U32(U64(branch->getNumRows()) * numRepositions / rows) : 0;
        branch->setExeProfileTraversal(numExecutions, numFetchAlls, share);
    }
}

FlatCost FlatUnionAll::getExecutionCost() {
    return FlatQueryCost::cached(&QueryCost.ExecutionCost, [&] {
        FlatCost sum = 0;
        for (U16 i = 0; i < getNumChildren(); ++i)
            sum += getChildResultSet(i)->getExecutionCost();
        return sum;
    });
}

FlatCost FlatUnionAll::getFetchAllCost() {
    return FlatQueryCost::cached(&QueryCost.FetchAllCost, [&] {
        FlatCost sum = 0;
        for (U16 i = 0; i < getNumChildren(); ++i)
            sum += getChildResultSet(i)->getFetchAllCost();
        return sum;
    });
}

FlatCost FlatUnionAll::getRepositionCost() {
    // An average weighted by rows: 10 rows at cost 2 and 30 rows at cost 6 give (20 + 180) / 40 =
    // 5. The return type is spelled out because the plain 0 below could otherwise deduce a
    // different one.
    return FlatQueryCost::cached(&QueryCost.RepositionCost, [&]() -> FlatCost {
        const U32 rows = getNumRows();
        if (rows == 0)
            return 0;
        FlatCost weighted = 0;
        for (U16 i = 0; i < getNumChildren(); ++i) {
            FlatResultSet* branch = getChildResultSet(i);
            weighted += branch->getRepositionCost() * FlatCost(branch->getNumRows());
        }
        return weighted / FlatCost(rows);
    });
}

U32 FlatUnionAll::getNumRows() {
    return FlatQueryCost::cached(&QueryCost.NumRows, [&] {
        U64 sum = 0;
        for (U16 i = 0; i < getNumChildren(); ++i)
            sum += getChildResultSet(i)->getNumRows();
        // The sum is kept in 64 bits and capped, not wrapped: two branches of 3,000,000,000 rows
        // report 4,294,967,295.
        return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : U32(sum);
    });
}

UtStatus FlatUnionAll::execute() {
    // Starts over at the first branch. All branches are executed now, but none is positioned on a
    // row until getNewFirstRow.
    LastResultSetRead = 0;
    return forEachBranch([](FlatResultSet* b) { return b->execute(); });
}

UtStatus FlatUnionAll::startBranchesFrom(U16 from, unsigned int* endOfData) {
    *endOfData = 1;
    for (U16 i = from; i < getNumChildren(); ++i) {
        // Set before the branch is asked, so that getCurrentChild already means this branch when a
        // row is found. Empty branches are passed over: with branch 1 of three empty, the end of
        // branch 0 leads to branch 2. If none has a row, the last one stays current and endOfData
        // stays set.
        LastResultSetRead = i;
        if (getChildResultSet(i)->getNewFirstRow(endOfData) != UTSUCCESS)
            return UTFAILURE;
        if (!*endOfData)
            return UTSUCCESS;
    }
    return UTSUCCESS;
}

UtStatus FlatUnionAll::getNewFirstRow(unsigned int* endOfData) { return startBranchesFrom(0, endOfData); }

UtStatus FlatUnionAll::getNextRow(unsigned int* endOfData) {
    if (getCurrentChild()->getNextRow(endOfData) != UTSUCCESS)
        return UTFAILURE;
    // Moves on only when the current branch has ended and another follows. At the end of the last
    // branch its end of data is the union's.
    if (!*endOfData || LastResultSetRead + 1 >= getNumChildren())
        return UTSUCCESS;
    return startBranchesFrom(U16(LastResultSetRead + 1), endOfData);
}

UtStatus FlatUnionAll::getRowHandle(void* buffer) {
    auto* bytes = static_cast<U8*>(buffer);
    // Copied bytewise because the buffer need not be aligned for a U16. The branch's handle
    // follows directly, so a union inside a union simply nests its own number there.
    std::memcpy(bytes, &LastResultSetRead, sizeof LastResultSetRead);
    return getCurrentChild()->getRowHandle(bytes + sizeof LastResultSetRead);
}

UtStatus FlatUnionAll::getRandomRow(const void* rowHandle, U16* rowStatus) {
    const auto* bytes = static_cast<const U8*>(rowHandle);
    U16 branch = 0;
    std::memcpy(&branch, bytes, sizeof branch);
    // A number that names no branch is reported through rowStatus, not as a failure, and the
    // current branch is left alone.
    if (branch >= getNumChildren()) {
        *rowStatus = 3;
        return UTSUCCESS;
    }
    // The branch must become current so that getData reads the row from it; a following getNextRow
    // also continues from there.
    LastResultSetRead = branch;
    return getCurrentChild()->getRandomRow(bytes + sizeof branch, rowStatus);
}

UtStatus FlatUnionAll::transformRowHandle(void* rowHandle, unsigned int* changed) {
    auto* bytes = static_cast<U8*>(rowHandle);
    U16 branch = 0;
    std::memcpy(&branch, bytes, sizeof branch);
    *changed = 0;
    if (branch >= getNumChildren())
        return UTSUCCESS;
    // Only the part after the branch number is handed over, so the number itself stays. Unlike
    // getRandomRow, this does not change the current branch.
    return getChildResultSet(branch)->transformRowHandle(bytes + sizeof branch, changed);
}

// One branch that needs patching is enough, as it is for useTwoPassDelete;
// isIntermixedFetchingSafe instead requires that no branch objects.
bool FlatUnionAll::isRowHandlePatchingNeeded() const {
    for (U16 i = 0; i < getNumChildren(); ++i)
        if (getChildResultSet(i)->isRowHandlePatchingNeeded())
            return true;
    return false;
}

bool FlatUnionAll::isIntermixedFetchingSafe() const {
    for (U16 i = 0; i < getNumChildren(); ++i)
        if (!getChildResultSet(i)->isIntermixedFetchingSafe())
            return false;
    return true;
}

bool FlatUnionAll::useTwoPassDelete() const {
    for (U16 i = 0; i < getNumChildren(); ++i)
        if (getChildResultSet(i)->useTwoPassDelete())
            return true;
    return false;
}

UtStatus FlatUnionAll::releaseDbaseJoinLock() {
    return forEachBranch([](FlatResultSet* b) { return b->releaseDbaseJoinLock(); });
}

UtStatus FlatUnionAll::changeTransactionMode(U32 mode) {
    return forEachBranch([mode](FlatResultSet* b) { return b->changeTransactionMode(mode); });
}

UtStatus FlatUnionAll::patchRowHandles() {
    return forEachBranch([](FlatResultSet* b) { return b->patchRowHandles(); });
}

// Refused whatever the cursor holds, in line with isReadOnly.
UtStatus FlatUnionAll::currentOfCursor(FlatCurrentOfCursor*) {
    addOdbcError(BASE_STATE_CURSOR_STATE, FLATMSG_CURRENT_OF_NOT_POSSIBLE);
    return UTFAILURE;
}

// --- Plan dump ----------------------------------------------------------------------

void FlatUnionAllColumn::dump(FlatOptPlan* plan, U16 indent) const {
    char line[64];
    std::snprintf(line, sizeof line, "   SqlType: %d", int(SqlType));
    writeLine(plan, indent, line);
    std::snprintf(line, sizeof line, "Precision: %u", unsigned(Precision));
    writeLine(plan, indent, line);
    std::snprintf(line, sizeof line, "Scale: %d", int(Scale));
    writeLine(plan, indent, line);
}

void FlatUnionAll::dump(FlatOptPlan* plan, U16 indent) const {
    writeLine(plan, indent, "Union:");
    dumpColumns(plan, indent);
    // Branches are listed in reading order, one indent step deeper than the union's own columns,
    // so nested nodes show as a tree.
    for (U16 n = 0; n < getNumChildren(); ++n)
        getChildResultSet(n)->dump(plan, U16(indent + FLAT_PLAN_CHILD_INDENT));
}
