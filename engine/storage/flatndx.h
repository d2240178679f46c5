// Index descriptions and referential-integrity links of an open table.
//
// FlatIndex is a list of key fields (FlatIndexKey) in key order; a key
// field says how long its segment of a native key is, what type its value
// has, and how two segments compare. FlatFileIndex is one index of a table
// file, FlatFileIndexKey one of its key fields, both derived by the format
// driver to supply its native key format; the planner reads their bits to
// decide which conditions and orderings an index can serve.
// FlatReferentialIntegrity is one link between this table and another.
//
// Every description owns its names and its key fields.
#pragma once

#include "flat.h"
#include "flatindexexpr.h"
#include "utarray.h"

// One key field: its place in a native key and the comparisons on it.
class FlatIndexKey : public UtObject {
public:
    FlatIndexKey() = default;

    virtual UtStatus convertValueToNative(const FlatDataValue* value, U8* native) = 0;
    // Negative, 0 or positive as segment a orders before, with or after b.
    virtual S16 compareNativeToNative(const U8* a, const U8* b) = 0;
    virtual bool isNativeLikePattern(const U8* native, const U8* pattern) = 0;
    virtual UtStatus generateStartKey(U8* native, const FlatIndexLimit* lower,
                                      const FlatIndexLimit* upper) = 0;
    // Whether a key outside the bounds ends a range walk: positive when
    // native lies beyond the end of the bounds, 0 when its segment equals
    // the end value (an "=" value or the upper limit's), negative when
    // later keys may still lie inside. A walk stops at the first key field
    // that answers nonzero, so "somewhere inside" must answer negative.
    virtual S16 compareToEndKey(const U8* native, const FlatIndexLimit* lower,
                                const FlatIndexLimit* upper) = 0;

    U16 getKeyLength() const { return KeyLength; }
    void setKeyLength(U16 length) { KeyLength = length; }
    S16 getSqlType() const { return SqlType; }
    void setSqlType(S16 type) { SqlType = type; }
    U32 getPrecision() const { return Precision; }
    void setPrecision(U32 precision) { Precision = precision; }
    S16 getScale() const { return Scale; }
    void setScale(S16 scale) { Scale = scale; }
    U16 getAttributes() const { return Attributes; }
    void setAttributes(U16 attributes) { Attributes = attributes; }
    // The divisor an equality condition on this field is taken to give.
    U32 getSelectivity() const { return Selectivity; }
    void setSelectivity(U32 selectivity) { Selectivity = selectivity; }
    bool canBeUsedForIsNull() const { return CanBeUsedForIsNull; }
    void setCanBeUsedForIsNull(bool on) { CanBeUsedForIsNull = on; }

protected:
    U16 KeyLength = 0;
    S16 SqlType = 0;
    U32 Precision = 0;
    S16 Scale = 0;
    U16 Attributes = 0;
    U32 Selectivity = 20;
    bool CanBeUsedForIsNull = true;
};

class FlatIndex : public UtObject {
public:
    FlatIndex();

    // The index owns the key from then on, also when the add fails.
    UtStatus addKeyField(FlatIndexKey* key);
    UtStatus addKeyFieldAtIndex(FlatIndexKey* key, U16 position);
    FlatIndexKey* getKeyField(U16 position) const;
    U16 getKeyFieldsCnt() const { return U16(KeyFields.getCount()); }

protected:
    UtArray KeyFields;
};

class FlatFileIndex;

// A key field of a file index; the format driver supplies the native key
// operations.
class FlatFileIndexKey : public FlatIndexKey {
public:
    explicit FlatFileIndexKey(FlatFileIndex* owner) : Owner(owner) {}
    ~FlatFileIndexKey() override;

    FlatFileIndex* getOwner() const { return Owner; }
    // The key's expression: a field of the table, an expression over its
    // fields, or ROWID (which also makes the key 8 bytes long). Each takes
    // the key's type, precision, scale and attributes from the expression.
    UtStatus compile(U16 field);
    UtStatus compile(const U8* text);
    UtStatus compile();
    const FlatIndexExpr* getIndexExpr() const { return &IndexExpr; }
    // The expression's value on cursor's current record.
    UtStatus evaluate(FlatCursor* cursor, FlatDataValue* value) {
        return IndexExpr.evaluate(cursor, value);
    }
    bool isSimpleExpr() const { return IndexExpr.isSimpleExpr(); }
    // A driver describes the keys the engine cannot compile (an expression
    // in the format's own language) by their text and the fields they read,
    // so that such an index can be rebuilt and its fields are known.
    UtStatus setIndexExprText(const U8* text);
    UtStatus addExprField(U16 field) { return ExprFields.add(field); }
    // The key's expression as the driver writes it, else the compiled one's.
    const U8* getIndexExprText() const {
        return IndexExprText ? IndexExprText : IndexExpr.getIndexExprText();
    }
    bool isFieldInKey(U16 field) const {
        return ExprFields.doesExist(field) || IndexExpr.isFieldInExpr(field);
    }
    // 'A' ascending, 'D' descending.
    U8 getCollation() const { return Collation; }
    void setCollation(U8 collation) { Collation = collation; }
    // No use of the field at all for the planner.
    void setCanNotBeUsedAtAll();

    bool canBeUsedForOrderBy() const { return CanBeUsedForOrderBy; }
    void setCanBeUsedForOrderBy(bool on) { CanBeUsedForOrderBy = on; }
    bool canBeUsedForEquality() const { return CanBeUsedForEquality; }
    void setCanBeUsedForEquality(bool on) { CanBeUsedForEquality = on; }
    bool canBeUsedForLike() const { return CanBeUsedForLike; }
    void setCanBeUsedForLike(bool on) { CanBeUsedForLike = on; }
    bool canBeUsedForLower() const { return CanBeUsedForLower; }
    void setCanBeUsedForLower(bool on) { CanBeUsedForLower = on; }
    bool canBeUsedForUpper() const { return CanBeUsedForUpper; }
    void setCanBeUsedForUpper(bool on) { CanBeUsedForUpper = on; }
    bool isIntlSort() const { return IntlSort; }
    void setIntlSort(bool on) { IntlSort = on; }
    bool isPhysicallyDescending() const { return PhysicallyDescending; }
    void setPhysicallyDescending(bool on) { PhysicallyDescending = on; }
    bool isCaseInsensitive() const { return CaseInsensitive; }
    void setCaseInsensitive(bool on) { CaseInsensitive = on; }
    // The index can be read only with a lower (upper) bound on the field.
    bool mustHaveLower() const { return MustHaveLower; }
    void setMustHaveLower(bool on) { MustHaveLower = on; }
    bool mustHaveUpper() const { return MustHaveUpper; }
    void setMustHaveUpper(bool on) { MustHaveUpper = on; }

private:
    void takeTypeFromExpr();

    FlatFileIndex* Owner;
    U8* IndexExprText = nullptr;
    UtArrayU32 ExprFields;
    FlatIndexExpr IndexExpr;
    U8 Collation = 'A';
    bool CanBeUsedForOrderBy : 1 = true;
    bool CanBeUsedForEquality : 1 = true;
    bool CanBeUsedForLike : 1 = true;
    bool CanBeUsedForLower : 1 = true;
    bool CanBeUsedForUpper : 1 = true;
    bool IntlSort : 1 = false;
    bool PhysicallyDescending : 1 = false;
    bool CaseInsensitive : 1 = false;
    bool MustHaveLower : 1 = false;
    bool MustHaveUpper : 1 = false;
};

// ODBC index types (SQLStatistics' TYPE).
inline constexpr U16 FLAT_INDEX_CLUSTERED = 1;
inline constexpr U16 FLAT_INDEX_HASHED = 2;
inline constexpr U16 FLAT_INDEX_OTHER = 3;

class FlatFileIndex : public FlatIndex {
public:
    explicit FlatFileIndex(FlatSharedDesc* owner) : Owner(owner) {}
    ~FlatFileIndex() override;

    // Keeps a copy of name; no name keeps none.
    UtStatus initialize(const U8* name);
    FlatSharedDesc* getOwner() const { return Owner; }
    const U8* getIndexName() const { return IndexName; }
    FlatFileIndexKey* getFlatFileIndexKey(U16 position) const;
    // The bytes of a whole native key.
    U16 getTotalKeyLength() const;

    // The condition of a conditional index, as written.
    UtStatus addForExpressionText(const U8* text);
    bool isForExpressionText() const { return ForExprText != nullptr; }
    const U8* getForExpressionText() const { return ForExprText; }
    // Compiles the condition of a conditional index over the table's
    // fields; a condition that is not logical fails with 4047, naming the
    // index.
    UtStatus addForExpression(const U8* text);
    bool isForExpression() const { return ForExpression.getCompiledExpr() != nullptr; }
    const FlatIndexExpr* getForExpression() const { return &ForExpression; }
    // *passes 1 when cursor's current record belongs in the index: always
    // without a condition, else when the condition is true (NULL is not).
    UtStatus checkRecordAgainstFilter(FlatCursor* cursor, unsigned int* passes);
    // Some key expression or the condition refers to field.
    bool isFieldInIndex(U16 field) const;
    // Some key is an expression rather than a plain field.
    bool isIndexComplex() const;

    U16 getType() const { return Type; }
    void setType(U16 type) { Type = type; }
    bool isPrimaryKey() const { return PrimaryKey; }
    void setPrimaryKey(bool on) { PrimaryKey = on; }
    bool isAnsiUnique() const { return Unique; }
    void setUnique(bool on) { Unique = on; }
    bool isRowId() const { return RowId; }
    void setRowId(bool on) { RowId = on; }
    bool isAutoIncrement() const { return AutoIncrement; }
    void setAutoIncrement(bool on) { AutoIncrement = on; }

    // Compares two whole native keys field by field; the first field that
    // differs decides.
    virtual S16 compareFullNativeToNative(const U8* a, const U8* b);
    // The table's file name up to the first "." of its last component (at
    // most size bytes with the terminator); *isNull = 0.
    virtual UtStatus getQualifier(U8* buffer, U16 size, unsigned int* isNull);
    // The number of distinct keys and of pages; the base knows neither and
    // answers *isNull = 1.
    virtual UtStatus getUniqueCount(U32* count, U16* isNull);
    virtual UtStatus getPages(U32* pages, U16* isNull);
    // The native key of the cursor's current record, getTotalKeyLength()
    // bytes. An index whose driver does not compute keys refuses (HYC00).
    virtual UtStatus computeIndexKey(FlatCursor* cursor, U8* native);

private:
    FlatSharedDesc* Owner;
    U8* IndexName = nullptr;
    FlatIndexExpr ForExpression;
    U8* ForExprText = nullptr;
    U16 Type = FLAT_INDEX_OTHER;
    bool PrimaryKey : 1 = false;
    bool Unique : 1 = false;
    bool RowId : 1 = false;
    bool AutoIncrement : 1 = false;
};

// Comparison of two native keys of index (a FlatFileIndex) for the
// utility library's sorts and trees.
S16 fileIndexCompare(void* index, const void* a, const void* b);

// A link between this table's fields and another table's: pair k links
// field getThisTableField(k) with the other table's getOtherTableField(k).
// The other table lies in this table's qualifier and owner.
class FlatReferentialIntegrity : public UtObject {
public:
    explicit FlatReferentialIntegrity(FlatSharedDesc* owner) : Owner(owner) {}
    ~FlatReferentialIntegrity() override;

    UtStatus initialize(const U8* name, const U8* otherTableName, const U8* pkName,
                        U16 linkedFieldsCount, bool master, bool cascadeUpdate,
                        bool cascadeDelete);
    // Pair k, below getLinkedFieldsCount().
    void setFields(U16 k, U16 thisField, U16 otherField);

    FlatSharedDesc* getOwner() const { return Owner; }
    const U8* getName() const { return Name; }
    const U8* getOtherTableName() const { return OtherTableName; }
    const U8* getPKName() const { return PKName; }
    const U8* getOtherQualifier() const;
    const U8* getOtherOwner() const;
    U16 getLinkedFieldsCount() const { return LinkedFieldsCount; }
    U16 getThisTableField(U16 k) const { return ThisTableFields[k]; }
    U16 getOtherTableField(U16 k) const { return OtherTableFields[k]; }
    // This table is the primary-key side.
    bool isMaster() const { return Master; }
    bool isCascadeUpdate() const { return CascadeUpdate; }
    bool isCascadeDelete() const { return CascadeDelete; }

private:
    FlatSharedDesc* Owner;
    U8* Name = nullptr;
    U8* OtherTableName = nullptr;
    U8* PKName = nullptr;
    U16 LinkedFieldsCount = 0;
    // Both arrays in one allocation; OtherTableFields starts at its middle.
    U16* ThisTableFields = nullptr;
    U16* OtherTableFields = nullptr;
    bool Master : 1 = false;
    bool CascadeUpdate : 1 = false;
    bool CascadeDelete : 1 = false;
};
