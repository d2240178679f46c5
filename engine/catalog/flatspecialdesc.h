// FlatSpecialDesc: SQLSpecialColumns. The best row identifier is the ROWID
// pseudo-column when the table has a ROWID index; the row version columns
// are the fields the driver marks as changing with every update, without
// the nullable ones when the request excludes them.
#pragma once

#include "flatcata.h"

class FlatSpecialDesc : public FlatCatalogDesc {
public:
    explicit FlatSpecialDesc(FlatStatement* statement) : FlatCatalogDesc(statement) {}

protected:
    UtStatus setParameters(const BaseCatalogRequest& request) override;
    UtStatus getResultSet(BaseMemResult* result) override;

private:
    void addRowId(BaseMemResult* result);
    void addRowVersions(BaseMemResult* result);

    U16 ColType = SQL_BEST_ROWID;
    U16 Nullable = SQL_NULLABLE;
};
