#include "dbasefile.h"

#include "dbasefileformat.h"
#include "dbasemsg.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr U8 FIELD_AUTOINCREMENT_BIT = 0x08;

bool isKnownType(char type)
{
    return type != 0 && std::strchr("CNFDLMBGPI+O@TYVQW0", type) != nullptr;
}

// Bytes stored in binary form: blank is all zero bytes.
bool isBinaryField(const DbaseField& field, DbaseFlavor flavor)
{
    switch (field.Type) {
    case 'I':
    case '+':
    case 'O':
    case '@':
    case 'T':
    case 'Y':
    case 'Q':
    case '0':
        return true;
    default:
        return dbaseIsMemoType(field.Type, flavor) ? field.isBinaryMemoPointer()
                                                   : field.Type == 'B';
    }
}

// Names in files: some tools write lower case and bytes of a code page, so
// any letter and any byte >= 0x80 is accepted; blanks and controls are not.
bool isStoredNameByte(U8 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c >= 0x80;
}

std::string fieldDetail(std::size_t index, const char* name, const char* fault)
{
    std::string detail = "field " + std::to_string(index + 1);
    if (name && *name)
        detail.append(" ").append(name);
    return detail.append(": ").append(fault);
}

}  // namespace

// --- Opening ----------------------------------------------------------------

DbaseTableFile::~DbaseTableFile() { close(); }

void DbaseTableFile::close()
{
    // Closing the descriptor releases every lock it holds. A failing close
    // of a file that has no pending writes loses nothing, so it is not
    // reported.
    Journal.detach(File);
    if (File != BOS_NO_FILE && bosFileClose(File) != UTSUCCESS)
        UtErrorKeeper::clearLastError();
    File = BOS_NO_FILE;
    ReadOnly = false;
    Fields.clear();
    NullFlagsIndex = -1;
    Block.clear();
    Block.shrink_to_fit();
    BlockFirst = BlockCount = 0;
    FileLockDepth = 0;
    LockedRecords.clear();
    RecordCount = 0;
}

UtStatus DbaseTableFile::open(const char* path, bool readOnly)
{
    close();
    try {
        Path = path;
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    if (openFile(readOnly) != UTSUCCESS)
        return UTFAILURE;
    if (recoverUnfinishedCommit() != UTSUCCESS || readHeader() != UTSUCCESS ||
        (!ReadOnly && (Journal.setTable(Path.c_str(), Sync) != UTSUCCESS ||
                       Journal.attach(File, Path.c_str()) != UTSUCCESS))) {
        close();
        return UTFAILURE;
    }
    return UTSUCCESS;
}

// The rollback runs under the file lock, so that the journal of a writer in
// the middle of its commit is never taken for a dead one's. A read-only
// open takes a descriptor of its own that can hold the lock.
UtStatus DbaseTableFile::recoverUnfinishedCommit()
{
    bool exists = false;
    if (bosexist(DbaseJournal::pathOf(Path.c_str()).c_str(), &exists) != UTSUCCESS)
        return UTFAILURE;
    if (!exists)
        return UTSUCCESS;
    BosFile writer = File;
    if (ReadOnly && bosFileOpen(Path.c_str(), BOS_OPEN_READWRITE, &writer) != UTSUCCESS) {
        UtErrorKeeper::clearLastError();
        return dbaseFail(DBASEMSG_JOURNAL_UNDO, Path.c_str(), "the table cannot be written");
    }
    int error = 0;
    UtStatus status = setLockOn(writer, F_WRLCK, DBASE_LOCK_BASE, true, &error);
    if (status != UTSUCCESS)
        dbaseFail(DBASEMSG_FILE_LOCK, Path.c_str(), std::strerror(error));
    else
        status = DbaseJournal::rollBack(Path.c_str(), Sync);
    if (writer != File)
        bosFileClose(writer);
    else
        setLockOn(writer, F_UNLCK, DBASE_LOCK_BASE, false, &error);
    return status;
}

UtStatus DbaseTableFile::openFile(bool readOnly)
{
    UtFileAttributes attributes;
    if (bosfattr(Path.c_str(), &attributes) != UTSUCCESS)
        return UTFAILURE;
    ReadOnly = readOnly || attributes.IsReadOnly;
    if (!ReadOnly) {
        if (bosFileOpen(Path.c_str(), BOS_OPEN_READWRITE, &File) == UTSUCCESS)
            return UTSUCCESS;
        if (errno != EACCES && errno != EROFS)
            return UTFAILURE;
        UtErrorKeeper::clearLastError();
        ReadOnly = true;
    }
    return bosFileOpen(Path.c_str(), BOS_OPEN_READ, &File);
}

UtStatus DbaseTableFile::readHeader()
{
    U64 fileSize;
    if (getFileSize(&fileSize) != UTSUCCESS)
        return UTFAILURE;
    std::vector<U8> header;
    try {
        header.resize(static_cast<std::size_t>(std::min<U64>(fileSize, DBASE7_HEADER_PREFIX)));
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    std::size_t got;
    if (Journal.read(File, 0, header.data(), header.size(), &got) != UTSUCCESS)
        return UTFAILURE;
    if (got == 0)
        return dbaseFail(DBASEMSG_TRUNCATED_HEADER, Path.c_str());
    Version = header[0];
    if (!dbaseFindFlavor(Version, &Flavor))
        return dbaseFail(DBASEMSG_NOT_A_TABLE, Path.c_str(),
                         ("version " + dbaseHexByte(Version)).c_str());
    U32 prefix = Flavor == DBASE_FLAVOR_DBASE7 ? DBASE7_HEADER_PREFIX : DBASE_HEADER_PREFIX;
    if (got < prefix)
        return dbaseFail(DBASEMSG_TRUNCATED_HEADER, Path.c_str());
    U32 headerCount = dbaseGetU32(&header[4]);
    HeaderLength = dbaseGetU16(&header[8]);
    RecordLength = dbaseGetU16(&header[10]);
    LanguageDriver = header[29];
    if (HeaderLength < prefix + 1)
        return dbaseFail(DBASEMSG_BAD_HEADER_LENGTHS, Path.c_str(), "header length");
    if (HeaderLength > fileSize)
        return dbaseFail(DBASEMSG_TRUNCATED_HEADER, Path.c_str());
    try {
        header.resize(HeaderLength);
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    if (Journal.read(File, 0, header.data(), header.size(), &got) != UTSUCCESS)
        return UTFAILURE;
    if (got < HeaderLength)
        return dbaseFail(DBASEMSG_TRUNCATED_HEADER, Path.c_str());
    if (readFields(header, prefix) != UTSUCCESS || assignNullBits() != UTSUCCESS)
        return UTFAILURE;
    U64 present = (fileSize - HeaderLength) / RecordLength;
    RecordCount = static_cast<U32>(std::min<U64>(headerCount, present));
    return UTSUCCESS;
}

// The descriptors run from the prefix to the terminator or, when the
// terminator is missing, as far as the header length holds whole ones.
UtStatus DbaseTableFile::readFields(const std::vector<U8>& header, U32 prefix)
{
    bool dbase7 = Flavor == DBASE_FLAVOR_DBASE7;
    bool vfp = Flavor == DBASE_FLAVOR_VISUAL_FOXPRO;
    U32 size = dbase7 ? DBASE7_DESCRIPTOR_LENGTH : DBASE_DESCRIPTOR_LENGTH;
    U32 nameRoom = dbase7 ? 32 : 11;
    U32 offset = 1;
    U32 at = prefix;
    bool hasMemo = false;
    while (at + size <= HeaderLength && header[at] != DBASE_FIELD_TERMINATOR) {
        const U8* d = &header[at];
        DbaseField field{};
        std::size_t index = Fields.size();
        U32 nameLength = 0;
        while (nameLength < nameRoom && d[nameLength] != 0)
            nameLength++;
        std::memcpy(field.Name, d, nameLength);
        while (nameLength > 0 && field.Name[nameLength - 1] == ' ')
            field.Name[--nameLength] = 0;
        if (nameLength == 0 ||
            !std::all_of(d, d + nameLength, [](U8 c) { return isStoredNameByte(c); }))
            return dbaseFail(DBASEMSG_BAD_FIELD, Path.c_str(),
                             fieldDetail(index, nullptr, "invalid name").c_str());
        U8 length;
        if (dbase7) {
            field.Type = static_cast<char>(d[32]);
            length = d[33];
            field.Decimals = d[34];
            if (field.Type == '+')
                field.AutoIncrementNext = dbaseGetU32(d + 40);
        } else {
            field.Type = static_cast<char>(d[11]);
            length = d[16];
            field.Decimals = d[17];
            if (vfp) {
                field.Flags = d[18];
                if (field.Flags & FIELD_AUTOINCREMENT_BIT) {
                    field.AutoIncrementNext = dbaseGetU32(d + 19);
                    field.AutoIncrementStep = d[23];
                }
            }
        }
        field.Length = length;
        // Text over 255 bytes keeps its width's high byte in the decimals.
        if (field.Type == 'C') {
            field.Length = static_cast<U16>(length | field.Decimals << 8);
            field.Decimals = 0;
        }
        field.NullBit = field.VarLengthBit = -1;
        if (!isKnownType(field.Type))
            return dbaseFail(DBASEMSG_BAD_FIELD, Path.c_str(),
                             fieldDetail(index, field.Name, "unknown type").c_str());
        U16 fixed = dbaseFixedWidth(field.Type, Flavor);
        bool memo = dbaseIsMemoType(field.Type, Flavor);
        bool widthOk = memo ? field.Length == 4 || field.Length == 10
                            : field.Length > 0 && (!fixed || field.Length == fixed);
        if (!widthOk)
            return dbaseFail(DBASEMSG_BAD_FIELD, Path.c_str(),
                             fieldDetail(index, field.Name, "invalid width").c_str());
        hasMemo = hasMemo || memo;
        field.Offset = offset;
        offset += field.Length;
        if (field.Type == '0' && NullFlagsIndex < 0)
            NullFlagsIndex = static_cast<int>(index);
        try {
            Fields.push_back(field);
        } catch (const std::bad_alloc&) {
            return utFail(UTMSG_NO_MEMORY);
        }
        at += size;
    }
    // The terminator's byte must lie inside the header.
    if (at + 1 > HeaderLength || offset != RecordLength)
        return dbaseFail(DBASEMSG_BAD_HEADER_LENGTHS, Path.c_str(),
                         at + 1 > HeaderLength ? "header length" : "record length");
    MemoKind = hasMemo ? dbaseMemoKindOf(Flavor) : DBASE_MEMO_NONE;
    return UTSUCCESS;
}

// Visual FoxPro gives bits of _NullFlags in field order: a V or Q field
// first takes one for "shorter than its width", then a nullable field one
// for NULL.
UtStatus DbaseTableFile::assignNullBits()
{
    if (NullFlagsIndex < 0)
        return UTSUCCESS;
    S16 bit = 0;
    for (DbaseField& field : Fields) {
        if (field.isSystem())
            continue;
        if (dbaseIsVariableLengthType(field.Type))
            field.VarLengthBit = bit++;
        if (field.Flags & DBASE_FIELD_NULLABLE)
            field.NullBit = bit++;
    }
    const DbaseField& flags = Fields[NullFlagsIndex];
    if (bit > flags.Length * 8)
        return dbaseFail(DBASEMSG_BAD_FIELD, Path.c_str(),
                         fieldDetail(NullFlagsIndex, flags.Name, "too narrow").c_str());
    return UTSUCCESS;
}

const DbaseField* DbaseTableFile::getNullFlagsField() const
{
    return NullFlagsIndex < 0 ? nullptr : &Fields[NullFlagsIndex];
}

UtStatus DbaseTableFile::getFileSize(U64* size)
{
    if (Journal.isCollecting())
        return Journal.size(File, size);
    struct stat info;
    if (fstat(File, &info) != 0) {
        std::string argument = Path + ": " + std::strerror(errno);
        return utFail(UTMSG_FILE_READ, argument.c_str());
    }
    *size = static_cast<U64>(info.st_size);
    return UTSUCCESS;
}

UtStatus DbaseTableFile::readRecordCount(U32* count)
{
    U8 bytes[4];
    std::size_t got;
    U64 fileSize;
    if (readLocked(4, bytes, sizeof bytes, &got) != UTSUCCESS || getFileSize(&fileSize) != UTSUCCESS)
        return UTFAILURE;
    if (got < sizeof bytes || fileSize < HeaderLength)
        return dbaseFail(DBASEMSG_TRUNCATED_HEADER, Path.c_str());
    U64 present = (fileSize - HeaderLength) / RecordLength;
    *count = static_cast<U32>(std::min<U64>(dbaseGetU32(bytes), present));
    return UTSUCCESS;
}

UtStatus DbaseTableFile::refreshRecordCount()
{
    U32 count;
    if (readRecordCount(&count) != UTSUCCESS)
        return UTFAILURE;
    // Other processes may have changed records since they were read ahead.
    BlockCount = 0;
    RecordCount = count;
    return UTSUCCESS;
}

// --- Records ----------------------------------------------------------------

UtStatus DbaseTableFile::checkRecordNumber(U32 recno) const
{
    if (recno == 0 || recno > RecordCount)
        return dbaseFail(DBASEMSG_RECORD_OUT_OF_RANGE, Path.c_str(), std::to_string(recno).c_str());
    return UTSUCCESS;
}

UtStatus DbaseTableFile::checkWritable() const
{
    return ReadOnly ? dbaseFail(DBASEMSG_READ_ONLY, Path.c_str()) : UTSUCCESS;
}

namespace {
std::atomic<U64> RecordsRead{0};
}  // namespace

U64 DbaseTableFile::getRecordsReadSoFar() { return RecordsRead.load(std::memory_order_relaxed); }

UtStatus DbaseTableFile::readRecord(U32 recno, U8* buffer)
{
    RecordsRead.fetch_add(1, std::memory_order_relaxed);
    if (checkRecordNumber(recno) != UTSUCCESS)
        return UTFAILURE;
    std::size_t got;
    if (readLocked(recordOffset(recno), buffer, RecordLength, &got) != UTSUCCESS)
        return UTFAILURE;
    // The file was cut since its records were counted.
    if (got < RecordLength)
        return dbaseFail(DBASEMSG_RECORD_OUT_OF_RANGE, Path.c_str(), std::to_string(recno).c_str());
    return UTSUCCESS;
}

// Records and the header are written under the file lock, and a read that
// meets a write of another process may see part of each (the system does
// not make a read and a write of a file atomic to each other): reads hold
// the file lock shared, so that a record is seen wholly old or wholly new.
UtStatus DbaseTableFile::readLocked(U64 offset, void* buffer, std::size_t length, std::size_t* got)
{
    if (lockFileShared() != UTSUCCESS)
        return UTFAILURE;
    const UtStatus status = Journal.read(File, offset, buffer, length, got);
    unlockFileShared();
    return status;
}

U32 DbaseTableFile::recordsPerBlock() const
{
    return std::max<U32>(1, ReadAheadBytes / RecordLength);
}

void DbaseTableFile::setReadAheadBytes(U32 bytes)
{
    ReadAheadBytes = bytes;
    Block.clear();
    Block.shrink_to_fit();
    BlockCount = 0;
}

UtStatus DbaseTableFile::readBlock(U32 recno)
{
    BlockCount = 0;
    U32 perBlock = recordsPerBlock();
    if (Block.empty()) {
        try {
            Block.resize(static_cast<std::size_t>(perBlock) * RecordLength);
        } catch (const std::bad_alloc&) {
            return utFail(UTMSG_NO_MEMORY);
        }
    }
    U32 wanted = std::min(perBlock, RecordCount - recno + 1);
    std::size_t got;
    std::size_t bytes = static_cast<std::size_t>(wanted) * RecordLength;
    if (readLocked(recordOffset(recno), Block.data(), bytes, &got) != UTSUCCESS)
        return UTFAILURE;
    if (got < RecordLength)
        return dbaseFail(DBASEMSG_RECORD_OUT_OF_RANGE, Path.c_str(), std::to_string(recno).c_str());
    BlockFirst = recno;
    BlockCount = static_cast<U32>(got / RecordLength);
    return UTSUCCESS;
}

// A record of the block was counted when the block was read, and the block
// is dropped whenever the count is read again, so only a record outside it
// is checked.
// Below BlockFirst the unsigned difference wraps beyond BlockCount.
UtStatus DbaseTableFile::scanRecord(U32 recno, const U8** record)
{
    RecordsRead.fetch_add(1, std::memory_order_relaxed);
    if (recno - BlockFirst >= BlockCount &&
        (checkRecordNumber(recno) != UTSUCCESS || readBlock(recno) != UTSUCCESS))
        return UTFAILURE;
    *record = Block.data() + static_cast<std::size_t>(recno - BlockFirst) * RecordLength;
    return UTSUCCESS;
}

UtStatus DbaseTableFile::writeRecord(U32 recno, const U8* buffer)
{
    if (checkWritable() != UTSUCCESS || checkRecordNumber(recno) != UTSUCCESS)
        return UTFAILURE;
    if (recno >= BlockFirst && recno - BlockFirst < BlockCount)
        BlockCount = 0;
    return Journal.write(File, recordOffset(recno), buffer, RecordLength);
}

UtStatus DbaseTableFile::appendRecord(const U8* buffer, U32* recno)
{
    if (checkWritable() != UTSUCCESS || lockFile() != UTSUCCESS)
        return UTFAILURE;
    UtStatus status = appendLocked(buffer, recno);
    unlockFile();
    return status;
}

// The record and the end mark go first and the count last, so that a
// reader never counts a record that is not yet written.
UtStatus DbaseTableFile::appendLocked(const U8* buffer, U32* recno)
{
    U32 count;
    UtLocalTime today;
    if (readRecordCount(&count) != UTSUCCESS || bosdate(&today) != UTSUCCESS)
        return UTFAILURE;
    if (count == UINT32_MAX)
        return dbaseFail(DBASEMSG_RECORD_OUT_OF_RANGE, Path.c_str(), std::to_string(count).c_str());
    U32 next = count + 1;
    U64 offset = recordOffset(next);
    if (Journal.write(File, offset, buffer, RecordLength) != UTSUCCESS ||
        Journal.write(File, offset + RecordLength, &DBASE_END_MARK, 1) != UTSUCCESS)
        return UTFAILURE;
    U8 stamp[7];
    stamp[0] = static_cast<U8>(today.Year - 1900);
    stamp[1] = static_cast<U8>(today.Month);
    stamp[2] = static_cast<U8>(today.Day);
    dbasePutU32(stamp + 3, next);
    if (Journal.write(File, 1, stamp, sizeof stamp) != UTSUCCESS)
        return UTFAILURE;
    RecordCount = next;
    *recno = next;
    return UTSUCCESS;
}

void DbaseTableFile::blankRecord(U8* buffer) const
{
    std::memset(buffer, ' ', RecordLength);
    for (const DbaseField& field : Fields)
        if (isBinaryField(field, Flavor))
            std::memset(buffer + field.Offset, 0, field.Length);
    const DbaseField* flags = getNullFlagsField();
    if (!flags)
        return;
    for (const DbaseField& field : Fields)
        if (field.NullBit >= 0)
            buffer[flags->Offset + field.NullBit / 8] |= static_cast<U8>(1u << (field.NullBit % 8));
}

// --- Autoincrement ------------------------------------------------------------

U64 DbaseTableFile::descriptorOffset(U16 field) const
{
    const bool dbase7 = Flavor == DBASE_FLAVOR_DBASE7;
    return (dbase7 ? DBASE7_HEADER_PREFIX : DBASE_HEADER_PREFIX) +
           U64(field) * (dbase7 ? DBASE7_DESCRIPTOR_LENGTH : DBASE_DESCRIPTOR_LENGTH);
}

// dBASE 7 keeps the next value at byte 40 of the descriptor and always
// steps by 1; Visual FoxPro keeps it at byte 19 and the step at byte 23.
UtStatus DbaseTableFile::takeAutoIncrement(U16 field, S32* value)
{
    const bool dbase7 = Flavor == DBASE_FLAVOR_DBASE7;
    const bool generated =
        field < Fields.size() &&
        (dbase7 ? Fields[field].Type == '+'
                : Flavor == DBASE_FLAVOR_VISUAL_FOXPRO &&
                      (Fields[field].Flags & DBASE_FIELD_AUTOINCREMENT) == DBASE_FIELD_AUTOINCREMENT);
    if (!generated)
        return dbaseFail(DBASEMSG_BAD_FIELD, Path.c_str(),
                         fieldDetail(field, field < Fields.size() ? Fields[field].Name : nullptr,
                                     "not autoincrement").c_str());
    if (lockFile() != UTSUCCESS)
        return UTFAILURE;
    const U64 at = descriptorOffset(field) + (dbase7 ? 40 : 19);
    U8 bytes[5] = {};
    std::size_t got = 0;
    UtStatus status = Journal.read(File, at, bytes, dbase7 ? 4 : 5, &got);
    if (status == UTSUCCESS && got < (dbase7 ? 4u : 5u))
        status = dbaseFail(DBASEMSG_TRUNCATED_HEADER, Path.c_str());
    const U32 next = dbaseGetU32(bytes);
    // A step of 0 would give every record the same value.
    const U32 step = dbase7 ? 1 : std::max<U8>(bytes[4], 1);
    if (status == UTSUCCESS && next > U32(INT32_MAX))
        status = dbaseFail(DBASEMSG_VALUE_TOO_LONG, Fields[field].Name, "autoincrement",
                           BASE_STATE_NUMERIC_OUT_OF_RANGE);
    U8 following[4];
    dbasePutU32(following, next + step);
    if (status == UTSUCCESS)
        status = Journal.write(File, at, following, sizeof following);
    unlockFile();
    if (status != UTSUCCESS)
        return UTFAILURE;
    Fields[field].AutoIncrementNext = next + step;
    *value = S32(next);
    return UTSUCCESS;
}

// --- Commits ------------------------------------------------------------------

void DbaseTableFile::setSync(bool sync)
{
    Sync = sync;
    Journal.setSync(sync);
}

// A journal found under the lock is a dead writer's: its commit is undone
// before this one starts, and the records it appended are forgotten.
UtStatus DbaseTableFile::beginCommit()
{
    if (ReadOnly)
        return UTSUCCESS;
    if (lockFile() != UTSUCCESS)
        return UTFAILURE;
    bool rolledBack = false;
    if (DbaseJournal::rollBack(Path.c_str(), Sync, &rolledBack) != UTSUCCESS ||
        (rolledBack && refreshRecordCount() != UTSUCCESS) || Journal.begin() != UTSUCCESS) {
        unlockFile();
        return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus DbaseTableFile::endCommit()
{
    if (ReadOnly)
        return UTSUCCESS;
    const UtStatus status = Journal.finish();
    // A commit that did not reach the files leaves none of its records.
    if (status != UTSUCCESS && refreshRecordCount() != UTSUCCESS)
        UtErrorKeeper::clearLastError();
    unlockFile();
    return status;
}

// --- Locks --------------------------------------------------------------------

UtStatus DbaseTableFile::setLock(short type, U64 offset, bool wait, int* error)
{
    return setLockOn(File, type, offset, wait, error);
}

UtStatus DbaseTableFile::setLockOn(BosFile file, short type, U64 offset, bool wait, int* error)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    lock.l_pid = 0;
    int result;
    do
        result = fcntl(file, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    *error = result != 0 ? errno : 0;
    return result != 0 ? UTFAILURE : UTSUCCESS;
}

UtStatus DbaseTableFile::lockFile()
{
    if (checkWritable() != UTSUCCESS)
        return UTFAILURE;
    if (FileLockDepth > 0) {
        FileLockDepth++;
        return UTSUCCESS;
    }
    int error;
    if (setLock(F_WRLCK, DBASE_LOCK_BASE, true, &error) != UTSUCCESS)
        return dbaseFail(DBASEMSG_FILE_LOCK, Path.c_str(), std::strerror(error));
    FileLockDepth = 1;
    return UTSUCCESS;
}

void DbaseTableFile::unlockFile()
{
    if (FileLockDepth == 0 || --FileLockDepth > 0)
        return;
    // Unlocking a held range of an open descriptor does not fail.
    int error;
    setLock(F_UNLCK, DBASE_LOCK_BASE, false, &error);
}

UtStatus DbaseTableFile::lockFileShared()
{
    if (FileLockDepth > 0 || SharedLockDepth > 0) {
        SharedLockDepth++;
        return UTSUCCESS;
    }
    int error;
    if (setLock(F_RDLCK, DBASE_LOCK_BASE, true, &error) != UTSUCCESS)
        return dbaseFail(DBASEMSG_FILE_LOCK, Path.c_str(), std::strerror(error));
    SharedLockDepth = 1;
    return UTSUCCESS;
}

void DbaseTableFile::unlockFileShared()
{
    if (SharedLockDepth == 0 || --SharedLockDepth > 0 || FileLockDepth > 0)
        return;
    int error;
    setLock(F_UNLCK, DBASE_LOCK_BASE, false, &error);
}

UtStatus DbaseTableFile::lockRecord(U32 recno)
{
    if (checkWritable() != UTSUCCESS)
        return UTFAILURE;
    // Record 0's byte is the file lock's.
    if (recno == 0)
        return dbaseFail(DBASEMSG_RECORD_OUT_OF_RANGE, Path.c_str(), "0");
    const auto place = std::lower_bound(LockedRecords.begin(), LockedRecords.end(), recno);
    if (place != LockedRecords.end() && *place == recno)
        return UTSUCCESS;
    const auto at = place - LockedRecords.begin();
    // Room is made before the lock is taken, so that a lock taken is
    // always recorded; it grows by doubling, as a statement may lock every
    // record of a large table.
    try {
        if (LockedRecords.size() == LockedRecords.capacity())
            LockedRecords.reserve(std::max<std::size_t>(16, 2 * LockedRecords.size()));
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    int error;
    if (setLock(F_WRLCK, DBASE_LOCK_BASE + recno, false, &error) != UTSUCCESS) {
        if (error == EAGAIN || error == EACCES)
            return dbaseFail(DBASEMSG_RECORD_LOCKED, Path.c_str(), std::to_string(recno).c_str());
        return dbaseFail(DBASEMSG_FILE_LOCK, Path.c_str(), std::strerror(error));
    }
    LockedRecords.insert(LockedRecords.begin() + at, recno);
    return UTSUCCESS;
}

UtStatus DbaseTableFile::unlockRecord(U32 recno)
{
    const auto held = std::lower_bound(LockedRecords.begin(), LockedRecords.end(), recno);
    if (held == LockedRecords.end() || *held != recno)
        return UTSUCCESS;
    LockedRecords.erase(held);
    int error;
    if (setLock(F_UNLCK, DBASE_LOCK_BASE + recno, false, &error) != UTSUCCESS)
        return dbaseFail(DBASEMSG_FILE_LOCK, Path.c_str(), std::strerror(error));
    return UTSUCCESS;
}

UtStatus DbaseTableFile::unlockAllRecords()
{
    UtStatus status = UTSUCCESS;
    while (!LockedRecords.empty()) {
        if (unlockRecord(LockedRecords.back()) == UTSUCCESS)
            continue;
        // The first failure is the one reported.
        if (status != UTSUCCESS)
            UtErrorKeeper::clearLastError();
        status = UTFAILURE;
    }
    return status;
}
