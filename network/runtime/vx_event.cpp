#define VX_UNIT "src/vx_event"
#include "vx_event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

std::atomic<vx_tick_hook> vx_tick_hook_installed{nullptr};

namespace {

enum { VARIANT_EVENT = 0, VARIANT_SOURCE = 1 };

// A removal waited for (vx_event_remove_wait): done once the record's loop has made it.
struct removal_wait {
    std::atomic<bool> done{false};
    vx_event_loop* waiter = nullptr;  // the loop the waiting thread runs and serves meanwhile
};

struct call_item {
    vx_event* record;
    long arg;
    void (*handler)(vx_event_loop* loop, call_item* item);
    removal_wait* wait;  // none, or the removal's waiter to tell once handled
};

// The waits of threads that run no loop, and the end of a loop's run, are told through these.
// Never destroyed: loop threads that outlive the process's exit handlers still tell them.
std::mutex& wait_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::condition_variable& wait_cv() {
    static auto* cv = new std::condition_variable;
    return *cv;
}
std::atomic<int> g_waiters{0};

// The loop the calling thread runs (vx_event_loop_run), if any.
thread_local vx_event_loop* t_running_loop = nullptr;
// The loop whose mutex the calling thread holds while a record's reference goes (unlist).
thread_local vx_event_loop* t_locked_loop = nullptr;

void io_trampoline(struct ev_loop*, ev_io* w, int revents);
void timer_trampoline(struct ev_loop*, ev_timer* w, int revents);

vx_event* record_new(int variant, uint32_t events, uint32_t size, int fd) {
    BUG_ON(size < sizeof(vx_event));
    auto* record = static_cast<vx_event*>(vx_malloc0(size));
    record->refs = 1;
    record->size = size;
    record->events = events & (VX_EV_READ | VX_EV_WRITE);
    record->fd = fd;
    record->timeout_ms = -1;
    record->variant = variant;
    ev_io_init(&record->io, io_trampoline, fd, int(record->events));
    record->io.data = record;
    ev_timer_init(&record->timer, timer_trampoline, 0., 0.);
    record->timer.data = record;
    return record;
}

// Points the io watcher at the record's current interest; no interest leaves it stopped.
void arm_io(struct ev_loop* ev, vx_event* record) {
    ev_io_stop(ev, &record->io);
    uint32_t events = vx_event_get_events(record);
    ev_io_set(&record->io, record->fd, int(events));
    if (events) ev_io_start(ev, &record->io);
}

void start_watchers(vx_event_loop* loop, vx_event* record) {
    if (loop->variant == VARIANT_EVENT) BUG_ON(!loop->ev);
    if (record->fd >= 0) arm_io(loop->ev, record);
    bool timed =
        record->variant == VARIANT_EVENT ? record->timeout_ms >= 0 : record->timeout_ms > 0;
    if (timed) {
        double period = record->timeout_ms / 1000.0;
        ev_timer_set(&record->timer, period, period);
        ev_timer_start(loop->ev, &record->timer);
    }
    record->flags |= VX_EVENT_ATTACHED;
}

void stop_watchers(vx_event_loop* loop, vx_event* record) {
    if (loop->variant == VARIANT_EVENT) BUG_ON(!loop->ev);
    // Stopping an inactive watcher is harmless; the timer may have been set
    // later through vx_event_set_timeout, so both are always stopped.
    ev_io_stop(loop->ev, &record->io);
    ev_timer_stop(loop->ev, &record->timer);
    record->flags &= ~VX_EVENT_ATTACHED;
}

// Loop mutex held. Takes the record off the attached list and drops the
// list's reference; nothing when it is not listed.
void unlist(vx_event_loop* loop, vx_event* record) {
    vx_list* node = vx_list_find(loop->attached, record);
    if (!node) return;
    loop->attached = vx_list_delete_link(loop->attached, node);
    stop_watchers(loop, record);
    vx_event_loop* const was = t_locked_loop;
    t_locked_loop = loop;
    vx_event_unref(record);
    t_locked_loop = was;
}

void handle_attach(vx_event_loop* loop, call_item* item) {
    vx_event* record = item->record;
    if (record->removed) return;  // removed before its attach came
    loop->attached = vx_list_prepend(loop->attached, record);
    vx_event_ref(record);
    start_watchers(loop, record);
}

void handle_detach(vx_event_loop* loop, call_item* item) { unlist(loop, item->record); }

void handle_modify(vx_event_loop* loop, call_item* item) {
    vx_event* record = item->record;
    if (!(record->flags & VX_EVENT_ATTACHED) || record->fd < 0 || item->arg != 0) return;
    if (loop->variant == VARIANT_EVENT) BUG_ON(!loop->ev);
    arm_io(loop->ev, record);
}

// Loop mutex held.
void wake(vx_event_loop* loop) {
    if (loop->wake_pending || !loop->ev) return;
    loop->wake_pending = 1;
    // A lost byte only delays the queue to the next wake-up.
    (void)send(loop->wake_wr, "x", 1, MSG_NOSIGNAL);
}

// Loop mutex held.
void post(vx_event_loop* loop, vx_event* record, void (*handler)(vx_event_loop*, call_item*),
          removal_wait* wait = nullptr) {
    if (loop->quitting) return;
    auto* item = vx_new0<call_item>();
    item->record = record;
    item->handler = handler;
    item->wait = wait;
    vx_event_ref(record);
    vx_queue_push_tail(loop->queue, item);
    wake(loop);
}

// Without any loop mutex: the waiter may go on (and its wait record go) once it is done.
void finish_wait(removal_wait* w) {
    if (vx_event_loop* waiter = w->waiter) {
        vx_mutex_lock(waiter->lock);
        w->done.store(true, std::memory_order_release);
        wake(waiter);
        vx_mutex_unlock(waiter->lock);
        return;
    }
    {
        std::lock_guard<std::mutex> g(wait_lock());
        w->done.store(true, std::memory_order_release);
    }
    wait_cv().notify_all();
}

// Loop mutex held on entry and on return.
void drop_item(vx_event_loop* loop, call_item* item) {
    vx_mutex_unlock(loop->lock);
    vx_event_unref(item->record);
    vx_delete(item);
    vx_mutex_lock(loop->lock);
}

// Loop mutex held on entry and on return. Inside a wait on the loop's own thread (`nested`)
// the items' references are left for the next wake-up, so that no finalize runs in a
// dispatch that is waiting.
void run_queue(vx_event_loop* loop, bool nested = false) {
    while (!nested && loop->deferred) {
        auto* item = static_cast<call_item*>(loop->deferred->data);
        loop->deferred = vx_list_delete_link(loop->deferred, loop->deferred);
        drop_item(loop, item);
    }
    while (loop->queue->length) {
        auto* item = static_cast<call_item*>(vx_queue_pop_head(loop->queue));
        if (!item) break;
        item->handler(loop, item);
        if (item->wait) {
            vx_mutex_unlock(loop->lock);
            finish_wait(item->wait);
            vx_mutex_lock(loop->lock);
            item->wait = nullptr;
        }
        if (nested)
            loop->deferred = vx_list_prepend(loop->deferred, item);
        else
            drop_item(loop, item);
    }
}

void drain_wake(vx_event_loop* loop) {
    char bytes[64];
    while (recv(loop->wake_rd, bytes, sizeof bytes, 0) > 0) {
    }
}

// On the thread that runs `loop`, inside one of its dispatches: makes the removals (and
// other calls) posted to this loop until `w` is done.
void serve_until_done(vx_event_loop* loop, removal_wait* w) {
    for (;;) {
        vx_mutex_lock(loop->lock);
        loop->wake_pending = 0;
        drain_wake(loop);
        run_queue(loop, true);
        vx_mutex_unlock(loop->lock);
        if (w->done.load(std::memory_order_acquire)) break;
        pollfd p{loop->wake_rd, POLLIN, 0};
        (void)poll(&p, 1, -1);
    }
    vx_mutex_lock(loop->lock);
    // What the wait left (references, descriptors to close, a quit) is the next wake-up's.
    if (loop->deferred || loop->closing || loop->queue->length || loop->quitting) wake(loop);
    vx_mutex_unlock(loop->lock);
}

// Loop mutex held. Closes what vx_event_loop_close_fd queued: the watchers of those
// descriptors were stopped before this wake-up, and libev applied that before it polled.
// True when it closed any (the caller tells vx_event_loop_wait_closes, without the loop mutex).
bool close_queued(vx_event_loop* loop) {
    const bool any = loop->closing != nullptr;
    while (loop->closing) {
        close(int(reinterpret_cast<intptr_t>(loop->closing->data)));
        loop->closing = vx_list_delete_link(loop->closing, loop->closing);
        ++loop->closes_done;
    }
    return any;
}

// Wakes the waiters of removals and closes (they look at the loop under its mutex, which the
// caller does not hold).
void tell_waiters() {
    { std::lock_guard<std::mutex> g(wait_lock()); }
    wait_cv().notify_all();
}

void wake_handler(struct ev_loop* ev, ev_io* w, int revents) {
    auto* loop = static_cast<vx_event_loop*>(w->data);
    if (revents & EV_READ) {
        vx_mutex_lock(loop->lock);
        loop->wake_pending = 0;
        drain_wake(loop);
        const bool closed = close_queued(loop);
        run_queue(loop);
        bool quit = loop->quitting;
        vx_mutex_unlock(loop->lock);
        if (closed) tell_waiters();
        if (quit) ev_break(ev, EVBREAK_ALL);
        revents &= ~EV_READ;
    }
    if (loop->variant == VARIANT_EVENT) BUG_ON(revents);
}

// After dispatch gave 0, on the loop thread.
void remove_after_dispatch(vx_event* record) {
    vx_event_loop* loop = record->loop;
    BUG_ON(!loop);
    vx_mutex_lock(loop->lock);
    unlist(loop, record);
    vx_mutex_unlock(loop->lock);
}

// A dispatch holds its record: a close from its own callback may take it off the loop and
// drop every other reference.
void io_trampoline(struct ev_loop* ev, ev_io* w, int revents) {
    auto* record = static_cast<vx_event*>(w->data);
    vx_event_ref(record);
    int r = record->dispatch ? record->dispatch(record, revents, record->user) : 0;
    if (r == 0)
        remove_after_dispatch(record);
    else if (record->timeout_ms > 0 && (record->flags & VX_EVENT_ATTACHED))
        ev_timer_again(ev, &record->timer);
    vx_event_unref(record);
}

void timer_trampoline(struct ev_loop*, ev_timer* w, int) {
    auto* record = static_cast<vx_event*>(w->data);
    vx_event_ref(record);
    int r = record->dispatch ? record->dispatch(record, VX_EV_TIMER, record->user) : 0;
    if (r == 0) remove_after_dispatch(record);
    vx_event_unref(record);
}

int loop_init(vx_event_loop* loop, int variant) {
    loop->refs = 1;
    loop->variant = variant;
    loop->lock = vx_mutex_new();
    loop->ev = ev_loop_new(0);
    if (!loop->ev) {
        vx_mutex_free(loop->lock);
        loop->lock = nullptr;
        return -1;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        if (variant == VARIANT_EVENT) BUG();
        ev_loop_destroy(loop->ev);
        loop->ev = nullptr;
        vx_mutex_free(loop->lock);
        loop->lock = nullptr;
        return -1;
    }
    loop->wake_rd = pair[0];
    loop->wake_wr = pair[1];
    loop->wake_pending = 0;
    ev_io_init(&loop->wake_io, wake_handler, loop->wake_rd, EV_READ);
    loop->wake_io.data = loop;
    ev_io_start(loop->ev, &loop->wake_io);
    loop->running = 0;
    loop->quitting = 0;
    loop->attached = nullptr;
    loop->queue = vx_queue_new();
    return 0;
}

// A second attach stops the process when strict, else it is refused.
int attach(vx_event* record, vx_event_loop* loop, bool strict) {
    vx_mutex_lock(loop->lock);
    if (record->loop) {
        vx_mutex_unlock(loop->lock);
        if (strict) BUG();
        return 0;
    }
    record->loop = loop;
    int queued = loop->quitting ? 0 : 1;
    post(loop, record, handle_attach);
    vx_mutex_unlock(loop->lock);
    return queued;
}

}  // namespace

vx_event* vx_event_new(uint32_t events, uint32_t size, int fd) {
    return record_new(VARIANT_EVENT, events, size, fd);
}

vx_gsource* vx_gsource_new(uint32_t events, uint32_t size, int fd) {
    return record_new(VARIANT_SOURCE, events, size, fd);
}

void vx_event_ref(vx_event* record) { vx_atomic_add(&record->refs, 1); }

void vx_event_unref(vx_event* record) {
    if (!record || !vx_atomic_dec_and_test(&record->refs)) return;
    if (record->finalize) record->finalize(record);
    vx_free(record, record->size);
}

int vx_event_loop_init(vx_event_loop* loop) { return loop_init(loop, VARIANT_EVENT); }

int vx_gsource_loop_init(vx_gsource_loop* loop) { return loop_init(loop, VARIANT_SOURCE); }

int vx_event_loop_run(vx_event_loop* loop) {
    if (!loop->ev) return 0;
    vx_mutex_lock(loop->lock);
    bool run = !loop->quitting && !loop->running;
    if (run) loop->running = 1;
    vx_mutex_unlock(loop->lock);
    if (!run) return 0;
    t_running_loop = loop;
    ev_run(loop->ev, 0);
    t_running_loop = nullptr;
    vx_mutex_lock(loop->lock);
    loop->running = 0;
    vx_mutex_unlock(loop->lock);
    // A removal waiting for a loop that quit goes on once its thread left it.
    tell_waiters();
    return 1;
}

void vx_event_loop_close_fd(vx_event_loop* loop, int fd) {
    if (fd < 0) return;
    bool now = true;
    if (loop && loop->lock) {
        // A finalize run by unlist runs with the loop mutex held already.
        const bool held = t_locked_loop == loop;
        if (!held) vx_mutex_lock(loop->lock);
        now = !loop->ev || !loop->running;
        if (!now) {
            loop->closing = vx_list_prepend(loop->closing, reinterpret_cast<void*>(intptr_t(fd)));
            ++loop->closes_queued;
            wake(loop);
        }
        if (!held) vx_mutex_unlock(loop->lock);
    }
    if (now) close(fd);
}

void vx_event_remove_wait(vx_event* record) {
    vx_event_loop* loop = record->loop;
    if (!loop) return;  // never attached: nothing of it ever ran
    vx_mutex_lock(loop->lock);
    record->removed = 1;
    // A loop that quit takes no posts; its thread makes no dispatch once it left the loop.
    if (loop->ev && loop->running && loop->quitting && t_running_loop != loop) {
        vx_mutex_unlock(loop->lock);
        ++g_waiters;
        std::unique_lock<std::mutex> g(wait_lock());
        wait_cv().wait(g, [&] {
            vx_mutex_lock(loop->lock);
            const bool left = !loop->running;
            vx_mutex_unlock(loop->lock);
            return left;
        });
        g.unlock();
        --g_waiters;
        vx_mutex_lock(loop->lock);
    }
    if (!loop->ev || !loop->running || t_running_loop == loop) {
        if (loop->ev) unlist(loop, record);
        vx_mutex_unlock(loop->lock);
        return;
    }
    removal_wait w;
    w.waiter = t_running_loop;
    post(loop, record, handle_detach, &w);
    vx_mutex_unlock(loop->lock);
    ++g_waiters;
    if (w.waiter) {
        serve_until_done(w.waiter, &w);
    } else {
        std::unique_lock<std::mutex> g(wait_lock());
        wait_cv().wait(g, [&] { return w.done.load(std::memory_order_acquire); });
    }
    --g_waiters;
}

int vx_event_remove_waiters() { return g_waiters.load(); }

void vx_event_loop_wait_closes(vx_event_loop* loop, int timeout_ms) {
    if (!loop || !loop->lock) return;
    vx_mutex_lock(loop->lock);
    const uint64_t queued = loop->closes_queued;
    vx_mutex_unlock(loop->lock);
    std::unique_lock<std::mutex> g(wait_lock());
    wait_cv().wait_for(g, std::chrono::milliseconds(timeout_ms), [&] {
        vx_mutex_lock(loop->lock);
        const bool done = loop->closes_done >= queued || !loop->ev || !loop->running;
        vx_mutex_unlock(loop->lock);
        return done;
    });
}

void vx_tick_set_hook(vx_tick_hook hook) {
    vx_tick_hook_installed.store(hook, std::memory_order_release);
}

void vx_event_loop_quit(vx_event_loop* loop) {
    if (!loop->lock) return;
    vx_mutex_lock(loop->lock);
    loop->quitting = 1;
    wake(loop);
    vx_mutex_unlock(loop->lock);
}

void vx_event_loop_fini(vx_event_loop* loop) {
    if (!loop->ev) return;
    vx_mutex_lock(loop->lock);
    loop->quitting = 1;
    vx_queue* queue = loop->queue;
    loop->queue = nullptr;
    vx_list* attached = loop->attached;
    loop->attached = nullptr;
    for (vx_list* n = attached; n; n = n->next)
        stop_watchers(loop, static_cast<vx_event*>(n->data));
    ev_io_stop(loop->ev, &loop->wake_io);
    ev_loop_destroy(loop->ev);
    loop->ev = nullptr;
    close_queued(loop);
    close(loop->wake_rd);
    close(loop->wake_wr);
    vx_list* deferred = loop->deferred;
    loop->deferred = nullptr;
    vx_mutex_unlock(loop->lock);
    tell_waiters();
    // Finalizers run without the loop mutex; posts they make are refused.
    while (queue->length) {
        auto* item = static_cast<call_item*>(vx_queue_pop_head(queue));
        if (!item) continue;
        if (item->wait) finish_wait(item->wait);
        vx_event_unref(item->record);
        vx_delete(item);
    }
    vx_queue_free(queue);
    while (deferred) {
        auto* item = static_cast<call_item*>(deferred->data);
        deferred = vx_list_delete_link(deferred, deferred);
        vx_event_unref(item->record);
        vx_delete(item);
    }
    while (attached) {
        auto* record = static_cast<vx_event*>(attached->data);
        attached = vx_list_delete_link(attached, attached);
        vx_event_unref(record);
    }
}

void vx_event_loop_free(vx_event_loop* loop) {
    if (!loop) return;
    vx_event_loop_fini(loop);
    vx_mutex_free(loop->lock);
    vx_delete(loop);
}

int vx_event_loop_attach(vx_event* record, vx_event_loop* loop) {
    return attach(record, loop, true);
}

void vx_event_loop_detach(vx_event* record, vx_event_loop* loop) {
    vx_mutex_lock(loop->lock);
    if (record->loop != loop) {
        vx_mutex_unlock(loop->lock);
        BUG();
    }
    post(loop, record, handle_detach);
    vx_mutex_unlock(loop->lock);
}

void vx_event_loop_modify(vx_event* record, vx_event_loop* loop) {
    vx_mutex_lock(loop->lock);
    post(loop, record, handle_modify);
    vx_mutex_unlock(loop->lock);
}

void vx_event_remove(vx_event* record) {
    if (record->loop) vx_event_loop_detach(record, record->loop);
}

int vx_gsource_attach(vx_gsource* record, vx_gsource_loop* loop) {
    return attach(record, loop, false);
}

void vx_gsource_detach(vx_gsource* record, vx_gsource_loop* loop) {
    vx_mutex_lock(loop->lock);
    post(loop, record, handle_detach);
    vx_mutex_unlock(loop->lock);
}

void vx_gsource_modify(vx_gsource* record, vx_gsource_loop* loop) {
    vx_event_loop_modify(record, loop);
}

void vx_event_set_timeout(vx_event* record, double seconds) {
    BUG_ON(!record->loop);
    double period = seconds > 0 ? seconds : 0.000001;
    int32_t ms = seconds > 0 ? int32_t(seconds * 1000) : 1;
    record->timeout_ms = ms < 1 ? 1 : ms;
    record->timer.repeat = period;
    ev_timer_again(record->loop->ev, &record->timer);
}

void vx_gsource_del_events(vx_gsource* record, uint32_t mask) {
    BUG_ON(!record->loop);
    uint32_t events = vx_event_get_events(record);
    if (!(events & mask)) return;
    events &= ~mask;
    vx_event_set_events(record, events);
    if (!(record->flags & VX_EVENT_ATTACHED) || record->fd < 0) return;
    arm_io(record->loop->ev, record);
}

void* vx_event_loop_thread_main(void* arg) {
    auto* loop = static_cast<vx_event_loop*>(arg);
    if (!loop->ev) return nullptr;  // a loop that was never made has nothing to run
    vx_event_loop_run(loop);
    vx_mutex_lock(loop->lock);
    bool asked = loop->quitting;
    vx_mutex_unlock(loop->lock);
    BUG_ON(!asked);
    return nullptr;
}

vx_thread* vx_event_loop_spawn(vx_event_loop* loop) {
    return vx_thread_new_joinable(vx_event_loop_thread_main, loop);
}

void vx_event_loop_stop(vx_event_loop* loop, vx_thread* thread) {
    // A loop thread cannot wait for itself to end.
    BUG_ON(thread && pthread_equal(thread->id, pthread_self()));
    vx_event_loop_quit(loop);
    vx_thread_join_free(thread);
    vx_event_loop_fini(loop);
}
