// Diagnostics of the ODBC layer: the table from the driver's ODBC state
// indices to SQLSTATEs, the helpers that push a diagnostic onto the calling
// thread's error list, and BaseDiagArea, the diagnostics a handle keeps
// between calls.
//
// During a call, every layer pushes its diagnostics onto the thread's error
// list (UtErrorKeeper); the diagnostic's first detail word holds its ODBC
// state index. When the call ends, the handle's diagnostic area takes the
// list over, so that SQLGetDiagRec, SQLGetDiagField and SQLError read what the
// last call on that handle reported, whichever thread asks. A diagnostic
// pushed by the utility library or the engine without a state index reads as
// HY000, general error.
#pragma once

#include "basetext.h"
#include "uterror.h"

#include <string>
#include <vector>

// ODBC state indices. The engine's indices (the numbers below 110) are fixed
// by the engine's code; the ones from 110 on are the ODBC layer's own.
enum BaseStateIndex : U16 {
    BASE_STATE_NONE = 0,                      // no state given: HY000
    BASE_STATE_GENERAL_WARNING = 2,           // 01000
    BASE_STATE_STRING_TRUNCATED = 4,          // 01004
    BASE_STATE_RESTRICTED_TYPE = 17,          // 07006
    BASE_STATE_VALUE_LIST_MISMATCH = 30,      // 21S01
    BASE_STATE_RIGHT_TRUNCATION = 32,         // 22001
    BASE_STATE_NUMERIC_OUT_OF_RANGE = 41,     // 22003
    BASE_STATE_INTEGRITY = 43,                // 23000
    BASE_STATE_SYNTAX = 51,                   // 42000
    BASE_STATE_TABLE_EXISTS = 52,             // 42S01
    BASE_STATE_TABLE_NOT_FOUND = 53,          // 42S02
    BASE_STATE_NAME_NOT_FOUND = 57,           // 42S22
    BASE_STATE_CANCELLED = 60,                // HY008
    BASE_STATE_BAD_LENGTH = 94,               // HY090
    BASE_STATE_NOT_IMPLEMENTED = 102,         // HYC00

    BASE_STATE_GENERAL_ERROR = 110,           // HY000
    BASE_STATE_NO_MEMORY,                     // HY001
    BASE_STATE_SEQUENCE,                      // HY010
    BASE_STATE_NULL_POINTER,                  // HY009
    BASE_STATE_BAD_ATTRIBUTE_VALUE,           // HY024
    BASE_STATE_BAD_ATTRIBUTE,                 // HY092
    BASE_STATE_BAD_DESC_FIELD,                // HY091
    BASE_STATE_BAD_INFO_TYPE,                 // HY096
    BASE_STATE_BAD_FUNCTION_ID,               // HY095
    BASE_STATE_BAD_FETCH_TYPE,                // HY106
    BASE_STATE_BAD_C_TYPE,                    // HY003
    BASE_STATE_BAD_SQL_TYPE,                  // HY004
    BASE_STATE_CANNOT_SET_NOW,                // HY011
    BASE_STATE_BAD_TRANSACTION_OP,            // HY012
    BASE_STATE_IMPLICIT_DESC,                 // HY017
    BASE_STATE_NOT_PREPARED,                  // HY007
    BASE_STATE_NO_CURSOR_NAME,                // HY015
    BASE_STATE_IRD_READ_ONLY,                 // HY016
    BASE_STATE_INCONSISTENT_DESC,             // HY021
    BASE_STATE_NOT_CHAR_IN_PIECES,            // HY019
    BASE_STATE_NULL_CONCATENATION,            // HY020
    BASE_STATE_BAD_COLUMN_TYPE,               // HY097
    BASE_STATE_BAD_SCOPE,                     // HY098
    BASE_STATE_BAD_NULLABLE,                  // HY099
    BASE_STATE_BAD_UNIQUENESS,                // HY100
    BASE_STATE_BAD_ACCURACY,                  // HY101
    BASE_STATE_BAD_PRECISION_SCALE,           // HY104
    BASE_STATE_BAD_PARAMETER_TYPE,            // HY105
    BASE_STATE_ROW_OUT_OF_RANGE,              // HY107
    BASE_STATE_BAD_CURSOR_POSITION,           // HY109
    BASE_STATE_BAD_COMPLETION,                // HY110
    BASE_STATE_BAD_BOOKMARK,                  // HY111
    BASE_STATE_TIMEOUT,                       // HYT00
    BASE_STATE_OPTION_CHANGED,                // 01S02
    BASE_STATE_BAD_CONNECT_ATTRIBUTE,         // 01S00
    BASE_STATE_FRACTION_TRUNCATED,            // 01S07
    BASE_STATE_ERROR_IN_ROW,                  // 01S01
    BASE_STATE_BAD_DESC_INDEX,                // 07009
    BASE_STATE_NOT_CURSOR_SPEC,               // 07005
    BASE_STATE_COUNT_INCORRECT,               // 07002
    BASE_STATE_WRONG_PARAM_COUNT,             // 07001
    BASE_STATE_CANNOT_CONNECT,                // 08001
    BASE_STATE_CONNECTION_IN_USE,             // 08002
    BASE_STATE_NOT_CONNECTED,                 // 08003
    BASE_STATE_CURSOR_STATE,                  // 24000
    BASE_STATE_TRANSACTION_STATE,             // 25000
    BASE_STATE_AUTHORIZATION,                 // 28000
    BASE_STATE_BAD_CURSOR_NAME,               // 34000
    BASE_STATE_DUPLICATE_CURSOR_NAME,         // 3C000
    BASE_STATE_INDICATOR_REQUIRED,            // 22002
    BASE_STATE_BAD_DATETIME_FORMAT,           // 22007
    BASE_STATE_DATETIME_OVERFLOW,             // 22008
    BASE_STATE_DIVISION_BY_ZERO,              // 22012
    BASE_STATE_BAD_CHARACTER_VALUE,           // 22018
    BASE_STATE_NO_DSN_OR_DRIVER,              // IM002
    BASE_STATE_DIALOG_PROHIBITED,             // IM007
    BASE_STATE_CURSOR_CONFLICT,               // 01001
    BASE_STATE_FETCH_BEFORE_ROWSET,           // 01S06
    BASE_STATE_BAD_DEFAULT_PARAM,             // 07S01
    BASE_STATE_NO_COLUMN_TO_UPDATE,           // 21S02
    BASE_STATE_DISCONNECT_ERROR,              // 01002
    BASE_STATE_LAST
};

// The SQLSTATE (5 characters) and the ODBC reference's short text of a
// state index; an unknown index gives HY000.
const char* baseSqlState(U16 stateIndex);
const char* baseSqlStateText(U16 stateIndex);

// Helpers that push one diagnostic onto the thread's error list. Without a
// message number the text is the state's own text and the native error 0;
// with one, the text is that message (UtResourceString), and an argument is
// appended after ": ". Each returns the status of the add (UTSUCCESS unless
// memory ran out, in which case "out of memory" was recorded instead).
UtStatus addOdbcError(U16 stateIndex, U16 number = 0, const char* argument = nullptr);
UtStatus addOdbcWarning(U16 stateIndex, U16 number = 0, const char* argument = nullptr);
// A call that fails with the one diagnostic of that state: each pushes it
// and gives what the caller returns, an operation's status or an entry
// point's return code.
inline UtStatus baseFailStatus(U16 stateIndex) {
    addOdbcError(stateIndex);
    return UTFAILURE;
}
inline SQLRETURN baseFail(U16 stateIndex) {
    addOdbcError(stateIndex);
    return SQL_ERROR;
}
// A failure of the engine or the system described by message `number`;
// without a state index it reads as HY000.
UtStatus addNativeResourceError(U16 number);
UtStatus addNativeResourceError(U16 stateIndex, U16 number, const char* argument = nullptr);
// Gives the most recent diagnostic of the thread the state index (so that a
// layer above can say which SQLSTATE a failure below it means).
void resetLastErrorSqlState(U16 stateIndex);
// The thread's diagnostics from index first on concern that row of the
// rowset and that column (both from 1): SQL_DIAG_ROW_NUMBER and
// SQL_DIAG_COLUMN_NUMBER read them. A diagnostic given no row belongs to
// none (SQL_NO_ROW_NUMBER), and one given no column none either
// (SQL_NO_COLUMN_NUMBER). The state index keeps the low half of
// the diagnostic's first detail word, the column the high half; the second
// word holds the row.
void baseSetDiagPosition(U32 first, SQLULEN row, U16 column);

// The diagnostics of one handle: the header fields and the records of its
// last call. Filled from the thread's list by takeThreadErrors at the end of
// each call; read by the SQLGetDiag* and SQLError functions.
class BaseDiagArea {
public:
    // Empties the records and resets the header for a new call.
    void clear();
    // Appends the thread's diagnostics (oldest first, but an error first of
    // all) and empties the list.
    void takeThreadErrors(const char* componentPrefix);
    U32 getCount() const;
    bool hasErrors() const;

    void setReturnCode(SQLRETURN rc);
    void setRowCount(SQLLEN rows);
    void setCursorRowCount(SQLLEN rows);
    void setDynamicFunction(const char* name, SQLINTEGER code);

    // SQLGetDiagRec on this area: record from 1; SQL_NO_DATA past the last.
    SQLRETURN getRec(SQLSMALLINT record, SQLCHAR* sqlState, bool wide, SQLINTEGER* native,
                     const BaseTextOut& message, SQLSMALLINT* messageLength) const;
    // SQLGetDiagField: header fields with record 0, record fields from 1.
    SQLRETURN getField(SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                       SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, bool wide) const;
    // SQLError: returns the oldest record not yet read by SQLError and marks
    // it read; SQL_NO_DATA when none is left.
    SQLRETURN popOldest(SQLCHAR* sqlState, bool wide, SQLINTEGER* native,
                        const BaseTextOut& message, SQLSMALLINT* messageLength);

private:
    // Moves the first error before the warnings.
    void rankFirstError();

    struct Record {
        U16 StateIndex = 0;
        U16 Number = 0;
        bool Warning = false;
        SQLLEN RowNumber = SQL_NO_ROW_NUMBER;  // until a row operation names one
        SQLINTEGER ColumnNumber = SQL_NO_COLUMN_NUMBER;  // until a column is named
        std::string Message;
    };
    std::vector<Record> Records;
    U32 ErrorCursor = 0;  // records already returned by SQLError
    SQLRETURN ReturnCode = SQL_SUCCESS;
    SQLLEN RowCount = 0;
    SQLLEN CursorRowCount = 0;
    std::string DynamicFunction;
    SQLINTEGER DynamicFunctionCode = 0;
};
