/*
 * Runs an io_watch on one end of a non-blocking socket pair, with a spawned loop thread calling it
 * back while the test thread plays the peer on the other end. The callbacks record into a shared
 * Seen, which tests poll because results arrive asynchronously. The fixture also compares live
 * allocations before and after, so a leaked block or message fails whichever test caused it.
 */
#include "io_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtsp_util.h"
#include "rtspwatch.h"

namespace {

// Filled by the callbacks and read by the test thread: codes only under m, the counters without
// it.
struct Seen {
    std::mutex m;
    std::vector<int> codes;
    std::atomic<int> closed{0};
    std::atomic<int> destroyed{0};
};

int on_message(io_watch*, rtsp_message* msg, void* user) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> lock(s->m);
    // Responses record their status and other messages their negated channel, so one list shows
    // kind and order: 200, then -1 for data on channel 1.
    s->codes.push_back(msg->type == RTSP_MESSAGE_RESPONSE ? static_cast<int>(msg->code)
                                                          : -msg->channel);
    return 0;
}
int on_closed(io_watch*, void* user) {
    ++static_cast<Seen*>(user)->closed;
    return 0;
}
void on_destroy(void* user) { ++static_cast<Seen*>(user)->destroyed; }

// Tries for about two seconds (400 times 5 ms), then once more. No lock is held around ok, so a
// predicate reading codes must take the mutex itself.
template <class F>
bool eventually(F&& ok) {
    for (int i = 0; i < 400; ++i) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ok();
}

class IoWatch : public testing::Test {
protected:
    void SetUp() override {
        // Counted before the loop exists, so the loop's own allocations must be gone by the end
        // too.
        live_before = my_alloc_live();
        loop = vx_new0<vx_gsource_loop>();
        ASSERT_EQ(vx_gsource_loop_init(loop), 0);
        thread = vx_event_loop_spawn(loop);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sp), 0);
        watch = io_watch_new(sp[0], on_message, on_closed, nullptr, &seen, on_destroy);
        ASSERT_EQ(vx_gsource_attach(&watch->base, loop), 1);
    }
    void TearDown() override {
        vx_gsource_detach(&watch->base, loop);
        vx_gsource_unref(&watch->base);
        vx_event_loop_stop(loop, thread);
        vx_gsource_loop_free(loop);
        EXPECT_EQ(seen.destroyed.load(), 1);
        close(sp[1]);
        // Queued blocks, the reader and its messages all went back through my_free.
        EXPECT_EQ(my_alloc_live(), live_before);
    }
    // Returns once want bytes are in, or with fewer after 2000 tries; the last read may overshoot.
    // The socket is non-blocking, so an empty read fails at once and is retried.
    std::string drain(size_t want) {
        std::string got;
        char buf[65536];
        for (int i = 0; i < 2000 && got.size() < want; ++i) {
            ssize_t n = read(sp[1], buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return got;
    }
    long live_before = 0;
    vx_gsource_loop* loop = nullptr;
    vx_thread* thread = nullptr;
    int sp[2];
    Seen seen;
    io_watch* watch = nullptr;
};

TEST_F(IoWatch, MessagesArriveWholeAcrossSegments) {
    // The explicit length 6 keeps the zero byte inside the frame: '$', channel 1, length 0x0002,
    // "hi".
    const std::string text = std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n") +
                             std::string("$\x01\x00\x02hi", 6) +
                             "RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n\r\n";
    for (char c : text) {
        ASSERT_EQ(write(sp[1], &c, 1), 1);
        // Pausing after each line gives the loop time to read an incomplete message.
        if (c == '\n') std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(seen.m);
        return seen.codes.size() == 3;
    }));
    std::lock_guard<std::mutex> lock(seen.m);
    EXPECT_EQ(seen.codes, (std::vector<int>{200, -1, 404}));
}

TEST_F(IoWatch, RequestWrittenAtOnceWithoutWriteInterest) {
    rtsp_message req{};
    rtsp_message_init_request(&req, RTSP_OPTIONS, "rtsp://h/");
    rtsp_message_add_header(&req, RTSP_HDR_CSEQ, "1");
    ASSERT_EQ(rtsp_watch_send_message(&req, watch), 0);
    rtsp_message_unset(&req);
    EXPECT_EQ(watch->queue->length, 0u);
    EXPECT_FALSE(vx_event_get_events(&watch->base) & VX_EV_WRITE);
    std::string got = drain(20);
    // rfind from position 0 matches only at the start, making this a prefix test.
    EXPECT_EQ(got.rfind("OPTIONS rtsp://h/ RTSP/1.0\r\nCSeq: 1\r\n", 0), 0u);
    EXPECT_EQ(rtsp_watch_send_message(nullptr, watch), RTSP_EINVAL);
    EXPECT_EQ(rtsp_watch_send_message(&req, nullptr), RTSP_EINVAL);
}

TEST_F(IoWatch, RequestTooLongForItsBlockIsNotSentInPart) {
    rtsp_message req{};
    rtsp_message_init_request(&req, RTSP_DESCRIBE, ("rtsp://h/" + std::string(4100, 'p')).c_str());
    rtsp_message_add_header(&req, RTSP_HDR_CSEQ, "1");
    EXPECT_EQ(rtsp_watch_send_message(&req, watch), RTSP_ERROR);
    rtsp_message_unset(&req);
    EXPECT_EQ(watch->queue->length, 0u);
    char c;
    // An open, empty non-blocking socket gives -1; a partly sent request would give 1.
    EXPECT_EQ(read(sp[1], &c, 1), -1);  // nothing reached the peer
}

TEST_F(IoWatch, BackloggedDataIsQueuedFlushedInOrderAndBounded) {
    // Fill the socket so that further writes queue.
    std::string sent;
    int refused = 0;
    // Offers 2,000,000 bytes while nobody reads, enough to fill the socket and then the queue's
    // limit.
    for (int i = 0; i < 2000; ++i) {
        std::string chunk(1000, static_cast<char>('a' + i % 26));
        // The watch takes the block over even when it refuses it: nothing here frees it, and
        // TearDown's count would show a leak.
        auto* block = static_cast<uint8_t*>(my_memdup(chunk.data(), chunk.size()));
        int r = io_watch_write_data(watch, block, static_cast<uint32_t>(chunk.size()));
        if (r == 0)
            sent += chunk;
        else
            ++refused;
        ASSERT_TRUE(r == 0 || r == RTSP_EINTR) << r;
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(vx_event_get_events(&watch->base) & VX_EV_WRITE);
    std::string got = drain(sent.size());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    // The loop drops write interest on its own thread, possibly just after the last bytes were
    // read here, hence the polling.
    ASSERT_TRUE(eventually([&] { return !(vx_event_get_events(&watch->base) & VX_EV_WRITE); }));
}

TEST_F(IoWatch, PeerCloseEndsTheWatch) {
    close(sp[1]);
    sp[1] = socket(AF_UNIX, SOCK_STREAM, 0);  // keeps TearDown's close harmless
    ASSERT_TRUE(eventually([&] { return seen.closed.load() == 1; }));
}

}  // namespace
