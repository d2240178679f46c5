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
    const S64 bytes = at == Changes.begin() ? 0 : std::prev(at)->ByteShiftAfter;
    const S64 rows = at == Changes.begin() ? 0 : std::prev(at)->RowShiftAfter;
    handle->Offset = U64(S64(handle->Offset) + bytes);
    if (handle->Row)
        handle->Row = U32(S64(handle->Row) + rows);
    handle->FileTag = NewTag;
    return true;
}
