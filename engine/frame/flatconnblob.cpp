// FlatConnection: the space of long parameter values in the parameter file.
#include "flatconn.h"

#include "flatparamfile.h"

UtStatus FlatConnection::addBlobOffset(U32 offset) {
    UtCriticalSectionGuard guard(&BlobLock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    return BlobOffsets.add(offset);
}

UtStatus FlatConnection::freeBlobChunks(U32 offset) { return freeParamChain(&BlobParamFile, offset); }

UtStatus FlatConnection::releaseBlobSpace(U32 offset) {
    if (offset == FLAT_PARAM_CHAIN_END)
        return UTSUCCESS;
    // Only a change of the transaction in progress may still refer to the
    // value. Outside a transaction nothing can, which also keeps a chain
    // released as the statements go at disconnect off the list.
    if (NativeTransactions || isAutoCommit() || !isTransactionStarted())
        return freeBlobChunks(offset);
    return addBlobOffset(offset);
}

UtStatus FlatConnection::freeDeferredBlobChunks() {
    UtCriticalSectionGuard guard(&BlobLock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    // The list is emptied even when a chain cannot be freed: its space and
    // that of the chains after it stays unused, but no chain is freed twice.
    UtStatus status = UTSUCCESS;
    for (U32 i = 0; status == UTSUCCESS && i < BlobOffsets.getCount(); ++i)
        status = freeBlobChunks(BlobOffsets[i]);
    BlobOffsets.shrink(0);
    return status;
}
