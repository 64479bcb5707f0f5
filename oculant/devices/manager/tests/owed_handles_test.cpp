// The list of owed closing calls: each owed handle is paid exactly once, whoever pays first.
#include "owed_handles.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Calls {
    std::mutex m;
    std::vector<NET_CU_HANDLE> order;  // m
    OwedHandles::Call call() {
        return [this](NET_CU_HANDLE h) {
            std::lock_guard<std::mutex> g(m);
            order.push_back(h);
            return 0;
        };
    }
};

}  // namespace

TEST(OwedHandles, EachOwedHandleIsPaidOnceAndZeroNever) {
    OwedHandles owed;
    Calls calls;
    for (NET_CU_HANDLE h :
         {NET_CU_HANDLE(11), NET_CU_HANDLE(0), NET_CU_HANDLE(12), NET_CU_HANDLE(13)})
        owed.Owe(h);
    EXPECT_TRUE(owed.Pay(12, calls.call()));
    EXPECT_FALSE(owed.Pay(12, calls.call())) << "a paid handle is owed no more";
    EXPECT_FALSE(owed.Pay(0, calls.call())) << "0 is never owed";
    EXPECT_FALSE(owed.Pay(99, calls.call())) << "a handle never owed";
    owed.PayAll(calls.call());
    EXPECT_FALSE(owed.Pay(11, calls.call())) << "PayAll paid it";
    EXPECT_FALSE(owed.Pay(13, calls.call())) << "PayAll paid it";
    owed.PayAll(calls.call());  // nothing is left
    EXPECT_EQ(calls.order, (std::vector<NET_CU_HANDLE>{12, 11, 13}));
}

// The worker's Pay and the end's PayAll on two threads at once: every handle's call runs once.
TEST(OwedHandles, APayAndAPayAllAtOnceCallEachHandleOnce) {
    for (int round = 0; round < 50; ++round) {
        OwedHandles owed;
        Calls calls;
        for (NET_CU_HANDLE h = 1; h <= 64; ++h) owed.Owe(h);
        std::thread worker([&] {
            for (NET_CU_HANDLE h = 1; h <= 64; ++h) owed.Pay(h, calls.call());
        });
        owed.PayAll(calls.call());
        worker.join();
        std::map<NET_CU_HANDLE, int> times;
        for (NET_CU_HANDLE h : calls.order) ++times[h];
        ASSERT_EQ(times.size(), 64u) << "round " << round;
        for (auto [h, n] : times) ASSERT_EQ(n, 1) << "handle " << h << ", round " << round;
    }
}
