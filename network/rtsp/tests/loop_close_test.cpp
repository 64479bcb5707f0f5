// Every socket a loop thread watches for a client session (the connection, the UDP RTP and
// RTCP sockets, each through its own descriptor) is closed on that loop's thread once its
// watch stopped there, never by whichever thread lets the last reference go: a socket closed
// elsewhere races the loop's own use of its number, which the next session's socket may
// already hold. This program is linked with close() wrapped (CMakeLists.txt): the wrapper
// notes which thread closes each socket the test follows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/testing/open_files.h"
#include "base/testing/wait_until.h"
#include "io_watch.h"
#include "rtsp_script_server.h"
#include "rtsp_session.h"

extern "C" int __real_close(int fd);

namespace {

struct Followed {
    pid_t closer = 0;  // 0 while open
};

std::mutex g_follow_lock;
std::map<int, Followed> g_followed;  // g_follow_lock
std::atomic<bool> g_following{false};

}  // namespace

extern "C" int __wrap_close(int fd) {
    if (g_following.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> g(g_follow_lock);
        auto it = g_followed.find(fd);
        if (it != g_followed.end() && it->second.closer == 0) it->second.closer = gettid();
    }
    return __real_close(fd);
}

namespace {

using namespace script_rtsp;

struct Owner {
    std::mutex m;
    std::condition_variable cv;
    bool destroyed = false;
    static void on_exception(void* user, int why) {
        auto* o = static_cast<Owner*>(user);
        std::lock_guard<std::mutex> g(o->m);
        if (why == RTSP_WHY_DESTROYED) o->destroyed = true;
        o->cv.notify_all();
    }
    static void on_data(void*, const rtp_packet*, const rtp_stream_info*, int) {}
};

// The thread that runs a loop: a record of its own, run once there by a timer.
struct Probe {
    vx_gsource base;
    std::atomic<pid_t>* tid;
};

pid_t loop_thread(vx_gsource_loop* loop) {
    std::atomic<pid_t> tid{0};
    auto* p = reinterpret_cast<Probe*>(vx_gsource_new(0, sizeof(Probe), -1));
    p->tid = &tid;
    p->base.timeout_ms = 1;
    p->base.dispatch = [](vx_event* r, int, void*) {
        reinterpret_cast<Probe*>(r)->tid->store(gettid());
        return 0;
    };
    EXPECT_EQ(vx_gsource_attach(&p->base, loop), 1);
    EXPECT_TRUE(base::testing::wait_until([&] { return tid.load() != 0; }));
    vx_gsource_unref(&p->base);
    return tid.load();
}

struct Watched {
    std::string what;
    int fd;
    vx_gsource_loop* loop;
};

// What the session's loops watch now; under the session lock, as the session changes it.
std::vector<Watched> watched_by(rtsp_session* s) {
    std::vector<Watched> out;
    vx_mutex_lock(s->lock);
    auto add = [&](const std::string& what, vx_gsource* w) {
        if (w && w->fd >= 0 && w->loop) out.push_back({what, w->fd, w->loop});
    };
    add("connection", s->conn ? &s->conn->base : nullptr);
    add("connect watch", s->timer);
    int n = 0;
    for (vx_list* l = s->media ? s->media->streams : nullptr; l; l = l->next, ++n) {
        auto* st = static_cast<rtp_stream*>(l->data);
        add("stream " + std::to_string(n) + " RTP", st->rtp_watch);
        add("stream " + std::to_string(n) + " RTCP", st->rtcp_watch);
    }
    vx_mutex_unlock(s->lock);
    return out;
}

TEST(RtspLoopClose, EveryWatchedSocketIsClosedOnItsLoopAfterItsWatchStopped) {
    struct Case {
        const char* name;
        int transport;
        std::vector<std::string> rows;  // what must be followed in every round
    } const cases[] = {
        {"interleaved TCP", RTSP_TRANSPORT_TCP, {"connection"}},
        {"UDP",
         RTSP_TRANSPORT_UDP,
         {"connection", "stream 0 RTP", "stream 0 RTCP", "stream 1 RTP", "stream 1 RTCP"}},
    };
    rtsp_session_mgr_init(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Which thread drops a session's last references varies from run to run: a few
        // rounds give each place of a close the chance to show a wrong thread.
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            Server server([](const Request& r) {
                Answer a = standard_answer(r);
                if (r.method == "DESCRIBE") a.body = camera_sdp(true);
                return a;
            });
            Owner o;
            rtsp_session* s = rtsp_session_new();
            ASSERT_NE(s, nullptr);
            s->user = &o;
            s->exception_cb = Owner::on_exception;
            s->data_cb = Owner::on_data;
            rtsp_session_set_started(s);
            ASSERT_EQ(rtsp_session_open(s, server.url().c_str(), c.transport, nullptr, nullptr),
                      RTSP_OK);
            rtsp_session_play(s, 0, 0);
            ASSERT_TRUE(server.wait_method("PLAY"));
            const std::vector<Watched> rows = watched_by(s);
            for (const std::string& want : c.rows) {
                bool found = false;
                for (const Watched& w : rows) found = found || w.what == want;
                EXPECT_TRUE(found) << want << " is not watched";
            }
            // The connection is held by the one descriptor its watch watches: no duplicate is
            // watched for the connect's end (a watched duplicate stays in its loop's epoll set
            // after its close while the connection is open, and the loop later takes that
            // number off the set when another descriptor may hold it).
            for (const Watched& w : rows) {
                EXPECT_NE(w.what, "connect watch") << "watched on descriptor " << w.fd;
                if (w.what == "connection") {
                    EXPECT_EQ(base::testing::descriptors_sharing(w.fd), 1)
                        << "the connection is held by more than its own descriptor";
                }
            }
            std::map<vx_gsource_loop*, pid_t> threads;
            for (const Watched& w : rows)
                if (!threads.count(w.loop)) threads[w.loop] = loop_thread(w.loop);
            {
                std::lock_guard<std::mutex> g(g_follow_lock);
                g_followed.clear();
                for (const Watched& w : rows) g_followed[w.fd] = {};
            }
            g_following.store(true, std::memory_order_release);
            EXPECT_EQ(rtsp_session_destroy(s), RTSP_OK);
            {
                std::unique_lock<std::mutex> g(o.m);
                EXPECT_TRUE(
                    o.cv.wait_for(g, std::chrono::seconds(10), [&] { return o.destroyed; }));
            }
            // The last watch may be gone while its close still waits for the loop's wake-up.
            EXPECT_TRUE(base::testing::wait_until([&] {
                std::lock_guard<std::mutex> g(g_follow_lock);
                for (const auto& [fd, f] : g_followed)
                    if (f.closer == 0) return false;
                return true;
            }));
            g_following.store(false, std::memory_order_release);
            std::lock_guard<std::mutex> g(g_follow_lock);
            for (const Watched& w : rows)
                EXPECT_EQ(g_followed[w.fd].closer, threads[w.loop])
                    << w.what << " (descriptor " << w.fd << ") closed off its loop's thread";
        }
    }
}

// The connection watch alone, its last reference let go off its loop, after the loop took the
// watch off (a session destroyed while its connection's loop is quick): the socket is still
// closed on the loop's thread.
TEST(RtspLoopClose, ALastReferenceLetGoOffTheLoopClosesOnTheLoop) {
    auto* loop = vx_new0<vx_gsource_loop>();
    ASSERT_EQ(vx_gsource_loop_init(loop), 0);
    vx_thread* thread = vx_event_loop_spawn(loop);
    int sp[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sp), 0);
    io_watch* w = io_watch_new(sp[0], nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(vx_gsource_attach(&w->base, loop), 1);
    const pid_t loop_tid = loop_thread(loop);
    {
        std::lock_guard<std::mutex> g(g_follow_lock);
        g_followed.clear();
        g_followed[sp[0]] = {};
    }
    g_following.store(true, std::memory_order_release);
    vx_gsource_detach(&w->base, loop);
    // The probe's record is attached behind the detach: once it ran, the loop let go of the
    // watch, and this thread's reference is the last.
    EXPECT_EQ(loop_thread(loop), loop_tid);
    vx_gsource_unref(&w->base);
    EXPECT_TRUE(base::testing::wait_until([&] {
        std::lock_guard<std::mutex> g(g_follow_lock);
        return g_followed[sp[0]].closer != 0;
    }));
    g_following.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> g(g_follow_lock);
        EXPECT_EQ(g_followed[sp[0]].closer, loop_tid) << "closed off the loop's thread";
    }
    vx_event_loop_stop(loop, thread);
    vx_gsource_loop_free(loop);
    close(sp[1]);
}

}  // namespace
