/*
 * Implements the records and descriptors behind ODBC's descriptor handles. A record keeps its
 * concise type, verbose type and datetime or interval code in step: whichever setter is called, a
 * complete type ends up in setConciseType, which also resets the type's defaults. Sizes, digits
 * and display widths aren't stored but worked out on request from the concise type, Precision,
 * Length and Scale. The derived records add type-table facts, result column names or a parameter
 * direction, and each copyFrom runs its base version first. BaseDescriptor owns its records,
 * creates them through allocRecord and copies whole descriptors record by record.
 */
#include "basedesc.h"

#include "baseconn.h"
#include "basestmt.h"

#include <new>

namespace {

// The verbose type and interval code of a concise type.
struct TypeCodes {
    SQLSMALLINT Verbose;
    SQLSMALLINT Code;
};

// Splits a concise type into the pair a descriptor stores: SQL_TYPE_TIMESTAMP becomes SQL_DATETIME
// with SQL_CODE_TIMESTAMP, while SQL_INTEGER stays itself with code 0.
TypeCodes codesOfConciseType(SQLSMALLINT concise) {
    switch (concise) {
    case SQL_TYPE_DATE:
        return {SQL_DATETIME, SQL_CODE_DATE};
    case SQL_TYPE_TIME:
        return {SQL_DATETIME, SQL_CODE_TIME};
    case SQL_TYPE_TIMESTAMP:
        return {SQL_DATETIME, SQL_CODE_TIMESTAMP};
    default:
        break;
    }
    // Relies on the interval types and their codes running in the same order.
    // SQL_INTERVAL_DAY_TO_SECOND is 110 and SQL_INTERVAL_YEAR is 101, so the code is 110 - 101 + 1
    // = 10. setDatetimeIntervalCode does the reverse sum.
    if (baseIsIntervalType(concise))
        return {SQL_INTERVAL, static_cast<SQLSMALLINT>(concise - SQL_INTERVAL_YEAR + SQL_CODE_YEAR)};
    // Code 0 means no subtype, and setType tests for it to see whether a code is already waiting.
    return {concise, 0};
}

// Stores a null text as an empty string and turns an allocation failure into a status, so that no
// exception leaves the setters. On failure the target keeps its old text.
UtStatus copyText(std::string* target, const char* text) {
    try {
        target->assign(text ? text : "");
        return UTSUCCESS;
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

const char* textOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// --- BaseRecord -----------------------------------------------------------

void BaseRecord::setConciseType(SQLSMALLINT conciseType) {
    // The switches in this class compare against the SQL_TYPE_ codes, so the type is converted
    // before anything is derived from it.
    ConciseType = baseOdbc3Type(conciseType);
    TypeCodes codes = codesOfConciseType(ConciseType);
    Type = codes.Verbose;
    DatetimeIntervalCode = codes.Code;
    // The defaults the ODBC reference gives a newly typed record.
    switch (ConciseType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        Length = 1;
        Precision = 0;
        break;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        Precision = BASE_DEFAULT_NUMERIC_PRECISION;
        Scale = 0;
        break;
    case SQL_FLOAT:
        Precision = BASE_DEFAULT_FLOAT_PRECISION;
        break;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        Precision = 0;
        break;
    case SQL_TYPE_TIMESTAMP:
        Precision = 6;
        break;
    default:
        // The leading field gets 2 digits. Precision counts fractional seconds, so it is set to 6
        // just for intervals that end in seconds; the others leave it as it was.
        if (Type == SQL_INTERVAL) {
            DatetimeIntervalPrecision = 2;
            bool hasSeconds = ConciseType == SQL_INTERVAL_SECOND ||
                              ConciseType == SQL_INTERVAL_DAY_TO_SECOND ||
                              ConciseType == SQL_INTERVAL_HOUR_TO_SECOND ||
                              ConciseType == SQL_INTERVAL_MINUTE_TO_SECOND;
            if (hasSeconds)
                Precision = 6;
        }
        break;
    }
}

void BaseRecord::setType(SQLSMALLINT type) {
    // These two verbose types don't name a complete type. If a code is already stored, it is
    // applied at once, so type and code may be set in either order; otherwise ConciseType keeps
    // its old value until the code arrives.
    if (type == SQL_DATETIME || type == SQL_INTERVAL) {
        // The concise type waits for the interval code.
        Type = type;
        if (DatetimeIntervalCode)
            setDatetimeIntervalCode(DatetimeIntervalCode);
        return;
    }
    setConciseType(type);
}

// Completes a type begun by setType. With SQL_DATETIME and code 3 the concise type is 91 + 3 - 1 =
// 93, SQL_TYPE_TIMESTAMP, and setConciseType then applies its defaults. A code outside the range,
// or one set while Type is neither verbose type, is stored without changing the concise type.
void BaseRecord::setDatetimeIntervalCode(SQLSMALLINT code) {
    DatetimeIntervalCode = code;
    if (Type == SQL_DATETIME) {
        if (code >= SQL_CODE_DATE && code <= SQL_CODE_TIMESTAMP)
            setConciseType(static_cast<SQLSMALLINT>(SQL_TYPE_DATE + code - SQL_CODE_DATE));
    } else if (Type == SQL_INTERVAL) {
        if (code >= SQL_CODE_YEAR && code <= SQL_CODE_MINUTE_TO_SECOND)
            setConciseType(static_cast<SQLSMALLINT>(SQL_INTERVAL_YEAR + code - SQL_CODE_YEAR));
    }
}

UtStatus BaseRecord::setName(const char* name) { return copyText(&Name, name); }

// A radix that was set explicitly wins. Without one, numeric types report 10 and the others report
// 0.
SQLINTEGER BaseRecord::getNumPrecRadix() const {
    if (NumPrecRadix || !isNumeric())
        return NumPrecRadix;
    return 10;
}

UtStatus BaseRecord::copyFrom(const BaseRecord& source) {
    // The name goes first because it is the one step that can fail: on failure the record is still
    // unchanged.
    if (copyText(&Name, source.getName()) != UTSUCCESS)
        return UTFAILURE;
    Type = source.Type;
    ConciseType = source.ConciseType;
    DatetimeIntervalCode = source.DatetimeIntervalCode;
    DatetimeIntervalPrecision = source.DatetimeIntervalPrecision;
    Length = source.Length;
    OctetLength = source.OctetLength;
    Precision = source.Precision;
    Scale = source.Scale;
    Nullable = source.Nullable;
    NumPrecRadix = source.NumPrecRadix;
    Unsigned = source.Unsigned;
    // The three pointers are copied as they are, so both records then refer to the same
    // application buffers.
    DataPtr = source.DataPtr;
    IndicatorPtr = source.IndicatorPtr;
    OctetLengthPtr = source.OctetLengthPtr;
    return UTSUCCESS;
}

bool BaseRecord::isCharacterOrBinary() const { return baseIsCharacterOrBinarySqlType(ConciseType); }

// Decides which types default to radix 10 and report their column size as SQL_DESC_PRECISION.
// SQL_BIT counts as numeric here.
bool BaseRecord::isNumeric() const {
    switch (ConciseType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return true;
    default:
        return false;
    }
}

SQLSMALLINT BaseRecord::fractionDigits() const {
    // Precision can hold either the fractional digits or the whole column width. Up to 9 it is
    // taken as digits; above that the fixed part is subtracted. A timestamp with 26 gives 26 - 20
    // = 6, a time with 12 gives 12 - 9 = 3, and a timestamp with 19 has no fraction.
    if (Precision <= 9)
        return Precision;
    SQLSMALLINT whole = ConciseType == SQL_TYPE_TIMESTAMP ? 20 : 9;  // with the point
    return Precision > whole ? static_cast<SQLSMALLINT>(Precision - whole) : 0;
}

// For numbers, the digits: a positive Precision wins, else integers and floating types use a fixed
// maximum and decimals report 0. For dates and times, the characters of the text form. Types
// without a case, character and binary among them, report Length.
SQLULEN BaseRecord::getColumnSize() const {
    auto precisionOr = [this](SQLULEN fixed) { return Precision > 0 ? SQLULEN(Precision) : fixed; };
    switch (ConciseType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return SQLULEN(Precision > 0 ? Precision : 0);
    case SQL_BIT:
        return 1;
    case SQL_TINYINT:
        return precisionOr(3);
    case SQL_SMALLINT:
        return precisionOr(5);
    case SQL_INTEGER:
        return precisionOr(10);
    case SQL_BIGINT:
        return precisionOr(Unsigned ? 20 : 19);
    case SQL_REAL:
        return precisionOr(7);
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return precisionOr(15);
    case SQL_TYPE_DATE:
        return 10;
    case SQL_TYPE_TIME: {
        SQLSMALLINT fraction = fractionDigits();
        return 8 + (fraction ? fraction + 1 : 0);
    }
    case SQL_TYPE_TIMESTAMP: {
        SQLSMALLINT fraction = fractionDigits();
        // 19 characters for the date and time, plus the point and the fraction: with 6 digits 19 +
        // 7 = 26. A Precision of 26 gives the same result, because fractionDigits reduces it to 6
        // first.
        return 19 + (fraction ? fraction + 1 : 0);
    }
    case SQL_GUID:
        return 36;
    default:
        return Length;
    }
}

// Scale counts for the exact numerics alone. The other types report 0 or their fractional seconds,
// even if a stale Scale is left in the record.
SQLSMALLINT BaseRecord::getDecimalDigits() const {
    switch (ConciseType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return Scale;
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return fractionDigits();
    default:
        return 0;
    }
}

// Characters needed to show a value as text, without a terminator.
SQLLEN BaseRecord::getDisplaySize() const {
    switch (ConciseType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return SQLLEN(Length);
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        // A long type with Length 0 has no known limit, which is reported as SQL_NO_TOTAL rather
        // than as a width of 0.
        return Length ? SQLLEN(Length) : SQL_NO_TOTAL;
    case SQL_BINARY:
    case SQL_VARBINARY:
        // Each byte is shown as two hexadecimal digits.
        return SQLLEN(Length) * 2;
    case SQL_LONGVARBINARY:
        return Length ? SQLLEN(Length) * 2 : SQL_NO_TOTAL;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return SQLLEN(getColumnSize()) + 2;  // sign and decimal point
    case SQL_BIT:
        return 1;
    case SQL_TINYINT:
        // The signed width has one more place for the minus sign.
        return Unsigned ? 3 : 4;
    case SQL_SMALLINT:
        return Unsigned ? 5 : 6;
    case SQL_INTEGER:
        return Unsigned ? 10 : 11;
    case SQL_BIGINT:
        // Fits both forms: 19 digits and a sign, or 20 unsigned digits.
        return 20;
    case SQL_REAL:
        return 14;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 24;
    default:
        return SQLLEN(getColumnSize());
    }
}

SQLLEN BaseRecord::getTransferOctetLength() const {
    // An octet length that was set takes precedence; Length stands in when it is 0 or negative.
    if (isCharacterOrBinary())
        return OctetLength > 0 ? OctetLength : SQLLEN(Length);
    switch (ConciseType) {
    case SQL_BIT:
    case SQL_TINYINT:
        return 1;
    case SQL_SMALLINT:
        return 2;
    case SQL_INTEGER:
    case SQL_REAL:
        return 4;
    case SQL_BIGINT:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 8;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        // Decimals are counted as text, with room for sign and point: precision 10 gives 12.
        return SQLLEN(getColumnSize()) + 2;
    case SQL_TYPE_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case SQL_TYPE_TIME:
        return sizeof(SQL_TIME_STRUCT);
    case SQL_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_GUID:
        return sizeof(SQLGUID);
    default:
        return OctetLength;
    }
}

// --- BaseIXDRecord ----------------------------------------------------------

void BaseIXDRecord::setTypeInfo(const BaseTypeInfo* row) {
    // Keeps the pointer, not a copy, so the row must stay valid while this record or a copy of it
    // can be asked for type names. A null row makes those names empty but leaves the flags below
    // as they were.
    TypeInfo = row;
    if (!row)
        return;
    CaseSensitive = row->CaseSensitive == SQL_TRUE;
    Searchable = row->Searchable;
    Unsigned = row->UnsignedAttribute == SQL_TRUE;
    AutoUnique = row->AutoUniqueValue == SQL_TRUE;
    FixedPrecScale = row->FixedPrecScale == SQL_TRUE;
    // A null radix becomes 0, which lets getNumPrecRadix supply its default.
    NumPrecRadix = row->NumPrecRadix == BASE_TYPEINFO_NULL ? 0 : row->NumPrecRadix;
}

UtStatus BaseIXDRecord::copyFrom(const BaseRecord& source) {
    if (BaseRecord::copyFrom(source) != UTSUCCESS)
        return UTFAILURE;
    // The source may be a plain application record. Then the shared fields are copied and the
    // type-table fields here keep their values.
    const auto* other = dynamic_cast<const BaseIXDRecord*>(&source);
    if (!other)
        return UTSUCCESS;
    TypeInfo = other->TypeInfo;
    CaseSensitive = other->CaseSensitive;
    AutoUnique = other->AutoUnique;
    FixedPrecScale = other->FixedPrecScale;
    Searchable = other->Searchable;
    return UTSUCCESS;
}

const char* BaseIXDRecord::getTypeName() const {
    return TypeInfo ? textOrEmpty(TypeInfo->TypeName) : "";
}

const char* BaseIXDRecord::getLocalTypeName() const {
    return TypeInfo ? textOrEmpty(TypeInfo->LocalTypeName) : "";
}

const char* BaseIXDRecord::getLiteralPrefix() const {
    return TypeInfo ? textOrEmpty(TypeInfo->LiteralPrefix) : "";
}

const char* BaseIXDRecord::getLiteralSuffix() const {
    return TypeInfo ? textOrEmpty(TypeInfo->LiteralSuffix) : "";
}

// --- BaseIRDRecord ----------------------------------------------------------

const char* BaseIRDRecord::getBaseTableName() const {
    // Falls back to the table name when no base table name was stored. copyFrom has to bypass this
    // fallback.
    return BaseTableName.empty() ? TableName.c_str() : BaseTableName.c_str();
}

const char* BaseIRDRecord::getLabel() const { return Label.empty() ? getName() : Label.c_str(); }

UtStatus BaseIRDRecord::setTableName(const char* name) { return copyText(&TableName, name); }
UtStatus BaseIRDRecord::setSchemaName(const char* name) { return copyText(&SchemaName, name); }
UtStatus BaseIRDRecord::setCatalogName(const char* name) { return copyText(&CatalogName, name); }
UtStatus BaseIRDRecord::setBaseColumnName(const char* name) {
    return copyText(&BaseColumnName, name);
}
UtStatus BaseIRDRecord::setBaseTableName(const char* name) {
    return copyText(&BaseTableName, name);
}
UtStatus BaseIRDRecord::setLabel(const char* label) { return copyText(&Label, label); }

UtStatus BaseIRDRecord::copyFrom(const BaseRecord& source) {
    if (BaseIXDRecord::copyFrom(source) != UTSUCCESS)
        return UTFAILURE;
    const auto* other = dynamic_cast<const BaseIRDRecord*>(&source);
    if (!other)
        return UTSUCCESS;
    Updatable = other->Updatable;
    SearchableCofC = other->SearchableCofC;
    if (setTableName(other->getTableName()) != UTSUCCESS ||
        setSchemaName(other->getSchemaName()) != UTSUCCESS ||
        setCatalogName(other->getCatalogName()) != UTSUCCESS ||
        setBaseColumnName(other->getBaseColumnName()) != UTSUCCESS)
        return UTFAILURE;
    // Reads the fields directly, not through getBaseTableName and getLabel. Those would return the
    // fallback, and the copy would store it as if it had been set, so a later change of table name
    // or column name would no longer show through.
    if (setBaseTableName(other->BaseTableName.c_str()) != UTSUCCESS)
        return UTFAILURE;
    return setLabel(other->Label.c_str());
}

// --- BaseIPDRecord ----------------------------------------------------------

UtStatus BaseIPDRecord::copyFrom(const BaseRecord& source) {
    if (BaseIXDRecord::copyFrom(source) != UTSUCCESS)
        return UTFAILURE;
    // A source of another kind has no parameter type, so this record keeps its own.
    if (const auto* other = dynamic_cast<const BaseIPDRecord*>(&source))
        ParameterType = other->ParameterType;
    return UTSUCCESS;
}

// Answers one column attribute. On success either *text or *number is written, and *isText tells
// which; the other is left alone. An unknown field fails before any output is touched.
UtStatus BaseIRDRecord::getColumnAttribute(SQLUSMALLINT field, bool odbc2Types, std::string* text,
                                           SQLLEN* number, bool* isText) const {
    // Non-null marks the attribute as text. The type-name getters therefore return "" and not
    // null, so that an empty name is still reported as text.
    const char* textValue = nullptr;
    SQLLEN numberValue = 0;
    switch (field) {
    case SQL_DESC_NAME:
    case SQL_COLUMN_NAME:
        textValue = getName();
        break;
    case SQL_DESC_LABEL:
        textValue = getLabel();
        break;
    case SQL_DESC_BASE_COLUMN_NAME:
        textValue = getBaseColumnName();
        break;
    case SQL_DESC_BASE_TABLE_NAME:
        textValue = getBaseTableName();
        break;
    case SQL_DESC_TABLE_NAME:
        textValue = getTableName();
        break;
    case SQL_DESC_SCHEMA_NAME:
        textValue = getSchemaName();
        break;
    case SQL_DESC_CATALOG_NAME:
        textValue = getCatalogName();
        break;
    case SQL_DESC_TYPE_NAME:
        textValue = getTypeName();
        break;
    case SQL_DESC_LOCAL_TYPE_NAME:
        textValue = getLocalTypeName();
        break;
    case SQL_DESC_LITERAL_PREFIX:
        textValue = getLiteralPrefix();
        break;
    case SQL_DESC_LITERAL_SUFFIX:
        textValue = getLiteralSuffix();
        break;
    case SQL_DESC_TYPE:
        numberValue = Type;
        break;
    case SQL_DESC_CONCISE_TYPE:  // also ODBC 2's SQL_COLUMN_TYPE
        numberValue = odbc2Types ? baseOdbc2Type(ConciseType) : ConciseType;
        break;
    case SQL_DESC_LENGTH:
        numberValue = isCharacterOrBinary() ? SQLLEN(Length) : SQLLEN(getColumnSize());
        break;
    case SQL_DESC_OCTET_LENGTH:
    case SQL_COLUMN_LENGTH:  // ODBC 2's length is the transfer octet length
        numberValue = getTransferOctetLength();
        break;
    case SQL_DESC_PRECISION:
        // Not simply the stored Precision: an INTEGER whose Precision is 0 reports 10. A timestamp
        // with 6 fractional digits reports 6 here, but 26 under SQL_COLUMN_PRECISION.
        if (isNumeric())
            numberValue = SQLLEN(getColumnSize());
        else if (ConciseType == SQL_TYPE_TIME || ConciseType == SQL_TYPE_TIMESTAMP)
            numberValue = fractionDigits();
        else
            numberValue = Precision;
        break;
    case SQL_COLUMN_PRECISION:  // ODBC 2's precision is the column size
        numberValue = SQLLEN(getColumnSize());
        break;
    case SQL_DESC_SCALE:
        // The raw field, whereas SQL_COLUMN_SCALE goes through getDecimalDigits and gives 0 for
        // types that have no scale.
        numberValue = Scale;
        break;
    case SQL_COLUMN_SCALE:
        numberValue = getDecimalDigits();
        break;
    case SQL_DESC_DISPLAY_SIZE:
        numberValue = getDisplaySize();
        break;
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE:
        numberValue = Nullable;
        break;
    case SQL_DESC_UNNAMED:
        numberValue = getUnnamed();
        break;
    case SQL_DESC_UNSIGNED:
        numberValue = isUnsigned() ? SQL_TRUE : SQL_FALSE;
        break;
    case SQL_DESC_UPDATABLE:
        numberValue = Updatable;
        break;
    case SQL_DESC_SEARCHABLE:
        numberValue = Searchable;
        break;
    case SQL_DESC_CASE_SENSITIVE:
        numberValue = CaseSensitive ? SQL_TRUE : SQL_FALSE;
        break;
    case SQL_DESC_AUTO_UNIQUE_VALUE:
        numberValue = AutoUnique ? SQL_TRUE : SQL_FALSE;
        break;
    case SQL_DESC_FIXED_PREC_SCALE:
        numberValue = FixedPrecScale ? SQL_TRUE : SQL_FALSE;
        break;
    case SQL_DESC_NUM_PREC_RADIX:
        numberValue = getNumPrecRadix();
        break;
    default:
        return baseFailStatus(BASE_STATE_BAD_DESC_FIELD);
    }
    *isText = textValue != nullptr;
    if (textValue)
        return copyText(text, textValue);
    *number = numberValue;
    return UTSUCCESS;
}

// --- BaseDescriptor ---------------------------------------------------------

BaseDescriptor::BaseDescriptor(BaseStatement* owner, BaseDescKind kind)
    : BaseHandle(SQL_HANDLE_DESC), OwnerStmt(owner), Kind(kind), AllocType(SQL_DESC_ALLOC_AUTO) {}

// A descriptor the application allocates itself: it belongs to a connection instead of a statement
// and is always of the application kind.
BaseDescriptor::BaseDescriptor(BaseConnection* owner)
    : BaseHandle(SQL_HANDLE_DESC), OwnerCon(owner), Kind(BASE_DESC_APP),
      AllocType(SQL_DESC_ALLOC_USER) {}

BaseConnection* BaseDescriptor::getOwnerCon() const {
    // A statement's descriptor finds its connection through the statement; OwnerCon serves those
    // allocated on a connection.
    return OwnerStmt ? OwnerStmt->getOwnerCon() : OwnerCon;
}

std::string BaseDescriptor::getDiagPrefix() const {
    const BaseConnection* connection = getOwnerCon();
    return connection ? connection->getDiagPrefix() : BaseHandle::getDiagPrefix();
}

// The descriptor owns its records, so pointers obtained from getRecord end with it.
BaseDescriptor::~BaseDescriptor() {
    for (BaseRecord* record : Records)
        delete record;
}

// Shrinks from the end, so the records that remain keep their contents: going from 5 to 3 deletes
// the fifth and then the fourth. Growing appends new records with default values. Pointers to
// deleted records become invalid.
UtStatus BaseDescriptor::setCount(U16 count) {
    while (Records.size() > count) {
        delete Records.back();
        Records.pop_back();
    }
    try {
        // Reserving before any record is created means a failed reallocation cannot strand a new
        // record outside the vector.
        Records.reserve(count);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    while (Records.size() < count) {
        BaseRecord* record = allocRecord();
        if (!record)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        Records.push_back(record);  // cannot throw: room was reserved
    }
    return UTSUCCESS;
}

// Record numbers start at 1. Number 0 and numbers past the count give null, which callers have to
// check.
BaseRecord* BaseDescriptor::getRecord(U16 n) const {
    if (n == 0 || n > Records.size())
        return nullptr;
    return Records[n - 1];
}

UtStatus BaseDescriptor::copyFrom(const BaseDescriptor& source) {
    // Without this test, setCount(0) below would delete the very records about to be copied.
    if (&source == this)
        return UTSUCCESS;
    // Emptying first makes every target record new, so fields that a source of another kind cannot
    // supply hold their defaults and not values from earlier use.
    if (setCount(0) != UTSUCCESS || setCount(source.getCount()) != UTSUCCESS)
        return UTFAILURE;
    for (U16 n = 1; n <= source.getCount(); ++n)
        if (getRecord(n)->copyFrom(*source.getRecord(n)) != UTSUCCESS)
            return UTFAILURE;
    // The header fields follow once all records are copied; a failure before this point leaves the
    // old header with the new records. Owner, Kind and AllocType stay the target's own, and the
    // copied pointers still refer to the source's buffers.
    ArraySize = source.ArraySize;
    ArrayStatusPtr = source.ArrayStatusPtr;
    BindOffsetPtr = source.BindOffsetPtr;
    BindType = source.BindType;
    RowsProcessedPtr = source.RowsProcessedPtr;
    return UTSUCCESS;
}

// Supplies the records that setCount appends. A descriptor that needs more fields returns its own
// record type, which is also what the casts in the copyFrom methods look for.
BaseRecord* BaseDescriptor::allocRecord() { return new BaseRecord; }

BaseIRDRecord* BaseIRD::allocRecord() { return new BaseIRDRecord; }

BaseIPDRecord* BaseIPD::allocRecord() { return new BaseIPDRecord; }
