// UtResourceString: the product's message texts, looked up by message number.
//
// All texts live in one table in the code (utmessages.cpp): the utility
// library's own messages (100 to 199, named below), the ODBC layer's and the
// engine's (3800 and up). A number without a text yields "Message <n>", so a
// lookup never fails and never returns null.
#pragma once

#include "utobject.h"

// Messages of the utility library.
enum UtMessage : U16 {
    UTMSG_NO_MEMORY = 100,
    UTMSG_INTERNAL = 101,
    UTMSG_CANCELLED = 102,
    // Text scanning and conversion.
    UTMSG_UNTERMINATED_QUOTE = 110,
    UTMSG_TOKEN_TOO_LONG = 111,
    UTMSG_UNTERMINATED_BRACE = 112,
    UTMSG_BAD_VALUE_LIST = 113,
    UTMSG_BAD_HEX_DIGIT = 114,
    UTMSG_BAD_NUMBER = 115,
    UTMSG_NUMBER_OUT_OF_RANGE = 116,
    UTMSG_BUFFER_TOO_SMALL = 117,
    UTMSG_UNBALANCED = 118,
    UTMSG_UNTERMINATED_COMMENT = 119,
    // Files and paths.
    UTMSG_PATH_NOT_FOUND = 130,
    UTMSG_FILE_OPEN = 131,
    UTMSG_FILE_READ = 132,
    UTMSG_FILE_WRITE = 133,
    UTMSG_FILE_SEEK = 134,
    UTMSG_FILE_CLOSE = 135,
    UTMSG_PATH_TOO_LONG = 136,
    UTMSG_DIR_READ = 137,
    UTMSG_TMPFILE_CREATE = 138,
    UTMSG_TMPFILE_RANGE = 139,
    // System services.
    UTMSG_PATH_ACCESS = 140,
    UTMSG_CLOCK = 141,
    UTMSG_LOCK = 142,
    // Containers and sorting.
    UTMSG_INDEX_RANGE = 150,
    UTMSG_DUPLICATE_KEY = 151,
    UTMSG_KEY_NOT_FOUND = 152,
    UTMSG_SORT_STATE = 153,
    UTMSG_SORT_KEY = 154,
    UTMSG_SORT_RECORD = 155,
    UTMSG_NO_CURRENT_ENTRY = 170,
    // Text rewriting.
    UTMSG_REWRITE_PAST_END = 180,
};

class UtResourceString {
public:
    explicit UtResourceString(U16 number);

    const char* getString() const { return Text ? Text : Fallback; }
    U16 getLength() const;

    // The text of message `number`; never null. The text made up for a
    // number without one lasts until the thread's next such lookup.
    static const char* lookup(U16 number);

private:
    static const char* find(U16 number);

    const char* Text;   // null: the number has no text, Fallback reads for it
    char Fallback[24];  // the object's own, so that copies and later lookups keep it
};
