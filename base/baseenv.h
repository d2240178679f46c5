// BaseEnv: the environment handle. Owns nothing but its attributes and the
// list of its connections; it outlives them (freeing it with a connection
// still allocated is a sequence error).
#pragma once

#include "basehandle.h"

#include <vector>

class BaseConnection;

class BaseEnv : public BaseHandle {
public:
    BaseEnv();
    ~BaseEnv() override;

    // The application asked for ODBC 2 behaviour (SQL_ATTR_ODBC_VERSION 2):
    // ODBC 2 date and time type codes, ODBC 2 SQLSTATEs through the driver
    // manager, and the engine's lenient ODBC 2 rules.
    bool getOdbc2Behavior() const { return OdbcVersion == SQL_OV_ODBC2; }
    SQLINTEGER getOdbcVersion() const { return OdbcVersion; }

    SQLRETURN setAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    SQLRETURN getAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                      SQLINTEGER* stringLength);
    // SQLAllocHandle(SQL_HANDLE_DBC): the format driver's connection.
    SQLRETURN allocConnection(SQLHDBC* out);
    // SQLEndTran on the environment: every connection of it.
    SQLRETURN endTran(SQLSMALLINT completionType);

    void removeConnection(BaseConnection* connection);
    bool hasConnections() const;

private:
    SQLRETURN addConnection(BaseConnection* connection);

    SQLINTEGER OdbcVersion = 0;  // 0 until the application sets it
    SQLUINTEGER ConnectionPooling = SQL_CP_OFF;
    SQLUINTEGER CpMatch = SQL_CP_STRICT_MATCH;
    SQLINTEGER OutputNts = SQL_TRUE;
    // Guards Connections only; no other lock is taken while it is held
    // except a connection's own during SQLEndTran on the environment.
    mutable UtCriticalSection ConnectionsLock;
    std::vector<BaseConnection*> Connections;
};
