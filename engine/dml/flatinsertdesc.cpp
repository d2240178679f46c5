/*
 * Compiles INSERT into a query over the target table and builds each new row through that query.
 * parse cuts the statement into pieces with buttoken, joins them into the SELECT text, and has
 * checkTargets pair each target column with its source. execute then opens the target and its
 * automatic transaction and inserts either one row of values or the rows of the source query. Both
 * ways pass through moveColumn, which carries a value in chunks through the shared Value buffer.
 * parse must succeed before execute, since it sets TargetCount and compiles the queries.
 */
#include "flatinsertdesc.h"

#include "basediag.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flaterror.h"
#include "flatobjs.h"
#include "flatopst.h"
#include "flatstmt.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Names are read whole; a value's tokens (quoted text among them) may be
// as long as the statement.
constexpr U32 NAME_TOKEN_SIZE = 1025;
constexpr U16 TABLE_TOKEN_FLAGS = TOKEN_PATH | TOKEN_QUOTED;
// Letter case is kept here because the text may be a literal; while values are read only
// punctuation is compared, so keywords need no folding.
constexpr U16 VALUE_TOKEN_FLAGS = TOKEN_SQLWORD | TOKEN_KEEPCASE;
// Room for what the rewriting adds to the statement's own text.
constexpr std::size_t SELECT_TEXT_ROOM = 128;
// The row number past every row: reading it makes a query read all its rows.
constexpr U32 FLAT_ROW_PAST_ALL = 0xFFFFFFFF;
// Only these two statuses are told apart by name: 0 is a row to insert, 3 ends the source, and
// another value means the row is skipped.
constexpr U16 FLAT_ROW_PRESENT = 0;
constexpr U16 FLAT_ROW_NONE = 3;

// The comparison is exact, so the keywords INTO, VALUES and SELECT are matched in capitals only,
// as buttoken delivers them without TOKEN_KEEPCASE.
bool isToken(const U8* token, const char* word) {
    return std::strcmp(reinterpret_cast<const char*>(token), word) == 0;
}

const U8* asBytes(const char* text) { return reinterpret_cast<const U8*>(text); }

UtStatus syntaxError(U16 number) {
    addFlatSyntaxError(number);
    return UTFAILURE;
}

}  // namespace

FlatInsertDesc::FlatInsertDesc(FlatStatement* owner) : FlatDescriptor(owner) {}

// The source query goes first: the target's tree may be what it reads.
FlatInsertDesc::~FlatInsertDesc() { InsertSubQuery.reset(); }

UtStatus FlatInsertDesc::addTablesToList(UtArray* list) {
    // The source query's tables enter the list before the target; the VALUES form has no source
    // query and adds the target alone.
    if (InsertSubQuery && InsertSubQuery->addTablesToList(list) != UTSUCCESS)
        return UTFAILURE;
    return ResultSet.addTablesToList(list);
}

// --- Parsing --------------------------------------------------------------------

void FlatInsertDesc::append(const U8* text, std::size_t length) {
    // No room is checked here. The pieces taken from the statement do not overlap, and what is
    // added to them is short and fixed: "SELECT ", perhaps "*", " FROM ", the comma before the
    // first value and the terminator. Later commas replace those of the statement. A new addition
    // to the text must still fit SELECT_TEXT_ROOM.
    std::memcpy(Select.get() + SelectLength, text, length);
    SelectLength += length;
}

UtStatus FlatInsertDesc::parse(const U8* text) {
    if (!OwnerStmt->getFlatConnection()->canDoInsert())
        return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
    const std::size_t textLength = std::strlen(reinterpret_cast<const char*>(text));
    // One buffer serves names and values. Names are read with the limit NAME_TOKEN_SIZE even in a
    // short statement, and a value token may take all the remaining text, so the larger of both
    // sizes is needed.
    const std::size_t tokenSize = std::max<std::size_t>(textLength + 1, NAME_TOKEN_SIZE);
    std::unique_ptr<U8[]> token(new (std::nothrow) U8[tokenSize]);
    Select.reset(new (std::nothrow) U8[textLength + SELECT_TEXT_ROOM]);
    if (!token || !Select)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    SelectLength = 0;
    append(asBytes("SELECT "), 7);

    const U8* cursor = text;
    if (buttoken(&cursor, token.get(), TOKEN_SQLWORD, NAME_TOKEN_SIZE) != UTSUCCESS ||
        buttoken(&cursor, token.get(), TOKEN_SQLWORD, NAME_TOKEN_SIZE) != UTSUCCESS)
        return UTFAILURE;
    if (!isToken(token.get(), "INTO"))
        return syntaxError(FLATMSG_INSERT_INTO_EXPECTED);
    // The table reference is kept as a range of the statement and copied as written, so quotes and
    // path survive whatever buttoken does to the token.
    const U8* tableStart = cursor;
    if (buttoken(&cursor, token.get(), TABLE_TOKEN_FLAGS, NAME_TOKEN_SIZE) != UTSUCCESS)
        return UTFAILURE;
    if (token[0] == '\0')
        return syntaxError(FLATMSG_INSERT_TABLE_EXPECTED);
    const U8* tableEnd = cursor;

    // Remembers the place before the next word. If that word is SELECT, the source query's text
    // has to begin with it, not after it.
    const U8* before = cursor;
    if (buttoken(&cursor, token.get(), TOKEN_SQLWORD, NAME_TOKEN_SIZE) != UTSUCCESS)
        return UTFAILURE;
    if (isToken(token.get(), "(")) {
        if (parseColumnList(&cursor, token.get()) != UTSUCCESS)
            return UTFAILURE;
        // The column list has moved the cursor, so the place before the next word is taken again.
        before = cursor;
        if (buttoken(&cursor, token.get(), TOKEN_SQLWORD, NAME_TOKEN_SIZE) != UTSUCCESS)
            return UTFAILURE;
    } else {
        // Without a column list the star stands for the table's columns: INSERT INTO t VALUES (1,
        // 2) becomes SELECT *,1, 2 FROM t, apart from spacing.
        append(asBytes("*"), 1);
    }

    U32 valueCount = 0;
    const bool selectForm = isToken(token.get(), "SELECT");
    if (selectForm) {
        if (parseSourceQuery(before) != UTSUCCESS)
            return UTFAILURE;
    } else {
        if (!isToken(token.get(), "VALUES"))
            return syntaxError(FLATMSG_INSERT_SELECT_OR_VALUES_EXPECTED);
        if (buttoken(&cursor, token.get(), TOKEN_SQLWORD, NAME_TOKEN_SIZE) != UTSUCCESS)
            return UTFAILURE;
        if (!isToken(token.get(), "("))
            return syntaxError(FLATMSG_INSERT_VALUES_PAREN_EXPECTED);
        // Only this form checks for text after the closing parenthesis; in the SELECT form the
        // rest of the statement has gone to the source query's parser.
        if (parseValues(&cursor, token.get(), &valueCount) != UTSUCCESS ||
            checkTrashAtEnd(cursor) != UTSUCCESS)
            return UTFAILURE;
    }
    append(asBytes(" FROM "), 6);
    append(tableStart, std::size_t(tableEnd - tableStart));
    Select[SelectLength] = '\0';

    initResultSetGlobalInfo(&ResultSet);
    if (ResultSet.parse(Select.get(), 0) != UTSUCCESS)
        return UTFAILURE;
    // Asked after parsing, because the table is known to ResultSet only then.
    if (ResultSet.isReadOnly()) {
        addNativeResourceError(FLATMSG_TABLE_READ_ONLY);
        return UTFAILURE;
    }
    return checkTargets(selectForm ? 0 : valueCount);
}

// After "(": names, each perhaps qualified, up to ")"; the list goes into
// the SELECT text as written.
UtStatus FlatInsertDesc::parseColumnList(const U8** cursor, U8* token) {
    // nameEnd stops before the word that follows a name, so the closing parenthesis stays out of
    // the copied range: from "(a, t.b)" the text "a, t.b" is taken. One qualifier is accepted; a
    // second dot, or the end of the text, is neither "," nor ")" and fails the list.
    const U8* listStart = *cursor;
    for (;;) {
        if (buttoken(cursor, token, TOKEN_SQLWORD, NAME_TOKEN_SIZE) != UTSUCCESS)
            return UTFAILURE;
        const U8* nameEnd = *cursor;
        if (buttoken(cursor, token, TOKEN_SQLWORD, NAME_TOKEN_SIZE) != UTSUCCESS)
            return UTFAILURE;
        if (isToken(token, ".")) {
            if (buttoken(cursor, token, TOKEN_SQLWORD, NAME_TOKEN_SIZE) != UTSUCCESS)
                return UTFAILURE;
            nameEnd = *cursor;
            if (buttoken(cursor, token, TOKEN_SQLWORD, NAME_TOKEN_SIZE) != UTSUCCESS)
                return UTFAILURE;
        }
        if (isToken(token, ")")) {
            append(listStart, std::size_t(nameEnd - listStart));
            return UTSUCCESS;
        }
        if (!isToken(token, ","))
            return syntaxError(FLATMSG_INSERT_COLUMN_LIST);
    }
}

UtStatus FlatInsertDesc::parseSourceQuery(const U8* selectText) {
    InsertSubQuery.reset(new FlatResultSetGlobalInfo());
    if (!InsertSubQuery)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    initResultSetGlobalInfo(InsertSubQuery.get());
    // The rows are numbered because insertSelectedRows fetches them by ordinal.
    return InsertSubQuery->parse(selectText, FLAT_PARSE_NUMBERED_ROWS | FLAT_PARSE_NO_FOR_UPDATE_OF);
}

// After "(": each value runs to the next "," or ")" outside parentheses and
// goes into the SELECT text as written, behind a ",".
UtStatus FlatInsertDesc::parseValues(const U8** cursor, U8* token, U32* valueCount) {
    for (;;) {
        const U8* valueStart = *cursor;
        const U8* valueEnd = nullptr;
        // depth counts the parentheses open inside the value. In "1, f(2, 3))" the first comma
        // ends the value "1"; the next lies at depth 1 and belongs to the call; the first ")"
        // brings depth back to 0, and the second closes the list. Two values result.
        U32 depth = 0;
        bool last = false;
        while (!valueEnd) {
            const U8* before = *cursor;
            // The limit is the rest of the statement plus its terminator, which never exceeds the
            // token buffer that parse sized from the whole statement.
            const std::size_t room = std::strlen(reinterpret_cast<const char*>(before)) + 1;
            if (buttoken(cursor, token, VALUE_TOKEN_FLAGS, U32(room)) != UTSUCCESS)
                return UTFAILURE;
            if (token[0] == '\0')
                return syntaxError(FLATMSG_INSERT_VALUES_NOT_CLOSED);
            if (isToken(token, "(")) {
                ++depth;
            } else if (isToken(token, ")")) {
                if (depth == 0) {
                    // The value ends before the separator just read, which is why the place before
                    // each token is remembered.
                    valueEnd = before;
                    last = true;
                } else {
                    --depth;
                }
            } else if (isToken(token, ",") && depth == 0) {
                valueEnd = before;
            }
        }
        append(asBytes(","), 1);
        append(valueStart, std::size_t(valueEnd - valueStart));
        ++*valueCount;
        if (last)
            return UTSUCCESS;
    }
}

// Each target must be a plain column, and its source (a value, or a column
// of the source query) of the same class of type; a parameter marker takes
// its column's type.
UtStatus FlatInsertDesc::checkTargets(U32 valueCount) {
    const U16 columns = ResultSet.getNumColumns();
    // In the VALUES form the select list holds targets and values together: (a, b) VALUES (1, ?)
    // gives 4 columns for 2 values. With a star over a table of 3 columns and 2 values there are 5
    // columns, not 4, and the statement fails. The comparison is made in 32 bits, so a large count
    // does not wrap into a match.
    const bool counts = InsertSubQuery ? InsertSubQuery->getNumColumns() == columns
                                       : U32(columns) == 2 * valueCount;
    if (!counts) {
        addNativeResourceError(BASE_STATE_VALUE_LIST_MISMATCH, FLATMSG_INSERT_VALUE_COUNT);
        return UTFAILURE;
    }
    // The count check has bounded valueCount by half of a U16 column count, so the cast loses
    // nothing.
    TargetCount = InsertSubQuery ? columns : U16(valueCount);
    for (U16 i = 0; i < TargetCount; ++i) {
        FlatResultSetColumn* target = ResultSet.getColumn(i);
        // In the VALUES form the sources follow the targets: with 2 targets, target 0 is paired
        // with column 2 and target 1 with column 3.
        FlatResultSetColumn* source =
            InsertSubQuery ? InsertSubQuery->getColumn(i) : ResultSet.getColumn(U16(TargetCount + i));
        if (!target->isSimpleColumn())
            return syntaxError(FLATMSG_TARGET_NOT_COLUMN);
        // Must come before the type comparison, which reads the source's type as this call leaves
        // it.
        if (source->coerceDataType(target->getSqlType()) != UTSUCCESS)
            return UTFAILURE;
        if (!FlatOpStream::doDataTypesMatch(target->getSqlType(), source->getSqlType()))
            return syntaxError(FLATMSG_INSERT_TYPE_MISMATCH);
    }
    return UTSUCCESS;
}

UtStatus FlatInsertDesc::changeTransactionMode(U32 mode) {
    if (ResultSet.changeTransactionMode(mode) != UTSUCCESS)
        return UTFAILURE;
    return InsertSubQuery ? InsertSubQuery->changeTransactionMode(mode) : UTSUCCESS;
}

UtStatus FlatInsertDesc::patchRowHandles() {
    if (ResultSet.patchRowHandles() != UTSUCCESS)
        return UTFAILURE;
    return InsertSubQuery ? InsertSubQuery->patchRowHandles() : UTSUCCESS;
}

// --- Executing ------------------------------------------------------------------

UtStatus FlatInsertDesc::execute() {
    RecordCount = 0;
    // A failure here returns directly: no automatic transaction has been started and no row is
    // being built, so fail has nothing to undo.
    if (ResultSet.execute() != UTSUCCESS)
        return UTFAILURE;
    if (ResultSet.startAutoCommitTransaction() != UTSUCCESS)
        return fail();
    // A failed commit takes the same way out as a failed row and is followed by a rollback.
    if ((InsertSubQuery ? insertSelectedRows() : insertValues()) != UTSUCCESS ||
        ResultSet.endAutoCommitTransaction(0) != UTSUCCESS)
        return fail();
    return UTSUCCESS;
}

// The values are evaluated without the table standing on any row.
UtStatus FlatInsertDesc::insertValues() {
    if (ResultSet.prepareForInsert() != UTSUCCESS)
        return UTFAILURE;
    // The values lie behind the targets in the same query, hence the offset of TargetCount.
    for (U16 i = 0; i < TargetCount; ++i)
        if (moveColumn(&ResultSet, U16(TargetCount + i), i) != UTSUCCESS)
            return UTFAILURE;
    if (ResultSet.insertRow() != UTSUCCESS)
        return UTFAILURE;
    RecordCount = 1;
    return UTSUCCESS;
}

// The source is read to its end before the first row goes in. Rows it
// reports with another status than present (a record deleted meanwhile)
// are passed over and not counted.
UtStatus FlatInsertDesc::insertSelectedRows() {
    U16 status = 0;
    if (InsertSubQuery->execute() != UTSUCCESS ||
        InsertSubQuery->getRandomRow(FLAT_ROW_PAST_ALL, &status) != UTSUCCESS)
        return UTFAILURE;
    // Ordinals start at 1 and rise past skipped rows too; the loop ends by status, not by a count
    // known beforehand.
    for (U32 ordinal = 1;; ++ordinal) {
        if (InsertSubQuery->getRandomRow(ordinal, &status) != UTSUCCESS)
            return UTFAILURE;
        if (status == FLAT_ROW_NONE)
            return UTSUCCESS;
        if (status != FLAT_ROW_PRESENT)
            continue;
        // Each source row starts a new target row, which its columns then fill before insertRow
        // stores it.
        if (ResultSet.prepareForInsert() != UTSUCCESS)
            return UTFAILURE;
        for (U16 i = 0; i < TargetCount; ++i)
            if (moveColumn(InsertSubQuery.get(), i, i) != UTSUCCESS)
                return UTFAILURE;
        if (ResultSet.insertRow() != UTSUCCESS)
            return UTFAILURE;
        ++RecordCount;
    }
}

UtStatus FlatInsertDesc::moveColumn(FlatResultSetGlobalInfo* query, U16 source, U16 target) {
    const FlatResultSetColumn* from = query->getColumn(source);
    const FlatResultSetColumn* to = ResultSet.getColumn(target);
    // False for types whose length the table's cursor measures itself; their chunks go to
    // updateColumn unfitted.
    const bool fit = !flatIsMeasuredByCursor(to->getSqlType());
    Value.firstChunk();
    for (;;) {
        if (query->getData(source, &Value) != UTSUCCESS)
            return UTFAILURE;
        if (fit && Value.massageDataValue(from->getPrecision(), from->getScale(), to->getSqlType(),
                                          to->getPrecision(), to->getScale(), to->getAttributes(),
                                          nullptr) != UTSUCCESS)
            return UTFAILURE;
        if (ResultSet.updateColumn(target, &Value) != UTSUCCESS)
            return UTFAILURE;
        // A null is finished after one round. Otherwise the loop follows the remaining bytes: a
        // 10,000-byte value handed over in pieces of 4,000 leaves 6,000, then 2,000, then 0, and
        // so takes three rounds.
        if (Value.isValueNull() || Value.getBytesRemaining() == 0)
            return UTSUCCESS;
        Value.nextChunk();
    }
}

UtStatus FlatInsertDesc::fail() {
    // Errors raised by the clean-up itself are dropped, so the one that caused the failure
    // remains. The unfinished row is abandoned before the transaction ends; the argument 1 asks
    // for rollback where execute passes 0 to commit.
    dropErrorsOf([this] {
        ResultSet.abortRowModification();
        ResultSet.endAutoCommitTransaction(1);
    });
    return UTFAILURE;
}
