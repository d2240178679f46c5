// FlatAlterTableDesc: ALTER TABLE table ADD column-definition, ALTER TABLE
// table ADD ( column-definition [, ...] ) and ALTER TABLE table DROP [COLUMN]
// column [CASCADE | RESTRICT].
//
// The engine carries out both forms by rebuilding the table: it creates a
// temporary table ("AT_" and five digits) with the new columns, copies every
// record into it through two cursors, creates the table's indexes on it,
// retires the old table and gives the temporary table the old one's name.
// Creating and dropping run as generated CREATE TABLE, CREATE INDEX and DROP
// TABLE texts through fresh descriptors from the statement's factories, so
// the format driver's own statements do the physical work. Renaming has no
// statement: it is renameTable, which the format driver supplies (the
// engine's refuses).
//
// Guarantees: a failure up to and including the retiring of the old table
// leaves that table as it was and drops the temporary table again; a driver
// whose retireOldTable keeps the old table until renameTable has put the
// rebuilt one in its place extends that to every step. The generated texts
// never run past the statement buffer. Auto-commit and option 1043 are back
// as they were on every path.
#pragma once

#include "flatconn.h"
#include "flatcreatedesc.h"

class FlatCursor;
class FlatFileIndex;

// The size of the buffer every generated statement is written into.
inline constexpr U32 FLAT_ALTER_BUFFER_SIZE = 65536;
inline constexpr U32 FLAT_ALTER_NAME_SIZE = 129;

class FlatAlterTableDesc : public FlatCreateDesc {
public:
    explicit FlatAlterTableDesc(FlatStatement* owner);
    ~FlatAlterTableDesc() override;

    UtStatus parse(const U8* text) override;
    UtStatus execute() override;

    // Checks the DROP column: it must exist, must not be the table's only
    // one, and (without CASCADE) no index may use it.
    virtual UtStatus canDropColumnName();
    // Runs each CREATE INDEX text of statements in order, up to the first
    // failure.
    virtual UtStatus createIndexes(UtArrayPVoid* statements);
    virtual UtStatus createTable(const U8* statement);
    // After a failure: drops the temporary table while it is to be dropped.
    virtual void cleanUpEmulation(U8* buffer);
    // The CREATE INDEX text of index for table.
    virtual UtStatus generateCreateIndexStmt(const U8* table, FlatFileIndex* index, U8* buffer);
    // The CREATE TABLE text of the temporary table: source's fields but the
    // dropped one, each with its DEFAULT and NOT NULL, then the added ones.
    virtual UtStatus generateCreateTableStmt(U8* buffer, FlatCursor* source);
    // Fills CreateIndexList for the temporary table.
    virtual UtStatus generateIndexStmts(U8* buffer, FlatCursor* source);
    // Renames the temporary table to TableName; the engine refuses (HYC00).
    virtual UtStatus renameTable();
    // Takes the old table out of the way of the rebuilt one. The engine
    // drops it, and from then on the temporary table is kept after a
    // failure (its data is the only copy). A driver that can keep the old
    // table aside until renameTable has succeeded leaves
    // TemporaryTableCreated set and puts the old table back in its
    // cleanUpEmulation.
    virtual UtStatus retireOldTable(U8* buffer);

    UtStatus parseAddColumnList(const U8** position);
    UtStatus transferRecords(FlatCursor* source);
    // Runs DROP TABLE on name (in Qualifier).
    UtStatus dropTable(const U8* name, U8* buffer);
    // Appends the CREATE INDEX text of each of source's indexes for table
    // to list, the primary key's first.
    UtStatus generateCreateIndexStmts(const U8* table, U8* buffer, FlatCursor* source,
                                      UtArrayPVoid* list);

    const U8* getQualifier() const { return Qualifier; }
    const U8* getOwner() const { return Owner; }
    const U8* getTempTableName() const { return TempTableName; }
    // Copies at most FLAT_ALTER_NAME_SIZE - 1 bytes of name.
    void setTempTableName(const U8* name);
    const U8* getDropColumnName() const { return DropColumnName; }
    U16 getDropColumnNumber() const { return DropColumnNumber; }
    void setDropColumnNumber(U16 field) { DropColumnNumber = field; }
    bool isDropColumn() const { return DropColumnNumber < FLAT_NO_FIELD; }
    bool isCascadeDrop() const { return CascadeDrop; }
    void setCascadeSupported(U32 on) { CascadeSupported = on != 0; }
    UtArrayPVoid* getCreateIndexList() { return &CreateIndexList; }
    const U8* getAddColumnList() const { return AddColumnList; }
    bool isTemporaryTableCreated() const { return TemporaryTableCreated; }

protected:
    void setTemporaryTableCreated(bool on) { TemporaryTableCreated = on; }
    // The CREATE INDEX text of index for table under the name indexName,
    // for a driver that gives the rebuilt table's indexes names of its own.
    UtStatus writeCreateIndexStmt(const U8* table, const U8* indexName, FlatFileIndex* index,
                                  U8* buffer);
    UtStatus openTableCursor(const U8* table, FlatCursor** cursor);

private:
    UtStatus parseStatement(const U8* text);
    UtStatus parseDropColumn(const U8** position);
    UtStatus runRebuild(U8* buffer, FlatCursor** source);
    UtStatus checkAddedColumns(FlatCursor* source);
    UtStatus putRebuiltTableInPlace();
    UtStatus copyRecord(FlatCursor* source, FlatCursor* target, U16 fields);
    UtStatus runStatement(FlatDescriptor* desc, const U8* text);
    void freeCreateIndexList();

    U8 Qualifier[FLAT_TABLE_NAME_SIZE] = {};
    U8 Owner[FLAT_TABLE_NAME_SIZE] = {};
    U8 TempTableName[FLAT_ALTER_NAME_SIZE] = {};
    U8 DropColumnName[FLAT_ALTER_NAME_SIZE] = {};
    U8* AddColumnList = nullptr;
    U16 DropColumnNumber = FLAT_NO_FIELD;
    UtArrayPVoid CreateIndexList;
    bool CascadeDrop : 1 = false;
    bool CascadeSupported : 1 = false;
    bool TemporaryTableCreated : 1 = false;
};
