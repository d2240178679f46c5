/*
 * Joins a subject and an optional detail into one argument, "subject (detail)", and posts it as a
 * general error.
 */
#include "textmsg.h"

#include <string>

UtStatus textFail(U16 message, const char* subject, const char* detail) {
    std::string argument = subject ? subject : "";
    if (detail)
        argument.append(" (").append(detail).append(")");
    addNativeResourceError(BASE_STATE_GENERAL_ERROR, message, argument.c_str());
    return UTFAILURE;
}
