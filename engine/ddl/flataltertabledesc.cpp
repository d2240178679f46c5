/*
 * Carries out ADD and DROP COLUMN by writing SQL texts and running them through descriptors the
 * statement supplies, while the records are copied directly between two cursors. Parsing leaves
 * the table name, the dropped field's number or the text of the added definitions in members;
 * execute rebuilds from these after repeating the checks against the table as it then stands. One
 * buffer holds each generated text in turn, so a text must be run or copied before the next is
 * written. TemporaryTableCreated decides whether a failure drops the temporary table.
 */
#include "flataltertabledesc.h"

#include "baseattr.h"
#include "basediag.h"
#include "basetypeinfo.h"
#include "buttoken.h"
#include "flatcurs.h"
#include "flatdatavalue.h"
#include "flatdefaultliteral.h"
#include "flaterror.h"
#include "flatndx.h"
#include "flatowned.h"
#include "flatstmt.h"
#include "uterror.h"
#include "utstr.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

namespace {

// readWord passes this as the buffer's size, so a word buffer handed to it must be at least this
// large.
constexpr U32 WORD_SIZE = 80;

const char* chars(const U8* text) { return reinterpret_cast<const char*>(text); }
const U8* bytes(const char* text) { return reinterpret_cast<const U8*>(text); }
bool isWord(const U8* token, const char* word) { return std::strcmp(chars(token), word) == 0; }

// Reads without TOKEN_KEEPCASE because isWord compares exactly with upper-case keywords; the name
// after DROP is read with that flag instead.
UtStatus readWord(const U8** position, U8* word) {
    return buttoken(position, word, TOKEN_SQLWORD, WORD_SIZE);
}

// Names joined as the messages that name several things show them.
std::string names(std::initializer_list<const U8*> parts) {
    // Column CITY and table CUST give "CITY, CUST".
    std::string joined;
    for (const U8* part : parts) {
        if (!joined.empty())
            joined += ", ";
        joined += chars(part);
    }
    return joined;
}

BaseAttrValue numberValue(SQLULEN number) {
    BaseAttrValue value;
    value.Number = number;
    return value;
}

// A generated statement written into the statement buffer; text that would
// not fit marks the statement as too long instead of running past the end.
class StatementText {
public:
    StatementText(U8* buffer, U8 quote) : Buffer(buffer), Quote(quote) { Buffer[0] = '\0'; }

    StatementText& add(const char* text) { return add(text, std::strlen(text)); }
    StatementText& add(const U8* text) { return add(chars(text)); }
    StatementText& add(const std::string& text) { return add(text.data(), text.size()); }
    StatementText& add(const char* text, size_t length) {
        // The >= keeps one byte for the terminator: with 65530 bytes used, 5 more fit and the
        // terminator takes index 65535, while 6 more are refused. TooLong stays set, so a later,
        // shorter piece cannot be appended after a gap.
        if (TooLong || Used + length >= FLAT_ALTER_BUFFER_SIZE) {
            TooLong = true;
            return *this;
        }
        std::memcpy(Buffer + Used, text, length);
        Used += length;
        Buffer[Used] = '\0';
        return *this;
    }
    // A name in the connection's identifier quotes: `name`.
    StatementText& addQuoted(const U8* name) { return addQuote().add(name).addQuote(); }
    // `qualifier/table`
    StatementText& addTable(const U8* qualifier, const U8* table) {
        // Both parts share one pair of quotes. An empty qualifier drops the slash as well, leaving
        // only the quoted table name.
        addQuote();
        if (qualifier[0] != '\0')
            add(qualifier).add("/");
        return add(table).addQuote();
    }
    // Text is added without checking each step; the builder must end with this call, which turns
    // an overflow into a diagnostic naming the table.
    UtStatus finish(const U8* table) const {
        if (!TooLong)
            return UTSUCCESS;
        addNativeResourceError(BASE_STATE_NONE, FLATMSG_ALTER_STATEMENT_TOO_LONG, chars(table));
        return UTFAILURE;
    }

private:
    // Quote is a single byte without a terminator, so its length is given instead of being
    // measured.
    StatementText& addQuote() { return add(reinterpret_cast<const char*>(&Quote), 1); }

    U8* Buffer;
    U8 Quote;
    size_t Used = 0;
    bool TooLong = false;
};

}  // namespace

FlatAlterTableDesc::FlatAlterTableDesc(FlatStatement* owner) : FlatCreateDesc(owner) {
    std::srand(unsigned(std::time(nullptr)));
    char name[FLAT_ALTER_NAME_SIZE];
    // The remainder runs from 0 to 99998 and is padded with zeros to five digits: 42 gives
    // AT_00042.
    std::snprintf(name, sizeof name, "AT_%05g", double(std::rand() % 99999));
    setTempTableName(bytes(name));
}

FlatAlterTableDesc::~FlatAlterTableDesc() {
    delete[] AddColumnList;
    freeCreateIndexList();
}

// Frees the texts the list owns and empties it, so that neither the destructor nor another
// execution meets pointers already freed.
void FlatAlterTableDesc::freeCreateIndexList() {
    for (U32 k = 0; k < CreateIndexList.getCount(); ++k)
        delete[] static_cast<U8*>(CreateIndexList[k]);
    CreateIndexList.shrink(0);
}

void FlatAlterTableDesc::setTempTableName(const U8* name) {
    const size_t length = strnlen(chars(name), sizeof TempTableName - 1);
    std::memcpy(TempTableName, name, length);
    TempTableName[length] = '\0';
}

// Opens a table under the Qualifier and Owner that parsing stored, so the same call serves the old
// table and the temporary one. The caller owns the cursor it gets.
UtStatus FlatAlterTableDesc::openTableCursor(const U8* table, FlatCursor** cursor) {
    return connection()->openCursor(cursor, Qualifier, Owner, table, nullptr, nullptr);
}

// --- Parsing -----------------------------------------------------------------------

UtStatus FlatAlterTableDesc::parse(const U8* text) {
    // The strings built for messages can throw; the exception becomes a status here, so callers
    // only have to look at the result.
    try {
        return parseStatement(text);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

UtStatus FlatAlterTableDesc::parseStatement(const U8* text) {
    const U8* position = text;
    U8 word[WORD_SIZE];
    U8 table[FLAT_TABLE_NAME_SIZE];
    // ALTER TABLE, which the statement has classified already.
    if (readWord(&position, word) != UTSUCCESS || readWord(&position, word) != UTSUCCESS ||
        connection()->parseTableName(&position, Qualifier, Owner, table) != UTSUCCESS)
        return UTFAILURE;
    setTableName(table);
    if (readWord(&position, word) != UTSUCCESS)
        return UTFAILURE;
    // Stays a failure when the word is neither ADD nor DROP, so the end-of-text check runs only
    // after a clause was parsed.
    UtStatus status = UTFAILURE;
    if (isWord(word, "ADD"))
        status = parseAddColumnList(&position);
    else if (isWord(word, "DROP"))
        status = parseDropColumn(&position);
    else
        addFlatSyntaxError(FLATMSG_ALTER_ADD_OR_DROP_EXPECTED);
    return status == UTSUCCESS ? checkTrashAtEnd(position) : UTFAILURE;
}

UtStatus FlatAlterTableDesc::parseDropColumn(const U8** position) {
    U8 word[WORD_SIZE];
    if (buttoken(position, word, TOKEN_SQLWORD | TOKEN_KEEPCASE, WORD_SIZE) != UTSUCCESS)
        return UTFAILURE;
    // COLUMN is optional: in DROP COLUMN CITY the second read replaces the keyword with CITY,
    // while in DROP CITY the first word is already the name. The case was kept for the name's
    // sake, so the keyword needs a comparison that ignores case.
    if (strEqualCi(word, bytes("COLUMN")) &&
        buttoken(position, word, TOKEN_SQLWORD | TOKEN_KEEPCASE, WORD_SIZE) != UTSUCCESS)
        return UTFAILURE;
    // Quotes come off only after the test for COLUMN, and before the name is stored, because
    // findField is given the bare name.
    if (connection()->isColQuoteSupported())
        connection()->stripQuoteChars(word);
    const size_t length = strnlen(chars(word), sizeof DropColumnName - 1);
    std::memcpy(DropColumnName, word, length);
    DropColumnName[length] = '\0';
    if (buttoken(position, word, TOKEN_SQLWORD | TOKEN_KEEPCASE, WORD_SIZE) != UTSUCCESS)
        return UTFAILURE;
    if (strEqualCi(word, bytes("CASCADE"))) {
        if (!CascadeSupported) {
            addOdbcError(BASE_STATE_NOT_IMPLEMENTED);
            return UTFAILURE;
        }
        CascadeDrop = true;
    } else if (word[0] == '\0' || strEqualCi(word, bytes("RESTRICT"))) {
        CascadeDrop = false;
    } else {
        addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, chars(word));
        return UTFAILURE;
    }
    return canDropColumnName();
}

// Called while parsing and again by runRebuild, because the table may have changed in between. It
// refreshes DropColumnNumber, which the generated CREATE TABLE and the record copy both use to
// skip the field.
UtStatus FlatAlterTableDesc::canDropColumnName() {
    FlatCursor* opened = nullptr;
    if (openTableCursor(TableName, &opened) != UTSUCCESS)
        return UTFAILURE;
    const std::unique_ptr<FlatCursor> cursor(opened);
    DropColumnNumber = cursor->findField(DropColumnName);
    if (DropColumnNumber == FLAT_NO_FIELD) {
        addFlatSyntaxError(FLATMSG_COLUMN_NOT_FOUND, chars(DropColumnName));
        return UTFAILURE;
    }
    if (cursor->getNumFields() == 1) {
        addFlatSyntaxError(FLATMSG_DROP_ONLY_COLUMN);
        return UTFAILURE;
    }
    // CASCADE skips the index test only; the column must still exist and must not be the last one.
    if (CascadeDrop)
        return UTSUCCESS;
    for (U16 k = 0; k < cursor->getIndexCount(); ++k) {
        FlatFileIndex* index = cursor->getIndex(k);
        if (index->isFieldInIndex(DropColumnNumber)) {
            addFlatSyntaxError(FLATMSG_DROP_COLUMN_IN_INDEX,
                               names({DropColumnName, TableName, index->getIndexName()}).c_str());
            return UTFAILURE;
        }
    }
    return UTSUCCESS;
}

// Parses one definition, or a list in parentheses, into the inherited column definitions, checking
// each against the open table. It also keeps the definitions' own text, which
// generateCreateTableStmt later inserts unchanged. *position moves only on success.
UtStatus FlatAlterTableDesc::parseAddColumnList(const U8** position) {
    FlatCursor* opened = nullptr;
    if (openTableCursor(TableName, &opened) != UTSUCCESS)
        return UTFAILURE;
    const std::unique_ptr<FlatCursor> cursor(opened);
    const U8* at = *position;
    U8 word[WORD_SIZE];
    if (readWord(&at, word) != UTSUCCESS)
        return UTFAILURE;
    // Without a parenthesis the word just read belongs to the definition, so reading starts over
    // from *position.
    const bool list = isWord(word, "(");
    if (!list)
        at = *position;
    // The list's text starts with its first definition's name.
    while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')
        ++at;
    const U8* first = at;
    const U8* last = at;
    for (;;) {
        if (parseColumnDefinition(&at) != UTSUCCESS)
            return UTFAILURE;
        // Taken before the separator is read, so the closing parenthesis stays out of the copy: (A
        // INT, B INT) yields "A INT, B INT".
        last = at;
        // The definition just parsed is the last one in the list.
        const FlatColumnDefinition* added = getColumnDefinition(U16(getNumberOfColumns() - 1));
        // copyRecord writes only the fields of the old table, so the existing records bring no
        // value for an added column; one that refuses nulls is rejected.
        if (added->getAllowNull() == 0) {
            addFlatSyntaxError(FLATMSG_ADD_COLUMN_NOT_NULL, chars(added->getColumnName()));
            return UTFAILURE;
        }
        if (cursor->findField(added->getColumnName()) != FLAT_NO_FIELD) {
            addFlatSyntaxError(FLATMSG_ADD_COLUMN_EXISTS,
                               names({added->getColumnName(), TableName}).c_str());
            return UTFAILURE;
        }
        if (!list)
            break;
        if (readWord(&at, word) != UTSUCCESS)
            return UTFAILURE;
        if (isWord(word, ")"))
            break;
        if (!isWord(word, ",")) {
            // The message carries the number of definitions read so far, which tells after which
            // one the comma or parenthesis was expected.
            addFlatSyntaxError(FLATMSG_LIST_SEPARATOR_EXPECTED,
                               std::to_string(getNumberOfColumns()).c_str());
            return UTFAILURE;
        }
    }
    // The new copy is made before the old one is freed, so a failed allocation leaves
    // AddColumnList as it was.
    U8* copy = flatCopyBytes(first, size_t(last - first));
    if (!copy)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    delete[] AddColumnList;
    AddColumnList = copy;
    *position = at;
    return UTSUCCESS;
}

// --- Execution ---------------------------------------------------------------------

UtStatus FlatAlterTableDesc::execute() {
    // Sets the connection options up, runs the rebuild, cleans up after a failure and puts the
    // options back. Once auto-commit has been switched on, nothing returns early: each later
    // failure goes into status, so that the restoring steps at the end are reached.
    FlatConnection* con = connection();
    std::unique_ptr<U8[]> buffer(new (std::nothrow) U8[FLAT_ALTER_BUFFER_SIZE]);
    if (!buffer)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    BaseAttrValue autoCommit;
    if (con->getConnectOption(SQL_ATTR_AUTOCOMMIT, &autoCommit) != UTSUCCESS)
        return UTFAILURE;
    // The generated statements commit as they go.
    const bool wasManual = autoCommit.Number == SQL_AUTOCOMMIT_OFF;
    if (wasManual &&
        con->setConnectOption(SQL_ATTR_AUTOCOMMIT, numberValue(SQL_AUTOCOMMIT_ON)) != UTSUCCESS)
        return UTFAILURE;
    // Set only when the option was really changed here, so the end of the method does not write an
    // option it never touched.
    bool modifyOptionCleared = false;
    UtStatus status = UTSUCCESS;
    if (!con->isAllowedToModifySql()) {
        status = con->setConnectOption(FLAT_CONN_OPTION_MODIFY_SQL, numberValue(0));
        modifyOptionCleared = status == UTSUCCESS;
    }
    FlatCursor* source = nullptr;
    // Running out of memory is caught here and not further up, because the cursor, the temporary
    // table and the options still have to be dealt with. source lives outside the try block so
    // that it can be destroyed afterwards.
    try {
        if (status == UTSUCCESS)
            status = runRebuild(buffer.get(), &source);
    } catch (const std::bad_alloc&) {
        status = baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    // Null when runRebuild has already closed it or never opened it, and deleting null does
    // nothing.
    delete source;
    // Needs the buffer for its DROP TABLE text, so the buffer is released only after this.
    if (status != UTSUCCESS)
        cleanUpEmulation(buffer.get());
    buffer.reset();
    // A failure to restore either option makes the whole call fail, even when the rebuild itself
    // succeeded.
    if (wasManual &&
        con->setConnectOption(SQL_ATTR_AUTOCOMMIT, numberValue(SQL_AUTOCOMMIT_OFF)) != UTSUCCESS)
        status = UTFAILURE;
    if (modifyOptionCleared &&
        con->setConnectOption(FLAT_CONN_OPTION_MODIFY_SQL, numberValue(1)) != UTSUCCESS)
        status = UTFAILURE;
    return status;
}

// The steps of the rebuild, up to the first that fails; *source is the
// caller's to destroy when a step leaves it open.
UtStatus FlatAlterTableDesc::runRebuild(U8* buffer, FlatCursor** source) {
    // Drops the texts of an earlier execution, which would otherwise be run a second time.
    freeCreateIndexList();
    // The order matters: the DROP check renews DropColumnNumber before the CREATE TABLE text is
    // generated from it, and the text is run at once, before the buffer is used for the index
    // texts. For an ADD statement DropColumnName is empty and the DROP check is skipped.
    if (connection()->closeTable(Qualifier, Owner, TableName) != UTSUCCESS ||
        (DropColumnName[0] != '\0' && canDropColumnName() != UTSUCCESS) ||
        openTableCursor(TableName, source) != UTSUCCESS || checkAddedColumns(*source) != UTSUCCESS ||
        generateCreateTableStmt(buffer, *source) != UTSUCCESS || createTable(buffer) != UTSUCCESS)
        return UTFAILURE;
    // Set as soon as the table exists, so that a failure in any later step up to the retiring of
    // the old table leads cleanUpEmulation to drop it.
    TemporaryTableCreated = true;
    // The index texts are generated while source is still open, since they are read from its
    // indexes, but they are run only after the records are copied.
    if (generateIndexStmts(buffer, *source) != UTSUCCESS || transferRecords(*source) != UTSUCCESS)
        return UTFAILURE;
    // The cursor on the old table is closed before that table is retired. Setting the pointer to
    // null keeps execute from deleting it again.
    delete *source;
    *source = nullptr;
    if (createIndexes(&CreateIndexList) != UTSUCCESS || retireOldTable(buffer) != UTSUCCESS)
        return UTFAILURE;
    return putRebuiltTableInPlace();
}

// A statement executed again finds the table as the last execution left
// it: its checks are made again, on the table as it is now.
UtStatus FlatAlterTableDesc::checkAddedColumns(FlatCursor* source) {
    for (U16 k = 0; k < getNumberOfColumns(); ++k) {
        const U8* name = getColumnDefinition(k)->getColumnName();
        if (source->findField(name) != FLAT_NO_FIELD) {
            addFlatSyntaxError(FLATMSG_ADD_COLUMN_EXISTS, names({name, TableName}).c_str());
            return UTFAILURE;
        }
    }
    return UTSUCCESS;
}

UtStatus FlatAlterTableDesc::putRebuiltTableInPlace() {
    // The copy and the index statements have used the temporary table, so it is closed before its
    // name changes.
    if (connection()->closeTable(Qualifier, Owner, TempTableName) != UTSUCCESS ||
        renameTable() != UTSUCCESS) {
        // With the old table gone the rebuilt one holds the only copy of
        // the data: the application must learn where.
        if (!TemporaryTableCreated)
            addNativeResourceError(BASE_STATE_NONE, FLATMSG_REBUILT_TABLE_NOT_RENAMED,
                                   chars(TempTableName));
        return UTFAILURE;
    }
    TemporaryTableCreated = false;
    return UTSUCCESS;
}

UtStatus FlatAlterTableDesc::retireOldTable(U8* buffer) {
    // When the drop fails the flag stays set: the old table still counts, and cleanUpEmulation
    // removes the temporary one. After a successful drop the flag is cleared, so that cleanup
    // leaves the only copy of the data alone.
    if (dropTable(TableName, buffer) != UTSUCCESS)
        return UTFAILURE;
    TemporaryTableCreated = false;
    return UTSUCCESS;
}

UtStatus FlatAlterTableDesc::renameTable() {
    addOdbcError(BASE_STATE_NOT_IMPLEMENTED);
    return UTFAILURE;
}

void FlatAlterTableDesc::cleanUpEmulation(U8* buffer) {
    if (!TemporaryTableCreated)
        return;
    // The statement's own failure is what the application reads; a failed
    // drop of the temporary table adds its reason after it.
    if (dropTable(TempTableName, buffer) == UTSUCCESS)
        TemporaryTableCreated = false;
}

// --- Generated statements ----------------------------------------------------------

UtStatus FlatAlterTableDesc::runStatement(FlatDescriptor* desc, const U8* text) {
    // Takes ownership of desc and deletes it whether parse and execute succeed or not. A null
    // descriptor from a factory is a failure with no diagnostic added here.
    if (!desc)
        return UTFAILURE;
    const UtStatus status =
        desc->parse(text) == UTSUCCESS && desc->execute() == UTSUCCESS ? UTSUCCESS : UTFAILURE;
    delete desc;
    return status;
}

UtStatus FlatAlterTableDesc::createTable(const U8* statement) {
    return runStatement(OwnerStmt->allocCreateDesc(), statement);
}

// The texts stay in the list, which goes on owning them; freeCreateIndexList releases them.
UtStatus FlatAlterTableDesc::createIndexes(UtArrayPVoid* statements) {
    for (U32 k = 0; k < statements->getCount(); ++k)
        if (runStatement(OwnerStmt->allocCrIndexDesc(), static_cast<U8*>((*statements)[k])) !=
            UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

// Overwrites buffer with its own text, so nothing still needed may be in it.
UtStatus FlatAlterTableDesc::dropTable(const U8* name, U8* buffer) {
    StatementText text(buffer, connection()->getIdentifierQuote());
    text.add("DROP TABLE ").addTable(Qualifier, name);
    if (text.finish(name) != UTSUCCESS)
        return UTFAILURE;
    return runStatement(OwnerStmt->allocDropTableDesc(), buffer);
}

// Keeps the old fields in their order and puts the added ones last, because copyRecord relies on
// the remaining fields having the first positions. Dropping CITY from T (ID INTEGER NOT NULL, CITY
// CHAR(20)) leaves ID INTEGER NOT NULL as the whole column list.
UtStatus FlatAlterTableDesc::generateCreateTableStmt(U8* buffer, FlatCursor* source) {
    StatementText text(buffer, connection()->getIdentifierQuote());
    text.add("CREATE TABLE ").addTable(Qualifier, TempTableName).add(" (");
    // The field number cannot decide about the comma: when field 0 is dropped, field 1 is the
    // first one written.
    bool first = true;
    for (U16 field = 0; field < source->getNumFields(); ++field) {
        if (field == DropColumnNumber)
            continue;
        if (!first)
            text.add(",");
        first = false;
        const U8* type = source->getFieldNativeTypeName(field);
        text.addQuoted(source->getFieldName(field)).add(" ").add(type);
        const BaseTypeInfo* info = connection()->getTypeInfoRow(type);
        if (!info) {
            addFlatSyntaxError(FLATMSG_UNKNOWN_NATIVE_TYPE, chars(type));
            return UTFAILURE;
        }
        // The type's row tells how many parameters to write: none for INTEGER, a precision as in
        // CHAR(20), or precision and scale as in DECIMAL(10, 2).
        if (info->CreateParamsID != BASE_CREATE_PARAMS_NONE) {
            text.add("(").add(std::to_string(source->getFieldPrecision(field)));
            if (info->CreateParamsID == BASE_CREATE_PARAMS_PRECISION_SCALE)
                text.add(", ").add(std::to_string(source->getFieldScale(field)));
            text.add(")");
        }
        // The rebuilt column keeps the old one's default: without it a
        // column would silently lose what inserts fill in.
        if (const FlatDataValue* value = source->getFieldDefaultValue(field)) {
            std::string literal;
            if (FlatDefaultLiteral::write(*value, &literal) != UTSUCCESS)
                return UTFAILURE;
            text.add(" DEFAULT ").add(literal);
        }
        if (source->getFieldNullable(field) == SQL_NO_NULLS)
            text.add(" NOT NULL");
    }
    if (AddColumnList)
        text.add(", ").add(AddColumnList);
    text.add(")");
    return text.finish(TableName);
}

UtStatus FlatAlterTableDesc::generateIndexStmts(U8* buffer, FlatCursor* source) {
    return generateCreateIndexStmts(TempTableName, buffer, source, &CreateIndexList);
}

UtStatus FlatAlterTableDesc::generateCreateIndexStmts(const U8* table, U8* buffer,
                                                      FlatCursor* source, UtArrayPVoid* list) {
    for (U16 k = 0; k < source->getIndexCount(); ++k) {
        FlatFileIndex* index = source->getIndex(k);
        if (generateCreateIndexStmt(table, index, buffer) != UTSUCCESS)
            return UTFAILURE;
        // Each text needs a copy of its own, because the next index is written into the same
        // buffer.
        U8* copy = flatCopyBytes(buffer, std::strlen(chars(buffer)));
        if (!copy)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        // Inserting at the front puts the primary key first wherever it stands among the indexes:
        // A, the key, B become the key, A, B.
        const UtStatus added =
            index->isPrimaryKey() ? list->addAtIndex(0, copy) : list->add(copy);
        // The list owns the copy only once it has been added; until then it must be freed here.
        if (added != UTSUCCESS) {
            delete[] copy;
            return UTFAILURE;
        }
    }
    return UTSUCCESS;
}

UtStatus FlatAlterTableDesc::generateCreateIndexStmt(const U8* table, FlatFileIndex* index,
                                                     U8* buffer) {
    return writeCreateIndexStmt(table, index->getIndexName(), index, buffer);
}

UtStatus FlatAlterTableDesc::writeCreateIndexStmt(const U8* table, const U8* indexName,
                                                  FlatFileIndex* index, U8* buffer) {
    StatementText text(buffer, connection()->getIdentifierQuote());
    text.add("CREATE").add(index->isAnsiUnique() ? " UNIQUE" : "").add(" INDEX ");
    text.addQuoted(indexName).add(" ON ").addTable(Qualifier, table).add(" (");
    for (U16 k = 0; k < index->getKeyFieldsCnt(); ++k) {
        const FlatFileIndexKey* key = index->getFlatFileIndexKey(k);
        if (k > 0)
            text.add(",");
        // add measures its argument with strlen, so a missing expression text is replaced by an
        // empty one.
        text.add(key->getIndexExprText() ? key->getIndexExprText() : bytes(""));
        if (key->getCollation() == 'D')
            text.add(" DESC");
    }
    text.add(")");
    return text.finish(TableName);
}

// --- Copying the records -----------------------------------------------------------

UtStatus FlatAlterTableDesc::transferRecords(FlatCursor* source) {
    const U16 fields = source->getNumFields();
    FlatCursor* opened = nullptr;
    if (openTableCursor(TempTableName, &opened) != UTSUCCESS)
        return UTFAILURE;
    const std::unique_ptr<FlatCursor> target(opened);
    unsigned int eof = 0;
    if (source->getNewFirstRecord(&eof, nullptr) != UTSUCCESS)
        return UTFAILURE;
    // An empty table sets eof at once, and the copy succeeds without an insert.
    while (!eof) {
        if (target->prepareForInsert() != UTSUCCESS)
            return UTFAILURE;
        if (copyRecord(source, target.get(), fields) != UTSUCCESS ||
            target->insertRecord() != UTSUCCESS) {
            // prepareForInsert has begun a record, which must be given up before the cursor is
            // closed.
            target->abortRecordModification();
            return UTFAILURE;
        }
        if (source->getNextRecord(&eof) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// Every field but the dropped one, chunk by chunk; the fields after it
// move down by one.
UtStatus FlatAlterTableDesc::copyRecord(FlatCursor* source, FlatCursor* target, U16 fields) {
    FlatDataValue value;
    U16 targetField = 0;
    for (U16 field = 0; field < fields; ++field) {
        if (field == DropColumnNumber)
            continue;
        // The one value object serves all fields, so it is reset to the first chunk for each of
        // them.
        value.firstChunk();
        U32 copied = 0;
        // The body runs at least once, so a null or empty value reaches the target too. The offset
        // is the number of bytes copied so far: chunks of 4000, 4000 and 2000 bytes are read and
        // written at 0, 4000 and 8000.
        do {
            value.setOffset(copied);
            if (source->getFieldData(field, &value) != UTSUCCESS ||
                target->updateField(targetField, &value) != UTSUCCESS)
                return UTFAILURE;
            copied += value.getValueLength();
            // A chunk without bytes cannot bring the end nearer.
        } while (!value.isValueNull() && value.getBytesRemaining() != 0 &&
                 value.getValueLength() != 0);
        // Not reached for the dropped field: with B dropped from A, B, C, A goes to 0 and C to 1.
        ++targetField;
    }
    return UTSUCCESS;
}
