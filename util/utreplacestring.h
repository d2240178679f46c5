// UtReplaceString: rewrites a text in place, front to back.
//
// The buffer holds a text split at an insertion point: the bytes before it
// are the rewritten result so far and are never touched again; the bytes
// after it (the pending text) are the original text still to be rewritten.
// Each operation works at the insertion point: it writes new bytes there,
// keeps, replaces or discards pending bytes. Between the two parts lies a gap
// of free bytes (the storage is a gap buffer), so adding or discarding bytes
// never moves the rest of the text and a rewrite costs time in proportion to
// the bytes it writes, not to the length of the text.
//
// A limit confines the operations that consume pending bytes to the next n
// of them; the pending text beyond it stays as it is whatever is done, so a
// caller can hand the buffer to code that rewrites one part of the text (an
// escape clause) without letting it reach the text after that part. An
// operation that would consume more pending bytes than the limit (or the
// text) has fails with UTMSG_REWRITE_PAST_END and changes nothing. Growing
// the storage fails with UTMSG_NO_MEMORY, leaving the text as it was.
#pragma once

#include "utobject.h"

class UtReplaceString : public UtObject {
public:
    UtReplaceString() = default;
    ~UtReplaceString() override;

    // Replaces the contents by a copy of text; the whole text is pending and
    // no limit is set. text may point into this buffer.
    UtStatus assign(const U8* text, U32 length);

    // Writes bytes at the insertion point, before the pending text.
    UtStatus addByte(U8 byte);
    UtStatus addBytes(const U8* bytes, U32 count);
    // Writes byte in place of the next pending byte.
    UtStatus replaceByte(U8 byte);
    // Drops the next count pending bytes.
    UtStatus discardBytes(U32 count);
    // Keeps the next count pending bytes as they are and steps over them.
    UtStatus increaseInsertionPoint(U32 count);
    // Copies the next count pending bytes (at most 255), without consuming
    // them, into out as a length byte followed by the bytes, so that a caller
    // can keep them across discardBytes and write them again later with
    // addBytes(out + 1, out[0]). Fails with UTMSG_BUFFER_TOO_SMALL unless
    // outSize > count and count < 256.
    UtStatus asPascalStr(U32 count, U8* out, U32 outSize) const;

    // Confines the operations above to the next length pending bytes, which
    // must lie within the current limit; replaces it.
    UtStatus setLimit(U32 length);
    void clearLimit() { Fenced = 0; }

    // Bytes before the insertion point: the rewritten result so far.
    U32 getInsertionPoint() const { return Insertion; }
    // The pending bytes within the limit. The pointer is valid only until the
    // next operation on the buffer; the bytes beyond the limit follow.
    const U8* getPending() const { return Buffer + PendingStart; }
    U32 getPendingLength() const { return End - PendingStart - Fenced; }
    // The whole text: the result so far and all pending bytes.
    U32 getLength() const { return Insertion + (End - PendingStart); }
    // The whole text, NUL-terminated; valid until the next operation. Closes
    // the gap first, which moves the pending bytes once.
    const U8* getText();

private:
    UtStatus requirePending(U32 count, const char* operation) const;
    UtStatus addBytesGrowing(const U8* bytes, U32 count);

    U8* Buffer = nullptr;
    U32 Insertion = 0;     // end of the result; start of the gap
    U32 PendingStart = 0;  // end of the gap
    U32 End = 0;           // end of the pending bytes, where a NUL always stands
    U32 Fenced = 0;        // pending bytes at the end that lie beyond the limit
};
