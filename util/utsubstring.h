// UtSubString: a view of bytes inside a text that someone else owns (a start
// pointer and a length), with comparison and copying.
//
// A view never owns, allocates or changes its bytes, and it is valid only as
// long as the text it points into. The bytes need not be NUL-terminated.
#pragma once

#include "utdefs.h"

class UtSubString {
public:
    UtSubString() = default;
    UtSubString(const U8* start, U32 length) : Start(start), Length(start ? length : 0) {}
    // The whole of a NUL-terminated text; a null pointer gives the empty view.
    UtSubString(const U8* text);
    UtSubString(const char* text) : UtSubString(reinterpret_cast<const U8*>(text)) {}

    const U8* getStart() const { return Start; }
    U32 getLength() const { return Length; }
    const U8* getEnd() const { return Start + Length; }
    bool isEmpty() const { return Length == 0; }

    // Negative, zero or positive as this orders before, with or after other:
    // byte by byte, and a proper prefix before the longer text.
    int compare(const UtSubString& other) const;
    // As compare, with letters compared without regard to case.
    int compareCi(const UtSubString& other) const;

    // Copies the bytes and a terminating NUL into buffer of size bytes;
    // fails with UTMSG_BUFFER_TOO_SMALL when they do not fit.
    UtStatus copyTo(U8* buffer, U32 size) const;

    // The view without white space at either end.
    UtSubString trimmed() const;


private:
    const U8* Start = nullptr;
    U32 Length = 0;
};
