// Explicitly allocated descriptors of a connection: allocating them, and
// letting go of them when they are freed, the connection disconnects or the
// connection itself is freed.
#include "baseconn.h"

#include "api/apicall.h"

#include "basedesc.h"
#include "basestmt.h"

#include <algorithm>
#include <memory>

SQLRETURN BaseConnection::apiAllocDescriptor(SQLHDESC* out) {
    if (!out)
        return baseFail(BASE_STATE_NULL_POINTER);
    *out = SQL_NULL_HDESC;
    if (!Connected)
        return baseFail(BASE_STATE_NOT_CONNECTED);
    // Running out of memory here throws; the entry point reports it, and the
    // descriptor not yet listed goes with the unwinding.
    auto descriptor = std::make_unique<BaseDescriptor>(this);
    UtCriticalSectionGuard guard(&StatementsLock);
    if (guard.getStatus() != UTSUCCESS)
        return SQL_ERROR;
    Descriptors.push_back(descriptor.get());
    *out = descriptor.release();
    return SQL_SUCCESS;
}

void BaseConnection::removeDescriptor(BaseDescriptor* descriptor) {
    UtCriticalSectionGuard guard(&StatementsLock);
    for (BaseStatement* statement : Statements)
        statement->releaseDescriptor(descriptor);
    auto found = std::find(Descriptors.begin(), Descriptors.end(), descriptor);
    if (found != Descriptors.end())
        Descriptors.erase(found);
}

void BaseConnection::freeDescriptors() {
    std::vector<BaseDescriptor*> doomed;
    {
        UtCriticalSectionGuard guard(&StatementsLock);
        for (BaseDescriptor* descriptor : Descriptors)
            for (BaseStatement* statement : Statements)
                statement->releaseDescriptor(descriptor);
        doomed.swap(Descriptors);
    }
    for (BaseDescriptor* descriptor : doomed)
        delete descriptor;
}
