// Every RTSP client of the suite plays live video from standard servers, which send what the
// RFCs allow and read a PLAY's Range by them: the media session of the own-protocol and ONVIF
// devices (its open range "npt=0.000-"), the Vyr SDK (the devices' "npt=0.000-0.000", which
// a standard server reads as 0 to 0) and the browser control's direct-device layer, against
// GStreamer's RTSP server with live media ("npt=now-": it plays nothing of the devices'
// range) and with a clip ("npt=0-0" and a BYE), FFmpeg's RTP stream (several AAC units a
// packet, dynamic payload types, no RTP-Info; the server takes any range) and a server that
// refuses any Range with 456 (as servers that cannot seek in live media do). A cell passes
// when 40 pictures of 320x240 reach the client.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/byte_reader.h"
#include "base/testing/closed_port.h"
#include "base/testing/wait_until.h"
#include "brisel.h"
#include "digest_peer.h"
#include "quorin.h"
#include "rtsp_auth_server.h"
#include "rtsp_play_client.h"
#include "rtsp_relay.h"
#include "rtsp_script_server.h"
#include "testing/test_clips.h"
#include "vcx_stream.h"
#include "window/testing/recording_window.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPictures = 40;
constexpr auto kDeadline = 60s;

enum class ServerKind { GstLive, GstFile, Ffmpeg, Refuses456 };
enum class ClientKind { Own, Vyr, Quorin };

struct Cell {
    ServerKind server;
    ClientKind client;
};

std::string name_of(const Cell& c) {
    static const char* const servers[] = {"GstLive", "GstFile", "Ffmpeg", "Refuses456"};
    static const char* const clients[] = {"Own", "Vyr", "Quorin"};
    return std::string(servers[int(c.server)]) + clients[int(c.client)];
}
std::string cell_name(const testing::TestParamInfo<Cell>& info) { return name_of(info.param); }
void PrintTo(const Cell& c, std::ostream* out) { *out << name_of(c); }

// Four seconds of H.264 and AAC from FFmpeg's RTP muxer.
const testclips::RtpCapture& ffmpeg_capture() {
    static const testclips::RtpCapture capture = testclips::rtp_capture(
        "rtsp_clients/h264_aac_4s",
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4",
        {"-map 0:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0",
         "-map 1:a -c:a aac -ar 48000 -ac 2"});
    return capture;
}

// A server of the table, started for one cell; url() names its live stream.
class StandardServer {
public:
    explicit StandardServer(ServerKind kind) : kind_(kind) {
        if (kind == ServerKind::GstLive || kind == ServerKind::GstFile) {
            gst_ = std::make_unique<rtsp_play::Server>(testclips::stream_clips(), "none",
                                                       std::vector<std::string>{"--loop"});
            return;
        }
        script_rtsp::Relay::Before before;
        if (kind == ServerKind::Refuses456)
            before = [](const script_rtsp::Request& r) {
                std::optional<script_rtsp::Answer> a;
                if (r.method == "PLAY" && !r.header("Range").empty()) {
                    a.emplace();
                    a->status = 456;
                }
                return a;
            };
        relay_ = std::make_unique<script_rtsp::Relay>(ffmpeg_capture(), before);
        // As a live source sends: a picture every 40 ms, from the PLAY the server took.
        feeder_ = std::thread([this] {
            uint32_t last = 0;
            relay_->play(
                [&](int media, size_t, std::vector<uint8_t>& p) {
                    const uint32_t t = base::be32(p.data() + 4);
                    if (media == 0 && t != last && !stop_) std::this_thread::sleep_for(40ms);
                    if (media == 0) last = t;
                    return !stop_;
                },
                int(std::chrono::milliseconds(kDeadline).count()));
        });
    }
    ~StandardServer() {
        stop_ = true;
        if (feeder_.joinable()) feeder_.join();
    }
    bool ok() const {
        return gst_ ? gst_->port > 0
                    : relay_ && relay_->server.port > 0 && !ffmpeg_capture().packets.empty();
    }
    int port() const { return gst_ ? gst_->port : relay_->server.port; }
    std::string path() const {
        return kind_ == ServerKind::GstLive   ? "live"
               : kind_ == ServerKind::GstFile ? "h264"
                                              : "cam";
    }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port()) + "/" + path(); }
    // The Ranges of the PLAYs the scripted servers saw ("" for none).
    std::vector<std::string> play_ranges() const {
        std::vector<std::string> out;
        if (relay_)
            for (const script_rtsp::Request& r : relay_->server.requests())
                if (r.method == "PLAY") out.push_back(r.header("Range"));
        return out;
    }

private:
    ServerKind kind_;
    std::unique_ptr<rtsp_play::Server> gst_;
    std::unique_ptr<script_rtsp::Relay> relay_;
    std::atomic<bool> stop_{false};
    std::thread feeder_;
};

// Pictures a client received, and those of another size than the source's.
struct Pictures {
    std::mutex m;
    std::condition_variable cv;
    int count = 0, bad_size = 0;

    void add(int width, int height) {
        std::lock_guard<std::mutex> g(m);
        ++count;
        if (width != 320 || height != 240) ++bad_size;
        cv.notify_all();
    }
    bool wait(int n) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, kDeadline, [&] { return count >= n; });
    }
};

// The media session's owners, found by number: a callback already under way may still run
// after the close returns, and then finds none.
std::mutex g_owners_lock;
std::map<uintptr_t, Pictures*> g_owners;  // g_owners_lock

void on_own_event(vcx_stream_cb* rec, vcx_conn_event* ev) {
    std::lock_guard<std::mutex> g(g_owners_lock);
    auto it = g_owners.find(reinterpret_cast<uintptr_t>(rec->user));
    if (it == g_owners.end() || ev->id != VCX_STREAM_FRAME) return;
    const auto* f = static_cast<const _NET_DEV_MEDIA_FRAME*>(ev->data);
    if (f->frame_type >= NET_DEV_MEDIA_FRAME_TYPE_I && f->frame_type <= NET_DEV_MEDIA_FRAME_TYPE_B)
        it->second->add(f->width, f->height);
}

int on_vyr_frame(int, void* frame, int len, void* user) {
    const auto* h = static_cast<const uint8_t*>(frame);
    if (len >= 32 && base::le32(h + 8) != ZOLT_FRAME_AUDIO)
        static_cast<Pictures*>(user)->add(base::le16(h + 16), base::le16(h + 18));
    return 0;
}

class RtspClients : public testing::TestWithParam<Cell> {
protected:
    static void SetUpTestSuite() {
        Quorin_Startup();
        Quorin_SetOption(int(std::chrono::seconds(kDeadline).count()), -1, 3);
    }
    static void TearDownTestSuite() { Quorin_Cleanup(); }
};

TEST_P(RtspClients, PlayLiveVideo) {
    const Cell cell = GetParam();
    StandardServer server(cell.server);
    ASSERT_TRUE(server.ok()) << "the server did not start";
    Pictures got;
    switch (cell.client) {
        case ClientKind::Own: {
            static uintptr_t next_owner = 0;
            const uintptr_t id = ++next_owner;
            {
                std::lock_guard<std::mutex> g(g_owners_lock);
                g_owners[id] = &got;
            }
            vcx_stream_cb cb{reinterpret_cast<void*>(id), &on_own_event};
            vcx_stream* st = vcx_net_st_open(server.url().c_str(), 0, "", "", &cb);
            ASSERT_NE(st, nullptr);
            EXPECT_TRUE(got.wait(kPictures)) << got.count << " pictures";
            vcx_net_st_close(st);
            std::lock_guard<std::mutex> g(g_owners_lock);
            g_owners.erase(id);
            break;
        }
        case ClientKind::Vyr: {
            ASSERT_EQ(ZoltInit("rtsp_clients"), 0);
            const std::string params =
                "Protocol=" + std::to_string(ZOLT_PROTOCOL_XML) + ";URL=" + server.url() + ";";
            int out = 0;
            int s = ZoltStreamOpenEx(params.c_str(), on_vyr_frame, &got, nullptr, nullptr, &out);
            EXPECT_GT(s, 0);
            EXPECT_TRUE(got.wait(kPictures)) << got.count << " pictures";
            ZoltStreamClose(s);  // waits for a frame callback under way
            ZoltCleanup();
            break;
        }
        case ClientKind::Quorin: {
            DirectOpenParam p{};
            snprintf(p.address, sizeof p.address, "127.0.0.1/%s", server.path().c_str());
            p.rtsp_port = server.port();
            p.flag_a = p.flag_b = 1;
            const uint32_t h = Quorin_Open(&p, 0);
            ASSERT_NE(h, 0u) << "no media";
            auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
            ASSERT_EQ(Quorin_SetWindow(h, w->handle()), QUORIN_OK);
            EXPECT_TRUE(
                w->wait_pictures(kPictures, int(std::chrono::milliseconds(kDeadline).count())))
                << w->picture_count() << " pictures";
            got.count = int(w->picture_count());
            EXPECT_EQ(Quorin_Close(h), QUORIN_OK);
            break;
        }
    }
    std::lock_guard<std::mutex> g(got.m);
    EXPECT_EQ(got.bad_size, 0);
    // The server that takes no Range was asked for one once (or not at all), then without.
    if (cell.server == ServerKind::Refuses456) {
        const std::vector<std::string> ranges = server.play_ranges();
        ASSERT_FALSE(ranges.empty());
        EXPECT_EQ(ranges.back(), "");
        EXPECT_LE(ranges.size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(ServersTimesClients, RtspClients,
                         testing::Values(Cell{ServerKind::GstLive, ClientKind::Own},
                                         Cell{ServerKind::GstLive, ClientKind::Vyr},
                                         Cell{ServerKind::GstLive, ClientKind::Quorin},
                                         Cell{ServerKind::GstFile, ClientKind::Own},
                                         Cell{ServerKind::GstFile, ClientKind::Vyr},
                                         Cell{ServerKind::GstFile, ClientKind::Quorin},
                                         Cell{ServerKind::Ffmpeg, ClientKind::Own},
                                         Cell{ServerKind::Ffmpeg, ClientKind::Vyr},
                                         Cell{ServerKind::Ffmpeg, ClientKind::Quorin},
                                         Cell{ServerKind::Refuses456, ClientKind::Own},
                                         Cell{ServerKind::Refuses456, ClientKind::Vyr},
                                         Cell{ServerKind::Refuses456, ClientKind::Quorin}),
                         cell_name);

// ---- a server that holds a step of the open ------------------------------------------------

// Each step of a live stream's open that the server holds, silent or trickling its answer a
// byte every 250 ms (the answer would take 10 s and more), is told to the stream's owner
// within 10 s of the open and every 10 s after (the device API's stream code 211; the
// own-protocol and ONVIF devices share the media session, the Vyr SDK tells
// ZOLT_EV_STREAM_FAIL): the RTSP session gives up on a request of the open after
// RTSP_OPEN_ANSWER_S, and the media session's next open counts its pause from the last one's
// start. The connect step: a listener whose accept queue is full (its SYNs are dropped, the
// connect never completes).
enum class Step { Connect, Describe, Setup, Play };
enum class Hold { Silent, Trickle };

struct HeldCell {
    Step step;
    Hold hold;
    ClientKind client;
};

std::string held_name(const testing::TestParamInfo<HeldCell>& info) {
    static const char* const steps[] = {"Connect", "Describe", "Setup", "Play"};
    static const char* const holds[] = {"Silent", "Trickle"};
    static const char* const clients[] = {"OwnAndOnvif", "Vyr", "Quorin"};
    return std::string(steps[int(info.param.step)]) + holds[int(info.param.hold)] +
           clients[int(info.param.client)];
}
void PrintTo(const HeldCell& c, std::ostream* out) {
    *out << held_name(testing::TestParamInfo<HeldCell>(c, 0));
}

// What the owner was told, with the times.
struct Tells {
    std::mutex m;
    std::vector<std::chrono::steady_clock::time_point> at;
    void add() {
        std::lock_guard<std::mutex> g(m);
        at.push_back(std::chrono::steady_clock::now());
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m);
        return at.size();
    }
};

std::mutex g_tells_lock;
std::map<uintptr_t, Tells*> g_tells;  // g_tells_lock

void on_own_tell(vcx_stream_cb* rec, vcx_conn_event* ev) {
    std::lock_guard<std::mutex> g(g_tells_lock);
    auto it = g_tells.find(reinterpret_cast<uintptr_t>(rec->user));
    if (it != g_tells.end() && ev->id == VCX_STREAM_REOPEN) it->second->add();
}

int on_vyr_tell(int, int type, int, void*, int, void* user) {
    if (type == ZOLT_EV_STREAM_FAIL) static_cast<Tells*>(user)->add();
    return 0;
}

constexpr auto kTellWithin = 9s;  // the 10 s promised, with a second for the timer ticks

class RtspClientsHeldOpen : public testing::TestWithParam<HeldCell> {};

TEST_P(RtspClientsHeldOpen, TellsTheOwnerEveryFewSeconds) {
    const HeldCell cell = GetParam();
    const char* held = cell.step == Step::Describe ? "DESCRIBE"
                       : cell.step == Step::Setup  ? "SETUP"
                       : cell.step == Step::Play   ? "PLAY"
                                                   : "";
    script_rtsp::Server server([&](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        if (r.method == held) {
            a.silent = cell.hold == Hold::Silent;
            if (cell.hold == Hold::Trickle) a.trickle_ms = 250;
        }
        return a;
    });
    base::testing::SilentPort silent;
    const int port = cell.step == Step::Connect ? silent.port() : server.port;
    ASSERT_GT(port, 0);
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/cam";
    Tells tells;
    const auto opened = std::chrono::steady_clock::now();
    const auto deadline = 2 * kTellWithin + 2s;
    auto two_told = [&] {
        return base::testing::wait_until([&] { return tells.count() >= 2; }, deadline);
    };
    if (cell.client == ClientKind::Own) {
        static uintptr_t next_owner = 0;
        const uintptr_t id = ++next_owner;
        {
            std::lock_guard<std::mutex> g(g_tells_lock);
            g_tells[id] = &tells;
        }
        vcx_stream_cb cb{reinterpret_cast<void*>(id), &on_own_tell};
        vcx_stream* st = vcx_net_st_open(url.c_str(), 0, "", "", &cb);
        ASSERT_NE(st, nullptr);
        two_told();
        vcx_net_st_close(st);
        std::lock_guard<std::mutex> g(g_tells_lock);
        g_tells.erase(id);
    } else {
        ASSERT_EQ(ZoltInit("rtsp_clients"), 0);
        const std::string params =
            "Protocol=" + std::to_string(ZOLT_PROTOCOL_XML) + ";URL=" + url + ";";
        Pictures none;
        int out = 0;
        int s = ZoltStreamOpenEx(params.c_str(), on_vyr_frame, &none, on_vyr_tell, &tells, &out);
        EXPECT_GT(s, 0);
        two_told();
        ZoltStreamClose(s);
        ZoltCleanup();
    }
    std::lock_guard<std::mutex> g(tells.m);
    ASSERT_GE(tells.at.size(), 2u) << "told " << tells.at.size() << " times in "
                                   << std::chrono::seconds(deadline).count() << " s";
    auto ms = [](auto d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    EXPECT_LE(ms(tells.at[0] - opened), ms(kTellWithin)) << "the first tell";
    EXPECT_LE(ms(tells.at[1] - tells.at[0]), ms(kTellWithin)) << "the next";
    EXPECT_GE(ms(tells.at[1] - tells.at[0]), 1500) << "opened again without a pause";
}

std::vector<HeldCell> held_cells() {
    std::vector<HeldCell> v;
    for (ClientKind c : {ClientKind::Own, ClientKind::Vyr}) {
        v.push_back({Step::Connect, Hold::Silent, c});
        for (Step s : {Step::Describe, Step::Setup, Step::Play})
            for (Hold h : {Hold::Silent, Hold::Trickle}) v.push_back({s, h, c});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(StepsTimesClients, RtspClientsHeldOpen, testing::ValuesIn(held_cells()),
                         held_name);

// ---- a server that asks credentials ----------------------------------------------------

// Every RTSP client of the suite against FFmpeg's stream behind a strict server's
// authentication (tools/digestpeer, the server's own digest) asking a challenge of other
// forms at every request: parameters in another order, SHA-256 with qop and opaque, Basic
// beside Digest in one field, a nonce that goes stale after two requests; each plays 40
// pictures with credentials the server took. A wrong password is refused once an open and the
// owner told (the media session's reopen, the SDK's stream failure, the browser control's
// failed open). The Vyr SDK's streams went without credentials, and every client but for the
// one form the old reader took sent none.
struct AuthCell {
    const char* row;  // of digest_peer::rows()
    ClientKind client;
};

std::string auth_name(const testing::TestParamInfo<AuthCell>& info) {
    static const char* const clients[] = {"Own", "Vyr", "Quorin"};
    return std::string(info.param.row) + clients[int(info.param.client)];
}
void PrintTo(const AuthCell& c, std::ostream* out) {
    *out << auth_name(testing::TestParamInfo<AuthCell>(c, 0));
}

digest_peer::Row auth_row(const char* name) {
    for (const digest_peer::Row& r : digest_peer::rows())
        if (r.name == name) return r;
    ADD_FAILURE() << "no row " << name;
    return {};
}

class RtspClientsAuth : public testing::TestWithParam<AuthCell> {
protected:
    static void SetUpTestSuite() {
        Quorin_Startup();
        Quorin_SetOption(int(std::chrono::seconds(kDeadline).count()), -1, 3);
    }
    static void TearDownTestSuite() { Quorin_Cleanup(); }
};

// The media session's refusals, found by number as its pictures are.
void on_own_event_or_tell(vcx_stream_cb* rec, vcx_conn_event* ev) {
    on_own_event(rec, ev);
    on_own_tell(rec, ev);
}

TEST_P(RtspClientsAuth, EveryClientAnswersTheChallengeAndPlays) {
    const AuthCell cell = GetParam();
    const digest_peer::Row row = auth_row(cell.row);
    digest_peer::Peer peer(row.config);
    script_rtsp::Relay relay(ffmpeg_capture(), [&](const script_rtsp::Request& r) {
        return script_rtsp::unless_authorised(peer, r);
    });
    ASSERT_GT(relay.server.port, 0);
    std::atomic<bool> stop{false};
    // Media once a PLAY is answered (none comes with a wrong password).
    std::thread feeder([&] {
        if (!row.authorised) return;
        uint32_t last = 0;
        relay.play(
            [&](int media, size_t, std::vector<uint8_t>& p) {
                const uint32_t t = base::be32(p.data() + 4);
                if (media == 0 && t != last && !stop) std::this_thread::sleep_for(40ms);
                if (media == 0) last = t;
                return !stop;
            },
            20000);  // a PLAY answered within 20 s
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            t.join();
        }
    } join{stop, feeder};
    const std::string url = relay.url();
    const std::string& user = row.config.user;
    Pictures got;
    Tells tells;
    auto played_or_told = [&] {
        return row.authorised
                   ? got.wait(kPictures)
                   : base::testing::wait_until([&] { return tells.count() >= 1; }, kTellWithin);
    };
    bool ok = false;
    switch (cell.client) {
        case ClientKind::Own: {
            static uintptr_t next_owner = 1000;
            const uintptr_t id = ++next_owner;
            {
                std::lock_guard<std::mutex> g(g_owners_lock);
                g_owners[id] = &got;
            }
            {
                std::lock_guard<std::mutex> g(g_tells_lock);
                g_tells[id] = &tells;
            }
            vcx_stream_cb cb{reinterpret_cast<void*>(id), &on_own_event_or_tell};
            vcx_stream* st =
                vcx_net_st_open(url.c_str(), 0, user.c_str(), row.password.c_str(), &cb);
            ASSERT_NE(st, nullptr);
            ok = played_or_told();
            vcx_net_st_close(st);
            std::lock_guard<std::mutex> g(g_owners_lock), t(g_tells_lock);
            g_owners.erase(id);
            g_tells.erase(id);
            break;
        }
        case ClientKind::Vyr: {
            ASSERT_EQ(ZoltInit("rtsp_clients"), 0);
            const std::string params = "Protocol=" + std::to_string(ZOLT_PROTOCOL_XML) +
                                       ";URL=" + url + ";UserName=" + user +
                                       ";Password=" + row.password + ";";
            int out = 0;
            int s = ZoltStreamOpenEx(params.c_str(), on_vyr_frame, &got, on_vyr_tell, &tells, &out);
            EXPECT_GT(s, 0);
            ok = played_or_told();
            ZoltStreamClose(s);
            ZoltCleanup();
            break;
        }
        case ClientKind::Quorin: {
            DirectOpenParam p{};
            snprintf(p.address, sizeof p.address, "127.0.0.1/cam");
            p.rtsp_port = relay.server.port;
            snprintf(p.user, sizeof p.user, "%s", user.c_str());
            snprintf(p.password, sizeof p.password, "%s", row.password.c_str());
            p.flag_a = p.flag_b = 1;
            const uint32_t h = Quorin_Open(&p, 0);
            if (!row.authorised) {
                EXPECT_EQ(h, 0u);
                ok = h == 0;
                break;
            }
            if (h == 0) break;  // told below
            auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
            ASSERT_EQ(Quorin_SetWindow(h, w->handle()), QUORIN_OK);
            ok = w->wait_pictures(kPictures, int(std::chrono::milliseconds(kDeadline).count()));
            EXPECT_EQ(Quorin_Close(h), QUORIN_OK);
            break;
        }
    }
    EXPECT_TRUE(ok) << (row.authorised ? "no pictures" : "not told")
                    << "; server: " << peer.last_refusal();
    if (row.authorised) {
        EXPECT_GE(peer.authorised(), 3);
        EXPECT_EQ(peer.refused(), 0) << peer.last_refusal();
        EXPECT_GE(peer.stale(), row.stale);
    } else {
        EXPECT_EQ(peer.authorised(), 0);
        // Once an open: the clients that open again do so at their pace.
        EXPECT_GE(peer.refused(), 1);
        EXPECT_LE(peer.refused(), int(tells.count()) + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ChallengesTimesClients, RtspClientsAuth, testing::ValuesIn([] {
        std::vector<AuthCell> v;
        for (const char* row : {"NonceFirst", "Sha256QopOpaque", "BasicThenDigestInOneField",
                                "StaleAfterTwoRequests", "WrongPassword"})
            for (ClientKind c : {ClientKind::Own, ClientKind::Vyr, ClientKind::Quorin})
                v.push_back({row, c});
        return v;
    }()),
    auth_name);

}  // namespace
