// Fuzz target: escape clause scanning and expansion. The input is an
// application's SQL text; SQLNativeSql scans it and has the engine rewrite
// each {d ...}, {fn ...}, {oj ...}, ... clause, once into a buffer that
// holds any answer and once into one too small for most; then the same
// bytes, read as UTF-16, go through SQLNativeSqlW.
#include "fuzzclient.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct EscapeFixture {
    std::string Dir;
    FuzzClient Client;

    EscapeFixture() : Dir(fuzzMakeTempDir()) {
        if (!Client.connect(Dir))
            std::abort();
    }
};

EscapeFixture& fixture() {
    static std::unique_ptr<EscapeFixture> instance(new EscapeFixture);
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SQLHDBC dbc = fixture().Client.getDbc();
    // A copy of the exact size, so that a read past the text is seen.
    std::vector<SQLCHAR> text(data, data + size);
    std::vector<SQLCHAR> out(4 * size + 256);
    SQLINTEGER length = 0;
    SQLNativeSql(dbc, text.data(), (SQLINTEGER)size, out.data(), (SQLINTEGER)out.size(), &length);
    SQLCHAR small[7];
    SQLNativeSql(dbc, text.data(), (SQLINTEGER)size, small, sizeof small, &length);
    std::vector<SQLWCHAR> wide(size / 2);
    if (!wide.empty())
        std::memcpy(wide.data(), data, wide.size() * sizeof(SQLWCHAR));
    std::vector<SQLWCHAR> wideOut(4 * wide.size() + 256);
    SQLNativeSqlW(dbc, wide.data(), (SQLINTEGER)wide.size(), wideOut.data(), (SQLINTEGER)wideOut.size(),
                  &length);
    return 0;
}
