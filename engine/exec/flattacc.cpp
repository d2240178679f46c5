/*
 * Reads one table through a cursor and gives the query the rows that pass the conditions pushed
 * down to it. Parsing opens the cursor and adds columns as names are resolved; optimizing then
 * picks an implementation, a table scan or an index look-up, by comparing costs. Fetches go
 * through that implementation, and the filter is tested on the rows it brings, while repositioning
 * and row changes go straight to the cursor. ROWID is handled beside the real fields, since its
 * value comes from the row handle or from the driver. The cursor can be exchanged when the
 * transaction mode changes, so code should ask the node for it rather than keep a pointer.
 */
#include "flattacc.h"

#include "basediag.h"
#include "basetypeinfo.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flatcost.h"
#include "flatndx.h"
#include "flatcurs.h"
#include "flatdatavalue.h"
#include "flatfcur.h"
#include "flatxact.h"
#include "flaterror.h"
#include "flatimem.h"
#include "flatindexlookup.h"
#include "flatoptplan.h"
#include "flatorderby.h"
#include "flatowned.h"
#include "flatreserved.h"
#include "flatsel.h"
#include "flatshar.h"
#include "utstr.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <new>

// Describes the ROWID column for getTypeInfoRow, in the way the cursor describes its own fields.
// The values are positional and must follow the member order of BaseTypeInfo.
const BaseTypeInfo FLAT_ROWID_TYPE_INFO = {
    "ROWID", SQL_DECIMAL, 10, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE,
    SQL_NO_NULLS, SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, SQL_FALSE, SQL_FALSE, "ROWID",
    0, 0, SQL_DECIMAL, BASE_TYPEINFO_NULL, 10, BASE_TYPEINFO_NULL};

// The word after a table reference is read into a buffer of this size.
constexpr U32 TABLE_WORD_SIZE = 80;

namespace {

constexpr U32 ROWID_PRECISION = 10;
constexpr U32 ROWID_SELECTIVITY = 100;
// The largest row handle ROWID is defined for.
constexpr U16 ROWID_HANDLE_LIMIT = 8;

UtStatus noMemory() { return baseFailStatus(BASE_STATE_NO_MEMORY); }

// Posts the error and returns the failure in one step, so that callers can return its result
// directly.
UtStatus currentOfNotPossible() {
    addOdbcError(BASE_STATE_CURSOR_STATE, FLATMSG_CURRENT_OF_NOT_POSSIBLE);
    return UTFAILURE;
}

// Reads past the ")" that matches an already read "(" at *position; *end
// is where the ")" stands. The text ending first is a syntax error.
UtStatus skipParenthesized(const U8** position, const U8** end) {
    U8 token[FLAT_TABLE_NAME_SIZE];
    const U8* next = *position;
    // Depth starts at 1 for the parenthesis the caller has read. In "a(b), c) x" the inner pair
    // takes it to 2 and back to 1, and the last ")" takes it to 0. next then stands just behind
    // that ")", so one byte back is the parenthesis itself.
    for (U32 depth = 1;;) {
        if (buttoken(&next, token, TOKEN_SQLWORD | TOKEN_KEEPCASE, sizeof token) != UTSUCCESS)
            return UTFAILURE;
        // An empty token is the end of the text, met here with a parenthesis still open.
        if (*token == 0) {
            addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, "(");
            return UTFAILURE;
        }
        if (strEqual(token, "("))
            ++depth;
        else if (strEqual(token, ")") && --depth == 0)
            break;
    }
    *end = next - 1;
    *position = next;
    return UTSUCCESS;
}

}  // namespace

// Resolves an expression node to a table and field number when it reads a column of a table access
// directly. For any other node it returns false and leaves the outputs alone. The column number in
// the expression indexes the node's own columns, which were added as they were needed, so it has
// to be translated into the table's field number.
bool flatTableFieldOf(const U8* node, FlatSharedDesc** table, U16* field) {
    if (expGetOperator(node) != FlatOp::GET_FIELD)
        return false;
    auto* owner = static_cast<FlatResultSet*>(getGetFieldResultSet(node));
    if (!owner || owner->getResultSetType() != FLAT_TABLEACCESS)
        return false;
    auto* access = static_cast<FlatTableAccess*>(owner);
    *table = access->getCursor()->getFileClass();
    *field = static_cast<FlatTableAccessColumn*>(access->getColumn(getGetFieldColumn(node)))
                 ->getFieldNum();
    return true;
}

// --- Implementations ------------------------------------------------------------

FlatCost FlatTableScan::getFetchAllCost() { return TableAccess->getTableScanCost(); }

UtStatus FlatTableScan::getNewFirstRow(unsigned int* endOfData) {
    return TableAccess->getCursor()->getNewFirstRecord(endOfData, nullptr);
}

UtStatus FlatTableScan::getNextRow(unsigned int* endOfData) {
    return TableAccess->getCursor()->getNextRecord(endOfData);
}

UtStatus FlatTableScan::optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet**) {
    // A scan holds no index lock that a join would have to keep.
    info->DbaseJoinsAreNeeded = false;
    return UTSUCCESS;
}

// With a scan the answer does not depend on which field is updated, so the field number is
// ignored.
bool FlatTableScan::useTwoPassUpdateForField(U16) const {
    return TableAccess->getCursor()->useTwoPassUpdate(0);
}

// --- Columns ---------------------------------------------------------------------

FlatTableAccessColumn::FlatTableAccessColumn(FlatTableAccess* tableAccess, U16 fieldNum)
    : TableAccess(tableAccess), FieldNum(fieldNum) {
    // ROWID is no field of the cursor, so its type is set here and the cursor is not asked about
    // it.
    if (FieldNum == ROWID_FIELD_NUM) {
        SqlType = SQL_DECIMAL;
        Precision = ROWID_PRECISION;
        Scale = 0;
        Attributes = 1;
        return;
    }
    FlatCursor* cursor = getCursor();
    SqlType = cursor->getFieldSqlType(FieldNum);
    Precision = cursor->getFieldPrecision(FieldNum);
    Scale = cursor->getFieldScale(FieldNum);
    Attributes = cursor->getFieldAttributes(FieldNum);
}

FlatCursor* FlatTableAccessColumn::getCursor() const { return TableAccess->getCursor(); }

const U8* FlatTableAccessColumn::getColumnName() const {
    if (FieldNum == ROWID_FIELD_NUM)
        return strBytes("ROWID");
    return getCursor()->getFieldName(FieldNum);
}

const U8* FlatTableAccessColumn::getColumnTableName() const { return getCursor()->getTableName(); }
const U8* FlatTableAccessColumn::getColumnOwner() const { return getCursor()->getOwner(); }
const U8* FlatTableAccessColumn::getColumnQualifier() const { return getCursor()->getQualifier(); }

S16 FlatTableAccessColumn::getUpdatable() const {
    return FieldNum == ROWID_FIELD_NUM ? SQL_ATTR_READONLY : getCursor()->getFieldUpdatable(FieldNum);
}

S16 FlatTableAccessColumn::getNullable() const {
    // A row that may be replaced by the null row makes its columns nullable, ROWID and NOT NULL
    // fields included. This has to agree with getData, which yields null on such a row.
    if (TableAccess->isNullExtendable())
        return SQL_NULLABLE;
    return FieldNum == ROWID_FIELD_NUM ? SQL_NO_NULLS : getCursor()->getFieldNullable(FieldNum);
}

U32 FlatTableAccessColumn::getSelectivity() const {
    return FieldNum == ROWID_FIELD_NUM ? ROWID_SELECTIVITY
                                       : getCursor()->getFieldSelectivity(FieldNum);
}

const BaseTypeInfo* FlatTableAccessColumn::getTypeInfoRow() const {
    return FieldNum == ROWID_FIELD_NUM ? &FLAT_ROWID_TYPE_INFO
                                       : getCursor()->getFieldTypeInfoRow(FieldNum);
}

UtStatus FlatTableAccessColumn::getData(FlatDataValue* value) {
    // Tested first, because positioning to the null row does not move the cursor: it may still
    // stand on a real record whose data must not show through.
    if (TableAccess->isPositionedToNullRow()) {
        value->nullifyValue();
        return UTSUCCESS;
    }
    if (FieldNum != ROWID_FIELD_NUM)
        return getCursor()->getFieldData(FieldNum, value);
    if (TableAccess->getRowId(&RowidTemporary) != UTSUCCESS)
        return UTFAILURE;
    // RowidTemporary is a member, not a local, so the address handed over stays valid after the
    // return. The next call on this column writes over it.
    value->setValueBuffer(&RowidTemporary, false);
    value->setValueLength(sizeof RowidTemporary);
    value->setFormat(INTERNAL_TYPE_F64);
    value->setOffset(0);
    value->setBytesRemaining(0);
    return UTSUCCESS;
}

UtStatus FlatTableAccessColumn::update(FlatDataValue* value) {
    return getCursor()->updateField(FieldNum, value);
}

bool FlatTableAccessColumn::useTwoPassUpdate() const {
    // A tree that was not optimized has no implementation yet, so the cursor answers instead.
    const FlatTableAccessImpl* implementation = TableAccess->getImplementation();
    return implementation ? implementation->useTwoPassUpdateForField(FieldNum)
                          : getCursor()->useTwoPassUpdate(0);
}

// --- Building ---------------------------------------------------------------------

FlatTableAccess::FlatTableAccess(FlatResultSetGlobalInfo* globalInfo)
    : FlatResultSet(globalInfo, FLAT_TABLEACCESS) {}

FlatTableAccess::~FlatTableAccess() {
    // The columns (destroyed by the base) ask the cursor nothing on the way.
    delete Implementation;
    delete Cursor;
    delete[] Alias;
}

// Reads a table reference: the name, an optional argument in parentheses and an optional alias.
// The cursor is opened between the argument and the alias. The caller's position moves only over
// what belongs to the reference.
UtStatus FlatTableAccess::parseTableName(const U8** position) {
    U8 qualifier[FLAT_TABLE_NAME_SIZE];
    U8 owner[FLAT_TABLE_NAME_SIZE];
    U8 table[FLAT_TABLE_NAME_SIZE];
    if (GlobalInfo->parseTableName(position, qualifier, owner, table) != UTSUCCESS)
        return UTFAILURE;

    // This word is read ahead through next while *position stays put, so a word that proves to be
    // no part of the reference is still there for the caller.
    U8 word[TABLE_WORD_SIZE];
    const U8* next = *position;
    if (buttoken(&next, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS)
        return UTFAILURE;
    U8* argument = nullptr;
    if (strEqual(word, "(")) {
        const U8* end = nullptr;
        const U8* start = next;
        if (skipParenthesized(&next, &end) != UTSUCCESS)
            return UTFAILURE;
        // Only the text between the parentheses is kept: "t(a, b) x" gives "a, b", and the word
        // read next is x.
        argument = flatCopyBytes(start, static_cast<size_t>(end - start));
        if (!argument)
            return noMemory();
        *position = next;
        if (buttoken(&next, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS) {
            delete[] argument;
            return UTFAILURE;
        }
    }
    const UtStatus opened = GlobalInfo->openCursor(&Cursor, qualifier, owner, table, argument);
    // Released before the result is tested, so a failed open does not leak it.
    delete[] argument;
    if (opened != UTSUCCESS)
        return UTFAILURE;

    // Under the condition below a 4-byte handle becomes 5 bytes and an 8-byte one becomes 9, while
    // anything shorter than 4 is raised to 5. Buffers for this node's handles must be sized by
    // this value and not by the cursor's.
    RowHandleSize = Cursor->getRecordHandleSize();
    // Room for a transaction cursor's handle (record number, flag byte),
    // should the connection leave auto-commit while the statement lives.
    if (GlobalInfo->isAutoCommit() && !GlobalInfo->isNativeTransactions())
        RowHandleSize = std::max<U16>(static_cast<U16>(RowHandleSize + 1), 5);

    return parseAlias(position, next, word);
}

// word is the token after the table and next stands behind it. After AS a name must follow.
// Without AS the word counts as an alias only if it is an unreserved name; otherwise the call
// succeeds with *position unchanged, so that in "t WHERE" the caller reads WHERE again.
UtStatus FlatTableAccess::parseAlias(const U8** position, const U8* next, U8* word) {
    if (strEqual(word, "AS")) {
        if (buttoken(&next, word, TOKEN_SQLWORD, TABLE_WORD_SIZE) != UTSUCCESS)
            return UTFAILURE;
        if (*word == 0 || strEqual(word, ")") || flatReservedToken(word, 1)) {
            addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, "AS");
            return UTFAILURE;
        }
    } else if (!flatNameToken(word) || flatReservedToken(word, 1)) {
        return UTSUCCESS;
    }
    // Quotes are removed after the reserved-word test, which therefore sees the word as it was
    // written. compareTableName later compares against the stripped form.
    GlobalInfo->getConnection()->stripQuoteChars(word);
    Alias = flatCopyBytes(word, std::strlen(strChars(word)));
    if (!Alias)
        return noMemory();
    *position = next;
    return UTSUCCESS;
}

int FlatTableAccess::compareTableName(const U8* name) {
    // Once an alias is given, the table's own name no longer matches. As with strCompare, 0 means
    // equal.
    return Alias ? strCompare(name, Alias) : Cursor->compareTableName(name);
}

// Gives a field one column however often the query names it: a second reference finds the existing
// column and returns its index. Column order is therefore the order of first use, not the order of
// fields in the table.
UtStatus FlatTableAccess::addSharedField(U16 field, U16* column) {
    const U16 count = getNumColumns();
    for (U16 i = 0; i < count; ++i) {
        if (static_cast<FlatTableAccessColumn*>(getColumn(i))->getFieldNum() == field) {
            *column = i;
            return UTSUCCESS;
        }
    }
    auto* created = new FlatTableAccessColumn(this, field);
    if (!created)
        return noMemory();
    // The new column lands at the end, so its index is the count taken before it was added.
    if (addColumn(created) != UTSUCCESS)
        return UTFAILURE;
    *column = count;
    return UTSUCCESS;
}

// A missing or empty qualifier fits this table, so that unqualified names are looked up here too.
bool FlatTableAccess::namesOtherTable(const U8* tableName) {
    return tableName && *tableName && compareTableName(tableName) != 0;
}

// A name this table does not know is no error: the call succeeds with FLAT_NO_FIELD in *column and
// *owner untouched, so the caller must test the column and not just the status.
UtStatus FlatTableAccess::findField(const U8* tableName, const U8* fieldName,
                                    FlatResultSet** owner, U16* column, unsigned int) {
    *column = FLAT_NO_FIELD;
    if (namesOtherTable(tableName))
        return UTSUCCESS;
    const U16 field = Cursor->findField(fieldName);
    if (field == FLAT_NO_FIELD)
        return UTSUCCESS;
    if (addSharedField(field, column) != UTSUCCESS)
        return UTFAILURE;
    *owner = this;
    return UTSUCCESS;
}

// Steps through the table's fields, one per call, with *state holding the next field number
// between calls. The caller starts with *state null and goes on while *owner comes back set. At
// the end, or on failure, the state is freed and set to null again.
UtStatus FlatTableAccess::findAllFields(const U8* tableName, FlatInfo** state,
                                        FlatResultSet** owner, U16* column) {
    *owner = nullptr;
    if (namesOtherTable(tableName))
        return UTSUCCESS;
    if (!*state) {
        *state = new (std::nothrow) FlatInfo;
        if (!*state)
            return noMemory();
    }
    const U16 field = (*state)->FieldNum;
    if (field >= Cursor->getNumFields() || addSharedField(field, column) != UTSUCCESS) {
        // Tells the regular end from a failed addSharedField: both free the state, but only the
        // end is a success.
        const bool ended = field >= Cursor->getNumFields();
        delete *state;
        *state = nullptr;
        return ended ? UTSUCCESS : UTFAILURE;
    }
    ++(*state)->FieldNum;
    *owner = this;
    return UTSUCCESS;
}

UtStatus FlatTableAccess::findAllTables(UtArray* nodes) { return nodes->add(this); }

UtStatus FlatTableAccess::addTablesToList(UtArray* tables) { return Cursor->addTableToList(tables); }

UtStatus FlatTableAccess::countTableReferencedTraversal(FlatFilterInfo* info,
                                                        FlatResultSetGlobalInfo* query) {
    return Filter.countTablesRecurse(info, query);
}

// Conditions collected here serve twice: buildIndexRanges derives index ranges from them, and
// passesFilter tests them on the rows read.
UtStatus FlatTableAccess::pushDownFilter(FlatFilter* filter) { return Filter.addNestedFilter(filter); }

// --- Optimizing --------------------------------------------------------------------

UtStatus FlatTableAccess::optimizeTraversal() { return chooseAccessImplementation(); }

UtStatus FlatTableAccess::moveJoinFilters(FlatInMemLookUp* lookUp, bool* moved) {
    *moved = false;
    // Runs from the last condition to the first, so that taking one out does not disturb the
    // indexes still to be visited.
    for (U32 n = Filter.getNumNestedFilters(); n-- > 0;) {
        if (!Filter.getNestedFilter(n)->isJoinFilter())
            continue;
        if (lookUp->getFilter()->addNestedFilter(Filter.removeNestedFilter(n)) != UTSUCCESS)
            return UTFAILURE;
        *moved = true;
    }
    return UTSUCCESS;
}

void FlatTableAccess::undoInMemLookUp(FlatInMemLookUp* lookUp, FlatResultSet** replacement) {
    FlatFilter* moved = lookUp->getFilter();
    // The filter's array has held these conditions before: adding them
    // back takes no new room.
    for (U32 n = moved->getNumNestedFilters(); n-- > 0;)
        Filter.addNestedFilter(moved->removeNestedFilter(n));
    *replacement = this;
    // Detached first, so that deleting the look-up cannot reach this node, which stays in the
    // tree.
    lookUp->setChild(nullptr);
    delete lookUp;
}

// Tries putting an in-memory look-up above this node as the right side of a join. The join
// conditions move up into it, the node is estimated anew without them, and the result is kept if
// an index can be built and the total cost is no higher than before. Otherwise the filter, costs,
// profile and implementation are all put back.
UtStatus FlatTableAccess::optimizeJoinRightChild(FlatResultSet** replacement) {
    if (Filter.isSimpleFilter())
        return UTSUCCESS;
    auto* lookUp = new FlatInMemLookUp(GlobalInfo, this);
    if (!lookUp)
        return noMemory();
    // Taken while the join conditions are still in the filter, since this is the cost the look-up
    // has to match.
    const FlatCost savedTotal = getTotalCost();
    const FlatQueryExeProfile savedProfile = ExeProfile;
    const FlatQueryCost savedCost = QueryCost;
    FlatTableAccessImpl* saved = Implementation;
    *replacement = lookUp;
    bool moved = false;
    unsigned int usable = 0;
    UtStatus status = moveJoinFilters(lookUp, &moved);
    if (status == UTSUCCESS && moved) {
        // With conditions gone the node returns more rows, so the old row estimate must not be
        // used for the look-up's cost.
        status = setNumRowsTraversal();
        if (status == UTSUCCESS) {
            lookUp->setExeProfileTraversal(savedProfile.NumExecutions, savedProfile.NumFetchAlls,
                                           savedProfile.NumRepositions);
            // The moved conditions may have been the index ranges.
            if (saved && saved->getType() == FLAT_INDEXLOOKUP) {
                // Set to null and not deleted: chooseAccessImplementation deletes the current
                // implementation, and the saved one is still needed if the attempt is undone.
                Implementation = nullptr;
                status = chooseAccessImplementation();
            }
        }
        if (status == UTSUCCESS)
            status = lookUp->findInMemJoinIndex(&usable);
    }
    // A tie goes to the look-up: at a saved total of 100 it is kept when it costs 100 and dropped
    // when it costs 101.
    if (status == UTSUCCESS && usable && !(savedTotal < lookUp->getTotalCost())) {
        // The old implementation is freed only if a new one took its place; otherwise it is the
        // one still in use.
        if (Implementation != saved)
            delete saved;
        return UTSUCCESS;
    }
    if (Implementation != saved) {
        delete Implementation;
        Implementation = saved;
    }
    // Estimating the look-up may have overwritten these, so they go back together with the
    // implementation they belong to.
    QueryCost = savedCost;
    ExeProfile = savedProfile;
    undoInMemLookUp(lookUp, replacement);
    // Still a success when the look-up was merely unusable or too dear; a failure met during the
    // attempt is passed on after the undo.
    return status;
}

// Compares reading the table by scan with reading it through indexes that fit the filter, and
// installs the cheaper way. It can run again on the same node, as optimizeJoinRightChild does
// after conditions have moved out of the filter.
UtStatus FlatTableAccess::chooseAccessImplementation() {
    if (Filter.isFilterEmpty())
        return useTableScan();
    delete Implementation;
    // Without an implementation getFetchAllCost falls back to the scan cost, so the total taken
    // next is the one to beat.
    Implementation = nullptr;
    QueryCost.resetQueryCost();
    const FlatCost scanCost = getTotalCost();
    // Kept so that the scan's figures can be put back if the index loses, without working them out
    // again.
    const FlatQueryCost scanQueryCost = QueryCost;

    auto* lookUp = new FlatIndexLookUp(this);
    if (!lookUp)
        return noMemory();
    bool usable = false;
    if (buildIndexRanges(lookUp, &usable) != UTSUCCESS) {
        delete lookUp;
        return UTFAILURE;
    }
    if (usable) {
        // Installed for the trial, since the cost methods ask the current implementation.
        Implementation = lookUp;
        if (setNumRowsTraversal() != UTSUCCESS)
            return UTFAILURE;
        // An index read that costs what the scan costs gains nothing.
        if (getTotalCost() < scanCost)
            return lookUp->getRangeDesc()->evaluateConstantBounds();
        // Cleared before the look-up is deleted, because useTableScan deletes whatever
        // Implementation points to and would otherwise free it a second time.
        Implementation = nullptr;
    }
    delete lookUp;
    QueryCost = scanQueryCost;
    return useTableScan();
}

// Finds an index for each range the filter yields. One range without an index rules out the whole
// look-up: usable stays false while the status is success, and the caller falls back to
// useTableScan. A filter that yields no range at all ends the same way.
UtStatus FlatTableAccess::buildIndexRanges(FlatIndexLookUp* lookUp, bool* usable) {
    *usable = false;
    FlatIndexRangeDesc* ranges = lookUp->getRangeDesc();
    if (ranges->allocateIndexRanges(&Filter, this) != UTSUCCESS)
        return UTFAILURE;
    for (U16 n = 0; n < ranges->getNumIndexRanges(); ++n) {
        FlatFileIndex* index = nullptr;
        if (ranges->getIndexRange(n)->pickBestIndexForRange(Cursor, &Filter, &index) != UTSUCCESS)
            return UTFAILURE;
        if (!index)
            return UTSUCCESS;
        ranges->getIndexRange(n)->setFileIndex(index);
    }
    *usable = ranges->getNumIndexRanges() > 0;
    return UTSUCCESS;
}

UtStatus FlatTableAccess::useTableScan() {
    // An index the cursor requires takes the place of the scan: the table is then read through it
    // as a single range.
    if (FlatFileIndex* required = Cursor->getUseIndex()) {
        auto* lookUp = new FlatIndexLookUp(this);
        if (!lookUp)
            return noMemory();
        if (lookUp->getRangeDesc()->allocateSingleIndexRange(required) != UTSUCCESS) {
            delete lookUp;
            return UTFAILURE;
        }
        // The old implementation goes only once the new one is complete, so a failure above leaves
        // the node as it was.
        delete Implementation;
        Implementation = lookUp;
        return UTSUCCESS;
    }
    auto* scan = new FlatTableScan(this);
    if (!scan)
        return noMemory();
    delete Implementation;
    Implementation = scan;
    return UTSUCCESS;
}

UtStatus FlatTableAccess::optimizeDbaseJoins(FlatDbaseJoinInfo* info, FlatResultSet**) {
    // Without an implementation there is no index look-up whose lock a join would have to keep.
    if (!Implementation) {
        info->DbaseJoinsAreNeeded = false;
        return UTSUCCESS;
    }
    return Implementation->optimizeDbaseJoins(info, nullptr);
}

void FlatTableAccess::setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls,
                                             U32 numRepositions) {
    ExeProfile.NumExecutions = numExecutions;
    ExeProfile.NumFetchAlls = numFetchAlls;
    ExeProfile.NumRepositions = numRepositions;
    // The cached costs were worked out for the old profile and have to be computed again on
    // demand.
    QueryCost.resetQueryCost();
}

UtStatus FlatTableAccess::setNumRowsTraversal() {
    QueryCost.resetNumRows();
    getNumRows();
    return UTSUCCESS;
}

// --- Costs ---------------------------------------------------------------------------

FlatCost FlatTableAccess::getTableScanCost() {
    const FlatTableStatistics statistics = Cursor->getTableStatistics();
    const FlatCost cost = static_cast<FlatCost>(statistics.RecordCount) * statistics.SequentialReadCost;
    // The floor of 1 matters for an empty table: 0 in the cost cache means not yet computed, so a
    // cost of 0 would be worked out again on each call.
    return std::max<FlatCost>(cost, 1.0F);
}

FlatCost FlatTableAccess::getFetchAllCost() {
    if (QueryCost.FetchAllCost == 0)
        QueryCost.FetchAllCost = Implementation ? Implementation->getFetchAllCost() : getTableScanCost();
    return QueryCost.FetchAllCost;
}

FlatCost FlatTableAccess::getRepositionCost() {
    if (QueryCost.RepositionCost == 0)
        QueryCost.RepositionCost = Cursor->getTableStatistics().RandomReadCost;
    return QueryCost.RepositionCost;
}

U32 FlatTableAccess::getNumRows() {
    if (QueryCost.NumRows == 0) {
        // A selectivity of 0 would divide by zero: such a filter selects
        // like one that selects everything.
        const U32 selectivity = std::max<U32>(Filter.getFilterSelectivity(), 1);
        // Selectivity is a divisor, so a higher value means fewer rows: 1000 records at 10 give
        // 100 rows, and 5 records at 10 give 0, raised to 1. The floor also keeps the result apart
        // from the 0 that stands for not computed.
        QueryCost.NumRows = std::max<U32>(Cursor->getTableStatistics().RecordCount / selectivity, 1);
    }
    return QueryCost.NumRows;
}

// --- Executing and fetching -----------------------------------------------------------

UtStatus FlatTableAccess::execute() {
    // A tree that was not optimized (the single table of a data change)
    // reads by scanning.
    if (!Implementation && useTableScan() != UTSUCCESS)
        return UTFAILURE;
    // The cursor is reset before the implementation starts, so that a repeated execution does not
    // go on from the old position.
    if (Cursor->resetCursor() != UTSUCCESS)
        return UTFAILURE;
    return Implementation->execute();
}

UtStatus FlatTableAccess::passesFilter(bool* passes) {
    U16 result = 0;
    if (Filter.evaluate(&result) != UTSUCCESS)
        return UTFAILURE;
    *passes = result != 0;
    return UTSUCCESS;
}

UtStatus FlatTableAccess::getNewFirstRow(unsigned int* endOfData) {
    // Cleared first: the filter reads columns of the new row, and they would yield null while the
    // flag is set.
    PositionedToNullRow = false;
    if (Implementation->getNewFirstRow(endOfData) != UTSUCCESS)
        return UTFAILURE;
    if (*endOfData)
        return UTSUCCESS;
    bool passes = false;
    if (passesFilter(&passes) != UTSUCCESS)
        return UTFAILURE;
    // If the first row fails the filter, the search goes on in getNextRow, which also reports the
    // end if no row passes.
    return passes ? UTSUCCESS : getNextRow(endOfData);
}

UtStatus FlatTableAccess::getNextRow(unsigned int* endOfData) {
    for (;;) {
        if (Implementation->getNextRow(endOfData) != UTSUCCESS)
            return UTFAILURE;
        if (*endOfData)
            return UTSUCCESS;
        // Asked for each row read, not for each row returned, so that a long run of rejected rows
        // can still be broken off.
        if (GlobalInfo->checkEscape() != UTSUCCESS)
            return UTFAILURE;
        bool passes = false;
        if (passesFilter(&passes) != UTSUCCESS)
            return UTFAILURE;
        if (passes)
            return UTSUCCESS;
    }
}

// The filter is not tested again. A row that was changed after it was first returned can therefore
// still be reached by its handle, even if it no longer meets the conditions.
UtStatus FlatTableAccess::getRandomRow(const void* rowHandle, U16* rowStatus) {
    PositionedToNullRow = false;
    return Cursor->getRandomRecord(rowHandle, rowStatus);
}

UtStatus FlatTableAccess::getRowHandle(void* buffer) {
    // The cursor's handle may be shorter than the node's: the byte after
    // it says "a record of the table file".
    if (RowHandleSize > 0)
        static_cast<U8*>(buffer)[RowHandleSize - 1] = 0;
    // Must come after the zero is written. With a 4-byte cursor handle in a 5-byte node handle the
    // zero stays in byte 4; a cursor whose own handle fills all 5 bytes overwrites it with its
    // flag.
    return Cursor->getRecordHandle(buffer);
}

UtStatus FlatTableAccess::getRowId(F64* rowId) {
    // A handle longer than a record number is the driver's own: the
    // cursor gives the ROWID.
    if (RowHandleSize > ROWID_HANDLE_LIMIT) {
        FlatDataValue value;
        if (Cursor->getFieldData(ROWID_FIELD_NUM, &value) != UTSUCCESS)
            return UTFAILURE;
        // The driver's value is copied as raw bytes below, so anything but a non-null F64 of the
        // exact length is turned away.
        if (value.isValueNull() || value.getFormat() != INTERNAL_TYPE_F64 || value.getValueLength() != sizeof *rowId)
            return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
        std::memcpy(rowId, value.getValueBuffer(), sizeof *rowId);
        return UTSUCCESS;
    }
    // The limit tested above guarantees that getRowHandle fits into this buffer, and the zero fill
    // gives defined bytes where a handle is short.
    U8 handle[ROWID_HANDLE_LIMIT] = {};
    if (getRowHandle(handle) != UTSUCCESS)
        return UTFAILURE;
    U32 record = 0;
    // At most the first 4 bytes are taken as the record number, fewer if the handle is shorter.
    std::memcpy(&record, handle, std::min<size_t>(sizeof record, RowHandleSize));
    *rowId = static_cast<F64>(record);
    // In a 5-byte handle the last byte is the flag. If it is set, the row is not a record of the
    // table file, and the added base keeps its ROWID apart from that of the table record with the
    // same number.
    if (RowHandleSize == 5 && handle[4] != 0)
        *rowId += FLAT_INSERTED_ROWID_BASE;
    return UTSUCCESS;
}

bool FlatTableAccess::isRowHandlePatchingNeeded() const { return Cursor->isRecordHandlePatchingNeeded(); }
bool FlatTableAccess::isIntermixedFetchingSafe() const { return Cursor->isIntermixedFetchingSafe(); }
UtStatus FlatTableAccess::releaseDbaseJoinLock() { return Cursor->releaseDbaseJoinLock(); }

UtStatus FlatTableAccess::positionToNullRow() {
    // The cursor stays where it is. The flag holds until getNewFirstRow or getRandomRow clears it.
    PositionedToNullRow = true;
    return UTSUCCESS;
}

// --- Row operations -------------------------------------------------------------------

void FlatTableAccess::abortRowModification() { Cursor->abortRecordModification(); }

// Auto-commit (1) reads and changes the table file through the file
// cursor; otherwise a transaction cursor over it keeps the changes apart.
// A cursor that is no file cursor has no changes file and stays as it is.
UtStatus FlatTableAccess::changeTransactionMode(U32 mode) {
    auto* xact = dynamic_cast<FlatXactCursor*>(Cursor);
    if (mode == 1) {
        if (xact) {
            // The transaction cursor hands back the cursor it was built over, which becomes the
            // node's own again before the wrapper is deleted.
            Cursor = xact->detonateXactCursor();
            delete xact;
        }
        return UTSUCCESS;
    }
    auto* file = dynamic_cast<FlatFileCursor*>(Cursor);
    // A node that already has its transaction cursor is left alone, so asking for the same mode
    // twice does not wrap it twice.
    if (xact || !file || GlobalInfo->isNativeTransactions())
        return UTSUCCESS;
    auto* wrapper = new FlatXactCursor(file);
    if (!wrapper)
        return noMemory();
    if (wrapper->initialize() != UTSUCCESS) {
        // Takes the file cursor back out of the wrapper before the wrapper is deleted. Cursor
        // still points to that file cursor, so the node goes on working as before.
        wrapper->detonateXactCursor();
        delete wrapper;
        return UTFAILURE;
    }
    Cursor = wrapper;
    return UTSUCCESS;
}

// Carries a position from one tree to another in three steps. Phase 1 records which table this
// node reads. Phase 2, run on the node standing on the wanted row, checks that it reads the same
// table and copies its handle. The last phase moves this node to that handle.
UtStatus FlatTableAccess::currentOfCursor(FlatCurrentOfCursor* cursor) {
    switch (cursor->Phase) {
    case 1:
        cursor->SharedDesc = Cursor->getFileClass();
        return UTSUCCESS;
    case 2: {
        if (Cursor->getFileClass() != cursor->SharedDesc)
            return currentOfNotPossible();
        // A handle of size 0 still gets one byte, so that the buffer is a real allocation.
        const U16 size = std::max<U16>(RowHandleSize, 1);
        // An earlier run may have left a handle here; it is freed before the pointer is replaced.
        delete[] cursor->RowHandle;
        cursor->RowHandle = new (std::nothrow) U8[size]();
        if (!cursor->RowHandle)
            return noMemory();
        return getRowHandle(cursor->RowHandle);
    }
    default: {
        U16 rowStatus = 0;
        if (getRandomRow(cursor->RowHandle, &rowStatus) != UTSUCCESS)
            return UTFAILURE;
        // Any row status but 0 means the cursor could not be placed on a usable row, which is
        // reported as an error and not as an empty result.
        return rowStatus == 0 ? UTSUCCESS : currentOfNotPossible();
    }
    }
}

UtStatus FlatTableAccess::deleteAllRows(U32* rowCount, unsigned int* notDone) {
    return Cursor->deleteAllRecords(rowCount, notDone);
}

UtStatus FlatTableAccess::deleteRow() { return Cursor->deleteCurrentRecord(); }
UtStatus FlatTableAccess::insertRow() { return Cursor->insertRecord(); }
bool FlatTableAccess::isReadOnly() const { return Cursor->isReadOnly(); }

UtStatus FlatTableAccess::lockRow() {
    // The null row is no record: there is nothing to lock.
    return PositionedToNullRow ? UTSUCCESS : Cursor->lockCurrentRecord();
}

UtStatus FlatTableAccess::patchRowHandles() { return Cursor->patchRecordHandles(); }
UtStatus FlatTableAccess::prepareForInsert() { return Cursor->prepareForInsert(); }
UtStatus FlatTableAccess::prepareForUpdate() { return Cursor->prepareForUpdate(); }

UtStatus FlatTableAccess::transformRowHandle(void* rowHandle, unsigned int* changed) {
    return Cursor->transformRecordHandle(rowHandle, changed);
}

UtStatus FlatTableAccess::unlockRow(const void* rowHandle) { return Cursor->unlockRecord(rowHandle); }
UtStatus FlatTableAccess::updateRow() { return Cursor->updateRecord(); }
bool FlatTableAccess::useTwoPassDelete() const { return Cursor->useTwoPassDelete(); }

// --- Plan dump ----------------------------------------------------------------------

void FlatTableAccess::dump(FlatOptPlan* plan, U16 indent) const {
    writeIndent(plan, indent);
    writeString(plan, "Table Access:");
    if (const FlatSharedDesc* table = Cursor ? Cursor->getFileClass() : nullptr)
        writeString(plan, table->getTableName());
    if (Alias) {
        writeString(plan, "   ");
        writeString(plan, Alias);
    }
    writeEndLine(plan);
    writeIndent(plan, indent);
    writeString(plan, "Implementation:");
    // Null shows up for a node that has been neither optimized nor executed, since execute
    // installs a scan when nothing was chosen.
    if (!Implementation) {
        writeString(plan, " Null");
    } else if (Implementation->getType() == FLAT_INDEXLOOKUP) {
        writeString(plan, " Index Lookup ");
        writeEndLine(plan);
        dumpIndexRanges(plan, static_cast<FlatIndexLookUp*>(Implementation)->getRangeDesc(), indent,
                        true);
    } else {
        writeString(plan, " Table Scan ");
    }
    // The index branch has already ended its line ahead of the ranges, so only the other two still
    // need it.
    if (!Implementation || Implementation->getType() != FLAT_INDEXLOOKUP)
        writeEndLine(plan);
    writeLine(plan, indent, "WhereFilter:");
    Filter.dump(plan, indent);
    dumpColumns(plan, indent);
}

// --- ORDER BY push-down -------------------------------------------------------------

namespace {

// Indexes are never read backwards; a conditional index lacks the records
// its condition leaves out.
bool givesOrderOfWholeTable(FlatOrderBy* orderBy, FlatFileIndex* index) {
    unsigned int reverse = 0;
    // The tests run from left to right, so a missing index is turned away before it is used;
    // callers may pass null.
    return index && !index->isForExpression() && !index->isForExpressionText() &&
           isOrderByASubsetOfIndex(orderBy, index, &reverse) && !reverse;
}

}  // namespace

// Takes the first index that gives the wanted order, without comparing costs among several. The
// ROWID index is tried last.
FlatFileIndex* FlatTableAccess::findIndexInOrder(FlatOrderBy* orderBy) {
    for (U16 i = 0; i < Cursor->getIndexCount(); ++i)
        if (givesOrderOfWholeTable(orderBy, Cursor->getIndex(i)))
            return Cursor->getIndex(i);
    FlatFileIndex* rowid = Cursor->getRowidIndex();
    return givesOrderOfWholeTable(orderBy, rowid) ? rowid : nullptr;
}

UtStatus FlatTableAccess::readThroughWholeIndex(FlatFileIndex* index) {
    auto* lookUp = new FlatIndexLookUp(this);
    if (!lookUp)
        return noMemory();
    if (lookUp->getRangeDesc()->allocateSingleIndexRange(index) != UTSUCCESS) {
        delete lookUp;
        return UTFAILURE;
    }
    // Replaced only after the range was set up, so a failure keeps the previous implementation.
    delete Implementation;
    Implementation = lookUp;
    return UTSUCCESS;
}

// Tries to let an index deliver the order so that no sort is needed. Success with the slot
// unchanged means that the ORDER BY stays where it is.
UtStatus FlatTableAccess::swapWithOrderBy(FlatResultSet** slot) {
    auto* orderBy = static_cast<FlatOrderBy*>(*slot);
    if (!Implementation)
        return UTSUCCESS;
    if (Implementation->getType() == FLAT_INDEXLOOKUP) {
        auto* lookUp = static_cast<FlatIndexLookUp*>(Implementation);
        unsigned int reverse = 0;
        // Order holds within a range but not across ranges: reading 10 to 20 and then 1 to 5 would
        // give 10 before 1. So just a look-up with a single range qualifies. Conditional indexes
        // are not excluded here, because the look-up reads through this index already and using
        // its order drops no further rows.
        auto* index = lookUp->getNumIndexRanges() == 1
                          ? dynamic_cast<FlatFileIndex*>(lookUp->getIndexRange(0)->getFileIndex())
                          : nullptr;
        if (index && isOrderByASubsetOfIndex(orderBy, index, &reverse) && !reverse)
            return flatServeOrderByFromIndex(slot);
        return UTSUCCESS;
    }
    FlatFileIndex* index = findIndexInOrder(orderBy);
    if (!index)
        return UTSUCCESS;
    // The scan gives way to a read of the whole index. The filter is still tested in
    // getNewFirstRow and getNextRow, so the same rows come back, now in index order.
    if (readThroughWholeIndex(index) != UTSUCCESS)
        return UTFAILURE;
    return flatServeOrderByFromIndex(slot);
}
