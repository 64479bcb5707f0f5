// The simulated device as strict as a real one: raw HTTP clients on loopback show what it
// sends back and when it closes; the generated client calls show what it serves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "base/base64.h"
#include "onvif/nvc_device.h"
#include "onvif/nvc_soap.h"
#include "onvif/nvc_wsse.h"
#include "onvif_sim.h"
#include "base/testing/wait_until.h"

namespace {

// Returns a blocking TCP socket that the caller must close, or -1. `port` comes in host order. If
// `socket` fails, the connect is skipped and its negative result is returned as it stands.
int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// `send` may take only part of the data, so the loop goes on from `done` until all of it is out.
// MSG_NOSIGNAL turns a closed peer into a false return; without it SIGPIPE would end the whole
// test process. An empty string is true without a send.
bool send_all(int fd, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Waits up to `ms` for data or the peer's close; false on a time-out.
bool readable(int fd, int ms) {
    // A hang-up or an error on the socket makes `poll` return 1 as well, so true does not promise
    // bytes; the `recv` that follows tells data from a close.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// One answer: the header and a body of Content-Length bytes. Empty when the device closes
// or says nothing for 5 s.
std::string read_answer(int fd) {
    std::string in;
    // npos means the blank line after the header has not arrived yet. The loop tests that first,
    // so the sum is only formed with a real offset: with a header of 120 bytes and a
    // Content-Length of 300 it reads until 420 bytes are in.
    size_t body_at = std::string::npos, length = 0;
    char buf[4096];
    while (body_at == std::string::npos || in.size() < body_at + length) {
        if (!readable(fd, 5000)) return {};
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return {};
        in.append(buf, size_t(n));
        // The search runs over everything read so far, so a blank line split between two reads is
        // still found. It stops after the first hit, and the header is parsed once.
        if (body_at == std::string::npos && (body_at = in.find("\r\n\r\n")) != std::string::npos) {
            body_at += 4;
            std::smatch m;
            std::string head = in.substr(0, body_at);
            // Only the header is searched, so text in the body can't pass for the length. Without
            // a Content-Length the end of the body is unknown, and the answer counts as none.
            if (!std::regex_search(head, m,
                                   std::regex("Content-Length: *(\\d+)", std::regex::icase)))
                return {};
            length = std::stoul(m[1]);
        }
    }
    // Header and body are returned together, and bytes past the length are not cut off. Tests that
    // reuse a connection therefore read one answer before they send the next request.
    return in;
}

// `recv` gives 0 only for an orderly close. A leftover byte of an answer or a reset makes this
// false, so any answer must be read to its end before the call.
bool closed_within(int fd, int ms) {
    char c;
    return readable(fd, ms) && recv(fd, &c, 1, 0) == 0;
}

// Default-namespace attributes, spliced into the operation's element so that it and its children
// are qualified without a prefix.
const char kDevice[] = "xmlns=\"http://www.onvif.org/ver10/device/wsdl\"";
const char kMedia[] = "xmlns=\"http://www.onvif.org/ver10/media/wsdl\"";

// Formats in UTC with a closing Z, 20 characters in all. The token test relies on that layout:
// `substr(0, 19)` removes just the Z.
std::string created_at(time_t t) {
    tm u{};
    gmtime_r(&t, &u);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &u);
    return text;
}

// A WS-Security header as another client writes it; the nonce is new unless one is given.
std::string security(const std::string& created, const std::string& password = "admin",
                     std::string* nonce_text = nullptr) {
    // `created` goes into the digest and the header unchecked, so a test can pass a malformed time
    // and still have a matching digest. The user name is fixed; a refusal comes from the time, the
    // password or a reused nonce.
    uint8_t nonce[16];
    EXPECT_TRUE(nvc_random_bytes(nonce, sizeof nonce));
    // 16 nonce bytes make 24 base64 characters, and a 20-byte SHA-1 digest makes 28; each buffer
    // has room for the terminator as well.
    char encoded[32], digest[29];
    base::base64_encode(nonce, sizeof nonce, encoded);
    // The digest is taken over the raw nonce bytes, while the header carries their base64 form.
    // Hashing the encoded text would give a digest the device can't match.
    nvc_wsse_digest(nonce, sizeof nonce, created.c_str(), password.c_str(), digest);
    // The caller gets the encoded form because that is the text an echo in an answer would
    // contain.
    if (nonce_text) *nonce_text = encoded;
    return "<s:Header><wsse:Security "
           "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
           "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><wsse:UsernameToken>"
           "<wsse:Username>admin</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/"
           "wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           std::string(digest) +
           "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
           encoded + "</wsse:Nonce><wsu:Created>" + created +
           "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
}

// An empty `header` leaves the envelope without a Header element, which is how the tests send a
// request with no token. Content-Length counts the finished envelope, so it must be built before
// the HTTP header. Keep-alive lets a test send again on the same connection.
std::string request(const std::string& header, const std::string& body,
                    const char* path = "/onvif/device_service") {
    std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">" +
        header + "<s:Body>" + body + "</s:Body></s:Envelope>";
    return std::string("POST ") + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml; "
           "charset=utf-8\r\nContent-Length: " +
           std::to_string(envelope.size()) + "\r\nConnection: keep-alive\r\n\r\n" + envelope;
}

// Carries no token. The tests use it as a sign of life, since the clock is answered with or
// without `require_auth`.
std::string clock_request() {
    return request("", std::string("<GetSystemDateAndTime ") + kDevice + "/>");
}

// The subcode is a qualified name, so the text `ter:NotAuthorized` only counts if `ter` is bound
// to the ONVIF error namespace in the same answer. The envelope's own prefix is left open by the
// character class.
bool not_authorized(const std::string& answer) {
    return std::regex_search(answer,
                             std::regex("Subcode>\\s*<[A-Za-z-]+:Value>ter:NotAuthorized<")) &&
           answer.find("xmlns:ter=\"http://www.onvif.org/ver10/error\"") != std::string::npos;
}

// Each test runs its own device and owns its client sockets through this fixture. `start` must
// come before `connect` or `exchange`, because both use `sim_`. The sockets stay open until
// `TearDown`, which runs before the members are destroyed, so the clients go first and the device
// after them.
class OnvifSimPeer : public ::testing::Test {
protected:
    void start(OnvifSimConfig cfg = {}) {
        sim_ = std::make_unique<OnvifSim>(cfg);
        ASSERT_TRUE(sim_->start());
    }
    // The fixture owns the descriptor. A test must not close it itself: `TearDown` would close the
    // same number again, which by then may belong to another socket.
    int connect() {
        int fd = connect_to(sim_->port());
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        return fd;
    }
    void TearDown() override {
        for (int fd : fds_) close(fd);
    }
    // One request on a connection of its own; the answer.
    std::string exchange(const std::string& text) {
        // An empty string stands for a failed send as well as for no answer. The connection stays
        // open after the answer, so a test with many exchanges holds many idle connections at
        // once.
        int fd = connect();
        return send_all(fd, text) ? read_answer(fd) : std::string();
    }
    std::unique_ptr<OnvifSim> sim_;
    std::vector<int> fds_;
};

}  // namespace

// A client that keeps its connection open blocks nobody; the kept connection still works.
TEST_F(OnvifSimPeer, OneKeptConnectionBlocksNoOtherClient) {
    start();
    int kept = connect();
    ASSERT_TRUE(send_all(kept, clock_request()));
    ASSERT_NE(read_answer(kept).find("GetSystemDateAndTimeResponse"), std::string::npos);
    // Together the two cover both ways to occupy a device: `kept` has had an answer and sits idle,
    // `silent` has yet to send its first byte.
    int silent = connect();  // connected, never says anything
    (void)silent;

    // A device that served one connection at a time would let this open time out (2 s).
    nvc_device* d = nvc_alloc_device();
    EXPECT_EQ(nvc_open_device(d, "127.0.0.1", sim_->port(), "admin", "admin", 2), 0);
    // The profiles must have come back too, so the check needs requests to be answered and not
    // merely a connection to be accepted.
    EXPECT_NE(d->profiles, nullptr);
    nvc_close_device(d);

    ASSERT_TRUE(send_all(kept, clock_request()));
    EXPECT_NE(read_answer(kept).find("GetSystemDateAndTimeResponse"), std::string::npos);
}

// Idle connections are closed after the configured time, with or without a request before.
TEST_F(OnvifSimPeer, IdleConnectionsAreClosed) {
    OnvifSimConfig cfg;
    // The 4 s waits below leave a wide margin over this one second on a slow machine. They run one
    // after the other, so `served` may have been idle for longer when its turn comes.
    cfg.idle_seconds = 1;
    start(cfg);
    int silent = connect();
    int served = connect();
    ASSERT_TRUE(send_all(served, clock_request()));
    // Reading the whole answer matters beyond the check: a byte left in the socket would make
    // `closed_within` see data where it expects the close.
    ASSERT_FALSE(read_answer(served).empty());
    EXPECT_TRUE(closed_within(silent, 4000));
    EXPECT_TRUE(closed_within(served, 4000));
    // The client can see the close before the device has counted the connection out, hence the
    // polling instead of a single look.
    EXPECT_TRUE(base::testing::wait_until([&] { return sim_->connections() == 0; }));
}

// A client that leaves while its answers are being written costs the device nothing: no
// SIGPIPE ends the process (this test's own), and the next client is served.
TEST_F(OnvifSimPeer, ClientLeavingMidAnswerEndsNothing) {
    start();
    // An answer of about a megabyte goes out in many writes: the first ones meet the closed
    // connection's reset, the later ones a broken pipe.
    sim_->with_state([](OnvifSimState& st) {
        // The names alone come to 5000 * 150 = 750,000 bytes, before tokens and markup.
        for (int i = 0; i < 5000; ++i)
            st.presets.push_back({std::string(150, 'p'), "preset_" + std::to_string(i)});
        return 0;
    });
    std::string presets = request(
        "",
        "<GetPresets xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"><ProfileToken>profile_main"
        "</ProfileToken></GetPresets>",
        "/onvif/ptz_service");
    for (int round = 0; round < 3; ++round) {
        // Opened with `connect_to` and not through the fixture, because this test closes the
        // socket itself.
        int fd = connect_to(sim_->port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, presets));
        close(fd);  // the device writes on into a closed connection
        // Served and gone: the count alone could be read before the device took the request.
        ASSERT_TRUE(base::testing::wait_until([&] {
            return sim_->with_state([](OnvifSimState& st) { return st.calls["GetPresets"]; }) ==
                       round + 1 &&
                   sim_->connections() == 0;
        }));
    }
    // Device and test share one process, so reaching this line already shows that no signal ended
    // it; the exchange shows that the device still accepts and answers.
    EXPECT_NE(exchange(clock_request()).find("GetSystemDateAndTimeResponse"), std::string::npos);
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.calls["GetPresets"]; }), 3);
}

// Answers and faults never carry the request's header back.
TEST_F(OnvifSimPeer, AnswersNeverCarryTheRequestHeader) {
    OnvifSimConfig cfg;
    cfg.require_auth = true;
    start(cfg);
    // The four rows take different routes to an answer: an accepted token, a wrong digest, an
    // operation that ends in a fault despite a good token, and one that needs no token at all.
    struct {
        const char* what;
        std::string password;
        std::string body;
        const char* expect;
    } cases[] = {
        {"answer", "admin", std::string("<GetDeviceInformation ") + kDevice + "/>",
         "GetDeviceInformationResponse"},
        {"refusal", "wrong", std::string("<GetDeviceInformation ") + kDevice + "/>", "Fault"},
        {"unserved", "admin", std::string("<GetDot1XConfigurations ") + kDevice + "/>", "Fault"},
        {"clock", "admin", std::string("<GetSystemDateAndTime ") + kDevice + "/>",
         "GetSystemDateAndTimeResponse"},
    };
    for (const auto& c : cases) {
        std::string nonce;
        // The token is made inside the loop, so each row has a fresh time and its own nonce, which
        // is kept to look for in the answer.
        std::string answer =
            exchange(request(security(created_at(time(nullptr)), c.password, &nonce), c.body));
        // The expected text is checked first because an empty answer would pass every test for
        // absence below.
        EXPECT_NE(answer.find(c.expect), std::string::npos) << c.what << ": " << answer;
        // The nonce value finds a copied header even if its elements were renamed on the way back.
        for (const std::string& echo :
             {std::string("UsernameToken"), std::string("Security"), std::string("Nonce"), nonce})
            EXPECT_EQ(answer.find(echo), std::string::npos) << c.what << " echoes " << echo;
    }
}

// A token passes once, only with the right digest and a Created within the window of the
// device clock; every refusal is a Sender fault with the subcode ter:NotAuthorized.
TEST_F(OnvifSimPeer, TokensAreRefusedWhenReplayedStaleOrWrong) {
    OnvifSimConfig cfg;
    cfg.require_auth = true;
    // With a window of 300 s the rows at 120 s pass and those at 3600 s fail. Both lie far from
    // the limit, so the seconds the test itself takes can't tip a result.
    cfg.created_window = 300;
    start(cfg);
    const std::string info = std::string("<GetDeviceInformation ") + kDevice + "/>";
    time_t now = time(nullptr);
    // All tokens are made here, before the first is sent, each with its own nonce, so no row can
    // be refused as a replay of another. Both "no zone" and "with fraction" start from the first
    // 19 characters; the second gets a zone back after its fraction.
    struct {
        const char* what;
        std::string header;
        bool passes;
    } cases[] = {
        {"fresh", security(created_at(now)), true},
        {"two minutes old", security(created_at(now - 120)), true},
        {"two minutes ahead", security(created_at(now + 120)), true},
        {"with fraction", security(created_at(now).substr(0, 19) + ".250Z"), true},
        {"an hour old", security(created_at(now - 3600)), false},
        {"an hour ahead", security(created_at(now + 3600)), false},
        {"no zone", security(created_at(now).substr(0, 19)), false},
        {"not a time", security("yesterday"), false},
        {"wrong password", security(created_at(now), "admin1"), false},
        {"no token", "", false},
    };
    for (const auto& c : cases) {
        std::string answer = exchange(request(c.header, info));
        // Compared as two booleans, so a refused token that should pass and an accepted one that
        // should fail are both caught.
        EXPECT_EQ(answer.find("GetDeviceInformationResponse") != std::string::npos, c.passes)
            << c.what << ": " << answer;
        if (!c.passes) {
            EXPECT_TRUE(not_authorized(answer)) << c.what << ": " << answer;
        }
    }
    // The same token again, on a new connection and on the same one: refused.
    std::string once = request(security(created_at(now)), info);
    ASSERT_NE(exchange(once).find("GetDeviceInformationResponse"), std::string::npos);
    EXPECT_TRUE(not_authorized(exchange(once)));
    int fd = connect();
    std::string again = request(security(created_at(now)), info);
    ASSERT_TRUE(send_all(fd, again));
    ASSERT_NE(read_answer(fd).find("GetDeviceInformationResponse"), std::string::npos);
    // The fault must arrive on this same connection, so a refusal may not simply drop it.
    ASSERT_TRUE(send_all(fd, again));
    EXPECT_TRUE(not_authorized(read_answer(fd)));
    // One replay came from `once` on a new connection and one from `again` on its own.
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.replays_refused; }), 2);
    // The four are an hour old, an hour ahead, no zone and not a time: an unreadable Created
    // counts as stale. The wrong password and the missing token are refused but not counted here.
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.stale_refused; }), 4);

    // The window follows the device clock, not ours.
    sim_->with_state([](OnvifSimState& st) { return st.clock_offset = 86400; });
    // The device is now 86400 s ahead, so our present time is a day old to it, far beyond 300 s.
    // Adding the same 86400 to Created in the next request brings the difference back to about
    // zero.
    EXPECT_TRUE(not_authorized(exchange(request(security(created_at(time(nullptr))), info))));
    EXPECT_NE(exchange(request(security(created_at(time(nullptr) + 86400)), info))
                  .find("GetDeviceInformationResponse"),
              std::string::npos);
}

// The clock is read before log-in (clients need it for their Created); nothing else is.
TEST_F(OnvifSimPeer, ClockIsServedWithoutLogIn) {
    OnvifSimConfig cfg;
    cfg.require_auth = true;
    start(cfg);
    std::string clock = exchange(clock_request());
    EXPECT_NE(clock.find("GetSystemDateAndTimeResponse"), std::string::npos) << clock;
    EXPECT_EQ(clock.find("Fault"), std::string::npos);
    // Each goes out without a token and must come back as the NotAuthorized fault; an empty answer
    // or some other fault fails the check.
    for (const char* op :
         {"GetDeviceInformation", "GetCapabilities", "GetServices", "GetScopes", "GetHostname"}) {
        std::string body = std::string("<") + op + " " + kDevice + "/>";
        EXPECT_TRUE(not_authorized(exchange(request("", body)))) << op;
    }
}

// The operations ordinary clients ask first, through the generated client calls with a
// fresh token each, and the encoder configuration written back as read.
TEST_F(OnvifSimPeer, ServesWhatOrdinaryClientsAskFirst) {
    OnvifSimConfig cfg;
    cfg.require_auth = true;
    start(cfg);
    nvc_device dev{};
    strcpy(dev.user_name, "admin");
    strcpy(dev.passwd, "admin");
    // With this set, each call through `NVC_CALL` has to bring a token the device accepts; the
    // zero `auth_failures` at the end confirms it for the whole test.
    dev.auth_enabled = 1;
    dev.timeout = 2;
    // `media` is also compared with the address GetServices reports, so the address the device
    // advertises is the one the later calls use.
    std::string device = sim_->device_service(), media = sim_->xaddr("/onvif/media_service"),
                ptz = sim_->xaddr("/onvif/ptz_service");
    // All calls share this gSOAP context, and what the responses point to is tied to it. It is
    // freed only after the last use of `cur`.
    soap* s = __soap_new(&dev);
    ASSERT_NE(s, nullptr);
    // `op` is also the key into the device's `calls`, so it must be the operation's exact name.
    // The lambdas capture by reference and run later, in the loop below, while the locals they use
    // are still alive.
    struct Case {
        const char* op;
        std::function<bool()> served;
    } cases[] = {
        {"GetServices",
         [&] {
             // In this and the following lambdas the order of the conditions matters: the call
             // must succeed and the size or pointer must be checked before an element is read, as
             // && stops at the first failure.
             _tds__GetServices req;
             _tds__GetServicesResponse res;
             req.IncludeCapability = true;
             return NVC_CALL(s, &dev, device.c_str(), __tds__GetServices, &req, res) == 0 &&
                    res.Service.size() == 4 && res.Service[1]->XAddr == media &&
                    res.Service[1]->Namespace == "http://www.onvif.org/ver10/media/wsdl";
         }},
        {"GetScopes",
         [&] {
             _tds__GetScopes req;
             _tds__GetScopesResponse res;
             return NVC_CALL(s, &dev, device.c_str(), __tds__GetScopes, &req, res) == 0 &&
                    res.Scopes.size() == 4 &&
                    res.Scopes[2]->ScopeItem == "onvif://www.onvif.org/name/SimCam";
         }},
        {"GetHostname",
         [&] {
             _tds__GetHostname req;
             _tds__GetHostnameResponse res;
             return NVC_CALL(s, &dev, device.c_str(), __tds__GetHostname, &req, res) == 0 &&
                    res.HostnameInformation && res.HostnameInformation->Name &&
                    *res.HostnameInformation->Name == "simcam";
         }},
        {"GetVideoSources",
         [&] {
             _trt__GetVideoSources req;
             _trt__GetVideoSourcesResponse res;
             return NVC_CALL(s, &dev, media.c_str(), __trt__GetVideoSources, &req, res) == 0 &&
                    res.VideoSources.size() == 1 && res.VideoSources[0]->token == "vs0" &&
                    res.VideoSources[0]->Resolution &&
                    res.VideoSources[0]->Resolution->Width == 1920;
         }},
        {"GetVideoSourceConfigurations",
         [&] {
             _trt__GetVideoSourceConfigurations req;
             _trt__GetVideoSourceConfigurationsResponse res;
             return NVC_CALL(s, &dev, media.c_str(), __trt__GetVideoSourceConfigurations, &req,
                             res) == 0 &&
                    res.Configurations.size() == 1 && res.Configurations[0]->SourceToken == "vs0";
         }},
        {"GetVideoEncoderConfigurations",
         [&] {
             _trt__GetVideoEncoderConfigurations req;
             _trt__GetVideoEncoderConfigurationsResponse res;
             return NVC_CALL(s, &dev, media.c_str(), __trt__GetVideoEncoderConfigurations, &req,
                             res) == 0 &&
                    res.Configurations.size() == 2 && res.Configurations[1]->Multicast;
         }},
        {"GetVideoSourceConfigurationOptions",
         [&] {
             _trt__GetVideoSourceConfigurationOptions req;
             _trt__GetVideoSourceConfigurationOptionsResponse res;
             return NVC_CALL(s, &dev, media.c_str(), __trt__GetVideoSourceConfigurationOptions,
                             &req, res) == 0 &&
                    res.Options && res.Options->BoundsRange &&
                    res.Options->VideoSourceTokensAvailable.size() == 1;
         }},
        {"GetVideoEncoderConfigurationOptions",
         [&] {
             _trt__GetVideoEncoderConfigurationOptions req;
             _trt__GetVideoEncoderConfigurationOptionsResponse res;
             return NVC_CALL(s, &dev, media.c_str(), __trt__GetVideoEncoderConfigurationOptions,
                             &req, res) == 0 &&
                    res.Options && res.Options->QualityRange && res.Options->H264 &&
                    res.Options->H264->ResolutionsAvailable.size() == 3;
         }},
        {"GetNodes",
         [&] {
             _tptz__GetNodes req;
             _tptz__GetNodesResponse res;
             return NVC_CALL(s, &dev, ptz.c_str(), __tptz__GetNodes, &req, res) == 0 &&
                    res.PTZNode.size() == 1 && res.PTZNode[0]->token == "ptznode0" &&
                    res.PTZNode[0]->SupportedPTZSpaces &&
                    res.PTZNode[0]->SupportedPTZSpaces->ContinuousPanTiltVelocitySpace.size() == 1;
         }},
        {"GetConfigurations",
         [&] {
             _tptz__GetConfigurations req;
             _tptz__GetConfigurationsResponse res;
             return NVC_CALL(s, &dev, ptz.c_str(), __tptz__GetConfigurations, &req, res) == 0 &&
                    res.PTZConfiguration.size() == 1;
         }},
        {"GetConfigurationOptions",
         [&] {
             _tptz__GetConfigurationOptions req;
             _tptz__GetConfigurationOptionsResponse res;
             req.ConfigurationToken = "ptzcfg0";
             return NVC_CALL(s, &dev, ptz.c_str(), __tptz__GetConfigurationOptions, &req, res) ==
                        0 &&
                    res.PTZConfigurationOptions && res.PTZConfigurationOptions->Spaces;
         }},
        {"GetStatus",
         [&] {
             // No move is asked for in this test, so the pan and tilt state must be idle.
             _tptz__GetStatus req;
             _tptz__GetStatusResponse res;
             req.ProfileToken = "profile_main";
             return NVC_CALL(s, &dev, ptz.c_str(), __tptz__GetStatus, &req, res) == 0 &&
                    res.PTZStatus && res.PTZStatus->MoveStatus &&
                    res.PTZStatus->MoveStatus->PanTilt &&
                    *res.PTZStatus->MoveStatus->PanTilt == tt__MoveStatus::IDLE;
         }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.served()) << c.op;
        // Exactly one call means the client got through at the first try, with no hidden repeat.
        // An operation that was not counted reads as 0, because `operator[]` adds a missing key.
        EXPECT_EQ(sim_->with_state([&](OnvifSimState& st) { return st.calls[c.op]; }), 1) << c.op;
    }

    // The encoder configuration carries a complete Multicast element, and a strict client that
    // writes back exactly what it read is accepted; one without it is not.
    _trt__GetVideoEncoderConfiguration get;
    _trt__GetVideoEncoderConfigurationResponse cur;
    get.ConfigurationToken = "enc_1";
    ASSERT_EQ(NVC_CALL(s, &dev, media.c_str(), __trt__GetVideoEncoderConfiguration, &get, cur), 0);
    ASSERT_TRUE(cur.Configuration && cur.Configuration->Multicast);
    // Points into `cur`, so these checks must come before `Multicast` is set to null below.
    const tt__MulticastConfiguration* m = cur.Configuration->Multicast;
    ASSERT_TRUE(m->Address && m->Address->IPv4Address);
    EXPECT_EQ(*m->Address->IPv4Address, "239.255.42.2");
    EXPECT_EQ(m->Port, 40002);
    EXPECT_EQ(m->TTL, 8);
    _trt__SetVideoEncoderConfiguration set;
    _trt__SetVideoEncoderConfigurationResponse done;
    // Shares the pointer and copies nothing. That is why clearing `cur.Configuration->Multicast`
    // further down also changes what the second write sends, with `set` left untouched.
    set.Configuration = cur.Configuration;
    set.ForcePersistence = true;
    EXPECT_EQ(NVC_CALL(s, &dev, media.c_str(), __trt__SetVideoEncoderConfiguration, &set, done), 0);
    cur.Configuration->Multicast = nullptr;
    EXPECT_NE(NVC_CALL(s, &dev, media.c_str(), __trt__SetVideoEncoderConfiguration, &set, done), 0);
    __soap_free(s);
    // Shows that the second write was refused for its content and not for its token.
    EXPECT_EQ(sim_->with_state([](OnvifSimState& st) { return st.auth_failures; }), 0);
}
