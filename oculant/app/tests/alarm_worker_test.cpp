#include "alarm_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/testing/wait_until.h"
#include "language.h"

namespace app {
namespace {

// The device manager's queue as the worker sees it: records appended under a
// lock by "library threads", copied out under the same lock.
class Queue : public IAlarmSource {
public:
    std::mutex lock;  // guards items
    // The thread inside the lock, for the checks below.
    std::atomic<std::thread::id> owner{};
    std::deque<AlarmRecord> items;
    uint64_t dropped = 0;  // guarded by lock: alarms lost on their way since the last take
    void Push(const AlarmRecord& r) {
        std::lock_guard<std::mutex> g(lock);
        owner = std::this_thread::get_id();
        items.push_back(r);
        owner = std::thread::id();
    }
    void Drop(uint64_t n) {
        std::lock_guard<std::mutex> g(lock);
        dropped += n;
    }
    AlarmBatch Take(size_t most) override {
        std::lock_guard<std::mutex> g(lock);
        owner = std::this_thread::get_id();
        AlarmBatch out;
        const size_t n = std::min(most, items.size());
        out.records.assign(items.begin(), items.begin() + std::ptrdiff_t(n));
        items.erase(items.begin(), items.begin() + std::ptrdiff_t(n));
        out.dropped = dropped;
        dropped = 0;
        owner = std::thread::id();
        return out;
    }
};

// Database reads and GUI hand-overs: each checks that the queue's lock is
// free while it runs (an append from a library thread would otherwise wait).
class Checks : public IDeviceDirectory, public IAlarmSink {
public:
    explicit Checks(Queue& q) : queue(q) {}
    Queue& queue;
    std::atomic<int> lock_held_during_work{0};
    std::mutex events_lock;  // guards events
    std::vector<AlarmEvent> events;

    void check_lock_free() {
        if (queue.owner.load() == std::this_thread::get_id()) ++lock_held_during_work;
    }
    DeviceTexts Describe(int id) override {
        check_lock_free();
        if (id == 7) return {"Front door", "127.0.0.1", "Hall"};
        return {};
    }
    void Deliver(AlarmEvent e) override {
        check_lock_free();
        std::lock_guard<std::mutex> g(events_lock);
        events.push_back(std::move(e));
    }
    void Dropped(uint64_t count) override {
        std::lock_guard<std::mutex> g(events_lock);
        dropped.push_back(count);
    }
    std::vector<uint64_t> dropped;  // events_lock
    size_t count() {
        std::lock_guard<std::mutex> g(events_lock);
        return events.size();
    }
};

// A worker over a queue and checks on the test's clock (the quiet period's); poll() is one
// look of the thread: batches until one delivers nothing.
struct OnTestClock {
    explicit OnTestClock(AlarmTypeTexts types)
        : w(q, c, c, std::move(types), 500, [this] { return now; }) {}
    void poll() {
        while (w.RunOnce() != 0) {
        }
    }
    Queue q;
    Checks c{q};
    std::chrono::steady_clock::time_point now =
        std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    AlarmWorker w;
};

class AlarmWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
    }
    AlarmTypeTexts types{[](int t) { return "alarm" + std::to_string(t); },
                         [](int t) { return "exception" + std::to_string(t); }};
};

TEST_F(AlarmWorkerTest, RowsCarryTheRecordsOwnTime) {
    Queue q;
    Checks c(q);
    AlarmWorker w(q, c, c, types);
    // A known device and one the directory cannot read: both keep their time.
    q.Push({2, 0, 3, 0, 1700000000u, 0, 7});
    q.Push({1, 1, 4, 1, 1600000000u, 0, 99});
    EXPECT_EQ(w.RunOnce(), 2u);
    ASSERT_EQ(c.events.size(), 2u);
    EXPECT_EQ(c.events[0].time, FormatAlarmTime(1700000000u));
    EXPECT_EQ(c.events[1].time, FormatAlarmTime(1600000000u));
    for (const auto& e : c.events) {
        EXPECT_EQ(e.time.find("1899"), std::string::npos);
        EXPECT_EQ(e.time.size(), 19u);
    }
    EXPECT_EQ(c.events[0].device, "Front door-" + GetXmlString(48) + "2");
    EXPECT_EQ(c.events[0].address, "127.0.0.1");
    EXPECT_EQ(c.events[0].area, "Hall");
    EXPECT_TRUE(c.events[0].begins);
    EXPECT_EQ(c.events[0].type, "alarm3   " + GetXmlString(1088));
    EXPECT_EQ(c.events[0].detail, c.events[0].type);
    EXPECT_EQ(c.events[1].device, "-" + GetXmlString(48) + "1");
    EXPECT_FALSE(c.events[1].begins);
    EXPECT_EQ(c.events[1].type, "exception4   " + GetXmlString(1089));
}

TEST_F(AlarmWorkerTest, TypeAndDetailTexts) {
    struct Case {
        int kind, type, state, sub;
        std::string type_text, detail;
    } cases[] = {
        {2, 1, 0, 0, "   " + GetXmlString(1088), "   " + GetXmlString(1088)},
        {0, 5, 0, 0, "alarm5   " + GetXmlString(1088), GetXmlString(1033)},
        {0, 5, 1, 4, "alarm5   " + GetXmlString(1089), GetXmlString(1037)},
        {1, 6, 0, 1, "exception6   " + GetXmlString(1088), GetXmlString(1039)},
        {1, 6, 0, 7, "exception6   " + GetXmlString(1088), GetXmlString(1078)},
        {1, 6, 0, 15, "exception6   " + GetXmlString(1088), GetXmlString(1086)},
        {1, 6, 0, 16, "exception6   " + GetXmlString(1088), "exception6   " + GetXmlString(1088)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.kind) + "/" + std::to_string(k.type) + "/" +
                     std::to_string(k.sub));
        const AlarmEvent e = DescribeAlarm({0, k.kind, k.type, k.state, 1u, k.sub, 1}, {}, types);
        EXPECT_EQ(e.type, k.type_text);
        EXPECT_EQ(e.detail, k.detail);
    }
}

// Library threads append while the worker runs: every record arrives once, in
// order per thread, and the lock is never held while the worker works.
TEST_F(AlarmWorkerTest, LockHeldOnlyToCopy) {
    Queue q;
    Checks c(q);
    AlarmWorker w(q, c, c, types, 5);
    w.Start();
    constexpr int kThreads = 3, kEach = 200;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) q.Push({i, 0, t, 0, uint32_t(1000 + i), 0, 7});
        });
    for (auto& p : producers) p.join();
    for (int i = 0; i < 400 && c.count() < size_t(kThreads * kEach); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.Stop();
    EXPECT_FALSE(w.running());
    ASSERT_EQ(c.count(), size_t(kThreads * kEach));
    EXPECT_EQ(c.lock_held_during_work.load(), 0);
    // Per producer (the type number), channels arrive in the order pushed.
    const std::string prefix = "Front door-" + GetXmlString(48);
    int last[kThreads] = {-1, -1, -1};
    for (const auto& e : c.events) {
        ASSERT_EQ(e.device.rfind(prefix, 0), 0u) << e.device;
        const int channel = std::stoi(e.device.substr(prefix.size()));
        EXPECT_EQ(channel, last[e.type_number] + 1);
        last[e.type_number] = channel;
    }
}

TEST_F(AlarmWorkerTest, StopEndsAnIdleWorkerAtOnce) {
    Queue q;
    Checks c(q);
    AlarmWorker w(q, c, c, types, 60000);
    w.Start();
    ASSERT_TRUE(w.running());
    const auto t0 = std::chrono::steady_clock::now();
    w.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(w.running());
    // Restartable, and a second stop is harmless. The alarm is queued before the start: the
    // worker looks at the queue once, then sleeps its minute's poll (an alarm queued after its
    // first look, as a slow start lets happen, would wait for the next).
    q.Push({0, 0, 1, 0, 5u, 0, 7});
    w.Start();
    EXPECT_TRUE(base::testing::wait_until([&] { return c.count() > 0; }));
    w.Stop();
    w.Stop();
    EXPECT_EQ(c.count(), 1u);
}

// A batch is bounded, and a stop is looked at before every alarm: what was
// not delivered is counted, and told once.
TEST_F(AlarmWorkerTest, StopEndsABatchAndCountsWhatWasLeft) {
    Queue q;
    Checks c(q);
    AlarmWorker w(q, c, c, types);
    const size_t total = 3 * AlarmWorker::kBatchSize;
    for (size_t i = 0; i < total; ++i) q.Push({1, 0, 1, 0, uint32_t(i), 0, 7});
    EXPECT_EQ(w.RunOnce(), AlarmWorker::kBatchSize);
    EXPECT_EQ(q.items.size(), total - AlarmWorker::kBatchSize);

    // The stop comes while the third alarm of the next batch is delivered.
    std::stop_source stop;
    struct Stopper : Checks {
        using Checks::Checks;
        std::stop_source* stop = nullptr;
        void Deliver(AlarmEvent e) override {
            Checks::Deliver(std::move(e));
            if (count() == AlarmWorker::kBatchSize + 3) stop->request_stop();
        }
    } s(q);
    s.events = c.events;
    s.stop = &stop;
    AlarmWorker ws(q, s, s, types);
    EXPECT_EQ(ws.RunOnce(stop.get_token()), 3u);
    EXPECT_EQ(s.count(), AlarmWorker::kBatchSize + 3);
    EXPECT_TRUE(s.dropped.empty());  // told at the stop, once
    // The thread's stop takes what is left, whenever it comes.
    ws.Start();
    ws.Stop();
    EXPECT_TRUE(q.items.empty());
    ASSERT_EQ(s.dropped.size(), 1u);
    EXPECT_EQ(s.count() + s.dropped[0], total);
}

// A stop within a short batch (the queue drained) is told once, by the thread's end, even
// when alarms came in between.
TEST_F(AlarmWorkerTest, AStopInAShortBatchIsToldOnce) {
    Queue q;
    std::stop_source stop;
    struct Stopper : Checks {
        using Checks::Checks;
        std::stop_source* stop = nullptr;
        void Deliver(AlarmEvent e) override {
            Checks::Deliver(std::move(e));
            if (count() == 3) stop->request_stop();
        }
    } s(q);
    s.stop = &stop;
    AlarmWorker w(q, s, s, types);
    for (uint32_t i = 0; i < 10; ++i) q.Push({1, 0, 1, 0, i, 0, 7});
    EXPECT_EQ(w.RunOnce(stop.get_token()), 3u);
    EXPECT_TRUE(s.dropped.empty());
    for (uint32_t i = 10; i < 15; ++i) q.Push({1, 0, 1, 0, i, 0, 7});
    w.Start();
    w.Stop();
    EXPECT_TRUE(q.items.empty());
    ASSERT_EQ(s.dropped.size(), 1u);
    EXPECT_EQ(s.count() + s.dropped[0], 15u);
}

// A flood that dips now and then (the queue drains between its bursts) is one flood: its
// count is told in one row, once the queue has stayed drained with nothing dropped for the
// quiet period, and a later flood gets a row of its own. The clock is the test's: the
// worker's thread would look every poll interval, here every step of 500 ms.
TEST_F(AlarmWorkerTest, AFloodWithPausesIsToldInOneRowOnceQuiet) {
    using namespace std::chrono_literals;
    OnTestClock t(types);
    Queue& q = t.q;
    Checks& c = t.c;
    auto& now = t.now;
    AlarmWorker& w = t.w;
    auto poll = [&] { t.poll(); };
    uint64_t pushed = 0, dropped = 0;
    auto burst = [&](size_t alarms, uint64_t lost) {
        for (size_t i = 0; i < alarms; ++i) q.Push({1, 0, 1, 0, uint32_t(pushed + i), 0, 7});
        pushed += alarms;
        q.Drop(lost);
        dropped += lost;
    };
    // 60 s of flood, each step more than a batch and some lost, with a pause of 1.5 s
    // (the queue drained, nothing lost) every 10 s.
    auto last_loss = now;
    for (auto t = 0ms; t < 60s; t += 500ms, now += 500ms) {
        if (t % 10s < 8500ms) {
            burst(AlarmWorker::kBatchSize + 20, 7);
            last_loss = now;
        }
        poll();
        ASSERT_TRUE(c.dropped.empty()) << "told during the flood, at " << t.count() << " ms";
    }
    // Its last burst; quiet from here on: told once the quiet period has passed since.
    burst(10, 3);
    last_loss = now;
    for (; now - last_loss < AlarmWorker::kQuietPeriod; now += 100ms) {
        poll();
        ASSERT_TRUE(c.dropped.empty()) << "told after " << (now - last_loss) / 1ms << " ms";
    }
    poll();
    ASSERT_EQ(c.dropped, (std::vector<uint64_t>{dropped}));
    EXPECT_EQ(c.count(), pushed);
    now += 10s;
    poll();
    EXPECT_EQ(c.dropped.size(), 1u);  // nothing more to tell

    // A later flood is another row; one in progress at the stop is told by the thread's end.
    burst(3, 2);
    poll();
    now += AlarmWorker::kQuietPeriod;
    poll();
    EXPECT_EQ(c.dropped, (std::vector<uint64_t>{dropped - 2, 2}));
    burst(2 * AlarmWorker::kBatchSize, 5);
    w.RunOnce();
    EXPECT_EQ(c.dropped.size(), 2u);
    w.Start();
    w.Stop();
    ASSERT_EQ(c.dropped.size(), 3u);
    EXPECT_EQ(c.count() + c.dropped[0] + c.dropped[1] + c.dropped[2], pushed + dropped);
}

// A full batch, even one with nothing lost, leaves more in the queue: the flood goes on,
// and its count waits for the quiet period after that batch, not after the last loss.
TEST_F(AlarmWorkerTest, AFullBatchKeepsTheFloodGoing) {
    using namespace std::chrono_literals;
    OnTestClock t(types);
    t.q.Drop(4);  // the flood starts with a loss
    t.poll();
    t.now += AlarmWorker::kQuietPeriod - 100ms;
    // Exactly two batches' worth, nothing lost.
    for (size_t i = 0; i < 2 * AlarmWorker::kBatchSize; ++i) t.q.Push({1, 0, 1, 0, 0, 0, 7});
    t.poll();
    EXPECT_EQ(t.c.count(), 2 * AlarmWorker::kBatchSize);
    t.now += 200ms;  // the quiet period has passed since the loss, not since the full batch
    t.poll();
    EXPECT_TRUE(t.c.dropped.empty()) << "told while the flood went on";
    t.now += AlarmWorker::kQuietPeriod;
    t.poll();
    EXPECT_EQ(t.c.dropped, (std::vector<uint64_t>{4}));
}

}  // namespace
}  // namespace app
