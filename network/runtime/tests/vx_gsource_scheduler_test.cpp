/*
 * Checks how a scheduler spreads records over its loops by load, and that a data_io_loop runs
 * attached records on its own thread. The scheduler tests create records, add them with a weight,
 * and read the slot loads directly, holding the scheduler's lock throughout. The records stay
 * owned by the test, which drops its references after the scheduler is freed. The loop test
 * attaches one timed record and lets its dispatch report which thread it ran on.
 */
#include "vx_gsource_scheduler.h"

#include "log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Matches by loop pointer, so a record whose loop belongs to no slot gives -1.
int slot_of(vx_gsource_scheduler* s, vx_gsource* g) {
    for (uint32_t i = 0; i < s->count; i++)
        if (s->slots[i].loop == g->loop) return int(i);
    return -1;
}

}  // namespace

TEST(VxGsourceScheduler, PlacesOnTheLeastLoadedSlotAndDeletesOnce) {
    vx_gsource_scheduler* s = vx_gsource_scheduler_new(4);
    std::vector<vx_gsource*> records;
    vx_mutex_lock(s->lock);
    for (int i = 0; i < 5; i++) {
        records.push_back(vx_gsource_new(0, sizeof(vx_gsource), -1));
        vx_gsource_scheduler_add(s, records.back(), 5);
    }
    std::vector<int> slots;
    for (auto* g : records) slots.push_back(slot_of(s, g));
    // Ties go to the lowest index: the first four records fill slots 0 to 3 with 5 each, and the
    // fifth finds them equal and returns to slot 0, making it 10.
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 0}));
    EXPECT_EQ(s->total_load, 25u);
    EXPECT_EQ(s->slots[0].load, 10u);

    // A record already on a loop stays there but its weight still counts.
    vx_gsource_scheduler_add(s, records[0], 1);
    EXPECT_EQ(slot_of(s, records[0]), 0);
    // The extra weight lands on the least loaded slot, 5 + 1 = 6, although the record itself stays
    // on slot 0.
    EXPECT_EQ(s->slots[1].load, 6u);

    vx_gsource_scheduler_del(s, records[4]);
    EXPECT_EQ(s->slots[0].load, 5u);
    {
        VxLogCapture log;
        vx_gsource_scheduler_del(s, records[4]);
        EXPECT_EQ(log.lines(), "Can't del nonexistent gsource object in scheduler.");
    }
    EXPECT_EQ(s->slots[0].load, 5u);
    // 25 + 1 for the repeated add - 5 for the one delete that counted = 21.
    EXPECT_EQ(s->total_load, 21u);
    vx_mutex_unlock(s->lock);
    vx_gsource_scheduler_free(s);
    for (auto* g : records) {
        EXPECT_EQ(g->refs, 1);
        vx_gsource_unref(g);
    }
}

TEST(VxGsourceScheduler, TwoSlotsAlternate) {
    vx_gsource_scheduler* s = vx_gsource_scheduler_new(2);
    vx_mutex_lock(s->lock);
    std::vector<vx_gsource*> records;
    for (int i = 0; i < 4; i++) {
        records.push_back(vx_gsource_new(0, sizeof(vx_gsource), -1));
        vx_gsource_scheduler_add(s, records.back(), 3);
        EXPECT_EQ(slot_of(s, records.back()), i % 2);
    }
    for (auto* g : records) vx_gsource_scheduler_del(s, g);
    EXPECT_EQ(s->total_load, 0u);
    vx_mutex_unlock(s->lock);
    vx_gsource_scheduler_free(s);
    for (auto* g : records) vx_gsource_unref(g);
}

TEST(DataIoLoop, PublishesItsThreadAndRunsRecordsThere) {
    data_io_loop* io = data_io_loop_new();
    ASSERT_NE(io->thread_id, 0);
    EXPECT_EQ(data_io_loop_is_current(io), 0);
    // The head must stay the first member, because the record is allocated as a vx_gsource and
    // dispatch casts the event pointer back to rec.
    struct rec {
        vx_gsource head;
        data_io_loop* io;
        std::atomic<int> on_loop;
    };
    auto* r = reinterpret_cast<rec*>(vx_gsource_new(0, sizeof(rec), -1));
    r->io = io;
    r->on_loop = -1;
    r->head.timeout_ms = 1;
    r->head.dispatch = [](vx_event* e, int, void*) {
        auto* self = reinterpret_cast<rec*>(e);
        self->on_loop = data_io_loop_is_current(self->io);
        return 0;
    };
    // Every field is set before this call, since the loop thread may dispatch the record as soon
    // as it is attached.
    vx_gsource_attach(&r->head, io->loop);
    for (int i = 0; i < 5000 && r->on_loop == -1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(r->on_loop, 1);
    data_io_loop_free(io);
    vx_gsource_unref(&r->head);
}
