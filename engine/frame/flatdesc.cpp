#include "flatdesc.h"

#include "basediag.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flaterror.h"
#include "flatsel.h"
#include "flatstmt.h"

namespace {

UtStatus refuse() { return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED); }

// The words after a statement's end are read in pieces of this size; a
// longer word is a syntax error all the same.
constexpr U32 TRASH_TOKEN_SIZE = 80;

}  // namespace

UtStatus FlatDescriptor::addTablesToList(UtArray*) { return UTSUCCESS; }
UtStatus FlatDescriptor::abortRowModification() { return UTSUCCESS; }
void FlatDescriptor::cancelOpInProgress() {}
UtStatus FlatDescriptor::changeTransactionMode(U32) { return UTSUCCESS; }
UtStatus FlatDescriptor::deleteRow() { return refuse(); }
void FlatDescriptor::dump(std::string*) {}
UtStatus FlatDescriptor::execute() { return UTSUCCESS; }
UtStatus FlatDescriptor::getNextRecord(U16*) { return UTSUCCESS; }
UtStatus FlatDescriptor::getRandomRow(U32, U16*, unsigned int) { return refuse(); }
// A statement without rows has no column to read; the failure says so, so
// that it never reaches the application without a diagnostic.
UtStatus FlatDescriptor::getData(U16, S16, BaseOutString*) { return refuse(); }
UtStatus FlatDescriptor::getRowId(F64*) { return refuse(); }
UtStatus FlatDescriptor::insertRow() { return refuse(); }
UtStatus FlatDescriptor::lockRow() { return refuse(); }
UtStatus FlatDescriptor::parse(const U8*) { return UTSUCCESS; }
UtStatus FlatDescriptor::patchRowHandles() { return UTSUCCESS; }
UtStatus FlatDescriptor::prepareForInsert() { return refuse(); }
UtStatus FlatDescriptor::prepareForUpdate() { return refuse(); }
UtStatus FlatDescriptor::setToPreparedState() { return UTSUCCESS; }
UtStatus FlatDescriptor::unlockRow(U32) { return refuse(); }
UtStatus FlatDescriptor::updateColumn(U16, FlatDataValue*) { return refuse(); }
UtStatus FlatDescriptor::updateRow() { return refuse(); }

// Interruption polling is always on: the system's check reads the running
// statement's own cancel flag, so it interrupts nothing but this statement.
// Whether the application's ODBC escape clauses are expanded is the
// statement's SQL_ATTR_NOSCAN, settled before the text reaches the engine.
void FlatDescriptor::initResultSetGlobalInfo(FlatResultSetGlobalInfo* query) const {
    FlatConnection* connection = OwnerStmt->getFlatConnection();
    query->setTempFile(connection->getRowHandleFile());
    query->setParseTable(connection->getParseTable());
    query->setColQuoteSupported(connection->isColQuoteSupported());
    query->setEscapeEnabled(true);
    query->setIntlSort(connection->isIntlSort());
    query->setAllBlanksMeansNull(connection->isAllBlanksMeansNull());
    query->setAnsiSql(true);
    query->setStatement(OwnerStmt);
}

// The words are read as written, so that the message quotes the
// application's word.
UtStatus FlatDescriptor::checkTrashAtEnd(const U8* rest) {
    U8 token[TRASH_TOKEN_SIZE];
    for (;;) {
        if (buttoken(&rest, token, TOKEN_SQLWORD | TOKEN_KEEPCASE, sizeof token) != UTSUCCESS)
            return UTFAILURE;
        if (token[0] == '\0')
            return UTSUCCESS;
        if (token[0] != ';' || token[1] != '\0') {
            addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, reinterpret_cast<const char*>(token));
            return UTFAILURE;
        }
    }
}
