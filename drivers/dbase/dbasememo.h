// DbaseMemoFile: the memo file beside a table, where memo fields keep their
// values: .dbt in the dBASE III layout (512-byte blocks, text ended by two
// 0x1A bytes) and in the dBASE IV/7 layout (block size in the header, each
// value behind an 8-byte block header holding its length), and .fpt
// (FoxPro: big-endian header and block headers with a type and a length).
//
// Guarantees:
// - A value is located (its length and where its bytes start) without
//   reading it, and read in pieces of any size; a value is never read whole
//   into memory. A block or length that lies past the end of the file fails
//   with DBASEMSG_BAD_MEMO_POINTER naming the file; nothing is read outside
//   the file.
// - Writing stores a new value in new blocks appended at the end and
//   updates the header's next free block; a header that lags behind the
//   file's end never makes a value overwrite what lies there. The caller
//   holds the table's file lock. Given the table's journal, the file's
//   reads, writes and size go through it, so a commit's values reach the
//   file together with its records.
#pragma once

#include "bos.h"
#include "dbasefile.h"
#include "dbasejournal.h"
#include "utdefs.h"

#include <string>

// Where a value lies in the memo file.
struct DbaseMemoRef {
    U32 Block = 0;       // its first block (0: no value)
    U32 Length = 0;      // bytes of the value
    U64 DataOffset = 0;  // file offset of its first byte
    bool Binary = false; // FoxPro: a picture or binary block (type 0), not text (type 1)
};

class DbaseMemoFile {
public:
    DbaseMemoFile() = default;
    ~DbaseMemoFile();
    DbaseMemoFile(const DbaseMemoFile&) = delete;
    DbaseMemoFile& operator=(const DbaseMemoFile&) = delete;

    // Creates an empty memo file of kind at path (which must not exist),
    // with the kind's usual block size (512 for .dbt, 64 for .fpt).
    static UtStatus create(const char* path, DbaseMemoKind kind);

    // A file open for writing reads and writes through journal when one is given.
    UtStatus open(const char* path, DbaseMemoKind kind, bool readOnly,
                  DbaseJournal* journal = nullptr);
    void close();
    bool isOpen() const { return File != BOS_NO_FILE; }
    const char* getPath() const { return Path.c_str(); }
    U32 getBlockSize() const { return BlockSize; }

    // The value that starts at block (from a record's memo pointer).
    UtStatus locate(U32 block, DbaseMemoRef* ref);
    // Copies up to length bytes of the value from offset on into buffer;
    // *got is what was copied (less only at the value's end).
    UtStatus read(const DbaseMemoRef& ref, U32 offset, void* buffer, U32 length, U32* got);
    // Stores a new value of length bytes in blocks appended at the end;
    // *block is its first block. An old value stays where it is, since a
    // reader of this or another process may still be reading it in pieces.
    UtStatus write(const void* data, U32 length, bool binary, U32* block);

private:
    U32 endMarkLength() const;
    U32 valueOverhead() const;
    UtStatus readHeader(U8* header, std::size_t* got);
    UtStatus refreshFileSize();
    UtStatus failPointer(U32 block) const;
    U32 firstValueBlock() const;
    UtStatus locateTerminated(U32 block, U64 start, DbaseMemoRef* ref);
    UtStatus locateWithHeader(U32 block, U64 start, DbaseMemoRef* ref);
    UtStatus appendBlock(U32 blocks, U32* block);
    UtStatus writeValue(U32 block, const void* data, U32 length, bool binary);

    std::string Path;
    BosFile File = BOS_NO_FILE;
    DbaseMemoKind Kind = DBASE_MEMO_NONE;
    bool ReadOnly = false;
    DbaseJournal* Journal = nullptr;
    U32 BlockSize = 512;
    U64 FileSize = 0;
};
