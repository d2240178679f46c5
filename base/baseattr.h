// BaseAttrValue: an attribute or option value as the layers pass it among
// themselves: a number (or pointer), a UTF-8 text, or bytes (IsBinary: the
// bytes are in Text, written back as they are). The entry points
// convert the application's form (ANSI or UTF-16 text, integer widths) to
// and from it, so that the engine's option operations see one form.
#pragma once

#include "basediag.h"

#include <sql.h>

#include <string>

struct BaseAttrValue {
    SQLULEN Number = 0;
    bool IsText = false;
    bool IsBinary = false;
    std::string Text;
};

// Connections and statements run synchronously only: asking for
// asynchronous execution is an optional feature this driver lacks (HYC00),
// any value other than on or off is invalid (HY024).
inline UtStatus baseRefuseAsync(SQLULEN value) {
    if (value == SQL_ASYNC_ENABLE_OFF)
        return UTSUCCESS;
    addOdbcError(value == SQL_ASYNC_ENABLE_ON ? BASE_STATE_NOT_IMPLEMENTED
                                              : BASE_STATE_BAD_ATTRIBUTE_VALUE);
    return UTFAILURE;
}
