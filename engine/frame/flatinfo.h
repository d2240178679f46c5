// FLAT_DEFAULT_INFO: the information answers that belong to the SQL engine
// rather than to the ODBC layer: the dialect it parses (statements, joins,
// subqueries, predicates, the scalar functions its escape expansion
// rewrites), its naming rules and its transactions. The connection installs
// it as its information table when it connects; a format driver's overrides
// come before it, and what it leaves out is the framework's.
#pragma once

#include "baseinfo.h"

extern const BaseInfoTable FLAT_DEFAULT_INFO;
