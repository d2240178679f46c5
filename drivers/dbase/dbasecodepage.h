// DbaseCodePage: the character set of a table's text, and its conversion to
// and from UTF-8, the engine's text. A table's code page comes from a
// connection setting when one is given, else from a .cpg file beside the
// table, else from the language-driver byte of its header, else cp1252.
//
// Guarantees:
// - Single-byte code pages (cp437, cp850, cp852, cp866, cp1250 to cp1258,
//   ISO-8859-x, ...) convert through tables built once with the system's
//   iconv when the page is selected; no allocation and no iconv call per
//   value. A byte the page leaves undefined reads as the character of the
//   same number (U+0080 to U+00FF), so every byte reads as something and
//   text read and written back is byte-identical.
// - Text that the page cannot hold is refused (DBASEMSG_NOT_REPRESENTABLE
//   naming the column), never stored mangled.
// - UTF-8 tables (.cpg "UTF-8", code page 65001) pass through unchanged;
//   multi-byte pages go through iconv.
#pragma once

#include "utdefs.h"

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>

class DbaseCodePage {
public:
    DbaseCodePage() = default;
    ~DbaseCodePage();
    DbaseCodePage(const DbaseCodePage&) = delete;
    DbaseCodePage& operator=(const DbaseCodePage&) = delete;

    // The iconv name of a header's language-driver byte ("CP437",
    // "CP1252", ...), null when the byte names no page (0 or unknown).
    static const char* nameOfLanguageDriver(U8 languageDriver);
    // The language-driver byte that names an iconv name's page, 0 when none.
    static U8 languageDriverOf(const char* name);
    // The iconv name of a code page as a .cpg file or a setting writes it
    // ("1252", "cp1252", "CP850", "ISO-8859-1", "88591", "UTF-8", "65001",
    // "ANSI 1251" ...), leading and trailing blanks ignored; false when the
    // text names no page.
    static bool nameOfCodePageText(const char* text, std::string* name);

    // Selects the page by its iconv name; a page the system cannot convert
    // fails with DBASEMSG_UNKNOWN_CODE_PAGE naming it.
    UtStatus select(const char* name);
    const char* getName() const { return Name.c_str(); }
    bool isUtf8() const { return Utf8; }
    // Multi-byte pages (cp932, cp936, cp949, cp950, ...): whether b starts a
    // two-byte character. The byte after it belongs to the same character
    // whatever its value, so a cut between them splits a character.
    bool isLeadByte(U8 b) const { return LeadBytes[b]; }

    // The UTF-8 of length bytes of table text, written to out (outSize
    // bytes; 4 * length always suffices); *outLength its length.
    UtStatus toUtf8(const U8* text, U32 length, U8* out, U32 outSize, U32* outLength) const;
    // The table bytes of length bytes of UTF-8, written to out (outSize
    // bytes); text the page cannot hold, or that needs more than outSize
    // bytes, fails naming column (DBASEMSG_NOT_REPRESENTABLE,
    // DBASEMSG_VALUE_TOO_LONG).
    UtStatus fromUtf8(const U8* text, U32 length, U8* out, U32 outSize, U32* outLength,
                      const char* column) const;

private:
    void reset();
    UtStatus buildTables();
    UtStatus toUtf8Iconv(const U8* text, U32 length, U8* out, U32 outSize, U32* outLength) const;
    UtStatus fromUtf8Table(const U8* text, U32 length, U8* out, U32 outSize, U32* outLength,
                           const char* column) const;
    UtStatus fromUtf8Iconv(const U8* text, U32 length, U8* out, U32 outSize, U32* outLength,
                           const char* column) const;

    std::string Name;
    bool Utf8 = false;
    bool SingleByte = false;
    // Single-byte pages: the UTF-8 of each byte (length in the first byte),
    // and each character's byte.
    std::array<std::array<U8, 4>, 256> ToUtf8{};
    std::unordered_map<U32, U8> FromUnicode;
    // Multi-byte pages: the bytes the page cannot convert alone.
    std::array<bool, 256> LeadBytes{};
    // Multi-byte pages: iconv descriptors (iconv_t) opened at select; one
    // descriptor keeps conversion state, so calls take turns.
    void* PageToUtf8 = nullptr;
    void* Utf8ToPage = nullptr;
    mutable std::mutex IconvLock;
};
