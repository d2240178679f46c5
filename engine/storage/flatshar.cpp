#include "flatshar.h"

#include "flatconn.h"
#include "flatstmt.h"

FlatSharedDesc::FlatSharedDesc(FlatConnection* connection)
    : OwnerCon(connection), Identifier(connection->allocSharedID()) {}

UtStatus FlatSharedDesc::addToTableList(UtArray* list) {
    U32 position = 0;
    while (position < list->getCount()) {
        const U32 other = static_cast<FlatSharedDesc*>((*list)[position])->getIdentifier();
        if (other == Identifier)
            return UTSUCCESS;
        if (other > Identifier)
            break;
        ++position;
    }
    return list->addAtIndex(position, this);
}

UtStatus FlatSharedDesc::associateStatementToTable(FlatStatement* statement) {
    return StatementList.add(statement);
}

void FlatSharedDesc::unassociateStatementFromTable(FlatStatement* statement) {
    const UtObject* entry = statement;
    for (U32 i = StatementList.getCount(); i-- > 0;)
        if (StatementList[i] == entry)
            StatementList.removeAtIndex(i);
}
