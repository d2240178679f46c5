/*
 * Converts between the text of one field and a typed FlatDataValue, as the column's type directs.
 * read parses into the codec's own members and points the value at them, while write converts the
 * value into those members or Scratch and hands out the finished text. Both directions share these
 * members, so a pointer given out by read shows other data once the codec handles another field of
 * that type. NULL is an unquoted empty field in both directions.
 */
#include "textfieldcodec.h"

#include "basediag.h"
#include "textmsg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Points the value at bytes owned by the codec or by the caller of read, so those must stay in
// place while the value is used. The const_cast only satisfies the setter's signature.
void setBorrowed(FlatDataValue* value, const void* bytes, U32 length, InternalType type) {
    value->setValueBuffer(const_cast<void*>(bytes), false);
    value->setValueLength(length);
    value->setFormat(type);
    value->setOffset(0);
    value->setBytesRemaining(0);
}

// The formats whose bytes are taken as they are, without a conversion.
bool isText(InternalType format) {
    return format == INTERNAL_TYPE_STRING || format == INTERNAL_TYPE_UTF8 || format == INTERNAL_TYPE_RAW;
}

std::string_view textOf(const FlatDataValue* value) {
    return {static_cast<const char*>(value->getValueBuffer()), value->getValueLength()};
}

// Expects word in lower case letters: setting bit 0x20 lowers the letters of text only, so " TRUE
// " matches "true". Only spaces are trimmed.
bool isTrimmedWord(std::string_view text, const char* word) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.size() != std::strlen(word))
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != word[i])
            return false;
    return true;
}

}  // namespace

// Returns false when the text does not fit the column's type, leaving the value NULL and the
// diagnostic to the caller.
bool TextFieldCodec::read(const TextColumn& column, std::string_view text, bool quoted, FlatDataValue* value) {
    // Quotes tell an empty string from NULL, but only in a String column; for the other types an
    // empty field is NULL even when quoted.
    if (text.empty() && (!quoted || column.Type.Type != TextType::String)) {
        value->nullifyValue();
        return true;
    }
    bool good = true;
    switch (column.Type.Type) {
    case TextType::String:
        // No copy is made here: the value points into the caller's text.
        setBorrowed(value, text.data(), U32(text.size()), INTERNAL_TYPE_STRING);
        return true;
    case TextType::Integer:
        good = parseTextInteger(text, Integer64);
        if (good && column.Is32Bit) {
            // The text is parsed as 64 bits first, so that a number such as 2147483648 is refused
            // in a 32-bit column rather than wrapped.
            good = Integer64 >= std::numeric_limits<S32>::min() && Integer64 <= std::numeric_limits<S32>::max();
            Integer32 = S32(Integer64);
            setBorrowed(value, &Integer32, sizeof Integer32, INTERNAL_TYPE_S32);
        } else {
            setBorrowed(value, &Integer64, sizeof Integer64, INTERNAL_TYPE_S64);
        }
        break;
    case TextType::Real:
        good = parseTextReal(text, DecimalComma, Real);
        setBorrowed(value, &Real, sizeof Real, INTERNAL_TYPE_F64);
        break;
    case TextType::Date: {
        TextDate day{};
        good = parseTextDate(text, day);
        Date = SQL_DATE_STRUCT{SQLSMALLINT(day.Year), day.Month, day.Day};
        setBorrowed(value, &Date, sizeof Date, INTERNAL_TYPE_DATE);
        break;
    }
    case TextType::Timestamp: {
        TextTimestamp stamp{};
        good = parseTextTimestamp(text, stamp);
        Timestamp = SQL_TIMESTAMP_STRUCT{SQLSMALLINT(stamp.Date.Year), stamp.Date.Month, stamp.Date.Day,
                                         stamp.Hour, stamp.Minute, stamp.Second, stamp.Fraction};
        setBorrowed(value, &Timestamp, sizeof Timestamp, INTERNAL_TYPE_TIMESTAMP);
        break;
    }
    case TextType::Boolean: {
        bool flag = false;
        good = parseTextBoolean(text, flag);
        Bit = flag ? 1 : 0;
        setBorrowed(value, &Bit, 1, INTERNAL_TYPE_BIT1);
        break;
    }
    }
    // The cases above attach their buffer before the outcome is looked at, so a failed parse has
    // to be turned into NULL here.
    if (!good)
        value->nullifyValue();
    return good;
}

// A column declared Real(w.d) keeps d decimals, as its type file says.
void TextFieldCodec::formatFixed(F64 number, U32 decimals) {
    char text[64];
    // Pads as well as rounds: 12.5 with 2 decimals becomes "12.50", or "12,50" with DecimalComma.
    const int length = std::snprintf(text, sizeof text, "%.*f", int(std::min<U32>(decimals, 30)), number);
    Scratch.assign(text, length > 0 ? size_t(std::min<int>(length, int(sizeof text) - 1)) : 0);
    if (DecimalComma)
        std::replace(Scratch.begin(), Scratch.end(), '.', ',');
}

UtStatus TextFieldCodec::valueText(const FlatDataValue* value, std::string* text) {
    const InternalType format = value->getFormat();
    if (isText(format)) {
        text->assign(textOf(value));
        return UTSUCCESS;
    }
    char converted[128];
    U32 written = 0;
    // Date and time formats have a conversion call of their own; the remaining formats go through
    // convertData. text is assigned only after the conversion succeeded.
    const bool dateTime = format == INTERNAL_TYPE_DATE || format == INTERNAL_TYPE_TIME ||
                          format == INTERNAL_TYPE_TIMESTAMP;
    const UtStatus status =
        dateTime ? value->convertDateTime(INTERNAL_TYPE_STRING, converted, sizeof converted, 0, 0, nullptr, &written)
                 : value->convertData(INTERNAL_TYPE_STRING, converted, sizeof converted, 0, 0, nullptr, &written);
    if (status != UTSUCCESS)
        return UTFAILURE;
    text->assign(converted, written);
    return UTSUCCESS;
}

// On failure text keeps its old content, because the result is built in Scratch and swapped in at
// the end.
UtStatus TextFieldCodec::write(const TextColumn& column, const FlatDataValue* value, std::string* text,
                               bool* quoted, const U8* columnName) {
    *quoted = false;
    // Empty and unquoted is what read takes for NULL.
    if (value->isValueNull()) {
        text->clear();
        return UTSUCCESS;
    }
    Scratch.clear();
    switch (column.Type.Type) {
    case TextType::String:
        if (valueText(value, &Scratch) != UTSUCCESS)
            return UTFAILURE;
        // The width counts bytes, and 0 means no limit. With a width of 5 a value of 6 bytes fails
        // instead of being cut. Text that passes is marked as quoted, which keeps an empty string
        // apart from NULL when it is read back.
        if (column.Type.Width > 0 && Scratch.size() > column.Type.Width) {
            addNativeResourceError(BASE_STATE_RIGHT_TRUNCATION, TEXTMSG_VALUE_TOO_LONG,
                                   reinterpret_cast<const char*>(columnName));
            return UTFAILURE;
        }
        *quoted = true;
        break;
    case TextType::Integer: {
        // The target has the column's own size, so the conversion itself sees which range the
        // number must fit.
        if (value->convertData(column.Is32Bit ? INTERNAL_TYPE_S32 : INTERNAL_TYPE_S64,
                               column.Is32Bit ? static_cast<void*>(&Integer32) : static_cast<void*>(&Integer64),
                               column.Is32Bit ? sizeof Integer32 : sizeof Integer64, 0, 0, nullptr) != UTSUCCESS)
            return UTFAILURE;
        formatTextInteger(column.Is32Bit ? Integer32 : Integer64, Scratch);
        break;
    }
    case TextType::Real:
        if (value->convertData(INTERNAL_TYPE_F64, &Real, sizeof Real, 0, 0, nullptr) != UTSUCCESS)
            return UTFAILURE;
        // A width marks a column declared with fixed decimals; without one the number is formatted
        // by formatTextReal.
        if (column.Type.Width > 0)
            formatFixed(Real, column.Type.Decimals);
        else
            formatTextReal(Real, DecimalComma, Scratch);
        break;
    case TextType::Date:
        if (value->convertDateTime(INTERNAL_TYPE_DATE, &Date, sizeof Date, 0, 0, nullptr) != UTSUCCESS)
            return UTFAILURE;
        formatTextDate(TextDate{Date.year, U8(Date.month), U8(Date.day)}, Scratch);
        break;
    case TextType::Timestamp:
        if (value->convertDateTime(INTERNAL_TYPE_TIMESTAMP, &Timestamp, sizeof Timestamp, 0, 9, nullptr) !=
            UTSUCCESS)
            return UTFAILURE;
        // The casts are needed because the ODBC fields are wider than U8 and braces do not allow a
        // narrowing conversion.
        formatTextTimestamp(TextTimestamp{TextDate{Timestamp.year, U8(Timestamp.month), U8(Timestamp.day)},
                                          U8(Timestamp.hour), U8(Timestamp.minute), U8(Timestamp.second),
                                          Timestamp.fraction},
                            Scratch);
        break;
    case TextType::Boolean: {
        // The words a logical is written with read back as the same value.
        if (isText(value->getFormat()) &&
            (isTrimmedWord(textOf(value), "true") || isTrimmedWord(textOf(value), "false"))) {
            Bit = isTrimmedWord(textOf(value), "true") ? 1 : 0;
        } else if (value->convertData(INTERNAL_TYPE_BIT1, &Bit, sizeof Bit, 0, 0, nullptr) != UTSUCCESS) {
            return UTFAILURE;
        }
        formatTextBoolean(Bit != 0, Scratch);
        break;
    }
    }
    // Swapping avoids a copy and leaves the caller's old buffer in Scratch for the next field.
    text->swap(Scratch);
    return UTSUCCESS;
}
