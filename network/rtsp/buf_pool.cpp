/*
 * Hands out reference-counted frame buffers from free lists, with one shared pool per size class
 * created on first request. A frame allocation takes a unit from its pool, or from the heap when
 * the frame is too large for one, and the last release sends it back the same way. Each unit in
 * use holds a reference on its pool, so the pool outlives its units. Free lists and counts are
 * guarded by the pool's mutex, the class table by a lock of its own.
 */
#include "buf_pool.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "frame/media_frame.h"
#include "rtsp_util.h"

// The header record has to fit in front of the body, and a multiple of 8 keeps the body 8-byte
// aligned behind the 16-byte aligned data area.
static_assert(FRM_HDR_ROOM >= sizeof(_NET_DEV_MEDIA_FRAME) && FRM_HDR_ROOM % 8 == 0);

namespace {

struct size_class {
    int units;  // in 400-byte units
    int batch;
    buf_pool* pool;
};

// Guards the pool pointers in the table. The sizes never change, so they are read without it.
std::mutex g_classes_lock;
size_class g_classes[BUF_POOL_CLASSES] = {
    {1, 64, nullptr}, {4, 64, nullptr}, {26, 64, nullptr}, {384, 16, nullptr}, {2624, 8, nullptr},
};

// Units are built by placement new in raw memory, so the destructor call and the release are
// separate steps.
void unit_free(buf_unit* u) {
    u->~buf_unit();
    my_free(u);
}

void pool_destroy(buf_pool* pool) {
    while (buf_unit* u = pool->free_list) {
        pool->free_list = u->next;
        --pool->free_count;
        unit_free(u);
    }
    if (pool->free_count != 0) rtsp_log(1, "buf pool: BUG()!!!!!!!");
    delete pool;
}

}  // namespace

void buf_pool_unref(buf_pool* pool) {
    if (pool->ref.fetch_sub(1) == 1) pool_destroy(pool);
}

// Picks the smallest class that fits: 1500 bytes skips the 400-byte class and gets 4 * 400 = 1600.
// The caller receives no reference of its own. A failed creation leaves the entry null, so the
// next request tries again.
buf_pool* buf_pl_get(int size) {
    int cls = 0;
    while (cls < BUF_POOL_CLASSES && g_classes[cls].units * 400 < size) ++cls;
    if (cls == BUF_POOL_CLASSES) {
        rtsp_log(1, "%s >>>>>>>>>> err, BUF_POOL SUPPORT MAX_MTU:%d, mtu:%d", __func__,
                 BUF_POOL_MAX_UNIT, size);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_classes_lock);
    size_class& c = g_classes[cls];
    if (c.pool) {
        // The free counts belong to each pool's own lock: only the sizes are logged here.
        for (const size_class& other : g_classes)
            if (other.pool)
                rtsp_log(4, "%s >>>>>>>>>> buf_pool_objs size:%d*400", __func__, other.units);
    } else {
        c.pool = buf_pool_new(c.units * 400, c.batch);
        if (c.pool)
            rtsp_log(4, "%s >>>>>>>>>> buf_pool_new size:%d*400, num:%d", __func__, c.units,
                     c.batch);
    }
    return c.pool;
}

buf_pool* buf_pool_new(int unit_size, int batch) {
    if (unit_size <= 0) return nullptr;
    buf_pool* pool = new (std::nothrow) buf_pool{};
    if (!pool) return nullptr;
    pool->unit_size = unit_size;
    pool->batch = batch;
    pool->locked = true;
    pool->ref = 1;
    // Filling needs no lock yet, because nobody else knows the pool.
    if (__buf_fill(pool, batch) != 0) {
        rtsp_log(1, "buf alloc failed");
        pool->ref = 1;
        pool_destroy(pool);
        return nullptr;
    }
    return pool;
}

// Running out of memory midway leaves the units made so far on the free list, correctly counted.
// Once the pool is shared, the caller must hold its lock.
int __buf_fill(buf_pool* pool, int count) {
    rtsp_log(4, ">>>>>>>>>>> __buf_fill, pool:%p, alloc:%d objs:%d size:%d*400, num:%d",
             static_cast<void*>(pool), pool->allocated, pool->free_count, pool->unit_size / 400,
             count);
    for (int i = 0; i < count; ++i) {
        // Unit header and data area share one block, which lets frm_mem_unit find the header from
        // the body address.
        void* mem = my_try_alloc(sizeof(buf_unit) + static_cast<size_t>(pool->unit_size));
        if (!mem) {
            rtsp_log(1, "buf oom!");
            return -1;
        }
        buf_unit* u = new (mem) buf_unit{};
        u->next = pool->free_list;
        pool->free_list = u;
        ++pool->free_count;
        ++pool->allocated;
    }
    return 0;
}

buf_unit* buf_pool_get(buf_pool* pool) {
    while (!pool->free_list)
        if (__buf_fill(pool, pool->batch) != 0) return nullptr;
    buf_unit* u = pool->free_list;
    pool->free_list = u->next;
    --pool->free_count;
    u->next = nullptr;
    u->ref = 1;
    u->pool = pool;
    // Keeps the pool alive while the unit is out; buf_pool_put drops this reference.
    pool->ref.fetch_add(1);
    return u;
}

// Returns -1 for null or for a unit without a pool, which frm_mem_free releases itself.
int buf_pool_put(buf_unit* unit) {
    buf_pool* pool = unit ? unit->pool : nullptr;
    if (!pool) return -1;
    {
        std::unique_lock<std::mutex> lock(pool->mutex, std::defer_lock);
        if (pool->locked) lock.lock();
        // Shrinks the pool after a peak: with a batch of 64, returned units are freed while more
        // than 1280 exist, and kept from then on.
        if (pool->allocated > 20 * pool->batch) {
            unit_free(unit);
            --pool->allocated;
        } else {
            unit->next = pool->free_list;
            pool->free_list = unit;
            ++pool->free_count;
        }
    }
    // Must come after the lock's scope: the last reference destroys the pool together with its
    // mutex.
    buf_pool_unref(pool);
    return 0;
}

// The frame size includes the header room: 1048576 leaves 1048576 - 40 = 1048536 bytes for the
// body.
uint32_t frm_mem_size(const frm_buf_parm* parm, int, uint32_t* capacity, uint32_t* hdr_room) {
    uint32_t cap = parm->frame_size - FRM_HDR_ROOM;
    if (capacity) *capacity = cap;
    if (hdr_room) *hdr_room = FRM_HDR_ROOM;
    return cap;
}

frm_mem* frm_mem_alloc(frm_mem* out, const frm_buf_parm* parm, uint32_t capacity,
                       uint32_t hdr_room) {
    out->hdr_room = hdr_room;
    out->capacity = capacity;
    out->body = nullptr;
    buf_pool* pool = parm->pool;
    buf_unit* u = nullptr;
    // Room and body must fit together. When the pool cannot supply a unit there is no fall back to
    // the heap; body stays null, which callers must check.
    if (pool && capacity + hdr_room <= static_cast<uint32_t>(pool->unit_size)) {
        std::unique_lock<std::mutex> lock(pool->mutex, std::defer_lock);
        if (pool->locked) lock.lock();
        u = buf_pool_get(pool);
    } else if (capacity <= FRM_HEAP_MAX && hdr_room <= FRM_HEAP_MAX) {
        // Larger than a pooled unit: a unit of its own on the heap, without a pool.
        void* mem = my_try_alloc(sizeof(buf_unit) + size_t{capacity} + hdr_room);
        if (mem) {
            u = new (mem) buf_unit{};
            u->ref = 1;
        }
    }
    if (u)
        out->body = u->data + hdr_room;
    else
        FRM_ASSERT_FAIL("0");
    return out;
}

buf_unit* frm_mem_unit(const frm_mem* mem) {
    if (!mem || !mem->body) return nullptr;
    // Undoes the address calculation of frm_mem_alloc, so body and hdr_room must still hold the
    // values set there.
    return reinterpret_cast<buf_unit*>(mem->body - mem->hdr_room - offsetof(buf_unit, data));
}

void frm_mem_free(frm_mem* mem) {
    buf_unit* u = frm_mem_unit(mem);
    if (!u) return;
    // Only the holder of the last reference goes on to release the unit.
    if (u->ref.fetch_sub(1) != 1) return;
    if (u->pool)
        buf_pool_put(u);
    else
        unit_free(u);
}
