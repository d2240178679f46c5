// Connection attributes: the ones the framework answers itself, and the
// ODBC 2 statement options that a connection passes on to its statements.
#include "baseconn.h"

#include "api/apicall.h"

#include "basestmt.h"

namespace {

// Accepts only the two values the caller names. With anything else it fails before target is
// written, and the callers pass that failure on without adding an error of their own.
UtStatus setBoolean(SQLULEN value, SQLULEN onValue, SQLULEN offValue, bool* target) {
    if (value != onValue && value != offValue)
        return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
    *target = value == onValue;
    return UTSUCCESS;
}

// ODBC 2 statement options (SQL_QUERY_TIMEOUT .. SQL_USE_BOOKMARKS).
bool isStatementOption(SQLINTEGER option) {
    // ODBC 2 numbers these options consecutively from 0 to 12, so a range test is enough.
    // SQL_ATTR_ASYNC_ENABLE is 4 and falls inside the range; it is left out because the connection
    // answers it itself.
    return option >= SQL_QUERY_TIMEOUT && option <= SQL_USE_BOOKMARKS && option != SQL_ATTR_ASYNC_ENABLE;
}

// What a statement starts with for an ODBC 2 statement option.
SQLULEN statementOptionDefault(SQLINTEGER option) {
    // Used only when no value has been stored for the option. The default of 0 suits the rest: for
    // SQL_QUERY_TIMEOUT and SQL_MAX_ROWS, for example, 0 means no limit.
    switch (option) {
    case SQL_CURSOR_TYPE: return SQL_CURSOR_FORWARD_ONLY;
    case SQL_CONCURRENCY: return SQL_CONCUR_READ_ONLY;
    case SQL_ROWSET_SIZE: return 1;
    case SQL_RETRIEVE_DATA: return SQL_RD_ON;
    default: return 0;
    }
}

BaseAttrValue numberValue(SQLULEN number) {
    BaseAttrValue value;
    value.Number = number;
    return value;
}

BaseAttrValue textValue(const std::string& text) {
    BaseAttrValue value;
    value.IsText = true;
    value.Text = text;
    return value;
}

}  // namespace

// Tells the attributes whose value is a string from those whose value is a number. An attribute
// that getConnectOption answers through textValue belongs in this list too.
bool BaseConnection::isTextAttribute(SQLINTEGER attribute) {
    return attribute == SQL_ATTR_CURRENT_CATALOG || attribute == SQL_ATTR_TRACEFILE ||
           attribute == SQL_ATTR_TRANSLATE_LIB;
}

SQLRETURN BaseConnection::apiSetAttr(SQLINTEGER attribute, const BaseAttrValue& value) {
    return baseResult(setConnectOption(attribute, value));
}

SQLRETURN BaseConnection::apiGetAttr(SQLINTEGER attribute, BaseAttrValue* value) {
    return baseResult(getConnectOption(attribute, value));
}

// Access mode, auto-commit, isolation and metadata id are checked before their field is written,
// so a refused value leaves the old setting in force. The timeouts and the quiet mode are stored
// as given.
UtStatus BaseConnection::setConnectOption(SQLINTEGER option, const BaseAttrValue& value) {
    const SQLULEN number = value.Number;
    switch (option) {
    case SQL_ATTR_ACCESS_MODE:
        if (number != SQL_MODE_READ_ONLY && number != SQL_MODE_READ_WRITE)
            return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        AccessMode = static_cast<SQLUINTEGER>(number);
        return UTSUCCESS;
    case SQL_ATTR_AUTOCOMMIT: {
        bool on = false;
        if (setBoolean(number, SQL_AUTOCOMMIT_ON, SQL_AUTOCOMMIT_OFF, &on) != UTSUCCESS)
            return UTFAILURE;
        // Switching auto-commit on commits the transaction in progress.
        if (on && !AutoCommit && endOpenTransaction(SQL_COMMIT) != UTSUCCESS)
            return UTFAILURE;
        // Written only after the commit has succeeded; if endOpenTransaction fails, auto-commit
        // stays off. Switching it off, or on when it is on already, commits nothing.
        AutoCommit = on;
        return UTSUCCESS;
    }
    case SQL_ATTR_CURRENT_CATALOG:
        setCurrentCatalog(value.Text.c_str());
        return UTSUCCESS;
    case SQL_ATTR_LOGIN_TIMEOUT:
        LoginTimeout = static_cast<SQLUINTEGER>(number);
        return UTSUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        ConnectionTimeout = static_cast<SQLUINTEGER>(number);
        return UTSUCCESS;
    case SQL_ATTR_TXN_ISOLATION:
        return setIsolation(number);
    case SQL_ATTR_METADATA_ID: {
        bool on = false;
        if (setBoolean(number, SQL_TRUE, SQL_FALSE, &on) != UTSUCCESS)
            return UTFAILURE;
        // Kept as the ODBC constant rather than a bool, so getConnectOption can return it
        // unchanged.
        MetadataId = on ? SQL_TRUE : SQL_FALSE;
        return UTSUCCESS;
    }
    case SQL_ATTR_ASYNC_ENABLE:
        return baseRefuseAsync(number);
    case SQL_ATTR_QUIET_MODE:
        QuietMode = number;
        return UTSUCCESS;
    // Tracing belongs to the driver manager; a driver that is told about it
    // has nothing to do.
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRACEFILE:
        return UTSUCCESS;
    // Recognized but refused, in getConnectOption as well; the separate state tells them apart
    // from attributes this connection does not know.
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
        return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
    // These two can only be read: getConnectOption answers them, while setting them is refused.
    case SQL_ATTR_AUTO_IPD:
    case SQL_ATTR_CONNECTION_DEAD:
        return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE);
    default:
        if (isStatementOption(option))
            return setStatementDefault(option, value);
        return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE);
    }
}

UtStatus BaseConnection::setIsolation(SQLULEN level) {
    // Each isolation level is a single bit. SQL_TXN_SERIALIZABLE is 8, and 8 & 7 is 0, so it
    // passes the one-bit test; a value of 3 gives 3 & 2 = 2 and is refused. getInfo returns 0 when
    // it finds no answer, and then no level is accepted.
    const U32 supported = getInfo(SQL_TXN_ISOLATION_OPTION);
    // Exactly one level, and one the driver has.
    if (!level || (level & (level - 1)) || !(level & supported))
        return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
    // Comes after the check of the level, so a bad level is reported as a bad value even while a
    // transaction is running.
    if (TransactionStarted)
        return baseFailStatus(BASE_STATE_CANNOT_SET_NOW);
    TxnIsolation = static_cast<SQLUINTEGER>(level);
    return UTSUCCESS;
}

// Writes to value only when it succeeds. Some answers are fixed, such as asynchronous execution
// and tracing, which always read as off whatever was set before.
UtStatus BaseConnection::getConnectOption(SQLINTEGER option, BaseAttrValue* value) {
    switch (option) {
    case SQL_ATTR_ACCESS_MODE: *value = numberValue(AccessMode); return UTSUCCESS;
    case SQL_ATTR_AUTOCOMMIT:
        *value = numberValue(AutoCommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
        return UTSUCCESS;
    case SQL_ATTR_CURRENT_CATALOG: *value = textValue(DatabaseName); return UTSUCCESS;
    case SQL_ATTR_LOGIN_TIMEOUT: *value = numberValue(LoginTimeout); return UTSUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT: *value = numberValue(ConnectionTimeout); return UTSUCCESS;
    case SQL_ATTR_TXN_ISOLATION: *value = numberValue(TxnIsolation); return UTSUCCESS;
    case SQL_ATTR_METADATA_ID: *value = numberValue(MetadataId); return UTSUCCESS;
    case SQL_ATTR_ASYNC_ENABLE: *value = numberValue(SQL_ASYNC_ENABLE_OFF); return UTSUCCESS;
    case SQL_ATTR_QUIET_MODE: *value = numberValue(QuietMode); return UTSUCCESS;
    case SQL_ATTR_TRACE: *value = numberValue(SQL_OPT_TRACE_OFF); return UTSUCCESS;
    case SQL_ATTR_TRACEFILE: *value = textValue(""); return UTSUCCESS;
    case SQL_ATTR_AUTO_IPD: *value = numberValue(SQL_FALSE); return UTSUCCESS;
    // The attribute asks whether the connection is dead, hence the inverted flag. The answer comes
    // from Connected alone; the database is not contacted.
    case SQL_ATTR_CONNECTION_DEAD:
        *value = numberValue(Connected ? SQL_CD_FALSE : SQL_CD_TRUE);
        return UTSUCCESS;
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
        return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
    default:
        if (isStatementOption(option)) {
            // A value set on the connection wins over the built-in default.
            if (const BaseAttrValue* stored = findStatementDefault(option)) {
                *value = *stored;
                return UTSUCCESS;
            }
            *value = numberValue(statementOptionDefault(option));
            return UTSUCCESS;
        }
        return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE);
    }
}

// An ODBC 2 statement option given to the connection holds for every
// statement of it, those that exist and those yet to come.
UtStatus BaseConnection::setStatementDefault(SQLINTEGER option, const BaseAttrValue& value) {
    // The same lock that removeDescriptor and freeDescriptors hold while they walk Statements. It
    // is held until the default is stored, not just for the loop over the statements.
    UtCriticalSectionGuard guard(&StatementsLock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    for (BaseStatement* statement : Statements)
        if (statement->setStmtOption(option, value) != UTSUCCESS)
            return UTFAILURE;
    // Reached only once every existing statement has accepted the option. NoScanDefault repeats
    // the stored value as a flag, so both must change together.
    if (option == SQL_NOSCAN)
        NoScanDefault = value.Number == SQL_NOSCAN_ON;
    // An existing entry is overwritten, which keeps at most one entry per option;
    // findStatementDefault relies on this when it returns the first match.
    for (auto& [stored, storedValue] : StatementDefaults)
        if (stored == option) {
            storedValue = value;
            return UTSUCCESS;
        }
    StatementDefaults.emplace_back(option, value);
    return UTSUCCESS;
}

// Returns a pointer into StatementDefaults, not a copy, or null if the option was never set on
// this connection. getConnectOption copies the value at once.
const BaseAttrValue* BaseConnection::findStatementDefault(SQLINTEGER option) const {
    for (const auto& [stored, value] : StatementDefaults)
        if (stored == option)
            return &value;
    return nullptr;
}
