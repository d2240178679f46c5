// The result-set tree's base classes: FlatResultSet, a node of the tree
// that a query executes and fetches, and FlatResultSetColumn, one output
// column of a node.
//
// Protocol: execute() once per execution; then getNewFirstRow(&end) and
// getNextRow(&end) until end is set (end of data is never a failure); while
// on a row, getData reads an output column. A row handle
// (getRowHandleSize bytes, from getRowHandle) brings a node back to a row
// with getRandomRow, whose status is 0 for a present row and 3 for no row
// at that position. A node whose handles are ordinals (isRowHandleOrdinal)
// takes a 4-byte row number, from 1, as its handle.
//
// The row operations (lockRow, prepareForUpdate, updateColumn, updateRow,
// prepareForInsert, insertRow, deleteRow, abortRowModification) change the
// row a node stands on; a node that cannot refuses with HYC00.
#pragma once

#include "flat.h"
#include "utarray.h"

#include <sql.h>

struct BaseTypeInfo;

enum FlatResultSetType : U16 {
    FLAT_RANDOMFETCH = 0,
    FLAT_ORDERBY = 1,
    FLAT_UNIONALL = 2,
    FLAT_DISTINCT = 3,
    FLAT_PROJECTION = 4,
    FLAT_GROUPBY = 5,
    FLAT_JOIN = 6,
    FLAT_INMEMLOOKUP = 7,
    FLAT_TABLEACCESS = 8,
    FLAT_FETCHAHEAD = 9,
};

// WHERE CURRENT OF: how a positioned statement finds the row another
// statement's cursor stands on, in three phases.
struct FlatCurrentOfCursor {
    U16 Phase = 0;
    FlatSharedDesc* SharedDesc = nullptr;
    U8* RowHandle = nullptr;
};

class FlatResultSetColumn : public UtObject {
public:
    ~FlatResultSetColumn() override;

    U32 getPrecision() const { return Precision; }
    S16 getSqlType() const { return SqlType; }
    S16 getScale() const { return Scale; }
    U16 getAttributes() const { return Attributes; }
    const U8* getAlias() const { return Alias; }
    bool isDescending() const { return Descending; }
    void setDescending(unsigned int flag) { Descending = flag & 1; }
    // Keeps a copy of text; fails when the copy cannot be made.
    UtStatus setAlias(const U8* text);

    // Gives a column without a type of its own the type sqlType asks for.
    virtual UtStatus coerceDataType(S16 sqlType);
    virtual const U8* getColumnName() const = 0;
    virtual const U8* getColumnTableName() const = 0;
    virtual const U8* getColumnOwner() const = 0;
    virtual const U8* getColumnQualifier() const = 0;
    virtual S16 getUpdatable() const = 0;
    virtual S16 getNullable() const = 0;
    virtual U32 getSelectivity() const = 0;
    virtual const BaseTypeInfo* getTypeInfoRow() const = 0;
    // Fills value with the column's value on the node's current row,
    // honouring the value's chunk request (Offset, RecommendedReturnLength).
    virtual UtStatus getData(FlatDataValue* value) = 0;
    virtual bool isSimpleColumn() const = 0;
    virtual UtStatus update(FlatDataValue* value);
    virtual bool useTwoPassUpdate() const { return true; }

protected:
    U32 Precision = 0;
    S16 SqlType = 0;
    S16 Scale = 0;
    U16 Attributes = 0;
    bool Descending = false;
    U8* Alias = nullptr;
};

class FlatResultSet : public UtObject {
public:
    FlatResultSet(FlatResultSetGlobalInfo* globalInfo, FlatResultSetType type);
    ~FlatResultSet() override;

    FlatResultSetGlobalInfo* getGlobalInfo() const { return GlobalInfo; }
    FlatResultSetType getResultSetType() const { return ResultSetType; }
    S16 getResultSetNum() const { return ResultSetNum; }
    void setResultSetNum(U16 number) { ResultSetNum = static_cast<S16>(number); }

    // Appends an output column; the node owns it from then on (also when
    // the append fails).
    UtStatus addColumn(FlatResultSetColumn* column);
    UtStatus getData(U16 column, FlatDataValue* value);
    UtStatus updateColumn(U16 column, FlatDataValue* value);
    // Releases the lock of the row the node stands on.
    UtStatus unlockCurrentRow();

    // Virtual operations; "HYC00" marks a default that refuses.
    virtual UtStatus addTablesToList(UtArray* tables) = 0;
    virtual void abortRowModification() {}
    virtual UtStatus changeTransactionMode(U32 mode) = 0;
    virtual UtStatus currentOfCursor(FlatCurrentOfCursor* cursor) = 0;
    virtual UtStatus deleteRow();  // HYC00
    virtual UtStatus execute() = 0;
    virtual FlatResultSetColumn* getColumn(U16 index) const;
    virtual UtStatus getNewFirstRow(unsigned int* endOfData) = 0;
    virtual UtStatus getNextRow(unsigned int* endOfData) = 0;
    virtual U16 getNumColumns() const;
    virtual UtStatus getRandomRow(const void* rowHandle, U16* rowStatus) = 0;
    virtual UtStatus getRowHandle(void* buffer) = 0;
    virtual U16 getRowHandleSize() const = 0;
    virtual UtStatus getRowId(F64* rowId);  // HYC00
    virtual UtStatus insertRow();           // HYC00
    virtual bool isReadOnly() const = 0;
    virtual bool isRowHandleOrdinal() const { return false; }
    virtual UtStatus lockRow() { return UTSUCCESS; }
    virtual UtStatus patchRowHandles() { return UTSUCCESS; }
    virtual UtStatus prepareForInsert();  // HYC00
    virtual UtStatus prepareForUpdate();  // HYC00
    virtual UtStatus unlockRow(const void*) { return UTSUCCESS; }
    virtual UtStatus updateRow();  // HYC00

protected:
    FlatResultSetGlobalInfo* GlobalInfo;
    FlatResultSetType ResultSetType;
    S16 ResultSetNum = 0;
    UtArray ResultSetColumnArray;
};
