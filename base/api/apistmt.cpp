// Statements: prepare, execute, results, cursors, attributes and cursor
// names, ANSI and W forms.
#include "apiattr.h"
#include "apicall.h"
#include "basestmt.h"

namespace {

// Runs implementation with the text converted to UTF-8; the text must be
// given, and statement text must not be empty by its length nor hold a NUL
// byte within it: the engine reads the text up to its first NUL, so the rest
// would silently not be run (42000).
template <class F>
SQLRETURN withText(SQLHSTMT stmt, const void* text, SQLINTEGER length, bool wide, bool isStatement,
                   F&& implementation) {
    // The checks run inside the call and not before it, so their errors are recorded on the
    // statement.
    return baseOnStatement(stmt, [&](BaseStatement* s) -> SQLRETURN {
        if (!text)
            return baseFail(BASE_STATE_NULL_POINTER);
        // Only an exact 0 is refused. SQL_NTS is negative and passes, leaving baseReadText to find
        // the end; an empty cursor name also passes, for apiSetCursorName to judge.
        if (isStatement && length == 0)
            return baseFail(BASE_STATE_BAD_LENGTH);
        BaseTextIn in;
        in.Text = text;
        in.Length = length;
        in.Wide = wide;
        std::string converted;
        // Needed before the NUL search below, which then works on UTF-8 whichever form the caller
        // used.
        if (baseReadText(in, &converted) != UTSUCCESS)
            return SQL_ERROR;
        // A text of length 10 made of SELECT 1, a NUL and one more character is found at index 8
        // and refused. With SQL_NTS the text ends at its first NUL, so this concerns explicit
        // lengths.
        if (isStatement && converted.find('\0') != std::string::npos)
            return baseFail(BASE_STATE_SYNTAX);
        return implementation(s, converted);
    });
}

// Passes true for isStatement, so the empty-length and embedded-NUL checks apply before apiPrepare
// sees the text.
SQLRETURN prepare(SQLHSTMT stmt, const void* text, SQLINTEGER length, bool wide) {
    return withText(stmt, text, length, wide, true,
                    [](BaseStatement* s, const std::string& sql) { return s->apiPrepare(sql); });
}

// Makes the same checks as prepare, so a text refused there is refused here too.
SQLRETURN execDirect(SQLHSTMT stmt, const void* text, SQLINTEGER length, bool wide) {
    return withText(stmt, text, length, wide, true,
                    [](BaseStatement* s, const std::string& sql) { return s->apiExecDirect(sql); });
}

// Passes false for isStatement: a name must be non-null and convertible, and its further rules are
// left to apiSetCursorName. The short length widens to SQLINTEGER with its sign, so SQL_NTS keeps
// its meaning.
SQLRETURN setCursorName(SQLHSTMT stmt, const void* name, SQLSMALLINT length, bool wide) {
    return withText(stmt, name, length, wide, false,
                    [](BaseStatement* s, const std::string& text) { return s->apiSetCursorName(text); });
}

SQLRETURN getCursorName(SQLHSTMT stmt, SQLPOINTER name, SQLSMALLINT capacity, SQLSMALLINT* length, bool wide) {
    return baseOnStatement(stmt, [&](BaseStatement* s) -> SQLRETURN {
        BaseTextOut out;
        out.Buffer = name;
        out.Capacity = capacity;
        out.Wide = wide;
        // The capacity is counted in characters in both forms, as with the diagnostic messages.
        out.Unit = BASE_UNIT_CHARS;
        return s->apiGetCursorName(out, length);
    });
}

// Gives the number of bytes getAttr may store for a numeric attribute. The application's variable
// is only as wide as ODBC declares it: on a 64-bit platform, storing an 8-byte SQLULEN into a
// 4-byte SQLUINTEGER would overwrite the 4 bytes after it. An attribute declared as SQLUINTEGER
// therefore has to be listed here.
size_t numberWidth(SQLINTEGER attribute) {
    switch (attribute) {
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_METADATA_ID:
        return sizeof(SQLUINTEGER);
    default:
        // Attributes not listed are written at full SQLULEN width, which also has room for those
        // that hold a pointer.
        return sizeof(SQLULEN);
    }
}

// Serves all the set functions, ANSI and W, because nothing here is treated as text.
SQLRETURN setAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value) {
    return baseOnStatement(stmt, [&](BaseStatement* s) -> SQLRETURN {
        BaseAttrValue read;
        // ODBC passes an integer attribute in the pointer argument itself: a row limit of 100
        // arrives as the address 100. The pointer is turned into a number and not dereferenced; an
        // attribute that really is an address keeps it in the same field.
        read.Number = reinterpret_cast<uintptr_t>(value);
        return s->apiSetAttr(attribute, read);
    });
}

SQLRETURN getAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                  SQLINTEGER* stringLength, bool wide) {
    return baseOnStatement(stmt, [&](BaseStatement* s) -> SQLRETURN {
        BaseAttrValue read;
        // The statement fills an intermediate value first, and only the write below knows about
        // buffer size, text form and number width.
        SQLRETURN rc = s->apiGetAttr(attribute, &read);
        // Anything but plain SQL_SUCCESS returns here, before the caller's buffer is touched.
        if (rc != SQL_SUCCESS)
            return rc;
        // baseWriteAttr returns the internal status, as the other base functions do, so baseResult
        // turns it into an ODBC return code.
        return baseResult(baseWriteAttr(read, value, bufferLength, stringLength, wide, numberWidth(attribute)));
    });
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    return prepare(stmt, text, length, false);
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    return prepare(stmt, text, length, true);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
    return baseOnStatement(stmt, [](BaseStatement* s) { return s->apiExecute(); });
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    return execDirect(stmt, text, length, false);
}

// The length of a W statement text counts characters, not bytes, in ODBC; it is handed on unscaled
// with the wide flag.
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
    return execDirect(stmt, text, length, true);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
    return baseOnStatement(stmt, [&](BaseStatement* s) -> SQLRETURN { return s->apiNumResultCols(count); });
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* rows) {
    return baseOnStatement(stmt, [&](BaseStatement* s) -> SQLRETURN { return s->apiRowCount(rows); });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
    return baseOnStatement(stmt, [](BaseStatement* s) { return s->apiMoreResults(); });
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
    return baseOnStatement(stmt, [](BaseStatement* s) { return s->apiCloseCursor(); });
}

// May come from another thread while a call runs on the statement: it
// takes no lock and touches only the cancel flag.
SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) {
    return baseOnStatement(stmt, [](BaseStatement* s) { return s->apiCancel(); }, BaseApiCall::NO_LOCK);
}

// The length argument is left unnamed because setAttr takes every value from the pointer alone.
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    return setAttr(stmt, attribute, value);
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    return setAttr(stmt, attribute, value);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    return getAttr(stmt, attribute, value, bufferLength, stringLength, false);
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    return getAttr(stmt, attribute, value, bufferLength, stringLength, true);
}

// The ODBC 2 form hands over the number directly; casting it to a pointer lets setAttr cast it
// back, so 100 comes out as 100 again. The option number is used as the attribute number without
// translation.
SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
    return setAttr(stmt, option, reinterpret_cast<SQLPOINTER>(value));
}

// The ODBC 2 signature has no buffer length or length pointer, so 0 and null stand in for them.
// The number width still follows numberWidth.
SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value) {
    return getAttr(stmt, option, value, 0, nullptr, false);
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length) {
    return setCursorName(stmt, name, length, false);
}

SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT length) {
    return setCursorName(stmt, name, length, true);
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT capacity, SQLSMALLINT* length) {
    return getCursorName(stmt, name, capacity, length, false);
}

SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT capacity, SQLSMALLINT* length) {
    return getCursorName(stmt, name, capacity, length, true);
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT sqlType) {
    return baseOnStatement(stmt, [&](BaseStatement* s) -> SQLRETURN { return s->apiGetTypeInfo(sqlType); });
}

// The only argument is a type number and no text goes in, so the W form makes the same call as the
// ANSI one.
SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT sqlType) {
    return baseOnStatement(stmt, [&](BaseStatement* s) -> SQLRETURN { return s->apiGetTypeInfo(sqlType); });
}

}  // extern "C"
