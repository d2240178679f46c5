// The text format driver's diagnostics. The format layer (reader, writer,
// types, settings) uses 4400-4414; the driver layer's messages follow from
// 4415. Each failure pushes exactly one diagnostic naming the file (or the
// column) at fault.
#pragma once

#include "basediag.h"

enum TextMessage : U16 {
    TEXTMSG_UNTERMINATED_QUOTE = 4400,   // a quoted field runs to the end of the file
    TEXTMSG_AFTER_QUOTE = 4401,          // a character other than a delimiter after a closing quote
    TEXTMSG_RECORD_TOO_LONG = 4402,      // a record longer than the reader holds
    TEXTMSG_UNKNOWN_ENCODING = 4403,     // an encoding iconv does not know, or not single-byte ASCII-based
    TEXTMSG_NOT_REPRESENTABLE = 4404,    // a byte or character the encoding cannot convert
    TEXTMSG_BAD_TYPE_FILE = 4405,        // a column type file that cannot be read
    TEXTMSG_BAD_OPTION = 4406,           // an option name or value the driver does not know
    TEXTMSG_BAD_SETTINGS_FILE = 4407,    // a settings file line that is not a section or key=value
    // The driver layer: tables, their changes and their files.
    TEXTMSG_READ_ONLY = 4415,            // the table or the connection is read only
    TEXTMSG_RAGGED_RECORD = 4416,        // a record with more or fewer fields than the table's columns
    TEXTMSG_BAD_VALUE = 4417,            // a field that is not a value of its column's type
    TEXTMSG_FILE_LOCK = 4418,            // the table file's lock cannot be taken
    TEXTMSG_WRITE_FAILED = 4419,         // the table's new file cannot be written or put in place
    TEXTMSG_TABLE_REPLACED = 4420,       // another user replaced the table file since it was read
    TEXTMSG_FILE_REMOVE = 4421,          // a file of a dropped table cannot be removed
    TEXTMSG_BAD_TABLE_DEFINITION = 4422, // a table definition a text file cannot hold
    TEXTMSG_NO_INDEXES = 4423,           // text tables have no indexes
    TEXTMSG_VALUE_TOO_LONG = 4424,       // text longer than its column's declared width
};

// Pushes message (an HY000 error) with the file or column it concerns and,
// when given, a detail appended: "<message>: <subject> (<detail>)". Returns
// UTFAILURE.
UtStatus textFail(U16 message, const char* subject, const char* detail = nullptr);
