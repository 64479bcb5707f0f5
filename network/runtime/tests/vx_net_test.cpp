/*
 * Runs real loopback TCP connections through a vx_net and checks what its owner is told:
 * connected, packet, removed with a reason, finalized. The fixture listens on a local port, open()
 * connects a client object and accepts the other end as server, and the tests act as the peer on
 * that raw descriptor. Callbacks run on the runtime's threads and record into the owner_state that
 * the global state points to, so tests wait for a condition instead of assuming it holds at once.
 * Further tests cover timers, thread lifetime, calls made from inside callbacks, and silence on
 * the standard streams.
 */
#include "vx_net.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/testing/closed_port.h"
#include "log_capture.h"
#include "test_proto.h"
#include "test_util.h"
#include "vx_netio.h"
#include "vx_scheduler.h"
#include "vx_watch.h"

namespace {

using namespace std::chrono_literals;
using testutil::task_count;
using testutil::wait_for;

// Written by callbacks on runtime threads and read by the test thread: the vectors are guarded by
// m, the counters are atomic.
struct owner_state {
    std::mutex m;
    std::vector<std::string> packets;
    std::vector<int> removed;  // reasons
    std::atomic<int> connected{0};
    std::atomic<int> finalized{0};
};

owner_state* state;

// Returning 0 means the message was taken, so it has to be deleted here; with another value the
// runtime destroys it through the message protocol.
int on_packet(vx_net_io*, void* message, void*) {
    auto* s = static_cast<std::string*>(message);
    std::lock_guard<std::mutex> g(state->m);
    state->packets.push_back(*s);
    delete s;
    return 0;
}

// Set before the connection whose removal it handles is made; read on the loop thread.
std::atomic<void (*)(vx_net_io*)> remove_hook{nullptr};

void on_remove(vx_net_io* io, int reason, void*) {
    // The hook runs before m is taken, so what it calls back into the net does not run under the
    // test's own lock.
    if (auto hook = remove_hook.load()) hook(io);
    std::lock_guard<std::mutex> g(state->m);
    state->removed.push_back(reason);
}

void on_connected(vx_net_io*, void*) { state->connected++; }

void owner_finalize(void* data) { static_cast<owner_state*>(data)->finalized++; }

// The port is left at 0 so that the kernel picks a free one, and getsockname writes the choice
// back into addr for the clients to connect to.
int listener(sockaddr_in* addr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *addr = {};
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(addr), sizeof *addr), 0);
    socklen_t len = sizeof *addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(addr), &len);
    EXPECT_EQ(listen(fd, 4), 0);
    return fd;
}

std::string read_exact(int fd, size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        // A close or an error ends the read early, so a result shorter than n tells the caller
        // that the stream ended.
        if (r <= 0) break;
        out.append(buf, size_t(r));
    }
    return out;
}

class VxNet : public testing::Test {
protected:
    void SetUp() override {
        state = &st;
        lfd = listener(&addr);
        net = vx_net_new();
        net->on_remove = on_remove;
    }
    void TearDown() override {
        // Tests that drop their object or net themselves set the pointer to null, which keeps this
        // from releasing it a second time.
        if (io) {
            vx_net_remove_io(net, io);  // owners close their connections before giving up the net
            vx_net_io_unref(io);
        }
        if (net) vx_net_kill(net);
        close(lfd);
        if (server >= 0) close(server);
        // Every test must leave no connection object alive. The check comes last because the
        // reference and the net above have to be given up first.
        EXPECT_EQ(vx_atomic_get(&vx_net_io_live), 0);
    }
    // Connects a new object; sndbuf > 0 shrinks the client's send buffer first.
    vx_net_io* open(int sndbuf = 0, bool accept_it = true,
                    const vx_msg_proto* msg = &testproto::msg_proto) {
        int err = 0;
        vx_socket* sock = vx_socket_new(&err);
        EXPECT_NE(sock, nullptr);
        // Set before the connect, so the connection has the small buffer from its start and writes
        // soon have to queue.
        if (sndbuf) setsockopt(sock->fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
        // The socket is non-blocking, so 0 does not mean that the connection is up; that is what
        // on_connected reports.
        EXPECT_EQ(vx_socket_connect(sock, &addr), 0);
        vx_proto_record proto = {&testproto::packet_proto, msg, nullptr};
        vx_net_io* n =
            vx_net_connect_io(net, &proto, sock, on_connected, owner_finalize, &st, &err);
        EXPECT_NE(n, nullptr);
        // Installing the handler after the connect loses nothing, because the test's peer sends
        // only after open() has returned.
        vx_net_io_set_on_packet(n, on_packet);
        // This accept blocks, so a test whose connection cannot arrive has to pass accept_it as
        // false.
        if (accept_it) server = accept(lfd, nullptr, nullptr);
        return n;
    }
    owner_state st;
    sockaddr_in addr;
    int lfd = -1, server = -1;
    vx_net* net = nullptr;
    vx_net_io* io = nullptr;
};

}  // namespace

TEST_F(VxNet, ConnectExchangeAndCloseByThePeer) {
    io = open();
    ASSERT_TRUE(wait_for([&] { return st.connected == 1; }));
    std::string msgs[] = {"first", "second message", ""};
    // The return value counts the whole frame, 4 bytes of head plus the body: 9, 18 and 4 for
    // these three.
    for (auto& m : msgs) EXPECT_EQ(vx_net_io_write(io, &m), int(m.size() + 4));
    std::string expect;
    for (auto& m : msgs) expect += testproto::frame(m);
    EXPECT_EQ(read_exact(server, expect.size()), expect);

    // Two frames in one send, so a single read may bring both and they must still arrive as
    // separate messages in order.
    std::string in = testproto::frame("alpha") + testproto::frame("beta");
    ASSERT_EQ(send(server, in.data(), in.size(), 0), ssize_t(in.size()));
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> g(st.m);
        return st.packets.size() == 2;
    }));
    EXPECT_EQ(st.packets, (std::vector<std::string>{"alpha", "beta"}));

    close(server);
    server = -1;
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> g(st.m);
        return !st.removed.empty();
    }));
    // Reason 0 stands for an orderly close by the peer; failures come as negative errno values.
    EXPECT_EQ(st.removed, std::vector<int>{0});
    std::string late = "late";
    EXPECT_EQ(vx_net_io_write(io, &late), 0);  // no watch any more
    // The connection is gone but the test still holds a reference, and that alone puts off the
    // finalize. After the unref it may run on another thread, hence the wait.
    EXPECT_EQ(st.finalized, 0);
    vx_net_io_unref(io);
    io = nullptr;
    EXPECT_TRUE(wait_for([&] { return st.finalized == 1; }));
}

// An owner that gives the net up with a connection still open (a log-out on its
// way at shut-down) gets it ended: the peer sees the close and the object is
// finalized once the owner lets go of it.
TEST_F(VxNet, KillEndsTheConnectionsStillListed) {
    // Kept in a local rather than in io, because TearDown would try to remove it from a net that
    // no longer exists.
    vx_net_io* left = open();
    ASSERT_TRUE(wait_for([&] { return st.connected == 1; }));
    vx_net_kill(net);
    net = nullptr;
    timeval bound{5, 0};  // a connection left open would otherwise hang the test
    setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    char byte;
    // 0 is the end of the stream. Had the connection stayed open, the timeout would give -1 after
    // five seconds.
    EXPECT_EQ(recv(server, &byte, 1, 0), 0);
    vx_net_io_kill(left);  // what an owner does when the net no longer lists it
    vx_net_io_unref(left);
    EXPECT_TRUE(wait_for([&] { return st.finalized == 1; }));
}

TEST_F(VxNet, BackloggedWritesDrainInOrderAndAFullBufferRefuses) {
    io = open(4096);
    // A fixed receive window keeps the kernel from soaking up the backlog.
    int window = 65536;
    setsockopt(server, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ASSERT_TRUE(wait_for([&] { return st.connected == 1; }));
    std::vector<std::string> sent;
    int refused = 0;
    VxLogCapture log;
    // Stops at the first refusal, so refused ends at 0 or 1. The cap of 40 messages, about 4 MB,
    // keeps the loop finite if nothing is refused.
    for (int i = 0; i < 40 && !refused; i++) {
        std::string m(100000, char('A' + i % 26));
        int r = vx_net_io_write(io, &m);
        if (r == VX_E_NOBUFS)
            refused++;
        else {
            ASSERT_EQ(r, int(m.size() + 4)) << i;
            // Only accepted messages are recorded: a refused one must leave no bytes in the
            // stream, not even part of a frame, or the comparison below fails.
            sent.push_back(m);
        }
    }
    // Taken before the server reads anything, so the log covers just the writes made while data
    // was piling up.
    std::string out = log.lines();
    EXPECT_EQ(refused, 1);
    // The refusal is told at the level a host writes by default.
    EXPECT_NE(log.lines(VX_LOG_DEFAULT_LEVEL).find("send buffer full"), std::string::npos);
    EXPECT_GE(sent.size(), 8u);
    // One notice per stretch of queued data, not one per queued message (the loop
    // may drain everything between two writes and so start a second stretch).
    size_t notices = 0;
    for (size_t at = out.find("now pending writting"); at != std::string::npos;
         at = out.find("now pending writting", at + 1))
        notices++;
    EXPECT_GE(notices, 1u);
    // One notice per message would give about as many notices as messages; half is the limit, so 8
    // messages allow 4.
    EXPECT_LE(notices, sent.size() / 2);

    std::string expect;
    for (auto& m : sent) expect += testproto::frame(m);
    EXPECT_EQ(read_exact(server, expect.size()), expect);
    // The peer having all the bytes does not prove that the loop has cleared write_pending yet.
    // The flag is read under the watch's lock, and waiting for it makes the next write start from
    // an empty queue.
    ASSERT_TRUE(wait_for([&] {
        vx_watch* w = io->io_watch;
        vx_mutex_lock(w->lock);
        bool idle = !w->write_pending;
        vx_mutex_unlock(w->lock);
        return idle;
    }));
    std::string after = "after";
    EXPECT_EQ(vx_net_io_write(io, &after), 9);
    EXPECT_EQ(read_exact(server, 9), testproto::frame(after));
}

TEST_F(VxNet, OwnerRemovalAndDuplicateAdds) {
    io = open();
    ASSERT_TRUE(wait_for([&] { return st.connected == 1; }));
    // vx_net_add_io is called with net->lock held, whereas vx_net_remove_io below is called
    // without it.
    vx_mutex_lock(net->lock);
    EXPECT_EQ(vx_net_add_io(net, io, nullptr, 0), VX_E_EXIST);
    vx_mutex_unlock(net->lock);
    // The refused duplicate must not have been linked: the list still holds one entry.
    EXPECT_EQ(net->io_list->next, nullptr);
    EXPECT_EQ(vx_net_remove_io(net, io), 0);
    EXPECT_EQ(vx_net_remove_io(net, io), VX_E_NOT_IN_NET);
    EXPECT_EQ(read_exact(server, 1), "");  // the local close reached the peer
    std::string m = "x";
    EXPECT_EQ(vx_net_io_write(io, &m), 0);
    // Gives the loop thread time for a stray callback. An owner that removes the object itself is
    // not told about it through on_remove.
    std::this_thread::sleep_for(20ms);
    std::lock_guard<std::mutex> g(st.m);
    EXPECT_TRUE(st.removed.empty());
}

TEST_F(VxNet, WriteToAClosingWatchIsRefused) {
    io = open();
    ASSERT_TRUE(wait_for([&] { return st.connected == 1; }));
    vx_watch_kill(io->io_watch);  // the watch closes while the object still holds it
    std::string m = "x";
    // Differs from the 0 of a removed object: there the watch is gone, here it is still attached
    // but already closing.
    EXPECT_EQ(vx_net_io_write(io, &m), VX_E_DETACHED);
}

TEST_F(VxNet, AddRefusedByOnAddLeavesTheNetUntouched) {
    int err = 0;
    vx_socket* sock = vx_socket_new(&err);
    vx_proto_record proto = {&testproto::packet_proto, &testproto::msg_proto, nullptr};
    vx_net_io* lone = vx_net_io_create(sock, &proto, &err);
    ASSERT_NE(lone, nullptr);
    // The hook returns the number its user pointer leads to, so the 7 below shows that a refusal
    // reaches the caller of the add unchanged.
    net->on_add = [](vx_net_io*, void* user) { return *static_cast<int*>(user); };
    int verdict = 7;
    vx_mutex_lock(net->lock);
    EXPECT_EQ(vx_net_add_io(net, lone, &verdict, 1), 7);
    EXPECT_EQ(net->io_list, nullptr);
    vx_mutex_unlock(net->lock);
    EXPECT_EQ(lone->io_watch, nullptr);  // killed on the way out
    vx_net_io_unref(lone);

    // A blocking socket cannot carry a connection.
    sock = vx_socket_new(&err);
    // vx_socket_new gives a non-blocking socket; clearing the flag is enough to have it refused,
    // as the descriptor itself is not changed.
    sock->flags &= ~VX_SOCK_NONBLOCK;
    VxLogCapture log;
    EXPECT_EQ(vx_net_connect_io(net, &proto, sock, nullptr, nullptr, nullptr, &err), nullptr);
    EXPECT_EQ(err, VX_E_NO_WATCH);
    EXPECT_NE(log.lines().find("Net create io on blocked connection"), std::string::npos);
}

TEST_F(VxNet, PeerCloseWithQueuedBytesIsReportedOnce) {
    io = open(4096);
    ASSERT_TRUE(wait_for([&] { return st.connected == 1; }));
    int window = 4096;
    setsockopt(server, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    std::string big(100000, 'q');
    for (int i = 0; i < 3; i++) ASSERT_GT(vx_net_io_write(io, &big), 0);
    // With linger on and a time of 0, close sends a reset instead of an orderly end.
    linger lg = {1, 0};  // reset: the queued bytes can never leave
    setsockopt(server, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(server);
    server = -1;
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> g(st.m);
        return !st.removed.empty();
    }));
    // The loop could meet the failure both when reading and when writing, and the pause lets a
    // second report show up before the count is checked.
    std::this_thread::sleep_for(20ms);
    std::lock_guard<std::mutex> g(st.m);
    ASSERT_EQ(st.removed.size(), 1u);
    // Which reason arrives depends on whether the read or the write side notices first, so the
    // three outcomes are all accepted.
    EXPECT_TRUE(st.removed[0] == 0 || st.removed[0] == -ECONNRESET || st.removed[0] == -EPIPE)
        << st.removed[0];
}

TEST_F(VxNet, RefusedConnectIsReportedAsAWriteError) {
    const base::testing::ClosedPort closed;
    addr.sin_port = htons(closed.port());
    // Nothing reaches the fixture's listener, since addr now names the closed port, so accepting
    // would block.
    io = open(0, false);
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> g(st.m);
        return !st.removed.empty();
    }));
    EXPECT_EQ(st.removed, std::vector<int>{-ECONNREFUSED});
    EXPECT_EQ(st.connected, 0);
}

TEST_F(VxNet, PacketsThatNobodyTakesAreDestroyed) {
    // Static because the callbacks are plain function pointers and their lambdas cannot capture.
    // They are reset here, as statics outlive a single run of the test.
    static std::atomic<int> offered, destroyed;
    offered = destroyed = 0;
    static const vx_msg_proto counting = {testproto::decode, testproto::encode,
                                          [](void* message, int reason) {
                                              EXPECT_EQ(reason, 1);  // what on_packet gave
                                              destroyed++;
                                              testproto::destroy(message, reason);
                                          }};
    io = open(0, true, &counting);
    vx_net_io_set_on_packet(io, [](vx_net_io*, void*, void*) {
        offered++;
        return 1;
    });
    std::string in = testproto::frame("refused");
    send(server, in.data(), in.size(), 0);
    // The handler counts the offer before the runtime destroys the message, so once destroyed is
    // 1, offered is final too.
    ASSERT_TRUE(wait_for([] { return destroyed == 1; }));
    EXPECT_EQ(offered, 1);
    std::lock_guard<std::mutex> g(st.m);
    EXPECT_TRUE(st.packets.empty());
}

TEST(VxNetLife, NetsAndTimerThreadsEndWithTheirOwners) {
    vx_net_kill(vx_net_new());  // warm-up: a sanitizer may start a helper thread
    const int base = testutil::settled_task_count();
    auto back_to_base = [&] { return wait_for([&] { return task_count() == base; }); };
    for (int i = 0; i < 3; i++) {
        vx_net* net = vx_net_new();
        // A net owns exactly one thread, already counted when vx_net_new returns. Its end may lag
        // behind the kill, so that side is waited for.
        EXPECT_EQ(task_count(), base + 1);
        vx_net_kill(net);
        EXPECT_TRUE(back_to_base()) << task_count() << " threads, " << base << " before";
    }
    vx_event* t = vx_timer_add(
        1000, [](void*) { return 0; }, nullptr, nullptr);
    // The timer thread starts with the first timer and is separate from the nets; the shutdown
    // ends it although the timer was not removed.
    EXPECT_EQ(task_count(), base + 1);
    vx_timer_shutdown();
    EXPECT_TRUE(back_to_base()) << task_count() << " threads, " << base << " before";
    vx_event_remove(t);  // harmless after the shut-down
    vx_event_unref(t);
}

TEST(VxTimer, FiresEveryPeriodUntilItsCallbackAsksToStop) {
    struct counts {
        std::atomic<int> calls{0}, destroyed{0};
        int stop_at;
    };
    counts once, many;
    once.stop_at = 1;
    many.stop_at = 1000000;
    auto cb = [](void* d) {
        auto* c = static_cast<counts*>(d);
        // A result of 1 stops the timer. With stop_at 1 the first call already gives 1 >= 1, while
        // the other timer goes on until it is removed.
        return ++c->calls >= c->stop_at ? 1 : 0;
    };
    auto destroy = [](void* d) { static_cast<counts*>(d)->destroyed++; };
    vx_event* a = vx_timer_add(5, cb, &once, destroy);
    vx_event* b = vx_timer_add(5, cb, &many, destroy);
    // Five calls of the second timer take several periods, long enough for the first to fire again
    // if its stop had been ignored.
    ASSERT_TRUE(wait_for([&] { return many.calls >= 5; }));
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(once.destroyed, 0);  // the caller still holds its reference
    vx_event_unref(a);
    EXPECT_EQ(once.destroyed, 1);
    vx_event_remove(b);
    vx_event_unref(b);
    // The timer thread may still hold its own reference, so the destroy can come after the unref.
    // Once it has run, no call may follow: both counters live on this stack.
    ASSERT_TRUE(wait_for([&] { return many.destroyed == 1; }));
    int calls = many.calls;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(many.calls, calls);
    vx_timer_shutdown();
}

// Owners react inside their callbacks: they answer, remove the object that
// called them, or add and remove timers. None of it may wait on a lock that
// the runtime holds around the call.
TEST_F(VxNet, CallbacksMayCallBackIntoTheNet) {
    // Static so that the lambdas below, which become plain function pointers, can reach the net.
    static vx_net* the_net;
    static std::atomic<int> reentered;
    the_net = net;
    reentered = 0;
    io = open();
    ASSERT_TRUE(wait_for([&] { return st.connected == 1; }));
    // A writer on another thread keeps the watch busy meanwhile.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::string m = "noise";
        while (!stop) {
            vx_net_io_write(io, &m);
            std::this_thread::sleep_for(1ms);
        }
    });
    vx_net_io_set_on_packet(io, [](vx_net_io* self, void* message, void*) {
        delete static_cast<std::string*>(message);
        std::string answer = "answer";
        vx_net_io_write(self, &answer);
        vx_net_remove_io(the_net, self);  // closes what called it
        // Counted last, so the wait below ends only when the write and the removal have returned.
        // A deadlock in either would show up as a timeout.
        reentered++;
        return 0;
    });
    std::string in = testproto::frame("ask");
    ASSERT_EQ(send(server, in.data(), in.size(), 0), ssize_t(in.size()));
    ASSERT_TRUE(wait_for([&] { return reentered == 1; }));
    stop = true;
    // Joined before the test goes on, since the thread uses io and the local stop flag.
    writer.join();

    // on_remove of a connection closed by its peer: writes and kills it.
    remove_hook = [](vx_net_io* self) {
        std::string late = "late";
        vx_net_io_write(self, &late);
        vx_net_io_kill(self);
        vx_net_remove_io(the_net, self);
        reentered++;
    };
    vx_net_io* second = open();
    ASSERT_TRUE(wait_for([&] { return st.connected == 2; }));
    close(server);
    server = -1;
    ASSERT_TRUE(wait_for([&] { return reentered == 2; }));
    // Cleared here because the hook is global, and later removals would otherwise run it and raise
    // reentered again.
    remove_hook = nullptr;
    vx_net_io_unref(second);

    // A timer that removes itself and adds another from its callback.
    static std::atomic<vx_event*> first_timer;
    static std::atomic<vx_event*> added;
    added = nullptr;
    first_timer = vx_timer_add(
        5,
        [](void*) {
            vx_event_remove(first_timer.load());
            // Adds a second timer just once, even if the first should fire again before its
            // removal takes effect.
            if (!added.load())
                added = vx_timer_add(
                    5, [](void*) { return 0; }, nullptr, nullptr);
            return 1;
        },
        nullptr, nullptr);
    ASSERT_TRUE(wait_for([&] { return added.load() != nullptr; }));
    vx_event_unref(first_timer.load());
    vx_event_unref(added.load());
    vx_timer_shutdown();
}

// A normal run (connect, exchange, close by the peer, finalize) writes nothing to the host's
// standard streams, with and without a hook; the hook gets the runtime's lines.
TEST_F(VxNet, ANormalRunWritesNothingToTheStandardStreams) {
    for (bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "hook installed" : "no hook");
        std::unique_ptr<VxLogCapture> log;
        if (hooked) log = std::make_unique<VxLogCapture>();
        st.connected = 0;
        st.finalized = 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        vx_net_io* n = open();
        // Results are kept in variables and checked after the capture has ended: a failing check
        // prints to the standard streams, and an early return would leave them captured.
        bool connected = wait_for([&] { return st.connected == 1; });
        std::string m = "hello";
        int wrote = vx_net_io_write(n, &m);
        std::string got = read_exact(server, m.size() + 4);
        close(server);
        server = -1;
        bool removed = wait_for([&] {
            std::lock_guard<std::mutex> g(st.m);
            return !st.removed.empty();
        });
        vx_net_io_unref(n);
        // Waited for before the captured text is fetched, so that output from the finalize would
        // be caught as well.
        bool finalized = wait_for([&] { return st.finalized == 1; });
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(connected && removed && finalized);
        EXPECT_EQ(wrote, int(m.size() + 4));
        EXPECT_EQ(got, testproto::frame(m));
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        if (log) {
            EXPECT_NE(log->lines().find("unref scheduler!"), std::string::npos);
        }
        std::lock_guard<std::mutex> g(st.m);
        // The second round waits for a non-empty list, so an entry left from the first would end
        // that wait too early.
        st.removed.clear();
    }
}
