#include "dbasememo.h"

#include "dbasefileformat.h"
#include "dbasemsg.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every layout begins with a 512-byte header; no value starts inside it.
constexpr U32 HEADER_SIZE = 512;
// A dBASE III value's end is found by reading this much at a time.
constexpr U32 SCAN_CHUNK = 4096;
constexpr U8 TERMINATOR = 0x1A;
// A dBASE IV/7 or FoxPro value starts with 8 bytes: a marker (dBASE IV/7)
// or type (FoxPro), then the length.
constexpr U32 VALUE_HEADER_SIZE = 8;
constexpr U8 DBT4_MARKER[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr U8 DBT4_END = 0x1F;
constexpr std::size_t DBT4_BLOCK_SIZE_AT = 20;
constexpr std::size_t DBT4_OTHER_BLOCK_SIZE_AT = 4;
constexpr std::size_t FPT_BLOCK_SIZE_AT = 6;
constexpr U32 FPT_TYPE_PICTURE = 0;
constexpr U32 FPT_TYPE_TEXT = 1;
constexpr U32 DBT_BLOCK_SIZE = 512;
constexpr U32 FPT_BLOCK_SIZE = 64;

// dBASE IV and 7 write block sizes in multiples of 64 bytes.
bool isSaneDbt4BlockSize(U32 size) {
    return size >= 64 && size <= 0xFFFF && size % 64 == 0;
}

U64 blocksFor(U64 bytes, U32 blockSize) {
    return (bytes + blockSize - 1) / blockSize;
}

U32 headerBlocks(U32 blockSize) {
    return static_cast<U32>(blocksFor(HEADER_SIZE, blockSize));
}

}  // namespace

DbaseMemoFile::~DbaseMemoFile() {
    close();
}

UtStatus DbaseMemoFile::create(const char* path, DbaseMemoKind kind) {
    U8 header[HEADER_SIZE] = {};
    switch (kind) {
    case DBASE_MEMO_DBT3:
        dbasePutU32(header, 1);
        break;
    case DBASE_MEMO_DBT4:
        dbasePutU32(header, headerBlocks(DBT_BLOCK_SIZE));
        dbasePutU16(header + DBT4_BLOCK_SIZE_AT, DBT_BLOCK_SIZE);
        break;
    case DBASE_MEMO_FPT:
        dbasePutBigU32(header, headerBlocks(FPT_BLOCK_SIZE));
        dbasePutBigU16(header + FPT_BLOCK_SIZE_AT, FPT_BLOCK_SIZE);
        break;
    default:
        return dbaseFail(DBASEMSG_BAD_MEMO_FILE, path);
    }
    BosFile file;
    if (bosFileOpen(path, BOS_OPEN_CREATE, &file))
        return UTFAILURE;
    UtStatus status = bosFileWrite(file, 0, header, sizeof header);
    if (bosFileClose(file))
        status = UTFAILURE;
    return status;
}

UtStatus DbaseMemoFile::open(const char* path, DbaseMemoKind kind, bool readOnly,
                             DbaseJournal* journal) {
    close();
    Path = path;
    Kind = kind;
    ReadOnly = readOnly;
    if (bosFileOpen(path, readOnly ? BOS_OPEN_READ : BOS_OPEN_READWRITE, &File))
        return UTFAILURE;
    if (journal && !readOnly) {
        if (journal->attach(File, path)) {
            close();
            return UTFAILURE;
        }
        Journal = journal;
    }
    U8 header[HEADER_SIZE] = {};
    std::size_t got = 0;
    if (refreshFileSize() || readHeader(header, &got)) {
        close();
        return UTFAILURE;
    }
    bool sane = got >= 4;
    switch (kind) {
    case DBASE_MEMO_DBT3:
        BlockSize = DBT_BLOCK_SIZE;
        break;
    case DBASE_MEMO_DBT4:
        if (isSaneDbt4BlockSize(dbaseGetU16(header + DBT4_BLOCK_SIZE_AT)))
            BlockSize = dbaseGetU16(header + DBT4_BLOCK_SIZE_AT);
        else if (isSaneDbt4BlockSize(dbaseGetU32(header + DBT4_OTHER_BLOCK_SIZE_AT)))
            BlockSize = dbaseGetU32(header + DBT4_OTHER_BLOCK_SIZE_AT);
        else
            BlockSize = DBT_BLOCK_SIZE;
        break;
    case DBASE_MEMO_FPT:
        BlockSize = dbaseGetBigU16(header + FPT_BLOCK_SIZE_AT);
        sane = got >= FPT_BLOCK_SIZE_AT + 2 && BlockSize != 0;
        break;
    default:
        sane = false;
    }
    if (!sane) {
        close();
        return dbaseFail(DBASEMSG_BAD_MEMO_FILE, path);
    }
    return UTSUCCESS;
}

void DbaseMemoFile::close() {
    if (Journal)
        Journal->detach(File);
    Journal = nullptr;
    if (File != BOS_NO_FILE)
        bosFileClose(File);
    File = BOS_NO_FILE;
    Kind = DBASE_MEMO_NONE;
    BlockSize = DBT_BLOCK_SIZE;
    FileSize = 0;
}

UtStatus DbaseMemoFile::readHeader(U8* header, std::size_t* got) {
    return dbaseReadAt(Journal, File, 0, header, HEADER_SIZE, got);
}

// Another user of the table may have appended values since the file was
// opened; the file lock the caller holds keeps the size steady while writing.
UtStatus DbaseMemoFile::refreshFileSize() {
    return dbaseSizeOf(Journal, File, &FileSize);
}

UtStatus DbaseMemoFile::failPointer(U32 block) const {
    std::string detail = "block " + std::to_string(block);
    return dbaseFail(DBASEMSG_BAD_MEMO_POINTER, Path.c_str(), detail.c_str());
}

U32 DbaseMemoFile::firstValueBlock() const {
    return headerBlocks(BlockSize);
}

UtStatus DbaseMemoFile::locate(U32 block, DbaseMemoRef* ref) {
    *ref = DbaseMemoRef();
    if (block < firstValueBlock())
        return failPointer(block);
    U64 start = U64(block) * BlockSize;
    U64 needed = start + (Kind == DBASE_MEMO_DBT3 ? 1 : VALUE_HEADER_SIZE);
    if (needed > FileSize && refreshFileSize())
        return UTFAILURE;
    if (needed > FileSize)
        return failPointer(block);
    if (Kind == DBASE_MEMO_DBT3)
        return locateTerminated(block, start, ref);
    return locateWithHeader(block, start, ref);
}

// The value runs to its first 0x1A (written twice, but some programs write
// it once) or to the end of the file.
UtStatus DbaseMemoFile::locateTerminated(U32 block, U64 start, DbaseMemoRef* ref) {
    U8 chunk[SCAN_CHUNK];
    U64 length = 0;
    for (;;) {
        std::size_t got = 0;
        if (dbaseReadAt(Journal, File, start + length, chunk, sizeof chunk, &got))
            return UTFAILURE;
        const void* end = std::memchr(chunk, TERMINATOR, got);
        if (end) {
            length += static_cast<const U8*>(end) - chunk;
            break;
        }
        length += got;
        if (got < sizeof chunk || length > 0xFFFFFFFFu)
            break;
    }
    if (length > 0xFFFFFFFFu)
        return failPointer(block);
    ref->Block = block;
    ref->Length = static_cast<U32>(length);
    ref->DataOffset = start;
    return UTSUCCESS;
}

UtStatus DbaseMemoFile::locateWithHeader(U32 block, U64 start, DbaseMemoRef* ref) {
    U8 header[VALUE_HEADER_SIZE];
    std::size_t got = 0;
    if (dbaseReadAt(Journal, File, start, header, sizeof header, &got))
        return UTFAILURE;
    if (got < sizeof header)
        return failPointer(block);
    U64 length;
    bool binary = false;
    if (Kind == DBASE_MEMO_DBT4) {
        // The length counts the block header itself.
        if (std::memcmp(header, DBT4_MARKER, sizeof DBT4_MARKER) != 0 ||
            dbaseGetU32(header + 4) < VALUE_HEADER_SIZE)
            return failPointer(block);
        length = dbaseGetU32(header + 4) - VALUE_HEADER_SIZE;
    } else {
        binary = dbaseGetBigU32(header) != FPT_TYPE_TEXT;
        length = dbaseGetBigU32(header + 4);
    }
    U64 end = start + VALUE_HEADER_SIZE + length;
    if (end > FileSize && refreshFileSize())
        return UTFAILURE;
    if (end > FileSize)
        return failPointer(block);
    ref->Block = block;
    ref->Length = static_cast<U32>(length);
    ref->DataOffset = start + VALUE_HEADER_SIZE;
    ref->Binary = binary;
    return UTSUCCESS;
}

UtStatus DbaseMemoFile::read(const DbaseMemoRef& ref, U32 offset, void* buffer, U32 length,
                             U32* got) {
    *got = 0;
    if (offset >= ref.Length)
        return UTSUCCESS;
    U32 wanted = std::min(length, ref.Length - offset);
    std::size_t bytesRead = 0;
    if (dbaseReadAt(Journal, File, ref.DataOffset + offset, buffer, wanted, &bytesRead))
        return UTFAILURE;
    // The file was cut short since the value was located.
    if (bytesRead < wanted)
        return failPointer(ref.Block);
    *got = wanted;
    return UTSUCCESS;
}

UtStatus DbaseMemoFile::write(const void* data, U32 length, bool binary, U32* block) {
    *block = 0;
    if (ReadOnly)
        return dbaseFail(DBASEMSG_READ_ONLY, Path.c_str());
    // A dBASE III value ends at its first 0x1A: one inside it would cut it short.
    if (Kind == DBASE_MEMO_DBT3 && length && std::memchr(data, TERMINATOR, length))
        return dbaseFail(DBASEMSG_NOT_REPRESENTABLE, Path.c_str(), "0x1A");
    U64 stored = U64(length) + valueOverhead();
    U64 blocks = blocksFor(stored, BlockSize);
    if (stored > 0xFFFFFFFFu || blocks > 0xFFFFFFFFu)
        return dbaseFail(DBASEMSG_VALUE_TOO_LONG, Path.c_str(), nullptr,
                         BASE_STATE_RIGHT_TRUNCATION);
    if (refreshFileSize())
        return UTFAILURE;
    // The blocks are claimed in the header before the value goes into them,
    // so that a failure loses blocks but never lets two values share them.
    U32 first = 0;
    if (appendBlock(static_cast<U32>(blocks), &first))
        return UTFAILURE;
    if (writeValue(first, data, length, binary))
        return UTFAILURE;
    *block = first;
    return UTSUCCESS;
}

// New blocks go at the file's end, and the header's next free block is moved
// behind them. The header is not trusted for where they go: one that lags
// behind the end (some programs do not update it) would overwrite values,
// one that is damaged beyond it would write far outside the file.
UtStatus DbaseMemoFile::appendBlock(U32 blocks, U32* block) {
    bool bigEndian = Kind == DBASE_MEMO_FPT;
    U64 next = std::max(blocksFor(FileSize, BlockSize), U64(firstValueBlock()));
    if (next + blocks > 0xFFFFFFFFu)
        return dbaseFail(DBASEMSG_BAD_MEMO_FILE, Path.c_str(), "file full");
    U8 field[4];
    if (bigEndian)
        dbasePutBigU32(field, static_cast<U32>(next + blocks));
    else
        dbasePutU32(field, static_cast<U32>(next + blocks));
    if (dbaseWriteAt(Journal, File, 0, field, sizeof field))
        return UTFAILURE;
    *block = static_cast<U32>(next);
    return UTSUCCESS;
}

// The bytes a value takes besides its data: the block header, and the end
// mark behind the data (dBASE III: 0x1A 0x1A; dBASE IV: 0x1F 0x1A).
U32 DbaseMemoFile::endMarkLength() const { return Kind == DBASE_MEMO_FPT ? 0 : 2; }

U32 DbaseMemoFile::valueOverhead() const {
    return (Kind == DBASE_MEMO_DBT3 ? 0 : VALUE_HEADER_SIZE) + endMarkLength();
}

// The value fills whole blocks: what follows it in its last block is zeros,
// so that the file always ends on a block boundary.
UtStatus DbaseMemoFile::writeValue(U32 block, const void* data, U32 length, bool binary) {
    U64 at = U64(block) * BlockSize;
    U8 header[VALUE_HEADER_SIZE];
    U32 headerLength = VALUE_HEADER_SIZE;
    switch (Kind) {
    case DBASE_MEMO_DBT3:
        headerLength = 0;
        break;
    case DBASE_MEMO_DBT4:
        std::memcpy(header, DBT4_MARKER, sizeof DBT4_MARKER);
        dbasePutU32(header + 4, length + VALUE_HEADER_SIZE);
        break;
    default:
        dbasePutBigU32(header, binary ? FPT_TYPE_PICTURE : FPT_TYPE_TEXT);
        dbasePutBigU32(header + 4, length);
        break;
    }
    if (headerLength && dbaseWriteAt(Journal, File, at, header, headerLength))
        return UTFAILURE;
    at += headerLength;
    if (length && dbaseWriteAt(Journal, File, at, data, length))
        return UTFAILURE;
    at += length;
    U64 end = blocksFor(at + endMarkLength(), BlockSize) * BlockSize;
    std::vector<U8> tail;
    try {
        tail.assign(end - at, 0);
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    // Readers that take a dBASE IV value's length as counting only its data
    // read on past it, up to the unit separator the value ends with.
    if (Kind == DBASE_MEMO_DBT3)
        tail[0] = tail[1] = TERMINATOR;
    else if (Kind == DBASE_MEMO_DBT4)
        tail[0] = DBT4_END, tail[1] = TERMINATOR;
    if (!tail.empty() && dbaseWriteAt(Journal, File, at, tail.data(), tail.size()))
        return UTFAILURE;
    FileSize = std::max(FileSize, end);
    return UTSUCCESS;
}
