// The data-transfer session and its framing against a raw peer on loopback that
// the tests drive byte by byte.
#include "data_trans.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "base/testing/closed_port.h"
#include "base/testing/open_files.h"
#include "runtime/tests/log_capture.h"
#include "runtime/tests/test_util.h"

namespace {

using std::chrono::milliseconds;
using testutil::wait_for;

// A device that accepts one connection and lets the test read and write bytes.
class RawPeer {
public:
    // Listening starts here, before any session exists, so a session's connect completes from the
    // backlog even if the test calls accept_one later.
    RawPeer() {
        lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // The port in the address is still 0, so the kernel picks a free one, and getsockname
        // below reads back which.
        bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(lfd_, 4);
        getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~RawPeer() {
        if (fd_ >= 0) close(fd_);
        close(lfd_);
    }
    int port() const { return port_; }
    // Waiting in poll first bounds the accept: a session that never connects gives false after 3 s
    // instead of hanging the test.
    bool accept_one() {
        pollfd p{lfd_, POLLIN, 0};
        if (poll(&p, 1, 3000) != 1) return false;
        fd_ = accept(lfd_, nullptr, nullptr);
        return fd_ >= 0;
    }
    void send_bytes(const std::vector<uint8_t>& b) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error rather than a SIGPIPE
        // that would end the test program. The ASSERT leaves only this helper; the calling test
        // records the failure and goes on.
        ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size()));
    }
    // One whole "$c" frame's payload, or empty after limit.
    std::vector<uint8_t> read_frame(int limit_ms = 3000) {
        auto end = std::chrono::steady_clock::now() + milliseconds(limit_ms);
        while (std::chrono::steady_clock::now() < end) {
            // A frame is complete once the 4-byte header and the length it states are both
            // buffered: a header ending in 00 0F needs 4 + 15 = 19 bytes. The two marker bytes are
            // not checked.
            if (in_.size() >= 4 && in_.size() >= 4u + base::be16(&in_[2])) {
                size_t n = base::be16(&in_[2]);
                std::vector<uint8_t> p(in_.begin() + 4, in_.begin() + 4 + long(n));
                // Bytes past this frame stay buffered for the next call, since one recv may bring
                // several frames.
                in_.erase(in_.begin(), in_.begin() + 4 + long(n));
                return p;
            }
            pollfd p{fd_, POLLIN, 0};
            // Short waits let the loop look at the deadline again, so a silent connection overruns
            // the limit by about 50 ms at most.
            if (poll(&p, 1, 50) == 1) {
                uint8_t buf[70000];
                ssize_t n = recv(fd_, buf, sizeof buf, 0);
                // A closed connection looks the same to the caller as a time-out, and so does a
                // frame with no payload.
                if (n <= 0) return {};
                in_.insert(in_.end(), buf, buf + n);
            }
        }
        return {};
    }
    void close_conn() {
        close(fd_);
        // Forgetting the number keeps the destructor from closing it a second time, when another
        // descriptor might already have it.
        fd_ = -1;
    }
    int fd() const { return fd_; }

private:
    int lfd_ = -1, fd_ = -1, port_ = 0;
    std::vector<uint8_t> in_;
};

// Wraps a payload as the wire carries it: 15 bytes become '$', 'c', 00, 0F and then the payload.
// The length field has 16 bits, so a payload must not exceed 65535 bytes.
std::vector<uint8_t> frame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f(4 + payload.size());
    f[0] = '$';
    f[1] = 'c';
    base::put_be16(&f[2], uint16_t(payload.size()));
    std::copy(payload.begin(), payload.end(), f.begin() + 4);
    return f;
}

// Builds a 12-byte head and the body, with the id at offset 0, the body length at 8 and zeros
// between. Passing declared makes the head lie about the length: msg(0x0303, {1, 2}, 4000) is 14
// bytes that claim a body of 4000. UINT32_MAX means the true size, so it cannot itself be
// declared.
std::vector<uint8_t> msg(uint16_t id, std::vector<uint8_t> body, uint32_t declared = UINT32_MAX) {
    std::vector<uint8_t> m(DATA_MSG_HEAD + body.size());
    base::put_be16(&m[0], id);
    base::put_be32(&m[8], declared == UINT32_MAX ? uint32_t(body.size()) : declared);
    std::copy(body.begin(), body.end(), m.begin() + DATA_MSG_HEAD);
    return m;
}

// What the callback saw, shared between the thread that delivers and the test. The three vectors
// grow together under the lock, so one index names the same delivery in each.
struct Seen {
    std::mutex lock;
    std::vector<int> statuses;                   // lock
    std::vector<std::vector<uint8_t>> messages;  // lock
    std::vector<std::chrono::steady_clock::time_point> at;
    int count() {
        std::lock_guard<std::mutex> g(lock);
        return int(statuses.size());
    }
    int status(size_t i) {
        std::lock_guard<std::mutex> g(lock);
        // 999 is no status the tests expect, so asking for a delivery that never came fails the
        // comparison instead of reading past the end.
        return i < statuses.size() ? statuses[i] : 999;
    }
};

void record(void* user, const uint8_t* m, uint32_t len, int status) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> g(s->lock);
    s->statuses.push_back(status);
    // The bytes are copied because the tests look at them after the callback has returned. A null
    // message becomes an empty entry, which keeps the indexes in step.
    s->messages.emplace_back(m, m + (m ? len : 0));
    s->at.push_back(std::chrono::steady_clock::now());
}

// Sets up a session without starting it, so that a test can still add an opening request. Declare
// it after the object passed as user: it is then destroyed first, and its kill ends the callbacks
// before that object goes.
struct Session {
    data_trans* t;
    explicit Session(int port, void* user, int timeout_s = 5, data_trans_cb cb = record) {
        t = qiv_data_trans_new();
        data_trans_params p{};
        strcpy(p.host, "127.0.0.1");
        p.port = port;
        p.timeout_s = timeout_s;
        p.user = user;
        p.callback = cb;
        data_trans_set_param(t, &p);
    }
    ~Session() {
        // The kill comes first because it still needs the session, which may be freed once this
        // reference is dropped. Tests that killed it themselves rely on a repeated kill being
        // harmless.
        __data_trans_kill(t);
        __data_trans_unref(t);
    }
};

TEST(DataTrans, OpeningRequestGoesOutFirstWithItsFlagsAndAnAnswerMakesTheSessionReady) {
    RawPeer peer;
    Seen seen;
    Session s(peer.port(), &seen);
    uint8_t body[3] = {7, 8, 9};
    ASSERT_EQ(data_trans_set_request(s.t, 0x0300, body, 3), 0);
    ASSERT_EQ(data_trans_start(s.t), 0);
    ASSERT_TRUE(peer.accept_one());
    auto req = peer.read_frame();
    // 12 bytes of head and 3 of body, which puts the last body byte at index 14.
    ASSERT_EQ(req.size(), 15u);
    EXPECT_EQ(base::be16(&req[0]), 0x0300);
    EXPECT_EQ(req[2], 1);
    EXPECT_EQ(req[3], 1);
    EXPECT_EQ(base::be32(&req[8]), 3u);
    EXPECT_EQ(req[14], 9);

    // Not ready before the device answered: the send fails and marks the session failed.
    auto data = msg(0x0302, {0, 0, 0, 1});
    EXPECT_EQ(data_trans_send(s.t, data.data()), -1);
    EXPECT_EQ(s.t->state, 2);
    // The answer arrives after the failed send and still makes the session ready, so state 2 is
    // not final.
    peer.send_bytes(frame(msg(0x0301, {0, 0, 0, 0})));
    ASSERT_TRUE(wait_for([&] { return seen.count() == 1; }));
    EXPECT_EQ(seen.status(0), 0);
    EXPECT_EQ(data_trans_send(s.t, data.data()), 0);
    auto got = peer.read_frame();
    while (!got.empty() && base::be16(&got[0]) == 0) got = peer.read_frame();  // keep-alives
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(base::be16(&got[0]), 0x0302);
    EXPECT_EQ(got[3], 0);
    // msg leaves offset 4 at zero, so a number above the opening request's shows that the session
    // numbers its messages itself.
    EXPECT_GT(base::be32(&got[4]), base::be32(&req[4]));
}

// The session's connection is held by one descriptor, the one the data loop watches: no
// duplicate of it is watched for the connect's end (a watched duplicate stays in its loop's
// epoll set after its close for as long as the connection is open, and the loop later takes
// that number off the set when another descriptor may hold it).
TEST(DataTrans, TheConnectionIsHeldByOneDescriptor) {
    RawPeer peer;
    Seen seen;
    Session s(peer.port(), &seen);
    uint8_t body[1] = {1};
    ASSERT_EQ(data_trans_set_request(s.t, 0x0300, body, 1), 0);
    ASSERT_EQ(data_trans_start(s.t), 0);
    ASSERT_TRUE(peer.accept_one());
    // Once the opening request has arrived the connect is over, so the count below sees the
    // settled state and not one in the middle of connecting.
    ASSERT_FALSE(peer.read_frame().empty());
    int connection = -1;
    {
        // The session's io may be changed by another thread, so it is read under the session's
        // lock and only the number is kept.
        std::lock_guard<std::mutex> g(s.t->lock);
        if (s.t->io) connection = s.t->io->head.fd;
    }
    ASSERT_GE(connection, 0);
    EXPECT_EQ(base::testing::descriptors_sharing(connection), 1)
        << "the connection is held by more than its own descriptor";
}

TEST(DataTrans, FramesSplitOrJoinedArriveWholeAndInOrder) {
    RawPeer peer;
    Seen seen;
    Session s(peer.port(), &seen);
    ASSERT_EQ(data_trans_start(s.t), 0);
    ASSERT_TRUE(peer.accept_one());
    auto a = frame(msg(0x0301, {1, 2, 3, 4}));
    auto b = frame(msg(0x0303, {5}));
    auto c = frame(msg(0x0303, {6, 6}));
    // The first write carries just the two marker bytes, without a length. The second carries the
    // other 18 bytes of a, then b (17) and c (18), 53 in one piece.
    peer.send_bytes({a.begin(), a.begin() + 2});
    std::this_thread::sleep_for(milliseconds(50));
    std::vector<uint8_t> rest(a.begin() + 2, a.end());
    rest.insert(rest.end(), b.begin(), b.end());
    rest.insert(rest.end(), c.begin(), c.end());
    peer.send_bytes(rest);
    ASSERT_TRUE(wait_for([&] { return seen.count() == 3; }));
    std::lock_guard<std::mutex> g(seen.lock);
    EXPECT_EQ(seen.messages[0], msg(0x0301, {1, 2, 3, 4}));
    EXPECT_EQ(seen.messages[1], msg(0x0303, {5}));
    EXPECT_EQ(seen.messages[2], msg(0x0303, {6, 6}));
}

// Lengths from the device are checked before anything is read or copied.
TEST(DataTrans, LengthsThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int deliveries;  // messages handed to the owner
        bool dropped;    // the connection was given up (-1)
    };
    std::vector<uint8_t> huge = {'$', 'c', 0xFF, 0xFF};  // 65535 > 61440: past the buffer
    // The frame really carries all the bytes it announces, so it is refused for its length and not
    // for missing data.
    huge.resize(4 + 65535, 0x41);
    // A bad length inside a frame costs only that message, because the frame's own length still
    // tells where the next one starts. For a 14-byte payload the largest body is 14 - 12 = 2.
    std::vector<Case> cases = {
        {"frame longer than the receive buffer", huge, 0, true},
        {"message head longer than its frame", frame({0x03, 0x01, 0, 0}), 0, false},
        {"body length past the frame", frame(msg(0x0303, {1, 2}, 4000)), 0, false},
        // The body is the frame minus the message head: one byte more is past it.
        {"body length one past the frame", frame(msg(0x0303, {1, 2}, 3)), 0, false},
        {"body length of the whole frame", frame(msg(0x0303, {1, 2}, 14)), 0, false},
        {"body length exactly the frame's rest", frame(msg(0x0303, {1, 2}, 2)), 1, false},
        {"body length within the frame", frame(msg(0x0303, {1, 2}, 1)), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer peer;
        Seen seen;
        Session s(peer.port(), &seen);
        ASSERT_EQ(data_trans_start(s.t), 0);
        ASSERT_TRUE(peer.accept_one());
        peer.send_bytes(c.bytes);
        // A good message behind it shows the stream is still read (or not).
        peer.send_bytes(frame(msg(0x0301, {0, 0, 0, 0})));
        if (c.dropped) {
            ASSERT_TRUE(wait_for([&] { return seen.count() == 1; }));
            EXPECT_EQ(seen.status(0), -1);
        } else {
            // Everything before the good message has been handled once it arrived.
            ASSERT_TRUE(wait_for([&] {
                std::lock_guard<std::mutex> g(seen.lock);
                // The size check guards the id read, since a failure reported without a message is
                // recorded as an empty one.
                return !seen.messages.empty() && seen.messages.back().size() >= 2 &&
                       base::be16(seen.messages.back().data()) == 0x0301;
            }));
            std::lock_guard<std::mutex> g(seen.lock);
            EXPECT_EQ(int(seen.messages.size()), c.deliveries + 1);
            for (size_t i = 0; i < seen.messages.size(); i++) {
                // A refused message is dropped silently: it reaches the owner neither as a message
                // nor as an error status.
                EXPECT_EQ(seen.statuses[i], 0);
                ASSERT_GE(seen.messages[i].size(), DATA_MSG_HEAD);
                // The declared length decides what is handed over: a 14-byte payload that declares
                // a body of 1 arrives as 13 bytes.
                EXPECT_EQ(seen.messages[i].size(),
                          DATA_MSG_HEAD + base::be32(&seen.messages[i][8]));
            }
        }
    }
}

TEST(DataTrans, PeerClosingMidFrameIsReportedOnce) {
    RawPeer peer;
    Seen seen;
    Session s(peer.port(), &seen);
    ASSERT_EQ(data_trans_start(s.t), 0);
    ASSERT_TRUE(peer.accept_one());
    auto a = frame(msg(0x0303, std::vector<uint8_t>(100, 1)));
    // Of 116 bytes 50 are sent: the frame header and message head are whole, the body is cut
    // short.
    peer.send_bytes({a.begin(), a.begin() + 50});
    peer.close_conn();
    ASSERT_TRUE(wait_for([&] { return seen.count() == 1; }));
    // Leaves time for a second report, which the count would then show.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(seen.count(), 1);
    EXPECT_EQ(seen.status(0), -1);
}

TEST(DataTrans, RefusedConnectIsReported) {
    const base::testing::ClosedPort closed;
    Seen seen;
    Session s(closed.port(), &seen);
    // Starting succeeds even though nothing listens; the refusal comes later through the callback,
    // as -2 and not the -1 of a lost connection.
    ASSERT_EQ(data_trans_start(s.t), 0);
    ASSERT_TRUE(wait_for([&] { return seen.count() == 1; }, milliseconds(3000)));
    EXPECT_EQ(seen.status(0), -2);
}

// Time-out 2 s: a keep-alive every tick from the first, -3 at the second tick.
TEST(DataTrans, SilentDeviceGetsKeepAlivesThenTimesOut) {
    RawPeer peer;
    Seen seen;
    Session s(peer.port(), &seen, 2);
    ASSERT_EQ(data_trans_start(s.t), 0);
    ASSERT_TRUE(peer.accept_one());
    // Taken after the accept, so the session's own clock may have started a little earlier; the
    // bounds below leave room for that and for a loaded machine.
    auto start = std::chrono::steady_clock::now();
    int keepalives = 0;
    while (seen.count() == 0 && std::chrono::steady_clock::now() - start < milliseconds(4000)) {
        auto f = peer.read_frame(200);
        // A keep-alive is a bare message head with id 0.
        if (f.size() == DATA_MSG_HEAD && base::be16(&f[0]) == 0) keepalives++;
    }
    ASSERT_EQ(seen.count(), 1);
    EXPECT_EQ(seen.status(0), -3);
    EXPECT_GE(keepalives, 1);
    auto took = std::chrono::duration_cast<milliseconds>(seen.at[0] - start).count();
    EXPECT_GE(took, 1500);
    EXPECT_LE(took, 3500);
}

// The callback runs with no lock of the session held: it may send and kill its own session.
TEST(DataTrans, CallbackMaySendAndKillItsOwnSession) {
    RawPeer peer;
    struct Ctx {
        data_trans* t = nullptr;
        std::atomic<int> calls{0};
        // 99 is neither result of a send that the tests know, so it shows when the callback never
        // got that far.
        std::atomic<int> send_result{99};
        std::atomic<bool> returned{false};
    } ctx;
    auto cb = [](void* user, const uint8_t*, uint32_t, int status) {
        auto* c = static_cast<Ctx*>(user);
        c->calls++;
        if (status == 0) {
            auto m = msg(0x0302, {0, 0, 0, 2});
            c->send_result = data_trans_send(c->t, m.data());
            // This kill runs inside the callback it has to end, so it must return without waiting
            // for that callback to finish.
            __data_trans_kill(c->t);
            c->returned = true;
        }
    };
    Session s(peer.port(), &ctx, 5, cb);
    data_trans* t = s.t;
    // Must be set before the start, because the callback uses it on another thread.
    ctx.t = t;
    ASSERT_EQ(data_trans_start(t), 0);
    ASSERT_TRUE(peer.accept_one());
    peer.send_bytes(frame(msg(0x0301, {0, 0, 0, 0})));
    peer.send_bytes(frame(msg(0x0303, {1})));
    ASSERT_TRUE(wait_for([&] { return ctx.calls == 1; }));
    EXPECT_TRUE(wait_for([&] { return ctx.returned.load(); }));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(ctx.calls, 1);  // killed inside the first: the second never comes
    EXPECT_EQ(ctx.send_result, 0);
    __data_trans_kill(t);  // a second kill does nothing
}

TEST(DataTrans, NoCallbackAfterKillReturnsAndEverySessionIsFreed) {
    int before = data_trans_live_count();
    for (int round = 0; round < 20; round++) {
        RawPeer peer;
        Seen seen;
        std::atomic<bool> killed{false};
        std::atomic<int> late{0};
        struct Ctx {
            std::atomic<bool>* killed;
            std::atomic<int>* late;
        } ctx{&killed, &late};
        auto cb = [](void* user, const uint8_t*, uint32_t, int) {
            auto* c = static_cast<Ctx*>(user);
            // The sleep makes it likely that the kill lands while a callback is running. If the
            // kill returned without waiting, this callback would wake to find killed set and count
            // itself as late.
            std::this_thread::sleep_for(milliseconds(2));
            if (*c->killed) (*c->late)++;
        };
        auto s = std::make_unique<Session>(peer.port(), &ctx, 5, cb);
        data_trans* t = s->t;
        ASSERT_EQ(data_trans_start(t), 0);
        ASSERT_TRUE(peer.accept_one());
        std::vector<uint8_t> many;
        for (int i = 0; i < 50; i++) {
            auto f = frame(msg(0x0303, {uint8_t(i)}));
            many.insert(many.end(), f.begin(), f.end());
        }
        peer.send_bytes(many);
        // Delays of 0 to 4 ms, four rounds each, move the kill across the deliveries; 50 callbacks
        // of 2 ms take about 100 ms, so many are still to come.
        std::this_thread::sleep_for(milliseconds(round % 5));
        __data_trans_kill(t);
        killed = true;
        s.reset();
        // Gives a stray callback time to show itself while ctx still exists.
        std::this_thread::sleep_for(milliseconds(20));
        EXPECT_EQ(late, 0);
    }
    EXPECT_TRUE(wait_for([&] { return data_trans_live_count() == before; }));
}

TEST(DataIo, WriteToAFullSocketGivesUpAfterItsTimeOut) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    int small = 4096;
    // Nobody reads the other end, so a small send buffer fills after few writes; as the socket
    // does not block, the waiting has to be done by data_msg_write.
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    VxLogCapture log(2);
    data_io* io = data_io_new(
        sv[0], nullptr, 1, [](void*, const uint8_t*, uint32_t, int) {}, nullptr);
    std::vector<uint8_t> payload(DATA_FRAME_MAX, 0x55);
    auto start = std::chrono::steady_clock::now();
    int r = 0;
    for (int i = 0; i < 100 && r == 0; i++) r = data_msg_write(io, payload.data(), DATA_FRAME_MAX);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r, -1);
    EXPECT_GE(took, milliseconds(900));
    EXPECT_NE(log.lines().find("err data_msg_write wcnt = 100"), std::string::npos);
    // The payload holds one byte less than this length claims, so the call must refuse before
    // reading it.
    EXPECT_EQ(data_msg_write(io, payload.data(), DATA_FRAME_MAX + 1), -1);
    data_io_stop(io);
    EXPECT_EQ(data_msg_write(io, payload.data(), 10), 0);  // stopped: nothing written
    vx_event_unref(&io->head);
    // Only the far end is closed here, since sv[0] was handed to the io.
    close(sv[1]);
}

}  // namespace
