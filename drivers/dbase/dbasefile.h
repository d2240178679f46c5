// DbaseTableFile: one .dbf table file, byte for byte as the dBASE family
// writes it: dBASE III/III+, IV and 7, FoxBASE/FoxPro 2 and Visual FoxPro.
// It reads and checks the header and the field descriptors, reads and writes
// records, appends records for several processes at once, and takes the
// file and record locks.
//
// Guarantees:
// - The header's lengths and record count are trusted, not the field
//   terminator or the 0x1A end mark; lengths that do not add up, a
//   truncated header or an invalid field fail the open with one diagnostic
//   naming the file. A record count beyond the file's end is cut to the
//   records the file holds. Nothing is ever read outside the file, and a
//   file that failed to open is never written.
// - A file this process may not write opens read only; every change to a
//   read-only table fails with DBASEMSG_READ_ONLY.
// - Appends run under the file lock: the record count is read again from
//   the header, the record is written at the end, then the 0x1A end mark,
//   then the header's count and date, so two processes never lose each
//   other's records and a reader never sees a count beyond written records.
// - A commit (beginCommit .. endCommit) holds the file lock throughout and
//   reaches the table's files all or nothing through the table's journal
//   (see dbasejournal.h). A journal found when the table opens, or when a
//   commit starts, is an unfinished commit of a writer that died: it is
//   undone first, under the file lock. A table with such a journal that
//   this process may not write does not open (DBASEMSG_JOURNAL_UNDO).
// - Locks are open-file-description byte-range locks (held per open file,
//   so two connections of one process exclude each other as two processes
//   do): record n at offset 1,000,000,000 + n, the file lock at
//   1,000,000,000 (record 0). The file lock waits; a record lock held by
//   another fails at once with DBASEMSG_RECORD_LOCKED.
// - Records and the record count are read under the file lock shared and
//   written under the file lock, so a reader never sees a record that
//   another process is in the middle of writing.
//
// Record numbers count from 1. Byte 0 of a record is the deletion flag
// ('*' deleted, ' ' live); each field's bytes follow at its Offset.
#pragma once

#include "bos.h"
#include "dbasejournal.h"
#include "utdefs.h"

#include <string>
#include <vector>

// The variant of a table, from its version byte.
enum DbaseFlavor : U8 {
    DBASE_FLAVOR_DBASE3,        // 0x03, 0x83
    DBASE_FLAVOR_DBASE4,        // 0x8B, 0x43, 0x63, 0xCB
    DBASE_FLAVOR_DBASE7,        // 0x04, 0x8C: 48-byte field descriptors
    DBASE_FLAVOR_FOXPRO,        // 0xF5, 0xFB, 0x02
    DBASE_FLAVOR_VISUAL_FOXPRO, // 0x30, 0x31, 0x32: backlink, _NullFlags
};

// The memo file a table's memo fields point into.
enum DbaseMemoKind : U8 {
    DBASE_MEMO_NONE,
    DBASE_MEMO_DBT3,  // .dbt, dBASE III: 512-byte blocks, text ended by 0x1A 0x1A
    DBASE_MEMO_DBT4,  // .dbt, dBASE IV and 7: block header with length, free chain
    DBASE_MEMO_FPT,   // .fpt, FoxPro: big-endian header and block headers
};

// Visual FoxPro field flags.
inline constexpr U8 DBASE_FIELD_SYSTEM = 0x01;
inline constexpr U8 DBASE_FIELD_NULLABLE = 0x02;
inline constexpr U8 DBASE_FIELD_BINARY = 0x04;
inline constexpr U8 DBASE_FIELD_AUTOINCREMENT = 0x0C;

// The offset of record locks: record n is locked at DBASE_LOCK_BASE + n.
inline constexpr U64 DBASE_LOCK_BASE = 1000000000ULL;

struct DbaseField {
    char Name[33];       // up to 32 bytes (dBASE 7), NUL-terminated, as stored
    char Type;           // 'C', 'N', 'F', 'D', 'L', 'M', 'B', 'G', 'P', 'I', '+', 'O',
                         // '@', 'T', 'Y', 'V', 'Q', 'W', '0'
    U32 Offset;          // of the field's bytes within the record
    U16 Length;          // bytes in the record (C over 255: the two-byte form)
    U8 Decimals;
    U8 Flags;            // DBASE_FIELD_* (Visual FoxPro), 0 elsewhere
    S16 NullBit;         // bit of _NullFlags set when the value is NULL; -1 none
    S16 VarLengthBit;    // V, Q: bit of _NullFlags set when the value is shorter
                         // than Length, its length then in the field's last byte; -1 none
    U32 AutoIncrementNext;  // '+' (dBASE 7) and autoincrement (VFP): the next value
    U8 AutoIncrementStep;   // VFP autoincrement step

    bool isSystem() const { return (Flags & DBASE_FIELD_SYSTEM) != 0 || Type == '0'; }
    // M, B, G, P, W whose pointer is a 4-byte little-endian block number
    // (Visual FoxPro, and any memo field of width 4) rather than 10 digits.
    bool isBinaryMemoPointer() const { return Length == 4; }
};

// A field to create.
struct DbaseFieldDefinition {
    std::string Name;   // at most 10 bytes (32 for dBASE 7), letters, digits and "_"
    char Type;          // see DbaseField::Type
    U16 Length;         // ignored for the types of a fixed width (D 8, L 1, M 10 or 4, I 4, ...)
    U8 Decimals = 0;
    bool Nullable = false;  // Visual FoxPro only
};

// A table to create: version 0x03 (dBASE III, 0x83 with memo fields), 0x04
// (dBASE 7), 0x8B (dBASE IV with memo), 0xF5 (FoxPro with memo), 0x30
// (Visual FoxPro) ...; the memo file (.dbt or .fpt) is created beside the
// table when a field needs one.
struct DbaseTableDefinition {
    U8 Version = 0x03;
    U8 LanguageDriver = 0;
    std::vector<DbaseFieldDefinition> Fields;
};

class DbaseTableFile {
public:
    DbaseTableFile() = default;
    ~DbaseTableFile();
    DbaseTableFile(const DbaseTableFile&) = delete;
    DbaseTableFile& operator=(const DbaseTableFile&) = delete;

    // Creates the table file at path (which must not exist) and, when a
    // field needs one, its memo file with the matching extension (.DBT or
    // .FPT in the case of path's extension). A definition the version
    // cannot hold fails with DBASEMSG_BAD_TABLE_DEFINITION naming the field.
    static UtStatus create(const char* path, const DbaseTableDefinition& definition);

    // Opens and checks the table; readOnly, or a file this process may not
    // write, opens it read only.
    UtStatus open(const char* path, bool readOnly);
    void close();

    const char* getPath() const { return Path.c_str(); }
    bool isReadOnly() const { return ReadOnly; }
    U8 getVersion() const { return Version; }
    DbaseFlavor getFlavor() const { return Flavor; }
    DbaseMemoKind getMemoKind() const { return MemoKind; }
    U8 getLanguageDriver() const { return LanguageDriver; }
    U32 getHeaderLength() const { return HeaderLength; }
    U16 getRecordLength() const { return RecordLength; }
    // Every field of the record, system fields (_NullFlags) included.
    const std::vector<DbaseField>& getFields() const { return Fields; }
    // The _NullFlags field, or null.
    const DbaseField* getNullFlagsField() const;
    // The records as last read from the header, no more than the file holds.
    U32 getRecordCount() const { return RecordCount; }
    // Reads the header's record count again and forgets the records read
    // ahead, so that what other processes appended or changed since is seen.
    UtStatus refreshRecordCount();

    // --- Records ----------------------------------------------------------
    // Copies record recno (getRecordLength() bytes) into buffer.
    // The records read by readRecord and scanRecord in the whole process,
    // so that tests and benchmarks see how a query reached its rows.
    static U64 getRecordsReadSoFar();
    UtStatus readRecord(U32 recno, U8* buffer);
    // Sequential reading: *record points at record recno inside a block
    // read ahead, valid until the next call on the file. Records are read
    // in blocks of about the read-ahead size (64 KiB unless set); no
    // allocation per record.
    UtStatus scanRecord(U32 recno, const U8** record);
    void setReadAheadBytes(U32 bytes);
    // Writes record recno in place.
    UtStatus writeRecord(U32 recno, const U8* buffer);
    // Appends buffer as a new record (see the guarantees); *recno is its number.
    UtStatus appendRecord(const U8* buffer, U32* recno);
    // A new record: not deleted, every field blank as the format stores an
    // empty value (spaces for the text forms, zero bytes for the binary
    // ones, NULL flags set for nullable fields).
    void blankRecord(U8* buffer) const;
    // The value an autoincrement field (dBASE 7 '+', Visual FoxPro 'I' with
    // DBASE_FIELD_AUTOINCREMENT) gives the next record: the next value is
    // read again from the field's descriptor in the file under the file
    // lock, so values other processes took count, and next + step is
    // written back. The caller holds the file lock across this and the
    // append so that the value and its record go in together. A counter
    // past the largest S32 fails with 22003.
    UtStatus takeAutoIncrement(U16 field, S32* value);

    // --- Commits ------------------------------------------------------------
    // Whether a commit syncs the files it wrote (on unless set off).
    void setSync(bool sync);
    // The journal the table's memo and index files write through; null
    // while the table is read only.
    DbaseJournal* getJournal() { return ReadOnly ? nullptr : &Journal; }
    // Brackets the writes of one commit; endCommit makes them all reach
    // the files or none. A read-only table has nothing to bracket.
    UtStatus beginCommit();
    UtStatus endCommit();

    // --- Locks --------------------------------------------------------------
    // The file lock guards the header, appends, and the memo and index
    // files' changes; it is counted, so nested lockFile calls need as many
    // unlockFile calls.
    UtStatus lockFile();
    void unlockFile();
    // Readers of the index files hold the file lock shared while they read
    // nodes, so that they never see an index in the middle of another
    // process's change. Counted as lockFile is, and nothing more while this
    // file holds the file lock itself; never taken across lockFile.
    UtStatus lockFileShared();
    void unlockFileShared();
    UtStatus lockRecord(U32 recno);
    UtStatus unlockRecord(U32 recno);
    // Releases every record lock this open file holds.
    UtStatus unlockAllRecords();

private:
    UtStatus openFile(bool readOnly);
    UtStatus recoverUnfinishedCommit();
    UtStatus readHeader();
    UtStatus readFields(const std::vector<U8>& header, U32 prefix);
    UtStatus assignNullBits();
    UtStatus checkRecordNumber(U32 recno) const;
    UtStatus checkWritable() const;
    UtStatus getFileSize(U64* size);
    // The header's record count, cut to the whole records the file holds.
    UtStatus readRecordCount(U32* count);
    UtStatus readLocked(U64 offset, void* buffer, std::size_t length, std::size_t* got);
    UtStatus readBlock(U32 recno);
    UtStatus appendLocked(const U8* buffer, U32* recno);
    UtStatus setLock(short type, U64 offset, bool wait, int* error);
    static UtStatus setLockOn(BosFile file, short type, U64 offset, bool wait, int* error);
    U64 descriptorOffset(U16 field) const;
    U64 recordOffset(U32 recno) const { return HeaderLength + U64(recno - 1) * RecordLength; }
    U32 recordsPerBlock() const;

    std::string Path;
    BosFile File = BOS_NO_FILE;
    bool ReadOnly = false;
    U8 Version = 0;
    DbaseFlavor Flavor = DBASE_FLAVOR_DBASE3;
    DbaseMemoKind MemoKind = DBASE_MEMO_NONE;
    U8 LanguageDriver = 0;
    U32 HeaderLength = 0;
    U16 RecordLength = 0;
    U32 RecordCount = 0;
    std::vector<DbaseField> Fields;
    int NullFlagsIndex = -1;
    // The read-ahead block: records BlockFirst .. BlockFirst + BlockCount - 1.
    std::vector<U8> Block;
    U32 BlockFirst = 0;
    U32 BlockCount = 0;
    U32 ReadAheadBytes = 65536;
    U32 FileLockDepth = 0;
    U32 SharedLockDepth = 0;
    // The records this file holds locked, in ascending order.
    std::vector<U32> LockedRecords;
    DbaseJournal Journal;
    bool Sync = true;
};
