// TextCodec: converts between a table file's single-byte encoding and UTF-8.
//
// Only encodings that keep ASCII as it is and give every other character one
// byte are supported (latin1, cp1252, ISO-8859-x, ...), besides UTF-8 itself,
// which needs no codec. So delimiters, quotes and line ends are the same bytes
// in every supported file, and a record can be split before its fields are
// converted. The codec asks iconv once, when it is opened, what each of the
// 128 upper bytes means, and converts by table from then on.
#pragma once

#include "utdefs.h"

#include <string>
#include <string_view>
#include <vector>

class TextCodec {
public:
    // True when name is UTF-8 (any spelling iconv accepts for it) or empty:
    // such files need no codec.
    static bool isUtf8(std::string_view name);

    // Builds the tables for encoding name; fails with one diagnostic when
    // iconv does not know it or it is not single-byte and ASCII-based.
    UtStatus open(const std::string& name);
    // What a reader or writer of a file in encoding name does first: opens
    // the codec unless the file is UTF-8; *converts tells whether it was.
    UtStatus openUnlessUtf8(const std::string& name, bool* converts);
    const std::string& name() const { return Name; }

    // Appends the UTF-8 form of bytes to out. Fails (one diagnostic naming
    // subject) on a byte that the encoding leaves undefined.
    UtStatus decode(std::string_view bytes, std::string& out, const char* subject) const;
    // Appends the encoding's bytes for the UTF-8 text to out. Fails (one
    // diagnostic naming subject) on a character the encoding cannot hold or
    // on text that is not UTF-8.
    UtStatus encode(std::string_view text, std::string& out, const char* subject) const;

private:
    struct Mapping {
        U32 CodePoint;
        U8 Byte;
    };

    std::string Name;
    // The UTF-8 form of upper byte 0x80 + i; empty when the byte is undefined.
    std::string Upper[128];
    // The same, by code point, for encoding.
    std::vector<Mapping> ByCodePoint;
};
