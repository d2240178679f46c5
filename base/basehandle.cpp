#include "basehandle.h"

#include <mutex>
#include <unordered_set>

namespace {

// Every handle alive, so that a handle is looked up before it is read: a
// freed handle or a pointer to anything else is never dereferenced. Never
// destroyed, so that handles freed while the process exits still find it.
struct LiveHandles {
    std::mutex Lock;
    std::unordered_set<const BaseHandle*> Handles;
};

LiveHandles& liveHandles() {
    static LiveHandles* live = new LiveHandles();
    return *live;
}

}  // namespace

BaseHandle::BaseHandle(SQLSMALLINT handleType) : HandleType(handleType) {
    LiveHandles& live = liveHandles();
    std::lock_guard<std::mutex> guard(live.Lock);
    live.Handles.insert(this);
}

BaseHandle::~BaseHandle() {
    LiveHandles& live = liveHandles();
    std::lock_guard<std::mutex> guard(live.Lock);
    live.Handles.erase(this);
}

BaseHandle* BaseHandle::fromOdbc(SQLHANDLE handle, SQLSMALLINT handleType) {
    auto* base = static_cast<BaseHandle*>(handle);
    LiveHandles& live = liveHandles();
    std::lock_guard<std::mutex> guard(live.Lock);
    if (!base || !live.Handles.count(base) || base->HandleType != handleType)
        return nullptr;
    return base;
}

std::string BaseHandle::getDiagPrefix() const { return "[flatsql]"; }
