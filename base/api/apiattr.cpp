#include "apiattr.h"

UtStatus baseReadAttr(SQLPOINTER value, SQLINTEGER length, bool isText, bool wide, BaseAttrValue* out) {
    out->IsText = isText;
    if (!isText) {
        out->Number = reinterpret_cast<uintptr_t>(value);
        return UTSUCCESS;
    }
    BaseTextIn in;
    in.Text = value;
    in.Wide = wide;
    // A W function counts the text's bytes; the reader counts characters.
    in.Length = wide && length >= 0 ? length / static_cast<SQLINTEGER>(sizeof(SQLWCHAR)) : length;
    return baseReadText(in, &out->Text);
}

UtStatus baseWriteAttr(const BaseAttrValue& value, SQLPOINTER buffer, SQLINTEGER bufferLength,
                       SQLINTEGER* stringLength, bool wide, size_t numberWidth) {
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
        if (numberWidth == sizeof(SQLUINTEGER))
            *static_cast<SQLUINTEGER*>(buffer) = static_cast<SQLUINTEGER>(value.Number);
        else
            *static_cast<SQLULEN*>(buffer) = value.Number;
    }
    if (stringLength)
        *stringLength = static_cast<SQLINTEGER>(numberWidth);
    return UTSUCCESS;
}
