// The MD5 digest (RFC 1321) of the values a script's long results are
// compared by: sqlMd5Hex gives the 32 lower-case hex digits.
#pragma once

#include <cstdint>
#include <string>

class SqlMd5 {
public:
    SqlMd5();
    void update(const void* data, size_t length);
    // The digest of everything given so far; the object is spent after it.
    std::string finishHex();

private:
    void block(const unsigned char* data);

    uint32_t State[4];
    uint64_t Length = 0;
    unsigned char Buffer[64];
    size_t Buffered = 0;
};

inline std::string sqlMd5Hex(const std::string& text) {
    SqlMd5 md5;
    md5.update(text.data(), text.size());
    return md5.finishHex();
}
