#include "dbasedropindexdesc.h"

#include "basediag.h"
#include "bos.h"
#include "dbasefile.h"
#include "dbaseinf.h"
#include "dbasemsg.h"
#include "dbasepath.h"
#include "flatconn.h"
#include "flatcrindexdesc.h"
#include "flatstmt.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

namespace {

const char* asText(const U8* bytes) { return reinterpret_cast<const char*>(bytes); }

}  // namespace

UtStatus DbaseDropIndexDesc::canDropIndexName(const U8*) { return UTSUCCESS; }

UtStatus DbaseDropIndexDesc::execute() {
    try {
        const char* tablePath = getTablePath();
        FlatConnection* con = OwnerStmt->getFlatConnection();
        if (flatCheckIndexTableClosed(con, tablePath, FLATMSG_DROP_INDEX_TABLE_OPEN) != UTSUCCESS)
            return UTFAILURE;
        if (con->isOpenReadOnly())
            return dbaseFail(DBASEMSG_READ_ONLY, tablePath);
        // The table file is opened for its lock only, which every writer of
        // the table and of its .inf file takes.
        DbaseTableFile table;
        if (table.open(tablePath, false) != UTSUCCESS)
            return UTFAILURE;
        if (table.isReadOnly())
            return dbaseFail(DBASEMSG_READ_ONLY, tablePath);
        if (table.lockFile() != UTSUCCESS)
            return UTFAILURE;
        const UtStatus status = dropLocked(tablePath);
        table.unlockFile();
        return status;
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

UtStatus DbaseDropIndexDesc::dropLocked(const char* tablePath) {
    const std::string infPath = DbaseInfFile::pathOf(tablePath);
    DbaseInfContents contents;
    if (!infPath.empty() && DbaseInfFile::read(infPath.c_str(), &contents) != UTSUCCESS)
        return UTFAILURE;
    const auto entry = DbaseInfFile::findIndex(&contents, asText(getIdentifier()));
    if (entry == contents.Indexes.end())
        return dbaseFail(DBASEMSG_INDEX_NOT_FOUND, asText(getIdentifier()), tablePath);
    char written[BOS_MAX_PATH];
    char file[BOS_MAX_PATH];
    if (bospath(dbaseDirectoryOf(tablePath).c_str(), entry->File.c_str(), nullptr, written,
                sizeof written) != UTSUCCESS ||
        bosFindPathIgnoringCase(written, file, sizeof file) != UTSUCCESS)
        return UTFAILURE;
    contents.Indexes.erase(entry);

    // The entry goes first: a table whose .inf names a missing index opens
    // read only, while a stray .ndx file harms nothing.
    std::error_code error;
    if (contents.Indexes.empty() && contents.Columns.empty()) {
        if (!std::filesystem::remove(infPath, error) && error)
            return utFail(UTMSG_FILE_WRITE, infPath.c_str());
    } else if (DbaseInfFile::write(infPath.c_str(), contents) != UTSUCCESS) {
        return UTFAILURE;
    }
    // An entry such as ".." names no index file, and nothing is removed for it.
    if (std::filesystem::is_regular_file(file, error))
        std::filesystem::remove(file, error);
    return UTSUCCESS;
}
