/*
 * Runs event records on live loops and checks when they are dispatched, when they leave the loop
 * and who holds them meanwhile. A record starts with one reference of its creator and gains the
 * loop's while attached; its finalizer runs when the last one goes, which the tests count in
 * variables outside the record. Attach, update and detach are posted to the loop's queue and take
 * effect on its thread, so results are polled for, and a short sleep shows that nothing more
 * happens. The last part holds a dispatch in the middle to test removals that wait for it.
 */
#include "vx_event.h"

#include "base/testing/no_hang.h"
#include "test_util.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testutil::wait_for;

// A record with a few counters of its own after the head.
struct probe {
    // Has to stay the first member: the loop hands out a vx_event pointer, and the callbacks cast
    // it back to the whole record.
    vx_event head;
    std::atomic<int> reads, writes, timers, errors;
    std::atomic<int> keep;  // dispatch result
    // May be null. It points outside the record because the count is read after the record is
    // gone.
    std::atomic<int>* finalized;
    std::atomic<pthread_t> dispatch_thread;
};

// Sorts one dispatch into the counters. A negative revents counts as an error, and the timer bit
// is tested before the socket bits, so a call carrying both counts as a timer alone.
int probe_dispatch(vx_event* e, int revents, void*) {
    auto* p = reinterpret_cast<probe*>(e);
    p->dispatch_thread = pthread_self();
    if (revents < 0)
        p->errors++;
    else if (revents & VX_EV_TIMER)
        p->timers++;
    else {
        if (revents & VX_EV_READ) {
            char buf[64];
            // Empties the socket, since bytes left behind would keep it readable and bring further
            // dispatches. Thus `reads` counts dispatches, not bytes: two bytes sent close together
            // may give 1.
            while (recv(e->fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
            }
            p->reads++;
        }
        if (revents & VX_EV_WRITE) p->writes++;
    }
    // 1 keeps the record on the loop, 0 takes it off. Tests change `keep` from their own thread
    // while the loop runs, hence the atomic.
    return p->keep;
}

void probe_finalize(vx_event* e) {
    auto* p = reinterpret_cast<probe*>(e);
    if (p->finalized) (*p->finalized)++;
}

// Takes the constructor as a parameter so that the same probe serves vx_event_new and
// vx_gsource_new. The caller owns the reference it gets and must drop it.
probe* make_probe(vx_event* (*make)(uint32_t, uint32_t, int), uint32_t events, int fd,
                  std::atomic<int>* finalized, int keep = 1) {
    auto* p = reinterpret_cast<probe*>(make(events, sizeof(probe), fd));
    p->head.dispatch = probe_dispatch;
    p->head.finalize = probe_finalize;
    p->finalized = finalized;
    p->keep = keep;
    return p;
}

class VxEventLoop : public testing::Test {
protected:
    void SetUp() override {
        loop = vx_new0<vx_event_loop>();
        ASSERT_EQ(vx_event_loop_init(loop), 0);
        thread = vx_event_loop_spawn(loop);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sp), 0);
    }
    void TearDown() override {
        // The loop's thread ends before the sockets are closed, so it cannot poll a descriptor
        // that is already gone.
        if (loop) {
            vx_event_loop_stop(loop, thread);
            vx_event_loop_free(loop);
        }
        close(sp[0]);
        close(sp[1]);
    }
    vx_event_loop* loop = nullptr;
    // Null once a test has ended the thread itself, so that TearDown does not join it a second
    // time.
    vx_thread* thread = nullptr;
    int sp[2];
};

}  // namespace

TEST_F(VxEventLoop, ReadinessDispatchesOnTheLoopThreadUntilZero) {
    std::atomic<int> fin{0};
    probe* p = make_probe(vx_event_new, VX_EV_READ, sp[0], &fin);
    EXPECT_EQ(p->head.refs, 1);
    ASSERT_EQ(vx_event_attach(&p->head, loop), 1);
    EXPECT_EQ(p->head.loop, loop);
    ASSERT_EQ(send(sp[1], "a", 1, 0), 1);
    ASSERT_TRUE(wait_for([&] { return p->reads == 1; }));
    EXPECT_TRUE(pthread_equal(p->dispatch_thread.load(), thread->id));

    // Set before the send, because the dispatch that the byte causes reads it on the other thread.
    p->keep = 0;  // the next readiness takes it off the loop
    ASSERT_EQ(send(sp[1], "b", 1, 0), 1);
    ASSERT_TRUE(wait_for([&] { return p->reads == 2; }));
    // Seeing the second read is not enough: the counter goes up inside the dispatch, while the
    // loop drops its reference after the dispatch has returned 0.
    ASSERT_TRUE(wait_for([&] { return vx_atomic_get(&p->head.refs) == 1; }));
    // Nobody watches the socket now, so this byte stays unread; the sleep leaves time for a wrong
    // dispatch to show up.
    ASSERT_EQ(send(sp[1], "c", 1, 0), 1);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(p->reads, 2);
    EXPECT_EQ(fin, 0);
    // The last reference goes on this thread, so the finalizer has run when the call returns and
    // no wait is needed.
    vx_event_unref(&p->head);
    EXPECT_EQ(fin, 1);
}

TEST_F(VxEventLoop, TimersFireUntilDispatchGivesZero) {
    std::atomic<int> fin{0};
    probe* t = make_probe(vx_event_new, 0, -1, &fin);
    t->head.timeout_ms = 10;
    vx_event_attach(&t->head, loop);
    ASSERT_TRUE(wait_for([&] { return t->timers >= 3; }));
    // Has to come before the unref: after it the loop alone holds the record and may finalize it
    // at the next tick, so `t` must not be touched again.
    t->keep = 0;
    vx_event_unref(&t->head);  // the loop's reference keeps it until dispatch gives 0
    ASSERT_TRUE(wait_for([&] { return fin == 1; }));

    // A zero time-out on an event loop fires once at once.
    probe* once = make_probe(vx_event_new, 0, -1, &fin);
    once->head.timeout_ms = 0;
    vx_event_attach(&once->head, loop);
    ASSERT_TRUE(wait_for([&] { return once->timers == 1; }));
    std::this_thread::sleep_for(30ms);
    // `keep` is still 1, so the record remains attached although its timer does not repeat, and it
    // has to be removed explicitly.
    EXPECT_EQ(once->timers, 1);
    vx_event_remove(&once->head);
    vx_event_unref(&once->head);
    ASSERT_TRUE(wait_for([&] { return fin == 2; }));
}

TEST_F(VxEventLoop, UpdateRearmsWithTheCurrentInterest) {
    probe* p = make_probe(vx_event_new, 0, sp[0], nullptr);
    vx_event_attach(&p->head, loop);
    std::this_thread::sleep_for(20ms);
    // The socket is writable all along, but the record has asked for nothing yet.
    EXPECT_EQ(p->writes, 0);
    vx_event_set_events(&p->head, VX_EV_WRITE);
    vx_event_update(&p->head, loop);
    ASSERT_TRUE(wait_for([&] { return p->writes > 0; }));
    // Until the loop handles the update, the writable socket goes on raising `writes`; a count
    // taken right away could still grow.
    vx_event_set_events(&p->head, VX_EV_READ);
    vx_event_update(&p->head, loop);
    // Posts run in order: once a marker posted after the update has fired, the
    // re-arm is in place.
    probe* marker = make_probe(vx_event_new, 0, -1, nullptr, 0);
    marker->head.timeout_ms = 0;
    vx_event_attach(&marker->head, loop);
    ASSERT_TRUE(wait_for([&] { return marker->timers == 1; }));
    vx_event_unref(&marker->head);
    int writes = p->writes;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(p->writes, writes);
    send(sp[1], "x", 1, 0);
    ASSERT_TRUE(wait_for([&] { return p->reads == 1; }));
    vx_event_detach(&p->head, loop);
    vx_event_unref(&p->head);
}

TEST_F(VxEventLoop, IoActivityPushesTheIdleTimeoutBack) {
    probe* p = make_probe(vx_event_new, VX_EV_READ, sp[0], nullptr);
    // Thirty sends 20 ms apart last at least 600 ms, longer than this time-out. A timer counted
    // from the attach would fire during the loop; one restarted by each read sees gaps far below
    // 400 ms.
    p->head.timeout_ms = 400;
    vx_event_attach(&p->head, loop);
    for (int i = 0; i < 30; i++) {
        send(sp[1], "x", 1, 0);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(p->reads, 1);
    EXPECT_EQ(p->timers, 0);
    // With the traffic over, the same time-out runs to its end.
    ASSERT_TRUE(wait_for([&] { return p->timers >= 1; }));
    vx_event_remove(&p->head);
    vx_event_unref(&p->head);
}

TEST_F(VxEventLoop, SetTimeoutFromDispatch) {
    struct timed {
        vx_event head;
        std::atomic<int> calls;
        std::atomic<int32_t> seen_ms;
    };
    auto* t = reinterpret_cast<timed*>(vx_event_new(0, sizeof(timed), -1));
    t->head.timeout_ms = 5;
    // The first call, after 5 ms, sets the interval to 1.0 seconds, kept as 1000 ms. The second
    // asks for 0, which is kept as 1 ms rather than as an immediate time-out, and returns 0 to
    // leave the loop.
    t->head.dispatch = [](vx_event* e, int, void*) {
        auto* self = reinterpret_cast<timed*>(e);
        int n = ++self->calls;
        if (n == 1) {
            vx_event_set_timeout(e, 1.0);
            self->seen_ms = e->timeout_ms;
        } else if (n == 2) {
            vx_event_set_timeout(e, 0);
            self->seen_ms = e->timeout_ms;
        }
        return n < 2 ? 1 : 0;
    };
    auto start = std::chrono::steady_clock::now();
    vx_event_attach(&t->head, loop);
    ASSERT_TRUE(wait_for([&] { return t->calls == 1; }));
    EXPECT_EQ(t->seen_ms, 1000);
    ASSERT_TRUE(wait_for([&] { return t->calls == 2; }));
    // Measured from before the attach, so the 5 ms and the 1000 ms both count; 900 ms leaves some
    // slack for the clock and the timer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(t->seen_ms, 1);
    vx_event_unref(&t->head);
}

TEST_F(VxEventLoop, CrossThreadAttachDetachReleasesEveryRecord) {
    std::atomic<int> fin{0};
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; i++) {
                probe* p = make_probe(vx_event_new, VX_EV_WRITE, sp[1], &fin);
                // Mixes the cases by index: 0, 3, 6 and so on get a 1 ms timer that may fire
                // before the detach, the others none. Odd ones yield first, and 1, 5, 9 and so on
                // also post an update between attach and detach.
                p->head.timeout_ms = i % 3 == 0 ? 1 : -1;
                vx_event_attach(&p->head, loop);
                if (i % 2) std::this_thread::yield();
                if (i % 4 == 1) {
                    vx_event_set_events(&p->head, VX_EV_READ);
                    vx_event_update(&p->head, loop);
                }
                vx_event_detach(&p->head, loop);
                // The loop may not have come to the posts yet; from here on its references alone
                // keep the record until the detach is handled.
                vx_event_unref(&p->head);
            }
        });
    }
    for (auto& t : threads) t.join();
    // Joined threads have posted their work, but the loop may still be going through it. The count
    // gets to 4 * 200 = 800 if no queued operation keeps a reference.
    EXPECT_TRUE(wait_for([&] { return fin == kThreads * kEach; }));
}

TEST(VxEventLoopQueue, PostsBeforeTheLoopRunsShareOneWakeByteAndKeepTheirOrder) {
    auto* loop = vx_new0<vx_event_loop>();
    ASSERT_EQ(vx_event_loop_init(loop), 0);
    std::vector<probe*> records;
    for (int i = 0; i < 10; i++) {
        records.push_back(make_probe(vx_event_new, 0, -1, nullptr));
        // With no thread running, the attaches pile up in the queue, which makes its length and
        // the wake bytes exact.
        vx_event_attach(&records.back()->head, loop);
    }
    int pending = 0;
    ioctl(loop->wake_rd, FIONREAD, &pending);
    // The first post writes the byte and the nine after it find the loop already woken; a byte per
    // post would show 10 here.
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(loop->queue->length, 10u);
    vx_thread* th = vx_event_loop_spawn(loop);
    ASSERT_TRUE(wait_for([&] {
        vx_mutex_lock(loop->lock);
        bool done = loop->queue->length == 0;
        vx_mutex_unlock(loop->lock);
        return done;
    }));
    // The attached list is newest first.
    vx_mutex_lock(loop->lock);
    vx_list* n = loop->attached;
    // The records were attached from 0 to 9, so the walk meets 9 first. A list that is too short
    // gives null and fails at that index instead of being followed further.
    for (int i = 9; i >= 0; i--, n = n ? n->next : nullptr)
        ASSERT_EQ(n ? n->data : nullptr, &records[i]->head) << i;
    vx_mutex_unlock(loop->lock);
    vx_event_loop_stop(loop, th);  // ends normally; fini drops the loop's references
    for (probe* p : records) {
        // What is left is the test's own reference, so the attached records were let go exactly
        // once.
        EXPECT_EQ(p->head.refs, 1);
        vx_event_unref(&p->head);
    }
    vx_event_loop_free(loop);
}

TEST(VxEventLoopQueue, QuitEndsTheThreadAndRefusesLaterPosts) {
    auto* loop = vx_new0<vx_event_loop>();
    ASSERT_EQ(vx_event_loop_init(loop), 0);
    vx_thread* th = vx_event_loop_spawn(loop);
    vx_event_loop_quit(loop);
    // Joined before the next attach, so the refusal comes from a loop whose thread has ended.
    vx_thread_join_free(th);
    std::atomic<int> fin{0};
    probe* p = make_probe(vx_event_new, 0, -1, &fin);
    EXPECT_EQ(vx_event_attach(&p->head, loop), 0);
    // A refused attach still leaves the record pointing at the loop, which is why the removal
    // further down has a loop to post to.
    EXPECT_EQ(p->head.loop, loop);
    // Called on the test's own thread: after a quit, run returns at once instead of blocking here.
    EXPECT_EQ(vx_event_loop_run(loop), 0);
    vx_event_loop_fini(loop);
    vx_event_remove(&p->head);  // a late post to a finished loop is refused quietly
    vx_event_unref(&p->head);
    // One unref is enough, so the refused attach and the refused removal left no reference behind.
    EXPECT_EQ(fin, 1);
    vx_event_loop_free(loop);
}

TEST(VxEventLoopQueue, MisuseDiffersBetweenTheVariants) {
    // This style runs each death statement in a freshly started process, so the exit does not end
    // the test itself, and the loops made here are built again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* a = vx_new0<vx_event_loop>();
    auto* b = vx_new0<vx_event_loop>();
    ASSERT_EQ(vx_event_loop_init(a), 0);
    ASSERT_EQ(vx_gsource_loop_init(b), 0);

    vx_event* e = vx_event_new(0, sizeof(vx_event), -1);
    vx_event_attach(e, a);
    // For plain events a second attach, or a detach from a loop the record is not on, ends the
    // process with status 255 and a message on stderr.
    EXPECT_EXIT(vx_event_attach(e, a), testing::ExitedWithCode(255),
                "BUG\\(\\) at file:src/vx_event");
    EXPECT_EXIT(vx_event_detach(e, b), testing::ExitedWithCode(255),
                "BUG\\(\\) at file:src/vx_event");

    vx_gsource* g = vx_gsource_new(0, sizeof(vx_gsource), -1);
    EXPECT_EQ(vx_gsource_attach(g, b), 1);
    // The gsource variant answers the same misuse with 0 and posts nothing, so the queue still
    // holds the one attach.
    EXPECT_EQ(vx_gsource_attach(g, b), 0);
    EXPECT_EQ(b->queue->length, 1u);

    vx_event_loop_fini(a);
    vx_event_loop_fini(b);
    // No thread ever ran these loops, so the attaches were still queued; fini has to drop the
    // references held by those posts too.
    EXPECT_EQ(e->refs, 1);
    EXPECT_EQ(g->refs, 1);
    vx_event_unref(e);
    vx_gsource_unref(g);
    vx_event_loop_free(a);
    vx_event_loop_free(b);
}

TEST(VxGsourceLoop, ZeroTimeoutStartsNoTimerAndDelEventsDropsInterest) {
    auto* loop = vx_new0<vx_gsource_loop>();
    ASSERT_EQ(vx_gsource_loop_init(loop), 0);
    vx_thread* th = vx_event_loop_spawn(loop);
    int sp[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sp), 0);
    probe* t = make_probe(vx_gsource_new, 0, -1, nullptr);
    // On an event loop this value fires once at once; here it must not start a timer, and `timers`
    // stays 0 to the end.
    t->head.timeout_ms = 0;
    vx_gsource_attach(&t->head, loop);
    // A writable socket whose dispatch drops its own WRITE interest once.
    struct once {
        vx_gsource head;
        std::atomic<int> writes;
    };
    auto* w =
        reinterpret_cast<once*>(vx_gsource_new(VX_EV_WRITE | VX_EV_READ, sizeof(once), sp[0]));
    w->head.dispatch = [](vx_event* e, int revents, void*) {
        if (revents & VX_EV_WRITE) {
            reinterpret_cast<once*>(e)->writes++;
            // The socket stays writable, so without this the dispatch would repeat endlessly.
            // Dropping the bit inside the dispatch must take effect before the next poll, which
            // the count of 1 after the sleep shows.
            vx_gsource_del_events(e, VX_EV_WRITE);
        }
        return 1;
    };
    vx_gsource_attach(&w->head, loop);
    ASSERT_TRUE(wait_for([&] { return w->writes == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(w->writes, 1);
    // READ survives the removal of WRITE, and as nobody sends, it causes no dispatch.
    EXPECT_EQ(vx_event_get_events(&w->head), uint32_t(VX_EV_READ));
    EXPECT_EQ(t->timers, 0);
    vx_gsource_detach(&t->head, loop);
    vx_gsource_detach(&w->head, loop);
    vx_gsource_unref(&t->head);
    vx_gsource_unref(&w->head);
    vx_event_loop_stop(loop, th);
    vx_event_loop_free(loop);
    close(sp[0]);
    close(sp[1]);
}

namespace {

// ---- a close that waits for the dispatch under way ------------------------------------------

// A timer record whose first dispatch is held until released; it counts its dispatches and
// says whether the first ran to its end.
struct held_tick {
    vx_event head;
    // `in` tells the test that the first dispatch has begun, `release` lets it go on, and `done`
    // is set as its last step.
    std::atomic<bool> in, release, done;
    std::atomic<int> dispatches;
    std::atomic<int>* finalized;              // counts finalizes, outside the record
    std::function<void(held_tick*)>* inside;  // runs in the first dispatch, after the hold
};

// The record's timer repeats each millisecond, since its dispatch returns 1 and a removal has to
// end it. `inside` is filled in before the attach, as the loop may read it soon after.
held_tick* make_held_tick(std::atomic<int>* finalized = nullptr) {
    auto* t = vx_event_new_for<held_tick>(0, -1);
    t->finalized = finalized;
    t->inside = new std::function<void(held_tick*)>;
    t->head.timeout_ms = 1;
    t->head.dispatch = [](vx_event* e, int, void*) {
        auto* t = reinterpret_cast<held_tick*>(e);
        // Holds the first dispatch alone. While it spins the loop's thread handles no posts, so a
        // removal made meanwhile stays pending.
        if (t->dispatches++ == 0) {
            t->in = true;
            while (!t->release) std::this_thread::yield();
            if (*t->inside) (*t->inside)(t);
            // `inside` may have dropped the owner's reference, so this write relies on the loop
            // holding the record for the length of the dispatch.
            t->done = true;
        }
        return 1;
    };
    t->head.finalize = [](vx_event* e) {
        auto* t = reinterpret_cast<held_tick*>(e);
        if (t->finalized) ++*t->finalized;
        // The function object is owned through a plain pointer, so it is freed here, together with
        // the record.
        delete t->inside;
    };
    return t;
}

bool attached_to(vx_event_loop* loop, vx_event* record) {
    // The loop's thread changes the list, so the search needs the lock.
    vx_mutex_lock(loop->lock);
    const bool found = vx_list_find(loop->attached, record) != nullptr;
    vx_mutex_unlock(loop->lock);
    return found;
}

// The loop fixture's loop: a test that stops the loop itself clears `thread`.
class VxEventRemoveWait : public VxEventLoop {};

// From a thread that runs no loop, the removal waits for the dispatch under way: it returns
// after the dispatch ended, and none follows (the loop may dispatch the record again before
// it comes to the removal: its owner marks itself closed first). A plain removal returns at
// once, and an owner then freed what the dispatch went on using.
TEST_F(VxEventRemoveWait, FromAnotherThreadItReturnsOnceTheDispatchUnderWayEnded) {
    held_tick* t = make_held_tick();
    vx_event_attach(&t->head, loop);
    ASSERT_TRUE(wait_for([&] { return t->in.load(); }));
    // Taken by the closer right after the removal returns and before `returned` is set, so they
    // show the state at that moment and not what the loop did later.
    std::atomic<bool> returned{false}, done_at_return{false};
    std::atomic<int> dispatches_at_return{0};
    std::thread closer([&] {
        vx_event_remove_wait(&t->head);
        done_at_return = t->done.load();
        dispatches_at_return = t->dispatches.load();
        returned = true;
    });
    // One waiter means the closer is blocked inside the removal. The second condition ends the
    // wait on an early return as well, so the next line reports it.
    ASSERT_TRUE(wait_for([&] { return vx_event_remove_waiters() == 1 || returned; }));
    EXPECT_FALSE(returned) << "returned while the dispatch was under way";
    t->release = true;
    closer.join();
    EXPECT_TRUE(done_at_return);
    EXPECT_FALSE(attached_to(loop, &t->head));
    EXPECT_EQ(vx_event_remove_waiters(), 0);
    // Ending the thread first makes the comparison final: no dispatch can come after the count is
    // read.
    vx_event_loop_stop(loop, thread);
    thread = nullptr;
    EXPECT_EQ(t->dispatches, dispatches_at_return) << "dispatched after the removal returned";
    vx_event_unref(&t->head);
}

// From the record's own dispatch (a close from its callback) the removal is made at once, and
// the dispatch holds its record to its end although the close dropped the owner's reference.
TEST_F(VxEventRemoveWait, FromTheRecordsOwnDispatchItIsAtOnceAndTheDispatchHoldsItsRecord) {
    // Starts at -1 so that a close that never ran is not taken for the expected 0.
    std::atomic<int> finalized{0}, finalized_in_close{-1};
    held_tick* t = make_held_tick(&finalized);
    // Released beforehand: the close happens inside the dispatch, and no other thread has to step
    // in.
    t->release = true;
    *t->inside = [&](held_tick* self) {
        vx_event_remove_wait(&self->head);
        vx_event_unref(&self->head);  // the owner's reference
        finalized_in_close = finalized.load();
    };
    vx_event_attach(&t->head, loop);
    // The finalizer runs after the close, once the dispatch gives up the reference it held.
    ASSERT_TRUE(wait_for([&] { return finalized.load() == 1; }));
    EXPECT_EQ(finalized_in_close, 0) << "the record went inside its own dispatch";
}

// Two loops whose dispatches each remove the other's record (callbacks that close each
// other's objects): each waits while its own loop goes on making the removals posted to it,
// so both return.
TEST(VxEventRemoveWaitAcross, TwoLoopsWhoseDispatchesRemoveEachOthersRecordsBothGoOn) {
    vx_event_loop* loops[2];
    vx_thread* threads[2];
    held_tick* ticks[2];
    for (int i = 0; i < 2; ++i) {
        loops[i] = vx_new0<vx_event_loop>();
        ASSERT_EQ(vx_event_loop_init(loops[i]), 0);
        threads[i] = vx_event_loop_spawn(loops[i]);
        ticks[i] = make_held_tick();
    }
    std::atomic<int> returned{0};
    for (int i = 0; i < 2; ++i) {
        // Copied into the closure by value, because this variable ends with the loop pass while
        // the dispatch runs later.
        held_tick* other = ticks[1 - i];
        *ticks[i]->inside = [&returned, other](held_tick*) {
            vx_event_remove_wait(&other->head);
            ++returned;
        };
        vx_event_attach(&ticks[i]->head, loops[i]);
    }
    // Both dispatches must be under way before either is released. Otherwise one removal could
    // finish before the other began, and the two would never wait for each other.
    ASSERT_TRUE(wait_for([&] { return ticks[0]->in && ticks[1]->in; }));
    ticks[0]->release = ticks[1]->release = true;
    base::testing::returns_or_end([&] { return returned == 2; },
                                  "two removals from each other's dispatches");
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(attached_to(loops[i], &ticks[i]->head)) << i;
    for (int i = 0; i < 2; ++i) {
        vx_event_loop_stop(loops[i], threads[i]);
        vx_event_unref(&ticks[i]->head);
        vx_event_loop_free(loops[i]);
    }
}

// A loop no thread runs yet takes the record off at once, its attach still queued included.
TEST(VxEventRemoveWaitAcross, ALoopNoThreadRunsRemovesAtOnceAndDropsAQueuedAttach) {
    auto* loop = vx_new0<vx_event_loop>();
    ASSERT_EQ(vx_event_loop_init(loop), 0);
    held_tick* t = make_held_tick();
    // Should the record be dispatched after all, it would not hang the loop, and the count of 0
    // below would report it.
    t->release = true;
    vx_event_attach(&t->head, loop);
    vx_event_remove_wait(&t->head);
    // The thread starts after the removal and works off whatever is queued. An attach that had
    // survived would now put the record on the list.
    vx_thread* th = vx_event_loop_spawn(loop);
    ASSERT_TRUE(wait_for([&] {
        vx_mutex_lock(loop->lock);
        bool empty = loop->queue->length == 0;
        vx_mutex_unlock(loop->lock);
        return empty;
    }));
    EXPECT_FALSE(attached_to(loop, &t->head));
    vx_event_loop_stop(loop, th);
    EXPECT_EQ(t->dispatches, 0);
    // The queued attach gave its reference back too, leaving the test's own.
    EXPECT_EQ(t->head.refs, 1);
    vx_event_unref(&t->head);
    vx_event_loop_free(loop);
}

// A loop asked to quit takes no posts: the removal waits until its thread left the loop.
TEST_F(VxEventRemoveWait, OnAQuittingLoopItWaitsUntilTheThreadLeftTheLoop) {
    held_tick* t = make_held_tick();
    vx_event_attach(&t->head, loop);
    ASSERT_TRUE(wait_for([&] { return t->in.load(); }));
    // Asked while the dispatch is held, so the thread is still inside the loop although new posts
    // are refused.
    vx_event_loop_quit(loop);
    std::atomic<bool> returned{false}, done_at_return{false};
    std::thread closer([&] {
        vx_event_remove_wait(&t->head);
        done_at_return = t->done.load();
        returned = true;
    });
    ASSERT_TRUE(wait_for([&] { return vx_event_remove_waiters() == 1 || returned; }));
    // A refused post must not be taken for a finished removal: the dispatch is still using the
    // record.
    EXPECT_FALSE(returned);
    t->release = true;
    closer.join();
    EXPECT_TRUE(done_at_return);
    // The thread has to be gone before fini takes down what it was using; after that the test's
    // reference is dropped.
    vx_thread_join_free(thread);
    thread = nullptr;
    vx_event_loop_fini(loop);
    vx_event_unref(&t->head);
}

}  // namespace
