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
#pragma once

#include "flat.h"
#include "flatptab.h"
#include "utarray.h"

class FlatIndexLimit : public UtObject {
public:
    FlatIndexLimit() = default;
    ~FlatIndexLimit() override;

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

private:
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

private:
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

class FlatIndexRangeDesc : public UtObject {
public:
    FlatIndexRangeDesc() = default;
    ~FlatIndexRangeDesc() override;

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

    UtArray IndexRanges;
    U8* NativeKey = nullptr;
};
