/*
 * Checks where a log record goes: to the installed sink, else to the fallback given at
 * construction, else nowhere. The sinks here write into locals captured by reference, so removing
 * one must also end its use on other threads. Two tests put writes and installs on separate
 * threads to check that, and the last captures both standard streams around the default sinks.
 */
#include "base/log_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/wait_until.h"

using namespace std::chrono_literals;

namespace {

struct Collect : base::LogSink {
    std::vector<std::string> lines;
    void Write(const base::LogRecord& r) override {
        // Building a string from a null function name would be undefined, so this relies on the
        // outlet handing over empty text for null fields.
        lines.push_back(std::string(r.function) + "|" + std::to_string(r.level) + "|" + r.text);
    }
};

base::LogRecord record(const char* text, int level = 3) {
    base::LogRecord r;
    r.level = level;
    r.function = "f";
    r.text = text;
    return r;
}

TEST(LogOutlet, FallbackUntilASinkIsInstalledAndAfterItIsRemoved) {
    Collect fallback;
    base::LogOutlet outlet(&fallback);
    EXPECT_FALSE(outlet.Installed());
    outlet.Write(record("one"));

    std::vector<std::string> host;
    outlet.Install(base::make_log_sink([&](const base::LogRecord& r) { host.push_back(r.text); }));
    EXPECT_TRUE(outlet.Installed());
    outlet.Write(record("two"));

    // A null sink brings the fallback back, so "three" lands there with its own level, as
    // "f|1|three".
    outlet.Install(nullptr);
    outlet.Write(record("three", 1));

    EXPECT_EQ(fallback.lines, (std::vector<std::string>{"f|3|one", "f|1|three"}));
    EXPECT_EQ(host, std::vector<std::string>{"two"});
}

TEST(LogOutlet, EmptyFunctionMakesNoSink) {
    EXPECT_EQ(base::make_log_sink({}), nullptr);
    EXPECT_EQ(base::make_text_sink(nullptr), nullptr);
}

std::vector<std::string> g_texts;
void keep_text(const char* text) { g_texts.push_back(text); }

TEST(LogOutlet, TextHookGetsTheTextAndNullFieldsReadEmpty) {
    base::LogOutlet outlet(nullptr);
    outlet.Write(2, "f", "x.cpp", 1, "nobody listens");  // no sink, no fallback: dropped
    // The list is global because the hook is a plain function that can capture nothing; clearing
    // it keeps a repeated run in one process from seeing old lines.
    g_texts.clear();
    outlet.Install(base::make_text_sink(keep_text));
    outlet.Write(2, "f", "x.cpp", 7, "line");
    outlet.Write(2, nullptr, nullptr, 8, nullptr);
    EXPECT_EQ(g_texts, (std::vector<std::string>{"line", ""}));

    Collect collect;
    base::LogOutlet direct(&collect);
    direct.Write(5, nullptr, nullptr, 3, "t");
    EXPECT_EQ(collect.lines, std::vector<std::string>{"|5|t"});
}

TEST(LogOutlet, SinkMayLogAndReplaceItselfWithoutDeadlock) {
    Collect fallback;
    base::LogOutlet outlet(&fallback);
    int calls = 0;
    // Install is called here from inside a write of the very sink it replaces, so it must not wait
    // for that write. The inner write then finds no sink and goes to the fallback, which leaves
    // one call and one line.
    outlet.Install(base::make_log_sink([&](const base::LogRecord& r) {
        ++calls;
        // Runs outside the outlet's lock: both would hang otherwise.
        outlet.Install(nullptr);
        outlet.Write(record(r.text));
    }));
    outlet.Write(record("again"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fallback.lines, std::vector<std::string>{"f|3|again"});
}

// A sink over what its owner frees after removing it (a test's line list, a host's log
// writer): once Install has returned, a write that took the sink on another thread has
// ended, so nothing is written into freed memory.
TEST(LogOutlet, InstallReturnsOnlyWhenWritesOfTheReplacedSinkHaveEnded) {
    base::LogOutlet outlet(nullptr);
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false, finished = false;
    outlet.Install(base::make_log_sink([&](const base::LogRecord&) {
        std::unique_lock<std::mutex> g(m);
        entered = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
        finished = true;
    }));
    std::thread writer([&] { outlet.Write(record("in flight")); });
    {
        std::unique_lock<std::mutex> g(m);
        // The removal may start only once the write is inside the sink; earlier, Install could
        // find no write to wait for.
        ASSERT_TRUE(cv.wait_for(g, 10s, [&] { return entered; }));
    }
    std::atomic<bool> installed{false};
    bool finished_when_installed = false;
    std::thread remover([&] {
        // Called before taking m: the sink needs m to wake and finish, so holding it across
        // Install would deadlock.
        outlet.Install(nullptr);
        std::lock_guard<std::mutex> g(m);
        finished_when_installed = finished;
        installed = true;
    });
    // An Install that does not wait returns now, while the write is still held.
    base::testing::wait_until([&] { return installed.load(); }, 300ms);
    {
        // Set under m, so the sink either sees it when it checks or is already waiting for the
        // notify.
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    writer.join();
    remover.join();
    EXPECT_TRUE(finished_when_installed);
}

TEST(LogOutlet, WritersAndInstallersOnManyThreads) {
    base::LogOutlet outlet(nullptr);
    std::atomic<int> delivered{0};
    std::thread installer([&] {
        for (int i = 0; i < 200; ++i)
            outlet.Install(base::make_log_sink([&](const base::LogRecord&) { ++delivered; }));
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) outlet.Write(record("x"));
        });
    installer.join();
    for (auto& t : writers) t.join();
    // The racing writes may all have found no sink, but the last one installed is still there
    // after the joins, so this write makes the count at least 1.
    outlet.Write(record("last"));
    EXPECT_GT(delivered.load(), 0);
}

}  // namespace

// The defaults of a library without a log file: nothing on standard output, and on standard
// error only the fatal level's text.
TEST(LogDefaults, OnlyTheFatalLevelReachesStandardError) {
    base::DiscardSink discard;
    // The level is matched exactly, not as a threshold: with 0, neither 1 nor -1 prints.
    base::FatalToStderrSink fatal(0);
    struct {
        base::LogSink* sink;
        int level;
        const char* expect_err;
    } cases[] = {
        {&discard, 0, ""}, {&discard, 1, ""},           {&fatal, 1, ""},
        {&fatal, 4, ""},   {&fatal, 0, "BUG() line\n"}, {&fatal, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.sink->Write(record("BUG() line\n", c.level));
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, c.expect_err);
    }
}
