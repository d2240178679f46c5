// The catalog functions: the request is checked, SQLTables' special
// enumerations are told apart, and the engine fills a result of the
// function's shape, which opens as the statement's cursor.
#include "basestmt.h"

#include "api/apicall.h"

#include "basecatalog.h"
#include "baseconn.h"
#include "baseenv.h"

namespace {

// Tests the type, then the scope, then the nullability, and stops at the first bad one, so a
// request with several bad values reports a single state.
UtStatus checkSpecialColumns(const BaseCatalogRequest& request) {
    if (request.ColType != SQL_BEST_ROWID && request.ColType != SQL_ROWVER)
        return baseFailStatus(BASE_STATE_BAD_COLUMN_TYPE);
    // The ODBC scopes run from 0 to 2, with SQL_SCOPE_SESSION the highest: a scope of 3 fails
    // here.
    if (request.Scope > SQL_SCOPE_SESSION)
        return baseFailStatus(BASE_STATE_BAD_SCOPE);
    if (request.Nullable != SQL_NO_NULLS && request.Nullable != SQL_NULLABLE)
        return baseFailStatus(BASE_STATE_BAD_NULLABLE);
    return UTSUCCESS;
}

UtStatus checkRequest(const BaseCatalogRequest& request) {
    switch (request.Function) {
    case CATALOG_STATISTICS:
        if (request.Unique != SQL_INDEX_UNIQUE && request.Unique != SQL_INDEX_ALL)
            return baseFailStatus(BASE_STATE_BAD_UNIQUENESS);
        // Statistics need a table name just as primary keys do, so a valid Unique still has to
        // pass the next test.
        [[fallthrough]];
    case CATALOG_PRIMARY_KEYS:
        return request.Name.Given ? UTSUCCESS : baseFailStatus(BASE_STATE_NULL_POINTER);
    case CATALOG_SPECIAL_COLUMNS:
        if (!request.Name.Given)
            return baseFailStatus(BASE_STATE_NULL_POINTER);
        return checkSpecialColumns(request);
    case CATALOG_FOREIGN_KEYS:
        // Either side of the key is enough: only a request naming neither table is refused.
        return request.Name.Given || request.FKName.Given ? UTSUCCESS
                                                          : baseFailStatus(BASE_STATE_NULL_POINTER);
    default:
        return UTSUCCESS;
    }
}

}  // namespace

// Refusals come before the result is allocated, so a call in the wrong state or with bad arguments
// opens no cursor.
SQLRETURN BaseStatement::apiCatalog(BaseCatalogRequest& request) {
    SQLRETURN rc = checkCanPrepare();
    if (rc != SQL_SUCCESS)
        return rc;
    if (checkRequest(request) != UTSUCCESS)
        return SQL_ERROR;
    const bool odbc2 = OwnerCon->getOwnerEnv()->getOdbc2Behavior();
    // The result stays owned here while the engine fills it through a plain pointer; a failed
    // status frees it on return.
    std::unique_ptr<BaseMemResult> result(new BaseMemResult(baseCatalogColumns(request.Function, odbc2)));
    UtStatus status = UTSUCCESS;
    switch (request.Function) {
    case CATALOG_TABLES: status = executeTables(request, result.get()); break;
    case CATALOG_COLUMNS: status = executeColumns(request, result.get()); break;
    case CATALOG_STATISTICS: status = executeStatistics(request, result.get()); break;
    case CATALOG_PRIMARY_KEYS: status = executePrimary(request, result.get()); break;
    case CATALOG_FOREIGN_KEYS: status = executeForeign(request, result.get()); break;
    case CATALOG_SPECIAL_COLUMNS: status = executeSpecial(request, result.get()); break;
    default: break;  // no privileges and no procedures: the empty result
    }
    if (status != UTSUCCESS)
        return SQL_ERROR;
    // Ownership passes on with the move, so result must not be used after this. A result without
    // rows is opened too.
    return baseResult(openMemResult(std::move(result)));
}

