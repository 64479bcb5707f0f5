/*
 * Tables of literal requests pin down how a page's opening HTTP request is judged. `read_head`
 * turns bytes into a `Head`, which counts only once the blank line has come. `check_handshake`
 * weighs host and origin texts, while `asks_upgrade` and `check_upgrade` look at the WebSocket
 * headers of a parsed `Head`. Both check functions answer with a reason, and an empty one means no
 * objection. No socket is opened, so a new case is just a new row.
 */
#include "bridge_handshake.h"

#include <gtest/gtest.h>

namespace {

using namespace plugra::bridge;

TEST(BridgeHandshake, RefusalsTable) {
    const std::vector<std::string> allowed = {"http://127.0.0.1:8080", "https://portal.example"};
    // A refused row spoils one side only, host or origin, and keeps the other acceptable. The
    // table therefore does not settle which reason comes first when both are bad.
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
    struct Case {
        // A `std::string`, since the last row is built at run time: 19 bytes of request line and
        // header name plus `kMaxHead` letters. It has no blank line either, yet is Bad and not
        // Incomplete, because more bytes could not make it fit.
        std::string bytes;
        HeadState state;
        const char* host;
        // Empty in a Complete row means the header was absent. That is no fault of the head
        // itself; `check_handshake` is what answers an empty origin with "no origin".
        const char* origin;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\norigin:  http://a \r\n\r\n", HeadState::Complete,
         "127.0.0.1:1", "http://a"},
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", HeadState::Complete, "h", ""},
        {"GET / HTTP/1.1\r\nHost: h\r\n", HeadState::Incomplete, "", ""},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", HeadState::Bad, "", ""},
        {"GET / HTTP/1.1\r\nOrigin: a\r\nOrigin: b\r\nHost: h\r\n\r\n", HeadState::Bad, "", ""},
        {"GET / HTTP/1.1\r\nOrigin: a\r\n\r\n", HeadState::Bad, "", ""},
        {"GET / HTTP/1.1\r\nHost: h\r\nSec-WebSocket-Key: a\r\nSec-WebSocket-Key: b\r\n\r\n",
         HeadState::Bad, "", ""},
        {"POST / HTTP/1.1\r\nHost: h\r\n\r\n", HeadState::Bad, "", ""},
        {"GET / HTTP/1.1\r\nno colon\r\nHost: h\r\n\r\n", HeadState::Bad, "", ""},
        {"GET / HTTP/1.1\r\nX: " + std::string(kMaxHead, 'a'), HeadState::Bad, "", ""},
    };
    for (const Case& c : cases) {
        Head head;
        EXPECT_EQ(read_head(c.bytes, &head), c.state) << c.bytes.substr(0, 60);
        // The host and origin of the other rows are fillers, as only a complete head has fields
        // worth comparing.
        if (c.state != HeadState::Complete) continue;
        EXPECT_EQ(head.host, c.host);
        EXPECT_EQ(head.origin, c.origin);
        // The length includes the blank line: the row with only `Host: h` has 16 + 9 + 2 = 27
        // bytes. Nothing follows the head in these rows, so it equals the whole input.
        EXPECT_EQ(head.length, c.bytes.size());
    }
}

// The WebSocket part of a head: asked for as the protocol has it (token lists, any case), and
// opened only for version 13 with a key of 16 bytes.
TEST(BridgeHandshake, UpgradeHead) {
    // 24 Base64 characters, two of them padding, give 16 bytes. The 15-byte row drops the last
    // group of four, leaving 20 characters without padding.
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    struct Case {
        const char* what;
        // Each header ends with its own line break, because the loop adds just the one that makes
        // the blank line.
        std::string headers;
        bool asks;
        // Independent of `asks`, so neither answer can stand in for the other: the version 8 row
        // asks but is refused, and the row without a Connection header gets no objection though it
        // does not ask.
        const char* why;
    } cases[] = {
        {"as a browser asks",
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: " +
             key + "\r\n",
         true, ""},
        {"token lists in any case",
         "upgrade: WebSocket\r\nConnection: keep-alive, upgrade\r\nSec-WebSocket-Version: 13"
         "\r\nSec-WebSocket-Key: " +
             key + "\r\n",
         true, ""},
        {"Connection over two lines",
         "Upgrade: websocket\r\nConnection: keep-alive\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
             key + "\r\n",
         true, ""},
        {"a plain request", "Accept: */*\r\n", false, "WebSocket version 13 is served"},
        {"no Connection: Upgrade",
         "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + key + "\r\n",
         false, ""},
        {"another upgrade", "Upgrade: h2c\r\nConnection: Upgrade\r\n", false,
         "WebSocket version 13 is served"},
        {"an older version",
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 8\r\n"
         "Sec-WebSocket-Key: " +
             key + "\r\n",
         true, "WebSocket version 13 is served"},
        {"no key", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n",
         true, "Sec-WebSocket-Key is not 16 bytes in Base64"},
        {"a key of 15 bytes",
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j\r\n",
         true, "Sec-WebSocket-Key is not 16 bytes in Base64"},
        {"a key that is no Base64",
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ!=\r\n",
         true, "Sec-WebSocket-Key is not 16 bytes in Base64"},
    };
    for (const Case& c : cases) {
        Head head;
        // A head that failed to parse would make both checks below meaningless, so the test stops
        // here.
        ASSERT_EQ(read_head("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers + "\r\n", &head),
                  HeadState::Complete)
            << c.what;
        EXPECT_EQ(asks_upgrade(head), c.asks) << c.what;
        EXPECT_EQ(check_upgrade(head), c.why) << c.what;
    }
}

}  // namespace
