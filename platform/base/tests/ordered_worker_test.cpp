#include "base/ordered_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/testing/wait_until.h"

namespace {

using base::OrderedWorker;
using base::testing::wait_until;

// Jobs run one at a time on one thread of the worker's own, in the order they were posted,
// also when a later one would be quicker.
TEST(OrderedWorker, RunsJobsOneAtATimeInPostingOrder) {
    OrderedWorker worker;
    std::mutex m;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0}, most{0};
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(worker.post([&, i](std::stop_token) {
            most = std::max(most.load(), ++running);
            // The early jobs take longest: a worker per job would finish them last.
            if (i < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard g(m);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            --running;
        }));
    ASSERT_TRUE(wait_until([&] { return worker.idle(); }));
    std::vector<int> want(40);
    for (int i = 0; i < 40; ++i) want[size_t(i)] = i;
    EXPECT_EQ(order, want);
    EXPECT_EQ(most.load(), 1);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// Stopping drops what has not started, asks the running job to stop and waits for it; a post
// after that is refused.
TEST(OrderedWorker, StopEndsTheRunningJobAndDropsTheRest) {
    OrderedWorker worker;
    std::atomic<bool> started{false}, saw_stop{false}, later_ran{false};
    worker.post([&](std::stop_token stop) {
        started = true;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait(lock, stop, [] { return false; });
        saw_stop = stop.stop_requested();
    });
    worker.post([&](std::stop_token) { later_ran = true; });
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
    EXPECT_FALSE(worker.idle());
    worker.stop();
    EXPECT_TRUE(saw_stop);
    EXPECT_FALSE(later_ran);
    EXPECT_FALSE(worker.post([&](std::stop_token) { later_ran = true; }));
    EXPECT_FALSE(later_ran);
}

}  // namespace
