// buttoken: the SQL tokenizer. It reads one token from NUL-terminated UTF-8
// text, skipping white space and comments ("-- ..." to the end of the line,
// "/* ... */") before it.
//
// flags = search type (low four bits) | option bits:
//
//   TOKEN_NORMAL   0  Words, numbers, quoted text, operators:
//                     - a word: letters, digits, "_", "$", "@" and any
//                       multi-byte character, not starting with a digit;
//                       returned upper-cased ("#", the not-equal operator,
//                       is never part of one);
//                     - a number: digits, optionally "." and digits, optionally
//                       an exponent ("E" or "e", an optional sign, digits; taken
//                       only when a digit follows);
//                     - quoted text: '...', "...", `...` or [...], a doubled
//                       closing quote inside standing for one; returned as
//                       written, quotes included;
//                     - the operators <= >= <> != !< !> *= =* ** || as one token;
//                     - any other character as a token of its own.
//   TOKEN_PATH     1  A file or table name: a run of letters, digits,
//                     multi-byte characters and _ $ # @ . / \ : - ~, case kept.
//                     Any other character ends it and is a token of its own,
//                     so t(a,b) reads "t", "(", ...; "/*" ends it too, as
//                     the start of a comment ("--" does not: file names have
//                     it).
//   TOKEN_SQLWORD  2  As TOKEN_NORMAL, but every punctuation character is a
//                     token of its own (statement structure has no two-character
//                     operators), and a brace literal is read whole as with
//                     TOKEN_BRACES (statements carry DEFAULT {12/31/1999}).
//   TOKEN_VALUE    3  An expression operand, as TOKEN_NORMAL plus:
//                     - a number may start with "." (.5);
//                     - ".", one letter, "." is one token (.T., .f.);
//                     - a name or quoted name followed directly by "." and a
//                       name or quoted name is one token (E.NAME, "e"."Name").
//
//   TOKEN_QUOTED   0x2000  TOKEN_PATH: a part in "...", `...` or [...] belongs
//                          to the name with its quotes ("my dir"/t.dbf).
//   TOKEN_BRACES   0x4000  "{" starts a token that runs to the matching "}",
//                          nested braces and quoted text inside respected
//                          ({12/31/1999 23:59:59}).
//   TOKEN_KEEPCASE 0x8000  Words come back as written.
//
// Upper-casing maps ASCII and the common two-byte letters (see utstr.h) and
// never touches quoted text; numbers and brace tokens keep their case.
//
// On success the token, NUL-terminated, is in token (tokenSize bytes with the
// NUL) and *cursor is past it; at the end of the text the token is "" and
// *cursor points at the NUL. On failure (unterminated quote, comment or brace,
// a token longer than its buffer) one diagnostic names the problem and the
// text where it starts, the token is "" and *cursor is unchanged. A token is
// never truncated.
#pragma once

#include "utdefs.h"

enum UtTokenFlag : U16 {
    TOKEN_NORMAL = 0,
    TOKEN_PATH = 1,
    TOKEN_SQLWORD = 2,
    TOKEN_VALUE = 3,
    TOKEN_TYPE_MASK = 0x000F,
    TOKEN_QUOTED = 0x2000,
    TOKEN_BRACES = 0x4000,
    TOKEN_KEEPCASE = 0x8000,
};

UtStatus buttoken(const U8** cursor, U8* token, U16 flags, U32 tokenSize);
