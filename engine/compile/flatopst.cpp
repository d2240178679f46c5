/*
 * Reads, measures and validates compiled expressions, and keeps the one stream that a FlatOpStream
 * owns. Two local functions, one giving an opcode's payload bytes and one its operand count, carry
 * the knowledge of the format; the prefix and postfix walkers both rest on them, so a new opcode
 * must be right in both. The walkers check no bounds, so a stream has to pass expCheckNode before
 * they can be relied on. Replacing or deleting the stream clears the mark that it was checked,
 * which makes checkCompiledExpr test the new one. The last methods are defaults for subclasses
 * that resolve no parameters, subqueries or user name.
 */
#include "flatopst.h"

#include "basediag.h"
#include "flatconn.h"
#include "flaterror.h"
#include "utstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Assembles the value byte by byte because these numbers stand unaligned in the stream: bytes
// 0x2C, 0x01 give 300.
U16 readU16(const U8* p) { return U16(p[0] | (p[1] << 8)); }

// These functions take a varying number of arguments, so the byte after the opcode holds the
// count.
bool hasArgCountPayload(FlatOp op) {
    return op == FlatOp::SUBSTR || op == FlatOp::DTOC || op == FlatOp::CTOD ||
           op == FlatOp::STR || op == FlatOp::TTOC;
}

// Bytes of the inline payload of the opcode at op (its payload follows it).
U32 payloadLength(const U8* op) {
    // op points at the opcode itself, not at a prefix node's length field, so the same function
    // serves both forms.
    switch (FlatOp(*op)) {
    case FlatOp::DAT_CONST:
    case FlatOp::FLT_CONST:
        return 8;
    case FlatOp::CHR_CONST:
    case FlatOp::BIN_CONST:
        // The terminating zero belongs to the payload: the text abc takes 4 bytes. The scan has no
        // limit, so the text must be known to end before this is called on an unchecked stream.
        return U32(std::strlen(reinterpret_cast<const char*>(op + 1))) + 1;
    case FlatOp::LOG_CONST:
    case FlatOp::OUTERLEFT:
    case FlatOp::OUTERRIGHT:
        return 1;
    case FlatOp::GET_FIELD:
    case FlatOp::AGGS:
        return FLAT_FIELD_PAYLOAD;
    case FlatOp::EXISTS:
    case FlatOp::SUBQUERY:
    case FlatOp::BINDVAR:
    case FlatOp::ANY:
    case FlatOp::ALL:
        return 2;
    // Plain operators carry nothing inline; an opcode with a payload that is not listed above
    // would have its payload read as the next node.
    default:
        return hasArgCountPayload(FlatOp(*op)) ? 1 : 0;
    }
}

// The number of operands of the opcode at op, its payload after it.
U16 operandCount(const U8* op) {
    if (flatIsOneOperandOp(FlatOp(*op)))
        return 1;
    switch (FlatOp(*op)) {
    case FlatOp::EOCS:
    case FlatOp::DAT_CONST:
    case FlatOp::FLT_CONST:
    case FlatOp::CHR_CONST:
    case FlatOp::BIN_CONST:
    case FlatOp::LOG_CONST:
    case FlatOp::NULL_CONST:
    case FlatOp::GET_FIELD:
    case FlatOp::AGGS:
    case FlatOp::EXISTS:
    case FlatOp::SUBQUERY:
    case FlatOp::BINDVAR:
        return 0;
    case FlatOp::BTWN:
    case FlatOp::IIF:
        return 3;
    case FlatOp::ANY:
    case FlatOp::ALL:
        // The quantified list is the one case with a two-byte count, so it can have more operands
        // than a one-byte count allows.
        return readU16(op + 1);
    default:
        // Whatever is not listed counts as a binary operator with two operands.
        return hasArgCountPayload(FlatOp(*op)) ? op[1] : 2;
    }
}

}  // namespace

// operandCount asks this first, so an opcode added here takes one operand node in both forms,
// whatever its own switch says.
bool flatIsOneOperandOp(FlatOp op) {
    switch (op) {
    case FlatOp::UMINUS:
    case FlatOp::UNOT:
    case FlatOp::ISNULL:
    case FlatOp::RTRIM:
    case FlatOp::LTRIM:
    case FlatOp::UPPER:
    case FlatOp::LOWER:
    case FlatOp::SPACE:
    case FlatOp::LEN:
    case FlatOp::MONTH:
    case FlatOp::DAY:
    case FlatOp::YEAR:
    case FlatOp::DTOS:
    case FlatOp::NUMVAL:
    case FlatOp::CHR:
    case FlatOp::INT:
    case FlatOp::STRVAL:
    case FlatOp::DAYOFWEEK:
        return true;
    default:
        return false;
    }
}

// --- Walking the prefix form ---------------------------------------------------

U16 expGetLength(const U8* node) { return readU16(node); }
// Distance from a node to its next sibling. A node with an 8-byte number constant has length 9
// (opcode and payload), full length 11, and 12 bytes with the closing EOCS.
U32 expGetFullLength(const U8* node) { return U32(expGetLength(node)) + 2; }
U32 expGetRamSize(const U8* node) { return U32(expGetLength(node)) + 3; }
FlatOp expGetOperator(const U8* node) { return FlatOp(node[2]); }
const U8* expGetNextOp(const U8* node) { return node + 3 + payloadLength(node + 2); }
const U8* expGetNextPostfixOp(const U8* p) { return p + 1 + payloadLength(p); }
U16 expGetOperandCount(const U8* node) { return operandCount(node + 2); }
U16 expGetPostfixOperandCount(const U8* p) { return operandCount(p); }

const U8* expGetOperand(const U8* node, U16 n) {
    // Leaves have no operand nodes, so the caller gets the payload for any n other than a field's
    // column number.
    if (operandCount(node + 2) == 0) {
        if (n == 2 && (expGetOperator(node) == FlatOp::GET_FIELD ||
                       expGetOperator(node) == FlatOp::AGGS))
            return getGetFieldColumnPtr(node);
        return node + 3;
    }
    const U8* operand = expGetNextOp(node);
    // Siblings lie back to back, so operand n is reached by skipping the n - 1 before it. n is not
    // checked against the operand count.
    for (U16 i = 1; i < n; i++)
        operand += expGetFullLength(operand);
    return operand;
}

const U8* getGetFieldColumnPtr(const U8* node) { return node + 3 + sizeof(void*); }
U16 getGetFieldColumn(const U8* node) { return readU16(getGetFieldColumnPtr(node)); }

void* getGetFieldResultSet(const U8* node) {
    void* resultSet;
    // Copied rather than dereferenced, since the pointer's bytes start at offset 3 of the node and
    // need not be aligned.
    std::memcpy(&resultSet, node + 3, sizeof resultSet);
    return resultSet;
}

namespace {

UtStatus refuse(U16 number) {
    addNativeResourceError(number);
    return UTFAILURE;
}

// The order of the checks matters: each one makes the bytes that the next one reads known to lie
// within the node. limit is the end of the parent node, so an operand cannot reach past the node
// that holds it.
UtStatus checkNode(const U8* node, const U8* limit, U32 depth) {
    if (node >= limit || limit - node < 3)
        return refuse(FLATMSG_MALFORMED_EXPRESSION);
    const U8* end = node + expGetFullLength(node);
    // A stored length of 0 gives an end before node + 3: such a node has no room even for its
    // opcode.
    if (end > limit || end < node + 3)
        return refuse(FLATMSG_MALFORMED_EXPRESSION);
    const U8* payload = node + 3;
    const FlatOp op = expGetOperator(node);
    // Only the constants' text has no fixed length: it must end within the node.
    if ((op == FlatOp::CHR_CONST || op == FlatOp::BIN_CONST) &&
        !std::memchr(payload, 0, size_t(end - payload)))
        return refuse(FLATMSG_MALFORMED_EXPRESSION);
    // Safe to call only after the search for the terminating zero, because payloadLength runs
    // strlen over constant text.
    const U8* operand = expGetNextOp(node);
    if (operand > end)
        return refuse(FLATMSG_MALFORMED_EXPRESSION);
    // Read after the payload is known to fit, because the count itself may lie in the payload.
    const U16 count = operandCount(node + 2);
    // The top node has depth 0, so a leaf may stand at depth 999, but a node with operands there
    // is refused before the recursion goes deeper.
    if (count > 0 && depth + 1 >= FLAT_MAX_NESTING) {
        addFlatSyntaxError(FLATMSG_EXPRESSION_TOO_LARGE);
        return UTFAILURE;
    }
    for (U16 i = 0; i < count; i++) {
        if (checkNode(operand, end, depth + 1) != UTSUCCESS)
            return UTFAILURE;
        operand += expGetFullLength(operand);
    }
    return UTSUCCESS;
}

}  // namespace

UtStatus expCheckNode(const U8* node, const U8* limit) { return checkNode(node, limit, 0); }

U16 getParamNo(const U8* node) { return readU16(node + 3); }
U16 getSubQueryIndex(const U8* node) { return readU16(node + 3); }

// --- FlatPostfixBuffer -----------------------------------------------------------

UtStatus FlatPostfixBuffer::put(const void* bytes, U32 length) {
    const U8* p = static_cast<const U8*>(bytes);
    // When an add fails, the bytes before it stay in the buffer.
    for (U32 i = 0; i < length; i++)
        if (Bytes.add(p[i]) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus FlatPostfixBuffer::putByte(U8 byte) { return Bytes.add(byte); }

// An empty buffer has no element 0 to point at, hence the null.
const U8* FlatPostfixBuffer::getData() const { return Bytes.getCount() ? &Bytes[0] : nullptr; }

void FlatPostfixBuffer::truncate(U32 length) {
    // Only ever shortens; a length at or past the end leaves the buffer as it is.
    if (length < Bytes.getCount())
        Bytes.shrink(length);
}

// --- FlatOpStream: the stream ----------------------------------------------------

FlatOpStream::~FlatOpStream() { deleteCompiledExpr(); }

void FlatOpStream::setCompiledExpr(U8* stream) {
    // Setting the stream that is already held must not free it, but still counts as a change,
    // since its bytes may have been rewritten in place.
    if (stream != CompiledExpr)
        std::free(CompiledExpr);
    CompiledExpr = stream;
    CompiledExprChecked = false;
    ++StreamVersion;
}

void FlatOpStream::deleteCompiledExpr() {
    std::free(CompiledExpr);
    CompiledExpr = nullptr;
    CompiledExprChecked = false;
    ++StreamVersion;
}

// Needs a stream to be present, as it reads the top node's length at once.
UtStatus FlatOpStream::checkCompiledExpr() {
    if (CompiledExprChecked)
        return UTSUCCESS;
    // The top node's length bounds the stream.
    if (expCheckNode(CompiledExpr, CompiledExpr + expGetFullLength(CompiledExpr)) != UTSUCCESS)
        return UTFAILURE;
    // Set only on success, so a damaged stream is checked again, and refused again, at the next
    // call.
    CompiledExprChecked = true;
    return UTSUCCESS;
}

bool FlatOpStream::isConstantExpr() const {
    if (!CompiledExpr)
        return true;
    // Every node's operands follow its payload directly, so stepping from
    // node to node visits them all.
    const U8* end = CompiledExpr + expGetFullLength(CompiledExpr);
    // end lies just before the closing EOCS, which is therefore not taken for a node.
    for (const U8* node = CompiledExpr; node < end; node = expGetNextOp(node)) {
        const FlatOp op = expGetOperator(node);
        if (op == FlatOp::GET_FIELD || op == FlatOp::AGGS || op == FlatOp::SUBQUERY ||
            op == FlatOp::BINDVAR)
            return false;
    }
    return true;
}

bool FlatOpStream::isExprCaseInsensitive() const {
    if (!CompiledExpr)
        return false;
    // Looks at the outermost operator only: UPPER(a) qualifies, but a concatenation that contains
    // UPPER(a) does not.
    const FlatOp op = expGetOperator(CompiledExpr);
    return op == FlatOp::UPPER || op == FlatOp::LOWER;
}

bool FlatOpStream::operator==(const FlatOpStream& other) const {
    // Two absent streams are equal; an absent one never equals a present one.
    if (!CompiledExpr || !other.CompiledExpr)
        return CompiledExpr == other.CompiledExpr;
    // The bytes compared include the node pointers in field payloads, so the same column read
    // through different nodes makes the streams differ.
    const U32 size = expGetRamSize(CompiledExpr);
    return size == expGetRamSize(other.CompiledExpr) &&
           std::memcmp(CompiledExpr, other.CompiledExpr, size) == 0;
}

bool FlatOpStream::isIntlSort() const { return GlobalInfo && GlobalInfo->isIntlSort(); }
bool FlatOpStream::allBlanksMeansNull() const {
    return GlobalInfo && GlobalInfo->isAllBlanksMeansNull();
}
// Without a context the stream follows the standard's rules.
bool FlatOpStream::isAnsiCompatible() const { return !GlobalInfo || GlobalInfo->isAnsiSql(); }

// --- FlatOpStream: the defaults of what a subclass resolves ----------------------

UtStatus FlatOpStream::getFunction(FlatParseTable* parseTable, const U8* name,
                                   const FnParseEntry** entry) {
    // Linear search in table order, so the first match wins. The entry handed back points into the
    // parse table and is not a copy.
    const FnParseEntry* functions = parseTable->getFnEntry();
    for (U16 i = 0; i < parseTable->getNumFunctions(); i++)
        if (strEqual(functions[i].str, name)) {
            *entry = &functions[i];
            return UTSUCCESS;
        }
    addFlatSyntaxError(FLATMSG_UNKNOWN_FUNCTION, reinterpret_cast<const char*>(name));
    return UTFAILURE;
}

UtStatus FlatOpStream::getParamValue(U16 paramNo, FlatDataValue* value, S16* sqlType,
                                     U32* precision, S16* scale) {
    // Only a statement's expressions have parameters to give.
    return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
}

FlatSubQueryRows* FlatOpStream::getSubQuery(U16 index) { return nullptr; }

bool FlatOpStream::useAnsiCaseConversion() const { return true; }

void FlatOpStream::getUserName(U8* buffer, U32 size) const {
    // A size of 0 leaves no room even for the terminator.
    if (size)
        buffer[0] = '\0';
}
