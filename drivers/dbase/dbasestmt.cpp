#include "dbasestmt.h"

#include "basediag.h"
#include "dbasealtertabledesc.h"
#include "dbaseconn.h"

DbaseStatement::DbaseStatement(DbaseConnection* connection) : FlatStatement(connection) {}

DbaseConnection* DbaseStatement::getDbaseConnection() const {
    return static_cast<DbaseConnection*>(getFlatConnection());
}

FlatDescriptor* DbaseStatement::allocAlterTableDesc() {
    auto* desc = new DbaseAlterTableDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

FlatDescriptor* DbaseStatement::allocCreateDesc() { return FlatStatement::allocCreateDesc(); }

FlatDescriptor* DbaseStatement::allocDropTableDesc() { return FlatStatement::allocDropTableDesc(); }
