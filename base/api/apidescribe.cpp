// The describe entry points: SQLDescribeCol, SQLColAttribute and the ODBC 2
// SQLColAttributes, ANSI and W, all answered from the implementation row
// descriptor that prepare filled.
#include "apicall.h"

#include "basedesc.h"
#include "baseconn.h"
#include "baseenv.h"
#include "basestmt.h"

namespace {

// Answers column-description calls from a statement's row descriptor. The exported functions only
// fix the wide flag and forward to describeColEntry or colAttributeEntry, which run the shared
// body on the statement through baseOnStatement. Both bodies reach a column through findColumn,
// which checks the statement's state first, then that there is a result, then the column number,
// so the earliest failure decides the error. Only the column count is answered without a record.
// Output pointers for numbers and lengths may be null and are then skipped.
bool wantsOdbc2Types(const BaseStatement* stmt) {
    return stmt->getOwnerCon()->getOwnerEnv()->getOdbc2Behavior();
}

// Describing needs a prepared or executed statement that is not waiting
// for data.
SQLRETURN checkSequence(const BaseStatement* stmt) {
    // Only these two states are refused; a statement in any other state goes on to the descriptor
    // checks.
    BaseStmtState state = stmt->getState();
    if (state == STMT_ALLOCATED || state == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    return SQL_SUCCESS;
}

// A statement without a result has no columns to describe (07005).
SQLRETURN checkHasResult(const BaseStatement* stmt) {
    // The state is tested before the descriptor, so an unprepared statement gets the sequence
    // error and not 07005.
    if (checkSequence(stmt) != SQL_SUCCESS)
        return SQL_ERROR;
    const BaseIRD* ird = stmt->getIRD();
    // A missing descriptor and one with zero records mean the same here: there is no column to
    // describe.
    if (!ird || ird->getCount() == 0)
        return baseFail(BASE_STATE_NOT_CURSOR_SPEC);
    return SQL_SUCCESS;
}

// Column n of the result (bookmarks are not offered, so column 0 is as
// wrong as one past the last: 07009).
SQLRETURN findColumn(const BaseStatement* stmt, SQLUSMALLINT column, const BaseIRDRecord** out) {
    // This has to come first: once it succeeds getIRD() is known to be non-null, which the lookup
    // below relies on without testing again.
    SQLRETURN rc = checkHasResult(stmt);
    if (rc != SQL_SUCCESS)
        return rc;
    *out = stmt->getIRD()->getRecord(column);
    // A null record is the sign of a bad column number. On failure *out may be null or unset, so
    // callers use it only after SQL_SUCCESS.
    return *out ? SQL_SUCCESS : baseFail(BASE_STATE_BAD_DESC_INDEX);
}

// Writes the name before any of the other outputs, so when the name cannot be written the type,
// size, digits and nullability of the caller are left untouched.
SQLRETURN describeCol(BaseStatement* stmt, SQLUSMALLINT column, const BaseTextOut& name,
                      SQLSMALLINT* nameLength, SQLSMALLINT* dataType, SQLULEN* columnSize,
                      SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    // Tested before the statement is looked at, so a negative capacity is reported even when the
    // statement is in the wrong state or the column does not exist.
    if (name.Capacity < 0)
        return baseFail(BASE_STATE_BAD_LENGTH);
    const BaseIRDRecord* record = nullptr;
    SQLRETURN rc = findColumn(stmt, column, &record);
    if (rc != SQL_SUCCESS)
        return rc;
    // Receives the length that goes back to the caller, in the unit carried by name: characters
    // for the W form, bytes for the ANSI form.
    SQLLEN fullLength = 0;
    if (baseWriteText(name, record->getName(), &fullLength) != UTSUCCESS)
        return SQL_ERROR;
    // fullLength is an SQLLEN while the caller's variable is an SQLSMALLINT, so the value goes
    // through baseStoreLength and not through a plain assignment.
    if (nameLength)
        baseStoreLength(nameLength, fullLength);
    if (dataType) {
        // The record keeps one type code and the mapping is applied on the way out, so the same
        // record serves both kinds of application. ODBC 3 gives a date the code 91, for example,
        // where ODBC 2 used 9.
        SQLSMALLINT type = record->getConciseType();
        *dataType = wantsOdbc2Types(stmt) ? baseOdbc2Type(type) : type;
    }
    if (columnSize)
        *columnSize = record->getColumnSize();
    if (decimalDigits)
        *decimalDigits = record->getDecimalDigits();
    if (nullable)
        *nullable = record->getNullable();
    return SQL_SUCCESS;
}

// One implementation for SQLColAttribute and SQLColAttributes: the record
// answers both identifier sets (ODBC 3 drivers must take the ODBC 2
// SQL_COLUMN_* identifiers whose meaning changed). Text goes into
// characterAttribute with bufferLength in bytes in both forms; numbers into
// numericAttribute.
SQLRETURN colAttribute(BaseStatement* stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                       SQLPOINTER characterAttribute, SQLSMALLINT bufferLength,
                       SQLSMALLINT* stringLength, SQLLEN* numericAttribute, bool wide) {
    // The count belongs to the whole result, so it is answered before findColumn and the column
    // argument is ignored. Asking with column 0 works, and a statement without a result answers 0
    // where other fields fail with 07005.
    if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
        if (checkSequence(stmt) != SQL_SUCCESS)
            return SQL_ERROR;
        // The descriptor may be absent here because only checkSequence has run, not
        // checkHasResult; absent counts as 0 columns.
        if (numericAttribute)
            *numericAttribute = stmt->getIRD() ? stmt->getIRD()->getCount() : 0;
        return SQL_SUCCESS;
    }
    const BaseIRDRecord* record = nullptr;
    // From here on a field describes one column, so the statement must have a result and the
    // column must exist in it.
    SQLRETURN rc = findColumn(stmt, column, &record);
    if (rc != SQL_SUCCESS)
        return rc;
    std::string text;
    SQLLEN number = 0;
    bool isText = false;
    // The record decides from the field whether its answer is text or a number and says so in
    // isText; only the matching one of text and number is used below.
    if (record->getColumnAttribute(field, wantsOdbc2Types(stmt), &text, &number, &isText) !=
        UTSUCCESS)
        return SQL_ERROR;
    // A numeric answer leaves characterAttribute and stringLength as the caller had them; a text
    // answer likewise leaves numericAttribute alone.
    if (!isText) {
        if (numericAttribute)
            *numericAttribute = number;
        return SQL_SUCCESS;
    }
    // The unit stays bytes even when wide is true, unlike the name buffer of SQLDescribeColW. With
    // a two-byte SQLWCHAR, a bufferLength of 20 is room for 10 units, not 20.
    BaseTextOut out{characterAttribute, bufferLength, wide, BASE_UNIT_BYTES};
    SQLLEN fullLength = 0;
    if (baseWriteText(out, text, &fullLength) != UTSUCCESS)
        return SQL_ERROR;
    if (stringLength)
        baseStoreLength(stringLength, fullLength);
    return SQL_SUCCESS;
}

// Bundles the name buffer into a BaseTextOut, so describeCol itself needs no ANSI or wide branch.
SQLRETURN describeColEntry(SQLHSTMT hstmt, SQLUSMALLINT column, SQLPOINTER name,
                           SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                           SQLSMALLINT* dataType, SQLULEN* columnSize, SQLSMALLINT* decimalDigits,
                           SQLSMALLINT* nullable, bool wide) {
    return baseOnStatement(hstmt, [&](BaseStatement* s) {
        // ODBC counts the name buffer of SQLDescribeColW in characters, so bufferLength 20 means
        // 20 SQLWCHARs there and 20 bytes in the ANSI form.
        BaseTextOut out{name, bufferLength, wide, wide ? BASE_UNIT_CHARS : BASE_UNIT_BYTES};
        return describeCol(s, column, out, nameLength, dataType, columnSize, decimalDigits,
                           nullable);
    });
}

// Passes bufferLength on without choosing a unit, because colAttribute treats it as bytes in both
// forms.
SQLRETURN colAttributeEntry(SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT field,
                            SQLPOINTER characterAttribute, SQLSMALLINT bufferLength,
                            SQLSMALLINT* stringLength, SQLLEN* numericAttribute, bool wide) {
    return baseOnStatement(hstmt, [&](BaseStatement* s) {
        return colAttribute(s, column, field, characterAttribute, bufferLength, stringLength,
                            numericAttribute, wide);
    });
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                                 SQLSMALLINT* dataType, SQLULEN* columnSize,
                                 SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    return describeColEntry(hstmt, column, name, bufferLength, nameLength, dataType, columnSize,
                            decimalDigits, nullable, false);
}

// The SQLWCHAR buffer travels on as an untyped pointer, so the final true is all that tells the
// writer how wide its characters are.
SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT column, SQLWCHAR* name,
                                  SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                                  SQLSMALLINT* dataType, SQLULEN* columnSize,
                                  SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    return describeColEntry(hstmt, column, name, bufferLength, nameLength, dataType, columnSize,
                            decimalDigits, nullable, true);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER characterAttribute, SQLSMALLINT bufferLength,
                                  SQLSMALLINT* stringLength, SQLLEN* numericAttribute) {
    return colAttributeEntry(hstmt, column, field, characterAttribute, bufferLength,
                             stringLength, numericAttribute, false);
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                   SQLPOINTER characterAttribute, SQLSMALLINT bufferLength,
                                   SQLSMALLINT* stringLength, SQLLEN* numericAttribute) {
    return colAttributeEntry(hstmt, column, field, characterAttribute, bufferLength,
                             stringLength, numericAttribute, true);
}

// Takes the same path as SQLColAttribute. Whether ODBC 2 type codes are returned depends on the
// environment's setting, not on which of the two names was called.
SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                   SQLPOINTER characterAttribute, SQLSMALLINT bufferLength,
                                   SQLSMALLINT* stringLength, SQLLEN* numericAttribute) {
    return colAttributeEntry(hstmt, column, field, characterAttribute, bufferLength,
                             stringLength, numericAttribute, false);
}

SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT hstmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                    SQLPOINTER characterAttribute, SQLSMALLINT bufferLength,
                                    SQLSMALLINT* stringLength, SQLLEN* numericAttribute) {
    return colAttributeEntry(hstmt, column, field, characterAttribute, bufferLength,
                             stringLength, numericAttribute, true);
}

}  // extern "C"
