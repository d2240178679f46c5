/*
 * Answers SQLSpecialColumns for one named table, either with the ROWID pseudo-column or with the
 * fields that carry a row version. setParameters keeps the kind of column asked for and the wish
 * about nullable ones. getResultSet opens and locks the table, then hands over to one of two
 * methods that read the shared Cursor.
 */
#include "flatspecialdesc.h"

#include "basetypes.h"
#include "flatcurs.h"
#include "utstr.h"

namespace {

// The ROWID pseudo-column: a record number of up to ten digits.
constexpr S16 ROWID_SQL_TYPE = SQL_DECIMAL;
constexpr S32 ROWID_PRECISION = 10;

}  // namespace

UtStatus FlatSpecialDesc::setParameters(const BaseCatalogRequest& request) {
    if (FlatCatalogDesc::setParameters(request) != UTSUCCESS)
        return UTFAILURE;
    ColType = request.ColType;
    Nullable = request.Nullable;
    return UTSUCCESS;
}

UtStatus FlatSpecialDesc::getResultSet(BaseMemResult* result) {
    bool found = false;
    // found alone picks the outcome: false gives an empty success, true means that the open
    // failed.
    if (openNamedTable(&found) != UTSUCCESS || !found)
        return found ? UTFAILURE : UTSUCCESS;
    FlatCatalogTableLock lock(Cursor);
    if (lock.getStatus() != UTSUCCESS)
        return UTFAILURE;
    // Every kind other than SQL_BEST_ROWID is answered with row version columns.
    if (ColType == SQL_BEST_ROWID)
        addRowId(result);
    else
        addRowVersions(result);
    return UTSUCCESS;
}

void FlatSpecialDesc::addRowId(BaseMemResult* result) {
    // Without a ROWID index the table offers no row identifier, so the result stays empty.
    if (!Cursor->getRowidIndex())
        return;
    result->addRow({BaseMemValue::number(SQL_SCOPE_TRANSACTION), BaseMemValue::text("ROWID"),
                    BaseMemValue::number(ROWID_SQL_TYPE), BaseMemValue::text("ROWID"),
                    BaseMemValue::number(ROWID_PRECISION), BaseMemValue::number(ROWID_PRECISION),
                    BaseMemValue::number(0), BaseMemValue::number(SQL_PC_PSEUDO)});
}

// A row version column is a real field: its length is its precision.
void FlatSpecialDesc::addRowVersions(BaseMemResult* result) {
    for (U16 field = 0; field < Cursor->getNumFields(); ++field) {
        if (!Cursor->getFieldRowVerType(field))
            continue;
        // Compared with SQL_NO_NULLS, so a field of unknown nullability is left out too.
        if (Nullable == SQL_NO_NULLS && Cursor->getFieldNullable(field) != SQL_NO_NULLS)
            continue;
        const S16 sqlType = Cursor->getFieldSqlType(field);
        const U32 precision = Cursor->getFieldPrecision(field);
        // The scope is NULL because it applies to row identifiers only.
        result->addRow({BaseMemValue::null(), baseCatalogText(strChars(Cursor->getFieldName(field))),
                        BaseMemValue::number(isOdbc2() ? baseOdbc2Type(sqlType) : sqlType),
                        baseCatalogText(strChars(Cursor->getFieldNativeTypeName(field))),
                        BaseMemValue::number(precision), BaseMemValue::number(precision),
                        BaseMemValue::number(Cursor->getFieldScale(field)),
                        BaseMemValue::number(SQL_PC_NOT_PSEUDO)});
    }
}
