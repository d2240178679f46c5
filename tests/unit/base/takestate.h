// Test helpers: the SQLSTATEs of the diagnostics a call leaves on the thread.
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

// The SQLSTATEs of all the thread's diagnostics, oldest first, between
// blanks; the list is emptied.
inline std::string takeStates() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    std::string states;
    for (U32 i = 0; i < list->getCount(); ++i)
        states += std::string(states.empty() ? "" : " ") + baseSqlState(list->at(i)->getDetail1());
    UtErrorKeeper::clearAll();
    return states;
}
