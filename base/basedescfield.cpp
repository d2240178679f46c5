// Descriptor fields as the ODBC field functions see them: one table of every
// header and record field with its width and what each descriptor kind may
// do with it, and the get, set, record and copy operations that keep to it.
#include "basedesc.h"

#include "api/apiattr.h"
#include "api/apicall.h"
#include "basestmt.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

// Tells writeFieldValue how many bytes to store, and tells apiSetField whether the value is text
// or an integer. A wrong width in the table would make a read overwrite memory next to the
// application's variable, or leave part of that variable unset.
enum FieldWidth : U8 {
    WIDTH_SMALLINT,
    WIDTH_INTEGER,
    WIDTH_LEN,
    WIDTH_ULEN,
    WIDTH_POINTER,
    WIDTH_TEXT,
};

// Reading needs anything but ACCESS_NONE, while writing needs ACCESS_READ_WRITE. A write to a
// field the kind only reads therefore fails with the same state as a write to a field it lacks.
enum FieldAccess : U8 {
    ACCESS_NONE,  // the kind has no such field
    ACCESS_READ,
    ACCESS_READ_WRITE,
};

// One row of the table. The get and set entry points consult it before they touch a record, so the
// field switches further down can rely on seeing only fields the kind has.
struct DescField {
    SQLSMALLINT Id;
    FieldWidth Width;
    // True for a field of the descriptor itself; the record number passed with it is then ignored,
    // even a negative one.
    bool Header;
    // Application descriptors (row and parameter alike), IRD, IPD.
    FieldAccess App, Ird, Ipd;
};

// One-letter forms keep each table row on a single line. W implies reading too, as there is no
// write-only field.
constexpr FieldAccess N = ACCESS_NONE;
constexpr FieldAccess R = ACCESS_READ;
constexpr FieldAccess W = ACCESS_READ_WRITE;

// The ODBC reference's table of descriptor fields.
const DescField FIELDS[] = {
    {SQL_DESC_ALLOC_TYPE, WIDTH_SMALLINT, true, R, R, R},
    {SQL_DESC_ARRAY_SIZE, WIDTH_ULEN, true, W, N, N},
    {SQL_DESC_ARRAY_STATUS_PTR, WIDTH_POINTER, true, W, W, W},
    {SQL_DESC_BIND_OFFSET_PTR, WIDTH_POINTER, true, W, N, N},
    {SQL_DESC_BIND_TYPE, WIDTH_INTEGER, true, W, N, N},
    {SQL_DESC_COUNT, WIDTH_SMALLINT, true, W, R, W},
    {SQL_DESC_ROWS_PROCESSED_PTR, WIDTH_POINTER, true, N, W, W},
    {SQL_DESC_AUTO_UNIQUE_VALUE, WIDTH_INTEGER, false, N, R, N},
    {SQL_DESC_BASE_COLUMN_NAME, WIDTH_TEXT, false, N, R, N},
    {SQL_DESC_BASE_TABLE_NAME, WIDTH_TEXT, false, N, R, N},
    {SQL_DESC_CASE_SENSITIVE, WIDTH_INTEGER, false, N, R, R},
    {SQL_DESC_CATALOG_NAME, WIDTH_TEXT, false, N, R, N},
    {SQL_DESC_CONCISE_TYPE, WIDTH_SMALLINT, false, W, R, W},
    {SQL_DESC_DATA_PTR, WIDTH_POINTER, false, W, N, N},
    {SQL_DESC_DATETIME_INTERVAL_CODE, WIDTH_SMALLINT, false, W, R, W},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, WIDTH_INTEGER, false, W, R, W},
    {SQL_DESC_DISPLAY_SIZE, WIDTH_LEN, false, N, R, N},
    {SQL_DESC_FIXED_PREC_SCALE, WIDTH_SMALLINT, false, N, R, R},
    {SQL_DESC_INDICATOR_PTR, WIDTH_POINTER, false, W, N, N},
    {SQL_DESC_LABEL, WIDTH_TEXT, false, N, R, N},
    {SQL_DESC_LENGTH, WIDTH_ULEN, false, W, R, W},
    {SQL_DESC_LITERAL_PREFIX, WIDTH_TEXT, false, N, R, N},
    {SQL_DESC_LITERAL_SUFFIX, WIDTH_TEXT, false, N, R, N},
    {SQL_DESC_LOCAL_TYPE_NAME, WIDTH_TEXT, false, N, R, R},
    {SQL_DESC_NAME, WIDTH_TEXT, false, N, R, W},
    {SQL_DESC_NULLABLE, WIDTH_SMALLINT, false, N, R, R},
    {SQL_DESC_NUM_PREC_RADIX, WIDTH_INTEGER, false, W, R, W},
    {SQL_DESC_OCTET_LENGTH, WIDTH_LEN, false, W, R, W},
    {SQL_DESC_OCTET_LENGTH_PTR, WIDTH_POINTER, false, W, N, N},
    {SQL_DESC_PARAMETER_TYPE, WIDTH_SMALLINT, false, N, N, W},
    {SQL_DESC_PRECISION, WIDTH_SMALLINT, false, W, R, W},
    {SQL_DESC_ROWVER, WIDTH_SMALLINT, false, N, R, R},
    {SQL_DESC_SCALE, WIDTH_SMALLINT, false, W, R, W},
    {SQL_DESC_SCHEMA_NAME, WIDTH_TEXT, false, N, R, N},
    {SQL_DESC_SEARCHABLE, WIDTH_SMALLINT, false, N, R, N},
    {SQL_DESC_TABLE_NAME, WIDTH_TEXT, false, N, R, N},
    {SQL_DESC_TYPE, WIDTH_SMALLINT, false, W, R, W},
    {SQL_DESC_TYPE_NAME, WIDTH_TEXT, false, N, R, R},
    {SQL_DESC_UNNAMED, WIDTH_SMALLINT, false, N, R, W},
    {SQL_DESC_UNSIGNED, WIDTH_SMALLINT, false, N, R, R},
    {SQL_DESC_UPDATABLE, WIDTH_SMALLINT, false, N, R, N},
};

// Interval leading precision and fractional-second digits.
constexpr SQLINTEGER MAX_INTERVAL_PRECISION = 9;
// Bounds the precision of time and timestamp types and of intervals that end in seconds: 0 to 9
// pass, 10 does not.
constexpr SQLSMALLINT MAX_FRACTION_DIGITS = 9;

// Returns a pointer into the constant table, so nobody frees it, or null for an identifier the
// table does not list, which the entry points report as a bad descriptor field.
const DescField* findField(SQLSMALLINT id) {
    auto found = std::find_if(std::begin(FIELDS), std::end(FIELDS),
                              [id](const DescField& f) { return f.Id == id; });
    return found == std::end(FIELDS) ? nullptr : found;
}

// Application descriptors take the default branch, so a new descriptor kind would get their rights
// until it has a column and a case of its own.
FieldAccess accessOf(const DescField& field, BaseDescKind kind) {
    switch (kind) {
    case BASE_DESC_IRD:
        return field.Ird;
    case BASE_DESC_IPD:
        return field.Ipd;
    default:
        return field.App;
    }
}

// Counterpart of asNumber: pointer fields travel through BaseAttrValue::Number as plain integers.
// Going through uintptr_t makes the integer pointer-sized before it is reinterpreted.
template <class T>
T* asPointer(SQLULEN number) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(number));
}

SQLULEN asNumber(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// An integer of the field's width: the application passes a smaller one
// in the pointer's bits, so it is read back at that width (and sign).
SQLSMALLINT asSmallint(const BaseAttrValue& value) { return static_cast<SQLSMALLINT>(value.Number); }
// For example, the low bits 0xFFFFFFFF read back as -1 whatever the upper half of a 64-bit Number
// holds.
SQLINTEGER asInteger(const BaseAttrValue& value) { return static_cast<SQLINTEGER>(value.Number); }

// Takes a signed number so that a negative field survives the unsigned Number: -1 widens to all
// bits set, and narrowing it again in writeFieldValue or apiGetRec gives -1.
BaseAttrValue numberValue(SQLLEN number) {
    BaseAttrValue value;
    value.Number = static_cast<SQLULEN>(number);
    return value;
}

// Copying the text may allocate; the exception is turned into a status here because the callers
// work with return codes. The text must not be null, since a std::string cannot be assigned from a
// null pointer.
UtStatus textValue(const char* text, BaseAttrValue* value) {
    value->IsText = true;
    try {
        value->Text = text;
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    return UTSUCCESS;
}

// Writes a field's value where the application asked: text through
// baseWriteText (bytes in both forms), numbers in the field's width.
UtStatus writeFieldValue(FieldWidth width, const BaseAttrValue& value, SQLPOINTER buffer,
                         SQLINTEGER bufferLength, SQLINTEGER* stringLength, bool wide) {
    // The length is stored before the status is returned, so the application gets it whatever
    // baseWriteText answers. Starting fullLength at 0 keeps it defined if the write sets none.
    if (width == WIDTH_TEXT) {
        BaseTextOut out{buffer, bufferLength, wide, BASE_UNIT_BYTES};
        SQLLEN fullLength = 0;
        UtStatus status = baseWriteText(out, value.Text, &fullLength);
        baseStoreLength(stringLength, fullLength);
        return status;
    }
    // For a number bufferLength is not looked at: the field's width alone decides how much is
    // written. With a null buffer nothing is written, yet the size is still reported.
    size_t size = 0;
    switch (width) {
    case WIDTH_SMALLINT:
        size = sizeof(SQLSMALLINT);
        if (buffer)
            *static_cast<SQLSMALLINT*>(buffer) = static_cast<SQLSMALLINT>(value.Number);
        break;
    case WIDTH_INTEGER:
        size = sizeof(SQLINTEGER);
        if (buffer)
            *static_cast<SQLINTEGER*>(buffer) = static_cast<SQLINTEGER>(value.Number);
        break;
    default:  // SQLLEN, SQLULEN and pointers share one width
        size = sizeof(SQLULEN);
        if (buffer)
            *static_cast<SQLULEN*>(buffer) = value.Number;
        break;
    }
    baseStoreLength(stringLength, static_cast<SQLLEN>(size));
    return UTSUCCESS;
}

// Only these interval types carry fractional seconds, so sizesAgree looks at the precision of
// these and ignores it for the other intervals.
bool hasSeconds(SQLSMALLINT concise) {
    return concise == SQL_INTERVAL_SECOND || concise == SQL_INTERVAL_DAY_TO_SECOND ||
           concise == SQL_INTERVAL_HOUR_TO_SECOND || concise == SQL_INTERVAL_MINUTE_TO_SECOND;
}

// The verbose type and interval code name the concise type (setting
// SQL_DATETIME or SQL_INTERVAL leaves the concise type waiting for a code).
bool typesAgree(const BaseRecord& record) {
    const SQLSMALLINT concise = record.getConciseType();
    const SQLSMALLINT code = record.getDatetimeIntervalCode();
    switch (record.getType()) {
    case SQL_DATETIME:
        // The codes run parallel to the concise types, so an offset links them: SQL_CODE_TIMESTAMP
        // is 3, and 91 + 3 - 1 = 93 is SQL_TYPE_TIMESTAMP. The range test comes first so that a
        // code still at 0 is refused outright.
        return code >= SQL_CODE_DATE && code <= SQL_CODE_TIMESTAMP &&
               concise == SQL_TYPE_DATE + code - SQL_CODE_DATE;
    case SQL_INTERVAL:
        // The same offset rule for intervals: SQL_CODE_DAY_TO_SECOND is 10, and 101 + 10 - 1 = 110
        // is SQL_INTERVAL_DAY_TO_SECOND.
        return code >= SQL_CODE_YEAR && code <= SQL_CODE_MINUTE_TO_SECOND &&
               concise == SQL_INTERVAL_YEAR + code - SQL_CODE_YEAR;
    default:
        return record.getType() == concise;
    }
}

// Goes by the concise type alone, so its answer means something only once typesAgree has passed.
// Types with no rule here, such as character and integer ones, pass with any length or precision.
bool sizesAgree(const BaseRecord& record) {
    const SQLSMALLINT concise = record.getConciseType();
    const SQLSMALLINT precision = record.getPrecision();
    switch (concise) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:  // also SQL_C_NUMERIC
        // Precision 10 with scale 2 passes. Precision 5 with scale 6 fails, as do precision 0,
        // precision 39 and a negative scale.
        return precision >= 1 && precision <= BASE_DEFAULT_NUMERIC_PRECISION &&
               record.getScale() >= 0 && record.getScale() <= precision;
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return precision >= 0 && precision <= MAX_FRACTION_DIGITS;
    default:
        break;
    }
    if (!baseIsIntervalType(concise))
        return true;
    // The leading precision counts the digits of the interval's first field and must be 1 to 9. It
    // is checked for every interval type, the fractional digits only for those with seconds.
    const SQLINTEGER leading = record.getDatetimeIntervalPrecision();
    if (leading < 1 || leading > MAX_INTERVAL_PRECISION)
        return false;
    return !hasSeconds(concise) || (precision >= 0 && precision <= MAX_FRACTION_DIGITS);
}

// Guards SQL_DESC_PARAMETER_TYPE. Other codes, such as SQL_PARAM_TYPE_UNKNOWN or the
// SQL_RETURN_VALUE that catalog functions report, are refused.
bool isParameterType(SQLSMALLINT type) {
    switch (type) {
    case SQL_PARAM_INPUT:
    case SQL_PARAM_INPUT_OUTPUT:
    case SQL_PARAM_OUTPUT:
    case SQL_PARAM_INPUT_OUTPUT_STREAM:
    case SQL_PARAM_OUTPUT_STREAM:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Application and parameter descriptors can be read in any state of their statement. The entry
// points ask this before they compare a record number with the count, so an unprepared result
// descriptor gives an error and not SQL_NO_DATA.
bool BaseDescriptor::canBeRead() const {
    if (Kind == BASE_DESC_IRD && OwnerStmt && OwnerStmt->getState() == STMT_ALLOCATED) {
        addOdbcError(BASE_STATE_NOT_PREPARED);
        return false;
    }
    return true;
}

UtStatus BaseDescriptor::checkConsistent(const BaseRecord& record) const {
    const SQLSMALLINT concise = record.getConciseType();
    // An application record describes a buffer, so its concise type must be a C type; a parameter
    // record describes a value at the server and needs a known SQL type.
    const bool known = Kind == BASE_DESC_APP ? baseIsCType(concise) : baseSqlType(concise) != 0;
    // The order matters: sizesAgree trusts the concise type, which typesAgree has to confirm
    // first.
    if (!known || !typesAgree(record) || !sizesAgree(record))
        return baseFailStatus(BASE_STATE_INCONSISTENT_DESC);
    return UTSUCCESS;
}

// Writing past the end creates the records in between as well: writing record 5 of an empty
// descriptor makes records 1 to 5. They stay even if the write that follows is refused.
UtStatus BaseDescriptor::recordForWriting(SQLSMALLINT recNumber, BaseRecord** record) {
    // Bookmarks are never on, so record 0 is no record either.
    if (recNumber <= 0)
        return baseFailStatus(BASE_STATE_BAD_DESC_INDEX);
    // A positive SQLSMALLINT is at most 32767, so the cast to U16 loses nothing.
    if (recNumber > getCount() && setCount(static_cast<U16>(recNumber)) != UTSUCCESS)
        return UTFAILURE;
    *record = getRecord(static_cast<U16>(recNumber));
    return UTSUCCESS;
}

// --- Header fields -----------------------------------------------------------

UtStatus BaseDescriptor::getHeaderField(SQLSMALLINT field, BaseAttrValue* value) const {
    // Access was settled by the caller, so the default stands for the one header field left. A
    // header field added to the table needs its own case here and in setHeaderField, or it would
    // be handled as the rows-processed pointer.
    switch (field) {
    case SQL_DESC_ALLOC_TYPE: *value = numberValue(AllocType); break;
    case SQL_DESC_ARRAY_SIZE: value->Number = ArraySize; break;
    case SQL_DESC_ARRAY_STATUS_PTR: value->Number = asNumber(ArrayStatusPtr); break;
    case SQL_DESC_BIND_OFFSET_PTR: value->Number = asNumber(BindOffsetPtr); break;
    case SQL_DESC_BIND_TYPE: value->Number = BindType; break;
    // The count is not stored anywhere; it is the size of the record list.
    case SQL_DESC_COUNT: value->Number = getCount(); break;
    default:  // SQL_DESC_ROWS_PROCESSED_PTR
        value->Number = asNumber(RowsProcessedPtr);
        break;
    }
    return UTSUCCESS;
}

UtStatus BaseDescriptor::setHeaderField(SQLSMALLINT field, const BaseAttrValue& value) {
    // SQL_DESC_ALLOC_TYPE has no case because the table makes it read-only for every kind, and
    // apiSetField stops it earlier.
    switch (field) {
    case SQL_DESC_ARRAY_SIZE:
        // A rowset of no rows would fetch nothing forever.
        if (!value.Number)
            return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        ArraySize = value.Number;
        return UTSUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR: ArrayStatusPtr = asPointer<SQLUSMALLINT>(value.Number); return UTSUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR: BindOffsetPtr = asPointer<SQLLEN>(value.Number); return UTSUCCESS;
    // The field is 32 bits wide but arrives in a pointer-sized value; the cast drops whatever the
    // upper half holds.
    case SQL_DESC_BIND_TYPE: BindType = static_cast<SQLUINTEGER>(value.Number); return UTSUCCESS;
    case SQL_DESC_COUNT: {
        // Read as signed so that -1 is seen as negative. The upper bound matches the SQLSMALLINT
        // record numbers and must be tested before the cast to U16, which would turn 70000 into
        // 4464. A count of 0 is valid and frees all records.
        const auto count = static_cast<SQLLEN>(value.Number);
        if (count < 0 || count > SHRT_MAX)
            return baseFailStatus(BASE_STATE_BAD_DESC_INDEX);
        return setCount(static_cast<U16>(count));
    }
    default:  // SQL_DESC_ROWS_PROCESSED_PTR
        RowsProcessedPtr = asPointer<SQLULEN>(value.Number);
        return UTSUCCESS;
    }
}

// --- Record fields -----------------------------------------------------------

UtStatus BaseDescriptor::getRecordField(const BaseRecord& record, SQLSMALLINT field,
                                        BaseAttrValue* value) const {
    // A result column answers as SQLColAttribute does, so both agree; the
    // fields that function does not have are read below.
    if (Kind == BASE_DESC_IRD && field != SQL_DESC_DATETIME_INTERVAL_CODE &&
        field != SQL_DESC_DATETIME_INTERVAL_PRECISION && field != SQL_DESC_ROWVER) {
        // Passing false asks for the ODBC 3 date and time codes. The signed number is received in
        // a local because Number is unsigned; the cast below keeps its bits.
        SQLLEN number = 0;
        if (static_cast<const BaseIRDRecord&>(record).getColumnAttribute(
                static_cast<SQLUSMALLINT>(field), false, &value->Text, &number, &value->IsText) !=
            UTSUCCESS)
            return UTFAILURE;
        value->Number = static_cast<SQLULEN>(number);
        return UTSUCCESS;
    }
    // Null for application records, which are not of this class. The cases that use it are fields
    // the table denies to application descriptors, and any new case using ixd must keep to that.
    const auto* ixd = Kind == BASE_DESC_APP ? nullptr : static_cast<const BaseIXDRecord*>(&record);
    switch (field) {
    case SQL_DESC_TYPE: *value = numberValue(record.getType()); break;
    case SQL_DESC_CONCISE_TYPE: *value = numberValue(record.getConciseType()); break;
    case SQL_DESC_DATETIME_INTERVAL_CODE: *value = numberValue(record.getDatetimeIntervalCode()); break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        *value = numberValue(record.getDatetimeIntervalPrecision());
        break;
    case SQL_DESC_LENGTH: value->Number = record.getLength(); break;
    case SQL_DESC_OCTET_LENGTH: *value = numberValue(record.getOctetLength()); break;
    case SQL_DESC_PRECISION: *value = numberValue(record.getPrecision()); break;
    case SQL_DESC_SCALE: *value = numberValue(record.getScale()); break;
    case SQL_DESC_NUM_PREC_RADIX: *value = numberValue(record.getNumPrecRadix()); break;
    case SQL_DESC_NULLABLE: *value = numberValue(record.getNullable()); break;
    case SQL_DESC_DATA_PTR: value->Number = asNumber(record.getDataPtr()); break;
    case SQL_DESC_INDICATOR_PTR: value->Number = asNumber(record.getIndicatorPtr()); break;
    case SQL_DESC_OCTET_LENGTH_PTR: value->Number = asNumber(record.getOctetLengthPtr()); break;
    case SQL_DESC_NAME: return textValue(record.getName(), value);
    case SQL_DESC_UNNAMED: *value = numberValue(record.getUnnamed()); break;
    // No record stores a row-version flag, so the answer is the same for each column and
    // parameter.
    case SQL_DESC_ROWVER: *value = numberValue(SQL_FALSE); break;
    case SQL_DESC_PARAMETER_TYPE:
        *value = numberValue(static_cast<const BaseIPDRecord&>(record).getParameterType());
        break;
    case SQL_DESC_CASE_SENSITIVE: *value = numberValue(ixd->isCaseSensitive() ? SQL_TRUE : SQL_FALSE); break;
    case SQL_DESC_FIXED_PREC_SCALE:
        *value = numberValue(ixd->isFixedPrecScale() ? SQL_TRUE : SQL_FALSE);
        break;
    case SQL_DESC_UNSIGNED: *value = numberValue(ixd->isUnsigned() ? SQL_TRUE : SQL_FALSE); break;
    case SQL_DESC_TYPE_NAME: return textValue(ixd->getTypeName(), value);
    default:  // SQL_DESC_LOCAL_TYPE_NAME: the last field an IPD reads
        return textValue(ixd->getLocalTypeName(), value);
    }
    return UTSUCCESS;
}

UtStatus BaseDescriptor::setRecordField(BaseRecord* record, SQLSMALLINT field,
                                        const BaseAttrValue& value) {
    // The cases fall into two groups: the three binding pointers return at once, while the
    // descriptive fields break out of the switch and reach the unbinding at the end. A new
    // descriptive field must use break, or a buffer would stay bound to an outdated description.
    switch (field) {
    // Where the data goes does not change what it is: these keep the
    // record bound.
    case SQL_DESC_DATA_PTR:
        // Unbinding first means a failed check leaves the record unbound instead of keeping the
        // old buffer. A null value skips the check, so a record can be unbound whatever its types
        // are.
        record->setDataPtr(nullptr);
        if (value.Number && checkConsistent(*record) != UTSUCCESS)
            return UTFAILURE;
        record->setDataPtr(asPointer<void>(value.Number));
        return UTSUCCESS;
    case SQL_DESC_INDICATOR_PTR: record->setIndicatorPtr(asPointer<SQLLEN>(value.Number)); return UTSUCCESS;
    case SQL_DESC_OCTET_LENGTH_PTR: record->setOctetLengthPtr(asPointer<SQLLEN>(value.Number)); return UTSUCCESS;

    case SQL_DESC_TYPE: record->setType(asSmallint(value)); break;
    case SQL_DESC_CONCISE_TYPE: record->setConciseType(asSmallint(value)); break;
    case SQL_DESC_DATETIME_INTERVAL_CODE: record->setDatetimeIntervalCode(asSmallint(value)); break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: record->setDatetimeIntervalPrecision(asInteger(value)); break;
    case SQL_DESC_LENGTH: record->setLength(value.Number); break;
    case SQL_DESC_OCTET_LENGTH: record->setOctetLength(static_cast<SQLLEN>(value.Number)); break;
    case SQL_DESC_PRECISION: record->setPrecision(asSmallint(value)); break;
    case SQL_DESC_SCALE: record->setScale(asSmallint(value)); break;
    case SQL_DESC_NUM_PREC_RADIX: record->setNumPrecRadix(asInteger(value)); break;
    // If the copy fails, the function returns before the final step and the record keeps its
    // binding.
    case SQL_DESC_NAME:
        if (record->setName(value.Text.c_str()) != UTSUCCESS)
            return UTFAILURE;
        break;
    case SQL_DESC_UNNAMED:
        // Only the driver names a record: the application may clear it.
        if (asSmallint(value) != SQL_UNNAMED)
            return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE);
        // UNNAMED is derived from the name, so clearing the name is what sets it.
        if (record->setName(nullptr) != UTSUCCESS)
            return UTFAILURE;
        break;
    default:  // SQL_DESC_PARAMETER_TYPE, written in IPDs only
        if (!isParameterType(asSmallint(value)))
            return baseFailStatus(BASE_STATE_BAD_PARAMETER_TYPE);
        static_cast<BaseIPDRecord*>(record)->setParameterType(asSmallint(value));
        break;
    }
    // Whatever else changes describes the data anew: the buffer bound
    // for the old description is let go.
    record->setDataPtr(nullptr);
    return UTSUCCESS;
}

// --- Entry points ------------------------------------------------------------

SQLRETURN BaseDescriptor::apiGetField(SQLSMALLINT recNumber, SQLSMALLINT fieldId, SQLPOINTER value,
                                      SQLINTEGER bufferLength, SQLINTEGER* stringLength, bool wide) {
    const DescField* field = findField(fieldId);
    if (!field || accessOf(*field, Kind) == ACCESS_NONE)
        return baseFail(BASE_STATE_BAD_DESC_FIELD);
    // Comes after the field check, so an unknown field is reported as such even on an unprepared
    // statement.
    if (!canBeRead())
        return SQL_ERROR;
    // Only text fields use the length; for an integer or pointer field a negative one is ignored.
    if (field->Width == WIDTH_TEXT && bufferLength < 0)
        return baseFail(BASE_STATE_BAD_LENGTH);
    BaseAttrValue answer;
    if (field->Header) {
        if (getHeaderField(fieldId, &answer) != UTSUCCESS)
            return SQL_ERROR;
    } else {
        // A number of 0 or less is an error, but one past the count is only the end of the data.
        // With three records, asking for record 4 gives SQL_NO_DATA, so an application can read on
        // until it sees that.
        if (recNumber <= 0)
            return baseFail(BASE_STATE_BAD_DESC_INDEX);
        if (recNumber > getCount())
            return SQL_NO_DATA;
        if (getRecordField(*getRecord(static_cast<U16>(recNumber)), fieldId, &answer) != UTSUCCESS)
            return SQL_ERROR;
    }
    return baseResult(writeFieldValue(field->Width, answer, value, bufferLength, stringLength, wide));
}

SQLRETURN BaseDescriptor::apiSetField(SQLSMALLINT recNumber, SQLSMALLINT fieldId, SQLPOINTER value,
                                      SQLINTEGER bufferLength, bool wide) {
    const DescField* field = findField(fieldId);
    if (!field)
        return baseFail(BASE_STATE_BAD_DESC_FIELD);
    // The two exceptions are exactly the fields the table lets an implementation row descriptor
    // write. Testing before the access check gives read-only fields the specific read-only state
    // and not the general bad-field one.
    if (Kind == BASE_DESC_IRD && fieldId != SQL_DESC_ARRAY_STATUS_PTR &&
        fieldId != SQL_DESC_ROWS_PROCESSED_PTR)
        return baseFail(BASE_STATE_IRD_READ_ONLY);
    BaseRecord* record = nullptr;
    // An IPD keeps no data pointer: setting one only asks for the check.
    if (Kind == BASE_DESC_IPD && fieldId == SQL_DESC_DATA_PTR) {
        // Has to come before the access check, since the table gives an IPD no DATA_PTR. The
        // pointer passed is never read, but the count still grows to reach the record.
        if (recordForWriting(recNumber, &record) != UTSUCCESS)
            return SQL_ERROR;
        return baseResult(checkConsistent(*record));
    }
    if (accessOf(*field, Kind) != ACCESS_READ_WRITE)
        return baseFail(BASE_STATE_BAD_DESC_FIELD);
    BaseAttrValue given;
    // The value is decoded before recordForWriting runs, so a value that cannot be read does not
    // grow the descriptor.
    if (baseReadAttr(value, bufferLength, field->Width == WIDTH_TEXT, wide, &given) != UTSUCCESS)
        return SQL_ERROR;
    if (field->Header)
        return baseResult(setHeaderField(fieldId, given));
    if (recordForWriting(recNumber, &record) != UTSUCCESS)
        return SQL_ERROR;
    return baseResult(setRecordField(record, fieldId, given));
}

SQLRETURN BaseDescriptor::apiGetRec(SQLSMALLINT recNumber, const BaseTextOut& name,
                                    SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                    SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                    SQLSMALLINT* scale, SQLSMALLINT* nullable) {
    if (!canBeRead())
        return SQL_ERROR;
    if (name.Capacity < 0)
        return baseFail(BASE_STATE_BAD_LENGTH);
    if (recNumber <= 0)
        return baseFail(BASE_STATE_BAD_DESC_INDEX);
    if (recNumber > getCount())
        return SQL_NO_DATA;
    const BaseRecord& record = *getRecord(static_cast<U16>(recNumber));
    // All fields are collected here before a numeric output is touched, so a failed read or name
    // write leaves the caller's numbers as they were.
    SQLLEN numbers[6] = {};
    // The order must match smallTargets below. Index 2, the octet length, is the odd one out: it
    // is an SQLLEN and goes to length.
    const SQLSMALLINT fields[6] = {SQL_DESC_TYPE,      SQL_DESC_DATETIME_INTERVAL_CODE,
                                   SQL_DESC_OCTET_LENGTH, SQL_DESC_PRECISION,
                                   SQL_DESC_SCALE,     SQL_DESC_NULLABLE};
    for (int i = 0; i < 6; ++i) {
        BaseAttrValue answer;
        // Calls getRecordField without asking the table, so SQL_DESC_NULLABLE is answered for
        // application records too, although apiGetField refuses it for them. Fields added here
        // must be ones that BaseRecord itself holds.
        if (getRecordField(record, fields[i], &answer) != UTSUCCESS)
            return SQL_ERROR;
        numbers[i] = static_cast<SQLLEN>(answer.Number);
    }
    // Application records have no name.
    SQLLEN fullLength = 0;
    if (baseWriteText(name, Kind == BASE_DESC_APP ? "" : record.getName(), &fullLength) != UTSUCCESS)
        return SQL_ERROR;
    baseStoreLength(nameLength, fullLength);
    // The null in slot 2 makes the loop skip the octet length, which would be cut to 16 bits
    // there; it is stored at full width afterwards.
    SQLSMALLINT* smallTargets[6] = {type, subType, nullptr, precision, scale, nullable};
    for (int i = 0; i < 6; ++i)
        if (smallTargets[i])
            *smallTargets[i] = static_cast<SQLSMALLINT>(numbers[i]);
    if (length)
        *length = numbers[2];
    return SQL_SUCCESS;
}

SQLRETURN BaseDescriptor::apiSetRec(SQLSMALLINT recNumber, SQLSMALLINT type, SQLSMALLINT subType,
                                    SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale,
                                    SQLPOINTER data, SQLLEN* stringLength, SQLLEN* indicator) {
    if (Kind == BASE_DESC_IRD)
        return baseFail(BASE_STATE_IRD_READ_ONLY);
    BaseRecord* record = nullptr;
    if (recordForWriting(recNumber, &record) != UTSUCCESS)
        return SQL_ERROR;
    // Unbinds before anything changes, so a call that fails the check leaves the new description
    // but no buffer bound to it.
    record->setDataPtr(nullptr);
    // The type goes first because giving a record a type resets its length, precision and scale;
    // set earlier, the caller's values would be lost.
    record->setType(type);
    // These two verbose types do not settle a concise type until the code is given: SQL_DATETIME
    // with SQL_CODE_TIME becomes SQL_TYPE_TIME. For any other type subType is ignored.
    if (type == SQL_DATETIME || type == SQL_INTERVAL)
        record->setDatetimeIntervalCode(subType);
    // The length argument is the octet length, the same field apiGetRec hands back as length.
    record->setOctetLength(length);
    record->setPrecision(precision);
    record->setScale(scale);
    // Unlike setting SQL_DESC_DATA_PTR through apiSetField, the check is made even when data is
    // null.
    if (checkConsistent(*record) != UTSUCCESS)
        return SQL_ERROR;
    // A parameter record describes no buffer, so the three pointers are ignored for it.
    if (Kind == BASE_DESC_IPD)
        return SQL_SUCCESS;
    record->setDataPtr(data);
    record->setOctetLengthPtr(stringLength);
    record->setIndicatorPtr(indicator);
    return SQL_SUCCESS;
}

SQLRETURN BaseDescriptor::apiCopyFrom(const BaseDescriptor& source) {
    // An implementation row descriptor can be the source of a copy but not its target.
    if (Kind == BASE_DESC_IRD)
        return baseFail(BASE_STATE_IRD_READ_ONLY);
    // Checked before copyFrom, so a refused source leaves this descriptor unchanged.
    if (!source.canBeRead())
        return SQL_ERROR;
    return baseResult(copyFrom(source));
}
