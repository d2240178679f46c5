// FlatSharedDesc: one open table of a connection, shared by every statement
// and cursor of the connection that uses it. It owns the table's names, its
// field descriptions, indexes and referential-integrity links, its
// statistics for the planner, and the record locks the connection holds in
// it; it keeps the statements that use the table and the table semaphore,
// which serializes the statement operations that touch it.
//
// Every statement collects the tables it touches in a list ordered by
// ascending identifier (addToTableList) and enters their semaphores in that
// order, so two statements never wait for each other's tables in opposite
// orders.
//
// Record locks are counted: a record locked twice through the table holds
// one lock in the driver, released when it has been unlocked twice. The
// lock tree maps a record handle (RecordHandleSize bytes) to a 4-byte count
// followed by the driver's lock handle (LockHandleSize bytes); the driver
// sets both sizes while it holds no record lock.
//
// A format driver derives from it to release its record locks
// (releaseRecordLock, releaseAllLocks) and fills it while it opens a table.
#pragma once

#include "flat.h"
#include "flatcurs.h"
#include "flatopst.h"
#include "utarray.h"
#include "utcriticalsection.h"

#include <atomic>

class UtTree;

class FlatSharedDesc : public UtObject {
public:
    // A table outside the connection's list of open tables; its owner
    // destroys it.
    explicit FlatSharedDesc(FlatConnection* connection);
    // An open table of the format driver, at the head of the connection's
    // list of open tables, with fileCursor attached. The caller is inside
    // the connection's shared-list semaphore (openTable is).
    FlatSharedDesc(FlatConnection* connection, FlatFileCursor* fileCursor);
    ~FlatSharedDesc() override;

    // --- What the format driver overrides -----------------------------------
    virtual UtStatus flushChanges();
    // Bracket the writes of one commit of the table's changes, so that a
    // driver can make them reach its files all or nothing; endCommit
    // follows every beginCommit that succeeded, also when the commit failed,
    // and before the transaction's record locks are released.
    virtual UtStatus beginCommit();
    virtual UtStatus endCommit();
    // Releases every lock the driver holds in the table (CanUnlockAll).
    virtual UtStatus releaseAllLocks();
    virtual void releaseRecordHandlePatchingInfo();
    // Releases the driver's lock of one record.
    virtual UtStatus releaseRecordLock(const void* recordHandle, const void* lockHandle);

    // --- Set-up, while the driver opens the table ---------------------------
    // FileName becomes the full path, TableName its name without directory
    // and extension, Qualifier its directory.
    UtStatus setIdentifiers(const U8* tableFullPath);
    // Stores the directory without one trailing "/"; the root stays "/".
    UtStatus setQualifier(const U8* qualifier);
    UtStatus setTableName(const U8* name);
    UtStatus setFileName(const U8* name);
    void setReadOnly(bool on) { ReadOnly = on; }
    void setInitialized(bool on) { Initialized = on; }
    // The sizes of the driver's handles change only while no record is
    // locked: the lock tree holds entries of the sizes they were added
    // with, so a change while locks are held is ignored.
    void setRecordHandleSize(U16 size);
    void setLockHandleSize(U16 size);
    void setRecordCount(U32 count) { Statistics.RecordCount = count; }
    void setRandomReadCost(FlatCost cost) { Statistics.RandomReadCost = cost; }
    void setSequentialReadCost(FlatCost cost) { Statistics.SequentialReadCost = cost; }
    void setCanUnlockAll(bool on) { CanUnlockAll = on; }
    void setExLock(bool on) { ExLock = on; }
    void setNotCommitted(bool on) { NotCommitted = on; }
    void setWired(bool on) { Wired = on; }
    // The descriptor owns what these add, also when the add fails.
    UtStatus addField(FlatSharedField* field);
    UtStatus addIndex(FlatFileIndex* index);
    UtStatus deleteIndex(U16 index);
    UtStatus addReferentialIntegrity(FlatReferentialIntegrity* rule);
    void markHasUniqueIndex() { HasUniqueIndex = true; }
    // The evaluation context of expressions compiled against the table:
    // non-ANSI, the connection's, with its own evaluator stack.
    UtStatus initializeGlobalInfo(FlatConnection* connection, bool intlSort);

    // --- Lookup --------------------------------------------------------------
    // The first field named name; ROWID_FIELD_NUM for "ROWID" (any case)
    // when no field has that name and the connection can have ROWID;
    // FLAT_NO_FIELD otherwise.
    U16 findField(const U8* name) const;
    FlatSharedField* getSharedField(U16 field) const;
    U16 getNumFields() const { return U16(Fields.getCount()); }
    FlatFileIndex* getIndex(U16 index) const;
    U16 getIndexCount() const { return U16(Indexes.getCount()); }
    FlatFileIndex* getRowidIndex() const { return RowidIndex; }
    FlatReferentialIntegrity* getReferentialIntegrity(U16 index) const;
    U16 getReferentialIntegrityCount() const { return U16(ReferentialIntegrity.getCount()); }
    const FlatTableStatistics& getStatistics() const { return Statistics; }
    const U8* getTableName() const { return TableName; }
    const U8* getFileName() const { return FileName; }
    const U8* getQualifier() const { return Qualifier; }
    const U8* getOwner() const { return nullptr; }
    U32 getIdentifier() const { return Identifier; }
    FlatConnection* getOwnerCon() const { return OwnerCon; }
    // Without its evaluator stack until initializeGlobalInfo.
    FlatOpStreamGlobalInfo* getGlobalInfo() { return &GlobalInfo; }
    FlatParseTable* getParseTable() const;
    UtArray* getStatementList() { return &StatementList; }
    // The table's uncommitted changes, made at the first call; null after
    // a failure (reported).
    FlatChangesFile* getChangesFile();
    // The changes file when one was made, else null.
    FlatChangesFile* findChangesFile() const { return Changes; }
    bool isReadOnly() const { return ReadOnly; }
    bool isInitialized() const { return Initialized; }
    bool isExLock() const { return ExLock; }
    bool isNotCommitted() const { return NotCommitted; }
    bool isWired() const { return Wired; }
    bool getHasUniqueIndex() const { return HasUniqueIndex; }
    bool getCanUnlockAll() const { return CanUnlockAll; }
    S16 getUsageCount() const { return UsageCount.load(); }
    U16 getRecordHandleSize() const { return RecordHandleSize; }
    U16 getLockHandleSize() const { return LockHandleSize; }

    // The connection's list of open tables runs through its descriptors.
    FlatSharedDesc* getNext() const { return Next; }
    void setNext(FlatSharedDesc* next) { Next = next; }

    // --- Use -----------------------------------------------------------------
    // Inserts this table into list, kept in ascending identifier order
    // without duplicates.
    UtStatus addToTableList(UtArray* list);
    UtStatus associateStatementToTable(FlatStatement* statement);
    // Removes every entry of the statement.
    void unassociateStatementFromTable(FlatStatement* statement);
    // The number of file cursors on the table; the connection's
    // shared-list semaphore guards it.
    void adjustUsageCount(S16 change) { UsageCount.fetch_add(change); }
    // Fails only when the system refuses the lock; the caller has then not
    // entered and must not exit.
    UtStatus enterTableSemaphore() { return TableLock.enter(); }
    void exitTableSemaphore() { TableLock.leave(); }

    // --- Record locks --------------------------------------------------------
    // A new entry of count 1.
    UtStatus addLock(const void* recordHandle, const void* lockHandle);
    // One more lock on a record that has an entry; *found tells whether it has.
    UtStatus incrementLockCount(const void* recordHandle, bool* found);
    // Copies the entry's lock handle into lockHandle when *found.
    UtStatus getLockHandle(const void* recordHandle, void* lockHandle, bool* found);
    UtStatus changeLockHandle(const void* recordHandle, const void* lockHandle);
    // The entry of oldRecordHandle moves to newRecordHandle (handles that a
    // commit changed).
    UtStatus changeLockTreeKey(const void* oldRecordHandle, const void* newRecordHandle);
    // Forgets the entry without the driver (the record and its lock are gone).
    UtStatus removeLock(const void* recordHandle);
    // One unlock; the driver's lock is released with the last one. A record
    // without an entry succeeds.
    UtStatus unlockRecord(const void* recordHandle);
    // Releases every lock: at once through releaseAllLocks when CanUnlockAll,
    // else one by one in handle order; a failure keeps the entries not yet
    // released.
    UtStatus unlockAll();
    // The number of records with a lock entry.
    U32 getLockCount() const;

private:
    UtStatus makeLockTree();
    // Whether the handle sizes may change; an empty lock tree goes, to be
    // made again at the sizes in force at the next lock.
    bool releaseLockTreeForResize();
    // The scratch entry's count and lock handle.
    U32 scratchCount() const;
    void setScratchCount(U32 count);

    FlatSharedDesc* Next = nullptr;
    UtArray StatementList;
    UtArray ReferentialIntegrity;
    UtArray Indexes;
    FlatFileIndex* RowidIndex = nullptr;
    FlatConnection* OwnerCon;
    FlatOpStreamGlobalInfo GlobalInfo;
    U32 Identifier;
    U8* FileName = nullptr;
    U8* Qualifier = nullptr;
    U8* TableName = nullptr;
    UtCriticalSection TableLock;
    UtArray Fields;
    FlatTableStatistics Statistics{1001, 1.0f, 0.6f};
    UtTree* LockTree = nullptr;
    FlatChangesFile* Changes = nullptr;
    // One record handle, count and lock handle, as the lock tree's entries.
    U8* LockRecordHandle = nullptr;
    U8* LockData = nullptr;
    U16 RecordHandleSize = 4;
    // Counted atomically: cursors attach under the connection's list lock,
    // but the cursor a commit writes through attaches under the table
    // semaphore.
    std::atomic<S16> UsageCount{0};
    U16 LockHandleSize = 0;
    // Whole bytes, not bits of one word: the flags are set under different
    // locks (NotCommitted under the table semaphore, Wired under the
    // connection's list lock) and read outside them while statements are
    // prepared, so no flag's store may rewrite its neighbours.
    bool ExLock = false;
    bool NotCommitted = false;
    bool Wired = false;
    bool ReadOnly = false;
    bool Initialized = false;
    bool HasUniqueIndex = false;
    bool CanUnlockAll = true;
};
