// TextStatement: the statement of a text connection. It supplies the
// driver's descriptors for the statements that change files: CREATE TABLE
// writes a table file and its column type file, DROP TABLE removes them.
// Text tables have no indexes: CREATE INDEX and DROP INDEX are refused
// (HYC00, TEXTMSG_NO_INDEXES).
#pragma once

#include "flatstmt.h"

class TextConnection;

class TextStatement : public FlatStatement {
public:
    explicit TextStatement(TextConnection* connection);

    FlatDescriptor* allocCreateDesc() override;
    FlatDescriptor* allocDropTableDesc() override;
    FlatDescriptor* allocCrIndexDesc() override;
    FlatDescriptor* allocDropIndexDesc() override;
};
