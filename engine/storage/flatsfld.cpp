/*
 * Owns a field's name and default value and derives its SQL type and attributes from the
 * type-information row, which it only points to. Until a row is set, these getters answer null or
 * 0.
 */
#include "flatsfld.h"

#include "basetypeinfo.h"
#include "flatdatavalue.h"
#include "flatowned.h"

FlatSharedField::~FlatSharedField() {
    delete[] FieldName;
    delete DefaultValue;
}

UtStatus FlatSharedField::setFieldName(const U8* name) {
    return flatReplaceOwnedString(&FieldName, name);
}

const U8* FlatSharedField::getNativeTypeName() const {
    return TypeInfoRow ? reinterpret_cast<const U8*>(TypeInfoRow->TypeName) : nullptr;
}

S16 FlatSharedField::getSqlType() const { return TypeInfoRow ? TypeInfoRow->SqlType : 0; }

U16 FlatSharedField::getAttributes() const {
    if (!TypeInfoRow)
        return 0;
    U16 attributes = 0;
    if (TypeInfoRow->UnsignedAttribute == SQL_TRUE)
        attributes |= FLAT_ATTR_UNSIGNED;
    // The null marker is ruled out first, so that a type without a minimum scale is not taken for
    // one with negative scales.
    if (TypeInfoRow->MinimumScale != BASE_TYPEINFO_NULL && TypeInfoRow->MinimumScale < 0)
        attributes |= FLAT_ATTR_NEGATIVE_SCALE;
    return attributes;
}

void FlatSharedField::setDefaultValue(FlatDataValue* value) {
    delete DefaultValue;
    DefaultValue = value;
}
