// UtTmpFile: a private temporary file with a write buffer and space management;
// UtSharedFile: a logical file of its own, kept inside a shared UtTmpFile.
//
// A UtTmpFile lives in the system temporary directory ($TMPDIR, else /tmp). The
// operating-system file is made only when data first have to leave the write
// buffer: it gets a unique name, mode 0600 and close-on-exec, and is unlinked at
// once, so it disappears when it is closed and after a crash as well.
//
// The write buffer holds one contiguous window of the newest bytes written; a
// write that does not continue or overwrite the window flushes it and starts a
// new one, and a write at least as long as the buffer goes straight to the file.
// Reads see the window. Bytes that were never written read as zeros.
//
// Space: tmpFindSpace hands out extents, first fit among the freed ones, else at
// the end of the file; tmpFreeSpace returns an extent, merged with free
// neighbours. Reused space keeps whatever was last written there.
//
// Offsets are 64-bit; callers that keep 32-bit offsets check the range themselves.
//
// Every operation of one file runs inside the file's critical section, unless
// disableLocks() has been called (an application without threads). A pointer
// from tmpPointer stays valid only until the next write or truncation of the
// file; it may be the data of that write.
#pragma once

#include "utcriticalsection.h"
#include "utobject.h"

class UtTmpFile : public UtObject {
public:
    // bufferSize 0 sends every write straight to the file.
    explicit UtTmpFile(U32 bufferSize);
    ~UtTmpFile() override;

    UtStatus tmpRead(U64 offset, void* data, U32 length);
    UtStatus tmpWrite(U64 offset, const void* data, U32 length);
    // Cuts (or extends with zeros) the file to length bytes; free space beyond
    // the new end is forgotten.
    UtStatus tmpTruncate(U64 length);
    UtStatus tmpFindSpace(U64 size, U64* offset);
    UtStatus tmpFreeSpace(U64 offset, U64 size);
    // A pointer to the bytes when they lie whole in the write buffer, else null.
    const U8* tmpPointer(U64 offset, U32 length);
    void disableLocks() { Lock.disable(); }

    // The end of the file: past the last byte written or handed out as space.
    U64 getSize();

private:
    friend class UtSharedFile;
    struct Extent {
        U64 Offset;
        U64 Size;
    };

    bool fitsWindow(U64 offset, U32 length) const;
    UtStatus openFile();
    UtStatus flushWindow();
    UtStatus writeToFile(U64 offset, const U8* data, U32 length);
    UtStatus readFromFile(U64 offset, U8* data, U32 length);
    UtStatus findSpace(U64 size, U64* offset);
    // 0, or the number of the message that says why the extent cannot be freed.
    U16 freeSpace(U64 offset, U64 size);
    bool insertExtent(U32 index, Extent extent);
    void removeExtent(U32 index);

    UtCriticalSection Lock;
    int Fd = -1;
    U64 Size = 0;
    U8* Buffer = nullptr;
    U32 BufferSize;
    U32 BufferLength = 0;
    U64 BufferStart = 0;
    Extent* FreeList = nullptr;  // ascending offsets, never touching each other
    U32 FreeCount = 0;
    U32 FreeCapacity = 0;
};

// A logical file that starts at offset 0 and grows as it is written, stored in
// blocks of UT_SHARED_FILE_BLOCK bytes taken from the shared file's space; its
// blocks go back to the shared file when the object is destroyed. Bytes inside
// the size that were never written have unspecified contents. One logical file
// is used by one thread at a time; the shared file guards its own state.
inline constexpr U32 UT_SHARED_FILE_BLOCK = 16384;

class UtSharedFile : public UtObject {
public:
    explicit UtSharedFile(UtTmpFile* file) : File(file) {}
    ~UtSharedFile() override;

    UtStatus read(U64 offset, void* data, U32 length);
    UtStatus write(U64 offset, const void* data, U32 length);
    U64 getSize() const { return Size; }

private:
    UtStatus addBlocks(U64 end);
    template <typename Transfer>
    UtStatus forEachPiece(U64 offset, U32 length, Transfer transfer);

    UtTmpFile* File;
    U64* Blocks = nullptr;  // file offset of each block, in logical order
    U64 BlockCount = 0;
    U64 BlockCapacity = 0;
    U64 Size = 0;
};
