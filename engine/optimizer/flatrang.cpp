#include "flatrang.h"

#include "basediag.h"

#include "flatndx.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// "=", LIKE and IS NULL bound both sides with the lower limit.
bool boundsBothSides(FlatOp op) {
    return op == FlatOp::EQ || op == FlatOp::LIKE || op == FlatOp::ISNULL;
}

// The limit as a key field is given it: none when it restricts nothing.
const FlatIndexLimit* restricting(const FlatIndexLimit* limit) {
    return limit->restricts() ? limit : nullptr;
}

// The lower and upper limit a key field is given for one bounds entry.
void limitsOf(const FlatIndexBoundsEntry* entry, const FlatIndexLimit** lower,
              const FlatIndexLimit** upper) {
    *lower = restricting(entry->getLower());
    *upper = *lower && boundsBothSides((*lower)->getOperator()) ? *lower
                                                                 : restricting(entry->getUpper());
}

bool lowerHolds(FlatIndexKey* key, const U8* segment, const FlatIndexLimit* lower) {
    if (lower->getOperator() == FlatOp::LIKE)
        return key->isNativeLikePattern(segment, lower->getNativeKey());
    const S16 order = key->compareNativeToNative(segment, lower->getNativeKey());
    switch (lower->getOperator()) {
    case FlatOp::GT:
        return order > 0;
    case FlatOp::GE:
        return order >= 0;
    default:  // EQ, ISNULL
        return order == 0;
    }
}

bool upperHolds(FlatIndexKey* key, const U8* segment, const FlatIndexLimit* upper) {
    const S16 order = key->compareNativeToNative(segment, upper->getNativeKey());
    return upper->getOperator() == FlatOp::LT ? order < 0 : order <= 0;
}

}  // namespace

// --- FlatIndexLimit ---------------------------------------------------------------

FlatIndexLimit::~FlatIndexLimit() { delete[] NativeKey; }

UtStatus FlatIndexLimit::setNativeKey(const void* key, U32 length) {
    // Variable bounds are set again at every scan: the buffer is kept while
    // the new value fits.
    if (!NativeKey || length > NativeKeySize) {
        U8* buffer = new (std::nothrow) U8[std::max<U32>(length, 1)];
        if (!buffer)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        delete[] NativeKey;
        NativeKey = buffer;
        NativeKeySize = std::max<U32>(length, 1);
    }
    if (length)
        std::memcpy(NativeKey, key, length);
    return UTSUCCESS;
}

UtStatus FlatIndexLimit::setPattern(const char* pattern) {
    return setNativeKey(pattern, U32(std::strlen(pattern)) + 1);
}

// --- FlatIndexRange ---------------------------------------------------------------

FlatIndexRange::FlatIndexRange(FlatIndexRangeDesc* owner) : Owner(owner) {
    Bounds.setDeleteContentsOnDestruct(true);
}

FlatIndexRange::~FlatIndexRange() = default;

UtStatus FlatIndexRange::addBounds(FlatIndexBoundsEntry* entry) {
    if (!entry)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    if (Bounds.add(entry) == UTSUCCESS)
        return UTSUCCESS;
    delete entry;
    return UTFAILURE;
}

FlatIndexBoundsEntry* FlatIndexRange::getBounds(U16 n) const {
    return static_cast<FlatIndexBoundsEntry*>(Bounds.at(n));
}

FlatIndexKey* FlatIndexRange::getKeyField(U16 n) const {
    return IndexDesc ? IndexDesc->getKeyField(n) : nullptr;
}

U16 FlatIndexRange::getNumKeyFields() const {
    return IndexDesc ? IndexDesc->getKeyFieldsCnt() : 0;
}

U16 FlatIndexRange::getTotalKeyLength() const {
    U16 total = 0;
    for (U16 k = 0; k < getNumKeyFields(); ++k)
        total = U16(total + getKeyField(k)->getKeyLength());
    return total;
}

U8* FlatIndexRange::getNativeKey() const { return Owner->getNativeKey(); }

bool FlatIndexRange::isRowIdRange() const {
    const auto* fileIndex = dynamic_cast<const FlatFileIndex*>(IndexDesc);
    return fileIndex && fileIndex->isRowId();
}

bool FlatIndexRange::isAlwaysFalse() const {
    for (U16 n = 0; n < getNumBounds(); ++n) {
        const FlatIndexBoundsEntry* entry = getBounds(n);
        for (const FlatIndexLimit* limit : {entry->getLower(), entry->getUpper()})
            if (limit->getLimitFlag() && limit->isAlwaysFalse())
                return true;
    }
    return false;
}

U16 FlatIndexRange::getNumBoundKeyFields() const {
    return std::min(getNumBounds(), getNumKeyFields());
}

UtStatus FlatIndexRange::generateStartKey() {
    U8* segment = getNativeKey();
    for (U16 k = 0; k < getNumKeyFields(); ++k) {
        FlatIndexKey* key = getKeyField(k);
        const FlatIndexLimit* lower = nullptr;
        const FlatIndexLimit* upper = nullptr;
        if (k < getNumBounds())
            limitsOf(getBounds(k), &lower, &upper);
        if (key->generateStartKey(segment, lower, upper) != UTSUCCESS)
            return UTFAILURE;
        segment += key->getKeyLength();
    }
    return UTSUCCESS;
}

bool FlatIndexRange::checkKeySatisfiesBounds(unsigned int* keepScanning) {
    if (isAlwaysFalse()) {
        *keepScanning = 0;
        return false;
    }
    if (boundsHold()) {
        *keepScanning = 1;
        return true;
    }
    *keepScanning = isBeyondEnd() ? 0 : 1;
    return false;
}

bool FlatIndexRange::boundsHold() {
    const U8* segment = getNativeKey();
    for (U16 k = 0; k < getNumBoundKeyFields(); ++k) {
        FlatIndexKey* key = getKeyField(k);
        const FlatIndexBoundsEntry* entry = getBounds(k);
        const FlatIndexLimit* lower = restricting(entry->getLower());
        if (lower && !lowerHolds(key, segment, lower))
            return false;
        if (!lower || !boundsBothSides(lower->getOperator())) {
            const FlatIndexLimit* upper = restricting(entry->getUpper());
            if (upper && !upperHolds(key, segment, upper))
                return false;
        }
        segment += key->getKeyLength();
    }
    return true;
}

bool FlatIndexRange::isBeyondEnd() {
    // A key field answers 0 where its segment stands at the end of its
    // bounds (the value of an "=" or of an upper limit), so that the later
    // fields decide; a negative answer means later keys may still qualify
    // whatever the later fields hold.
    const U8* segment = getNativeKey();
    for (U16 k = 0; k < getNumBoundKeyFields(); ++k) {
        FlatIndexKey* key = getKeyField(k);
        const FlatIndexLimit* lower = nullptr;
        const FlatIndexLimit* upper = nullptr;
        limitsOf(getBounds(k), &lower, &upper);
        const S16 answer = key->compareToEndKey(segment, lower, upper);
        if (answer != 0)
            return answer > 0;
        segment += key->getKeyLength();
    }
    return false;
}

// --- FlatIndexRangeDesc -----------------------------------------------------------

FlatIndexRangeDesc::~FlatIndexRangeDesc() {
    IndexRanges.deleteContents();
    delete[] NativeKey;
}

UtStatus FlatIndexRangeDesc::addIndexRange(FlatIndexRange* range) {
    if (!range)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    if (IndexRanges.add(range) == UTSUCCESS)
        return UTSUCCESS;
    delete range;
    return UTFAILURE;
}

FlatIndexRange* FlatIndexRangeDesc::getIndexRange(U16 n) const {
    return static_cast<FlatIndexRange*>(IndexRanges.at(n));
}

UtStatus FlatIndexRangeDesc::allocateSingleIndexRange(FlatFileIndex* index) {
    auto* range = new FlatIndexRange(this);
    if (addIndexRange(range) != UTSUCCESS)
        return UTFAILURE;
    range->setFileIndex(index);
    return allocNativeKey(getLongestKeyLength());
}

U16 FlatIndexRangeDesc::getLongestKeyLength() const {
    U16 longest = 0;
    for (U16 n = 0; n < getNumIndexRanges(); ++n)
        longest = std::max(longest, getIndexRange(n)->getTotalKeyLength());
    return longest;
}

UtStatus FlatIndexRangeDesc::allocNativeKey(U16 length) {
    U8* buffer = new (std::nothrow) U8[std::max<U16>(length, 1)]();
    if (!buffer)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    delete[] NativeKey;
    NativeKey = buffer;
    return UTSUCCESS;
}
