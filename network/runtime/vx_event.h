// Event loops of the vx runtime over libev.
//
// One thread runs each loop; any other thread reaches it only by posting
// attach, detach and re-arm calls, which a one-byte wake-up through a socket
// pair makes the loop thread run. Every io and timer callback of a loop runs
// on that loop's thread.
//
// Two variants share one record and one context layout: event loops
// (vx_event_loop / vx_event, strict: misuse stops the process) and source
// loops (vx_gsource_loop / vx_gsource, lenient: misuse is refused).
//
// Lock order: a caller's own locks, then the loop mutex. The loop mutex is not
// recursive: a finalize callback and a queued handler must not post to the
// loop they run on.
#pragma once

#include <ev.h>

#include <atomic>
#include <cstdint>

#include "vx_mem.h"
#include "vx_thread_posix.h"

#define VX_EV_READ EV_READ    // 1
#define VX_EV_WRITE EV_WRITE  // 2
#define VX_EV_TIMER EV_TIMER  // 0x100, given to dispatch for a time-out

#define VX_EVENT_ATTACHED 0x1u

struct vx_event_loop;
struct vx_event;

typedef int (*vx_event_dispatch_fn)(vx_event* record, int revents, void* user);
typedef void (*vx_event_finalize_fn)(vx_event* record);

// Head of every record that lives on a loop; the owner's fields follow it in
// the same guarded block (allocate with vx_event_new(events, sizeof(owner), fd)).
struct vx_event {
    vx_atomic_t refs;
    uint32_t size;
    ev_io io;
    ev_timer timer;
    int fd;               // negative: no socket
    int32_t timeout_ms;   // negative: none; else the timer's period
    uint32_t events;      // VX_EV_READ | VX_EV_WRITE
    uint32_t flags;       // VX_EVENT_ATTACHED
    void* user;           // third argument of dispatch
    vx_event_loop* loop;  // set by the first attach, never cleared
    // 0 takes the record off its loop. revents: VX_EV_READ/WRITE bits for the
    // socket (negative when libev reports an error on it), VX_EV_TIMER for a time-out.
    vx_event_dispatch_fn dispatch;
    vx_event_finalize_fn finalize;  // may be none; runs once before the block is freed
    int variant;
    int removed;  // loop mutex; taken off its loop for good (vx_event_remove_wait)
};

struct vx_event_loop {
    vx_atomic_t refs;
    vx_mutex* lock;
    struct ev_loop* ev;
    int wake_pending;
    ev_io wake_io;
    int wake_rd;
    int wake_wr;
    int running;
    int quitting;
    vx_list* attached;  // each node holds a reference to its record
    vx_queue* queue;    // posted call items
    int variant;
    vx_list* closing;  // lock; descriptors to close on the loop thread (vx_event_loop_close_fd)
    // lock; descriptors queued for closing so far, and of them closed (vx_event_loop_wait_closes)
    uint64_t closes_queued, closes_done;
    // lock; posted calls a wait on the loop's own thread ran (vx_event_remove_wait), whose
    // references the loop's next wake-up drops: no finalize runs inside that wait.
    vx_list* deferred;
};

typedef vx_event vx_gsource;
typedef vx_event_loop vx_gsource_loop;

// Records. Allocation failure stops the process.
vx_event* vx_event_new(uint32_t events, uint32_t size, int fd);
// The same for an owner record that begins with its vx_event: its size is a
// constant, checked when the owner is built rather than when the record is made.
template <class Owner>
Owner* vx_event_new_for(uint32_t events, int fd) {
    static_assert(sizeof(Owner) >= sizeof(vx_event), "an owner record begins with its vx_event");
    return reinterpret_cast<Owner*>(vx_event_new(events, sizeof(Owner), fd));
}
vx_gsource* vx_gsource_new(uint32_t events, uint32_t size, int fd);
void vx_event_ref(vx_event* record);
// The last reference runs finalize and frees the record with its size.
void vx_event_unref(vx_event* record);
inline void vx_gsource_ref(vx_gsource* record) { vx_event_ref(record); }
inline void vx_gsource_unref(vx_gsource* record) { vx_event_unref(record); }

// Loop contexts, allocated zero-filled by their user (vx_new0<vx_event_loop>()).
// 0, or -1 when libev gives no loop. A wake-up pair that cannot be made stops
// the process.
int vx_event_loop_init(vx_event_loop* loop);
// 0, or -1 when libev gives no loop or the wake-up pair cannot be made.
int vx_gsource_loop_init(vx_gsource_loop* loop);
// Runs the loop on the calling thread until vx_event_loop_quit. Gives 1 when it
// ran, 0 when it was not run (already running elsewhere, or quitting).
int vx_event_loop_run(vx_event_loop* loop);
// Marks the loop to quit and breaks its run; posting does nothing from now on.
void vx_event_loop_quit(vx_event_loop* loop);
// Releases what init made, once no thread runs the loop any more: attached
// records and pending calls drop their references. The mutex stays and the
// loop stays marked to quit, so late posts (a detach of a record that was on
// it) are harmless no-ops until vx_event_loop_free.
void vx_event_loop_fini(vx_event_loop* loop);
// fini when not done yet, then frees the mutex and the context (allocated
// with vx_new0<vx_event_loop>()).
void vx_event_loop_free(vx_event_loop* loop);
inline int vx_gsource_loop_run(vx_gsource_loop* loop) { return vx_event_loop_run(loop); }
inline void vx_gsource_loop_quit(vx_gsource_loop* loop) { vx_event_loop_quit(loop); }
inline void vx_gsource_loop_fini(vx_gsource_loop* loop) { vx_event_loop_fini(loop); }
inline void vx_gsource_loop_free(vx_gsource_loop* loop) { vx_event_loop_free(loop); }

// Posting, from any thread.
// 1 queued, 0 the loop is quitting. A record that already has a loop stops the process.
int vx_event_loop_attach(vx_event* record, vx_event_loop* loop);
// The record must belong to loop (else the process stops).
void vx_event_loop_detach(vx_event* record, vx_event_loop* loop);
// Re-arms the io watcher with the record's current events.
void vx_event_loop_modify(vx_event* record, vx_event_loop* loop);
// Closes the descriptor of a record that was on the loop, from any thread, the loop's own
// included: on the loop's thread, at its next wake-up, once the watcher's removal has reached
// libev's backend, so a socket is never closed while the loop thread still hands it to epoll.
// At once when no thread runs the loop.
void vx_event_loop_close_fd(vx_event_loop* loop, int fd);
// Returns once every descriptor queued for closing on the loop before the call is closed (its
// thread closes them at its next wake-up), the loop's thread ended, or after timeout_ms: an
// owner's release that let its records go tells that their sockets are gone. Not from the
// loop's own thread (it would wait for itself).
void vx_event_loop_wait_closes(vx_event_loop* loop, int timeout_ms);
// The same for the record's own descriptor, from its finalize (the record's loop outlives
// it); at once for a record that never had a loop.
inline void vx_event_close_fd(vx_event* record) {
    vx_event_loop_close_fd(record->loop, record->fd);
    record->fd = -1;
}
inline int vx_event_attach(vx_event* record, vx_event_loop* loop) {
    return vx_event_loop_attach(record, loop);
}
inline void vx_event_detach(vx_event* record, vx_event_loop* loop) {
    vx_event_loop_detach(record, loop);
}
inline void vx_event_update(vx_event* record, vx_event_loop* loop) {
    vx_event_loop_modify(record, loop);
}
// Detaches the record from its loop when it has one.
void vx_event_remove(vx_event* record);
// The close of an object whose ticks (its records' dispatches) use what the close frees:
// takes the record off its loop for good and returns once no dispatch of it is under way
// nor will come, so that what a dispatch uses may be freed afterwards. The caller holds a
// reference to the record. By the calling thread:
// - one that runs no loop: the removal is posted and waited for; the loop makes it between
//   two dispatches (so the wait lasts as long as a dispatch under way);
// - the record's own loop thread: at once; a dispatch of the record under way there is the
//   caller's own (a close from the record's callback), and checks the close after its
//   callbacks, as for every close from a callback;
// - the thread of another loop (a close from a callback of that loop): posted and waited
//   for while that loop goes on making the removals posted to it, so two loops whose
//   callbacks close each other's objects do not wait for each other for good. Then a
//   dispatch that is itself waiting so, inside a callback, may still be under way when this
//   returns: it is in its callback, as above;
// - for a loop no thread runs (not begun, or ended): at once; for one asked to quit whose
//   thread still runs: once its thread left the loop.
// Never call it with a lock that a dispatch of the record takes.
void vx_event_remove_wait(vx_event* record);
// Threads waiting in vx_event_remove_wait now (tests: a close seen waiting for a tick).
int vx_event_remove_waiters();

// Test seam: a place in an object's tick (a dispatch, or a call that uses what the object's
// close frees) names itself with the object; a test's hook may hold the tick there while the
// object is closed. Without a hook it costs one atomic load.
typedef void (*vx_tick_hook)(const char* place, const void* object);
void vx_tick_set_hook(vx_tick_hook hook);
extern std::atomic<vx_tick_hook> vx_tick_hook_installed;
inline void vx_tick_point(const char* place, const void* object) {
    if (vx_tick_hook hook = vx_tick_hook_installed.load(std::memory_order_acquire))
        hook(place, object);
}

// 1 queued; 0 when the record already has a loop or the loop is quitting.
int vx_gsource_attach(vx_gsource* record, vx_gsource_loop* loop);
void vx_gsource_detach(vx_gsource* record, vx_gsource_loop* loop);
void vx_gsource_modify(vx_gsource* record, vx_gsource_loop* loop);

// The io interest is shared between the loop thread and the record's owner:
// change and read it through these (then post vx_event_update when attached).
inline void vx_event_set_events(vx_event* record, uint32_t events) {
    __atomic_store_n(&record->events, events & (VX_EV_READ | VX_EV_WRITE), __ATOMIC_RELAXED);
}
inline uint32_t vx_event_get_events(const vx_event* record) {
    return __atomic_load_n(&record->events, __ATOMIC_RELAXED);
}

// On the record's loop thread only, for an attached record.
// Next time-out `seconds` from now, then every `seconds`; <= 0 means 1 ms.
void vx_event_set_timeout(vx_event* record, double seconds);
// Clears the mask's bits from events and re-arms the io watcher.
void vx_gsource_del_events(vx_gsource* record, uint32_t mask);

// Loop threads. The thread runs the loop until it is asked to quit and then
// ends normally; a loop that returns without being asked stops the process.
void* vx_event_loop_thread_main(void* loop);
// A joinable thread running loop; vx_event_loop_stop quits it, joins it and
// releases what the loop holds (vx_event_loop_fini).
vx_thread* vx_event_loop_spawn(vx_event_loop* loop);
void vx_event_loop_stop(vx_event_loop* loop, vx_thread* thread);
