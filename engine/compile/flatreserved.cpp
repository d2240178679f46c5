/*
 * Decides from one token whether a table reference ends there and whether the token could be an
 * alias, using fixed word lists and the first byte.
 */
#include "flatreserved.h"

#include "utstr.h"

#include <cctype>

namespace {

const char* const CLAUSE_WORDS[] = {"WHERE", "ORDER", "GROUP", "HAVING", "FOR", "UNION"};
const char* const JOIN_WORDS[] = {",", "ON", "JOIN", "LEFT", "RIGHT", "INNER", "CROSS", "NATURAL", "FULL"};

template <size_t N>
bool listed(const U8* token, const char* const (&words)[N]) {
    for (const char* word : words)
        if (strEqual(token, word))
            return true;
    return false;
}

}  // namespace

// With onClause 0, LEFT is not reserved; WHERE is in both cases.
bool flatReservedToken(const U8* token, unsigned int onClause) {
    return listed(token, CLAUSE_WORDS) || (onClause && listed(token, JOIN_WORDS));
}

// WHERE passes too, so this test alone does not establish an alias.
bool flatNameToken(const U8* token) {
    // Unsigned, as isalpha requires; an empty token gives 0 and fails.
    const U8 first = token[0];
    return std::isalpha(first) || first == '_' || first == '"' || first == '`' || first == '[' ||
           first >= 0x80;
}
