// Index ranges: what a reader of an index (a format driver's cursor) is
// given to read part of an index, and the helpers it calls while it walks:
// where the range starts (generateStartKey) and whether a key lies inside
// the range or beyond its end (checkKeySatisfiesBounds).
//
// FlatIndexRangeDesc holds the ranges of one table access and the one
// native-key buffer they share: the reader places each key it meets there.
// FlatIndexRange is one range over one index, with one bounds entry per
// leading key field of the index, in key order; FlatIndexBoundsEntry holds
// the lower and upper limit of one key field; FlatIndexLimit is one limit,
// its comparison (an op-stream operator) and its value in the key's native
// form (or, for LIKE, the pattern as NUL-terminated text).
//
// A limit that is not set, or is always true, restricts nothing. For "=",
// LIKE and ISNULL the lower limit bounds both sides.
//
// Building (the planner's half): allocateIndexRanges turns a table's
// filter into one range per OR branch, with one bound slot per field
// expression the filter restricts (FieldList); pickBestIndexForRange
// chooses each range's index and rearranges its bounds into key order;
// a limit's value expression is evaluated into native form once when it
// is constant, at every scan when it is not. A bound whose value does not
// fit the key's type is made always true or always false, or widened
// (a "<" becomes "<="), never narrowed: the table's filter still tests
// every row, so a range may read more than qualifies but never less.
#pragma once

#include "flat.h"
#include "flatptab.h"
#include "flatselectexpr.h"
#include "utarray.h"

// The value expression is the compiled select expression this derives.
class FlatIndexLimit : public FlatSelectExpr {
public:
    FlatIndexLimit() = default;
    ~FlatIndexLimit() override;

    // Sets the limit: op with the value node (a piece of a condition of
    // query); ISNULL takes no value.
    UtStatus addLimit(FlatOp op, const U8* valueNode, FlatResultSetGlobalInfo* query);
    // Evaluates the value into the key's native form and decides
    // AlwaysTrue and AlwaysFalse.
    UtStatus evaluateLimit(FlatIndexKey* key);
    // The divisor the limit is taken to give on key: 1 when not set.
    U32 getSelectivity(const FlatIndexKey* key) const;

    // The comparison: FlatOp::GT, GE, LT, LE, EQ, LIKE or ISNULL.
    FlatOp getOperator() const { return Operator; }
    void setOperator(FlatOp op) { Operator = op; }
    bool getLimitFlag() const { return LimitFlag; }
    void setLimitFlag(bool on) { LimitFlag = on; }
    bool getConstantFlag() const { return ConstantFlag; }
    void setConstantFlag(bool on) { ConstantFlag = on; }
    bool isAlwaysTrue() const { return AlwaysTrue; }
    void setAlwaysTrue(bool on) { AlwaysTrue = on; }
    bool isAlwaysFalse() const { return AlwaysFalse; }
    void setAlwaysFalse(bool on) { AlwaysFalse = on; }
    // A limit that restricts: set and not always true.
    bool restricts() const { return LimitFlag && !AlwaysTrue; }

    // The bound value in the key's native form, or the LIKE pattern.
    const U8* getNativeKey() const { return NativeKey; }
    // Keeps a copy of length bytes (a pattern: its text, terminated here).
    UtStatus setNativeKey(const void* key, U32 length);
    UtStatus setPattern(const char* pattern);
    UtStatus setPattern(const U8* pattern, U32 length);

private:
    // NativeKey with room for length bytes, kept while it fits.
    U8* reserveNativeKey(U32 length);
    // Applies what fitting the value to the key found (massageDataValue).
    void applyFit(U16 fit);

    U8* NativeKey = nullptr;
    U32 NativeKeySize = 0;
    FlatOp Operator = FlatOp::EOCS;
    bool ConstantFlag : 1 = false;
    bool LimitFlag : 1 = false;
    bool AlwaysTrue : 1 = false;
    bool AlwaysFalse : 1 = false;
};

class FlatIndexBoundsEntry : public UtObject {
public:
    FlatIndexLimit* getLower() { return &Lower; }
    FlatIndexLimit* getUpper() { return &Upper; }
    const FlatIndexLimit* getLower() const { return &Lower; }
    const FlatIndexLimit* getUpper() const { return &Upper; }
    U16 getSelectExprIndex() const { return SelectExprIndex; }
    void setSelectExprIndex(U16 index) { SelectExprIndex = index; }

private:
    FlatIndexLimit Lower;
    FlatIndexLimit Upper;
    U16 SelectExprIndex = 0;
};

class FlatIndexRangeDesc;

class FlatIndexRange : public UtObject {
public:
    explicit FlatIndexRange(FlatIndexRangeDesc* owner);
    ~FlatIndexRange() override;

    FlatIndexRangeDesc* getOwnerRangeDesc() const { return Owner; }
    void setFileIndex(FlatIndex* index) { IndexDesc = index; }
    FlatIndex* getFileIndex() const { return IndexDesc; }
    // The range owns the entry from then on, also when the add fails.
    UtStatus addBounds(FlatIndexBoundsEntry* entry);
    U16 getNumBounds() const { return U16(Bounds.getCount()); }
    FlatIndexBoundsEntry* getBounds(U16 n) const;
    FlatIndexKey* getKeyField(U16 n) const;
    U16 getNumKeyFields() const;
    U16 getTotalKeyLength() const;
    // The owner's native-key buffer.
    U8* getNativeKey() const;
    // The chosen index is the table's ROWID index.
    bool isRowIdRange() const;
    // Some bound can never hold, so the range yields nothing.
    bool isAlwaysFalse() const;

    // Writes the range's start key into the native-key buffer: each key
    // field's generateStartKey with its bounds (none beyond the bounds).
    UtStatus generateStartKey();
    // Tests the key the reader placed in the native-key buffer: true when
    // every bound holds. When it is false, *keepScanning tells whether later
    // keys may still lie in the range (0: the range is over).
    bool checkKeySatisfiesBounds(unsigned int* keepScanning);
    // *inRange 1 when the current row lies in this range, judged from the
    // row's values (not from an index key).
    UtStatus checkRowFirstTimeSelected(unsigned int* inRange);

    // Adds condition (its value at operand: 1 or 2, 3 for BETWEEN's high
    // bound, -1 none) to bound slot slot.
    UtStatus addExpressionToRange(U16 slot, const U8* condition, S16 operand,
                                  FlatResultSetGlobalInfo* query);
    // The product of the bounds' limit selectivities.
    U32 getSelectivity() const;
    UtStatus evaluateConstantBounds();
    UtStatus evaluateVariableBounds();
    // Chooses the index of cursor that serves the range best (*best none
    // when no index beats reading without one) and rearranges the bounds
    // into its key order. filter decides which conditional indexes apply.
    UtStatus pickBestIndexForRange(FlatCursor* cursor, FlatFilter* filter, FlatFileIndex** best);
    // The chosen index has field among its key fields.
    bool isFieldInRange(U16 field) const;
    // Keeps the bounds entries at positions (count of them), in that
    // order; the other entries are destroyed. Failure changes nothing.
    UtStatus keepBoundsAt(const U16* positions, U16 count);

private:
    // The score of index for this range (0 or 1: of no use) and the number
    // of leading key fields it matched.
    U32 scoreIndex(FlatFileIndex* index, U32 startScore, U16* matched) const;
    // The slot whose field is key's expression, or none.
    FlatIndexBoundsEntry* findSlotFor(const FlatFileIndexKey* key, U16* position) const;
    UtStatus evaluateBounds(bool constant);
    // Keeps one bounds entry per leading key field of index (matched of
    // them), in key order; the other entries are destroyed.
    void keepBoundsInKeyOrder(FlatFileIndex* index, U16 matched);
    // The bounds entries that have a key field to bound.
    U16 getNumBoundKeyFields() const;
    // Every restricting limit holds for the key in the native-key buffer.
    bool boundsHold();
    // The key in the native-key buffer lies beyond the end of the range.
    bool isBeyondEnd();

    FlatIndexRangeDesc* Owner;
    FlatIndex* IndexDesc = nullptr;
    UtArray Bounds;
};

// More ranges than this (an AND of long OR lists multiplies them) are not
// worth reading one by one: the table is scanned instead.
inline constexpr U32 FLAT_MAX_INDEX_RANGES = 1000;
// The longest LIKE pattern a bound keeps.
inline constexpr U32 FLAT_PATTERN_SIZE = 256;

class FlatIndexRangeDesc : public UtObject {
public:
    FlatIndexRangeDesc();
    ~FlatIndexRangeDesc() override;

    // One range per OR branch of filter's conditions on tableAccess, with a
    // bound slot per restricted field expression; none when the filter
    // restricts no field (the table is then scanned).
    UtStatus allocateIndexRanges(FlatFilter* filter, FlatResultSet* tableAccess);
    // Adds condition to slot of ranges first .. first + count - 1.
    UtStatus addExpressionToRanges(U16 first, U16 count, const U8* condition, S16 operand,
                                   U16 slot, FlatResultSetGlobalInfo* query);
    // Evaluates the constant limits, then sizes the key buffers.
    UtStatus evaluateConstantBounds();
    // Evaluates the limits that change between scans.
    UtStatus evaluateVariableBounds();
    // The divisor the ranges together are taken to give.
    U32 getSelectivity() const;
    // *first 1 when no range before range holds the current row.
    UtStatus checkRowFirstTimeSelected(U16 range, unsigned int* first);
    bool isRowIdRange(U16 n) const { return getIndexRange(n)->isRowIdRange(); }
    // Some range's index has field among its key fields.
    bool isFieldInRangeDesc(U16 field) const;

    FlatResultSetGlobalInfo* getGlobalInfo() const { return GlobalInfo; }
    // The field list: the expressions bound slots are numbered by.
    U16 getNumFields() const { return U16(FieldList.getCount()); }
    FlatSelectExpr* getField(U16 n) const;
    UtArray* getFieldList() { return &FieldList; }
    // The scratch buffer a row's key is built in, as long as NativeKey.
    U8* getRowKey() const { return RowKey; }

    // The desc owns the range from then on, also when the add fails.
    UtStatus addIndexRange(FlatIndexRange* range);
    U16 getNumIndexRanges() const { return U16(IndexRanges.getCount()); }
    FlatIndexRange* getIndexRange(U16 n) const;
    // One range over the whole of index, with no bounds.
    UtStatus allocateSingleIndexRange(FlatFileIndex* index);
    // The buffer of start keys and keys under test: length bytes (at least
    // 1), made anew.
    UtStatus allocNativeKey(U16 length);
    U8* getNativeKey() const { return NativeKey; }

private:
    U16 getLongestKeyLength() const;

    FlatResultSetGlobalInfo* GlobalInfo = nullptr;
    UtArray IndexRanges;
    UtArray FieldList;
    U8* NativeKey = nullptr;
    U8* RowKey = nullptr;
};
