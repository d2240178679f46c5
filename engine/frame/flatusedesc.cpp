#include "flatusedesc.h"

#include "basediag.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flaterror.h"
#include "flatstmt.h"

#include <cstring>
#include <new>

namespace {

// A database name is a path: it keeps its case, and a part in quotes may
// hold blanks.
constexpr U16 NAME_TOKEN_FLAGS = TOKEN_PATH | TOKEN_QUOTED;
constexpr U32 NAME_TOKEN_SIZE = 1025;

}  // namespace

FlatUseDesc::~FlatUseDesc() { delete[] Database; }

UtStatus FlatUseDesc::parse(const U8* text) {
    U8 name[NAME_TOKEN_SIZE];
    const U8* cursor = text;
    if (buttoken(&cursor, name, NAME_TOKEN_FLAGS, sizeof name) != UTSUCCESS ||
        buttoken(&cursor, name, NAME_TOKEN_FLAGS, sizeof name) != UTSUCCESS)
        return UTFAILURE;
    if (name[0] == '\0' || std::strcmp(reinterpret_cast<const char*>(name), ";") == 0) {
        addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, "USE");
        return UTFAILURE;
    }
    // A word after the name would otherwise be dropped without a word.
    if (checkTrashAtEnd(cursor) != UTSUCCESS)
        return UTFAILURE;
    OwnerStmt->getFlatConnection()->stripQuoteChars(name);
    const size_t length = std::strlen(reinterpret_cast<const char*>(name));
    U8* copy = new (std::nothrow) U8[length + 1];
    if (!copy)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    std::memcpy(copy, name, length + 1);
    delete[] Database;
    Database = copy;
    return UTSUCCESS;
}

UtStatus FlatUseDesc::execute() { return OwnerStmt->getFlatConnection()->setDatabaseName(Database); }
