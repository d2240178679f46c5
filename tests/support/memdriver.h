// An in-memory format driver over the engine, for the engine's unit tests:
// tables whose rows live in memory, defined by the test code, so that
// queries and changes run through the whole cursor contract without any
// file format.
//
// A table is a marker file "<name>.mem" in the connection's database
// directory, so that finding, listing, closing and losing table files behave
// as with a real format; its fields, rows and indexes live in MemRegistry
// under the file's full path. Every connection has one MemSharedDesc per
// open table, found again in the connection's open-table list when another
// cursor opens the same file.
//
// Record handles are 4-byte row numbers (from 0); a deleted row keeps its
// number, so handles stay valid. Lock handles are 4-byte tokens. Indexes are
// ordered maps over native keys: a null flag byte, then an 8-byte double
// for numbers or the blank-padded text for characters.
//
// The driver counts its calls (MemDriverCalls) so that a test can see what
// the engine asked of it. Tests of other drivers' pieces share its builder
// of type-information rows and its temporary database directory.
#pragma once

#include "basetypeinfo.h"
#include "flatconn.h"
#include "flatdatavalue.h"
#include "flatfcur.h"
#include "flatndx.h"
#include "flatshar.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// A type-information row of a test driver's native type: nullable and
// searchable, with the attributes it does not give unset.
BaseTypeInfo memTypeRow(const char* name, SQLSMALLINT sqlType, S32 precision,
                        S32 unsignedAttribute = BASE_TYPEINFO_NULL,
                        S32 minimumScale = BASE_TYPEINFO_NULL, S32 maximumScale = BASE_TYPEINFO_NULL);

// A fresh directory under the system's temporary directory for a test's
// database, removed with everything in it.
class MemDirectory {
public:
    MemDirectory();
    ~MemDirectory();
    MemDirectory(const MemDirectory&) = delete;
    MemDirectory& operator=(const MemDirectory&) = delete;

    // Creates an empty file name below the directory (with the directories
    // leading to it); its path is returned.
    std::string file(const std::string& name) const;

    std::string Path;
};

// One stored value: NULL, or bytes of an internal type.
struct MemValue {
    bool Null = true;
    InternalType Format = INTERNAL_TYPE_RAW;
    std::string Bytes;

    static MemValue null() { return {}; }
    static MemValue text(const std::string& text) { return {false, INTERNAL_TYPE_STRING, text}; }
    static MemValue integer(S32 value);
    static MemValue number(F64 value);
    static MemValue of(const FlatDataValue& value);
};

struct MemFieldDef {
    std::string Name;
    S16 SqlType;
    U32 Precision;
    S16 Scale = 0;
    // The native type; null takes the driver's first type of SqlType.
    const char* TypeName = nullptr;
    bool NotNull = false;
};

struct MemIndexDef {
    std::string Name;
    std::vector<U16> Fields;
    bool Unique = false;
    bool PrimaryKey = false;
    // The condition of a conditional index over the table's fields; empty
    // for an index of every row.
    std::string For = {};
};

struct MemRow {
    bool Deleted = false;
    std::vector<MemValue> Values;
};

struct MemTable {
    std::vector<MemFieldDef> Fields;
    std::vector<MemIndexDef> Indexes;
    std::vector<MemRow> Rows;
    // The costs the table's statistics give, with its row count; without
    // them the statistics are the engine's defaults.
    FlatCost RandomReadCost = 0;
    FlatCost SequentialReadCost = 0;
};

// The tables of every memory database, by the full path of their marker
// files. Tests fill it; the driver reads and changes it.
class MemRegistry {
public:
    // Creates the marker file directory/name.mem and registers the table
    // (replacing one of the same path); the path is returned.
    static std::string createTable(const std::string& directory, const std::string& name,
                                   std::vector<MemFieldDef> fields);
    static MemTable* find(const std::string& path);
    static void addRow(const std::string& path, std::vector<MemValue> values);
    static void addIndex(const std::string& path, MemIndexDef index);
    // Forgets every table (the marker files stay).
    static void clear();
};

// What the driver was asked to do on one open table.
struct MemDriverCalls {
    U32 LocksTaken = 0;
    U32 LocksReleased = 0;
    U32 ReleaseAllCalls = 0;
    U32 RecordsRead = 0;
    U32 Inserts = 0;
    U32 Updates = 0;
    U32 Deletes = 0;
};

class MemSharedDesc : public FlatSharedDesc {
public:
    MemSharedDesc(FlatConnection* connection, FlatFileCursor* cursor, MemTable* table)
        : FlatSharedDesc(connection, cursor), Table(table) {}

    UtStatus releaseAllLocks() override;
    UtStatus releaseRecordLock(const void* recordHandle, const void* lockHandle) override;

    MemTable* getTable() const { return Table; }

    MemDriverCalls Calls;
    // The driver refuses to release a record lock (HY000).
    bool RefuseRelease = false;

private:
    MemTable* Table;
};

// A key field over one field of the table.
class MemIndexKey : public FlatFileIndexKey {
public:
    MemIndexKey(FlatFileIndex* owner, U16 field, const MemFieldDef& definition);

    UtStatus convertValueToNative(const FlatDataValue* value, U8* native) override;
    S16 compareNativeToNative(const U8* a, const U8* b) override;
    bool isNativeLikePattern(const U8* native, const U8* pattern) override;
    UtStatus generateStartKey(U8* native, const FlatIndexLimit* lower,
                              const FlatIndexLimit* upper) override;
    S16 compareToEndKey(const U8* native, const FlatIndexLimit* lower,
                        const FlatIndexLimit* upper) override;

    U16 getField() const { return Field; }

private:
    bool isCharacter() const;

    U16 Field;
};

// An index of a memory table: the ordered map of its native keys to row
// numbers, built from the rows when it is walked.
class MemIndex : public FlatFileIndex {
public:
    MemIndex(FlatSharedDesc* owner, MemTable* table) : FlatFileIndex(owner), Table(table) {}

    // The live rows' numbers in key order.
    UtStatus orderedRows(std::vector<U32>* rows);
    UtStatus keyOf(const MemRow& row, std::string* key);

private:

    MemTable* Table;
};

class MemFileCursor : public FlatFileCursor {
public:
    explicit MemFileCursor(FlatConnection* owner) : FlatFileCursor(owner) {}

    UtStatus openTable(const U8* qualifier, const U8* owner, const U8* table,
                       FlatResultSetGlobalInfo* query, const U8* text) override;

    UtStatus getNewFirstRecord(unsigned int* eof, FlatIndexRange* range) override;
    UtStatus getNextRecord(unsigned int* eof) override;
    UtStatus getRandomRecord(const void* handle, U16* rowStatus) override;
    UtStatus getRecordHandle(void* buffer) override;
    UtStatus getFieldData(U16 field, FlatDataValue* value) override;
    UtStatus resetCursor() override;

    UtStatus prepareForInsert() override;
    UtStatus prepareForUpdate() override;
    UtStatus updateField(U16 field, FlatDataValue* value) override;
    UtStatus insertRecord() override;
    UtStatus updateRecord() override;
    void abortRecordModification() override;
    UtStatus deleteRecord() override;
    UtStatus lockRecord(void* lockHandle) override;

    // Reads from now on follow index (its position in the table's indexes)
    // instead of the natural order.
    void useIndexOrder(U16 index) { IndexOrder = index; }

private:
    MemSharedDesc* shared() const { return static_cast<MemSharedDesc*>(getFile()); }
    MemTable* table() const { return shared()->getTable(); }
    // Stands on the next live row from position on, in the walk's order.
    UtStatus positionFrom(size_t position, unsigned int* eof);
    // The rows of range in key order: from its start key to the first key
    // beyond it, those its bounds hold and its index's condition takes.
    UtStatus walkRange(FlatIndexRange* range);
    UtStatus requireCurrent();

    // The walk's row numbers in order; the natural order when empty and no
    // index is used.
    std::vector<U32> Walk;
    bool WalkingRange = false;
    size_t WalkPosition = 0;
    U32 Current = 0;
    bool OnRecord = false;
    U16 IndexOrder = FLAT_NO_FIELD;
    bool Building = false;
    bool BuildingInsert = false;
    std::vector<MemValue> Pending;
};

// The connection of the memory driver. Its database directory holds the
// marker files; the setters let tests change what the database can do.
class MemConnection : public FlatConnection {
public:
    explicit MemConnection(BaseEnv* env) : FlatConnection(env) {}

    UtStatus allocStatement(BaseStatement** out) override;
    const char* getDllName() const override { return "libflatmem.so"; }
    UtStatus connectInit() override;
    UtStatus allocCursor(FlatCursor** cursor) override;
    const char* getExt() const override { return "mem"; }

    void setCanHaveRowID(bool on) { CanHaveRowID = on; }
    void setCaseInsensitiveFieldNames(bool on) { CaseInsensitiveFieldNames = on; }
    void setOpenReadOnly(bool on) { OpenReadOnly = on; }
    void setDatabaseIsFileBased(bool on) { DatabaseIsFileBased = on; }
    void setColQuoteSupported(bool on) { ColQuoteSupported = on; }
    void setFixCatalogSeparator(bool on) { FixCatalogSeparator = on; }
    void setMaxCachedOpens(U16 count) { MaxCachedOpens = count; }
    void setCenturyBoundary(U32 boundary) { CenturyBoundary = boundary; }
    void setSupportsNotNull(bool on) { SupportsNotNull = on; }

    // The type-information row of the native type typeName, or without
    // one of the driver's first type of sqlType; null when there is none.
    const BaseTypeInfo* typeRowOf(S16 sqlType, const char* typeName) const;
};
