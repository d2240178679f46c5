/*
 * Writes, reads and frees the chunks of long parameter values in a temporary file. A new chunk is
 * not linked to an earlier one here: that takes a rewrite of the earlier header with the new
 * offset as Next. Freeing follows the same links from the first chunk to the end marker.
 */
#include "flatparamfile.h"

#include "uterror.h"
#include "utresourcestring.h"
#include "uttmpfile.h"

namespace {

void storeWord(U8* at, U32 value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<U8>(value >> (8 * i));
}

// Works down from the top byte: 00 00 01 00 gives 0, 1, 256 and then 65536.
U32 loadWord(const U8* at) {
    U32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

}  // namespace

UtStatus readParamChunkHeader(UtTmpFile* file, U32 offset, FlatParamChunkHeader* header) {
    U8 bytes[FLAT_PARAM_CHUNK_HEADER];
    if (file->tmpRead(offset, bytes, sizeof bytes) != UTSUCCESS)
        return UTFAILURE;
    header->Length = loadWord(bytes);
    header->Next = loadWord(bytes + 4);
    header->Format = static_cast<InternalType>(loadWord(bytes + 8));
    return UTSUCCESS;
}

UtStatus writeParamChunkHeader(UtTmpFile* file, U32 offset, const FlatParamChunkHeader& header) {
    U8 bytes[FLAT_PARAM_CHUNK_HEADER];
    storeWord(bytes, header.Length);
    storeWord(bytes + 4, header.Next);
    storeWord(bytes + 8, header.Format);
    return file->tmpWrite(offset, bytes, sizeof bytes);
}

UtStatus writeParamChunk(UtTmpFile* file, const FlatParamChunkHeader& header, const void* data,
                         U32* offset) {
    // Summed in 64 bits, so that a length near the 32-bit limit cannot wrap; 65536 data bytes need
    // 65548.
    const U64 size = U64(FLAT_PARAM_CHUNK_HEADER) + header.Length;
    U64 at = 0;
    if (file->tmpFindSpace(size, &at) != UTSUCCESS)
        return UTFAILURE;
    // The chain keeps 32-bit offsets, and the end marker is no offset.
    if (at + size >= FLAT_PARAM_CHAIN_END) {
        file->tmpFreeSpace(at, size);
        return utFail(UTMSG_TMPFILE_RANGE, "long parameter");
    }
    if (writeParamChunkHeader(file, U32(at), header) != UTSUCCESS ||
        file->tmpWrite(at + FLAT_PARAM_CHUNK_HEADER, data, header.Length) != UTSUCCESS) {
        // The caller gets no offset on failure and so could not free this space later.
        file->tmpFreeSpace(at, size);
        return UTFAILURE;
    }
    *offset = U32(at);
    return UTSUCCESS;
}

UtStatus freeParamChain(UtTmpFile* file, U32 offset) {
    while (offset != FLAT_PARAM_CHAIN_END) {
        FlatParamChunkHeader header;
        // The header is read before its chunk is freed, as the link to the next chunk lies in it.
        if (readParamChunkHeader(file, offset, &header) != UTSUCCESS ||
            file->tmpFreeSpace(offset, U64(FLAT_PARAM_CHUNK_HEADER) + header.Length) != UTSUCCESS)
            return UTFAILURE;
        offset = header.Next;
    }
    return UTSUCCESS;
}
