// The words that end a table reference in a FROM list, so that the word
// after a table name is taken as its alias only when it is none of them,
// and what can be an alias at all. The table access and the SELECT
// compiler share these tests.
#pragma once

#include "utdefs.h"

// Whether token (as the SQL tokenizer returns it: words upper-cased) is a
// word that may follow a table reference: the clause words WHERE, ORDER,
// GROUP, HAVING, FOR and UNION, and with onClause set also what may follow
// a table inside a join list: ",", ON, JOIN and the join words LEFT,
// RIGHT, INNER, CROSS, NATURAL and FULL.
bool flatReservedToken(const U8* token, unsigned int onClause);

// Whether token can be a name (an alias): a word or a quoted name, not
// punctuation such as ";", ")" or "}".
bool flatNameToken(const U8* token);
