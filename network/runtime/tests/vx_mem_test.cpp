/*
 * Checks the guarded allocator, the BUG macros, and the linked list and queue. A block carries a
 * head and a tail magic plus its length, and vx_free compares them with what the caller passes. A
 * mismatch ends the process, so those cases run as death tests, driven by a table of ways to
 * damage a block.
 */
#include "vx_mem.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(VxMem, ZeroedBlockKeepsItsSizeAndFreesCleanly) {
    auto* p = static_cast<unsigned char*>(vx_malloc0(37));
    for (int i = 0; i < 37; i++) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(vx_block_size(p), 37u);
    std::memset(p, 0xAB, 40);  // the rounded-up area belongs to the caller
    // The size must be the 37 that was asked for, not the rounded 40. The fill above stopped just
    // short of the tail, so this free passes its checks.
    vx_free(p, 37);
    vx_free(nullptr, 12);
    __free(nullptr, 0);
}

// One row: allocate alloc bytes, apply damage, free with free_size, and expect message, a regular
// expression, on stderr.
struct BadFree {
    const char* name;
    size_t alloc;
    void (*damage)(unsigned char* block);
    size_t free_size;
    const char* message;
};

// googletest finds this by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const BadFree& c, std::ostream* os) { *os << c.name; }

class VxMemBadFree : public testing::TestWithParam<BadFree> {};

TEST_P(VxMemBadFree, StopsTheProcessWithItsMessage) {
    // This style runs the child by starting the test binary again, which avoids forking a process
    // that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BadFree& c = GetParam();
    EXPECT_EXIT(
        {
            auto* p = static_cast<unsigned char*>(vx_malloc(c.alloc));
            c.damage(p);
            vx_free(p, c.free_size);
        },
        testing::ExitedWithCode(255), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VxMemBadFree,
    testing::Values(
        BadFree{
            "WrongSize", 16, [](unsigned char*) {}, 20,
            "__free\\(\\), head->length\\(16\\) != size\\(20\\)!!!\nBUG\\(\\) at file:src/vx_mem"},
        // Size 1 owns 4 bytes; the 5th is the tail word.
        BadFree{"TailOverrun", 1, [](unsigned char* p) { p[4] = 0; }, 1,
                "__free\\(\\), tail->magic != MAGIC!!!"},
        BadFree{"HeadUnderrun", 8, [](unsigned char* p) { p[-8] = 0; }, 8,
                "__free\\(\\), head->magic != MAGIC!!!"}),
    [](const testing::TestParamInfo<BadFree>& i) { return std::string(i.param.name); });

TEST(VxMem, BugLinesNameTheUnitAndExitWithMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
// BUG expands where it is used, so defining the unit name here, after the include, is enough to
// change the reported file.
#define VX_UNIT "src/vx_test"
    EXPECT_EXIT(BUG(), testing::ExitedWithCode(255), "BUG\\(\\) at file:src/vx_test line:[0-9]+ !");
    int x = 3;
    EXPECT_EXIT(BUG_ON(x == 3), testing::ExitedWithCode(255),
                "BUG_ON\\(x == 3\\) at file:src/vx_test line:[0-9]+ !");
    // A false condition must let execution go on; this runs in the test process itself, so a wrong
    // exit would end the whole run.
    BUG_ON(x == 4);
#undef VX_UNIT
}

TEST(VxList, AppendDeleteAndQueueOrder) {
    int a = 1, b = 2, c = 3;
    vx_list* l = vx_list_append(nullptr, &a);
    l = vx_list_append(l, &b);
    l = vx_list_append(l, &c);
    EXPECT_EQ(l->data, &a);
    l = vx_list_delete_link(l, vx_list_find(l, &b));
    ASSERT_EQ(l->next->data, &c);
    EXPECT_EQ(l->next->prev, l);
    // Deleting the head returns the new head, so callers must store the result; the old pointer is
    // gone.
    l = vx_list_delete_link(l, l);
    EXPECT_EQ(l->data, &c);
    EXPECT_EQ(l->prev, nullptr);
    l = vx_list_delete_link(l, l);
    EXPECT_EQ(l, nullptr);

    vx_queue* q = vx_queue_new();
    EXPECT_EQ(vx_queue_pop_head(q), nullptr);
    vx_queue_push_tail(q, &a);
    vx_queue_push_tail(q, &b);
    vx_queue_push_tail(q, &c);
    EXPECT_EQ(q->length, 3u);
    EXPECT_EQ(vx_queue_pop_head(q), &a);
    EXPECT_EQ(vx_queue_pop_head(q), &b);
    EXPECT_EQ(q->length, 1u);
    vx_queue_free(q);  // frees the node holding &c, not c
    EXPECT_EQ(c, 3);
}
