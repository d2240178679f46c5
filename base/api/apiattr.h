// Attribute values between the application's form and BaseAttrValue: the
// ANSI and W forms of the attribute functions, connection and statement,
// share these so that each converts in one place.
#pragma once

#include "baseattr.h"
#include "basetext.h"

// Reads the application's value: a text (length in bytes or SQL_NTS, UTF-16
// when wide) for a text attribute, else the number the pointer carries. A
// null text fails with HY009; a negative length other than SQL_NTS, or an
// odd byte count of UTF-16, with HY090.
UtStatus baseReadAttr(SQLPOINTER value, SQLINTEGER length, bool isText, bool wide, BaseAttrValue* out);

// Writes value back: a text through baseWriteText with lengths in bytes,
// bytes as they are (cut to bufferLength with 01004, the full length
// returned), else a number of numberWidth bytes (4 or 8). A null buffer takes nothing;
// the length is still returned.
UtStatus baseWriteAttr(const BaseAttrValue& value, SQLPOINTER buffer, SQLINTEGER bufferLength,
                       SQLINTEGER* stringLength, bool wide, size_t numberWidth);
