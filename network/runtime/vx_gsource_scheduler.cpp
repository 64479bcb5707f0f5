// Runs source loops on threads of their own, either as a scheduler spreading records over several
// loops by weight or as one data I/O loop whose thread can be recognised. Adding a record keeps an
// entry with its weight and slot, from which removal undoes the same accounting. Neither call
// takes the scheduler's lock, so callers hold it around both. Both forms stop a loop through one
// shared sequence.
#define VX_UNIT "src/vx_gsource_scheduler"
#include "vx_gsource_scheduler.h"
#include "vx_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

void* source_loop_main(void* arg) {
    auto* loop = static_cast<vx_gsource_loop*>(arg);
    vx_gsource_loop_run(loop);
    return nullptr;
}

vx_gsource_loop* make_loop() {
    auto* loop = vx_new0<vx_gsource_loop>();
    if (vx_gsource_loop_init(loop) != 0) {
        vx_delete(loop);  // init freed what it had made
        return nullptr;
    }
    return loop;
}

// Quit makes the run return and the join ensures no thread is left in the loop; only then may the
// free release what the loop holds.
void stop_loop(vx_gsource_loop* loop, vx_thread* thread) {
    if (!loop) return;
    vx_gsource_loop_quit(loop);
    vx_thread_join_free(thread);
    vx_gsource_loop_free(loop);
}

}  // namespace

vx_gsource_scheduler* vx_gsource_scheduler_new(uint32_t count) {
    auto* s = vx_new0<vx_gsource_scheduler>();
    s->slots = static_cast<vx_gsource_slot*>(vx_malloc0(sizeof(vx_gsource_slot) * count));
    s->lock = vx_mutex_new();
    s->count = count;
    for (uint32_t i = count; i-- > 0;) {
        vx_gsource_slot* slot = &s->slots[i];
        slot->load = 0;
        slot->loop = make_loop();
        if (!slot->loop) continue;  // a slot without a loop runs no thread
        int err = 0;
        slot->thread = vx_thread_create_joinable(source_loop_main, slot->loop, &err);
        if (!slot->thread) VX_LOG(1, "Can't start loop thread: %s", std::strerror(err));
    }
    return s;
}

void vx_gsource_scheduler_add(vx_gsource_scheduler* s, vx_gsource* record, uint32_t weight) {
    // The total is the starting bound and only a strictly smaller load replaces the choice. With
    // loads 3, 1, 1 the bound goes 5, 3, 1 and the second slot wins. When no load is below the
    // total, as with a single slot, slot 0 stays chosen.
    uint32_t best = s->total_load;
    vx_gsource_slot* chosen = &s->slots[0];
    for (uint32_t i = 0; i < s->count; i++) {
        if (s->slots[i].load < best) {
            best = s->slots[i].load;
            chosen = &s->slots[i];
        }
    }
    if (chosen->loop) vx_gsource_attach(record, chosen->loop);
    chosen->load += weight;
    auto* entry = vx_new0<vx_gsource_entry>();
    entry->weight = weight;
    entry->record = record;
    entry->slot = chosen;
    s->total_load += weight;
    s->entries = vx_list_prepend(s->entries, entry);
}

void vx_gsource_scheduler_del(vx_gsource_scheduler* s, vx_gsource* record) {
    vx_list* node = s->entries;
    while (node && static_cast<vx_gsource_entry*>(node->data)->record != record) node = node->next;
    if (!node) {
        VX_LOG(1, "Can't del nonexistent gsource object in scheduler.");
        return;
    }
    auto* entry = static_cast<vx_gsource_entry*>(node->data);
    s->total_load -= entry->weight;
    s->entries = vx_list_delete_link(s->entries, node);
    if (record->loop) vx_gsource_detach(record, record->loop);
    entry->slot->load -= entry->weight;
    vx_delete(entry);
}

// The time-out counts for each loop in turn, so 4 loops with 500 ms may take 2 s.
void vx_gsource_scheduler_wait_closes(vx_gsource_scheduler* s, int timeout_ms) {
    for (uint32_t i = 0; s && i < s->count; i++)
        vx_event_loop_wait_closes(s->slots[i].loop, timeout_ms);
}

void vx_gsource_scheduler_free(vx_gsource_scheduler* s) {
    if (!s) return;
    for (uint32_t i = 0; i < s->count; i++) {
        if (s->slots[i].thread || s->slots[i].loop) stop_loop(s->slots[i].loop, s->slots[i].thread);
    }
    // The stopped loops have dropped their references, so a record may be gone by now; only the
    // entry is touched.
    while (s->entries) {
        vx_delete(static_cast<vx_gsource_entry*>(s->entries->data));
        s->entries = vx_list_delete_link(s->entries, s->entries);
    }
    vx_free(s->slots, sizeof(vx_gsource_slot) * s->count);
    vx_mutex_free(s->lock);
    vx_delete(s);
}

namespace {

void* data_io_main(void* arg) {
    auto* io = static_cast<data_io_loop*>(arg);
    // Stored before the loop runs, so that callbacks on it can already use
    // data_io_loop_is_current.
    __atomic_store_n(&io->thread_id, pid_t(syscall(SYS_gettid)), __ATOMIC_SEQ_CST);
    if (io->loop) vx_gsource_loop_run(io->loop);
    return nullptr;
}

}  // namespace

data_io_loop* data_io_loop_new() {
    auto* io = vx_new0<data_io_loop>();
    io->loop = make_loop();
    int err = 0;
    io->thread = vx_thread_create_joinable(data_io_main, io, &err);
    if (!io->thread) {
        vx_bug("src/data_io", __LINE__);
    }
    // Running out of tries is no failure: the object is returned with the id still 0.
    for (int i = 0; i < 11 && !__atomic_load_n(&io->thread_id, __ATOMIC_SEQ_CST); i++)
        usleep(100 * 1000);
    return io;
}

void data_io_loop_free(data_io_loop* io) {
    if (!io) return;
    if (io->loop) {
        stop_loop(io->loop, io->thread);
    } else {
        vx_thread_join_free(io->thread);
    }
    vx_delete(io);
}

int data_io_loop_is_current(const data_io_loop* io) {
    pid_t id = __atomic_load_n(&io->thread_id, __ATOMIC_SEQ_CST);
    // Id 0 means the thread has not stored its id yet, so no caller matches.
    return id != 0 && id == pid_t(syscall(SYS_gettid));
}
