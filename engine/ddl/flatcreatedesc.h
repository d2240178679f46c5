// FlatCreateDesc: CREATE TABLE table ( column type [(length [, scale])]
// [DEFAULT value] [NOT NULL] [, ...] ). Parsing gives the table name and
// one FlatColumnDefinition per column, in statement order; the engine
// creates nothing. A format driver that can create tables derives from it,
// returns it from FlatStatement::allocCreateDesc and builds the file in
// execute; it may add checks of its own in canCreateTableName and
// canCreateColumnName.
//
// Guarantees: a parse that fails has pushed exactly one diagnostic (a
// NOT NULL the database cannot keep is a 4040 warning and parsing goes on);
// the column names are unique (without case on a connection whose field
// names ignore case); a default value is owned by its definition.
#pragma once

#include "flatcolumndef.h"
#include "flatdesc.h"
#include "utarray.h"

class FlatCreateDesc : public FlatDescriptor {
public:
    explicit FlatCreateDesc(FlatStatement* owner);
    ~FlatCreateDesc() override;

    UtStatus parse(const U8* text) override;
    // The engine checks the path's parts against the connection's name
    // limits and refuses a table whose file is open or exists.
    virtual UtStatus canCreateTableName(const U8* name);
    // The engine accepts every column name.
    virtual UtStatus canCreateColumnName(const U8* name);

    // Empties the name and the columns, and clears the thread's last error.
    void cleanUp();
    const U8* getTableName() const { return TableName; }
    void setTableName(const U8* name);
    U16 getNumberOfColumns() const { return U16(ColumnDefinitions.getCount()); }
    FlatColumnDefinition* getColumnDefinition(U16 column) const;
    // The descriptor owns the definition, also when the add fails.
    UtStatus addColumnDefinition(FlatColumnDefinition* definition);
    void removeColumnDefinition(U16 column);
    UtArray* getColumnDefinitions() { return &ColumnDefinitions; }

    // The steps of parse; each advances *position only when it succeeds.
    UtStatus parseTableName(const U8** position);
    UtStatus parseColumnElements(const U8** position);
    UtStatus parseColumnDefinition(const U8** position);

protected:
    UtStatus parseDataType(const U8** position, const U8* column, U16* row);
    UtStatus parseCreateParams(const U8** position, const U8* column, U16 row, U16* width,
                               U16* scale);
    UtStatus parseDefaultValue(const U8** position, const U8* column, FlatDataValue** value);
    // Consumes NOT NULL when it follows.
    bool isNotNull(const U8** position);
    FlatConnection* connection() const;

    U8 TableName[FLAT_DDL_NAME_SIZE] = {};
    UtArray ColumnDefinitions;

private:
    bool isColumnDefined(const U8* name) const;
};
