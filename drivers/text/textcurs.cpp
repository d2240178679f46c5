/*
 * Reads a text table by scan or by record handle, and gathers the changes made through it until a
 * commit writes them. The cursor stands on one record at a time, either one the Reader holds from
 * the file or one copied from the gathered changes; OnRecord and OnGathered say which, and
 * fieldText hides the difference. Handles carry an offset, a row number and a file tag, and an
 * offset counts only for the file its tag names. To change a record, call prepareForInsert or
 * prepareForUpdate, then updateField, then insertRecord or updateRecord. The table's description
 * and the pending changes live in the shared descriptor.
 */
#include "textcurs.h"

#include "basediag.h"
#include "bos.h"
#include "flatcomn.h"
#include "flatconn.h"
#include "flatdatavalue.h"
#include "flatsfld.h"
#include "textconn.h"
#include "textmsg.h"
#include "textshar.h"
#include "uterror.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace {

// The page of getMaxPages.
constexpr U64 TEXT_PAGE = 4096;

}  // namespace

TextFileCursor::~TextFileCursor() {
    // Changes this cursor gathered and left pending go with it. GatheredIn is set in gather(), so
    // a cursor that only read has nothing to drop.
    if (GatheredIn)
        GatheredIn->dropPending(this);
}

// The cast relies on openTable, which attaches text descriptors to this cursor.
TextSharedDesc* TextFileCursor::shared() const { return static_cast<TextSharedDesc*>(getFile()); }

// --- Opening ------------------------------------------------------------------------

UtStatus TextFileCursor::openTable(const U8* qualifier, const U8*, const U8* tableName, FlatResultSetGlobalInfo*,
                                   const U8*) {
    auto* connection = static_cast<TextConnection*>(getFlatOwnerCon());
    char path[BOS_MAX_PATH];
    if (connection->getExistingTablePath(qualifier, tableName, path) != UTSUCCESS)
        return UTFAILURE;
    // A table already described on this connection is shared, so its cursors see the same columns,
    // dialect and pending changes.
    FlatSharedDesc* open = connection->findSharedDesc(reinterpret_cast<const U8*>(path));
    // A table described while the connection was read only is described
    // again, writable.
    if (open && !connection->isOpenReadOnly() && static_cast<TextSharedDesc*>(open)->isOpenedForReadOnlyConnection()) {
        connection->removeSharedDesc(open, true, true);
        open = connection->findSharedDesc(reinterpret_cast<const U8*>(path));
    }
    if (open) {
        setFile(open);
        return prepareCodec();
    }
    auto* desc = new TextSharedDesc(connection, this);
    if (!desc)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    // The codec is prepared after the open because it needs the dialect that the open settles.
    if (desc->open(connection, path) == UTSUCCESS && prepareCodec() == UTSUCCESS)
        return UTSUCCESS;
    // A half-described table must not stay open for the next cursor.
    setFile(nullptr);
    connection->removeSharedDesc(desc, true, true);
    return UTFAILURE;
}

UtStatus TextFileCursor::prepareCodec() {
    // The codec depends on DecimalComma alone, so one preparation serves the cursor from then on.
    if (Prepared)
        return UTSUCCESS;
    Codec = TextFieldCodec(shared()->getDialect().DecimalComma);
    Prepared = true;
    return UTSUCCESS;
}

bool TextFileCursor::isReadOnly() { return FlatFileCursor::isReadOnly() || getFlatOwnerCon()->isOpenReadOnly(); }

UtStatus TextFileCursor::requireCurrent() const {
    return OnRecord ? UTSUCCESS : baseFailStatus(BASE_STATE_CURSOR_STATE);
}

UtStatus TextFileCursor::requireWritable() const {
    // The access mode may have turned read only after the table was opened.
    if (shared()->isReadOnly() || getFlatOwnerCon()->isOpenReadOnly())
        return textFail(TEXTMSG_READ_ONLY, shared()->getPath().c_str());
    return UTSUCCESS;
}

UtStatus TextFileCursor::getMaxPages(U32* pages) {
    struct stat info;
    // A file that cannot be looked at gives 0xFFFFFFFF rather than an error. A known size is
    // rounded up, so 4097 bytes make 2 pages, and is capped one lower, so that it cannot be
    // mistaken for the unknown value.
    if (stat(shared()->getPath().c_str(), &info) != 0) {
        *pages = 0xFFFFFFFF;
        return UTSUCCESS;
    }
    *pages = U32(std::min<U64>((U64(info.st_size) + TEXT_PAGE - 1) / TEXT_PAGE, 0xFFFFFFFE));
    return UTSUCCESS;
}

// --- Reading ------------------------------------------------------------------------

UtStatus TextFileCursor::openReader() {
    // The descriptor looks at the file first, so that the tag compared next is the current file's.
    // A reader on that same file is kept; otherwise it is opened again and its tag recorded for
    // the handles made from it.
    if (shared()->refreshFile() != UTSUCCESS)
        return UTFAILURE;
    if (Reader.isOpen() && ReaderTag == shared()->getFileTag())
        return UTSUCCESS;
    if (Reader.open(shared()->getPath(), shared()->getDialect()) != UTSUCCESS)
        return UTFAILURE;
    ReaderTag = shared()->getFileTag();
    return UTSUCCESS;
}

// A commit of another process appends under the file's lock: the size read
// under a shared lock ends on a whole record.
UtStatus TextFileCursor::readScanEnd() {
    const int fd = open(shared()->getPath().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    bool good = fd >= 0;
    if (good) {
        const bool locked = flock(fd, LOCK_SH) == 0;
        good = fstat(fd, &info) == 0;
        if (locked)
            flock(fd, LOCK_UN);
        close(fd);
    }
    if (!good)
        return textFail(TEXTMSG_FILE_LOCK, shared()->getPath().c_str(), std::strerror(errno));
    ScanEnd = U64(info.st_size);
    return UTSUCCESS;
}

UtStatus TextFileCursor::resetCursor() {
    // The reader stays open, so a new scan of the same file need not open it again.
    Scanning = false;
    OnRecord = false;
    return UTSUCCESS;
}

UtStatus TextFileCursor::getNewFirstRecord(unsigned int* eof, FlatIndexRange*) {
    OnRecord = false;
    Scanning = false;
    if (prepareCodec() != UTSUCCESS || openReader() != UTSUCCESS || readScanEnd() != UTSUCCESS ||
        Reader.seek(Reader.dataStart(), 1) != UTSUCCESS)
        return UTFAILURE;
    // The header is read as a record and passed over before counting starts, so the first data
    // record is row 1. A file with no header record to read is at its end at once.
    if (shared()->getDialect().Header) {
        bool atEnd = false;
        if (Reader.next(atEnd) != UTSUCCESS)
            return UTFAILURE;
        if (atEnd) {
            *eof = 1;
            return UTSUCCESS;
        }
    }
    // Scanning is set only after the header was passed: if a step above fails, getNextRecord
    // reports the end instead of reading from an unknown place.
    Scanning = true;
    ScanRow = 0;
    ScanMoved = false;
    return scanNext(eof);
}

UtStatus TextFileCursor::getNextRecord(unsigned int* eof) {
    if (!Scanning) {
        OnRecord = false;
        *eof = 1;
        return UTSUCCESS;
    }
    // A fetch by handle or a commit has taken the reader off the scan's path. Going back to
    // ScanNext resumes after the last scanned record; without it the scan would continue after the
    // fetched one.
    if (ScanMoved) {
        if (openReader() != UTSUCCESS || Reader.seek(ScanNext) != UTSUCCESS)
            return UTFAILURE;
        ScanMoved = false;
    }
    return scanNext(eof);
}

UtStatus TextFileCursor::scanNext(unsigned int* eof) {
    bool atEnd = false;
    if (Reader.next(atEnd) != UTSUCCESS) {
        Scanning = false;
        OnRecord = false;
        return UTFAILURE;
    }
    // The end was fixed when the scan began. With ScanEnd at 500, a record that a later commit
    // appended at offset 500 is not returned, so a statement does not meet rows added behind its
    // scan.
    if (atEnd || Reader.recordOffset() >= ScanEnd) {
        Scanning = false;
        OnRecord = false;
        *eof = 1;
        return UTSUCCESS;
    }
    // The place of the next record is kept before the shape is checked, so a ragged record fails
    // its own fetch and the scan can still go on after it.
    ScanNext = Reader.recordEnd();
    *eof = 0;
    return standOnRead(TextRecordHandle{Reader.recordOffset(), ++ScanRow, ReaderTag});
}

// The handle is taken over before the check, but OnRecord stays set only if the field count is
// acceptable, so no field of a refused record can be read.
UtStatus TextFileCursor::standOnRead(const TextRecordHandle& handle) {
    Current = handle;
    OnGathered = false;
    OnRecord = true;
    if (checkShape() == UTSUCCESS)
        return UTSUCCESS;
    OnRecord = false;
    return UTFAILURE;
}

// Puts the cursor on a record that exists in the pending changes. Fields then come from Gathered,
// wherever the Reader happens to stand.
void TextFileCursor::standOnGathered(const TextPendingRecord& record, const TextRecordHandle& handle) {
    Gathered = record;
    Current = handle;
    OnGathered = true;
    OnRecord = true;
}

std::string TextFileCursor::recordSubject() const {
    // A line number of zero is taken as unknown, and the byte offset names the record instead.
    if (Reader.lineNumber())
        return shared()->getPath() + " line " + std::to_string(Reader.lineNumber());
    return shared()->getPath() + " offset " + std::to_string(Reader.recordOffset());
}

// Compares the field count with the column count. With 3 columns, a record of 2 fields passes
// unless the setting is Error, and one of 4 passes only under Ignore. Fields that are missing then
// read as empty, and surplus ones are out of getFieldData's reach.
UtStatus TextFileCursor::checkShape() const {
    const U32 fields = Reader.fieldCount();
    const U32 columns = U32(shared()->getColumns().size());
    const TextRagged ragged = shared()->getOptions().Ragged;
    if (fields == columns || (fields < columns && ragged != TextRagged::Error) ||
        (fields > columns && ragged == TextRagged::Ignore))
        return UTSUCCESS;
    try {
        const std::string detail = std::to_string(fields) + " fields, " + std::to_string(columns) + " columns";
        return textFail(TEXTMSG_RAGGED_RECORD, recordSubject().c_str(), detail.c_str());
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

// Finds a record by its handle, looking at this cursor's pending changes before the file. A record
// that is gone is no failure: the call succeeds and the row status stays 3, and it becomes 0 only
// when the cursor stands on the record.
UtStatus TextFileCursor::getRandomRecord(const void* handle, U16* rowStatus) {
    TextRecordHandle wanted;
    std::memcpy(&wanted, handle, sizeof wanted);
    *rowStatus = 3;
    OnRecord = false;
    // The reader may be moved below, so a running scan has to find its place again.
    if (Scanning)
        ScanMoved = true;
    if (prepareCodec() != UTSUCCESS)
        return UTFAILURE;
    const TextPendingChanges* pending = shared()->findPending(this);
    // For a gathered insert, Offset is an index into Inserts and not a place in the file. An empty
    // slot there is an insert that was deleted again.
    if (wanted.FileTag == TEXT_PENDING_TAG) {
        if (pending && wanted.Offset < pending->Inserts.size() && pending->Inserts[wanted.Offset]) {
            standOnGathered(*pending->Inserts[wanted.Offset], wanted);
            *rowStatus = 0;
        }
        return UTSUCCESS;
    }
    // A record of a file that was replaced since is not in the table's file.
    // The reader's file is the table's when the handles of a sort or a
    // join come back one after another: the file is looked at only when a
    // handle names another.
    if (!Reader.isOpen() || wanted.FileTag != ReaderTag) {
        if (shared()->refreshFile() != UTSUCCESS)
            return UTFAILURE;
        if (wanted.FileTag != shared()->getFileTag())
            return UTSUCCESS;
    }
    // A record this cursor deleted counts as gone although the file still holds its bytes until
    // the commit.
    if (pending && pending->Deletes.count(wanted.Offset))
        return UTSUCCESS;
    if (pending) {
        // The updated version is returned in place of the file's, so the cursor sees its own
        // uncommitted change.
        const auto updated = pending->Updates.find(wanted.Offset);
        if (updated != pending->Updates.end()) {
            standOnGathered(updated->second, wanted);
            *rowStatus = 0;
            return UTSUCCESS;
        }
    }
    // An offset before the data, such as the header's, names no row.
    if (wanted.Offset < shared()->getDataOffset())
        return UTSUCCESS;
    bool atEnd = false;
    if ((wanted.FileTag != ReaderTag && openReader() != UTSUCCESS) || Reader.seek(wanted.Offset) != UTSUCCESS ||
        Reader.next(atEnd) != UTSUCCESS)
        return UTFAILURE;
    // The record that was read must begin exactly at the wanted offset; otherwise the handle does
    // not name one.
    if (atEnd || Reader.recordOffset() != wanted.Offset)
        return UTSUCCESS;
    if (standOnRead(wanted) != UTSUCCESS)
        return UTFAILURE;
    *rowStatus = 0;
    return UTSUCCESS;
}

UtStatus TextFileCursor::getRecordHandle(void* buffer) {
    if (requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    // The handle leaves as raw bytes, which getRandomRecord copies back in the same way. Copying
    // bytes asks no alignment of the buffer.
    std::memcpy(buffer, &Current, sizeof Current);
    return UTSUCCESS;
}

// Brings a stored handle up to date after a commit. The caller's bytes are written only if the
// descriptor changed the handle.
UtStatus TextFileCursor::transformRecordHandle(void* handle, unsigned int* changed) {
    TextRecordHandle moved;
    std::memcpy(&moved, handle, sizeof moved);
    *changed = shared()->transformHandle(&moved) ? 1 : 0;
    if (*changed)
        std::memcpy(handle, &moved, sizeof moved);
    return UTSUCCESS;
}

// The current record's fields stay the old file's, which the reader still
// holds; the scan goes on in the new file where the old one's next record
// went, and ends where its last one did.
UtStatus TextFileCursor::patchRecordHandles() {
    const TextHandleMoves& moves = shared()->getMoves();
    // A commit that only appended keeps the file and its tag, so there is nothing to move. A
    // reader on some other file has no offsets that these moves describe.
    if (moves.OldTag == moves.NewTag || ReaderTag != moves.OldTag)
        return UTSUCCESS;
    // The handle of a gathered record is left as it is here.
    if (OnRecord && !OnGathered)
        moves.transform(&Current);
    if (!Scanning)
        return UTSUCCESS;
    S64 rows = 0;
    S64 ignored = 0;
    // Both the offset and the row count move. If one row before this place was deleted, rows is
    // -1: a ScanRow of 5 becomes 4, and the next record scanned is row 5 of the new file.
    ScanNext = moves.movedOffset(ScanNext, &rows);
    ScanRow = U32(S64(ScanRow) + rows);
    ScanEnd = moves.movedOffset(ScanEnd, &ignored);
    // The reader is not reopened here, since the current record's fields are still read from it.
    // getNextRecord does that when the scan goes on.
    ScanMoved = true;
    return UTSUCCESS;
}

// Returns a view of the field's text, to be used before the cursor moves or its record changes. A
// field beyond the record's end reads as empty and unquoted, the form that a commit writes as
// null.
std::string_view TextFileCursor::fieldText(U16 field, bool* quoted) const {
    if (OnGathered) {
        if (field >= Gathered.size()) {
            *quoted = false;
            return {};
        }
        *quoted = Gathered[field].Quoted;
        return Gathered[field].Text;
    }
    if (field >= Reader.fieldCount()) {
        *quoted = false;
        return {};
    }
    *quoted = Reader.isQuoted(field);
    return Reader.field(field);
}

UtStatus TextFileCursor::badValue(U16 field, std::string_view text) const {
    try {
        // The value is cut to its first 40 bytes, with "..." to show the cut, so that a huge field
        // does not flood the message.
        std::string detail = std::string("column ") + reinterpret_cast<const char*>(getSharedField(field)->getFieldName()) +
                             ": \"" + std::string(text.substr(0, 40)) + (text.size() > 40 ? "...\"" : "\"");
        // A gathered record has no line in the file, and the reader may stand on another record,
        // so only the path is named.
        const std::string subject = OnGathered ? shared()->getPath() : recordSubject();
        return textFail(TEXTMSG_BAD_VALUE, subject.c_str(), detail.c_str());
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

// Finds the current record's row number by counting from the start of the file, for records
// reached by a handle without one. It uses a reader of its own, so the cursor's reader and scan
// keep their place. The cost grows with the record's distance from the start.
UtStatus TextFileCursor::countRow() {
    TextReader counter;
    bool atEnd = false;
    if (counter.open(shared()->getPath(), shared()->getDialect()) != UTSUCCESS ||
        (shared()->getDialect().Header && counter.next(atEnd) != UTSUCCESS))
        return UTFAILURE;
    U32 row = 0;
    while (!atEnd) {
        if (counter.next(atEnd) != UTSUCCESS)
            return UTFAILURE;
        // Offsets only rise, so once one is past the wanted record, that record cannot follow and
        // the count fails.
        if (atEnd || counter.recordOffset() > Current.Offset)
            break;
        ++row;
        if (counter.recordOffset() == Current.Offset) {
            // The number is kept in the handle, so asking again for the same record does not count
            // again.
            Current.Row = row;
            return UTSUCCESS;
        }
    }
    return baseFailStatus(BASE_STATE_GENERAL_ERROR);
}

UtStatus TextFileCursor::getFieldData(U16 field, FlatDataValue* value) {
    if (requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    if (field == ROWID_FIELD_NUM) {
        // Zero means that the row is not known yet. A record inserted but not committed has no
        // place in the file, so it is not counted and its row id is 0.
        if (Current.Row == 0 && Current.FileTag != TEXT_PENDING_TAG && countRow() != UTSUCCESS)
            return UTFAILURE;
        RowId = Current.Row;
        // The value is given the address of a member, not of a local, so the number is still there
        // after this call returns.
        value->setValueBuffer(&RowId, false);
        value->setValueLength(sizeof RowId);
        value->setFormat(INTERNAL_TYPE_F64);
        value->setBytesRemaining(0);
        return UTSUCCESS;
    }
    const std::vector<TextColumn>& columns = shared()->getColumns();
    if (field >= columns.size())
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    bool quoted = false;
    const std::string_view text = fieldText(field, &quoted);
    // The quoted flag goes along with the text because the text alone cannot tell a quoted empty
    // field from an unquoted one.
    if (Codec.read(columns[field], text, quoted, value))
        return UTSUCCESS;
    return badValue(field, text);
}

// --- Changes ------------------------------------------------------------------------

TextPendingChanges* TextFileCursor::gather() {
    // Noted before the changes are asked for, so the destructor knows where to drop them even if
    // that call throws.
    GatheredIn = shared();
    return shared()->pendingFor(this);
}

UtStatus TextFileCursor::prepareForInsert() {
    if (requireWritable() != UTSUCCESS)
        return UTFAILURE;
    try {
        // Every column gets a fresh field, so nothing of an earlier record remains in columns that
        // updateField does not set.
        Build.assign(shared()->getColumns().size(), TextPendingField{});
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    // Set last: updateField and insertRecord refuse to work until the preparation has succeeded.
    Building = true;
    return UTSUCCESS;
}

// A change starts from the record as the commit has it so far.
UtStatus TextFileCursor::prepareForUpdate() {
    if (requireWritable() != UTSUCCESS || requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    try {
        // The record is built to the column count whatever its own length. With 3 columns, a
        // record of 2 fields gains an empty third, and a fourth field is left out, so an updated
        // record is written with exactly 3.
        const size_t columns = shared()->getColumns().size();
        Build.resize(columns);
        for (U16 k = 0; k < columns; ++k) {
            bool quoted = false;
            Build[k].Text.assign(fieldText(k, &quoted));
            Build[k].Quoted = quoted;
        }
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    Building = true;
    return UTSUCCESS;
}

// Changes only the record being built. The pending changes and the current record stay as they are
// until insertRecord or updateRecord.
UtStatus TextFileCursor::updateField(U16 field, FlatDataValue* value) {
    if (!Building || field >= Build.size())
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    try {
        return Codec.write(shared()->getColumns()[field], value, &Build[field].Text, &Build[field].Quoted,
                           getSharedField(field)->getFieldName());
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

UtStatus TextFileCursor::insertRecord() {
    if (!Building)
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    // Cleared before the work, so each record needs its own preparation, even after a failure.
    Building = false;
    try {
        TextPendingChanges* pending = gather();
        pending->Inserts.emplace_back(Build);
        // The handle's offset is the index of the new slot: the first insert gets 0, the second 1.
        // The cursor then stands on the inserted record.
        standOnGathered(Build, TextRecordHandle{pending->Inserts.size() - 1, 0, TEXT_PENDING_TAG});
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    return UTSUCCESS;
}

UtStatus TextFileCursor::updateRecord() {
    if (!Building || requireCurrent() != UTSUCCESS)
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    Building = false;
    try {
        TextPendingChanges* pending = gather();
        if (Current.FileTag == TEXT_PENDING_TAG) {
            // Updating an uncommitted insert replaces the record in its slot, so the commit sees a
            // single insert and no update. An index outside the list throws and is reported as an
            // error.
            pending->Inserts.at(Current.Offset) = Build;
        } else {
            // The pending offsets belong to one file. An offset from another file could fall on a
            // different record there, so it is refused.
            if (Current.FileTag != pending->FileTag)
                return textFail(TEXTMSG_TABLE_REPLACED, shared()->getPath().c_str());
            // Updates are kept by offset, so a second update of a record replaces the first.
            pending->Updates[Current.Offset] = Build;
        }
        standOnGathered(Build, Current);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    } catch (const std::out_of_range&) {
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    }
    return UTSUCCESS;
}

UtStatus TextFileCursor::deleteRecord() {
    if (requireWritable() != UTSUCCESS || requireCurrent() != UTSUCCESS)
        return UTFAILURE;
    try {
        TextPendingChanges* pending = gather();
        if (Current.FileTag == TEXT_PENDING_TAG) {
            // The slot is emptied but not removed, because the handles of later inserts are
            // indexes into this list and would otherwise name the wrong records.
            if (Current.Offset < pending->Inserts.size())
                pending->Inserts[Current.Offset].reset();
        } else {
            if (Current.FileTag != pending->FileTag)
                return textFail(TEXTMSG_TABLE_REPLACED, shared()->getPath().c_str());
            // An offset must not be in both sets. The rewrite walks updates and deletes together
            // in order, and would meet the offset a second time after passing its record, then
            // refuse the commit.
            pending->Updates.erase(Current.Offset);
            pending->Deletes.insert(Current.Offset);
        }
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    // The deleted record can no longer be read, but a running scan is not disturbed and goes on
    // with the next one.
    OnRecord = false;
    return UTSUCCESS;
}
