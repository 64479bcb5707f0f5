// Calls queued on another thread's event loop: they run there, in order, and once; a call that
// waits returns after it ran. Built with the thread sanitizer, a race on a queued call's
// captured object is reported whatever the toolkit frames on its stacks, and the ordering the
// toolkit's lock gives a queued call's captures is seen (no report for a call used rightly).
#include "ui/queued_call.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/child_environment.h"
#include "base/testing/peer_process.h"
#include "base/testing/wait_until.h"
#include "ui/ui_window.h"
#include "ui_test_app.h"

namespace {

constexpr const char* kChildVariable = "QUEUED_CALL_CHILD";

bool thread_sanitizer() {
#if defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

}  // namespace

TEST(QueuedCall, RunsOnTheContextsThreadInOrderAndAWaitReturnsAfterTheCall) {
    QApplication& app = test_app();
    std::vector<int> order;  // the GUI thread's
    std::atomic<bool> all_on_gui{true}, posted{false};
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(ui::queue_call(&app, [&, i] {
                all_on_gui = all_on_gui && QThread::currentThread() == app.thread();
                order.push_back(i);
            }));
        int result = 0;
        EXPECT_TRUE(ui::call_and_wait(&app, [&] { result = int(order.size()); }));
        EXPECT_EQ(result, 100) << "the waiting call ran after the queued ones";
        posted = true;
    });
    // Until the waiting call has returned: the poster waits for this thread to run it, so a
    // join while it may still be posted waits for good.
    ui::pump_until([&] { return posted.load(); }, 30000);
    ASSERT_TRUE(posted) << "the waiting call did not return";
    poster.join();
    EXPECT_TRUE(all_on_gui);
    for (int i = 0; i < int(order.size()); ++i) ASSERT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(ui::queue_call(nullptr, [] {}));
}

// Each queued functor, its captures included, is destroyed once, whether it ran or not.
TEST(QueuedCall, EveryCaptureIsDestroyedOnce) {
    QApplication& app = test_app();
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    std::atomic<int> ran{0};
    std::thread poster([&, held = std::move(alive)] {
        for (int i = 0; i < 50; ++i) ui::queue_call(&app, [held, &ran] { ++ran; });
    });
    poster.join();
    ui::pump_until([&] { return ran == 50; }, 30000);
    EXPECT_EQ(ran, 50);
    EXPECT_TRUE(base::testing::wait_until([&] { return watch.expired(); }));
}

// The child's cases (run by the two tests below in a process of their own).
TEST(QueuedCallChild, PlantedRaceOnACapturedObject) {
    const char* child = std::getenv(kChildVariable);
    if (!child || std::string(child) != "planted") GTEST_SKIP() << "run by its parent only";
    QApplication& app = test_app();
    // A functor whose copy reads a counter another thread writes: the copy the toolkit's
    // invokeMethod template makes of an lvalue functor races with the writer.
    struct Reader {
        const int* at;
        int seen = 0;
        explicit Reader(const int* a) : at(a) {}
        Reader(const Reader& o) : at(o.at), seen(*o.at) {}
        void operator()() const {}
    };
    // The writer has written before the copies begin and writes until they end. Its flags are
    // relaxed, which order nothing for the sanitizer: a seq_cst stop read by the writer ordered
    // the copies before its later writes, and a writer that first ran after the copies (under
    // load) met no copy at all.
    auto shared = std::make_unique<int>(0);
    std::atomic<bool> written{false}, stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            *shared = i;
            written.store(true, std::memory_order_relaxed);
        }
    });
    const Reader reader(shared.get());
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) QMetaObject::invokeMethod(&app, reader, Qt::QueuedConnection);
    stop.store(true, std::memory_order_relaxed);
    writer.join();
    QCoreApplication::processEvents();
}

TEST(QueuedCallChild, CapturesHandedRightly) {
    const char* child = std::getenv(kChildVariable);
    if (!child || std::string(child) != "seen") GTEST_SKIP() << "run by its parent only";
    QApplication& app = test_app();
    struct Captured {
        std::vector<int> values;
    };
    // The GUI thread runs the calls while the posters still run: a join before would order
    // their writes before the reads by itself, and a queued call that told the sanitizer
    // nothing would pass. Each poster waits until the GUI thread ran a call of its own, so
    // reads meet posters that have not ended.
    std::atomic<int> ran{0};
    std::atomic<int> ran_of[4] = {0, 0, 0, 0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                auto c = std::make_unique<Captured>();
                c->values.assign(16, t * 1000 + i);  // written here, read on the GUI thread
                ui::queue_call(&app, [c = std::shared_ptr<Captured>(std::move(c)), &ran,
                                      &counted = ran_of[t]] {
                    int sum = 0;
                    for (int v : c->values) sum += v;
                    if (sum >= 0) ++ran;
                    counted.fetch_add(1, std::memory_order_relaxed);
                    c->values.clear();  // and destroyed on whichever thread drops it last
                });
            }
            while (ran_of[t].load(std::memory_order_relaxed) == 0) std::this_thread::yield();
        });
    ui::pump_until([&] { return ran == 400; }, 30000);
    for (std::thread& p : posters) p.join();
    EXPECT_EQ(ran, 400);
}

namespace {

// Runs one child case with the suite's thread-sanitizer suppressions; its exit status and
// error output.
std::pair<int, std::string> run_child(const char* which, const char* test) {
    std::vector<std::string> env = base::testing::child_environment(
        {std::string(kChildVariable) + "=" + which, "QT_QPA_PLATFORM=offscreen",
         std::string("TSAN_OPTIONS=suppressions=") + SUITE_SOURCE_DIR +
             "/scripts/tsan.supp:exitcode=66"});
    base::testing::ErrorTap errors;
    const pid_t pid = base::testing::start_peer(
        {"/proc/self/exe", std::string("--gtest_filter=QueuedCallChild.") + test},
        {.out = errors.fd(), .err = -2}, &env);
    errors.started();
    int status = -1;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {status, errors.text()};
}

}  // namespace

// The documented thread-sanitizer run's suppressions hide no race of the project's that passes
// through the toolkit: one on a queued call's captured object, made in the toolkit's template,
// is reported.
TEST(QueuedCall, ARaceOnAQueuedCallsCapturedObjectIsReported) {
    if (!thread_sanitizer()) GTEST_SKIP() << "told by the thread sanitizer's build only";
    const auto [status, out] = run_child("planted", "PlantedRaceOnACapturedObject");
    EXPECT_NE(out.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << out;
    EXPECT_EQ(status, 66) << out;
}

// Without any suppression by the toolkit's names, captures handed to the GUI thread through
// ui::queue_call are seen in order: no report.
TEST(QueuedCall, CapturesHandedThroughAQueuedCallAreNoRace) {
    if (!thread_sanitizer()) GTEST_SKIP() << "told by the thread sanitizer's build only";
    const auto [status, out] = run_child("seen", "CapturesHandedRightly");
    EXPECT_EQ(base::testing::sanitizer_report(out), "") << out;
    EXPECT_EQ(status, 0) << out;
}
