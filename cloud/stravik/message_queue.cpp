/*
 * Moves a fixed set of preallocated nodes between two rings of equal capacity. A node leaves the
 * free ring by alloc, enters the message ring by push, leaves it by pop and goes back by free.
 * Both rings use the same take and put steps, in which a null slot means vacant. The pool has as
 * many nodes as a ring has slots, so nodes used in this order cannot overfill either ring.
 */
#include "message_queue.h"

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

void pause_1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

bool ring_init(message_queue_ring& ring, uint32_t capacity) {
    ring.slots = new (std::nothrow) std::atomic<message_queue_message*>[capacity];
    if (!ring.slots) return false;
    for (uint32_t i = 0; i < capacity; ++i) ring.slots[i].store(nullptr);
    ring.count.store(0);
    ring.read_index.store(0);
    ring.write_index.store(0);
    return true;
}

message_queue_message* ring_take(message_queue_ring& ring, uint32_t capacity) {
    // fetch_sub gives the value before the subtraction: 1 means this thread claimed the last node,
    // 0 or less that nothing is left and the claim is undone. Several losing takers can bring the
    // count below zero for a moment, hence the signed type.
    if (ring.count.fetch_sub(1) <= 0) {
        ring.count.fetch_add(1);
        return nullptr;
    }
    // The index runs on and wraps at 2^32. As capacity is a power of two, the slots stay in
    // sequence across the wrap: with capacity 8, index 4294967295 gives slot 7 and the next index,
    // 0, gives slot 0.
    auto& slot = ring.slots[ring.read_index.fetch_add(1) % capacity];
    message_queue_message* node;
    // The putter that reserved this slot may not have stored its node yet.
    while ((node = slot.load()) == nullptr) pause_1ms();
    slot.store(nullptr);
    return node;
}

void ring_put(message_queue_ring& ring, uint32_t capacity, message_queue_message* node) {
    auto& slot = ring.slots[ring.write_index.fetch_add(1) % capacity];
    // The taker of the previous node in this slot may not have cleared it yet.
    message_queue_message* expected = nullptr;
    while (!slot.compare_exchange_weak(expected, node)) {
        // A failed exchange has overwritten expected with the node it found; without the reset the
        // next try could replace a node that is not yet taken.
        expected = nullptr;
        pause_1ms();
    }
    ring.count.fetch_add(1);
}

}  // namespace

int message_queue_init(uint32_t requested, message_queue* queue) {
    if (!queue || requested == 0 || requested > MESSAGE_QUEUE_MAX) return -1;
    uint32_t capacity = 1;
    while (capacity < requested) capacity <<= 1;
    queue->node_size = sizeof(message_queue_message);
    queue->capacity = capacity;
    queue->pool = new (std::nothrow) message_queue_message[capacity]();
    // Nulled before either ring is set up, so the failure path can delete[] both arrays even if
    // the second ring was not reached.
    queue->free_ring.slots = nullptr;
    queue->message_ring.slots = nullptr;
    if (!queue->pool || !ring_init(queue->free_ring, capacity) ||
        !ring_init(queue->message_ring, capacity)) {
        delete[] queue->pool;
        delete[] queue->free_ring.slots;
        delete[] queue->message_ring.slots;
        queue->pool = nullptr;
        queue->free_ring.slots = queue->message_ring.slots = nullptr;
        return -1;
    }
    for (uint32_t i = 0; i < capacity; ++i) queue->free_ring.slots[i].store(&queue->pool[i]);
    queue->free_ring.count.store(int32_t(capacity));
    return 0;
}

message_queue_message* message_queue_message_alloc(message_queue* queue) {
    return ring_take(queue->free_ring, queue->capacity);
}

void message_queue_message_free(message_queue* queue, message_queue_message* node) {
    ring_put(queue->free_ring, queue->capacity, node);
}

void message_queue_push(message_queue* queue, message_queue_message* node) {
    ring_put(queue->message_ring, queue->capacity, node);
}

message_queue_message* message_queue_pop(message_queue* queue) {
    return ring_take(queue->message_ring, queue->capacity);
}

void message_queue_destroy(message_queue* queue) {
    if (!queue || !queue->pool) return;
    while (message_queue_message* node = message_queue_pop(queue)) {
        free(node->data);
        node->data = nullptr;
        message_queue_message_free(queue, node);
    }
    delete[] queue->free_ring.slots;
    delete[] queue->message_ring.slots;
    delete[] queue->pool;
    queue->pool = nullptr;
    queue->free_ring.slots = queue->message_ring.slots = nullptr;
}
