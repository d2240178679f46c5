#include "dbasestmt.h"

#include "basediag.h"
#include "dbaseconn.h"
#include "dbasecrindexdesc.h"
#include "dbasedropindexdesc.h"

DbaseStatement::DbaseStatement(DbaseConnection* connection) : FlatStatement(connection) {}

DbaseConnection* DbaseStatement::getDbaseConnection() const {
    return static_cast<DbaseConnection*>(getFlatConnection());
}

FlatDescriptor* DbaseStatement::allocCreateDesc() { return FlatStatement::allocCreateDesc(); }

FlatDescriptor* DbaseStatement::allocDropTableDesc() { return FlatStatement::allocDropTableDesc(); }

FlatDescriptor* DbaseStatement::allocCrIndexDesc() {
    auto* desc = new DbaseCrIndexDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

FlatDescriptor* DbaseStatement::allocDropIndexDesc() {
    auto* desc = new DbaseDropIndexDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}
