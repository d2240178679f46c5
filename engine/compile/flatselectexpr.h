// FlatSelectExpr: the op stream of an expression that belongs to a query (a
// select-list item, a condition, later sort keys and SET values). Column
// names resolve against the query's result-set tree, and outward through
// the enclosing queries, which makes a subquery correlated; parameter
// markers are numbered across the whole statement in text order (0-based
// in the stream); subqueries compile into child query objects; aggregate
// calls become references to the column of the node that computes them.
//
// ResultCol is the column the expression simply is (a plain column or
// aggregate reference), else null; such an expression evaluates without
// the evaluator.
#pragma once

#include "flatopst.h"

#include <sql.h>

struct BaseTypeInfo;

// The token buffer of one compile, as long as its text.
struct FlatTokenScratch {
    U8* Bytes = nullptr;
    U32 Size = 0;
};

class FlatSelectExpr : public FlatOpStream {
public:
    FlatSelectExpr() = default;
    ~FlatSelectExpr() override = default;

    // Compiles text against the tree below resultSet (the node that
    // answers column names); terminationFlags as FlatOpStream::compileExpr.
    UtStatus compile(FlatParseTable* parseTable, FlatResultSet* resultSet, const U8* text,
                     U16 terminationFlags);
    // A plain reference to column of resultSet.
    UtStatus compile(FlatResultSet* resultSet, U16 column);
    // A copy of an already compiled node (a piece of another expression);
    // its type comes from deduceTypeAndPrecision.
    UtStatus compile(const U8* opstream, U32 length);
    // The constant NULL.
    UtStatus compileNull();
    // Compiles the subquery at *text (the text after its "(", advanced past
    // the matching ")") into a new child query object; *index its position
    // among the query's subqueries.
    UtStatus compileSubQuery(const U8** text, U32 parseOptions, U16* index);
    // Gives an expression without a type of its own (NULL, a character
    // literal, a parameter marker) the type of its destination.
    UtStatus coerceDataType(S16 sqlType);

    UtStatus evaluate(FlatDataValue* value);
    // Writes through a plain column to its table; otherwise nothing.
    UtStatus update(FlatDataValue* value);

    FlatResultSetGlobalInfo* getQuery() const;
    FlatResultSetColumn* getResultCol() const { return ResultCol; }
    const U8* getColumnName() const;
    const U8* getColumnTableName() const;
    const U8* getColumnOwner() const;
    const U8* getColumnQualifier() const;
    S16 getUpdatable() const;
    S16 getNullable() const;
    U32 getSelectivity() const;
    const BaseTypeInfo* getTypeInfoRow() const;
    bool useTwoPassUpdate() const;

    // The top node is GET_FIELD, AGGS or BINDVAR.
    bool isSimpleColumn() const;
    bool isSimpleAggregate() const;
    bool isSimpleParameter() const;
    // The node and column of a top GET_FIELD.
    bool getSimpleColumnInfo(FlatResultSet** resultSet, U16* column) const;
    // Some node is GET_FIELD, or EXISTS or SUBQUERY of a correlated subquery.
    bool refersSimpleColumn() const;
    bool refersAggregateColumn() const;
    // Every GET_FIELD node refers to rs.
    bool refersResultSet(const FlatResultSet* rs) const;
    // Puts a reference to column of rs in place of every node equal to
    // pattern (a whole compiled node, such as a GROUP BY expression).
    UtStatus replaceResultSet(const U8* pattern, FlatResultSet* rs, U16 column);

    // The field of desc (its FieldList) whose stream is node byte for byte.
    static bool doesMatchField(const U8* node, const FlatIndexRangeDesc* desc, U16* index);
    // The expression is key's expression: field references must name the
    // same field of the key's table, everything else be byte-equal.
    bool doesMatchIndex(const FlatFileIndexKey* key) const;

    // The type and precision of a copied node, from its top opcode.
    static void deduceTypeAndPrecision(const FlatResultSetGlobalInfo* query, const U8* node,
                                       S16* type, U32* precision);

protected:
    UtStatus getValue(FlatParseTable* parseTable, void* addlInfo, const U8** text,
                      FlatPostfixBuffer* postfix, U32* retValLen, S16* retValType) override;
    UtStatus getField(void* addlInfo, const U8* qualifier, const U8* name,
                      FlatPostfixBuffer* postfix, U32* precision, S16* sqlType) override;
    UtStatus getFieldValue(const U8* node, FlatDataValue* value, S16* sqlType, U32* precision,
                           S16* scale) override;
    UtStatus getParamValue(U16 paramNo, FlatDataValue* value, S16* sqlType, U32* precision,
                           S16* scale) override;
    UtStatus setParamType(S16 sqlType, U16 flag) override;
    FlatSubQueryRows* getSubQuery(U16 index) override;
    void getUserName(U8* buffer, U32 size) const override;

    // Recomputes ResultCol, type, precision, scale and attributes from the
    // compiled stream (a plain column or aggregate takes its column's).
    void setResultColFromStream();
    // The column a GET_FIELD or AGGS node reads.
    static FlatResultSetColumn* columnOf(const U8* node);

    FlatResultSetColumn* ResultCol = nullptr;

private:
    // Set while compile runs: what getValue reads its tokens into.
    FlatTokenScratch Scratch;
    // An aggregate call: *text at its name, cursor past it.
    UtStatus compileAggregate(FlatParseTable* parseTable, void* addlInfo, FlatAggType aggType,
                              const U8** text, const U8* cursor, FlatPostfixBuffer* postfix, U32* retValLen,
                              S16* retValType);
    // The evaluator computes dates and timestamps as Julian days; a value
    // of a date or time type leaves as the structure of its type, held
    // here until the next evaluation.
    UtStatus deliverDateTime(FlatDataValue* value);

    SQL_DATE_STRUCT DateValue{};
    SQL_TIME_STRUCT TimeValue{};
    SQL_TIMESTAMP_STRUCT TimestampValue{};
};
