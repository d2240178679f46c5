/*
 * Checks a DROP TABLE statement and keeps the table's name for a derived class that removes the
 * files. parse stores the name only once canDropTableName has accepted it. pathToDrop later runs
 * that same virtual check on the stored name, so an override applies both times.
 */
#include "flatdroptabledesc.h"

#include "basediag.h"
#include "bos.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flaterror.h"
#include "flatstmt.h"
#include "uterror.h"

#include <cstring>

namespace {

constexpr U16 NAME_TOKEN_FLAGS = TOKEN_PATH | TOKEN_QUOTED | TOKEN_KEEPCASE;

}  // namespace

void FlatDropTableDesc::cleanUp() {
    TableName[0] = '\0';
    UtErrorKeeper::clearLastError();
}

// A name too long for the member is cut to fit and still terminated. parse reads into a buffer of
// the same size, so its names are kept whole.
void FlatDropTableDesc::setTableName(const U8* name) {
    const size_t length = strnlen(reinterpret_cast<const char*>(name), sizeof TableName - 1);
    std::memcpy(TableName, name, length);
    TableName[length] = '\0';
}

UtStatus FlatDropTableDesc::parse(const U8* text) {
    const U8* cursor = text;
    U8 name[FLAT_DDL_NAME_SIZE];
    // DROP TABLE, which the statement has classified already.
    if (buttoken(&cursor, name, TOKEN_SQLWORD, sizeof name) != UTSUCCESS ||
        buttoken(&cursor, name, TOKEN_SQLWORD, sizeof name) != UTSUCCESS ||
        buttoken(&cursor, name, NAME_TOKEN_FLAGS, sizeof name) != UTSUCCESS)
        return UTFAILURE;
    OwnerStmt->getFlatConnection()->flatStripEngrave(name);
    if (name[0] == '\0' || std::strcmp(reinterpret_cast<const char*>(name), ";") == 0) {
        addFlatSyntaxError(FLATMSG_DROP_TABLE_NAME_EXPECTED);
        return UTFAILURE;
    }
    if (canDropTableName(name) != UTSUCCESS)
        return UTFAILURE;
    setTableName(name);
    return checkTrashAtEnd(cursor);
}

UtStatus FlatDropTableDesc::canDropTableName(const U8* name) {
    FlatConnection* con = OwnerStmt->getFlatConnection();
    char path[BOS_MAX_PATH];
    if (con->getTableFullPath(name, path) != UTSUCCESS)
        return UTFAILURE;
    // Both pointers name one buffer, so stripping through filePath also changes the path shown in
    // the diagnostics below.
    U8* filePath = reinterpret_cast<U8*>(path);
    con->flatStripEngrave(filePath);
    if (con->isFileOpen(filePath)) {
        addFlatSyntaxError(FLATMSG_DROP_TABLE_OPEN, path);
        return UTFAILURE;
    }
    bool exists = false;
    // The status tells whether the look-up worked, and exists holds its answer; both must be
    // tested.
    if (con->doesTableExist(filePath, &exists) != UTSUCCESS)
        return UTFAILURE;
    if (!exists) {
        addNativeResourceError(BASE_STATE_TABLE_NOT_FOUND, FLATMSG_TABLE_NOT_FOUND, path);
        return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus FlatDropTableDesc::pathToDrop(char* path) {
    if (canDropTableName(TableName) != UTSUCCESS)
        return UTFAILURE;
    FlatConnection* con = OwnerStmt->getFlatConnection();
    // canDropTableName keeps its path to itself, so the path is built again by the same two steps,
    // to match the one checked.
    if (con->getTableFullPath(TableName, path) != UTSUCCESS)
        return UTFAILURE;
    con->flatStripEngrave(reinterpret_cast<U8*>(path));
    return UTSUCCESS;
}
