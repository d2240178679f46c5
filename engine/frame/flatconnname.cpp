// Table names and table files: reading a table name from SQL text, removing
// its quoting, finding its file, listing the tables of a directory.
#include "flatconn.h"

#include "basediag.h"
#include "bos.h"
#include "buttoken.h"
#include "flaterror.h"
#include "uterror.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <algorithm>
#include <cstring>

namespace {

bool isQuoteChar(U8 c) { return c == '\'' || c == '"' || c == '`' || c == '['; }

U8 closingQuoteChar(U8 open) { return open == '[' ? ']' : open; }

// Where the quoted part that opens at name[open] closes (a doubled closing
// quote inside stands for one), or 0 when it never closes.
size_t closingQuote(const U8* name, size_t open) {
    const U8 quote = closingQuoteChar(name[open]);
    for (size_t at = open + 1; name[at]; ++at)
        if (name[at] == quote) {
            if (name[at + 1] != quote)
                return at;
            ++at;
        }
    return 0;
}

const char* text(const U8* name) { return reinterpret_cast<const char*>(name); }

UtStatus copyName(U8* destination, const char* source, size_t length) {
    if (length >= FLAT_TABLE_NAME_SIZE)
        return utFail(UTMSG_BUFFER_TOO_SMALL);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
    return UTSUCCESS;
}

UtStatus noName(bool* found) {
    *found = false;
    return UTSUCCESS;
}

}  // namespace

UtStatus FlatConnection::parseTableName(const U8** position, U8* qualifier, U8* owner, U8* table) {
    U8 token[FLAT_TABLE_NAME_SIZE];
    if (buttoken(position, token, TOKEN_PATH | TOKEN_QUOTED | TOKEN_KEEPCASE, sizeof token) != UTSUCCESS)
        return UTFAILURE;
    flatStripEngrave(token);
    owner[0] = '\0';
    const char* name = text(token);
    const char* slash = std::strrchr(name, '/');
    const char* tableStart = slash ? slash + 1 : name;
    // Applications that join a catalog and a table with "." write sub/.t.
    if (slash && FixCatalogSeparator && *tableStart == '.')
        ++tableStart;
    if (!*tableStart) {
        addFlatSyntaxError(FLATMSG_TABLE_NAME_EXPECTED);
        return UTFAILURE;
    }
    // A name directly below the root keeps the root as its qualifier.
    const size_t qualifierLength = !slash ? 0 : slash == name ? 1 : size_t(slash - name);
    if (copyName(qualifier, name, qualifierLength) != UTSUCCESS)
        return UTFAILURE;
    return copyName(table, tableStart, std::strlen(tableStart));
}

void FlatConnection::flatStripEngrave(U8* name) const {
    if (!ColQuoteSupported)
        return;
    const U8 quote = IdentifierQuote;
    U8* out = name;
    for (const U8* in = name; *in;) {
        if (*in == quote) {
            if (in[1] == quote)
                *out++ = quote;
            in += in[1] == quote ? 2 : 1;
            continue;
        }
        for (const U8* next = utCharNext(in); in < next;)
            *out++ = *in++;
    }
    *out = '\0';
}

// A path may quote each of its parts ("my dir"/t): every part that is
// closed loses its quotes; a quote that never closes is kept as written.
void FlatConnection::stripQuoteChars(U8* name) const {
    size_t out = 0;
    size_t in = 0;
    while (name[in]) {
        const size_t close = isQuoteChar(name[in]) ? closingQuote(name, in) : 0;
        if (close == 0) {
            name[out++] = name[in++];
            continue;
        }
        const U8 quote = closingQuoteChar(name[in]);
        for (++in; in < close; ++in) {
            name[out++] = name[in];
            if (name[in] == quote)
                ++in;
        }
        in = close + 1;
    }
    name[out] = '\0';
}

// An empty database is the current directory, so a qualifier stays
// relative to it rather than becoming a directory below the root.
std::string FlatConnection::getQualifierDirectory(const U8* qualifier) const {
    const std::string database = getDatabaseName();
    if (!qualifier || !*qualifier)
        return database;
    if (qualifier[0] == '/' || database.empty())
        return text(qualifier);
    return database.back() == '/' ? database + text(qualifier) : database + "/" + text(qualifier);
}

UtStatus FlatConnection::getTableFullPath(const U8* name, char* path) {
    char directory[BOS_MAX_PATH];
    char base[BOS_MAX_FILE_NAME];
    char extension[BOS_MAX_FILE_NAME];
    if (bosParseName(text(name), directory, sizeof directory, base, sizeof base, extension,
                     sizeof extension) != UTSUCCESS)
        return UTFAILURE;
    // Without a name the path would be the directory's hidden ".ext" file.
    if (!*base) {
        addFlatSyntaxError(FLATMSG_TABLE_NAME_EXPECTED);
        return UTFAILURE;
    }
    std::vector<std::string> extensions = getTableExtensions();
    if (*extension) {
        // The name takes the driver's spelling of its extension.
        const auto own = std::find_if(extensions.begin(), extensions.end(), [&](const std::string& known) {
            return strEqualCi(reinterpret_cast<const U8*>(extension), reinterpret_cast<const U8*>(known.c_str()));
        });
        if (own == extensions.end()) {
            addFlatSyntaxError(FLATMSG_WRONG_EXTENSION, text(name));
            return UTFAILURE;
        }
        extensions.assign(1, std::string(*own));
    }
    const std::string folder = getQualifierDirectory(reinterpret_cast<const U8*>(directory));
    // The first extension whose file exists; none: a table yet to be
    // created, with the first extension.
    for (const std::string& own : extensions) {
        if (composeTablePath(folder, base, own, path) != UTSUCCESS)
            return UTFAILURE;
        bool exists = false;
        if (extensions.size() == 1 ||
            (doesTableExist(reinterpret_cast<const U8*>(path), &exists) == UTSUCCESS && exists))
            return UTSUCCESS;
        UtErrorKeeper::clearLastError();
    }
    return composeTablePath(folder, base, extensions.front(), path);
}

UtStatus FlatConnection::composeTablePath(const std::string& folder, const char* base,
                                          const std::string& extension, char* path) {
    char written[BOS_MAX_PATH];
    if (bospath(folder.c_str(), base, extension.c_str(), written, sizeof written) != UTSUCCESS)
        return UTFAILURE;
    return findTableFile(written, path);
}

// Table files written by other systems often have upper-case or mixed-case
// names while SQL text names them in any case, so a file whose name differs
// only in case is the table's when no file has the name as written. The
// lookup goes by the name without its quoting; a path that was not found
// another way is given back as written, quoting and all, so that a new
// table gets the name as written.
UtStatus FlatConnection::findTableFile(const char* written, char* path) {
    U8 unquoted[BOS_MAX_PATH];
    if (strCopy(unquoted, reinterpret_cast<const U8*>(written), sizeof unquoted) != UTSUCCESS)
        return UTFAILURE;
    flatStripEngrave(unquoted);
    if (bosFindPathIgnoringCase(text(unquoted), path, BOS_MAX_PATH) != UTSUCCESS)
        return UTFAILURE;
    if (std::strcmp(path, text(unquoted)) == 0)
        std::strcpy(path, written);
    return UTSUCCESS;
}

UtStatus FlatConnection::getExistingTablePath(const U8* qualifier, const U8* table, char* path) {
    if (getTableFullPath(qualifier, table, path) != UTSUCCESS)
        return UTFAILURE;
    bool exists = false;
    if (bosexist(path, &exists) != UTSUCCESS)
        return UTFAILURE;
    if (!exists) {
        addNativeResourceError(BASE_STATE_TABLE_NOT_FOUND, FLATMSG_TABLE_NOT_FOUND, path);
        return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus FlatConnection::getTableFullPath(const U8* qualifier, const U8* table, char* path) {
    const std::string name = qualifier && *qualifier ? std::string(text(qualifier)) + "/" + text(table)
                                                     : std::string(text(table));
    return getTableFullPath(reinterpret_cast<const U8*>(name.c_str()), path);
}

UtStatus FlatConnection::doesTableExist(const U8* path, bool* exists) {
    U8 unquoted[BOS_MAX_PATH];
    if (strCopy(unquoted, path, sizeof unquoted) != UTSUCCESS)
        return UTFAILURE;
    flatStripEngrave(unquoted);
    return bosexist(text(unquoted), exists);
}

UtStatus FlatConnection::closeTable(const U8* qualifier, const U8*, const U8* table) {
    char path[BOS_MAX_PATH];
    if (getTableFullPath(qualifier, table, path) != UTSUCCESS)
        return UTFAILURE;
    if (!isFileOpen(reinterpret_cast<const U8*>(path)))
        return UTSUCCESS;
    addNativeResourceError(BASE_STATE_NONE, FLATMSG_TABLE_IN_USE, text(table));
    return UTFAILURE;
}

const BaseTypeInfo* FlatConnection::getTypeInfoRow(const U8* typeName) const {
    for (U16 row = 0; row < getNumRowsTypeInfo(); ++row) {
        const BaseTypeInfo* info = getTypeInfo(row);
        if (info->TypeName && strEqualCi(reinterpret_cast<const U8*>(info->TypeName), typeName))
            return info;
    }
    return nullptr;
}

UtStatus FlatConnection::setDatabaseName(const U8* name) {
    // The driver moves first, so that a database it cannot open never
    // becomes the connection's.
    if (changeDatabase(name) != UTSUCCESS)
        return UTFAILURE;
    setCurrentCatalog(text(name));
    return UTSUCCESS;
}

// --- Catalog enumerations ------------------------------------------------------

UtStatus FlatConnection::getTable(const U8* qualifier, const U8*, bool firstCall, UtString* name,
                                  bool* found) {
    *found = false;
    if (firstCall) {
        NextFoundTable = 0;
        if (findTableNames(qualifier) != UTSUCCESS)
            return UTFAILURE;
    }
    if (NextFoundTable >= FoundTables.size())
        return UTSUCCESS;
    const std::string& table = FoundTables[NextFoundTable++];
    if (name->assign(UtSubString(reinterpret_cast<const U8*>(table.data()), static_cast<U32>(table.size()))) !=
        UTSUCCESS)
        return UTFAILURE;
    *found = true;
    return UTSUCCESS;
}

// Each table is listed once, by the name that opens it: the file name
// without one of the driver's extensions (in whatever case the file has
// it). A name that still holds a "." cannot be opened, as its last part
// reads as another extension, so it is left out. The names come in byte
// order; files of one name that differ in the case of the extension, or in
// the extension itself, give one name, since the name opens one of them.
UtStatus FlatConnection::findTableNames(const U8* qualifier) {
    const std::string directory = getQualifierDirectory(qualifier);
    std::vector<std::string> names;
    FoundTables.clear();
    for (const std::string& own : getTableExtensions()) {
        const std::string extension = own.empty() ? std::string() : "." + own;
        if (bosFindFiles(directory.c_str(), ("*" + extension).c_str(), &names) != UTSUCCESS)
            return UTFAILURE;
        for (const std::string& file : names) {
            std::string table = file.substr(0, file.size() - extension.size());
            if (!table.empty() && table.find('.') == std::string::npos)
                FoundTables.push_back(std::move(table));
        }
    }
    std::sort(FoundTables.begin(), FoundTables.end());
    FoundTables.erase(std::unique(FoundTables.begin(), FoundTables.end()), FoundTables.end());
    return UTSUCCESS;
}

// The kinds of name this connection has none of.
UtStatus FlatConnection::getQualifier(bool, UtString*, bool* found) { return noName(found); }
UtStatus FlatConnection::getView(const U8*, const U8*, bool, UtString*, bool* found) { return noName(found); }
UtStatus FlatConnection::getSystemTable(const U8*, const U8*, bool, UtString*, bool* found) {
    return noName(found);
}
UtStatus FlatConnection::getAlias(const U8*, const U8*, bool, UtString*, bool* found) { return noName(found); }
UtStatus FlatConnection::getSynonym(const U8*, const U8*, bool, UtString*, bool* found) {
    return noName(found);
}
UtStatus FlatConnection::getOwner(const U8*, bool, UtString*, bool* found) { return noName(found); }

const char* FlatConnection::getExt() const { return ""; }

std::vector<std::string> FlatConnection::getTableExtensions() const { return {getExt()}; }

UtStatus FlatConnection::allocCursor(FlatCursor** cursor) {
    *cursor = nullptr;
    addOdbcError(BASE_STATE_NOT_IMPLEMENTED);
    return UTFAILURE;
}
