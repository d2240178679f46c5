#include "flatdropindexdesc.h"

#include "basediag.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flatcrindexdesc.h"
#include "flaterror.h"
#include "flatstmt.h"
#include "uterror.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <cstring>

namespace {

constexpr U32 WORD_TOKEN_SIZE = 129;

// Copies at most size - 2 bytes of source, ending on a whole character.
void copyShortName(U8* destination, const U8* source, U32 size) {
    U32 length = 0;
    for (const U8* at = source; *at;) {
        const U8* next = utCharNext(at);
        if (length + U32(next - at) > size - 2)
            break;
        length += U32(next - at);
        at = next;
    }
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

bool isBlank(U8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void FlatDropIndexDesc::cleanUp() {
    Qualifier[0] = '\0';
    Identifier[0] = '\0';
    TablePath[0] = '\0';
    UtErrorKeeper::clearLastError();
}

void FlatDropIndexDesc::setQualifier(const U8* name) {
    copyShortName(Qualifier, name, sizeof Qualifier);
}

void FlatDropIndexDesc::setIdentifier(const U8* name) {
    copyShortName(Identifier, name, sizeof Identifier);
}

UtStatus FlatDropIndexDesc::parse(const U8* text) {
    U8 word[WORD_TOKEN_SIZE];
    const U8* cursor = text;
    if (buttoken(&cursor, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS ||
        buttoken(&cursor, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS ||
        parseQualifier(&cursor) != UTSUCCESS)
        return UTFAILURE;
    U8 name[FLAT_DDL_NAME_SIZE];
    if (buttoken(&cursor, name, TOKEN_SQLWORD | TOKEN_KEEPCASE, sizeof name) != UTSUCCESS)
        return UTFAILURE;
    OwnerStmt->getFlatConnection()->stripQuoteChars(name);
    if (name[0] == '\0' || strEqual(name, ";"))
        return addFlatSyntaxError(FLATMSG_DROP_INDEX_NAME_EXPECTED), UTFAILURE;
    // Cut short, the name could be another index's.
    const U32 length = U32(std::strlen(reinterpret_cast<const char*>(name)));
    if (length > sizeof Identifier - 2)
        return utFailWithText(UTMSG_TOKEN_TOO_LONG, name, length);
    if (canDropIndexName(name) != UTSUCCESS)
        return UTFAILURE;
    setIdentifier(name);
    // A word after the index name would otherwise be dropped unseen.
    return checkTrashAtEnd(cursor);
}

// The table is the text up to the first ".", so a table name holds no
// "." of its own here: its extension cannot be written.
UtStatus FlatDropIndexDesc::parseQualifier(const U8** position) {
    const U8* start = *position;
    while (isBlank(*start))
        ++start;
    const U8* dot = reinterpret_cast<const U8*>(std::strchr(reinterpret_cast<const char*>(start), '.'));
    if (!dot || dot == start)
        return addFlatSyntaxError(FLATMSG_DROP_INDEX_NAME_EXPECTED), UTFAILURE;
    const U8* end = dot;
    while (end > start && isBlank(end[-1]))
        --end;
    U8 table[FLAT_DDL_NAME_SIZE];
    const size_t length = size_t(end - start);
    if (length >= sizeof table)
        return addFlatSyntaxError(FLATMSG_DROP_INDEX_NAME_EXPECTED), UTFAILURE;
    std::memcpy(table, start, length);
    table[length] = '\0';
    OwnerStmt->getFlatConnection()->flatStripEngrave(table);
    if (isValidQualifier(table) != UTSUCCESS)
        return UTFAILURE;
    setQualifier(table);
    *position = dot + 1;
    return UTSUCCESS;
}

UtStatus FlatDropIndexDesc::isValidQualifier(const U8* table) {
    return flatCheckIndexTable(OwnerStmt->getFlatConnection(), table,
                               FLATMSG_DROP_INDEX_TABLE_OPEN, TablePath);
}

// Only the format driver knows which of its files an index name means.
UtStatus FlatDropIndexDesc::canDropIndexName(const U8*) {
    return addOdbcError(BASE_STATE_NOT_IMPLEMENTED, FLATMSG_DROP_INDEX_NOT_SUPPORTED), UTFAILURE;
}
