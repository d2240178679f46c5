/*
 * Answers SQL text by keyword, with generated rows instead of stored data. Preparing a statement
 * splits the text into words and sets the flags, row total and column descriptions that later
 * calls go by. Forward and random fetches both move one shared row number, and reading a column
 * builds its value from that number, from a prepared string or from the received parameters. Row
 * changes go through a pending copy into a map laid over the generated rows, so later reads find
 * them there. The next prepare empties that map, the locks and the received parameters.
 */
#include "testdriver.h"

#include "baseconvert.h"
#include "basedatavalue.h"
#include "basedesc.h"
#include "basedriver.h"
#include "bos.h"
#include "utreplacestring.h"
#include "utstr.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Counted in characters; describeColumn makes 256 octets of it.
constexpr SQLULEN NAME_LENGTH = 64;
constexpr U32 DEFAULT_ROWS = 3;
constexpr U32 DEFAULT_TABLE_ROWS = 25;

// The type rows connectInit hands to the connection and describeColumn looks up by SQL type.
// VARCHAR and TEXT share SQL_VARCHAR, so the type code alone does not tell them apart.
constexpr BaseTypeInfo TYPE_INFO[] = {
    {"CHAR", SQL_CHAR, 254, "'", "'", "length", BASE_CREATE_PARAMS_LENGTH, SQL_NULLABLE, SQL_TRUE,
     SQL_SEARCHABLE, BASE_TYPEINFO_NULL, SQL_FALSE, BASE_TYPEINFO_NULL, "CHAR", BASE_TYPEINFO_NULL,
     BASE_TYPEINFO_NULL, SQL_CHAR, BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL},
    {"INTEGER", SQL_INTEGER, 10, nullptr, nullptr, nullptr, BASE_CREATE_PARAMS_NONE, SQL_NULLABLE,
     SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, SQL_FALSE, SQL_FALSE, "INTEGER", 0, 0, SQL_INTEGER,
     BASE_TYPEINFO_NULL, 10, BASE_TYPEINFO_NULL},
    {"VARCHAR", SQL_VARCHAR, 254, "'", "'", "max length", BASE_CREATE_PARAMS_LENGTH, SQL_NULLABLE,
     SQL_TRUE, SQL_SEARCHABLE, BASE_TYPEINFO_NULL, SQL_FALSE, BASE_TYPEINFO_NULL, "VARCHAR",
     BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL, SQL_VARCHAR, BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL,
     BASE_TYPEINFO_NULL},
    {"DATE", SQL_TYPE_DATE, 10, "'", "'", nullptr, BASE_CREATE_PARAMS_NONE, SQL_NULLABLE, SQL_FALSE,
     SQL_PRED_BASIC, BASE_TYPEINFO_NULL, SQL_FALSE, BASE_TYPEINFO_NULL, "DATE", BASE_TYPEINFO_NULL,
     BASE_TYPEINFO_NULL, SQL_DATETIME, SQL_CODE_DATE, BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL},
    {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 29, "'", "'", nullptr, BASE_CREATE_PARAMS_NONE, SQL_NULLABLE,
     SQL_FALSE, SQL_PRED_BASIC, BASE_TYPEINFO_NULL, SQL_FALSE, BASE_TYPEINFO_NULL, "TIMESTAMP", 0, 9,
     SQL_DATETIME, SQL_CODE_TIMESTAMP, BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL},
    {"TEXT", SQL_VARCHAR, 1000, "'", "'", nullptr, BASE_CREATE_PARAMS_NONE, SQL_NULLABLE, SQL_TRUE,
     SQL_SEARCHABLE, BASE_TYPEINFO_NULL, SQL_FALSE, BASE_TYPEINFO_NULL, "TEXT", BASE_TYPEINFO_NULL,
     BASE_TYPEINFO_NULL, SQL_VARCHAR, BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL, BASE_TYPEINFO_NULL},
};

// The words of the text, upper-cased, without the blanks between them.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::string word;
    // The blank added at the end closes the last word, so no push is needed after the loop.
    // "select rows 5" gives SELECT, ROWS and 5; punctuation stays attached, as in "?,".
    for (char c : text + " ") {
        if (utIsWhiteSpace(static_cast<U8>(c))) {
            if (!word.empty())
                result.push_back(word);
            word.clear();
        } else {
            // Only a to z are changed, so the bytes of multi-byte UTF-8 characters pass through
            // untouched.
            word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
    return result;
}

// The value of SELECT WIDTH: n characters cycling through one to four bytes.
std::string widthValue(U32 n) {
    // Four characters in a row take 1 + 2 + 3 + 4 = 10 bytes, so a width of 5 gives 11 bytes.
    static const char* const CYCLE[] = {"a", "\u00e9", "\u20ac", "\U0001D11E"};
    std::string value;
    for (U32 i = 0; i < n; ++i)
        value += CYCLE[i % 4];
    return value;
}

// What this format says of itself; the framework's table answers the rest.
// Rows of SELECT TABLE can be changed, added and locked.
constexpr U32 ROW_CHANGES_CA1 = SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE | SQL_CA1_BULK_ADD |
                                SQL_CA1_LOCK_EXCLUSIVE | SQL_CA1_LOCK_UNLOCK;
// The masks start from the BASE_ constants, so what the framework already offers stays in the
// answer and only the bits for changing and locking rows are added.
constexpr BaseInfoValue INFO_OVERRIDES[] = {
    baseInfoText(SQL_DBMS_NAME, "Test format"),
    baseInfoText(SQL_DBMS_VER, "01.00.0000"),
    baseInfoU32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, BASE_FORWARD_ONLY_CA1 | ROW_CHANGES_CA1),
    baseInfoU32(SQL_STATIC_CURSOR_ATTRIBUTES1, BASE_STATIC_CA1 | ROW_CHANGES_CA1),
    baseInfoU32(SQL_POS_OPERATIONS, BASE_POS_OPERATIONS | SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD),
    baseInfoU32(SQL_LOCK_TYPES, BASE_LOCK_TYPES | SQL_LCK_EXCLUSIVE | SQL_LCK_UNLOCK),
};
constexpr BaseInfoTable INFO_OVERRIDE_TABLE = baseInfoTable(INFO_OVERRIDES);

}  // namespace

BaseConnection* baseCreateConnection(BaseEnv* env) { return new TestConnection(env); }

UtStatus TestConnection::allocStatement(BaseStatement** out) {
    *out = new TestStatement(this);
    if (*out)
        return UTSUCCESS;
    addOdbcError(BASE_STATE_NO_MEMORY);
    return UTFAILURE;
}

UtStatus TestConnection::connectInit() {
    setTypeInfo(TYPE_INFO, static_cast<U16>(std::size(TYPE_INFO)));
    // The connection gets a pointer, so the table has to outlive it; as a namespace constant it
    // does.
    setInfoOverrides(&INFO_OVERRIDE_TABLE);
    if (const char* database = getConnectionValue("Database", "DB"))
        setCurrentCatalog(database);
    return UTSUCCESS;
}

// Only the presence of FailLogon counts, not its value: FailLogon=0 refuses the logon too.
UtStatus TestConnection::connectLogon() {
    if (!getConnectionValue("FailLogon", nullptr))
        return UTSUCCESS;
    addOdbcError(BASE_STATE_CANNOT_CONNECT);
    return UTFAILURE;
}

UtStatus TestConnection::expandNativeEscape(UtReplaceString* text, U32 remaining, U16 escapeType,
                                            U16 function) {
    // Type 1 and function 0 give "ESC(1,0)".
    const std::string mark = "ESC(" + std::to_string(escapeType) + "," + std::to_string(function) + ")";
    if (text->addBytes(reinterpret_cast<const U8*>(mark.data()), static_cast<U32>(mark.size())) != UTSUCCESS)
        return UTFAILURE;
    // Moves past the clause's contents after the mark went in, so that they stay in the text
    // behind it.
    return text->increaseInsertionPoint(remaining);
}

// Takes over a single information type, and only when the connection has the GetDataRules setting;
// everything else goes to the base class.
UtStatus TestConnection::getAskedForInfo(U16 infoType, BaseInfoValue* value, bool* answered) {
    const char* rules = infoType == SQL_GETDATA_EXTENSIONS ? getConnectionValue("GetDataRules", nullptr) : nullptr;
    *answered = rules != nullptr;
    if (!rules)
        return BaseConnection::getAskedForInfo(infoType, value, answered);
    *value = baseInfoU32(SQL_GETDATA_EXTENSIONS, 0);
    // GetDataRules=3 answers 3. If the text does not convert, the status reports it, although
    // answered is already true.
    return convert(reinterpret_cast<const U8*>(rules), &value->Number);
}

// Sets every flag anew, so that nothing of the statement prepared before shows through. "SELECT
// TABLE 5 BROKEN 3" gives IsTable, RowTotal 5 and BrokenRow 3.
UtStatus TestStatement::prepareCompile(BaseSqlString* sql) {
    const std::vector<std::string> text = words(sql->getString());
    IsSelect = !text.empty() && text[0] == "SELECT";
    // Stays empty unless the text begins with SELECT, so none of the keyword tests below can match
    // in any other statement.
    const std::string keyword = IsSelect && text.size() > 1 ? text[1] : "";
    Waits = keyword == "WAIT";
    IsDate = keyword == "DATE";
    IsTable = keyword == "TABLE";
    // These are the defaults; a number after ROWS or TABLE replaces them below, and
    // prepareParamEcho sets its own total.
    RowTotal = keyword == "DATE" || keyword == "WIDTH" ? 1 : IsTable ? DEFAULT_TABLE_ROWS : DEFAULT_ROWS;
    Width = 0;
    // Points into text, which lives until the end of this method. The third word is converted only
    // after ROWS, TABLE or WIDTH, so "SELECT NAME FROM T" does not fail on FROM.
    const U8* number = text.size() > 2 ? reinterpret_cast<const U8*>(text[2].c_str()) : nullptr;
    if (number && (keyword == "ROWS" || IsTable) && convert(number, &RowTotal) != UTSUCCESS)
        return UTFAILURE;
    // Rows count from 1, so 0 can stand for no broken row. The words are found by position: BROKEN
    // is recognised only after a row count.
    BrokenRow = 0;
    if (IsTable && text.size() > 4 && text[3] == "BROKEN" &&
        convert(reinterpret_cast<const U8*>(text[4].c_str()), &BrokenRow) != UTSUCCESS)
        return UTFAILURE;
    if (number && keyword == "WIDTH" && convert(number, &Width) != UTSUCCESS)
        return UTFAILURE;
    // Changed rows and locks last across executions and end here.
    Received.clear();
    Changed.clear();
    Locked.clear();
    Pending = MODIFY_NONE;
    Echo = ECHO_NONE;
    if (keyword == "PARAMS" || keyword == "CHUNKS")
        return prepareParamEcho(keyword == "CHUNKS");
    // Without a result set there are no columns to describe.
    if (!IsSelect)
        return allocArrays(0);
    if (IsTable)
        return describeTable();
    if (allocArrays(1) != UTSUCCESS)
        return UTFAILURE;
    if (IsDate)
        return describeColumn("DAY", SQL_TYPE_DATE, 0);
    // A width of 0, or none given, falls back to the plain form: VARCHAR(64) reading "row 1".
    return describeColumn("NAME", SQL_VARCHAR, Width ? Width : NAME_LENGTH);
}

// Fills one column record, counted from 1. allocArrays must have made the records first.
UtStatus TestStatement::describeColumn(const char* name, SQLSMALLINT type, SQLULEN length, U16 number) {
    BaseIRDRecord* column = getIRD()->getRecord(number);
    if (column->setName(name) != UTSUCCESS)
        return UTFAILURE;
    column->setConciseType(type);
    column->setTypeInfo(getOwnerCon()->getTypeInfo(getOwnerCon()->findTypeInfoRow(type)));
    // INTEGER, DOUBLE and DATE columns pass 0, which leaves both lengths as they are.
    if (length) {
        column->setLength(length);
        column->setOctetLength(static_cast<SQLLEN>(length * 4));  // UTF-8: up to 4 bytes a character
    }
    // The default for every column; callers whose column can hold NULL set SQL_NULLABLE after this
    // call, since it would be overwritten before.
    column->setNullable(SQL_NO_NULLS);
    return UTSUCCESS;
}

// Goes back before the first row, so executing again reads from the start, with the row changes
// kept. The columns of PARAMS wait until now to take the types of their parameters.
UtStatus TestStatement::executePreparedStmt() {
    RowsFetched = 0;
    return Echo == ECHO_VALUES ? describeParamColumns() : UTSUCCESS;
}

UtStatus TestStatement::fetchRow(U16* eof) {
    // Looks for a cancel every millisecond. The loop ends for a waiting statement only when
    // bosabort says so, which is why the next test can report a cancel without asking again.
    while (Waits && !bosabort())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Waits) {
        addOdbcError(BASE_STATE_CANCELLED);
        return UTFAILURE;
    }
    // Steps over deleted rows: with row 2 of 3 deleted, the fetch after row 1 moves to 2 here and
    // then delivers row 3.
    while (RowsFetched < RowTotal && isDeleted(RowsFetched + 1))
        ++RowsFetched;
    *eof = RowsFetched >= RowTotal;
    if (*eof)
        return UTSUCCESS;
    // The position moves on before the failure, so the next fetch continues with the row after the
    // broken one. A BrokenRow of 0 never matches, as the number is at least 1 here.
    if (++RowsFetched == BrokenRow)
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    makeRowValue();
    return UTSUCCESS;
}

void TestStatement::makeRowValue() {
    // Returning early also spares building a string for each row.
    if (IsTable)
        return;  // its values are made from the row number as they are read
    Value = IsDate ? "2000-01-31" : Width ? widthValue(Width) : "row " + std::to_string(RowsFetched);
}

// A deleted row of SELECT TABLE keeps its number and reads as gone (1).
UtStatus TestStatement::fetchRandomRow(U32 row, U16* status, U16 lock) {
    // Row 0 is excluded because BrokenRow 0 means none; otherwise asking for row 0 would fail
    // instead of giving status 3.
    if (row != 0 && row == BrokenRow)
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    *status = row == 0 || row > RowTotal ? 3 : isDeleted(row) ? 1 : 0;
    // Status 3 is a number outside 1..RowTotal; the position stays where it was.
    if (*status == 3)
        return UTSUCCESS;
    // A deleted row becomes the position as well, and checkChangeable then refuses to change it. A
    // forward fetch after this goes on from here.
    RowsFetched = row;
    if (lock)
        Locked.insert(row);
    makeRowValue();
    return UTSUCCESS;
}

// The column numbers given here are the ones getTableData and setTableColumn switch on, so the
// three must change together.
UtStatus TestStatement::describeTable() {
    if (allocArrays(4) != UTSUCCESS || describeColumn("ID", SQL_INTEGER, 0, 1) != UTSUCCESS ||
        describeColumn("NAME", SQL_VARCHAR, 20, 2) != UTSUCCESS ||
        describeColumn("VALUE", SQL_DOUBLE, 0, 3) != UTSUCCESS ||
        describeColumn("DAY", SQL_TYPE_DATE, 0, 4) != UTSUCCESS)
        return UTFAILURE;
    // Has to follow describeColumn, which marks every column as not nullable.
    getIRD()->getRecord(3)->setNullable(SQL_NULLABLE);
    return UTSUCCESS;
}

// The values of row RowsFetched of SELECT TABLE, in their native types:
// a name is short enough to stay within the string itself, so that reading
// a row allocates nothing.
UtStatus TestStatement::getTableData(U16 column, S16 cType, BaseOutString* out) {
    // Takes the changed row if there is one, so an update shows as soon as the row is read again.
    const TableRow row = currentRow(RowsFetched);
    switch (column) {
    case 1: return convertInternalToC(INTERNAL_TYPE_S32, &row.Id, sizeof row.Id, cType, out);
    case 2:
        return convertInternalToC(INTERNAL_TYPE_STRING, row.Name.data(), static_cast<U32>(row.Name.size()), cType,
                                  out);
    case 3:
        // A NULL row still carries a number (row 10 holds 15.0), so the flag has to be tested
        // before converting.
        return row.ValueNull ? out->setNull()
                             : convertInternalToC(INTERNAL_TYPE_F64, &row.Value, sizeof row.Value, cType, out);
    default: return convertInternalToC(INTERNAL_TYPE_DATE, &row.Day, sizeof row.Day, cType, out);
    }
}

// Chooses the source by the kind of statement. A prepare sets at most one of IsTable and Echo.
UtStatus TestStatement::getData(U16 column, S16 cType, BaseOutString* out) {
    if (IsTable)
        return getTableData(column, cType, out);
    if (Echo != ECHO_NONE)
        return getParamData(column, cType, out);
    // The remaining statements have a single column, so the column number is not needed.
    return convertInternalToC(INTERNAL_TYPE_STRING, Value.data(), static_cast<U32>(Value.size()), cType, out);
}

// -1 is the ODBC answer for a count that is not known, as usual for a SELECT.
UtStatus TestStatement::rowCount(S32* rows) {
    *rows = IsSelect ? -1 : 1;
    return UTSUCCESS;
}

// --- Parameters -------------------------------------------------------------

namespace {

// The length of a parameter column until its parameter gives one, and of a marker that is not
// bound.
constexpr SQLULEN PARAM_TEXT_LENGTH = 255;

// Picks the form in which a received value is kept: the small integers widen to S32, and types not
// listed, DECIMAL and NUMERIC among them, are kept as text.
U16 internalTypeOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        return INTERNAL_TYPE_S32;
    case SQL_BIGINT:
        return INTERNAL_TYPE_S64;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return INTERNAL_TYPE_F64;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return INTERNAL_TYPE_RAW;
    case SQL_TYPE_DATE:
        return INTERNAL_TYPE_DATE;
    case SQL_TYPE_TIME:
        return INTERNAL_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
        return INTERNAL_TYPE_TIMESTAMP;
    case SQL_GUID:
        return INTERNAL_TYPE_GUID;
    default:
        return INTERNAL_TYPE_STRING;
    }
}

// The enum value is the index, so the names must stand in the order of ParamBindChunkType.
const char* chunkName(ParamBindChunkType chunk) {
    static const char* const NAMES[] = {"ENTIRETY", "START", "MIDDLE", "END", "CANCEL"};
    return NAMES[chunk];
}

}  // namespace

// Describes one text column for each parameter marker: two markers give P1 and P2, or C1 and C2
// for chunks. The chunk columns stay text, while describeParamColumns retypes the others at
// execution.
UtStatus TestStatement::prepareParamEcho(bool chunks) {
    Echo = chunks ? ECHO_CHUNKS : ECHO_VALUES;
    RowTotal = 1;
    const U16 count = getNumParams();
    if (allocArrays(count) != UTSUCCESS)
        return UTFAILURE;
    for (U16 n = 1; n <= count; ++n) {
        const std::string name = (chunks ? "C" : "P") + std::to_string(n);
        if (describeColumn(name.c_str(), SQL_VARCHAR, PARAM_TEXT_LENGTH, n) != UTSUCCESS)
            return UTFAILURE;
        getIRD()->getRecord(n)->setNullable(SQL_NULLABLE);
    }
    return UTSUCCESS;
}

// Replaces the provisional VARCHAR(255) set at prepare with the type, length, precision and scale
// of each parameter.
UtStatus TestStatement::describeParamColumns() {
    for (U16 n = 1; n <= getNumParams(); ++n) {
        const BaseIPDRecord* param = getParam(n);
        BaseIRDRecord* column = getIRD()->getRecord(n);
        column->setConciseType(param->getConciseType());
        column->setTypeInfo(getOwnerCon()->getTypeInfo(getOwnerCon()->findTypeInfoRow(param->getConciseType())));
        column->setLength(param->getLength() ? param->getLength() : PARAM_TEXT_LENGTH);
        // Read back from the column, so the fallback length counts too: 255 characters give 1020
        // octets.
        column->setOctetLength(static_cast<SQLLEN>(column->getLength() * 4));
        column->setPrecision(param->getPrecision());
        column->setScale(param->getScale());
        column->setNullable(SQL_NULLABLE);
    }
    return UTSUCCESS;
}

// Converts one piece and appends it, so a value sent in parts grows in order. The length must not
// be negative, as it sizes the buffer; bindParam returns before this for NULL.
UtStatus TestStatement::receiveBytes(U16 param, const void* data, S32 length, ReceivedParam* received) {
    const BaseIPDRecord* record = getParam(param);
    // Room for the widest form of any value: UTF-16 as UTF-8, bytes as hex.
    std::string buffer(std::max<size_t>(64, static_cast<size_t>(length) * 4), '\0');
    U32 written = 0;
    if (convertCToInternal(getParamCType(param), data, static_cast<U32>(length), received->InternalType,
                           buffer.data(), static_cast<U32>(buffer.size()), &written,
                           record->getPrecision(), record->getScale()) != UTSUCCESS)
        return UTFAILURE;
    // Only the bytes written count; the buffer is larger, 64 bytes for a piece of 10 and 400 for
    // one of 100.
    received->Value.append(buffer.data(), written);
    return UTSUCCESS;
}

UtStatus TestStatement::bindParam(U16 param, const void* data, S32 length, ParamBindChunkType chunk) {
    // Grows to the highest parameter seen, so parameters may arrive in any order. The reference
    // below is taken after the resize, which could move the elements.
    if (Received.size() < param)
        Received.resize(param);
    ReceivedParam& received = Received[param - 1];
    // The pieces are not emptied when a new value starts, so a second execution adds to the list
    // of the first.
    if (!received.Pieces.empty())
        received.Pieces += ' ';
    received.Pieces += length < 0 ? std::string("NULL")
                                  : std::string(chunkName(chunk)) + "(" + std::to_string(length) + ")";
    // A negative length is how NULL arrives.
    received.Null = length < 0;
    // A new or cancelled value drops the bytes so far; a MIDDLE piece skips this and is appended.
    // The internal type must be set here, before receiveBytes converts into it.
    if (chunk == PARAM_BIND_ENTIRETY || chunk == PARAM_BIND_START || chunk == PARAM_BIND_CANCEL) {
        received.Value.clear();
        received.InternalType = internalTypeOf(getParam(param)->getConciseType());
    }
    // END only closes the value: it is listed among the pieces, but no data is read from it.
    if (received.Null || chunk == PARAM_BIND_END || chunk == PARAM_BIND_CANCEL)
        return UTSUCCESS;
    return receiveBytes(param, data, length, &received);
}

UtStatus TestStatement::describeParam(U16 param, BaseParamDescription* out) {
    if (getParam(param))
        return BaseStatement::describeParam(param, out);
    out->SqlType = SQL_VARCHAR;
    out->ColumnSize = PARAM_TEXT_LENGTH;
    return UTSUCCESS;
}

UtStatus TestStatement::getParamData(U16 column, S16 cType, BaseOutString* out) {
    // Stands in for a parameter that never arrived, which therefore reads as empty text, not as
    // NULL.
    const ReceivedParam none;
    const ReceivedParam& received = column <= Received.size() ? Received[column - 1] : none;
    // Comes before the NULL test, so that a NULL parameter shows the word NULL among its pieces.
    if (Echo == ECHO_CHUNKS)
        return convertInternalToC(INTERNAL_TYPE_STRING, received.Pieces.data(),
                                  static_cast<U32>(received.Pieces.size()), cType, out);
    if (received.Null)
        return out->setNull();
    return convertInternalToC(received.InternalType, received.Value.data(),
                              static_cast<U32>(received.Value.size()), cType, out);
}

// --- Row changes of SELECT TABLE --------------------------------------------

namespace {

bool isDateTimeType(U16 type) {
    return type == INTERNAL_TYPE_DATE || type == INTERNAL_TYPE_TIME || type == INTERNAL_TYPE_TIMESTAMP;
}

UtStatus convertValue(const BaseDataValue& value, U16 toType, void* to, U32 toLength, bool* truncated,
                      U32* written) {
    // A date or time type on either side needs the date converter; both are called with the same
    // arguments.
    const auto convert = isDateTimeType(value.Type) || isDateTimeType(toType) ? BaseConvertDateTime : BaseConvertNum;
    return convert(value.Type, value.Buffer, value.Length, toType, to, toLength, 0, 0, truncated, written);
}

// Must agree with the length describeTable gives the NAME column.
constexpr U32 NAME_CHARACTERS = 20;

U32 characterCount(const std::string& utf8) {
    // Skips UTF-8 continuation bytes, whose top bits are 10, so that a character counts once
    // however many bytes it takes.
    return static_cast<U32>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

// Derives the whole row from its number, which must be at least 1. Row 30 has a NULL value and the
// day 2000-02-02: 29 / 28 = 1 gives month 2, 29 % 28 = 1 gives day 2. Months of 28 days keep every
// date valid, and row 337 starts again at 2000-01-01.
TestStatement::TableRow TestStatement::tableRow(U32 number) {
    TableRow row;
    row.Id = static_cast<S32>(number);
    row.Name = "name " + std::to_string(number);
    row.ValueNull = number % 10 == 0;
    row.Value = number * 1.5;
    row.Day = {2000, static_cast<SQLUSMALLINT>(1 + (number - 1) / 28 % 12),
               static_cast<SQLUSMALLINT>(1 + (number - 1) % 28)};
    return row;
}

// Returns a copy, so the caller can alter it without touching the stored row. Deleted rows come
// back too, with their flag set.
TestStatement::TableRow TestStatement::currentRow(U32 number) const {
    const auto changed = Changed.find(number);
    return changed != Changed.end() ? changed->second : tableRow(number);
}

bool TestStatement::isDeleted(U32 number) const {
    const auto changed = Changed.find(number);
    return changed != Changed.end() && changed->second.Deleted;
}

// Only the rows of SELECT TABLE can change, and only the one the statement
// stands on.
UtStatus TestStatement::checkChangeable() const {
    if (!IsTable)
        return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
    // Position 0 is before the first row, where nothing has been fetched yet.
    if (RowsFetched == 0 || RowsFetched > RowTotal || isDeleted(RowsFetched))
        return baseFailStatus(BASE_STATE_BAD_CURSOR_POSITION);
    return UTSUCCESS;
}

UtStatus TestStatement::prepareForUpdate() {
    if (checkChangeable() != UTSUCCESS)
        return UTFAILURE;
    // Works on a copy: columns not set keep their values, and an abandoned change leaves Changed
    // as it was.
    PendingRow = currentRow(RowsFetched);
    Pending = MODIFY_UPDATE;
    return UTSUCCESS;
}

UtStatus TestStatement::prepareForInsert() {
    if (!IsTable)
        return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
    // Starts from the values of the number insertRow will assign, which serve as defaults for
    // columns not set. No current row is needed.
    PendingRow = tableRow(RowTotal + 1);
    Pending = MODIFY_INSERT;
    return UTSUCCESS;
}

UtStatus TestStatement::setTableColumn(U16 column, const BaseDataValue& value, TableRow* row) {
    if (value.IsNull) {
        if (column != 3)
            return baseFailStatus(BASE_STATE_INTEGRITY);
        row->ValueNull = true;
        return UTSUCCESS;
    }
    bool truncated = false;
    U32 written = 0;
    switch (column) {
    case 1:
        // Changes only the ID shown; the row is still found by its position number.
        return convertValue(value, INTERNAL_TYPE_S32, &row->Id, sizeof row->Id, nullptr, nullptr);
    case 2: {
        // 20 characters of up to 4 bytes each in UTF-8.
        char text[NAME_CHARACTERS * 4];
        if (convertValue(value, INTERNAL_TYPE_STRING, text, sizeof text, &truncated, &written) != UTSUCCESS)
            return UTFAILURE;
        const std::string name(text, written);
        // Both tests are needed: 21 plain letters fit the 80 bytes but are too many characters,
        // while a longer text is cut off by the buffer.
        if (truncated || characterCount(name) > NAME_CHARACTERS)
            return baseFailStatus(BASE_STATE_RIGHT_TRUNCATION);
        row->Name = name;
        return UTSUCCESS;
    }
    case 3:
        // The copied row may have been NULL, and the flag would hide the new number.
        row->ValueNull = false;
        return convertValue(value, INTERNAL_TYPE_F64, &row->Value, sizeof row->Value, nullptr, nullptr);
    default:
        return convertValue(value, INTERNAL_TYPE_DATE, &row->Day, sizeof row->Day, nullptr, nullptr);
    }
}

UtStatus TestStatement::updateColumn(U16 column, const BaseDataValue* value) {
    // Serves updates and inserts alike, once either has been prepared. A column that fails leaves
    // the change pending, to be stored or abandoned later.
    if (Pending == MODIFY_NONE)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    if (column == 0 || column > 4)
        return baseFailStatus(BASE_STATE_BAD_DESC_INDEX);
    return setTableColumn(column, *value, &PendingRow);
}

UtStatus TestStatement::updateRow() {
    if (Pending != MODIFY_UPDATE)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    // Stored under the current position, so no fetch may move it between prepareForUpdate and this
    // call.
    Changed[RowsFetched] = PendingRow;
    Pending = MODIFY_NONE;
    return UTSUCCESS;
}

UtStatus TestStatement::insertRow() {
    if (Pending != MODIFY_INSERT)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    // With 25 rows the new one becomes row 26, the number prepareForInsert took its defaults from.
    // The position itself does not move.
    Changed[++RowTotal] = PendingRow;
    Pending = MODIFY_NONE;
    return UTSUCCESS;
}

UtStatus TestStatement::deleteRow() {
    if (checkChangeable() != UTSUCCESS)
        return UTFAILURE;
    TableRow row = currentRow(RowsFetched);
    // Marks the row instead of removing it, so RowTotal and the numbers of the other rows stay the
    // same. Needs no prepare step.
    row.Deleted = true;
    Changed[RowsFetched] = row;
    return UTSUCCESS;
}

// Abandoning a change that was never started is an error, as rolling back
// no transaction would be in an engine.
UtStatus TestStatement::abortRowModification() {
    if (Pending == MODIFY_NONE)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    Pending = MODIFY_NONE;
    return UTSUCCESS;
}

UtStatus TestStatement::unlockRandomRow(U32 row) {
    // Locks are a set, so a row locked twice is free after one unlock, and unlocking a row that is
    // not locked fails.
    if (!Locked.erase(row))
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    return UTSUCCESS;
}
