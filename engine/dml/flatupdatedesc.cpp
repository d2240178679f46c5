/*
 * Compiles UPDATE into a query that delivers each target column next to its new value, and writes
 * the values back row by row. parse walks the statement once, copying the table reference, the
 * assignments and the condition into a SelectText, and checkAssignments then verifies the pairs.
 * execute chooses one or two passes; the inherited loop calls changeCurrentRow, preceded in two
 * passes by checkCurrentRow. Both build the row through storeNewValues, and a row that fails is
 * given up by abandonRow. Target n of the statement, counted from 0, is column 2n and its value
 * column 2n + 1, a layout that parse, the checks and the storing share.
 */
#include "flatupdatedesc.h"

#include "basediag.h"
#include "buttoken.h"
#include "flatconn.h"
#include "flaterror.h"
#include "flatobjs.h"
#include "flatopst.h"
#include "flatstmt.h"
#include "uterror.h"
#include "utstr.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr U32 WORD_SIZE = 80;
constexpr U32 NAME_SIZE = 1025;
constexpr U16 NAME_TOKEN = TOKEN_PATH | TOKEN_QUOTED;
// Case is kept so that literals reach the SELECT unchanged; readValue therefore has to look for
// WHERE without regard to case.
constexpr U16 VALUE_TOKEN = TOKEN_SQLWORD | TOKEN_KEEPCASE;

bool isToken(const U8* token, const char* word) { return strEqual(token, word); }

UtStatus syntaxError(U16 number, const U8* argument = nullptr) {
    addFlatSyntaxError(number, argument ? strChars(argument) : nullptr);
    return UTFAILURE;
}

// The generated SELECT, written into a buffer of the statement's length
// and some room: every piece it takes is a piece of the statement.
class SelectText {
public:
    // Has to succeed before anything is appended, as the buffer exists only from here on. It is
    // meant for one call per object: Length is not set back.
    UtStatus allocate(std::size_t statementLength) {
        Text.reset(new (std::nothrow) U8[statementLength + 128]);
        if (!Text)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        append("SELECT ");
        return UTSUCCESS;
    }
    void append(const char* text) { append(reinterpret_cast<const U8*>(text), std::strlen(text)); }
    void append(const U8* from, const U8* to) { append(from, std::size_t(to - from)); }
    // Writes the terminator without counting it, so more text could still be appended afterwards.
    const U8* get() {
        Text[Length] = '\0';
        return Text.get();
    }

private:
    // Room is not checked. Commas written by parse take the place of "=" and "," in the statement,
    // and WHERE replaces itself, so only "SELECT ", " FROM " and the terminator come on top, well
    // within the 128 extra bytes.
    void append(const U8* text, std::size_t length) {
        std::memcpy(Text.get() + Length, text, length);
        Length += length;
    }

    std::unique_ptr<U8[]> Text;
    std::size_t Length = 0;
};

// Reads past the ")" that matches a "(" just read; the end of the text
// first fails with 3851.
UtStatus skipParenthesized(const U8** position) {
    U8 token[NAME_SIZE];
    // Starts at 1 for the parenthesis the caller has read. For "b (c)) d" the depth goes 1, 2, 1,
    // 0 and the position is left before d.
    for (U32 depth = 1; depth > 0;) {
        if (buttoken(position, token, NAME_TOKEN, sizeof token) != UTSUCCESS)
            return UTFAILURE;
        if (token[0] == '\0')
            return syntaxError(FLATMSG_UPDATE_SET_EXPECTED);
        if (isToken(token, "("))
            ++depth;
        else if (isToken(token, ")"))
            --depth;
    }
    return UTSUCCESS;
}

// A value runs to the first "," or WHERE outside parentheses, or to the
// end of the text; *end is where it stops and *stop the word that stopped
// it ("" at the end).
UtStatus readValue(const U8** position, const U8** end, U8* stop, const U8* column) {
    U32 depth = 0;
    for (;;) {
        // Kept so that the value can end before the word that stops it, while *position moves on
        // past that word. In "f(b, 1), c = 2" the first comma is at depth 1 and is passed over;
        // the second ends the value as "f(b, 1)".
        const U8* before = *position;
        if (buttoken(position, stop, VALUE_TOKEN, WORD_SIZE) != UTSUCCESS)
            return UTFAILURE;
        if (stop[0] == '\0') {
            // The text ended inside a parenthesis; the message names the column whose value was
            // left open.
            if (depth > 0)
                return syntaxError(FLATMSG_UPDATE_VALUE_UNBALANCED, column);
            *end = before;
            return UTSUCCESS;
        }
        if (isToken(stop, "("))
            ++depth;
        else if (isToken(stop, ")") && depth > 0)
            --depth;
        else if (depth == 0 && (isToken(stop, ",") || strEqualCi(stop, reinterpret_cast<const U8*>("WHERE")))) {
            *end = before;
            return UTSUCCESS;
        }
    }
}

// The target column of one assignment, advancing *position past it: a
// name, or a name qualified by the alias or the table.
UtStatus readColumn(const U8** position, const U8* alias, U8* name) {
    if (buttoken(position, name, TOKEN_SQLWORD, WORD_SIZE) != UTSUCCESS)
        return UTFAILURE;
    U8 dot[WORD_SIZE];
    if (alias[0] != '\0') {
        // Once an alias is given, a first word that differs from it is the column itself, and
        // nothing further is read.
        if (!strEqual(name, alias))
            return UTSUCCESS;
        if (buttoken(position, dot, TOKEN_SQLWORD, sizeof dot) != UTSUCCESS)
            return UTFAILURE;
        return buttoken(position, name, TOKEN_SQLWORD, WORD_SIZE);
    }
    // Without an alias one word is read ahead to see whether the name is a qualifier. For "a = 1"
    // that word is "=", so the position goes back to just after a; for "t.a = 1" the name becomes
    // a.
    const U8* afterName = *position;
    if (buttoken(position, dot, TOKEN_SQLWORD, sizeof dot) != UTSUCCESS)
        return UTFAILURE;
    if (!isToken(dot, ".")) {
        *position = afterName;
        return UTSUCCESS;
    }
    return buttoken(position, name, TOKEN_SQLWORD, WORD_SIZE);
}

}  // namespace

UtStatus FlatUpdateDesc::parse(const U8* text) {
    if (!OwnerStmt->getFlatConnection()->canDoUpdate())
        return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
    SelectText select;
    if (select.allocate(std::strlen(strChars(text))) != UTSUCCESS)
        return UTFAILURE;
    const U8* position = text;
    U8 word[NAME_SIZE];
    if (buttoken(&position, word, TOKEN_SQLWORD, WORD_SIZE) != UTSUCCESS)
        return UTFAILURE;

    // The table reference: a name, an optional parenthesized part for the
    // driver, an optional alias (itself optionally followed by one).
    const U8* tableStart = position;
    if (buttoken(&position, word, NAME_TOKEN, sizeof word) != UTSUCCESS)
        return UTFAILURE;
    if (word[0] == '\0')
        return syntaxError(FLATMSG_UPDATE_TABLE_EXPECTED);
    // tableEnd grows as optional parts are recognized, and the whole range is copied into the FROM
    // clause later.
    const U8* tableEnd = position;
    U8 alias[WORD_SIZE] = "";
    auto nextWord = [&]() { return buttoken(&position, word, TOKEN_SQLWORD, WORD_SIZE); };
    // Works on the word already read. If it opens a parenthesis, the part in parentheses joins the
    // table reference and the word after it is read; otherwise nothing moves. Either way word then
    // holds the next word to judge.
    auto skipOptionList = [&]() -> UtStatus {
        if (!isToken(word, "("))
            return UTSUCCESS;
        if (skipParenthesized(&position) != UTSUCCESS)
            return UTFAILURE;
        tableEnd = position;
        return nextWord();
    };
    if (nextWord() != UTSUCCESS || skipOptionList() != UTSUCCESS)
        return UTFAILURE;
    if (!isToken(word, "SET") && word[0] != '\0') {
        // The copy fits because nextWord limits the word to WORD_SIZE, the size of alias.
        std::strcpy(reinterpret_cast<char*>(alias), strChars(word));
        // The alias goes into the FROM clause too, so that qualified names in the values and the
        // condition can be resolved there.
        tableEnd = position;
        if (nextWord() != UTSUCCESS || skipOptionList() != UTSUCCESS)
            return UTFAILURE;
    }
    if (!isToken(word, "SET"))
        return syntaxError(FLATMSG_UPDATE_SET_EXPECTED);

    // The assignments.
    U8 stop[WORD_SIZE] = "";
    Assignments = 0;
    do {
        const U8* columnStart = position;
        U8 name[WORD_SIZE];
        if (readColumn(&position, alias, name) != UTSUCCESS)
            return UTFAILURE;
        if (name[0] == '\0')
            return syntaxError(FLATMSG_UPDATE_COLUMN_EXPECTED);
        if (Assignments > 0)
            select.append(",");
        // Copies the column as written, with its qualifier; name holds only the last part and
        // serves the error messages.
        select.append(columnStart, position);
        if (nextWord() != UTSUCCESS)
            return UTFAILURE;
        if (!isToken(word, "="))
            return syntaxError(FLATMSG_UPDATE_EQUALS_EXPECTED, name);
        const U8* valueStart = position;
        const U8* valueEnd = nullptr;
        if (readValue(&position, &valueEnd, stop, name) != UTSUCCESS)
            return UTFAILURE;
        // This comma stands where the statement has "=", which is what makes targets and values
        // alternate.
        select.append(",");
        select.append(valueStart, valueEnd);
        ++Assignments;
    } while (isToken(stop, ","));

    select.append(" FROM ");
    select.append(tableStart, tableEnd);
    // The loop repeats on a comma, so a word left in stop can only be WHERE. position is already
    // past it, and the rest of the statement is copied whole.
    if (stop[0] != '\0') {
        select.append(" WHERE");
        select.append(position, position + std::strlen(strChars(position)));
    }
    if (parseQuery(select.get()) != UTSUCCESS)
        return UTFAILURE;
    // Needs the compiled columns, so it follows parseQuery.
    return checkAssignments();
}

UtStatus FlatUpdateDesc::checkAssignments() {
    // A target or value that expands to more than one column would shift the pairs after it; this
    // count rules that out before columns are addressed by position.
    if (ResultSet.getNumColumns() != 2 * Assignments)
        return syntaxError(FLATMSG_UPDATE_COLUMN_COUNT);
    for (U16 target = 0; target < 2 * Assignments; target += 2) {
        FlatResultSetColumn* column = ResultSet.getColumn(target);
        FlatResultSetColumn* value = ResultSet.getColumn(U16(target + 1));
        if (!column->isSimpleColumn())
            return syntaxError(FLATMSG_TARGET_NOT_COLUMN);
        // Precedes the type comparison, which reads the value's type after this call.
        if (value->coerceDataType(column->getSqlType()) != UTSUCCESS)
            return UTFAILURE;
        if (!FlatOpStream::doDataTypesMatch(column->getSqlType(), value->getSqlType()))
            return syntaxError(FLATMSG_UPDATE_TYPE_MISMATCH, column->getColumnName());
    }
    return UTSUCCESS;
}

bool FlatUpdateDesc::needsTwoPasses() const {
    // One such target is enough to send the whole statement through two passes.
    for (U16 target = 0; target < 2 * Assignments; target += 2)
        if (ResultSet.useTwoPassUpdateForColumn(target))
            return true;
    return false;
}

UtStatus FlatUpdateDesc::execute() {
    if (startChanges() != UTSUCCESS)
        return UTFAILURE;
    return changeRows(needsTwoPasses());
}

// Long values are moved in pieces, each stored after the ones before it.
// A long column's precision is no limit on its values (a memo field's is
// the width of its pointer), so only other values are fitted to it.
UtStatus FlatUpdateDesc::storeNewValue(U16 target) {
    const FlatResultSetColumn* column = ResultSet.getColumn(target);
    const FlatResultSetColumn* source = ResultSet.getColumn(U16(target + 1));
    Value.firstChunk();
    U32 moved = 0;
    do {
        // moved is the number of bytes already stored and so the offset of the next piece: pieces
        // of 4,000, 4,000 and 2,000 bytes are stored at 0, 4,000 and 8,000.
        Value.setOffset(moved);
        if (ResultSet.getData(U16(target + 1), &Value) != UTSUCCESS ||
            (!flatIsMeasuredByCursor(column->getSqlType()) &&
             Value.massageDataValue(source->getPrecision(), source->getScale(), column->getSqlType(),
                                    column->getPrecision(), column->getScale(),
                                    column->getAttributes(), nullptr) != UTSUCCESS) ||
            ResultSet.updateColumn(target, &Value) != UTSUCCESS)
            return UTFAILURE;
        // A null adds no length and ends the loop after its single round.
        moved += Value.isValueNull() ? 0 : Value.getValueLength();
    } while (!Value.isValueNull() && Value.getBytesRemaining() != 0);
    return UTSUCCESS;
}

// From the preparation on, every failure gives the row up here, so callers that see UTFAILURE have
// nothing left to abandon.
UtStatus FlatUpdateDesc::storeNewValues() {
    if (ResultSet.prepareForUpdate() != UTSUCCESS)
        return abandonRow();
    for (U16 target = 0; target < 2 * Assignments; target += 2)
        if (storeNewValue(target) != UTSUCCESS)
            return abandonRow();
    return UTSUCCESS;
}

UtStatus FlatUpdateDesc::abandonRow() {
    // The count taken before the abort marks which errors are older. Those the abort adds are
    // removed from the end, and the failure that led here stays.
    const U32 before = UtErrorKeeper::getErrorList()->getCount();
    ResultSet.abortRowModification();
    while (UtErrorKeeper::getErrorList()->getCount() > before)
        UtErrorKeeper::clearLastError();
    return UTFAILURE;
}

UtStatus FlatUpdateDesc::changeCurrentRow() {
    if (storeNewValues() != UTSUCCESS)
        return UTFAILURE;
    // Only a failed updateRow is abandoned here; storeNewValues has already cleaned up after its
    // own failures.
    return ResultSet.updateRow() == UTSUCCESS ? UTSUCCESS : abandonRow();
}

UtStatus FlatUpdateDesc::checkCurrentRow() {
    if (storeNewValues() != UTSUCCESS)
        return UTFAILURE;
    // The row was built just as for a real change, so a value that does not fit has failed by now.
    // Abandoning it instead of calling updateRow leaves the record as it was for the second pass.
    ResultSet.abortRowModification();
    return UTSUCCESS;
}
