// The chunk format of the connection's long-parameter file. A long
// parameter value sent in pieces lies there as a chain of chunks, each a
// 12-byte header and its data:
//
//   4 bytes  data length of this chunk
//   4 bytes  offset of the next chunk; FLAT_PARAM_CHAIN_END ends the chain
//   4 bytes  internal type of the value (STRING or RAW)
//   n bytes  the data
//
// The header's fields are little-endian words, written one by one. A chain
// is named by the offset of its first chunk; offsets are 32-bit, and space
// beyond that range is refused rather than cut.
#pragma once

#include "baseinternaltype.h"
#include "utobject.h"

class UtTmpFile;

inline constexpr U32 FLAT_PARAM_CHAIN_END = 0xFFFFFFFF;
inline constexpr U32 FLAT_PARAM_CHUNK_HEADER = 12;
// The most data bytes a chunk holds: a piece larger than that is split.
inline constexpr U32 FLAT_PARAM_CHUNK_MAX = 65536;

struct FlatParamChunkHeader {
    U32 Length = 0;
    U32 Next = FLAT_PARAM_CHAIN_END;
    InternalType Format = INTERNAL_TYPE_RAW;
};

UtStatus readParamChunkHeader(UtTmpFile* file, U32 offset, FlatParamChunkHeader* header);
UtStatus writeParamChunkHeader(UtTmpFile* file, U32 offset, const FlatParamChunkHeader& header);
// Finds room for a chunk of length data bytes and writes header and data
// there; *offset is where the chunk starts.
UtStatus writeParamChunk(UtTmpFile* file, const FlatParamChunkHeader& header, const void* data,
                         U32* offset);
// Gives back the space of every chunk of the chain that starts at offset
// (FLAT_PARAM_CHAIN_END: an empty chain).
UtStatus freeParamChain(UtTmpFile* file, U32 offset);
