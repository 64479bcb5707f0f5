// Threads, locks, atomic words, the blocking queue and the worker pool of the
// vx runtime. Every lock, wait and thread start of the runtime goes through
// the vx_thread_sys table, never straight to pthreads.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "vx_mem.h"

// Atomic words: full barriers.
typedef int32_t vx_atomic_t;
int32_t vx_atomic_set(vx_atomic_t* word, int32_t value);  // previous value
int32_t vx_atomic_add(vx_atomic_t* word, int32_t delta);  // previous value
int32_t vx_atomic_get(vx_atomic_t* word);                 // current value
int vx_atomic_dec_and_test(vx_atomic_t* word);            // 1 when it reached 0

struct vx_mutex;
struct vx_cond;
struct vx_private;
typedef pthread_t vx_thread_id;

// Absolute wall-clock time for timed waits.
struct vx_time_val {
    int32_t tv_sec;
    int32_t tv_usec;
};

struct vx_thread_functions {
    vx_mutex* (*mutex_new)();
    int (*mutex_lock)(vx_mutex*);
    int (*mutex_trylock)(vx_mutex*);  // 1 taken, 0 busy
    int (*mutex_unlock)(vx_mutex*);
    void (*mutex_free)(vx_mutex*);
    vx_cond* (*cond_new)();
    int (*cond_signal)(vx_cond*);
    int (*cond_broadcast)(vx_cond*);
    int (*cond_wait)(vx_cond*, vx_mutex*);
    // 1 signalled, 0 timed out (or no condition/mutex), negative for an invalid time.
    int (*cond_timed_wait)(vx_cond*, vx_mutex*, const vx_time_val*);
    void (*cond_free)(vx_cond*);
    // Gives 0 or the pthread error; priority outside 0..99 starts nothing and gives EINVAL.
    int (*thread_create)(void* (*entry)(void*), void* arg, unsigned long stack_size, int joinable,
                         int bound, int priority, vx_thread_id* id);
    void (*thread_yield)();
    void (*thread_join)(vx_thread_id*);
    void (*thread_exit)();
    void (*thread_set_priority)(vx_thread_id*, int level);
    void (*thread_self)(vx_thread_id*);
    int (*thread_equal)(const vx_thread_id*, const vx_thread_id*);
    vx_private* (*private_new)(void (*destructor)(void*));
    void* (*private_get)(vx_private*);
    void (*private_set)(vx_private*, void*);
};

extern const vx_thread_functions vx_thread_sys;

inline vx_mutex* vx_mutex_new() { return vx_thread_sys.mutex_new(); }
inline int vx_mutex_lock(vx_mutex* m) { return vx_thread_sys.mutex_lock(m); }
inline int vx_mutex_trylock(vx_mutex* m) { return vx_thread_sys.mutex_trylock(m); }
inline int vx_mutex_unlock(vx_mutex* m) { return vx_thread_sys.mutex_unlock(m); }
inline void vx_mutex_free(vx_mutex* m) { vx_thread_sys.mutex_free(m); }
inline vx_cond* vx_cond_new() { return vx_thread_sys.cond_new(); }
inline int vx_cond_signal(vx_cond* c) { return vx_thread_sys.cond_signal(c); }
inline int vx_cond_broadcast(vx_cond* c) { return vx_thread_sys.cond_broadcast(c); }
inline int vx_cond_wait(vx_cond* c, vx_mutex* m) { return vx_thread_sys.cond_wait(c, m); }
inline int vx_cond_timed_wait(vx_cond* c, vx_mutex* m, const vx_time_val* t) {
    return vx_thread_sys.cond_timed_wait(c, m, t);
}
inline void vx_cond_free(vx_cond* c) { vx_thread_sys.cond_free(c); }

// Wall-clock time ms milliseconds from now, for vx_cond_timed_wait.
vx_time_val vx_time_after_ms(int64_t ms);

// A thread started by the runtime: {entry, argument, result, identity}.
struct vx_thread {
    void* (*entry)(void*);
    void* arg;
    void* result;
    vx_thread_id id;
    int joinable;
};

// A detached thread running entry(arg); its record lives until the process ends.
// Stops the process when the thread cannot be started.
vx_thread* vx_thread_new(void* (*entry)(void*), void* arg);
// The same, giving none and the pthread error in *error when the start fails.
vx_thread* vx_thread_create(void* (*entry)(void*), void* arg, int* error);
// A joinable thread, or none and the pthread error in *error.
vx_thread* vx_thread_create_joinable(void* (*entry)(void*), void* arg, int* error);
// A joinable thread; its owner ends it with vx_thread_join_free.
vx_thread* vx_thread_new_joinable(void* (*entry)(void*), void* arg);
// Joins a joinable thread and frees its record; gives the thread's result.
void* vx_thread_join_free(vx_thread* thread);

// Blocking queue.
struct vx_async_queue {
    vx_atomic_t ref;
    vx_queue* queue;
    vx_mutex* mutex;
    vx_cond* cond;
    int closed;  // set once at shut-down: an empty queue gives none instead of waiting
};

vx_async_queue* vx_async_queue_new();
void vx_async_queue_push(vx_async_queue* q, void* data);
// Waits for a non-none item; gives none once the queue is closed and empty.
void* vx_async_queue_pop(vx_async_queue* q);
// Wakes every waiter; later pops take what is left, then give none without waiting.
void vx_async_queue_close(vx_async_queue* q);
void vx_async_queue_unref(vx_async_queue* q);

// Worker pool of fixed size; each pushed item goes to exactly one worker.
struct vx_thread_pool {
    void (*worker)(void* data, void* user);
    void* user;
    vx_async_queue* queue;
    int max_threads;
    int started;
    vx_thread** threads;
};

vx_thread_pool* vx_thread_pool_new(void (*worker)(void* data, void* user), int max_threads);
void vx_thread_pool_push(vx_thread_pool* pool, void* data);
// Stops the workers once they have worked off the items already queued, joins
// them and frees the pool.
void vx_thread_pool_free(vx_thread_pool* pool);
