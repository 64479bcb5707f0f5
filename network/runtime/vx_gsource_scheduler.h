// Source-loop threads: the source scheduler, which spreads records over a
// fixed set of loops by weight, and single data I/O loop threads.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "vx_event.h"

struct vx_gsource_slot {
    uint32_t load;
    vx_gsource_loop* loop;  // none when its loop could not be made
    vx_thread* thread;      // none when no thread runs it
};

struct vx_gsource_entry {
    uint32_t weight;
    vx_gsource* record;
    vx_gsource_slot* slot;
};

struct vx_gsource_scheduler {
    vx_gsource_slot* slots;
    vx_mutex* lock;  // taken by the callers of add and del
    uint32_t count;
    uint32_t total_load;
    vx_list* entries;  // newest first
};

// count loops, each with its own thread. Never fails.
vx_gsource_scheduler* vx_gsource_scheduler_new(uint32_t count);
// Caller holds scheduler->lock. Puts the record on the least loaded loop
// (the first of equals) and counts its weight there.
void vx_gsource_scheduler_add(vx_gsource_scheduler* s, vx_gsource* record, uint32_t weight);
// Caller holds scheduler->lock. Forgets the record, detaches it and takes its
// weight off; an unknown record is reported and changes nothing.
void vx_gsource_scheduler_del(vx_gsource_scheduler* s, vx_gsource* record);
// vx_event_loop_wait_closes on each loop: the descriptors that finalizes of its records queued
// for closing before the call are closed when it returns (or after timeout_ms a loop).
void vx_gsource_scheduler_wait_closes(vx_gsource_scheduler* s, int timeout_ms);
// Quits and joins every loop thread and frees the scheduler.
void vx_gsource_scheduler_free(vx_gsource_scheduler* s);

// One source loop with its own thread; thread_id is the loop thread's kernel
// thread id once it runs (0 before).
struct data_io_loop {
    vx_gsource_loop* loop;
    vx_thread* thread;
    volatile pid_t thread_id;
};

// Starts the thread and waits up to about 1.1 s for it to run.
data_io_loop* data_io_loop_new();
// Quits and joins the loop thread and frees the record.
void data_io_loop_free(data_io_loop* io);
// 1 when the calling thread is io's loop thread.
int data_io_loop_is_current(const data_io_loop* io);
