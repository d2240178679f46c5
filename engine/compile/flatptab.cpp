#include "flatptab.h"

FlatParseTable::FlatParseTable()
    : OpQryType(0), ValQryType(3), NumFunctions(36), NumPrefixOps(3), NumOps(37) {}
