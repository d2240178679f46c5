// Connecting, disconnecting and connection attributes, ANSI and W forms.
#include "apiattr.h"
#include "apicall.h"
#include "baseconn.h"

namespace {

// The ODBC 2 getters have no buffer-length argument, so this constant is the capacity they assume.
constexpr SQLINTEGER ODBC2_OPTION_BUFFER = SQL_MAX_OPTION_STRING_LENGTH;

// Takes the length as SQLINTEGER so that a SQLSMALLINT argument widens with its sign and SQL_NTS
// stays SQL_NTS.
BaseTextIn textIn(const void* text, SQLINTEGER length, bool wide) {
    BaseTextIn in;
    in.Text = text;
    in.Length = length;
    in.Wide = wide;
    return in;
}

SQLRETURN connect(SQLHDBC dbc, const void* dsn, SQLSMALLINT dsnLength, const void* user,
                  SQLSMALLINT userLength, const void* password, SQLSMALLINT passwordLength, bool wide) {
    return BaseApiCall::run<BaseConnection>(dbc, SQL_HANDLE_DBC, [&](BaseConnection* c) -> SQLRETURN {
        std::string dsnText, userText, passwordText;
        // All three texts are converted before apiConnect is called, so an unreadable password
        // fails the call before any connecting starts. The first failure ends the reading.
        if (baseReadText(textIn(dsn, dsnLength, wide), &dsnText) != UTSUCCESS ||
            baseReadText(textIn(user, userLength, wide), &userText) != UTSUCCESS ||
            baseReadText(textIn(password, passwordLength, wide), &passwordText) != UTSUCCESS)
            return SQL_ERROR;
        return c->apiConnect(dsnText, userText, passwordText);
    });
}

SQLRETURN driverConnect(SQLHDBC dbc, const void* in, SQLSMALLINT inLength, SQLPOINTER out,
                        SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT completion,
                        bool wide) {
    // The output buffer is only described here; apiDriverConnect receives it together with
    // outLength.
    return BaseApiCall::run<BaseConnection>(dbc, SQL_HANDLE_DBC, [&](BaseConnection* c) -> SQLRETURN {
        std::string text;
        if (baseReadText(textIn(in, inLength, wide), &text) != UTSUCCESS)
            return SQL_ERROR;
        BaseTextOut target;
        target.Buffer = out;
        target.Capacity = outCapacity;
        target.Wide = wide;
        // Capacity is in characters: with a 2-byte SQLWCHAR, a W caller's 100 stands for 200
        // bytes.
        target.Unit = BASE_UNIT_CHARS;
        return c->apiDriverConnect(text, completion, target, outLength);
    });
}

// Statement options given to the connection are as wide as on a statement.
size_t numberWidth(SQLINTEGER attribute) {
    // The range covers the ODBC 2 statement options, 0 to 12. SQL_ATTR_MAX_ROWS (1) is thus
    // SQLULEN wide, 8 bytes in a 64-bit build, while SQL_ATTR_ASYNC_ENABLE (4) is taken out of the
    // range and SQL_ATTR_ACCESS_MODE (101) lies beyond it, so both get 4.
    const bool statementOption = attribute >= SQL_QUERY_TIMEOUT && attribute <= SQL_USE_BOOKMARKS &&
                                 attribute != SQL_ATTR_ASYNC_ENABLE;
    // The quiet mode value is a window handle, which needs the full pointer width.
    return statementOption || attribute == SQL_ATTR_QUIET_MODE ? sizeof(SQLULEN) : sizeof(SQLUINTEGER);
}

SQLRETURN setAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, bool wide) {
    return BaseApiCall::run<BaseConnection>(dbc, SQL_HANDLE_DBC, [&](BaseConnection* c) -> SQLRETURN {
        BaseAttrValue read;
        // The attribute decides how value is understood. For a number the pointer itself is the
        // value and is never dereferenced, and length and wide have no effect.
        if (baseReadAttr(value, length, BaseConnection::isTextAttribute(attribute), wide, &read) != UTSUCCESS)
            return SQL_ERROR;
        return c->apiSetAttr(attribute, read);
    });
}

SQLRETURN getAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                  SQLINTEGER* stringLength, bool wide) {
    return BaseApiCall::run<BaseConnection>(dbc, SQL_HANDLE_DBC, [&](BaseConnection* c) -> SQLRETURN {
        BaseAttrValue read;
        SQLRETURN rc = c->apiGetAttr(attribute, &read);
        // Any other result goes back as it is, leaving the application's buffer and stringLength
        // untouched.
        if (rc != SQL_SUCCESS)
            return rc;
        // The width matters only for a number; text and binary values are sized by their own
        // length.
        return baseResult(baseWriteAttr(read, value, bufferLength, stringLength, wide, numberWidth(attribute)));
    });
}

}  // namespace

extern "C" {

// Lengths count bytes of narrow text, or are SQL_NTS.
SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                             SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
    return connect(dbc, dsn, dsnLength, user, userLength, password, passwordLength, false);
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                              SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    return connect(dbc, dsn, dsnLength, user, userLength, password, passwordLength, true);
}

// The window handle is left unnamed and goes no further; completion is passed on for
// apiDriverConnect to act on.
SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    return driverConnect(dbc, in, inLength, out, outCapacity, outLength, completion, false);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    return driverConnect(dbc, in, inLength, out, outCapacity, outLength, completion, true);
}

// Runs under the connection's lock, so it waits for a locked call on the same handle to finish.
SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
    return BaseApiCall::run<BaseConnection>(dbc, SQL_HANDLE_DBC,
                                            [](BaseConnection* c) { return c->apiDisconnect(); });
}

// For numeric attributes this and the W form behave alike.
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return setAttr(dbc, attribute, value, length, false);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return setAttr(dbc, attribute, value, length, true);
}

// bufferLength is in bytes in both forms, unlike the capacity in SQLDriverConnectW.
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    return getAttr(dbc, attribute, value, bufferLength, stringLength, false);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    return getAttr(dbc, attribute, value, bufferLength, stringLength, true);
}

// ODBC 2: a text option's value is a NUL-terminated string, and the buffer
// for one read back holds SQL_MAX_OPTION_STRING_LENGTH bytes.
SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
    // SQL_NTS matters only for text options; a numeric option travels through the pointer
    // unchanged and is turned back into a number by baseReadAttr.
    return setAttr(dbc, option, reinterpret_cast<SQLPOINTER>(value), SQL_NTS, false);
}

SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
    return setAttr(dbc, option, reinterpret_cast<SQLPOINTER>(value), SQL_NTS, true);
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
    // With a null stringLength a truncated text's full length cannot be returned, and the caller
    // must supply the whole assumed buffer.
    return getAttr(dbc, option, value, ODBC2_OPTION_BUFFER, nullptr, false);
}

SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
    // The constant is still a byte count here, so with a 2-byte SQLWCHAR it holds half as many
    // characters.
    return getAttr(dbc, option, value, ODBC2_OPTION_BUFFER, nullptr, true);
}

}  // extern "C"
