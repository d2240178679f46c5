/*
 * Compiles DELETE as a query and removes what that query finds. parse builds the query text, then
 * reads the next words itself to check FROM and the table name and to learn whether anything
 * follows. execute depends on that flag and on the compiled query, so parse must have succeeded
 * first. The inherited steps start the transaction, walk the rows and call back changeCurrentRow
 * for each.
 */
#include "flatdeletedesc.h"

#include "basediag.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flaterror.h"
#include "flatstmt.h"
#include "utstr.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr U32 WORD_SIZE = 80;
constexpr U32 NAME_SIZE = 1025;

}  // namespace

// DELETE FROM t ... is compiled as SELECT 1 FROM t ...: the words after
// DELETE are the SELECT's own, which its parser checks.
UtStatus FlatDeleteDesc::parse(const U8* text) {
    if (!OwnerStmt->getFlatConnection()->canDoDelete())
        return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
    const U8* position = text;
    U8 word[WORD_SIZE];
    if (buttoken(&position, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS)
        return UTFAILURE;
    const U8* rest = position;
    const std::size_t restLength = std::strlen(strChars(rest));
    std::unique_ptr<U8[]> select(new (std::nothrow) U8[restLength + 128]);
    if (!select)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    std::memcpy(select.get(), "SELECT 1 ", 9);
    // The extra byte is the terminator, so the text is closed by this copy: 9 bytes, the rest and
    // its zero stay within restLength + 128.
    std::memcpy(select.get() + 9, rest, restLength + 1);

    if (buttoken(&position, word, TOKEN_SQLWORD, sizeof word) != UTSUCCESS)
        return UTFAILURE;
    if (!strEqual(word, "FROM")) {
        addFlatSyntaxError(FLATMSG_DELETE_FROM_EXPECTED);
        return UTFAILURE;
    }
    U8 name[NAME_SIZE];
    if (buttoken(&position, name, TOKEN_SQLWORD, sizeof name) != UTSUCCESS)
        return UTFAILURE;
    if (name[0] == '\0') {
        addFlatSyntaxError(FLATMSG_DELETE_TABLE_EXPECTED);
        return UTFAILURE;
    }
    if (buttoken(&position, name, TOKEN_SQLWORD, sizeof name) != UTSUCCESS)
        return UTFAILURE;
    // Whatever follows the table name counts, an alias too; only a bare DELETE FROM t clears the
    // flag and gets the whole-table attempt.
    HasWhereClause = name[0] != '\0';
    return parseQuery(select.get());
}

UtStatus FlatDeleteDesc::execute() {
    if (startChanges() != UTSUCCESS)
        return UTFAILURE;
    if (!HasWhereClause) {
        unsigned int notDone = 1;
        if (ResultSet.deleteAllRows(&RecordCount, &notDone) != UTSUCCESS)
            return rollBack();
        if (!notDone)
            return commit();
        // Reached when the attempt succeeded but left notDone nonzero; the count starts over for
        // the row-by-row scan.
        RecordCount = 0;
    }
    return changeRows(ResultSet.useTwoPassDelete());
}

UtStatus FlatDeleteDesc::changeCurrentRow() { return ResultSet.deleteRow(); }
