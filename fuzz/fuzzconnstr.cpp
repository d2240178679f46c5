// Fuzz target: connection string parsing. Besides not crashing, a string
// that parses must compose into one that parses back into the same pairs
// (in any order, as composing puts DSN or DRIVER first, and without SAVEFILE,
// which composing leaves out), and its completion check must answer.
#include "baseconnstr.h"
#include "uterror.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs comparable(Pairs pairs) {
    std::erase_if(pairs, [](const auto& pair) { return strcasecmp(pair.first.c_str(), "SAVEFILE") == 0; });
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    BaseConnectString parsed;
    if (parsed.parse(text) == UTSUCCESS) {
        BaseConnectString again;
        if (again.parse(parsed.compose()) != UTSUCCESS || comparable(again.getPairs()) != comparable(parsed.getPairs()))
            std::abort();
        parsed.checkCompletion(SQL_DRIVER_NOPROMPT);
    }
    UtErrorKeeper::clearAll();
    return 0;
}
