/*
 * Hands out a new descriptor for CREATE TABLE and DROP TABLE, and meets both index statements with
 * an error and no descriptor.
 */
#include "textstmt.h"

#include "basediag.h"
#include "textconn.h"
#include "textcreatedesc.h"
#include "textdroptabledesc.h"
#include "textmsg.h"

TextStatement::TextStatement(TextConnection* connection) : FlatStatement(connection) {}

FlatDescriptor* TextStatement::allocCreateDesc() {
    FlatDescriptor* desc = new TextCreateDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

FlatDescriptor* TextStatement::allocDropTableDesc() {
    FlatDescriptor* desc = new TextDropTableDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

FlatDescriptor* TextStatement::allocCrIndexDesc() {
    // The error is recorded before the null return, so the reason is already on the statement when
    // the caller finds no descriptor.
    addNativeResourceError(BASE_STATE_NOT_IMPLEMENTED, TEXTMSG_NO_INDEXES);
    return nullptr;
}

FlatDescriptor* TextStatement::allocDropIndexDesc() {
    addNativeResourceError(BASE_STATE_NOT_IMPLEMENTED, TEXTMSG_NO_INDEXES);
    return nullptr;
}
