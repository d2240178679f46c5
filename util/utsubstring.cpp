/*
 * Measures, compares, copies and trims bytes that the view only points to; comparisons pass
 * explicit lengths on to the string helpers, and only copyTo can fail.
 */
#include "utsubstring.h"

#include "uterror.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <cstdio>
#include <cstring>

UtSubString::UtSubString(const U8* text)
    : Start(text),
      Length(text ? static_cast<U32>(std::strlen(reinterpret_cast<const char*>(text))) : 0)
{
}

int UtSubString::compare(const UtSubString& other) const
{
    return strCompare(Start, Length, other.Start, other.Length);
}

int UtSubString::compareCi(const UtSubString& other) const
{
    return strCompareCi(Start, Length, other.Start, other.Length);
}

UtStatus UtSubString::copyTo(U8* buffer, U32 size) const
{
    // Equality fails too, since the NUL takes one more byte: 8 bytes need a size of 9.
    if (Length >= size) {
        char argument[64];
        std::snprintf(argument, sizeof argument, "%llu bytes needed, %u available",
                      static_cast<unsigned long long>(Length) + 1, static_cast<unsigned>(size));
        return utFail(UTMSG_BUFFER_TOO_SMALL, argument);
    }
    // An empty view may have a null Start, which memcpy must not get.
    if (Length)
        std::memcpy(buffer, Start, Length);
    buffer[Length] = '\0';
    return UTSUCCESS;
}

UtSubString UtSubString::trimmed() const
{
    U32 first = 0;
    U32 end = Length;
    while (first < end && utIsWhiteSpace(Start[first]))
        first++;
    // Bounded by first, so an all-blank view ends up empty.
    while (end > first && utIsWhiteSpace(Start[end - 1]))
        end--;
    return UtSubString(Start + first, end - first);
}
