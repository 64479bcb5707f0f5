// Wraps malloc and free in guard words and builds the runtime's zeroed objects, doubly linked
// lists and queues on top. An allocation writes a head before the user's bytes and a tail word
// after them; the matching free checks both and ends the process on a mismatch. List and queue
// nodes are such blocks too, while the data pointers they carry are never freed here. Nothing here
// takes a lock, so sharing a list or queue between threads needs a lock of the caller's.
#define VX_UNIT "src/vx_mem"
#include "vx_mem.h"
#include "vx_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct head {
    uint32_t magic;
    uint32_t length;
};

// Rounds up to a multiple of 4, which places the tail word on a 4-byte boundary: 5 gives 8, and 8
// stays 8.
size_t rounded(size_t size) { return (size + 3) & ~size_t(3); }

void* guarded(size_t size, bool zero, int line) {
    size_t body = rounded(size);
    // For a request of 5 bytes this is 8 of head, 8 of body and 4 of tail, 20 in all.
    auto* h = static_cast<head*>(std::malloc(sizeof(head) + body + sizeof(uint32_t)));
    // The head stores the length in 32 bits, so a larger request is as fatal as a failed malloc;
    // callers never get a null block back.
    if (!h || size > UINT32_MAX) vx_bug(VX_UNIT, line);
    h->magic = VX_MEM_MAGIC;
    h->length = static_cast<uint32_t>(size);
    auto* user = reinterpret_cast<unsigned char*>(h + 1);
    if (zero) std::memset(user, 0, body);
    uint32_t tail = VX_MEM_MAGIC;
    std::memcpy(user + body, &tail, sizeof tail);
    return user;
}

}  // namespace

void vx_bug(const char* file, int line) {
    vx_log_printf(VX_LOG_FATAL, "BUG", file, line, "BUG() at file:%s line:%d !\n", file, line);
    std::exit(-1);
}

void vx_bug_on(const char* cond, const char* file, int line) {
    vx_log_printf(VX_LOG_FATAL, "BUG_ON", file, line, "BUG_ON(%s) at file:%s line:%d !\n", cond,
                  file, line);
    std::exit(-1);
}

void* vx_malloc(size_t size) { return guarded(size, false, __LINE__); }

void* vx_malloc0(size_t size) { return guarded(size, true, __LINE__); }

size_t vx_block_size(const void* block) { return reinterpret_cast<const head*>(block)[-1].length; }

// size must be the number first asked for, not the rounded one: a block made with 5 is freed with
// 5. A null block is accepted with any size.
void vx_free(void* block, size_t size) {
    if (!block) return;
    auto* h = reinterpret_cast<head*>(block) - 1;
    if (h->magic != VX_MEM_MAGIC) {
        VX_LOG(VX_LOG_FATAL, "__free(), head->magic != MAGIC!!!\n");
        BUG();
    }
    if (h->length != size) {
        VX_LOG(VX_LOG_FATAL, "__free(), head->length(%d) != size(%d)!!!\n", int(h->length),
               int(size));
        BUG();
    }
    uint32_t tail;
    // The tail is found from size, which is why the length check has to come first.
    std::memcpy(&tail, static_cast<unsigned char*>(block) + rounded(size), sizeof tail);
    if (tail != VX_MEM_MAGIC) {
        VX_LOG(VX_LOG_FATAL, "__free(), tail->magic != MAGIC!!!\n");
        BUG();
    }
    std::free(h);
}

// Walks to the end on each call, so the cost grows with the list; prepending takes constant time.
vx_list* vx_list_append(vx_list* list, void* data) {
    auto* node = vx_new0<vx_list>();
    node->data = data;
    if (!list) return node;
    vx_list* last = list;
    while (last->next) last = last->next;
    last->next = node;
    node->prev = last;
    return list;
}

vx_list* vx_list_prepend(vx_list* list, void* data) {
    auto* node = vx_new0<vx_list>();
    node->data = data;
    node->next = list;
    if (list) list->prev = node;
    return node;
}

vx_list* vx_list_delete_link(vx_list* list, vx_list* link) {
    if (!link) return list;
    if (link->prev) link->prev->next = link->next;
    if (link->next) link->next->prev = link->prev;
    // Removing the first node moves the start; removing the only node gives null, the empty list.
    if (link == list) list = link->next;
    vx_delete(link);
    return list;
}

vx_list* vx_list_find(vx_list* list, const void* data) {
    for (; list; list = list->next)
        if (list->data == data) return list;
    return nullptr;
}

vx_queue* vx_queue_new() { return vx_new0<vx_queue>(); }

void vx_queue_push_tail(vx_queue* queue, void* data) {
    auto* node = vx_new0<vx_list>();
    node->data = data;
    node->prev = queue->tail;
    if (queue->tail)
        queue->tail->next = node;
    else
        queue->head = node;
    queue->tail = node;
    queue->length++;
}

void* vx_queue_pop_head(vx_queue* queue) {
    vx_list* node = queue->head;
    // A null result can also be a queued null pointer; length tells the two apart.
    if (!node) return nullptr;
    queue->head = node->next;
    if (queue->head)
        queue->head->prev = nullptr;
    else
        queue->tail = nullptr;
    queue->length--;
    void* data = node->data;
    vx_delete(node);
    return data;
}

void vx_queue_free(vx_queue* queue) {
    if (!queue) return;
    while (queue->head) vx_queue_pop_head(queue);
    vx_delete(queue);
}
