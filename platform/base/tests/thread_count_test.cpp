#include "base/thread_count.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>

#include "base/testing/no_hang.h"
#include "base/testing/thread_sleeps.h"
#include "base/testing/wait_until.h"

namespace {

using base::testing::wait_until;

using base::testing::thread_sleeps;

// A thread that stops itself: its stop() happens on the thread, which then runs on until
// `go` is set.
struct SelfStopping {
    explicit SelfStopping(base::ThreadCount& count) {
        std::lock_guard<std::mutex> g(start);
        thread = std::jthread([this, &count] {
            { std::lock_guard<std::mutex> wait_for_the_assignment(start); }
            count.stop(thread);
            stopped = true;
            go.get_future().wait();
            finished = true;
        });
    }
    std::mutex start;
    std::jthread thread;
    std::promise<void> go;
    std::atomic<bool> stopped{false}, finished{false};
};

TEST(ThreadCount, AThreadStoppedFromItselfIsHeldAndTheReleaseWaitsForIt) {
    base::ThreadCount count;
    SelfStopping s(count);
    ASSERT_TRUE(wait_until([&] { return s.stopped.load(); }));
    EXPECT_FALSE(s.thread.joinable());
    EXPECT_EQ(count.held(), 1u);

    std::atomic<pid_t> waiter{0};
    std::atomic<bool> returned{false}, finished_at_return{false};
    std::jthread release([&] {
        waiter = pid_t(syscall(SYS_gettid));
        count.wait();
        finished_at_return = s.finished.load();
        returned = true;
    });
    // The thread may end once the release waits (or has wrongly returned already).
    ASSERT_TRUE(wait_until([&] { return returned || (waiter && thread_sleeps(waiter)); }));
    s.go.set_value();
    release.join();
    EXPECT_TRUE(finished_at_return);
    EXPECT_EQ(count.held(), 0u);
}

TEST(ThreadCount, AnEndedThreadIsJoinedByTheNextStopAndAHeldThreadsWaitSkipsItself) {
    base::ThreadCount count;
    std::mutex start;
    std::jthread self_stopping;
    std::atomic<bool> waited{false};
    {
        std::lock_guard<std::mutex> g(start);
        self_stopping = std::jthread([&] {
            { std::lock_guard<std::mutex> wait_for_the_assignment(start); }
            count.stop(self_stopping);
            count.wait();  // held itself: must not wait for itself
            waited = true;
        });
    }
    ASSERT_TRUE(wait_until([&] { return waited.load(); }));
    // Ended: a stop of another thread joins it, without a wait().
    EXPECT_TRUE(wait_until([&] {
        std::jthread other([] {});
        count.stop(other);
        return count.held() == 0;
    }));
}

TEST(ThreadCount, ThreadsHandedOverOrRunAreJoinedByTheWait) {
    for (const bool by_run : {false, true}) {
        base::ThreadCount count;
        std::promise<void> go;
        std::shared_future<void> gate = go.get_future().share();
        std::atomic<bool> finished{false};
        auto body = [gate, &finished] {
            gate.wait();
            finished = true;
        };
        if (by_run)
            ASSERT_TRUE(count.run(body));
        else
            count.keep(std::jthread(body));
        EXPECT_EQ(count.held(), 1u) << by_run;
        go.set_value();
        count.wait();
        EXPECT_TRUE(finished) << by_run;
        EXPECT_EQ(count.held(), 0u) << by_run;
    }
}

TEST(ThreadCount, ARunThreadIsJoinedByALaterRunOnceEnded) {
    base::ThreadCount count;
    std::atomic<int> ran{0};
    ASSERT_TRUE(count.run([&] { ++ran; }));
    ASSERT_TRUE(wait_until([&] { return ran == 1; }));
    // Each run reaps the ended ones: the count never grows past the ones running.
    EXPECT_TRUE(wait_until([&] {
        count.run([&] { ++ran; });
        return count.held() <= 1;
    }));
    count.wait();
    EXPECT_EQ(count.held(), 0u);
}

// A thread that waits for its stopper (its callback runs on the stopping thread, which it
// waits for) is let go: let_go returns at once, and once the thread has ended a later let_go
// or run joins it, so threads let go do not pile up until the wait.
TEST(ThreadCount, AThreadLetGoIsNotWaitedForAndIsJoinedOnceEnded) {
    base::ThreadCount count;
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::atomic<bool> finished{false};
    std::jthread t = count.start([gate, &finished](std::stop_token) {
        gate.wait();  // the stopper's own callback, which it waits for
        finished = true;
    });
    std::atomic<bool> let{false};
    std::jthread stopper([&] {
        count.let_go(t);
        let = true;
    });
    base::testing::returns_or_end([&] { return let.load(); }, "let_go");
    stopper.join();
    EXPECT_FALSE(t.joinable()) << "held by the count";
    EXPECT_EQ(count.held(), 1u);
    go.set_value();
    ASSERT_TRUE(wait_until([&] { return finished.load(); }));
    EXPECT_TRUE(wait_until([&] {
        std::jthread other = count.start([](std::stop_token) {});
        count.let_go(other);
        return count.held() <= 1;
    })) << "an ended thread let go is joined by the next let_go";
    count.wait();
    EXPECT_EQ(count.held(), 0u);
}

// A thread H the count holds joins a thread A of its own (a session thread and its media
// thread) while A, from a callback, waits for the count's threads: A's wait joins H, so H's
// join must not wait for A. Whether H is already blocked in its join when A begins to wait or
// joins only after, both return, and the count's next wait joins A too.
TEST(ThreadCount, AJoinOfAThreadThatWaitsForTheJoinerHoldsItInstead) {
    for (const bool joins_first : {true, false}) {
        SCOPED_TRACE(joins_first ? "joined, then the wait" : "the wait, then joined");
        base::ThreadCount count;
        std::promise<void> a_go, h_go;
        std::shared_future<void> a_gate = a_go.get_future().share(),
                                 h_gate = h_go.get_future().share();
        std::atomic<pid_t> a_tid{0}, h_tid{0};
        std::atomic<bool> waiting{false}, joining{false}, waited{false}, joined{false};
        std::jthread a = count.start([&](std::stop_token) {
            a_tid = pid_t(syscall(SYS_gettid));
            a_gate.wait();
            waiting = true;
            count.wait();
            waited = true;
        });
        count.keep(std::jthread([&] {
            h_tid = pid_t(syscall(SYS_gettid));
            h_gate.wait();
            joining = true;
            count.join(a);
            joined = true;
        }));
        ASSERT_TRUE(wait_until([&] { return a_tid && h_tid; }));
        auto& first = joins_first ? h_go : a_go;
        auto& then = joins_first ? a_go : h_go;
        const pid_t first_tid = joins_first ? h_tid : a_tid;
        std::atomic<bool>& in_call = joins_first ? joining : waiting;
        first.set_value();
        // H asleep in its join, or A in its wait (joining H).
        ASSERT_TRUE(wait_until([&] { return in_call && thread_sleeps(first_tid); }));
        then.set_value();
        base::testing::returns_or_end([&] { return waited && joined; }, "the join or the wait");
        count.wait();
        EXPECT_FALSE(a.joinable()) << "held by the count, then joined";
        EXPECT_EQ(count.held(), 0u);
    }
}

// Two threads, each inside a callback of the library's caller, end each other's thread at the
// same time (two devices whose event callbacks log out each other). Neither may wait for the
// other: each hands the other's thread over (stop, join) or closes it on a thread of its own
// (finish, for a close that waits for the thread's delivery), both return, and the count's
// wait joins everything. Without the callback mark each waits for the other for good.
enum class End { Stop, Join, Finish };

class TwoCallbacks : public testing::TestWithParam<End> {};

TEST_P(TwoCallbacks, EndingEachOthersThreadsBothReturn) {
    const End how = GetParam();
    base::ThreadCount count;
    std::atomic<int> in_callback{0}, returned{0};
    std::jthread a, b;
    std::mutex made;
    auto body = [&](std::jthread& other) {
        { std::lock_guard<std::mutex> g(made); }  // both threads are assigned
        base::InCallback callback;
        ++in_callback;
        wait_until([&] { return in_callback == 2; });
        switch (how) {
            case End::Stop:
                count.stop(other);
                break;
            case End::Join:
                count.join(other);
                break;
            case End::Finish:
                count.finish([&other] { other.join(); });  // waits for its delivery
                break;
        }
        ++returned;
    };
    {
        std::lock_guard<std::mutex> g(made);
        if (how == End::Join) {
            a = count.start([&](std::stop_token) { body(b); });
            b = count.start([&](std::stop_token) { body(a); });
        } else {
            a = std::jthread([&] { body(b); });
            b = std::jthread([&] { body(a); });
        }
    }
    base::testing::returns_or_end([&] { return returned == 2; }, "the two callbacks' ends");
    count.wait();
    EXPECT_EQ(count.held(), 0u);
    EXPECT_FALSE(a.joinable());
    EXPECT_FALSE(b.joinable());
}

INSTANTIATE_TEST_SUITE_P(Ends, TwoCallbacks, testing::Values(End::Stop, End::Join, End::Finish),
                         [](const testing::TestParamInfo<End>& info) {
                             return std::string(info.param == End::Stop   ? "Stop"
                                                : info.param == End::Join ? "Join"
                                                                          : "Finish");
                         });

// Outside a callback, finish runs the close on the calling thread, as a plain call.
TEST(ThreadCount, FinishOutsideACallbackRunsTheCloseHere) {
    base::ThreadCount count;
    std::thread::id ran;
    count.finish([&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, std::this_thread::get_id());
    EXPECT_EQ(count.held(), 0u);
}

// A stop under way on another thread (an export that took its object out of the table and
// waits for its worker) lets the worker go only after the release's wait began, when nothing
// was held yet. The wait waits for that hand-over and joins the thread it let go: it used to
// return at once, with the thread still running after the release.
TEST(ThreadCount, TheWaitJoinsWhatAStopUnderWayLetsGoAfterItBegan) {
    base::ThreadCount count;
    std::promise<void> let_go, go;
    std::shared_future<void> let_gate = let_go.get_future().share(), gate = go.get_future().share();
    std::atomic<bool> finished{false}, handing{false}, handed{false};
    std::jthread worker = count.start([gate, &finished](std::stop_token) {
        gate.wait();
        finished = true;
    });
    std::jthread stopper([&] {
        base::ThreadCount::Handing under_way(count);
        handing = true;
        let_gate.wait();
        count.let_go(worker);
        handed = true;
    });
    // The stop is under way before the wait begins (a wait that began first owed it nothing).
    EXPECT_TRUE(wait_until([&] { return handing.load(); }));
    std::atomic<pid_t> waiter{0};
    std::atomic<bool> returned{false}, finished_at_return{false};
    std::jthread release([&] {
        waiter = pid_t(syscall(SYS_gettid));
        count.wait();
        finished_at_return = finished.load();
        returned = true;
    });
    ASSERT_TRUE(wait_until([&] { return returned || (waiter && thread_sleeps(waiter)); }));
    let_go.set_value();
    ASSERT_TRUE(wait_until([&] { return handed.load(); }));
    stopper.join();
    ASSERT_TRUE(wait_until([&] { return returned || thread_sleeps(waiter); }));
    go.set_value();
    release.join();
    EXPECT_TRUE(finished_at_return) << "the wait returned before the thread let go had ended";
    EXPECT_EQ(count.held(), 0u);
}

}  // namespace
