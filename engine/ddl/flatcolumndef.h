// The columns a data-definition statement names: FlatColumnIdentifier is a
// column's name (the base of the columns of CREATE TABLE and of an index's
// key columns); FlatColumnDefinition is one column of CREATE TABLE with its
// type-information row, its parameters, its nullability and its default.
#pragma once

#include "flat.h"
#include "utobject.h"

constexpr U32 FLAT_COLUMN_NAME_SIZE = 129;

class FlatColumnIdentifier : public UtObject {
public:
    const U8* getColumnName() const { return ColumnName; }
    // Copies at most FLAT_COLUMN_NAME_SIZE - 1 bytes of name.
    void setColumnName(const U8* name);

protected:
    U8 ColumnName[FLAT_COLUMN_NAME_SIZE] = {};
};

class FlatColumnDefinition : public FlatColumnIdentifier {
public:
    ~FlatColumnDefinition() override;

    U16 getTypeInfoRow() const { return TypeInfoRow; }
    void setTypeInfoRow(U16 row) { TypeInfoRow = row; }
    // The first type parameter (length or precision); 0 when none.
    U16 getWidth() const { return Width; }
    void setWidth(U16 width) { Width = width; }
    U16 getScale() const { return Scale; }
    void setScale(U16 scale) { Scale = scale; }
    // 1 nullable, 0 NOT NULL.
    U16 getAllowNull() const { return AllowNull; }
    void setAllowNull(U16 allowNull) { AllowNull = allowNull; }
    // The default value, or null; the definition owns it.
    const FlatDataValue* getDefaultValue() const { return DefaultValue; }
    void setDefaultValue(FlatDataValue* value);

private:
    U16 TypeInfoRow = 0;
    U16 Width = 0;
    U16 Scale = 0;
    U16 AllowNull = 1;
    FlatDataValue* DefaultValue = nullptr;
};
