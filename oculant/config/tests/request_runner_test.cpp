// The request worker: ordinary requests in order, long requests beside them
// (a long one never holds an ordinary one up), stops that reach a long
// request's work, and an end that drops what did not start and waits for
// nothing but the work under way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "request_runner.h"

namespace config {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The GUI thread of the tests: completions queue here and run when taken.
struct Gui {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::function<void()>> queued;
    ToGui to_gui() {
        return [this](std::function<void()> fn) {
            std::lock_guard<std::mutex> g(lock);
            queued.push_back(std::move(fn));
            cv.notify_all();
        };
    }
    // Runs what came until `until` holds (false after 20 s).
    bool RunUntil(const std::function<bool()>& until) {
        const auto end = Clock::now() + 20s;
        for (;;) {
            std::vector<std::function<void()>> now;
            {
                std::unique_lock<std::mutex> g(lock);
                cv.wait_until(g, std::min(end, Clock::now() + 10ms),
                              [&] { return !queued.empty(); });
                now.swap(queued);
            }
            for (auto& fn : now) fn();
            if (until()) return true;
            if (Clock::now() > end) return false;
        }
    }
};

// Work that waits for its stop (at most 20 s) as a request to a silent device would.
void WaitForStop(std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> g(m);
    cv.wait_for(g, stop, 20s, [] { return false; });
}

TEST(RequestRunner, OrdinaryRequestsGoAheadOfALongOneThatWaits) {
    Gui gui;
    std::vector<std::string> done;
    std::atomic<bool> long_started{false};
    {
        ThreadRunner runner(gui.to_gui());
        std::stop_source search = runner.RunLong(
            [&](std::stop_token stop, const ToGui& to_gui) {
                long_started = true;
                to_gui([&] { done.push_back("long step"); });
                WaitForStop(stop);
            },
            [&] { done.push_back("long done"); });
        ASSERT_TRUE(gui.RunUntil([&] { return long_started.load() && !done.empty(); }));
        for (const char* name : {"a", "b", "c"})
            runner.Run([] {}, [&done, name] { done.push_back(name); });
        ASSERT_TRUE(gui.RunUntil([&] { return done.size() == 4; }));
        EXPECT_EQ(done, (std::vector<std::string>{"long step", "a", "b", "c"}));
        EXPECT_EQ(runner.LongRunning(), 1u);

        search.request_stop();
        ASSERT_TRUE(gui.RunUntil([&] { return done.size() == 5; }));
        EXPECT_EQ(done.back(), "long done");
        EXPECT_EQ(runner.LongRunning(), 0u);
    }
}

// A long request counts as finished before its completion is queued: a completion that
// asks whether searches still run (the file manager's, the tests') never finds its own.
// The count is read when the completion is handed to the GUI thread, not when it runs,
// so the order is seen whichever thread runs first.
TEST(RequestRunner, ALongRequestHasFinishedWhenItsCompletionIsQueued) {
    Gui gui;
    std::mutex m;
    std::vector<size_t> running_when_queued;  // m
    ThreadRunner* self = nullptr;
    ToGui to_gui = gui.to_gui();
    ThreadRunner runner([&](std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> g(m);
            running_when_queued.push_back(self->LongRunning());
        }
        to_gui(std::move(fn));
    });
    self = &runner;
    std::atomic<int> done{0};
    for (int i = 1; i <= 3; ++i) {
        runner.RunLong([](std::stop_token, const ToGui&) {}, [&] { ++done; });
        ASSERT_TRUE(gui.RunUntil([&] { return done == i; }));
    }
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(running_when_queued, (std::vector<size_t>{0, 0, 0}));
}

TEST(RequestRunner, StopDropsWhatDidNotStartAndTheEndWaitsForNoSilentDevice) {
    Gui gui;
    std::atomic<int> ran{0};
    std::atomic<bool> first_running{false};
    std::mutex release_lock;
    std::condition_variable release_cv;
    bool release = false;
    auto runner = std::make_unique<ThreadRunner>(gui.to_gui());
    std::atomic<bool> long_ended{false};
    runner->RunLong([&](std::stop_token stop, const ToGui&) { WaitForStop(stop); },
                    [&] { long_ended = true; });
    // The first ordinary request is under way (until released); two wait behind it.
    runner->Run(
        [&] {
            first_running = true;
            std::unique_lock<std::mutex> g(release_lock);
            release_cv.wait(g, [&] { return release; });
            ++ran;
        },
        {});
    runner->Run([&] { ++ran; }, {});
    runner->Run([&] { ++ran; }, {});
    ASSERT_TRUE(gui.RunUntil([&] { return first_running.load(); }));
    const auto begin = Clock::now();
    runner->Stop();
    {
        std::lock_guard<std::mutex> g(release_lock);
        release = true;  // as a log-out ends the request under way
    }
    release_cv.notify_all();
    runner->Run([&] { ++ran; }, {});  // after the stop: never runs
    EXPECT_TRUE(runner->RunLong([](std::stop_token, const ToGui&) {}, {}).stop_requested());
    runner.reset();
    EXPECT_LT(Clock::now() - begin, 10s);
    EXPECT_EQ(ran, 1);
    ASSERT_TRUE(gui.RunUntil([&] { return long_ended.load(); }));
}

}  // namespace
}  // namespace config
