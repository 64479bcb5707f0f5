// The exports against scripted devices that answer out of turn, on the wrong number, with
// the wrong kind of answer or without a result, stall inside a message or flood the log;
// and against the strict simulator under concurrent requests.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "../vx_addr_parse.h"
#include "../vx_event_queue.h"
#include "base/base64.h"
#include "base/byte_reader.h"
#include "base/log_limit.h"
#include "base/testing/wait_until.h"
#include "scripted_device.h"
#include "sdk_fixture.h"

using namespace sdktest;
using brisel::KwzMessage;
using brisel::VyrHeader;

namespace {

const char kXmlOk[] = "<resultCode>0</resultCode><keepAliveTime>5</keepAliveTime>";

// The library's log lines, collected through its hook.
struct LogLines {
    static std::mutex mu;
    static std::vector<std::string> lines;
    static void Hook(const char* line) {
        std::lock_guard<std::mutex> g(mu);
        lines.emplace_back(line);
    }
    static int Count(const char* part) {
        std::lock_guard<std::mutex> g(mu);
        int n = 0;
        for (const std::string& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
};
std::mutex LogLines::mu;
std::vector<std::string> LogLines::lines;

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> g(LogLines::mu);
            LogLines::lines.clear();
        }
        ZoltSetLogHook(LogLines::Hook);
        ASSERT_EQ(ZoltInit("test"), 0);
    }
    void TearDown() override {
        ZoltCleanup();
        ZoltSetLogHook(nullptr);
    }
    static int LoginTo(int port, int protocol, Recorder* r) {
        int out = 0;
        return ZoltLogin("127.0.0.1", port, "admin", "secret", 3, Recorder::OnEvent, r, protocol,
                         &out, nullptr);
    }
};

// Reads until the peer goes away (the connection stays open meanwhile).
void hold(ScriptedConn& c) {
    uint8_t b[256];
    for (;;) {
        pollfd p{c.fd(), POLLIN, 0};
        if (poll(&p, 1, 200) > 0 && recv(c.fd(), b, sizeof b, 0) <= 0) return;
    }
}

// A proper log-in of either family; false when the first message is not one.
bool answer_login(ScriptedConn& c, int protocol) {
    if (protocol == ZOLT_PROTOCOL_BINARY) {
        VyrHeader h;
        return c.ReadVyr(&h) && h.command == brisel::kVyrCmdLogin &&
               c.WriteVyr(brisel::kVyrCmdLogin, h.seq, 0, std::vector<uint8_t>(64));
    }
    uint32_t seq = 0;
    KwzMessage m;
    return c.ReadKwz(&seq, &m) && m.type == "UserLogin" &&
           c.WriteKwz(seq, "UserLoginResponse", kXmlOk);
}

// A frame of a binary stream: its frame header, then `data` cut into one part per entry of
// `parts`, equal but the last, part k naming parts[k] as its frame.
std::vector<uint8_t> binary_frame(uint32_t id, const std::vector<uint8_t>& data,
                                  const std::vector<uint32_t>& parts) {
    std::vector<uint8_t> f(brisel::kVyrFrameHeaderSize);
    base::put_le32(f.data(), brisel::kVyrMagic);
    base::put_le32(f.data() + 4, id);
    base::put_le16(f.data() + 10, uint16_t(parts.size()));
    base::put_le32(f.data() + 12, uint32_t(data.size()));
    const size_t each = data.size() / parts.size();
    for (size_t k = 0, at = 0; k < parts.size(); ++k, at += each) {
        const size_t n = k + 1 == parts.size() ? data.size() - at : each;
        uint8_t p[brisel::kVyrPartHeaderSize] = {};
        base::put_le32(p, brisel::kVyrMagic);
        base::put_le32(p + 4, parts[k]);
        base::put_le32(p + 8, uint32_t(at));
        base::put_le16(p + 12, uint16_t(k));
        base::put_le16(p + 14, uint16_t(n));
        f.insert(f.end(), p, p + sizeof p);
        f.insert(f.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    return f;
}

// The SDK's frame header with `data_len`, then `data` bytes of picture.
std::vector<uint8_t> sdk_frame(uint32_t tag, uint32_t data_len, size_t data) {
    std::vector<uint8_t> f(sizeof(ZOLT_FRAME) + data, 0x41);
    base::put_le32(f.data(), tag);
    base::put_le32(f.data() + 8, ZOLT_FRAME_I);
    base::put_le32(f.data() + 12, ZOLT_ENC_H264);
    base::put_le32(f.data() + 28, data_len);
    return f;
}

const int kFamilies[] = {ZOLT_PROTOCOL_XML, ZOLT_PROTOCOL_BINARY};
const char* name_of(int protocol) { return protocol == ZOLT_PROTOCOL_XML ? "xml" : "binary"; }

}  // namespace

// Only the answer on the number of the log-in request that is out logs in: one sent before
// the request and one on another number are dropped, and the right one still counts.
TEST_F(Hostile, OnlyTheAnswerToTheLogInRequestLogsIn) {
    for (int protocol : kFamilies) {
        std::atomic<bool> answer{false};
        ScriptedDevice dev([&](ScriptedConn& c) {
            bool xml = protocol == ZOLT_PROTOCOL_XML;
            auto ok = [&](uint32_t seq) {
                return xml ? c.WriteKwz(seq, "UserLoginResponse", kXmlOk)
                           : c.WriteVyr(brisel::kVyrCmdLogin, seq, 0, std::vector<uint8_t>(64));
            };
            ok(0x5151);  // before any request
            uint32_t seq = 0;
            if (xml) {
                KwzMessage m;
                if (!c.ReadKwz(&seq, &m) || m.type != "UserLogin") return;
            } else {
                VyrHeader h;
                if (!c.ReadVyr(&h) || h.command != brisel::kVyrCmdLogin) return;
                seq = h.seq;
            }
            ok(seq + 1);
            ok(seq - 1);
            if (!base::testing::wait_until([&] { return answer.load(); })) return;
            ok(seq);
            hold(c);
        });
        Recorder r;
        int h = LoginTo(dev.port(), protocol, &r);
        ASSERT_GT(h, 0);
        EXPECT_FALSE(r.WaitEvent(ZOLT_EV_LOGIN_OK, 1500ms)) << name_of(protocol);
        EXPECT_FALSE(r.Has(ZOLT_EV_LOGIN_FAIL)) << name_of(protocol);
        answer = true;
        EXPECT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK)) << name_of(protocol);
        EXPECT_GE(LogLines::Count("log-in answer numbered"), 2) << name_of(protocol);
        ZoltLogout(h);
    }
}

// An XML log-in succeeds only on a whole decimal 0; a missing, empty or other code refuses.
TEST_F(Hostile, XmlLogInResultMustBeAWholeDecimalZero) {
    struct Case {
        const char* children;
        bool ok;
    } cases[] = {
        {"", false},
        {"<resultCode></resultCode>", false},
        {"<resultCode>abc</resultCode>", false},
        {"<resultCode>0abc</resultCode>", false},
        {"<resultCode> 0</resultCode>", false},
        {"<resultCode>0x0</resultCode>", false},
        {"<resultCode>1</resultCode>", false},
        {"<resultCode>0</resultCode>", true},
        {"<resultCode>00</resultCode>", true},
    };
    for (const Case& k : cases) {
        ScriptedDevice dev([&](ScriptedConn& c) {
            uint32_t seq = 0;
            KwzMessage m;
            if (!c.ReadKwz(&seq, &m)) return;
            c.WriteKwz(seq, "UserLoginResponse", k.children);
            hold(c);
        });
        Recorder r;
        int h = LoginTo(dev.port(), ZOLT_PROTOCOL_XML, &r);
        ASSERT_TRUE(r.Wait([&] { return r.Has(ZOLT_EV_LOGIN_OK) || r.Has(ZOLT_EV_LOGIN_FAIL); }))
            << k.children;
        EXPECT_EQ(r.Has(ZOLT_EV_LOGIN_OK), k.ok) << k.children;
        ZoltLogout(h);
    }
}

namespace {
// Parameter ids of the scripted device: how it answers a request for each.
enum Answer { kRight = 40, kOtherKind = 41, kNoResult = 42, kJunkResult = 43 };

// Binary family: a parameter answer's command is 0x2000 + 2 x id, + 1 for a write.
void vyr_param_device(ScriptedConn& c) {
    if (!answer_login(c, ZOLT_PROTOCOL_BINARY)) return;
    VyrHeader h;
    std::vector<uint8_t> p;
    while (c.ReadVyr(&h, &p, 30000)) {
        if (h.command == brisel::kVyrCmdHeart) {
            c.WriteVyr(brisel::kVyrCmdHeart, h.seq, 0);
            continue;
        }
        bool write = h.command & 0x4000;
        int id = h.command & 0xFF;
        bool as_write = id == kOtherKind ? !write : write;
        uint16_t cmd = uint16_t(0x2000 | ((id << 1) & 0xFE) | (as_write ? 1 : 0));
        c.WriteVyr(cmd, h.seq, 0, std::vector<uint8_t>(p.size(), 0xAB));
    }
}

void xml_param_device(ScriptedConn& c) {
    if (!answer_login(c, ZOLT_PROTOCOL_XML)) return;
    uint32_t seq = 0;
    KwzMessage m;
    while (c.ReadKwz(&seq, &m, 30000)) {
        if (m.type == "UserHeart") {
            c.WriteKwz(seq, "UserHeartResponse", kXmlOk);
            continue;
        }
        bool set = m.type == "SetTransparentParam";
        long long id = m.Int("type");
        std::vector<uint8_t> rec(16, 0xAB);
        std::string data = "<data>" + base::base64_encode(rec.data(), rec.size()) + "</data>";
        std::string result = id == kNoResult     ? ""
                             : id == kJunkResult ? "<resultCode>abc</resultCode>"
                                                 : "<resultCode>0</resultCode>";
        bool as_set = id == kOtherKind ? !set : set;
        c.WriteKwz(seq, as_set ? "SetTransparentParamResponse" : "GetTransparentParamResponse",
                   result + data);
    }
}

struct Completion {
    std::mutex mu;
    std::vector<int> lengths;
    static int Cb(int, int, int, void*, int len, void* user) {
        auto* c = static_cast<Completion*>(user);
        std::lock_guard<std::mutex> g(c->mu);
        c->lengths.push_back(len);
        return 0;
    }
};
}  // namespace

// A parameter answer of the wrong kind (a write's answer to a read and the other way round)
// or without a whole decimal result is an error, never a success with a zeroed record.
TEST_F(Hostile, ParameterAnswersOfTheWrongKindOrWithoutResultAreErrors) {
    for (int protocol : kFamilies) {
        bool xml = protocol == ZOLT_PROTOCOL_XML;
        ScriptedDevice dev(xml ? xml_param_device : vyr_param_device);
        Recorder r;
        int h = LoginTo(dev.port(), protocol, &r);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK)) << name_of(protocol);
        const int set_error = xml ? ZOLT_ERR_DEVICE : ZOLT_ERR_DEVICE_SET;
        // The binary device takes writes under id + 0x4000.
        const int write_bit = xml ? 0 : 0x4000;
        struct Case {
            int id;
            int read, write;
        } cases[] = {
            {kRight, 0, 0},
            {kOtherKind, ZOLT_ERR_DEVICE, set_error},
            {kNoResult, xml ? ZOLT_ERR_DEVICE : 0, xml ? ZOLT_ERR_DEVICE : 0},
            {kJunkResult, xml ? ZOLT_ERR_DEVICE : 0, xml ? ZOLT_ERR_DEVICE : 0},
        };
        for (const Case& k : cases) {
            uint8_t buf[16] = {};
            EXPECT_EQ(ZoltGetParam(h, 0, k.id, buf, sizeof buf, nullptr, nullptr), k.read)
                << name_of(protocol) << " read " << k.id;
            EXPECT_EQ(buf[0], k.read == 0 ? 0xAB : 0) << name_of(protocol) << " " << k.id;
            EXPECT_EQ(ZoltSetParam(h, 0, k.id | write_bit, buf, sizeof buf, 1), k.write)
                << name_of(protocol) << " write " << k.id;
        }
        // An asynchronous read answered by a write's answer completes without data.
        Completion done;
        uint8_t req[16] = {};
        ASSERT_EQ(ZoltGetParam(h, 0, kRight, req, 16, Completion::Cb, &done), 0);
        ASSERT_EQ(ZoltGetParam(h, 0, kOtherKind, req, 16, Completion::Cb, &done), 0);
        ASSERT_TRUE(base::testing::wait_until([&] {
            std::lock_guard<std::mutex> g(done.mu);
            return done.lengths.size() == 2;
        }));
        EXPECT_EQ(done.lengths, (std::vector<int>{16, 0})) << name_of(protocol);
        ZoltLogout(h);
    }
}

// A device that stops in the middle of a message holds log-out no longer than a moment:
// the receive thread's read ends when the socket is shut down, not at its time-out.
TEST_F(Hostile, LogOutIsQuickWhileTheDeviceStallsInsideAMessage) {
    for (int protocol : kFamilies) {
        std::atomic<bool> stalled{false};
        ScriptedDevice dev([&](ScriptedConn& c) {
            if (!answer_login(c, protocol)) return;
            // A header that promises 100 bytes, then 10 of them.
            std::vector<uint8_t> m(protocol == ZOLT_PROTOCOL_XML ? brisel::kKwzHeaderSize
                                                                 : brisel::kVyrHeaderSize);
            if (protocol == ZOLT_PROTOCOL_XML) {
                brisel::kwz_put_header(m.data(), 1, 100);
            } else {
                VyrHeader h;
                h.command = brisel::kVyrCmdAlarm;
                h.length = 100;
                brisel::vyr_put_header(m.data(), h);
            }
            m.resize(m.size() + 10, '<');
            c.Write(m);
            stalled = true;
            hold(c);
        });
        Recorder r;
        int h = LoginTo(dev.port(), protocol, &r);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK)) << name_of(protocol);
        ASSERT_TRUE(base::testing::wait_until([&] { return stalled.load(); }));
        // Let the receive thread enter its read of the rest (it waits there up to 2 s or 8 s).
        std::this_thread::sleep_for(500ms);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ZoltLogout(h), h);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << name_of(protocol);
    }
}

// An XML text longer than the family allows closes the connection at its header, before
// anything is allocated or read for it.
TEST_F(Hostile, XmlTextLongerThanTheLimitIsRefusedAtItsHeader) {
    std::atomic<bool> closed{false};
    ScriptedDevice dev([&](ScriptedConn& c) {
        if (!answer_login(c, ZOLT_PROTOCOL_XML)) return;
        std::vector<uint8_t> m(brisel::kKwzHeaderSize);
        brisel::kwz_put_header(m.data(), 1, brisel::kKwzMaxText + 1);
        m.resize(m.size() + 64, ' ');
        c.Write(m);
        uint8_t b;
        while (c.Read(&b, 1, 20000)) {
        }
        closed = true;
    });
    Recorder r;
    int h = LoginTo(dev.port(), ZOLT_PROTOCOL_XML, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    ASSERT_TRUE(base::testing::wait_until([&] { return closed.load(); }, 20s));
    EXPECT_EQ(LogLines::Count("bytes refused"), 1);
    ZoltLogout(h);
}

// Lines a device can repeat at will are limited: 300 messages of an unknown command and
// 300 frames of stray parts write a handful of lines, not one each.
TEST_F(Hostile, RepeatedBadMessagesAndFramesAreLoggedUnderALimit) {
    ScriptedDevice dev([&](ScriptedConn& c) {
        VyrHeader h;
        if (!c.ReadVyr(&h)) return;
        if (h.command == brisel::kVyrCmdLogin) {
            c.WriteVyr(brisel::kVyrCmdLogin, h.seq, 0, std::vector<uint8_t>(64));
            for (int i = 0; i < 300; ++i) c.WriteVyr(0x4444, uint32_t(i), 0);
            c.WriteVyr(brisel::kVyrCmdAlarm, 0, 0, std::vector<uint8_t>(40, 1));
        } else if (h.command == brisel::kVyrCmdStreamOpen) {
            c.WriteVyr(brisel::kVyrCmdStreamOpen, h.seq, 0);
            // Frames whose second part belongs to another frame, then one whole frame.
            for (uint32_t id = 1; id <= 301; ++id) {
                const uint32_t second = id == 301 ? id : id + 1000;
                c.Write(binary_frame(id, sdk_frame(ZOLT_FRAME_TAG, 8, 8), {id, second}));
            }
        }
        hold(c);
    });
    Recorder r;
    int h = LoginTo(dev.port(), ZOLT_PROTOCOL_BINARY, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_NOTIFY));
    EXPECT_LE(LogLines::Count("unknow type"), 5);
    EXPECT_GE(LogLines::Count("unknow type"), 1);
    int out = 0;
    int s = ZoltStreamOpen(h, 0, 0, 0, Recorder::OnFrame, &r, &out);
    ASSERT_GT(s, 0);
    ASSERT_TRUE(r.Wait([&] { return !r.frames.empty(); }));
    EXPECT_LE(LogLines::Count("of another frame dropped"), 5);
    EXPECT_GE(LogLines::Count("of another frame dropped"), 1);
    ZoltStreamClose(s);
    ZoltLogout(h);
}

// Requests of many threads on one log-in reach the strict simulator numbered in the order
// they are written (it closes a connection on a number that does not rise).
TEST_F(Sdk, ConcurrentRequestsOnOneLogInAreNumberedInWriteOrder) {
    for (int protocol : {ZOLT_PROTOCOL_BINARY, ZOLT_PROTOCOL_XML}) {
        Recorder r;
        int h = Login(protocol, &r);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK)) << name_of(protocol);
        std::atomic<int> ok{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    char version[212];
                    if (ZoltGetParam(h, 0, 5, version, sizeof version, nullptr, nullptr) == 0 &&
                        strcmp(version, "Vyr simulator") == 0)
                        ++ok;
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(ok.load(), 800) << name_of(protocol);
        EXPECT_EQ(sim.stats().protocol_errors, 0) << name_of(protocol);
        ZoltLogout(h);
    }
}

namespace {
struct StreamFrames {
    std::mutex mu;
    std::map<int, int> frames;  // stream handle -> frames
    static int Cb(int handle, void*, int, void* user) {
        auto* s = static_cast<StreamFrames*>(user);
        std::lock_guard<std::mutex> g(s->mu);
        ++s->frames[handle];
        return 0;
    }
};
}  // namespace

// The device takes connections that come all at once (the streams of a 64-pane grid) without
// one needing a second try: a full listen queue drops a connect's SYN, the client sends it
// again a second later or three, and a stream whose connect is not done within 2 s is told
// failed and tried again only after its breath time. The kernel counts each socket's
// retransmissions.
TEST_F(Sdk, ConnectionsMadeAtOnceAreTakenWithoutASecondTry) {
    struct Row {
        const char* what;
        int port;
    } const rows[] = {{"binary log-in port", sim.options().bin_port},
                      {"binary data port", sim.options().bin_data_port},
                      {"XML port", sim.options().xml_port}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<int> fds;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(row.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 64; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            fds.push_back(fd);
            const int r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << strerror(errno);
        }
        int retransmitted = 0;
        for (int fd : fds) {
            pollfd p{fd, POLLOUT, 0};
            ASSERT_EQ(poll(&p, 1, 30000), 1);
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            EXPECT_EQ(err, 0);
            tcp_info info{};
            len = sizeof info;
            ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len), 0);
            retransmitted += int(info.tcpi_total_retrans);
        }
        EXPECT_EQ(retransmitted, 0) << "connects sent again: the listen queue was full";
        for (int fd : fds) close(fd);
    }
}

// Many live streams opened at once on one binary log-in all open and deliver.
TEST_F(Sdk, SixtyFourStreamsOnOneLogInAllDeliver) {
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_BINARY, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    StreamFrames f;
    std::vector<int> streams(64);
    std::vector<std::thread> threads;
    for (int i = 0; i < 64; ++i)
        threads.emplace_back([&, i] {
            int out = 0;
            streams[size_t(i)] = ZoltStreamOpen(h, i % 4, 0, 0, StreamFrames::Cb, &f, &out);
        });
    for (std::thread& t : threads) t.join();
    for (int s : streams) ASSERT_GT(s, 0);
    EXPECT_TRUE(base::testing::wait_until([&] {
        std::lock_guard<std::mutex> g(f.mu);
        return f.frames.size() == 64;
    }));
    for (int s : streams) EXPECT_EQ(ZoltStreamClose(s), 0);
    EXPECT_EQ(sim.stats().protocol_errors, 0);
    ZoltLogout(h);
}

// Every line a device (or the dispatch server) can make the library write as often as it
// sends, a row each: the peer repeats the cause 60 times and the line is written a few
// times, not once each (the unknown command and the stray frame parts are
// Hostile.RepeatedBadMessagesAndFramesAreLoggedUnderALimit). A device row pushes its causes
// after the log-in, then an alarm: once the alarm is heard, the causes before it were read.
namespace {

constexpr int kTimes = 60;

void push_after_login(int protocol, const std::function<void(ScriptedConn&)>& cause) {
    ScriptedDevice dev([&](ScriptedConn& c) {
        if (!answer_login(c, protocol)) return;
        for (int i = 0; i < kTimes; ++i) cause(c);
        if (protocol == ZOLT_PROTOCOL_BINARY)
            c.WriteVyr(brisel::kVyrCmdAlarm, 0, 0, std::vector<uint8_t>(40, 1));
        else
            c.WriteKwz(0, "NotifyEvent", "<type>29</type><data>AAAA</data>");
        hold(c);
    });
    Recorder r;
    int out = 0;
    const int h = ZoltLogin("127.0.0.1", dev.port(), "admin", "secret", 3, Recorder::OnEvent, &r,
                            protocol, &out, nullptr);
    EXPECT_TRUE(r.WaitEvent(ZOLT_EV_NOTIFY)) << "the closing alarm was not heard";
    ZoltLogout(h);
}

std::function<void(int)> vyr_pushes(uint16_t command, size_t payload = 0) {
    return [command, payload](int) {
        uint32_t seq = 7000;
        push_after_login(ZOLT_PROTOCOL_BINARY, [&](ScriptedConn& c) {
            c.WriteVyr(command, seq++, 0, std::vector<uint8_t>(payload));
        });
    };
}

std::function<void(int)> xml_pushes(const char* type, const char* children) {
    return [type, children](int) {
        uint32_t seq = 7000;
        push_after_login(ZOLT_PROTOCOL_XML,
                         [&](ScriptedConn& c) { c.WriteKwz(seq++, type, children); });
    };
}

std::function<void(int)> xml_texts(const char* text) {
    return [text](int) {
        uint32_t seq = 7000;
        push_after_login(ZOLT_PROTOCOL_XML,
                         [&](ScriptedConn& c) { c.Write(brisel::kwz_frame(seq++, text)); });
    };
}

// A dispatch server that sends keep-alives, then the device's record.
void dispatch_keepalives(int times) {
    ScriptedDevice server([times](ScriptedConn& c) {
        std::vector<uint8_t> request(180);
        if (!c.Read(request.data(), request.size())) return;
        std::vector<uint8_t> heart(20);
        base::put_be32(heart.data(), 0x1000000Fu);
        base::put_be32(heart.data() + 4, 20);
        for (int i = 0; i < times; ++i) c.Write(heart);
        std::vector<uint8_t> answer(184);
        base::put_be32(answer.data(), 0xF000000Fu);
        base::put_be32(answer.data() + 4, uint32_t(answer.size()));
        c.Write(answer);
        hold(c);
    });
    brisel::VxAddrRecord rec;
    EXPECT_EQ(brisel::vx_dispatch_lookup("127.0.0.1", server.port(), "DEV", 0, &rec), 0);
}

// A host whose event callback stalls while the device goes on pushing: the ring fills.
void events_past_a_full_ring(int times) {
    brisel::CVxEventQueue queue;
    queue.Start();
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    static std::function<void()> stall;
    stall = [&] {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return go; });
    };
    ZoltEventCallback cb = [](int, int, int, void*, int, void*) {
        stall();
        return 0;
    };
    for (int i = 0; i < brisel::CVxEventQueue::kSize + times; ++i)
        queue.AddEventCall(cb, 1, ZOLT_EV_NOTIFY, 0, nullptr, 0, nullptr, 0);
    {
        std::lock_guard<std::mutex> g(m);
        go = true;
    }
    cv.notify_all();
    queue.Stop();
}

struct SdkPeerLine {
    const char* name;
    std::vector<const char*> lines;  // the lines (parts of them) one limit holds
    std::function<void(int)> repeat;
};

const SdkPeerLine kSdkPeerLines[] = {
    {"BinaryReadAnswersNobodyAskedFor", {"OnRetGetParam"}, vyr_pushes(0x2000)},
    {"BinaryWriteAnswersNobodyAskedFor", {"OnRetSetParam"}, vyr_pushes(0x2001)},
    {"BinaryLogInAnswersAgain", {"OnRetLogin"}, vyr_pushes(brisel::kVyrCmdLogin, 64)},
    {"BinaryPtzAnswers", {"QEL_CMD_CTRL_PTZ"}, vyr_pushes(brisel::kVyrCmdPtzAnswer)},
    {"XmlTextsThatDoNotParse", {"Recv err 4"}, xml_texts("<message type=\"cut")},
    {"XmlParameterAnswersWithoutResult",
     {"parameter answer without a result"},
     xml_pushes("GetTransparentParamResponse", "<data>AAAA</data>")},
    {"DispatchServerKeepAlives", {"eVxDMMHeart", "OnClientMsg recv"}, dispatch_keepalives},
    {"EventsPastAFullRing", {"AddEventCall:no mem"}, events_past_a_full_ring},
};

void PrintTo(const SdkPeerLine& row, std::ostream* os) { *os << row.name; }

class SdkPeerLines : public Hostile, public ::testing::WithParamInterface<SdkPeerLine> {};

TEST_P(SdkPeerLines, RepeatedCausesWriteAFewLines) {
    const SdkPeerLine& row = GetParam();
    row.repeat(kTimes);
    if (HasFatalFailure()) return;
    int n = 0;
    for (const char* part : row.lines) n += LogLines::Count(part);
    EXPECT_GE(n, 1) << "the row did not reach its line";
    EXPECT_LE(n, int(base::LogLimit::kBurst)) << "of " << kTimes << " causes";
}

INSTANTIATE_TEST_SUITE_P(Places, SdkPeerLines, ::testing::ValuesIn(kSdkPeerLines),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- binary streams whose frames are all malformed ----------------------------------------

struct MalformedFrames {
    const char* name;
    std::function<std::vector<uint8_t>(uint32_t id)> frame;
};

void PrintTo(const MalformedFrames& row, std::ostream* os) { *os << row.name; }

const MalformedFrames kMalformedFrames[] = {
    {"WithoutTheFrameTag",
     [](uint32_t id) { return binary_frame(id, sdk_frame(0x12345678, 64, 64), {id}); }},
    {"DataPastTheFrame",
     [](uint32_t id) { return binary_frame(id, sdk_frame(ZOLT_FRAME_TAG, 4096, 64), {id}); }},
    {"ShorterThanTheFrameHeader",
     [](uint32_t id) { return binary_frame(id, std::vector<uint8_t>(12, 0xA9), {id}); }},
    // Parts the assembler drops (another frame's), awaiting the next frame header.
    {"PartsOfAnotherFrame",
     [](uint32_t id) { return binary_frame(id, sdk_frame(ZOLT_FRAME_TAG, 64, 64), {id + 1000}); }},
};

class HostileFrames : public Hostile, public ::testing::WithParamInterface<MalformedFrames> {};

// A device that opens the stream and then sends nothing but malformed frames, 25 a second:
// the caller gets no frame, and the stream fails (ZOLT_EV_STREAM_FAIL, which the device
// library tells as 211) at its silence limit (3 s with "Breath=1") and opens again, as a
// silent one does. Its bytes kept it alive for ever, without a frame and without a word.
TEST_P(HostileFrames, NoFrameAndTheStreamFailsAtItsSilenceLimit) {
    const MalformedFrames& row = GetParam();
    ScriptedDevice dev([&](ScriptedConn& c) {
        VyrHeader h;
        if (!c.ReadVyr(&h) || h.command != brisel::kVyrCmdStreamOpen) return;
        c.WriteVyr(brisel::kVyrCmdStreamOpen, h.seq, 0);
        for (uint32_t id = 1; c.Write(row.frame(id)); ++id)
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
    });
    Recorder r;
    const std::string params = "Protocol=" + std::to_string(ZOLT_PROTOCOL_BINARY) +
                               ";DevIP=127.0.0.1;DevPort=" + std::to_string(dev.port()) +
                               ";DevChn=0;StreamID=0;Breath=1;";
    int out = 0;
    const int s =
        ZoltStreamOpenEx(params.c_str(), Recorder::OnFrame, &r, Recorder::OnEvent, &r, &out);
    ASSERT_GT(s, 0);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_STREAM_OPEN));
    // A hang guard only: the silence limit is judged below.
    EXPECT_TRUE(r.WaitEvent(ZOLT_EV_STREAM_FAIL, 20s)) << "no failure told in 20 s";
    EXPECT_TRUE(base::testing::wait_until([&] { return dev.connections() >= 2; }, 10s))
        << "not opened again";
    EXPECT_EQ(r.FrameCount(), 0u);
    EXPECT_EQ(ZoltStreamClose(s), 0);
    // The failure comes the silence limit after the open's answer, the last thing read.
    std::optional<std::chrono::steady_clock::time_point> open, fail;
    {
        std::lock_guard<std::mutex> g(r.mu);
        for (const Event& e : r.events) {
            if (e.type == ZOLT_EV_STREAM_OPEN && !open) open = e.at;
            if (e.type == ZOLT_EV_STREAM_FAIL && open && !fail) fail = e.at;
        }
    }
    ASSERT_TRUE(open && fail);
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(*fail - *open);
    EXPECT_GE(silent, 3s - 500ms);
    EXPECT_LE(silent, base::testing::pause_bound(3s));
}

INSTANTIATE_TEST_SUITE_P(Binary, HostileFrames, ::testing::ValuesIn(kMalformedFrames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
