// The library started once per test and a simulator on loopback; events and frames
// recorded with waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "brisel.h"
#include "vyrsim.h"

namespace sdktest {

using namespace std::chrono_literals;

// Runs the library against a simulated device and keeps what its callbacks deliver, so a test can
// wait for results instead of sleeping. Login passes a Recorder as the callbacks' user pointer;
// they append under its mutex and wake the waiting test. The Recorder must therefore outlive the
// log-ins and streams that use it.
struct Event {
    int handle, type, data_type;
    std::vector<uint8_t> data;
    std::chrono::steady_clock::time_point at;  // when it arrived
};

struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Event> events;
    std::vector<std::vector<uint8_t>> frames;
    // Optional; its result is returned to the library, 0 without it. It is read without the lock,
    // so set it before opening the stream.
    std::function<int(int, void*, int)> on_frame;

    static int OnEvent(int handle, int type, int data_type, void* data, int len, void* user) {
        auto* r = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> g(r->mu);
        Event e{handle, type, data_type, {}, std::chrono::steady_clock::now()};
        // The bytes are copied, so the event doesn't depend on the library's buffer after the
        // return. A null or empty payload leaves data empty.
        if (len > 0 && data)
            e.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
        r->events.push_back(std::move(e));
        r->cv.notify_all();
        return 0;
    }
    static int OnFrame(int handle, void* frame, int len, void* user) {
        auto* r = static_cast<Recorder*>(user);
        int result = 0;
        {
            std::lock_guard<std::mutex> g(r->mu);
            r->frames.emplace_back(static_cast<uint8_t*>(frame),
                                   static_cast<uint8_t*>(frame) + len);
            r->cv.notify_all();
        }
        // Called after the lock is released, so the hook may use FrameCount or Wait. The frame is
        // already recorded by then.
        if (r->on_frame) result = r->on_frame(handle, frame, len);
        return result;
    }
    bool Wait(std::function<bool()> pred, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> lock(mu);
        // pred runs with mu held: it may read events and frames directly or call Has, but Types
        // and FrameCount would lock mu a second time. On time-out the result is pred's last value.
        return cv.wait_for(lock, limit, pred);
    }
    // Also true at once for an event that came before the call, since events are kept.
    bool WaitEvent(int type, std::chrono::milliseconds limit = 10s) {
        return Wait([&] { return Has(type); }, limit);
    }
    // Takes no lock itself, which is what lets it run inside a Wait predicate.
    bool Has(int type) {
        for (auto& e : events)
            if (e.type == type) return true;
        return false;
    }
    std::vector<int> Types() {
        std::lock_guard<std::mutex> g(mu);
        std::vector<int> t;
        for (auto& e : events) t.push_back(e.type);
        return t;
    }
    size_t FrameCount() {
        std::lock_guard<std::mutex> g(mu);
        return frames.size();
    }
};

class Sdk : public ::testing::Test {
protected:
    static void LogToStderr(const char* line) { fprintf(stderr, "%s\n", line); }
    void SetUp() override {
        // BRISEL_TEST_LOG=1 shows the library's log while debugging a test.
        if (getenv("BRISEL_TEST_LOG")) ZoltSetLogHook(LogToStderr);
        ASSERT_EQ(ZoltInit("test"), 0);
        ASSERT_TRUE(sim.Start(SimOptions()));
    }
    void TearDown() override {
        // The library is shut down first, while its simulated peer is still running.
        ZoltCleanup();
        sim.Stop();
    }
    // Called from SetUp rather than a constructor, so a derived fixture's override takes effect.
    virtual vyrsim::Options SimOptions() { return vyrsim::Options(); }

    int Login(int protocol, Recorder* r, const char* password = "secret") {
        // Any protocol other than XML goes to the binary port.
        int port = protocol == ZOLT_PROTOCOL_XML ? sim.options().xml_port : sim.options().bin_port;
        int out = 0;
        int h = ZoltLogin("127.0.0.1", port, "admin", password, 3, Recorder::OnEvent, r, protocol,
                          &out, nullptr);
        // A mismatch is recorded but the handle is still returned. The log-in's outcome arrives as
        // an event, which tests wait for separately.
        EXPECT_EQ(h, out);
        return h;
    }

    vyrsim::Sim sim;
};

}  // namespace sdktest
