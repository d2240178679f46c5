// Test helper: the SQLSTATE of the one diagnostic a conversion leaves.
#pragma once

#include "basediag.h"

#include <string>

// "" when the thread has no diagnostic, the SQLSTATE of its only one, and
// "<n diagnostics>" when a call left more than one; the list is emptied
// either way, so that a path pushing two diagnostics fails the test.
inline std::string takeState() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    std::string state;
    if (list->getCount() == 1)
        state = baseSqlState(static_cast<U16>(list->getLast()->getDetail1()));
    else if (list->getCount() > 1)
        state = "<" + std::to_string(list->getCount()) + " diagnostics>";
    UtErrorKeeper::clearAll();
    return state;
}
