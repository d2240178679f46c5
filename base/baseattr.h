// BaseAttrValue: an attribute or option value as the layers pass it among
// themselves: a number (or pointer) or a UTF-8 text. The entry points
// convert the application's form (ANSI or UTF-16 text, integer widths) to
// and from it, so that the engine's option operations see one form.
#pragma once

#include "utobject.h"

#include <sql.h>

#include <string>

struct BaseAttrValue {
    SQLULEN Number = 0;
    bool IsText = false;
    std::string Text;
};
