// Character and binary results of convertInternalToC, returned in pieces:
// text in UTF-8 or UTF-16 written as SQL_C_CHAR (UTF-8) or SQL_C_WCHAR
// (UTF-16), uninterpreted bytes as SQL_C_BINARY or as hexadecimal text.
//
// Each call writes the next piece of the value from the piece offset of out
// on (see BaseOutString): the bytes passed are the value, or the chunk of
// it that out's setSourceChunk describes. A chunk used up before the buffer
// is full leaves the piece open (BaseOutString::wantsNextChunk) and the
// next chunk's conversion writes on after it. A piece cut short fills the
// buffer to its last unit, less the terminator: a character that does not
// fit whole gives its first units (a UTF-8 sequence's first bytes, the high
// half of a surrogate pair) and the next piece begins with the rest of it,
// so that the pieces join up to the value. The indicator gets the length
// left before the piece (in the target's bytes; SQL_NO_TOTAL when it is not
// known), a cut piece pushes 01004, and the text is terminated when there
// is room. Nothing is written past the buffer's capacity, and nothing is
// allocated.
#pragma once

#include "baseoutstring.h"

enum BaseTextEncoding : U8 {
    BASE_TEXT_UTF8,
    BASE_TEXT_UTF16,  // native byte order
};

// cType is SQL_C_CHAR or SQL_C_WCHAR. Malformed source text reads as
// U+FFFD, except that text already in the target's encoding is copied as it
// is.
UtStatus baseTextPiece(const void* data, U32 length, BaseTextEncoding encoding, SQLSMALLINT cType,
                       BaseOutString* out);
UtStatus baseBinaryPiece(const void* data, U32 length, BaseOutString* out);
// Two hexadecimal digits a byte, as SQL_C_CHAR or SQL_C_WCHAR text.
UtStatus baseHexPiece(const void* data, U32 length, SQLSMALLINT cType, BaseOutString* out);
