/*
 * Joins subject and detail into one message argument, pushes the diagnostic and returns UTFAILURE
 * for callers to pass on.
 */
#include "dbasemsg.h"

#include "basediag.h"

#include <string>

UtStatus dbaseFail(U16 message, const char* subject, const char* detail, U16 stateIndex) {
    // A null subject becomes empty text, since std::string cannot be built from a null pointer.
    std::string argument = subject ? subject : "";
    if (detail)
        argument.append(" (").append(detail).append(")");
    addNativeResourceError(stateIndex, message, argument.c_str());
    return UTFAILURE;
}
