/*
 * Runs a worker thread that waits on a condition variable and prints the elapsed time between
 * waits; the destructor sets the shared Done flag under the mutex, wakes the worker and joins it.
 */
#include "progressindicator.h"

namespace {

constexpr auto FIRST_SHOWN_AFTER = std::chrono::seconds(1);
constexpr auto REFRESH_EVERY = std::chrono::milliseconds(200);

}  // namespace

ProgressIndicator::ProgressIndicator(std::FILE* terminal, bool enabled)
    : Terminal(terminal), Start(std::chrono::steady_clock::now()) {
    if (enabled)
        Worker = std::thread(&ProgressIndicator::run, this);
}

ProgressIndicator::~ProgressIndicator() {
    if (!Worker.joinable())
        return;
    {
        // The flag changes under the mutex so that the worker cannot test Done, miss the
        // notification and then sleep out its whole interval.
        std::lock_guard<std::mutex> guard(Lock);
        Done = true;
    }
    Wake.notify_one();
    Worker.join();
}

void ProgressIndicator::run() {
    std::unique_lock<std::mutex> guard(Lock);
    if (Wake.wait_until(guard, Start + FIRST_SHOWN_AFTER, [this] { return Done; }))
        return;
    do {
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - Start;
        std::fprintf(Terminal, "\r  running... %.1f s", elapsed.count());
        std::fflush(Terminal);
    } while (!Wake.wait_for(guard, REFRESH_EVERY, [this] { return Done; }));
    // Erases the line so that the statement's output starts clean.
    std::fputs("\r\033[K", Terminal);
    std::fflush(Terminal);
}
