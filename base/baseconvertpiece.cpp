#include "baseconvertpiece.h"

#include "basediag.h"
#include "basetext.h"

#include <algorithm>
#include <cstring>

namespace {

// The part of the value this call works on: the bytes in memory from the
// piece offset on, and how many follow them (SQL_NO_TOTAL: unknown).
struct Rest {
    const U8* Data;
    SQLLEN Length;
    SQLLEN After;
};

// Starts a piece: the buffer's length must be usable, and the rest is what
// the piece works on.
UtStatus startPiece(const void* data, U32 length, const BaseOutString* out, Rest* rest) {
    if (out->getOdbcMaxLen() < 0)
        return baseFailStatus(BASE_STATE_BAD_LENGTH);
    SQLLEN skip = out->getPieceOffset() - out->getChunkStart();
    // A producer that passes bytes not holding the piece offset broke the
    // chunk contract; refuse rather than read outside them.
    if (skip < 0 || skip > SQLLEN(length))
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    *rest = {static_cast<const U8*>(data) + skip, SQLLEN(length) - skip, out->getBytesAfterChunk()};
    return UTSUCCESS;
}

SQLLEN plusAfter(SQLLEN length, SQLLEN after) {
    return after == SQL_NO_TOTAL ? SQL_NO_TOTAL : length + after;
}

// Bytes of the buffer that can hold data, in whole units, when a
// terminator of one unit stays free.
SQLLEN roomFor(const BaseOutString* out, SQLLEN unit) {
    if (!out->getOdbcBuf() || out->getOdbcMaxLen() <= unit)
        return 0;
    return (out->getOdbcMaxLen() - unit) / unit * unit;
}

// Ends the conversion of one chunk. The rest returned whole completes the
// value; a chunk used up with room left in the buffer leaves the piece open
// for the next chunk; anything else is a cut. leftLength, the length left
// at the start of the piece, goes to the indicator; written is what the
// buffer holds.
UtStatus endPiece(BaseOutString* out, const Rest& rest, SQLLEN consumed, SQLLEN written,
                  bool bufferFull, SQLLEN leftLength, U8 charBytesOut) {
    const bool valueDone = consumed == rest.Length && rest.After == 0;
    // A chunk that gave no whole character while more follows would be
    // passed again and again: the producer broke the chunk contract.
    if (!valueDone && !bufferFull && consumed == 0)
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    out->setCharBytesOut(charBytesOut);
    out->closePiece();
    if (valueDone) {
        // The last piece knows its length even when its first chunk did
        // not know the rest.
        out->setOdbcReturnLen(leftLength == SQL_NO_TOTAL ? written : leftLength);
        out->finishValue();
        return UTSUCCESS;
    }
    out->setOdbcReturnLen(leftLength);
    out->advancePiece(consumed);
    if (!bufferFull) {
        out->keepPieceOpen(written, leftLength);
        return UTSUCCESS;
    }
    addOdbcWarning(BASE_STATE_STRING_TRUNCATED);
    return UTSUCCESS;
}

// One character of the source in the target's form: Bytes of the source
// (0: the character continues in bytes not passed yet), Size bytes of
// target at Out.
struct TargetChar {
    U8 Bytes = 0;
    U8 Size = 0;
    U8 Out[4] = {};
};

char16_t unitAt(const U8* p) {
    char16_t unit;
    std::memcpy(&unit, p, 2);
    return unit;
}

// The character at rest + at, and the source bytes it takes (0 when it
// continues past the bytes passed).
struct SourceChar {
    char32_t Code;
    U8 Bytes;
};

SourceChar readUtf8(const Rest& rest, SQLLEN at) {
    BaseUtf8Char c =
        baseDecodeUtf8(reinterpret_cast<const char*>(rest.Data + at), size_t(rest.Length - at));
    return {c.Code, U8(c.Cut && rest.After != 0 ? 0 : c.Bytes)};
}

// A lone half of a surrogate pair reads as U+FFFD.
SourceChar readUtf16(const Rest& rest, SQLLEN at) {
    SQLLEN n = rest.Length - at;
    if (n < 2)
        return {0xFFFD, 0};
    char16_t unit = unitAt(rest.Data + at);
    if (!baseIsHighSurrogate(unit))
        return {baseIsLowSurrogate(unit) ? char32_t(0xFFFD) : char32_t(unit), 2};
    if (n < 4)
        return {0xFFFD, U8(rest.After != 0 ? 0 : 2)};
    char16_t low = unitAt(rest.Data + at + 2);
    if (!baseIsLowSurrogate(low))
        return {0xFFFD, 2};
    return {baseJoinSurrogates(unit, low), 4};
}

// The target bytes of one character.
U8 encodeUtf8(char32_t code, U8* out) { return baseEncodeUtf8(code, reinterpret_cast<char*>(out)); }

U8 encodeUtf16(char32_t code, U8* out) {
    char16_t units[2];
    const U8 count = baseEncodeUtf16(code, units);
    std::memcpy(out, units, count * sizeof(char16_t));
    return U8(count * sizeof(char16_t));
}

TargetChar copied(const Rest& rest, SQLLEN at, U8 bytes) {
    TargetChar c;
    c.Bytes = c.Size = bytes;
    std::memcpy(c.Out, rest.Data + at, bytes);
    return c;
}

TargetChar encoded(const SourceChar& source, U8 (*encode)(char32_t, U8*)) {
    TargetChar c;
    c.Bytes = source.Bytes;
    if (source.Bytes)
        c.Size = encode(source.Code, c.Out);
    return c;
}

TargetChar utf8AsIs(const Rest& rest, SQLLEN at) { return copied(rest, at, readUtf8(rest, at).Bytes); }
TargetChar utf16AsIs(const Rest& rest, SQLLEN at) {
    return copied(rest, at, readUtf16(rest, at).Bytes);
}
TargetChar utf8ToUtf16(const Rest& rest, SQLLEN at) {
    return encoded(readUtf8(rest, at), encodeUtf16);
}
TargetChar utf16ToUtf8(const Rest& rest, SQLLEN at) {
    return encoded(readUtf16(rest, at), encodeUtf8);
}

const char HEX_DIGITS[] = "0123456789ABCDEF";

TargetChar hexDigits(const Rest& rest, SQLLEN at, bool wide) {
    TargetChar c;
    c.Bytes = 1;
    for (int shift : {4, 0}) {
        char32_t digit = char32_t(HEX_DIGITS[(rest.Data[at] >> shift) & 0x0F]);
        c.Size += wide ? encodeUtf16(digit, c.Out + c.Size) : encodeUtf8(digit, c.Out + c.Size);
    }
    return c;
}

TargetChar hexToChar(const Rest& rest, SQLLEN at) { return hexDigits(rest, at, false); }
TargetChar hexToWchar(const Rest& rest, SQLLEN at) { return hexDigits(rest, at, true); }

// How a source is walked into a character target: the reader of one
// character, whether the target is UTF-16, and the target bytes a source
// byte makes when that is fixed (0: the target length must be counted).
struct Walk {
    TargetChar (*Read)(const Rest& rest, SQLLEN at);
    bool Wide;
    SQLLEN Ratio;
};

// The target length of the rest, less the part of its first character that
// earlier pieces returned. A counted length is counted once per value and
// then kept, so that a long value in many pieces is not recounted for each.
SQLLEN leftLength(const Walk& walk, const Rest& rest, SQLSMALLINT cType,
                  const BaseOutString* out) {
    SQLLEN done = out->getCharBytesOut();
    if (walk.Ratio) {
        SQLLEN total = plusAfter(rest.Length, rest.After);
        return total == SQL_NO_TOTAL ? SQL_NO_TOTAL : total * walk.Ratio - done;
    }
    SQLLEN cached = out->getCachedLeftLength(cType);
    if (cached >= 0)
        return cached;
    if (rest.After != 0)
        return SQL_NO_TOTAL;
    SQLLEN total = -done;
    for (SQLLEN at = 0; at < rest.Length;) {
        TargetChar c = walk.Read(rest, at);
        total += c.Size;
        at += c.Bytes;
    }
    return total;
}

// Writes characters of the rest after what the open piece holds, as far as
// the buffer's room goes. The buffer is filled to the last unit: the
// character that does not fit whole gives its first units, and the next
// piece begins with the rest of it.
UtStatus writePiece(const Walk& walk, const Rest& rest, SQLSMALLINT cType, BaseOutString* out) {
    SQLLEN unit = walk.Wide ? 2 : 1;
    const bool open = out->wantsNextChunk();
    SQLLEN left = open ? out->getPieceLeftLength() : leftLength(walk, rest, cType, out);
    SQLLEN room = roomFor(out, unit);
    auto* buffer = static_cast<U8*>(out->getOdbcBuf());
    SQLLEN written = out->getPieceWritten();
    SQLLEN take = 0;
    U8 partial = out->getCharBytesOut();
    bool full = written >= room;
    while (!full && take < rest.Length) {
        TargetChar c = walk.Read(rest, take);
        if (c.Bytes == 0)
            break;
        U8 from = take == 0 ? std::min(out->getCharBytesOut(), c.Size) : 0;
        SQLLEN size = c.Size - from;
        if (written + size > room) {
            SQLLEN fits = room - written;
            std::memcpy(buffer + written, c.Out + from, size_t(fits));
            written = room;
            partial = U8(from + fits);
            full = true;
            break;
        }
        std::memcpy(buffer + written, c.Out + from, size_t(size));
        written += size;
        take += c.Bytes;
        partial = 0;
    }
    out->zeroTerm(written, U8(unit));
    if (left != SQL_NO_TOTAL && walk.Ratio == 0)
        out->cacheLeftLength(cType, left - written);
    return endPiece(out, rest, take, written, full || written >= room, left, partial);
}

}  // namespace

UtStatus baseTextPiece(const void* data, U32 length, BaseTextEncoding encoding, SQLSMALLINT cType,
                       BaseOutString* out) {
    bool wide = cType == SQL_C_WCHAR;
    // A stray last byte of UTF-16 text is half a unit: no character.
    if (encoding == BASE_TEXT_UTF16 && out->getBytesAfterChunk() == 0)
        length &= ~1u;
    Rest rest;
    if (startPiece(data, length, out, &rest) != UTSUCCESS)
        return UTFAILURE;
    Walk walk{};
    if (encoding == BASE_TEXT_UTF8)
        walk = wide ? Walk{utf8ToUtf16, true, 0} : Walk{utf8AsIs, false, 1};
    else
        walk = wide ? Walk{utf16AsIs, true, 1} : Walk{utf16ToUtf8, false, 0};
    return writePiece(walk, rest, cType, out);
}

UtStatus baseHexPiece(const void* data, U32 length, SQLSMALLINT cType, BaseOutString* out) {
    Rest rest;
    if (startPiece(data, length, out, &rest) != UTSUCCESS)
        return UTFAILURE;
    Walk walk = cType == SQL_C_WCHAR ? Walk{hexToWchar, true, 4} : Walk{hexToChar, false, 2};
    return writePiece(walk, rest, cType, out);
}

UtStatus baseBinaryPiece(const void* data, U32 length, BaseOutString* out) {
    Rest rest;
    if (startPiece(data, length, out, &rest) != UTSUCCESS)
        return UTFAILURE;
    const bool open = out->wantsNextChunk();
    SQLLEN left = open ? out->getPieceLeftLength() : plusAfter(rest.Length, rest.After);
    SQLLEN room = out->getOdbcBuf() ? out->getOdbcMaxLen() : 0;
    SQLLEN written = out->getPieceWritten();
    SQLLEN take = std::min(room - written, rest.Length);
    if (take)
        std::memcpy(static_cast<U8*>(out->getOdbcBuf()) + written, rest.Data, size_t(take));
    written += take;
    return endPiece(out, rest, take, written, written >= room, left, 0);
}
