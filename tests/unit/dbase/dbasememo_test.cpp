/*
 * Creates, fills, reopens and reads memo files of three layouts, dBASE III, dBASE IV and FoxPro,
 * some made by the memo class itself, some laid out byte by byte and some written by a Python
 * library. A write hands back the number of the block where the value starts, locate turns that
 * number into a reference with the value's length, and read copies pieces of the value through
 * that reference. Failures are reported through a shared error list. Each expected failure must be
 * taken off it before the next is provoked, because the helper that fetches the error number
 * insists on finding exactly one.
 */
#include "dbasememo.h"
#include "dbasetestfiles.h"

#include "dbasemsg.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<U8>;

// A file that cannot be examined counts as size 0, so a missing file and an empty one look the
// same here.
U64 fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<U64>(st.st_size) : 0;
}

// The put helpers grow the image as far as they write.
void putLe32(Bytes& b, std::size_t at, U32 v) {
    // Bytes added by resize are zero, so a gap between the old end and the new value reads as
    // zeros.
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<U8>(v >> (8 * i));
}
// Most significant byte first, as FoxPro memo files store their numbers: 18 is written as 00 00 00
// 12.
void putBe32(Bytes& b, std::size_t at, U32 v) {
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; i++)
        b[at + 3 - i] = static_cast<U8>(v >> (8 * i));
}
// Copies text.size() bytes, zeros included. Callers whose literals hold a zero byte pass the
// length to std::string, because a bare literal would end at the first zero.
void putText(Bytes& b, std::size_t at, const std::string& text) {
    if (b.size() < at + text.size())
        b.resize(at + text.size());
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Pseudo-random bytes; dBASE III values are text and never hold 0x1A.
Bytes valueOf(U32 length, DbaseMemoKind kind, U32 seed) {
    // The same length, kind and seed give the same bytes again, so a test can rebuild the expected
    // value after reopening the file instead of keeping it.
    std::mt19937 random(seed);
    Bytes value(length);
    for (U8& b : value) {
        b = static_cast<U8>(random());
        if (kind == DBASE_MEMO_DBT3 && b == 0x1A)
            b = 'z';
    }
    return value;
}

// The whole value at block, read in pieces of chunk bytes.
Bytes readValue(DbaseMemoFile& memo, U32 block, U32 chunk) {
    DbaseMemoRef ref;
    EXPECT_EQ(memo.locate(block, &ref), UTSUCCESS);
    Bytes value;
    Bytes piece(chunk);
    // The first short piece ends the loop. Ten bytes by 7 come as 7 and 3; ten bytes by 1 need an
    // eleventh read that returns 0. A failed read normally leaves got at 0 and ends the loop too.
    // The chunk must be greater than 0, or got could never be smaller.
    for (U32 offset = 0;; offset += chunk) {
        U32 got = 0;
        EXPECT_EQ(memo.read(ref, offset, piece.data(), chunk, &got), UTSUCCESS);
        value.insert(value.end(), piece.begin(), piece.begin() + got);
        if (got < chunk)
            break;
    }
    EXPECT_EQ(value.size(), ref.Length);
    return value;
}

// Values above 4096 bytes take more than one read, such as the 5000-byte memo further down.
std::string textAt(DbaseMemoFile& memo, U32 block) {
    Bytes value = readValue(memo, block, 4096);
    return std::string(value.begin(), value.end());
}

// Takes the number of the single pending error and empties the list, so it can be called once per
// failure, and the error's text must be looked at before. An empty list gives 0 besides the failed
// expectation.
U16 lastFailure() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    EXPECT_EQ(list->getCount(), 1u);
    U16 number = list->getLast() ? list->getLast()->getNumber() : 0;
    UtErrorKeeper::clearAll();
    return number;
}

const DbaseMemoKind KINDS[] = {DBASE_MEMO_DBT3, DBASE_MEMO_DBT4, DBASE_MEMO_FPT};

TEST(DbaseMemoFileTest, CreatedFilesHaveTheirHeaders) {
    DbaseTestDir dir;
    ASSERT_EQ(DbaseMemoFile::create(dir.file("a.dbt").c_str(), DBASE_MEMO_DBT3), UTSUCCESS);
    ASSERT_EQ(DbaseMemoFile::create(dir.file("b.dbt").c_str(), DBASE_MEMO_DBT4), UTSUCCESS);
    ASSERT_EQ(DbaseMemoFile::create(dir.file("c.fpt").c_str(), DBASE_MEMO_FPT), UTSUCCESS);
    Bytes dbt3 = dbaseReadWholeFile(dir.file("a.dbt"));
    Bytes dbt4 = dbaseReadWholeFile(dir.file("b.dbt"));
    Bytes fpt = dbaseReadWholeFile(dir.file("c.fpt"));
    ASSERT_EQ(dbt3.size(), 512u);
    ASSERT_EQ(dbt4.size(), 512u);
    ASSERT_EQ(fpt.size(), 512u);
    // The header starts with the next free block, little-endian. It is 1 in a new file because the
    // header fills block 0.
    EXPECT_EQ(Bytes(dbt3.begin(), dbt3.begin() + 4), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(Bytes(dbt4.begin(), dbt4.begin() + 4), (Bytes{1, 0, 0, 0}));
    // The block size at offset 20 is little-endian: 00 02 is 512.
    EXPECT_EQ(Bytes(dbt4.begin() + 20, dbt4.begin() + 22), (Bytes{0x00, 0x02}));
    // FoxPro numbers are big-endian: next free block 8 and block size 64. 8 * 64 = 512, so the
    // first value will start right behind the header.
    EXPECT_EQ(Bytes(fpt.begin(), fpt.begin() + 8), (Bytes{0, 0, 0, 8, 0, 0, 0, 64}));

    // An existing file is never replaced.
    EXPECT_EQ(DbaseMemoFile::create(dir.file("a.dbt").c_str(), DBASE_MEMO_DBT3), UTFAILURE);
    // The refused create left its error in the list, where it would upset the count in a later
    // check.
    UtErrorKeeper::clearAll();
    EXPECT_EQ(dbaseReadWholeFile(dir.file("a.dbt")), dbt3);
}

TEST(DbaseMemoFileTest, ValuesOfEverySizeReadBackInAnyPieces) {
    // An empty value, one that fits in a single block, and two that run over many blocks.
    const U32 sizes[] = {0, 10, 100 * 1024, 1024 * 1024};
    for (DbaseMemoKind kind : KINDS) {
        SCOPED_TRACE(int(kind));
        DbaseTestDir dir;
        std::string path = dir.file("t.memo");
        ASSERT_EQ(DbaseMemoFile::create(path.c_str(), kind), UTSUCCESS);
        std::vector<U32> blocks;
        {
            // This object lives only in the inner block, so it is gone before the file is opened
            // again for reading.
            DbaseMemoFile memo;
            ASSERT_EQ(memo.open(path.c_str(), kind, false), UTSUCCESS);
            for (U32 size : sizes) {
                Bytes value = valueOf(size, kind, size);
                U32 block = 0;
                ASSERT_EQ(memo.write(value.data(), size, false, &block), UTSUCCESS);
                blocks.push_back(block);
            }
        }
        // Reopened: the header kept each value's blocks apart.
        DbaseMemoFile memo;
        ASSERT_EQ(memo.open(path.c_str(), kind, true), UTSUCCESS);
        // The last value is padded to a whole block; otherwise the file size would leave a
        // remainder.
        EXPECT_EQ(fileSize(path) % memo.getBlockSize(), 0u);
        for (std::size_t i = 0; i < blocks.size(); i++) {
            Bytes expected = valueOf(sizes[i], kind, sizes[i]);
            for (U32 chunk : {1u, 7u, 4096u}) {
                SCOPED_TRACE(std::to_string(sizes[i]) + " bytes by " + std::to_string(chunk));
                EXPECT_EQ(readValue(memo, blocks[i], chunk), expected);
            }
        }
    }
}

TEST(DbaseMemoFileTest, ReadingStopsAtTheValuesEnd) {
    DbaseTestDir dir;
    std::string path = dir.file("t.fpt");
    ASSERT_EQ(DbaseMemoFile::create(path.c_str(), DBASE_MEMO_FPT), UTSUCCESS);
    DbaseMemoFile memo;
    ASSERT_EQ(memo.open(path.c_str(), DBASE_MEMO_FPT, false), UTSUCCESS);
    U32 first = 0;
    U32 second = 0;
    // Written as binary, with a second value right behind it that a read past the end would run
    // into.
    ASSERT_EQ(memo.write("0123456789", 10, true, &first), UTSUCCESS);
    ASSERT_EQ(memo.write("next", 4, false, &second), UTSUCCESS);
    DbaseMemoRef ref;
    ASSERT_EQ(memo.locate(first, &ref), UTSUCCESS);
    EXPECT_TRUE(ref.Binary);
    char buffer[32] = {};
    U32 got = 0;
    // Four bytes are left from offset 6, so got is 4 although the buffer has room for 32.
    ASSERT_EQ(memo.read(ref, 6, buffer, sizeof buffer, &got), UTSUCCESS);
    EXPECT_EQ(std::string(buffer, got), "6789");
    // Reading at the end, or far behind it as below, succeeds with 0 bytes. Loops such as
    // readValue rely on that to stop.
    ASSERT_EQ(memo.read(ref, 10, buffer, sizeof buffer, &got), UTSUCCESS);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(memo.read(ref, 4000, buffer, sizeof buffer, &got), UTSUCCESS);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(memo.locate(second, &ref), UTSUCCESS);
    EXPECT_FALSE(ref.Binary);
}

TEST(DbaseMemoFileTest, NewValuesAreAppendedAndOldOnesStayReadable) {
    DbaseTestDir dir;
    std::string path = dir.file("t.dbt");
    ASSERT_EQ(DbaseMemoFile::create(path.c_str(), DBASE_MEMO_DBT4), UTSUCCESS);
    DbaseMemoFile memo;
    ASSERT_EQ(memo.open(path.c_str(), DBASE_MEMO_DBT4, false), UTSUCCESS);
    std::string a(1500, 'a');  // 3 blocks with its header
    std::string b(100, 'b');
    U32 blockA = 0;
    U32 blockB = 0;
    ASSERT_EQ(memo.write(a.data(), U32(a.size()), false, &blockA), UTSUCCESS);
    ASSERT_EQ(memo.write(b.data(), U32(b.size()), false, &blockB), UTSUCCESS);
    // Block 0 is the header. The first value needs 1500 + 8 = 1508 bytes, which is blocks 1 to 3,
    // so the second starts at block 4 and the file has 5 blocks.
    EXPECT_EQ(blockA, 1u);
    EXPECT_EQ(blockB, 4u);
    EXPECT_EQ(fileSize(path), 512u * 5);
    memo.close();
    ASSERT_EQ(memo.open(path.c_str(), DBASE_MEMO_DBT4, true), UTSUCCESS);
    EXPECT_EQ(textAt(memo, blockA), a);
    EXPECT_EQ(textAt(memo, blockB), b);
}

TEST(DbaseMemoFileTest, HandBuiltFilesRead) {
    DbaseTestDir dir;
    // dBASE III: ended by two 0x1A, by one, or by the end of the file.
    Bytes dbt3(512, 0);
    // The next free block is 4, as the three values take blocks 1 to 3.
    putLe32(dbt3, 0, 4);
    putText(dbt3, 512, std::string("first\x1A\x1A", 7));
    // The x behind the single 0x1A must not come back: one end mark is enough, and what follows it
    // is ignored.
    putText(dbt3, 1024, std::string("second\x1Ax", 8));
    // Nothing is padded behind this text, so the end of the file is the only thing that ends it.
    putText(dbt3, 1536, "third runs to the end");
    ASSERT_TRUE(dbaseWriteWholeFile(dir.file("a.dbt"), dbt3));
    DbaseMemoFile memo;
    ASSERT_EQ(memo.open(dir.file("a.dbt").c_str(), DBASE_MEMO_DBT3, true), UTSUCCESS);
    EXPECT_EQ(textAt(memo, 1), "first");
    EXPECT_EQ(textAt(memo, 2), "second");
    EXPECT_EQ(textAt(memo, 3), "third runs to the end");

    // dBASE IV/7 with 1024-byte blocks, the size at offset 20 or at offset 4.
    for (std::size_t sizeAt : {20u, 4u}) {
        Bytes dbt4(1024, 0);
        putLe32(dbt4, 0, 3);
        // 00 04 is 1024 in little-endian order. The other of the two places stays zero, so the
        // size has to be found wherever it stands.
        dbt4[sizeAt] = 0x00;
        dbt4[sizeAt + 1] = 0x04;
        putText(dbt4, 1024, std::string("\xFF\xFF\x08\x00", 4));
        // The length in a dBASE IV block counts its own 8-byte header, so 13 means 5 bytes of
        // text, and the junk behind hello is not part of the value.
        putLe32(dbt4, 1028, 8 + 5);
        putText(dbt4, 1032, "hello junk after the length");
        dbt4.resize(2048, 0);
        // A length of 8 is the header alone, which is a valid empty value.
        putText(dbt4, 2048, std::string("\xFF\xFF\x08\x00\x08\x00\x00\x00", 8));
        ASSERT_TRUE(dbaseWriteWholeFile(dir.file("b.dbt"), dbt4));
        ASSERT_EQ(memo.open(dir.file("b.dbt").c_str(), DBASE_MEMO_DBT4, true), UTSUCCESS);
        EXPECT_EQ(memo.getBlockSize(), 1024u);
        EXPECT_EQ(textAt(memo, 1), "hello");
        EXPECT_EQ(textAt(memo, 2), "");
    }
    // An absurd block size reads as 512.
    Bytes odd(600, 0);
    // This makes the block size 19. The file still opens, and block 1 is looked for at offset 512.
    odd[20] = 0x13;
    putText(odd, 512, std::string("\xFF\xFF\x08\x00\x0A\x00\x00\x00hi", 10));
    ASSERT_TRUE(dbaseWriteWholeFile(dir.file("c.dbt"), odd));
    ASSERT_EQ(memo.open(dir.file("c.dbt").c_str(), DBASE_MEMO_DBT4, true), UTSUCCESS);
    EXPECT_EQ(memo.getBlockSize(), 512u);
    EXPECT_EQ(textAt(memo, 1), "hi");

    // FoxPro: big-endian header, 32-byte blocks, a text and a picture value.
    Bytes fpt(512, 0);
    // With 32-byte blocks the 512-byte header covers blocks 0 to 15. The values stand in blocks 16
    // and 17, and 18 is the next free one.
    putBe32(fpt, 0, 18);
    fpt[7] = 32;
    fpt.resize(16 * 32 + 8 + 5, 0);
    // Each FoxPro value starts with a type, 1 for text, and a length. Unlike in dBASE IV, that
    // length leaves out the 8 header bytes: 5 for memo!.
    putBe32(fpt, 16 * 32, 1);
    putBe32(fpt, 16 * 32 + 4, 5);
    putText(fpt, 16 * 32 + 8, "memo!");
    fpt.resize(17 * 32, 0);
    // Type 0 is a picture, which locate reports as binary.
    putBe32(fpt, 17 * 32, 0);
    putBe32(fpt, 17 * 32 + 4, 3);
    // The length alone ends a FoxPro value, so 0x00 and 0x1A are ordinary data here.
    putText(fpt, 17 * 32 + 8, std::string("\x00\x1A\xFF", 3));
    ASSERT_TRUE(dbaseWriteWholeFile(dir.file("d.fpt"), fpt));
    ASSERT_EQ(memo.open(dir.file("d.fpt").c_str(), DBASE_MEMO_FPT, true), UTSUCCESS);
    EXPECT_EQ(textAt(memo, 16), "memo!");
    DbaseMemoRef ref;
    ASSERT_EQ(memo.locate(17, &ref), UTSUCCESS);
    EXPECT_TRUE(ref.Binary);
    EXPECT_EQ(readValue(memo, 17, 2), (Bytes{0x00, 0x1A, 0xFF}));
}

TEST(DbaseMemoFileTest, BadPointersAndHeadersFailCleanly) {
    // lastFailure expects exactly one error, so anything left by an earlier test has to go first.
    UtErrorKeeper::clearAll();
    DbaseTestDir dir;
    Bytes dbt3(512, 0);
    putLe32(dbt3, 0, 2);
    // Block 1 is a good value and the file ends inside it, which makes block 2 the first bad
    // pointer.
    putText(dbt3, 512, "text\x1A\x1A");
    Bytes dbt4(512, 0);
    putLe32(dbt4, 0, 3);
    putText(dbt4, 512, std::string("\xFF\xFF\x08\x00", 4));
    putLe32(dbt4, 516, 8 + 4000);  // longer than the file
    dbt4.resize(1024, 0);
    // Block 2 lacks the FF FF 08 00 mark that a dBASE IV value starts with.
    putText(dbt4, 1024, "no block header here");
    dbt4.resize(1536, 0);
    putText(dbt4, 1536, std::string("\xFF\xFF\x08\x00\x03\x00\x00\x00", 8));  // shorter than 8
    Bytes fpt(512, 0);
    putBe32(fpt, 0, 9);
    // Blocks of 64 bytes: block 7 lies inside the header, block 8 at 512 holds the only value, and
    // block 9 would start at 576, where the file ends.
    fpt[7] = 64;
    fpt.resize(576, 0);
    putBe32(fpt, 512, 1);
    // Added in 32 bits, 520 + 0xFFFFFFF0 wraps to 504, which would seem to lie within the file.
    // The check must not be fooled by that.
    putBe32(fpt, 516, 0xFFFFFFF0);  // past the file
    ASSERT_TRUE(dbaseWriteWholeFile(dir.file("a.dbt"), dbt3));
    ASSERT_TRUE(dbaseWriteWholeFile(dir.file("b.dbt"), dbt4));
    ASSERT_TRUE(dbaseWriteWholeFile(dir.file("c.fpt"), fpt));

    struct BadPointer {
        const char* File;
        DbaseMemoKind Kind;
        U32 Block;
    };
    // Block 0 is the header and never a value. The largest block numbers, multiplied by the block
    // size, exceed 32 bits, so a wrapped offset could land back inside the file.
    const BadPointer cases[] = {
        {"a.dbt", DBASE_MEMO_DBT3, 0},       {"a.dbt", DBASE_MEMO_DBT3, 2},
        {"a.dbt", DBASE_MEMO_DBT3, 0xFFFFFFFF}, {"b.dbt", DBASE_MEMO_DBT4, 0},
        {"b.dbt", DBASE_MEMO_DBT4, 1},       {"b.dbt", DBASE_MEMO_DBT4, 2},
        {"b.dbt", DBASE_MEMO_DBT4, 3},       {"b.dbt", DBASE_MEMO_DBT4, 4},
        {"c.fpt", DBASE_MEMO_FPT, 7},        {"c.fpt", DBASE_MEMO_FPT, 8},
        {"c.fpt", DBASE_MEMO_FPT, 9},        {"c.fpt", DBASE_MEMO_FPT, 0x7FFFFFFF},
    };
    for (const BadPointer& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " block " + std::to_string(c.Block));
        DbaseMemoFile memo;
        // A damaged value does not keep the file from opening; it is noticed only when its block
        // is located.
        ASSERT_EQ(memo.open(dir.file(c.File).c_str(), c.Kind, true), UTSUCCESS);
        DbaseMemoRef ref;
        EXPECT_EQ(memo.locate(c.Block, &ref), UTFAILURE);
        UtError* error = UtErrorKeeper::getErrorList()->getLast();
        ASSERT_NE(error, nullptr);
        // The message must name the memo file. This comes before lastFailure, which clears the
        // list the error was taken from.
        EXPECT_NE(std::string(error->getText()).find(c.File), std::string::npos) << error->getText();
        EXPECT_EQ(lastFailure(), DBASEMSG_BAD_MEMO_POINTER);
    }

    // Headers that cannot be read as memo headers.
    ASSERT_TRUE(dbaseWriteWholeFile(dir.file("short.dbt"), Bytes{1, 0}));
    Bytes noBlockSize(512, 0);
    // Only the next free block is set. The block size in bytes 6 and 7 stays zero, and unlike the
    // odd dBASE IV size above, it makes open fail.
    putBe32(noBlockSize, 0, 8);
    ASSERT_TRUE(dbaseWriteWholeFile(dir.file("zero.fpt"), noBlockSize));
    const std::pair<const char*, DbaseMemoKind> badFiles[] = {
        {"short.dbt", DBASE_MEMO_DBT3},
        {"short.dbt", DBASE_MEMO_DBT4},
        {"zero.fpt", DBASE_MEMO_FPT},
    };
    for (const auto& [file, kind] : badFiles) {
        DbaseMemoFile memo;
        EXPECT_EQ(memo.open(dir.file(file).c_str(), kind, false), UTFAILURE) << file;
        EXPECT_FALSE(memo.isOpen());
        EXPECT_EQ(lastFailure(), DBASEMSG_BAD_MEMO_FILE) << file;
    }
}

TEST(DbaseMemoFileTest, WritesThatWouldBeLostAreRefused) {
    DbaseTestDir dir;
    std::string path = dir.file("t.dbt");
    ASSERT_EQ(DbaseMemoFile::create(path.c_str(), DBASE_MEMO_DBT3), UTSUCCESS);
    DbaseMemoFile memo;
    // Opened read-only, so the write below has to fail at once and report it.
    ASSERT_EQ(memo.open(path.c_str(), DBASE_MEMO_DBT3, true), UTSUCCESS);
    U32 block = 0;
    EXPECT_EQ(memo.write("abc", 3, false, &block), UTFAILURE);
    EXPECT_EQ(lastFailure(), DBASEMSG_READ_ONLY);

    // dBASE III text ends at its first 0x1A, so a value holding one would
    // come back cut short.
    ASSERT_EQ(memo.open(path.c_str(), DBASE_MEMO_DBT3, false), UTSUCCESS);
    // The literal is split because c and d are hex digits: written in one piece, they would be
    // taken as part of the \x1A escape.
    EXPECT_EQ(memo.write("ab\x1A" "cd", 5, false, &block), UTFAILURE);
    EXPECT_EQ(lastFailure(), DBASEMSG_NOT_REPRESENTABLE);
    // Still the header alone: the value was refused before any of it reached the file.
    EXPECT_EQ(fileSize(path), 512u);
}

TEST(DbaseMemoFileTest, AppendsGoBehindAHeaderThatLags) {
    DbaseTestDir dir;
    std::string path = dir.file("t.dbt");
    Bytes dbt3(512, 0);
    putLe32(dbt3, 0, 1);  // stale: block 1 holds a value
    putText(dbt3, 512, "keep me\x1A\x1A");
    ASSERT_TRUE(dbaseWriteWholeFile(path, dbt3));
    DbaseMemoFile memo;
    ASSERT_EQ(memo.open(path.c_str(), DBASE_MEMO_DBT3, false), UTSUCCESS);
    U32 block = 0;
    ASSERT_EQ(memo.write("new", 3, false, &block), UTSUCCESS);
    // The header offers block 1, but the file is 521 bytes long and so reaches into that block.
    // The new value goes to the next whole block, 2, instead of over the old one.
    EXPECT_EQ(block, 2u);
    EXPECT_EQ(textAt(memo, 1), "keep me");
    EXPECT_EQ(textAt(memo, 2), "new");
    Bytes header = dbaseReadWholeFile(path);
    // The write also brings the header up to date: block 3 is now the next free one.
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{3, 0, 0, 0}));
}

// The memo pointers of a table's records, for a table whose only memo field
// is its last field: ten ASCII digits or a 4-byte binary number.
std::vector<U32> memoPointers(const std::string& dbfPath) {
    Bytes dbf = dbaseReadWholeFile(dbfPath);
    // Numbers in the table header are little-endian: record count at 4, header length at 8, record
    // length at 10.
    U32 records = dbf[4] | dbf[5] << 8 | dbf[6] << 16 | U32(dbf[7]) << 24;
    U32 headerLength = dbf[8] | dbf[9] << 8;
    U32 recordLength = dbf[10] | dbf[11] << 8;
    // Each record starts with its deletion flag, so the first field is at offset 1.
    U32 offset = 1;
    U32 width = 0;
    // Field descriptors are 32 bytes each and end at a 0x0D. Adding the previous width before
    // reading the next one leaves offset at the start of the last field: with a 10-byte name and
    // then notes, it goes from 1 to 11.
    for (std::size_t at = 32; at + 32 <= headerLength && dbf[at] != 0x0D; at += 32) {
        offset += width;
        width = dbf[at + 16];
    }
    std::vector<U32> pointers;
    for (U32 r = 0; r < records; r++) {
        const U8* field = dbf.data() + headerLength + r * recordLength + offset;
        if (width == 4) {
            pointers.push_back(field[0] | field[1] << 8 | field[2] << 16 | U32(field[3]) << 24);
        } else {
            std::string digits(field, field + width);
            // A field without digits means no memo and gives 0. It has to be tested first because
            // stoul throws when it finds no number, though it skips leading blanks.
            pointers.push_back(digits.find_first_of("0123456789") == std::string::npos
                                   ? 0
                                   : U32(std::stoul(digits)));
        }
    }
    return pointers;
}

// Memo files written by python3-dbf read back, and a value added by this
// class lands behind its values.
TEST(DbaseMemoFileTest, ReadsMemoFilesOfAnotherProgram) {
    struct Variant {
        const char* DbfType;
        const char* Extension;
        DbaseMemoKind Kind;
    };
    const Variant variants[] = {
        {"db3", "dbt", DBASE_MEMO_DBT3},
        {"fp", "fpt", DBASE_MEMO_FPT},
        {"vfp", "fpt", DBASE_MEMO_FPT},
    };
    const std::string long1(5000, 'L');
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.DbfType);
        DbaseTestDir dir;
        // The doubled backslashes leave \r\n for Python to interpret, so the third memo holds a
        // real line end. The 5000-byte memo spans several blocks, which puts the third one well
        // behind it.
        std::string script =
            "import dbf\n"
            "t = dbf.Table('" + dir.file("t") + "', 'name C(10); notes M', dbf_type='" +
            v.DbfType + "')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('a', 'short memo'))\n"
            "t.append(('b', 'L' * 5000))\n"
            "t.append(('c', 'line one\\r\\nline two'))\n"
            "t.close()\n";
        ASSERT_TRUE(dbaseWriteWholeFile(dir.file("make.py"), Bytes(script.begin(), script.end())));
        // Any other status means the script failed, for instance because the dbf module is not
        // installed.
        ASSERT_EQ(std::system(("/usr/bin/python3 " + dir.file("make.py")).c_str()), 0);
        std::vector<U32> pointers = memoPointers(dir.file("t.dbf"));
        ASSERT_EQ(pointers.size(), 3u);
        std::string path = dir.file(std::string("t.") + v.Extension);
        DbaseMemoFile memo;
        ASSERT_EQ(memo.open(path.c_str(), v.Kind, false), UTSUCCESS);
        EXPECT_EQ(textAt(memo, pointers[0]), "short memo");
        EXPECT_EQ(textAt(memo, pointers[1]), long1);
        EXPECT_EQ(textAt(memo, pointers[2]), "line one\r\nline two");

        U32 block = 0;
        ASSERT_EQ(memo.write("added", 5, false, &block), UTSUCCESS);
        // The third memo was appended last, so a new value has to start behind its block. Reading
        // that memo once more shows the write did not run over it.
        EXPECT_GT(block, pointers[2]);
        EXPECT_EQ(textAt(memo, pointers[2]), "line one\r\nline two");
        EXPECT_EQ(textAt(memo, block), "added");
    }
}

}  // namespace
