/*
 * Removes the table file and then its type file, once the path is known and the connection is
 * found writable.
 */
#include "textdroptabledesc.h"

#include "basediag.h"
#include "bos.h"
#include "flatconn.h"
#include "flatstmt.h"
#include "textmsg.h"
#include "texttypes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

UtStatus TextDropTableDesc::execute() {
    char path[BOS_MAX_PATH];
    if (pathToDrop(path) != UTSUCCESS)
        return UTFAILURE;
    FlatConnection* con = OwnerStmt->getFlatConnection();
    if (con->isOpenReadOnly())
        return textFail(TEXTMSG_READ_ONLY, path);
    try {
        // Built before the first removal, so that running out of memory here leaves both files in
        // place.
        const std::string typeFile = textTypeFilePath(path);
        // A file that is already gone is no failure, so a table without a type file can be
        // dropped.
        if (std::remove(path) != 0 && errno != ENOENT)
            return textFail(TEXTMSG_FILE_REMOVE, path, std::strerror(errno));
        if (std::remove(typeFile.c_str()) != 0 && errno != ENOENT)
            return textFail(TEXTMSG_FILE_REMOVE, typeFile.c_str(), std::strerror(errno));
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    return UTSUCCESS;
}
