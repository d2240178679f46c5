#include "uttmpfile.h"

#include "util_test_support.h"
#include "utresourcestring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::vector<U8> pattern(std::size_t length, U8 seed)
{
    std::vector<U8> bytes(length);
    for (std::size_t i = 0; i < length; i++)
        bytes[i] = U8(seed + i * 7 + (i >> 8));
    return bytes;
}

U64 find(UtTmpFile& file, U64 size)
{
    U64 offset = ~U64(0);
    EXPECT_EQ(file.tmpFindSpace(size, &offset), UTSUCCESS);
    return offset;
}

}  // namespace

TEST(UtTmpFile, FreedSpaceIsReusedAndNeighboursMerge)
{
    UtErrorKeeper::clearAll();
    UtTmpFile file(64);
    EXPECT_EQ(find(file, 100), 0u);
    EXPECT_EQ(find(file, 50), 100u);
    EXPECT_EQ(find(file, 100), 150u);

    // Neither freed extent alone holds 150 bytes; merged they do, whichever
    // side the freed extent joins.
    ASSERT_EQ(file.tmpFreeSpace(0, 100), UTSUCCESS);
    ASSERT_EQ(file.tmpFreeSpace(100, 50), UTSUCCESS);
    EXPECT_EQ(find(file, 150), 0u);
    ASSERT_EQ(file.tmpFreeSpace(120, 30), UTSUCCESS);
    ASSERT_EQ(file.tmpFreeSpace(100, 20), UTSUCCESS);
    ASSERT_EQ(file.tmpFreeSpace(0, 50), UTSUCCESS);
    ASSERT_EQ(file.tmpFreeSpace(50, 50), UTSUCCESS);
    EXPECT_EQ(find(file, 150), 0u);
    EXPECT_EQ(file.getSize(), 250u);

    // First fit takes the front of a free extent and leaves the rest.
    ASSERT_EQ(file.tmpFreeSpace(0, 150), UTSUCCESS);
    EXPECT_EQ(find(file, 30), 0u);
    EXPECT_EQ(find(file, 120), 30u);

    // A free extent at the end grows instead of leaving a hole.
    ASSERT_EQ(file.tmpFreeSpace(150, 100), UTSUCCESS);
    EXPECT_EQ(find(file, 300), 150u);
    EXPECT_EQ(file.getSize(), 450u);

    // Space that is free already, or lies beyond the end, cannot be freed.
    ASSERT_EQ(file.tmpFreeSpace(0, 30), UTSUCCESS);
    EXPECT_EQ(file.tmpFreeSpace(10, 5), UTFAILURE);
    expectOneDiagnostic(UTMSG_TMPFILE_RANGE);
    EXPECT_EQ(file.tmpFreeSpace(440, 20), UTFAILURE);
    expectOneDiagnostic(UTMSG_TMPFILE_RANGE);
    EXPECT_EQ(file.tmpFindSpace(0, nullptr), UTFAILURE);
    expectOneDiagnostic(UTMSG_TMPFILE_RANGE);
}

TEST(UtTmpFile, ReadsJoinTheDiskAndTheBuffer)
{
    ScopedTmpDir dir;
    UtErrorKeeper::clearAll();
    UtTmpFile file(64);
    std::vector<U8> expected = pattern(300, 1);
    // Pieces of 10 bytes move the 64-byte window along, flushing as they go.
    for (U64 offset = 0; offset < 300; offset += 10)
        ASSERT_EQ(file.tmpWrite(offset, expected.data() + offset, 10), UTSUCCESS);
    // A write as long as the buffer goes straight to the disk.
    std::vector<U8> big = pattern(100, 99);
    ASSERT_EQ(file.tmpWrite(150, big.data(), 100), UTSUCCESS);
    std::memcpy(expected.data() + 150, big.data(), 100);
    // An overwrite of flushed bytes moves the window back.
    std::vector<U8> patch = pattern(5, 200);
    ASSERT_EQ(file.tmpWrite(12, patch.data(), 5), UTSUCCESS);
    std::memcpy(expected.data() + 12, patch.data(), 5);

    std::vector<U8> got(300);
    ASSERT_EQ(file.tmpRead(0, got.data(), 300), UTSUCCESS);
    EXPECT_EQ(got, expected);
    ASSERT_EQ(file.tmpRead(5, got.data(), 20), UTSUCCESS);  // across the window's edges
    EXPECT_EQ(0, std::memcmp(got.data(), expected.data() + 5, 20));

    // Bytes never written read as zeros; nothing reads past the end.
    ASSERT_EQ(file.tmpWrite(1000, patch.data(), 5), UTSUCCESS);
    std::vector<U8> gap(700, 0xEE);
    ASSERT_EQ(file.tmpRead(300, gap.data(), 700), UTSUCCESS);
    EXPECT_EQ(gap, std::vector<U8>(700, 0));
    EXPECT_EQ(file.tmpRead(1000, got.data(), 6), UTFAILURE);
    expectOneDiagnostic(UTMSG_TMPFILE_RANGE);
}

TEST(UtTmpFile, PointsOnlyIntoTheBuffer)
{
    UtTmpFile file(64);
    std::vector<U8> data = pattern(80, 3);
    ASSERT_EQ(file.tmpWrite(0, data.data(), 40), UTSUCCESS);
    const U8* inside = file.tmpPointer(4, 30);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(0, std::memcmp(inside, data.data() + 4, 30));
    EXPECT_EQ(file.tmpPointer(30, 20), nullptr);  // runs past what was written

    ASSERT_EQ(file.tmpWrite(40, data.data() + 40, 40), UTSUCCESS);  // the window moves to 40
    EXPECT_EQ(file.tmpPointer(0, 10), nullptr);
    EXPECT_EQ(file.tmpPointer(35, 10), nullptr);
    const U8* moved = file.tmpPointer(40, 40);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(0, std::memcmp(moved, data.data() + 40, 40));

    UtTmpFile unbuffered(0);
    ASSERT_EQ(unbuffered.tmpWrite(0, data.data(), 8), UTSUCCESS);
    EXPECT_EQ(unbuffered.tmpPointer(0, 8), nullptr);
}

// A value pointed at in the buffer may be written to the file again, as a
// change record copies a value it has just loaded; the bytes must move
// intact even when the write starts a new window over them.
TEST(UtTmpFile, WritesBytesThatLieInItsOwnBuffer)
{
    ScopedTmpDir dir;
    UtErrorKeeper::clearAll();
    UtTmpFile file(512);
    std::vector<U8> data = pattern(300, 9);
    ASSERT_EQ(file.tmpWrite(0, data.data(), 300), UTSUCCESS);
    const U8* value = file.tmpPointer(100, 200);
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(file.tmpWrite(5000, value, 200), UTSUCCESS);  // flushes, then copies to the buffer's front
    value = file.tmpPointer(5000, 200);
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(file.tmpWrite(5050, value, 200), UTSUCCESS);  // overlapping, inside the window
    std::vector<U8> expected(data.begin() + 100, data.begin() + 150);
    expected.insert(expected.end(), data.begin() + 100, data.end());
    std::vector<U8> got(250);
    ASSERT_EQ(file.tmpRead(5000, got.data(), 250), UTSUCCESS);
    EXPECT_EQ(got, expected);
}

TEST(UtTmpFile, EmptyTransfersNeedNoBuffer)
{
    ScopedTmpDir dir;
    UtErrorKeeper::clearAll();
    for (U32 bufferSize : {0u, 64u}) {
        UtTmpFile file(bufferSize);
        std::vector<U8> data = pattern(100, 1);
        ASSERT_EQ(file.tmpWrite(0, data.data(), 100), UTSUCCESS);
        for (U64 offset : {0, 50, 100}) {
            EXPECT_EQ(file.tmpRead(offset, nullptr, 0), UTSUCCESS);
            EXPECT_EQ(file.tmpWrite(offset, nullptr, 0), UTSUCCESS);
        }
        UtSharedFile shared(&file);
        EXPECT_EQ(shared.write(0, nullptr, 0), UTSUCCESS);
        EXPECT_EQ(shared.read(0, nullptr, 0), UTSUCCESS);
    }
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

// The file stays sparse: only the bytes written take room on the disk.
TEST(UtTmpFile, OffsetsBeyondFourGigabytes)
{
    ScopedTmpDir dir;
    UtErrorKeeper::clearAll();
    const U64 fourGiB = U64(1) << 32;
    for (U32 bufferSize : {0u, 4096u}) {
        SCOPED_TRACE(bufferSize);
        UtTmpFile file(bufferSize);
        std::vector<U8> data = pattern(3000, 4);
        // Straddling 4 GiB: the buffer's window, then the disk, then the window again.
        ASSERT_EQ(file.tmpWrite(fourGiB - 100, data.data(), 300), UTSUCCESS);
        ASSERT_EQ(file.tmpWrite(fourGiB + 200, data.data() + 300, 2700), UTSUCCESS);
        ASSERT_EQ(file.tmpWrite(2 * fourGiB, data.data(), 10), UTSUCCESS);
        EXPECT_EQ(file.getSize(), 2 * fourGiB + 10);
        std::vector<U8> got(3000);
        ASSERT_EQ(file.tmpRead(fourGiB - 100, got.data(), 3000), UTSUCCESS);
        EXPECT_EQ(got, data);
        U64 offset = 0;
        ASSERT_EQ(file.tmpFindSpace(5 * fourGiB, &offset), UTSUCCESS);
        EXPECT_EQ(offset, 2 * fourGiB + 10);
        ASSERT_EQ(file.tmpFreeSpace(offset, 5 * fourGiB), UTSUCCESS);
        ASSERT_EQ(file.tmpFindSpace(100, &offset), UTSUCCESS);
        EXPECT_EQ(offset, 2 * fourGiB + 10);

        UtSharedFile shared(&file);
        ASSERT_EQ(shared.write(fourGiB - 1000, data.data(), 3000), UTSUCCESS);
        EXPECT_EQ(shared.getSize(), fourGiB + 2000);
        std::fill(got.begin(), got.end(), 0);
        ASSERT_EQ(shared.read(fourGiB - 1000, got.data(), 3000), UTSUCCESS);
        EXPECT_EQ(got, data);
    }
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

TEST(UtTmpFile, TruncateForgetsBytesAndSpace)
{
    ScopedTmpDir dir;
    UtErrorKeeper::clearAll();
    UtTmpFile file(64);
    std::vector<U8> filled(200, 0xAB);
    for (U64 offset = 0; offset < 200; offset += 50)
        ASSERT_EQ(file.tmpWrite(offset, filled.data(), 50), UTSUCCESS);
    ASSERT_EQ(file.tmpTruncate(100), UTSUCCESS);
    EXPECT_EQ(file.getSize(), 100u);
    U8 byte;
    EXPECT_EQ(file.tmpRead(100, &byte, 1), UTFAILURE);
    expectOneDiagnostic(UTMSG_TMPFILE_RANGE);

    // Growing again must not bring the cut bytes back.
    ASSERT_EQ(file.tmpWrite(149, &byte, 1), UTSUCCESS);
    std::vector<U8> got(150);
    ASSERT_EQ(file.tmpRead(0, got.data(), 150), UTSUCCESS);
    EXPECT_EQ(std::vector<U8>(got.begin(), got.begin() + 100), std::vector<U8>(100, 0xAB));
    EXPECT_EQ(std::vector<U8>(got.begin() + 100, got.begin() + 149), std::vector<U8>(49, 0));

    // Free space beyond the new end is gone, and cut where the end falls into it.
    UtTmpFile spaces(64);
    for (U64 expected = 0; expected < 400; expected += 100)
        EXPECT_EQ(find(spaces, 100), expected);
    ASSERT_EQ(spaces.tmpFreeSpace(100, 100), UTSUCCESS);
    ASSERT_EQ(spaces.tmpFreeSpace(300, 100), UTSUCCESS);
    ASSERT_EQ(spaces.tmpTruncate(250), UTSUCCESS);
    EXPECT_EQ(find(spaces, 100), 100u);
    EXPECT_EQ(find(spaces, 100), 250u);
    EXPECT_EQ(spaces.getSize(), 350u);
    ASSERT_EQ(spaces.tmpFreeSpace(200, 150), UTSUCCESS);
    ASSERT_EQ(spaces.tmpTruncate(260), UTSUCCESS);
    EXPECT_EQ(find(spaces, 100), 200u);
    EXPECT_EQ(spaces.getSize(), 300u);
}

TEST(UtTmpFile, LivesUnlinkedInTheTemporaryDirectory)
{
    UtErrorKeeper::clearAll();
    std::vector<U8> data = pattern(100, 5);
    {
        ScopedTmpDir dir;
        UtTmpFile file(16);
        ASSERT_EQ(file.tmpWrite(0, data.data(), 100), UTSUCCESS);  // past the buffer: on disk
        EXPECT_EQ(dir.countEntries(), 0);
        std::vector<U8> got(100);
        ASSERT_EQ(file.tmpRead(0, got.data(), 100), UTSUCCESS);
        EXPECT_EQ(got, data);
    }
    setenv("TMPDIR", "/nonexistent/uttmpfile-test", 1);
    UtTmpFile file(16);
    EXPECT_EQ(file.tmpWrite(0, data.data(), 8), UTSUCCESS);  // the buffer needs no file
    EXPECT_EQ(file.tmpWrite(0, data.data(), 100), UTFAILURE);
    expectOneDiagnostic(UTMSG_TMPFILE_CREATE);
    unsetenv("TMPDIR");
}

TEST(UtTmpFile, ThreadsShareOneFile)
{
    ScopedTmpDir dir;
    UtTmpFile file(4096);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&file, &mismatches, t] {
            std::vector<U8> data = pattern(300, U8(t * 40));
            std::vector<U8> got(300);
            for (int i = 0; i < 3000; i++) {
                U64 offset;
                U32 length = U32(1 + (i * 37 + t) % 300);
                if (file.tmpFindSpace(length, &offset) != UTSUCCESS ||
                    file.tmpWrite(offset, data.data(), length) != UTSUCCESS ||
                    file.tmpRead(offset, got.data(), length) != UTSUCCESS ||
                    std::memcmp(got.data(), data.data(), length) != 0 ||
                    file.tmpFreeSpace(offset, length) != UTSUCCESS)
                    mismatches[t]++;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(UtSharedFile, LogicalFilesKeepApartInOneFile)
{
    ScopedTmpDir dir;
    UtErrorKeeper::clearAll();
    UtTmpFile file(32768);
    UtSharedFile other(&file);
    const U32 count = 10000;  // 40000 bytes each: three blocks, interleaved
    {
        UtSharedFile handles(&file);
        for (U32 i = 0; i < count; i++) {
            U32 mine = i, theirs = ~i;
            ASSERT_EQ(handles.write(U64(i) * 4, &mine, 4), UTSUCCESS);
            ASSERT_EQ(other.write(U64(i) * 4, &theirs, 4), UTSUCCESS);
        }
        EXPECT_EQ(handles.getSize(), U64(count) * 4);
        std::vector<U32> got(100);
        // Across the first block boundary.
        ASSERT_EQ(handles.read(UT_SHARED_FILE_BLOCK - 200, got.data(), 400), UTSUCCESS);
        for (U32 i = 0; i < 100; i++)
            EXPECT_EQ(got[i], (UT_SHARED_FILE_BLOCK - 200) / 4 + i);
        U32 value;
        EXPECT_EQ(handles.read(U64(count) * 4, &value, 4), UTFAILURE);
        expectOneDiagnostic(UTMSG_TMPFILE_RANGE);
    }
    // The destroyed file's first block is the first free space again.
    U64 offset = find(file, UT_SHARED_FILE_BLOCK);
    EXPECT_EQ(offset, 0u);
    std::vector<U8> junk(UT_SHARED_FILE_BLOCK, 0x5A);
    ASSERT_EQ(file.tmpWrite(offset, junk.data(), U32(junk.size())), UTSUCCESS);
    for (U32 i = 0; i < count; i += 97) {
        U32 value;
        ASSERT_EQ(other.read(U64(i) * 4, &value, 4), UTSUCCESS);
        EXPECT_EQ(value, ~i);
    }
}
