// Explicitly allocated descriptors of a connection: allocating them, and
// letting go of them when they are freed, the connection disconnects or the
// connection itself is freed.
#include "baseconn.h"

#include "api/apicall.h"

#include "basedesc.h"
#include "basestmt.h"

#include <algorithm>

SQLRETURN BaseConnection::apiAllocDescriptor(SQLHDESC* out) {
    if (!out) {
        addOdbcError(BASE_STATE_NULL_POINTER);
        return SQL_ERROR;
    }
    *out = SQL_NULL_HDESC;
    if (!Connected) {
        addOdbcError(BASE_STATE_NOT_CONNECTED);
        return SQL_ERROR;
    }
    BaseDescriptor* descriptor = new BaseDescriptor(this);
    if (!descriptor) {
        addOdbcError(BASE_STATE_NO_MEMORY);
        return SQL_ERROR;
    }
    UtCriticalSectionGuard guard(&StatementsLock);
    if (guard.getStatus() != UTSUCCESS) {
        delete descriptor;
        return SQL_ERROR;
    }
    try {
        Descriptors.push_back(descriptor);
    } catch (const std::bad_alloc&) {
        delete descriptor;
        addOdbcError(BASE_STATE_NO_MEMORY);
        return SQL_ERROR;
    }
    *out = descriptor;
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
