// FlatIndexExpr: an expression over one table's fields, compiled without a
// query: an index's key expression or the FOR condition of a conditional
// index. A field reference names the table's shared descriptor and the
// field number (where a query's expression names a node and a column), so
// that the expression can be evaluated on any cursor of the table and
// matched against the expressions of a query (see
// FlatFilter::expExpressionsMatch).
//
// It takes no parameters, no subqueries and no aggregates; a name that is
// no field of the table fails with 3903, naming the field.
#pragma once

#include "flatopst.h"

class FlatIndexExpr : public FlatOpStream {
public:
    FlatIndexExpr() = default;
    ~FlatIndexExpr() override;

    // Keeps a copy of text and compiles it against shared's fields; an
    // unknown field's diagnostic names indexName too, when given.
    UtStatus compile(FlatSharedDesc* shared, const U8* text, const U8* indexName = nullptr);
    // A single reference to field (ROWID_FIELD_NUM for ROWID).
    UtStatus compile(FlatSharedDesc* shared, U16 field);

    // The expression's value on cursor's current record.
    UtStatus evaluate(FlatCursor* cursor, FlatDataValue* value);

    // The expression is one field reference.
    bool isSimpleExpr() const;
    // The table and field of a simple expression; false for any other.
    bool getSimpleExprInfo(FlatSharedDesc** shared, U16* field) const;
    // Some field reference names field.
    bool isFieldInExpr(U16 field) const;
    // The field's name (or "ROWID") of a simple expression, else its text.
    const U8* getIndexExprText() const;

protected:
    UtStatus getValue(FlatParseTable* parseTable, void* addlInfo, const U8** text,
                      FlatPostfixBuffer* postfix, U32* retValLen, S16* retValType) override;
    UtStatus getField(void* addlInfo, const U8* qualifier, const U8* name,
                      FlatPostfixBuffer* postfix, U32* precision, S16* sqlType) override;
    UtStatus getFieldValue(const U8* node, FlatDataValue* value, S16* sqlType, U32* precision,
                           S16* scale) override;
    UtStatus setParamType(S16 sqlType, U16 flag) override;

private:
    // The type of a simple expression, from its field.
    void describeField(FlatSharedDesc* shared, U16 field);

    U8* IndexExprText = nullptr;
    FlatCursor* Cursor = nullptr;
    // Set while compile runs.
    const U8* IndexName = nullptr;
};
