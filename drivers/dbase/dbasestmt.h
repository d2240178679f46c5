// DbaseStatement: the statement of a dBASE connection. It supplies the
// driver's own descriptors for the statements that change files: CREATE
// TABLE writes a .dbf (and its .dbt), DROP TABLE removes a table's files;
// CREATE INDEX builds an .ndx index, DROP INDEX removes one; ALTER TABLE
// rebuilds a table and moves its files into place.
#pragma once

#include "flatstmt.h"

class DbaseConnection;

class DbaseStatement : public FlatStatement {
public:
    explicit DbaseStatement(DbaseConnection* connection);

    DbaseConnection* getDbaseConnection() const;

    FlatDescriptor* allocAlterTableDesc() override;
    FlatDescriptor* allocCreateDesc() override;
    FlatDescriptor* allocDropTableDesc() override;
    FlatDescriptor* allocCrIndexDesc() override;
    FlatDescriptor* allocDropIndexDesc() override;
};
