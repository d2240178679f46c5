/*
 * Turns SQL values into sort keys of a fixed size, compares two such keys and reads values back
 * out of them. layoutOf maps the SQL type to a byte layout, and sizing, writing, comparing and
 * reading each switch on that layout, so a change to one has to be made in all four. A key does
 * not record its own description: callers must pass the same type, precision, scale and attributes
 * each time, and the blob sort size must not change while keys are in use. No state is kept
 * between calls; for a value in chunks, the position comes from the value's offset.
 */
#include "flatsortkey.h"

#include "utstr.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

namespace {

// Keys with a presence byte hold 1 there for a value, 0 for NULL.
constexpr U8 PRESENT = 1;
// The length is stored in the machine's own byte order, so it is read as a number and never
// ordered by its bytes.
constexpr U32 LENGTH_FIELD = 2;
constexpr U8 VARIABLE_FILL = 0xFF;
// The sign sits in the low half of a packed key's last byte. Zero there is no sign at all, which
// leaves it free to mark NULL.
constexpr U8 BCD_NEGATIVE = 0xD;
constexpr U8 BCD_POSITIVE = 0xC;

// BIT, DATE, TIME and TIMESTAMP have no separate presence byte: their first byte is stored one
// higher than its value, so zero there can only mean NULL.
enum class Layout { NONE, BIT, INTEGRAL, FLOATING, PACKED, FIXED_TEXT, FIXED_BINARY,
                    VARIABLE_TEXT, VARIABLE_BINARY, DATE, TIME, TIMESTAMP };

Layout layoutOf(S16 sqlType) {
    switch (sqlType) {
    case SQL_BIT: return Layout::BIT;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: return Layout::INTEGRAL;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return Layout::FLOATING;
    // BIGINT is keyed as a packed decimal of 19 digits, not as an integral value like the smaller
    // integers.
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL: return Layout::PACKED;
    case SQL_CHAR: return Layout::FIXED_TEXT;
    case SQL_BINARY: return Layout::FIXED_BINARY;
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR: return Layout::VARIABLE_TEXT;
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return Layout::VARIABLE_BINARY;
    case SQL_DATE:
    case SQL_TYPE_DATE: return Layout::DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME: return Layout::TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return Layout::TIMESTAMP;
    default: return Layout::NONE;
    }
}

bool isLong(S16 sqlType) { return sqlType == SQL_LONGVARCHAR || sqlType == SQL_LONGVARBINARY; }
bool isUnsigned(U16 attributes) { return attributes & 0x1; }

// The bytes of an integral key after its presence byte.
U32 integralWidth(S16 sqlType) {
    return sqlType == SQL_TINYINT ? 1 : sqlType == SQL_SMALLINT ? 2 : 4;
}

InternalType integralType(S16 sqlType, U16 attributes) {
    const bool u = isUnsigned(attributes);
    switch (sqlType) {
    case SQL_TINYINT: return u ? INTERNAL_TYPE_U8 : INTERNAL_TYPE_S8;
    case SQL_SMALLINT: return u ? INTERNAL_TYPE_U16 : INTERNAL_TYPE_S16;
    default: return u ? INTERNAL_TYPE_U32 : INTERNAL_TYPE_S32;
    }
}

// Keeps a size from wrapping: a precision of 0xFFFFFFFF plus one presence byte would otherwise
// become 0.
U32 saturated(U64 size) { return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : U32(size); }

// Room for a variable-length value's bytes: at least one, so that an
// empty value (fill in its first byte) differs from NULL (zero there).
U64 variableCapacity(S16 sqlType, U32 precision, const FlatOpStreamGlobalInfo* globalInfo) {
    // Long types take their room from the connection's setting and ignore the precision.
    const U64 bytes = isLong(sqlType) ? globalInfo->getMaxBlobSortSize() : precision;
    return std::max<U64>(bytes, 1);
}

bool isTextFormat(InternalType format) {
    return format == INTERNAL_TYPE_STRING || format == INTERNAL_TYPE_UTF8 ||
           format == INTERNAL_TYPE_RAW;
}

// Copies the current chunk of value into data (capacity bytes from the
// start of the whole value); *end is where the bytes written so far end.
UtStatus copyChunk(const FlatDataValue* value, U8* data, U32 capacity, U32* end) {
    const U32 offset = value->getOffset();
    // The chunk lies wholly past the key. Reporting the capacity as the end tells isLastChunk that
    // the key is full.
    if (offset >= capacity) {
        *end = capacity;
        return UTSUCCESS;
    }
    const U32 room = capacity - offset;
    if (isTextFormat(value->getFormat())) {
        const U32 length = std::min(value->getValueLength(), room);
        if (length > 0)
            std::memcpy(data + offset, value->getValueBuffer(), length);
        *end = offset + length;
        return UTSUCCESS;
    }
    // A number or a date sorted as text: its text, cut to the key.
    U32 written = 0;
    if (value->convertData(INTERNAL_TYPE_STRING, data + offset, room, 0, 0, nullptr, &written) !=
        UTSUCCESS)
        return UTFAILURE;
    *end = offset + std::min(written, room);
    return UTSUCCESS;
}

// The fill may be written only now: before the last chunk, the bytes after end still belong to
// chunks to come.
bool isLastChunk(const FlatDataValue* value, U32 end, U32 capacity) {
    return value->getBytesRemaining() == 0 || end >= capacity;
}

UtStatus formatPacked(const FlatDataValue* value, U32 precision, S16 scale, U8* key, U32 size) {
    if (value->convertData(INTERNAL_TYPE_BCD, key, size, S16(precision), scale, nullptr) !=
        UTSUCCESS)
        return UTFAILURE;
    // One sign for positive numbers and none for zero, so that equal
    // values have equal bytes.
    bool zero = (key[size - 1] & 0xF0) == 0;
    // The last byte's upper half is its final digit, tested above; the other bytes hold digits
    // only. The loop stops at the first one that is not zero.
    for (U32 i = 0; zero && i + 1 < size; ++i)
        zero = key[i] == 0;
    const bool negative = (key[size - 1] & 0x0F) == BCD_NEGATIVE && !zero;
    // Any sign other than negative becomes 0xC, so a last byte of 0x5F is stored as 0x5C, and a
    // negative zero gets 0xC too.
    key[size - 1] = U8((key[size - 1] & 0xF0) | (negative ? BCD_NEGATIVE : BCD_POSITIVE));
    return UTSUCCESS;
}

UtStatus formatFloating(const FlatDataValue* value, S16 sqlType, U8* key) {
    if (sqlType == SQL_REAL) {
        float number = 0;
        if (value->convertData(INTERNAL_TYPE_F32, &number, sizeof number, 0, 0, nullptr) !=
            UTSUCCESS)
            return UTFAILURE;
        number += 0.0f;  // -0 becomes 0
        std::memcpy(key + 1, &number, sizeof number);
    } else {
        F64 number = 0;
        if (value->convertData(INTERNAL_TYPE_F64, &number, sizeof number, 0, 0, nullptr) !=
            UTSUCCESS)
            return UTFAILURE;
        // As above, -0 becomes 0, so that both zeros have the same bytes when keys are grouped.
        number += 0.0;
        std::memcpy(key + 1, &number, sizeof number);
    }
    key[0] = PRESENT;
    return UTSUCCESS;
}

// Writes the fields from the most to the least significant, so that a plain byte comparison puts
// keys in time order. 1998-07-04 gives 20, 98, 7, 4.
UtStatus formatTimestamp(const FlatDataValue* value, Layout layout, U8* key) {
    SQL_TIMESTAMP_STRUCT ts{};
    if (layout == Layout::TIME) {
        SQL_TIME_STRUCT time{};
        if (value->convertDateTime(INTERNAL_TYPE_TIME, &time, sizeof time, 0, 0, nullptr) !=
            UTSUCCESS)
            return UTFAILURE;
        // One is added so that the midnight hour does not read as NULL.
        key[0] = U8(time.hour + 1);
        key[1] = U8(time.minute);
        key[2] = U8(time.second);
        return UTSUCCESS;
    }
    if (value->convertDateTime(INTERNAL_TYPE_TIMESTAMP, &ts, sizeof ts, 0, 0, nullptr) !=
        UTSUCCESS)
        return UTFAILURE;
    key[0] = U8(ts.year / 100 + 1);
    key[1] = U8(ts.year % 100);
    key[2] = U8(ts.month);
    key[3] = U8(ts.day);
    // A date key is the first four bytes of a timestamp key; the time of day is dropped.
    if (layout == Layout::DATE)
        return UTSUCCESS;
    key[4] = U8(ts.hour);
    key[5] = U8(ts.minute);
    key[6] = U8(ts.second);
    // High byte first whatever the machine's order, as memcmp needs: 500000000 is 0x1DCD6500 and
    // is stored as 1D CD 65 00.
    for (int i = 0; i < 4; ++i)
        key[7 + i] = U8(ts.fraction >> (24 - 8 * i));
    return UTSUCCESS;
}

// Copied out with memcpy because a key may start at any address.
U16 readLength(const U8* key) {
    U16 length = 0;
    std::memcpy(&length, key, sizeof length);
    return length;
}

// A variable-length key is NULL when its length is 0 and its first byte
// after the length is 0 (an empty value has the fill there).
bool isVariableNull(const U8* key) { return readLength(key) == 0 && key[LENGTH_FIELD] == 0; }

// When one value is the beginning of the other, the shorter comes first: "ab" sorts before "abc".
int compareBytes(const U8* a, U32 lengthA, const U8* b, U32 lengthB) {
    const int c = std::memcmp(a, b, std::min(lengthA, lengthB));
    if (c != 0)
        return c;
    return lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
}

// Copies both sides into locals, since the bytes after a presence byte need not be aligned for T.
template <typename T>
int compareAs(const U8* a, const U8* b) {
    T x;
    T y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Must choose the same width and sign as integralType. The byte 0xFF is 255 when read unsigned but
// -1 when read signed.
int compareIntegral(const U8* a, const U8* b, S16 sqlType, U16 attributes) {
    const bool u = isUnsigned(attributes);
    switch (sqlType) {
    case SQL_TINYINT: return u ? compareAs<U8>(a, b) : compareAs<S8>(a, b);
    case SQL_SMALLINT: return u ? compareAs<U16>(a, b) : compareAs<S16>(a, b);
    default: return u ? compareAs<U32>(a, b) : compareAs<S32>(a, b);
    }
}

}  // namespace

// The scale has no effect on the size.
U32 sortKeySize(S16 sqlType, U32 precision, S16, const FlatOpStreamGlobalInfo* globalInfo) {
    switch (layoutOf(sqlType)) {
    case Layout::BIT: return 1;
    case Layout::INTEGRAL: return 1 + integralWidth(sqlType);
    case Layout::FLOATING: return sqlType == SQL_REAL ? 5 : 9;
    case Layout::PACKED:
        // One half byte for each digit and one for the sign, rounded up: precision 5 takes 3
        // bytes, precision 6 takes 4, and BIGINT's 19 digits take 10.
        return (sqlType == SQL_BIGINT ? 21 : std::min<U32>(precision, 0xFFFF) + 2) / 2;
    case Layout::FIXED_TEXT:
    case Layout::FIXED_BINARY: return saturated(U64(precision) + 1);
    case Layout::VARIABLE_TEXT:
    case Layout::VARIABLE_BINARY:
        return saturated(variableCapacity(sqlType, precision, globalInfo) + LENGTH_FIELD);
    case Layout::DATE: return 4;
    case Layout::TIME: return 3;
    // Seven bytes from century to second, then four for the fraction.
    case Layout::TIMESTAMP: return 11;
    case Layout::NONE: break;
    }
    return 0;
}

UtStatus sortKeyFormat(const FlatDataValue* value, S16 sqlType, U32 precision, S16 scale,
                       U16 attributes, U8* key, const FlatOpStreamGlobalInfo* globalInfo) {
    const Layout layout = layoutOf(sqlType);
    const U32 size = sortKeySize(sqlType, precision, scale, globalInfo);
    const bool firstChunk = value->getOffset() == 0;
    // The whole key is cleared, not just its marker, so that all NULL keys are identical. A NULL
    // on a later chunk leaves the bytes already written.
    if (value->isValueNull()) {
        if (firstChunk)
            std::memset(key, 0, size);
        return UTSUCCESS;
    }
    switch (layout) {
    case Layout::NONE:
        return UTSUCCESS;
    case Layout::BIT: {
        U8 bit = 0;
        if (value->convertData(INTERNAL_TYPE_BIT1, &bit, 1, 0, 0, nullptr) != UTSUCCESS)
            return UTFAILURE;
        // False is stored as 1 and true as 2; 0 is left for NULL.
        key[0] = U8((bit ? 1 : 0) + 1);
        return UTSUCCESS;
    }
    case Layout::INTEGRAL:
        key[0] = PRESENT;
        return value->convertData(integralType(sqlType, attributes), key + 1,
                                  integralWidth(sqlType), 0, 0, nullptr);
    case Layout::FLOATING:
        return formatFloating(value, sqlType, key);
    case Layout::PACKED:
        return formatPacked(value, sqlType == SQL_BIGINT ? 19 : precision, scale, key, size);
    case Layout::FIXED_TEXT:
    case Layout::FIXED_BINARY: {
        key[0] = PRESENT;
        U32 end = 0;
        if (copyChunk(value, key + 1, size - 1, &end) != UTSUCCESS)
            return UTFAILURE;
        // Blank padding makes 'ab' and 'ab ' the same CHAR key. In a CHAR(5), 'ab' is the presence
        // byte, a, b and three blanks.
        if (isLastChunk(value, end, size - 1))
            std::memset(key + 1 + end, layout == Layout::FIXED_TEXT ? ' ' : 0, size - 1 - end);
        return UTSUCCESS;
    }
    case Layout::VARIABLE_TEXT:
    case Layout::VARIABLE_BINARY: {
        const U32 capacity = size - LENGTH_FIELD;
        U32 end = 0;
        if (copyChunk(value, key + LENGTH_FIELD, capacity, &end) != UTSUCCESS)
            return UTFAILURE;
        // Each chunk rewrites the length with the total so far, so the last one leaves the length
        // of the whole value. It is capped at what two bytes can hold.
        const U16 length = U16(std::min<U32>(end, 0xFFFF));
        std::memcpy(key, &length, sizeof length);
        // Gives equal values equal tails and an empty value its nonzero first byte. In a
        // VARCHAR(5), 'ab' is length 2, a, b and three fill bytes.
        if (isLastChunk(value, end, capacity))
            std::memset(key + LENGTH_FIELD + end, VARIABLE_FILL, capacity - end);
        return UTSUCCESS;
    }
    case Layout::DATE:
    case Layout::TIME:
    case Layout::TIMESTAMP:
        return formatTimestamp(value, layout, key);
    }
    return UTSUCCESS;
}

int sortKeyCompare(const U8* a, const U8* b, S16 sqlType, U32 precision, S16 scale,
                   U16 attributes, const FlatOpStreamGlobalInfo* globalInfo) {
    const Layout layout = layoutOf(sqlType);
    const U32 size = sortKeySize(sqlType, precision, scale, globalInfo);
    switch (layout) {
    case Layout::NONE:
        return 0;
    case Layout::BIT:
    case Layout::DATE:
    case Layout::TIME:
    case Layout::TIMESTAMP:
        // Fields are stored high to low and NULL starts with a zero byte, so byte order is already
        // value order.
        return std::memcmp(a, b, size);
    case Layout::PACKED: {
        const U8 signA = a[size - 1] & 0x0F;
        const U8 signB = b[size - 1] & 0x0F;
        // No sign nibble: NULL, which comes first.
        if (signA == 0 || signB == 0)
            return int(signA != 0) - int(signB != 0);
        // Zero carries the positive sign, so it sorts above each negative number.
        if (signA != signB)
            return signA == BCD_NEGATIVE ? -1 : 1;
        // The signs are equal, so this compares magnitudes, high digits first. For negative
        // numbers the result is turned round: -5 has the larger digits but comes before -3.
        const int c = std::memcmp(a, b, size);
        return signA == BCD_NEGATIVE ? -c : c;
    }
    case Layout::VARIABLE_TEXT:
    case Layout::VARIABLE_BINARY: {
        const bool nullA = isVariableNull(a);
        const bool nullB = isVariableNull(b);
        if (nullA || nullB)
            return int(!nullA) - int(!nullB);
        // Only the stored lengths are compared, so the fill after a value takes no part in the
        // order.
        const U32 lengthA = readLength(a);
        const U32 lengthB = readLength(b);
        a += LENGTH_FIELD;
        b += LENGTH_FIELD;
        if (layout == Layout::VARIABLE_BINARY)
            return compareBytes(a, lengthA, b, lengthB);
        return globalInfo->isIntlSort() ? strCompareIntl(a, lengthA, b, lengthB)
                                        : strCompare(a, lengthA, b, lengthB);
    }
    // The integral, floating and fixed-length layouts go on to the shared NULL test below.
    default:
        break;
    }
    // A presence byte, then the value.
    if (a[0] == 0 || b[0] == 0)
        return int(a[0] != 0) - int(b[0] != 0);
    switch (layout) {
    case Layout::INTEGRAL:
        return compareIntegral(a + 1, b + 1, sqlType, attributes);
    case Layout::FLOATING:
        return sqlType == SQL_REAL ? compareAs<float>(a + 1, b + 1) : compareAs<F64>(a + 1, b + 1);
    case Layout::FIXED_BINARY:
        return std::memcmp(a + 1, b + 1, size - 1);
    // Only FIXED_TEXT gets here. Both sides are compared at full width, padding included.
    default:
        return globalInfo->isIntlSort() ? strCompareIntl(a + 1, size - 1, b + 1, size - 1)
                                        : strCompare(a + 1, size - 1, b + 1, size - 1);
    }
}

void sortKeyGetData(const U8* key, S16 sqlType, U32 precision, S16 scale, U16 attributes,
                    FlatDataValue* value, SortKeyGetDataBuffer* buffer,
                    const FlatOpStreamGlobalInfo* globalInfo) {
    const Layout layout = layoutOf(sqlType);
    const U32 size = sortKeySize(sqlType, precision, scale, globalInfo);
    // The value points into the key or the caller's buffer, so both must outlive it and stay
    // unchanged while it is used. No bytes remaining means the value is complete in one chunk.
    auto borrow = [value](const U8* bytes, U32 length, InternalType format) {
        value->setValueBuffer(const_cast<U8*>(bytes), false);
        value->setValueLength(length);
        value->setFormat(format);
        value->setBytesRemaining(0);
    };
    // NULL is settled first, with the same marks that sortKeyCompare tests, so the code below can
    // subtract the added one without going below zero.
    bool null = false;
    switch (layout) {
    case Layout::NONE:
        null = true;
        break;
    case Layout::PACKED:
        null = (key[size - 1] & 0x0F) == 0;
        break;
    case Layout::VARIABLE_TEXT:
    case Layout::VARIABLE_BINARY:
        null = isVariableNull(key);
        break;
    default:
        null = key[0] == 0;
        break;
    }
    if (null) {
        value->nullifyValue();
        return;
    }
    switch (layout) {
    case Layout::BIT:
        // Takes off the one that sortKeyFormat added.
        buffer->Word = U16(key[0] - 1);
        borrow(reinterpret_cast<const U8*>(&buffer->Word), 1, INTERNAL_TYPE_BIT1);
        return;
    case Layout::INTEGRAL:
        borrow(key + 1, integralWidth(sqlType), integralType(sqlType, attributes));
        return;
    case Layout::FLOATING:
        borrow(key + 1, sqlType == SQL_REAL ? 4 : 8,
               sqlType == SQL_REAL ? INTERNAL_TYPE_F32 : INTERNAL_TYPE_F64);
        return;
    case Layout::PACKED:
        borrow(key, size, INTERNAL_TYPE_BCD);
        return;
    case Layout::FIXED_TEXT: {
        // Without the padding, as the value reads where it comes from.
        U32 length = size - 1;
        // The text starts at key[1], so key[length] is its last byte. A CHAR(5) holding 'ab' goes
        // from 5 down to 2; an all-blank value ends as empty, not NULL.
        while (length > 0 && key[length] == ' ')
            --length;
        borrow(key + 1, length, INTERNAL_TYPE_STRING);
        return;
    }
    case Layout::FIXED_BINARY:
        borrow(key + 1, size - 1, INTERNAL_TYPE_RAW);
        return;
    case Layout::VARIABLE_TEXT:
    case Layout::VARIABLE_BINARY:
        // The stored length leaves out the fill. A value that was cut to fit the key comes back
        // cut.
        borrow(key + LENGTH_FIELD, readLength(key),
               layout == Layout::VARIABLE_TEXT ? INTERNAL_TYPE_STRING : INTERNAL_TYPE_RAW);
        return;
    case Layout::TIME:
        buffer->Time = {SQLUSMALLINT(key[0] - 1), key[1], key[2]};
        borrow(reinterpret_cast<const U8*>(&buffer->Time), sizeof buffer->Time,
               INTERNAL_TYPE_TIME);
        return;
    case Layout::DATE:
    case Layout::TIMESTAMP: {
        // Undoes the split made in formatTimestamp: 20 and 98 give 19 * 100 + 98 = 1998.
        const SQLSMALLINT year = SQLSMALLINT((key[0] - 1) * 100 + key[1]);
        if (layout == Layout::DATE) {
            buffer->Date = {year, key[2], key[3]};
            borrow(reinterpret_cast<const U8*>(&buffer->Date), sizeof buffer->Date,
                   INTERNAL_TYPE_DATE);
            return;
        }
        SQLUINTEGER fraction = 0;
        // Puts the fraction together from its high byte down, the order in which it was written.
        for (int i = 0; i < 4; ++i)
            fraction = (fraction << 8) | key[7 + i];
        // The buffer is a union, so rebuilding another value in it overwrites this one; values in
        // use together need separate buffers.
        buffer->Timestamp = {year, key[2], key[3], key[4], key[5], key[6], fraction};
        borrow(reinterpret_cast<const U8*>(&buffer->Timestamp), sizeof buffer->Timestamp,
               INTERNAL_TYPE_TIMESTAMP);
        return;
    }
    case Layout::NONE:
        return;
    }
}
