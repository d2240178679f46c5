// FlatProjection: computes the select list of a SELECT block. Each output
// column is a compiled select expression evaluated over the current row of
// the child; fetching, positioning, row handles and costs pass straight to
// the child. The optimizer removes a projection that only passes its
// child's columns through, in order and without aliases.
#pragma once

#include "flatobjs.h"
#include "flatorderby.h"
#include "flatselectexpr.h"

class FlatProjectionColumn : public FlatResultSetColumn {
public:
    FlatProjectionColumn() = default;

    // Compiles the length bytes of a select-list item against source.
    UtStatus compile(FlatParseTable* parseTable, FlatResultSet* source, const U8* text,
                     U16 length);
    // A plain reference to column of source.
    UtStatus compile(FlatResultSet* source, U16 column);
    UtStatus coerceDataType(S16 sqlType) override;
    FlatSelectExpr* getCompiledExpr() { return &CompExpr; }

    const U8* getColumnName() const override;
    const U8* getColumnTableName() const override;
    const U8* getColumnOwner() const override;
    const U8* getColumnQualifier() const override;
    S16 getUpdatable() const override;
    S16 getNullable() const override;
    U32 getSelectivity() const override;
    const BaseTypeInfo* getTypeInfoRow() const override;
    UtStatus getData(FlatDataValue* value) override;
    bool isSimpleColumn() const override;
    UtStatus update(FlatDataValue* value) override;
    bool useTwoPassUpdate() const override;
    // A simple column: 3 blanks and its name; any other its expression.
    void dump(FlatOptPlan* plan, U16 indent) const override;

private:
    // Refreshes the cached type, precision, scale and attributes from the
    // compiled expression.
    void cacheTypeInfo();

    FlatSelectExpr CompExpr;
};

class FlatProjection : public FlatOneChildResultSet {
public:
    FlatProjection(FlatResultSetGlobalInfo* globalInfo, FlatResultSet* child);

    // Some output column reads a plain column outside an aggregate.
    bool hasNonAggColumn() const;

    FlatResultSetColumn* getColumn(U16 index) const override;
    U16 getNumColumns() const override;
    bool canEliminateProjection() override;
    bool getSimpleColumnInfo(FlatResultSet** owner, U16* column) override;
    // The ORDER BY goes below once it reads nothing of this node.
    UtStatus swapWithOrderBy(FlatResultSet** slot) override;
    void dump(FlatOptPlan* plan, U16 indent) const override;

private:
    FlatProjectionColumn* projectionColumn(U16 index) const;
    // Makes each part of orderBy that names a column of this node which is
    // itself a plain column read that column instead.
    UtStatus readThroughColumns(FlatOrderBy* orderBy);
};
