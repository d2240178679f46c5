// Owned copies of byte strings: one helper that makes a copy and one that
// replaces an owned copy, so that every owner copies, frees and fails alike.
// Copies are new[]-allocated and NUL-terminated.
#pragma once

#include "basediag.h"
#include "utstr.h"

#include <cstring>
#include <new>

// A copy of length bytes of text with a NUL after them; nullptr when there
// is no memory (no diagnostic pushed).
inline U8* flatCopyBytes(const U8* text, std::size_t length) {
    U8* copy = new (std::nothrow) U8[length + 1];
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

// *owned becomes a fresh copy of text (null: no string), the old copy is
// freed; when the copy cannot be made *owned is left as it was.
inline UtStatus flatReplaceOwnedString(U8** owned, const U8* text) {
    U8* copy = nullptr;
    if (text) {
        copy = flatCopyBytes(text, std::strlen(strChars(text)));
        if (!copy)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    delete[] *owned;
    *owned = copy;
    return UTSUCCESS;
}
