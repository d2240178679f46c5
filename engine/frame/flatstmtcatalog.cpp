// The catalog functions of the statement: a descriptor of each kind,
// made by a factory that a format driver may override, builds the rows.
#include "flatstmt.h"

#include "flatcolumndesc.h"
#include "flatconn.h"
#include "flatforeignkeys.h"
#include "flatprimarydesc.h"
#include "flatspecialdesc.h"
#include "flatstatisticsdesc.h"
#include "flattabledesc.h"

#include <memory>
#include <new>

namespace {

// Gives the new descriptor back as its base type, so that the engine's own and a driver's
// replacement run through the same path. A null return has already pushed its diagnostic here.
template <class T>
FlatCatalogDesc* made(FlatStatement* statement) {
    FlatCatalogDesc* desc = new T(statement);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

}  // namespace

FlatCatalogDesc* FlatStatement::allocTableDesc() { return made<FlatTableDesc>(this); }
FlatCatalogDesc* FlatStatement::allocColumnDesc() { return made<FlatColumnDesc>(this); }
FlatCatalogDesc* FlatStatement::allocStatisticsDesc() { return made<FlatStatisticsDesc>(this); }
FlatCatalogDesc* FlatStatement::allocPrimaryKeysDesc() { return made<FlatPrimaryDesc>(this); }
FlatCatalogDesc* FlatStatement::allocSpecialDesc() { return made<FlatSpecialDesc>(this); }

// Takes ownership of desc, which is destroyed on every way out, so what the caller is to read must
// be in result by then. The descriptor is never installed in FlatDesc: a prepared statement's
// descriptor stays as it was.
UtStatus FlatStatement::runCatalog(FlatCatalogDesc* desc, const BaseCatalogRequest& request,
                                   BaseMemResult* result) {
    std::unique_ptr<FlatCatalogDesc> owned(desc);
    // The factory has pushed the reason already; another diagnostic here would report one failure
    // twice.
    if (!owned)
        return UTFAILURE;
    try {
        return owned->executeCatalog(request, result);
    } catch (const std::bad_alloc&) {
        // Running out of memory while the rows are built becomes a status; other exceptions pass
        // through.
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

UtStatus FlatStatement::executeTables(const BaseCatalogRequest& request, BaseMemResult* result) {
    return runCatalog(allocTableDesc(), request, result);
}

UtStatus FlatStatement::executeColumns(const BaseCatalogRequest& request, BaseMemResult* result) {
    return runCatalog(allocColumnDesc(), request, result);
}

UtStatus FlatStatement::executeStatistics(const BaseCatalogRequest& request, BaseMemResult* result) {
    return runCatalog(allocStatisticsDesc(), request, result);
}

UtStatus FlatStatement::executePrimary(const BaseCatalogRequest& request, BaseMemResult* result) {
    return runCatalog(allocPrimaryKeysDesc(), request, result);
}

UtStatus FlatStatement::executeForeign(const BaseCatalogRequest& request, BaseMemResult* result) {
    // Made directly, with no virtual factory between: a driver that wants its own foreign keys has
    // to override executeForeign itself.
    return runCatalog(made<FlatForeignKeys>(this), request, result);
}

// A best row identifier wider than a transaction, or on a connection
// without ROWID, has nothing to list.
UtStatus FlatStatement::executeSpecial(const BaseCatalogRequest& request, BaseMemResult* result) {
    // SQL_SCOPE_SESSION (2) exceeds SQL_SCOPE_TRANSACTION (1), so such a request succeeds with
    // result untouched. Column types other than SQL_BEST_ROWID skip both tests and reach the
    // descriptor.
    if (request.ColType == SQL_BEST_ROWID &&
        (request.Scope > SQL_SCOPE_TRANSACTION || !getFlatConnection()->canHaveRowID()))
        return UTSUCCESS;
    return runCatalog(allocSpecialDesc(), request, result);
}
