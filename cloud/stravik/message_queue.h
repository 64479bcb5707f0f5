// A lock-free queue of frames between a link's threads: a fixed pool of
// nodes and two rings of node pointers (free nodes, queued messages), moved
// by atomic counters. Nothing waits for the queue to become non-empty or
// non-full; a thread that reserved a ring slot waits (1 ms sleeps) only for
// the one thread still finishing the neighbouring step on that slot.
//
// Usage: a producer allocs a node, sets data (its own malloc'ed buffer),
// length and spare words 0, and pushes; a consumer pops, uses and frees data,
// sets data to null and frees the node. Any number of threads may do either.
#pragma once

#include <atomic>
#include <cstdint>

struct message_queue_message {
    uint32_t length;
    void* data;  // malloc'ed by the producer; owned by the node while queued
    uint32_t spare1;
    uint32_t spare2;
};

struct message_queue_ring {
    std::atomic<message_queue_message*>* slots;
    std::atomic<int32_t> count;
    std::atomic<uint32_t> read_index;
    std::atomic<uint32_t> write_index;
};

struct message_queue {
    uint32_t node_size;  // 16 in the original 32-bit layout; sizeof here
    uint32_t capacity;   // power of two, 1..128
    message_queue_message* pool;
    message_queue_ring free_ring;
    message_queue_ring message_ring;
};

enum { MESSAGE_QUEUE_MAX = 128 };

// Capacity = the smallest power of two not below `requested`; a request of 0
// or above 128 is refused (-1), as is a shortage of memory (nothing kept).
int message_queue_init(uint32_t requested, message_queue* queue);
message_queue_message* message_queue_message_alloc(message_queue* queue);
void message_queue_message_free(message_queue* queue, message_queue_message* node);
void message_queue_push(message_queue* queue, message_queue_message* node);
message_queue_message* message_queue_pop(message_queue* queue);
// Frees the data of every queued message once, then the rings and the pool.
// No other thread may use the queue any more.
void message_queue_destroy(message_queue* queue);
