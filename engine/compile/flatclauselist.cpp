/*
 * Splits a clause list with one scanner and reads each item's tokens with a second, to find where
 * its text ends and whether a direction word closes it. Each call of next replaces the state that
 * the getters report, and frees the text returned by getText before. From "Name DESC, 2" the first
 * call gives "Name", descending, and the second gives "2", a column number.
 */
#include "flatclauselist.h"

#include "basediag.h"
#include "flatowned.h"
#include "utstr.h"

#include <cctype>
#include <cstring>

namespace {

// Only the token is raised to upper case, so word must be given in capitals.
bool tokenIs(const UtToken& token, const char* word) {
    const U32 length = U32(std::strlen(word));
    if (token.getLength() != length)
        return false;
    for (U32 i = 0; i < length; ++i)
        if (std::toupper(token.getStart()[i]) != word[i])
            return false;
    return true;
}

}  // namespace

UtStatus FlatClauseList::next(bool sortWords, bool* found) {
    delete[] Copy;
    Copy = nullptr;
    NumTokens = 0;
    Descending = false;
    UtToken item;
    if (Scanner.nextItem(&item, found) != UTSUCCESS)
        return UTFAILURE;
    if (!*found)
        return UTSUCCESS;
    UtScanner tokens(item, '(', ')');
    const U8* end = item.getStart();
    for (;;) {
        UtToken token;
        bool more = false;
        if (tokens.nextToken(&token, &more) != UTSUCCESS)
            return UTFAILURE;
        if (!more)
            break;
        // The first token is kept even if it reads DESC, so a column of that name can be sorted
        // by.
        if (sortWords && NumTokens > 0 &&
            (tokenIs(token, "DESC") || tokenIs(token, "DESCENDING") || tokenIs(token, "ASC") ||
             tokenIs(token, "ASCENDING"))) {
            // Only as the item's last word.
            UtToken after;
            bool last = false;
            UtScanner rest(UtSubString(token.getEnd(), U32(item.getEnd() - token.getEnd())));
            if (rest.nextToken(&after, &last) != UTSUCCESS)
                return UTFAILURE;
            if (!last) {
                Descending = token.getStart()[0] == 'D' || token.getStart()[0] == 'd';
                break;
            }
        }
        ++NumTokens;
        end = token.getEnd();
    }
    // The copy ends at the last kept token; an item without tokens gives an empty string.
    Copy = flatCopyBytes(item.getStart(), std::size_t(end - item.getStart()));
    return Copy ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
}

// "12" passes, while "1 + 2" has three tokens and "1a" has a letter.
bool FlatClauseList::isColumnNumber() const {
    if (NumTokens != 1 || !Copy || !std::isdigit(Copy[0]))
        return false;
    for (const U8* c = Copy; *c; ++c)
        if (!std::isdigit(*c))
            return false;
    return true;
}
