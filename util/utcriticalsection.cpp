/*
 * Reports a refused lock as a status plus a diagnostic, and ties leaving a section to a guard's
 * lifetime.
 */
#include "utcriticalsection.h"

#include "uterror.h"
#include "utresourcestring.h"

#include <system_error>

UtStatus UtCriticalSection::enter()
{
    if (Disabled)
        return UTSUCCESS;
    try {
        Mutex.lock();
    } catch (const std::system_error& error) {
        return utFail(UTMSG_LOCK, error.what());
    }
    return UTSUCCESS;
}

void UtCriticalSection::leave()
{
    if (!Disabled)
        Mutex.unlock();
}

// After a failed enter, Entered stays null, so the destructor never unlocks a mutex this thread
// does not hold.
UtCriticalSectionGuard::UtCriticalSectionGuard(UtCriticalSection* section)
    : Entered(section->enter() == UTSUCCESS ? section : nullptr)
{
}

UtCriticalSectionGuard::~UtCriticalSectionGuard()
{
    if (Entered)
        Entered->leave();
}
