#include "bridge_handshake.h"

#include <gtest/gtest.h>

namespace {

using namespace plugra::bridge;

TEST(BridgeHandshake, RefusalsTable) {
    const std::vector<std::string> allowed = {"http://127.0.0.1:8080", "https://portal.example"};
    struct Case {
        const char* host;
        const char* origin;
        const char* why;
    } cases[] = {
        {"127.0.0.1:28921", "http://127.0.0.1:8080", ""},
        {"localhost:28921", "https://portal.example", ""},
        {"LOCALHOST", "HTTPS://Portal.Example:443", ""},
        {"127.9.9.9:1", "http://127.0.0.1:8080", ""},
        {"[::1]:28921", "http://127.0.0.1:8080", ""},
        // DNS rebinding: another site's name that resolves to us.
        {"evil.example:28921", "http://127.0.0.1:8080", "host is not this machine's loopback"},
        {"localhost.evil.example", "http://127.0.0.1:8080", "host is not this machine's loopback"},
        {"127.0.0.1.evil.example", "http://127.0.0.1:8080", "host is not this machine's loopback"},
        {"10.0.0.1:28921", "http://127.0.0.1:8080", "host is not this machine's loopback"},
        {"127.1", "http://127.0.0.1:8080", "host is not this machine's loopback"},
        {"0x7f.0.0.1", "http://127.0.0.1:8080", "host is not this machine's loopback"},
        {"127.0.0.1:99999", "http://127.0.0.1:8080", "host is not this machine's loopback"},
        {"[::2]", "http://127.0.0.1:8080", "host is not this machine's loopback"},
        {"", "http://127.0.0.1:8080", "host is not this machine's loopback"},
        // Pages the user did not allow.
        {"127.0.0.1", "http://evil.example", "origin not allowed"},
        {"127.0.0.1", "http://127.0.0.1:8081", "origin not allowed"},
        {"127.0.0.1", "http://127.0.0.1:8080/", "origin not allowed"},
        {"127.0.0.1", "null", "origin not allowed"},
        {"127.0.0.1", "", "no origin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_handshake(c.host, c.origin, allowed), c.why) << c.host << " " << c.origin;
}

TEST(BridgeHandshake, RequestHead) {
    std::string host, origin;
    struct Case {
        std::string bytes;
        HeadState state;
        const char* host;
        const char* origin;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\norigin:  http://a \r\n\r\n", HeadState::Complete,
         "127.0.0.1:1", "http://a"},
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", HeadState::Complete, "h", ""},
        {"GET / HTTP/1.1\r\nHost: h\r\n", HeadState::Incomplete, "", ""},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", HeadState::Bad, "", ""},
        {"GET / HTTP/1.1\r\nOrigin: a\r\nOrigin: b\r\nHost: h\r\n\r\n", HeadState::Bad, "", ""},
        {"GET / HTTP/1.1\r\nOrigin: a\r\n\r\n", HeadState::Bad, "", ""},
        {"POST / HTTP/1.1\r\nHost: h\r\n\r\n", HeadState::Bad, "", ""},
        {"GET / HTTP/1.1\r\nno colon\r\nHost: h\r\n\r\n", HeadState::Bad, "", ""},
        {"GET / HTTP/1.1\r\nX: " + std::string(kMaxHead, 'a'), HeadState::Bad, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_head(c.bytes, &host, &origin), c.state) << c.bytes.substr(0, 60);
        if (c.state != HeadState::Complete) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(origin, c.origin);
    }
}

}  // namespace
