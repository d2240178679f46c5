// Sort keys: the fixed-length byte form in which sorting and grouping
// nodes keep the values they sort on, inside the records of an external
// sort or as the values of a group.
//
// A key's layout depends only on the SQL type, precision and scale, so
// every record of one sort has the same layout; sortKeySize gives its
// length. A NULL is all zero bytes and sorts before every other value.
// sortKeyCompare orders two keys of the same description; equal values
// (CHAR values that differ only in trailing blanks among them) give
// identical keys, so keys can also be grouped by comparing their bytes.
// sortKeyGetData turns a key back into a value that borrows the key's
// bytes (dates and times are rebuilt in the caller's buffer; a CHAR comes
// back without its trailing blanks, as cursors deliver it).
//
// Long values arrive in chunks: each chunk is written at its offset within
// the key, bytes past the key's capacity are dropped (a LONGVARCHAR sorts
// by its first MaxBlobSortSize bytes), and the fill after the value is
// written once the value ends or the key is full.
#pragma once

#include "flatdatavalue.h"
#include "flatopst.h"

#include <sql.h>

// Where sortKeyGetData rebuilds the values that a key does not hold in
// their own form.
union SortKeyGetDataBuffer {
    U16 Word;
    SQL_DATE_STRUCT Date;
    SQL_TIME_STRUCT Time;
    SQL_TIMESTAMP_STRUCT Timestamp;
};

// 0 for a type without a key layout (such keys compare equal).
U32 sortKeySize(S16 sqlType, U32 precision, S16 scale, const FlatOpStreamGlobalInfo* globalInfo);
// Writes the key of value (or of its current chunk) into key; a failed
// numeric or date conversion fails with the conversion's diagnostic.
UtStatus sortKeyFormat(const FlatDataValue* value, S16 sqlType, U32 precision, S16 scale,
                       U16 attributes, U8* key, const FlatOpStreamGlobalInfo* globalInfo);
// Negative, 0 or positive.
int sortKeyCompare(const U8* a, const U8* b, S16 sqlType, U32 precision, S16 scale,
                   U16 attributes, const FlatOpStreamGlobalInfo* globalInfo);
void sortKeyGetData(const U8* key, S16 sqlType, U32 precision, S16 scale, U16 attributes,
                    FlatDataValue* value, SortKeyGetDataBuffer* buffer,
                    const FlatOpStreamGlobalInfo* globalInfo);

// Reads a whole value through produce (called once per chunk with the
// cell) and writes its key; stops reading once the key is full.
template <typename Produce>
UtStatus sortKeyFormatValue(Produce produce, FlatDataValue* value, S16 sqlType, U32 precision,
                            S16 scale, U16 attributes, U8* key,
                            const FlatOpStreamGlobalInfo* globalInfo) {
    const U32 capacity = sortKeySize(sqlType, precision, scale, globalInfo);
    value->firstChunk();
    for (;;) {
        if (produce(value) != UTSUCCESS ||
            sortKeyFormat(value, sqlType, precision, scale, attributes, key, globalInfo) !=
                UTSUCCESS)
            return UTFAILURE;
        if (value->isValueNull() || value->getBytesRemaining() == 0 ||
            value->getValueLength() == 0 ||
            U64(value->getOffset()) + value->getValueLength() >= capacity)
            return UTSUCCESS;
        value->nextChunk();
    }
}
