/*
 * Parses the head of an HTTP GET request and decides whether its sender may connect and whether it
 * properly asks for a WebSocket. read_head comes first and fills a Head. Its host and origin are
 * what check_handshake judges, while asks_upgrade and check_upgrade look at the upgrade fields.
 * The functions share no state, and the two checks that return text use an empty string for
 * success.
 */
#include "bridge_handshake.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/base64.h"
#include "base/port_text.h"
#include "plugra_registration.h"

namespace plugra::bridge {

namespace {

// Works on views only, so the result points into the caller's bytes and lives no longer than they
// do.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter too: std::tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

HeadState read_head(std::string_view bytes, Head* head) {
    const size_t end = bytes.find("\r\n\r\n");
    // With kMaxHead bytes and no empty line yet, the head can no longer fit, so waiting for more
    // is pointless.
    if (end == std::string_view::npos)
        return bytes.size() >= kMaxHead ? HeadState::Bad : HeadState::Incomplete;
    if (end + 4 > kMaxHead) return HeadState::Bad;
    // Keeps the line end of the last header, so each search for one in the loop below succeeds.
    std::string_view text = bytes.substr(0, end + 2);
    size_t line_end = text.find("\r\n");
    const std::string_view request_line = text.substr(0, line_end);
    if (request_line.substr(0, 4) != "GET ") return HeadState::Bad;
    int hosts = 0, origins = 0, keys = 0;
    Head h;
    // Repeated lines become one list. Two version lines of 13 give "13, 13", which check_upgrade
    // then refuses.
    auto join = [](std::string* to, std::string_view value) {
        if (!to->empty()) *to += ", ";
        to->append(value);
    };
    for (size_t at = line_end + 2; at < text.size();) {
        size_t next = text.find("\r\n", at);
        std::string_view line = text.substr(at, next - at);
        at = next + 2;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return HeadState::Bad;
        std::string_view name = line.substr(0, colon);
        std::string_view value = trim(line.substr(colon + 1));
        if (same_name(name, "Host")) {
            ++hosts;
            h.host.assign(value);
        } else if (same_name(name, "Origin")) {
            ++origins;
            h.origin.assign(value);
        } else if (same_name(name, "Sec-WebSocket-Key")) {
            ++keys;
            h.key.assign(value);
        } else if (same_name(name, "Sec-WebSocket-Version")) {
            join(&h.version, value);
        } else if (same_name(name, "Upgrade")) {
            join(&h.upgrade, value);
        } else if (same_name(name, "Connection")) {
            join(&h.connection, value);
        }
    }
    // Lines are counted rather than values tested, so a repeated header is caught even when one of
    // its values is empty.
    if (hosts != 1 || origins > 1 || keys > 1) return HeadState::Bad;
    h.length = end + 4;
    *head = std::move(h);
    return HeadState::Complete;
}

bool asks_upgrade(const Head& head) {
    // Both are lists of tokens ("keep-alive, Upgrade").
    auto names = [](std::string_view list, std::string_view token) {
        while (!list.empty()) {
            // Without a comma the npos makes substr take the whole rest, which is the last token.
            const size_t comma = list.find(',');
            if (same_name(trim(list.substr(0, comma)), token)) return true;
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
        return false;
    };
    return names(head.upgrade, "websocket") && names(head.connection, "Upgrade");
}

std::string check_upgrade(const Head& head) {
    if (head.version != "13") return "WebSocket version 13 is served";
    const std::optional<std::vector<uint8_t>> key = base::base64_decode(head.key);
    // 16 bytes take 24 Base64 characters, two of them padding; both the written and the decoded
    // length must agree.
    if (head.key.size() != 24 || !key || key->size() != 16)
        return "Sec-WebSocket-Key is not 16 bytes in Base64";
    return {};
}

bool loopback_host(std::string_view host) {
    std::string_view name = host;
    // Brackets are handled before the search for a port, since an IPv6 address has colons of its
    // own: "[::1]:8080" splits into "::1" and ":8080".
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(1, close - 1);
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || base::port_number(rest.substr(1)) == 0))
            return false;
        in6_addr a6{};
        return inet_pton(AF_INET6, std::string(name).c_str(), &a6) == 1 &&
               IN6_IS_ADDR_LOOPBACK(&a6);
    }
    size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        if (base::port_number(host.substr(colon + 1)) == 0) return false;
        name = host.substr(0, colon);
    }
    if (same_name(name, "localhost")) return true;
    in_addr a{};
    // inet_pton takes the four-part dotted form only: "127.1" or "0x7f.0.0.1" are refused.
    return inet_pton(AF_INET, std::string(name).c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::string check_handshake(std::string_view host, std::string_view origin,
                            const std::vector<std::string>& allowed_origins) {
    if (!loopback_host(host)) return "host is not this machine's loopback";
    if (origin.empty()) return "no origin";
    const std::string normal = plugra::origin_normal(origin);
    // Entries are compared exactly as they stand, so the list has to hold origins in normal form.
    // An origin without a normal form is refused before the search, so an empty entry cannot match
    // it.
    if (normal.empty() ||
        std::find(allowed_origins.begin(), allowed_origins.end(), normal) == allowed_origins.end())
        return "origin not allowed";
    return {};
}

}  // namespace plugra::bridge
