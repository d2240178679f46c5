// Test helper: the one diagnostic that a failing operation must leave.
#pragma once

#include "uterror.h"

#include <string>

// The text of the thread's only diagnostic, "<n diagnostics>" when there is
// not exactly one; the list is emptied either way.
inline std::string takeDiagnostic()
{
    UtErrorList* list = UtErrorKeeper::getErrorList();
    std::string text = list->getCount() == 1
                           ? list->at(0)->getText()
                           : "<" + std::to_string(list->getCount()) + " diagnostics>";
    UtErrorKeeper::clearAll();
    return text;
}
