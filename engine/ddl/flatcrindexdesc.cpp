/*
 * Parses CREATE INDEX into the descriptor's names, key columns and uniqueness, and holds the table
 * checks that index statements share. parse goes strictly left to right: optional UNIQUE, index
 * name, ON, table, column list, filter, end of text. The hooks run as their piece is read, so the
 * index name is judged before the table is known, and the column names after the table check has
 * filled TablePath. parse adds to the existing column list and can set Unique but not reset it, so
 * cleanUp must run before the object takes another statement.
 */
#include "flatcrindexdesc.h"

#include "basediag.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flaterror.h"
#include "flatstmt.h"
#include "uterror.h"
#include "utstr.h"

#include <sqlext.h>

#include <cstdio>
#include <cstring>

namespace {

// A table or index name keeps its case and may be quoted in parts.
constexpr U16 NAME_TOKEN_FLAGS = TOKEN_PATH | TOKEN_QUOTED | TOKEN_KEEPCASE;
// Equal to FLAT_DDL_COLUMN_NAME_SIZE, so a column name that fits the token buffer is not cut when
// FlatColumnIndex stores it.
constexpr U32 WORD_TOKEN_SIZE = 129;

const char* asText(const U8* bytes) { return reinterpret_cast<const char*>(bytes); }

// Copies as much of source as fits, ending on a whole character.
void copyName(U8* destination, const U8* source, U32 size) {
    if (strCopy(destination, source, size) == UTSUCCESS)
        return;
    // A name that does not fit is shortened rather than refused, so the error of the failed copy
    // is dropped.
    UtErrorKeeper::clearLastError();
    U32 length = 0;
    for (const U8* at = source; *at;) {
        const U8* next = utCharNext(at);
        // The >= keeps one byte for the terminator. With size 129 and 127 bytes taken, a two-byte
        // character would reach 129 and is left out whole, while a one-byte character still fits.
        if (length + U32(next - at) >= size)
            break;
        length += U32(next - at);
        at = next;
    }
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

}  // namespace

UtStatus flatReadDdlName(FlatConnection* connection, const U8** position, U8* name) {
    if (buttoken(position, name, NAME_TOKEN_FLAGS, FLAT_DDL_NAME_SIZE) != UTSUCCESS)
        return UTFAILURE;
    connection->flatStripEngrave(name);
    return UTSUCCESS;
}

UtStatus flatCheckIndexTable(FlatConnection* connection, const U8* name, U16 openMessage,
                             char* path) {
    if (connection->getTableFullPath(name, path) != UTSUCCESS)
        return UTFAILURE;
    U8* bytes = reinterpret_cast<U8*>(path);
    // Stripped in place, so the checks below, their messages and the caller all see the same
    // unquoted path.
    connection->flatStripEngrave(bytes);
    // The open check comes before the existence check and uses the message the caller chose for
    // its statement.
    if (flatCheckIndexTableClosed(connection, path, openMessage) != UTSUCCESS)
        return UTFAILURE;
    bool exists = false;
    if (connection->doesTableExist(bytes, &exists) != UTSUCCESS)
        return UTFAILURE;
    if (!exists)
        return addNativeResourceError(BASE_STATE_TABLE_NOT_FOUND, FLATMSG_TABLE_NOT_FOUND, path),
               UTFAILURE;
    return UTSUCCESS;
}

UtStatus flatCheckIndexTableClosed(FlatConnection* connection, const char* path, U16 openMessage) {
    if (!connection->isFileOpen(reinterpret_cast<const U8*>(path)))
        return UTSUCCESS;
    addFlatSyntaxError(openMessage, path);
    return UTFAILURE;
}

// --- FlatColumnIndex ---------------------------------------------------------

void FlatColumnIndex::setColumnName(const U8* name) { copyName(ColumnName, name, sizeof ColumnName); }

// --- FlatCrIndexDesc ---------------------------------------------------------

FlatCrIndexDesc::FlatCrIndexDesc(FlatStatement* owner) : FlatDescriptor(owner) {
    ColumnIdentifiers.setDeleteContentsOnDestruct(true);
}

void FlatCrIndexDesc::cleanUp() {
    IndexName[0] = '\0';
    TableName[0] = '\0';
    TablePath[0] = '\0';
    ColumnIdentifiers.deleteContents();
    Unique = 0;
    UtErrorKeeper::clearLastError();
}

void FlatCrIndexDesc::setIndexName(const U8* name) { copyName(IndexName, name, sizeof IndexName); }

void FlatCrIndexDesc::setTableName(const U8* name) { copyName(TableName, name, sizeof TableName); }

FlatColumnIndex* FlatCrIndexDesc::getColumnIdentifier(U16 number) const {
    return number < ColumnIdentifiers.getCount()
               ? static_cast<FlatColumnIndex*>(ColumnIdentifiers[number])
               : nullptr;
}

// Null is taken as a failed allocation and reported as one. After a failed add the column has been
// deleted and must not be used.
UtStatus FlatCrIndexDesc::addColumnIdentifier(FlatColumnIndex* column) {
    if (!column)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    if (ColumnIdentifiers.add(column) == UTSUCCESS)
        return UTSUCCESS;
    delete column;
    return UTFAILURE;
}

UtStatus FlatCrIndexDesc::parse(const U8* text) {
    U8 word[WORD_TOKEN_SIZE];
    const U8* cursor = text;
    if (buttoken(&cursor, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS ||
        buttoken(&cursor, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS)
        return UTFAILURE;
    // Without UNIQUE the second word is taken to be INDEX and is not compared; after UNIQUE one
    // more word is read and must be INDEX.
    if (strEqual(word, "UNIQUE")) {
        Unique = 1;
        if (buttoken(&cursor, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS)
            return UTFAILURE;
        if (!strEqual(word, "INDEX"))
            return addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, asText(word)), UTFAILURE;
    }
    if (parseIndexName(&cursor) != UTSUCCESS)
        return UTFAILURE;
    if (buttoken(&cursor, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS)
        return UTFAILURE;
    if (!strEqual(word, "ON"))
        return addFlatSyntaxError(FLATMSG_ON_EXPECTED), UTFAILURE;
    U8 table[FLAT_DDL_NAME_SIZE];
    if (flatReadDdlName(OwnerStmt->getFlatConnection(), &cursor, table) != UTSUCCESS ||
        canCreateIndexForTableName(table) != UTSUCCESS)
        return UTFAILURE;
    // Kept only once the table has passed its check.
    setTableName(table);
    if (parseColumnIdentifiers(&cursor) != UTSUCCESS)
        return UTFAILURE;
    // Tested after the whole list has been read; 0 means no limit.
    const U32 limit = OwnerStmt->getFlatConnection()->getInfo(SQL_MAX_COLUMNS_IN_INDEX);
    if (limit != 0 && ColumnIdentifiers.getCount() > limit) {
        char number[16];
        std::snprintf(number, sizeof number, "%u", unsigned(limit));
        return addFlatSyntaxError(FLATMSG_TOO_MANY_COLUMNS, number), UTFAILURE;
    }
    // An override that reads a clause must move the cursor past it, because checkTrashAtEnd gets
    // whatever is left.
    if (parseFilterCondition(&cursor) != UTSUCCESS)
        return UTFAILURE;
    return checkTrashAtEnd(cursor);
}

UtStatus FlatCrIndexDesc::parseIndexName(const U8** position) {
    U8 name[FLAT_DDL_NAME_SIZE];
    if (flatReadDdlName(OwnerStmt->getFlatConnection(), position, name) != UTSUCCESS ||
        canCreateIndexName(name) != UTSUCCESS)
        return UTFAILURE;
    setIndexName(name);
    return UTSUCCESS;
}

UtStatus FlatCrIndexDesc::canCreateIndexForTableName(const U8* name) {
    return flatCheckIndexTable(OwnerStmt->getFlatConnection(), name,
                               FLATMSG_CREATE_INDEX_TABLE_OPEN, TablePath);
}

// Only the format driver knows which names its index files can take.
UtStatus FlatCrIndexDesc::canCreateIndexName(const U8*) {
    return addOdbcError(BASE_STATE_NOT_IMPLEMENTED, FLATMSG_CREATE_INDEX_NOT_SUPPORTED),
           UTFAILURE;
}

// Since this refuses too, a driver that overrides only canCreateIndexName still fails at the first
// key column.
UtStatus FlatCrIndexDesc::canCreateColumnNameInIndex(const U8*) {
    return addOdbcError(BASE_STATE_NOT_IMPLEMENTED, FLATMSG_CREATE_INDEX_NOT_SUPPORTED),
           UTFAILURE;
}

// Succeeds without reading, so text after the column list goes on to checkTrashAtEnd.
UtStatus FlatCrIndexDesc::parseFilterCondition(const U8**) { return UTSUCCESS; }

// Stops just past the closing parenthesis. The position is advanced directly, so after a failure
// it may stand inside the list.
UtStatus FlatCrIndexDesc::parseColumnIdentifiers(const U8** position) {
    U8 word[WORD_TOKEN_SIZE];
    if (buttoken(position, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS)
        return UTFAILURE;
    if (!strEqual(word, "("))
        return addFlatSyntaxError(FLATMSG_INDEX_OPEN_PAREN_EXPECTED), UTFAILURE;
    for (;;) {
        if (parseOneColumn(position) != UTSUCCESS)
            return UTFAILURE;
        if (buttoken(position, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS)
            return UTFAILURE;
        if (strEqual(word, ")"))
            return UTSUCCESS;
        if (!strEqual(word, ",")) {
            char count[16];
            // The count is the number of columns read before the missing comma: (A B) reports 1.
            std::snprintf(count, sizeof count, "%u", unsigned(ColumnIdentifiers.getCount()));
            return addFlatSyntaxError(FLATMSG_LIST_SEPARATOR_EXPECTED, count), UTFAILURE;
        }
    }
}

UtStatus FlatCrIndexDesc::parseOneColumn(const U8** position) {
    FlatConnection* connection = OwnerStmt->getFlatConnection();
    U8 name[WORD_TOKEN_SIZE];
    if (buttoken(position, name, TOKEN_SQLWORD | TOKEN_KEEPCASE, sizeof name) != UTSUCCESS)
        return UTFAILURE;
    if (connection->isColQuoteSupported())
        connection->stripQuoteChars(name);
    // Catches a missing name: in (A,) the word after the comma is ")". The test follows the
    // unquoting, so a name left empty by it is refused as well.
    if (name[0] == '\0' || strEqual(name, ",") || strEqual(name, ")"))
        return addFlatSyntaxError(FLATMSG_INDEX_COLUMN_EXPECTED), UTFAILURE;
    if (canCreateColumnNameInIndex(name) != UTSUCCESS)
        return UTFAILURE;
    U16 descending = 0;
    // The direction is read through a copy of the position. When the word is neither ASC nor DESC,
    // it stays unread for parseColumnIdentifiers, which expects a comma or ")", and the key is
    // ascending.
    const U8* afterName = *position;
    U8 direction[WORD_TOKEN_SIZE];
    if (buttoken(&afterName, direction, TOKEN_SQLWORD, sizeof direction) != UTSUCCESS)
        return UTFAILURE;
    if (strEqual(direction, "ASC") || strEqual(direction, "DESC")) {
        descending = strEqual(direction, "DESC") ? 1 : 0;
        *position = afterName;
    }
    auto* column = new FlatColumnIndex;
    if (column) {
        column->setColumnName(name);
        column->setDescending(descending);
    }
    return addColumnIdentifier(column);
}
