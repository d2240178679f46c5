// Test helper: the one diagnostic that a failing operation must leave.
#pragma once

#include "uterror.h"

#include <string>

// The text of the thread's only diagnostic, "<n diagnostics>" when there is
// not exactly one; the list is emptied either way.
inline std::string takeDiagnostic()
{
    UtErrorList* list = UtErrorKeeper::getErrorList();
    std::string text;
    if (list->getCount() == 1)
        text = list->at(0)->getText();
    else
        text.append("<").append(std::to_string(list->getCount())).append(" diagnostics>");
    UtErrorKeeper::clearAll();
    return text;
}
