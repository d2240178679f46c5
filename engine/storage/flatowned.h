// The owned strings of the table descriptions: one helper that replaces an
// owned copy, so that every setter copies, frees and fails alike.
#pragma once

#include "basediag.h"

#include <cstring>
#include <new>

// *owned becomes a fresh copy of text (null: no string), the old copy is
// freed; when the copy cannot be made *owned is left as it was.
inline UtStatus flatReplaceOwnedString(U8** owned, const U8* text) {
    U8* copy = nullptr;
    if (text) {
        const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
        copy = new (std::nothrow) U8[length + 1];
        if (!copy)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        std::memcpy(copy, text, length + 1);
    }
    delete[] *owned;
    *owned = copy;
    return UTSUCCESS;
}
