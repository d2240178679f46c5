/*
 * Tests convertInternalToC, which writes one internal value into a C buffer described by a
 * BaseOutString, setting the indicator and leaving a diagnostic where data is cut or refused. Most
 * checks are tables of Case rows: checkCases runs each through getData, which surrounds the
 * conversion with guard bytes and collects the outcome in a Call. Values read in several calls
 * share a BaseGetDataState, which carries the position from one BaseOutString to the next;
 * readPieces drives that loop until the state is exhausted. The last tests use BaseOutString
 * directly for chunked sources, NULL and values that are returned once.
 */
#include "baseconvert.h"

#include "basedatetime.h"
#include "basedecimal.h"
#include "basediag.h"
#include "takestate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fills the memory before a call, so that a changed byte can be recognized. A result whose last
// byte is 0xEE would look shorter than it is, so expected data must not end in that value.
constexpr U8 GUARD = 0xEE;

// The value's bytes as they lie in memory, in the machine's own byte order, which is the form the
// converter reads and writes.
template <class T>
std::string bytesOf(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Adds no terminator; cases append two zero bytes where the converter must write one.
std::string utf16Bytes(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// One SQLGetData call on a buffer of bufferLength bytes, surrounded by guard
// bytes that must stay untouched.
struct Call {
    UtStatus Status = UTSUCCESS;
    std::string Written;  // the buffer up to the last byte the call changed
    // A value no conversion here produces, so a case that expects -777 checks that a refused call
    // left the indicator alone.
    SQLLEN Indicator = -777;
    std::string State;
    // Whether the shared state said, before this call, that the value had been handed out
    // completely.
    bool Exhausted = false;
};

Call getData(U16 type, const std::string& value, S16 cType, SQLLEN bufferLength,
             BaseGetDataState* pieces = nullptr, S16 scale = 0) {
    // A negative length still gets 16 guard bytes, so a case with -1 has valid memory and would
    // show any write. The vector is never empty, so the target pointer is not null even for length
    // 0.
    std::vector<U8> memory(size_t(std::max<SQLLEN>(bufferLength, 0)) + 16, GUARD);
    Call call;
    BaseOutString out(memory.data(), bufferLength, &call.Indicator, pieces);
    // Must be asked before the conversion, which itself moves the state on: asked afterwards, the
    // last piece would already count as exhausted.
    call.Exhausted = out.isExhausted();
    call.Status = convertInternalToC(type, value.data(), U32(value.size()), cType, &out, scale);
    call.State = takeState();
    // Finds the end of the written part by its last changed byte. Guard bytes in the middle are
    // kept in Written, so a gap in the output shows up in the comparison.
    size_t changed = 0;
    for (size_t i = 0; i < memory.size(); ++i)
        if (memory[i] != GUARD)
            changed = i + 1;
    // For a buffer of 3 bytes the 16 guards start at index 3; a terminator written there would
    // make the count 4 and fail.
    EXPECT_LE(SQLLEN(changed), std::max<SQLLEN>(bufferLength, 0)) << "wrote past the buffer";
    call.Written.assign(reinterpret_cast<const char*>(memory.data()), changed);
    return call;
}

// A GUID record (Data1, Data2, Data3 in native order, then 8 bytes) and
// its text.
const std::string GUID_BYTES = bytesOf(U32(0x12345678)) + bytesOf(U16(0x9ABC)) +
                               bytesOf(U16(0xDEF0)) + "\x01\x23\x45\x67\x89\xab\xcd\xef";
// The first three groups print as numbers and the last eight bytes in storage order. On a
// little-endian machine the record therefore starts with 78 56 34 12 while its text starts with
// 12345678.
const std::string GUID_TEXT = "12345678-9ABC-DEF0-0123-456789ABCDEF";

// One conversion: the source, the target and its buffer, and what the call
// must leave: the bytes written, the indicator, the SQLSTATE ("" for none).
struct Case {
    U16 Type;
    std::string Value;
    S16 CType;
    SQLLEN BufferLength;
    std::string Written;
    SQLLEN Indicator;
    const char* State;
    S16 Scale = 0;  // of a packed decimal
};

// Takes the array by reference, so its size is deduced and a table can grow without a count to
// maintain.
template <size_t N>
void checkCases(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.Type) + " -> C type " + std::to_string(c.CType) +
                     ", buffer " + std::to_string(c.BufferLength));
        // No piece state is passed, so each row is a single, independent call.
        Call call = getData(c.Type, c.Value, c.CType, c.BufferLength, nullptr, c.Scale);
        // SQLSTATE class 01 is a warning: 01004 and 01S07 go with UTSUCCESS, while 22003 or HY090
        // means failure. An empty state stops at the first test and counts as success.
        bool isError = c.State[0] && std::string(c.State).substr(0, 2) != "01";
        EXPECT_EQ(call.Status, isError ? UTFAILURE : UTSUCCESS);
        EXPECT_EQ(call.State, c.State);
        EXPECT_EQ(call.Indicator, c.Indicator);
        EXPECT_EQ(call.Written, c.Written);
    }
}

TEST(BaseConvert, ConversionsAsATable) {
    // Built from a count and a character, because a string made from the literal "\0" would be
    // empty.
    const std::string nul(1, '\0');
    // The indicator gives the full length in bytes without the terminator, even when the data is
    // cut: "hello" into 3 bytes writes "he" and a zero and reports 5. Numbers are cut only behind
    // the point: 2.5 into 2 bytes gives "2" with 01004, but -42 into 3 bytes would lose a digit,
    // so nothing is written and the state is 22003. For integers the fraction goes first and the
    // range is checked after: -0.5 fits an unsigned target as 0 with 01S07.
    const Case cases[] = {
        // Text.
        {INTERNAL_TYPE_STRING, "hello", SQL_C_CHAR, 10, "hello" + nul, 5, ""},
        {INTERNAL_TYPE_UTF8, "hello", SQL_C_CHAR, 3, "he" + nul, 5, "01004"},
        {INTERNAL_TYPE_STRING, "hello", SQL_C_CHAR, 0, "", 5, "01004"},
        {INTERNAL_TYPE_STRING, "", SQL_C_CHAR, 1, nul, 0, ""},
        {INTERNAL_TYPE_STRING, "h\xc3\xa9", SQL_C_WCHAR, 10, utf16Bytes(u"h\u00e9") + nul + nul, 4, ""},
        // 5 bytes hold two UTF-16 units: one character and the terminator.
        {INTERNAL_TYPE_STRING, "hello", SQL_C_WCHAR, 5, utf16Bytes(u"h") + nul + nul, 10, "01004"},
        {INTERNAL_TYPE_STRING, "hello", SQL_C_BINARY, 3, "hel", 5, "01004"},
        {INTERNAL_TYPE_STRING, "hello", SQL_C_DEFAULT, 10, "hello" + nul, 5, ""},
        // Bytes: hexadecimal text in the character types.
        {INTERNAL_TYPE_RAW, "\x01\xab", SQL_C_BINARY, 10, "\x01\xab", 2, ""},
        {INTERNAL_TYPE_RAW, "\x01\xab", SQL_C_DEFAULT, 10, "\x01\xab", 2, ""},
        {INTERNAL_TYPE_RAW, "\x01\xab", SQL_C_CHAR, 10, "01AB" + nul, 4, ""},
        {INTERNAL_TYPE_RAW, "\x01\xab", SQL_C_CHAR, 4, "01A" + nul, 4, "01004"},
        {INTERNAL_TYPE_RAW, "\x01\xab", SQL_C_WCHAR, 10, utf16Bytes(u"01AB") + nul + nul, 8, ""},
        // Integers and floats as text: only fractional digits may be cut.
        {INTERNAL_TYPE_S32, bytesOf(S32(-42)), SQL_C_CHAR, 10, "-42" + nul, 3, ""},
        {INTERNAL_TYPE_S32, bytesOf(S32(-42)), SQL_C_CHAR, 3, "", -777, "22003"},
        {INTERNAL_TYPE_S32, bytesOf(S32(-42)), SQL_C_WCHAR, 8, utf16Bytes(u"-42") + nul + nul, 6, ""},
        {INTERNAL_TYPE_U64, bytesOf(U64(18446744073709551615u)), SQL_C_CHAR, 21,
         "18446744073709551615" + nul, 20, ""},
        {INTERNAL_TYPE_BIT1, "\x01", SQL_C_CHAR, 2, "1" + nul, 1, ""},
        {INTERNAL_TYPE_F64, bytesOf(2.5), SQL_C_CHAR, 10, "2.5" + nul, 3, ""},
        {INTERNAL_TYPE_F64, bytesOf(2.5), SQL_C_CHAR, 2, "2" + nul, 3, "01004"},
        {INTERNAL_TYPE_F64, bytesOf(25.0), SQL_C_CHAR, 2, "", -777, "22003"},
        {INTERNAL_TYPE_F64, bytesOf(100000.0), SQL_C_CHAR, 10, "100000" + nul, 6, ""},
        {INTERNAL_TYPE_F64, bytesOf(1e20), SQL_C_CHAR, 10, "1e+20" + nul, 5, ""},
        {INTERNAL_TYPE_F32, bytesOf(0.1f), SQL_C_CHAR, 10, "0.1" + nul, 3, ""},
        // Integers into integers: the target's range decides.
        {INTERNAL_TYPE_S16, bytesOf(S16(-5)), SQL_C_SLONG, 4, bytesOf(S32(-5)), 4, ""},
        {INTERNAL_TYPE_S16, bytesOf(S16(-5)), SQL_C_USHORT, 2, "", -777, "22003"},
        {INTERNAL_TYPE_S32, bytesOf(S32(-5)), SQL_C_DEFAULT, 4, bytesOf(S32(-5)), 4, ""},
        {INTERNAL_TYPE_U32, bytesOf(U32(4000000000u)), SQL_C_LONG, 4, "", -777, "22003"},
        {INTERNAL_TYPE_U32, bytesOf(U32(4000000000u)), SQL_C_SBIGINT, 8,
         bytesOf(S64(4000000000)), 8, ""},
        {INTERNAL_TYPE_S64, bytesOf(S64(-32769)), SQL_C_SSHORT, 2, "", -777, "22003"},
        {INTERNAL_TYPE_S64, bytesOf(S64(-32768)), SQL_C_SHORT, 2, bytesOf(S16(-32768)), 2, ""},
        {INTERNAL_TYPE_U8, "\xff", SQL_C_STINYINT, 1, "", -777, "22003"},
        // Floats into integers: fractions dropped with 01S07.
        {INTERNAL_TYPE_F64, bytesOf(3.7), SQL_C_SLONG, 4, bytesOf(S32(3)), 4, "01S07"},
        {INTERNAL_TYPE_F64, bytesOf(-2147483648.0), SQL_C_SLONG, 4, bytesOf(S32(-2147483647 - 1)),
         4, ""},
        {INTERNAL_TYPE_F64, bytesOf(2147483648.0), SQL_C_SLONG, 4, "", -777, "22003"},
        {INTERNAL_TYPE_F64, bytesOf(9.3e18), SQL_C_SBIGINT, 8, "", -777, "22003"},
        {INTERNAL_TYPE_F64, bytesOf(-0.5), SQL_C_ULONG, 4, bytesOf(U32(0)), 4, "01S07"},
        {INTERNAL_TYPE_F64, bytesOf(0.0 / 0.0), SQL_C_SLONG, 4, "", -777, "22003"},
        {INTERNAL_TYPE_F64, bytesOf(1.5), SQL_C_BIT, 1, "\x01", 1, "01S07"},
        {INTERNAL_TYPE_S32, bytesOf(S32(2)), SQL_C_BIT, 1, "", -777, "22003"},
        {INTERNAL_TYPE_F64, bytesOf(0.25), SQL_C_DOUBLE, 8, bytesOf(0.25), 8, ""},
        {INTERNAL_TYPE_F64, bytesOf(1e300), SQL_C_FLOAT, 4, "", -777, "22003"},
        {INTERNAL_TYPE_S64, bytesOf(S64(-7)), SQL_C_DOUBLE, 8, bytesOf(-7.0), 8, ""},
        // Wide text (UTF-16): e-acute, U+1F600 as a surrogate pair. A cut
        // piece fills the buffer, with the first units of a character.
        {INTERNAL_TYPE_WCHAR, utf16Bytes(u"h\u00e9\U0001F600"), SQL_C_CHAR, 10,
         "h\xc3\xa9\xf0\x9f\x98\x80" + nul, 7, ""},
        {INTERNAL_TYPE_UCS2, utf16Bytes(u"h\u00e9\U0001F600"), SQL_C_CHAR, 7,
         "h\xc3\xa9\xf0\x9f\x98" + nul, 7, "01004"},
        {INTERNAL_TYPE_WCHAR, utf16Bytes(u"h\U0001F600"), SQL_C_WCHAR, 6,
         utf16Bytes(u"h\xd83d") + nul + nul, 6, "01004"},
        {INTERNAL_TYPE_WCHAR, utf16Bytes(u"h\U0001F600"), SQL_C_DEFAULT, 6,
         utf16Bytes(u"h\xd83d") + nul + nul, 6, "01004"},
        {INTERNAL_TYPE_WCHAR, utf16Bytes(u"ab"), SQL_C_BINARY, 4, utf16Bytes(u"ab"), 4, ""},
        // A lone half of a pair reads as U+FFFD; a stray last byte is no unit.
        {INTERNAL_TYPE_WCHAR, utf16Bytes(u"a") + std::string("\x00\xd8", 2) + utf16Bytes(u"b"), SQL_C_CHAR, 10,
         "a\xef\xbf\xbd" "b" + nul, 5, ""},
        {INTERNAL_TYPE_WCHAR, utf16Bytes(u"ab") + "c", SQL_C_WCHAR, 10,
         utf16Bytes(u"ab") + nul + nul, 4, ""},
        {INTERNAL_TYPE_STRING, "a\xf0\x9f\x98\x80", SQL_C_WCHAR, 8,
         utf16Bytes(u"a\U0001F600") + nul + nul, 6, ""},
        // GUID: 36 characters of text, the whole text or 22003.
        {INTERNAL_TYPE_GUID, GUID_BYTES, SQL_C_CHAR, 37, GUID_TEXT + nul, 36, ""},
        {INTERNAL_TYPE_GUID, GUID_BYTES, SQL_C_CHAR, 36, "", -777, "22003"},
        {INTERNAL_TYPE_GUID, GUID_BYTES, SQL_C_WCHAR, 74,
         utf16Bytes(std::u16string(GUID_TEXT.begin(), GUID_TEXT.end())) + nul + nul, 72, ""},
        {INTERNAL_TYPE_GUID, GUID_BYTES, SQL_C_GUID, 16, GUID_BYTES, 16, ""},
        {INTERNAL_TYPE_GUID, GUID_BYTES, SQL_C_DEFAULT, 16, GUID_BYTES, 16, ""},
        {INTERNAL_TYPE_GUID, GUID_BYTES, SQL_C_BINARY, 16, GUID_BYTES, 16, ""},
        {INTERNAL_TYPE_GUID, GUID_BYTES, SQL_C_BINARY, 15, "", -777, "22003"},
        {INTERNAL_TYPE_GUID, GUID_BYTES, SQL_C_SLONG, 4, "", -777, "07006"},
        // Values of fixed size as binary: their bytes whole, or 22003.
        {INTERNAL_TYPE_S32, bytesOf(S32(-5)), SQL_C_BINARY, 4, bytesOf(S32(-5)), 4, ""},
        {INTERNAL_TYPE_S32, bytesOf(S32(-5)), SQL_C_BINARY, 3, "", -777, "22003"},
        // Pairs without a conversion, C types ODBC does not have, bad lengths.
        {INTERNAL_TYPE_RAW, "x", SQL_C_SLONG, 4, "", -777, "07006"},
        {INTERNAL_TYPE_STRING, "x", SQL_C_GUID, 16, "", -777, "07006"},
        {INTERNAL_TYPE_S32, bytesOf(S32(1)), SQL_C_INTERVAL_DAY, 64, "", -777, "07006"},
        {INTERNAL_TYPE_STRING, "x", 1234, 16, "", -777, "HY003"},
        {INTERNAL_TYPE_STRING, "x", SQL_C_CHAR, -1, "", -777, "HY090"},
        {INTERNAL_TYPE_S32, bytesOf(S32(1)), SQL_C_SLONG, -1, "", -777, "HY090"},
        {INTERNAL_TYPE_S32, "\x01", SQL_C_SLONG, 4, "", -777, "HY000"},  // short value
    };
    checkCases(cases);
}

// Goes through the text parser, so a row can state a decimal readably. The result is the raw
// record, as the converter expects it for INTERNAL_TYPE_DECSTRUCT.
std::string decimalBytes(const char* text) {
    InternalDecimal decimal;
    EXPECT_EQ(baseDecimalFromText(text, std::strlen(text), &decimal), UTSUCCESS);
    return bytesOf(decimal);
}

// Packs a decimal into the length that its precision needs; "123.45" with precision 5 takes 3
// bytes. The scale is not passed on with the bytes, so a row that reads them as a number must
// repeat it in its Scale field. The row for SQL_C_BINARY leaves it out, as there the bytes are
// copied as they are.
std::string bcdBytes(const char* text, S16 precision, S16 scale) {
    InternalDecimal decimal;
    EXPECT_EQ(baseDecimalFromText(text, std::strlen(text), &decimal), UTSUCCESS);
    std::string bcd(baseBcdLength(precision), '\0');
    bool truncated = false;
    EXPECT_EQ(baseDecimalToBcd(decimal, precision, scale, bcd.data(), U32(bcd.size()), &truncated),
              UTSUCCESS);
    return bcd;
}

// The magnitude is a 128-bit integer with its lowest byte first, given here as two halves. The
// 30-digit value used below is 0x18ee90ff6 times 2 to the 64th plus 0xc373e0ee4e3f0ad2. The sign
// is separate, 1 for positive and 0 for negative, so -3 is stored as magnitude 3.
std::string numericBytes(SQLCHAR precision, SQLSCHAR scale, bool positive, U64 low, U64 high) {
    // Starts from zeros, so the comparison of all 19 bytes has no undefined ones.
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = precision;
    numeric.scale = scale;
    numeric.sign = positive ? 1 : 0;
    std::memcpy(numeric.val, &low, 8);
    std::memcpy(numeric.val + 8, &high, 8);
    return bytesOf(numeric);
}

// Three 16-bit fields, hence the buffer length of 6 in the date rows.
std::string dateBytes(S16 year, U16 month, U16 day) {
    return bytesOf(SQL_DATE_STRUCT{year, month, day});
}
std::string timeBytes(U16 hour, U16 minute, U16 second) {
    return bytesOf(SQL_TIME_STRUCT{hour, minute, second});
}
// The fraction counts billionths of a second: 120000000 is .12 seconds. With six 16-bit fields
// before it the record has 16 bytes.
std::string stampBytes(S16 year, U16 month, U16 day, U16 hour, U16 minute, U16 second,
                       U32 fraction) {
    return bytesOf(SQL_TIMESTAMP_STRUCT{year, month, day, hour, minute, second, fraction});
}

// Too large for a 64-bit integer and too long for a double to hold exactly, so a conversion that
// went through either would give other digits.
const char* const DIGITS30 = "123456789012345678901234567890";

TEST(BaseConvert, NumbersAsATable) {
    const std::string nul(1, '\0');
    // A std::string, because rows append the terminator with "+", which two plain pointers do not
    // allow.
    const std::string digits30(DIGITS30);
    // "-1234.56" into 6 bytes gives "-1234" and a zero: the point goes with the fraction, and the
    // indicator still says 8. Into 5 bytes the whole part no longer fits, so the result is 22003.
    // The 30 digits have no fraction to give up and need all 31 bytes. By default a numeric target
    // gets precision 38 and scale 0, so 123.45 becomes 123 with 01S07.
    const Case cases[] = {
        // Integer boundaries, fractions cut toward zero, overflow.
        {INTERNAL_TYPE_S32, bytesOf(S32(127)), SQL_C_STINYINT, 1, bytesOf(S8(127)), 1, ""},
        {INTERNAL_TYPE_S32, bytesOf(S32(128)), SQL_C_STINYINT, 1, "", -777, "22003"},
        {INTERNAL_TYPE_S16, bytesOf(S16(-128)), SQL_C_TINYINT, 1, bytesOf(S8(-128)), 1, ""},
        {INTERNAL_TYPE_U64, bytesOf(U64(18446744073709551615u)), SQL_C_UBIGINT, 8,
         bytesOf(U64(18446744073709551615u)), 8, ""},
        {INTERNAL_TYPE_F64, bytesOf(-0.5), SQL_C_UTINYINT, 1, bytesOf(U8(0)), 1, "01S07"},
        {INTERNAL_TYPE_F64, bytesOf(-1.0), SQL_C_USHORT, 2, "", -777, "22003"},
        {INTERNAL_TYPE_F64, bytesOf(1e308), SQL_C_FLOAT, 4, "", -777, "22003"},
        {INTERNAL_TYPE_F32, bytesOf(1.5f), SQL_C_DOUBLE, 8, bytesOf(1.5), 8, ""},
        {INTERNAL_TYPE_BIT1, "\x01", SQL_C_LONG, 4, bytesOf(S32(1)), 4, ""},
        {INTERNAL_TYPE_BIT1, "\x01", SQL_C_DEFAULT, 1, "\x01", 1, ""},
        {INTERNAL_TYPE_S8, bytesOf(S8(-3)), SQL_C_NUMERIC, 19, numericBytes(38, 0, false, 3, 0),
         19, ""},
        {INTERNAL_TYPE_F64, bytesOf(2.5), SQL_C_NUMERIC, 19, numericBytes(38, 0, true, 2, 0), 19,
         "01S07"},
        // Decimals, exactly: 30 digits as text and as SQL_NUMERIC_STRUCT.
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes(DIGITS30), SQL_C_CHAR, 31, digits30 + nul, 30, ""},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes(DIGITS30), SQL_C_DEFAULT, 31, digits30 + nul, 30,
         ""},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes(DIGITS30), SQL_C_CHAR, 30, "", -777, "22003"},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes(DIGITS30), SQL_C_NUMERIC, 19,
         numericBytes(38, 0, true, 0xc373e0ee4e3f0ad2u, 0x18ee90ff6u), 19, ""},
        {INTERNAL_TYPE_BCD, bcdBytes(DIGITS30, 30, 0), SQL_C_CHAR, 40, digits30 + nul, 30, ""},
        {INTERNAL_TYPE_BCD, bcdBytes(DIGITS30, 30, 0), SQL_C_WCHAR, 62,
         utf16Bytes(std::u16string(digits30.begin(), digits30.end())) + nul + nul, 60, ""},
        {INTERNAL_TYPE_BCD, bcdBytes(DIGITS30, 30, 0), SQL_C_NUMERIC, 19,
         numericBytes(38, 0, true, 0xc373e0ee4e3f0ad2u, 0x18ee90ff6u), 19, ""},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes("-1234.56"), SQL_C_CHAR, 6, "-1234" + nul, 8,
         "01004"},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes("-1234.56"), SQL_C_CHAR, 5, "", -777, "22003"},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes("-1234.56"), SQL_C_SSHORT, 2, bytesOf(S16(-1234)),
         2, "01S07"},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes("-1234.56"), SQL_C_STINYINT, 1, "", -777, "22003"},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes("9223372036854775808"), SQL_C_SBIGINT, 8, "", -777,
         "22003"},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes("9223372036854775807"), SQL_C_SBIGINT, 8,
         bytesOf(S64(9223372036854775807)), 8, ""},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes("0.5"), SQL_C_BIT, 1, nul, 1, "01S07"},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes("2"), SQL_C_BIT, 1, "", -777, "22003"},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes("1234.5"), SQL_C_DOUBLE, 8, bytesOf(1234.5), 8, ""},
        {INTERNAL_TYPE_BCD, bcdBytes("123.45", 5, 2), SQL_C_SLONG, 4, bytesOf(S32(123)), 4,
         "01S07", 2},
        {INTERNAL_TYPE_BCD, bcdBytes("-123.45", 5, 2), SQL_C_CHAR, 8, "-123.45" + nul, 7, "", 2},
        {INTERNAL_TYPE_BCD, bcdBytes("123.45", 5, 2), SQL_C_NUMERIC, 19,
         numericBytes(38, 0, true, 123, 0), 19, "01S07", 2},
        {INTERNAL_TYPE_BCD, bcdBytes("123.45", 5, 2), SQL_C_BINARY, 3, bcdBytes("123.45", 5, 2), 3,
         ""},
        // Text into numbers: blanks around are ignored.
        {INTERNAL_TYPE_STRING, " 42 ", SQL_C_SLONG, 4, bytesOf(S32(42)), 4, ""},
        {INTERNAL_TYPE_STRING, "3.7", SQL_C_SSHORT, 2, bytesOf(S16(3)), 2, "01S07"},
        {INTERNAL_TYPE_STRING, "abc", SQL_C_SLONG, 4, "", -777, "22018"},
        {INTERNAL_TYPE_STRING, "128", SQL_C_STINYINT, 1, "", -777, "22003"},
        {INTERNAL_TYPE_STRING, "1", SQL_C_BIT, 1, "\x01", 1, ""},
        {INTERNAL_TYPE_STRING, "1e308", SQL_C_FLOAT, 4, "", -777, "22003"},
        {INTERNAL_TYPE_UTF8, "2.5", SQL_C_DOUBLE, 8, bytesOf(2.5), 8, ""},
        {INTERNAL_TYPE_WCHAR, utf16Bytes(u"-12"), SQL_C_SBIGINT, 8, bytesOf(S64(-12)), 8, ""},
        {INTERNAL_TYPE_WCHAR, utf16Bytes(u"x1"), SQL_C_ULONG, 4, "", -777, "22018"},
        {INTERNAL_TYPE_STRING, DIGITS30, SQL_C_NUMERIC, 19,
         numericBytes(38, 0, true, 0xc373e0ee4e3f0ad2u, 0x18ee90ff6u), 19, ""},
        {INTERNAL_TYPE_STRING, "-7.9", SQL_C_NUMERIC, 19, numericBytes(38, 0, false, 7, 0), 19,
         "01S07"},
        {INTERNAL_TYPE_STRING, "1.2.3", SQL_C_NUMERIC, 19, "", -777, "22018"},
    };
    checkCases(cases);
}

TEST(BaseConvert, NumericTakesThePrecisionAndScaleItIsGiven) {
    // 30 digits, 10 of them after the point, at scale 10 and at scale 2.
    std::string value = decimalBytes("12345678901234567890.1234567890");
    for (SQLSCHAR scale : {10, 2}) {
        SQL_NUMERIC_STRUCT numeric{};
        SQLLEN indicator = 0;
        // A length of 0 is accepted here, because the size of a SQL_NUMERIC_STRUCT follows from
        // the C type and not from the buffer length.
        BaseOutString out(&numeric, 0, &indicator, nullptr);
        // Has to come before the conversion, which otherwise uses the default scale of 0 and would
        // drop the whole fraction.
        out.setNumericTarget(30, scale);
        ASSERT_EQ(convertInternalToC(INTERNAL_TYPE_DECSTRUCT, value.data(), U32(value.size()),
                                     SQL_C_NUMERIC, &out),
                  UTSUCCESS);
        // Scale 10 keeps the ten fractional digits. Scale 2 drops the last eight of them, which is
        // a warning and not an error.
        EXPECT_EQ(takeState(), scale == 10 ? "" : "01S07");
        InternalDecimal back;
        // Reads the struct back into a decimal and compares text, which checks magnitude, sign and
        // scale together and shows the digits when it fails.
        ASSERT_EQ(baseDecimalFromNumeric(numeric, &back), UTSUCCESS);
        char text[BASE_DECIMAL_TEXT_MAX];
        baseDecimalToText(back, text);
        EXPECT_STREQ(text, scale == 10 ? "12345678901234567890.1234567890"
                                       : "12345678901234567890.12");
    }
    // 21 whole digits do not fit a precision of 20.
    SQL_NUMERIC_STRUCT numeric{};
    SQLLEN indicator = 0;
    BaseOutString out(&numeric, 0, &indicator, nullptr);
    // Digits lost before the point are an error, unlike the cut fraction above: the call must fail
    // with 22003.
    out.setNumericTarget(20, 0);
    std::string big = decimalBytes("123456789012345678901");
    EXPECT_EQ(convertInternalToC(INTERNAL_TYPE_DECSTRUCT, big.data(), U32(big.size()),
                                 SQL_C_NUMERIC, &out),
              UTFAILURE);
    EXPECT_EQ(takeState(), "22003");
}

TEST(BaseConvert, DatesAndTimesAsATable) {
    const std::string nul(1, '\0');
    // A time converted to a timestamp takes the current date, so the expected records are built
    // from it.
    SQL_DATE_STRUCT today = baseToday();
    const std::string date = dateBytes(2024, 2, 29);
    const std::string time = timeBytes(10, 20, 30);
    // A leap day with a fraction. As text it has 22 characters, "2024-02-29 10:20:30.12", without
    // the trailing zeros of the fraction.
    const std::string stamp = stampBytes(2024, 2, 29, 10, 20, 30, 120000000);
    // Timestamp text can be cut behind the seconds: 20 bytes hold 19 characters and the
    // terminator, with 01004, and 19 bytes give 22003. Dropping a time or a fraction that is not
    // zero gives 01S07, while a timestamp at midnight becomes a date without a warning. In text, a
    // well-formed but impossible date such as 2024-02-30 is 22007; text that is no date, or a bare
    // time for a date target, is 22018.
    const Case cases[] = {
        // Records into text: a date or time whole or 22003, a timestamp's
        // fraction may be cut.
        {INTERNAL_TYPE_DATE, date, SQL_C_CHAR, 11, "2024-02-29" + nul, 10, ""},
        {INTERNAL_TYPE_DATE, date, SQL_C_CHAR, 10, "", -777, "22003"},
        {INTERNAL_TYPE_DATE, date, SQL_C_WCHAR, 22, utf16Bytes(u"2024-02-29") + nul + nul, 20, ""},
        {INTERNAL_TYPE_TIME, time, SQL_C_CHAR, 9, "10:20:30" + nul, 8, ""},
        {INTERNAL_TYPE_TIME, time, SQL_C_CHAR, 8, "", -777, "22003"},
        {INTERNAL_TYPE_TIMESTAMP, stamp, SQL_C_CHAR, 23, "2024-02-29 10:20:30.12" + nul, 22, ""},
        {INTERNAL_TYPE_TIMESTAMP, stamp, SQL_C_CHAR, 20, "2024-02-29 10:20:30" + nul, 22, "01004"},
        {INTERNAL_TYPE_TIMESTAMP, stamp, SQL_C_CHAR, 19, "", -777, "22003"},
        {INTERNAL_TYPE_TIMESTAMP, stamp, SQL_C_WCHAR, 46,
         utf16Bytes(u"2024-02-29 10:20:30.12") + nul + nul, 44, ""},
        // Records into records: ODBC 3 and ODBC 2 codes alike.
        {INTERNAL_TYPE_DATE, date, SQL_C_TYPE_DATE, 6, date, 6, ""},
        {INTERNAL_TYPE_DATE, date, SQL_C_DEFAULT, 6, date, 6, ""},
        {INTERNAL_TYPE_DATE, date, SQL_C_TIMESTAMP, 16, stampBytes(2024, 2, 29, 0, 0, 0, 0), 16,
         ""},
        {INTERNAL_TYPE_DATE, date, SQL_C_TYPE_TIME, 6, "", -777, "07006"},
        {INTERNAL_TYPE_TIME, time, SQL_C_TIME, 6, time, 6, ""},
        {INTERNAL_TYPE_TIME, time, SQL_C_TYPE_TIMESTAMP, 16,
         stampBytes(today.year, today.month, today.day, 10, 20, 30, 0), 16, ""},
        {INTERNAL_TYPE_TIME, time, SQL_C_TYPE_DATE, 6, "", -777, "07006"},
        {INTERNAL_TYPE_TIMESTAMP, stamp, SQL_C_DATE, 6, date, 6, "01S07"},
        {INTERNAL_TYPE_TIMESTAMP, stampBytes(2024, 2, 29, 0, 0, 0, 0), SQL_C_TYPE_DATE, 6, date, 6,
         ""},
        {INTERNAL_TYPE_TIMESTAMP, stamp, SQL_C_TYPE_TIME, 6, time, 6, "01S07"},
        {INTERNAL_TYPE_TIMESTAMP, stamp, SQL_C_TYPE_TIMESTAMP, 16, stamp, 16, ""},
        {INTERNAL_TYPE_TIMESTAMP, stamp, SQL_C_BINARY, 16, stamp, 16, ""},
        {INTERNAL_TYPE_DATE, date, SQL_C_BINARY, 5, "", -777, "22003"},
        {INTERNAL_TYPE_DATE, date, SQL_C_SLONG, 4, "", -777, "07006"},
        // Text into records.
        {INTERNAL_TYPE_STRING, " 2024-02-29 ", SQL_C_TYPE_DATE, 6, date, 6, ""},
        {INTERNAL_TYPE_STRING, "2024-02-30", SQL_C_TYPE_DATE, 6, "", -777, "22007"},
        {INTERNAL_TYPE_STRING, "abc", SQL_C_TYPE_DATE, 6, "", -777, "22018"},
        {INTERNAL_TYPE_STRING, "10:20:30", SQL_C_TYPE_DATE, 6, "", -777, "22018"},
        {INTERNAL_TYPE_STRING, "2024-02-29 10:20:30", SQL_C_TYPE_DATE, 6, date, 6, "01S07"},
        {INTERNAL_TYPE_STRING, "2024-02-29 00:00:00", SQL_C_DATE, 6, date, 6, ""},
        {INTERNAL_TYPE_STRING, "10:20:30", SQL_C_TYPE_TIME, 6, time, 6, ""},
        {INTERNAL_TYPE_STRING, "25:00:00", SQL_C_TYPE_TIME, 6, "", -777, "22007"},
        {INTERNAL_TYPE_STRING, "2024-02-29 10:20:30.5", SQL_C_TYPE_TIME, 6, time, 6, "01S07"},
        {INTERNAL_TYPE_STRING, "2024-02-29 10:20:30.12", SQL_C_TYPE_TIMESTAMP, 16, stamp, 16, ""},
        {INTERNAL_TYPE_STRING, "2024-02-29", SQL_C_TYPE_TIMESTAMP, 16,
         stampBytes(2024, 2, 29, 0, 0, 0, 0), 16, ""},
        {INTERNAL_TYPE_STRING, "10:20:30", SQL_C_TIMESTAMP, 16,
         stampBytes(today.year, today.month, today.day, 10, 20, 30, 0), 16, ""},
        {INTERNAL_TYPE_WCHAR, utf16Bytes(u"2024-02-29"), SQL_C_TYPE_DATE, 6, date, 6, ""},
    };
    checkCases(cases);
}

// Reads a value in pieces of bufferLength bytes until the converter says
// nothing is left; returns the pieces' data, checks each indicator.
std::vector<Call> readPieces(U16 type, const std::string& value, S16 cType, SQLLEN bufferLength,
                             S16 scale = 0) {
    // One state for the whole loop: it remembers how far the value has been read, while getData
    // makes a new buffer and BaseOutString for each piece.
    BaseGetDataState pieces;
    std::vector<Call> calls;
    // Bounds the loop, so a converter that stops advancing fails the test instead of hanging it.
    for (int guard = 0; guard < 1000; ++guard) {
        Call call = getData(type, value, cType, bufferLength, &pieces, scale);
        EXPECT_EQ(call.Status, UTSUCCESS);
        // The call after the last piece still returns UTSUCCESS but must write nothing, and it is
        // not counted as a piece. A value that fits at once therefore takes two calls and yields
        // one entry.
        if (call.Exhausted) {
            EXPECT_EQ(call.Written, "");
            return calls;
        }
        calls.push_back(call);
    }
    ADD_FAILURE() << "the pieces never ended";
    return calls;
}

// A piece's text without its terminator.
std::string pieceText(const Call& call, size_t width) {
    // The width is 1 for SQL_C_CHAR, 2 for SQL_C_WCHAR and 0 for binary data. The piece must be at
    // least that long: with less the subtraction wraps and the text comes back uncut.
    return call.Written.substr(0, call.Written.size() - width);
}

TEST(BaseConvert, LongTextInPiecesToCharAndWchar) {
    std::string value;
    for (int i = 0; i < 100; ++i)
        value += char('a' + i % 26);

    std::vector<Call> chars = readPieces(INTERNAL_TYPE_STRING, value, SQL_C_CHAR, 7);
    ASSERT_EQ(chars.size(), 17u);  // 16 pieces of 6 characters and one of 4
    std::string joined;
    for (size_t i = 0; i < chars.size(); ++i) {
        // The indicator says how much was left before the call, not how much was written: 100, 94,
        // 88 and so on, down to 4 for the last piece.
        EXPECT_EQ(chars[i].Indicator, SQLLEN(100 - 6 * i)) << i;
        // The warning means that more is to come, so the piece that finishes the value has none.
        EXPECT_EQ(chars[i].State, i + 1 < chars.size() ? "01004" : "") << i;
        joined += pieceText(chars[i], 1);
    }
    EXPECT_EQ(joined, value);

    // 7 bytes hold 3 UTF-16 units: two characters and the terminator.
    std::vector<Call> wide = readPieces(INTERNAL_TYPE_STRING, value, SQL_C_WCHAR, 7);
    // 100 characters at two per piece. The seventh byte of each buffer can't hold half a unit and
    // stays unused.
    ASSERT_EQ(wide.size(), 50u);
    std::u16string joinedWide;
    for (size_t i = 0; i < wide.size(); ++i) {
        EXPECT_EQ(wide[i].Indicator, SQLLEN(200 - 4 * i)) << i;
        // Two units and the terminator, in the last piece as well, since 100 divides evenly by
        // two.
        EXPECT_EQ(wide[i].Written.size(), 6u) << i;
        std::string text = pieceText(wide[i], 2);
        joinedWide.append(reinterpret_cast<const char16_t*>(text.data()), text.size() / 2);
    }
    EXPECT_EQ(joinedWide, std::u16string(value.begin(), value.end()));
}

TEST(BaseConvert, CutPiecesFillTheBufferAndJoinUp) {
    // "ab", U+1F600 (a surrogate pair), "c": 8 bytes hold 3 units, so the
    // pair is split between the pieces.
    std::vector<Call> wide =
        readPieces(INTERNAL_TYPE_UTF8, "ab\xf0\x9f\x98\x80" "c", SQL_C_WCHAR, 8);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(pieceText(wide[0], 2), utf16Bytes(u"ab\xd83d"));
    // Five units in total, as the character beyond the 16-bit range counts as two: 10 bytes. Three
    // of them are written, so the next call reports 4.
    EXPECT_EQ(wide[0].Indicator, 10);
    EXPECT_EQ(wide[0].State, "01004");
    // The second call must go on with the other half of the pair, so the state has to remember a
    // position inside a character.
    EXPECT_EQ(pieceText(wide[1], 2), utf16Bytes(u"\xde00" u"c"));
    EXPECT_EQ(wide[1].Indicator, 4);
    EXPECT_EQ(wide[1].State, "");

    // "a", e-acute (2 bytes), euro sign (3 bytes), "x" in 4-byte buffers.
    std::vector<Call> chars =
        readPieces(INTERNAL_TYPE_STRING, "a\xc3\xa9\xe2\x82\xac" "x", SQL_C_CHAR, 4);
    ASSERT_EQ(chars.size(), 3u);
    // Three bytes of text fit beside the terminator, and here the character boundaries happen to
    // fall on the piece ends.
    EXPECT_EQ(pieceText(chars[0], 1), "a\xc3\xa9");
    EXPECT_EQ(pieceText(chars[1], 1), "\xe2\x82\xac");
    EXPECT_EQ(pieceText(chars[2], 1), "x");
    EXPECT_EQ(chars[2].Indicator, 1);

    // The same through 5-byte buffers: the euro sign split 1 + 2.
    chars = readPieces(INTERNAL_TYPE_STRING, "a\xc3\xa9\xe2\x82\xac" "x", SQL_C_CHAR, 5);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(pieceText(chars[0], 1), "a\xc3\xa9\xe2");
    // The rest of the split character comes first, so the joined pieces are valid UTF-8 again
    // although neither piece is on its own.
    EXPECT_EQ(pieceText(chars[1], 1), "\x82\xac" "x");
    EXPECT_EQ(chars[1].Indicator, 3);
}

TEST(BaseConvert, BuffersNarrowerThanACharacterStillAdvance) {
    // The euro sign (3 bytes) through 2-byte buffers: a byte at a time.
    std::vector<Call> chars = readPieces(INTERNAL_TYPE_STRING, "\xe2\x82\xac", SQL_C_CHAR, 2);
    // Each call hands out one byte and a terminator. Waiting for a whole character to fit would
    // never get past this one.
    ASSERT_EQ(chars.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < chars.size(); ++i) {
        EXPECT_EQ(chars[i].Indicator, SQLLEN(3 - i));
        joined += pieceText(chars[i], 1);
    }
    EXPECT_EQ(joined, "\xe2\x82\xac");

    // "a", U+1F600, "b" through buffers of one unit: the pair in two halves.
    std::vector<Call> wide =
        readPieces(INTERNAL_TYPE_STRING, "a\xf0\x9f\x98\x80" "b", SQL_C_WCHAR, 5);
    // Four units, one per call: 5 bytes hold two units, and the terminator needs one of them.
    ASSERT_EQ(wide.size(), 4u);
    std::string joinedWide;
    for (size_t i = 0; i < wide.size(); ++i) {
        // The remaining bytes go 8, 6, 4, 2, so each half of the pair counts as 2.
        EXPECT_EQ(wide[i].Indicator, SQLLEN(8 - 2 * i)) << "piece " << i;
        EXPECT_EQ(pieceText(wide[i], 2).size(), 2u) << "piece " << i;
        joinedWide += pieceText(wide[i], 2);
    }
    EXPECT_EQ(joinedWide, utf16Bytes(u"a\U0001F600b"));

    // Wide text into SQL_C_CHAR a byte at a time: "a", the euro sign,
    // U+1F600 make 8 UTF-8 bytes.
    std::vector<Call> narrow = readPieces(INTERNAL_TYPE_WCHAR, utf16Bytes(u"a\u20ac\U0001F600"),
                                          SQL_C_CHAR, 2);
    // One, three and four bytes. The source is UTF-16, so the position has to be kept within the
    // converted character and not just in source units.
    ASSERT_EQ(narrow.size(), 8u);
    std::string joinedNarrow;
    for (size_t i = 0; i < narrow.size(); ++i) {
        EXPECT_EQ(narrow[i].Indicator, SQLLEN(8 - i)) << "piece " << i;
        joinedNarrow += pieceText(narrow[i], 1);
    }
    EXPECT_EQ(joinedNarrow, "a\xe2\x82\xac\xf0\x9f\x98\x80");
}

TEST(BaseConvert, EveryCharacterResultComesInPieces) {
    // PieceLength must have room for whatever may not be cut. -123456 needs 7 characters and a
    // terminator, exactly 16 bytes as wide text; the packed decimal has 20 whole digits, and 44
    // bytes hold them with the point and the terminator. Dates, times and the GUID come in one
    // piece, because a shorter buffer is refused with 22003.
    const struct {
        U16 Type;
        std::string Value;
        S16 CType;
        SQLLEN PieceLength;
        S16 Scale = 0;
    } cases[] = {
        {INTERNAL_TYPE_STRING, "hello world", SQL_C_CHAR, 4},
        {INTERNAL_TYPE_UTF8, "h\xc3\xa9llo", SQL_C_WCHAR, 6},
        {INTERNAL_TYPE_WCHAR, utf16Bytes(u"h\u00e9llo\U0001F600"), SQL_C_CHAR, 3},
        {INTERNAL_TYPE_UCS2, utf16Bytes(u"h\u00e9llo\U0001F600"), SQL_C_WCHAR, 4},
        {INTERNAL_TYPE_RAW, "\x01\x02\xff", SQL_C_CHAR, 3},
        {INTERNAL_TYPE_RAW, "\x01\x02\xff", SQL_C_WCHAR, 6},
        {INTERNAL_TYPE_RAW, "\x01\x02\xff", SQL_C_BINARY, 2},
        {INTERNAL_TYPE_F64, bytesOf(1234.5678), SQL_C_CHAR, 6},
        {INTERNAL_TYPE_S32, bytesOf(S32(-123456)), SQL_C_WCHAR, 16},
        {INTERNAL_TYPE_DECSTRUCT, decimalBytes("-1234.56789"), SQL_C_CHAR, 6},
        {INTERNAL_TYPE_BCD, bcdBytes("12345678901234567890.1234567890", 30, 10), SQL_C_WCHAR, 44,
         10},
        {INTERNAL_TYPE_TIMESTAMP, stampBytes(2024, 2, 29, 10, 20, 30, 123456789), SQL_C_CHAR, 20},
        {INTERNAL_TYPE_TIMESTAMP, stampBytes(2024, 2, 29, 10, 20, 30, 123456789), SQL_C_WCHAR, 42},
        {INTERNAL_TYPE_DATE, dateBytes(2024, 2, 29), SQL_C_CHAR, 11},
        {INTERNAL_TYPE_TIME, timeBytes(10, 20, 30), SQL_C_WCHAR, 18},
        {INTERNAL_TYPE_GUID, GUID_BYTES, SQL_C_CHAR, 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.Type) + " -> C type " + std::to_string(c.CType));
        // Binary data has no terminator, so nothing is taken off there.
        size_t terminator = c.CType == SQL_C_WCHAR ? 2 : c.CType == SQL_C_CHAR ? 1 : 0;
        // The reference result, read in one call: 200 bytes are enough for each of these values,
        // which the empty state confirms.
        Call whole = getData(c.Type, c.Value, c.CType, 200, nullptr, c.Scale);
        ASSERT_EQ(whole.State, "");
        std::string expected = whole.Written.substr(0, whole.Written.size() - terminator);
        std::string joined;
        for (const Call& piece : readPieces(c.Type, c.Value, c.CType, c.PieceLength, c.Scale))
            joined += pieceText(piece, terminator);
        // The pieces have to add up to the one-call result, with nothing lost, repeated or put in
        // a different form at the seams.
        EXPECT_EQ(joined, expected);
    }
}

TEST(BaseConvert, ValueHandedOverInChunks) {
    // A producer that holds a few bytes at a time, from the piece offset on,
    // as the engine reads long values; the euro sign spans chunk ends. Each
    // call takes chunks until its buffer is full, as the engine does.
    const std::string value = "ab\xe2\x82\xac" "cdefgh\xe2\x82\xac";
    // The sizes put the chunk ends before, inside and behind the three-byte characters, and both
    // below and above the 4 bytes of text that a buffer takes.
    for (size_t chunkSize : {1, 2, 4, 7}) {
        for (bool totalKnown : {true, false}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunkSize) +
                         (totalKnown ? ", total known" : ", total unknown"));
            BaseGetDataState pieces;
            std::string joined;
            // Each round is one SQLGetData call with a fresh buffer. The 14 bytes come as pieces
            // of 4, 4, 4 and 2, and the round after those finds the state exhausted.
            for (int guard = 0; guard < 100; ++guard) {
                char buffer[5];
                SQLLEN indicator = 0;
                BaseOutString out(buffer, sizeof buffer, &indicator, &pieces);
                if (out.isExhausted())
                    break;
                do {
                    // The converter decides where the next chunk starts; the producer must not
                    // keep a position of its own. It is asked again for each chunk, since the
                    // conversion before it moved it.
                    SQLLEN offset = out.getPieceOffset();
                    // A chunk holds at least the character at its start.
                    size_t size = std::max<size_t>(chunkSize, offset == 2 || offset == 11 ? 3 : 1);
                    std::string chunk = value.substr(size_t(offset), size);
                    // The bytes behind this chunk: 12 for a chunk of two at the start of the 14.
                    SQLLEN after = SQLLEN(value.size()) - offset - SQLLEN(chunk.size());
                    // Has to precede the conversion, which needs to know whether the value ends
                    // with this chunk. Where totals are unknown, SQL_NO_TOTAL says that more
                    // follows, but the last chunk still reports 0, or the end would not be
                    // recognized.
                    out.setSourceChunk(offset, totalKnown || after == 0 ? after : SQL_NO_TOTAL);
                    ASSERT_EQ(convertInternalToC(INTERNAL_TYPE_STRING, chunk.data(),
                                                 U32(chunk.size()), SQL_C_CHAR, &out),
                              UTSUCCESS);
                } while (out.wantsNextChunk());
                // Taken before this piece is appended to joined, so it is the amount left at the
                // start of the call: 14, 10, 6, 2.
                const SQLLEN left = SQLLEN(value.size() - joined.size());
                // Strictly less, because one byte of the buffer belongs to the terminator: 4
                // remaining bytes would fit, 5 would not.
                const bool last = left < SQLLEN(sizeof buffer);
                EXPECT_EQ(takeState(), last ? "" : "01004");
                // A piece that is not the last fills the buffer even when several small chunks are
                // needed for it.
                EXPECT_EQ(strlen(buffer), last ? size_t(left) : sizeof buffer - 1);
                // Unknown totals are not counted ahead; the last chunk's is known.
                if (totalKnown) {
                    EXPECT_EQ(indicator, left);
                }
                joined += buffer;
            }
            EXPECT_EQ(joined, value);
        }
    }
}

TEST(BaseConvert, TextInChunksIsNoNumberOrDate) {
    // "12" of "123": read as a number it would be another value.
    for (S16 cType : {SQL_C_SLONG, SQL_C_NUMERIC, SQL_C_TYPE_DATE}) {
        U8 buffer[32] = {};
        SQLLEN indicator = -777;
        BaseOutString out(buffer, sizeof buffer, &indicator, nullptr);
        // Declares the two bytes below as the start of a value with one more byte to come.
        out.setSourceChunk(0, 1);
        EXPECT_EQ(convertInternalToC(INTERNAL_TYPE_STRING, "12", 2, cType, &out), UTFAILURE);
        EXPECT_EQ(takeState(), "HY000");
        // The refusal comes before anything is reported to the caller, so the indicator keeps its
        // preset value.
        EXPECT_EQ(indicator, -777);
    }
}

TEST(BaseConvert, NullNeedsAnIndicator) {
    BaseGetDataState pieces;
    // Without an indicator there is nowhere to say that the value is NULL, which is SQLSTATE
    // 22002.
    BaseOutString withoutIndicator(nullptr, 0, nullptr, &pieces);
    EXPECT_EQ(withoutIndicator.setNull(), UTFAILURE);
    EXPECT_EQ(takeState(), "22002");

    SQLLEN indicator = 0;
    BaseOutString first(nullptr, 0, &indicator, &pieces);
    // Uses the same state as the refused attempt: that one did not use up the value, so the NULL
    // can still be reported here.
    EXPECT_EQ(first.setNull(), UTSUCCESS);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
    BaseOutString second(nullptr, 0, &indicator, &pieces);
    EXPECT_TRUE(second.isExhausted());  // the NULL was the whole value

    // Without the reset the next row's value would look as if it had already been read.
    pieces.reset();  // a new row
    BaseOutString next(nullptr, 0, &indicator, &pieces);
    EXPECT_FALSE(next.isExhausted());
}

TEST(BaseConvert, NumbersAreReturnedOnce) {
    BaseGetDataState pieces;
    S32 value = 7;
    S32 target = 0;
    SQLLEN indicator = 0;
    // The length is 0 on purpose: for a C type of fixed size it does not limit the write, and the
    // four bytes of the target are still set.
    BaseOutString first(&target, 0, &indicator, &pieces);
    ASSERT_EQ(convertInternalToC(INTERNAL_TYPE_S32, &value, 4, SQL_C_SLONG, &first), UTSUCCESS);
    EXPECT_EQ(target, 7);
    BaseOutString second(&target, 0, &indicator, &pieces);
    // A number is handed out whole, so one call exhausts it. The caller has to check this before
    // converting, to report the end of the data instead of the same number again.
    EXPECT_TRUE(second.isExhausted());
}

}  // namespace
