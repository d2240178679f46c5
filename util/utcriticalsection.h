// UtCriticalSection: mutual exclusion between the application's threads over
// one piece of shared state (an open table, a connection's lists), and
// UtCriticalSectionGuard, which leaves a section it entered when it goes out
// of scope.
//
// A section is recursive: the thread inside may enter it again, and it stays
// inside until it has left as many times as it entered. This lets an
// operation that holds a table's section call another that takes it too.
//
// A disabled section does nothing on enter and leave; it is for applications
// that said they use no threads. Disable it before any thread uses it.
#pragma once

#include "utobject.h"

#include <mutex>

class UtCriticalSection : public UtObject {
public:
    UtCriticalSection() = default;

    // Fails (UTMSG_LOCK) only when the system refuses the lock; the caller
    // has then not entered and must not leave.
    UtStatus enter();
    void leave();
    void disable() { Disabled = true; }
    bool isDisabled() const { return Disabled; }

private:
    std::recursive_mutex Mutex;
    bool Disabled = false;
};

class UtCriticalSectionGuard {
public:
    // Enters section; check getStatus() before relying on it.
    explicit UtCriticalSectionGuard(UtCriticalSection* section);
    ~UtCriticalSectionGuard();
    UtCriticalSectionGuard(const UtCriticalSectionGuard&) = delete;
    UtCriticalSectionGuard& operator=(const UtCriticalSectionGuard&) = delete;

    UtStatus getStatus() const { return Entered ? UTSUCCESS : UTFAILURE; }

private:
    UtCriticalSection* Entered;
};
