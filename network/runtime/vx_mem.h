// Guarded memory, fatal checks, lists and queues of the vx runtime.
//
// Every block carries a head {magic, length} and a tail magic word so that an
// overrun or a free with the wrong size is caught at vx_free time.
#pragma once

#include <cstddef>
#include <cstdint>

#define VX_MEM_MAGIC 0xF1F2F3F4u

[[noreturn]] void vx_bug(const char* file, int line);
[[noreturn]] void vx_bug_on(const char* cond, const char* file, int line);

// Each unit defines VX_UNIT (its source path) before using these.
#define BUG() vx_bug(VX_UNIT, __LINE__)
#define BUG_ON(cond)                                   \
    do {                                               \
        if (cond) vx_bug_on(#cond, VX_UNIT, __LINE__); \
    } while (0)

void* vx_malloc(size_t size);
void* vx_malloc0(size_t size);
void vx_free(void* block, size_t size);
// The historical name of vx_free; kept so callers read like the rest of the runtime.
inline void __free(void* block, size_t size) { vx_free(block, size); }

// Size the caller asked for, read back from a live block's head.
size_t vx_block_size(const void* block);

template <typename T>
T* vx_new0() {
    return static_cast<T*>(vx_malloc0(sizeof(T)));
}
template <typename T>
void vx_delete(T* p) {
    vx_free(p, sizeof(T));
}

struct vx_list {
    void* data;
    vx_list* next;
    vx_list* prev;
};

// Appends a node for data; gives the list's first node.
vx_list* vx_list_append(vx_list* list, void* data);
// Pushes a node for data in front; gives the new first node.
vx_list* vx_list_prepend(vx_list* list, void* data);
// Unlinks and frees link; gives the new first node.
vx_list* vx_list_delete_link(vx_list* list, vx_list* link);
vx_list* vx_list_find(vx_list* list, const void* data);

struct vx_queue {
    vx_list* head;
    vx_list* tail;
    uint32_t length;
};

vx_queue* vx_queue_new();
void vx_queue_push_tail(vx_queue* queue, void* data);
// Data of the head node, or none when the queue is empty.
void* vx_queue_pop_head(vx_queue* queue);
// Frees the nodes and the queue, never the data.
void vx_queue_free(vx_queue* queue);
