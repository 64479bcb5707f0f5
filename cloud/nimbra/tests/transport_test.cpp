// The request writer, the answer reader and the HTTPS transport against the
// simulated service: faults, certificates and concurrent exchanges.
#include "answer.h"
#include "exchange.h"
#include "nimbra.h"
#include "request.h"
#include "sim_fixture.h"
#include "transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/testing/open_sockets.h"

namespace nimbra_test {
namespace {

using nimbra::JsonObject;
using nimbra::Secret;

// Copies by size, not up to a zero byte, so comparisons see the whole text.
std::string str(const Secret& s) { return std::string(s.data(), s.size()); }

// The envelope is compared as exact text, so member order, escapes and the absence of spaces all
// count. An empty body still has to appear as {}.
TEST(RequestText, EnvelopeKeepsMemberOrderAndEscapes) {
    JsonObject body;
    body.text("user_name", "a\"b\\c\n\x01").number("user_type", 2).text("core_code", "");
    body.texts("ids", {"x", "y\"z"}).object("share", JsonObject().number("action", -3));
    // whole sends a double as an integer rounded to the nearest: 7.6 becomes 8, and 7.0 loses its
    // fraction.
    body.whole("cur_time", 7.6).whole("data_time", 7.0);
    EXPECT_EQ(str(nimbra::envelope("UserReg", 1, body, 0, 20)),
              R"({"cmd":"UserReg","request_id":1,"body":{"user_name":"a\"b\\c\n\u0001",)"
              R"("user_type":2,"core_code":"","ids":["x","y\"z"],"share":{"action":-3},)"
              R"("cur_time":8,"data_time":7},"page":0,"page_size":20})");
    EXPECT_EQ(str(nimbra::envelope("UserGetLike", 114, JsonObject(), 0, 0)),
              R"({"cmd":"UserGetLike","request_id":114,"body":{},"page":0,"page_size":0})");
}

// Reading stops at the first character that is no digit, so text such as 3,"x":1 yields 3 and
// cannot smuggle a member into a request. Values beyond the int32_t range stick at its ends
// instead of wrapping. A leading space gives 0, which strtol would have skipped, so the two are
// not interchangeable.
TEST(RequestText, DecimalTextsReadLikeTheService) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"3", 3},
                 {"3,\"x\":1", 3},
                 {"-12", -12},
                 {"+7", 7},
                 {"", 0},
                 {"abc", 0},
                 {nullptr, 0},
                 {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN},
                 {" 5", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(nimbra::decimal(c.text), c.value) << (c.text ? c.text : "(null)");
}

// Bare LF and CR LF both come out as CR LF, and white space at the very end goes, line ends
// included. A text of white space alone becomes empty.
TEST(AnswerBody, LinesJoinWithCrLfAndTrailingSpaceIsCut) {
    const struct {
        const char* raw;
        const char* joined;
    } cases[] = {{"{\"code\":0}", "{\"code\":0}"},
                 {"{\n\"code\":0\n}\n", "{\r\n\"code\":0\r\n}"},
                 {"a\r\nb \t\r\n\r\n", "a\r\nb"},
                 {"", ""},
                 {" \n\t", ""}};
    for (const auto& c : cases) EXPECT_EQ(str(nimbra::join_lines(c.raw)), c.joined) << c.raw;
}

TEST(AnswerParse, OnlyObjectsWithAnIntegerCodeWithinTheLimits) {
    // The object and 14 arrays make 15 levels, which must pass; the next text has 41 and must
    // fail. The depth limit may move only between those two.
    const std::string deep_ok =
        "{\"code\":0,\"x\":" + std::string(14, '[') + std::string(14, ']') + "}";
    const std::string too_deep =
        "{\"code\":0,\"x\":" + std::string(40, '[') + std::string(40, ']') + "}";
    // The filler alone has the allowed length, so the JSON around it takes the text over the
    // limit.
    const std::string too_long =
        "{\"code\":0,\"p\":\"" + std::string(nimbra::kMaxAnswerBytes, 'x') + "\"}";
    // 7.0 counts as an integer but 7.5 does not. 4294967296 is 2 to the power 32: cut to 32 bits
    // it would read as 0, the code for success, so it has to be refused. A repeated code member is
    // refused too, since either value could be the one meant.
    const struct {
        std::string text;
        bool ok;
        int32_t code;
    } cases[] = {
        {"{\"code\":0}", true, 0},
        {"{\"code\":1006,\"code_msg\":{}}", true, 1006},
        {"{\"code\":-5}", true, -5},
        {"{\"code\":7.0}", true, 7},
        {"{\"code\":7.5}", false, 0},
        {"{\"code\":\"0\"}", false, 0},
        {"{\"code\":true}", false, 0},
        {"{\"code\":4294967296}", false, 0},
        {"{}", false, 0},
        {"[{\"code\":0}]", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"{\"code\":0} x", false, 0},
        {"{\"code\":0,\"code\":1}", false, 0},
        {"{\"code\":0,}", false, 0},
        {"{'code':0}", false, 0},
        {deep_ok, true, 0},
        {too_deep, false, 0},
        {too_long, false, 0},
    };
    for (const auto& c : cases) {
        Json::Value root;
        // No case expects 12345, so a parse that reports success without writing the code is
        // caught.
        int32_t code = 12345;
        EXPECT_EQ(nimbra::parse_answer(c.text, root, code), c.ok) << c.text.substr(0, 60);
        if (c.ok) {
            EXPECT_EQ(code, c.code) << c.text;
        }
    }
}

// Fields reads typed members from an object and remembers failure: callers do a run of reads and
// ask ok() once at the end. The first block holds reads that must all pass, the table reads that
// must each fail.
TEST(AnswerFields, MissingOrMistypedMembersFailTheRead) {
    Json::Value root;
    int32_t code;
    ASSERT_TRUE(nimbra::parse_answer(
        R"({"code":0,"s":"abcdefghij","i":7.0,"f":12.9,"big":3000000000,"n":-1.5,"b":true,"o":{},"a":[]})",
        root, code));
    // Five bytes leave room for four characters and the terminator, so "abcdefghij" is cut to
    // "abcd" and the cut does not count as a failure.
    char field[5] = "zzzz";
    int32_t i = 0;
    double d = 0;
    {
        nimbra::Fields f(root);
        f.text("s", field);
        f.i32("i", i);
        // Truncation goes toward zero: 12.9 gives 12 and -1.5 gives -1, not -2.
        f.i32_truncated("f", i);
        EXPECT_EQ(i, 12);
        f.i32_truncated("n", i);
        EXPECT_EQ(i, -1);
        f.real("f", d);
        f.object("o");
        f.array("a");
        EXPECT_TRUE(f.ok());
        EXPECT_STREQ(field, "abcd");
    }
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*read)(nimbra::Fields&);
    } bad[] = {
        {"missing text",
         [](nimbra::Fields& f) {
             char x[4];
             f.text("nope", x);
         }},
        {"number as text",
         [](nimbra::Fields& f) {
             char x[4];
             f.text("i", x);
         }},
        {"text as integer",
         [](nimbra::Fields& f) {
             int32_t x;
             f.i32("s", x);
         }},
        {"fraction as integer",
         [](nimbra::Fields& f) {
             int32_t x;
             f.i32("f", x);
         }},
        {"integer out of range",
         [](nimbra::Fields& f) {
             int32_t x;
             f.i32("big", x);
         }},
        {"truncated out of range",
         [](nimbra::Fields& f) {
             // The fraction may be dropped but the range still holds: 3000000000 is above
             // 2147483647.
             int32_t x;
             f.i32_truncated("big", x);
         }},
        {"bool as number",
         [](nimbra::Fields& f) {
             double x;
             f.real("b", x);
         }},
        {"array as object", [](nimbra::Fields& f) { f.object("a"); }},
        {"object as array", [](nimbra::Fields& f) { f.array("o"); }},
        {"missing array", [](nimbra::Fields& f) { f.array("nope"); }},
    };
    for (const auto& b : bad) {
        // Failure sticks to the object, so each case needs a fresh one.
        nimbra::Fields f(root);
        b.read(f);
        EXPECT_FALSE(f.ok()) << b.what;
        // Once failed, reads write nothing.
        char x[8] = "keep";
        // Member "s" exists and is a text, so only the earlier failure can explain why x stays as
        // it was.
        f.text("s", x);
        EXPECT_STREQ(x, "keep") << b.what;
    }
    // root["a"] is an array; a reader over anything but an object has failed from the start.
    nimbra::Fields not_object(root["a"]);
    EXPECT_FALSE(not_object.ok());
}

class TransportTest : public SimTest {
protected:
    // The service knows no session "none", so kSessionInvalid is the good result here: it shows
    // that the request arrived and that the answer was read and parsed. Transport trouble gives a
    // KIRO_ERR code instead.
    int32_t hb(nimbra::Transport& t, Json::Value& root) {
        return nimbra::exchange(t, "UserHb", 8, JsonObject().text("session_key", "none"), 0, 0,
                                root);
    }
};

TEST_F(TransportTest, RoundTripAndReconnectAfterEachFault) {
    // The client gives up after 800 ms, well before the 3000 ms for which the slow fault holds its
    // answer, so that case ends in a timeout.
    nimbra::Transport t(settings(800));
    server->set_slow_ms(3000);
    Json::Value root;
    EXPECT_EQ(hb(t, root), cloudsim::kSessionInvalid);
    const struct {
        cloudsim::Fault fault;
        const char* name;
    } faults[] = {
        {cloudsim::Fault::status_500, "500"},
        {cloudsim::Fault::status_201, "201"},
        {cloudsim::Fault::slow, "slow"},
        {cloudsim::Fault::cut_answer, "cut"},
        {cloudsim::Fault::invalid_json, "invalid"},
        {cloudsim::Fault::deep_json, "deep"},
        {cloudsim::Fault::huge_answer, "huge"},
        {cloudsim::Fault::empty_answer, "empty"},
    };
    for (const auto& f : faults) {
        // The fault hits one request only, so the second exchange below meets a healthy service.
        // After a libcurl error or a status other than 200, post has freed its handle and must
        // build a new one.
        server->fail_next("UserHb", f.fault);
        EXPECT_EQ(hb(t, root), KIRO_ERR_FAILED) << f.name;
        // The next exchange reconnects with the kept address and works.
        EXPECT_EQ(hb(t, root), cloudsim::kSessionInvalid) << f.name;
    }
    // One exchange before the loop and two for each of the 8 faults make 17: requests that drew a
    // fault are counted as well, and none is silently sent twice.
    EXPECT_EQ(service.count("UserHb"), 1 + 2 * 8);
}

TEST_F(TransportTest, CertificatesAreVerifiedAndEachRefusalHasItsCode) {
    const struct {
        const char* name;
        const char* san;
        // Offsets in seconds from now: -2 * 86400 to -86400 is a certificate that ran out a day
        // ago, 86400 to 2 * 86400 one that starts tomorrow.
        long not_before, not_after;
        bool trusted;
        int32_t expect;
    } cases[] = {
        {"good", "IP:127.0.0.1", -3600, 86400, true, cloudsim::kSessionInvalid},
        {"other address", "IP:127.0.0.2", -3600, 86400, true, KIRO_ERR_CERT_HOST},
        {"host name only", "DNS:elsewhere.invalid", -3600, 86400, true, KIRO_ERR_CERT_HOST},
        {"expired", "IP:127.0.0.1", -2 * 86400, -86400, true, KIRO_ERR_CERT_EXPIRED},
        {"not yet valid", "IP:127.0.0.1", 86400, 2 * 86400, true, KIRO_ERR_CERT_EXPIRED},
        {"untrusted issuer", "IP:127.0.0.1", -3600, 86400, false, KIRO_ERR_CERT_UNTRUSTED},
    };
    for (const auto& c : cases) {
        start(c.san, c.not_before, c.not_after, c.trusted);
        // A new transport for each case, so that no connection or TLS session from the case before
        // can stand in for a handshake.
        nimbra::Transport t(settings());
        Json::Value root;
        EXPECT_EQ(hb(t, root), c.expect) << c.name;
        // A refused certificate must end the exchange before the request is sent, so the service
        // may count nothing. The service outlives each restart of the server, hence the clearing
        // after each case.
        EXPECT_EQ(service.count("UserHb"), c.expect == cloudsim::kSessionInvalid ? 1 : 0) << c.name;
        service.clear_received();
    }
    // Without the test's CA the system's issuers decide, and they do not know ours.
    nimbra::Transport system_store(nimbra::Settings{server->url(), "", 5000});
    Json::Value root;
    EXPECT_EQ(hb(system_store, root), KIRO_ERR_CERT_UNTRUSTED);
}

// A program the host starts never inherits the connection: caught while the service
// holds the answer back.
TEST_F(TransportTest, TheConnectionIsCloseOnExec) {
    // The default limit of 5000 ms outlasts the 1500 ms hold, so the connection stays up while it
    // is looked for.
    nimbra::Transport t(settings());
    server->set_slow_ms(1500);
    server->fail_next("UserHb", cloudsim::Fault::slow);
    std::atomic<bool> done{false};
    std::thread exchange([&] {
        Json::Value root;
        hb(t, root);
        done = true;
    });
    std::vector<int> open;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The connection is opened on the other thread at an unknown moment, so its descriptor is
    // polled for. The done flag ends the wait early if the exchange finishes unseen, and the
    // deadline bounds it in any case.
    while (open.empty() && !done && std::chrono::steady_clock::now() < deadline) {
        open = nettest::sockets_connected_to(uint16_t(server->port()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(open.empty()) << "no connection to the service seen";
    for (int fd : open) EXPECT_TRUE(nettest::close_on_exec(fd)) << fd;
    exchange.join();
}

// The port is that of the running server, so the scheme is what stops the exchange. post refuses
// it before it creates a handle, and the service sees nothing.
TEST_F(TransportTest, OnlyHttpsAddressesAreUsed) {
    nimbra::Transport plain(nimbra::Settings{
        "http://127.0.0.1:" + std::to_string(server->port()) + "/api/device", "", 2000});
    Json::Value root;
    EXPECT_EQ(hb(plain, root), KIRO_ERR_FAILED);
    EXPECT_EQ(service.count("UserHb"), 0);
}

// The texts go straight to post, past envelope and exchange, which would not produce them. Each
// breaks one rule: no JSON, an id that does not belong to the command, an unknown command, a body
// that is no object, a missing member, an extra member.
TEST_F(TransportTest, MalformedRequestsAreRefusedByTheService) {
    nimbra::Transport t(settings());
    const char* requests[] = {
        "not json",
        R"({"cmd":"UserHb","request_id":9,"body":{},"page":0,"page_size":0})",
        R"({"cmd":"NoSuchCommand","request_id":8,"body":{},"page":0,"page_size":0})",
        R"({"cmd":"UserHb","request_id":8,"body":[],"page":0,"page_size":0})",
        R"({"cmd":"UserHb","request_id":8,"body":{},"page":0})",
        R"({"cmd":"UserHb","request_id":8,"body":{},"page":0,"page_size":0,"x":1})",
    };
    for (const char* r : requests) {
        const int before = server->refused();
        // post does not look into the body, so the refusal has to show as something other than a
        // status 200 answer.
        EXPECT_EQ(t.post(Secret(r)).status, KIRO_ERR_FAILED) << r;
        EXPECT_EQ(server->refused(), before + 1) << r;
    }
    // Refused requests are counted in refused() and never enter the received list.
    EXPECT_TRUE(service.received().empty());
}

TEST_F(TransportTest, OneTransportSerialisesAndTheServiceServesConnectionsConcurrently) {
    // Held 3 s: long enough for the second connection's exchange on a busy machine.
    server->set_slow_ms(3000);
    server->fail_next("UserHb", cloudsim::Fault::slow);
    // Both limits exceed the 3 s hold, so the held exchange ends with its answer and not with a
    // timeout.
    nimbra::Transport shared(settings(10000));
    nimbra::Transport other(settings(10000));
    std::atomic<int> done{0};
    std::thread slow([&] {
        Json::Value root;
        EXPECT_EQ(hb(shared, root), cloudsim::kSessionInvalid);
        ++done;
    });
    // Waits until the held request has reached the service. Otherwise the later call on shared
    // could take the transport first and draw the fault itself.
    EXPECT_TRUE(eventually([&] { return service.count("UserHb") == 1; }));
    // A second connection is served while the first answer is held back.
    Json::Value root;
    EXPECT_EQ(nimbra::exchange(other, "UserGetLike", 114, JsonObject().text("session_key", "x"), 0,
                               0, root),
              cloudsim::kSessionInvalid);
    // Still zero after the second exchange has ended: it was served during the hold, not after it.
    EXPECT_EQ(server->slow_answers(), 0);
    EXPECT_EQ(done.load(), 0);
    // The same transport waits for the exchange under way: its answer went out first.
    EXPECT_EQ(hb(shared, root), cloudsim::kSessionInvalid);
    EXPECT_EQ(server->slow_answers(), 1);
    // The slow thread raises done only after its exchange has returned, so the count is certain
    // only after the join.
    slow.join();
    EXPECT_EQ(done.load(), 1);
}

}  // namespace
}  // namespace nimbra_test
