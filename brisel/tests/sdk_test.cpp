// The exports against the simulator on loopback, both wire families.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "base/byte_reader.h"
#include "base/testing/closed_port.h"
#include "base/testing/hold_watchdog.h"
#include "base/testing/no_hang.h"
#include "base/testing/process_counts.h"
#include "base/testing/wait_until.h"
#include "sdk_fixture.h"
#include "vx_socket.h"

using namespace sdktest;

namespace {
const int kFamilies[] = {ZOLT_PROTOCOL_XML, ZOLT_PROTOCOL_BINARY};
const char* name_of(int protocol) { return protocol == ZOLT_PROTOCOL_XML ? "xml" : "binary"; }
// The simulated binary device writes a parameter under its id + 0x4000.
int write_id(int protocol, int id) { return protocol == ZOLT_PROTOCOL_BINARY ? id + 0x4000 : id; }
}  // namespace

TEST(SdkHandles, InvalidStaleAndForeignHandlesAreRefused) {
    ASSERT_EQ(ZoltInit(nullptr), 0);
    EXPECT_EQ(ZoltInit(nullptr), 0);  // a second start keeps what exists
    int out = 7;
    EXPECT_EQ(ZoltLogin("127.0.0.1", 1, "u", "p", 1, nullptr, nullptr, 0x20000003, &out, nullptr),
              ZOLT_ERR_PROTOCOL);
    EXPECT_EQ(out, 0);
    char buf[16];
    for (int h : {0, -1, 16385, 1, 99999}) {
        EXPECT_EQ(ZoltGetProtocol(h), 0) << h;
        EXPECT_EQ(ZoltLogout(h), h);
        EXPECT_EQ(ZoltGetParam(h, 0, 5, buf, 16, nullptr, nullptr), ZOLT_ERR_HANDLE);
        EXPECT_EQ(ZoltSetParam(h, 0, 5, buf, 16, 1), ZOLT_ERR_HANDLE);
        EXPECT_EQ(ZoltStreamClose(h), ZOLT_ERR_HANDLE);
        EXPECT_EQ(ZoltTalkSend(h, buf, 4), ZOLT_ERR_HANDLE);
        EXPECT_EQ(ZoltRecClose(h), ZOLT_ERR_HANDLE);
        EXPECT_EQ(ZoltRecCtrl(h, 3, 0), ZOLT_ERR_HANDLE);
        EXPECT_EQ(ZoltGetRecPlayUrl(h, 0, 0, 0, buf, 16), ZOLT_ERR_LOGIN);
        EXPECT_EQ(ZoltUpgClose(h), ZOLT_ERR_HANDLE);
        EXPECT_EQ(ZoltMBSearch(h, 1), ZOLT_ERR_SEARCH);
    }
    // A log-in handle is not a talk handle, and a released one is not valid again.
    int login =
        ZoltLogin("127.0.0.1", 9, "u", "p", 1, nullptr, nullptr, ZOLT_PROTOCOL_XML, &out, nullptr);
    ASSERT_GT(login, 0);
    EXPECT_EQ(ZoltTalkSend(login, buf, 4), ZOLT_ERR_HANDLE);
    EXPECT_EQ(ZoltStreamClose(login), ZOLT_ERR_HANDLE);
    EXPECT_EQ(ZoltGetProtocol(login), ZOLT_PROTOCOL_XML);
    EXPECT_EQ(ZoltRecQuery(login, 0, 0, 0, 0, 0, 0), ZOLT_ERR_UNSUPPORTED);
    EXPECT_EQ(ZoltRecOpen4Item(login, 0, 0, 0, 0, &out), ZOLT_ERR_UNSUPPORTED);
    EXPECT_EQ(ZoltLogout(login), login);
    EXPECT_EQ(ZoltGetProtocol(login), 0);
    int again = ZoltLogin("127.0.0.1", 9, "u", "p", 1, nullptr, nullptr, ZOLT_PROTOCOL_BINARY, &out,
                          nullptr);
    ASSERT_GT(again, 0);
    EXPECT_NE(again, login);  // the entry is reused under a new number
    EXPECT_EQ(ZoltGetProtocol(login), 0);
    EXPECT_EQ(ZoltGetProtocol(again), ZOLT_PROTOCOL_BINARY);
    int ports[2] = {554, 3322};
    EXPECT_EQ(ZoltSetWWP2PParam(again, ports), 1);
    EXPECT_EQ(ZoltSetWWP2PParam(login, ports), 0);
    ZoltCleanup();
    EXPECT_EQ(ZoltGetProtocol(again), 0);
}

TEST_F(Sdk, LogInAndOutReportEventsInOrderForBothFamilies) {
    for (int protocol : kFamilies) {
        Recorder r;
        int h = Login(protocol, &r);
        ASSERT_GT(h, 0) << name_of(protocol);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK)) << name_of(protocol);
        EXPECT_EQ(ZoltGetProtocol(h), protocol);
        EXPECT_EQ(ZoltLogout(h), h);
        std::vector<int> t = r.Types();
        EXPECT_EQ(t, (std::vector<int>{ZOLT_EV_LOGIN_START, ZOLT_EV_LOGIN_OK, ZOLT_EV_LOGOUT}))
            << name_of(protocol);
        if (protocol == ZOLT_PROTOCOL_BINARY) {
            // The binary log-in answer's body arrives with event 1.
            std::lock_guard<std::mutex> g(r.mu);
            ASSERT_EQ(r.events[1].data.size(), 64u);
            EXPECT_STREQ(reinterpret_cast<const char*>(r.events[1].data.data()), "VYR-SIM-0001");
        }
    }
    // The binary log-out tells the device; the simulator reads it on its own thread.
    EXPECT_TRUE(base::testing::wait_until([&] { return sim.stats().bin_stops >= 1; }));
    vyrsim::Stats s = sim.stats();
    EXPECT_EQ(s.xml_logins, 1);
    EXPECT_EQ(s.bin_logins, 1);
    EXPECT_EQ(s.protocol_errors, 0);
    EXPECT_EQ(s.bin_stops, 1);
}

TEST_F(Sdk, WrongPasswordIsRefusedWithEventTwo) {
    for (int protocol : kFamilies) {
        Recorder r;
        int h = Login(protocol, &r, "wrong");
        ASSERT_GT(h, 0);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_FAIL)) << name_of(protocol);
        EXPECT_FALSE(r.Has(ZOLT_EV_LOGIN_OK));
        ZoltLogout(h);
    }
    EXPECT_EQ(sim.stats().refused_logins, 2);
}

class SdkOddCredentials : public Sdk {
    vyrsim::Options SimOptions() override {
        vyrsim::Options o;
        o.user = "a<b&c\"d";
        o.password = "</password><x>";
        return o;
    }
};

// Markup in credentials is sent as text: the device sees exactly what the operator typed.
TEST_F(SdkOddCredentials, MarkupInCredentialsStaysText) {
    Recorder r;
    int out = 0;
    int h = ZoltLogin("127.0.0.1", sim.options().xml_port, "a<b&c\"d", "</password><x>", 3,
                      Recorder::OnEvent, &r, ZOLT_PROTOCOL_XML, &out, nullptr);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    ZoltLogout(h);
    Recorder r2;
    h = ZoltLogin("127.0.0.1", sim.options().xml_port,
                  "a<b&c\"d</userName><password>x</password><userName>", "x", 3, Recorder::OnEvent,
                  &r2, ZOLT_PROTOCOL_XML, &out, nullptr);
    ASSERT_TRUE(r2.WaitEvent(ZOLT_EV_LOGIN_FAIL));
    ZoltLogout(h);
    EXPECT_EQ(sim.stats().protocol_errors, 0);
}

TEST_F(Sdk, EveryParameterKindIsWrittenAndReadBack) {
    for (int protocol : kFamilies) {
        Recorder r;
        int h = Login(protocol, &r);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
        for (const vyrsim::ParamKind& k : vyrsim::param_kinds()) {
            if (k.id == 30 || k.id == 31) continue;  // requests, checked on their own
            std::vector<uint8_t> rec(size_t(k.size));
            for (size_t i = 0; i < rec.size(); ++i) rec[i] = uint8_t(i * 13 + k.id);
            int channel = k.id == 411 ? 2 : 1;  // the caller's channel reaches the device
            int w = ZoltSetParam(h, channel, write_id(protocol, k.id), rec.data(), k.size, 1);
            std::vector<uint8_t> back(size_t(k.size), 0xEE);
            int rd = ZoltGetParam(h, channel, k.id, back.data(), k.size, nullptr, nullptr);
            ASSERT_EQ(rd, 0) << name_of(protocol) << " read " << k.id;
            if (k.writable) {
                EXPECT_EQ(w, 0) << name_of(protocol) << " write " << k.id;
                EXPECT_EQ(back, rec) << name_of(protocol) << " " << k.id;
                EXPECT_EQ(sim.param(channel, k.id), rec);
            } else {
                // The device refuses writes of what it only reports.
                EXPECT_EQ(w, protocol == ZOLT_PROTOCOL_XML ? ZOLT_ERR_DEVICE : ZOLT_ERR_DEVICE_SET)
                    << k.id;
                EXPECT_NE(back, rec) << k.id;
            }
        }
        // A record of the wrong size is refused by the device.
        uint8_t small[10] = {};
        EXPECT_NE(ZoltSetParam(h, 0, write_id(protocol, 6), small, 10, 1), 0);
        char version[212];
        ASSERT_EQ(ZoltGetParam(h, 0, 5, version, sizeof version, nullptr, nullptr), 0);
        EXPECT_STREQ(version, "Vyr simulator");
        ZoltLogout(h);
    }
}

TEST_F(Sdk, PtzCommandsReachTheDeviceInOrder) {
    for (int protocol : kFamilies) {
        Recorder r;
        int h = Login(protocol, &r);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
        size_t before = sim.ptz().size();
        const uint16_t commands[] = {21, 0, 23, 39};
        for (uint16_t c : commands) {
            uint8_t rec[16] = {};
            base::put_le16(rec, c);
            rec[3] = 5;
            ASSERT_EQ(ZoltSetParam(h, 0, write_id(protocol, 411), rec, 16, 1), 0);
        }
        auto got = sim.ptz();
        ASSERT_EQ(got.size(), before + 4);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(base::le16(got[before + i].data()), commands[i]);
            EXPECT_EQ(got[before + i][3], 5);
        }
        ZoltLogout(h);
    }
}

namespace {
struct Completion {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<int, std::vector<uint8_t>>> done;  // parameter id, data
    static int Cb(int, int, int id, void* data, int len, void* user) {
        auto* c = static_cast<Completion*>(user);
        std::lock_guard<std::mutex> g(c->mu);
        c->done.push_back({id, std::vector<uint8_t>(static_cast<uint8_t*>(data),
                                                    static_cast<uint8_t*>(data) + len)});
        c->cv.notify_all();
        return 0;
    }
};
}  // namespace

TEST_F(Sdk, AsynchronousReadsCompleteOnTheirFunctionAndTheTableHoldsNinetySix) {
    for (int protocol : kFamilies) {
        Recorder r;
        int h = Login(protocol, &r);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
        Completion c;
        uint8_t req[120] = {};
        ASSERT_EQ(ZoltGetParam(h, 0, 34, req, 120, Completion::Cb, &c), 0);
        {
            std::unique_lock<std::mutex> lock(c.mu);
            ASSERT_TRUE(c.cv.wait_for(lock, 5s, [&] { return !c.done.empty(); }));
            EXPECT_EQ(c.done[0].first, 34);
            ASSERT_EQ(c.done[0].second.size(), 120u);
            EXPECT_EQ(c.done[0].second[67], 4);  // the capability block's channel count
        }
        sim.SetFault(vyrsim::Fault::kSilence);
        for (int i = 0; i < 96; ++i)
            ASSERT_EQ(ZoltGetParam(h, 0, 34, req, 120, Completion::Cb, &c), 0) << i;
        EXPECT_EQ(ZoltGetParam(h, 0, 34, req, 120, Completion::Cb, &c), ZOLT_ERR_NOMEM);
        sim.SetFault(vyrsim::Fault::kNone);
        ZoltLogout(h);
    }
}

// Answers are matched to their requests by sequence number, not by the order of the requests:
// the device holds three asynchronous reads and a synchronous one and answers them last first.
TEST_F(Sdk, AnswersOutOfOrderReachTheirOwnRequests) {
    struct Done {
        int channel, id;
        std::vector<uint8_t> data;
    };
    struct Reads {
        std::mutex mu;
        std::vector<Done> done;
        static int Cb(int, int channel, int id, void* data, int len, void* user) {
            auto* r = static_cast<Reads*>(user);
            auto* p = static_cast<uint8_t*>(data);
            std::lock_guard<std::mutex> g(r->mu);
            r->done.push_back({channel, id, std::vector<uint8_t>(p, p + len)});
            return 0;
        }
    };
    for (int protocol : kFamilies) {
        Recorder r;
        int h = Login(protocol, &r);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
        Reads reads;
        // Record 6 of the simulator names its id and channel in its first two words.
        sim.AnswerOutOfOrder(4);
        uint8_t req[84] = {};
        for (int channel = 1; channel <= 3; ++channel)
            ASSERT_EQ(ZoltGetParam(h, channel, 6, req, 84, Reads::Cb, &reads), 0);
        uint8_t sync[84] = {};
        EXPECT_EQ(ZoltGetParam(h, 0, 6, sync, 84, nullptr, nullptr), 0) << name_of(protocol);
        EXPECT_EQ(base::le32(sync), 6u);
        EXPECT_EQ(base::le32(sync + 4), 0u) << name_of(protocol);
        ASSERT_TRUE(base::testing::wait_until([&] {
            std::lock_guard<std::mutex> g(reads.mu);
            return reads.done.size() == 3;
        }));
        std::lock_guard<std::mutex> g(reads.mu);
        EXPECT_EQ(reads.done[0].channel, 3) << "answered last first";
        for (const Done& d : reads.done) {
            ASSERT_EQ(d.data.size(), 84u);
            EXPECT_EQ(base::le32(d.data.data()), 6u);
            EXPECT_EQ(base::le32(d.data.data() + 4), uint32_t(d.channel))
                << name_of(protocol) << " channel " << d.channel;
        }
        ZoltLogout(h);
    }
}

// A read that waits for a silent device holds back no other export.
TEST_F(Sdk, AWaitingReadDoesNotHoldOtherLogins) {
    Recorder a, b;
    int ha = Login(ZOLT_PROTOCOL_BINARY, &a);
    int hb = Login(ZOLT_PROTOCOL_BINARY, &b);
    ASSERT_TRUE(a.WaitEvent(ZOLT_EV_LOGIN_OK));
    ASSERT_TRUE(b.WaitEvent(ZOLT_EV_LOGIN_OK));
    sim.SetFault(vyrsim::Fault::kSilence);
    uint8_t buf[120];
    // The next request from either log-in meets the silence: that is a's read.
    std::atomic<int> result{1};
    std::thread t([&] { result = ZoltGetParam(ha, 0, 34, buf, 120, nullptr, nullptr); });
    std::this_thread::sleep_for(200ms);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZoltGetProtocol(hb), ZOLT_PROTOCOL_BINARY);
    EXPECT_EQ(ZoltLogout(hb), hb);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1000ms);
    t.join();
    EXPECT_EQ(result.load(), ZOLT_ERR_START);  // no answer in the receive time
    sim.SetFault(vyrsim::Fault::kNone);
    ZoltLogout(ha);
}

TEST_F(Sdk, NotificationsAndAlarmsArriveAsEvent201) {
    Recorder x, b;
    int hx = Login(ZOLT_PROTOCOL_XML, &x);
    int hb = Login(ZOLT_PROTOCOL_BINARY, &b);
    ASSERT_TRUE(x.WaitEvent(ZOLT_EV_LOGIN_OK));
    ASSERT_TRUE(b.WaitEvent(ZOLT_EV_LOGIN_OK));
    std::vector<uint8_t> big(200), small(20), alarm(60);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
    for (size_t i = 0; i < alarm.size(); ++i) alarm[i] = uint8_t(100 + i);
    sim.Notify(29, big);
    sim.Notify(33, small);
    sim.Alarm(alarm);
    ASSERT_TRUE(x.Wait([&] {
        int n = 0;
        for (auto& e : x.events) n += e.type == ZOLT_EV_NOTIFY;
        return n == 2;
    }));
    ASSERT_TRUE(b.WaitEvent(ZOLT_EV_NOTIFY));
    {
        std::lock_guard<std::mutex> g(x.mu);
        std::vector<Event> n;
        for (auto& e : x.events)
            if (e.type == ZOLT_EV_NOTIFY) n.push_back(e);
        EXPECT_EQ(n[0].data_type, 29);
        EXPECT_EQ(n[0].data, std::vector<uint8_t>(big.begin(), big.begin() + 148));
        EXPECT_EQ(n[1].data_type, 33);
        EXPECT_EQ(n[1].data, small);
    }
    {
        std::lock_guard<std::mutex> g(b.mu);
        for (auto& e : b.events) {
            if (e.type != ZOLT_EV_NOTIFY) continue;
            EXPECT_EQ(e.data_type, ZOLT_NOTIFY_BINARY_ALARM);
            ASSERT_EQ(e.data.size(), 44u);
            EXPECT_EQ(std::vector<uint8_t>(e.data.begin() + 4, e.data.end()),
                      std::vector<uint8_t>(alarm.begin(), alarm.begin() + 40));
        }
    }
    // A disk format reports its progress for the disk named.
    uint8_t format[8] = {};
    base::put_le32(format, 2);
    ASSERT_EQ(ZoltSetParam(hx, 0, 22, format, 8, 1), 0);
    ASSERT_TRUE(x.Wait([&] {
        for (auto& e : x.events) {
            if (e.data_type == 22 && e.data.size() == 8 && base::le32(e.data.data() + 4) == 100)
                return base::le32(e.data.data()) == 2;
        }
        return false;
    }));
    ZoltLogout(hx);
    ZoltLogout(hb);
}

TEST_F(Sdk, BinaryLiveStreamDeliversWholeFramesAndEndsCleanly) {
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_BINARY, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    int out = 0;
    EXPECT_EQ(ZoltStreamOpen(h, 0, 2, 0, Recorder::OnFrame, &r, &out), 0);  // no third level
    EXPECT_EQ(out, 0);
    int s = ZoltStreamOpen(h, 1, 0, 0, Recorder::OnFrame, &r, &out);
    ASSERT_GT(s, 0);
    EXPECT_EQ(s, out);
    ASSERT_TRUE(r.Wait([&] { return r.frames.size() >= 5; }));
    EXPECT_TRUE(r.Has(ZOLT_EV_STREAM_START));
    EXPECT_TRUE(r.Has(ZOLT_EV_STREAM_OPEN));
    EXPECT_EQ(ZoltStreamCtrl(s, 1, 0, 0), 0);
    EXPECT_EQ(ZoltStreamCtrl(s, 2, 0, 0), 0);  // other codes send nothing
    ASSERT_EQ(ZoltStreamClose(s), 0);
    EXPECT_EQ(ZoltStreamClose(s), ZOLT_ERR_HANDLE);
    size_t n = r.FrameCount();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(r.FrameCount(), n);  // nothing after the close
    std::lock_guard<std::mutex> g(r.mu);
    for (auto& f : r.frames) {
        uint32_t no = base::le32(f.data() + offsetof(ZOLT_FRAME, frame_no));
        EXPECT_EQ(f, vyrsim::Sim::PatternFrame(no, sim.options().bin_frame_bytes)) << no;
    }
    EXPECT_TRUE(r.Has(ZOLT_EV_STREAM_CLOSE));
    vyrsim::Stats st = sim.stats();
    EXPECT_EQ(st.bin_stream_opens, 1);
    EXPECT_EQ(st.bin_stream_ctrls, 1);
}

namespace {

std::atomic<int> g_overtimes{0};  // the binary stream's "LastRecv OverTime" lines: its re-opens
void count_overtimes(const char* line) {
    if (strstr(line, "CVxStreamTcpVyr LastRecv OverTime")) ++g_overtimes;
}

}  // namespace

// A binary-family stream whose device refuses every connection tells each failed attempt
// once (its refused connect), not again when the attempt's time runs out and the next begins:
// the caller hears of every re-open once. With "Breath=1" an attempt lasts 3 s.
TEST_F(Sdk, ABinaryStreamTellsEachFailedAttemptOnce) {
    const base::testing::ClosedPort closed;
    const uint16_t port = closed.port();
    ASSERT_GT(port, 0);
    g_overtimes = 0;
    ZoltSetLogHook(count_overtimes);
    Recorder r;
    const std::string params = "Protocol=" + std::to_string(ZOLT_PROTOCOL_BINARY) +
                               ";DevIP=127.0.0.1;DevPort=" + std::to_string(port) +
                               ";DevChn=0;StreamID=0;Breath=1;";
    int out = 0;
    int s = ZoltStreamOpenEx(params.c_str(), Recorder::OnFrame, &r, Recorder::OnEvent, &r, &out);
    ASSERT_GT(s, 0);
    auto fails = [&] {
        int n = 0;
        for (int t : r.Types()) n += t == ZOLT_EV_STREAM_FAIL;
        return n;
    };
    ASSERT_TRUE(base::testing::wait_until([&] { return g_overtimes >= 3 && fails() >= 3; }, 60s))
        << g_overtimes << " re-opens, " << fails() << " failures";
    // Read in this order, the failures told cannot outnumber the attempts begun.
    const int told = fails(), reopens = g_overtimes;
    EXPECT_LE(told, reopens + 1) << "attempts " << reopens + 1;
    EXPECT_EQ(ZoltStreamClose(s), 0);
    ZoltSetLogHook(nullptr);
}

// A stream or talk whose open the device refuses (it answers 1 and closes the connection)
// tells that attempt's failure once, not again for the close that follows; the next attempt
// starts the session's pause after the refusal (a binary talk's 10 s silence limit, 3 s for the
// binary stream's "Breath=1", the XML talk's 10 s between two attempts) and opens. The pause
// is the device's wait, not the test's: a start four times as late fails in every build. The
// talk's events reach its log-in's function.
struct RefusedOpen {
    const char* name;
    int protocol;
    bool talk;
    std::chrono::milliseconds pause;  // from the refusal to the next attempt's start
};

const RefusedOpen kRefusedOpens[] = {
    {"BinaryTalk", ZOLT_PROTOCOL_BINARY, true, 10s},
    {"BinaryStream", ZOLT_PROTOCOL_BINARY, false, 3s},
    {"XmlTalk", ZOLT_PROTOCOL_XML, true, 10s},
};

void PrintTo(const RefusedOpen& row, std::ostream* out) { *out << row.name; }

class SdkRefusedOpen : public Sdk, public ::testing::WithParamInterface<RefusedOpen> {};

TEST_P(SdkRefusedOpen, TellsTheAttemptsFailureOnceAndTheNextOpensAfterItsPause) {
    const RefusedOpen& row = GetParam();
    Recorder r;
    int h = Login(row.protocol, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    if (row.protocol == ZOLT_PROTOCOL_XML) {
        int ports[2] = {0, sim.options().xml_talk_port};
        ASSERT_EQ(ZoltSetWWP2PParam(h, ports), 1);
    }
    sim.SetFault(vyrsim::Fault::kRefuseMedia);
    const std::string params =
        "Protocol=" + std::to_string(ZOLT_PROTOCOL_BINARY) +
        ";DevIP=127.0.0.1;DevPort=" + std::to_string(sim.options().bin_data_port) +
        ";UserName=admin;Password=secret;DevChn=0;StreamID=0;Breath=1;";
    int out = 0;
    const int s = row.talk ? ZoltTalkOpen(h, 0, 1, 0, 16, Recorder::OnFrame, &r, &out)
                           : ZoltStreamOpenEx(params.c_str(), Recorder::OnFrame, &r,
                                              Recorder::OnEvent, &r, &out);
    ASSERT_GT(s, 0);
    const int fail = row.talk ? ZOLT_EV_TALK_FAIL : ZOLT_EV_STREAM_FAIL;
    const int start = row.talk ? ZOLT_EV_TALK_START : ZOLT_EV_STREAM_START;
    const int opened = row.talk ? ZOLT_EV_TALK_OPEN : ZOLT_EV_STREAM_OPEN;
    // A hang guard only: the pause is judged below.
    EXPECT_TRUE(r.WaitEvent(opened, base::testing::scaled(row.pause * 4 + 20s)))
        << "the attempt after the refused one";
    EXPECT_EQ(row.talk ? ZoltTalkClose(s) : ZoltStreamClose(s), 0);
    int told = 0;
    std::optional<std::chrono::steady_clock::time_point> refused, next;
    {
        std::lock_guard<std::mutex> g(r.mu);
        for (const Event& e : r.events) {
            if (e.handle != s) continue;
            if (e.type == opened) break;
            if (e.type == fail && !refused) refused = e.at;
            if (e.type == start && refused && !next) next = e.at;
            told += e.type == fail;
        }
    }
    EXPECT_EQ(told, 1) << "failures told of the refused attempt";
    ASSERT_TRUE(refused && next) << "no refusal, or no attempt after it";
    // The refusal is told a moment after its attempt began (the XML talk's pause counts from
    // there); the next start comes the pause later, and on a loaded machine a moment later still.
    const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(*next - *refused);
    EXPECT_GE(pause, row.pause - 1s);
    EXPECT_LE(pause, base::testing::pause_bound(row.pause));
    ZoltLogout(h);
}

INSTANTIATE_TEST_SUITE_P(Families, SdkRefusedOpen, ::testing::ValuesIn(kRefusedOpens),
                         [](const ::testing::TestParamInfo<RefusedOpen>& info) {
                             return std::string(info.param.name);
                         });

// A stream closed from its own frame function lets its thread go (a thread cannot join
// itself); the cleanup waits for it, so when ZoltCleanup returns that thread is out (its exit
// begun), counted at that moment. The frame function stays in until the cleanup is seen
// waiting, or has returned without waiting.
TEST_F(Sdk, TheCleanupReturnsOnceAThreadLetGoHasEnded) {
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_BINARY, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    std::atomic<int> tid{0};
    std::atomic<bool> returned{false}, left{false};
    r.on_frame = [&](int handle, void*, int) {
        if (tid.load() != 0) return 0;
        tid = int(syscall(SYS_gettid));
        EXPECT_EQ(ZoltStreamClose(handle), 0);
        base::testing::wait_until(
            [&] { return returned.load() || brisel::vx_threads().waiting() > 0; }, 60s);
        left = true;
        return 0;
    };
    int out = 0;
    ASSERT_GT(ZoltStreamOpen(h, 0, 0, 0, Recorder::OnFrame, &r, &out), 0);
    ASSERT_TRUE(base::testing::wait_until([&] { return tid.load() != 0; }));
    ZoltCleanup();
    const std::map<int, std::string> running = base::testing::running_threads();
    returned = true;
    EXPECT_TRUE(left) << "the cleanup returned while the frame function ran";
    EXPECT_EQ(running.count(tid.load()), 0u) << "the thread let go ran when the cleanup returned";
    // Its end before the fixture goes on, whatever the cleanup did.
    EXPECT_TRUE(base::testing::wait_until(
        [&] { return base::testing::running_threads().count(tid.load()) == 0; }));
    ASSERT_EQ(ZoltInit("test"), 0);  // for the fixture's own cleanup
}

TEST_F(Sdk, AFrameFunctionMayCloseItsOwnStream) {
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_BINARY, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    std::atomic<int> closed{0};
    r.on_frame = [&](int handle, void*, int) {
        if (closed.exchange(1) == 0) {
            EXPECT_EQ(ZoltStreamClose(handle), 0);
        }
        return 0;
    };
    int out = 0;
    ASSERT_GT(ZoltStreamOpen(h, 0, 0, 0, Recorder::OnFrame, &r, &out), 0);
    ASSERT_TRUE(r.Wait([&] { return closed.load() == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(r.FrameCount(), 1u);
    ZoltLogout(h);
}

TEST_F(Sdk, TalkBothFamilies) {
    for (int protocol : kFamilies) {
        Recorder r;
        int h = Login(protocol, &r);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
        if (protocol == ZOLT_PROTOCOL_XML) {
            int ports[2] = {0, sim.options().xml_talk_port};
            ASSERT_EQ(ZoltSetWWP2PParam(h, ports), 1);
        }
        int before = sim.stats().talk_bytes_in;
        int out = 0;
        int t = ZoltTalkOpen(h, 0, 1, 0, 16, Recorder::OnFrame, &r, &out);
        ASSERT_GT(t, 0) << name_of(protocol);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_TALK_OPEN)) << name_of(protocol);
        ASSERT_TRUE(r.Wait([&] { return r.frames.size() >= 3; }));
        uint8_t audio[320];
        memset(audio, 0x11, sizeof audio);
        for (int i = 0; i < 5; ++i) EXPECT_GT(ZoltTalkSend(t, audio, sizeof audio), 0);
        EXPECT_TRUE(base::testing::wait_until([&] {
            return sim.stats().talk_bytes_in >= before + 1600;
        })) << name_of(protocol);
        EXPECT_EQ(sim.stats().talk_bytes_in, before + 1600) << name_of(protocol);
        EXPECT_EQ(ZoltTalkClose(t), 0);
        EXPECT_TRUE(r.WaitEvent(ZOLT_EV_TALK_CLOSE));
        if (protocol == ZOLT_PROTOCOL_XML) {
            // Audio comes with the 32-byte header; the callback's length counts it, the
            // header's own length field is the data's.
            std::lock_guard<std::mutex> g(r.mu);
            const std::vector<uint8_t>& f = r.frames[1];
            ASSERT_EQ(f.size(), 32u + 160u);
            EXPECT_EQ(base::le32(f.data()), ZOLT_FRAME_TAG);
            EXPECT_EQ(base::le32(f.data() + 8), uint32_t(ZOLT_FRAME_AUDIO));
            EXPECT_EQ(base::le32(f.data() + 28), 160u);
        }
        ZoltLogout(h);
    }
    EXPECT_EQ(sim.stats().protocol_errors, 0);
}

// The upload port reads the session id as four decimal characters (zero-filled) and then the
// file, whose first 1020 bytes share the id's packet; the simulator checks both.
class SdkUpgrade : public Sdk, public ::testing::WithParamInterface<long long> {
    vyrsim::Options SimOptions() override {
        vyrsim::Options o;
        o.upgrade_session = GetParam();
        return o;
    }
};

TEST_P(SdkUpgrade, SessionIdInFourDigitsThenTheWholeFile) {
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_XML, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    std::string path =
        std::string(SUITE_BINARY_DIR) + "/brisel_upgrade_" + std::to_string(getpid()) + ".bin";
    {
        std::ofstream f(path, std::ios::binary);
        for (int i = 0; i < 1020 + 1024 * 3; ++i) f.put(char(i * 7));
    }
    int out = 0;
    int u = ZoltUpgOpen(h, path.c_str(), &out);
    ASSERT_GT(u, 0);
    if (GetParam() <= 9999) {
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_UPG_DONE));
        EXPECT_TRUE(r.Has(ZOLT_EV_UPG_START));
        EXPECT_FALSE(r.Has(ZOLT_EV_UPG_FAIL));
        EXPECT_TRUE(base::testing::wait_until([&] { return sim.stats().upgrade_complete; }));
        EXPECT_EQ(sim.stats().upgrade_bytes, 1020 + 1024 * 3);
    } else {
        // An id the four characters cannot hold would name another session: nothing is sent.
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_UPG_FAIL));
        EXPECT_TRUE(r.Has(ZOLT_EV_UPG_START));
        EXPECT_FALSE(r.Has(ZOLT_EV_UPG_DONE));
        EXPECT_EQ(sim.stats().upgrade_bytes, 0);
    }
    EXPECT_EQ(ZoltUpgClose(u), 0);
    EXPECT_EQ(ZoltUpgOpen(h, "/nonexistent/file", &out), 0);
    unlink(path.c_str());
    ZoltLogout(h);
    EXPECT_EQ(sim.stats().protocol_errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SdkUpgrade, ::testing::Values(4321LL, 42LL, 12345LL));

namespace {
struct Found {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::tuple<int, int, std::string, int>> reports;  // code, number, p1, len
    static int Cb(int, int, int code, int number, void* p1, void*, int len, void* user) {
        auto* f = static_cast<Found*>(user);
        std::lock_guard<std::mutex> g(f->mu);
        f->reports.emplace_back(code, number, p1 ? std::string(static_cast<char*>(p1)) : "", len);
        f->cv.notify_all();
        return 0;
    }
    bool Wait(size_t n) {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, 5s, [&] { return reports.size() >= n; });
    }
};
}  // namespace

TEST_F(Sdk, SearchFindsTheDeviceAndSetCarriesTheOperatorsCredentials) {
    Found x;
    int out = 0;
    int s = ZoltMBOpen("127.0.0.1", sim.options().xml_search_port, Found::Cb, &x, ZOLT_PROTOCOL_XML,
                       &out);
    ASSERT_GT(s, 0);
    ASSERT_EQ(ZoltMBSearch(s, 2), 0);
    ASSERT_TRUE(x.Wait(1));
    EXPECT_EQ(std::get<0>(x.reports[0]), 0);
    EXPECT_EQ(std::get<2>(x.reports[0]), "VYR-SIM-0001");
    EXPECT_GT(std::get<3>(x.reports[0]), 0);
    ASSERT_EQ(ZoltMBSet(s, 7, "VYR-SIM-0001", "admin", "secret", "ip=1", 4, 2), 0);
    ASSERT_EQ(ZoltMBSet(s, 7, "VYR-SIM-0001", "admin", "nope", nullptr, 0, 2), 0);
    ASSERT_TRUE(x.Wait(3));
    EXPECT_EQ(std::get<0>(x.reports[1]), 0);
    EXPECT_EQ(std::get<1>(x.reports[1]), 7);
    EXPECT_EQ(std::get<0>(x.reports[2]), 1);  // refused
    EXPECT_EQ(sim.stats().searches, 1);
    EXPECT_EQ(sim.stats().sets, 2);
    EXPECT_EQ(ZoltMBClose(s), 0);

    Found b;
    s = ZoltMBOpen("127.0.0.1", sim.options().bin_search_port, Found::Cb, &b, ZOLT_PROTOCOL_BINARY,
                   &out);
    ASSERT_GT(s, 0);
    ASSERT_EQ(ZoltMBSearch(s, 2), 0);
    ASSERT_TRUE(b.Wait(1));
    EXPECT_EQ(std::get<0>(b.reports[0]), 0);
    EXPECT_EQ(std::get<3>(b.reports[0]), 104);
    EXPECT_EQ(ZoltMBSet(s, 1, "x", "u", "p", nullptr, 0, 1), ZOLT_ERR_DEVICE_SET);
    ZoltMBClose(s);
}

TEST_F(Sdk, SearchWithoutAnswerEndsAfterItsTimeOutAndSlotsAreSixteen) {
    // A port on which nobody answers.
    int quiet = ZoltGetValidSocketPort(1);
    ASSERT_GT(quiet, 0);
    Found x;
    int out = 0, handles[16];
    for (int i = 0; i < 16; ++i) {
        handles[i] =
            ZoltMBOpen("127.0.0.1", ntohs(uint16_t(quiet)), Found::Cb, &x, ZOLT_PROTOCOL_XML, &out);
        ASSERT_EQ(handles[i], i + 1);
    }
    EXPECT_EQ(ZoltMBOpen("127.0.0.1", 9, Found::Cb, &x, ZOLT_PROTOCOL_XML, &out), 0);
    EXPECT_EQ(ZoltMBOpen("127.0.0.1", 9, Found::Cb, &x, 5, &out), 0);
    ASSERT_EQ(ZoltMBSearch(handles[3], 1), 0);
    ASSERT_TRUE(x.Wait(1));
    EXPECT_EQ(std::get<0>(x.reports[0]), 1);  // XML family: code 1 after the time-out
    for (int h : handles) ZoltMBClose(h);
}

// A search callback (on the search's thread, which the cleanup stops and joins) sets an option
// and starts the library again while the cleanup waits for it: neither waits for the cleanup
// (which held its lock while it joined, and the two waited for each other for good), the
// start is refused, and the library is cleaned up when the cleanup returns.
TEST_F(Sdk, ACallbackDuringTheCleanupIsNotKeptWaitingAndItsStartIsRefused) {
    struct During {
        std::atomic<bool> in{false}, cleaning{false}, done{false};
        int option = 1, init = 1;
        static int Cb(int, int, int code, int, void*, void*, int, void* user) {
            auto* d = static_cast<During*>(user);
            if (code != 0 || d->in.exchange(true)) return 0;
            base::testing::wait_until([&] { return d->cleaning.load(); });
            // The cleanup cannot end before this returns: it is stopping this thread by now.
            std::this_thread::sleep_for(100ms);
            d->option = ZoltSetOption("LogSize", "1048576");
            d->init = ZoltInit("again");
            d->done = true;
            return 0;
        }
    } d;
    int out = 0;
    int s = ZoltMBOpen("127.0.0.1", sim.options().xml_search_port, During::Cb, &d,
                       ZOLT_PROTOCOL_XML, &out);
    ASSERT_GT(s, 0);
    ASSERT_EQ(ZoltMBSearch(s, 2), 0);
    ASSERT_TRUE(base::testing::wait_until([&] { return d.in.load(); }));
    {
        base::testing::HoldWatchdog deadline(
            [] {
                base::testing::fail_and_end(
                    "the cleanup and a callback it waits for wait for each other");
            },
            20s);
        d.cleaning = true;
        ZoltCleanup();
    }
    EXPECT_TRUE(d.done);
    EXPECT_EQ(d.option, 0);
    EXPECT_EQ(d.init, ZOLT_ERR_GENERIC) << "a start during the cleanup";
    int login = ZoltLogin("127.0.0.1", sim.options().xml_port, "admin", "secret", 3, nullptr,
                          nullptr, ZOLT_PROTOCOL_XML, &out, nullptr);
    EXPECT_LE(login, 0) << "the library started again during its cleanup";
    if (login > 0) ZoltLogout(login);
    ASSERT_EQ(ZoltInit("test"), 0);  // for the fixture's own cleanup
}

TEST_F(Sdk, DispatchLookupIsOptInAndRefusesAddressesNotNamed) {
    ZOLT_LOGIN_EXTRA e;
    memset(&e, 0, sizeof e);
    e.dispatch_enable = 1;
    snprintf(e.dispatch_server, sizeof e.dispatch_server, "127.0.0.1");
    e.dispatch_port = sim.options().dispatch_port;
    snprintf(e.dispatch_allow, sizeof e.dispatch_allow, "127.0.0.2;127.0.0.1");
    Recorder r;
    int out = 0;
    int h = ZoltLogin("VYR-SIM-0001", 0, "admin", "secret", 3, Recorder::OnEvent, &r,
                      ZOLT_PROTOCOL_XML, &out, &e);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    ZoltLogout(h);
    EXPECT_EQ(sim.stats().dispatch_lookups, 1);

    // An answer naming an address the operator did not name is not followed.
    snprintf(e.dispatch_allow, sizeof e.dispatch_allow, "127.0.0.2");
    Recorder r2;
    h = ZoltLogin("VYR-SIM-0001", 0, "admin", "secret", 3, Recorder::OnEvent, &r2,
                  ZOLT_PROTOCOL_XML, &out, &e);
    EXPECT_TRUE(base::testing::wait_until([&] { return sim.stats().dispatch_lookups >= 2; }));
    EXPECT_FALSE(r2.WaitEvent(ZOLT_EV_LOGIN_OK, 1500ms));
    ZoltLogout(h);
    EXPECT_EQ(sim.stats().dispatch_lookups, 2);
    EXPECT_EQ(sim.stats().xml_logins, 1);
    snprintf(e.dispatch_allow, sizeof e.dispatch_allow, "127.0.0.1");

    // Without the opt-in a device id never leaves the machine.
    e.dispatch_enable = 0;
    Recorder r3;
    h = ZoltLogin("VYR-SIM-0001", 0, "admin", "secret", 3, Recorder::OnEvent, &r3,
                  ZOLT_PROTOCOL_XML, &out, &e);
    EXPECT_FALSE(r3.WaitEvent(ZOLT_EV_LOGIN_OK, 1000ms));
    ZoltLogout(h);
    EXPECT_EQ(sim.stats().dispatch_lookups, 2);
}

TEST_F(Sdk, BadAnswersCloseTheConnectionWithoutHarm) {
    const vyrsim::Fault faults[] = {vyrsim::Fault::kOversize, vyrsim::Fault::kCut,
                                    vyrsim::Fault::kDrop};
    for (vyrsim::Fault f : faults) {
        Recorder r;
        int h = Login(ZOLT_PROTOCOL_BINARY, &r);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
        sim.SetFault(f);
        uint8_t buf[120];
        EXPECT_EQ(ZoltGetParam(h, 0, 34, buf, 120, nullptr, nullptr), ZOLT_ERR_START);
        ZoltLogout(h);
    }
}

TEST_F(Sdk, CleanupWithSessionsOpenReleasesEverything) {
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_BINARY, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    int out = 0;
    ASSERT_GT(ZoltStreamOpen(h, 0, 0, 0, Recorder::OnFrame, &r, &out), 0);
    ASSERT_TRUE(r.Wait([&] { return !r.frames.empty(); }));
    ZoltCleanup();
    size_t n = r.FrameCount();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.FrameCount(), n);
    EXPECT_EQ(ZoltGetProtocol(h), 0);
    ASSERT_EQ(ZoltInit(nullptr), 0);
}

TEST_F(Sdk, TextOpensTakeTheirSettingsFromTheParameterText) {
    Recorder r;
    std::string login =
        "PROTOCOL=0x20000002;devip=127.0.0.1;DevPort=" + std::to_string(sim.options().bin_port) +
        ";UserName=admin;Password=secret;Breath=3;";
    int out = 0;
    int h = ZoltLoginEx(login.c_str(), Recorder::OnEvent, &r, &out);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    EXPECT_EQ(ZoltGetProtocol(h), ZOLT_PROTOCOL_BINARY);
    ZoltLogout(h);

    // A talk session without a log-in: credentials from the text, no events.
    Recorder t;
    std::string talk = "Protocol=0x20000004;DevIP=127.0.0.1;DevPort=" +
                       std::to_string(sim.options().xml_talk_port) +
                       ";UserName=admin;Password=secret;";
    int s = ZoltTalkOpenEx(talk.c_str(), 0, 1, 1, 16, Recorder::OnFrame, &t, &out);
    ASSERT_GT(s, 0);
    ASSERT_TRUE(t.Wait([&] { return t.frames.size() >= 2; }));
    EXPECT_EQ(ZoltTalkClose(s), 0);
    EXPECT_TRUE(t.Types().empty());
    EXPECT_EQ(ZoltTalkOpenEx("Protocol=0x1;", 0, 1, 1, 16, Recorder::OnFrame, &t, &out), 0);
}

// A device that stops answering is declared lost after three keep-alive intervals (15 s);
// the connection logs in again by itself. The test waits that long on purpose.
TEST_F(Sdk, ASilentDeviceIsLostAndLoggedInAgain) {
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_BINARY, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    // The silence is the device's for the rest of that connection once a message took it,
    // but the fault stays armed for new connections: it is cleared once a second keep-alive
    // shows the first one was taken, and before the loss, so the log-in again meets a device
    // that answers.
    const int hearts = sim.stats().bin_hearts;
    sim.SetFault(vyrsim::Fault::kSilence);
    ASSERT_TRUE(
        base::testing::wait_until([&] { return sim.stats().bin_hearts >= hearts + 2; }, 15s));
    sim.SetFault(vyrsim::Fault::kNone);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_FAIL, 25s));
    ASSERT_TRUE(r.Wait(
        [&] {
            int ok = 0;
            for (auto& e : r.events) ok += e.type == ZOLT_EV_LOGIN_OK;
            return ok == 2;
        },
        10s));
    std::vector<int> t = r.Types();
    EXPECT_EQ(t, (std::vector<int>{ZOLT_EV_LOGIN_START, ZOLT_EV_LOGIN_OK, ZOLT_EV_LOGIN_FAIL,
                                   ZOLT_EV_LOGIN_START, ZOLT_EV_LOGIN_OK}));
    EXPECT_GE(sim.stats().bin_hearts, 2);  // keep-alives went out every 5 s before the loss
    EXPECT_EQ(sim.stats().bin_logins, 2);
    ZoltLogout(h);
}

// Two callbacks of the SDK, on two of its threads, closing each other's handles at once: two
// binary streams' frame callbacks (each on its stream's receive thread) each closing the other
// stream, and a log-in's event callback (the event thread) closing a stream whose frame callback
// logs that log-in out. Each waits in its callback until the other has come, then acts; both
// must return. A close from a session's thread inside a callback runs beside it (its handle
// refused at once): it waited for the other thread's delivery, itself in a callback waiting back.
namespace {

enum class CallbackPair { FramesCloseEachOthersStream, AnEventAndAFrameCloseEachOther };

struct PairSide {
    PairSide* other = nullptr;
    int target = 0;  // the handle it closes (written by the open or log-in that names it)
    bool logout = false;
    std::atomic<bool> claimed{false}, fired{false}, met{false}, returned{false};
    void On() {
        if (claimed.exchange(true)) return;
        fired = true;
        met = base::testing::wait_until([&] { return other->fired.load(); }, 10s);
        if (logout)
            ZoltLogout(target);
        else
            ZoltStreamClose(target);
        returned = true;
    }
    static int OnFrame(int, void*, int, void* user) {
        static_cast<PairSide*>(user)->On();
        return 0;
    }
    static int OnEvent(int, int type, int, void*, int, void* user) {
        if (type == ZOLT_EV_LOGIN_OK) static_cast<PairSide*>(user)->On();
        return 0;
    }
};

class SdkCallbackPairs : public Sdk, public ::testing::WithParamInterface<CallbackPair> {};

}  // namespace

TEST_P(SdkCallbackPairs, BothReturn) {
    Recorder r;
    const int h = Login(ZOLT_PROTOCOL_BINARY, &r);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    PairSide a, b;
    a.other = &b;
    b.other = &a;
    int first = 0;
    if (GetParam() == CallbackPair::FramesCloseEachOthersStream) {
        first = ZoltStreamOpen(h, 0, 0, 0, &PairSide::OnFrame, &a, &b.target);
        ASSERT_GT(first, 0);
        ASSERT_GT(ZoltStreamOpen(h, 1, 0, 0, &PairSide::OnFrame, &b, &a.target), 0);
    } else {
        // The stream's frame callback waits for the log-in's event, which closes the stream.
        first = ZoltStreamOpen(h, 0, 0, 0, &PairSide::OnFrame, &a, &b.target);
        ASSERT_GT(first, 0);
        a.logout = true;
        ASSERT_TRUE(base::testing::wait_until([&] { return a.fired.load(); }));
        ASSERT_GT(ZoltLogin("127.0.0.1", sim.options().bin_port, "admin", "secret", 3,
                            &PairSide::OnEvent, &b, ZOLT_PROTOCOL_BINARY, &a.target, nullptr),
                  0);
    }
    base::testing::returns_or_end([&] { return a.returned && b.returned; },
                                  "two callbacks closing each other's handles");
    EXPECT_TRUE(a.met && b.met) << "the two callbacks never ran at once";
    ZoltStreamClose(first);
    if (GetParam() == CallbackPair::AnEventAndAFrameCloseEachOther) ZoltLogout(a.target);
    ZoltLogout(h);
    // The closes handed over end before the sides go (a frame under way still reaches them).
    brisel::vx_threads().wait();
}

INSTANTIATE_TEST_SUITE_P(Pairs, SdkCallbackPairs,
                         ::testing::Values(CallbackPair::FramesCloseEachOthersStream,
                                           CallbackPair::AnEventAndAFrameCloseEachOther),
                         [](const ::testing::TestParamInfo<CallbackPair>& info) {
                             return std::string(info.param ==
                                                        CallbackPair::FramesCloseEachOthersStream
                                                    ? "FramesCloseEachOthersStream"
                                                    : "AnEventAndAFrameCloseEachOther");
                         });
