// CREATE [UNIQUE] INDEX index ON table (column [ASC | DESC] [, ...]).
//
// FlatCrIndexDesc parses the statement into the index name, the table, the
// key columns and the uniqueness; it checks that the table exists and that
// no statement of the connection has it open. Building the index is the
// format driver's: it derives its descriptor from this class, accepts or
// refuses the index and column names through the name hooks (the engine's
// own hooks refuse every name, since only the driver knows what its files
// can hold) and implements execute. The engine's execute does nothing.
//
// FlatColumnIndex is one key column: its name without quoting, and whether
// the key is descending.
#pragma once

#include "bos.h"
#include "flatdesc.h"
#include "utarray.h"

inline constexpr U32 FLAT_DDL_COLUMN_NAME_SIZE = 129;

class FlatColumnIndex : public UtObject {
public:
    const U8* getColumnName() const { return ColumnName; }
    // Copies at most FLAT_DDL_COLUMN_NAME_SIZE - 1 bytes of name.
    void setColumnName(const U8* name);
    U16 getDescending() const { return IsDesc; }
    void setDescending(U16 descending) { IsDesc = descending; }

private:
    U8 ColumnName[FLAT_DDL_COLUMN_NAME_SIZE] = {};
    U16 IsDesc = 0;
};

class FlatCrIndexDesc : public FlatDescriptor {
public:
    explicit FlatCrIndexDesc(FlatStatement* owner);

    UtStatus parse(const U8* text) override;
    // Forgets the names, the columns and the uniqueness, and the thread's
    // last error.
    void cleanUp();

    const U8* getIndexName() const { return IndexName; }
    void setIndexName(const U8* name);
    const U8* getTableName() const { return TableName; }
    void setTableName(const U8* name);
    // The table's file, as the table check found it (quoting removed).
    const char* getTablePath() const { return TablePath; }
    U16 getUnique() const { return Unique; }
    void setUnique(U16 unique) { Unique = unique; }
    U16 getNumberOfColumns() const { return U16(ColumnIdentifiers.getCount()); }
    // Key column number (from 0), in key order.
    FlatColumnIndex* getColumnIdentifier(U16 number) const;
    // The descriptor owns column from now on, also when the add fails.
    UtStatus addColumnIdentifier(FlatColumnIndex* column);

protected:
    virtual UtStatus parseIndexName(const U8** position);
    // The table must exist and not be open on the connection (4037).
    virtual UtStatus canCreateIndexForTableName(const U8* name);
    virtual UtStatus canCreateIndexName(const U8* name);
    virtual UtStatus parseColumnIdentifiers(const U8** position);
    // A filter condition after the column list; the engine has none.
    virtual UtStatus parseFilterCondition(const U8** position);
    virtual UtStatus canCreateColumnNameInIndex(const U8* name);

private:
    UtStatus parseOneColumn(const U8** position);

    U8 IndexName[FLAT_DDL_NAME_SIZE] = {};
    U8 TableName[FLAT_DDL_NAME_SIZE] = {};
    char TablePath[BOS_MAX_PATH] = {};
    UtArray ColumnIdentifiers;
    U16 Unique = 0;
};

// Reads the table or index name at *position as one token, with the
// connection's identifier quoting removed; FLAT_DDL_NAME_SIZE bytes.
UtStatus flatReadDdlName(FlatConnection* connection, const U8** position, U8* name);
// The checks before a table's index is created or dropped: the file of
// name (into path, BOS_MAX_PATH bytes, quoting removed) must exist
// (42S02 / 4036 with the path) and must not be open on the connection
// (openMessage with the path).
UtStatus flatCheckIndexTable(FlatConnection* connection, const U8* name, U16 openMessage,
                             char* path);
// The check of flatCheckIndexTable that execute makes again, since a
// statement of the connection may have opened the table after the
// prepare: the table's file at path must not be open (openMessage).
UtStatus flatCheckIndexTableClosed(FlatConnection* connection, const char* path, U16 openMessage);
