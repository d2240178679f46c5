/*
 * Keeps the environment's attributes, creates its connections and ends transactions across them.
 * The calls have a fixed order: setAttr must store an ODBC version before allocConnection agrees
 * to make a connection, and once one is listed the version can no longer change. The connection
 * list is the shared state, and allocation, removal and endTran reach it under ConnectionsLock.
 */
#include "baseenv.h"

#include "api/apicall.h"

#include "baseconn.h"
#include "basedriver.h"

#include <algorithm>

namespace {

// An integer attribute travels in the pointer argument itself, so the pointer is converted and not
// dereferenced.
SQLINTEGER attrInteger(SQLPOINTER value) {
    return static_cast<SQLINTEGER>(reinterpret_cast<intptr_t>(value));
}

// Both pointers are optional and handled apart: a caller may ask for the length alone by passing a
// null target.
void storeInteger(SQLPOINTER target, SQLINTEGER value, SQLINTEGER* stringLength) {
    if (target)
        *static_cast<SQLINTEGER*>(target) = value;
    if (stringLength)
        *stringLength = sizeof(SQLINTEGER);
}

}  // namespace

BaseEnv::BaseEnv() : BaseHandle(SQL_HANDLE_ENV) {}

BaseEnv::~BaseEnv() = default;

SQLRETURN BaseEnv::setAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    const SQLINTEGER number = attrInteger(value);
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        if (number != SQL_OV_ODBC2 && number != SQL_OV_ODBC3 && number != SQL_OV_ODBC3_80)
            return baseFail(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        // Connections already made were made under the old version's rules.
        if (hasConnections())
            return baseFail(BASE_STATE_SEQUENCE);
        OdbcVersion = number;
        return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_POOLING:
        // The cast to unsigned lets one comparison reject both ends of the range: -1 becomes
        // 4294967295, which is above the limit.
        if (static_cast<SQLUINTEGER>(number) > SQL_CP_ONE_PER_HENV)
            return baseFail(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        ConnectionPooling = static_cast<SQLUINTEGER>(number);
        return SQL_SUCCESS;
    case SQL_ATTR_CP_MATCH:
        if (static_cast<SQLUINTEGER>(number) > SQL_CP_RELAXED_MATCH)
            return baseFail(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        CpMatch = static_cast<SQLUINTEGER>(number);
        return SQL_SUCCESS;
    case SQL_ATTR_OUTPUT_NTS:
        // SQL_TRUE is accepted without a store because OutputNts already holds it. SQL_FALSE is a
        // legal value that gets its own state, apart from values that are no boolean.
        if (number == SQL_TRUE)
            return SQL_SUCCESS;
        return baseFail(number == SQL_FALSE ? BASE_STATE_NOT_IMPLEMENTED : BASE_STATE_BAD_ATTRIBUTE_VALUE);
    default:
        return baseFail(BASE_STATE_BAD_ATTRIBUTE);
    }
}

SQLRETURN BaseEnv::getAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                           SQLINTEGER* stringLength) {
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        // An unset version is reported as ODBC 3, but OdbcVersion itself stays 0, so
        // allocConnection still refuses until setAttr has been called.
        storeInteger(value, OdbcVersion ? OdbcVersion : static_cast<SQLINTEGER>(SQL_OV_ODBC3),
                     stringLength);
        return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_POOLING:
        storeInteger(value, static_cast<SQLINTEGER>(ConnectionPooling), stringLength);
        return SQL_SUCCESS;
    case SQL_ATTR_CP_MATCH:
        storeInteger(value, static_cast<SQLINTEGER>(CpMatch), stringLength);
        return SQL_SUCCESS;
    case SQL_ATTR_OUTPUT_NTS:
        storeInteger(value, OutputNts, stringLength);
        return SQL_SUCCESS;
    default:
        return baseFail(BASE_STATE_BAD_ATTRIBUTE);
    }
}

SQLRETURN BaseEnv::allocConnection(SQLHDBC* out) {
    if (!out)
        return baseFail(BASE_STATE_NULL_POINTER);
    *out = SQL_NULL_HDBC;
    // Which rules a connection follows depends on the version; it must be
    // known before the first connection exists.
    if (!OdbcVersion)
        return baseFail(BASE_STATE_SEQUENCE);
    BaseConnection* connection = baseCreateConnection(this);
    if (!connection)
        return baseFail(BASE_STATE_NO_MEMORY);
    SQLRETURN rc = addConnection(connection);
    // The list did not take the connection, so this function still owns it and must delete it. The
    // caller's handle is still null at this point.
    if (rc != SQL_SUCCESS) {
        delete connection;
        return rc;
    }
    *out = connection;
    return SQL_SUCCESS;
}

SQLRETURN BaseEnv::addConnection(BaseConnection* connection) {
    UtCriticalSectionGuard guard(&ConnectionsLock);
    if (guard.getStatus() != UTSUCCESS)
        return SQL_ERROR;
    Connections.push_back(connection);
    return SQL_SUCCESS;
}

void BaseEnv::removeConnection(BaseConnection* connection) {
    UtCriticalSectionGuard guard(&ConnectionsLock);
    auto found = std::find(Connections.begin(), Connections.end(), connection);
    // A connection that is not in the list is ignored, so removing one twice does no harm to the
    // list.
    if (found != Connections.end())
        Connections.erase(found);
}

bool BaseEnv::hasConnections() const {
    UtCriticalSectionGuard guard(&ConnectionsLock);
    return !Connections.empty();
}

SQLRETURN BaseEnv::endTran(SQLSMALLINT completionType) {
    if (completionType != SQL_COMMIT && completionType != SQL_ROLLBACK)
        return baseFail(BASE_STATE_BAD_TRANSACTION_OP);
    // The list stays locked for the whole loop, so no connection can be added or removed
    // meanwhile. The order is list lock first, then the connection's; taking them the other way
    // round elsewhere could deadlock.
    UtCriticalSectionGuard guard(&ConnectionsLock);
    if (guard.getStatus() != UTSUCCESS)
        return SQL_ERROR;
    SQLRETURN result = SQL_SUCCESS;
    for (BaseConnection* connection : Connections) {
        UtCriticalSectionGuard connectionGuard(connection->getLock());
        if (connectionGuard.getStatus() != UTSUCCESS || !connection->isConnected())
            continue;
        // A failure is remembered but does not stop the loop, so the connections after it still
        // get their commit or rollback.
        if (connection->endOpenTransaction(completionType) != UTSUCCESS)
            result = SQL_ERROR;
    }
    return result;
}
