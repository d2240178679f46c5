/*
 * Converts text by two tables that open fills by passing each of the 256 byte values through
 * iconv. Upper, indexed by byte, serves decode; ByCodePoint, sorted by code point, serves encode.
 * ASCII bypasses both, which holds only because open rejects an encoding that changes it. Both
 * conversions rely on an open that returned success, and they leave the tables unchanged.
 */
#include "textcodec.h"

#include "textmsg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iconv.h>

bool TextCodec::isUtf8(std::string_view name) {
    // Dashes, underscores and ASCII case are ignored, so "UTF-8" and "utf_8" both compare as
    // "utf8".
    std::string plain;
    for (char c : name) {
        if (c == '-' || c == '_')
            continue;
        plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return plain.empty() || plain == "utf8";
}

namespace {

// What iconv makes of the single byte b: converted is false when the byte is
// undefined in the encoding; whole is false when the byte is only the start
// of a longer character (the encoding is not single-byte).
struct ByteResult {
    bool Converted;
    bool Whole;
    std::string Utf8;
};

ByteResult convertByte(iconv_t cd, unsigned char b) {
    // Puts the descriptor back in its initial state, so that the byte tried before cannot affect
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[1] = {static_cast<char>(b)};
    char out[16];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // EINVAL is iconv's report of input that ends inside a character, which rules the encoding
    // out. Other errors leave Whole true, and open takes the byte as undefined.
    if (rc == static_cast<size_t>(-1))
        return {false, errno != EINVAL, {}};
    // Some encodings hold a byte back until the end of the input.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    return {true, true, std::string(out, outPtr)};
}

// The code point of the UTF-8 sequence at text[pos], advancing pos; false
// on bytes that are not UTF-8.
bool nextCodePoint(std::string_view text, size_t& pos, U32& codePoint) {
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    // ASCII and continuation bytes get length 0 and are refused, so callers handle ASCII
    // themselves.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead >= 0xF8 || pos + length > text.size())
        return false;
    // Keeps the payload bits of the lead byte. For E2 82 AC the length is 3 and the mask 0x0F,
    // giving 2, then 0x82, then 0x20AC.
    codePoint = lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[pos + i]);
        if ((c & 0xC0) != 0x80)
            return false;
        codePoint = (codePoint << 6) | (c & 0x3F);
    }
    // pos moves only on success; after a failure it still points at the lead byte.
    pos += length;
    return true;
}

}  // namespace

UtStatus TextCodec::openUnlessUtf8(const std::string& name, bool* converts) {
    *converts = !isUtf8(name);
    return *converts ? open(name) : UTSUCCESS;
}

UtStatus TextCodec::open(const std::string& name) {
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return textFail(TEXTMSG_UNKNOWN_ENCODING, name.c_str());
    Name = name;
    ByCodePoint.clear();
    bool usable = true;
    // Stops at the first byte that rules the encoding out. An undefined upper byte does not: its
    // entry is cleared, which decode reads as undefined.
    for (unsigned b = 0; b < 256 && usable; ++b) {
        ByteResult result = convertByte(cd, static_cast<unsigned char>(b));
        if (!result.Whole)
            usable = false;
        else if (b < 0x80)
            usable = result.Converted && result.Utf8 == std::string(1, static_cast<char>(b));
        else if (result.Converted) {
            size_t pos = 0;
            U32 codePoint = 0;
            // The byte must give exactly one code point, since encode looks up one code point at a
            // time.
            if (!nextCodePoint(result.Utf8, pos, codePoint) || pos != result.Utf8.size())
                usable = false;
            else {
                Upper[b - 0x80] = result.Utf8;
                ByCodePoint.push_back({codePoint, static_cast<U8>(b)});
            }
        } else
            Upper[b - 0x80].clear();
    }
    iconv_close(cd);
    if (!usable)
        return textFail(TEXTMSG_UNKNOWN_ENCODING, name.c_str());
    // encode finds its entries by binary search, which needs this order.
    std::sort(ByCodePoint.begin(), ByCodePoint.end(),
              [](const Mapping& a, const Mapping& b) { return a.CodePoint < b.CodePoint; });
    return UTSUCCESS;
}

// On failure out keeps what was converted before the undefined byte.
UtStatus TextCodec::decode(std::string_view bytes, std::string& out, const char* subject) const {
    for (char c : bytes) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
            continue;
        }
        const std::string& utf8 = Upper[b - 0x80];
        if (utf8.empty()) {
            char detail[48];
            std::snprintf(detail, sizeof detail, "byte 0x%02X in %s", b, Name.c_str());
            return textFail(TEXTMSG_NOT_REPRESENTABLE, subject, detail);
        }
        out += utf8;
    }
    return UTSUCCESS;
}

UtStatus TextCodec::encode(std::string_view text, std::string& out, const char* subject) const {
    size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            out += text[pos++];
            continue;
        }
        U32 codePoint = 0;
        char detail[48];
        if (!nextCodePoint(text, pos, codePoint)) {
            std::snprintf(detail, sizeof detail, "text is not UTF-8");
            return textFail(TEXTMSG_NOT_REPRESENTABLE, subject, detail);
        }
        auto found = std::lower_bound(
            ByCodePoint.begin(), ByCodePoint.end(), codePoint,
            [](const Mapping& m, U32 value) { return m.CodePoint < value; });
        // lower_bound gives the first entry not below codePoint, which may be a different
        // character, so equality is checked too.
        if (found == ByCodePoint.end() || found->CodePoint != codePoint) {
            std::snprintf(detail, sizeof detail, "U+%04X in %s", codePoint, Name.c_str());
            return textFail(TEXTMSG_NOT_REPRESENTABLE, subject, detail);
        }
        out += static_cast<char>(found->Byte);
    }
    return UTSUCCESS;
}
