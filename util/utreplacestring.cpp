/*
 * Keeps one block laid out as result, gap, pending bytes and a closing NUL, and turns edits into
 * shifts of the gap's two edges. Adding bytes eats the gap from the left, discarding widens it to
 * the right, and bytes that do not fit make addBytes rebuild the text in a larger block. Consuming
 * operations pass requirePending first, so a refusal leaves the offsets alone. getText closes the
 * gap, so bytes added straight after it force a rebuild.
 */
#include "utreplacestring.h"

#include "uterror.h"
#include "utresourcestring.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Free bytes left in the gap whenever the storage is built for a text of
// `length` bytes: rewrites mostly add a few bytes per clause, and a margin in
// proportion to the text keeps repeated growth rare.
U64 slackFor(U64 length)
{
    // A text of 100 bytes gets 57 free ones, so with the NUL its block is 158 bytes.
    return length / 4 + 32;
}

void copyBytes(U8* to, const U8* from, U32 count)
{
    // Buffer is null until storage exists, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (count)
        std::memcpy(to, from, count);
}

}  // namespace

UtReplaceString::~UtReplaceString()
{
    std::free(Buffer);
}

UtStatus UtReplaceString::assign(const U8* text, U32 length)
{
    U64 capacity = U64(length) + slackFor(length) + 1;
    if (capacity > UINT32_MAX)
        return utFail(UTMSG_NO_MEMORY);
    U8* fresh = static_cast<U8*>(std::malloc(capacity));
    if (!fresh)
        return utFail(UTMSG_NO_MEMORY);
    U32 end = static_cast<U32>(capacity - 1);
    // The text goes to the far end, which leaves the whole slack as gap in front of it; the old
    // block is freed only afterwards, since text may lie in it.
    copyBytes(fresh + end - length, text, length);
    fresh[end] = '\0';
    std::free(Buffer);
    Buffer = fresh;
    Insertion = 0;
    PendingStart = end - length;
    End = end;
    Fenced = 0;
    return UTSUCCESS;
}

UtStatus UtReplaceString::addByte(U8 byte)
{
    return addBytes(&byte, 1);
}

UtStatus UtReplaceString::addBytes(const U8* bytes, U32 count)
{
    if (count > PendingStart - Insertion)
        return addBytesGrowing(bytes, count);
    // memmove, because bytes may lie in this buffer and overlap the target.
    if (count)
        std::memmove(Buffer + Insertion, bytes, count);
    Insertion += count;
    return UTSUCCESS;
}

// Builds the text anew in larger storage with bytes at the insertion point;
// bytes may lie in the old storage, which is released only at the end.
UtStatus UtReplaceString::addBytesGrowing(const U8* bytes, U32 count)
{
    U64 length = U64(getLength()) + count;
    U64 capacity = length + slackFor(length) + 1;
    if (capacity > UINT32_MAX)
        return utFail(UTMSG_NO_MEMORY);
    U8* fresh = static_cast<U8*>(std::malloc(capacity));
    if (!fresh)
        return utFail(UTMSG_NO_MEMORY);
    U32 pending = End - PendingStart;
    U32 end = static_cast<U32>(capacity - 1);
    copyBytes(fresh, Buffer, Insertion);
    copyBytes(fresh + Insertion, bytes, count);
    copyBytes(fresh + end - pending, Buffer + PendingStart, pending);
    fresh[end] = '\0';
    std::free(Buffer);
    Buffer = fresh;
    Insertion += count;
    PendingStart = end - pending;
    End = end;
    return UTSUCCESS;
}

UtStatus UtReplaceString::replaceByte(U8 byte)
{
    if (requirePending(1, "replaceByte") != UTSUCCESS)
        return UTFAILURE;
    // With the gap closed this overwrites the pending byte itself; otherwise the gap moves one
    // byte right at the same width.
    Buffer[Insertion++] = byte;
    PendingStart++;
    return UTSUCCESS;
}

UtStatus UtReplaceString::discardBytes(U32 count)
{
    if (requirePending(count, "discardBytes") != UTSUCCESS)
        return UTFAILURE;
    PendingStart += count;
    return UTSUCCESS;
}

UtStatus UtReplaceString::increaseInsertionPoint(U32 count)
{
    if (requirePending(count, "increaseInsertionPoint") != UTSUCCESS)
        return UTFAILURE;
    // The kept bytes may outnumber the gap, so source and target can overlap; with no gap they
    // already stand in place.
    if (count && Insertion != PendingStart)
        std::memmove(Buffer + Insertion, Buffer + PendingStart, count);
    Insertion += count;
    PendingStart += count;
    return UTSUCCESS;
}

UtStatus UtReplaceString::asPascalStr(U32 count, U8* out, U32 outSize) const
{
    if (requirePending(count, "asPascalStr") != UTSUCCESS)
        return UTFAILURE;
    if (count > 255 || outSize <= count) {
        char argument[80];
        std::snprintf(argument, sizeof argument,
                      "%u bytes as a length-prefixed string into %u bytes",
                      static_cast<unsigned>(count), static_cast<unsigned>(outSize));
        return utFail(UTMSG_BUFFER_TOO_SMALL, argument);
    }
    out[0] = static_cast<U8>(count);
    copyBytes(out + 1, Buffer + PendingStart, count);
    return UTSUCCESS;
}

UtStatus UtReplaceString::setLimit(U32 length)
{
    if (requirePending(length, "setLimit") != UTSUCCESS)
        return UTFAILURE;
    // Counted from End, so consuming bytes needs no update: of 10 pending, setLimit(4) fences 6,
    // and discarding 3 then leaves 1 within the limit.
    Fenced = End - PendingStart - length;
    return UTSUCCESS;
}

const U8* UtReplaceString::getText()
{
    static const U8 EMPTY[1] = {0};
    if (!Buffer)
        return EMPTY;
    if (Insertion != PendingStart) {
        U32 pending = End - PendingStart;
        std::memmove(Buffer + Insertion, Buffer + PendingStart, pending + 1);  // with the NUL
        PendingStart = Insertion;
        End = Insertion + pending;
    }
    return Buffer;
}

UtStatus UtReplaceString::requirePending(U32 count, const char* operation) const
{
    // Fenced never exceeds the pending bytes, so the length compared here cannot wrap below zero.
    if (count <= getPendingLength())
        return UTSUCCESS;
    char argument[96];
    std::snprintf(argument, sizeof argument, "%s(%u) at offset %u: only %u pending", operation,
                  static_cast<unsigned>(count), static_cast<unsigned>(Insertion),
                  static_cast<unsigned>(getPendingLength()));
    return utFail(UTMSG_REWRITE_PAST_END, argument);
}
