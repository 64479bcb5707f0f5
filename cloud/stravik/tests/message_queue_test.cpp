#include "message_queue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Queue {
    message_queue q{};
    explicit Queue(uint32_t n) { EXPECT_EQ(message_queue_init(n, &q), 0); }
    ~Queue() { message_queue_destroy(&q); }
};

message_queue_message* push_value(message_queue* q, uint32_t value) {
    message_queue_message* node = message_queue_message_alloc(q);
    if (!node) return nullptr;
    node->data = malloc(sizeof value);
    memcpy(node->data, &value, sizeof value);
    node->length = sizeof value;
    node->spare1 = node->spare2 = 0;
    message_queue_push(q, node);
    return node;
}

// Pops one message; its value, or -1 when the queue is empty.
int64_t pop_value(message_queue* q) {
    message_queue_message* node = message_queue_pop(q);
    if (!node) return -1;
    uint32_t value;
    memcpy(&value, node->data, sizeof value);
    free(node->data);
    node->data = nullptr;
    message_queue_message_free(q, node);
    return value;
}

}  // namespace

TEST(MessageQueue, CapacityIsTheNextPowerOfTwo) {
    struct Case {
        uint32_t requested;
        int result;
        uint32_t capacity;
    } cases[] = {{1, 0, 1},     {3, 0, 4},  {64, 0, 64}, {100, 0, 128},
                 {128, 0, 128}, {0, -1, 0}, {129, -1, 0}};
    for (const auto& c : cases) {
        message_queue q{};
        ASSERT_EQ(message_queue_init(c.requested, &q), c.result) << c.requested;
        if (c.result != 0) continue;
        EXPECT_EQ(q.capacity, c.capacity);
        std::vector<message_queue_message*> taken;
        while (auto* node = message_queue_message_alloc(&q)) taken.push_back(node);
        EXPECT_EQ(taken.size(), c.capacity);
        for (auto* node : taken) message_queue_message_free(&q, node);
        message_queue_destroy(&q);
    }
}

TEST(MessageQueue, ExhaustedPoolRecoversWhenANodeIsFreed) {
    Queue q(64);
    std::vector<message_queue_message*> taken;
    for (int i = 0; i < 64; ++i) taken.push_back(message_queue_message_alloc(&q.q));
    EXPECT_EQ(std::set<message_queue_message*>(taken.begin(), taken.end()).size(), 64u);
    EXPECT_EQ(message_queue_message_alloc(&q.q), nullptr);
    EXPECT_EQ(q.q.free_ring.count.load(), 0);  // the refused alloc gave its count back
    message_queue_message_free(&q.q, taken.back());
    taken.pop_back();
    EXPECT_NE(message_queue_message_alloc(&q.q), nullptr);
    for (auto* node : taken) message_queue_message_free(&q.q, node);
}

TEST(MessageQueue, PopOnEmptyQueueGivesNullAndKeepsCountAtZero) {
    Queue q(64);
    EXPECT_EQ(message_queue_pop(&q.q), nullptr);
    EXPECT_EQ(message_queue_pop(&q.q), nullptr);
    EXPECT_EQ(q.q.message_ring.count.load(), 0);
}

TEST(MessageQueue, KeepsOrderAcrossIndexWrapAround) {
    Queue q(4);
    // Many rounds through a small ring, a few messages at a time.
    uint32_t next_in = 0, next_out = 0;
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 3; ++i) ASSERT_NE(push_value(&q.q, next_in++), nullptr);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(pop_value(&q.q), next_out++);
    }
    EXPECT_EQ(pop_value(&q.q), -1);
}

TEST(MessageQueue, DestroyFreesQueuedDataOnce) {
    // Under ASan a double free or a leak of the queued buffers fails this test.
    message_queue q{};
    ASSERT_EQ(message_queue_init(8, &q), 0);
    for (uint32_t i = 0; i < 5; ++i) push_value(&q, i);
    message_queue_destroy(&q);
    EXPECT_EQ(q.pool, nullptr);
    message_queue_destroy(&q);  // a second destroy does nothing
}

TEST(MessageQueue, ConcurrentProducersLoseAndDuplicateNothing) {
    Queue q(64);
    constexpr uint32_t kEach = 10000;
    std::atomic<int> producers_left{2};
    auto produce = [&](uint32_t base) {
        for (uint32_t i = 0; i < kEach; ++i)
            while (!push_value(&q.q, base + i)) std::this_thread::yield();
        --producers_left;
    };
    std::vector<uint32_t> seen;
    std::thread consumer([&] {
        for (;;) {
            int64_t v = pop_value(&q.q);
            if (v >= 0) {
                seen.push_back(uint32_t(v));
                continue;
            }
            if (producers_left.load() == 0 && q.q.message_ring.count.load() <= 0) break;
            std::this_thread::yield();
        }
    });
    std::thread a(produce, 0), b(produce, 1000000);
    a.join();
    b.join();
    consumer.join();
    ASSERT_EQ(seen.size(), 2 * kEach);
    std::set<uint32_t> unique(seen.begin(), seen.end());
    EXPECT_EQ(unique.size(), 2 * kEach);
    // Each producer's messages come out in its own order.
    uint32_t last_a = 0, last_b = 1000000;
    bool first_a = true, first_b = true;
    for (uint32_t v : seen) {
        uint32_t& last = v < 1000000 ? last_a : last_b;
        bool& first = v < 1000000 ? first_a : first_b;
        if (!first) {
            EXPECT_GT(v, last);
        }
        last = v;
        first = false;
    }
    EXPECT_EQ(q.q.free_ring.count.load(), 64);
}
