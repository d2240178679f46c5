/*
 * Answers SQLForeignKeys by opening one table, walking its referential-integrity links and opening
 * the table at the other end of each link it takes. The given names decide which table is opened:
 * the primary-key table if there is one, otherwise the foreign-key table. isTaken then filters the
 * links to suit that choice, and addLinkRows puts the two cursors in primary and foreign order.
 * Cursor stays on the first table throughout.
 */
#include "flatforeignkeys.h"

#include "flatconn.h"
#include "flatcurs.h"
#include "flatndx.h"
#include "utstr.h"

#include <memory>

namespace {

// One side's qualifier, owner, table and column; addLinkRows joins two of these to form the first
// eight columns.
std::vector<BaseMemValue> sideColumns(FlatCursor* cursor, U16 field) {
    return {baseCatalogText(strChars(cursor->getQualifier())), baseCatalogText(strChars(cursor->getOwner())),
            baseCatalogText(strChars(cursor->getTableName())), baseCatalogText(strChars(cursor->getFieldName(field)))};
}

// What UPDATE_RULE and DELETE_RULE say of a link that cascades or not.
S64 rule(bool cascades) { return cascades ? SQL_CASCADE : SQL_RESTRICT; }

}  // namespace

UtStatus FlatForeignKeys::setParameters(const BaseCatalogRequest& request) {
    if (FlatCatalogDesc::setParameters(request) != UTSUCCESS)
        return UTFAILURE;
    // A foreign-key qualifier or owner is refused when the database has no such level, rather than
    // being ignored.
    if ((request.FKQualifier.hasText() && !connection()->doesDatabaseSupportQualifier()) ||
        (request.FKOwner.hasText() && !connection()->doesDatabaseSupportOwner())) {
        addOdbcError(BASE_STATE_NOT_IMPLEMENTED);
        return UTFAILURE;
    }
    FKQualifier = request.FKQualifier;
    FKOwner = request.FKOwner;
    FKName = request.FKName;
    return UTSUCCESS;
}

UtStatus FlatForeignKeys::getResultSet(BaseMemResult* result) {
    // With neither table named there is nothing to open, and the result is empty but successful.
    const bool primaryGiven = TableName.hasText();
    if (!primaryGiven && !FKName.hasText())
        return UTSUCCESS;
    // The links are read from the primary-key table when it is given.
    const FlatCatalogName qualifier =
        primaryGiven ? resultQualifier()
                     : (FKQualifier.hasText() ? FlatCatalogName::of(FKQualifier.Text) : resultQualifier());
    const BaseCatalogName& owner = primaryGiven ? OwnerName : FKOwner;
    const FlatCatalogName ownerName = owner.hasText() ? FlatCatalogName::of(owner.Text) : FlatCatalogName::none();
    if (openTable(qualifier, ownerName, primaryGiven ? TableName.Text : FKName.Text) != UTSUCCESS)
        return UTFAILURE;
    // A constructor cannot return a status, so the outcome of locking is asked for separately
    // before the links are read.
    FlatCatalogTableLock lock(Cursor);
    if (lock.getStatus() != UTSUCCESS)
        return UTFAILURE;
    for (U16 i = 0; i < Cursor->getReferentialIntegrityCount(); ++i) {
        const FlatReferentialIntegrity* link = Cursor->getReferentialIntegrity(i);
        if (isTaken(link) && addLinkRows(link, result) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// With one table given, the side decides: the primary-key table takes links where it is master,
// the foreign-key table those where it is not. With both given, Cursor is on the primary-key table
// and the link's other end is compared with the foreign-key names; a qualifier or owner without
// text is not compared.
bool FlatForeignKeys::isTaken(const FlatReferentialIntegrity* link) const {
    if (!FKName.hasText())
        return link->isMaster();
    if (!TableName.hasText())
        return !link->isMaster();
    if (FKQualifier.hasText() && !sameTableName(strChars(link->getOtherQualifier()), FKQualifier.Text))
        return false;
    if (FKOwner.hasText() && !sameTableName(strChars(link->getOtherOwner()), FKOwner.Text))
        return false;
    return sameTableName(strChars(link->getOtherTableName()), FKName.Text);
}

// The other table of the link lies in this table's qualifier and owner.
UtStatus FlatForeignKeys::addLinkRows(const FlatReferentialIntegrity* link, BaseMemResult* result) {
    FlatCursor* opened = nullptr;
    if (connection()->openCursor(&opened, link->getOtherQualifier(), link->getOtherOwner(),
                                 link->getOtherTableName(), nullptr, nullptr) != UTSUCCESS)
        return UTFAILURE;
    // Takes ownership of the opened cursor, so it is released on return.
    const std::unique_ptr<FlatCursor> other(opened);
    // isMaster says that the table in Cursor is the primary side. Cursors and field numbers must
    // be swapped by the same test, or columns would be paired with the wrong table.
    FlatCursor* primary = link->isMaster() ? Cursor : other.get();
    FlatCursor* foreign = link->isMaster() ? other.get() : Cursor;
    for (U16 k = 0; k < link->getLinkedFieldsCount(); ++k) {
        const U16 primaryField = link->isMaster() ? link->getThisTableField(k) : link->getOtherTableField(k);
        const U16 foreignField = link->isMaster() ? link->getOtherTableField(k) : link->getThisTableField(k);
        std::vector<BaseMemValue> row = sideColumns(primary, primaryField);
        const std::vector<BaseMemValue> foreignSide = sideColumns(foreign, foreignField);
        row.insert(row.end(), foreignSide.begin(), foreignSide.end());
        // Six more values complete the 14 columns. A link over two field pairs gives two rows with
        // sequence numbers 1 and 2, and the same rules and names.
        row.insert(row.end(), {BaseMemValue::number(k + 1), BaseMemValue::number(rule(link->isCascadeUpdate())),
                               BaseMemValue::number(rule(link->isCascadeDelete())),
                               baseCatalogText(strChars(link->getName())),
                               baseCatalogText(strChars(link->getPKName())),
                               BaseMemValue::number(SQL_NOT_DEFERRABLE)});
        result->addRow(std::move(row));
    }
    return UTSUCCESS;
}
