// Op streams: compiled expressions, the compiler that builds them and the
// evaluator that runs them.
//
// FlatOpStreamGlobalInfo is the context that every op stream of a statement
// (or of a table's index keys) shares: the connection's settings and one
// evaluator stack, addressed by offsets so that growing it (which moves the
// block) keeps saved positions valid.
//
// FlatOpStream owns one compiled expression in prefix form: a node is a
// 2-byte little-endian length (the node's bytes after that field, stored
// unaligned), the opcode, its inline payload, then its operand nodes in
// source order; the stream is one node followed by EOCS. GET_FIELD and AGGS
// carry a native pointer to the node that supplies the value and a 2-byte
// column number. The compiler first writes postfix (operands, then opcode
// and payload, no lengths) into a FlatPostfixBuffer and then rebuilds it as
// prefix; a failed compilation leaves no stream behind.
//
// Evaluation takes no allocation per row: values lie on the shared stack,
// character constants are borrowed from the stream, and a result cell
// borrows the stack until the next evaluation on the same context.
//
// Subclasses say how names, parameters, subqueries and aggregates resolve:
// getValue, getField, getFieldValue, getParamValue, setParamType and
// getSubQuery.
#pragma once

#include "flat.h"
#include "flatptab.h"
#include "utarray.h"

// Bytes of a GET_FIELD or AGGS payload: the node pointer, the column number.
inline constexpr U32 FLAT_FIELD_PAYLOAD = sizeof(void*) + 2;
// The evaluator's blank date.
inline constexpr F64 FLAT_BLANK_DATE = 1e100;

class FlatOpStreamGlobalInfo : public UtObject {
public:
    FlatOpStreamGlobalInfo() = default;
    ~FlatOpStreamGlobalInfo() override;
    FlatOpStreamGlobalInfo(const FlatOpStreamGlobalInfo&) = delete;
    FlatOpStreamGlobalInfo& operator=(const FlatOpStreamGlobalInfo&) = delete;

    void setConnection(FlatConnection* connection) { Connection = connection; }
    FlatConnection* getConnection() const { return Connection; }
    void setIntlSort(bool on) { IntlSort = on; }
    bool isIntlSort() const { return IntlSort; }
    void setAnsiSql(bool on) { AnsiSql = on; }
    bool isAnsiSql() const { return AnsiSql; }
    void setAllBlanksMeansNull(bool on) { AllBlanksMeansNull = on; }
    bool isAllBlanksMeansNull() const { return AllBlanksMeansNull; }
    // The connection's settings; their defaults without a connection.
    U32 getMaxBlobCompareSize() const;
    U32 getMaxBlobSortSize() const;
    U32 getCenturyBoundary() const;

    // --- The evaluator stack ---------------------------------------------------
    // 512 bytes to start with.
    UtStatus createStack();
    // Grows the block so that n more bytes fit; refuses (3946) at 65025
    // bytes or more.
    UtStatus resizeStack(U32 n);
    // Reserves length bytes at the stack pointer; *offset (may be null)
    // receives where they start.
    UtStatus pushOperand(U32 length, U32* offset = nullptr);
    UtStatus pushOperand(const void* data, U32 length);
    U32 getEvaluatorStackOffset() const { return U32(EvaluatorStackPtr - EvaluatorStack); }
    U8* getEvaluatorStackOffsetPtr(U32 offset) const { return EvaluatorStack + offset; }
    void setEvaluatorStackPtr(U32 offset) { EvaluatorStackPtr = EvaluatorStack + offset; }
    U32 getEvaluatorStackLen() const { return U32(EvaluatorStackEnd - EvaluatorStack); }

    // --- Nesting of the statement being compiled -------------------------------
    // Each level of an expression, each subquery and each table of a FROM
    // list takes steps of one count that a query object shares with its
    // subqueries, because the compiler, the optimizer, the executor and the
    // plan dump all recurse through them on the machine stack. enterNesting
    // takes the steps, or fails with 4080 (42000) and takes none when the
    // statement would nest past FLAT_MAX_STATEMENT_NESTING; leaveNesting
    // gives them back.
    UtStatus enterNesting(U32 steps);
    void leaveNesting(U32 steps) { *Nesting -= steps; }
    void shareNestingWith(FlatOpStreamGlobalInfo* parent) { Nesting = parent->Nesting; }

private:
    FlatConnection* Connection = nullptr;
    U32 OwnNesting = 0;
    U32* Nesting = &OwnNesting;
    U8* EvaluatorStack = nullptr;
    U8* EvaluatorStackEnd = nullptr;
    U8* EvaluatorStackPtr = nullptr;
    bool IntlSort = false;
    bool AnsiSql = false;
    bool AllBlanksMeansNull = false;
};

// A postfix stream being compiled. It grows as it is written, so no text can
// make the compiler write past its end.
class FlatPostfixBuffer {
public:
    UtStatus put(const void* bytes, U32 length);
    UtStatus putByte(U8 byte);
    UtStatus putOp(FlatOp op) { return putByte(U8(op)); }
    U32 getLength() const { return Bytes.getCount(); }
    const U8* getData() const;
    // Drops what was written after length bytes.
    void truncate(U32 length);
    // Rewrites the byte at offset (below getLength()).
    void patchByte(U32 offset, U8 byte) { Bytes[offset] = byte; }

private:
    UtArrayOf<U8> Bytes;
};

// The rows of one subquery as the evaluator reads them; the query object of
// the subquery supplies them.
class FlatSubQueryRows {
public:
    virtual ~FlatSubQueryRows() = default;
    virtual bool isCorrelatedSubQuery() const = 0;
    // The values come sorted (NULLs first), so that a comparison may
    // search them instead of reading every row.
    virtual bool areValuesSorted() const = 0;
    // Makes a correlated subquery run again for the current outer row.
    virtual void resetCorrelatedSubQuery() = 0;
    virtual UtStatus hasRows(unsigned int* result) = 0;
    virtual UtStatus getRowCount(U32* count) = 0;
    // Row rowNumber, from 1; *rowStatus 0 when it is there, 3 when not.
    virtual UtStatus getRandomRow(U32 rowNumber, U16* rowStatus) = 0;
    // The first column of the current row, and its description.
    virtual UtStatus getFirstColumnValue(FlatDataValue* value, S16* sqlType, U32* precision,
                                         S16* scale) = 0;
};

// --- Walking the prefix form ---------------------------------------------------
U16 expGetLength(const U8* node);
U32 expGetFullLength(const U8* node);  // length + 2
U32 expGetRamSize(const U8* node);     // length + 3: the node and EOCS
FlatOp expGetOperator(const U8* node);
// The first byte after the payload: the first operand node.
const U8* expGetNextOp(const U8* node);
// For constants and GET_FIELD operand 1 is the payload (for GET_FIELD
// operand 2 the column number); otherwise the n-th operand node, from 1.
const U8* expGetOperand(const U8* node, U16 n);
// Skips one opcode and its payload of the postfix form.
const U8* expGetNextPostfixOp(const U8* p);
// The number of operand nodes of a node, from its opcode (and payload).
U16 expGetOperandCount(const U8* node);
// The operators and functions of one operand (unary minus, NOT, IS NULL,
// UPPER, LEN, ...).
bool flatIsOneOperandOp(FlatOp op);
// The same for the opcode at p of the postfix form.
U16 expGetPostfixOperandCount(const U8* p);
// The steps of nesting one statement may take (enterNesting): deep enough
// for any statement written by hand, shallow enough for the stack of a
// sanitized build on a thread of 8 MB.
inline constexpr U32 FLAT_MAX_STATEMENT_NESTING = 2048;
// A subquery's own compile, optimizing and execution recurse through far
// more frames than one level of an expression: it takes this many steps.
inline constexpr U32 FLAT_SUBQUERY_NESTING_STEPS = 8;
// Nodes nest at most this deep: no compiled expression comes near it, and
// the evaluator's recursion stays within the machine stack.
inline constexpr U32 FLAT_MAX_NESTING = 1000;
// Checks the node at node and every operand node under it: each lies within
// limit, holds its payload and the operand nodes its opcode takes, and the
// nesting stays within FLAT_MAX_NESTING. Fails with 3930 for a damaged node
// and 3946 for deeper nesting. A stream that passes can be walked without
// further bounds checks.
UtStatus expCheckNode(const U8* node, const U8* limit);
U16 getGetFieldColumn(const U8* node);
const U8* getGetFieldColumnPtr(const U8* node);
void* getGetFieldResultSet(const U8* node);
U16 getParamNo(const U8* node);
U16 getSubQueryIndex(const U8* node);

class FlatOpStream : public UtObject {
    friend class FlatExprCompiler;

public:
    FlatOpStream() = default;
    ~FlatOpStream() override;

    // --- Compiling ---------------------------------------------------------------
    // Compiles the expression at *text (advanced past it) into postfix,
    // appended to postfix. It ends at the end of text or ")" (left unread),
    // at "," unless bit 1 of terminationFlags is set, and at the word AND
    // when bit 0 is set. *retResVal (may be null) receives the value of a
    // single numeric constant, truncated, else 0x8000.
    UtStatus compileExpr(FlatParseTable* parseTable, void* addlInfo, const U8** text,
                         FlatPostfixBuffer* postfix, S32* retResVal, S16* retValType,
                         U32* retValLen, U16 terminationFlags);
    UtStatus compileFunction(FlatParseTable* parseTable, void* addlInfo, const U8** text,
                             const FnParseEntry* function, FlatPostfixBuffer* postfix,
                             S16* retValType, U32* retValLen);
    // Rebuilds postfix as prefix and makes it the stream (3946 when it would
    // exceed 65536 bytes or 16384 ops).
    UtStatus postfixToPrefix(FlatParseTable* parseTable, const FlatPostfixBuffer* postfix);
    static bool doDataTypesMatch(S16 type1, S16 type2);

    // --- Evaluating --------------------------------------------------------------
    // The whole stream into value; a borrowed result is valid until the next
    // evaluation on this context.
    UtStatus evaluateExpression(FlatDataValue* value);
    // Evaluates the node at *expr (advanced past it), pushes its value
    // unless it is NULL, and reports its evaluator type.
    UtStatus evalOperand(const U8** expr, S16* datatype, bool* isNull);
    // Pushes a cell as an evaluator value of its SQL type.
    UtStatus evalConvertValue(FlatDataValue* value, S16* type, bool* isNull, S16 sqlType,
                              U32 precision, S16 scale);
    // True or false for comparison opcodes GT to NE.
    bool evalCompareValues(FlatOp op, const U8* arg1, U32 len1, S16 type1, const U8* arg2,
                           U32 len2, S16 type2) const;
    // For a binary search of sorted values: 0 when the condition holds,
    // else -1 or 1 telling on which side to go on.
    int evalCompareValues2(FlatOp op, const U8* arg1, U32 len1, S16 type1, const U8* arg2,
                           U32 len2, S16 type2) const;
    // arg1 compared with subquery index's values, quantified by vectorOp
    // (ANY or ALL).
    UtStatus evalSubQuery(FlatOp op, FlatOp vectorOp, U16 index, const U8* arg1, U32 len1,
                          S16 type1, bool* result, bool* isNull);

    // --- The stream --------------------------------------------------------------
    const U8* getCompiledExpr() const { return CompiledExpr; }
    // Takes ownership of a prefix stream allocated with malloc.
    void setCompiledExpr(U8* stream);
    void deleteCompiledExpr();
    bool isConstantExpr() const;
    bool isExprCaseInsensitive() const;
    bool operator==(const FlatOpStream& other) const;

    FlatOpStreamGlobalInfo* getGlobalInfo() const { return GlobalInfo; }
    void setGlobalInfo(FlatOpStreamGlobalInfo* info) { GlobalInfo = info; }
    U32 getPrecision() const { return Precision; }
    S16 getSqlType() const { return SqlType; }
    S16 getScale() const { return Scale; }
    U16 getAttributes() const { return Attributes; }
    bool isSubExpression() const { return SubExpression; }
    void setSubExpression(bool on) { SubExpression = on; }
    bool isIntlSort() const;
    bool allBlanksMeansNull() const;
    bool isAnsiCompatible() const;
    U32 getCenturyBoundary() const;

protected:
    // --- How a subclass resolves what the text names -------------------------------
    // Offered each operand first: parameter markers, EXISTS, subqueries,
    // aggregates. Consuming nothing (leaving *text) lets the compiler go on.
    virtual UtStatus getValue(FlatParseTable* parseTable, void* addlInfo, const U8** text,
                              FlatPostfixBuffer* postfix, U32* retValLen, S16* retValType) = 0;
    virtual UtStatus getFunction(FlatParseTable* parseTable, const U8* name,
                                 const FnParseEntry** entry);
    // Finds token among the binary operators (reading the further words of
    // a multi-word one from *text); *index the row.
    virtual UtStatus getOperator(FlatParseTable* parseTable, const U8* token, const U8** text,
                                 U16* index);
    // Emits GET_FIELD for a column named qualifier.name (qualifier empty
    // when none was written).
    virtual UtStatus getField(void* addlInfo, const U8* qualifier, const U8* name,
                              FlatPostfixBuffer* postfix, U32* precision, S16* sqlType) = 0;
    // The current value of a GET_FIELD or AGGS node's column.
    virtual UtStatus getFieldValue(const U8* node, FlatDataValue* value, S16* sqlType,
                                   U32* precision, S16* scale) = 0;
    // The value of parameter paramNo (0-based); the default has none.
    virtual UtStatus getParamValue(U16 paramNo, FlatDataValue* value, S16* sqlType,
                                   U32* precision, S16* scale);
    // Gives the latest parameter marker without a type sqlType; fails
    // (3923) when flag is 0 and the type cannot be known.
    virtual UtStatus setParamType(S16 sqlType, U16 flag) = 0;
    // The rows of subquery index; the default has none.
    virtual FlatSubQueryRows* getSubQuery(U16 index);
    virtual bool useAnsiCaseConversion() const;
    // The user name USERNAME() compiles to; the default has none (empty).
    virtual void getUserName(U8* buffer, U32 size) const;

    U8* CompiledExpr = nullptr;
    FlatOpStreamGlobalInfo* GlobalInfo = nullptr;
    U32 Precision = 0;
    S16 SqlType = 0;
    S16 Scale = 0;
    U16 Attributes = 0;
    bool SubExpression = false;

private:
    // Checks CompiledExpr the first time it is evaluated; later evaluations
    // walk it without bounds checks.
    UtStatus checkCompiledExpr();

    // One evaluation's walk over the stream (flatopsteval.cpp).
    class Evaluation;
    friend class Evaluation;
    // CompiledExpr has passed expCheckNode; cleared whenever it is replaced.
    bool CompiledExprChecked = false;
};
