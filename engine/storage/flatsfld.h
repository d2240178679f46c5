// FlatSharedField: the description of one field of an open table, kept by
// the table's shared descriptor and read by every cursor on the table. The
// format driver fills it when it opens the table.
//
// The native type's name, the SQL type and the attribute word come from the
// framework's type-information row of the field's native type: attribute
// bit 0x1 marks an unsigned integer type, bit 0x2 a type whose scale may be
// negative.
#pragma once

#include "flat.h"
#include "utobject.h"

struct BaseTypeInfo;

inline constexpr U16 FLAT_ATTR_UNSIGNED = 0x1;
inline constexpr U16 FLAT_ATTR_NEGATIVE_SCALE = 0x2;

class FlatSharedField : public UtObject {
public:
    FlatSharedField() = default;
    ~FlatSharedField() override;

    // Keeps a copy of name; fails when the copy cannot be made.
    UtStatus setFieldName(const U8* name);
    const U8* getFieldName() const { return FieldName; }

    void setTypeInfoRow(const BaseTypeInfo* row) { TypeInfoRow = row; }
    const BaseTypeInfo* getTypeInfoRow() const { return TypeInfoRow; }
    const U8* getNativeTypeName() const;
    S16 getSqlType() const;
    U16 getAttributes() const;
    bool isNegDecPrec() const { return (getAttributes() & FLAT_ATTR_NEGATIVE_SCALE) != 0; }

    void setPrecision(U32 precision) { Precision = precision; }
    U32 getPrecision() const { return Precision; }
    void setSelectivity(U32 selectivity) { Selectivity = selectivity; }
    U32 getSelectivity() const { return Selectivity; }
    // Takes ownership of value (null: no default).
    void setDefaultValue(FlatDataValue* value);
    FlatDataValue* getDefaultValue() const { return DefaultValue; }
    bool isDefaultValue() const { return DefaultValue != nullptr; }
    void setScale(S16 scale) { Scale = scale; }
    S16 getScale() const { return Scale; }
    // The ODBC updatability and nullability codes.
    void setUpdatable(S16 updatable) { Updatable = updatable; }
    S16 getUpdatable() const { return Updatable; }
    void setNullable(S16 nullable) { Nullable = nullable; }
    S16 getNullable() const { return Nullable; }
    // The pad byte of fixed-width text.
    void setTrailByte(U8 byte) { TrailByte = byte; }
    U8 getTrailByte() const { return TrailByte; }

    void setRowVerType(bool on) { IsRowVerType = on; }
    bool isRowVerType() const { return IsRowVerType; }
    void setTrailBytesAreTruncated(bool on) { TrailBytesAreTruncated = on; }
    bool areTrailBytesTruncated() const { return TrailBytesAreTruncated; }
    void setZeroLengthMeansNull(bool on) { ZeroLengthMeansNull = on; }
    bool doesZeroLengthMeanNull() const { return ZeroLengthMeansNull; }
    void setAllTrailMeansZeroLength(bool on) { AllTrailMeansZeroLength = on; }
    bool doesAllTrailMeanZeroLength() const { return AllTrailMeansZeroLength; }
    void setNullMeansDefaultValue(bool on) { NullMeansDefaultValue = on; }
    bool doesNullMeanDefaultValue() const { return NullMeansDefaultValue; }

private:
    U8* FieldName = nullptr;
    const BaseTypeInfo* TypeInfoRow = nullptr;
    U32 Precision = 0;
    U32 Selectivity = 20;
    FlatDataValue* DefaultValue = nullptr;
    S16 Scale = 0;
    S16 Updatable = 0;
    S16 Nullable = 0;
    U8 TrailByte = 0;
    bool IsRowVerType : 1 = false;
    bool TrailBytesAreTruncated : 1 = false;
    bool ZeroLengthMeansNull : 1 = false;
    bool AllTrailMeansZeroLength : 1 = false;
    bool NullMeansDefaultValue : 1 = false;
};
