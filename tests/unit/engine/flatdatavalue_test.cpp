/*
 * Drives one FlatDataValue cell through the states its users put it in: null or filled, owning its
 * buffer or borrowing it, read in chunks, converted, and fitted to a destination column type. The
 * tests fill the cell by hand with a buffer, a length and a format. Where the buffer is borrowed,
 * the local storage behind it has to outlive the cell's use of it. Two case tables run the fitting
 * step: one compares the reported result and the cell's state afterwards, the other the SQLSTATE
 * of a failure, both read through takeState.
 */
#include "flatdatavalue.h"

#include "../base/takestate.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The argument's type decides the size, as the object's own bytes are copied: 1.5 gives eight
// bytes and 1.5f four. That is why the case table casts, as in U16(65535), to get bytes that match
// the format named beside them.
template <typename T>
std::vector<U8> bytesOf(T value) {
    std::vector<U8> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The terminating zero is left out, so the vector's size is the value length a cell expects.
std::vector<U8> textOf(const char* text) { return {text, text + std::strlen(text)}; }

// 12345678.99 packed with precision 10 and scale 2.
const std::vector<U8> PACKED = {0x01, 0x23, 0x45, 0x67, 0x89, 0x9C};

// The copy has no terminating zero and must be compared by length. It comes from malloc because
// the tests hand it over with ownership and the cell frees it.
void* mallocCopy(const char* text) {
    void* bytes = std::malloc(std::strlen(text));
    std::memcpy(bytes, text, std::strlen(text));
    return bytes;
}

// Null and empty are different states: a fresh cell is null, and setting a length, even zero,
// turns it into a value.
TEST(FlatDataValue, NewCellIsNullAndAnEmptyLengthMakesItAValue) {
    FlatDataValue value;
    EXPECT_TRUE(value.isValueNull());
    EXPECT_EQ(value.getOffset(), 0u);
    EXPECT_EQ(value.getBytesRemaining(), 0u);
    // The largest U32 stands for no limit. A producer that takes the minimum of this and what is
    // left then hands out the whole value at once.
    EXPECT_EQ(value.getRecommendedReturnLength(), 0xFFFFFFFFu);
    value.setValueLength(0);
    EXPECT_FALSE(value.isValueNull());
}

// Under the sanitizer a buffer that is not freed, or freed when borrowed,
// fails the run.
TEST(FlatDataValue, ReplacingAnOwnedBufferFreesItAndABorrowedOneIsNeverFreed) {
    // An array on the stack, so that a cell which freed it by mistake would be caught at once.
    char borrowed[4] = "abc";
    FlatDataValue value;
    // Set first so that the check below shows setValueBuffer dropping the parameter file as the
    // value's source.
    value.setParamFileOffset(40);
    value.setValueBuffer(mallocCopy("first"), true);
    EXPECT_FALSE(value.isValueNull());
    EXPECT_FALSE(value.isValueFromParamFile());
    value.setValueBuffer(mallocCopy("second"), true);
    // The cell still has "second" when it is made null; that buffer must be freed exactly once,
    // whether here or when the next one replaces it.
    value.nullifyValue();
    value.setValueBuffer(borrowed, false);
    EXPECT_EQ(value.getValueBuffer(), borrowed);
    EXPECT_FALSE(value.isValueNull());
    // Handing the cell the buffer it already owns keeps the bytes alive.
    void* owned = mallocCopy("kept");
    value.setValueBuffer(owned, true);
    value.setValueBuffer(owned, true);
    value.setValueLength(4);
    EXPECT_EQ(std::memcmp(value.getValueBuffer(), "kept", 4), 0);
}

// A producer that hands out whole's bytes from the cell's Offset on, as
// many as the consumer recommends, from its own storage.
void produce(const std::string& whole, FlatDataValue* value) {
    // The offset must not pass the end of whole: the subtraction is unsigned and would wrap to a
    // huge length.
    U32 left = U32(whole.size()) - value->getOffset();
    U32 length = std::min(left, value->getRecommendedReturnLength());
    // The cast only satisfies the setter's parameter type. Passing false keeps the storage with
    // the caller, so whole must live as long as the cell points into it.
    value->setValueBuffer(const_cast<char*>(whole.data()) + value->getOffset(), false);
    value->setValueLength(length);
    value->setFormat(INTERNAL_TYPE_STRING);
    // What follows this chunk, not counting the chunk itself. For ten bytes read by fours it is 6,
    // then 2, then 0, and zero is what stops the reader.
    value->setBytesRemaining(left - length);
}

TEST(FlatDataValue, ChunkedReadingWalksTheWholeValueFromTheStartAgain) {
    const std::string whole = "abcdefghij";
    FlatDataValue value;
    // Left over from reading another value.
    value.setOffset(99);
    value.setBytesRemaining(7);

    std::string read;
    std::vector<U32> offsets;
    // Has to put the offset back to 0. With the leftover 99 the producer would start far outside
    // the ten bytes.
    value.firstChunk();
    value.recommendReturnLength(4);
    for (;;) {
        produce(whole, &value);
        offsets.push_back(value.getOffset());
        read.append(static_cast<const char*>(value.getValueBuffer()), value.getValueLength());
        if (value.getBytesRemaining() == 0)
            break;
        // Moves the offset on by the length of the chunk just read, giving 0, 4 and 8, so the
        // bytes must be appended before this call. The last chunk holds only two bytes.
        value.nextChunk();
    }
    EXPECT_EQ(read, whole);
    EXPECT_EQ(offsets, (std::vector<U32>{0, 4, 8}));
}

// The cell holds bytes 4 to 7 of the value. Asking for offset 6 skips 6 - 4 = 2 bytes and leaves
// an owned copy of the last two, with the offset moved to match.
TEST(FlatDataValue, AllocAfterOffsetKeepsOnlyTheUnreadTailOfABorrowedChunk) {
    char chunk[] = "efgh";  // bytes 4 to 7 of the whole value
    FlatDataValue value;
    value.setValueBuffer(chunk, false);
    value.setValueLength(4);
    value.setOffset(4);

    ASSERT_EQ(value.allocAfterOffset(6), UTSUCCESS);
    // Overwriting the source proves that the cell holds a copy and does not still point into the
    // chunk.
    std::memset(chunk, '*', 4);  // the producer moves on
    EXPECT_NE(value.getValueBuffer(), chunk);
    EXPECT_EQ(value.getOffset(), 6u);
    ASSERT_EQ(value.getValueLength(), 2u);
    EXPECT_EQ(std::memcmp(value.getValueBuffer(), "gh", 2), 0);

    // Owned now: a second call copies nothing.
    void* owned = value.getValueBuffer();
    // Offset 7 lies inside the tail that is left, bytes 6 and 7, so it is ownership and not the
    // range that makes this call leave the cell alone.
    ASSERT_EQ(value.allocAfterOffset(7), UTSUCCESS);
    EXPECT_EQ(value.getValueBuffer(), owned);
    EXPECT_EQ(value.getOffset(), 6u);
}

TEST(FlatDataValue, AllocAfterOffsetOutsideTheChunkDoesNothing) {
    char chunk[] = "efgh";
    // With bytes 4 to 7 in the cell, 8 is the first offset past the end, 20 is far past it and 2
    // lies before the start. Each still succeeds and leaves the cell borrowed.
    for (U32 offset : {8u, 20u, 2u}) {
        FlatDataValue value;
        value.setValueBuffer(chunk, false);
        value.setValueLength(4);
        value.setOffset(4);
        ASSERT_EQ(value.allocAfterOffset(offset), UTSUCCESS) << offset;
        EXPECT_EQ(value.getValueBuffer(), chunk) << offset;
        EXPECT_EQ(value.getValueLength(), 4u) << offset;
        EXPECT_EQ(value.getOffset(), 4u) << offset;
    }
}

TEST(FlatDataValue, ConvertsItsOwnBytesWithTheGivenPrecisionAndScale) {
    std::vector<U8> packed = PACKED;
    FlatDataValue value;
    value.setValueBuffer(packed.data(), false);
    value.setValueLength(U32(packed.size()));
    value.setFormat(INTERNAL_TYPE_BCD);
    F64 number = 0;
    // Precision and scale are passed in because the packed digits do not say where the decimal
    // point is: 1234567899 with scale 2 is 12345678.99.
    ASSERT_EQ(value.convertData(INTERNAL_TYPE_F64, &number, sizeof number, 10, 2, nullptr),
              UTSUCCESS);
    EXPECT_DOUBLE_EQ(number, 12345678.99);

    SQL_DATE_STRUCT date{2024, 2, 29};
    // The same cell is used again, so buffer, length and format are all replaced before the next
    // conversion.
    value.setValueBuffer(&date, false);
    value.setValueLength(sizeof date);
    value.setFormat(INTERNAL_TYPE_DATE);
    char text[16] = {};
    U32 length = 0;
    ASSERT_EQ(value.convertDateTime(INTERNAL_TYPE_STRING, text, sizeof text, 0, 0, nullptr,
                                    &length),
              UTSUCCESS);
    // The string is built from the reported length, which checks that it counts the ten characters
    // of the date.
    EXPECT_EQ(std::string(text, length), "2024-02-29");
}

// One row of the fitting table: the source cell, the destination column, and what the call must
// report and leave behind. The members with defaults come last so that ordinary rows can omit
// them.
struct MassageCase {
    const char* Name;
    InternalType Format;
    std::vector<U8> Bytes;
    U32 SrcPrecision;
    S16 SrcScale;
    S16 DestType;
    U32 DestPrecision;
    S16 DestScale;
    U16 DestAttributes;
    U16 Result;
    // Differs from Format where packed digits were turned into a decimal record on the way, which
    // also changes the length from 6 to 88.
    InternalType FormatAfter;
    U32 LengthAfter;
    // Where the chunk starts within the whole value. Limits on character and binary columns count
    // from the value's start, not from the chunk's.
    U32 Offset = 0;
    // Such a value has no bytes in the cell; BytesRemaining carries its length, and that is the
    // number cut to the column size.
    bool FromParamFile = false;
    U32 BytesRemaining = 0;
    U32 BytesRemainingAfter = 0;
    bool Null = false;
};

constexpr U16 UNSIGNED = 1;

// The result tells a value that goes in unchanged from one that is altered, too large or too
// small. CHANGED does not always mean a loss: the double 300 into an unsigned SMALLINT reports it,
// while a U16 into the same column fits.
TEST(FlatDataValue, MassageReportsHowAValueFitsItsDestination) {
    // A chunk at offset 8 with four bytes ends at 12 and fits CHAR(20); one at offset 12 is past
    // VARBINARY(10) and keeps no bytes. For decimals the integer digits decide: 12345678.99 has
    // eight, which NUMERIC(12,4) holds, as 12 - 4 = 8, but DECIMAL(8,2) does not, as it leaves
    // six.
    const MassageCase cases[] = {
        {"12 bytes into CHAR(10)", INTERNAL_TYPE_STRING, textOf("abcdefghijkl"), 0, 0, SQL_CHAR,
         10, 0, 0, FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_STRING, 10},
        {"bytes 8 to 11 into CHAR(20)", INTERNAL_TYPE_STRING, textOf("ijkl"), 0, 0, SQL_CHAR, 20,
         0, 0, FLAT_MASSAGE_FITS, INTERNAL_TYPE_STRING, 4, 8},
        {"a chunk past the end of VARBINARY(10)", INTERNAL_TYPE_RAW, textOf("mnop"), 0, 0,
         SQL_VARBINARY, 10, 0, 0, FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_RAW, 0, 12},
        {"parameter file value longer than VARCHAR(20)", INTERNAL_TYPE_STRING, {}, 0, 0,
         SQL_VARCHAR, 20, 0, 0, FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_STRING, 0, 0, true, 50, 20},
        {"parameter file value within LONGVARCHAR(20)", INTERNAL_TYPE_STRING, {}, 0, 0,
         SQL_LONGVARCHAR, 20, 0, 0, FLAT_MASSAGE_FITS, INTERNAL_TYPE_STRING, 0, 0, true, 20, 20},
        // A fixed-size value is never cut: its bytes are no characters.
        {"double into CHAR(4)", INTERNAL_TYPE_F64, bytesOf(1.5), 0, 0, SQL_CHAR, 4, 0, 0,
         FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_F64, 8},
        {"packed into BINARY(5)", INTERNAL_TYPE_BCD, PACKED, 10, 2, SQL_BINARY, 5, 0, 0,
         FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_DECSTRUCT, 88},
        {"300 into TINYINT", INTERNAL_TYPE_F64, bytesOf(300.0), 0, 0, SQL_TINYINT, 3, 0, 0,
         FLAT_MASSAGE_TOO_LARGE, INTERNAL_TYPE_F64, 8},
        {"-300 into TINYINT", INTERNAL_TYPE_F64, bytesOf(-300.0), 0, 0, SQL_TINYINT, 3, 0, 0,
         FLAT_MASSAGE_TOO_SMALL, INTERNAL_TYPE_F64, 8},
        {"infinity into INTEGER", INTERNAL_TYPE_F64, bytesOf(HUGE_VAL), 0, 0, SQL_INTEGER, 10, 0,
         0, FLAT_MASSAGE_TOO_LARGE, INTERNAL_TYPE_F64, 8},
        {"-infinity into BIGINT", INTERNAL_TYPE_F64, bytesOf(-HUGE_VAL), 0, 0, SQL_BIGINT, 19, 0,
         0, FLAT_MASSAGE_TOO_SMALL, INTERNAL_TYPE_F64, 8},
        {"300 into unsigned SMALLINT", INTERNAL_TYPE_F64, bytesOf(300.0), 0, 0, SQL_SMALLINT, 5,
         0, UNSIGNED, FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_F64, 8},
        {"U16 into unsigned SMALLINT", INTERNAL_TYPE_U16, bytesOf(U16(65535)), 0, 0,
         SQL_SMALLINT, 5, 0, UNSIGNED, FLAT_MASSAGE_FITS, INTERNAL_TYPE_U16, 2},
        {"-1 into unsigned BIGINT", INTERNAL_TYPE_S32, bytesOf(S32(-1)), 10, 0, SQL_BIGINT, 20, 0,
         UNSIGNED, FLAT_MASSAGE_TOO_SMALL, INTERNAL_TYPE_S32, 4},
        {"packed into its own DECIMAL(10,2)", INTERNAL_TYPE_BCD, PACKED, 10, 2, SQL_DECIMAL, 10,
         2, 0, FLAT_MASSAGE_FITS, INTERNAL_TYPE_BCD, 6},
        {"packed into NUMERIC(12,4)", INTERNAL_TYPE_BCD, PACKED, 10, 2, SQL_NUMERIC, 12, 4, 0,
         FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_DECSTRUCT, 88},
        {"packed into DECIMAL(8,2)", INTERNAL_TYPE_BCD, PACKED, 10, 2, SQL_DECIMAL, 8, 2, 0,
         FLAT_MASSAGE_TOO_LARGE, INTERNAL_TYPE_DECSTRUCT, 88},
        {"packed into INTEGER", INTERNAL_TYPE_BCD, PACKED, 10, 2, SQL_INTEGER, 10, 0, 0,
         FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_DECSTRUCT, 88},
        {"1.5 into REAL", INTERNAL_TYPE_F64, bytesOf(1.5), 0, 0, SQL_REAL, 7, 0, 0,
         FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_F64, 8},
        {"-1e300 into REAL", INTERNAL_TYPE_F64, bytesOf(-1e300), 0, 0, SQL_REAL, 7, 0, 0,
         FLAT_MASSAGE_TOO_SMALL, INTERNAL_TYPE_F64, 8},
        {"single into REAL", INTERNAL_TYPE_F32, bytesOf(1.5f), 0, 0, SQL_REAL, 7, 0, 0,
         FLAT_MASSAGE_FITS, INTERNAL_TYPE_F32, 4},
        {"integer into REAL", INTERNAL_TYPE_S32, bytesOf(S32(7)), 0, 0, SQL_REAL, 7, 0, 0,
         FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_S32, 4},
        {"into FLOAT", INTERNAL_TYPE_F64, bytesOf(1.5), 0, 0, SQL_FLOAT, 15, 0, 0,
         FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_F64, 8},
        {"into DOUBLE", INTERNAL_TYPE_F64, bytesOf(1.5), 0, 0, SQL_DOUBLE, 15, 0, 0,
         FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_F64, 8},
        {"into DATE", INTERNAL_TYPE_F64, bytesOf(1.5), 0, 0, SQL_TYPE_DATE, 10, 0, 0,
         FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_F64, 8},
        {"into TIME", INTERNAL_TYPE_F64, bytesOf(1.5), 0, 0, SQL_TYPE_TIME, 8, 0, 0,
         FLAT_MASSAGE_CHANGED, INTERNAL_TYPE_F64, 8},
        {"into TIMESTAMP", INTERNAL_TYPE_F64, bytesOf(1.5), 0, 0, SQL_TYPE_TIMESTAMP, 19, 0, 0,
         FLAT_MASSAGE_FITS, INTERNAL_TYPE_F64, 8},
        {"NULL into TINYINT", INTERNAL_TYPE_F64, bytesOf(300.0), 0, 0, SQL_TINYINT, 3, 0, 0,
         FLAT_MASSAGE_FITS, INTERNAL_TYPE_F64, 8, 0, false, 0, 0, true},
    };
    for (const MassageCase& c : cases) {
        // The table is const and the cell takes a writable pointer, so each case works on its own
        // copy, declared before the cell that borrows it.
        std::vector<U8> bytes = c.Bytes;
        FlatDataValue value;
        value.setValueBuffer(bytes.data(), false);
        value.setValueLength(U32(bytes.size()));
        value.setFormat(c.Format);
        value.setOffset(c.Offset);
        value.setBytesRemaining(c.BytesRemaining);
        // Must follow setValueBuffer, which would clear the parameter file mark again.
        if (c.FromParamFile)
            value.setParamFileOffset(100);
        // Comes last because setting a buffer or a length makes the cell a value again. The NULL
        // row still expects length 8, so making the cell null leaves its length in place.
        if (c.Null)
            value.nullifyValue();

        // Preset so that the comparison below shows a call that reported nothing.
        U16 result = 99;
        ASSERT_EQ(value.massageDataValue(c.SrcPrecision, c.SrcScale, c.DestType,
                                         c.DestPrecision, c.DestScale, c.DestAttributes, &result),
                  UTSUCCESS)
            << c.Name << " " << takeState();
        EXPECT_EQ(result, c.Result) << c.Name;
        EXPECT_EQ(value.getFormat(), c.FormatAfter) << c.Name;
        EXPECT_EQ(value.getValueLength(), c.LengthAfter) << c.Name;
        EXPECT_EQ(value.getBytesRemaining(), c.BytesRemainingAfter) << c.Name;
        EXPECT_EQ(value.isValueNull(), c.Null) << c.Name;
        // An overflow found through result leaves no diagnostic behind.
        EXPECT_EQ(takeState(), "") << c.Name;
    }
}

TEST(FlatDataValue, MassageAsDecimalRecordKeepsTheValue) {
    std::vector<U8> packed = PACKED;
    FlatDataValue value;
    value.setValueBuffer(packed.data(), false);
    value.setValueLength(U32(packed.size()));
    value.setFormat(INTERNAL_TYPE_BCD);
    // The value has no overflow to report, so a null result pointer is allowed here and the call
    // succeeds.
    ASSERT_EQ(value.massageDataValue(10, 2, SQL_DOUBLE, 15, 0, 0, nullptr), UTSUCCESS);
    ASSERT_EQ(value.getFormat(), INTERNAL_TYPE_DECSTRUCT);
    F64 number = 0;
    // Precision and scale are 0 here, yet the two decimals survive: the record carries its own
    // scale, unlike the packed bytes it was made from.
    ASSERT_EQ(value.convertData(INTERNAL_TYPE_F64, &number, sizeof number, 0, 0, nullptr),
              UTSUCCESS);
    EXPECT_DOUBLE_EQ(number, 12345678.99);
}

// With no result pointer an overflow cannot be reported as an outcome, so it becomes a failure
// with a diagnostic. Text that is no number fails even when there is a pointer.
TEST(FlatDataValue, MassageFailsWithTheConversionsOneDiagnostic) {
    struct Case {
        const char* Name;
        InternalType Format;
        std::vector<U8> Bytes;
        bool WithResult;
        const char* State;
    };
    const Case cases[] = {
        {"overflow without result", INTERNAL_TYPE_F64, bytesOf(300.0), false, "22003"},
        {"packed overflow without result", INTERNAL_TYPE_BCD, PACKED, false, "22003"},
        // Not a number at all is no overflow, result or not.
        {"text that is no number", INTERNAL_TYPE_STRING, textOf("abc"), true, "22018"},
    };
    for (const Case& c : cases) {
        std::vector<U8> bytes = c.Bytes;
        FlatDataValue value;
        value.setValueBuffer(bytes.data(), false);
        value.setValueLength(U32(bytes.size()));
        value.setFormat(c.Format);
        U16 result = 0;
        // Precision 10 and scale 2 describe PACKED; 12345678.99 is as far outside a TINYINT as the
        // double 300.
        EXPECT_EQ(value.massageDataValue(10, 2, SQL_TINYINT, 3, 0, 0,
                                         c.WithResult ? &result : nullptr),
                  UTFAILURE)
            << c.Name;
        EXPECT_EQ(takeState(), c.State) << c.Name;
    }
}

}  // namespace
