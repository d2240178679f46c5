// FlatIPD and FlatIPDRecord: the statement's implementation parameter
// descriptor with the engine's converted value of each parameter, in the
// internal form the evaluator reads.
//
// A record holds one of: nothing yet, NULL, a short value in a buffer it
// owns (BufferLength bytes of InType), or a long value that lies as a chain
// of chunks in its connection's parameter file (ValueInParamFile, from
// ParamFileOffset on, BufferLength bytes in all). A record that leaves a
// chain behind (new value, reset, destruction) hands it back to the
// connection, which frees it now or at the end of the transaction.
#pragma once

#include "basedesc.h"
#include "baseinternaltype.h"

class FlatConnection;
class FlatDataValue;

class FlatIPDRecord : public BaseIPDRecord {
public:
    ~FlatIPDRecord() override;

    // The value for the evaluator. A value in the parameter file comes in
    // chunks: each call on the same cell delivers the next one, the first
    // call (a cell with no bytes remaining) the first one.
    UtStatus getData(FlatDataValue* value);

    // The SQL type of the value: the bound type, a wide character type as
    // its narrow counterpart (the value is UTF-8 text by now).
    S16 getValueSqlType() const;
    bool isValueNull() const { return ValueIsNull; }
    bool isValueInParamFile() const { return ValueInParamFile; }
    bool isValueSet() const { return ValueSet; }
    InternalType getInType() const { return InType; }
    U32 getBufferLength() const { return BufferLength; }
    const U8* getBuffer() const { return Buffer; }
    U32 getLongOffset() const { return ParamFileOffset; }

    void setNullValue();
    // A buffer of at least size bytes for a short value, reused when it is
    // large enough; null (HY001 pushed) when memory ran out. The value is
    // not set until setShortValue.
    U8* reserveBuffer(U32 size);
    void setShortValue(InternalType type, U32 length);
    // A long value begins in the parameter file of connection: no chunk yet.
    void startLongValue(FlatConnection* connection, InternalType type);
    void setLongOffset(U32 offset) { ParamFileOffset = offset; }
    void setLongLength(U32 length) { BufferLength = length; }
    // Hands a chain the record holds back to its connection; the record
    // then holds no value.
    UtStatus releaseValue();
    // Frees the short value's buffer as well.
    UtStatus dropValue();

private:
    U8* Buffer = nullptr;
    U32 Capacity = 0;
    U32 BufferLength = 0;
    InternalType InType = INTERNAL_TYPE_RAW;
    bool ValueSet = false;
    bool ValueIsNull = false;
    bool ValueInParamFile = false;
    FlatConnection* OwnerCon = nullptr;
    U32 ParamFileOffset = 0;
};

class FlatIPD : public BaseIPD {
public:
    using BaseIPD::BaseIPD;
    FlatIPDRecord* getRecord(U16 n) const {
        return static_cast<FlatIPDRecord*>(BaseDescriptor::getRecord(n));
    }

protected:
    FlatIPDRecord* allocRecord() override;
};

// Reads the next chunk of a long parameter value from connection's
// parameter file into value (which then owns the bytes): the chunk at the
// value's parameter-file offset, its format taken on the first chunk, no
// more bytes than the value has remaining.
UtStatus readLongParameter(FlatConnection* connection, FlatDataValue* value);
