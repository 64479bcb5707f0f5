/*
 * Checks the buffer pool from three sides: lookup of shared pools by size, growth and shrinking of
 * a private pool, and frame memory built on a pooled unit. The shared pools outlive a single test,
 * so the last test compares free counts before and after instead of expecting fixed numbers.
 */
#include "buf_pool.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BufPool, ClassesAndSharedPool) {
    LogCapture log;
    testing::internal::CaptureStdout();
    buf_pool* a = buf_pl_get(FRM_FRAME_SIZE);
    buf_pool* b = buf_pl_get(FRM_FRAME_SIZE);
    // One byte over the largest unit size gives no pool; the complaint must reach the log, not
    // stdout.
    EXPECT_EQ(buf_pl_get(1049601), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string out = log.lines();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->unit_size, 1049600);
    EXPECT_NE(out.find("buf_pool_objs size:2624*400"), std::string::npos);
    EXPECT_NE(out.find("MAX_MTU:1049600, mtu:1049601"), std::string::npos);
    buf_pool* small = buf_pl_get(1);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->unit_size, 400);
}

TEST(BufPool, GrowsByBatchAndFreesBeyondBound) {
    buf_pool* pool = buf_pool_new(1000, 8);
    ASSERT_NE(pool, nullptr);
    std::vector<buf_unit*> units;
    for (int i = 0; i < 9; ++i) units.push_back(buf_pool_get(pool));
    // Nine units need two batches of 8, which leaves 16 - 9 = 7 free; the count of 10 is one
    // reference per unit out plus the creator's own.
    EXPECT_EQ(pool->allocated, 16);
    EXPECT_EQ(pool->free_count, 7);
    EXPECT_EQ(pool->ref.load(), 10);
    // Takes 152 more, 161 in all, so a 21st batch is needed: 168 allocated, 7 free.
    for (int i = 0; i < 160 - 9 + 1; ++i) units.push_back(buf_pool_get(pool));
    EXPECT_EQ(pool->allocated, 168);
    // Above 20 batches in all, a returned unit is freed.
    ASSERT_EQ(buf_pool_put(units.back()), 0);
    units.pop_back();
    EXPECT_EQ(pool->allocated, 167);
    EXPECT_EQ(pool->free_count, 7);
    // Seven more returns are freed, from 167 down to 160; the next one goes to the free list
    // instead.
    while (pool->allocated > 160) {
        buf_pool_put(units.back());
        units.pop_back();
    }
    int free_before = pool->free_count;
    buf_pool_put(units.back());
    units.pop_back();
    EXPECT_EQ(pool->allocated, 160);
    EXPECT_EQ(pool->free_count, free_before + 1);
    for (buf_unit* u : units) buf_pool_put(u);
    EXPECT_EQ(pool->ref.load(), 1);
    buf_pool_unref(pool);
    // A zeroed unit belongs to no pool, so returning it must fail.
    buf_unit orphan{};
    EXPECT_EQ(buf_pool_put(&orphan), -1);
}

TEST(BufPool, FrameMemoryRoundTrip) {
    buf_pool* pool = buf_pl_get(FRM_FRAME_SIZE);
    frm_buf_parm parm{pool, FRM_FRAME_SIZE, frm_mem_size, frm_mem_alloc, frm_mem_free};
    uint32_t cap = 0, room = 0;
    EXPECT_EQ(frm_mem_size(&parm, FRM_MEM_KIND_FRAME, &cap, &room), FRM_FRAME_SIZE - FRM_HDR_ROOM);
    EXPECT_EQ(room, FRM_HDR_ROOM);
    int free_before = pool->free_count;
    frm_mem mem;
    frm_mem_alloc(&mem, &parm, cap, room);
    ASSERT_NE(mem.body, nullptr);
    mem.body[cap - 1] = 1;  // the whole capacity is usable
    EXPECT_EQ(frm_mem_unit(&mem)->pool, pool);
    EXPECT_EQ(pool->free_count, free_before - 1);
    frm_mem_free(&mem);
    EXPECT_EQ(pool->free_count, free_before);
    // Releasing memory that was never allocated must do nothing; getting past this call is the
    // check.
    frm_mem none{};
    frm_mem_free(&none);
}

}  // namespace
