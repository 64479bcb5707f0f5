/*
 * Checks URL parsing, the reading of challenge fields and the answers a client gives to them. An
 * rtsp_auth takes a server's challenges first, as a message or as an array of strings, and returns
 * 0 if it can answer or -1 if it gives up; then rtsp_auth_header builds the Authorization value
 * for one method and URI, which the caller frees. Expected values are worked out here with md5_hex
 * or judged by digest_peer::Peer, which plays the server's side.
 */
#include "rtsp_auth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "digest_peer.h"
#include "http_auth.h"
#include "rtsp_util.h"

namespace {

TEST(RtspUrl, Forms) {
    // A missing or empty port becomes 554. Only a colon before the first slash of the path
    // separates a port, so "host/a:b" keeps its colon in the path. A null path here means that the
    // URL has none.
    struct Case {
        const char* url;
        const char* host;
        const char* port;
        const char* path;
    } cases[] = {
        {"rtsp://192.168.1.10/0/0/0/", "192.168.1.10", "554", "/0/0/0/"},
        {"rtsp://192.168.1.10:8554/live?start=1&end=2&", "192.168.1.10", "8554",
         "/live?start=1&end=2&"},
        {"192.168.1.10:554/x", "192.168.1.10", "554", "/x"},
        {"rtsp://host:/p", "host", "554", "/p"},
        {"rtsp://host", "host", "554", nullptr},
        {"rtsp://host/a:b", "host", "554", "/a:b"},
    };
    for (const Case& c : cases) {
        rtsp_url u;
        ASSERT_EQ(rtsp_url_parse(c.url, &u), 0);
        EXPECT_STREQ(u.host, c.host) << c.url;
        EXPECT_STREQ(u.port, c.port) << c.url;
        if (c.path)
            EXPECT_STREQ(u.path, c.path) << c.url;
        else
            EXPECT_EQ(u.path, nullptr) << c.url;
        rtsp_url_clear(&u);
    }
}

// A port must name one of 1-65535 in digits: -1 would connect to 65535, 65536 to port 0.
TEST(RtspUrl, APortThatNamesNoneFailsTheParse) {
    // The list mixes numbers out of range with text that a lenient number reader would accept: a
    // plus sign, a leading space, or digits followed by a letter.
    const char* bads[] = {"rtsp://127.0.0.1:-1/main",    "rtsp://127.0.0.1:-65535/main",
                          "rtsp://127.0.0.1:0/main",     "rtsp://127.0.0.1:65536/main",
                          "rtsp://127.0.0.1:99999/main", "rtsp://127.0.0.1:+554/main",
                          "rtsp://127.0.0.1:554x/main",  "rtsp://127.0.0.1: 554/main"};
    for (const char* url : bads) {
        // u is left uninitialised on purpose of the check below: the parse itself must set all
        // three fields to null when it fails, and there is then nothing to clear.
        rtsp_url u;
        EXPECT_EQ(rtsp_url_parse(url, &u), RTSP_ERROR) << url;
        EXPECT_EQ(u.host, nullptr) << url;
        EXPECT_EQ(u.port, nullptr) << url;
        EXPECT_EQ(u.path, nullptr) << url;
    }
    // Both ends of the range are themselves allowed.
    for (const char* url : {"rtsp://127.0.0.1:1/main", "rtsp://127.0.0.1:65535/main"}) {
        rtsp_url u;
        EXPECT_EQ(rtsp_url_parse(url, &u), 0) << url;
        rtsp_url_clear(&u);
    }
}

TEST(RtspAuth, Md5) {
    // An MD5 digest is 16 bytes, so 32 hex digits and the terminator.
    char hex[33];
    md5_hex("abc", hex);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

// Builds a 401 with one WWW-Authenticate field for each value, in the given order; an empty list
// gives a 401 without a challenge. The caller releases the message with rtsp_message_unset.
rtsp_message challenge(std::initializer_list<const char*> values) {
    rtsp_message m{};
    rtsp_message_init_response(&m, 401, nullptr, nullptr);
    for (const char* v : values) rtsp_message_add_header(&m, RTSP_HDR_WWW_AUTHENTICATE, v);
    return m;
}

TEST(RtspAuth, DigestResponseAndRefusal) {
    rtsp_auth* a = rtsp_auth_new("admin", "pw");
    // stale is present but FALSE, so the parameter's value has to be read and not just its
    // presence. No qop is offered, so the answer carries no nc or cnonce.
    rtsp_message m = challenge({"Digest realm=\"cam\", nonce=\"abc\", stale=FALSE"});
    ASSERT_EQ(rtsp_auth_challenge(a, &m), 0);
    char* v = rtsp_auth_header(a, "DESCRIBE", "rtsp://h:554/x");
    // Without qop the response is MD5(HA1:nonce:HA2), where HA1 covers user, realm and password,
    // and HA2 covers the method and the URI exactly as sent.
    char ha1[33], ha2[33], resp[33];
    md5_hex("admin:cam:pw", ha1);
    md5_hex("DESCRIBE:rtsp://h:554/x", ha2);
    md5_hex((std::string(ha1) + ":abc:" + ha2).c_str(), resp);
    EXPECT_EQ(std::string(v),
              std::string("Digest username=\"admin\", realm=\"cam\", nonce=\"abc\", "
                          "uri=\"rtsp://h:554/x\", response=\"") +
                  resp + "\"");
    my_free(v);
    // A second challenge means the credentials were refused.
    EXPECT_EQ(rtsp_auth_challenge(a, &m), -1);
    rtsp_message_unset(&m);
    rtsp_auth_free(a);
}

// Which challenge is answered, and how: Digest wherever it stands, Basic without one;
// credentials that would end a quote or a line are never sent.
TEST(RtspAuth, ChallengeChoices) {
    // Each row gives the challenges, the credentials, the expected result and the start of the
    // answer. "dTpw" is the base64 form of "u:p". Where a Digest challenge has a qop or an
    // algorithm that cannot be answered, or lacks a nonce, the result depends on whether a Basic
    // challenge stands beside it.
    struct Case {
        std::initializer_list<const char*> values;
        const char* user;
        const char* password;
        int result;
        const char* prefix;  // of the Authorization value
    } cases[] = {
        {{"Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"n\""}, "u", "p", 0, "Digest "},
        {{"Basic realm=\"r\""}, "u", "p", 0, "Basic dTpw"},
        {{"Basic realm=\"r\""}, "u", nullptr, -1, ""},
        {{"Digest nonce=\"n\", realm=\"r\""}, "u", "p", 0, "Digest username=\"u\", realm=\"r\""},
        // A quote goes escaped; a line break cannot go at all.
        {{"Digest realm=\"r\", nonce=\"n\""}, "u\"x", "p", 0, "Digest username=\"u\\\"x\""},
        {{"Digest realm=\"r\", nonce=\"n\""}, "u\r\nX: y", "p", -1, ""},
        // Digest challenges this client cannot answer: Basic then, or nothing.
        {{"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", "Basic realm=\"r\""},
         "u",
         "p",
         0,
         "Basic "},
        {{"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256"}, "u", "p", -1, ""},
        {{"Digest realm=\"r\""}, "u", "p", -1, ""},
        {{"Negotiate abc=="}, "u", "p", -1, ""},
        {{}, "u", "p", -1, ""},
    };
    for (const Case& c : cases) {
        rtsp_auth* a = rtsp_auth_new(c.user, c.password);
        rtsp_message m = challenge(c.values);
        // Captures what the call prints, and the text is dropped below; only the result matters
        // here.
        testing::internal::CaptureStdout();
        EXPECT_EQ(rtsp_auth_challenge(a, &m), c.result) << c.user;
        testing::internal::GetCapturedStdout();
        char* v = rtsp_auth_header(a, "PLAY", "rtsp://h/");
        // rfind with position 0 tests for a prefix. An empty prefix matches every string, so the
        // rows that expect no answer need the exact comparison that follows.
        EXPECT_EQ(std::string(v).rfind(c.prefix, 0), 0u) << v;
        if (!*c.prefix) {
            EXPECT_STREQ(v, "");
        }
        my_free(v);
        rtsp_message_unset(&m);
        rtsp_auth_free(a);
    }
}

// A challenge field's value read by parameter name: RFC 7235's grammar (auth-params in any
// order, tokens or quoted strings with escapes, optional white space, empty list elements,
// several challenges in one value, token68), and faults that end the reading.
TEST(HttpChallenges, ReadByParameterNameInAnyForm) {
    using Params = std::vector<std::pair<std::string, std::string>>;
    // One challenge as the parser should return it. The scheme keeps the case it was sent in,
    // parameter names come out in lower case (NONCE as nonce), and the parameters keep their
    // order. Values have their quotes and escapes removed.
    struct Want {
        std::string scheme;
        Params params;
        std::string token68;
    };
    // whole is the expected return value: false if a fault ended the reading. A repeated parameter
    // is such a fault and drops its whole challenge, while an empty field is read whole and yields
    // none. A comma inside quotes, as in "auth, auth-int", separates nothing.
    struct Case {
        const char* value;
        bool whole;
        std::vector<Want> want;
    } cases[] = {
        {"Digest realm=\"cam\", nonce=\"abc\"",
         true,
         {{"Digest", {{"realm", "cam"}, {"nonce", "abc"}}, ""}}},
        {"digest NONCE=\"abc\",Realm=cam,qop=\"auth, auth-int\"",
         true,
         {{"digest", {{"nonce", "abc"}, {"realm", "cam"}, {"qop", "auth, auth-int"}}, ""}}},
        {"Digest  realm = \"a\\\"b\\\\c\" ,\tstale=TRUE , , algorithm=SHA-256",
         true,
         {{"Digest", {{"realm", "a\"b\\c"}, {"stale", "TRUE"}, {"algorithm", "SHA-256"}}, ""}}},
        {"Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\", Basic realm=\"simple\"",
         true,
         {{"Newauth", {{"realm", "apps"}, {"type", "1"}, {"title", "Login to \"apps\""}}, ""},
          {"Basic", {{"realm", "simple"}}, ""}}},
        {", Negotiate abc+/9==, Basic, Digest realm=\"r\",",
         true,
         {{"Negotiate", {}, "abc+/9=="}, {"Basic", {}, ""}, {"Digest", {{"realm", "r"}}, ""}}},
        {"Digest realm=\"r\", nonce=\"n\", Basic realm=\"b\", charset=\"UTF-8\"",
         true,
         {{"Digest", {{"realm", "r"}, {"nonce", "n"}}, ""},
          {"Basic", {{"realm", "b"}, {"charset", "UTF-8"}}, ""}}},
        // Faults: the challenges before the faulty one are kept.
        {"Basic realm=\"b\", Digest realm=\"r", false, {{"Basic", {{"realm", "b"}}, ""}}},
        {"Digest realm=\"r\", realm=\"s\"", false, {}},
        {"Digest realm=", false, {}},
        {"Digest realm=\"a\x01b\"", false, {}},
        {"Digest realm=\"r\" nonce=\"n\"", false, {}},
        {"=x", false, {}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<http_challenge> got;
        EXPECT_EQ(http_challenges_parse(c.value, &got), c.whole);
        // The loop indexes both lists with i, so a difference in size has to end the test here.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].scheme, c.want[i].scheme);
            EXPECT_EQ(got[i].params, c.want[i].params);
            EXPECT_EQ(got[i].token68, c.want[i].token68);
        }
    }
}

// Every form of challenge cameras write is answered as a strict server checks it (the
// server's own digest: tools/digestpeer), for two requests in a row (nc counts up); a stale
// nonce is answered once in a row; a wrong password is refused at the second challenge.
TEST(RtspAuth, EveryChallengeFormIsAnsweredAsAStrictServerChecks) {
    for (const digest_peer::Form& form : digest_peer::forms()) {
        SCOPED_TRACE(form.name);
        digest_peer::Peer peer(form.config);
        rtsp_auth* a = rtsp_auth_new(form.config.user.c_str(), form.config.password.c_str());
        // values holds pointers into these strings, so fields must live until the challenges have
        // been taken.
        std::vector<std::string> fields = peer.challenge();
        std::vector<const char*> values;
        for (const std::string& f : fields) values.push_back(f.c_str());
        ASSERT_EQ(rtsp_auth_challenges(a, values.data(), values.size()), 0);
        // The challenge is taken once and answered twice, which makes the second header reuse the
        // nonce.
        for (const char* method : {"DESCRIBE", "SETUP"}) {
            char* v = rtsp_auth_header(a, method, "rtsp://127.0.0.1:554/cam");
            EXPECT_EQ(peer.check(method, "rtsp://127.0.0.1:554/cam", v), digest_peer::Verdict::kOk)
                << v << "\n"
                << peer.last_refusal();
            my_free(v);
        }
        rtsp_auth_free(a);
    }
}

TEST(RtspAuth, AStaleNonceIsAnsweredOnceInARowAndAWrongPasswordIsRefused) {
    const char* uri = "rtsp://127.0.0.1:554/cam";
    // Hands all challenge fields of one 401 to the client together, so that it can choose among
    // them.
    auto take = [](rtsp_auth* a, const std::vector<std::string>& fields) {
        std::vector<const char*> values;
        for (const std::string& f : fields) values.push_back(f.c_str());
        return rtsp_auth_challenges(a, values.data(), values.size());
    };
    // Sends one request's worth of credentials: builds the header, lets the peer judge it and
    // frees it.
    auto answer = [&](digest_peer::Peer& peer, rtsp_auth* a) {
        char* v = rtsp_auth_header(a, "PLAY", uri);
        const digest_peer::Verdict verdict = peer.check("PLAY", uri, v);
        my_free(v);
        return verdict;
    };
    // The three blocks share this config and change it in turn, so a setting stays for the next
    // block unless it is reset there.
    digest_peer::Config config;
    config.qop = true;
    config.opaque = true;
    config.algorithm = digest_peer::Algorithm::kSha256;
    {
        SCOPED_TRACE("stale after two requests, for ever");
        config.stale_after = 2;
        digest_peer::Peer peer(config);
        rtsp_auth* a = rtsp_auth_new("admin", "s3cret");
        ASSERT_EQ(take(a, peer.challenge()), 0);
        // Each round has two accepted requests and a stale third. Stale challenges separated by
        // accepted requests are not in a row, so every round's new nonce is taken.
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(answer(peer, a), digest_peer::Verdict::kOk);
            EXPECT_EQ(answer(peer, a), digest_peer::Verdict::kOk);
            ASSERT_EQ(answer(peer, a), digest_peer::Verdict::kStale);
            ASSERT_EQ(take(a, peer.challenge(true)), 0) << round;
        }
        rtsp_auth_free(a);
    }
    {
        SCOPED_TRACE("stale at every use");
        config.stale_after = 0;
        config.always_stale = true;
        digest_peer::Peer peer(config);
        rtsp_auth* a = rtsp_auth_new("admin", "s3cret");
        ASSERT_EQ(take(a, peer.challenge()), 0);
        EXPECT_EQ(answer(peer, a), digest_peer::Verdict::kStale);
        ASSERT_EQ(take(a, peer.challenge(true)), 0);
        EXPECT_EQ(answer(peer, a), digest_peer::Verdict::kStale);
        // No request was accepted since the last stale challenge, so the client gives up here;
        // otherwise it would go on for ever with such a server.
        EXPECT_EQ(take(a, peer.challenge(true)), -1);
        rtsp_auth_free(a);
    }
    {
        SCOPED_TRACE("wrong password");
        config.always_stale = false;
        digest_peer::Peer peer(config);
        rtsp_auth* a = rtsp_auth_new("admin", "wrong");
        ASSERT_EQ(take(a, peer.challenge()), 0);
        EXPECT_EQ(answer(peer, a), digest_peer::Verdict::kWrong);
        // This challenge is not marked stale, so it means that the credentials themselves were
        // refused.
        EXPECT_EQ(take(a, peer.challenge()), -1);
        EXPECT_EQ(peer.refused(), 1);
        rtsp_auth_free(a);
    }
}

}  // namespace
