/*
 * Carries out CREATE TABLE by writing the table file, with a header line if the dialect has one,
 * and then the column type file beside it. Checks come first and return before a file exists; from
 * the creation on, failures are kept in a status, so that one place at the end can remove what was
 * written.
 */
#include "textcreatedesc.h"

#include "basediag.h"
#include "bos.h"
#include "flatconn.h"
#include "flatstmt.h"
#include "textconn.h"
#include "textinfo.h"
#include "textmsg.h"
#include "texttypes.h"
#include "textwriter.h"
#include "utpath.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

UtStatus TextCreateDesc::execute() {
    // The table may have appeared since the statement was prepared.
    if (canCreateTableName(TableName) != UTSUCCESS)
        return UTFAILURE;
    auto* con = static_cast<TextConnection*>(OwnerStmt->getFlatConnection());
    char written[BOS_MAX_PATH];
    if (con->getTableFullPath(TableName, written) != UTSUCCESS)
        return UTFAILURE;
    con->flatStripEngrave(reinterpret_cast<U8*>(written));
    if (con->isOpenReadOnly())
        return textFail(TEXTMSG_READ_ONLY, written);
    UtStatus status = UTSUCCESS;
    std::string path = written;
    std::string typeFile;
    bool created = false;
    try {
        // The connection's options are the base, and the settings file is read over them, so what
        // it says for this table wins.
        TextTableOptions options = con->getDefaultOptions();
        if (readTextSettings(utDirectoryOf(path), utFileNameOf(path), options) != UTSUCCESS)
            return UTFAILURE;
        if (!options.Dialect.Delimiter)
            options.Dialect.Delimiter = ',';
        std::vector<std::string_view> names;
        std::vector<TextColumnType> types;
        for (U16 n = 0; n < getNumberOfColumns(); ++n) {
            const FlatColumnDefinition* column = getColumnDefinition(n);
            names.emplace_back(reinterpret_cast<const char*>(column->getColumnName()));
            types.push_back(textColumnTypeOf(column->getTypeInfoRow(), column->getWidth(), column->getScale()));
        }
        TextWriter writer;
        status = writer.create(path, options.Dialect);
        // Cleanup depends on this flag: if the create itself fails, a file of that name is left
        // alone.
        created = status == UTSUCCESS;
        if (status == UTSUCCESS && options.Dialect.Header)
            status = writer.writeRecord(names.data(), U32(names.size()));
        if (status == UTSUCCESS)
            status = writer.sync();
        // The table file is synced and closed before the type file is begun, so a late write error
        // still prevents the type file.
        if (status == UTSUCCESS)
            status = writer.close();
        typeFile = textTypeFilePath(path);
        if (status == UTSUCCESS)
            status = writeTextTypeFile(typeFile, types);
    } catch (const std::bad_alloc&) {
        status = baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    if (status != UTSUCCESS && created) {
        std::remove(path.c_str());
        // The name is still empty when memory ran out before it was formed.
        if (!typeFile.empty())
            std::remove(typeFile.c_str());
    }
    return status;
}
