/*
 * Resolves code page names and converts table text to and from UTF-8 along one of three routes.
 * select opens a pair of iconv descriptors and has buildTables probe all 256 byte values. A page
 * without lead bytes becomes lookup tables and gives its descriptors back; a multi-byte page keeps
 * them and converts under IconvLock; UTF-8 needs neither. toUtf8 and fromUtf8 pick the route from
 * the SingleByte and Utf8 flags, so select must succeed before either is called. Both set the
 * output length to 0 first and store the real one only on success.
 */
#include "dbasecodepage.h"

#include "dbasemsg.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct LanguageDriverPage {
    U8 Byte;
    const char* Name;
};

// The language-driver bytes of table headers and the pages they name. Where
// several bytes name one page, its first entry is the byte written for it.
constexpr LanguageDriverPage LANGUAGE_DRIVERS[] = {
    {0x01, "CP437"},       {0x02, "CP850"},       {0x57, "CP1252"},
    {0x03, "CP1252"},      {0x58, "CP1252"},      {0x59, "CP1252"},
    {0x04, "MACINTOSH"},   {0x64, "CP852"},       {0x65, "CP866"},
    {0x66, "CP865"},       {0x67, "CP861"},       {0x6A, "CP737"},
    {0x6B, "CP857"},       {0x78, "CP950"},       {0x79, "CP949"},
    {0x7A, "CP936"},       {0x7B, "CP932"},       {0x7C, "CP874"},
    {0x7D, "CP1255"},      {0x7E, "CP1256"},      {0x96, "MAC-CYRILLIC"},
    {0x97, "MAC-CENTRALEUROPE"}, {0x98, "MAC-GREEK"},
    {0xC8, "CP1250"},      {0xC9, "CP1251"},      {0xCA, "CP1254"},
    {0xCB, "CP1253"},      {0xCC, "CP1257"},      {0x1C, "CP863"},
    {0x24, "CP860"},
    // Country variants of the DOS pages.
    {0x08, "CP865"}, {0x09, "CP437"}, {0x0A, "CP850"}, {0x0B, "CP437"}, {0x0D, "CP437"},
    {0x0E, "CP850"}, {0x0F, "CP437"}, {0x10, "CP850"}, {0x11, "CP437"}, {0x12, "CP850"},
    {0x13, "CP932"}, {0x14, "CP850"}, {0x15, "CP437"}, {0x16, "CP850"}, {0x17, "CP865"},
    {0x18, "CP437"}, {0x19, "CP437"}, {0x1A, "CP850"}, {0x1B, "CP437"}, {0x1D, "CP850"},
    {0x1F, "CP852"}, {0x22, "CP852"}, {0x23, "CP852"}, {0x25, "CP850"}, {0x26, "CP866"},
    {0x37, "CP850"}, {0x40, "CP852"}, {0x4D, "CP936"}, {0x4E, "CP949"}, {0x4F, "CP950"},
    {0x50, "CP874"}, {0x86, "CP737"}, {0x87, "CP852"}, {0x88, "CP857"},
};

const iconv_t NO_ICONV = reinterpret_cast<iconv_t>(-1);
constexpr size_t ICONV_FAILED = static_cast<size_t>(-1);

std::string trimmedUpper(const char* text) {
    // A null pointer counts as empty text, and blank-only text also gives an empty string, which
    // callers take as no name.
    std::string s = text ? text : "";
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = s.find_last_not_of(" \t\r\n");
    s = s.substr(first, last - first + 1);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool startsWith(const std::string& s, const char* prefix) {
    // compare stops at the end of a shorter s and then reports a difference, so a text shorter
    // than the prefix is simply no match.
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Removes prefix and the blank, "-" or "_" after it; false when s does not
// start with prefix.
bool stripPrefix(std::string* s, const char* prefix) {
    if (!startsWith(*s, prefix))
        return false;
    // At most one separator goes: "CP-850" leaves "850", while "CP--850" leaves "-850", which is
    // no number.
    size_t at = std::strlen(prefix);
    if (at < s->size() && (s->at(at) == ' ' || s->at(at) == '-' || s->at(at) == '_'))
        at++;
    s->erase(0, at);
    return true;
}

bool allDigits(const std::string& s) {
    // Refusing empty text keeps std::stoi in the callers from throwing on a name such as "ISO8859"
    // that has no part number.
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool iconvKnows(const std::string& name) {
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == NO_ICONV)
        return false;
    iconv_close(cd);
    return true;
}

// "ISO-8859-1", "ISO88591", "8859-1", "88591", ... as "ISO-8859-<part>".
bool isoName(std::string s, std::string* name) {
    stripPrefix(&s, "ISO");
    // The two prefixes come off in turn: "ISO-8859-15" becomes "8859-15", then "15". Two digits at
    // most also keep "88591252" from passing as a part.
    if (!stripPrefix(&s, "8859") || !allDigits(s) || s.size() > 2)
        return false;
    int part = std::stoi(s);
    if (part < 1 || part > 16)
        return false;
    *name = "ISO-8859-" + std::to_string(part);
    return true;
}

// A code page number as Windows numbers pages.
std::string nameOfPageNumber(const std::string& digits) {
    // Six digits always fit an int, so the std::stoi below cannot overflow and throw.
    if (digits.size() > 6)
        return {};
    int number = std::stoi(digits);
    // Subtracting 28590 leaves the ISO part: 28592 becomes "ISO-8859-2". Parts 13 and 15 lie
    // outside this run and have cases of their own.
    if (number >= 28591 && number <= 28599)
        return "ISO-8859-" + std::to_string(number - 28590);
    switch (number) {
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    // Numbers not listed get a plain CP name, as 1252 gives "CP1252". Whether such a page exists
    // is left to the caller's iconvKnows test.
    default: return "CP" + std::to_string(number);
    }
}

// The code point of the UTF-8 sequence at text (left bytes) and its length;
// 0 for a sequence that is not well-formed (overlong forms, surrogates and
// values past U+10FFFF included).
U32 decodeUtf8(const U8* text, U32 left, U32* codePoint) {
    // Reads the first byte before looking at left, so callers must pass at least one byte.
    U8 lead = text[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    U32 length;
    U32 value;
    // The smallest value that needs this many bytes; anything below it is an overlong form.
    U32 least;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, and no byte past left is
    // read.
    if (length > left)
        return 0;
    for (U32 i = 1; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is
        // 0xE9, the letter é.
        value = (value << 6) | (text[i] & 0x3F);
    }
    // C0 80 would decode to 0, below its least of 0x80, and is refused here.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// The UTF-8 of a code point below U+0800 (what an undefined byte reads as).
U32 encodeLatin(U32 codePoint, U8* out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<U8>(codePoint);
        return 1;
    }
    // For 0x81 this gives C2 81: the upper bits 2 go into the lead byte, the lower six bits 1 into
    // the second.
    out[0] = static_cast<U8>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<U8>(0x80 | (codePoint & 0x3F));
    return 2;
}

UtStatus failNotRepresentable(const char* column, const U8* text, U32 left) {
    U32 codePoint = 0;
    // The message names the character that failed, or says that the bytes are not UTF-8 when no
    // character can be read from them.
    if (!decodeUtf8(text, left, &codePoint))
        return dbaseFail(DBASEMSG_NOT_REPRESENTABLE, column, "invalid UTF-8");
    // Room enough for the longest form, "U+10FFFF" and its terminator.
    char detail[16];
    std::snprintf(detail, sizeof detail, "U+%04X", static_cast<unsigned>(codePoint));
    return dbaseFail(DBASEMSG_NOT_REPRESENTABLE, column, detail);
}

UtStatus failTooLong(const char* subject) {
    // Carries the right-truncation state, so that a value too long for its space can be told from
    // one the page cannot hold.
    return dbaseFail(DBASEMSG_VALUE_TOO_LONG, subject, nullptr, BASE_STATE_RIGHT_TRUNCATION);
}

// The offset of the first sequence of text that is not well-formed UTF-8,
// length when all is.
U32 firstInvalidUtf8(const U8* text, U32 length) {
    U32 at = 0;
    U32 codePoint;
    while (at < length) {
        U32 step = decodeUtf8(text + at, length - at, &codePoint);
        if (!step)
            return at;
        at += step;
    }
    return length;
}

}  // namespace

DbaseCodePage::~DbaseCodePage() {
    reset();
}

const char* DbaseCodePage::nameOfLanguageDriver(U8 languageDriver) {
    for (const LanguageDriverPage& page : LANGUAGE_DRIVERS)
        if (page.Byte == languageDriver)
            return page.Name;
    return nullptr;
}

U8 DbaseCodePage::languageDriverOf(const char* name) {
    std::string canonical;
    // Settles the spelling first, so "windows-1252" is looked up as "CP1252" and gives 0x57, the
    // first entry with that name. A name that cannot be resolved is still compared in upper case.
    // UTF-8 has no entry and gives 0.
    if (!nameOfCodePageText(name, &canonical))
        canonical = trimmedUpper(name);
    for (const LanguageDriverPage& page : LANGUAGE_DRIVERS)
        if (canonical == page.Name)
            return page.Byte;
    return 0;
}

bool DbaseCodePage::nameOfCodePageText(const char* text, std::string* name) {
    std::string s = trimmedUpper(text);
    if (s.empty())
        return false;
    if (s == "UTF-8" || s == "UTF8" || s == "65001") {
        *name = "UTF-8";
        return true;
    }
    std::string candidate;
    // Must run before the page-number rules: "88591" is all digits and would otherwise become
    // "CP88591".
    if (isoName(s, &candidate)) {
        *name = candidate;
        return true;
    }
    std::string number = s;
    // Stops after the first prefix that matches, so only one is removed: "ANSI 1251" leaves
    // "1251".
    for (const char* prefix : {"ANSI", "OEM", "WINDOWS", "CP", "IBM"})
        if (stripPrefix(&number, prefix))
            break;
    // When what remains is not a number, the whole text is tried as an iconv name, prefix
    // included, so a name such as "KOI8-R" can still resolve.
    candidate = allDigits(number) ? nameOfPageNumber(number) : s;
    if (candidate.empty() || !iconvKnows(candidate))
        return false;
    *name = candidate;
    return true;
}

void DbaseCodePage::reset() {
    if (PageToUtf8)
        iconv_close(static_cast<iconv_t>(PageToUtf8));
    if (Utf8ToPage)
        iconv_close(static_cast<iconv_t>(Utf8ToPage));
    // ToUtf8 is left as it is: it is read only while SingleByte is set, and buildTables has then
    // rewritten all 256 entries.
    PageToUtf8 = Utf8ToPage = nullptr;
    Name.clear();
    Utf8 = SingleByte = false;
    FromUnicode.clear();
    LeadBytes.fill(false);
}

UtStatus DbaseCodePage::select(const char* name) {
    // The previous page goes first, so after a failed select the object holds no page and not the
    // former one.
    reset();
    std::string upper = trimmedUpper(name);
    if (upper == "UTF-8" || upper == "UTF8") {
        Name = "UTF-8";
        Utf8 = true;
        return UTSUCCESS;
    }
    // iconv implementations may take an empty name as the locale's character set, so a null or
    // blank name is refused without asking.
    iconv_t toUtf8 = upper.empty() ? NO_ICONV : iconv_open("UTF-8", upper.c_str());
    iconv_t fromUtf8 = upper.empty() ? NO_ICONV : iconv_open(upper.c_str(), "UTF-8");
    // Both directions are needed. If only one opened, it is closed here, since the members do not
    // own it yet.
    if (toUtf8 == NO_ICONV || fromUtf8 == NO_ICONV) {
        if (toUtf8 != NO_ICONV)
            iconv_close(toUtf8);
        if (fromUtf8 != NO_ICONV)
            iconv_close(fromUtf8);
        return dbaseFail(DBASEMSG_UNKNOWN_CODE_PAGE, name ? name : "");
    }
    PageToUtf8 = toUtf8;
    Utf8ToPage = fromUtf8;
    Name = upper;
    // buildTables fails only after calling reset, which has already closed both descriptors, so
    // closing them here would free them twice.
    if (buildTables())
        return UTFAILURE;
    // The tables now answer for every byte, so a single-byte page needs no descriptors and its
    // conversions take no lock.
    if (SingleByte) {
        iconv_close(toUtf8);
        iconv_close(fromUtf8);
        PageToUtf8 = Utf8ToPage = nullptr;
    }
    return UTSUCCESS;
}

// Converts each byte alone: a byte that starts a longer sequence is a lead
// byte and makes the page multi-byte; one the page leaves undefined reads
// as U+00xx. Each character maps back to the lowest byte that reads as it,
// the characters of undefined bytes only where no defined byte reads as them.
UtStatus DbaseCodePage::buildTables() {
    iconv_t cd = static_cast<iconv_t>(PageToUtf8);
    std::array<bool, 256> undefined{};
    std::array<U32, 256> codePoints{};
    bool multiByte = false;
    for (U32 b = 0; b < 256; b++) {
        // Returns the descriptor to its initial state, so that what the byte before left behind
        // cannot affect this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        char* inPtr = &in;
        size_t inLeft = 1;
        char produced[16];
        char* outPtr = produced;
        size_t outLeft = sizeof produced;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == ICONV_FAILED) {
            // EINVAL is iconv's answer to an incomplete sequence at the end of its input, which
            // for a single byte means that more bytes must follow.
            if (errno == EINVAL) {
                LeadBytes[b] = multiByte = true;
                continue;
            }
            // This call flushes a character that iconv may hold back while it waits for a
            // combining mark. Without it, such a byte would seem to produce nothing.
            undefined[b] = true;
        } else if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == ICONV_FAILED) {
            undefined[b] = true;
        }
        U32 length = static_cast<U32>(outPtr - produced);
        U32 codePoint = 0;
        const U8* bytes = reinterpret_cast<const U8*>(produced);
        // A table entry has one length byte and room for three bytes of UTF-8, and must stand for
        // exactly one character. Empty output, longer output or several characters make the byte
        // count as undefined.
        if (!undefined[b] &&
            (length == 0 || length > 3 || decodeUtf8(bytes, length, &codePoint) != length))
            undefined[b] = true;
        if (undefined[b]) {
            codePoint = b;
            length = encodeLatin(b, reinterpret_cast<U8*>(produced));
        }
        codePoints[b] = codePoint;
        ToUtf8[b][0] = static_cast<U8>(length);
        std::memcpy(&ToUtf8[b][1], produced, length);
    }
    // The reverse map is not built for a multi-byte page, because one byte cannot stand for each
    // of its characters.
    if (multiByte) {
        SingleByte = false;
        return UTSUCCESS;
    }
    try {
        // emplace keeps an entry that is already there, so counting upwards lets the lowest byte
        // win, and the second pass cannot displace what the first one stored.
        for (U32 b = 0; b < 256; b++)
            if (!undefined[b])
                FromUnicode.emplace(codePoints[b], static_cast<U8>(b));
        for (U32 b = 0; b < 256; b++)
            if (undefined[b])
                FromUnicode.emplace(codePoints[b], static_cast<U8>(b));
    } catch (const std::bad_alloc&) {
        // Closes the descriptors and clears the half-filled map, so that select can return at
        // once.
        reset();
        return utFail(UTMSG_NO_MEMORY);
    }
    SingleByte = true;
    return UTSUCCESS;
}

UtStatus DbaseCodePage::toUtf8(const U8* text, U32 length, U8* out, U32 outSize,
                               U32* outLength) const {
    *outLength = 0;
    // With no page selected both flags are false too, so the call ends in toUtf8Iconv, which fails
    // on the null descriptor.
    if (!SingleByte && !Utf8)
        return toUtf8Iconv(text, length, out, outSize, outLength);
    if (Utf8) {
        if (length > outSize)
            return failTooLong(Name.c_str());
        std::memcpy(out, text, length);
        *outLength = length;
        return UTSUCCESS;
    }
    U32 at = 0;
    for (U32 i = 0; i < length; i++) {
        const std::array<U8, 4>& utf8 = ToUtf8[text[i]];
        // Tested before each character is copied, so output never runs past outSize and no
        // character is written in part.
        if (at + utf8[0] > outSize)
            return failTooLong(Name.c_str());
        std::memcpy(out + at, &utf8[1], utf8[0]);
        at += utf8[0];
    }
    *outLength = at;
    return UTSUCCESS;
}

// A sequence the page does not define reads byte by byte as U+00xx, so that
// no text of a table fails to read.
UtStatus DbaseCodePage::toUtf8Iconv(const U8* text, U32 length, U8* out, U32 outSize,
                                    U32* outLength) const {
    if (!PageToUtf8)
        return dbaseFail(DBASEMSG_UNKNOWN_CODE_PAGE, Name.c_str());
    // The descriptor's conversion state is shared by all callers of this object, so the lock is
    // held from the reset to the final flush.
    std::lock_guard<std::mutex> hold(IconvLock);
    iconv_t cd = static_cast<iconv_t>(PageToUtf8);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = reinterpret_cast<char*>(const_cast<U8*>(text));
    size_t inLeft = length;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = outSize;
    while (inLeft > 0) {
        // Success means that all input was consumed. On failure iconv has moved the pointers past
        // what it converted, so the loop resumes at the sequence that stopped it.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != ICONV_FAILED)
            break;
        if (errno == E2BIG)
            return failTooLong(Name.c_str());
        U8 bytes[2];
        // Only one byte is replaced before iconv tries again. A lone lead byte 0x81 at the end of
        // the text thus comes out as C2 81.
        U32 n = encodeLatin(static_cast<U8>(*inPtr), bytes);
        if (outLeft < n)
            return failTooLong(Name.c_str());
        std::memcpy(outPtr, bytes, n);
        outPtr += n;
        outLeft -= n;
        inPtr++;
        inLeft--;
        // Drops any state left by the refused sequence, so the next byte is read as the start of a
        // character.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Writes out a character iconv may still hold; leaving this out could lose the last one.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == ICONV_FAILED)
        return failTooLong(Name.c_str());
    *outLength = static_cast<U32>(outPtr - reinterpret_cast<char*>(out));
    return UTSUCCESS;
}

UtStatus DbaseCodePage::fromUtf8(const U8* text, U32 length, U8* out, U32 outSize,
                                 U32* outLength, const char* column) const {
    *outLength = 0;
    if (SingleByte)
        return fromUtf8Table(text, length, out, outSize, outLength, column);
    // Checked before iconv runs, so malformed input is reported as such and later refusals can be
    // blamed on the page.
    U32 invalid = firstInvalidUtf8(text, length);
    if (invalid < length)
        return failNotRepresentable(column, text + invalid, length - invalid);
    if (!Utf8)
        return fromUtf8Iconv(text, length, out, outSize, outLength, column);
    if (length > outSize)
        return failTooLong(column);
    std::memcpy(out, text, length);
    *outLength = length;
    return UTSUCCESS;
}

UtStatus DbaseCodePage::fromUtf8Table(const U8* text, U32 length, U8* out, U32 outSize,
                                      U32* outLength, const char* column) const {
    U32 at = 0;
    U32 written = 0;
    while (at < length) {
        U32 codePoint;
        U32 step = decodeUtf8(text + at, length - at, &codePoint);
        if (!step)
            return failNotRepresentable(column, text + at, length - at);
        U8 byte;
        // The mask keeps the index in range for any code point. ASCII skips the map, but only
        // where the page reads that byte as the same character; otherwise the map decides.
        const std::array<U8, 4>& ascii = ToUtf8[codePoint & 0x7F];
        if (codePoint < 0x80 && ascii[0] == 1 && ascii[1] == codePoint) {
            byte = static_cast<U8>(codePoint);
        } else {
            auto found = FromUnicode.find(codePoint);
            if (found == FromUnicode.end())
                return failNotRepresentable(column, text + at, length - at);
            byte = found->second;
        }
        // Each character becomes one byte, so comparing the count with outSize is enough. Text
        // that exactly fills the output still succeeds.
        if (written == outSize)
            return failTooLong(column);
        out[written++] = byte;
        at += step;
    }
    *outLength = written;
    return UTSUCCESS;
}

// The text is well-formed UTF-8 here, so iconv refusing a sequence means the
// page has no character for it.
UtStatus DbaseCodePage::fromUtf8Iconv(const U8* text, U32 length, U8* out, U32 outSize,
                                      U32* outLength, const char* column) const {
    if (!Utf8ToPage)
        return dbaseFail(DBASEMSG_UNKNOWN_CODE_PAGE, Name.c_str());
    std::lock_guard<std::mutex> hold(IconvLock);
    iconv_t cd = static_cast<iconv_t>(Utf8ToPage);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = reinterpret_cast<char*>(const_cast<U8*>(text));
    size_t inLeft = length;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = outSize;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == ICONV_FAILED) {
        if (errno == E2BIG)
            return failTooLong(column);
        // iconv stops with its input pointer at the character it refused, so the message can name
        // that one.
        const U8* at = reinterpret_cast<const U8*>(inPtr);
        return failNotRepresentable(column, at, static_cast<U32>(inLeft));
    }
    // Ends the output in the page's initial state and writes anything still held, which may need
    // room beyond the converted text.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == ICONV_FAILED)
        return failTooLong(column);
    *outLength = static_cast<U32>(outPtr - reinterpret_cast<char*>(out));
    return UTSUCCESS;
}
