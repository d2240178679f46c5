// Exact decimal numbers: the engine's decimal record (InternalDecimal,
// INTERNAL_TYPE_DECSTRUCT), packed decimals as tables store them
// (INTERNAL_TYPE_BCD), and ODBC's SQL_NUMERIC_STRUCT.
//
// Every conversion between these forms, text and the integers is exact:
// digits are never routed through a double, so a 38-digit value keeps all of
// its digits. A conversion that must drop fractional digits truncates them
// (toward zero) and says so through *truncated; one whose integer part does
// not fit fails with 22003; text that is not a number fails with 22018. Each
// failure pushes exactly one diagnostic.
#pragma once

#include "utobject.h"

#include <sqltypes.h>

constexpr U16 BASE_DECIMAL_MAX_DIGITS = 80;
// Room for the text of any InternalDecimal: sign, digits, point, exponent
// and terminator.
constexpr size_t BASE_DECIMAL_TEXT_MAX = BASE_DECIMAL_MAX_DIGITS + 16;

// The value is (Digits[0] .. Digits[NumDigits-1] read as one integer)
// * 10^Exponent. Digits hold the numbers 0 to 9, most significant first;
// zero has NumDigits 0 or all digits 0. UseENotation asks that the value be
// written as text in exponent form.
struct InternalDecimal {
    S16 Exponent = 0;
    U16 NumDigits = 0;
    U32 Negative : 1 = 0;
    U32 UseENotation : 1 = 0;
    U8 Digits[BASE_DECIMAL_MAX_DIGITS] = {};
};
static_assert(sizeof(InternalDecimal) == 88, "the decimal record is 88 bytes");

// Text: optional blanks, sign, digits with at most one point, an optional
// exponent (E or e, sign, digits), optional blanks. More significant digits
// than the record holds fail with 22003.
UtStatus baseDecimalFromText(const char* text, size_t length, InternalDecimal* out);
// Plain notation (-123.45, 0.001), or exponent notation when UseENotation is
// set; never more than BASE_DECIMAL_TEXT_MAX - 1 characters. Returns the
// length; the text is terminated.
size_t baseDecimalToText(const InternalDecimal& value, char* text);

void baseDecimalFromSigned(S64 value, InternalDecimal* out);
void baseDecimalFromUnsigned(U64 value, InternalDecimal* out);
// A finite double, by its shortest round-trip decimal form; an infinity or
// NaN fails with 22003.
UtStatus baseDecimalFromDouble(F64 value, InternalDecimal* out);
UtStatus baseDecimalToSigned(const InternalDecimal& value, S64* out, bool* truncated);
UtStatus baseDecimalToUnsigned(const InternalDecimal& value, U64* out, bool* truncated);
// The double nearest to the decimal value.
F64 baseDecimalToDouble(const InternalDecimal& value);

// Drops the digits after scale fractional digits (scale may be negative);
// *truncated tells whether a nonzero digit went.
void baseDecimalTruncate(InternalDecimal* value, S16 scale, bool* truncated);

// Packed decimal: (precision + 2) / 2 bytes of two decimal digits each, most
// significant first, ending in the sign nibble (0xC or 0xF positive, 0xD
// negative); an even precision leaves the first nibble 0. The value is the
// digits * 10^-scale.
U32 baseBcdLength(S16 precision);
UtStatus baseDecimalFromBcd(const void* bcd, U32 length, S16 scale, InternalDecimal* out);
// Fails with 22003 when the integer part needs more than precision - scale
// digits; fractional digits past scale are truncated.
UtStatus baseDecimalToBcd(const InternalDecimal& value, S16 precision, S16 scale, void* bcd,
                          U32 length, bool* truncated);

UtStatus baseDecimalFromNumeric(const SQL_NUMERIC_STRUCT& numeric, InternalDecimal* out);
// Scales the value to numeric's scale (truncating) and fails with 22003 when
// the result needs more than 38 digits or more than precision digits.
UtStatus baseDecimalToNumeric(const InternalDecimal& value, SQLCHAR precision, SQLSCHAR scale,
                              SQL_NUMERIC_STRUCT* numeric, bool* truncated);
