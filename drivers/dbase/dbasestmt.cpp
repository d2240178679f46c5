#include "dbasestmt.h"

#include "basediag.h"
#include "dbaseconn.h"

DbaseStatement::DbaseStatement(DbaseConnection* connection) : FlatStatement(connection) {}

DbaseConnection* DbaseStatement::getDbaseConnection() const {
    return static_cast<DbaseConnection*>(getFlatConnection());
}

FlatDescriptor* DbaseStatement::allocCreateDesc() { return FlatStatement::allocCreateDesc(); }

FlatDescriptor* DbaseStatement::allocDropTableDesc() { return FlatStatement::allocDropTableDesc(); }
