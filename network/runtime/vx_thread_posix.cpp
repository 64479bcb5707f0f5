// Wraps pthreads in the functions of the vx_thread_sys table and builds thread records, a blocking
// queue and a worker pool on top of it. A thread starts with a filled record and runs through
// trampoline, which leaves the result in the record for the joiner. The pool is a set of joinable
// threads that pop from one shared queue. Closing that queue lets the workers finish what is
// queued and return, so shut-down has to close, then join, then free.
#define VX_UNIT "src/vx_thread_posix"
#include "vx_thread_posix.h"
#include "vx_log.h"

#include <sched.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

struct vx_mutex {
    pthread_mutex_t m;
};
struct vx_cond {
    pthread_cond_t c;
};
struct vx_private {
    pthread_key_t key;
};

int32_t vx_atomic_set(vx_atomic_t* word, int32_t value) {
    return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}
int32_t vx_atomic_add(vx_atomic_t* word, int32_t delta) {
    return __atomic_fetch_add(word, delta, __ATOMIC_SEQ_CST);
}
// Adding 0 leaves the word as it is and gives its value with the same full ordering as the other
// operations.
int32_t vx_atomic_get(vx_atomic_t* word) { return __atomic_fetch_add(word, 0, __ATOMIC_SEQ_CST); }
// The test uses the value after the subtraction, so exactly one of several threads dropping
// references sees 0: from 2, the first gets 1 and the second gets 0.
int vx_atomic_dec_and_test(vx_atomic_t* word) {
    return __atomic_sub_fetch(word, 1, __ATOMIC_SEQ_CST) == 0;
}

namespace {

void report(int line, const char* impl, int err, const char* call) {
    vx_log_printf(1, __func__, VX_UNIT, line, "file %s: line %d (%s): error '%d' during '%s'",
                  VX_UNIT, line, impl, err, call);
}

// Logs a failure and carries on; the caller is not told. The pthread calls return their error code
// instead of setting errno, so the returned value is what gets reported, and #call puts the source
// text of the call into the message.
#define CHECK_CALL(impl, call)                         \
    do {                                               \
        int err_ = (call);                             \
        if (err_) report(__LINE__, impl, err_, #call); \
    } while (0)

vx_mutex* vx_mutex_new_posix_impl() {
    auto* result = vx_new0<vx_mutex>();
    CHECK_CALL("vx_mutex_new_posix_impl", pthread_mutex_init(&result->m, NULL));
    return result;
}

int vx_mutex_lock_posix_impl(vx_mutex* m) { return pthread_mutex_lock(&m->m); }

int vx_mutex_trylock_posix_impl(vx_mutex* m) {
    int err = pthread_mutex_trylock(&m->m);
    // A lock held elsewhere is an ordinary answer here, so it is not logged.
    if (err == EBUSY) return 0;
    if (err) report(__LINE__, "vx_mutex_trylock_posix_impl", err, "pthread_mutex_trylock");
    return 1;
}

int vx_mutex_unlock_posix_impl(vx_mutex* m) { return pthread_mutex_unlock(&m->m); }

// The mutex must be unlocked and no longer in use by any thread: pthreads leaves destroying a
// locked one undefined.
void vx_mutex_free_posix_impl(vx_mutex* mutex) {
    if (!mutex) return;
    CHECK_CALL("vx_mutex_free_posix_impl", pthread_mutex_destroy(&mutex->m));
    vx_delete(mutex);
}

vx_cond* vx_cond_new_posix_impl() {
    auto* result = vx_new0<vx_cond>();
    CHECK_CALL("vx_cond_new_posix_impl", pthread_cond_init(&result->c, NULL));
    return result;
}

int vx_cond_signal_posix_impl(vx_cond* c) { return pthread_cond_signal(&c->c); }
int vx_cond_broadcast_posix_impl(vx_cond* c) { return pthread_cond_broadcast(&c->c); }
// The caller holds m, which is released during the wait and held again on return. Pthreads allows
// a wake-up without a signal, so callers must test their condition again.
int vx_cond_wait_posix_impl(vx_cond* c, vx_mutex* m) { return pthread_cond_wait(&c->c, &m->m); }

// The time is an absolute deadline. Conditions are made with default attributes and so measure
// against the wall clock, the clock that vx_time_after_ms reads. A result of 1 may also be a
// spurious wake-up, so it does not prove that the awaited state has come.
int vx_cond_timed_wait_posix_impl(vx_cond* cond, vx_mutex* mutex, const vx_time_val* time) {
    if (!cond || !mutex) return 0;
    if (!time) {
        pthread_cond_wait(&cond->c, &mutex->m);
        return 1;
    }
    // An out-of-range time is a caller's error, not a wake-up.
    if (time->tv_usec < 0 || time->tv_usec >= 1000000) {
        report(__LINE__, "vx_cond_timed_wait_posix_impl", EINVAL, "pthread_cond_timedwait");
        return -EINVAL;
    }
    timespec ts;
    ts.tv_sec = time->tv_sec;
    // Microseconds become nanoseconds: 250000 gives 250000000. The range check above keeps the
    // result below one second, as pthreads requires.
    ts.tv_nsec = long(time->tv_usec) * 1000;
    int err = pthread_cond_timedwait(&cond->c, &mutex->m, &ts);
    if (err == ETIMEDOUT) return 0;
    if (err) report(__LINE__, "vx_cond_timed_wait_posix_impl", err, "pthread_cond_timedwait");
    return 1;
}

void vx_cond_free_posix_impl(vx_cond* cond) {
    if (!cond) return;
    CHECK_CALL("vx_cond_free_posix_impl", pthread_cond_destroy(&cond->c));
    vx_delete(cond);
}

int vx_thread_create_posix_impl(void* (*entry)(void*), void* arg, unsigned long stack_size,
                                int joinable, int bound, int priority, vx_thread_id* id) {
    if (!entry || priority < 0 || priority > 99) return EINVAL;
    pthread_attr_t attr;
    CHECK_CALL("vx_thread_create_posix_impl", pthread_attr_init(&attr));
    if (stack_size) {
        // A size of 0 never gets here and keeps the system's default. Where PTHREAD_STACK_MIN is
        // 16384, a request of 4096 becomes 8192 and then 16384, while 65536 stays as it is.
        unsigned long size = stack_size > 8192 ? stack_size : 8192;
        // pthreads refuses stacks below PTHREAD_STACK_MIN; the runtime's floor is lower.
        if (size < (unsigned long)PTHREAD_STACK_MIN) size = PTHREAD_STACK_MIN;
        pthread_attr_setstacksize(&attr, size);
    }
    if (bound) pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
    CHECK_CALL("vx_thread_create_posix_impl",
               pthread_attr_setdetachstate(
                   &attr, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED));
    int err = pthread_create(id, &attr, entry, arg);
    // The attributes are needed only during the create call, so they are destroyed whether or not
    // the thread started.
    CHECK_CALL("vx_thread_create_posix_impl", pthread_attr_destroy(&attr));
    if (err) report(__LINE__, "vx_thread_create_posix_impl", err, "pthread_create");
    return err;
}

void vx_thread_yield_posix_impl() {}

// The value from pthread_join is dropped because trampoline returns null; the real result is in
// the thread's record.
void vx_thread_join_posix_impl(vx_thread_id* thread) {
    void* ignore;
    CHECK_CALL("vx_thread_join_posix_impl", pthread_join(*thread, &ignore));
}

// Ends the thread without returning to trampoline, so the record's result is not stored.
void vx_thread_exit_posix_impl() { pthread_exit(nullptr); }

void vx_thread_set_priority_posix_impl(vx_thread_id* thread, int level) {
    if (level > 99) return;
    int policy;
    sched_param sched;
    CHECK_CALL("vx_thread_set_priority_posix_impl",
               pthread_getschedparam(*thread, &policy, &sched));
    // Normal priority for the thread's own policy: the lowest it allows.
    sched.sched_priority = sched_get_priority_min(policy);
    CHECK_CALL("vx_thread_set_priority_posix_impl", pthread_setschedparam(*thread, policy, &sched));
}

void vx_thread_self_posix_impl(vx_thread_id* id) { *id = pthread_self(); }

int vx_thread_equal_posix_impl(const vx_thread_id* a, const vx_thread_id* b) {
    return pthread_equal(*a, *b) ? 1 : 0;
}

// At a thread's end pthreads calls the destructor with that thread's own value, if it is not null.
vx_private* vx_private_new_posix_impl(void (*destructor)(void*)) {
    auto* result = vx_new0<vx_private>();
    CHECK_CALL("vx_private_new_posix_impl", pthread_key_create(&result->key, destructor));
    return result;
}

void* vx_private_get_posix_impl(vx_private* key) {
    return key ? pthread_getspecific(key->key) : nullptr;
}

void vx_private_set_posix_impl(vx_private* key, void* value) {
    if (key) pthread_setspecific(key->key, value);
}

}  // namespace

// Filled by position, so the order must match the fields of vx_thread_functions. Swapping two
// entries of the same type, such as signal and broadcast, would still compile.
const vx_thread_functions vx_thread_sys = {
    vx_mutex_new_posix_impl,           vx_mutex_lock_posix_impl,     vx_mutex_trylock_posix_impl,
    vx_mutex_unlock_posix_impl,        vx_mutex_free_posix_impl,     vx_cond_new_posix_impl,
    vx_cond_signal_posix_impl,         vx_cond_broadcast_posix_impl, vx_cond_wait_posix_impl,
    vx_cond_timed_wait_posix_impl,     vx_cond_free_posix_impl,      vx_thread_create_posix_impl,
    vx_thread_yield_posix_impl,        vx_thread_join_posix_impl,    vx_thread_exit_posix_impl,
    vx_thread_set_priority_posix_impl, vx_thread_self_posix_impl,    vx_thread_equal_posix_impl,
    vx_private_new_posix_impl,         vx_private_get_posix_impl,    vx_private_set_posix_impl,
};

// Adds up in whole microseconds so that the carry into seconds comes out right: 10 s 900000 us
// plus 250 ms is 11150000 us, which gives {11, 150000}.
vx_time_val vx_time_after_ms(int64_t ms) {
    timeval now;
    gettimeofday(&now, nullptr);
    int64_t usec = int64_t(now.tv_sec) * 1000000 + now.tv_usec + ms * 1000;
    return vx_time_val{int32_t(usec / 1000000), int32_t(usec % 1000000)};
}

namespace {

// Detached threads' records live until the process ends; keeping them on one
// list says so to leak checkers too.
pthread_mutex_t detached_lock = PTHREAD_MUTEX_INITIALIZER;
// Guarded by detached_lock, which is initialised statically and needs no set-up call. A record is
// taken off again only when its thread failed to start.
vx_list* detached_records;

// The result is stored before the thread ends, so a joiner can read it once the join has returned.
void* trampoline(void* p) {
    auto* record = static_cast<vx_thread*>(p);
    record->result = record->entry(record->arg);
    return nullptr;
}

// Shared by the four creating functions. The record is complete before the thread is created
// because the thread may run at once. *error is written only on failure, so a caller that tests it
// must set it to 0 beforehand.
vx_thread* start(void* (*entry)(void*), void* arg, int joinable, int* error) {
    auto* record = vx_new0<vx_thread>();
    record->entry = entry;
    record->arg = arg;
    record->joinable = joinable;
    if (!joinable) {
        // Listed before the start: the thread may end before create returns.
        pthread_mutex_lock(&detached_lock);
        detached_records = vx_list_prepend(detached_records, record);
        pthread_mutex_unlock(&detached_lock);
    }
    // Stack size 0 asks for the default. The new thread may already be running before its identity
    // is stored in the record, so trampoline does not read it.
    int err = vx_thread_sys.thread_create(trampoline, record, 0, joinable, 0, 0, &record->id);
    if (err) {
        if (!joinable) {
            // Unlinked before it is freed, or the list would keep a dangling pointer.
            pthread_mutex_lock(&detached_lock);
            detached_records =
                vx_list_delete_link(detached_records, vx_list_find(detached_records, record));
            pthread_mutex_unlock(&detached_lock);
        }
        vx_delete(record);
        if (error) *error = err;
        return nullptr;
    }
    return record;
}

}  // namespace

vx_thread* vx_thread_create(void* (*entry)(void*), void* arg, int* error) {
    return start(entry, arg, 0, error);
}

vx_thread* vx_thread_create_joinable(void* (*entry)(void*), void* arg, int* error) {
    return start(entry, arg, 1, error);
}

vx_thread* vx_thread_new(void* (*entry)(void*), void* arg) {
    vx_thread* t = start(entry, arg, 0, nullptr);
    if (!t) BUG();
    return t;
}

vx_thread* vx_thread_new_joinable(void* (*entry)(void*), void* arg) {
    vx_thread* t = start(entry, arg, 1, nullptr);
    if (!t) BUG();
    return t;
}

// The join comes first, since the thread writes its result into the record until it ends, and the
// result is copied out before the record is freed. Call it once per thread: the pointer is dead
// afterwards. Null gives null, and a detached record trips BUG_ON.
void* vx_thread_join_free(vx_thread* thread) {
    if (!thread) return nullptr;
    BUG_ON(!thread->joinable);
    vx_thread_sys.thread_join(&thread->id);
    void* result = thread->result;
    vx_delete(thread);
    return result;
}

vx_async_queue* vx_async_queue_new() {
    auto* q = vx_new0<vx_async_queue>();
    q->ref = 1;
    q->queue = vx_queue_new();
    q->mutex = vx_mutex_new();
    q->cond = vx_cond_new();
    return q;
}

void vx_async_queue_push(vx_async_queue* q, void* data) {
    vx_mutex_lock(q->mutex);
    vx_queue_push_tail(q->queue, data);
    // One item needs one consumer, so a single waiter is woken.
    vx_cond_signal(q->cond);
    vx_mutex_unlock(q->mutex);
}

namespace {

// Mutex held.
void* pop_locked(vx_async_queue* q) {
    // The queue is tested again after each wake-up, as another consumer may have taken the item or
    // the wake-up may be spurious. Null items are skipped because null tells the caller that the
    // queue is closed. Length is tested before closed, so a closed queue is emptied first.
    for (;;) {
        if (q->queue->length) {
            void* data = vx_queue_pop_head(q->queue);
            if (data) return data;
            continue;
        }
        if (q->closed) return nullptr;
        // A null time waits without limit. The result is then 0 only when the condition or mutex
        // is missing, and returning avoids spinning.
        if (vx_cond_timed_wait(q->cond, q->mutex, nullptr) == 0) return nullptr;
    }
}

}  // namespace

void* vx_async_queue_pop(vx_async_queue* q) {
    vx_mutex_lock(q->mutex);
    void* data = pop_locked(q);
    vx_mutex_unlock(q->mutex);
    return data;
}

void vx_async_queue_close(vx_async_queue* q) {
    vx_mutex_lock(q->mutex);
    // Items already queued are still handed out: their data may own resources
    // that only the consumer releases.
    q->closed = 1;
    // Every waiter has to see closed. A single signal would leave the other workers asleep, and
    // vx_thread_pool_free would hang joining them.
    vx_cond_broadcast(q->cond);
    vx_mutex_unlock(q->mutex);
}

// Whoever drops the last reference frees the lock and condition too, so no other thread may still
// be inside a queue call. The pool makes sure of this by joining its workers first.
void vx_async_queue_unref(vx_async_queue* q) {
    if (!vx_atomic_dec_and_test(&q->ref)) return;
    vx_queue_free(q->queue);
    vx_mutex_free(q->mutex);
    vx_cond_free(q->cond);
    vx_delete(q);
}

namespace {

// max_threads -1 starts exactly one worker.
int worker_count(const vx_thread_pool* pool) {
    // -1 gives 1 and 4 gives 4; 0 and -5 give 0, a pool with no workers in which pushed items stay
    // queued.
    return pool->max_threads == -1 ? 1 : (pool->max_threads > 0 ? pool->max_threads : 0);
}

// One entry more than there are workers, so the size is never zero: 4 workers with 8-byte pointers
// take 40 bytes. It is worked out again for the free, so max_threads must not change while the
// pool lives.
size_t threads_size(const vx_thread_pool* pool) {
    return sizeof(vx_thread*) * size_t(worker_count(pool) + 1);
}

void* pool_worker_loop(void* arg) {
    auto* pool = static_cast<vx_thread_pool*>(arg);
    for (;;) {
        void* data = vx_async_queue_pop(pool->queue);
        if (!data) return nullptr;  // closed
        // The queue's lock is already released here, so workers run side by side and a callback
        // may push more items.
        pool->worker(data, pool->user);
    }
}

}  // namespace

vx_thread_pool* vx_thread_pool_new(void (*worker)(void* data, void* user), int max_threads) {
    auto* pool = vx_new0<vx_thread_pool>();
    pool->worker = worker;
    pool->queue = vx_async_queue_new();
    pool->max_threads = max_threads;
    pool->threads = static_cast<vx_thread**>(vx_malloc0(threads_size(pool)));
    // The callback, queue and array are set before this loop because a new worker starts popping
    // at once. started counts the threads that really exist, which are the ones joined later.
    while (pool->started < worker_count(pool)) {
        pool->threads[pool->started] = vx_thread_new_joinable(pool_worker_loop, pool);
        pool->started++;
    }
    return pool;
}

void vx_thread_pool_push(vx_thread_pool* pool, void* data) {
    vx_async_queue_push(pool->queue, data);
}

// Workers use the pool and its queue until they return, so both are released only after the joins.
// Must not be called from a worker, which would then wait for itself.
void vx_thread_pool_free(vx_thread_pool* pool) {
    if (!pool) return;
    vx_async_queue_close(pool->queue);
    for (int i = 0; i < pool->started; i++) vx_thread_join_free(pool->threads[i]);
    vx_free(pool->threads, threads_size(pool));
    vx_async_queue_unref(pool->queue);
    vx_delete(pool);
}
