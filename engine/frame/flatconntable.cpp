// The connection's open tables: opening cursors, the list of shared table
// descriptors, the cache of idle tables and closing them.
#include "flatconn.h"

#include "flatshar.h"

bool FlatConnection::isFileOpen(const U8*) { return false; }
