// The bridge's check of a page's WebSocket handshake, before the WebSocket layer sees it.
//
// Any web page the user opens can try to reach the host on 127.0.0.1, so the host serves a
// connection only when
//   - its Origin is one the user allowed at registration (compared in normal form), and
//   - its Host is a loopback name or address ("localhost", 127.0.0.0/8, [::1], with an
//     optional port): a page of another site whose name was made to resolve to 127.0.0.1
//     (DNS rebinding) still sends its own name as Host and is refused.
// The request head is read from at most kMaxHead bytes; a head with a repeated Host, Origin or
// Sec-WebSocket-Key, or no Host, is refused. A head that passes opens a WebSocket when it asks
// for one as RFC 6455 4.2.1 has it (check_upgrade); a plain request of an allowed page (the
// script's question why its WebSocket failed) is answered by the host itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plugra::bridge {

inline constexpr size_t kMaxHead = 8192;

enum class HeadState { Incomplete, Complete, Bad };

// What the host reads of a request head ("" for a header that is absent).
struct Head {
    std::string host, origin;
    std::string upgrade, connection;  // each header's lines joined with ", "
    std::string key, version;         // Sec-WebSocket-Key, Sec-WebSocket-Version
    size_t length = 0;                // bytes of the head with its empty line
};

// Reads the request head at the start of `bytes` (up to the empty line) into *head.
HeadState read_head(std::string_view bytes, Head* head);

// Whether the head asks for a WebSocket: Upgrade names "websocket" and Connection "Upgrade".
bool asks_upgrade(const Head& head);
// "" when the head of a WebSocket request is one the host opens (version 13, a key of 16
// bytes in Base64), else why not.
std::string check_upgrade(const Head& head);

// Whether a Host header names this machine's loopback.
bool loopback_host(std::string_view host);

// "" when the page may connect, else why not (for the log and the 403 answer).
std::string check_handshake(std::string_view host, std::string_view origin,
                            const std::vector<std::string>& allowed_origins);

}  // namespace plugra::bridge
