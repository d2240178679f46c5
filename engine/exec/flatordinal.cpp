/*
 * Gives the child's rows the numbers 1, 2, 3 and so on as they are first reached, and writes each
 * child handle into a slot of a temporary file computed from the row's number. Sequential fetches
 * are turned into requests by number: a number already passed is served by reading its handle back
 * and repositioning the child, a higher one by reading the child forward. NumRowsRead,
 * LastRowReturned and AllRowsReturned carry the position between calls. The handle buffers are
 * allocated by execute or currentOfCursor, so one of them must come before rows are stored or read
 * back. A derived node can fill the numbering itself through restartRows, appendRowHandle and
 * endRows, in that order.
 */
#include "flatordinal.h"

#include "basediag.h"
#include "flatoptplan.h"
#include "flatsel.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The ordinal that asks for every row to be read.
constexpr U32 FLAT_READ_ALL_ROWS = 0xFFFFFFFF;
// The row status of a row number past the last row.
constexpr U16 FLAT_NO_SUCH_ROW = 3;
// The block of handles read at once.
constexpr U32 FLAT_HANDLE_CACHE_BYTES = 4096;

}  // namespace

FlatOrdinalResultSet::FlatOrdinalResultSet(FlatResultSetGlobalInfo* globalInfo,
                                           FlatResultSetType type, FlatResultSet* child)
    : FlatOneChildResultSet(globalInfo, type, child), RowHandleFile(globalInfo->getTempFile()) {}

FlatOrdinalResultSet::~FlatOrdinalResultSet() {
    delete[] ChildRowHandle;
    delete[] HandleCache;
}

// A child with empty handles still gets slots of 1 byte: file offsets stay distinct, and
// readChildHandle can divide by the size.
U16 FlatOrdinalResultSet::getChildHandleSize() const {
    const U16 size = Child->getRowHandleSize();
    return size ? size : 1;
}

UtStatus FlatOrdinalResultSet::allocateChildRowHandle() {
    if (ChildRowHandle)
        return UTSUCCESS;
    ChildRowHandle = new (std::nothrow) U8[getChildHandleSize()]();
    // The cache must hold at least one whole handle, so a handle longer than the block enlarges
    // the buffer.
    HandleCache = new (std::nothrow) U8[std::max<U32>(FLAT_HANDLE_CACHE_BYTES, getChildHandleSize())];
    return ChildRowHandle && HandleCache ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
}

UtStatus FlatOrdinalResultSet::execute() {
    if (allocateChildRowHandle() != UTSUCCESS)
        return UTFAILURE;
    NumRowsRead = 0;
    LastRowReturned = 0;
    AllRowsReturned = false;
    return Child->execute();
}

// Rows count from 1, so with 5-byte handles row 3 starts at offset 10. Row 0 must not come here,
// as row - 1 would wrap. The product is formed in 64 bits because a high row number times the
// handle size can exceed 32.
U64 FlatOrdinalResultSet::getHandleOffset(U32 row) const {
    return U64(row - 1) * getChildHandleSize();
}

UtStatus FlatOrdinalResultSet::storeChildHandle(U32 row) {
    if (Child->getRowHandle(ChildRowHandle) != UTSUCCESS)
        return UTFAILURE;
    // The cached block may hold an older handle for this row, so it is dropped before the file
    // changes.
    CacheRows = 0;
    return RowHandleFile.write(getHandleOffset(row), ChildRowHandle, getChildHandleSize());
}

// row is at most NumRowsRead.
UtStatus FlatOrdinalResultSet::readChildHandle(U32 row) {
    const U16 size = getChildHandleSize();
    // The subtraction is unsigned and needs the test before it. With CacheFirstRow 11 and
    // CacheRows 4, row 14 gives 3 and is a hit, while row 15 gives 4 and is a miss.
    if (row < CacheFirstRow || row - CacheFirstRow >= CacheRows) {
        // With 5-byte handles a block takes 4096 / 5 = 819 rows. If NumRowsRead is 1000, a miss on
        // row 900 reads 101 rows, because nothing has been stored past row 1000. A handle longer
        // than the block gives 0, raised to 1.
        const U32 rows = std::min<U32>(std::max<U32>(FLAT_HANDLE_CACHE_BYTES / size, 1),
                                       NumRowsRead - row + 1);
        // Marked empty before the read, so that a failed read cannot leave a partly overwritten
        // buffer that still counts as valid.
        CacheRows = 0;
        if (RowHandleFile.read(getHandleOffset(row), HandleCache, rows * size) != UTSUCCESS)
            return UTFAILURE;
        CacheFirstRow = row;
        CacheRows = rows;
    }
    std::memcpy(ChildRowHandle, HandleCache + std::size_t(row - CacheFirstRow) * size, size);
    return UTSUCCESS;
}

void FlatOrdinalResultSet::restartRows() {
    CacheRows = 0;
    NumRowsRead = 0;
    LastRowReturned = 0;
    AllRowsReturned = false;
}

UtStatus FlatOrdinalResultSet::appendRowHandle(const U8* childHandle) {
    CacheRows = 0;
    if (RowHandleFile.write(getHandleOffset(NumRowsRead + 1), childHandle,
                            getChildHandleSize()) != UTSUCCESS)
        return UTFAILURE;
    // Counted after the write has succeeded, so a failed write does not leave a number without a
    // handle.
    ++NumRowsRead;
    return UTSUCCESS;
}

void FlatOrdinalResultSet::endRows() {
    // With 0 here the next getNextRow asks for row 1, and AllRowsReturned keeps higher numbers
    // from being looked for in the child.
    LastRowReturned = 0;
    AllRowsReturned = true;
}

UtStatus FlatOrdinalResultSet::getNewFirstRow(unsigned int* endOfData) {
    LastRowReturned = 0;
    if (Child->getNewFirstRow(endOfData) != UTSUCCESS)
        return UTFAILURE;
    if (*endOfData) {
        // An empty child leaves no rows and AllRowsReturned set, so getRandomRow answers later
        // requests without touching the child.
        NumRowsRead = 0;
        AllRowsReturned = true;
        return UTSUCCESS;
    }
    AllRowsReturned = false;
    NumRowsRead = 1;
    LastRowReturned = 1;
    if (storeChildHandle(1) != UTSUCCESS)
        return UTFAILURE;
    if (Child->isIntermixedFetchingSafe() && !ReadChildFirst)
        return UTSUCCESS;
    // Such a child must be read to its end before anything else fetches.
    U16 rowStatus = 0;
    // No child reaches this number in practice, so readForward runs until the child ends and
    // reports no such row, which is expected here. The second request then puts the child back on
    // row 1 and overwrites that status.
    const U32 all = FLAT_READ_ALL_ROWS;
    const U32 first = 1;
    if (getRandomRow(&all, &rowStatus) != UTSUCCESS ||
        getRandomRow(&first, &rowStatus) != UTSUCCESS)
        return UTFAILURE;
    *endOfData = rowStatus != 0;
    return UTSUCCESS;
}

UtStatus FlatOrdinalResultSet::getNextRow(unsigned int* endOfData) {
    // LastRowReturned does not move when the end is met, so a repeated call asks for the same
    // missing row and reports the end again.
    const U32 next = LastRowReturned + 1;
    U16 rowStatus = 0;
    if (getRandomRow(&next, &rowStatus) != UTSUCCESS)
        return UTFAILURE;
    *endOfData = rowStatus == FLAT_NO_SUCH_ROW;
    return UTSUCCESS;
}

UtStatus FlatOrdinalResultSet::getRandomRow(const void* rowHandle, U16* rowStatus) {
    U32 ordinal = 0;
    std::memcpy(&ordinal, rowHandle, sizeof ordinal);
    // A number above NumRowsRead is known to be missing once the child has ended; before that it
    // may still be read. With 5 rows read, number 3 is fetched back, and number 8 reads up to
    // three more rows or, after the end, gives no such row.
    if (ordinal == 0 || (ordinal > NumRowsRead && AllRowsReturned)) {
        *rowStatus = FLAT_NO_SUCH_ROW;
        return UTSUCCESS;
    }
    if (ordinal <= NumRowsRead) {
        if (readChildHandle(ordinal) != UTSUCCESS)
            return UTFAILURE;
        // Set before the child is repositioned, so the next getNextRow goes on from this number
        // whatever row status the child reports.
        LastRowReturned = ordinal;
        return Child->getRandomRow(ChildRowHandle, rowStatus);
    }
    return readForward(ordinal, rowStatus);
}

// Reads and numbers the child's rows after the last one read until row
// ordinal is reached (the child then stands on it) or the child ends.
UtStatus FlatOrdinalResultSet::readForward(U32 ordinal, U16* rowStatus) {
    // The child may have been sent back to an earlier row: the rows still
    // to be numbered follow the last one read.
    if (NumRowsRead > 0 && LastRowReturned != NumRowsRead) {
        if (readChildHandle(NumRowsRead) != UTSUCCESS ||
            Child->getRandomRow(ChildRowHandle, rowStatus) != UTSUCCESS)
            return UTFAILURE;
        LastRowReturned = NumRowsRead;
    }
    while (NumRowsRead < ordinal) {
        unsigned int endOfData = 0;
        // With nothing numbered yet the child has to be started; after that it goes on from the
        // row it stands on, which the step above made the last numbered one.
        const UtStatus status = NumRowsRead == 0 ? Child->getNewFirstRow(&endOfData)
                                                 : Child->getNextRow(&endOfData);
        if (status != UTSUCCESS)
            return UTFAILURE;
        if (endOfData) {
            AllRowsReturned = true;
            *rowStatus = FLAT_NO_SUCH_ROW;
            return UTSUCCESS;
        }
        if (storeChildHandle(NumRowsRead + 1) != UTSUCCESS)
            return UTFAILURE;
        // Raised after the handle is stored, so that numbers up to NumRowsRead have a handle in
        // the file.
        ++NumRowsRead;
        LastRowReturned = NumRowsRead;
    }
    *rowStatus = 0;
    return UTSUCCESS;
}

// Before the first row this gives 0, which getRandomRow answers with no such row.
UtStatus FlatOrdinalResultSet::getRowHandle(void* buffer) {
    std::memcpy(buffer, &LastRowReturned, sizeof LastRowReturned);
    return UTSUCCESS;
}

UtStatus FlatOrdinalResultSet::transformRowHandle(void*, unsigned int* changed) {
    *changed = 0;
    return UTSUCCESS;
}

UtStatus FlatOrdinalResultSet::unlockRow(const void* rowHandle) {
    U32 ordinal = 0;
    std::memcpy(&ordinal, rowHandle, sizeof ordinal);
    // A number that was not reached has no stored handle, so there is nothing to unlock and the
    // call succeeds.
    if (ordinal == 0 || ordinal > NumRowsRead)
        return UTSUCCESS;
    if (readChildHandle(ordinal) != UTSUCCESS)
        return UTFAILURE;
    return Child->unlockRow(ChildRowHandle);
}

// In its last phase the child stands on the row the named cursor stands on,
// which becomes this node's only row.
UtStatus FlatOrdinalResultSet::currentOfCursor(FlatCurrentOfCursor* cursor) {
    if (Child->currentOfCursor(cursor) != UTSUCCESS)
        return UTFAILURE;
    if (cursor->Phase != 3)
        return UTSUCCESS;
    // Allocates the buffers itself, so this path does not depend on execute having run.
    if (allocateChildRowHandle() != UTSUCCESS || storeChildHandle(1) != UTSUCCESS)
        return UTFAILURE;
    NumRowsRead = 1;
    LastRowReturned = 1;
    AllRowsReturned = true;
    return UTSUCCESS;
}

UtStatus FlatOrdinalResultSet::patchRowHandles() {
    // The child goes first, because transformRowHandle below is asked about the state after its
    // own patching.
    if (Child->patchRowHandles() != UTSUCCESS)
        return UTFAILURE;
    if (!Child->isRowHandlePatchingNeeded())
        return UTSUCCESS;
    for (U32 row = 1; row <= NumRowsRead; ++row) {
        unsigned int changed = 0;
        if (readChildHandle(row) != UTSUCCESS ||
            Child->transformRowHandle(ChildRowHandle, &changed) != UTSUCCESS)
            return UTFAILURE;
        // The block read for this row may be about to differ from the file, so the next row is
        // read from the file again.
        CacheRows = 0;
        if (changed && RowHandleFile.write(getHandleOffset(row), ChildRowHandle,
                                           getChildHandleSize()) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

void FlatRandomFetch::dump(FlatOptPlan* plan, U16 indent) const { dumpPlain(plan, indent, "RandomFetch"); }
