/*
 * Creates the dBASE descriptors behind the overridden alloc methods of FlatStatement, each built
 * on the statement that is asked for it. The base class holds the connection, and
 * getDbaseConnection hands it back under its driver type.
 */
#include "dbasestmt.h"

#include "basediag.h"
#include "dbaseconn.h"
#include "dbasecreatedesc.h"
#include "dbasecrindexdesc.h"
#include "dbasedropindexdesc.h"
#include "dbasedroptabledesc.h"

DbaseStatement::DbaseStatement(DbaseConnection* connection) : FlatStatement(connection) {}

DbaseConnection* DbaseStatement::getDbaseConnection() const {
    // The unchecked downcast holds because the constructor takes nothing but a DbaseConnection to
    // pass to the base.
    return static_cast<DbaseConnection*>(getFlatConnection());
}

FlatDescriptor* DbaseStatement::allocCreateDesc() {
    FlatDescriptor* desc = new DbaseCreateDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

FlatDescriptor* DbaseStatement::allocDropTableDesc() {
    FlatDescriptor* desc = new DbaseDropTableDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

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
