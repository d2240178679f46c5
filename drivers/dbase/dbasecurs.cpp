#include "dbasecurs.h"

#include "basediag.h"
#include "bos.h"
#include "dbasecodepage.h"
#include "dbaseconn.h"
#include "dbaseindex.h"
#include "dbasemsg.h"
#include "dbaseshar.h"
#include "flatcomn.h"
#include "flatconn.h"
#include "flatdatavalue.h"
#include "flatrang.h"
#include "flatsfld.h"
#include "uterror.h"

#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstring>
#include <new>

namespace {

// The page of getMaxPages.
constexpr U64 DBASE_PAGE = 4096;

// The most table bytes of a memo read for one chunk.
constexpr U32 DBASE_MEMO_CHUNK = 65536;
// The fewest: room for the longest character of any page.
constexpr U32 DBASE_MEMO_MIN_CHUNK = 4;

constexpr U8 DBASE_DELETED = '*';
constexpr U8 DBASE_LIVE = ' ';

// Holds the table's file lock for a scope: exclusive to change, shared to
// read the indexes.
class DbaseFileLock {
public:
    explicit DbaseFileLock(DbaseTableFile* table, bool shared = false)
        : Table(table), Shared(shared) {
        Held = (Shared ? Table->lockFileShared() : Table->lockFile()) == UTSUCCESS;
    }
    ~DbaseFileLock() {
        if (Held && Shared)
            Table->unlockFileShared();
        else if (Held)
            Table->unlockFile();
    }
    DbaseFileLock(const DbaseFileLock&) = delete;
    DbaseFileLock& operator=(const DbaseFileLock&) = delete;
    bool isHeld() const { return Held; }

private:
    DbaseTableFile* Table;
    bool Shared;
    bool Held = false;
};

// How many of the first length table bytes of a text chunk that more bytes
// follow end on a whole character of page, the chunk starting on one: a
// character cut at the end waits for the next chunk, as converting its
// bytes apart would misread them. Bytes that are no character are taken
// as they are, and a chunk never shrinks to nothing.
U32 wholeCharacters(const DbaseCodePage& page, const U8* bytes, U32 length) {
    U32 whole = length;
    if (page.isUtf8()) {
        U32 lead = length;
        while (lead > 0 && length - lead < 4 && (bytes[lead - 1] & 0xC0) == 0x80)
            --lead;
        if (lead > 0 && bytes[lead - 1] >= 0xC0) {
            --lead;
            const U32 size = bytes[lead] >= 0xF0 ? 4 : bytes[lead] >= 0xE0 ? 3 : 2;
            if (lead + size > length)
                whole = lead;
        }
    } else {
        // A lead byte takes the byte after it, so only a scan from the
        // chunk's start tells a lead byte from a trailing one.
        U32 at = 0;
        while (at < length)
            at += page.isLeadByte(bytes[at]) ? 2 : 1;
        if (at > length)
            whole = length - 1;
    }
    return whole > 0 ? whole : length;
}

// Undoing after a failure must not add a second diagnostic.
void quietly(UtStatus status) {
    if (status != UTSUCCESS)
        UtErrorKeeper::clearLastError();
}

// Gives each autoincrement field of record its next value. Values are
// taken before the keys are computed, as a key may hold one; a value taken
// for an insert that then fails is not given again.
UtStatus takeGeneratedValues(DbaseTableFile* table, DbaseValueCodec* codec, U8* record) {
    const std::vector<DbaseField>& fields = table->getFields();
    for (U16 k = 0; k < fields.size(); ++k) {
        if (!dbaseIsAutoIncrementField(fields[k]))
            continue;
        S32 number = 0;
        if (table->takeAutoIncrement(k, &number) != UTSUCCESS)
            return UTFAILURE;
        FlatDataValue cell;
        cell.setValueBuffer(&number, false);
        cell.setValueLength(sizeof number);
        cell.setFormat(INTERNAL_TYPE_S32);
        if (codec->encode(fields[k], &cell, record) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// How many bytes of a chunk of UTF-8 text end on a whole character: a chunk
// of a long value may cut its last character, whose first bytes then wait
// for the next chunk.
U32 wholeUtf8Prefix(const U8* text, U32 length) {
    U32 trailing = 0;
    while (trailing < 3 && trailing < length && (text[length - 1 - trailing] & 0xC0) == 0x80)
        ++trailing;
    if (trailing == length)
        return length;
    const U8 lead = text[length - 1 - trailing];
    const U32 needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return needed > trailing + 1 ? length - trailing - 1 : length;
}

}  // namespace

DbaseSharedDesc* DbaseFileCursor::shared() const {
    return static_cast<DbaseSharedDesc*>(getFile());
}

// --- Opening ------------------------------------------------------------------------

UtStatus DbaseFileCursor::openTable(const U8* qualifier, const U8*, const U8* tableName,
                                    FlatResultSetGlobalInfo*, const U8*) {
    auto* connection = static_cast<DbaseConnection*>(getFlatOwnerCon());
    char path[BOS_MAX_PATH];
    if (connection->getExistingTablePath(qualifier, tableName, path) != UTSUCCESS)
        return UTFAILURE;
    FlatSharedDesc* open = connection->findSharedDesc(reinterpret_cast<const U8*>(path));
    // A table kept idle since the connection was read only holds its files
    // open for reading: it is opened again for writing.
    if (open && !connection->isOpenReadOnly() &&
        static_cast<DbaseSharedDesc*>(open)->isOpenedForReadOnlyConnection()) {
        connection->removeSharedDesc(open, true, true);
        open = connection->findSharedDesc(reinterpret_cast<const U8*>(path));
    }
    if (open) {
        setFile(open);
        return prepareBuffers();
    }
    auto* desc = new DbaseSharedDesc(connection, this);
    if (!desc)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    if (desc->open(connection, path, connection->getCodePageSetting()) == UTSUCCESS &&
        prepareBuffers() == UTSUCCESS)
        return UTSUCCESS;
    // A half-described table must not stay open for the next cursor.
    setFile(nullptr);
    connection->removeSharedDesc(desc, true, true);
    return UTFAILURE;
}

UtStatus DbaseFileCursor::prepareBuffers() {
    if (Prepared)
        return UTSUCCESS;
    DbaseTableFile* table = shared()->getTable();
    if (Codec.prepare(*table, shared()->getCodePage()) != UTSUCCESS)
        return UTFAILURE;
    try {
        Columns.clear();
        for (U16 column = 0; column < getNumFields(); ++column) {
            const DbaseField& field = shared()->getColumnField(column);
            Columns.push_back({&field, dbaseIsMemoField(field, shared()->getFlavor())});
        }
        Record.assign(table->getRecordLength(), DBASE_LIVE);
        Build.assign(table->getRecordLength(), DBASE_LIVE);
        Old.assign(table->getRecordLength(), DBASE_LIVE);
        if (table->getMemoKind() != DBASE_MEMO_NONE) {
            MemoBytes.assign(DBASE_MEMO_CHUNK, 0);
            MemoUtf8.assign(4 * size_t(DBASE_MEMO_CHUNK) + 8, 0);
        }
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    Prepared = true;
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::requireCurrent() const {
    return OnRecord ? UTSUCCESS : baseFailStatus(BASE_STATE_CURSOR_STATE);
}

bool DbaseFileCursor::isReadOnly() {
    return FlatFileCursor::isReadOnly() || getFlatOwnerCon()->isOpenReadOnly();
}

UtStatus DbaseFileCursor::requireWritable() const {
    // The access mode may have turned read only after the table was opened.
    if (shared()->isReadOnly() || getFlatOwnerCon()->isOpenReadOnly())
        return dbaseFail(DBASEMSG_READ_ONLY, shared()->getTable()->getPath());
    return UTSUCCESS;
}

FlatFileIndex* DbaseFileCursor::getRowidIndex() { return shared()->getDbaseRowidIndex(); }

// The count is also read while a statement is prepared, outside the
// statement's table semaphores, and the table file is the connection's:
// without the semaphore, another statement's append on another thread could
// have its new count overwritten by the older one read here.
UtStatus DbaseFileCursor::refreshRecordCount() {
    DbaseSharedDesc* table = shared();
    if (table->enterTableSemaphore() != UTSUCCESS)
        return UTFAILURE;
    const UtStatus status = table->getTable()->refreshRecordCount();
    if (status == UTSUCCESS)
        table->setRecordCount(table->getTable()->getRecordCount());
    table->exitTableSemaphore();
    return status;
}

FlatTableStatistics DbaseFileCursor::getTableStatistics() {
    // Without a fresh count the last one is still a fair estimate.
    DbaseSharedDesc* table = shared();
    const bool entered = table->enterTableSemaphore() == UTSUCCESS;
    if (!entered)
        UtErrorKeeper::clearLastError();
    quietly(refreshRecordCount());
    const FlatTableStatistics statistics = FlatFileCursor::getTableStatistics();
    if (entered)
        table->exitTableSemaphore();
    return statistics;
}

UtStatus DbaseFileCursor::getMaxPages(U32* pages) {
    if (refreshRecordCount() != UTSUCCESS)
        return UTFAILURE;
    const DbaseTableFile* table = shared()->getTable();
    const U64 bytes = U64(table->getHeaderLength()) +
                      U64(table->getRecordCount()) * table->getRecordLength();
    *pages = U32((bytes + DBASE_PAGE - 1) / DBASE_PAGE);
    return UTSUCCESS;
}

// --- Reading ------------------------------------------------------------------------

UtStatus DbaseFileCursor::resetCursor() {
    Mode = WALK_NONE;
    Range = nullptr;
    OnRecord = false;
    MemoField = FLAT_NO_FIELD;
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::readCurrent(U32 recno, bool* live) {
    // An index may name a record another connection appended after this
    // one last counted the records.
    if (recno > shared()->getTable()->getRecordCount() && refreshRecordCount() != UTSUCCESS)
        return UTFAILURE;
    if (shared()->getTable()->readRecord(recno, Record.data()) != UTSUCCESS)
        return UTFAILURE;
    *live = Record[0] != DBASE_DELETED;
    if (*live)
        standOn(recno);
    else
        OnRecord = false;
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::scanFrom(U32 recno, unsigned int* eof) {
    DbaseTableFile* table = shared()->getTable();
    const U32 end = std::min(ScanEnd, table->getRecordCount());
    for (; recno <= end; ++recno) {
        const U8* record = nullptr;
        if (table->scanRecord(recno, &record) != UTSUCCESS)
            return UTFAILURE;
        if (record[0] == DBASE_DELETED)
            continue;
        std::memcpy(Record.data(), record, Record.size());
        ScanRecno = recno;
        standOn(recno);
        *eof = 0;
        return UTSUCCESS;
    }
    ScanRecno = end;
    OnRecord = false;
    *eof = 1;
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::readIndexed(DbaseIndex* index, bool* live) {
    const U32 recno = IndexWalk.getRecord();
    if (recno > shared()->getTable()->getRecordCount() && refreshRecordCount() != UTSUCCESS)
        return UTFAILURE;
    if (recno == 0 || recno > shared()->getTable()->getRecordCount())
        return indexOutOfStep(index, recno);
    if (readCurrent(recno, live) != UTSUCCESS)
        return UTFAILURE;
    if (!*live)
        return UTSUCCESS;
    // An index written by a program that did not keep it up to date would
    // deliver rows its range does not hold, and miss others.
    U8 key[DBASE_NDX_MAX_KEY];
    index->keyOfRecord(Record.data(), key);
    if (index->getFile()->compareKeys(key, IndexWalk.getKey()) != 0)
        return indexOutOfStep(index, recno);
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::indexOutOfStep(DbaseIndex* index, U32 recno) {
    OnRecord = false;
    const std::string detail = "record " + std::to_string(recno);
    return dbaseFail(DBASEMSG_INDEX_OUT_OF_STEP, index->getFile()->getPath(), detail.c_str());
}

UtStatus DbaseFileCursor::walkIndex(bool first, unsigned int* eof) {
    // Another process splitting nodes meanwhile would show this walk a tree
    // half changed: a child beyond the node count it read, a node half
    // rewritten.
    DbaseFileLock lock(shared()->getTable(), true);
    if (!lock.isHeld())
        return UTFAILURE;
    auto* index = static_cast<DbaseIndex*>(Range->getFileIndex());
    DbaseNdxFile* ndx = index->getFile();
    U8* native = Range->getNativeKey();
    const U16 length = index->getTotalKeyLength();
    if (first) {
        UtStatus status;
        if (Range->getNumBounds() == 0) {
            status = ndx->first(&IndexWalk);
        } else {
            // Key fields beyond the bounds start at their lowest key.
            std::memset(native, 0, length);
            status = Range->generateStartKey() != UTSUCCESS ? UTFAILURE
                                                            : ndx->seek(&IndexWalk, native);
        }
        if (status != UTSUCCESS)
            return UTFAILURE;
    } else if (ndx->next(&IndexWalk) != UTSUCCESS) {
        return UTFAILURE;
    }
    for (;; ) {
        if (IndexWalk.isAtEnd())
            break;
        std::memcpy(native, IndexWalk.getKey(), length);
        unsigned int keepScanning = 1;
        if (Range->checkKeySatisfiesBounds(&keepScanning)) {
            bool live = false;
            if (readIndexed(index, &live) != UTSUCCESS)
                return UTFAILURE;
            if (live) {
                *eof = 0;
                return UTSUCCESS;
            }
        } else if (!keepScanning) {
            break;
        }
        if (ndx->next(&IndexWalk) != UTSUCCESS)
            return UTFAILURE;
    }
    OnRecord = false;
    *eof = 1;
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::walkRowid(bool first, unsigned int* eof) {
    U8* native = Range->getNativeKey();
    U32 recno = ScanRecno + 1;
    if (first) {
        F64 start = 1;
        if (Range->getNumBounds() > 0) {
            if (Range->generateStartKey() != UTSUCCESS)
                return UTFAILURE;
            std::memcpy(&start, native, sizeof start);
        }
        recno = start <= 1 || std::isnan(start) ? 1
                : start > F64(ScanEnd)          ? ScanEnd + 1
                                                : U32(std::ceil(start));
    }
    for (; recno <= ScanEnd; ++recno) {
        const F64 key = recno;
        std::memcpy(native, &key, sizeof key);
        ScanRecno = recno;
        unsigned int keepScanning = 1;
        if (Range->checkKeySatisfiesBounds(&keepScanning)) {
            bool live = false;
            if (readCurrent(recno, &live) != UTSUCCESS)
                return UTFAILURE;
            if (live) {
                *eof = 0;
                return UTSUCCESS;
            }
        } else if (!keepScanning) {
            break;
        }
    }
    OnRecord = false;
    *eof = 1;
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::getNewFirstRecord(unsigned int* eof, FlatIndexRange* range) {
    if (prepareBuffers() != UTSUCCESS)
        return UTFAILURE;
    if (refreshRecordCount() != UTSUCCESS)
        return UTFAILURE;
    ScanEnd = shared()->getTable()->getRecordCount();
    ScanRecno = 0;
    Range = range;
    OnRecord = false;
    MemoField = FLAT_NO_FIELD;
    if (range && range->isAlwaysFalse()) {
        Mode = WALK_NONE;
        *eof = 1;
        return UTSUCCESS;
    }
    if (!range) {
        Mode = WALK_TABLE;
        return scanFrom(1, eof);
    }
    auto* index = static_cast<FlatFileIndex*>(range->getFileIndex());
    if (index->isRowId()) {
        Mode = WALK_ROWID;
        return walkRowid(true, eof);
    }
    Mode = WALK_NDX;
    return walkIndex(true, eof);
}

UtStatus DbaseFileCursor::getNextRecord(unsigned int* eof) {
    MemoField = FLAT_NO_FIELD;
    switch (Mode) {
    case WALK_TABLE: return scanFrom(ScanRecno + 1, eof);
    case WALK_NDX: return walkIndex(false, eof);
    case WALK_ROWID: return walkRowid(false, eof);
    default:
        *eof = 1;
        return UTSUCCESS;
    }
}

UtStatus DbaseFileCursor::getRandomRecord(const void* handle, U16* rowStatus) {
    if (prepareBuffers() != UTSUCCESS)
        return UTFAILURE;
    U32 recno;
    std::memcpy(&recno, handle, sizeof recno);
    DbaseTableFile* table = shared()->getTable();
    if (recno > table->getRecordCount() && refreshRecordCount() != UTSUCCESS)
        return UTFAILURE;
    bool live = false;
    if (recno == 0 || recno > table->getRecordCount()) {
        OnRecord = false;
    } else if (readCurrent(recno, &live) != UTSUCCESS) {
        return UTFAILURE;
    }
    *rowStatus = live ? 0 : 3;
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::getRecordHandle(void* buffer) {
    if (requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    std::memcpy(buffer, &Recno, sizeof Recno);
    return UTSUCCESS;
}

const U8* DbaseFileCursor::getKeyRecord() const {
    if (Building)
        return Build.data();
    return OnRecord ? Record.data() : nullptr;
}

UtStatus DbaseFileCursor::getFieldData(U16 field, FlatDataValue* value) {
    if (requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    if (field == ROWID_FIELD_NUM) {
        RowId = Recno;
        value->setValueBuffer(&RowId, false);
        value->setValueLength(sizeof RowId);
        value->setFormat(INTERNAL_TYPE_F64);
        value->setBytesRemaining(0);
        return UTSUCCESS;
    }
    if (field >= Columns.size())
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    const Column& column = Columns[field];
    if (column.Memo)
        return getMemoData(field, *column.Field, value);
    return Codec.decode(*column.Field, Record.data(), value);
}

// --- Memo values --------------------------------------------------------------------

UtStatus DbaseFileCursor::locateMemo(U16 column, const DbaseField& field, bool* null) {
    MemoField = column;
    MemoRef = DbaseMemoRef{};
    MemoTablePosition = 0;
    MemoDelivered = 0;
    MemoLengthKnown = false;
    const U32 block = dbaseReadMemoPointer(field, Record.data());
    *null = block == 0 || Codec.isNullFlagSet(field, Record.data());
    if (*null)
        return UTSUCCESS;
    DbaseMemoFile* memo = shared()->getMemo();
    if (!memo) {
        MemoField = FLAT_NO_FIELD;
        return dbaseFail(DBASEMSG_MEMO_MISSING, shared()->getMissingMemoPath().c_str());
    }
    if (memo->locate(block, &MemoRef) != UTSUCCESS) {
        MemoField = FLAT_NO_FIELD;
        return UTFAILURE;
    }
    MemoText = dbaseIsTextMemoField(field, shared()->getFlavor()) && !MemoRef.Binary;
    if (!MemoText || shared()->getCodePage()->isUtf8()) {
        MemoUtf8Length = MemoRef.Length;
        MemoLengthKnown = true;
    }
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::memoUtf8Length(U32* length) {
    if (!MemoLengthKnown) {
        DbaseMemoFile* memo = shared()->getMemo();
        const DbaseCodePage* page = shared()->getCodePage();
        U32 total = 0;
        for (U32 position = 0; position < MemoRef.Length;) {
            const U32 want = std::min(MemoRef.Length - position, DBASE_MEMO_CHUNK);
            U32 got = 0;
            U32 converted = 0;
            if (memo->read(MemoRef, position, MemoBytes.data(), want, &got) != UTSUCCESS)
                return UTFAILURE;
            if (got == 0)
                break;
            if (position + got < MemoRef.Length)
                got = wholeCharacters(*page, MemoBytes.data(), got);
            if (page->toUtf8(MemoBytes.data(), got, MemoUtf8.data(), U32(MemoUtf8.size()),
                             &converted) != UTSUCCESS)
                return UTFAILURE;
            total += converted;
            position += got;
        }
        MemoUtf8Length = total;
        MemoLengthKnown = true;
    }
    *length = MemoUtf8Length;
    return UTSUCCESS;
}

// Text memos: table bytes are read and converted chunk by chunk, each chunk
// cut back to end on a whole character of the page; the position in table
// bytes is kept for the next chunk the value asks for.
UtStatus DbaseFileCursor::memoTextChunk(FlatDataValue* value) {
    DbaseMemoFile* memo = shared()->getMemo();
    const DbaseCodePage* page = shared()->getCodePage();
    const U32 offset = value->getOffset();
    if (offset < MemoDelivered || offset == 0) {
        MemoTablePosition = 0;
        MemoDelivered = 0;
    }
    const U32 recommended = value->getRecommendedReturnLength();
    const U32 perChunk = std::clamp<U32>(recommended / 4, DBASE_MEMO_MIN_CHUNK, DBASE_MEMO_CHUNK);
    // A value longer than one chunk needs its whole length for the bytes
    // remaining; it is counted once, before the chunk buffers hold a chunk.
    U32 total = MemoRef.Length;
    if (MemoRef.Length > perChunk && memoUtf8Length(&total) != UTSUCCESS)
        return UTFAILURE;
    for (;;) {
        U32 want = std::min(MemoRef.Length - MemoTablePosition, perChunk);
        U32 got = 0;
        if (memo->read(MemoRef, MemoTablePosition, MemoBytes.data(), want, &got) != UTSUCCESS)
            return UTFAILURE;
        if (MemoTablePosition + got < MemoRef.Length)
            got = wholeCharacters(*page, MemoBytes.data(), got);
        U32 converted = 0;
        if (page->toUtf8(MemoBytes.data(), got, MemoUtf8.data(), U32(MemoUtf8.size()),
                         &converted) != UTSUCCESS)
            return UTFAILURE;
        const bool last = got == 0 || MemoTablePosition + got >= MemoRef.Length;
        if (MemoDelivered + converted <= offset && !last) {
            MemoDelivered += converted;
            MemoTablePosition += got;
            continue;
        }
        const U32 skip = std::min(offset - MemoDelivered, converted);
        const U32 length = converted - skip;
        MemoDelivered += converted;
        MemoTablePosition += got;
        const U32 remaining = !last && total > MemoDelivered ? total - MemoDelivered : 0;
        value->setValueBuffer(MemoUtf8.data() + skip, false);
        value->setValueLength(length);
        value->setFormat(INTERNAL_TYPE_STRING);
        value->setBytesRemaining(remaining);
        return UTSUCCESS;
    }
}

UtStatus DbaseFileCursor::getMemoData(U16 column, const DbaseField& field, FlatDataValue* value) {
    bool null = MemoField == column && MemoRef.Block == 0;
    if (MemoField != column && locateMemo(column, field, &null) != UTSUCCESS)
        return UTFAILURE;
    if (null) {
        value->nullifyValue();
        return UTSUCCESS;
    }
    if (MemoText)
        return memoTextChunk(value);
    const U32 offset = std::min(value->getOffset(), MemoRef.Length);
    const U32 want = std::min({MemoRef.Length - offset, value->getRecommendedReturnLength(),
                               DBASE_MEMO_CHUNK});
    U32 got = 0;
    if (shared()->getMemo()->read(MemoRef, offset, MemoBytes.data(), want, &got) != UTSUCCESS)
        return UTFAILURE;
    value->setValueBuffer(MemoBytes.data(), false);
    value->setValueLength(got);
    value->setFormat(INTERNAL_TYPE_RAW);
    value->setBytesRemaining(MemoRef.Length - offset - got);
    return UTSUCCESS;
}

// --- Changing -----------------------------------------------------------------------

UtStatus DbaseFileCursor::prepareForInsert() {
    if (prepareBuffers() != UTSUCCESS || requireWritable() != UTSUCCESS)
        return UTFAILURE;
    shared()->getTable()->blankRecord(Build.data());
    PendingMemos.clear();
    Building = true;
    BuildingInsert = true;
    if (applyDefaults() != UTSUCCESS) {
        abortRecordModification();
        return UTFAILURE;
    }
    return UTSUCCESS;
}

// A column the insert does not set keeps its default, and a column without
// one its blank form (which reads as NULL).
UtStatus DbaseFileCursor::applyDefaults() {
    for (U16 column = 0; column < getNumFields(); ++column) {
        FlatDataValue* value = shared()->getSharedField(column)->getDefaultValue();
        if (value && updateField(column, value) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// A column declared NOT NULL must hold a value in the record about to be
// written, whether the statement left it NULL or never set it.
UtStatus DbaseFileCursor::checkRequiredFields() {
    for (U16 column = 0; column < getNumFields(); ++column) {
        if (shared()->getSharedField(column)->getNullable() != SQL_NO_NULLS)
            continue;
        const DbaseField& field = shared()->getColumnField(column);
        bool null = false;
        if (dbaseIsMemoField(field, shared()->getFlavor())) {
            const auto tableField = U16(&field - shared()->getTable()->getFields().data());
            auto pending = std::find_if(PendingMemos.begin(), PendingMemos.end(),
                                        [&](const PendingMemo& memo) { return memo.TableField == tableField; });
            null = pending != PendingMemos.end() ? pending->Null
                                                 : dbaseReadMemoPointer(field, Build.data()) == 0;
        } else {
            FlatDataValue value;
            if (Codec.decode(field, Build.data(), &value) != UTSUCCESS)
                return UTFAILURE;
            null = value.isValueNull();
        }
        if (null) {
            addNativeResourceError(BASE_STATE_INTEGRITY, FLATMSG_NULL_NOT_ALLOWED, field.Name);
            return UTFAILURE;
        }
    }
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::prepareForUpdate() {
    if (prepareBuffers() != UTSUCCESS || requireWritable() != UTSUCCESS ||
        requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    // The change starts from the record as the file holds it now: another
    // cursor may have changed it since this one read it, and its fields
    // (memo pointers among them) must not be written back stale.
    bool live = false;
    if (readCurrent(Recno, &live) != UTSUCCESS)
        return UTFAILURE;
    if (!live)
        return dbaseFail(DBASEMSG_RECORD_OUT_OF_RANGE, shared()->getTable()->getPath(), "deleted");
    Build = Record;
    PendingMemos.clear();
    Building = true;
    BuildingInsert = false;
    return UTSUCCESS;
}

void DbaseFileCursor::abortRecordModification() {
    Building = false;
    PendingMemos.clear();
}

UtStatus DbaseFileCursor::keepMemo(U16 tableField, const DbaseField& field,
                                   const FlatDataValue* value) {
    auto pending = std::find_if(PendingMemos.begin(), PendingMemos.end(),
                                [&](const PendingMemo& memo) { return memo.TableField == tableField; });
    try {
        if (pending == PendingMemos.end())
            pending = PendingMemos.insert(PendingMemos.end(), PendingMemo{tableField, true, false, {}, {}});
        // A long value comes in chunks: one past the first continues it.
        const bool continued = value->getOffset() > 0 && !pending->Null;
        if (!continued) {
            pending->Null = value->isValueNull();
            pending->Binary = !dbaseIsTextMemoField(field, shared()->getFlavor());
            pending->Bytes.clear();
            pending->Carry.clear();
        }
        if (pending->Null)
            return UTSUCCESS;
        const U8* bytes = static_cast<const U8*>(value->getValueBuffer());
        U32 length = value->getValueLength();
        // The whole value's size is known from its first chunk: room for it
        // at once keeps a long value from being copied as it grows.
        if (!continued)
            pending->Bytes.reserve(size_t(length) + value->getBytesRemaining());
        if (pending->Binary) {
            pending->Bytes.insert(pending->Bytes.end(), bytes, bytes + length);
            return UTSUCCESS;
        }
        if (!pending->Carry.empty()) {
            pending->Carry.insert(pending->Carry.end(), bytes, bytes + length);
            MemoScratch.swap(pending->Carry);
            pending->Carry.clear();
            bytes = MemoScratch.data();
            length = U32(MemoScratch.size());
        }
        const U32 whole = value->getBytesRemaining() == 0 ? length : wholeUtf8Prefix(bytes, length);
        // A chunk is converted into scratch space of its own, sized for the
        // widest encoding, so the value itself grows by what it holds.
        MemoConverted.resize(4 * size_t(whole) + 16);
        U32 converted = 0;
        if (shared()->getCodePage()->fromUtf8(bytes, whole, MemoConverted.data(),
                                              U32(MemoConverted.size()), &converted,
                                              field.Name) != UTSUCCESS)
            return UTFAILURE;
        pending->Bytes.insert(pending->Bytes.end(), MemoConverted.data(), MemoConverted.data() + converted);
        pending->Carry.assign(bytes + whole, bytes + length);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    return UTSUCCESS;
}

// A changed memo goes to new blocks and its old value stays where it was:
// freeing it for reuse would let the next value overwrite it while another
// cursor, of this connection or another, still reads it in chunks.
UtStatus DbaseFileCursor::writeMemos() {
    const std::vector<DbaseField>& fields = shared()->getTable()->getFields();
    for (const PendingMemo& pending : PendingMemos) {
        const DbaseField& field = fields[pending.TableField];
        U32 block = 0;
        if (!pending.Null) {
            DbaseMemoFile* memo = shared()->getMemo();
            if (!memo)
                return dbaseFail(DBASEMSG_MEMO_MISSING, shared()->getMissingMemoPath().c_str());
            if (memo->write(pending.Bytes.data(), U32(pending.Bytes.size()), pending.Binary,
                            &block) != UTSUCCESS)
                return UTFAILURE;
        }
        dbaseWriteMemoPointer(field, block, Build.data());
        Codec.setNullFlag(field, Build.data(), pending.Null && field.NullBit >= 0);
    }
    PendingMemos.clear();
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::updateField(U16 field, FlatDataValue* value) {
    if (!Building)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    if (field >= getNumFields())
        return dbaseFail(DBASEMSG_FIELD_NOT_UPDATABLE, "ROWID");
    const DbaseField& column = shared()->getColumnField(field);
    if (dbaseIsAutoIncrementField(column))
        return dbaseFail(DBASEMSG_FIELD_NOT_UPDATABLE, column.Name);
    if (dbaseIsMemoField(column, shared()->getFlavor())) {
        const auto tableField = U16(&column - shared()->getTable()->getFields().data());
        return keepMemo(tableField, column, value);
    }
    return Codec.encode(column, value, Build.data());
}

void DbaseFileCursor::computeKeys(const U8* record, std::vector<std::vector<U8>>* keys) const {
    const U16 count = shared()->getIndexCount();
    keys->resize(count);
    for (U16 k = 0; k < count; ++k) {
        DbaseIndex* index = shared()->getDbaseIndex(k);
        (*keys)[k].resize(index->getTotalKeyLength());
        index->keyOfRecord(record, (*keys)[k].data());
    }
}

UtStatus DbaseFileCursor::checkUnique(const std::vector<std::vector<U8>>& keys, U32 recno,
                                      const std::vector<std::vector<U8>>* oldKeys) {
    for (U16 k = 0; k < keys.size(); ++k) {
        DbaseIndex* index = shared()->getDbaseIndex(k);
        if (!index->isAnsiUnique())
            continue;
        DbaseNdxFile* ndx = index->getFile();
        if (oldKeys && ndx->compareKeys(keys[k].data(), (*oldKeys)[k].data()) == 0)
            continue;
        bool found = false;
        U32 holder = 0;
        if (ndx->find(keys[k].data(), &found, &holder) != UTSUCCESS)
            return UTFAILURE;
        if (found && holder != recno)
            return dbaseFail(DBASEMSG_DUPLICATE_KEY, ndx->getPath(), nullptr, BASE_STATE_INTEGRITY);
    }
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::insertLocked(U32* recno) {
    DbaseTableFile* table = shared()->getTable();
    if (takeGeneratedValues(table, &Codec, Build.data()) != UTSUCCESS ||
        checkRequiredFields() != UTSUCCESS)
        return UTFAILURE;
    computeKeys(Build.data(), &Keys);
    if (checkUnique(Keys, 0, nullptr) != UTSUCCESS || writeMemos() != UTSUCCESS ||
        table->appendRecord(Build.data(), recno) != UTSUCCESS)
        return UTFAILURE;
    for (U16 k = 0; k < Keys.size(); ++k) {
        if (shared()->getDbaseIndex(k)->getFile()->insert(Keys[k].data(), *recno) == UTSUCCESS)
            continue;
        // The record cannot be in every index: it must not be live in any.
        for (U16 done = 0; done < k; ++done)
            quietly(shared()->getDbaseIndex(done)->getFile()->remove(Keys[done].data(), *recno));
        Build[0] = DBASE_DELETED;
        quietly(table->writeRecord(*recno, Build.data()));
        return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::insertRecord() {
    if (!Building || !BuildingInsert)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    DbaseFileLock lock(shared()->getTable());
    if (!lock.isHeld())
        return UTFAILURE;
    U32 recno = 0;
    const UtStatus status = insertLocked(&recno);
    Building = false;
    if (status != UTSUCCESS)
        return UTFAILURE;
    Record = Build;
    standOn(recno);
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::updateLocked() {
    DbaseTableFile* table = shared()->getTable();
    // The keys to replace are those of the record as the file holds it now.
    if (table->readRecord(Recno, Old.data()) != UTSUCCESS)
        return UTFAILURE;
    if (Old[0] == DBASE_DELETED)
        return dbaseFail(DBASEMSG_RECORD_OUT_OF_RANGE, table->getPath(), "deleted");
    Build[0] = DBASE_LIVE;
    if (checkRequiredFields() != UTSUCCESS)
        return UTFAILURE;
    computeKeys(Old.data(), &OldKeys);
    computeKeys(Build.data(), &Keys);
    if (checkUnique(Keys, Recno, &OldKeys) != UTSUCCESS || writeMemos() != UTSUCCESS ||
        table->writeRecord(Recno, Build.data()) != UTSUCCESS)
        return UTFAILURE;
    for (U16 k = 0; k < Keys.size(); ++k) {
        DbaseNdxFile* ndx = shared()->getDbaseIndex(k)->getFile();
        if (ndx->compareKeys(Keys[k].data(), OldKeys[k].data()) == 0)
            continue;
        if (ndx->remove(OldKeys[k].data(), Recno) != UTSUCCESS ||
            ndx->insert(Keys[k].data(), Recno) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::updateRecord() {
    if (!Building || BuildingInsert || requireCurrent() != UTSUCCESS)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    DbaseFileLock lock(shared()->getTable());
    if (!lock.isHeld())
        return UTFAILURE;
    const UtStatus status = updateLocked();
    Building = false;
    if (status != UTSUCCESS)
        return UTFAILURE;
    Record = Build;
    MemoField = FLAT_NO_FIELD;
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::deleteLocked() {
    DbaseTableFile* table = shared()->getTable();
    if (table->readRecord(Recno, Old.data()) != UTSUCCESS)
        return UTFAILURE;
    if (Old[0] == DBASE_DELETED)
        return UTSUCCESS;
    computeKeys(Old.data(), &OldKeys);
    Old[0] = DBASE_DELETED;
    if (table->writeRecord(Recno, Old.data()) != UTSUCCESS)
        return UTFAILURE;
    for (U16 k = 0; k < OldKeys.size(); ++k)
        if (shared()->getDbaseIndex(k)->getFile()->remove(OldKeys[k].data(), Recno) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus DbaseFileCursor::deleteRecord() {
    if (requireCurrent() != UTSUCCESS || requireWritable() != UTSUCCESS)
        return UTFAILURE;
    DbaseFileLock lock(shared()->getTable());
    if (!lock.isHeld() || deleteLocked() != UTSUCCESS)
        return UTFAILURE;
    Record[0] = DBASE_DELETED;
    // The table forgets the lock of a deleted record without releasing it,
    // so it is released here; the record is deleted whatever the release says.
    quietly(shared()->getTable()->unlockRecord(Recno));
    return UTSUCCESS;
}

// The record was read before its lock was taken, and another connection
// may have changed it in between: it is read again under the lock, so that
// new values computed from the current ones (SET n = n + 1) start from what
// the file holds and no other change is lost.
UtStatus DbaseFileCursor::lockRecord(void*) {
    if (requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    DbaseTableFile* table = shared()->getTable();
    const U32 recno = Recno;
    if (table->lockRecord(recno) != UTSUCCESS)
        return UTFAILURE;
    bool live = false;
    const UtStatus read = readCurrent(recno, &live);
    if (read == UTSUCCESS && live)
        return UTSUCCESS;
    if (read == UTSUCCESS)
        dbaseFail(DBASEMSG_RECORD_OUT_OF_RANGE, table->getPath(), "deleted");
    quietly(table->unlockRecord(recno));
    return UTFAILURE;
}
