// Descriptors: the ODBC descriptor handle (BaseDescriptor) with its header
// fields and its records, numbered from 1, and the record classes of each
// kind: BaseRecord (application descriptors), BaseIXDRecord (what the two
// implementation descriptors share: the type-information row),
// BaseIRDRecord (result columns: searchability, updatability, the names of
// the column's table) and BaseIPDRecord (parameters).
//
// A descriptor owns its records. Its count is the number of records; growing
// it makes new records through the virtual allocRecord, so that each kind
// (and a subclass such as the engine's parameter descriptor) creates its own
// record class; shrinking it frees the records past the new count.
//
// A record's TYPE, CONCISE_TYPE and DATETIME_INTERVAL_CODE always agree:
// setting the concise type sets the other two (SQL_TYPE_DATE gives
// SQL_DATETIME and SQL_CODE_DATE), setting the verbose type of a type that
// is not a date, time or interval sets the concise type to it, and setting
// the interval code of a date, time or interval type settles the concise
// type. The ODBC 2 date, time and timestamp codes are taken as their
// ODBC 3 forms. Giving a record a type also gives it the length, precision
// and scale that the ODBC reference says a newly typed record starts with.
//
// The ODBC field functions (SQLGetDescField, SQLSetDescField,
// SQLGetDescRec, SQLSetDescRec, SQLCopyDesc) work on a descriptor through
// its api* operations (basedescfield.cpp), which keep the access rules of
// each kind: which fields a kind has, which it only reads, that an
// implementation row descriptor is written by the driver alone, and the
// consistency check that binding a buffer (DATA_PTR) makes.
//
// Implicit descriptors belong to their statement. An explicit descriptor
// belongs to its connection, which frees it when it is freed or
// disconnects; it is an application descriptor that any statement of the
// connection may use as its row or parameter descriptor.
#pragma once

#include "baseattr.h"
#include "basehandle.h"
#include "basetext.h"
#include "basetypeinfo.h"
#include "basetypes.h"

#include <string>
#include <vector>

class BaseConnection;
class BaseStatement;

// The precision a record typed DECIMAL or NUMERIC (and SQL_C_NUMERIC,
// which shares the code) starts with: the most digits SQL_NUMERIC_STRUCT
// holds. FLOAT starts with the digits of a double.
constexpr SQLSMALLINT BASE_DEFAULT_NUMERIC_PRECISION = 38;
constexpr SQLSMALLINT BASE_DEFAULT_FLOAT_PRECISION = 15;

class BaseRecord : public UtObject {
public:
    SQLSMALLINT getType() const { return Type; }
    SQLSMALLINT getConciseType() const { return ConciseType; }
    SQLSMALLINT getDatetimeIntervalCode() const { return DatetimeIntervalCode; }
    SQLINTEGER getDatetimeIntervalPrecision() const { return DatetimeIntervalPrecision; }
    void setConciseType(SQLSMALLINT conciseType);
    void setType(SQLSMALLINT type);
    void setDatetimeIntervalCode(SQLSMALLINT code);
    void setDatetimeIntervalPrecision(SQLINTEGER precision) { DatetimeIntervalPrecision = precision; }

    // LENGTH: characters of a character type, bytes of a binary type.
    SQLULEN getLength() const { return Length; }
    void setLength(SQLULEN length) { Length = length; }
    // OCTET_LENGTH as set: the byte length of a character or binary value.
    SQLLEN getOctetLength() const { return OctetLength; }
    void setOctetLength(SQLLEN octetLength) { OctetLength = octetLength; }
    SQLSMALLINT getPrecision() const { return Precision; }
    void setPrecision(SQLSMALLINT precision) { Precision = precision; }
    SQLSMALLINT getScale() const { return Scale; }
    void setScale(SQLSMALLINT scale) { Scale = scale; }
    SQLSMALLINT getNullable() const { return Nullable; }
    void setNullable(SQLSMALLINT nullable) { Nullable = nullable; }
    // NUM_PREC_RADIX: 10 for a numeric type that was given none.
    SQLINTEGER getNumPrecRadix() const;
    void setNumPrecRadix(SQLINTEGER radix) { NumPrecRadix = radix; }

    const char* getName() const { return Name.c_str(); }
    // Copies name (null: no name); UNNAMED follows it.
    UtStatus setName(const char* name);
    SQLSMALLINT getUnnamed() const { return Name.empty() ? SQL_UNNAMED : SQL_NAMED; }

    SQLPOINTER getDataPtr() const { return DataPtr; }
    void setDataPtr(SQLPOINTER data) { DataPtr = data; }
    SQLLEN* getIndicatorPtr() const { return IndicatorPtr; }
    void setIndicatorPtr(SQLLEN* indicator) { IndicatorPtr = indicator; }
    SQLLEN* getOctetLengthPtr() const { return OctetLengthPtr; }
    void setOctetLengthPtr(SQLLEN* octetLength) { OctetLengthPtr = octetLength; }

    // What the ODBC reference's data-type appendix derives from the type:
    // column size, decimal digits, display size, and the transfer octet
    // length (the bytes SQLGetData returns in the type's default C type).
    // For TIME and TIMESTAMP, a precision up to 9 is the fractional-second
    // digits; a larger one is taken as the whole column size.
    SQLULEN getColumnSize() const;
    SQLSMALLINT getDecimalDigits() const;
    SQLLEN getDisplaySize() const;
    SQLLEN getTransferOctetLength() const;
    bool isNumeric() const;
    // A character (narrow or wide) or binary type.
    bool isCharacterOrBinary() const;
    // Unsigned: true for every type that is not numeric, as ODBC answers.
    bool isUnsigned() const { return !isNumeric() || Unsigned; }
    void setUnsigned(bool on) { Unsigned = on; }

    // Takes every field of source that this record's class has (the
    // record classes of two kinds share what they have in common).
    // Memory exhaustion fails with HY001.
    virtual UtStatus copyFrom(const BaseRecord& source);

protected:
    SQLSMALLINT fractionDigits() const;

    SQLSMALLINT Type = SQL_C_DEFAULT;
    SQLSMALLINT ConciseType = SQL_C_DEFAULT;
    SQLSMALLINT DatetimeIntervalCode = 0;
    SQLINTEGER DatetimeIntervalPrecision = 0;
    SQLULEN Length = 0;
    SQLLEN OctetLength = 0;
    SQLSMALLINT Precision = 0;
    SQLSMALLINT Scale = 0;
    SQLSMALLINT Nullable = SQL_NULLABLE_UNKNOWN;
    SQLINTEGER NumPrecRadix = 0;
    bool Unsigned = false;
    std::string Name;
    SQLPOINTER DataPtr = nullptr;
    SQLLEN* IndicatorPtr = nullptr;
    SQLLEN* OctetLengthPtr = nullptr;
};

// A record of an implementation descriptor: the fields that come from the
// type-information row of the column's or parameter's type.
class BaseIXDRecord : public BaseRecord {
public:
    // Takes the type name, local type name, literal prefix and suffix from
    // the row (which outlives the record: rows are constant tables), and
    // the case sensitivity, searchability, unsigned and auto-unique flags,
    // fixed precision and scale, and the radix as defaults the setters can
    // change afterwards. Null forgets the row.
    void setTypeInfo(const BaseTypeInfo* row);
    const BaseTypeInfo* getTypeInfo() const { return TypeInfo; }
    const char* getTypeName() const;
    const char* getLocalTypeName() const;
    const char* getLiteralPrefix() const;
    const char* getLiteralSuffix() const;

    bool isCaseSensitive() const { return CaseSensitive; }
    void setCaseSensitive(bool on) { CaseSensitive = on; }
    bool isAutoUnique() const { return AutoUnique; }
    void setAutoUnique(bool on) { AutoUnique = on; }
    bool isFixedPrecScale() const { return FixedPrecScale; }
    void setFixedPrecScale(bool on) { FixedPrecScale = on; }
    SQLSMALLINT getSearchable() const { return Searchable; }
    void setSearchable(SQLSMALLINT searchable) { Searchable = searchable; }

    UtStatus copyFrom(const BaseRecord& source) override;

protected:
    const BaseTypeInfo* TypeInfo = nullptr;
    bool CaseSensitive = false;
    bool AutoUnique = false;
    bool FixedPrecScale = false;
    SQLSMALLINT Searchable = SQL_PRED_NONE;
};

// A result column.
class BaseIRDRecord : public BaseIXDRecord {
public:
    SQLSMALLINT getUpdatable() const { return Updatable; }
    void setUpdatable(SQLSMALLINT updatable) { Updatable = updatable; }
    // The column can be compared in WHERE CURRENT OF.
    bool isSearchableCofC() const { return SearchableCofC; }
    void setSearchableCofC(bool on) { SearchableCofC = on; }

    const char* getTableName() const { return TableName.c_str(); }
    const char* getSchemaName() const { return SchemaName.c_str(); }
    const char* getCatalogName() const { return CatalogName.c_str(); }
    const char* getBaseColumnName() const { return BaseColumnName.c_str(); }
    // The table name when no other base table name was given.
    const char* getBaseTableName() const;
    // The column name when no label was given.
    const char* getLabel() const;
    // Each copies the text; null clears it.
    UtStatus setTableName(const char* name);
    UtStatus setSchemaName(const char* name);
    UtStatus setCatalogName(const char* name);
    UtStatus setBaseColumnName(const char* name);
    UtStatus setBaseTableName(const char* name);
    UtStatus setLabel(const char* label);

    // The value of an SQLColAttribute field (SQL_DESC_* and the ODBC 2
    // SQL_COLUMN_* identifiers that differ from them) as text or number;
    // odbc2Types gives date, time and timestamp their ODBC 2 codes. An
    // unknown field fails with HY091. SQL_DESC_COUNT belongs to the
    // descriptor and is not answered here.
    UtStatus getColumnAttribute(SQLUSMALLINT field, bool odbc2Types, std::string* text,
                                SQLLEN* number, bool* isText) const;

    UtStatus copyFrom(const BaseRecord& source) override;

private:
    SQLSMALLINT Updatable = SQL_ATTR_READWRITE_UNKNOWN;
    bool SearchableCofC = false;
    std::string TableName;
    std::string SchemaName;
    std::string CatalogName;
    std::string BaseColumnName;
    std::string BaseTableName;
    std::string Label;
};

// A parameter.
class BaseIPDRecord : public BaseIXDRecord {
public:
    SQLSMALLINT getParameterType() const { return ParameterType; }
    void setParameterType(SQLSMALLINT type) { ParameterType = type; }

    UtStatus copyFrom(const BaseRecord& source) override;

private:
    SQLSMALLINT ParameterType = SQL_PARAM_INPUT;
};

// What a descriptor describes, which decides the fields it has and which of
// them the application may write: an application descriptor (row or
// parameter, implicit or explicit), or one of the two implementation ones.
enum BaseDescKind : U8 {
    BASE_DESC_APP,
    BASE_DESC_IRD,
    BASE_DESC_IPD,
};

class BaseDescriptor : public BaseHandle {
public:
    // An implicit descriptor of its statement.
    BaseDescriptor(BaseStatement* owner, BaseDescKind kind);
    // An explicit application descriptor of the connection.
    explicit BaseDescriptor(BaseConnection* owner);
    ~BaseDescriptor() override;

    // The statement of an implicit descriptor; null for an explicit one.
    BaseStatement* getOwnerStmt() const { return OwnerStmt; }
    BaseConnection* getOwnerCon() const;
    SQLSMALLINT getAllocType() const { return AllocType; }
    BaseDescKind getKind() const { return Kind; }
    std::string getDiagPrefix() const override;

    SQLULEN getArraySize() const { return ArraySize; }
    void setArraySize(SQLULEN size) { ArraySize = size; }
    SQLUSMALLINT* getArrayStatusPtr() const { return ArrayStatusPtr; }
    void setArrayStatusPtr(SQLUSMALLINT* status) { ArrayStatusPtr = status; }
    SQLLEN* getBindOffsetPtr() const { return BindOffsetPtr; }
    void setBindOffsetPtr(SQLLEN* offset) { BindOffsetPtr = offset; }
    SQLULEN getBindType() const { return BindType; }
    void setBindType(SQLULEN type) { BindType = type; }
    SQLULEN* getRowsProcessedPtr() const { return RowsProcessedPtr; }
    void setRowsProcessedPtr(SQLULEN* rows) { RowsProcessedPtr = rows; }

    // Grows (new records from allocRecord) or shrinks (records past count
    // freed) the record list. Memory exhaustion fails with HY001 and keeps
    // the records made so far.
    UtStatus setCount(U16 count);
    U16 getCount() const { return static_cast<U16>(Records.size()); }
    // Record n, counted from 1; null for 0 or past the count.
    BaseRecord* getRecord(U16 n) const;

    // Every field but the allocation type from source, records made anew
    // in this descriptor's own record class.
    UtStatus copyFrom(const BaseDescriptor& source);

    // --- Entry points (base/api) -----------------------------------------
    // Integer fields travel in value itself (set) or in the integer of the
    // field's width value points at (get); text fields are text at value
    // with bufferLength and *stringLength in bytes, UTF-16 when wide.
    SQLRETURN apiGetField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                          SQLINTEGER bufferLength, SQLINTEGER* stringLength, bool wide);
    SQLRETURN apiSetField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                          SQLINTEGER bufferLength, bool wide);
    SQLRETURN apiGetRec(SQLSMALLINT recNumber, const BaseTextOut& name, SQLSMALLINT* nameLength,
                        SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                        SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable);
    SQLRETURN apiSetRec(SQLSMALLINT recNumber, SQLSMALLINT type, SQLSMALLINT subType,
                        SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale,
                        SQLPOINTER data, SQLLEN* stringLength, SQLLEN* indicator);
    // SQLCopyDesc onto this descriptor from source, which the caller has
    // locked (or which is this descriptor).
    SQLRETURN apiCopyFrom(const BaseDescriptor& source);
    // Whether source may be copied now: an implementation row descriptor
    // only once its statement is prepared (HY007 pushed otherwise).
    bool canBeRead() const;

protected:
    // A new record of this descriptor's kind, or null when memory ran out.
    virtual BaseRecord* allocRecord();

private:
    UtStatus getHeaderField(SQLSMALLINT field, BaseAttrValue* value) const;
    UtStatus setHeaderField(SQLSMALLINT field, const BaseAttrValue& value);
    UtStatus getRecordField(const BaseRecord& record, SQLSMALLINT field,
                            BaseAttrValue* value) const;
    UtStatus setRecordField(BaseRecord* record, SQLSMALLINT field, const BaseAttrValue& value);
    // The record recNumber for writing, the count grown to reach it.
    UtStatus recordForWriting(SQLSMALLINT recNumber, BaseRecord** record);
    // The check binding a buffer makes: the record's types and the sizes
    // they need agree (HY021 otherwise).
    UtStatus checkConsistent(const BaseRecord& record) const;

    BaseStatement* OwnerStmt = nullptr;
    BaseConnection* OwnerCon = nullptr;
    BaseDescKind Kind;
    SQLSMALLINT AllocType;
    SQLULEN ArraySize = 1;
    SQLUSMALLINT* ArrayStatusPtr = nullptr;
    SQLLEN* BindOffsetPtr = nullptr;
    SQLULEN BindType = SQL_BIND_BY_COLUMN;
    SQLULEN* RowsProcessedPtr = nullptr;
    std::vector<BaseRecord*> Records;
};

// Implementation row descriptor: the result columns.
class BaseIRD : public BaseDescriptor {
public:
    explicit BaseIRD(BaseStatement* owner) : BaseDescriptor(owner, BASE_DESC_IRD) {}
    BaseIRDRecord* getRecord(U16 n) const {
        return static_cast<BaseIRDRecord*>(BaseDescriptor::getRecord(n));
    }

protected:
    BaseIRDRecord* allocRecord() override;
};

// Implementation parameter descriptor. A subclass that makes its own
// records overrides allocRecord with a class derived from BaseIPDRecord.
class BaseIPD : public BaseDescriptor {
public:
    explicit BaseIPD(BaseStatement* owner) : BaseDescriptor(owner, BASE_DESC_IPD) {}
    BaseIPDRecord* getRecord(U16 n) const {
        return static_cast<BaseIPDRecord*>(BaseDescriptor::getRecord(n));
    }

protected:
    BaseIPDRecord* allocRecord() override;
};

// Application row and parameter descriptors: the application's buffers.
class BaseARD : public BaseDescriptor {
public:
    explicit BaseARD(BaseStatement* owner) : BaseDescriptor(owner, BASE_DESC_APP) {}
};

class BaseAPD : public BaseDescriptor {
public:
    explicit BaseAPD(BaseStatement* owner) : BaseDescriptor(owner, BASE_DESC_APP) {}
};
