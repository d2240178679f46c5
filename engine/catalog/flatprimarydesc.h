// FlatPrimaryDesc: SQLPrimaryKeys. One row per key field of each index the
// driver marks as the table's primary key; a table without one has none.
#pragma once

#include "flatcata.h"

class FlatPrimaryDesc : public FlatCatalogDesc {
public:
    explicit FlatPrimaryDesc(FlatStatement* statement) : FlatCatalogDesc(statement) {}

protected:
    UtStatus getResultSet(BaseMemResult* result) override;
};
