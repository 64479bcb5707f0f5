// Tests: the stream descriptions that an RTSP answer queued are delivered by the session's
// timer loop instead of the connection's loop that read the answer, as happens now and then
// when a timer tick falls between the two. The connection's loop is held after an answer
// ("rtsp answer handled": the first two of each session, so that a DESCRIBE answered with a
// challenge first counts too) until a tick of that session's timer has
// run on its other thread and the thread went back to sleep; only relaxed atomics and /proc
// pass between the two threads, so the thread sanitizer sees no order between the description
// handler and the packets that follow on the connection's loop. An owner that lets the two
// share state without a lock or a hand-over is reported. A session whose timer runs on the
// connection's own loop (or is not seen within the bound) is let go at once.
//
// An owner that takes its own lock around each delivery (before and after its handler) orders
// the two loops by it whenever the handler has returned before the packets come; it shares
// the framer only while the handler runs. So a framer set up from a description
// ("framer set up from a description") on the timer's thread of the session last answered is
// held there, in the handler, until the connection's loop has taken the session's first packet
// ("rtsp first packet"): an owner whose packet loop reads that framer meanwhile is reported.
//
// Install it before the sessions start (`DescriptionElsewhere::Install()`); the runtime's hook
// is process-wide, so a test program holds one such test at a time.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/testing/thread_sleeps.h"
#include "vx_event.h"

namespace rtsp_testing {

class DescriptionElsewhere {
public:
    static void Install() { vx_tick_set_hook(&Reached); }
    static void Remove() { vx_tick_set_hook(nullptr); }
    // Answers held so far, and of them those whose description the timer's thread took.
    static int held() { return held_.load(std::memory_order_relaxed); }
    static int moved() { return moved_.load(std::memory_order_relaxed); }
    // Set-ups held on the timer's thread until the first packet came (the packet loop ran
    // while the handler did).
    static int set_ups_held() { return set_ups_held_.load(std::memory_order_relaxed); }

private:
    // A session's timer: the thread its ticks run on and how many ran; and how many of its
    // answers were held. Slots are taken by sessions in turn and reused round the ring.
    struct Slot {
        std::atomic<const void*> session{nullptr};
        std::atomic<pid_t> timer_tid{0};
        std::atomic<int> ticks{0};
        std::atomic<int> answered{0};
        std::atomic<pid_t> connection_tid{0};  // the thread its answers were handled on
        std::atomic<int> first_packets{0};
    };
    static constexpr int kSlots = 256;
    static Slot* slots() {
        static Slot* s = new Slot[kSlots];  // ticks may still come after a test ends
        return s;
    }
    static Slot* slot_of(const void* session) {
        for (int i = 0; i < kSlots; ++i)
            if (slots()[i].session.load(std::memory_order_relaxed) == session) return &slots()[i];
        const int at = next_.fetch_add(1, std::memory_order_relaxed) % kSlots;
        Slot* s = &slots()[at];
        s->timer_tid.store(0, std::memory_order_relaxed);
        s->ticks.store(0, std::memory_order_relaxed);
        s->answered.store(0, std::memory_order_relaxed);
        s->connection_tid.store(0, std::memory_order_relaxed);
        s->first_packets.store(0, std::memory_order_relaxed);
        s->session.store(session, std::memory_order_relaxed);
        return s;
    }
    static pid_t self() { return pid_t(syscall(SYS_gettid)); }
    // Waits without any order between the threads (no lock, no condition).
    template <class Done>
    static bool spin(Done done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static void Reached(const char* place, const void* object) {
        if (strcmp(place, "rtsp timer") == 0) {
            Slot* s = slot_of(object);
            s->timer_tid.store(self(), std::memory_order_relaxed);
            s->ticks.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (strcmp(place, "rtsp first packet") == 0) {
            slot_of(object)->first_packets.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (strcmp(place, "framer set up from a description") == 0) return HoldSetUp();
        if (strcmp(place, "rtsp answer handled") != 0) return;
        Slot* s = slot_of(object);
        latest_.store(s, std::memory_order_relaxed);
        s->connection_tid.store(self(), std::memory_order_relaxed);
        if (s->answered.fetch_add(1, std::memory_order_relaxed) >= 2) return;
        const pid_t timer = s->timer_tid.load(std::memory_order_relaxed);
        if (timer == 0 || timer == self()) return;
        held_.fetch_add(1, std::memory_order_relaxed);
        const int before = s->ticks.load(std::memory_order_relaxed);
        using std::chrono::milliseconds;
        // The next tick takes what this loop has not delivered yet; then its thread sleeps.
        if (!spin([&] { return s->ticks.load(std::memory_order_relaxed) > before; },
                  milliseconds(3000)))
            return;
        if (spin([&] { return base::testing::thread_sleeps(timer); }, milliseconds(3000)))
            moved_.fetch_add(1, std::memory_order_relaxed);
    }

    static void HoldSetUp() {
        Slot* s = latest_.load(std::memory_order_relaxed);
        if (!s || s->timer_tid.load(std::memory_order_relaxed) != self() ||
            s->connection_tid.load(std::memory_order_relaxed) == self() ||
            s->first_packets.load(std::memory_order_relaxed) > 0)
            return;
        if (spin([&] { return s->first_packets.load(std::memory_order_relaxed) > 0; },
                 std::chrono::milliseconds(3000)))
            set_ups_held_.fetch_add(1, std::memory_order_relaxed);
    }

    static inline std::atomic<Slot*> latest_{nullptr};  // the session last answered
    static inline std::atomic<int> set_ups_held_{0};
    static inline std::atomic<int> next_{0};
    static inline std::atomic<int> held_{0};
    static inline std::atomic<int> moved_{0};
};

}  // namespace rtsp_testing
