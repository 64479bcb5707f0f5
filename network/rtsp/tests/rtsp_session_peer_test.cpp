// The client session against servers that behave as servers other than ours do: they
// name server_port and ssrc, refuse a transport, leave CSeq out of a 401, answer slowly or
// not at all, and expect TEARDOWN. The server is a scripted peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "digest_peer.h"
#include "log_capture.h"
#include "rtsp_auth_server.h"
#include "rtsp_reader.h"
#include "rtsp_script_server.h"
#include "rtsp_session.h"
#include "base/testing/closed_port.h"
#include "base/testing/wait_until.h"
#include "rtp_port_pool.h"

namespace {

using namespace script_rtsp;

struct Owner {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> why;
    std::vector<uint16_t> seqs;
    int infos = 0;
    rtsp_session* s = nullptr;
    // Run on the loop thread inside a callback, without any lock of the test held.
    std::function<void(Owner&)> on_packet, on_refusal;

    static void on_exception(void* user, int why) {
        auto* o = static_cast<Owner*>(user);
        std::function<void(Owner&)> act;
        {
            std::lock_guard<std::mutex> lock(o->m);
            o->why.push_back(why);
            if (why != RTSP_WHY_DESTROYED) act = o->on_refusal;
            // Under the lock: once the test sees the release it may destroy the owner.
            o->cv.notify_all();
        }
        if (act) act(*o);
    }
    static void on_data(void* user, const rtp_packet* pkt, const rtp_stream_info* info, int) {
        auto* o = static_cast<Owner*>(user);
        std::function<void(Owner&)> act;
        {
            std::lock_guard<std::mutex> lock(o->m);
            if (info) {
                ++o->infos;
            } else {
                o->seqs.push_back(static_cast<uint16_t>(pkt->data[2] << 8 | pkt->data[3]));
                act = o->on_packet;
            }
            o->cv.notify_all();
        }
        if (act) act(*o);
    }
    template <class F>
    bool wait(F&& ok, int ms = 5000) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ok(); });
    }
    bool destroyed(int ms = 5000) {
        return wait([&] { return !why.empty() && why.back() == RTSP_WHY_DESTROYED; }, ms);
    }
    std::vector<int> reasons() {
        std::lock_guard<std::mutex> lock(m);
        return why;
    }
};

Answer refusal(int status) {
    Answer a;
    a.status = status;
    return a;
}

rtsp_session* open_session(Owner& o, const std::string& url, int transport,
                           const char* user = nullptr, const char* password = nullptr,
                           bool play = true) {
    rtsp_session_mgr_init(1);
    rtsp_session* s = rtsp_session_new();
    if (!s) return nullptr;
    o.s = s;
    s->user = &o;
    s->exception_cb = Owner::on_exception;
    s->data_cb = Owner::on_data;
    rtsp_session_set_started(s);
    if (rtsp_session_open(s, url.c_str(), transport, user, password) != RTSP_OK) return nullptr;
    if (play) rtsp_session_play(s, 0, 0);
    return s;
}

// The client's RTP port that a UDP SETUP names ("client_port=a-b"); 0 when none.
int client_port_of(const Request& r) {
    std::string t = r.header("Transport");
    size_t p = t.find("client_port=");
    return p == std::string::npos ? 0 : atoi(t.c_str() + p + 12);
}

// A server that set up streams for us keeps sending until told to stop: the session says
// TEARDOWN on close, and waits for the answer only within a bound.
TEST(RtspSessionPeer, TeardownOnCloseWithBoundedWait) {
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answered" : "never answered");
        Server server([&](const Request& r) {
            Answer a = standard_answer(r);
            if (r.method == "TEARDOWN") a.silent = !answers;
            return a;
        });
        Owner o;
        rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_TCP);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(server.wait_method("PLAY"));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rtsp_session_destroy(s), RTSP_OK);
        // Never blocks the caller.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
        ASSERT_TRUE(server.wait_method("TEARDOWN"));
        Request td = server.requests().back();
        EXPECT_EQ(td.method, "TEARDOWN");
        EXPECT_EQ(td.header("Session"), "5e55101d");
        for (const Request& r : server.requests())
            if (r.method == "PLAY") {
                EXPECT_EQ(td.uri, r.uri);
            }
        EXPECT_TRUE(o.destroyed((RTSP_TEARDOWN_WAIT_TICKS + 2) * 1000));
        EXPECT_EQ(o.reasons(), std::vector<int>{RTSP_WHY_DESTROYED});
    }
}

// Over UDP, only datagrams from the server's address are the stream's, and only from the
// server_port that SETUP named: a previous session's stream, still running from another
// port of the server, is not shown. From the named port a new SSRC whose packets follow
// each other is the server's encoder starting over and is taken (a lone packet of another
// SSRC between the stream's is foreign); where SETUP named no port, the SSRC it named is
// what tells the stream from others. The packets of another SSRC that reach the stream and
// are left out are counted.
TEST(RtspSessionPeer, UdpTakesTheServerPortThatSetupNamedOrElseItsSsrc) {
    struct Case {
        const char* name;
        bool names_port;
        std::vector<uint16_t> taken;
        uint32_t dropped;
    } const cases[] = {{"server_port named", true, {3, 5, 6, 7}, 1},
                       {"ssrc named alone", false, {1, 3, 5}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int named = -1, other = -1, named_port = 0, other_port = 0;
        for (auto [fd, port] :
             {std::pair<int*, int*>{&named, &named_port}, {&other, &other_port}}) {
            *fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            socklen_t len = sizeof a;
            getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len);
            *port = ntohs(a.sin_port);
        }
        std::mutex cm;
        int client_port = 0;
        Server server([&](const Request& r) {
            Answer a = standard_answer(r);
            if (r.method == "SETUP") {
                std::string t = r.header("Transport");
                std::lock_guard<std::mutex> lock(cm);
                client_port = client_port_of(r);
                if (c.names_port)
                    t += ";server_port=" + std::to_string(named_port) + "-" +
                         std::to_string(named_port + 1);
                a.headers = {"Session: 5e55101d", "Transport: " + t + ";ssrc=0000BEEF"};
            }
            return a;
        });
        Owner o;
        rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_UDP);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(server.wait_method("PLAY"));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        {
            std::lock_guard<std::mutex> lock(cm);
            ASSERT_GT(client_port, 0);
            to.sin_port = htons(static_cast<uint16_t>(client_port));
        }
        struct {
            int fd;
            uint16_t seq;
            uint32_t ssrc;
        } const sends[] = {{other, 1, 0xBEEF}, {named, 2, 0xDEAD}, {named, 3, 0xBEEF},
                           {other, 4, 0xDEAD}, {named, 5, 0xBEEF}, {named, 6, 0xDEAD},
                           {named, 7, 0xDEAD}};
        for (const auto& x : sends) {
            std::vector<uint8_t> p = rtp_bytes(x.seq, x.ssrc);
            sendto(x.fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        // Every datagram is judged once as many are taken and dropped as the case says.
        EXPECT_TRUE(base::testing::wait_until([&] {
            std::lock_guard<std::mutex> lock(o.m);
            return o.seqs.size() == c.taken.size() && rtsp_session_dropped_packets(s) == c.dropped;
        })) << rtsp_session_dropped_packets(s);
        {
            std::lock_guard<std::mutex> lock(o.m);
            EXPECT_EQ(o.seqs, c.taken);
        }
        rtsp_session_destroy(s);
        EXPECT_TRUE(o.destroyed());
        close(named);
        close(other);
    }
}

// 461 for one transport: the other is tried once; a server that refuses both is reported.
TEST(RtspSessionPeer, RefusedTransportTriesTheOtherOnceThenReports) {
    struct Case {
        const char* name;
        int transport;
        bool refuse_tcp, refuse_udp;
        std::vector<std::string> methods;
        std::vector<int> reasons;
    } const cases[] = {
        {"tcp refused",
         RTSP_TRANSPORT_TCP,
         true,
         false,
         {"DESCRIBE", "SETUP", "SETUP", "PLAY"},
         {}},
        {"udp refused",
         RTSP_TRANSPORT_UDP,
         false,
         true,
         {"DESCRIBE", "SETUP", "SETUP", "PLAY"},
         {}},
        {"both refused",
         RTSP_TRANSPORT_TCP,
         true,
         true,
         {"DESCRIBE", "SETUP", "SETUP"},
         {RTSP_WHY_REFUSED | 461}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server([&](const Request& r) {
            Answer a = standard_answer(r);
            bool tcp = r.header("Transport").find("TCP") != std::string::npos;
            if (r.method == "SETUP" && (tcp ? c.refuse_tcp : c.refuse_udp)) a = refusal(461);
            return a;
        });
        Owner o;
        rtsp_session* s = open_session(o, server.url(), c.transport);
        ASSERT_NE(s, nullptr);
        if (c.reasons.empty())
            EXPECT_TRUE(server.wait_method("PLAY"));
        else
            EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(server.methods(), c.methods);
        EXPECT_EQ(o.reasons(), c.reasons);
        std::vector<Request> setups;
        for (const Request& r : server.requests())
            if (r.method == "SETUP") setups.push_back(r);
        ASSERT_EQ(setups.size(), 2u);
        bool first_tcp = setups[0].header("Transport").find("TCP") != std::string::npos;
        bool second_tcp = setups[1].header("Transport").find("TCP") != std::string::npos;
        EXPECT_EQ(first_tcp, c.transport == RTSP_TRANSPORT_TCP);
        EXPECT_NE(first_tcp, second_tcp);
        rtsp_session_destroy(s);
        EXPECT_TRUE(o.destroyed());
    }
}

// Refusals reach the owner whether or not the server wrote CSeq into them (servers leave
// it out of a 401, and of a 404 while a stream loads or for a wrong path): an answer
// without CSeq answers the request that waits for one. A 401 without CSeq lets the right
// password play and refuses a wrong one.
TEST(RtspSessionPeer, RefusalsAreReportedWithOrWithoutCSeq) {
    struct Case {
        const char* name;
        const char* password;
        const char* refused;  // the method refused with 404, or null
        bool with_cseq;
        bool plays;
        std::vector<int> reasons;
    } const cases[] = {
        {"right password", "right", nullptr, true, true, {}},
        {"wrong password", "wrong", nullptr, true, false, {RTSP_WHY_DESCRIBE_FAILED}},
        {"play refused", "right", "PLAY", true, true, {RTSP_WHY_REFUSED | 404}},
        {"play refused without CSeq", "right", "PLAY", false, true, {RTSP_WHY_REFUSED | 404}},
        {"describe refused without CSeq",
         "right",
         "DESCRIBE",
         false,
         false,
         {RTSP_WHY_DESCRIBE_FAILED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Basic for admin:right
        const std::string good = "Basic YWRtaW46cmlnaHQ=";
        Server server([&](const Request& r) {
            Answer a = standard_answer(r);
            if (r.header("Authorization") != good) {
                a = refusal(401);
                a.with_cseq = false;
                a.headers = {"WWW-Authenticate: Basic realm=\"cam\""};
            } else if (c.refused && r.method == c.refused) {
                a = refusal(404);
                a.with_cseq = c.with_cseq;
            }
            // Read after the PLAY answer: once it arrives, the answer was taken.
            if (r.method == "PLAY") a.then_interleaved = {{0, rtp_bytes(7, 1)}};
            return a;
        });
        Owner o;
        rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_TCP, "admin", c.password);
        ASSERT_NE(s, nullptr);
        if (c.plays)
            EXPECT_TRUE(o.wait([&] { return !o.seqs.empty(); }));
        else
            EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
        EXPECT_EQ(o.reasons(), c.reasons);
        EXPECT_EQ(server.has("PLAY"), c.plays);
        rtsp_session_destroy(s);
        EXPECT_TRUE(o.destroyed());
    }
}

// Keep-alive answers are the session's own: no "Unexpected RTSP response" for them; and
// the library writes nothing to the host's standard output or error, only to its sink.
// (Session time-out 2 s: one keep-alive a second.)
TEST(RtspSessionPeer, KeepAliveAnswersAreMatchedAndNothingIsPrinted) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LogCapture log;
    Server server([](const Request& r) { return standard_answer(r, "5e55101d", "2"); });
    Owner o;
    rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_TCP);
    ASSERT_NE(s, nullptr);
    auto keep_alives = [&] {
        int n = 0;
        for (const Request& r : server.requests())
            n += r.method == "OPTIONS" || r.method == "GET_PARAMETER";
        return n;
    };
    EXPECT_TRUE(base::testing::wait_until([&] { return keep_alives() >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log.lines().find("Unexpected"), std::string::npos) << log.lines();
    EXPECT_TRUE(o.reasons().empty());
    rtsp_session_destroy(s);
    EXPECT_TRUE(o.destroyed());
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_NE(log.lines().find("uri:"), std::string::npos);
}

// A server that stops answering does not hold the session for ever: a request without
// answer for the session time-out is reported. A slow one within it is not.
TEST(RtspSessionPeer, UnansweredRequestTimesOutSlowAnswerDoesNot) {
    struct Case {
        const char* name;
        bool silent;
        int delay_ms;
        std::vector<int> reasons;
    } const cases[] = {
        {"silent", true, 0, {RTSP_WHY_TIMEOUT}},
        {"slow", false, 1200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server([&](const Request& r) {
            Answer a = standard_answer(r, "5e55101d", "2");
            if (r.method == "PLAY") {
                a.silent = c.silent;
                a.delay_ms = c.delay_ms;
            }
            return a;
        });
        Owner o;
        rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_TCP);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(server.wait_method("PLAY"));
        if (c.reasons.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        else
            EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }, 6000));
        EXPECT_EQ(o.reasons(), c.reasons);
        rtsp_session_destroy(s);
        EXPECT_TRUE(o.destroyed());
    }
}

// A callback may close the session that called it (no lock of the library is held).
TEST(RtspSessionPeer, CallbackMayCloseItsOwnSession) {
    for (bool from_data : {true, false}) {
        SCOPED_TRACE(from_data ? "data callback" : "exception callback");
        Server server([&](const Request& r) {
            Answer a = standard_answer(r);
            if (r.method == "PLAY" && !from_data) a = refusal(454);
            return a;
        });
        Owner o;
        auto close_it = [](Owner& owner) { rtsp_session_destroy(owner.s); };
        if (from_data)
            o.on_packet = close_it;
        else
            o.on_refusal = close_it;
        rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_TCP);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(server.wait_method("PLAY"));
        if (from_data) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (uint16_t seq = 1; seq <= 3; ++seq) server.send_interleaved(0, rtp_bytes(seq, 1));
        }
        EXPECT_TRUE(o.destroyed());
        EXPECT_EQ(rtsp_session_destroy(s), RTSP_ERROR);  // closed already
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.seqs.size(), from_data ? 1u : 0u);
    }
}

// The header lines of a request after its request line, in order, without Date (which the
// writer adds to every request).
std::vector<std::string> fields_of(const Request& r) {
    std::vector<std::string> out;
    size_t p = r.text.find("\r\n");
    while (p != std::string::npos) {
        size_t line = p + 2, end = r.text.find("\r\n", line);
        if (end == std::string::npos || end == line) break;
        std::string f = r.text.substr(line, end - line);
        if (f.rfind("Date:", 0) != 0) out.push_back(f);
        p = end;
    }
    return out;
}

// PLAY in a device's own header form (Session, Scale, Range as given) goes out in that form
// whether asked for during the set-up or after it, and again after a 401; SET_PARAMETER
// carries the session, is matched by its CSeq, and its refusal is reported. Header texts
// that would end a field early are refused before anything is sent.
TEST(RtspSessionPeer, DeviceFormPlayAndSetParameter) {
    const std::string good = "Basic YWRtaW46cmlnaHQ=";
    bool refuse_set = false;
    std::mutex m;
    Server server([&](const Request& r) {
        if (r.header("Authorization") != good) {
            Answer a = refusal(401);
            a.headers = {"WWW-Authenticate: Basic realm=\"cam\""};
            return a;
        }
        std::lock_guard<std::mutex> g(m);
        if (r.method == "SET_PARAMETER" && refuse_set) return refusal(451);
        return standard_answer(r);
    });
    Owner o;
    rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_TCP, "admin", "right", false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rtsp_session_set_parameter(s), RTSP_EINVAL);  // not set up yet
    ASSERT_EQ(rtsp_session_play_fields(s, nullptr, "npt=0.000-0.000"), RTSP_OK);
    ASSERT_TRUE(server.wait_method("PLAY"));
    auto last = [&](const char* method) {
        Request found;
        for (const Request& r : server.requests())
            if (r.method == method) found = r;
        return found;
    };
    auto count = [&](const char* method) {
        int n = 0;
        for (const Request& r : server.requests()) n += r.method == method;
        return n;
    };
    Request play = last("PLAY");
    EXPECT_EQ(fields_of(play), (std::vector<std::string>{
                                   "CSeq: " + std::to_string(play.cseq), "Authorization: " + good,
                                   "Session: 5e55101d", "Range: npt=0.000-0.000"}));
    ASSERT_EQ(rtsp_session_play_fields(s, "-1.0", "npt=0.000-0.000"), RTSP_OK);
    ASSERT_TRUE(base::testing::wait_until([&] { return count("PLAY") == 2; }));
    play = last("PLAY");
    EXPECT_EQ(fields_of(play), (std::vector<std::string>{
                                   "CSeq: " + std::to_string(play.cseq), "Authorization: " + good,
                                   "Session: 5e55101d", "Scale: -1.0", "Range: npt=0.000-0.000"}));
    EXPECT_EQ(rtsp_session_play_fields(s, "1.0\r\nX: y", nullptr), RTSP_EINVAL);
    EXPECT_EQ(rtsp_session_play_fields(s, nullptr, std::string(RTSP_FIELD_TEXT_MAX, '1').c_str()),
              RTSP_EINVAL);
    ASSERT_EQ(rtsp_session_set_parameter(s), RTSP_OK);
    ASSERT_TRUE(server.wait_method("SET_PARAMETER"));
    Request set = last("SET_PARAMETER");
    EXPECT_EQ(set.uri, play.uri);
    EXPECT_EQ(fields_of(set),
              (std::vector<std::string>{"CSeq: " + std::to_string(set.cseq),
                                        "Authorization: " + good, "Session: 5e55101d"}));
    EXPECT_EQ(count("PLAY"), 2);
    {
        std::lock_guard<std::mutex> g(m);
        refuse_set = true;
    }
    ASSERT_EQ(rtsp_session_set_parameter(s), RTSP_OK);
    EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
    EXPECT_EQ(o.reasons(), std::vector<int>{RTSP_WHY_REFUSED | 451});
    rtsp_session_destroy(s);
    EXPECT_TRUE(o.destroyed());
}

// How a test asks for PLAY: the own form, a device's form with the devices' start range, or
// a live stream's PLAY in one of its forms.
enum class Ask { kOwn, kFields, kLiveDevice, kLiveOpen, kLiveNoRange };
int ask_play(rtsp_session* s, Ask ask) {
    switch (ask) {
        case Ask::kOwn:
            return rtsp_session_play(s, 0, 0);
        case Ask::kFields:
            return rtsp_session_play_fields(s, nullptr, "npt=0.000-0.000");
        case Ask::kLiveDevice:
            return rtsp_session_play_live(s, RTSP_LIVE_DEVICE);
        case Ask::kLiveOpen:
            return rtsp_session_play_live(s, RTSP_LIVE_OPEN);
        case Ask::kLiveNoRange:
            return rtsp_session_play_live(s, RTSP_LIVE_NO_RANGE);
    }
    return RTSP_EINVAL;
}

// A device-form PLAY answered with an npt range that holds no time (RFC 2326 reads the
// devices' "npt=0.000-0.000" as 0 to 0), or a live PLAY in the devices' form answered with
// any range (a live server answers "npt=now-"), after which the server's RTCP says BYE with
// no media since that PLAY, is told as RTSP_WHY_EMPTY_RANGE, once, and the session stays;
// sender reports without BYE, a BYE after media (the server played), a playback's ranges
// with time or in other units, no range, and the own form's and the open range's PLAY tell
// nothing.
TEST(RtspSessionPeer, EmptyRangeAnswerAndByeAreTold) {
    // What the server sends after the PLAY answer (over TCP): a sender report, then two
    // reports with a BYE behind them, or without one, or with a BYE cut short (its length
    // says more than came); or an RTP packet ahead of them.
    enum Sent { kBye, kNoBye, kByeCut, kMediaFirst };
    constexpr Ask kF = Ask::kFields;
    struct Case {
        const char* name;
        int transport;
        Ask ask;
        const char* range;  // of the PLAY answer; "" for none
        bool told;
        Sent sent = kBye;
        bool before_answer = false;  // UDP: the reports are sent before the PLAY answer
    } const cases[] = {
        {"zero to zero", RTSP_TRANSPORT_TCP, kF, "npt=0-0", true},
        {"the device form echoed", RTSP_TRANSPORT_TCP, kF, "npt=0.000-0.000", true},
        {"hours, minutes, seconds", RTSP_TRANSPORT_TCP, kF, "npt = 0:00:05.5-00:00:05.500", true},
        {"end before start", RTSP_TRANSPORT_TCP, kF, "npt=10-5;time=19970123T143720Z", true},
        {"open end", RTSP_TRANSPORT_TCP, kF, "npt=0.000-", false},
        {"a range with time", RTSP_TRANSPORT_TCP, kF, "npt=0-0.5", false},
        {"now", RTSP_TRANSPORT_TCP, kF, "npt=now-", false},
        {"a bare minute", RTSP_TRANSPORT_TCP, kF, "npt=1:30-1:30", false},
        {"clock units", RTSP_TRANSPORT_TCP, kF, "clock=19961108T142300Z-19961108T142300Z", false},
        {"no range", RTSP_TRANSPORT_TCP, kF, "", false},
        {"no BYE", RTSP_TRANSPORT_TCP, kF, "npt=0-0", false, kNoBye},
        {"media before the BYE", RTSP_TRANSPORT_TCP, kF, "npt=0-0", false, kMediaFirst},
        {"a BYE cut short", RTSP_TRANSPORT_TCP, kF, "npt=0-0", false, kByeCut},
        {"the own form", RTSP_TRANSPORT_TCP, Ask::kOwn, "npt=0-0", false},
        {"over UDP", RTSP_TRANSPORT_UDP, kF, "npt=0-0", true},
        {"over UDP, read before the answer", RTSP_TRANSPORT_UDP, kF, "npt=0-0", true, kBye, true},
        {"live, now", RTSP_TRANSPORT_TCP, Ask::kLiveDevice, "npt=now-", true},
        {"live, no range", RTSP_TRANSPORT_TCP, Ask::kLiveDevice, "", true},
        {"live over UDP", RTSP_TRANSPORT_UDP, Ask::kLiveDevice, "npt=now-", true},
        {"live, media before the BYE", RTSP_TRANSPORT_TCP, Ask::kLiveDevice, "npt=now-", false,
         kMediaFirst},
        {"live, no BYE", RTSP_TRANSPORT_TCP, Ask::kLiveDevice, "npt=now-", false, kNoBye},
        {"live, the open range", RTSP_TRANSPORT_TCP, Ask::kLiveOpen, "npt=0-0", false},
    };
    const std::vector<uint8_t> sr = {0x80, 200, 0, 6,  0,  0,  0xBE, 0xEF, 1, 2, 3, 4, 5, 6,
                                     7,    8,   9, 10, 11, 12, 0,    0,    0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> sr_bye = sr;
    sr_bye.insert(sr_bye.end(), {0x81, 203, 0, 1, 0, 0, 0xBE, 0xEF});
    const std::vector<uint8_t> sr_bye_cut(sr_bye.begin(), sr_bye.end() - 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sender report, then two with a BYE behind it (told once).
        const std::vector<uint8_t>& later = c.sent == kNoBye    ? sr
                                            : c.sent == kByeCut ? sr_bye_cut
                                                                : sr_bye;
        const std::vector<std::vector<uint8_t>> reports = {sr, later, later};
        int client_port = 0;  // server thread, then read after the PLAY was answered
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        auto send_udp = [&] {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(static_cast<uint16_t>(client_port + 1));
            for (const auto& report : reports)
                sendto(udp, report.data(), report.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to);
        };
        Server server([&](const Request& r) {
            Answer a = standard_answer(r);
            if (r.method == "SETUP") client_port = client_port_of(r);
            if (r.method == "PLAY" && *c.range)
                a.headers.push_back(std::string("Range: ") + c.range);
            if (r.method == "PLAY" && c.before_answer) {
                send_udp();
                a.delay_ms = 100;  // as a server whose datagrams pass its answer
            }
            return a;
        });
        Owner o;
        rtsp_session* s = open_session(o, server.url(), c.transport, nullptr, nullptr, false);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(ask_play(s, c.ask), RTSP_OK);
        ASSERT_TRUE(server.wait_answered("PLAY"));
        if (c.transport == RTSP_TRANSPORT_TCP) {
            // Interleaved data is read in order: once the RTP packet behind them is in, the
            // reports were judged.
            if (c.sent == kMediaFirst) {
                ASSERT_TRUE(server.send_interleaved(0, rtp_bytes(6, 0xBEEF)));
            }
            for (const auto& report : reports) ASSERT_TRUE(server.send_interleaved(1, report));
            ASSERT_TRUE(server.send_interleaved(0, rtp_bytes(7, 0xBEEF)));
            EXPECT_TRUE(o.wait([&] { return !o.seqs.empty() && o.seqs.back() == 7; }));
        } else {
            ASSERT_GT(client_port, 0);
            if (!c.before_answer) send_udp();
            EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
        }
        close(udp);
        std::vector<int> want;
        if (c.told) want.push_back(RTSP_WHY_EMPTY_RANGE);
        EXPECT_EQ(o.reasons(), want);
        rtsp_session_destroy(s);
        EXPECT_TRUE(o.destroyed());
        want.push_back(RTSP_WHY_DESTROYED);
        EXPECT_EQ(o.reasons(), want);
    }
}

// A live stream's PLAY whose Range the server refuses goes out again at once with less of
// one (none after a 456, else the next form), without telling the owner, and the session
// names the form the server took; the refusal of the PLAY without a Range is told. A refusal
// of the credentials, and a playback's PLAY (a refused seek must not play from elsewhere),
// are told and never sent again.
TEST(RtspSessionPeer, ALivePlayTakesTheRangeTheServerTakes) {
    // What the server does with a PLAY.
    enum Rule { kTakes, kNoRange456, kNotDevices457, kNone454, kCredentials401 };
    const std::string dev = "npt=0.000-0.000", open = "npt=0.000-";
    struct Case {
        const char* name;
        Ask ask;
        Rule rule;
        std::vector<std::string> ranges;  // of the PLAYs the server saw, "" for none
        int live_form;                    // what the session names afterwards
        std::vector<int> told;
    } const cases[] = {
        {"the devices' form taken", Ask::kLiveDevice, kTakes, {dev}, RTSP_LIVE_DEVICE, {}},
        {"the devices' form, no Range taken",
         Ask::kLiveDevice,
         kNoRange456,
         {dev, ""},
         RTSP_LIVE_NO_RANGE,
         {}},
        {"the devices' form not taken",
         Ask::kLiveDevice,
         kNotDevices457,
         {dev, open},
         RTSP_LIVE_OPEN,
         {}},
        {"the open range, no Range taken",
         Ask::kLiveOpen,
         kNoRange456,
         {open, ""},
         RTSP_LIVE_NO_RANGE,
         {}},
        {"the open range taken", Ask::kLiveOpen, kNotDevices457, {open}, RTSP_LIVE_OPEN, {}},
        {"no PLAY taken",
         Ask::kLiveDevice,
         kNone454,
         {dev, open, ""},
         -1,
         {RTSP_WHY_REFUSED | 454}},
        {"no Range refused", Ask::kLiveNoRange, kNone454, {""}, -1, {RTSP_WHY_REFUSED | 454}},
        {"credentials refused",
         Ask::kLiveDevice,
         kCredentials401,
         {dev},
         -1,
         {RTSP_WHY_REFUSED | 401}},
        {"a playback in the own form",
         Ask::kOwn,
         kNoRange456,
         {open},
         -1,
         {RTSP_WHY_REFUSED | 456}},
        {"a playback in a device's form",
         Ask::kFields,
         kNoRange456,
         {dev},
         -1,
         {RTSP_WHY_REFUSED | 456}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server([&](const Request& r) {
            if (r.method != "PLAY") return standard_answer(r);
            const std::string range = r.header("Range");
            const bool refused = (c.rule == kNoRange456 && !range.empty()) ||
                                 (c.rule == kNotDevices457 && range == dev) || c.rule == kNone454 ||
                                 c.rule == kCredentials401;
            if (!refused) return standard_answer(r);
            return refusal(c.rule == kNoRange456       ? 456
                           : c.rule == kNotDevices457  ? 457
                           : c.rule == kCredentials401 ? 401
                                                       : 454);
        });
        Owner o;
        rtsp_session* s =
            open_session(o, server.url(), RTSP_TRANSPORT_TCP, nullptr, nullptr, false);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(ask_play(s, c.ask), RTSP_OK);
        EXPECT_TRUE(server.wait_answered("PLAY", 5000, int(c.ranges.size())));
        // The last answer decides: told at once, or a session that plays.
        if (c.told.empty()) {
            EXPECT_TRUE(base::testing::wait_until([&] { return rtsp_session_playing(s) == 1; }));
        } else {
            EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
        }
        EXPECT_EQ(o.reasons(), c.told);
        EXPECT_EQ(rtsp_session_live_form(s), c.live_form);
        std::vector<std::string> ranges;
        for (const Request& r : server.requests())
            if (r.method == "PLAY") ranges.push_back(r.header("Range"));
        EXPECT_EQ(ranges, c.ranges);
        rtsp_session_destroy(s);
        EXPECT_TRUE(o.destroyed());
    }
}

// A BYE is judged by the answer of the PLAY it follows, not by an earlier one: a BYE read
// before a later PLAY's answer with an open range (UDP), after a first device-form PLAY
// answered with a range without time, and a BYE that followed an earlier PLAY's open range
// when a later PLAY is answered with a range without time and then plays (TCP), tell nothing.
TEST(RtspSessionPeer, AByeIsJudgedByTheAnswerOfThePlayItFollows) {
    const std::vector<uint8_t> sr = {0x80, 200, 0, 6,  0,  0,  0xBE, 0xEF, 1, 2, 3, 4, 5, 6,
                                     7,    8,   9, 10, 11, 12, 0,    0,    0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> sr_bye = sr;
    sr_bye.insert(sr_bye.end(), {0x81, 203, 0, 1, 0, 0, 0xBE, 0xEF});
    struct Case {
        const char* name;
        int transport;
        const char* first_range;   // of the first PLAY's answer
        const char* second_range;  // of the second's
        bool bye_after_first;      // interleaved, behind the first answer
        bool bye_before_second;    // over UDP, read before the second answer goes out
    } const cases[] = {
        {"a BYE read before a later answer", RTSP_TRANSPORT_UDP, "npt=0-0", "npt=0.000-", false,
         true},
        {"a BYE of an earlier PLAY", RTSP_TRANSPORT_TCP, "npt=0.000-", "npt=0-0", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        int client_port = 0, plays = 0;  // server thread
        std::atomic<bool> answered{false};
        Server server([&](const Request& r) {
            Answer a = standard_answer(r);
            if (r.method == "SETUP") client_port = client_port_of(r);
            if (r.method == "SET_PARAMETER") return refusal(451);
            if (r.method != "PLAY") return a;
            if (++plays == 1) {
                a.headers.push_back(std::string("Range: ") + c.first_range);
                if (c.bye_after_first) a.then_interleaved = {{1, sr_bye}};
                return a;
            }
            a.headers.push_back(std::string("Range: ") + c.second_range);
            if (!c.bye_before_second) return a;
            // The BYE and a report behind it; the client's answer to the second says both
            // were read, before this answer goes out.
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(static_cast<uint16_t>(client_port + 1));
            for (const std::vector<uint8_t>& report : {sr_bye, sr})
                sendto(udp, report.data(), report.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to);
            int answers = 0;
            pollfd p{udp, POLLIN, 0};
            while (answers < 2 && poll(&p, 1, 5000) == 1) {
                uint8_t buf[256];
                if (recv(udp, buf, sizeof buf, 0) > 0) ++answers;
            }
            answered = answers == 2;
            return a;
        });
        Owner o;
        rtsp_session* s = open_session(o, server.url(), c.transport, nullptr, nullptr, false);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(rtsp_session_play_fields(s, nullptr, "npt=0.000-0.000"), RTSP_OK);
        ASSERT_TRUE(server.wait_answered("PLAY"));
        if (c.bye_after_first) {
            // Read in order: once the packet behind the BYE is in, the BYE was judged.
            ASSERT_TRUE(server.send_interleaved(0, rtp_bytes(6, 0xBEEF)));
            ASSERT_TRUE(o.wait([&] { return !o.seqs.empty() && o.seqs.back() == 6; }));
        }
        ASSERT_EQ(rtsp_session_play_fields(s, nullptr, "npt=0.000-0.000"), RTSP_OK);
        if (c.bye_before_second) {
            // Its refusal comes after the second PLAY's answer, which came after the BYE.
            ASSERT_EQ(rtsp_session_set_parameter(s), RTSP_OK);
            EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
            EXPECT_EQ(o.reasons(), std::vector<int>{RTSP_WHY_REFUSED | 451});
        } else {
            // The second PLAY plays: its media comes behind its answer.
            ASSERT_TRUE(server.wait_answered("PLAY", 5000, 2));
            ASSERT_TRUE(server.send_interleaved(0, rtp_bytes(7, 0xBEEF)));
            ASSERT_TRUE(o.wait([&] { return !o.seqs.empty() && o.seqs.back() == 7; }));
            EXPECT_EQ(o.reasons(), std::vector<int>{});
        }
        rtsp_session_destroy(s);
        EXPECT_TRUE(o.destroyed());
        close(udp);
        if (c.bye_before_second) {
            EXPECT_TRUE(answered) << "the client did not answer both reports";
        }
    }
}

// Requests sent back to back (a pause, then a resume before the pause is answered) are each
// matched by their own CSeq: the refusal of the first is reported, nothing is "unexpected",
// and one left unanswered still times out. (Session time-out 2 s.)
TEST(RtspSessionPeer, OvertakenRequestsAreMatchedByTheirOwnCSeq) {
    LogCapture log;
    std::atomic<bool> answer_set{true};
    Server server([&](const Request& r) {
        Answer a = standard_answer(r, "5e55101d", "2");
        if (r.method == "PAUSE") {
            a = refusal(455);
            a.delay_ms = 200;
        }
        if (r.method == "SET_PARAMETER") a.silent = !answer_set.load();
        return a;
    });
    Owner o;
    rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_TCP);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(server.wait_method("PLAY"));
    ASSERT_EQ(rtsp_session_pause(s), RTSP_OK);
    ASSERT_TRUE(server.wait_method("PAUSE"));
    ASSERT_EQ(rtsp_session_play_fields(s, "-1.0", "npt=0.000-0.000"), RTSP_OK);
    EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(o.reasons(), std::vector<int>{RTSP_WHY_REFUSED | 455});
    EXPECT_EQ(log.lines().find("Unexpected"), std::string::npos) << log.lines();
    // A SET_PARAMETER never answered, overtaken by an answered PLAY, still times out.
    answer_set = false;
    ASSERT_EQ(rtsp_session_set_parameter(s), RTSP_OK);
    ASSERT_EQ(rtsp_session_play_fields(s, nullptr, "npt=0.000-0.000"), RTSP_OK);
    EXPECT_TRUE(o.wait([&] { return o.why.size() >= 2; }, 8000));
    EXPECT_EQ(o.reasons(), (std::vector<int>{RTSP_WHY_REFUSED | 455, RTSP_WHY_TIMEOUT}));
    rtsp_session_destroy(s);
    EXPECT_TRUE(o.destroyed());
}

// Every PLAY answered 200 is told, in the order of the PLAYs, also one whose answer comes after
// a later request went out (a seek paused at once; a resume with a speed right after it): the
// owner matches the answers to its PLAYs by their order.
TEST(RtspSessionPeer, EveryPlayAnsweredIsToldAlsoOneALaterRequestOvertook) {
    std::atomic<int> plays{0};
    Server server([&](const Request& r) {
        Answer a = standard_answer(r);
        if (r.method == "PLAY") {
            // The n-th PLAY plays from second n of the day; each answer a little late, so that
            // the next request goes out before it.
            const int n = plays++;
            char range[64];
            snprintf(range, sizeof range, "Range: clock=20260310T1000%02dZ-", n);
            a.headers.push_back(range);
            if (n > 0) a.delay_ms = 150;
        }
        return a;
    });
    struct Told : Owner {
        std::vector<int64_t> clocks;
        static void on_answer(void* user, int64_t clock_ms) {
            auto* o = static_cast<Told*>(static_cast<Owner*>(user));
            std::lock_guard<std::mutex> lock(o->m);
            o->clocks.push_back(clock_ms);
            o->cv.notify_all();
        }
    } o;
    rtsp_session_mgr_init(1);
    rtsp_session* s = rtsp_session_new();
    ASSERT_NE(s, nullptr);
    o.s = s;
    s->user = static_cast<Owner*>(&o);
    s->exception_cb = Owner::on_exception;
    s->data_cb = Owner::on_data;
    s->play_answer_cb = Told::on_answer;
    rtsp_session_set_started(s);
    ASSERT_EQ(rtsp_session_open(s, server.url().c_str(), RTSP_TRANSPORT_TCP, nullptr, nullptr),
              RTSP_OK);
    ASSERT_EQ(rtsp_session_play(s, 0, 0), RTSP_OK);
    ASSERT_TRUE(o.wait([&] { return o.clocks.size() == 1; }));
    // A seek, paused before its answer; a resume, a speed before its answer.
    ASSERT_EQ(rtsp_session_play_fields(s, nullptr, "clock_utc=1773136801"), RTSP_OK);
    ASSERT_EQ(rtsp_session_pause(s), RTSP_OK);
    ASSERT_TRUE(server.wait_method("PAUSE"));
    ASSERT_EQ(rtsp_session_play_fields(s, nullptr, "clock_utc=1773136802"), RTSP_OK);
    ASSERT_EQ(rtsp_session_play_fields(s, "4", nullptr), RTSP_OK);
    EXPECT_TRUE(o.wait([&] { return o.clocks.size() >= 4; }));
    {
        const int64_t at = int64_t(1773136800) * 1000;  // 2026-03-10 10:00:00 UTC
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.clocks, (std::vector<int64_t>{at, at + 1000, at + 2000, at + 3000}));
    }
    EXPECT_TRUE(o.reasons().empty());
    rtsp_session_destroy(s);
    EXPECT_TRUE(o.destroyed());
}

// An answer past the reader's bounds (a description longer than RTSP_MAX_BODY, a header line
// past RTSP_MAX_LINE, more than RTSP_MAX_HEADER_LINES lines) ends the session, and one line
// says which bound it passed (before, the session ended without a word).
TEST(RtspSessionPeer, AnAnswerPastTheReadersBoundsEndsTheSessionWithALineSayingWhy) {
    struct Case {
        const char* name;
        std::function<void(Answer&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"a description past its bound",
         [](Answer& a) {
             a.body.clear();
             a.headers.push_back("Content-Length: " + std::to_string(RTSP_MAX_BODY + 1));
         },
         "a body of \"1048577\" bytes"},
        {"a header line past its bound",
         [](Answer& a) { a.headers.push_back("X-Pad: " + std::string(RTSP_MAX_LINE + 1, 'a')); },
         "a line longer than 8192 bytes"},
        {"too many header lines",
         [](Answer& a) {
             for (uint32_t i = 0; i <= RTSP_MAX_HEADER_LINES; ++i)
                 a.headers.push_back("X-Line-" + std::to_string(i) + ": x");
         },
         "more than 256 header lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(2);
        Server server([&](const Request& r) {
            Answer a = standard_answer(r);
            if (r.method == "DESCRIBE") c.make(a);
            return a;
        });
        Owner o;
        rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_TCP);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
        rtsp_session_destroy(s);
        EXPECT_TRUE(o.destroyed());
        const std::string lines = log.lines();
        size_t n = 0;
        for (size_t at = lines.find("RTSP message refused"); at != std::string::npos;
             at = lines.find("RTSP message refused", at + 1))
            ++n;
        EXPECT_EQ(n, 1u) << lines;
        EXPECT_NE(lines.find(c.why), std::string::npos) << lines;
    }
}

// ---- challenges ------------------------------------------------------------------------

class RtspChallenges : public testing::TestWithParam<digest_peer::Row> {};

// Every form of challenge a camera writes, asked at every request by a strict server that
// computes the digest itself: the session answers it, the stream plays (its first packet
// arrives), and every request after the first 401 went with credentials the server took. A
// nonce gone stale is answered with the new one, once; a wrong password is refused once and
// told, nothing sent again. The old reader took one form only ("Digest realm=.., nonce=.."),
// sent nothing for the others, and took stale=true as a refusal.
TEST_P(RtspChallenges, TheSessionAnswersTheChallengeAndPlays) {
    const digest_peer::Row& row = GetParam();
    digest_peer::Peer peer(row.config);
    Server server([&](const Request& r) {
        if (std::optional<Answer> refused = unless_authorised(peer, r)) return *refused;
        Answer a = standard_answer(r);
        if (r.method == "PLAY") a.then_interleaved = {{0, rtp_bytes(1, 0x1234)}};
        return a;
    });
    Owner o;
    rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_TCP, row.config.user.c_str(),
                                   row.password.c_str());
    ASSERT_NE(s, nullptr);
    if (row.authorised) {
        EXPECT_TRUE(o.wait([&] { return !o.seqs.empty(); })) << peer.last_refusal();
        // DESCRIBE, SETUP and PLAY: each taken (the first DESCRIBE went without).
        EXPECT_GE(peer.authorised(), 3);
        EXPECT_EQ(peer.refused(), 0) << peer.last_refusal();
    } else {
        EXPECT_TRUE(o.wait([&] {
            for (int w : o.why)
                if (w != RTSP_WHY_DESTROYED) return true;
            return false;
        }));
        EXPECT_EQ(peer.authorised(), 0);
        EXPECT_EQ(peer.refused(), row.stale ? 0 : 1) << peer.last_refusal();
    }
    EXPECT_EQ(peer.stale(), row.stale);
    rtsp_session_destroy(s);
    ASSERT_TRUE(o.destroyed());
    if (!row.authorised) {
        // Nothing asked again once refused: the DESCRIBE without credentials, then with them
        // once a nonce (the wrong password's, or the two stale ones), read by the server to
        // the close.
        EXPECT_TRUE(base::testing::wait_until([&] { return !server.send_raw(""); }));
        EXPECT_EQ(server.requests().size(), size_t(1 + std::max(1, row.stale)));
    }
    int told = 0;
    for (int w : o.reasons()) told += w != RTSP_WHY_DESTROYED;
    EXPECT_EQ(told, row.authorised ? 0 : 1);
}

// A 401 the session does not answer is refused once and says why, in one line at the level
// the products write (1), and the owner can ask the reason (rtsp_session_auth_refusal): the
// refusals of the client's own credentials (none, or none an Authorization carries) apart
// from the server's. Nothing the client will not send goes: the server sees no Authorization
// but for the credentials it refused. Before, the line was "bad auth" at level 2, which no
// product writes.
struct Unanswered {
    const char* name;
    const char* challenge;
    const char* user;
    const char* password;
    int refusal;
};

void PrintTo(const Unanswered& c, std::ostream* os) { *os << c.name; }

const Unanswered kUnanswered[] = {
    {"ControlCharacterInTheUserName", "Digest realm=\"cam\", nonce=\"n1\"", "ad\r\nmin", "s3cret",
     RTSP_AUTH_UNSENDABLE},
    {"ControlCharacterInABasicUserName", "Basic realm=\"cam\"", "ad\x01min", "s3cret",
     RTSP_AUTH_UNSENDABLE},
    {"ColonInABasicUserName", "Basic realm=\"cam\"", "ad:min", "s3cret", RTSP_AUTH_UNSENDABLE},
    {"LineBreakInThePassword", "Digest realm=\"cam\", nonce=\"n1\"", "admin", "s3\ncret",
     RTSP_AUTH_UNSENDABLE},
    {"NoCredentials", "Digest realm=\"cam\", nonce=\"n1\"", nullptr, nullptr,
     RTSP_AUTH_NO_CREDENTIALS},
    {"DigestWithAuthIntAlone", "Digest realm=\"cam\", nonce=\"n1\", qop=\"auth-int\"", "admin",
     "s3cret", RTSP_AUTH_NO_CHALLENGE},
    {"UnknownScheme", "Negotiate YWJjZA==", "admin", "s3cret", RTSP_AUTH_NO_CHALLENGE},
    {"SessAlgorithm", "Digest realm=\"cam\", nonce=\"n1\", algorithm=MD5-sess", "admin", "s3cret",
     RTSP_AUTH_NO_CHALLENGE},
    // Not even read as a challenge (a quoted string holds no control character).
    {"ControlCharacterInTheNonce", "Digest realm=\"cam\", nonce=\"n\x01\"", "admin", "s3cret",
     RTSP_AUTH_NO_CHALLENGE},
    {"CredentialsRefused", "Digest realm=\"cam\", nonce=\"n1\"", "admin", "wrong",
     RTSP_AUTH_REFUSED},
};

class RtspUnanswered : public testing::TestWithParam<Unanswered> {};

TEST_P(RtspUnanswered, IsRefusedOnceAndToldWithItsReason) {
    const Unanswered& c = GetParam();
    LogCapture log(1);
    std::atomic<int> authorizations{0};
    Server server([&](const Request& r) {
        if (!r.header("Authorization").empty()) ++authorizations;
        Answer a = refusal(401);
        a.headers = {std::string("WWW-Authenticate: ") + c.challenge};
        return a;
    });
    Owner o;
    rtsp_session* s = open_session(o, server.url(), RTSP_TRANSPORT_TCP, c.user, c.password);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
    EXPECT_EQ(o.reasons(), std::vector<int>{RTSP_WHY_DESCRIBE_FAILED});
    EXPECT_EQ(rtsp_session_auth_refusal(s), c.refusal);
    EXPECT_EQ(rtsp_auth_credentials_fault(rtsp_session_auth_refusal(s)),
              c.refusal == RTSP_AUTH_UNSENDABLE || c.refusal == RTSP_AUTH_NO_CREDENTIALS);
    rtsp_session_destroy(s);
    EXPECT_TRUE(o.destroyed());
    EXPECT_EQ(authorizations.load(), c.refusal == RTSP_AUTH_REFUSED ? 1 : 0);
    const std::string lines = log.lines();
    EXPECT_NE(lines.find(std::string("401 && bad auth: ") + rtsp_auth_refusal_text(c.refusal)),
              std::string::npos)
        << lines;
}

// ---- what the product's log says ---------------------------------------------------------

// A failure or a decision of a session, at the level the products write (1), on one line
// with the server it came from: the lines of many cameras share one limit. One row a process
// (the library's limit is its own).
struct Told {
    const char* name;
    const char* part;  // of the line
    // Drives a session to the cause; gives the "host:port" the line names ("" for none).
    std::function<std::string(LogCapture&)> cause;
};

// A session of `server` that is told something, and destroyed.
std::string session_of(Server& server, int transport, bool live = false) {
    Owner o;
    rtsp_session* s = open_session(o, server.url(), transport, nullptr, nullptr, !live);
    EXPECT_NE(s, nullptr);
    if (!s) return "";
    if (live) {
        EXPECT_EQ(rtsp_session_play_live(s, RTSP_LIVE_DEVICE), RTSP_OK);
    }
    EXPECT_TRUE(live ? server.wait_answered("PLAY", 5000) : o.wait([&] { return !o.why.empty(); }));
    rtsp_session_destroy(s);
    EXPECT_TRUE(o.destroyed());
    return "127.0.0.1:" + std::to_string(server.port);
}

const Told kTold[] = {
    {"ARefusal", "RTSP response code(404)",
     [](LogCapture&) {
         Server server([](const Request& r) {
             return r.method == "DESCRIBE" ? refusal(404) : standard_answer(r);
         });
         return session_of(server, RTSP_TRANSPORT_TCP);
     }},
    {"AConnectionRefused", "connecting failed",
     [](LogCapture&) {
         base::testing::ClosedPort closed;
         const std::string at = "127.0.0.1:" + std::to_string(closed.port());
         Owner o;
         rtsp_session* s = open_session(o, "rtsp://" + at + "/cam", RTSP_TRANSPORT_TCP);
         EXPECT_NE(s, nullptr);
         if (!s) return std::string();
         EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
         rtsp_session_destroy(s);
         EXPECT_TRUE(o.destroyed());
         return at;
     }},
    {"AStandardServersLivePlay", "names itself a standard one",
     [](LogCapture&) {
         Server server([](const Request& r) {
             Answer a = standard_answer(r);
             a.headers.push_back("Server: GStreamer RTSP server");
             return a;
         });
         return session_of(server, RTSP_TRANSPORT_TCP, true);
     }},
    {"AnAnswerPastTheReadersBounds", "a line longer than",
     [](LogCapture&) {
         Server server([](const Request& r) {
             Answer a = standard_answer(r);
             if (r.method == "DESCRIBE")
                 a.headers.push_back("X-Pad: " + std::string(RTSP_MAX_LINE + 1, 'a'));
             return a;
         });
         return session_of(server, RTSP_TRANSPORT_TCP);
     }},
    {"NoUdpPortsLeft", "no UDP ports for a stream",
     [](LogCapture&) {
         // The pool's one pair is held by another socket of the machine.
         rtsp_session_mgr_init(1);
         const int low = RTP_PORT_HIGH - 2;
         int held[2] = {-1, -1};
         for (int i = 0; i < 2; ++i) {
             int port = low + i;
             held[i] = rtp_udp_socket_bind(&port);
         }
         EXPECT_EQ(rtp_port_pool_reset(low), 0);
         Server server([](const Request& r) { return standard_answer(r); });
         std::string at = session_of(server, RTSP_TRANSPORT_UDP);
         for (int fd : held)
             if (fd >= 0) close(fd);
         rtp_port_pool_reset(RTP_PORT_LOW);
         return at;
     }},
    {"AUrlWithoutAPath", "Invalid URL given",
     [](LogCapture&) {
         Owner o;
         EXPECT_EQ(open_session(o, "rtsp://10.0.0.1:554", RTSP_TRANSPORT_TCP), nullptr);
         if (o.s) rtsp_session_destroy(o.s);
         return std::string();
     }},
};

void PrintTo(const Told& row, std::ostream* os) { *os << row.name; }

class RtspTold : public testing::TestWithParam<Told> {};

TEST_P(RtspTold, OnOneLineWithItsServerAtTheProductsLevel) {
    const Told& row = GetParam();
    LogCapture log(1);
    const std::string server = row.cause(log);
    if (HasFailure()) return;
    const std::string lines = log.lines();
    size_t at = lines.find(row.part);
    ASSERT_NE(at, std::string::npos) << lines;
    const size_t begin = lines.rfind('\n', at) == std::string::npos ? 0 : lines.rfind('\n', at) + 1;
    const std::string line = lines.substr(begin, lines.find('\n', at) - begin);
    if (!server.empty()) {
        EXPECT_NE(line.find(server + ": "), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, RtspTold, testing::ValuesIn(kTold),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Refusals, RtspUnanswered, testing::ValuesIn(kUnanswered),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Forms, RtspChallenges, testing::ValuesIn(digest_peer::rows()),
                         [](const testing::TestParamInfo<digest_peer::Row>& info) {
                             return info.param.name;
                         });

}  // namespace
