/*
 * Stores a column's name, cut to fit, and the default value its definition owns.
 */
#include "flatcolumndef.h"

#include "flatdatavalue.h"

#include <cstring>

void FlatColumnIdentifier::setColumnName(const U8* name) {
    const size_t length = strnlen(reinterpret_cast<const char*>(name), FLAT_COLUMN_NAME_SIZE - 1);
    std::memcpy(ColumnName, name, length);
    ColumnName[length] = '\0';
}

FlatColumnDefinition::~FlatColumnDefinition() { delete DefaultValue; }

void FlatColumnDefinition::setDefaultValue(FlatDataValue* value) {
    // Setting the value already held must not free it.
    if (value != DefaultValue)
        delete DefaultValue;
    DefaultValue = value;
}
