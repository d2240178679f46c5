#include "utstr.h"

#include "uterror.h"
#include "utresourcestring.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

bool isContinuationByte(U8 byte)
{
    return (byte & 0xC0) == 0x80;
}

U32 sequenceLength(U8 lead)
{
    if (lead < 0xC2 || lead > 0xF4)
        return 1;
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Whether the second byte of a sequence keeps it well formed: it must not make
// the sequence an overlong form, a surrogate or a code point beyond U+10FFFF.
// Decoded, those would pass for other characters (an overlong "A" for "A").
bool isAllowedSecondByte(U8 lead, U8 second)
{
    switch (lead) {
    case 0xE0:
        return second >= 0xA0;
    case 0xED:
        return second < 0xA0;
    case 0xF0:
        return second >= 0x90;
    case 0xF4:
        return second < 0x90;
    default:
        return true;
    }
}

// One character of text: its code point, or for a byte that starts no
// well-formed sequence a value above every code point, so that it stays
// distinct from the character of the same number.
constexpr U32 MALFORMED_BYTE = 0x110000;

U32 decodeChar(const U8* text, U32 available, U32* length)
{
    *length = utCharLength(text, available);
    switch (*length) {
    case 2:
        return (U32(text[0] & 0x1F) << 6) | (text[1] & 0x3F);
    case 3:
        return (U32(text[0] & 0x0F) << 12) | (U32(text[1] & 0x3F) << 6) | (text[2] & 0x3F);
    case 4:
        return (U32(text[0] & 0x07) << 18) | (U32(text[1] & 0x3F) << 12) |
               (U32(text[2] & 0x3F) << 6) | (text[3] & 0x3F);
    default:
        return text[0] < 0x80 ? text[0] : MALFORMED_BYTE + text[0];
    }
}

// Latin Extended-A pairs its letters as upper case then lower case, starting
// on an even code point in some blocks and on an odd one in others.
bool isEvenUpperPair(U32 cp)
{
    return (cp >= 0x100 && cp <= 0x12F) || (cp >= 0x132 && cp <= 0x137) ||
           (cp >= 0x14A && cp <= 0x177);
}

bool isOddUpperPair(U32 cp)
{
    return (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
}

U32 upperOf(U32 cp)
{
    if (cp < 0x80)
        return cp >= 'a' && cp <= 'z' ? cp - 0x20 : cp;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
        return cp - 0x20;
    if (cp == 0xFF)
        return 0x178;
    if ((isEvenUpperPair(cp) && cp % 2 == 1) || (isOddUpperPair(cp) && cp % 2 == 0))
        return cp - 1;
    if (cp == 0x3C2)  // final sigma
        return 0x3A3;
    if (cp >= 0x3B1 && cp <= 0x3CB)
        return cp - 0x20;
    if (cp == 0x3AC)
        return 0x386;
    if (cp >= 0x3AD && cp <= 0x3AF)
        return cp - 0x25;
    if (cp == 0x3CC)
        return 0x38C;
    if (cp == 0x3CD || cp == 0x3CE)
        return cp - 0x3F;
    if (cp >= 0x430 && cp <= 0x44F)
        return cp - 0x20;
    if (cp >= 0x450 && cp <= 0x45F)
        return cp - 0x50;
    return cp;
}

U32 lowerOf(U32 cp)
{
    if (cp < 0x80)
        return cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
        return cp + 0x20;
    if (cp == 0x178)
        return 0xFF;
    if ((isEvenUpperPair(cp) && cp % 2 == 0) || (isOddUpperPair(cp) && cp % 2 == 1))
        return cp + 1;
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2)
        return cp + 0x20;
    if (cp == 0x386)
        return 0x3AC;
    if (cp >= 0x388 && cp <= 0x38A)
        return cp + 0x25;
    if (cp == 0x38C)
        return 0x3CC;
    if (cp == 0x38E || cp == 0x38F)
        return cp + 0x3F;
    if (cp >= 0x410 && cp <= 0x42F)
        return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F)
        return cp + 0x50;
    return cp;
}

// Lowering first makes the final sigma and the small sigma one letter.
U32 caseFold(U32 cp)
{
    return upperOf(lowerOf(cp));
}

// Base letters of the accented letters of Latin-1 (from U+00C0) and Latin
// Extended-A (from U+0100); "." where a letter has no base of its own.
constexpr char LATIN1_BASE[] = "AAAAAA.CEEEEIIIIDNOOOOO.OUUUUY.."
                               "AAAAAA.CEEEEIIIIDNOOOOO.OUUUUY.Y";
constexpr char LATIN_EXTENDED_A_BASE[] = "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIII"
                                         "IIJJKKKLLLLLLLLLLNNNNNNNNNOOOOOOOORRRRRRSSSSSSSS"
                                         "TTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";
static_assert(sizeof LATIN1_BASE == 0x40 + 1 && sizeof LATIN_EXTENDED_A_BASE == 0x80 + 1);

U32 intlPrimary(U32 cp)
{
    char base = '.';
    if (cp >= 0xC0 && cp <= 0xFF)
        base = LATIN1_BASE[cp - 0xC0];
    else if (cp >= 0x100 && cp <= 0x17F)
        base = LATIN_EXTENDED_A_BASE[cp - 0x100];
    return base != '.' ? U32(base) : caseFold(cp);
}

// Compares character by character after mapping each code point by key.
template <typename Key>
int compareMapped(const U8* a, U32 lengthA, const U8* b, U32 lengthB, Key key)
{
    U32 i = 0, j = 0;
    while (i < lengthA && j < lengthB) {
        U32 stepA, stepB;
        U32 ka = key(decodeChar(a + i, lengthA - i, &stepA));
        U32 kb = key(decodeChar(b + j, lengthB - j, &stepB));
        if (ka != kb)
            return ka < kb ? -1 : 1;
        i += stepA;
        j += stepB;
    }
    return (i < lengthA) - (j < lengthB);
}

U32 length32(const U8* text)
{
    return static_cast<U32>(std::strlen(reinterpret_cast<const char*>(text)));
}

template <typename Map>
void mapCase(U8* text, U32 length, Map map)
{
    for (U32 i = 0; i < length;) {
        U32 step = utCharLength(text + i, length - i);
        if (step == 1) {
            if (text[i] < 0x80)
                text[i] = static_cast<U8>(map(text[i]));
        } else if (step == 2) {
            U32 cp = (U32(text[i] & 0x1F) << 6) | (text[i + 1] & 0x3F);
            U32 mapped = map(cp);
            if (mapped >= 0x80 && mapped < 0x800) {
                text[i] = static_cast<U8>(0xC0 | (mapped >> 6));
                text[i + 1] = static_cast<U8>(0x80 | (mapped & 0x3F));
            }
        }
        i += step;
    }
}

// Length of a LIKE pattern without its trailing blanks; an escaped blank is
// a literal and stays.
U32 patternRightTrim(const U8* pattern, U32 length)
{
    U32 end = 0;
    for (U32 i = 0; i < length;) {
        if (pattern[i] == '\\' && i + 1 < length) {
            i += 1 + utCharLength(pattern + i + 1, length - i - 1);
            end = i;
        } else {
            U32 step = utCharLength(pattern + i, length - i);
            if (pattern[i] != ' ')
                end = i + step;
            i += step;
        }
    }
    return end;
}

// Whether the pattern element at *p (not "%") matches the character of
// textStep bytes at text; on a match *p moves past the element.
bool matchOne(const U8* pattern, U32 patternLength, U32* p, const U8* text, U32 textStep)
{
    U32 at = *p;
    if (pattern[at] == '_') {
        *p = at + 1;
        return true;
    }
    if (pattern[at] == '\\' && at + 1 < patternLength)
        at++;
    U32 step = utCharLength(pattern + at, patternLength - at);
    if (step != textStep || std::memcmp(pattern + at, text, step) != 0)
        return false;
    *p = at + step;
    return true;
}

UtStatus parseInteger(const U8* text, S64 min, S64 max, S64* value)
{
    const U8* p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    if (*p < '0' || *p > '9')
        return utFailWithText(UTMSG_BAD_NUMBER, text, length32(text));
    // Accumulated as a negative number, whose range is the larger one.
    constexpr S64 LIMIT = std::numeric_limits<S64>::min();
    S64 result = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; p++) {
        int digit = *p - '0';
        if (result < (LIMIT + digit) / 10)
            overflow = true;
        else
            result = result * 10 - digit;
    }
    if (*p)
        return utFailWithText(UTMSG_BAD_NUMBER, text, length32(text));
    if (!negative) {
        if (result == LIMIT)
            overflow = true;
        else
            result = -result;
    }
    if (overflow || result < min || result > max)
        return utFailWithText(UTMSG_NUMBER_OUT_OF_RANGE, text, length32(text));
    *value = result;
    return UTSUCCESS;
}

template <typename T>
UtStatus convertTo(const U8* text, T* value)
{
    S64 result;
    if (parseInteger(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &result) !=
        UTSUCCESS)
        return UTFAILURE;
    *value = static_cast<T>(result);
    return UTSUCCESS;
}

int hexDigitValue(U8 c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

bool utIsLeadByte(U8 byte)
{
    return sequenceLength(byte) > 1;
}

bool utIsWhiteSpace(U8 byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

U32 utCharLength(const U8* text, U32 available)
{
    U32 length = sequenceLength(text[0]);
    if (length > available)
        return 1;
    for (U32 i = 1; i < length; i++)
        if (!isContinuationByte(text[i]))
            return 1;
    return length > 1 && !isAllowedSecondByte(text[0], text[1]) ? 1 : length;
}

const U8* utCharNext(const U8* text)
{
    // A NUL is no continuation byte, so the sequence check stops at it.
    return *text ? text + utCharLength(text, 4) : text;
}

U32 utCharCount(const U8* text, U32 length)
{
    U32 count = 0;
    for (U32 i = 0; i < length; i += utCharLength(text + i, length - i))
        count++;
    return count;
}

U32 utCharSkip(const U8* text, U32 length, U32 count)
{
    U32 i = 0;
    for (; i < length && count > 0; count--)
        i += utCharLength(text + i, length - i);
    return i;
}

UtStatus strCopy(U8* destination, const U8* source, U32 destinationSize)
{
    U32 length = length32(source);
    if (length >= destinationSize)
        return utFailWithText(UTMSG_BUFFER_TOO_SMALL, source, length);
    std::memcpy(destination, source, length + 1);
    return UTSUCCESS;
}

int strCompare(const U8* a, const U8* b)
{
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

int strCompare(const U8* a, U32 lengthA, const U8* b, U32 lengthB)
{
    // An empty text may have no storage, and memcmp must not see a null pointer.
    U32 common = lengthA < lengthB ? lengthA : lengthB;
    int result = common ? std::memcmp(a, b, common) : 0;
    return result ? result : (lengthA > lengthB) - (lengthA < lengthB);
}

int strCompareCi(const U8* a, const U8* b)
{
    return compareMapped(a, length32(a), b, length32(b), caseFold);
}

int strCompareCi(const U8* a, U32 lengthA, const U8* b, U32 lengthB)
{
    return compareMapped(a, lengthA, b, lengthB, caseFold);
}

int strCompareIntl(const U8* a, U32 lengthA, const U8* b, U32 lengthB)
{
    int result = compareMapped(a, lengthA, b, lengthB, intlPrimary);
    return result ? result : strCompare(a, lengthA, b, lengthB);
}

bool strEqual(const U8* a, const U8* b)
{
    return strCompare(a, b) == 0;
}

bool strEqual(const U8* a, const char* b)
{
    return strEqual(a, strBytes(b));
}

bool strEqualCi(const U8* a, const U8* b)
{
    return strCompareCi(a, b) == 0;
}

bool strLike(const U8* text, U32 textLength, const U8* pattern, U32 patternLength,
             bool trailingBlanksSignificant)
{
    if (!trailingBlanksSignificant) {
        textLength = strRightTrim(text, textLength);
        patternLength = patternRightTrim(pattern, patternLength);
    }
    // Greedy matching; on a mismatch the last "%" takes one more character and
    // matching resumes behind it. Earlier "%"s never need to be revisited.
    U32 t = 0, p = 0;
    bool haveStar = false;
    U32 starPattern = 0, starText = 0;
    while (t < textLength) {
        if (p < patternLength && pattern[p] == '%') {
            haveStar = true;
            starPattern = ++p;
            starText = t;
            continue;
        }
        U32 step = utCharLength(text + t, textLength - t);
        if (p < patternLength && matchOne(pattern, patternLength, &p, text + t, step)) {
            t += step;
            continue;
        }
        if (!haveStar)
            return false;
        starText += utCharLength(text + starText, textLength - starText);
        t = starText;
        p = starPattern;
    }
    while (p < patternLength && pattern[p] == '%')
        p++;
    return p == patternLength;
}

const U8* strFind(const U8* text, U32 textLength, const U8* part, U32 partLength)
{
    for (U32 i = 0; i + partLength <= textLength; i += utCharLength(text + i, textLength - i)) {
        if (partLength == 0 || std::memcmp(text + i, part, partLength) == 0)
            return text + i;
    }
    return nullptr;
}

void strUpper(U8* text, U32 length)
{
    mapCase(text, length, upperOf);
}

void strUpper(U8* text)
{
    strUpper(text, length32(text));
}

void strLower(U8* text, U32 length)
{
    mapCase(text, length, lowerOf);
}

void strLower(U8* text)
{
    strLower(text, length32(text));
}

U32 strRemoveQuotes(U8* text)
{
    U32 length = length32(text);
    U8 open = text[0];
    if (open != '\'' && open != '"' && open != '`' && open != '[')
        return length;
    U8 close = open == '[' ? ']' : open;
    // The closing quote must be the last byte; a doubled one is part of the text.
    U32 i = 1;
    while (i < length && !(text[i] == close && text[i + 1] != close))
        i += text[i] == close ? 2 : 1;
    if (i != length - 1)
        return length;
    U32 out = 0;
    for (U32 k = 1; k < i; k++) {
        text[out++] = text[k];
        if (text[k] == close)
            k++;
    }
    text[out] = 0;
    return out;
}

U32 strRightTrim(const U8* text, U32 length)
{
    // A blank is never part of a multi-byte sequence, so scanning bytes back
    // from the end is safe.
    while (length > 0 && text[length - 1] == ' ')
        length--;
    return length;
}

UtStatus convert(const U8* text, U16* value)
{
    return convertTo(text, value);
}

UtStatus convert(const U8* text, U32* value)
{
    return convertTo(text, value);
}

UtStatus convert(const U8* text, S32* value)
{
    return convertTo(text, value);
}

UtStatus convert(S64 value, U8* text, U32 textSize)
{
    char digits[24];
    int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    if (U32(length) >= textSize)
        return utFail(UTMSG_BUFFER_TOO_SMALL, digits);
    std::memcpy(text, digits, U32(length) + 1);
    return UTSUCCESS;
}

UtStatus hexify(const U8* bytes, U32 length, U8* text, U32 textSize)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    if (2 * U64(length) >= textSize)
        return utFail(UTMSG_BUFFER_TOO_SMALL, "hexadecimal text");
    for (U32 i = 0; i < length; i++) {
        text[2 * i] = DIGITS[bytes[i] >> 4];
        text[2 * i + 1] = DIGITS[bytes[i] & 0x0F];
    }
    text[2 * U64(length)] = 0;
    return UTSUCCESS;
}

UtStatus dehexify(const U8* text, U32 length, U8* bytes, U32 bytesSize)
{
    if (length % 2 != 0)
        return utFailWithText(UTMSG_BAD_HEX_DIGIT, text, length);
    if (length / 2 > bytesSize)
        return utFail(UTMSG_BUFFER_TOO_SMALL, "decoded bytes");
    for (U32 i = 0; i < length; i += 2) {
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            U32 bad = high < 0 ? i : i + 1;
            return utFailWithText(UTMSG_BAD_HEX_DIGIT, text + bad, length - bad);
        }
        bytes[i / 2] = static_cast<U8>(high << 4 | low);
    }
    return UTSUCCESS;
}

UtStatus utFailWithText(U16 number, const U8* text, U32 length)
{
    constexpr U32 MAX_EXCERPT = 40;
    char excerpt[MAX_EXCERPT + 4];
    U32 n = 0;
    while (n < length && text[n]) {
        U32 step = utCharLength(text + n, length - n);
        if (n + step > MAX_EXCERPT) {
            std::memcpy(excerpt + n, "...", 3);
            n += 3;
            break;
        }
        std::memcpy(excerpt + n, text + n, step);
        n += step;
    }
    excerpt[n] = 0;
    return utFail(number, excerpt);
}
