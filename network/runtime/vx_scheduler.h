// Places connections on event-loop threads, and the process-wide timers.
#pragma once

#include "vx_event.h"

struct vx_net_io;
struct vx_scheduler;

struct vx_scheduler_slot {
    vx_atomic_t load;     // connections placed on the loop
    vx_event_loop* loop;  // none when it could not be made
    vx_thread* thread;
    vx_scheduler* scheduler;
};

struct vx_scheduler {
    vx_atomic_t ref;
    int loops;
    vx_atomic_t chosen;  // the slot of the last attach; attaches run on any thread
    vx_scheduler_slot* slots;
};

// loops slots, each with its own loop thread; reference count 1.
vx_scheduler* vx_scheduler_new(int loops);
void vx_scheduler_unref(vx_scheduler* s);
// Quits and joins the loop threads; records still on them are released.
// Not from one of its own loop threads.
void vx_scheduler_stop(vx_scheduler* s);
// Puts the object's watch on the least loaded loop. 0, or VX_E_NO_WATCH when
// no slot has a loop.
int vx_scheduler_attach(vx_scheduler* s, vx_net_io* io);

// A timer of the timer thread: callback(data) every period_ms; a nonzero
// result removes it. The caller owns one reference (vx_event_unref) and
// removes it with vx_event_remove; destroy(data) runs at the last reference.
// The callback runs on the timer thread with no runtime lock held: it may add
// and remove timers (its own too), but must not call vx_timer_shutdown, and
// everything it does delays every other timer of the process.
vx_event* vx_timer_add(int period_ms, int (*callback)(void* data), void* data,
                       void (*destroy)(void* data));
// Stops the timer thread; timers still on it are released. A later
// vx_timer_add starts a new one.
void vx_timer_shutdown();
