/*
 * Keeps a table's uncommitted inserts, updates and deletes as records in a temporary file and
 * replays them on the table at commit. A change is written as writeRecordHeader, any number of
 * saveField calls and writeRecordFooter, which makes it findable: a map leads from a record handle
 * to its first change, and the changes of one record are chained from oldest to newest. Readers
 * follow that chain to overlay the changed fields on a record, while commitChanges walks the file
 * from its start, saving old values so that it can undo a commit that fails halfway. Handles that
 * differ in the table after the commit are kept in a second map until they are released. Small key
 * trees, one pair per checked unique index, find duplicates among the uncommitted records.
 */
#include "flatchan.h"

#include "basediag.h"
#include "flatconn.h"
#include "flatcomn.h"
#include "flatdatavalue.h"
#include "flaterror.h"
#include "flatfcur.h"
#include "flatndx.h"
#include "flatsfld.h"
#include "flatshar.h"
#include "uttree.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr U32 CHANGES_BUFFER = 32768;
// Ends a record's field list, so it cannot serve as a field number. LastField also takes it to
// mean that no field can be continued.
constexpr U16 END_OF_FIELDS = 0xFFFF;
constexpr U32 PAD_PIECE = 512;
// The pieces in which commit hands a long value to the table.
constexpr U32 APPLY_PIECE = 65536;
// The window through which the records are read.
constexpr U32 READ_WINDOW = 65536;

// The low byte goes first, whatever the machine's byte order: 0x1234 is stored as 34 12. getU16
// reads it back the same way.
void putU16(U8* at, U16 v) {
    at[0] = U8(v);
    at[1] = U8(v >> 8);
}
void putU32(U8* at, U32 v) {
    for (int i = 0; i < 4; ++i)
        at[i] = U8(v >> (8 * i));
}
U16 getU16(const U8* at) { return U16(at[0] | (at[1] << 8)); }
// Each byte is widened to U32 before its shift; a top byte of 0x80 or more would otherwise be
// shifted into the sign bit of an int.
U32 getU32(const U8* at) {
    return U32(at[0]) | (U32(at[1]) << 8) | (U32(at[2]) << 16) | (U32(at[3]) << 24);
}

// Raw bytes count as text here, so the trimming and padding rules of saveField and
// getChangesFieldData cover binary fields too.
bool isTextFormat(InternalType format) {
    return format == INTERNAL_TYPE_STRING || format == INTERNAL_TYPE_UTF8 || format == INTERNAL_TYPE_RAW;
}

bool isPaddedType(S16 sqlType) { return sqlType == SQL_CHAR || sqlType == SQL_BINARY; }

// The length of bytes without the trailing run of trail.
U32 withoutTrail(const U8* bytes, U32 length, U8 trail) {
    // With a blank as trail, "ab  " gives 2 and "   " gives 0; a length of 0 reads no byte.
    while (length > 0 && bytes[length - 1] == trail)
        --length;
    return length;
}

}  // namespace

// --- FlatChangesIndex ------------------------------------------------------------

namespace {

// Gives the shadow tree the file index's own comparison, so two keys are equal here exactly when
// fileIndexCompare finds them equal.
int compareIndexKeys(void* index, const void* a, const void* b) { return fileIndexCompare(index, a, b); }

// Handles from their last byte to their first: table records (flag 0)
// come before inserted ones, each in the order of its little-endian number,
// so that inserted records are met in the order they were inserted.
int compareHandles(void* size, const void* a, const void* b) {
    const auto* x = static_cast<const U8*>(a);
    const auto* y = static_cast<const U8*>(b);
    // For two table records, 255 (FF 00 ...) and 256 (00 01 ...) first differ, seen from the end,
    // at the second byte, so 255 comes first. Comparing from the front would reverse them.
    for (U32 i = *static_cast<const U16*>(size); i-- > 0;)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

}  // namespace

FlatChangesIndex::FlatChangesIndex(FlatFileIndex* index, U16 handleSize) : Index(index), HandleSize(handleSize) {}

FlatChangesIndex::~FlatChangesIndex() {
    delete ShadowTree;
    delete RecordHandleTree;
}

// The two trees mirror each other: ShadowTree finds the handle that holds a key, RecordHandleTree
// the key that a handle holds. Key and Holder are sized once as the buffers for these lookups.
// After a failure the destructor frees whatever was made.
UtStatus FlatChangesIndex::initialize() {
    const U16 keyLength = Index->getTotalKeyLength();
    ShadowTree = new UtTree(keyLength, HandleSize, false, compareIndexKeys, Index);
    RecordHandleTree = new UtTree(HandleSize, keyLength, false);
    if (!ShadowTree || !RecordHandleTree)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    try {
        Key.resize(keyLength);
        Holder.resize(HandleSize);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    return UTSUCCESS;
}

// A key is free when no uncommitted record holds it, or when the holder is this same record, as in
// an update that leaves the key unchanged. Only the uncommitted changes are searched here, not the
// table's own index.
UtStatus FlatChangesIndex::checkKey(const U8* handle, const U8* key) {
    if (!ShadowTree->getData(key, Holder.data()) || std::memcmp(Holder.data(), handle, HandleSize) == 0)
        return UTSUCCESS;
    addNativeResourceError(BASE_STATE_INTEGRITY, FLATMSG_DUPLICATE_KEY,
                           reinterpret_cast<const char*>(Index->getIndexName()));
    return UTFAILURE;
}

UtStatus FlatChangesIndex::addRecord(const U8* handle, const U8* key) {
    if (checkKey(handle, key) != UTSUCCESS)
        return UTFAILURE;
    // The record's former key goes before the new one is added: a record whose key changes from 5
    // to 6 makes 5 available again. This comes after checkKey, so a refused duplicate leaves the
    // former entry in place.
    deleteRecord(handle);
    if (ShadowTree->add(key, handle) != UTSUCCESS)
        return UTFAILURE;
    if (RecordHandleTree->add(handle, key) == UTSUCCESS)
        return UTSUCCESS;
    // Without the reverse entry, deleteRecord could not find this key again and it would stay
    // taken, so the first half is withdrawn.
    ShadowTree->deleteKey(key);
    return UTFAILURE;
}

void FlatChangesIndex::deleteRecord(const U8* handle) {
    // The key must be fetched before either entry is deleted, because ShadowTree can only be
    // searched by key. A handle without an entry is left alone.
    if (!RecordHandleTree->getData(handle, Key.data()))
        return;
    ShadowTree->deleteKey(Key.data());
    RecordHandleTree->deleteKey(handle);
}

void FlatChangesIndex::reset() {
    ShadowTree->reset();
    RecordHandleTree->reset();
}

// --- FlatChangesFile --------------------------------------------------------------

FlatChangesFile::FlatChangesFile(FlatSharedDesc* table) : Table(table), TmpFile(CHANGES_BUFFER) {}

FlatChangesFile::~FlatChangesFile() {
    for (FlatChangesIndex* index : ChangesIndexes)
        delete index;
    delete RidToOffsetMap;
    delete RidToRidMap;
}

// Does its work once; later calls return at the flag, which is set only at the very end, so a call
// after a failure runs the set-up again. It keeps the trees already made then, but builds the
// index list anew.
UtStatus FlatChangesFile::initializeChanges() {
    if (Initialized)
        return UTSUCCESS;
    DriverHandleSize = Table->getRecordHandleSize();
    // A handle here is the driver's handle plus a last byte that tells inserted records from table
    // records. The minimum of 5 leaves room for the 4-byte insert number and that byte: a driver
    // size of 2 gives 5, a size of 8 gives 9.
    HandleSize = std::max<U16>(U16(DriverHandleSize + 1), 5);
    // The comparison reads the size through this pointer at each call, so HandleSize must keep its
    // value while the tree holds entries.
    if (!RidToOffsetMap)
        RidToOffsetMap = new UtTree(HandleSize, sizeof(U32), false, compareHandles, &HandleSize);
    if (!RidToRidMap)
        RidToRidMap = new UtTree(HandleSize, HandleSize, false);
    if (!RidToOffsetMap || !RidToRidMap)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    for (FlatChangesIndex* index : ChangesIndexes)
        delete index;
    ChangesIndexes.clear();
    for (U16 i = 0; i < Table->getIndexCount(); ++i) {
        FlatFileIndex* index = Table->getIndex(i);
        // Indexes that are not unique have no duplicates to find, and auto-increment ones are left
        // out as well.
        if (!index->isAnsiUnique() || index->isAutoIncrement())
            continue;
        auto* changes = new FlatChangesIndex(index, HandleSize);
        if (!changes)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        try {
            // The list takes ownership before initialize runs, so an index whose set-up fails is
            // still freed, by the destructor or by the next call.
            ChangesIndexes.push_back(changes);
        } catch (const std::bad_alloc&) {
            delete changes;
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        }
        if (changes->initialize() != UTSUCCESS)
            return UTFAILURE;
    }
    if (!Table->getOwnerCon()->getAppUsingThreads()) {
        TmpFile.disableLocks();
        RidToOffsetMap->disableLocks();
        RidToRidMap->disableLocks();
    }
    Initialized = true;
    return UTSUCCESS;
}

// Makes up a handle for a record the table does not hold yet. With a HandleSize of 5 the third
// insert gets 03 00 00 00 and the flag byte. The count goes on through resetChanges, so a handle
// of an earlier transaction is not given out again.
void FlatChangesFile::generateInsertRecordHandle(U8* handle) {
    std::memset(handle, 0, HandleSize);
    putU32(handle, ++InsertCount);
    handle[HandleSize - 1] = FLAT_INSERTED_RID;
}

UtStatus FlatChangesFile::write(U32 offset, const void* data, U32 length) {
    // A write that touches the read window drops it, or read would return the bytes from before
    // the write. The sums are made in 64 bits so that they cannot wrap near the 4 GB end of the
    // offsets.
    if (offset < U64(ReadStart) + ReadLength && U64(offset) + length > ReadStart)
        ReadLength = 0;
    return TmpFile.tmpWrite(offset, data, length);
}

// Reads come through a window of the file, so that walking the records
// (commit, a record's chain) does not make a system call per field.
UtStatus FlatChangesFile::read(U32 offset, void* data, U32 length) {
    if (length > READ_WINDOW)
        return TmpFile.tmpRead(offset, data, length);
    if (offset < ReadStart || offset + U64(length) > ReadStart + U64(ReadLength)) {
        const U32 available = offset < WriteOffset ? WriteOffset - offset : 0;
        // Reads ahead as far as the written data goes, but at least what was asked for. With
        // WriteOffset 300, a 16-byte read at 100 loads 200 bytes; one at 290 loads 16.
        const U32 window = std::max(length, std::min(READ_WINDOW, available));
        try {
            ReadBuffer.resize(READ_WINDOW);
        } catch (const std::bad_alloc&) {
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        }
        // The window is declared empty before its buffer is overwritten, so a failed read cannot
        // leave half-replaced bytes that look valid.
        ReadLength = 0;
        if (TmpFile.tmpRead(offset, ReadBuffer.data(), window) != UTSUCCESS)
            return UTFAILURE;
        ReadStart = offset;
        ReadLength = window;
    }
    std::memcpy(data, ReadBuffer.data() + (offset - ReadStart), length);
    return UTSUCCESS;
}

// Appends at WriteOffset, which moves only when the write succeeded.
UtStatus FlatChangesFile::writeBytes(const void* data, U32 length) {
    if (write(WriteOffset, data, length) != UTSUCCESS)
        return UTFAILURE;
    WriteOffset += length;
    return UTSUCCESS;
}

// --- Writing ---------------------------------------------------------------------

UtStatus FlatChangesFile::writeRecordHeader(FlatChangeOp op, const U8* handle) {
    // A change begun and never ended (its statement failed) goes first.
    removeLastChange();
    try {
        // Record layout: the operation in byte 0, the offset of the record's next change in bytes
        // 1 to 4, then the handle twice. The first copy is the one tableHandle looks up, the
        // second is the key under which applyChange stores a new handle.
        Scratch.assign(headerSize(), 0);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    Scratch[0] = op;
    putU32(&Scratch[1], FLAT_CHANGES_NONE);
    std::memcpy(&Scratch[5], handle, HandleSize);
    std::memcpy(&Scratch[5 + HandleSize], handle, HandleSize);
    LastRecOffset = WriteOffset;
    if (writeBytes(Scratch.data(), headerSize()) != UTSUCCESS) {
        WriteOffset = LastRecOffset;
        return UTFAILURE;
    }
    ++NumRecs;
    // From here until writeRecordFooter succeeds the change is provisional: no map entry or chain
    // leads to it, and removeLastChange can drop it by moving WriteOffset back.
    RecordOpen = true;
    LastField = END_OF_FIELDS;
    Table->setNotCommitted(true);
    return UTSUCCESS;
}

// Layout: field number at 0, format at 4, data length at 8, null or value mark at 12. It leaves
// WriteOffset alone, since saveOldValues also uses it to rewrite a header already in the file; a
// caller that appends advances the offset itself.
UtStatus FlatChangesFile::writeFieldHeader(U32 at, U16 field, U32 format, U32 length, U8 type) {
    U8 header[FLAT_CHANGES_FIELD_HEADER] = {};
    putU16(header, field);
    putU32(header + 4, format);
    putU32(header + 8, length);
    header[12] = type;
    return write(at, header, sizeof header);
}

UtStatus FlatChangesFile::padField(U8 trailByte, U32 count) {
    U8 pad[PAD_PIECE];
    std::memset(pad, trailByte, sizeof pad);
    while (count > 0) {
        const U32 piece = std::min(count, PAD_PIECE);
        if (writeBytes(pad, piece) != UTSUCCESS)
            return UTFAILURE;
        count -= piece;
    }
    return UTSUCCESS;
}

UtStatus FlatChangesFile::saveField(U16 field, FlatDataValue* value, U32* offset) {
    FlatSharedField* shared = Table->getSharedField(field);
    const S16 sqlType = shared->getSqlType();
    // A later chunk of a long value lengthens the field saved last.
    if (value->getOffset() > 0 && field == LastField && !value->isValueNull()) {
        U8 word[4];
        if (read(LastFieldOffset + 8, word, 4) != UTSUCCESS ||
            writeBytes(value->getValueBuffer(), value->getValueLength()) != UTSUCCESS)
            return UTFAILURE;
        putU32(word, getU32(word) + value->getValueLength());
        *offset = LastFieldOffset;
        return write(LastFieldOffset + 8, word, 4);
    }
    const FlatDataValue* source = value;
    // Where the field treats null as its default, the default is what gets stored, and the checks
    // below apply to it instead of the null.
    if (value->isValueNull() && shared->doesNullMeanDefaultValue() && shared->isDefaultValue())
        source = shared->getDefaultValue();
    bool null = source->isValueNull();
    const U8* bytes = static_cast<const U8*>(source->getValueBuffer());
    U32 length = null ? 0 : source->getValueLength();
    const bool text = isTextFormat(source->getFormat());
    const U8 trail = shared->getTrailByte();
    // The order matters: trimming may bring the length to 0, and only then can the zero-length
    // rule turn the value into null, which the nullability check below must see.
    if (!null && text) {
        if (shared->doesAllTrailMeanZeroLength() && withoutTrail(bytes, length, trail) == 0)
            length = 0;
        if (shared->areTrailBytesTruncated())
            length = withoutTrail(bytes, length, trail);
        if (length == 0 && shared->doesZeroLengthMeanNull())
            null = true;
    }
    // Refused before anything is written for this field. The record stays open, and the next
    // writeRecordHeader or commitChanges drops it.
    if (null && shared->getNullable() == SQL_NO_NULLS) {
        addNativeResourceError(BASE_STATE_INTEGRITY, FLATMSG_NULL_NOT_ALLOWED,
                               reinterpret_cast<const char*>(shared->getFieldName()));
        return UTFAILURE;
    }
    const U32 at = WriteOffset;
    // A fixed-width text is kept at its width, padded with its trail byte;
    // only a value whole in one piece can be padded.
    const bool pad = !null && text && isPaddedType(sqlType) && value->getBytesRemaining() == 0 &&
                     length < shared->getPrecision();
    // For a CHAR(10) field holding "abc", length is 3 and stored is 10: the header announces 10,
    // then 3 bytes and 7 trail bytes follow. readFields steps over the data by this number, so it
    // must match what is written.
    const U32 stored = pad ? shared->getPrecision() : length;
    if (writeFieldHeader(at, field, null ? 0 : source->getFormat(), stored,
                         null ? FLAT_CHANGE_NULL : FLAT_CHANGE_VALUE) != UTSUCCESS)
        return UTFAILURE;
    WriteOffset += FLAT_CHANGES_FIELD_HEADER;
    if (length > 0 && writeBytes(bytes, length) != UTSUCCESS)
        return UTFAILURE;
    if (pad && padField(trail, stored - length) != UTSUCCESS)
        return UTFAILURE;
    LastField = field;
    LastFieldOffset = at;
    *offset = at;
    return UTSUCCESS;
}

// Walks from the record's first change to the one whose link is still empty and writes the new
// record's offset there. The link is at byte 1 of the header, after the operation. The walk grows
// with the number of changes already made to the record.
UtStatus FlatChangesFile::linkToChain(U32 first) {
    U32 last = first;
    for (;;) {
        U8 next[4];
        if (read(last + 1, next, 4) != UTSUCCESS)
            return UTFAILURE;
        if (getU32(next) == FLAT_CHANGES_NONE)
            break;
        last = getU32(next);
    }
    U8 link[4];
    putU32(link, LastRecOffset);
    return write(last + 1, link, 4);
}

UtStatus FlatChangesFile::writeRecordFooter(FlatChangeOp op, const U8* handle) {
    if (!RecordOpen)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    // A delete has no field list and therefore no end mark; commitChanges relies on this when it
    // steps from a delete to the next record.
    if (op != FLAT_CHANGE_DELETE) {
        U8 end[2];
        putU16(end, END_OF_FIELDS);
        if (writeBytes(end, 2) != UTSUCCESS)
            return UTFAILURE;
    }
    U32 first = 0;
    // The map holds the first change alone; later ones hang on the chain. If a record is updated
    // at offsets 0 and 60, the map keeps 0 and the header at 0 links to 60. An insert has a new
    // handle, so it starts its own chain.
    const bool chained = op != FLAT_CHANGE_INSERT && findFirstChange(handle, &first);
    if (chained ? linkToChain(first) != UTSUCCESS : RidToOffsetMap->add(handle, &LastRecOffset) != UTSUCCESS)
        return UTFAILURE;
    // Cleared last: a footer that fails leaves the record open, to be dropped like one that was
    // never ended.
    RecordOpen = false;
    LastField = END_OF_FIELDS;
    return UTSUCCESS;
}

void FlatChangesFile::removeLastChange() {
    if (!RecordOpen)
        return;
    // The bytes stay in the file and are overwritten by the next change.
    WriteOffset = LastRecOffset;
    --NumRecs;
    RecordOpen = false;
    LastField = END_OF_FIELDS;
}

// --- Reading ---------------------------------------------------------------------

bool FlatChangesFile::findFirstChange(const U8* handle, U32* offset) const {
    return RidToOffsetMap && RidToOffsetMap->getData(handle, offset);
}

// Scratch is shared with writeRecordHeader, so the values are copied into the header's own buffers
// before the next call can overwrite them.
UtStatus FlatChangesFile::readHeader(U32 offset, Header* header) {
    try {
        Scratch.resize(headerSize());
        header->Handle.resize(HandleSize);
        header->MapHandle.resize(HandleSize);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    if (read(offset, Scratch.data(), headerSize()) != UTSUCCESS)
        return UTFAILURE;
    header->Op = FlatChangeOp(Scratch[0]);
    header->Next = getU32(&Scratch[1]);
    std::memcpy(header->Handle.data(), &Scratch[5], HandleSize);
    std::memcpy(header->MapHandle.data(), &Scratch[5 + HandleSize], HandleSize);
    return UTSUCCESS;
}

// Collects each field's number and the offset of its header without reading the data. On success
// *end is the position after the end mark, which is where the next record begins.
UtStatus FlatChangesFile::readFields(U32 offset, std::vector<std::pair<U16, U32>>* fields, U32* end) {
    fields->clear();
    for (;;) {
        U8 header[FLAT_CHANGES_FIELD_HEADER];
        // Only the field number is read at first: the end mark is 2 bytes long, and at the end of
        // the file no full field header follows it.
        if (read(offset, header, 2) != UTSUCCESS)
            return UTFAILURE;
        if (getU16(header) == END_OF_FIELDS) {
            *end = offset + 2;
            return UTSUCCESS;
        }
        if (read(offset, header, sizeof header) != UTSUCCESS)
            return UTFAILURE;
        try {
            fields->emplace_back(getU16(header), offset);
        } catch (const std::bad_alloc&) {
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        }
        offset += FLAT_CHANGES_FIELD_HEADER + getU32(header + 8);
    }
}

// Merges the chain into one offset per field. The chain runs from oldest to newest, so a later
// change overwrites the offset of an earlier one. Fields no change mentions keep the initial mark,
// which differs for inserted records and table records.
UtStatus FlatChangesFile::getRecordFromChanges(U32* fieldOffsets, U32 start, bool inserted, bool* deleted) {
    std::fill(fieldOffsets, fieldOffsets + Table->getNumFields(), inserted ? FLAT_CHANGES_UNSET : FLAT_CHANGES_NONE);
    *deleted = false;
    std::vector<std::pair<U16, U32>> fields;
    for (U32 at = start; at != FLAT_CHANGES_NONE;) {
        Header header;
        if (readHeader(at, &header) != UTSUCCESS)
            return UTFAILURE;
        // A delete settles the matter: the walk stops and the caller must look at *deleted before
        // using the offsets.
        if (header.Op == FLAT_CHANGE_DELETE) {
            *deleted = true;
            return UTSUCCESS;
        }
        U32 end = 0;
        if (readFields(at + headerSize(), &fields, &end) != UTSUCCESS)
            return UTFAILURE;
        for (const auto& [field, offset] : fields)
            if (field < Table->getNumFields())
                fieldOffsets[field] = offset;
        at = header.Next;
    }
    return UTSUCCESS;
}

UtStatus FlatChangesFile::getChangesFieldData(U32 offset, FlatDataValue* value) {
    U8 header[FLAT_CHANGES_FIELD_HEADER];
    if (read(offset, header, sizeof header) != UTSUCCESS)
        return UTFAILURE;
    // applyFields uses one value object for several fields, and a long value sent in pieces leaves
    // its last offset in it.
    value->setOffset(0);
    value->setBytesRemaining(0);
    if (header[12] == FLAT_CHANGE_NULL) {
        value->setValueBuffer(nullptr, false);
        value->setValueLength(0);
        value->nullifyValue();
        return UTSUCCESS;
    }
    const U16 field = getU16(header);
    const auto format = InternalType(getU32(header + 4));
    U32 length = getU32(header + 8);
    const U32 data = offset + FLAT_CHANGES_FIELD_HEADER;
    // Takes the data in place when the temporary file can give a pointer to it. Otherwise the
    // bytes are copied to allocated memory, which is handed to the value with the ownership flag
    // set.
    const U8* bytes = length ? TmpFile.tmpPointer(data, length) : nullptr;
    if (length && !bytes) {
        auto* copy = static_cast<U8*>(std::malloc(length));
        if (!copy)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        if (read(data, copy, length) != UTSUCCESS) {
            std::free(copy);
            return UTFAILURE;
        }
        value->setValueBuffer(copy, true);
        bytes = copy;
    } else {
        value->setValueBuffer(const_cast<U8*>(bytes), false);
    }
    // The table hands fixed-width text back without its padding; so do
    // the changes.
    FlatSharedField* shared = field < Table->getNumFields() ? Table->getSharedField(field) : nullptr;
    if (shared && shared->areTrailBytesTruncated() && isTextFormat(format))
        length = withoutTrail(bytes, length, shared->getTrailByte());
    value->setFormat(format);
    value->setValueLength(length);
    return UTSUCCESS;
}

// --- Commit and reset ----------------------------------------------------------

UtStatus FlatChangesFile::tableHandle(const Header& header, U8* driverHandle) const {
    std::vector<U8> moved(HandleSize);
    if (RidToRidMap->getData(header.Handle.data(), moved.data())) {
        std::memcpy(driverHandle, moved.data(), DriverHandleSize);
        return UTSUCCESS;
    }
    if (isInsertedRecord(header.Handle.data()))
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    std::memcpy(driverHandle, header.Handle.data(), DriverHandleSize);
    return UTSUCCESS;
}

// A long value goes to the table in pieces, never whole in memory.
UtStatus FlatChangesFile::applyFields(FlatFileCursor* cursor, const std::vector<std::pair<U16, U32>>& fields) {
    FlatDataValue value;
    for (const auto& [field, offset] : fields) {
        U8 header[FLAT_CHANGES_FIELD_HEADER];
        if (read(offset, header, sizeof header) != UTSUCCESS)
            return UTFAILURE;
        const U32 total = getU32(header + 8);
        if (header[12] == FLAT_CHANGE_NULL || total <= APPLY_PIECE) {
            if (getChangesFieldData(offset, &value) != UTSUCCESS || cursor->updateField(field, &value) != UTSUCCESS)
                return UTFAILURE;
            continue;
        }
        try {
            Piece.resize(APPLY_PIECE);
        } catch (const std::bad_alloc&) {
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        }
        for (U32 done = 0; done < total;) {
            // A value of 150000 bytes goes out as 65536 at offset 0, 65536 at 65536 and 18928 at
            // 131072, with 84464, 18928 and 0 bytes remaining. The 0 marks the last piece.
            const U32 length = std::min(APPLY_PIECE, total - done);
            if (read(offset + FLAT_CHANGES_FIELD_HEADER + done, Piece.data(), length) != UTSUCCESS)
                return UTFAILURE;
            value.setValueBuffer(Piece.data(), false);
            value.setValueLength(length);
            value.setFormat(InternalType(getU32(header + 4)));
            value.setOffset(done);
            value.setBytesRemaining(total - done - length);
            if (cursor->updateField(field, &value) != UTSUCCESS)
                return UTFAILURE;
            done += length;
        }
    }
    return UTSUCCESS;
}

// The current values of fields, saved after the change records so that an
// update or a delete can be undone.
UtStatus FlatChangesFile::saveOldValues(FlatFileCursor* cursor, const std::vector<std::pair<U16, U32>>& fields,
                                        Undo* undo) {
    FlatDataValue value;
    for (const auto& entry : fields) {
        const U16 field = entry.first;
        const U32 at = WriteOffset;
        // Written as null first, because the length and format are unknown until the value has
        // been read. A null value keeps this header; any other has it rewritten once its last
        // chunk is in. The result has the layout of a change's fields, so undoChanges can pass it
        // to applyFields.
        if (writeFieldHeader(at, field, 0, 0, FLAT_CHANGE_NULL) != UTSUCCESS)
            return UTFAILURE;
        WriteOffset += FLAT_CHANGES_FIELD_HEADER;
        value.firstChunk();
        U32 total = 0;
        for (;;) {
            if (cursor->getFieldData(field, &value) != UTSUCCESS)
                return UTFAILURE;
            if (value.isValueNull())
                break;
            if (writeBytes(value.getValueBuffer(), value.getValueLength()) != UTSUCCESS)
                return UTFAILURE;
            total += value.getValueLength();
            if (value.getBytesRemaining() == 0) {
                if (writeFieldHeader(at, field, value.getFormat(), total, FLAT_CHANGE_VALUE) != UTSUCCESS)
                    return UTFAILURE;
                break;
            }
            value.nextChunk();
        }
        try {
            undo->OldFields.emplace_back(field, at);
        } catch (const std::bad_alloc&) {
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        }
    }
    return UTSUCCESS;
}

// Applies one change and records in undo how to take it back. The step is added after the table
// accepted the change, so a change that was refused or aborted is not undone.
UtStatus FlatChangesFile::applyChange(FlatFileCursor* cursor, const Header& header,
                                      const std::vector<std::pair<U16, U32>>& fields, std::vector<Undo>* undo) {
    Undo step;
    step.Op = header.Op;
    std::vector<U8> driverHandle(DriverHandleSize);
    std::vector<U8> newHandle(HandleSize, 0);
    if (header.Op == FLAT_CHANGE_INSERT) {
        if (cursor->prepareForInsert() != UTSUCCESS || applyFields(cursor, fields) != UTSUCCESS ||
            cursor->insertRecord() != UTSUCCESS) {
            cursor->abortRecordModification();
            return UTFAILURE;
        }
        // Later changes of this record in the same commit still carry the made-up handle; this
        // entry lets tableHandle lead them to the real record.
        if (cursor->getRecordHandle(newHandle.data()) != UTSUCCESS ||
            RidToRidMap->add(header.MapHandle.data(), newHandle.data()) != UTSUCCESS)
            return UTFAILURE;
        step.Handle.assign(newHandle.begin(), newHandle.begin() + DriverHandleSize);
        undo->push_back(std::move(step));
        return UTSUCCESS;
    }
    U16 status = 0;
    if (tableHandle(header, driverHandle.data()) != UTSUCCESS ||
        cursor->getRandomRecord(driverHandle.data(), &status) != UTSUCCESS)
        return UTFAILURE;
    if (status != 0) {
        addNativeResourceError(BASE_STATE_GENERAL_ERROR, FLATMSG_CHANGED_RECORD_GONE);
        return UTFAILURE;
    }
    if (header.Op == FLAT_CHANGE_DELETE) {
        std::vector<std::pair<U16, U32>> all;
        // A deleted record must be rewritten whole, so every field that can be written is saved,
        // not just changed ones. The 0 is a filler: saveOldValues uses only the field number.
        for (U16 field = 0; field < Table->getNumFields(); ++field)
            if (cursor->getFieldUpdatable(field) != SQL_ATTR_READONLY)
                all.emplace_back(field, 0);
        // The old values have to be read while the record still exists.
        if (saveOldValues(cursor, all, &step) != UTSUCCESS || cursor->deleteCurrentRecord() != UTSUCCESS)
            return UTFAILURE;
        undo->push_back(std::move(step));
        return UTSUCCESS;
    }
    if (saveOldValues(cursor, fields, &step) != UTSUCCESS)
        return UTFAILURE;
    if (cursor->prepareForUpdate() != UTSUCCESS || applyFields(cursor, fields) != UTSUCCESS ||
        cursor->updateRecord() != UTSUCCESS) {
        cursor->abortRecordModification();
        return UTFAILURE;
    }
    if (cursor->getRecordHandle(newHandle.data()) != UTSUCCESS)
        return UTFAILURE;
    if (std::memcmp(newHandle.data(), driverHandle.data(), DriverHandleSize) != 0) {
        // The record moved: its lock and its later changes follow it.
        if (Table->changeLockTreeKey(driverHandle.data(), newHandle.data()) != UTSUCCESS)
            return UTFAILURE;
        // The entry is keyed by the handle the changes were recorded under, not by the previous
        // place. If a record moves from A to B and then to C, the entry for A changes from B to C,
        // so a third change recorded for A still finds it.
        const UtStatus mapped = RidToRidMap->doesExist(header.MapHandle.data())
                                    ? RidToRidMap->changeData(header.MapHandle.data(), newHandle.data())
                                    : RidToRidMap->add(header.MapHandle.data(), newHandle.data());
        if (mapped != UTSUCCESS)
            return UTFAILURE;
    }
    // The undo step needs the place the record has after the update, since undoChanges looks it up
    // there.
    step.Handle.assign(newHandle.begin(), newHandle.begin() + DriverHandleSize);
    undo->push_back(std::move(step));
    return UTSUCCESS;
}

// Takes back the applied changes, newest first: an insert is deleted, an
// update gets its old values back, a deleted record is written anew.
void FlatChangesFile::undoChanges(FlatFileCursor* cursor, const std::vector<Undo>& undo) {
    // Errors met here are dropped so that the one that caused the undo stays the one reported. A
    // step that fails does not stop the older ones from being tried.
    dropErrorsOf([&] {
        for (auto step = undo.rbegin(); step != undo.rend(); ++step) {
            U16 status = 0;
            if (step->Op == FLAT_CHANGE_DELETE) {
                if (cursor->prepareForInsert() != UTSUCCESS || applyFields(cursor, step->OldFields) != UTSUCCESS ||
                    cursor->insertRecord() != UTSUCCESS)
                    cursor->abortRecordModification();
                continue;
            }
            if (cursor->getRandomRecord(step->Handle.data(), &status) != UTSUCCESS || status != 0)
                continue;
            if (step->Op == FLAT_CHANGE_INSERT) {
                cursor->deleteCurrentRecord();
                continue;
            }
            if (cursor->prepareForUpdate() != UTSUCCESS || applyFields(cursor, step->OldFields) != UTSUCCESS ||
                cursor->updateRecord() != UTSUCCESS)
                cursor->abortRecordModification();
        }
    });
}

// Replays the changes in the order they were made, by walking the file rather than the chains. The
// changes and their maps are still there afterwards, whether it succeeds or fails; clearing them
// is the work of resetChanges.
UtStatus FlatChangesFile::commitChanges(FlatFileCursor* cursor) {
    removeLastChange();
    if (Table->beginCommit() != UTSUCCESS)
        return UTFAILURE;
    // Old values are appended beyond this point during the replay. The loop counts records instead
    // of watching WriteOffset, so it does not take them for changes.
    const U32 end = WriteOffset;
    std::vector<Undo> undo;
    std::vector<std::pair<U16, U32>> fields;
    UtStatus status = UTSUCCESS;
    U32 at = 0;
    try {
        // Each change adds at most one undo step, so with the room made beforehand adding a step
        // cannot run out of memory after the table has already been altered.
        undo.reserve(NumRecs);
        for (U32 i = 0; status == UTSUCCESS && i < NumRecs; ++i) {
            Header header;
            // For a delete the next record starts right after the header; for the others
            // readFields moves next past the fields and their end mark.
            U32 next = at + headerSize();
            fields.clear();
            status = readHeader(at, &header);
            if (status == UTSUCCESS && header.Op != FLAT_CHANGE_DELETE)
                status = readFields(next, &fields, &next);
            if (status == UTSUCCESS)
                status = applyChange(cursor, header, fields, &undo);
            at = next;
        }
    } catch (const std::bad_alloc&) {
        status = baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    if (status != UTSUCCESS)
        undoChanges(cursor, undo);
    // The saved old values are no change of the transaction.
    WriteOffset = end;
    // A change that failed is the failure reported, not what its undoing met.
    if (Table->endCommit() != UTSUCCESS) {
        if (status != UTSUCCESS)
            UtErrorKeeper::clearLastError();
        return UTFAILURE;
    }
    if (status != UTSUCCESS)
        return UTFAILURE;
    if (Table->getOwnerCon()->isUltraSafeCommit() && Table->flushChanges() != UTSUCCESS)
        return UTFAILURE;
    // Locks go last, after endCommit and any flush. A commit that failed returns before this point
    // with its locks still held.
    return Table->unlockAll();
}

// Empties the file, the map of first changes and the key trees. RidToRidMap stays, so that handles
// obtained before the commit can still be converted by transformRecordHandle until
// releaseRecordHandlePatchingInfo clears it.
UtStatus FlatChangesFile::resetChanges() {
    RecordOpen = false;
    LastField = END_OF_FIELDS;
    WriteOffset = 0;
    LastRecOffset = 0;
    NumRecs = 0;
    if (RidToOffsetMap)
        RidToOffsetMap->reset();
    for (FlatChangesIndex* index : ChangesIndexes)
        index->reset();
    Table->setNotCommitted(false);
    ReadLength = 0;
    return TmpFile.tmpTruncate(0);
}

void FlatChangesFile::transformRecordHandle(U8* handle, bool* changed) const {
    *changed = false;
    if (!RidToRidMap)
        return;
    std::vector<U8> moved(HandleSize);
    if (!RidToRidMap->getData(handle, moved.data()))
        return;
    std::memcpy(handle, moved.data(), HandleSize);
    // The result names a record in the table, so the last byte must not mark it as inserted.
    handle[HandleSize - 1] = 0;
    *changed = true;
}

void FlatChangesFile::releaseRecordHandlePatchingInfo() {
    if (RidToRidMap)
        RidToRidMap->reset();
}
