#include "rtsp_auth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rtsp_util.h"

namespace {

TEST(RtspUrl, Forms) {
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
    const char* bads[] = {"rtsp://127.0.0.1:-1/main",    "rtsp://127.0.0.1:-65535/main",
                          "rtsp://127.0.0.1:0/main",     "rtsp://127.0.0.1:65536/main",
                          "rtsp://127.0.0.1:99999/main", "rtsp://127.0.0.1:+554/main",
                          "rtsp://127.0.0.1:554x/main",  "rtsp://127.0.0.1: 554/main"};
    for (const char* url : bads) {
        rtsp_url u;
        EXPECT_EQ(rtsp_url_parse(url, &u), RTSP_ERROR) << url;
        EXPECT_EQ(u.host, nullptr) << url;
        EXPECT_EQ(u.port, nullptr) << url;
        EXPECT_EQ(u.path, nullptr) << url;
    }
    for (const char* url : {"rtsp://127.0.0.1:1/main", "rtsp://127.0.0.1:65535/main"}) {
        rtsp_url u;
        EXPECT_EQ(rtsp_url_parse(url, &u), 0) << url;
        rtsp_url_clear(&u);
    }
}

TEST(RtspAuth, Md5) {
    char hex[33];
    md5_hex("abc", hex);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

rtsp_message challenge(std::initializer_list<const char*> values) {
    rtsp_message m{};
    rtsp_message_init_response(&m, 401, nullptr, nullptr);
    for (const char* v : values) rtsp_message_add_header(&m, RTSP_HDR_WWW_AUTHENTICATE, v);
    return m;
}

TEST(RtspAuth, DigestResponseAndRefusal) {
    rtsp_auth* a = rtsp_auth_new("admin", "pw");
    rtsp_message m = challenge({"Digest realm=\"cam\", nonce=\"abc\", stale=FALSE"});
    ASSERT_EQ(rtsp_auth_challenge(a, &m), 0);
    char* v = rtsp_auth_header(a, "DESCRIBE", "rtsp://h:554/x");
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

TEST(RtspAuth, ChallengeChoices) {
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
        {{"Digest nonce=\"n\", realm=\"r\""}, "u", "p", -1, ""},
        {{"Digest realm=\"r\", nonce=\"n\""}, "u\"x", "p", -1, ""},
        {{"Digest realm=\"r\", nonce=\"n\""}, "u\r\nX: y", "p", -1, ""},
        {{}, "u", "p", -1, ""},
    };
    for (const Case& c : cases) {
        rtsp_auth* a = rtsp_auth_new(c.user, c.password);
        rtsp_message m = challenge(c.values);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rtsp_auth_challenge(a, &m), c.result) << c.user;
        testing::internal::GetCapturedStdout();
        char* v = rtsp_auth_header(a, "PLAY", "rtsp://h/");
        EXPECT_EQ(std::string(v).rfind(c.prefix, 0), 0u) << v;
        if (!*c.prefix) {
            EXPECT_STREQ(v, "");
        }
        my_free(v);
        rtsp_message_unset(&m);
        rtsp_auth_free(a);
    }
}

}  // namespace
