#include "base/log_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// A burst passes, the rest of the window is held back and counted, and the first line of
// the next window reports the count once.
TEST(LogLimit, BurstThenHeldBackThenCounted) {
    base::LogLimit limit(3, 200);
    uint32_t held = 99;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(limit.Allow(&held)) << i;
        EXPECT_EQ(held, 0u);
    }
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(limit.Allow(&held)) << i;
    // The window is a fixed span of the steady clock: wait it out, however loaded.
    auto start = std::chrono::steady_clock::now();
    while (!limit.Allow(&held)) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(held, 7u);
    ASSERT_TRUE(limit.Allow(&held));
    EXPECT_EQ(held, 0u);
}
