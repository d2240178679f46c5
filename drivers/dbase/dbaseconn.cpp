#include "dbaseconn.h"

#include "basediag.h"
#include "baseinfo.h"
#include "dbasecodepage.h"
#include "dbasecurs.h"
#include "dbasemsg.h"
#include "dbasestmt.h"
#include "dbasetypes.h"
#include "flatddl.h"
#include "flatstmt.h"

#include <cstring>
#include <iterator>
#include <new>

namespace {

// Names that portable DDL uses, for the dBASE type that holds them best.
const FlatTypeAlias DBASE_ALIASES[] = {
    {"VARCHAR", DBASE_ROW_CHAR},
    {"CHARACTER", DBASE_ROW_CHAR},
    {"CHAR VARYING", DBASE_ROW_CHAR},
    {"CHARACTER VARYING", DBASE_ROW_CHAR},
    {"NCHAR", DBASE_ROW_CHAR},
    {"NVARCHAR", DBASE_ROW_CHAR},
    {"TEXT", DBASE_ROW_MEMO},
    {"CLOB", DBASE_ROW_MEMO},
    {"LONG VARCHAR", DBASE_ROW_MEMO},
    {"DECIMAL", DBASE_ROW_NUMERIC},
    {"DEC", DBASE_ROW_NUMERIC},
    {"NUMBER", DBASE_ROW_NUMERIC},
    {"INTEGER", DBASE_ROW_LONG},
    {"INT", DBASE_ROW_LONG},
    {"SMALLINT", DBASE_ROW_LONG},
    {"TINYINT", DBASE_ROW_LONG},
    {"BIGINT", DBASE_ROW_LONG},
    {"DOUBLE", DBASE_ROW_BINARY_DOUBLE},
    {"DOUBLE PRECISION", DBASE_ROW_BINARY_DOUBLE},
    {"REAL", DBASE_ROW_BINARY_DOUBLE},
    {"BOOLEAN", DBASE_ROW_LOGICAL},
    {"BOOL", DBASE_ROW_LOGICAL},
    {"BIT", DBASE_ROW_LOGICAL},
    {"LONG VARBINARY", DBASE_ROW_BINARY_MEMO},
    {"VARBINARY", DBASE_ROW_BINARY_MEMO},
};

// What the format itself sets as limits: a record holds at most 255 fields
// (the most any variant allows) in at most 65,535 bytes.
constexpr BaseInfoValue DBASE_INFO[] = {
    baseInfoText(SQL_DBMS_NAME, "dBASE"),
    // ALTER TABLE adds columns (one or a list, with a DEFAULT) and drops
    // one, refusing to drop a column an index uses; CASCADE is refused.
    baseInfoU32(SQL_ALTER_TABLE, SQL_AT_ADD_COLUMN | SQL_AT_DROP_COLUMN | SQL_AT_ADD_COLUMN_SINGLE |
                                     SQL_AT_ADD_COLUMN_DEFAULT | SQL_AT_DROP_COLUMN_DEFAULT |
                                     SQL_AT_DROP_COLUMN_RESTRICT),
    baseInfoU16(SQL_MAX_COLUMNS_IN_TABLE, 255),
    baseInfoU32(SQL_MAX_ROW_SIZE, 65535),
};
constexpr BaseInfoTable DBASE_INFO_TABLE = baseInfoTable(DBASE_INFO);

}  // namespace

UtStatus DbaseConnection::allocStatement(BaseStatement** out) {
    *out = new DbaseStatement(this);
    return *out ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
}

UtStatus DbaseConnection::connectInit() {
    if (FlatConnection::connectInit() != UTSUCCESS)
        return UTFAILURE;
    setTypeInfo(DBASE_TYPE_ROWS, DBASE_ROW_COUNT);
    setInfoOverrides(&DBASE_INFO_TABLE);
    CanDoUpdate = true;
    CanDoDelete = true;
    CanDoInsert = true;
    CanDoLocking = true;
    CanHaveIndex = true;
    CanHaveRowID = true;
    CaseInsensitiveFieldNames = true;
    // Defaults and NOT NULL live in the table's .inf file.
    SupportsNotNull = true;
    // Blank text is the empty string, not NULL: a dBASE table cannot tell
    // them apart, and "" round-trips.
    AllBlanksMeansNull = false;
    const char* codePage = getConnectionValue("CodePage", "CP");
    CodePageSetting = codePage ? codePage : "";
    const char* sync = getConnectionValue("CommitSync", "CSY");
    CommitSync = !sync || std::strcmp(sync, "0") != 0;
    return checkCodePageSetting();
}

// A setting that names no page the system converts fails the connection,
// rather than each table later at its first use.
UtStatus DbaseConnection::checkCodePageSetting() const {
    if (CodePageSetting.empty())
        return UTSUCCESS;
    std::string name;
    if (!DbaseCodePage::nameOfCodePageText(CodePageSetting.c_str(), &name))
        return dbaseFail(DBASEMSG_UNKNOWN_CODE_PAGE, CodePageSetting.c_str());
    DbaseCodePage page;
    return page.select(name.c_str());
}

UtStatus DbaseConnection::allocCursor(FlatCursor** cursor) {
    *cursor = new DbaseFileCursor(this);
    return *cursor ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
}

UtStatus DbaseConnection::createAliases(FlatDataTypeParser* parser) {
    return parser->addAliases(DBASE_ALIASES, std::size(DBASE_ALIASES));
}

UtStatus DbaseConnection::prepareToCommit(FlatSharedDesc* table, FlatFileCursor** cursor) {
    return giveCommitCursor(new DbaseFileCursor(this), table, cursor);
}
