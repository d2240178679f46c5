// The byte layout of a .dbf file that reading and creating tables share:
// the header and descriptor sizes, the version bytes of each variant, the
// widths the types always take, and little-endian field access. Private to
// DbaseTableFile's implementation.
#pragma once

#include "dbasefile.h"

#include <cstdio>
#include <cstring>
#include <string>

inline constexpr U32 DBASE_HEADER_PREFIX = 32;
inline constexpr U32 DBASE7_HEADER_PREFIX = 68;  // the header, the language driver name, 4 reserved
inline constexpr U32 DBASE_DESCRIPTOR_LENGTH = 32;
inline constexpr U32 DBASE7_DESCRIPTOR_LENGTH = 48;
inline constexpr U32 DBASE_BACKLINK_LENGTH = 263;
inline constexpr U8 DBASE_FIELD_TERMINATOR = 0x0D;
inline constexpr U8 DBASE_END_MARK = 0x1A;
inline constexpr char DBASE_NULL_FLAGS_NAME[] = "_NullFlags";

inline bool dbaseFindFlavor(U8 version, DbaseFlavor* flavor)
{
    struct Entry {
        U8 Version;
        DbaseFlavor Flavor;
    };
    static constexpr Entry VERSIONS[] = {
        {0x03, DBASE_FLAVOR_DBASE3}, {0x83, DBASE_FLAVOR_DBASE3},
        {0x8B, DBASE_FLAVOR_DBASE4}, {0x43, DBASE_FLAVOR_DBASE4},
        {0x63, DBASE_FLAVOR_DBASE4}, {0xCB, DBASE_FLAVOR_DBASE4},
        {0x04, DBASE_FLAVOR_DBASE7}, {0x8C, DBASE_FLAVOR_DBASE7},
        {0xF5, DBASE_FLAVOR_FOXPRO}, {0xFB, DBASE_FLAVOR_FOXPRO},
        {0x02, DBASE_FLAVOR_FOXPRO}, {0x30, DBASE_FLAVOR_VISUAL_FOXPRO},
        {0x31, DBASE_FLAVOR_VISUAL_FOXPRO}, {0x32, DBASE_FLAVOR_VISUAL_FOXPRO},
    };
    for (const Entry& entry : VERSIONS)
        if (entry.Version == version) {
            *flavor = entry.Flavor;
            return true;
        }
    return false;
}

inline U16 dbaseGetU16(const U8* p) { return static_cast<U16>(p[0] | p[1] << 8); }

inline U32 dbaseGetU32(const U8* p)
{
    return static_cast<U32>(p[0]) | static_cast<U32>(p[1]) << 8 | static_cast<U32>(p[2]) << 16 |
           static_cast<U32>(p[3]) << 24;
}

inline void dbasePutU16(U8* p, U32 value)
{
    p[0] = static_cast<U8>(value);
    p[1] = static_cast<U8>(value >> 8);
}

inline void dbasePutU32(U8* p, U32 value)
{
    dbasePutU16(p, value);
    dbasePutU16(p + 2, value >> 16);
}

inline std::string dbaseHexByte(U8 value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// B is a double in Visual FoxPro and a binary memo elsewhere.
inline bool dbaseIsMemoType(char type, DbaseFlavor flavor)
{
    return type == 'M' || type == 'G' || type == 'P' || type == 'W' ||
           (type == 'B' && flavor != DBASE_FLAVOR_VISUAL_FOXPRO);
}

inline DbaseMemoKind dbaseMemoKindOf(DbaseFlavor flavor)
{
    switch (flavor) {
    case DBASE_FLAVOR_DBASE3:
        return DBASE_MEMO_DBT3;
    case DBASE_FLAVOR_DBASE4:
    case DBASE_FLAVOR_DBASE7:
        return DBASE_MEMO_DBT4;
    case DBASE_FLAVOR_FOXPRO:
    case DBASE_FLAVOR_VISUAL_FOXPRO:
        return DBASE_MEMO_FPT;
    }
    return DBASE_MEMO_NONE;
}

inline bool dbaseIsVariableLengthType(char type) { return type == 'V' || type == 'Q'; }

// The width a type's values always take; 0 when the field gives it.
inline U16 dbaseFixedWidth(char type, DbaseFlavor flavor)
{
    bool vfp = flavor == DBASE_FLAVOR_VISUAL_FOXPRO;
    switch (type) {
    case 'D':
    case 'O':
    case '@':
    case 'T':
    case 'Y':
        return 8;
    case 'L':
        return 1;
    case 'I':
    case '+':
        return 4;
    case 'B':
        return vfp ? 8 : 10;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
        return vfp ? 4 : 10;
    default:
        return 0;
    }
}

inline bool dbaseIsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline bool dbaseEqualsIgnoringCase(const char* a, const char* b)
{
    for (;; a++, b++) {
        char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
        char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}
