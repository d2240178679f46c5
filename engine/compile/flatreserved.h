// The words that end a table reference in a FROM list, so that the word
// after a table name is taken as its alias only when it is none of them.
// The table access and the SELECT compiler share this one test.
#pragma once

#include "utdefs.h"

// Whether token (as the SQL tokenizer returns it: words upper-cased) is a
// word that may follow a table reference: the clause words WHERE, ORDER,
// GROUP, HAVING, FOR and UNION, and with onClause set also what may follow
// a table inside a join list: ",", ON, JOIN and the join words LEFT,
// RIGHT, INNER, CROSS, NATURAL and FULL.
bool flatReservedToken(const U8* token, unsigned int onClause);
