/*
 * Computes the MD5 digest of data handed over in pieces of any size and returns it as 32 lowercase
 * hex digits. Bytes gather in a 64-byte buffer, and each full buffer is mixed into the four state
 * words. Finishing sends its padding through the same path and so changes the state: it comes
 * once, after the last piece.
 */
#include "sqlmd5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Four amounts repeat within each round of 16 steps. All lie between 4 and 23, so rotateLeft never
// shifts by 0 or 32; the latter would be undefined.
constexpr int Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

}  // namespace

SqlMd5::SqlMd5() : State{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void SqlMd5::block(const unsigned char* data) {
    uint32_t words[16];
    // Words are read low byte first whatever the host's byte order: 01 02 03 04 gives 0x04030201.
    for (int i = 0; i < 16; ++i)
        words[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
                   uint32_t(data[4 * i + 3]) << 24;
    uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The old d is saved because d, c and b are overwritten in turn; a still holds its old
        // value in the sum.
        const uint32_t next = d;
        d = c;
        c = b;
        b += rotateLeft(a + f + Sines[i] + words[g], Shifts[i]);
        a = next;
    }
    State[0] += a;
    State[1] += b;
    State[2] += c;
    State[3] += d;
}

// Buffered stays below 64 between calls: 70 bytes into an empty buffer run one block and leave 6.
void SqlMd5::update(const void* data, size_t length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    Length += length;
    while (length > 0) {
        const size_t taken = std::min(length, sizeof Buffer - Buffered);
        std::memcpy(Buffer + Buffered, bytes, taken);
        Buffered += taken;
        bytes += taken;
        length -= taken;
        if (Buffered == sizeof Buffer) {
            block(Buffer);
            Buffered = 0;
        }
    }
}

std::string SqlMd5::finishHex() {
    // Taken before the padding, which update also adds to Length.
    const uint64_t bits = Length * 8;
    const unsigned char one = 0x80, zero = 0;
    update(&one, 1);
    // Leaves exactly 8 bytes for the length. A 3-byte message gets 52 zeros; with 60 bytes, 3
    // zeros complete this block and 56 more start another.
    while (Buffered != 56)
        update(&zero, 1);
    unsigned char tail[8];
    for (int i = 0; i < 8; ++i)
        tail[i] = static_cast<unsigned char>(bits >> (8 * i));
    update(tail, 8);
    std::string hex;
    char digits[3];
    for (uint32_t word : State)
        for (int i = 0; i < 4; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", unsigned(word >> (8 * i)) & 0xff);
            hex += digits;
        }
    return hex;
}
