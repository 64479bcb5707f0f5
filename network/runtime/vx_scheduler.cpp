// Places connections on event loops and runs the process-wide timers on a loop of their own. A
// scheduler starts its loops at creation and hands each connection to the least loaded one; the
// connection's finalizer later returns the load and the scheduler reference. Timers share one
// thread, started by the first vx_timer_add and ended by vx_timer_shutdown. That part has its own
// lock and does not use a scheduler.
#define VX_UNIT "src/vx_scheduler"
#include "vx_scheduler.h"

#include <cstdio>

#include "vx_netio.h"
#include "vx_watch.h"
#include "vx_log.h"

vx_scheduler* vx_scheduler_new(int loops) {
    auto* s = vx_new0<vx_scheduler>();
    s->ref = 1;
    s->loops = loops;
    s->slots = static_cast<vx_scheduler_slot*>(vx_malloc0(sizeof(vx_scheduler_slot) * loops));
    for (int i = 0; i < loops; i++) {
        vx_scheduler_slot* slot = &s->slots[i];
        slot->scheduler = s;
        auto* loop = vx_new0<vx_event_loop>();
        if (vx_event_loop_init(loop) != 0) {
            vx_delete(loop);  // the slot gets no connection and runs no thread
            continue;
        }
        slot->loop = loop;
        slot->thread = vx_event_loop_spawn(loop);
    }
    return s;
}

void vx_scheduler_stop(vx_scheduler* s) {
    for (int i = 0; i < s->loops; i++) {
        vx_scheduler_slot* slot = &s->slots[i];
        // Clearing thread makes a repeated stop harmless: vx_net_kill stops the scheduler, and the
        // last unref stops it again.
        if (slot->thread) {
            vx_event_loop_stop(slot->loop, slot->thread);
            slot->thread = nullptr;
        }
    }
}

void vx_scheduler_unref(vx_scheduler* s) {
    if (!s || !vx_atomic_dec_and_test(&s->ref)) return;
    // Every connection placed here has been finalized: nothing can post any more.
    vx_scheduler_stop(s);
    for (int i = 0; i < s->loops; i++) vx_event_loop_free(s->slots[i].loop);
    vx_free(s->slots, sizeof(vx_scheduler_slot) * s->loops);
    vx_delete(s);
}

namespace {

void slot_release(void* data) {
    auto* slot = static_cast<vx_scheduler_slot*>(data);
    // The load goes down first because the unref may free the slot array.
    vx_atomic_add(&slot->load, -1);
    VX_LOG(4, "unref scheduler!\n");
    vx_scheduler_unref(slot->scheduler);
}

}  // namespace

int vx_scheduler_attach(vx_scheduler* s, vx_net_io* io) {
    if (vx_atomic_get(&s->chosen) < 0) BUG();
    vx_scheduler_slot* slot = nullptr;
    int best = 0;
    for (int i = 0; i < s->loops; i++) {
        // A slot whose loop failed to start is passed over.
        if (!s->slots[i].loop) continue;
        int load = vx_atomic_get(&s->slots[i].load);
        // The strict comparison keeps the first of equals: loads 2, 1, 1 choose slot 1.
        if (!slot || load < best) {
            slot = &s->slots[i];
            best = load;
        }
    }
    if (!slot) return VX_E_NO_WATCH;
    vx_atomic_set(&s->chosen, int32_t(slot - s->slots));
    vx_atomic_add(&slot->load, 1);
    // One reference for each connection keeps the loops and the slot array in place until its
    // finalizer has run.
    vx_atomic_add(&s->ref, 1);
    vx_mutex_lock(io->lock);
    // The watch may already be gone if the object was killed after being listed. The finalizer is
    // still set, so the load and reference taken above are given back.
    if (io->io_watch) vx_event_attach(&io->io_watch->ev, slot->loop);
    BUG_ON(io->finalize);
    io->finalize = slot_release;
    io->finalize_data = slot;
    vx_mutex_unlock(io->lock);
    return 0;
}

namespace {

// ev must stay the first member, as the dispatch and finalize functions cast the event pointer
// back to the timer.
struct vx_timer {
    vx_event ev;
    int (*callback)(void* data);
    void* data;
    void (*destroy)(void* data);
};

pthread_mutex_t timer_lock = PTHREAD_MUTEX_INITIALIZER;
vx_event_loop* timer_loop;
vx_thread* timer_th;
// Loops of stopped timer threads stay allocated: timers that were on them may
// still be removed by their owners, which must find a loop that refuses posts.
vx_list* retired_loops;

int timer_dispatch(vx_event* ev, int, void*) {
    auto* t = reinterpret_cast<vx_timer*>(ev);
    // Turns the result round: a callback returning 0 gives 1 to the loop, and any other value
    // gives 0.
    return t->callback(t->data) == 0 ? 1 : 0;
}

void timer_finalize(vx_event* ev) {
    auto* t = reinterpret_cast<vx_timer*>(ev);
    if (t->destroy) t->destroy(t->data);
}

}  // namespace

vx_event* vx_timer_add(int period_ms, int (*callback)(void* data), void* data,
                       void (*destroy)(void* data)) {
    pthread_mutex_lock(&timer_lock);
    if (!timer_loop) {
        timer_loop = vx_new0<vx_event_loop>();
        if (vx_event_loop_init(timer_loop) != 0) {
            vx_delete(timer_loop);
            timer_loop = nullptr;
        }
        // A timer loop that cannot be set up ends the process, so callers get no error to handle.
        BUG_ON(!timer_loop);
        timer_th = vx_event_loop_spawn(timer_loop);
        BUG_ON(!timer_th);
    }
    vx_event_loop* loop = timer_loop;
    // The loop is used after the unlock; a shutdown in between only retires it and does not free
    // it, so the pointer stays valid.
    pthread_mutex_unlock(&timer_lock);

    auto* t = vx_event_new_for<vx_timer>(0, -1);
    t->callback = callback;
    t->data = data;
    t->destroy = destroy;
    t->ev.dispatch = timer_dispatch;
    t->ev.finalize = timer_finalize;
    // A negative period becomes 0.
    t->ev.timeout_ms = period_ms < 0 ? 0 : period_ms;
    vx_event_attach(&t->ev, loop);
    return &t->ev;
}

void vx_timer_shutdown() {
    pthread_mutex_lock(&timer_lock);
    vx_event_loop* loop = timer_loop;
    vx_thread* th = timer_th;
    // Cleared under the lock, so a second shutdown finds nothing to stop and a later vx_timer_add
    // starts a fresh loop and thread.
    timer_loop = nullptr;
    timer_th = nullptr;
    if (loop) retired_loops = vx_list_prepend(retired_loops, loop);
    pthread_mutex_unlock(&timer_lock);
    // Stopped outside the lock, so a timer callback that adds a timer is not blocked on it while
    // its thread is being stopped.
    if (loop) vx_event_loop_stop(loop, th);
}
