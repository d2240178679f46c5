/*
 * Maps dBASE field types to ODBC type rows and converts field bytes to engine values and back.
 * DbaseValueCodec::prepare has to run before the other codec methods, since it sets the code page,
 * NULL flags field, flavor and buffers they use. decode looks at the NULL flag first, then reads
 * the bytes by type letter into a codec member and hands that to the value. encode builds the new
 * bytes in a buffer and touches the record only once the conversion has succeeded. Field content
 * that makes no sense for its type mostly reads as NULL, not as an error.
 */
#include "dbasetypes.h"

#include "basedatetime.h"
#include "basedecimal.h"
#include "basediag.h"
#include "dbasecodepage.h"
#include "dbasefileformat.h"
#include "dbasemsg.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr S64 MS_PER_DAY = 86400000;
constexpr U16 NULL_NOT_ALLOWED_MESSAGE = 4050;  // the engine's "NULL value not allowed in column"

// Fills one type row: name serves as both the type name and the local name, and each type is
// reported nullable, although dbaseFieldNullable may decide otherwise for a single field. The two
// defaulted arguments are overridden just by the AUTOINCREMENT and CURRENCY rows.
constexpr BaseTypeInfo typeRow(const char* name, SQLSMALLINT sqlType, S32 precision,
                               const char* prefix, const char* suffix, const char* params,
                               U16 paramsId, SQLSMALLINT caseSensitive, SQLSMALLINT searchable,
                               S32 unsignedAttribute, S32 minimumScale, S32 maximumScale,
                               SQLSMALLINT sqlDataType, S32 datetimeSub, S32 radix,
                               S32 autoUnique = SQL_FALSE, SQLSMALLINT fixedPrecScale = SQL_FALSE) {
    return BaseTypeInfo{name,          sqlType,       precision,     prefix,
                        suffix,        params,        paramsId,      SQL_NULLABLE,
                        caseSensitive, searchable,    unsignedAttribute, fixedPrecScale,
                        autoUnique,    name,          minimumScale,  maximumScale,
                        sqlDataType,   datetimeSub,   radix,         BASE_TYPEINFO_NULL};
}

// Marks an attribute that does not apply to a type, such as the scale of a character type.
constexpr S32 NA = BASE_TYPEINFO_NULL;

}  // namespace

// Memos are not comparable as a whole; LIKE reads their text.
const BaseTypeInfo DBASE_TYPE_ROWS[DBASE_ROW_COUNT] = {
    typeRow("CHAR", SQL_CHAR, 254, "'", "'", "length", BASE_CREATE_PARAMS_LENGTH, SQL_TRUE,
            SQL_SEARCHABLE, NA, NA, NA, SQL_CHAR, NA, NA),
    typeRow("NUMERIC", SQL_NUMERIC, 20, nullptr, nullptr, "precision,scale",
            BASE_CREATE_PARAMS_PRECISION_SCALE, SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 18,
            SQL_NUMERIC, NA, 10),
    typeRow("FLOAT", SQL_FLOAT, 20, nullptr, nullptr, "precision,scale",
            BASE_CREATE_PARAMS_PRECISION_SCALE, SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 18,
            SQL_FLOAT, NA, 10),
    typeRow("DATE", SQL_TYPE_DATE, 10, "{d '", "'}", nullptr, BASE_CREATE_PARAMS_NONE, SQL_FALSE,
            SQL_PRED_BASIC, NA, NA, NA, SQL_DATETIME, SQL_CODE_DATE, NA),
    typeRow("LOGICAL", SQL_BIT, 1, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE, SQL_FALSE,
            SQL_PRED_BASIC, NA, NA, NA, SQL_BIT, NA, NA),
    typeRow("MEMO", SQL_LONGVARCHAR, 2147483647, "'", "'", nullptr, BASE_CREATE_PARAMS_NONE,
            SQL_TRUE, SQL_LIKE_ONLY, NA, NA, NA, SQL_LONGVARCHAR, NA, NA),
    typeRow("BINARY MEMO", SQL_LONGVARBINARY, 2147483647, "0x", nullptr, nullptr,
            BASE_CREATE_PARAMS_NONE, SQL_FALSE, SQL_PRED_NONE, NA, NA, NA, SQL_LONGVARBINARY, NA,
            NA),
    typeRow("GENERAL", SQL_LONGVARBINARY, 2147483647, "0x", nullptr, nullptr,
            BASE_CREATE_PARAMS_NONE, SQL_FALSE, SQL_PRED_NONE, NA, NA, NA, SQL_LONGVARBINARY, NA,
            NA),
    typeRow("PICTURE", SQL_LONGVARBINARY, 2147483647, "0x", nullptr, nullptr,
            BASE_CREATE_PARAMS_NONE, SQL_FALSE, SQL_PRED_NONE, NA, NA, NA, SQL_LONGVARBINARY, NA,
            NA),
    typeRow("BLOB", SQL_LONGVARBINARY, 2147483647, "0x", nullptr, nullptr,
            BASE_CREATE_PARAMS_NONE, SQL_FALSE, SQL_PRED_NONE, NA, NA, NA, SQL_LONGVARBINARY, NA,
            NA),
    typeRow("LONG", SQL_INTEGER, 10, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE,
            SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, SQL_INTEGER, NA, 10),
    typeRow("AUTOINCREMENT", SQL_INTEGER, 10, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE,
            SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, SQL_INTEGER, NA, 10, SQL_TRUE),
    typeRow("BINARY DOUBLE", SQL_DOUBLE, 15, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE,
            SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, NA, NA, SQL_DOUBLE, NA, 2),
    typeRow("TIMESTAMP", SQL_TYPE_TIMESTAMP, 23, "{ts '", "'}", nullptr, BASE_CREATE_PARAMS_NONE,
            SQL_FALSE, SQL_PRED_BASIC, NA, 3, 3, SQL_DATETIME, SQL_CODE_TIMESTAMP, NA),
    typeRow("DATETIME", SQL_TYPE_TIMESTAMP, 23, "{ts '", "'}", nullptr, BASE_CREATE_PARAMS_NONE,
            SQL_FALSE, SQL_PRED_BASIC, NA, 3, 3, SQL_DATETIME, SQL_CODE_TIMESTAMP, NA),
    typeRow("CURRENCY", SQL_DECIMAL, 19, "$", nullptr, nullptr, BASE_CREATE_PARAMS_NONE,
            SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 4, 4, SQL_DECIMAL, NA, 10, SQL_FALSE, SQL_TRUE),
    typeRow("VARIABLE CHAR", SQL_VARCHAR, 254, "'", "'", "length", BASE_CREATE_PARAMS_LENGTH,
            SQL_TRUE, SQL_SEARCHABLE, NA, NA, NA, SQL_VARCHAR, NA, NA),
    typeRow("VARIABLE BINARY", SQL_VARBINARY, 254, "0x", nullptr, "length",
            BASE_CREATE_PARAMS_LENGTH, SQL_FALSE, SQL_PRED_BASIC, NA, NA, NA, SQL_VARBINARY, NA,
            NA),
};

// DBASE_ROW_COUNT is the answer for a system field or an unknown type letter. It is one past the
// last row, so a caller must test for it before indexing DBASE_TYPE_ROWS.
DbaseTypeRow dbaseTypeRowOf(const DbaseField& field, DbaseFlavor flavor) {
    if (field.isSystem())
        return DBASE_ROW_COUNT;
    switch (field.Type) {
    case 'C': return DBASE_ROW_CHAR;
    case 'N': return DBASE_ROW_NUMERIC;
    case 'F': return DBASE_ROW_FLOAT;
    case 'D': return DBASE_ROW_DATE;
    case 'L': return DBASE_ROW_LOGICAL;
    case 'M': return DBASE_ROW_MEMO;
    // The same letter names two storage forms: an eight-byte double inside the record in Visual
    // FoxPro tables, a pointer into the memo file in the others.
    case 'B':
        return flavor == DBASE_FLAVOR_VISUAL_FOXPRO ? DBASE_ROW_BINARY_DOUBLE
                                                    : DBASE_ROW_BINARY_MEMO;
    case 'G': return DBASE_ROW_GENERAL;
    case 'P': return DBASE_ROW_PICTURE;
    case 'W': return DBASE_ROW_BLOB;
    case 'I':
        return dbaseIsAutoIncrementField(field) ? DBASE_ROW_AUTOINCREMENT : DBASE_ROW_LONG;
    case '+': return DBASE_ROW_AUTOINCREMENT;
    case 'O': return DBASE_ROW_BINARY_DOUBLE;
    case '@': return DBASE_ROW_TIMESTAMP;
    case 'T': return DBASE_ROW_DATETIME;
    case 'Y': return DBASE_ROW_CURRENCY;
    case 'V': return DBASE_ROW_VARIABLE_CHAR;
    case 'Q': return DBASE_ROW_VARIABLE_BINARY;
    default: return DBASE_ROW_COUNT;
    }
}

bool dbaseIsMemoField(const DbaseField& field, DbaseFlavor flavor) {
    return dbaseIsMemoType(field.Type, flavor);
}

// An M field with the binary flag set holds bytes that must not pass through the code page, so it
// does not count as text.
bool dbaseIsTextMemoField(const DbaseField& field, DbaseFlavor) {
    return field.Type == 'M' && (field.Flags & DBASE_FIELD_BINARY) == 0;
}

// The flag test compares with the whole mask instead of testing for non-zero, so a field that has
// only some of the mask's bits is not taken for an autoincrement one.
bool dbaseIsAutoIncrementField(const DbaseField& field) {
    return field.Type == '+' ||
           (field.Type == 'I' && (field.Flags & DBASE_FIELD_AUTOINCREMENT) == DBASE_FIELD_AUTOINCREMENT);
}

S16 dbaseFieldNullable(const DbaseField& field, DbaseFlavor flavor) {
    // Fields of the other flavors are all reported nullable. A Visual FoxPro field without the
    // nullable flag depends on its type: N, F, D, L and T have a blank form that decode turns into
    // NULL, and memo fields are accepted too. For the remaining types encode refuses a NULL.
    if (flavor != DBASE_FLAVOR_VISUAL_FOXPRO || (field.Flags & DBASE_FIELD_NULLABLE) != 0)
        return SQL_NULLABLE;
    switch (field.Type) {
    case 'N':
    case 'F':
    case 'D':
    case 'L':
    case 'M':
    case 'G':
    case 'P':
    case 'W':
    case 'T': return SQL_NULLABLE;
    default: return SQL_NO_NULLS;
    }
}

// Fliegel and Van Flandern's day number of the proleptic Gregorian calendar.
S64 dbaseJulianDay(S32 year, U32 month, U32 day) {
    // The arguments are widened to signed 64 bits first, because month - 14 would wrap in unsigned
    // arithmetic.
    const S64 y = year;
    const S64 m = month;
    // Division truncates toward zero, so a is -1 for January and February and 0 from March on.
    // This counts the two months as the end of the year before, which puts the leap day last in
    // its year.
    const S64 a = (m - 14) / 12;
    // For 2000-01-01, a is -1 and the terms are 2483334 + 336 - 51 + 1 - 32075 = 2451545. Each
    // division must truncate on its own, so the terms cannot be merged.
    return (1461 * (y + 4800 + a)) / 4 + (367 * (m - 2 - 12 * a)) / 12 -
           (3 * ((y + 4900 + a) / 100)) / 4 + S64(day) - 32075;
}

// The inverse of dbaseJulianDay: it takes off whole centuries (n), then years within the century
// (i), then months counted from March (j). Day 2451545 gives n = 68, i = 99 and j = 11, which is
// 2000-01-01.
void dbaseCivilDate(S64 julianDay, S32* year, U32* month, U32* day) {
    S64 l = julianDay + 68569;
    const S64 n = (4 * l) / 146097;
    l -= (146097 * n + 3) / 4;
    const S64 i = (4000 * (l + 1)) / 1461001;
    l = l - (1461 * i) / 4 + 31;
    const S64 j = (80 * l) / 2447;
    *day = U32(l - (2447 * j) / 80);
    // l is reused as a carry: 1 when j is 11 or 12, that is January or February, which belong to
    // the next civil year, and 0 for March to December.
    l = j / 11;
    *month = U32(j + 2 - 12 * l);
    *year = S32(100 * (n - 49) + i + l);
}

namespace {

bool isZero(const U8* bytes, U32 length) {
    return std::all_of(bytes, bytes + length, [](U8 b) { return b == 0; });
}

bool isBlank(const U8* bytes, U32 length) {
    for (U32 k = 0; k < length; ++k)
        if (bytes[k] != ' ' && bytes[k] != 0)
            return false;
    return true;
}

// A dBASE 7 timestamp counts milliseconds from day 1, 0001-01-01 of the
// proleptic Gregorian calendar, in a big-endian double. Most writers store
// it plainly; some in the sortable form of O fields, whose sign bit is set
// for the positive values every date after year 1 has.
constexpr S64 TIMESTAMP_DAY_ZERO = 1721425;  // the Julian day number before 0001-01-01

F64 timestampMilliseconds(const U8* bytes) {
    // The value is positive in either form, so the top bit alone tells them apart: clear in a
    // plain double, set in the sortable form. encode writes the plain form; the sortable branch is
    // there to read tables of other writers.
    if (bytes[0] & 0x80)
        return dbaseGetSortableDouble(bytes);
    return dbaseDoubleFromBits(dbaseGetBigU64(bytes));
}

// Each of the count bytes must be a digit, so a blank makes the text fail; this is how an empty
// date field is noticed. *value holds a partial result after a failure. The callers pass two or
// four digits, far from overflowing a U32.
bool parseDigits(const U8* bytes, U32 count, U32* value) {
    *value = 0;
    for (U32 k = 0; k < count; ++k) {
        if (bytes[k] < '0' || bytes[k] > '9')
            return false;
        *value = *value * 10 + U32(bytes[k] - '0');
    }
    return true;
}

// Text that reads as a number: blanks, a sign, digits with at most one
// point, and (exponent) an exponent. *start and *length frame it.
bool numberText(const U8* bytes, U32 length, bool exponent, U32* start, U32* textLength) {
    U32 first = 0;
    while (first < length && (bytes[first] == ' ' || bytes[first] == 0))
        ++first;
    U32 end = length;
    while (end > first && (bytes[end - 1] == ' ' || bytes[end - 1] == 0))
        --end;
    U32 k = first;
    if (k < end && (bytes[k] == '-' || bytes[k] == '+'))
        ++k;
    U32 digits = 0;
    bool point = false;
    for (; k < end; ++k) {
        if (bytes[k] >= '0' && bytes[k] <= '9')
            ++digits;
        else if (bytes[k] == '.' && !point)
            point = true;
        else
            break;
    }
    // Rejects an all-blank field, and also a lone sign or point.
    if (digits == 0)
        return false;
    if (k < end && exponent && (bytes[k] == 'e' || bytes[k] == 'E')) {
        ++k;
        if (k < end && (bytes[k] == '-' || bytes[k] == '+'))
            ++k;
        // An exponent letter needs at least one digit after it: "1e" and "1e+" are refused, "1e5"
        // is accepted.
        const U32 exponentStart = k;
        while (k < end && bytes[k] >= '0' && bytes[k] <= '9')
            ++k;
        if (k == exponentStart)
            return false;
    }
    // Whatever the scan did not consume makes the text no number, for example the blank inside "12
    // 3" or a second point.
    if (k != end)
        return false;
    *start = first;
    *textLength = end - first;
    return true;
}

// An N field's bytes as a decimal: the text numberText frames holds only a
// sign, digits and a point, so it is read straight into the record (leading
// zeros dropped, the exponent counting the fractional digits, no negative
// zero). False when the bytes hold no number or more characters than the
// record has digits.
bool decimalOfNumber(const U8* bytes, U32 length, InternalDecimal* out) {
    U32 start = 0;
    U32 textLength = 0;
    if (!numberText(bytes, length, false, &start, &textLength) ||
        textLength > BASE_DECIMAL_MAX_DIGITS)
        return false;
    // Set field by field: assigning a blank record costs more than the parse.
    out->NumDigits = 0;
    out->Negative = 0;
    out->UseENotation = 0;
    std::memset(out->Digits, 0, sizeof out->Digits);
    const U8* at = bytes + start;
    const U8* end = at + textLength;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    const U8* point = end;
    U16 count = 0;
    for (; at < end; ++at) {
        // The subtraction wraps for a character below '0'. The point, 46, becomes 254 and so fails
        // the digit test; after numberText it is the only other character that can turn up here.
        const U8 digit = U8(*at - '0');
        if (digit > 9) {
            point = at;
            continue;
        }
        // A leading zero is written and then overwritten by the next digit.
        out->Digits[count] = digit;
        // count stays at 0 until the first non-zero digit and then grows with every digit, zeros
        // included. "-0012.50" leaves the digits 1, 2, 5, 0; "0.05" leaves just 5.
        count = U16(count + (count != 0 || digit != 0));
    }
    out->NumDigits = count;
    // The exponent comes from the position of the point, not from count, so dropped zeros do not
    // shift the value: "0.05" has two characters after the point, which gives 5 with exponent -2.
    out->Exponent = S16(point == end ? 0 : -(end - point - 1));
    out->Negative = negative && count != 0;
    return true;
}

// The length of text without its trailing blanks (spaces and NUL bytes),
// eight bytes at a time while whole words are blank.
U32 trimmedLength(const U8* bytes, U32 length) {
    // A byte with no bit but 0x20 set is a space or a NUL.
    constexpr U64 NOT_BLANK = ~0x2020202020202020ULL;
    // Works backwards from the end. "SMITH" in a 20-byte field drops from 20 to 12 in one step,
    // the word at bytes 4 to 11 holds the H and stops the loop, and the byte loop below goes from
    // 12 to 5.
    while (length >= 8) {
        U64 word;
        // memcpy because the address need not be aligned for a U64. The byte order does not
        // matter, since the mask is the same for each byte.
        std::memcpy(&word, bytes + length - 8, sizeof word);
        if (word & NOT_BLANK)
            break;
        length -= 8;
    }
    while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0))
        --length;
    return length;
}

// The bytes passed in are either a member of the codec, which a later decode writes over, or for a
// Q field the record itself. A caller that needs the value longer has to take that into account.
void setBorrowed(FlatDataValue* value, const void* bytes, U32 length, InternalType format) {
    value->setValueBuffer(const_cast<void*>(bytes), false);
    value->setValueLength(length);
    value->setFormat(format);
    value->setBytesRemaining(0);
}

// Rounds value half away from zero to scale fractional digits.
void roundDecimal(InternalDecimal* value, U16 scale) {
    const S32 fraction = -S32(value->Exponent);
    if (fraction <= S32(scale))
        return;
    const S32 drop = fraction - S32(scale);
    // kept is the number of leading digits that survive. 12.345 at scale 2 is 12345 with exponent
    // -3: drop is 1, kept is 4, the dropped 5 rounds up and the result is 1235 with exponent -2.
    const S32 kept = S32(value->NumDigits) - drop;
    // A negative kept means the first dropped place is an unwritten zero, so the value is below
    // half a unit and becomes zero: 0.0004 at scale 2 has kept = -1.
    bool up = kept >= 0 && kept < S32(value->NumDigits) && value->Digits[kept] >= 5;
    value->NumDigits = U16(std::max(kept, 0));
    value->Exponent = S16(value->Exponent + drop);
    for (S32 k = S32(value->NumDigits) - 1; up && k >= 0; --k) {
        if (++value->Digits[k] < 10) {
            up = false;
            break;
        }
        value->Digits[k] = 0;
    }
    // The carry ran out of the front: 9.996 at scale 2 turns 999 into 000 and then into 1000, that
    // is 10.00. There is room for the extra digit because at least one was dropped above. With no
    // digits kept, 0.006 becomes a single 1, or 0.01.
    if (up) {
        std::memmove(value->Digits + 1, value->Digits, value->NumDigits);
        value->Digits[0] = 1;
        ++value->NumDigits;
    }
}

// The decimal written with exactly scale fractional digits; a zero integer
// part is written as "0" when leadingZero asks for it or there is no fraction.
void formatDecimal(const InternalDecimal& value, U16 scale, bool leadingZero, std::string* text) {
    std::string integer;
    std::string fraction;
    const S32 exponent = value.Exponent;
    const S32 digits = value.NumDigits;
    const S32 fractionDigits = std::max(-exponent, 0);
    // Negative when the fraction has more places than there are digits. 5 with exponent -2 gives
    // -1, so one zero goes in front of the 5 below, and at scale 3 the fraction becomes "050".
    const S32 integerDigits = digits - fractionDigits;
    for (S32 k = 0; k < integerDigits; ++k)
        integer.push_back(char('0' + value.Digits[k]));
    // A positive exponent stands for zeros that are not stored: 12 with exponent 3 is written
    // 12000.
    if (exponent > 0 && digits > 0)
        integer.append(size_t(exponent), '0');
    for (S32 k = std::max(integerDigits, 0); k < digits; ++k)
        fraction.push_back(char('0' + value.Digits[k]));
    if (integerDigits < 0)
        fraction.insert(0, size_t(-integerDigits), '0');
    // Pads the fraction to the scale, but would also cut digits beyond it without rounding, so the
    // caller runs roundDecimal first.
    fraction.resize(scale, '0');
    const size_t nonZero = integer.find_first_not_of('0');
    integer = nonZero == std::string::npos ? std::string() : integer.substr(nonZero);
    // Decided on the written digits, so a small negative value that was rounded away does not come
    // out as "-0.00".
    const bool zero = integer.empty() && fraction.find_first_not_of('0') == std::string::npos;
    if (integer.empty() && (leadingZero || scale == 0))
        integer.push_back('0');
    text->clear();
    if (value.Negative && !zero)
        text->push_back('-');
    text->append(integer);
    if (scale > 0)
        text->append(".").append(fraction);
}

// The stored letter of a logical written as a word: T, F, Y, N, TRUE,
// FALSE, YES or NO in any case, blanks around; 0 for other text.
U8 logicalOfWord(const char* text, U32 length) {
    std::string_view word(text, length);
    const size_t first = word.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return 0;
    word = word.substr(first, word.find_last_not_of(' ') - first + 1);
    static constexpr std::pair<std::string_view, U8> WORDS[] = {
        {"T", 'T'}, {"TRUE", 'T'}, {"Y", 'T'}, {"YES", 'T'},
        {"F", 'F'}, {"FALSE", 'F'}, {"N", 'F'}, {"NO", 'F'},
    };
    // Only the letters T and F are ever stored, so YES becomes T and NO becomes F. The sizes are
    // compared first because std::equal reads as many characters of word as name has.
    for (const auto& [name, letter] : WORDS) {
        if (name.size() == word.size() &&
            std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) {
                return a == std::toupper(static_cast<unsigned char>(b));
            }))
            return letter;
    }
    return 0;
}

}  // namespace

// The pointer is either a four-byte binary number or decimal text. In the text form blanks and NUL
// bytes are skipped, so "        37" is block 37; a blank field and one with any other character
// both give 0, meaning no memo.
U32 dbaseReadMemoPointer(const DbaseField& field, const U8* record) {
    const U8* bytes = record + field.Offset;
    if (field.isBinaryMemoPointer())
        return dbaseGetU32(bytes);
    U32 block = 0;
    for (U32 k = 0; k < field.Length; ++k) {
        if (bytes[k] >= '0' && bytes[k] <= '9')
            block = block * 10 + U32(bytes[k] - '0');
        else if (bytes[k] != ' ' && bytes[k] != 0)
            return 0;
    }
    return block;
}

void dbaseWriteMemoPointer(const DbaseField& field, U32 block, U8* record) {
    U8* bytes = record + field.Offset;
    if (field.isBinaryMemoPointer()) {
        dbasePutU32(bytes, block);
        return;
    }
    // Block 0 is left as blanks, which dbaseReadMemoPointer reads back as 0. Another number is
    // right-aligned: block 37 in a ten-byte field is eight blanks and "37".
    std::memset(bytes, ' ', field.Length);
    if (block == 0)
        return;
    const std::string digits = std::to_string(block);
    const size_t length = std::min<size_t>(digits.size(), field.Length);
    std::memcpy(bytes + field.Length - length, digits.data() + digits.size() - length, length);
}

// --- DbaseValueCodec ---------------------------------------------------------------

UtStatus DbaseValueCodec::prepare(const DbaseTableFile& table, const DbaseCodePage* page) {
    Page = page;
    NullFlags = table.getNullFlagsField();
    Flavor = table.getFlavor();
    U32 widest = 0;
    for (const DbaseField& field : table.getFields())
        widest = std::max<U32>(widest, field.Length);
    try {
        // A UTF-8 character has at most four bytes, so a table byte can grow to four; a widest
        // field of 254 bytes gives buffers of 1024. Field also takes in encoded text that turns
        // out too long, before encodeText compares it with the field's length.
        Text.assign(4 * size_t(widest) + 8, 0);
        Field.assign(4 * size_t(widest) + 8, 0);
        ValueText.assign(BASE_DECIMAL_TEXT_MAX + 64, 0);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    return UTSUCCESS;
}

// The bits run through the bytes of the NULL flags field from the lowest up: bit 10 is in byte 1
// under mask 4. A table without that field, a field without a bit, or a bit beyond the field's
// length counts as not set.
bool DbaseValueCodec::isNullFlagSet(const DbaseField& field, const U8* record) const {
    if (!NullFlags || field.NullBit < 0 || U32(field.NullBit) / 8 >= NullFlags->Length)
        return false;
    return (record[NullFlags->Offset + U32(field.NullBit) / 8] & (1U << (field.NullBit % 8))) != 0;
}

// Makes the same checks as isNullFlagSet and does nothing where there is no bit. Only the one bit
// changes, because the byte is shared with the flags of other fields.
void DbaseValueCodec::setNullFlag(const DbaseField& field, U8* record, bool on) const {
    if (!NullFlags || field.NullBit < 0 || U32(field.NullBit) / 8 >= NullFlags->Length)
        return;
    U8& byte = record[NullFlags->Offset + U32(field.NullBit) / 8];
    const U8 mask = U8(1U << (field.NullBit % 8));
    byte = on ? U8(byte | mask) : U8(byte & ~mask);
}

// The converted text is written to Text, so the next text or F field that is decoded replaces it.
UtStatus DbaseValueCodec::decodeText(const U8* bytes, U32 length, FlatDataValue* value) {
    U32 out = 0;
    if (Page->toUtf8(bytes, length, Text.data(), U32(Text.size()), &out) != UTSUCCESS)
        return UTFAILURE;
    setBorrowed(value, Text.data(), out, INTERNAL_TYPE_STRING);
    return UTSUCCESS;
}

// Unreadable content gives a NULL and success; a failure comes from the code page conversion or
// from a type letter without a case. M, G, P and W have none. A B field is read as a double
// whatever the flavor, so one that is a memo pointer must be sorted out by the caller beforehand.
UtStatus DbaseValueCodec::decode(const DbaseField& field, const U8* record,
                                 FlatDataValue* value) {
    const U8* bytes = record + field.Offset;
    if (NullFlags && isNullFlagSet(field, record)) {
        value->nullifyValue();
        return UTSUCCESS;
    }
    U32 start = 0;
    U32 length = 0;
    switch (field.Type) {
    case 'C':
        return decodeText(bytes, trimmedLength(bytes, field.Length), value);
    case 'V':
    case 'Q': {
        length = field.Length;
        // V and Q fields have a second bit in the NULL flags field. Copying the description with
        // that bit in place of NullBit lets isNullFlagSet test it.
        const DbaseField shortFlag = [&] {
            DbaseField flag = field;
            flag.NullBit = field.VarLengthBit;
            return flag;
        }();
        // The bit set means the value is shorter than the field and the last byte holds its
        // length: "abc" in a ten-byte field has 3 there. With the bit clear all ten bytes are
        // data. A length byte above nine is held to nine.
        if (field.VarLengthBit >= 0 && isNullFlagSet(shortFlag, record))
            // The length byte is not part of the value, whatever it says.
            length = std::min<U32>(bytes[field.Length - 1], field.Length - 1U);
        if (field.Type == 'V')
            return decodeText(bytes, length, value);
        setBorrowed(value, bytes, length, INTERNAL_TYPE_RAW);
        return UTSUCCESS;
    }
    case 'N':
        // A blank N field holds no number and so reads as NULL.
        if (!decimalOfNumber(bytes, field.Length, &Decimal)) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        setBorrowed(value, &Decimal, sizeof Decimal, INTERNAL_TYPE_DECSTRUCT);
        return UTSUCCESS;
    case 'F': {
        // strtod needs a terminated string and the record has none, so the text is copied; the
        // size test keeps room for the NUL.
        if (!numberText(bytes, field.Length, true, &start, &length) || length >= Text.size()) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        std::memcpy(Text.data(), bytes + start, length);
        Text[length] = 0;
        Double = std::strtod(reinterpret_cast<const char*>(Text.data()), nullptr);
        setBorrowed(value, &Double, sizeof Double, INTERNAL_TYPE_F64);
        return UTSUCCESS;
    }
    case 'D': {
        U32 year = 0;
        U32 month = 0;
        U32 day = 0;
        // The layout is YYYYMMDD in digits. A blank field fails in parseDigits and reads as NULL;
        // the length test comes first so that no byte past the field is read.
        if (field.Length < 8 || !parseDigits(bytes, 4, &year) || !parseDigits(bytes + 4, 2, &month) ||
            !parseDigits(bytes + 6, 2, &day)) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        Date = SQL_DATE_STRUCT{SQLSMALLINT(year), SQLUSMALLINT(month), SQLUSMALLINT(day)};
        // Eight digits need not name a real day, as in 20230230, so the date is checked before it
        // is handed on.
        if (!baseIsValidDate(Date)) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        setBorrowed(value, &Date, sizeof Date, INTERNAL_TYPE_DATE);
        return UTSUCCESS;
    }
    case 'L':
        switch (bytes[0]) {
        case 'T': case 't': case 'Y': case 'y': Bit = 1; break;
        case 'F': case 'f': case 'N': case 'n': Bit = 0; break;
        // Covers a blank field as well as the '?' that encode writes for NULL.
        default: value->nullifyValue(); return UTSUCCESS;
        }
        setBorrowed(value, &Bit, 1, INTERNAL_TYPE_BIT1);
        return UTSUCCESS;
    case 'I':
    case '+':
        // All zero bytes are the blank form only where the sortable form is used; in a plain
        // integer they are the number 0 and must stay a value.
        if (dbaseIsSortableInteger(field, Flavor) && isZero(bytes, 4)) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        Integer = dbaseIsSortableInteger(field, Flavor) ? dbaseGetSortableInteger(bytes) : S32(dbaseGetU32(bytes));
        setBorrowed(value, &Integer, sizeof Integer, INTERNAL_TYPE_S32);
        return UTSUCCESS;
    case 'O':
        // No number has the sortable form of all zero bytes: a blank field.
        if (isZero(bytes, 8)) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        Double = dbaseGetSortableDouble(bytes);
        setBorrowed(value, &Double, sizeof Double, INTERNAL_TYPE_F64);
        return UTSUCCESS;
    case 'B':
        Double = dbaseDoubleFromBits(dbaseGetU64(bytes));
        setBorrowed(value, &Double, sizeof Double, INTERNAL_TYPE_F64);
        return UTSUCCESS;
    case '@':
    case 'T': {
        S64 day = 0;
        S64 milliseconds = 0;
        if (field.Type == '@') {
            if (isBlank(bytes, 8)) {
                value->nullifyValue();
                return UTSUCCESS;
            }
            const F64 total = timestampMilliseconds(bytes);
            // Written as a negated range so that a NaN, which fails every comparison, also becomes
            // NULL. The lower bound is day 1 itself; the upper one keeps llround well inside 64
            // bits.
            if (!(total >= MS_PER_DAY && total < 1e15)) {
                value->nullifyValue();
                return UTSUCCESS;
            }
            const S64 rounded = std::llround(total);
            // 86400000 milliseconds are day 1, which gives 1721426, the Julian day number of
            // 0001-01-01.
            day = rounded / MS_PER_DAY + TIMESTAMP_DAY_ZERO;
            milliseconds = rounded % MS_PER_DAY;
        } else {
            // A T field is two 32-bit numbers: the Julian day and the milliseconds since midnight.
            day = dbaseGetU32(bytes);
            milliseconds = dbaseGetU32(bytes + 4);
        }
        // Catches an empty T field in either form: zero bytes give day 0, and blanks give
        // 538976288 milliseconds, more than a day has.
        if (day <= 0 || milliseconds < 0 || milliseconds >= MS_PER_DAY) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        S32 year = 0;
        U32 month = 0;
        U32 dayOfMonth = 0;
        dbaseCivilDate(day, &year, &month, &dayOfMonth);
        // Checked while year is still 32 bits wide, before it is narrowed to the SQLSMALLINT of
        // the structure.
        if (year < 1 || year > 9999) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        // The fraction of the ODBC structure counts nanoseconds, hence the factor of a million.
        // 45296789 milliseconds are 12:34:56 with a fraction of 789000000.
        Timestamp = SQL_TIMESTAMP_STRUCT{SQLSMALLINT(year),
                                         SQLUSMALLINT(month),
                                         SQLUSMALLINT(dayOfMonth),
                                         SQLUSMALLINT(milliseconds / 3600000),
                                         SQLUSMALLINT(milliseconds / 60000 % 60),
                                         SQLUSMALLINT(milliseconds / 1000 % 60),
                                         SQLUINTEGER(milliseconds % 1000 * 1000000)};
        setBorrowed(value, &Timestamp, sizeof Timestamp, INTERNAL_TYPE_TIMESTAMP);
        return UTSUCCESS;
    }
    case 'Y': {
        // A currency is stored as a whole number of ten-thousandths: 125000 with its exponent
        // lowered by 4 is 12.5.
        baseDecimalFromSigned(S64(dbaseGetU64(bytes)), &Decimal);
        Decimal.Exponent = S16(Decimal.Exponent - 4);
        setBorrowed(value, &Decimal, sizeof Decimal, INTERNAL_TYPE_DECSTRUCT);
        return UTSUCCESS;
    }
    default:
        return dbaseFail(DBASEMSG_FIELD_NOT_UPDATABLE, field.Name, "type not readable");
    }
}

// --- Encoding ----------------------------------------------------------------------

UtStatus DbaseValueCodec::valueText(const FlatDataValue* value, const U8** text, U32* length) {
    // Text and raw values are used where they lie in the value's own buffer. Others are converted
    // into ValueText, so that text lasts until the next conversion. Dates and times have a
    // conversion call of their own.
    const InternalType format = value->getFormat();
    if (format == INTERNAL_TYPE_STRING || format == INTERNAL_TYPE_UTF8 ||
        format == INTERNAL_TYPE_RAW) {
        *text = static_cast<const U8*>(value->getValueBuffer());
        *length = value->getValueLength();
        return UTSUCCESS;
    }
    U32 written = 0;
    const bool dateTime = format == INTERNAL_TYPE_DATE || format == INTERNAL_TYPE_TIME ||
                          format == INTERNAL_TYPE_TIMESTAMP;
    const UtStatus status =
        dateTime ? value->convertDateTime(INTERNAL_TYPE_STRING, ValueText.data(),
                                          U32(ValueText.size()), 0, 0, nullptr, &written)
                 : value->convertData(INTERNAL_TYPE_STRING, ValueText.data(),
                                      U32(ValueText.size()), 0, 0, nullptr, &written);
    if (status != UTSUCCESS)
        return UTFAILURE;
    *text = ValueText.data();
    *length = written;
    return UTSUCCESS;
}

// The table bytes of a text value, in Field.
UtStatus DbaseValueCodec::encodeText(const DbaseField& field, const FlatDataValue* value,
                                     U8* out, U32* length) {
    const U8* text = nullptr;
    U32 textLength = 0;
    if (valueText(value, &text, &textLength) != UTSUCCESS)
        return UTFAILURE;
    // A C field pads with blanks, so they carry nothing; a V field keeps
    // its own length and with it the value's blanks.
    while (field.Type == 'C' && textLength > 0 && text[textLength - 1] == ' ')
        --textLength;
    // Every character takes at least one byte of the table's page.
    if (textLength > 4 * U32(field.Length) + 4)
        return dbaseFail(DBASEMSG_VALUE_TOO_LONG, field.Name, nullptr, BASE_STATE_RIGHT_TRUNCATION);
    // The limit above is a cheap first test; the exact one follows the conversion, because only
    // the table's bytes count. An accented letter of two UTF-8 bytes takes one in a single-byte
    // page.
    if (Page->fromUtf8(text, textLength, out, U32(Field.size()), length, field.Name) != UTSUCCESS)
        return UTFAILURE;
    if (*length > field.Length)
        return dbaseFail(DBASEMSG_VALUE_TOO_LONG, field.Name, nullptr, BASE_STATE_RIGHT_TRUNCATION);
    return UTSUCCESS;
}

UtStatus DbaseValueCodec::encodeNumber(const DbaseField& field, const FlatDataValue* value,
                                       U8* out) {
    InternalDecimal decimal;
    // A value that already is a decimal is copied with memcpy, which asks nothing of the buffer's
    // alignment. Text is parsed directly, and other formats go through the general conversion.
    if (value->getFormat() == INTERNAL_TYPE_DECSTRUCT &&
        value->getValueLength() >= sizeof decimal) {
        std::memcpy(&decimal, value->getValueBuffer(), sizeof decimal);
    } else if (value->getFormat() == INTERNAL_TYPE_STRING || value->getFormat() == INTERNAL_TYPE_UTF8) {
        if (baseDecimalFromText(static_cast<const char*>(value->getValueBuffer()),
                                value->getValueLength(), &decimal) != UTSUCCESS)
            return UTFAILURE;
    } else if (value->convertData(INTERNAL_TYPE_DECSTRUCT, &decimal, sizeof decimal, 0, 0,
                                  nullptr) != UTSUCCESS) {
        return UTFAILURE;
    }
    // Surplus fractional digits are rounded, not refused; only a number whose text is still too
    // wide afterwards is an error.
    roundDecimal(&decimal, field.Decimals);
    std::string text;
    formatDecimal(decimal, field.Decimals, true, &text);
    // The leading zero is given up before the value is: 0.25 in a three-byte field with two
    // decimals does not fit as "0.25" but does as ".25", which numberText reads back.
    if (text.size() > field.Length)
        formatDecimal(decimal, field.Decimals, false, &text);
    if (text.size() > field.Length)
        return dbaseFail(DBASEMSG_VALUE_TOO_LONG, field.Name, text.c_str(),
                         BASE_STATE_NUMERIC_OUT_OF_RANGE);
    // Numbers are right-aligned, with blanks in front.
    std::memset(out, ' ', field.Length);
    std::memcpy(out + field.Length - text.size(), text.data(), text.size());
    return UTSUCCESS;
}

UtStatus DbaseValueCodec::encodeDate(const DbaseField& field, const FlatDataValue* value,
                                     U8* out) {
    SQL_DATE_STRUCT date{};
    bool truncated = false;
    if (value->convertDateTime(INTERNAL_TYPE_DATE, &date, sizeof date, 0, 0, &truncated) !=
        UTSUCCESS)
        return UTFAILURE;
    // A date field has no room for a time of day: dropping it would lose it.
    if (truncated)
        return baseFailStatus(BASE_STATE_DATETIME_OVERFLOW);
    // 7 May 1999 is written as 19990507, the fixed layout that decode splits at bytes 4 and 6.
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u", int(date.year), unsigned(date.month),
                  unsigned(date.day));
    std::memset(out, ' ', field.Length);
    std::memcpy(out, text, std::min<size_t>(8, field.Length));
    return UTSUCCESS;
}

UtStatus DbaseValueCodec::encodeLogical(const DbaseField&, const FlatDataValue* value, U8* out) {
    const InternalType format = value->getFormat();
    if (format == INTERNAL_TYPE_STRING || format == INTERNAL_TYPE_UTF8) {
        const U8 letter = logicalOfWord(static_cast<const char*>(value->getValueBuffer()),
                                        value->getValueLength());
        // A 0 is not an error here: text that is no known word, such as "1", goes on to the bit
        // conversion below.
        if (letter) {
            *out = letter;
            return UTSUCCESS;
        }
    }
    // Other text and numbers convert as to a bit: 0 and 1 only.
    U8 bit = 0;
    bool truncated = false;
    if (value->convertData(INTERNAL_TYPE_BIT1, &bit, sizeof bit, 0, 0, &truncated) != UTSUCCESS)
        return UTFAILURE;
    if (truncated)
        return baseFailStatus(BASE_STATE_RIGHT_TRUNCATION);
    *out = bit ? 'T' : 'F';
    return UTSUCCESS;
}

UtStatus DbaseValueCodec::encodeBinary(const DbaseField& field, const FlatDataValue* value,
                                       U8* out) {
    const InternalType format = value->getFormat();
    if (format != INTERNAL_TYPE_RAW && format != INTERNAL_TYPE_STRING &&
        format != INTERNAL_TYPE_UTF8)
        return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
    // The value must fit whole, since cutting it would lose data. The rest of the field is zeroed,
    // and encode adds the length byte of a shorter value itself.
    const U32 length = value->getValueLength();
    if (length > field.Length)
        return dbaseFail(DBASEMSG_VALUE_TOO_LONG, field.Name, nullptr, BASE_STATE_RIGHT_TRUNCATION);
    std::memset(out, 0, field.Length);
    std::memcpy(out, value->getValueBuffer(), length);
    return UTSUCCESS;
}

UtStatus DbaseValueCodec::encodeTimestamp(const FlatDataValue* value, SQL_TIMESTAMP_STRUCT* out) {
    return value->convertDateTime(INTERNAL_TYPE_TIMESTAMP, out, sizeof *out, 0, 0, nullptr);
}

// The new bytes are built in Field and copied to the record near the end, so a value that cannot
// be converted leaves both the record's bytes and its flags as they were.
UtStatus DbaseValueCodec::encode(const DbaseField& field, const FlatDataValue* value,
                                 U8* record) {
    U8* out = Field.data();
    const bool null = value->isValueNull();
    const bool nullFlag = NullFlags && field.NullBit >= 0;
    // The bytes of an empty value, as a new record holds them.
    const bool textual = field.Type == 'C' || field.Type == 'N' || field.Type == 'F' ||
                         field.Type == 'D' || field.Type == 'L';
    std::memset(out, textual ? ' ' : 0, field.Length);
    bool shortValue = false;
    // A field that has neither a NULL flag nor a blank form would read a
    // NULL back as a value.
    if (null && dbaseFieldNullable(field, Flavor) == SQL_NO_NULLS)
        return dbaseFail(NULL_NOT_ALLOWED_MESSAGE, field.Name, nullptr, BASE_STATE_INTEGRITY);
    if (null) {
        // '?' is the stored form of an unknown logical, and decode reads it as NULL.
        if (field.Type == 'L')
            out[0] = '?';
        // The field is all zeros here, so with the bit set its last byte gives length 0, and the
        // bytes under the NULL flag read as an empty value.
        if ((field.Type == 'V' || field.Type == 'Q') && field.VarLengthBit >= 0)
            shortValue = true;
    } else {
        UtStatus status = UTSUCCESS;
        U32 length = 0;
        switch (field.Type) {
        case 'C':
            status = encodeText(field, value, out, &length);
            if (status == UTSUCCESS)
                std::memset(out + length, ' ', field.Length - length);
            break;
        case 'V':
        case 'Q':
            status = field.Type == 'V' ? encodeText(field, value, out, &length)
                                       : encodeBinary(field, value, out);
            // encodeBinary reports no length, so it is taken from the value; should the value have
            // been refused, the status test below keeps it from being used.
            if (field.Type == 'Q')
                length = value->getValueLength();
            // "abc" in a ten-byte field gets zeros after it, 3 in the last byte and its length bit
            // set. A value of exactly ten bytes needs them all and leaves the bit clear.
            if (status == UTSUCCESS && length < field.Length) {
                std::memset(out + length, 0, field.Length - length);
                shortValue = field.VarLengthBit >= 0;
                // A V field without a length bit has nowhere to keep its length and is padded with
                // blanks instead; such a Q field keeps the zeros.
                if (shortValue)
                    out[field.Length - 1] = U8(length);
                else if (field.Type == 'V')
                    std::memset(out + length, ' ', field.Length - length);
            }
            break;
        case 'N':
        case 'F': status = encodeNumber(field, value, out); break;
        case 'D': status = encodeDate(field, value, out); break;
        case 'L': status = encodeLogical(field, value, out); break;
        case 'I':
        case '+': {
            S32 number = 0;
            status = value->convertData(INTERNAL_TYPE_S32, &number, sizeof number, 0, 0, nullptr);
            if (status != UTSUCCESS)
                break;
            // The sortable form of the smallest integer is all zero bytes,
            // which is how the blank field reads.
            if (dbaseIsSortableInteger(field, Flavor) && number == INT32_MIN)
                status = baseFailStatus(BASE_STATE_NUMERIC_OUT_OF_RANGE);
            else if (dbaseIsSortableInteger(field, Flavor))
                dbasePutSortableInteger(out, number);
            else
                dbasePutU32(out, U32(number));
            break;
        }
        case 'O':
        case 'B': {
            F64 number = 0;
            status = value->convertData(INTERNAL_TYPE_F64, &number, sizeof number, 0, 0, nullptr);
            // The bytes are put down even if the conversion failed; the status test after the
            // switch stops them from reaching the record.
            if (field.Type == 'O')
                dbasePutSortableDouble(out, number);
            else
                dbasePutU64(out, dbaseBitsOfDouble(number));
            break;
        }
        case 'Y': {
            InternalDecimal decimal;
            status = value->getFormat() == INTERNAL_TYPE_DECSTRUCT
                         ? (std::memcpy(&decimal, value->getValueBuffer(), sizeof decimal), UTSUCCESS)
                         : value->convertData(INTERNAL_TYPE_DECSTRUCT, &decimal, sizeof decimal, 0,
                                              0, nullptr);
            if (status != UTSUCCESS)
                break;
            // Rounding to four places and then raising the exponent by 4 gives whole
            // ten-thousandths: 12.34567 becomes 12.3457 and then 123457. No fraction is left by
            // then, so truncated is not looked at.
            roundDecimal(&decimal, 4);
            decimal.Exponent = S16(decimal.Exponent + 4);
            S64 units = 0;
            bool truncated = false;
            status = baseDecimalToSigned(decimal, &units, &truncated);
            dbasePutU64(out, U64(units));
            break;
        }
        case '@':
        case 'T': {
            SQL_TIMESTAMP_STRUCT stamp{};
            status = encodeTimestamp(value, &stamp);
            if (status != UTSUCCESS)
                break;
            const S64 day = dbaseJulianDay(stamp.year, stamp.month, stamp.day);
            // The fraction is in nanoseconds and the file holds milliseconds; the integer division
            // drops anything finer.
            const S64 milliseconds = ((S64(stamp.hour) * 60 + stamp.minute) * 60 + stamp.second) *
                                         1000 + stamp.fraction / 1000000;
            if (field.Type == '@') {
                // The reverse of the split in decode: 0001-01-01 at midnight gives 86400000, the
                // smallest total decode accepts. Totals up to the year 9999 are far below 2^53, so
                // the double holds them exactly.
                const F64 total = F64((day - TIMESTAMP_DAY_ZERO) * MS_PER_DAY + milliseconds);
                dbasePutBigU64(out, dbaseBitsOfDouble(total));
            } else {
                dbasePutU32(out, U32(day));
                dbasePutU32(out + 4, U32(milliseconds));
            }
            break;
        }
        default:
            return dbaseFail(DBASEMSG_FIELD_NOT_UPDATABLE, field.Name);
        }
        if (status != UTSUCCESS)
            return UTFAILURE;
    }
    // Nothing after this point can fail, so the bytes and the flag bits change together.
    std::memcpy(record + field.Offset, out, field.Length);
    // The flag is written for values too, so that storing one over an earlier NULL clears it;
    // otherwise decode would go on reporting NULL.
    if (nullFlag)
        setNullFlag(field, record, null);
    // The length bit is set through the same copy of the description as in decode. It is cleared
    // for a value that fills the field, because decode would otherwise take the last data byte for
    // a length.
    if (field.VarLengthBit >= 0) {
        DbaseField flag = field;
        flag.NullBit = field.VarLengthBit;
        setNullFlag(flag, record, shortValue);
    }
    return UTSUCCESS;
}
