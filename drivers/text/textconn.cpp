/*
 * Sets up a connection to a directory of text tables and hands the engine the statements, cursors
 * and type aliases that work on it. connectInit runs the base class's part, declares what the
 * format can do, then reads the settings into Defaults, Extensions, OpenReadOnly and CommitSync.
 * CREATE TABLE, the cursors and commits consult those fields later, so a setting that cannot be
 * taken stops the connection before a table is touched.
 */
#include "textconn.h"

#include "basediag.h"
#include "baseinfo.h"
#include "flatddl.h"
#include "textcurs.h"
#include "textinfo.h"
#include "textmsg.h"
#include "textstmt.h"

#include <sqlext.h>

#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <strings.h>

namespace {

// Names that portable DDL uses, for the column type that holds them.
const FlatTypeAlias TEXT_ALIASES[] = {
    {"CHAR", TEXT_ROW_VARCHAR},
    {"CHARACTER", TEXT_ROW_VARCHAR},
    {"CHAR VARYING", TEXT_ROW_VARCHAR},
    {"CHARACTER VARYING", TEXT_ROW_VARCHAR},
    {"NCHAR", TEXT_ROW_VARCHAR},
    {"NVARCHAR", TEXT_ROW_VARCHAR},
    {"TEXT", TEXT_ROW_STRING},
    {"CLOB", TEXT_ROW_STRING},
    {"LONG VARCHAR", TEXT_ROW_STRING},
    {"MEMO", TEXT_ROW_STRING},
    {"INT", TEXT_ROW_INTEGER},
    {"SMALLINT", TEXT_ROW_INTEGER},
    {"TINYINT", TEXT_ROW_INTEGER},
    {"LONG", TEXT_ROW_INTEGER},
    {"DECIMAL", TEXT_ROW_NUMERIC},
    {"DEC", TEXT_ROW_NUMERIC},
    {"NUMBER", TEXT_ROW_NUMERIC},
    {"FLOAT", TEXT_ROW_NUMERIC},
    {"DOUBLE", TEXT_ROW_REAL},
    {"DOUBLE PRECISION", TEXT_ROW_REAL},
    {"TIMESTAMP", TEXT_ROW_DATETIME},
    {"BOOL", TEXT_ROW_BOOLEAN},
    {"BIT", TEXT_ROW_BOOLEAN},
    {"LOGICAL", TEXT_ROW_BOOLEAN},
};

constexpr BaseInfoValue TEXT_INFO[] = {
    baseInfoText(SQL_DBMS_NAME, "Text"),
    // A text table is rewritten whole for any change; ALTER TABLE is not
    // offered.
    baseInfoU32(SQL_ALTER_TABLE, 0),
};
constexpr BaseInfoTable TEXT_INFO_TABLE = baseInfoTable(TEXT_INFO);

// Each name serves twice: as the connection keyword that is looked up and as the option name given
// to applyTextOption.
constexpr const char* TABLE_OPTIONS[] = {"Delimiter",  "Header",    "Encoding",  "DecimalComma",
                                         "InferTypes", "InferRows", "RaggedRows"};

// Null means the setting is absent and counts as off. "1" must match exactly, while "yes" and
// "true" match in either case.
bool isFlagOn(const char* value) {
    return value && (std::string_view(value) == "1" || strcasecmp(value, "yes") == 0 ||
                     strcasecmp(value, "true") == 0);
}

// Accepts the spellings of on and off and nothing else, so that ReadOnly=2 is reported instead of
// being taken for off. The value must not be null: isFlagOn answers false for null, and the string
// view built next needs a real string.
bool isFlagValue(const char* value) {
    return isFlagOn(value) || std::string_view(value) == "0" || strcasecmp(value, "no") == 0 ||
           strcasecmp(value, "false") == 0;
}

}  // namespace

UtStatus TextConnection::allocStatement(BaseStatement** out) {
    *out = new TextStatement(this);
    return *out ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
}

UtStatus TextConnection::connectInit() {
    // The base class goes first, so the capabilities set below stand over whatever it set.
    if (FlatConnection::connectInit() != UTSUCCESS)
        return UTFAILURE;
    setTypeInfo(TEXT_TYPE_ROWS, TEXT_ROW_COUNT);
    setInfoOverrides(&TEXT_INFO_TABLE);
    CanDoUpdate = true;
    CanDoDelete = true;
    CanDoInsert = true;
    CanHaveRowID = true;
    CaseInsensitiveFieldNames = true;
    // Every commit ends in the table's flushChanges, which writes the
    // changes the commit gathered: a text table is changed only there.
    UltraSafeCommit = true;
    // A commit that rewrites a file moves its records.
    AutoCommitPatchingNeeded = true;
    if (readTableOptions() != UTSUCCESS || readExtensions() != UTSUCCESS)
        return UTFAILURE;
    const char* readOnly = getConnectionValue("ReadOnly", "ReadOnly");
    if (readOnly && !isFlagValue(readOnly))
        return textFail(TEXTMSG_BAD_OPTION, "connection", (std::string("ReadOnly=") + readOnly).c_str());
    // The flag is only raised here: ReadOnly=0 does not lift a read-only state that was set
    // elsewhere.
    if (isFlagOn(readOnly))
        OpenReadOnly = true;
    const char* sync = getConnectionValue("CommitSync", "CSY");
    // Only the exact text "0" turns syncing off. An absent setting or another value leaves it on.
    CommitSync = !sync || std::strcmp(sync, "0") != 0;
    return UTSUCCESS;
}

UtStatus TextConnection::readTableOptions() {
    // Starting from fresh options drops what an earlier connect left, and an option the connection
    // does not name keeps its default.
    Defaults = TextTableOptions();
    for (const char* key : TABLE_OPTIONS) {
        const char* value = getConnectionValue(key, key);
        if (value && applyTextOption(Defaults, key, value, "connection") != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// A comma-separated list of plain extensions, without their ".".
UtStatus TextConnection::readExtensions() {
    // The defaults are in place before an item can be refused, so getExt, which takes the first
    // entry, has one to return.
    Extensions = {"csv", "tsv", "txt"};
    const char* value = getConnectionValue("Extensions", "Extensions");
    if (!value)
        return UTSUCCESS;
    std::vector<std::string> list;
    std::string_view rest = value;
    // The test for an empty list lets an empty setting enter the loop once, where it is refused as
    // an empty item. "csv, .tab" gives "csv" and "tab"; "csv," gives just "csv", because nothing
    // is left after the comma; "csv,,txt" is refused.
    while (!rest.empty() || list.empty()) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (!item.empty() && item.front() == '.')
            item.remove_prefix(1);
        // A dot inside the item is refused too: ".tab" has lost its leading dot by now, but
        // "tar.gz" still holds one.
        if (item.empty() || item.find_first_of("./\\*?") != std::string_view::npos)
            return textFail(TEXTMSG_BAD_OPTION, "connection", (std::string("Extensions=") + value).c_str());
        list.emplace_back(item);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    // The new list takes effect only once every item has passed.
    Extensions = std::move(list);
    return UTSUCCESS;
}

UtStatus TextConnection::allocCursor(FlatCursor** cursor) {
    *cursor = new TextFileCursor(this);
    return *cursor ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
}

UtStatus TextConnection::createAliases(FlatDataTypeParser* parser) {
    return parser->addAliases(TEXT_ALIASES, std::size(TEXT_ALIASES));
}

UtStatus TextConnection::prepareToCommit(FlatSharedDesc* table, FlatFileCursor** cursor) {
    return giveCommitCursor(new TextFileCursor(this), table, cursor);
}
