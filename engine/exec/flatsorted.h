// FlatSortedResultSet: the base of the nodes that read their whole child
// on the first fetch and give its rows back in an order of their own
// (ORDER BY, DISTINCT). Each child row becomes one record of an external
// sort: the node's sort keys, then the child's row handle. The sorted
// handles are numbered in the query's temporary file, and every row is
// then served by repositioning the child, so the sort never carries whole
// rows.
//
// Costs: the child is read once per execution and repositioned once per
// row returned.
#pragma once

#include "flatordinal.h"

class UtSort;

class FlatSortedResultSet : public FlatOrdinalResultSet {
public:
    using FlatOrdinalResultSet::FlatOrdinalResultSet;

    FlatCost getExecutionCost() override;
    FlatCost getFetchAllCost() override;
    void setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls,
                                U32 numRepositions) override;

protected:
    // Sets the record length of sort to keyLength plus the child's handle
    // (3951 beyond what a record can hold).
    UtStatus setRecordLength(UtSort* sort, U32 keyLength);
    // Reads the child into sort (laid out by the caller), numbers the
    // records in sorted order and stands on the first; with skipDuplicates
    // a record equal in every key to the one before it is left out, so
    // that of equal rows the first in sort order stays.
    UtStatus sortChild(UtSort* sort, bool skipDuplicates, unsigned int* endOfData);
    // Writes the keys of the child's current row at the start of record.
    virtual UtStatus writeSortKeys(U8* record) = 0;
    // The row estimate of a node that keeps one row in so many of its
    // child's, given by its number of keys.
    U32 estimateDistinctRows(U16 numKeys);
};
