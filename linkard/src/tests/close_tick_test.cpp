// Closes that land inside a tick: every object of the client whose work runs on an event
// loop's timer or I/O handler (or in a call of the caller that uses what the close frees),
// closed from another thread while that work is under way. A seam of the runtime
// (vx_tick_point) holds the tick at its place; the object is closed meanwhile; the owner then
// lets go of what the close told it it may (its file, its state); the tick is released and
// runs on. What must hold: the close waits for the tick (the runtime's vx_event_remove_wait,
// seen as a waiter), or the tick finds the close under the object's lock and uses nothing
// the close freed; nothing reaches the owner after its close returned, where the object says
// so. Each row names what shows its fault with the fix undone: a check here in the plain
// build, or the address sanitizer's report of the freed memory the tick read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/testing/no_hang.h"
#include "base/testing/wait_until.h"
#include "data_server.h"
#include "data_trans.h"
#include "rtsp_script_server.h"
#include "rtsp_session.h"
#include "vcx_data.h"
#include "vcx_data_payload.h"
#include "vcx_stream.h"
#include "vx_event.h"

namespace {

using base::testing::wait_until;
using devsim::DataServer;
using std::chrono::milliseconds;

// The one tick the seam holds: the first that reaches `place` once armed.
class Hold {
public:
    static Hold& the() {
        static Hold* h = new Hold;  // ticks may still leave it after a test ends
        return *h;
    }
    void arm(const char* place) {
        std::lock_guard<std::mutex> g(m_);
        place_ = place;
        held_ = false;
        released_ = false;
        vx_tick_set_hook(&Hold::Reached);
    }
    bool wait_held() {
        return wait_until([&] { return held_.load(); });
    }
    void release() {
        released_ = true;
        vx_tick_set_hook(nullptr);
    }

private:
    static void Reached(const char* place, const void*) {
        Hold& h = the();
        {
            std::lock_guard<std::mutex> g(h.m_);
            if (h.place_ != place || h.held_) return;
            h.held_ = true;
        }
        while (!h.released_) std::this_thread::sleep_for(milliseconds(1));
    }
    std::mutex m_;
    std::string place_;  // m_
    std::atomic<bool> held_{false}, released_{false};
};

// What a row's object tells its owner, counted after the close returned.
struct Owner {
    std::atomic<bool> closed{false};  // the close returned
    std::atomic<int> events{0}, late{0};
    std::atomic<int> packets{0}, late_placed{0};  // RTSP: packets after the close on its clock
    void Event() {
        ++events;
        if (closed) ++late;
    }
    // Owners outlive their objects: a callback under way may still come after a close.
    static Owner& Make() {
        static std::mutex m;
        static auto* all = new std::deque<Owner>;
        std::lock_guard<std::mutex> g(m);
        return all->emplace_back();
    }
};

// One row's object and its peers.
struct Rig {
    Owner& owner = Owner::Make();
    std::unique_ptr<DataServer> dev;
    std::unique_ptr<script_rtsp::Server> rtsp;
    std::atomic<int> client_rtp_port{0};
    rtsp_session* session = nullptr;
    vcx_upg_handle* upgrade = nullptr;
    vcx_talk_ctx* talk = nullptr;
    vcx_down* down = nullptr;
    vcx_snap_ctx* snap = nullptr;
    data_trans* trans = nullptr;
    vcx_stream* rec = nullptr;
    std::thread caller;  // the caller's own call that is the tick (playback control)
    std::atomic<int> caller_result{1};
    // The upgrade's file: reads after its owner closed it are counted.
    std::vector<uint8_t> firmware;
    std::atomic<bool> file_closed{false};
    std::atomic<int> reads{0}, reads_after_close{0};
};

struct Row {
    const char* name;
    const char* place;  // where the seam holds the object's tick
    bool arm_first;     // the tick comes during the start (its first packet, its answer)
    std::function<bool(Rig&)> start;  // up and running, its tick about to come; false: failed
    std::function<void(Rig&)> close;  // from the test's own thread
    std::function<void(Rig&)> after;  // the owner once the close returned (may be none)
    std::function<void(Rig&)> check;  // once the tick was let go
    const char* without_the_fix;      // what shows the fault with the fix undone
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// ---- RTSP sessions -------------------------------------------------------------------

void rtsp_data(void* user, const rtp_packet* pkt, const rtp_stream_info*, int) {
    auto* o = static_cast<Owner*>(user);
    if (!pkt) return;
    ++o->packets;
    if (o->closed && pkt->has_origin) ++o->late_placed;
}
void rtsp_exception(void*, int) {}

// A scripted camera whose PLAY answer is followed by three packets of one source, over the
// interleaved connection or (UDP) from the test to the session's RTP port.
bool start_rtsp(Rig& r, int transport) {
    r.rtsp = std::make_unique<script_rtsp::Server>([&r, transport](const script_rtsp::Request& q) {
        script_rtsp::Answer a = script_rtsp::standard_answer(q, "5e55101d", "2");
        if (q.method == "SETUP" && transport == RTSP_TRANSPORT_UDP) {
            const std::string t = q.header("Transport");
            const size_t at = t.find("client_port=");
            if (at != std::string::npos) r.client_rtp_port = atoi(t.c_str() + at + 12);
        }
        if (q.method == "PLAY" && transport == RTSP_TRANSPORT_TCP)
            for (uint16_t seq = 1; seq <= 3; ++seq)
                a.then_interleaved.push_back({0, script_rtsp::rtp_bytes(seq, 0x5EED)});
        return a;
    });
    rtsp_session_mgr_init(1);
    rtsp_session* s = rtsp_session_new();
    if (!s) return false;
    s->user = &r.owner;
    s->data_cb = rtsp_data;
    s->exception_cb = rtsp_exception;
    rtsp_session_set_started(s);
    if (rtsp_session_open(s, r.rtsp->url().c_str(), transport, nullptr, nullptr) != 0) return false;
    r.session = s;
    if (rtsp_session_play(s, 0, 0) != 0 || !r.rtsp->wait_answered("PLAY")) return false;
    if (transport == RTSP_TRANSPORT_UDP) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(r.client_rtp_port.load()));
        for (uint16_t seq = 1; seq <= 3; ++seq) {
            const std::vector<uint8_t> p = script_rtsp::rtp_bytes(seq, 0x5EED);
            sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        close(fd);
    }
    return true;
}

void close_rtsp(Rig& r) { rtsp_session_destroy(r.session); }

// The packet the held tick delivers after the kill is not placed on the killed session's
// clock: its placement found the close (and read nothing of the freed description).
void check_first_packet(Rig& r) {
    EXPECT_TRUE(wait_until([&] { return r.owner.packets.load() >= 1; }));
    EXPECT_EQ(r.owner.late_placed, 0) << "placed on the clock of a killed session";
}

// ---- the upgrade ---------------------------------------------------------------------

bool start_upgrade(Rig& r) {
    r.dev = std::make_unique<DataServer>();
    if (!r.dev->start()) return false;
    r.firmware = devsim::make_firmware(4u << 20, 3);
    vcx_upg_io io{&r, [](void** ctx) { return int64_t(static_cast<Rig*>(*ctx)->firmware.size()); },
                  [](void** ctx, uint64_t off, uint8_t* buf, uint32_t* len) {
                      auto* r = static_cast<Rig*>(*ctx);
                      ++r->reads;
                      if (r->file_closed) ++r->reads_after_close;
                      const uint64_t n = std::min<uint64_t>(*len, r->firmware.size() - off);
                      memcpy(buf, r->firmware.data() + off, n);
                      *len = uint32_t(n);
                      return 0;
                  }};
    vcx_upg_cb cb{&r.owner, [](void** user, int32_t) {
                      static_cast<Owner*>(*user)->Event();
                      return 0;
                  }};
    char url[256];
    vcx_url_build(url, sizeof url, "127.0.0.1", r.dev->port(), 0, 1, 0, 0, 0, "");
    r.upgrade = vcx_net_upg_open(url, &io, &cb);
    // Feeding: the device accepted and the first chunks went out.
    return r.upgrade && wait_until([&] { return r.dev->upgrade().received > 0; });
}

// ---- data sessions -------------------------------------------------------------------

std::string data_url(const DataServer& dev, int mode, const char* property = "") {
    char url[512];
    vcx_url_build(url, sizeof url, "127.0.0.1", dev.port(), mode, 1, 0, 0, 0, property);
    return url;
}

vcx_data_cb owner_cb(Owner& o) {
    return {&o, [](void** user, vcx_conn_event*) {
                static_cast<Owner*>(*user)->Event();
                return 0;
            }};
}

// A data session to a device that reads and answers nothing: its control tick runs each
// second and tells the silence (-3) after two.
bool start_data_session(Rig& r) {
    r.dev = std::make_unique<DataServer>();
    if (!r.dev->start()) return false;
    r.dev->set_fault(DataServer::Fault::Silent);
    r.trans = qiv_data_trans_new();
    data_trans_params p{};
    snprintf(p.host, sizeof p.host, "127.0.0.1");
    p.port = r.dev->port();
    p.timeout_s = 2;
    p.user = &r.owner;
    p.callback = [](void* user, const uint8_t*, uint32_t, int) {
        static_cast<Owner*>(user)->Event();
    };
    data_trans_set_param(r.trans, &p);
    uint8_t body[4] = {};
    data_trans_set_request(r.trans, 0x0301, body, sizeof body);
    return data_trans_start(r.trans) == 0;
}

// The seam is armed before the open: the talk's first delivery (the answer) is held.
bool start_talk(Rig& r) {
    r.dev = std::make_unique<DataServer>();
    if (!r.dev->start()) return false;
    auto cb = owner_cb(r.owner);
    r.talk = vcx_net_talk_open(data_url(*r.dev, 0).c_str(), &cb);
    return r.talk != nullptr;
}

bool start_download(Rig& r) {
    r.dev = std::make_unique<DataServer>();
    if (!r.dev->start()) return false;
    std::vector<DataServer::Frame> frames(25);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i].data.assign(2000, uint8_t(i));
        frames[i].key = i == 0;
        frames[i].pts_ms = int64_t(i) * 40;
    }
    r.dev->add_recording("rec", frames, 320, 240, 200);
    auto cb = owner_cb(r.owner);
    r.down = vcx_net_down_open(data_url(*r.dev, 2, "rec").c_str(), 5, VCX_DOWN_RECORD, &cb);
    return r.down && wait_until([&] { return r.owner.events.load() >= 3; });
}

// The seam is armed before the open: the snapshot's first delivery (the answer) is held.
bool start_snapshot(Rig& r) {
    r.dev = std::make_unique<DataServer>();
    if (!r.dev->start()) return false;
    r.dev->add_snapshot(1, std::vector<uint8_t>(50000, 0x5A));
    auto cb = owner_cb(r.owner);
    const uint8_t options[2] = {0, 0};
    r.snap = vcx_net_snap_open(&cb, data_url(*r.dev, 0).c_str(), 5, options);
    return r.snap != nullptr;
}

// ---- playback control ------------------------------------------------------------------

// A playback against a scripted camera; the caller's pause is the tick, held after it found
// the playback's RTSP session.
bool start_playback(Rig& r) {
    r.rtsp = std::make_unique<script_rtsp::Server>(
        [](const script_rtsp::Request& q) { return script_rtsp::standard_answer(q); });
    vcx_stream_cb cb{&r.owner, [](vcx_stream_cb* rec, vcx_conn_event*) {
                         static_cast<Owner*>(rec->user)->Event();
                     }};
    r.rec = vcx_net_rec_open(r.rtsp->url().c_str(), "", "", &cb, 1);
    if (!r.rec || !r.rtsp->wait_answered("PLAY")) return false;
    r.caller = std::thread([&r] { r.caller_result = vcx_net_rec_ctl(r.rec, 2, 0); });
    return true;
}

// The playback's RTSP session is gone (its connection closed) before the held pause goes on.
void playback_closed(Rig& r) {
    EXPECT_TRUE(r.rtsp->wait([&] { return !r.rtsp->connected(); }, 10000));
}

const Row kRows[] = {
    {"RtspFirstPacketOverTcp", "rtsp first packet", true,
     [](Rig& r) { return start_rtsp(r, RTSP_TRANSPORT_TCP); }, close_rtsp, nullptr,
     check_first_packet, "the packet placed after the kill; ASan: the description read freed"},
    {"RtspFirstPacketOverUdp", "rtsp first packet", true,
     [](Rig& r) { return start_rtsp(r, RTSP_TRANSPORT_UDP); }, close_rtsp, nullptr,
     check_first_packet, "the packet placed after the kill; ASan: the description read freed"},
    // The keep-alive tick takes the session lock and finds the close under it.
    {"RtspKeepAliveTick", "rtsp timer", false,
     [](Rig& r) { return start_rtsp(r, RTSP_TRANSPORT_TCP); }, close_rtsp, nullptr,
     [](Rig& r) {
         EXPECT_TRUE(r.rtsp->wait_method("TEARDOWN"));
         const std::vector<std::string> m = r.rtsp->methods();
         EXPECT_EQ(m.back(), "TEARDOWN") << "a keep-alive after the close";
     },
     "held before (lock and close check)"},
    {"UpgradeFeed", "upgrade feed", false, start_upgrade,
     [](Rig& r) { vcx_net_upg_close(r.upgrade); },
     [](Rig& r) { r.file_closed = true; },  // as CQivUpgradeObj::Stop closes its file
     [](Rig& r) {
         EXPECT_GT(r.reads, 0);
         EXPECT_EQ(r.reads_after_close, 0) << "the feed read the file after its close";
         EXPECT_EQ(r.owner.late, 0);
     },
     "the feed on the null data session (crash), its file read after the close"},
    {"DataSessionTick", "data session tick", false, start_data_session,
     [](Rig& r) {
         __data_trans_kill(r.trans);
         __data_trans_unref(r.trans);
     },
     nullptr, [](Rig& r) { EXPECT_EQ(r.owner.late, 0) << "told after its kill"; },
     "held before (lock and kill check)"},
    {"TalkDelivery", "data session delivery", true, start_talk,
     [](Rig& r) { vcx_net_talk_close(r.talk); }, nullptr,
     [](Rig& r) { EXPECT_EQ(r.owner.late, 0) << "a talk event after its close"; },
     "held before (the session's own wait, now the runtime's)"},
    {"DownloadDelivery", "data session delivery", false, start_download,
     [](Rig& r) { vcx_net_down_close(r.down); }, nullptr,
     [](Rig& r) { EXPECT_EQ(r.owner.late, 0) << "a download event after its close"; },
     "held before (the session's own wait, now the runtime's)"},
    {"SnapshotDelivery", "data session delivery", true, start_snapshot,
     [](Rig& r) { vcx_net_snap_close(r.snap); }, nullptr,
     [](Rig& r) { EXPECT_EQ(r.owner.late, 0) << "a snapshot event after its close"; },
     "held before (the session's own wait, now the runtime's)"},
    {"PlaybackControl", "playback control", true, start_playback,
     [](Rig& r) { vcx_net_rec_close(r.rec); }, playback_closed,
     [](Rig& r) {
         r.caller.join();
         EXPECT_NE(r.caller_result, 0) << "a pause of a closed playback";
     },
     "ASan: the pause on the freed RTSP session"},
};

class CloseMeetsTick : public testing::TestWithParam<Row> {};

TEST_P(CloseMeetsTick, TheCloseWaitsForTheTickOrTheTickFindsTheClose) {
    const Row& row = GetParam();
    SCOPED_TRACE(std::string("with the fix undone: ") + row.without_the_fix);
    Rig r;
    struct Released {
        ~Released() { Hold::the().release(); }
    } released;
    if (row.arm_first) Hold::the().arm(row.place);
    ASSERT_TRUE(row.start(r));
    if (!row.arm_first) Hold::the().arm(row.place);
    ASSERT_TRUE(Hold::the().wait_held()) << "the tick never came to " << row.place;
    std::atomic<bool> returned{false};
    std::thread closer([&] {
        row.close(r);
        r.owner.closed = true;
        returned = true;
    });
    // The close waits for the held tick, or returns (the tick then finds the close): either
    // is seen, never neither.
    const bool seen = wait_until([&] { return returned || vx_event_remove_waiters() > 0; });
    const bool early = returned;
    // What the owner lets go once its close returned: under the held tick when the close did
    // not wait for it.
    if (early && row.after) row.after(r);
    Hold::the().release();
    closer.join();
    if (!early && row.after) row.after(r);
    EXPECT_TRUE(seen) << "the close neither returned nor waited for the tick";
    row.check(r);
    if (r.caller.joinable()) r.caller.join();
}

// Two data sessions whose callbacks kill each other's session, one callback on the control
// loop (the first session's silence, -3) and one on the data loop (the second's answer), each
// while the other is in its callback. The kill's own wait for a delivering callback made each
// loop wait for the other for good; the runtime's wait serves its own loop meanwhile, so both
// kills return.
TEST(CloseFromACallback, TwoDataSessionsWhoseCallbacksOnBothLoopsKillEachOtherBothReturn) {
    DataServer silent, talking;
    ASSERT_NE(silent.start(), 0);
    ASSERT_NE(talking.start(), 0);
    silent.set_fault(DataServer::Fault::Silent);
    struct Side {
        data_trans* trans = nullptr;
        Side* other = nullptr;
        std::atomic<bool> in{false}, killed{false};
    } a, b;
    a.other = &b;
    b.other = &a;
    auto cb = [](void* user, const uint8_t*, uint32_t, int) {
        auto* self = static_cast<Side*>(user);
        if (self->in.exchange(true)) return;
        if (!wait_until([&] { return self->other->in.load(); })) return;
        __data_trans_kill(self->other->trans);
        self->killed = true;
    };
    auto start = [&](Side& side, const DataServer& dev, int timeout_s, uint16_t request) {
        side.trans = qiv_data_trans_new();
        data_trans_params p{};
        snprintf(p.host, sizeof p.host, "127.0.0.1");
        p.port = dev.port();
        p.timeout_s = timeout_s;
        p.user = &side;
        p.callback = cb;
        data_trans_set_param(side.trans, &p);
        uint8_t body[VCX_TALK_REQ_SIZE] = {};
        data_trans_set_request(side.trans, request, body, sizeof body);
        return data_trans_start(side.trans) == 0;
    };
    ASSERT_TRUE(start(a, silent, 1, VCX_DT_TALK_REQ));
    ASSERT_TRUE(start(b, talking, 5, VCX_DT_TALK_REQ));
    base::testing::returns_or_end([&] { return a.killed && b.killed; },
                                  "two kills from each other's callbacks");
    for (Side* side : {&a, &b}) {
        __data_trans_kill(side->trans);
        __data_trans_unref(side->trans);
    }
}

INSTANTIATE_TEST_SUITE_P(Ticks, CloseMeetsTick, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
