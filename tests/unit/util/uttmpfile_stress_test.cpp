// Randomized tests of UtTmpFile and UtSharedFile against an in-memory model:
// random sequences of space requests and releases, writes, reads, pointers
// and truncations, with buffers from none to larger than most writes.
#include "uttmpfile.h"

#include "util_test_support.h"
#include "utresourcestring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

// What a file must hold: its bytes (zeros where never written) and its free
// extents, offset -> size, kept merged.
struct FileModel {
    // Its size stands for the file size, which is compared with getSize() after each step.
    std::vector<U8> Bytes;
    std::map<U64, U64> Free;
    std::vector<std::pair<U64, U64>> InUse;  // extents handed out and not freed

    // Takes the lowest free extent that is large enough and leaves its rest free. If none fits,
    // the file grows, starting inside a free extent that touches the end: with 100 bytes and 90 to
    // 99 free, a request for 30 returns 90 and the size becomes 120.
    U64 findSpace(U64 size)
    {
        for (auto it = Free.begin(); it != Free.end(); ++it)
            if (it->second >= size) {
                U64 offset = it->first;
                U64 rest = it->second - size;
                // Erasing invalidates the iterator, so offset and rest are copied out before it.
                Free.erase(it);
                if (rest)
                    Free[offset + size] = rest;
                return offset;
            }
        U64 start = Bytes.size();
        if (!Free.empty() && std::prev(Free.end())->first + std::prev(Free.end())->second == start) {
            start = std::prev(Free.end())->first;
            Free.erase(std::prev(Free.end()));
        }
        Bytes.resize(std::max<U64>(Bytes.size(), start + size), 0);
        return start;
    }

    // The range must not overlap free space. It is joined first with the extent behind it, then
    // with the one before: with 0 to 9 and 20 to 24 free, freeing 10 to 19 leaves a single extent
    // of 25 bytes at 0.
    void freeSpace(U64 offset, U64 size)
    {
        auto next = Free.lower_bound(offset);
        if (next != Free.end() && offset + size == next->first) {
            size += next->second;
            next = Free.erase(next);
        }
        if (next != Free.begin() && std::prev(next)->first + std::prev(next)->second == offset) {
            std::prev(next)->second += size;
            return;
        }
        Free[offset] = size;
    }

    // Shortening drops extents that start at or after the new end and clips those that cross it:
    // 20 free bytes at 40 become 10 for a length of 50. Lengthening adds zeros that belong to
    // neither list.
    void truncate(U64 length)
    {
        Bytes.resize(length, 0);
        for (auto it = Free.begin(); it != Free.end();) {
            if (it->first >= length) {
                it = Free.erase(it);
                continue;
            }
            // The subtraction cannot wrap, because extents starting at or beyond the length were
            // removed just above.
            it->second = std::min(it->second, length - it->first);
            ++it;
        }
        std::vector<std::pair<U64, U64>> kept;
        for (auto [offset, size] : InUse)
            if (offset < length)
                kept.emplace_back(offset, std::min(size, length - offset));
        InUse = kept;
    }
};

void fill(std::mt19937& random, std::vector<U8>& data)
{
    for (U8& byte : data)
        byte = U8(random());
}

TEST(UtTmpFileStress, RandomOperationsMatchTheModel)
{
    UtErrorKeeper::clearAll();
    ScopedTmpDir dir;
    std::mt19937 random(77003);
    const U32 bufferSizes[] = {0, 1, 7, 64, 512, 4096};
    for (int round = 0; round < 60; round++) {
        U32 bufferSize = bufferSizes[round % std::size(bufferSizes)];
        SCOPED_TRACE(::testing::Message() << "round " << round << ", buffer " << bufferSize);
        UtTmpFile file(bufferSize);
        FileModel model;
        std::vector<U8> data, got;
        // Half of the rounds go up to twice the buffer size plus 8, which is 8200 bytes for the
        // largest buffer and 8 for none; the others use 700.
        U32 maxLength = random() % 2 ? 2 * bufferSize + 8 : 700;
        for (int step = 0; step < 400; step++) {
            SCOPED_TRACE(step);
            U32 op = random() % 100;
            if (op < 20) {
                U64 size = 1 + random() % maxLength;
                // Starts with an offset the model cannot return, so an output left unset is
                // noticed.
                U64 offset = ~U64(0);
                ASSERT_EQ(file.tmpFindSpace(size, &offset), UTSUCCESS);
                // The offsets must be identical, so the file has to follow the model's lowest-fit
                // choice and not merely return space that is free.
                ASSERT_EQ(offset, model.findSpace(size));
                model.InUse.emplace_back(offset, size);
            } else if (op < 32 && !model.InUse.empty()) {
                // Free a whole extent, or the front or the back of one.
                std::size_t index = random() % model.InUse.size();
                auto [offset, size] = model.InUse[index];
                // One time in three, only 1 to size - 1 bytes are freed, provided the extent has
                // more than one byte; otherwise it goes whole.
                U64 cut = size > 1 && random() % 3 == 0 ? 1 + random() % (size - 1) : size;
                // With 30 bytes at 100 and a cut of 10, freeing the front keeps 20 at 110, and
                // freeing the back keeps 20 at 100 and releases from 120. The offset and size were
                // copied from the vector, so changing the entry does not affect them.
                if (random() % 2) {
                    model.InUse[index] = {offset + cut, size - cut};
                } else {
                    model.InUse[index].second = size - cut;
                    offset += size - cut;
                }
                // An entry with nothing left would later be picked and lead to a request to free
                // zero bytes.
                if (model.InUse[index].second == 0)
                    model.InUse.erase(model.InUse.begin() + long(index));
                ASSERT_EQ(file.tmpFreeSpace(offset, cut), UTSUCCESS);
                model.freeSpace(offset, cut);
            } else if (op < 36 && !model.Free.empty()) {
                // Space that is free already cannot be freed again.
                auto it = std::next(model.Free.begin(), long(random() % model.Free.size()));
                ASSERT_EQ(file.tmpFreeSpace(it->first + random() % it->second, 1), UTFAILURE);
                expectOneDiagnostic(UTMSG_TMPFILE_RANGE);
            } else if (op < 65) {
                // Writes mostly continue or overwrite recent bytes, as a window would.
                U64 size = model.Bytes.size();
                U32 length = U32(random() % (maxLength + 1));
                // A quarter of the writes append. The others start anywhere up to the end but not
                // beyond it, so no gap arises. Free extents are not avoided, and writing into one
                // leaves it free.
                U64 offset = random() % 4 == 0 || !size ? size : U64(random() % (size + 1));
                data.resize(length);
                fill(random, data);
                ASSERT_EQ(file.tmpWrite(offset, data.data(), length), UTSUCCESS);
                if (length) {
                    model.Bytes.resize(std::max<U64>(size, offset + length), 0);
                    std::copy(data.begin(), data.end(), model.Bytes.begin() + long(offset));
                }
                // Only writes shorter than the buffer are required to be found there; for longer
                // ones no pointer is demanded.
                if (length && length < bufferSize) {
                    const U8* inBuffer = file.tmpPointer(offset, length);
                    ASSERT_NE(inBuffer, nullptr) << "bytes just written lie in the buffer";
                    ASSERT_EQ(0, std::memcmp(inBuffer, data.data(), length));
                }
            } else if (op < 90) {
                U64 size = model.Bytes.size();
                U64 offset = random() % (size + 1);
                U32 length = U32(random() % (std::min<U64>(size - offset, 2 * maxLength) + 1));
                // The filler makes bytes that tmpRead fails to store stand out, as zeros would
                // pass for unwritten file contents.
                got.assign(length, 0xEE);
                ASSERT_EQ(file.tmpRead(offset, got.data(), length), UTSUCCESS);
                ASSERT_TRUE(std::equal(got.begin(), got.end(), model.Bytes.begin() + long(offset)))
                    << length << " bytes at " << offset;
                const U8* pointer = file.tmpPointer(offset, length);
                // A null pointer is accepted, since the range need not lie in the buffer. If there
                // is one, it must show the bytes just read.
                if (pointer) {
                    ASSERT_TRUE(std::equal(got.begin(), got.end(), pointer));
                }
                // The request ends one byte past the file, for example 11 bytes from offset 90 of
                // 100. The vector holds only length bytes, so the range has to be rejected before
                // anything is stored.
                if (offset + length < size || length == 0) {
                    ASSERT_EQ(file.tmpRead(offset, got.data(), U32(size - offset + 1)), UTFAILURE);
                    expectOneDiagnostic(UTMSG_TMPFILE_RANGE);
                }
            } else if (op < 95) {
                U64 size = model.Bytes.size();
                // Half of the calls shorten the file, down to nothing at the extreme; the rest
                // keep or lengthen it by up to 99 bytes.
                U64 length = random() % 2 ? random() % (size + 1) : size + random() % 100;
                ASSERT_EQ(file.tmpTruncate(length), UTSUCCESS);
                model.truncate(length);
            }
            ASSERT_EQ(file.getSize(), model.Bytes.size());
        }
        // Everything at the end, across the buffer and the disk.
        got.assign(model.Bytes.size(), 0xEE);
        ASSERT_EQ(file.tmpRead(0, got.data(), U32(got.size())), UTSUCCESS);
        ASSERT_EQ(got, model.Bytes);
        // Expected failures were taken where they happened, so an entry left here was reported by
        // a call that returned success.
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
    }
}

TEST(UtSharedFileStress, InterleavedLogicalFilesMatchTheModel)
{
    UtErrorKeeper::clearAll();
    ScopedTmpDir dir;
    std::mt19937 random(4242);
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        UtTmpFile file(round % 2 ? 32768 : 0);
        // Declared after the UtTmpFile they point to, so they are destroyed before it.
        std::vector<std::unique_ptr<UtSharedFile>> files;
        std::vector<std::vector<U8>> models;
        // Marks, byte for byte, what a logical file has really written. A write beyond the end
        // leaves a gap that counts towards the size but may be read back as anything.
        std::vector<std::vector<bool>> written;
        std::vector<U8> data, got;
        for (int step = 0; step < 300; step++) {
            SCOPED_TRACE(step);
            U32 op = random() % 100;
            // At least two logical files exist before anything else happens, and again after a
            // removal, so that their blocks interleave.
            if (files.size() < 2 || op < 5) {
                files.emplace_back(new UtSharedFile(&file));
                models.emplace_back();
                written.emplace_back();
                continue;
            }
            std::size_t which = random() % files.size();
            UtSharedFile& shared = *files[which];
            std::vector<U8>& model = models[which];
            std::vector<bool>& known = written[which];
            if (op < 10) {
                // A destroyed file gives its blocks back; the others keep theirs.
                files.erase(files.begin() + long(which));
                // The three vectors share one index and must lose the same entry. The references
                // taken above are no longer valid after this, hence the continue.
                models.erase(models.begin() + long(which));
                written.erase(written.begin() + long(which));
                continue;
            }
            if (op < 55) {
                // Three offsets in four lie within the file or at its end; the fourth is drawn
                // from the first three blocks and may leave a gap. Lengths reach almost two
                // blocks, so writes cross block borders.
                U64 offset = random() % 4 ? random() % (model.size() + 1) : random() % (3 * UT_SHARED_FILE_BLOCK);
                U32 length = U32(random() % 3 ? random() % 200 : random() % (2 * UT_SHARED_FILE_BLOCK));
                data.resize(length);
                fill(random, data);
                ASSERT_EQ(shared.write(offset, data.data(), length), UTSUCCESS);
                if (length) {
                    model.resize(std::max<U64>(model.size(), offset + length), 0);
                    // New bytes begin as unknown and only the written range is marked. With 10
                    // bytes, writing 5 at offset 20 gives a size of 25 in which 10 to 19 stay
                    // unknown.
                    known.resize(model.size(), false);
                    std::copy(data.begin(), data.end(), model.begin() + long(offset));
                    std::fill(known.begin() + long(offset), known.begin() + long(offset + length), true);
                }
            } else {
                U64 offset = random() % (model.size() + 1);
                U32 length = U32(random() % (model.size() - offset + 1));
                got.resize(length);
                ASSERT_EQ(shared.read(offset, got.data(), length), UTSUCCESS);
                // Bytes never written have no defined contents.
                for (U32 i = 0; i < length; i++) {
                    if (known[offset + i]) {
                        ASSERT_EQ(got[i], model[offset + i]) << "byte " << offset + i;
                    }
                }
                // One byte more than the logical file holds must fail, even where the shared file
                // underneath has further data.
                ASSERT_EQ(shared.read(offset, got.data(), U32(model.size() - offset + 1)), UTFAILURE);
                expectOneDiagnostic(UTMSG_TMPFILE_RANGE);
            }
            ASSERT_EQ(shared.getSize(), model.size());
        }
        ASSERT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
    }
}

}  // namespace
