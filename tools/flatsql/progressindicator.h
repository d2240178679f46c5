// ProgressIndicator shows, on a terminal, how long the running statement
// has taken once it has run for a second, refreshing the line until the
// statement ends and then erasing it. It writes nothing when disabled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

class ProgressIndicator {
public:
    // Starts showing on the terminal stream when enabled; stops when destroyed.
    ProgressIndicator(std::FILE* terminal, bool enabled);
    ~ProgressIndicator();
    ProgressIndicator(const ProgressIndicator&) = delete;
    ProgressIndicator& operator=(const ProgressIndicator&) = delete;

private:
    void run();

    std::FILE* Terminal;
    std::chrono::steady_clock::time_point Start;
    std::mutex Lock;
    std::condition_variable Wake;
    bool Done = false;
    std::thread Worker;
};
