// The byte layout the .dbf, memo and key code share: the header and
// descriptor sizes, the version bytes of each variant, the widths the types
// always take, little- and big-endian integers, and the sortable forms in
// which dBASE 7 stores integers and doubles. Private to drivers/dbase.
#pragma once

#include "dbasefile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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

inline U64 dbaseGetU64(const U8* p) { return dbaseGetU32(p) | static_cast<U64>(dbaseGetU32(p + 4)) << 32; }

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

inline void dbasePutU64(U8* p, U64 value)
{
    dbasePutU32(p, static_cast<U32>(value));
    dbasePutU32(p + 4, static_cast<U32>(value >> 32));
}

inline U16 dbaseGetBigU16(const U8* p) { return static_cast<U16>(p[0] << 8 | p[1]); }

inline U32 dbaseGetBigU32(const U8* p)
{
    return static_cast<U32>(p[0]) << 24 | static_cast<U32>(p[1]) << 16 | static_cast<U32>(p[2]) << 8 |
           static_cast<U32>(p[3]);
}

inline U64 dbaseGetBigU64(const U8* p) { return static_cast<U64>(dbaseGetBigU32(p)) << 32 | dbaseGetBigU32(p + 4); }

inline void dbasePutBigU16(U8* p, U32 value)
{
    p[0] = static_cast<U8>(value >> 8);
    p[1] = static_cast<U8>(value);
}

inline void dbasePutBigU32(U8* p, U32 value)
{
    dbasePutBigU16(p, value >> 16);
    dbasePutBigU16(p + 2, value);
}

inline void dbasePutBigU64(U8* p, U64 value)
{
    dbasePutBigU32(p, static_cast<U32>(value >> 32));
    dbasePutBigU32(p + 4, static_cast<U32>(value));
}

inline F64 dbaseDoubleFromBits(U64 bits)
{
    F64 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline U64 dbaseBitsOfDouble(F64 value)
{
    U64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// dBASE 7 integers (I and +) are big-endian with the sign bit flipped, so
// that their bytes sort as the numbers do.
inline S32 dbaseGetSortableInteger(const U8* p) { return static_cast<S32>(dbaseGetBigU32(p) ^ 0x80000000U); }

inline void dbasePutSortableInteger(U8* p, S32 value) { dbasePutBigU32(p, static_cast<U32>(value) ^ 0x80000000U); }

// dBASE 7 doubles sort the same way: big-endian, the sign bit set for
// positive numbers and every bit inverted for negative ones.
inline constexpr U64 DBASE_DOUBLE_SIGN = 0x8000000000000000ULL;

inline F64 dbaseGetSortableDouble(const U8* p)
{
    U64 bits = dbaseGetBigU64(p);
    return dbaseDoubleFromBits((bits & DBASE_DOUBLE_SIGN) ? bits & ~DBASE_DOUBLE_SIGN : ~bits);
}

inline void dbasePutSortableDouble(U8* p, F64 value)
{
    U64 bits = dbaseBitsOfDouble(value);
    dbasePutBigU64(p, (bits & DBASE_DOUBLE_SIGN) ? ~bits : bits | DBASE_DOUBLE_SIGN);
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

// dBASE 7 stores every I field in the sortable form; the other variants
// only their autoincrement (+) fields.
inline bool dbaseIsSortableInteger(const DbaseField& field, DbaseFlavor flavor)
{
    return field.Type == '+' || flavor == DBASE_FLAVOR_DBASE7;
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

// Names in these files compare ignoring ASCII case only: the bytes of other
// letters depend on the table's code page.
inline char dbaseAsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool dbaseEqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return dbaseAsciiUpper(x) == dbaseAsciiUpper(y); });
}
