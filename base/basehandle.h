// BaseHandle: what every ODBC handle of the driver shares: its kind, a tag
// that tells a live handle of that kind from freed or foreign memory, the
// lock that keeps two threads out of one handle, and the diagnostics of the
// last call made on it.
#pragma once

#include "basediag.h"
#include "utcriticalsection.h"

#include <string>

class BaseHandle : public UtObject {
public:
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
    static constexpr U32 LIVE_TAG = 0x464c4854;

    U32 Tag;
    SQLSMALLINT HandleType;
    UtCriticalSection Lock;
    BaseDiagArea Diag;
};
