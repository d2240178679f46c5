/*
 * Converts attribute values between the application's buffers and BaseAttrValue. Reading fills
 * Number or Text as the caller's isText says; writing takes its form from the value itself,
 * testing IsBinary before IsText. Neither function keeps state, and refusals are pushed as ODBC
 * errors for the enclosing call to collect.
 */
#include "apiattr.h"

#include "basediag.h"

#include <algorithm>
#include <cstring>

UtStatus baseReadAttr(SQLPOINTER value, SQLINTEGER length, bool isText, bool wide, BaseAttrValue* out) {
    out->IsText = isText;
    if (!isText) {
        out->Number = reinterpret_cast<uintptr_t>(value);
        return UTSUCCESS;
    }
    if (!value) {
        addOdbcError(BASE_STATE_NULL_POINTER);
        return UTFAILURE;
    }
    // A W function counts the text's bytes; the reader counts characters,
    // and an odd count would end inside a character.
    constexpr SQLINTEGER unit = sizeof(SQLWCHAR);
    if (wide && length > 0 && length % unit) {
        addOdbcError(BASE_STATE_BAD_LENGTH);
        return UTFAILURE;
    }
    BaseTextIn in;
    in.Text = value;
    in.Wide = wide;
    // With a 2-byte SQLWCHAR, 10 bytes become 5 characters. SQL_NTS is negative, so it skips the
    // division and reaches the reader intact.
    in.Length = wide && length >= 0 ? length / unit : length;
    return baseReadText(in, &out->Text);
}

UtStatus baseWriteAttr(const BaseAttrValue& value, SQLPOINTER buffer, SQLINTEGER bufferLength,
                       SQLINTEGER* stringLength, bool wide, size_t numberWidth) {
    if (value.IsBinary) {
        const size_t length = value.Text.size();
        // With 10 bytes and room for 4, four are copied, 10 is reported and the truncation warning
        // raised; a null buffer raises none.
        const size_t room = bufferLength > 0 ? static_cast<size_t>(bufferLength) : 0;
        if (buffer)
            std::memcpy(buffer, value.Text.data(), std::min(length, room));
        baseStoreLength(stringLength, static_cast<SQLLEN>(length));
        if (buffer && length > room)
            return addOdbcWarning(BASE_STATE_STRING_TRUNCATED);
        return UTSUCCESS;
    }
    if (value.IsText) {
        BaseTextOut out;
        out.Buffer = buffer;
        out.Capacity = bufferLength;
        out.Wide = wide;
        out.Unit = BASE_UNIT_BYTES;
        SQLLEN fullLength = 0;
        UtStatus status = baseWriteText(out, value.Text, &fullLength);
        baseStoreLength(stringLength, fullLength);
        return status;
    }
    if (buffer) {
        // The width must match the application's variable: 8 bytes stored into a 4-byte one would
        // overwrite its neighbour.
        if (numberWidth == sizeof(SQLUINTEGER))
            *static_cast<SQLUINTEGER*>(buffer) = static_cast<SQLUINTEGER>(value.Number);
        else
            *static_cast<SQLULEN*>(buffer) = value.Number;
    }
    if (stringLength)
        *stringLength = static_cast<SQLINTEGER>(numberWidth);
    return UTSUCCESS;
}
