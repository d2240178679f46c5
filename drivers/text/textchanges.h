// The changes a commit makes to a text table, gathered while the engine
// applies a transaction's changes through the commit cursor, and written
// to the file at once when the commit ends (TextSharedDesc::flushChanges).
//
// TextPendingChanges holds them: records updated or deleted (by the offset
// of their first byte in the file of FileTag) and records inserted. A
// record inserted by the commit has the handle of a pending record (tag
// TEXT_PENDING_TAG, its index as the offset) until the file is written.
//
// TextHandleMoves says where the records went once the file was written,
// so that the row handles statements keep can be brought up to date: a
// rewrite moves every record after a changed one, and inserted records get
// their place in the file.
#pragma once

#include "utdefs.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A record handle: the offset of the record's first byte, its data row
// number from 1 (0 when not known), and the tag of the file it is of.
struct TextRecordHandle {
    U64 Offset = 0;
    U32 Row = 0;
    U32 FileTag = 0;
};
static_assert(sizeof(TextRecordHandle) == 16, "record handles are 16 bytes");

// The tag of a record inserted by a commit that is not written yet.
inline constexpr U32 TEXT_PENDING_TAG = 0;
// The offset of a pending record's handle once the record is gone.
inline constexpr U64 TEXT_GONE_OFFSET = ~U64(0);

// The tag of the file with this device and inode: a file put in place by a
// rename has another. Never TEXT_PENDING_TAG.
inline U32 textFileTag(U64 device, U64 inode) {
    const U64 identity = inode ^ (device << 20);
    return U32(identity ^ (identity >> 32)) | 0x80000000u;
}

// One field as it goes to the file: NULL is empty and not quoted, the
// empty string empty and quoted.
struct TextPendingField {
    std::string Text;
    bool Quoted = false;
};
using TextPendingRecord = std::vector<TextPendingField>;

struct TextPendingChanges {
    // The file the offsets of Updates and Deletes are in.
    U32 FileTag = 0;
    std::map<U64, TextPendingRecord> Updates;
    std::set<U64> Deletes;
    // Records inserted, in order; an empty entry was deleted again.
    std::vector<std::optional<TextPendingRecord>> Inserts;

    bool isEmpty() const { return Updates.empty() && Deletes.empty() && Inserts.empty(); }
    bool onlyInserts() const { return Updates.empty() && Deletes.empty(); }
    void clear() {
        Updates.clear();
        Deletes.clear();
        Inserts.clear();
    }
};

struct TextHandleMoves {
    U32 OldTag = 0;
    U32 NewTag = 0;
    // Each updated or deleted record of the old file in offset order, with
    // how far the records after it moved (in bytes and in rows).
    struct Change {
        U64 Offset;
        bool Deleted;
        S64 ByteShiftAfter;
        S64 RowShiftAfter;
    };
    std::vector<Change> Changes;
    // The handle each pending record got, by its index.
    std::vector<TextRecordHandle> Inserted;

    void clear() {
        OldTag = NewTag = 0;
        Changes.clear();
        Inserted.clear();
    }
    // Rewrites handle to the record's place in the new file; false when it
    // did not move (or the record is gone: it then stays a handle of the
    // old file, which no longer names a record).
    bool transform(TextRecordHandle* handle) const;
    // Where the bytes at offset of the old file are in the new one, and by
    // how many rows the records from there on moved: the changed records
    // before offset count, a record starting at offset does not.
    U64 movedOffset(U64 offset, S64* rowShift) const;
};
