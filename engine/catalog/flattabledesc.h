// FlatTableDesc: SQLTables. Lists the tables, views, system tables, aliases
// and synonyms whose qualifier, owner and name match the request's
// patterns, in that order of types, each type qualifier by qualifier and
// owner by owner; or, for the enumerations ODBC names by "%", the
// qualifiers, the owners or the table types. Remarks are always NULL.
#pragma once

#include "flatcata.h"

class FlatTableDesc : public FlatCatalogDesc {
public:
    explicit FlatTableDesc(FlatStatement* statement) : FlatCatalogDesc(statement) {}

    // The TABLE_TYPE text of kind.
    virtual const char* getTypeName(FlatCatalogKind kind) const;

protected:
    UtStatus setParameters(const BaseCatalogRequest& request) override;
    UtStatus getResultSet(BaseMemResult* result) override;

private:
    UtStatus addTables(BaseMemResult* result);
    UtStatus addTablesOfKind(FlatCatalogKind kind, BaseMemResult* result);
    UtStatus addOwners(BaseMemResult* result);
    UtStatus addQualifiers(BaseMemResult* result);
    void addTableTypes(BaseMemResult* result);
    bool isWanted(FlatCatalogKind kind) const;

    BaseTablesResultType ResultType = TABLES_NORMAL;
    bool Tables = false;
    bool Views = false;
    bool SystemTables = false;
    bool Aliases = false;
    bool Synonyms = false;
};
