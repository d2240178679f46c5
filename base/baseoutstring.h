// BaseOutString: the application's buffer for one value: one SQLGetData
// call (or one bound column), its byte capacity, its length/indicator, and
// where the value stands when it is returned in pieces.
//
// BaseGetDataState is what the statement keeps between the SQLGetData calls
// on one column: how many bytes of the value (in the value's own bytes, not
// the application's) have been returned, and whether all of it has. The
// statement resets it on every fetch, on close, and when the column changes.
// A value returned whole marks the state done, so that the next call on the
// same column learns there is nothing left (SQL_NO_DATA); a value cut short
// advances the offset by what was returned, and the next call continues
// from there.
//
// A producer may hand a long value over in chunks shorter than the buffer:
// one call's piece is then built from several chunks (see wantsNextChunk),
// so that a piece cut short always fills the buffer, as ODBC has the
// application assume.
#pragma once

#include "utobject.h"

#include <sql.h>
#include <sqlext.h>

struct BaseGetDataState {
    U16 Column = 0;
    SQLLEN Offset = 0;  // bytes of the value returned by earlier calls
    bool Done = false;  // the value's last piece has been returned
    // The application-side length of what is left from Offset on, in the C
    // type LeftCType, when a converter has worked it out (-1 otherwise):
    // it keeps a long value's pieces from recounting the whole rest.
    SQLSMALLINT LeftCType = 0;
    SQLLEN LeftLength = -1;
    // Bytes of the application-side form of the character at Offset that
    // the last piece returned, when its buffer was narrower than that one
    // character (the high half of a surrogate pair, the first bytes of a
    // UTF-8 sequence): the next piece begins with the character's rest.
    U8 CharBytesOut = 0;
    void reset() { *this = BaseGetDataState(); }
};

class BaseOutString {
public:
    // pieces may be null (a bound column): the value then always starts at
    // its first byte.
    BaseOutString(SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator,
                  BaseGetDataState* pieces);

    SQLPOINTER getOdbcBuf() const { return Buffer; }
    // The buffer's capacity in bytes, as the application gave it.
    SQLLEN getOdbcMaxLen() const { return MaxLen; }
    SQLLEN* getIndicator() const { return Indicator; }
    // Stores the length into the length/indicator when there is one.
    void setOdbcReturnLen(SQLLEN length);
    // Writes width zero bytes at byte position when they fit the buffer.
    void zeroTerm(SQLLEN position, U8 width = 1);
    // The value is NULL: SQL_NULL_DATA into the indicator. Without an
    // indicator it fails with 22002.
    UtStatus setNull();

    // The precision and scale of an SQL_C_NUMERIC result: the application
    // descriptor's when it gives them, else ODBC's defaults (38 digits,
    // scale 0).
    SQLCHAR getNumericPrecision() const { return NumericPrecision; }
    SQLSCHAR getNumericScale() const { return NumericScale; }
    void setNumericTarget(SQLCHAR precision, SQLSCHAR scale) {
        NumericPrecision = precision;
        NumericScale = scale;
    }

    // --- Pieces ------------------------------------------------------------
    // The whole value was returned by earlier calls: this call must return
    // SQL_NO_DATA and write nothing (converters and setNull then do nothing).
    bool isExhausted() const { return Exhausted; }
    // Bytes of the value that earlier calls, and the chunks this call has
    // converted, returned: where the next chunk starts (a producer of long
    // values reads from there on).
    SQLLEN getPieceOffset() const { return Pieces ? Pieces->Offset : LocalOffset; }
    // The producer hands over only a part of the value: the bytes it passes
    // start at value byte start (the piece offset or before it), and
    // bytesAfter more follow them (SQL_NO_TOTAL: unknown). Without this the
    // bytes passed are the whole value.
    void setSourceChunk(SQLLEN start, SQLLEN bytesAfter);
    SQLLEN getChunkStart() const { return ChunkStart; }
    SQLLEN getBytesAfterChunk() const { return BytesAfterChunk; }

    // What a converter reports: consumed more bytes of the value and some
    // are left; or the value is complete.
    void advancePiece(SQLLEN consumed);
    void finishValue();
    // The application-side length left from the piece offset on in cType,
    // when an earlier piece worked it out; -1 when not known.
    SQLLEN getCachedLeftLength(SQLSMALLINT cType) const;
    void cacheLeftLength(SQLSMALLINT cType, SQLLEN length);
    U8 getCharBytesOut() const { return Pieces ? Pieces->CharBytesOut : 0; }
    void setCharBytesOut(U8 bytes);

    // The conversion used up the chunk passed while the buffer has room and
    // the value goes on: the piece is still open. The producer then passes
    // the chunk from getPieceOffset() on and converts again; the conversion
    // goes on writing where the last one stopped, and the indicator keeps
    // the length left at the start of the call.
    bool wantsNextChunk() const { return Open; }
    SQLLEN getPieceWritten() const { return Open ? Written : 0; }
    SQLLEN getPieceLeftLength() const { return LeftLength; }
    void keepPieceOpen(SQLLEN written, SQLLEN leftLength);
    void closePiece() { Open = false; }

private:
    SQLPOINTER Buffer;
    SQLLEN MaxLen;
    SQLLEN* Indicator;
    BaseGetDataState* Pieces;
    bool Exhausted;
    SQLLEN ChunkStart = 0;
    SQLLEN BytesAfterChunk = 0;
    SQLLEN LocalOffset = 0;  // the piece offset without a state (a bound column)
    bool Open = false;
    SQLLEN Written = 0;     // bytes of the buffer the open piece holds
    SQLLEN LeftLength = 0;  // the length left at the start of the open piece
    SQLCHAR NumericPrecision = 38;
    SQLSCHAR NumericScale = 0;
};
