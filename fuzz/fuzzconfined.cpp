// The initializer of the targets that run the driver on files: before the
// first input, the process may write only where fuzzConfineWrites allows.
#include "fuzzclient.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzConfineWrites(*argc, *argv);
    return 0;
}
