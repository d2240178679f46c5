// Fuzz target: connection string parsing. Besides not crashing, a string
// that parses must compose into one that parses back into the same pairs,
// and its completion check must answer.
#include "baseconnstr.h"
#include "uterror.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    BaseConnectString parsed;
    if (parsed.parse(text) == UTSUCCESS) {
        BaseConnectString again;
        if (again.parse(parsed.compose()) != UTSUCCESS || again.getPairs() != parsed.getPairs())
            std::abort();
        parsed.checkCompletion(SQL_DRIVER_NOPROMPT);
    }
    UtErrorKeeper::clearAll();
    return 0;
}
