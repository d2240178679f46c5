/*
 * Turns the text of a column's DEFAULT literal into a typed value and back. Reading goes token by
 * token: read tells NULL from the rest, readLiteral picks a reader by the token's first character
 * or word, and setOwnedValue stores the result with its format and length. Writing goes the other
 * way, by that format. The clause functions put NOT NULL around this. Readers advance a local
 * cursor and copy it to the caller's position on success, so a failed read leaves the position
 * where it was.
 */
#include "flatdefaultliteral.h"

#include "basediag.h"
#include "baseconvert.h"
#include "baseinternaltype.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flatdatavalue.h"
#include "flaterror.h"
#include "flatutil.h"

#include <sql.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr U32 LITERAL_TOKEN_SIZE = 1024;
constexpr U32 WORD_SIZE = 80;

const char* chars(const U8* text) { return reinterpret_cast<const char*>(text); }
bool isWord(const U8* token, const char* word) { return std::strcmp(chars(token), word) == 0; }
bool isDigit(U8 c) { return c >= '0' && c <= '9'; }

UtStatus readToken(const U8** position, U8* token, U32 size) {
    return buttoken(position, token, TOKEN_SQLWORD, size);
}

UtStatus notALiteral(const char* text) {
    addFlatSyntaxError(FLATMSG_OPERAND_EXPECTED, text);
    return UTFAILURE;
}

// The value takes an owned copy of bytes.
UtStatus setOwnedValue(FlatDataValue* value, U16 type, const void* bytes, U32 length) {
    // An empty string asks for one byte, since malloc(0) may return null and would pass for lack
    // of memory. No terminator is added, so users of the buffer must go by the value's length.
    void* copy = std::malloc(length ? length : 1);
    if (!copy)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    std::memcpy(copy, bytes, length);
    value->setValueBuffer(copy, true);
    value->setValueLength(length);
    value->setFormat(InternalType(type));
    return UTSUCCESS;
}

// A quoted token's text: its quotes dropped, each doubled quote inside
// standing for one, as the tokenizer reads quoted text.
UtStatus readQuoted(const U8* token, FlatDataValue* value) {
    const U8 quote = token[0];
    const U32 length = U32(std::strlen(chars(token)));
    std::string text;
    try {
        // The bound leaves out the closing quote, and the extra step skips the second of a doubled
        // pair: the seven bytes 'it''s' give it's.
        for (U32 at = 1; at + 1 < length; ++at) {
            text.push_back(char(token[at]));
            if (token[at] == quote && token[at + 1] == quote)
                ++at;
        }
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    return setOwnedValue(value, INTERNAL_TYPE_STRING, text.data(), U32(text.size()));
}

// {hh:mm:ss} is a time of day, any other brace literal a date.
UtStatus readBraced(const FlatConnection* con, const U8* token, FlatDataValue* value) {
    const U32 length = U32(std::strlen(chars(token)));
    // In {08:30:15} the brace is at 0, so the first colon is at 3 and the fields begin at 1, 4 and
    // 7. A field that the token is too short to hold becomes 0: {08:30} has seven bytes, so its
    // seconds are 0.
    if (length > 3 && token[3] == ':') {
        auto twoDigits = [&](U32 at) {
            return at + 1 < length ? U16((token[at] - '0') * 10 + (token[at + 1] - '0')) : U16(0);
        };
        SQL_TIME_STRUCT time{twoDigits(1), twoDigits(4), twoDigits(7)};
        return setOwnedValue(value, INTERNAL_TYPE_TIME, &time, sizeof time);
    }
    F64 julian = 0;
    // The pointer and the length leave out both braces: {12/31/99} passes the eight bytes
    // 12/31/99.
    if (flatStringToJulianDays(token + 1, length - 2, 0, '/', con->getCenturyBoundary(), &julian) !=
        UTSUCCESS)
        return UTFAILURE;
    return setOwnedValue(value, INTERNAL_TYPE_F64, &julian, sizeof julian);
}

// DATE, TIME or TIMESTAMP followed by its quoted text at *position.
UtStatus readTyped(const U8** position, U16 type, FlatDataValue* value) {
    U8 literal[LITERAL_TOKEN_SIZE];
    const U8* cursor = *position;
    if (readToken(&cursor, literal, sizeof literal) != UTSUCCESS)
        return UTFAILURE;
    const U32 length = U32(std::strlen(chars(literal)));
    // Only the single quote is taken here, not the connection's own literal quote that readLiteral
    // also accepts. The length test keeps length - 2 below from wrapping around.
    if (literal[0] != '\'' || length < 2)
        return notALiteral(chars(literal));
    // The timestamp structure is the largest of the three that type can ask for, so one buffer
    // serves them all. The size the conversion reports becomes the value's length, which
    // copyStruct checks when the value is written.
    SQL_TIMESTAMP_STRUCT converted{};
    U32 size = 0;
    if (BaseConvertDateTime(INTERNAL_TYPE_STRING, literal + 1, length - 2, type, &converted,
                            sizeof converted, 0, 0, nullptr, &size) != UTSUCCESS ||
        setOwnedValue(value, type, &converted, size) != UTSUCCESS)
        return UTFAILURE;
    *position = cursor;
    return UTSUCCESS;
}

// token is the literal's first token; a typed literal reads its quoted
// text from *position.
UtStatus readLiteral(const FlatConnection* con, const U8** position, const U8* token,
                     FlatDataValue* value) {
    const U32 length = U32(std::strlen(chars(token)));
    if (token[0] == '\'' || token[0] == con->getCharLiteralQuote())
        return readQuoted(token, value);
    if (isDigit(token[0])) {
        F64 number = 0;
        if (BaseConvertNum(INTERNAL_TYPE_STRING, token, length, INTERNAL_TYPE_F64, &number,
                           sizeof number, 0, 0, nullptr, nullptr) != UTSUCCESS)
            return UTFAILURE;
        return setOwnedValue(value, INTERNAL_TYPE_F64, &number, sizeof number);
    }
    if (token[0] == '{' && length >= 2)
        return readBraced(con, token, value);
    // The comparison is exact, so these words must arrive in capitals. Text that fits no case,
    // such as a leading minus sign, ends in notALiteral.
    if (isWord(token, "DATE"))
        return readTyped(position, INTERNAL_TYPE_DATE, value);
    if (isWord(token, "TIME"))
        return readTyped(position, INTERNAL_TYPE_TIME, value);
    if (isWord(token, "TIMESTAMP"))
        return readTyped(position, INTERNAL_TYPE_TIMESTAMP, value);
    return notALiteral(chars(token));
}

// The fewest significant digits that read back as the same double.
std::string numberText(F64 number) {
    char text[40];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, number);
        if (std::strtod(text, nullptr) == number)
            break;
    }
    return text;
}

// Copying the bytes makes no demand on the buffer's alignment. A missing or short buffer gives
// false and leaves *out unset, so callers must not use it then.
template <class T>
bool copyStruct(const FlatDataValue& value, T* out) {
    if (value.getValueLength() < sizeof *out || !value.getValueBuffer())
        return false;
    std::memcpy(out, value.getValueBuffer(), sizeof *out);
    return true;
}

// The inverse of readQuoted: it's becomes 'it''s'. It goes by length because the value's bytes
// need not end in a terminator.
std::string quoted(const char* text, U32 length) {
    std::string out = "'";
    for (U32 at = 0; at < length; ++at) {
        out.push_back(text[at]);
        if (text[at] == '\'')
            out.push_back('\'');
    }
    return out + "'";
}

// A case whose structure cannot be copied breaks out of the switch to the general error at the
// end. write sends only the three date and time formats here, so default stands for the timestamp.
UtStatus writeDateTime(const FlatDataValue& value, std::string* text) {
    char out[80];
    switch (value.getFormat()) {
    case INTERNAL_TYPE_DATE: {
        SQL_DATE_STRUCT date;
        if (!copyStruct(value, &date))
            break;
        std::snprintf(out, sizeof out, "DATE '%04d-%02u-%02u'", int(date.year),
                      unsigned(date.month), unsigned(date.day));
        *text = out;
        return UTSUCCESS;
    }
    case INTERNAL_TYPE_TIME: {
        SQL_TIME_STRUCT time;
        if (!copyStruct(value, &time))
            break;
        std::snprintf(out, sizeof out, "TIME '%02u:%02u:%02u'", unsigned(time.hour),
                      unsigned(time.minute), unsigned(time.second));
        *text = out;
        return UTSUCCESS;
    }
    default: {
        SQL_TIMESTAMP_STRUCT stamp;
        if (!copyStruct(value, &stamp))
            break;
        // The closing quote is left off here because the fraction, if there is one, must come
        // before it.
        std::snprintf(out, sizeof out, "TIMESTAMP '%04d-%02u-%02u %02u:%02u:%02u", int(stamp.year),
                      unsigned(stamp.month), unsigned(stamp.day), unsigned(stamp.hour),
                      unsigned(stamp.minute), unsigned(stamp.second));
        *text = out;
        if (stamp.fraction != 0) {
            // The fraction counts billionths of a second, so it is padded to nine digits before
            // the trailing zeros go: 120000 gives .000120000 and then .00012. Without the padding
            // it would read as .12. The test for zero above ensures that a digit other than 0
            // remains after the point.
            std::snprintf(out, sizeof out, ".%09lu", static_cast<unsigned long>(stamp.fraction));
            std::string fraction = out;
            fraction.erase(fraction.find_last_not_of('0') + 1);
            *text += fraction;
        }
        *text += "'";
        return UTSUCCESS;
    }
    }
    return baseFailStatus(BASE_STATE_GENERAL_ERROR);
}

UtStatus writeNumber(const FlatDataValue& value, std::string* text) {
    F64 number = 0;
    if (value.getFormat() == INTERNAL_TYPE_F64) {
        if (!copyStruct(value, &number))
            return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    } else if (value.convertData(INTERNAL_TYPE_F64, &number, sizeof number, 0, 0, nullptr) !=
               UTSUCCESS) {
        return UTFAILURE;
    }
    // A negative number such as -5 is refused by its first character. Infinity and NaN are refused
    // as not finite.
    const std::string written = numberText(number);
    // A DEFAULT number starts with a digit.
    if (!std::isfinite(number) || !isDigit(U8(written[0])))
        return notALiteral(written.c_str());
    *text = written;
    return UTSUCCESS;
}

}  // namespace

UtStatus FlatDefaultLiteral::read(const FlatConnection* con, const U8** position,
                                  FlatDataValue** value) {
    *value = nullptr;
    const U8* cursor = *position;
    U8 token[LITERAL_TOKEN_SIZE];
    if (readToken(&cursor, token, sizeof token) != UTSUCCESS)
        return UTFAILURE;
    // NULL succeeds with *value still null, and the position moves past the word.
    if (!isWord(token, "NULL")) {
        std::unique_ptr<FlatDataValue> made(new FlatDataValue);
        if (!made)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        if (readLiteral(con, &cursor, token, made.get()) != UTSUCCESS)
            return UTFAILURE;
        *value = made.release();
    }
    *position = cursor;
    return UTSUCCESS;
}

UtStatus FlatDefaultLiteral::write(const FlatDataValue& value, std::string* text) {
    try {
        if (value.isValueNull()) {
            *text = "NULL";
            return UTSUCCESS;
        }
        switch (value.getFormat()) {
        case INTERNAL_TYPE_STRING:
        case INTERNAL_TYPE_UTF8:
            *text = quoted(static_cast<const char*>(value.getValueBuffer()), value.getValueLength());
            return UTSUCCESS;
        case INTERNAL_TYPE_DATE:
        case INTERNAL_TYPE_TIME:
        case INTERNAL_TYPE_TIMESTAMP:
            return writeDateTime(value, text);
        // A brace date was stored as an F64 day number, so it comes out here as a plain number,
        // not in braces.
        default:
            return writeNumber(value, text);
        }
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

// Each step leaves the next unread word in word, and an empty word means the end of the text.
// DEFAULT 5 NOT NULL reads DEFAULT, the literal 5, NOT, NULL and then the empty word. The order is
// fixed: in NOT NULL DEFAULT 5 the word DEFAULT is reported as unexpected. DEFAULT NULL gives the
// same null *value as no DEFAULT at all.
UtStatus FlatDefaultLiteral::readClauses(const FlatConnection* con, const U8* text,
                                         FlatDataValue** value, bool* notNull) {
    *value = nullptr;
    *notNull = false;
    std::unique_ptr<FlatDataValue> made;
    const U8* cursor = text;
    U8 word[WORD_SIZE];
    if (readToken(&cursor, word, sizeof word) != UTSUCCESS)
        return UTFAILURE;
    if (isWord(word, "DEFAULT")) {
        FlatDataValue* literal = nullptr;
        if (read(con, &cursor, &literal) != UTSUCCESS)
            return UTFAILURE;
        // The literal is held here until the whole text has been accepted, so a later failure
        // frees it and the caller's *value stays null.
        made.reset(literal);
        if (readToken(&cursor, word, sizeof word) != UTSUCCESS)
            return UTFAILURE;
    }
    if (isWord(word, "NOT")) {
        if (readToken(&cursor, word, sizeof word) != UTSUCCESS)
            return UTFAILURE;
        if (!isWord(word, "NULL")) {
            addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, chars(word));
            return UTFAILURE;
        }
        *notNull = true;
        if (readToken(&cursor, word, sizeof word) != UTSUCCESS)
            return UTFAILURE;
    }
    if (word[0] != '\0') {
        *notNull = false;
        addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, chars(word));
        return UTFAILURE;
    }
    *value = made.release();
    return UTSUCCESS;
}

UtStatus FlatDefaultLiteral::writeClauses(const FlatDataValue* value, bool notNull,
                                          std::string* text) {
    try {
        text->clear();
        if (value) {
            // The literal is built apart from *text, so a value that cannot be written leaves
            // *text empty and not half filled.
            std::string literal;
            if (write(*value, &literal) != UTSUCCESS)
                return UTFAILURE;
            *text = "DEFAULT " + literal;
        }
        if (notNull)
            *text += text->empty() ? "NOT NULL" : " NOT NULL";
        return UTSUCCESS;
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}
