// Platform connections and sub-device handles against the simulated platform
// on loopback: the log-in through the log-in server, its refusals, the
// platform's keep-alive interval, re-opening after a loss, and requests to the
// devices behind the platform through sub-device handles.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/wait_until.h"
#include "bodies/pt_platform_accounts.h"
#include "bodies/pt_platform_session.h"
#include "devsim_framing.h"
#include "platform_server.h"
#include "pt_registry.h"
#include "vcx_handle.h"
#include "vcx_msg.h"
#include "vcx_net_api.h"
#include "vcx_proto.h"
#include "vcx_recorder.h"
#include "vx_io.h"

using namespace std::chrono_literals;
using namespace vcx_testing;
using base::testing::wait_until;
using devsim::Platform;

namespace {

constexpr int32_t kDevParam = 1;  // a device parameter asked through the platform

class VcxPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        vcx_net_init();
        ASSERT_TRUE(platform.start());
    }
    void TearDown() override {
        for (vcx_hdl h : handles) vcx_net_hdl_logout(h);
        platform.stop();
        vcx_net_uninit();
    }
    vcx_hdl login(Recorder& rec, const char* user = "operator", const char* pass = "secret",
                  uint32_t timeout = 2) {
        vcx_hdl h = vcx_net_cms_login("127.0.0.1", platform.query_port(), user, pass, 3, 7, timeout,
                                      &rec, Recorder::cb);
        EXPECT_NE(h, 0u);
        handles.push_back(h);
        return h;
    }
    // A logged-in platform connection and a sub-device handle for DEV-0001 under it.
    std::pair<vcx_hdl, vcx_hdl> logged_in_with_device(uint32_t timeout) {
        Recorder& rec = recs.emplace_back();
        vcx_hdl h = login(rec, "operator", "secret", timeout);
        EXPECT_TRUE(rec.wait(1, 0));
        vcx_hdl sub = vcx_net_subdev_open(h, "DEV-0001");
        EXPECT_NE(sub, 0u);
        return {h, sub};
    }
    Answer request(vcx_hdl h, int kind, int32_t id, const void* data = nullptr, int size = 0) {
        Answer a;
        vcx_req_cb cb{1, &a, keep_answer};
        EXPECT_EQ(vcx_net_hdl_request(h, kind, id, data, size, 0, &cb), 0);
        return a;
    }

    std::deque<Recorder> recs;
    std::deque<Pending> pendings;
    Platform platform{
        devsim::PlatformConfig{{{"operator", "secret"}}, {"DEV-0001", "DEV-0002"}, 0}};
    std::vector<vcx_hdl> handles;
};

}  // namespace

TEST_F(VcxPlatform, LogsInOnTheServerTheQueryNames) {
    Recorder& rec = recs.emplace_back();
    vcx_hdl h = login(rec);
    ASSERT_TRUE(rec.wait(1, 0));
    // One query, then the log-in on the log-in server with the two login words.
    auto c = platform.counters();
    EXPECT_EQ(c.queries, 1);
    EXPECT_EQ(c.logins_ok, 1);
    EXPECT_EQ(platform.last_login_words(), std::make_pair(3, 7));
    EXPECT_EQ(platform.login_connections(), 1);
    {
        std::lock_guard<std::mutex> g(rec.m);
        ASSERT_EQ(rec.last_body.size(), sizeof(pt_msg_userlogin_rsp));
        pt_msg_userlogin_rsp rsp;
        memcpy(&rsp, rec.last_body.data(), sizeof rsp);
        EXPECT_STREQ(rsp.NickName, "operator");
    }
    EXPECT_EQ(rec.count(2, 0), 0);  // the query's link went without a loss reported
    // The platform's own requests carry the session the log-in gave (another would be
    // answered kErrSession); the simulator serves no next-id (204).
    EXPECT_EQ(request(h, PT_POST, 204).error, Platform::kErrNoSuch);
}

// Every way the log-in fails is reported, and nothing is reported as a success.
TEST_F(VcxPlatform, RefusalsAreReported) {
    struct Case {
        const char* what;
        const char* user;
        const char* pass;
        std::function<void(Platform&)> set;
        uint32_t id;
        int32_t error;
    } cases[] = {
        {"wrong password", "operator", "nope", nullptr, 1, Platform::kErrRefused},
        {"unknown user at the query", "nobody", "secret", nullptr, 2, Platform::kErrRefused},
        {"query refused", "operator", "secret", [](Platform& p) { p.set_query_error(-5); }, 2, -5},
        // A name from the platform is never looked up, and port 0 names nothing.
        {"redirect to a name", "operator", "secret",
         [](Platform& p) { p.set_redirect("platform.test", 7000); }, 2, VCX_E_BAD_ANSWER},
        {"redirect without a port", "operator", "secret",
         [](Platform& p) { p.set_redirect("127.0.0.1", 0); }, 2, VCX_E_BAD_ANSWER},
        {"redirect past the ports", "operator", "secret",
         [](Platform& p) { p.set_redirect("127.0.0.1", 70000); }, 2, VCX_E_BAD_ANSWER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform.set_query_error(0);
        platform.set_redirect("", 0);
        if (c.set) c.set(platform);
        Recorder& rec = recs.emplace_back();
        vcx_hdl h = login(rec, c.user, c.pass, 1);
        EXPECT_TRUE(rec.wait(c.id, c.error));
        vcx_net_hdl_logout(h);
        EXPECT_EQ(rec.count(1, 0), 0);
        EXPECT_EQ(vcx_net_hdl_request(h, PT_POST, 203, nullptr, 0, 0, nullptr), -1);
    }
    EXPECT_EQ(platform.counters().logins_ok, 0);
}

// A wrong password is tried again after the time-out, on the log-in server (the
// query is not asked again), and refused each time.
TEST_F(VcxPlatform, RefusedLogInIsRetriedOnTheLogInServer) {
    Recorder& rec = recs.emplace_back();
    login(rec, "operator", "nope", 1);
    ASSERT_TRUE(rec.wait(1, Platform::kErrRefused, 2, 8s));
    auto c = platform.counters();
    EXPECT_EQ(c.queries, 1);
    EXPECT_GE(c.logins_refused, 2);
    EXPECT_EQ(rec.count(1, 0), 0);
}

// The interval the log-in reply names wins over half the time-out: with a 10 s
// time-out a keep-alive goes out every second.
TEST_F(VcxPlatform, KeepAliveFollowsThePlatformsInterval) {
    platform.stop();
    Platform own{devsim::PlatformConfig{{{"operator", "secret"}}, {}, 1}};
    ASSERT_TRUE(own.start());
    Recorder& rec = recs.emplace_back();
    vcx_hdl h = vcx_net_cms_login("127.0.0.1", own.query_port(), "operator", "secret", 0, 0, 10,
                                  &rec, Recorder::cb);
    ASSERT_TRUE(rec.wait(1, 0));
    const auto in = std::chrono::steady_clock::now();
    // A hang guard only: half the time-out would send the third one after 15 s, a limit this
    // build scales would let it pass, so the time is judged on its own.
    EXPECT_TRUE(wait_until([&] { return own.counters().keepalives >= 3; }, 20s));
    const auto third = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - in);
    EXPECT_LE(third, base::testing::pause_bound(3s)) << "three keep-alives a second apart";
    vcx_net_hdl_logout(h);
    own.stop();
}

// A lost link is reported and logged in again on the log-in server; while the
// server is gone the connection keeps trying.
TEST_F(VcxPlatform, ReconnectsAfterThePlatformDrops) {
    auto [h, sub] = logged_in_with_device(1);
    Recorder& rec = recs.back();

    platform.set_login_down(true);
    ASSERT_TRUE(rec.wait(2, 0));
    EXPECT_EQ(vcx_net_hdl_request(sub, PT_GET, kDevParam, nullptr, 0, 0, nullptr), -1);
    ASSERT_TRUE(rec.wait(1, 1, 1, 8s));  // a connect that fails while the server is gone
    platform.set_login_down(false);
    ASSERT_TRUE(rec.wait(1, 0, 2, 10s));
    auto c = platform.counters();
    EXPECT_EQ(c.queries, 1);
    EXPECT_EQ(c.logins_ok, 2);
    // The sub-device handle is served again on the new link.
    EXPECT_EQ(request(sub, PT_GET, kDevParam).error, 0);
}

TEST_F(VcxPlatform, SubDeviceRequestsReachTheirDevice) {
    Recorder& rec = recs.emplace_back();
    vcx_hdl h = login(rec);
    ASSERT_TRUE(rec.wait(1, 0));
    vcx_hdl one = vcx_net_subdev_open(h, "DEV-0001");
    vcx_hdl two = vcx_net_subdev_open(h, "DEV-0002");
    vcx_hdl ghost = vcx_net_subdev_open(h, "DEV-9999");
    ASSERT_NE(one, 0u);
    ASSERT_NE(two, 0u);
    ASSERT_NE(ghost, 0u);
    EXPECT_NE(one, two);

    std::vector<char> version(request(one, PT_GET, kDevParam).body.size(), 0);
    ASSERT_FALSE(version.empty());
    strcpy(version.data(), "DEV-1 v3");
    platform.set_device_param("DEV-0001", kDevParam, version);
    Answer a = request(one, PT_GET, kDevParam);
    EXPECT_EQ(a.error, 0);
    EXPECT_EQ(a.body, version);
    // Each handle names its own device.
    EXPECT_NE(request(two, PT_GET, kDevParam).body, version);
    std::vector<char> set = version;
    strcpy(set.data(), "DEV-2 set");
    EXPECT_EQ(request(two, PT_SET, kDevParam, set.data(), int(set.size())).error, 0);
    EXPECT_EQ(platform.device_param("DEV-0002", kDevParam), set);
    EXPECT_EQ(request(ghost, PT_GET, kDevParam).error, Platform::kErrNoDevice);

    // A closed handle names nothing; the others go on.
    EXPECT_EQ(vcx_net_hdl_logout(one), 0);
    EXPECT_EQ(vcx_net_hdl_request(one, PT_GET, kDevParam, nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(vcx_net_hdl_logout(one), -1);
    EXPECT_EQ(request(two, PT_GET, kDevParam).body, set);
    EXPECT_EQ(platform.counters().device_requests, 5);  // the unknown device's is refused

    // A device's media comes through the address its platform connection reached.
    std::string url;
    vcx_req_cb take{0, &url, [](vcx_req_cb* rec, vcx_conn_event* ev) {
                        static_cast<std::string*>(rec->user)->assign(
                            static_cast<const char*>(ev->data), ev->size);
                    }};
    vcx_url_req live{554, 0, 2, 1, 0, 0, nullptr};
    EXPECT_EQ(vcx_net_hdl_url_get(two, &live, &take), 0);
    EXPECT_EQ(url, "rtsp://127.0.0.1:554/0/2/1/start=0&end=0&property=&");
    EXPECT_EQ(vcx_net_hdl_url_get(one, &live, &take), -1);  // closed
    EXPECT_EQ(vcx_net_hdl_url_get(h, &live, &take), -1);    // no sub-device
}

// Closing the platform connection ends what its sub-devices wait for with -1, and
// their handles name nothing afterwards.
TEST_F(VcxPlatform, ClosedPlatformInvalidatesItsSubDevices) {
    auto [h, sub] = logged_in_with_device(5);
    platform.set_silent(true);
    Pending& p = pendings.emplace_back();
    ASSERT_EQ(vcx_net_hdl_request(sub, PT_GET, kDevParam, nullptr, 0, 0, &p.cb), 0);

    EXPECT_EQ(vcx_net_hdl_logout(h), 0);
    ASSERT_TRUE(p.wait(2s));  // well inside the 5 s time-out
    EXPECT_EQ(p.a.error, VCX_E_FAIL);
    EXPECT_EQ(vcx_net_hdl_request(sub, PT_GET, kDevParam, nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(vcx_net_hdl_logout(sub), -1);
    EXPECT_EQ(vcx_net_subdev_open(h, "DEV-0002"), 0u);
    EXPECT_EQ(vcx_net_hdl_logout(h), -1);
    EXPECT_TRUE(wait_until([&] { return platform.login_connections() == 0; }, 5s));
}

// A closed sub-device handle ends the requests it owns at once; requests of the
// platform connection itself go on.
TEST_F(VcxPlatform, ClosedSubDeviceEndsOnlyItsRequests) {
    auto [h, sub] = logged_in_with_device(5);
    platform.set_silent(true);
    Pending& mine = pendings.emplace_back();
    Pending& platforms = pendings.emplace_back();
    ASSERT_EQ(vcx_net_hdl_request(sub, PT_GET, kDevParam, nullptr, 0, 0, &mine.cb), 0);
    ASSERT_EQ(vcx_net_hdl_request(h, PT_POST, 204, nullptr, 0, 2, &platforms.cb), 0);
    EXPECT_EQ(vcx_net_hdl_logout(sub), 0);
    ASSERT_TRUE(mine.wait(1s));
    EXPECT_EQ(mine.a.error, VCX_E_FAIL);
    ASSERT_TRUE(platforms.wait(5s));
    EXPECT_EQ(platforms.a.error, VCX_E_TIMEOUT);  // not ended by the sub-device's close
}

TEST_F(VcxPlatform, HandlesThatNameNothingAreRefused) {
    auto [h, sub] = logged_in_with_device(2);
    EXPECT_EQ(vcx_handle_kind(h), vcx_kind::platform);
    EXPECT_EQ(vcx_handle_kind(sub), vcx_kind::subdev);
    EXPECT_EQ(vcx_net_hdl_request(0, PT_GET, kDevParam, nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(vcx_net_hdl_logout(0), -1);
    EXPECT_EQ(vcx_net_subdev_open(0, "DEV-0001"), 0u);
    EXPECT_EQ(vcx_net_subdev_open(sub, "DEV-0001"), 0u);  // a sub-device is no platform
    EXPECT_EQ(vcx_net_subdev_open(h, ""), 0u);
    // 32 bytes would be cut by the message's Dev element and name another device.
    EXPECT_EQ(vcx_net_subdev_open(h, std::string(32, 'D').c_str()), 0u);
    EXPECT_NE(vcx_net_subdev_open(h, std::string(31, 'D').c_str()), 0u);
}

// Not yet logged in: requests are refused before anything is sent.
TEST_F(VcxPlatform, RequestsBeforeTheLogInAreRefused) {
    platform.set_login_down(true);
    Recorder& rec = recs.emplace_back();
    vcx_hdl h = login(rec, "operator", "secret", 1);
    vcx_hdl sub = vcx_net_subdev_open(h, "DEV-0001");
    ASSERT_NE(sub, 0u);
    EXPECT_EQ(vcx_net_hdl_request(h, PT_POST, 203, nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(vcx_net_hdl_request(sub, PT_GET, kDevParam, nullptr, 0, 0, nullptr), -1);
}

namespace {

// A raw connection to the simulated platform, for what the client never sends.
struct RawConn {
    int fd = -1;
    explicit RawConn(uint16_t port) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~RawConn() {
        if (fd >= 0) close(fd);
    }
    bool send(uint32_t seq, int32_t id, const std::string& session, const void* body,
              uint32_t size) {
        xml_msg* m = pt_xml_msg_new(id, PT_POST, 0);
        pt_copy_text(m->session, sizeof m->session, session.c_str());
        if (body) pt_xml_msg_set_payload_copy(m, body, size);
        return devsim::send_message(fd, seq, m);
    }
    // The next answer (its Err and session), or false when the link closed or stayed silent.
    bool answer(int32_t* err, std::string* session = nullptr) {
        std::string in;
        char buf[4096];
        for (;;) {
            int total = vcx_proto_check(in.data(), in.data() + in.size());
            if (total > 0) {
                vx_packet pk{};
                vcx_proto_parse(in.data(), in.data() + total, &pk);
                auto* msg = static_cast<vcx_msg*>(vcx_proto_decode(pk.w[2], pk.w[3], pk.w[4]));
                bool ok = msg && msg->xml;
                if (ok) {
                    *err = msg->xml->err;
                    if (session) *session = msg->xml->session;
                }
                vcx_msg_free(msg);
                return ok;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return false;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            in.append(buf, size_t(n));
        }
    }
};

}  // namespace

// The simulator is as strict as a platform: a replayed sequence number closes the
// link; another connection's session is refused; a second log-in is refused.
TEST_F(VcxPlatform, SimulatorRefusesReplaysAndForeignSessions) {
    pt_msg_userlogin_req login{};
    strcpy(login.Name, "operator");
    strcpy(login.Password, "secret");
    std::string session;
    int32_t err = 99;
    RawConn a(platform.login_port());
    ASSERT_GE(a.fd, 0);
    ASSERT_TRUE(a.send(10, 201, "", &login, sizeof login));
    ASSERT_TRUE(a.answer(&err, &session));
    EXPECT_EQ(err, 0);
    ASSERT_TRUE(a.send(11, 201, session, &login, sizeof login));
    ASSERT_TRUE(a.answer(&err));
    EXPECT_EQ(err, Platform::kErrLoggedIn);

    RawConn b(platform.login_port());
    std::string other;
    ASSERT_TRUE(b.send(20, 201, "", &login, sizeof login));
    ASSERT_TRUE(b.answer(&err, &other));
    ASSERT_NE(other, session);
    ASSERT_TRUE(b.send(21, 203, session, nullptr, 0));  // a's session on b
    ASSERT_TRUE(b.answer(&err));
    EXPECT_EQ(err, Platform::kErrSession);

    ASSERT_TRUE(a.send(12, 203, session, nullptr, 0));
    ASSERT_TRUE(a.answer(&err));
    EXPECT_EQ(err, 0);
    a.send(12, 203, session, nullptr, 0);  // the same message again
    EXPECT_FALSE(a.answer(&err));
    EXPECT_EQ(platform.counters().replays, 1);
}

// The one-shot requests go to the platform's query server before any log-in, each
// with its message's body: a new account is checked, gets its verification code,
// registers and then logs in. Each request's connection closes once it is answered.
TEST_F(VcxPlatform, OneShotRequestsRegisterAnAccount) {
    const uint16_t port = platform.query_port();
    int32_t exist = 99;
    EXPECT_EQ(vcx_net_check_exist("127.0.0.1", port, 0, "newbie", 3, &exist), 0);
    EXPECT_EQ(exist, 0);
    EXPECT_EQ(vcx_net_check_exist("127.0.0.1", port, 0, "operator", 3, &exist), 0);
    EXPECT_EQ(exist, 1);
    EXPECT_EQ(vcx_net_get_vercode("127.0.0.1", port, "5550100", 3), 0);
    const int32_t code = platform.vercode("5550100");
    ASSERT_NE(code, 0);

    pt_msg_registeruser user{};
    strcpy(user.Name, "newbie");
    strcpy(user.Password, "fresh-pass");
    strcpy(user.Phone, "5550100");
    user.VerCode = code + 1;
    EXPECT_EQ(vcx_net_register_user("127.0.0.1", port, &user, 3), Platform::kErrVerCode);
    user.VerCode = code;
    EXPECT_EQ(vcx_net_register_user("127.0.0.1", port, &user, 3), 0);
    EXPECT_EQ(vcx_net_register_user("127.0.0.1", port, &user, 3), Platform::kErrVerCode);  // used
    EXPECT_EQ(platform.counters().registrations, 1);

    // The answer reaches an asynchronous caller's callback.
    Pending& p = pendings.emplace_back();
    pt_msg_checkexist_req check{0, "newbie"};
    ASSERT_EQ(vcx_net_nlogin_request("127.0.0.1", port, 221, &check, 3, &p.cb), 0);
    ASSERT_TRUE(p.wait(5s));
    EXPECT_EQ(p.a.id, 221u);
    EXPECT_EQ(p.a.error, 0);
    // A message of no body of its own goes with none.
    EXPECT_EQ(vcx_net_nlogin_request("127.0.0.1", port, 232, &check, 3, nullptr),
              Platform::kErrNoSuch);

    std::vector<std::pair<int32_t, uint32_t>> sizes;
    for (auto& r : platform.query_requests()) sizes.emplace_back(r.id, r.size);
    const std::vector<std::pair<int32_t, uint32_t>> want{
        {221, 36}, {221, 36}, {222, 32}, {225, 144}, {225, 144}, {225, 144}, {221, 36}, {232, 0}};
    EXPECT_EQ(sizes, want);
    EXPECT_TRUE(wait_until([&] { return platform.query_connections() == 0; }, 5s));

    Recorder& rec = recs.emplace_back();
    login(rec, "newbie", "fresh-pass");
    EXPECT_TRUE(rec.wait(1, 0));
}

// A silent platform: the waiting caller is back after its time-out in whole
// seconds; a platform that is not there fails at once.
TEST_F(VcxPlatform, OneShotTimesOutInWholeSecondsAndFailsWithoutAPlatform) {
    platform.set_silent(true);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(vcx_net_get_vercode("127.0.0.1", platform.query_port(), "5550100", 2), VCX_E_TIMEOUT);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 6s);
    EXPECT_TRUE(wait_until([&] { return platform.query_connections() == 0; }, 5s));

    const uint16_t gone = platform.login_port();
    platform.set_login_down(true);
    t0 = std::chrono::steady_clock::now();
    int32_t exist = 99;
    EXPECT_EQ(vcx_net_check_exist("127.0.0.1", gone, 0, "operator", 10, &exist), VCX_E_FAIL);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 9s);
    EXPECT_EQ(exist, 0);
}
