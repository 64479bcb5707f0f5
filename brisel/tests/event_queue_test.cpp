// The event queue: posting order, private copies, the full ring and its priorities, and
// the release that waits for a delivery in progress.
#include "vx_event_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brisel.h"

using namespace brisel;
using namespace std::chrono_literals;

namespace {

// Shared between the queue's event thread, which runs Cb, and the test thread; mu guards every
// field. Setting hold parks the event thread inside a delivery, so a test can arrange the ring's
// contents while nothing is taken out.
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> seen;  // handle, type
    std::vector<std::string> data;
    bool hold = false;   // the first delivery waits while set
    // Other threads can see this true only while a delivery is parked: with hold clear, the wait
    // in Cb returns without giving up mu, and the flag is reset under the same lock.
    bool holding = false;

    static int Cb(int handle, int type, int, void* data, int len, void* user) {
        auto* r = static_cast<Recorder*>(user);
        std::unique_lock<std::mutex> lock(r->mu);
        r->seen.push_back({handle, type});
        // Copied because the event's data is valid only during the call; an event without data is
        // recorded as an empty string, which keeps seen and data the same length.
        r->data.push_back(len > 0 ? std::string(static_cast<char*>(data), size_t(len)) : "");
        r->holding = true;
        r->cv.notify_all();
        r->cv.wait(lock, [r] { return !r->hold; });
        r->holding = false;
        return 0;
    }
    // The limit turns a lost event into a failed assertion instead of a hang.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, 5s, [&] { return seen.size() >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> g(mu);
        hold = false;
        cv.notify_all();
    }
};

// The log hook takes no user pointer and runs on whichever thread logs, hence a global list with
// its own lock.
std::mutex g_log_mu;
std::vector<std::string> g_log;
void capture(const char* line) {
    std::lock_guard<std::mutex> g(g_log_mu);
    g_log.push_back(line);
}

}  // namespace

TEST(EventQueue, DeliversInOrderWithPrivateCopies) {
    CVxEventQueue q;
    q.Start();
    Recorder r;
    char buf[8] = "first";
    q.AddEventCall(Recorder::Cb, 1, 5, 0, buf, 5, &r, 0);
    memcpy(buf, "other", 5);  // the caller may reuse its buffer at once
    q.AddEventCall(Recorder::Cb, 1, 6, 0, nullptr, 0, &r, 0);
    q.AddEventCall(Recorder::Cb, 2, 7, 0, buf, 5, &r, 0);
    ASSERT_TRUE(r.WaitFor(3));
    q.Stop();
    EXPECT_EQ(r.seen, (std::vector<std::pair<int, int>>{{1, 5}, {1, 6}, {2, 7}}));
    EXPECT_EQ(r.data, (std::vector<std::string>{"first", "", "other"}));
}

TEST(EventQueue, FullRingDropsLowPriorityAndMakesRoomForHigh) {
    ZoltSetLogHook(capture);
    CVxEventQueue q;
    q.Start();
    Recorder r;
    r.hold = true;
    q.AddEventCall(Recorder::Cb, 1, 100, 0, nullptr, 0, &r, 0);
    {
        std::unique_lock<std::mutex> lock(r.mu);
        // Once the first event is being delivered it has left the ring, so the loop below fills
        // exactly kSize entries.
        ASSERT_TRUE(r.cv.wait_for(lock, 5s, [&] { return r.holding; }));
    }
    // The first event used entry 0, so types 0 to kSize - 2 land in entries 1 to kSize - 1, and
    // type kSize - 1 wraps into entry 0.
    for (int i = 0; i < CVxEventQueue::kSize; ++i)
        q.AddEventCall(Recorder::Cb, 1, i, 0, nullptr, 0, &r, 0);
    EXPECT_EQ(q.Count(), CVxEventQueue::kSize);
    q.AddEventCall(Recorder::Cb, 1, 5000, 0, nullptr, 0, &r, 0);  // dropped, logged
    q.AddEventCall(Recorder::Cb, 1, 6000, 0, nullptr, 0, &r, 2);  // replaces one
    EXPECT_EQ(q.Count(), CVxEventQueue::kSize);
    r.Release();
    // The parked event, the kSize - 1 survivors of the loop and type 6000.
    ASSERT_TRUE(r.WaitFor(1 + CVxEventQueue::kSize));
    q.Stop();
    ZoltSetLogHook(nullptr);
    std::vector<int> types;
    for (auto& s : r.seen) types.push_back(s.second);
    EXPECT_EQ(std::count(types.begin(), types.end(), 5000), 0);
    EXPECT_EQ(std::count(types.begin(), types.end(), 6000), 1);
    // The entry replaced is the lowest-numbered one of lower priority: entry 0, written last
    // after the ring wrapped (the first event had left it).
    EXPECT_EQ(types.size(), size_t(1 + CVxEventQueue::kSize));
    EXPECT_EQ(std::count(types.begin(), types.end(), CVxEventQueue::kSize - 1), 0);
    EXPECT_EQ(std::count(types.begin(), types.end(), 0), 1);
    std::lock_guard<std::mutex> g(g_log_mu);
    bool logged = false;
    for (auto& l : g_log) logged |= l.find("AddEventCall:no mem:eType=5000") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(EventQueue, ForgetDropsQueuedEventsAndWaitsForTheOneBeingDelivered) {
    CVxEventQueue q;
    q.Start();
    Recorder r;
    r.hold = true;
    q.AddEventCall(Recorder::Cb, 9, 1, 0, nullptr, 0, &r, 0);
    {
        std::unique_lock<std::mutex> lock(r.mu);
        ASSERT_TRUE(r.cv.wait_for(lock, 5s, [&] { return r.holding; }));
    }
    q.AddEventCall(Recorder::Cb, 9, 2, 0, nullptr, 0, &r, 0);
    q.AddEventCall(Recorder::Cb, 9, 3, 0, nullptr, 0, &r, 0);  // kept: the handle's last word
    q.AddEventCall(Recorder::Cb, 4, 4, 0, nullptr, 0, &r, 0);
    std::atomic<bool> returned{false};
    std::thread t([&] {
        // Runs on its own thread because it blocks until the parked delivery ends; 3 is the event
        // type to keep for handle 9.
        q.Forget(9, 3);
        returned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned.load());  // the delivery of event 1 is still running
    // Must come before the join: Forget waits for the delivery, and the delivery waits for hold to
    // clear.
    r.Release();
    t.join();
    EXPECT_TRUE(returned.load());
    ASSERT_TRUE(r.WaitFor(3));
    q.Stop();
    // Type 2 was queued ahead of type 3, so its absence shows it was dropped, while handle 4's
    // event is untouched.
    EXPECT_EQ(r.seen, (std::vector<std::pair<int, int>>{{9, 1}, {9, 3}, {4, 4}}));
}
