// String helpers over the product's byte strings: UTF-8 text, either
// NUL-terminated or given by a pointer and a byte length (as each function
// says).
//
// Guarantees:
// - Character stepping never splits a multi-byte sequence and never steps
//   past the given length or a terminating NUL. A byte that does not start a
//   well-formed sequence (a stray continuation byte, a lead byte without its
//   continuation bytes, an overlong form, a surrogate, a code point beyond
//   U+10FFFF) counts as one character of its own, so malformed text is
//   stepped through, never rejected.
// - Case mapping covers ASCII, Latin-1 Supplement, Latin Extended-A, Greek
//   and basic Cyrillic, works in place and never changes a byte length: a
//   mapping whose result would have another length (dotless i, sharp s, ...)
//   is not done.
// - Comparisons are total orders consistent with their equality; plain
//   comparison is byte order, which for UTF-8 is code point order.
// - Operations that can fail push one diagnostic and return UTFAILURE; the
//   others never fail.
#pragma once

#include "utdefs.h"

// Character classes and stepping.
bool utIsLeadByte(U8 byte);     // first byte of a multi-byte sequence
bool utIsWhiteSpace(U8 byte);   // blank, tab, line feed, carriage return, vertical tab, form feed
// Bytes of the character at text, 1 to 4 and never more than available (>= 1).
U32 utCharLength(const U8* text, U32 available);
// The character after the one at text (NUL-terminated); at the NUL it stays.
const U8* utCharNext(const U8* text);
U32 utCharCount(const U8* text, U32 length);
// Byte offset after the first count characters of text (length at most).
U32 utCharSkip(const U8* text, U32 length, U32 count);

// Copies the NUL-terminated source; fails (UTMSG_BUFFER_TOO_SMALL) when it does
// not fit destinationSize bytes with its NUL, and then copies nothing.
UtStatus strCopy(U8* destination, const U8* source, U32 destinationSize);

// Comparisons: negative, zero or positive as a orders before, with or after b.
int strCompare(const U8* a, const U8* b);
int strCompare(const U8* a, U32 lengthA, const U8* b, U32 lengthB);
// Case-insensitive (by the case mapping above).
int strCompareCi(const U8* a, const U8* b);
int strCompareCi(const U8* a, U32 lengthA, const U8* b, U32 lengthB);
// International order: case and the accents of Latin letters are ignored
// first (E, e, É and ê sort together), the exact text breaks ties.
int strCompareIntl(const U8* a, U32 lengthA, const U8* b, U32 lengthB);
bool strEqual(const U8* a, const U8* b);
bool strEqualCi(const U8* a, const U8* b);
// A token against a word written in the code.
bool strEqual(const U8* a, const char* b);

// The same bytes as the C library's characters, and back.
inline const char* strChars(const U8* text) { return reinterpret_cast<const char*>(text); }
inline const U8* strBytes(const char* text) { return reinterpret_cast<const U8*>(text); }

// SQL LIKE: "%" matches any sequence, "_" exactly one character, "\" makes the
// next pattern character literal. Unless trailingBlanksSignificant, trailing
// blanks of the text and of the pattern are ignored (fixed-width values are
// blank-padded). Time is at most proportional to text times pattern length.
bool strLike(const U8* text, U32 textLength, const U8* pattern, U32 patternLength,
             bool trailingBlanksSignificant);
// The first occurrence of part in text, starting at a character boundary, or
// nullptr. An empty part is found at the start.
const U8* strFind(const U8* text, U32 textLength, const U8* part, U32 partLength);

// Case mapping in place, over length bytes or up to the NUL.
void strUpper(U8* text, U32 length);
void strUpper(U8* text);
void strLower(U8* text, U32 length);
void strLower(U8* text);

// When the whole NUL-terminated text is one quoted unit ('...', "...", `...`
// or [...]), removes the quotes in place and turns each doubled closing quote
// inside into one. Other text is left as it is. Returns the resulting length.
U32 strRemoveQuotes(U8* text);
// Length of text without its trailing blanks.
U32 strRightTrim(const U8* text, U32 length);

// Numbers from text: an optional sign and decimal digits, nothing else.
// Failures: UTMSG_BAD_NUMBER, UTMSG_NUMBER_OUT_OF_RANGE for the target type.
UtStatus convert(const U8* text, U16* value);
UtStatus convert(const U8* text, U32* value);
UtStatus convert(const U8* text, S32* value);
// A number to NUL-terminated decimal text; UTMSG_BUFFER_TOO_SMALL when it does
// not fit textSize bytes.
UtStatus convert(S64 value, U8* text, U32 textSize);

// length bytes to 2 * length upper-case hexadecimal digits and a NUL.
UtStatus hexify(const U8* bytes, U32 length, U8* text, U32 textSize);
// length hexadecimal digits (either case) to length / 2 bytes. An odd length
// or a bad digit fails with UTMSG_BAD_HEX_DIGIT; bytes is then undefined.
UtStatus dehexify(const U8* text, U32 length, U8* bytes, U32 bytesSize);

// Pushes message number with the start of text (at most length bytes, up to
// a NUL, cut at a character boundary) as its argument; returns UTFAILURE.
UtStatus utFailWithText(U16 number, const U8* text, U32 length);
