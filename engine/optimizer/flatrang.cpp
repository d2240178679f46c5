/*
 * Turns a filter's conditions into ranges of index keys and tests keys and rows against them. Each
 * range starts with one bounds entry per field expression; picking an index puts the entries in
 * key order and drops the rest, so that from then on entry k belongs to key field k. Constant
 * bounds are evaluated after that choice, which also sizes the key buffers, and variable bounds
 * before each scan. A scan then builds the start key, checks each key read and asks whether an
 * earlier range already held the row. All ranges of one descriptor share its key buffers.
 */
#include "flatrang.h"

#include "basediag.h"

#include "flatcurs.h"
#include "flatdatavalue.h"
#include "flatfltr.h"
#include "flatndx.h"
#include "flatobjs.h"
#include "flatsel.h"

#include <sqlext.h>

#include <algorithm>
#include <cmath>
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

// The segment must be one key field in native format, and the limit must already be evaluated.
// LIKE compares by pattern, since its native key holds pattern text and not a key value.
bool lowerHolds(FlatIndexKey* key, const U8* segment, const FlatIndexLimit* lower) {
    if (lower->getOperator() == FlatOp::LIKE)
        return key->isNativeLikePattern(segment, lower->getNativeKey());
    const S16 order = key->compareNativeToNative(segment, lower->getNativeKey());
    switch (lower->getOperator()) {
    case FlatOp::GT:
        return order > 0;
    case FlatOp::GE:
        return order >= 0;
    // LT and LE cannot arrive here, because addExpressionToBoundary stores them in the upper
    // limit.
    default:  // EQ, ISNULL
        return order == 0;
    }
}

// Only LT and LE are stored as upper limits, so whatever is not LT includes the bound itself.
bool upperHolds(FlatIndexKey* key, const U8* segment, const FlatIndexLimit* upper) {
    const S16 order = key->compareNativeToNative(segment, upper->getNativeKey());
    return upper->getOperator() == FlatOp::LT ? order < 0 : order <= 0;
}

// Every restricting limit of entry holds for segment.
bool entryHolds(FlatIndexKey* key, const U8* segment, const FlatIndexBoundsEntry* entry) {
    const FlatIndexLimit* lower = restricting(entry->getLower());
    if (lower && !lowerHolds(key, segment, lower))
        return false;
    // With "=", LIKE or IS NULL the lower limit has decided both sides, so the upper one is not
    // consulted.
    if (lower && boundsBothSides(lower->getOperator()))
        return true;
    const FlatIndexLimit* upper = restricting(entry->getUpper());
    return !upper || upperHolds(key, segment, upper);
}

// Turns the comparison round for a value that stands on the left: "5 < col" is stored as "col >
// 5". Operators without a direction, such as "=", stay as they are.
FlatOp mirrored(FlatOp op) {
    switch (op) {
    case FlatOp::GT: return FlatOp::LT;
    case FlatOp::GE: return FlatOp::LE;
    case FlatOp::LT: return FlatOp::GT;
    case FlatOp::LE: return FlatOp::GE;
    default: return op;
    }
}

bool isCharacterType(S16 type) {
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR;
}

// The fit check calls a number of another format changed even when the key
// holds it exactly: a whole number on a key without decimals is exact.
bool isWholeNumberForWholeKey(const FlatDataValue& value, const FlatIndexKey* key) {
    // Only a double can qualify here. With scale 0, 3.0 on an integer key counts as exact, while
    // 3.5 does not and stays marked as changed.
    if (value.getFormat() != INTERNAL_TYPE_F64 || key->getScale() != 0)
        return false;
    switch (key->getSqlType()) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        break;
    default:
        return false;
    }
    // The bytes are copied out, so the value buffer need not be aligned for a double.
    F64 number = 0;
    std::memcpy(&number, value.getValueBuffer(), sizeof number);
    return number == std::trunc(number);
}

// Multiplies two selectivities without overflow and caps the result at FLAT_MAX_SELECTIVITY, so a
// long key cannot wrap round to a small score.
U32 times(U32 score, U32 selectivity) {
    return std::min(flatSaturatedProduct(score, selectivity), FLAT_MAX_SELECTIVITY);
}

// Adds the condition to one bounds entry: the first lower bound met is
// kept, an equality replaces what was there, and an upper bound beside an
// equality says nothing more.
UtStatus addExpressionToBoundary(FlatIndexBoundsEntry* entry, const U8* condition, S16 operand,
                                 FlatResultSetGlobalInfo* query) {
    FlatOp op = expGetOperator(condition);
    const U8* value = nullptr;
    // BETWEEN arrives once for each of its bounds: operand 2 is the low value and becomes ">=",
    // the other is the high value and becomes "<=". IS NULL has no value, so value stays null and
    // addLimit compiles a null instead.
    if (op == FlatOp::BTWN) {
        op = operand == 2 ? FlatOp::GE : FlatOp::LE;
        value = expGetOperand(condition, U16(operand));
    } else if (op != FlatOp::ISNULL) {
        value = expGetOperand(condition, U16(operand));
        if (operand == 1)
            op = mirrored(op);
    }
    FlatIndexLimit* lower = entry->getLower();
    FlatIndexLimit* upper = entry->getUpper();
    const bool lowerSet = lower->getLimitFlag();
    switch (op) {
    case FlatOp::GT:
    case FlatOp::GE:
        return lowerSet ? UTSUCCESS : lower->addLimit(op, value, query);
    case FlatOp::LT:
    case FlatOp::LE:
        // An upper bound is dropped when the lower limit already fixes both sides, or when an
        // earlier upper bound is there. The range may then be wider than the condition, but never
        // narrower.
        if ((lowerSet && boundsBothSides(lower->getOperator())) || upper->getLimitFlag())
            return UTSUCCESS;
        return upper->addLimit(op, value, query);
    case FlatOp::LIKE:
        // "=" is at least as narrow as a pattern, so it is kept. Over any other lower limit, LIKE
        // takes the place as "=" would.
        if (lowerSet && lower->getOperator() == FlatOp::EQ)
            return UTSUCCESS;
        [[fallthrough]];
    default:  // EQ, ISNULL
        // The upper limit is switched off because the new lower limit bounds both sides; left set,
        // it would still count in the selectivity and in isAlwaysFalse.
        upper->setLimitFlag(false);
        return lower->addLimit(op, value, query);
    }
}


}  // namespace

// --- FlatIndexLimit ---------------------------------------------------------------

FlatIndexLimit::~FlatIndexLimit() { delete[] NativeKey; }

UtStatus FlatIndexLimit::setNativeKey(const void* key, U32 length) {
    // Variable bounds are set again at every scan: the buffer is kept while
    // the new value fits.
    if (!NativeKey || length > NativeKeySize) {
        // The new buffer is obtained before the old one is freed, so a failure leaves the limit
        // with its former key. At least one byte is allocated, even for length 0.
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

// Stores a pattern given by length, adding the terminating zero that the source need not have;
// hence the extra byte reserved.
UtStatus FlatIndexLimit::setPattern(const U8* pattern, U32 length) {
    U8* buffer = reserveNativeKey(length + 1);
    if (!buffer)
        return UTFAILURE;
    std::memcpy(buffer, pattern, length);
    buffer[length] = 0;
    return UTSUCCESS;
}

// Returns a buffer of at least length bytes, owned by the limit. When it has to grow, the old
// contents are not carried over, so the caller must write the whole value afterwards. On failure
// the error is recorded here and the old buffer stays.
U8* FlatIndexLimit::reserveNativeKey(U32 length) {
    if (NativeKey && length <= NativeKeySize)
        return NativeKey;
    U8* buffer = new (std::nothrow) U8[std::max<U32>(length, 1)]();
    if (!buffer) {
        addOdbcError(BASE_STATE_NO_MEMORY);
        return nullptr;
    }
    delete[] NativeKey;
    NativeKey = buffer;
    NativeKeySize = std::max<U32>(length, 1);
    return NativeKey;
}

// Compiles the value expression into this limit, replacing a former one. A null valueNode stands
// for the NULL of IS NULL. Nothing is computed yet: evaluateLimit does that once the key field is
// known.
UtStatus FlatIndexLimit::addLimit(FlatOp op, const U8* valueNode, FlatResultSetGlobalInfo* query) {
    deleteCompiledExpr();
    setGlobalInfo(query);
    // The flag is cleared first and set again only at the end, so a failed compile leaves a limit
    // that counts as absent.
    LimitFlag = false;
    const UtStatus compiled =
        valueNode ? compile(valueNode, expGetFullLength(valueNode)) : compileNull();
    if (compiled != UTSUCCESS)
        return UTFAILURE;
    ConstantFlag = isConstantExpr();
    Operator = op;
    LimitFlag = true;
    return UTSUCCESS;
}

// Settles what a bound means when the key's type cannot hold its value. On a SMALLINT key, "col <
// 100000" holds for every key and becomes always true, while "col > 100000" and "col = 100000" can
// match none and become always false. When the value is only changed, say 2.5 cut to 2, "< 2.5"
// must become "<= 2" or the rows holding 2 would be lost.
void FlatIndexLimit::applyFit(U16 fit) {
    const bool below = Operator == FlatOp::LT || Operator == FlatOp::LE;
    const bool above = Operator == FlatOp::GT || Operator == FlatOp::GE;
    switch (fit) {
    case FLAT_MASSAGE_TOO_LARGE:
        if (below)
            AlwaysTrue = true;
        else
            AlwaysFalse = true;
        break;
    case FLAT_MASSAGE_TOO_SMALL:
        if (above)
            AlwaysTrue = true;
        else
            AlwaysFalse = true;
        break;
    case FLAT_MASSAGE_CHANGED:
        // The key holds the value rounded or cut: the bound takes in the
        // key it became, and the table's filter judges the rows.
        if (Operator == FlatOp::LT)
            Operator = FlatOp::LE;
        else if (Operator == FlatOp::GT)
            Operator = FlatOp::GE;
        break;
    default:
        break;
    }
}

// Computes the limit's value and stores it in the native format of key, or sets one of the two
// flags when no comparison is needed. The flags are reset first, because a variable bound may get
// a different value at the next scan.
UtStatus FlatIndexLimit::evaluateLimit(FlatIndexKey* key) {
    AlwaysTrue = false;
    AlwaysFalse = false;
    FlatDataValue value;
    if (evaluate(&value) != UTSUCCESS)
        return UTFAILURE;
    if (value.isValueNull() && Operator != FlatOp::ISNULL) {
        // A comparison with NULL selects nothing.
        AlwaysFalse = true;
        return UTSUCCESS;
    }
    // The pattern is kept as text and is not converted to the key's format; other value types are
    // turned into a string first.
    if (Operator == FlatOp::LIKE) {
        if (value.getFormat() == INTERNAL_TYPE_STRING || value.getFormat() == INTERNAL_TYPE_UTF8)
            return setPattern(static_cast<const U8*>(value.getValueBuffer()),
                              value.getValueLength());
        U8 text[FLAT_PATTERN_SIZE];
        U32 length = 0;
        if (value.convertData(INTERNAL_TYPE_STRING, text, sizeof text, 0, 0, nullptr, &length) !=
            UTSUCCESS)
            return UTFAILURE;
        // The smaller of the two lengths keeps the copy inside text, whatever length the
        // conversion reports.
        return setPattern(text, std::min<U32>(length, sizeof text));
    }
    U8* native = reserveNativeKey(key->getKeyLength());
    if (!native)
        return UTFAILURE;
    U16 fit = FLAT_MASSAGE_FITS;
    // A double bound on a double key is the key's value exactly; the fit
    // check would call it changed and widen a "<" for nothing.
    const bool exact = value.getFormat() == INTERNAL_TYPE_F64 &&
                       (key->getSqlType() == SQL_DOUBLE || key->getSqlType() == SQL_FLOAT);
    if (!exact && value.massageDataValue(getPrecision(), getScale(), key->getSqlType(), key->getPrecision(),
                               key->getScale(), key->getAttributes(), &fit) != UTSUCCESS)
        return UTFAILURE;
    if (fit == FLAT_MASSAGE_CHANGED && isWholeNumberForWholeKey(value, key))
        fit = FLAT_MASSAGE_FITS;
    applyFit(fit);
    // With either flag set the native key is left unwritten, so nobody may compare against it
    // before looking at the flags.
    if (AlwaysTrue || AlwaysFalse)
        return UTSUCCESS;
    return key->convertValueToNative(&value, native);
}

// The larger the number, the more the limit narrows the search. An unset limit gives 1, which
// leaves the product in FlatIndexRange::getSelectivity unchanged. For "=", key may be null while
// no index is chosen, and a default is used.
U32 FlatIndexLimit::getSelectivity(const FlatIndexKey* key) const {
    if (!LimitFlag)
        return 1;
    switch (Operator) {
    case FlatOp::GT:
    case FlatOp::GE:
    case FlatOp::LT:
    case FlatOp::LE:
        return FLAT_INEQUALITY_SELECTIVITY;
    case FlatOp::EQ:
        return key ? key->getSelectivity() : FLAT_DEFAULT_COLUMN_SELECTIVITY;
    case FlatOp::LIKE:
        return FLAT_LIKE_SELECTIVITY;
    case FlatOp::ISNULL:
        return FLAT_IS_NULL_SELECTIVITY;
    default:
        return FLAT_BETWEEN_SELECTIVITY;
    }
}

// --- FlatIndexRange ---------------------------------------------------------------

FlatIndexRange::FlatIndexRange(FlatIndexRangeDesc* owner) : Owner(owner) {
    Bounds.setDeleteContentsOnDestruct(true);
}

FlatIndexRange::~FlatIndexRange() = default;

// Takes ownership of entry in every case: it is deleted here when it cannot be added. A null entry
// is reported as lack of memory.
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

// The limits of a range must all hold together, so a single set limit that is always false empties
// the whole range.
bool FlatIndexRange::isAlwaysFalse() const {
    for (U16 n = 0; n < getNumBounds(); ++n) {
        const FlatIndexBoundsEntry* entry = getBounds(n);
        for (const FlatIndexLimit* limit : {entry->getLower(), entry->getUpper()})
            if (limit->getLimitFlag() && limit->isAlwaysFalse())
                return true;
    }
    return false;
}

// The number of leading key fields that have a bounds entry. It is 0 until an index is set, so
// evaluating bounds before that does nothing.
U16 FlatIndexRange::getNumBoundKeyFields() const {
    return std::min(getNumBounds(), getNumKeyFields());
}

// Writes the key at which the scan begins into the shared buffer, one segment after another. Key
// fields past the last bounds entry are given no limits, but they still fill their segment, so the
// whole key is defined. The bounds must have been evaluated and the buffer allocated before.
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

// Judges the key now in the shared buffer. The result says whether it lies in the range, and
// keepScanning whether later keys still may. With bounds a = 5 and b > 10, key (5, 3) fails but
// the scan goes on, while key (6, 1) fails and ends it.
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
        // For "=", LIKE and IS NULL the lower check above has covered both sides.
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
    // Every bound field stands exactly at its end, and further keys with the same values may
    // follow, so the scan must go on.
    return false;
}

// Tests the current row, not an index key, against this range: each field expression is evaluated
// and converted to the format of its key field. The name notwithstanding, inRange only tells
// whether the row lies within the bounds; the descriptor's method of the same name draws the
// conclusion. The bounds must already be evaluated.
UtStatus FlatIndexRange::checkRowFirstTimeSelected(unsigned int* inRange) {
    *inRange = 0;
    U8* rowKey = Owner->getRowKey();
    for (U16 k = 0; k < getNumBoundKeyFields(); ++k) {
        FlatIndexKey* key = getKeyField(k);
        const FlatIndexBoundsEntry* entry = getBounds(k);
        FlatDataValue value;
        if (Owner->getField(entry->getSelectExprIndex())->evaluate(&value) != UTSUCCESS)
            return UTFAILURE;
        // Where the key field cannot serve IS NULL, a row with a null there counts as outside this
        // range.
        if (value.isValueNull() && !key->canBeUsedForIsNull())
            return UTSUCCESS;
        // Each field is written at the start of the row buffer, over the one before, since it is
        // compared at once. The scan's own key buffer must not be used here, as it still holds the
        // current key.
        if (key->convertValueToNative(&value, rowKey) != UTSUCCESS)
            return UTFAILURE;
        if (!entryHolds(key, rowKey, entry))
            return UTSUCCESS;
    }
    *inRange = 1;
    return UTSUCCESS;
}

UtStatus FlatIndexRange::addExpressionToRange(U16 slot, const U8* condition, S16 operand,
                                              FlatResultSetGlobalInfo* query) {
    FlatIndexBoundsEntry* entry = getBounds(slot);
    return entry ? addExpressionToBoundary(entry, condition, operand, query) : UTSUCCESS;
}

// Multiplies the selectivities of all limits. Two equalities on key fields of selectivity 50 and
// 20 give 1000, unless the cap is lower.
U32 FlatIndexRange::getSelectivity() const {
    U32 selectivity = 1;
    for (U16 k = 0; k < getNumBounds(); ++k) {
        const FlatIndexKey* key = getKeyField(k);
        selectivity = times(selectivity, getBounds(k)->getLower()->getSelectivity(key));
        selectivity = times(selectivity, getBounds(k)->getUpper()->getSelectivity(key));
    }
    return selectivity;
}

// Evaluates only the set limits whose constant flag equals the argument, so that constant values
// are not computed again at every scan.
UtStatus FlatIndexRange::evaluateBounds(bool constant) {
    for (U16 k = 0; k < getNumBoundKeyFields(); ++k) {
        FlatIndexBoundsEntry* entry = getBounds(k);
        for (FlatIndexLimit* limit : {entry->getLower(), entry->getUpper()})
            if (limit->getLimitFlag() && limit->getConstantFlag() == constant &&
                limit->evaluateLimit(getKeyField(k)) != UTSUCCESS)
                return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus FlatIndexRange::evaluateConstantBounds() { return evaluateBounds(true); }
UtStatus FlatIndexRange::evaluateVariableBounds() { return evaluateBounds(false); }

bool FlatIndexRange::isFieldInRange(U16 field) const {
    const auto* fileIndex = dynamic_cast<const FlatFileIndex*>(IndexDesc);
    if (!fileIndex)
        return false;
    for (U16 k = 0; k < fileIndex->getKeyFieldsCnt(); ++k)
        if (fileIndex->getFlatFileIndexKey(k)->isFieldInKey(field))
            return true;
    return false;
}

// Finds the bounds entry whose field expression matches the key field. The position returned is
// the entry's place in Bounds now, and it shifts as soon as an earlier entry is removed.
FlatIndexBoundsEntry* FlatIndexRange::findSlotFor(const FlatFileIndexKey* key, U16* position) const {
    for (U16 n = 0; n < getNumBounds(); ++n) {
        FlatIndexBoundsEntry* entry = getBounds(n);
        if (Owner->getField(entry->getSelectExprIndex())->doesMatchIndex(key)) {
            *position = n;
            return entry;
        }
    }
    return nullptr;
}

// Walks the key fields from the first and stops at one that has no entry or cannot serve its
// limits, since a bound behind a gap does not narrow a contiguous stretch of keys. The score is
// the product of the selectivities up to there, and matched is the number of fields used.
U32 FlatIndexRange::scoreIndex(FlatFileIndex* index, U32 startScore, U16* matched) const {
    U32 score = startScore;
    const bool intlSort = Owner->getGlobalInfo() && Owner->getGlobalInfo()->isIntlSort();
    U16 k = 0;
    for (; k < index->getKeyFieldsCnt(); ++k) {
        const FlatFileIndexKey* key = index->getFlatFileIndexKey(k);
        U16 position = 0;
        const FlatIndexBoundsEntry* entry = key->canBeUsedForEquality() ? findSlotFor(key, &position)
                                                                         : nullptr;
        if (!entry)
            break;
        const FlatIndexLimit* lower = entry->getLower();
        const FlatIndexLimit* upper = entry->getUpper();
        // Without a lower limit, GE stands in so that an entry with only an upper limit is treated
        // as an inequality and not as an equality.
        const FlatOp op = lower->getLimitFlag() ? lower->getOperator() : FlatOp::GE;
        if (!lower->getLimitFlag() && key->mustHaveLower())
            break;
        if ((op == FlatOp::LIKE && !key->canBeUsedForLike()) ||
            ((op == FlatOp::GT || op == FlatOp::GE) && lower->getLimitFlag() &&
             !key->canBeUsedForLower()) ||
            (op == FlatOp::ISNULL && !key->canBeUsedForIsNull()))
            break;
        if (!upper->getLimitFlag() ? !boundsBothSides(op) && key->mustHaveUpper()
                                   : !key->canBeUsedForUpper())
            break;
        const bool rangeComparison =
            !boundsBothSides(op) && (lower->getLimitFlag() || upper->getLimitFlag());
        // A character range needs the index sorted the way the query compares; equality does not
        // depend on the sort order, so it passes.
        if (rangeComparison && isCharacterType(key->getSqlType()) && key->isIntlSort() != intlSort)
            break;
        score = times(score, lower->getSelectivity(key));
        score = times(score, upper->getSelectivity(key));
    }
    *matched = k;
    // A remaining key field that demands a limit makes the index unusable for this range: score 0
    // can never beat the starting best score of 1.
    for (; k < index->getKeyFieldsCnt(); ++k)
        if (index->getFlatFileIndexKey(k)->mustHaveLower() ||
            index->getFlatFileIndexKey(k)->mustHaveUpper())
            return 0;
    return score;
}

UtStatus FlatIndexRange::pickBestIndexForRange(FlatCursor* cursor, FlatFilter* filter,
                                               FlatFileIndex** best) {
    *best = nullptr;
    // Starting at 1 means that an index which narrows nothing is not chosen. On equal scores the
    // earlier candidate stays, and the rowid index comes last.
    U32 bestScore = 1;
    U16 bestMatched = 0;
    FlatFileIndex* forced = cursor->getUseIndex();
    const U16 count = cursor->getIndexCount();
    FlatFileIndex* rowid = forced ? nullptr : cursor->getRowidIndex();
    const U16 candidates = forced ? 1 : U16(count + (rowid ? 1 : 0));
    // A forced index is taken whatever it scores. If none of its fields match, bestMatched stays 0
    // and all bounds are dropped, which leaves a scan of the whole index.
    if (forced)
        *best = forced;
    for (U16 n = 0; n < candidates; ++n) {
        FlatFileIndex* index = forced ? forced : n < count ? cursor->getIndex(n) : rowid;
        U32 start = 1;
        if (!forced && index->isForExpression()) {
            U32 matchScore = 0;
            if (!filter->checkForCompatibility(index->getForExpression(), &matchScore))
                continue;
            // The match score opens the product, so a compatible index with a for-expression can
            // win even when no key field is bound. The minimum of 1 keeps a score of 0 from wiping
            // out the product.
            start = std::max<U32>(matchScore, 1);
        }
        U16 matched = 0;
        const U32 score = scoreIndex(index, start, &matched);
        if (score > bestScore) {
            *best = index;
            bestScore = score;
            bestMatched = matched;
        }
    }
    if (*best)
        keepBoundsInKeyOrder(*best, bestMatched);
    return UTSUCCESS;
}

// Establishes the rule that entry k belongs to key field k. With entries for a, b, c and an index
// on (c, a), the result is c, a, and the entry for b is deleted.
void FlatIndexRange::keepBoundsInKeyOrder(FlatFileIndex* index, U16 matched) {
    UtArray ordered;
    for (U16 k = 0; k < matched && getNumBounds() > 0; ++k) {
        U16 position = 0;
        FlatIndexBoundsEntry* entry = findSlotFor(index->getFlatFileIndexKey(k), &position);
        if (!entry || ordered.add(entry) != UTSUCCESS)
            break;
        // The entry leaves Bounds before deleteContents runs, so only the entries not taken over
        // are deleted.
        Bounds.removeAtIndex(position);
    }
    Bounds.deleteContents();
    for (U32 n = 0; n < ordered.getCount(); ++n)
        Bounds.add(ordered.at(n));
}

// Keeps the entries at the given positions, in the given order, and deletes the others. The
// positions must be distinct, or one entry would be stored, and later deleted, twice. The pointers
// are gathered before anything is altered, so a failure leaves Bounds as it was.
UtStatus FlatIndexRange::keepBoundsAt(const U16* positions, U16 count) {
    UtArray kept;
    for (U16 k = 0; k < count; ++k)
        if (kept.add(Bounds.at(positions[k])) != UTSUCCESS)
            return UTFAILURE;
    // The kept slots are emptied so that deleteContents does not delete entries that go back in.
    for (U16 k = 0; k < count; ++k)
        Bounds[positions[k]] = nullptr;
    Bounds.deleteContents();
    // The array had room for more entries than these: adding cannot fail.
    for (U32 n = 0; n < kept.getCount(); ++n)
        Bounds.add(kept.at(n));
    return UTSUCCESS;
}

// --- FlatIndexRangeDesc -----------------------------------------------------------

FlatIndexRangeDesc::FlatIndexRangeDesc() { FieldList.setDeleteContentsOnDestruct(true); }

FlatIndexRangeDesc::~FlatIndexRangeDesc() {
    // The ranges are deleted here by hand; the field expressions go with FieldList, which deletes
    // its own contents after this body.
    IndexRanges.deleteContents();
    delete[] NativeKey;
    delete[] RowKey;
}

FlatSelectExpr* FlatIndexRangeDesc::getField(U16 n) const {
    return static_cast<FlatSelectExpr*>(FieldList.at(n));
}

// Collects the field expressions of the filter, creates the ranges with one entry per field, and
// lets the filter fill them in. At this stage the slot number equals the field number in every
// range.
UtStatus FlatIndexRangeDesc::allocateIndexRanges(FlatFilter* filter, FlatResultSet* tableAccess) {
    GlobalInfo = tableAccess->getGlobalInfo();
    if (filter->addFieldExpressions(tableAccess, &FieldList) != UTSUCCESS)
        return UTFAILURE;
    const U32 count = filter->countRanges();
    // No fields, no ranges or too many of them is no error: the descriptor simply stays without
    // ranges.
    if (FieldList.getCount() == 0 || count == 0 || count > FLAT_MAX_INDEX_RANGES)
        return UTSUCCESS;
    for (U32 n = 0; n < count; ++n) {
        auto* range = new FlatIndexRange(this);
        if (addIndexRange(range) != UTSUCCESS)
            return UTFAILURE;
        for (U16 slot = 0; slot < getNumFields(); ++slot) {
            auto* entry = new FlatIndexBoundsEntry;
            if (entry)
                entry->setSelectExprIndex(slot);
            if (range->addBounds(entry) != UTSUCCESS)
                return UTFAILURE;
        }
    }
    return filter->extractRangesFromFilter(this, 0, U16(count), tableAccess);
}

// Adds one condition to count neighbouring ranges from first on; a condition shared by two
// alternatives is passed with first 0 and count 2. Ranges past the end are ignored.
UtStatus FlatIndexRangeDesc::addExpressionToRanges(U16 first, U16 count, const U8* condition,
                                                   S16 operand, U16 slot,
                                                   FlatResultSetGlobalInfo* query) {
    for (U16 n = first; n < first + count && n < getNumIndexRanges(); ++n)
        if (getIndexRange(n)->addExpressionToRange(slot, condition, operand, query) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus FlatIndexRangeDesc::evaluateConstantBounds() {
    for (U16 n = 0; n < getNumIndexRanges(); ++n)
        if (getIndexRange(n)->evaluateConstantBounds() != UTSUCCESS)
            return UTFAILURE;
    // The buffers are sized for the longest key of all ranges, because the ranges use them in
    // turn. The indexes must therefore be set before this call.
    if (allocNativeKey(getLongestKeyLength()) != UTSUCCESS)
        return UTFAILURE;
    U8* rowKey = new (std::nothrow) U8[std::max<U16>(getLongestKeyLength(), 1)]();
    if (!rowKey)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    delete[] RowKey;
    RowKey = rowKey;
    return UTSUCCESS;
}

UtStatus FlatIndexRangeDesc::evaluateVariableBounds() {
    for (U16 n = 0; n < getNumIndexRanges(); ++n)
        if (getIndexRange(n)->evaluateVariableBounds() != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

// The ranges are alternatives, so their selectivities are combined as an OR and not multiplied as
// the limits within one range are.
U32 FlatIndexRangeDesc::getSelectivity() const {
    U32 combined = FLAT_OR_SELECTIVITY_START;
    for (U16 n = 0; n < getNumIndexRanges(); ++n)
        combined = flatOrSelectivity(combined, getIndexRange(n)->getSelectivity());
    return combined;
}

// Keeps a row that lies in several ranges from being returned twice: only the ranges before the
// current one are asked. With ranges a = 1 and b = 2, row (1, 2) is returned by range 0 and
// refused in range 1. For range 0 the answer is always 1.
UtStatus FlatIndexRangeDesc::checkRowFirstTimeSelected(U16 range, unsigned int* first) {
    *first = 1;
    for (U16 n = 0; n < range; ++n) {
        unsigned int inRange = 0;
        if (getIndexRange(n)->checkRowFirstTimeSelected(&inRange) != UTSUCCESS)
            return UTFAILURE;
        if (inRange) {
            *first = 0;
            return UTSUCCESS;
        }
    }
    return UTSUCCESS;
}

bool FlatIndexRangeDesc::isFieldInRangeDesc(U16 field) const {
    for (U16 n = 0; n < getNumIndexRanges(); ++n)
        if (getIndexRange(n)->isFieldInRange(field))
            return true;
    return false;
}

// Takes ownership of range, which is deleted here when it cannot be added.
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

// Makes one range without bounds entries over index. Every key then satisfies it, so the scan runs
// through the whole index.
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

// Replaces the shared key buffer with a zeroed one. Pointers obtained from getNativeKey before
// this call are no longer valid.
UtStatus FlatIndexRangeDesc::allocNativeKey(U16 length) {
    U8* buffer = new (std::nothrow) U8[std::max<U16>(length, 1)]();
    if (!buffer)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    delete[] NativeKey;
    NativeKey = buffer;
    return UTSUCCESS;
}
