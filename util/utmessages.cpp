// The message texts of the whole product, in ascending order of number.
#include "utresourcestring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

struct MessageText {
    U16 number;
    const char* text;
};

constexpr MessageText MESSAGES[] = {
    {UTMSG_NO_MEMORY, "Out of memory"},
    {UTMSG_INTERNAL, "Internal error"},
    {UTMSG_CANCELLED, "Operation cancelled"},
    {UTMSG_UNTERMINATED_QUOTE, "Quoted text is not terminated"},
    {UTMSG_TOKEN_TOO_LONG, "Token is longer than its buffer"},
    {UTMSG_UNTERMINATED_BRACE, "Brace is not closed"},
    {UTMSG_BAD_VALUE_LIST, "Malformed key=value list"},
    {UTMSG_BAD_HEX_DIGIT, "Invalid hexadecimal digit"},
    {UTMSG_BAD_NUMBER, "Invalid number"},
    {UTMSG_NUMBER_OUT_OF_RANGE, "Number out of range"},
    {UTMSG_BUFFER_TOO_SMALL, "Buffer too small"},
    {UTMSG_UNBALANCED, "Unbalanced parentheses"},
    {UTMSG_PATH_NOT_FOUND, "Path does not exist"},
    {UTMSG_FILE_OPEN, "Cannot open file"},
    {UTMSG_FILE_READ, "Cannot read file"},
    {UTMSG_FILE_WRITE, "Cannot write file"},
    {UTMSG_FILE_SEEK, "Cannot position in file"},
    {UTMSG_FILE_CLOSE, "Cannot close file"},
    {UTMSG_PATH_TOO_LONG, "Path is too long"},
    {UTMSG_DIR_READ, "Cannot read directory"},
    {UTMSG_TMPFILE_CREATE, "Cannot create temporary file"},
    {UTMSG_TMPFILE_RANGE, "Temporary file access out of range"},
    {UTMSG_INDEX_RANGE, "Index out of range"},
    {UTMSG_DUPLICATE_KEY, "Duplicate key"},
    {UTMSG_KEY_NOT_FOUND, "Key not found"},
    {UTMSG_SORT_STATE, "Sort operation out of order"},
    {UTMSG_SORT_KEY, "Invalid sort key"},
    {UTMSG_SORT_RECORD, "Invalid sort record length"},
    {UTMSG_REWRITE_PAST_END, "Rewrite reaches past the text it may change"},
};

static_assert(std::is_sorted(std::begin(MESSAGES), std::end(MESSAGES),
                             [](const MessageText& a, const MessageText& b) {
                                 return a.number < b.number;
                             }),
              "message texts must stay in ascending order of number");

}  // namespace

const char* UtResourceString::lookup(U16 number)
{
    auto it = std::lower_bound(std::begin(MESSAGES), std::end(MESSAGES), number,
                               [](const MessageText& m, U16 n) { return m.number < n; });
    if (it != std::end(MESSAGES) && it->number == number)
        return it->text;
    // A number without a text still reads as something useful; the buffer is
    // the thread's own and holds the latest such text.
    thread_local char fallback[24];
    std::snprintf(fallback, sizeof fallback, "Message %u", unsigned(number));
    return fallback;
}

U16 UtResourceString::getLength() const
{
    return static_cast<U16>(std::strlen(Text));
}
