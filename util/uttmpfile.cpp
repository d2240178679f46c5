/*
 * Keeps bytes in an unlinked temporary file behind a one-window write buffer, hands out and takes
 * back space in it, and strings fixed-size blocks of that space together into logical files. A
 * write lands in the window if it fits there, otherwise the window goes to disk first; reads take
 * the disk bytes and lay the window over them. The public tmp functions take the lock and check
 * the guard, while the private helpers rely on their caller holding it. Reserving space only moves
 * offsets and writes nothing.
 */
#include "uttmpfile.h"

#include "bos.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// No byte may lie beyond what a file offset of the system can address.
constexpr U64 MAX_FILE_END = U64(std::numeric_limits<off_t>::max());

UtStatus failWithErrno(U16 number, const char* what)
{
    // Saved first, because the calls below may change errno.
    int error = errno;
    char text[PATH_MAX + 64];
    std::snprintf(text, sizeof text, "%s (%s)", what, std::strerror(error));
    return utFail(number, text);
}

UtStatus failRange(const char* what)
{
    return utFail(UTMSG_TMPFILE_RANGE, what);
}

}  // namespace

UtTmpFile::UtTmpFile(U32 bufferSize) : BufferSize(bufferSize) {}

UtTmpFile::~UtTmpFile()
{
    // A window not yet flushed is dropped, since the unlinked file vanishes with its descriptor
    // anyway.
    if (Fd >= 0)
        ::close(Fd);
    std::free(Buffer);
    std::free(FreeList);
}

U64 UtTmpFile::getSize()
{
    UtCriticalSectionGuard guard(&Lock);
    return Size;
}

UtStatus UtTmpFile::openFile()
{
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir)
        dir = "/tmp";
    char path[PATH_MAX];
    int length = std::snprintf(path, sizeof path, "%s/flattmp-XXXXXX", dir);
    if (length < 0 || std::size_t(length) >= sizeof path)
        return utFail(UTMSG_PATH_TOO_LONG, dir);
    int fd = ::mkostemp(path, O_CLOEXEC);
    if (fd < 0)
        return failWithErrno(UTMSG_TMPFILE_CREATE, dir);
    // Without its name the file cannot outlive its descriptor, not even after a crash.
    if (::unlink(path) != 0) {
        // The message is built before close, which could overwrite errno.
        UtStatus status = failWithErrno(UTMSG_TMPFILE_CREATE, path);
        ::close(fd);
        return status;
    }
    Fd = fd;
    return UTSUCCESS;
}

UtStatus UtTmpFile::writeToFile(U64 offset, const U8* data, U32 length)
{
    if (Fd < 0 && openFile() != UTSUCCESS)
        return UTFAILURE;
    return bosFileWrite(Fd, offset, data, length);
}

UtStatus UtTmpFile::readFromFile(U64 offset, U8* data, U32 length)
{
    std::size_t got = 0;
    if (Fd >= 0 && bosFileRead(Fd, offset, data, length, &got) != UTSUCCESS)
        return UTFAILURE;
    // Past the end of what reached the disk lie only bytes never written.
    std::memset(data + got, 0, length - got);
    return UTSUCCESS;
}

bool UtTmpFile::fitsWindow(U64 offset, U32 length) const
{
    // Equality is refused too, so a write of exactly BufferSize bytes bypasses the window.
    if (length >= BufferSize)
        return false;
    if (!BufferLength)
        return true;
    // The offset may equal the window's end (appending) but not pass it, as the gap would hold
    // bytes nobody wrote. With BufferSize 100, BufferStart 1000 and BufferLength 40, 60 bytes at
    // 1040 fit, while 61 bytes there or 1 byte at 1041 do not.
    return offset >= BufferStart && offset <= BufferStart + BufferLength &&
           offset + length <= BufferStart + BufferSize;
}

UtStatus UtTmpFile::flushWindow()
{
    // On failure BufferLength stays, so the window's bytes remain readable and a later flush can
    // retry them.
    if (BufferLength && writeToFile(BufferStart, Buffer, BufferLength) != UTSUCCESS)
        return UTFAILURE;
    BufferLength = 0;
    return UTSUCCESS;
}

UtStatus UtTmpFile::tmpWrite(U64 offset, const void* data, U32 length)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    if (length > MAX_FILE_END || offset > MAX_FILE_END - length)
        return failRange("write beyond the largest file size");
    if (!length)
        return UTSUCCESS;
    const U8* bytes = static_cast<const U8*>(data);
    // The flush also comes before a direct write; a window left in place would cover the newer
    // file bytes in later reads.
    if (!fitsWindow(offset, length) && flushWindow() != UTSUCCESS)
        return UTFAILURE;
    // Asked again because an emptied window accepts any offset; only a write of BufferSize bytes
    // or more now fails the test.
    if (fitsWindow(offset, length)) {
        if (!Buffer && !(Buffer = static_cast<U8*>(std::malloc(BufferSize))))
            return utFail(UTMSG_NO_MEMORY);
        if (!BufferLength)
            BufferStart = offset;
        // The bytes may come from the buffer itself (tmpPointer).
        std::memmove(Buffer + (offset - BufferStart), bytes, length);
        BufferLength = std::max(BufferLength, U32(offset + length - BufferStart));
    } else if (writeToFile(offset, bytes, length) != UTSUCCESS) {
        return UTFAILURE;
    }
    Size = std::max(Size, offset + length);
    return UTSUCCESS;
}

UtStatus UtTmpFile::tmpRead(U64 offset, void* data, U32 length)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    if (length > Size || offset > Size - length)
        return failRange("read beyond the end");
    if (!length)
        return UTSUCCESS;
    U8* bytes = static_cast<U8*>(data);
    U64 end = offset + length;
    U64 windowEnd = BufferStart + BufferLength;
    if (BufferLength && offset >= BufferStart && end <= windowEnd) {
        std::memcpy(bytes, Buffer + (offset - BufferStart), length);
        return UTSUCCESS;
    }
    if (readFromFile(offset, bytes, length) != UTSUCCESS)
        return UTFAILURE;
    // The window holds the newest copy of the bytes it covers.
    U64 low = std::max(offset, BufferStart);
    // Reading 100 bytes at 0 with a window over 40 to 60 gives low 40 and high 60, so 20 bytes are
    // replaced at bytes + 40.
    U64 high = std::min(end, windowEnd);
    if (BufferLength && low < high)
        std::memcpy(bytes + (low - offset), Buffer + (low - BufferStart), high - low);
    return UTSUCCESS;
}

const U8* UtTmpFile::tmpPointer(U64 offset, U32 length)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS || !BufferLength || offset < BufferStart || length > BufferLength ||
        offset - BufferStart > BufferLength - length)
        return nullptr;
    return Buffer + (offset - BufferStart);
}

UtStatus UtTmpFile::tmpTruncate(U64 length)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    if (length > MAX_FILE_END)
        return failRange("truncation beyond the largest file size");
    // The disk must lose the old bytes too, or they would reappear when the
    // file grows again.
    if (Fd >= 0 && ::ftruncate(Fd, off_t(length)) != 0)
        return failWithErrno(UTMSG_FILE_WRITE, "temporary file");
    // A window at or past the cut is dropped and one that straddles it is shortened: 50 bytes at
    // 100 become 20 after a cut to 120.
    if (BufferLength && BufferStart >= length)
        BufferLength = 0;
    else if (BufferLength && length - BufferStart < BufferLength)
        BufferLength = U32(length - BufferStart);
    // The list ascends, so the extents past the cut are at its end, and only the last survivor can
    // still cross it.
    while (FreeCount && FreeList[FreeCount - 1].Offset >= length)
        FreeCount--;
    if (FreeCount) {
        Extent& last = FreeList[FreeCount - 1];
        last.Size = std::min(last.Size, length - last.Offset);
    }
    Size = length;
    return UTSUCCESS;
}

bool UtTmpFile::insertExtent(U32 index, Extent extent)
{
    // Grown before the gap is opened: a failed realloc leaves the old list and its count intact.
    if (FreeCount == FreeCapacity) {
        U32 capacity = FreeCapacity ? FreeCapacity * 2 : 16;
        void* grown = std::realloc(FreeList, std::size_t(capacity) * sizeof(Extent));
        if (!grown)
            return false;
        FreeList = static_cast<Extent*>(grown);
        FreeCapacity = capacity;
    }
    std::memmove(FreeList + index + 1, FreeList + index, (FreeCount - index) * sizeof(Extent));
    FreeList[index] = extent;
    FreeCount++;
    return true;
}

void UtTmpFile::removeExtent(U32 index)
{
    std::memmove(FreeList + index, FreeList + index + 1, (FreeCount - index - 1) * sizeof(Extent));
    FreeCount--;
}

UtStatus UtTmpFile::findSpace(U64 size, U64* offset)
{
    if (!size)
        return failRange("request for no space");
    for (U32 i = 0; i < FreeCount; i++) {
        Extent& extent = FreeList[i];
        if (extent.Size < size)
            continue;
        *offset = extent.Offset;
        extent.Offset += size;
        extent.Size -= size;
        if (!extent.Size)
            removeExtent(i);
        return UTSUCCESS;
    }
    // A free extent at the end of the file only needs to grow.
    U64 start = Size;
    // The loop has shown the last extent to be too small, so growing it must move Size: with Size
    // 100 and a free extent of 20 bytes at 80, a request for 50 returns 80 and Size becomes 130.
    bool growLast = FreeCount && FreeList[FreeCount - 1].Offset + FreeList[FreeCount - 1].Size == Size;
    if (growLast)
        start = FreeList[FreeCount - 1].Offset;
    if (size > MAX_FILE_END - start)
        return failRange("space beyond the largest file size");
    if (growLast)
        FreeCount--;
    *offset = start;
    Size = start + size;
    return UTSUCCESS;
}

UtStatus UtTmpFile::tmpFindSpace(U64 size, U64* offset)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    return findSpace(size, offset);
}

// Returns the message number instead of pushing it, so the destructor of UtSharedFile can ignore a
// failure without leaving a diagnostic.
U16 UtTmpFile::freeSpace(U64 offset, U64 size)
{
    if (!size || size > Size || offset > Size - size)
        return UTMSG_TMPFILE_RANGE;
    // Finds the first extent starting after offset, so its predecessor is the only one that can
    // cover offset.
    Extent* next = std::upper_bound(FreeList, FreeList + FreeCount, offset,
                                    [](U64 value, const Extent& e) { return value < e.Offset; });
    U32 index = U32(next - FreeList);
    Extent* prev = index ? next - 1 : nullptr;
    if (index == FreeCount)
        next = nullptr;
    // An overlap with a free neighbour means that some bytes are already free, so freeing an
    // extent twice is refused.
    if ((prev && prev->Offset + prev->Size > offset) || (next && offset + size > next->Offset))
        return UTMSG_TMPFILE_RANGE;
    bool joinPrev = prev && prev->Offset + prev->Size == offset;
    bool joinNext = next && offset + size == next->Offset;
    // With free extents 0 to 10 and 20 to 30, freeing 10 to 20 makes one extent of 30 bytes.
    // Without the merge, findSpace would miss a fit that spans them.
    if (joinPrev && joinNext) {
        prev->Size += size + next->Size;
        removeExtent(index);
    } else if (joinPrev) {
        prev->Size += size;
    } else if (joinNext) {
        next->Offset = offset;
        next->Size += size;
    } else if (!insertExtent(index, Extent{offset, size})) {
        return UTMSG_NO_MEMORY;
    }
    return 0;
}

UtStatus UtTmpFile::tmpFreeSpace(U64 offset, U64 size)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    U16 message = freeSpace(offset, size);
    if (message == UTMSG_TMPFILE_RANGE)
        return failRange("space that is not in use");
    return message ? utFail(message) : UTSUCCESS;
}

UtSharedFile::~UtSharedFile()
{
    if (BlockCount) {
        // One lock covers the whole loop, hence freeSpace and not tmpFreeSpace, which would lock
        // each time. File must still exist here.
        UtCriticalSectionGuard guard(&File->Lock);
        // A block that cannot be taken back only stays unused until the
        // shared file is closed; a destructor has nobody to tell.
        for (U64 i = 0; guard.getStatus() == UTSUCCESS && i < BlockCount; i++)
            File->freeSpace(Blocks[i], UT_SHARED_FILE_BLOCK);
    }
    std::free(Blocks);
}

UtStatus UtSharedFile::addBlocks(U64 end)
{
    // Rounds up without adding to end: 16384 needs 1 block, 16385 needs 2.
    U64 needed = end / UT_SHARED_FILE_BLOCK + (end % UT_SHARED_FILE_BLOCK != 0);
    if (needed > BlockCapacity) {
        U64 capacity = std::max(needed, BlockCapacity * 2);
        void* grown = std::realloc(Blocks, capacity * sizeof(U64));
        if (!grown)
            return utFail(UTMSG_NO_MEMORY);
        Blocks = static_cast<U64*>(grown);
        BlockCapacity = capacity;
    }
    while (BlockCount < needed) {
        // BlockCount rises per block obtained, so after a failure the blocks gained so far are
        // kept for the next write or the destructor.
        if (File->tmpFindSpace(UT_SHARED_FILE_BLOCK, &Blocks[BlockCount]) != UTSUCCESS)
            return UTFAILURE;
        BlockCount++;
    }
    return UTSUCCESS;
}

UtStatus UtSharedFile::write(U64 offset, const void* data, U32 length)
{
    if (offset > MAX_FILE_END - length)
        return failRange("write beyond the largest file size");
    if (!length)
        return UTSUCCESS;
    if (addBlocks(offset + length) != UTSUCCESS)
        return UTFAILURE;
    const U8* bytes = static_cast<const U8*>(data);
    if (forEachPiece(offset, length, [&](U64 at, U32 done, U32 piece) {
            return File->tmpWrite(at, bytes + done, piece);
        }) != UTSUCCESS)
        return UTFAILURE;
    // Raised only once every piece is written, so a failed write leaves Size as it was.
    Size = std::max(Size, offset + length);
    return UTSUCCESS;
}

UtStatus UtSharedFile::read(U64 offset, void* data, U32 length)
{
    // Staying within Size also guarantees that each block index used exists, since write adds
    // blocks before raising Size.
    if (length > Size || offset > Size - length)
        return failRange("read beyond the end");
    U8* bytes = static_cast<U8*>(data);
    return forEachPiece(offset, length, [&](U64 at, U32 done, U32 piece) {
        return File->tmpRead(at, bytes + done, piece);
    });
}

// Calls transfer(file offset, bytes done so far, piece length) for each piece
// of [offset, offset + length) that lies in one block, in order.
template <typename Transfer>
UtStatus UtSharedFile::forEachPiece(U64 offset, U32 length, Transfer transfer)
{
    for (U32 done = 0; done < length;) {
        U64 at = offset + done;
        U32 within = U32(at % UT_SHARED_FILE_BLOCK);
        // A piece ends at the request's end or the block's, whichever comes first, because
        // consecutive blocks may lie apart in the shared file: 20000 bytes at 16000 go as 384,
        // 16384 and 3232.
        U32 piece = std::min(length - done, UT_SHARED_FILE_BLOCK - within);
        if (transfer(Blocks[at / UT_SHARED_FILE_BLOCK] + within, done, piece) != UTSUCCESS)
            return UTFAILURE;
        done += piece;
    }
    return UTSUCCESS;
}
