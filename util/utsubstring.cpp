#include "utsubstring.h"

#include "uterror.h"
#include "utresourcestring.h"

#include <cstdio>
#include <cstring>

namespace {

U8 foldAscii(U8 byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<U8>(byte - 'a' + 'A') : byte;
}

template <typename Fold>
int compareFolded(const UtSubString& a, const UtSubString& b, Fold fold)
{
    U32 common = a.getLength() < b.getLength() ? a.getLength() : b.getLength();
    for (U32 i = 0; i < common; i++) {
        U8 x = fold(a.getStart()[i]);
        U8 y = fold(b.getStart()[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.getLength() == b.getLength())
        return 0;
    return a.getLength() < b.getLength() ? -1 : 1;
}

}  // namespace

UtSubString::UtSubString(const U8* text)
    : Start(text),
      Length(text ? static_cast<U32>(std::strlen(reinterpret_cast<const char*>(text))) : 0)
{
}

int UtSubString::compare(const UtSubString& other) const
{
    return compareFolded(*this, other, [](U8 byte) { return byte; });
}

int UtSubString::compareCi(const UtSubString& other) const
{
    return compareFolded(*this, other, foldAscii);
}

UtStatus UtSubString::copyTo(U8* buffer, U32 size) const
{
    if (Length >= size) {
        char argument[64];
        std::snprintf(argument, sizeof argument, "%llu bytes needed, %u available",
                      static_cast<unsigned long long>(Length) + 1, static_cast<unsigned>(size));
        return utFail(UTMSG_BUFFER_TOO_SMALL, argument);
    }
    if (Length)
        std::memcpy(buffer, Start, Length);
    buffer[Length] = '\0';
    return UTSUCCESS;
}

UtSubString UtSubString::trimmed() const
{
    U32 first = 0;
    U32 end = Length;
    while (first < end && isSpace(Start[first]))
        first++;
    while (end > first && isSpace(Start[end - 1]))
        end--;
    return UtSubString(Start + first, end - first);
}
