// The client against the simulated device on loopback: log-in, keep-alive,
// re-open, requests through the engine, time-outs and pushed messages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <udns.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_sink.h"
#include "base/testing/closed_port.h"
#include "devsim.h"
#include "pt_log.h"
#include "pt_registry.h"
#include "vcx_conn.h"
#include "vcx_msg.h"
#include "vcx_net_api.h"
#include "vcx_netio.h"
#include "vcx_recorder.h"
#include "base/testing/wait_until.h"

using namespace std::chrono_literals;

namespace {

using namespace vcx_testing;
using base::testing::wait_until;

class VcxClient : public ::testing::Test {
protected:
    void SetUp() override {
        vcx_net_init();
        ASSERT_NE(dev.start(), 0);
    }
    void TearDown() override {
        for (vcx_conn* c : conns) vcx_net_logout(c);
        dev.stop();
        vcx_net_uninit();
    }
    vcx_conn* login(Recorder& rec, const char* user = "admin", const char* pass = "admin",
                    uint32_t timeout = 2) {
        vcx_conn* c =
            vcx_net_dev_login("127.0.0.1", dev.port(), user, pass, timeout, &rec, Recorder::cb);
        conns.push_back(c);
        return c;
    }
    Answer request(vcx_conn* c, int kind, int32_t id, const void* data, int size, int channel = 0) {
        Answer a;
        vcx_req_cb cb{1, &a, keep_answer};
        int r = kind == PT_GET   ? vcx_net_dev_cfg_get(c, channel, id, data, size, &cb)
                : kind == PT_SET ? vcx_net_dev_cfg_set(c, channel, id, data, size, &cb)
                                 : vcx_net_dev_ctl(c, channel, id, data, size, &cb);
        EXPECT_EQ(r, 0);
        return a;
    }

    // Outlive the connections, which TearDown logs out.
    std::deque<Recorder> recs;
    std::deque<Pending> pendings;
    std::deque<devsim::Device> others;
    devsim::Device dev{devsim::Config{{{"admin", "admin"}, {"longpass", "0123456789abcdefXYZ"}}}};
    std::vector<vcx_conn*> conns;
};

}  // namespace

TEST_F(VcxClient, LoginAcceptedWithTheReplyRecord) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec);
    ASSERT_TRUE(rec.wait(1, 0));
    EXPECT_EQ(vcx_conn_state(c), VCX_USERLOGIN);
    EXPECT_EQ(rec.events.front().size, 60u);
    EXPECT_STRNE(c->session, "");
    // A password longer than its field travels cut to it.
    Recorder& rec2 = recs.emplace_back();
    login(rec2, "longpass", "0123456789abcdefXYZ");
    EXPECT_TRUE(rec2.wait(1, 0));
    EXPECT_EQ(dev.counters().logins_ok, 2);
}

TEST_F(VcxClient, RefusedLoginIsReportedAndRetriedWithoutLoggingIn) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "wrong", 1);
    ASSERT_TRUE(rec.wait(1, -9, 2));
    EXPECT_NE(vcx_conn_state(c), VCX_USERLOGIN);
    EXPECT_EQ(rec.count(1, 0), 0);
    EXPECT_EQ(vcx_net_dev_cfg_get(c, 0, 20, nullptr, 0, nullptr), -1);
}

TEST_F(VcxClient, KeepAliveHoldsTheConnectionAndSilenceDropsIt) {
    // Takes seconds: the shortest keep-alive interval is one second. Half of a
    // one-second time-out rounds to a zero interval, which runs as one second.
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 1);
    ASSERT_TRUE(rec.wait(1, 0));
    EXPECT_EQ(c->keepalive.load(), 1u);
    ASSERT_TRUE(wait_until([&] { return dev.counters().keepalives >= 3; }, 8s));
    EXPECT_EQ(rec.count(2, 0), 0);
    EXPECT_EQ(vcx_conn_state(c), VCX_USERLOGIN);

    // Three intervals without a reply: disconnected, then logged in again once it speaks.
    dev.set_silent(true);
    ASSERT_TRUE(rec.wait(2, 0, 1, 6s));
    dev.set_silent(false);
    EXPECT_TRUE(rec.wait(1, 0, 2, 8s));
}

TEST_F(VcxClient, ReopensAfterTheDeviceDropsOrRestarts) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 1);
    ASSERT_TRUE(rec.wait(1, 0));
    dev.drop();
    ASSERT_TRUE(rec.wait(2, 0));
    ASSERT_TRUE(rec.wait(1, 0, 2));
    ASSERT_NE(dev.restart(), 0);
    ASSERT_TRUE(rec.wait(2, 0, 2));
    ASSERT_TRUE(rec.wait(1, 0, 3));
    EXPECT_EQ(vcx_conn_state(c), VCX_USERLOGIN);
    EXPECT_EQ(request(c, PT_POST, 1103, nullptr, 0).error, 0);
}

// What a device object does on "disconnected": logs its connection out and
// opens a new one, from inside the status callback (the timer thread's).
TEST_F(VcxClient, StatusCallbacksMayLogOutAndLogIn) {
    struct Owner {
        uint16_t port = 0;
        std::atomic<int> logins{0};
        std::atomic<vcx_conn*> conn{nullptr};
        std::atomic<vcx_conn*> replacement{nullptr};
        std::atomic<bool> logout_returned{false};
        Recorder next;
        static void cb(void** user, vcx_conn_event* ev) {
            auto* o = static_cast<Owner*>(*user);
            if (ev->id == 1 && ev->error == 0) o->logins++;
            if (ev->id != 2 || o->replacement.load()) return;
            vcx_net_logout(o->conn.load());  // closes what called it
            o->logout_returned = true;
            o->replacement = vcx_net_dev_login("127.0.0.1", o->port, "admin", "admin", 1, &o->next,
                                               Recorder::cb);
        }
    } owner;
    owner.port = dev.port();
    owner.conn = vcx_net_dev_login("127.0.0.1", dev.port(), "admin", "admin", 1, &owner, Owner::cb);
    // The handle is not read here: the callback frees it on another thread.
    ASSERT_TRUE(wait_until([&] { return owner.logins.load() == 1; }));
    dev.set_silent(true);  // the timer finds the keep-alive lost and reports it
    bool returned = wait_until([&] { return owner.logout_returned.load(); }, 8s);
    if (!returned) {
        // The timer thread is stuck for good: nothing can be torn down.
        ADD_FAILURE() << "vcx_net_logout from the status callback did not return";
        fflush(nullptr);
        _exit(1);
    }
    dev.set_silent(false);
    // The timer still runs: the replacement connects and logs in.
    ASSERT_TRUE(wait_until([&] { return owner.replacement.load() != nullptr; }));
    conns.push_back(owner.replacement);
    EXPECT_TRUE(owner.next.wait(1, 0, 1, 5s));
}

// Many threads log in and out at once, some while their log-in is still under way: the
// network core closes each socket only once the event loop is done with it. Run under the
// thread sanitizer by tests/sanitize.sh.
TEST_F(VcxClient, ConcurrentLogInsAndLogOutsEndCleanly) {
    std::atomic<int> logged_in{0};
    std::vector<std::thread> threads;
    std::deque<Recorder> recorders(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                Recorder& rec = recorders[size_t(t)];
                vcx_conn* c = vcx_net_dev_login("127.0.0.1", dev.port(), "admin", "admin", 2, &rec,
                                                Recorder::cb);
                // Every other round logs out at once, before the connect or the log-in ended.
                if (i % 2 == 1 && wait_until([&] { return vcx_conn_state(c) == VCX_USERLOGIN; }))
                    logged_in++;
                vcx_net_logout(c);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(logged_in.load(), 40);
    // The library still serves a new log-in.
    Recorder& rec = recs.emplace_back();
    login(rec, "admin", "admin", 2);
    EXPECT_TRUE(rec.wait(1, 0));
}

TEST_F(VcxClient, AConnectRacingWithTheLogoutGivesItsLinkBack) {
    // The timer may be connecting while the caller logs out: the new link must
    // not outlive the logout (it would hold the device and the connection).
    vcx_conn* c = __vcx_conn_new("127.0.0.1", dev.port(), "admin", "admin", 1, nullptr, nullptr);
    c->closed = true;  // what the logout set meanwhile
    vcx_conn_connect(c);
    EXPECT_EQ(c->io, nullptr);
    EXPECT_TRUE(wait_until([&] { return c->ref.load() == 1; }));  // the link let go of it
    EXPECT_TRUE(wait_until([&] { return dev.connections() == 0; }));
    vcx_conn_unref(c);
}

TEST_F(VcxClient, DeviceErrorsKeepTheirCode) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec);
    ASSERT_TRUE(rec.wait(1, 0));
    for (int32_t code : {-1, -5, 7}) {
        dev.set_error(1103, code);
        EXPECT_EQ(request(c, PT_POST, 1103, nullptr, 0).error, code);
    }
}

TEST_F(VcxClient, UnansweredRequestTimesOutWithOne) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 2);
    ASSERT_TRUE(rec.wait(1, 0));
    dev.set_silent(true);
    auto t0 = std::chrono::steady_clock::now();
    Answer a = request(c, PT_POST, 1103, nullptr, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(a.error, 1);
    EXPECT_EQ(a.id, 1103u);
    // Between time-out - 1 and time-out seconds: the request timer ticks every
    // second, independently of the send. The slack is for delivery only.
    EXPECT_GE(s, 0.98);
    EXPECT_LE(s, 2.15);
    EXPECT_EQ(vcx_msg_pending(), 0);
}

TEST_F(VcxClient, RequestsInFlightEndWithMinusOneAtOnceWhenTheirConnectionEnds) {
    // Ended by the caller's logout, or by the device closing the connection:
    // either way at once, not at the request's 5 s time-out.
    for (bool by_logout : {true, false}) {
        SCOPED_TRACE(by_logout ? "logout" : "device drop");
        dev.set_silent(false);
        Recorder& rec = recs.emplace_back();
        vcx_conn* c = login(rec, "admin", "admin", 5);
        ASSERT_TRUE(rec.wait(1, 0));
        dev.set_silent(true);
        Answer a;
        std::thread waiter([&] { a = request(c, PT_POST, 1103, nullptr, 0); });
        ASSERT_TRUE(wait_until([] { return vcx_msg_pending() == 1; }));
        auto t0 = std::chrono::steady_clock::now();
        if (by_logout) {
            conns.pop_back();
            vcx_net_logout(c);
        } else {
            dev.drop();
        }
        waiter.join();
        EXPECT_EQ(a.error, VCX_E_FAIL);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
        if (!by_logout) {
            EXPECT_TRUE(rec.wait(2, 0));
        }
    }
}

TEST_F(VcxClient, ALogInCutOffByACloseIsReportedOnce) {
    dev.set_silent(true);  // the log-in is never answered
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 3);
    ASSERT_TRUE(
        wait_until([&] { return vcx_conn_state(c) == VCX_WAIT_LOGIN && dev.connections() == 1; }));
    auto sent = std::chrono::steady_clock::now();
    dev.drop();
    ASSERT_TRUE(rec.wait(1, 1));
    // The request's own time-out (2 to 3 s after the send) used to report it
    // again; the next attempt starts 3 s after the drop and cannot report
    // before 2 s more.
    std::this_thread::sleep_until(sent + 3500ms);
    std::lock_guard<std::mutex> g(rec.m);
    int results = 0;
    for (auto& e : rec.events) results += e.id == 1;
    EXPECT_EQ(results, 1);
}

TEST_F(VcxClient, RequestWithoutAConnectionFailsAtOnce) {
    // A connection that was never opened has no net I/O object.
    vcx_conn* c = __vcx_conn_new("127.0.0.1", dev.port(), "admin", "admin", 1, nullptr, nullptr);
    Answer async_answer;
    vcx_req_cb async_cb{0, &async_answer, keep_answer};
    EXPECT_EQ(msg_eng_send2(c, 1103, PT_POST, 0, nullptr, 0, 1, &async_cb), 0);
    EXPECT_EQ(async_answer.error, -1);
    Answer sync_answer;
    vcx_req_cb sync_cb{1, &sync_answer, keep_answer};
    EXPECT_EQ(msg_eng_send2(c, 1103, PT_POST, 0, nullptr, 0, 1, &sync_cb), 0);
    EXPECT_EQ(sync_answer.error, -1);
    EXPECT_EQ(vcx_msg_pending(), 0);
    vcx_conn_unref(c);
}

TEST_F(VcxClient, RequestWithoutTimeOutStillExpires) {
    // A time-out of 0 used to leave a request listed for ever.
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 2);
    ASSERT_TRUE(rec.wait(1, 0));
    dev.set_silent(true);
    c->timeout = 0;  // what a request without its own time-out falls back to
    Pending& p = pendings.emplace_back();
    msg_eng_send2(c, 1103, PT_POST, 0, nullptr, 0, 0, &p.cb);
    ASSERT_TRUE(p.wait(3s));
    EXPECT_EQ(p.a.error, 1);
    EXPECT_EQ(vcx_msg_pending(), 0);
}

TEST_F(VcxClient, CrossedAnswersFailTheirRequest) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 2);
    ASSERT_TRUE(rec.wait(1, 0));
    const pt_handler* small = pt_handler_find_by_id(20, PT_GET);
    const pt_handler* big = pt_handler_find_by_id(2, PT_GET);
    ASSERT_TRUE(small && small->rsp && big && big->rsp);
    ASSERT_NE(small->rsp->size, big->rsp->size);
    struct Case {
        int32_t req_id, req_kind, answer_id, answer_kind;
    } cases[] = {
        {20, PT_GET, 2, PT_GET},   // another record on the same sequence number
        {20, PT_GET, 20, PT_SET},  // the same id, another kind
        {1103, PT_POST, 1102, PT_POST},
    };
    for (const Case& k : cases) {
        dev.set_crossed(k.req_id, k.answer_id, k.answer_kind);
        Answer a = request(c, k.req_kind, k.req_id, nullptr, 0);
        EXPECT_EQ(a.error, VCX_E_BAD_ANSWER) << k.req_id << " answered as " << k.answer_id;
        EXPECT_TRUE(a.body.empty());
    }
    EXPECT_EQ(vcx_msg_pending(), 0);
    EXPECT_EQ(vcx_conn_state(c), VCX_USERLOGIN);
}

TEST_F(VcxClient, ACrossedAnswerToTheLogInIsReportedAsAFailedLogIn) {
    dev.set_crossed(1000, 1103, PT_POST);
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 2);
    ASSERT_TRUE(rec.wait(1, VCX_E_BAD_ANSWER, 1, 3s));
    EXPECT_NE(vcx_conn_state(c), VCX_USERLOGIN);
    EXPECT_EQ(rec.count(1, 0), 0);
}

TEST_F(VcxClient, AnswersWhoseErrIsNotANumberAreErrors) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 2);
    ASSERT_TRUE(rec.wait(1, 0));
    const pt_handler* h = pt_handler_find_by_id(1103, PT_POST);
    ASSERT_TRUE(h);
    std::string name(h->name);
    struct Case {
        const char* err;
        int32_t want;
    } cases[] = {
        {"-9", -9},
        {"0", 0},
        {"-2147483648", INT32_MIN},
        {"abc", VCX_E_BAD_ANSWER},
        {"", VCX_E_BAD_ANSWER},
        {"4294967296", VCX_E_BAD_ANSWER},  // wrapped to 0 once
        {"2147483648", VCX_E_BAD_ANSWER},
        {"12x", VCX_E_BAD_ANSWER},
        {" 1", VCX_E_BAD_ANSWER},
        {"+0", VCX_E_BAD_ANSWER},
    };
    for (const Case& k : cases) {
        dev.set_answer_text(1103, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Message Name=\"" +
                                      name + "\" Type=\"RES\" Err=\"" + k.err + "\" />\n");
        auto t0 = std::chrono::steady_clock::now();
        Answer a = request(c, PT_POST, 1103, nullptr, 0);
        EXPECT_EQ(a.error, k.want) << "Err=\"" << k.err << '"';
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "ended by its time-out";
    }
}

// A text on the request's sequence number that does not read as a message at all may be its
// answer: the request ends at once, with the outcome of an unreadable answer, not at its
// time-out as if nothing had come. A message of the peer's own (a request) answers nothing.
TEST_F(VcxClient, AnAnswerThatDoesNotParseEndsItsRequestAtOnce) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 2);
    ASSERT_TRUE(rec.wait(1, 0));
    c->timeout = 10;  // an answer taken for none would be waited for this long
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const char* texts[] = {
        "not a message",
        "<Message Name=\"GET_NET_DEV_PARAM_BASECFG\" Type=\"RES\"",
        "<Message><Content><DevName>cut</DevName>",
        "<Other/>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        dev.set_answer_text(2, head + text);
        const auto t0 = std::chrono::steady_clock::now();
        Answer a = request(c, PT_GET, 2, nullptr, 0);
        EXPECT_EQ(a.error, VCX_E_BAD_ANSWER);
        EXPECT_TRUE(a.body.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "ended by its time-out";
    }
    EXPECT_EQ(vcx_msg_pending(), 0);
    EXPECT_EQ(vcx_conn_state(c), VCX_USERLOGIN);
}

namespace {

std::vector<std::string> g_lines;
std::mutex g_lines_lock;
void keep_line(const char* line) {
    std::lock_guard<std::mutex> g(g_lines_lock);
    g_lines.emplace_back(line);
}
int lines_with(const char* text) {
    std::lock_guard<std::mutex> g(g_lines_lock);
    int n = 0;
    for (auto& l : g_lines) n += l.find(text) != std::string::npos;
    return n;
}

}  // namespace

TEST_F(VcxClient, RepeatedDiagnosticsOfAConnectionAreRateLimited) {
    Recorder& rec = recs.emplace_back();
    login(rec, "admin", "admin", 2);
    ASSERT_TRUE(rec.wait(1, 0));
    vcx_log_set(2, keep_line);
    std::string core_lines;  // what the message core logs
    std::mutex core_lock;
    pt_log_set_sink(base::make_log_sink([&](const base::LogRecord& r) {
        std::lock_guard<std::mutex> g(core_lock);
        core_lines += r.text;
    }));
    struct Uninstall {
        ~Uninstall() { pt_log_set_sink(nullptr); }
    } uninstall;  // before core_lines goes, on every way out
    const int bad = 300;
    for (int i = 0; i < bad; ++i) ASSERT_EQ(dev.push_text("<Message Name=\"\" />"), 1);
    Answer a = request(conns[0], PT_POST, 1103, nullptr, 0);  // behind them on the connection
    vcx_log_set(1, nullptr);
    std::string err = [&] {
        std::lock_guard<std::mutex> g(core_lock);
        return core_lines;
    }();
    EXPECT_EQ(a.error, 0);
    int lines = lines_with("undecodable");
    EXPECT_GE(lines, 1);  // reported, but not once per packet
    EXPECT_LE(lines, VCX_DIAG_BURST);
    EXPECT_EQ(err.find("QivPtLib"), std::string::npos) << "the message core wrote per packet";
}

TEST_F(VcxClient, APushFloodDoesNotHoldUpAnswersAndIsBounded) {
    struct Slow {
        std::atomic<int> pushes{0}, dropped{0};
        static void cb(void** user, vcx_conn_event* ev) {
            auto* s = static_cast<Slow*>(*user);
            if (ev->id == 1012 && ev->error == VCX_E_DROPPED) {
                EXPECT_EQ(ev->data, nullptr);
                s->dropped++;
            } else if (ev->id == 1012) {
                s->pushes++;
                std::this_thread::sleep_for(50ms);  // an owner that takes its time
            }
        }
    } slow;
    // A long time-out: the keep-alive replies queue behind the flood on the wire.
    vcx_conn* c = vcx_net_dev_login("127.0.0.1", dev.port(), "admin", "admin", 10, &slow, Slow::cb);
    conns.push_back(c);
    ASSERT_TRUE(wait_until([&] { return vcx_conn_state(c) == VCX_USERLOGIN; }));
    const pt_handler* h = pt_handler_find_by_id(1012, PT_POST);
    ASSERT_TRUE(h && h->req);
    std::vector<char> alarm(h->req->size, 0);
    // Over 6 s of callbacks in a full queue: far more than an answer's round
    // trip on a loaded machine, so the order shows whatever the load.
    const int flood = 1000;
    for (int i = 0; i < flood; ++i)
        ASSERT_EQ(dev.push(1012, alarm.data(), uint32_t(alarm.size())), 1);
    auto taken = [&] {
        return slow.pushes.load() + int(c->pushes_dropped.load()) + vcx_msg_pushes_queued(c);
    };
    ASSERT_TRUE(wait_until([&] { return taken() == flood; }, 30s));  // all read off the wire
    EXPECT_LE(vcx_msg_pushes_queued(c), VCX_PUSH_QUEUE_MAX);
    Answer a = request(c, PT_POST, 1103, nullptr, 0);
    // Served ahead of the full queue: most of it still waits.
    int left = vcx_msg_pushes_queued(c);
    EXPECT_EQ(a.error, 0);
    EXPECT_GT(left, VCX_PUSH_QUEUE_MAX / 2);
    // Every push was either handed over or counted as dropped, and its owner heard of
    // each one dropped.
    ASSERT_TRUE(wait_until(
        [&] { return slow.pushes.load() + int(c->pushes_dropped.load()) == flood; }, 20s));
    EXPECT_GT(c->pushes_dropped.load(), 0u);
    EXPECT_GE(slow.pushes.load(), VCX_PUSH_QUEUE_MAX);
    EXPECT_EQ(slow.dropped.load(), int(c->pushes_dropped.load()));
    EXPECT_EQ(slow.pushes.load() + slow.dropped.load(), flood);
}

// Once the engine stops nothing serves answers or time-outs: a request still waiting
// for its answer, and one sent after, end at once with -1 instead of never (the
// asynchronous one) or at the end of a long time-out (the waiting one).
TEST_F(VcxClient, RequestsEndWhenTheEngineStops) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 60);  // the time-out is far off
    ASSERT_TRUE(rec.wait(1, 0));
    dev.set_answer_delay(1103, -1);
    Pending& waiting = pendings.emplace_back();
    ASSERT_EQ(vcx_net_dev_ctl(c, 0, 1103, nullptr, 0, &waiting.cb), 0);
    struct Restart {
        ~Restart() { msg_eng_start(); }  // for the teardown's log-out, however the test ends
    } restart;
    msg_eng_stop();
    ASSERT_TRUE(waiting.wait(5s));
    EXPECT_EQ(waiting.a.error, VCX_E_FAIL);
    EXPECT_EQ(waiting.a.id, 1103u);
    const auto t0 = std::chrono::steady_clock::now();
    Answer late = request(c, PT_POST, 1103, nullptr, 0);
    EXPECT_EQ(late.error, VCX_E_FAIL);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(vcx_msg_pending(), 0);
}

namespace {
// A status callback that holds the engine's workers on pushed message 1012 until let go.
struct HeldWorkers {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> inside{0}, left{0};
    static void cb(void** user, vcx_conn_event* ev) {
        auto* h = static_cast<HeldWorkers*>(*user);
        if (ev->id != 1012) return;
        h->inside++;
        {
            std::unique_lock<std::mutex> g(h->m);
            h->cv.wait_for(g, 8s, [&] { return h->release; });
        }
        h->left++;
    }
    void let_go() {
        {
            std::lock_guard<std::mutex> g(m);
            release = true;
        }
        cv.notify_all();
    }
    // On every way out of the test, held workers are let go and have left before
    // the mutex and condition they wait on are destroyed.
    ~HeldWorkers() {
        let_go();
        wait_until([&] { return left.load() == inside.load(); }, 10s);
    }
};
}  // namespace

TEST_F(VcxClient, ASynchronousRequestEndsByItsDeadlineWhenTheWorkersAreHeld) {
    HeldWorkers held;
    vcx_conn* c =
        vcx_net_dev_login("127.0.0.1", dev.port(), "admin", "admin", 1, &held, HeldWorkers::cb);
    conns.push_back(c);
    ASSERT_TRUE(wait_until([&] { return vcx_conn_state(c) == VCX_USERLOGIN; }));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(dev.push(1012, nullptr, 0), 1);
    ASSERT_TRUE(wait_until([&] { return held.inside.load() == 2; }));  // both workers held
    dev.set_silent(true);
    Answer a = request(c, PT_POST, 1103, nullptr, 0);
    // The time-out the timer queued waits behind the held workers: the caller's own deadline
    // ended the request, while they were still held (for seconds more than the deadline).
    const int left = held.left.load();
    held.let_go();
    EXPECT_EQ(a.error, VCX_E_TIMEOUT);
    EXPECT_EQ(left, 0) << "the request ended only once the workers were let go";
}

// A device that guesses the next sequence number and answers ahead of the request does not
// answer it: an answer received before its request was written is dropped, even when the
// workers are busy and see it only after the request is listed.
TEST_F(VcxClient, AnAnswerReceivedBeforeItsRequestWasWrittenIsDropped) {
    HeldWorkers held;
    vcx_conn* c =
        vcx_net_dev_login("127.0.0.1", dev.port(), "admin", "admin", 5, &held, HeldWorkers::cb);
    conns.push_back(c);
    ASSERT_TRUE(wait_until([&] { return vcx_conn_state(c) == VCX_USERLOGIN; }));
    // The number of a request that is answered tells the device what comes next.
    Pending& first = pendings.emplace_back();
    std::atomic<uint32_t> seq{0};
    msg_eng_send2(c, 1103, PT_POST, 0, nullptr, 0, 2, &first.cb, &seq);
    ASSERT_TRUE(first.wait(5s));
    ASSERT_EQ(first.a.error, 0);
    const uint32_t last = seq.load();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(dev.push(1012, nullptr, 0), 1);
    ASSERT_TRUE(wait_until([&] { return held.inside.load() == 2; }));  // both workers held
    dev.set_silent(true);
    // Answers to the next numbers (a keep-alive may take one), queued behind the held workers.
    const int queued = vcx_msg_answers_queued();
    for (uint32_t s = last + 1; s <= last + 4; ++s) ASSERT_EQ(dev.answer(1103, s), 1);
    ASSERT_TRUE(wait_until([&] { return vcx_msg_answers_queued() >= queued + 4; }));
    Pending& p = pendings.emplace_back();
    msg_eng_send2(c, 1103, PT_POST, 0, nullptr, 0, 1, &p.cb, &seq);
    ASSERT_GT(seq.load(), last);
    ASSERT_LE(seq.load(), last + 4);
    held.let_go();
    ASSERT_TRUE(p.wait(5s));
    EXPECT_EQ(p.a.error, VCX_E_TIMEOUT);  // the device never answered it
}

TEST_F(VcxClient, KeepAlivesComeOncePerIntervalAndSilenceCountsThree) {
    // Takes seconds: the interval is half the 2 s time-out, and the loss is
    // measured over three intervals. Times are those the device saw.
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 2);
    ASSERT_TRUE(rec.wait(1, 0));
    ASSERT_EQ(c->keepalive.load(), 1u);
    ASSERT_TRUE(wait_until([&] { return dev.keepalives().size() >= 4; }, 6s));
    auto seen = dev.keepalives();
    for (size_t i = 1; i < seen.size(); ++i) {
        double gap = std::chrono::duration<double>(seen[i].at - seen[i - 1].at).count();
        // Whole 100 ms ticks; a reply that misses its tick adds one, a loaded machine more.
        EXPECT_NEAR(gap, 1.0, 0.35) << "keep-alive " << i;
    }
    dev.set_silent(true);
    ASSERT_TRUE(rec.wait(2, 0, 1, 8s));
    auto lost = std::chrono::steady_clock::now();
    std::vector<devsim::Device::KeepAlive> after;
    std::chrono::steady_clock::time_point last_answered;
    for (auto& k : dev.keepalives()) {
        if (k.answered)
            last_answered = k.at;
        else
            after.push_back(k);
    }
    // The count-down is three intervals from the last answer: unanswered
    // keep-alives one and two intervals after it, the loss at the third (whose
    // own keep-alive may go down with the link).
    ASSERT_GE(after.size(), 2u);
    EXPECT_LE(after.size(), 3u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(std::chrono::duration<double>(after[i].at - last_answered).count(),
                    double(i + 1), 0.35)
            << "unanswered keep-alive " << i;
    EXPECT_NEAR(std::chrono::duration<double>(lost - last_answered).count(), 3.0, 0.45);
}

TEST_F(VcxClient, MediaUrlOfALoggedInConnection) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec);
    vcx_url_req req{554, 0, 2, 1, 0, 0, nullptr};
    Answer a;
    vcx_req_cb cb{0, &a, keep_answer};
    ASSERT_TRUE(rec.wait(1, 0));
    ASSERT_EQ(vcx_net_dev_url_get(c, &req, &cb), 0);
    EXPECT_EQ(std::string(a.body.begin(), a.body.end()),
              "rtsp://127.0.0.1:554/0/2/1/start=0&end=0&property=&");
}

namespace {

// Fills the plain fields of a body record with values that differ per field;
// lists, hooks and conditional fields keep their zeros.
void fill(const pt_fields& fields, uint8_t* rec, uint32_t base, int& seed) {
    for (uint32_t i = 0; i < fields.n; ++i) {
        const pt_field& f = fields.v[i];
        if (f.when_offset >= 0) continue;
        uint8_t* at = rec + base + f.offset;
        ++seed;
        switch (f.kind) {
            case PT_I32: {
                int32_t v = 1000 + seed;
                memcpy(at, &v, 4);
                break;
            }
            case PT_U16: {
                uint16_t v = uint16_t(100 + seed);
                memcpy(at, &v, 2);
                break;
            }
            case PT_U8:
                *at = uint8_t(1 + seed % 200);
                break;
            case PT_TEXT:
                if (f.size > 1) snprintf(reinterpret_cast<char*>(at), f.size, "t%d", seed);
                break;
            case PT_B64:
                for (uint32_t j = 0; j < f.size; ++j) at[j] = uint8_t(seed + j);
                break;
            case PT_GROUP:
                fill(*f.sub, rec, base + f.offset, seed);
                break;
            default:
                break;
        }
    }
}

std::vector<char> filled(const pt_body* body) {
    std::vector<char> rec(body->size, 0);
    int seed = 0;
    fill(body->fields, reinterpret_cast<uint8_t*>(rec.data()), 0, seed);
    return rec;
}

}  // namespace

// Walks every device parameter that has a GET handler, so it grows with the codecs.
TEST_F(VcxClient, EveryRegisteredParameterIsReadAndWrittenThroughTheEngine) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 3);
    ASSERT_TRUE(rec.wait(1, 0));
    int walked = 0;
    for (int32_t id = 1; id <= 70; ++id) {
        const pt_handler* get = pt_handler_find_by_id(id, PT_GET);
        if (!get || !get->rsp || get->rsp->size == 0 || get->rsp->header_only) continue;
        ++walked;
        const pt_handler* set = pt_handler_find_by_id(id, PT_SET);
        std::vector<char> want = filled(get->rsp);
        // The simulated device checks its clock and ports and keeps its user
        // table itself (tools/devsim/NOTES.md): those records are put in place.
        // Alarm inputs, outputs, linkages, cruises and serial ports are kept
        // per item and read by an index record naming the parameter and item 0.
        const bool indexed = id == 20 || id == 21 || id == 23 || id == 30 || id == 34;
        // Drawing records (masks, OSD, regions, rules) are checked against their
        // reference picture: a filled record is put in place too.
        const bool drawing = id == 14 || id == 15 || id == 16 || id == 52;
        const bool applied = id == 3 || (id >= 5 && id <= 9) || indexed || drawing;
        if (set && set->req && set->req->size == want.size() && !applied) {
            Answer s = request(c, PT_SET, id, want.data(), int(want.size()), 1);
            EXPECT_EQ(s.error, 0) << "SET " << id;
            EXPECT_EQ(dev.param(id, 1), want) << "stored by SET " << id;
        } else {
            dev.set_param(id, indexed ? 0 : 1, want);  // read-only on the device
        }
        // Index selectors and the like: a zero request record.
        std::vector<char> sel(get->req && !get->req->header_only ? get->req->size : 0, 0);
        if (indexed) {
            ASSERT_GE(sel.size(), sizeof(int32_t)) << "GET " << id;
            memcpy(sel.data(), &id, sizeof id);
        }
        Answer g = request(c, PT_GET, id, sel.empty() ? nullptr : sel.data(), int(sel.size()), 1);
        EXPECT_EQ(g.error, 0) << "GET " << id;
        EXPECT_EQ(g.id, uint32_t(id));
        EXPECT_EQ(g.body, dev.param(id, indexed ? 0 : 1)) << "GET " << id;
    }
    EXPECT_GT(walked, 0);
}

namespace {

// A name server on loopback that answers every A query with 127.0.0.1, or
// stays silent.
class NameServer {
public:
    explicit NameServer(bool answer) : answer_(answer) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        addr_.sin_family = AF_INET;
        addr_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr_;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_), 0);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr_), &len);
        timeval tv{0, 100000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] { serve(); });
    }
    ~NameServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    const sockaddr_in& addr() const { return addr_; }
    int queries() const { return queries_; }

private:
    void serve() {
        while (!stop_) {
            uint8_t q[512];
            sockaddr_in from{};
            socklen_t flen = sizeof from;
            ssize_t n = recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &flen);
            if (n < 12) continue;
            ++queries_;
            if (!answer_) continue;
            size_t end = 12;
            while (end < size_t(n) && q[end] != 0) end += q[end] + 1;
            end += 5;  // the root label, type and class
            if (end > size_t(n)) continue;
            std::vector<uint8_t> r(q, q + end);
            r[2] = 0x81;
            r[3] = 0x80;
            r[6] = 0, r[7] = 1;               // one answer
            r[8] = r[9] = r[10] = r[11] = 0;  // nothing else
            const uint8_t a[] = {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
            r.insert(r.end(), a, a + sizeof a);
            sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), flen);
        }
    }
    bool answer_;
    int fd_;
    sockaddr_in addr_{};
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int err = 99;
    sockaddr_in addr{};
    static void cb(void* asker, const sockaddr_in* addr, int err) {
        auto* l = static_cast<Lookup*>(asker);
        std::lock_guard<std::mutex> g(l->m);
        l->done = true;
        l->err = err;
        l->addr = *addr;
        l->cv.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, limit, [&] { return done; });
    }
};

}  // namespace

TEST_F(VcxClient, DottedAddressIsAnsweredAtOnce) {
    Lookup l;
    ASSERT_EQ(vcx_dns_resolve("10.1.2.3", 8000, &l, Lookup::cb), 0);
    EXPECT_TRUE(l.done);  // before the call returned
    EXPECT_EQ(l.err, 0);
    EXPECT_EQ(ntohl(l.addr.sin_addr.s_addr), 0x0A010203u);
    EXPECT_EQ(ntohs(l.addr.sin_port), 8000);
}

TEST_F(VcxClient, SilentNameServerFailsTheLookupInBoundedTime) {
    NameServer ns(false);
    ASSERT_EQ(vcx_dns_use_server(&ns.addr(), "timeout:1 attempts:1"), 0);
    Lookup l;
    ASSERT_EQ(vcx_dns_resolve("device.example.", 80, &l, Lookup::cb), 0);
    ASSERT_TRUE(l.wait(8s));
    EXPECT_LT(l.err, 0);
    EXPECT_GE(ns.queries(), 1);
}

TEST_F(VcxClient, LookupsPendingWhenTheResolverClosesAreAnsweredOnce) {
    // udns drops its queries when its socket closes; each asker must still hear.
    NameServer ns(false);
    ASSERT_EQ(vcx_dns_use_server(&ns.addr(), "timeout:30 attempts:1"), 0);
    Lookup moved;
    ASSERT_EQ(vcx_dns_resolve("device.example.", 80, &moved, Lookup::cb), 0);
    ASSERT_TRUE(wait_until([&] { return ns.queries() >= 1; }));
    ASSERT_EQ(vcx_dns_use_server(&ns.addr(), "timeout:30 attempts:1"), 0);
    ASSERT_TRUE(moved.wait(1s));
    EXPECT_EQ(moved.err, DNS_E_TEMPFAIL);
    EXPECT_EQ(ntohs(moved.addr.sin_port), 80);

    Lookup stopped;
    ASSERT_EQ(vcx_dns_resolve("device.example.", 81, &stopped, Lookup::cb), 0);
    vcx_dns_stop();
    EXPECT_TRUE(stopped.done);  // before the stop returned
    EXPECT_EQ(stopped.err, DNS_E_TEMPFAIL);
}

namespace {
// A lookup callback that asks the resolver again from another thread and notes whether
// that call came back while the callback still ran: it cannot while the resolver's lock
// is held around the callback.
struct ReentrantLookup {
    Lookup inner;
    std::atomic<int> calls{0}, returned_in_time{0}, finished{0};
    std::atomic<bool> back{false};
    std::thread helper;  // joined here, after the callback returned (the lock is gone then)
    ~ReentrantLookup() {
        if (helper.joinable()) helper.join();
    }
    static void cb(void* asker, const sockaddr_in*, int) {
        auto* r = static_cast<ReentrantLookup*>(asker);
        if (r->calls++) return;
        r->helper = std::thread([r] {
            vcx_dns_resolve("other.example.", 81, &r->inner, Lookup::cb);
            r->back = true;
        });
        if (wait_until([&] { return r->back.load(); }, 3s)) r->returned_in_time++;
        r->finished++;
    }
};
}  // namespace

// The resolver delivers its answers with no lock held: an answer (from the server, or the
// failure of a lookup dropped by a change of server) may ask the resolver again at once.
TEST_F(VcxClient, LookupAnswersAreDeliveredWithoutTheResolversLock) {
    NameServer ns(true);
    ASSERT_EQ(vcx_dns_use_server(&ns.addr(), "timeout:2 attempts:1"), 0);
    ReentrantLookup answered;
    ASSERT_EQ(vcx_dns_resolve("device.example.", 80, &answered, ReentrantLookup::cb), 0);
    ASSERT_TRUE(wait_until([&] { return answered.finished.load() == 1; }));
    EXPECT_EQ(answered.returned_in_time.load(), 1);
    EXPECT_TRUE(answered.inner.wait(5s));

    NameServer silent(false);
    ASSERT_EQ(vcx_dns_use_server(&silent.addr(), "timeout:30 attempts:1"), 0);
    ReentrantLookup dropped;
    ASSERT_EQ(vcx_dns_resolve("device.example.", 80, &dropped, ReentrantLookup::cb), 0);
    ASSERT_TRUE(wait_until([&] { return silent.queries() >= 1; }));
    ASSERT_EQ(vcx_dns_use_server(&ns.addr(), "timeout:2 attempts:1"), 0);
    EXPECT_EQ(dropped.finished.load(), 1);  // delivered before the change of server returned
    EXPECT_EQ(dropped.returned_in_time.load(), 1);
    EXPECT_TRUE(dropped.inner.wait(5s));
}

// With no lookup to time, the resolver thread sleeps (it woke every 10 ms, for the
// program's whole life) and a lookup wakes it.
TEST_F(VcxClient, IdleResolverSleepsUntilALookupComes) {
    // The resolver thread's voluntary context switches so far, -1 when it is not found.
    auto resolver_switches = [] {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name != "vcx_dns") continue;
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    return std::stol(line.substr(24));
        }
        return -1L;
    };
    long before = -1;
    ASSERT_TRUE(wait_until([&] { return (before = resolver_switches()) >= 0; }));
    // Idle for a while: the old poll woke about 30 times in this.
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(resolver_switches() - before, 3);
    NameServer ns(true);
    ASSERT_EQ(vcx_dns_use_server(&ns.addr(), "timeout:2 attempts:1"), 0);
    Lookup l;
    ASSERT_EQ(vcx_dns_resolve("device.example.", 80, &l, Lookup::cb), 0);
    ASSERT_TRUE(l.wait(5s));
    EXPECT_EQ(l.err, 0);
}

TEST_F(VcxClient, HostNameIsLookedUpAgainAfterALostConnection) {
    NameServer ns(true);
    ASSERT_EQ(vcx_dns_use_server(&ns.addr(), "timeout:1 attempts:1"), 0);
    Recorder& rec = recs.emplace_back();
    vcx_conn* c =
        vcx_net_dev_login("simdev.test.", dev.port(), "admin", "admin", 1, &rec, Recorder::cb);
    conns.push_back(c);
    ASSERT_TRUE(rec.wait(1, 0));
    int before = ns.queries();
    EXPECT_GE(before, 1);
    dev.drop();
    ASSERT_TRUE(rec.wait(1, 0, 2));
    EXPECT_GT(ns.queries(), before);
    EXPECT_STREQ(c->host, "simdev.test.");
    // Media URLs name the address the connection reached.
    vcx_url_req req{554, 0, 1, 0, 0, 0, nullptr};
    Answer url;
    vcx_req_cb cb{0, &url, keep_answer};
    ASSERT_EQ(vcx_net_dev_url_get(c, &req, &cb), 0);
    EXPECT_EQ(std::string(url.body.begin(), url.body.end()).rfind("rtsp://127.0.0.1:554/0/1/0/", 0),
              0u);
}

TEST_F(VcxClient, AnswerOnAnotherConnectionDoesNotCompleteARequest) {
    devsim::Device& other = others.emplace_back();
    ASSERT_NE(other.start(), 0);
    Recorder& ra = recs.emplace_back();
    Recorder& rb = recs.emplace_back();
    vcx_conn* a = login(ra, "admin", "admin", 2);
    conns.push_back(
        vcx_net_dev_login("127.0.0.1", other.port(), "admin", "admin", 2, &rb, Recorder::cb));
    ASSERT_TRUE(ra.wait(1, 0));
    ASSERT_TRUE(rb.wait(1, 0));
    dev.set_silent(true);

    Pending& p = pendings.emplace_back();
    std::atomic<uint32_t> seq{0};
    msg_eng_send2(a, 1103, PT_POST, 0, nullptr, 0, 2, &p.cb, &seq);
    // The other device answers with the same sequence number on its own connection.
    ASSERT_EQ(other.answer(1103, seq), 1);
    ASSERT_TRUE(p.wait(5s));
    EXPECT_EQ(p.a.error, 1);  // timed out on its own connection
}

TEST_F(VcxClient, UnreachableDeviceReportsOpenTimeOutsAndRetries) {
    const base::testing::ClosedPort closed;
    Recorder& rec = recs.emplace_back();
    vcx_conn* c =
        vcx_net_dev_login("127.0.0.1", closed.port(), "admin", "admin", 1, &rec, Recorder::cb);
    conns.push_back(c);
    EXPECT_TRUE(rec.wait(1, 1, 2));
    EXPECT_NE(vcx_conn_state(c), VCX_USERLOGIN);
}

TEST_F(VcxClient, OnlyTheAnswerToTheLoginRequestLogsIn) {
    dev.set_silent(true);  // the real answer never comes
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 3);
    ASSERT_TRUE(wait_until([&] { return vcx_conn_state(c) == VCX_WAIT_LOGIN; }));
    // Successful log-in answers to nothing the client asked.
    int reached = 0;
    for (uint32_t seq : {1u, 7u, 0xFFFFFFF0u}) reached += dev.answer(1000, seq);
    EXPECT_GT(reached, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(vcx_conn_state(c), VCX_WAIT_LOGIN);
    EXPECT_EQ(rec.count(1, 0), 0);
}

TEST_F(VcxClient, StartUpIsCountedSoAnInnerShutDownKeepsTheLibrary) {
    vcx_net_init();
    vcx_net_uninit();
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec);
    ASSERT_TRUE(rec.wait(1, 0));
    EXPECT_EQ(request(c, PT_POST, 1103, nullptr, 0).error, 0);
}

TEST_F(VcxClient, PushedAlarmsReachTheStatusCallbackWithTheirBody) {
    Recorder& rec = recs.emplace_back();
    vcx_conn* c = login(rec, "admin", "admin", 1);
    const pt_handler* h = pt_handler_find_by_id(1012, PT_POST);
    ASSERT_TRUE(h && h->req);
    std::vector<char> alarm = filled(h->req);
    // Dropped while the log-in is still awaited.
    dev.set_silent(true);
    ASSERT_TRUE(
        wait_until([&] { return vcx_conn_state(c) == VCX_WAIT_LOGIN && dev.connections() == 1; }));
    ASSERT_EQ(dev.push(1012, alarm.data(), uint32_t(alarm.size()), true), 1);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rec.count(1012, 0), 0);
    dev.set_silent(false);
    ASSERT_TRUE(rec.wait(1, 0, 1, 8s));
    ASSERT_EQ(vcx_conn_state(c), VCX_USERLOGIN);
    ASSERT_EQ(dev.push(1012, alarm.data(), uint32_t(alarm.size())), 1);
    ASSERT_TRUE(rec.wait(1012, 0));
    std::lock_guard<std::mutex> g(rec.m);
    EXPECT_EQ(rec.last_body, alarm);
}
