/*
 * Builds an index in two stages that share KeyExpression and ExpressionDescending. Parsing either
 * keeps the list between the parentheses as one key expression or leaves it to the base class as
 * column names, and an empty KeyExpression is what later marks the second case. execute then makes
 * a single expression from either form, compiles it against the table's fields and, under the
 * table's file lock, creates the .ndx file, fills it and lists it in the .inf file. The listing
 * comes last, so the .inf file does not name an index that is only partly filled.
 */
#include "dbasecrindexdesc.h"

#include "basediag.h"
#include "bos.h"
#include "dbasefile.h"
#include "dbasefileformat.h"
#include "dbaseinf.h"
#include "dbasekeyexpr.h"
#include "dbasemsg.h"
#include "dbasendx.h"
#include "dbasepath.h"
#include "flatcomn.h"
#include "flatconn.h"
#include "flaterror.h"
#include "flatstmt.h"
#include "utstr.h"

#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The first byte of a record holds its deletion mark.
constexpr U8 DBASE_DELETED = '*';

const char* asText(const U8* bytes) { return reinterpret_cast<const char*>(bytes); }

bool isNameCharacter(U8 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(U8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The ")" that closes the "(" at open, skipping quoted names; null when
// the text ends first.
const U8* closingParenthesis(const U8* open) {
    // The caller passes a pointer to a "(", so depth is 1 after the first step. In
    // (STR(N,5,0)+DTOS(D)) it goes 1, 2, 1, 2, 1, 0, and the last ")" is the one returned.
    int depth = 0;
    for (const U8* at = open; *at; ++at) {
        if (*at == '"' || *at == '`' || *at == '\'') {
            const U8 quote = *at;
            // Looks one character ahead so that the scan cannot step past the terminating zero
            // when a quote is never closed.
            while (at[1] && at[1] != quote)
                ++at;
            if (!at[1])
                return nullptr;
            // Lands on the closing quote; the loop's own step then moves past it, so that it is
            // not taken for an opening one.
            ++at;
        } else if (*at == '(') {
            ++depth;
        } else if (*at == ')' && --depth == 0) {
            return at;
        }
    }
    return nullptr;
}

// Whether the list text between its parentheses is a key expression
// rather than column names: it calls a function or joins with "+".
bool holdsExpression(std::string_view list) {
    // (NAME, CITY DESC) is a list of columns, while (UPPER(NAME)) and (A+B) are expressions.
    return list.find_first_of("(+") != std::string_view::npos;
}

// Whether the expression has a "," outside its function calls, that is
// more than one key.
bool hasTopLevelComma(std::string_view text) {
    // The commas in STR(N,5,0)+DTOS(D) are met at depth 1 and do not count; the one in UPPER(A),B
    // is met at depth 0 and does.
    int depth = 0;
    for (char c : text) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (c == ',' && depth == 0)
            return true;
    }
    return false;
}

// The result is a view into the same text, so it is valid only as long as that text is.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(U8(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(U8(text.back())))
        text.remove_suffix(1);
    return text;
}

// The index file beside the table, its extension in the case of the
// table's own.
std::string indexFileName(const char* tablePath, const U8* indexName) {
    // Only the first letter of the extension decides: for an index named ord, cust.DBF gives
    // ord.NDX and cust.dbf gives ord.ndx. The result has no directory, which is also how the .inf
    // entry keeps it.
    const std::string table = tablePath;
    const std::size_t dot = table.find_last_of('.');
    const bool upper = dot != std::string::npos && dot + 1 < table.size() &&
                       table[dot + 1] >= 'A' && table[dot + 1] <= 'Z';
    return std::string(asText(indexName)) + (upper ? ".NDX" : ".ndx");
}

// System fields are passed over, so naming one in an index fails as an unknown column. The pointer
// returned refers into fields and lives no longer than that vector.
const DbaseField* findField(const std::vector<DbaseField>& fields, const U8* name) {
    for (const DbaseField& field : fields)
        if (!field.isSystem() && strEqualCi(reinterpret_cast<const U8*>(field.Name), name))
            return &field;
    return nullptr;
}

// One column's piece of the key: alone, the field itself; in a key of
// several columns, text that dBASE tools index the same way (numbers
// right-aligned at the field's width, dates as YYYYMMDD). False for a
// type that no key holds.
bool keyPiece(const DbaseField& field, bool alone, std::string* piece) {
    const std::string name = field.Name;
    switch (field.Type) {
    case 'C':
        *piece = name;
        return true;
    case 'D':
        *piece = alone ? name : "DTOS(" + name + ")";
        return true;
    case 'N':
    // Joined keys compare as text, so numbers need a fixed width: at width 2, " 9" sorts before
    // "10", whereas "9" alone would sort after it.
    case 'F':
        *piece = alone ? name
                       : "STR(" + name + "," + std::to_string(field.Length) + "," +
                             std::to_string(field.Decimals) + ")";
        return true;
    case 'I':
    case '+':
        // Eleven characters hold every 32-bit integer, its sign included.
        *piece = alone ? name : "STR(" + name + ",11)";
        return true;
    default:
        return false;
    }
}

void removeQuietly(const char* path) {
    // The error is dropped on purpose: this runs after a failure, whose own status is the one to
    // report.
    std::error_code error;
    std::filesystem::remove(path, error);
}

}  // namespace

// The scan stops at the first character that does not fit. ord_1 passes; an empty name and a name
// such as a.b are refused as syntax errors.
UtStatus DbaseCrIndexDesc::canCreateIndexName(const U8* name) {
    bool plain = name[0] != '\0';
    for (const U8* at = name; *at && plain; ++at)
        plain = isNameCharacter(*at);
    if (!plain)
        return dbaseFail(DBASEMSG_BAD_INDEX_NAME, asText(name), nullptr, BASE_STATE_SYNTAX);
    return UTSUCCESS;
}

// Columns are looked up among the table's fields when the index is built.
UtStatus DbaseCrIndexDesc::canCreateColumnNameInIndex(const U8*) { return UTSUCCESS; }

// Both members are reset first, so that an expression from an earlier parse cannot outlive it.
// *position moves only once an expression is recognised; otherwise the base class parses from the
// very place where this began. A parenthesis or quote that is never closed takes that path too.
UtStatus DbaseCrIndexDesc::parseColumnIdentifiers(const U8** position) {
    KeyExpression.clear();
    ExpressionDescending = false;
    const U8* open = *position;
    while (isBlank(*open))
        ++open;
    const U8* close = *open == '(' ? closingParenthesis(open) : nullptr;
    if (!close || !holdsExpression(std::string_view(asText(open + 1), std::size_t(close - open - 1))))
        return FlatCrIndexDesc::parseColumnIdentifiers(position);
    *position = open + 1;
    return parseKeyExpression(position, close);
}

// Expects *position just after the "(" and close at its matching ")". On success *position ends
// just past close; on failure it stays where it was.
UtStatus DbaseCrIndexDesc::parseKeyExpression(const U8** position, const U8* close) {
    std::string_view text = trimmed(std::string_view(asText(*position), std::size_t(close - *position)));
    // Only the last word can be a direction. "STR(N,5,0) DESC" splits into STR(N,5,0) and DESC,
    // while in "A + B" the last word is B, so the text stays whole.
    const std::size_t lastBlank = text.find_last_of(" \t\r\n");
    if (lastBlank != std::string_view::npos) {
        const std::string_view direction = text.substr(lastBlank + 1);
        ExpressionDescending = dbaseEqualsIgnoringCase(direction, "DESC");
        if (ExpressionDescending || dbaseEqualsIgnoringCase(direction, "ASC"))
            text = trimmed(text.substr(0, lastBlank));
    }
    if (hasTopLevelComma(text))
        return dbaseFail(DBASEMSG_BAD_KEY_EXPRESSION, std::string(text).c_str(),
                         "a key expression must be the index's only key", BASE_STATE_SYNTAX);
    KeyExpression = text;
    *position = close + 1;
    return UTSUCCESS;
}

UtStatus DbaseCrIndexDesc::buildExpression(const std::vector<DbaseField>& fields,
                                           std::string* expression) {
    // The expression is used as written; its field names are checked when execute compiles it
    // against the table.
    if (!KeyExpression.empty()) {
        *expression = KeyExpression;
        return UTSUCCESS;
    }
    expression->clear();
    const U16 count = getNumberOfColumns();
    // With CODE as C, QTY as N(5,0) and DAY as D, the columns CODE, QTY, DAY give
    // CODE+STR(QTY,5,0)+DTOS(DAY). QTY alone gives just QTY, and so a numeric key.
    for (U16 n = 0; n < count; ++n) {
        const U8* name = getColumnIdentifier(n)->getColumnName();
        const DbaseField* field = findField(fields, name);
        if (!field)
            return addNativeResourceError(BASE_STATE_NAME_NOT_FOUND, FLATMSG_COLUMN_NOT_FOUND,
                                          asText(name)),
                   UTFAILURE;
        std::string piece;
        if (!keyPiece(*field, count == 1, &piece))
            return dbaseFail(DBASEMSG_KEY_COLUMN_TYPE, field->Name);
        if (n > 0)
            expression->append("+");
        expression->append(piece);
    }
    return UTSUCCESS;
}

UtStatus DbaseCrIndexDesc::execute() {
    try {
        const char* tablePath = getTablePath();
        FlatConnection* con = OwnerStmt->getFlatConnection();
        // An index is kept up to date by tables opened after it is listed, so this connection must
        // not have the table open while the index is made.
        if (flatCheckIndexTableClosed(con, tablePath, FLATMSG_CREATE_INDEX_TABLE_OPEN) != UTSUCCESS)
            return UTFAILURE;
        if (con->isOpenReadOnly())
            return dbaseFail(DBASEMSG_READ_ONLY, tablePath);
        DbaseTableFile table;
        if (table.open(tablePath, false) != UTSUCCESS)
            return UTFAILURE;
        if (table.isReadOnly())
            return dbaseFail(DBASEMSG_READ_ONLY, tablePath);
        std::string expression;
        DbaseKeyExpr key;
        const std::string file = indexFileName(tablePath, getIndexName());
        // The lock comes last in this chain, so a bad column or expression fails without taking it
        // and there is nothing to release.
        if (buildExpression(table.getFields(), &expression) != UTSUCCESS ||
            key.compile(expression.c_str(), table.getFields(), file.c_str(), table.getFlavor()) !=
                UTSUCCESS ||
            table.lockFile() != UTSUCCESS)
            return UTFAILURE;
        // The result is held until the lock is released, so that success and failure both unlock.
        const UtStatus status = createLocked(&table, key, expression);
        table.unlockFile();
        if (status != UTSUCCESS)
            return UTFAILURE;
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    // Said only once the index stands, so that a failure has its one error.
    if (const char* column = firstDescendingKey())
        addOdbcWarning(BASE_STATE_GENERAL_WARNING, DBASEMSG_DESCENDING_KEY, column);
    return UTSUCCESS;
}

// Returns the first DESC key only, so a statement with several still gives one warning; null means
// there is nothing to warn of. The pointer refers into this descriptor's own data.
const char* DbaseCrIndexDesc::firstDescendingKey() const {
    if (!KeyExpression.empty())
        return ExpressionDescending ? KeyExpression.c_str() : nullptr;
    for (U16 n = 0; n < getNumberOfColumns(); ++n)
        if (getColumnIdentifier(n)->getDescending())
            return asText(getColumnIdentifier(n)->getColumnName());
    return nullptr;
}

// The caller holds the table's file lock. The name is checked against the .inf entries and against
// the files on disk before anything is created, so the removal at the end can only hit the file
// made here.
UtStatus DbaseCrIndexDesc::createLocked(DbaseTableFile* table, const DbaseKeyExpr& key,
                                        const std::string& expression) {
    // What other processes appended before the lock was taken is indexed too.
    if (table->refreshRecordCount() != UTSUCCESS)
        return UTFAILURE;
    std::string infPath = DbaseInfFile::pathOf(table->getPath());
    if (infPath.empty())
        infPath = dbaseNameBeside(table->getPath(), "inf");
    // The whole file is read because the whole file is written back later with one entry added;
    // that is how its other contents survive.
    DbaseInfContents contents;
    if (DbaseInfFile::read(infPath.c_str(), &contents) != UTSUCCESS)
        return UTFAILURE;
    if (DbaseInfFile::findIndex(&contents, asText(getIndexName())) != contents.Indexes.end())
        return dbaseFail(DBASEMSG_INDEX_EXISTS, asText(getIndexName()), infPath.c_str());

    const std::string file = indexFileName(table->getPath(), getIndexName());
    char path[BOS_MAX_PATH];
    char found[BOS_MAX_PATH];
    bool exists = false;
    // The search ignores case, so an existing ORD.NDX blocks an index whose own file would be
    // ord.ndx, even where the file system tells the two apart.
    if (bospath(dbaseDirectoryOf(table->getPath()).c_str(), file.c_str(), nullptr, path,
                sizeof path) != UTSUCCESS ||
        bosFindPathIgnoringCase(path, found, sizeof found) != UTSUCCESS ||
        bosexist(found, &exists) != UTSUCCESS)
        return UTFAILURE;
    if (exists)
        return dbaseFail(DBASEMSG_INDEX_EXISTS, asText(getIndexName()), found);

    if (DbaseNdxFile::create(path, expression.c_str(), key.isNumeric(), key.getLength(),
                             getUnique() != 0) != UTSUCCESS)
        return UTFAILURE;
    // The .ndx file now exists, so each failure has to reach the removal below. A bad_alloc is
    // caught here because the handler in execute does not know of the file.
    UtStatus status = UTFAILURE;
    try {
        status = fillIndex(table, key, path);
        if (status == UTSUCCESS) {
            contents.Indexes.push_back(DbaseInfEntry{file, getUnique() != 0});
            status = DbaseInfFile::write(infPath.c_str(), contents);
        }
    } catch (const std::bad_alloc&) {
        status = baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    if (status != UTSUCCESS)
        removeQuietly(path);
    return status;
}

UtStatus DbaseCrIndexDesc::fillIndex(DbaseTableFile* table, const DbaseKeyExpr& key,
                                     const char* path) {
    DbaseNdxFile ndx;
    UtStatus status = ndx.open(path, false);
    // One buffer serves every record. A numeric key has a fixed size, a text key the length the
    // compiled expression gives.
    std::vector<U8> bytes(key.isNumeric() ? DBASE_NDX_NUMERIC_KEY : key.getLength());
    // Record numbers start at 1 and include the last one. After a failure the loop ends at its
    // next test, so status keeps the first error.
    for (U32 recno = 1; status == UTSUCCESS && recno <= table->getRecordCount(); ++recno) {
        const U8* record = nullptr;
        status = table->scanRecord(recno, &record);
        // Deleted records are kept out of the indexes, as the cursors keep them.
        if (status != UTSUCCESS || record[0] == DBASE_DELETED)
            continue;
        key.evaluate(record, bytes.data());
        // A unique index refuses a second record of a key (23000).
        status = ndx.insert(bytes.data(), recno);
    }
    // Closed on failure too, so that the caller does not remove or list a file this function still
    // holds open.
    ndx.close();
    return status;
}
