/*
 * Turns query values into the key bytes of a table's indexes, and the limits of a range into the
 * points where reading an index begins and ends. Opening an .ndx index reads the file, compiles
 * its expression and describes the key fields; only then can the key fields be tied to columns.
 * Limits are compared in the native form that convertValueToNative produces, so that conversion,
 * the start key and the end test must agree on padding and number format. ROWID follows the same
 * scheme with the record number as a double.
 */
#include "dbaseindex.h"

#include "basediag.h"
#include "bos.h"
#include "dbasecodepage.h"
#include "dbasecurs.h"
#include "dbasefile.h"
#include "dbasemsg.h"
#include "dbaseshar.h"
#include "dbasetypes.h"
#include "flatdatavalue.h"
#include "flatrang.h"
#include "uterror.h"
#include "utstr.h"

#include <sqlext.h>

#include <cfloat>
#include <cstring>
#include <new>

namespace {

// Copied rather than cast, because a key may lie at an address not aligned for a double.
F64 readDouble(const U8* bytes) {
    F64 value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

S16 compareDoubles(F64 a, F64 b) { return S16(a < b ? -1 : a > b ? 1 : 0); }

// The limit that ends the range on a key field: the upper one, or the lower
// one when it bounds both sides.
const FlatIndexLimit* endLimit(const FlatIndexLimit* lower, const FlatIndexLimit* upper) {
    // These operators bound both sides by themselves, so the upper limit is not consulted even
    // when there is one.
    if (lower && lower->restricts() &&
        (lower->getOperator() == FlatOp::EQ || lower->getOperator() == FlatOp::LIKE ||
         lower->getOperator() == FlatOp::ISNULL))
        return lower;
    if (upper && upper->restricts())
        return upper;
    // The range is open above.
    return nullptr;
}

// The answer of compareToEndKey from a comparison of the key with the
// end limit's key.
S16 endAnswer(S16 comparison, FlatOp op) {
    // 1 means past the end, 0 on the end key and -1 before it. With the bound 10, key 10 gives 1
    // for LT but 0 for an operator that includes the bound; key 11 gives 1 for both.
    if (comparison > 0 || (comparison == 0 && op == FlatOp::LT))
        return 1;
    return comparison < 0 ? -1 : 0;
}

}  // namespace

// --- DbaseIndexKey ------------------------------------------------------------------

DbaseIndexKey::DbaseIndexKey(FlatFileIndex* owner, DbaseKeyKind kind, U16 length,
                             const DbaseCodePage* page)
    : FlatFileIndexKey(owner), Kind(kind), Page(page) {
    // Every copy, fill and comparison of a character key runs over this many bytes, so native
    // buffers must hold at least that.
    KeyLength = length;
    // Blank text and blank numbers are keys like any other: no key is NULL.
    CanBeUsedForIsNull = false;
    if (kind != DBASE_KEY_CHARACTER)
        setCanBeUsedForLike(false);
    // A NULL number is keyed as zero, among the values, where ORDER BY puts
    // NULLs first; blank text and blank dates key below every value.
    if (kind == DBASE_KEY_NUMBER)
        setCanBeUsedForOrderBy(false);
}

UtStatus DbaseIndexKey::textToNative(const U8* text, U32 textLength, U8 pad, U8* out,
                                     U32* length) const {
    // Every character takes at least one byte, so this much text fills the
    // key; a bound longer than the key is cut at a character boundary.
    U32 take = std::min<U32>(textLength, 4U * KeyLength);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. With a key of 10 bytes the cut falls
    // at 40; if byte 40 continues a character, it moves back to that character's first byte, which
    // is left out whole. The test against textLength comes first, so no byte past the text is
    // read.
    while (take < textLength && take > 0 && (text[take] & 0xC0) == 0x80)
        --take;
    // Has room for the longest take, 4 * KeyLength, as long as KeyLength stays within
    // DBASE_NDX_MAX_KEY.
    U8 converted[4 * DBASE_NDX_MAX_KEY + 8];
    U32 convertedLength = 0;
    if (Page->fromUtf8(text, take, converted, sizeof converted, &convertedLength, "index key") !=
        UTSUCCESS)
        return UTFAILURE;
    *length = std::min<U32>(convertedLength, KeyLength);
    // The fill comes first, so that what the text does not reach keeps the pad: "AB" in a key of 5
    // with blanks becomes "AB" and three blanks, while "ABCDEFG" is cut to "ABCDE".
    std::memset(out, pad, KeyLength);
    std::memcpy(out, converted, *length);
    return UTSUCCESS;
}

UtStatus DbaseIndexKey::convertValueToNative(const FlatDataValue* value, U8* native) {
    if (Kind == DBASE_KEY_CHARACTER) {
        // NULL text gets the same key as an empty string, all blanks.
        if (value->isValueNull()) {
            std::memset(native, ' ', KeyLength);
            return UTSUCCESS;
        }
        U8 text[256];
        const U8* bytes = static_cast<const U8*>(value->getValueBuffer());
        U32 length = value->getValueLength();
        // Text and raw bytes are used where they lie; values in other formats are first written
        // out as text into the local buffer.
        if (value->getFormat() != INTERNAL_TYPE_STRING && value->getFormat() != INTERNAL_TYPE_UTF8 &&
            value->getFormat() != INTERNAL_TYPE_RAW) {
            if (value->convertData(INTERNAL_TYPE_STRING, text, sizeof text, 0, 0, nullptr,
                                   &length) != UTSUCCESS)
                return UTFAILURE;
            bytes = text;
        }
        U32 used = 0;
        return textToNative(bytes, length, ' ', native, &used);
    }
    // Stays 0 for NULL, so a NULL number and a real zero share one key.
    F64 number = 0;
    if (!value->isValueNull()) {
        if (Kind == DBASE_KEY_NUMBER) {
            if (value->convertData(INTERNAL_TYPE_F64, &number, sizeof number, 0, 0, nullptr) !=
                UTSUCCESS)
                return UTFAILURE;
        } else {
            // Only the year, month and day enter the key: a timestamp at 18:30 gets the same key
            // as midnight of that day.
            SQL_TIMESTAMP_STRUCT stamp{};
            if (value->convertDateTime(INTERNAL_TYPE_TIMESTAMP, &stamp, sizeof stamp, 0, 0,
                                       nullptr) != UTSUCCESS)
                return UTFAILURE;
            number = F64(dbaseJulianDay(stamp.year, stamp.month, stamp.day));
        }
    }
    std::memcpy(native, &number, sizeof number);
    return UTSUCCESS;
}

S16 DbaseIndexKey::compareNativeToNative(const U8* a, const U8* b) {
    // The bytes of a double do not sort as its value does, so these keys are compared as numbers.
    if (Kind != DBASE_KEY_CHARACTER)
        return compareDoubles(readDouble(a), readDouble(b));
    const int result = std::memcmp(a, b, KeyLength);
    // Reduced to its sign before narrowing: memcmp may return any int, and one such as 65536 would
    // become 0, meaning equal, in 16 bits.
    return S16(result < 0 ? -1 : result > 0 ? 1 : 0);
}

U32 DbaseIndexKey::likePrefix(const U8* pattern, U8* out) const {
    U32 fixed = 0;
    // The prefix ends at the first wildcard: "AB%C" leaves "AB", and "%C" leaves nothing.
    while (pattern[fixed] && pattern[fixed] != '%' && pattern[fixed] != '_')
        ++fixed;
    U32 length = 0;
    // Zero padding makes the prefix sort at or before the keys that begin with it. In a key of 4,
    // "AB" and two zero bytes come before "AB" and two blanks.
    if (textToNative(pattern, fixed, 0, out, &length) != UTSUCCESS) {
        // A prefix that cannot be converted is no error to the caller; compareToEndKey takes
        // length 0 as a range without an end.
        UtErrorKeeper::clearLastError();
        return 0;
    }
    return length;
}

bool DbaseIndexKey::isNativeLikePattern(const U8* native, const U8* pattern) {
    // There is no text to match in a number or date key, so the key rules nothing out.
    if (Kind != DBASE_KEY_CHARACTER)
        return true;
    U8 converted[4 * DBASE_NDX_MAX_KEY + 8];
    U32 length = 0;
    const U32 patternLength = U32(std::strlen(reinterpret_cast<const char*>(pattern)));
    if (patternLength > sizeof converted ||
        Page->fromUtf8(pattern, patternLength, converted, sizeof converted, &length, "pattern") !=
            UTSUCCESS) {
        // The result has no room for a failure, so a pattern that cannot be converted counts as no
        // match and its error is dropped.
        UtErrorKeeper::clearLastError();
        return false;
    }
    return strLike(native, KeyLength, converted, length, false);
}

UtStatus DbaseIndexKey::generateStartKey(U8* native, const FlatIndexLimit* lower,
                                         const FlatIndexLimit*) {
    // An ISNULL limit falls through to the lowest key, and compareToEndKey gives it no end, so
    // together they span the whole index.
    if (lower && lower->restricts() && lower->getOperator() != FlatOp::ISNULL) {
        if (lower->getOperator() == FlatOp::LIKE) {
            // The native key of a LIKE limit is the pattern's text, not key bytes, so it must not
            // be copied as a key.
            likePrefix(lower->getNativeKey(), native);
            return UTSUCCESS;
        }
        // A strict lower bound starts at the same key as an inclusive one; keys equal to the bound
        // are not skipped here.
        std::memcpy(native, lower->getNativeKey(), KeyLength);
        return UTSUCCESS;
    }
    if (Kind == DBASE_KEY_CHARACTER) {
        // Zero bytes sort below blanks, so blank keys are included.
        std::memset(native, 0, KeyLength);
    } else {
        // The most negative finite double; DBL_MIN would be a tiny positive number and would leave
        // out zero and the negatives.
        const F64 lowest = -DBL_MAX;
        std::memcpy(native, &lowest, sizeof lowest);
    }
    return UTSUCCESS;
}

S16 DbaseIndexKey::compareToEndKey(const U8* native, const FlatIndexLimit* lower,
                                   const FlatIndexLimit* upper) {
    const FlatIndexLimit* end = endLimit(lower, upper);
    if (!end || end->getOperator() == FlatOp::ISNULL)
        return -1;
    if (end->getOperator() != FlatOp::LIKE)
        return endAnswer(compareNativeToNative(native, end->getNativeKey()), end->getOperator());
    // textToNative fills all KeyLength bytes, not just the prefix, so the buffer has the size of
    // the longest key.
    U8 prefix[DBASE_NDX_MAX_KEY];
    const U32 length = likePrefix(end->getNativeKey(), prefix);
    if (length == 0)
        return -1;
    // Only the prefix is compared. For "AB%", the key "ABZ" gives 0 and is still in the range,
    // while "AC" gives 1 and ends it.
    const int result = std::memcmp(native, prefix, length);
    return S16(result < 0 ? -1 : result > 0 ? 1 : 0);
}

// --- DbaseIndex ---------------------------------------------------------------------

UtStatus DbaseIndex::open(const char* path, const DbaseTableFile& table,
                          const DbaseCodePage* page, bool unique, bool readOnly,
                          DbaseJournal* journal) {
    char directory[BOS_MAX_PATH];
    char name[BOS_MAX_PATH];
    char extension[BOS_MAX_PATH];
    // The order matters: the expression is read from the opened file, so Ndx.open must succeed
    // before Expr.compile runs.
    if (bosParseName(path, directory, sizeof directory, name, sizeof name, extension,
                     sizeof extension) != UTSUCCESS ||
        initialize(reinterpret_cast<const U8*>(name)) != UTSUCCESS ||
        Ndx.open(path, readOnly, journal) != UTSUCCESS ||
        Expr.compile(Ndx.getExpression(), table.getFields(), path, table.getFlavor()) != UTSUCCESS)
        return UTFAILURE;
    // Keys evaluated from records must have the kind and length of those stored in the file, or
    // the two could not be compared. Numeric keys have one fixed length, so for them the kind is
    // enough.
    if (Expr.isNumeric() != Ndx.isNumeric() ||
        (!Expr.isNumeric() && Expr.getLength() != Ndx.getKeyLength()))
        return dbaseFail(DBASEMSG_BAD_KEY_EXPRESSION, path, "key length");
    // Either the caller's flag or the file's own is enough to make the index unique.
    setUnique(unique || Ndx.isUnique());
    return describeKeys(table, page);
}

// The engine's field numbers leave out the table's system fields.
U16 DbaseIndex::columnOf(const std::vector<DbaseField>& fields, U16 field) {
    // Counts the ordinary fields before this one: with fields A, a system field and B, field 2 (B)
    // is column 1.
    U16 column = 0;
    for (U16 before = 0; before < field; ++before)
        if (!fields[before].isSystem())
            ++column;
    return column;
}

// Each key field says the expression it stands for and the columns that
// expression reads, so that ALTER TABLE can rebuild the index and refuse to
// drop a column it needs.
UtStatus DbaseIndex::describeExpression(FlatFileIndexKey* key, const char* text,
                                        const U16* read, size_t count,
                                        const std::vector<DbaseField>& fields) {
    if (key->setIndexExprText(reinterpret_cast<const U8*>(text)) != UTSUCCESS)
        return UTFAILURE;
    // The compiled expression speaks of table fields, the key of engine columns, so each number is
    // translated.
    for (size_t k = 0; k < count; ++k)
        if (key->addExprField(columnOf(fields, read[k])) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus DbaseIndex::describeKeys(const DbaseTableFile& table, const DbaseCodePage* page) {
    const std::vector<DbaseField>& fields = table.getFields();
    const std::vector<U16>& plain = Expr.getPlainFields();
    U32 plainLength = 0;
    for (U16 field : plain)
        plainLength += Expr.isNumeric() ? DBASE_NDX_NUMERIC_KEY : fields[field].Length;
    const U16 total = Expr.isNumeric() ? DBASE_NDX_NUMERIC_KEY : Expr.getLength();
    // The plain fields must account for the whole key. Character fields of 10 and 5 need a key of
    // 15; two numeric fields would need twice the one double a numeric key holds, so they fail
    // this test.
    if (plain.empty() || plainLength != total) {
        auto* key = new DbaseIndexKey(
            this, Expr.isNumeric() ? DBASE_KEY_NUMBER : DBASE_KEY_CHARACTER, total, page);
        if (!key)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        key->setSqlType(Expr.isNumeric() ? SQL_DOUBLE : SQL_CHAR);
        key->setPrecision(total);
        key->setCanNotBeUsedAtAll();
        if (addKeyField(key) != UTSUCCESS)
            return UTFAILURE;
        const std::vector<U16>& read = Expr.getReadFields();
        return describeExpression(key, Ndx.getExpression(), read.data(), read.size(), fields);
    }
    // Key fields are added in the order of the plain fields, because compileKeys pairs key field k
    // with plain[k].
    for (U16 number : plain) {
        const DbaseField& field = fields[number];
        // A date key is a double like a number key, but needs its own kind so that values are
        // converted through the Julian day.
        const DbaseKeyKind kind = !Expr.isNumeric() ? DBASE_KEY_CHARACTER
                                  : field.Type == 'D' ? DBASE_KEY_DATE
                                                      : DBASE_KEY_NUMBER;
        auto* key = new DbaseIndexKey(
            this, kind, kind == DBASE_KEY_CHARACTER ? field.Length : DBASE_NDX_NUMERIC_KEY, page);
        if (!key)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        key->setSqlType(kind == DBASE_KEY_CHARACTER ? SQL_CHAR
                        : kind == DBASE_KEY_DATE    ? SQL_TYPE_DATE
                        : field.Type == 'F'         ? SQL_FLOAT
                                                    : SQL_NUMERIC);
        // These describe the field's values, not the key's 8 bytes: a numeric field of length 10
        // with 2 decimals gives 10 and 2.
        key->setPrecision(field.Length);
        key->setScale(field.Decimals);
        if (addKeyField(key) != UTSUCCESS ||
            describeExpression(key, field.Name, &number, 1, fields) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus DbaseIndex::compileKeys(const std::vector<U16>& columns) {
    const std::vector<U16>& plain = Expr.getPlainFields();
    // A key that is not plain fields is one key field the planner may not use.
    if (getKeyFieldsCnt() != plain.size())
        return UTSUCCESS;
    for (U16 k = 0; k < getKeyFieldsCnt(); ++k) {
        U16 column = 0;
        // The map goes from column to field, so it is searched backwards: with columns {0, 2, 3},
        // field 2 is column 1.
        while (column < columns.size() && columns[column] != plain[k])
            ++column;
        if (column == columns.size()) {
            // The field is not among the given columns, so no reference can be made; the other key
            // fields are still compiled.
            getFlatFileIndexKey(k)->setCanNotBeUsedAtAll();
            continue;
        }
        // The key keeps its own native type: the column's would describe the
        // value, not the key it is stored as.
        FlatFileIndexKey* key = getFlatFileIndexKey(k);
        const S16 type = key->getSqlType();
        const U32 precision = key->getPrecision();
        const S16 scale = key->getScale();
        if (key->compile(column) != UTSUCCESS)
            return UTFAILURE;
        key->setSqlType(type);
        key->setPrecision(precision);
        key->setScale(scale);
    }
    return UTSUCCESS;
}

S16 DbaseIndex::compareFullNativeToNative(const U8* a, const U8* b) {
    const int result = Ndx.compareKeys(a, b);
    return S16(result < 0 ? -1 : result > 0 ? 1 : 0);
}

// The walk holds the table's file lock shared, as every reader of the
// index does, so that another process's change never shows half made.
UtStatus DbaseIndex::getUniqueCount(U32* count, U16* isNull) {
    *isNull = 0;
    // The cast is unchecked: an index of this class must belong to a DbaseSharedDesc.
    DbaseTableFile* table = static_cast<DbaseSharedDesc*>(getOwner())->getTable();
    if (table->lockFileShared() != UTSUCCESS)
        return UTFAILURE;
    // The status is kept rather than returned at once, so that the lock is released after a failed
    // count too.
    const UtStatus status = Ndx.countDistinctKeys(count);
    table->unlockFileShared();
    return status;
}

UtStatus DbaseIndex::getPages(U32* pages, U16* isNull) {
    *isNull = 0;
    return Ndx.countBlocks(pages);
}

UtStatus DbaseIndex::computeIndexKey(FlatCursor* cursor, U8* native) {
    // A cursor of another kind, or one without a key record, ends in the error below instead of a
    // key.
    auto* dbase = dynamic_cast<DbaseFileCursor*>(cursor);
    const U8* record = dbase ? dbase->getKeyRecord() : nullptr;
    if (!record)
        return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
    Expr.evaluate(record, native);
    return UTSUCCESS;
}

// --- ROWID --------------------------------------------------------------------------

DbaseRowidKey::DbaseRowidKey(FlatFileIndex* owner) : FlatFileIndexKey(owner) {
    // A double holds every 32-bit record number exactly, so comparing ROWID keys loses nothing.
    KeyLength = sizeof(F64);
    SqlType = SQL_DOUBLE;
    Precision = 15;
    CanBeUsedForIsNull = false;
    setCanBeUsedForOrderBy(false);
    setCanBeUsedForLike(false);
}

UtStatus DbaseRowidKey::convertValueToNative(const FlatDataValue* value, U8* native) {
    // NULL becomes 0, which is no record's number, as dBASE counts records from 1.
    F64 number = 0;
    if (!value->isValueNull() &&
        value->convertData(INTERNAL_TYPE_F64, &number, sizeof number, 0, 0, nullptr) != UTSUCCESS)
        return UTFAILURE;
    // A fraction is kept: a bound of 2.5 stays between records 2 and 3 instead of being rounded to
    // one of them.
    std::memcpy(native, &number, sizeof number);
    return UTSUCCESS;
}

S16 DbaseRowidKey::compareNativeToNative(const U8* a, const U8* b) {
    return compareDoubles(readDouble(a), readDouble(b));
}

bool DbaseRowidKey::isNativeLikePattern(const U8*, const U8*) { return true; }

UtStatus DbaseRowidKey::generateStartKey(U8* native, const FlatIndexLimit* lower,
                                         const FlatIndexLimit*) {
    // Without a lower limit the start is 0.0, whose bytes are all zero, just below the first
    // record.
    if (lower && lower->restricts())
        std::memcpy(native, lower->getNativeKey(), sizeof(F64));
    else
        std::memset(native, 0, sizeof(F64));
    return UTSUCCESS;
}

S16 DbaseRowidKey::compareToEndKey(const U8* native, const FlatIndexLimit* lower,
                                   const FlatIndexLimit* upper) {
    const FlatIndexLimit* end = endLimit(lower, upper);
    if (!end)
        return -1;
    // For ROWID < 4, record 3 gives -1 and record 4 gives 1, which ends the range.
    return endAnswer(compareNativeToNative(native, end->getNativeKey()), end->getOperator());
}

UtStatus DbaseRowidIndex::describe() {
    // Must run before the index is used: the constructor neither marks it as the ROWID index nor
    // adds its key field.
    setRowId(true);
    auto* key = new DbaseRowidKey(this);
    if (!key)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    return addKeyField(key);
}
