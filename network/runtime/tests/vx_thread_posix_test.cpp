/*
 * Exercises the POSIX thread layer from the bottom up: atomics, mutex and condition waits, the
 * thread function table, thread objects, then the worker pool. The pool tests share one worker
 * function that reports through a global probe and can be held at a gate, which lets a test fix
 * how many items are running and how many are queued before it goes on. Waits on other threads are
 * mostly bounded polls, so a failure tends to end in a failed check instead of a hang.
 */
#include "vx_thread_posix.h"

#include "log_capture.h"
#include "test_util.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

TEST(VxAtomic, OperationsGiveThePreviousOrNewValue) {
    vx_atomic_t w = 5;
    EXPECT_EQ(vx_atomic_set(&w, 2), 5);
    EXPECT_EQ(vx_atomic_add(&w, 3), 2);
    EXPECT_EQ(vx_atomic_get(&w), 5);
    vx_atomic_set(&w, 2);
    // Gives 1 only when the count reaches zero: 2 to 1 gives 0, then 1 to 0 gives 1.
    // vx_event_unref relies on this to free a record on its last reference.
    EXPECT_EQ(vx_atomic_dec_and_test(&w), 0);
    EXPECT_EQ(vx_atomic_dec_and_test(&w), 1);
}

TEST(VxThread, TrylockAndTimedWaits) {
    vx_mutex* m = vx_mutex_new();
    vx_cond* c = vx_cond_new();
    // The mutex taken here stays with this thread until the unlock near the end, as the timed
    // waits need it held.
    EXPECT_EQ(vx_mutex_trylock(m), 1);
    std::thread([&] { EXPECT_EQ(vx_mutex_trylock(m), 0); }).join();

    // A deadline already past reports a timeout, which is 0; a wake-up is 1 and an error is
    // negative.
    vx_time_val past = vx_time_after_ms(-1000);
    EXPECT_EQ(vx_cond_timed_wait(c, m, &past), 0);
    vx_time_val bad = vx_time_after_ms(10000);
    // Microseconds must stay below 1000000, so this deadline is invalid. It lies about 10 seconds
    // ahead, so returning within 5 shows that the wait was rejected and not slept through.
    bad.tv_usec = 1000000;
    auto t0 = std::chrono::steady_clock::now();
    {
        VxLogCapture log;
        EXPECT_LT(vx_cond_timed_wait(c, m, &bad), 0);
        EXPECT_NE(log.lines().find("pthread_cond_timedwait"), std::string::npos);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(vx_cond_timed_wait(nullptr, m, nullptr), 0);

    bool flag = false;
    // This thread can't take the mutex until the wait below releases it, so the signal can't come
    // before the wait and be lost.
    std::thread signaller([&] {
        vx_mutex_lock(m);
        flag = true;
        vx_cond_signal(c);
        vx_mutex_unlock(m);
    });
    vx_time_val later = vx_time_after_ms(20000);
    // Starts at 1 to enter the loop. A spurious wake-up also gives 1 with the flag still unset,
    // and then waits again for the same absolute deadline.
    int r = 1;
    while (!flag && r == 1) r = vx_cond_timed_wait(c, m, &later);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(flag);
    // Unlocked before the join: after a timeout the signaller could still be blocked on this
    // mutex.
    vx_mutex_unlock(m);
    signaller.join();
    vx_cond_free(c);
    vx_mutex_free(m);
}

TEST(VxThread, CreateRefusesBadPriorityAndHonoursStackFloor) {
    vx_thread_id id{};
    // Reports the stack size the running thread really has, not the size that was requested.
    auto entry = [](void* p) -> void* {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
        *static_cast<size_t*>(p) = size;
        return nullptr;
    };
    size_t size = 0;
    EXPECT_NE(vx_thread_sys.thread_create(entry, &size, 0, 1, 0, 100, &id), 0);
    EXPECT_NE(vx_thread_sys.thread_create(nullptr, &size, 0, 1, 0, 0, &id), 0);
    // A request for 1 byte is raised to a usable minimum; the check below expects at least 8192.
    ASSERT_EQ(vx_thread_sys.thread_create(entry, &size, 1, 1, 0, 0, &id), 0);
    // The join has to come before size is read, since the thread writes it.
    vx_thread_sys.thread_join(&id);
    EXPECT_GE(size, 8192u);
    ASSERT_EQ(vx_thread_sys.thread_create(entry, &size, 1 << 20, 1, 0, 0, &id), 0);
    vx_thread_sys.thread_join(&id);
    EXPECT_GE(size, size_t(1) << 20);

    vx_thread_id a, b;
    vx_thread_sys.thread_self(&a);
    vx_thread_sys.thread_self(&b);
    EXPECT_EQ(vx_thread_sys.thread_equal(&a, &b), 1);
    EXPECT_EQ(vx_thread_sys.thread_equal(&a, &id), 0);

    vx_private* key = vx_thread_sys.private_new(nullptr);
    int v = 0;
    vx_thread_sys.private_set(key, &v);
    EXPECT_EQ(vx_thread_sys.private_get(key), &v);
    // The value belongs to the thread that set it, so a new thread sees null under the same key.
    std::thread([&] { EXPECT_EQ(vx_thread_sys.private_get(key), nullptr); }).join();
    EXPECT_EQ(vx_thread_sys.private_get(nullptr), nullptr);
    vx_free(key, vx_block_size(key));  // the table has no key release; the key itself is not reused
}

TEST(VxThread, DetachedThreadRunsAndJoinableGivesResult) {
    std::atomic<int> ran{0};
    vx_thread* t = vx_thread_new(
        [](void* p) -> void* {
            static_cast<std::atomic<int>*>(p)->store(1);
            return nullptr;
        },
        &ran);
    ASSERT_NE(t, nullptr);
    // A detached thread can't be joined, so its effect is polled for, up to 500 times 2 ms, about
    // a second.
    for (int i = 0; i < 500 && !ran; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(ran, 1);
    int value = 42;
    vx_thread* j = vx_thread_new_joinable([](void* p) -> void* { return p; }, &value);
    // The join hands back the pointer the entry function returned, here its own argument.
    EXPECT_EQ(vx_thread_join_free(j), &value);
}

namespace {

struct PoolProbe {
    // Guards workers and order; the other fields are atomic.
    std::mutex m;
    std::set<pthread_t> workers;
    std::atomic<int> busy{0}, peak{0}, done{0};
    std::atomic<bool> gate{false};
    std::vector<int> order;
};
// The pool passes its workers a null user pointer, so they find the probe here. It must be set
// before the first push, and the probe must outlive the pool.
PoolProbe* probe;

void probe_worker(void* data, void* user) {
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(user, nullptr);
    // Counted before the gate, so busy includes workers that are held there.
    int now = ++probe->busy;
    int peak = probe->peak;
    // Raises peak to now unless another worker has stored a higher value. A failed exchange
    // reloads peak, so the comparison is made afresh.
    while (now > peak && !probe->peak.compare_exchange_weak(peak, now)) {
    }
    while (!probe->gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard<std::mutex> g(probe->m);
        probe->workers.insert(pthread_self());
        probe->order.push_back(*static_cast<int*>(data));
    }
    --probe->busy;
    // Last on purpose: once a test sees done reach its target, the entries in workers and order
    // are already in place.
    ++probe->done;
}

}  // namespace

TEST(VxThreadPool, TwoWorkersShareTheQueueAndNoneItemsAreSkipped) {
    PoolProbe p;
    probe = &p;
    int items[6] = {0, 1, 2, 3, 4, 5};
    vx_thread_pool* pool = vx_thread_pool_new(probe_worker, 2);
    EXPECT_EQ(pool->started, 2);
    for (int& i : items) {
        vx_thread_pool_push(pool, &i);
        // A null item in mid-queue must not reach the worker, so done ends at 6, not 7.
        if (i == 2) vx_thread_pool_push(pool, nullptr);
    }
    // Both workers are held at the gate; the rest waits in the queue.
    for (int i = 0; i < 1000 && p.busy < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(p.busy, 2);
    p.gate = true;
    for (int i = 0; i < 2000 && p.done < 6; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(p.done, 6);
    EXPECT_EQ(p.peak, 2);
    // Each worker was held with an item of its own, so both thread ids are certain to be recorded.
    EXPECT_EQ(p.workers.size(), 2u);
    vx_thread_pool_free(pool);
}

TEST(VxThreadPool, FreeJoinsItsWorkersEveryCycle) {
    PoolProbe p;
    // The gate is open from the start, so items run straight through.
    p.gate = true;
    probe = &p;
    int item = 7;
    int base = 0;
    // The first cycle is a warm-up: a sanitizer may start a helper thread of its own.
    for (int cycle = 0; cycle < 5; cycle++) {
        // Taken after the warm-up pool is gone and before the next one exists, so it counts no
        // pool workers.
        if (cycle == 1) base = testutil::settled_task_count();
        vx_thread_pool* pool = vx_thread_pool_new(probe_worker, 2);
        vx_thread_pool_push(pool, &item);
        for (int i = 0; i < 2000 && p.done < cycle + 1; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        vx_thread_pool_free(pool);
        // A joined thread may stay listed a moment while the kernel reaps it: wait for the
        // count to come back; workers left running would keep it up for good.
        if (cycle > 0) {
            EXPECT_TRUE(testutil::wait_for([&] { return testutil::task_count() == base; }))
                << "cycle " << cycle << ": " << testutil::task_count() << " threads, " << base
                << " before";
        }
    }
    EXPECT_EQ(p.done, 5);
}

TEST(VxThreadPool, FreeWorksOffWhatIsAlreadyQueued) {
    // Queued items may own resources that only the worker releases.
    PoolProbe p;
    probe = &p;
    int items[3] = {1, 2, 3};
    vx_thread_pool* pool = vx_thread_pool_new(probe_worker, 1);
    for (int& i : items) vx_thread_pool_push(pool, &i);
    // Once the only worker holds item 1 at the gate, items 2 and 3 are certain to be still queued.
    ASSERT_TRUE(testutil::wait_for([&] { return p.busy == 1; }));
    // The free waits for the worker, which waits for the gate; called on this thread it would
    // never return.
    std::thread freeing([pool] { vx_thread_pool_free(pool); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the free close the queue
    p.gate = true;
    freeing.join();
    EXPECT_EQ(p.done, 3);
    // With a single worker, the order of handling is the order of the queue.
    EXPECT_EQ(p.order, (std::vector<int>{1, 2, 3}));
}
