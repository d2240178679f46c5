#include "baseconn.h"

namespace {

// Answers that hold for this connection only: its data source, database,
// user, mode and driver library. They live as long as the connection's
// settings do, which outlasts the call that reads them.
bool findLiveInfo(const BaseConnection& connection, U16 infoType, BaseInfoValue* value) {
    switch (infoType) {
    case SQL_DATA_SOURCE_NAME:
        *value = baseInfoText(infoType, connection.getDataSourceName());
        return true;
    case SQL_DATABASE_NAME:
    // A file database has no server: its directory is where the data lives.
    case SQL_SERVER_NAME:
        *value = baseInfoText(infoType, connection.getDatabaseName());
        return true;
    case SQL_USER_NAME:
        *value = baseInfoText(infoType, connection.getUserID());
        return true;
    case SQL_DATA_SOURCE_READ_ONLY:
        *value = baseInfoText(infoType, connection.isReadOnly() ? "Y" : "N");
        return true;
    case SQL_DRIVER_NAME:
        *value = baseInfoText(infoType, connection.getDllName());
        return true;
    case SQL_IDENTIFIER_CASE:
        *value = baseInfoU16(infoType, connection.areTableNamesCaseInsensitive() ? SQL_IC_MIXED
                                                                                  : SQL_IC_SENSITIVE);
        return true;
    default:
        return false;
    }
}

}  // namespace

UtStatus BaseConnection::findInfo(U16 infoType, BaseInfoValue* value, bool* found) {
    bool answered = false;
    if (getAskedForInfo(infoType, value, &answered) != UTSUCCESS)
        return UTFAILURE;
    if (answered || findLiveInfo(*this, infoType, value)) {
        *found = true;
        return UTSUCCESS;
    }
    const BaseInfoTable* chain[] = {InfoOverrides, InfoTable, &baseFrameworkInfo()};
    const BaseInfoValue* entry = baseFindInfoInChain(chain, 3, infoType);
    *found = entry != nullptr;
    if (entry)
        *value = *entry;
    return UTSUCCESS;
}

U32 BaseConnection::getInfo(U16 infoType) {
    BaseInfoValue value{};
    bool found = false;
    if (findInfo(infoType, &value, &found) != UTSUCCESS) {
        // The engine asks for limits and capabilities and cannot report a
        // failure here: it reads "none", and the failure is not left behind
        // to turn a later success into a warning.
        UtErrorKeeper::clearLastError();
        return 0;
    }
    if (!found || value.Kind == BASE_INFO_TEXT)
        return 0;
    return value.Number;
}
