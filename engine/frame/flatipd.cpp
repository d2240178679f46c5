/*
 * Holds a parameter's converted value and hands it to the evaluator, whole from a heap buffer or
 * chunk by chunk from the connection's parameter file. For a short value the caller takes
 * reserveBuffer, fills it and then calls setShortValue; for a long one it calls startLongValue and
 * then sets offset and length. A chain must go through releaseValue before the record takes
 * another value. While a chain is read, the position lies in the caller's cell, so the record does
 * not change.
 */
#include "flatipd.h"

#include "basediag.h"
#include "flatconn.h"
#include "flatdatavalue.h"
#include "flatparamfile.h"

#include <sqlucode.h>

#include <algorithm>
#include <cstdlib>

FlatIPDRecord::~FlatIPDRecord() {
    releaseValue();
    std::free(Buffer);
}

S16 FlatIPDRecord::getValueSqlType() const {
    switch (getConciseType()) {
    case SQL_WCHAR: return SQL_CHAR;
    case SQL_WVARCHAR: return SQL_VARCHAR;
    case SQL_WLONGVARCHAR: return SQL_LONGVARCHAR;
    default: return getConciseType();
    }
}

void FlatIPDRecord::setNullValue() {
    ValueSet = true;
    ValueIsNull = true;
    BufferLength = 0;
}

U8* FlatIPDRecord::reserveBuffer(U32 size) {
    // Unset first, so a failed allocation leaves no value but keeps the old buffer and its
    // capacity.
    ValueSet = false;
    if (size > Capacity || !Buffer) {
        // At least one byte, so that an empty value has a buffer too.
        U8* grown = static_cast<U8*>(std::malloc(std::max<U32>(size, 1)));
        if (!grown) {
            addOdbcError(BASE_STATE_NO_MEMORY);
            return nullptr;
        }
        // The old bytes are not copied: the caller writes the whole value anew.
        std::free(Buffer);
        Buffer = grown;
        Capacity = std::max<U32>(size, 1);
    }
    return Buffer;
}

void FlatIPDRecord::setShortValue(InternalType type, U32 length) {
    InType = type;
    BufferLength = length;
    ValueSet = true;
    ValueIsNull = false;
}

void FlatIPDRecord::startLongValue(FlatConnection* connection, InternalType type) {
    OwnerCon = connection;
    InType = type;
    BufferLength = 0;
    ParamFileOffset = FLAT_PARAM_CHAIN_END;
    ValueInParamFile = true;
    ValueSet = true;
    ValueIsNull = false;
}

UtStatus FlatIPDRecord::releaseValue() {
    ValueSet = false;
    if (!ValueInParamFile)
        return UTSUCCESS;
    ValueInParamFile = false;
    // The fields are cleared before the call, so a chain is handed back once even when the release
    // fails.
    const U32 chain = ParamFileOffset;
    ParamFileOffset = FLAT_PARAM_CHAIN_END;
    return OwnerCon->releaseBlobSpace(chain);
}

UtStatus FlatIPDRecord::dropValue() {
    const UtStatus status = releaseValue();
    std::free(Buffer);
    Buffer = nullptr;
    Capacity = 0;
    return status;
}

UtStatus FlatIPDRecord::getData(FlatDataValue* value) {
    if (ValueIsNull) {
        value->nullifyValue();
        return UTSUCCESS;
    }
    if (!ValueInParamFile) {
        // The cell only borrows Buffer, so it must not be read after the buffer grows or is
        // dropped.
        value->setValueBuffer(Buffer, false);
        value->setValueLength(BufferLength);
        value->setFormat(InType);
        value->setBytesRemaining(0);
        return UTSUCCESS;
    }
    // Zero bytes remaining means a fresh start, also after the last chunk, so a caller stops
    // there. A value of 100000 bytes in chunks of 65536 and 34464 leaves 34464 after the first
    // call and 0 after the second.
    if (value->getBytesRemaining() == 0) {
        value->setValueBuffer(nullptr, false);
        value->setValueLength(0);
        value->setFormat(InType);
        value->setOffset(0);
        value->setBytesRemaining(BufferLength);
        value->setParamFileOffset(ParamFileOffset);
        // An empty value has no chunk to read.
        if (BufferLength == 0)
            return UTSUCCESS;
    }
    return readLongParameter(OwnerCon, value);
}

FlatIPDRecord* FlatIPD::allocRecord() { return new FlatIPDRecord; }

UtStatus readLongParameter(FlatConnection* connection, FlatDataValue* value) {
    UtTmpFile* file = connection->getBlobParamFile();
    FlatParamChunkHeader header;
    if (readParamChunkHeader(file, value->getParamFileOffset(), &header) != UTSUCCESS)
        return UTFAILURE;
    const U32 length = std::min(value->getBytesRemaining(), header.Length);
    U8* bytes = static_cast<U8*>(std::malloc(std::max<U32>(length, 1)));
    if (!bytes)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    if (file->tmpRead(U64(value->getParamFileOffset()) + FLAT_PARAM_CHUNK_HEADER, bytes, length) !=
        UTSUCCESS) {
        std::free(bytes);
        return UTFAILURE;
    }
    if (value->getOffset() == 0)
        value->setFormat(header.Format);
    // From here the cell owns the bytes; each failure above returns with its position unchanged.
    value->setValueBuffer(bytes, true);
    value->setValueLength(length);
    value->setBytesRemaining(value->getBytesRemaining() - length);
    value->setParamFileOffset(header.Next);
    return UTSUCCESS;
}
