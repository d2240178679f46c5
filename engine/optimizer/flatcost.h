// The plan passes of the cost optimizer that move whole nodes: the ORDER BY
// push-down and the test of whether an index already gives an ORDER BY's
// order. (The estimates themselves, rows and costs under an execution
// profile, are each node's own operations.)
//
// Push-down: a slot of the tree holds an ORDER BY; the node below it is
// asked to swap (swapWithOrderBy). A node that moves up into the slot
// takes over the ORDER BY's execution profile, and its estimates and its
// subtree's profiles are computed again; a node that gives the order
// itself drops the ORDER BY. The rows, and their order, never change.
#pragma once

#include "flatobjs.h"
#include "utarray.h"

class FlatOrderBy;

// *slot holds an ORDER BY: offers it to the node below.
UtStatus flatPushDownOrderBy(FlatResultSet** slot);
// movedUp stands in *slot (which held an ORDER BY of profile profile) and
// runs under that profile from now on.
UtStatus flatTakeOverSlot(FlatResultSet** slot, FlatResultSet* movedUp,
                          const FlatQueryExeProfile& profile);
// The node below the ORDER BY in *slot gives its order: the ORDER BY is
// destroyed and its child takes the slot.
UtStatus flatDropOrderBy(FlatResultSet** slot);
// The same for a child that reads a table through an index in the
// ORDER BY's order: a random fetch that reads every row before giving the
// first takes the slot instead, so that the rows stay those of the moment
// of the first fetch, as the sort's were.
UtStatus flatServeOrderByFromIndex(FlatResultSet** slot);
// Every column that the ORDER BY's parts read belongs to one of nodes (a
// part with a subquery never qualifies).
bool flatOrderByRefersOnlyTo(FlatOrderBy* orderBy, const UtArray* nodes);
// Some part of the ORDER BY reads a column of node.
bool flatOrderByRefersTo(FlatOrderBy* orderBy, const FlatResultSet* node);
// index's leading key fields give the ORDER BY's order, each part in the
// direction *reverse says (0 forward, 1 backward, the same for every part).
bool isOrderByASubsetOfIndex(FlatOrderBy* orderBy, FlatFileIndex* index, unsigned int* reverse);
