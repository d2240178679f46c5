// FlatDataValue: the engine's one typed value cell. A column value a cursor
// hands up, a parameter value, an expression's result and a value written
// back to a table each travel in one.
//
// The cell describes bytes held elsewhere (borrowed) or owned by it, tags
// them with an internal type, and carries a NULL flag. A long value comes in
// chunks: ValueBuffer holds the current chunk, Offset is where it starts in
// the whole value and BytesRemaining how much follows it (SQL_NO_TOTAL when
// the producer does not know). A long parameter value may lie in the
// connection's parameter file instead, from ParamFileOffset on.
//
// The cell never interprets its bytes; conversions are the ODBC layer's.
// A new cell is NULL; a producer sets the buffer, length and type before
// the cell is read. An owned buffer is freed when it is replaced and with
// the cell; an owned buffer comes from malloc.
#pragma once

#include "baseinternaltype.h"
#include "utobject.h"

#include <sqlext.h>

// What massageDataValue found when it fitted a value to a destination.
enum FlatMassageResult : U16 {
    FLAT_MASSAGE_FITS = 0,       // the value fits unchanged, or no check applies
    FLAT_MASSAGE_CHANGED = 2,    // shortened, or of another type in the destination
    FLAT_MASSAGE_TOO_SMALL = 3,  // negative and too large in magnitude
    FLAT_MASSAGE_TOO_LARGE = 4,  // positive and too large
};

// Text and binary values stored into a table are measured by the cursor,
// in the bytes the table's encoding needs: an INSERT or UPDATE that cut them
// to the column's precision would count bytes of the engine's text, not
// characters, and lose the rest without a word.
inline bool flatIsMeasuredByCursor(S16 sqlType) {
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return true;
    default:
        return false;
    }
}

class FlatDataValue : public UtObject {
public:
    // Inline: the evaluator makes and fills a cell for every column value
    // of every row.
    FlatDataValue() = default;
    ~FlatDataValue() override { freeOwnedBuffer(); }

    // Frees the old buffer if owned, takes buffer (owned when
    // freeValueBuffer), and makes the value non-NULL and not from the
    // parameter file.
    void setValueBuffer(void* buffer, bool freeValueBuffer) {
        if (buffer != ValueBuffer)
            freeOwnedBuffer();
        ValueBuffer = buffer;
        ValueBufferMustBeFreed = freeValueBuffer;
        ValueNull = false;
        ValueFromParamFile = false;
    }
    void* getValueBuffer() const { return ValueBuffer; }
    U32 getValueLength() const { return ValueLength; }
    // Also makes the value non-NULL: setValueLength(0) is the empty value.
    void setValueLength(U32 length) {
        ValueLength = length;
        ValueNull = false;
    }
    InternalType getFormat() const { return Format; }
    void setFormat(InternalType type) { Format = type; }
    U32 getOffset() const { return Offset; }
    void setOffset(U32 offset) { Offset = offset; }
    U32 getBytesRemaining() const { return BytesRemaining; }
    void setBytesRemaining(U32 bytes) { BytesRemaining = bytes; }
    // How many bytes the consumer wants in the next chunk; 0xFFFFFFFF: no limit.
    U32 getRecommendedReturnLength() const { return RecommendedReturnLength; }
    void recommendReturnLength(U32 length) { RecommendedReturnLength = length; }
    bool isValueNull() const { return ValueNull; }
    void nullifyValue() { ValueNull = true; }
    bool isValueFromParamFile() const { return ValueFromParamFile; }
    U32 getParamFileOffset() const { return ParamFileOffset; }
    void setParamFileOffset(U32 offset);

    // Chunked reading: firstChunk before the first request, nextChunk
    // before each further one while BytesRemaining is not 0.
    void firstChunk();
    void nextChunk() { Offset += ValueLength; }
    // Makes the cell own its bytes from whole-value position offset on, so
    // that they survive the producer's next move. Does nothing when the
    // cell owns its buffer already or offset lies at or past the chunk's end.
    UtStatus allocAfterOffset(U32 offset);

    // Converts the cell's bytes into toType at toData (toLength bytes of
    // room) through the ODBC layer's numeric (convertData) or date and time
    // (convertDateTime) conversions; precision and scale describe a packed
    // decimal side. *truncated (may be null) tells of dropped digits or text.
    UtStatus convertData(InternalType toType, void* toData, U32 toLength, S16 precision,
                         S16 scale, bool* truncated, U32* resultLength = nullptr) const;
    UtStatus convertDateTime(InternalType toType, void* toData, U32 toLength, S16 precision,
                             S16 scale, bool* truncated, U32* resultLength = nullptr) const;

    // Checks whether the value fits a destination column of an ODBC SQL
    // type, precision, scale and attributes (bit 0: unsigned). With result,
    // an overflow is reported there (FlatMassageResult) instead of as a
    // failure; without it, a value that does not fit fails with the
    // conversion's diagnostic. A character or binary value longer than the
    // destination is shortened in place; a number or date into a character
    // or binary destination is kept whole and reported as changed. A packed decimal that is not for
    // a NUMERIC or DECIMAL of its own precision and scale becomes an owned
    // decimal record (INTERNAL_TYPE_DECSTRUCT).
    UtStatus massageDataValue(U32 srcPrecision, S16 srcScale, S16 destSqlType,
                              U32 destPrecision, S16 destScale, U16 destAttributes,
                              U16* result);

private:
    void freeOwnedBuffer() {
        if (ValueBufferMustBeFreed)
            releaseBuffer();
    }
    void releaseBuffer();
    // Replaces a packed decimal by an owned decimal record.
    UtStatus becomeDecimalRecord(S16 precision, S16 scale);
    // The value of a single or double, 0 for any other value.
    F64 floatingValue() const;
    // Shortens a character or binary value to destPrecision bytes.
    void fitLength(U32 destPrecision, U16* result);

    void* ValueBuffer = nullptr;
    U32 ValueLength = 0;
    U32 Offset = 0;
    U32 BytesRemaining = 0;
    U32 RecommendedReturnLength = 0xFFFFFFFF;
    InternalType Format = INTERNAL_TYPE_RAW;
    U32 ParamFileOffset = 0;
    bool ValueNull = true;
    bool ValueBufferMustBeFreed = false;
    bool ValueFromParamFile = false;
};
