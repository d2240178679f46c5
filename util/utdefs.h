// Basic types of the whole product: fixed-width integer names, the status word
// and the byte-string type.
//
// Every operation that can fail returns a UtStatus: UTSUCCESS, or UTFAILURE
// after exactly one diagnostic has been pushed onto the thread's error list
// (see uterror.h). End of data is never a failure.
#pragma once

#include <cstddef>
#include <cstdint>

using U8 = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;
using U64 = std::uint64_t;
using S8 = std::int8_t;
using S16 = std::int16_t;
using S32 = std::int32_t;
using S64 = std::int64_t;
using F64 = double;

using UtStatus = int;
inline constexpr UtStatus UTSUCCESS = 0;
inline constexpr UtStatus UTFAILURE = 1;

// Names (tables, columns, indexes) are at most this many bytes.
inline constexpr std::size_t UT_MAX_NAME_LEN = 128;
