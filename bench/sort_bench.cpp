// Sorts ten million random 32-byte records with UtSort and reports the time of
// the input and output phases, the peak memory of the process, and whether the
// output is in order and holds exactly the records that went in.
#include "uterror.h"
#include "utsort.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr U64 RECORDS = 10'000'000;
constexpr U32 RECORD_LENGTH = 32;

// The state moves on by a fixed step at each call and the result is mixed from it, so one starting
// value always gives the same sequence.
U64 splitMix(U64& state)
{
    U64 z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

// A fingerprint of a multiset of records that does not depend on their order,
// so that the check needs no copy of the input.
struct Fingerprint {
    U64 Count = 0;
    U64 Sum = 0;
    U64 SquareSum = 0;

    // Each word is folded into the state left by the words before it, so the hash depends on where
    // a word stands in the record, not just on its value. The sums wrap modulo 2^64 and come out
    // the same in any order; unlike an XOR of the hashes, they don't let a pair of equal records
    // cancel out. The length must be a multiple of 8, or the last copy would read past the record.
    void add(const U8* record)
    {
        U64 state = 0;
        U64 hash = 0;
        for (U32 i = 0; i < RECORD_LENGTH; i += 8) {
            U64 word;
            std::memcpy(&word, record + i, 8);
            state ^= word;
            hash ^= splitMix(state);
        }
        Count++;
        Sum += hash;
        SquareSum += hash * hash;
    }
    bool operator==(const Fingerprint&) const = default;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int fail(const char* what)
{
    UtError* error = UtErrorKeeper::getErrorList()->getLast();
    std::fprintf(stderr, "%s failed: %s\n", what, error ? error->getText() : "no diagnostic");
    return 2;
}

}  // namespace

int main()
{
    UtSort* sort = new UtSort(RECORD_LENGTH);
    if (!sort)
        return 2;
    // The whole record is the single key, which lets the output check compare all 32 bytes.
    if (sort->addKey(UTSORT_KEY_BYTES, 0, RECORD_LENGTH) != UTSUCCESS)
        return fail("addKey");

    Fingerprint input;
    // A fixed seed makes every run sort the same records.
    U64 state = 42;
    auto start = std::chrono::steady_clock::now();
    for (U64 i = 0; i < RECORDS; i++) {
        U8* slot;
        if (sort->nextSlot(&slot) != UTSUCCESS)
            return fail("nextSlot");
        for (U32 j = 0; j < RECORD_LENGTH; j += 8) {
            U64 word = splitMix(state);
            std::memcpy(slot + j, &word, 8);
        }
        // Generating and fingerprinting the records both count towards the input time.
        input.add(slot);
    }
    double inputSeconds = secondsSince(start);

    Fingerprint output;
    U8 previous[RECORD_LENGTH] = {};
    bool ordered = true;
    auto outputStart = std::chrono::steady_clock::now();
    for (;;) {
        const U8* record;
        if (sort->getSorted(&record) != UTSUCCESS)
            return fail("getSorted");
        // Success with a null record marks the end of the output.
        if (!record)
            break;
        // The count is still 0 at the first record, so the zeroed buffer is never compared; equal
        // neighbours count as ordered.
        if (output.Count && std::memcmp(previous, record, RECORD_LENGTH) > 0)
            ordered = false;
        std::memcpy(previous, record, RECORD_LENGTH);
        output.add(record);
    }
    double outputSeconds = secondsSince(outputStart);
    delete sort;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    bool complete = input == output;
    // 10,000,000 x 32 is 320,000,000 bytes, printed as 305 MiB.
    std::printf("records          %llu x %u bytes (%.0f MiB), memory budget %llu MiB\n",
                (unsigned long long)RECORDS, RECORD_LENGTH, RECORDS * RECORD_LENGTH / 1048576.0,
                (unsigned long long)(UT_SORT_MEMORY_BUDGET >> 20));
    std::printf("input (fill)     %.2f s\n", inputSeconds);
    std::printf("output (merge)   %.2f s\n", outputSeconds);
    std::printf("total            %.2f s\n", inputSeconds + outputSeconds);
    // Linux gives ru_maxrss in KiB, hence the division by 1024.
    std::printf("peak memory      %.1f MiB (maximum resident set)\n", usage.ru_maxrss / 1024.0);
    std::printf("order            %s\n", ordered ? "ok" : "WRONG");
    std::printf("complete         %s (%llu records out)\n", complete ? "ok" : "WRONG",
                (unsigned long long)output.Count);
    // 1 means a wrong result, while 2 is kept for a sort call that failed.
    return ordered && complete ? 0 : 1;
}
