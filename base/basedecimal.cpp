/*
 * Converts InternalDecimal to and from text, integers, doubles, packed decimal bytes and
 * SQL_NUMERIC_STRUCT. A record's value is its digits, most significant first, times ten to the
 * power Exponent, with a separate sign. The conversions into a record collect digits without
 * leading zeros, clear the sign of a zero and, where a scale or written exponent applies, check
 * that the exponent fits. The conversions to a fixed scale cut a copy to that scale first and then
 * lay out its digits, while those to integers drop the fraction. Loss of nonzero fractional digits
 * is reported through a flag rather than as a failure.
 */
#include "basedecimal.h"

#include "basediag.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// Unsigned 128-bit arithmetic for SQL_NUMERIC_STRUCT's value.
__extension__ typedef unsigned __int128 U128;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A record without digits is zero too, whatever its exponent.
bool isZero(const InternalDecimal& value) {
    for (U16 i = 0; i < value.NumDigits; ++i)
        if (value.Digits[i])
            return false;
    return true;
}

// Appends a digit to the record; leading zeros are not kept.
bool appendDigit(InternalDecimal* value, U8 digit) {
    // A leading zero counts as accepted though nothing is stored, so a zero ends up with no digits
    // at all.
    if (value->NumDigits == 0 && digit == 0)
        return true;
    // A full record refuses zeros as well; the text reader tells by the digit whether that
    // matters.
    if (value->NumDigits == BASE_DECIMAL_MAX_DIGITS)
        return false;
    value->Digits[value->NumDigits++] = digit;
    return true;
}

// Sets the exponent from a wider computation; a zero takes any exponent
// that fits, others fail.
bool setExponent(InternalDecimal* value, S64 exponent) {
    // Needs the digits in place already, because the outcome depends on them: 1e40000 fails, while
    // 0e40000 becomes a zero with exponent 0.
    if (exponent < std::numeric_limits<S16>::min() || exponent > std::numeric_limits<S16>::max()) {
        if (!isZero(*value))
            return false;
        exponent = 0;
    }
    value->Exponent = S16(exponent);
    return true;
}

// Keeps a zero from being negative, so -0.00 reads as plain 0.00. Call it once the digits are
// final.
void finishSign(InternalDecimal* value) {
    if (isZero(*value))
        value->Negative = 0;
}

// The whole part's magnitude; false when it does not fit 64 bits.
// *truncated tells whether a nonzero fractional digit was left out.
bool wholeMagnitude(const InternalDecimal& value, U64* magnitude, bool* truncated) {
    // How many digits stand before the decimal point. 12345 with exponent -2 gives 3: the result
    // is 123, and the 4 and 5 count as dropped. It is zero or negative when the value is below
    // one.
    S32 wholeDigits = S32(value.NumDigits) + value.Exponent;
    bool dropped = false;
    U64 result = 0;
    for (S32 i = 0; i < S32(value.NumDigits); ++i) {
        U8 digit = value.Digits[i];
        if (i >= wholeDigits) {
            dropped = dropped || digit != 0;
            continue;
        }
        // Tests before multiplying, since unsigned overflow would wrap silently.
        if (result > (std::numeric_limits<U64>::max() - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    // A positive exponent stands for zeros that are not stored, so they are multiplied in here.
    for (S32 i = value.NumDigits; i < wholeDigits; ++i) {
        if (result > std::numeric_limits<U64>::max() / 10)
            return false;
        result *= 10;
    }
    *magnitude = result;
    if (truncated)
        *truncated = dropped;
    return true;
}

// The digits of value scaled to scale fractional digits, as an integer:
// its significant digits then trailing zeros. value must already be
// truncated to scale.
struct ScaledDigits {
    // Points into the record passed to scaledDigits, which must outlive this struct.
    const U8* Digits;
    S32 Count;         // significant stored digits
    S32 TrailingZeros;
    S32 total() const { return Count + TrailingZeros; }
};

ScaledDigits scaledDigits(const InternalDecimal& value, S16 scale) {
    S32 first = 0;
    while (first < value.NumDigits && value.Digits[first] == 0)
        ++first;
    S32 count = value.NumDigits - first;
    // After truncation the exponent is at least -scale, so this is not negative. 12 with exponent
    // 1 (120) at scale 2 gives 3 zeros, the integer 12000. A zero has neither digits nor trailing
    // zeros, so it fits any precision.
    S32 zeros = count ? S32(value.Exponent) + scale : 0;
    return {value.Digits + first, count, zeros};
}

char* writeExponent(char* p, S32 exponent) {
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
    U32 magnitude = U32(exponent < 0 ? -exponent : exponent);
    // Writes at least two exponent digits, as in E+05.
    if (magnitude < 10)
        *p++ = '0';
    return std::to_chars(p, p + 8, magnitude).ptr;
}

}  // namespace

UtStatus baseDecimalFromText(const char* text, size_t length, InternalDecimal* out) {
    *out = InternalDecimal{};
    size_t i = 0;
    // Reads past the end as '\0', so the text needs no terminator.
    auto at = [&](size_t k) { return k < length ? text[k] : '\0'; };
    while (i < length && isBlank(text[i]))
        ++i;
    if (at(i) == '+' || at(i) == '-')
        out->Negative = at(i++) == '-';
    S64 exponent = 0;
    bool sawDigit = false;
    bool sawPoint = false;
    for (; i < length; ++i) {
        char c = text[i];
        // A second point is not taken here; it ends the loop and fails the end-of-text check.
        if (c == '.' && !sawPoint) {
            sawPoint = true;
            continue;
        }
        if (!isDigit(c))
            break;
        sawDigit = true;
        U8 digit = U8(c - '0');
        // Leading zeros after the point also lower the exponent, though they are not stored: 0.05
        // becomes the digit 5 with exponent -2.
        if (appendDigit(out, digit)) {
            exponent -= sawPoint ? 1 : 0;
        } else if (digit == 0) {
            // A zero past the record's room changes nothing after the
            // point and scales the value before it.
            exponent += sawPoint ? 0 : 1;
        } else {
            // A nonzero digit beyond the record's room fails instead of being rounded away.
            return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
        }
    }
    if (!sawDigit)
        return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
    if (at(i) == 'e' || at(i) == 'E') {
        ++i;
        bool negative = false;
        if (at(i) == '+' || at(i) == '-')
            negative = at(i++) == '-';
        if (!isDigit(at(i)))
            return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
        S64 written = 0;
        // The cap keeps a long run of digits from overflowing S64 and still lies far outside the
        // S16 range that setExponent checks.
        for (; i < length && isDigit(text[i]); ++i)
            written = std::min<S64>(written * 10 + (text[i] - '0'), 1000000);
        exponent += negative ? -written : written;
    }
    while (i < length && isBlank(text[i]))
        ++i;
    if (i != length)
        return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
    finishSign(out);
    if (!setExponent(out, exponent))
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    return UTSUCCESS;
}

size_t baseDecimalToText(const InternalDecimal& value, char* text) {
    static const U8 ZERO[1] = {0};
    const U8* digits = value.Digits;
    S32 count = value.NumDigits;
    // Skips leading zeros a record may carry, but keeps the last digit so that a zero still prints
    // one.
    while (count > 1 && *digits == 0) {
        ++digits;
        --count;
    }
    if (count == 0) {
        digits = ZERO;
        count = 1;
    }
    bool negative = value.Negative && !isZero(value);
    // A zero keeps the fractional digits of its scale, but a positive
    // exponent would only write zeros before it ("000").
    S32 exponent = isZero(value) ? std::min<S32>(value.Exponent, 0) : value.Exponent;
    S32 fraction = exponent < 0 ? -exponent : 0;
    // A value below one still takes one place for the 0 before the point. The digit 5 with
    // exponent -3 needs 1 + 1 + 3 = 5 characters: 0.005.
    S32 whole = exponent < 0 ? std::max(count - fraction, 1) : count + exponent;
    S32 plainLength = S32(negative) + whole + (fraction ? 1 + fraction : 0);
    char* p = text;
    if (negative)
        *p++ = '-';
    // The E form is used on request, or when the plain form and its terminator would exceed
    // BASE_DECIMAL_TEXT_MAX.
    if (value.UseENotation || plainLength > S32(BASE_DECIMAL_TEXT_MAX) - 1) {
        *p++ = char('0' + digits[0]);
        if (count > 1) {
            *p++ = '.';
            for (S32 k = 1; k < count; ++k)
                *p++ = char('0' + digits[k]);
        }
        // Only one digit stands before the point, so the others raise the exponent: 12345 with
        // exponent -2 is written 1.2345E+02.
        p = writeExponent(p, exponent + count - 1);
    } else if (exponent >= 0) {
        for (S32 k = 0; k < count; ++k)
            *p++ = char('0' + digits[k]);
        for (S32 k = 0; k < exponent; ++k)
            *p++ = '0';
    } else {
        S32 wholeDigits = count - fraction;
        if (wholeDigits <= 0)
            *p++ = '0';
        for (S32 k = 0; k < wholeDigits; ++k)
            *p++ = char('0' + digits[k]);
        *p++ = '.';
        // Starts below zero when the value has zeros right after the point. For 0.005 wholeDigits
        // is -2, so k = -2 and -1 write zeros and k = 0 writes the 5.
        for (S32 k = wholeDigits; k < count; ++k)
            if (k >= 0)
                *p++ = char('0' + digits[k]);
            else
                *p++ = '0';
    }
    *p = '\0';
    return size_t(p - text);
}

void baseDecimalFromUnsigned(U64 value, InternalDecimal* out) {
    *out = InternalDecimal{};
    char text[24];
    char* end = std::to_chars(text, text + sizeof text, value).ptr;
    for (char* p = text; p < end; ++p)
        appendDigit(out, U8(*p - '0'));
}

void baseDecimalFromSigned(S64 value, InternalDecimal* out) {
    // The magnitude of the most negative value does not fit S64 itself.
    U64 magnitude = value < 0 ? U64(0) - U64(value) : U64(value);
    baseDecimalFromUnsigned(magnitude, out);
    // Set after the digits, because baseDecimalFromUnsigned resets the whole record.
    out->Negative = value < 0;
}

UtStatus baseDecimalFromDouble(F64 value, InternalDecimal* out) {
    // Infinities and NaN have no decimal form; they fail and leave an empty record.
    if (!std::isfinite(value)) {
        *out = InternalDecimal{};
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    }
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 becomes the digit 1 with exponent -1 rather than its long binary expansion.
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    return baseDecimalFromText(text, size_t(end - text), out);
}

UtStatus baseDecimalToSigned(const InternalDecimal& value, S64* out, bool* truncated) {
    U64 magnitude = 0;
    if (!wholeMagnitude(value, &magnitude, truncated))
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    // The negative range reaches one further, to 9223372036854775808. The result is negated as
    // U64, since that magnitude has no positive S64.
    U64 limit = U64(std::numeric_limits<S64>::max()) + (value.Negative ? 1 : 0);
    if (magnitude > limit)
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    *out = value.Negative ? S64(U64(0) - magnitude) : S64(magnitude);
    return UTSUCCESS;
}

UtStatus baseDecimalToUnsigned(const InternalDecimal& value, U64* out, bool* truncated) {
    U64 magnitude = 0;
    if (!wholeMagnitude(value, &magnitude, truncated))
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    // A negative number whose whole part is zero (-0.5) truncates to 0.
    if (value.Negative && magnitude != 0)
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    *out = magnitude;
    return UTSUCCESS;
}

namespace {

// Digits that fit a double's mantissa exactly, scaled by a power of ten
// that is itself exact: one multiplication or division of two exact values,
// which IEEE arithmetic rounds correctly, as the parse of the text would.
// False when the value is outside that range.
bool exactDouble(const InternalDecimal& value, F64* out) {
    // 1e22 is the largest power of ten a double holds exactly, so the table ends there.
    static constexpr F64 POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr S32 MAX_POWER = S32(std::size(POWERS)) - 1;
    // Nineteen digits always fit U64, so the loop below needs no overflow check.
    if (value.NumDigits > 19 || value.Exponent > MAX_POWER || value.Exponent < -MAX_POWER)
        return false;
    U64 mantissa = 0;
    for (U16 i = 0; i < value.NumDigits; ++i)
        mantissa = mantissa * 10 + value.Digits[i];
    // Up to 2^53 every integer is an exact double; beyond it the conversion could round once and
    // the scaling again.
    if (mantissa > (U64(1) << 53))
        return false;
    const F64 digits = F64(mantissa);
    *out = value.Exponent >= 0 ? digits * POWERS[value.Exponent] : digits / POWERS[-value.Exponent];
    return true;
}

}  // namespace

F64 baseDecimalToDouble(const InternalDecimal& value) {
    if (isZero(value))
        return 0.0;
    F64 exact = 0;
    if (exactDouble(value, &exact))
        return value.Negative ? -exact : exact;
    // Room for all the digits, the 'e' and an S16 exponent with its sign.
    char text[BASE_DECIMAL_MAX_DIGITS + 16];
    char* p = text;
    for (U16 i = 0; i < value.NumDigits; ++i)
        *p++ = char('0' + value.Digits[i]);
    *p++ = 'e';
    p = std::to_chars(p, text + sizeof text, S32(value.Exponent)).ptr;
    F64 result = 0;
    auto parsed = std::from_chars(text, p, result);
    // from_chars reports overflow and underflow alike and leaves result unchanged. The position of
    // the leading digit tells them apart: 1e400 gives 401 and infinity, 1e-400 gives -399 and
    // zero.
    if (parsed.ec == std::errc::result_out_of_range) {
        S32 magnitudeExponent = S32(value.Exponent) + value.NumDigits;
        result = magnitudeExponent > 0 ? std::numeric_limits<F64>::infinity() : 0.0;
    }
    return value.Negative ? -result : result;
}

void baseDecimalTruncate(InternalDecimal* value, S16 scale, bool* truncated) {
    bool dropped = false;
    // The number of digits past the scale. 12.345 (exponent -3) at scale 2 drops one and becomes
    // 1234 with exponent -2. Digits are cut, not rounded. When nothing is to be dropped the record
    // stays as it is, possibly with a higher exponent, which scaledDigits makes up for with zeros.
    S32 drop = -S32(scale) - value->Exponent;
    if (drop > 0) {
        S32 keep = std::max(S32(value->NumDigits) - drop, 0);
        for (S32 i = keep; i < value->NumDigits; ++i)
            dropped = dropped || value->Digits[i] != 0;
        value->NumDigits = U16(keep);
        value->Exponent = S16(-S32(scale));
        // A negative value cut to nothing, such as -0.004 at scale 2, must lose its sign.
        finishSign(value);
    }
    if (truncated)
        *truncated = dropped;
}

// One nibble a digit plus one for the sign, rounded up to whole bytes: 4 and 5 digits both take 3
// bytes.
U32 baseBcdLength(S16 precision) { return U32(std::max<S32>(precision, 0) + 2) / 2; }

UtStatus baseDecimalFromBcd(const void* bcd, U32 length, S16 scale, InternalDecimal* out) {
    *out = InternalDecimal{};
    if (length == 0)
        return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
    const U8* bytes = static_cast<const U8*>(bcd);
    // The last nibble is the sign, not a digit. The bytes 12 34 5D at scale 2 read as -123.45.
    U32 nibbles = length * 2 - 1;
    for (U32 k = 0; k < nibbles; ++k) {
        U8 digit = k % 2 == 0 ? bytes[k / 2] >> 4 : bytes[k / 2] & 0x0F;
        if (digit > 9)
            return baseFailStatus(BASE_STATE_BAD_CHARACTER_VALUE);
        if (!appendDigit(out, digit))
            return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    }
    // Just 0x0D means negative; other sign nibbles read as positive.
    out->Negative = (bytes[length - 1] & 0x0F) == 0x0D;
    finishSign(out);
    if (!setExponent(out, -S64(scale)))
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    return UTSUCCESS;
}

UtStatus baseDecimalToBcd(const InternalDecimal& value, S16 precision, S16 scale, void* bcd,
                          U32 length, bool* truncated) {
    InternalDecimal scaled = value;
    baseDecimalTruncate(&scaled, scale, truncated);
    ScaledDigits digits = scaledDigits(scaled, scale);
    // The digits must fit both the declared precision and the nibbles the buffer has beside the
    // sign.
    S32 room = std::min<S32>(std::max<S32>(precision, 0), S32(length) * 2 - 1);
    if (length == 0 || digits.total() > room)
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    U8* bytes = static_cast<U8*>(bcd);
    std::memset(bytes, 0, length);
    bytes[length - 1] = scaled.Negative && digits.Count ? 0x0D : 0x0C;
    // Nibble k counts from the sign nibble (0) toward the most significant.
    auto put = [&](S32 k, U8 digit) {
        U32 index = length - 1 - U32(k + 1) / 2;
        bytes[index] |= k % 2 == 0 ? U8(digit << 4) : digit;
    };
    // The trailing zeros are already there from the memset, so writing starts above them and runs
    // from the last digit to the first; unused high nibbles stay zero. -123.45 at scale 2 in 3
    // bytes gives 12 34 5D.
    S32 k = digits.TrailingZeros;
    for (S32 i = digits.Count - 1; i >= 0; --i, ++k)
        put(k, digits.Digits[i]);
    return UTSUCCESS;
}

UtStatus baseDecimalFromNumeric(const SQL_NUMERIC_STRUCT& numeric, InternalDecimal* out) {
    *out = InternalDecimal{};
    // val holds the magnitude with its lowest byte first, so it is gathered from the top byte
    // down.
    U128 magnitude = 0;
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i)
        magnitude = (magnitude << 8) | numeric.val[i];
    // A 128-bit number has at most 39 decimal digits. They come out lowest first and are appended
    // in reverse.
    U8 reversed[40];
    U16 count = 0;
    while (magnitude) {
        reversed[count++] = U8(magnitude % 10);
        magnitude /= 10;
    }
    while (count)
        appendDigit(out, reversed[--count]);
    out->Negative = numeric.sign == 0;
    finishSign(out);
    if (!setExponent(out, -S64(numeric.scale)))
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    return UTSUCCESS;
}

UtStatus baseDecimalToNumeric(const InternalDecimal& value, SQLCHAR precision, SQLSCHAR scale,
                              SQL_NUMERIC_STRUCT* numeric, bool* truncated) {
    InternalDecimal scaled = value;
    baseDecimalTruncate(&scaled, scale, truncated);
    ScaledDigits digits = scaledDigits(scaled, scale);
    // 38 digits is the most U128 holds for every value, so the multiplications below cannot
    // overflow. A failure leaves numeric untouched, though *truncated may be set.
    if (digits.total() > std::min<S32>(precision, 38))
        return baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
    U128 magnitude = 0;
    for (S32 i = 0; i < digits.Count; ++i)
        magnitude = magnitude * 10 + digits.Digits[i];
    for (S32 i = 0; i < digits.TrailingZeros; ++i)
        magnitude *= 10;
    numeric->precision = precision;
    numeric->scale = scale;
    // In this struct 0 means negative and 1 positive; a zero is written as positive.
    numeric->sign = scaled.Negative && digits.Count ? 0 : 1;
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) {
        numeric->val[i] = SQLCHAR(magnitude & 0xFF);
        magnitude >>= 8;
    }
    return UTSUCCESS;
}
