// The evaluator: walks a prefix op stream for the current row and leaves
// each intermediate value on the shared evaluator stack, tagged with its
// evaluator type.
//
// A stream is checked once, before its first evaluation (expCheckNode), so
// that a damaged stream fails with a diagnostic instead of being read beyond
// its end; the walk for each row then reads nodes without checking them.
// Stack positions are offsets, since a push may move the block; a pointer
// into the stack is taken afresh after every push.
#include "flatopst.h"

#include "basediag.h"
#include "baseconvert.h"
#include "basedecimal.h"
#include "flatdatavalue.h"
#include "flatutil.h"
#include "uterror.h"
#include "utstr.h"

#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Evaluator types of stack values.
constexpr S16 EV_LOGICAL = SQL_BIT;
// Evaluator types borrow ODBC type codes but are coarser than SQL types. All integer, floating and
// decimal columns become EV_NUMBER, an eight-byte double. EV_DATE is also a double, so isNumeric
// covers both, and numberOf reads either one.
constexpr S16 EV_NUMBER = SQL_DOUBLE;
constexpr S16 EV_DATE = SQL_TYPE_TIMESTAMP;
constexpr S16 EV_CHAR = SQL_CHAR;
constexpr S16 EV_VARCHAR = SQL_VARCHAR;
// The two binary codes do not mirror the column types: evalConvertValue tags both SQL_BINARY and
// SQL_VARBINARY columns EV_BINARY, and keeps this code for SQL_LONGVARBINARY. Comparisons treat
// the two alike through isBinary.
constexpr S16 EV_LONG_BINARY = SQL_BINARY;
constexpr S16 EV_BINARY = SQL_VARBINARY;

// STR's digits beyond these decimals are zeros anyway.
constexpr int STR_MAX_FCVT_DECIMALS = 340;
// The row status that getRandomRow reports for a row that exists. Every other status is read as
// being past the last row, which is how the row loops below end.
constexpr U16 SUBQUERY_ROW_PRESENT = 0;

// Adds the diagnostic and hands back the failure status in one step, so that a caller can write
// "return fail(...)" and cannot fail without leaving a message.
UtStatus fail(U16 number) {
    addNativeResourceError(number);
    return UTFAILURE;
}

UtStatus malformed() { return fail(FLATMSG_MALFORMED_EXPRESSION); }

F64 readF64(const U8* p) {
    F64 value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

bool isString(S16 type) { return type == EV_CHAR || type == EV_VARCHAR; }
bool isBinary(S16 type) { return type == EV_BINARY || type == EV_LONG_BINARY; }
bool isNumeric(S16 type) { return type == EV_NUMBER || type == EV_DATE; }
// A range test on the opcode values: GT, GE, LT, LE, EQ and NE must stay next to each other in the
// enum, with GT first and NE last. LIKE and PARTOF are tested apart because they give no order,
// only a yes or no.
bool isComparison(FlatOp op) { return op >= FlatOp::GT && op <= FlatOp::NE; }
bool isBlankDate(S16 type, F64 value) { return type == EV_DATE && value == FLAT_BLANK_DATE; }

// A double as a count or code: truncated toward zero and kept in a range
// that converts without overflow.
S64 toWhole(F64 x) {
    // NaN is taken out first because fmin and fmax would drop it in favour of the limit. The
    // limits are plus and minus 2^40, so 1e300 becomes 1099511627776 and -2.9 becomes -2. Callers
    // can then compare or cast the S64 without first asking whether the double fitted.
    if (std::isnan(x))
        return 0;
    constexpr F64 LIMIT = F64(S64(1) << 40);
    return S64(std::trunc(std::fmax(-LIMIT, std::fmin(LIMIT, x))));
}

// The bytes of a number, date or logical as a double (a damaged stream may
// give anything; it never makes this read past the value).
F64 numberOf(const U8* p, U32 length) {
    // The length alone decides how the bytes are read: exactly eight bytes are a double, any other
    // non-empty value counts as 1 or 0 by its first byte, and an empty value is 0. The copy in
    // readF64 matters because stack values and stream constants lie at arbitrary addresses.
    if (length == sizeof(F64))
        return readF64(p);
    return length >= 1 ? F64(p[0] != 0) : 0.0;
}

bool truthOf(const U8* p, U32 length, S16 type) {
    // Numbers and dates are true when not zero. A value of any other type is judged by its first
    // byte, and an empty one is false.
    return isNumeric(type) ? numberOf(p, length) != 0.0 : length >= 1 && p[0] != 0;
}

int sign(F64 a, F64 b) { return a < b ? -1 : a > b ? 1 : 0; }

// The order of two values by the rules of the evaluator's comparisons.
int compareSign(const U8* a, U32 lengthA, S16 typeA, const U8* b, U32 lengthB, S16 typeB,
                bool intlSort) {
    // The type of the right-hand value picks the rule first, so the order of these tests matters.
    // A logical on the left against a number on the right compares truth values, not amounts: true
    // against 5 gives 1 - 1 = 0, which is equal.
    if (isNumeric(typeB)) {
        if (typeA == EV_LOGICAL)
            return int(truthOf(a, lengthA, typeA)) - int(numberOf(b, lengthB) != 0.0);
        return sign(numberOf(a, lengthA), numberOf(b, lengthB));
    }
    // The mirror of the case above: a number on the left is reduced to its truth before it meets a
    // logical. Two logicals compare by their single byte, and an empty one counts as 0.
    if (typeB == EV_LOGICAL) {
        if (isNumeric(typeA))
            return int(numberOf(a, lengthA) != 0.0) - int(truthOf(b, lengthB, typeB));
        return int(lengthA >= 1 ? a[0] : 0) - int(lengthB >= 1 ? b[0] : 0);
    }
    if (isBinary(typeB)) {
        // Only the shared length is compared byte by byte, and the length breaks a tie. The bytes
        // 01 02 therefore sort before 01 02 00, and no byte is trimmed, since a trailing blank or
        // zero is data in a binary value.
        int r = std::memcmp(a, b, lengthA < lengthB ? lengthA : lengthB);
        return r != 0 ? r : sign(lengthA, lengthB);
    }
    // Fixed-width values are blank-padded: trailing blanks count only
    // between two variable-length values.
    if (typeA != EV_VARCHAR || typeB != EV_VARCHAR) {
        // With a CHAR "ab  " against a VARCHAR "ab" both sides shrink to two bytes and are equal.
        // Two VARCHAR values skip this step, so there the same texts differ.
        lengthA = strRightTrim(a, lengthA);
        lengthB = strRightTrim(b, lengthB);
    }
    return intlSort ? strCompareIntl(a, lengthA, b, lengthB) : strCompare(a, lengthA, b, lengthB);
}

// A pattern byte that stands for itself and is a whole character.
bool isPlainPatternByte(U8 c) { return c < 0x80 && c != '%' && c != '_' && c != '\\'; }

// LIKE by strLike; the common prefix search, plain characters followed only
// by "%", compares the leading bytes instead. Plain characters are one byte
// each, so there bytes and characters agree.
bool likeMatches(const U8* text, U32 textLength, const U8* pattern, U32 patternLength,
                 bool trailingBlanksSignificant) {
    // The shortcut needs at least one "%" right after the plain prefix and nothing behind it.
    // "abc%" gives prefix 3 and end 4, the pattern's length, and is compared here. "a%b" stops at
    // end 2 of 3, and "abc" has end equal to prefix, so both go to strLike. A pattern of only "%"
    // has prefix 0 and matches every text.
    U32 prefix = 0;
    while (prefix < patternLength && isPlainPatternByte(pattern[prefix]))
        ++prefix;
    U32 end = prefix;
    while (end < patternLength && pattern[end] == '%')
        ++end;
    if (end == prefix || end != patternLength)
        return strLike(text, textLength, pattern, patternLength, trailingBlanksSignificant);
    // The pattern ends in "%", so only the text has blanks to drop.
    if (!trailingBlanksSignificant)
        textLength = strRightTrim(text, textLength);
    return textLength >= prefix && std::memcmp(text, pattern, prefix) == 0;
}

// Turns the sign of a comparison, left minus right, into the answer for one operator. An opcode
// that is not one of the six is false, so LIKE and PARTOF have to be handled before a caller gets
// here.
bool holds(FlatOp op, int r) {
    switch (op) {
    case FlatOp::GT: return r > 0;
    case FlatOp::GE: return r >= 0;
    case FlatOp::LT: return r < 0;
    case FlatOp::LE: return r <= 0;
    case FlatOp::EQ: return r == 0;
    case FlatOp::NE: return r != 0;
    default: return false;
    }
}

// One node of a checked stream.
struct Node {
    // Start is the node's first byte, which the stream helpers expect. Payload is the byte after
    // the opcode, and End is the first byte after the whole node with its operands, so End is also
    // where the next sibling begins.
    const U8* Start;
    FlatOp Op;
    const U8* Payload;
    const U8* End;
};

// A node opens with a two-byte length, low byte first, that does not count itself, followed by the
// opcode. A double constant with length 9 holds one opcode byte and eight payload bytes, and ends
// at p + 2 + 9 = p + 11. Nothing is checked here, so p must lie in a stream that expCheckNode has
// passed.
Node nodeAt(const U8* p) { return {p, FlatOp(p[2]), p + 3, p + 2 + (p[0] | (p[1] << 8))}; }

// The characters of a CHR_CONST or BIN_CONST node; the check guarantees
// their terminator within the node.
U32 constantTextLength(const Node& node) {
    return U32(std::strlen(reinterpret_cast<const char*>(node.Payload)));
}

// The next operand of a node still to be evaluated; the check guarantees
// that every operand its opcode takes is there.
struct Operands {
    const U8* Next;
};

// The first operand's position comes from the stream helper rather than from Payload, because some
// opcodes carry bytes of their own before the operands, such as the inner operator of OUTERLEFT.
Operands operandsOf(const Node& node) { return {expGetNextOp(node.Start)}; }

// Pushes length bytes at data (which may lie in the stack's free part);
// a push that fits the block needs none of the general path's care.
UtStatus pushBytes(FlatOpStreamGlobalInfo& info, const void* data, U32 length) {
    // The test subtracts the used part from the block's length instead of adding the two, so a
    // large length cannot wrap around. When the value fits, memmove is needed rather than memcpy,
    // since the source may lie in the free part and overlap the place it is copied to.
    U32 offset = info.getEvaluatorStackOffset();
    if (info.getEvaluatorStackLen() - offset < length)
        return info.pushOperand(data, length);
    std::memmove(info.getEvaluatorStackOffsetPtr(offset), data, length);
    info.setEvaluatorStackPtr(offset + length);
    return UTSUCCESS;
}

template <class T>
bool readNumberAs(const void* bytes, U32 length, F64* number) {
    // A cell shorter than the type is refused before the copy, and the caller falls back to the
    // general conversion. Longer cells are accepted and only their first bytes are read. The value
    // is copied out because the cell's buffer need not be aligned for T.
    if (length < sizeof(T))
        return false;
    T x;
    std::memcpy(&x, bytes, sizeof x);
    *number = F64(x);
    return true;
}

// A decimal record read as a double; false for a malformed record and for
// one too large for a double, which the general conversion reports.
bool readDecimalCell(const void* bytes, U32 length, F64* number) {
    // The record is copied to a local for alignment and its digit count is checked before the
    // conversion walks the digits. An infinite result may already stand in *number when this
    // returns false, so the caller must not use *number unless the answer is true.
    InternalDecimal decimal;
    if (length < sizeof decimal)
        return false;
    std::memcpy(&decimal, bytes, sizeof decimal);
    if (decimal.NumDigits > BASE_DECIMAL_MAX_DIGITS)
        return false;
    *number = baseDecimalToDouble(decimal);
    return !std::isinf(*number);
}

// A cell of an integer, floating or decimal internal type read as a double
// the way the general conversion reads it, without its dispatch: numeric
// table fields come as decimal records, and filters compare them row by
// row. False for any other type, and for too few bytes, which the general
// conversion reports.
bool readNumberCell(const FlatDataValue& value, F64* number) {
    const void* bytes = value.getValueBuffer();
    U32 length = value.getValueLength();
    // Types that are not listed, such as a packed decimal, give false, because reading them needs
    // the precision and scale that only the general conversion is given. flatCellNumber makes that
    // second attempt.
    switch (value.getFormat()) {
    case INTERNAL_TYPE_DECSTRUCT: return readDecimalCell(bytes, length, number);
    case INTERNAL_TYPE_S8: return readNumberAs<S8>(bytes, length, number);
    case INTERNAL_TYPE_U8: return readNumberAs<U8>(bytes, length, number);
    case INTERNAL_TYPE_S16: return readNumberAs<S16>(bytes, length, number);
    case INTERNAL_TYPE_U16: return readNumberAs<U16>(bytes, length, number);
    case INTERNAL_TYPE_S32: return readNumberAs<S32>(bytes, length, number);
    case INTERNAL_TYPE_U32: return readNumberAs<U32>(bytes, length, number);
    case INTERNAL_TYPE_S64: return readNumberAs<S64>(bytes, length, number);
    case INTERNAL_TYPE_U64: return readNumberAs<U64>(bytes, length, number);
    case INTERNAL_TYPE_F32: return readNumberAs<float>(bytes, length, number);
    case INTERNAL_TYPE_F64: return readNumberAs<F64>(bytes, length, number);
    default: return false;
    }
}

// The end of the region a node given from outside may occupy: the whole
// stream when it lies in it, else what the node says of itself.
const U8* regionOf(const U8* stream, const U8* node) {
    if (stream) {
        const U8* end = stream + expGetFullLength(stream);
        if (node >= stream && node < end)
            return end;
    }
    return node + expGetFullLength(node);
}

// The text of STR: length characters, right-aligned.
void formatStr(F64 x, S64 length, S64 decimals, U8* out) {
    // The field starts as all asterisks, so each early return below leaves the overflow mark in
    // place. Only after the number is known to fit is the left part cleared to blanks. The value
    // -5 in a field of one needs two places and stays "*".
    std::memset(out, '*', size_t(length));
    if (!std::isfinite(x))
        return;
    // Room for the largest double: 309 integer digits, 340 decimals and the terminator make 650
    // bytes, and the buffer has 680. Raising the decimals limit raises both sides of that sum.
    char digits[STR_MAX_FCVT_DECIMALS + 340];
    int point = 0, negative = 0;
    int asked = int(decimals < STR_MAX_FCVT_DECIMALS ? decimals : STR_MAX_FCVT_DECIMALS);
    // fcvt_r returns bare digits and the position of the decimal point separately. For 3.14159
    // with two decimals it gives "314" and point 1. For 0.001 with three decimals it gives "1" and
    // point -2, meaning that two zeros stand between the point and the digit.
    if (fcvt_r(x, asked, &point, &negative, digits, sizeof digits) != 0)
        return;
    S64 count = S64(std::strlen(digits));
    bool zero = true;
    for (S64 i = 0; i < count; ++i)
        zero = zero && digits[i] == '0';
    // A value whose digits are all zero, or that has none left after rounding, is shown as plain
    // zero. Clearing the sign keeps a small negative number such as -0.001 with two decimals from
    // printing as "-.00".
    if (zero) {
        negative = 0;
        point = 0;
    }
    // Positions outside the digits read as "0" on both sides: before the first digit for small
    // fractions such as .001, and after the last one when more decimals are asked for than fcvt_r
    // was given.
    auto digitAt = [&](S64 i) { return i >= 0 && i < count ? digits[i] : '0'; };
    S64 integerDigits = point > 0 ? point : 0;
    S64 need = integerDigits + (negative ? 1 : 0);
    if (need > length)
        return;
    // Decimals give way to the integer part: what the integer digits, the sign and the point leave
    // over is the most that can be shown. 123.456 in a field of 4 with two decimals has need 3 and
    // 4 - 3 - 1 = 0 places left, so it prints as " 123" without a point.
    S64 shown = decimals < length - need - 1 ? decimals : length - need - 1;
    if (shown < 0)
        shown = 0;
    bool lone = integerDigits == 0 && shown == 0;  // at least one digit is shown
    if (lone && need + 1 > length)
        return;
    // For 3.14159, length 6 and two decimals, need is 1, shown is 2 and content is 1 + 3 = 4, so
    // writing starts at 6 - 4 = 2 and gives "  3.14". A fraction below one gets no leading zero:
    // zero with two decimals is ".00".
    S64 content = need + (shown > 0 ? 1 + shown : 0) + (lone ? 1 : 0);
    S64 at = length - content;
    std::memset(out, ' ', size_t(at));
    if (negative)
        out[at++] = '-';
    for (S64 i = 0; i < integerDigits; ++i)
        out[at++] = U8(digitAt(i));
    if (lone)
        out[at++] = '0';
    if (shown > 0) {
        out[at++] = '.';
        for (S64 i = 0; i < shown; ++i)
            out[at++] = U8(digitAt(point + i));
    }
}

// Day of the week of a date, Sunday 1 to Saturday 7; 0 for the blank date.
F64 dayOfWeek(F64 julian) {
    U16 y16, m16, d16;
    JulianToYrMoDy(julian, &y16, &m16, &d16);
    if (y16 == 0)
        return 0;
    S64 y = y16, m = m16, d = d16;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year. For 1 January 2000 that is m = 13 and y = 1999. The sum is 1
    // + 26 + 8 + 1999 + 499 - 19 + 4 + 1 = 2519, which leaves 6 modulo 7, and adding 1 gives 7, a
    // Saturday.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    return F64((d + 2 * m + 3 * (m + 1) / 5 + y + y / 4 - y / 100 + y / 400 + 1) % 7 + 1);
}

// x rounded to places decimals (tens, hundreds, ... when negative), half
// away from zero.
F64 roundHalfAway(F64 x, F64 places) {
    // From 2^52 on a double has no fraction left to round away.
    constexpr F64 WHOLE = 4503599627370496.0;
    // Fractional places are cut to a whole number first. With places -2 the factor is 0.01, so
    // 1234.5 scales to 12.345 and comes back as 1200. With places around -400 the power underflows
    // to 0, and dividing by it has to be avoided.
    F64 factor = std::pow(10.0, std::trunc(places));
    if (factor == 0.0)
        return 0.0;  // a place above every double
    F64 scaled = x * factor;
    // If the scaling overflows, or the scaled value has no fraction that could be rounded, x
    // itself is returned. This also avoids losing digits by multiplying and dividing a value that
    // would not change.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= WHOLE)
        return x;
    // The half is added away from zero and then cut: -2.5 with 0 places becomes -3.0 and stays -3,
    // and 2.5 becomes 3.
    return std::trunc(x < 0 ? scaled - 0.5 : scaled + 0.5) / factor;
}

// "+", "-", "*", "/", MOD and EXP with the blank date's rules; *isNull for
// a division by zero.
F64 arithmetic(FlatOp op, F64 a, S16 typeA, F64 b, S16 typeB, bool* isNull) {
    // The blank date is handled before the operator is looked at, so it also wins over a division
    // by zero. Blank with a date gives the number 0, and blank with a plain number stays blank.
    // The caller works out from the operand types whether the result is tagged as a date.
    if (isBlankDate(typeB, b))
        return typeA == EV_DATE ? 0.0 : FLAT_BLANK_DATE;
    if (isBlankDate(typeA, a))
        return typeB == EV_DATE ? 0.0 : FLAT_BLANK_DATE;
    switch (op) {
    case FlatOp::PLUS: return a + b;
    case FlatOp::MINUS: return a - b;
    case FlatOp::TIMES: return a * b;
    case FlatOp::DIVIDE:
        *isNull = b == 0.0;
        return *isNull ? 0.0 : a / b;
    case FlatOp::MOD:
        *isNull = b == 0.0;
        return *isNull ? 0.0 : std::fmod(a, b);
    default: return std::pow(a, b);
    }
}

}  // namespace

// The walk of one evaluation. Each step leaves its result at the stack
// offset where it started (nothing for NULL) and reports its type.
class FlatOpStream::Evaluation {
public:
    // The object holds only references, so making one for each call costs nothing. The stream's
    // GlobalInfo must be set and its stack created before a walk starts, since neither is tested
    // again during the walk.
    explicit Evaluation(FlatOpStream& stream) : Stream(stream), Info(*stream.GlobalInfo) {}

    UtStatus evaluate(const U8** expr, S16* type, bool* isNull);
    UtStatus subQueryCompare(FlatOp op, FlatOp vectorOp, FlatSubQueryRows* rows, U32 argOffset,
                             U32 length, S16 type, bool* result);

private:
    // A value on the stack, or a constant read where it lies in the stream
    // (Borrowed; nothing pushed at Offset).
    struct Value {
        // Offset is a stack offset rather than a pointer so that it stays valid when a later push
        // moves the block. Borrowed may be a real pointer because the stream does not move during
        // the walk. A borrowed value still records the stack top in Offset, so popTo(Offset) is
        // correct for both kinds.
        U32 Offset = 0;
        U32 Length = 0;
        S16 Type = 0;
        bool Null = true;
        const U8* Borrowed = nullptr;
    };

    U8* at(U32 offset) const { return Info.getEvaluatorStackOffsetPtr(offset); }
    // The pointer returned for a stack value is good only until the next push. Fetch it after all
    // operands have been evaluated.
    const U8* bytesOf(const Value& value) const {
        return value.Borrowed ? value.Borrowed : at(value.Offset);
    }
    U32 top() const { return Info.getEvaluatorStackOffset(); }
    void popTo(U32 offset) { Info.setEvaluatorStackPtr(offset); }

    UtStatus operand(Operands* operands, Value* value);
    // The same for an operand that is only read: a constant is not copied.
    UtStatus readOperand(Operands* operands, Value* value);
    UtStatus numberOperand(Operands* operands, F64* number, bool* isNull);
    // Steps over an operand by its own length without evaluating it, so a skipped branch can
    // neither fail nor fetch a field.
    void skipOperand(Operands* operands) { operands->Next = nodeAt(operands->Next).End; }
    UtStatus result(U32 start, const void* data, U32 length, S16 type, S16* outType);
    UtStatus numberResult(U32 start, F64 number, S16 type, S16* outType) {
        return result(start, &number, sizeof number, type, outType);
    }
    UtStatus logicalResult(U32 start, bool value, S16* outType) {
        U8 byte = value ? 1 : 0;
        return result(start, &byte, 1, EV_LOGICAL, outType);
    }
    UtStatus nullResult(U32 start, bool* isNull) {
        popTo(start);
        *isNull = true;
        return UTSUCCESS;
    }
    bool compare(FlatOp op, const Value& a, const Value& b) const;
    template <class Fetch> UtStatus pushChunks(Fetch fetch, S16* type, bool* isNull);

    UtStatus dispatch(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus constant(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus arithmeticOp(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus concatenation(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus comparison(FlatOp op, Operands operands, U32 start, S16* type, bool* isNull);
    UtStatus logicalOp(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus stringFunction(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus substring(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus dateFunction(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus dateFromText(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus between(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus strFunction(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus numberFunction(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus conditional(const Node& node, U32 start, S16* type, bool* isNull);
    UtStatus subQueryValue(const Node& node, bool exists, U32 start, S16* type, bool* isNull);
    UtStatus textOf(const Node& node, U32 start, S16* type, bool* isNull);

    FlatOpStream& Stream;
    FlatOpStreamGlobalInfo& Info;
};

// The one entry through which each node is evaluated. The caller's position moves past the node
// before the work begins, so siblings follow on even when an operator stops early. On success the
// result is the bytes from start to the top. On failure or NULL the stack is cut back to start,
// which is why the steps below may return at once without cleaning up their operands.
UtStatus FlatOpStream::Evaluation::evaluate(const U8** expr, S16* type, bool* isNull) {
    Node node = nodeAt(*expr);
    *expr = node.End;
    U32 start = top();
    *isNull = false;
    UtStatus status = dispatch(node, start, type, isNull);
    if (status != UTSUCCESS || *isNull)
        popTo(start);
    return status;
}

// Evaluates the next operand onto the stack. Its length is not passed back by the evaluation but
// follows from how far the top moved, so whatever evaluates a node must leave nothing but the
// result above the starting offset.
UtStatus FlatOpStream::Evaluation::operand(Operands* operands, Value* value) {
    value->Offset = top();
    if (evaluate(&operands->Next, &value->Type, &value->Null) != UTSUCCESS)
        return UTFAILURE;
    value->Length = top() - value->Offset;
    return UTSUCCESS;
}

UtStatus FlatOpStream::Evaluation::readOperand(Operands* operands, Value* value) {
    // Looks at the node before evaluating it. Number, date and text constants can be read directly
    // from the stream, which saves a copy per row for filters such as a field against a constant.
    // Other nodes, including binary constants that must first be decoded, go through operand. Do
    // not use this where the bytes must lie on the stack or are changed in place.
    Node node = nodeAt(operands->Next);
    S16 type = 0;
    switch (node.Op) {
    case FlatOp::FLT_CONST: type = EV_NUMBER; break;
    case FlatOp::DAT_CONST: type = EV_DATE; break;
    case FlatOp::CHR_CONST: type = EV_VARCHAR; break;
    default: return operand(operands, value);
    }
    operands->Next = node.End;
    value->Offset = top();
    value->Length = type == EV_VARCHAR ? constantTextLength(node) : U32(sizeof(F64));
    value->Type = type;
    value->Null = false;
    value->Borrowed = node.Payload;
    return UTSUCCESS;
}

UtStatus FlatOpStream::Evaluation::numberOperand(Operands* operands, F64* number,
                                                 bool* isNull) {
    // The number is copied out and its stack space given back, so after this call the top is where
    // it was before. That lets a text operand evaluated earlier remain the topmost value while
    // further arguments are read.
    Value value;
    if (readOperand(operands, &value) != UTSUCCESS)
        return UTFAILURE;
    *isNull = value.Null;
    *number = value.Null ? 0.0 : numberOf(bytesOf(value), value.Length);
    popTo(value.Offset);
    return UTSUCCESS;
}

UtStatus FlatOpStream::Evaluation::result(U32 start, const void* data, U32 length, S16 type,
                                          S16* outType) {
    // The operands are dropped first and the result is written over them. The data must therefore
    // be a local copy or lie in the stream, not point at an operand that the push could overwrite
    // or move.
    popTo(start);
    *outType = type;
    return pushBytes(Info, data, length);
}

bool FlatOpStream::Evaluation::compare(FlatOp op, const Value& a, const Value& b) const {
    // Both pointers are taken here, after the two operands are in place. Trailing blanks matter to
    // LIKE only when both sides are variable-length, the same rule that compareSign applies to
    // ordinary comparisons.
    const U8* left = bytesOf(a);
    const U8* right = bytesOf(b);
    if (op == FlatOp::LIKE)
        return likeMatches(left, a.Length, right, b.Length,
                           a.Type == EV_VARCHAR && b.Type == EV_VARCHAR);
    if (op == FlatOp::PARTOF)
        return strFind(left, a.Length, right, b.Length) != nullptr;
    return Stream.evalCompareValues(op, left, a.Length, a.Type, right, b.Length, b.Type);
}

// Pushes a value that its producer hands over in chunks, one chunk after
// the other, until it says no bytes remain.
template <class Fetch>
UtStatus FlatOpStream::Evaluation::pushChunks(Fetch fetch, S16* type, bool* isNull) {
    // One cell serves all chunks, so its offset adds up: a first chunk of 100 bytes makes
    // nextChunk set the offset to 100 before the second fetch. Since evalConvertValue appends at
    // the top each time, the chunks end up as one unbroken value. It can also end the loop early
    // by setting the remaining bytes to 0 once a long value reaches the compare limit.
    FlatDataValue value;
    value.firstChunk();
    for (;;) {
        S16 sqlType = 0, scale = 0;
        U32 precision = 0;
        if (fetch(&value, &sqlType, &precision, &scale) != UTSUCCESS)
            return UTFAILURE;
        if (Stream.evalConvertValue(&value, type, isNull, sqlType, precision, scale) !=
            UTSUCCESS)
            return UTFAILURE;
        // A chunk without bytes cannot bring the end nearer.
        if (*isNull || value.isValueNull() || value.getBytesRemaining() == 0 ||
            value.getValueLength() == 0)
            return UTSUCCESS;
        value.nextChunk();
    }
}

UtStatus FlatOpStream::Evaluation::dispatch(const Node& node, U32 start, S16* type,
                                            bool* isNull) {
    // Routes each opcode to the method for its family. Those methods test the opcode again and
    // often use their default branch for the last member, so an opcode added here also needs a
    // case of its own there, or it will be computed as another function.
    switch (node.Op) {
    case FlatOp::DAT_CONST:
    case FlatOp::FLT_CONST:
    case FlatOp::CHR_CONST:
    case FlatOp::BIN_CONST:
    case FlatOp::LOG_CONST:
    case FlatOp::NULL_CONST:
        return constant(node, start, type, isNull);
    case FlatOp::GET_FIELD:
    case FlatOp::AGGS:
        return pushChunks(
            [&](FlatDataValue* v, S16* t, U32* p, S16* s) {
                return Stream.getFieldValue(node.Start, v, t, p, s);
            },
            type, isNull);
    case FlatOp::BINDVAR: {
        // The parameter number is read once, outside the lambda, because the lambda runs again for
        // each chunk of a long parameter value.
        U16 number = getParamNo(node.Start);
        return pushChunks(
            [&](FlatDataValue* v, S16* t, U32* p, S16* s) {
                return Stream.getParamValue(number, v, t, p, s);
            },
            type, isNull);
    }
    case FlatOp::UMINUS: {
        Operands operands = operandsOf(node);
        Value value;
        if (operand(&operands, &value) != UTSUCCESS)
            return UTFAILURE;
        if (value.Null)
            return nullResult(start, isNull);
        F64 x = numberOf(at(value.Offset), value.Length);
        // The negated value of a date keeps the date type, and any other operand gives a number.
        return numberResult(start, -x, value.Type == EV_DATE ? EV_DATE : EV_NUMBER, type);
    }
    case FlatOp::UNOT:
    case FlatOp::ISNULL:
    case FlatOp::AND:
    case FlatOp::OR:
        return logicalOp(node, start, type, isNull);
    case FlatOp::MOD:
    case FlatOp::EXP:
    case FlatOp::PLUS:
    case FlatOp::MINUS:
    case FlatOp::TIMES:
    case FlatOp::DIVIDE:
        return arithmeticOp(node, start, type, isNull);
    case FlatOp::CAT_PLUS:
    case FlatOp::CAT_MINUS:
        return concatenation(node, start, type, isNull);
    case FlatOp::GT:
    case FlatOp::GE:
    case FlatOp::LT:
    case FlatOp::LE:
    case FlatOp::EQ:
    case FlatOp::NE:
    case FlatOp::LIKE:
    case FlatOp::PARTOF:
        return comparison(node.Op, operandsOf(node), start, type, isNull);
    case FlatOp::OUTERLEFT:
    case FlatOp::OUTERRIGHT: {
        // An outer join condition carries its real operator as the first payload byte. That byte
        // is data to the stream, so it is limited here to the operators that comparison can carry
        // out. The join side itself plays no part in the evaluation.
        FlatOp op = FlatOp(node.Payload[0]);
        if (!isComparison(op) && op != FlatOp::LIKE && op != FlatOp::PARTOF)
            return malformed();
        return comparison(op, operandsOf(node), start, type, isNull);
    }
    case FlatOp::RTRIM:
    case FlatOp::LTRIM:
    case FlatOp::UPPER:
    case FlatOp::LOWER:
    case FlatOp::SPACE:
    case FlatOp::LEFT:
    case FlatOp::RIGHT:
    case FlatOp::LEN:
    case FlatOp::NUMVAL:
    case FlatOp::CHR:
        return stringFunction(node, start, type, isNull);
    case FlatOp::SUBSTR:
        return substring(node, start, type, isNull);
    case FlatOp::MONTH:
    case FlatOp::DAY:
    case FlatOp::YEAR:
    case FlatOp::DAYOFWEEK:
    case FlatOp::DTOS:
    case FlatOp::DTOC:
    case FlatOp::TTOC:
        return dateFunction(node, start, type, isNull);
    case FlatOp::CTOD:
        return dateFromText(node, start, type, isNull);
    case FlatOp::BTWN:
        return between(node, start, type, isNull);
    case FlatOp::STR:
        return strFunction(node, start, type, isNull);
    case FlatOp::INT:
    case FlatOp::ROUND:
    case FlatOp::MIN:
    case FlatOp::MAX:
        return numberFunction(node, start, type, isNull);
    case FlatOp::IIF:
        return conditional(node, start, type, isNull);
    case FlatOp::EXISTS:
    case FlatOp::SUBQUERY:
        return subQueryValue(node, node.Op == FlatOp::EXISTS, start, type, isNull);
    case FlatOp::STRVAL:
        return textOf(node, start, type, isNull);
    default:
        // EOCS, a vector outside a comparison, or no opcode at all.
        return malformed();
    }
}

UtStatus FlatOpStream::Evaluation::constant(const Node& node, U32 start, S16* type,
                                            bool* isNull) {
    switch (node.Op) {
    case FlatOp::DAT_CONST:
        return result(start, node.Payload, 8, EV_DATE, type);
    case FlatOp::FLT_CONST:
        return result(start, node.Payload, 8, EV_NUMBER, type);
    case FlatOp::CHR_CONST:
        return result(start, node.Payload, constantTextLength(node), EV_VARCHAR, type);
    case FlatOp::BIN_CONST: {
        // The constant is stored as hexadecimal text, two digits for each byte, so "0AFF" takes
        // two bytes on the stack. The room is pushed first and the digits are decoded straight
        // into it, with the address taken only after the push.
        U32 digits = constantTextLength(node);
        U32 bytes = digits / 2;
        U32 offset = 0;
        if (Info.pushOperand(bytes, &offset) != UTSUCCESS)
            return UTFAILURE;
        *type = EV_BINARY;
        return dehexify(node.Payload, digits, at(offset), bytes);
    }
    case FlatOp::LOG_CONST:
        return logicalResult(start, node.Payload[0] != 0, type);
    default:
        *type = FLAT_TYPE_ANY;
        return nullResult(start, isNull);
    }
}

UtStatus FlatOpStream::Evaluation::arithmeticOp(const Node& node, U32 start, S16* type,
                                                bool* isNull) {
    // The second operand is not evaluated when the first is NULL, since the result is NULL either
    // way. Constants are read in place, so "field + 1" pushes only the field.
    Operands operands = operandsOf(node);
    Value a, b;
    if (readOperand(&operands, &a) != UTSUCCESS)
        return UTFAILURE;
    if (a.Null)
        return nullResult(start, isNull);
    if (readOperand(&operands, &b) != UTSUCCESS)
        return UTFAILURE;
    if (b.Null)
        return nullResult(start, isNull);
    F64 x = numberOf(bytesOf(a), a.Length);
    F64 y = numberOf(bytesOf(b), b.Length);
    F64 r = arithmetic(node.Op, x, a.Type, y, b.Type, isNull);
    if (*isNull)
        return nullResult(start, isNull);
    // A date with a number is a date; two dates, or two numbers, a number.
    bool date = (a.Type == EV_DATE) != (b.Type == EV_DATE);
    // MOD and EXP give a number even with one date operand. The date type is kept only when
    // arithmetic returned the blank date, so that the marker still reads as a blank date and not
    // as an ordinary amount.
    if (node.Op == FlatOp::MOD || node.Op == FlatOp::EXP)
        date = r == FLAT_BLANK_DATE && date;
    return numberResult(start, r, date ? EV_DATE : EV_NUMBER, type);
}

UtStatus FlatOpStream::Evaluation::concatenation(const Node& node, U32 start, S16* type,
                                                 bool* isNull) {
    // Both operands are evaluated with operand, not readOperand: the result is formed by their
    // lying next to each other on the stack, and a borrowed constant would leave a gap in the
    // text.
    Operands operands = operandsOf(node);
    Value a, b;
    if (operand(&operands, &a) != UTSUCCESS)
        return UTFAILURE;
    if (a.Null)
        return nullResult(start, isNull);
    if (operand(&operands, &b) != UTSUCCESS)
        return UTFAILURE;
    if (b.Null)
        return nullResult(start, isNull);
    // The two values already lie side by side.
    *type = a.Type == EV_CHAR && b.Type == EV_CHAR ? EV_CHAR : EV_VARCHAR;
    // The trailing blanks of the first text move behind the second, and the total length stays the
    // same. "ab  " with "cd" has kept 2: "cd" moves down to position 2 and two blanks fill the
    // end, giving "abcd  ". The move must allow overlap, because the second text may be longer
    // than the blanks it slides over.
    if (node.Op == FlatOp::CAT_MINUS) {
        U8* text = at(a.Offset);
        U32 kept = strRightTrim(text, a.Length);
        std::memmove(text + kept, text + a.Length, b.Length);
        std::memset(text + kept + b.Length, ' ', a.Length - kept);
    }
    return UTSUCCESS;
}

UtStatus FlatOpStream::Evaluation::comparison(FlatOp op, Operands operands, U32 start,
                                              S16* type, bool* isNull) {
    // The left value is copied to the stack even when it is a constant, because subQueryCompare
    // finds it by its stack offset. It stays there while the items of a list or subquery are
    // pushed and popped above it.
    Value a;
    if (operand(&operands, &a) != UTSUCCESS)
        return UTFAILURE;
    if (a.Null)
        return nullResult(start, isNull);
    // The right side is inspected before it is evaluated: ANY and ALL are not values, and dispatch
    // rejects them as malformed when they turn up anywhere else.
    Node right = nodeAt(operands.Next);
    if (right.Op != FlatOp::ANY && right.Op != FlatOp::ALL) {
        Value b;
        if (readOperand(&operands, &b) != UTSUCCESS)
            return UTFAILURE;
        if (b.Null)
            return nullResult(start, isNull);
        return logicalResult(start, compare(op, a, b), type);
    }

    // A list or a subquery: ANY is true at the first item that holds, ALL
    // false at the first that does not; an unknown item leaves the answer
    // unknown when no other item decides.
    bool any = right.Op == FlatOp::ANY;
    U16 count = expGetOperandCount(right.Start);
    Operands items = operandsOf(right);
    bool unknown = false;
    for (U16 i = 0; i < count; ++i) {
        Node item = nodeAt(items.Next);
        bool r = false;
        if (item.Op == FlatOp::SUBQUERY) {
            // The subquery node is stepped over here because it is not evaluated as a value. Going
            // through readOperand would fetch one row and fail if there were a second, while here
            // all rows are compared.
            items.Next = item.End;
            FlatSubQueryRows* rows = Stream.getSubQuery(getSubQueryIndex(item.Start));
            if (!rows)
                return malformed();
            if (subQueryCompare(op, right.Op, rows, a.Offset, a.Length, a.Type, &r) != UTSUCCESS)
                return UTFAILURE;
        } else {
            Value b;
            if (readOperand(&items, &b) != UTSUCCESS)
                return UTFAILURE;
            if (b.Null) {
                unknown = true;
                continue;
            }
            r = compare(op, a, b);
            // Each item is dropped before the next, so a long list needs no more stack than its
            // largest item.
            popTo(b.Offset);
        }
        // One test serves both words: ANY stops at the first true item and returns true, ALL stops
        // at the first false item and returns false. With 5 = ANY (3, NULL, 5) the NULL is noted,
        // the third item decides, and the answer is true. With (3, NULL) it is NULL.
        if (r == any)
            return logicalResult(start, any, type);
    }
    if (unknown)
        return nullResult(start, isNull);
    return logicalResult(start, !any, type);
}

// arg lies on the stack at argOffset; the subquery's values are pushed
// after it one at a time.
UtStatus FlatOpStream::Evaluation::subQueryCompare(FlatOp op, FlatOp vectorOp,
                                                   FlatSubQueryRows* rows, U32 argOffset,
                                                   U32 length, S16 type, bool* result) {
    // Answers ANY or ALL over the first column of a subquery. Where the rows allow it, two rows or
    // a binary search replace the full walk. A failure may leave a value on the stack: both
    // callers restore the top themselves, evaluate for nested nodes and evalSubQuery for calls
    // from outside.
    bool any = vectorOp == FlatOp::ANY;
    Value arg;
    arg.Offset = argOffset;
    arg.Length = length;
    arg.Type = type;
    arg.Null = false;
    // Row number's value compared with arg: *present false past the last
    // row; a NULL value never satisfies the comparison.
    auto compareRow = [&](U32 row, FlatOp rowOp, bool* present, bool* satisfied,
                          int* direction) -> UtStatus {
        U16 status = 0;
        if (rows->getRandomRow(row, &status) != UTSUCCESS)
            return UTFAILURE;
        *present = status == SUBQUERY_ROW_PRESENT;
        *satisfied = false;
        if (!*present)
            return UTSUCCESS;
        Value value;
        value.Offset = top();
        if (pushChunks(
                [&](FlatDataValue* v, S16* t, U32* p, S16* s) {
                    return rows->getFirstColumnValue(v, t, p, s);
                },
                &value.Type, &value.Null) != UTSUCCESS)
            return UTFAILURE;
        value.Length = top() - value.Offset;
        // There are two ways to ask for a row. Without direction only *satisfied is set, which
        // works for all operators. With direction the answer also says where to search next: 0
        // means found, below 0 towards smaller values, above 0 towards larger ones.
        if (value.Null) {
            // NULLs sort first: a search goes on above them.
            if (direction)
                *direction = 1;
        } else if (direction) {
            *direction = Stream.evalCompareValues2(rowOp, at(arg.Offset), arg.Length, arg.Type,
                                                   at(value.Offset), value.Length, value.Type);
            *satisfied = *direction == 0;
        } else {
            *satisfied = compare(rowOp, arg, value);
        }
        popTo(value.Offset);
        return UTSUCCESS;
    };

    bool correlated = rows->isCorrelatedSubQuery();
    // A correlated subquery depends on the current outer row, so it is reset before its rows are
    // read for this comparison.
    if (correlated)
        rows->resetCorrelatedSubQuery();
    bool present = false, satisfied = false;
    // The shortcuts further down need one fixed set of values in sorted order and an operator that
    // follows that order. LIKE and PARTOF do not, so they take this walk even over sorted rows.
    // Rows are numbered from 1.
    if (correlated || !isComparison(op) || !rows->areValuesSorted()) {
        // Row by row; an empty subquery makes ANY false and ALL true.
        *result = !any;
        for (U32 row = 1;; ++row) {
            if (compareRow(row, op, &present, &satisfied, nullptr) != UTSUCCESS)
                return UTFAILURE;
            if (!present)
                return UTSUCCESS;
            if (satisfied == any) {
                *result = any;
                return UTSUCCESS;
            }
        }
    }

    U32 count = 0;
    if (rows->getRowCount(&count) != UTSUCCESS)
        return UTFAILURE;
    // If arg is below both ends it is below everything between them, and if it equals both ends
    // all the values are equal. NE is left out because arg may differ from both ends and still
    // equal a value in the middle. With one row only that row is tested, and with none the answer
    // stays true.
    if (!any && op != FlatOp::NE) {
        // The values are sorted: the first and the last decide (a NULL,
        // sorted first, fails the first).
        *result = true;
        U32 ends[2] = {1, count};
        for (U32 i = 0; i < (count > 1 ? 2u : count); ++i) {
            if (compareRow(ends[i], op, &present, &satisfied, nullptr) != UTSUCCESS)
                return UTFAILURE;
            if (present && !satisfied) {
                *result = false;
                return UTSUCCESS;
            }
        }
        return UTSUCCESS;
    }

    // A binary search for a value that satisfies the search operator.
    FlatOp searchOp = op == FlatOp::NE ? FlatOp::EQ : op;
    if (any && op == FlatOp::NE) {
        // The largest value differs, or it equals arg and only a smaller one
        // can: the first row cannot tell, since NULLs sort before the
        // smallest value.
        if (count > 0 && compareRow(count, op, &present, &satisfied, nullptr) != UTSUCCESS)
            return UTFAILURE;
        if (count > 0 && present && satisfied) {
            *result = true;
            return UTSUCCESS;
        }
        // At this point the last row did not differ from arg, so a differing value can only be
        // smaller. The search is for a value that arg is greater than.
        searchOp = FlatOp::GT;
    }
    bool found = false;
    // Both ends are inclusive. Over 3, 7, 9 with arg 5 and GT, the middle is row 2: 5 > 7 fails
    // and points down, high becomes 1, and 5 > 3 at row 1 is found. As rows start at 1, high can
    // fall to 0 but not wrap below it. With no rows the loop does not run and found stays false.
    U32 low = 1, high = count;
    while (low <= high && !found) {
        U32 middle = low + (high - low) / 2;
        int direction = 0;
        if (compareRow(middle, searchOp, &present, &satisfied, &direction) != UTSUCCESS)
            return UTFAILURE;
        if (!present)
            break;
        found = satisfied;
        if (direction < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    *result = any ? found : !found;
    return UTSUCCESS;
}

UtStatus FlatOpStream::Evaluation::logicalOp(const Node& node, U32 start, S16* type,
                                             bool* isNull) {
    Operands operands = operandsOf(node);
    Value a;
    if (operand(&operands, &a) != UTSUCCESS)
        return UTFAILURE;
    // ISNULL is answered before the NULL rules below because it has to give true or false for a
    // NULL operand. When blanks stand for NULL, a text of only blanks, or an empty one, counts as
    // NULL as well.
    if (node.Op == FlatOp::ISNULL) {
        bool blank = !a.Null && isString(a.Type) && Info.isAllBlanksMeansNull() &&
                     strRightTrim(at(a.Offset), a.Length) == 0;
        return logicalResult(start, a.Null || blank, type);
    }
    bool x = !a.Null && truthOf(at(a.Offset), a.Length, a.Type);
    if (node.Op == FlatOp::UNOT) {
        if (a.Null)
            return nullResult(start, isNull);
        return logicalResult(start, !x, type);
    }
    // A false operand decides AND, a true one OR.
    bool decider = node.Op == FlatOp::OR;
    if (!a.Null && x == decider)
        return logicalResult(start, decider, type);
    // The truth of the first operand is already held in x, so its bytes can go before the second
    // is evaluated.
    popTo(a.Offset);
    Value b;
    if (operand(&operands, &b) != UTSUCCESS)
        return UTFAILURE;
    bool y = !b.Null && truthOf(at(b.Offset), b.Length, b.Type);
    if (!b.Null && y == decider)
        return logicalResult(start, decider, type);
    if (a.Null || b.Null)
        return nullResult(start, isNull);
    return logicalResult(start, !decider, type);
}

UtStatus FlatOpStream::Evaluation::stringFunction(const Node& node, U32 start, S16* type,
                                                  bool* isNull) {
    Operands operands = operandsOf(node);
    if (node.Op == FlatOp::SPACE || node.Op == FlatOp::CHR) {
        F64 n = 0;
        if (numberOperand(&operands, &n, isNull) != UTSUCCESS || *isNull)
            return *isNull ? nullResult(start, isNull) : UTFAILURE;
        S64 count = toWhole(n);
        if (node.Op == FlatOp::CHR) {
            // Code 0 is refused along with everything outside one byte. A fraction is cut first,
            // so 65.9 is code 65.
            if (count < 1 || count > 255)
                return fail(FLATMSG_CHARACTER_CODE_OUT_OF_RANGE);
            // The character of that code point, in UTF-8.
            U8 bytes[2] = {U8(count), 0};
            U32 length = 1;
            // Codes from 128 up need two bytes. Code 233 is hexadecimal E9: the upper bits give
            // C3, the lower six give A9, and the result is the UTF-8 pair C3 A9.
            if (count >= 0x80) {
                bytes[0] = U8(0xC0 | (count >> 6));
                bytes[1] = U8(0x80 | (count & 0x3F));
                length = 2;
            }
            return result(start, bytes, length, EV_VARCHAR, type);
        }
        U32 offset = 0;
        // A count of zero or less gives the empty text, which is not NULL. Larger counts are
        // capped at 65536 blanks.
        U32 blanks = count > 0 ? U32(count < 0x10000 ? count : 0x10000) : 0;
        if (Info.pushOperand(blanks, &offset) != UTSUCCESS)
            return UTFAILURE;
        std::memset(at(offset), ' ', blanks);
        *type = EV_VARCHAR;
        return UTSUCCESS;
    }

    Value text;
    if (operand(&operands, &text) != UTSUCCESS)
        return UTFAILURE;
    if (text.Null)
        return nullResult(start, isNull);
    S64 n = 0;
    if (node.Op == FlatOp::LEFT || node.Op == FlatOp::RIGHT) {
        F64 number = 0;
        if (numberOperand(&operands, &number, isNull) != UTSUCCESS)
            return UTFAILURE;
        if (*isNull)
            return nullResult(start, isNull);
        n = toWhole(number);
    }
    // The address is taken only now, since evaluating the count of LEFT or RIGHT may have moved
    // the stack. numberOperand gave its space back, so the text is again the topmost value and can
    // be shortened in place by moving the top.
    U8* bytes = at(text.Offset);
    U32 length = text.Length;
    *type = text.Type;
    switch (node.Op) {
    case FlatOp::RTRIM:
        popTo(text.Offset + strRightTrim(bytes, length));
        return UTSUCCESS;
    case FlatOp::LTRIM: {
        U32 skip = 0;
        // Steps by whole characters, as a blank may take more than one byte in the text's
        // encoding. The rest is then moved down, because the result has to begin at the offset
        // where this node started.
        while (skip < length && utIsWhiteSpace(bytes[skip]))
            skip += utCharLength(bytes + skip, length - skip);
        std::memmove(bytes, bytes + skip, length - skip);
        popTo(text.Offset + length - skip);
        return UTSUCCESS;
    }
    case FlatOp::UPPER:
    case FlatOp::LOWER:
        if (Stream.useAnsiCaseConversion()) {
            if (node.Op == FlatOp::UPPER)
                strUpper(bytes, length);
            else
                strLower(bytes, length);
        } else {
            // The plain conversion touches only the letters A to Z. Bytes of 0x80 and above pass
            // unchanged, so multi-byte characters stay whole and the length does not change.
            for (U32 i = 0; i < length; ++i) {
                U8 c = bytes[i];
                if (node.Op == FlatOp::UPPER && c >= 'a' && c <= 'z')
                    bytes[i] = U8(c - 'a' + 'A');
                else if (node.Op == FlatOp::LOWER && c >= 'A' && c <= 'Z')
                    bytes[i] = U8(c - 'A' + 'a');
            }
        }
        return UTSUCCESS;
    case FlatOp::LEFT:
        // No text has more characters than bytes.
        popTo(text.Offset + (n > 0 ? utCharSkip(bytes, length, U32(U64(n) < length ? n : length))
                                   : 0));
        return UTSUCCESS;
    case FlatOp::RIGHT: {
        U32 characters = utCharCount(bytes, length);
        // The count is in characters, so RIGHT works out how many to skip from the front. For
        // "hello" and 2, characters is 5, keep is 2, and the first 3 are skipped, leaving "lo". A
        // count above the text's length keeps all of it, and zero or less leaves the empty text.
        U32 keep = n > 0 ? (U64(n) < characters ? U32(n) : characters) : 0;
        U32 skip = utCharSkip(bytes, length, characters - keep);
        std::memmove(bytes, bytes + skip, length - skip);
        popTo(text.Offset + length - skip);
        return UTSUCCESS;
    }
    case FlatOp::LEN:
        // The count is computed before numberResult writes its eight bytes over the text it was
        // counted from.
        return numberResult(start, F64(utCharCount(bytes, length)), EV_NUMBER, type);
    default:  // NUMVAL
        return numberResult(start, flatStringToDouble(bytes, length), EV_NUMBER, type);
    }
}

UtStatus FlatOpStream::Evaluation::substring(const Node& node, U32 start, S16* type,
                                             bool* isNull) {
    U16 arguments = expGetOperandCount(node.Start);
    if (arguments < 2 || arguments > 3)
        return malformed();
    Operands operands = operandsOf(node);
    Value text;
    if (operand(&operands, &text) != UTSUCCESS)
        return UTFAILURE;
    if (text.Null)
        return nullResult(start, isNull);
    F64 from = 0, count = 0;
    if (numberOperand(&operands, &from, isNull) != UTSUCCESS)
        return UTFAILURE;
    if (!*isNull && arguments == 3 && numberOperand(&operands, &count, isNull) != UTSUCCESS)
        return UTFAILURE;
    if (*isNull)
        return nullResult(start, isNull);
    *type = text.Type;
    U8* bytes = at(text.Offset);
    S64 first = toWhole(from);
    // Without a third argument the byte length stands in for the character count. It is never less
    // than the number of characters, so the rest of the text is taken.
    S64 characters = arguments == 3 ? toWhole(count) : S64(text.Length);
    if (first < 1 || characters < 1) {
        popTo(text.Offset);
        return UTSUCCESS;
    }
    // For "hello", 2 and 3, first - 1 = 1 character is skipped, so begin is 1 and rest is 4. Three
    // more characters put end at 4, and bytes 1 to 3, "ell", move to the front. A start past the
    // end gives begin equal to the length and so the empty text.
    U32 begin = U64(first - 1) < text.Length ? utCharSkip(bytes, text.Length, U32(first - 1))
                                             : text.Length;
    U32 rest = text.Length - begin;
    U32 end = begin + (U64(characters) < rest ? utCharSkip(bytes + begin, rest, U32(characters))
                                              : rest);
    std::memmove(bytes, bytes + begin, end - begin);
    popTo(text.Offset + end - begin);
    return UTSUCCESS;
}

UtStatus FlatOpStream::Evaluation::dateFunction(const Node& node, U32 start, S16* type,
                                                bool* isNull) {
    U16 arguments = 1;
    // Only DTOC and TTOC take optional arguments, so the operand count is read for them alone.
    // DTOC accepts a format and a separator, TTOC just a format.
    if (node.Op == FlatOp::DTOC || node.Op == FlatOp::TTOC) {
        arguments = expGetOperandCount(node.Start);
        if (arguments < 1 || arguments > (node.Op == FlatOp::DTOC ? 3 : 2))
            return malformed();
    }
    // The arguments are read in order, and each one is skipped once an earlier one was NULL. A
    // NULL in any of them makes the whole result NULL.
    Operands operands = operandsOf(node);
    F64 date = 0;
    if (numberOperand(&operands, &date, isNull) != UTSUCCESS)
        return UTFAILURE;
    if (*isNull)
        return nullResult(start, isNull);
    F64 format = 0;
    if (arguments >= 2 && numberOperand(&operands, &format, isNull) != UTSUCCESS)
        return UTFAILURE;
    U8 separator = '/';
    if (!*isNull && arguments == 3) {
        Value text;
        if (operand(&operands, &text) != UTSUCCESS)
            return UTFAILURE;
        *isNull = text.Null;
        // Only a one-byte character can stand between the fields.
        separator = text.Length == 0 ? 0 : at(text.Offset)[0] < 0x80 ? at(text.Offset)[0] : '/';
    }
    if (*isNull)
        return nullResult(start, isNull);
    // The format code is cut to its low 16 bits, the width the date routines take.
    U16 code = U16(toWhole(format) & 0xFFFF);
    U16 year, month, day;
    U8 out[24];
    switch (node.Op) {
    case FlatOp::MONTH:
    case FlatOp::DAY:
    case FlatOp::YEAR:
        JulianToYrMoDy(date, &year, &month, &day);
        return numberResult(start,
                            node.Op == FlatOp::MONTH ? month : node.Op == FlatOp::DAY ? day : year,
                            EV_NUMBER, type);
    case FlatOp::DAYOFWEEK:
        return numberResult(start, dayOfWeek(date), EV_NUMBER, type);
    case FlatOp::DTOS:
        JulianToString(date, 12, 0, out);
        break;
    case FlatOp::DTOC:
        JulianToString(date, code, separator, out);
        break;
    default:  // TTOC
        TimestampToString(date, code, out);
        break;
    }
    return result(start, out, U32(std::strlen(reinterpret_cast<char*>(out))), EV_VARCHAR, type);
}

UtStatus FlatOpStream::Evaluation::dateFromText(const Node& node, U32 start, S16* type,
                                                bool* isNull) {
    U16 arguments = expGetOperandCount(node.Start);
    if (arguments < 1 || arguments > 3)
        return malformed();
    Operands operands = operandsOf(node);
    Value text;
    if (operand(&operands, &text) != UTSUCCESS)
        return UTFAILURE;
    if (text.Null)
        return nullResult(start, isNull);
    F64 format = 0;
    if (arguments >= 2 && numberOperand(&operands, &format, isNull) != UTSUCCESS)
        return UTFAILURE;
    U8 separator = '/';
    if (!*isNull && arguments == 3) {
        Value sep;
        if (operand(&operands, &sep) != UTSUCCESS)
            return UTFAILURE;
        *isNull = sep.Null;
        separator = sep.Null || sep.Length == 0 ? 0 : at(sep.Offset)[0];
    }
    if (*isNull)
        return nullResult(start, isNull);
    F64 date = FLAT_BLANK_DATE;
    if (flatStringToJulianDays(at(text.Offset), text.Length, U16(toWhole(format) & 0xFFFF),
                               separator, Info.getCenturyBoundary(), &date) != UTSUCCESS) {
        // Text that is no date reads as the blank date.
        UtErrorKeeper::clearLastError();
        date = FLAT_BLANK_DATE;
    }
    // Under ANSI rules there is no blank date, so unreadable text becomes NULL. In the other mode
    // the marker value goes on and takes part in comparisons and arithmetic as a blank date.
    if (date == FLAT_BLANK_DATE && Info.isAnsiSql())
        return nullResult(start, isNull);
    return numberResult(start, date, EV_DATE, type);
}

UtStatus FlatOpStream::Evaluation::between(const Node& node, U32 start, S16* type,
                                           bool* isNull) {
    // x BETWEEN a AND b is x >= a AND x <= b in three-valued logic: a NULL
    // bound leaves the result unknown unless the other bound already makes
    // it false, so that NOT BETWEEN never selects a row it cannot decide.
    Operands operands = operandsOf(node);
    // The tested value is evaluated once and stays on the stack for both bounds. With 5 BETWEEN
    // NULL AND 3 the low bound is unknown, but 5 <= 3 fails, so the answer is false. With 5
    // BETWEEN NULL AND 9 nothing decides and it is NULL.
    Value value, low, high;
    if (operand(&operands, &value) != UTSUCCESS)
        return UTFAILURE;
    if (value.Null)
        return nullResult(start, isNull);
    if (readOperand(&operands, &low) != UTSUCCESS)
        return UTFAILURE;
    if (!low.Null && !compare(FlatOp::GE, value, low))
        return logicalResult(start, false, type);
    if (readOperand(&operands, &high) != UTSUCCESS)
        return UTFAILURE;
    if (!high.Null && !compare(FlatOp::LE, value, high))
        return logicalResult(start, false, type);
    if (low.Null || high.Null)
        return nullResult(start, isNull);
    return logicalResult(start, true, type);
}

UtStatus FlatOpStream::Evaluation::strFunction(const Node& node, U32 start, S16* type,
                                               bool* isNull) {
    U16 arguments = expGetOperandCount(node.Start);
    if (arguments < 1 || arguments > 3)
        return malformed();
    Operands operands = operandsOf(node);
    // The defaults are a field of ten places without decimals; the optional arguments overwrite
    // them.
    F64 x = 0, length = 10, decimals = 0;
    if (numberOperand(&operands, &x, isNull) != UTSUCCESS)
        return UTFAILURE;
    if (!*isNull && arguments >= 2 && numberOperand(&operands, &length, isNull) != UTSUCCESS)
        return UTFAILURE;
    if (!*isNull && arguments == 3 && numberOperand(&operands, &decimals, isNull) != UTSUCCESS)
        return UTFAILURE;
    if (*isNull)
        return nullResult(start, isNull);
    S64 width = toWhole(length);
    S64 places = toWhole(decimals);
    // Negative decimals count as none. The decimals must be fewer than the width, which also
    // refuses a width of zero or less, because places is at least 0 by now.
    if (places < 0)
        places = 0;
    if (places >= width)
        return fail(FLATMSG_TOO_MANY_DECIMALS);
    U32 offset = 0;
    if (Info.pushOperand(U32(width < 0x10000 ? width : 0x10000), &offset) != UTSUCCESS)
        return UTFAILURE;
    formatStr(x, width, places, at(offset));
    *type = EV_VARCHAR;
    return UTSUCCESS;
}

UtStatus FlatOpStream::Evaluation::numberFunction(const Node& node, U32 start, S16* type,
                                                  bool* isNull) {
    Operands operands = operandsOf(node);
    Value a;
    if (readOperand(&operands, &a) != UTSUCCESS)
        return UTFAILURE;
    if (a.Null)
        return nullResult(start, isNull);
    F64 x = numberOf(bytesOf(a), a.Length);
    if (node.Op == FlatOp::INT)
        return numberResult(start, std::trunc(x), EV_NUMBER, type);
    Value b;
    if (readOperand(&operands, &b) != UTSUCCESS)
        return UTFAILURE;
    if (b.Null)
        return nullResult(start, isNull);
    F64 y = numberOf(bytesOf(b), b.Length);
    if (node.Op == FlatOp::ROUND)
        return numberResult(start, roundHalfAway(x, y), EV_NUMBER, type);
    // Written as negations so that a tie keeps the first operand. If either operand is a date the
    // result is tagged as a date, whichever of the two was picked.
    bool first = node.Op == FlatOp::MIN ? !(y < x) : !(y > x);
    S16 resultType = a.Type == EV_DATE || b.Type == EV_DATE ? EV_DATE : EV_NUMBER;
    return numberResult(start, first ? x : y, resultType, type);
}

UtStatus FlatOpStream::Evaluation::conditional(const Node& node, U32 start, S16* type,
                                               bool* isNull) {
    Operands operands = operandsOf(node);
    Value condition;
    if (operand(&operands, &condition) != UTSUCCESS)
        return UTFAILURE;
    if (condition.Null)
        return nullResult(start, isNull);
    bool chosen = truthOf(at(condition.Offset), condition.Length, condition.Type);
    // The condition's bytes go before a branch is evaluated, so the branch's value starts at the
    // node's own offset and is the result as it stands. Only the chosen branch runs. A branch left
    // unread needs no skipping, since evaluate has already moved past the entire node. A NULL
    // condition gives NULL, not the second branch.
    popTo(start);
    if (!chosen)
        skipOperand(&operands);
    Value branch;
    if (operand(&operands, &branch) != UTSUCCESS)
        return UTFAILURE;
    *type = branch.Type;
    *isNull = branch.Null;
    return UTSUCCESS;
}

UtStatus FlatOpStream::Evaluation::subQueryValue(const Node& node, bool exists, U32 start,
                                                 S16* type, bool* isNull) {
    FlatSubQueryRows* rows = Stream.getSubQuery(getSubQueryIndex(node.Start));
    if (!rows)
        return malformed();
    if (rows->isCorrelatedSubQuery())
        rows->resetCorrelatedSubQuery();
    // EXISTS asks only whether there is a row. It reads no column, and its answer is true or false
    // but not NULL.
    if (exists) {
        unsigned int any = 0;
        if (rows->hasRows(&any) != UTSUCCESS)
            return UTFAILURE;
        return logicalResult(start, any != 0, type);
    }
    U16 status = 0;
    if (rows->getRandomRow(1, &status) != UTSUCCESS)
        return UTFAILURE;
    if (status != SUBQUERY_ROW_PRESENT)
        return nullResult(start, isNull);
    if (pushChunks(
            [&](FlatDataValue* v, S16* t, U32* p, S16* s) {
                return rows->getFirstColumnValue(v, t, p, s);
            },
            type, isNull) != UTSUCCESS)
        return UTFAILURE;
    // The first row's value is already on the stack when the second row is asked for. A second row
    // is an error even if the first value was NULL, and evaluate then removes the pushed value.
    if (rows->getRandomRow(2, &status) != UTSUCCESS)
        return UTFAILURE;
    if (status == SUBQUERY_ROW_PRESENT)
        return fail(FLATMSG_SUBQUERY_ROWS);
    return UTSUCCESS;
}

UtStatus FlatOpStream::Evaluation::textOf(const Node& node, U32 start, S16* type,
                                          bool* isNull) {
    Operands operands = operandsOf(node);
    Value a;
    if (operand(&operands, &a) != UTSUCCESS)
        return UTFAILURE;
    if (a.Null)
        return nullResult(start, isNull);
    // Text and binary values already have the right bytes at the right place, so only their type
    // changes.
    if (isString(a.Type) || isBinary(a.Type)) {
        *type = EV_VARCHAR;
        return UTSUCCESS;
    }
    if (a.Type == EV_LOGICAL) {
        const char* word = truthOf(at(a.Offset), a.Length, a.Type) ? "True" : "False";
        return result(start, word, U32(std::strlen(word)), EV_VARCHAR, type);
    }
    F64 x = numberOf(at(a.Offset), a.Length);
    U8 text[32];
    U32 length = 0;
    if (a.Type == EV_DATE) {
        JulianToString(x, 0, '/', text);
        length = 8;
    } else if (BaseConvertNum(INTERNAL_TYPE_F64, &x, sizeof x, INTERNAL_TYPE_STRING, text, 23,
                              0, 0, nullptr, &length) != UTSUCCESS) {
        return UTFAILURE;
    }
    return result(start, text, length, EV_VARCHAR, type);
}

// --- FlatOpStream's evaluating operations -----------------------------------------

UtStatus flatCellNumber(FlatDataValue* value, U32 precision, S16 scale, F64* number) {
    // Tries the direct reading first and uses the general conversion for whatever that declines.
    // Diagnostics come from the second step only, so a short cell or a decimal too large for a
    // double is reported in the same way as other failed conversions.
    if (readNumberCell(*value, number))
        return UTSUCCESS;
    return value->convertData(INTERNAL_TYPE_F64, number, sizeof *number, S16(precision), scale,
                              nullptr);
}

// Gives two plain doubles the order that evalCompareValues gives two numbers, so code that
// compares without the stack agrees with the evaluator.
bool flatNumbersCompare(FlatOp op, F64 a, F64 b) { return holds(op, sign(a, b)); }

UtStatus FlatOpStream::evaluateExpression(FlatDataValue* value) {
    if (!GlobalInfo || !CompiledExpr)
        return malformed();
    if (GlobalInfo->createStack() != UTSUCCESS || checkCompiledExpr() != UTSUCCESS)
        return UTFAILURE;
    // The starting offset need not be 0: an expression can be evaluated while another one is under
    // way on the same stack. All paths put the top back here.
    U32 start = GlobalInfo->getEvaluatorStackOffset();
    Node top = nodeAt(CompiledExpr);

    S16 type = 0;
    bool isNull = false;
    const U8* buffer = nullptr;
    // There are three sources for the result. A text constant is lent straight from the stream, a
    // binary constant too large for the present stack is decoded into memory that the cell owns,
    // and everything else is evaluated on the stack.
    U32 length = 0;
    if (top.Op == FlatOp::CHR_CONST) {
        // Borrowed from the stream.
        buffer = top.Payload;
        length = constantTextLength(top);
        type = EV_VARCHAR;
    } else if (top.Op == FlatOp::BIN_CONST &&
               constantTextLength(top) / 2 >= GlobalInfo->getEvaluatorStackLen()) {
        length = constantTextLength(top) / 2;
        U8* owned = static_cast<U8*>(std::malloc(length));
        if (!owned)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        if (dehexify(top.Payload, length * 2, owned, length) != UTSUCCESS) {
            std::free(owned);
            return UTFAILURE;
        }
        value->setValueBuffer(owned, true);
        value->setValueLength(length);
        value->setFormat(INTERNAL_TYPE_RAW);
        value->setOffset(0);
        value->setBytesRemaining(0);
        return UTSUCCESS;
    } else {
        const U8* expr = CompiledExpr;
        if (Evaluation(*this).evaluate(&expr, &type, &isNull) != UTSUCCESS) {
            GlobalInfo->setEvaluatorStackPtr(start);
            return UTFAILURE;
        }
        buffer = GlobalInfo->getEvaluatorStackOffsetPtr(start);
        length = GlobalInfo->getEvaluatorStackOffset() - start;
    }
    // The space is given back although the cell will point into it. The bytes stay readable in the
    // free part until something is pushed, so the caller must use or copy the value before the
    // next evaluation on this stack.
    GlobalInfo->setEvaluatorStackPtr(start);

    if (isNull) {
        value->nullifyValue();
        return UTSUCCESS;
    }
    InternalType format;
    switch (type) {
    case EV_CHAR:
    case EV_VARCHAR:
        // Blank text and the blank date become NULL only at the outermost level. A subexpression
        // hands them on as they are, because the expression around it may still compare or join
        // them.
        if (allBlanksMeansNull() && !SubExpression && strRightTrim(buffer, length) == 0) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        format = INTERNAL_TYPE_STRING;
        break;
    case EV_LOGICAL:
        format = INTERNAL_TYPE_BIT1;
        break;
    case EV_BINARY:
    case EV_LONG_BINARY:
        format = INTERNAL_TYPE_RAW;
        break;
    case EV_DATE:
        if (!SubExpression && length == sizeof(F64) && readF64(buffer) == FLAT_BLANK_DATE) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        format = INTERNAL_TYPE_F64;
        break;
    case EV_NUMBER:
        format = INTERNAL_TYPE_F64;
        break;
    default:
        // Nothing of a type the evaluator keeps: the cell stays as it was.
        return UTSUCCESS;
    }
    // The cell borrows the bytes and must not free them. Setting the length also marks the value
    // as not NULL, so a length of 0 gives the empty value.
    value->setValueBuffer(const_cast<U8*>(buffer), false);
    value->setValueLength(length);
    value->setFormat(format);
    value->setOffset(0);
    value->setBytesRemaining(0);
    return UTSUCCESS;
}

UtStatus FlatOpStream::evalOperand(const U8** expr, S16* datatype, bool* isNull) {
    // Evaluates one node for a caller outside the walk. The result stays on the shared stack and
    // *expr moves past the node, so the caller has to note the stack offset beforehand to find the
    // value and to remove it afterwards.
    if (!GlobalInfo || !*expr)
        return malformed();
    // A node given from outside is checked each time: it need not be one
    // of the checked stream's nodes.
    if (GlobalInfo->createStack() != UTSUCCESS ||
        expCheckNode(*expr, regionOf(CompiledExpr, *expr)) != UTSUCCESS)
        return UTFAILURE;
    return Evaluation(*this).evaluate(expr, datatype, isNull);
}

UtStatus FlatOpStream::evalConvertValue(FlatDataValue* value, S16* type, bool* isNull,
                                        S16 sqlType, U32 precision, S16 scale) {
    FlatOpStreamGlobalInfo& info = *GlobalInfo;
    *isNull = false;
    if (value->isValueNull()) {
        // Outside ANSI mode a NULL date becomes the blank date, a real value that comparisons can
        // handle. This holds for the DATE type alone; a NULL time or timestamp stays NULL.
        if (sqlType == SQL_TYPE_DATE && !info.isAnsiSql()) {
            *type = EV_DATE;
            return info.pushOperand(&FLAT_BLANK_DATE, sizeof FLAT_BLANK_DATE);
        }
        // Where blanks mean NULL, a NULL text column is pushed as a full column of blanks. It is
        // tagged fixed-width, so trailing blanks do not count and it equals both an empty and an
        // all-blank text.
        if ((sqlType == SQL_CHAR || sqlType == SQL_VARCHAR) && info.isAllBlanksMeansNull()) {
            U32 offset = 0;
            if (info.pushOperand(precision, &offset) != UTSUCCESS)
                return UTFAILURE;
            std::memset(info.getEvaluatorStackOffsetPtr(offset), ' ', precision);
            *type = EV_CHAR;
            return UTSUCCESS;
        }
        *type = sqlType;
        *isNull = true;
        return UTSUCCESS;
    }
    const void* bytes = value->getValueBuffer();
    U32 length = value->getValueLength();
    // A missing buffer is allowed only for an empty value. This guards the copies below, which
    // rely on the length alone.
    if (!bytes && length > 0)
        return malformed();

    switch (sqlType) {
    // Converted before the push: the cell may lie in the stack's free part
    // (a nested evaluation's result), which growing the stack moves.
    case SQL_BIT: {
        *type = EV_LOGICAL;
        U8 bit = 0;
        if (value->convertData(INTERNAL_TYPE_BIT1, &bit, 1, S16(precision), scale, nullptr) !=
            UTSUCCESS)
            return UTFAILURE;
        return info.pushOperand(&bit, 1);
    }
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: {
        bool dateTime = sqlType == SQL_TYPE_DATE || sqlType == SQL_TYPE_TIME ||
                        sqlType == SQL_TYPE_TIMESTAMP;
        *type = dateTime ? EV_DATE : EV_NUMBER;
        // A value that is already a double needs no conversion and is copied as it is, for numbers
        // and dates alike.
        if (value->getFormat() == INTERNAL_TYPE_F64 && length == sizeof(F64))
            return pushBytes(info, bytes, length);
        F64 number = 0;
        UtStatus converted =
            dateTime ? value->convertDateTime(INTERNAL_TYPE_F64, &number, sizeof number,
                                              S16(precision), scale, nullptr)
                     : flatCellNumber(value, precision, scale, &number);
        if (converted != UTSUCCESS)
            return UTFAILURE;
        return pushBytes(info, &number, sizeof number);
    }
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
        *type = sqlType == SQL_CHAR ? EV_CHAR : sqlType == SQL_VARCHAR ? EV_VARCHAR : EV_BINARY;
        return pushBytes(info, bytes, length);
    case SQL_LONGVARCHAR:
    case SQL_LONGVARBINARY: {
        // Long values take part only up to the compare size.
        *type = sqlType == SQL_LONGVARCHAR ? EV_VARCHAR : EV_LONG_BINARY;
        U32 limit = info.getMaxBlobCompareSize();
        U32 from = value->getOffset();
        // The limit applies to the position in the whole value, not to one chunk. With a limit of
        // 100, a chunk of 50 bytes that starts at 80 has room 20, so 20 bytes are pushed. Setting
        // the remaining bytes to 0 then makes pushChunks stop instead of fetching data that would
        // be dropped.
        U32 room = from < limit ? limit - from : 0;
        if (length >= room) {
            length = room;
            value->setBytesRemaining(0);
        }
        return info.pushOperand(bytes, length);
    }
    default:
        *type = sqlType;
        return UTSUCCESS;
    }
}

bool FlatOpStream::evalCompareValues(FlatOp op, const U8* arg1, U32 len1, S16 type1,
                                     const U8* arg2, U32 len2, S16 type2) const {
    return holds(op, compareSign(arg1, len1, type1, arg2, len2, type2, isIntlSort()));
}

int FlatOpStream::evalCompareValues2(FlatOp op, const U8* arg1, U32 len1, S16 type1,
                                     const U8* arg2, U32 len2, S16 type2) const {
    // Returns 0 when the pair satisfies op, otherwise the direction in which a sorted search
    // should go on: below 0 towards smaller second values, above 0 towards larger ones. This is
    // not the sign of the comparison: for LT, 7 against 5 has r = 1 and fails, and the answer 1
    // asks for a larger value.
    int r = compareSign(arg1, len1, type1, arg2, len2, type2, isIntlSort());
    if (holds(op, r))
        return 0;
    switch (op) {
    case FlatOp::GT:
    case FlatOp::GE:
        return -1;  // a smaller value may satisfy it
    case FlatOp::LT:
    case FlatOp::LE:
        return 1;
    default:
        // For EQ the sign does tell the way: if arg1 is smaller than the probed value, the match
        // can only lie further down.
        return r < 0 ? -1 : 1;
    }
}

UtStatus FlatOpStream::evalSubQuery(FlatOp op, FlatOp vectorOp, U16 index, const U8* arg1,
                                    U32 len1, S16 type1, bool* result, bool* isNull) {
    *isNull = false;
    FlatSubQueryRows* rows = getSubQuery(index);
    if (!GlobalInfo || !rows)
        return malformed();
    if (GlobalInfo->createStack() != UTSUCCESS)
        return UTFAILURE;
    // The subquery's values go onto the stack after arg1, which is copied
    // there first so that growing the stack cannot leave it behind.
    U32 start = GlobalInfo->getEvaluatorStackOffset();
    // The copy gives the argument an offset, which subQueryCompare uses to find it again after
    // each fetched row.
    if (GlobalInfo->pushOperand(arg1, len1) != UTSUCCESS)
        return UTFAILURE;
    UtStatus status =
        Evaluation(*this).subQueryCompare(op, vectorOp, rows, start, len1, type1, result);
    // Restores the top after success and failure alike, which removes both the copied argument and
    // any row value that a failure left behind.
    GlobalInfo->setEvaluatorStackPtr(start);
    return status;
}
