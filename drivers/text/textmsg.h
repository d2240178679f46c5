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
};

// Pushes message (an HY000 error) with the file or column it concerns and,
// when given, a detail appended: "<message>: <subject> (<detail>)". Returns
// UTFAILURE.
UtStatus textFail(U16 message, const char* subject, const char* detail = nullptr);
