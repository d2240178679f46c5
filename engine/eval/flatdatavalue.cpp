#include "flatdatavalue.h"

#include "basedecimal.h"
#include "basediag.h"
#include "baseconvert.h"

#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The default precision of a value that does not know its own.
constexpr S16 FLAT_DEFAULT_PRECISION = 15;

// The narrow types only: the length check counts bytes, and a wide
// column's precision counts characters.
bool isCharacterOrBinary(S16 sqlType) {
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return true;
    default: return false;
    }
}

// Whether the value's bytes are its characters or bytes, so that a length
// check can shorten it.
bool isLengthValue(InternalType format) {
    switch (format) {
    case INTERNAL_TYPE_RAW:
    case INTERNAL_TYPE_STRING:
    case INTERNAL_TYPE_WCHAR:
    case INTERNAL_TYPE_UCS2:
    case INTERNAL_TYPE_UTF8: return true;
    default: return false;
    }
}

// The integer type a destination of an integer SQL type holds; RAW for the
// other SQL types.
InternalType integerTarget(S16 sqlType, bool isUnsigned) {
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT: return isUnsigned ? INTERNAL_TYPE_U8 : INTERNAL_TYPE_S8;
    case SQL_SMALLINT: return isUnsigned ? INTERNAL_TYPE_U16 : INTERNAL_TYPE_S16;
    case SQL_INTEGER: return isUnsigned ? INTERNAL_TYPE_U32 : INTERNAL_TYPE_S32;
    case SQL_BIGINT: return isUnsigned ? INTERNAL_TYPE_U64 : INTERNAL_TYPE_S64;
    default: return INTERNAL_TYPE_RAW;
    }
}

void* allocBytes(size_t size) {
    void* bytes = std::malloc(size);
    if (!bytes)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return bytes;
}

void setResult(U16* result, FlatMassageResult value) {
    if (result)
        *result = value;
}

}  // namespace

void FlatDataValue::releaseBuffer() {
    std::free(ValueBuffer);
    ValueBufferMustBeFreed = false;
}

void FlatDataValue::setParamFileOffset(U32 offset) {
    ParamFileOffset = offset;
    ValueFromParamFile = true;
}

void FlatDataValue::firstChunk() {
    Offset = 0;
    BytesRemaining = 0;
}

UtStatus FlatDataValue::allocAfterOffset(U32 offset) {
    if (ValueBufferMustBeFreed || offset < Offset)
        return UTSUCCESS;
    U32 bytesUsed = offset - Offset;
    if (bytesUsed >= ValueLength)
        return UTSUCCESS;
    U32 tailLength = ValueLength - bytesUsed;
    void* tail = allocBytes(tailLength);
    if (!tail)
        return UTFAILURE;
    std::memcpy(tail, static_cast<const U8*>(ValueBuffer) + bytesUsed, tailLength);
    setValueBuffer(tail, true);
    ValueLength = tailLength;
    Offset += bytesUsed;
    return UTSUCCESS;
}

UtStatus FlatDataValue::convertData(InternalType toType, void* toData, U32 toLength,
                                    S16 precision, S16 scale, bool* truncated,
                                    U32* resultLength) const {
    return BaseConvertNum(Format, ValueBuffer, ValueLength, toType, toData, toLength, precision,
                          scale, truncated, resultLength);
}

UtStatus FlatDataValue::convertDateTime(InternalType toType, void* toData, U32 toLength,
                                        S16 precision, S16 scale, bool* truncated,
                                        U32* resultLength) const {
    return BaseConvertDateTime(Format, ValueBuffer, ValueLength, toType, toData, toLength,
                               precision, scale, truncated, resultLength);
}

UtStatus FlatDataValue::becomeDecimalRecord(S16 precision, S16 scale) {
    void* record = allocBytes(sizeof(InternalDecimal));
    if (!record)
        return UTFAILURE;
    if (convertData(INTERNAL_TYPE_DECSTRUCT, record, sizeof(InternalDecimal), precision, scale,
                    nullptr) != UTSUCCESS) {
        std::free(record);
        return UTFAILURE;
    }
    setValueBuffer(record, true);
    ValueLength = sizeof(InternalDecimal);
    Format = INTERNAL_TYPE_DECSTRUCT;
    return UTSUCCESS;
}

F64 FlatDataValue::floatingValue() const {
    if (Format == INTERNAL_TYPE_F64 && ValueLength >= sizeof(F64)) {
        F64 value;
        std::memcpy(&value, ValueBuffer, sizeof value);
        return value;
    }
    if (Format == INTERNAL_TYPE_F32 && ValueLength >= sizeof(float)) {
        float value;
        std::memcpy(&value, ValueBuffer, sizeof value);
        return value;
    }
    return 0;
}

void FlatDataValue::fitLength(U32 destPrecision, U16* result) {
    // A number, date or other fixed-size record becomes text of its own
    // length in the destination: cutting its bytes would leave a record
    // that no conversion can read.
    if (!isLengthValue(Format)) {
        setResult(result, FLAT_MASSAGE_CHANGED);
        return;
    }
    if (ValueFromParamFile) {
        if (BytesRemaining > destPrecision) {
            setResult(result, FLAT_MASSAGE_CHANGED);
            BytesRemaining = destPrecision;
        }
        return;
    }
    if (U64(Offset) + ValueLength > destPrecision) {
        setResult(result, FLAT_MASSAGE_CHANGED);
        // A chunk that starts past the destination's end keeps nothing.
        ValueLength = Offset < destPrecision ? destPrecision - Offset : 0;
    }
}

UtStatus FlatDataValue::massageDataValue(U32 srcPrecision, S16 srcScale, S16 destSqlType,
                                         U32 destPrecision, S16 destScale, U16 destAttributes,
                                         U16* result) {
    setResult(result, FLAT_MASSAGE_FITS);
    if (ValueNull)
        return UTSUCCESS;
    if (Format == INTERNAL_TYPE_BCD) {
        bool sameDecimal = (destSqlType == SQL_NUMERIC || destSqlType == SQL_DECIMAL) &&
                           destPrecision == srcPrecision && destScale == srcScale;
        if (sameDecimal)
            return UTSUCCESS;
        if (becomeDecimalRecord(S16(srcPrecision), srcScale) != UTSUCCESS)
            return UTFAILURE;
    }

    InternalType target = integerTarget(destSqlType, destAttributes & 1);
    switch (destSqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        target = INTERNAL_TYPE_BCD;
        break;
    case SQL_REAL:
        // A single is a REAL as it stands and a double may not fit one;
        // any other number is taken as changed without a check.
        if (Format != INTERNAL_TYPE_F64 && Format != INTERNAL_TYPE_F32) {
            setResult(result, FLAT_MASSAGE_CHANGED);
            return UTSUCCESS;
        }
        target = INTERNAL_TYPE_F32;
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        setResult(result, FLAT_MASSAGE_CHANGED);
        return UTSUCCESS;
    default:
        if (isCharacterOrBinary(destSqlType))
            fitLength(destPrecision, result);
        return UTSUCCESS;
    }
    if (Format == target)
        return UTSUCCESS;

    setResult(result, FLAT_MASSAGE_CHANGED);
    // The conversion only writes bytes: a decimal record is room for every
    // fixed-size target and for a packed decimal of up to 175 digits. A
    // packed source is a decimal record by now, so the scale given is the
    // destination's.
    InternalDecimal scratch;
    if (convertData(target, &scratch, sizeof scratch, S16(destPrecision), destScale, nullptr) ==
        UTSUCCESS)
        return UTSUCCESS;
    if (!result)
        return UTFAILURE;

    // The value is out of the destination's range: which end it passes
    // decides whether a bound on it is always or never true.
    UtErrorKeeper::clearLastError();
    // An infinity has no decimal form, but its sign tells the end all the same.
    F64 floating = floatingValue();
    if (std::isinf(floating)) {
        *result = floating < 0 ? FLAT_MASSAGE_TOO_SMALL : FLAT_MASSAGE_TOO_LARGE;
        return UTSUCCESS;
    }
    S16 precision = srcPrecision ? S16(srcPrecision) : FLAT_DEFAULT_PRECISION;
    if (convertData(INTERNAL_TYPE_DECSTRUCT, &scratch, sizeof scratch, precision, srcScale,
                    nullptr) != UTSUCCESS)
        return UTFAILURE;
    *result = scratch.Negative ? FLAT_MASSAGE_TOO_SMALL : FLAT_MASSAGE_TOO_LARGE;
    return UTSUCCESS;
}
