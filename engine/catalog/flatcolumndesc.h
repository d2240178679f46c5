// FlatColumnDesc: SQLColumns. For every table that matches the request's
// owner and table patterns (the qualifier is no pattern), the table is
// opened and each field whose name matches the column pattern gives a row,
// numbered by its position in the table from 1. A default value appears as
// the literal that would write it in SQL: a string in quotes (at most 252
// bytes of it), a date, time or timestamp as DATE '...', TIME '...' or
// TIMESTAMP '...'. A table that cannot be opened fails the whole call.
#pragma once

#include "flatcata.h"

class FlatColumnDesc : public FlatCatalogDesc {
public:
    explicit FlatColumnDesc(FlatStatement* statement) : FlatCatalogDesc(statement) {}

protected:
    UtStatus setParameters(const BaseCatalogRequest& request) override;
    UtStatus getResultSet(BaseMemResult* result) override;

private:
    UtStatus addTableColumns(const FlatCatalogName& qualifier, const FlatCatalogName& owner,
                             const std::string& table, BaseMemResult* result);
    UtStatus addColumn(const FlatCatalogName& qualifier, const FlatCatalogName& owner, const std::string& table,
                       U16 field, BaseMemResult* result);

    BaseCatalogName ColumnName;
};
