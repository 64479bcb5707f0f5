// The bridge's check of a page's WebSocket handshake, before the WebSocket layer sees it.
//
// Any web page the user opens can try to reach the host on 127.0.0.1, so the host serves a
// connection only when
//   - its Origin is one the user allowed at registration (compared in normal form), and
//   - its Host is a loopback name or address ("localhost", 127.0.0.0/8, [::1], with an
//     optional port): a page of another site whose name was made to resolve to 127.0.0.1
//     (DNS rebinding) still sends its own name as Host and is refused.
// The request head is read from at most kMaxHead bytes; a head with a repeated Host or
// Origin, or none, is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plugra::bridge {

inline constexpr size_t kMaxHead = 8192;

enum class HeadState { Incomplete, Complete, Bad };

// Reads the request head at the start of `bytes` (up to the empty line). Complete: *host and
// *origin hold the two headers' values ("" when absent).
HeadState read_head(std::string_view bytes, std::string* host, std::string* origin);

// Whether a Host header names this machine's loopback.
bool loopback_host(std::string_view host);

// "" when the page may connect, else why not (for the log and the 403 answer).
std::string check_handshake(std::string_view host, std::string_view origin,
                            const std::vector<std::string>& allowed_origins);

}  // namespace plugra::bridge
