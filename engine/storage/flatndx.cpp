/*
 * Holds the key fields, names, filter condition and table links that describe an index, and
 * compares native keys on its behalf. A key field compiles its expression against the table
 * descriptor that owns the index and copies the type data from it. The index then walks its key
 * fields in order to add up lengths, compare keys and find which fields it reads. Texts are
 * compiled with the index name, so the name has to be set first. Strings are replaced through one
 * helper that keeps the old copy when a new one cannot be made.
 */
#include "flatndx.h"

#include "basediag.h"

#include "flatdatavalue.h"
#include "flaterror.h"
#include "flatowned.h"
#include "flatshar.h"
#include "utstr.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

// --- FlatIndex --------------------------------------------------------------------

FlatIndex::FlatIndex() { KeyFields.setDeleteContentsOnDestruct(true); }

UtStatus FlatIndex::addKeyField(FlatIndexKey* key) {
    return addKeyFieldAtIndex(key, U16(KeyFields.getCount()));
}

// A key the array refuses is deleted here, so the caller must not touch it after a failure.
UtStatus FlatIndex::addKeyFieldAtIndex(FlatIndexKey* key, U16 position) {
    if (KeyFields.addAtIndex(position, key) == UTSUCCESS)
        return UTSUCCESS;
    delete key;
    return UTFAILURE;
}

FlatIndexKey* FlatIndex::getKeyField(U16 position) const {
    return static_cast<FlatIndexKey*>(KeyFields.at(position));
}

// --- FlatFileIndexKey -------------------------------------------------------------

FlatFileIndexKey::~FlatFileIndexKey() { delete[] IndexExprText; }

UtStatus FlatFileIndexKey::setIndexExprText(const U8* text) {
    return flatReplaceOwnedString(&IndexExprText, text);
}

void FlatFileIndexKey::setCanNotBeUsedAtAll() {
    CanBeUsedForOrderBy = CanBeUsedForEquality = CanBeUsedForLike = false;
    CanBeUsedForLower = CanBeUsedForUpper = false;
}

// The type data is copied only after a successful compile, so a failed one leaves the old values.
// KeyLength is not set here, because the expression does not supply the width of the native
// segment.
UtStatus FlatFileIndexKey::compile(U16 field) {
    if (IndexExpr.compile(Owner->getOwner(), field) != UTSUCCESS)
        return UTFAILURE;
    takeTypeFromExpr();
    return UTSUCCESS;
}

UtStatus FlatFileIndexKey::compile(const U8* text) {
    if (IndexExpr.compile(Owner->getOwner(), text, Owner->getIndexName()) != UTSUCCESS)
        return UTFAILURE;
    takeTypeFromExpr();
    return UTSUCCESS;
}

UtStatus FlatFileIndexKey::compile() {
    if (compile(ROWID_FIELD_NUM) != UTSUCCESS)
        return UTFAILURE;
    // A ROWID segment is stored as an F64, so this is the one compile that can fix the length
    // itself.
    KeyLength = sizeof(F64);
    return UTSUCCESS;
}

void FlatFileIndexKey::takeTypeFromExpr() {
    SqlType = IndexExpr.getSqlType();
    Precision = IndexExpr.getPrecision();
    Scale = IndexExpr.getScale();
    Attributes = IndexExpr.getAttributes();
}

// --- FlatFileIndex ----------------------------------------------------------------

FlatFileIndex::~FlatFileIndex() {
    delete[] IndexName;
    delete[] ForExprText;
}

UtStatus FlatFileIndex::initialize(const U8* name) {
    return flatReplaceOwnedString(&IndexName, name);
}

FlatFileIndexKey* FlatFileIndex::getFlatFileIndexKey(U16 position) const {
    return static_cast<FlatFileIndexKey*>(getKeyField(position));
}

U16 FlatFileIndex::getTotalKeyLength() const {
    // Key lengths of 8 and 10 give 18. The sum is kept in 16 bits, so a whole key must stay within
    // 65535 bytes.
    U16 total = 0;
    for (U16 k = 0; k < getKeyFieldsCnt(); ++k)
        total = U16(total + getKeyField(k)->getKeyLength());
    return total;
}

UtStatus FlatFileIndex::addForExpressionText(const U8* text) {
    return flatReplaceOwnedString(&ForExprText, text);
}

UtStatus FlatFileIndex::addForExpression(const U8* text) {
    if (ForExpression.compile(Owner, text, IndexName) != UTSUCCESS)
        return UTFAILURE;
    if (ForExpression.getSqlType() == SQL_BIT)
        return UTSUCCESS;
    // The compiled form has to go, since isForExpression() tests for it and would otherwise report
    // a condition that was rejected.
    ForExpression.deleteCompiledExpr();
    addNativeResourceError(BASE_STATE_GENERAL_ERROR, FLATMSG_INDEX_CONDITION_NOT_LOGICAL,
                           IndexName ? strChars(IndexName) : nullptr);
    return UTFAILURE;
}

// The answer is preset to 1, which is what an index without a condition returns. When the
// evaluation fails it is still 1, so the status must be checked before *passes is used.
UtStatus FlatFileIndex::checkRecordAgainstFilter(FlatCursor* cursor, unsigned int* passes) {
    *passes = 1;
    if (!isForExpression())
        return UTSUCCESS;
    FlatDataValue value;
    if (ForExpression.evaluate(cursor, &value) != UTSUCCESS)
        return UTFAILURE;
    // addForExpression admits only SQL_BIT conditions, so the first byte holds the truth value. A
    // NULL, an empty value and a zero byte all keep the record out.
    const auto* bytes = static_cast<const U8*>(value.getValueBuffer());
    *passes = !value.isValueNull() && bytes && value.getValueLength() > 0 && bytes[0] != 0;
    return UTSUCCESS;
}

bool FlatFileIndex::isFieldInIndex(U16 field) const {
    for (U16 k = 0; k < getKeyFieldsCnt(); ++k)
        if (getFlatFileIndexKey(k)->isFieldInKey(field))
            return true;
    // The condition counts as well as the keys: changing a field that only the condition reads can
    // move a record into or out of the index.
    return ForExpression.isFieldInExpr(field);
}

// Looks at the key fields only; a condition does not make an index complex.
bool FlatFileIndex::isIndexComplex() const {
    for (U16 k = 0; k < getKeyFieldsCnt(); ++k)
        if (!getFlatFileIndexKey(k)->isSimpleExpr())
            return true;
    return false;
}

S16 FlatFileIndex::compareFullNativeToNative(const U8* a, const U8* b) {
    U32 offset = 0;
    for (U16 k = 0; k < getKeyFieldsCnt(); ++k) {
        FlatIndexKey* key = getKeyField(k);
        const S16 result = key->compareNativeToNative(a + offset, b + offset);
        if (result != 0)
            return result;
        // The next segment starts where this one ends. With lengths 8 and 10 the second field is
        // compared at offset 8, so the lengths must match the layout the driver writes.
        offset += key->getKeyLength();
    }
    return 0;
}

UtStatus FlatFileIndex::getQualifier(U8* buffer, U16 size, unsigned int* isNull) {
    *isNull = 0;
    // Without this exit size - 1U would wrap and the terminator would be written to a buffer with
    // no room.
    if (size == 0)
        return UTSUCCESS;
    const U8* fileName = Owner->getFileName();
    std::size_t length = 0;
    if (fileName) {
        // The extension is cut from the file's own name; a dot in a
        // directory above it is part of the qualifier.
        const char* path = reinterpret_cast<const char*>(fileName);
        const char* slash = std::strrchr(path, '/');
        // The search starts at the last slash, so "/data.d/orders.tar.gz" is cut at offset 14 and
        // gives "/data.d/orders".
        const char* dot = std::strchr(slash ? slash : path, '.');
        length = dot ? std::size_t(dot - path) : std::strlen(path);
    }
    // One byte is kept for the terminator: a size of 10 leaves at most 9 characters. Without a
    // file name the length is 0 and the result is an empty string, still not null.
    length = std::min<std::size_t>({length, UT_MAX_NAME_LEN, size - 1U});
    std::copy(fileName, fileName + length, buffer);
    buffer[length] = '\0';
    return UTSUCCESS;
}

// The count is left unwritten, so callers must test *isNull before reading it.
UtStatus FlatFileIndex::getUniqueCount(U32*, U16* isNull) {
    *isNull = 1;
    return UTSUCCESS;
}

UtStatus FlatFileIndex::getPages(U32*, U16* isNull) {
    *isNull = 1;
    return UTSUCCESS;
}

UtStatus FlatFileIndex::computeIndexKey(FlatCursor*, U8*) {
    return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
}

S16 fileIndexCompare(void* index, const void* a, const void* b) {
    // The call is virtual, so a driver's own comparison is used for sorts and trees too. The void
    // pointer must have been made from a FlatFileIndex pointer, as the cast back cannot adjust it.
    return static_cast<FlatFileIndex*>(index)->compareFullNativeToNative(
        static_cast<const U8*>(a), static_cast<const U8*>(b));
}

// --- FlatReferentialIntegrity -----------------------------------------------------

FlatReferentialIntegrity::~FlatReferentialIntegrity() {
    delete[] Name;
    delete[] OtherTableName;
    delete[] PKName;
    delete[] ThisTableFields;
}

UtStatus FlatReferentialIntegrity::initialize(const U8* name, const U8* otherTableName,
                                              const U8* pkName, U16 linkedFieldsCount,
                                              bool master, bool cascadeUpdate,
                                              bool cascadeDelete) {
    if (flatReplaceOwnedString(&Name, name) != UTSUCCESS ||
        flatReplaceOwnedString(&OtherTableName, otherTableName) != UTSUCCESS ||
        flatReplaceOwnedString(&PKName, pkName) != UTSUCCESS)
        return UTFAILURE;
    // One zeroed block serves both sides. Three linked fields allocate 6 entries, with the other
    // table's numbers starting at entry 3, so only ThisTableFields is ever deleted.
    U16* fields = new (std::nothrow) U16[2 * std::size_t(linkedFieldsCount)]();
    if (!fields)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    delete[] ThisTableFields;
    ThisTableFields = fields;
    OtherTableFields = fields + linkedFieldsCount;
    LinkedFieldsCount = linkedFieldsCount;
    Master = master;
    CascadeUpdate = cascadeUpdate;
    CascadeDelete = cascadeDelete;
    return UTSUCCESS;
}

// Needs a successful initialize() and k below its count. With three pairs, k = 1 writes entries 1
// and 4 of the shared block.
void FlatReferentialIntegrity::setFields(U16 k, U16 thisField, U16 otherField) {
    ThisTableFields[k] = thisField;
    OtherTableFields[k] = otherField;
}

const U8* FlatReferentialIntegrity::getOtherQualifier() const { return Owner->getQualifier(); }

const U8* FlatReferentialIntegrity::getOtherOwner() const { return Owner->getOwner(); }
