// The statement's running of an operation inside its tables' semaphores,
// shared by the statement's source files.
#pragma once

#include "basediag.h"
#include "flatshar.h"
#include "flatstmt.h"

// A semaphore that cannot be entered ends the entering: the operation does
// not run, and those already entered are left, in the same order.
template <typename Operation>
UtStatus FlatStatement::underTableLocks(Operation operation) {
    const U32 count = LockTables.getCount();
    U32 entered = 0;
    while (entered < count &&
           static_cast<FlatSharedDesc*>(LockTables[entered])->enterTableSemaphore() == UTSUCCESS)
        ++entered;
    const UtStatus status = entered == count ? operation() : UTFAILURE;
    for (U32 i = 0; i < entered; ++i)
        static_cast<FlatSharedDesc*>(LockTables[i])->exitTableSemaphore();
    return status;
}

template <typename Operation>
UtStatus FlatStatement::onDescriptor(Operation operation) {
    if (!FlatDesc)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    return underTableLocks([&] { return operation(FlatDesc); });
}
