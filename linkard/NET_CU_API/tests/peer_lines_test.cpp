// Lines an outside peer can make the device library and its RTSP library write as often as
// it sends: each goes through its source's limit, so a peer that repeats the packet, the
// answer or the report 60 times gets a few lines written, not 60. One row per place: the
// peer (a scripted RTSP server, a scripted data port) or the call that the peer's packet
// reaches (where the library hands it over as a call) repeats the cause; the row counts
// the line among everything the library wrote. A row is seen to write the line (at least
// once) and at most the limit's burst of it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_script_server.h"
#include "Device/P2PGlinkDeviceObj.h"
#include "Device/VyrDeviceObj.h"
#include "DeviceDiscovery/DeviceDiscovery.h"
#include "HisRecordStream/HisRecordStreamObj.h"
#include "RTVideoStream/P2PGlinkRTVideoStreamObj.h"
#include "RTVideoStream/QivRTVideoStreamObj.h"
#include "RTVideoStream/VyrRTVideoStreamObj.h"
#include "Upgrade/UpgradeObj.h"
#include "Upgrade/VyrUpgradeObj.h"
#include "base/byte_reader.h"
#include "base/log_limit.h"
#include "base/testing/wait_until.h"
#include "bodies/pt_control_capabilities.h"
#include "NET_CU_API.h"
#include "brisel.h"
#include "devsim.h"
#include "platform_server.h"
#include "digest_peer.h"
#include "net_cu_handles.h"
#include "net_cu_log.h"
#include "onvif_sim.h"
#include "pt_registry.h"
#include "runtime/vx_log.h"
#include "vcx_data.h"
#include "vcx_conn.h"
#include "vcx_data_payload.h"
#include "vcx_handle.h"
#include "vcx_msg.h"
#include "rtsp_session.h"
#include "vcx_stream.h"

namespace {

constexpr int kTimes = 60;

// Everything the own-protocol client (with the RTSP library's lines) and the device access
// API write while a row runs, at the client's default level: what the product writes.
class Lines {
public:
    Lines() {
        {
            std::lock_guard<std::mutex> g(m_);
            lines_.clear();
        }
        vcx_log_set(VX_LOG_DEFAULT_LEVEL, &Lines::Client);
        netcu::log_outlet().Install(
            base::make_log_sink([](const base::LogRecord& r) { Keep(r.text); }));
    }
    ~Lines() {
        netcu::log_outlet().Install(nullptr);
        vcx_log_set(VX_LOG_DEFAULT_LEVEL, nullptr);
    }
    static int Count(const std::string& part) {
        std::lock_guard<std::mutex> g(m_);
        int n = 0;
        for (const std::string& l : lines_) n += l.find(part) != std::string::npos;
        return n;
    }

private:
    static void Client(const char* line) { Keep(line); }
    static void Keep(const char* line) {
        std::lock_guard<std::mutex> g(m_);
        lines_.emplace_back(line);
    }
    static inline std::mutex m_;
    static inline std::vector<std::string> lines_;  // m_
};

// ---- a media session against a scripted RTSP server ----

// What ends the payload of the closing key frames (StreamPeer::KeyFrameThenWait): no other
// packet of a row carries it.
constexpr uint8_t kClosingTag[] = {0xC1, 0x05, 0xE0, 0xF7};

// A live session's owner: counts its frames, and the closing frames among them. Owners live
// until the process ends, since a callback under way may still come after the close returns.
struct Owner {
    std::mutex m;
    std::condition_variable cv;
    int video = 0, audio = 0, closing = 0;  // m
    vcx_stream_cb rec{this, &Owner::On};
    static void On(vcx_stream_cb* rec, vcx_conn_event* ev) {
        auto* o = static_cast<Owner*>(rec->user);
        if (ev->id != VCX_STREAM_FRAME) return;
        auto* f = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
        const uint8_t* data = f->data;
        const uint8_t* end = data ? data + f->length : nullptr;
        const bool closes =
            data && std::search(data, end, std::begin(kClosingTag), std::end(kClosingTag)) != end;
        std::lock_guard<std::mutex> g(o->m);
        if (f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO)
            ++o->audio;
        else
            ++o->video;
        o->closing += closes;
        o->cv.notify_all();
    }
    bool Wait(int Owner::*count, int n) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(10), [&] { return this->*count >= n; });
    }
    static Owner& Make() {
        static std::mutex lock;
        static auto* all = new std::deque<Owner>;
        std::lock_guard<std::mutex> g(lock);
        return all->emplace_back();
    }
};

// An RTP header of `pt` and sequence number `seq`, marker set, followed by `payload`.
std::vector<uint8_t> rtp(uint8_t pt, uint16_t seq, std::vector<uint8_t> payload = {},
                         uint32_t ssrc = 0x5EED, uint32_t ts = 0) {
    std::vector<uint8_t> p = {0x80, uint8_t(0x80 | pt), uint8_t(seq >> 8), uint8_t(seq)};
    for (int i = 3; i >= 0; --i) p.push_back(uint8_t(ts >> (8 * i)));
    for (int i = 3; i >= 0; --i) p.push_back(uint8_t(ssrc >> (8 * i)));
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// A server that describes `media` (SDP lines after the session's), answers the set-up over
// TCP and, once PLAY is answered, lets the row write what it likes.
class StreamPeer {
public:
    // `transport`: what the SETUP answer adds to the request's Transport.
    explicit StreamPeer(std::string media, std::string transport = "")
        : server_([media, transport](const script_rtsp::Request& r) {
              script_rtsp::Answer a = script_rtsp::standard_answer(r);
              if (r.method == "DESCRIBE")
                  a.body = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n" + media;
              if (r.method == "SETUP") a.headers.back() += transport;
              return a;
          }),
          owner_(Owner::Make()) {
        st_ = vcx_net_st_open(server_.url().c_str(), 0, "", "", &owner_.rec);
        EXPECT_NE(st_, nullptr);
        EXPECT_TRUE(server_.wait_answered("PLAY", 10000));
    }
    ~StreamPeer() {
        if (st_) vcx_net_st_close(st_);
    }
    void Packet(uint8_t channel, const std::vector<uint8_t>& p) {
        EXPECT_TRUE(server_.send_interleaved(channel, p));
    }
    void Raw(const std::string& text) { EXPECT_TRUE(server_.send_raw(text)); }
    // Packets go in order on one connection: once a frame written after the others arrives,
    // the others were taken, and the lines they caused written. That frame is known by its
    // payload, not by a count of frames: the causes of a row may be frames too (each packet
    // of SourcesTakeOver is one), and a count would come true while they are still read.
    // Two key frames: the first may be taken as the end of a frame that lost packets.
    void KeyFrameThenWait(uint8_t channel, uint16_t seq) {
        std::vector<uint8_t> payload = {0x65, 0x88, 0x84, 0x00};
        payload.insert(payload.end(), std::begin(kClosingTag), std::end(kClosingTag));
        for (uint16_t i = 0; i < 2; ++i)
            Packet(channel, rtp(96, uint16_t(seq + i), payload, 0x5EED, 90000u * (1000u + i)));
        EXPECT_TRUE(owner_.Wait(&Owner::closing, 1)) << "the closing frame came not";
    }
    Owner& owner() { return owner_; }

private:
    script_rtsp::Server server_;
    Owner& owner_;
    vcx_stream* st_ = nullptr;
};

const char kVideo[] = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=0\r\n";

void g711_without_payload(int times) {
    StreamPeer peer("m=audio 0 RTP/AVP 8\r\na=control:trackID=0\r\n");
    for (int i = 0; i < times; ++i) peer.Packet(0, rtp(8, uint16_t(i)));
    peer.Packet(0, rtp(8, uint16_t(times), std::vector<uint8_t>(160, 0xD5)));
    EXPECT_TRUE(peer.owner().Wait(&Owner::audio, 1));
}

void aac_units_past_the_packet(int times) {
    StreamPeer peer(
        "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
        "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;"
        "indexdeltalength=3;config=1190\r\na=control:trackID=0\r\n");
    // AU headers of 0xFFFF bits: more than the packet holds.
    for (int i = 0; i < times; ++i) peer.Packet(0, rtp(97, uint16_t(i), {0xFF, 0xFF, 0, 0}));
    // One header (16 bits): a unit of 4 bytes, index 0.
    peer.Packet(0, rtp(97, uint16_t(times), {0x00, 0x10, 0x00, 0x20, 1, 2, 3, 4}));
    EXPECT_TRUE(peer.owner().Wait(&Owner::audio, 1));
}

void frames_lost_between_key_frames(int times) {
    StreamPeer peer(kVideo);
    uint16_t seq = 0;
    // A whole key frame, then one whose first fragment alone comes (it is dropped), and so
    // on: every frame handed on comes after a lost one.
    for (int i = 0; i < times; ++i) {
        peer.Packet(0, rtp(96, seq++, {0x65, 0x88, 0x84, 0x00}, 0x5EED, uint32_t(2 * i) * 3600));
        std::vector<uint8_t> start =
            rtp(96, seq++, {0x7C, 0x85, 1, 2, 3}, 0x5EED, uint32_t(2 * i + 1) * 3600);
        start[1] &= 0x7F;  // no marker: the frame goes on
        peer.Packet(0, start);
    }
    peer.Packet(0, rtp(96, seq, {0x65, 0x88, 0x84, 0x00}, 0x5EED, uint32_t(2 * times) * 3600));
    EXPECT_TRUE(peer.owner().Wait(&Owner::video, times + 1));
}

void packets_of_a_medium_it_does_not_know(int times) {
    StreamPeer peer(std::string(kVideo) +
                    "m=application 0 RTP/AVP 107\r\na=rtpmap:107 x-data/90000\r\n"
                    "a=control:trackID=1\r\n");
    for (int i = 0; i < times; ++i) peer.Packet(2, rtp(107, uint16_t(i), {1, 2, 3, 4}));
    peer.KeyFrameThenWait(0, 1);
}

void video_payload_type_changes(int times) {
    StreamPeer peer(kVideo);
    peer.Packet(0, script_rtsp::rtp_bytes(0, 0x5EED));
    EXPECT_TRUE(peer.owner().Wait(&Owner::video, 1));
    for (int i = 0; i < times; ++i) peer.Packet(0, rtp(97, uint16_t(1 + i), {0x65, 1}));
    peer.KeyFrameThenWait(0, uint16_t(1 + times));
}

void video_marked_end_of_stream(int times) {
    StreamPeer peer(kVideo);
    for (int i = 0; i < times; ++i) {
        std::vector<uint8_t> p = rtp(96, uint16_t(i));
        p[0] |= 0x10;  // the device's extension: three words, frame type 255
        p.insert(p.end(), {0x20, 255, 0, 3});
        p.resize(p.size() + 12, 0);
        p.insert(p.end(), {0x65, 1});
        peer.Packet(0, p);
    }
    peer.KeyFrameThenWait(0, uint16_t(times));
}

void metadata_without_its_header(int times) {
    StreamPeer peer(std::string(kVideo) +
                    "m=meta 0 RTP/AVP 107\r\na=rtpmap:107 meta/90000\r\na=control:trackID=1\r\n");
    for (int i = 0; i < times; ++i) peer.Packet(2, rtp(107, uint16_t(i), {1, 2, 3, 4}));
    peer.KeyFrameThenWait(0, 1);
}

void video_packets_without_payload(int times) {
    StreamPeer peer(kVideo);
    for (int i = 0; i < times; ++i) peer.Packet(0, rtp(96, uint16_t(i)));
    peer.KeyFrameThenWait(0, uint16_t(times));
}

void sources_take_turns(int times) {
    // The server names its source: another SSRC taking turns with it on the stream's channel
    // is another sender's, dropped, counted and logged (a new source takes over only once two
    // of its packets follow each other).
    StreamPeer peer(kVideo, ";ssrc=00005EED");
    for (int i = 0; i < times; ++i)
        peer.Packet(0, script_rtsp::rtp_bytes(uint16_t(i), i % 2 ? 0x5EED : 0xD1FF));
    EXPECT_TRUE(peer.owner().Wait(&Owner::video, 1));
    peer.KeyFrameThenWait(0, uint16_t(times));
}

void answers_without_cseq(int times) {
    StreamPeer peer(kVideo);
    for (int i = 0; i < times; ++i) peer.Raw("RTSP/1.0 200 OK\r\n\r\n");
    peer.KeyFrameThenWait(0, 1);
}

void answers_nobody_asked_for(int times) {
    StreamPeer peer(kVideo);
    for (int i = 0; i < times; ++i)
        peer.Raw("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(900 + i) + "\r\n\r\n");
    peer.KeyFrameThenWait(0, 1);
}

// A new source takes the stream over (two of its packets follow each other), again and again.
void sources_take_over(int times) {
    StreamPeer peer(kVideo);
    uint16_t seq = 0;
    for (int i = 0; i < times; ++i)
        for (int k = 0; k < 2; ++k)
            peer.Packet(0, script_rtsp::rtp_bytes(seq++, i % 2 ? 0x5EED : 0xD1FF));
    peer.KeyFrameThenWait(0, seq);
}

// Packets of another RTP version, and packets shorter than their header.
void packets_that_are_no_rtp(int times) {
    StreamPeer peer(kVideo);
    for (int i = 0; i < times; ++i) {
        std::vector<uint8_t> p = script_rtsp::rtp_bytes(uint16_t(i), 0x5EED);
        if (i % 2)
            p[0] = 0x40;  // version 1
        else
            p.resize(8);
        peer.Packet(0, p);
    }
    peer.KeyFrameThenWait(0, uint16_t(times));
}

// The owner of a session that counts the refusals it is told. Owners live until the process
// ends: a callback under way may still come after a close.
struct Ended {
    std::atomic<int> errors{0};
    vcx_stream_cb rec{this, [](vcx_stream_cb* rec, vcx_conn_event* ev) {
                          if (ev->id == VCX_STREAM_ERR) ++static_cast<Ended*>(rec->user)->errors;
                      }};
    static Ended& Make() {
        static std::mutex lock;
        static auto* all = new std::deque<Ended>;
        std::lock_guard<std::mutex> g(lock);
        return all->emplace_back();
    }
};

// Sessions (playbacks, or live streams) of a server that answers as `answer` does, one after
// the other, each with the credentials given: each is refused (told) or plays (its PLAY
// answered), and is closed.
void sessions(int times, script_rtsp::Handler answer, const char* user = "admin",
              const char* password = "s3cret", bool live = false) {
    script_rtsp::Server server(std::move(answer));
    for (int i = 0; i < times; ++i) {
        Ended& ended = Ended::Make();
        vcx_stream* st =
            live ? vcx_net_st_open(server.url().c_str(), 0, user, password, &ended.rec)
                 : vcx_net_rec_open(server.url().c_str(), user, password, &ended.rec, 1);
        ASSERT_NE(st, nullptr);
        EXPECT_TRUE(base::testing::wait_until([&] {
            return ended.errors.load() > 0 || server.wait_answered("PLAY", 0, i + 1, 200);
        }));
        live ? vcx_net_st_close(st) : vcx_net_rec_close(st);
    }
}
void playbacks(int times, script_rtsp::Handler answer, const char* user = "admin",
               const char* password = "s3cret") {
    sessions(times, std::move(answer), user, password);
}

// Playbacks whose server answers the description with a header line past the reader's bound:
// each is refused, and the session ends.
void answers_past_the_readers_bounds(int times) {
    playbacks(times, [](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        if (r.method == "DESCRIBE") a.headers.push_back("X-Long: " + std::string(9000, 'x'));
        return a;
    });
}

// ---- the RTSP sessions' refusals, limits and clock decisions, at the products' level ----

// A server that asks credentials with `challenge` until a request carries them (or always).
script_rtsp::Handler asking(std::string challenge, bool always = false) {
    return [challenge, always](const script_rtsp::Request& r) {
        if (r.method != "OPTIONS" && (always || r.header("Authorization").empty())) {
            script_rtsp::Answer a;
            a.status = 401;
            a.headers = {"WWW-Authenticate: " + challenge};
            return a;
        }
        return script_rtsp::standard_answer(r);
    };
}

void requests_refused(int times) {
    playbacks(times, [](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        if (r.method == "DESCRIBE") a.status = 404;
        return a;
    });
}

void challenges_of_an_unknown_scheme(int times) { playbacks(times, asking("Negotiate YWJjZA==")); }

void digest_with_auth_int_alone(int times) {
    playbacks(times, asking("Digest realm=\"cam\", nonce=\"n1\", qop=\"auth-int\""));
}

void credentials_refused(int times) {
    playbacks(times, asking("Digest realm=\"cam\", nonce=\"n1\"", true));
}

void no_credentials_to_send(int times) {
    playbacks(times, asking("Digest realm=\"cam\", nonce=\"n1\""), "", "");
}

void user_names_no_authorization_carries(int times) {
    playbacks(times, asking("Digest realm=\"cam\", nonce=\"n1\""), "ad\nmin");
}

void basic_in_clear(int times) { playbacks(times, asking("Basic realm=\"cam\"")); }

void transports_refused(int times) {
    playbacks(times, [](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        if (r.method == "SETUP" && r.header("Transport").find("TCP") != std::string::npos)
            a.status = 461;
        return a;
    });
}

void requests_without_answer(int times) {
    playbacks(times, [](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        a.silent = r.method == "DESCRIBE";
        return a;
    });
}

void rtpmap_clocks_no_payload_runs_at(int times) {
    playbacks(times, [](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        if (r.method == "DESCRIBE")
            a.body = script_rtsp::camera_sdp() +
                     "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/1\r\na=control:trackID=1\r\n";
        return a;
    });
}

// Pauses the server never answers: each past the requests a session keeps waiting for
// forgets the oldest.
void requests_forgotten(int times) {
    script_rtsp::Server server([](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        a.silent = r.method == "PAUSE";
        return a;
    });
    Owner& owner = Owner::Make();
    vcx_stream* st = vcx_net_rec_open(server.url().c_str(), "", "", &owner.rec, 1);
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(server.wait_answered("PLAY", 10000));
    for (int i = 0; i < RTSP_EARLIER_MAX + 1 + times; ++i) vcx_net_rec_ctl(st, 2, 0);
    EXPECT_TRUE(base::testing::wait_until([&] {
        int n = 0;
        for (const std::string& m : server.methods()) n += m == "PAUSE";
        return n >= RTSP_EARLIER_MAX + 1 + times;
    }));
    vcx_net_rec_close(st);
}

// Live streams whose server refuses a PLAY with a Range (as live servers that cannot seek
// do): each is asked again without one.
void live_ranges_refused(int times) {
    script_rtsp::Server server([](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        if (r.method == "PLAY" && !r.header("Range").empty()) a.status = 457;
        return a;
    });
    for (int i = 0; i < times; ++i) {
        vcx_stream* st = vcx_net_st_open(server.url().c_str(), 0, "", "", &Owner::Make().rec);
        ASSERT_NE(st, nullptr);
        EXPECT_TRUE(server.wait_answered("PLAY", 10000, i + 1, 200));
        vcx_net_st_close(st);
    }
}

// Live streams whose user name no Authorization carries, of a server that asks one: each is
// given up (not opened again), said once.
void live_log_ins_never_answered(int times) {
    sessions(times, asking("Digest realm=\"cam\", nonce=\"n1\""), "ad\nmin", "s3cret", true);
}

// An RTCP sender report of the stream's source (RFC 3550 6.4.1).
std::vector<uint8_t> sender_report(uint64_t ntp, uint32_t rtp_time) {
    std::vector<uint8_t> p(28);
    p[0] = 0x80;
    p[1] = 200;
    p[3] = 6;  // 28 bytes: 7 words less one
    base::put_be32(p.data() + 4, 0x5EED);
    base::put_be32(p.data() + 8, uint32_t(ntp >> 32));
    base::put_be32(p.data() + 12, uint32_t(ntp));
    base::put_be32(p.data() + 16, rtp_time);
    return p;
}

// Reports after the first, one a second: `off(k)` seconds off the stream's time.
void reports_off_by(int times, const std::function<int(int)>& off) {
    StreamPeer peer(kVideo);
    peer.Packet(0, rtp(96, 0, {0x65, 0x88, 0x84, 0x00}, 0x5EED, 90000));
    EXPECT_TRUE(peer.owner().Wait(&Owner::video, 1));
    const uint64_t ntp = uint64_t(3900000000u) << 32;
    peer.Packet(1, sender_report(ntp, 90000));
    for (int k = 1; k <= times; ++k)
        peer.Packet(1, sender_report(ntp + (uint64_t(k + off(k)) << 32), 90000u * uint32_t(k + 1)));
    peer.KeyFrameThenWait(0, 1);
}

void sender_reports_off_the_tie(int times) {
    // Each off by another 100 s: never a step the reports agree on.
    reports_off_by(times, [](int k) { return 100 * k; });
}

void sender_clock_steps(int times) {
    // Three in a row off by the same: a step that stays, and again 100 s further.
    reports_off_by(times, [](int k) { return 100 * ((k + 2) / 3); });
}

// ---- the ONVIF client under the device library ----

// An ONVIF camera asking HTTP authentication as `config` says, logged in through the API;
// `times` requests once it is online.
void onvif_http(int times, digest_peer::Config config) {
    config.user = "admin";
    config.password = "s3cret";
    OnvifSimConfig cfg;
    cfg.password = "s3cret";
    cfg.http_auth = std::make_shared<digest_peer::Peer>(config);
    OnvifSim cam(cfg);
    ASSERT_TRUE(cam.start());
    ASSERT_EQ(NET_CU_INIT(), 1);
    struct Told {
        std::atomic<int> online{0}, refused{0};
        static void On(int code, void* user) {
            auto* t = static_cast<Told*>(user);
            if (code == NET_CU_EVENT_LOGGED_IN) ++t->online;
            if (code == NET_CU_EVENT_LOGIN_REFUSED) ++t->refused;
        }
    };
    static auto* told = new std::deque<Told>;  // the session thread may still call
    Told& t = told->emplace_back();
    _NET_CU_LOGIN_INFO info{};
    info.ProtocolType = NET_CU_PROTOCOL_ONVIF;
    strcpy(info.Address, "127.0.0.1");
    info.Port = uint16_t(cam.port());
    strcpy(info.UserName, "admin");
    strcpy(info.Password, "s3cret");
    info.TimeoutS = 3;
    info.User = &t;
    info.EventCallback = &Told::On;
    NET_CU_HANDLE dev = 0;
    EXPECT_EQ(NET_CU_LOGIN(&info, &dev), 1);
    EXPECT_TRUE(base::testing::wait_until([&] { return t.online > 0 || t.refused > 0; }));
    // Each request goes with the credentials the device asked.
    for (int i = 0; t.online > 0 && i < times; ++i) {
        _NET_DEV_VERSION v{};
        _NET_CU_PARAM_QUERY q{0, 1, 0, 0, &v, sizeof v, 0, 5};
        NET_CU_QUERY_PARAM(dev, &q);
    }
    NET_CU_LOGOUT(dev);
    NET_CU_RELEASE();
    cam.stop();
}

void onvif_basic_in_clear(int times) {
    digest_peer::Config basic;
    basic.basic = true;
    onvif_http(times, basic);
}

void onvif_challenges_not_answered(int) {
    // Refused once: refused credentials are not tried again.
    digest_peer::Config auth_int;
    auth_int.fields = {"Digest realm=\"{realm}\", nonce=\"{nonce}\", qop=\"auth-int\""};
    onvif_http(1, auth_int);
}

// ---- record downloads and upgrades against a scripted data port ----

class DataPort {
public:
    DataPort() {
        lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(lfd_, 1);
        getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~DataPort() {
        if (fd_ >= 0) close(fd_);
        close(lfd_);
    }
    std::string Url(int mode) const {
        char url[512];
        vcx_url_build(url, sizeof url, "127.0.0.1", port_, mode, 1, 0, 0, 0, "rec");
        return url;
    }
    void Accept() {
        pollfd p{lfd_, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        fd_ = accept(lfd_, nullptr, nullptr);
        ASSERT_GE(fd_, 0);
    }
    void Message(uint16_t id, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> m(DATA_MSG_HEAD);
        base::put_be16(m.data(), id);
        base::put_be32(m.data() + 4, ++seq_);
        base::put_be32(m.data() + 8, uint32_t(body.size()));
        m.insert(m.end(), body.begin(), body.end());
        std::vector<uint8_t> frame = {'$', 'c', uint8_t(m.size() >> 8), uint8_t(m.size())};
        frame.insert(frame.end(), m.begin(), m.end());
        ASSERT_EQ(send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
    }
    // A message whose head says `claimed` body bytes follow; its frame carries none.
    void Short(uint16_t id, uint32_t claimed) {
        std::vector<uint8_t> m(DATA_MSG_HEAD);
        base::put_be16(m.data(), id);
        base::put_be32(m.data() + 4, ++seq_);
        base::put_be32(m.data() + 8, claimed);
        std::vector<uint8_t> frame = {'$', 'c', 0, uint8_t(m.size())};
        frame.insert(frame.end(), m.begin(), m.end());
        ASSERT_EQ(send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
    }
    // A frame head announcing more than a frame may hold (the stream cannot be trusted past it).
    void Oversized() {
        const uint8_t head[] = {'$', 'c', 0xFF, 0xFF};
        ASSERT_EQ(send(fd_, head, sizeof head, MSG_NOSIGNAL), ssize_t(sizeof head));
    }
    static std::vector<uint8_t> Word(int32_t v) {
        std::vector<uint8_t> w(4);
        base::put_be32(w.data(), uint32_t(v));
        return w;
    }

private:
    int lfd_ = -1, fd_ = -1;
    uint16_t port_ = 0;
    uint32_t seq_ = 0;
};

// A record download the port has opened.
class DataPeer {
public:
    DataPeer() {
        vcx_data_cb cb{this, [](void** user, vcx_conn_event* ev) {
                           auto* d = static_cast<DataPeer*>(*user);
                           std::lock_guard<std::mutex> g(d->m_);
                           if (ev->id == 3) d->ended_ = true;
                           d->cv_.notify_all();
                           return 0;
                       }};
        down_ = vcx_net_down_open(port_.Url(VCX_DOWN_RECORD).c_str(), 5, VCX_DOWN_RECORD, &cb);
        port_.Accept();
        port_.Message(VCX_DT_DOWN_RSP, DataPort::Word(0));  // the download is open
    }
    ~DataPeer() {
        if (down_) vcx_net_down_close(down_);
    }
    // A data message carrying one packet: its head says `length` bytes follow, `chunk` do.
    void Packet(uint32_t number, uint8_t kind, uint32_t length, const std::vector<uint8_t>& chunk,
                bool end = false) {
        std::vector<uint8_t> body(VCX_PACKET_HEAD);
        base::put_be32(body.data(), number);
        body[4] = kind;
        body[5] = end;
        base::put_be32(body.data() + 8, length);
        body.insert(body.end(), chunk.begin(), chunk.end());
        port_.Message(VCX_DT_DOWN_DATA, body);
    }
    void ShortMessage() { port_.Short(VCX_DT_DOWN_DATA, 1000); }
    // A frame past the bound ends the connection, and with it the download.
    void OversizedThenWait() {
        port_.Oversized();
        std::unique_lock<std::mutex> g(m_);
        EXPECT_TRUE(cv_.wait_for(g, std::chrono::seconds(10), [&] { return ended_; }));
    }
    // The end mark goes after everything else: once the session reports its end, the
    // packets before it were taken.
    void EndThenWait() {
        Packet(9999, VCX_PK_IPC, 0, {}, true);
        std::unique_lock<std::mutex> g(m_);
        EXPECT_TRUE(cv_.wait_for(g, std::chrono::seconds(10), [&] { return ended_; }));
    }

private:
    DataPort port_;
    vcx_down* down_ = nullptr;
    std::mutex m_;
    std::condition_variable cv_;
    bool ended_ = false;  // m_
};

void packets_longer_than_their_message(int times) {
    DataPeer peer;
    for (int i = 0; i < times; ++i) peer.Packet(uint32_t(i), VCX_PK_IPC, 1000, {1, 2, 3});
    peer.EndThenWait();
}

void recorder_frames_shorter_than_their_head(int times) {
    DataPeer peer;
    // A recorder's video frame of 10 bytes: its head alone takes 76.
    std::vector<uint8_t> unit(VCX_NVR_HEAD + 10);
    unit[0] = 0xAA;
    unit[1] = 0x55;
    unit[3] = 1;
    base::put_le32(unit.data() + 4, 10);
    for (int i = 0; i < times; ++i)
        peer.Packet(uint32_t(i), VCX_PK_NVR, uint32_t(unit.size()), unit);
    peer.EndThenWait();
}

void messages_longer_than_their_frame(int times) {
    DataPeer peer;
    for (int i = 0; i < times; ++i) peer.ShortMessage();
    peer.EndThenWait();
}

// Downloads whose device sends a frame past the bound: each connection ends, said.
void frames_past_the_bound(int times) {
    for (int i = 0; i < times; ++i) DataPeer().OversizedThenWait();
}

void packets_of_the_gateway_kind(int times) {
    DataPeer peer;
    for (int i = 0; i < times; ++i) peer.Packet(uint32_t(i), VCX_PK_AGW, 4, {1, 2, 3, 4});
    peer.EndThenWait();
}

// A talk session whose device sends audio blocks too short for their head, then a whole one:
// once that one's frame is heard, the others were read.
void talk_audio_blocks_that_do_not_fit(int times) {
    DataPort port;
    struct Heard {
        std::mutex m;
        std::condition_variable cv;
        int frames = 0;
    } heard;
    vcx_data_cb cb{&heard, [](void** user, vcx_conn_event* ev) {
                       auto* h = static_cast<Heard*>(*user);
                       std::lock_guard<std::mutex> g(h->m);
                       if (ev->id == 2) ++h->frames;
                       h->cv.notify_all();
                       return 0;
                   }};
    vcx_talk_ctx* t = vcx_net_talk_open(port.Url(0).c_str(), &cb);
    port.Accept();
    port.Message(VCX_DT_TALK_RSP, DataPort::Word(0));  // the talk is open
    for (int i = 0; i < times; ++i) port.Message(VCX_DT_TALK_AUDIO, {1, 2, 3, 4});
    std::vector<uint8_t> whole(VCX_AUDIO_HEAD + 160);
    base::put_be32(whole.data() + 12, 160);
    port.Message(VCX_DT_TALK_AUDIO, whole);
    {
        std::unique_lock<std::mutex> g(heard.m);
        EXPECT_TRUE(heard.cv.wait_for(g, std::chrono::seconds(10), [&] { return heard.frames; }));
    }
    vcx_net_talk_close(t);
}

// ---- an own-protocol device connection ----

class OwnPeer {
public:
    OwnPeer() {
        vcx_net_init();
        EXPECT_NE(dev_.start(), 0);
        conn_ = vcx_net_dev_login("127.0.0.1", dev_.port(), "admin", "admin", 10, this,
                                  &OwnPeer::Status);
        EXPECT_TRUE(
            base::testing::wait_until([&] { return vcx_conn_state(conn_) == VCX_USERLOGIN; }));
    }
    ~OwnPeer() {
        held = false;
        vcx_net_logout(conn_);
        dev_.stop();
        vcx_net_uninit();
    }
    devsim::Device& dev() { return dev_; }
    vcx_conn* conn() { return conn_; }
    // A command the device answers after what it sent before: once it is back, that was read.
    // Its answer's error.
    int Command(int32_t id = 1103) {
        int error = 99;
        vcx_req_cb cb{1, &error, [](vcx_req_cb* rec, vcx_conn_event* ev) {
                          *static_cast<int*>(rec->user) = ev->error;
                      }};
        EXPECT_EQ(vcx_net_dev_ctl(conn_, 0, id, nullptr, 0, &cb), 0);
        return error;
    }
    std::atomic<bool> held{false};  // pushes wait in the owner's callback

private:
    static void Status(void** user, vcx_conn_event* ev) {
        auto* p = static_cast<OwnPeer*>(*user);
        // A push is held; the notice of one dropped (on the loop thread) is not.
        while (ev->id == 1012 && ev->error == 0 && p->held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    devsim::Device dev_{devsim::Config{{{"admin", "admin"}}}};
    vcx_conn* conn_ = nullptr;
};

void undecodable_pushes(int times) {
    OwnPeer peer;
    for (int i = 0; i < times; ++i) ASSERT_EQ(peer.dev().push_text("<Message Name=\"\" />"), 1);
    EXPECT_EQ(peer.Command(), 0);
}

void answers_to_nothing(int times) {
    OwnPeer peer;
    for (int i = 0; i < times; ++i) ASSERT_EQ(peer.dev().answer(1103, uint32_t(90000 + i)), 1);
    EXPECT_EQ(peer.Command(), 0);
}

void crossed_answers(int times) {
    OwnPeer peer;
    peer.dev().set_crossed(1103, 1102, PT_POST);
    for (int i = 0; i < times; ++i) EXPECT_EQ(peer.Command(), VCX_E_BAD_ANSWER);
}

// Pushes past a full queue while the owner holds them in its callback (one on each of the
// engine's two workers).
void pushes_past_the_queue(int times) {
    OwnPeer peer;
    peer.held = true;
    const pt_handler* h = pt_handler_find_by_id(1012, PT_POST);
    ASSERT_TRUE(h && h->req);
    std::vector<char> alarm(h->req->size, 0);
    for (int i = 0; i < VCX_PUSH_QUEUE_MAX + 2 + times; ++i)
        ASSERT_EQ(peer.dev().push(1012, alarm.data(), uint32_t(alarm.size())), 1);
    EXPECT_TRUE(base::testing::wait_until([&] {
        return peer.conn()->pushes_dropped.load() >= uint32_t(times);
    })) << peer.conn()->pushes_dropped.load()
        << " dropped, " << vcx_msg_pushes_queued(peer.conn()) << " queued";
    peer.held = false;
}

// A platform whose log-in server answer names a host by name (never looked up): each query
// is refused and said, asked again after the time-out.
void platform_redirects_refused(int times) {
    ASSERT_EQ(vcx_net_init(), 0);
    devsim::Platform platform{devsim::PlatformConfig{{{"operator", "secret"}}, {}, 0}};
    ASSERT_TRUE(platform.start());
    platform.set_redirect("platform.test", 7000);
    static std::atomic<int> told{0};
    told = 0;
    vcx_hdl h = vcx_net_cms_login("127.0.0.1", platform.query_port(), "operator", "secret", 3, 7, 1,
                                  nullptr, [](void**, vcx_conn_event* ev) {
                                      if (ev->id == 2) ++told;
                                  });
    EXPECT_TRUE(base::testing::wait_until([&] { return told.load() >= times; }));
    vcx_net_hdl_logout(h);
    platform.stop();
    vcx_net_uninit();
}

void handles_refused(int times) {
    for (int i = 0; i < times; ++i) EXPECT_EQ(vcx_net_hdl_logout(vcx_hdl(0x7FFF0000u + i)), -1);
}

// ---- the reassembly of data packets, fed as a session feeds it ----

// The first chunk of a camera's frame of `size` bytes, `have` of them.
std::vector<uint8_t> ipc_start(uint32_t size, uint32_t have) {
    std::vector<uint8_t> c(have);
    c[0] = 'H';
    c[1] = '4';
    base::put_le32(c.data() + 12, size - VCX_IPC_HEAD);
    return c;
}
const vcx_reasm_out kNowhere = [](int, const uint8_t*, uint32_t) {};

void chunks_without_a_head(int times) {
    vcx_reasm r;
    const std::vector<uint8_t> cut(4);  // shorter than the head of its kind
    for (int i = 0; i < times; ++i)
        vcx_reasm_feed(&r, VCX_PK_IPC, uint32_t(i), cut.data(), 4, true, kNowhere);
}

void chunks_after_a_gap(int times) {
    vcx_reasm r;
    for (int i = 0; i < times; ++i) {
        // A frame begun, then its next chunk numbered past a lost one.
        std::vector<uint8_t> c = ipc_start(200, 40);
        vcx_reasm_feed(&r, VCX_PK_IPC, uint32_t(10 * i), c.data(), 40, true, kNowhere);
        vcx_reasm_feed(&r, VCX_PK_IPC, uint32_t(10 * i + 2), c.data(), 40, true, kNowhere);
    }
}

void chunks_past_their_frame(int times) {
    vcx_reasm r;
    const std::vector<uint8_t> more(300);
    for (int i = 0; i < times; ++i) {
        std::vector<uint8_t> c = ipc_start(200, 40);
        vcx_reasm_feed(&r, VCX_PK_IPC, uint32_t(10 * i), c.data(), 40, true, kNowhere);
        vcx_reasm_feed(&r, VCX_PK_IPC, uint32_t(10 * i + 1), more.data(), 300, true, kNowhere);
    }
}

void frames_of_an_unknown_sound(int times) {
    std::vector<uint8_t> u(VCX_IPC_HEAD + 8);
    u[2] = 10;  // audio
    u[25] = 9;  // of an encoding no device names
    base::put_le32(u.data() + 12, 8);
    _NET_DEV_MEDIA_FRAME f;
    for (int i = 0; i < times; ++i)
        EXPECT_EQ(vcx_frame_ipc2qiv(u.data(), uint32_t(u.size()), &f), 0);
}

// ---- what the device access API's objects are handed ----

_NET_DEV_MEDIA_FRAME p_frame() {
    static uint8_t data[8] = {};
    _NET_DEV_MEDIA_FRAME f{};
    f.frame_type = NET_DEV_MEDIA_FRAME_TYPE_P;
    f.data = data;
    f.length = sizeof data;
    return f;
}

void live_frames_faster_than_shown(int times) {
    // A stream not started: nothing takes its frames, so once full its queue drops a group at
    // every key picture that comes.
    auto s = std::make_shared<CQivRTVideoStreamObj>(nullptr);
    _NET_DEV_MEDIA_FRAME f = p_frame();
    f.frame_type = NET_DEV_MEDIA_FRAME_TYPE_I;
    const size_t full = CRTVideoStreamObjBase::kQueueLimits.entries;
    for (size_t i = 0; i < full + size_t(times); ++i) s->PushFrame(&f);
}

class RecordIntake : public CQivHisRecordStreamObj {
public:
    RecordIntake() : CQivHisRecordStreamObj(nullptr) {}
    using CQivHisRecordStreamObj::Intake;
};
void recorded_frames_faster_than_shown(int times) {
    auto s = std::make_shared<RecordIntake>();
    const _NET_DEV_MEDIA_FRAME f = p_frame();
    for (size_t i = 0; i < CQivHisRecordStreamObj::kQueueLimit * size_t(times); ++i) s->Intake(&f);
}

void vyr_frames_the_stream_cannot_take(int times) {
    _NET_DEV_MEDIA_FRAME out;
    for (int i = 0; i < times; ++i) {
        ZOLT_FRAME h{};
        h.tag = ZOLT_FRAME_TAG;
        // Cut short, a generic frame, an end frame, a kind no device sends.
        const int kinds[] = {-1, ZOLT_FRAME_GENERIC, ZOLT_FRAME_END, 77};
        h.frame_type = uint32_t(kinds[i % 4] < 0 ? ZOLT_FRAME_I : kinds[i % 4]);
        if (kinds[i % 4] < 0) h.data_len = 1000;
        EXPECT_FALSE(CVyrRTVideoStreamObj::ToMediaFrame(&h, int(sizeof h), &out));
    }
}

void p2p_stream_formats(int times) {
    auto s = std::make_shared<CP2PGlinkRTVideoStreamObj>(nullptr);
    const uint8_t format[4] = {};
    for (int i = 0; i < times; ++i) s->onAVStreamFormat(format, sizeof format);
}

void p2p_keepalive_answers(int times) {
    auto d = std::make_shared<CP2PGlinkDeviceObj>();
    for (int i = 0; i < times; ++i) d->onKeepliveResp(i);
}

void vyr_device_pushes(int times) {
    const NET_CU_HANDLE h =
        netcu::handles().add(netcu::Kind::Device, std::make_shared<CVyrDeviceObj>());
    void* user = reinterpret_cast<void*>(uintptr_t(h));
    uint8_t alarm[64] = {};
    for (int i = 0; i < times; ++i) {
        CVyrDeviceObj::OnSdkEvent(1, ZOLT_EV_NOTIFY, ZOLT_NOTIFY_ALARM, alarm, sizeof alarm, user);
        CVyrDeviceObj::OnSdkEvent(1, ZOLT_EV_REC_PROGRESS, 0, nullptr, 0, user);
        CVyrDeviceObj::OnSdkEvent(1, 9999, 0, nullptr, 0, user);
    }
    netcu::handles().remove(h, netcu::Kind::Device);
}

// A device whose media URL names the scripted port.
class PortDevice : public CVyrDeviceObj {
public:
    explicit PortDevice(std::string url) : url_(std::move(url)) {}
    std::string GetStreamUrl(uint32_t, uint8_t, int, const char*, uint32_t, uint32_t) override {
        return url_;
    }

private:
    const std::string url_;
};

struct Progress {
    std::mutex m;
    std::condition_variable cv;
    int reports = 0;  // m
    static void On(int, int, void* user) {
        auto* p = static_cast<Progress*>(user);
        std::lock_guard<std::mutex> g(p->m);
        ++p->reports;
        p->cv.notify_all();
    }
};

void own_upgrade_progress(int times) {
    DataPort port;
    auto up = std::make_shared<CQivUpgradeObj>(std::make_shared<PortDevice>(port.Url(0)));
    const NET_CU_HANDLE h = netcu::handles().add(netcu::Kind::Upgrade, up);
    up->SetHandle(h);
    char file[] = "/tmp/peer-lines-upgrade-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "firmware", 8), 8);
    close(fd);
    Progress progress;
    _NET_CU_UPGRADE_INFO info{};
    strcpy(info.FilePath, file);
    info.User = &progress;
    info.Callback = &Progress::On;
    ASSERT_TRUE(up->Start(info));
    port.Accept();
    port.Message(VCX_DT_UPG_RSP, DataPort::Word(0));
    // The device reports its progress as often as it likes.
    for (int i = 0; i < times; ++i) port.Message(VCX_DT_UPG_STATUS, DataPort::Word(i % 100));
    {
        std::unique_lock<std::mutex> g(progress.m);
        EXPECT_TRUE(progress.cv.wait_for(g, std::chrono::seconds(10),
                                         [&] { return progress.reports >= times; }));
    }
    up->Stop();
    netcu::handles().remove(h, netcu::Kind::Upgrade);
    unlink(file);
}

void vyr_upgrade_progress(int times) {
    CVyrUpgradeObj u(std::make_shared<CVyrDeviceObj>());
    for (int i = 0; i < times; ++i) u.Report(0, i % 100);
}

void search_answers_without_a_record(int times) {
    CDeviceDiscovery::Results d(_NET_CU_SEARCH_INFO{});  // a search without a callback
    mb_rsp rsp{};
    for (int i = 0; i < times; ++i) EXPECT_FALSE(d.TakeNewerAnswer(&rsp));
}

void search_answers_repeated(int times) {
    CDeviceDiscovery::Results d(_NET_CU_SEARCH_INFO{});  // a search without a callback
    _NET_CU_SEARCH_RESULT r{};
    strcpy(r.EthCfg.NICs[0].IPAddr.IpV4, "192.0.2.7");
    mb_rsp rsp{};
    rsp.body = reinterpret_cast<const uint8_t*>(&r);
    rsp.body_len = sizeof r;
    for (int i = 0; i < times; ++i) d.TakeNewerAnswer(&rsp);
}

void older_search_answers_too_short(int times) {
    CDeviceDiscovery::Results d(_NET_CU_SEARCH_INFO{});  // a search without a callback
    mb_rsp rsp{};
    for (int i = 0; i < times; ++i) EXPECT_FALSE(d.TakeOlderAnswer(&rsp));
}

void vyr_search_answers_without_an_address(int times) {
    CDeviceDiscovery::Results d(_NET_CU_SEARCH_INFO{});  // a search without a callback
    const char id[32] = "DEV";
    const char text[] = "ip=nowhere;port=80;";
    for (int i = 0; i < times; ++i)
        EXPECT_FALSE(d.TakeVyrAnswer(ZOLT_PROTOCOL_XML, id, text, int(sizeof text)));
}

struct PeerLine {
    const char* name;
    std::vector<const char*> lines;  // the lines (parts of them) one limit holds
    std::function<void(int)> repeat;
    int times = kTimes;  // the causes: fewer where each takes seconds (a time-out)
};

const PeerLine kPeerLines[] = {
    // The own-protocol client's media sessions.
    {"G711PacketsWithoutSound", {"AUDIO FRAME ERR"}, g711_without_payload},
    {"AacUnitsPastThePacket", {"AUDIO FRAME ERR"}, aac_units_past_the_packet},
    {"VideoFramesLost", {"lost frm"}, frames_lost_between_key_frames},
    {"PacketsOfAnUnknownMedium", {"unknow frame type"}, packets_of_a_medium_it_does_not_know},
    // The RTSP library under them.
    {"VideoPayloadTypeChanges", {"err pt ="}, video_payload_type_changes},
    {"VideoMarkedEndOfStream", {"NET_DEV_MEDIA_FRAME_TYPE_EOF"}, video_marked_end_of_stream},
    {"MetadataWithoutItsHeader", {"h264_meta_fill >>> checksum"}, metadata_without_its_header},
    {"VideoPacketsWithoutPayload", {"===> err:", "=> assert (0)"}, video_packets_without_payload},
    {"SourcesTakeTurns", {"of another source"}, sources_take_turns},
    {"AnswersWithoutCSeq", {"No 'CSeq:' field"}, answers_without_cseq},
    {"AnswersNobodyAskedFor", {"Unexpected RTSP response"}, answers_nobody_asked_for},
    {"SourcesTakeOver", {"follows"}, sources_take_over},
    {"PacketsThatAreNoRtp", {"a packet dropped"}, packets_that_are_no_rtp},
    {"AnswersPastTheReadersBounds", {"a line longer than"}, answers_past_the_readers_bounds},
    // The RTSP sessions' refusals, limits and clock decisions (every owner of the library).
    {"RequestsRefused", {"!= 200 OK"}, requests_refused},
    {"ChallengesOfAnUnknownScheme",
     {"bad auth: no challenge this client answers"},
     challenges_of_an_unknown_scheme},
    {"DigestWithAuthIntAlone",
     {"bad auth: no challenge this client answers"},
     digest_with_auth_int_alone},
    {"CredentialsRefused", {"bad auth: the credentials sent were refused"}, credentials_refused},
    {"NoCredentialsToSend", {"bad auth: no user name or password"}, no_credentials_to_send},
    {"UserNamesNoAuthorizationCarries",
     {"bad auth: the user name or password holds a character"},
     user_names_no_authorization_carries},
    {"BasicInClear", {"asks Basic: the user name and password go"}, basic_in_clear},
    {"TransportsRefused", {"transport refused (461)"}, transports_refused},
    {"RequestsWithoutAnswer", {"request without answer for"}, requests_without_answer, 2},
    {"RtpmapClocksNoPayloadRunsAt",
     {"is no rate a payload runs at"},
     rtpmap_clocks_no_payload_runs_at},
    {"RequestsForgotten", {"the oldest (cseq"}, requests_forgotten},
    {"LiveRangesRefused", {"Live PLAY refused"}, live_ranges_refused},
    {"LiveLogInsNeverAnswered", {"its log-in cannot be answered"}, live_log_ins_never_answered},
    {"SenderReportsOffTheTie", {"off the stream's earlier ones"}, sender_reports_off_the_tie},
    {"SenderClockSteps", {"The sender's clock stepped"}, sender_clock_steps},
    // The ONVIF client's lines reach the device library's log.
    {"OnvifBasicInClear", {"asks HTTP Basic over plain HTTP"}, onvif_basic_in_clear},
    {"OnvifChallengesNotAnswered",
     {"not answered: no challenge this client answers"},
     onvif_challenges_not_answered,
     1},
    // Data sessions' messages.
    {"MessagesLongerThanTheirFrame", {"TRANS message of"}, messages_longer_than_their_frame},
    {"FramesPastTheBound", {"refused, connection dropped"}, frames_past_the_bound, 3},
    // The own-protocol client's device connections and handles.
    {"UndecodablePushes", {"undecodable"}, undecodable_pushes},
    {"AnswersToNothing", {"answer to nothing"}, answers_to_nothing},
    {"CrossedAnswers", {"crossed answer"}, crossed_answers},
    {"PushesPastTheQueue", {"pushed messages dropped"}, pushes_past_the_queue},
    {"HandlesRefused", {"refused "}, handles_refused},
    {"PlatformRedirectsRefused",
     {"log-in server refused", "redirect error"},
     platform_redirects_refused,
     2},
    // Record downloads and their reassembly.
    {"PacketsLongerThanTheirMessage",
     {"does not fit its message"},
     packets_longer_than_their_message},
    {"RecorderFramesShorterThanTheirHead",
     {"does not fit its head"},
     recorder_frames_shorter_than_their_head},
    {"PacketsOfTheGatewayKind", {"agw data cb"}, packets_of_the_gateway_kind},
    {"ChunksWithoutAHead", {"bad head of"}, chunks_without_a_head},
    {"ChunksAfterAGap", {", prev:"}, chunks_after_a_gap},
    {"ChunksPastTheirFrame", {"bytes past its size"}, chunks_past_their_frame},
    {"FramesOfAnUnknownSound", {"unknown audio encode type"}, frames_of_an_unknown_sound},
    // Two-way talk.
    {"TalkAudioBlocksThatDoNotFit",
     {"does not fit its message"},
     talk_audio_blocks_that_do_not_fit},
    // The device access API's streams, devices, upgrades and LAN search.
    {"LiveFramesFasterThanShown", {"stream queue full"}, live_frames_faster_than_shown},
    {"RecordedFramesFasterThanShown", {"throw frame"}, recorded_frames_faster_than_shown},
    {"VyrFramesTheStreamCannotTake",
     {"malformed Vyr frame", "vx_generic_frame", "vx_end_frame", "unknown frame type ="},
     vyr_frames_the_stream_cannot_take},
    {"P2PStreamFormats", {"onAVStreamFormat"}, p2p_stream_formats},
    {"P2PKeepAliveAnswers", {"onKeepliveResp"}, p2p_keepalive_answers},
    {"VyrDevicePushes",
     {"notify message", "PARAM_SUBMINT_ALARM", "record download", "unknown message type"},
     vyr_device_pushes},
    {"OwnUpgradeProgress", {"progress="}, own_upgrade_progress},
    {"VyrUpgradeProgress", {"upgrade progress"}, vyr_upgrade_progress},
    {"SearchAnswersWithoutARecord", {"without a device record"}, search_answers_without_a_record},
    {"SearchAnswersRepeated", {"==========ip:192.0.2.7"}, search_answers_repeated},
    {"OlderSearchAnswersTooShort",
     {"older search answer too short"},
     older_search_answers_too_short},
    {"VyrSearchAnswersWithoutAnAddress",
     {"without an IPv4 address"},
     vyr_search_answers_without_an_address},
};

void PrintTo(const PeerLine& row, std::ostream* os) { *os << row.name; }

class PeerLines : public ::testing::TestWithParam<PeerLine> {};

TEST_P(PeerLines, RepeatedCausesWriteAFewLines) {
    const PeerLine& row = GetParam();
    Lines lines;
    row.repeat(row.times);
    if (HasFatalFailure()) return;
    int n = 0;
    for (const char* part : row.lines) n += Lines::Count(part);
    EXPECT_GE(n, 1) << "the row did not reach its line";
    EXPECT_LE(n, int(base::LogLimit::kBurst)) << "of " << row.times << " causes";
}

INSTANTIATE_TEST_SUITE_P(Places, PeerLines, ::testing::ValuesIn(kPeerLines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
