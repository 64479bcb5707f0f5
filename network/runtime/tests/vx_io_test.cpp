/*
 * Feeds framed bytes into a watch over a socket pair and checks which packets come out, then
 * checks the opposite direction, formatting a body behind its head. A frame is a 4-byte big-endian
 * length, which counts itself, followed by the body. Received bodies reach collect, which stores
 * them in a global list that SetUp clears for each test. Bytes are passed straight to vx_io_recv,
 * so no event loop is needed.
 */
#include "vx_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_proto.h"

namespace {

std::vector<std::string> delivered;
int close_after = -1;  // frees the receive buffer after this many packets, as a close does

// Here w3 carries the address of the body and w4 its length. The bytes are copied out before the
// close, which frees the buffer they lie in.
int collect(vx_watch* w, intptr_t w3, intptr_t w4, intptr_t) {
    delivered.emplace_back(reinterpret_cast<const char*>(w3), size_t(w4));
    if (int(delivered.size()) == close_after) w->funcs->close(w, 0);
    return 0;
}

const vx_hl_funcs collect_funcs = {nullptr, collect, nullptr, nullptr, vx_hlio_format_body};

class VxIo : public testing::Test {
protected:
    void SetUp() override {
        delivered.clear();
        close_after = -1;
        int sp[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
        peer = sp[1];
        auto* sock = vx_new0<vx_socket>();
        // The watch is given sp[0] through this socket, so TearDown closes just the peer end by
        // hand.
        sock->fd = sp[0];
        sock->flags = VX_SOCK_STREAM | VX_SOCK_NONBLOCK;
        w = vx_io_create_watch(sock, &testproto::packet_proto, &collect_funcs);
        ASSERT_NE(w, nullptr);
        w->mproto = &testproto::msg_proto;
    }
    void TearDown() override {
        vx_watch_unref(w);
        close(peer);
    }
    vx_watch* w = nullptr;
    int peer = -1;
};

}  // namespace

TEST_F(VxIo, ReassemblesAStreamFedInChunksOfEverySize) {
    // Lengths off 4-byte boundaries force the compaction path.
    std::vector<std::string> bodies = {
        "", "a", "hello", std::string(37, 'x'), "0123456", std::string(1000, 'q'), "end"};
    std::string stream;
    for (auto& b : bodies) stream += testproto::frame(b);
    // The bodies add up to 1053 bytes and the seven heads to 28, so chunk sizes run from 1 to
    // 1081. Both positions must be back at 0 after each round, or the next one would start in the
    // middle of the buffer.
    for (size_t chunk = 1; chunk <= stream.size(); chunk++) {
        delivered.clear();
        for (size_t off = 0; off < stream.size(); off += chunk) {
            size_t n = std::min(chunk, stream.size() - off);
            ASSERT_EQ(vx_io_recv(w, stream.data() + off, int(n)), 0) << "chunk " << chunk;
        }
        ASSERT_EQ(delivered, bodies) << "chunk " << chunk;
        ASSERT_EQ(w->start_pos, 0);
        ASSERT_EQ(w->end_pos, 0);
    }
}

TEST_F(VxIo, ChunkLargerThanTheFreeRoomIsTakenInPasses) {
    std::string stream;
    std::vector<std::string> bodies;
    for (int i = 0; i < 5; i++) {
        bodies.push_back(std::string(50000, char('a' + i)));
        stream += testproto::frame(bodies.back());
    }
    // Five frames of 50004 bytes make 250020, more than the buffer holds, so one call has to
    // deliver packets and reuse the room before it can take the rest.
    ASSERT_GT(stream.size(), size_t(VX_IO_RBUF_SIZE));
    EXPECT_EQ(vx_io_recv(w, stream.data(), int(stream.size())), 0);
    EXPECT_EQ(delivered, bodies);
}

TEST_F(VxIo, GarbageOverflowAndCloseInsideTheCallbackEndTheStream) {
    // The explicit length 8 is needed because the literal starts with NUL bytes. The length field
    // reads 1, below the 4 bytes of the head.
    std::string bad("\0\0\0\1xxxx", 8);  // claims a packet shorter than its own head
    EXPECT_EQ(vx_io_recv(w, bad.data(), int(bad.size())), VX_E_PACKET);

    TearDown();
    SetUp();
    // A partial packet that can never fit the receive buffer.
    std::string head = testproto::frame(std::string(199000, 'p')).substr(0, VX_IO_RBUF_SIZE);
    // Filling the buffer is not yet an error, as the packet is merely incomplete. The next bytes
    // find no room and nothing to deliver, and that ends the stream.
    EXPECT_EQ(vx_io_recv(w, head.data(), int(head.size())), 0);
    EXPECT_EQ(vx_io_recv(w, "more", 4), VX_E_PACKET);

    TearDown();
    SetUp();
    close_after = 1;
    std::string two = testproto::frame("one") + testproto::frame("two");
    EXPECT_EQ(vx_io_recv(w, two.data(), int(two.size())), VX_E_PACKET);
    EXPECT_EQ(delivered, std::vector<std::string>{"one"});
    EXPECT_EQ(vx_io_recv(w, two.data(), int(two.size())), 0);  // ignored once closed
    EXPECT_EQ(delivered.size(), 1u);
}

namespace {

// A head of 12 bytes until the body length is known, then 4.
int shrinking_head(void*, int body_len, char* area, int size) {
    if (body_len < 0) return size >= 12 ? 12 : -1;
    std::memcpy(area, "HEAD", 4);
    return 4;
}

}  // namespace

TEST_F(VxIo, FormatPutsTheBodyRightAfterAShorterHead) {
    std::string body = "payload";
    char area[64];
    EXPECT_EQ(vx_io_format(w, &body, area, sizeof area), 4 + 7);
    uint32_t len;
    std::memcpy(&len, area, 4);
    EXPECT_EQ(ntohl(len), 11u);
    EXPECT_EQ(std::string(area + 4, 7), "payload");

    const vx_packet_proto shrinking = {testproto::check, testproto::parse, shrinking_head};
    w->pproto = &shrinking;
    // The body starts out behind 12 reserved bytes, but the final head takes 4, so the body has to
    // end up at offset 4: 4 + 7 = 11.
    EXPECT_EQ(vx_io_format(w, &body, area, sizeof area), 11);
    EXPECT_EQ(std::string(area, 11), "HEADpayload");
    // A body that does not fit is refused.
    std::string large(100, 'l');
    EXPECT_LT(vx_io_format(w, &large, area, sizeof area), 0);
}
