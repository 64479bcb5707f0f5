// Process-wide pools of fixed-size frame buffers, one pool per size class.
#pragma once

#include "rtsp_util.h"

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <mutex>

struct buf_unit;

struct buf_pool {
    buf_unit* free_list;
    int free_count;
    int unit_size;
    int batch;
    int allocated;  // free plus in use
    bool locked;
    std::atomic<int> ref;  // 1 for the pool itself plus one per unit in use
    std::mutex mutex;
};

struct buf_unit {
    buf_unit* next;
    buf_pool* pool;
    std::atomic<int> ref;
    // The data area follows (alignas keeps it 16-byte aligned).
    alignas(16) unsigned char data[];
};

// Description of one frame buffer as the unpack contexts hold it.
struct frm_mem {
    uint32_t hdr_room;
    uint32_t capacity;
    uint8_t* body;  // data area + hdr_room, or null
};

enum { FRM_MEM_KIND_FRAME = 3 };

// What a framer hands to its unpack context at creation.
struct frm_buf_parm {
    buf_pool* pool;
    uint32_t frame_size;
    uint32_t (*size)(const frm_buf_parm* parm, int kind, uint32_t* capacity, uint32_t* hdr_room);
    frm_mem* (*alloc)(frm_mem* out, const frm_buf_parm* parm, uint32_t capacity, uint32_t hdr_room);
    void (*release)(frm_mem* mem);
};

constexpr int BUF_POOL_CLASSES = 5;
constexpr int BUF_POOL_MAX_UNIT = 1049600;
constexpr uint32_t FRM_FRAME_SIZE = 1048576;
// Largest frame body frm_mem_alloc serves from the heap when it exceeds the pool's unit.
constexpr uint32_t FRM_HEAP_MAX = 16u << 20;
// Room in front of every frame body for the frame header record.
constexpr uint32_t FRM_HDR_ROOM = 40;

buf_pool* buf_pl_get(int size);
buf_pool* buf_pool_new(int unit_size, int batch);
int __buf_fill(buf_pool* pool, int count);
// The caller holds the pool's lock.
buf_unit* buf_pool_get(buf_pool* pool);
int buf_pool_put(buf_unit* unit);
// Drops a reference; the last one (the pool's own, once every unit is back) frees it.
void buf_pool_unref(buf_pool* pool);

// Bodies up to the pool's unit come from the pool, larger ones (up to FRM_HEAP_MAX) from
// the heap; frm_mem_free gives either back.
uint32_t frm_mem_size(const frm_buf_parm* parm, int kind, uint32_t* capacity, uint32_t* hdr_room);
frm_mem* frm_mem_alloc(frm_mem* out, const frm_buf_parm* parm, uint32_t capacity,
                       uint32_t hdr_room);
void frm_mem_free(frm_mem* mem);
// The unit that holds a frame body handed out by frm_mem_alloc.
buf_unit* frm_mem_unit(const frm_mem* mem);

// Failed internal check of the frame assembly: a diagnostic line, not fatal.
#define FRM_ASSERT_FAIL(text) \
    rtsp_log(1, "err: %s(%d) : %s => assert (%s)", __FILE__, __LINE__, __func__, text)
// The same for a check that a peer's packets fail at will: under the stream's limit.
#define FRM_ASSERT_FAIL_LIMITED(limit, text)                                                      \
    rtsp_log_limited((limit), 1, "err: %s(%d) : %s => assert (%s)", __FILE__, __LINE__, __func__, \
                     text)
