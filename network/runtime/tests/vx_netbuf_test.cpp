/*
 * Drives the outgoing message buffer through a scripted socket whose intake per call, or error
 * code, the tests change between steps. Bytes the socket takes collect in one string, so loss or
 * reordering shows up in a plain string comparison. With nothing queued a write goes to the socket
 * first and queues the leftover; flush later sends queued bytes through the same callback.
 */
#include "vx_netbuf.h"

#include <gtest/gtest.h>

#include <string>

#include "vx_types.h"

namespace {

// A socket that takes at most `budget` bytes per call (or fails).
struct fake_socket {
    // Zero, the default, acts as a blocked socket: fake_write appends nothing and returns 0.
    int budget = 0;
    int fail = 0;
    std::string out;
};

int fake_write(void* owner, const void* bytes, int n) {
    auto* s = static_cast<fake_socket*>(owner);
    if (s->fail) return s->fail;
    int take = n < s->budget ? n : s->budget;
    s->out.append(static_cast<const char*>(bytes), size_t(take));
    return take;
}

std::string filled(char c, int n) { return std::string(size_t(n), c); }

}  // namespace

TEST(VxNetBuf, BlockedSocketFillsSlotsThenDropsAndDrainsInOrder) {
    fake_socket s;
    vx_net_buf* b = vx_net_buf_alloc(fake_write);
    int pending = 0;
    std::string expect;
    // Small messages append to slot 0 until it is full.
    const int small = 1000;
    int written = 0;
    while (written + small <= VX_NET_BUF_SLOT_SIZE) {
        // The letter moves 12 places each step (1000 % 26), giving a, m, y and so on, so swapped
        // neighbours would change the result.
        std::string m = filled(char('a' + written % 26), small);
        ASSERT_EQ(vx_net_buf_write(b, &s, m.data(), small, &pending), small);
        EXPECT_EQ(pending, 1);
        expect += m;
        written += small;
    }
    EXPECT_EQ(b->write_index, 1);
    // Then whole slots: 1 to 7.
    const int big = 100000;
    for (int i = 1; i < VX_NET_BUF_SLOTS; i++) {
        std::string m = filled(char('A' + i), big);
        ASSERT_EQ(vx_net_buf_write(b, &s, m.data(), big, &pending), big) << i;
        expect += m;
    }
    EXPECT_EQ(b->full, 1);
    EXPECT_EQ(b->pending, int(expect.size()));
    std::string ninth = filled('z', big);
    // A full buffer refuses the whole message with 0 instead of keeping part of it, so the pending
    // count must not move.
    EXPECT_EQ(vx_net_buf_write(b, &s, ninth.data(), big, &pending), 0);
    EXPECT_EQ(b->pending, int(expect.size()));

    // The socket takes a little at a time; everything leaves in order.
    s.budget = 70001;
    int r;
    while ((r = vx_net_buf_flush(b, &s)) > 0) {
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(s.out, expect);
    EXPECT_EQ(b->read_index, VX_NET_BUF_SLOTS);
    EXPECT_EQ(b->full, 0);
    EXPECT_EQ(b->pending, 0);

    // Empty again: straight to the socket.
    ASSERT_EQ(vx_net_buf_write(b, &s, "xyz", 3, &pending), 3);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(s.out.substr(s.out.size() - 3), "xyz");
    vx_net_buf_free(b);
}

TEST(VxNetBuf, PartialSendQueuesTheRestAheadOfLaterMessages) {
    fake_socket s;
    s.budget = 5;
    vx_net_buf* b = vx_net_buf_alloc(fake_write);
    int pending = 0;
    // The result is 10 although the socket took 5, because queued bytes count as accepted; pending
    // reports the leftover.
    ASSERT_EQ(vx_net_buf_write(b, &s, "0123456789", 10, &pending), 10);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(s.out, "01234");
    ASSERT_EQ(vx_net_buf_write(b, &s, "abc", 3, &pending), 3);
    EXPECT_EQ(s.out, "01234");  // queued behind the rest, not sent past it
    // Flush returns the bytes still queued: "56789" plus "abc" makes 8, this call sends 5 and
    // leaves 3, the next leaves 0.
    EXPECT_EQ(vx_net_buf_flush(b, &s), 3);
    EXPECT_EQ(vx_net_buf_flush(b, &s), 0);
    EXPECT_EQ(s.out, "0123456789abc");
    vx_net_buf_free(b);
}

TEST(VxNetBuf, LimitsAndErrors) {
    fake_socket s;
    vx_net_buf* b = vx_net_buf_alloc(fake_write);
    int pending = 0;
    std::string huge(VX_NET_BUF_SLOT_SIZE + 1, 'h');
    EXPECT_EQ(vx_net_buf_write(b, &s, huge.data(), int(huge.size()), &pending), VX_E_TOO_BIG);
    // Exactly one slot is still accepted. The budget is 0, so it stays queued and gives the
    // failing flush below something to send.
    EXPECT_EQ(vx_net_buf_write(b, &s, huge.data(), VX_NET_BUF_SLOT_SIZE, &pending),
              VX_NET_BUF_SLOT_SIZE);
    EXPECT_EQ(vx_net_buf_write(b, &s, "", 0, &pending), 0);
    s.fail = -32;
    EXPECT_EQ(vx_net_buf_flush(b, &s), -32);
    vx_net_buf_free(b);
    b = vx_net_buf_alloc(fake_write);
    // With nothing queued the write reaches the socket at once, so the socket's error is the
    // write's own result.
    EXPECT_EQ(vx_net_buf_write(b, &s, "ab", 2, &pending), -32);
    vx_net_buf_free(b);
}
