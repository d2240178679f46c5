// Conversions between internal types: numbers and their text
// (BaseConvertNum), and dates, times and timestamps with each other, their
// text and their day numbers (BaseConvertDateTime).
#include "baseconvert.h"

#include "basedatetime.h"
#include "basedecimal.h"
#include "basediag.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A producer that passes fewer bytes than its type has, or a consumer that
// gives less room than the result needs, broke the call's contract.
UtStatus badBuffer() { return baseFailStatus(BASE_STATE_GENERAL_ERROR); }

// Both text types share every path here: bytes are copied or parsed as they are, with no
// conversion from one to the other.
bool isText(U16 type) { return type == INTERNAL_TYPE_STRING || type == INTERNAL_TYPE_UTF8; }

bool isDateTime(U16 type) {
    return type == INTERNAL_TYPE_DATE || type == INTERNAL_TYPE_TIME ||
           type == INTERNAL_TYPE_TIMESTAMP;
}

// Bytes sets the width read from the source, the range limits and the number of bytes stored, and
// Bytes 0 is how callers learn that a type is not an integer.
struct IntegerType {
    U8 Bytes;
    bool Signed;
};

// The integer types and BIT1 (one unsigned byte): Bytes 0 for the others.
IntegerType integerType(U16 type) {
    switch (type) {
    case INTERNAL_TYPE_BIT1: return {1, false};
    case INTERNAL_TYPE_S8: return {1, true};
    case INTERNAL_TYPE_U8: return {1, false};
    case INTERNAL_TYPE_S16: return {2, true};
    case INTERNAL_TYPE_U16: return {2, false};
    case INTERNAL_TYPE_S32: return {4, true};
    case INTERNAL_TYPE_U32: return {4, false};
    case INTERNAL_TYPE_S64: return {8, true};
    case INTERNAL_TYPE_U64: return {8, false};
    default: return {0, false};
    }
}

// Text is left out on purpose of the test: a caller that also takes text asks isText as well.
bool isNumber(U16 type) {
    return integerType(type).Bytes || type == INTERNAL_TYPE_BCD ||
           type == INTERNAL_TYPE_DECSTRUCT || type == INTERNAL_TYPE_F32 ||
           type == INTERNAL_TYPE_F64;
}

// Where a conversion writes: the room, and the reports back.
struct Target {
    U16 Type;
    U8* Data;
    // Room at Data in bytes, not characters. Truncated and ResultLength may both be null, which is
    // why they are tested before each write.
    U32 Length;
    bool* Truncated;
    U32* ResultLength;

    // Sets the flag and does not clear it. The public functions reset it on entry, so one lost
    // part anywhere along the way stays reported.
    void truncate() const {
        if (Truncated)
            *Truncated = true;
    }
    // For values of a fixed size, which are stored whole or not at all: with too little room
    // nothing is written and ResultLength keeps its old value.
    UtStatus store(const void* value, U32 size) const {
        if (Length < size)
            return badBuffer();
        std::memcpy(Data, value, size);
        if (ResultLength)
            *ResultLength = size;
        return UTSUCCESS;
    }
};

// Text into the target: cut to the room at a character boundary, and
// terminated when there is room after it (the terminator is not counted).
void storeTextCut(const Target& target, const char* text, size_t length) {
    size_t take = length;
    if (take > target.Length) {
        take = target.Length;
        // In UTF-8 a byte of the form 10xxxxxx continues a character, so the cut moves back until
        // the first byte left out starts one. With 61 C3 A9 and room for 2, text[2] is A9, so take
        // drops to 1; text[1] is C3, a lead byte, and only 61 is kept. Reading text[take] stays
        // inside the text because take is below length here.
        while (take > 0 && (U8(text[take]) & 0xC0) == 0x80)
            --take;
        target.truncate();
    }
    // An empty text may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (take)
        std::memcpy(target.Data, text, take);
    // Room for 5 gives "abc" a terminator, room for exactly 3 does not. Readers must go by
    // ResultLength, not look for a zero byte.
    if (take < target.Length)
        target.Data[take] = 0;
    if (target.ResultLength)
        *target.ResultLength = U32(take);
}

// --- Numbers ----------------------------------------------------------------

// A number as read from its source: an exact integer (sign and magnitude,
// so that both 64-bit ranges fit), an exact decimal, or a float.
struct Number {
    // Decides which of the other fields count: Negative and Magnitude for INTEGER, Decimal for
    // DECIMAL, Floating and Single for FLOATING. A decimal carries its own sign, so Negative means
    // nothing there.
    enum Kind : U8 { INTEGER, DECIMAL, FLOATING } Kind = INTEGER;
    bool Negative = false;
    U64 Magnitude = 0;
    InternalDecimal Decimal;
    F64 Floating = 0;
    bool Single = false;  // an F32: its text is the float's shortest form
};

// Copies the bytes instead of casting the pointer, since a source buffer need not be aligned for
// T. The caller must have checked that sizeof(T) bytes are there.
template <class T>
T readAs(const void* from) {
    T value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

// Needs a kind with nonzero Bytes and a source already checked for that length; 8 bytes is the
// default case.
void readInteger(IntegerType kind, const void* from, Number* n) {
    n->Kind = Number::INTEGER;
    S64 value = 0;
    switch (kind.Bytes) {
    case 1: value = kind.Signed ? S64(readAs<S8>(from)) : S64(readAs<U8>(from)); break;
    case 2: value = kind.Signed ? S64(readAs<S16>(from)) : S64(readAs<U16>(from)); break;
    case 4: value = kind.Signed ? S64(readAs<S32>(from)) : S64(readAs<U32>(from)); break;
    default:
        // Unsigned 64-bit values may exceed what S64 holds, so they go straight into Magnitude and
        // skip the signed step below.
        if (!kind.Signed) {
            n->Magnitude = readAs<U64>(from);
            return;
        }
        value = readAs<S64>(from);
        break;
    }
    n->Negative = value < 0;
    // Negating in unsigned arithmetic keeps the lowest S64 defined: -2^63 has no positive S64
    // counterpart, but wraps here to the magnitude 2^63. An ordinary -5 gives 5.
    n->Magnitude = value < 0 ? U64(0) - U64(value) : U64(value);
}

// Brings any source type into one of the three kinds, so that each writer handles three cases and
// not every source type. The scale matters for BCD alone; the other sources carry their own point
// or have none.
UtStatus readNumber(U16 type, const void* from, U32 length, S16 scale, Number* n) {
    IntegerType kind = integerType(type);
    if (kind.Bytes) {
        if (length < kind.Bytes)
            return badBuffer();
        readInteger(kind, from, n);
        // Any nonzero byte counts as a set bit, so a source byte of 7 reads as 1.
        if (type == INTERNAL_TYPE_BIT1)
            n->Magnitude = n->Magnitude ? 1 : 0;
        return UTSUCCESS;
    }
    // Holds for BCD, the decimal record and text, which all end up in n->Decimal; the float case
    // below overrides it.
    n->Kind = Number::DECIMAL;
    switch (type) {
    case INTERNAL_TYPE_BCD:
        return baseDecimalFromBcd(from, length, scale, &n->Decimal);
    case INTERNAL_TYPE_DECSTRUCT:
        if (length < sizeof(InternalDecimal))
            return badBuffer();
        std::memcpy(&n->Decimal, from, sizeof(InternalDecimal));
        // The record comes straight from the caller's memory, so its digit count is checked before
        // any other function relies on it.
        return n->Decimal.NumDigits <= BASE_DECIMAL_MAX_DIGITS ? UTSUCCESS : badBuffer();
    case INTERNAL_TYPE_STRING:
    case INTERNAL_TYPE_UTF8:
        return baseDecimalFromText(static_cast<const char*>(from), length, &n->Decimal);
    case INTERNAL_TYPE_F32:
    case INTERNAL_TYPE_F64:
        if (length < (type == INTERNAL_TYPE_F32 ? 4u : 8u))
            return badBuffer();
        n->Kind = Number::FLOATING;
        n->Single = type == INTERNAL_TYPE_F32;
        // Widening a float to a double is exact. Single remembers the origin, because the shortest
        // text of the two types differs.
        n->Floating = n->Single ? F64(readAs<float>(from)) : readAs<F64>(from);
        return UTSUCCESS;
    default:
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    }
}

UtStatus toDecimal(const Number& n, InternalDecimal* out) {
    switch (n.Kind) {
    case Number::INTEGER:
        baseDecimalFromUnsigned(n.Magnitude, out);
        // A zero gets no sign, whatever Negative says.
        out->Negative = n.Negative && n.Magnitude;
        return UTSUCCESS;
    case Number::DECIMAL:
        *out = n.Decimal;
        return UTSUCCESS;
    default:
        return baseDecimalFromDouble(n.Floating, out);
    }
}

// The whole part's magnitude and the sign of the value (-0.5 is negative
// with magnitude 0); *fraction tells whether a nonzero fraction was
// dropped. Magnitudes past 64 bits fail with 22003.
UtStatus wholePart(const Number& n, bool* negative, U64* magnitude, bool* fraction) {
    *fraction = false;
    switch (n.Kind) {
    case Number::INTEGER:
        *negative = n.Negative;
        *magnitude = n.Magnitude;
        return UTSUCCESS;
    case Number::DECIMAL:
        *negative = n.Decimal.Negative;
        // The two 64-bit ranges need different routes: unsigned reaches up to 2^64 - 1, signed
        // reaches down to -2^63. For -12.7 the signed value is -12, the magnitude 12 and the
        // fraction flag is set.
        if (!n.Decimal.Negative)
            return baseDecimalToUnsigned(n.Decimal, magnitude, fraction);
        S64 value;
        if (baseDecimalToSigned(n.Decimal, &value, fraction) != UTSUCCESS)
            return UTFAILURE;
        *magnitude = U64(0) - U64(value);
        return UTSUCCESS;
    default: {
        // Truncation goes toward zero, so -0.5 becomes a zero whole part. Its sign is therefore
        // taken from n.Floating below, not from the truncated value.
        F64 whole = std::trunc(n.Floating);
        // 2^64 and 2^63 are exact as doubles; NaN fails every comparison.
        if (!(whole >= -0x1p63 && whole < 0x1p64))
            return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
        *negative = n.Floating < 0;
        *magnitude = whole < 0 ? U64(-whole) : U64(whole);
        *fraction = whole != n.Floating;
        return UTSUCCESS;
    }
    }
}

// Serves the integer types and BIT1 as targets. The caller must have ruled out all others, since
// Bytes 0 would make the shifts below invalid.
UtStatus writeInteger(const Number& n, const Target& target) {
    IntegerType kind = integerType(target.Type);
    bool negative = false;
    U64 magnitude = 0;
    bool fraction = false;
    if (wholePart(n, &negative, &magnitude, &fraction) != UTSUCCESS)
        return UTFAILURE;
    // Two notions of sign are needed. belowZero still sees -0.5 as negative, for the BIT1 rule;
    // negative describes the value after the cut, so that -0.5 goes into the other integer types
    // as 0, unsigned ones included.
    bool belowZero = negative && (magnitude != 0 || fraction);
    negative = negative && magnitude != 0;
    U32 bits = kind.Bytes * 8u;
    // For S8 the limits are 127 and 128, for U8 they are 255 and 0. The full 64-bit width is a
    // case of its own because shifting a U64 by 64 is undefined.
    U64 positiveLimit = kind.Signed ? (U64(1) << (bits - 1)) - 1
                                    : (bits == 64 ? ~U64(0) : (U64(1) << bits) - 1);
    U64 negativeLimit = kind.Signed ? U64(1) << (bits - 1) : 0;
    // With a negative limit of 0, an unsigned target refuses each value of -1 or below, as
    // magnitude 1 already exceeds it.
    bool fits = negative ? magnitude <= negativeLimit : magnitude <= positiveLimit;
    if (target.Type == INTERNAL_TYPE_BIT1) {
        // A bit takes 0 and 1; a value in between is cut, a negative one
        // (-0.5 included) or 2 and up does not fit.
        fits = !belowZero && magnitude <= 1;
    }
    if (!fits)
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    U64 bitsOfValue = negative ? U64(0) - magnitude : magnitude;
    // Comes after the range check, so 300.5 into a U8 fails without reporting truncation, while
    // 200.5 stores 200 and reports it.
    if (fraction)
        target.truncate();
    // Little-endian: the low bytes of the two's complement are the value.
    U8 bytes[8];
    // For -2 the eight bytes are FE followed by seven FF. An S8 target stores the FE, an S16
    // target FE FF, both of which read back as -2.
    std::memcpy(bytes, &bitsOfValue, sizeof bytes);
    return target.store(bytes, kind.Bytes);
}

// Rounding to the nearest float is not reported as truncation; a finite value too large for a
// float is an error.
UtStatus writeFloat(const Number& n, const Target& target) {
    float value = 0;
    switch (n.Kind) {
    case Number::INTEGER:
        value = n.Negative ? -float(n.Magnitude) : float(n.Magnitude);
        break;
    case Number::DECIMAL: {
        // Read from the digits: a trip through a double could round twice.
        char text[BASE_DECIMAL_TEXT_MAX];
        InternalDecimal exponentForm = n.Decimal;
        // Set on a copy, as n is const and its own notation flag must stay as read.
        exponentForm.UseENotation = 1;
        size_t length = baseDecimalToText(exponentForm, text);
        auto parsed = std::from_chars(text, text + length, value);
        // from_chars uses this one error for both too large and too small, and leaves value
        // unchanged, so the code must find out which it was.
        if (parsed.ec == std::errc::result_out_of_range) {
            // The exponent plus the digit count places the leading digit: one digit with exponent
            // 60 gives 61, a huge number, and one digit with exponent -60 gives -59, a tiny one.
            // Tiny values become a zero that keeps the sign.
            bool large = S32(n.Decimal.Exponent) + n.Decimal.NumDigits > 0;
            if (large)
                return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
            value = n.Decimal.Negative ? -0.0f : 0.0f;
        }
        break;
    }
    default:
        value = float(n.Floating);
        // Infinity that was already in the source passes through, as does NaN. Infinity that
        // arises from narrowing, as with 1e300, is an overflow.
        if (std::isinf(value) && std::isfinite(n.Floating))
            return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
        break;
    }
    return target.store(&value, sizeof value);
}

// Integers beyond 2^53 may be rounded to the nearest double, without a truncation report. A
// floating source is passed on unchanged, infinity and NaN included.
UtStatus writeDouble(const Number& n, const Target& target) {
    F64 value = 0;
    switch (n.Kind) {
    case Number::INTEGER:
        value = n.Negative ? -F64(n.Magnitude) : F64(n.Magnitude);
        break;
    case Number::DECIMAL:
        value = baseDecimalToDouble(n.Decimal);
        if (std::isinf(value))
            return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
        break;
    default:
        value = n.Floating;
        break;
    }
    return target.store(&value, sizeof value);
}

// Every kind goes through a decimal first. Precision and scale shape a BCD target; the decimal
// record is stored with the digits and exponent it has.
UtStatus writeDecimal(const Number& n, const Target& target, S16 precision, S16 scale) {
    InternalDecimal decimal;
    if (toDecimal(n, &decimal) != UTSUCCESS)
        return UTFAILURE;
    if (target.Type == INTERNAL_TYPE_DECSTRUCT)
        return target.store(&decimal, sizeof decimal);
    U32 length = baseBcdLength(precision);
    // Checked before the conversion because baseDecimalToBcd writes directly into the target, not
    // through store.
    if (target.Length < length)
        return badBuffer();
    bool truncated = false;
    if (baseDecimalToBcd(decimal, precision, scale, target.Data, length, &truncated) != UTSUCCESS)
        return UTFAILURE;
    if (truncated)
        target.truncate();
    if (target.ResultLength)
        *target.ResultLength = length;
    return UTSUCCESS;
}

// The text of a number: integers and decimals in full, floats in their
// shortest exact form, fixed-point unless the magnitude needs an exponent.
size_t numberText(const Number& n, char* text, size_t size) {
    // The text is not terminated; the returned length is what tells its end.
    char* p = text;
    char* end = text + size;
    switch (n.Kind) {
    case Number::INTEGER:
        if (n.Negative && n.Magnitude)
            *p++ = '-';
        return size_t(std::to_chars(p, end, n.Magnitude).ptr - text);
    case Number::DECIMAL:
        return baseDecimalToText(n.Decimal, text);
    default: {
        F64 magnitude = std::fabs(n.Floating);
        // Fixed-point covers zero and magnitudes from 1e-4 up to but not including 1e15: 0.5 stays
        // "0.5", while 0.00005 becomes "5e-05". NaN and infinity fail the comparisons and take the
        // other format, which spells them as words.
        bool fixed = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e15);
        auto format = fixed ? std::chars_format::fixed : std::chars_format::scientific;
        // A float must be formatted as a float: 0.1f gives "0.1", but the same value as a double
        // would give "0.10000000149011612".
        auto result = n.Single ? std::to_chars(p, end, float(n.Floating), format)
                               : std::to_chars(p, end, n.Floating, format);
        return size_t(result.ptr - text);
    }
    }
}

// Only fractional digits may be cut from a number's text; when the whole
// part does not fit, the number does not.
UtStatus writeNumberText(const Number& n, const Target& target) {
    // The extra 32 bytes alone hold the longest integer, 20 digits and a sign, and the longest
    // shortest-form double of 24 characters, so numberText does not check for overflow.
    char text[BASE_DECIMAL_TEXT_MAX + 32];
    size_t length = numberText(n, text, sizeof text);
    if (length > target.Length) {
        const void* point = std::memchr(text, '.', length);
        bool exponent = std::memchr(text, 'e', length) || std::memchr(text, 'E', length);
        // Counts the minus sign as well. For "12.345", room for 4 gives "12.3", room for 3 or 2
        // gives "12", and room for 1 fails. Without a point the whole text counts, so it cannot be
        // cut.
        size_t whole = point ? size_t(static_cast<const char*>(point) - text) : length;
        // Text with an exponent is refused, not cut: losing the end of "1.5e+20" would leave a
        // different number.
        if (exponent || whole > target.Length)
            return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
        // A point left at the end carries no digit.
        length = target.Length == whole + 1 ? whole : target.Length;
        target.truncate();
    }
    // The length fits the room by now, so this call copies and terminates but cuts nothing.
    storeTextCut(target, text, length);
    return UTSUCCESS;
}

// --- Dates and times --------------------------------------------------------

// The engine's blank date, as a day number and as a record of zeros.
constexpr F64 BLANK_DATE = 1e100;

// Looks at the date fields alone, so a timestamp with a zero date counts as blank whatever its
// time of day is.
bool isZeroDate(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day) {
    return year == 0 && month == 0 && day == 0;
}

// A date, time or timestamp as read from its source: the fields a source
// of its kind has, the others zero.
struct Moment {
    U16 Kind;  // INTERNAL_TYPE_DATE, _TIME or _TIMESTAMP
    // A blank moment skips validation, becomes empty text or BLANK_DATE as a number, and a record
    // of zeros otherwise.
    bool Blank = false;
    SQL_TIMESTAMP_STRUCT Stamp{};
};

UtStatus readMoment(U16 type, const void* from, U32 length, Moment* m) {
    m->Kind = type;
    switch (type) {
    case INTERNAL_TYPE_DATE: {
        if (length < sizeof(SQL_DATE_STRUCT))
            return badBuffer();
        auto date = readAs<SQL_DATE_STRUCT>(from);
        m->Stamp = {date.year, date.month, date.day, 0, 0, 0, 0};
        // Blank is settled before validity is tested, so that the zero record is accepted without
        // having to pass as a calendar date.
        m->Blank = isZeroDate(date.year, date.month, date.day);
        return m->Blank || baseIsValidDate(date) ? UTSUCCESS
                                                 : baseFailStatus(BASE_STATE_BAD_DATETIME_FORMAT);
    }
    case INTERNAL_TYPE_TIME: {
        if (length < sizeof(SQL_TIME_STRUCT))
            return badBuffer();
        auto time = readAs<SQL_TIME_STRUCT>(from);
        m->Stamp = {0, 0, 0, time.hour, time.minute, time.second, 0};
        return baseIsValidTime(time) ? UTSUCCESS : baseFailStatus(BASE_STATE_BAD_DATETIME_FORMAT);
    }
    case INTERNAL_TYPE_TIMESTAMP: {
        if (length < sizeof(SQL_TIMESTAMP_STRUCT))
            return badBuffer();
        m->Stamp = readAs<SQL_TIMESTAMP_STRUCT>(from);
        m->Blank = isZeroDate(m->Stamp.year, m->Stamp.month, m->Stamp.day);
        // Drops a time of day that came with a zero date. Otherwise a blank timestamp would report
        // truncation when written as a date.
        if (m->Blank)
            m->Stamp = {};
        return m->Blank || baseIsValidTimestamp(m->Stamp)
                   ? UTSUCCESS
                   : baseFailStatus(BASE_STATE_BAD_DATETIME_FORMAT);
    }
    default:
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    }
}

UtStatus writeMomentText(const Moment& m, const Target& target) {
    char text[BASE_DATETIME_TEXT_MAX];
    size_t length = 0;
    // A blank moment leaves length at 0 and so ends as empty text, which fits any room.
    if (!m.Blank) {
        if (m.Kind == INTERNAL_TYPE_DATE)
            length = baseDateToText({m.Stamp.year, m.Stamp.month, m.Stamp.day}, text);
        else if (m.Kind == INTERNAL_TYPE_TIME)
            length = baseTimeToText({m.Stamp.hour, m.Stamp.minute, m.Stamp.second}, text);
        else
            length = baseTimestampToText(m.Stamp, text);
    }
    if (length > target.Length) {
        // Only a timestamp's fraction may be cut, and not to a bare point.
        constexpr U32 WITHOUT_FRACTION = 19;
        if (m.Kind != INTERNAL_TYPE_TIMESTAMP || target.Length < WITHOUT_FRACTION)
            return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
        // Nineteen characters reach through the seconds. Room for 22 keeps the point and two
        // fraction digits; room for 20 would end in the point, so it falls back to 19.
        length = target.Length == WITHOUT_FRACTION + 1 ? WITHOUT_FRACTION : target.Length;
        target.truncate();
    }
    storeTextCut(target, text, length);
    return UTSUCCESS;
}

// Takes the moment from any of the three readers. Those that read text or a day number set Kind to
// the target's type, so the refusals between dates and times concern only record sources.
UtStatus writeMoment(const Moment& m, const Target& target) {
    const SQL_TIMESTAMP_STRUCT& s = m.Stamp;
    bool hasTime = s.hour || s.minute || s.second || s.fraction;
    switch (target.Type) {
    case INTERNAL_TYPE_DATE: {
        if (m.Kind == INTERNAL_TYPE_TIME)
            return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
        // A date source has zeros in these fields, so this reports a loss just for timestamps with
        // a time of day.
        if (hasTime)
            target.truncate();
        SQL_DATE_STRUCT date{s.year, s.month, s.day};
        return target.store(&date, sizeof date);
    }
    case INTERNAL_TYPE_TIME: {
        if (m.Kind == INTERNAL_TYPE_DATE)
            return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
        // The fraction is cut, not rounded: 12:00:00.9 stays 12:00:00.
        if (s.fraction)
            target.truncate();
        SQL_TIME_STRUCT time{s.hour, s.minute, s.second};
        return target.store(&time, sizeof time);
    }
    case INTERNAL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT stamp = s;
        // A time has no date of its own and takes the current one, so the same input gives another
        // timestamp on another day.
        if (m.Kind == INTERNAL_TYPE_TIME) {
            SQL_DATE_STRUCT today = baseToday();
            stamp.year = today.year;
            stamp.month = today.month;
            stamp.day = today.day;
        }
        return target.store(&stamp, sizeof stamp);
    }
    case INTERNAL_TYPE_F64: {
        F64 value = 0;
        // Blank is tested first because its zero date has no day number. A time becomes its share
        // of a day: 18:00:00 is 64800 / 86400 = 0.75.
        if (m.Blank)
            value = BLANK_DATE;
        else if (m.Kind == INTERNAL_TYPE_TIME)
            value = (s.hour * 3600.0 + s.minute * 60.0 + s.second) / 86400.0;
        else
            value = baseTimestampToJulian(s);
        return target.store(&value, sizeof value);
    }
    case INTERNAL_TYPE_STRING:
    case INTERNAL_TYPE_UTF8:
        return writeMomentText(m, target);
    default:
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    }
}

// A day number into a date (the day it falls on), a time (the time of
// day of its fraction) or a timestamp; the blank date gives a record of
// zeros, a number outside years 1 to 9999 fails with 22008.
UtStatus momentFromDayNumber(F64 julian, const Target& target, Moment* m) {
    m->Kind = target.Type;
    // An exact comparison works because writeMoment stores this very constant. It must come before
    // the switch, where such a number would be taken as a day.
    if (julian == BLANK_DATE) {
        m->Blank = true;
        return UTSUCCESS;
    }
    SQL_TIMESTAMP_STRUCT& s = m->Stamp;
    switch (target.Type) {
    case INTERNAL_TYPE_DATE:
        BaseJulianToDate(julian, &s.year, &s.month, &s.day);
        // Year 0 is taken as the sign that the number has no date in range.
        if (s.year == 0)
            return baseFailStatus(BASE_STATE_DATETIME_OVERFLOW);
        if (julian != std::trunc(julian))
            target.truncate();
        return UTSUCCESS;
    case INTERNAL_TYPE_TIME:
        // floor, unlike trunc, keeps the fraction in range for negative numbers: -0.25 becomes
        // 0.75. The day number of an ordinary date is added so that the conversion works on a
        // valid day. Infinity is excluded first, as subtracting it from itself gives NaN.
        if (!std::isfinite(julian) ||
            !baseJulianToTimestamp(julian - std::floor(julian) + BaseDateToJulian(2000, 1, 1), &s))
            return baseFailStatus(BASE_STATE_DATETIME_OVERFLOW);
        // Removes the borrowed date, so that the moment holds zeros outside its time, as one read
        // from a time record does.
        s.year = 0;
        s.month = 0;
        s.day = 0;
        return UTSUCCESS;
    default:
        return baseJulianToTimestamp(julian, &s) ? UTSUCCESS
                                                 : baseFailStatus(BASE_STATE_DATETIME_OVERFLOW);
    }
}

// The target type chooses the parser, since text does not tell its own kind. Blank stays false on
// this path, and the parser's failure is passed on.
UtStatus momentFromText(const char* text, U32 length, U16 toType, Moment* m) {
    m->Kind = toType;
    SQL_DATE_STRUCT date{};
    SQL_TIME_STRUCT time{};
    switch (toType) {
    case INTERNAL_TYPE_DATE:
        if (baseDateFromText(text, length, &date) != UTSUCCESS)
            return UTFAILURE;
        m->Stamp = {date.year, date.month, date.day, 0, 0, 0, 0};
        return UTSUCCESS;
    case INTERNAL_TYPE_TIME:
        if (baseTimeFromText(text, length, &time) != UTSUCCESS)
            return UTFAILURE;
        m->Stamp = {0, 0, 0, time.hour, time.minute, time.second, 0};
        return UTSUCCESS;
    case INTERNAL_TYPE_TIMESTAMP:
        return baseTimestampFromText(text, length, &m->Stamp);
    default:
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    }
}

}  // namespace

UtStatus BaseConvertDateTime(U16 fromType, const void* from, U32 fromLength, U16 toType, void* to,
                             U32 toLength, S16, S16, bool* truncated, U32* resultLength) {
    if (truncated)
        *truncated = false;
    Target target{toType, static_cast<U8*>(to), toLength, truncated, resultLength};
    Moment m{};
    UtStatus status = UTFAILURE;
    // A date, time or timestamp source is accepted with any target here, and writeMoment refuses
    // those it cannot write. For text and day numbers the target must be checked now, because it
    // determines how they are read.
    if (isDateTime(fromType)) {
        status = readMoment(fromType, from, fromLength, &m);
    } else if (isText(fromType) && isDateTime(toType)) {
        status = momentFromText(static_cast<const char*>(from), fromLength, toType, &m);
    } else if (fromType == INTERNAL_TYPE_F64 && isDateTime(toType)) {
        if (fromLength < sizeof(F64))
            return badBuffer();
        status = momentFromDayNumber(readAs<F64>(from), target, &m);
    } else {
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    }
    if (status != UTSUCCESS)
        return UTFAILURE;
    return writeMoment(m, target);
}

UtStatus BaseConvertNum(U16 fromType, const void* from, U32 fromLength, U16 toType, void* to,
                        U32 toLength, S16 precision, S16 scale, bool* truncated,
                        U32* resultLength) {
    if (truncated)
        *truncated = false;
    // A double going into a date type is a day number. This must precede the type check below,
    // which knows no date types and would refuse the call.
    if (fromType == INTERNAL_TYPE_F64 && isDateTime(toType))
        return BaseConvertDateTime(fromType, from, fromLength, toType, to, toLength, precision,
                                   scale, truncated, resultLength);
    bool fromKnown = isNumber(fromType) || isText(fromType);
    if (!fromKnown || !(isNumber(toType) || isText(toType)))
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    Target target{toType, static_cast<U8*>(to), toLength, truncated, resultLength};
    // A null source is let through with length 0, as empty text. The fixed-size readers then
    // refuse it by its length before touching the pointer.
    if (!from && fromLength)
        return badBuffer();
    // Text is copied without being parsed, so it need not be a number, and it may be cut at any
    // character, unlike the text made from a number.
    if (isText(fromType) && isText(toType)) {
        storeTextCut(target, static_cast<const char*>(from), fromLength);
        return UTSUCCESS;
    }
    Number n;
    // The scale given here describes a BCD source; writeDecimal gets the same one for a BCD
    // target.
    if (readNumber(fromType, from, fromLength, scale, &n) != UTSUCCESS)
        return UTFAILURE;
    switch (toType) {
    case INTERNAL_TYPE_F32:
        return writeFloat(n, target);
    case INTERNAL_TYPE_F64:
        return writeDouble(n, target);
    case INTERNAL_TYPE_BCD:
    case INTERNAL_TYPE_DECSTRUCT:
        return writeDecimal(n, target, precision, scale);
    case INTERNAL_TYPE_STRING:
    case INTERNAL_TYPE_UTF8:
        return writeNumberText(n, target);
    // The checks above leave just the integer types and BIT1 for this case, as writeInteger
    // requires.
    default:
        return writeInteger(n, target);
    }
}
