// BaseHandle: what every ODBC handle of the driver shares: its kind, the
// lock that keeps two threads out of one handle, and the diagnostics of the
// last call made on it. Every handle is registered while it lives, so that a
// freed handle or a pointer to anything else is told from a live handle
// without reading the memory it points to.
#pragma once

#include "basediag.h"
#include "utcriticalsection.h"

#include <string>

class BaseHandle : public UtObject {
public:
    // Registering the handle may throw bad_alloc.
    explicit BaseHandle(SQLSMALLINT handleType);
    ~BaseHandle() override;
    BaseHandle(const BaseHandle&) = delete;
    BaseHandle& operator=(const BaseHandle&) = delete;

    // The live handle of that kind behind an ODBC handle, or null.
    static BaseHandle* fromOdbc(SQLHANDLE handle, SQLSMALLINT handleType);

    SQLSMALLINT getHandleType() const { return HandleType; }
    BaseDiagArea* getDiag() { return &Diag; }
    UtCriticalSection* getLock() { return &Lock; }
    // What a diagnostic's message starts with: "[vendor][component]".
    virtual std::string getDiagPrefix() const;

private:
    SQLSMALLINT HandleType;
    UtCriticalSection Lock;
    BaseDiagArea Diag;
};
