#include "flatutil.h"

#include "basedatetime.h"
#include "bos.h"
#include "flaterror.h"
#include "flatopst.h"
#include "utstr.h"

#include <charconv>
#include <cmath>
#include <cstring>

const U8 MONLEN[13] = {0, 1, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6};

namespace {

constexpr U32 DATE_FIELDS = 3;
constexpr U32 ALL_FIELDS = 6;
constexpr U32 FIELD_MAX = 0xFFFF;
// The years a day number round-trips through.
constexpr U32 YEAR_MIN = 1;
constexpr U32 YEAR_MAX = 9999;
// A date text of at most this many bytes may give its year in two digits.
constexpr U32 SHORT_DATE_TEXT = 8;

enum DateField : U32 { FIELD_HOUR = 3, FIELD_MINUTE = 4, FIELD_SECOND = 5 };

// The field order of a date format code.
enum DateOrder { ORDER_MDY, ORDER_DMY, ORDER_YMD };

DateOrder dateOrder(U16 format) {
    switch (format % 10) {
    case 1:
        return ORDER_DMY;
    case 2:
        return ORDER_YMD;
    default:
        return ORDER_MDY;
    }
}

UtStatus dateError(U16 number) {
    addFlatSyntaxError(number);
    return UTFAILURE;
}

U32 daysInMonth(U32 month) { return 30u + MONLEN[month] - MONLEN[month - 1]; }

bool isLeapYear(U32 year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The fields of a date text as they were read, before they are given their
// meaning.
struct DateFields {
    U32 Value[ALL_FIELDS] = {};
    // The field being read when the text ended (ALL_FIELDS when every field
    // was closed).
    U32 Current = 0;
    // Bytes of the date before its time fields.
    U32 DateLength = 0;
};

// Splits text into up to three date fields ended by separator and three
// time fields ended by ":" or "."; white space ends a field that has
// digits and is skipped before one. A separator after the white space that
// ended a field belongs to that field ("1 /2/2001", "10 :30").
UtStatus readDateFields(const U8* text, U32 length, U8 separator, DateFields* fields) {
    U32 digits = 0;
    bool endedByBlank = false;
    U32 at = 0;
    while (at < length) {
        U8 c = text[at];
        if (fields->Current >= ALL_FIELDS && !utIsWhiteSpace(c))
            return dateError(FLATMSG_MALFORMED_DATE);
        bool isSeparator = fields->Current < DATE_FIELDS ? c == separator : c == ':' || c == '.';
        if (c >= '0' && c <= '9') {
            U32 value = fields->Value[fields->Current] * 10 + U32(c - '0');
            if (value > FIELD_MAX)
                return dateError(FLATMSG_MALFORMED_DATE);
            fields->Value[fields->Current] = value;
            ++digits;
        } else if (isSeparator && digits == 0 && endedByBlank) {
            endedByBlank = false;
        } else if (isSeparator || (utIsWhiteSpace(c) && digits > 0)) {
            endedByBlank = !isSeparator;
            ++fields->Current;
            digits = 0;
            if (fields->Current == DATE_FIELDS)
                fields->DateLength = at;
        } else if (!utIsWhiteSpace(c)) {
            return dateError(FLATMSG_MALFORMED_DATE);
        }
        at += utCharLength(text + at, length - at);
    }
    if (fields->Current < DATE_FIELDS)
        fields->DateLength = length;
    return UTSUCCESS;
}

// The text without the white space around it.
void trimWhiteSpace(const U8** text, U32* length) {
    while (*length > 0 && utIsWhiteSpace(**text)) {
        ++*text;
        --*length;
    }
    while (*length > 0 && utIsWhiteSpace((*text)[*length - 1]))
        --*length;
}

U32 currentYear() {
    UtLocalTime now{};
    if (bosdate(&now) != UTSUCCESS)
        return 0;
    return now.Year;
}

void writeDigits(U32 value, U32 count, U8* out) {
    for (U32 i = count; i-- > 0; value /= 10)
        out[i] = U8('0' + value % 10);
}

// Writes year, month and day in the order of format, blanks for the
// blank date (year 0); returns the bytes written (no NUL).
U32 writeDateFields(U32 year, U32 month, U32 day, U16 format, U8 separator, U8* out) {
    U32 yearDigits = format >= 10 ? 4 : 2;
    U32 values[3];
    U32 widths[3];
    switch (dateOrder(format)) {
    case ORDER_DMY:
        values[0] = day, values[1] = month, values[2] = year;
        widths[0] = 2, widths[1] = 2, widths[2] = yearDigits;
        break;
    case ORDER_YMD:
        values[0] = year, values[1] = month, values[2] = day;
        widths[0] = yearDigits, widths[1] = 2, widths[2] = 2;
        break;
    default:
        values[0] = month, values[1] = day, values[2] = year;
        widths[0] = 2, widths[1] = 2, widths[2] = yearDigits;
        break;
    }
    U32 at = 0;
    for (U32 i = 0; i < 3; ++i) {
        if (i > 0 && separator != 0)
            out[at++] = separator;
        if (year == 0)
            std::memset(out + at, ' ', widths[i]);
        else
            writeDigits(values[i], widths[i], out + at);
        at += widths[i];
    }
    return at;
}

}  // namespace

UtStatus flatStringToJulianDays(const U8* text, U32 length, U16 format, U8 separator,
                                U32 centuryBoundary, F64* result) {
    const void* nul = std::memchr(text, 0, length);
    if (nul)
        length = U32(static_cast<const U8*>(nul) - text);
    // Padding of a fixed-width value is no part of the date.
    trimWhiteSpace(&text, &length);

    DateFields fields;
    if (readDateFields(text, length, separator, &fields) != UTSUCCESS)
        return UTFAILURE;
    const U32* v = fields.Value;
    bool allZero = true;
    for (U32 value : fields.Value)
        allZero = allZero && value == 0;
    if (allZero) {
        *result = FLAT_BLANK_DATE;
        return UTSUCCESS;
    }

    U32 month = v[0], day = v[1], year = v[2];
    DateOrder order = dateOrder(format);
    if (order == ORDER_DMY) {
        month = v[1];
        day = v[0];
    } else if (order == ORDER_YMD && fields.Current >= 2) {
        year = v[0];
        month = v[1];
        day = v[2];
    }
    // A time after the date does not make its year a long one.
    if (year <= 99 && fields.DateLength <= SHORT_DATE_TEXT)
        year += year < centuryBoundary ? 2000 : 1900;
    if (fields.Current == 1)
        year = currentYear();

    if (month < 1 || month > 12)
        return dateError(FLATMSG_MONTH_OUT_OF_RANGE);
    if (day < 1 || day > daysInMonth(month) || (month == 2 && day == 29 && !isLeapYear(year)))
        return dateError(FLATMSG_DAY_OUT_OF_RANGE);
    if (v[FIELD_HOUR] >= 24)
        return dateError(FLATMSG_HOUR_OUT_OF_RANGE);
    if (v[FIELD_MINUTE] >= 60)
        return dateError(FLATMSG_MINUTE_OUT_OF_RANGE);
    if (v[FIELD_SECOND] >= 60)
        return dateError(FLATMSG_SECOND_OUT_OF_RANGE);
    // Outside these years a day number is no date that reads back.
    if (year < YEAR_MIN || year > YEAR_MAX)
        return dateError(FLATMSG_MALFORMED_DATE);

    F64 julian = BaseDateToJulian(S16(year), U16(month), U16(day));
    U32 seconds = v[FIELD_HOUR] * 3600 + v[FIELD_MINUTE] * 60 + v[FIELD_SECOND];
    if (seconds != 0)
        julian += seconds / 86400.0;
    *result = julian;
    return UTSUCCESS;
}

void JulianToYrMoDy(F64 julian, U16* year, U16* month, U16* day) {
    S16 signedYear = 0;
    BaseJulianToDate(std::trunc(julian), &signedYear, month, day);
    *year = signedYear > 0 ? U16(signedYear) : 0;
    if (*year == 0)
        *month = *day = 0;
}

void JulianToString(F64 julian, U16 format, U8 separator, U8* out) {
    U16 year, month, day;
    JulianToYrMoDy(julian, &year, &month, &day);
    out[writeDateFields(year, month, day, format, separator, out)] = 0;
}

void TimestampToString(F64 timestamp, U16 mode, U8* out) {
    SQL_TIMESTAMP_STRUCT stamp{};
    bool valid = baseJulianToTimestamp(timestamp, &stamp);
    U32 at;
    if (mode == 1) {
        at = writeDateFields(valid ? stamp.year : 0, stamp.month, stamp.day, 12, 0, out);
        if (valid) {
            writeDigits(stamp.hour, 2, out + at);
            writeDigits(stamp.minute, 2, out + at + 2);
            writeDigits(stamp.second, 2, out + at + 4);
        } else {
            std::memset(out + at, ' ', 6);
        }
        at += 6;
    } else {
        at = writeDateFields(valid ? stamp.year : 0, stamp.month, stamp.day, 0, '/', out);
        if (valid) {
            U32 hour = stamp.hour % 12 == 0 ? 12 : stamp.hour % 12;
            out[at] = ' ';
            writeDigits(hour, 2, out + at + 1);
            out[at + 3] = ':';
            writeDigits(stamp.minute, 2, out + at + 4);
            out[at + 6] = ':';
            writeDigits(stamp.second, 2, out + at + 7);
            std::memcpy(out + at + 9, stamp.hour >= 12 ? " PM" : " AM", 3);
        } else {
            std::memset(out + at, ' ', 12);
        }
        at += 12;
    }
    out[at] = 0;
}

F64 flatStringToDouble(const U8* text, U32 length) {
    const char* p = reinterpret_cast<const char*>(text);
    const char* end = p + length;
    auto skipWhiteSpace = [&] {
        while (p < end && utIsWhiteSpace(U8(*p)))
            ++p;
    };
    skipWhiteSpace();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
        skipWhiteSpace();
    }
    // Only digits and one point make a number here: no exponent, no
    // infinity or NaN, whatever the parser below would take.
    const char* last = p;
    bool point = false;
    bool anyDigit = false;
    bool integerNonZero = false;
    for (; last < end; ++last) {
        if (*last >= '0' && *last <= '9') {
            anyDigit = true;
            integerNonZero = integerNonZero || (!point && *last != '0');
        } else if (*last == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return 0.0;
    // The shortest text of the value converts to the nearest double, which
    // folding groups of digits into a double by hand does not always give.
    F64 value = 0.0;
    auto [stop, error] = std::from_chars(p, last, value, std::chars_format::fixed);
    (void)stop;
    if (error == std::errc::result_out_of_range)
        value = integerNonZero ? HUGE_VAL : 0.0;
    if (value == 0.0)
        return 0.0;
    return negative ? -value : value;
}
