// UtString: an owned, growable byte string.
//
// The bytes are always followed by a NUL, so c_str() is a valid C string
// (also when nothing was ever stored); the string itself may hold NUL bytes,
// length() counts them. Every operation that may grow the string returns a
// status and fails with UTMSG_NO_MEMORY, leaving the string as it was. The
// text handed to assign, append or insert may be a view of this very string.
#pragma once

#include "utobject.h"
#include "utsubstring.h"

class UtString : public UtObject {
public:
    UtString() = default;
    ~UtString() override;

    const U8* c_str() const;
    U32 length() const { return Length; }
    UtSubString view() const { return UtSubString(c_str(), Length); }

    UtStatus assign(const UtSubString& text);
    UtStatus append(const UtSubString& text);
    // Inserts text before byte offset (offset == length() appends); an offset
    // beyond the end fails with UTMSG_INDEX_RANGE.
    UtStatus insert(U32 offset, const UtSubString& text);
    // Makes room for a string of capacity bytes, so that growing up to it
    // allocates nothing more.
    UtStatus reserve(U32 capacity);
    // Empties the string and keeps its storage for reuse.
    void clear();

private:
    UtStatus splice(U32 offset, U32 removed, const UtSubString& text);

    U8* Buffer = nullptr;
    U32 Length = 0;
    U32 Capacity = 0;  // bytes at Buffer, the terminating NUL included
};
