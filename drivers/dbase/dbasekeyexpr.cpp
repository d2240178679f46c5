/*
 * Turns the text of an index key expression into a tree of nodes and computes a record's key from
 * that tree. compile runs a recursive descent parser over the text, which checks names, types and
 * lengths against the table's fields, so evaluate can walk the tree with no error path. A
 * character key is produced by write, which asks a node for a range of its bytes; a lone number or
 * date goes through number and is stored as a double. evaluate needs an earlier compile that
 * succeeded, since it uses the tree unchecked.
 */
#include "dbasekeyexpr.h"

#include "dbasefileformat.h"
#include "dbasemsg.h"
#include "dbasendx.h"
#include "dbasetypes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The kind tells which members of a node count and how write treats it. parseStr and the DTOS
// branch of parseCall change the kind of a KEYNODE_NUMBER node in place, so such a node keeps the
// field data parseField gave it.
enum DbaseKeyKind : U8 {
    KEYNODE_FIELD,   // a character field's bytes
    KEYNODE_NUMBER,  // a numeric or date field's value (a key of its own only)
    KEYNODE_CONCAT,  // the children's bytes one after the other
    KEYNODE_UPPER,   // the child's bytes, ASCII letters upper-cased
    KEYNODE_STR,     // a numeric field's value as text
    KEYNODE_SLICE,   // Length bytes of the child from Start
};

// Function arguments and parentheses nest no deeper than this.
constexpr int KEY_MAX_NESTING = 32;
constexpr U16 STR_DEFAULT_LENGTH = 10;
// writeStr sizes its text buffer from this, so the limit checked in parseStr is also what keeps
// its padding and asterisks inside that buffer.
constexpr U16 STR_MAX_LENGTH = 255;
constexpr U8 STR_MAX_DECIMALS = 15;

// The number written as text in an N or F field; blank (or not a number) is 0.
double readTextNumber(const U8* p, U16 length)
{
    std::string_view text(reinterpret_cast<const char*>(p), length);
    std::size_t begin = text.find_first_not_of(' ');
    // An all-blank field has to leave here, because the trimming below counts on a first and a
    // last character that are not blank.
    if (begin == std::string_view::npos)
        return 0;
    text = text.substr(begin, text.find_last_not_of(' ') - begin + 1);
    // from_chars reads a leading minus but not a plus, so "+12" would otherwise come out as 0.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    // Parsing stops at the first character that does not belong to the number, and what follows is
    // ignored: "12 3" gives 12. A value out of a double's range gives 0, like text that is no
    // number.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        return 0;
    return value;
}

// The Julian day number of a YYYYMMDD date; a blank date is 0.
double readJulianDay(const U8* p)
{
    U32 date = 0;
    for (int i = 0; i < 8; i++) {
        // One character that is no digit makes the whole date 0, so a partly filled date counts as
        // a blank one.
        if (p[i] < '0' || p[i] > '9')
            return 0;
        date = date * 10 + U32(p[i] - '0');
    }
    // 20240315 splits into 20240315 / 10000 = 2024, 202403 % 100 = 3 and 20240315 % 100 = 15.
    return double(dbaseJulianDay(S32(date / 10000), date / 100 % 100, date % 100));
}

// Decides which fields parseField accepts besides type C; they become KEYNODE_NUMBER nodes. A type
// added here also needs its decoding in DbaseKeyNode::number, whose default reads the field as
// text.
bool isNumberField(const DbaseField& field)
{
    switch (field.Type) {
    case 'N':
    case 'F':
    case 'D':
    case 'I':
    case '+':
    case 'Y':
    case 'O':
        return true;
    case 'B':  // the double of the FoxPro family; a dBASE binary memo is 10 or 4 bytes
        return field.Length == 8;
    default:
        return false;
    }
}

}  // namespace

// One step of a compiled expression, owning the nodes it takes its bytes from. It stands outside
// the unnamed namespace because the header declares it for DbaseKeyExpr's Root. Neither write nor
// number changes a node, and the record is passed in on each call.
class DbaseKeyNode {
public:
    explicit DbaseKeyNode(DbaseKeyKind kind) : Kind(kind) {}

    DbaseKeyKind Kind;
    // Stays 0 for a KEYNODE_NUMBER node, which has no text form until STR or DTOS gives it one.
    U16 Length = 0;  // bytes of a character value
    U16 Field = 0;   // index of the field read
    // Still 'D' after DTOS has turned the node into a KEYNODE_FIELD; compile tells a date's text
    // from a true character field by it.
    char FieldType = 0;
    bool SortableInteger = false;  // an I or + field stored as dBASE 7 stores it
    U32 Offset = 0;
    // The field's width in the record. It is kept apart from Length because STR sets Length to the
    // width of its result: STR(N, 5) on a field of 12 bytes reads 12 and yields 5.
    U16 FieldLength = 0;
    U16 Start = 0;     // KEYNODE_SLICE: the child's first byte taken
    U8 Decimals = 0;   // KEYNODE_STR
    std::vector<std::unique_ptr<DbaseKeyNode>> Children;

    // Bytes [from, from + count) of the value into out.
    void write(const U8* record, U8* out, U16 from, U16 count) const;
    double number(const U8* record) const;

private:
    void writeStr(const U8* record, U8* out, U16 from, U16 count) const;
};

// Decodes the field's raw bytes by its type; Kind plays no part, so writeStr can call it on a
// KEYNODE_STR node. Types N and F take the default branch.
double DbaseKeyNode::number(const U8* record) const
{
    const U8* p = record + Offset;
    switch (FieldType) {
    case 'D':
        return readJulianDay(p);
    case 'I':
    case '+':
        return double(SortableInteger ? dbaseGetSortableInteger(p) : S32(dbaseGetU32(p)));
    case 'Y':
        // The field holds a whole number of ten-thousandths: 12345 stands for 1.2345.
        return double(S64(dbaseGetU64(p))) / 10000.0;
    case 'O':
        return dbaseGetSortableDouble(p);
    case 'B':
        return dbaseDoubleFromBits(dbaseGetU64(p));
    default:
        return readTextNumber(p, FieldLength);
    }
}

// Fills exactly count bytes of out and checks no bounds: from + count must not exceed the node's
// Length. Working on ranges lets slices and joins write straight into the key without a scratch
// buffer.
void DbaseKeyNode::write(const U8* record, U8* out, U16 from, U16 count) const
{
    switch (Kind) {
    case KEYNODE_FIELD:
        std::memcpy(out, record + Offset + from, count);
        return;
    case KEYNODE_CONCAT: {
        // Start and end are the child's place in the joined text, and only the overlap with the
        // wanted range is written. With children of 5 and 10 bytes, from 3 and count 4, the first
        // child gives its bytes 3 and 4, the second its bytes 0 and 1 at out + 2. The U16 sums
        // cannot wrap because append limits the total length.
        U16 start = 0;
        for (const auto& child : Children) {
            U16 end = U16(start + child->Length);
            if (end > from && start < from + count) {
                U16 first = std::max(from, start);
                U16 last = std::min<U16>(end, U16(from + count));
                child->write(record, out + (first - from), U16(first - start), U16(last - first));
            }
            start = end;
        }
        return;
    }
    case KEYNODE_UPPER:
        // The child writes first, then its bytes are changed in place. Bytes outside a to z stay
        // as they are and the length never changes, so ranges of this node and of its child match
        // one to one.
        Children[0]->write(record, out, from, count);
        for (U16 i = 0; i < count; i++)
            if (out[i] >= 'a' && out[i] <= 'z')
                out[i] = U8(out[i] - 'a' + 'A');
        return;
    case KEYNODE_STR:
        writeStr(record, out, from, count);
        return;
    case KEYNODE_SLICE:
        // Shifts the range into the child: with Start 2, byte 3 of the slice is byte 5 of the
        // child. parseSlice keeps Start + Length within the child's Length.
        Children[0]->write(record, out, U16(Start + from), count);
        return;
    case KEYNODE_NUMBER:
        return;  // a numeric key is never written as bytes
    }
}

// Right-aligned in Length characters, rounded to Decimals; a number that
// does not fit is all asterisks.
void DbaseKeyNode::writeStr(const U8* record, U8* out, U16 from, U16 count) const
{
    // Halves round away from zero, and a value that rounds to zero has no sign.
    double scale = std::pow(10.0, Decimals);
    // With no decimals 2.5 becomes 3 and -2.5 becomes -3; left to snprintf, a tie could go to the
    // even digit. -0.3 rounds to -0, which would print as "-0" without the test below.
    double value = std::round(number(record) * scale) / scale;
    if (value == 0)
        value = 0;
    char text[STR_MAX_LENGTH + 64];
    int written = std::isfinite(value)
                      ? std::snprintf(text, sizeof text, "%*.*f", int(Length), int(Decimals), value)
                      : -1;
    // snprintf returns the length the whole text needs even when the buffer cut it off, so a huge
    // number is caught here too.
    if (written < 0 || written > Length)
        std::memset(text, '*', Length);
    // The whole text is built even for a part of it, since the padding depends on the full width:
    // 42 in 5 characters is three blanks and "42", and from 3 with count 2 gives "42".
    std::memcpy(out, text + from, count);
}

// --- Compiling --------------------------------------------------------------------

namespace {

// Recursive descent over the text, one instance per compile. It keeps a view of the text and a
// reference to the fields, so both must outlive it. A parse method returns null on failure, with
// the reason already in Fault.
class DbaseKeyParser {
public:
    DbaseKeyParser(std::string_view text, const std::vector<DbaseField>& fields,
                   DbaseFlavor flavor)
        : Text(text), Fields(fields), Flavor(flavor)
    {
    }

    std::unique_ptr<DbaseKeyNode> parseAll()
    {
        std::unique_ptr<DbaseKeyNode> root = parseExpression(0);
        if (root && !atEnd())
            return fail("unexpected text after the expression");
        return root;
    }
    const std::string& getFault() const { return Fault; }
    const std::vector<U16>& getReadFields() const { return ReadFields; }

private:
    std::unique_ptr<DbaseKeyNode> fail(std::string fault)
    {
        // The first fault wins, as callers report their own on the way out: STR(NOPE) is reported
        // as an unknown field, not as STR lacking a numeric one.
        if (Fault.empty())
            Fault = std::move(fault);
        return nullptr;
    }

    void skipBlanks()
    {
        while (Position < Text.size() && (Text[Position] == ' ' || Text[Position] == '\t'))
            Position++;
    }
    bool atEnd()
    {
        skipBlanks();
        return Position == Text.size();
    }
    bool peek(char c)
    {
        skipBlanks();
        return Position < Text.size() && Text[Position] == c;
    }
    bool take(char c)
    {
        skipBlanks();
        if (Position < Text.size() && Text[Position] == c) {
            Position++;
            return true;
        }
        return false;
    }
    // Gives an empty view when no name starts here, which callers must test. The cast matters:
    // isalnum is undefined for a negative char.
    std::string_view name()
    {
        skipBlanks();
        std::size_t begin = Position;
        while (Position < Text.size() &&
               (std::isalnum(static_cast<unsigned char>(Text[Position])) || Text[Position] == '_'))
            Position++;
        return Text.substr(begin, Position - begin);
    }
    // Reads at most 6 digits, so stol cannot overflow; a seventh stays in the text and fails as an
    // unexpected character. No sign is accepted, which leaves -1 free in parseSlice to mean that
    // no length was given.
    bool integer(long* value)
    {
        skipBlanks();
        std::size_t begin = Position;
        while (Position < Text.size() && Position - begin < 6 &&
               std::isdigit(static_cast<unsigned char>(Text[Position])))
            Position++;
        if (Position == begin)
            return false;
        *value = std::stol(std::string(Text.substr(begin, Position - begin)));
        return true;
    }

    std::unique_ptr<DbaseKeyNode> character(std::unique_ptr<DbaseKeyNode> node)
    {
        if (node && node->Kind == KEYNODE_NUMBER)
            return fail("a number or date where text is needed");
        return node;
    }

    // term ("+" term)*: joined terms must be text.
    std::unique_ptr<DbaseKeyNode> parseExpression(int nesting)
    {
        if (nesting > KEY_MAX_NESTING)
            return fail("nested too deeply");
        std::unique_ptr<DbaseKeyNode> term = parseTerm(nesting);
        // A single term is returned as it is, not wrapped, so a lone number or date remains a
        // KEYNODE_NUMBER root and gives a numeric key.
        if (!term || !peek('+'))
            return term;
        auto concat = std::make_unique<DbaseKeyNode>(KEYNODE_CONCAT);
        for (;;) {
            term = character(std::move(term));
            if (!term || !append(concat.get(), std::move(term)))
                return nullptr;
            if (!take('+'))
                return concat;
            term = parseTerm(nesting);
            if (!term)
                return nullptr;
        }
    }

    // A joined group in parentheses joins in as its parts.
    bool append(DbaseKeyNode* concat, std::unique_ptr<DbaseKeyNode> term)
    {
        // Added up as U32, because the sum of two U16 lengths could wrap and pass the test.
        if (U32(concat->Length) + term->Length > UINT16_MAX) {
            fail("the text joined is too long");
            return false;
        }
        concat->Length = U16(concat->Length + term->Length);
        if (term->Kind != KEYNODE_CONCAT) {
            concat->Children.push_back(std::move(term));
            return true;
        }
        // Taking over the parts keeps the tree flat, so (A+B)+C has three children and compile can
        // still list A, B and C as plain fields.
        for (auto& child : term->Children)
            concat->Children.push_back(std::move(child));
        return true;
    }

    std::unique_ptr<DbaseKeyNode> parseTerm(int nesting)
    {
        if (take('(')) {
            std::unique_ptr<DbaseKeyNode> inner = parseExpression(nesting + 1);
            if (inner && !take(')'))
                return fail("\")\" expected");
            return inner;
        }
        std::string_view word = name();
        if (word.empty())
            return fail("a field or function expected");
        // The parenthesis alone tells a call from a field, so a field named LEFT can still be used
        // as a key.
        if (!take('('))
            return parseField(word);
        std::unique_ptr<DbaseKeyNode> node = parseCall(word, nesting + 1);
        if (node && !take(')'))
            return fail("\")\" expected");
        return node;
    }

    std::unique_ptr<DbaseKeyNode> parseField(std::string_view word)
    {
        for (std::size_t i = 0; i < Fields.size(); i++) {
            const DbaseField& field = Fields[i];
            if (!dbaseEqualsIgnoringCase(word, field.Name))
                continue;
            if (field.Type != 'C' && !isNumberField(field))
                return fail("field " + std::string(word) + " cannot be a key");
            auto node = std::make_unique<DbaseKeyNode>(field.Type == 'C' ? KEYNODE_FIELD
                                                                         : KEYNODE_NUMBER);
            node->Field = U16(i);
            // A field is listed once however often it is read: UPPER(NAME)+NAME gives one entry.
            if (std::find(ReadFields.begin(), ReadFields.end(), node->Field) == ReadFields.end())
                ReadFields.push_back(node->Field);
            node->FieldType = field.Type;
            node->SortableInteger = dbaseIsSortableInteger(field, Flavor);
            node->Offset = field.Offset;
            node->FieldLength = field.Length;
            node->Length = field.Type == 'C' ? field.Length : 0;
            return node;
        }
        return fail("unknown field " + std::string(word));
    }

    // Reads the arguments only; parseTerm has taken the opening parenthesis and takes the closing
    // one. Nesting is already raised for the arguments.
    std::unique_ptr<DbaseKeyNode> parseCall(std::string_view function, int nesting)
    {
        if (dbaseEqualsIgnoringCase(function, "UPPER")) {
            std::unique_ptr<DbaseKeyNode> argument = character(parseExpression(nesting));
            if (!argument)
                return nullptr;
            auto node = std::make_unique<DbaseKeyNode>(KEYNODE_UPPER);
            node->Length = argument->Length;
            node->Children.push_back(std::move(argument));
            return node;
        }
        if (dbaseEqualsIgnoringCase(function, "DTOS")) {
            std::unique_ptr<DbaseKeyNode> argument = parseFieldArgument();
            if (!argument || argument->FieldType != 'D')
                return fail("DTOS takes a date field");
            argument->Kind = KEYNODE_FIELD;  // the field holds YYYYMMDD already
            argument->Length = 8;
            return argument;
        }
        if (dbaseEqualsIgnoringCase(function, "STR"))
            return parseStr();
        bool left = dbaseEqualsIgnoringCase(function, "LEFT");
        if (left || dbaseEqualsIgnoringCase(function, "SUBSTR"))
            return parseSlice(left, nesting);
        return fail("unknown function " + std::string(function));
    }

    std::unique_ptr<DbaseKeyNode> parseFieldArgument()
    {
        std::string_view word = name();
        if (word.empty())
            return fail("a field expected");
        return parseField(word);
    }

    std::unique_ptr<DbaseKeyNode> parseStr()
    {
        std::unique_ptr<DbaseKeyNode> node = parseFieldArgument();
        if (!node || node->Kind != KEYNODE_NUMBER || node->FieldType == 'D')
            return fail("STR takes a numeric field");
        long length = STR_DEFAULT_LENGTH;
        long decimals = 0;
        // Both numbers are optional, but a comma must be followed by one: STR(N) keeps 10 and 0,
        // STR(N, 8, 2) sets both.
        if (take(',') && (!integer(&length) || (take(',') && !integer(&decimals))))
            return fail("STR: a length and decimals expected");
        if (length < 1 || length > STR_MAX_LENGTH || decimals > STR_MAX_DECIMALS ||
            (decimals > 0 && decimals >= length))
            return fail("STR: length or decimals out of range");
        node->Kind = KEYNODE_STR;
        node->Length = U16(length);
        node->Decimals = U8(decimals);
        return node;
    }

    // SUBSTR(text, start [, length]) and LEFT(text, length): the part of
    // the text they name, no longer than the text has after start.
    std::unique_ptr<DbaseKeyNode> parseSlice(bool left, int nesting)
    {
        std::unique_ptr<DbaseKeyNode> argument = character(parseExpression(nesting));
        if (!argument)
            return nullptr;
        long start = 1;
        long length = -1;
        if (!take(',') || (!left && !integer(&start)))
            return fail(left ? "LEFT takes a length" : "SUBSTR takes a start");
        // For LEFT the comma was taken above, so its length is required here; for SUBSTR a second
        // comma announces one.
        if ((left || take(',')) && !integer(&length))
            return fail("a length expected");
        if (start < 1 || start > argument->Length || length == 0)
            return fail("the part taken lies outside the text");
        // SUBSTR(F, 3) on 8 bytes has 8 - 2 = 6 available and takes all 6 from Start 2; LEFT(F,
        // 20) on the same field is cut to 8.
        long available = argument->Length - (start - 1);
        auto node = std::make_unique<DbaseKeyNode>(KEYNODE_SLICE);
        node->Start = U16(start - 1);
        node->Length = U16(length < 0 || length > available ? available : length);
        node->Children.push_back(std::move(argument));
        return node;
    }

    std::string_view Text;
    const std::vector<DbaseField>& Fields;
    DbaseFlavor Flavor;
    std::size_t Position = 0;
    std::string Fault;
    std::vector<U16> ReadFields;
};

}  // namespace

// Defined here, where DbaseKeyNode is complete, because destroying the unique_ptr Root needs the
// full type.
DbaseKeyExpr::DbaseKeyExpr() = default;
DbaseKeyExpr::~DbaseKeyExpr() = default;

UtStatus DbaseKeyExpr::compile(const char* text, const std::vector<DbaseField>& fields,
                               const char* indexPath, DbaseFlavor flavor)
{
    // The old result is dropped before parsing, so a failed compile leaves an empty expression
    // rather than the previous one.
    Root.reset();
    Numeric = false;
    Length = 0;
    PlainFields.clear();
    ReadFields.clear();

    DbaseKeyParser parser(text, fields, flavor);
    std::unique_ptr<DbaseKeyNode> root = parser.parseAll();
    std::string fault = parser.getFault();
    // Numeric keys are exempt, as their node's Length is 0 by design.
    if (root && root->Kind != KEYNODE_NUMBER &&
        (root->Length == 0 || root->Length > DBASE_NDX_MAX_KEY))
        fault = "a key of " + std::to_string(root->Length) + " bytes";
    if (!fault.empty())
        return dbaseFail(DBASEMSG_BAD_KEY_EXPRESSION, indexPath,
                         (std::string(text) + ": " + fault).c_str());

    // Root cannot be null from here on: each failed parse has set a fault and returned above.
    Numeric = root->Kind == KEYNODE_NUMBER;
    Length = Numeric ? DBASE_NDX_NUMERIC_KEY : root->Length;
    ReadFields = parser.getReadFields();
    if ((root->Kind == KEYNODE_FIELD && root->FieldType == 'C') || root->Kind == KEYNODE_NUMBER)
        PlainFields.push_back(root->Field);
    else if (root->Kind == KEYNODE_CONCAT) {
        for (const auto& child : root->Children)
            if (child->Kind == KEYNODE_FIELD && child->FieldType == 'C')
                PlainFields.push_back(child->Field);
        // One part that is no plain character field empties the list: A+UPPER(B) finds 1 field for
        // 2 children.
        if (PlainFields.size() != root->Children.size())
            PlainFields.clear();
    }
    Root = std::move(root);
    return UTSUCCESS;
}

// The key buffer must have room for getLength() bytes, or 8 for a numeric key; nothing is written
// behind them.
void DbaseKeyExpr::evaluate(const U8* record, U8* key) const
{
    if (!Numeric) {
        Root->write(record, key, 0, Length);
        return;
    }
    double value = Root->number(record);
    if (value == 0)
        value = 0;  // -0 and 0 are one key
    U64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Shifting puts the lowest byte first whatever the machine's own byte order.
    for (int i = 0; i < 8; i++)
        key[i] = U8(bits >> (8 * i));
}
