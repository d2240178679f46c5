// FlatStatisticsDesc: SQLStatistics. The row of the table itself comes
// first (type 0, its pages), then one row per key field of each index, in
// the cursor's order of indexes; with unique indexes asked for, the others
// are left out, and on a connection that hides complex indexes so are
// indexes over expressions. A failing index query fails the whole call.
#pragma once

#include "flatcata.h"

class FlatFileIndex;

class FlatStatisticsDesc : public FlatCatalogDesc {
public:
    explicit FlatStatisticsDesc(FlatStatement* statement) : FlatCatalogDesc(statement) {}

protected:
    UtStatus setParameters(const BaseCatalogRequest& request) override;
    UtStatus getResultSet(BaseMemResult* result) override;

private:
    bool isListed(FlatFileIndex* index) const;
    UtStatus addTableRow(BaseMemResult* result);
    UtStatus addIndexRows(FlatFileIndex* index, BaseMemResult* result);
    // The first three columns of every row.
    std::vector<BaseMemValue> tableColumns() const;

    U16 UniqueFlag = SQL_INDEX_ALL;
};
