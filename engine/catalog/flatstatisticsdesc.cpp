/*
 * Answers SQLStatistics for one named table: a row for the table, then rows for the indexes that
 * pass isListed. getResultSet opens and locks the table first, because the row builders read the
 * shared Cursor. Both builders start from tableColumns and append ten values, which gives the 13
 * columns of the result. A failure stops the work with the rows made so far still in the result.
 */
#include "flatstatisticsdesc.h"

#include "flatconn.h"
#include "flatcurs.h"
#include "flatndx.h"
#include "utstr.h"

namespace {

// The page count that addTableRow shows as NULL instead of as a number.
constexpr U32 NO_PAGE_COUNT = 0xFFFFFFFF;

// Keeps an unknown figure apart from a real 0: the number is ignored when isNull is set.
BaseMemValue optional(U32 number, bool isNull) {
    return isNull ? BaseMemValue::null() : BaseMemValue::number(number);
}

}  // namespace

UtStatus FlatStatisticsDesc::setParameters(const BaseCatalogRequest& request) {
    if (FlatCatalogDesc::setParameters(request) != UTSUCCESS)
        return UTFAILURE;
    UniqueFlag = request.Unique;
    return UTSUCCESS;
}

// Needs an open Cursor, as the table name is read from it; the owner is the one given in the
// request.
std::vector<BaseMemValue> FlatStatisticsDesc::tableColumns() const {
    return {baseCatalogText(resultQualifier().get()), baseCatalogText(givenOwner().get()),
            baseCatalogText(strChars(Cursor->getTableName()))};
}

UtStatus FlatStatisticsDesc::getResultSet(BaseMemResult* result) {
    bool found = false;
    if (openNamedTable(&found) != UTSUCCESS || !found)
        return found ? UTFAILURE : UTSUCCESS;
    FlatCatalogTableLock lock(Cursor);
    // The order matters: the table row is tried only once the lock is held, and it comes before
    // the index rows.
    if (lock.getStatus() != UTSUCCESS || addTableRow(result) != UTSUCCESS)
        return UTFAILURE;
    for (U16 i = 0; i < Cursor->getIndexCount(); ++i) {
        FlatFileIndex* index = Cursor->getIndex(i);
        if (isListed(index) && addIndexRows(index, result) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

bool FlatStatisticsDesc::isListed(FlatFileIndex* index) const {
    // Applies only when unique indexes are asked for; otherwise an index passes whether unique or
    // not.
    if (UniqueFlag == SQL_INDEX_UNIQUE && !index->isAnsiUnique())
        return false;
    return !(connection()->isHideComplexIndexes() && index->isIndexComplex());
}

UtStatus FlatStatisticsDesc::addTableRow(BaseMemResult* result) {
    U32 pages = 0;
    if (Cursor->getMaxPages(&pages) != UTSUCCESS)
        return UTFAILURE;
    std::vector<BaseMemValue> row = tableColumns();
    // A table row describes no index, so the index columns are NULL and only the type and the page
    // count carry values.
    row.insert(row.end(), {BaseMemValue::null(), BaseMemValue::null(), BaseMemValue::null(),
                           BaseMemValue::number(SQL_TABLE_STAT), BaseMemValue::null(), BaseMemValue::null(),
                           BaseMemValue::null(), BaseMemValue::null(), optional(pages, pages == NO_PAGE_COUNT),
                           BaseMemValue::null()});
    result->addRow(std::move(row));
    return UTSUCCESS;
}

UtStatus FlatStatisticsDesc::addIndexRows(FlatFileIndex* index, BaseMemResult* result) {
    // One byte more than the longest name leaves room for the terminating NUL.
    U8 qualifier[BASE_CATALOG_NAME_MAX + 1] = {};
    unsigned int qualifierNull = 0;
    U32 cardinality = 0;
    U16 cardinalityNull = 0;
    U32 pages = 0;
    U16 pagesNull = 0;
    // These figures belong to the whole index. They are read once before the loop, so a failure
    // adds no row for this index, and each key field's row repeats them.
    if (index->getQualifier(qualifier, sizeof qualifier, &qualifierNull) != UTSUCCESS ||
        index->getUniqueCount(&cardinality, &cardinalityNull) != UTSUCCESS ||
        index->getPages(&pages, &pagesNull) != UTSUCCESS)
        return UTFAILURE;
    const U8* filter = index->getForExpressionText();
    for (U16 k = 0; k < index->getKeyFieldsCnt(); ++k) {
        const FlatFileIndexKey* key = index->getFlatFileIndexKey(k);
        // The collation is a single character; the added NUL makes it a string for
        // baseCatalogText.
        const char collation[2] = {static_cast<char>(key->getCollation()), '\0'};
        std::vector<BaseMemValue> row = tableColumns();
        // The first value is NON_UNIQUE, the reverse of isAnsiUnique: a unique index gives
        // SQL_FALSE.
        row.insert(row.end(), {
                                  BaseMemValue::number(index->isAnsiUnique() ? SQL_FALSE : SQL_TRUE),
                                  qualifierNull ? BaseMemValue::null() : baseCatalogText(strChars(qualifier)),
                                  baseCatalogText(strChars(index->getIndexName())),
                                  BaseMemValue::number(index->getType()),
                                  BaseMemValue::number(k + 1),
                                  baseCatalogText(strChars(key->getIndexExprText())),
                                  baseCatalogText(collation),
                                  optional(cardinality, cardinalityNull),
                                  optional(pages, pagesNull),
                                  baseCatalogText(filter ? strChars(filter) : nullptr),
                              });
        result->addRow(std::move(row));
    }
    return UTSUCCESS;
}
