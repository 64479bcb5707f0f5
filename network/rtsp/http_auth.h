// The challenges of HTTP-style authentication (RFC 7235 2.1: the WWW-Authenticate fields of
// HTTP and RTSP answers), read by parameter name in any order: the one reader of the suite,
// for the RTSP client's answers and the ONVIF client's HTTP answers alike (rtsp_auth answers
// what it reads).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct http_challenge {
    std::string scheme;  // as sent; schemes compare without case
    // The auth-params in their order: names lower-cased, values as tokens or quoted strings
    // with their escapes undone.
    std::vector<std::pair<std::string, std::string>> params;
    std::string token68;  // the other form of a challenge's credentials, when it has one

    // The value of a parameter; null when the challenge has none.
    const std::string* param(const char* name) const;
};

// Appends the challenges of one field value (a comma-separated list of challenges, each a
// scheme and either a token68 or a comma-separated list of auth-params; empty list elements
// and optional white space anywhere the RFC allows). True when the whole value was read;
// false at the first fault, with the challenges before the faulty one kept. A challenge that
// names a parameter twice is faulty (RFC 7235 2.2).
bool http_challenges_parse(const char* value, std::vector<http_challenge>* out);
