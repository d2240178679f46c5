#include "flatstmt.h"

#include "basedatavalue.h"
#include "basedesc.h"
#include "buttoken.h"
#include "flataltertabledesc.h"
#include "flatconn.h"
#include "flatdeletedesc.h"
#include "flaterror.h"
#include "flatinsertdesc.h"
#include "flatobjs.h"
#include "flatseldesc.h"
#include "flatstmtlocks.h"
#include "flatupdatedesc.h"
#include "flatusedesc.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <cstring>

namespace {

// A statement's leading words are read whole, however long.
constexpr U32 WORD_TOKEN_SIZE = 1025;
// The evaluator's type of a value that may be of any type: a result column
// without a type of its own takes its natural one.
constexpr S16 FLAT_TYPE_ANY = 80;

bool isWord(const U8* token, const char* word) {
    return std::strcmp(reinterpret_cast<const char*>(token), word) == 0;
}

const char* asText(const U8* text) { return reinterpret_cast<const char*>(text); }

}  // namespace

FlatStatement::FlatStatement(FlatConnection* connection) : BaseStatement(connection) {
    LockTables.setInitialArray(4, LockTablesRoom);
}

FlatStatement::~FlatStatement() { dropDescriptor(); }

FlatConnection* FlatStatement::getFlatConnection() const { return static_cast<FlatConnection*>(OwnerCon); }

void FlatStatement::setCompiledSqlType(U16 param, S16 sqlType) {
    if (param < ParameterTypes.getCount())
        ParameterTypes[param] = sqlType;
}

S16 FlatStatement::getCompiledSqlType(U16 param) const {
    return param < ParameterTypes.getCount() ? static_cast<S16>(ParameterTypes[param]) : S16(SQL_UNKNOWN_TYPE);
}

UtStatus FlatStatement::changeTransactionMode(U32 mode) {
    return FlatDesc ? FlatDesc->changeTransactionMode(mode) : UTSUCCESS;
}

UtStatus FlatStatement::patchRowHandles() { return FlatDesc ? FlatDesc->patchRowHandles() : UTSUCCESS; }

// --- Preparing -------------------------------------------------------------

// The tokenizer reports text it cannot split as a general error; inside a
// statement that text is a syntax error.
static void reportTokenizerErrorAsSyntax() {
    const UtError* last = UtErrorKeeper::getErrorList()->getLast();
    if (!last || (last->getDetail1() & 0xFFFFu) != 0)
        return;
    switch (last->getNumber()) {
    case UTMSG_UNTERMINATED_QUOTE:
    case UTMSG_TOKEN_TOO_LONG:
    case UTMSG_UNTERMINATED_BRACE:
    case UTMSG_UNBALANCED:
    case UTMSG_UNTERMINATED_COMMENT:
        resetLastErrorSqlState(BASE_STATE_SYNTAX);
        break;
    default:
        break;
    }
}

UtStatus FlatStatement::prepareCompile(BaseSqlString* sql) {
    const UtStatus status = compileText(sql);
    if (status != UTSUCCESS)
        reportTokenizerErrorAsSyntax();
    return status;
}

UtStatus FlatStatement::compileText(BaseSqlString* sql) {
    dropDescriptor();
    const U8* text = sql->getText();
    FlatDescriptor* desc = nullptr;
    if (classify(text, &desc) != UTSUCCESS) {
        StmtType = FLAT_STMT_NONE;
        return UTFAILURE;
    }
    setDescriptor(desc);
    UtStatus status = UTSUCCESS;
    for (U32 i = 0; status == UTSUCCESS && i < sql->getParameterCount(); ++i)
        status = ParameterTypes.add(SQL_UNKNOWN_TYPE);
    if (status == UTSUCCESS)
        status = parseWithTables(text);
    if (status == UTSUCCESS)
        status = describeResultColumns();
    if (status != UTSUCCESS)
        dropDescriptor();
    return status;
}

// The kind comes from the first word, or from the first two when the first
// alone does not say. Words that name no kind go to the format driver.
UtStatus FlatStatement::classify(const U8* text, FlatDescriptor** desc) {
    U8 first[WORD_TOKEN_SIZE];
    U8 second[WORD_TOKEN_SIZE];
    const U8* cursor = text;
    if (buttoken(&cursor, first, TOKEN_SQLWORD, sizeof first) != UTSUCCESS)
        return UTFAILURE;
    if (isWord(first, "(") || isWord(first, "SELECT")) {
        StmtType = FLAT_STMT_SELECT;
        *desc = allocSelectDesc();
    } else if (isWord(first, "USE")) {
        StmtType = FLAT_STMT_USE;
        *desc = allocUseDesc();
    } else if (isWord(first, "INSERT")) {
        StmtType = FLAT_STMT_INSERT;
        *desc = allocInsertDesc();
    } else if (isWord(first, "UPDATE")) {
        StmtType = FLAT_STMT_UPDATE;
        *desc = allocUpdateDesc();
    } else if (isWord(first, "DELETE")) {
        StmtType = FLAT_STMT_DELETE;
        *desc = allocDeleteDesc();
    } else if (first[0] == '\0') {
        // Nothing but blanks and comments: there is no statement.
        addFlatSyntaxError(FLATMSG_STATEMENT_NOT_SUPPORTED);
        return UTFAILURE;
    } else {
        if (buttoken(&cursor, second, TOKEN_SQLWORD, sizeof second) != UTSUCCESS)
            return UTFAILURE;
        if (second[0] == '\0') {
            // The message quotes the word as the application wrote it.
            const U8* again = text;
            if (buttoken(&again, first, TOKEN_SQLWORD | TOKEN_KEEPCASE, sizeof first) != UTSUCCESS)
                return UTFAILURE;
            addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, asText(first));
            return UTFAILURE;
        }
        const bool create = isWord(first, "CREATE");
        const bool drop = isWord(first, "DROP");
        if (isWord(first, "ALTER") && isWord(second, "TABLE")) {
            StmtType = FLAT_STMT_ALTER_TABLE;
            *desc = allocAlterTableDesc();
        } else if (drop && isWord(second, "TABLE")) {
            StmtType = FLAT_STMT_DROP_TABLE;
            *desc = allocDropTableDesc();
        } else if (drop && isWord(second, "INDEX")) {
            StmtType = FLAT_STMT_DROP_INDEX;
            *desc = allocDropIndexDesc();
        } else if (create && isWord(second, "TABLE")) {
            StmtType = FLAT_STMT_CREATE_TABLE;
            *desc = allocCreateDesc();
        } else if (create && (isWord(second, "UNIQUE") || isWord(second, "INDEX"))) {
            // A database without transactions cannot keep a new index apart
            // from the transaction's uncommitted changes.
            const FlatConnection* connection = getFlatConnection();
            if (connection->isTransactionStarted() && !connection->doesDatabaseDoTransaction()) {
                addFlatSyntaxError(FLATMSG_CREATE_INDEX_IN_TRANSACTION);
                return UTFAILURE;
            }
            StmtType = FLAT_STMT_CREATE_INDEX;
            *desc = allocCrIndexDesc();
        } else {
            StmtType = FLAT_STMT_SPECIAL;
            *desc = allocSpecialStmt(text);
        }
    }
    return *desc ? UTSUCCESS : UTFAILURE;
}

UtStatus FlatStatement::parseWithTables(const U8* text) {
    if (FlatDesc->parse(text) != UTSUCCESS || FlatDesc->addTablesToList(&LockTables) != UTSUCCESS)
        return UTFAILURE;
    return getFlatConnection()->associateStatementToTables(this, &LockTables);
}

namespace {

// A result column's precision counts the characters of its value; a
// datetime record's precision counts the digits of its fraction of a
// second, which follow the point behind hh:mm:ss.
SQLSMALLINT fractionDigits(SQLSMALLINT type, SQLULEN precision) {
    const SQLULEN whole = type == SQL_TYPE_TIME ? 8 : type == SQL_TYPE_TIMESTAMP ? 19 : precision;
    return precision > whole + 1 ? static_cast<SQLSMALLINT>(precision - whole - 1) : 0;
}

// The fields that depend on the column's type; the others the caller sets.
void describeTypeFields(const FlatResultSetColumn& column, BaseIRDRecord* record) {
    const SQLULEN precision = column.getPrecision();
    auto lengths = [&](SQLSMALLINT searchable) {
        record->setLength(precision);
        record->setOctetLength(static_cast<SQLLEN>(precision));
        record->setSearchable(searchable);
    };
    switch (record->getConciseType()) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
        record->setPrecision(static_cast<SQLSMALLINT>(precision));
        record->setSearchable(SQL_PRED_BASIC);
        break;
    case SQL_LONGVARCHAR:
    case SQL_LONGVARBINARY:
        lengths(SQL_PRED_NONE);
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
        lengths(SQL_PRED_BASIC);
        break;
    case SQL_CHAR:
    case SQL_VARCHAR:
        lengths(SQL_SEARCHABLE);
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        record->setPrecision(static_cast<SQLSMALLINT>(precision));
        record->setScale(column.getScale());
        record->setSearchable(SQL_PRED_BASIC);
        break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        record->setSearchable(SQL_PRED_BASIC);
        break;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        // The concise type has set the interval code already.
        record->setPrecision(fractionDigits(record->getConciseType(), precision));
        record->setSearchable(SQL_PRED_BASIC);
        break;
    default:
        break;
    }
}

bool isLongOrFloat(SQLSMALLINT type) {
    return type == SQL_LONGVARCHAR || type == SQL_LONGVARBINARY || type == SQL_FLOAT || type == SQL_REAL ||
           type == SQL_DOUBLE;
}

UtStatus describeColumn(FlatResultSetColumn* column, BaseIRDRecord* record) {
    if (column->coerceDataType(FLAT_TYPE_ANY) != UTSUCCESS)
        return UTFAILURE;
    const U8* alias = column->getAlias();
    const U8* name = alias && alias[0] ? alias : column->getColumnName();
    if (record->setName(asText(name)) != UTSUCCESS ||
        record->setBaseColumnName(asText(column->getColumnName())) != UTSUCCESS ||
        record->setTableName(asText(column->getColumnTableName())) != UTSUCCESS ||
        record->setSchemaName(asText(column->getColumnOwner())) != UTSUCCESS ||
        record->setCatalogName(asText(column->getColumnQualifier())) != UTSUCCESS)
        return UTFAILURE;
    record->setConciseType(column->getSqlType());
    record->setNullable(column->getNullable());
    record->setUpdatable(column->getUpdatable());
    record->setTypeInfo(column->getTypeInfoRow());
    record->setUnsigned(column->getAttributes() & 1);
    describeTypeFields(*column, record);
    record->setSearchableCofC(!isLongOrFloat(record->getConciseType()));
    return UTSUCCESS;
}

}  // namespace

UtStatus FlatStatement::describeResultColumns() {
    if (StmtType != FLAT_STMT_SELECT)
        return allocArrays(0);
    const FlatResultSetGlobalInfo* query = static_cast<FlatSelectDesc*>(FlatDesc)->getResultSet();
    const U16 count = query->getNumColumns();
    if (allocArrays(count) != UTSUCCESS)
        return UTFAILURE;
    for (U16 i = 0; i < count; ++i)
        if (describeColumn(query->getColumn(i), getIRD()->getRecord(i + 1)) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

void FlatStatement::setDescriptor(FlatDescriptor* desc) {
    // The lock is only refused when the system fails; the descriptor is
    // installed all the same, the cancel being the one left waiting.
    UtCriticalSectionGuard guard(&DescriptorLock);
    FlatDesc = desc;
}

void FlatStatement::dropDescriptor() {
    if (!FlatDesc)
        return;
    FlatDescriptor* desc = FlatDesc;
    setDescriptor(nullptr);
    getFlatConnection()->unassociateStatementFromTables(this, &LockTables);
    delete desc;
    StmtType = FLAT_STMT_NONE;
    RecordNum = 0;
    LockTables.shrink(0);
    ParameterTypes.shrink(0);
}

// What the diagnostics header names the statement after it executes.
const char* FlatStatement::getDynamicFunction(SQLINTEGER* code) const {
    struct Function {
        U16 Type;
        SQLINTEGER Code;
        const char* Name;
    };
    static constexpr Function FUNCTIONS[] = {
        {FLAT_STMT_SELECT, SQL_DIAG_SELECT_CURSOR, "SELECT CURSOR"},
        {FLAT_STMT_CREATE_TABLE, SQL_DIAG_CREATE_TABLE, "CREATE TABLE"},
        {FLAT_STMT_CREATE_INDEX, SQL_DIAG_CREATE_INDEX, "CREATE INDEX"},
        {FLAT_STMT_INSERT, SQL_DIAG_INSERT, "INSERT"},
        {FLAT_STMT_UPDATE, SQL_DIAG_UPDATE_WHERE, "UPDATE WHERE"},
        {FLAT_STMT_DELETE, SQL_DIAG_DELETE_WHERE, "DELETE WHERE"},
        {FLAT_STMT_DROP_TABLE, SQL_DIAG_DROP_TABLE, "DROP TABLE"},
        {FLAT_STMT_DROP_INDEX, SQL_DIAG_DROP_INDEX, "DROP INDEX"},
        {FLAT_STMT_ALTER_TABLE, SQL_DIAG_ALTER_TABLE, "ALTER TABLE"},
    };
    for (const Function& function : FUNCTIONS)
        if (function.Type == StmtType) {
            *code = function.Code;
            return function.Name;
        }
    return BaseStatement::getDynamicFunction(code);
}

// --- Factories -------------------------------------------------------------

FlatSelectDesc* FlatStatement::allocSelectDesc() {
    auto* desc = new FlatSelectDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

FlatDescriptor* FlatStatement::allocUpdateDesc() {
    auto* desc = new FlatUpdateDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

FlatDescriptor* FlatStatement::allocDeleteDesc() {
    auto* desc = new FlatDeleteDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

FlatDescriptor* FlatStatement::allocUseDesc() {
    auto* desc = new FlatUseDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

FlatDescriptor* FlatStatement::allocInsertDesc() {
    auto* desc = new FlatInsertDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

// ALTER TABLE is the engine's own, but only on a connection whose format
// driver says it can change a table's columns.
FlatDescriptor* FlatStatement::allocAlterTableDesc() {
    if (getFlatConnection()->getInfo(SQL_ALTER_TABLE) == 0) {
        addOdbcError(BASE_STATE_NOT_IMPLEMENTED, FLATMSG_ALTER_TABLE_NOT_SUPPORTED);
        return nullptr;
    }
    auto* desc = new FlatAlterTableDesc(this);
    if (!desc)
        addOdbcError(BASE_STATE_NO_MEMORY);
    return desc;
}

FlatDescriptor* FlatStatement::allocDropTableDesc() {
    addOdbcError(BASE_STATE_NOT_IMPLEMENTED, FLATMSG_DROP_TABLE_NOT_SUPPORTED);
    return nullptr;
}

FlatDescriptor* FlatStatement::allocCreateDesc() {
    addOdbcError(BASE_STATE_NOT_IMPLEMENTED, FLATMSG_CREATE_TABLE_NOT_SUPPORTED);
    return nullptr;
}

FlatDescriptor* FlatStatement::allocCrIndexDesc() {
    addOdbcError(BASE_STATE_NOT_IMPLEMENTED, FLATMSG_CREATE_INDEX_NOT_SUPPORTED);
    return nullptr;
}

FlatDescriptor* FlatStatement::allocDropIndexDesc() {
    addOdbcError(BASE_STATE_NOT_IMPLEMENTED, FLATMSG_DROP_INDEX_NOT_SUPPORTED);
    return nullptr;
}

FlatDescriptor* FlatStatement::allocSpecialStmt(const U8*) {
    addFlatSyntaxError(FLATMSG_STATEMENT_NOT_SUPPORTED);
    return nullptr;
}

// --- Running -----------------------------------------------------------------

UtStatus FlatStatement::executePreparedStmt() {
    RecordNum = 0;
    return onDescriptor([](FlatDescriptor* desc) { return desc->execute(); });
}

UtStatus FlatStatement::fetchRow(U16* eof) {
    const UtStatus status = onDescriptor([&](FlatDescriptor* desc) { return desc->getNextRecord(eof); });
    if (status == UTSUCCESS && !*eof)
        ++RecordNum;
    return status;
}

UtStatus FlatStatement::fetchRandomRow(U32 row, U16* status, U16 lock) {
    return onDescriptor([&](FlatDescriptor* desc) { return desc->getRandomRow(row, status, lock); });
}

UtStatus FlatStatement::getData(U16 column, S16 cType, BaseOutString* out) {
    return onDescriptor([&](FlatDescriptor* desc) { return desc->getData(column, cType, out); });
}

// Only a statement that changes rows has a count of them; every other
// kind (a query, a definition) reports -1, the count not available.
UtStatus FlatStatement::rowCount(S32* rows) {
    const bool changesRows =
        StmtType == FLAT_STMT_INSERT || StmtType == FLAT_STMT_UPDATE || StmtType == FLAT_STMT_DELETE;
    *rows = FlatDesc && changesRows ? static_cast<S32>(FlatDesc->getRecordCount()) : -1;
    return UTSUCCESS;
}

// Closing a cursor without a prepared statement (a result of the
// framework's own) leaves nothing to do.
// The parameter values go too: the next execution sends them again.
UtStatus FlatStatement::setToPreparedState() {
    const UtStatus released = releaseParamValues();
    if (!FlatDesc)
        return released;
    const UtStatus status = onDescriptor([](FlatDescriptor* desc) { return desc->setToPreparedState(); });
    return status == UTSUCCESS ? released : status;
}

// The framework forgets the statement whatever this answers, so the
// descriptor goes even when it fails to return to the prepared state: kept,
// it would outlive its association with its tables.
UtStatus FlatStatement::setToAllocatedState(U16) {
    if (!FlatDesc)
        return UTSUCCESS;
    const UtStatus status = setToPreparedState();
    dropDescriptor();
    return status;
}

// Called from SQLCancel's thread while another call runs: it takes only
// the descriptor's lock, never the tables'.
void FlatStatement::cancelServerOp() {
    UtCriticalSectionGuard guard(&DescriptorLock);
    if (guard.getStatus() == UTSUCCESS && FlatDesc)
        FlatDesc->cancelOpInProgress();
}

UtStatus FlatStatement::abortRowModification() {
    return onDescriptor([](FlatDescriptor* desc) { return desc->abortRowModification(); });
}

UtStatus FlatStatement::deleteRow() {
    return onDescriptor([](FlatDescriptor* desc) { return desc->deleteRow(); });
}

UtStatus FlatStatement::insertRow() {
    return onDescriptor([](FlatDescriptor* desc) { return desc->insertRow(); });
}

UtStatus FlatStatement::prepareForUpdate() {
    return onDescriptor([](FlatDescriptor* desc) { return desc->prepareForUpdate(); });
}

UtStatus FlatStatement::prepareForInsert() {
    return onDescriptor([](FlatDescriptor* desc) { return desc->prepareForInsert(); });
}

UtStatus FlatStatement::unlockRandomRow(U32 row) {
    return onDescriptor([&](FlatDescriptor* desc) { return desc->unlockRow(row); });
}

UtStatus FlatStatement::updateColumn(U16 column, const BaseDataValue* value) {
    if (column == 0)
        return baseFailStatus(BASE_STATE_BAD_DESC_INDEX);
    FlatDataValue cell;
    if (!value->IsNull) {
        // The engine never writes through a value it is given.
        cell.setValueBuffer(const_cast<void*>(value->Buffer), false);
        cell.setValueLength(value->Length);
    }
    cell.setFormat(value->Type);
    return onDescriptor([&](FlatDescriptor* desc) { return desc->updateColumn(column - 1, &cell); });
}

UtStatus FlatStatement::updateRow() {
    return onDescriptor([](FlatDescriptor* desc) { return desc->updateRow(); });
}
