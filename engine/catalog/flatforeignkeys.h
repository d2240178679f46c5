// FlatForeignKeys: SQLForeignKeys, from the referential-integrity links
// the driver describes. With only the primary-key table given it lists the
// links of the tables that refer to it; with only the foreign-key table,
// the links it makes to others; with both, the links between the two. One
// row per linked field pair, numbered from 1 within the link.
#pragma once

#include "flatcata.h"

class FlatReferentialIntegrity;

class FlatForeignKeys : public FlatCatalogDesc {
public:
    explicit FlatForeignKeys(FlatStatement* statement) : FlatCatalogDesc(statement) {}

protected:
    // The primary-key table is held in Qualifier, OwnerName and TableName.
    UtStatus setParameters(const BaseCatalogRequest& request) override;
    UtStatus getResultSet(BaseMemResult* result) override;

private:
    bool isTaken(const FlatReferentialIntegrity* link) const;
    UtStatus addLinkRows(const FlatReferentialIntegrity* link, BaseMemResult* result);

    BaseCatalogName FKQualifier;
    BaseCatalogName FKOwner;
    BaseCatalogName FKName;
};
