// The shared descriptor's evaluation context, apart from the rest of the
// descriptor so that a driver that compiles no expression over its tables
// does not need the expression evaluator.
#include "flatconn.h"
#include "flatopst.h"
#include "flatshar.h"

UtStatus FlatSharedDesc::initializeGlobalInfo(FlatConnection* connection, bool intlSort) {
    auto* info = new FlatOpStreamGlobalInfo();
    if (!info)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    info->setAnsiSql(false);
    info->setConnection(connection);
    info->setIntlSort(intlSort);
    if (info->createStack() != UTSUCCESS) {
        delete info;
        return UTFAILURE;
    }
    delete GlobalInfo;
    GlobalInfo = info;
    return UTSUCCESS;
}
