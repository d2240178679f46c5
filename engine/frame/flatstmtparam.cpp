// FlatStatement: parameter values as the ODBC layer hands them over, each
// converted at once into the internal form the evaluator reads. Long
// values (LONGVARCHAR, LONGVARBINARY) sent in pieces become a chain of
// chunks in the connection's parameter file.
//
// The wide character types are taken as their narrow counterparts: the
// engine's text is UTF-8, and the ODBC layer converts UTF-16 data into it
// (FlatIPDRecord::getValueSqlType).
#include "flatstmt.h"

#include "baseconn.h"
#include "baseconvert.h"
#include "basediag.h"
#include "baseenv.h"
#include "flatconn.h"
#include "flatipd.h"
#include "flatopst.h"
#include "flatparamfile.h"
#include "utstr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Room for the text of any number, date or time.
constexpr U32 VALUE_TEXT_ROOM = 64;
// The most UTF-8 bytes one UTF-16 code unit becomes.
constexpr U32 UTF8_BYTES_PER_UNIT = 3;

bool isLongType(S16 sqlType) { return sqlType == SQL_LONGVARCHAR || sqlType == SQL_LONGVARBINARY; }

bool isWideType(S16 sqlType) {
    return sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
}

// Character data given as C text: a zero byte (or UTF-16 unit) inside it
// would end the value early for every later reader.
bool containsZero(S16 cType, const void* data, S32 length) {
    const U8* bytes = static_cast<const U8*>(data);
    if (cType == SQL_C_CHAR)
        return std::memchr(bytes, 0, static_cast<size_t>(length)) != nullptr;
    if (cType == SQL_C_WCHAR)
        for (S32 i = 0; i + 1 < length; i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0)
                return true;
    return false;
}

// The bytes the UTF-8 text of length bytes of cType data can take.
U32 textRoom(S16 cType, S32 length) {
    const U32 bytes = static_cast<U32>(length);
    if (cType == SQL_C_CHAR)
        return bytes;
    if (cType == SQL_C_WCHAR)
        return bytes / 2 * UTF8_BYTES_PER_UNIT;
    return std::max(bytes, VALUE_TEXT_ROOM);
}

// The internal type and buffer size of a short value of sqlType; false for
// a type the engine takes no parameter of.
bool shortLayout(S16 sqlType, S16 cType, S32 length, InternalType* type, U32* size) {
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_INTEGER:
    case SQL_SMALLINT: *type = INTERNAL_TYPE_S32; *size = 4; return true;
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL: *type = INTERNAL_TYPE_DECSTRUCT; *size = 88; return true;
    case SQL_BINARY:
    case SQL_VARBINARY: *type = INTERNAL_TYPE_RAW; *size = static_cast<U32>(length); return true;
    case SQL_CHAR:
    case SQL_VARCHAR: *type = INTERNAL_TYPE_STRING; *size = textRoom(cType, length); return true;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: *type = INTERNAL_TYPE_F64; *size = 8; return true;
    case SQL_TYPE_DATE: *type = INTERNAL_TYPE_DATE; *size = 6; return true;
    case SQL_TYPE_TIME: *type = INTERNAL_TYPE_TIME; *size = 6; return true;
    case SQL_TYPE_TIMESTAMP: *type = INTERNAL_TYPE_TIMESTAMP; *size = 16; return true;
    default: return false;
    }
}

InternalType longFormat(S16 sqlType) {
    return sqlType == SQL_LONGVARCHAR ? INTERNAL_TYPE_STRING : INTERNAL_TYPE_RAW;
}

// The most bytes a long value of the record may have: its column size, in
// UTF-8 bytes for a wide type; no limit when the application gave none.
U32 longLimit(const BaseIPDRecord& record) {
    const U64 size = record.getLength();
    if (size == 0)
        return std::numeric_limits<U32>::max();
    const U64 bytes = isWideType(record.getConciseType()) ? size * UTF8_BYTES_PER_UNIT : size;
    return static_cast<U32>(std::min<U64>(bytes, std::numeric_limits<U32>::max()));
}

// A long binary value given as text is hexadecimal digits.
bool isHexText(S16 sqlType, S16 cType) { return sqlType == SQL_LONGVARBINARY && cType != SQL_C_BINARY; }

// Data of a C type other than character or binary becomes its text.
UtStatus toText(S16 cType, const void* data, S32 length, std::vector<U8>* text) {
    try {
        text->resize(textRoom(cType, length));
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    U32 written = 0;
    if (convertCToInternal(cType, data, static_cast<U32>(length), INTERNAL_TYPE_STRING, text->data(),
                           static_cast<U32>(text->size()), &written, 0, 0) != UTSUCCESS)
        return UTFAILURE;
    text->resize(written);
    return UTSUCCESS;
}

// Hexadecimal text that is not, refused as character data that does not
// stand for the type.
UtStatus decodeHex(const U8* text, U32 length, U8* bytes) {
    if (dehexify(text, length, bytes, length / 2) == UTSUCCESS)
        return UTSUCCESS;
    resetLastErrorSqlState(BASE_STATE_BAD_CHARACTER_VALUE);
    return UTFAILURE;
}

// Over the parameter's length a value is refused, or under ODBC 2 cut to
// it with a warning; *length is the bytes to keep.
UtStatus fitLongValue(const BaseStatement& statement, U32 limit, U32 before, U32* length) {
    if (U64(before) + *length <= limit)
        return UTSUCCESS;
    if (!statement.getOwnerCon()->getOwnerEnv()->getOdbc2Behavior())
        return baseFailStatus(BASE_STATE_RIGHT_TRUNCATION);
    *length = before < limit ? limit - before : 0;
    return addOdbcWarning(BASE_STATE_STRING_TRUNCATED);
}

}  // namespace

FlatIPDRecord* FlatStatement::getParamRecord(U16 param) const {
    return static_cast<FlatIPDRecord*>(getParam(param));
}

UtStatus FlatStatement::allocIPD(BaseIPD** out) {
    *out = new FlatIPD(this);
    return *out ? UTSUCCESS : baseFailStatus(BASE_STATE_NO_MEMORY);
}

UtStatus FlatStatement::bindParam(U16 param, const void* data, S32 length, ParamBindChunkType chunk) {
    FlatIPDRecord* record = getParamRecord(param);
    if (!record)
        return baseFailStatus(BASE_STATE_COUNT_INCORRECT);
    if (chunk == PARAM_BIND_CANCEL)
        return record->releaseValue();
    const S16 sqlType = record->getValueSqlType();
    const S16 compiled = getCompiledSqlType(static_cast<U16>(param - 1));
    if (compiled != SQL_UNKNOWN_TYPE && !FlatOpStream::doDataTypesMatch(sqlType, compiled)) {
        char number[8];
        std::snprintf(number, sizeof number, "%u", unsigned(param));
        addOdbcError(BASE_STATE_RESTRICTED_TYPE, FLATMSG_PARAMETER_TYPE_MISMATCH, number);
        return UTFAILURE;
    }
    if ((chunk == PARAM_BIND_ENTIRETY || chunk == PARAM_BIND_START) &&
        record->releaseValue() != UTSUCCESS)
        return UTFAILURE;
    if (length == -1) {
        record->setNullValue();
        return UTSUCCESS;
    }
    if (length < 0)
        return baseFailStatus(BASE_STATE_BAD_LENGTH);
    if (!isLongType(sqlType))
        return bindShortValue(param, sqlType, data, length);
    if (chunk == PARAM_BIND_ENTIRETY)
        return bindEntireLongVarType(param, data, length);
    return saveLongParameter(param, data, length, chunk);
}

UtStatus FlatStatement::bindShortValue(U16 param, S16 sqlType, const void* data, S32 length) {
    FlatIPDRecord* record = getParamRecord(param);
    const S16 cType = getParamCType(param);
    if (containsZero(cType, data, length)) {
        addNativeResourceError(FLATMSG_PARAMETER_ZERO_BYTE);
        return UTFAILURE;
    }
    InternalType type = INTERNAL_TYPE_RAW;
    U32 size = 0;
    if (!shortLayout(sqlType, cType, length, &type, &size))
        return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
    if (sqlType == SQL_TINYINT)
        record->setUnsigned(getFlatConnection()->isUnsignedTinyInt());
    U8* buffer = record->reserveBuffer(size);
    if (!buffer)
        return UTFAILURE;
    U32 written = 0;
    if (convertCToInternal(cType, data, static_cast<U32>(length), type, buffer, size, &written,
                           record->getPrecision(), record->getScale()) != UTSUCCESS)
        return UTFAILURE;
    record->setShortValue(type, written);
    return UTSUCCESS;
}

UtStatus FlatStatement::bindEntireLongVarType(U16 param, const void* data, S32 length) {
    FlatIPDRecord* record = getParamRecord(param);
    const S16 sqlType = record->getValueSqlType();
    const S16 cType = getParamCType(param);
    std::vector<U8> text;
    const U8* bytes = static_cast<const U8*>(data);
    U32 given = static_cast<U32>(length);
    if (cType != SQL_C_CHAR && cType != SQL_C_BINARY) {
        if (toText(cType, data, length, &text) != UTSUCCESS)
            return UTFAILURE;
        bytes = text.data();
        given = static_cast<U32>(text.size());
    }
    const bool hex = isHexText(sqlType, cType);
    U32 kept = hex ? (given + 1) / 2 : given;
    if (fitLongValue(*this, longLimit(*record), 0, &kept) != UTSUCCESS)
        return UTFAILURE;
    U8* buffer = record->reserveBuffer(kept);
    if (!buffer)
        return UTFAILURE;
    if (hex) {
        // A cut value decodes only the digits of the bytes it keeps; a whole
        // one all of them, so that an odd digit at the end is refused.
        if (decodeHex(bytes, kept < (given + 1) / 2 ? 2 * kept : given, buffer) != UTSUCCESS)
            return UTFAILURE;
    } else if (kept) {
        std::memcpy(buffer, bytes, kept);
    }
    record->setShortValue(longFormat(sqlType), kept);
    return UTSUCCESS;
}

UtStatus FlatStatement::saveLongParameter(U16 param, const void* data, S32 length,
                                          ParamBindChunkType chunk) {
    FlatIPDRecord* record = getParamRecord(param);
    const S16 sqlType = record->getValueSqlType();
    const S16 cType = getParamCType(param);
    if (chunk == PARAM_BIND_START) {
        BlobTotalBytes = 0;
        PreviousChunkOffset = FLAT_PARAM_CHAIN_END;
        HasHexCarry = false;
        record->startLongValue(getFlatConnection(), longFormat(sqlType));
    } else if (!record->isValueInParamFile()) {
        // The value was refused or cancelled on the way.
        return baseFailStatus(BASE_STATE_SEQUENCE);
    }
    if (chunk != PARAM_BIND_END && length > 0) {
        std::vector<U8> text;
        const U8* bytes = static_cast<const U8*>(data);
        U32 given = static_cast<U32>(length);
        if (cType != SQL_C_CHAR && cType != SQL_C_BINARY) {
            if (toText(cType, data, length, &text) != UTSUCCESS)
                return UTFAILURE;
            bytes = text.data();
            given = static_cast<U32>(text.size());
        }
        std::vector<U8> decoded;
        if (isHexText(sqlType, cType)) {
            // A byte's two digits may arrive in two pieces.
            try {
                std::vector<U8> digits;
                digits.reserve(given + 1);
                if (HasHexCarry)
                    digits.push_back(HexCarry);
                digits.insert(digits.end(), bytes, bytes + given);
                HasHexCarry = digits.size() % 2 != 0;
                if (HasHexCarry) {
                    HexCarry = digits.back();
                    digits.pop_back();
                }
                decoded.resize(digits.size() / 2);
                if (decodeHex(digits.data(), static_cast<U32>(digits.size()), decoded.data()) != UTSUCCESS)
                    return UTFAILURE;
            } catch (const std::bad_alloc&) {
                return baseFailStatus(BASE_STATE_NO_MEMORY);
            }
            bytes = decoded.data();
            given = static_cast<U32>(decoded.size());
        }
        if (fitLongValue(*this, longLimit(*record), BlobTotalBytes, &given) != UTSUCCESS)
            return UTFAILURE;
        if (given && appendLongChunk(record, bytes, given) != UTSUCCESS)
            return UTFAILURE;
    }
    if (chunk == PARAM_BIND_END) {
        if (HasHexCarry) {
            // The value ended in the middle of a byte.
            return decodeHex(&HexCarry, 1, nullptr);
        }
        record->setLongLength(BlobTotalBytes);
    }
    return UTSUCCESS;
}

// A piece larger than a chunk is split, so that a reader never needs more
// than one chunk's bytes in memory at a time.
UtStatus FlatStatement::appendLongChunk(FlatIPDRecord* record, const U8* data, U32 length) {
    for (U32 done = 0; done < length;) {
        const U32 slice = std::min(length - done, FLAT_PARAM_CHUNK_MAX);
        if (writeLongChunk(record, data + done, slice) != UTSUCCESS)
            return UTFAILURE;
        done += slice;
    }
    return UTSUCCESS;
}

UtStatus FlatStatement::writeLongChunk(FlatIPDRecord* record, const U8* data, U32 length) {
    UtTmpFile* file = getFlatConnection()->getBlobParamFile();
    FlatParamChunkHeader header;
    header.Length = length;
    header.Format = record->getInType();
    U32 offset = 0;
    if (writeParamChunk(file, header, data, &offset) != UTSUCCESS)
        return UTFAILURE;
    if (PreviousChunkOffset == FLAT_PARAM_CHAIN_END) {
        record->setLongOffset(offset);
    } else {
        FlatParamChunkHeader previous;
        if (readParamChunkHeader(file, PreviousChunkOffset, &previous) != UTSUCCESS)
            return UTFAILURE;
        previous.Next = offset;
        if (writeParamChunkHeader(file, PreviousChunkOffset, previous) != UTSUCCESS)
            return UTFAILURE;
    }
    BlobTotalBytes += length;
    PreviousChunkOffset = offset;
    return UTSUCCESS;
}

UtStatus FlatStatement::releaseParamValues() {
    const BaseIPD* ipd = IPD.get();
    if (!ipd)
        return UTSUCCESS;
    UtStatus status = UTSUCCESS;
    for (U16 n = 1; n <= ipd->getCount(); ++n)
        if (static_cast<FlatIPDRecord*>(ipd->getRecord(n))->dropValue() != UTSUCCESS && status == UTSUCCESS)
            status = UTFAILURE;
    return status;
}
