// FlatSharedDesc: one open table of a connection, shared by every statement
// and cursor of the connection that uses it. It keeps the statements that
// use the table and the table semaphore, which serializes the statement
// operations that touch it.
//
// Every statement collects the tables it touches in a list ordered by
// ascending identifier (addToTableList) and enters their semaphores in that
// order, so two statements never wait for each other's tables in opposite
// orders.
#pragma once

#include "flat.h"
#include "utarray.h"
#include "utcriticalsection.h"

class FlatSharedDesc : public UtObject {
public:
    // Takes the connection's next table identifier.
    explicit FlatSharedDesc(FlatConnection* connection);

    U32 getIdentifier() const { return Identifier; }
    FlatConnection* getOwnerCon() const { return OwnerCon; }
    UtArray* getStatementList() { return &StatementList; }

    // Inserts this table into list, kept in ascending identifier order
    // without duplicates.
    UtStatus addToTableList(UtArray* list);

    UtStatus associateStatementToTable(FlatStatement* statement);
    // Removes every entry of the statement.
    void unassociateStatementFromTable(FlatStatement* statement);

    // Fails only when the system refuses the lock; the caller has then not
    // entered and must not exit.
    UtStatus enterTableSemaphore() { return TableLock.enter(); }
    void exitTableSemaphore() { TableLock.leave(); }

private:
    FlatConnection* OwnerCon;
    U32 Identifier;
    UtArray StatementList;
    UtCriticalSection TableLock;
};
