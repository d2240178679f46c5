/*
 * Checks three behaviours of UtCriticalSection: keeping other threads out, letting the holding
 * thread enter again, and standing aside once disabled. The last two tests share a helper that
 * enters and leaves on a second thread and hands back a future: a timeout shows that the thread is
 * still kept out, ready shows that it got through. The section has to be left before that future
 * is waited for to the end or destroyed, since the destructor of a std::async future blocks until
 * its thread is done.
 */
#include "utcriticalsection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Another thread's attempt to enter section and leave it again.
std::future<void> enterFromAnotherThread(UtCriticalSection& section)
{
    // Without launch::async the task could be deferred and would then run in the thread that waits
    // for it, not in another one.
    return std::async(std::launch::async, [&section] {
        UtCriticalSectionGuard guard(&section);
        EXPECT_EQ(guard.getStatus(), UTSUCCESS);
    });
}

}  // namespace

TEST(UtCriticalSection, ExcludesOtherThreads)
{
    UtCriticalSection section;
    long counter = 0;  // deliberately not atomic: only the section protects it
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 50000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; i++) {
                UtCriticalSectionGuard guard(&section);
                counter++;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads of 50000 rounds give 200000; two increments that overlap would lose one and leave
    // less.
    EXPECT_EQ(counter, long(THREADS) * ROUNDS);
}

TEST(UtCriticalSection, SameThreadMayEnterAgainAndHoldsUntilLastLeave)
{
    UtCriticalSection section;
    ASSERT_EQ(section.enter(), UTSUCCESS);
    ASSERT_EQ(section.enter(), UTSUCCESS);  // would deadlock if not recursive
    // Two enters need two leaves, so the section is still held once after this.
    section.leave();

    std::future<void> other = enterFromAnotherThread(section);
    EXPECT_EQ(other.wait_for(100ms), std::future_status::timeout) << "entered while held";
    section.leave();
    EXPECT_EQ(other.wait_for(30s), std::future_status::ready);
}

TEST(UtCriticalSection, DisabledSectionDoesNotBlock)
{
    UtCriticalSection section;
    section.disable();
    EXPECT_TRUE(section.isDisabled());
    ASSERT_EQ(section.enter(), UTSUCCESS);

    std::future<void> other = enterFromAnotherThread(section);
    EXPECT_EQ(other.wait_for(30s), std::future_status::ready) << "a disabled section blocked";
    section.leave();  // releases the other thread should the section still lock
    other.wait();
}
