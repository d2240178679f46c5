// The connection's open tables: opening cursors, the list of shared table
// descriptors, the cache of idle tables and closing them.
#include "flatconn.h"

#include "basediag.h"
#include "flatcurs.h"
#include "flatfcur.h"
#include "flatxact.h"
#include "flatshar.h"
#include "utstr.h"

#include <new>

namespace {

// Tables marked Wired that the cache keeps open besides its idle ones.
constexpr U32 MAX_WIRED_TABLES = 3;

// Nothing holds the table: no statement, no cursor, no change to commit and
// no record lock, which stays until its transaction ends and must reach the
// driver's release.
bool isIdle(FlatSharedDesc* desc) {
    return desc->getStatementList()->getCount() == 0 && desc->getUsageCount() == 0 &&
           !desc->isNotCommitted() && desc->getLockCount() == 0;
}

}  // namespace

UtStatus FlatConnection::openCursor(FlatCursor** cursor, const U8* qualifier, const U8* owner,
                                    const U8* table, FlatResultSetGlobalInfo* query, const U8* text) {
    *cursor = nullptr;
    FlatCursor* opened = nullptr;
    if (allocCursor(&opened) != UTSUCCESS)
        return UTFAILURE;
    // A manual-commit transaction keeps the table's changes apart.
    auto* file = dynamic_cast<FlatFileCursor*>(opened);
    if (file && !NativeTransactions && !isAutoCommit()) {
        opened = new FlatXactCursor(file);
        if (!opened) {
            delete file;
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        }
    }
    UtCriticalSectionGuard guard(&SharedDescListLock);
    if (guard.getStatus() != UTSUCCESS || opened->openTable(qualifier, owner, table, query, text) != UTSUCCESS) {
        delete opened;
        return UTFAILURE;
    }
    *cursor = opened;
    return UTSUCCESS;
}

void FlatConnection::addSharedDesc(FlatSharedDesc* desc) {
    desc->setNext(SharedDescList);
    SharedDescList = desc;
}

bool FlatConnection::unlinkSharedDesc(FlatSharedDesc* desc) {
    FlatSharedDesc* previous = nullptr;
    for (FlatSharedDesc* at = SharedDescList; at; previous = at, at = at->getNext()) {
        if (at != desc)
            continue;
        if (previous)
            previous->setNext(at->getNext());
        else
            SharedDescList = at->getNext();
        at->setNext(nullptr);
        return true;
    }
    return false;
}

FlatSharedDesc* FlatConnection::findSharedDesc(const U8* path) const {
    for (FlatSharedDesc* at = SharedDescList; at; at = at->getNext())
        if (at->getFileName() && strEqual(at->getFileName(), path))
            return at;
    return nullptr;
}

FlatSharedDesc* FlatConnection::findListedSharedDesc(const UtObject* entry) const {
    for (FlatSharedDesc* at = SharedDescList; at; at = at->getNext())
        if (at == entry)
            return at;
    return nullptr;
}

void FlatConnection::removeSharedDesc(FlatSharedDesc* desc, bool discard, bool listLocked) {
    if (!listLocked && SharedDescListLock.enter() != UTSUCCESS)
        return;
    if (isIdle(desc) && unlinkSharedDesc(desc)) {
        if (discard || desc->isExLock()) {
            delete desc;
        } else {
            addSharedDesc(desc);
            checkOpenCacheLimit();
        }
    }
    if (!listLocked)
        SharedDescListLock.leave();
}

void FlatConnection::checkOpenCacheLimit() {
    U32 idleKept = 0;
    U32 wiredSeen = 0;
    FlatSharedDesc* previous = nullptr;
    for (FlatSharedDesc* at = SharedDescList; at;) {
        FlatSharedDesc* next = at->getNext();
        bool keep = !isIdle(at);
        if (!keep && at->isWired())
            keep = ++wiredSeen <= MAX_WIRED_TABLES;
        if (!keep)
            keep = idleKept++ < MaxCachedOpens;
        if (keep) {
            previous = at;
        } else {
            if (previous)
                previous->setNext(next);
            else
                SharedDescList = next;
            delete at;
        }
        at = next;
    }
}

// A table nothing uses is closed on the way, so that its file can be
// dropped or replaced; the walk starts over because closing it changed the
// list.
bool FlatConnection::isFileOpen(const U8* path) {
    UtCriticalSectionGuard guard(&SharedDescListLock);
    // Without the list the file may be in use: it must not be dropped.
    if (guard.getStatus() != UTSUCCESS)
        return true;
    while (FlatSharedDesc* at = findSharedDesc(path)) {
        if (!isIdle(at))
            return true;
        unlinkSharedDesc(at);
        delete at;
    }
    return false;
}

void FlatConnection::destroySharedDescs() {
    while (FlatSharedDesc* desc = SharedDescList) {
        SharedDescList = desc->getNext();
        delete desc;
    }
}
