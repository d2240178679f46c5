/*
 * Converts field texts to typed values and back, and settles column types, either from the line of
 * a type file or by inference from sampled values. Inference starts each column with every
 * candidate type and lets each value strike out those it does not fit; it uses strict forms, while
 * the parse functions for reading values also take surrounding spaces, a plus sign or leading
 * zeros. The format functions append to the caller's string. Parsers report a bad value by
 * returning false, whereas the type file functions return a status with a message.
 */
#include "texttypes.h"

#include "textmsg.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

// One bit for each type a column may still have; String has none, being what remains when all are
// gone. CAN_ANY is the sum of the others, 1 + 2 + 4 + 8 + 16 = 31, and must grow with them.
enum Candidate : U8 {
    CAN_INTEGER = 1,
    CAN_REAL = 2,
    CAN_DATE = 4,
    CAN_TIMESTAMP = 8,
    CAN_BOOLEAN = 16,
    CAN_ANY = 31,
};

// A type file longer than this is not one line of type names.
constexpr size_t MAX_TYPE_FILE = 64 * 1024;

// Unlike the library's isdigit this ignores the locale and is defined for negative chars, which
// bytes of UTF-8 text can be.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only A to Z change, so the bytes of multibyte characters stay as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Line ends are cut only at the back, where the type file's line break sits; a leading one stays
// and makes the value fail to parse.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Digits at text[pos], advancing pos: how many there were.
size_t skipDigits(std::string_view text, size_t& pos) {
    size_t from = pos;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    return pos - from;
}

// Digits without a leading zero (a lone 0 is fine), at text[pos].
bool skipPlainDigits(std::string_view text, size_t& pos) {
    // pos moves past the digits even when the answer is false; both callers give up then.
    size_t from = pos;
    size_t count = skipDigits(text, pos);
    return count == 1 || (count > 1 && text[from] != '0');
}

// Expects digits only, with the sign already removed. The negative limit is one higher, so
// -9223372036854775808 fits while the same digits without the sign do not. value is set only on
// success.
bool accumulate(std::string_view digits, bool negative, S64& value) {
    U64 limit = negative ? static_cast<U64>(INT64_MAX) + 1 : static_cast<U64>(INT64_MAX);
    U64 total = 0;
    for (char c : digits) {
        U64 digit = static_cast<U64>(c - '0');
        // Tests before multiplying, so total never exceeds limit. For a positive number with total
        // 922337203685477580, a digit 7 passes, since (limit - 7) / 10 is the same number, and a
        // digit 8 fails, since the quotient is one less.
        if (total > (limit - digit) / 10)
            return false;
        total = total * 10 + digit;
    }
    // Negated while unsigned, because the lowest S64 has no positive counterpart to negate.
    value = negative ? static_cast<S64>(0 - total) : static_cast<S64>(total);
    return true;
}

// Refuses a plus sign, spaces and leading zeros, so a column of codes such as 007 is not taken for
// numbers and keeps its zeros.
bool isStrictInteger(std::string_view text) {
    size_t pos = text.size() && text[0] == '-' ? 1 : 0;
    size_t start = pos;
    if (!skipPlainDigits(text, pos) || pos != text.size())
        return false;
    // The value is thrown away; the call only checks that it fits 64 bits.
    S64 value;
    return accumulate(text.substr(start), start == 1, value);
}

// Digits are required on both sides of the separator and in the exponent: 1.5 and 2e-3 pass, while
// .5, 1. and 01.5 do not, although parseTextReal is less strict.
bool isStrictReal(std::string_view text, bool decimalComma) {
    size_t pos = text.size() && text[0] == '-' ? 1 : 0;
    if (!skipPlainDigits(text, pos))
        return false;
    if (pos < text.size() && text[pos] == (decimalComma ? ',' : '.')) {
        ++pos;
        if (skipDigits(text, pos) == 0)
            return false;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
        if (skipDigits(text, pos) == 0)
            return false;
    }
    // An integer too long for 64 bits is a number only in name (an account
    // or card number, say): as a real it would lose digits.
    bool integerForm = text.find_first_not_of("-0123456789") == std::string_view::npos;
    // candidatesOf asks only after isStrictInteger refused, so a text of digits that gets here is
    // out of range, such as 12345678901234567890, and its column becomes a String. The final parse
    // refuses reals that are not finite.
    F64 value;
    return pos == text.size() && !integerForm && parseTextReal(text, decimalComma, value);
}

// n digits at text[pos] as a number.
bool fixedDigits(std::string_view text, size_t pos, size_t n, U32& value) {
    // The length check lets callers probe short texts. n is at most 9 in the calls here, so the
    // result fits a U32.
    if (pos + n > text.size())
        return false;
    value = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (!isDigit(text[i]))
            return false;
        value = value * 10 + static_cast<U32>(text[i] - '0');
    }
    return true;
}

// 2000 is a leap year by the last test, 1900 is not.
bool isLeapYear(U32 year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// YYYY-MM-DD at the start of text, a real calendar day.
bool parseDatePart(std::string_view text, TextDate& date) {
    static const U8 DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    U32 year, month, day;
    // The operands are ordered so that the length is known to be at least 10 before a separator is
    // indexed. What follows the tenth character is not looked at; callers check the length.
    if (!fixedDigits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' ||
        !fixedDigits(text, 5, 2, month) || text[7] != '-' || !fixedDigits(text, 8, 2, day))
        return false;
    if (year == 0 || month < 1 || month > 12 || day < 1)
        return false;
    // February 2024 gets 28 + 1 = 29 days, February 2023 gets 28.
    U32 days = DAYS[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (day > days)
        return false;
    date = {static_cast<S32>(year), static_cast<U8>(month), static_cast<U8>(day)};
    return true;
}

// YYYY-MM-DD<separator>HH:MM:SS[.fraction], the whole of text.
bool parseTimestampText(std::string_view text, bool acceptT, TextTimestamp& value) {
    U32 hour, minute, second;
    if (!parseDatePart(text, value.Date) || text.size() < 19 ||
        !(text[10] == ' ' || (acceptT && text[10] == 'T')) || !fixedDigits(text, 11, 2, hour) ||
        text[13] != ':' || !fixedDigits(text, 14, 2, minute) || text[16] != ':' ||
        !fixedDigits(text, 17, 2, second))
        return false;
    // A second of 60 is refused, so leap seconds do not parse.
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    U32 fraction = 0;
    if (text.size() > 19) {
        // Cannot wrap, since the length is at least 20 here. A bare point after the seconds leaves
        // 0 digits and is refused.
        size_t digits = text.size() - 20;
        if (text[19] != '.' || digits < 1 || digits > 9 || !fixedDigits(text, 20, digits, fraction))
            return false;
        // Scales to billionths of a second: .25 reads as 25 with two digits, and seven rounds make
        // it 250000000.
        for (size_t i = digits; i < 9; ++i)
            fraction *= 10;
    }
    value.Hour = static_cast<U8>(hour);
    value.Minute = static_cast<U8>(minute);
    value.Second = static_cast<U8>(second);
    value.Fraction = fraction;
    return true;
}

// value must not be empty; addValue sees to that. A narrow type also sets the wider one that can
// hold it, so integers mixed with reals end as Real and dates mixed with timestamps as Timestamp.
// 0 leaves only String. The texts 1 and 0 count as integers here, though parseTextBoolean takes
// them.
U8 candidatesOf(std::string_view value, bool decimalComma) {
    char first = value[0];
    if (first == '-' || isDigit(first)) {
        if (isStrictInteger(value))
            return CAN_INTEGER | CAN_REAL;
        if (isStrictReal(value, decimalComma))
            return CAN_REAL;
        TextTimestamp timestamp;
        if (value.size() == 10 && parseDatePart(value, timestamp.Date))
            return CAN_DATE | CAN_TIMESTAMP;
        // Only a space may separate date and time for inference; parseTextTimestamp also takes a
        // T.
        if (parseTimestampText(value, false, timestamp))
            return CAN_TIMESTAMP;
        return 0;
    }
    return sameWord(value, "true") || sameWord(value, "false") ? CAN_BOOLEAN : 0;
}

// Running out of memory while the message is built becomes a status here, so no exception leaves
// through the error path.
UtStatus failTypeFile(const std::string& path, const char* detail) {
    try {
        return textFail(TEXTMSG_BAD_TYPE_FILE, path.c_str(), detail);
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
}

// Reads errno, so it has to be called before cleanup such as close or unlink can change it.
UtStatus failFile(U16 message, const std::string& path) {
    std::string argument = path + ": " + std::strerror(errno);
    return utFail(message, argument.c_str());
}

// One type name of a type file, "Name" or "Name(width)" or
// "Name(width.decimals)" or "Integer(Boolean)", quoted or not.
bool parseTypeName(std::string_view item, TextColumnType& type) {
    item = trimSpaces(item);
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"')
        item = trimSpaces(item.substr(1, item.size() - 2));
    std::string_view name = item;
    std::string_view inside;
    size_t open = item.find('(');
    if (open != std::string_view::npos) {
        // In Real(10.2) the bracket opens at 4 of 10 characters, so the inside is 10 - 4 - 2 = 4
        // characters, "10.2". Requiring the closing bracket at the end also keeps that length from
        // wrapping.
        if (item.back() != ')')
            return false;
        name = trimSpaces(item.substr(0, open));
        inside = trimSpaces(item.substr(open + 1, item.size() - open - 2));
    }
    type = TextColumnType();
    if (!inside.empty() && isDigit(inside[0])) {
        size_t dot = inside.find('.');
        std::string_view width = inside.substr(0, dot);
        auto parsed = std::from_chars(width.data(), width.data() + width.size(), type.Width);
        // The number must use up its whole part: "10x" is refused, and so is "10." for its empty
        // decimals.
        if (parsed.ec != std::errc() || parsed.ptr != width.data() + width.size())
            return false;
        if (dot != std::string_view::npos) {
            std::string_view decimals = inside.substr(dot + 1);
            parsed = std::from_chars(decimals.data(), decimals.data() + decimals.size(),
                                     type.Decimals);
            if (parsed.ec != std::errc() || parsed.ptr != decimals.data() + decimals.size())
                return false;
        }
    } else if (!inside.empty()) {
        // A subtype: only Integer(Boolean) changes what the values are.
        if (sameWord(name, "Integer") && sameWord(inside, "Boolean")) {
            type.Type = TextType::Boolean;
            return true;
        }
    }
    // Any other subtype is passed over and the name alone decides, so Integer(Int16) is an
    // Integer.
    struct Name {
        const char* Text;
        TextType Type;
    };
    // Time, WKT and JSON have no type of their own here; their values stay text.
    static const Name NAMES[] = {
        {"String", TextType::String},       {"Integer", TextType::Integer},
        {"Integer64", TextType::Integer},   {"Real", TextType::Real},
        {"Date", TextType::Date},           {"DateTime", TextType::Timestamp},
        {"Boolean", TextType::Boolean},     {"Time", TextType::String},
        {"WKT", TextType::String},          {"JSON", TextType::String},
    };
    for (const Name& known : NAMES)
        if (sameWord(name, known.Text)) {
            type.Type = known.Type;
            return true;
        }
    return false;
}

// Plain decimals of up to 15 digits ("-1234.56"), the common case, without
// from_chars: the digits are exact as a double, and so is a power of ten up
// to 10^22, so one division gives the correctly rounded value.
bool fastReal(std::string_view text, char separator, F64& value) {
    // A false result does not mean that the text is no number, only that parseTextReal must go on
    // to from_chars. text must not be empty.
    static const F64 POWERS[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t pos = text[0] == '-' ? 1 : 0;
    U64 digits = 0;
    size_t count = 0;
    size_t decimals = 0;
    bool separated = false;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (isDigit(c)) {
            digits = digits * 10 + static_cast<U64>(c - '0');
            ++count;
            decimals += separated;
        } else if (c == separator && !separated)
            separated = true;
        else
            return false;
        // The limit keeps digits below 2^53 and decimals within POWERS, whose last index is 15.
        if (count > 15)
            return false;
    }
    if (count == 0 || (separated && decimals == 0))
        return false;
    // For "-1234.56" digits is 123456 and decimals is 2: 123456 / 100 = 1234.56, then the sign is
    // put back.
    F64 magnitude = static_cast<F64>(digits) / POWERS[decimals];
    value = text[0] == '-' ? -magnitude : magnitude;
    return true;
}

}  // namespace

std::string textTypeFilePath(const std::string& tablePath) {
    // A dot before the last slash belongs to a directory: /data/v1.2/people gets the ending
    // appended, while /data/people.csv becomes /data/people.csvt.
    size_t slash = tablePath.rfind('/');
    size_t dot = tablePath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return tablePath + ".csvt";
    return tablePath.substr(0, dot) + ".csvt";
}

// These names must stay among those parseTypeName knows, or a type file written here could not be
// read again.
const char* textTypeName(TextType type) {
    switch (type) {
    case TextType::Integer:
        return "Integer";
    case TextType::Real:
        return "Real";
    case TextType::Date:
        return "Date";
    case TextType::Timestamp:
        return "DateTime";
    case TextType::Boolean:
        return "Boolean";
    case TextType::String:
        break;
    }
    return "String";
}

UtStatus readTextTypeFile(const std::string& path, std::vector<TextColumnType>& types,
                          bool& found) {
    types.clear();
    found = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing type file is no error: the call succeeds with found false, and the caller falls
    // back on inference.
    if (fd < 0)
        return errno == ENOENT ? UTSUCCESS : failFile(UTMSG_FILE_OPEN, path);
    // One byte more than allowed, so a full buffer proves the file too long without asking for its
    // size.
    char data[MAX_TYPE_FILE + 1];
    size_t size = 0;
    for (;;) {
        ssize_t got = ::read(fd, data + size, sizeof data - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            UtStatus status = failFile(UTMSG_FILE_READ, path);
            ::close(fd);
            return status;
        }
        if (got == 0 || (size += static_cast<size_t>(got)) == sizeof data)
            break;
    }
    ::close(fd);
    if (size > MAX_TYPE_FILE)
        return failTypeFile(path, "longer than one line of type names");
    std::string_view text = trimSpaces(std::string_view(data, size));
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
        text.remove_prefix(3);
    // The final line end is already trimmed, so a line feed still present means a second line.
    if (text.empty() || text.find('\n') != std::string_view::npos)
        return failTypeFile(path, "not one line of type names");
    try {
        while (true) {
            // Each comma ends an item, inside quotes too, which is why width and decimals are
            // parted by a point. A trailing comma leaves an empty item, and that is refused as an
            // unknown type.
            size_t comma = text.find(',');
            TextColumnType type;
            std::string_view item = text.substr(0, comma);
            if (!parseTypeName(item, type)) {
                std::string detail = "unknown type " + std::string(trimSpaces(item));
                return failTypeFile(path, detail.c_str());
            }
            types.push_back(type);
            if (comma == std::string_view::npos)
                break;
            text.remove_prefix(comma + 1);
        }
    } catch (const std::bad_alloc&) {
        types.clear();
        return utFail(UTMSG_NO_MEMORY);
    }
    // Set only after the whole line parsed; after a failure types may still hold the entries
    // before the bad one.
    found = true;
    return UTSUCCESS;
}

UtStatus writeTextTypeFile(const std::string& path, const std::vector<TextColumnType>& types) {
    std::string line;
    std::string temporary;
    try {
        for (size_t i = 0; i < types.size(); ++i) {
            if (i)
                line += ',';
            line.append("\"").append(textTypeName(types[i].Type));
            // A Real of width 10 with 2 decimals is written as "Real(10.2)"; a width of 0 means
            // none and writes no brackets.
            if (types[i].Width) {
                line.append("(").append(std::to_string(types[i].Width));
                if (types[i].Decimals)
                    line.append(".").append(std::to_string(types[i].Decimals));
                line += ')';
            }
            line += '"';
        }
        line += "\r\n";
        // The process id keeps two processes from writing to the same temporary file, and the
        // shared directory lets rename replace the target in one step.
        temporary = path + ".tmp-" + std::to_string(getpid());
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    // Written beside and renamed over, so that a reader never sees half a
    // line.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return failFile(UTMSG_FILE_OPEN, temporary);
    // A short write counts as failure. The data is synced before the rename, so that the final
    // name does not come to stand for contents that never reached the disk.
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                   fsync(fd) == 0;
    if (::close(fd) != 0)
        written = false;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        UtStatus status = failFile(UTMSG_FILE_WRITE, path);
        unlink(temporary.c_str());
        return status;
    }
    return UTSUCCESS;
}

TextTypeInference::TextTypeInference(U32 columns, bool decimalComma)
    : Columns(columns, Column{CAN_ANY, false, 0}), DecimalComma(decimalComma) {}

void TextTypeInference::addValue(U32 column, std::string_view value) {
    // An empty field says nothing about the type, and fields beyond the known columns are ignored.
    if (column >= Columns.size() || value.empty())
        return;
    Column& c = Columns[column];
    c.Seen = true;
    if (value.size() > c.MaxLength)
        c.MaxLength = static_cast<U32>(value.size());
    // After "12" and "3.5" only CAN_REAL is left; "abc" then clears it. From there on the column
    // is a String and only its length is still tracked.
    if (c.Candidates)
        c.Candidates &= candidatesOf(value, DecimalComma);
}

std::vector<TextColumnType> TextTypeInference::result() const {
    std::vector<TextColumnType> types;
    types.reserve(Columns.size());
    for (const Column& c : Columns) {
        TextColumnType type;
        // Tested first, because a column without values still has every candidate and would come
        // out as Integer.
        if (!c.Seen)
            type.Type = TextType::String;
        else if (c.Candidates & CAN_INTEGER)
            type.Type = TextType::Integer;
        else if (c.Candidates & CAN_REAL)
            type.Type = TextType::Real;
        else if (c.Candidates & CAN_DATE)
            type.Type = TextType::Date;
        else if (c.Candidates & CAN_TIMESTAMP)
            type.Type = TextType::Timestamp;
        else if (c.Candidates & CAN_BOOLEAN)
            type.Type = TextType::Boolean;
        if (type.Type == TextType::String)
            type.Width = c.MaxLength;
        types.push_back(type);
    }
    return types;
}

// Takes more than inference does: " +007 " gives 7. A lone sign and numbers beyond 64 bits are
// refused.
bool parseTextInteger(std::string_view text, S64& value) {
    text = trimSpaces(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    for (char c : text)
        if (!isDigit(c))
            return false;
    return accumulate(text, negative, value);
}

bool parseTextReal(std::string_view text, bool decimalComma, F64& value) {
    text = trimSpaces(text);
    // from_chars does not accept a plus sign.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    size_t signLength = !text.empty() && text[0] == '-' ? 1 : 0;
    // Only digits or the separator start a number: no "inf" or "nan".
    if (text.size() == signLength ||
        !(isDigit(text[signLength]) || text[signLength] == (decimalComma ? ',' : '.')))
        return false;
    if (fastReal(text, decimalComma ? ',' : '.', value))
        return true;
    // from_chars knows only the point, so a decimal comma is replaced in a copy; with it, texts
    // over 256 characters that fastReal did not take are refused.
    const char* begin = text.data();
    char copy[256];
    if (decimalComma) {
        if (text.size() > sizeof copy)
            return false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '.')
                return false;  // a thousands separator, not a decimal point
            copy[i] = text[i] == ',' ? '.' : text[i];
        }
        begin = copy;
    }
    const char* end = begin + text.size();
    auto [stop, error] = std::from_chars(begin, end, value);
    // The whole text must be used up, and a number out of range such as 1e999 is refused rather
    // than stored as infinity.
    return error == std::errc() && stop == end && std::isfinite(value);
}

bool parseTextDate(std::string_view text, TextDate& value) {
    text = trimSpaces(text);
    // The length test is needed because parseDatePart ignores what follows the date.
    return text.size() == 10 && parseDatePart(text, value);
}

bool parseTextTimestamp(std::string_view text, TextTimestamp& value) {
    text = trimSpaces(text);
    // A date alone is taken as midnight of that day.
    if (text.size() == 10) {
        if (!parseDatePart(text, value.Date))
            return false;
        value.Hour = value.Minute = value.Second = 0;
        value.Fraction = 0;
        return true;
    }
    return parseTimestampText(text, true, value);
}

bool parseTextBoolean(std::string_view text, bool& value) {
    text = trimSpaces(text);
    if (sameWord(text, "true") || text == "1")
        value = true;
    else if (sameWord(text, "false") || text == "0")
        value = false;
    else
        return false;
    return true;
}

void formatTextInteger(S64 value, std::string& out) {
    // The longest S64 takes 20 characters with its sign.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void formatTextReal(F64 value, bool decimalComma, std::string& out) {
    char digits[64];
    // Without a format to_chars writes the shortest text that reads back as the same value.
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    // Only the part appended here gets its point replaced; what out held before may contain points
    // of its own.
    size_t from = out.size();
    out.append(digits, result.ptr);
    if (decimalComma)
        for (size_t i = from; i < out.size(); ++i)
            if (out[i] == '.')
                out[i] = ',';
}

void formatTextDate(const TextDate& value, std::string& out) {
    char text[16];
    // The padding keeps years below 1000 at four digits, as parseDatePart requires.
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(value.Year),
                               static_cast<unsigned>(value.Month),
                               static_cast<unsigned>(value.Day));
    out.append(text, static_cast<size_t>(length));
}

void formatTextTimestamp(const TextTimestamp& value, std::string& out) {
    formatTextDate(value.Date, out);
    char text[32];
    int length = std::snprintf(text, sizeof text, " %02u:%02u:%02u",
                               static_cast<unsigned>(value.Hour),
                               static_cast<unsigned>(value.Minute),
                               static_cast<unsigned>(value.Second));
    out.append(text, static_cast<size_t>(length));
    if (value.Fraction) {
        length = std::snprintf(text, sizeof text, ".%09u", static_cast<unsigned>(value.Fraction));
        // 250000000 prints as .250000000 and is cut to .25. The loop stops before the point, since
        // a fraction other than 0 has a digit other than 0.
        while (text[length - 1] == '0')
            --length;
        out.append(text, static_cast<size_t>(length));
    }
}

void formatTextBoolean(bool value, std::string& out) {
    // Inference recognises these words as Boolean, while 1 and 0 would make the column an Integer.
    out.append(value ? "true" : "false");
}
