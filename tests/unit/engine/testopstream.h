// TestOpStream: an op stream over a fixed table of columns, for compiling
// expressions from text in tests. Columns resolve by name to GET_FIELD with
// a fake node pointer and the column's index; "?" becomes BINDVAR with the
// markers numbered from 0; setParamType calls are recorded.
#pragma once

#include "flatopst.h"

#include <string>
#include <vector>

class TestOpStream : public FlatOpStream {
public:
    struct Column {
        const char* Name;
        S16 SqlType;
        U32 Precision;
    };
    struct ParamTypeCall {
        S16 SqlType;
        U16 Flag;
    };

    // The node pointer every GET_FIELD carries.
    static void* const FAKE_NODE;

    // The pieces of postfix that a stream's getValue and getField write,
    // shared with the evaluator tests' stream: readMarker steps past a "?"
    // (after blanks) and says whether there was one; putMarker writes
    // BINDVAR of a marker number, putColumn GET_FIELD of a node and column.
    static bool readMarker(const U8** text);
    static UtStatus putMarker(FlatPostfixBuffer* postfix, U16 number);
    static UtStatus putColumn(FlatPostfixBuffer* postfix, void* node, U16 column);

    explicit TestOpStream(std::vector<Column> columns) : Columns(std::move(columns)) {}

    // Compiles text to postfix (kept in Postfix) and then to the stream;
    // the result type and length land in SqlType and Precision.
    UtStatus compile(const char* text, U16 terminationFlags = 0);
    // The postfix (or the prefix stream) written out as words: columns by
    // name, constants by value, opcodes by their names, payload counts after
    // a slash ("ANY/3", "SUBSTR/2").
    std::string postfixText() const;
    std::string prefixText() const;

    std::string UserName;
    FlatPostfixBuffer Postfix;
    std::vector<S16> ParamTypes;  // per marker; 0 while it has none
    std::vector<ParamTypeCall> ParamTypeCalls;
    const U8* End = nullptr;      // where compiling stopped
    S32 ResVal = 0;

protected:
    UtStatus getValue(FlatParseTable* parseTable, void* addlInfo, const U8** text,
                      FlatPostfixBuffer* postfix, U32* retValLen, S16* retValType) override;
    UtStatus getField(void* addlInfo, const U8* qualifier, const U8* name,
                      FlatPostfixBuffer* postfix, U32* precision, S16* sqlType) override;
    UtStatus getFieldValue(const U8* node, FlatDataValue* value, S16* sqlType, U32* precision,
                           S16* scale) override;
    UtStatus setParamType(S16 sqlType, U16 flag) override;
    void getUserName(U8* buffer, U32 size) const override;

private:
    std::string opText(const U8* op) const;
    std::string nodeText(const U8* node) const;

    std::vector<Column> Columns;
};
