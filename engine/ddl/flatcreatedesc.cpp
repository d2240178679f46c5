/*
 * Turns the text of a CREATE TABLE statement into a table name and a list of column definitions in
 * memory, checking each piece as it is read. parse takes the name, the parenthesised column list,
 * the column limit and then the leftover text. Each column goes through name, type, parameters,
 * default and nullability before it joins ColumnDefinitions. The steps read through a local cursor
 * and write it back to the caller only on success, so an optional clause can be tried and left
 * unread. parse does not empty the list, so cleanUp must run before the object parses again.
 */
#include "flatcreatedesc.h"

#include "basediag.h"
#include "baseconvert.h"
#include "baseinternaltype.h"
#include "basetypeinfo.h"
#include "bos.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flatdatavalue.h"
#include "flatddl.h"
#include "flatdefaultliteral.h"
#include "flaterror.h"
#include "flatstmt.h"
#include "uterror.h"
#include "utstr.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Table names are read with path and quote handling and keep their case, unlike column names,
// which are read as plain SQL words.
constexpr U16 NAME_TOKEN_FLAGS = TOKEN_PATH | TOKEN_QUOTED | TOKEN_KEEPCASE;
constexpr U32 WORD_SIZE = 80;
constexpr U32 DEFAULT_TOKEN_SIZE = 1024;

const char* chars(const U8* text) { return reinterpret_cast<const char*>(text); }
// The comparison is exact, case included, so a keyword matches only when buttoken delivers it in
// upper case.
bool isWord(const U8* token, const char* word) { return std::strcmp(chars(token), word) == 0; }

// Reads one statement word; *position moves only when it was read.
UtStatus readWord(const U8** position, U8* word, U32 size = WORD_SIZE) {
    return buttoken(position, word, TOKEN_SQLWORD, size);
}

// Builds the argument of a message that names a column and a limit: column PRICE with limit 15
// gives "PRICE, 15".
std::string withArgument(const U8* name, U32 number) {
    return std::string(chars(name)) + ", " + std::to_string(number);
}

}  // namespace

FlatCreateDesc::FlatCreateDesc(FlatStatement* owner) : FlatDescriptor(owner) {
    // The array deletes the definitions it still holds when it is destroyed, so the destructor has
    // nothing to add.
    ColumnDefinitions.setDeleteContentsOnDestruct(true);
}

FlatCreateDesc::~FlatCreateDesc() = default;

FlatConnection* FlatCreateDesc::connection() const { return OwnerStmt->getFlatConnection(); }

void FlatCreateDesc::cleanUp() {
    TableName[0] = '\0';
    ColumnDefinitions.deleteContents();
    UtErrorKeeper::clearLastError();
}

void FlatCreateDesc::setTableName(const U8* name) {
    // A longer name is cut to leave room for the terminator. Names from parseTableName fit as they
    // are, since its buffer has the same size.
    const size_t length = strnlen(chars(name), sizeof TableName - 1);
    std::memcpy(TableName, name, length);
    TableName[length] = '\0';
}

FlatColumnDefinition* FlatCreateDesc::getColumnDefinition(U16 column) const {
    return column < ColumnDefinitions.getCount()
               ? static_cast<FlatColumnDefinition*>(ColumnDefinitions[column])
               : nullptr;
}

// A null definition is taken as a failed allocation and reported as one. After a failed add the
// definition has been deleted, so the caller must not touch it again.
UtStatus FlatCreateDesc::addColumnDefinition(FlatColumnDefinition* definition) {
    if (!definition)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    if (ColumnDefinitions.add(definition) == UTSUCCESS)
        return UTSUCCESS;
    delete definition;
    return UTFAILURE;
}

void FlatCreateDesc::removeColumnDefinition(U16 column) {
    if (column < ColumnDefinitions.getCount())
        ColumnDefinitions.deleteAtIndex(column);
}

// --- Parsing -----------------------------------------------------------------------

UtStatus FlatCreateDesc::parse(const U8* text) {
    const U8* cursor = text;
    U8 word[WORD_SIZE];
    // CREATE TABLE, which the statement has classified already.
    if (readWord(&cursor, word) != UTSUCCESS || readWord(&cursor, word) != UTSUCCESS ||
        parseTableName(&cursor) != UTSUCCESS || parseColumnElements(&cursor) != UTSUCCESS)
        return UTFAILURE;
    // The limit is checked once the whole list has been read; 0 means the connection sets none.
    const U32 maxColumns = connection()->getInfo(SQL_MAX_COLUMNS_IN_TABLE);
    if (maxColumns != 0 && ColumnDefinitions.getCount() > maxColumns) {
        addFlatSyntaxError(FLATMSG_TOO_MANY_COLUMNS, std::to_string(maxColumns).c_str());
        return UTFAILURE;
    }
    return checkTrashAtEnd(cursor);
}

UtStatus FlatCreateDesc::parseTableName(const U8** position) {
    U8 name[FLAT_DDL_NAME_SIZE];
    const U8* cursor = *position;
    if (buttoken(&cursor, name, NAME_TOKEN_FLAGS, sizeof name) != UTSUCCESS)
        return UTFAILURE;
    // Quoting comes off before the test for an empty name, so quotes with nothing between them are
    // refused too. The "(" test catches CREATE TABLE (A INTEGER), where the name is left out.
    connection()->flatStripEngrave(name);
    if (name[0] == '\0' || isWord(name, "(")) {
        addFlatSyntaxError(FLATMSG_CREATE_TABLE_NAME_EXPECTED);
        return UTFAILURE;
    }
    if (canCreateTableName(name) != UTSUCCESS)
        return UTFAILURE;
    // Stored only after the hook has accepted it, without quoting; the full path built for the
    // check is not kept.
    setTableName(name);
    *position = cursor;
    return UTSUCCESS;
}

UtStatus FlatCreateDesc::canCreateTableName(const U8* name) {
    FlatConnection* con = connection();
    char path[BOS_MAX_PATH];
    char directory[BOS_MAX_PATH];
    char file[BOS_MAX_FILE_NAME];
    char extension[BOS_MAX_FILE_NAME];
    if (con->getTableFullPath(name, path) != UTSUCCESS ||
        bosParseName(path, directory, sizeof directory, file, sizeof file, extension,
                     sizeof extension) != UTSUCCESS)
        return UTFAILURE;
    // The directory is measured against the catalog limit and the file name against the table
    // limit, both taken from the full path rather than from the name as written. A limit of 0
    // switches its test off.
    const U32 maxDirectory = con->getInfo(SQL_MAX_CATALOG_NAME_LEN);
    const U32 maxTable = con->getInfo(SQL_MAX_TABLE_NAME_LEN);
    if ((maxDirectory != 0 && std::strlen(directory) > maxDirectory) ||
        (maxTable != 0 && std::strlen(file) > maxTable)) {
        addFlatSyntaxError(FLATMSG_NAME_TOO_LONG, chars(name));
        return UTFAILURE;
    }
    const U8* filePath = reinterpret_cast<const U8*>(path);
    // Asked before doesTableExist so that an open file gets its own message; both cases share the
    // same state.
    if (con->isFileOpen(filePath)) {
        addNativeResourceError(BASE_STATE_TABLE_EXISTS, FLATMSG_CREATE_TABLE_FILE_OPEN, path);
        return UTFAILURE;
    }
    bool exists = false;
    if (con->doesTableExist(filePath, &exists) != UTSUCCESS)
        return UTFAILURE;
    if (exists) {
        addNativeResourceError(BASE_STATE_TABLE_EXISTS, FLATMSG_TABLE_EXISTS, path);
        return UTFAILURE;
    }
    return UTSUCCESS;
}

// Called with the name already unquoted and case-folded but before its type is read, so an
// override can judge only the name.
UtStatus FlatCreateDesc::canCreateColumnName(const U8*) { return UTSUCCESS; }

UtStatus FlatCreateDesc::parseColumnElements(const U8** position) {
    const U8* cursor = *position;
    U8 word[WORD_SIZE];
    if (readWord(&cursor, word) != UTSUCCESS)
        return UTFAILURE;
    if (!isWord(word, "(")) {
        addFlatSyntaxError(FLATMSG_COLUMNS_OPEN_PAREN_EXPECTED);
        return UTFAILURE;
    }
    // Each round reads one column and the word after it, so a comma must be followed by another
    // column.
    for (;;) {
        if (parseColumnDefinition(&cursor) != UTSUCCESS || readWord(&cursor, word) != UTSUCCESS)
            return UTFAILURE;
        if (isWord(word, ")"))
            break;
        if (!isWord(word, ",")) {
            // The number is the count of columns read so far: (A INTEGER B INTEGER) stops at B and
            // reports 1.
            addFlatSyntaxError(FLATMSG_LIST_SEPARATOR_EXPECTED,
                               std::to_string(ColumnDefinitions.getCount()).c_str());
            return UTFAILURE;
        }
    }
    *position = cursor;
    return UTSUCCESS;
}

UtStatus FlatCreateDesc::parseColumnDefinition(const U8** position) {
    FlatConnection* con = connection();
    const U8* cursor = *position;
    U8 name[FLAT_COLUMN_NAME_SIZE];
    if (buttoken(&cursor, name, TOKEN_SQLWORD, sizeof name) != UTSUCCESS)
        return UTFAILURE;
    if (con->isColQuoteSupported())
        con->stripQuoteChars(name);
    // The name is folded before the hook and the duplicate test, so both see the form that will be
    // stored.
    switch (con->getInfo(SQL_QUOTED_IDENTIFIER_CASE)) {
    case SQL_IC_UPPER:
        strUpper(name);
        break;
    case SQL_IC_LOWER:
        strLower(name);
        break;
    default:
        break;
    }
    if (canCreateColumnName(name) != UTSUCCESS)
        return UTFAILURE;
    U16 row = 0;
    U16 width = 0;
    U16 scale = 0;
    FlatDataValue* defaultValue = nullptr;
    if (parseDataType(&cursor, name, &row) != UTSUCCESS ||
        parseCreateParams(&cursor, name, row, &width, &scale) != UTSUCCESS)
        return UTFAILURE;
    // parseCreateParams compares each number with the type's precision only. With precision 15,
    // (5, 7) passes there and is refused here because 7 > 5. A type without parameters has 0 for
    // both and passes.
    if (scale > width) {
        addFlatSyntaxError(FLATMSG_TOO_MANY_DECIMALS, chars(name));
        return UTFAILURE;
    }
    // DEFAULT is looked for before NOT NULL, so the order is fixed. In A INTEGER NOT NULL DEFAULT
    // 5, NOT NULL is consumed and DEFAULT is then reported as a missing list separator.
    if (parseDefaultValue(&cursor, name, &defaultValue) != UTSUCCESS)
        return UTFAILURE;
    auto* definition = new FlatColumnDefinition;
    if (!definition) {
        delete defaultValue;
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    // From here the definition owns the default value, so the later error paths delete only the
    // definition.
    definition->setDefaultValue(defaultValue);
    const bool notNull = isNotNull(&cursor);
    // Only a warning: the definition still records AllowNull as 0 and the column is added.
    if (notNull && !con->isSupportsNotNull())
        addOdbcWarning(BASE_STATE_GENERAL_WARNING, FLATMSG_NOT_NULL_IGNORED, chars(name));
    if (isColumnDefined(name)) {
        delete definition;
        addFlatSyntaxError(FLATMSG_DUPLICATE_COLUMN, chars(name));
        return UTFAILURE;
    }
    definition->setColumnName(name);
    definition->setTypeInfoRow(row);
    definition->setWidth(width);
    definition->setScale(scale);
    definition->setAllowNull(notNull ? 0 : 1);
    // addColumnDefinition deletes the definition when it fails, so nothing is freed here.
    if (addColumnDefinition(definition) != UTSUCCESS)
        return UTFAILURE;
    *position = cursor;
    return UTSUCCESS;
}

// Compares with the columns already added, so the check must run before the new definition joins
// the list.
bool FlatCreateDesc::isColumnDefined(const U8* name) const {
    const bool ignoreCase = connection()->isCaseInsensitiveFieldNames();
    for (U16 column = 0; column < getNumberOfColumns(); ++column) {
        const U8* other = getColumnDefinition(column)->getColumnName();
        if (ignoreCase ? strEqualCi(other, name) : std::strcmp(chars(other), chars(name)) == 0)
            return true;
    }
    return false;
}

UtStatus FlatCreateDesc::parseDataType(const U8** position, const U8* column, U16* row) {
    FlatDataTypeParser parser(connection());
    const U8* cursor = *position;
    // The error count tells whether whatTypeIsThis reported its own failure, so that a second
    // diagnostic is not added on top.
    const U32 errorsBefore = UtErrorKeeper::getErrorList()->getCount();
    if (parser.whatTypeIsThis(&cursor, row) != UTSUCCESS) {
        // An alias the driver could not add has said why already.
        if (UtErrorKeeper::getErrorList()->getCount() == errorsBefore)
            addFlatSyntaxError(FLATMSG_UNKNOWN_DATA_TYPE, chars(column));
        return UTFAILURE;
    }
    *position = cursor;
    return UTSUCCESS;
}

UtStatus FlatCreateDesc::parseCreateParams(const U8** position, const U8* column, U16 row,
                                           U16* width, U16* scale) {
    const BaseTypeInfo* info = connection()->getTypeInfo(row);
    *width = 0;
    *scale = 0;
    // Nothing is read for such a type. A "(" after it stays in the text and is refused by
    // parseColumnElements, which expects a comma or the closing parenthesis.
    if (info->CreateParamsID == BASE_CREATE_PARAMS_NONE)
        return UTSUCCESS;
    const U16 precision = U16(info->Precision);
    const U8* cursor = *position;
    U8 word[WORD_SIZE];
    if (readWord(&cursor, word) != UTSUCCESS)
        return UTFAILURE;
    // A type that takes parameters must have them; there is no default length.
    if (!isWord(word, "(")) {
        addFlatSyntaxError(FLATMSG_TYPE_PARAMS_EXPECTED, chars(column));
        return UTFAILURE;
    }
    if (readWord(&cursor, word) != UTSUCCESS ||
        BaseConvertNum(INTERNAL_TYPE_STRING, word, U32(std::strlen(chars(word))), INTERNAL_TYPE_U16,
                       width, sizeof *width, 0, 0, nullptr, nullptr) != UTSUCCESS)
        return UTFAILURE;
    if (*width == 0) {
        addFlatSyntaxError(FLATMSG_LENGTH_ZERO, chars(column));
        return UTFAILURE;
    }
    if (*width > precision) {
        addFlatSyntaxError(FLATMSG_LENGTH_TOO_LARGE, withArgument(column, precision).c_str());
        return UTFAILURE;
    }
    if (readWord(&cursor, word) != UTSUCCESS)
        return UTFAILURE;
    // The scale may be left out: (10) gives width 10 and scale 0. For a type with only a length,
    // (10, 2) skips this block and fails below, where ")" is expected.
    if (info->CreateParamsID == BASE_CREATE_PARAMS_PRECISION_SCALE && !isWord(word, ")")) {
        if (!isWord(word, ",")) {
            addFlatSyntaxError(FLATMSG_SCALE_SEPARATOR_EXPECTED, chars(column));
            return UTFAILURE;
        }
        if (readWord(&cursor, word) != UTSUCCESS)
            return UTFAILURE;
        // The whole word must be digits, so -1 and 2A are refused with a message about the scale.
        const size_t digits = std::strspn(chars(word), "0123456789");
        if (digits == 0 || word[digits] != '\0') {
            addFlatSyntaxError(FLATMSG_SCALE_NOT_NUMBER, chars(column));
            return UTFAILURE;
        }
        const unsigned long value = std::strtoul(chars(word), nullptr, 10);
        // The digit limit rejects very long numbers whatever strtoul makes of them, and the
        // precision test keeps the value within a U16 for the cast below.
        if (digits > 5 || value > precision) {
            addFlatSyntaxError(FLATMSG_SCALE_TOO_LARGE, withArgument(column, precision).c_str());
            return UTFAILURE;
        }
        *scale = U16(value);
        if (readWord(&cursor, word) != UTSUCCESS)
            return UTFAILURE;
    }
    if (!isWord(word, ")")) {
        addFlatSyntaxError(FLATMSG_TYPE_PARAMS_CLOSE_EXPECTED, chars(column));
        return UTFAILURE;
    }
    *position = cursor;
    return UTSUCCESS;
}

UtStatus FlatCreateDesc::parseDefaultValue(const U8** position, const U8* column,
                                           FlatDataValue** value) {
    *value = nullptr;
    const U8* cursor = *position;
    U8 token[DEFAULT_TOKEN_SIZE];
    if (readWord(&cursor, token, sizeof token) != UTSUCCESS)
        return UTFAILURE;
    // No default is a success with *value null. The position has not moved, so the word just read
    // is still there for isNotNull.
    if (!isWord(token, "DEFAULT"))
        return UTSUCCESS;
    if (!connection()->isSupportsNotNull()) {
        addFlatSyntaxError(FLATMSG_DEFAULT_NOT_SUPPORTED, chars(column));
        return UTFAILURE;
    }
    // The cursor already stands after DEFAULT, so the reader starts at the literal itself.
    if (FlatDefaultLiteral::read(connection(), &cursor, value) != UTSUCCESS)
        return UTFAILURE;
    *position = cursor;
    return UTSUCCESS;
}

// Text the tokenizer cannot read is not NOT NULL; the caller's next read
// reports it.
bool FlatCreateDesc::isNotNull(const U8** position) {
    UtErrorList* errors = UtErrorKeeper::getErrorList();
    const U32 errorsBefore = errors->getCount();
    const U8* cursor = *position;
    U8 first[WORD_SIZE];
    U8 second[WORD_SIZE];
    if (readWord(&cursor, first) != UTSUCCESS || !isWord(first, "NOT") ||
        readWord(&cursor, second) != UTSUCCESS || !isWord(second, "NULL")) {
        // Removes only what the reads above added; earlier entries, such as the warning for a
        // previous column, stay. The words are not consumed either, so a NOT without NULL is read
        // again by the caller and refused there.
        while (errors->getCount() > errorsBefore)
            errors->removeLast();
        return false;
    }
    *position = cursor;
    return true;
}
