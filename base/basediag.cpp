/*
 * Turns the diagnostics that layers push onto the calling thread's error list into records kept by
 * a handle, and answers ODBC's diagnostic queries from those records. A pushed diagnostic carries
 * its state index, column and row packed into two detail words; takeThreadErrors unpacks them,
 * fills in a state where none was given, stores the records and empties the list. The state table
 * is consulted when a text is chosen and again at each query, so a record holds only the index.
 * The read functions borrow the thread's list while writing text and leave it empty, so a call's
 * diagnostics must be taken over before they run.
 */
#include "basediag.h"

#include "utresourcestring.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// One row of the state table, linking an internal index to its SQLSTATE and default text.
struct StateEntry {
    U16 Index;
    // Must be exactly five characters plus the terminator, because writeSqlState copies six
    // without measuring.
    const char* State;
    const char* Text;
};

// The texts are the ODBC reference's short descriptions of each SQLSTATE.
constexpr StateEntry STATES[] = {
    {BASE_STATE_GENERAL_WARNING, "01000", "General warning"},
    {BASE_STATE_STRING_TRUNCATED, "01004", "String data, right truncated"},
    {BASE_STATE_RESTRICTED_TYPE, "07006", "Restricted data type attribute violation"},
    {BASE_STATE_VALUE_LIST_MISMATCH, "21S01", "Insert value list does not match column list"},
    {BASE_STATE_RIGHT_TRUNCATION, "22001", "String data, right truncation"},
    {BASE_STATE_NUMERIC_OUT_OF_RANGE, "22003", "Numeric value out of range"},
    {BASE_STATE_INTEGRITY, "23000", "Integrity constraint violation"},
    {BASE_STATE_SYNTAX, "42000", "Syntax error or access violation"},
    {BASE_STATE_TABLE_EXISTS, "42S01", "Base table or view already exists"},
    {BASE_STATE_TABLE_NOT_FOUND, "42S02", "Base table or view not found"},
    {BASE_STATE_NAME_NOT_FOUND, "42S22", "Column not found"},
    {BASE_STATE_CANCELLED, "HY008", "Operation canceled"},
    {BASE_STATE_BAD_LENGTH, "HY090", "Invalid string or buffer length"},
    {BASE_STATE_NOT_IMPLEMENTED, "HYC00", "Optional feature not implemented"},
    {BASE_STATE_GENERAL_ERROR, "HY000", "General error"},
    {BASE_STATE_NO_MEMORY, "HY001", "Memory allocation error"},
    {BASE_STATE_SEQUENCE, "HY010", "Function sequence error"},
    {BASE_STATE_NULL_POINTER, "HY009", "Invalid use of null pointer"},
    {BASE_STATE_BAD_ATTRIBUTE_VALUE, "HY024", "Invalid attribute value"},
    {BASE_STATE_BAD_ATTRIBUTE, "HY092", "Invalid attribute/option identifier"},
    {BASE_STATE_BAD_DESC_FIELD, "HY091", "Invalid descriptor field identifier"},
    {BASE_STATE_BAD_INFO_TYPE, "HY096", "Information type out of range"},
    {BASE_STATE_BAD_FUNCTION_ID, "HY095", "Function type out of range"},
    {BASE_STATE_BAD_FETCH_TYPE, "HY106", "Fetch type out of range"},
    {BASE_STATE_BAD_C_TYPE, "HY003", "Invalid application buffer type"},
    {BASE_STATE_BAD_SQL_TYPE, "HY004", "Invalid SQL data type"},
    {BASE_STATE_CANNOT_SET_NOW, "HY011", "Attribute cannot be set now"},
    {BASE_STATE_BAD_TRANSACTION_OP, "HY012", "Invalid transaction operation code"},
    {BASE_STATE_IMPLICIT_DESC, "HY017", "Invalid use of an automatically allocated descriptor handle"},
    {BASE_STATE_NOT_PREPARED, "HY007", "Associated statement is not prepared"},
    {BASE_STATE_NO_CURSOR_NAME, "HY015", "No cursor name available"},
    {BASE_STATE_IRD_READ_ONLY, "HY016", "Cannot modify an implementation row descriptor"},
    {BASE_STATE_INCONSISTENT_DESC, "HY021", "Inconsistent descriptor information"},
    {BASE_STATE_NOT_CHAR_IN_PIECES, "HY019", "Non-character and non-binary data sent in pieces"},
    {BASE_STATE_NULL_CONCATENATION, "HY020", "Attempt to concatenate a null value"},
    {BASE_STATE_BAD_COLUMN_TYPE, "HY097", "Column type out of range"},
    {BASE_STATE_BAD_SCOPE, "HY098", "Scope type out of range"},
    {BASE_STATE_BAD_NULLABLE, "HY099", "Nullable type out of range"},
    {BASE_STATE_BAD_UNIQUENESS, "HY100", "Uniqueness option type out of range"},
    {BASE_STATE_BAD_ACCURACY, "HY101", "Accuracy option type out of range"},
    {BASE_STATE_BAD_PRECISION_SCALE, "HY104", "Invalid precision or scale value"},
    {BASE_STATE_BAD_PARAMETER_TYPE, "HY105", "Invalid parameter type"},
    {BASE_STATE_ROW_OUT_OF_RANGE, "HY107", "Row value out of range"},
    {BASE_STATE_BAD_CURSOR_POSITION, "HY109", "Invalid cursor position"},
    {BASE_STATE_BAD_COMPLETION, "HY110", "Invalid driver completion"},
    {BASE_STATE_BAD_BOOKMARK, "HY111", "Invalid bookmark value"},
    {BASE_STATE_TIMEOUT, "HYT00", "Timeout expired"},
    {BASE_STATE_OPTION_CHANGED, "01S02", "Option value changed"},
    {BASE_STATE_BAD_CONNECT_ATTRIBUTE, "01S00", "Invalid connection string attribute"},
    {BASE_STATE_FRACTION_TRUNCATED, "01S07", "Fractional truncation"},
    {BASE_STATE_ERROR_IN_ROW, "01S01", "Error in row"},
    {BASE_STATE_BAD_DESC_INDEX, "07009", "Invalid descriptor index"},
    {BASE_STATE_NOT_CURSOR_SPEC, "07005", "Prepared statement is not a query that returns rows"},
    {BASE_STATE_COUNT_INCORRECT, "07002", "COUNT field incorrect"},
    {BASE_STATE_WRONG_PARAM_COUNT, "07001", "Wrong number of parameters"},
    {BASE_STATE_CANNOT_CONNECT, "08001", "Client unable to establish connection"},
    {BASE_STATE_CONNECTION_IN_USE, "08002", "Connection name in use"},
    {BASE_STATE_NOT_CONNECTED, "08003", "Connection not open"},
    {BASE_STATE_CURSOR_STATE, "24000", "Invalid cursor state"},
    {BASE_STATE_TRANSACTION_STATE, "25000", "Invalid transaction state"},
    {BASE_STATE_AUTHORIZATION, "28000", "Invalid authorization"},
    {BASE_STATE_BAD_CURSOR_NAME, "34000", "Invalid cursor name"},
    {BASE_STATE_DUPLICATE_CURSOR_NAME, "3C000", "Duplicate cursor name"},
    {BASE_STATE_INDICATOR_REQUIRED, "22002", "Indicator variable required but not supplied"},
    {BASE_STATE_BAD_DATETIME_FORMAT, "22007", "Invalid datetime format"},
    {BASE_STATE_DATETIME_OVERFLOW, "22008", "Datetime field overflow"},
    {BASE_STATE_DIVISION_BY_ZERO, "22012", "Division by zero"},
    {BASE_STATE_BAD_CHARACTER_VALUE, "22018", "Invalid character value for the conversion"},
    {BASE_STATE_NO_DSN_OR_DRIVER, "IM002", "Data source name not found and no default driver specified"},
    {BASE_STATE_DIALOG_PROHIBITED, "IM007", "No data source or driver specified; dialog prohibited"},
    {BASE_STATE_CURSOR_CONFLICT, "01001", "Cursor operation conflict"},
    {BASE_STATE_FETCH_BEFORE_ROWSET, "01S06", "Attempt to fetch before the result set returned the first rowset"},
    {BASE_STATE_BAD_DEFAULT_PARAM, "07S01", "Invalid use of default parameter"},
    {BASE_STATE_NO_COLUMN_TO_UPDATE, "21S02", "No bound column of the row is to be updated"},
    {BASE_STATE_DISCONNECT_ERROR, "01002", "Disconnect error"},
};

// Scans the table from the top, so its rows need no particular order. An index without a row,
// BASE_STATE_NONE included, quietly becomes HY000; a new state index therefore needs a row here as
// well as its enum value.
const StateEntry& findState(U16 stateIndex) {
    for (const StateEntry& entry : STATES)
        if (entry.Index == stateIndex)
            return entry;
    // Static, because the function returns a reference that must outlive the call.
    static constexpr StateEntry GENERAL = {BASE_STATE_GENERAL_ERROR, "HY000", "General error"};
    return GENERAL;
}

// A diagnostic pushed without a state index: a warning reads as 01000, a
// failure of memory as HY001, anything else as HY000.
U16 effectiveState(U16 stateIndex, U16 number, bool warning) {
    if (stateIndex != BASE_STATE_NONE)
        return stateIndex;
    // Tested before the message number, so a warning stays in class 01 even when its number is
    // UTMSG_NO_MEMORY.
    if (warning)
        return BASE_STATE_GENERAL_WARNING;
    return number == UTMSG_NO_MEMORY ? BASE_STATE_NO_MEMORY : BASE_STATE_GENERAL_ERROR;
}

// Shared by all the add functions. The text comes from the message number, or from the state's own
// text when the number is 0, and the state index goes unchanged into the first detail word with
// its column half still zero. For example, BASE_STATE_NAME_NOT_FOUND with number 0 and argument
// "C1" gives "Column not found: C1".
UtStatus pushDiagnostic(U16 stateIndex, U16 number, const char* argument, U16 type) {
    const char* text = number ? UtResourceString::lookup(number) : baseSqlStateText(stateIndex);
    UtError* error = UtErrorKeeper::allocError(number, text, type, stateIndex, 0);
    // An empty argument counts as none, so no text ends in a dangling ": ".
    if (error && argument && *argument) {
        if (error->appendText(": ") != UTSUCCESS || error->appendText(argument) != UTSUCCESS) {
            // The error is not on the list yet, so it is still this function's to delete. A
            // diagnostic with half its argument is dropped rather than reported.
            delete error;
            error = nullptr;
        }
    }
    // Null arrives here when the allocation or an append failed; addError is called all the same,
    // and its status is the result.
    return UtErrorKeeper::addError(error);
}

// ODBC's class and subclass origins: states defined by the SQL standard
// come from "ISO 9075", the ones ODBC added from "ODBC 3.0".
bool isOdbcClass(const char* state) {
    return std::strncmp(state, "HY", 2) == 0 || std::strncmp(state, "IM", 2) == 0;
}

// Also true for the subclasses ODBC added to standard classes, which have an S in third place.
// 42S02 thus has an ISO 9075 class but an ODBC 3.0 subclass, HY010 is ODBC 3.0 in both, and 22003
// is ISO 9075 in both.
bool isOdbcSubclass(const char* state) {
    return isOdbcClass(state) || state[2] == 'S';
}

}  // namespace

const char* baseSqlState(U16 stateIndex) { return findState(stateIndex).State; }
const char* baseSqlStateText(U16 stateIndex) { return findState(stateIndex).Text; }

UtStatus addOdbcError(U16 stateIndex, U16 number, const char* argument) {
    return pushDiagnostic(stateIndex, number, argument, ERRORTYPE_ERROR);
}

UtStatus addOdbcWarning(U16 stateIndex, U16 number, const char* argument) {
    return pushDiagnostic(stateIndex, number, argument, ERRORTYPE_WARNING);
}

// Stores BASE_STATE_NONE rather than a guess: resetLastErrorSqlState can still name a state, and
// otherwise effectiveState picks HY001 or HY000 when the handle takes the list.
UtStatus addNativeResourceError(U16 number) {
    return pushDiagnostic(BASE_STATE_NONE, number, nullptr, ERRORTYPE_ERROR);
}

UtStatus addNativeResourceError(U16 stateIndex, U16 number, const char* argument) {
    return pushDiagnostic(stateIndex, number, argument, ERRORTYPE_ERROR);
}

// Replaces only the low half of the detail word, so a column set earlier survives. The message
// text and number stay as they were pushed, and an empty list is left alone.
void resetLastErrorSqlState(U16 stateIndex) {
    if (UtError* last = UtErrorKeeper::getErrorList()->getLast())
        last->setDetail1((last->getDetail1() & 0xFFFF0000u) | stateIndex);
}

// The caller notes the list's count before working on a row and passes it as first, so that only
// diagnostics added since then are marked. If first equals the count, nothing changes.
void baseSetDiagPosition(U32 first, SQLULEN row, U16 column) {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    for (U32 i = first; i < list->getCount(); ++i) {
        UtError* error = list->at(i);
        // Keeps the state index and overwrites any earlier column: index 4 (01004) with column 3
        // becomes 0x00030004.
        error->setDetail1((error->getDetail1() & 0xFFFFu) | (U32(column) << 16));
        error->setDetail2(static_cast<U32>(row));
    }
}

// ---------------------------------------------------------------------------

void BaseDiagArea::clear() {
    Records.clear();
    ErrorCursor = 0;
    ReturnCode = SQL_SUCCESS;
    RowCount = 0;
    CursorRowCount = 0;
    DynamicFunction.clear();
    DynamicFunctionCode = 0;
}

// Records are appended to those already held, so clear must run first if the area is to describe
// one call only. The prefix is put before each message and must not be null.
void BaseDiagArea::takeThreadErrors(const char* componentPrefix) {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    // Each record is completed before it is added, so running out of memory loses the current
    // diagnostic and those after it but never leaves a partial one.
    try {
        for (U32 i = 0; i < list->getCount(); ++i) {
            const UtError* error = list->at(i);
            Record record;
            record.Warning = error->isWarning();
            record.Number = error->getNumber();
            // The cast keeps the low 16 bits, the state index, and drops the column. The state is
            // settled here, so stored records no longer hold BASE_STATE_NONE.
            record.StateIndex =
                effectiveState(static_cast<U16>(error->getDetail1()), record.Number, record.Warning);
            // Zero means that no row was set, and the record then keeps SQL_NO_ROW_NUMBER.
            if (U32 row = error->getDetail2())
                record.RowNumber = static_cast<SQLLEN>(row);
            // The high half is the column: 0x00030004 gives 3. Zero leaves SQL_NO_COLUMN_NUMBER in
            // place.
            if (U32 column = error->getDetail1() >> 16)
                record.ColumnNumber = static_cast<SQLINTEGER>(column);
            record.Message = componentPrefix;
            record.Message += error->getText();
            Records.push_back(std::move(record));
        }
    } catch (const std::bad_alloc&) {
        // What could be kept stays; the application still gets the return code.
    }
    // Runs after a failed allocation too, so that this call's diagnostics cannot turn up in the
    // next one's.
    list->clear();
    rankFirstError();
}

// An error outranks every warning: an application that reads one record
// of a failed call must see why it failed. The order of the others stays.
void BaseDiagArea::rankFirstError() {
    // Finds the oldest error and rotates it to the front, shifting the warnings before it by one:
    // W1, W2, E1, E2 becomes E1, W1, W2, E2. With no error, or with one already in front, the
    // order is unchanged.
    const auto error = std::find_if(Records.begin(), Records.end(), [](const Record& r) { return !r.Warning; });
    if (error != Records.end())
        std::rotate(Records.begin(), error, error + 1);
}

U32 BaseDiagArea::getCount() const { return static_cast<U32>(Records.size()); }

bool BaseDiagArea::hasErrors() const {
    for (const Record& record : Records)
        if (!record.Warning)
            return true;
    return false;
}

void BaseDiagArea::setReturnCode(SQLRETURN rc) { ReturnCode = rc; }
void BaseDiagArea::setRowCount(SQLLEN rows) { RowCount = rows; }
void BaseDiagArea::setCursorRowCount(SQLLEN rows) { CursorRowCount = rows; }

// The name is copied into a string, so the caller's buffer may go away afterwards, but it must not
// be null.
void BaseDiagArea::setDynamicFunction(const char* name, SQLINTEGER code) {
    DynamicFunction = name;
    DynamicFunctionCode = code;
}

namespace {

// The SQLGetDiag* functions report on their own calls only through their
// return code: a cut text gives SQL_SUCCESS_WITH_INFO, and the warning that
// baseWriteText pushed is dropped so that it never reaches the handle.
SQLRETURN writeDiagText(const BaseTextOut& out, const std::string& text, SQLLEN* fullLength) {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    U32 before = list->getCount();
    UtStatus status = baseWriteText(out, text, fullLength);
    // Growth of the list is the sign that the text was cut, so the count has to be read before the
    // write and compared before the list is cleared.
    bool warned = list->getCount() > before;
    // Empties the whole list, not just the new entry, and does so on failure as well.
    list->clear();
    if (status != UTSUCCESS)
        return SQL_ERROR;
    return warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// The target needs room for six units, the five characters and the terminator; no length is passed
// in to check. A null target means the caller does not want the state.
void writeSqlState(SQLCHAR* target, bool wide, const char* state) {
    if (!target)
        return;
    if (wide) {
        auto* out = reinterpret_cast<SQLWCHAR*>(target);
        // Plain widening is enough because SQLSTATEs consist of ASCII digits and capital letters.
        for (int i = 0; i < 6; ++i)
            out[i] = static_cast<SQLWCHAR>(state[i]);
    } else {
        std::memcpy(target, state, 6);
    }
}

// Has to match the record fields handled in getField's second switch: a field added only there
// would be refused before reaching it.
constexpr SQLSMALLINT RECORD_FIELDS[] = {
    SQL_DIAG_SQLSTATE,        SQL_DIAG_NATIVE,          SQL_DIAG_MESSAGE_TEXT,
    SQL_DIAG_CLASS_ORIGIN,    SQL_DIAG_SUBCLASS_ORIGIN, SQL_DIAG_CONNECTION_NAME,
    SQL_DIAG_SERVER_NAME,     SQL_DIAG_ROW_NUMBER,      SQL_DIAG_COLUMN_NUMBER,
};

bool isRecordField(SQLSMALLINT field) {
    return std::find(std::begin(RECORD_FIELDS), std::end(RECORD_FIELDS), field) !=
           std::end(RECORD_FIELDS);
}

}  // namespace

// Leaves the SQLError cursor alone, so the same record can be read repeatedly. State and native
// code are written before the message, and so are valid even when the text is cut.
SQLRETURN BaseDiagArea::getRec(SQLSMALLINT record, SQLCHAR* sqlState, bool wide,
                               SQLINTEGER* native, const BaseTextOut& message,
                               SQLSMALLINT* messageLength) const {
    if (record <= 0 || message.Capacity < 0)
        return SQL_ERROR;
    if (static_cast<U32>(record) > Records.size())
        return SQL_NO_DATA;
    // Records count from 1 for the caller and from 0 in the vector, so record 1 is the error that
    // rankFirstError moved to the front.
    const Record& entry = Records[record - 1];
    writeSqlState(sqlState, wide, baseSqlState(entry.StateIndex));
    if (native)
        *native = entry.Number;
    SQLLEN length = 0;
    SQLRETURN rc = writeDiagText(message, entry.Message, &length);
    baseStoreLength(messageLength, length);
    return rc;
}

// Reads through getRec, so both report a record identically; only the cursor is added.
SQLRETURN BaseDiagArea::popOldest(SQLCHAR* sqlState, bool wide, SQLINTEGER* native,
                                  const BaseTextOut& message, SQLSMALLINT* messageLength) {
    if (ErrorCursor >= Records.size())
        return SQL_NO_DATA;
    SQLRETURN rc = getRec(static_cast<SQLSMALLINT>(ErrorCursor + 1), sqlState, wide, native,
                          message, messageLength);
    // A failed read leaves the record in place for another try. A cut message still counts as
    // read, so the next call moves on to the following record.
    if (rc != SQL_ERROR)
        ++ErrorCursor;
    return rc;
}

// Answers header fields first and looks at the record number only for record fields. The type
// written through value depends on the field, and a null value skips the write for numbers but
// still succeeds.
SQLRETURN BaseDiagArea::getField(SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                 SQLSMALLINT bufferLength, SQLSMALLINT* stringLength,
                                 bool wide) const {
    // The buffer length counts bytes here, also for wide text.
    BaseTextOut text{value, bufferLength, wide, BASE_UNIT_BYTES};
    // Length starts at 0 so that a defined value is stored even if the write fails.
    auto putText = [&](const std::string& content) {
        SQLLEN length = 0;
        SQLRETURN rc = writeDiagText(text, content, &length);
        baseStoreLength(stringLength, length);
        return rc;
    };
    auto putInteger = [&](SQLINTEGER number) {
        if (value)
            *static_cast<SQLINTEGER*>(value) = number;
        return SQL_SUCCESS;
    };
    auto putLength = [&](SQLLEN number) {
        if (value)
            *static_cast<SQLLEN*>(value) = number;
        return SQL_SUCCESS;
    };

    // Header fields ignore the record number, so any value is accepted with them.
    switch (field) {
    case SQL_DIAG_NUMBER:
        return putInteger(static_cast<SQLINTEGER>(Records.size()));
    case SQL_DIAG_RETURNCODE:
        // Written as SQLRETURN, which is narrower than the SQLINTEGER that putInteger stores.
        if (value)
            *static_cast<SQLRETURN*>(value) = ReturnCode;
        return SQL_SUCCESS;
    case SQL_DIAG_ROW_COUNT:
        return putLength(RowCount);
    case SQL_DIAG_CURSOR_ROW_COUNT:
        return putLength(CursorRowCount);
    case SQL_DIAG_DYNAMIC_FUNCTION:
        return putText(DynamicFunction);
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        return putInteger(DynamicFunctionCode);
    default:
        break;
    }

    // An identifier that names no field is an error even past the last record.
    if (!isRecordField(field) || record <= 0)
        return SQL_ERROR;
    if (static_cast<U32>(record) > Records.size())
        return SQL_NO_DATA;
    const Record& entry = Records[record - 1];
    const char* state = baseSqlState(entry.StateIndex);
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        return putText(state);
    case SQL_DIAG_NATIVE:
        return putInteger(entry.Number);
    case SQL_DIAG_MESSAGE_TEXT:
        return putText(entry.Message);
    case SQL_DIAG_CLASS_ORIGIN:
        return putText(isOdbcClass(state) ? "ODBC 3.0" : "ISO 9075");
    case SQL_DIAG_SUBCLASS_ORIGIN:
        return putText(isOdbcSubclass(state) ? "ODBC 3.0" : "ISO 9075");
    // The area keeps no connection or server name, so both fields give an empty text.
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
        return putText("");
    case SQL_DIAG_ROW_NUMBER:
        return putLength(entry.RowNumber);
    case SQL_DIAG_COLUMN_NUMBER:
        return putInteger(entry.ColumnNumber);
    default:
        return SQL_ERROR;
    }
}
