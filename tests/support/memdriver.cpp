/*
 * Runs table opening, reading and changing for the engine against rows held in a process-wide map
 * keyed by marker file path. A cursor's openTable turns a name into that path and either joins the
 * connection's open descriptor or builds one from the table's definition. Reads pass through
 * positionFrom, which steps over row numbers directly or over a list that MemIndex has sorted
 * beforehand. Changes gather in Pending between a prepare call and insertRecord or updateRecord,
 * so updateField fails without a preparation. Cursors on one table share its rows, and index keys
 * are computed afresh whenever a walk starts.
 */
#include "memdriver.h"

#include "basediag.h"
#include "basetypeinfo.h"
#include "bos.h"
#include "flaterror.h"
#include "flatrang.h"
#include "flatsfld.h"
#include "flatstmt.h"
#include "utstr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// A key segment: the null flag, then the value.
constexpr U16 NUMBER_KEY_LENGTH = 1 + sizeof(F64);

// SMALLINT and USMALLINT carry the same SQL type and differ in the unsigned attribute, so a lookup
// by SQL type alone cannot tell them apart. A field definition that wants the unsigned one has to
// give its TypeName.
const BaseTypeInfo MEM_TYPES[] = {
    memTypeRow("CHAR", SQL_CHAR, 254),
    memTypeRow("NUMERIC", SQL_NUMERIC, 20, SQL_FALSE, 0, 18),
    memTypeRow("INTEGER", SQL_INTEGER, 10, SQL_FALSE, 0, 0),
    memTypeRow("SMALLINT", SQL_SMALLINT, 5, SQL_FALSE, 0, 0),
    memTypeRow("USMALLINT", SQL_SMALLINT, 5, SQL_TRUE, 0, 0),
    memTypeRow("DOUBLE", SQL_DOUBLE, 15, SQL_FALSE),
    memTypeRow("DATE", SQL_TYPE_DATE, 10),
    memTypeRow("TIMESTAMP", SQL_TYPE_TIMESTAMP, 19, BASE_TYPEINFO_NULL, 0, 0),
};
constexpr U16 MEM_TYPE_COUNT = sizeof MEM_TYPES / sizeof MEM_TYPES[0];

std::mutex RegistryLock;
// The map is built on the first call, so it is ready even for a caller that runs during static
// initialization.
std::map<std::string, MemTable>& registry() {
    static std::map<std::string, MemTable> tables;
    return tables;
}

const char* text(const U8* bytes) { return reinterpret_cast<const char*>(bytes); }

}  // namespace

BaseTypeInfo memTypeRow(const char* name, SQLSMALLINT sqlType, S32 precision, S32 unsignedAttribute,
                        S32 minimumScale, S32 maximumScale) {
    BaseTypeInfo row{};
    row.TypeName = name;
    row.SqlType = sqlType;
    row.Precision = precision;
    row.Nullable = SQL_NULLABLE;
    row.Searchable = SQL_SEARCHABLE;
    row.UnsignedAttribute = unsignedAttribute;
    row.MinimumScale = minimumScale;
    row.MaximumScale = maximumScale;
    row.SqlDataType = sqlType;
    row.SqlDatetimeSub = BASE_TYPEINFO_NULL;
    row.NumPrecRadix = BASE_TYPEINFO_NULL;
    row.IntervalPrecision = BASE_TYPEINFO_NULL;
    return row;
}

MemDirectory::MemDirectory() {
    // mkdtemp writes the final name over the six X characters, so it needs a writable string that
    // ends in them. If it fails, Path stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "flatmemXXXXXX").string();
    if (mkdtemp(pattern.data()))
        Path = pattern;
}

MemDirectory::~MemDirectory() {
    // With an error code argument, remove_all reports a file system error there instead of
    // throwing it out of the destructor.
    std::error_code ignored;
    if (!Path.empty())
        std::filesystem::remove_all(Path, ignored);
}

std::string MemDirectory::file(const std::string& name) const {
    const std::filesystem::path path = std::filesystem::path(Path) / name;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // Opening for output creates the file or empties an existing one. The temporary stream closes
    // at the end of the statement, before the path is returned.
    std::ofstream(path) << "";
    return path.string();
}

// --- Values and the registry ---------------------------------------------------

MemValue MemValue::integer(S32 value) {
    // The length is given explicitly because the bytes may contain zeros: on a little-endian
    // machine 5 is stored as 05 00 00 00, and a string built from the pointer alone would stop
    // after the first byte.
    return {false, INTERNAL_TYPE_S32, std::string(reinterpret_cast<const char*>(&value), sizeof value)};
}

MemValue MemValue::number(F64 value) {
    return {false, INTERNAL_TYPE_F64, std::string(reinterpret_cast<const char*>(&value), sizeof value)};
}

MemValue MemValue::of(const FlatDataValue& value) {
    if (value.isValueNull())
        return null();
    // The string takes its own copy of the bytes, so the stored value does not depend on how long
    // the caller's buffer lives.
    return {false, value.getFormat(),
            std::string(static_cast<const char*>(value.getValueBuffer()), value.getValueLength())};
}

std::string MemRegistry::createTable(const std::string& directory, const std::string& name,
                                     std::vector<MemFieldDef> fields) {
    // This exact string is the registry key and nothing normalizes it. openTable finds the table
    // only if the connection composes the same spelling, so a directory with a trailing slash
    // would give a different key.
    const std::string path = directory + "/" + name + ".mem";
    std::ofstream marker(path);
    std::lock_guard<std::mutex> guard(RegistryLock);
    // For a path already registered this assigns into the existing map node. Descriptors that hold
    // a pointer to the table therefore keep a valid one and see the new fields, with no rows and
    // no indexes.
    registry()[path] = MemTable{std::move(fields), {}, {}};
    return path;
}

// The result is null for an unknown path. Map nodes do not move, so a returned pointer stays good
// while other tables are added, until clear.
MemTable* MemRegistry::find(const std::string& path) {
    std::lock_guard<std::mutex> guard(RegistryLock);
    auto found = registry().find(path);
    return found == registry().end() ? nullptr : &found->second;
}

// The path must already be registered, since the result of find is used directly. Give one value
// per field in field order, because keyOf and getFieldData use the field number as the position in
// Values.
void MemRegistry::addRow(const std::string& path, std::vector<MemValue> values) {
    find(path)->Rows.push_back(MemRow{false, std::move(values)});
}

// describeTable reads the definitions once, when the table is first opened on a connection, so an
// index added later does not appear in a descriptor that is already open.
void MemRegistry::addIndex(const std::string& path, MemIndexDef index) {
    find(path)->Indexes.push_back(std::move(index));
}

// This destroys the tables themselves, so pointers from find, including those kept by descriptors,
// must not be used afterwards.
void MemRegistry::clear() {
    std::lock_guard<std::mutex> guard(RegistryLock);
    registry().clear();
}

// --- MemSharedDesc ----------------------------------------------------------------

UtStatus MemSharedDesc::releaseAllLocks() {
    ++Calls.ReleaseAllCalls;
    return UTSUCCESS;
}

UtStatus MemSharedDesc::releaseRecordLock(const void*, const void*) {
    // A refusal returns before the counter, so LocksReleased counts successful releases only.
    if (RefuseRelease) {
        addError(0, "The record lock cannot be released");
        return UTFAILURE;
    }
    ++Calls.LocksReleased;
    return UTSUCCESS;
}

// --- Indexes ----------------------------------------------------------------------

MemIndexKey::MemIndexKey(FlatFileIndex* owner, U16 field, const MemFieldDef& definition)
    : FlatFileIndexKey(owner), Field(field) {
    SqlType = definition.SqlType;
    Precision = definition.Precision;
    Scale = definition.Scale;
    // CHAR with precision 10 takes 11 bytes with its flag, and a number takes 9. The precision is
    // thus also the longest text a key can tell apart.
    KeyLength = isCharacter() ? U16(1 + definition.Precision) : NUMBER_KEY_LENGTH;
}

bool MemIndexKey::isCharacter() const { return SqlType == SQL_CHAR || SqlType == SQL_VARCHAR; }

UtStatus MemIndexKey::convertValueToNative(const FlatDataValue* value, U8* native) {
    // Clearing the whole segment first makes all nulls of a field identical: flag 0 and zero bytes
    // behind it.
    std::memset(native, 0, KeyLength);
    if (value->isValueNull())
        return UTSUCCESS;
    native[0] = 1;
    if (!isCharacter())
        return value->convertData(INTERNAL_TYPE_F64, native + 1, sizeof(F64), 0, 0, nullptr);
    // Text longer than the field is cut and shorter text is padded. With precision 5, "ab" becomes
    // flag 1, 'a', 'b' and three blanks, so values that differ only in trailing blanks get equal
    // keys.
    const U32 length = std::min<U32>(value->getValueLength(), KeyLength - 1U);
    std::memset(native + 1, ' ', KeyLength - 1U);
    std::memcpy(native + 1, value->getValueBuffer(), length);
    return UTSUCCESS;
}

S16 MemIndexKey::compareNativeToNative(const U8* a, const U8* b) {
    // The flag decides first, which sorts nulls before every value. Two nulls go on to the
    // comparisons below and come out equal, as their remaining bytes are all zero.
    if (a[0] != b[0])
        return a[0] < b[0] ? -1 : 1;
    if (isCharacter()) {
        const int result = std::memcmp(a + 1, b + 1, KeyLength - 1U);
        return S16(result < 0 ? -1 : result > 0 ? 1 : 0);
    }
    F64 x;
    F64 y;
    // The double starts one byte into the segment and may be misaligned, so it is copied out
    // rather than read through a cast pointer.
    std::memcpy(&x, a + 1, sizeof x);
    std::memcpy(&y, b + 1, sizeof y);
    return S16(x < y ? -1 : x > y ? 1 : 0);
}

bool MemIndexKey::isNativeLikePattern(const U8* native, const U8* pattern) {
    // A key that is not text cannot be tested against a pattern, so it passes and excludes
    // nothing.
    if (!isCharacter())
        return true;
    // A null matches no pattern. The text goes in with its blank padding, as the key does not
    // record the original length.
    return native[0] && strLike(native + 1, KeyLength - 1U, pattern,
                                U32(std::strlen(text(pattern))), false);
}

UtStatus MemIndexKey::generateStartKey(U8* native, const FlatIndexLimit* lower,
                                       const FlatIndexLimit*) {
    // All zeros is the lowest possible key, so without a lower limit the walk begins with the
    // nulls.
    std::memset(native, 0, KeyLength);
    if (!lower)
        return UTSUCCESS;
    if (lower->getOperator() != FlatOp::LIKE) {
        // The start is the limit's own key for every operator but LIKE. Whether a row equal to it
        // belongs to the range is left to the bounds check in walkRange.
        std::memcpy(native, lower->getNativeKey(), KeyLength);
        return UTSUCCESS;
    }
    // Text starting with the pattern's fixed part sorts from here on.
    native[0] = 1;
    const U8* pattern = lower->getNativeKey();
    // For 'ab%' the key is flag 1, 'a', 'b' and then zeros, which sort before any text beginning
    // with "ab". A pattern that opens with a wildcard leaves only the flag, so the scan starts at
    // the first value that is not null.
    for (U16 n = 0; n + 1U < KeyLength && pattern[n] && pattern[n] != '%' && pattern[n] != '_'; ++n)
        native[n + 1] = pattern[n];
    return UTSUCCESS;
}

S16 MemIndexKey::compareToEndKey(const U8* native, const FlatIndexLimit* lower,
                                 const FlatIndexLimit* upper) {
    // These operators bound the range on both sides with a single limit, so the lower limit also
    // serves as the end and upper is not consulted.
    const bool lowerEnds = lower && (lower->getOperator() == FlatOp::EQ ||
                                     lower->getOperator() == FlatOp::LIKE ||
                                     lower->getOperator() == FlatOp::ISNULL);
    const FlatIndexLimit* end = lowerEnds ? lower : upper;
    // The result is negative before the end, 0 at it and positive beyond it. Without an end no key
    // ever gets past it.
    if (!end)
        return -1;
    if (end->getOperator() == FlatOp::LIKE) {
        const U8* pattern = end->getNativeKey();
        U32 fixed = 0;
        while (pattern[fixed] && pattern[fixed] != '%' && pattern[fixed] != '_')
            ++fixed;
        if (native[0] == 0)
            return -1;
        // Only the fixed part counts: for 'ab%', "aa" gives -1, "abz" gives 0 and "ac" gives 1.
        // With no fixed part zero bytes are compared, so every value that is not null gives 0.
        const int result = std::memcmp(native + 1, pattern, std::min<U32>(fixed, KeyLength - 1U));
        return S16(result < 0 ? -1 : result > 0 ? 1 : 0);
    }
    const S16 order = compareNativeToNative(native, end->getNativeKey());
    // LT excludes its own value, so an equal key is already beyond the end. With an upper limit of
    // 10, key 10 gives 1 under LT and 0 under another operator such as one that includes it.
    if (order > 0 || (order == 0 && end->getOperator() == FlatOp::LT))
        return 1;
    return order < 0 ? -1 : 0;
}

UtStatus MemIndex::keyOf(const MemRow& row, std::string* key) {
    // Segments lie one after another in key field order. A number followed by CHAR with precision
    // 10 puts the second segment at offset 9 in a key of 20 bytes.
    key->assign(getTotalKeyLength(), '\0');
    U32 offset = 0;
    for (U16 k = 0; k < getKeyFieldsCnt(); ++k) {
        auto* field = static_cast<MemIndexKey*>(getKeyField(k));
        const MemValue& stored = row.Values[field->getField()];
        FlatDataValue value;
        if (!stored.Null) {
            value.setValueBuffer(const_cast<char*>(stored.Bytes.data()), false);
            value.setValueLength(U32(stored.Bytes.size()));
            value.setFormat(stored.Format);
        }
        if (field->convertValueToNative(&value, reinterpret_cast<U8*>(key->data()) + offset) !=
            UTSUCCESS)
            return UTFAILURE;
        offset += field->getKeyLength();
    }
    return UTSUCCESS;
}

UtStatus MemIndex::orderedRows(std::vector<U32>* rows) {
    auto byKey = [this](const std::string& a, const std::string& b) {
        return compareFullNativeToNative(reinterpret_cast<const U8*>(a.data()),
                                         reinterpret_cast<const U8*>(b.data())) < 0;
    };
    // Rows with equal keys are all kept, and they come out by ascending row number because a
    // multimap holds equal keys in insertion order. An index's condition is not applied here;
    // walkRange tests it.
    std::multimap<std::string, U32, decltype(byKey)> keys(byKey);
    std::string key;
    for (U32 row = 0; row < Table->Rows.size(); ++row) {
        if (Table->Rows[row].Deleted)
            continue;
        if (keyOf(Table->Rows[row], &key) != UTSUCCESS)
            return UTFAILURE;
        keys.emplace(key, row);
    }
    // The caller's list is replaced only once every key has been built, so a failed conversion
    // leaves it as it was.
    rows->clear();
    for (const auto& entry : keys)
        rows->push_back(entry.second);
    return UTSUCCESS;
}

// --- MemFileCursor: opening -----------------------------------------------------

namespace {

// The descriptor of a newly opened table, filled from its definition.
UtStatus describeTable(MemConnection* connection, MemSharedDesc* desc, const char* path) {
    if (desc->setIdentifiers(reinterpret_cast<const U8*>(path)) != UTSUCCESS ||
        desc->initializeGlobalInfo(connection, connection->isIntlSort()) != UTSUCCESS)
        return UTFAILURE;
    const MemTable* table = desc->getTable();
    // Keep the definitions' order here: the field numbers used by the engine and by index
    // definitions are direct positions in Fields and in each row's Values.
    for (const MemFieldDef& definition : table->Fields) {
        auto* field = new FlatSharedField();
        if (!field)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        field->setTypeInfoRow(connection->typeRowOf(definition.SqlType, definition.TypeName));
        field->setPrecision(definition.Precision);
        field->setScale(definition.Scale);
        field->setNullable(definition.NotNull ? SQL_NO_NULLS : SQL_NULLABLE);
        field->setUpdatable(SQL_ATTR_WRITE);
        if (desc->addField(field) != UTSUCCESS ||
            field->setFieldName(reinterpret_cast<const U8*>(definition.Name.c_str())) != UTSUCCESS)
            return UTFAILURE;
    }
    for (const MemIndexDef& definition : table->Indexes) {
        auto* index = new MemIndex(desc, desc->getTable());
        if (!index)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        if (desc->addIndex(index) != UTSUCCESS ||
            index->initialize(reinterpret_cast<const U8*>(definition.Name.c_str())) != UTSUCCESS)
            return UTFAILURE;
        index->setUnique(definition.Unique);
        index->setPrimaryKey(definition.PrimaryKey);
        if (definition.Unique)
            desc->markHasUniqueIndex();
        // The order of the listed fields is the order of the key's segments. Each number must be a
        // valid position in Fields, as it is used unchecked.
        for (U16 field : definition.Fields) {
            auto* key = new MemIndexKey(index, field, table->Fields[field]);
            if (!key)
                return baseFailStatus(BASE_STATE_NO_MEMORY);
            if (index->addKeyField(key) != UTSUCCESS || key->compile(field) != UTSUCCESS)
                return UTFAILURE;
        }
        if (!definition.For.empty() &&
            index->addForExpression(reinterpret_cast<const U8*>(definition.For.c_str())) != UTSUCCESS)
            return UTFAILURE;
    }
    // RandomReadCost alone switches the statistics on, so a table that sets just
    // SequentialReadCost keeps the defaults. The row count includes deleted rows.
    if (table->RandomReadCost > 0) {
        desc->setRecordCount(U32(table->Rows.size()));
        desc->setRandomReadCost(table->RandomReadCost);
        desc->setSequentialReadCost(table->SequentialReadCost);
    }
    // This has to match the size of the token that lockRecord writes into the caller's handle
    // buffer.
    desc->setLockHandleSize(sizeof(U32));
    // Set last, so that only a completely described table is marked as initialized.
    desc->setInitialized(true);
    return UTSUCCESS;
}

}  // namespace

UtStatus MemFileCursor::openTable(const U8* qualifier, const U8*, const U8* tableName,
                                  FlatResultSetGlobalInfo*, const U8*) {
    auto* connection = static_cast<MemConnection*>(getFlatOwnerCon());
    char path[BOS_MAX_PATH];
    if (connection->getTableFullPath(qualifier, tableName, path) != UTSUCCESS)
        return UTFAILURE;
    // A table whose file has gone is not found, whatever the registry keeps.
    bool exists = false;
    if (connection->doesTableExist(reinterpret_cast<const U8*>(path), &exists) != UTSUCCESS)
        return UTFAILURE;
    MemTable* table = exists ? MemRegistry::find(path) : nullptr;
    if (!table) {
        addNativeResourceError(BASE_STATE_TABLE_NOT_FOUND, FLATMSG_TABLE_NOT_FOUND, path);
        return UTFAILURE;
    }
    // Joining the open descriptor skips describeTable, and the call counters are then shared by
    // all cursors on it.
    if (FlatSharedDesc* open = connection->findSharedDesc(reinterpret_cast<const U8*>(path))) {
        setFile(open);
        return UTSUCCESS;
    }
    auto* desc = new MemSharedDesc(connection, this, table);
    if (!desc)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    if (describeTable(connection, desc, path) == UTSUCCESS)
        return UTSUCCESS;
    // A half-described table must not stay open for the next cursor.
    setFile(nullptr);
    // The cursor has let go of the descriptor by now, so it is not left pointing at a removed one.
    connection->removeSharedDesc(desc, true, true);
    return UTFAILURE;
}

// --- MemFileCursor: reading -------------------------------------------------------

UtStatus MemFileCursor::resetCursor() {
    // IndexOrder is left alone, so an order chosen with useIndexOrder outlives a reset.
    OnRecord = false;
    WalkingRange = false;
    Walk.clear();
    WalkPosition = 0;
    return UTSUCCESS;
}

UtStatus MemFileCursor::positionFrom(size_t position, unsigned int* eof) {
    // WalkingRange has to be tested too: a range that holds no rows leaves Walk empty, and without
    // the flag the cursor would return the whole table instead of end of data.
    const bool natural = IndexOrder == FLAT_NO_FIELD && !WalkingRange;
    const size_t end = natural ? table()->Rows.size() : Walk.size();
    for (; position < end; ++position) {
        // A position is a row number in natural order but an index into Walk otherwise: with Walk
        // holding 4, 2, 7, position 1 stands for row 2.
        const U32 row = natural ? U32(position) : Walk[position];
        // Needed for a prepared walk as well, since a row can be deleted after its number was put
        // into Walk.
        if (table()->Rows[row].Deleted)
            continue;
        WalkPosition = position;
        Current = row;
        OnRecord = true;
        ++shared()->Calls.RecordsRead;
        *eof = 0;
        return UTSUCCESS;
    }
    OnRecord = false;
    *eof = 1;
    return UTSUCCESS;
}

// A range takes precedence over the order set by useIndexOrder. Both fix the list of rows now, so
// later inserts do not join that walk, while a natural walk checks the table's size at each step
// and does reach them.
UtStatus MemFileCursor::getNewFirstRecord(unsigned int* eof, FlatIndexRange* range) {
    Walk.clear();
    WalkingRange = range != nullptr;
    if (range) {
        if (walkRange(range) != UTSUCCESS)
            return UTFAILURE;
    } else if (IndexOrder != FLAT_NO_FIELD &&
               static_cast<MemIndex*>(getIndex(IndexOrder))->orderedRows(&Walk) != UTSUCCESS) {
        return UTFAILURE;
    }
    return positionFrom(0, eof);
}

UtStatus MemFileCursor::walkRange(FlatIndexRange* range) {
    // Success with an empty Walk makes the caller report end of data.
    if (range->isAlwaysFalse())
        return UTSUCCESS;
    auto* index = static_cast<MemIndex*>(range->getFileIndex());
    std::vector<U32> ordered;
    if (index->orderedRows(&ordered) != UTSUCCESS || range->generateStartKey() != UTSUCCESS)
        return UTFAILURE;
    U8* native = range->getNativeKey();
    // The start key is copied because the loop below overwrites the range's buffer with each row's
    // key.
    const std::string start(reinterpret_cast<const char*>(native), index->getTotalKeyLength());
    std::string key;
    for (U32 row : ordered) {
        if (index->keyOf(table()->Rows[row], &key) != UTSUCCESS)
            return UTFAILURE;
        if (index->compareFullNativeToNative(reinterpret_cast<const U8*>(key.data()),
                                             reinterpret_cast<const U8*>(start.data())) < 0)
            continue;
        // The bounds check takes no key argument, so the candidate key is placed in the range's
        // own buffer for it.
        std::memcpy(native, key.data(), key.size());
        unsigned int keepScanning = 1;
        if (!range->checkKeySatisfiesBounds(&keepScanning)) {
            // The rows come in key order, so once keepScanning is cleared no later row can
            // qualify. Otherwise just this key fails and the scan goes on.
            if (!keepScanning)
                break;
            continue;
        }
        // A conditional index holds only the rows its condition takes.
        Current = row;
        // The condition is evaluated through this cursor, and getFieldData refuses to read unless
        // the cursor stands on a record.
        OnRecord = true;
        unsigned int passes = 1;
        if (index->checkRecordAgainstFilter(this, &passes) != UTSUCCESS)
            return UTFAILURE;
        if (passes)
            Walk.push_back(row);
    }
    // The cursor stood on those rows only for the test; positionFrom places it on the first row of
    // the result.
    OnRecord = false;
    return UTSUCCESS;
}

UtStatus MemFileCursor::getNextRecord(unsigned int* eof) {
    // After end of data this keeps reporting end of data until the cursor is placed on a record
    // again.
    if (!OnRecord) {
        *eof = 1;
        return UTSUCCESS;
    }
    // The step starts from WalkPosition, which getRandomRecord and insertRecord do not change, so
    // a read by handle does not lose the place in the walk.
    return positionFrom(WalkPosition + 1, eof);
}

UtStatus MemFileCursor::getRandomRecord(const void* handle, U16* rowStatus) {
    U32 row;
    std::memcpy(&row, handle, sizeof row);
    // A missing or deleted row is no failure: the call succeeds and tells the caller through
    // rowStatus.
    if (row >= table()->Rows.size() || table()->Rows[row].Deleted) {
        OnRecord = false;
        *rowStatus = 3;
        return UTSUCCESS;
    }
    Current = row;
    OnRecord = true;
    ++shared()->Calls.RecordsRead;
    *rowStatus = 0;
    return UTSUCCESS;
}

// A table created again under the cursor may have fewer rows than the
// cursor's position.
UtStatus MemFileCursor::requireCurrent() {
    return OnRecord && Current < table()->Rows.size() ? UTSUCCESS
                                                      : baseFailStatus(BASE_STATE_CURSOR_STATE);
}

UtStatus MemFileCursor::getRecordHandle(void* buffer) {
    if (requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    std::memcpy(buffer, &Current, sizeof Current);
    return UTSUCCESS;
}

UtStatus MemFileCursor::getFieldData(U16 field, FlatDataValue* value) {
    if (requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    const MemValue& stored = table()->Rows[Current].Values[field];
    if (stored.Null) {
        value->nullifyValue();
        return UTSUCCESS;
    }
    // Long values come in the chunks the value asks for.
    const U32 total = U32(stored.Bytes.size());
    // Limiting the offset to the total keeps the unsigned subtraction below from wrapping. For 10
    // stored bytes, offset 6 and a recommended 3, the length is 3 with 1 byte remaining; an offset
    // of 12 gives length 0.
    const U32 offset = std::min(value->getOffset(), total);
    const U32 length = std::min(total - offset, value->getRecommendedReturnLength());
    value->setValueBuffer(const_cast<char*>(stored.Bytes.data()) + offset, false);
    value->setValueLength(length);
    value->setFormat(stored.Format);
    value->setBytesRemaining(total - offset - length);
    return UTSUCCESS;
}

// --- MemFileCursor: changing ------------------------------------------------------

UtStatus MemFileCursor::prepareForInsert() {
    // Starting with a null for each field means that fields the caller does not set are inserted
    // as null.
    Pending.assign(table()->Fields.size(), MemValue::null());
    Building = true;
    BuildingInsert = true;
    return UTSUCCESS;
}

UtStatus MemFileCursor::prepareForUpdate() {
    if (requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    // Working on a copy keeps unset fields at their present values and leaves the row untouched
    // until updateRecord, so aborting only has to drop the copy.
    Pending = table()->Rows[Current].Values;
    Building = true;
    BuildingInsert = false;
    return UTSUCCESS;
}

UtStatus MemFileCursor::updateField(U16 field, FlatDataValue* value) {
    if (!Building || field >= Pending.size())
        return baseFailStatus(BASE_STATE_SEQUENCE);
    Pending[field] = MemValue::of(*value);
    return UTSUCCESS;
}

UtStatus MemFileCursor::insertRecord() {
    if (!Building || !BuildingInsert)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    // Appending leaves the numbers of existing rows unchanged. Pending is moved away here, so
    // another insert needs a new prepareForInsert.
    table()->Rows.push_back(MemRow{false, std::move(Pending)});
    Building = false;
    // The cursor stands on the new record, so that its handle can be taken.
    Current = U32(table()->Rows.size() - 1);
    OnRecord = true;
    ++shared()->Calls.Inserts;
    return UTSUCCESS;
}

UtStatus MemFileCursor::updateRecord() {
    // BuildingInsert separates the two kinds of preparation, so values gathered for an insert
    // cannot overwrite the current row.
    if (!Building || BuildingInsert || requireCurrent() != UTSUCCESS)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    table()->Rows[Current].Values = std::move(Pending);
    Building = false;
    ++shared()->Calls.Updates;
    return UTSUCCESS;
}

void MemFileCursor::abortRecordModification() {
    Pending.clear();
    Building = false;
}

UtStatus MemFileCursor::deleteRecord() {
    if (requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    // The cursor stays on the deleted row, so getNextRecord carries on from that place.
    table()->Rows[Current].Deleted = true;
    ++shared()->Calls.Deletes;
    return UTSUCCESS;
}

UtStatus MemFileCursor::lockRecord(void* lockHandle) {
    // The token is the count after this lock, so the first lock on a descriptor gets 1 and the
    // second 2. Nothing is blocked by it.
    const U32 token = ++shared()->Calls.LocksTaken;
    std::memcpy(lockHandle, &token, sizeof token);
    return UTSUCCESS;
}

// --- MemConnection ----------------------------------------------------------------

UtStatus MemConnection::allocStatement(BaseStatement** out) {
    *out = new FlatStatement(this);
    return *out ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
}

UtStatus MemConnection::connectInit() {
    if (FlatConnection::connectInit() != UTSUCCESS)
        return UTFAILURE;
    setTypeInfo(MEM_TYPES, MEM_TYPE_COUNT);
    // This overrides an earlier setDatabaseIsFileBased, so a test that wants another value has to
    // set it after connecting.
    DatabaseIsFileBased = true;
    return UTSUCCESS;
}

UtStatus MemConnection::allocCursor(FlatCursor** cursor) {
    *cursor = new MemFileCursor(this);
    return *cursor ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
}

const BaseTypeInfo* MemConnection::typeRowOf(S16 sqlType, const char* typeName) const {
    // A given name decides alone: sqlType is ignored, case matters, and an unknown name yields
    // null instead of falling back to the type.
    if (typeName) {
        for (const BaseTypeInfo& row : MEM_TYPES)
            if (std::strcmp(row.TypeName, typeName) == 0)
                return &row;
        return nullptr;
    }
    const U16 row = findTypeInfoRow(sqlType);
    return row == NO_TYPE_INFO_ROW ? nullptr : getTypeInfo(row);
}
