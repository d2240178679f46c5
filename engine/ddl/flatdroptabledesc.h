// FlatDropTableDesc: DROP TABLE table. Parsing checks that the table exists
// and that no statement of the connection has it open, and keeps its name;
// the engine removes nothing. A format driver that can drop tables derives
// from it, returns it from FlatStatement::allocDropTableDesc and removes
// the table's files in execute.
#pragma once

#include "flatcreatedesc.h"

class FlatDropTableDesc : public FlatDescriptor {
public:
    using FlatDescriptor::FlatDescriptor;

    UtStatus parse(const U8* text) override;
    // The engine refuses a table whose file is open (4035) or missing
    // (4036).
    virtual UtStatus canDropTableName(const U8* name);

    void cleanUp();
    const U8* getTableName() const { return TableName; }
    void setTableName(const U8* name);

protected:
    // For execute: checks the table again, since a statement of the
    // connection may have opened it since the prepare, and gives the path
    // of its file, path holding BOS_MAX_PATH bytes.
    UtStatus pathToDrop(char* path);

    U8 TableName[FLAT_DDL_NAME_SIZE] = {};
};
