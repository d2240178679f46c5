/*
 * Answers SQLTables, either as a list of tables or as one of the enumerations of owners,
 * qualifiers or table types. setParameters stores the result type and the wanted kinds, and
 * getResultSet picks the method by that type. The lists are nested: qualifiers, then the owners of
 * each, then the names under each owner. All rows have five values, with NULL in the columns that
 * an enumeration does not fill.
 */
#include "flattabledesc.h"

#include "flatconn.h"

namespace {

// The order here is the order of the rows: addTables finishes one kind before it starts the next,
// and addTableTypes follows it too.
constexpr FlatCatalogKind KINDS[] = {CATALOG_KIND_TABLE, CATALOG_KIND_VIEW, CATALOG_KIND_SYSTEM_TABLE,
                                     CATALOG_KIND_ALIAS, CATALOG_KIND_SYNONYM};

}  // namespace

// Used both for table rows and for the list of types, so an override changes the two together.
const char* FlatTableDesc::getTypeName(FlatCatalogKind kind) const {
    switch (kind) {
    case CATALOG_KIND_TABLE: return "TABLE";
    case CATALOG_KIND_VIEW: return "VIEW";
    case CATALOG_KIND_SYSTEM_TABLE: return "SYSTEM TABLE";
    case CATALOG_KIND_ALIAS: return "ALIAS";
    case CATALOG_KIND_SYNONYM: return "SYNONYM";
    }
    // Reached only by a value that is none of the enumerators above.
    return "";
}

UtStatus FlatTableDesc::setParameters(const BaseCatalogRequest& request) {
    if (FlatCatalogDesc::setParameters(request) != UTSUCCESS)
        return UTFAILURE;
    // Here the qualifier is marked as a pattern as well as the owner and the table.
    WildQualifier = WildOwner = WildTable = true;
    ResultType = request.ResultType;
    Tables = request.Tables;
    Views = request.Views;
    SystemTables = request.SystemTables;
    Aliases = request.Aliases;
    Synonyms = request.Synonyms;
    // The enumerations ask with empty strings for "every one".
    if (ResultType == TABLES_OWNERS)
        Qualifier = BaseCatalogName();
    // Clearing the name keeps an empty string from acting as a filter on the enumeration.
    if (ResultType == TABLES_DATABASES)
        OwnerName = BaseCatalogName();
    return UTSUCCESS;
}

UtStatus FlatTableDesc::getResultSet(BaseMemResult* result) {
    switch (ResultType) {
    case TABLES_NORMAL: return addTables(result);
    case TABLES_OWNERS: return addOwners(result);
    case TABLES_DATABASES: return addQualifiers(result);
    case TABLES_TABLETYPES: addTableTypes(result); return UTSUCCESS;
    }
    // A result type without a case above is reported as an error rather than as an empty list.
    addOdbcError(BASE_STATE_NOT_IMPLEMENTED);
    return UTFAILURE;
}

bool FlatTableDesc::isWanted(FlatCatalogKind kind) const {
    // Indexed by kind, so the flags must stand in the order of the FlatCatalogKind values; a new
    // kind needs its flag at the matching place.
    const bool wanted[] = {Tables, Views, SystemTables, Aliases, Synonyms};
    return wanted[kind];
}

UtStatus FlatTableDesc::addTables(BaseMemResult* result) {
    // Kinds not asked for are skipped before any listing, so they cost no catalog access.
    for (FlatCatalogKind kind : KINDS)
        if (isWanted(kind) && addTablesOfKind(kind, result) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

// Qualifiers and owners are listed afresh for each kind. A listing that fails returns at once,
// while an empty one just adds no rows.
UtStatus FlatTableDesc::addTablesOfKind(FlatCatalogKind kind, BaseMemResult* result) {
    std::vector<FlatCatalogName> qualifiers;
    if (listQualifiers(&qualifiers) != UTSUCCESS)
        return UTFAILURE;
    for (const FlatCatalogName& qualifier : qualifiers) {
        std::vector<FlatCatalogName> owners;
        if (listOwners(qualifier, &owners) != UTSUCCESS)
            return UTFAILURE;
        for (const FlatCatalogName& owner : owners) {
            std::vector<std::string> names;
            if (listNames(kind, qualifier, owner, &names) != UTSUCCESS)
                return UTFAILURE;
            for (const std::string& name : names)
                result->addRow({baseCatalogText(qualifier.get()), baseCatalogText(owner.get()),
                                baseCatalogText(name.c_str()), baseCatalogText(getTypeName(kind)),
                                BaseMemValue::null()});
        }
    }
    return UTSUCCESS;
}

// Only owners the connection enumerates are listed: a database without
// owners has none to list.
UtStatus FlatTableDesc::addOwners(BaseMemResult* result) {
    if (!connection()->canIterateOwner())
        return UTSUCCESS;
    std::vector<FlatCatalogName> qualifiers;
    if (listQualifiers(&qualifiers) != UTSUCCESS)
        return UTFAILURE;
    for (const FlatCatalogName& qualifier : qualifiers) {
        std::vector<FlatCatalogName> owners;
        if (listOwners(qualifier, &owners) != UTSUCCESS)
            return UTFAILURE;
        // Only the owner column is filled; the qualifier it was found under is not shown.
        for (const FlatCatalogName& owner : owners)
            result->addRow({BaseMemValue::null(), baseCatalogText(owner.get()), BaseMemValue::null(),
                            BaseMemValue::null(), BaseMemValue::null()});
    }
    return UTSUCCESS;
}

UtStatus FlatTableDesc::addQualifiers(BaseMemResult* result) {
    std::vector<FlatCatalogName> qualifiers;
    if (listQualifiers(&qualifiers) != UTSUCCESS)
        return UTFAILURE;
    for (const FlatCatalogName& qualifier : qualifiers)
        if (!qualifier.Null)
            result->addRow({baseCatalogText(qualifier.get()), BaseMemValue::null(), BaseMemValue::null(),
                            BaseMemValue::null(), BaseMemValue::null()});
    return UTSUCCESS;
}

void FlatTableDesc::addTableTypes(BaseMemResult* result) {
    // The request's flags play no part here: a type is listed if canEnumerate accepts its kind.
    for (FlatCatalogKind kind : KINDS)
        if (canEnumerate(kind))
            result->addRow({BaseMemValue::null(), BaseMemValue::null(), BaseMemValue::null(),
                            baseCatalogText(getTypeName(kind)), BaseMemValue::null()});
}
