/*
 * Checks both outcomes of a polling wait: true well before the default limit when another thread
 * sets a flag, and false no earlier than a given deadline.
 */
#include "base/testing/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

TEST(WaitUntil, ReturnsOnceAnotherThreadMakesTheConditionTrue) {
    std::atomic<bool> set{false};
    std::thread t([&] {
        std::this_thread::sleep_for(50ms);
        set = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(base::testing::wait_until([&] { return set.load(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, base::testing::kWaitLimit);
    t.join();
}

TEST(WaitUntil, GivesFalseWhenTheDeadlinePassesFirst) {
    int looks = 0;
    const auto start = std::chrono::steady_clock::now();
    // The incremented count is never negative, so the condition stays false while recording how
    // often it was polled.
    EXPECT_FALSE(base::testing::wait_until([&] { return ++looks < 0; }, 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_GT(looks, 1);
}
