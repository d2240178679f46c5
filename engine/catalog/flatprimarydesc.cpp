/*
 * Answers SQLPrimaryKeys by opening and locking the named table, then scanning its indexes for
 * those marked primary.
 */
#include "flatprimarydesc.h"

#include "flatcurs.h"
#include "flatndx.h"
#include "utstr.h"

UtStatus FlatPrimaryDesc::getResultSet(BaseMemResult* result) {
    bool found = false;
    // A table not found is an empty success; found true here means that opening it failed.
    if (openNamedTable(&found) != UTSUCCESS || !found)
        return found ? UTFAILURE : UTSUCCESS;
    FlatCatalogTableLock lock(Cursor);
    if (lock.getStatus() != UTSUCCESS)
        return UTFAILURE;
    for (U16 i = 0; i < Cursor->getIndexCount(); ++i) {
        const FlatFileIndex* index = Cursor->getIndex(i);
        if (!index->isPrimaryKey())
            continue;
        // The sequence restarts with each index: two key fields give 1 and 2.
        for (U16 k = 0; k < index->getKeyFieldsCnt(); ++k)
            result->addRow({baseCatalogText(resultQualifier().get()), baseCatalogText(givenOwner().get()),
                            baseCatalogText(strChars(Cursor->getTableName())),
                            baseCatalogText(strChars(index->getFlatFileIndexKey(k)->getIndexExprText())),
                            BaseMemValue::number(k + 1), baseCatalogText(strChars(index->getIndexName()))});
    }
    return UTSUCCESS;
}
