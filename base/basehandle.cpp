#include "basehandle.h"

BaseHandle::BaseHandle(SQLSMALLINT handleType) : Tag(LIVE_TAG), HandleType(handleType) {}

BaseHandle::~BaseHandle() { Tag = 0; }

BaseHandle* BaseHandle::fromOdbc(SQLHANDLE handle, SQLSMALLINT handleType) {
    auto* base = static_cast<BaseHandle*>(handle);
    if (!base || base->Tag != LIVE_TAG || base->HandleType != handleType)
        return nullptr;
    return base;
}

std::string BaseHandle::getDiagPrefix() const { return "[flatsql]"; }
