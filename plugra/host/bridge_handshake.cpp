#include "bridge_handshake.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "base/port_text.h"
#include "plugra_registration.h"

namespace plugra::bridge {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

HeadState read_head(std::string_view bytes, std::string* host, std::string* origin) {
    const size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return bytes.size() >= kMaxHead ? HeadState::Bad : HeadState::Incomplete;
    if (end + 4 > kMaxHead) return HeadState::Bad;
    std::string_view head = bytes.substr(0, end + 2);
    size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    if (request_line.substr(0, 4) != "GET ") return HeadState::Bad;
    int hosts = 0, origins = 0;
    host->clear();
    origin->clear();
    for (size_t at = line_end + 2; at < head.size();) {
        size_t next = head.find("\r\n", at);
        std::string_view line = head.substr(at, next - at);
        at = next + 2;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return HeadState::Bad;
        std::string_view name = line.substr(0, colon);
        std::string_view value = trim(line.substr(colon + 1));
        if (same_name(name, "Host")) {
            ++hosts;
            host->assign(value);
        } else if (same_name(name, "Origin")) {
            ++origins;
            origin->assign(value);
        }
    }
    if (hosts != 1 || origins > 1) return HeadState::Bad;
    return HeadState::Complete;
}

bool loopback_host(std::string_view host) {
    std::string_view name = host;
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
    if (normal.empty() ||
        std::find(allowed_origins.begin(), allowed_origins.end(), normal) == allowed_origins.end())
        return "origin not allowed";
    return {};
}

}  // namespace plugra::bridge
