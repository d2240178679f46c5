/*
 * Keeps the account of how much of a value has reached the application. With a BaseGetDataState
 * the progress lasts from one SQLGetData call to the next; without one it lives in this object and
 * ends with it. Converters report here through advancePiece, keepPieceOpen and finishValue.
 */
#include "baseoutstring.h"

#include "basediag.h"

#include <cstring>

// Exhausted is taken once, from what earlier calls left, so finishValue in this call does not
// change it.
BaseOutString::BaseOutString(SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator,
                             BaseGetDataState* pieces)
    : Buffer(buffer), MaxLen(bufferLength), Indicator(indicator), Pieces(pieces),
      Exhausted(pieces && pieces->Done) {}

void BaseOutString::setOdbcReturnLen(SQLLEN length) {
    if (Indicator)
        *Indicator = length;
}

void BaseOutString::zeroTerm(SQLLEN position, U8 width) {
    // With MaxLen 10 and width 2, position 8 is written and position 9 is left alone.
    if (Buffer && position >= 0 && position + width <= MaxLen)
        std::memset(static_cast<U8*>(Buffer) + position, 0, width);
}

UtStatus BaseOutString::setNull() {
    if (Exhausted)
        return UTSUCCESS;
    // Failing before finishValue leaves the value unread, so a later call that has an indicator
    // can still get the NULL.
    if (!Indicator) {
        addOdbcError(BASE_STATE_INDICATOR_REQUIRED);
        return UTFAILURE;
    }
    *Indicator = SQL_NULL_DATA;
    finishValue();
    return UTSUCCESS;
}

void BaseOutString::setSourceChunk(SQLLEN start, SQLLEN bytesAfter) {
    ChunkStart = start;
    BytesAfterChunk = bytesAfter;
}

void BaseOutString::advancePiece(SQLLEN consumed) {
    if (Pieces)
        Pieces->Offset += consumed;
    else
        LocalOffset += consumed;
}

void BaseOutString::keepPieceOpen(SQLLEN written, SQLLEN leftLength) {
    Open = true;
    Written = written;
    LeftLength = leftLength;
}

void BaseOutString::finishValue() {
    if (Pieces)
        Pieces->Done = true;
}

SQLLEN BaseOutString::getCachedLeftLength(SQLSMALLINT cType) const {
    if (!Pieces || Pieces->LeftCType != cType)
        return -1;
    return Pieces->LeftLength;
}

void BaseOutString::cacheLeftLength(SQLSMALLINT cType, SQLLEN length) {
    if (!Pieces)
        return;
    Pieces->LeftCType = cType;
    Pieces->LeftLength = length;
}

void BaseOutString::setCharBytesOut(U8 bytes) {
    if (Pieces)
        Pieces->CharBytesOut = bytes;
}
