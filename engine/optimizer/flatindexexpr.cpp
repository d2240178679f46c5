/*
 * Turns an expression over one table's fields into a prefix-form node stream and computes its
 * value on a cursor's record. Compiling runs compileExpr, with getField writing each field
 * reference into a postfix buffer, and then postfixToPrefix, whose stream the other methods
 * inspect. evaluate leaves its cursor in Cursor, where getFieldValue picks it up during
 * evaluateExpression, so an object must be compiled first and serves one cursor at a time.
 */
#include "flatindexexpr.h"

#include "basediag.h"
#include "flatcurs.h"
#include "flatdatavalue.h"
#include "flaterror.h"
#include "flatowned.h"
#include "flatsfld.h"
#include "flatshar.h"
#include "utstr.h"

#include <sqlext.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr U32 ROWID_KEY_PRECISION = 8;

// The descriptor goes in as a raw pointer, not owned, so the stream is usable only while shared
// lives.
UtStatus putFieldRef(FlatPostfixBuffer* postfix, FlatSharedDesc* shared, U16 field) {
    if (postfix->putOp(FlatOp::GET_FIELD) != UTSUCCESS ||
        postfix->put(&shared, sizeof shared) != UTSUCCESS)
        return UTFAILURE;
    // Low byte first: field 300 is written as 44, 1.
    const U8 number[2] = {U8(field & 0xFF), U8(field >> 8)};
    return postfix->put(number, sizeof number);
}

// Valid only for nodes that putFieldRef wrote: in a query's expression the same slot holds a
// FlatResultSet.
FlatSharedDesc* sharedOf(const U8* node) { return static_cast<FlatSharedDesc*>(getGetFieldResultSet(node)); }

}  // namespace

FlatIndexExpr::~FlatIndexExpr() { delete[] IndexExprText; }

UtStatus FlatIndexExpr::compile(FlatSharedDesc* shared, const U8* text, const U8* indexName) {
    if (flatReplaceOwnedString(&IndexExprText, text) != UTSUCCESS)
        return UTFAILURE;
    GlobalInfo = shared->getGlobalInfo();
    FlatPostfixBuffer postfix;
    const U8* cursor = text;
    S16 type = 0;
    U32 length = 0;
    // Borrowed for the one compileExpr call, where getField reads it for its diagnostic; it is
    // cleared before the status is tested, so a failure leaves no pointer to the caller's string
    // behind.
    IndexName = indexName;
    const UtStatus compiled = compileExpr(shared->getParseTable(), shared, &cursor, &postfix,
                                          nullptr, &type, &length, 2);
    IndexName = nullptr;
    if (compiled != UTSUCCESS)
        return UTFAILURE;
    while (*cursor == ' ' || *cursor == '\t')
        ++cursor;
    if (*cursor) {
        addFlatSyntaxError(FLATMSG_UNEXPECTED_WORD, strChars(cursor));
        return UTFAILURE;
    }
    if (postfixToPrefix(shared->getParseTable(), &postfix) != UTSUCCESS)
        return UTFAILURE;
    FlatSharedDesc* table = nullptr;
    U16 field = FLAT_NO_FIELD;
    // Has to follow postfixToPrefix, since it looks at the finished stream. A lone field gets its
    // scale and attributes from the descriptor; for anything else compileExpr reports just type
    // and length, and both stay 0.
    if (getSimpleExprInfo(&table, &field)) {
        describeField(table, field);
        return UTSUCCESS;
    }
    SqlType = type;
    Precision = length;
    Scale = 0;
    Attributes = 0;
    return UTSUCCESS;
}

// Nothing is parsed, so no parse table is needed and no text is kept; getIndexExprText takes the
// name from the descriptor.
UtStatus FlatIndexExpr::compile(FlatSharedDesc* shared, U16 field) {
    GlobalInfo = shared->getGlobalInfo();
    FlatPostfixBuffer postfix;
    if (putFieldRef(&postfix, shared, field) != UTSUCCESS ||
        postfixToPrefix(nullptr, &postfix) != UTSUCCESS)
        return UTFAILURE;
    describeField(shared, field);
    return UTSUCCESS;
}

void FlatIndexExpr::describeField(FlatSharedDesc* shared, U16 field) {
    if (field == ROWID_FIELD_NUM) {
        SqlType = SQL_DOUBLE;
        Precision = ROWID_KEY_PRECISION;
        Scale = 0;
        Attributes = 0;
        return;
    }
    const FlatSharedField* described = shared->getSharedField(field);
    SqlType = described->getSqlType();
    Precision = described->getPrecision();
    Scale = described->getScale();
    Attributes = described->getAttributes();
}

UtStatus FlatIndexExpr::evaluate(FlatCursor* cursor, FlatDataValue* value) {
    FlatSharedDesc* shared = nullptr;
    U16 field = FLAT_NO_FIELD;
    if (getSimpleExprInfo(&shared, &field) && field != ROWID_FIELD_NUM)
        return cursor->getFieldData(field, value);
    Cursor = cursor;
    return evaluateExpression(value);
}

// Prefix form puts the root first, and a field reference has no operands, so a leading GET_FIELD
// is the whole expression.
bool FlatIndexExpr::isSimpleExpr() const {
    return CompiledExpr && expGetOperator(CompiledExpr) == FlatOp::GET_FIELD;
}

bool FlatIndexExpr::getSimpleExprInfo(FlatSharedDesc** shared, U16* field) const {
    if (!isSimpleExpr())
        return false;
    *shared = sharedOf(CompiledExpr);
    *field = getGetFieldColumn(CompiledExpr);
    return true;
}

bool FlatIndexExpr::isFieldInExpr(U16 field) const {
    if (!CompiledExpr)
        return false;
    // Nodes lie one after the other in prefix form, payloads inline: a
    // walk over every node reads each GET_FIELD once.
    const U8* end = CompiledExpr + expGetFullLength(CompiledExpr);
    for (const U8* node = CompiledExpr; node < end;) {
        // Comparing numbers is enough, since the references come from a single table.
        if (expGetOperator(node) == FlatOp::GET_FIELD && getGetFieldColumn(node) == field)
            return true;
        node = expGetNextOp(node);
    }
    return false;
}

// The result is borrowed from this object, the descriptor or a literal; callers must not free it.
const U8* FlatIndexExpr::getIndexExprText() const {
    FlatSharedDesc* shared = nullptr;
    U16 field = FLAT_NO_FIELD;
    if (!getSimpleExprInfo(&shared, &field))
        return IndexExprText;
    if (field == ROWID_FIELD_NUM)
        return strBytes("ROWID");
    return shared->getSharedField(field)->getFieldName();
}

UtStatus FlatIndexExpr::getValue(FlatParseTable*, void*, const U8**, FlatPostfixBuffer*, U32*,
                                 S16*) {
    // Nothing but fields, constants, operators and functions: the compiler
    // reads the operand itself.
    return UTSUCCESS;
}

UtStatus FlatIndexExpr::getField(void* addlInfo, const U8*, const U8* name,
                                 FlatPostfixBuffer* postfix, U32* precision, S16* sqlType) {
    auto* shared = static_cast<FlatSharedDesc*>(addlInfo);
    const U16 field = shared->findField(name);
    if (field == FLAT_NO_FIELD) {
        char named[3 * UT_MAX_NAME_LEN];
        // Without an index name the format has one %s and the second argument is ignored; a long
        // name is cut to the buffer.
        std::snprintf(named, sizeof named, IndexName ? "%s (index %s)" : "%s", strChars(name),
                      IndexName ? strChars(IndexName) : "");
        addNativeResourceError(BASE_STATE_NAME_NOT_FOUND, FLATMSG_COLUMN_NOT_FOUND, named);
        return UTFAILURE;
    }
    if (field == ROWID_FIELD_NUM) {
        *sqlType = SQL_DOUBLE;
        *precision = ROWID_KEY_PRECISION;
    } else {
        *sqlType = shared->getSharedField(field)->getSqlType();
        *precision = shared->getSharedField(field)->getPrecision();
    }
    return putFieldRef(postfix, shared, field);
}

// Type, precision and scale come from the cursor rather than from the descriptor in the node;
// evaluate must have set Cursor first.
UtStatus FlatIndexExpr::getFieldValue(const U8* node, FlatDataValue* value, S16* sqlType,
                                      U32* precision, S16* scale) {
    const U16 field = getGetFieldColumn(node);
    *sqlType = Cursor->getFieldSqlType(field);
    *precision = Cursor->getFieldPrecision(field);
    *scale = Cursor->getFieldScale(field);
    return Cursor->getFieldData(field, value);
}

UtStatus FlatIndexExpr::setParamType(S16, U16) { return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED); }
