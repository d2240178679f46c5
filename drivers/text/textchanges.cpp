/*
 * Brings a kept record handle up to date after a commit by binary search, so Changes must be
 * sorted by Offset and its shifts must be running totals, not amounts per change.
 */
#include "textchanges.h"

#include <algorithm>

bool TextHandleMoves::transform(TextRecordHandle* handle) const {
    if (handle->FileTag == TEXT_PENDING_TAG) {
        if (handle->Offset >= Inserted.size())
            return false;
        *handle = Inserted[handle->Offset];
        return true;
    }
    if (handle->FileTag != OldTag || OldTag == NewTag)
        return false;
    const auto at = std::lower_bound(Changes.begin(), Changes.end(), handle->Offset,
                                     [](const Change& change, U64 offset) { return change.Offset < offset; });
    if (at != Changes.end() && at->Offset == handle->Offset && at->Deleted)
        return false;
    S64 rows = 0;
    handle->Offset = movedOffset(handle->Offset, &rows);
    // Row 0 means the number is not known, so it stays 0 and is not shifted into a false one.
    if (handle->Row)
        handle->Row = U32(S64(handle->Row) + rows);
    handle->FileTag = NewTag;
    return true;
}

U64 TextHandleMoves::movedOffset(U64 offset, S64* rowShift) const {
    const auto at = std::lower_bound(Changes.begin(), Changes.end(), offset,
                                     [](const Change& change, U64 wanted) { return change.Offset < wanted; });
    if (at == Changes.begin()) {
        *rowShift = 0;
        return offset;
    }
    *rowShift = std::prev(at)->RowShiftAfter;
    // With one change at offset 100 and ByteShiftAfter 5, offset 120 becomes 125, while 100 itself
    // stays, since lower_bound stops at it.
    return U64(S64(offset) + std::prev(at)->ByteShiftAfter);
}
