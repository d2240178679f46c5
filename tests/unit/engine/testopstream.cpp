/*
 * Compiles expression text against a fixed list of columns and spells out the resulting postfix
 * and prefix forms as words that a test can compare. The overrides supply what the text refers to:
 * getField turns a name into a column op, getValue turns a marker into a numbered op, and
 * setParamType gives markers their types later. ParamTypes links the last two, with one entry per
 * marker in order of appearance. putMarker and putColumn lay out the payload bytes that opText
 * decodes, so the two sides have to change together.
 */
#include "testopstream.h"

#include "basediag.h"
#include "utstr.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Serves purely as an identity: opText compares it, and nothing here dereferences it.
void* const TestOpStream::FAKE_NODE = reinterpret_cast<void*>(std::uintptr_t(0x5EED));

UtStatus TestOpStream::compile(const char* text, U16 terminationFlags) {
    FlatParseTable table;
    const U8* cursor = reinterpret_cast<const U8*>(text);
    S16 type = 0;
    U32 length = 0;
    if (compileExpr(&table, nullptr, &cursor, &Postfix, &ResVal, &type, &length,
                    terminationFlags) != UTSUCCESS)
        return UTFAILURE;
    // Stored before the prefix conversion, so End tells where parsing stopped even if that
    // conversion fails. SqlType and Precision are set after both steps have succeeded.
    End = cursor;
    if (postfixToPrefix(&table, &Postfix) != UTSUCCESS)
        return UTFAILURE;
    SqlType = type;
    Precision = length;
    return UTSUCCESS;
}

// *text moves on a hit alone. Without a marker the skipped blanks are not consumed, and the
// caller's position is unchanged.
bool TestOpStream::readMarker(const U8** text) {
    const U8* cursor = *text;
    while (*cursor == ' ')
        cursor++;
    if (*cursor != '?')
        return false;
    *text = cursor + 1;
    return true;
}

UtStatus TestOpStream::putMarker(FlatPostfixBuffer* postfix, U16 number) {
    // Low byte first: marker 258 is written as 2, 1, and opText gets it back as 2 | (1 << 8).
    const U8 payload[2] = {U8(number & 0xFF), U8(number >> 8)};
    if (postfix->putOp(FlatOp::BINDVAR) != UTSUCCESS)
        return UTFAILURE;
    return postfix->put(payload, sizeof payload);
}

// The payload is the raw bytes of the pointer followed by the two column bytes, low byte first.
UtStatus TestOpStream::putColumn(FlatPostfixBuffer* postfix, void* node, U16 column) {
    const U8 payload[2] = {U8(column & 0xFF), U8(column >> 8)};
    if (postfix->putOp(FlatOp::GET_FIELD) != UTSUCCESS || postfix->put(&node, sizeof node) != UTSUCCESS)
        return UTFAILURE;
    return postfix->put(payload, sizeof payload);
}

UtStatus TestOpStream::getValue(FlatParseTable*, void*, const U8** text, FlatPostfixBuffer* postfix,
                                U32* retValLen, S16* retValType) {
    // Success with nothing written and the text unmoved means that no marker stands here.
    if (!readMarker(text))
        return UTSUCCESS;
    // Taken before the push_back, so the number is the index of the marker's own entry in
    // ParamTypes.
    const U16 number = U16(ParamTypes.size());
    ParamTypes.push_back(0);
    *retValType = FLAT_TYPE_PARAMETER;
    *retValLen = 0;
    return putMarker(postfix, number);
}

UtStatus TestOpStream::getField(void*, const U8*, const U8* name, FlatPostfixBuffer* postfix,
                                U32* precision, S16* sqlType) {
    for (U16 i = 0; i < Columns.size(); i++)
        if (strEqualCi(reinterpret_cast<const U8*>(Columns[i].Name), name)) {
            *precision = Columns[i].Precision;
            *sqlType = Columns[i].SqlType;
            return putColumn(postfix, FAKE_NODE, i);
        }
    addNativeResourceError(BASE_STATE_NAME_NOT_FOUND, FLATMSG_COLUMN_NOT_FOUND, reinterpret_cast<const char*>(name));
    return UTFAILURE;
}

UtStatus TestOpStream::getFieldValue(const U8* node, FlatDataValue* value, S16* sqlType,
                                     U32* precision, S16* scale) {
    return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
}

UtStatus TestOpStream::setParamType(S16 sqlType, U16 flag) {
    // Recorded before the check, so refused calls show up in ParamTypeCalls too. An unknown type
    // is refused just when flag is 0.
    ParamTypeCalls.push_back({sqlType, flag});
    if (flag == 0 && (sqlType == FLAT_TYPE_ANY || sqlType == FLAT_TYPE_PARAMETER)) {
        addNativeResourceError(BASE_STATE_NAME_NOT_FOUND, FLATMSG_PARAMETER_TYPE_UNKNOWN, "?");
        return UTFAILURE;
    }
    // Searches backwards, so the newest marker without a type gets it: with {0, 0} the first call
    // types marker 1 and the second marker 0. If all have types, nothing changes.
    for (size_t i = ParamTypes.size(); i-- > 0;)
        if (ParamTypes[i] == 0) {
            ParamTypes[i] = sqlType;
            break;
        }
    return UTSUCCESS;
}

void TestOpStream::getUserName(U8* buffer, U32 size) const {
    std::snprintf(reinterpret_cast<char*>(buffer), size, "%s", UserName.c_str());
}

std::string TestOpStream::opText(const U8* op) const {
    const FlatOp code = FlatOp(*op);
    char buffer[64];
    F64 number;
    switch (code) {
    case FlatOp::FLT_CONST:
    case FlatOp::DAT_CONST:
        std::memcpy(&number, op + 1, sizeof number);
        // Both constants carry an F64, and the "D" tells them apart: 1.5 prints as "D1.5" or
        // "1.5". Six significant digits are kept, so values that differ further on look alike.
        std::snprintf(buffer, sizeof buffer, code == FlatOp::DAT_CONST ? "D%.6g" : "%g", number);
        return buffer;
    case FlatOp::CHR_CONST:
        return "'" + std::string(reinterpret_cast<const char*>(op + 1)) + "'";
    case FlatOp::BIN_CONST:
        return "0x" + std::string(reinterpret_cast<const char*>(op + 1));
    case FlatOp::LOG_CONST:
        return op[1] ? ".T." : ".F.";
    case FlatOp::NULL_CONST:
        return "NULL";
    case FlatOp::GET_FIELD: {
        void* node;
        std::memcpy(&node, op + 1, sizeof node);
        // The column number follows the pointer bytes, as putColumn wrote them. A foreign node or
        // an index past the columns gives "?field" instead of a read outside the vector.
        const U16 column = U16(op[1 + sizeof node] | (op[2 + sizeof node] << 8));
        if (node != FAKE_NODE || column >= Columns.size())
            return "?field";
        return Columns[column].Name;
    }
    case FlatOp::BINDVAR:
        return "?" + std::to_string(op[1] | (op[2] << 8));
    case FlatOp::ANY:
    case FlatOp::ALL:
        return std::string(FlatOpcodeNames[*op]) + "/" + std::to_string(op[1] | (op[2] << 8));
    case FlatOp::OUTERLEFT:
    case FlatOp::OUTERRIGHT:
        // The payload byte is itself an opcode, the comparison being joined on, so it is printed
        // by name.
        return std::string(FlatOpcodeNames[*op]) + "(" + FlatOpcodeNames[op[1]] + ")";
    case FlatOp::SUBSTR:
    case FlatOp::DTOC:
    case FlatOp::CTOD:
    case FlatOp::STR:
    case FlatOp::TTOC:
        return std::string(FlatOpcodeNames[*op]) + "/" + std::to_string(op[1]);
    default:
        return *op < FLAT_NUM_OPCODES ? FlatOpcodeNames[*op] : "?op";
    }
}

std::string TestOpStream::postfixText() const {
    std::string out;
    const U8* p = Postfix.getData();
    const U8* end = p + Postfix.getLength();
    for (; p && p < end; p = expGetNextPostfixOp(p))
        out += (out.empty() ? "" : " ") + opText(p);
    return out;
}

// The opcode sits two bytes into a node, and operands count from 1. A node without operands is
// written bare; one with two becomes "op(a,b)", with each operand expanded the same way.
std::string TestOpStream::nodeText(const U8* node) const {
    std::string out = opText(node + 2);
    const U16 count = expGetOperandCount(node);
    for (U16 i = 1; i <= count; i++)
        out += (i == 1 ? "(" : ",") + nodeText(expGetOperand(node, i));
    return count ? out + ")" : out;
}

std::string TestOpStream::prefixText() const {
    return CompiledExpr ? nodeText(CompiledExpr) : "";
}
