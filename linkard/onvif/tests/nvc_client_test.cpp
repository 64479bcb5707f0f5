// The client against the simulated device on loopback.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdsoap2.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/closed_port.h"
#include "onvif/nvc_device.h"
#include "onvif/nvc_imaging.h"
#include "onvif/nvc_media.h"
#include "onvif/nvc_net.h"
#include "onvif/nvc_ptz.h"
#include "onvif/nvc_soap.h"
#include "base/testing/peer_process.h"
#include "digest_peer.h"
#include "onvif_sim.h"

namespace {
struct DeviceDeleter {
    void operator()(nvc_device* d) const { nvc_close_device(d); }
};
using Device = std::unique_ptr<nvc_device, DeviceDeleter>;

int calls(OnvifSim& sim, const char* op) {
    return sim.with_state([&](OnvifSimState& st) { return st.calls[op]; });
}

class NvcClient : public ::testing::Test {
protected:
    void start(OnvifSimConfig cfg = {}) {
        cfg.stream_uris = {"rtsp://127.0.0.1:8554/main", "rtsp://127.0.0.1:8554/sub"};
        sim_ = std::make_unique<OnvifSim>(cfg);
        ASSERT_TRUE(sim_->start());
    }
    Device open(const char* user = "admin", const char* password = "admin", int* err = nullptr) {
        Device d(nvc_alloc_device());
        int rc = nvc_open_device(d.get(), "127.0.0.1", sim_->port(), user, password, 2);
        if (err)
            *err = rc;
        else
            EXPECT_EQ(rc, 0);
        return d;
    }
    std::unique_ptr<OnvifSim> sim_;
};

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}
}  // namespace

TEST_F(NvcClient, OpenReadsCapabilitiesThenProfiles) {
    start();
    Device d = open();
    ASSERT_NE(d->capabilities, nullptr);
    EXPECT_EQ(d->capabilities->flags,
              unsigned(NVC_CAP_DEVICE | NVC_CAP_IMAGING | NVC_CAP_MEDIA | NVC_CAP_PTZ));
    EXPECT_EQ(std::string(d->capabilities->media_cap_xaddr), sim_->xaddr("/onvif/media_service"));
    EXPECT_EQ(d->capabilities->analytics_cap_xaddr[0], '\0');
    ASSERT_NE(d->profiles, nullptr);
    ASSERT_EQ(d->profiles->count, 2);
    const nvc_profile& p = d->profiles->profiles[0];
    EXPECT_STREQ(p.profile_token, "profile_main");
    EXPECT_STREQ(p.video_src_sourcetoken, "vs0");
    EXPECT_STREQ(p.video_enc_token, "enc_main");
    EXPECT_STREQ(p.audio_enc_token, "aenc0");
    EXPECT_STREQ(p.ptz_conf_token, "ptzcfg0");
    EXPECT_STREQ(p.ptz_conf_nodetoken, "ptznode0");
    EXPECT_EQ(p.video_enc, 2);
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    EXPECT_EQ(p.frame_rate, 25);
    EXPECT_EQ(d->video_src_use_count, 2);
    EXPECT_EQ(d->auth_enabled, 0);
    EXPECT_STREQ(d->ip, "127.0.0.1");
    EXPECT_EQ(calls(*sim_, "GetCapabilities"), 1);
    EXPECT_EQ(calls(*sim_, "GetProfiles"), 1);
    int err = 0;
    EXPECT_EQ(nvc_find_profile(d.get(), "nope", &err), nullptr);
    EXPECT_EQ(err, NVC_ERR_PROFILE);
    EXPECT_EQ(nvc_find_profile(d.get(), "profile_1", &err), &d->profiles->profiles[1]);
}

// Opening, reading and closing a device writes nothing to the host's standard streams;
// the client's lines reach the hooks instead.
TEST_F(NvcClient, ANormalRunWritesNothingToTheStandardStreams) {
    start();
    static std::vector<std::string> lines;  // only the test's thread logs here
    lines.clear();
    for (bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "hooks installed" : "no hooks");
        nvc_log_hook keep = [](const char* text) { lines.emplace_back(text); };
        nvc_set_msg_hook(hooked ? keep : nullptr);
        nvc_set_warning_hook(hooked ? keep : nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            Device d = open();
            char url[256];
            EXPECT_EQ(nvc_get_media_url(d.get(), "profile_main", url), 0);
        }
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        nvc_set_msg_hook(nullptr);
        nvc_set_warning_hook(nullptr);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        EXPECT_EQ(lines.empty(), !hooked);
    }
}

TEST_F(NvcClient, ProfileSizeFromSourceBoundsWhenEncoderHasNone) {
    start();
    sim_->with_state([](OnvifSimState& st) { return st.encoders[1].width = 0; });
    Device d = open();
    ASSERT_NE(d->profiles, nullptr);
    EXPECT_EQ(d->profiles->profiles[1].width, 1920);
    EXPECT_EQ(d->profiles->profiles[1].height, 1080);
    EXPECT_EQ(d->profiles->profiles[0].width, 1920);
}

TEST_F(NvcClient, OpenWithoutMediaServiceOrProfiles) {
    start();
    sim_->with_state([](OnvifSimState& st) { return st.profiles = false; });
    Device empty = open();
    EXPECT_NE(empty->capabilities, nullptr);
    EXPECT_EQ(empty->profiles, nullptr);
    EXPECT_EQ(empty->video_src_use_count, 0);
    nvc_ptz_cmd c{};
    EXPECT_EQ(nvc_ptz_control(empty.get(), &c, "profile_main"), NVC_ERR_PROFILE);

    // No media address: GetProfiles is refused with 800 before anything is sent, and the open
    // fails without records. The SOAP library would take an empty endpoint for its standard
    // input and output: the open runs in a child whose standard input stays open and whose
    // standard output is read here, under a deadline, so a request sent there cannot hide.
    sim_->with_state([](OnvifSimState& st) { return st.media_capability = false; });
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t parent = getpid();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        base::testing::die_with_parent(parent);
        dup2(in[0], 0);
        dup2(out[1], 1);
        alarm(10);
        Device d(nvc_alloc_device());
        int err = nvc_open_device(d.get(), "127.0.0.1", sim_->port(), "admin", "admin", 2);
        bool clean = err == NVC_ERR_ARG && !d->capabilities && !d->profiles;
        fflush(stdout);
        _exit(clean ? 0 : 3);
    }
    close(in[0]);
    close(out[1]);
    std::string written;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) written.append(buf, size_t(n));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(in[1]);
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "hung until the deadline" : "wrong result or records");
    EXPECT_EQ(written.find("Envelope"), std::string::npos) << written;
    EXPECT_EQ(written.find("UsernameToken"), std::string::npos) << written;
    EXPECT_EQ(calls(*sim_, "GetProfiles"), 1);
}

// Every generated call goes through one wrapper that refuses, before sending, what the SOAP
// library would not send to one named host over HTTP.
TEST(NvcEndpoint, OnlyOneHttpAddressToANamedHostIsUsable) {
    struct {
        const char* endpoint;
        bool usable;
        const char* host;
    } cases[] = {
        {"http://127.0.0.1:80/onvif/media", true, "127.0.0.1"},
        {"https://cam.local/onvif", true, "cam.local"},
        {"HTTP://[::1]:8080/x", true, "::1"},
        {"", false, ""},
        {nullptr, false, ""},
        {"http://", false, ""},
        {"http://:80/onvif/device_service", false, ""},
        {"/onvif/media", false, ""},
        {"soap.udp://239.255.255.250:3702", false, "239.255.255.250"},
        {"http://127.0.0.1/a http://127.0.0.2/b", false, nullptr},
        {"http://127.0.0.1/a\thttp://127.0.0.2/b", false, nullptr},
        {"http://127.0.0.1/a\r\nX: y", false, nullptr},
        {"http://127.0.0.1/\x01", false, nullptr},
        {"http://127.0.0.1/\x7f", false, nullptr},
        // A port that names none would connect to its low 16 bits (-1: 65535).
        {"http://127.0.0.1:-1/onvif/media", false, "127.0.0.1"},
        {"http://127.0.0.1:0/onvif/media", false, "127.0.0.1"},
        {"http://127.0.0.1:65616/onvif/media", false, "127.0.0.1"},
        {"http://127.0.0.1:65535/onvif/media", true, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        const char* name = c.endpoint ? c.endpoint : "(null)";
        EXPECT_EQ(nvc_endpoint_usable(c.endpoint), c.usable) << name;
        if (c.host) {
            EXPECT_EQ(nvc_endpoint_host(c.endpoint), c.host) << name;
        }
    }
    std::string long_one = "http://127.0.0.1/" + std::string(2000, 'a');
    EXPECT_FALSE(nvc_endpoint_usable(long_one.c_str()));

    // A worker handed an unusable endpoint answers 800 and sends nothing.
    nvc_device d{};
    char url[256];
    for (const char* endpoint : {"", "http://127.0.0.1:1/a http://127.0.0.1:1/b", "file:///x"})
        EXPECT_EQ(__nvc_get_stream_url(endpoint, "profile_main", url, &d), NVC_ERR_ARG) << endpoint;
}

// Hosts compare by address without a name server: numbers by value, "localhost" as loopback,
// other names only through the hosts file.
TEST(NvcEndpoint, SameHostByAddressWithoutNameServer) {
    std::string hosts = testing::TempDir() + "/nvc_hosts_" + std::to_string(getpid());
    {
        std::ofstream f(hosts);
        f << "# comment line 10.9.9.9 commented\n"
          << "10.1.2.3\tcam-a cam-a.lan  # a camera\n"
          << "not-an-address cam-c\n"
          << "fe80::1 cam-six\n";
    }
    struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "localhost", true},
        {"127.0.0.1", "LocalHost.", true},
        {"::1", "localhost", true},
        {"127.0.0.2", "localhost", false},
        {"127.0.0.1", "127.0.0.2", false},
        {"::ffff:127.0.0.1", "127.0.0.1", true},
        {"10.1.2.3", "cam-a", true},
        {"10.1.2.3", "CAM-A.lan", true},
        {"10.1.2.4", "cam-a", false},
        {"10.9.9.9", "commented", false},
        {"10.1.2.3", "cam-c", false},
        {"fe80::1", "cam-six", true},
        {"10.1.2.3", "cam-b", false},  // not in the file: never asked of a name server
        {"cam-b", "CAM-B", true},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nvc_same_host(c.a, c.b, hosts.c_str()), c.same) << c.a << " / " << c.b;
    std::remove(hosts.c_str());
}

TEST_F(NvcClient, AuthenticationSwitchesOnAndWrongPasswordFails) {
    OnvifSimConfig cfg;
    cfg.require_auth = true;
    cfg.password = "s3cret";
    start(cfg);
    Device d = open("admin", "s3cret");
    EXPECT_EQ(d->auth_enabled, 1);
    ASSERT_NE(d->profiles, nullptr);
    EXPECT_EQ(calls(*sim_, "GetCapabilities"), 2);  // refused once, then with the token
    char url[256];
    EXPECT_EQ(nvc_get_media_url(d.get(), "profile_main", url), 0);  // later requests carry it
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.auth_failures; }), 1);

    int err = 0;
    Device bad = open("admin", "wrong", &err);
    EXPECT_EQ(err, SOAP_CLI_FAULT);
    EXPECT_EQ(bad->capabilities, nullptr);
    EXPECT_EQ(bad->profiles, nullptr);
    EXPECT_EQ(bad->auth_enabled, 1);
    // Without a capability record every service call is a bad argument, every profile call 801.
    EXPECT_EQ(nvc_get_media_url(bad.get(), "profile_main", url), NVC_ERR_ARG);
    nvc_video_enc_conf conf;
    EXPECT_EQ(nvc_get_video_enc_configuration(bad.get(), &conf, "profile_main"), NVC_ERR_PROFILE);

    // Without a user name the retry carries no token and the device's fault is the result.
    int tokens = sim_->with_state([](OnvifSimState& st) { return st.tokens_seen; });
    Device anonymous = open("", "s3cret", &err);
    EXPECT_EQ(err, SOAP_CLI_FAULT);
    EXPECT_EQ(anonymous->auth_enabled, 1);
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.tokens_seen; }), tokens);

    Device untouched(nvc_alloc_device());
    EXPECT_EQ(nvc_open_device(untouched.get(), "127.0.0.1", sim_->port(), "admin", nullptr, 2),
              NVC_ERR_ARG);
    EXPECT_EQ(calls(*sim_, "GetCapabilities"), 6);
}

// Texts cross as the UTF-8 they are, both ways: a user name beyond ASCII is the device's user
// in the WS-Security token (it used to go Latin-1-encoded a second time, "jÃ¼rgen", and was
// refused), and the device's own texts arrive as it wrote them.
TEST_F(NvcClient, TextsBeyondAsciiCrossAsTheyAre) {
    for (const char* name : {"jürgen", "管理员", "Ŝtefano"}) {
        SCOPED_TRACE(name);
        OnvifSimConfig cfg;
        cfg.require_auth = true;
        cfg.user = name;
        cfg.password = "s3cret";
        cfg.name = std::string("Kamera ") + name;
        start(cfg);
        int err = -1;
        Device d = open(name, "s3cret", &err);
        EXPECT_EQ(err, 0);
        EXPECT_NE(d->profiles, nullptr);
        EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.auth_failures; }), 1);
        nvc_device_info info;
        ASSERT_EQ(nvc_get_device_info(d.get(), &info), 0);
        EXPECT_STREQ(info.model, cfg.name.c_str());
    }
}

// ---- HTTP authentication ---------------------------------------------------------------

class NvcHttpChallenges : public NvcClient, public testing::WithParamInterface<digest_peer::Row> {};

// A device that asks HTTP authentication on its SOAP services (a 401 with a challenge of
// every form cameras write, checked by the device from its own digest): the open answers
// it and reads the capabilities and the profiles, and a later call of the handle goes with
// credentials the device takes (nc counts on). A nonce gone stale is answered with the new
// one, once; a wrong password is refused once and the open says so (auth_refused, as for a
// refused token), nothing sent again. Before, every 401 was a refusal.
TEST_P(NvcHttpChallenges, TheDeviceOpensThroughEveryChallengeForm) {
    const digest_peer::Row& row = GetParam();
    OnvifSimConfig cfg;
    cfg.http_auth = std::make_shared<digest_peer::Peer>(row.config);
    start(cfg);
    digest_peer::Peer& peer = *cfg.http_auth;
    int err = 0;
    Device d = open(row.config.user.c_str(), row.password.c_str(), &err);
    if (row.authorised) {
        ASSERT_EQ(err, 0) << peer.last_refusal();
        ASSERT_NE(d->profiles, nullptr);
        char url[256];
        EXPECT_EQ(nvc_get_media_url(d.get(), "profile_main", url), 0);
        EXPECT_GE(peer.authorised(), 3);
        EXPECT_EQ(peer.refused(), 0) << peer.last_refusal();
        EXPECT_EQ(d->auth_refused, 0);
    } else {
        EXPECT_EQ(err, 401);
        EXPECT_EQ(d->auth_refused, 1);
        EXPECT_EQ(d->profiles, nullptr);
        EXPECT_EQ(peer.authorised(), 0);
        EXPECT_EQ(peer.refused(), row.stale ? 0 : 1) << peer.last_refusal();
        // Credentials sent once a nonce (the wrong password's, or the two stale ones, counted
        // by the device), and no operation served.
        EXPECT_EQ(calls(*sim_, "GetCapabilities"), 0);
    }
    EXPECT_EQ(peer.stale(), row.stale);
}

INSTANTIATE_TEST_SUITE_P(Forms, NvcHttpChallenges, testing::ValuesIn(digest_peer::rows()),
                         [](const testing::TestParamInfo<digest_peer::Row>& info) {
                             return info.param.name;
                         });

TEST_F(NvcClient, DigestNeverGoesToAnotherHost) {
    // The device names service addresses on 127.0.0.2, where a second simulator listens.
    OnvifSimConfig cfg;
    cfg.require_auth = true;
    cfg.xaddr_host = "127.0.0.2";
    start(cfg);
    OnvifSimConfig other_cfg;
    other_cfg.host = "127.0.0.2";
    other_cfg.port = sim_->port();
    OnvifSim other(other_cfg);
    if (!other.start()) GTEST_SKIP() << "cannot listen on 127.0.0.2:" << sim_->port();

    int err = 0;
    Device refused = open("admin", "admin", &err);
    EXPECT_NE(err, 0);
    EXPECT_EQ(refused->profiles, nullptr);
    EXPECT_EQ(
        other.with_state([](OnvifSimState& st) { return st.tokens_seen + int(st.calls.size()); }),
        0);

    Device allowed(nvc_alloc_device());
    allowed->xaddr_any_host = 1;
    ASSERT_EQ(nvc_open_device(allowed.get(), "127.0.0.1", sim_->port(), "admin", "admin", 2), 0);
    EXPECT_EQ(calls(other, "GetProfiles"), 1);
}

// Every request of a sequence in one context carries a fresh token: the device refuses a
// request without one and a nonce it has seen before.
TEST_F(NvcClient, EveryRequestCarriesAFreshToken) {
    OnvifSimConfig cfg;
    cfg.require_auth = true;
    start(cfg);
    Device d = open();
    ASSERT_EQ(d->auth_enabled, 1);
    nvc_video_enc_conf conf;
    ASSERT_EQ(nvc_get_video_enc_configuration(d.get(), &conf, "profile_main"), 0);
    conf.frame_rate = 12;
    EXPECT_EQ(nvc_set_video_enc_configuration(d.get(), &conf, "profile_main"), 0);
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.encoders[0].frame_rate; }), 12);
    nvc_net_info net;
    EXPECT_EQ(nvc_get_net_info(d.get(), &net), 0);
    EXPECT_EQ(nvc_set_net_info(&net, d.get()), 0);
    nvc_system_time t{2031, 5, 6, 7, 8, 9, ""};
    EXPECT_EQ(nvc_set_system_time(d.get(), &t), 0);
    auto counts = sim_->with_state([](OnvifSimState& st) {
        return std::tuple(st.auth_failures, st.replays_refused, st.stale_refused,
                          st.calls["GetNetworkDefaultGateway"], st.calls["SetSystemDateAndTime"]);
    });
    EXPECT_EQ(std::get<0>(counts), 1);  // only the first GetCapabilities, before the switch
    EXPECT_EQ(std::get<1>(counts), 0);
    EXPECT_EQ(std::get<2>(counts), 0);
    EXPECT_EQ(std::get<3>(counts), 1);
    EXPECT_EQ(std::get<4>(counts), 1);
}

// Service addresses that would make the SOAP library talk to another host than the device
// are refused, whatever their form; the other host sees no request and no token.
TEST_F(NvcClient, ServiceAddressesThatLeadElsewhereAreRefused) {
    OnvifSimConfig other_cfg;
    other_cfg.host = "127.0.0.2";
    OnvifSim other(other_cfg);
    if (!other.start()) GTEST_SKIP() << "cannot listen on 127.0.0.2";
    std::string far = "127.0.0.2:" + std::to_string(other.port());
    const std::string near = "127.0.0.1:PORT";
    const std::string forms[] = {
        "http://" + near + "/onvif/media_service http://" + far + "/onvif/media_service",
        "http://" + near + "/onvif/media_service\thttp://" + far + "/onvif/media_service",
        "http://" + near + "/onvif/media_service\nhttp://" + far + "/onvif/media_service",
        "http://" + near + "/x@" + far + "/onvif/media_service",
        "http://" + near + "@" + far + "/onvif/media_service",
        "http://" + far + "/onvif/media_service",
        "http://" + far + "/\x01",
    };
    for (std::string form : forms) {
        // The device's port goes into its own address: a number held for it, then served on.
        const base::testing::ClosedPort held(base::testing::ClosedPort::Share::with_server);
        const int port = held.port();
        if (size_t at = form.find("PORT"); at != std::string::npos)
            form.replace(at, 4, std::to_string(port));
        OnvifSimConfig cfg;
        cfg.require_auth = true;
        cfg.port = port;
        cfg.media_xaddr = form;
        start(cfg);
        int err = 0;
        Device d = open("admin", "admin", &err);
        EXPECT_EQ(err, NVC_ERR_ARG) << form;
        EXPECT_EQ(d->profiles, nullptr) << form;
        EXPECT_EQ(other.with_state(
                      [](OnvifSimState& st) { return st.tokens_seen + int(st.calls.size()); }),
                  0)
            << form;
    }
}

// A device reached at 127.0.0.1 that names itself "localhost" is the same host.
TEST_F(NvcClient, LocalhostIsTheLoopbackDevice) {
    OnvifSimConfig cfg;
    cfg.require_auth = true;
    cfg.xaddr_host = "localhost";
    start(cfg);
    Device d = open();
    ASSERT_NE(d->capabilities, nullptr);
    EXPECT_EQ(std::string(d->capabilities->media_cap_xaddr),
              "http://localhost:" + std::to_string(sim_->port()) + "/onvif/media_service");
    ASSERT_NE(d->profiles, nullptr);
    EXPECT_EQ(d->profiles->count, 2);
}

TEST_F(NvcClient, StreamAndSnapshotUris) {
    start();
    Device d = open();
    char url[256];
    ASSERT_EQ(nvc_get_media_url(d.get(), "profile_1", url), 0);
    EXPECT_STREQ(url, "rtsp://127.0.0.1:8554/sub");
    // The client asks for unicast RTP interleaved on the RTSP connection.
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.last_stream_setup; }),
              "RTP-Unicast/TCP");
    EXPECT_EQ(nvc_get_media_url(d.get(), "nope", url), SOAP_CLI_FAULT);  // passed on to the device

    char snap[256];
    ASSERT_EQ(nvc_get_snap_url(d.get(), "profile_main", snap, sizeof snap), 0);
    EXPECT_EQ(std::string(snap), sim_->snapshot_uri());
    char one[1] = {'x'};
    EXPECT_EQ(nvc_get_snap_url(d.get(), "profile_main", one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(nvc_get_snap_url(d.get(), "profile_main", snap, 0), NVC_ERR_ARG);

    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, snap);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    EXPECT_EQ(status, 200);
    ASSERT_EQ(body.size(), sim_->snapshot().size());
    EXPECT_EQ(memcmp(body.data(), sim_->snapshot().data(), body.size()), 0);
    EXPECT_EQ(body.substr(0, 2), "\xFF\xD8");
}

TEST_F(NvcClient, VideoEncoderReadsAndWritesBack) {
    start();
    Device d = open();
    nvc_video_enc_conf conf;
    ASSERT_EQ(nvc_get_video_enc_configuration(d.get(), &conf, "profile_main"), 0);
    EXPECT_EQ(conf.enc_type, 2);
    EXPECT_EQ(conf.resolution.width, 1920);
    EXPECT_EQ(conf.quality, 1);  // Quality 80
    EXPECT_EQ(conf.quality_value, 80.0f);
    EXPECT_EQ(conf.gov_length, 50);
    EXPECT_EQ(conf.level, 1);

    conf.resolution.width = 1280;
    conf.resolution.height = 720;
    conf.frame_rate = 15;
    conf.bitrate = 2048;
    conf.gov_length = 30;
    conf.level = 3;
    conf.quality_value = 0;  // worst
    conf.quality = 5;        // as the read gives it
    ASSERT_EQ(nvc_set_video_enc_configuration(d.get(), &conf, "profile_main"), 0);
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.encoders[0].quality; }), 0.0f);
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.encoders[0].encoding_interval; }),
              1);
    nvc_video_enc_conf back;
    ASSERT_EQ(nvc_get_video_enc_configuration(d.get(), &back, "profile_main"), 0);
    EXPECT_EQ(memcmp(&back, &conf, sizeof conf), 0);

    conf.quality_value = 100;
    ASSERT_EQ(nvc_set_video_enc_configuration(d.get(), &conf, "profile_main"), 0);
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.encoders[0].quality; }), 100.0f);

    // The Quality goes as given, on the camera's own scale: 4.3 of 0..10 stays 4.3.
    sim_->with_state([](OnvifSimState& st) {
        st.encoders[0].quality_max = 10;
        st.encoders[0].quality = 4.3f;
    });
    nvc_quality_range range{};
    ASSERT_EQ(nvc_get_video_enc_quality_range(d.get(), &range, "profile_main"), 0);
    EXPECT_EQ(range.min, 0.0f);
    EXPECT_EQ(range.max, 10.0f);
    ASSERT_EQ(nvc_get_video_enc_quality_range(d.get(), &range, "profile_1"), 0);
    EXPECT_EQ(range.max, 100.0f);  // the other encoder's own
    EXPECT_EQ(nvc_get_video_enc_quality_range(d.get(), &range, "nope"), NVC_ERR_PROFILE);
    ASSERT_EQ(nvc_get_video_enc_configuration(d.get(), &conf, "profile_main"), 0);
    EXPECT_EQ(conf.quality_value, 4.3f);
    ASSERT_EQ(nvc_set_video_enc_configuration(d.get(), &conf, "profile_main"), 0);
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.encoders[0].quality; }), 4.3f);
    conf.quality_value = 11;  // past its scale: the camera refuses it
    EXPECT_NE(nvc_set_video_enc_configuration(d.get(), &conf, "profile_main"), 0);

    nvc_audio_enc_conf audio;
    ASSERT_EQ(nvc_get_audio_enc_configuration(d.get(), &audio, "profile_main"), 0);
    EXPECT_EQ(audio.enc_type, 0);
    EXPECT_EQ(nvc_set_video_enc_configuration(d.get(), &conf, "nope"), NVC_ERR_PROFILE);
    EXPECT_EQ(nvc_get_video_enc_configuration(d.get(), nullptr, "profile_main"), NVC_ERR_ARG);
}

TEST(NvcQuality, Levels) {
    struct {
        float quality;
        uint16_t level;
    } reads[] = {{100, 0}, {90, 0},  {80, 1},  {50, 2},
                 {0, 5},   {-10, 5}, {150, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (auto r : reads) EXPECT_EQ(nvc_quality_level(r.quality), r.level) << r.quality;
}

TEST_F(NvcClient, ImagingScalesToByteRange) {
    start();
    Device d = open();
    nvc_imaging_attribute a;
    ASSERT_EQ(nvc_get_imaging_attribute(d.get(), &a, "profile_main"), 0);
    EXPECT_EQ(a.brightness, 126);  // 50 in 0..100
    a = {255, 0, 128, 126};
    ASSERT_EQ(nvc_set_imaging_attribute(d.get(), &a, "profile_main"), 0);
    sim_->with_state([](OnvifSimState& st) {
        EXPECT_FLOAT_EQ(st.brightness, 101);
        EXPECT_FLOAT_EQ(st.contrast, 0);
        return 0;
    });
    nvc_imaging_attribute back;
    ASSERT_EQ(nvc_get_imaging_attribute(d.get(), &back, "profile_main"), 0);
    EXPECT_EQ(back.brightness, 255);  // held at the top, not wrapped to 0
    EXPECT_EQ(back.contrast, 0);
    EXPECT_EQ(back.saturation, 128);
    EXPECT_EQ(back.sharpness, 126);
}

TEST(NvcImagingScale, Table) {
    struct {
        float value, min, max;
        uint8_t expect;
    } cases[] = {{100, 0, 100, 252}, {0, 0, 100, 0}, {50, 0, 100, 126}, {0.5f, 0, 0, 128},
                 {3, 0, 0, 255},     {5, 3, 2, 0},   {-20, 0, 100, 0}};
    for (auto c : cases)
        EXPECT_EQ(nvc_imaging_scale(c.value, c.min, c.max), c.expect)
            << c.value << " " << c.min << ".." << c.max;
    EXPECT_FLOAT_EQ(nvc_imaging_unscale(255, 0, 100), 101);
    EXPECT_FLOAT_EQ(nvc_imaging_unscale(0, -50, 50), -50);
}

TEST_F(NvcClient, PtzMovesStopsAndPresets) {
    start();
    Device d = open();
    struct {
        int cmd;
        uint8_t speed;
        bool pan_tilt, zoom;
        float x, y, z;
    } moves[] = {{NVC_PTZ_LEFT_UP, 5, true, false, -0.5f, 0.5f, 0},
                 {NVC_PTZ_RIGHT_DOWN, 3, true, false, 0.3f, -0.3f, 0},
                 {NVC_PTZ_ZOOM_IN, 10, false, true, 0, 0, 1.0f},
                 {NVC_PTZ_ZOOM_OUT, 2, false, true, 0, 0, -0.2f},
                 {NVC_PTZ_UP, 0, false, false, 0, 0, 0}};
    for (auto m : moves) {
        nvc_ptz_cmd c{};
        c.cmd = m.cmd;
        c.speed = m.speed;
        ASSERT_EQ(nvc_ptz_control(d.get(), &c, "profile_main"), 0) << m.cmd;
        sim_->with_state([&](OnvifSimState& st) {
            EXPECT_EQ(st.pan_tilt_sent, m.pan_tilt) << m.cmd;
            EXPECT_EQ(st.zoom_sent, m.zoom) << m.cmd;
            EXPECT_FLOAT_EQ(st.pan_speed, m.x) << m.cmd;
            EXPECT_FLOAT_EQ(st.tilt_speed, m.y) << m.cmd;
            EXPECT_FLOAT_EQ(st.zoom_speed, m.z) << m.cmd;
            return 0;
        });
    }
    nvc_ptz_cmd c{};
    c.cmd = NVC_PTZ_STOP_PANTILT;
    ASSERT_EQ(nvc_ptz_control(d.get(), &c, "profile_main"), 0);
    c.cmd = NVC_PTZ_STOP_ZOOM;
    ASSERT_EQ(nvc_ptz_control(d.get(), &c, "profile_main"), 0);
    EXPECT_EQ(
        sim_->with_state([](OnvifSimState& st) { return st.stops_pan_tilt * 10 + st.stops_zoom; }),
        11);

    c.cmd = NVC_PTZ_PRESET_SET;
    strcpy(c.preset_name, "door");
    ASSERT_EQ(nvc_ptz_control(d.get(), &c, "profile_main"), 0);
    nvc_presets presets;
    ASSERT_EQ(nvc_get_ptz_presets(d.get(), &presets, "profile_main"), 0);
    ASSERT_EQ(presets.count, 1);
    EXPECT_STREQ(presets.preset[0].name, "door");
    c.cmd = NVC_PTZ_PRESET_CALL;
    strcpy(c.preset_token, presets.preset[0].token);
    ASSERT_EQ(nvc_ptz_control(d.get(), &c, "profile_main"), 0);
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.last_goto; }),
              presets.preset[0].token);
    c.cmd = NVC_PTZ_PRESET_DEL;
    ASSERT_EQ(nvc_ptz_control(d.get(), &c, "profile_main"), 0);
    ASSERT_EQ(nvc_get_ptz_presets(d.get(), &presets, "profile_main"), 0);
    EXPECT_EQ(presets.count, 0);
    EXPECT_EQ(nvc_ptz_control(d.get(), &c, "profile_main"), SOAP_CLI_FAULT);  // already gone

    int before = calls(*sim_, "ContinuousMove");
    c.cmd = 15;
    EXPECT_EQ(nvc_ptz_control(d.get(), &c, "profile_main"), NVC_PTZ_ERR_CMD);
    c.cmd = NVC_PTZ_PRESET_SET;
    c.preset_name[0] = '\0';
    EXPECT_EQ(nvc_ptz_control(d.get(), &c, "profile_main"), NVC_ERR_ARG);
    EXPECT_EQ(nvc_ptz_control(d.get(), &c, "nope"), NVC_ERR_PROFILE);
    EXPECT_EQ(calls(*sim_, "ContinuousMove"), before);
    EXPECT_EQ(calls(*sim_, "SetPreset"), 1);

    nvc_ptz_configuration conf;
    ASSERT_EQ(nvc_get_ptz_configuration(d.get(), &conf, "profile_main"), 0);
    EXPECT_STREQ(conf.continuous_zoom_space,
                 "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace");
}

TEST_F(NvcClient, NetworkSettingsReadAndWriteBack) {
    start();
    Device d = open();
    nvc_net_info info;
    ASSERT_EQ(nvc_get_net_info(d.get(), &info), 0);
    EXPECT_STREQ(info.ip_info.interface_name, "eth0");  // the enabled one, not wlan0
    EXPECT_STREQ(info.ip_info.ip_addr, "192.168.1.64");
    EXPECT_STREQ(info.ip_info.mask, "255.255.255.0");
    EXPECT_STREQ(info.ip_info.gateway, "192.168.1.1");
    EXPECT_STREQ(info.ip_info.dns1, "192.168.1.1");
    EXPECT_STREQ(info.ntp_server, "192.168.1.2");
    EXPECT_EQ(info.http_port, 80);
    EXPECT_EQ(info.data_port, 554);

    strcpy(info.ip_info.ip_addr, "10.1.2.3");
    strcpy(info.ip_info.mask, "255.255.0.0");
    strcpy(info.ip_info.gateway, "10.1.0.1");
    strcpy(info.ip_info.dns1, "10.1.0.2");
    strcpy(info.ip_info.dns2, "10.1.0.3");
    strcpy(info.ntp_server, "10.1.0.4");
    info.http_port = 8080;
    info.data_port = 8554;
    sim_->with_state([](OnvifSimState& st) { return st.reboot_needed = true; });
    ASSERT_EQ(nvc_set_net_info(&info, d.get()), 0);
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.reboots; }), 1);
    nvc_net_info back;
    ASSERT_EQ(nvc_get_net_info(d.get(), &back), 0);
    EXPECT_STREQ(back.ip_info.ip_addr, info.ip_info.ip_addr);
    EXPECT_STREQ(back.ip_info.mask, info.ip_info.mask);
    EXPECT_STREQ(back.ip_info.gateway, info.ip_info.gateway);
    EXPECT_STREQ(back.ip_info.dns1, info.ip_info.dns1);
    EXPECT_STREQ(back.ip_info.dns2, info.ip_info.dns2);
    EXPECT_STREQ(back.ntp_server, info.ntp_server);
    EXPECT_EQ(back.http_port, info.http_port);
    EXPECT_EQ(back.data_port, info.data_port);
    EXPECT_EQ(back.ip_info.dhcp_enable, 0);

    // A bad mask is refused before any request, so the device is not left half changed.
    int sent = calls(*sim_, "SetNetworkProtocols");
    for (const char* mask : {"", "255.255.0.255", "255.255.255"}) {
        strcpy(info.ip_info.mask, mask);
        EXPECT_EQ(nvc_set_net_info(&info, d.get()), NVC_ERR_ARG) << mask;
    }
    EXPECT_EQ(calls(*sim_, "SetNetworkProtocols"), sent);
}

TEST(NvcMask, Conversions) {
    struct {
        unsigned len;
        int rc;
        const char* text;
    } to_text[] = {
        {24, 0, "255.255.255.0"}, {0, 0, "0.0.0.0"}, {32, 0, "255.255.255.255"}, {33, -1, ""}};
    for (auto c : to_text) {
        char text[16] = "";
        EXPECT_EQ(nvc_get_submask_from_masklen(c.len, text), c.rc);
        EXPECT_STREQ(text, c.text);
    }
    // The caller's size bounds the write: a mask that does not fit gives -1 and an empty text,
    // and nothing past the size is touched.
    struct {
        unsigned len;
        size_t size;
        int rc;
        const char* text;
    } sized[] = {{24, 14, 0, "255.255.255.0"},   {24, 13, -1, ""},     {32, 15, -1, ""},
                 {32, 16, 0, "255.255.255.255"}, {0, 8, 0, "0.0.0.0"}, {8, 1, -1, ""}};
    for (auto c : sized) {
        char area[32];
        memset(area, '#', sizeof area);
        EXPECT_EQ(nvc_get_submask_from_masklen(c.len, area, c.size), c.rc)
            << c.len << "/" << c.size;
        EXPECT_STREQ(area, c.text) << c.len << "/" << c.size;
        for (size_t i = c.size; i < sizeof area; ++i)
            ASSERT_EQ(area[i], '#') << c.len << "/" << c.size << " wrote at " << i;
    }
    struct {
        const char* text;
        int len;
    } to_len[] = {{"255.255.255.0", 24},
                  {"255.255.255.255", 32},
                  {"0.0.0.0", 0},
                  {"255.128.0.0", 9},
                  {"255.255.0.255", -1},
                  {"", -1},
                  {"x", -1},
                  {nullptr, -1}};
    for (auto c : to_len)
        EXPECT_EQ(nvc_get_masklen_from_submask(c.text), c.len) << (c.text ? c.text : "(null)");
}

TEST_F(NvcClient, ClockAndDeviceInformation) {
    start();
    Device d = open();
    nvc_system_time t{2030, 1, 2, 3, 4, 5, ""};
    time_t when = nvc_make_time(2030, 1, 2, 3, 4, 5);
    ASSERT_EQ(nvc_set_system_time(d.get(), &t), 0);
    int y, mo, da, h, mi, s;
    nvc_split_utc_time(when, &y, &mo, &da, &h, &mi, &s);
    EXPECT_EQ(t.year * 10000 + t.month * 100 + t.day, y * 10000 + mo * 100 + da);
    EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, h * 10000 + mi * 100 + s);
    nvc_system_time back;
    ASSERT_EQ(nvc_get_system_time(d.get(), &back), 0);
    EXPECT_EQ(back.year, y);
    EXPECT_EQ(back.month, mo);
    EXPECT_EQ(back.day, da);
    EXPECT_EQ(back.hour, h);
    EXPECT_NEAR(back.minute * 60 + back.second, mi * 60 + s, 5);
    EXPECT_STREQ(back.tz, "CST-8");  // the device's own zone is kept

    // A device without a zone gets none invented.
    sim_->with_state([](OnvifSimState& st) { return st.has_tz = false; });
    ASSERT_EQ(nvc_set_system_time(d.get(), &t), 0);
    EXPECT_FALSE(sim_->with_state([](OnvifSimState& st) { return st.has_tz; }));

    nvc_device_info info;
    ASSERT_EQ(nvc_get_device_info(d.get(), &info), 0);
    EXPECT_STREQ(info.model, "SimCam");
    EXPECT_STREQ(info.serial_number, "SIM0001");
    EXPECT_EQ(nvc_get_device_info(nullptr, &info), NVC_ERR_ARG);
}

// The open says whether the device refused the credentials, so that its caller can report a
// refused log-in apart from a device it could not reach or use.
TEST_F(NvcClient, OpenTellsARefusalFromOtherFailures) {
    OnvifSimConfig cfg;
    cfg.require_auth = true;
    cfg.password = "s3cret";
    start(cfg);
    struct {
        const char* what;
        const char* user;
        const char* password;
        bool media;  // GetCapabilities names a media service
        int port;    // 0: the simulator's
        bool opened, refused;
    } cases[] = {
        {"right password", "admin", "s3cret", true, 0, true, false},
        {"wrong password", "admin", "wrong", true, 0, false, true},
        {"other user", "guest", "s3cret", true, 0, false, true},
        {"no user name", "", "s3cret", true, 0, false, true},
        {"no media service", "admin", "s3cret", false, 0, false, false},
        {"nothing listening", "admin", "s3cret", true, 1, false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->with_state([&](OnvifSimState& st) { st.media_capability = c.media; });
        Device d(nvc_alloc_device());
        d->auth_refused = 7;  // set by every open
        int err = nvc_open_device(d.get(), "127.0.0.1", c.port ? c.port : sim_->port(), c.user,
                                  c.password, 2);
        EXPECT_EQ(err == 0, c.opened) << err;
        EXPECT_EQ(d->auth_refused, c.refused ? 1 : 0);
    }
}

TEST(NvcDevice, UnreachableDeviceKeepsAddressButNoRecords) {
    Device d(nvc_alloc_device());
    // Port 1 on loopback: nothing listens, the connection is refused at once.
    int err = nvc_open_device(d.get(), "127.0.0.1", 1, "admin", "admin", 1);
    EXPECT_NE(err, 0);
    EXPECT_STREQ(d->ip, "127.0.0.1");
    EXPECT_EQ(d->port, 1);
    EXPECT_EQ(d->capabilities, nullptr);
    EXPECT_EQ(d->profiles, nullptr);
}

// The SOAP library's sockets are close-on-exec: a program the host starts inherits none.
TEST(NvcDevice, TheClientsSocketsAreCloseOnExec) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    soap* s = __soap_new(nullptr);
    ASSERT_NE(s, nullptr);
    std::string endpoint = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/x";
    // The header goes into the socket's buffer; nobody needs to answer.
    ASSERT_EQ(soap_connect(s, endpoint.c_str(), ""), SOAP_OK);
    ASSERT_TRUE(soap_valid_socket(s->socket));
    EXPECT_TRUE(fcntl(s->socket, F_GETFD) & FD_CLOEXEC);
    __soap_free(s);
    close(listener);
}
